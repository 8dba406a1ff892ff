/*
 * Builds no curve and reads neither the surface nor uv curve.
 */
#include "surface_intersect/uv_curve_image.h"

extern "C" ks_curve *ks_crv_srf_xyz_uv(ks_surface *, ks_curve *, double, int *flag)
{
    if (flag)
        *flag = 1;
    return nullptr;
}
