/* Editing and querying a compact spline as a whole: trimming to an interval
 * (across the seam of a closed spline), linear reparametrisation, degree
 * raising, reversal, and queries on its knots and on one coordinate of its
 * control points.  The edits go through a kernel spline and back; when
 * memory runs out on the way back the spline is left empty. */
#ifndef KS_OBJECT_LAYER_COMPACT_SPLINE_UTILITIES_H
#define KS_OBJECT_LAYER_COMPACT_SPLINE_UTILITIES_H

#ifndef __cplusplus
#error "compact_spline_utilities.h is a C++ header"
#endif

#include "growable_vector.h"
#include "core/api.h"
#include "object_layer/compact_spline/compact_spline.h"

namespace zmKS {

// s becomes its piece over [a, b], parametrised on [a, b] and open.  Ends
// within the task-level knot tolerance of the domain's count as the domain
// (only the knots are rescaled).  False with s unchanged when [a, b] misses
// the domain, is shorter than ten knot tolerances or cannot be cut (changed
// is then true only if s was emptied by a refused allocation).
KS_API bool trim(ksCompactSpline &s, double a, double b, bool &changed);
// Maps the domain linearly onto [a, b], every stored knot included; nothing
// for an interval that is empty, reversed or not finite.
KS_API void reparameterise(ksCompactSpline &s, double a, double b);
// Raises the degree to the given one when it is lower (ends clamped, a
// periodic form made closed); same shape.
KS_API void raiseDegree(ksCompactSpline &s, int degree);
// Reverses the direction, keeping the domain.
KS_API void reverse(ksCompactSpline &s);
// Two neighbouring stored knots are equal somewhere (the extra end knots
// included, so clamped and degree-1 splines always answer true).
KS_API bool hasMultiKnot(const ksCompactSpline &s);
// Both ends clamped: at least degree stored knots equal to each end knot.
KS_API bool hasMultipleEndKnots(const ksCompactSpline &s);
// Spans of positive length.
KS_API int numNonTrivialSpans(const ksCompactSpline &s);
// The coordinate stays within tol of control point 0's over all points.
KS_API bool isSplineISO(const ksCompactSpline &s, int coordinate, double tol);
// The coordinate over the control points: 1 rising, -1 falling, 0 both,
// 2 constant (or fewer than two points).
KS_API int isSplineMonotonic(const ksCompactSpline &s, int coordinate);
// Distinct knots of the domain (knots 0 .. span) with their multiplicities.
// Both arrays come back empty when memory runs out.
KS_API void getKnotMults(const ksCompactSpline &s, zm::vector<double> &values,
                         zm::vector<int> &mults);
// Run-length encoding of knots[0 .. count - 1], exactly equal neighbours
// grouped; both arrays empty when memory runs out.
KS_API void get_knot_mult_array(const double *knots, int count, zm::vector<int> &mults,
                                zm::vector<double> &values);
// The distinct values of the same; empty when memory runs out.
KS_API void get_knot_array(const double *knots, int count, zm::vector<double> &values);

} // namespace zmKS

#endif
