// One curve on a face against one trimming edge (being built).
#include "topology/pcurve_tedge_crossings.h"

extern "C" {

ks_2cvxbnd *ks_pcrv_x_te(ks_curve *, ks_curve *, ks_tedge *, double) { return nullptr; }

} // extern "C"
