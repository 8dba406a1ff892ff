// Section shapes checked against exact geometry: the quarter circle of a
// ball between two planes, its classical cubic tangent length, the exact
// degree elevation of a Bezier, the curvature of an arc and the lines the
// shaped control points must lie on.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "msf_fixtures.h"
#include "multi_fillet/section_shapes.h"
#include "object/core/tolerance.h"
#include "object/parametric/parametric.h"
#include "ks_test.h"
#include "surface_fixtures.h"

namespace {

using msftest::corner_floor;
using msftest::corner_wall;
using msftest::ob;

const double *P(const as_msf_xsection *x, int i) { return x->ctrl + 3 * i; }

// Independent Bezier evaluation by the Bernstein sum.
void bernstein_point(int n, const double *C, double s, double out[3])
{
    out[0] = out[1] = out[2] = 0.0;
    for (int i = 0; i <= n; ++i) {
        double c = 1.0;
        for (int j = 0; j < i; ++j)
            c = c * (n - j) / (j + 1);
        const double w = c * std::pow(s, i) * std::pow(1.0 - s, n - i);
        for (int k = 0; k < 3; ++k)
            out[k] += w * C[3 * i + k];
    }
}

// Curvature at s by central finite differences of the Bernstein sum.
double fd_curvature(int n, const double *C, double s)
{
    const double h = 1e-4;
    double a[3], b[3], c[3], d1[3], d2[3], x[3];
    bernstein_point(n, C, s - h, a);
    bernstein_point(n, C, s, b);
    bernstein_point(n, C, s + h, c);
    for (int k = 0; k < 3; ++k) {
        d1[k] = (c[k] - a[k]) / (2 * h);
        d2[k] = (c[k] - 2 * b[k] + a[k]) / (h * h);
    }
    x[0] = d1[1] * d2[2] - d1[2] * d2[1];
    x[1] = d1[2] * d2[0] - d1[0] * d2[2];
    x[2] = d1[0] * d2[1] - d1[1] * d2[0];
    const double l = std::sqrt(d1[0] * d1[0] + d1[1] * d1[1] + d1[2] * d1[2]);
    return std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]) / (l * l * l);
}

bool all_finite(const as_msf_xsection *x)
{
    for (double v : x->ctrl)
        if (!std::isfinite(v))
            return false;
    return true;
}

// A two-sided header over the right-angle corner: floor z = 0 (side 0,
// normal +z) and wall x = 0 (side 1, normal +x).
as_msf_header *corner_header(int type, double p1 = 0.0, double p2 = 0.5, int variant = 0)
{
    const double params[2] = {p1, p2};
    as_msf_header *h = as_msf_header_bld(0, 1e-4, 1e-3, type, params, variant);
    if (!h)
        return nullptr;
    as_msf_add_srf_to_multiSrf(h, ob(corner_floor(8.0)), 0, 1, 0);
    as_msf_add_srf_to_multiSrf(h, ob(corner_wall(0.0, 8.0, 8.0)), 1, 1, 0);
    return h;
}

// The ball section of radius a at height y of the corner: centre (a, y, a),
// contacts (a, y, 0) on the floor and (0, y, a) on the wall, with their
// surface parameters.
as_msf_xsection *corner_section(as_msf_header *h, double a, double y = 2.0)
{
    const double M[3] = {a, y, a};
    double ctrl[12] = {a, y, 0, 0, 0, 0, 0, 0, 0, 0, y, a};
    double uv0[2], uv1[2];
    ks_close_point(h->multiSrf[0]->head->srf, ctrl, uv0);
    ks_close_point(h->multiSrf[1]->head->srf, ctrl + 9, uv1);
    return as_msf_new_xsection(0.5, a, 3, h->multiSrf[0]->head, h->multiSrf[1]->head, uv0, uv1,
                               M, ctrl);
}

// A ball section of radius a in the plane z = 0 about the origin spanning
// the angle th from the x axis (no side members).
as_msf_xsection *arc_section(double a, double th)
{
    const double M[3] = {0, 0, 0};
    double ctrl[12] = {a, 0, 0, 0, 0, 0, 0, 0, 0, a * std::cos(th), a * std::sin(th), 0};
    return as_msf_new_xsection(0.0, a, 3, nullptr, nullptr, nullptr, nullptr, M, ctrl);
}

TEST(MsfSectionShapes, CubicArcMatchesTheCircle)
{
    const double params[2] = {0, 0};
    as_msf_header *h = as_msf_header_bld(0, 1e-4, 1e-3, 0, params, 0);
    ASSERT_NE(h, nullptr);
    struct Case {
        double a, deg;
    } cases[] = {{1.0, 90}, {0.25, 90}, {3.0, 60}, {2.0, 30}, {1.0, 10}};
    for (const Case &c : cases) {
        const double th = c.deg * M_PI / 180.0;
        as_msf_xsection *x = arc_section(c.a, th);
        ASSERT_NE(x, nullptr);
        EXPECT_EQ(as_msf_xse_Bez_coeffs(h, x), 1) << c.deg;
        EXPECT_EQ(x->deg, 3);
        // The classical tangent length (4/3) a tan(th / 4) along the
        // circle's tangents at both ends.
        const double L = 4.0 / 3.0 * c.a * std::tan(th / 4.0);
        EXPECT_NEAR(P(x, 1)[0], c.a, 1e-12 * c.a);
        EXPECT_NEAR(P(x, 1)[1], L, 1e-12 * c.a);
        EXPECT_NEAR(P(x, 2)[0], c.a * std::cos(th) + L * std::sin(th), 1e-12 * c.a);
        EXPECT_NEAR(P(x, 2)[1], c.a * std::sin(th) - L * std::cos(th), 1e-12 * c.a);
        double worst = 0.0;
        for (int i = 0; i <= 1000; ++i) {
            double Q[3];
            bernstein_point(3, x->ctrl, i / 1000.0, Q);
            worst = std::fmax(worst, std::fabs(std::hypot(Q[0], Q[1]) - c.a));
        }
        EXPECT_LT(worst, 2.8e-4 * c.a) << c.deg;
        as_msf_xsection_dbl(&x);
    }
    as_msf_header_dbl(&h);
}

TEST(MsfSectionShapes, RightAngleBetweenPlanes)
{
    as_msf_header *h = corner_header(0);
    ASSERT_NE(h, nullptr);
    const double a = 0.5;
    as_msf_xsection *x = corner_section(h, a);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(as_msf_xse_Bez_coeffs(h, x), 1);
    const double L = 4.0 / 3.0 * a * std::tan(M_PI / 8.0);
    EXPECT_NEAR(L / a, 0.5523, 1e-4);
    // Inner points along the floor towards the wall and up the wall away
    // from the floor.
    const double P1[3] = {a - L, 2, 0}, P2[3] = {0, 2, a - L};
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(P(x, 1)[k], P1[k], 1e-12);
        EXPECT_NEAR(P(x, 2)[k], P2[k], 1e-12);
    }
    // The shape is recomputed for all sections of the ring.
    for (int i = 3; i < 9; ++i)
        x->ctrl[i] = 0.0;
    ASSERT_NE(as_msf_add_xsection(h, x, nullptr), nullptr);
    EXPECT_EQ(as_msf_xse_Bez_coeffs_all(h), 1);
    EXPECT_NEAR(P(x, 1)[0], a - L, 1e-12);
    as_msf_header_dbl(&h);
}

TEST(MsfSectionShapes, LegScaledByTheShapeParameter)
{
    const double a = 0.5, L = 4.0 / 3.0 * a * std::tan(M_PI / 8.0);
    for (double p1 : {0.0, 0.3, 1.0, 1.7}) {
        as_msf_header *h = corner_header(8, p1);
        ASSERT_NE(h, nullptr);
        as_msf_xsection *x = corner_section(h, a);
        EXPECT_EQ(as_msf_xse_Bez_coeffs(h, x), 1);
        EXPECT_NEAR(P(x, 1)[0], a - p1 * L, 1e-12) << p1;
        EXPECT_NEAR(P(x, 1)[2], 0.0, 1e-12) << p1;
        EXPECT_NEAR(P(x, 2)[2], a - p1 * L, 1e-12) << p1;
        EXPECT_NEAR(P(x, 2)[0], 0.0, 1e-12) << p1;
        as_msf_xsection_dbl(&x);
        as_msf_header_dbl(&h);
    }
}

// Share of the chord covered by the projection of the side-0 leg.
double leg_share(const as_msf_xsection *x)
{
    double v[3], l[3];
    for (int k = 0; k < 3; ++k) {
        v[k] = P(x, 3)[k] - P(x, 0)[k];
        l[k] = P(x, 1)[k] - P(x, 0)[k];
    }
    return (l[0] * v[0] + l[1] * v[1] + l[2] * v[2]) / (v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

TEST(MsfSectionShapes, BallLegsOfTypeOne)
{
    // Below 0.375 b the leg factor is fixed: each leg's projection then
    // reaches exactly half the chord; large values shrink the legs to 0.
    const double a = 0.5, b = std::sqrt(0.5);
    for (double p1 : {0.0, 0.1, 0.375 * b}) {
        as_msf_header *h = corner_header(1, p1);
        as_msf_xsection *x = corner_section(h, a);
        EXPECT_EQ(as_msf_xse_Bez_coeffs(h, x), 1);
        EXPECT_NEAR(leg_share(x), 0.5, 1e-12) << p1;
        as_msf_xsection_dbl(&x);
        as_msf_header_dbl(&h);
    }
    double last = 0.5;
    for (double p1 : {0.5, 2.0, 10.0, 1e4}) {
        as_msf_header *h = corner_header(1, p1);
        as_msf_xsection *x = corner_section(h, a);
        EXPECT_EQ(as_msf_xse_Bez_coeffs(h, x), 1);
        const double s = leg_share(x);
        EXPECT_LT(s, last) << p1;
        EXPECT_GT(s, 0.0) << p1;
        last = s;
        as_msf_xsection_dbl(&x);
        as_msf_header_dbl(&h);
    }
    EXPECT_LT(last, 1e-3);
}

TEST(MsfSectionShapes, DegenerateSectionsFail)
{
    as_msf_header *h = corner_header(0);
    ASSERT_NE(h, nullptr);
    // Coincident contacts: every point on the contact, failure.
    {
        const double M[3] = {1, 1, 1};
        double ctrl[12] = {1, 1, 0, 5, 5, 5, 7, 7, 7, 1, 1, 0};
        as_msf_xsection *x = as_msf_new_xsection(0, 1, 3, nullptr, nullptr, nullptr, nullptr, M,
                                                 ctrl);
        EXPECT_EQ(as_msf_xse_Bez_coeffs(h, x), 0);
        for (int i = 0; i < 4; ++i)
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(P(x, i)[k], ctrl[k]) << i;
        as_msf_xsection_dbl(&x);
    }
    // Opposite contacts: the normals are parallel, no plane for the arc.
    {
        as_msf_xsection *x = arc_section(1.0, M_PI);
        EXPECT_EQ(as_msf_xse_Bez_coeffs(h, x), 0);
        EXPECT_TRUE(all_finite(x));
        as_msf_xsection_dbl(&x);
    }
    // No radius, or a radius that is not a number.
    for (double r : {0.0, -1.0, std::nan("")}) {
        as_msf_xsection *x = arc_section(1.0, M_PI / 2);
        x->r = r;
        EXPECT_EQ(as_msf_xse_Bez_coeffs(h, x), 0);
        EXPECT_TRUE(all_finite(x));
        as_msf_xsection_dbl(&x);
    }
    // A section type without a degree leaves the section alone.
    {
        h->xsect_type = 11;
        as_msf_xsection *x = arc_section(1.0, M_PI / 2);
        EXPECT_EQ(as_msf_xse_Bez_coeffs(h, x), 0);
        EXPECT_EQ(x->deg, 3);
        EXPECT_EQ(P(x, 1)[0], 0.0);
        as_msf_xsection_dbl(&x);
        h->xsect_type = 0;
    }
    EXPECT_EQ(as_msf_xse_Bez_coeffs(nullptr, nullptr), 0);
    EXPECT_EQ(as_msf_xse_Bez_coeffs_all(h), 0);
    as_msf_header_dbl(&h);
}

// ------------------------------------------------------------ free rails

// A one-rail header over the corner with straight free rails along y: on
// the floor at x = d0 and on the wall at z = d1, both over rail parameters
// [0, 1] for y from 0 to 4.  Kinds k0, k1; flip0 turns the floor member.
as_msf_header *rail_header(int type, double p1, double p2, double d0, double d1, int k0 = 0,
                           int k1 = 0, int flip0 = 0, bool reverse = false)
{
    const double params[2] = {p1, p2};
    as_msf_header *h = as_msf_header_bld(1, 1e-4, 1e-3, type, params, 0);
    if (!h)
        return nullptr;
    as_msf_add_srf_to_multiSrf(h, ob(corner_floor(8.0)), 0, 1, flip0);
    as_msf_add_srf_to_multiSrf(h, ob(corner_wall(0.0, 8.0, 8.0)), 1, 1, 0);
    const double y0 = reverse ? 4 : 0, y1 = 4 - y0;
    const double A0[3] = {d0, y0, 0}, B0[3] = {d0, y1, 0}, A1[3] = {0, y0, d1},
                 B1[3] = {0, y1, d1};
    double a[2], b[2];
    ks_close_point(h->multiSrf[0]->head->srf, A0, a);
    ks_close_point(h->multiSrf[0]->head->srf, B0, b);
    msftest::add_rail_piece(h, 0, h->multiSrf[0]->head, 0, 1, a, b);
    ks_close_point(h->multiSrf[1]->head->srf, A1, a);
    ks_close_point(h->multiSrf[1]->head->srf, B1, b);
    msftest::add_rail_piece(h, 1, h->multiSrf[1]->head, 0, 1, a, b);
    h->freeRail->side0 = k0;
    h->freeRail->side1 = k1;
    return h;
}

as_msf_xsection *rail_section(double u)
{
    return as_msf_new_xsection(u, -1, 3, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

TEST(MsfSectionShapes, FreeRailsBetweenPlanes)
{
    // Every end condition that crosses the rail towards the other side
    // gives the ball's quarter circle between the planes: the chord's
    // direction in the tangent plane (0), the cross products of normal and
    // rail (1, 2, by the rail's direction), the parameter direction across
    // the rail (3, 4) and the end alignment's direction at angle 0 (5).
    const double a = 0.5, L = 4.0 / 3.0 * a * std::tan(M_PI / 8.0);
    struct Case {
        int k0, k1;
        bool reverse;
    } cases[] = {{0, 0, false}, {1, 2, false}, {2, 1, true}, {3, 4, false}, {4, 3, true},
                 {5, 5, true}};
    for (const Case &c : cases) {
        as_msf_header *h = rail_header(0, 0, 0, a, a, c.k0, c.k1, 0, c.reverse);
        ASSERT_NE(h, nullptr);
        as_msf_xsection *x = rail_section(0.25);
        EXPECT_EQ(as_msf_xse_Bez_coeffs(h, x), 1);
        const double y = c.reverse ? 3 : 1;
        const double Q[4][3] = {{a, y, 0}, {a - L, y, 0}, {0, y, a - L}, {0, y, a}};
        for (int i = 0; i < 4; ++i)
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(P(x, i)[k], Q[i][k], 1e-9) << c.k0 << " " << c.k1 << " " << i;
        EXPECT_EQ(x->srf0, h->multiSrf[0]->head);
        EXPECT_EQ(x->srf1, h->multiSrf[1]->head);
        as_msf_xsection_dbl(&x);
        as_msf_header_dbl(&h);
    }
}

TEST(MsfSectionShapes, FlippedRailSideTurnsItsKind)
{
    // The floor member turned over gives the normal -z; the section towards
    // the wall turns it back, and kind 1 then acts as kind 2: the tangent
    // K x N = y x z = +x, away from the wall.
    as_msf_header *h1 = rail_header(0, 0, 0, 0.5, 0.5, 1, 0, 1);
    as_msf_header *h2 = rail_header(0, 0, 0, 0.5, 0.5, 2, 0, 0);
    ASSERT_NE(h1, nullptr);
    ASSERT_NE(h2, nullptr);
    as_msf_xsection *x1 = rail_section(0.5), *x2 = rail_section(0.5);
    EXPECT_EQ(as_msf_xse_Bez_coeffs(h1, x1), 1);
    EXPECT_EQ(as_msf_xse_Bez_coeffs(h2, x2), 1);
    for (int i = 0; i < 12; ++i)
        EXPECT_NEAR(x1->ctrl[i], x2->ctrl[i], 1e-12) << i;
    EXPECT_GT(P(x1, 1)[0] - P(x1, 0)[0], 0.1);
    EXPECT_NEAR(P(x1, 1)[1] - P(x1, 0)[1], 0.0, 1e-12);
    EXPECT_NEAR(P(x1, 1)[2] - P(x1, 0)[2], 0.0, 1e-12);
    as_msf_xsection_dbl(&x1);
    as_msf_xsection_dbl(&x2);
    as_msf_header_dbl(&h1);
    as_msf_header_dbl(&h2);
}

TEST(MsfSectionShapes, TypeOneLegsCappedOnFreeRails)
{
    // A small shape value asks for legs beyond half the chord: each stops
    // at 49.5 % of it.
    for (double p1 : {0.001, 0.01}) {
        as_msf_header *h = rail_header(1, p1, 0, 0.5, 0.5);
        as_msf_xsection *x = rail_section(0.5);
        EXPECT_EQ(as_msf_xse_Bez_coeffs(h, x), 1);
        EXPECT_NEAR(leg_share(x), 0.495, 1e-12) << p1;
        as_msf_xsection_dbl(&x);
        as_msf_header_dbl(&h);
    }
    // Coincident rails: failure with every point on the contact.
    as_msf_header *h = rail_header(0, 0, 0, 0.0, 0.0);
    as_msf_xsection *x = rail_section(0.5);
    EXPECT_EQ(as_msf_xse_Bez_coeffs(h, x), 0);
    for (int i = 1; i < 4; ++i)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(P(x, i)[k], P(x, 0)[k]);
    as_msf_xsection_dbl(&x);
    as_msf_header_dbl(&h);
}

// ------------------------------------------------------------ higher degrees

TEST(MsfSectionShapes, QuinticIsTheElevatedCubicWithFlatEnds)
{
    const double a = 0.5, L = 4.0 / 3.0 * a * std::tan(M_PI / 8.0);
    const double C[12] = {a, 2, 0, a - L, 2, 0, 0, 2, a - L, 0, 2, a};
    as_msf_header *h = corner_header(2, 0.5, 0.5, 0);
    ASSERT_NE(h, nullptr);
    as_msf_xsection *x = corner_section(h, a);
    EXPECT_EQ(as_msf_xse_Bez_coeffs(h, x), 1);
    ASSERT_EQ(x->deg, 5);
    double Q[18];
    for (int k = 0; k < 3; ++k) {
        Q[k] = C[k];
        Q[3 + k] = (2 * C[k] + 3 * C[3 + k]) / 5;
        Q[6 + k] = (C[k] + 6 * C[3 + k] + 3 * C[6 + k]) / 10;
        Q[9 + k] = (3 * C[3 + k] + 6 * C[6 + k] + C[9 + k]) / 10;
        Q[12 + k] = (3 * C[6 + k] + 2 * C[9 + k]) / 5;
        Q[15 + k] = C[9 + k];
    }
    // Both planes are flat: the third points move onto the end tangent
    // lines (z = 0 on the floor, x = 0 on the wall), keeping their
    // component along them.
    Q[8] = 0.0;
    Q[9] = 0.0;
    for (int i = 0; i < 18; ++i)
        EXPECT_NEAR(x->ctrl[i], Q[i], 1e-12) << i;
    for (int i = 18; i < 24; ++i)
        EXPECT_EQ(x->ctrl[i], 0.0);
    // The ends are curvature free, the section is still close to the arc.
    EXPECT_NEAR(fd_curvature(5, x->ctrl, 1e-3), 0.0, 0.05);
    EXPECT_NEAR(fd_curvature(5, x->ctrl, 1 - 1e-3), 0.0, 0.05);
    as_msf_xsection_dbl(&x);
    as_msf_header_dbl(&h);
}

TEST(MsfSectionShapes, SymmetricApexReachesTheBallCurvature)
{
    const double a = 0.5;
    as_msf_header *h = corner_header(3, 1.0, 0.5);
    ASSERT_NE(h, nullptr);
    as_msf_xsection *x = corner_section(h, a);
    EXPECT_EQ(as_msf_xse_Bez_coeffs(h, x), 1);
    ASSERT_EQ(x->deg, 7);
    // Mirror symmetric about the plane x = z.
    for (int i = 0; i < 8; ++i) {
        EXPECT_NEAR(P(x, i)[0], P(x, 7 - i)[2], 1e-9) << i;
        EXPECT_NEAR(P(x, i)[1], 2.0, 1e-12) << i;
    }
    EXPECT_NEAR(fd_curvature(7, x->ctrl, 0.5), 1.0 / a, 1e-3 / a);
    as_msf_xsection_dbl(&x);
    as_msf_header_dbl(&h);
}

// Where the line through A and B meets the line through C and D (in the
// plane y = const); false when parallel.
bool meet(const double *A, const double *B, const double *C, const double *D, double out[3])
{
    const double ux = B[0] - A[0], uz = B[2] - A[2], vx = D[0] - C[0], vz = D[2] - C[2];
    const double det = ux * (-vz) - uz * (-vx);
    if (std::fabs(det) < 1e-14)
        return false;
    const double t = ((C[0] - A[0]) * (-vz) - (C[2] - A[2]) * (-vx)) / det;
    out[0] = A[0] + t * ux;
    out[1] = A[1];
    out[2] = A[2] + t * uz;
    return true;
}

TEST(MsfSectionShapes, ApexSideAtTheMiddle)
{
    // Rails at 0.4 on the floor and 1.2 up the wall: an asymmetric section.
    // The apex point lies where the two lines of the middle placement meet;
    // type 6 takes it on the wall's tangent line (x = 0), types 3 and 7 on
    // the floor's (z = 0).
    struct Case {
        int type, k, on_wall;
    } cases[] = {{3, 3, 0}, {6, 4, 1}, {7, 2, 0}};
    for (const Case &c : cases) {
        as_msf_header *h = rail_header(c.type, 1.0, 0.5, 0.4, 1.2);
        as_msf_xsection *x = rail_section(0.5);
        EXPECT_EQ(as_msf_xse_Bez_coeffs(h, x), 1) << c.type;
        ASSERT_EQ(x->deg, 7);
        EXPECT_TRUE(all_finite(x));
        double A[3];
        ASSERT_TRUE(meet(P(x, c.k - 2), P(x, c.k), P(x, c.k + 3), P(x, c.k + 1), A)) << c.type;
        EXPECT_NEAR(A[c.on_wall ? 0 : 2], 0.0, 1e-9) << c.type;
        EXPECT_GT(std::fabs(A[c.on_wall ? 2 : 0]), 1e-3) << c.type;
        as_msf_xsection_dbl(&x);
        as_msf_header_dbl(&h);
    }
}

TEST(MsfSectionShapes, EarlyApexMovesOnlyTheFirstLeg)
{
    const double d0 = 0.4, d1 = 1.2;
    as_msf_header *h = rail_header(3, 1.0, 0.1, d0, d1);
    as_msf_xsection *x = rail_section(0.5);
    EXPECT_EQ(as_msf_xse_Bez_coeffs(h, x), 1);
    ASSERT_EQ(x->deg, 7);
    // The cubic from chord tangents (-x at the floor, +z at the wall).
    const double c = std::hypot(d0, d1), b = std::sqrt(0.5);
    const double L = 2.0 / 3.0 * c / (1 + b);
    const double C2[3] = {0, 2, d1 - L}, C3[3] = {0, 2, d1};
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(P(x, 6)[k], (3 * C2[k] + 4 * C3[k]) / 7, 1e-12) << k;
    // P1 on the floor's tangent line.
    EXPECT_NEAR(P(x, 1)[2], 0.0, 1e-12);
    EXPECT_NEAR(P(x, 1)[1], 2.0, 1e-12);
    as_msf_xsection_dbl(&x);
    as_msf_header_dbl(&h);
}

// A bicubic bump over the floor, high in the middle.
ks_surface *bump()
{
    std::vector<double> pts;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) {
            const double z = (i == 1 || i == 2) && (j == 1 || j == 2) ? 0.6 : 0.0;
            pts.insert(pts.end(), {i * 4.0 / 3.0, j * 4.0 / 3.0, z});
        }
    return srftest::make_surface(3, 3, 3, {0, 0, 0, 1, 1, 1}, {0, 0, 0, 1, 1, 1}, pts);
}

TEST(MsfSectionShapes, EveryShapeFiniteOverTheParameters)
{
    struct Pair {
        bool bicubic;
    } pairs[] = {{false}, {true}};
    for (const Pair &pr : pairs) {
        for (int type : {2, 3, 4, 5, 6, 7, 9, 10, 1, 8}) {
            for (int variant = 0; variant < 4; ++variant) {
                for (int i = 0; i <= 10; ++i)
                    for (int j = 0; j <= 10; ++j) {
                        const double p1 = i / 10.0, p2 = j / 10.0;
                        as_msf_header *h = corner_header(type, p1, p2, variant);
                        ASSERT_NE(h, nullptr);
                        if (pr.bicubic) {
                            as_msf_multiSrf_srf *m = h->multiSrf[0]->head;
                            ks_ob *o = m->srf;
                            ks_delete(&o);
                            m->srf = ob(bump());
                        }
                        as_msf_xsection *x = corner_section(h, 0.5, 2.0);
                        if (pr.bicubic) {
                            double ctrl0[3];
                            ks_eval2_0(2.0 / 3.0, 0.5, h->multiSrf[0]->head->srf, ctrl0);
                            for (int k = 0; k < 3; ++k)
                                x->ctrl[k] = ctrl0[k];
                            x->uv0[0] = 2.0 / 3.0;
                            x->uv0[1] = 0.5;
                        }
                        const int r = as_msf_xse_Bez_coeffs(h, x);
                        EXPECT_GE(r, 0);
                        EXPECT_TRUE(all_finite(x))
                            << pr.bicubic << " " << type << " " << variant << " " << p1 << " "
                            << p2;
                        as_msf_xsection_dbl(&x);
                        as_msf_header_dbl(&h);
                    }
            }
        }
    }
}

TEST(MsfSectionShapes, FreeRailShapesFiniteOverTheParameters)
{
    for (int type : {2, 3, 4, 5, 6, 7, 9, 10})
        for (int variant = 0; variant < 4; ++variant)
            for (int i = 0; i <= 5; ++i)
                for (int j = 0; j <= 5; ++j) {
                    as_msf_header *h = rail_header(type, i / 5.0, j / 5.0, 0.4, 1.2);
                    h->xsect_variant = variant;
                    as_msf_xsection *x = rail_section(0.5);
                    EXPECT_EQ(as_msf_xse_Bez_coeffs(h, x), 1);
                    EXPECT_TRUE(all_finite(x)) << type << " " << variant << " " << i << " " << j;
                    as_msf_xsection_dbl(&x);
                    as_msf_header_dbl(&h);
                }
}

} // namespace
