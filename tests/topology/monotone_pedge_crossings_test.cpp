// Crossings of axis-parallel lines with monotone pedge splines, checked
// against the splines' own definition (Cox-de Boor) and closed forms.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "cox_de_boor.h"
#include "error_hooks.h"
#include "spline_fixtures.h"
#include "topology/crossings/monotone_pedge_crossings.h"

namespace {

struct Owned {
    ks_spline *bs;
    explicit Owned(ks_spline *b) : bs(b) {}
    ~Owned() { ks_db_bs(&bs); }
};

TEST(MonotoneCrossing, LineThroughDegreeOneSpline)
{
    Owned s(clamped_spline(1, {0.0, 1.0}, {{0, 0}, {2, 4}}));
    double v = 0, t = 0;
    int flag = 9;
    ASSERT_EQ(ks_x_bs_rayu_v(1.0, s.bs, &v, &t, &flag), 1);
    EXPECT_EQ(flag, 0);
    EXPECT_NEAR(v, 2.0, 1e-14);
    EXPECT_NEAR(t, 0.5, 1e-14);
    double u = 0;
    ASSERT_EQ(ks_x_bs_rayv_u(1.0, s.bs, &u, &t, &flag), 1);
    EXPECT_NEAR(u, 0.5, 1e-14);
    EXPECT_NEAR(t, 0.25, 1e-14);
}

TEST(MonotoneCrossing, LineMissingTheSplineAnswersZeroUnflagged)
{
    Owned s(clamped_spline(1, {0.0, 1.0}, {{0, 0}, {2, 4}}));
    double v = 0, t = 0;
    for (double u : {-0.5, 2.5}) {
        int flag = 9;
        EXPECT_EQ(ks_x_bs_rayu_v(u, s.bs, &v, &t, &flag), 0) << u;
        EXPECT_EQ(flag, 0) << u;
    }
}

// A degree-1 spline whose first segment runs along the line's direction
// (u = 2 from (2, 0) to (2, 1), then on to (3, 2)) cannot meet a line before
// it in its direction: that is told, through the error hook by the u form
// (7770 at location 2) and by the flag alone in the v form (the same spline
// with u and v exchanged).  Lines past its end or before a plain first
// segment miss it without any report, and lines it does reach are answered
// from the segments themselves.
TEST(MonotoneCrossing, FirstSegmentAlongTheLineDirectionIsTold)
{
    struct Case {
        const char *what;
        std::vector<std::vector<double>> P; // as (u, v); swapped for the v form
        double x;
        int answer, flag;
        double y, t; // when answered
    } cases[] = {
        {"before, along", {{2, 0}, {2, 1}, {3, 2}}, 1.0, 0, 2, 0, 0},
        {"before, along, decreasing", {{2, 0}, {2, 1}, {1, 2}}, 3.0, 0, 2, 0, 0},
        {"past the end", {{2, 0}, {2, 1}, {3, 2}}, 4.0, 0, 0, 0, 0},
        {"before a plain segment", {{2, 0}, {2.5, 1}, {3, 2}}, 1.0, 0, 0, 0, 0},
        {"on the segment along it", {{2, 0}, {2, 1}, {3, 2}}, 2.0, 1, 0, 1.0, 1.0},
        {"inside", {{2, 0}, {2, 1}, {3, 2}}, 2.25, 1, 0, 1.25, 1.25},
    };
    for (const Case &c : cases) {
        for (int k = 0; k < 2; ++k) {
            SCOPED_TRACE(::testing::Message() << c.what << (k ? " (v form)" : " (u form)"));
            std::vector<std::vector<double>> P = c.P;
            if (k)
                for (auto &p : P)
                    std::swap(p[0], p[1]);
            Owned s(make_spline(2, 1, {0.0, 1.0, 2.0}, P));
            ASSERT_NE(s.bs, nullptr);
            ErrorLog log;
            double y = -9, t = -9;
            int flag = 9;
            const int r = k ? ks_x_bs_rayv_u(c.x, s.bs, &y, &t, &flag) : ks_x_bs_rayu_v(c.x, s.bs, &y, &t, &flag);
            EXPECT_EQ(r, c.answer);
            EXPECT_EQ(flag, c.flag);
            if (c.answer) {
                EXPECT_NEAR(y, c.y, 1e-15);
                EXPECT_NEAR(t, c.t, 1e-15);
            }
            const bool told = c.flag != 0 && k == 0;
            EXPECT_EQ(ErrorLog::calls, told ? 1 : 0);
            if (told) {
                EXPECT_EQ(ErrorLog::routine, 7770);
                EXPECT_EQ(ErrorLog::location, 2);
                EXPECT_EQ(ErrorLog::kind, 904);
            }
        }
    }
}

TEST(MonotoneCrossing, KnotPointAnsweredExactly)
{
    // Polygon (0,0) (1,1) (3,2) over knots 0, 0.25, 1: u = 1 is the middle
    // control point and knot.
    Owned s(make_spline(2, 1, {0.0, 0.25, 1.0}, {{0, 0}, {1, 1}, {3, 2}}));
    double v = 0, t = 0;
    int flag = 0;
    ASSERT_EQ(ks_x_bs_rayu_v(1.0, s.bs, &v, &t, &flag), 1);
    EXPECT_EQ(v, 1.0);
    EXPECT_EQ(t, 0.25);
    // A cubic at an inner knot: the point there, the knot exactly.
    Owned c(clamped_spline(3, {0.0, 1.0, 2.0}, {{0, 0}, {1, 0.5}, {2, 1}, {3, 2}, {4, 4}}));
    CoxDeBoor ref(spline_knots(c.bs), 3);
    std::vector<double> pts;
    for (auto &P : control_points(c.bs))
        pts.insert(pts.end(), P.begin(), P.end());
    const std::vector<double> K = ref.point(pts, 2, 0, 1.0);
    ASSERT_EQ(ks_x_bs_rayu_v(K[0], c.bs, &v, &t, &flag), 1);
    EXPECT_EQ(t, 1.0);
    EXPECT_NEAR(v, K[1], 1e-14);
}

TEST(MonotoneCrossing, QuadraticClosedForms)
{
    struct Case {
        std::vector<std::vector<double>> P;
        double u, v, t;
    } cases[] = {
        // u linear in s (alpha - 2 beta + gamma = 0): s = 0.25.
        {{{0, 0}, {1, 1}, {2, 3}}, 0.5, 2 * 0.25 * 0.75 + 3 * 0.0625, 0.25},
        // u = s + s^2, increasing: u = 0.75 at s = 0.5.
        {{{0, 0}, {0.5, 1}, {2, 2}}, 0.75, 1.0, 0.5},
        // The same run backwards (decreasing in u).
        {{{2, 2}, {0.5, 1}, {0, 0}}, 0.75, 1.0, 0.5},
    };
    for (const Case &c : cases) {
        Owned s(clamped_spline(2, {0.0, 1.0}, c.P));
        double v = 0, t = 0;
        int flag = 0;
        ASSERT_EQ(ks_x_bs_rayu_v(c.u, s.bs, &v, &t, &flag), 1);
        EXPECT_NEAR(v, c.v, 1e-14);
        EXPECT_NEAR(t, c.t, 1e-14);
        // The same geometry as a rational quadratic with unit weights, in
        // both storage forms.
        for (int rat : {1, -1}) {
            std::vector<double> pts;
            for (auto &P : c.P)
                push_point(pts, {P[0], P[1]}, 1.0, rat);
            Owned r(make_spline(2, 2, rat, 0, {0, 0, 1, 1}, pts));
            double vr = 0, tr = 0;
            ASSERT_EQ(ks_x_bs_rayu_v(c.u, r.bs, &vr, &tr, &flag), 1) << rat;
            EXPECT_NEAR(vr, v, 1e-14) << rat;
            EXPECT_NEAR(tr, t, 1e-14) << rat;
        }
    }
}

// Random monotone splines of degrees 1 to 4 with several spans (rational
// too): the returned parameter maps onto the line and the returned other
// coordinate is the spline's point there.
TEST(MonotoneCrossing, RandomMonotoneSplinesAgainstDefinition)
{
    std::mt19937 rng(40105);
    std::uniform_real_distribution<double> step(0.05, 1.0), wgt(0.5, 2.0), frac(0.01, 0.99);
    for (int trial = 0; trial < 200; ++trial) {
        const int m = 1 + trial % 4;
        const int n = 1 + (trial / 4) % 4;
        const int rat = trial % 3 == 0 ? 1 : 0;
        const bool du = trial % 2 == 0, dv = trial % 5 < 3;
        std::vector<double> breaks;
        double b = 0.0;
        for (int i = 0; i <= n; ++i) {
            breaks.push_back(b);
            b += step(rng);
        }
        std::vector<double> knots;
        for (int i = 0; i < m - 1; ++i)
            knots.push_back(breaks.front());
        knots.insert(knots.end(), breaks.begin(), breaks.end());
        for (int i = 0; i < m - 1; ++i)
            knots.push_back(breaks.back());
        std::vector<double> pts;
        double x = 0.0, y = 0.0;
        for (int i = 0; i < n + m; ++i) {
            push_point(pts, {x, y}, rat ? wgt(rng) : 1.0, rat);
            x += du ? step(rng) : -step(rng);
            y += dv ? step(rng) : -step(rng);
        }
        Owned s(make_spline(2, m, rat, 0, knots, pts));
        ASSERT_NE(s.bs, nullptr);
        CoxDeBoor ref(knots, m);
        // A line through an interior parameter's point.
        const double tq = breaks.front() + frac(rng) * (breaks.back() - breaks.front());
        const std::vector<double> Q = ref.point(pts, 2, rat, tq);
        for (int k = 0; k < 2; ++k) {
            double o = 0, t = 0;
            int flag = 0;
            const int r = k == 0 ? ks_x_bs_rayu_v(Q[0], s.bs, &o, &t, &flag)
                                 : ks_x_bs_rayv_u(Q[1], s.bs, &o, &t, &flag);
            ASSERT_EQ(r, 1) << "trial " << trial << " k " << k << " flag " << flag;
            EXPECT_NEAR(t, tq, 1e-8) << "trial " << trial << " k " << k;
            EXPECT_NEAR(o, Q[1 - k], 1e-9) << "trial " << trial << " k " << k;
        }
    }
}

} // namespace
