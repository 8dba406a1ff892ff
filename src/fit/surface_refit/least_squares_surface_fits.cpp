#include "fit/surface_refit/least_squares_surface_fits.h"

// Not available yet in this build: every entry answers its shape-fit
// failure and makes nothing; *out keeps the caller's start surface.

int ks_srf_lsq_fit_to_surface(ks_surface *, double, ks_surface **, int *)
{
    return 6;
}

int ks_srf_lsq_fit_to_srf_pair(ks_surface **, double, ks_surface **, int *)
{
    return 6;
}

int ks_srf_lsq_fit_to_srf_list(int, ks_surface **, double, ks_surface **, int *)
{
    return 6;
}

int ks_srf_lsq_fit_opsets(int, int *, double ***, double **, double, ks_surface *,
                          ks_surface **out)
{
    if (out)
        *out = nullptr;
    return 4;
}

int ks_srf_lsq_refit_to_surface_skn(ks_surface *, double, int, int, ks_surface **out)
{
    if (out)
        *out = nullptr;
    return 3;
}

int ks_srf_lsq_offset_to_srf(ks_surface *, ks_surface *, double, ks_surface *, ks_surface **out)
{
    if (out)
        *out = nullptr;
    return 3;
}
