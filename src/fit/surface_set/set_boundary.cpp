#include "fit/surface_set/set_boundary_internal.h"

int ks_srf_set_bnd_crvs(int, ks_surface **, double **, double, double[4][3], double[4][3],
                        ks_curve **crvs)
{
    if (crvs)
        for (int i = 0; i < 4; ++i)
            crvs[i] = nullptr;
    return 1;
}
int ks_srf_set_corner_spans(ks_curve **, double[4]) { return 1; }
