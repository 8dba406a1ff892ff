// Exact parameter-space line on a planar bilinear patch.
#include "boolean/closed_forms/planar_patch_pcurve.h"

extern "C" {
ks_curve *ks_pcrv_lin_plnq(ks_surface *, const double *, const double *, double, double, const double *,
                           const double *)
{
    return nullptr;
}
}
