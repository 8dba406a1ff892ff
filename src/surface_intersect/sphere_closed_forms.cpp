// Closed forms of a sphere against a plane, a cylinder or a sphere.
#include "surface_intersect/sphere_closed_forms.h"

extern "C" {

int ks_x_sph_pln(KS_XSS_3D_HEADER *, int, int *)
{
    return 0;
}

int ks_x_sph_cyl(KS_XSS_3D_HEADER *, int, int *)
{
    return 0;
}

int ks_x_sph_sph(KS_XSS_3D_HEADER *, int *)
{
    return 0;
}

int ks_pt_to_sph(const double *, const ks_pro_sph *, double *)
{
    return 0;
}

} // extern "C"
