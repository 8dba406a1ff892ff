// One cubic Bezier segment: evaluation against the Bernstein form, the
// handle rule, the fit through a point and the closest-point search against
// dense sampling.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "mapping/fitting/cubic_bezier_core.h"
#include "core/tolerance.h"

namespace {

using V = std::vector<double>;

// Bernstein form, written independently of de Casteljau.
V bern(const V &P0, const V &P1, const V &P2, const V &P3, double t)
{
    // The weights s^3, 3s^2t, 3st^2 and t^3 sum to 1. At t = 0.5 they are 1/8, 3/8, 3/8 and 1/8.
    const double s = 1 - t;
    V r(P0.size());
    for (size_t i = 0; i < r.size(); ++i)
        r[i] = s * s * s * P0[i] + 3 * s * s * t * P1[i] + 3 * s * t * t * P2[i] + t * t * t * P3[i];
    return r;
}
// The derivative is three times a quadratic Bernstein form over the legs between neighbouring
// points, so t = 0 gives 3(P1 - P0) and t = 1 gives 3(P3 - P2).
V bern_d(const V &P0, const V &P1, const V &P2, const V &P3, double t)
{
    const double s = 1 - t;
    V r(P0.size());
    for (size_t i = 0; i < r.size(); ++i)
        r[i] = 3 * (s * s * (P1[i] - P0[i]) + 2 * s * t * (P2[i] - P1[i]) + t * t * (P3[i] - P2[i]));
    return r;
}
// Both vectors must have the same length, since the loop runs over a alone. A NaN coordinate makes
// the result NaN, which fails the EXPECT_LT checks built on it.
double dist(const V &a, const V &b)
{
    double s = 0;
    for (size_t i = 0; i < a.size(); ++i)
        s += (a[i] - b[i]) * (a[i] - b[i]);
    return std::sqrt(s);
}

TEST(CubicBezier, HalfIsExactForDyadicData)
{
    // The coordinates are small multiples of 1/8, so the sums and halvings below carry no rounding
    // error in double and can be compared with EXPECT_EQ.
    const V P0{0.5, -1.25, 3}, P1{2.75, 4, -0.125}, P2{-3.5, 1.5, 2.25}, P3{1, 0.375, -6};
    V P(3), D(3);
    rma_ev_bez3(3, P0.data(), P1.data(), P2.data(), P3.data(), 0.5, P.data(), D.data());
    for (int i = 0; i < 3; ++i) {
        // The weights 1, 3, 3, 1 over 8 are the Bernstein form at one half. For the first
        // coordinate: (0.5 + 8.25 - 10.5 + 1) / 8 = -0.09375.
        EXPECT_EQ(P[i], (P0[i] + 3 * P1[i] + 3 * P2[i] + P3[i]) / 8) << i;
        // At one half the terms in P1 and P2 partly cancel, leaving 0.75 (P3 + P2 - P1 - P0). The
        // first coordinate gives 0.75 * -5.75 = -4.3125.
        EXPECT_EQ(D[i], 0.75 * (P3[i] + P2[i] - P1[i] - P0[i])) << i;
    }
    // At both ends the curve must meet the end point bit for bit, with a derivative of three times
    // the adjoining leg.
    rma_ev_bez3(3, P0.data(), P1.data(), P2.data(), P3.data(), 0.0, P.data(), D.data());
    EXPECT_EQ(P, P0);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(D[i], 3 * (P1[i] - P0[i]));
    rma_ev_bez3(3, P0.data(), P1.data(), P2.data(), P3.data(), 1.0, P.data(), D.data());
    EXPECT_EQ(P, P3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(D[i], 3 * (P3[i] - P2[i]));
}

TEST(CubicBezier, EvaluationMatchesBernsteinFormInAnyDimension)
{
    // The fixed seed repeats the same points on each run, so a failure can be reproduced.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-5, 5);
    for (int n : {1, 2, 3, 7, 20}) {
        V P0(n), P1(n), P2(n), P3(n);
        for (int i = 0; i < n; ++i) {
            P0[i] = u(rng);
            P1[i] = u(rng);
            P2[i] = u(rng);
            P3[i] = u(rng);
        }
        // The list mixes both ends, dyadic values and values such as 0.1 and 1/3 that double
        // cannot hold exactly, so rounding takes part here.
        for (double t : {0.0, 0.1, 0.25, 1.0 / 3, 0.5, 0.77, 0.999, 1.0}) {
            V P(n), D(n), Ponly(n), Donly(n);
            rma_ev_bez3(n, P0.data(), P1.data(), P2.data(), P3.data(), t, P.data(), D.data());
            EXPECT_LT(dist(P, bern(P0, P1, P2, P3, t)), 1e-13) << n << " " << t;
            // Coordinates stay within 5 in size but a derivative component can reach 3 * 10 = 30,
            // hence an allowance ten times wider than for the point.
            EXPECT_LT(dist(D, bern_d(P0, P1, P2, P3, t)), 1e-12) << n << " " << t;
            // Either output may be left out.
            rma_ev_bez3(n, P0.data(), P1.data(), P2.data(), P3.data(), t, Ponly.data(), nullptr);
            rma_ev_bez3(n, P0.data(), P1.data(), P2.data(), P3.data(), t, nullptr, Donly.data());
            // Equality is exact on purpose: leaving out one output must not change the arithmetic
            // of the other.
            EXPECT_EQ(Ponly, P);
            EXPECT_EQ(Donly, D);
        }
    }
}

// T0 and T3 are the unit end tangents that go in; P1 and P2 are the inner points expected back.
// The table below fills the members by position, so their order matters.
struct EndCase {
    const char *name;
    V T0, T3;
    V P1, P2;
};

TEST(CubicBezier, HandleRule)
{
    const V P0{0, 0, 0}, P3{3, 0, 0};
    // (r, r, 0) has length 1 and makes 45 degrees with the chord, which runs along x.
    const double r = std::sqrt(0.5);
    // Chord length 3: along the chord 1, across or backwards 2, at 45
    // degrees (2 - 1/2) = 1.5.
    const EndCase cases[] = {
        {"chord", {1, 0, 0}, {1, 0, 0}, {1, 0, 0}, {2, 0, 0}},
        {"backwards start", {-1, 0, 0}, {1, 0, 0}, {-2, 0, 0}, {2, 0, 0}},
        {"backwards end", {1, 0, 0}, {-1, 0, 0}, {1, 0, 0}, {5, 0, 0}},
        {"across", {0, 1, 0}, {0, 0, -1}, {0, 2, 0}, {3, 0, 2}},
        {"45 degrees", {r, r, 0}, {r, -r, 0}, {1.5 * r, 1.5 * r, 0}, {3 - 1.5 * r, 1.5 * r, 0}},
    };
    for (const auto &c : cases) {
        V P1(3), P2(3);
        EXPECT_EQ(rma_cr_bez3_from_end_cond(3, P0.data(), c.T0.data(), P3.data(), c.T3.data(),
                                            P1.data(), P2.data()),
                  0)
            << c.name;
        // P1 lies forward from P0 along T0, and P2 lies back from P3 along T3. In "backwards end"
        // T3 is (-1, 0, 0) and the length 2, so P2 = 3 + 2 = 5 in x.
        EXPECT_LT(dist(P1, c.P1), 1e-15) << c.name;
        EXPECT_LT(dist(P2, c.P2), 1e-15) << c.name;
    }
}

TEST(CubicBezier, CoincidentEndsAndBadDimension)
{
    const V P{1, 2, 3}, T0{1, 0, 0}, T3{0, 1, 0}, Q{4, 4, 4};
    // The value 9 differs from every coordinate of P, so the checks below can tell a written
    // result from an untouched one.
    V P1{9, 9, 9}, P2{9, 9, 9};
    EXPECT_EQ(rma_cr_bez3_from_end_cond(3, P.data(), T0.data(), P.data(), T3.data(), P1.data(),
                                        P2.data()),
              1);
    // Without a chord both handles collapse onto the common end point; the handle rule reports
    // this as 1, while the fit answers -1 for the same input.
    EXPECT_EQ(P1, P);
    EXPECT_EQ(P2, P);
    EXPECT_EQ(rma_cr_bez3_fit(3, P.data(), T0.data(), P.data(), T3.data(), Q.data(), P1.data(),
                              P2.data()),
              -1);
    EXPECT_EQ(rma_cr_bez3_from_end_cond(0, P.data(), T0.data(), P.data(), T3.data(), P1.data(),
                                        P2.data()),
              -1);
    // The fit has its own status for a dimension below 1: -2, where the handle rule answers -1.
    EXPECT_EQ(rma_cr_bez3_fit(0, P.data(), T0.data(), P.data(), T3.data(), Q.data(), P1.data(),
                              P2.data()),
              -2);
    EXPECT_EQ(rma_cr_bez3_fit(-3, P.data(), T0.data(), P.data(), T3.data(), Q.data(), P1.data(),
                              P2.data()),
              -2);
}

// A symmetric arc: the foot of a point on the axis of symmetry is the
// middle, so the handle factor through it is known in closed form.
TEST(CubicBezier, FitThroughPointScalesBothHandles)
{
    // Both tangents have length 1 and mirror each other about x = 2, so the handles and every
    // curve built from them by one common factor are symmetric too.
    const V P0{0, 0}, P3{4, 0}, T0{0.6, 0.8}, T3{0.6, -0.8};
    V H1(2), H2(2);
    ASSERT_EQ(rma_cr_bez3_from_end_cond(2, P0.data(), T0.data(), P3.data(), T3.data(), H1.data(),
                                        H2.data()),
              0);
    for (double s : {0.3, 0.7, 1.2, 1.45}) {
        // Each handle is scaled from its own end: P0 is the origin, so S1 is plain s * H1, while
        // S2 needs the offset 4 of P3 in x.
        V S1{s * H1[0], s * H1[1]}, S2{4 + s * (H2[0] - 4), s * H2[1]};
        // The middle always has x = 2, and its height is 0.75 * s * H1[1]. Its height therefore
        // determines s, which the fit has to recover.
        const V Q = bern(P0, S1, S2, P3, 0.5);
        V P1(2), P2(2);
        ASSERT_EQ(rma_cr_bez3_fit(2, P0.data(), T0.data(), P3.data(), T3.data(), Q.data(),
                                  P1.data(), P2.data()),
                  0);
        EXPECT_LT(dist(P1, S1), 1e-9) << s;
        EXPECT_LT(dist(P2, S2), 1e-9) << s;
    }
    // Factors outside [0.25, 1.5] leave the handle rule's points.
    for (double s : {0.1, 2.0, -1.0}) {
        // The target is built as before, but its factor is out of range; -1 even puts it on the
        // other side of the chord.
        V S1{s * H1[0], s * H1[1]}, S2{4 + s * (H2[0] - 4), s * H2[1]};
        const V Q = bern(P0, S1, S2, P3, 0.5);
        V P1(2), P2(2);
        ASSERT_EQ(rma_cr_bez3_fit(2, P0.data(), T0.data(), P3.data(), T3.data(), Q.data(),
                                  P1.data(), P2.data()),
                  0);
        // The status is still 0, so a caller cannot tell from it that the target was missed. Exact
        // equality shows the handles were not scaled at all.
        EXPECT_EQ(P1, H1) << s;
        EXPECT_EQ(P2, H2) << s;
    }
    // A point that is not finite has no foot.
    const V bad{std::numeric_limits<double>::quiet_NaN(), 0};
    V P1(2), P2(2);
    EXPECT_EQ(rma_cr_bez3_fit(2, P0.data(), T0.data(), P3.data(), T3.data(), bad.data(),
                              P1.data(), P2.data()),
              -1);
}

// The shared curve is an arch from (0, 0) to (4, 0), symmetric about x = 2, with its top at (2,
// 1.5) for t = 0.5.
class BezierFoot : public ::testing::Test {
protected:
    V P0{0, 0}, P1{1, 2}, P2{3, 2}, P3{4, 0};
    // On entry *t is the start value and on return the answer. A distance cannot be negative, so
    // the default dtol of -1 keeps the distance tolerance from ending the search.
    int run(const V &Q, double lo, double hi, double *t, double dtol = -1, int it = 30)
    {
        return rma_clspt_bez3_it(2, P0.data(), P1.data(), P2.data(), P3.data(), lo, hi, Q.data(),
                                 dtol, 1e-12, it, t);
    }
};

TEST_F(BezierFoot, BadArgumentsLeaveTheStartValue)
{
    const V Q{2, 3};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // In order: bounds outside [0, 1], reversed bounds, a start above and then below the interval,
    // and NaN as lower bound, upper bound and start.
    struct Bad {
        double lo, hi, t;
    } cases[] = {{-0.1, 1, 0.5}, {0, 1.1, 0.5}, {0.6, 0.4, 0.5}, {0, 0.4, 0.5},
                 {0.6, 1, 0.5},  {nan, 1, 0.5}, {0, nan, 0.5},   {0, 1, nan}};
    for (const auto &c : cases) {
        double t = c.t;
        EXPECT_EQ(run(Q, c.lo, c.hi, &t), -1) << c.lo << " " << c.hi;
        // NaN compares unequal to itself, so the case that starts from NaN needs its own test.
        EXPECT_TRUE(std::isnan(c.t) ? std::isnan(t) : t == c.t);
    }
    double t = 0.5;
    EXPECT_EQ(rma_clspt_bez3_it(0, P0.data(), P1.data(), P2.data(), P3.data(), 0, 1, Q.data(),
                                -1, 1e-12, 8, &t),
              -1);
    EXPECT_EQ(t, 0.5);
}

TEST_F(BezierFoot, StartAtAnEndWithThePointBehindIt)
{
    // The curve leaves (0, 0) along (3, 6) and the point lies at (-1, -1) from it: the dot product
    // is -9, so the distance grows with t and the start is already the minimum.
    double t = 0.0;
    EXPECT_EQ(run({-1, -1}, 0.0, 1.0, &t), 0);
    EXPECT_EQ(t, 0.0);
    t = 1.0;
    EXPECT_EQ(run({5, -1}, 0.0, 1.0, &t), 0);
    EXPECT_EQ(t, 1.0);
    // A bound inside the curve acts like an end: moving below 0.3 would come nearer, but the
    // interval forbids it.
    t = 0.3;
    EXPECT_EQ(run({-1, -1}, 0.3, 0.6, &t), 0);
    EXPECT_EQ(t, 0.3);
}

TEST_F(BezierFoot, DistanceToleranceAcceptsAtOnce)
{
    const V Q = bern(P0, P1, P2, P3, 0.0);
    // The search starts at the top of the arch, far from Q, yet must answer exactly 0, the end
    // lying 1e-4 from Q and so within 1e-3.
    double t = 0.5;
    EXPECT_EQ(run({Q[0] + 1e-4, Q[1]}, 0, 1, &t, 1e-3), 1);
    EXPECT_EQ(t, 0.0);
    const V M = bern(P0, P1, P2, P3, 0.4);
    t = 0.45;
    EXPECT_EQ(run(M, 0, 1, &t, 1e-6), 1);
    // Any parameter within the tolerance is a valid answer, so the distance is checked and not t =
    // 0.4 itself.
    EXPECT_LT(dist(bern(P0, P1, P2, P3, t), M), 1e-6);
}

// Against dense sampling refined by golden sections: the search starts in
// the middle of an interval on which the distance has one minimum.
TEST_F(BezierFoot, MatchesDenseSamplingInsideTheInterval)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(-1, 5);
    for (int k = 0; k < 200; ++k) {
        const V Q{u(rng), u(rng) * 0.3 + 0.5};
        // The bounds vary with k, so full, one-sided and two-sided cuts all occur; k = 0 gives
        // [0.2, 0.8].
        const double lo = k % 3 == 0 ? 0.2 : 0.0, hi = k % 4 == 0 ? 0.8 : 1.0;
        auto f = [&](double s) { return dist(bern(P0, P1, P2, P3, s), Q); };
        double best = lo, fb = f(lo);
        for (int i = 1; i <= 2000; ++i) {
            const double s = lo + (hi - lo) * i / 2000;
            if (f(s) < fb) {
                fb = f(s);
                best = s;
            }
        }
        // The minimum lies within one sample step of the best sample. Clamping keeps the reference
        // inside the bounds the search must respect.
        double a = std::max(lo, best - (hi - lo) / 2000), b = std::min(hi, best + (hi - lo) / 2000);
        for (int i = 0; i < 200; ++i) {
            // Each pass keeps about 0.618 of the bracket, so 200 passes shrink it well below the
            // resolution of a double.
            const double m1 = a + (b - a) * 0.382, m2 = a + (b - a) * 0.618;
            if (f(m1) < f(m2))
                b = m2;
            else
                a = m1;
        }
        const double truth = std::min(fb, f(0.5 * (a + b)));
        double t = 0.5 * (lo + hi);
        const int r = run(Q, lo, hi, &t);
        // The random points may have their foot inside or at a bound, so every non-negative status
        // up to 2 is accepted.
        EXPECT_GE(r, 0) << k;
        EXPECT_LE(r, 2) << k;
        EXPECT_GE(t, lo);
        EXPECT_LE(t, hi);
        // Distances are compared, not parameters: near a minimum the distance is flat, so a tiny
        // difference in it can go with a much larger one in t.
        EXPECT_LT(f(t), truth + 1e-9) << k << " Q " << Q[0] << "," << Q[1];
    }
}

} // namespace
