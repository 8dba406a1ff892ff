// A straight segment against a face on a polynomial (non-rational) B-spline
// surface of modest degree and size: the common roots of two scalar
// polynomials per span, found by subdivision with hull tests and proved
// unique by an interval Newton test, then the face's loops.  Answers only
// where the general trimming-edge/face intersection cannot answer
// otherwise; anything else is left to it.
#ifndef KS_TOPOLOGY_POLYNOMIAL_SEGMENT_CROSSINGS_H
#define KS_TOPOLOGY_POLYNOMIAL_SEGMENT_CROSSINGS_H

#include "object/topology/topology_records.h"
#include "topology/classification/cylinder_segment_crossings.h"

namespace ks {

// The most crossings answered for one face; more are left to the general road.
constexpr int kPolynomialCrossingsMax = 8;

// The segment A -> B against the face, as the general intersection with
// tolerance tol would see it: none, found (*n crossings in out, in rising
// order along the segment) or unsure.  Every crossing must be transversal
// at a clear angle, well away from the face's boundary edges, the surface's
// rims and the segment's start, and either well before the segment's end
// or at the end itself (B a point on the face); wherever the segment comes
// near the surface it must be at such a crossing.  Surfaces that are
// rational, of degree above 3 either way or of more than 40 control points
// either way are unsure.
ClosedForm polynomial_segment_crossings(const double A[3], const double B[3], ks_face *face, double tol,
                                        SegmentCrossing out[kPolynomialCrossingsMax], int *n);

} // namespace ks

#endif
