// Division of a curve.  It rests on the division of splines, which is not in
// the kernel yet, so the function gives its failure answer.
#include "curve/curve_division.h"

extern "C" ks_curve *ks_crv_div(ks_curve *, double) { return nullptr; }
