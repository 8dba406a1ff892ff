// Points, normals and directions on point clouds by local patches: the
// gathering of nearby points (order, bound, ties, re-centring), the ray
// against a surface checked against closed-form crossings, the failure
// codes of every member and refused allocations.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "curve/editing/curve_edit.h"
#include "ks_test.h"
#include "fit/point_sets/point_set_gather_internal.h"
#include "fit/point_sets/point_set_local_patches.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/model/attributes.h"
#include "object/model/eval_records.h"
#include "object/point/box.h"
#include "owned_objects.h"
#include "point_list_fixtures.h"
#include "spline_fixtures.h"
#include "surface_fixtures.h"
#include "surface_intersect/resolution/surface_ray_iteration.h"

namespace {

using Vec = std::vector<double>;

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// A flat grid of (k + 1)^2 points spaced h in the plane z = 0 from the
// origin, row by row.
ListPtr flat_grid(int k, double h)
{
    std::vector<Vec> pts;
    for (int j = 0; j <= k; ++j)
        for (int i = 0; i <= k; ++i)
            pts.push_back({i * h, j * h, 0.0});
    return make_list(pts);
}

std::vector<double *> cells(const ks_cp_list *l)
{
    std::vector<double *> out;
    for (ks_cpoint *c = l->cp1; c; c = c->next)
        out.push_back(c->P);
    return out;
}

double d3(const double *a, const double *b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

// The straight line from A to B as a one-spline curve of degree 1.
CurvePtr segment(const Vec &A, const Vec &B)
{
    ks_curve *c = ks_bld_crv(3);
    ks_crv_app_bs(c, clamped_spline(1, {0.0, 1.0}, {A, B}));
    ks_set_nbs(c);
    return CurvePtr(c);
}

// The unit square in z = 0, normal +z.
SurfacePtr unit_square()
{
    return srftest::surface(3, 1, 1, {0.0, 1.0}, {0.0, 1.0},
                            {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0});
}

// The parabolic cylinder z = x^2 over [0, 1] x [0, 1] (x = u, y = v).
SurfacePtr parabolic()
{
    return srftest::surface(3, 2, 1, {0.0, 0.0, 1.0, 1.0}, {0.0, 1.0},
                            {0, 0, 0, 0.5, 0, 0, 1, 0, 1, 0, 1, 0, 0.5, 1, 0, 1, 1, 1});
}

// ---------------------------------------------------------------- gathering

TEST(PointSetGather, OrdersByDistanceAndKeepsChainOrderOnTies)
{
    auto l = make_list({{3, 0, 0}, {1, 0, 0}, {0, 2, 0}, {0, 0, 1}, {0.5, 0, 0}, {0, -1, 0}});
    const double P[3] = {0, 0, 0};
    ks_pset_gathered g;
    ASSERT_EQ(ks_pset_gather_pt(l.get(), P, 10.0, &g), 6);
    auto c = cells(l.get());
    const std::vector<double *> want = {c[4], c[1], c[3], c[5], c[2], c[0]};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(g.pts[i], want[i]) << i;
        EXPECT_DOUBLE_EQ(g.dist[i], d3(want[i], P)) << i;
    }
}

TEST(PointSetGather, KeepsTheHundredNearestAndEarlierOnesOnTies)
{
    // 60 points at distance 0.5 and 90 at 0.75, interleaved; 20 beyond the
    // radius.
    std::vector<Vec> pts;
    std::vector<int> kind;
    for (int i = 0; i < 170; ++i) {
        const int k = i % 17 < 6 ? 0 : (i % 17 < 15 ? 1 : 2);
        kind.push_back(k);
        pts.push_back(k == 0 ? Vec{0.5, 0, 0} : (k == 1 ? Vec{0, 0.75, 0} : Vec{0, 0, 2}));
    }
    auto l = make_list(pts);
    auto c = cells(l.get());
    std::vector<double *> want;
    for (int k = 0; k < 2; ++k)
        for (size_t i = 0; i < c.size() && want.size() < 100; ++i)
            if (kind[i] == k)
                want.push_back(c[i]);
    ASSERT_EQ(want.size(), 100u);
    const double P[3] = {0, 0, 0};
    ks_pset_gathered g;
    ASSERT_EQ(ks_pset_gather_pt(l.get(), P, 1.0, &g), 100);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(g.pts[i], want[i]) << i;
    EXPECT_DOUBLE_EQ(g.dist[59], 0.5);
    EXPECT_DOUBLE_EQ(g.dist[60], 0.75);
}

TEST(PointSetGather, FullSetDropsItsFarthestWhenANearerPointComes)
{
    ks_pset_gathered g;
    std::vector<Vec> store(KS_PSET_GATHER_MAX + 1, Vec{0, 0, 0});
    for (int i = 0; i < KS_PSET_GATHER_MAX; ++i)
        ks_pset_gather_take(&g, store[i].data(), 1.0 + i);
    ks_pset_gather_take(&g, store[KS_PSET_GATHER_MAX].data(), 0.5);
    ASSERT_EQ(g.n, KS_PSET_GATHER_MAX);
    EXPECT_EQ(g.pts[0], store[KS_PSET_GATHER_MAX].data());
    EXPECT_EQ(g.pts[KS_PSET_GATHER_MAX - 1], store[KS_PSET_GATHER_MAX - 2].data());
    EXPECT_DOUBLE_EQ(g.dist[KS_PSET_GATHER_MAX - 1], 1.0 + KS_PSET_GATHER_MAX - 2);
    // A farther point than all held is not taken.
    Vec far{0, 0, 0};
    ks_pset_gather_take(&g, far.data(), 1000.0);
    EXPECT_NE(g.pts[KS_PSET_GATHER_MAX - 1], far.data());
}

// Number of grid points (spacing h, (k+1)^2 of them) within r of C.
int brute_count(int k, double h, const double *C, double r)
{
    int n = 0;
    for (int j = 0; j <= k; ++j)
        for (int i = 0; i <= k; ++i) {
            const double Q[3] = {i * h, j * h, 0.0};
            if (d3(Q, C) <= r)
                ++n;
        }
    return n;
}

TEST(PointSetGather, RecentresOnceOnTheNearestPointWhenThinAndFar)
{
    auto l = flat_grid(10, 0.1);
    ks_pset_gathered g;
    // Nothing within 0.305 of a point 0.5 above the grid: the gathering moves
    // to the grid point below it.
    const double P[3] = {0.5, 0.5, 0.5};
    const double foot[3] = {0.5, 0.5, 0.0};
    const int n = ks_pset_gather_pt(l.get(), P, 0.305, &g);
    EXPECT_EQ(n, brute_count(10, 0.1, foot, 0.305));
    ASSERT_GT(n, 0);
    EXPECT_NEAR(g.pts[0][0], 0.5, 1e-12);
    EXPECT_NEAR(g.pts[0][1], 0.5, 1e-12);
    EXPECT_DOUBLE_EQ(g.dist[0], 0.0);
}

TEST(PointSetGather, StaysWhenNearEnoughOrWhenEnoughQualify)
{
    auto l = flat_grid(10, 0.1);
    ks_pset_gathered g;
    // Few points, but the nearest lies within a fifth of the radius.
    const double P1[3] = {0.5, 0.5, 0.01};
    const int n1 = ks_pset_gather_pt(l.get(), P1, 0.15, &g);
    EXPECT_EQ(n1, brute_count(10, 0.1, P1, 0.15));
    EXPECT_LT(n1, 25);
    EXPECT_NEAR(g.dist[0], 0.01, 1e-12);
    // The nearest is farther than a fifth, but at least 25 qualify.
    const double P2[3] = {0.5, 0.5, 0.1};
    const int n2 = ks_pset_gather_pt(l.get(), P2, 0.35, &g);
    EXPECT_EQ(n2, brute_count(10, 0.1, P2, 0.35));
    EXPECT_GE(n2, 25);
    EXPECT_NEAR(g.dist[0], 0.1, 1e-12);
}

TEST(PointSetGather, RadiusNotPositiveGathersNothingAndReturns)
{
    auto l = flat_grid(4, 0.1);
    const double P[3] = {0.2, 0.2, 1.0};
    ks_pset_gathered g;
    for (double r : {-1.0, 0.0, kNaN}) {
        EXPECT_EQ(ks_pset_gather_pt(l.get(), P, r, &g), 0) << r;
        const double D[3] = {0, 0, 1};
        EXPECT_EQ(ks_pset_gather_line(l.get(), P, D, r, &g), 0) << r;
    }
}

TEST(PointSetGather, AroundALineByDistanceToTheFoot)
{
    auto l = make_list({{0, 0.3, 5}, {0, 0.1, -2}, {1, 0, 0}, {0, -0.2, 0}, {0.05, 0, 9}});
    const double P[3] = {0, 0, 0};
    const double D[3] = {0, 0, 1};
    ks_pset_gathered g;
    ASSERT_EQ(ks_pset_gather_line(l.get(), P, D, 0.25, &g), 3);
    auto c = cells(l.get());
    EXPECT_EQ(g.pts[0], c[4]);
    EXPECT_EQ(g.pts[1], c[1]);
    EXPECT_EQ(g.pts[2], c[3]);
    EXPECT_NEAR(g.dist[0], 0.05, 1e-15);
    EXPECT_NEAR(g.dist[2], 0.2, 1e-15);
}

TEST(PointSetGather, AroundACurveOnlyWhereAPerpendicularFootExists)
{
    auto crv = segment({0, 0, 0}, {1, 0, 0});
    // (1.2, 0, 0) lies beyond the end: no perpendicular foot; (0.5, 2, 0) is
    // far from the curve's box.
    auto l = make_list({{0.5, 0.1, 0}, {1.2, 0, 0}, {0.2, 0, 0.05}, {0.5, 2, 0}, {0.7, 0, -0.1}});
    ks_pset_gathered g;
    ASSERT_EQ(ks_pset_gather_crv(l.get(), crv.get(), 0.15, &g), 3);
    auto c = cells(l.get());
    EXPECT_EQ(g.pts[0], c[2]);
    EXPECT_EQ(g.pts[1], c[0]); // ties: chain order
    EXPECT_EQ(g.pts[2], c[4]);
    EXPECT_NEAR(g.dist[0], 0.05, 1e-9);
    EXPECT_NEAR(g.dist[1], 0.1, 1e-9);
    EXPECT_NEAR(g.dist[2], 0.1, 1e-9);
}

// ---------------------------------------------------------- ray iteration

TEST(SurfaceRayIteration, LineInTheTangentPlaneIsParallel)
{
    auto s = unit_square();
    double uv[2] = {0.5, 0.5}, S[3], Su[3], Sv[3], N[3];
    ks_srfd sd{s.get(), uv, S, Su, Sv, N, nullptr, nullptr};
    const double P[3] = {0, 0, 0}, D[3] = {1, 0, 0};
    EXPECT_EQ(ks_x_srf_ray_it(&sd, P, D, 1e-7), -1);
}

TEST(SurfaceRayIteration, LineAlongTheNormalConvergesInTwoOrMore)
{
    auto s = parabolic();
    double uv[2] = {0.3, 0.5}, S[3], Su[3], Sv[3], N[3];
    ks_srfd sd{s.get(), uv, S, Su, Sv, N, nullptr, nullptr};
    // The line through the surface point at u = 0.3 along its normal.
    const double u = 0.3, len = std::sqrt(1 + 4 * u * u);
    const double P[3] = {u, 0.5, u * u}, D[3] = {-2 * u / len, 0, 1 / len};
    EXPECT_GE(ks_x_srf_ray_it(&sd, P, D, 1e-7), 2);
    EXPECT_NEAR(uv[0], 0.3, 1e-9);
    EXPECT_NEAR(uv[1], 0.5, 1e-9);
}

TEST(SurfaceRayIteration, UvBoxKeepsTheIterationInside)
{
    auto s = unit_square();
    double lo[2] = {0.0, 0.0}, hi[2] = {0.4, 0.4};
    ks_mmbox box{lo, hi};
    double uv[2] = {0.2, 0.2}, S[3], Su[3], Sv[3], N[3];
    ks_srfd sd{s.get(), uv, S, Su, Sv, N, nullptr, &box};
    const double P[3] = {0.8, 0.9, 1.0}, D[3] = {0, 0, -1};
    EXPECT_EQ(ks_x_srf_ray_it(&sd, P, D, 1e-7), 0);
    EXPECT_LE(uv[0], 0.4);
    EXPECT_LE(uv[1], 0.4);
    EXPECT_GE(uv[0], 0.0);
    EXPECT_GE(uv[1], 0.0);
}

TEST(RaySurfacePoint, PlanePatchNormalFollowsTheRay)
{
    auto s = unit_square();
    double Po[3], No[3];
    const double P[3] = {0.3, 0.4, 1.0};
    const double down[3] = {0, 0, -1}, up[3] = {0, 0, 1};
    ASSERT_EQ(ray_srf_pt_normal(P, down, s.get(), 1e-6, Po, No), 0);
    EXPECT_NEAR(Po[0], 0.3, 1e-9);
    EXPECT_NEAR(Po[1], 0.4, 1e-9);
    EXPECT_NEAR(Po[2], 0.0, 1e-12);
    EXPECT_NEAR(No[0], 0.0, 1e-12);
    EXPECT_NEAR(No[1], 0.0, 1e-12);
    EXPECT_NEAR(No[2], -1.0, 1e-12);
    ASSERT_EQ(ray_srf_pt_normal(P, up, s.get(), 1e-6, Po, No), 0);
    EXPECT_NEAR(No[2], 1.0, 1e-12);
}

TEST(RaySurfacePoint, CurvedSurfaceMatchesTheClosedFormCrossing)
{
    auto s = parabolic();
    double Po[3], No[3];
    // x = s, z = 1 - s meets z = x^2 at s = (sqrt 5 - 1) / 2.
    const double r = 1.0 / std::sqrt(2.0);
    const double P[3] = {0.0, 0.5, 1.0}, D[3] = {r, 0.0, -r};
    ASSERT_EQ(ray_srf_pt_normal(P, D, s.get(), 1e-6, Po, No), 0);
    const double x = (std::sqrt(5.0) - 1.0) / 2.0;
    EXPECT_NEAR(Po[0], x, 1e-6);
    EXPECT_NEAR(Po[1], 0.5, 1e-9);
    EXPECT_NEAR(Po[2], x * x, 1e-6);
    // Normal of z = x^2 is (-2x, 0, 1) / |.|, turned along D.
    const double len = std::sqrt(1 + 4 * x * x);
    EXPECT_NEAR(No[0], 2 * x / len, 1e-6);
    EXPECT_NEAR(No[1], 0.0, 1e-9);
    EXPECT_NEAR(No[2], -1 / len, 1e-6);
}

TEST(RaySurfacePoint, MissesAndBadArgumentsGiveOne)
{
    auto s = unit_square();
    double Po[3], No[3];
    const double P[3] = {0.3, 0.4, 1.0};
    const double along[3] = {1, 0, 0};
    EXPECT_EQ(ray_srf_pt_normal(P, along, s.get(), 1e-6, Po, No), 1);
    // A vertical line beside the patch: the iteration is kept in the domain.
    const double beside[3] = {3.0, 3.0, 1.0}, down[3] = {0, 0, -1};
    EXPECT_EQ(ray_srf_pt_normal(beside, down, s.get(), 1e-6, Po, No), 1);
    EXPECT_EQ(ray_srf_pt_normal(nullptr, down, s.get(), 1e-6, Po, No), 1);
    EXPECT_EQ(ray_srf_pt_normal(P, nullptr, s.get(), 1e-6, Po, No), 1);
    EXPECT_EQ(ray_srf_pt_normal(P, down, nullptr, 1e-6, Po, No), 1);
    EXPECT_EQ(ray_srf_pt_normal(P, down, s.get(), 1e-6, nullptr, No), 1);
    EXPECT_EQ(ray_srf_pt_normal(P, down, s.get(), 1e-6, Po, nullptr), 1);
}

// ------------------------------------------------------------- members

struct LocalPatches : BalancedMemoryTest {};

TEST_F(LocalPatches, PointAboveAFlatCloud)
{
    auto l = flat_grid(10, 0.1);
    const double P[3] = {0.5, 0.5, 0.002};
    double Po[3], No[3];
    // The local patch through the cloud is the plane z = 0: the foot of P
    // and the normal +-z.
    ASSERT_EQ(pset_pt_normal_at_pt(l.get(), P, nullptr, 0.35, 1e-6, 1.0, Po, No), 0);
    EXPECT_NEAR(Po[0], 0.5, 1e-5);
    EXPECT_NEAR(Po[1], 0.5, 1e-5);
    EXPECT_NEAR(Po[2], 0.0, 1e-5);
    EXPECT_NEAR(std::fabs(No[2]), 1.0, 1e-6);
}

TEST_F(LocalPatches, NormalAtPointFailureCodes)
{
    auto grid = flat_grid(10, 0.1);
    auto two = make_list({{0, 0, 0}, {1, 0, 0}});
    auto flat2 = make_list({{0, 0, 0}, {0.05, 0, 0}, {3, 0, 0}, {3, 1, 0}, {4, 4, 0}});
    auto plane2d = make_list({{0, 0}, {1, 0}, {0, 1}, {1, 1}});
    const double P[3] = {0.5, 0.5, 0.0};
    const double Pz[3] = {0, 0, 0};
    double Po[3], No[3];
    struct Row {
        const char *what;
        ks_cp_list *set;
        const double *P;
        double radius;
        int want;
    } rows[] = {
        {"null set", nullptr, P, 0.3, 1},
        {"two points in the set", two.get(), P, 10.0, 1},
        {"two points in the radius", flat2.get(), Pz, 0.5, 1},
        {"radius -1", grid.get(), P, -1.0, 1},
        {"radius 0", grid.get(), P, 0.0, 1},
        {"radius NaN", grid.get(), P, kNaN, 1},
        {"null point", grid.get(), nullptr, 0.3, 1},
        {"set not 3-D", plane2d.get(), P, 10.0, 1},
        {"sound: the patch is fitted", grid.get(), P, 0.3, 0},
    };
    for (const Row &r : rows)
        EXPECT_EQ(pset_pt_normal_at_pt(r.set, r.P, nullptr, r.radius, 1e-6, 1.0, Po, No), r.want)
            << r.what;
    EXPECT_EQ(pset_pt_normal_at_pt(grid.get(), P, nullptr, 0.3, 1e-6, 1.0, nullptr, No), 1);
    EXPECT_EQ(pset_pt_normal_at_pt(grid.get(), P, nullptr, 0.3, 1e-6, 1.0, Po, nullptr), 1);
}

TEST_F(LocalPatches, NormalAtCurveAndRayFailureCodes)
{
    auto grid = flat_grid(10, 0.1);
    auto two = make_list({{0, 0, 0}, {1, 0, 0}});
    auto crv = segment({0.5, 0.5, -1}, {0.5, 0.5, 1});
    auto far = segment({5, 5, -1}, {5, 5, 1});
    const double P[3] = {0.5, 0.5, 1.0}, D[3] = {0, 0, -1};
    const double Pfar[3] = {5, 5, 1};
    double Po[3], No[3];
    EXPECT_EQ(pset_pt_normal_at_crv(nullptr, crv.get(), 0.3, 1e-6, 1.0, Po, No), 1);
    EXPECT_EQ(pset_pt_normal_at_crv(grid.get(), nullptr, 0.3, 1e-6, 1.0, Po, No), 1);
    EXPECT_EQ(pset_pt_normal_at_crv(two.get(), crv.get(), 10.0, 1e-6, 1.0, Po, No), 1);
    EXPECT_EQ(pset_pt_normal_at_crv(grid.get(), far.get(), 0.3, 1e-6, 1.0, Po, No), 1);
    EXPECT_EQ(pset_pt_normal_at_crv(grid.get(), crv.get(), -1.0, 1e-6, 1.0, Po, No), 1);
    // Sound: the segment meets the fitted patch.
    EXPECT_EQ(pset_pt_normal_at_crv(grid.get(), crv.get(), 0.3, 1e-6, 1.0, Po, No), 0);

    EXPECT_EQ(pset_pt_normal_at_ray(nullptr, P, D, 0.3, 1e-6, 1.0, Po, No), 1);
    EXPECT_EQ(pset_pt_normal_at_ray(grid.get(), nullptr, D, 0.3, 1e-6, 1.0, Po, No), 1);
    EXPECT_EQ(pset_pt_normal_at_ray(grid.get(), P, nullptr, 0.3, 1e-6, 1.0, Po, No), 1);
    EXPECT_EQ(pset_pt_normal_at_ray(two.get(), P, D, 10.0, 1e-6, 1.0, Po, No), 1);
    EXPECT_EQ(pset_pt_normal_at_ray(grid.get(), Pfar, D, 0.3, 1e-6, 1.0, Po, No), 1);
    EXPECT_EQ(pset_pt_normal_at_ray(grid.get(), P, D, kNaN, 1e-6, 1.0, Po, No), 1);
    // Sound: the ray meets the fitted patch.
    EXPECT_EQ(pset_pt_normal_at_ray(grid.get(), P, D, 0.3, 1e-6, 1.0, Po, No), 0);
}

// Two planar clouds meeting at a right angle along the x axis: z = 0 for
// y >= 0 and y = 0 for z >= 0.
struct TwoClouds {
    ListPtr a, b;
    TwoClouds()
    {
        std::vector<Vec> pa, pb;
        for (int j = 0; j <= 10; ++j)
            for (int i = 0; i <= 10; ++i) {
                pa.push_back({i * 0.1, j * 0.1, 0.0});
                pb.push_back({i * 0.1, 0.0, j * 0.1});
            }
        a = make_list(pa);
        b = make_list(pb);
    }
};

TEST_F(LocalPatches, DirectionAtPointFailureCodes)
{
    TwoClouds tc;
    auto two = make_list({{0, 0, 0}, {1, 0, 0}});
    ks_cp_list *both[2] = {tc.a.get(), tc.b.get()};
    ks_cp_list *first_null[2] = {nullptr, tc.b.get()};
    ks_cp_list *second_null[2] = {tc.a.get(), nullptr};
    ks_cp_list *first_thin[2] = {two.get(), tc.b.get()};
    const double P[3] = {0.5, 0.0, 0.0}, D[3] = {1, 0, 0};
    const double Pfar[3] = {50, 50, 50};
    double Po[3], Do[3];
    EXPECT_EQ(pset_pt_dir_at_pt_dir(nullptr, P, D, nullptr, nullptr, nullptr, Po, Do), 1);
    EXPECT_EQ(pset_pt_dir_at_pt_dir(first_null, P, D, nullptr, nullptr, nullptr, Po, Do), 1);
    EXPECT_EQ(pset_pt_dir_at_pt_dir(second_null, P, D, nullptr, nullptr, nullptr, Po, Do), 1);
    EXPECT_EQ(pset_pt_dir_at_pt_dir(both, nullptr, D, nullptr, nullptr, nullptr, Po, Do), 1);
    // The sets are taken in order: a thin first set fails before the second
    // is looked at.
    EXPECT_EQ(pset_pt_dir_at_pt_dir(first_thin, P, D, nullptr, nullptr, nullptr, Po, Do), 2);
    // A NaN radius gathers nothing.
    const double nan_radii[2] = {kNaN, 0.25};
    EXPECT_EQ(pset_pt_dir_at_pt_dir(both, P, D, nan_radii, nullptr, nullptr, Po, Do), 2);
    // A negative radius takes the default 0.25 and goes on to the patches,
    // which are fitted: found (0).  Far from both clouds the iteration
    // fails (6).
    const double neg_radii[2] = {-1.0, -1.0};
    EXPECT_EQ(pset_pt_dir_at_pt_dir(both, P, D, neg_radii, nullptr, nullptr, Po, Do), 0);
    EXPECT_EQ(pset_pt_dir_at_pt_dir(both, Pfar, D, nullptr, nullptr, nullptr, Po, Do), 6);
}

TEST_F(LocalPatches, DirectionInPlaneFailureCodes)
{
    auto grid = flat_grid(10, 0.1);
    auto two = make_list({{0, 0, 0}, {1, 0, 0}});
    const double Q[3] = {0.5, 0.5, 0.0}, Nq[3] = {1, 0, 0};
    const double P[3] = {0.5, 0.3, 0.2}, D[3] = {0, 1, 0};
    double Po[3], Do[3];
    EXPECT_EQ(pset_pt_dir_in_plane_at_pt_dir(nullptr, Q, Nq, P, D, 0.3, 1e-6, 1, Po, Do), 1);
    EXPECT_EQ(pset_pt_dir_in_plane_at_pt_dir(grid.get(), nullptr, Nq, P, D, 0.3, 1e-6, 1, Po, Do),
              1);
    EXPECT_EQ(pset_pt_dir_in_plane_at_pt_dir(grid.get(), Q, nullptr, P, D, 0.3, 1e-6, 1, Po, Do),
              1);
    EXPECT_EQ(pset_pt_dir_in_plane_at_pt_dir(grid.get(), Q, Nq, nullptr, D, 0.3, 1e-6, 1, Po, Do),
              1);
    EXPECT_EQ(pset_pt_dir_in_plane_at_pt_dir(two.get(), Q, Nq, P, D, 0.3, 1e-6, 1, Po, Do), 2);
    EXPECT_EQ(pset_pt_dir_in_plane_at_pt_dir(grid.get(), Q, Nq, P, D, kNaN, 1e-6, 1, Po, Do), 2);
    // The patch is fitted and the section of it is taken next; it fails
    // here (6).  TODO: a plane x = 0.5 across the flat patch should give
    // a section; what fails in it is not yet understood.
    EXPECT_EQ(pset_pt_dir_in_plane_at_pt_dir(grid.get(), Q, Nq, P, D, 0.3, 1e-6, 1, Po, Do), 6);
    EXPECT_EQ(pset_pt_dir_in_plane_at_pt_dir(grid.get(), Q, Nq, P, nullptr, -1, 0, 0, Po, nullptr),
              6);
}

TEST_F(LocalPatches, PointSetIsNeverChanged)
{
    auto grid = flat_grid(6, 0.1);
    std::vector<Vec> before;
    for (double *p : cells(grid.get()))
        before.push_back({p[0], p[1], p[2]});
    const double P[3] = {0.3, 0.3, 0.1}, D[3] = {0, 0, -1};
    double Po[3], No[3];
    pset_pt_normal_at_pt(grid.get(), P, D, 0.3, 1e-6, 1.0, Po, No);
    pset_pt_normal_at_ray(grid.get(), P, D, 0.3, 1e-6, 1.0, Po, No);
    auto after = cells(grid.get());
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(grid->n, static_cast<int>(before.size()));
    for (size_t i = 0; i < after.size(); ++i)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(after[i][k], before[i][k]);
}

// Every allocation refused in turn: a failure code, nothing kept.
template <typename Call> void refuse_each(KsCountingMemory &mem, Call call)
{
    // One unrefused call first: caches the inputs keep (boxes, lengths)
    // are made then and are not counted against the call.
    call();
    for (long k = 0; k < 10000; ++k) {
        mem.fail_once(k);
        const long a0 = mem.allocations(), f0 = mem.frees();
        const int rc = call();
        const bool refused = mem.refusals() > 0;
        EXPECT_EQ(mem.allocations() - a0, mem.frees() - f0) << "k = " << k;
        EXPECT_EQ(mem.wrong_sizes(), 0);
        if (!refused)
            break;
        EXPECT_NE(rc, 0) << "k = " << k;
    }
    mem.fail_once(-1);
}

TEST_F(LocalPatches, RefusedAllocations)
{
    auto grid = flat_grid(10, 0.1);
    TwoClouds tc;
    ks_cp_list *both[2] = {tc.a.get(), tc.b.get()};
    auto crv = segment({0.5, 0.5, -1}, {0.5, 0.5, 1});
    const double P[3] = {0.5, 0.5, 0.2}, D[3] = {0, 0, -1};
    const double Pe[3] = {0.5, 0.0, 0.0}, De[3] = {1, 0, 0};
    const double Q[3] = {0.5, 0.5, 0.0}, Nq[3] = {1, 0, 0};
    double Po[3], No[3];
    refuse_each(mem, [&] { return pset_pt_normal_at_pt(grid.get(), P, D, 0.3, 1e-6, 1, Po, No); });
    refuse_each(mem, [&] { return pset_pt_normal_at_ray(grid.get(), P, D, 0.3, 1e-6, 1, Po, No); });
    refuse_each(mem, [&] { return pset_pt_normal_at_crv(grid.get(), crv.get(), 0.3, 1e-6, 1, Po, No); });
    refuse_each(mem, [&] { return pset_pt_dir_at_pt_dir(both, Pe, De, nullptr, nullptr, nullptr, Po, No); });
    refuse_each(mem, [&] {
        return pset_pt_dir_in_plane_at_pt_dir(grid.get(), Q, Nq, P, D, 0.3, 1e-6, 1, Po, No);
    });
    // The ray against a surface keeps nothing: whatever is refused, the
    // books balance and a found point is the true one.
    auto sq = unit_square();
    for (long k = 0; k < 1000; ++k) {
        mem.fail_once(k);
        const long a0 = mem.allocations(), f0 = mem.frees();
        const int rc = ray_srf_pt_normal(P, D, sq.get(), 1e-6, Po, No);
        EXPECT_EQ(mem.allocations() - a0, mem.frees() - f0) << "k = " << k;
        if (rc == 0) {
            EXPECT_NEAR(Po[2], 0.0, 1e-12);
            EXPECT_NEAR(No[2], -1.0, 1e-12);
        }
        if (mem.refusals() == 0)
            break;
    }
    mem.fail_once(-1);
}

} // namespace
