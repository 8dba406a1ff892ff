/*
 * Answers each call with a fixed result and reads none of the geometry passed in: the pointer
 * results are null, and a status output that is written is touched only when the caller supplied
 * one.
 */
#include "surface_intersect/edge_curve_pcurve.h"

#include <cmath>

extern "C" {

ks_bsxbi *ks_bld_bsxbi(ks_surface *) { return nullptr; }

void ks_db_bsxbi(int, ks_bsxbi **) {}

ks_spline *ks_pebs_ebs_srf_fit(ks_spline *, ks_surface *, ks_bsxbi *, double, double, int *status,
                               int *)
{
    // The -1 accompanies the null spline on every call; the last int output keeps whatever the
    // caller had in it.
    if (status)
        *status = -1;
    return nullptr;
}

ks_spline *ks_ebs_to_pebs(ks_spline *, ks_surface *, double, double, int *) { return nullptr; }

ks_bsxbi *ks_bsxbi_find(ks_bsxbi *, ks_snode *) { return nullptr; }

void ks_bsxbi_edge_x(ks_spline *, double, ks_bsxbi *, ks_surface *, int *err)
{
    if (err)
        *err = 1;
}

// HUGE_VAL lies beyond any finite parameter, so a caller comparing against it finds no exit ahead.
double ks_bsxbi_next_exit(double, ks_bsxbi *) { return HUGE_VAL; }

ks_bsxbi *ks_bsxbi_pick(ks_spline *, double, ks_surface *, ks_bsxbi *, ks_bsxbi *, double, int *onside,
                        int *)
{
    if (onside)
        *onside = 0;
    return nullptr;
}

ks_bsxbi *ks_bsxbi_step(ks_surface *, ks_spline *, double, double, double, ks_bsxbi *, double,
                        int *uncertain, int *)
{
    if (uncertain)
        *uncertain = 1;
    return nullptr;
}

ks_bsxbi *ks_bsxbi_step_wrap(ks_surface *, ks_spline *, double, double *, double *, ks_bsxbi *,
                             double, int *)
{
    return nullptr;
}

} // extern "C"
