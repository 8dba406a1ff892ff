// Boundaries of the region where two surfaces coincide.
#include "surface_intersect/overlap_regions.h"

#include "object/core/hooks.h"

// Gives fixed answers without reading any of the geometry passed in. The two calls that take err
// set it to 1 when it is not null; the others signal nothing beyond their return value.
extern "C" int ks_xss_ovl_cvs(KS_XSS_3D_HEADER *, double, int *err)
{
    if (err)
        *err = 1;
    return 0;
}

// Apart from err, nothing is written through the pointer arguments, so whatever they point at
// keeps the caller's values.
extern "C" ks_exe *ks_xss_ovl_exe(struct ks_surface *, struct ks_surface *, struct ks_curve **,
                                  struct ks_curve **, struct ks_curve **, struct ks_curve **,
                                  double, int *, int *err)
{
    if (err)
        *err = 1;
    return nullptr;
}

extern "C" void ks_db_srf_exel(ks_exe **list)
{
    (void)list;
}

extern "C" ks_exe *ks_exe_f_bs(ks_exe *, struct ks_spline *, int, int)
{
    return nullptr;
}

// The trailing double pointers stay unwritten, so they hold no result alongside the answer 0.
extern "C" int ks_q_pt_cvs_bse(const double *, double, struct ks_curve **, struct ks_curve **,
                               double *, double *)
{
    return 0;
}
