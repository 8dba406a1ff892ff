// Evaluation of a compact surface: span search, loading the span into a
// context, points and partials, and the unit normal with its fallback at
// degenerate points.

#include <cmath>
#include <cstring>

#include "numerics/vector.h"
#include "core/tolerance.h"
#include "eval/compact/compact_surface_eval.h"

namespace zmKS {

int ksCompactSurface::findInterval(double &t, bool side, int n, int form, double start, double end,
                                   const double *knots, int hint) const
{
    if (form > 0)
        periodicWrap(t, start, end);
    // The last span whose start knot is at or below t, 0 below the domain
    // (and for a t that compares with nothing).  The hinted span is tried
    // first; otherwise the knots at or below t are counted, which the
    // sorted knots turn into the span index without a data-dependent
    // branch.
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
    if (side)
        return i;
    if (std::fabs(knots[i] - t) < KS_tol_knot * (end - start)) {
        // t is the start of span i: the span to its left, past empty ones.
        if (i > 0) {
            --i;
            while (i > 0 && knots[i] == knots[i + 1])
                --i;
            return i;
        }
        if (form > 0) {
            t = t + (end - start);
            return n - 1;
        }
        return 0;
    }
    return i;
}

bool ksCompactSurface::loadWorkspace(double u, double v, bool uSide, bool vSide,
                                     ksCompactSurfaceEval *ctx) const
{
    const int i = findInterval(u, uSide, nu, formu, uknots[0], uknots[nu], uknots, ctx->uspanHint);
    const int j = findInterval(v, vSide, nv, formv, vknots[0], vknots[nv], vknots, ctx->vspanHint);

    // Start from the nearer end of each span: forward, local knot k is
    // knot i + k and grid row r control point i + r; reversed (nearer the
    // end, or at the middle), knot i + 1 - k and control point i + mu - r.
    // Written as arithmetic on the direction, since at scattered parameters
    // a branch on it would be mispredicted half the time.
    const int ru = (uknots[i + 1] - u > u - uknots[i]) ? 0 : 1;
    const int rv = (vknots[j + 1] - v > v - vknots[j]) ? 0 : 1;
    const int ub = i + ru, us = 1 - 2 * ru;
    const int vb = j + rv, vs = 1 - 2 * rv;
    for (int k = -mu; k <= mu + 1; ++k)
        ctx->uloc[k] = uknots[ub + us * k];
    for (int k = -mv; k <= mv + 1; ++k)
        ctx->vloc[k] = vknots[vb + vs * k];

    const int du = us * dimh;
    const int dv = vs * vstride;
    const double *origin = CV(i + ru * mu, j + rv * mv);
    double *const *rows = ctx->rows;
    ctx->source = nullptr;
    if (!reallyRat && (inputRat || dimh == 3) && mu == mv && (mu == 3 || mu == 5)) {
        // The fixed-degree kernels gather the points themselves.
        ctx->source = origin;
        ctx->sourceStepU = du;
        ctx->sourceStepV = dv;
    } else if (reallyRat) {
        for (int r = 0; r <= mu; ++r) {
            const double *Q = origin + r * du;
            double *G = rows[r];
            for (int c = 0; c <= mv; ++c, Q += dv, G += 4) {
                const double w = Q[3];
                G[0] = w * Q[0];
                G[1] = w * Q[1];
                G[2] = w * Q[2];
                G[3] = w;
            }
        }
    } else if (inputRat || dimh == 3) {
        for (int r = 0; r <= mu; ++r) {
            const double *Q = origin + r * du;
            double *G = rows[r];
            for (int c = 0; c <= mv; ++c, Q += dv, G += 4) {
                G[0] = Q[0];
                G[1] = Q[1];
                G[2] = Q[2];
            }
        }
    } else {
        for (int r = 0; r <= mu; ++r) {
            const double *Q = origin + r * du;
            double *G = rows[r];
            for (int c = 0; c <= mv; ++c, Q += dv, G += 4) {
                G[0] = Q[0];
                G[1] = Q[1];
                G[2] = Q[2];
                G[3] = Q[3];
            }
        }
    }
    ctx->uspanHint = i;
    ctx->vspanHint = j;
    ctx->u = u;
    ctx->v = v;
    return true;
}

bool ksCompactSurface::eval_n(ksCompactSurfaceEval *ctx, double u, double v, bool uSide,
                              bool vSide, double **out, int order) const
{
    if (!block || !ctx || !out || order < 0 || !std::isfinite(u) || !std::isfinite(v))
        return false;
    // The context follows the surface: a context set up for other degrees or
    // another width (a copy found not really rational after the context was
    // made) is set up again before it is loaded.
    const int width = (inputRat && !reallyRat) ? dim : dimh;
    if (ctx->mu != mu || ctx->mv != mv || ctx->dim != dim || ctx->dimh != width) {
        if (!ctx->setup(mu, mv, dim, width))
            return false;
    }
    if (order > kCompactMaxOrder || (width > dim && order > kCompactMaxRationalOrder))
        return false;
    if (order >= ctx->capacity && !ctx->resize(order + 1))
        return false;
    loadWorkspace(u, v, uSide, vSide, ctx);
    return ctx->doEvaluation(order, out);
}

bool ksCompactSurface::eval(ksCompactSurfaceEval *ctx, double u, double v, double *P) const
{
    double *out[1] = {P};
    return eval_n(ctx, u, v, true, true, out, 0);
}

bool ksCompactSurface::eval(ksCompactSurfaceEval *ctx, double u, double v, double *P, double *Su,
                            double *Sv) const
{
    double *out[3] = {P, Su, Sv};
    return eval_n(ctx, u, v, true, true, out, 1);
}

bool ksCompactSurface::eval(ksCompactSurfaceEval *ctx, double u, double v, double *P, double *Su,
                            double *Sv, double *Suu, double *Suv, double *Svv) const
{
    double *out[6] = {P, Su, Sv, Suu, Suv, Svv};
    return eval_n(ctx, u, v, true, true, out, 2);
}

int ksCompactSurface::evalNormal(ksCompactSurfaceEval *ctx, double u, double v, double *P,
                                 double *Su, double *Sv, double *N) const
{
    if (!N)
        return -1;
    double Pl[4], U[4], V[4];
    double *first[3] = {P ? P : Pl, U, V};
    if (!eval_n(ctx, u, v, true, true, first, 1)) {
        N[0] = N[1] = N[2] = 0.0;
        return -1;
    }
    if (Su)
        std::memcpy(Su, U, static_cast<std::size_t>(dim) * sizeof(double));
    if (Sv)
        std::memcpy(Sv, V, static_cast<std::size_t>(dim) * sizeof(double));
    if (!atPole(u, v) && ks_V_AxB_ok(U, V, N) == 0)
        return ks_V_norm(N, 3) ? 0 : -1;

    // Degenerate point: the derivative of Su x Sv in the direction (hu, hv)
    // that points into the domain.
    double Q[4], Uu[4], Uv[4], Vv[4];
    double *second[6] = {Q, U, V, Uu, Uv, Vv};
    if (!eval_n(ctx, u, v, true, true, second, 2)) {
        N[0] = N[1] = N[2] = 0.0;
        return -1;
    }
    const double hu = (std::fabs(u - uknots[nu]) <= KS_tol_knot && std::fabs(u - uknots[0]) > KS_tol_knot)
                          ? -1.0
                          : 1.0;
    const double hv = (std::fabs(v - vknots[nv]) <= KS_tol_knot && std::fabs(v - vknots[0]) > KS_tol_knot)
                          ? -1.0
                          : 1.0;
    double A[3], B[3], AxV[3], UxB[3];
    for (int e = 0; e < 3; ++e) {
        A[e] = hu * Uu[e] + hv * Uv[e];
        B[e] = hu * Uv[e] + hv * Vv[e];
    }
    ks_V_AxB(A, V, AxV);
    ks_V_AxB(U, B, UxB);
    for (int e = 0; e < 3; ++e)
        N[e] = AxV[e] + UxB[e];
    return ks_V_norm(N, 3) ? 1 : -1;
}

int ksCompactSurface::evalNormal(ksCompactSurfaceEval *ctx, double u, double v, double *P,
                                 double *N) const
{
    return evalNormal(ctx, u, v, P, nullptr, nullptr, N);
}

int ksCompactSurface::evalNormal(ksCompactSurfaceEval *ctx, double u, double v, double *N) const
{
    return evalNormal(ctx, u, v, nullptr, nullptr, nullptr, N);
}

// ------------------------------------------------ with a pooled context

namespace {

// Borrows a context for the surface, carries the surface's span hints in
// and out, and gives the context back.
template <typename R, typename F>
R with_pooled(const ksCompactSurface &s, R refused, F &&run)
{
    ksCompactSurfaceEval *ctx = getSurfaceEvalCtx(&s);
    if (!ctx)
        return refused;
    ctx->uspanHint = s.uspanHint;
    ctx->vspanHint = s.vspanHint;
    const R r = run(ctx);
    s.uspanHint = ctx->uspanHint;
    s.vspanHint = ctx->vspanHint;
    returnSurfaceEvalCtx(ctx);
    return r;
}

} // namespace

bool ksCompactSurface::eval_n(double u, double v, bool uSide, bool vSide, double **out,
                              int order) const
{
    return with_pooled(*this, false, [&](ksCompactSurfaceEval *c) {
        return eval_n(c, u, v, uSide, vSide, out, order);
    });
}

bool ksCompactSurface::eval(double u, double v, double *P) const
{
    return with_pooled(*this, false, [&](ksCompactSurfaceEval *c) { return eval(c, u, v, P); });
}

bool ksCompactSurface::eval(double u, double v, double *P, double *Su, double *Sv) const
{
    return with_pooled(*this, false,
                       [&](ksCompactSurfaceEval *c) { return eval(c, u, v, P, Su, Sv); });
}

bool ksCompactSurface::eval(double u, double v, double *P, double *Su, double *Sv, double *Suu,
                            double *Suv, double *Svv) const
{
    return with_pooled(*this, false, [&](ksCompactSurfaceEval *c) {
        return eval(c, u, v, P, Su, Sv, Suu, Suv, Svv);
    });
}

int ksCompactSurface::evalNormal(double u, double v, double *P, double *Su, double *Sv,
                                 double *N) const
{
    return with_pooled(*this, -1, [&](ksCompactSurfaceEval *c) {
        return evalNormal(c, u, v, P, Su, Sv, N);
    });
}

int ksCompactSurface::evalNormal(double u, double v, double *P, double *N) const
{
    return with_pooled(*this, -1,
                       [&](ksCompactSurfaceEval *c) { return evalNormal(c, u, v, P, N); });
}

int ksCompactSurface::evalNormal(double u, double v, double *N) const
{
    return with_pooled(*this, -1, [&](ksCompactSurfaceEval *c) { return evalNormal(c, u, v, N); });
}

} // namespace zmKS
