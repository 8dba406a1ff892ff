// Closest approach of two splines by Newton iteration on both parameters.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "analytic_surfaces.h"
#include "cox_de_boor.h"
#include "eval/curve_eval.h"
#include "ks_test.h"
#include "core/tolerance.h"
#include "owned_objects.h"
#include "query/curve_closest/spline_closest_approach.h"
#include "spline_fixtures.h"

namespace {

// The segment A + s (B - A), s in [0, 1], as a 3-D degree-1 spline.
SplinePtr segment(const double *A, const double *B)
{
    return SplinePtr(make_spline(3, 1, 0, 0, {0, 1}, {A[0], A[1], A[2], B[0], B[1], B[2]}));
}

double dot3(const double *a, const double *b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

double dist(const double *a, const double *b, int n)
{
    double s = 0.0;
    for (int i = 0; i < n; ++i)
        s += (a[i] - b[i]) * (a[i] - b[i]);
    return std::sqrt(s);
}

TEST(SplineClosestApproach, SkewLinesMatchTheAnalyticAnswer)
{
    const double A[3] = {-1.0, 0.2, 0.1}, B[3] = {2.0, 0.7, -0.4};
    const double C[3] = {0.3, -1.5, 1.2}, D[3] = {0.1, 2.0, 1.6};
    SplinePtr l1 = segment(A, B), l2 = segment(C, D);
    // Analytic: minimise |A + s u - C - t w|^2.
    const double u[3] = {B[0] - A[0], B[1] - A[1], B[2] - A[2]};
    const double w[3] = {D[0] - C[0], D[1] - C[1], D[2] - C[2]};
    const double r[3] = {A[0] - C[0], A[1] - C[1], A[2] - C[2]};
    const double a = dot3(u, u), b = dot3(u, w), c = dot3(w, w), d = dot3(u, r), e = dot3(w, r);
    const double den = a * c - b * b;
    const double s = (b * e - c * d) / den, t = (a * e - b * d) / den;
    ASSERT_GT(s, 0.0);
    ASSERT_LT(s, 1.0);
    ASSERT_GT(t, 0.0);
    ASSERT_LT(t, 1.0);
    double t1 = 0.1, t2 = 0.9, P1[3], P2[3];
    EXPECT_EQ(ks_extr_bs_bs_it(l1.get(), l2.get(), &t1, &t2, P1, P2), 0);
    EXPECT_NEAR(t1, s, 1e-12);
    EXPECT_NEAR(t2, t, 1e-12);
    const double Q1[3] = {A[0] + s * u[0], A[1] + s * u[1], A[2] + s * u[2]};
    const double Q2[3] = {C[0] + t * w[0], C[1] + t * w[1], C[2] + t * w[2]};
    EXPECT_LT(dist(P1, Q1, 3), 1e-12);
    EXPECT_LT(dist(P2, Q2, 3), 1e-12);
}

TEST(SplineClosestApproach, CrossingLinesMeetInOneStep)
{
    const double A[3] = {0, 0, 0}, B[3] = {2, 2, 0}, C[3] = {0, 2, 0}, D[3] = {2, 0, 0};
    SplinePtr l1 = segment(A, B), l2 = segment(C, D);
    double t1 = 0.2, t2 = 0.7, P1[3], P2[3];
    EXPECT_EQ(ks_extr_bs_bs_it(l1.get(), l2.get(), &t1, &t2, P1, P2), 0);
    EXPECT_NEAR(t1, 0.5, 1e-15);
    EXPECT_NEAR(t2, 0.5, 1e-15);
    EXPECT_LT(dist(P1, P2, 3), 1e-15);
}

TEST(SplineClosestApproach, ParallelLinesTakeHalfSteps)
{
    // Parallel lines y = 0 and y = 1 with the same parametrisation: the
    // Newton system is singular, so each parameter takes half its
    // one-dimensional step and both meet in the middle.
    const double A[3] = {0, 0, 0}, B[3] = {1, 0, 0}, C[3] = {0, 1, 0}, D[3] = {1, 1, 0};
    SplinePtr l1 = segment(A, B), l2 = segment(C, D);
    double t1 = 0.2, t2 = 0.6, P1[3], P2[3];
    EXPECT_EQ(ks_extr_bs_bs_it(l1.get(), l2.get(), &t1, &t2, P1, P2), 0);
    EXPECT_NEAR(t1, 0.4, 1e-15);
    EXPECT_NEAR(t2, 0.4, 1e-15);
    EXPECT_NEAR(P1[0], P2[0], 1e-15);
}

TEST(SplineClosestApproach, ClosedSplineWrapsAcrossItsSeam)
{
    // Unit circle in z = 0 (closed, seam at angle 0) and a vertical line
    // through (3 cos a, 3 sin a) with a = +12 degrees.  Starting before the
    // seam (t1 = 0.97, about -11 degrees) t1 crosses it.
    const anasrf::Circle c = anasrf::circle(4);
    std::vector<double> pts;
    for (size_t i = 0; i < c.x.size(); ++i)
        pts.insert(pts.end(), {c.x[i], c.y[i], 0.0, c.w[i]});
    SplinePtr circle(make_spline(3, 2, 1, 0, c.knots, pts));
    ASSERT_TRUE(circle);
    const double a = 12.0 * M_PI / 180.0;
    const double A[3] = {3 * std::cos(a), 3 * std::sin(a), -1}, B[3] = {A[0], A[1], 1};
    SplinePtr line = segment(A, B);
    double t1 = 0.97, t2 = 0.3, P1[3], P2[3];
    EXPECT_EQ(ks_extr_bs_bs_it(circle.get(), line.get(), &t1, &t2, P1, P2), 0);
    EXPECT_LT(t1, 0.1);
    EXPECT_NEAR(P1[0], std::cos(a), 1e-9);
    EXPECT_NEAR(P1[1], std::sin(a), 1e-9);
    EXPECT_NEAR(P1[2], 0.0, 1e-12);
    EXPECT_NEAR(t2, 0.5, 1e-9);
}

// The closest pair of two splines by dense sampling and local refinement,
// with the Cox-de Boor basis (independent of the kernel's evaluators).
struct Pair {
    double t1, t2, d;
};

Pair brute_force(const CoxDeBoor &b1, const std::vector<double> &p1, const CoxDeBoor &b2,
                 const std::vector<double> &p2, double lo, double hi)
{
    auto d2 = [&](double x, double y) {
        const std::vector<double> A = b1.point(p1, 3, 0, x), B = b2.point(p2, 3, 0, y);
        return (A[0] - B[0]) * (A[0] - B[0]) + (A[1] - B[1]) * (A[1] - B[1]) +
               (A[2] - B[2]) * (A[2] - B[2]);
    };
    const int n = 300;
    const double h = (hi - lo) / n;
    Pair best{0, 0, 1e300};
    for (int i = 1; i < n; ++i)
        for (int j = 1; j < n; ++j) {
            const double v = d2(lo + i * h, lo + j * h);
            if (v < best.d)
                best = {lo + i * h, lo + j * h, v};
        }
    // Pattern search with a shrinking step.
    for (double step = h; step > 1e-13; step *= 0.5) {
        bool moved = true;
        while (moved) {
            moved = false;
            const double cand[4][2] = {{best.t1 + step, best.t2},
                                       {best.t1 - step, best.t2},
                                       {best.t1, best.t2 + step},
                                       {best.t1, best.t2 - step}};
            for (const auto &q : cand) {
                if (q[0] <= lo || q[0] >= hi || q[1] <= lo || q[1] >= hi)
                    continue;
                const double v = d2(q[0], q[1]);
                if (v < best.d) {
                    best = {q[0], q[1], v};
                    moved = true;
                }
            }
        }
    }
    best.d = std::sqrt(best.d);
    return best;
}

TEST(SplineClosestApproach, RandomSplinesMatchBruteForce)
{
    // Two cubics over four spans: one running along x, one along y above
    // it, each with random wiggles, so they pass each other near the middle
    // with a single interior closest approach.
    const std::vector<double> knots = {0, 0, 0, 1, 2, 3, 4, 4, 4};
    const CoxDeBoor basis(knots, 3);
    for (unsigned seed = 1; seed <= 8; ++seed) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> wig(-0.3, 0.3);
        std::vector<double> p1, p2;
        for (int i = 0; i < 7; ++i) {
            const double s = -3.0 + i;
            p1.insert(p1.end(), {s, wig(rng), wig(rng)});
            p2.insert(p2.end(), {wig(rng), s, 1.0 + wig(rng)});
        }
        SplinePtr bs1(make_spline(3, 3, 0, 0, knots, p1));
        SplinePtr bs2(make_spline(3, 3, 0, 0, knots, p2));
        ASSERT_TRUE(bs1 && bs2);
        const Pair truth = brute_force(basis, p1, basis, p2, 0.0, 4.0);
        ASSERT_GT(truth.t1, 0.5) << seed;
        ASSERT_LT(truth.t1, 3.5) << seed;
        double t1 = truth.t1 + 0.15, t2 = truth.t2 - 0.2, P1[3], P2[3];
        EXPECT_EQ(ks_extr_bs_bs_it(bs1.get(), bs2.get(), &t1, &t2, P1, P2), 0) << seed;
        EXPECT_NEAR(t1, truth.t1, 1e-5) << seed;
        EXPECT_NEAR(t2, truth.t2, 1e-5) << seed;
        EXPECT_NEAR(dist(P1, P2, 3), truth.d, 1e-9) << seed;
        const std::vector<double> Q1 = basis.point(p1, 3, 0, t1), Q2 = basis.point(p2, 3, 0, t2);
        EXPECT_LT(dist(P1, Q1.data(), 3), 1e-12) << seed;
        EXPECT_LT(dist(P2, Q2.data(), 3), 1e-12) << seed;
    }
}

TEST(SplineClosestApproach, CurvedSecondSplineFromAFlatStart)
{
    // Line 1 (0.3, 0.5, s) and the parabola (t, t^2, 0): at the start
    // (s, t) = (0.4, 0) the tangents are perpendicular and r.P2'' equals
    // |P2'|^2, so the first step is a pair of one-dimensional half steps.
    // The closest approach: s = 0 and t minimising (0.3 - t)^2 + (0.5 - t^2)^2.
    SplinePtr l1(make_spline(3, 1, 0, 0, {-1, 1}, {0.3, 0.5, -1, 0.3, 0.5, 1}));
    // The parabola over [-1, 1] as a quadratic Bezier.
    SplinePtr par(make_spline(3, 2, 0, 0, {-1, -1, 1, 1}, {-1, 1, 0, 0, -1, 0, 1, 1, 0}));
    ASSERT_TRUE(l1 && par);
    // Truth by bisection on the derivative 2(t - 0.3) + 4t(t^2 - 0.5).
    double lo = 0.0, hi = 1.0;
    for (int i = 0; i < 200; ++i) {
        const double m = 0.5 * (lo + hi);
        (2 * (m - 0.3) + 4 * m * (m * m - 0.5) > 0 ? hi : lo) = m;
    }
    double t1 = 0.4, t2 = 0.0, P1[3], P2[3];
    EXPECT_EQ(ks_extr_bs_bs_it(l1.get(), par.get(), &t1, &t2, P1, P2), 0);
    EXPECT_NEAR(t1, 0.0, 1e-7);
    EXPECT_NEAR(t2, lo, 1e-7);
    EXPECT_NEAR(P2[1], lo * lo, 1e-7);
}

TEST(SplineClosestApproach, VanishingTangentIsAnError)
{
    // A segment shrunk to a point has no tangent: the residual is undefined,
    // so the iteration reports an error and writes nothing.
    const double A[3] = {1, 1, 1}, C[3] = {0, -1, 0}, D[3] = {0, 1, 0};
    SplinePtr pt = segment(A, A), l2 = segment(C, D);
    double t1 = 0.3, t2 = 0.6, P1[3] = {9, 9, 9}, P2[3] = {9, 9, 9};
    EXPECT_EQ(ks_extr_bs_bs_it(pt.get(), l2.get(), &t1, &t2, P1, P2), -1);
    EXPECT_EQ(t1, 0.3);
    EXPECT_EQ(t2, 0.6);
    EXPECT_EQ(P1[0], 9.0);
    EXPECT_EQ(P2[0], 9.0);
    EXPECT_EQ(ks_extr_bs_bs_it(l2.get(), pt.get(), &t2, &t1, P1, P2), -1);

    // A cubic Bezier with a cusp at t = 0.5 (control polygon differences
    // a, b, c with a + 2b + c = 0): a pair on the cusp is an error too.
    SplinePtr cusp(make_spline(3, 3, 0, 0, {0, 0, 0, 1, 1, 1},
                               {-1, 0, 0, 0, 1, 0, -1, 1, 0, 0, 0, 0}));
    ASSERT_TRUE(cusp);
    double P[3], D1[3] = {1, 1, 1};
    ASSERT_EQ(ks_eval_bs_1(0.5, reinterpret_cast<ks_ob *>(cusp.get()), P, D1), 0);
    ASSERT_EQ(dot3(D1, D1), 0.0);
    double s1 = 0.5, s2 = 0.5;
    const double E[3] = {0, -1, 1}, G[3] = {0, 1, 1};
    SplinePtr l3 = segment(E, G);
    EXPECT_EQ(ks_extr_bs_bs_it(cusp.get(), l3.get(), &s1, &s2, P1, P2), -1);
}

TEST(SplineClosestApproach, RefusesBadInput)
{
    const double A[3] = {0, 0, 0}, B[3] = {1, 0, 0};
    SplinePtr l = segment(A, B);
    SplinePtr l2d(make_spline(2, 1, 0, 0, {0, 1}, {0, 1, 1, 1}));
    double t1 = 0.5, t2 = 0.5, P1[3], P2[3];
    EXPECT_EQ(ks_extr_bs_bs_it(nullptr, l.get(), &t1, &t2, P1, P2), -1);
    EXPECT_EQ(ks_extr_bs_bs_it(l.get(), l.get(), nullptr, &t2, P1, P2), -1);
    EXPECT_EQ(ks_extr_bs_bs_it(l.get(), l.get(), &t1, &t2, nullptr, P2), -1);
    EXPECT_EQ(ks_extr_bs_bs_it(l.get(), l2d.get(), &t1, &t2, P1, P2), -1);
    double tn = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(ks_extr_bs_bs_it(l.get(), l.get(), &tn, &t2, P1, P2), -1);
}

TEST(SplineClosestApproach, AllocatesNothing)
{
    const double A[3] = {-1.0, 0.2, 0.1}, B[3] = {2.0, 0.7, -0.4};
    const double C[3] = {0.3, -1.5, 1.2}, D[3] = {0.1, 2.0, 1.6};
    SplinePtr l1 = segment(A, B), l2 = segment(C, D);
    KsCountingMemory mem;
    double t1 = 0.1, t2 = 0.9, P1[3], P2[3];
    EXPECT_EQ(ks_extr_bs_bs_it(l1.get(), l2.get(), &t1, &t2, P1, P2), 0);
    EXPECT_EQ(mem.allocations(), 0);
}

} // namespace
