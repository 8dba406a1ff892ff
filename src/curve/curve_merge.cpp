// Merging a curve into one spline.  Degree elevation and spline merging are
// not in the kernel yet, so the function gives its failure answer.
#include "curve/curve_merge.h"

extern "C" ks_spline *ks_bs_crv(ks_curve *) { return nullptr; }
