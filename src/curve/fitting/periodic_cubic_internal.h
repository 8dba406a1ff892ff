// Helpers shared by periodic cubic interpolation and the periodic fit.  Not
// exported.
#ifndef KS_CURVE_PERIODIC_CUBIC_INTERNAL_H
#define KS_CURVE_PERIODIC_CUBIC_INTERNAL_H

#include "object/point/point_list.h"

namespace ks {

// True when the chain of count points from first (dim coordinates each,
// the last closing the loop) cannot carry a smooth closed curve: two
// consecutive points within KS_tol_dist of each other (a knot span of no
// length, or one point met at two parameters at once), or the points before
// the closing one all within KS_tol_dist of one line (a closed curve in a
// line folds back on itself, its tangent vanishing at the turns).  Every
// point of a one-dimensional list lies on a line.  The chain must hold count
// points.
bool degenerate_loop(const ks_cpoint *first, int count, int dim);

// The spacing of a grid, a power of two, on which the knots of a periodic
// spline over [a, b] are laid so that the knots continuing them beyond the
// ends, t(n) + (t(k) - t(0)) and t(0) - (t(n) - t(n-k)), and the
// differences a reader forms back from them are exact: the continuation then
// repeats the domain's spacing to the last bit however large the parameter
// values are.  0 when a or b is not finite.
double periodic_knot_grid(double a, double b);

// t moved to the nearest multiple of the grid spacing g (t itself for g 0).
double on_knot_grid(double t, double g);

} // namespace ks

#endif
