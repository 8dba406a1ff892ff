// Whether a trimming edge's p-curve is prepared for the ray tests of the
// parameter plane: every spline of it runs monotone in u and in v.  C++
// only, not exported.
#ifndef KS_OBJECT_TOPOLOGY_PEDGE_MONOTONY_INTERNAL_H
#define KS_OBJECT_TOPOLOGY_PEDGE_MONOTONY_INTERNAL_H

#include "object/curve/curve_record.h"
#include "object/spline/spline_record.h"

namespace ks {
namespace tedge {

// Whether the 2-D spline runs monotone in coordinate k (0 u, 1 v).  Its
// control polygon answers when it is monotone (legs shorter than the knot
// tolerance count for neither sense); a polygon may turn back where the
// curve does not, so the curve is then sampled along every span before the
// spline is judged to turn.  A spline that cannot be evaluated, or of more
// than three coordinates, is not monotone.  Moves the spline's span cursor.
bool spline_monotone(ks_spline *bs, int k);

// Whether every spline of the p-curve runs monotone in u and in v (splines
// of fewer than two coordinates are passed by); true for a null p-curve or
// one without splines.  The point/face ray tests count the crossings of a
// spline from its end points alone and rely on this for every edge whose
// mono flag is set.
bool pedge_monotone(ks_curve *pedge);

} // namespace tedge
} // namespace ks

#endif
