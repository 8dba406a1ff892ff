// Compatibility of two splines.  Degree elevation and knot refinement are not
// in the kernel yet, so the function gives its failure answer.
#include "curve/spline_compat.h"

extern "C" int ks_bs_compat_eps(ks_spline *, double, ks_spline *, double) { return 1; }
