// The bispan branch and bound of closest points on surfaces and its patch
// solver: grid of iso-curve closest points and alternating iteration.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "analytic_surfaces.h"
#include "ks_test.h"
#include "object/model/temp_pools.h"
#include "owned_objects.h"
#include "query/surface_closest/surface_closest_point.h"
#include "random_surfaces.h"
#include "surface/control_net/span_patch.h"
#include "surface_fixtures.h"

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// A bilinear plane z = h over [x0, x1] x [y0, y1] with nu x nv equal spans
// of degree 1 over [0, 1]^2.
SurfacePtr grid_plane(int nu, int nv, double h = 0.0, double x0 = 0, double x1 = 1,
                      double y0 = 0, double y1 = 1)
{
    std::vector<double> uk, vk, pts;
    for (int i = 0; i <= nu; ++i)
        uk.push_back(double(i) / nu);
    for (int j = 0; j <= nv; ++j)
        vk.push_back(double(j) / nv);
    for (int j = 0; j <= nv; ++j)
        for (int i = 0; i <= nu; ++i)
            pts.insert(pts.end(), {x0 + (x1 - x0) * i / nu, y0 + (y1 - y0) * j / nv, h});
    return srftest::surface(3, 1, 1, uk, vk, pts);
}

// The global search as the closest-point entry runs it.
int search(ks_surface *s, const double *P, double uv[2], double *d2, int *err)
{
    *d2 = -2.0;
    return ks_cls_srf(s, ks_cls_pt_Bezs, nullptr, P, uv, d2, err);
}

// Distance from P to the torus about z with radii R, r.
double torus_distance(const double *P, double R, double r)
{
    const double rho = std::hypot(P[0], P[1]);
    return std::hypot(rho - R, P[2]) - r;
}

// A one-patch surface in power form over [0, 1]^2 (KS_POWER01) from a
// Bezier patch.
SurfacePtr power01(SurfacePtr bez)
{
    ks_srf_Bez_to_pow(bez.get());
    bez->stype = KS_POWER01;
    return bez;
}

// A biquadratic paraboloid patch z = x^2 + y^2 over [-1, 1]^2 on the knots
// [a, b] x [c, d].
SurfacePtr paraboloid(double a = 0, double b = 1, double c = 0, double d = 1)
{
    // Bezier points of x^2 on [-1, 1]: 1, -1, 1.
    const double x[3] = {-1, 0, 1}, q[3] = {1, -1, 1};
    std::vector<double> pts;
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i)
            pts.insert(pts.end(), {x[i], x[j], q[i] + q[j]});
    return srftest::surface(3, 2, 2, {a, a, b, b}, {c, c, d, d}, pts);
}

TEST(SurfacePatchSearch, TorusFeetMatchTheExactDistance)
{
    const double R = 2.0, r = 0.5;
    SurfacePtr t = anasrf::torus(R, r);
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> c(-3.0, 3.0), z(-1.0, 1.0);
    for (int k = 0; k < 200; ++k) {
        double P[3] = {c(rng), c(rng), z(rng)};
        if (std::hypot(P[0], P[1]) < 0.3)
            continue; // near the axis every point of a circle is nearest
        double uv[2] = {kNaN, kNaN}, d2 = 0.0;
        int err = 7;
        ASSERT_EQ(search(t.get(), P, uv, &d2, &err), 1);
        EXPECT_EQ(err, 0);
        const double exact = std::fabs(torus_distance(P, R, r));
        EXPECT_NEAR(std::sqrt(d2), exact, 1e-7) << k;
        const std::vector<double> S = srftest::eval(t.get(), uv[0], uv[1]);
        EXPECT_NEAR(srftest::dist(S, {P[0], P[1], P[2]}), exact, 1e-7) << k;
    }
}

TEST(SurfacePatchSearch, BicubicFeetAreNoFartherThanDenseSampling)
{
    srftest::RandomShape shape{3, 3, 3, 3, 0, 0, false, true};
    SurfacePtr s = srftest::random_surface(shape, 11);
    const std::vector<double> uk = srftest::u_knots(s.get()), vk = srftest::v_knots(s.get());
    const double u0 = uk[2], u1 = uk[uk.size() - 3], v0 = vk[2], v1 = vk[vk.size() - 3];
    std::vector<std::vector<double>> samples;
    const int n = 120;
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) {
            const double u = u0 + (u1 - u0) * (i == n ? 1 - 1e-12 : double(i) / n);
            const double v = v0 + (v1 - v0) * (j == n ? 1 - 1e-12 : double(j) / n);
            samples.push_back(srftest::eval(s.get(), u, v));
        }
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> c(-1.5, 1.5);
    for (int k = 0; k < 40; ++k) {
        const std::vector<double> P = {c(rng), c(rng), c(rng)};
        double best = HUGE_VAL;
        for (const auto &S : samples)
            best = std::min(best, srftest::dist(S, P));
        double uv[2], d2;
        int err = 0;
        ASSERT_EQ(search(s.get(), P.data(), uv, &d2, &err), 1);
        EXPECT_LE(std::sqrt(d2), best + 1e-9) << k;
        EXPECT_GE(uv[0], u0 - 1e-12);
        EXPECT_LE(uv[0], u1 + 1e-12);
        EXPECT_GE(uv[1], v0 - 1e-12);
        EXPECT_LE(uv[1], v1 + 1e-12);
        // The squared distance belongs to the parameters answered.
        // (The independent evaluator wants parameters inside the domain.)
        const double eu = std::min(uv[0], u1 - 1e-12), ev = std::min(uv[1], v1 - 1e-12);
        const double at = srftest::dist(srftest::eval(s.get(), eu, ev), P);
        EXPECT_NEAR(at, std::sqrt(d2), 1e-9) << k;
    }
}

TEST(SurfacePatchSearch, PointOnTheSurfaceGivesItsParameters)
{
    srftest::RandomShape shape{3, 3, 4, 3, 0, 0, false, true};
    SurfacePtr s = srftest::random_surface(shape, 5);
    const std::vector<double> uk = srftest::u_knots(s.get()), vk = srftest::v_knots(s.get());
    const double u0 = uk[2], u1 = uk[uk.size() - 3], v0 = vk[2], v1 = vk[vk.size() - 3];
    for (double a : {0.13, 0.5, 0.77})
        for (double b : {0.21, 0.64}) {
            const double u = u0 + a * (u1 - u0), v = v0 + b * (v1 - v0);
            const std::vector<double> P = srftest::eval(s.get(), u, v);
            double uv[2], d2;
            int err = 0;
            ASSERT_EQ(search(s.get(), P.data(), uv, &d2, &err), 1);
            EXPECT_LT(d2, 1e-16);
            // Another parameter pair with the same point would be a
            // self-intersection; the random net may have one, so compare
            // points when the parameters differ.
            const std::vector<double> S = srftest::eval(
                s.get(), std::min(uv[0], u1 - 1e-12), std::min(uv[1], v1 - 1e-12));
            EXPECT_LT(srftest::dist(S, P), 1e-8);
        }
}

TEST(SurfacePatchSearch, BoundGivenOnEntry)
{
    SurfacePtr p = grid_plane(2, 2);
    const double P[3] = {0.3, 0.4, 1.0};
    // A bound below every bispan: nothing is visited, yet the search counts
    // as bounded.
    double uv[2] = {-5, -5}, d2 = 0.25;
    int err = 0;
    EXPECT_EQ(ks_cls_srf(p.get(), ks_cls_pt_Bezs, nullptr, P, uv, &d2, &err), 1);
    EXPECT_EQ(uv[0], -5);
    EXPECT_EQ(d2, 0.25);
    // A bound above: the foot is found and lowers it.
    d2 = 4.0;
    EXPECT_EQ(ks_cls_srf(p.get(), ks_cls_pt_Bezs, nullptr, P, uv, &d2, &err), 1);
    EXPECT_NEAR(uv[0], 0.3, 1e-12);
    EXPECT_NEAR(uv[1], 0.4, 1e-12);
    EXPECT_NEAR(d2, 1.0, 1e-12);
}

TEST(SurfacePatchSearch, EquidistantBispansAndManyBispans)
{
    // The foot lies on the line shared by two bispans: both answer the same
    // distance, the first visited keeps it.
    SurfacePtr two = grid_plane(2, 1);
    const double P[3] = {0.5, 0.25, 2.0};
    double uv[2], d2;
    int err = 0;
    ASSERT_EQ(search(two.get(), P, uv, &d2, &err), 1);
    EXPECT_NEAR(uv[0], 0.5, 1e-12);
    EXPECT_NEAR(uv[1], 0.25, 1e-12);
    EXPECT_NEAR(d2, 4.0, 1e-12);

    // 36 bispans (work arrays from the allocation hook) and one give the
    // same answer for the same plane.
    SurfacePtr many = grid_plane(6, 6), one = grid_plane(1, 1);
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> c(-0.5, 1.5);
    for (int k = 0; k < 20; ++k) {
        const double Q[3] = {c(rng), c(rng), c(rng)};
        double a[2], b[2], da, db;
        ASSERT_EQ(search(many.get(), Q, a, &da, &err), 1);
        ASSERT_EQ(search(one.get(), Q, b, &db, &err), 1);
        EXPECT_NEAR(a[0], b[0], 1e-12);
        EXPECT_NEAR(a[1], b[1], 1e-12);
        EXPECT_NEAR(da, db, 1e-12);
        const double cu = std::min(1.0, std::max(0.0, Q[0]));
        const double cv = std::min(1.0, std::max(0.0, Q[1]));
        EXPECT_NEAR(a[0], cu, 1e-12);
        EXPECT_NEAR(a[1], cv, 1e-12);
    }
}

TEST(SurfacePatchSearch, RefusedInput)
{
    SurfacePtr p = grid_plane(1, 1);
    const double P[3] = {0.3, 0.4, 1.0};
    const double bad[3] = {0.3, kNaN, 1.0};
    double uv[2] = {9, 9}, d2 = -2;
    int err = 0;
    EXPECT_EQ(ks_cls_srf(nullptr, ks_cls_pt_Bezs, nullptr, P, uv, &d2, &err), 0);
    EXPECT_EQ(err, 1);
    EXPECT_EQ(ks_cls_srf(p.get(), nullptr, nullptr, P, uv, &d2, &err), 0);
    EXPECT_EQ(ks_cls_srf(p.get(), ks_cls_pt_Bezs, nullptr, bad, uv, &d2, &err), 0);
    EXPECT_EQ(err, 1);
    d2 = kNaN;
    EXPECT_EQ(ks_cls_srf(p.get(), ks_cls_pt_Bezs, nullptr, P, uv, &d2, &err), 0);
    EXPECT_EQ(uv[0], 9);
    double dd = 0;
    EXPECT_EQ(ks_cls_pt_Bezs(nullptr, nullptr, P, uv, &dd), -1);
    EXPECT_EQ(ks_cls_pt_Bezs(p.get(), nullptr, bad, uv, &dd), -1);
    SurfacePtr pw = power01(grid_plane(1, 1));
    EXPECT_EQ(ks_dm_pows_pt_grd(pw.get(), bad, 2, 2, uv, &dd), 0);
    EXPECT_EQ(ks_dm_pows_pt_grd(pw.get(), P, 0, 2, uv, &dd), 0);
    EXPECT_EQ(ks_dm_pows_pt_it(pw.get(), P, kNaN, 4, uv, &dd), 0);
    double nan_uv[2] = {kNaN, 0.5};
    EXPECT_EQ(ks_dm_pows_pt_it(pw.get(), P, 1e-6, 4, nan_uv, &dd), 0);
    EXPECT_TRUE(std::isnan(nan_uv[0]));
    // An endless count on a NaN net still ends.
    SurfacePtr q = power01(grid_plane(1, 1));
    srftest::control_point(q.get(), 1, 1)[2] = kNaN;
    double st[2] = {0.5, 0.5};
    EXPECT_EQ(ks_dm_pows_pt_it(q.get(), P, 1e-6, 1 << 30, st, &dd), 0);
}

TEST(SurfacePatchGrid, FirstSmallestWinsAndDegreeOneUsesTheLowEdgeOnly)
{
    SurfacePtr pw = power01(grid_plane(1, 1));
    double st[2], dd;
    // Iso-curves u = 0, u = 1, v = 0, v = 1 all lie 1.25 from P: the first
    // one, u = 0, wins.
    const double P[3] = {0.5, 0.5, 1.0};
    ASSERT_EQ(ks_dm_pows_pt_grd(pw.get(), P, 2, 2, st, &dd), 1);
    EXPECT_EQ(st[0], 0.0);
    EXPECT_NEAR(st[1], 0.5, 1e-14);
    EXPECT_NEAR(dd, 1.25, 1e-14);
    // With one iso-curve per direction only u = 0 and v = 0 are used: the
    // u = 1 edge, nearer to this P, is not sampled.
    const double Q[3] = {0.9, 0.3, 1.0};
    ASSERT_EQ(ks_dm_pows_pt_grd(pw.get(), Q, 1, 1, st, &dd), 1);
    EXPECT_NEAR(st[0], 0.9, 1e-14);
    EXPECT_EQ(st[1], 0.0);
    EXPECT_NEAR(dd, 1.09, 1e-14);
    ASSERT_EQ(ks_dm_pows_pt_grd(pw.get(), Q, 2, 2, st, &dd), 1);
    EXPECT_EQ(st[0], 1.0);
    EXPECT_NEAR(st[1], 0.3, 1e-14);
    EXPECT_NEAR(dd, 1.01, 1e-14);
}

TEST(SurfacePatchIteration, ConvergesKeepsPowerTypeAndRange)
{
    const double P[3] = {0.3, -0.2, 1.5};
    // Reference: the foot on the paraboloid by dense search + Newton-free
    // refinement on the exact formula z = x^2 + y^2.
    auto foot_err = [&](double x, double y) {
        // Gradient of |P - (x, y, x^2 + y^2)|^2 / 2.
        const double z = x * x + y * y;
        const double gx = -(P[0] - x) - (P[2] - z) * 2 * x;
        const double gy = -(P[1] - y) - (P[2] - z) * 2 * y;
        return std::hypot(gx, gy);
    };
    {
        SurfacePtr pw = power01(paraboloid());
        double st[2] = {0.5, 0.5}, dd = 0;
        ASSERT_EQ(ks_dm_pows_pt_it(pw.get(), P, 1e-9, 200, st, &dd), 1);
        const double x = -1 + 2 * st[0], y = -1 + 2 * st[1];
        EXPECT_LT(foot_err(x, y), 1e-6);
        const double z = x * x + y * y;
        EXPECT_NEAR(dd, (P[0] - x) * (P[0] - x) + (P[1] - y) * (P[1] - y) + (P[2] - z) * (P[2] - z),
                    1e-12);
    }
    {
        // KS_POWER over [2, 5] x [1, 3]: parameters stay in that range and
        // the type comes back.
        SurfacePtr pw = paraboloid(2, 5, 1, 3);
        ks_srf_Bez_to_pow(pw.get());
        ASSERT_EQ(pw->stype, KS_POWER);
        double uv[2] = {3.5, 2.0}, dd = 0;
        ASSERT_EQ(ks_dm_pows_pt_it(pw.get(), P, 1e-9, 200, uv, &dd), 1);
        EXPECT_EQ(pw->stype, KS_POWER);
        EXPECT_GE(uv[0], 2.0);
        EXPECT_LE(uv[0], 5.0);
        EXPECT_GE(uv[1], 1.0);
        EXPECT_LE(uv[1], 3.0);
        const double x = -1 + 2 * (uv[0] - 2) / 3, y = -1 + 2 * (uv[1] - 1) / 2;
        EXPECT_LT(foot_err(x, y), 1e-6);
    }
    {
        // A count of 0 or less: one pass, answer 0, parameters moved.
        for (int count : {0, -3}) {
            SurfacePtr pw = power01(paraboloid());
            double st[2] = {0.9, 0.9}, dd = -1;
            EXPECT_EQ(ks_dm_pows_pt_it(pw.get(), P, 1e-9, count, st, &dd), 0);
            EXPECT_NE(st[0], 0.9);
            EXPECT_GE(dd, 0.0);
        }
    }
}

TEST(SurfacePatchSearch, PatchSolverMatchesTheExactFoot)
{
    // The solver on one paraboloid patch over knots [2, 5] x [1, 3].
    SurfacePtr bez = paraboloid(2, 5, 1, 3);
    const double P[3] = {0.3, -0.2, 1.5};
    double st[2], dd;
    ASSERT_EQ(ks_cls_pt_Bezs(bez.get(), nullptr, P, st, &dd), 1);
    const double x = -1 + 2 * st[0], y = -1 + 2 * st[1], z = x * x + y * y;
    EXPECT_NEAR(dd, (P[0] - x) * (P[0] - x) + (P[1] - y) * (P[1] - y) + (P[2] - z) * (P[2] - z),
                1e-12);
    // Dense sampling of the patch.
    double best = HUGE_VAL;
    for (int i = 0; i <= 400; ++i)
        for (int j = 0; j <= 400; ++j) {
            const double a = -1 + 2.0 * i / 400, b = -1 + 2.0 * j / 400, c = a * a + b * b;
            best = std::min(best, (P[0] - a) * (P[0] - a) + (P[1] - b) * (P[1] - b) +
                                      (P[2] - c) * (P[2] - c));
        }
    EXPECT_LE(dd, best + 1e-12);
    // The patch given is left as it was.
    EXPECT_EQ(srftest::points(bez.get()), srftest::points(paraboloid(2, 5, 1, 3).get()));
}

long g_refused_request = -1; // the request refused in the current sweep run
long refused_request() { return g_refused_request; }

// Each allocation refused in turn: the failure answer, nothing left
// allocated (the temporary pools are emptied before counting).
template <class Run> void sweep_refusals(Run run)
{
    run(); // warm any lazily built work areas under the default hooks
    ks_bi_Bez_free();
    ks_Bez_free();
    for (long k = 0; k < 10000; ++k) {
        KsCountingMemory mem;
        mem.fail_once(k);
        g_refused_request = k;
        const bool ok = run();
        ks_bi_Bez_free();
        ks_Bez_free();
        EXPECT_EQ(mem.live(), 0u) << k;
        EXPECT_EQ(mem.wrong_sizes(), 0) << k;
        if (mem.refusals() == 0) {
            EXPECT_TRUE(ok);
            break;
        }
    }
}

TEST(SurfacePatchSearch, RefusedAllocationsLeakNothing)
{
    SurfacePtr many = grid_plane(6, 6);
    SurfacePtr torus = anasrf::torus(2.0, 0.5);
    const double P[3] = {0.3, 0.4, 1.0};
    const double T[3] = {1.0, 2.5, 0.3};
    sweep_refusals([&] {
        double uv[2] = {0, 0}, d2;
        int err = 0;
        const int r = search(many.get(), P, uv, &d2, &err);
        if (r == 0) {
            EXPECT_EQ(err, 1);
            EXPECT_EQ(uv[0], 0.0); // as on entry
        } else {
            EXPECT_NEAR(uv[0], 0.3, 1e-12);
        }
        return r == 1;
    });
    sweep_refusals([&] {
        double uv[2] = {0, 0}, d2;
        int err = 0;
        const int r = search(torus.get(), T, uv, &d2, &err);
        if (r == 0) {
            EXPECT_EQ(err, 1);
        } else {
            EXPECT_NEAR(std::sqrt(d2), std::fabs(torus_distance(T, 2.0, 0.5)), 1e-7)
                << refused_request();
        }
        return r == 1 && err == 0;
    });
    SurfacePtr pw = power01(paraboloid());
    sweep_refusals([&] {
        double st[2] = {0.5, 0.5}, dd;
        const double Q[3] = {0.3, -0.2, 1.5};
        const bool grid = ks_dm_pows_pt_grd(pw.get(), Q, 2, 2, st, &dd) == 1;
        const bool it = ks_dm_pows_pt_it(pw.get(), Q, 1e-9, 100, st, &dd) == 1;
        EXPECT_EQ(pw->stype, KS_POWER01);
        return grid && it;
    });
}

} // namespace
