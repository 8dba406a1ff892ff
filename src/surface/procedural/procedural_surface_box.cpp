/*
 * Bounds the image of a surface, or of a function sampled over its parameters, by evaluating
 * points and growing a min/max box. ks_srf_box_upd adds one sample; the line walk and the grid
 * level repeat it, and ks_srf_sub_boxf chains centre, sides and grids for one patch.
 * ks_srf_box_gen does that per knot span and joins the results, while ks_srf_box_prc prefers the
 * record's own box function. Samples accumulate in the caller's box, so the walk and the grid need
 * one that already holds bounds or is marked empty.
 */
#include "surface/procedural/procedural_surface_box.h"

#include <cmath>

#include "eval/surface_eval.h"
#include "eval/surface_normals.h"
#include "core/tolerance.h"
#include "object/model/derived_data.h"
#include "surface/procedural/procedural_surface.h"

namespace {

bool box_ok(const ks_mmbox *box) { return box && box->min && box->max; }

bool args_ok(const ks_surface *srf, int dim, const ks_mmbox *box)
{
    return srf && box_ok(box) && dim >= 1 && dim <= KS_BOX_MAX_DIM;
}

// Min above max marks an empty box, and coordinate 0 speaks for the rest because make_empty sets
// them together. A box of one point, min equal to max, is not empty.
bool box_empty(const ks_mmbox *box) { return box->min[0] > box->max[0]; }

void make_empty(ks_mmbox *box, int dim)
{
    for (int i = 0; i < dim; ++i) {
        box->min[i] = 1.0;
        box->max[i] = -1.0;
    }
}

bool limit_failed(const ks_mmbox *box, int dim, const int *loflag, const int *hiflag,
                  const double *lolim, const double *hilim)
{
    // The 1 and -1 of an empty box are markers, not samples, so they are not held against the
    // limits. Below, a bound exactly on its limit passes.
    if (box_empty(box))
        return false;
    for (int i = 0; i < dim; ++i) {
        if (loflag && loflag[i] && lolim && box->min[i] < lolim[i])
            return true;
        if (hiflag && hiflag[i] && hilim && box->max[i] > hilim[i])
            return true;
    }
    return false;
}

// The parameter of point i of count intervals on [a, b].
double grid_value(double a, double b, int i, int count)
{
    return (i * b + (count - i) * a) / count;
}

void widen(ks_mmbox *box, int dim, double by)
{
    // Widening the 1 .. -1 marker by 1.5 would give -0.5 .. 0.5, which reads as real bounds.
    if (box_empty(box))
        return;
    for (int i = 0; i < dim; ++i) {
        box->min[i] -= by;
        box->max[i] += by;
    }
}

double dot3(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

} // namespace

extern "C" {

int ks_srf_box_upd(ks_surface *srf, double u, double v, int dim, ks_srf_sample_fn fn, void *fdata,
                   ks_mmbox *box, int reset, int test, const int *loflag, const int *hiflag,
                   const double *lolim, const double *hilim)
{
    if (!args_ok(srf, dim, box))
        return -1;
    double P[KS_BOX_MAX_DIM];
    bool have;
    if (fn) {
        have = fn(srf, u, v, fdata, P) != 0;
    } else {
        have = srf->dim <= KS_BOX_MAX_DIM && dim <= srf->dim && ks_eval_srf_0(u, v, srf, P) >= 0;
    }
    // One NaN or infinite coordinate drops the whole sample, so it cannot spoil the bounds.
    for (int i = 0; have && i < dim; ++i)
        have = std::isfinite(P[i]);
    // Comes before the test for a missing sample, so that a reset without a value leaves an empty
    // box, not the old contents.
    if (reset)
        make_empty(box, dim);
    if (!have)
        return 0;
    if (box_empty(box)) {
        for (int i = 0; i < dim; ++i)
            box->min[i] = box->max[i] = P[i];
    } else {
        ks_box_V_join(box, P, box, dim);
    }
    if (test && limit_failed(box, dim, loflag, hiflag, lolim, hilim))
        return 1;
    return 0;
}

int ks_srf_box_ini_e(ks_surface *srf, int side, double ua, double va, double ub, double vb,
                     int count, int kind, int dim, ks_srf_sample_fn fn, void *fdata,
                     ks_mmbox *box, int test, const int *loflag, const int *hiflag,
                     const double *lolim, const double *hilim)
{
    if (!args_ok(srf, dim, box) || side < 0 || side > 5 || kind < 0 || kind > 3 || count < 1)
        return -1;
    // For count 6, kind 2 runs i = 0 .. 6 and kind 3 runs 1 .. 5, which lets adjoining sides share
    // corners without sampling them twice.
    const int first = (kind == 1 || kind == 3) ? 1 : 0;
    const int last = (kind == 0 || kind == 3) ? count - 1 : count;
    for (int i = first; i <= last; ++i) {
        double u, v;
        switch (side) {
        case 0: u = grid_value(ua, ub, i, count); v = va; break;
        case 1: u = ub; v = grid_value(va, vb, i, count); break;
        case 2: u = grid_value(ua, ub, i, count); v = vb; break;
        case 3: u = ua; v = grid_value(va, vb, i, count); break;
        case 4: u = grid_value(ua, ub, i, count); v = 0.5 * (va + vb); break;
        default: u = 0.5 * (ua + ub); v = grid_value(va, vb, i, count); break;
        }
        const int r = ks_srf_box_upd(srf, u, v, dim, fn, fdata, box, 0, test, loflag, hiflag,
                                     lolim, hilim);
        if (r != 0)
            return r;
    }
    return 0;
}

int ks_srf_box_pwr_2(ks_surface *srf, double ua, double va, double ub, double vb, int count,
                     int dim, ks_srf_sample_fn fn, void *fdata, ks_mmbox *box, double *growth,
                     int test, const int *loflag, const int *hiflag, const double *lolim,
                     const double *hilim)
{
    if (!args_ok(srf, dim, box) || count < 1)
        return -1;
    double before_min[KS_BOX_MAX_DIM], before_max[KS_BOX_MAX_DIM];
    const bool was_empty = box_empty(box);
    for (int i = 0; i < dim; ++i) {
        before_min[i] = box->min[i];
        before_max[i] = box->max[i];
    }
    int result = 0;
    for (int j = 0; j <= count && result == 0; ++j) {
        const double v = grid_value(va, vb, j, count);
        for (int i = 0; i <= count; ++i) {
            // Both indices even means a point of the grid with count / 2 intervals. At count 4
            // these nine are the corners, side midpoints and centre, which ks_srf_sub_boxf has
            // already taken, leaving 16 of 25; at count 8, 56 of 81 remain.
            if (count != 2 && i % 2 == 0 && j % 2 == 0)
                continue; // sampled by the coarser level
            result = ks_srf_box_upd(srf, grid_value(ua, ub, i, count), v, dim, fn, fdata, box, 0,
                                    test, loflag, hiflag, lolim, hilim);
            // Leaves the row only; the outer loop's condition ends the level, and the growth so
            // far is still reported.
            if (result != 0)
                break;
        }
    }
    if (growth) {
        double h = 0.0;
        if (count > 1 && !box_empty(box)) {
            for (int i = 0; i < dim; ++i) {
                // A level that found the first samples grew the box by all of it.
                const double a = was_empty ? box->max[i] - box->min[i]
                                           : std::fabs(box->min[i] - before_min[i]);
                const double b = was_empty ? 0.0 : std::fabs(box->max[i] - before_max[i]);
                h = std::fmax(h, std::fmax(a, b));
            }
        }
        *growth = h;
    }
    return result;
}

int ks_srf_sub_boxf(ks_surface *srf, double ua, double va, double ub, double vb, int dim,
                    ks_srf_sample_fn fn, void *fdata, double tol, ks_mmbox *box, int test,
                    const int *loflag, const int *hiflag, const double *lolim,
                    const double *hilim)
{
    if (!args_ok(srf, dim, box))
        return -1;
    // The reset lets the caller pass uninitialised arrays; the later calls add to this box.
    int r = ks_srf_box_upd(srf, 0.5 * (ua + ub), 0.5 * (va + vb), dim, fn, fdata, box, 1, test,
                           loflag, hiflag, lolim, hilim);
    if (r != 0)
        return r;
    static const int sides[4] = {0, 2, 1, 3};
    for (int s : sides) {
        // Sides 0 and 2 take all four corners, so sides 1 and 3 skip their ends.
        const int kind = (s == 0 || s == 2) ? 2 : 3;
        r = ks_srf_box_ini_e(srf, s, ua, va, ub, vb, 6, kind, dim, fn, fdata, box, test, loflag,
                             hiflag, lolim, hilim);
        if (r != 0)
            return r;
    }
    double h = 0.0;
    for (int count = 4; count <= 8; count *= 2) {
        r = ks_srf_box_pwr_2(srf, ua, va, ub, vb, count, dim, fn, fdata, box, &h, test, loflag,
                             hiflag, lolim, hilim);
        if (r != 0)
            return r;
        // The last growth estimates what sampling still misses. With tol 0.01, a growth of 0.004
        // widens by 0.004, one of 0.0002 by 0.001, and 0.02 at both levels ends below with 0.04.
        // If nothing could be evaluated, h is 0 and the answer is 0 with an empty box, which
        // callers must test for.
        if (h <= 0.5 * tol) {
            widen(box, dim, std::fmax(h, 0.1 * tol));
            return 0;
        }
    }
    widen(box, dim, 2.0 * h);
    return 0;
}

int ks_srf_box_gen(ks_surface *srf, int mode, ks_mmbox *box)
{
    if (!srf || !box_ok(box) || srf->dim < 1 || srf->dim > KS_BOX_MAX_DIM || !srf->node0 ||
        !srf->noden || !srf->node0->u || !srf->node0->v || !srf->noden->u || !srf->noden->v)
        return -1;
    const int dim = srf->dim;
    ks_snode *cursor = srf->node;
    double mn[KS_BOX_MAX_DIM], mx[KS_BOX_MAX_DIM];
    ks_mmbox span_box{mn, mx};
    bool first = true;
    // Boxes the span that opens at n, which needs neighbours with knots in both directions. The
    // first span with samples overwrites the caller's box and later ones are joined to it, so its
    // earlier contents do not count.
    auto sample = [&](ks_snode *n) {
        ks_srf_sub_boxf(srf, *n->u, *n->v, *n->unext->u, *n->vnext->v, dim, nullptr, nullptr,
                        KS_tol_dist, &span_box, 0, nullptr, nullptr, nullptr, nullptr);
        if (box_empty(&span_box))
            return;
        if (first)
            ks_box_copy(&span_box, box, dim);
        else
            ks_box_box_join(box, &span_box, box, dim);
        first = false;
    };
    if (mode == 1) {
        ks_snode *n = cursor ? cursor : srf->node0;
        if (!n->unext || !n->vnext || !n->u || !n->v || !n->unext->u || !n->vnext->v)
            return -1;
        sample(n);
    } else {
        const double umax = *srf->noden->u, vmax = *srf->noden->v;
        for (ks_snode *r = srf->node0; r && r->v && *r->v < vmax; r = r->vnext) {
            if (!r->vnext || !r->vnext->v)
                break;
            // Repeated knots give spans of zero length: with knots 0, 0, 1 only the second node
            // opens a span.
            if (!(*r->vnext->v > *r->v))
                continue;
            for (ks_snode *c = r; c && c->u && *c->u < umax; c = c->unext) {
                if (!c->unext || !c->unext->u || !c->vnext || !c->vnext->v)
                    break;
                if (*c->unext->u > *c->u)
                    sample(c);
            }
        }
    }
    if (first)
        make_empty(box, dim);
    // Mode 1 reads its span from the cursor, so a cursor left where sampling put it would change
    // the next answer.
    srf->node = cursor;
    return 0;
}

int ks_eval_srf_dist(ks_surface *srf, double u, double v, void *fdata, double *out)
{
    out[0] = 0.0;
    const auto *Q = static_cast<const double *>(fdata);
    if (!srf || !Q || srf->dim < 1 || srf->dim > KS_BOX_MAX_DIM)
        return 0;
    double P[KS_BOX_MAX_DIM];
    if (ks_eval_srf_0(u, v, srf, P) < 0)
        return 0;
    double d2 = 0.0;
    for (int i = 0; i < srf->dim; ++i)
        d2 += (P[i] - Q[i]) * (P[i] - Q[i]);
    out[0] = std::sqrt(d2);
    return 1;
}

int ks_eval_srf_ang(ks_surface *srf, double u, double v, void *fdata, double *out)
{
    const auto *D = static_cast<const double *>(fdata);
    out[0] = 0.0;
    out[1] = 1.0;
    if (!srf || !D || srf->dim != 3)
        return 0;
    double P[3], N[3];
    // Answering 1 keeps the sample, so a lower limit on the cosine fails here instead of passing
    // over the point.
    if (ks_eval_srf_0_n(u, v, srf, P, N) < 0)
        return 1; // degenerate normal: counts as turned away
    const double c = dot3(N, D);
    out[0] = c;
    // Rounding can put c just above 1, hence the clamp. The squared sine is the same for N and -N;
    // only the cosine tells them apart.
    out[1] = std::fmax(0.0, 1.0 - c * c);
    return 1;
}

int ks_eval_srf_cake(ks_surface *srf, double u, double v, void *fdata, double *out)
{
    const auto *f = static_cast<const ks_srf_cake_frame *>(fdata);
    if (!srf || !f || srf->dim != 3)
        return 0;
    double P[3];
    if (ks_eval_srf_0(u, v, srf, P) < 0)
        return 0;
    const double D[3] = {P[0] - f->O[0], P[1] - f->O[1], P[2] - f->O[2]};
    // Reciprocal vectors give the coefficients even for skew directions: with D1 = (1, 0, 0) and
    // D2 = (0.6, 0.8, 0), E1 is (1, -0.75, 0) and E2 is (0, 1.25, 0), so the offset (1.6, 0.8, 0)
    // gives a = 1, b = 1.
    out[0] = dot3(D, f->E1);
    out[1] = dot3(D, f->E2);
    out[2] = dot3(D, f->N);
    return 1;
}

int ks_srf_box_prc(ks_surface *srf, int mode, ks_mmbox *box)
{
    if (!srf || !box)
        return 1;
    auto *prc = static_cast<ks_prc_srf *>(ks_sub_str_get(&srf->sub, KS_SUB_PRC_SURFACE));
    if (prc && prc->ops && prc->ops->box_fn)
        return prc->ops->box_fn(srf, mode, box);
    // The sampler's -1 is turned into 1 here, while a box_fn answer goes back as it is.
    return ks_srf_box_gen(srf, mode, box) == 0 ? 0 : 1;
}

} // extern "C"
