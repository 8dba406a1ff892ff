// Closest points into the base library's values: feet of perpendiculars on
// lines and on a scaled plane, and the local projection's snapping onto
// domain edges within the knot tolerance.

#include <gtest/gtest.h>

#include <cmath>

#include "ks_test.h"
#include "linear_values.h"
#include "core/tolerance.h"
#include "object/parametric/parametric.h"
#include "object/spline/spline_record.h"
#include "object_layer/values/value_closest_points.h"
#include "spline_fixtures.h"
#include "surface_fixtures.h"
#include "topology_fixtures.h"

using zmLinear::Point;
using zmLinear::Point2;

namespace {

// S(u, v) = (2u, 3v, 0) over [0, 1]^2.
ks_surface *scaled_plane()
{
    return srftest::make_surface(3, 1, 1, {0, 1}, {0, 1}, {0, 0, 0, 2, 0, 0, 0, 3, 0, 2, 3, 0});
}

void free_surface(ks_surface *s)
{
    ks_ob *o = s;
    ks_delete(&o);
}

} // namespace

TEST(ValueClosestPoints, FeetOnLines)
{
    KsCountingMemory mem;
    // x-axis segment from (0, 0, 0) to (2, 0, 0) over [0, 4]: the foot of
    // (x, y, z) is at t = 2x.
    ks_spline *bs3 = clamped_spline(1, {0, 4}, {{0, 0, 0}, {2, 0, 0}});
    ks_spline *bs2 = clamped_spline(1, {0, 4}, {{0, 0}, {2, 0}});
    ks_curve *crv = curve_of_spline(clamped_spline(1, {0, 4}, {{0, 0}, {2, 0}}));
    for (double x : {0.25, 1.0, 1.9}) {
        SCOPED_TRACE(x);
        double t = -1;
        EXPECT_EQ(zmKS::closestPoint(bs3, Point(x, 1.5, -2), t), 0);
        EXPECT_NEAR(t, 2 * x, 1e-9);
        t = -1;
        EXPECT_EQ(zmKS::closestPoint(bs2, Point2(x, -3), t), 0);
        EXPECT_NEAR(t, 2 * x, 1e-9);
        t = -1;
        EXPECT_EQ(zmKS::closestPoint(crv, Point2(x, 0.5), t), 0);
        EXPECT_NEAR(t, 2 * x, 1e-9);
        // A plane point for a plane spline given in three coordinates.
        t = -1;
        EXPECT_EQ(zmKS::closestPoint(bs2, Point(x, 7, 0), t), 0);
        EXPECT_NEAR(t, 2 * x, 1e-9);
    }
    // A 3-D spline cannot take a point of two coordinates.
    double t = 42;
    EXPECT_EQ(zmKS::closestPoint(bs3, Point2(1, 1), t), -1);
    EXPECT_EQ(t, 42);
    EXPECT_EQ(zmKS::closestPoint(static_cast<ks_spline *>(nullptr), Point(1, 1, 1), t), -1);
    ks_db_bs(&bs3);
    ks_db_bs(&bs2);
    ks_ob *c = crv;
    ks_delete(&c);
    EXPECT_EQ(mem.live(), 0u);
}

TEST(ValueClosestPoints, FeetOnSurfacesAndFaces)
{
    KsCountingMemory mem;
    ks_surface *srf = scaled_plane();
    ks_face *face = topotest::hand_face(scaled_plane(), 1, topotest::polygon_ring(topotest::unit_square_ccw()));
    for (const Point2 want : {Point2(0.5, 0.5), Point2(0.1, 0.8), Point2(0.93, 0.02)}) {
        SCOPED_TRACE(testing::Message() << want.x << ", " << want.y);
        const Point P(2 * want.x, 3 * want.y, 4.0);
        Point2 uv;
        EXPECT_GE(zmKS::closestPoint(srf, P, uv), 0);
        EXPECT_NEAR(uv.x, want.x, 1e-9);
        EXPECT_NEAR(uv.y, want.y, 1e-9);
        Point2 fuv;
        EXPECT_GE(zmKS::closestPoint(face, P, fuv), 0);
        EXPECT_NEAR(fuv.x, want.x, 1e-9);
        EXPECT_NEAR(fuv.y, want.y, 1e-9);
    }
    Point2 uv(3, 3);
    EXPECT_EQ(zmKS::closestPoint(static_cast<ks_face *>(nullptr), Point(1, 1, 1), uv), -1);
    Point p(1, 1, 1);
    EXPECT_FALSE(zmKS::closestPointNearUV(static_cast<ks_face *>(nullptr), p, uv, 1e-9));
    EXPECT_EQ(uv.x, 3);
    free_surface(srf);
    topotest::free_hand_face(face);
    EXPECT_EQ(mem.live(), 0u);
}

TEST(ValueClosestPoints, LocalProjectionSnapsOntoEdgesWithinTheKnotTolerance)
{
    KsCountingMemory mem;
    ks_surface *srf = scaled_plane();
    ks_face *face = topotest::hand_face(scaled_plane(), 0, topotest::polygon_ring(topotest::unit_square_ccw()));
    const double k = KS_tol_knot;
    struct Case {
        const char *name;
        Point2 start;
        Point2 foot; // the exact foot's uv
        Point2 want; // the uv answered
    } cases[] = {
        {"inside", {0.4, 0.4}, {0.5, 0.55}, {0.5, 0.55}},
        {"near the corner (1, 1)", {0.95, 0.95}, {1 - 0.3 * k, 1 - 0.4 * k}, {1, 1}},
        {"near the corner (0, 0)", {0.05, 0.02}, {0.3 * k, 0.2 * k}, {0, 0}},
        {"near u = 1 only", {0.9, 0.5}, {1 - 0.5 * k, 0.5}, {1, 0.5}},
        {"close, not within the tolerance", {0.9, 0.5}, {1 - 1e-6, 0.5}, {1 - 1e-6, 0.5}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (bool on_face : {false, true}) {
            Point P(2 * c.foot.x, 3 * c.foot.y, 1.5);
            Point2 uv = c.start;
            const bool ok = on_face ? zmKS::closestPointNearUV(face, P, uv, 1e-12)
                                    : zmKS::closestPointNearUV(srf, P, uv, 1e-12);
            ASSERT_TRUE(ok);
            // A snapped coordinate lies exactly on the edge; the others are
            // the iteration's foot.
            if (c.want.x != c.foot.x)
                EXPECT_EQ(uv.x, c.want.x);
            else
                EXPECT_NEAR(uv.x, c.want.x, 1e-11);
            if (c.want.y != c.foot.y)
                EXPECT_EQ(uv.y, c.want.y);
            else
                EXPECT_NEAR(uv.y, c.want.y, 1e-11);
            // The point answered is the surface's at the uv answered.
            double S[3];
            ASSERT_GE(ks_eval2_0(uv.x, uv.y, srf, S), 0);
            EXPECT_NEAR(P.x, S[0], 1e-11);
            EXPECT_NEAR(P.y, S[1], 1e-11);
            if (c.want.x != c.foot.x || c.want.y != c.foot.y) {
                EXPECT_EQ(P.x, S[0]);
                EXPECT_EQ(P.y, S[1]);
            }
            EXPECT_NEAR(P.z, 0.0, 1e-12);
        }
    }
    free_surface(srf);
    topotest::free_hand_face(face);
    EXPECT_EQ(mem.live(), 0u);
}
