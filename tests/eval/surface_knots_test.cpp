// Domain knots of surfaces and the approximate length of their iso-curves.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "eval/knot_vectors.h"
#include "ks_test.h"
#include "surface_fixtures.h"

namespace {

using srftest::surface;

// A bilinear plane patch over [u0, u1] x [v0, v1] spanning (0..1) x (0..1).
SurfacePtr unit_square()
{
    return surface(3, 1, 1, {0, 1}, {0, 1}, {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0});
}

// A quarter of a cylinder of radius r and height h: a rational quadratic
// quarter circle in u (ratu 1), a line in v.
SurfacePtr quarter_cylinder(double r, double h)
{
    const double w = std::sqrt(0.5);
    std::vector<double> pts;
    for (int z = 0; z < 2; ++z)
        pts.insert(pts.end(), {r, 0, z * h, 1, r, r, z * h, w, 0, r, z * h, 1});
    return surface(3, 2, 1, {0, 0, 1, 1}, {0, 1}, pts, 1, 0);
}

TEST(SurfaceDomainKnots, WritesTheSpanKnotsOfBothDirections)
{
    // Quadratic in u with knots 0, 1.5, 2 in the domain, linear in v on [-1, 1].
    std::vector<double> pts;
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 4; ++i)
            pts.insert(pts.end(), {double(i), double(j), 0});
    SurfacePtr s = surface(3, 2, 1, {0, 0, 1.5, 2, 2}, {-1, 1}, pts);
    ASSERT_TRUE(s);
    ASSERT_EQ(s->nu, 2);
    ASSERT_EQ(s->nv, 1);
    double u[4] = {9, 9, 9, 9};
    double v[3] = {9, 9, 9};
    ks_kni_srf(s.get(), u, v);
    EXPECT_EQ(u[0], 0);
    EXPECT_EQ(u[1], 1.5);
    EXPECT_EQ(u[2], 2);
    EXPECT_EQ(u[3], 9) << "nothing beyond the domain";
    EXPECT_EQ(v[0], -1);
    EXPECT_EQ(v[1], 1);
    EXPECT_EQ(v[2], 9);
}

TEST(SurfaceDomainKnots, PeriodicDirectionGivesOnlyTheDomain)
{
    SurfacePtr s = srftest::periodic_ring();
    ASSERT_TRUE(s);
    std::vector<double> u(s->nu + 2, 99), v(s->nv + 2, 99);
    ks_kni_srf(s.get(), u.data(), v.data());
    for (int k = 0; k <= s->nu; ++k)
        EXPECT_EQ(u[k], k) << k;
    EXPECT_EQ(u[s->nu + 1], 99);
    EXPECT_EQ(v[0], 0);
    EXPECT_EQ(v[1], 1);
}

TEST(SurfaceChordLength, FlatUnitSquareIsOneBothWays)
{
    SurfacePtr s = unit_square();
    ASSERT_TRUE(s);
    EXPECT_DOUBLE_EQ(ks_d_chd_srf(s.get(), 0, 3), 1.0);
    EXPECT_DOUBLE_EQ(ks_d_chd_srf(s.get(), 1, 3), 1.0);
}

TEST(SurfaceChordLength, QuarterCylinderMeasuresItsIsoCurves)
{
    const double r = 2, h = 3;
    SurfacePtr s = quarter_cylinder(r, h);
    ASSERT_TRUE(s);
    // Curves of constant v are quarter circles: one span, measured as two
    // chords through its middle point, which lies at 45 degrees.
    const double arc = 2 * (2 * r * std::sin(M_PI / 8));
    EXPECT_NEAR(ks_d_chd_srf(s.get(), 0, 3), arc, 1e-12);
    EXPECT_NEAR(ks_d_chd_srf(s.get(), 0, 1), arc, 1e-12);
    // Curves of constant u are straight lines of the height.
    EXPECT_NEAR(ks_d_chd_srf(s.get(), 1, 4), h, 1e-12);
}

TEST(SurfaceChordLength, AveragesOverTheIsoCurves)
{
    // A ruled patch between a segment of length 1 (v = 0) and one of length 3
    // (v = 1): curves of constant v have length 1 + 2v, their mean over
    // v = 1/4, 1/2, 3/4 is 2; a count of 0 or below means one curve, at 1/2.
    SurfacePtr s = surface(2, 1, 1, {0, 1}, {0, 1}, {0, 0, 1, 0, -1, 1, 2, 1});
    ASSERT_TRUE(s);
    EXPECT_NEAR(ks_d_chd_srf(s.get(), 0, 3), 2.0, 1e-14);
    EXPECT_NEAR(ks_d_chd_srf(s.get(), 0, 0), 2.0, 1e-14);
    EXPECT_NEAR(ks_d_chd_srf(s.get(), 0, -5), 2.0, 1e-14);
    EXPECT_NEAR(ks_d_chd_srf(s.get(), 0, 1), 2.0, 1e-14);
    EXPECT_EQ(ks_d_chd_srf(nullptr, 0, 3), 0.0);
}

TEST(SurfaceChordLength, FreesEveryIsoCurveAndFailsCleanlyWithoutMemory)
{
    SurfacePtr s = quarter_cylinder(1, 1);
    ASSERT_TRUE(s);
    KsCountingMemory mem;
    EXPECT_GT(ks_d_chd_srf(s.get(), 0, 5), 0.0);
    EXPECT_EQ(mem.allocations(), mem.frees());
    for (long k = 0; k < 64; ++k) {
        mem.fail_once(k);
        const double d = ks_d_chd_srf(s.get(), 0, 5);
        const bool refused = mem.refusals() > 0;
        EXPECT_EQ(mem.allocations(), mem.frees()) << k;
        if (!refused) {
            EXPECT_GT(d, 0.0);
            break;
        }
        EXPECT_EQ(d, 0.0) << "allocation " << k << " refused";
    }
}

} // namespace
