// Closed-form surface pairs and the overlap test of like analytic surfaces.
#include "surface_intersect/special_case_dispatch.h"

extern "C" int ks_xss_spec(KS_XSS_3D_HEADER *, double, int *)
{
    return 0;
}

extern "C" int ks_xss_q_spec_ov(struct ks_surface *, struct ks_surface *, double, double *,
                                int *err)
{
    if (err)
        *err = 1;
    return 0;
}
