/*
 * Claims no point on the patch and reports an error instead.
 */
#include "query/point_on_patch.h"

extern "C" int ks_pt_on_sply(const double *, ks_biply *, double, ks_pt_on_srf_res *res, int *err)
{
    if (res)
        res->on = 0;
    if (err)
        *err = 1;
    return 0;
}
