// Edits and derived points of compact objects: their size, affine maps,
// dropping equal weights and points beside a curve, each checked against
// the shape it must describe.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "compact_spline_fixtures.h"
#include "ks_test.h"
#include "core/hooks.h"
#include "object_layer/compact/compact_edits.h"
#include "object_layer/compact_spline/compact_spline.h"
#include "eval/compact/compact_surface.h"
#include "surface_fixtures.h"

using zmKS::ksCompactSpline;
using zmKS::ksCompactSurface;

namespace {

// A rotation of 30 degrees about z, a scaling by 2 in z and a translation.
zmLinear::AffineMatrix sample_map()
{
    const double c = std::cos(M_PI / 6), s = std::sin(M_PI / 6);
    zmLinear::AffineMatrix a;
    const double m[12] = {c, s, 0, -s, c, 0, 0, 0, 2, 1.5, -2, 0.25};
    for (int k = 0; k < 12; ++k)
        a.m[k] = m[k];
    return a;
}

// The map applied by its rows: row i is (m[i], m[i+3], m[i+6], m[i+9]).
std::vector<double> by_rows(const zmLinear::AffineMatrix &a, const double *p)
{
    std::vector<double> r(3);
    for (int i = 0; i < 3; ++i)
        r[static_cast<size_t>(i)] = a.m[i] * p[0] + a.m[i + 3] * p[1] + a.m[i + 6] * p[2] + a.m[i + 9];
    return r;
}

std::vector<double> at(const ksCompactSpline &c, double t)
{
    std::vector<double> P(static_cast<size_t>(c.dim), 0.0);
    EXPECT_TRUE(c.eval(t, P.data()));
    return P;
}

} // namespace

// Evaluation here borrows contexts without the pools (which the lock hooks
// switch on, and which keep what they lend), so that every block the tests
// take is seen to come back.
struct CompactEdits : BalancedMemoryTest {
    ks_lock_fn lock = ks_lock, unlock = ks_unlock;
    void SetUp() override { ks_lock_init_func(nullptr, nullptr); }
    void TearDown() override
    {
        ks_lock_init_func(lock, unlock);
        BalancedMemoryTest::TearDown();
    }
};

TEST_F(CompactEdits, SurfaceSizeCountsTheObjectAndEveryStoredDouble)
{
    const ksCompactSurface empty;
    EXPECT_EQ(empty.getSizeInBytes(), int(sizeof(ksCompactSurface)));
    struct Case {
        int nu, nv, mu, mv, dim;
        bool rat;
    } cases[] = {{1, 1, 3, 3, 3, false}, {2, 5, 2, 1, 3, true}, {4, 3, 3, 2, 4, false}};
    for (const Case &k : cases) {
        const ksCompactSurface s(k.nu, k.nv, k.mu, k.mv, 0, 0, k.dim, k.rat);
        const int dimh = k.dim + (k.rat ? 1 : 0);
        const int doubles = (k.nu + k.mu) * (k.nv + k.mv) * dimh + (k.nu + 2 * k.mu + 1) +
                            (k.nv + 2 * k.mv + 1);
        EXPECT_EQ(s.getSizeInBytes(), int(sizeof(ksCompactSurface)) + 8 * doubles) << k.nu << k.nv;
    }
    // The bicubic one-span surface of dimension 3: 16 points of 3, 8 + 8 knots.
    const ksCompactSurface bicubic(1, 1, 3, 3, 0, 0, 3, false);
    EXPECT_EQ(bicubic.getSizeInBytes(), int(sizeof(ksCompactSurface)) + (16 * 3 + 8 + 8) * 8);
}

TEST_F(CompactEdits, EqualWeightsAreDroppedKeepingTheCurve)
{
    // A rational quadratic of 3 spans with every weight 2, its points (x, y, z, w).
    ksCompactSpline c(3, 2, 0, 3, true);
    ASSERT_TRUE(c.block);
    const double k[] = {0, 0, 0, 1, 2, 3, 3, 3};
    for (int i = -2; i <= 5; ++i)
        c.knot(i) = k[i + 2];
    const double P[5][3] = {{0, 0, 0}, {1, 2, 0}, {2, -1, 1}, {3, 0, 2}, {4, 1, 0}};
    for (int i = 0; i < 5; ++i) {
        for (int e = 0; e < 3; ++e)
            c.CV(i)[e] = P[i][e];
        c.CV(i)[3] = 2.0;
    }
    c.modified();
    std::vector<std::vector<double>> before;
    for (double t = 0; t <= 3.0; t += 0.25)
        before.push_back(at(c, t));

    c.toNonRational();
    EXPECT_FALSE(c.inputRat);
    EXPECT_EQ(c.dimh, 3);
    for (int i = 0; i < 5; ++i)
        for (int e = 0; e < 3; ++e)
            EXPECT_EQ(c.CV(i)[e], P[i][e]);
    for (int i = -2; i <= 5; ++i)
        EXPECT_EQ(c.knot(i), k[i + 2]);
    size_t n = 0;
    for (double t = 0; t <= 3.0; t += 0.25)
        expect_near_all(at(c, t), before[n++], 1e-13);

    // Weights 1 and 2: really rational, nothing changes.
    ksCompactSpline r(3, 2, 0, 3, true);
    for (int i = -2; i <= 5; ++i)
        r.knot(i) = k[i + 2];
    for (int i = 0; i < 5; ++i) {
        for (int e = 0; e < 3; ++e)
            r.CV(i)[e] = P[i][e];
        r.CV(i)[3] = i % 2 ? 2.0 : 1.0;
    }
    r.modified();
    const double *block = r.block;
    r.toNonRational();
    EXPECT_TRUE(r.inputRat);
    EXPECT_EQ(r.dimh, 4);
    EXPECT_EQ(r.block, block);
    EXPECT_EQ(r.CV(1)[3], 2.0);
}

TEST(CompactEditsMemory, RefusedStorageLeavesTheSplineRational)
{
    KsCountingMemory mem;
    ksCompactSpline c(1, 1, 0, 2, true);
    c.knot(-1) = 0;
    c.knot(0) = 0;
    c.knot(1) = 1;
    c.knot(2) = 1;
    for (int i = 0; i < 2; ++i) {
        c.CV(i)[0] = i;
        c.CV(i)[1] = 1;
        c.CV(i)[2] = 3;
    }
    c.modified();
    mem.refuse_allocations(true);
    c.toNonRational();
    mem.refuse_allocations(false);
    EXPECT_TRUE(c.inputRat);
    EXPECT_EQ(c.dimh, 3);
    EXPECT_EQ(c.CV(1)[2], 3.0);
    c.toNonRational();
    EXPECT_FALSE(c.inputRat);
    EXPECT_EQ(c.CV(1)[0], 1.0);
}

TEST_F(CompactEdits, AffineMapsMoveEveryPointOfTheShape)
{
    const zmLinear::AffineMatrix a = sample_map();
    // A plain cubic, a rational circle arc and a planar quadratic.
    for (int which = 0; which < 3; ++which) {
        SplinePtr bs = which == 0   ? csptest::random_spline(3, 3, 4, true, 7)
                       : which == 1 ? csptest::quarter_circle2()
                                    : csptest::random_spline(2, 2, 3, true, 11);
        ksCompactSpline c(bs.get());
        ASSERT_TRUE(c.block);
        const ksCompactSpline original(c);
        zmKS::transform(c, a);
        double t0 = 0, t1 = 0;
        c.getDomain(t0, t1);
        for (int s = 0; s <= 16; ++s) {
            const double t = t0 + (t1 - t0) * s / 16.0;
            std::vector<double> p = at(original, t);
            p.resize(3, 0.0);
            std::vector<double> want = by_rows(a, p.data());
            want.resize(static_cast<size_t>(c.dim));
            expect_near_all(at(c, t), want, 1e-12);
        }
    }
    // Points with the weight multiplied in (a plain spline of dimension 4):
    // the translation is scaled by each weight, so that the curve they
    // describe, x / w, is the mapped one.
    {
        std::vector<double> pts;
        const double P[4][3] = {{0, 0, 0}, {1, 2, 0}, {2, 2, 1}, {3, 0, 1}};
        const double w[4] = {1, 0.5, 2, 1};
        for (int i = 0; i < 4; ++i)
            push_point(pts, {P[i][0], P[i][1], P[i][2]}, w[i], -1);
        SplinePtr hom(make_spline(3, 3, -1, 0, {0, 0, 0, 1, 1, 1}, pts));
        ksCompactSpline c(hom.get());
        ASSERT_EQ(c.dim, 4);
        ASSERT_FALSE(c.inputRat);
        const ksCompactSpline original(c);
        zmKS::transform(c, a);
        for (double t = 0; t <= 1.0; t += 0.125) {
            const std::vector<double> p = at(original, t), q = at(c, t);
            const double e[3] = {p[0] / p[3], p[1] / p[3], p[2] / p[3]};
            const std::vector<double> want = by_rows(a, e);
            EXPECT_NEAR(q[3], p[3], 1e-15);
            expect_near_all({q[0] / q[3], q[1] / q[3], q[2] / q[3]}, want, 1e-12);
        }
    }
    // A rational surface: every point of the cylinder is the mapped one.
    SurfacePtr cyl = srftest::cylinder();
    ksCompactSurface s(cyl.get());
    ASSERT_TRUE(s.block);
    const ksCompactSurface original(s);
    zmKS::transform(s, a);
    for (double u = 0; u <= 1.0; u += 0.125)
        for (double v = 0; v <= 1.0; v += 0.5) {
            double P[3], Q[3];
            ASSERT_TRUE(original.eval(u, v, P));
            ASSERT_TRUE(s.eval(u, v, Q));
            expect_near_all(std::vector<double>(Q, Q + 3), by_rows(a, P), 1e-12);
        }
}

TEST_F(CompactEdits, OffsetPointsLieBesideTheCurveInThePlane)
{
    const zmLinear::Plane xy(zmLinear::Point(0, 0, 0), zmLinear::Normal(0, 0, 1));
    // The x-axis from 0 to 4: left is +y, right -y.
    SplinePtr axis(make_spline(3, 1, {0, 1}, {{0, 0, 0}, {4, 0, 0}}));
    const ksCompactSpline line(axis.get());
    double out[3];
    ASSERT_TRUE(zmKS::evalOffset(line, 0.25, 0.5, xy, true, out));
    expect_near_all(std::vector<double>(out, out + 3), {1, 0.5, 0}, 1e-15);
    ASSERT_TRUE(zmKS::evalOffset(line, 0.25, 0.5, xy, false, out));
    expect_near_all(std::vector<double>(out, out + 3), {1, -0.5, 0}, 1e-15);

    // The counter-clockwise unit quarter circle: left is inwards, so the
    // point lies on the circle of radius 1 - d, on the ray of Q(t).
    SplinePtr arc = csptest::quarter_circle2();
    const ksCompactSpline c(arc.get());
    for (double t = 0; t <= 1.0; t += 0.125) {
        ASSERT_TRUE(zmKS::evalOffset(c, t, 0.3, xy, true, out));
        const std::vector<double> Q = at(c, t);
        EXPECT_NEAR(std::hypot(out[0], out[1]), 0.7, 1e-12) << t;
        EXPECT_NEAR(out[0] * Q[1] - out[1] * Q[0], 0.0, 1e-12) << t;
        EXPECT_EQ(out[2], 0.0);
    }
    // A plane whose normal lies along the curve: no side, the point itself.
    const zmLinear::Plane across(zmLinear::Point(0, 0, 0), zmLinear::Normal(1, 0, 0));
    ASSERT_TRUE(zmKS::evalOffset(line, 0.5, 0.5, across, true, out));
    expect_near_all(std::vector<double>(out, out + 3), {2, 0, 0}, 1e-15);
    // Nothing to evaluate: false, out untouched.
    const ksCompactSpline empty;
    out[0] = 7;
    EXPECT_FALSE(zmKS::evalOffset(empty, 0.5, 1, xy, true, out));
    EXPECT_EQ(out[0], 7);
}
