// Variable-radius fillet surfaces fitted to sections between the floor
// z = 0 and the wall x = 0 along the y axis: the exact ball sweeps the
// circle of radius r about (r, y, r) from (r, y, 0) to (0, y, r), so a
// constant radius must be reproduced exactly by the rational patches and
// within the fit tolerance by the least-squares surface; a growing radius
// keeps its contact edges on the supports.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "curve/records/curve_records.h"
#include "curve/conics/lines_circles.h"
#include "analytic_surfaces.h"
#include "eval/surface_eval.h"
#include "eval/surface_normals.h"
#include "fillet/variable_radius/variable_radius_internal.h"
#include "fillet/variable_radius/variable_radius_records.h"
#include "fillet/variable_radius/variable_radius_sections.h"
#include "fillet/variable_radius/variable_radius_surface_fit.h"
#include "ks_test.h"
#include "core/tolerance.h"
#include "object/parametric/parametric.h"
#include "owned_objects.h"
#include "surface/elementary/plane_constructors.h"
#include "surface_fillet_bench_set.h"
#include "curve/conics/circular_arcs.h"

namespace {

ks_curve *law_line(double t0, double t1, double r0, double r1)
{
    const double a[1] = {r0}, b[1] = {r1};
    ks_spline *bs = ks_bs_line_t2pt(t0, t1, a, b, 1);
    return bs ? ks_crv_bs(bs) : nullptr;
}

struct Corner {
    SurfacePtr floor, wall;
    CurvePtr law;
    as_vfi_ve *h = nullptr;
    as_vfi_xse *ring = nullptr;
    int count = 0;
    Corner(double r0, double r1, std::initializer_list<double> us)
    {
        const double F0[3] = {-1, -1, 0}, F1[3] = {5, -1, 0}, F2[3] = {-1, 11, 0};
        const double W0[3] = {0, -1, -1}, W1[3] = {0, 11, -1}, W2[3] = {0, -1, 5};
        floor.reset(ks_srf_pln(F0, F1, F2));
        wall.reset(ks_srf_pln(W0, W1, W2));
        law.reset(law_line(0, 10, r0, r1));
        const double P[3] = {0, 0, 0}, Q[3] = {0, 10, 0};
        h = as_vfi_ve_bld(nullptr, floor.get(), wall.get(), 1, 1, ks_crv_line_t2pt(0, 10, P, Q, 3),
                          nullptr, nullptr);
        for (double u : us) {
            as_vfi_xse x;
            std::memset(&x, 0, sizeof x);
            if (!h || !as_vfi_xse_calc_u(h, law.get(), u, &x))
                return;
            as_vfi_xse *n = as_vfi_bld_xse_from_xse(ring ? ring->prev : nullptr, &x);
            if (!ring)
                ring = n;
            ++count;
        }
    }
    ~Corner()
    {
        as_vfi_db_xse_loop(&ring);
        as_vfi_db_ve_loop(&h, 0);
    }
    double r(double u) const { return law_radius(u); }
    double law_radius(double u) const
    {
        double r = 0, dr = 0;
        as_vfi_get_r(u, law.get(), &r, &dr);
        return r;
    }
};

// Largest deviation of a 50 x 50 sample from the circle of radius r(y)
// about (r, y, r), where r is read at the sample's own y.
double circle_error(ks_surface *s, const Corner &c)
{
    double d[4];
    if (ks_domain(s, d) != 0)
        return 1e9;
    double worst = 0;
    for (int i = 0; i < 50; ++i)
        for (int j = 0; j < 50; ++j) {
            const double u = d[0] + (d[2] - d[0]) * i / 49, v = d[1] + (d[3] - d[1]) * j / 49;
            double P[3];
            if (ks_eval2_0(u, v, s, P) < 0)
                return 1e9;
            const double r = c.r(P[1]);
            const double e = std::fabs(std::hypot(P[0] - r, P[2] - r) - r);
            if (e > worst)
                worst = e;
        }
    return worst;
}

} // namespace

TEST(VfiSurfaceFit, ConstantRadiusPatchesAreExactCircles)
{
    Corner c(1, 1, {0, 5, 10});
    ASSERT_EQ(c.count, 3);
    int status = 7;
    SurfacePtr s(as_vfi_fit_srf(c.h, c.law.get(), c.count, 1, c.ring, c.ring, c.ring->prev, 1e-3,
                                0.01, 0, &status));
    ASSERT_TRUE(s);
    EXPECT_EQ(status, 0);
    EXPECT_LT(circle_error(s.get(), c), 1e-9);
    double d[4];
    ASSERT_EQ(ks_domain(s.get(), d), 0);
    EXPECT_NEAR(d[0], 0, 1e-12);
    EXPECT_NEAR(d[2], 10, 1e-12);
    // v minimum on the floor, v maximum on the wall.
    double P[3];
    ASSERT_GE(ks_eval2_0(5, d[1], s.get(), P), 0);
    EXPECT_NEAR(P[2], 0, 1e-9);
    EXPECT_NEAR(P[0], 1, 1e-9);
    ASSERT_GE(ks_eval2_0(5, d[3], s.get(), P), 0);
    EXPECT_NEAR(P[0], 0, 1e-9);
}

// A growing radius: the patch method splits as needed and keeps both
// contact edges on their planes and tangent to them within the
// tolerances; the least-squares surface does the same.
TEST(VfiSurfaceFit, GrowingRadiusStaysOnTheSupports)
{
    for (int method : {1, 0}) {
        Corner c(1, 2, {0, 2.5, 5, 7.5, 10});
        ASSERT_EQ(c.count, 5);
        int status = 7;
        const double tol = 1e-3, ang = 0.01;
        SurfacePtr s(as_vfi_fit_srf(c.h, c.law.get(), c.count, method, c.ring, c.ring,
                                    c.ring->prev, tol, ang, 0, &status));
        ASSERT_TRUE(s) << method;
        EXPECT_EQ(status, 0);
        double d[4];
        ASSERT_EQ(ks_domain(s.get(), d), 0);
        for (int i = 0; i <= 20; ++i) {
            const double u = d[0] + (d[2] - d[0]) * i / 20;
            double P[3], N[3];
            ASSERT_GE(ks_eval_srf_0_n(u, d[1], s.get(), P, N), 0);
            EXPECT_LT(std::fabs(P[2]), tol) << method << " " << u;
            EXPECT_LT(std::sqrt(N[0] * N[0] + N[1] * N[1]), ang) << method << " " << u;
            ASSERT_GE(ks_eval_srf_0_n(u, d[3], s.get(), P, N), 0);
            EXPECT_LT(std::fabs(P[0]), tol) << method << " " << u;
        }
        // The middle contact on the floor sits at x = r(5) = 1.5.
        double P[3];
        ASSERT_GE(ks_eval2_0(5, d[1], s.get(), P), 0);
        EXPECT_NEAR(P[0], 1.5, tol) << method;
        EXPECT_LT(circle_error(s.get(), c), 10 * tol) << method;
    }
}

TEST(VfiSurfaceFit, LeastSquaresConstantRadiusWithinTolerance)
{
    Corner c(1, 1, {0, 2, 4, 6, 8, 10});
    ASSERT_EQ(c.count, 6);
    int status = 7;
    SurfacePtr s(as_vfi_fit_srf(c.h, c.law.get(), c.count, 0, c.ring, c.ring, c.ring->prev, 5e-4,
                                0.01, 0, &status));
    ASSERT_TRUE(s);
    EXPECT_EQ(status, 0);
    // A cubic arc of a quarter circle strays by about 2.7e-4 r at most.
    EXPECT_LT(circle_error(s.get(), c), 3e-4);
}

// The cubic arcs of the least-squares surface cannot come within 1e-4 of a
// quarter circle of radius 1, however many sections it is given: the fit
// reports failure instead of handing out the surface.
TEST(VfiSurfaceFit, LeastSquaresBelowTheCubicArcErrorIsReported)
{
    Corner c(1, 1, {0, 2, 4, 6, 8, 10});
    ASSERT_EQ(c.count, 6);
    int status = 7;
    SurfacePtr s(as_vfi_fit_srf(c.h, c.law.get(), c.count, 0, c.ring, c.ring, c.ring->prev, 1e-4,
                                0.01, 0, &status));
    EXPECT_FALSE(s);
    EXPECT_EQ(status, 1);
}

// Around the cylinder of radius 0.5 standing on z = 2, radius 0.2: the
// ball's centre runs on the circle of radius 0.7 at height 2.2, so every
// point of the fillet lies 0.2 from that circle, its edge on side A on the
// floor and on side B on the cylinder.  Sections a quarter turn apart (and
// an eighth) give spans that turn far, where a patch with too short end
// tangents strays by far more than the tolerance: wherever it is fitted
// without splitting or after splits, the whole surface, not only its
// edges, must keep to the exact torus within the tolerance.
TEST(VfiSurfaceFit, PatchesOfQuarterTurnsKeepToTheTorus)
{
    SurfacePtr plane = sfil_bench::top_face(), cyl = sfil_bench::cylinder();
    const int sideB = sfil_bench::outward(cyl.get()) > 0 ? 1 : -1;
    const double P0[3] = {1.5, 1, 2}, P1[3] = {1, 1.5, 2}, P2[3] = {0.5, 1, 2};
    int err = 0;
    as_vfi_ve *h = as_vfi_ve_bld(nullptr, plane.get(), cyl.get(), 1, sideB,
                                 ks_crv_carc_3pt(P0, P1, P2, 3, &err), nullptr, nullptr);
    ASSERT_TRUE(h && h->crv);
    double d[2];
    ASSERT_EQ(ks_domain(h->crv, d), 0);
    CurvePtr law(law_line(d[0], d[1], 0.2, 0.2));
    for (int parts : {2, 4}) {
        as_vfi_xse *ring = nullptr;
        int count = 0;
        for (int k = 0; k <= parts; ++k) {
            as_vfi_xse x;
            std::memset(&x, 0, sizeof x);
            ASSERT_EQ(as_vfi_xse_calc_u(h, law.get(), d[0] + (d[1] - d[0]) * k / parts, &x), 1);
            as_vfi_xse *n = as_vfi_bld_xse_from_xse(ring ? ring->prev : nullptr, &x);
            ASSERT_TRUE(n);
            if (!ring)
                ring = n;
            ++count;
        }
        const double tol = 1e-3, ang = 0.01;
        int status = 7;
        SurfacePtr s(as_vfi_fit_srf(h, law.get(), count, 1, ring, ring, ring->prev, tol, ang, 0,
                                    &status));
        ASSERT_TRUE(s) << parts;
        EXPECT_EQ(status, 0);
        double dom[4];
        ASSERT_EQ(ks_domain(s.get(), dom), 0);
        EXPECT_NEAR(dom[0], d[0], 1e-12);
        EXPECT_NEAR(dom[2], d[1], 1e-12);
        double worst = 0, floor = 0, wall = 0;
        for (int i = 0; i <= 200; ++i)
            for (int j = 0; j <= 20; ++j) {
                double P[3];
                ASSERT_GE(ks_eval2_0(dom[0] + (dom[2] - dom[0]) * i / 200,
                                     dom[1] + (dom[3] - dom[1]) * j / 20, s.get(), P),
                          0);
                const double rho = std::hypot(P[0] - 1, P[1] - 1);
                worst = std::fmax(worst, std::fabs(std::hypot(rho - 0.7, P[2] - 2.2) - 0.2));
                if (j == 0)
                    floor = std::fmax(floor, std::fabs(P[2] - 2));
                if (j == 20)
                    wall = std::fmax(wall, std::fabs(rho - 0.5));
            }
        EXPECT_LT(worst, tol) << parts;
        EXPECT_LT(floor, tol) << parts;
        EXPECT_LT(wall, tol) << parts;
        as_vfi_db_xse_loop(&ring);
    }
    as_vfi_db_ve_loop(&h, 0);
}

// The foot of a point followed on a planar patch: the orthogonal projection
// onto its plane, reached from the middle of the domain, on a parallelogram (an affine map of its parameters) and on a
// trapezoid (bilinear, not affine); the normal along Su x Sv.  A foot
// beyond the patch is refused and leaves the parameters as they were.
TEST(VfiSurfaceFit, FollowedFootOnPlanarPatchesIsTheProjection)
{
    const double P0[3] = {0, 0, 0}, P1[3] = {2, 0.5, 0.3}, P2[3] = {0.4, 1.5, -0.2};
    SurfacePtr para(ks_srf_pln(P0, P1, P2));
    // The trapezoid: the far side half as long as the near one, in the same plane.
    const double P3[3] = {P2[0] + 0.5 * (P1[0] - P0[0]), P2[1] + 0.5 * (P1[1] - P0[1]),
                          P2[2] + 0.5 * (P1[2] - P0[2])};
    SurfacePtr trap = anasrf::plane(KS_PLANE, {P0[0], P0[1], P0[2], P1[0], P1[1], P1[2], P2[0],
                                               P2[1], P2[2], P3[0], P3[1], P3[2]});
    ASSERT_TRUE(para && trap);
    const double A[3] = {P1[0] - P0[0], P1[1] - P0[1], P1[2] - P0[2]},
                 B[3] = {P2[0] - P0[0], P2[1] - P0[1], P2[2] - P0[2]};
    double N[3] = {A[1] * B[2] - A[2] * B[1], A[2] * B[0] - A[0] * B[2], A[0] * B[1] - A[1] * B[0]};
    const double nl = std::sqrt(N[0] * N[0] + N[1] * N[1] + N[2] * N[2]);
    for (double &c : N)
        c /= nl;
    struct Case {
        const char *name;
        ks_surface *srf;
        double a, b, h; // the point P0 + a A + b B + h N
        bool found;
    };
    const Case cases[] = {
        {"parallelogram, above the middle", para.get(), 0.5, 0.5, 0.7, true},
        {"parallelogram, below near a corner", para.get(), 0.97, 0.02, -0.4, true},
        {"parallelogram, on it", para.get(), 0.3, 0.8, 0.0, true},
        {"parallelogram, beyond a side", para.get(), 1.2, 0.5, 0.1, false},
        {"trapezoid, above", trap.get(), 0.4, 0.4, 0.3, true},
        {"trapezoid, below", trap.get(), 0.6, 0.2, -0.2, true},
        {"trapezoid, beyond the slanted side", trap.get(), 0.95, 0.9, 0.1, false},
    };
    for (const Case &k : cases) {
        double X[3], F[3];
        for (int i = 0; i < 3; ++i) {
            F[i] = P0[i] + k.a * A[i] + k.b * B[i];
            X[i] = F[i] + k.h * N[i];
        }
        double d[4];
        ASSERT_EQ(ks_domain(k.srf, d), 0) << k.name;
        // Started from the middle of the domain.
        double uv[2] = {0.5 * (d[0] + d[2]), 0.5 * (d[1] + d[3])};
        const double was[2] = {uv[0], uv[1]};
        double Q[3], n[3];
        const bool got = as_vfi_follow_foot(k.srf, X, uv, Q, n);
        EXPECT_EQ(got, k.found) << k.name;
        if (!got) {
            EXPECT_EQ(uv[0], was[0]) << k.name;
            EXPECT_EQ(uv[1], was[1]) << k.name;
            continue;
        }
        double S[3], Su[3], Sv[3];
        ASSERT_GE(ks_eval_srf_1(uv[0], uv[1], k.srf, S, Su, Sv), 0) << k.name;
        const double c[3] = {Su[1] * Sv[2] - Su[2] * Sv[1], Su[2] * Sv[0] - Su[0] * Sv[2],
                             Su[0] * Sv[1] - Su[1] * Sv[0]};
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(Q[i], F[i], 1e-9) << k.name;
            EXPECT_NEAR(S[i], F[i], 1e-9) << k.name;
        }
        EXPECT_NEAR(n[0] * N[0] + n[1] * N[1] + n[2] * N[2], 1, 1e-12) << k.name;
        EXPECT_GT(c[0] * n[0] + c[1] * n[1] + c[2] * n[2], 0) << k.name;
    }
}
