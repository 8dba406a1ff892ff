/*
 * Finds surface parameters for data points, one at a time or for whole point sets.
 * ks_ffb_project_for_uv collects the sets without uv, saves their position weights and sends each
 * through place_set, which walks the points in order and uses each placement as the start for the
 * next. ks_ffb_pt_uv does the single placement, trying a cheap Newton iteration before the global
 * search when asked to. Since place_set overwrites weights of points it cannot place, the weights
 * must be saved before the first set is handled.
 */
#include <cmath>
#include <cstring>

#include "least_squares/allocation_watch_internal.h"
#include "fit/boundary_engine/data_order_internal.h"
#include "fit/boundary_engine/engine_memory_internal.h"
#include "fit/boundary_engine/parameter_surface.h"
#include "fit/boundary_engine/parameter_surface_internal.h"
#include "least_squares/surface_deviation.h"
#include "core/tolerance.h"
#include "query/iterations/foot_iteration.h"
#include "query/surface_closest/surface_closest_point.h"

using ks_ffb_mem::alloc;
using ks_ffb_mem::release;

namespace {

bool domain(const ks_surface *s, double *lo, double *hi)
{
    if (!s || !s->node0 || !s->noden || !s->node0->u || !s->node0->v || !s->noden->u ||
        !s->noden->v)
        return false;
    lo[0] = *s->node0->u;
    lo[1] = *s->node0->v;
    hi[0] = *s->noden->u;
    hi[1] = *s->noden->v;
    return true;
}

// Sum of the coordinate differences, never less than the straight distance: (0, 0, 0) and (1, 2,
// 2) give 5, not 3.
double l1(const double *a, const double *b)
{
    return std::fabs(a[0] - b[0]) + std::fabs(a[1] - b[1]) + std::fabs(a[2] - b[2]);
}

bool finite3(const double *a)
{
    return std::isfinite(a[0]) && std::isfinite(a[1]) && std::isfinite(a[2]);
}

// Places the points of one set on psrf in order (uv rows already there).
void place_set(ks_surface *psrf, ks_pnt_set &s)
{
    // d1 and d2 are the distances from the last foot to its own point and to the point before it.
    // start tells whether the last point was placed and may seed the next one.
    double d1 = 0.0, d2 = 0.0;
    bool start = false;
    double F[3], Nn[3];
    for (int k = 0; k < s.n; ++k) {
        const double *P = s.P ? s.P[k] : nullptr;
        const double *Pprev = (s.P && k > 0) ? s.P[k - 1] : nullptr;
        double *uv = s.uv[k];
        if (k == 0 || !start) {
            if (k > 0) {
                uv[0] = s.uv[k - 1][0];
                uv[1] = s.uv[k - 1][1];
            } else {
                uv[0] = uv[1] = 0.0;
            }
            if (P && ks_ffb_pt_uv(psrf, psrf, P, uv, F, Nn, 0) == 0) {
                d1 = l1(F, P);
                // The first point has no predecessor; 100 makes the limit t2 for the second point
                // 400, so that test hardly acts there.
                d2 = Pprev ? l1(F, Pprev) : 100.0;
                start = true;
            } else {
                s.pw[k] = 0.0;
                d1 = d2 = 0.0;
                start = false;
            }
            continue;
        }
        // The limits are four times the last distances, but at least 0.004: d1 = 0.002 allows
        // 0.008, d1 = 0.0005 allows 0.004.
        const double t1 = d1 > 0.001 ? 4.0 * d1 : 0.004;
        const double t2 = d2 > 0.001 ? 4.0 * d2 : 0.004;
        uv[0] = s.uv[k - 1][0];
        uv[1] = s.uv[k - 1][1];
        bool found = P && ks_ffb_pt_uv(psrf, psrf, P, uv, F, Nn, 1) == 0;
        if (found) {
            double e1 = l1(F, P), e2 = Pprev ? l1(F, Pprev) : 0.0;
            // A converged foot can still be on the wrong part of the surface. A sudden growth of
            // either distance triggers a global search, whose answer is accepted without a second
            // test and sets the scale for the next point.
            if (e1 > t1 || e2 > t2) {
                found = ks_ffb_pt_uv(psrf, psrf, P, uv, F, Nn, 0) == 0;
                if (found) {
                    e1 = l1(F, P);
                    e2 = Pprev ? l1(F, Pprev) : 0.0;
                }
            }
            if (found) {
                d1 = e1;
                d2 = e2;
            }
        }
        if (!found) {
            s.pw[k] = 0.0;
            d1 = d2 = 0.0;
        }
        start = found;
    }
}

} // namespace

int ks_ffb_pt_uv(ks_surface *srf, ks_surface *boxsrf, const double *P, double *uv, double *foot,
                 double *nrm, int use_start)
{
    if (!srf || !P || !uv || !finite3(P))
        return 1;
    double lo[2], hi[2];
    const bool box = boxsrf && domain(boxsrf, lo, hi);
    double F[3], N[3], ferr = 0.0, r[2];
    // The placement found: its parameters, foot point and normal out.
    auto take = [&](const double *w, const double *at, const double *n) {
        uv[0] = w[0];
        uv[1] = w[1];
        if (foot)
            std::memcpy(foot, at, 3 * sizeof(double));
        if (nrm)
            std::memcpy(nrm, n, 3 * sizeof(double));
    };
    // The iteration writes to r, F and N, so a failed attempt leaves uv as the caller gave it.
    if (use_start && std::isfinite(uv[0]) && std::isfinite(uv[1])) {
        const int it = ks_pt_nrm_srf_it3(srf, P, uv, box ? lo : nullptr, box ? hi : nullptr, r, F, N,
                                         &ferr);
        if (it == 0 && ferr <= KS_tol_dist10) {
            take(r, F, N);
            return 0;
        }
    }
    // uv is read even when use_start is 0, so callers must set it beforehand.
    double c[2] = {uv[0], uv[1]};
    int err = 0;
    if (ks_cls_pt_srf(srf, P, c, &err) != 1)
        return 1;
    double S[3], SN[3];
    const double e = ks_pt_to_srf_error(P, srf, c, S, SN);
    if (e <= KS_tol_dist10) {
        take(c, S, SN);
        return err;
    }
    const int it = ks_pt_nrm_srf_it3(srf, P, c, box ? lo : nullptr, box ? hi : nullptr, r, F, N,
                                     &ferr);
    if (it == 0 && ferr <= KS_tol_dist10) {
        take(r, F, N);
        return 0;
    }
    // The closest point missed the tolerance and Newton did not help. Its parameters are still
    // handed out, but foot and normal only when the error is finite, and the result stays 1.
    if (std::isfinite(e)) {
        take(c, S, SN);
    } else {
        uv[0] = c[0];
        uv[1] = c[1];
    }
    return 1;
}

extern "C" int ks_ffb_project_for_uv(ks_ffb *ffb)
{
    if (!ffb)
        return 1;
    // The sets to place and a copy of their position weights, so that a
    // refusal can take back everything this call did.
    long long nsets = 0, npts = 0;
    ks_ffb_order::each_set(ffb, [&](ks_pnt_set &s) {
        if (!s.uv && s.n > 0) {
            ++nsets;
            npts += s.n;
        }
        return true;
    });
    // Tested before psrf, so a context whose sets all have uv succeeds without a parameter
    // surface.
    if (nsets == 0)
        return 0;
    if (!ffb->psrf)
        return 1;
    ks_fit::AllocationWatch watch;
    ks_pnt_set **sets = alloc<ks_pnt_set *>(nsets);
    double *saved = sets ? alloc<double>(npts) : nullptr;
    if (!saved) {
        release(sets, nsets);
        return 1;
    }
    long long is = 0, ip = 0;
    // The condition must match the counting walk above, since the arrays were sized from it.
    ks_ffb_order::each_set(ffb, [&](ks_pnt_set &s) {
        if (!s.uv && s.n > 0) {
            sets[is++] = &s;
            std::memcpy(saved + ip, s.pw, static_cast<size_t>(s.n) * sizeof(double));
            ip += s.n;
        }
        return true;
    });
    bool ok = true;
    for (long long i = 0; i < nsets && ok; ++i) {
        ks_pnt_set &s = *sets[i];
        s.uv = ks_al_pdps(s.n, 2);
        if (!s.uv) {
            ok = false;
            break;
        }
        place_set(ffb->psrf, s);
        ok = !watch.refused();
    }
    if (!ok) {
        ip = 0;
        // ip advances over each set in the order of saving: sets of 4 and 6 points have their
        // weights at offsets 0 and 4. Sets not reached yet just get their unchanged weights again.
        for (long long i = 0; i < nsets; ++i) {
            ks_pnt_set &s = *sets[i];
            ks_dal_pdps(&s.uv, s.n, 2);
            std::memcpy(s.pw, saved + ip, static_cast<size_t>(s.n) * sizeof(double));
            ip += s.n;
        }
    }
    release(saved, npts);
    release(sets, nsets);
    return ok ? 0 : 1;
}
