// Closest point on a surface by descent inside a parameter box.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "analytic_surfaces.h"
#include "object/parametric/parametric.h"
#include "owned_objects.h"
#include "query/surface_closest/surface_descent.h"
#include "surface_closest_point_bench_set.h"
#include "surface_fixtures.h"

namespace {

// The plane z = 0 over [0, 2] x [0, 1] in two bilinear bispans: S(u, v) =
// (u, v, 0).
SurfacePtr flat()
{
    return srftest::surface(3, 1, 1, {0, 1, 2}, {0, 1},
                            {0, 0, 0, 1, 0, 0, 2, 0, 0, 0, 1, 0, 1, 1, 0, 2, 1, 0});
}

double norm3(const double *a) { return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]); }

} // namespace

// The record holds the point, partials and unit normal of the evaluation and
// the gradient and value of the squared distance built from them.
TEST(SurfaceDescent, RecordHoldsPointGradientAndDistance)
{
    std::mt19937 rng(scls_bench::kSeed);
    SurfacePtr s = scls_bench::bicubic8(rng);
    double P[3] = {2.5, 1.5, 3.0};
    as_clsp_pt r;
    ASSERT_GE(as_clsp_eval_1(1.3, 2.7, P, s.get(), &r), 0);
    double S[3], Su[3], Sv[3];
    ASSERT_GE(ks_eval2_1(1.3, 2.7, s.get(), S, Su, Sv), 0);
    double D[3] = {S[0] - P[0], S[1] - P[1], S[2] - P[2]};
    for (int i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(r.S[i], S[i]);
        EXPECT_DOUBLE_EQ(r.Su[i], Su[i]);
        EXPECT_DOUBLE_EQ(r.Sv[i], Sv[i]);
    }
    EXPECT_NEAR(r.f, D[0] * D[0] + D[1] * D[1] + D[2] * D[2], 1e-12);
    EXPECT_NEAR(r.g[0], 2 * (D[0] * Su[0] + D[1] * Su[1] + D[2] * Su[2]), 1e-12);
    EXPECT_NEAR(r.g[1], 2 * (D[0] * Sv[0] + D[1] * Sv[1] + D[2] * Sv[2]), 1e-12);
    EXPECT_NEAR(norm3(r.N), 1.0, 1e-14);
    EXPECT_NEAR(r.N[0] * Su[0] + r.N[1] * Su[1] + r.N[2] * Su[2], 0.0, 1e-12);
    EXPECT_NEAR(r.N[0] * Sv[0] + r.N[1] * Sv[1] + r.N[2] * Sv[2], 0.0, 1e-12);
}

// Feet on the plane, inside the box, on an edge and at a corner: the foot
// outside the box ends on the box with the gradient pointing outward.
TEST(SurfaceDescent, PlaneFeetInsideOnEdgeAndAtCorner)
{
    SurfacePtr s = flat();
    struct Case {
        double box[4];
        double P[3];
        double u, v;
    } cases[] = {
        {{0, 0, 2, 1}, {1.3, 0.6, 2.0}, 1.3, 0.6},   // inside, across the knot
        {{0, 0, 1, 1}, {0.3, 0.45, -1.5}, 0.3, 0.45}, // inside, from below
        {{0, 0, 0.5, 0.5}, {0.8, 0.3, 1.0}, 0.5, 0.3}, // u-max edge
        {{0, 0, 0.5, 0.5}, {0.2, -0.4, 1.0}, 0.2, 0.0}, // v-min edge
        {{0, 0, 0.5, 0.5}, {0.8, 0.7, 1.0}, 0.5, 0.5}, // corner (umax, vmax)
        {{1, 0, 2, 1}, {-3.0, -2.0, 0.5}, 1.0, 0.0},   // corner (umin, vmin)
        {{0.5, 0.25, 1.5, 0.75}, {1.7, 0.1, 0.2}, 1.5, 0.25}, // corner (umax, vmin)
    };
    for (const Case &c : cases) {
        for (int nu : {1, 3}) {
            double box[4] = {c.box[0], c.box[1], c.box[2], c.box[3]};
            double P[3] = {c.P[0], c.P[1], c.P[2]};
            double u = -7, v = -7, d = -1;
            const int r = as_clsp_bisp(s.get(), box, P, nu, 2, &u, &v, &d);
            EXPECT_EQ(r, 1) << c.P[0] << " " << c.P[1];
            EXPECT_NEAR(u, c.u, 1e-7) << c.P[0] << " " << c.P[1];
            EXPECT_NEAR(v, c.v, 1e-7) << c.P[0] << " " << c.P[1];
            const double truth = std::sqrt((c.u - P[0]) * (c.u - P[0]) +
                                           (c.v - P[1]) * (c.v - P[1]) + P[2] * P[2]);
            EXPECT_NEAR(d, truth, 1e-9);
        }
    }
}

// A point of the surface stops at once with distance 0, from the samples
// (a grid point) or from the first Newton test.
TEST(SurfaceDescent, PointOnSurfaceStopsAtOnce)
{
    std::mt19937 rng(scls_bench::kSeed);
    SurfacePtr s = scls_bench::bicubic8(rng);
    double box[4] = {1, 2, 2, 3};
    const double uvs[][2] = {{1.5, 2.5}, {1.37, 2.81}, {2.0, 3.0}};
    for (const auto &q : uvs) {
        double P[3];
        ASSERT_GE(ks_eval2_0(q[0], q[1], s.get(), P), 0);
        double u = 0, v = 0, d = -1;
        EXPECT_EQ(as_clsp_bisp(s.get(), box, P, 3, 3, &u, &v, &d), 1);
        EXPECT_NEAR(d, 0.0, 1e-7);
        EXPECT_NEAR(u, q[0], 1e-6);
        EXPECT_NEAR(v, q[1], 1e-6);
        // From the point itself the iteration answers 1 with distance 0.
        u = q[0];
        v = q[1];
        d = -1;
        EXPECT_EQ(as_clsp_bisp_it(s.get(), box, P, &u, &v, 2, &d), 1);
        EXPECT_EQ(u, q[0]);
        EXPECT_EQ(v, q[1]);
        EXPECT_NEAR(d, 0.0, 1e-12);
    }
}

// On a unit sphere the distance of P is |P| - 1: the sampled start finds
// it; a point on the axis, whose foot is a pole where the Newton system
// degenerates, is reached from any start.
TEST(SurfaceDescent, SphereDistancesAndPole)
{
    SurfacePtr s = anasrf::sphere();
    double dom[4];
    ASSERT_EQ(ks_domain(s.get(), dom), 0);
    const double Ps[][3] = {{2, 1, 0.5}, {-0.3, 0.2, 0.1}, {0.5, -2, -1.5}, {0, 0, 2.5}, {0, 0, -3}};
    for (const auto &p : Ps) {
        double P[3] = {p[0], p[1], p[2]};
        const double n = norm3(P), truth = std::fabs(n - 1.0);
        double u = 0, v = 0, d = -1;
        ASSERT_EQ(as_clsp_bisp(s.get(), dom, P, 4, 4, &u, &v, &d), 1);
        EXPECT_NEAR(d, truth, 1e-8) << p[0] << " " << p[1] << " " << p[2];
        double S[3];
        ASSERT_GE(ks_eval2_0(u, v, s.get(), S), 0);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(S[i], P[i] / n, 1e-4);
    }
    const double starts[][2] = {{0.1, 0.5}, {0.6, 0.3}, {0.9, 0.95}, {0.37, 0.6}};
    for (const double z : {2.5, -3.0}) {
        double P[3] = {0, 0, z};
        for (const auto &st : starts) {
            double u = st[0], v = st[1], d = -1;
            ASSERT_EQ(as_clsp_bisp_it(s.get(), dom, P, &u, &v, -1, &d), 1) << z;
            EXPECT_NEAR(d, std::fabs(z) - 1.0, 1e-8) << z << " " << st[0] << " " << st[1];
            EXPECT_NEAR(v, z > 0 ? 1.0 : 0.0, 1e-6);
        }
    }
}

// The line search: a minimum on the ray, an ascending direction, the box
// edge, P on the ray and the untouched point on failure.
TEST(SurfaceDescent, LineSearchCodes)
{
    SurfacePtr s = flat();
    double box[4] = {0, 0, 2, 1};
    {
        double P[3] = {0.6, 0.1, 1.0}, u = 0.1, v = 0.1, d[2] = {1, 0};
        as_clsp_pt r;
        ASSERT_GE(as_clsp_eval_1(u, v, P, s.get(), &r), 0);
        const int code = as_clsp_pspace_ray(&u, &v, d, P, s.get(), box, 0.3, &r);
        EXPECT_TRUE(code == 0 || code == 1) << code;
        EXPECT_NEAR(u, 0.6, 1e-7);
        EXPECT_EQ(v, 0.1);
        EXPECT_NEAR(r.f, 1.0, 1e-12);
        EXPECT_NEAR(r.S[0], u, 1e-15);
    }
    {
        double P[3] = {0.6, 0.1, 1.0}, u = 0.1, v = 0.1, d[2] = {-1, 0};
        as_clsp_pt r;
        ASSERT_GE(as_clsp_eval_1(u, v, P, s.get(), &r), 0);
        const as_clsp_pt before = r;
        EXPECT_EQ(as_clsp_pspace_ray(&u, &v, d, P, s.get(), box, 0.3, &r), -1);
        EXPECT_EQ(u, 0.1);
        EXPECT_EQ(r.f, before.f);
    }
    {
        // The minimum lies beyond the edge: the search stops at u = 2.
        double P[3] = {3.0, 0.5, 1.0}, u = 0.2, v = 0.5, d[2] = {1, 0};
        as_clsp_pt r;
        ASSERT_GE(as_clsp_eval_1(u, v, P, s.get(), &r), 0);
        EXPECT_EQ(as_clsp_pspace_ray(&u, &v, d, P, s.get(), box, 0.5, &r), 2);
        EXPECT_EQ(u, 2.0);
        // Already on the edge, facing out: code 2 without a move.
        EXPECT_EQ(as_clsp_pspace_ray(&u, &v, d, P, s.get(), box, 0.5, &r), 2);
        EXPECT_EQ(u, 2.0);
    }
    {
        // P lies on the ray's path on the surface.
        double P[3] = {1.5, 0.5, 0.0}, u = 0.5, v = 0.5, d[2] = {1, 0};
        as_clsp_pt r;
        ASSERT_GE(as_clsp_eval_1(u, v, P, s.get(), &r), 0);
        EXPECT_EQ(as_clsp_pspace_ray(&u, &v, d, P, s.get(), box, 0.25, &r), 3);
        EXPECT_NEAR(u, 1.5, 1e-7);
        EXPECT_LT(r.f, 1e-14);
    }
    {
        // A direction across P's foot: slope zero at the start.
        double P[3] = {0.5, 0.5, 1.0}, u = 0.5, v = 0.5, d[2] = {0, 1};
        as_clsp_pt r;
        ASSERT_GE(as_clsp_eval_1(u, v, P, s.get(), &r), 0);
        EXPECT_EQ(as_clsp_pspace_ray(&u, &v, d, P, s.get(), box, 0.25, &r), 1);
        EXPECT_EQ(v, 0.5);
    }
}

// Every answer of the descent on a curved bispan is a local minimum inside
// the box: no nearer point in a small neighbourhood of the box.
TEST(SurfaceDescent, BicubicAnswersAreLocalMinimaInTheBox)
{
    std::mt19937 rng(scls_bench::kSeed);
    SurfacePtr s = scls_bench::bicubic8(rng);
    const std::vector<double> Q = scls_bench::bicubic_queries(rng);
    double box[4] = {1, 1, 3, 2};
    for (int q = 0; q < 200; ++q) {
        double P[3] = {Q[3 * q], Q[3 * q + 1], Q[3 * q + 2]};
        double u = 0, v = 0, d = -1;
        const int r = as_clsp_bisp(s.get(), box, P, 3, 3, &u, &v, &d);
        ASSERT_NE(r, -1);
        if (r == 0)
            continue;
        ASSERT_GE(u, box[0]);
        ASSERT_LE(u, box[2]);
        ASSERT_GE(v, box[1]);
        ASSERT_LE(v, box[3]);
        double S[3];
        ASSERT_GE(ks_eval2_0(u, v, s.get(), S), 0);
        const double d0 = std::sqrt((S[0] - P[0]) * (S[0] - P[0]) + (S[1] - P[1]) * (S[1] - P[1]) +
                                    (S[2] - P[2]) * (S[2] - P[2]));
        EXPECT_NEAR(d, d0, 1e-12);
        for (int a = -1; a <= 1; ++a)
            for (int b = -1; b <= 1; ++b) {
                const double uu = std::fmin(box[2], std::fmax(box[0], u + 1e-3 * a));
                const double vv = std::fmin(box[3], std::fmax(box[1], v + 1e-3 * b));
                double T[3];
                ASSERT_GE(ks_eval2_0(uu, vv, s.get(), T), 0);
                const double dn =
                    std::sqrt((T[0] - P[0]) * (T[0] - P[0]) + (T[1] - P[1]) * (T[1] - P[1]) +
                              (T[2] - P[2]) * (T[2] - P[2]));
                EXPECT_GE(dn, d - 1e-9) << q << " " << a << " " << b;
            }
    }
}

// Refused input: null arguments, non-finite points and boxes, a 2-D
// surface, negative sample counts.
TEST(SurfaceDescent, RefusesBadInput)
{
    SurfacePtr s = flat();
    SurfacePtr s2 = srftest::surface(2, 1, 1, {0, 1}, {0, 1}, {0, 0, 1, 0, 0, 1, 1, 1});
    double box[4] = {0, 0, 2, 1}, P[3] = {0.5, 0.5, 1}, u = 0.5, v = 0.5, d = 42;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    as_clsp_pt r;
    EXPECT_LT(as_clsp_eval_1(0.5, 0.5, nullptr, s.get(), &r), 0);
    EXPECT_LT(as_clsp_eval_1(0.5, 0.5, P, nullptr, &r), 0);
    EXPECT_LT(as_clsp_eval_1(0.5, 0.5, P, s.get(), nullptr), 0);
    EXPECT_EQ(as_clsp_bisp(nullptr, box, P, 2, 2, &u, &v, &d), -1);
    EXPECT_EQ(as_clsp_bisp(s.get(), box, P, -1, 2, &u, &v, &d), -1);
    EXPECT_EQ(as_clsp_bisp(s2.get(), box, P, 2, 2, &u, &v, &d), -1);
    double Pn[3] = {0.5, nan, 1};
    EXPECT_EQ(as_clsp_bisp(s.get(), box, Pn, 2, 2, &u, &v, &d), -1);
    double boxn[4] = {0, 0, nan, 1};
    EXPECT_EQ(as_clsp_bisp(s.get(), boxn, P, 2, 2, &u, &v, &d), -1);
    EXPECT_EQ(as_clsp_bisp_it(s.get(), boxn, P, &u, &v, 2, &d), -1);
    double un = nan;
    EXPECT_EQ(as_clsp_bisp_it(s.get(), box, P, &un, &v, 2, &d), -1);
    EXPECT_EQ(d, 42);
    ASSERT_GE(as_clsp_eval_1(0.5, 0.5, P, s.get(), &r), 0);
    double dir[2] = {1, 0};
    EXPECT_EQ(as_clsp_pspace_ray(&u, &v, dir, P, s.get(), boxn, 0.1, &r), -1);
    EXPECT_EQ(as_clsp_pspace_ray(&u, &v, dir, P, s.get(), box, nan, &r), -1);
}
