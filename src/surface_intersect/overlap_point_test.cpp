// Overlap of two surfaces at a pair of parameter points.
//
// Not available in this build: the test of like analytic surfaces it rests
// on is missing, so the answer is the failure result (0 with *err = 1).
#include "surface_intersect/overlap_point_test.h"

extern "C" int ks_xss_q_ov_pt(const double *, struct ks_surface *, const double *,
                              struct ks_surface *, double, int *err)
{
    if (err)
        *err = 1;
    return 0;
}

extern "C" int ks_xss_n_ov_pt(const double *, struct ks_surface *, const double *,
                              struct ks_surface *, int *err)
{
    if (err)
        *err = 1;
    return -1;
}
