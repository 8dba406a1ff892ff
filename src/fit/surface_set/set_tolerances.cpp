// Defaults of the set-fit tolerance record.
#include "fit/surface_set/set_tolerances_internal.h"

#include <cmath>

#include "core/tolerance.h"

// Refuses the whole record if one field is not finite, and only then puts defaults in place of the
// small fields.
int ks_srf_set_tols_default(ks_srf_set_tols *tols)
{
    if (!tols)
        return 1;
    double *f[6] = {&tols->srf_dist, &tols->srf_ang,    &tols->bnd_dist,
                    &tols->bnd_ang,  &tols->strip_dist, &tols->strip_ang};
    for (double *p : f)
        if (!std::isfinite(*p))
            return 1;
    // Odd entries of f are the angles: srf_ang is f[1], so it becomes 0.017.
    for (int i = 0; i < 6; ++i)
        if (*f[i] < KS_tol_dist)
            *f[i] = i % 2 ? 0.017 : 1000.0 * KS_tol_dist;
    return 0;
}
