/* Closest point on a one-parameter object: splines, curves and trimming
 * edges. */
#ifndef KS_MAPPING_CURVE_CLOSEST_POINT_MAP_H
#define KS_MAPPING_CURVE_CLOSEST_POINT_MAP_H

#include "core/api.h"
#include "object/model/class_registry.h"

KS_BEGIN_DECLS

/* The parameter *t of the point of obj nearest P (a point of obj's
 * dimension).  obj is a KS_SPLINE, a KS_CURVE or a KS_TEDGE; a trimming
 * edge is searched on its 3-D curve (its own or its twin's) and answers in
 * its own parametrisation, the curve parameter negated when `revedge` is set.
 *
 * n is 0 for a global search only.  Otherwise *t holds a start value on
 * entry and a local search runs first, at most max(n, 5) Newton steps along
 * the object (any one-parameter object of dimension 2 to 16), then, where
 * the distance grows or the step turns, a bracketed minimisation; it ends at
 * the first stationary point or domain end it reaches.  When it fails the
 * global search answers.  On a closed object an answer within the knot
 * tolerance of one domain end, more than 0.6 of the domain away from the
 * start value, is moved to the other end (the same point of the seam).
 *
 * Answers 0 when found (or the non-zero error flag of the search when it
 * reported one); -1 for a null or class-less obj, a null P or t, or a
 * trimming edge without 3-D curve; with a start value, when both searches
 * failed, -2 (spline), -3 (curve or edge curve) and -4 (another class, which
 * only the local search takes); without one, when the global search failed,
 * -5 (spline) and -6 (curve, edge curve or another class).  A point with
 * a NaN or infinite coordinate makes the search fail.  *t keeps the last
 * value written. */
KS_API int rma_clspt_crv(ks_ob *obj, const double *P, int n, double *t);

KS_END_DECLS

#endif
