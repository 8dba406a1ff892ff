// Clean-up and domain helpers for fitted splines.
#include "curve/forms/spline_cleanup.h"

#include <cmath>

#include "curve/records/spline_records.h"
#include "curve/forms/spline_reparam.h"
#include "eval/knot_insertion.h"
#include "eval/span_location.h"
#include "eval/spline_knots.h"
#include "core/tolerance.h"
#include "object/model/attributes.h"
#include "object/parametric/parametric.h"

namespace {

// Largest dimension the derivative test of the knot rescaling evaluates;
// wider splines keep their knot spacing.
constexpr int kMaxEvalDim = 64;

ks_ob *as_ob(ks_spline *bs) { return reinterpret_cast<ks_ob *>(bs); }

// The last node of the run of nodes holding the first knot value greater
// than v strictly inside the domain, or null when there is none.
ks_cnode *next_interior_knot(ks_spline *bs, double v)
{
    const double *end = bs->noden->t;
    for (ks_cnode *c = bs->node0; c && c->t && c->t != end; c = c->next) {
        if (c->t == bs->node0->t || !(*c->t > v))
            continue;
        while (c->next && c->next->t == c->t)
            c = c->next;
        return c;
    }
    return nullptr;
}

void rescale_at_full_knots(ks_spline *bs)
{
    if (bs->dim < 1 || bs->dim > kMaxEvalDim)
        return;
    const double ts = *bs->node0->t, te = *bs->noden->t;
    double P[kMaxEvalDim], Dm[kMaxEvalDim], Dp[kMaxEvalDim];
    double tk = ts;
    for (ks_cnode *c = next_interior_knot(bs, tk); c; c = next_interior_knot(bs, tk)) {
        tk = *c->t;
        if (ks_mlt_kn_bs(c) < bs->m)
            continue;
        if (ks_evalb1_1(tk, as_ob(bs), P, Dm) < 0 || ks_eval1_1(tk, as_ob(bs), P, Dp) < 0)
            continue;
        double lm = 0.0, lp = 0.0;
        for (int i = 0; i < bs->dim; ++i) {
            lm += Dm[i] * Dm[i];
            lp += Dp[i] * Dp[i];
        }
        lm = std::sqrt(lm);
        lp = std::sqrt(lp);
        if (!(lm > 0.0) || !(lp > 0.0) || !std::isfinite(lm) || !std::isfinite(lp))
            continue;
        // Stretching the later parameter by o divides the right-hand speed
        // by o, so o = |D+| / |D-| makes the two speeds meet.
        const double o = lp / lm;
        const double te_now = *bs->noden->t;
        if (!(std::fabs((te_now - tk) * (1.0 - o)) > KS_tol_knot))
            continue;
        // Every later stored knot moves once (runs share one double).
        const double *last = c->t;
        for (ks_cnode *d = c->next; d; d = d->next) {
            if (d->t && d->t != last) {
                *d->t = tk + (*d->t - tk) * o;
                last = d->t;
            }
        }
    }
    if (std::fabs(*bs->noden->t - te) > KS_tol_knot)
        ks_bs_chv_ln(bs, ts, te);
}

void remove_interior_knots(ks_spline *bs, double tol)
{
    double tk = *bs->node0->t;
    for (ks_cnode *c = next_interior_knot(bs, tk); c; c = next_interior_knot(bs, tk)) {
        tk = *c->t;
        const int mult = ks_mlt_kn_bs(c);
        for (int k = 0; k < mult; ++k) {
            // The cursor names the last node of the knot's run; a removal
            // may have moved the run, so it is looked up afresh.
            ks_cnode *here = nullptr;
            for (ks_cnode *d = bs->node0; d && d->t; d = d->next)
                if (*d->t == tk) {
                    here = d;
                    while (here->next && here->next->t == here->t)
                        here = here->next;
                    break;
                }
            if (!here || here->t == bs->noden->t || here->t == bs->node0->t)
                break;
            bs->node = here;
            if (ks_bs_rem_knot(bs, tol, 1) != 1)
                break;
        }
    }
    bs->node = bs->node0;
}

} // namespace

extern "C" double rma_length_polygon(const ks_spline *bs)
{
    if (!bs || !bs->node0 || !bs->node0->Pw || bs->dim < 1)
        return 0.0;
    double L = 0.0;
    const double *prev = bs->node0->Pw;
    for (const ks_cnode *c = bs->node0->next; c && c->Pw; c = c->next) {
        double s = 0.0;
        for (int i = 0; i < bs->dim; ++i) {
            const double d = c->Pw[i] - prev[i];
            s += d * d;
        }
        L += std::sqrt(s);
        prev = c->Pw;
    }
    return L;
}

extern "C" void rma_improve_bs(ks_spline *bs, int by_length, int rescale_knots, int remove_knots,
                               double tol)
{
    if (!bs || !bs->node0 || !bs->node0->Pw || !bs->noden || !bs->node0->t || !bs->noden->t)
        return;
    if (by_length) {
        const double L = rma_length_polygon(bs);
        if (!(L > 0.0) || !std::isfinite(L))
            return;
        ks_bs_chv_ln(bs, 0.0, L);
    }
    if (rescale_knots)
        rescale_at_full_knots(bs);
    if (remove_knots && std::isfinite(tol))
        remove_interior_knots(bs, tol);
    ks_set_form_bs_invalid(bs);
    ks_set_flags_bs(bs);
}

extern "C" int rma_is_line_segment(ks_spline *bs, double tol)
{
    if (!bs || bs->dim < 1 || bs->dim > 16 || !bs->node0 || !bs->noden || !bs->node0->t ||
        !bs->noden->t || !bs->node0->Pw)
        return -1;
    if (!std::isfinite(tol))
        return -1;
    const int dim = bs->dim;
    double S[16], E[16], D[16], M[16];
    if (ks_eval1_0(*bs->node0->t, as_ob(bs), S) < 0 ||
        ks_eval1_0(*bs->noden->t, as_ob(bs), E) < 0)
        return 0;
    double L = 0.0;
    for (int i = 0; i < dim; ++i) {
        D[i] = E[i] - S[i];
        M[i] = 0.5 * (S[i] + E[i]);
        L += D[i] * D[i];
    }
    L = std::sqrt(L);
    if (!(L > 0.0))
        return 0;
    for (int i = 0; i < dim; ++i)
        D[i] /= L;
    const double eps = KS_tol_machsqrt;
    for (const ks_cnode *c = bs->node0->next; c && c->Pw && c->next && c->next->Pw;
         c = c->next) {
        double Q[16];
        const double w = bs->rat == -1 ? c->Pw[dim] : 1.0;
        if (!(w != 0.0))
            return 0;
        double cc = 0.0, r2 = 0.0;
        for (int i = 0; i < dim; ++i) {
            Q[i] = c->Pw[i] / w - M[i];
            cc += Q[i] * D[i];
            r2 += Q[i] * Q[i];
        }
        if (!(std::sqrt(r2) <= (0.5 + eps) * L + tol))
            return 0;
        double off = 0.0;
        for (int i = 0; i < dim; ++i) {
            const double e = Q[i] - cc * D[i];
            off += e * e;
        }
        if (!(std::sqrt(off) <= std::fabs(eps * cc + tol)))
            return 0;
    }
    return 1;
}

namespace {

// The knots a < x < b of the span around x along one direction of the node
// grid (next: unext or vnext; knot: u or v); false when x lies on a knot.
template <typename Next, typename Knot>
bool span_around(ks_snode *nd, double x, Next next, Knot knot, double *a, double *b)
{
    // Step back to the first node of the run sharing the knot, then forward
    // over the runs until the span that holds x.
    ks_snode *c = nd;
    while (c) {
        ks_snode *q = next(c);
        while (q && knot(q) == knot(c))
            q = next(q);
        if (!q || !knot(q))
            return false;
        if (*knot(c) < x && x < *knot(q)) {
            *a = *knot(c);
            *b = *knot(q);
            return true;
        }
        if (*knot(q) > x)
            return false;
        c = q;
    }
    return false;
}

} // namespace

extern "C" int rma_shrink_srf_domain(ks_surface *srf, double *ulo, double *uhi, double *vlo,
                                     double *vhi)
{
    if (!srf || !ulo || !uhi || !vlo || !vhi || !srf->node0 || !srf->noden ||
        !srf->node0->u || !srf->node0->v || !srf->noden->u || !srf->noden->v)
        return -1;
    if (!std::isfinite(*ulo) || !std::isfinite(*uhi) || !std::isfinite(*vlo) ||
        !std::isfinite(*vhi))
        return -1;
    const double umin = *srf->node0->u, vmin = *srf->node0->v;
    const double umax = *srf->noden->u, vmax = *srf->noden->v;
    const double ku = umax - umin > 1.0 ? KS_tol_knot * (umax - umin) : KS_tol_knot;
    const double kv = vmax - vmin > 1.0 ? KS_tol_knot * (vmax - vmin) : KS_tol_knot;
    if (*ulo < umin)
        *ulo = umin;
    if (*uhi > umax)
        *uhi = umax;
    if (*uhi - *ulo <= ku)
        return -1;
    if (*vlo < vmin)
        *vlo = vmin;
    if (*vhi > vmax)
        *vhi = vmax;
    if (*vhi - *vlo <= kv)
        return -1;

    auto un = [](ks_snode *c) { return c->unext; };
    auto vn = [](ks_snode *c) { return c->vnext; };
    auto uk = [](ks_snode *c) { return c->u; };
    auto vk = [](ks_snode *c) { return c->v; };
    double a, b;

    srf->node = srf->node0;
    ks_find_snode(*ulo, *vlo, srf);
    // Search each direction from the grid's first row and column, so the
    // cursor's place along the other direction does not matter.
    if (span_around(srf->node0, *ulo, un, uk, &a, &b)) {
        const double w = b - a;
        if (w <= ku || *ulo <= a + w / 4)
            *ulo = a;
        else if (*ulo >= a + 7 * w / 8)
            *ulo = a + 3 * w / 4;
        else
            *ulo -= w / 8;
    }
    if (span_around(srf->node0, *vlo, vn, vk, &a, &b)) {
        const double w = b - a;
        if (w <= kv || *vlo <= a + w / 4)
            *vlo = a;
        else if (*vlo >= a + 7 * w / 8)
            *vlo = a + 3 * w / 4;
        else
            *vlo -= w / 8;
    }

    ks_find_snode(*uhi, *vhi, srf);
    if (span_around(srf->node0, *uhi, un, uk, &a, &b)) {
        const double w = b - a;
        if (w <= ku || *uhi >= a + 3 * w / 4)
            *uhi = b;
        else if (*uhi <= a + w / 8)
            *uhi = a + w / 4;
        else
            *uhi += w / 8;
    }
    if (span_around(srf->node0, *vhi, vn, vk, &a, &b)) {
        const double w = b - a;
        if (w <= kv || *vhi >= a + 3 * w / 4)
            *vhi = b;
        else if (*vhi <= a + w / 8)
            *vhi = a + w / 4;
        else
            *vhi += w / 8;
    }
    return 0;
}
