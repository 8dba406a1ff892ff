// Evaluation of compact splines: against the kernel's own spline evaluation
// and the exact circle, one-sided limits at knots and across the seam of a
// periodic spline, the contexts and their pool, refusals.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <type_traits>
#include <vector>

#include "compact_spline_fixtures.h"
#include "ks_test.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "object_layer/compact_spline/compact_spline_eval.h"

using namespace csptest;
using zmKS::ksCompactSpline;
using zmKS::ksCompactSplineEval;

static_assert(!std::is_copy_constructible<ksCompactSplineEval>::value, "contexts are not copied");
static_assert(!std::is_copy_assignable<ksCompactSplineEval>::value, "contexts are not copied");

namespace {

// Derivatives 0 .. order through the compact spline with the given context
// (pooled when null); empty when the evaluation fails.
std::vector<double> compact_eval(const ksCompactSpline &c, ksCompactSplineEval *ctx, double t,
                                 bool side, int order)
{
    std::vector<double> flat(static_cast<size_t>(c.dim * (order + 1)), 0.0);
    std::vector<double *> out;
    for (int k = 0; k <= order; ++k)
        out.push_back(flat.data() + k * c.dim);
    const bool ok = ctx ? c.eval_n(ctx, t, side, out.data(), order)
                        : c.eval_n(t, side, out.data(), order);
    if (!ok)
        flat.clear();
    return flat;
}

struct ContextDeleter {
    void operator()(ksCompactSplineEval *c) const { zmKS::returnSplineEvalCtx(c); }
};
using ContextPtr = std::unique_ptr<ksCompactSplineEval, ContextDeleter>;

// Parameters to compare at: each distinct knot of the domain from both
// sides, the middles of the spans and random values (no domain ends of a
// periodic spline: those are checked on their own).
struct Sample {
    double t;
    bool side;
};

std::vector<Sample> samples(const ksCompactSpline &c, unsigned seed)
{
    std::vector<Sample> s;
    for (int i = 0; i <= c.span; ++i) {
        if (i > 0 && c.knot(i) == c.knot(i - 1))
            continue;
        if (c.form > 0 && (i == 0 || i == c.span))
            continue;
        s.push_back({c.knot(i), true});
        s.push_back({c.knot(i), false});
    }
    for (int i = 0; i < c.span; ++i)
        if (c.knot(i + 1) > c.knot(i))
            s.push_back({0.5 * (c.knot(i) + c.knot(i + 1)), true});
    std::mt19937 rng(seed);
    double a, b;
    c.getDomain(a, b);
    std::uniform_real_distribution<double> at(a, b);
    for (int r = 0; r < 8; ++r)
        s.push_back({at(rng), r % 2 == 0});
    return s;
}

// Derivatives 0 .. order of N / W at t for polynomials N (dim columns) and
// W given by their power-basis coefficients: the exact curve, without any
// spline machinery.
std::vector<double> rational_poly(const std::vector<std::vector<double>> &N,
                                  const std::vector<double> &W, double t, int order)
{
    auto deriv = [&](const std::vector<double> &c, int k) {
        double v = 0.0;
        for (size_t j = static_cast<size_t>(k); j < c.size(); ++j) {
            double f = 1.0;
            for (int q = 0; q < k; ++q)
                f *= static_cast<double>(j) - q;
            v += f * c[j] * std::pow(t, static_cast<double>(j) - k);
        }
        return v;
    };
    const size_t dim = N.size();
    std::vector<double> C(dim * static_cast<size_t>(order + 1));
    const double w = deriv(W, 0);
    for (int k = 0; k <= order; ++k)
        for (size_t e = 0; e < dim; ++e) {
            double v = deriv(N[e], k);
            double binom = 1.0;
            for (int j = 1; j <= k; ++j) {
                binom = binom * (k - j + 1) / j;
                v -= binom * deriv(W, j) * C[static_cast<size_t>(k - j) * dim + e];
            }
            C[static_cast<size_t>(k) * dim + e] = v / w;
        }
    return C;
}

// The quarter circle of quarter_circle2 in power form: N = (1 + (2w - 2)t
// + (1 - 2w)t^2 ... ) written out from the Bernstein form.
std::vector<double> quarter_circle_truth(double t, int order)
{
    const double w = std::sqrt(0.5);
    // B0 = 1 - 2t + t^2, B1 = 2t - 2t^2, B2 = t^2.
    const std::vector<double> B0 = {1, -2, 1}, B1 = {0, 2, -2}, B2 = {0, 0, 1};
    std::vector<double> Nx(3), Ny(3), Nz(3, 0.0), W(3);
    for (int j = 0; j < 3; ++j) {
        Nx[static_cast<size_t>(j)] = B0[static_cast<size_t>(j)] + w * B1[static_cast<size_t>(j)];
        Ny[static_cast<size_t>(j)] = w * B1[static_cast<size_t>(j)] + B2[static_cast<size_t>(j)];
        W[static_cast<size_t>(j)] = B0[static_cast<size_t>(j)] + w * B1[static_cast<size_t>(j)] +
                                    B2[static_cast<size_t>(j)];
    }
    return rational_poly({Nx, Ny, Nz}, W, t, order);
}

} // namespace

// Knots from both sides, span middles and random values, derivatives up to
// two above the degree, against ks_eval1_n to 1e-12 relative.
TEST(CompactSplineEval, MatchesTheKernelsSplineEvaluation)
{
    std::vector<SplinePtr> splines;
    unsigned seed = 100;
    for (int m = 1; m <= 5; ++m)
        for (int dim : {1, 2, 3, 4, 5}) {
            splines.push_back(random_spline(dim, m, 6, true, ++seed));
            splines.push_back(random_spline(dim, m, 5, false, ++seed));
        }
    splines.push_back(random_spline(3, 3, 16, false, ++seed));
    splines.push_back(random_spline(3, 3, 80, true, ++seed)); // searched by halves
    splines.push_back(quarter_circle2());
    splines.push_back(quarter_circle3());
    splines.push_back(full_circle());
    splines.push_back(periodic_cubic());
    for (size_t k = 0; k < splines.size(); ++k) {
        ks_spline *bs = splines[k].get();
        ASSERT_NE(bs, nullptr) << k;
        ksCompactSpline c(bs);
        ASSERT_NE(c.block, nullptr) << k;
        ContextPtr ctx(zmKS::getSplineEvalCtx(&c));
        ASSERT_NE(ctx, nullptr);
        const int order = std::min(c.degree + 2, 5);
        for (const Sample &s : samples(c, static_cast<unsigned>(k))) {
            const std::vector<double> want = kernel_eval(bs, s.t, s.side, order);
            ASSERT_FALSE(want.empty()) << k;
            for (int pooled = 0; pooled < 2; ++pooled) {
                const std::vector<double> got =
                    compact_eval(c, pooled ? nullptr : ctx.get(), s.t, s.side, order);
                ASSERT_EQ(got.size(), want.size()) << k;
                for (int d = 0; d <= order; ++d)
                    EXPECT_LE(rel_diff(got.data() + d * c.dim, want.data() + d * c.dim, c.dim),
                              1e-12)
                        << "spline " << k << " degree " << c.degree << " t " << s.t << " side "
                        << s.side << " derivative " << d;
            }
        }
    }
}

// Order 5 on cubics: zero above the degree when plain; on the rational
// quarter circle the true fourth and fifth derivatives of the exact circle,
// as the kernel's.
TEST(CompactSplineEval, OrderFiveOnCubics)
{
    SplinePtr plain = random_spline(3, 3, 4, true, 7);
    ksCompactSpline p(plain.get());
    for (double t : {p.knot(0), 0.3 * p.knot(0) + 0.7 * p.knot(2), p.knot(3)}) {
        const std::vector<double> got = compact_eval(p, nullptr, t, true, 5);
        ASSERT_EQ(got.size(), 18u);
        for (int e = 12; e < 18; ++e)
            EXPECT_EQ(got[static_cast<size_t>(e)], 0.0);
        EXPECT_LE(rel_diff(got.data() + 9, kernel_eval(plain.get(), t, true, 3).data() + 9, 3),
                  1e-12);
    }

    for (int degree : {2, 3}) {
        SplinePtr arc = degree == 2 ? quarter_circle2() : quarter_circle3();
        ksCompactSpline c(arc.get());
        ContextPtr ctx(zmKS::getSplineEvalCtx(&c));
        for (double t : {0.0, 0.125, 0.5, 0.6180339887, 1.0}) {
            const std::vector<double> got = compact_eval(c, ctx.get(), t, t < 1.0, 5);
            ASSERT_EQ(got.size(), 18u);
            EXPECT_NEAR(std::hypot(got[0], got[1]), 1.0, 1e-15) << t;
            EXPECT_NEAR(got[0] * got[3] + got[1] * got[4], 0.0, 1e-14) << t;
            const std::vector<double> truth = quarter_circle_truth(t, 5);
            const std::vector<double> kern = kernel_eval(arc.get(), t, t < 1.0, 5);
            for (int d = 0; d <= 5; ++d) {
                EXPECT_LE(rel_diff(got.data() + 3 * d, truth.data() + 3 * d, 3), 1e-12)
                    << "degree " << degree << " t " << t << " derivative " << d;
                EXPECT_LE(rel_diff(got.data() + 3 * d, kern.data() + 3 * d, 3), 1e-12)
                    << "degree " << degree << " t " << t << " derivative " << d;
            }
            if (degree == 3 && t > 0.0 && t < 1.0) {
                EXPECT_NE(got[12], 0.0);
                EXPECT_NE(got[15], 0.0);
            }
        }
    }

    // The whole circle through its double knots: on the circle from both
    // sides, the tangent at right angles.
    SplinePtr circle = full_circle();
    ksCompactSpline fc(circle.get());
    for (int i = 0; i <= 40; ++i)
        for (bool side : {true, false}) {
            const double t = 0.1 * i;
            const std::vector<double> got = compact_eval(fc, nullptr, t, side, 1);
            ASSERT_EQ(got.size(), 6u);
            EXPECT_NEAR(std::hypot(got[0], got[1]), 1.0, 1e-15) << t;
            EXPECT_NEAR((got[0] * got[3] + got[1] * got[4]) / std::hypot(got[3], got[4]), 0.0,
                        1e-15)
                << t;
        }
}

// Which span a parameter at or near a knot goes to, and the direction a
// span is loaded in.
TEST(CompactSplineEval, SpanChoiceAtKnotsAndSeams)
{
    SplinePtr bs = random_spline(2, 3, 5, false, 17);
    ksCompactSpline c(bs.get());
    ContextPtr ctx(zmKS::getSplineEvalCtx(&c));
    double a, b;
    c.getDomain(a, b);
    const double tol = (b - a) * KS_tol_mach;
    double P[2];
    double *out[1] = {P};

    // A tenth of the tolerance below an interior knot: the span on the
    // requested side (knots 1 and 2 are equal: span 1 is empty).
    ASSERT_EQ(c.knot(1), c.knot(2));
    const double k3 = c.knot(3);
    ASSERT_TRUE(c.eval_n(ctx.get(), k3 - 0.1 * tol, true, out, 0));
    EXPECT_EQ(ctx->spanHint, 3);
    ASSERT_TRUE(c.eval_n(ctx.get(), k3 + 0.1 * tol, false, out, 0));
    EXPECT_EQ(ctx->spanHint, 2);
    ASSERT_TRUE(c.eval_n(ctx.get(), k3, false, out, 0));
    EXPECT_EQ(ctx->spanHint, 2);
    ASSERT_TRUE(c.eval_n(ctx.get(), k3, true, out, 0));
    EXPECT_EQ(ctx->spanHint, 3);
    ASSERT_TRUE(c.eval_n(ctx.get(), c.knot(2), false, out, 0));
    EXPECT_EQ(ctx->spanHint, 0);
    // Open ends stay on the end spans; beyond them the end spans extend.
    ASSERT_TRUE(c.eval_n(ctx.get(), a, false, out, 0));
    EXPECT_EQ(ctx->spanHint, 0);
    ASSERT_TRUE(c.eval_n(ctx.get(), b, true, out, 0));
    EXPECT_EQ(ctx->spanHint, 4);
    ASSERT_TRUE(c.eval_n(ctx.get(), b + 1.0, true, out, 0));
    EXPECT_EQ(ctx->spanHint, 4);
    EXPECT_EQ(ctx->t, b + 1.0);
    ASSERT_TRUE(c.eval_n(ctx.get(), a - 1.0, true, out, 0));
    EXPECT_EQ(ctx->spanHint, 0);

    // The exact middle of a span loads forward (local knot 1 is the span's
    // end knot); past the middle reversed.
    SplinePtr u(make_spline(2, 3, 0, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8},
                            {0, 0, 1, 2, 2, 1, 3, 0, 4, 2, 5, 1, 6, 0}));
    ksCompactSpline cu(u.get());
    ASSERT_TRUE(cu.eval_n(ctx.get(), 4.5, true, out, 0));
    EXPECT_EQ(ctx->spanHint, 2);
    EXPECT_EQ(ctx->loc[0], 4.0);
    EXPECT_EQ(ctx->loc[1], 5.0);
    ASSERT_TRUE(cu.eval_n(ctx.get(), std::nextafter(4.5, 5.0), true, out, 0));
    EXPECT_EQ(ctx->loc[0], 5.0);
    EXPECT_EQ(ctx->loc[1], 4.0);

    // Periodic: side true at the end goes to span 0 at the start, side
    // false at the start to the last span at the end; the points agree
    // with the kernel's at the other end.
    SplinePtr per = periodic_cubic();
    ksCompactSpline pc(per.get());
    ContextPtr pctx(zmKS::getSplineEvalCtx(&pc));
    double s, e;
    pc.getDomain(s, e);
    double D[2];
    double *pd[2] = {P, D};
    ASSERT_TRUE(pc.eval_n(pctx.get(), e, true, pd, 1));
    EXPECT_EQ(pctx->spanHint, 0);
    EXPECT_EQ(pctx->t, s);
    std::vector<double> want = kernel_eval(per.get(), s, true, 1);
    EXPECT_LE(rel_diff(P, want.data(), 2), 1e-12);
    EXPECT_LE(rel_diff(D, want.data() + 2, 2), 1e-12);
    ASSERT_TRUE(pc.eval_n(pctx.get(), s, false, pd, 1));
    EXPECT_EQ(pctx->spanHint, pc.span - 1);
    EXPECT_EQ(pctx->t, e);
    want = kernel_eval(per.get(), e, false, 1);
    EXPECT_LE(rel_diff(P, want.data(), 2), 1e-12);
    EXPECT_LE(rel_diff(D, want.data() + 2, 2), 1e-12);
    // Whole periods away the same point.
    const double t = s + 0.37 * (e - s);
    std::vector<double> here = compact_eval(pc, pctx.get(), t, true, 1);
    for (double shift : {-3.0, 2.0, 1000.0}) {
        std::vector<double> there = compact_eval(pc, pctx.get(), t + shift * (e - s), true, 1);
        ASSERT_EQ(there.size(), 4u);
        EXPECT_LE(rel_diff(there.data(), here.data(), 2), 1e-9) << shift;
    }

    // Empty spans are never evaluated: the circle's double knots.
    SplinePtr circle = full_circle();
    ksCompactSpline fc(circle.get());
    ContextPtr fctx(zmKS::getSplineEvalCtx(&fc));
    double Q[3];
    double *q[1] = {Q};
    for (double k : {1.0, 2.0, 3.0})
        for (bool side : {true, false}) {
            ASSERT_TRUE(fc.eval_n(fctx.get(), k, side, q, 0));
            const int i = fctx->spanHint;
            EXPECT_LT(fc.knot(i), fc.knot(i + 1)) << k << side;
            EXPECT_EQ(side ? fc.knot(i) : fc.knot(i + 1), k) << k << side;
        }
}

// Equal weights: the weights are dropped once the spline knows them equal,
// and the points are those of the plain spline.
TEST(CompactSplineEval, EqualWeightsEvaluateAsPlain)
{
    SplinePtr plain = random_spline(3, 3, 4, true, 19);
    std::vector<double> pts;
    for (const auto &p : control_points(plain.get()))
        pts.insert(pts.end(), {p[0], p[1], p[2], 2.5});
    SplinePtr rat(make_spline(3, 3, 1, 0, spline_knots(plain.get()), pts));
    ksCompactSpline r(rat.get()), p(plain.get());
    EXPECT_TRUE(r.reallyRat);
    r.setReallyRational(1e-9);
    EXPECT_FALSE(r.reallyRat);
    ContextPtr ctx(zmKS::getSplineEvalCtx(&r));
    EXPECT_EQ(ctx->dimh, 3);
    EXPECT_FALSE(ctx->rational);
    for (double t : {p.knot(0), 0.5 * (p.knot(1) + p.knot(2)), p.knot(4)}) {
        const std::vector<double> a = compact_eval(r, nullptr, t, true, 2);
        const std::vector<double> b = compact_eval(p, nullptr, t, true, 2);
        EXPECT_EQ(a, b) << t;
    }
}

// Refused input: no object, non-finite parameters, orders and degrees the
// contexts do not hold, a zero weight at the point.  Nothing is written.
TEST(CompactSplineEval, RefusedEvaluationsWriteNothing)
{
    SplinePtr bs = quarter_circle3();
    ksCompactSpline c(bs.get());
    ContextPtr ctx(zmKS::getSplineEvalCtx(&c));
    double P[3] = {7, 7, 7};
    double *out[1] = {P};
    for (double t : {std::numeric_limits<double>::quiet_NaN(),
                     std::numeric_limits<double>::infinity(),
                     -std::numeric_limits<double>::infinity()}) {
        EXPECT_FALSE(c.eval_n(ctx.get(), t, true, out, 0));
        EXPECT_FALSE(c.eval(t, P));
    }
    EXPECT_FALSE(c.eval_n(ctx.get(), 0.5, true, out, -1));
    EXPECT_FALSE(c.eval_n(ctx.get(), 0.5, true, out, zmKS::kCompactSplineMaxOrder + 1));
    EXPECT_FALSE(c.eval_n(nullptr, 0.5, true, out, 0));
    EXPECT_FALSE(c.eval_n(ctx.get(), 0.5, true, nullptr, 0));
    ksCompactSpline empty;
    EXPECT_FALSE(empty.eval(ctx.get(), 0.5, P));
    EXPECT_FALSE(empty.eval(0.5, P));
    EXPECT_EQ(P[0], 7.0);

    // Zero weights at the point.
    ksCompactSpline z(c);
    for (int i = 0; i < z.ncvs; ++i)
        z.CV(i)[3] = i < 2 ? 0.0 : 1.0;
    z.modified();
    EXPECT_FALSE(z.eval(ctx.get(), 0.0, P));
    EXPECT_EQ(P[0], 7.0);
    EXPECT_TRUE(z.eval(ctx.get(), 1.0, P));

    // A degree above what contexts hold.
    ksCompactSpline high(1, zmKS::kCompactSplineMaxDegree + 1, 0, 2, false);
    ASSERT_NE(high.block, nullptr);
    EXPECT_EQ(zmKS::getSplineEvalCtx(&high), nullptr);
    EXPECT_FALSE(high.eval(0.0, P));
    EXPECT_FALSE(high.eval(ctx.get(), 0.0, P));

    EXPECT_EQ(zmKS::getSplineEvalCtx(0, 3, 3), nullptr);
    EXPECT_EQ(zmKS::getSplineEvalCtx(3, 0, 0), nullptr);
    EXPECT_EQ(zmKS::getSplineEvalCtx(3, 3, 5), nullptr);
    EXPECT_EQ(zmKS::getSplineEvalCtx(static_cast<const ks_spline *>(nullptr)), nullptr);
    EXPECT_EQ(zmKS::getSplineEvalCtx(static_cast<const ksCompactSpline *>(nullptr)), nullptr);
    ContextPtr fromKernel(zmKS::getSplineEvalCtx(bs.get()));
    ASSERT_NE(fromKernel, nullptr);
    EXPECT_EQ(fromKernel->dimh, 4);
    EXPECT_TRUE(fromKernel->rational);
}

// A context grows for higher orders and follows the spline it evaluates.
TEST(CompactSplineEval, ContextsGrowAndFollowTheSpline)
{
    ksCompactSplineEval ctx;
    EXPECT_EQ(ctx.capacity, 0);
    ASSERT_TRUE(ctx.setup(2, 3, 3));
    EXPECT_EQ(ctx.capacity, 3);
    EXPECT_EQ(ctx.degree, 2);
    SplinePtr bs = random_spline(3, 2, 4, true, 23);
    ksCompactSpline c(bs.get());
    const double t = 0.5 * (c.knot(1) + c.knot(2));
    const std::vector<double> got = compact_eval(c, &ctx, t, true, 3);
    EXPECT_EQ(ctx.capacity, 4);
    ASSERT_EQ(got.size(), 12u);
    EXPECT_EQ(got[9], 0.0);
    // A context set up for another spline is set up again.
    SplinePtr other = quarter_circle3();
    ksCompactSpline q(other.get());
    const std::vector<double> arc = compact_eval(q, &ctx, 0.25, true, 1);
    ASSERT_EQ(arc.size(), 6u);
    EXPECT_EQ(ctx.degree, 3);
    EXPECT_TRUE(ctx.rational);
    EXPECT_NEAR(std::hypot(arc[0], arc[1]), 1.0, 1e-15);
    // The three-argument forms are eval_n from above.
    double P[3], D1[3], D2[3];
    ASSERT_TRUE(q.eval(&ctx, 0.25, P, D1, D2));
    const std::vector<double> n2 = compact_eval(q, &ctx, 0.25, true, 2);
    EXPECT_EQ(std::vector<double>(D2, D2 + 3), std::vector<double>(n2.begin() + 6, n2.end()));
    ASSERT_TRUE(q.eval(0.25, P, D1));
    EXPECT_EQ(std::vector<double>(D1, D1 + 3), std::vector<double>(n2.begin() + 3, n2.begin() + 6));
    // Null entries are skipped.
    double *sparse[3] = {nullptr, nullptr, D2};
    ASSERT_TRUE(q.eval_n(&ctx, 0.25, true, sparse, 2));
}

namespace {

int g_locks = 0, g_unlocks = 0;
void count_lock() { ++g_locks; }
void count_unlock() { ++g_unlocks; }

bool g_held = false, g_hook_under_lock = false;
void held_lock() { g_held = true; }
void held_unlock() { g_held = false; }
void *watching_al(size_t bytes)
{
    g_hook_under_lock = g_hook_under_lock || g_held;
    return ks_default_al_mem(bytes);
}
void watching_dal(void **p, size_t bytes)
{
    g_hook_under_lock = g_hook_under_lock || g_held;
    ks_default_dal_mem(p, bytes);
}

struct SplinePool : ::testing::Test {
    void SetUp() override { g_locks = g_unlocks = 0; }
    void TearDown() override
    {
        ks_lock_init_func(nullptr, nullptr);
        zmKS::releaseSplineEvalCtxPool();
    }
};

} // namespace

TEST_F(SplinePool, ContextsArePooledOnlyWithLockHooks)
{
    SplinePtr bs = random_spline(2, 3, 8, true, 29);
    ksCompactSpline c(bs.get());
    // Without lock hooks (the 32-bit edition starts with hooks that do
    // nothing, and earlier tests may have left contexts pooled: this test
    // takes the hooks away and empties the pool first).
    ks_lock_init_func(nullptr, nullptr);
    zmKS::releaseSplineEvalCtxPool();
    KsCountingMemory mem;
    ksCompactSplineEval *a = zmKS::getSplineEvalCtx(3, 2, 3);
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->rational);
    zmKS::returnSplineEvalCtx(a);
    EXPECT_EQ(mem.live(), 0u);
    zmKS::returnSplineEvalCtx(nullptr);

    ks_lock_init_func(count_lock, count_unlock);
    a = zmKS::getSplineEvalCtx(5, 3, 4);
    ASSERT_NE(a, nullptr);
    zmKS::returnSplineEvalCtx(a);
    ksCompactSplineEval *b = zmKS::getSplineEvalCtx(2, 3, 3);
    EXPECT_EQ(a, b);
    EXPECT_EQ(b->degree, 2);
    EXPECT_FALSE(b->rational);
    zmKS::returnSplineEvalCtx(b);
    EXPECT_EQ(g_locks, g_unlocks);
    EXPECT_GE(g_locks, 3);

    // Pooled evaluation carries the span hint through the spline.
    double P[2];
    ASSERT_TRUE(c.eval(0.5 * (c.knot(5) + c.knot(6)), P));
    EXPECT_EQ(c.spanHint, 5);
    ks_lock_init_func(nullptr, nullptr);
    zmKS::releaseSplineEvalCtxPool();
    EXPECT_EQ(mem.live(), 0u);
    EXPECT_EQ(mem.wrong_sizes(), 0);
}

TEST_F(SplinePool, NoMemoryHookUnderTheLock)
{
    ks_mem_init_func(watching_al, watching_dal);
    ks_lock_init_func(held_lock, held_unlock);
    g_hook_under_lock = false;
    std::vector<ksCompactSplineEval *> taken;
    for (int k = 0; k < 20; ++k)
        taken.push_back(zmKS::getSplineEvalCtx(3, 3, 3));
    for (ksCompactSplineEval *c : taken)
        zmKS::returnSplineEvalCtx(c);
    std::vector<ksCompactSplineEval *> again;
    for (int k = 0; k < 20; ++k)
        again.push_back(zmKS::getSplineEvalCtx(4, 2, 3));
    std::sort(taken.begin(), taken.end());
    std::sort(again.begin(), again.end());
    EXPECT_EQ(taken, again);
    for (ksCompactSplineEval *c : again)
        zmKS::returnSplineEvalCtx(c);
    ks_lock_init_func(nullptr, nullptr);
    zmKS::releaseSplineEvalCtxPool();
    ks_mem_init_func(nullptr, nullptr);
    EXPECT_FALSE(g_hook_under_lock);
}

// Every allocation of a pooled evaluation refused in turn: a failed
// evaluation or the right point, and the memory balanced.
TEST_F(SplinePool, RefusedAllocationsInTurn)
{
    SplinePtr bs = quarter_circle3();
    ksCompactSpline c(bs.get());
    for (bool locked : {false, true}) {
        if (locked)
            ks_lock_init_func(count_lock, count_unlock);
        long used;
        {
            KsCountingMemory mem;
            double P[3];
            ASSERT_TRUE(c.eval(0.5, P, P));
            used = mem.allocations();
            ks_lock_init_func(nullptr, nullptr);
            zmKS::releaseSplineEvalCtxPool();
            if (locked)
                ks_lock_init_func(count_lock, count_unlock);
        }
        ASSERT_GT(used, 0);
        for (long k = 0; k < used; ++k) {
            KsCountingMemory mem;
            mem.fail_once(k);
            double P[3] = {7, 7, 7}, D[3];
            const bool ok = c.eval(0.5, P, D);
            mem.fail_from(-1);
            if (ok)
                EXPECT_NEAR(std::hypot(P[0], P[1]), 1.0, 1e-15) << k;
            else
                EXPECT_EQ(P[0], 7.0) << k;
            ks_lock_init_func(nullptr, nullptr);
            zmKS::releaseSplineEvalCtxPool();
            if (locked)
                ks_lock_init_func(count_lock, count_unlock);
            EXPECT_EQ(mem.live(), 0u) << k;
            EXPECT_EQ(mem.wrong_sizes(), 0) << k;
        }
    }

    // A context that cannot grow stays usable at its old size.
    ksCompactSplineEval ctx;
    ASSERT_TRUE(ctx.setup(3, 3, 4));
    {
        KsCountingMemory mem;
        mem.refuse_allocations(true);
        double P[3];
        double *out[6] = {P, nullptr, nullptr, nullptr, nullptr, nullptr};
        EXPECT_FALSE(c.eval_n(&ctx, 0.5, true, out, 5));
        EXPECT_EQ(ctx.capacity, 4);
        EXPECT_TRUE(c.eval_n(&ctx, 0.5, true, out, 3));
        EXPECT_NEAR(std::hypot(P[0], P[1]), 1.0, 1e-15);
        mem.refuse_allocations(false);
    }
}
