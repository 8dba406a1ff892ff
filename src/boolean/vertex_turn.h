/* The turn of a loop at a vertex: how the tangent of the leaving curve lies
 * relative to the tangent of the arriving curve about a normal.
 *
 * Not available in this build: ks_turn_at_V answers 99 with *code 1 (no
 * tangent could be formed), and callers take their undecided branch. */
#ifndef KS_BOOLEAN_VERTEX_TURN_H
#define KS_BOOLEAN_VERTEX_TURN_H

#include "object/core/api.h"

KS_BEGIN_DECLS

struct ks_curve;

/* The unit tangents T0 of crv0 at t0 and T1 of crv1 at t1 (negated when
 * rev0, resp. rev1, is set; T0, T1 may be null) and the turn from T0 to T1
 * about N: 1 left, -1 right, 0 straight on, 2 undecided, 4 zero turn with
 * non-parallel tangents, 3 no curvature data, 99 on failure with *code 1 to
 * 4; *code 0 otherwise.  In this build: 99 with *code 1. */
KS_API int ks_turn_at_V(const double *N, int rev0, double t0, struct ks_curve *crv0, int rev1,
                        double t1, struct ks_curve *crv1, double *T0, double *T1, int *code);

KS_END_DECLS

#endif
