// Singular edges, poles and seams of compact surfaces, the periodic wrap
// and the normal at a pole.

#include <gtest/gtest.h>

#include <cmath>

#include "compact_test_util.h"
#include "ks_test.h"

using namespace cmptest;

TEST(CompactPoles, PeriodicWrap)
{
    const struct {
        double in, out;
    } cases[] = {{-0.25, 0.75}, {2.5, 0.5}, {1.0, 1.0}, {-1.0, 0.0}, {2.0, 1.0}, {0.0, 0.0},
                 {0.3, 0.3}, {-1e6 - 0.5, 0.5}};
    for (const auto &c : cases) {
        double t = c.in;
        zmKS::periodicWrap(t, 0.0, 1.0);
        EXPECT_DOUBLE_EQ(t, c.out) << c.in;
    }
    // Nothing a period cannot move runs forever.
    double t = INFINITY;
    zmKS::periodicWrap(t, 0.0, 1.0);
    // Far outside a tiny period: inside after a bounded number of steps.
    double far = -1e300;
    zmKS::periodicWrap(far, 0.0, 1e-10);
    EXPECT_GE(far, 0.0);
    EXPECT_LE(far, 1e-10);
    far = 1e300;
    zmKS::periodicWrap(far, 2.0, 2.0 + 1e-10);
    EXPECT_GE(far, 2.0);
    EXPECT_LE(far, 2.0 + 1e-10);
    double z = 5.0;
    zmKS::periodicWrap(z, 1.0, 1.0);
    EXPECT_EQ(z, 5.0);
}

namespace {

// Bilinear, box diagonal about 1, the v-start edge of length delta.
SurfacePtr thin_edge(double delta)
{
    return srftest::surface(3, 1, 1, {0, 1}, {0, 1},
                            {0, 0, 0, delta, 0, 0, 0, 0.6, 0.8, 0, 0.6, 0});
}

// A cone: quadratic arc in u, linear in v from the apex at v = 0.
SurfacePtr cone(bool clampedV)
{
    std::vector<double> pts = {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 1, 1, 1, 0, 1, 1};
    if (clampedV)
        return srftest::surface(3, 2, 1, {0, 0, 1, 1}, {0, 1}, pts);
    // Cubic in v and unclamped: the first row collapsed all the same.
    std::vector<double> p4;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 3; ++i) {
            const double *b = &pts[static_cast<size_t>(3 + 3 * i)];
            const double s = j / 3.0;
            p4.insert(p4.end(), {s * b[0], s * b[1], s * b[2]});
        }
    return srftest::surface(3, 2, 3, {0, 0, 1, 1}, {-2, -1, 0, 1, 2, 3}, p4);
}

} // namespace

TEST(CompactPoles, SingularEdgeWithinTheBoxTolerance)
{
    SurfacePtr a = thin_edge(1e-9), b = thin_edge(1e-7);
    zmKS::ksCompactSurface ca(a.get()), cb(b.get());
    ca.determineSingularities();
    cb.determineSingularities();
    EXPECT_TRUE(ca.vMinSingular);
    EXPECT_EQ(ca.polev, 1);
    EXPECT_EQ(ca.poleu, 0);
    EXPECT_FALSE(cb.vMinSingular);
    EXPECT_EQ(cb.polev, 0);
}

TEST(CompactPoles, ConeApexIsAPoleOnlyWhenClamped)
{
    SurfacePtr s = cone(true);
    zmKS::ksCompactSurface c(s.get());
    EXPECT_EQ(c.edgeMultiKnots(0), 1);
    EXPECT_TRUE(c.atPole(0.3, 0.0));
    EXPECT_TRUE(c.atPole(0.9, 5e-11));
    EXPECT_FALSE(c.atPole(0.3, 1e-9));
    EXPECT_EQ(c.polev, 1);
    EXPECT_EQ(c.poleu, 0);
    SurfacePtr t(c.toKS());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->polev, 1);

    SurfacePtr u = cone(false);
    ASSERT_NE(u, nullptr);
    zmKS::ksCompactSurface cu(u.get());
    EXPECT_LT(cu.edgeMultiKnots(0), 3);
    EXPECT_FALSE(cu.atPole(0.3, cu.vknots[0]));
    EXPECT_EQ(cu.polev, 0);
}

// At the apex the normal is the limit of the normals inside.
TEST(CompactPoles, NormalAtAPole)
{
    SurfacePtr s = cone(true);
    zmKS::ksCompactSurface c(s.get());
    for (double u : {0.0, 0.25, 0.7, 1.0}) {
        double N[3], Ni[3], P[3];
        EXPECT_EQ(c.evalNormal(u, 0.0, P, N), 1) << u;
        EXPECT_EQ(c.evalNormal(u, 1e-6, Ni), 0) << u;
        for (int e = 0; e < 3; ++e) {
            EXPECT_NEAR(N[e], Ni[e], 1e-5) << u;
            EXPECT_EQ(P[e], 0.0);
        }
    }
    // A regular point: the unit cross product of the partials.
    double P[3], Su[3], Sv[3], N[3];
    EXPECT_EQ(c.evalNormal(0.4, 0.5, P, Su, Sv, N), 0);
    double X[3] = {Su[1] * Sv[2] - Su[2] * Sv[1], Su[2] * Sv[0] - Su[0] * Sv[2],
                   Su[0] * Sv[1] - Su[1] * Sv[0]};
    const double L = std::sqrt(X[0] * X[0] + X[1] * X[1] + X[2] * X[2]);
    for (int e = 0; e < 3; ++e)
        EXPECT_NEAR(N[e], X[e] / L, 1e-15);
    // A flat grid: the normal is the z axis.
    SurfacePtr g = srftest::unit_grid(2, 2);
    zmKS::ksCompactSurface cg(g.get());
    EXPECT_EQ(cg.evalNormal(0.5, 1.5, N), 0);
    EXPECT_EQ(N[2], 1.0);
}

TEST(CompactPoles, Seams)
{
    SurfacePtr ring = srftest::periodic_ring();
    zmKS::ksCompactSurface c(ring.get());
    EXPECT_TRUE(c.onUSeam(c.uknots[0]));
    EXPECT_TRUE(c.onUSeam(c.uknots[c.nu]));
    EXPECT_FALSE(c.onUSeam(0.5 * (c.uknots[0] + c.uknots[1])));
    EXPECT_FALSE(c.onVSeam(0.0));
    EXPECT_FALSE(c.onVSeam(1.0));
}

TEST(CompactPoles, AlmostPolesCollapse)
{
    // A v-start edge 1e-4 long on an open direction.
    SurfacePtr s = thin_edge(1e-4);
    zmKS::ksCompactSurface c(s.get());
    int pu = -1, pv = -1;
    zmKS::isSrfEdgeAlmostPole(c, 1e-3, false, pu, pv);
    EXPECT_EQ(pu, 0);
    EXPECT_EQ(pv, 1);
    EXPECT_TRUE(zmKS::adjustSrfEdgeAlmostPoles(c, 1e-3));
    EXPECT_EQ(c.polev, 1);
    EXPECT_EQ(c.CV(0, 0)[0], 5e-5);
    EXPECT_EQ(c.CV(1, 0)[0], 5e-5);
    EXPECT_FALSE(zmKS::adjustSrfEdgeAlmostPoles(c, 1e-3));
    // The ratio test marks a collapsing edge that is not yet within tol.
    SurfacePtr r = thin_edge(1e-5);
    zmKS::ksCompactSurface cr(r.get());
    zmKS::isSrfEdgeAlmostPole(cr, 1e-9, true, pu, pv);
    EXPECT_EQ(pv, 1);
    EXPECT_EQ(pu, 0);
}
