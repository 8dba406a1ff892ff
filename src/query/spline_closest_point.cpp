#include "query/spline_closest_point.h"

extern "C" int ks_cls_pt_bs(ks_spline *, const double *, double *, int *err)
{
    // The power-form span search comes with the closest-point subsystem;
    // until then no point is claimed.
    if (err)
        *err = 1;
    return 0;
}
