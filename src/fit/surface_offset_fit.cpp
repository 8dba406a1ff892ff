#include "fit/surface_offset_fit.h"

extern "C" ks_surface *ks_srf_off_lsq(ks_surface *, ks_surface *, ks_surface *, double, int, int,
                                      double, double *, double *, int *, int *err)
{
    if (err)
        *err = 1;
    return nullptr;
}
