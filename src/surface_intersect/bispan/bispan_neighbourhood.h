/* Bispan corners, sides, neighbours and the index of bispan pairs.
 *
 * A bispan is the patch of a surface between two consecutive distinct knots
 * in u and in v, named by the node at its lower-left corner.  Its box is
 * u0 = the node's u, u1 = the u of the next distinct knot along u,
 * v0 = the node's v, v1 = the v of the next distinct knot along v.
 *
 * Corner codes: 0 (u0, v0), 1 (u1, v0), 2 (u1, v1), 3 (u0, v1).  Side codes:
 * 0 v-min (corner 0 to 1), 1 u-max (1 to 2), 2 v-max (2 to 3), 3 u-min (3 to
 * 0); -1 means none.  The same numbering names the sides of a surface's
 * domain. */
#ifndef KS_SURFACE_INTERSECT_BISPAN_NEIGHBOURHOOD_H
#define KS_SURFACE_INTERSECT_BISPAN_NEIGHBOURHOOD_H

#include "core/api.h"
#include "surface_intersect/records/surface_pair_records.h"

KS_BEGIN_DECLS

/* The uv of corner 0 .. 3 of the bispan of node; nothing written for any
 * other code. */
KS_API void ks_get_corner_uv(const struct ks_snode *node, int corner, double *u, double *v);

/* The midpoint of side 0 .. 3 of the bispan of node; nothing written for any
 * other code. */
KS_API void ks_get_e_uvmid(const struct ks_snode *node, int side, double *u, double *v);

/* The point of side 0 .. 3 at the side's own parameter t (u on sides 0 and
 * 2, v on sides 1 and 3): (t, v0), (u1, t), (t, v1), (u0, t).  Nothing
 * written for any other code. */
KS_API void ks_get_uv_from_t(const struct ks_snode *node, int side, double t, double *uv);

/* Locates (u, v) on the bispan of node with the absolute tolerance
 * KS_tol_mach10 on each parameter: at a corner *corner is its code and
 * *side -1; on a side (not a corner) *corner is -1 and *side that side;
 * elsewhere both -1. */
KS_API void ks_set_uv_corner_edge(const struct ks_snode *node, double u, double v, int *corner,
                                  int *side);

/* The bispan across side 0 .. 3 of the bispan of node, and the side of it
 * that faces back (0 and 2, 1 and 3 face each other).  Across the domain
 * boundary a closed direction (form 1 or 2) wraps to the far end of the
 * same row or column.  Returns 1 with both set, or 0 with *nbr null and
 * *nbr_side -1 on an open domain boundary or for a bad argument. */
KS_API int ks_get_neighbor_snode(const struct ks_surface *srf, struct ks_snode *node, int side,
                                 struct ks_snode **nbr, int *nbr_side);

/* All bispans of srf that contain a point, as parallel arrays of up to four
 * entries; entry 0 (nodes[0], us[0], vs[0]) is the input.  The other
 * entries carry each bispan's own uv of the point, so across a closed seam
 * the point takes the far side's knot value.  Returns the number of entries
 * (1 inside a bispan). */
KS_API int ks_equiv_uv_nodes(const struct ks_surface *srf, struct ks_snode **nodes, double *us,
                             double *vs);

/* 1 when side 0 .. 3 of the bispan of node lies on the domain boundary of
 * srf (its v0 the first v knot, its u1 the last u knot, its v1 the last v
 * knot, its u0 the first u knot), else 0. */
KS_API int ks_q_bispan_side_on_bound(const struct ks_surface *srf, const struct ks_snode *node,
                                     int side);

/* The record of the pair of bispans (nodeA of srfA, nodeB of srfB) in the
 * pair index of hspsp, created in order (with its span-A record when
 * needed) when missing.  Both levels stay ordered by the node's u, then v.
 * Returns 1 with *pair set; 0 with *pair null for a null argument or when
 * an allocation is refused (the index is then as before the call). */
KS_API int ks_xss_find_AB(ks_Hspsp *hspsp, struct ks_snode *nodeA, struct ks_snode *nodeB,
                          ks_spAspB **pair);

/* The first bispan along side 0 .. 3 of the domain of srf; the walk goes on
 * with ks_srf_next_node along u for sides 0 and 2 and along v for sides 1
 * and 3 until it answers null.  Null for a bad side or surface. */
KS_API struct ks_snode *ks_srf_side_first_node(const struct ks_surface *srf, int side);

/* The node after node along side 0 .. 3 of the domain (ks_srf_next_node in
 * the side's direction); null at the end. */
KS_API struct ks_snode *ks_srf_side_next_node(const struct ks_surface *srf,
                                              const struct ks_snode *node, int side);

KS_END_DECLS

#endif
