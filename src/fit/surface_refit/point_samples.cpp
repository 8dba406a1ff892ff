#include "fit/surface_refit/point_samples.h"

extern "C" {

int ks_generatePointsOnSurface(ks_surface *, double, int, int *count, double ***P, double ***uv)
{
    if (count)
        *count = 0;
    if (P)
        *P = nullptr;
    if (uv)
        *uv = nullptr;
    return 0;
}

int ks_generate_pnts_on_corners(ks_surface *, double ***P, double ***N, double ***uv)
{
    if (P)
        *P = nullptr;
    if (N)
        *N = nullptr;
    if (uv)
        *uv = nullptr;
    return 1;
}

} // extern "C"
