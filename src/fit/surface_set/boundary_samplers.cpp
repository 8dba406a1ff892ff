#include "fit/surface_set/boundary_samplers_internal.h"

int ks_bs_span_samples(ks_spline *, double, double, double, int *, double ***) { return 1; }
int ks_crv_span_samples(ks_curve *, double, double, double, int *, double ***) { return 1; }
int ks_srf_side_samples(ks_surface *, int, ks_spline *, double, double, int, double, int, double,
                        int *, double ***, double ***, int *, double ***)
{
    return 1;
}
int ks_crv_on_srf_samples(ks_curve *, double, double, ks_surface *, const double *, const double *,
                          int, double, int, double, int, int *, double ***, double ***, int *,
                          double ***)
{
    return 1;
}
