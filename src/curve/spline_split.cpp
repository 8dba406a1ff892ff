#include "curve/spline_split.h"

extern "C" ks_spline *ks_bs_div(ks_spline *, double)
{
    // Division inserts t to full multiplicity, which needs knot insertion;
    // until that lands, report no division rather than a wrong one.
    return nullptr;
}
