// Point sets and the surface fitted to a chain of them.
#include "fillet/surface_fits/point_sets.h"

#include <cmath>

#include "fit/boundary_engine/engine_context.h"
#include "fit/boundary_engine/engine_context_internal.h"
#include "fit/boundary_engine/fit_iterations.h"
#include "fit/boundary_engine/parameter_surface.h"
#include "least_squares/surface_deviation.h"
#include "core/refusal_watch_internal.h"
#include "core/tolerance.h"

namespace {

bool finite(const double *a, int n)
{
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(a[i]))
            return false;
    return true;
}

// Every given point, normal and parameter pair of the set finite.
bool finite_set(const ks_pnt_set *s)
{
    if (s->n < 0 || (s->n > 0 && !s->P))
        return false;
    for (int k = 0; k < s->n; ++k) {
        if (!s->P[k] || !finite(s->P[k], 3))
            return false;
        if (s->N && s->N[k] && !finite(s->N[k], 3))
            return false;
        if (s->uv && !finite(s->uv[k], 2))
            return false;
    }
    return std::isfinite(s->tol) && std::isfinite(s->atol) && std::isfinite(s->frac);
}

constexpr int kDefaultPasses = 20;
constexpr int kDefaultSpans = 1200;
constexpr long long kMostCells = 1200;

} // namespace

extern "C" ks_pnt_set *as_buildPointSet(int n, double **points, double **normals, double **uv,
                                        double tol, double angle, double fraction)
{
    if (n < 0 || (n > 0 && !points) || !std::isfinite(tol) || !std::isfinite(angle) ||
        !std::isfinite(fraction))
        return nullptr;
    for (int k = 0; k < n; ++k)
        if (!points[k] || !finite(points[k], 3) || (normals && normals[k] && !finite(normals[k], 3)) ||
            (uv && (!uv[k] || !finite(uv[k], 2))))
            return nullptr;
    // The set references every array it is given; the parameter matrix
    // becomes the set's with it and is released with the set by the fit.
    return ks_bld_pnt_set(n, points, normals, uv, 1.0, tol, angle, fraction);
}

extern "C" int as_addPointSet(ks_pnt_set *set, ks_pnt_set **first)
{
    if (!set || !first)
        return 1;
    if (!*first) {
        *first = set;
        return 0;
    }
    return ks_add_pnt_set(set, first) == 0 ? 0 : 1;
}

extern "C" int as_srf_from_psets_uv(int nsets, ks_pnt_set *first, double smooth,
                                    ks_surface *param_srf, ks_surface *start_srf, int *layers,
                                    int *limits, double *dev, int *converged, ks_surface **srf)
{
    if (dev)
        *dev = -1.0;
    if (converged)
        *converged = 0;
    if (srf)
        *srf = nullptr;
    // The chain is the fit's from here on, whatever happens.
    if (!dev || !converged || !srf || nsets < 0 || !std::isfinite(smooth)) {
        ks_ffb_pnt_sets_free(&first);
        return 1;
    }
    int passes = kDefaultPasses, maxu = kDefaultSpans, maxv = kDefaultSpans, modes[2] = {0, 0};
    if (limits) {
        passes = limits[0];
        maxu = limits[1];
        maxv = limits[2];
        modes[0] = limits[3];
        modes[1] = limits[4];
    }

    // Hard conditions of the sets the fit is given, and every set sane.
    long long hard = 0;
    int given = 0;
    bool sane = true;
    for (ks_pnt_set *s = first; s && given < nsets; s = s->next, ++given) {
        if (!finite_set(s))
            sane = false;
        if (s->tol < KS_tol_mach)
            hard += s->n;
        if (s->atol < KS_tol_mach)
            hard += s->n;
    }
    if (!sane || hard > 0x7fffffff) {
        ks_ffb_pnt_sets_free(&first);
        return 1;
    }

    ks_mem::RefusalWatch watch;
    ks_ffb *ffb = ks_ffb_create();
    if (!ffb) {
        ks_ffb_pnt_sets_free(&first);
        return 1;
    }
    const int spans[2] = {maxu, maxv};
    int rc = ks_ffb_init(ffb, smooth, static_cast<int>(hard), spans, modes);
    ffb->nshape = given;
    ffb->psets = first;
    if (!rc)
        rc = ks_ffb_psrf_srf_init(ffb, param_srf, start_srf, layers);
    if (!rc)
        rc = ks_ffb_project_for_uv(ffb);
    if (!rc)
        rc = ks_ffb_log_hard_data(ffb);
    if (!rc && watch.refused())
        rc = 1;

    double d[2] = {-1.0, -1.0};
    int ok = 0;
    for (int i = 0; !rc && i < passes; ++i) {
        if (static_cast<long long>(ffb->nu) * ffb->nv >= kMostCells || ffb->nu > maxu ||
            ffb->nv > maxv || ok)
            break;
        rc = ks_ffb_fit_srf(ffb);
        if (!rc)
            rc = ks_ffb_check_fit(ffb, &ok, d);
        if (!rc && !ok && i < passes - 1)
            rc = ks_ffb_srf_refine(ffb);
    }
    if (!rc && watch.refused())
        rc = 1;
    if (rc) {
        ks_ffb_cleanup(&ffb);
        return rc;
    }
    *dev = d[0];
    *converged = ok;
    *srf = ffb->srf;
    ffb->srf = nullptr;
    // The surface is the caller's already; a release that reports a
    // failure is told apart from a failed fit by its own code.
    if (ks_ffb_cleanup(&ffb) != 0)
        return -20;
    return 0;
}
