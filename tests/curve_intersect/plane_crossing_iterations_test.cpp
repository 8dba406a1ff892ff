// Crossings of splines with planes by the local Newton iterations and the
// Brent bracket.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "eval/span_conversion.h"
#include "curve/analysis/plane_crossing_iterations.h"
#include "eval/curve_eval.h"
#include "object/model/temp_pools.h"
#include "core/tolerance.h"
#include "object/model/eval_records.h"
#include "object/model/generic.h"
#include "cox_de_boor.h"
#include "owned_objects.h"
#include "spline_fixtures.h"

namespace {

// y = x^3 on [0, 2] as a cubic Bezier: x = 2s, y = 8 s^3.
ks_spline *cubic()
{
    return make_spline(2, 3, {0, 0, 0, 1, 1, 1}, {{0, 0}, {2.0 / 3, 0}, {4.0 / 3, 0}, {2, 8}});
}

// The plane curve (s, c0 + c1 s + c2 s^2 + c3 s^3) on [a, b] as a cubic
// Bezier: its control points are the polynomial's blossom values.
ks_spline *graph(double a, double b, const double c[4])
{
    auto blossom = [&](double s1, double s2, double s3) {
        return c[0] + c[1] * (s1 + s2 + s3) / 3 + c[2] * (s1 * s2 + s1 * s3 + s2 * s3) / 3 +
               c[3] * s1 * s2 * s3;
    };
    return make_spline(2, 3, {a, a, a, b, b, b},
                       {{a, blossom(a, a, a)},
                        {(2 * a + b) / 3, blossom(a, a, b)},
                        {(a + 2 * b) / 3, blossom(a, b, b)},
                        {b, blossom(b, b, b)}});
}

double poly(const double c[4], double s) { return c[0] + s * (c[1] + s * (c[2] + s * c[3])); }
double dpoly(const double c[4], double s) { return c[1] + s * (2 * c[2] + s * 3 * c[3]); }

struct Chain {
    double X[3] = {0, 0, 0}, D[3] = {0, 0, 0};
    ks_cpoint c0{}, c1{};
    ks_cpoint *get() { return ks_set_cp1(&c0, &c1, X, D); }
};

} // namespace

TEST(PlaneCrossingIterations, SpanSectionOnBSplineAndPowerForms)
{
    SplinePtr bs(cubic());
    int err = 0;
    ks_spline *pw = ks_bs_sp_to_pow(bs.get(), nullptr, &err);
    ASSERT_NE(pw, nullptr);
    for (ks_spline *s : {bs.get(), pw}) {
        // The vertical line x = 1 (normal (1, 0)) is crossed at t = 0.5, y = 1.
        const double P[2] = {1, 5}, N[2] = {1, 0};
        double t = 0.1;
        Chain E;
        const int rc = ks_x_sp_pln(s, &t, 1e-13, P, N, E.get());
        EXPECT_GT(rc, 0);
        EXPECT_NEAR(t, 0.5, 1e-12);
        EXPECT_NEAR(E.X[0], 1.0, 1e-12);
        EXPECT_NEAR(E.X[1], 1.0, 1e-12);
        EXPECT_NEAR(E.D[0], 2.0, 1e-12);
        EXPECT_NEAR(E.D[1], 6.0, 1e-12);
        // The other two members find it too, X on the plane.
        for (auto fn : {ks_x_esp_pln_it, ks_x_ebs_pln_it}) {
            double u = 0.1, X[2] = {9, 9};
            EXPECT_GT(fn(s, &u, P, N, X, 1e-13), 0) << (s == pw) << (fn == ks_x_ebs_pln_it);
            EXPECT_NEAR(u, 0.5, 1e-12);
            EXPECT_NEAR(X[0], 1.0, 1e-12);
            EXPECT_NEAR(X[1], 1.0, 1e-12);
        }
        // A plane beyond the span: not found, t left alone.
        const double far[2] = {3, 0};
        t = 0.5;
        EXPECT_EQ(ks_x_sp_pln(s, &t, 1e-12, far, N, E.get()), 0);
        EXPECT_EQ(t, 0.5);
        // Not converged: X is the point at the start value.
        double X[2];
        EXPECT_EQ(ks_x_esp_pln_it(s, &t, far, N, X, 1e-12), 0);
        EXPECT_EQ(t, 0.5);
        EXPECT_NEAR(X[0], 1.0, 1e-14);
        EXPECT_NEAR(X[1], 1.0, 1e-14);
        X[0] = X[1] = 9;
        EXPECT_EQ(ks_x_ebs_pln_it(s, &t, far, N, X, 1e-12), 0);
        EXPECT_EQ(t, 0.5);
        EXPECT_NEAR(X[0], 1.0, 1e-14);
        EXPECT_NEAR(X[1], 1.0, 1e-14);
        // No evaluation record: 0, t untouched.
        EXPECT_EQ(ks_x_sp_pln(s, &t, 1e-12, P, N, nullptr), 0);
        EXPECT_EQ(t, 0.5);
    }
    // A start value or tolerance that is not a number: 0, t untouched.
    Chain E;
    double t = NAN;
    const double P[2] = {1, 0}, N[2] = {1, 0};
    EXPECT_EQ(ks_x_sp_pln(bs.get(), &t, 1e-12, P, N, E.get()), 0);
    EXPECT_EQ(ks_x_ebs_pln_it(bs.get(), &t, P, N, nullptr, 1e-12), 0);
    t = 0.3;
    EXPECT_EQ(ks_x_ebs_pln_it(bs.get(), &t, P, N, nullptr, NAN), 0);
    EXPECT_EQ(t, 0.3);
    EXPECT_EQ(ks_x_sp_pln(nullptr, &t, 1e-12, P, N, E.get()), 0);
    EXPECT_EQ(ks_x_ebs_pln_it(nullptr, &t, P, N, nullptr, 1e-12), 0);
    EXPECT_EQ(ks_x_esp_pln_it(bs.get(), &t, nullptr, N, nullptr, 1e-12), 0);
    EXPECT_EQ(t, 0.3);
    ks_Bez_ret(&pw);
}

TEST(PlaneCrossingIterations, StartOnThePlane)
{
    // y = x^3 crossed by the line x = 1 exactly at t = 0.5; the tolerance
    // is wide enough to take a start a little off it as already there.
    SplinePtr bs(cubic());
    const double P[2] = {1.002, 0}, N[2] = {1, 0};
    const double tol = 0.01;
    Chain E;
    double t = 0.5;
    ks_cnode *const cursor = bs->node;
    EXPECT_EQ(ks_x_sp_pln(bs.get(), &t, tol, P, N, E.get()), 1);
    EXPECT_EQ(t, 0.5);
    EXPECT_DOUBLE_EQ(E.X[0], 1.0);
    EXPECT_EQ(bs->node, cursor);
    // One Newton step: r = 0.002, r' = dx/dt = 2, so t moves by 0.001.
    for (auto fn : {ks_x_ebs_pln_it, ks_x_esp_pln_it}) {
        double u = 0.5, X[2];
        EXPECT_EQ(fn(bs.get(), &u, P, N, X, tol), 1);
        EXPECT_NEAR(u, 0.501, 1e-15);
        EXPECT_NEAR(X[0], 1.002, 1e-14);
        EXPECT_NEAR(X[1], 8 * 0.501 * 0.501 * 0.501, 1e-14);
    }
}

TEST(PlaneCrossingIterations, TangentParallelToThePlane)
{
    // The straight line y = 2 + x/2 against planes it is parallel to: the
    // crossing function's derivative vanishes, so nothing is found at once
    // and X is the point at the start value.
    SplinePtr line(make_spline(2, 1, {0, 4}, {{0, 2}, {4, 4}}));
    const double N[2] = {-0.5, 1};
    for (double off : {0.0, 1.0}) {
        const double P[2] = {0, 2 + off};
        double t = 1.0, X[2] = {9, 9};
        EXPECT_EQ(ks_x_ebs_pln_it(line.get(), &t, P, N, X, 1e-12), 0) << off;
        EXPECT_EQ(t, 1.0);
        EXPECT_DOUBLE_EQ(X[0], 1.0);
        EXPECT_DOUBLE_EQ(X[1], 2.5);
        EXPECT_EQ(ks_x_esp_pln_it(line.get(), &t, P, N, X, 1e-12), 0);
        // The evaluation-record member tests the value before the slope: a
        // line lying in the plane is found at once, a parallel one is not.
        Chain E;
        EXPECT_EQ(ks_x_sp_pln(line.get(), &t, 1e-12, P, N, E.get()), off == 0.0 ? 1 : 0);
        EXPECT_EQ(t, 1.0);
    }
    // A crossing line for contrast: found in one or two steps at t = 2.
    const double P[2] = {2, 0}, Nx[2] = {1, 0};
    double t = 0.0, X[2];
    EXPECT_GT(ks_x_ebs_pln_it(line.get(), &t, P, Nx, X, 1e-12), 0);
    EXPECT_NEAR(t, 2.0, 1e-14);
}

TEST(PlaneCrossingIterations, OvershootingStepsReachACrossingNearTheEnd)
{
    struct Case {
        double c[4];
        double a, b, level, start;
        double truth;
    } cases[] = {
        // y = 8 s^3 on [0, 1], y = 7.9: from 0.05 the Newton step lands far
        // beyond 1, the half step too, so the value is lowered to 1.
        {{0, 0, 0, 8}, 0, 1, 7.9, 0.05, std::cbrt(7.9 / 8)},
        // y = (s - 0.2)^2 - 0.5 on [0, 1.2], y = 0.3: the step from the
        // start 0 leads below it, so the iteration jumps to the other end.
        {{-0.46, -0.4, 1, 0}, 0, 1.2, 0.3, 0.0, 0.2 + std::sqrt(0.8)},
        // Mirrored: y = (s - 1)^2 - 0.5 on [0, 1.2] from its end 1.2 with
        // y = 0.3 (crossing at 1 - sqrt(0.8)).
        {{0.5, -2, 1, 0}, 0, 1.2, 0.3, 1.2, 1 - std::sqrt(0.8)},
    };
    for (const Case &k : cases) {
        SplinePtr bs(graph(k.a, k.b, k.c));
        const double P[2] = {0, k.level}, N[2] = {0, 1};
        for (auto fn : {ks_x_ebs_pln_it, ks_x_esp_pln_it}) {
            double t = k.start, X[2];
            const int steps = fn(bs.get(), &t, P, N, X, 1e-13);
            EXPECT_GT(steps, 1) << k.truth;
            EXPECT_NEAR(t, k.truth, 1e-12) << k.truth;
            EXPECT_NEAR(X[1], k.level, 1e-12);
            EXPECT_NEAR(X[0], k.truth, 1e-12);
        }
        double t = k.start;
        Chain E;
        EXPECT_GT(ks_x_sp_pln(bs.get(), &t, 1e-13, P, N, E.get()), 1);
        EXPECT_NEAR(t, k.truth, 1e-12);
        EXPECT_NEAR(E.X[1], k.level, 1e-12);
        EXPECT_NEAR(E.D[1], dpoly(k.c, k.truth), 1e-11);
        EXPECT_NEAR(poly(k.c, t), k.level, 1e-12);
    }
}

TEST(PlaneCrossingIterations, CyclingNewtonIsFinishedByTheBracket)
{
    // y = s - s^3 against y = 0: from 1/sqrt(5) Newton alternates between
    // +-1/sqrt(5) for ever, r changing sign every step.  After the sixth
    // step the bracket between the last two values gives the root 0.
    const double c[4] = {0, 1, 0, -1};
    SplinePtr bs(graph(-0.6, 0.6, c));
    const double P[2] = {0, 0}, N[2] = {0, 1};
    const double start = 1 / std::sqrt(5.0);
    for (auto fn : {ks_x_ebs_pln_it, ks_x_esp_pln_it}) {
        double t = start, X[2] = {9, 9};
        EXPECT_EQ(fn(bs.get(), &t, P, N, X, 1e-12), 6);
        EXPECT_NEAR(t, 0.0, 1e-11);
        EXPECT_NEAR(X[0], 0.0, 1e-11);
        EXPECT_NEAR(X[1], 0.0, 1e-11);
    }
    double t = start;
    Chain E;
    ks_cnode *const cursor = bs->node;
    EXPECT_EQ(ks_x_sp_pln(bs.get(), &t, 1e-12, P, N, E.get()), 6);
    EXPECT_NEAR(t, 0.0, 1e-11);
    EXPECT_NEAR(E.D[1], 1.0, 1e-9);
    EXPECT_EQ(bs->node, cursor);
}

TEST(PlaneCrossingIterations, BracketSolverOnSplineAndPowerForms)
{
    // y = x^3 (x = 2s, y = 8 s^3) against y = 1 along the normal (0, 2):
    // the root of r(s) = 2 (1 - 8 s^3) is s = 0.5.
    SplinePtr bs(cubic());
    int err = 0;
    ks_spline *pw = ks_bs_sp_to_pow(bs.get(), nullptr, &err);
    ASSERT_NE(pw, nullptr);
    const double P[2] = {0, 1}, N[2] = {0, 2};
    for (ks_spline *s : {bs.get(), pw}) {
        EXPECT_NEAR(ks_x_bs_pln_z(s, 0.0, 1.0, 2.0, -14.0, P, N, 1e-12), 0.5, 1e-12);
        // Reversed bracket: the same root.
        EXPECT_NEAR(ks_x_bs_pln_z(s, 0.9, 0.1, 2 * (1 - 8 * 0.729), 2 * (1 - 8e-3), P, N, 1e-12),
                    0.5, 1e-12);
        // A coarse tolerance stops early but still within tol / 2.
        EXPECT_NEAR(ks_x_bs_pln_z(s, 0.0, 1.0, 2.0, -14.0, P, N, 1e-3), 0.5, 5e-4 + 1e-12);
    }
    EXPECT_EQ(ks_x_bs_pln_z(nullptr, 0.25, 1.0, 2.0, -14.0, P, N, 1e-12), 0.25);
    ks_Bez_ret(&pw);
}

TEST(PlaneCrossingIterations, SpanIterationStaysOnTheCursorSpan)
{
    // Two cubic spans of a 3-D spline crossed twice by the plane z = 0.5:
    // the span members find only the crossing of their cursor span, the
    // whole-spline member the one nearest its start, and each span cursor
    // comes back as it was.
    SplinePtr bs(clamped_spline(3, {0, 1, 2},
                                {{0, 0, 0}, {1, 0, 2}, {2, 0, 2}, {3, 0, -1}, {4, 0, 1}}));
    const double P[3] = {0, 0, 0.5}, N[3] = {0, 0, 1};
    // Crossings by dense sampling and bisection of z(t) - 0.5, evaluated
    // by the recursive basis definition.
    std::vector<double> roots;
    const CoxDeBoor basis(spline_knots(bs.get()), 3);
    std::vector<double> flat;
    for (const auto &Pk : control_points(bs.get()))
        flat.insert(flat.end(), Pk.begin(), Pk.end());
    auto z = [&](double t) { return basis.point(flat, 3, 0, t)[2] - 0.5; };
    for (int i = 0; i < 1999; ++i) {
        double a = (i + 0.5) / 1000.0, b = (i + 1.5) / 1000.0;
        if ((z(a) < 0) != (z(b) < 0)) {
            for (int k = 0; k < 80; ++k) {
                const double m = 0.5 * (a + b);
                ((z(a) < 0) != (z(m) < 0) ? b : a) = m;
            }
            roots.push_back(0.5 * (a + b));
        }
    }
    ASSERT_EQ(roots.size(), 3u);
    ks_cnode *second = bs->node0->next;
    for (int span = 0; span < 2; ++span) {
        ks_cnode *node = span ? second : bs->node0;
        for (double start : {span + 0.1, span + 0.5, span + 0.9}) {
            bs->node = node;
            double t = start, X[3];
            const int steps = ks_x_esp_pln_it(bs.get(), &t, P, N, X, 1e-13);
            EXPECT_EQ(bs->node, node);
            if (steps > 0) {
                EXPECT_GE(t, span - 1e-15);
                EXPECT_LE(t, span + 1 + 1e-15);
                bool matches = false;
                for (double r : roots)
                    matches = matches || std::fabs(t - r) < 1e-10;
                EXPECT_TRUE(matches) << span << " " << start << " " << t;
                EXPECT_NEAR(X[2], 0.5, 1e-12);
            }
            Chain E;
            double u = start;
            const int s2 = ks_x_sp_pln(bs.get(), &u, 1e-13, P, N, E.get());
            EXPECT_EQ(bs->node, node);
            if (s2 > 0) {
                EXPECT_GE(u, span - 1e-15);
                EXPECT_LE(u, span + 1 + 1e-15);
                EXPECT_NEAR(E.X[2], 0.5, 1e-12);
            }
        }
    }
    // Whole spline from 0: each of the three crossings is reachable from a
    // start close to it.
    for (double r : roots) {
        double t = r + 0.02, X[3];
        EXPECT_GT(ks_x_ebs_pln_it(bs.get(), &t, P, N, X, 1e-13), 0);
        EXPECT_NEAR(t, r, 1e-10);
    }
}

TEST(PlaneCrossingIterations, RationalQuarterCircle)
{
    // The quarter circle from (1, 0) to (0, 1) as a rational quadratic:
    // crossings with x = cos(a) lie at (cos a, sin a).
    const double w = std::sqrt(0.5);
    std::vector<double> pts;
    push_point(pts, {1, 0}, 1, 1);
    push_point(pts, {1, 1}, w, 1);
    push_point(pts, {0, 1}, 1, 1);
    SplinePtr arc(make_spline(2, 2, 1, 0, {0, 0, 1, 1}, pts));
    ASSERT_NE(arc, nullptr);
    for (double ang : {0.3, 0.7, 1.2}) {
        const double P[2] = {std::cos(ang), 0}, N[2] = {1, 0};
        for (auto fn : {ks_x_ebs_pln_it, ks_x_esp_pln_it}) {
            double t = 0.5, X[2];
            EXPECT_GT(fn(arc.get(), &t, P, N, X, 1e-14), 0);
            EXPECT_NEAR(X[0], std::cos(ang), 1e-13);
            EXPECT_NEAR(X[1], std::sin(ang), 1e-13);
        }
        double t = 0.5;
        Chain E;
        EXPECT_GT(ks_x_sp_pln(arc.get(), &t, 1e-14, P, N, E.get()), 0);
        EXPECT_NEAR(E.X[1], std::sin(ang), 1e-13);
    }
}

TEST(PlaneCrossingIterations, SeededRandomCubicsAgainstRandomPlanes)
{
    // Random clamped cubics of three spans in space against random planes
    // through points of the curve: every simple crossing found by sampling
    // and bisection with the recursive basis is reached by the whole-spline
    // iteration from a start near it, and every answer lies on the plane.
    std::mt19937 rng(81160u);
    std::uniform_real_distribution<double> coord(-1.0, 1.0), unit(0.05, 0.95);
    int checked = 0;
    for (int trial = 0; trial < 40; ++trial) {
        std::vector<std::vector<double>> pts(6);
        for (auto &p : pts)
            p = {coord(rng), coord(rng), coord(rng)};
        SplinePtr bs(clamped_spline(3, {0, 1, 2, 3}, pts));
        std::vector<double> flat;
        for (const auto &p : pts)
            flat.insert(flat.end(), p.begin(), p.end());
        const CoxDeBoor basis(spline_knots(bs.get()), 3);
        const double through = 3 * unit(rng);
        const std::vector<double> Pv = basis.point(flat, 3, 0, through);
        double N[3] = {coord(rng), coord(rng), coord(rng)};
        const double l = std::sqrt(N[0] * N[0] + N[1] * N[1] + N[2] * N[2]);
        if (l < 0.1)
            continue;
        for (double &x : N)
            x /= l;
        auto r = [&](double t) {
            const std::vector<double> Q = basis.point(flat, 3, 0, t);
            return (Pv[0] - Q[0]) * N[0] + (Pv[1] - Q[1]) * N[1] + (Pv[2] - Q[2]) * N[2];
        };
        const int samples = 3000;
        for (int i = 0; i < samples; ++i) {
            double a = 3.0 * (i + 0.5) / (samples + 1), b = 3.0 * (i + 1.5) / (samples + 1);
            const double ra = r(a), rb = r(b);
            if ((ra < 0) == (rb < 0))
                continue;
            for (int k = 0; k < 70; ++k) {
                const double m = 0.5 * (a + b);
                ((ra < 0) != (r(m) < 0) ? b : a) = m;
            }
            const double root = 0.5 * (a + b);
            double t = root + 1e-3, X[3];
            ASSERT_GT(ks_x_ebs_pln_it(bs.get(), &t, Pv.data(), N, X, 1e-13), 0) << trial;
            EXPECT_NEAR(t, root, 1e-9) << trial;
            const double rX = (Pv[0] - X[0]) * N[0] + (Pv[1] - X[1]) * N[1] + (Pv[2] - X[2]) * N[2];
            EXPECT_LT(std::fabs(rX), 1e-12);
            ++checked;
        }
    }
    EXPECT_GT(checked, 40);
}
