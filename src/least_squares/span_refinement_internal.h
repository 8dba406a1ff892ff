// The refinement pass shared by the adaptive curve fits: every span that
// exists when the pass starts is looked at once, in order, as a one-span
// piece, and a span found wanting gets a knot at its middle.  Not exported.
#ifndef KS_FIT_SPAN_REFINEMENT_INTERNAL_H
#define KS_FIT_SPAN_REFINEMENT_INTERNAL_H

#include <cmath>

#include "eval/span_conversion.h"
#include "eval/knot_insertion.h"
#include "eval/power_basis.h"
#include "numerics/vector.h"
#include "query/curve_closest/spline_closest_point.h"
#include "object/model/temp_pools.h"
#include "core/tolerance.h"
#include "object/spline/spline_record.h"

namespace ks {
namespace refine {

// The spline's span at [a, b] and its neighbours (null when there is none),
// each a one-span piece of the form the pass was asked for.  first and
// last tell the ends of the domain.
struct Pieces {
    ks_spline *prev;
    ks_spline *cur;
    ks_spline *next;
    double a, b;
    bool first, last;
};

enum class Verdict { Pass, Fail, Broken };

// How a pass ended: no span split; some split; the span count went over
// the limit; a failing span is too short to be split (its middle within
// the knot tolerance of its ends); a piece, a query or a knot insertion
// could not be had (memory).
enum class PassEnd { Clean, Split, Limit, Stuck, Broken };

// The last node of the domain whose knot is at most a: the start of the
// non-empty span beginning at a.  hint, a node of the chain, shortens the
// walk when it lies in the domain at or before a.
inline ks_cnode *span_start(ks_spline *bs, double a, ks_cnode *hint)
{
    ks_cnode *c = bs->node0;
    if (hint && hint->Pw && hint->t && *hint->t <= a && *hint->t >= *bs->node0->t)
        c = hint;
    while (c != bs->noden && c->next && *c->next->t <= a)
        c = c->next;
    return c;
}

// Index of the first of the n non-decreasing values t that is >= v.
inline int first_at_least(const double *t, int n, double v)
{
    int lo = 0, hi = n;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (t[mid] < v)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// One pass over the spans of bs as they are now (knots inserted during
// the pass make no spans of their own until the next).  test(Pieces) judges
// a span, unless split_all, which fails every span untested.  After each
// span the span count is compared with limit.  The three pieces (previous,
// current, next) are recycled: the next span's piece is written into the
// one of the span two places back.  power: pieces in power form, else
// Bezier.
template <class Test>
PassEnd span_pass(ks_spline *bs, bool power, long long limit, bool split_all, Test &&test)
{
    const double start = *bs->node0->t;
    if (!(*bs->noden->t > start))
        return PassEnd::Clean;
    auto convert = [&](ks_cnode *c, ks_spline *into) -> ks_spline * {
        bs->node = c;
        if (power) {
            int e = 0;
            return ks_bs_sp_to_pow(bs, into, &e);
        }
        return ks_bs_sp_to_Bez(bs, into);
    };
    ks_spline *prev = nullptr, *cur = nullptr, *next = nullptr, *spare = nullptr;
    auto finish = [&](PassEnd how) {
        ks_Bez_ret(&prev);
        ks_Bez_ret(&cur);
        ks_Bez_ret(&next);
        ks_Bez_ret(&spare);
        return how;
    };
    double a = start;
    ks_cnode *node = span_start(bs, a, nullptr);
    double b = *node->next->t;
    cur = convert(node, nullptr);
    if (!cur)
        return finish(PassEnd::Broken);
    bool split = false;
    for (bool first = true;; first = false) {
        const bool last = !(b < *bs->noden->t);
        if (!last) {
            ks_spline *r = convert(span_start(bs, b, node), spare);
            if (!r)
                return finish(PassEnd::Broken);
            next = r;
            spare = nullptr;
        }
        Verdict v = Verdict::Fail;
        if (!split_all)
            v = test(Pieces{prev, cur, next, a, b, first, last});
        if (v == Verdict::Broken)
            return finish(PassEnd::Broken);
        if (v == Verdict::Fail) {
            // A middle within the knot tolerance of the span's ends would
            // only raise their multiplicity.  A knot that fits but does not
            // go in means the insertion ran out of memory.
            if (!(0.5 * (b - a) > KS_tol_knot))
                return finish(PassEnd::Stuck);
            if (ks_bs_add_knot(0.5 * (a + b), 1, bs, KS_tol_knot) <= 0)
                return finish(PassEnd::Broken);
            split = true;
        }
        if (static_cast<long long>(bs->n) > limit)
            return finish(PassEnd::Limit);
        if (last)
            break;
        spare = prev;
        prev = cur;
        cur = next;
        next = nullptr;
        a = b;
        node = span_start(bs, a, bs->node);
        b = *node->next->t;
    }
    finish(PassEnd::Clean);
    return split ? PassEnd::Split : PassEnd::Clean;
}

// The test of one data point against a span in power form (dim 1 to 3):
// the closest point of the span, or for a point in the span's first
// (last) quarter of the previous (next) span when the span has none; the
// point must lie closer than tol, the tangent there must not vanish, and
// with D given the angle between the unit tangent and D (either sense)
// must be below atol, with N given |T . N| below ctol.
inline Verdict power_point(const Pieces &p, const double *P, double t, const double *D,
                           const double *N, int dim, double tol, double atol, double ctol)
{
    const double q = 0.25 * (p.b - p.a);
    double u = 0.0;
    ks_spline *on = nullptr;
    if (ks_cls_pt_powab(p.cur, P, &u))
        on = p.cur;
    else if (t < p.a + q && p.prev)
        on = ks_cls_pt_powab(p.prev, P, &u) ? p.prev : nullptr;
    else if (t > p.b - q && p.next)
        on = ks_cls_pt_powab(p.next, P, &u) ? p.next : nullptr;
    if (!on)
        return Verdict::Fail;
    double X[8] = {0}, X1[8] = {0}, T[8] = {0};
    ks_cpoint cells[2];
    cells[0].prev = nullptr;
    cells[0].next = &cells[1];
    cells[0].P = X;
    cells[1].prev = &cells[0];
    cells[1].next = nullptr;
    cells[1].P = X1;
    if (ks_eval_pow(u, 1, on, cells) < 0)
        return Verdict::Broken;
    double d2 = 0.0;
    for (int c = 0; c < dim; ++c)
        d2 += (X[c] - P[c]) * (X[c] - P[c]);
    if (!(d2 < tol * tol))
        return Verdict::Fail;
    if (!ks_V_unit_eps(X1, T, dim, KS_tol_mach))
        return Verdict::Fail;
    if (D) {
        double c = 0.0;
        for (int k = 0; k < dim; ++k)
            c += T[k] * D[k];
        c = std::fabs(c);
        const double angle = c >= 1.0 ? 0.0 : std::acos(c);
        if (!(angle < atol))
            return Verdict::Fail;
    }
    if (N) {
        double c = 0.0;
        for (int k = 0; k < dim; ++k)
            c += T[k] * N[k];
        if (!(std::fabs(c) < ctol))
            return Verdict::Fail;
    }
    return Verdict::Pass;
}

// The span test of the fits judged in power form: the n data points P at
// the non-decreasing parameters t whose parameter lies in the span (on the
// first and last span the range reaches KS_tol_knot beyond the ends), in
// order until one fails; null points are skipped, D and N (arrays or
// entries) may be null.
inline Verdict power_span(const Pieces &p, int n, double *const *P, double *const *D,
                          double *const *N, const double *t, int dim, double tol, double atol,
                          double ctol)
{
    const double lo = p.first ? p.a - KS_tol_knot : p.a;
    const double hi = p.last ? p.b + KS_tol_knot : p.b;
    for (int i = first_at_least(t, n, lo); i < n && t[i] <= hi; ++i) {
        if (!P[i])
            continue;
        const Verdict v = power_point(p, P[i], t[i], D ? D[i] : nullptr, N ? N[i] : nullptr, dim,
                                      tol, atol, ctol);
        if (v != Verdict::Pass)
            return v;
    }
    return Verdict::Pass;
}

} // namespace refine
} // namespace ks

#endif
