#include "fit/surface_set/span_grid_internal.h"

int ks_srf_set_sample(ks_surface *, ks_spline **, double, int, int *, double ***, double ***) { return 1; }
int ks_srf_set_sample_all(int, ks_surface **, double, int, int **, double ****) { return 1; }
void ks_srf_set_sample_all_free(int, int **, double ****) {}
