// Seam correction of the uv ends of an intersection piece.
#include "boolean/closed_forms/seam_fix.h"

#include "surface/control_net/surface_nodes.h"

namespace {

// Moves x (exactly at lo or hi) across the seam: to hi when it sits on lo
// and the direction component d points below lo (toward_lo), to lo when it
// sits on hi and points above.
void fix(double *x, double d, double lo, double hi, int sign)
{
    const double c = sign * d;
    if (*x == lo && c < 0.0)
        *x = hi;
    else if (*x == hi && c > 0.0)
        *x = lo;
}

} // namespace

extern "C" {

void ks_srf_uv_fix(ks_surface *srf, double *uv0, const double *d0, double *uv1, const double *d1)
{
    if (!srf || !srf->node0 || !srf->noden || !srf->node0->u || !srf->node0->v || !srf->noden->u ||
        !srf->noden->v)
        return;
    const double umin = *srf->node0->u, vmin = *srf->node0->v;
    const double umax = *srf->noden->u, vmax = *srf->noden->v;
    if (uv0 && d0) {
        fix(&uv0[0], d0[0], umin, umax, 1);
        fix(&uv0[1], d0[1], vmin, vmax, 1);
    }
    if (uv1 && d1) {
        fix(&uv1[0], d1[0], umin, umax, -1);
        fix(&uv1[1], d1[1], vmin, vmax, -1);
    }
}
}
