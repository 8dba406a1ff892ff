#include "query/curve_closest_point.h"

extern "C" {

int ks_cls_crv(ks_curve *, ks_cls_cand_fn, void *, const double *, double *, double *, int *err)
{
    // No search yet: report the failure rather than a point never looked for.
    if (err)
        *err = 1;
    return 0;
}

} // extern "C"
