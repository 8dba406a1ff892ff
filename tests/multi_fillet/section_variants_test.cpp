// Variant reshaping of curvature-continuous sections, checked by the
// curvature of the result (finite differences of an independent Bezier
// evaluation), by the turn of the end tangents and against the neighbouring
// fillet surfaces a section is matched to.
#include <gtest/gtest.h>

#include <cmath>

#include "msf_fixtures.h"
#include "multi_fillet/sections/section_shapes.h"
#include "multi_fillet/sections/section_shapes_internal.h"
#include "section_shape_fixtures.h"

namespace {

using namespace shapetest;

// The quintic of an arc of radius 1 about the origin in the plane z = 0
// spanning th, with both ends made curvature free; its end normals point to
// the centre.
as_msf_xsection *arc_quintic(as_msf_header *h, double th, double N0[3], double N1[3])
{
    as_msf_xsection *x = arc_section(1.0, th);
    h->xsect_type = 2;
    h->xsect_variant = 0;
    EXPECT_EQ(as_msf_xse_Bez_coeffs(h, x), 1);
    EXPECT_EQ(x->deg, 5);
    N0[0] = -1;
    N0[1] = N0[2] = 0;
    N1[0] = -std::cos(th);
    N1[1] = -std::sin(th);
    N1[2] = 0;
    return x;
}

as_msf_header *plain_header()
{
    const double params[2] = {0.5, 0.5};
    return as_msf_header_bld(0, 1e-4, 1e-3, 2, params, 0);
}

TEST(MsfSectionVariants, NearlyFlatSectionKept)
{
    as_msf_header *h = plain_header();
    double N0[3], N1[3];
    as_msf_xsection *x = arc_quintic(h, 4.0 * M_PI / 180.0, N0, N1);
    double before[24];
    for (int i = 0; i < 24; ++i)
        before[i] = x->ctrl[i];
    double psi = -1;
    EXPECT_EQ(msf::shape_variant(h, x, 0.5, N0, N1, 0.0, 0.0, &psi), -3);
    EXPECT_NEAR(psi, std::sin(4.0 * M_PI / 180.0) * 180.0 / M_PI, 1e-9);
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ(x->ctrl[i], before[i]) << i;
    as_msf_xsection_dbl(&x);
    as_msf_header_dbl(&h);
}

TEST(MsfSectionVariants, BlendedBetweenFiveAndSevenDegrees)
{
    // The end tangents turn by sin = 6 pi / 180: psi = 6 blends halfway and
    // makes both ends take the surfaces' curvature (1 here) again.
    const double th = std::asin(6.0 * M_PI / 180.0);
    as_msf_header *h = plain_header();
    double N0[3], N1[3];
    as_msf_xsection *x = arc_quintic(h, th, N0, N1);
    double before[24];
    for (int i = 0; i < 24; ++i)
        before[i] = x->ctrl[i];
    double psi = -1;
    EXPECT_EQ(msf::shape_variant(h, x, 0.5, N0, N1, 1.0, 1.0, &psi), -4);
    EXPECT_NEAR(psi, 6.0, 1e-9);
    EXPECT_TRUE(all_finite(x));
    EXPECT_NEAR(fd_curvature(5, x->ctrl, 1e-3), 1.0, 2e-2);
    EXPECT_NEAR(fd_curvature(5, x->ctrl, 1 - 1e-3), 1.0, 2e-2);
    // The ends stay, the inner points moved.
    for (int i : {0, 1, 2, 15, 16, 17})
        EXPECT_EQ(x->ctrl[i], before[i]);
    double moved = 0.0;
    for (int i = 3; i < 15; ++i)
        moved = std::fmax(moved, std::fabs(x->ctrl[i] - before[i]));
    EXPECT_GT(moved, 1e-6);
    as_msf_xsection_dbl(&x);
    as_msf_header_dbl(&h);
}

TEST(MsfSectionVariants, DivergingNormalsLeaveTheSection)
{
    as_msf_header *h = plain_header();
    double N0[3], N1[3];
    as_msf_xsection *x = arc_quintic(h, M_PI / 2, N0, N1);
    double before[24];
    for (int i = 0; i < 24; ++i)
        before[i] = x->ctrl[i];
    for (int k = 0; k < 3; ++k) {
        N0[k] = -N0[k];
        N1[k] = -N1[k];
    }
    double psi = 0;
    EXPECT_EQ(msf::shape_variant(h, x, 0.5, N0, N1, 0.0, 0.0, &psi), -1);
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ(x->ctrl[i], before[i]) << i;
    as_msf_xsection_dbl(&x);
    as_msf_header_dbl(&h);
}

TEST(MsfSectionVariants, MiddleCurvatureReachesTheTarget)
{
    // Between the planes of the corner the normal corner is the ball's
    // centre: the target radius is x times the ball radius.  The ends stay
    // flat, the curvature peaks in the middle.
    const double a = 0.5;
    for (double p1 : {0.5, 0.75}) {
        as_msf_header *h = corner_header(2, p1, 0.5, 0);
        as_msf_xsection *x = corner_section(h, a);
        ASSERT_EQ(as_msf_xse_Bez_coeffs(h, x), 1);
        const double N0[3] = {0, 0, 1}, N1[3] = {1, 0, 0};
        double psi = 0;
        const int r = msf::shape_variant(h, x, p1, N0, N1, 0.0, 0.0, &psi);
        ASSERT_EQ(r, 2) << p1;
        EXPECT_NEAR(psi, 180.0 / M_PI, 1e-9);
        const double target = 1.0 / (p1 * a);
        EXPECT_NEAR(fd_curvature(5, x->ctrl, 0.5), target, 1e-3 * target) << p1;
        EXPECT_LT(fd_curvature(5, x->ctrl, 0.3), fd_curvature(5, x->ctrl, 0.5));
        EXPECT_LT(fd_curvature(5, x->ctrl, 0.7), fd_curvature(5, x->ctrl, 0.5));
        EXPECT_NEAR(fd_curvature(5, x->ctrl, 1e-3), 0.0, 0.05);
        EXPECT_NEAR(fd_curvature(5, x->ctrl, 1 - 1e-3), 0.0, 0.05);
        as_msf_xsection_dbl(&x);
        as_msf_header_dbl(&h);
    }
}

TEST(MsfSectionVariants, ShapeValueClamped)
{
    struct Pair {
        double given, used;
    } pairs[] = {{0.9, 0.75}, {5.0, 0.75}, {0.001, 0.01}, {-1.0, 0.01}};
    for (const Pair &p : pairs) {
        for (int variant : {1, 2, 3}) {
            as_msf_header *h1 = corner_header(2, p.given, 0.5, variant);
            as_msf_header *h2 = corner_header(2, p.used, 0.5, variant);
            as_msf_xsection *x1 = corner_section(h1, 0.5), *x2 = corner_section(h2, 0.5);
            EXPECT_EQ(as_msf_xse_Bez_coeffs(h1, x1), 1);
            EXPECT_EQ(as_msf_xse_Bez_coeffs(h2, x2), 1);
            for (int i = 0; i < 24; ++i)
                EXPECT_EQ(x1->ctrl[i], x2->ctrl[i]) << p.given << " " << variant << " " << i;
            as_msf_xsection_dbl(&x1);
            as_msf_xsection_dbl(&x2);
            as_msf_header_dbl(&h1);
            as_msf_header_dbl(&h2);
        }
    }
    // And the value matters between the bounds.
    as_msf_header *h1 = corner_header(2, 0.5, 0.5, 1), *h2 = corner_header(2, 0.75, 0.5, 1);
    as_msf_xsection *x1 = corner_section(h1, 0.5), *x2 = corner_section(h2, 0.5);
    as_msf_xse_Bez_coeffs(h1, x1);
    as_msf_xse_Bez_coeffs(h2, x2);
    double diff = 0.0;
    for (int i = 0; i < 24; ++i)
        diff = std::fmax(diff, std::fabs(x1->ctrl[i] - x2->ctrl[i]));
    EXPECT_GT(diff, 1e-3);
    as_msf_xsection_dbl(&x1);
    as_msf_xsection_dbl(&x2);
    as_msf_header_dbl(&h1);
    as_msf_header_dbl(&h2);
}

TEST(MsfSectionVariants, MatchedOnlyToNeighboursOfSectionDegree)
{
    // Free rails at 0.5 on the floor and the wall; the quintic of the ball's
    // cubic with flat ends as the neighbour's section.
    const double a = 0.5, L = 4.0 / 3.0 * a * std::tan(M_PI / 8.0);
    const double C[12] = {a, 2, 0, a - L, 2, 0, 0, 2, a - L, 0, 2, a};
    double Q[18];
    for (int k = 0; k < 3; ++k) {
        Q[k] = C[k];
        Q[3 + k] = (2 * C[k] + 3 * C[3 + k]) / 5;
        Q[6 + k] = (C[k] + 6 * C[3 + k] + 3 * C[6 + k]) / 10;
        Q[9 + k] = (3 * C[3 + k] + 6 * C[6 + k] + C[9 + k]) / 10;
        Q[12 + k] = (3 * C[6 + k] + 2 * C[9 + k]) / 5;
        Q[15 + k] = C[9 + k];
    }
    Q[8] = 0.0;
    Q[9] = 0.0;
    auto shaped = [&](int neighbour_degree, double out[18]) {
        as_msf_header *h = rail_header(2, 0.5, 0.5, a, a);
        h->xsect_variant = 1;
        if (neighbour_degree == 5)
            add_neighbour(h, swept_section(5, Q));
        else if (neighbour_degree == 3)
            add_neighbour(h, swept_section(3, C));
        as_msf_xsection *x = rail_section(0.5);
        EXPECT_EQ(as_msf_xse_Bez_coeffs(h, x), 1);
        EXPECT_EQ(x->deg, 5);
        for (int i = 0; i < 18; ++i)
            out[i] = x->ctrl[i];
        as_msf_xsection_dbl(&x);
        as_msf_header_dbl(&h);
    };
    double alone[18], with5[18], with3[18];
    shaped(0, alone);
    shaped(5, with5);
    shaped(3, with3);
    double diff = 0.0;
    for (int i = 0; i < 18; ++i) {
        EXPECT_NEAR(with5[i], Q[i], 1e-9) << i;
        EXPECT_EQ(with3[i], alone[i]) << i;
        diff = std::fmax(diff, std::fabs(alone[i] - Q[i]));
    }
    EXPECT_GT(diff, 1e-3);
}

} // namespace
