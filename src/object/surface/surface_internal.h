/* Surface state shared between the record, the class operations and the
 * surface services.  Not exported. */
#ifndef KS_OBJECT_SURFACE_INTERNAL_H
#define KS_OBJECT_SURFACE_INTERNAL_H

#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

/* The lower-left node of the grid: from node0 along uprev to the end, then
 * along vprev to the end; null without node0. */
ks_snode *ks__srf_corner(const ks_surface *srf);

/* Storage handed out by the pre-allocation hook belongs to the host: these
 * release a control point or a node unless it lies in such a block, in which
 * case only the caller's pointer is cleared.  Every release of surface
 * points and nodes goes through them. */
void ks__srf_free_Pw(double **Pw, int dimh);
void ks__srf_free_node(ks_snode **node);
/* Hands every host block given to this surface back to the release hook,
 * whole, and forgets it.  Called by the delete once the grid is gone. */
void ks__srf_release_host_blocks(const ks_surface *srf);
/* Host blocks of `from` become blocks of `to` (a join that keeps from's
 * nodes in to's grid before deleting from). */
void ks__srf_adopt_host_blocks(const ks_surface *from, const ks_surface *to);
/* The host blocks of a become b's and those of b become a's (an exchange of
 * two records' grids). */
void ks__srf_swap_host_blocks(const ks_surface *a, const ks_surface *b);
/* Exchanges everything but the class id between two surface records, the
 * ownership of host-supplied blocks included: each record then holds the
 * other's grid, box and derived data. */
void ks__srf_exchange(ks_surface *a, ks_surface *b);

/* Marks the cached box stale (first minimum 1, first maximum -1), keeping
 * its storage; nothing when there is none. */
void ks__srf_box_stale(ks_surface *srf);

/* The surface's eval_n operation: position and partials up to total order n
 * at (u, v) into out, in total order (P, Su, Sv, Suu, Suv, Svv, Suuu, ...),
 * taking at knot lines the one-sided limits of the quadrant (1 larger u and
 * v, 2 smaller u, larger v, 3 smaller u and v, 4 larger u, smaller v; any
 * other value as 1).  Closed and periodic directions are shifted into the
 * domain.  1 when (u, v) lies on a knot line of a direction of degree 1,
 * else 0; -1 for a surface without a domain or when the patch cannot be
 * evaluated. */
int ks__srf_eval_n_op(double u, double v, ks_ob *ob, int quadrant, int n, double **out);

KS_END_DECLS

#endif
