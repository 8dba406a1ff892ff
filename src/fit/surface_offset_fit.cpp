/*
 * Describes the offset as a refit target, hands it to the shared separable refit and passes the
 * outcome to the caller's optional pointers.
 */
#include "fit/surface_offset_fit.h"

#include <cmath>

#include "fit/surface_refit/separable_refit_internal.h"

extern "C" ks_surface *ks_srf_off_lsq(ks_surface *srf, ks_surface *start, ks_surface *dist, double d,
                                      int nu, int nv, double tol, double *maxdev, double *meandev,
                                      int *count, int *err)
{
    // Starts as failure, so rejected input and a null result both report 1.
    int e = 1;
    ks_surface *res = nullptr;
    if (ks_fit::usable(srf, start) && std::isfinite(d) && !std::isnan(tol) &&
        (!dist || (dist->node0 && dist->noden))) {
        // A zero d selects kind 1 even when dist is given.
        const int kind = d == 0 ? 1 : (dist ? 3 : 2);
        ks_fit::RefitTarget t{kind, srf, dist, d};
        ks_fit::RefitDeviation dv;
        bool failed = false;
        // The normals are tested only for a constant distance.
        res = ks_fit::separable_refit(t, start, nu, nv, tol, 0.99, dist == nullptr, &dv, &failed);
        // On a null result the caller's deviation outputs keep their old values.
        if (res) {
            e = failed ? 1 : 0;
            if (maxdev)
                *maxdev = dv.max;
            if (meandev)
                *meandev = dv.mean;
            if (count)
                *count = dv.count;
        }
    }
    if (err)
        *err = e;
    return res;
}
