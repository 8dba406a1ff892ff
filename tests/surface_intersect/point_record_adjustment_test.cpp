// Cosines, iso-parameter tests, iso codes, adaptation to pieces and mates of
// intersection points, checked against planes and a cone whose
// intersections are known in closed form.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <vector>

#include "analytic_surfaces.h"
#include "core/tolerance.h"
#include "owned_objects.h"
#include "refused_allocations.h"
#include "surface/editing/sub_surface.h"
#include "surface_fixtures.h"
#include "surface_intersect/records/data_point_rings.h"
#include "surface_intersect/records/point_record_adjustment.h"
#include "vec3.h"

namespace {

using vec3::V3;
using vec3::cross;
using vec3::dot;
using vec3::unit;

const double kNaN = std::numeric_limits<double>::quiet_NaN();

ks_xssd blank()
{
    ks_xssd x;
    std::memset(&x, 0, sizeof x);
    x.next = x.prev = &x;
    return x;
}

void set3(double *d, const V3 &v)
{
    for (int i = 0; i < 3; ++i)
        d[i] = v[i];
}

V3 of(const double *p)
{
    return {p[0], p[1], p[2]};
}

// The plane O + u e1 + v e2 over [u0, u1] x [v0, v1], one bilinear span.
SurfacePtr plane(const V3 &O, const V3 &e1, const V3 &e2, double u0 = 0, double u1 = 1,
                 double v0 = 0, double v1 = 1)
{
    std::vector<double> pts;
    for (double v : {v0, v1})
        for (double u : {u0, u1})
            for (int k = 0; k < 3; ++k)
                pts.push_back(O[k] + u * e1[k] + v * e2[k]);
    return srftest::surface(3, 1, 1, {u0, u1}, {v0, v1}, pts);
}

// Bytes of a record from spAspB on (the ring links and the pair aside).
bool same_body(const ks_xssd &a, const ks_xssd &b)
{
    const size_t off = offsetof(ks_xssd, V_id);
    return std::memcmp(reinterpret_cast<const char *>(&a) + off,
                       reinterpret_cast<const char *>(&b) + off, sizeof(ks_xssd) - off) == 0;
}

// ------------------------------------------------------------ cosines

TEST(PointPairCosines, TangentsAgainstTheChord)
{
    ks_xssd s = blank(), e = blank();
    set3(s.V, {0, 0, 0});
    set3(e.V, {3, 4, 0});
    set3(s.dV, {2, 0, 0}); // not unit: normalised in place
    set3(e.dV, {0, 0.5, 0});
    double c0 = 7, c1 = 7, c01 = 7;
    ASSERT_EQ(ks_xssd2_cos(&s, &e, &c0, &c1, &c01), 0);
    EXPECT_NEAR(c0, 0.6, 1e-15);
    EXPECT_NEAR(c1, 0.8, 1e-15);
    EXPECT_NEAR(c01, 0.0, 1e-15);
    EXPECT_EQ(of(s.dV), (V3{1, 0, 0}));
    EXPECT_EQ(of(e.dV), (V3{0, 1, 0}));
    // Null outputs are simply not written.
    EXPECT_EQ(ks_xssd2_cos(&s, &e, nullptr, nullptr, nullptr), 0);
}

TEST(PointPairCosines, DegenerateTangentOrChordLeavesOutputsUnset)
{
    struct Case {
        const char *what;
        V3 dV0, dV1, V1;
        int want;
    } cases[] = {
        {"first tangent zero", {0, 0, 0}, {1, 0, 0}, {1, 0, 0}, 1},
        {"first tangent tiny", {1e-16, 0, 0}, {1, 0, 0}, {1, 0, 0}, 1},
        {"first tangent NaN", {kNaN, 1, 0}, {1, 0, 0}, {1, 0, 0}, 1},
        {"first tangent infinite", {INFINITY, 0, 0}, {1, 0, 0}, {1, 0, 0}, 1},
        {"second tangent zero", {1, 0, 0}, {0, 0, 0}, {1, 0, 0}, 2},
        {"second tangent NaN", {1, 0, 0}, {0, kNaN, 0}, {1, 0, 0}, 2},
        {"chord zero", {1, 0, 0}, {1, 0, 0}, {0, 0, 0}, 3},
        {"chord tiny", {1, 0, 0}, {1, 0, 0}, {1e-16, 0, 0}, 3},
        {"chord NaN", {1, 0, 0}, {1, 0, 0}, {kNaN, 0, 0}, 3},
    };
    for (const Case &c : cases) {
        ks_xssd s = blank(), e = blank();
        set3(s.dV, c.dV0);
        set3(e.dV, c.dV1);
        set3(e.V, c.V1);
        double c0 = 7, c1 = 8, c01 = 9;
        EXPECT_EQ(ks_xssd2_cos(&s, &e, &c0, &c1, &c01), c.want) << c.what;
        EXPECT_EQ(c0, 7) << c.what;
        EXPECT_EQ(c1, 8) << c.what;
        EXPECT_EQ(c01, 9) << c.what;
    }
    ks_xssd e = blank();
    set3(e.dV, {1, 0, 0});
    double c0 = 7;
    EXPECT_EQ(ks_xssd2_cos(nullptr, &e, &c0, &c0, &c0), 1);
    EXPECT_EQ(ks_xssd2_cos(&e, nullptr, &c0, &c0, &c0), 2);
    EXPECT_EQ(c0, 7);
}

// ------------------------------------------------------------ iso codes

TEST(PointIsoCode, DominantParameterDirection)
{
    struct Case {
        double du, dv;
        int side, flag, want;
    } cases[] = {
        {0.9, 0.1, 0, 1, 1},   {-0.9, 0.1, 0, 1, -1}, {0.1, 0.9, 0, 1, 2},
        {0.1, -0.9, 0, 1, -2}, {0.5, 0.5, 0, 1, 2},   {-0.5, -0.5, 1, 1, -2},
        {0.9, 0.0, 1, 1, 1},   {0.9, 0.0, 0, 0, 5},   {0.9, 0.0, 2, 1, 5},
        {kNaN, 0.5, 0, 1, 5},  {0.5, INFINITY, 1, 1, 5},
    };
    for (const Case &c : cases) {
        ks_xssd x = blank();
        x.a.pc_on_s = x.b.pc_on_s = 5;
        ks_xssd_side &s = c.side == 1 ? x.b : x.a;
        s.dpV[0] = c.du;
        s.dpV[1] = c.dv;
        ks_xssd_set_pcons(&x, c.side, c.flag);
        EXPECT_EQ(s.pc_on_s, c.want) << c.du << " " << c.dv << " side " << c.side;
        EXPECT_EQ((c.side == 1 ? x.a : x.b).pc_on_s, 5) << "the other side stays";
    }
    ks_xssd_set_pcons(nullptr, 0, 1);
}

// ------------------------------------------------------------ iso test

// A = the plane z = 0 as (u, v, 0); B = the plane x = 0.5 as
// (0.5, s, t - 0.5).  They meet along y on the line u = 0.5 of A and
// t = 0.5 of B.
struct IsoPlanes {
    SurfacePtr A = plane({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    SurfacePtr B = plane({0.5, 0, -0.5}, {0, 1, 0}, {0, 0, 1});

    // A point of the common line at y, heading along sgn * y.
    ks_xssd at(double y, double sgn) const
    {
        ks_xssd x = blank();
        set3(x.V, {0.5, y, 0});
        set3(x.dV, {0, sgn, 0});
        x.a.pV[0] = 0.5;
        x.a.pV[1] = y;
        x.a.dpV[1] = sgn;
        x.b.pV[0] = y;
        x.b.pV[1] = 0.5;
        x.b.dpV[0] = sgn;
        return x;
    }
};

TEST(PointIsoTest, PlanesMeetingAlongAnIsoLine)
{
    IsoPlanes p;
    struct Case {
        double y0, y1, sgn;
        int want, pcA, pcB;
    } cases[] = {
        {0.2, 0.8, 1, 1, 1, 2},     // forward along the line from x0 to x1
        {0.2, 0.8, -1, -1, -1, -2}, // the run heads from x1 back to x0
        {0.8, 0.2, -1, 1, 1, 2},    // x0 above x1, heading down: x0 to x1
        {0.8, 0.2, 1, -1, -1, -2},
    };
    for (const Case &c : cases) {
        ks_xssd x0 = p.at(c.y0, c.sgn), x1 = p.at(c.y1, c.sgn);
        int pcA = 9, pcB = 9, err = 0;
        EXPECT_EQ(ks_xssd_const_pc(p.A.get(), p.B.get(), &x0, &x1, &pcA, &pcB, &err), c.want)
            << c.y0 << " " << c.sgn;
        EXPECT_EQ(pcA, c.pcA) << c.y0 << " " << c.sgn;
        EXPECT_EQ(pcB, c.pcB) << c.y0 << " " << c.sgn;
        EXPECT_EQ(err, 0);
    }
}

TEST(PointIsoTest, CombiningTheTwoSurfaces)
{
    IsoPlanes p;
    int pcA = 9, pcB = 9, err = 0;
    // Identical parameters: the line test is strict.
    ks_xssd x0 = p.at(0.4, 1), x1 = p.at(0.4, 1);
    EXPECT_EQ(ks_xssd_const_pc(p.A.get(), p.B.get(), &x0, &x1, &pcA, &pcB, &err), 0);
    EXPECT_EQ(pcA, 0);
    EXPECT_EQ(pcB, 0);
    // Opposite runs on the two surfaces cancel.
    x0 = p.at(0.2, 1);
    x1 = p.at(0.8, 1);
    x0.b.dpV[0] = x1.b.dpV[0] = -1;
    EXPECT_EQ(ks_xssd_const_pc(p.A.get(), p.B.get(), &x0, &x1, &pcA, &pcB, &err), 0);
    EXPECT_EQ(pcA, 1);
    EXPECT_EQ(pcB, -2);
    // Parameter directions off the line (beyond 0.001) still count as a
    // line of the other sense.
    x0 = p.at(0.2, 1);
    x1 = p.at(0.8, 1);
    x0.a.dpV[1] = 0.998;
    EXPECT_EQ(ks_xssd_const_pc(p.A.get(), p.B.get(), &x0, &x1, &pcA, &pcB, &err), 0);
    EXPECT_EQ(pcA, -1);
    EXPECT_EQ(pcB, 2);
    x0.a.dpV[1] = 0.9995; // within 0.001
    EXPECT_EQ(ks_xssd_const_pc(p.A.get(), p.B.get(), &x0, &x1, &pcA, &pcB, &err), 1);
    EXPECT_EQ(pcA, 1);
    // Not on one line of A: only B counts.
    x0 = p.at(0.2, 1);
    x1 = p.at(0.8, 1);
    x1.a.pV[0] = 0.51;
    EXPECT_EQ(ks_xssd_const_pc(p.A.get(), p.B.get(), &x0, &x1, &pcA, &pcB, &err), 1);
    EXPECT_EQ(pcA, 0);
    EXPECT_EQ(pcB, 2);
    // B moved off the line: A's line is no longer common; B's line still
    // lies in A.
    SurfacePtr B2 = plane({0.6, 0, -0.5}, {0, 1, 0}, {0, 0, 1});
    x1 = p.at(0.8, -1);
    x0 = p.at(0.2, -1);
    EXPECT_EQ(ks_xssd_const_pc(p.A.get(), B2.get(), &x0, &x1, &pcA, &pcB, &err), -1);
    EXPECT_EQ(pcA, 0);
    EXPECT_EQ(pcB, -2);
    EXPECT_EQ(err, 0);
}

TEST(PointIsoTest, FailedSearchSetsTheFlag)
{
    IsoPlanes p;
    ks_xssd x0 = p.at(0.2, 1), x1 = p.at(0.8, 1);
    int pcA = 9, pcB = 9, err = 0;
    EXPECT_EQ(ks_xssd_const_pc(nullptr, p.B.get(), &x0, &x1, &pcA, &pcB, &err), 0);
    EXPECT_NE(err, 0);
    EXPECT_EQ(pcA, 0);
    EXPECT_EQ(pcB, 0);
    err = 0;
    EXPECT_EQ(ks_xssd_const_pc(p.A.get(), p.B.get(), &x0, nullptr, &pcA, &pcB, &err), 0);
    EXPECT_NE(err, 0);
    // A surface with a control point that is not finite: the search on it
    // fails.
    SurfacePtr bad = plane({0.5, 0, -0.5}, {0, 1, 0}, {0, 0, 1});
    srftest::control_point(bad.get(), 1, 1)[2] = kNaN;
    err = 0;
    pcA = pcB = 9;
    EXPECT_EQ(ks_xssd_const_pc(p.A.get(), bad.get(), &x0, &x1, &pcA, &pcB, &err), 0);
    EXPECT_NE(err, 0);
    EXPECT_EQ(pcA, 0);
    EXPECT_EQ(pcB, 0);
    // The flag is never cleared.
    err = 3;
    ks_xssd_const_pc(p.A.get(), p.B.get(), &x0, &x1, &pcA, &pcB, &err);
    EXPECT_EQ(err, 3);
}

TEST(PointIsoTest, RefusedSearchMemoryIsReported)
{
    // A curved B (a cylinder) so that the closest-point search has work to
    // do; the records lie on its line u = 0 and on A = the plane x = 1 as
    // (1, u, v).
    SurfacePtr B = srftest::cylinder();
    SurfacePtr A = plane({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, -1, 1, 0, 1);
    ks_xssd x0 = blank(), x1 = blank();
    x0.a.pV[1] = 0.2;
    x1.a.pV[1] = 0.8;
    x0.a.dpV[1] = x1.a.dpV[1] = 1;
    x0.b.pV[1] = 0.2;
    x1.b.pV[1] = 0.8;
    x0.b.dpV[1] = x1.b.dpV[1] = 1;
    int pcA = 9, pcB = 9, err = 0;
    ASSERT_EQ(ks_xssd_const_pc(A.get(), B.get(), &x0, &x1, &pcA, &pcB, &err), 1);
    EXPECT_EQ(pcA, 1);
    EXPECT_EQ(pcB, 1);
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        mem.fail_once(k);
        err = 0;
        const int r = ks_xssd_const_pc(A.get(), B.get(), &x0, &x1, &pcA, &pcB, &err);
        EXPECT_EQ(mem.live(), 0u) << k;
        if (mem.refusals() == 0) {
            EXPECT_EQ(r, 1);
            break;
        }
        // Either the search got by without the memory, or the failure is
        // reported.
        if (err == 0) {
            EXPECT_EQ(r, 1) << k;
            EXPECT_EQ(pcA, 1) << k;
            EXPECT_EQ(pcB, 1) << k;
        } else {
            EXPECT_EQ(r, 0) << k;
            EXPECT_EQ(pcA, 0) << k;
            EXPECT_EQ(pcB, 0) << k;
        }
    }
}

// ------------------------------------------------------------ adaptation

// pieceA: the plane z = 0 as (u, v, 0) over [1, 2] x [0, 1]; pieceB: the
// plane through the line x = 1.5, z = 0 tilted by (0.6, 0, 0.8), as
// (1.5 + 0.6 (t - 0.5), s, 0.8 (t - 0.5)) over [0, 1]^2.  They meet along
// (1.5, y, 0): u = 1.5, v = y on A and t = 0.5, s = y on B.
struct TiltedPair {
    SurfacePtr A = plane({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 1, 2, 0, 1);
    SurfacePtr B = plane({1.2, 0, -0.4}, {0, 1, 0}, {0.6, 0, 0.8});
    // The direction nB x nA from the planes' own normals.
    V3 line() const { return unit(cross(cross({0, 1, 0}, {0.6, 0, 0.8}), {0, 0, 1})); }

    ks_xssd at(double y) const
    {
        ks_xssd x = blank();
        set3(x.V, {1.5, y, 0});
        set3(x.dV, {1, 0, 0}); // stale
        x.a.pV[0] = 1.5;
        x.a.pV[1] = y;
        x.b.pV[0] = y;
        x.b.pV[1] = 0.5;
        return x;
    }
};

TEST(PointAdaptation, InsideBothWithTangencyStaysUnchanged)
{
    TiltedPair t;
    ks_xssd x = t.at(0.3);
    x.ss_tan = 1;
    const ks_xssd before = x;
    ks_xss_spAspB pair;
    int err = 0;
    EXPECT_EQ(ks_xssd_adj_to_spsp(t.A.get(), t.B.get(), t.A.get(), t.B.get(), &x, &pair,
                                  KS_tol_dist, &err),
              1);
    EXPECT_EQ(x.spAspB, &pair);
    EXPECT_TRUE(same_body(x, before));
    EXPECT_EQ(err, 0);
    // The same with a singular side.
    x.ss_tan = 0;
    x.b.sing = 1;
    EXPECT_EQ(ks_xssd_adj_to_spsp(t.A.get(), t.B.get(), t.A.get(), t.B.get(), &x, nullptr,
                                  KS_tol_dist, &err),
              1);
    EXPECT_EQ(x.spAspB, nullptr);
    EXPECT_EQ(of(x.dV), (V3{1, 0, 0}));
}

TEST(PointAdaptation, InsideBothGetsTheTrueDirection)
{
    TiltedPair t;
    ks_xssd x = t.at(0.3);
    int err = 0;
    // On the box edge within the knot tolerance still counts as inside.
    x.a.pV[0] = 1.0 - 0.5 * KS_tol_knot;
    set3(x.V, {x.a.pV[0], 0.3, 0});
    EXPECT_EQ(ks_xssd_adj_to_spsp(nullptr, nullptr, t.A.get(), t.B.get(), &x, nullptr,
                                  KS_tol_dist, &err),
              1);
    EXPECT_EQ(x.a.pV[0], 1.0 - 0.5 * KS_tol_knot);
    const V3 T = t.line();
    EXPECT_NEAR(dot(of(x.dV), T), 1.0, 1e-14);
    EXPECT_NEAR(x.a.dpV[0], 0.0, 1e-14);
    EXPECT_NEAR(x.a.dpV[1], T[1], 1e-14);
    EXPECT_NEAR(x.b.dpV[0], T[1], 1e-14);
    EXPECT_NEAR(x.b.dpV[1], 0.0, 1e-14);
    EXPECT_EQ(err, 0);
}

TEST(PointAdaptation, OutsideAPieceMovesByClosestPoint)
{
    TiltedPair t;
    for (double y : {0.0, 0.3, 0.95}) {
        ks_xssd x = t.at(y);
        x.a.pV[0] = 5.0; // parameters of another parametrisation
        x.a.pV[1] = -7.0;
        x.b.pV[0] = 1.5;
        int err = 0;
        ASSERT_EQ(ks_xssd_adj_to_spsp(nullptr, nullptr, t.A.get(), t.B.get(), &x, nullptr,
                                      KS_tol_dist, &err),
                  1)
            << y;
        EXPECT_NEAR(x.a.pV[0], 1.5, 1e-12) << y;
        EXPECT_NEAR(x.a.pV[1], y, 1e-12) << y;
        EXPECT_NEAR(x.b.pV[0], y, 1e-12) << y;
        EXPECT_NEAR(x.b.pV[1], 0.5, 1e-12) << y;
        const V3 T = t.line();
        EXPECT_NEAR(dot(of(x.dV), T), 1.0, 1e-12) << y;
        EXPECT_NEAR(x.a.dpV[1], T[1], 1e-12) << y;
        EXPECT_NEAR(x.b.dpV[0], T[1], 1e-12) << y;
        EXPECT_EQ(err, 0);
    }
}

TEST(PointAdaptation, PointsThatCannotBePlacedStayAsTheyWere)
{
    TiltedPair t;
    int err = 0;
    // Off the piece by more than tol: the nearest point is too far.
    ks_xssd x = t.at(0.3);
    x.a.pV[0] = 0.5;
    set3(x.V, {0.5, 0.3, 0});
    const ks_xssd before = x;
    EXPECT_EQ(ks_xssd_adj_to_spsp(nullptr, nullptr, t.A.get(), t.B.get(), &x, nullptr,
                                  KS_tol_dist, &err),
              0);
    EXPECT_TRUE(same_body(x, before));
    // Within a wider tol it is placed on the nearest point, the edge.
    EXPECT_EQ(ks_xssd_adj_to_spsp(nullptr, nullptr, t.A.get(), t.B.get(), &x, nullptr, 0.6, &err),
              1);
    EXPECT_NEAR(x.a.pV[0], 1.0, 1e-12);
    EXPECT_EQ(err, 0);
    // Missing pieces.
    x = t.at(0.3);
    EXPECT_EQ(ks_xssd_adj_to_spsp(nullptr, nullptr, nullptr, t.B.get(), &x, nullptr, 1, &err), 0);
    EXPECT_EQ(ks_xssd_adj_to_spsp(nullptr, nullptr, t.A.get(), nullptr, &x, nullptr, 1, &err), 0);
    EXPECT_EQ(ks_xssd_adj_to_spsp(nullptr, nullptr, t.A.get(), t.B.get(), nullptr, nullptr, 1,
                                  &err),
              0);
    EXPECT_EQ(err, 0);
    // A direction that is not finite and cannot be recomputed (the pieces
    // are parallel there) is no direction.
    SurfacePtr A2 = plane({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 1, 2, 0, 1);
    x = t.at(0.3);
    x.dV[0] = kNaN;
    const ks_xssd nan_before = x;
    EXPECT_EQ(ks_xssd_adj_to_spsp(nullptr, nullptr, t.A.get(), A2.get(), &x, nullptr,
                                  KS_tol_dist, &err),
              0);
    EXPECT_NE(err, 0);
    EXPECT_EQ(std::memcmp(&x.a, &nan_before.a, sizeof x.a), 0);
}

// The cone about z with apex at the origin (v = 0, a pole of its v-min
// side) and half-angle 45 degrees, cut by the vertical plane through its
// axis at angle a: the cut runs along the generators at a and a + 180
// degrees.  The plane is (2 (s - 0.5) e1 + t e2) over [0, 1]^2, the apex
// at (0.5, 0).
struct ConeCut {
    double a = 30.0 * M_PI / 180.0;
    SurfacePtr cone = anasrf::cone(0.0, 1.0);
    SurfacePtr pieceA;
    SurfacePtr plane_;
    V3 e1{std::cos(a), std::sin(a), 0.0}, e2{0, 0, 1};
    ConeCut()
    {
        cone->polev = 1;
        const double lo[2] = {0.0, 0.0}, hi[2] = {0.25, 1.0};
        pieceA.reset(ks_srf_sub_uvbox(lo, hi, cone.get()));
        plane_ = plane({-std::cos(a), -std::sin(a), 0}, {2 * std::cos(a), 2 * std::sin(a), 0},
                       {0, 0, 1});
    }
    // The generator at a leaving the apex, and the sign of nPlane x nCone
    // along it: the direction of the intersection there.
    V3 generator() const { return unit({std::cos(a), std::sin(a), 1.0}); }
    double run_sign(bool plane_first) const
    {
        // Cone normal at the generator (Su x Sv points away from the axis
        // and down), plane normal e1 x e2.
        const V3 nC = unit({std::cos(a), std::sin(a), -1.0});
        const V3 nP = cross(e1, e2);
        const V3 T = plane_first ? cross(nC, nP) : cross(nP, nC); // nB x nA
        return dot(T, generator()) > 0 ? 1.0 : -1.0;
    }
};

// The cone's line u = uv[0] is the generator at a.
bool on_generator(const ConeCut &c, const double *uv)
{
    const V3 P = srftest::eval(c.cone.get(), uv[0], 0.5);
    return std::fabs(dot(unit(P), c.generator()) - 1.0) < 1e-12;
}

TEST(PointAdaptation, PoleOfAMovesOntoTheBranchLeavingIt)
{
    ConeCut c;
    ASSERT_NE(c.pieceA, nullptr);
    ASSERT_EQ(*c.pieceA->node0->unext->u, 0.25);
    const V3 g = c.generator();
    const double sgn = c.run_sign(false); // cone is A
    for (bool right_code : {true, false}) {
        ks_xssd x = blank();
        x.a.sing = 1;
        x.a.pV[0] = 0.5; // the apex, in another span of the cone
        x.a.pV[1] = 0.0;
        x.b.pV[0] = 0.5;
        x.b.pV[1] = 0.0;
        // Leaving the apex along g the run starts there when it heads
        // along g, else it ends there (and heads against g).
        const bool start = (sgn > 0) == right_code;
        x.s_e_i = start ? -1 : 1;
        set3(x.dV, {sgn * g[0], sgn * g[1], sgn * g[2]});
        const ks_xssd before = x;
        int err = 0;
        const int r = ks_xssd_adj_to_spsp(c.cone.get(), c.plane_.get(), c.pieceA.get(),
                                          c.plane_.get(), &x, nullptr, KS_tol_dist, &err);
        EXPECT_EQ(err, 0);
        if (!right_code) {
            EXPECT_EQ(r, 0);
            EXPECT_TRUE(same_body(x, before));
            continue;
        }
        ASSERT_EQ(r, 1);
        EXPECT_TRUE(on_generator(c, x.a.pV)) << x.a.pV[0];
        EXPECT_EQ(x.a.pV[1], 0.0);
        // Singular: the direction is not recomputed.
        EXPECT_EQ(of(x.dV), of(before.dV));
        EXPECT_EQ(x.b.pV[0], 0.5);
    }
}

TEST(PointAdaptation, PoleOfBMovesOntoTheBranchLeavingIt)
{
    ConeCut c;
    const V3 g = c.generator();
    const double sgn = c.run_sign(true); // cone is B
    ks_xssd x = blank();
    x.b.sing = 1;
    x.b.pV[0] = 0.9;
    x.a.pV[0] = 0.5;
    x.s_e_i = sgn > 0 ? -1 : 1;
    set3(x.dV, {sgn * g[0], sgn * g[1], sgn * g[2]});
    int err = 0;
    ASSERT_EQ(ks_xssd_adj_to_spsp(c.plane_.get(), c.cone.get(), c.plane_.get(), c.pieceA.get(), &x,
                                  nullptr, KS_tol_dist, &err),
              1);
    EXPECT_TRUE(on_generator(c, x.b.pV)) << x.b.pV[0];
    EXPECT_EQ(x.b.pV[1], 0.0);
    EXPECT_EQ(err, 0);
    // A direction off the branch by more than half a degree finds none.
    ks_xssd y = blank();
    y.b.sing = 1;
    y.b.pV[0] = 0.9;
    y.a.pV[0] = 0.5;
    y.s_e_i = x.s_e_i;
    const V3 off = unit({sgn * g[0] + 0.05, sgn * g[1], sgn * g[2]});
    set3(y.dV, off);
    EXPECT_EQ(ks_xssd_adj_to_spsp(c.plane_.get(), c.cone.get(), c.plane_.get(), c.pieceA.get(), &y,
                                  nullptr, KS_tol_dist, &err),
              0);
    EXPECT_EQ(y.b.pV[0], 0.9);
    // NaN direction: no branch qualifies.
    y.dV[0] = kNaN;
    EXPECT_EQ(ks_xssd_adj_to_spsp(c.plane_.get(), c.cone.get(), c.plane_.get(), c.pieceA.get(), &y,
                                  nullptr, KS_tol_dist, &err),
              0);
    EXPECT_EQ(err, 0);
}

TEST(PointAdaptation, RefusedBranchMemoryIsReported)
{
    ConeCut c;
    const V3 g = c.generator();
    const double sgn = c.run_sign(false);
    for (long k = 0;; ++k) {
        ks_xssd x = blank();
        x.a.sing = 1;
        x.a.pV[0] = 0.5;
        x.b.pV[0] = 0.5;
        x.s_e_i = sgn > 0 ? -1 : 1;
        set3(x.dV, {sgn * g[0], sgn * g[1], sgn * g[2]});
        const ks_xssd before = x;
        KsCountingMemory mem;
        mem.fail_once(k);
        int err = 0;
        const int r = ks_xssd_adj_to_spsp(c.cone.get(), c.plane_.get(), c.pieceA.get(),
                                          c.plane_.get(), &x, nullptr, KS_tol_dist, &err);
        EXPECT_EQ(mem.live(), 0u) << k;
        if (mem.refusals() == 0) {
            EXPECT_EQ(r, 1);
            EXPECT_GE(k, 1) << "the branch search allocates";
            break;
        }
        EXPECT_EQ(r, 0) << k;
        EXPECT_NE(err, 0) << k;
        EXPECT_TRUE(same_body(x, before)) << k;
    }
}

// ------------------------------------------------------------ mates

struct Pt {
    int code;
    V3 V, dV;
};

std::vector<ks_xssd> records(const std::vector<Pt> &pts)
{
    std::vector<ks_xssd> r(pts.size());
    for (size_t i = 0; i < pts.size(); ++i) {
        r[i] = blank();
        r[i].V_id = static_cast<int>(i);
        r[i].s_e_i = pts[i].code;
        set3(r[i].V, pts[i].V);
        set3(r[i].dV, pts[i].dV);
    }
    const size_t n = r.size();
    for (size_t i = 0; i < n; ++i) {
        r[i].next = &r[(i + 1) % n];
        r[i].prev = &r[(i + n - 1) % n];
    }
    return r;
}

TEST(PointMate, NearestRecordClosingTheRun)
{
    // x: a start at the origin heading along +x.
    std::vector<Pt> pts = {
        {-1, {0, 0, 0}, {2, 0, 0}},       // 0: x
        {1, {2, 0, 0}, {1, 0, 0}},        // 1: an end further on
        {1, {1, 0.1, 0}, {1, 0.1, 0}},    // 2: the nearest good end
        {1, {0.5, 0, 0}, {-1, 0, 0}},     // 3: heads back
        {1, {-1, 0, 0}, {1, 0, 0}},       // 4: behind x
        {-2, {0.7, 0, 0}, {1, 0, 0}},     // 5: another start
        {4, {0.3, 0, 0}, {1, 0, 0}},      // 6: neither start nor end
        {2, {0.6, 0, 0}, {0, 1, 0}},      // 7: crosswise
    };
    std::vector<ks_xssd> r = records(pts);
    EXPECT_EQ(ks_find_xssd_mate(&r[0], &r[1]), &r[2]);
    EXPECT_EQ(of(r[0].dV), (V3{1, 0, 0})) << "normalised in place";
    // From the end's side the nearest start closing a run with it wins.
    EXPECT_EQ(ks_find_xssd_mate(&r[2], &r[0]), &r[5]);
    r[5].s_e_i = 0;
    EXPECT_EQ(ks_find_xssd_mate(&r[2], &r[0]), &r[0]);
    // Ties: the first met wins.
    std::vector<ks_xssd> tie = records({{-1, {0, 0, 0}, {1, 0, 0}},
                                        {3, {1, 0.1, 0}, {1, 0, 0}},
                                        {3, {1, -0.1, 0}, {1, 0, 0}}});
    EXPECT_EQ(ks_find_xssd_mate(&tie[0], &tie[0]), &tie[1]);
    EXPECT_EQ(ks_find_xssd_mate(&tie[0], &tie[2]), &tie[2]);
}

TEST(PointMate, NoMate)
{
    std::vector<ks_xssd> r = records({{-1, {0, 0, 0}, {1, 0, 0}}, {1, {1, 0, 0}, {1, 0, 0}}});
    EXPECT_EQ(ks_find_xssd_mate(&r[0], nullptr), nullptr);
    EXPECT_EQ(ks_find_xssd_mate(nullptr, &r[0]), nullptr);
    r[0].s_e_i = 0;
    EXPECT_EQ(ks_find_xssd_mate(&r[0], &r[0]), nullptr);
    r[0].s_e_i = -1;
    r[0].dV[1] = kNaN;
    EXPECT_EQ(ks_find_xssd_mate(&r[0], &r[0]), nullptr);
    EXPECT_TRUE(std::isnan(r[0].dV[1]));
    // A ring whose links loop past its head: the walk still ends.
    std::vector<ks_xssd> b = records({{-1, {0, 0, 0}, {1, 0, 0}},
                                      {1, {1, 0, 0}, {1, 0, 0}},
                                      {1, {2, 0, 0}, {1, 0, 0}}});
    b[2].next = &b[1];
    EXPECT_EQ(ks_find_xssd_mate(&b[0], &b[0]), nullptr);
}

} // namespace
