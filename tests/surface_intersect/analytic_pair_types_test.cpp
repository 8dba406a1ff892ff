// Classification of analytic surface pairs, checked against the exact
// geometry of the records (points on both surfaces, distances, directions).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "ks_test.h"
#include "core/tolerance.h"
#include "owned_objects.h"
#include "quadric_fixtures.h"
#include "surface/elementary/plane_constructors.h"
#include "surface_construction/quadric_constructors.h"
#include "surface/recognition/surface_properties.h"
#include "surface_intersect/analytic/analytic_pair_types.h"

namespace {

using namespace quadric_fixtures;

// Checks the integer codes with which the analytic classifiers describe how two elementary
// surfaces meet, for pairs of planes, cylinders, cones and spheres, plus a circle against a sphere
// or a plane. Plane/plane tests build real surface objects, while the other tests fill plain
// records by hand and pass their addresses. The codes are compared with expected values, and many
// of the returned points, directions and radii are put back into the defining geometry through the
// distance helpers. Codes are local to each classifier, so the same number means different things
// in different tests. Refusal differs too: the pairs of a plane with a plane, cylinder or cone
// answer -1, the other surface pairs 0.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

V3 v3(const double *p) { return {p[0], p[1], p[2]}; }

// Records filled by hand: the classifiers read only these fields.
ks_pro_pln plane_rec(const V3 &O, const V3 &N)
{
    // Value initialisation zeroes the fields not assigned below, so a record has no indeterminate
    // contents.
    ks_pro_pln p{};
    // Normalising here lets the case tables use handy directions such as {0.3, 0, 1}. The distance
    // helpers depend on it, since a dot product with the stored direction is a length only when
    // that direction has unit length.
    const V3 n = unit(N);
    for (int i = 0; i < 3; ++i) {
        p.P0[i] = O[i];
        p.N[i] = n[i];
    }
    p.kind = 1;
    return p;
}

// The second centre is derived from C0, D and L, so the two end centres, the axis and the length
// always agree. A test that edits one of these fields afterwards has to keep the others in step
// itself.
ks_pro_cyl cyl_rec(const V3 &C0, const V3 &D, double r, double L, int orient = 1)
{
    ks_pro_cyl c{};
    const V3 d = unit(D);
    for (int i = 0; i < 3; ++i) {
        c.centre[i] = C0[i];
        c.axis[i] = d[i];
        c.centre1[i] = C0[i] + L * d[i];
    }
    c.radius = r;
    c.len = L;
    c.orient = orient;
    return c;
}

// The slope is given only through the two end radii and the length: r0 belongs to centre0 and r1
// to centre1, so the radius at distance t along the axis is r0 + (r1 - r0) t / L. Radii 0.2 and
// 1.0 over length 0.8 give a 45 degree cone, and r0 = 0 puts the apex at centre0.
ks_pro_cne cne_rec(const V3 &C0, const V3 &D, double r0, double r1, double L, int orient = 1)
{
    ks_pro_cne c{};
    const V3 d = unit(D);
    for (int i = 0; i < 3; ++i) {
        c.centre0[i] = C0[i];
        c.axis[i] = d[i];
        c.centre1[i] = C0[i] + L * d[i];
    }
    c.r0 = r0;
    c.r1 = r1;
    c.len = L;
    c.orient = orient;
    return c;
}

// The axis A does not change the point set of the sphere, but it fixes the poles and so decides
// whether a circle on it counts as a latitude, a meridian or neither. It defaults to z.
ks_pro_sph sph_rec(const V3 &Z, double R, int orient = 1, const V3 &A = {0, 0, 1})
{
    ks_pro_sph s{};
    const V3 a = unit(A);
    for (int i = 0; i < 3; ++i) {
        s.centre[i] = Z[i];
        s.axis[i] = a[i];
    }
    s.radius = R;
    s.orient = orient;
    return s;
}

// Unsigned distance from the unbounded plane. It is a true distance only while p.N has unit
// length, which plane_rec ensures.
double plane_off(const ks_pro_pln &p, const V3 &X)
{
    return std::fabs(dot(sub(X, v3(p.P0)), v3(p.N)));
}

// Distance from the infinite cylinder's side.
double cyl_off(const ks_pro_cyl &c, const V3 &X)
{
    const V3 w = sub(X, v3(c.centre));
    // F is the foot of X on the axis, found by moving from the centre along the unit axis by the
    // projection of w. The ends of the cylinder play no part, so a point beyond them can still
    // give zero.
    const V3 F = add(v3(c.centre), v3(c.axis), dot(w, v3(c.axis)));
    return std::fabs(dist(X, F) - c.radius);
}

double sph_off(const ks_pro_sph &s, const V3 &X)
{
    return std::fabs(dist(X, v3(s.centre)) - s.radius);
}

// -------------------------------------------------------------- plane/plane

SurfacePtr square_at(double z, const V3 &X = {1, 0, 0}, const V3 &Y = {0, 1, 0})
{
    // dom holds the lower corner and then the upper corner in the plane's own parameters, so with
    // unit axes the patch is a square of side 2 centred on P.
    const double P[3] = {0, 0, z}, dom[4] = {-1, -1, 1, 1};
    // The constructor returns a raw pointer, and the SurfacePtr takes it over at once so that it
    // is released even when an assertion ends the test early.
    return SurfacePtr(ks_pln_from_axes_and_box(P, X.data(), Y.data(), dom));
}

TEST(AnalyticPairPlanes, ParallelGapAgainstTolerance)
{
    struct Case {
        double apart;
        // The tolerance is 1e-6, so a separation of 5e-7 still counts as coincident (2) while 2e-6
        // is already two separate planes (0).
        int want;
    } cases[] = {{2e-6, 0}, {5e-7, 2}, {0.0, 2}, {0.3, 0}};
    for (const Case &c : cases) {
        SurfacePtr a = square_at(0.0), b = square_at(c.apart);
        // The sevens and the -1 are markers that no correct result would produce, so an output
        // left alone can be told from one that was written.
        double P[3] = {7, 7, 7}, T[3] = {7, 7, 7}, gap = -1;
        int err = 0;
        EXPECT_EQ(ks_xss_plpl_typ(a.get(), b.get(), 1e-6, P, T, &gap, &err), c.want) << c.apart;
        EXPECT_EQ(err, 0);
        // The gap is reported for both outcomes, coincident or separate, and is the raw
        // separation, not one rounded to zero inside the tolerance.
        EXPECT_NEAR(gap, c.apart, 1e-15) << c.apart;
        EXPECT_EQ(P[0], 7.0); // no line for parallel planes
    }
}

TEST(AnalyticPairPlanes, CrossingPlanesGiveTheirCommonLine)
{
    // A tilted square through the line x = 0.2 of the plane z = 0.1.
    const double a = 0.7;
    const V3 X = {std::cos(a), 0, std::sin(a)}, Y = {0, 1, 0};
    const double P0[3] = {0.2, 0, 0.1}, dom[4] = {-1, -1, 1, 1};
    SurfacePtr A = square_at(0.1);
    SurfacePtr B(ks_pln_from_axes_and_box(P0, X.data(), Y.data(), dom));
    double P[3], T[3], gap = 0;
    int err = 0;
    ASSERT_EQ(ks_xss_plpl_typ(A.get(), B.get(), 1e-6, P, T, &gap, &err), 1);
    EXPECT_EQ(err, 0);
    const V3 NA = {0, 0, 1}, NB = unit(cross(X, Y));
    EXPECT_NEAR(std::fabs(P[2] - 0.1), 0.0, 1e-12);
    EXPECT_NEAR(dot(sub(v3(P), v3(P0)), NB), 0.0, 1e-12);
    // The sign matters as well as the line: the direction is B's normal cross A's normal. Here NB
    // = (-sin 0.7, 0, cos 0.7) and NA = (0, 0, 1) give (0, 1, 0), and exchanging the two surfaces
    // would turn it round.
    const V3 want = unit(cross(NB, NA));
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(T[i], want[i], 1e-12);
}

TEST(AnalyticPairPlanes, CrossingPlanesWhosePatchesStayApart)
{
    // The second square lies wholly above z = 0 and the first wholly on one
    // side of the second's plane.
    const V3 X = unit({1, 0, 1}), Y = {0, 1, 0};
    // The second plane is x - z = 2 and meets z = 0 along x = 2, outside the first square, whose x
    // ends at 1. The second square covers z from about 2.29 to 3.71. The unbounded planes cross,
    // so the answer 0 shows that the patch bounds count.
    const double P0[3] = {5, 0, 3}, dom[4] = {-1, -1, 1, 1};
    SurfacePtr A = square_at(0.0);
    SurfacePtr B(ks_pln_from_axes_and_box(P0, X.data(), Y.data(), dom));
    int err = 0;
    EXPECT_EQ(ks_xss_plpl_typ(A.get(), B.get(), 1e-6, nullptr, nullptr, nullptr, &err), 0);
    EXPECT_EQ(err, 0);
}

TEST(AnalyticPairPlanes, BadInput)
{
    SurfacePtr a = square_at(0.0), b = square_at(1.0);
    int err = 0;
    const V3 P0 = {0, 0, 0}, P1 = {0, 0, 1};
    int e2 = 0;
    SurfacePtr cyl(ks_srf_cyl(P0.data(), P1.data(), 1.0, &e2));
    EXPECT_EQ(ks_xss_plpl_typ(a.get(), cyl.get(), 1e-6, nullptr, nullptr, nullptr, &err), -1);
    EXPECT_EQ(ks_xss_plpl_typ(nullptr, b.get(), 1e-6, nullptr, nullptr, nullptr, &err), -1);
    EXPECT_EQ(ks_xss_plpl_typ(a.get(), b.get(), kNaN, nullptr, nullptr, nullptr, &err), -1);
    // A refusal is told by the return value alone; err stays 0 for a wrong surface type, a null
    // surface and a NaN tolerance alike.
    EXPECT_EQ(err, 0);
}

// ----------------------------------------------------------- plane/cylinder

TEST(AnalyticPairPlaneCylinder, AxisCrossingThePlane)
{
    const ks_pro_cyl cy = cyl_rec({0, 0, 0}, {0, 0, 1}, 1.0, 2.0);
    // Code 2 is the circle cut by a plane square to the axis, and code 1 the ellipse cut by a
    // tilted one. All planes pass through (0, 0, 0.8), so the centre of each section is that same
    // point.
    struct Case {
        V3 N;
        int want;
    } cases[] = {{{0, 0, 1}, 2}, {{0.3, 0, 1}, 1}, {{0, -0.8, 1}, 1}};
    for (const Case &c : cases) {
        const ks_pro_pln pl = plane_rec({0, 0, 0.8}, c.N);
        double X[3];
        EXPECT_EQ(ks_xss_plcy_typ(&pl, &cy, 1e-6, nullptr, nullptr, nullptr, nullptr, nullptr,
                                  nullptr, X),
                  c.want);
        // The centre of the section: on the axis and in the plane.
        EXPECT_LT(plane_off(pl, v3(X)), 1e-12);
        EXPECT_LT(std::hypot(X[0], X[1]), 1e-12);
    }
}

TEST(AnalyticPairPlaneCylinder, AxisMeetingThePlaneBeyondAnEnd)
{
    // The axis leans at cos a = 0.9 to the plane's normal and meets the
    // plane below the start centre.  The start circle reaches down by
    // r sqrt(1 - 0.81) = 0.436: with the centre 0.5 above the plane nothing
    // touches it, with the centre 0.3 above the circle cuts it.
    const V3 D = {std::sqrt(1 - 0.81), 0, 0.9};
    const ks_pro_pln pl = plane_rec({0, 0, 0}, {0, 0, 1});
    for (double h : {0.5, 0.3}) {
        const ks_pro_cyl cy = cyl_rec({0, 0, h}, D, 1.0, 2.0);
        double X[3] = {7, 7, 7};
        const int r = ks_xss_plcy_typ(&pl, &cy, 1e-6, nullptr, nullptr, nullptr, nullptr,
                                      nullptr, nullptr, X);
        // The lowest point of the bounded cylinder is on the start circle.
        const double lowest = h - std::sqrt(1 - 0.81);
        // With h = 0.5 the lowest point is about 0.064 above the plane and the answer is 0. With h
        // = 0.3 it is about 0.136 below, and the answer is 1 although the axis itself meets the
        // plane only before its start.
        EXPECT_EQ(r, lowest > 0 ? 0 : 1) << h;
        if (r == 1) {
            EXPECT_NEAR(X[2], 0.0, 1e-12);
            EXPECT_NEAR(X[0], 0.0, 1e-12);
        }
    }
}

TEST(AnalyticPairPlaneCylinder, AxisParallelToThePlane)
{
    // Cylinder along x at height 0 with radius 1; plane z = c.
    for (int orient : {1, -1}) {
        const ks_pro_cyl cy = cyl_rec({0, 0, 0}, {1, 0, 0}, 1.0, 3.0, orient);
        // Touching gives 3 when the outward radial direction at the contact, times orient, agrees
        // with the plane's normal, and 4 when it opposes it. The top line z = 1 is therefore 3 for
        // orient 1 and 4 for orient -1. A cut such as c = 0.5 gives 5, two lines at y = +-0.866,
        // whatever the orientation.
        struct Case {
            double c;
            int want;
        } cases[] = {{1.0, orient == 1 ? 3 : 4}, {-1.0, orient == 1 ? 4 : 3}, {0.5, 5},
                     {-0.2, 5}, {1.5, 0}};
        for (const Case &c : cases) {
            const ks_pro_pln pl = plane_rec({0, 0, c.c}, {0, 0, 1});
            double P1[3], Q1[3], T1[3], P2[3], Q2[3], T2[3];
            const int r = ks_xss_plcy_typ(&pl, &cy, 1e-6, P1, Q1, T1, P2, Q2, T2, nullptr);
            EXPECT_EQ(r, c.want) << c.c << " " << orient;
            // Codes 3 and 4 fill only the first line, and code 5 fills both. The second set is
            // therefore read only under r == 5, since these arrays start without values.
            if (r >= 3) {
                for (const double *E : {P1, Q1}) {
                    EXPECT_LT(plane_off(pl, v3(E)), 1e-12);
                    EXPECT_LT(cyl_off(cy, v3(E)), 1e-12);
                }
                // The line is trimmed to the cylinder's ends, so its length equals the cylinder's
                // length of 3.
                EXPECT_NEAR(dist(v3(P1), v3(Q1)), 3.0, 1e-12);
                const V3 along = unit(sub(v3(Q1), v3(P1)));
                for (int i = 0; i < 3; ++i)
                    EXPECT_NEAR(T1[i], along[i], 1e-12);
            }
            if (r == 5) {
                for (const double *E : {P2, Q2}) {
                    EXPECT_LT(plane_off(pl, v3(E)), 1e-12);
                    EXPECT_LT(cyl_off(cy, v3(E)), 1e-12);
                }
                // The two lines are distinct and run opposite ways.
                EXPECT_GT(dist(v3(P1), v3(Q2)) + dist(v3(P1), v3(P2)), 1e-3);
                // Compared exactly, not within a tolerance: the second direction has to be the
                // first one negated, with no rounding of its own.
                for (int i = 0; i < 3; ++i)
                    EXPECT_EQ(T2[i], -T1[i]);
                // The second line runs from Q2 to P2 along T2.
                const V3 back = unit(sub(v3(P2), v3(Q2)));
                EXPECT_NEAR(dot(back, v3(T2)), 1.0, 1e-12);
            }
        }
    }
}

TEST(AnalyticPairPlaneCylinder, BadInputIsDegenerate)
{
    const ks_pro_cyl cy = cyl_rec({0, 0, 0}, {1, 0, 0}, 1.0, 3.0);
    ks_pro_pln pl = plane_rec({0, 0, 0}, {0, 0, 1});
    EXPECT_EQ(ks_xss_plcy_typ(nullptr, &cy, 1e-6, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr),
              -1);
    EXPECT_EQ(ks_xss_plcy_typ(&pl, &cy, kNaN, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr),
              -1);
    // The plane is spoilt only after the null and NaN tolerance calls, so that each call has a
    // single bad argument.
    pl.N[0] = kNaN;
    EXPECT_EQ(ks_xss_plcy_typ(&pl, &cy, 1e-6, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr),
              -1);
}

// --------------------------------------------------------------- plane/cone

TEST(AnalyticPairPlaneCone, ApexAndGeneratorCases)
{
    // Apex at the origin, axis z, radius 1 at height 1 (half angle 45 deg).
    const ks_pro_cne cn = cne_rec({0, 0, 0}, {0, 0, 1}, 0.0, 1.0, 1.0);
    // What decides is the angle between the plane's normal and the axis, set against 45 degrees
    // for this cone. {0.3, 0, 1} is about 16.7 degrees off and gives an ellipse (1), {1, 0, 1} is
    // exactly 45 and gives a parabola (3), and {1, 0, 0} is 90 and gives a hyperbola (4). A plane
    // that meets the cone at the apex alone gives 8.
    struct Case {
        const char *what;
        V3 O, N;
        int want;
    } cases[] = {
        {"through the apex, cone on one side", {0, 0, 0}, {0.5, 0, 0.866}, 8},
        {"normal to the axis at the apex", {0, 0, 0}, {0, 0, 1}, 8},
        {"normal to the axis mid-way", {0, 0, 0.5}, {0, 0, 1}, 2},
        {"parallel to a generator", {0, 0, 0.5}, {1, 0, 1}, 3},
        {"steeper than a generator", {0, 0, 0.5}, {0.3, 0, 1}, 1},
        {"parallel to the axis", {0.3, 0, 0}, {1, 0, 0}, 4},
        {"beyond the large end", {0, 0, 1.5}, {0, 0, 1}, 0},
    };
    for (const Case &c : cases) {
        const ks_pro_pln pl = plane_rec(c.O, c.N);
        double X[3] = {7, 7, 7};
        const int r = ks_xss_plcn_typ(&pl, &cn, 1e-6, nullptr, nullptr, nullptr, nullptr,
                                      nullptr, nullptr, X);
        EXPECT_EQ(r, c.want) << c.what;
        if (r == 8) {
            EXPECT_LT(dist(v3(X), {0, 0, 0}), 1e-12) << c.what;
        }
        // Only the sections 1 to 4 are checked for a point in the plane; code 8 has the apex
        // itself to compare with, and code 0 has no point.
        if (r >= 1 && r <= 4) {
            EXPECT_LT(plane_off(pl, v3(X)), 1e-9) << c.what;
        }
    }
}

TEST(AnalyticPairPlaneCone, PlanesThroughTheAxisGiveGenerators)
{
    // A truncated cone (radii 0.5 and 1): a plane through the axis cuts two
    // generators; a plane through the apex of a pointed cone crossing it
    // likewise, both through the apex.
    const ks_pro_cne cut = cne_rec({0, 0, 0}, {0, 0, 1}, 0.5, 1.0, 1.0);
    const ks_pro_cne pointed = cne_rec({0, 0, 0}, {0, 0, 1}, 0.0, 1.0, 1.0);
    // The plane y = 0 contains the axis, so the generators are x = +-(0.5 + 0.5 z) on the
    // truncated cone and x = +-z on the pointed one.
    const ks_pro_pln pl = plane_rec({0, 0, 0}, {0, 1, 0});
    for (const ks_pro_cne *cn : {&cut, &pointed}) {
        double P1[3], Q1[3], T1[3], P2[3], Q2[3], T2[3];
        ASSERT_EQ(ks_xss_plcn_typ(&pl, cn, 1e-6, P1, Q1, T1, P2, Q2, T2, nullptr), 7);
        for (const double *E : {P1, Q1, P2, Q2}) {
            EXPECT_LT(plane_off(pl, v3(E)), 1e-12);
            // On the cone's side: radius equals r0 + (r1 - r0) z.
            EXPECT_NEAR(std::hypot(E[0], E[1]), cn->r0 + (cn->r1 - cn->r0) * E[2], 1e-12);
        }
        EXPECT_NEAR(dot(unit(sub(v3(Q1), v3(P1))), v3(T1)), 1.0, 1e-12);
        // Both directions run from P to Q here. This differs from the plane/cylinder pair, where
        // the second direction runs from Q2 to P2, so code that handles both pairs cannot treat
        // the ends alike.
        EXPECT_NEAR(dot(unit(sub(v3(Q2), v3(P2))), v3(T2)), 1.0, 1e-12);
        // The two generators lie on opposite sides of the axis.
        EXPECT_LT((P1[0] + Q1[0]) * (P2[0] + Q2[0]), 0.0);
    }
}

TEST(AnalyticPairPlaneCone, TouchingAlongAGenerator)
{
    const ks_pro_cne cn = cne_rec({0, 0, 0}, {0, 0, 1}, 0.2, 1.0, 0.8);
    // Cone radius at height z is 0.2 + z; its generator at angle 0 is
    // (0.2 + z, 0, z), lying in the plane x - z = 0.2.
    const ks_pro_pln pl = plane_rec({0.2, 0, 0}, {1, 0, -1});
    double P1[3], Q1[3], T1[3];
    const int r = ks_xss_plcn_typ(&pl, &cn, 1e-6, P1, Q1, T1, nullptr, nullptr, nullptr,
                                  nullptr);
    // The test does not fix which of the two touching codes belongs to which orientation. It
    // accepts either one here and then requires the flipped cone to give the other.
    ASSERT_TRUE(r == 5 || r == 6) << r;
    EXPECT_LT(dist(v3(P1), {0.2, 0, 0}), 1e-9);
    EXPECT_LT(dist(v3(Q1), {1.0, 0, 0.8}), 1e-9);
    // The other orientation takes the other code.
    const ks_pro_cne flipped = cne_rec({0, 0, 0}, {0, 0, 1}, 0.2, 1.0, 0.8, -1);
    const int q = ks_xss_plcn_typ(&pl, &flipped, 1e-6, nullptr, nullptr, nullptr, nullptr,
                                  nullptr, nullptr, nullptr);
    EXPECT_EQ(q, r == 5 ? 6 : 5);
}

TEST(AnalyticPairPlaneCone, DegenerateCones)
{
    // Both end radii are below the 1e-6 tolerance, so the cone is no more than a line to the
    // classifier. The plane crosses its axis at mid-height, so the refusal comes from the cone and
    // not from a miss.
    const ks_pro_cne thin = cne_rec({0, 0, 0}, {0, 0, 1}, 0.0, 1e-7, 1.0);
    const ks_pro_pln pl = plane_rec({0, 0, 0.5}, {1, 0, 1});
    EXPECT_EQ(ks_xss_plcn_typ(&pl, &thin, 1e-6, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr),
              -1);
    EXPECT_EQ(ks_xss_plcn_typ(&pl, nullptr, 1e-6, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr),
              -1);
}

// ---------------------------------------------------------- cylinder/sphere

TEST(AnalyticPairCylinderSphere, CentredOnTheAxis)
{
    const ks_pro_cyl cy = cyl_rec({0, 0, 0}, {0, 0, 1}, 1.0, 4.0, 1);
    // The sphere meets the side at height z +- sqrt(R^2 - 1), and only circles within 0 to 4
    // count. For z = 2, R = 1.5 these are 0.882 and 3.118, so both count (7). For z = 0.5 they are
    // -0.618 and 1.618, so one counts, as 5 or 6 by orientation. R = 1 touches along one circle,
    // as 3 or 4.
    struct Case {
        double z, R;
        int orient, want;
    } cases[] = {
        {2.0, 1.0, 1, 3},  {2.0, 1.0, -1, 4}, {2.0, 1.5, 1, 7},  {2.0, 0.5, 1, 0},
        {0.5, 1.5, 1, 5},  {0.5, 1.5, -1, 6}, {6.0, 1.5, 1, 0}, {-3, 1.0, 1, 0},
    };
    for (const Case &c : cases) {
        const ks_pro_sph sp = sph_rec({0, 0, c.z}, c.R, c.orient);
        double P[3] = {7, 7, 7}, Q[3] = {7, 7, 7};
        const int r = ks_xss_cysp_typ(&cy, &sp, 1e-6, P, Q, nullptr);
        EXPECT_EQ(r, c.want) << c.z << " " << c.R << " " << c.orient;
        // Every circle reported lies on both: radius 1 about the axis, on
        // the sphere.
        const double h = std::sqrt(std::max(c.R * c.R - 1.0, 0.0));
        if (r == 3 || r == 4 || r == 5 || r == 7) {
            EXPECT_LT(std::hypot(P[0], P[1]), 1e-12);
            EXPECT_NEAR(std::fabs(P[2] - c.z), h, 1e-12);
        }
        // Code 6 delivers its single circle in Q, whereas 3, 4 and 5 use P; only code 7 fills
        // both. A caller has to choose the output by the code.
        if (r == 6 || r == 7) {
            EXPECT_LT(std::hypot(Q[0], Q[1]), 1e-12);
            EXPECT_NEAR(std::fabs(Q[2] - c.z), h, 1e-12);
        }
        // The two circles must be different ones: their true separation is 2 sqrt(1.25), about
        // 2.24.
        if (r == 7) {
            EXPECT_GT(std::fabs(P[2] - Q[2]), 1.0);
        }
    }
}

TEST(AnalyticPairCylinderSphere, OffTheAxis)
{
    const ks_pro_cyl cy = cyl_rec({0, 0, 0}, {0, 0, 1}, 1.0, 4.0, 1);
    // With the centre at distance d from the axis, the nearest part of the side is |d - 1| away,
    // and the sphere touches when that equals R: 3 - 1 = 2 from outside, 1 - 0.5 = 0.5 from
    // inside. In the last case the sphere's centre is above the end z = 4, but its section there
    // has radius 0.866 about x = 0.5 and crosses the end circle.
    struct Case {
        V3 Z;
        double R;
        int want;
    } cases[] = {
        {{1.5, 0, 2}, 1.0, 1},   // crossing: a general curve
        {{3.0, 0, 2}, 2.0, 2},   // touching from outside
        {{0.5, 0, 2}, 0.5, 2},   // touching from inside
        {{0.2, 0, 2}, 0.5, 0},   // inside, not reaching
        {{5.0, 0, 2}, 1.0, 0},   // far
        {{0.5, 0, 4.5}, 1.0, 1}, // reaching the end circle beyond the end
    };
    for (const Case &c : cases) {
        const ks_pro_sph sp = sph_rec(c.Z, c.R);
        double X[3];
        const int r = ks_xss_cysp_typ(&cy, &sp, 1e-6, nullptr, nullptr, X);
        EXPECT_EQ(r, c.want) << c.Z[0] << " " << c.R;
        if (r == 2) {
            EXPECT_LT(cyl_off(cy, v3(X)), 1e-12);
            EXPECT_LT(sph_off(sp, v3(X)), 1e-12);
        }
    }
}

// ------------------------------------------------------------ sphere/sphere

TEST(AnalyticPairSpheres, Classes)
{
    // The centre distance d is compared with RA + RB and |RA - RB|. Beyond the sum the spheres are
    // apart (1), and at the sum they touch outside (3). At the difference they touch inside (2),
    // and below it one lies within the other (0). Between the two they cross (5), as with d =
    // 1.118 between 0.2 and 2.2. Code 4 needs equal centres and equal radii.
    struct Case {
        const char *what;
        V3 ZB;
        double RA, RB;
        int want;
    } cases[] = {
        {"unit spheres 2 apart", {2, 0, 0}, 1, 1, 3},
        {"coincident", {0, 0, 0}, 1, 1, 4},
        {"apart", {3, 0, 0}, 1, 1, 1},
        {"concentric", {0, 0, 0}, 1, 2, 0},
        {"B inside A", {0.2, 0, 0}, 2, 1, 0},
        {"B touching A inside", {1, 0, 0}, 2, 1, 2},
        {"A touching B inside", {1, 0, 0}, 1, 2, 2},
        {"crossing", {1, 0.5, 0}, 1, 1.2, 5},
    };
    for (const Case &c : cases) {
        const ks_pro_sph A = sph_rec({0, 0, 0}, c.RA), B = sph_rec(c.ZB, c.RB);
        double gap = -1, P[3], T[3], rho = -1;
        int tA = 0, tB = 0;
        const int r = ks_xss_spsp_typ(&A, &B, 1e-6, &gap, P, T, &rho, &tA, &tB);
        EXPECT_EQ(r, c.want) << c.what;
        // The gap measures how far the two records are from being the same sphere, not the space
        // between the surfaces. Two unit spheres that touch with centres 2 apart report 2, and
        // only coincident ones report 0.
        EXPECT_NEAR(gap, std::fabs(c.RB - c.RA) + norm(c.ZB), 1e-15) << c.what;
        if (r == 2 || r == 3) {
            EXPECT_LT(sph_off(A, v3(P)), 1e-12) << c.what;
            EXPECT_LT(sph_off(B, v3(P)), 1e-12) << c.what;
        }
        if (r == 5) {
            // Sample the circle: every point on both spheres.
            const V3 t = v3(T);
            EXPECT_NEAR(norm(t), 1.0, 1e-12);
            const V3 e1 = unit(cross(t, {0, 0, 1})), e2 = cross(t, e1);
            for (int k = 0; k < 12; ++k) {
                const double a = 2 * kPi * k / 12;
                const V3 X = add(add(v3(P), e1, rho * std::cos(a)), e2, rho * std::sin(a));
                EXPECT_LT(sph_off(A, X), 1e-12) << c.what;
                EXPECT_LT(sph_off(B, X), 1e-12) << c.what;
            }
            // The circle's axis is square to the pole axis z, but its plane misses the centre of
            // either sphere and so the poles. It is therefore neither latitude nor meridian, and
            // both types are 1.
            EXPECT_EQ(tA, 1);
            EXPECT_EQ(tB, 1);
        }
    }
}

TEST(AnalyticPairSpheres, CircleAxisFollowsOrientations)
{
    const ks_pro_sph A = sph_rec({0, 0, 0}, 1, 1);
    for (int ob : {1, -1}) {
        const ks_pro_sph B = sph_rec({0, 0, 1}, 1, ob);
        double P[3], T[3], rho = 0;
        int tA = 0, tB = 0;
        ASSERT_EQ(ks_xss_spsp_typ(&A, &B, 1e-6, nullptr, P, T, &rho, &tA, &tB), 5);
        // Reversing B turns the circle's axis round while its centre and radius stay the same, so
        // the sense of the curve carries the orientations.
        EXPECT_NEAR(T[2], ob == 1 ? -1.0 : 1.0, 1e-15);
        EXPECT_NEAR(P[2], 0.5, 1e-15);
        EXPECT_NEAR(rho, std::sqrt(0.75), 1e-15);
        // The circle is a latitude of both (pole axes along z).
        EXPECT_EQ(tA, 2);
        EXPECT_EQ(tB, 2);
    }
}

// ------------------------------------------------------------- plane/sphere

TEST(AnalyticPairPlaneSphere, TouchingCuttingMissing)
{
    const ks_pro_sph sp = sph_rec({0, 0, 0}, 1.0, 1, {0, 0, 1});
    // Distance to the centre settles 0 (miss) and 4 (touch). For a real cut the type of the circle
    // is the answer: 2 for a latitude, 3 for a meridian, 1 for any other. The plane x = 0.2 gives
    // 1 because it is parallel to the pole axis but does not contain it.
    struct Case {
        V3 O, N;
        int want;
    } cases[] = {
        {{0, 0, 1}, {0, 0, 1}, 4},      {{0, 0, -1}, {0, 0, 1}, 4},
        {{0, 0, 1.5}, {0, 0, 1}, 0},    {{0, 0, 0.5}, {0, 0, 1}, 2},
        {{0, 0, 0}, {1, 0, 0}, 3},      {{0.2, 0, 0}, {1, 0, 0}, 1},
        {{0, 0, 0.3}, {0.3, 0, 1}, 1},  {{0, 0, 1 + 5e-7}, {0, 0, 1}, 4},
    };
    for (const Case &c : cases) {
        const ks_pro_pln pl = plane_rec(c.O, c.N);
        double P[3], rho = -1;
        const int r = ks_xss_plsp_typ(&pl, &sp, 1e-6, P, &rho);
        EXPECT_EQ(r, c.want) << c.O[0] << " " << c.O[2];
        if (r == 0)
            continue;
        EXPECT_LT(plane_off(pl, v3(P)), 1e-12);
        // The plane at 1 + 5e-7 misses the sphere by less than the tolerance and still counts as
        // touching, with radius exactly 0. The point returned lies in the plane, so its distance
        // from the sphere can be as large as the tolerance.
        if (r == 4) {
            EXPECT_EQ(rho, 0.0);
            EXPECT_LT(sph_off(sp, v3(P)), 1e-6);
        } else {
            // A point of the circle lies on the sphere.
            const V3 n = v3(pl.N), e = unit(cross(n, {0, 1, 0.1}));
            // e is a unit vector in the plane, because it is a cross product with the normal. The
            // helper direction {0, 1, 0.1} is parallel to none of the normals in the table, so
            // that product does not vanish.
            EXPECT_LT(sph_off(sp, add(v3(P), e, rho)), 1e-12);
        }
    }
}

TEST(AnalyticPairPlaneSphere, CircleTypes)
{
    const ks_pro_sph sp = sph_rec({1, 2, 3}, 2.0, 1, {0, 1, 0});
    const double P[3] = {1, 2, 3};
    const double lat[3] = {0, 1, 0}, mer[3] = {1, 0, 0}, gen[3] = {0.6, 0.8, 0};
    // The pole axis here is y. A circle normal along it is a latitude (2), and a normal square to
    // it with the circle centred on the sphere's centre is a meridian (3).
    EXPECT_EQ(ks_circ_sph_typ(&sp, P, lat, 1e-6, KS_tol_ortho), 2);
    EXPECT_EQ(ks_circ_sph_typ(&sp, P, mer, 1e-6, KS_tol_ortho), 3);
    EXPECT_EQ(ks_circ_sph_typ(&sp, P, gen, 1e-6, KS_tol_ortho), 1);
    // Nearly through the axis but missing the poles: not a meridian.
    const double off[3] = {1.1, 2, 3};
    EXPECT_EQ(ks_circ_sph_typ(&sp, off, mer, 1e-6, KS_tol_ortho), 1);
    // Type 1, the general circle, is also the answer for a null sphere, so 1 alone does not prove
    // that the input was sound.
    EXPECT_EQ(ks_circ_sph_typ(nullptr, P, mer, 1e-6, KS_tol_ortho), 1);
}

// ------------------------------------------------------------- circle/plane

TEST(AnalyticPairCirclePlane, Cases)
{
    const double O[3] = {0, 0, 0}, N[3] = {0, 0, 1};
    // The return value is the number of isolated points. A circle lying in the plane therefore
    // gives 0, the same as a miss. The tilted circle reaches 2 * 0.447 = 0.894 up and down from a
    // centre only 0.3 below the plane, hence two points.
    struct Case {
        const char *what;
        V3 M, A;
        double rho;
        int want;
    } cases[] = {
        {"parallel", {0, 0, 0.5}, {0, 0, 1}, 1.0, 0},
        {"in the plane", {0, 0, 0}, {0, 0, 1}, 1.0, 0},
        {"upright, centre 0.5 away", {0, 0, 0.5}, {1, 0, 0}, 1.0, 2},
        {"upright, touching", {0, 0, 1.0}, {1, 0, 0}, 1.0, 1},
        {"upright, missing", {0, 0, 1.5}, {1, 0, 0}, 1.0, 0},
        {"tilted", {0, 0, -0.3}, {0.3, 0.4, 1}, 2.0, 2},
    };
    for (const Case &c : cases) {
        const V3 A = unit(c.A);
        // Room for two points of three coordinates each, the second starting at X + 3. Only the
        // first r of them are read.
        double X[6];
        const int r = ks_x_circ_ipl(c.M.data(), A.data(), c.rho, O, N, KS_tol_machsqrt,
                                    1e-6, X);
        EXPECT_EQ(r, c.want) << c.what;
        for (int k = 0; k < r; ++k) {
            const V3 Y = v3(X + 3 * k);
            EXPECT_NEAR(Y[2], 0.0, 1e-12) << c.what;
            EXPECT_NEAR(dist(Y, c.M), c.rho, 1e-12) << c.what;
            EXPECT_NEAR(dot(sub(Y, c.M), A), 0.0, 1e-12) << c.what;
        }
        if (r == 2) {
            EXPECT_GT(dist(v3(X), v3(X + 3)), 1e-3);
        }
    }
    double X[6];
    const double M[3] = {0, 0, 0.5}, A[3] = {1, 0, 0};
    // With radius 1 and a valid output this upright circle would give two points, so each 0 below
    // comes from the one argument that is bad.
    EXPECT_EQ(ks_x_circ_ipl(M, A, kNaN, O, N, 1e-8, 1e-6, X), 0);
    EXPECT_EQ(ks_x_circ_ipl(M, A, 0.0, O, N, 1e-8, 1e-6, X), 0);
    EXPECT_EQ(ks_x_circ_ipl(M, A, 1.0, O, N, 1e-8, 1e-6, nullptr), 0);
}

TEST(AnalyticPairBadInput, NonFiniteRecordsGiveTheNeutralAnswer)
{
    ks_pro_sph sp = sph_rec({0, 0, 0}, 1.0), other = sph_rec({1, 0, 0}, 1.0);
    ks_pro_cyl cy = cyl_rec({0, 0, 0}, {0, 0, 1}, 1.0, 2.0);
    ks_pro_pln pl = plane_rec({0, 0, 0.5}, {0, 0, 1});
    double P[3], Q[3], X[3], T[3], gap = -1, rho = -1;
    int tA = 0, tB = 0;
    // Sound records first: each pair meets.
    EXPECT_EQ(ks_xss_spsp_typ(&sp, &other, 1e-6, &gap, P, T, &rho, &tA, &tB), 5);
    // The sphere just touches the cylinder along its start circle z = 0, which still counts as
    // being within the ends.
    EXPECT_EQ(ks_xss_cysp_typ(&cy, &sp, 1e-6, P, Q, X), 3);
    EXPECT_EQ(ks_xss_plsp_typ(&pl, &sp, 1e-6, P, &rho), 2);
    sp.radius = kNaN;
    EXPECT_EQ(ks_xss_spsp_typ(&sp, &other, 1e-6, &gap, P, T, &rho, &tA, &tB), 0);
    EXPECT_EQ(ks_xss_cysp_typ(&cy, &sp, 1e-6, P, Q, X), 0);
    EXPECT_EQ(ks_xss_plsp_typ(&pl, &sp, 1e-6, P, &rho), 0);
    // The radius is made sound again so that the NaN tolerance is the only fault in the next three
    // calls.
    sp.radius = 1.0;
    EXPECT_EQ(ks_xss_spsp_typ(&sp, &other, kNaN, &gap, P, T, &rho, &tA, &tB), 0);
    EXPECT_EQ(ks_xss_cysp_typ(&cy, &sp, kNaN, P, Q, X), 0);
    EXPECT_EQ(ks_xss_plsp_typ(&pl, &sp, kNaN, P, &rho), 0);
    cy.axis[2] = kNaN;
    EXPECT_EQ(ks_xss_cysp_typ(&cy, &sp, 1e-6, P, Q, X), 0);
    EXPECT_EQ(ks_xss_cysp_typ(nullptr, &sp, 1e-6, P, Q, X), 0);
    EXPECT_EQ(ks_xss_spsp_typ(nullptr, &sp, 1e-6, &gap, P, T, &rho, &tA, &tB), 0);
    EXPECT_EQ(ks_xss_plsp_typ(&pl, nullptr, 1e-6, P, &rho), 0);
    const double N[3] = {0, 0, 1}, bad[3] = {kNaN, 0, 0};
    // The neutral answer for a circle type is 1, not 0, as with the null sphere above.
    EXPECT_EQ(ks_circ_sph_typ(&sp, bad, N, 1e-6, KS_tol_ortho), 1);
}

} // namespace
