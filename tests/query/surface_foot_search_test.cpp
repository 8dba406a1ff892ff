// Local foot searches on surfaces: Newton foot in a parameter box, signed
// normal distance, foot error, foot on a curve lying in a surface, and the
// search of a surface list for a true perpendicular foot.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "analytic_surfaces.h"
#include "ks_test.h"
#include "core/tolerance.h"
#include "object/list/curve_surface_lists.h"
#include "owned_objects.h"
#include "query/surface_closest/surface_closest_point.h"
#include "random_surfaces.h"
#include "spline_fixtures.h"
#include "surface_fixtures.h"

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// A bilinear plane z = h over [-2, 2]^2 in x, y, parameters over [0, 1]^2;
// its normal is +z.
SurfacePtr plane(double h = 0.0)
{
    return srftest::surface(3, 1, 1, {0, 1}, {0, 1}, {-2, -2, h, 2, -2, h, -2, 2, h, 2, 2, h});
}

double dist3(const double *a, const double *b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

TEST(SurfaceFootSearch, NewtonFootOnACylinder)
{
    SurfacePtr c = srftest::cylinder();
    for (double a : {0.2, 1.0, 2.5, 4.0, 5.9}) {
        // Within the radius of curvature off the surface, where the
        // first-order tangent-plane steps contract.
        const double P[3] = {1.2 * std::cos(a), 1.2 * std::sin(a), 0.4};
        // Start in the quarter of the foot.
        double u = std::floor(a / (M_PI / 2)) * 0.25 + 0.125, v = 0.5, F[3];
        ASSERT_EQ(ks_cls_pt_srf_uv(c.get(), P, &u, &v, F, -KS_tol_dist), 1) << a;
        const double exact[3] = {std::cos(a), std::sin(a), 0.4};
        EXPECT_LT(dist3(F, exact), 1e-8) << a;
        const std::vector<double> S = srftest::eval(c.get(), u, v);
        EXPECT_LT(dist3(S.data(), exact), 1e-8) << a;
    }
}

TEST(SurfaceFootSearch, ParameterBoxHoldsTheLastIterate)
{
    SurfacePtr p = plane();
    // The foot (0.8, 0.8) lies outside the box [0, 0.5]^2: the iteration
    // stays at its corner and does not converge.
    const double P[3] = {1.2, 1.2, 1.0};
    double u = 0.25, v = 0.25, F[3];
    const double lo[2] = {0, 0}, hi[2] = {0.5, 0.5};
    EXPECT_EQ(ks_cls_pt_srf_pbox(p.get(), P, &u, &v, lo, hi, F, 1e-8), 0);
    EXPECT_EQ(u, 0.5);
    EXPECT_EQ(v, 0.5);
    const double corner[3] = {0, 0, 0};
    EXPECT_LT(dist3(F, corner), 1e-12);
    // Within the domain it converges.
    u = v = 0.25;
    EXPECT_EQ(ks_cls_pt_srf_uv(p.get(), P, &u, &v, F, 1e-8), 1);
    EXPECT_NEAR(u, 0.8, 1e-9);
    EXPECT_NEAR(v, 0.8, 1e-9);
    // Refused input writes nothing.
    const double bad[3] = {kNaN, 0, 0};
    u = v = 0.25;
    EXPECT_EQ(ks_cls_pt_srf_uv(p.get(), bad, &u, &v, F, 1e-8), 0);
    EXPECT_EQ(u, 0.25);
    EXPECT_EQ(ks_cls_pt_srf_uv(p.get(), P, &u, &v, F, kNaN), 0);
    EXPECT_EQ(ks_cls_pt_srf_uv(nullptr, P, &u, &v, F, 1e-8), 0);
    EXPECT_EQ(ks_cls_pt_srf_pbox(p.get(), P, &u, &v, nullptr, hi, F, 1e-8), 0);
}

TEST(SurfaceFootSearch, SignedNormalDistance)
{
    SurfacePtr p = plane(0.5);
    struct Case {
        double P[3];
        double d;
    } cases[] = {{{0.3, -1.0, 2.5}, 2.0}, {{-1.0, 1.7, -1.0}, -1.5}, {{0.0, 0.0, 0.5}, 0.0}};
    for (const Case &k : cases) {
        double u = 0.5, v = 0.5, F[3];
        int flag = 9;
        EXPECT_NEAR(ks_dm_pt_srf_uv(p.get(), k.P, F, &u, &v, 1e-8, &flag), k.d, 1e-12);
        EXPECT_EQ(flag, 0);
        const double foot[3] = {k.P[0], k.P[1], 0.5};
        EXPECT_LT(dist3(F, foot), 1e-12);
    }
    double u = 0.5, v = 0.5, F[3];
    int flag = 0;
    const double bad[3] = {0, kNaN, 0};
    EXPECT_EQ(ks_dm_pt_srf_uv(p.get(), bad, F, &u, &v, 1e-8, &flag), 0.0);
    EXPECT_EQ(flag, 1);

    // At the pole of a sphere the normal is a limit (flag 0 or 3); the
    // distance is given.
    SurfacePtr s = anasrf::sphere();
    const double top[3] = {0, 0, 3};
    u = 0.3;
    v = 1.0;
    flag = 0;
    const double d = ks_dm_pt_srf_uv(s.get(), top, F, &u, &v, 1e-8, &flag);
    EXPECT_TRUE(flag == 0 || flag == 3) << flag;
    EXPECT_NEAR(std::fabs(d), 2.0, 1e-9);
}

// The unit normal of srf at (u, v) from central differences of the
// independent evaluator.
std::vector<double> fd_normal(const ks_surface *s, double u, double v)
{
    const double h = 1e-6;
    const auto a = srftest::eval(s, u + h, v), b = srftest::eval(s, u - h, v);
    const auto c = srftest::eval(s, u, v + h), d = srftest::eval(s, u, v - h);
    const double Su[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    const double Sv[3] = {c[0] - d[0], c[1] - d[1], c[2] - d[2]};
    std::vector<double> N = {Su[1] * Sv[2] - Su[2] * Sv[1], Su[2] * Sv[0] - Su[0] * Sv[2],
                             Su[0] * Sv[1] - Su[1] * Sv[0]};
    const double l = std::sqrt(N[0] * N[0] + N[1] * N[1] + N[2] * N[2]);
    for (double &x : N)
        x /= l;
    return N;
}

TEST(SurfaceFootSearch, FootErrorFormula)
{
    srftest::RandomShape shape{3, 3, 2, 2, 1, 1, false, true};
    SurfacePtr s = srftest::random_surface(shape, 17);
    const auto uk = srftest::u_knots(s.get()), vk = srftest::v_knots(s.get());
    std::mt19937 rng(2);
    std::uniform_real_distribution<double> t(0.05, 0.95), c(-2, 2);
    for (int k = 0; k < 20; ++k) {
        const double uv[2] = {uk[2] + t(rng) * (uk[uk.size() - 3] - uk[2]),
                              vk[2] + t(rng) * (vk[vk.size() - 3] - vk[2])};
        const double P[3] = {c(rng), c(rng), c(rng)};
        const auto S = srftest::eval(s.get(), uv[0], uv[1]);
        const auto N = fd_normal(s.get(), uv[0], uv[1]);
        const double D[3] = {P[0] - S[0], P[1] - S[1], P[2] - S[2]};
        const double C[3] = {D[1] * N[2] - D[2] * N[1], D[2] * N[0] - D[0] * N[2],
                             D[0] * N[1] - D[1] * N[0]};
        double So[3], No[3];
        const double e = ks_pt_to_srf_error(P, s.get(), uv, So, No);
        EXPECT_NEAR(e, std::sqrt(C[0] * C[0] + C[1] * C[1] + C[2] * C[2]), 1e-6) << k;
        EXPECT_LT(dist3(So, S.data()), 1e-12);
        EXPECT_LT(std::fabs(std::fabs(No[0] * N[0] + No[1] * N[1] + No[2] * N[2]) - 1), 1e-8);
        EXPECT_EQ(e, ks_pt_to_srf_error(P, s.get(), uv, nullptr, nullptr));
    }
    // At the pole of a sphere: the plain distance.
    SurfacePtr sp = anasrf::sphere();
    const double pole[2] = {0.3, 1.0}, P[3] = {0.5, 0.0, 1.0};
    EXPECT_NEAR(ks_pt_to_srf_error(P, sp.get(), pole, nullptr, nullptr), 0.5, 1e-12);
    const double bad[2] = {0.5, 0.5};
    EXPECT_TRUE(std::isnan(ks_pt_to_srf_error(nullptr, sp.get(), bad, nullptr, nullptr)));
    EXPECT_TRUE(std::isnan(ks_pt_to_srf_error(P, nullptr, bad, nullptr, nullptr)));
}

TEST(SurfaceFootSearch, FootOnAUvLineOfAPlane)
{
    SurfacePtr p = plane();
    // c(t) = (t, 0.5): X(t) = (-2 + 4t, 0, 0).
    SplinePtr c(make_spline(2, 1, {0, 1}, {{0, 0.5}, {1, 0.5}}));
    const double P[3] = {0.5, 3.0, 1.0};
    double t = 0.1, Q[3];
    EXPECT_EQ(ks_dext_pt_cos_t(c.get(), p.get(), P, 1e-12, &t, Q), 0);
    EXPECT_NEAR(t, 0.625, 1e-10);
    const double foot[3] = {0.5, 0, 0};
    EXPECT_LT(dist3(Q, foot), 1e-9);

    // Foot beyond the start: held there.
    const double B[3] = {-3.0, 1.0, 1.0};
    t = 0.0;
    EXPECT_EQ(ks_dext_pt_cos_t(c.get(), p.get(), B, 1e-12, &t, Q), 1);
    EXPECT_EQ(t, 0.0);
    const double start[3] = {-2, 0, 0};
    EXPECT_LT(dist3(Q, start), 1e-12);
    // And beyond the end.
    const double E[3] = {5.0, -1.0, 1.0};
    t = 1.0;
    EXPECT_EQ(ks_dext_pt_cos_t(c.get(), p.get(), E, 1e-12, &t, Q), 1);
    EXPECT_EQ(t, 1.0);

    // Refused input: -1, nothing written.
    const double bad[3] = {kNaN, 0, 0};
    t = 0.3;
    Q[0] = 42;
    EXPECT_EQ(ks_dext_pt_cos_t(c.get(), p.get(), bad, 1e-12, &t, Q), -1);
    EXPECT_EQ(t, 0.3);
    EXPECT_EQ(Q[0], 42);
    EXPECT_EQ(ks_dext_pt_cos_t(nullptr, p.get(), P, 1e-12, &t, Q), -1);
    EXPECT_EQ(ks_dext_pt_cos_t(c.get(), p.get(), P, kNaN, &t, Q), -1);
}

TEST(SurfaceFootSearch, FootOnAUvLineOfACylinder)
{
    SurfacePtr cyl = srftest::cylinder();
    // c(t) = (t, 0.5): the circle z = 0.5.
    SplinePtr c(make_spline(2, 1, {0, 1}, {{0, 0.5}, {1, 0.5}}));
    for (double a : {0.3, 1.2, 2.0, 3.5}) {
        const double P[3] = {3 * std::cos(a), 3 * std::sin(a), 1.7};
        double t = std::floor(a / (M_PI / 2)) * 0.25 + 0.125, Q[3];
        ASSERT_EQ(ks_dext_pt_cos_t(c.get(), cyl.get(), P, 1e-13, &t, Q), 0) << a;
        const double exact[3] = {std::cos(a), std::sin(a), 0.5};
        EXPECT_LT(dist3(Q, exact), 1e-9) << a;
        const auto S = srftest::eval(cyl.get(), t, 0.5);
        EXPECT_LT(dist3(S.data(), exact), 1e-9) << a;
    }
}

struct OwnedList {
    ks_srfs_list *l = nullptr;
    ~OwnedList() { ks_db_srfl(&l); }
};

TEST(SurfaceFootSearch, ListWithoutSurfacesAnswersNothing)
{
    const double P[3] = {0, 0, 1};
    double Q[3], N[3];
    EXPECT_EQ(ks_cls_pnt_srfl(P, nullptr, Q, N, 1e-6), 0);
    OwnedList empty;
    empty.l = ks_bld_srfl(nullptr);
    ASSERT_NE(empty.l, nullptr);
    EXPECT_EQ(ks_cls_pnt_srfl(P, empty.l, Q, N, 1e-6), 0);
    const double bad[3] = {kNaN, 0, 0};
    OwnedList one;
    one.l = ks_bld_srfl(plane().release());
    EXPECT_EQ(ks_cls_pnt_srfl(bad, one.l, Q, N, 1e-6), 0);
}

TEST(SurfaceFootSearch, ListFindsTheTrueFootEitherWay)
{
    OwnedList list;
    // A small plane far away (its nearest point an edge point, no true
    // foot), then the plane z = 0.5 over [-2, 2]^2.
    list.l = ks_bld_srfl(srftest::surface(3, 1, 1, {0, 1}, {0, 1},
                                          {10, 10, 0, 11, 10, 0, 10, 11, 0, 11, 11, 0})
                             .release());
    ks_srfl_app_srf(list.l, plane(0.5).release());
    ASSERT_EQ(list.l->n, 2);
    for (double z : {3.0, -2.0, 0.5}) {
        const double P[3] = {0.3, -0.4, z};
        double Q[3], N[3];
        ASSERT_EQ(ks_cls_pnt_srfl(P, list.l, Q, N, 1e-6), 1) << z;
        const double foot[3] = {0.3, -0.4, 0.5};
        EXPECT_LT(dist3(Q, foot), 1e-9);
        EXPECT_NEAR(N[2], 1.0, 1e-12); // the surface's normal, P above or below
    }
}

TEST(SurfaceFootSearch, ListWithoutATrueFoot)
{
    OwnedList list;
    list.l = ks_bld_srfl(plane(0.0).release());
    // Beyond the edge x = 2: the nearest point is on the edge and P - Q is
    // not along the normal.
    const double P[3] = {4.0, 0.0, 1.0};
    double Q[3] = {7, 7, 7}, N[3];
    EXPECT_EQ(ks_cls_pnt_srfl(P, list.l, Q, N, 1e-6), 0);
}

} // namespace
