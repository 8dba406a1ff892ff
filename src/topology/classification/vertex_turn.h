/* The turn of a loop at a vertex: how the tangent of the leaving curve lies
 * relative to the tangent of the arriving curve about a normal. */
#ifndef KS_BOOLEAN_VERTEX_TURN_H
#define KS_BOOLEAN_VERTEX_TURN_H

#include "core/api.h"

KS_BEGIN_DECLS

struct ks_curve;

/* The unit tangents T0 of crv0 at t0 and T1 of crv1 at t1 (right-hand
 * limits, negated when rev0, resp. rev1, is set; T0 and T1 may be null, else
 * they receive the curves' dimension of values, 2 or 3) and the turn from T0
 * to T1 about the unit normal N (null: the z axis; for plane curves only its
 * z component counts, as the orientation of the plane).
 *
 * Answers 1 for a left turn, -1 right, 0 straight on, 4 a zero turn with
 * tangents that are not parallel.  Where the tangents are opposite the
 * curvatures just before and just after the vertex (left-hand limit of crv0,
 * right-hand of crv1, swapped for reversed curves) decide which way the loop
 * turns back: 1 or -1 as above, 2 when the signed curvatures cancel, 3 when
 * no curvature could be had.  The same curve at the same parameter twice is
 * straight on (T1 = T0) without a second evaluation.
 *
 * 99 on failure, with *code 1 (no tangent of crv0), 2 (no tangent of crv1,
 * or a dimension other than crv0's), 3 (a 3-D T0 not perpendicular to N
 * within KS_tol_ortho), 4 (the same for T1); *code is 0 otherwise.  Nothing
 * is reported through the error hook. */
KS_API int ks_turn_at_V(const double *N, int rev0, double t0, struct ks_curve *crv0, int rev1,
                        double t1, struct ks_curve *crv1, double *T0, double *T1, int *code);

KS_END_DECLS

#endif
