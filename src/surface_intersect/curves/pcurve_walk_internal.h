// Shared by the grid and the walk of the edge-spline pcurve fit.
#ifndef KS_SURFACE_INTERSECT_PCURVE_WALK_INTERNAL_H
#define KS_SURFACE_INTERSECT_PCURVE_WALK_INTERNAL_H

#include "surface_intersect/curves/edge_curve_pcurve.h"

namespace ks_pcurve_walk {

// Gives the cell its bispan patch when it has none (borrowed from the
// temporary pool, filled through srf's cursor).  false with *err set when
// the patch cannot be had or filled.
bool cell_patch(ks_bsxbi *cell, ks_surface *srf, int *err);

} // namespace ks_pcurve_walk

#endif
