// Ordering of the crossings of a face pair.
#include "boolean/closed_forms/crossing_order.h"

extern "C" {
void ks_xff_sort_pts(ks_ffxd **, ks_xff_key_fn, void *, int) {}
void ks_xff_dir_chk(int, ks_ffxd *X, ks_ffxd *Y, ks_ffxd **first, ks_ffxd **second)
{
    *first = X;
    *second = Y;
}
int ks_q_ffxd_on_cpl(const ks_ffxd *, const double *, const double *, const double *, const double *, double,
                     double, double *)
{
    return 0;
}
ks_ffxd *ks_xff_f_end_cpl(const ks_ffxd *, const double *, const double *, const double *, const double *, double,
                          double, ks_fAfBxd *, double *angle)
{
    if (angle)
        *angle = 0.0;
    return nullptr;
}
}
