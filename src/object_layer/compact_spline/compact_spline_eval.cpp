// Evaluation of a compact spline: span search with one-sided limits at
// knots, loading the span into a context, and the evaluations with a held
// or a pooled context.

#include <cmath>

#include "core/tolerance.h"
#include "object_layer/compact_spline/compact_spline_eval.h"
#include "eval/compact/compact_surface.h"

namespace zmKS {

namespace {

bool empty_span(const double *knots, int i) { return !(knots[i] < knots[i + 1]); }

// The first span from i on (the last from i back) that is not empty; i
// itself when there is none.
int next_full_span(const double *knots, int i, int n)
{
    for (int j = i; j < n; ++j)
        if (!empty_span(knots, j))
            return j;
    return i;
}

int previous_full_span(const double *knots, int i)
{
    for (int j = i; j >= 0; --j)
        if (!empty_span(knots, j))
            return j;
    return i;
}

} // namespace

int ksCompactSpline::findInterval(double &t, bool side, int n, int form_, double start, double end,
                                  const double *knots, int hint) const
{
    if (n < 1 || !knots)
        return 0;
    if (form_ > 0)
        periodicWrap(t, start, end);
    // The last span whose start knot is at or below t, 0 below the domain
    // (and for a t that compares with nothing).  The hinted span is tried
    // first; otherwise the knots at or below t are counted, which the
    // sorted knots turn into the span index without a data-dependent
    // branch, or searched by halves when there are many.
    int i;
    const int h = (hint >= 0 && hint < n) ? hint : 0;
    if (knots[h] <= t && (h == n - 1 || t < knots[h + 1])) {
        i = h;
    } else if (n <= 64) {
        i = 0;
        for (int k = 1; k < n; ++k)
            i += knots[k] <= t ? 1 : 0;
    } else {
        int lo = 0, len = n - 1; // search knots[1 .. n - 1]
        while (len > 0) {
            const int half = len / 2;
            if (knots[lo + half + 1] <= t) {
                lo += half + 1;
                len -= half + 1;
            } else {
                len = half;
            }
        }
        i = lo;
    }
    // Only an end span can be empty here (t beyond a repeated end knot).
    if (empty_span(knots, i))
        i = i == 0 ? next_full_span(knots, i, n) : previous_full_span(knots, i);

    // A parameter within a relative machine epsilon of a knot belongs to
    // the span on the requested side; across the seam of a periodic spline
    // it moves to the other end of the domain.
    const double tol = (end - start) * KS_tol_mach;
    const bool open = form_ <= 0;
    const bool atStart = std::fabs(t - knots[i]) <= tol;
    const bool nearStart = atStart && !(i == 0 && open);
    const bool nearEnd = !atStart && std::fabs(t - knots[i + 1]) <= tol && !(i == n - 1 && open);
    if (side && nearEnd) {
        if (i == n - 1) {
            t = start;
            return next_full_span(knots, 0, n);
        }
        return next_full_span(knots, i + 1, n);
    }
    if (!side && nearStart) {
        if (i == 0) {
            t = end;
            return previous_full_span(knots, n - 1);
        }
        return previous_full_span(knots, i - 1);
    }
    return i;
}

void ksCompactSpline::loadWorkspace(double t, bool side, ksCompactSplineEval *ctx) const
{
    const int i =
        findInterval(t, side, span, form, knotArray[0], knotArray[span], knotArray, ctx->spanHint);

    // Forward from the span's start when t lies in its first half (the
    // middle included): local knot k is knot i + k and row r control point
    // i + r; reversed, knot i + 1 - k and control point i + degree - r.
    // Written as arithmetic on the direction, since at scattered parameters
    // a branch on it would be mispredicted half the time.
    const int rev = (knotArray[i + 1] - t >= t - knotArray[i]) ? 0 : 1;
    const int kb = i + rev;
    const int ks = 1 - 2 * rev;
    double *loc = ctx->loc;
    for (int k = -degree; k <= degree + 1; ++k)
        loc[k] = knotArray[kb + ks * k];

    const double *Q = CV(i + rev * degree);
    const int step = ks * dimh;
    double *const *rows = ctx->rows;
    if (reallyRat) {
        for (int r = 0; r <= degree; ++r, Q += step) {
            const double w = Q[dim];
            double *G = rows[r];
            for (int e = 0; e < dim; ++e)
                G[e] = w * Q[e];
            G[dim] = w;
        }
    } else if (dim == 3) {
        for (int r = 0; r <= degree; ++r, Q += step) {
            double *G = rows[r];
            G[0] = Q[0];
            G[1] = Q[1];
            G[2] = Q[2];
        }
    } else {
        // A rational spline whose weights are all equal drops them.
        for (int r = 0; r <= degree; ++r, Q += step) {
            double *G = rows[r];
            for (int e = 0; e < dim; ++e)
                G[e] = Q[e];
        }
    }
    ctx->spanHint = i;
    ctx->t = t;
}

bool ksCompactSpline::eval_n(ksCompactSplineEval *ctx, double t, bool side, double **out,
                             int order_) const
{
    if (!block || !ctx || !out || order_ < 0 || order_ > kCompactSplineMaxOrder ||
        !std::isfinite(t))
        return false;
    // The context follows the spline: one set up for another degree or
    // width (a copy found not really rational after the context was made)
    // is set up again before it is loaded.
    const int width = (inputRat && !reallyRat) ? dim : dimh;
    if (ctx->degree != degree || ctx->dim != dim || ctx->dimh != width) {
        if (!ctx->setup(degree, dim, width))
            return false;
    }
    if (order_ >= ctx->capacity && !ctx->resize(order_ + 1, dim, width))
        return false;
    loadWorkspace(t, side, ctx);
    return ctx->doEvaluation(order_, out);
}

bool ksCompactSpline::eval(ksCompactSplineEval *ctx, double t, double *P) const
{
    double *out[1] = {P};
    return eval_n(ctx, t, true, out, 0);
}

bool ksCompactSpline::eval(ksCompactSplineEval *ctx, double t, double *P, double *D1) const
{
    double *out[2] = {P, D1};
    return eval_n(ctx, t, true, out, 1);
}

bool ksCompactSpline::eval(ksCompactSplineEval *ctx, double t, double *P, double *D1,
                           double *D2) const
{
    double *out[3] = {P, D1, D2};
    return eval_n(ctx, t, true, out, 2);
}

// ------------------------------------------------ with a pooled context

namespace {

// Borrows a context for the spline, carries the spline's span hint in and
// out, and gives the context back.
template <typename F> bool with_pooled(const ksCompactSpline &s, F &&run)
{
    ksCompactSplineEval *ctx = getSplineEvalCtx(&s);
    if (!ctx)
        return false;
    ctx->spanHint = s.spanHint;
    const bool r = run(ctx);
    s.spanHint = ctx->spanHint;
    returnSplineEvalCtx(ctx);
    return r;
}

} // namespace

bool ksCompactSpline::eval_n(double t, bool side, double **out, int order_) const
{
    if (!block)
        return false;
    return with_pooled(*this,
                       [&](ksCompactSplineEval *c) { return eval_n(c, t, side, out, order_); });
}

bool ksCompactSpline::eval(double t, double *P) const
{
    if (!block)
        return false;
    return with_pooled(*this, [&](ksCompactSplineEval *c) { return eval(c, t, P); });
}

bool ksCompactSpline::eval(double t, double *P, double *D1) const
{
    if (!block)
        return false;
    return with_pooled(*this, [&](ksCompactSplineEval *c) { return eval(c, t, P, D1); });
}

bool ksCompactSpline::eval(double t, double *P, double *D1, double *D2) const
{
    if (!block)
        return false;
    return with_pooled(*this, [&](ksCompactSplineEval *c) { return eval(c, t, P, D1, D2); });
}

} // namespace zmKS
