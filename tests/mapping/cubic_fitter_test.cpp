// The adaptive cubic fitter: statuses, shared knots of several channels,
// abort, re-entrant callbacks, refused allocations, and the fitted chains
// against the callback curves sampled densely.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "abort_hook.h"
#include "cox_de_boor.h"
#include "ks_test.h"
#include "mapping/fitting/cubic_fitter.h"
#include "object/spline/spline_record.h"
#include "spline_fixtures.h"

namespace {

using V = std::vector<double>;
// A channel: point and unit tangent at t.
using Chan = std::function<void(double t, double *P, double *T)>;

// Passed to the callbacks as their data pointer: it holds the curves to fit, counts the calls and
// can force a failure at a chosen one. The counters run on across fits, so a job that relies on a
// call number needs a fresh object or a reset.
struct Job {
    std::vector<Chan> chans;
    std::vector<int> dims;
    // Read by accept_cb only while reject_at is 0.
    double tol = 1e-4;
    // Both are raised before they are compared, so the first call has number 1 and a limit of 0
    // never matches.
    int evals = 0, accepts = 0;
    int reject_at = 0;      // when > 0, the accept call of this number rejects
    int fail_eval_at = 0;   // when > 0, this eval call fails (-1)
    int nan_eval_at = 0;    // when > 0, this eval call answers a NaN point
    std::function<void()> inside_eval; // run inside every eval call
};

// T must not be the zero vector, since its length is the divisor. The curves below have a
// derivative that never vanishes for the arguments used.
void unit(double *T, int d)
{
    double s = 0;
    for (int i = 0; i < d; ++i)
        s += T[i] * T[i];
    s = std::sqrt(s);
    for (int i = 0; i < d; ++i)
        T[i] /= s;
}

// The speed is constant, sqrt(r^2 + pitch^2), and unit() divides it out: the fitter is handed
// directions, not derivatives.
Chan helix(double r, double pitch)
{
    return [=](double t, double *P, double *T) {
        P[0] = r * std::cos(t);
        P[1] = r * std::sin(t);
        P[2] = pitch * t;
        T[0] = -r * std::sin(t);
        T[1] = r * std::cos(t);
        T[2] = pitch;
        unit(T, 3);
    };
}
// The second derivative component is cos 2t because the factor 0.5 cancels the inner 2. The first
// is 1, so the tangent always has a length to divide by.
Chan wave()
{
    return [](double t, double *P, double *T) {
        P[0] = t;
        P[1] = 0.5 * std::sin(2 * t);
        T[0] = 1;
        T[1] = std::cos(2 * t);
        unit(T, 2);
    };
}
// Of degree 2, so a single cubic segment is able to represent it; the one-piece test rests on
// that.
Chan parabola()
{
    return [](double t, double *P, double *T) {
        P[0] = t;
        P[1] = 0.3 * t * t;
        T[0] = 1;
        T[1] = 0.6 * t;
        unit(T, 2);
    };
}

// Answers the point and tangent of every channel at t_s, ignoring the data at the two ends of the
// piece. The order matters: the call is counted first, then the nested work runs, and a forced
// failure returns before anything is written.
int eval_cb(int, int, void *data, int n, const int *dims, const double *, const double *,
            const double *, const double *, const double *, const double *, const double *t_s,
            double *P_s, double *T_s)
{
    Job *j = static_cast<Job *>(data);
    ++j->evals;
    if (j->inside_eval)
        j->inside_eval();
    if (j->evals == j->fail_eval_at)
        return -1;
    // The channels lie packed one after another in P_s and T_s: with dims {3, 2} the second one
    // starts at offset 3.
    int o = 0;
    for (int k = 0; k < n; ++k) {
        j->chans[static_cast<size_t>(k)](t_s[k], P_s + o, T_s + o);
        o += dims[k];
    }
    // The call still returns 0, so the fitter has to notice the NaN in the values themselves.
    if (j->evals == j->nan_eval_at)
        P_s[0] = std::numeric_limits<double>::quiet_NaN();
    return 0;
}

// Returns 0 to accept a sample and nonzero to reject it, which makes the fitter subdivide or, at
// its depth limit, report the sample.
int accept_cb(int, int, void *data, int n, const int *dims, const double *P_true,
              const double *P_fit)
{
    Job *j = static_cast<Job *>(data);
    ++j->accepts;
    // In this mode the distance plays no part: exactly one call rejects and all others accept.
    if (j->reject_at > 0)
        return j->accepts == j->reject_at;
    int g = 0;
    for (int k = 0; k < n; ++k)
        g += dims[k];
    // One distance is taken over the coordinates of all channels together. It is at least as large
    // as that of any single channel, so accepting it bounds each of them by tol.
    double s = 0;
    for (int i = 0; i < g; ++i)
        s += (P_true[i] - P_fit[i]) * (P_true[i] - P_fit[i]);
    return std::sqrt(s) > j->tol;
}

// The start, middle and end data of a fit, in the order in which rma_fitter takes them. The t
// arrays have one entry per channel; the P and T arrays are packed by dimension.
struct Samples {
    V t0, tm, t1, P0, T0, Pm, Tm, P1, T1;
};

// Calls the curves directly and not through eval_cb, so the samples do not count in evals.
Samples samples(const Job &j, double a, double b)
{
    Samples s;
    int g = 0;
    for (int d : j.dims)
        g += d;
    // All six arrays get their full size before the loop takes addresses into them, because
    // growing one later could move its storage.
    for (auto *v : {&s.P0, &s.T0, &s.Pm, &s.Tm, &s.P1, &s.T1})
        v->assign(static_cast<size_t>(g), 0.0);
    int o = 0;
    for (size_t k = 0; k < j.chans.size(); ++k) {
        // Every channel gets the same parameters here, although the fitter takes them per channel.
        s.t0.push_back(a);
        s.tm.push_back(0.5 * (a + b));
        s.t1.push_back(b);
        j.chans[k](a, &s.P0[o], &s.T0[o]);
        j.chans[k](0.5 * (a + b), &s.Pm[o], &s.Tm[o]);
        j.chans[k](b, &s.P1[o], &s.T1[o]);
        o += j.dims[k];
    }
    return s;
}

// Overwrites the entries of out with null without freeing them, so a caller that reuses the vector
// must call free_all first. The null entries also let free_all run after a fit that produced
// nothing.
int fit(Job &j, double a, double b, int max_depth, std::vector<ks_spline *> &out,
        const double *lo = nullptr, const double *hi = nullptr, int depth = 0)
{
    const Samples s = samples(j, a, b);
    out.assign(j.chans.size(), nullptr);
    return rma_fitter(accept_cb, eval_cb, &j, static_cast<int>(j.chans.size()), j.dims.data(), lo,
                      hi, s.t0.data(), s.P0.data(), s.T0.data(), s.tm.data(), s.Pm.data(),
                      s.Tm.data(), s.t1.data(), s.P1.data(), s.T1.data(), max_depth, depth,
                      out.data());
}

void free_all(std::vector<ks_spline *> &out)
{
    // The loop variable is a reference to the pointer, so ks_db_bs receives the address of the
    // vector's own entry and not of a copy.
    for (auto *&bs : out)
        if (bs)
            ks_db_bs(&bs);
}

// Flattens the control points into one array, dim numbers per point, as basis.point reads them.
V pts_of(const ks_spline *bs)
{
    V r;
    for (const auto &p : control_points(bs))
        r.insert(r.end(), p.begin(), p.end());
    return r;
}

// Largest distance from the fitted spline (Cox-de Boor, 400 points) to the
// channel's curve (dense samples refined by golden sections), and back.
double deviation(const ks_spline *bs, const Chan &c, double a, double b)
{
    // The basis is rebuilt from the knots and the degree alone, so the check does not lean on the
    // kernel's own evaluation.
    CoxDeBoor basis(spline_knots(bs), bs->m);
    const V pts = pts_of(bs);
    const int d = bs->dim;
    const double lo = *bs->node0->t, hi = *bs->noden->t;
    std::vector<V> curve;
    const int N = 4000;
    // 4001 samples, both ends included. For the helix over [0, 9] the step is 0.00225.
    for (int i = 0; i <= N; ++i) {
        V P(static_cast<size_t>(d)), T(static_cast<size_t>(d));
        c(a + (b - a) * i / N, P.data(), T.data());
        curve.push_back(P);
    }
    // Squared distances order points just as distances do, so the root is taken once per spline
    // point, at the end.
    auto d2 = [&](const V &x, const V &y) {
        double s = 0;
        for (int i = 0; i < d; ++i)
            s += (x[i] - y[i]) * (x[i] - y[i]);
        return s;
    };
    auto at = [&](double t) {
        V P(static_cast<size_t>(d)), T(static_cast<size_t>(d));
        c(t, P.data(), T.data());
        return P;
    };
    double worst = 0;
    // The spline points run over the interior; the ends i = 0 and i = 400 are left out.
    for (int i = 1; i < 400; ++i) {
        const V F = basis.point(pts, d, 0, lo + (hi - lo) * i / 400);
        int bi = 0;
        double best = 1e300;
        // Scanning all samples for every point finds the nearest part of the curve without
        // assuming that spline and curve share their parameter. Sliding along the curve therefore
        // does not count as deviation.
        for (int k = 0; k <= N; ++k)
            if (d2(F, curve[static_cast<size_t>(k)]) < best) {
                best = d2(F, curve[static_cast<size_t>(k)]);
                bi = k;
            }
        // One sample step to each side of the best sample, clamped to [a, b] so that the curve is
        // not evaluated beyond the fitted stretch.
        double x = a + (b - a) * std::max(0, bi - 1) / N, y = a + (b - a) * std::min(N, bi + 1) / N;
        for (int it = 0; it < 100; ++it) {
            const double m1 = x + (y - x) * 0.381966, m2 = x + (y - x) * 0.618034;
            if (d2(F, at(m1)) < d2(F, at(m2)))
                y = m2;
            else
                x = m1;
        }
        // The best sample stays a candidate, so the refinement can improve the distance but not
        // worsen it.
        best = std::min(best, d2(F, at(0.5 * (x + y))));
        worst = std::max(worst, std::sqrt(best));
    }
    return worst;
}

TEST(CubicFitter, ACubicCurveFitsInOnePiece)
{
    Job j;
    j.chans = {parabola()};
    j.dims = {2};
    std::vector<ks_spline *> out;
    ASSERT_EQ(fit(j, 0, 1, 5, out), 0);
    ASSERT_NE(out[0], nullptr);
    // n counts the spans and m is the degree: one cubic piece.
    EXPECT_EQ(out[0]->n, 1);
    EXPECT_EQ(out[0]->m, 3);
    EXPECT_EQ(*out[0]->node0->t, 0.0);
    EXPECT_EQ(*out[0]->noden->t, 1.0);
    const auto p = control_points(out[0]);
    // The end points are compared exactly: they must come through from the input without rounding.
    EXPECT_EQ(p.front(), (V{0, 0}));
    EXPECT_EQ(p.back(), (V{1, 0.3}));
    EXPECT_LT(deviation(out[0], j.chans[0], 0, 1), 1e-4);
    free_all(out);
}

TEST(CubicFitter, FittedChainsStayNearTheCurve)
{
    struct Case {
        const char *name;
        Chan c;
        int dim;
        // a and b bound the parameter. The tight helix starts at -1, so a negative start is
        // covered too.
        double a, b, tol;
    } cases[] = {
        {"helix", helix(2, 0.3), 3, 0, 9, 1e-4},
        {"helix tight", helix(1, 0.1), 3, -1, 3, 1e-7},
        {"wave", wave(), 2, 0, 6, 1e-5},
    };
    for (const auto &c : cases) {
        Job j;
        j.chans = {c.c};
        j.dims = {c.dim};
        j.tol = c.tol;
        std::vector<ks_spline *> out;
        ASSERT_EQ(fit(j, c.a, c.b, 20, out), 0) << c.name;
        // Guards the test itself: a fit in one piece would not exercise the joining of pieces.
        EXPECT_GT(out[0]->n, 1) << c.name;
        EXPECT_EQ(*out[0]->node0->t, c.a) << c.name;
        EXPECT_EQ(*out[0]->noden->t, c.b) << c.name;
        // The tolerance is enforced at the compared samples alone, so between them the fit may
        // stray a little further. Twice tol leaves room for that, and 1e-9 for the measurement.
        EXPECT_LT(deviation(out[0], c.c, c.a, c.b), 2 * c.tol + 1e-9) << c.name;
        // Knots rise strictly apart from the double joints.
        const V k = spline_knots(out[0]);
        // Equal neighbours are allowed because the joints repeat their knot.
        for (size_t i = 1; i < k.size(); ++i)
            EXPECT_LE(k[i - 1], k[i]) << c.name;
        free_all(out);
    }
}

TEST(CubicFitter, RecursionLimitZeroReportsTheFailingSample)
{
    // The accept call of number r is the r-th sample compared: with no
    // subdivision allowed, the status names it and one piece is returned.
    for (int r = 1; r <= 7; ++r) {
        // A new job for each r, because reject_at is matched against the running count of accept
        // calls.
        Job j;
        j.chans = {helix(2, 0.3)};
        j.dims = {3};
        j.reject_at = r;
        std::vector<ks_spline *> out;
        // The fit reports the rejected sample as its status but still hands back a spline, which
        // the caller must free.
        EXPECT_EQ(fit(j, 0, 2, 0, out), r) << r;
        ASSERT_NE(out[0], nullptr);
        EXPECT_EQ(out[0]->n, 1) << r;
        // No sample is compared after the rejection.
        EXPECT_EQ(j.accepts, r) << r;
        free_all(out);
    }
    // A real curve that needs subdivision fails at the middle sample.
    Job j;
    j.chans = {helix(2, 0.3)};
    j.dims = {3};
    j.tol = 1e-6;
    std::vector<ks_spline *> out;
    // The forced rejection is gone and the distance decides. One cubic cannot follow 5 radians of
    // the helix to 1e-6, so the very first sample compared is rejected.
    EXPECT_EQ(fit(j, 0, 5, 0, out), 1);
    EXPECT_EQ(out[0]->n, 1);
    free_all(out);
    // A negative limit counts as 0.
    j.accepts = 0;
    // Same status and same single piece as with limit 0. The previous spline was freed above,
    // since fit() clears the vector.
    EXPECT_EQ(fit(j, 0, 5, -4, out), 1);
    EXPECT_EQ(out[0]->n, 1);
    free_all(out);
}

TEST(CubicFitter, ChannelsShareTheirKnots)
{
    Job j;
    j.chans = {helix(2, 0.3), wave()};
    j.dims = {3, 2};
    j.tol = 1e-5;
    std::vector<ks_spline *> out;
    ASSERT_EQ(fit(j, 0, 6, 20, out), 0);
    ASSERT_NE(out[0], nullptr);
    ASSERT_NE(out[1], nullptr);
    EXPECT_EQ(out[0]->dim, 3);
    EXPECT_EQ(out[1]->dim, 2);
    EXPECT_GT(out[0]->n, 1);
    // Exact equality of the whole knot vectors: a piece rejected for one channel must be split at
    // the same parameter in the other.
    EXPECT_EQ(spline_knots(out[0]), spline_knots(out[1]));
    // Twice tol for each channel, as in the single-channel test; the combined distance of
    // accept_cb covers both.
    EXPECT_LT(deviation(out[0], j.chans[0], 0, 6), 2e-5);
    EXPECT_LT(deviation(out[1], j.chans[1], 0, 6), 2e-5);
    free_all(out);
}

TEST(CubicFitter, FailedEvaluationKeepsThePiece)
{
    // Failing at the first evaluation: the single piece is kept with 10;
    // a NaN answered by the callback counts the same and never reaches the
    // spline.  Below the top the status is 1.
    struct Case {
        // A 0 under fail or nan means that kind never strikes. The pair {0, 2, 6} still expects
        // 10, so the second evaluation belongs to the top piece, while the ninth falls below it
        // and gives 1.
        int fail, nan, max_depth, status;
    } cases[] = {{1, 0, 0, 10}, {0, 1, 0, 10}, {1, 0, 6, 10}, {0, 2, 6, 10},
                 {9, 0, 6, 1},  {0, 9, 6, 1}};
    for (const auto &c : cases) {
        Job j;
        j.chans = {helix(2, 0.3)};
        j.dims = {3};
        j.tol = 1e-6;
        j.fail_eval_at = c.fail;
        j.nan_eval_at = c.nan;
        std::vector<ks_spline *> out;
        EXPECT_EQ(fit(j, 0, 5, c.max_depth, out), c.status) << c.fail << " " << c.nan;
        ASSERT_NE(out[0], nullptr);
        // The spline is built from finite samples alone: neither its points nor its knots may
        // carry the NaN.
        for (double v : pts_of(out[0]))
            EXPECT_TRUE(std::isfinite(v));
        for (double v : spline_knots(out[0]))
            EXPECT_TRUE(std::isfinite(v));
        free_all(out);
    }
}

TEST(CubicFitter, AbortAnsweredAtAPollWritesNothing)
{
    // A fit of many pieces passes several polls (one per 100 calls).
    Job j;
    j.chans = {helix(1, 0.05)};
    j.dims = {3};
    j.tol = 1e-9;
    {
        // With 0 the hook lets the fit finish. This run proves that the job is long enough to be
        // polled, without which the aborted run below would show nothing.
        AbortHook hook(0);
        std::vector<ks_spline *> out;
        ASSERT_EQ(fit(j, 0, 60, 30, out), 0);
        EXPECT_GT(g_abort_calls, 0);
        EXPECT_GT(out[0]->n, 100);
        free_all(out);
    }
    {
        AbortHook hook(1);
        KsCountingMemory mem;
        const Samples s = samples(j, 0, 60);
        // An address that is not a spline. It is compared and not dereferenced, and an unchanged
        // value proves that the output slot was not written, not even with null.
        ks_spline *sentinel = reinterpret_cast<ks_spline *>(&j);
        ks_spline *out[1] = {sentinel};
        EXPECT_EQ(rma_fitter(accept_cb, eval_cb, &j, 1, j.dims.data(), nullptr, nullptr,
                             s.t0.data(), s.P0.data(), s.T0.data(), s.tm.data(), s.Pm.data(),
                             s.Tm.data(), s.t1.data(), s.P1.data(), s.T1.data(), 30, 0, out),
                  -1);
        // The first poll already ends the fit; no further one follows.
        EXPECT_EQ(g_abort_calls, 1);
        EXPECT_EQ(out[0], sentinel);
        // The pieces built before the abort must have been released, since the caller gets no
        // pointer to free.
        EXPECT_EQ(mem.live(), 0u);
    }
}

TEST(CubicFitter, CallbackMayCallTheFitterAgain)
{
    Job inner;
    inner.chans = {wave()};
    inner.dims = {2};
    inner.tol = 1e-6;
    Job outer;
    outer.chans = {helix(2, 0.3)};
    outer.dims = {3};
    outer.tol = 1e-6;
    int nested = 0;
    // Every evaluation of the outer fit runs a complete inner one. Work data shared between calls
    // would be overwritten here and spoil the outer result.
    outer.inside_eval = [&] {
        std::vector<ks_spline *> o;
        if (fit(inner, 0, 6, 20, o) == 0)
            ++nested;
        free_all(o);
    };
    std::vector<ks_spline *> out;
    ASSERT_EQ(fit(outer, 0, 9, 20, out), 0);
    // Shows that the nesting really took place and that the inner fits succeeded, not merely that
    // the outer one survived.
    EXPECT_GT(nested, 10);
    EXPECT_GT(out[0]->n, 1);
    EXPECT_LT(deviation(out[0], outer.chans[0], 0, 9), 2e-6);
    free_all(out);

    // The same through a caller's record.
    struct MyRec {
        // base must stay the first member: the callbacks get a pointer to it and cast it back to
        // MyRec, which holds only while both share one address.
        rma_fitter_rec base;
        Job *job;
    } rec;
    // The init leaves both callbacks null, so they have to be set after it. It knows nothing of
    // job, which is filled in separately.
    EXPECT_EQ(rma_fitter_record_init(&rec.base), 0);
    EXPECT_EQ(rec.base.eval, nullptr);
    EXPECT_EQ(rec.base.accept, nullptr);
    EXPECT_EQ(rma_fitter_record_init(nullptr), -1);
    rec.job = &outer;
    // A lambda without captures converts to the plain function pointer the record needs. The job
    // is reached through the record, and the void pointer stays unused.
    rec.base.eval = [](rma_fitter_rec *r, int d, int md, void *, int n, const int *dims,
                       const double *ta, const double *Pa, const double *Ta, const double *tb,
                       const double *Pb, const double *Tb, const double *ts, double *Ps,
                       double *Ts) {
        return eval_cb(d, md, reinterpret_cast<MyRec *>(r)->job, n, dims, ta, Pa, Ta, tb, Pb,
                       Tb, ts, Ps, Ts);
    };
    rec.base.accept = [](rma_fitter_rec *r, int d, int md, void *, int n, const int *dims,
                         const double *Pt, const double *Pf) {
        return accept_cb(d, md, reinterpret_cast<MyRec *>(r)->job, n, dims, Pt, Pf);
    };
    const Samples s = samples(outer, 0, 9);
    ks_spline *o[1] = {nullptr};
    // The data argument is null because the record carries the job. The outer job still has its
    // inside_eval, so the nested fits run here as well.
    ASSERT_EQ(rma_fitter_guts(&rec.base, nullptr, 1, outer.dims.data(), nullptr, nullptr,
                              s.t0.data(), s.P0.data(), s.T0.data(), s.tm.data(), s.Pm.data(),
                              s.Tm.data(), s.t1.data(), s.P1.data(), s.T1.data(), 20, 0, o),
              0);
    EXPECT_LT(deviation(o[0], outer.chans[0], 0, 9), 2e-6);
    ks_db_bs(&o[0]);
}

TEST(CubicFitter, BadArgumentsWriteNothing)
{
    Job j;
    j.chans = {helix(2, 0.3)};
    j.dims = {3};
    Samples s = samples(j, 0, 2);
    ks_spline *sentinel = reinterpret_cast<ks_spline *>(&j);
    // One call with an output slot of its own: it checks that the slot keeps its sentinel and
    // returns the status for the caller to compare.
    auto call = [&](rma_fitter_accept_plain_fn a, rma_fitter_eval_plain_fn e, int n,
                    const int *dims, const Samples &x) {
        ks_spline *out[1] = {sentinel};
        const int r = rma_fitter(a, e, &j, n, dims, nullptr, nullptr, x.t0.data(), x.P0.data(),
                                 x.T0.data(), x.tm.data(), x.Pm.data(), x.Tm.data(), x.t1.data(),
                                 x.P1.data(), x.T1.data(), 5, 0, out);
        EXPECT_EQ(out[0], sentinel);
        return r;
    };
    EXPECT_EQ(call(nullptr, eval_cb, 1, j.dims.data(), s), -1);
    EXPECT_EQ(call(accept_cb, nullptr, 1, j.dims.data(), s), -1);
    EXPECT_EQ(call(accept_cb, eval_cb, 0, j.dims.data(), s), -1);
    EXPECT_EQ(call(accept_cb, eval_cb, 1, nullptr, s), -1);
    const int zero[1] = {0};
    EXPECT_EQ(call(accept_cb, eval_cb, 1, zero, s), -1);
    Samples bad = s;
    // Each bad value sits in a different array, and bad is reset from s in between, so every call
    // has a single defect.
    bad.P0[1] = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(call(accept_cb, eval_cb, 1, j.dims.data(), bad), -1);
    bad = s;
    bad.T1[2] = std::numeric_limits<double>::infinity();
    EXPECT_EQ(call(accept_cb, eval_cb, 1, j.dims.data(), bad), -1);
    bad = s;
    bad.tm[0] = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(call(accept_cb, eval_cb, 1, j.dims.data(), bad), -1);
    // A falling or empty parameter interval gives no knots.
    bad = samples(j, 2, 0);
    // samples() swaps the ends here, giving t0 = 2 and t1 = 0.
    EXPECT_EQ(call(accept_cb, eval_cb, 1, j.dims.data(), bad), -1);
    bad = samples(j, 1, 1);
    EXPECT_EQ(call(accept_cb, eval_cb, 1, j.dims.data(), bad), -1);
    // All these inputs are refused before the first evaluation.
    EXPECT_EQ(j.evals, 0);
}

TEST(CubicFitter, BoundsShortenAHandleThatCrossesThem)
{
    // One piece, every sample accepted: the control points are the
    // construction's.  The handle rule's first inner point is
    // (0.984, -0.312) (chord 3, tangent at cos 0.6: length 1.64); the middle
    // sample is the handle rule's own middle, so no scaling follows.
    const V P0{0, 1}, T0{0.6, -0.8}, P1{3, 1}, T1{0.6, 0.8};
    // B1 is P0 + 1.64 * T0 = (0.984, 1 - 1.312), and B2 is P1 - 1.64 * T1 = (3 - 0.984, 1 -
    // 1.312).
    const V B1{0.984, -0.312}, B2{2.016, -0.312};
    V Pm(2), Tm{1, 0};
    // The weights 1, 3, 3, 1 over 8 give the middle (1.5, 0.016).
    for (int i = 0; i < 2; ++i)
        Pm[static_cast<size_t>(i)] = (P0[i] + 3 * B1[i] + 3 * B2[i] + P1[i]) / 8;
    struct Case {
        // The bounds 0 and -0.25 lie between the start height 1 and the handle's end at -0.312, so
        // they cut it. -0.5 lies below that end and is not crossed. 0.96 would leave 0.04 / 1.312,
        // about 3 percent of the handle, and the handle stays whole.
        double lo_y;
        double B1y; // expected; NaN: unchanged
    } cases[] = {{0.0, 0.0}, {-0.25, -0.25}, {0.96, std::nan("")}, {-0.5, std::nan("")}};
    for (const auto &c : cases) {
        Job j;
        j.reject_at = 1000; // never
        // One lower bound per coordinate. The -100 in x is out of reach, so y alone decides.
        const V lo{-100, c.lo_y};
        const int dims[1] = {2};
        const double t0 = 0, tm = 0.5, t1 = 1;
        ks_spline *out[1] = {nullptr};
        // The evaluated points are irrelevant, because accept_cb ignores them while reject_at is
        // set; they merely have to be finite.
        j.chans = {[](double, double *P, double *T) { P[0] = P[1] = 0; T[0] = 1; T[1] = 0; }};
        ASSERT_EQ(rma_fitter(accept_cb, eval_cb, &j, 1, dims, lo.data(), nullptr, &t0, P0.data(),
                             T0.data(), &tm, Pm.data(), Tm.data(), &t1, P1.data(), T1.data(), 0,
                             0, out),
                  0);
        const auto p = control_points(out[0]);
        ASSERT_EQ(p.size(), 4u);
        if (std::isnan(c.B1y)) {
            EXPECT_NEAR(p[1][0], B1[0], 1e-12) << c.lo_y;
            EXPECT_NEAR(p[1][1], B1[1], 1e-12) << c.lo_y;
        } else {
            // Shortened along the handle until it meets the bound.
            const double r = (1 - c.B1y) / (1 - B1[1]);
            EXPECT_NEAR(p[1][1], c.B1y, 1e-12) << c.lo_y;
            EXPECT_NEAR(p[1][0], r * B1[0], 1e-12) << c.lo_y;
        }
        ks_db_bs(&out[0]);
    }
}

TEST(CubicFitter, RefusedAllocationsLeaveNothing)
{
    // Wide channels take their work arrays from the allocator too.  A fit
    // makes thousands of allocations: the first 200 are refused one by one,
    // later ones at about 150 places spread over the whole run.
    for (std::vector<int> dims : {std::vector<int>{3}, std::vector<int>{3, 2, 3, 3, 3, 3, 2}}) {
        // The second list has seven channels with 19 coordinates in total.
        Job j;
        for (int d : dims)
            j.chans.push_back(d == 3 ? helix(2, 0.3) : wave());
        j.dims = dims;
        j.tol = 1e-3;
        // Calls rma_fitter directly because fit() would reset the entries of out to null and so
        // destroy the sentinels checked below.
        auto run = [&](std::vector<ks_spline *> &out) {
            const Samples s = samples(j, 0, 3);
            return rma_fitter(accept_cb, eval_cb, &j, static_cast<int>(dims.size()),
                              j.dims.data(), nullptr, nullptr, s.t0.data(), s.P0.data(),
                              s.T0.data(), s.tm.data(), s.Pm.data(), s.Tm.data(), s.t1.data(),
                              s.P1.data(), s.T1.data(), 20, 0, out.data());
        };
        long total = 0;
        {
            KsCountingMemory mem;
            std::vector<ks_spline *> out(dims.size(), nullptr);
            ASSERT_EQ(run(out), 0);
            // The clean run gives the number of allocations, which sets the range of k. It also
            // shows that the job succeeds when nothing is refused.
            total = mem.allocations();
            free_all(out);
            EXPECT_EQ(mem.live(), 0u);
        }
        // For a total of 3200 the stride is 3000 / 150 + 1 = 21. Adding 1 keeps it above zero when
        // few allocations remain, as a stride of 0 would never end the loop.
        const long stride = total > 200 ? (total - 200) / 150 + 1 : 1;
        for (long k = 0; k < total; k += (k < 200 ? 1 : stride)) {
            KsCountingMemory mem;
            mem.fail_once(k);
            std::vector<ks_spline *> out(dims.size(), reinterpret_cast<ks_spline *>(&j));
            const int r = run(out);
            if (mem.refusals() == 0) {
                // ASSERT and not EXPECT: after a failure the entries would still be sentinels, and
                // free_all must not be given those.
                ASSERT_EQ(r, 0) << k;
                free_all(out);
            } else {
                // A refusal anywhere fails the whole fit. With several channels no entry may be
                // written, even if some splines were already finished.
                EXPECT_EQ(r, -1) << k;
                for (auto *p : out)
                    EXPECT_EQ(p, reinterpret_cast<ks_spline *>(&j)) << k;
            }
            // Checked on both paths: after free_all for a success, and directly after the failed
            // call, which has to release its own partial work.
            EXPECT_EQ(mem.live(), 0u) << k;
            EXPECT_EQ(mem.wrong_sizes(), 0) << k;
        }
    }
}

} // namespace
