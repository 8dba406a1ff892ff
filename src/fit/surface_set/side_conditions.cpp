#include "fit/surface_set/side_conditions_internal.h"

ks_spline *ks_srf_side_bs(ks_surface *, int) { return nullptr; }
int ks_srf_set_side_data_alloc(const int *, int **, double ****, double ****, int **, double ****)
{
    return 1;
}
void ks_srf_set_side_data_clear(const int *, int, int **, double ****, double ****, int **,
                                double ****)
{
}
void ks_srf_set_side_data_free(const int *, int **, double ****, double ****, int **, double ****) {}
int ks_srf_set_level(const ks_surface *J, int c, int refit)
{
    if (!J)
        return 0;
    if (refit || c >= 0)
        return c;
    return -c - 1;
}
int ks_srf_set_pt_on_bs(ks_spline *, const double *, double, double *, double *, double *) { return 1; }
int ks_srf_set_pt_on_crv(ks_curve *, const double *, double, double *, double *, double *) { return 1; }
int ks_srf_set_pt_on_srf(ks_surface *, const double *, double, double[2]) { return 1; }
int ks_srf_side_match(ks_surface *, const double *, const double *, double, int, int *, int *,
                      ks_spline **, double *)
{
    return 1;
}
int ks_srf_set_next_start(ks_curve *, ks_surface *, int, double, double, double *, double[2])
{
    return 1;
}
void ks_srf_set_jct_fix(int, const int *, const int *, double ***, double ***) {}
int ks_srf_set_sides(ks_surface *, ks_curve **, int *, ks_surface ***, int **, double, int,
                     double[4][3], double[4][3], int **, double ****, double ****, int **,
                     double ****)
{
    return 1;
}
int ks_srf_set_sides_refit(ks_surface *, int *, ks_surface ***, int **, double, int, double[4][3],
                           double[4][3], int **, double ****, double ****, int **, double ****)
{
    return 1;
}
