#include "fit/surface_refit/simple_knot_refit.h"

extern "C" {

int ks_srf_lsq_refit_to_srf_skn(ks_surface *, double, int, int, ks_surface **) { return 1; }

int ks_reset_knots(ks_spline *, int, ks_spline *) { return 1; }

int ks_srf_lsq_fit_to_srf(ks_surface *, double, ks_surface **, int *) { return 1; }

} // extern "C"
