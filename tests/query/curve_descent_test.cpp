// Closest point on curves by span descent.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "curve/editing/curve_edit.h"
#include "ks_test.h"
#include "object/curve/curve_record.h"
#include "object/model/class_registry.h"
#include "object/parametric/parametric.h"
#include "owned_objects.h"
#include "query/curve_closest/curve_descent.h"
#include "spline_fixtures.h"

namespace {

// A curve of the given splines (taken over), in ring order.
CurvePtr curve_of(int dim, std::vector<ks_spline *> splines)
{
    ks_curve *c = ks_bld_crv(dim);
    for (ks_spline *bs : splines)
        ks_crv_app_bs(c, bs);
    return CurvePtr(c);
}

double sq_dist(ks_ob *ob, double t, const double *P, int dim, int side = 1)
{
    double C[4];
    double *out[1] = {C};
    EXPECT_GE(ks_eval1_n(t, ob, side, 0, out), 0);
    double f = 0;
    for (int c = 0; c < dim; ++c)
        f += (C[c] - P[c]) * (C[c] - P[c]);
    return f;
}

// The global minimum of |c(t) - P| over [a, b] by dense sampling, refined
// by golden sections in the bracket of the best sample.
void dense_min(ks_ob *ob, double a, double b, const double *P, int dim, double *tbest,
               double *dbest)
{
    const int n = 20000;
    int best = 0;
    double fb = 1e300;
    for (int i = 0; i <= n; ++i) {
        const double f = sq_dist(ob, a + (b - a) * i / n, P, dim);
        if (f < fb) {
            fb = f;
            best = i;
        }
    }
    double lo = a + (b - a) * std::max(best - 1, 0) / n;
    double hi = a + (b - a) * std::min(best + 1, n) / n;
    const double g = (std::sqrt(5.0) - 1) / 2;
    for (int it = 0; it < 200 && hi - lo > 1e-15; ++it) {
        const double x1 = hi - g * (hi - lo), x2 = lo + g * (hi - lo);
        if (sq_dist(ob, x1, P, dim) < sq_dist(ob, x2, P, dim))
            hi = x2;
        else
            lo = x1;
    }
    *tbest = 0.5 * (lo + hi);
    *dbest = std::sqrt(std::min(fb, sq_dist(ob, *tbest, P, dim)));
}

struct DenseCase {
    const char *name;
    int dim;
    int m;
    std::vector<double> breaks;
    std::vector<std::vector<double>> pts;
    std::vector<double> P;
};

// Starting near the global minimum, the descent finds it, whatever spans
// and splines lie between.
TEST(CurveDescentTest, FindsTheNearestPointOfDenseSampling)
{
    const std::vector<DenseCase> cases = {
        {"cubic 2-D, four spans", 2, 3, {0, 1, 2, 3, 4},
         {{0, 0}, {1, 2}, {2, -1}, {3, 2}, {4, 0}, {5, 1}, {6, 0}},
         {2.4, 1.3}},
        {"quadratic 3-D", 3, 2, {0, 0.5, 1.5, 2},
         {{0, 0, 0}, {1, 0, 1}, {2, 1, 1}, {2, 2, 0}, {3, 3, 3}},
         {1.0, 2.0, 2.0}},
        {"cubic 3-D, point behind", 3, 3, {0, 1, 2},
         {{0, 0, 0}, {1, 1, 0}, {2, 0, 1}, {3, 1, 1}, {4, 0, 0}},
         {2.0, -1.0, 0.5}},
        {"quintic 2-D, one span", 2, 5, {0, 1},
         {{0, 0}, {1, 3}, {2, -3}, {3, 3}, {4, -3}, {5, 0}},
         {2.5, 0.2}},
    };
    for (const DenseCase &c : cases) {
        SCOPED_TRACE(c.name);
        ks_spline *bs = clamped_spline(c.m, c.breaks, c.pts);
        ASSERT_NE(bs, nullptr);
        // clamped_spline gives 2-D or 3-D splines by the points' size.
        ASSERT_EQ(bs->dim, c.dim);
        const double a = c.breaks.front(), b = c.breaks.back();
        CurvePtr crv = curve_of(c.dim, {bs});
        double tt, dt;
        dense_min(reinterpret_cast<ks_ob *>(crv.get()), a, b, c.P.data(), c.dim, &tt, &dt);
        for (double off : {-0.07, 0.0, 0.05}) {
            double t = std::min(b, std::max(a, tt + off * (b - a))), dist = -1;
            std::vector<double> P = c.P;
            ASSERT_EQ(as_clsp_crv_it(P.data(), crv.get(), &t, &dist), 1) << off;
            EXPECT_NEAR(t, tt, 1e-6) << off;
            EXPECT_NEAR(dist, dt, 1e-10) << off;
            EXPECT_NEAR(dist * dist, sq_dist(reinterpret_cast<ks_ob *>(crv.get()), t, P.data(),
                                             c.dim),
                        1e-12);
        }
    }
}

// From any start the walk ends at a local minimum: no sample close by on
// either side is nearer.
TEST(CurveDescentTest, EndsAtALocalMinimumFromAnyStart)
{
    ks_spline *bs = clamped_spline(3, {0, 1, 2, 3, 4},
                                   {{0, 0}, {1, 2}, {2, -1}, {3, 2}, {4, 0}, {5, 1}, {6, 0}});
    CurvePtr crv = curve_of(2, {bs});
    ks_ob *ob = reinterpret_cast<ks_ob *>(crv.get());
    double P[2] = {3.0, 0.4};
    for (int i = 0; i <= 40; ++i) {
        double t = 0.1 * i, dist = -1;
        ASSERT_EQ(as_clsp_crv_it(P, crv.get(), &t, &dist), 1) << i;
        const double f = sq_dist(ob, t, P, 2);
        EXPECT_NEAR(dist * dist, f, 1e-12);
        for (double h : {1e-4, 1e-3, 1e-2}) {
            if (t - h >= 0) {
                EXPECT_GE(sq_dist(ob, t - h, P, 2), f - 1e-12) << i << " " << h;
            }
            if (t + h <= 4) {
                EXPECT_GE(sq_dist(ob, t + h, P, 2), f - 1e-12) << i << " " << h;
            }
        }
    }
}

// A polyline (0, 0) - (1, 1) - (2, 0) as one linear spline.
CurvePtr roof() { return curve_of(2, {clamped_spline(1, {0, 1, 2}, {{0, 0}, {1, 1}, {2, 0}})}); }

TEST(CurveDescentTest, StopsAtAKinkWhereBothSidesRise)
{
    CurvePtr crv = roof();
    double P[2] = {1.0, 3.0};
    for (double t0 : {0.2, 1.0, 1.9, 0.0, 2.0}) {
        double t = t0, dist = -1;
        ASSERT_EQ(as_clsp_crv_it(P, crv.get(), &t, &dist), 1) << t0;
        EXPECT_EQ(t, 1.0) << t0;
        EXPECT_NEAR(dist, 2.0, 1e-15) << t0;
    }
}

TEST(CurveDescentTest, AtAKinkFallingBothWaysGoesTowardsTheStartSide)
{
    CurvePtr crv = roof();
    // Below the apex f falls on both sides of t = 1; from exactly there
    // (both sides equal) the walk goes on towards larger t.
    double P[2] = {1.0, -1.0};
    double t = 1.0, dist = -1;
    ASSERT_EQ(as_clsp_crv_it(P, crv.get(), &t, &dist), 1);
    EXPECT_EQ(t, 2.0);
    EXPECT_NEAR(dist, std::sqrt(2.0), 1e-15);
    // Starting on either side keeps that side.
    t = 0.6;
    ASSERT_EQ(as_clsp_crv_it(P, crv.get(), &t, &dist), 1);
    EXPECT_EQ(t, 0.0);
    t = 1.4;
    ASSERT_EQ(as_clsp_crv_it(P, crv.get(), &t, &dist), 1);
    EXPECT_EQ(t, 2.0);
}

TEST(CurveDescentTest, WalksAcrossJointsButNotAcrossGaps)
{
    const double P[2] = {1.7, 1.0};
    // Joined: two lines meeting at (1, 0); the walk crosses into the second.
    {
        CurvePtr crv = curve_of(2, {clamped_spline(1, {0, 1}, {{0, 0}, {1, 0}}),
                                    clamped_spline(1, {1, 2}, {{1, 0}, {2, 0}})});
        double Q[2] = {P[0], P[1]}, t = 0.2, dist = -1;
        ASSERT_EQ(as_clsp_crv_it(Q, crv.get(), &t, &dist), 1);
        EXPECT_NEAR(t, 1.7, 1e-9);
        EXPECT_NEAR(dist, 1.0, 1e-12);
        // And back again from the far end.
        Q[0] = 0.3;
        t = 2.0;
        ASSERT_EQ(as_clsp_crv_it(Q, crv.get(), &t, &dist), 1);
        EXPECT_NEAR(t, 0.3, 1e-9);
    }
    // Unjoined: the second line is lifted by 0.5; the walk stops at the end
    // of the first although the second comes nearer.
    {
        CurvePtr crv = curve_of(2, {clamped_spline(1, {0, 1}, {{0, 0}, {1, 0}}),
                                    clamped_spline(1, {1, 2}, {{1, 0.5}, {2, 0.5}})});
        double Q[2] = {P[0], P[1]}, t = 0.2, dist = -1;
        ASSERT_EQ(as_clsp_crv_it(Q, crv.get(), &t, &dist), 1);
        EXPECT_EQ(t, 1.0);
        EXPECT_NEAR(dist, std::hypot(0.7, 1.0), 1e-12);
        t = 1.9;
        ASSERT_EQ(as_clsp_crv_it(Q, crv.get(), &t, &dist), 1);
        EXPECT_NEAR(t, 1.7, 1e-9);
        EXPECT_NEAR(dist, 0.5, 1e-12);
        // From inside the second spline, the first is not entered even when
        // it would come nearer.
        Q[0] = 0.2;
        t = 1.0 + 1e-6;
        ASSERT_EQ(as_clsp_crv_it(Q, crv.get(), &t, &dist), 1);
        EXPECT_EQ(t, 1.0);
    }
}

TEST(CurveDescentTest, BezierSearchStartsAtTheNearestSample)
{
    // One cubic Bezier span over [2, 5].
    SplinePtr bs(make_spline(2, 3, {2, 2, 2, 5, 5, 5}, {{0, 0}, {1, 1}, {2, -1}, {3, 0}}));
    ASSERT_NE(bs, nullptr);
    ks_ob *ob = reinterpret_cast<ks_ob *>(bs.get());
    const std::vector<std::vector<double>> points = {
        {2.9, 0.5}, {0.1, -0.4}, {1.5, 0.3}, {2.2, -0.9}, {1.0, 2.0}};
    for (const auto &p : points) {
        double P[2] = {p[0], p[1]}, tt, dt;
        dense_min(ob, 2, 5, P, 2, &tt, &dt);
        double t = -1, dist = -1;
        ASSERT_EQ(as_clsp_Bez(P, bs.get(), &t, &dist), 1) << p[0] << " " << p[1];
        EXPECT_NEAR(t, tt, 1e-6) << p[0] << " " << p[1];
        EXPECT_NEAR(dist, dt, 1e-10) << p[0] << " " << p[1];
    }
    // Beyond the end: the end sample is nearest and the search stays there.
    double P[2] = {4.0, 0.0}, t = -1, dist = -1;
    ASSERT_EQ(as_clsp_Bez(P, bs.get(), &t, &dist), 1);
    EXPECT_EQ(t, 5.0);
    EXPECT_NEAR(dist, 1.0, 1e-15);
    // Before the start likewise.
    P[0] = -1.0;
    P[1] = -1.0;
    ASSERT_EQ(as_clsp_Bez(P, bs.get(), &t, &dist), 1);
    EXPECT_EQ(t, 2.0);
    EXPECT_NEAR(dist, std::sqrt(2.0), 1e-15);
    EXPECT_EQ(bs->next, bs.get()) << "the spline stays alone";
}

TEST(CurveDescentTest, RefusesWhatItCannotWalk)
{
    CurvePtr crv = roof();
    double P[2] = {1, 3}, t = 0.5, dist = 7;
    EXPECT_EQ(as_clsp_crv_it(nullptr, crv.get(), &t, &dist), -1);
    EXPECT_EQ(as_clsp_crv_it(P, nullptr, &t, &dist), -1);
    EXPECT_EQ(as_clsp_crv_it(P, crv.get(), nullptr, &dist), -1);
    EXPECT_EQ(as_clsp_crv_it(P, crv.get(), &t, nullptr), -1);
    // A start outside the curve is not walked from.
    for (double t0 : {-0.1, 2.1, double(NAN)}) {
        t = t0;
        EXPECT_EQ(as_clsp_crv_it(P, crv.get(), &t, &dist), -1) << t0;
        EXPECT_TRUE(std::isnan(t0) ? std::isnan(t) : t == t0);
        EXPECT_EQ(dist, 7.0);
    }
    // Within the tolerance of an end, the start snaps onto it.
    t = 2.0 + 1e-11;
    EXPECT_EQ(as_clsp_crv_it(P, crv.get(), &t, &dist), 1);
    EXPECT_EQ(t, 1.0);
    // A point with a NaN coordinate gives no distance to walk on.
    double Pn[2] = {1, NAN};
    t = 0.5;
    dist = 7;
    EXPECT_EQ(as_clsp_crv_it(Pn, crv.get(), &t, &dist), -1);
    EXPECT_EQ(as_clsp_Bez(Pn, crv->bs0, &t, &dist), -1);
    EXPECT_EQ(t, 0.5);
    EXPECT_EQ(dist, 7.0);
    CurvePtr empty(ks_bld_crv(2));
    t = 0.5;
    EXPECT_EQ(as_clsp_crv_it(P, empty.get(), &t, &dist), -1);
    EXPECT_EQ(as_clsp_Bez(nullptr, crv->bs0, &t, &dist), -1);
    EXPECT_EQ(as_clsp_Bez(P, nullptr, &t, &dist), -1);
    EXPECT_EQ(as_clsp_span_it(nullptr), -1);
}

TEST(CurveDescentTest, RefusedAllocationLeavesEverythingAsItWas)
{
    KsCountingMemory mem;
    CurvePtr crv = roof();
    SplinePtr bs(make_spline(2, 3, {0, 0, 0, 1, 1, 1}, {{0, 0}, {1, 1}, {2, -1}, {3, 0}}));
    double P[2] = {1, 3}, t = 0.5, dist = 7;
    mem.fail_once(0);
    EXPECT_EQ(as_clsp_crv_it(P, crv.get(), &t, &dist), -1);
    EXPECT_EQ(t, 0.5);
    EXPECT_EQ(dist, 7.0);
    mem.fail_once(0);
    EXPECT_EQ(as_clsp_Bez(P, bs.get(), &t, &dist), -1);
    EXPECT_EQ(t, 0.5);
    EXPECT_EQ(dist, 7.0);
    mem.fail_once(-1);
    EXPECT_EQ(as_clsp_crv_it(P, crv.get(), &t, &dist), 1);
    EXPECT_EQ(as_clsp_Bez(P, bs.get(), &t, &dist), 1);
    crv.reset();
    bs.reset();
    EXPECT_EQ(mem.allocations(), mem.frees());
    EXPECT_EQ(mem.wrong_sizes(), 0);
}

} // namespace
