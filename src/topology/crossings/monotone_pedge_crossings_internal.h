// Side of a point against the crossing of a vertical line with one monotone
// pedge spline, for the parity count of the upward ray.
#ifndef KS_TOPOLOGY_MONOTONE_PEDGE_CROSSINGS_INTERNAL_H
#define KS_TOPOLOGY_MONOTONE_PEDGE_CROSSINGS_INTERNAL_H

#include "object/spline/spline_record.h"

namespace ks {

// 1 when the crossing of the line u = const with bs lies above v by more
// than the knot tolerance, -1 within it, 0 below or on failure (*flag then
// 1, 2 or 3; flags 1 and 2 are reported through the error hook).
int x_bs_ray_side(double u, double v, ks_spline *bs, int *flag);

// End points of a spline's control polygon in Euclidean coordinates: the
// first control point and the last one.  False for a spline without nodes
// or of another dimension than 2.
bool bs_end_points(const ks_spline *bs, double P0[2], double P1[2]);

} // namespace ks

#endif
