#include "fit/surface_set/set_corners_internal.h"

void ks_srf_set_corners(ks_surface *, int *, ks_surface ***, int **, double, int, int **, double ****,
                        double ****, double[4][3], double[4][3])
{
}
int ks_srf_set_side_merge(int, int *, double ***, double ***, int *, double ***, double ***, int **)
{
    return 1;
}
void ks_srf_set_side_merge_free(int, double ***, double ***, int **) {}
int ks_srf_set_psets(int *, int **, double ****, double ****, int **, double ****, int, int *,
                     double ***, double[4][3], double[4][3], const ks_srf_set_tols *, double **,
                     double **, int *, int **, double ****, double ****)
{
    return 1;
}
int ks_srf_set_psets_refit(int *, int **, double ****, double ****, int **, double ****, int,
                           double **, double[4][3], double[4][3], int *, int **, double ****,
                           double ****)
{
    return 1;
}
void ks_srf_set_psets_free(int, int **, double ****, double ****, double **, double **) {}
int ks_srf_set_jct_uv(int, double **, ks_surface *, double, double **) { return 1; }
