// The per-crossing steps of the edge-point distribution, for the passes over
// the bispan trees and for tests that hand them crossings directly.  C++
// only, not exported.
#ifndef KS_SURFACE_INTERSECT_EDGE_POINT_DISTRIBUTION_INTERNAL_H
#define KS_SURFACE_INTERSECT_EDGE_POINT_DISTRIBUTION_INTERNAL_H

#include "surface_intersect/bispan/edge_point_distribution.h"

namespace ks {

// Passes 1 and 2 for one crossing d of the bispan pair pair: when d's type
// is j and the crossing's gap is below KS_tol_dist, and no inactive point of
// the pair of type at most j lies within KS_tol_dist nor a touching common
// normal within 10 KS_tol_dist, the crossing takes ++*vid and is recorded
// as an inactive point in every bispan pair holding it.  false with *err set
// on a failure (the points of this crossing taken back, *vid restored).
bool exbi_register(ks_Hspsp *h, const ks_exbidat *d, ks_spAspB *pair, int j, int *vid, int *err);

// Passes 3 and 4 for one crossing d of pair: the intersection points it
// yields, appended to the pairs on both sides of the cut edge, or, at an
// inactive point, made once into the context's undistributed ring.  false
// with *err set on a failure (nothing of this crossing left behind).
bool exbi_data_points(ks_Hspsp *h, const ks_exbidat *d, ks_spAspB *pair, int *vid, int *err);

} // namespace ks

#endif
