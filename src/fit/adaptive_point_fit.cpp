#include "fit/adaptive_point_fit.h"

#include <climits>
#include <cmath>

#include "curve/forms/spline_reparam.h"
#include "least_squares/span_refinement_internal.h"
#include "least_squares/spline_fit.h"
#include "numerics/vector.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/model/attributes.h"
#include "object/parametric/parametric.h"
#include "query/curve_closest/curve_descent.h"

namespace {

using ks::refine::PassEnd;
using ks::refine::Pieces;
using ks::refine::Verdict;

bool finite_vec(const double *V, int dim)
{
    for (int c = 0; c < dim; ++c)
        if (!std::isfinite(V[c]))
            return false;
    return true;
}

// Every one of the n points present and finite.
bool points_sound(double *const *P, int n, int dim)
{
    for (int i = 0; i < n; ++i)
        if (!P[i] || !finite_vec(P[i], dim))
            return false;
    return true;
}

// Every present entry of the optional array finite.
bool optional_sound(double *const *V, int n, int dim)
{
    if (V)
        for (int i = 0; i < n; ++i)
            if (V[i] && !finite_vec(V[i], dim))
                return false;
    return true;
}

enum class KnotCheck { Sound, NotFinite, Degenerate };

// The caller's knot array: finite, strictly increasing, spanning at least
// KS_tol_knot.  Repeated values would make empty spans, which the span
// tests cannot judge.
KnotCheck check_knots(const double *knots, int S)
{
    if (!knots)
        return KnotCheck::Sound;
    for (int i = 0; i <= S; ++i)
        if (!std::isfinite(knots[i]))
            return KnotCheck::NotFinite;
    if (!(knots[S] - knots[0] >= KS_tol_knot))
        return KnotCheck::Degenerate;
    for (int i = 0; i < S; ++i)
        if (!(knots[i + 1] > knots[i]))
            return KnotCheck::Degenerate;
    return KnotCheck::Sound;
}

// Chord-length parameters of the points into s (n doubles); the length L.
double chord_params(double *const *P, int n, int dim, double *s)
{
    s[0] = 0.0;
    for (int i = 1; i < n; ++i) {
        double q = 0.0;
        for (int c = 0; c < dim; ++c)
            q += (P[i][c] - P[i - 1][c]) * (P[i][c] - P[i - 1][c]);
        s[i] = s[i - 1] + std::sqrt(q);
    }
    return s[n - 1];
}

// A clamped non-rational open spline of degree m over [0, L] with S spans,
// its interior knots uniform or spaced like the caller's knots.
ks_spline *clamped_start(int dim, int m, int S, double L, const double *knots)
{
    ks_spline *bs = ks_bld_bs_kn(dim, nullptr, nullptr, 0, m, S, 0, 0, 1);
    if (!bs)
        return nullptr;
    ks_cnode *c = bs->node0;
    *c->t = 0.0;
    for (int i = 1; i < S; ++i) {
        c = c->next;
        *c->t = knots ? (knots[i] - knots[0]) * L / (knots[S] - knots[0]) : i * L / S;
    }
    *bs->noden->t = L;
    bs->node = bs->node0;
    return bs;
}

// The parameters work block of the fits: n doubles, then nh more.
struct Params {
    double *s = nullptr;
    int count = 0;
    explicit Params(int k) : count(k) { s = ks_al_dbl(k); }
    ~Params()
    {
        if (s)
            ks_dal_dbl(&s, count);
    }
    Params(const Params &) = delete;
    Params &operator=(const Params &) = delete;
};

// The span test of the point fit: each point whose parameter lies in the
// span, in order until one fails, is projected onto the Bezier piece; when
// that descent does not converge, a point in the span's first (last)
// quarter is projected onto the previous (next) piece instead.  A point
// passes when a projection converged closer than tol.
Verdict bezier_span(const Pieces &p, int n, double *const *P, const double *s, double tol)
{
    const double q = 0.25 * (p.b - p.a);
    for (int i = ks::refine::first_at_least(s, n, p.a); i < n && s[i] <= p.b; ++i) {
        double u = 0.0, d = 0.0;
        int r = as_clsp_Bez(P[i], p.cur, &u, &d);
        if (r < 0)
            return Verdict::Broken;
        if (r != 1) {
            ks_spline *other = nullptr;
            if (s[i] < p.a + q && p.prev)
                other = p.prev;
            else if (s[i] > p.b - q && p.next)
                other = p.next;
            if (!other)
                return Verdict::Fail;
            r = as_clsp_Bez(P[i], other, &u, &d);
            if (r < 0)
                return Verdict::Broken;
        }
        if (r != 1 || !(d < tol))
            return Verdict::Fail;
    }
    return Verdict::Pass;
}

// After a refinement pass: false while spans were split (go on); true when
// the fit ends, with *err 0 for a clean pass, `stuck` at the span limit or
// on a span that cannot be split (bs kept), `broken` when the pass failed
// (bs freed, null).
bool pass_ends_fit(PassEnd end, ks_spline *&bs, int *err, int stuck, int broken)
{
    bs->node = bs->node0;
    switch (end) {
    case PassEnd::Split:
        return false;
    case PassEnd::Clean:
        ks_set_form_bs_invalid(bs);
        *err = 0;
        return true;
    case PassEnd::Limit:
    case PassEnd::Stuck:
        *err = stuck;
        return true;
    case PassEnd::Broken:
        break;
    }
    ks_db_bs(&bs);
    *err = broken;
    return true;
}

} // namespace

extern "C" {

ks_spline *ks_bs_fit_lsq_pts_dir(int dim, int m, int n, double **P, double *D0, double *D1,
                                 double tol, double w, int S, double *knots, int *err)
{
    int local = 0;
    if (!err)
        err = &local;
    *err = 1;
    // The projections of the span test work up to AS_CLSP_MAXDIM coordinates.
    if (dim < 1 || dim > AS_CLSP_MAXDIM || m < 1 || n < 2 || !P || S < 1 ||
        static_cast<long long>(S) + 2LL * m > INT_MAX)
        return nullptr;
    if (!std::isfinite(tol) || !std::isfinite(w) || !points_sound(P, n, dim) ||
        (D0 && !finite_vec(D0, dim)) || (D1 && !finite_vec(D1, dim)))
        return nullptr;
    const KnotCheck kc = check_knots(knots, S);
    if (kc == KnotCheck::NotFinite)
        return nullptr;
    if (kc == KnotCheck::Degenerate) {
        *err = 3;
        return nullptr;
    }
    *err = 2;
    Params par(n);
    if (!par.s)
        return nullptr;
    double *s = par.s;
    const double L = chord_params(P, n, dim, s);
    if (!std::isfinite(L)) {
        *err = 1;
        return nullptr;
    }
    // Coincident points leave no domain to build the spline over.
    if (!(L >= KS_tol_knot))
        return nullptr;
    ks_spline *bs = clamped_start(dim, m, S, L, knots);
    if (!bs)
        return nullptr;
    const long long limit = 2LL * n;
    for (;;) {
        if (ks_bs_lsq_fit_1(bs, n, P, s, P[0], D0, P[n - 1], D1, 0.1 * w, 0.0) != 0) {
            ks_db_bs(&bs);
            *err = 4;
            return nullptr;
        }
        const PassEnd end = ks::refine::span_pass(
            bs, false, limit, false, [&](const Pieces &p) { return bezier_span(p, n, P, s, tol); });
        if (pass_ends_fit(end, bs, err, 6, 2))
            return bs;
    }
}

ks_spline *ks_bs_cub_fit_lsq_pts_dir(int dim, int n, double **P, double *D0, double *D1,
                                     double tol, double w, int S, double *knots, int *err)
{
    return ks_bs_fit_lsq_pts_dir(dim, 3, n, P, D0, D1, tol, w, S, knots, err);
}

ks_spline *ks_bs_cub_fit_lsq_pts_nmls(int n, double **P, double **N, int nh, double **Ph,
                                      double **Nh, double tol, double ctol, double w, int S,
                                      double *knots, int *err)
{
    int local = 0;
    if (!err)
        err = &local;
    *err = 1;
    if (n < 2 || !P || nh < 0 || nh > n || S < 1 || S > INT_MAX - 6 ||
        static_cast<long long>(n) + nh > INT_MAX)
        return nullptr;
    if (!std::isfinite(tol) || !std::isfinite(ctol) || !std::isfinite(w) ||
        !points_sound(P, n, 3) || !optional_sound(N, n, 3) || !optional_sound(Ph, nh, 3) ||
        !optional_sound(Nh, nh, 3))
        return nullptr;
    const KnotCheck kc = check_knots(knots, S);
    if (kc == KnotCheck::NotFinite)
        return nullptr;
    if (kc == KnotCheck::Degenerate) {
        *err = 4;
        return nullptr;
    }
    *err = 3;
    Params par(n + nh);
    if (!par.s)
        return nullptr;
    double *s = par.s, *th = par.s + n;
    const double L = chord_params(P, n, 3, s);
    if (!std::isfinite(L)) {
        *err = 1;
        return nullptr;
    }
    // Each hard point is one of the data points, found in order.
    int j = 0;
    for (int i = 0; i < n && j < nh; ++i) {
        if (!Ph || !Ph[j])
            continue;
        double q = 0.0;
        for (int c = 0; c < 3; ++c)
            q += (P[i][c] - Ph[j][c]) * (P[i][c] - Ph[j][c]);
        if (q < KS_tol_dist * KS_tol_dist) {
            th[j] = s[i];
            ++j;
        }
    }
    if (j != nh) {
        *err = 2;
        return nullptr;
    }
    if (!(L >= KS_tol_knot))
        return nullptr;
    ks_spline *bs = clamped_start(3, 3, S, L, knots);
    if (!bs)
        return nullptr;
    const long long limit = 2LL * n;
    for (;;) {
        if (ks_bs_lsq_fit_2(bs, n, P, N, s, nh, Ph, Nh, th, 0.1 * w, 0.0) != 0) {
            ks_db_bs(&bs);
            *err = 5;
            return nullptr;
        }
        const PassEnd end =
            ks::refine::span_pass(bs, true, limit, false, [&](const Pieces &p) {
                return ks::refine::power_span(p, n, P, nullptr, N, s, 3, tol, 0.0, ctol);
            });
        if (pass_ends_fit(end, bs, err, 7, 3))
            return bs;
    }
}

ks_spline *ks_bs_refit_simple_kn(ks_spline *bs, int m, double tol, int *err)
{
    if (!bs)
        return nullptr;
    int local = 0;
    if (!err)
        err = &local;
    *err = -1;
    // The tangents and the fit below work in three coordinates.
    if (bs->dim != 3 || m < 1 || !bs->node0 || !bs->noden || !bs->node0->t || !bs->noden->t)
        return nullptr;
    const double t0 = *bs->node0->t, t1 = *bs->noden->t;
    if (!std::isfinite(t0) || !std::isfinite(t1) || !(t1 > t0))
        return nullptr;
    long long spans = 0;
    for (ks_cnode *c = bs->node0; c != bs->noden && c->next; c = c->next)
        if (*c->next->t > *c->t)
            ++spans;
    const int N = static_cast<int>(spans >= 50 ? 500 : (spans <= 10 ? 100 : 10 * spans));
    // N points of three doubles, the two tangents, the point pointers.
    Params block(3 * N + 6);
    void *ptrs = block.s ? ks_al_mem(sizeof(double *) * static_cast<size_t>(N)) : nullptr;
    if (!ptrs)
        return nullptr;
    double **pts = static_cast<double **>(ptrs);
    double *T0 = block.s + 3 * N, *T1 = T0 + 3;
    // End tangents made unit; one too short to be stays as it is.
    double Q[3], U[3];
    bool ok = ks_eval1_1(t0, bs, Q, U) >= 0;
    if (ok)
        (void)ks_V_unit_eps(U, T0, 3, KS_tol_mach10);
    ok = ok && ks_eval1_1(t1, bs, Q, U) >= 0;
    if (ok)
        (void)ks_V_unit_eps(U, T1, 3, KS_tol_mach10);
    for (int i = 0; i < N && ok; ++i) {
        pts[i] = block.s + 3 * i;
        const double t = i == N - 1 ? t1 : t0 + i * (t1 - t0) / (N - 1);
        ok = ks_eval1_0(t, bs, pts[i]) >= 0;
    }
    ks_spline *out = nullptr;
    int e = 0;
    if (ok)
        out = ks_bs_fit_lsq_pts_dir(3, m, N, pts, T0, T1, tol, 0.2, 1, nullptr, &e);
    ks_dal_mem(&ptrs, sizeof(double *) * static_cast<size_t>(N));
    if (!ok || !out || e != 0) {
        ks_db_bs(&out);
        return nullptr;
    }
    ks_bs_chv_ln(out, t0, t1);
    *err = 0;
    return out;
}

} // extern "C"
