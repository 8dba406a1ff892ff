/*
 * Clamps the open directions of a parameter pair in place, against a domain fetched once.
 */
#include "object/surface/open_domain_clamp.h"

#include "object/parametric/parametric.h"

namespace {

void clamp_into(double *x, double lo, double hi)
{
    if (!x)
        return;
    // Both comparisons are false for a NaN, so nothing is stored.
    if (*x < lo)
        *x = lo;
    else if (*x > hi)
        *x = hi;
}

} // namespace

extern "C" void ks_srf_clamp_uv_open(double *v, ks_surface *s, double *u)
{
    if (!s || (s->formu != 0 && s->formv != 0))
        return;
    double dom[4]; // umin, vmin, umax, vmax
    if (ks_domain(s, dom) != 0)
        return;
    // Lower bounds come first, so u pairs entries 0 and 2.
    if (s->formu == 0)
        clamp_into(u, dom[0], dom[2]);
    if (s->formv == 0)
        clamp_into(v, dom[1], dom[3]);
}
