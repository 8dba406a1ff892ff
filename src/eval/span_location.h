/* Locating the piece of a spline, curve or surface that holds a parameter.
 *
 * Every record keeps a cursor (the curve's current spline bs, the spline's
 * span node node, the surface's patch node node); the ks_find_* searches start
 * from it and leave it on the piece found, so runs of nearby parameters cost a
 * step or nothing.  A span is named by its start node, and the cursor always
 * ends on the last node of a run of equal knots, i.e. on a non-empty span.
 * Empty spans are recognised by shared knot pointers, never by knot values.
 *
 * Search results: 1 when the parameter lies in the domain, 0 outside (the
 * cursor then names the nearest end piece) and 0 or null for a null record.
 * Periodic splines (form 2) shift the parameter by whole periods before the
 * ks_find_* searches; the caller's value is never changed by them. */
#ifndef KS_EVAL_SPAN_LOCATION_H
#define KS_EVAL_SPAN_LOCATION_H

#include "core/api.h"
#include "object/curve/curve_record.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

/* The spline of the curve holding t becomes the curve's bs.  Intervals are
 * closed at break points ([start, end]); _l takes (start, end] and _r
 * [start, end).  Outside the curve: ks_find_bs leaves the last spline
 * current when t lies beyond the end, the first when before the start; _l and
 * _r leave the first spline current whenever they answer 0. */
KS_API int ks_find_bs(double t, ks_curve *crv);
KS_API int ks_find_bs_l(double t, ks_curve *crv);
KS_API int ks_find_bs_r(double t, ks_curve *crv);

/* The span holding t becomes the spline's cursor.  Spans are closed
 * ([t_j, t_j+1]) and the current span is kept when t is one of its ends;
 * _l uses (t_j, t_j+1] and _r [t_j, t_j+1).  Outside the domain the cursor is
 * left on the first or the last span. */
KS_API int ks_find_cnode(double t, ks_spline *bs);
KS_API int ks_find_cnode_l(double t, ks_spline *bs);
KS_API int ks_find_cnode_r(double t, ks_spline *bs);

/* The span node of the right-hand span [t_j, t_j+1) holding *t, clamped to the
 * first and the last span.  For a closed or periodic spline *t is first
 * reduced into [start, end) and written back.  The cursor is not moved.  Null
 * when the spline, node0, noden or their knots are missing. */
KS_API ks_cnode *ks_cnd_bs_t_mod(ks_spline *bs, double *t);
/* As ks_cnd_bs_t_mod on a copy of t. */
KS_API ks_cnode *ks_cnd_bs_t(ks_spline *bs, double t);

/* The lower-left node of the patch holding (u, v) becomes the surface's
 * cursor; 1 when (u, v) lies in the closed domain.  No periodic shift. */
KS_API int ks_find_snode(double u, double v, ks_surface *srf);
/* As ks_find_snode; on a knot line the patch on the side (du, dv) points to
 * is taken, and 0 answered when that side lies outside the domain. */
KS_API int ks_find_snode_dir(double u, double v, double du, double dv, ks_surface *srf);
/* The lower-left node of the right-hand patch holding (*u, *v), clamped to
 * the domain; closed or periodic directions are first reduced into
 * [min, max) and written back.  The cursor is not moved.  Null when the
 * surface, node0, noden or their knots are missing. */
KS_API ks_snode *ks_snd_srf_uv_mod(ks_surface *srf, double *u, double *v);

/* The last knot node of the chain; null for no spline. */
KS_API ks_cnode *ks_f_bs_cnd_k(const ks_spline *bs);
/* The control point of the last node (m - 1 nodes after noden); null for no
 * spline. */
KS_API double *ks_Pw_bsk(const ks_spline *bs);
/* Number of non-empty spans (n itself when n < 2); 0 for no spline. */
KS_API int ks_n_sp_in_bs(const ks_spline *bs);
/* Sum of ks_n_sp_in_bs over the curve's splines; 0 for no curve. */
KS_API int ks_n_sp_in_crv(const ks_curve *crv);
/* base plus the number of nodes passed when advancing count non-empty spans
 * from node (each step first passes the rest of a run of equal knots); 0 for
 * a null node. */
KS_API int ks_n_node_sp(const ks_cnode *node, int count, int base);

KS_END_DECLS

#endif
