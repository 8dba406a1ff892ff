// Sphere/cone intersection traced by the angle of the cone's generators.
#include "surface_intersect/sphere_cone_intersection.h"

// Gives fixed answers without reading the header, the cone data or the angles; outputs are written
// only where a pointer is given.
int ks_x_sph_cne(KS_XSS_3D_HEADER *, int, int *err)
{
    if (err)
        *err = 0;
    return 0;
}

int ks_sph_cne_pcrv_Q(double, const ks_sph_cne_data *, double *, int) { return 0; }

int ks_sph_cne_pcrv_dQ(double, const ks_sph_cne_data *, double *T, int)
{
    // T needs room for three doubles, as the whole vector is zeroed.
    if (T)
        T[0] = T[1] = T[2] = 0.0;
    return 0;
}

int ks_sph_cne_pcrv(double, void *, double *, double *) { return 1; }

void ks_sph_cne_set_theta(double, double) {}

void ks_sph_cne_theta(const ks_sph_cne_data *, const double *, int, double *, int *count)
{
    if (count)
        *count = 0;
}

// Neither output is written, so the caller's values stay.
void ks_sph_cne_bnd(const ks_sph_cne_data *, double *, int *) {}
