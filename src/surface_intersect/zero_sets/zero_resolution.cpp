#include "surface_intersect/zero_sets/zero_resolution.h"

int ks_zero_resolve(KS_XSS_HEADER *) { return 1; }
int ks_zero_ordered(double, double, double, int) { return 0; }
int ks_zero_common_normal(ks_surface *, double *, double *) { return 0; }
int ks_zero_cn_iterate(ks_surface *, double *, double *) { return 0; }
