// Grid evaluators.
#include "tessellate/tss_grid_eval.h"

extern "C" {

int ks_tss_grid_eval_bs_srf(int, double *, int, double *, ks_surface *, double ***) { return -1; }
int ks_tss_grid_eval_bs_srf_u(int, double *, int, double *, ks_surface *, double ***) { return -1; }
int ks_tss_grid_eval_bs_srf_v(int, double *, int, double *, ks_surface *, double ***) { return -1; }
int ks_tss_grid_eval_kspp(int, double *, int, double *, ks_tss_obp *, double ***) { return -1; }
int ks_tss_grid_eval_fdiff(int, double *, int, double *, ks_surface *, double ***) { return -1; }

} // extern "C"
