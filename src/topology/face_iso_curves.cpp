/*
 * Answers both the u and the v request with null, reading neither the parameter, the surface nor
 * the loops; err may be null.
 */
#include "topology/face_iso_curves.h"

extern "C" struct ks_curve *ks_crv_uface(double u, struct ks_surface *srf, ks_boundary *bnds,
                                         int *err)
{
    (void)u;
    (void)srf;
    (void)bnds;
    if (err)
        *err = 1;
    return nullptr;
}

extern "C" struct ks_curve *ks_crv_vface(double v, struct ks_surface *srf, ks_boundary *bnds,
                                         int *err)
{
    (void)v;
    (void)srf;
    (void)bnds;
    if (err)
        *err = 1;
    return nullptr;
}
