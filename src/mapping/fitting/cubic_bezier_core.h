/* One cubic Bezier segment in any dimension, parameter over [0, 1]: value
 * and derivative, closest point inside a parameter interval, and the inner
 * control points from end points and end tangents.  A segment is four
 * separate arrays of n doubles; results go into the caller's arrays. */
#ifndef KS_MAPPING_CUBIC_BEZIER_CORE_H
#define KS_MAPPING_CUBIC_BEZIER_CORE_H

#include "core/api.h"

KS_BEGIN_DECLS

/* B(t) into P and B'(t) into D (either may be null).  t = 0, 1/2 and 1 are
 * exact: B(1/2) = (P0 + 3 P1 + 3 P2 + P3) / 8. */
KS_API void rma_ev_bez3(int n, const double *P0, const double *P1, const double *P2,
                        const double *P3, double t, double *P, double *D);

/* The parameter in [t_lo, t_hi] of the segment's point nearest Q, starting
 * from *t.  dtol: a distance that ends the search when reached (negative:
 * none); ttol: parameter tolerance; max_it: step limit (raised to 5).
 * Answers 0 converged (or stopped at an interval end with Q behind it),
 * 1 accepted by dtol or Newton step limit reached, 2 step limit reached
 * while bracketed, -1 bad arguments (*t untouched; a NaN among t_lo, t_hi,
 * *t counts as bad), -2 failure; except for -1 the parameter reached is
 * written to *t. */
KS_API int rma_clspt_bez3_it(int n, const double *P0, const double *P1, const double *P2,
                             const double *P3, double t_lo, double t_hi, const double *Q,
                             double dtol, double ttol, int max_it, double *t);

/* Inner control points P1, P2 from the end points P0, P3 and the unit end
 * tangents T0, T3 (both in the direction of travel).  Handle length per end
 * 2L/3 for a tangent against the chord, else (2 - (T.c/L)^2) L/3 (L the
 * chord length).  Answers 0; 1 when P0 = P3 (then P1 = P0, P2 = P3); -1 for
 * n <= 0. */
KS_API int rma_cr_bez3_from_end_cond(int n, const double *P0, const double *T0,
                                     const double *P3, const double *T3, double *P1,
                                     double *P2);

/* As rma_cr_bez3_from_end_cond, both handles then scaled by one common
 * factor (kept when outside [0.25, 1.5]) so that the segment passes as near
 * Q as it can.  Answers 0; -1 for a zero chord or when the foot of Q cannot
 * be found; -2 for n <= 0. */
KS_API int rma_cr_bez3_fit(int n, const double *P0, const double *T0, const double *P3,
                           const double *T3, const double *Q, double *P1, double *P2);

KS_END_DECLS

#endif
