// Point tables of the closed-form face/face builders.
#include "boolean/closed_forms/crossing_tables.h"

extern "C" {

int ks_eval_srf_flipn(double, double, ks_surface *, int, double *) { return 1; }
int ks_pts_fAfBxd(ks_fAfBxd *, double (*)[3], int *, int) { return 1; }
int ks_list_PTVid(ks_fAfBxd *, double (*)[3], double (*)[3], int *, int *n, int)
{
    if (n)
        *n = 0;
    return 1;
}
int ks_xff_Vid_calc(double, double, ks_pcrv_fn, void *, double (*)[3], double (*)[3], int *, int *, int, int *,
                    int *V_id0, int *V_id1)
{
    if (V_id0)
        *V_id0 = 0;
    if (V_id1)
        *V_id1 = 0;
    return 1;
}
double ks_ffxd_dtol(const ks_ffxd *) { return 1e-6; }
void ks_rem_dup_reals(double *, int *) {}
}
