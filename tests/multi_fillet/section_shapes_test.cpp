// Section shapes checked against exact geometry: the quarter circle of a
// ball between two planes, its classical cubic tangent length, the exact
// degree elevation of a Bezier, the curvature of an arc and the lines the
// shaped control points must lie on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "curve/conics/lines_circles.h"
#include "msf_fixtures.h"
#include "section_shape_fixtures.h"
#include "multi_fillet/sections/section_shapes.h"
#include "core/tolerance.h"
#include "object/parametric/parametric.h"
#include "ks_test.h"
#include "surface_fixtures.h"

namespace {

using namespace shapetest;
using msftest::ob;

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


TEST(MsfSectionShapes, FreeRailPastItsEnd)
{
    // Past the rail's end the straight rails carry on: the section there is
    // the same quarter circle, with no side members.
    const double a = 0.5, L = 4.0 / 3.0 * a * std::tan(M_PI / 8.0);
    as_msf_header *h = rail_header(0, 0, 0, a, a);
    as_msf_xsection *x = rail_section(1.25);
    EXPECT_EQ(as_msf_xse_Bez_coeffs(h, x), 1);
    const double Q[4][3] = {{a, 5, 0}, {a - L, 5, 0}, {0, 5, a - L}, {0, 5, a}};
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(P(x, i)[k], Q[i][k], 1e-9) << i;
    EXPECT_EQ(x->srf0, nullptr);
    EXPECT_EQ(x->srf1, nullptr);
    as_msf_xsection_dbl(&x);
    as_msf_header_dbl(&h);
}

TEST(MsfSectionShapes, AlignedEndTurnedByItsAngle)
{
    // The end-alignment condition turns the tangent about the normal
    // towards the rail's direction by the law's angle: on the floor (rail
    // towards -y) from -x towards -y, on the wall (normal +x) from +z
    // towards -y as the section runs on (the wall's t1 is onward).
    const double a = 0.5, ang = M_PI / 6;
    as_msf_header *h = rail_header(0, 0, 0, a, a, 5, 5, 0, true);
    const double v0[1] = {ang}, v1[1] = {ang};
    h->freeRail->align_law0 = ob(ks_bs_line_t2pt(0, 1, v0, v1, 1));
    ASSERT_NE(h->freeRail->align_law0, nullptr);
    as_msf_xsection *x = rail_section(0.5);
    EXPECT_EQ(as_msf_xse_Bez_coeffs(h, x), 1);
    double l[3], n = 0.0;
    for (int k = 0; k < 3; ++k) {
        l[k] = P(x, 1)[k] - P(x, 0)[k];
        n += l[k] * l[k];
    }
    n = std::sqrt(n);
    EXPECT_NEAR(l[0] / n, -std::cos(ang), 1e-12);
    EXPECT_NEAR(l[1] / n, -std::sin(ang), 1e-12);
    EXPECT_NEAR(l[2] / n, 0.0, 1e-12);
    // The wall side has no law: angle 0, straight up the wall.
    EXPECT_NEAR(P(x, 2)[0], 0.0, 1e-12);
    EXPECT_NEAR(P(x, 2)[1], 2.0, 1e-12);
    EXPECT_LT(P(x, 2)[2], a);
    as_msf_xsection_dbl(&x);
    as_msf_header_dbl(&h);
}

TEST(MsfSectionShapes, OverflowingShapeRefused)
{
    // Legs of 0.55e300 scaled by 1e10 leave the doubles.
    as_msf_header *h = corner_header(8, 1e10);
    as_msf_xsection *x = arc_section(1e300, M_PI / 2);
    double before[24];
    for (int i = 0; i < 24; ++i)
        before[i] = x->ctrl[i];
    EXPECT_EQ(as_msf_xse_Bez_coeffs(h, x), 0);
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ(x->ctrl[i], before[i]) << i;
    as_msf_xsection_dbl(&x);
    as_msf_header_dbl(&h);
}

TEST(MsfSectionShapes, CurvatureContinuousPastTheRailEnd)
{
    // The floor is flat where the rail ends: the carried-on section starts
    // without curvature, its third point on the floor's tangent line.
    as_msf_header *h = rail_header(4, 0.5, 0.5, 0.5, 0.5);
    as_msf_xsection *x = rail_section(1.25);
    EXPECT_EQ(as_msf_xse_Bez_coeffs(h, x), 1);
    ASSERT_EQ(x->deg, 5);
    EXPECT_NEAR(P(x, 2)[2], 0.0, 1e-9);
    EXPECT_NEAR(fd_curvature(5, x->ctrl, 1e-3), 0.0, 0.05);
    as_msf_xsection_dbl(&x);
    as_msf_header_dbl(&h);
}

// A tube header around a straight free rail on the floor at x = 1 along y,
// radius r, its 2D section the cubic quarter circle of the unit circle.
as_msf_header *tube_header(double r, int arc_deg, int arc_spans)
{
    const double params[2] = {0, 0};
    as_msf_header *h = as_msf_header_bld(1, 1e-4, 1e-3, 0, params, 0);
    h->rail_kind = 1;
    h->radius = r;
    as_msf_add_srf_to_multiSrf(h, ob(corner_floor(8.0)), 0, 1, 0);
    const double A[3] = {1, 0, 0}, B[3] = {1, 4, 0};
    double a[2], b[2];
    ks_close_point(h->multiSrf[0]->head->srf, A, a);
    ks_close_point(h->multiSrf[0]->head->srf, B, b);
    msftest::add_rail_piece(h, 0, h->multiSrf[0]->head, 0, 1, a, b);
    h->tube = static_cast<as_msf_tube_data *>(ks_al_mem(sizeof(as_msf_tube_data)));
    std::memset(static_cast<void *>(h->tube), 0, sizeof(as_msf_tube_data));
    h->tube->arc_deg = arc_deg;
    h->tube->arc_spans = arc_spans;
    const double k = 4.0 / 3.0 * (std::sqrt(2.0) - 1.0);
    const double xy[8] = {1, 0, 1, k, k, 1, 0, 1};
    for (int i = 0; i < 8; ++i)
        h->tube->arc_xy[i] = xy[i];
    return h;
}

TEST(MsfSectionShapes, TubeSectionAroundTheRail)
{
    const double r = 0.3;
    as_msf_header *h = tube_header(r, 3, 1);
    as_msf_xsection *x = rail_section(0.5);
    EXPECT_EQ(as_msf_xse_Bez_coeffs(h, x), 1);
    ASSERT_EQ(x->deg, 3);
    EXPECT_NEAR(x->r, r, 1e-15);
    EXPECT_EQ(x->srf0, h->multiSrf[0]->head);
    // A quarter of the circle of radius r about the rail point (1, 2, 0)
    // in the plane normal to the rail, from below the floor.
    const double C[3] = {1, 2, 0};
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(x->aux[k], C[k], 1e-12);
    EXPECT_NEAR(P(x, 0)[2], -r, 1e-12);
    double worst = 0.0;
    for (int i = 0; i <= 200; ++i) {
        double Q[3];
        bernstein_point(3, x->ctrl, i / 200.0, Q);
        EXPECT_NEAR(Q[1], 2.0, 1e-12);
        worst = std::fmax(worst, std::fabs(std::hypot(Q[0] - C[0], Q[2] - C[2]) - r));
    }
    EXPECT_LT(worst, 2.8e-4 * r);
    as_msf_xsection_dbl(&x);
    // A tube arc whose degree and spans make more than eight points.
    h->tube->arc_deg = 5;
    h->tube->arc_spans = 4;
    x = rail_section(0.5);
    EXPECT_EQ(as_msf_xse_Bez_coeffs(h, x), 0);
    EXPECT_TRUE(all_finite(x));
    as_msf_xsection_dbl(&x);
    as_msf_header_dbl(&h);
}

TEST(MsfSectionShapes, CubicMatchedToNeighbouringFillet)
{
    // The neighbour is the half-leg cubic of the same rails: matching takes
    // its legs over.
    const double a = 0.5, L = 4.0 / 3.0 * a * std::tan(M_PI / 8.0);
    const double C[12] = {a, 2, 0, a - 0.5 * L, 2, 0, 0, 2, a - 0.5 * L, 0, 2, a};
    as_msf_header *h = rail_header(0, 0, 0, a, a);
    add_neighbour(h, swept_section(3, C));
    as_msf_xsection *x = rail_section(0.5);
    EXPECT_EQ(as_msf_xse_Bez_coeffs(h, x), 2);
    for (int i = 0; i < 12; ++i)
        EXPECT_NEAR(x->ctrl[i], C[i], 1e-9) << i;
    as_msf_xsection_dbl(&x);
    as_msf_header_dbl(&h);
}

TEST(MsfSectionShapes, RefusedAllocationsWhileMatching)
{
    const double a = 0.5, L = 4.0 / 3.0 * a * std::tan(M_PI / 8.0);
    const double C[12] = {a, 2, 0, a - 0.5 * L, 2, 0, 0, 2, a - 0.5 * L, 0, 2, a};
    for (long k = 0;; ++k) {
        as_msf_header *h = rail_header(0, 0, 0, a, a);
        add_neighbour(h, swept_section(3, C));
        as_msf_xsection *x = rail_section(0.5);
        // The first search on the rails leaves their search data behind
        // (the rails own it): make it before counting.
        ASSERT_EQ(as_msf_xse_Bez_coeffs(h, x), 2);
        long refused = 0;
        {
            KsCountingMemory mem;
            const size_t before = mem.live();
            mem.fail_once(k);
            const int r = as_msf_xse_Bez_coeffs(h, x);
            refused = mem.refusals();
            EXPECT_EQ(mem.live(), before) << k;
            if (refused) {
                EXPECT_TRUE(r == -5 || r == 2) << k;
            } else {
                EXPECT_EQ(r, 2);
            }
            EXPECT_TRUE(all_finite(x)) << k;
        }
        as_msf_xsection_dbl(&x);
        as_msf_header_dbl(&h);
        if (!refused)
            break;
    }
}

// ------------------------------------------------------------ higher degrees

TEST(MsfSectionShapes, QuinticIsTheElevatedCubicWithFlatEnds)
{
    // The quintic is the exact degree elevation of the ball's cubic (legs
    // scaled by p1 for type 9).  The planes are flat: at a curvature-
    // continuous end the third point moves onto the end tangent line (z = 0
    // on the floor, x = 0 on the wall) keeping its component along it; at
    // the other end it stays where the elevation put it.
    const double a = 0.5, L = 4.0 / 3.0 * a * std::tan(M_PI / 8.0);
    struct Case {
        int type;
        double p1;
        bool g2_0, g2_1;
    } cases[] = {{2, 0.5, true, true}, {4, 0.5, true, false}, {5, 0.5, false, true},
                 {10, 0.5, false, false}, {9, 0.6, true, true}, {9, 1.0, true, true}};
    for (const Case &c : cases) {
        const double l = c.type == 9 ? c.p1 * L : L;
        const double C[12] = {a, 2, 0, a - l, 2, 0, 0, 2, a - l, 0, 2, a};
        as_msf_header *h = corner_header(c.type, c.p1, 0.5, 0);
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
        if (c.g2_0)
            Q[8] = 0.0;
        if (c.g2_1)
            Q[9] = 0.0;
        for (int i = 0; i < 18; ++i)
            EXPECT_NEAR(x->ctrl[i], Q[i], 1e-12) << c.type << " " << i;
        for (int i = 18; i < 24; ++i)
            EXPECT_EQ(x->ctrl[i], 0.0);
        // A curvature-continuous end starts without curvature.
        if (c.g2_0) {
            EXPECT_NEAR(fd_curvature(5, x->ctrl, 1e-4), 0.0, 0.02) << c.type;
        }
        if (c.g2_1) {
            EXPECT_NEAR(fd_curvature(5, x->ctrl, 1 - 1e-4), 0.0, 0.02) << c.type;
        }
        as_msf_xsection_dbl(&x);
        as_msf_header_dbl(&h);
    }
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

TEST(MsfSectionShapes, CurvatureContinuousOnACurvedSurface)
{
    // A ball of radius a resting on the bicubic bump at (u, v) = (0.4, 0.45)
    // with the section leaving along d0: the section's end takes the
    // surface's normal curvature along d0, measured here by finite
    // differences of the surface.
    const double a = 0.3, uv[2] = {0.4, 0.45}, h = 1e-5;
    for (int type : {4, 2, 6}) {
        as_msf_header *hd = corner_header(type, 1.0, 0.5, 0);
        as_msf_multiSrf_srf *m = hd->multiSrf[0]->head;
        ks_ob *o = m->srf;
        ks_delete(&o);
        m->srf = ob(bump());
        double S[3], Sa[3], Sb[3], Sc[3], Sd[3], Su[3], Sv[3], N[3];
        ks_eval2_0(uv[0], uv[1], m->srf, S);
        ks_eval2_0(uv[0] + h, uv[1], m->srf, Sa);
        ks_eval2_0(uv[0] - h, uv[1], m->srf, Sb);
        ks_eval2_0(uv[0], uv[1] + h, m->srf, Sc);
        ks_eval2_0(uv[0], uv[1] - h, m->srf, Sd);
        for (int k = 0; k < 3; ++k) {
            Su[k] = (Sa[k] - Sb[k]) / (2 * h);
            Sv[k] = (Sc[k] - Sd[k]) / (2 * h);
        }
        N[0] = Su[1] * Sv[2] - Su[2] * Sv[1];
        N[1] = Su[2] * Sv[0] - Su[0] * Sv[2];
        N[2] = Su[0] * Sv[1] - Su[1] * Sv[0];
        const double nn = std::sqrt(N[0] * N[0] + N[1] * N[1] + N[2] * N[2]);
        for (double &c : N)
            c /= nn;
        // d0: the direction (-1, 0.3, 0) in the tangent plane, and its
        // parameter direction w.
        double d0[3] = {-1, 0.3, 0};
        const double dn = d0[0] * N[0] + d0[1] * N[1] + d0[2] * N[2];
        double dl = 0.0;
        for (int k = 0; k < 3; ++k) {
            d0[k] -= dn * N[k];
            dl += d0[k] * d0[k];
        }
        for (double &c : d0)
            c /= std::sqrt(dl);
        const double E = Su[0] * Su[0] + Su[1] * Su[1] + Su[2] * Su[2];
        const double F = Su[0] * Sv[0] + Su[1] * Sv[1] + Su[2] * Sv[2];
        const double G = Sv[0] * Sv[0] + Sv[1] * Sv[1] + Sv[2] * Sv[2];
        const double e = Su[0] * d0[0] + Su[1] * d0[1] + Su[2] * d0[2];
        const double f = Sv[0] * d0[0] + Sv[1] * d0[1] + Sv[2] * d0[2];
        const double det = E * G - F * F;
        const double w[2] = {(e * G - f * F) / det, (f * E - e * F) / det};
        const double t = 1e-3;
        double Cp[3], Cm[3];
        ks_eval2_0(uv[0] + t * w[0], uv[1] + t * w[1], m->srf, Cp);
        ks_eval2_0(uv[0] - t * w[0], uv[1] - t * w[1], m->srf, Cm);
        double kn = 0.0;
        for (int k = 0; k < 3; ++k)
            kn += N[k] * (Cp[k] - 2 * S[k] + Cm[k]) / (t * t);
        // The section: centre above the contact, the far end a along d0.
        double ctrl[12] = {0}, M[3];
        for (int k = 0; k < 3; ++k) {
            M[k] = S[k] + a * N[k];
            ctrl[k] = S[k];
            ctrl[9 + k] = M[k] + a * d0[k];
        }
        as_msf_xsection *x =
            as_msf_new_xsection(0.5, a, 3, m, nullptr, uv, nullptr, M, ctrl);
        EXPECT_EQ(as_msf_xse_Bez_coeffs(hd, x), 1) << type;
        ASSERT_GE(x->deg, 5);
        const int d = x->deg;
        double l1[3], l2[3], cr[3];
        for (int k = 0; k < 3; ++k) {
            l1[k] = P(x, 1)[k] - P(x, 0)[k];
            l2[k] = P(x, 2)[k] - P(x, 0)[k];
        }
        cr[0] = l1[1] * l2[2] - l1[2] * l2[1];
        cr[1] = l1[2] * l2[0] - l1[0] * l2[2];
        cr[2] = l1[0] * l2[1] - l1[1] * l2[0];
        const double L1 = std::sqrt(l1[0] * l1[0] + l1[1] * l1[1] + l1[2] * l1[2]);
        double k0 = (d - 1.0) / d * std::sqrt(cr[0] * cr[0] + cr[1] * cr[1] + cr[2] * cr[2]) /
                    (L1 * L1 * L1);
        if (l2[0] * N[0] + l2[1] * N[1] + l2[2] * N[2] < 0)
            k0 = -k0;
        EXPECT_GT(std::fabs(kn), 0.05) << "the bump must be curved there";
        EXPECT_NEAR(k0, kn, 1e-4 + 1e-3 * std::fabs(kn)) << type;
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(l1[k] / L1, d0[k], 1e-9) << type;
        as_msf_xsection_dbl(&x);
        as_msf_header_dbl(&hd);
    }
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
