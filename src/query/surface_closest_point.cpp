/*
 * Reports failure for every query; a null err is tolerated.
 */
#include "query/surface_closest_point.h"

extern "C" int ks_cls_pt_srf(ks_surface *, const double *, double *, int *err)
{
    if (err)
        *err = 1;
    return 0;
}
