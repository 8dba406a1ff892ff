// Sphere against plane, cylinder and sphere face pairs.
#include "boolean/closed_forms/sphere_pairs.h"

void ks_te_sph_pln(int *V_count, ks_fAfBxd *pair, double ftol, KS_TEDL **ringA,
                   KS_TEDL **ringB, int *err)
{
    (void)V_count;
    (void)pair;
    (void)ftol;
    (void)ringA;
    (void)ringB;
    if (err)
        *err = 1;
}

int ks_te_sph_cyl(ks_fAfBxd *pair, double ftol, KS_TEDL **ringA, KS_TEDL **ringB, int *err)
{
    (void)pair;
    (void)ftol;
    (void)ringA;
    (void)ringB;
    (void)err;
    return 0;
}

void ks_te_sph_sph(int *V_count, ks_fAfBxd *pair, double ftol, KS_TEDL **ringA,
                   KS_TEDL **ringB, int *err)
{
    (void)V_count;
    (void)pair;
    (void)ftol;
    (void)ringA;
    (void)ringB;
    if (err)
        *err = 1;
}

ks_curve *ks_xff_pe_cirsph(ks_ffxd *X, ks_ffxd *Y, int side, double ftol, ks_surface *srf,
                           ks_srfd *srfdat, ks_curve *arc, int exact, int *err)
{
    (void)X;
    (void)Y;
    (void)side;
    (void)ftol;
    (void)srf;
    (void)srfdat;
    (void)arc;
    (void)exact;
    if (err)
        *err = 1;
    return nullptr;
}
