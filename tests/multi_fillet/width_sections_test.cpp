// Sections of a width-mode fillet, whose plane is given by its normal:
// checked against the exact circle tangent to two planes meeting along the
// y axis at several angles, the classical cubic tangent length, and the
// plane the tangents must lie in.
#include <gtest/gtest.h>

#include <cmath>

#include "msf_fixtures.h"
#include "section_shape_fixtures.h"
#include "multi_fillet/sections/section_shapes.h"
#include "object/parametric/parametric.h"

namespace {

using namespace shapetest;
using msftest::ob;

// The floor z = 0 (side 0, normal +z) and a plane through the y axis whose
// normal (sin phi, 0, cos phi) is turned by phi from the floor's (side 1).
struct Wedge {
    double phi, a, y;
    double M[3], P0[3], PL[3];
};

as_msf_header *wedge_header(Wedge &w, int type = 0)
{
    const double params[2] = {0.5, 0.5};
    as_msf_header *h = as_msf_header_bld(0, 1e-4, 1e-3, type, params, 0);
    if (!h)
        return nullptr;
    h->r_mode = 1;
    const double s = std::sin(w.phi), c = std::cos(w.phi);
    const double O[3] = {0, 0, 0}, Y[3] = {0, 8, 0}, W[3] = {-8 * c, 0, 8 * s};
    as_msf_add_srf_to_multiSrf(h, ob(corner_floor(8.0)), 0, 1, 0);
    as_msf_add_srf_to_multiSrf(h, ob(ks_srf_pln(O, Y, W)), 1, 1, 0);
    // The ball of radius a touching both: centre at height a, at distance
    // a from the tilted plane.
    const double m = w.a * std::tan(w.phi / 2);
    const double M[3] = {m, w.y, w.a};
    const double N1[3] = {s, 0, c};
    for (int k = 0; k < 3; ++k) {
        w.M[k] = M[k];
        w.P0[k] = k == 2 ? 0.0 : M[k];
        w.PL[k] = M[k] - w.a * N1[k];
    }
    h->r_const = std::sqrt((w.PL[0] - w.P0[0]) * (w.PL[0] - w.P0[0]) +
                           (w.PL[2] - w.P0[2]) * (w.PL[2] - w.P0[2]));
    return h;
}

// A cubic section between the two contacts of the wedge in the plane of
// normal E, the side parameters found on the members.
as_msf_xsection *wedge_section(as_msf_header *h, const Wedge &w, const double E[3])
{
    double ctrl[12] = {0};
    for (int k = 0; k < 3; ++k) {
        ctrl[k] = w.P0[k];
        ctrl[9 + k] = w.PL[k];
    }
    double uv0[2], uv1[2];
    ks_close_point(h->multiSrf[0]->head->srf, w.P0, uv0);
    ks_close_point(h->multiSrf[1]->head->srf, w.PL, uv1);
    return as_msf_new_xsection(0.5, -1, 3, h->multiSrf[0]->head, h->multiSrf[1]->head, uv0, uv1,
                               E, ctrl);
}

double dot3(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

TEST(MsfWidthSections, CubicFollowsTheBallBetweenTwoPlanes)
{
    const double E[3] = {0, 1, 0};
    for (double deg : {90.0, 60.0, 30.0, 120.0}) {
        Wedge w{deg * M_PI / 180.0, 0.75, 2.5, {}, {}, {}};
        as_msf_header *h = wedge_header(w);
        ASSERT_NE(h, nullptr);
        as_msf_xsection *x = wedge_section(h, w, E);
        ASSERT_NE(x, nullptr);
        EXPECT_EQ(as_msf_xse_Bez_coeffs(h, x), 1) << deg;
        ASSERT_EQ(x->deg, 3);
        // Ends kept; the legs run along the ball's tangents at the
        // contacts with the classical length (4/3) a tan(phi / 4).
        const double L = 4.0 / 3.0 * w.a * std::tan(w.phi / 4.0);
        const double t0[3] = {-1, 0, 0};
        const double t1[3] = {-std::cos(w.phi), 0, std::sin(w.phi)};
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(P(x, 0)[k], w.P0[k], 1e-14);
            EXPECT_NEAR(P(x, 3)[k], w.PL[k], 1e-14);
            EXPECT_NEAR(P(x, 1)[k], w.P0[k] + L * t0[k], 1e-12) << deg;
            EXPECT_NEAR(P(x, 2)[k], w.PL[k] - L * t1[k], 1e-12) << deg;
        }
        // The whole cubic stays in the section plane and near the circle.
        double worst = 0.0, off = 0.0;
        for (int i = 0; i <= 2000; ++i) {
            double Q[3];
            bernstein_point(3, x->ctrl, i / 2000.0, Q);
            off = std::fmax(off, std::fabs(Q[1] - w.y));
            worst = std::fmax(worst, std::fabs(std::hypot(Q[0] - w.M[0], Q[2] - w.M[2]) - w.a));
        }
        EXPECT_LT(off, 1e-13);
        if (deg <= 90.0)
            EXPECT_LT(worst, 2.8e-4 * w.a) << deg;
        else
            EXPECT_LT(worst, 2e-3 * w.a) << deg;
        as_msf_xsection_dbl(&x);
        as_msf_header_dbl(&h);
    }
}

TEST(MsfWidthSections, RightAngleTurnGivesCos45)
{
    // b is read back from the leg length: L = (2/3) c / (1 + b).
    Wedge w{M_PI / 2, 1.0, 1.0, {}, {}, {}};
    as_msf_header *h = wedge_header(w);
    ASSERT_NE(h, nullptr);
    const double E[3] = {0, 1, 0};
    as_msf_xsection *x = wedge_section(h, w, E);
    ASSERT_EQ(as_msf_xse_Bez_coeffs(h, x), 1);
    const double c = std::sqrt(2.0) * w.a;
    double l[3];
    for (int k = 0; k < 3; ++k)
        l[k] = P(x, 1)[k] - P(x, 0)[k];
    const double b = (2.0 / 3.0) * c / std::sqrt(dot3(l, l)) - 1.0;
    EXPECT_NEAR(b, std::cos(M_PI / 4), 1e-12);
    as_msf_xsection_dbl(&x);
    as_msf_header_dbl(&h);
}

TEST(MsfWidthSections, TiltedPlaneKeepsTheTangentsInIt)
{
    // A section plane leaning across the edge: each leg lies in the plane
    // and in the tangent plane of its surface, pointing into the section.
    Wedge w{M_PI / 2, 1.0, 3.0, {}, {}, {}};
    as_msf_header *h = wedge_header(w);
    ASSERT_NE(h, nullptr);
    const double n = std::sqrt(0.3 * 0.3 + 1.0 + 0.2 * 0.2);
    const double E[3] = {0.3 / n, 1.0 / n, -0.2 / n};
    // Put the far contact into the plane through P0 of normal E.
    const double t = -dot3(E, w.PL) + dot3(E, w.P0);
    w.PL[1] += t / E[1];
    as_msf_xsection *x = wedge_section(h, w, E);
    ASSERT_EQ(as_msf_xse_Bez_coeffs(h, x), 1);
    const double N0[3] = {0, 0, 1}, N1[3] = {1, 0, 0};
    double l0[3], l1[3], g[3];
    for (int k = 0; k < 3; ++k) {
        l0[k] = P(x, 1)[k] - P(x, 0)[k];
        l1[k] = P(x, 3)[k] - P(x, 2)[k];
        g[k] = P(x, 3)[k] - P(x, 0)[k];
    }
    EXPECT_NEAR(dot3(l0, E), 0.0, 1e-14);
    EXPECT_NEAR(dot3(l1, E), 0.0, 1e-14);
    EXPECT_NEAR(dot3(l0, N0), 0.0, 1e-14);
    EXPECT_NEAR(dot3(l1, N1), 0.0, 1e-14);
    EXPECT_GT(dot3(l0, g), 0.0);
    EXPECT_GT(dot3(l1, g), 0.0);
    as_msf_xsection_dbl(&x);
    as_msf_header_dbl(&h);
}

TEST(MsfWidthSections, CurvatureContinuousTypeOnPlanes)
{
    // Degree 5 between planes: the ends are flat, so the third point stays
    // on the first leg's line and the curvature at the ends is 0.
    Wedge w{M_PI / 2, 1.0, 2.0, {}, {}, {}};
    as_msf_header *h = wedge_header(w, 2);
    ASSERT_NE(h, nullptr);
    const double E[3] = {0, 1, 0};
    as_msf_xsection *x = wedge_section(h, w, E);
    EXPECT_NE(as_msf_xse_Bez_coeffs(h, x), 0);
    ASSERT_EQ(x->deg, 5);
    EXPECT_TRUE(all_finite(x));
    EXPECT_NEAR(P(x, 1)[2], 0.0, 1e-12);
    EXPECT_NEAR(P(x, 2)[2], 0.0, 1e-12);
    EXPECT_NEAR(P(x, 4)[0], 0.0, 1e-12);
    EXPECT_NEAR(P(x, 3)[0], 0.0, 1e-12);
    EXPECT_LT(fd_curvature(5, x->ctrl, 1e-3), 0.05);
    EXPECT_LT(fd_curvature(5, x->ctrl, 1.0 - 1e-3), 0.05);
    as_msf_xsection_dbl(&x);
    as_msf_header_dbl(&h);
}

TEST(MsfWidthSections, DegenerateFramesFail)
{
    Wedge w{M_PI / 2, 1.0, 2.0, {}, {}, {}};
    as_msf_header *h = wedge_header(w);
    ASSERT_NE(h, nullptr);
    // Plane normal along the floor's normal: no direction in the plane
    // across the floor.
    const double Ez[3] = {0, 0, 1};
    as_msf_xsection *x = wedge_section(h, w, Ez);
    EXPECT_EQ(as_msf_xse_Bez_coeffs(h, x), 0);
    EXPECT_TRUE(all_finite(x));
    as_msf_xsection_dbl(&x);
    // No side member to take a normal from.
    const double E[3] = {0, 1, 0};
    x = wedge_section(h, w, E);
    x->srf1 = nullptr;
    EXPECT_EQ(as_msf_xse_Bez_coeffs(h, x), 0);
    EXPECT_TRUE(all_finite(x));
    as_msf_xsection_dbl(&x);
    // Coinciding contacts: every point on P0.
    x = wedge_section(h, w, E);
    for (int k = 0; k < 3; ++k)
        x->ctrl[9 + k] = x->ctrl[k];
    EXPECT_EQ(as_msf_xse_Bez_coeffs(h, x), 0);
    for (int i = 1; i < 4; ++i)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(P(x, i)[k], P(x, 0)[k]);
    as_msf_xsection_dbl(&x);
    // A non-finite plane normal.
    const double En[3] = {0, NAN, 0};
    x = wedge_section(h, w, En);
    EXPECT_EQ(as_msf_xse_Bez_coeffs(h, x), 0);
    as_msf_xsection_dbl(&x);
    as_msf_header_dbl(&h);
}

TEST(MsfWidthSections, RadiusModeIgnoresThePlaneNormal)
{
    // The same section with r_mode 0 is a ball section: aux is its centre.
    Wedge w{M_PI / 2, 1.0, 2.0, {}, {}, {}};
    as_msf_header *h = wedge_header(w);
    ASSERT_NE(h, nullptr);
    h->r_mode = 0;
    as_msf_xsection *x = wedge_section(h, w, w.M);
    x->r = w.a;
    ASSERT_EQ(as_msf_xse_Bez_coeffs(h, x), 1);
    const double L = 4.0 / 3.0 * w.a * std::tan(M_PI / 8.0);
    EXPECT_NEAR(P(x, 1)[0], w.P0[0] - L, 1e-12);
    as_msf_xsection_dbl(&x);
    as_msf_header_dbl(&h);
}

} // namespace
