// Span-wise parameter-space curve fit.
#include "boolean/closed_forms/span_pcurve_fit.h"

#include <algorithm>
#include <cmath>

#include "curve/editing/curve_merge.h"
#include "curve/records/curve_records.h"
#include "eval/span_conversion.h"
#include "eval/curve_eval.h"
#include "eval/span_location.h"
#include "eval/surface_eval.h"
#include "mapping/pullback/curve_pullback.h"
#include "object/model/temp_pools.h"
#include "core/tolerance.h"
#include "object/parametric/parametric.h"
#include "query/point_on/point_on_surface.h"
#include "query/surface_closest/surface_closest_point.h"
#include "surface/control_net/span_patch.h"
#include "surface_intersect/curves/edge_spline_uv.h"

namespace {

// uv of the 3-D point P on srf (closed form or local search, else the
// global closest point).  False when neither finds it.
bool locate(ks_surface *srf, const double *P, double uv[2])
{
    double Q[3] = {P[0], P[1], P[2]};
    double u = 0.5 * (*srf->node0->u + *srf->noden->u), v = 0.5 * (*srf->node0->v + *srf->noden->v);
    int e = 0;
    if (ks_pt_on_srf_uv(srf, Q, &u, &v, KS_tol_dist, &e) == 1 && std::isfinite(u) && std::isfinite(v)) {
        uv[0] = u;
        uv[1] = v;
        return true;
    }
    e = 0;
    return ks_cls_pt_srf(srf, P, uv, &e) == 1 && std::isfinite(uv[0]) && std::isfinite(uv[1]);
}

// Whether uv lies inside the surface's current span by more than
// KS_tol_knot on all four sides.
bool well_inside(const ks_surface *srf, const double uv[2])
{
    const ks_snode *n = srf->node;
    if (!n || !n->unext || !n->vnext || !n->u || !n->v || !n->unext->u || !n->vnext->v)
        return false;
    return uv[0] > *n->u + KS_tol_knot && uv[0] < *n->unext->u - KS_tol_knot && uv[1] > *n->v + KS_tol_knot &&
           uv[1] < *n->vnext->v - KS_tol_knot;
}

// Puts the surface's cursor on the span holding the span Bezier bez (its
// quarter point, else its three-quarter point).  False when not located.
bool hold_span(ks_surface *srf, ks_spline *bez)
{
    const double t0 = *bez->node0->t, t1 = *bez->noden->t;
    double P[3], uv[2];
    if (ks_eval1_0(0.75 * t0 + 0.25 * t1, reinterpret_cast<ks_ob *>(bez), P) < 0 || !locate(srf, P, uv))
        return false;
    ks_find_snode(uv[0], uv[1], srf);
    if (well_inside(srf, uv))
        return true;
    if (ks_eval1_0(0.25 * t0 + 0.75 * t1, reinterpret_cast<ks_ob *>(bez), P) < 0 || !locate(srf, P, uv))
        return false;
    ks_find_snode(uv[0], uv[1], srf);
    return true;
}

// How far Q lies from the 3-D span near its parameter t: Gauss-Newton
// steps along the span from t, kept inside [a, b].  Once a step moves the
// foot by less than 10 tol, the distance from the tangent line there is
// taken (the span's bend over so short a step is far below tol).
// Infinity when the span cannot be evaluated.
double distance_near(ks_spline *bez, const double Q[3], double t, double a, double b, double tol)
{
    double C[3], D[3];
    for (int it = 0; it < 6; ++it) {
        if (ks_eval1_1(t, reinterpret_cast<ks_ob *>(bez), C, D) < 0)
            return INFINITY;
        const double dd = D[0] * D[0] + D[1] * D[1] + D[2] * D[2];
        const double step = dd > 0.0 ? ((Q[0] - C[0]) * D[0] + (Q[1] - C[1]) * D[1] + (Q[2] - C[2]) * D[2]) / dd : 0.0;
        const double next = std::fmin(std::fmax(t + step, a), b);
        const double h = next - t;
        if (std::fabs(h) * std::sqrt(dd) <= 10.0 * tol || it == 5) {
            const double R[3] = {Q[0] - C[0] - h * D[0], Q[1] - C[1] - h * D[1], Q[2] - C[2] - h * D[2]};
            return std::sqrt(R[0] * R[0] + R[1] * R[1] + R[2] * R[2]);
        }
        t = next;
    }
    return INFINITY;
}

// The largest distance of the surface's points along the uv spline from
// the 3-D span [a, b], sampled inside every span of the uv spline, a long
// span the more densely; infinity when a point cannot be evaluated.
double span_deviation(ks_surface *srf, ks_spline *uv, ks_spline *bez, double a, double b, double tol)
{
    double worst = 0.0;
    for (ks_cnode *nd = uv->node0; nd && nd != uv->noden && nd->next; nd = nd->next) {
        if (!nd->t || !nd->next->t)
            return INFINITY;
        const double t0 = *nd->t, t1 = *nd->next->t;
        if (!(t1 > t0))
            continue;
        const int parts = std::max(2, static_cast<int>(std::ceil(32.0 * std::fmin((t1 - t0) / (b - a), 1.0))));
        for (int i = 1; i < parts; ++i) {
            const double t = t0 + (t1 - t0) * i / parts;
            double w[3] = {0.0, 0.0, 0.0}, S[3];
            if (ks_eval_bs_0(t, reinterpret_cast<ks_ob *>(uv), w) < 0 || ks_eval_srf_0(w[0], w[1], srf, S) < 0)
                return INFINITY;
            const double d = distance_near(bez, S, std::fmin(std::fmax(t, a), b), a, b, tol);
            if (!(d <= worst))
                worst = d;
        }
    }
    return worst;
}

// Whether a side of the one-patch surface collapses to a point (a pole, as
// on a sphere): the side's control points all coincide.
bool has_pole(const ks_surface *patch)
{
    const ks_snode *n0 = patch->node0;
    if (!n0 || patch->dim < 3)
        return false;
    auto point = [&](const ks_snode *n, double P[3]) {
        if (!n || !n->Pw)
            return false;
        const double w = patch->ratu == -1 || patch->ratv == -1 ? n->Pw[patch->dim] : 1.0;
        for (int i = 0; i < 3; ++i)
            P[i] = n->Pw[i] / w;
        return true;
    };
    // Walks a side from its corner c along next(); true when every point is
    // within KS_tol_dist of the first.
    auto collapsed = [&](const ks_snode *c, const ks_snode *(*next)(const ks_snode *)) {
        double A[3], B[3];
        if (!point(c, A))
            return false;
        int count = 0;
        for (const ks_snode *n = next(c); n && n->Pw; n = next(n), ++count) {
            if (!point(n, B))
                return false;
            const double d = std::sqrt((A[0] - B[0]) * (A[0] - B[0]) + (A[1] - B[1]) * (A[1] - B[1]) +
                                       (A[2] - B[2]) * (A[2] - B[2]));
            if (!(d <= KS_tol_dist))
                return false;
        }
        return count > 0;
    };
    auto unext = [](const ks_snode *n) -> const ks_snode * { return n->unext; };
    auto vnext = [](const ks_snode *n) -> const ks_snode * { return n->vnext; };
    const ks_snode *top = n0, *right = n0;
    while (top->vnext && top->vnext->Pw)
        top = top->vnext;
    while (right->unext && right->unext->Pw)
        right = right->unext;
    return collapsed(n0, unext) || collapsed(top, unext) || collapsed(n0, vnext) || collapsed(right, vnext);
}

// Appends the uv spline to the ring *first (which it starts when empty).
void append_piece(ks_spline **first, ks_spline *uv)
{
    if (!*first) {
        *first = uv;
        return;
    }
    uv->next = uv->prev = uv;
    ks_bs_app_bsl(*first, uv);
}

// Pulls [a, b] of the 3-D span back onto the patch the surface-data record
// holds and appends the uv pieces, in order, to *first.  On a patch with a
// pole the fitter can stop short of its tolerance and still hand back its
// spline: where the pullback strays from the span by more than ftol there,
// the interval is halved and each half pulled back on its own, to half the
// tolerance.
// False when a piece cannot be made within ftol.
bool pull_back_within(ks_spline *bez, ks_srfd *srfdat, ks_surface *srf, double ftol, double a, double b,
                      int depth, ks_spline **first)
{
    ks_spline *uv = nullptr;
    if (depth == 0) {
        int status = -1;
        uv = ks_pebs_ebs_fit(bez, srfdat, ftol, &status);
        if (status < 0 && uv)
            ks_db_bs(&uv);
    } else if (rma_pullback(reinterpret_cast<ks_ob *>(srfdat->srf), reinterpret_cast<ks_ob *>(bez), a, nullptr,
                            nullptr, b, nullptr, nullptr, 0.5 * ftol, 8, &uv) < 0 &&
               uv) {
        ks_db_bs(&uv);
    }
    // Only by a pole does the pullback stray from its tolerance; elsewhere
    // its fit is taken as it comes.
    if (uv && ((depth == 0 && !has_pole(srfdat->srf)) || span_deviation(srf, uv, bez, a, b, ftol) <= ftol)) {
        append_piece(first, uv);
        return true;
    }
    if (uv)
        ks_db_bs(&uv);
    constexpr int kMaxHalvings = 8;
    const double m = 0.5 * (a + b);
    if (depth >= kMaxHalvings || !(m > a && m < b))
        return false;
    return pull_back_within(bez, srfdat, srf, ftol, a, m, depth + 1, first) &&
           pull_back_within(bez, srfdat, srf, ftol, m, b, depth + 1, first);
}

} // namespace

extern "C" {

ks_curve *ks_xff_ez_pe_fit(double ftol, ks_surface *srf, ks_srfd *srfdat, ks_curve *crv, int *err)
{
    if (!err)
        return nullptr;
    if (!srf || !srfdat || !crv || !crv->bs0 || !std::isfinite(ftol) || !(ftol > 0.0) || !srf->node0 ||
        !srf->noden || !srf->node0->u || !srf->node0->v || !srf->noden->u || !srf->noden->v)
        return nullptr;
    ks_spline *bs = crv->bs0;
    if (!bs->node0 || !bs->noden || bs->dim != 3)
        return nullptr;
    ks_surface *const kept_srf = srfdat->srf;
    ks_cnode *const kept_cursor = bs->node;
    ks_spline *first = nullptr; // ring of the fitted uv spans
    bool ok = true;
    for (ks_cnode *nd = bs->node0; ok && nd != bs->noden && nd->next; nd = nd->next) {
        if (!nd->t || !nd->next->t || !(*nd->next->t > *nd->t))
            continue;
        bs->node = nd;
        ks_spline *bez = ks_bs_sp_to_Bez(bs, nullptr);
        if (!bez) {
            *err = 1;
            ok = false;
            break;
        }
        ks_surface *patch = nullptr;
        bool pulled = false;
        if (hold_span(srf, bez)) {
            int e = 0;
            patch = ks_srf_sp_to_Bez(srf, nullptr, &e);
            if (patch) {
                patch->stype = srf->stype;
                srfdat->srf = patch;
                pulled = pull_back_within(bez, srfdat, srf, ftol, *bez->node0->t, *bez->noden->t, 0, &first);
                srfdat->srf = kept_srf;
            } else if (e) {
                *err = e;
            } else {
                *err = 1;
            }
        }
        if (patch) {
            patch->stype = 0;
            ks_ret_bi_Bez(&patch);
        }
        ks_Bez_ret(&bez);
        if (!pulled) {
            ok = false;
            break;
        }
    }
    bs->node = kept_cursor;
    srfdat->srf = kept_srf;
    if (!ok || !first) {
        if (first)
            ks_db_bs_loop(&first);
        return nullptr;
    }
    ks_spline *joined = nullptr;
    if (first->next == first) {
        joined = first;
    } else {
        ks_curve *chain = ks_crv_bs(first);
        if (!chain) {
            ks_db_bs_loop(&first);
            *err = 1;
            return nullptr;
        }
        joined = ks_bs_crv(chain);
        ks_db_crv(&chain);
        if (!joined) {
            *err = 1;
            return nullptr;
        }
    }
    ks_curve *out = ks_crv_bs(joined);
    if (!out) {
        ks_db_bs_loop(&joined);
        *err = 1;
    }
    return out;
}
}
