/* Refining the parameters (u, v) of the point of a compact surface nearest
 * a 3-D point: a Newton iteration on the tangent plane, a downhill simplex
 * on the squared distance, a driver that tries Newton and falls back to the
 * simplex, and the squared-distance objective itself.  Every function
 * evaluates through the caller's evaluation context and leaves (u, v) inside
 * the surface's domain (wrapped across the seam of a closed direction).
 *
 * C++ only. */
#ifndef KS_OBJECT_LAYER_SURFACE_PROJECTION_ITERATIONS_H
#define KS_OBJECT_LAYER_SURFACE_PROJECTION_ITERATIONS_H

#ifndef __cplusplus
#error "surface_projection_iterations.h is a C++ header"
#endif

#include "linear_values.h"
#include "core/api.h"
#include "eval/compact/compact_surface.h"
#include "eval/compact/compact_surface_eval.h"

namespace zmKS {

// Squared distance from point to the surface position at (u, v); HUGE_VAL
// when the surface cannot be evaluated there.
KS_API double evalSurfaceProjection(const ksCompactSurface &s, ksCompactSurfaceEval *ctx,
                                    const zmLinear::Point &point, double u, double v);

// Newton steps towards the foot of the perpendicular, at most 17 passes.
// 0 converged, 1 not converged or failed (no normal, both derivatives
// vanishing), 2 three steps carried the iterate more than a tenth of the
// domain beyond an open edge, 3 a pass gained less than 5 % while the
// residual was still above the distance tolerance.  (u, v) updated in place.
KS_API int newtonIterationSrfProjection(const ksCompactSurface &s, ksCompactSurfaceEval *ctx,
                                        const zmLinear::Point &point, double &u, double &v);

// The same where the surface is evaluated by normalAt(data, u, v, P, Su, Sv,
// N), which answers as the compact surface's evalNormal (0 with the unit
// normal, negative without); s gives the domain and the forms.
typedef int (*ksSurfaceNormalFn)(void *data, double u, double v, double *P, double *Su,
                                 double *Sv, double *N);
KS_API int newtonIterationSrfProjection(const ksCompactSurface &s, ksSurfaceNormalFn normalAt,
                                        void *data, const zmLinear::Point &point, double &u,
                                        double &v);

// A downhill simplex of `steps` moves from (u, v) with start steps of 5 % of
// the domain; (u, v) becomes its best vertex.
KS_API void simplexIterationSrfProjection(const ksCompactSurface &s, ksCompactSurfaceEval *ctx,
                                          const zmLinear::Point &point, double &u, double &v,
                                          int steps);

// Newton; when it does not converge, 20 simplex moves from the same start
// and Newton again from there, keeping the nearer of the two.  The code of
// the last Newton run.
KS_API int srfProjectionIteration(const ksCompactSurface &s, ksCompactSurfaceEval *ctx,
                                  const zmLinear::Point &point, double &u, double &v);

} // namespace zmKS

#endif
