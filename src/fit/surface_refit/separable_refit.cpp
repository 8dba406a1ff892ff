#include "fit/surface_refit/separable_refit.h"

extern "C" ks_surface *ks_srf_fit_pts_norm_lsq(ks_surface *, ks_surface *, int, int, double,
                                               double, double *, double *, double *, int *,
                                               int *err)
{
    if (err)
        *err = 1;
    return nullptr;
}
