// Circles against knot lines and bounded surfaces.
#include "surface_intersect/circle_helpers.h"

extern "C" {

// Each entry answers its failure result at once: zero or null, and 1 through err when that address
// is not null. No geometry is read and no list or other output written.
int ks_srf_uv_pln(ks_surface *, int, double, double *, double *)
{
    return 0;
}

void ks_x_cirsrf_knpl(ks_surface *, const double *, const double *, double, double,
                      ks_cp_list *, int *err)
{
    if (err)
        *err = 1;
}

ks_curve *ks_cir_kn_at_pts(const double *, const double *, double, const double *, double,
                           ks_cp_list *)
{
    return nullptr;
}

void ks_xss_bs_trim(KS_XSS_3D_HEADER *, ks_spline *, int *err)
{
    if (err)
        *err = 1;
}

} // extern "C"
