#include "fit/surface_refit/simple_knot_refit.h"

#include <cmath>

#include "curve/procedural/iso_curve.h"
#include "fit/boundary_engine/engine_context.h"
#include "fit/boundary_engine/engine_context_internal.h"
#include "fit/point_set_surfaces.h"
#include "fit/surface_refit/least_squares_surface_fits.h"
#include "fit/surface_refit/point_samples.h"
#include "least_squares/surface_deviation.h"
#include "core/tolerance.h"

namespace {

// Non-empty spans of a spline's domain.
int nonempty_spans(const ks_spline *bs)
{
    int k = 0;
    const ks_cnode *a = bs->node0;
    for (int i = 0; a && a->next && i < bs->n; ++i, a = a->next)
        if (a->t && a->next->t && *a->next->t > *a->t)
            ++k;
    return k;
}

// A dimension-3 non-rational spline with bs's degree and form, simple
// knots, as many spans as bs has non-empty ones, its knots taken from bs.
ks_spline *knot_structure(ks_spline *bs, int uniform)
{
    const int n = nonempty_spans(bs);
    if (n < 1)
        return nullptr;
    ks_spline *s = ks_bld_bs_kn(3, nullptr, nullptr, 0, bs->m, n, 0, bs->form, 1);
    if (!s)
        return nullptr;
    if (ks_reset_knots(bs, uniform, s) != 0) {
        ks_db_bs(&s);
        return nullptr;
    }
    return s;
}

// The knot values of the whole u (along_u) or v chain of s through node0,
// outer nodes included, match those of t.
bool same_knot_chain(const ks_surface *s, const ks_surface *t, bool along_u)
{
    const ks_snode *a = s->node0, *b = t->node0;
    while (along_u ? (a->uprev && b->uprev) : (a->vprev && b->vprev)) {
        a = along_u ? a->uprev : a->vprev;
        b = along_u ? b->uprev : b->vprev;
    }
    if (along_u ? (a->uprev || b->uprev) : (a->vprev || b->vprev))
        return false;
    for (; a && b; a = along_u ? a->unext : a->vnext, b = along_u ? b->unext : b->vnext) {
        const double *x = along_u ? a->u : a->v, *y = along_u ? b->u : b->v;
        if (!x || !y || *x != *y)
            return false;
    }
    return !a && !b;
}

// When the start surface spans the same spline space as srf (a
// non-rational 3-D surface with the same degrees and knots), it starts as
// srf itself: the fit then begins on the data, and a fairing that pulls
// toward the present shape holds nothing off them.  Otherwise its control
// points stay zero and the first fit shapes it.
void seed_start(const ks_surface *srf, ks_surface *start)
{
    if (srf->ratu || srf->ratv || srf->dim != 3 || srf->mu != start->mu || srf->mv != start->mv ||
        srf->nu != start->nu || srf->nv != start->nv || srf->formu != start->formu ||
        srf->formv != start->formv || !same_knot_chain(srf, start, true) ||
        !same_knot_chain(srf, start, false))
        return;
    for (const ks_snode *r = srf->node0, *q = start->node0; r && q; r = r->vnext, q = q->vnext)
        for (const ks_snode *c = r, *d = q; c && d; c = c->unext, d = d->unext)
            if (c->Pw && d->Pw)
                d->Pw[0] = c->Pw[0], d->Pw[1] = c->Pw[1], d->Pw[2] = c->Pw[2];
}

} // namespace

extern "C" {

int ks_reset_knots(ks_spline *src, int flag, ks_spline *dst)
{
    if (!src || !dst || !src->node0 || !src->noden || !dst->node0 || !dst->noden ||
        !src->node0->t || !src->noden->t || !dst->node0->t || !dst->noden->t)
        return 1;
    const double a = *src->node0->t, b = *src->noden->t;
    if (!(b > a))
        return 1;
    if (flag) {
        const double x0 = *dst->node0->t, x1 = *dst->noden->t;
        if (!(x1 > x0))
            return 1;
        ks_cnode *first = dst->node0;
        while (first->prev)
            first = first->prev;
        for (ks_cnode *c = first; c; c = c->next)
            if (!c->t)
                return 1;
        // Each stored value once: a shared knot is mapped through its first node.
        const double *prev = nullptr;
        for (ks_cnode *c = first; c; c = c->next) {
            if (c->t == prev)
                continue;
            prev = c->t;
            *c->t = a + (*c->t - x0) / (x1 - x0) * (b - a);
        }
        *dst->node0->t = a;
        *dst->noden->t = b;
        return 0;
    }
    // The distinct values of src's domain, counted first.
    int nvals = 0;
    {
        const ks_cnode *c = src->node0;
        double last = 0;
        for (int i = 0; i <= src->n; ++i, c = c->next) {
            if (!c || !c->t)
                return 1;
            if (nvals == 0 || *c->t != last)
                ++nvals;
            last = *c->t;
        }
    }
    // dst must hold one simple knot per value from node0 to its domain end.
    {
        const ks_cnode *d = dst->node0;
        for (int i = 0; i <= dst->n; ++i, d = d->next)
            if (!d || !d->t || (i > 0 && d->prev->t == d->t))
                return 1;
        if (dst->n + 1 != nvals)
            return 1;
    }
    const int m = dst->m;
    if (dst->form == 2) {
        // Knot-only nodes beyond both ends, each with a value of its own.
        const ks_cnode *x = dst->node0;
        for (int k = 1; k < m; ++k) {
            x = x->prev;
            if (!x || !x->t || x->t == dst->node0->t)
                return 1;
        }
        x = dst->noden;
        for (int k = 1; k < m; ++k) {
            x = x->next;
            if (!x || !x->t || x->t == dst->noden->t)
                return 1;
        }
    }
    {
        const ks_cnode *c = src->node0;
        ks_cnode *d = dst->node0;
        double last = 0;
        bool first = true;
        for (int i = 0; i <= src->n; ++i, c = c->next) {
            if (!first && *c->t == last)
                continue;
            if (!first)
                d = d->next;
            *d->t = *c->t;
            last = *c->t;
            first = false;
        }
    }
    if (dst->form == 2) {
        // t[e + k] = t[e + k - 1] + (t[s + k] - t[s + k - 1]) and the mirror
        // image before the start; the walk over the domain's spans wraps
        // when it has fewer spans than the degree needs.
        const int ns = dst->n;
        ks_cnode *a = dst->noden, *w = dst->node0;
        for (int k = 1; k < m; ++k) {
            if ((k - 1) % ns == 0)
                w = dst->node0;
            const double width = *w->next->t - *w->t;
            w = w->next;
            *a->next->t = *a->t + width;
            a = a->next;
        }
        a = dst->node0;
        w = dst->noden;
        for (int k = 1; k < m; ++k) {
            if ((k - 1) % ns == 0)
                w = dst->noden;
            const double width = *w->t - *w->prev->t;
            w = w->prev;
            *a->prev->t = *a->t - width;
            a = a->prev;
        }
    }
    return 0;
}

int ks_srf_lsq_refit_to_srf_skn(ks_surface *srf, double tol, int knot_mode, int corners,
                                ks_surface **out)
{
    if (!srf || !out || srf->poleu || srf->polev || !std::isfinite(tol) || !srf->node0 ||
        !srf->noden)
        return 1;
    *out = nullptr;
    if (tol < KS_tol_dist)
        tol = 1000.0 * KS_tol_dist;

    int n = 0;
    double **P = nullptr, **uv = nullptr;
    if (ks_generatePointsOnSurface(srf, 0.5 / std::sqrt(tol), 0, &n, &P, &uv) != 0)
        return 2;
    ks_pnt_set *chain = ks_bld_pnt_set(n, P, nullptr, uv, 1.0, tol, 0.0, 1.0);
    if (!chain) {
        ks_dal_pdps(&P, n, 3);
        ks_dal_pdps(&uv, n, 2);
        return 3;
    }
    int nsets = 1;
    double **CP = nullptr, **CN = nullptr, **Cuv = nullptr;
    int result = 0;
    if (corners) {
        if (ks_generate_pnts_on_corners(srf, &CP, &CN, &Cuv) != 0) {
            result = 3;
        } else {
            // Tolerances 0: the engine meets these points and normals exactly.
            ks_pnt_set *cs = ks_bld_pnt_set(4, CP, CN, Cuv, 1.0, 0.0, 0.0, 1.0);
            if (!cs) {
                ks_dal_pdps(&Cuv, 4, 2);
                result = 3;
            } else {
                ks_add_pnt_set(cs, &chain);
                ++nsets;
            }
        }
    }
    ks_spline *bu = nullptr, *bv = nullptr, *su = nullptr, *sv = nullptr;
    ks_surface *start = nullptr;
    if (result == 0) {
        const int uniform = knot_mode == 1 ? 1 : 0;
        bu = ks_bs_srf_v(*srf->node0->v, srf, nullptr);
        bv = bu ? ks_bs_srf_u(*srf->node0->u, srf, nullptr) : nullptr;
        su = bv ? knot_structure(bu, uniform) : nullptr;
        sv = su ? knot_structure(bv, uniform) : nullptr;
        start = sv ? ks_bld_srf_uv_bs(3, su, sv) : nullptr;
        if (!start) {
            result = 3;
        } else {
            // The fit computes the control points; start them from zero,
            // or from srf where the two share one spline space.
            for (ks_snode *r = start->node0; r; r = r->vnext)
                for (ks_snode *c = r; c; c = c->unext)
                    if (c->Pw)
                        c->Pw[0] = c->Pw[1] = c->Pw[2] = 0.0;
            seed_start(srf, start);
        }
    }
    if (result == 0) {
        int limits[5] = {20, 100, 100, knot_mode == 1 ? 1 : 0, knot_mode == 1 ? 1 : 0};
        double dev = -1;
        int converged = 0;
        ks_surface *fit = nullptr;
        // The engine takes the set records over on every return.
        const int r = ks_srf_from_psets_uv(nsets, chain, 1.0, nullptr, start, nullptr, limits, &dev,
                                           &converged, &fit);
        chain = nullptr;
        if (r != 0 || !fit) {
            if (fit)
                ks_db_srf(&fit);
            result = 3;
        } else {
            *out = fit;
        }
    }
    if (chain)
        ks_ffb_pnt_sets_free(&chain);
    ks_dal_pdps(&P, n, 3);
    ks_dal_pdps(&CP, 4, 3);
    ks_dal_pdps(&CN, 4, 3);
    if (bu)
        ks_db_bs(&bu);
    if (bv)
        ks_db_bs(&bv);
    if (su)
        ks_db_bs(&su);
    if (sv)
        ks_db_bs(&sv);
    if (start)
        ks_db_srf(&start);
    return result;
}

int ks_srf_lsq_fit_to_srf(ks_surface *srf, double tol, ks_surface **out, int *keep)
{
    return ks_srf_lsq_fit_to_surface(srf, tol, out, keep);
}

} // extern "C"
