/* Root bracketing and Brent's method for projecting a point onto a compact
 * spline.  The projection reduces to a root of a scalar function of the
 * spline parameter (for instance the derivative dotted with the vector from
 * the spline point to the target); a host derives an evaluator that supplies
 * that function, and the two free functions find a bracket and the root.
 *
 * C++ only.  Both searches are bounded: the bracket search stops after 50
 * widenings, Brent's method after 100 passes. */
#ifndef KS_OBJECT_LAYER_BRENT_SPLINE_PROJECTION_H
#define KS_OBJECT_LAYER_BRENT_SPLINE_PROJECTION_H

#ifndef __cplusplus
#error "brent_spline_projection.h is a C++ header"
#endif

#include "core/api.h"

namespace zmKS {

class KS_API ksCompactSplineProjectEvaluator {
public:
    ksCompactSplineProjectEvaluator();
    virtual ~ksCompactSplineProjectEvaluator();
    // The function whose root is sought, at spline parameter t.
    virtual double evaluate(double t) const = 0;
};

// Widens [a, b] in place until f(a) and f(b) have strictly opposite signs:
// the end with the smaller |f| moves away from the other by the interval's
// length.  status 0 on success; 1 after 50 widenings without a sign change
// (a and b left at their last values), or at once for a non-finite end or
// function value.
KS_API void evalSplineProjectionDomain(const ksCompactSplineProjectEvaluator &f, double &a,
                                       double &b, int &status);

// The root of f in [a, b] by Brent's method.  A value of f within tol of 0
// at a (tested first) or b returns that end at once.  status 0 found; 1 the
// ends do not bracket a root (b returned; also for non-finite input); 2 not
// converged in 100 passes (the last iterate returned).
KS_API double evalSplineProjectionBrents(const ksCompactSplineProjectEvaluator &f, double a,
                                         double b, double tol, int &status);

} // namespace zmKS

#endif
