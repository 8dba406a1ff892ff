#include "curve/forms/spline_reparam.h"

#include <cmath>

#include "eval/spline_rational.h"
#include "eval/knot_insertion.h"
#include "eval/spline_knots.h"
#include "object/curve/curve_predicates.h"
#include "object/model/derived_data.h"
#include "object/model/temp_pools.h"
#include "core/tolerance.h"

namespace {

ks_cnode *last_node(ks_spline *bs)
{
    ks_cnode *c = bs->node0;
    while (c && c->next)
        c = c->next;
    return c;
}

ks_cnode *first_node(ks_spline *bs)
{
    ks_cnode *c = bs->node0;
    while (c && c->prev)
        c = c->prev;
    return c;
}

// Applies f to every stored knot double once.
template <class F> void each_knot(ks_spline *bs, F f)
{
    const double *previous = nullptr;
    for (ks_cnode *c = first_node(bs); c; c = c->next) {
        if (c->t && c->t != previous)
            f(c->t);
        previous = c->t;
    }
}

// Coefficients of ((1 - s) + x s)^m on the spline's new knot vector: a scalar
// Bezier span with coefficients x^i, refined by every interior knot at its
// multiplicity.  Null when the refinement does not reproduce the spline's
// span count.
ks_spline *weight_factors(const ks_spline *bs, double a, double b, double x)
{
    ks_spline *f = ks_Bez_get(bs->m, 0, 0, 1);
    if (!f)
        return nullptr;
    double c = 1.0;
    for (ks_cnode *n = f->node0; n; n = n->next) {
        if (!n->Pw) {
            ks_Bez_ret(&f);
            return nullptr;
        }
        n->Pw[0] = c;
        c *= x;
    }
    for (const ks_cnode *n = bs->node0->next; n && n != bs->noden; n = n->next) {
        if (n->t == n->prev->t)
            continue; // one insertion per run
        const double u = (*n->t - a) / (b - a);
        const double s = u / (u * (1.0 - x) + x);
        ks_bs_add_knot(s, ks_mlt_kn_bs(n), f, 0.0);
    }
    if (f->n != bs->n) {
        ks_Bez_ret(&f);
        return nullptr;
    }
    return f;
}

} // namespace

extern "C" {

void ks_bs_chv_ln01(ks_spline *bs)
{
    if (!bs || !bs->node0 || !bs->noden || !bs->node0->t || !bs->noden->t)
        return;
    const double a = *bs->node0->t, b = *bs->noden->t;
    if (!std::isfinite(a) || !std::isfinite(b))
        return;
    const double len = b - a;
    // A domain too short to divide by is only moved to start at 0.
    const bool shift_only = len < KS_tol_mach;
    each_knot(bs, [&](double *t) { *t = shift_only ? *t - a : (*t - a) / len; });
    *bs->node0->t = 0.0;
    *bs->noden->t = 1.0;
    ks_sub_str_clr(&bs->sub);
}

void ks_bs_chv_ln(ks_spline *bs, double a, double b)
{
    if (!bs || !bs->node0 || !bs->noden || !bs->node0->t || !bs->noden->t)
        return;
    if (!std::isfinite(a) || !std::isfinite(b))
        return;
    const double c = *bs->node0->t, d = *bs->noden->t;
    if (!std::isfinite(c) || !std::isfinite(d) || d == c)
        return;
    each_knot(bs, [&](double *t) {
        const double e = (*t - c) / (d - c);
        *t = (1.0 - e) * a + e * b;
    });
    *bs->node0->t = a;
    *bs->noden->t = b;
    ks_sub_str_clr(&bs->sub);
}

void ks_bs_s_to_t(ks_spline *bs, double s, double t)
{
    if (!bs || !bs->node0 || !bs->noden || !bs->node0->t || !bs->noden->t)
        return;
    const double c = *bs->node0->t, d = *bs->noden->t;
    const double x = (s - c) * (d - t) / ((d - s) * (t - c));
    // s or t at an end of the domain gives no finite positive factor: the
    // point at an end stays there, so nothing changes.
    if (!(x > 0.0) || !std::isfinite(x))
        return;
    ks_bs_chv_fln(bs, x);
}

int ks_bs_chv_fln(ks_spline *bs, double x)
{
    if (!bs || !(x > 0.0) || !std::isfinite(x) || bs->m < 1 || bs->dim < 1)
        return 0;
    if (bs->ctype == KS_POWER || bs->ctype == KS_POWER01 || bs->ctype == KS_POWER_STD)
        return 0;
    if (!bs->node0 || !bs->noden || !bs->node0->t || !bs->noden->t || !ks_q_bs_mek(bs))
        return 0;
    const double a = *bs->node0->t, b = *bs->noden->t;
    if (!(b > a))
        return 0;
    for (const ks_cnode *n = bs->node0; n; n = n->next)
        if (!n->Pw || !n->t)
            return 0;

    // The weight factors first, so that a failure leaves the spline as it was.
    ks_spline *f = weight_factors(bs, a, b, x);
    if (!f)
        return 0;

    const int was = bs->rat;
    if (was == 0 && ks_bs_make_rat(bs) != 0) {
        // No room for the weights: the spline stays as it was.
        ks_Bez_ret(&f);
        return 0;
    }
    if (was == -1)
        ks_bs_to_real(bs);

    double *t0 = bs->node0->t, *tn = bs->noden->t;
    each_knot(bs, [&](double *t) {
        if (t == t0 || t == tn)
            return;
        const double u = (*t - a) / (b - a);
        const double s = u / (u * (1.0 - x) + x);
        *t = (1.0 - s) * a + s * b;
    });
    *t0 = a;
    *tn = b;

    const int d = bs->dim;
    const ks_cnode *g = f->node0;
    for (ks_cnode *n = bs->node0; n && g; n = n->next, g = g->next)
        n->Pw[d] *= g->Pw[0];
    ks_Bez_ret(&f);

    if (was == -1)
        ks_bs_to_hom(bs);
    ks_sub_str_clr(&bs->sub);
    return 1;
}

int ks_bs_wtab(ks_spline *bs, double wa, double wb)
{
    if (!bs || !bs->node0)
        return 0;
    ks_cnode *last = last_node(bs);
    if (!last || !last->Pw || !bs->node0->Pw)
        return 0;
    const int d = bs->dim;
    const double c = bs->rat ? bs->node0->Pw[d] : 1.0;
    const double e = bs->rat ? last->Pw[d] : 1.0;
    if (wa == 1.0 && wb == 1.0 && c == 1.0 && e == 1.0)
        return 1;
    const double q = (wb * c) / (wa * e);
    if (!(q > 0.0) || !std::isfinite(q))
        return 0;
    if (!ks_bs_chv_fln(bs, std::exp(std::log(q) / bs->m)))
        return 0;

    const double scale = wa / c;
    const int width = bs->rat == -1 ? d + 1 : 1;
    for (ks_cnode *n = bs->node0; n; n = n->next)
        for (int i = 0; i < width; ++i)
            n->Pw[bs->rat == -1 ? i : d] *= scale;
    bs->node0->Pw[d] = wa;
    last->Pw[d] = wb;
    return 1;
}

} // extern "C"
