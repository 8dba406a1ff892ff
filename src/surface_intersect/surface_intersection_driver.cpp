// Surface/surface intersection driver and general pipeline.
#include "surface_intersect/surface_intersection_driver.h"

// Sets the error flag to 1 where one is given and leaves the headers untouched.
extern "C" void ks_x_srf_srf_eps(KS_XSS_3D_HEADER *, double, int, int, int *err)
{
    if (err)
        *err = 1;
}

extern "C" void ks_x_srfsrf_eps(KS_XSS_3D_HEADER *, double, int, int, int *err)
{
    if (err)
        *err = 1;
}

extern "C" int ks_xss_plnr_ovl(KS_XSS_3D_HEADER *, double, int *err)
{
    // The return value is 0 either way, so only this flag carries the failure.
    if (err)
        *err = 1;
    return 0;
}

extern "C" void ks_xss_near_pts(KS_XSS_HEADER *, ks_Hspsp *) {}

extern "C" void ks_xss_extr_seg_cvs_pts(KS_XSS_3D_HEADER *, KS_XSS_HEADER *, int) {}
