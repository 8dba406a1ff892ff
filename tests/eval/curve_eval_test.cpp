// Span, spline and curve evaluation against independent references.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include "curve/editing/curve_edit.h"
#include "curve/procedural/procedural_spline.h"
#include "eval/curve_eval.h"
#include "eval/span_location.h"
#include "eval_test_util.h"
#include "ks_test.h"
#include "object/model/attributes.h"
#include "object/model/class_registry.h"
#include "object/curve/curve_record.h"
#include "object/model/derived_data.h"
#include "core/hooks.h"
#include "object/spline/spline_record.h"
#include "core/tolerance.h"
#include "owned_objects.h"
#include "point_chain.h"

namespace {

// Sums the four cubic Bernstein weights over the points packed in D, dim numbers per point. The
// weights are plain polynomials in t, so a t outside [0, 1] continues the same cubic, which the
// extrapolation test relies on for t = 1.5 and t = -0.5.
std::vector<double> bernstein_cubic(const std::vector<double> &D, int dim, double t)
{
    const double s = 1.0 - t;
    // At t = 0.5 the weights are 1/8, 3/8, 3/8 and 1/8. They add up to 1 for any t, even where
    // some turn negative.
    const double b[4] = {s * s * s, 3 * t * s * s, 3 * t * t * s, t * t * t};
    std::vector<double> P(static_cast<size_t>(dim), 0.0);
    for (int i = 0; i < 4; ++i)
        for (int e = 0; e < dim; ++e)
            P[static_cast<size_t>(e)] += b[i] * D[static_cast<size_t>(i * dim + e)];
    return P;
}

// Adds nothing to its base, which supplies the mem counter that the allocation tests read.
struct CurveEvalTest : BalancedMemoryTest {};

// ------------------------------------------------------------ span kernel

TEST_F(CurveEvalTest, CubicBezierSpanAtItsEnd)
{
    const std::vector<double> D = {0, 0, 1, 1, 2, 0, 3, 4, -1, 5, 1, 2};
    // With m = 3, six knots give one span on [0, 1], and one span of a cubic needs 3 + 1 = 4
    // points, here of dimension 3.
    SplinePtr bs(make_spline(3, 3, 0, 0, {0, 0, 0, 1, 1, 1}, D));
    ks_spline *s = bs.get();
    double out[6][3];
    // The filler 999 proves that the orders above the degree are really written as zeros and not
    // just left alone.
    for (auto &row : out)
        row[0] = row[1] = row[2] = 999;
    double *ptr[6] = {out[0], out[1], out[2], out[3], out[4], out[5]};
    ASSERT_EQ(ks_eval_span_n(1.0, 5, s, ptr), 0);
    for (int e = 0; e < 3; ++e) {
        const double d0 = D[e], d1 = D[3 + e], d2 = D[6 + e], d3 = D[9 + e];
        // End values of a cubic Bézier over a unit interval, taken from backward differences of
        // the points. For e = 0 the points are 0, 1, 3, 5, so the value is 5, the first derivative
        // 3 * (5 - 3) = 6, the second 6 * (5 - 6 + 1) = 0 and the third 6 * (5 - 9 + 3 - 0) = -6.
        EXPECT_DOUBLE_EQ(out[0][e], d3);
        EXPECT_DOUBLE_EQ(out[1][e], 3 * (d3 - d2));
        EXPECT_DOUBLE_EQ(out[2][e], 6 * (d3 - 2 * d2 + d1));
        EXPECT_DOUBLE_EQ(out[3][e], 6 * (d3 - 3 * d2 + 3 * d1 - d0));
        EXPECT_EQ(out[4][e], 0.0);
        EXPECT_EQ(out[5][e], 0.0);
    }

    // Null entries are skipped; the fixed-order forms agree.
    double P[3], D2[3], Q[3], Q1[3], Q2[3];
    double *sparse[3] = {P, nullptr, D2};
    ASSERT_EQ(ks_eval_span_n(0.25, 2, s, sparse), 0);
    ASSERT_EQ(ks_eval_span_2(0.25, s, Q, Q1, Q2), 0);
    const auto B = bernstein_cubic(D, 3, 0.25);
    for (int e = 0; e < 3; ++e) {
        // Exact equality holds the general-order and fixed-order forms to the same result; only
        // the independent Bernstein sum gets a tolerance for rounding.
        EXPECT_EQ(P[e], Q[e]);
        EXPECT_EQ(D2[e], Q2[e]);
        EXPECT_NEAR(P[e], B[static_cast<size_t>(e)], 1e-14);
    }
    ASSERT_EQ(ks_eval_span_0(0.25, s, Q), 0);
    EXPECT_EQ(P[0], Q[0]);
    ASSERT_EQ(ks_eval_span_1(0.25, s, Q, Q1), 0);
    // The array has a single entry, so an order taken as anything above 0 would read past its end.
    double *neg[1] = {Q2};
    EXPECT_EQ(ks_eval_span_n(0.25, -3, s, neg), 0) << "a negative order counts as 0";
    EXPECT_EQ(Q2[0], P[0]);
}

TEST_F(CurveEvalTest, EmptyCursorSpanAndNullSpline)
{
    SplinePtr bs(make_spline(2, 3, 0, 0, {0, 0, 0, 1, 1, 1}, {0, 0, 1, 1, 2, 0, 3, 3}));
    ks_spline *s = bs.get();
    s->node = s->node0->prev; // inside the clamped run: an empty span
    // Both outputs start at 999, so any write before the empty span is noticed would show.
    double P[2] = {999, 999}, D1[2] = {999, 999};
    EXPECT_EQ(ks_eval_span_1(0.5, s, P, D1), -1);
    EXPECT_EQ(P[0], 999.0) << "nothing written";
    EXPECT_EQ(D1[1], 999.0);
    s->node = nullptr;
    // A spline without a cursor yields the same -1 as an empty span, while a missing spline has a
    // code of its own: -4 from the span functions, -2 from ks_eval_Bez and -1 from ks_eval_bs.
    EXPECT_EQ(ks_eval_span_0(0.5, s, P), -1);
    EXPECT_EQ(ks_eval_span_0(0.5, nullptr, P), -4);
    EXPECT_EQ(ks_eval_span_n(0.5, 2, nullptr, nullptr), -4);
    EXPECT_EQ(ks_eval_span(0.5, 2, nullptr, nullptr), -4);
    EXPECT_EQ(ks_eval_hspan(0.5, 2, nullptr, nullptr), -4);
    EXPECT_EQ(ks_eval_Bez(0.5, 2, nullptr, nullptr), -2);
    EXPECT_EQ(ks_eval_bs(0.5, 2, nullptr, nullptr), -1);
}

// Quarter circle x^2 + y^2 = 1 from (1, 0) to (0, 1), stored with rat 1 or
// with rat -1.
SplinePtr quarter_circle(int rat)
{
    // The middle weight of a 90 degree arc is the cosine of half its angle, cos 45° = sqrt(0.5).
    const double w = std::sqrt(0.5);
    const double P[3][3] = {{1, 0, 1}, {1, 1, w}, {0, 1, 1}};
    std::vector<double> pts;
    for (const auto &p : P) {
        // With rat -1 the coordinates are stored already multiplied by their weight, so the middle
        // point (1, 1) becomes (w, w, w). With rat 1 they stay Euclidean and the weight just
        // follows them.
        const double f = rat == -1 ? p[2] : 1.0;
        pts.insert(pts.end(), {p[0] * f, p[1] * f, p[2]});
    }
    return SplinePtr(make_spline(2, 2, rat, 0, {0, 0, 1, 1}, pts));
}

TEST_F(CurveEvalTest, RationalQuarterCircleInBothStorages)
{
    SplinePtr a = quarter_circle(1), b = quarter_circle(-1);
    for (int i = 0; i <= 64; ++i) {
        const double t = i / 64.0;
        // A chain built with (4, 2) holds the orders 0 to 4 of a 2-D point, hence the inclusive
        // bound of the loop over k.
        PointChain ca(4, 2), cb(4, 2);
        ASSERT_EQ(ks_eval_bs(t, 4, a.get(), ca.head()), 1);
        ASSERT_EQ(ks_eval_bs(t, 4, b.get(), cb.head()), 1);
        // Bitwise equality is a fair demand here: the coordinates are 0 or 1, so multiplying them
        // by w loses nothing and both storages describe exactly the same homogeneous points.
        for (size_t k = 0; k <= 4; ++k)
            for (size_t e = 0; e < 2; ++e)
                EXPECT_EQ(ca[k][e], cb[k][e]) << "t = " << t << ", order " << k;
        const double r = std::hypot(ca[0][0], ca[0][1]);
        EXPECT_LE(std::fabs(r - 1.0), 1e-14) << "t = " << t;
        // The tangent is perpendicular to the radius, and the speed's
        // derivative matches |D1|' = (D1 . D2) / |D1| of a circle: the
        // acceleration's normal part is |D1|^2 towards the centre.
        EXPECT_NEAR(ca[0][0] * ca[1][0] + ca[0][1] * ca[1][1], 0.0, 1e-13);
        const double v2 = ca[1][0] * ca[1][0] + ca[1][1] * ca[1][1];
        // Differentiating P . P' = 0 once more gives P' . P' + P . P'' = 0, so -P . P'' has to
        // equal |P'|^2 at whatever speed the arc is run through.
        const double an = -(ca[0][0] * ca[2][0] + ca[0][1] * ca[2][1]);
        EXPECT_NEAR(an, v2, 1e-12 * v2);
    }
}

TEST_F(CurveEvalTest, ZeroWeightAtThePointIsAFailure)
{
    // Homogeneous storage with weight 0 at the start point.
    SplinePtr bs(make_spline(2, 2, -1, 0, {0, 0, 1, 1}, {1, 0, 0, 1, 1, 1, 0, 1, 1}));
    double P[2] = {999, 999}, D1[2];
    EXPECT_EQ(ks_eval_span_1(0.0, bs.get(), P, D1), -1);
    EXPECT_EQ(P[0], 1.0) << "the homogeneous row is handed out uncorrected";
    EXPECT_EQ(P[1], 0.0);
    // The weight at 0.5 is 0.25 * 0 + 0.5 * 1 + 0.25 * 1 = 0.75, so the division works and the
    // same spline evaluates normally.
    EXPECT_EQ(ks_eval_span_1(0.5, bs.get(), P, D1), 0);
}

// ----------------------------------------------------- random references

struct RandomSpline {
    int dim, m, rat;
    std::vector<double> knots, pts;
};

RandomSpline random_spline(std::mt19937 &rng, int dim, int m, int rat, bool clamped)
{
    std::uniform_real_distribution<double> coord(-3, 3), weight(0.4, 2.5), step(0.2, 1.3);
    std::uniform_int_distribution<int> spans(1, 5), mult(1, m);
    RandomSpline r{dim, m, rat, {}, {}};
    const int n_distinct = spans(rng);
    double t = -1.7;
    std::vector<double> breaks;
    for (int i = 0; i <= n_distinct; ++i) {
        breaks.push_back(t);
        t += step(rng);
    }
    // The m - 1 knots before the domain either repeat the first break or lead up to it in steps of
    // 0.7. For m = 3 the unclamped offsets are -1.4 and then -0.7, which keeps the knots
    // ascending.
    for (int k = 0; k < m - 1; ++k)
        r.knots.push_back(clamped ? breaks.front() : breaks.front() - (m - 1 - k) * 0.7);
    for (size_t i = 0; i < breaks.size(); ++i) {
        // End breaks are entered once, because the loops before and after this one add their other
        // m - 1 knots.
        const int mu = (i == 0 || i + 1 == breaks.size()) ? 1 : mult(rng);
        for (int k = 0; k < mu; ++k)
            r.knots.push_back(breaks[i]);
    }
    for (int k = 0; k < m - 1; ++k)
        r.knots.push_back(clamped ? breaks.back() : breaks.back() + (k + 1) * 0.6);
    // Number of spans with the empty ones included, which also fixes the number of points at n +
    // m. For m = 3 with one interior double knot there are 8 knots, so n = 3 and 6 points are
    // needed.
    const int n = static_cast<int>(r.knots.size()) - 2 * m + 1;
    for (int i = 0; i < n + m; ++i) {
        // One weight serves the whole point: for rat -1 it multiplies each coordinate and is then
        // stored behind them.
        const double w = rat ? weight(rng) : 1.0;
        for (int e = 0; e < dim; ++e)
            r.pts.push_back(rat == -1 ? coord(rng) * w : coord(rng));
        if (rat)
            r.pts.push_back(w);
    }
    return r;
}

// The stored data seen as (Euclidean + weight) for the Cox-de Boor sum.
std::vector<double> as_rat1(const RandomSpline &r)
{
    // Data with rat 0 or 1 already has the form the reference expects.
    if (r.rat != -1)
        return r.pts;
    std::vector<double> p = r.pts;
    // Each stored point takes dim + 1 numbers with its weight last. The weight itself is left
    // unchanged, so the divisions within a point share the same divisor.
    const int dimh = r.dim + 1;
    for (size_t i = 0; i < p.size(); i += static_cast<size_t>(dimh))
        for (int e = 0; e < r.dim; ++e)
            p[i + static_cast<size_t>(e)] /= p[i + static_cast<size_t>(r.dim)];
    return p;
}

TEST_F(CurveEvalTest, RandomSplinesAgainstCoxDeBoorAndDifferences)
{
    std::mt19937 rng(20240611);
    std::uniform_real_distribution<double> unit(0, 1);
    int checked = 0;
    // The trial number counts through all combinations like mixed digits: 5 degrees, 4 dimensions,
    // 3 storages and 2 kinds of ends make 120, so 240 trials meet each one twice. Trial 87, for
    // example, gives m = 3, dim = 2, rat = 0 and unclamped ends.
    for (int trial = 0; trial < 240; ++trial) {
        const int m = 1 + trial % 5;
        const int dim = 1 + (trial / 5) % 4;
        const int rat = (trial / 20) % 3 - 1;
        const bool clamped = (trial / 60) % 2 == 0;
        const RandomSpline r = random_spline(rng, dim, m, rat, clamped);
        SplinePtr bs(make_spline(dim, m, rat, 0, r.knots, r.pts));
        ASSERT_NE(bs, nullptr);
        const CoxDeBoor cox(r.knots, m);
        // The Cox-de Boor sum sees rat -1 data divided back to Euclidean points, so a single
        // reference covers both rational storages.
        const std::vector<double> ref = as_rat1(r);
        // The domain runs from node0 to noden; the outer knots beyond them only shape the basis
        // functions.
        const double a = *bs->node0->t, b = *bs->noden->t;
        // Two orders above the degree are requested, to cover the zeros of plain splines as well
        // as the nonzero high derivatives of rational ones.
        const int n = m + 2;
        for (int j = 0; j < 6; ++j) {
            const double t = a + (b - a) * unit(rng);
            // Stay clear of knots so that finite differences see one piece.
            bool near_knot = false;
            for (double k : r.knots)
                near_knot = near_knot || std::fabs(t - k) < 1e-3;
            // The margin of 1e-3 is far wider than the difference step of 1e-6, so t - h and t + h
            // lie on the same polynomial piece as t.
            if (near_knot)
                continue;
            PointChain c(n, dim);
            ASSERT_EQ(ks_eval_bs(t, n, bs.get(), c.head()), 1);
            const auto P = cox.point(ref, dim, rat == 0 ? 0 : 1, t);
            const double scale = 1.0 + evaltest::max_abs(P);
            for (int e = 0; e < dim; ++e)
                EXPECT_NEAR(c[0][static_cast<size_t>(e)], P[static_cast<size_t>(e)],
                            1e-13 * scale);
            // Order k against the central difference of order k - 1.
            const double h = 1e-6;
            PointChain lo(n, dim), hi(n, dim);
            ASSERT_EQ(ks_eval_bs(t - h, n, bs.get(), lo.head()), 1);
            ASSERT_EQ(ks_eval_bs(t + h, n, bs.get(), hi.head()), 1);
            // Each order is checked against the one below it, and order 0 was compared with the
            // reference sum, so the checks form a chain from the position up to order n.
            for (size_t k = 1; k <= static_cast<size_t>(n); ++k) {
                // The allowed error grows with the derivatives, which can become large on short
                // spans; the added 1 keeps it usable where they vanish.
                const double mag = 1.0 + evaltest::max_abs(c[k]) + evaltest::max_abs(c[k - 1]);
                for (size_t e = 0; e < static_cast<size_t>(dim); ++e) {
                    const double fd = (hi[k - 1][e] - lo[k - 1][e]) / (2 * h);
                    EXPECT_NEAR(c[k][e], fd, 1e-5 * mag)
                        << "trial " << trial << ", order " << k << ", m " << m << ", rat " << rat;
                }
                // A polynomial of degree m has no derivative above order m, so these must be
                // exactly 0. Rational splines are left out because their quotient keeps nonzero
                // derivatives of higher order.
                if (!rat && k > static_cast<size_t>(m)) {
                    for (size_t e = 0; e < static_cast<size_t>(dim); ++e) {
                        EXPECT_EQ(c[k][e], 0.0);
                    }
                }
            }
            ++checked;
        }
    }
    // Samples close to a knot are dropped, so this makes sure that enough of the 240 * 6 = 1440
    // remained for the test to mean something.
    EXPECT_GT(checked, 500);
}

TEST_F(CurveEvalTest, ThreadsEvaluatingTheirOwnSplinesGetTheirOwnAnswers)
{
    // Rational and quintic splines take the general path of ks_eval_bs and
    // ks_eval_bs_frenet, which wraps the spline in a one-spline curve: two
    // threads must never evaluate each other's spline through it.
    std::mt19937 rng(77);
    const RandomSpline ra = random_spline(rng, 3, 5, 1, true);
    const RandomSpline rb = random_spline(rng, 3, 3, 1, false);
    SplinePtr a(make_spline(3, 5, 1, 0, ra.knots, ra.pts));
    SplinePtr b(make_spline(3, 3, 1, 0, rb.knots, rb.pts));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Stores its results instead of asserting, so the same code runs on the main thread and on the
    // workers, and the comparison waits until both have finished.
    const auto sweep = [](ks_spline *bs, std::vector<double> &out) {
        const double t0 = *bs->node0->t, t1 = *bs->noden->t;
        PointChain c(2, 3);
        for (int i = 0; i <= 20000; ++i) {
            // 7919 and 20001 have no common factor, so the product modulo 20001 visits each of the
            // 20001 sample positions once, both ends included, in an order that jumps about and
            // keeps moving the span cursor. The largest product, about 1.58e8, still fits an int.
            const double t = t0 + (t1 - t0) * ((i * 7919) % 20001) / 20000.0;
            double T[3], k = 0, N[3], B[3], tau = 0;
            if (ks_eval_bs(t, 2, bs, c.head()) < 0 ||
                ks_eval_bs_frenet(t, bs, T, &k, N, B, &tau) < 0) {
                // A failed sample leaves one marker instead of its usual 13 numbers, so a failure
                // in only one of the runs makes the vectors differ.
                out.push_back(-1e300);
                continue;
            }
            for (size_t e = 0; e < 3; ++e)
                out.insert(out.end(), {c[0][e], c[1][e], c[2][e], T[e]});
            out.push_back(k);
        }
    };
    std::vector<double> alone_a, alone_b, both_a, both_b;
    // The single-threaded runs come first and serve as the expected answers.
    sweep(a.get(), alone_a);
    sweep(b.get(), alone_b);
    // Each thread touches only its own spline and its own output vector, so any difference must
    // come from state inside the library. Both joins have to come before the vectors are read.
    std::thread ta([&] { sweep(a.get(), both_a); });
    std::thread tb([&] { sweep(b.get(), both_b); });
    ta.join();
    tb.join();
    // The comparison is exact, since the same inputs must give the same bits whether or not
    // another thread is evaluating.
    EXPECT_TRUE(both_a == alone_a);
    EXPECT_TRUE(both_b == alone_b);
}

TEST_F(CurveEvalTest, RationalDerivativesAboveTheDegree)
{
    std::mt19937 rng(7);
    const RandomSpline r = random_spline(rng, 3, 3, 1, true);
    SplinePtr bs(make_spline(3, 3, 1, 0, r.knots, r.pts));
    const double a = *bs->node0->t, b = *bs->node0->next->t;
    // A point 37 % into the first span. Neighbouring breaks are at least 0.2 apart, so it lies
    // more than 0.07 from either knot and the differences stay on one piece.
    const double t = a + 0.37 * (b - a);
    PointChain c(6, 3), lo(6, 3), hi(6, 3);
    const double h = 1e-5;
    ASSERT_EQ(ks_eval_bs(t, 6, bs.get(), c.head()), 1);
    ASSERT_EQ(ks_eval_bs(t - h, 6, bs.get(), lo.head()), 1);
    ASSERT_EQ(ks_eval_bs(t + h, 6, bs.get(), hi.head()), 1);
    for (size_t k = 4; k <= 6; ++k) {
        // Without this check, derivatives wrongly returned as zero would agree with their own zero
        // differences and pass.
        EXPECT_GT(evaltest::max_abs(c[k]), 1e-6) << "order " << k;
        const double mag = evaltest::max_abs(c[k]) + evaltest::max_abs(c[k - 1]);
        for (size_t e = 0; e < 3; ++e)
            EXPECT_NEAR(c[k][e], (hi[k - 1][e] - lo[k - 1][e]) / (2 * h), 1e-4 * mag);
    }
}

TEST_F(CurveEvalTest, LargeDegreeAndDimensionUseScratchBlocks)
{
    // A Bézier span of degree 40 in 30 dimensions needs a table larger than
    // the one kept in the workspace record.
    const int m = 40, dim = 30;
    std::vector<double> knots(static_cast<size_t>(2 * m), 0.0);
    for (int i = m; i < 2 * m; ++i)
        knots[static_cast<size_t>(i)] = 2.0;
    std::vector<double> pts;
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> coord(-1, 1);
    for (int i = 0; i < (m + 1) * dim; ++i)
        pts.push_back(coord(rng));
    SplinePtr bs(make_spline(dim, m, 0, 0, knots, pts));
    const double t = 0.7, s = t / 2.0;
    // De Casteljau at s.
    std::vector<double> dc = pts;
    // Works in place: with i ascending, point i + 1 still holds the value of the previous round
    // when point i is blended with it. After m rounds the first point is the point on the curve.
    for (int r = 1; r <= m; ++r)
        for (int i = 0; i <= m - r; ++i)
            for (int e = 0; e < dim; ++e) {
                double &x = dc[static_cast<size_t>(i * dim + e)];
                x = (1 - s) * x + s * dc[static_cast<size_t>((i + 1) * dim + e)];
            }
    std::vector<double> P(static_cast<size_t>(dim)), D1(static_cast<size_t>(dim));
    // Counted after the spline and the reference data are built, so only the evaluation itself
    // falls between the two readings.
    const long before = mem.allocations();
    ASSERT_EQ(ks_eval_span_1(t, bs.get(), P.data(), D1.data()), 0);
    EXPECT_EQ(mem.allocations(), before) << "scratch comes from ks_alloca, not the heap hook";
    for (int e = 0; e < dim; ++e)
        EXPECT_NEAR(P[static_cast<size_t>(e)], dc[static_cast<size_t>(e)], 1e-12);
}

TEST_F(CurveEvalTest, OrdinaryEvaluationDoesNotAllocate)
{
    SplinePtr a = quarter_circle(1);
    CurvePtr crv(ks_bld_crv(2));
    // The new spline gets no holder of its own; once appended, it is left to the curve to release.
    ks_crv_app_bs(crv.get(), make_spline(2, 3, 0, 0, {0, 0, 0, 1, 2, 2, 2},
                                        {0, 0, 1, 1, 2, 0, 3, 1, 4, 4}));
    ks_set_form_crv_value(crv.get(), 0);
    ks_set_form_bs_value(a.get(), 0);
    PointChain c(6, 2);
    const long before = mem.allocations();
    // The last pass reaches both ends exactly: 49 / 49.0 = 1 for the arc and 49 / 24.5 = 2 for the
    // curve. The interior knot at 1 is crossed on the way, so cursor moves are covered too.
    for (int i = 0; i < 50; ++i) {
        EXPECT_GE(ks_eval_bs(i / 49.0, 6, a.get(), c.head()), 0);
        EXPECT_GE(ks_eval_crv(i / 24.5, 6, crv.get(), c.head()), 0);
    }
    EXPECT_EQ(mem.allocations(), before);
}

// -------------------------------------------------------- curve evaluation

TEST_F(CurveEvalTest, PeriodicCurveShiftsIntoItsPeriod)
{
    // Periodic cubic on [0, 2]: uniform knots of step 0.5, wrapped points.
    const std::vector<double> P = {1, 0, 0, 1, -1, 0, 0, -1};
    std::vector<double> pts = P;
    // Nine knots with m = 3 make 4 spans and call for 7 points. Repeating the first three points
    // (six numbers) behind the four distinct ones closes the curve smoothly.
    pts.insert(pts.end(), P.begin(), P.begin() + 6);
    CurvePtr crv(ks_bld_crv(2));
    ks_crv_app_bs(crv.get(), make_spline(2, 3, 0, 2, {-1, -0.5, 0, 0.5, 1, 1.5, 2, 2.5, 3}, pts));
    ks_set_form_crv_value(crv.get(), 2);

    double t = 2.5;
    PointChain shifted(2, 2), direct(2, 2);
    // 2.5 - 2 = 0.5 has no rounding error in binary, which is why the shifted and the direct
    // evaluation can be compared bit for bit.
    EXPECT_EQ(ks_eval_crv(t, 2, crv.get(), shifted.head()), 1);
    EXPECT_EQ(t, 2.5) << "the caller's value is not changed";
    EXPECT_EQ(ks_eval_crv(0.5, 2, crv.get(), direct.head()), 1);
    for (size_t k = 0; k <= 2; ++k)
        for (size_t e = 0; e < 2; ++e)
            EXPECT_EQ(shifted[k][e], direct[k][e]);

    EXPECT_EQ(ks_set_crv_t(crv.get(), &t), 1);
    EXPECT_EQ(t, 0.5) << "ks_set_crv_t shifts in place";
    // A value below the domain moves up by the period: -1.75 + 2 = 0.25.
    t = -1.75;
    EXPECT_EQ(ks_set_crv_t(crv.get(), &t), 1);
    EXPECT_EQ(t, 0.25);
    // Five million periods away from the domain. Doubles near 1e7 are about 1.9e-9 apart, so the
    // result is compared with a tolerance of 1e-8.
    t = 1e7 + 0.25;
    EXPECT_EQ(ks_set_crv_t(crv.get(), &t), 1);
    EXPECT_NEAR(t, 0.25, 1e-8);

    // The seam joins: position and derivatives agree at both ends.
    PointChain s0(2, 2), s1(2, 2);
    // Both ends evaluate as they are given: the first uses the first span and the second the last
    // span, so the two results come from different stored points and may differ by rounding.
    EXPECT_EQ(ks_eval_crv(0.0, 2, crv.get(), s0.head()), 1);
    EXPECT_EQ(ks_eval_crv(2.0, 2, crv.get(), s1.head()), 1);
    for (size_t k = 0; k <= 2; ++k)
        for (size_t e = 0; e < 2; ++e)
            EXPECT_NEAR(s0[k][e], s1[k][e], 1e-14);
}

TEST_F(CurveEvalTest, OpenCurveExtrapolatesTheEndSpans)
{
    const std::vector<double> D = {0, 0, 1, 2, 3, 2, 4, 0};
    CurvePtr crv(ks_bld_crv(2));
    ks_crv_app_bs(crv.get(), make_spline(2, 3, 0, 0, {0, 0, 0, 1, 1, 1}, D));
    ks_set_form_crv_value(crv.get(), 0);
    // One value past each end. At t = 1.5 the weights are -0.125, 1.125, -3.375 and 3.375, which
    // gives the point (4.5, -4.5). The return value 0 marks a parameter outside the domain, where
    // inside values return 1.
    for (double t : {1.5, -0.5}) {
        double x = t;
        PointChain c(1, 2);
        EXPECT_EQ(ks_eval_crv(x, 1, crv.get(), c.head()), 0);
        const auto B = bernstein_cubic(D, 2, t);
        EXPECT_NEAR(c[0][0], B[0], 1e-13);
        EXPECT_NEAR(c[0][1], B[1], 1e-13);
        EXPECT_EQ(ks_set_crv_t(crv.get(), &x), 0);
        EXPECT_EQ(x, t) << "an open curve is not shifted";
    }
}

TEST_F(CurveEvalTest, CurveParameterFailures)
{
    double t = 0.5;
    EXPECT_EQ(ks_set_crv_t(nullptr, &t), -1);
    // A curve without any spline has no domain to compare with, so it fails with the same -1 as a
    // null curve.
    CurvePtr empty(ks_bld_crv(2));
    EXPECT_EQ(ks_set_crv_t(empty.get(), &t), -1);
    PointChain c(0, 2);
    EXPECT_EQ(ks_eval_crv(0.5, 0, empty.get(), c.head()), -1);
    CurvePtr crv(ks_bld_crv(2));
    ks_crv_app_bs(crv.get(), make_spline(2, 1, 0, 0, {0, 1}, {0, 0, 1, 1}));
    EXPECT_EQ(ks_set_crv_t(crv.get(), nullptr), -1);
}

TEST_F(CurveEvalTest, InteriorKnotKeepsTheCurrentSpan)
{
    // C1 cubic: the double knot 1 leaves the second derivative free to jump.
    const std::vector<double> pts = {0, 0, 1, 2, 2, -1, 3, 1, 5, 0, 6, 2};
    CurvePtr crv(ks_bld_crv(2));
    // Spans by index from node0: 0 is [0, 1], 1 is the empty [1, 1] and 2 is [1, 2].
    ks_crv_app_bs(crv.get(), make_spline(2, 3, 0, 0, {0, 0, 0, 1, 1, 2, 2, 2}, pts));
    ks_set_form_crv_value(crv.get(), 0);
    ks_spline *s = crv->bs0;

    double left[3][2], right[3][2];
    double *lp[3] = {left[0], left[1], left[2]}, *rp[3] = {right[0], right[1], right[2]};
    // Placing the cursor by hand picks the side of the knot, since the span function evaluates the
    // span it finds there and does not search. At t = 1 the left piece has second derivative (-3,
    // 24) and the right one (9, -12).
    s->node = node_at(s, 0);
    ASSERT_EQ(ks_eval_span_n(1.0, 2, s, lp), 0);
    s->node = node_at(s, 2);
    ASSERT_EQ(ks_eval_span_n(1.0, 2, s, rp), 0);
    // The checks below tell the sides apart by their second derivative alone, so they would prove
    // nothing if the two values agreed.
    ASSERT_GT(std::fabs(left[2][0] - right[2][0]) + std::fabs(left[2][1] - right[2][1]), 1e-3);

    PointChain c(2, 2);
    crv->bs = s;
    // With the cursor on [0, 1], the value 1 still belongs to that span as its end, so the
    // evaluator must neither search nor move the cursor.
    s->node = node_at(s, 0);
    EXPECT_EQ(ks_eval_crv(1.0, 2, crv.get(), c.head()), 1);
    EXPECT_EQ(c[2][0], left[2][0]);
    EXPECT_EQ(c[2][1], left[2][1]);
    EXPECT_EQ(s->node, node_at(s, 0));

    // Without a usable cursor a search is made, and it treats spans as closed at the start and
    // open at the end, so 1 falls into [1, 2].
    s->node = nullptr;
    EXPECT_EQ(ks_eval_crv(1.0, 2, crv.get(), c.head()), 1);
    EXPECT_EQ(c[2][0], right[2][0]);
    EXPECT_EQ(s->node, node_at(s, 2));
    s->node = node_at(s, 1); // the empty span
    EXPECT_EQ(ks_eval_crv(1.0, 2, crv.get(), c.head()), 1);
    EXPECT_EQ(c[2][1], right[2][1]);
    // First derivatives agree from both sides.
    EXPECT_NEAR(left[1][0], right[1][0], 1e-13);
    EXPECT_NEAR(left[1][1], right[1][1], 1e-13);
}

TEST_F(CurveEvalTest, CurveOfSeveralSplines)
{
    CurvePtr crv(ks_bld_crv(1));
    // Piece i runs from 10i with slope i + 1, so neighbours do not meet at the breaks. Value and
    // slope therefore reveal which piece was evaluated.
    for (int i = 0; i < 3; ++i)
        ks_crv_app_bs(crv.get(), make_spline(1, 1, 0, 0, {double(i), i + 1.0},
                                            {10.0 * i, 10.0 * i + (i + 1)}));
    ks_set_form_crv_value(crv.get(), 0);
    ks_spline *s0 = crv->bs0, *s1 = s0->next, *s2 = s1->next;
    PointChain c(1, 1);
    // Which side of a break is taken depends on both the curve's current spline and that spline's
    // cursor, so both are set.
    crv->bs = s0;
    s0->node = s0->node0;
    EXPECT_EQ(ks_eval_crv(1.0, 1, crv.get(), c.head()), 1);
    EXPECT_EQ(crv->bs, s0) << "a break that ends the current span keeps it";
    EXPECT_EQ(c[1][0], 1.0);
    crv->bs = s2;
    EXPECT_EQ(ks_eval_crv(1.0, 1, crv.get(), c.head()), 1);
    EXPECT_EQ(crv->bs, s1) << "otherwise splines are [start, end)";
    EXPECT_EQ(c[0][0], 10.0);
    EXPECT_EQ(c[1][0], 2.0);
    // Beyond the last piece its line is continued: 20 + 3 * (3.5 - 2) = 24.5.
    EXPECT_EQ(ks_eval_crv(3.5, 1, crv.get(), c.head()), 0);
    EXPECT_EQ(crv->bs, s2);
    EXPECT_DOUBLE_EQ(c[0][0], 20.0 + 3 * 1.5);
    // Before the start the first piece, with slope 1 through the origin, is continued to -1.
    EXPECT_EQ(ks_eval_crv(-1.0, 1, crv.get(), c.head()), 0);
    EXPECT_EQ(crv->bs, s0);
    EXPECT_DOUBLE_EQ(c[0][0], -1.0);
    EXPECT_EQ(ks_eval_crv(2.25, 1, crv.get(), c.head()), 1);
    EXPECT_EQ(crv->bs, s2);
    EXPECT_DOUBLE_EQ(c[0][0], 20.75);
}

TEST_F(CurveEvalTest, SplineInAnotherRingIsEvaluatedAlone)
{
    // Two pieces of one ring; evaluating the second by itself must not wander
    // into the first.
    ks_spline *a = make_spline(1, 1, 0, 0, {0, 1}, {0, 1});
    ks_spline *b = make_spline(1, 1, 0, 0, {1, 2}, {5, 7});
    // The two splines are linked by hand into a ring of two, as they would be inside a curve but
    // with no curve record around them.
    a->next = a->prev = b;
    b->next = b->prev = a;
    ks_set_form_bs_value(a, 0);
    ks_set_form_bs_value(b, 0);
    PointChain c(1, 1);
    EXPECT_EQ(ks_eval_bs(1.5, 1, b, c.head()), 1);
    EXPECT_EQ(c[0][0], 6.0);
    EXPECT_EQ(c[1][0], 2.0);
    EXPECT_EQ(ks_eval_bs(0.5, 1, b, c.head()), 0) << "outside the second piece";
    // Piece b continued backwards gives 5 + 2 * (0.5 - 1) = 4, whereas piece a would have given
    // 0.5.
    EXPECT_EQ(c[0][0], 4.0);
    // Raw pointers are used because the linked pieces are released together as a ring. The checks
    // above are EXPECT, not ASSERT, so a failing one cannot return early and skip this call.
    ks_db_bs_loop(&a);
}

TEST_F(CurveEvalTest, BezierOverTheUnitInterval)
{
    const std::vector<double> D = {0, 0, 1, 3, 2, -1, 4, 1};
    // The knots span [3, 5], yet the type KS_BEZIER01 makes ks_eval_Bez take its parameter in [0,
    // 1], so 0.5 is the middle of the span.
    SplinePtr bs(make_spline(2, 3, 0, 0, {3, 3, 3, 5, 5, 5}, D, KS_BEZIER01));
    ks_spline *s = bs.get();
    PointChain c(1, 2);
    EXPECT_EQ(ks_eval_Bez(0.5, 1, s, c.head()), 1);
    // The stored knots must read as before after each call, the outer clamped ones included, hence
    // the look at index -2.
    EXPECT_EQ(*s->node0->t, 3.0);
    EXPECT_EQ(*s->noden->t, 5.0);
    EXPECT_EQ(*node_at(s, -2)->t, 3.0);
    const auto B = bernstein_cubic(D, 2, 0.5);
    EXPECT_NEAR(c[0][0], B[0], 1e-14);
    EXPECT_NEAR(c[0][1], B[1], 1e-14);
    // Derivative with respect to the unit parameter.
    const auto lo = bernstein_cubic(D, 2, 0.5 - 1e-6), hi = bernstein_cubic(D, 2, 0.5 + 1e-6);
    // Over its own knots, an interval of length 2, the derivative would be half as large, so this
    // value shows which parameter was used.
    EXPECT_NEAR(c[1][0], (hi[0] - lo[0]) / 2e-6, 1e-6);
    EXPECT_EQ(ks_eval_Bez(1.5, 1, s, c.head()), 0);
    EXPECT_EQ(*s->node0->t, 3.0);

    // KS_BEZIER evaluates over its own knots.
    s->ctype = KS_BEZIER;
    // 4 is the middle of [3, 5], so the same point as before is expected; 0.5 now lies outside and
    // returns 0.
    EXPECT_EQ(ks_eval_Bez(4.0, 1, s, c.head()), 1);
    EXPECT_NEAR(c[0][0], B[0], 1e-14);
    EXPECT_EQ(ks_eval_Bez(0.5, 1, s, c.head()), 0);

    // A failing evaluation still restores the knots.
    s->ctype = KS_BEZIER01;
    // The cursor is put on an empty span to force the failure while the type still asks for the
    // unit interval.
    s->node = s->node0->prev;
    EXPECT_EQ(ks_eval_Bez(0.5, 1, s, c.head()), -1);
    EXPECT_EQ(*s->node0->t, 3.0);
    EXPECT_EQ(*s->noden->t, 5.0);
}

TEST_F(CurveEvalTest, HomogeneousEvaluationOfTheStoredData)
{
    std::mt19937 rng(11);
    const RandomSpline r = random_spline(rng, 2, 3, 1, true);
    SplinePtr bs(make_spline(2, 3, 1, 0, r.knots, r.pts));
    ks_spline *s = bs.get();
    const CoxDeBoor cox(r.knots, 3);
    const double t = 0.5 * (*s->node0->t + *s->node0->next->t);
    // The span functions work from the cursor and do not look for t themselves, so the right span
    // has to be found first.
    ks_find_cnode(t, s);
    // The stored weight is returned as a third coordinate, so the chain needs dimension 3 for a
    // 2-D spline.
    PointChain c(1, 3);
    EXPECT_EQ(ks_eval_hspan(t, 1, s, c.head()), 0);
    // The call must leave the spline's description as it was: still rational and still of
    // dimension 2.
    EXPECT_EQ(s->rat, 1);
    EXPECT_EQ(s->dim, 2);
    // The stored (x, y, w) are summed as plain coordinates.
    const auto H = cox.point(r.pts, 3, 0, t);
    for (size_t e = 0; e < 3; ++e)
        EXPECT_NEAR(c[0][e], H[e], 1e-13);
    // A plain spline goes through the ordinary evaluator.
    SplinePtr plain(make_spline(1, 1, 0, 0, {0, 1}, {2, 4}));
    PointChain p(0, 1);
    // The line from 2 to 4 has the value 3 at its middle.
    EXPECT_EQ(ks_eval_hspan(0.5, 0, plain.get(), p.head()), 0);
    EXPECT_EQ(p[0][0], 3.0);
}

// ------------------------------------------------------ procedural splines

int g_prc_calls = 0;
// Writes t + k for order k and skips null outputs, as the span functions do. Returning 0 reports
// success.
int prc_eval(double t, int nd, ks_spline *, double **P)
{
    ++g_prc_calls;
    for (int k = 0; k <= nd; ++k)
        if (P[k])
            P[k][0] = t + k;
    return 0;
}
int prc_fail(double, int, ks_spline *, double **) { return 5; }

TEST_F(CurveEvalTest, ProceduralEvaluatorStandsInForTheNet)
{
    SplinePtr bs(make_spline(1, 1, 0, 0, {0, 1}, {0, 1}));
    ks_spline *s = bs.get();
    double out[3] = {0, 0, 0};
    double *ptr[3] = {&out[0], &out[1], &out[2]};
    // The code 2 tells the caller that no procedure applies, for a spline without one as well as
    // for a null spline.
    EXPECT_EQ(ks_eval_bs_prc(0.25, 2, s, ptr), 2) << "no procedural record";
    EXPECT_EQ(ks_eval_bs_prc(0.25, 2, nullptr, ptr), 2);

    ASSERT_TRUE(evaltest::attach_procedural(s, prc_eval));
    g_prc_calls = 0;
    EXPECT_EQ(ks_eval_span_n(0.25, 2, s, ptr), 0);
    // Exactly one call for all three orders together.
    EXPECT_EQ(g_prc_calls, 1);
    EXPECT_EQ(out[0], 0.25);
    // This order tells the procedure from the stored points: the line through them has second
    // derivative 0, while the procedure writes 0.25 + 2.
    EXPECT_EQ(out[2], 2.25);

    // The first procedural record is cleared before the second is attached to the same spline.
    ks_sub_str_clr(&s->sub);
    ASSERT_TRUE(evaltest::attach_procedural(s, prc_fail));
    // The procedure's own code 5 is not passed on: the span function reports -3, and ks_eval_bs
    // turns that into -1.
    EXPECT_EQ(ks_eval_span_n(0.25, 2, s, ptr), -3);
    PointChain c(0, 1);
    EXPECT_EQ(ks_eval_bs(0.25, 0, s, c.head()), -1);
}

// ------------------------------------------------------ Frenet, curvature

TEST_F(CurveEvalTest, FrenetFrameOfAHelix)
{
    const double r = 2.0, h = 0.5, s = 0.7;
    // Derivatives of the helix (r cos s, r sin s, h s). With r = 2 and h = 0.5, r^2 + h^2 = 4.25,
    // so the curvature is 2 / 4.25, about 0.4706, and the torsion 0.5 / 4.25, about 0.1176.
    const double D1[3] = {-r * std::sin(s), r * std::cos(s), h};
    const double D2[3] = {-r * std::cos(s), -r * std::sin(s), 0};
    const double D3[3] = {r * std::sin(s), -r * std::cos(s), 0};
    double T[3], N[3], B[3], k, tau;
    ASSERT_EQ(ks_frenet_3der(D1, D2, D3, 1e-12, T, N, B, &k, &tau), 0);
    EXPECT_NEAR(k, r / (r * r + h * h), 1e-14);
    EXPECT_NEAR(tau, h / (r * r + h * h), 1e-14);
    EXPECT_NEAR(N[0], -std::cos(s), 1e-14);
    EXPECT_NEAR(N[1], -std::sin(s), 1e-14);
    EXPECT_NEAR(N[2], 0.0, 1e-14);
    EXPECT_NEAR(T[0] * B[0] + T[1] * B[1] + T[2] * B[2], 0.0, 1e-15);
    EXPECT_NEAR(B[0] * B[0] + B[1] * B[1] + B[2] * B[2], 1.0, 1e-14);

    // In place: inputs and outputs share storage.
    double a[3] = {D1[0], D1[1], D1[2]}, b[3] = {D2[0], D2[1], D2[2]}, c[3] = {D3[0], D3[1], D3[2]};
    double k2, tau2;
    // The derivatives must be fully used before the frame is written over them. Exact equality
    // with the first call shows that sharing the storage changes nothing.
    ASSERT_EQ(ks_frenet_3der(a, b, c, 1e-12, a, b, c, &k2, &tau2), 0);
    for (int e = 0; e < 3; ++e) {
        EXPECT_EQ(a[e], T[e]);
        EXPECT_EQ(b[e], N[e]);
        EXPECT_EQ(c[e], B[e]);
    }
    EXPECT_EQ(tau2, tau);
    // Every output may be null.
    EXPECT_EQ(ks_frenet_3der(D1, D2, D3, 1e-12, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
}

TEST_F(CurveEvalTest, FrenetFrameDegenerateCases)
{
    const double line1[3] = {1, 2, 2}, line2[3] = {2, 4, 4}, zero[3] = {0, 0, 0};
    double T[3], N[3] = {9, 9, 9}, B[3] = {9, 9, 9}, k = 9, tau = 9;
    // The second derivative is twice the first, so their cross product vanishes. The tangent (1/3,
    // 2/3, 2/3) still exists, and code 2 says that only the rest is undefined; the filler 9 shows
    // that those outputs are set to 0.
    EXPECT_EQ(ks_frenet_3der(line1, line2, zero, 1e-12, T, N, B, &k, &tau), 2);
    EXPECT_NEAR(T[0], 1.0 / 3, 1e-15);
    EXPECT_NEAR(T[0] * T[0] + T[1] * T[1] + T[2] * T[2], 1.0, 1e-15);
    EXPECT_EQ(N[0], 0.0);
    EXPECT_EQ(B[2], 0.0);
    EXPECT_EQ(k, 0.0);
    EXPECT_EQ(tau, 0.0);

    T[0] = N[0] = B[0] = k = tau = 9;
    // Without a first derivative there is no tangent either, so code 1 comes with everything set
    // to 0.
    EXPECT_EQ(ks_frenet_3der(zero, line2, line1, 1e-12, T, N, B, &k, &tau), 1);
    EXPECT_EQ(T[0], 0.0);
    EXPECT_EQ(N[0], 0.0);
    EXPECT_EQ(B[0], 0.0);
    EXPECT_EQ(k, 0.0);
    EXPECT_EQ(tau, 0.0);
    // |D1| equal to eps counts as degenerate.
    const double unit[3] = {1, 0, 0};
    EXPECT_EQ(ks_frenet_3der(unit, line2, line1, 1.0, T, N, B, &k, &tau), 1);
    // A negative eps is an error in the call however small it is, and it is reported apart from
    // degenerate geometry.
    EXPECT_EQ(ks_frenet_3der(unit, line2, line1, -1e-200, T, N, B, &k, &tau), -1);
    EXPECT_EQ(T[0], 0.0);
}

TEST_F(CurveEvalTest, FrenetFrameOfSplinesAndCurves)
{
    std::mt19937 rng(5);
    const RandomSpline r = random_spline(rng, 3, 3, 0, true);
    SplinePtr bs(make_spline(3, 3, 0, 0, r.knots, r.pts));
    ks_set_form_bs_value(bs.get(), 0);
    const double t = *bs->node0->t + 0.3 * (*bs->node0->next->t - *bs->node0->t);
    PointChain c(3, 3);
    ASSERT_EQ(ks_eval_bs(t, 3, bs.get(), c.head()), 1);
    double T0[3], N0[3], B0[3], k0, tau0;
    // Uses KS_tol_mach10 as the limit, and the exact comparisons below hold the spline and curve
    // forms to the very result of this direct call.
    ASSERT_EQ(ks_frenet_3der(c[1].data(), c[2].data(), c[3].data(), KS_tol_mach10, T0, N0, B0,
                             &k0, &tau0),
              0);
    double T[3], N[3], B[3], k, tau;
    EXPECT_EQ(ks_eval_bs_frenet(t, bs.get(), T, &k, N, B, &tau), 0);
    EXPECT_EQ(k, k0);
    EXPECT_EQ(tau, tau0);
    EXPECT_EQ(N[1], N0[1]);
    // Each output can be left out on its own, without affecting the one still requested.
    EXPECT_EQ(ks_eval_bs_frenet(t, bs.get(), nullptr, nullptr, nullptr, B, nullptr), 0);
    EXPECT_EQ(B[2], B0[2]);

    CurvePtr crv(ks_bld_crv(3));
    ks_crv_app_bs(crv.get(), make_spline(3, 3, 0, 0, r.knots, r.pts));
    ks_set_form_crv_value(crv.get(), 0);
    EXPECT_EQ(ks_eval_crv_frenet(t, crv.get(), T, &k, N, B, &tau), 0);
    EXPECT_EQ(k, k0);

    // A straight 3-D line has no curvature; a 2-D curve no frame.
    SplinePtr line(make_spline(3, 1, 0, 0, {0, 1}, {0, 0, 0, 1, 1, 1}));
    ks_set_form_bs_value(line.get(), 0);
    // The codes differ from ks_frenet_3der: a straight line gives 1 here and 2 there, and a
    // vanishing first derivative gives -1 here and 1 there.
    EXPECT_EQ(ks_eval_bs_frenet(0.5, line.get(), T, &k, N, B, &tau), 1);
    EXPECT_EQ(k, 0.0);
    SplinePtr flat(make_spline(2, 1, 0, 0, {0, 1}, {0, 0, 1, 1}));
    EXPECT_EQ(ks_eval_bs_frenet(0.5, flat.get(), T, &k, N, B, &tau), -1);
    EXPECT_EQ(ks_eval_bs_frenet(0.5, nullptr, T, &k, N, B, &tau), -1);
    EXPECT_EQ(ks_eval_crv_frenet(0.5, nullptr, T, &k, N, B, &tau), -1);
    // A point-like spline: the tangent cannot be formed.
    SplinePtr dot(make_spline(3, 1, 0, 0, {0, 1}, {1, 1, 1, 1, 1, 1}));
    ks_set_form_bs_value(dot.get(), 0);
    EXPECT_EQ(ks_eval_bs_frenet(0.5, dot.get(), T, &k, N, B, &tau), -1);
}

TEST_F(CurveEvalTest, SignedCurvature)
{
    // The cross product of (0, 2) and (-4, 0) is 0 * 0 - 2 * (-4) = 8, and divided by |D1|^3 = 8
    // it gives the curvature 1. The last argument 1 flips the sign, and so does a normal pointing
    // the other way.
    const double D1[3] = {0, 2, 0}, D2[3] = {-4, 0, 0}, N[3] = {0, 0, 1};
    EXPECT_DOUBLE_EQ(ks_curva_sgn(D1, D2, nullptr, 0), 1.0) << "2-D, counter-clockwise";
    EXPECT_DOUBLE_EQ(ks_curva_sgn(D1, D2, nullptr, 1), -1.0);
    EXPECT_DOUBLE_EQ(ks_curva_sgn(D1, D2, N, 0), 1.0);
    const double M[3] = {0, 0, -1};
    EXPECT_DOUBLE_EQ(ks_curva_sgn(D1, D2, M, 0), -1.0);
    // A first derivative shorter than the tolerance has no usable direction, and -1e10 is returned
    // in place of a curvature.
    const double tiny[3] = {0.5 * KS_tol_mach, 0, 0};
    EXPECT_EQ(ks_curva_sgn(tiny, D2, nullptr, 0), -1e10);
    EXPECT_EQ(ks_curva_sgn(tiny, D2, nullptr, 1), -1e10) << "never negated";
    EXPECT_EQ(ks_curva_sgn(tiny, D2, N, 1), -1e10);
}

TEST_F(CurveEvalTest, FixedOrderForwardsAndCurvatureVector)
{
    const ks_class_record *rec = ks_get_class_record(KS_SPLINE_ID);
    ASSERT_TRUE(rec && rec->eval_n.one) << "the spline class evaluates";
    // A circle of radius 2 as a rational quadratic: curvature 1/2.
    const double w = std::sqrt(0.5);
    // The quarter arc from (2, 0) to (0, 2) with Euclidean points and the weights 1, w, 1.
    SplinePtr bs(make_spline(2, 2, 1, 0, {0, 0, 1, 1}, {2, 0, 1, 2, 2, w, 0, 2, 1}));
    ks_set_form_bs_value(bs.get(), 0);
    double P[2], D1[2], D2[2], Q[2], T[2], K[2], kappa;
    // The point and first derivative from this call are what the lower-order forms below are
    // compared with.
    ASSERT_GE(ks_eval_bs_2(0.3, bs.get(), P, D1, D2), 0);
    EXPECT_EQ(ks_eval_bs_0(0.3, bs.get(), Q), 0);
    EXPECT_EQ(Q[0], P[0]);
    EXPECT_EQ(ks_eval_crv_1(0.3, bs.get(), Q, T), 0);
    EXPECT_EQ(T[1], D1[1]);
    EXPECT_EQ(ks_eval_bs_1(0.3, bs.get(), Q, T), 0);
    EXPECT_EQ(ks_eval_crv_0(0.3, bs.get(), Q), 0);
    EXPECT_EQ(ks_eval_crv_t(0.3, bs.get(), T), 0);
    EXPECT_NEAR(std::hypot(T[0], T[1]), 1.0, 1e-15);
    EXPECT_EQ(ks_eval_crv_0_t(0.3, bs.get(), Q, T), 0);
    EXPECT_EQ(ks_eval_bs_0_t(0.3, bs.get(), Q, T), 0);
    EXPECT_EQ(ks_eval_bs_0_tk(0.3, bs.get(), Q, T, K), 0);
    // The length of the curvature vector is the curvature itself, 1 / 2 for radius 2.
    EXPECT_NEAR(std::hypot(K[0], K[1]), 0.5, 1e-13);
    EXPECT_EQ(ks_curva_V_bs(0.3, bs.get(), 0, &kappa, K), 0);
    EXPECT_NEAR(kappa, 0.5, 1e-13);
    EXPECT_EQ(ks_curva_V_bs(0.3, bs.get(), 1, &kappa, K), 0);
    EXPECT_NEAR(kappa, 0.5, 1e-13);
    // Q still holds the point from the ks_eval_bs_0_tk call. The unit vector towards the centre is
    // -Q / 2, and scaled by the curvature 1/2 it becomes -Q / 4.
    EXPECT_NEAR(K[0], -Q[0] / 4, 1e-13) << "towards the centre";
    EXPECT_EQ(ks_curva_V_bs(0.3, nullptr, 0, &kappa, K), -1);
}

} // namespace
