/* Crease tests on a surface: does the surface turn its normal abruptly
 * across an interior knot?
 *
 * A knot can only carry a crease when it is repeated at least as often as
 * the surface's degree in that direction; the normals taken one-sidedly on
 * both sides of it, at the middle of the first span of the other direction,
 * then decide: a crease when either cannot be evaluated or they differ by
 * more than the parallelism tolerance (KS_tol_parall, cos 0.5 degree). */
#ifndef KS_TESSELLATE_FACE_TSS_CREASE_H
#define KS_TESSELLATE_FACE_TSS_CREASE_H

#include "core/api.h"

KS_BEGIN_DECLS

struct ks_surface;
struct ks_snode;

/* 0 when the surface has a crease at the knot of node in direction dir
 * (0 u, 1 v), 1 otherwise.  The node stands for its run of equal knots: the
 * multiplicity counts the nodes backwards from it that share its knot. */
KS_API int ks_tss_q_no_crease_at_node(struct ks_surface *srf, struct ks_snode *node, int dir);

/* 1 when value lies within KS_tol_knot of the domain ends of direction dir
 * or is not a knot there; otherwise ks_tss_q_no_crease_at_node of that
 * knot.  Moves the surface's span cursor. */
KS_API int ks_tss_q_no_crease_at_value(struct ks_surface *srf, int dir, double value);

KS_END_DECLS

#endif
