// Domains, boxes, planarity and straightness as the base library's values,
// against shapes whose answers are known by construction: lines, a cubic
// in a tilted plane, a helix, the plane z = 0 and the twisted patch
// (u, v, uv).

#include <gtest/gtest.h>

#include <cmath>

#include "ks_test.h"
#include "linear_values.h"
#include "core/tolerance.h"
#include "object/model/generic.h"
#include "object/spline/spline_record.h"
#include "object_layer/compact_spline/compact_spline.h"
#include "eval/compact/compact_surface.h"
#include "object_layer/values/value_shape_queries.h"
#include "spline_fixtures.h"
#include "surface_fixtures.h"
#include "topology_fixtures.h"

using zmLinear::ParamLine;
using zmLinear::Plane;
using zmLinear::Range1d;
using zmLinear::Range3d;

namespace {

// Only the local copy of the pointer is handed to ks_delete. The caller's variable keeps the old
// address and must not be used afterwards.
void free_ob(void *p)
{
    ks_ob *o = p;
    ks_delete(&o);
}

// The default bound suits values copied or computed in a few steps; callers pass a wider eps where
// the result is less direct.
template <class A> void expect3(const A &a, double x, double y, double z, double eps = 1e-12)
{
    EXPECT_NEAR(a[0], x, eps);
    EXPECT_NEAR(a[1], y, eps);
    EXPECT_NEAR(a[2], z, eps);
}

ks_surface *twisted()
{
    return srftest::make_surface(3, 1, 1, {0, 1}, {0, 1}, {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 1});
}

} // namespace

// The domain runs between the outer breaks, so the inner break 3.5 must not appear: the cubic
// answers [2, 5].
TEST(ValueShapeQueries, DomainsOfKernelAndCompactObjects)
{
    KsCountingMemory mem;
    ks_spline *bs = clamped_spline(3, {2, 3.5, 5}, {{0, 0, 0}, {1, 0, 0}, {2, 1, 0}, {3, 1, 1}, {4, 0, 1}});
    Range1d t;
    EXPECT_EQ(zmKS::domain(bs, t), 0);
    EXPECT_TRUE(t.valid);
    EXPECT_EQ(t.min, 2);
    EXPECT_EQ(t.max, 5);
    Range1d ct;
    // The compact spline is a temporary that is gone after this statement; ct holds plain numbers
    // and remains usable.
    zmKS::domain(zmKS::ksCompactSpline(bs), ct);
    EXPECT_EQ(ct.min, 2);
    EXPECT_EQ(ct.max, 5);
    // Four different bounds, so that exchanging u with v or min with max cannot pass.
    ks_surface *srf = topotest::plane(1, 3, -1, 2);
    Range1d u, v;
    EXPECT_EQ(zmKS::domain(srf, u, v), 0);
    EXPECT_EQ(u.min, 1);
    EXPECT_EQ(u.max, 3);
    EXPECT_EQ(v.min, -1);
    EXPECT_EQ(v.max, 2);
    Range1d cu, cv;
    zmKS::domain(zmKS::ksCompactSurface(srf), cu, cv);
    EXPECT_EQ(cu.min, 1);
    EXPECT_EQ(cu.max, 3);
    EXPECT_EQ(cv.min, -1);
    EXPECT_EQ(cv.max, 2);
    // Failures set nothing.
    Range1d none;
    EXPECT_NE(zmKS::domain(static_cast<ks_spline *>(nullptr), none), 0);
    zmKS::domain(zmKS::ksCompactSpline(), none);
    zmKS::domain(zmKS::ksCompactSurface(), none, none);
    EXPECT_FALSE(none.valid);
    ks_db_bs(&bs);
    free_ob(srf);
    EXPECT_EQ(mem.live(), 0u);
}

// The line falls in y while it rises in x and z, so its lowest corner (1, -1, 3) is neither end
// point. Each coordinate has to be compared on its own.
TEST(ValueShapeQueries, BoxesFromMinToMaxCorner)
{
    KsCountingMemory mem;
    ks_spline *line = clamped_spline(1, {0, 1}, {{1, 2, 3}, {4, -1, 5}});
    Range3d r;
    zmKS::box(line, r);
    EXPECT_TRUE(r.valid);
    EXPECT_FALSE(r.unbounded);
    expect3(r.min, 1, -1, 3);
    expect3(r.max, 4, 2, 5);
    Range3d c;
    zmKS::box(zmKS::ksCompactSpline(line), c);
    expect3(c.min, 1, -1, 3);
    expect3(c.max, 4, 2, 5);
    // A plane spline: the missing coordinate is 0.
    ks_spline *flat = clamped_spline(1, {0, 1}, {{1, 2}, {-4, 3}});
    // r still holds the box of the first line. The box is replaced and not extended: keeping the
    // old corner would leave a maximum of (4, 3, 5) instead of (1, 3, 0).
    zmKS::box(flat, r);
    expect3(r.min, -4, 2, 0);
    expect3(r.max, 1, 3, 0);
    // The twisted patch's control points span the unit cube.
    ks_surface *srf = twisted();
    zmKS::box(zmKS::ksCompactSurface(srf), c);
    expect3(c.min, 0, 0, 0);
    expect3(c.max, 1, 1, 1);
    ks_face *face = topotest::hand_face(topotest::plane(0, 2, 0, 1), 0,
                                        topotest::polygon_ring({{0, 0}, {2, 0}, {2, 1}, {0, 1}}));
    zmKS::box(face, r);
    // The bound for the face's box is 1e-9, wider than the 1e-12 used for the spline boxes.
    expect3(r.min, 0, 0, 0, 1e-9);
    expect3(r.max, 2, 1, 0, 1e-9);
    // Nothing to box: all of space.
    for (int k = 0; k < 3; ++k) {
        Range3d u;
        if (k == 0)
            zmKS::box(static_cast<ks_spline *>(nullptr), u);
        else if (k == 1)
            zmKS::box(static_cast<ks_face *>(nullptr), u);
        else
            zmKS::box(zmKS::ksCompactSpline(), u);
        EXPECT_TRUE(u.unbounded);
        EXPECT_EQ(u.min[0], -HUGE_VAL);
        EXPECT_EQ(u.max[2], HUGE_VAL);
    }
    ks_db_bs(&line);
    ks_db_bs(&flat);
    free_ob(srf);
    topotest::free_hand_face(face);
    EXPECT_EQ(mem.live(), 0u);
}

// The answers form a scale: 0 for a null object, 1 for a straight line, 2 for a plane curve, 3 for
// one with no plane to report. A curve shrunk to one point falls under 3 and not under 1.
TEST(ValueShapeQueries, PlanarityOfSplinesCurvesAndSurfaces)
{
    KsCountingMemory mem;
    // One component of the unit normal (1, 1, 1) / sqrt(3) of the plane x + y + z = 1.
    const double r3 = 1 / std::sqrt(3.0);
    // A straight line: 1, its normal along the line, through the start.
    ks_spline *line = clamped_spline(1, {0, 1}, {{1, 1, 1}, {4, 5, 1}});
    // A cubic in the plane x + y + z = 1.
    ks_spline *tilted = clamped_spline(3, {0, 1}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {2, -1, 0}});
    // Control points on a helix of radius 1 and pitch 2.
    ks_spline *helix = clamped_spline(3, {0, 1}, {{1, 0, 0}, {0, 1, 0.5}, {-1, 0, 1}, {0, -1, 1.5}});
    // All control points coincide, so neither a direction nor a plane can be derived from them.
    ks_spline *point = clamped_spline(2, {0, 1}, {{2, 2, 2}, {2, 2, 2}, {2, 2, 2}});
    struct Case {
        const char *name;
        ks_spline *bs;
        int want;
    } cases[] = {{"line", line, 1}, {"tilted cubic", tilted, 2}, {"helix", helix, 3}, {"one point", point, 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A recognizable starting plane, needed to prove that answer 3 writes nothing.
        Plane pl(zmLinear::Point(9, 9, 9), zmLinear::Vector(0, 0, 1));
        EXPECT_EQ(zmKS::isPlanar(c.bs, pl, 1e-6), c.want);
        // The curve takes a copy, because freeing it also frees its spline, while c.bs is still
        // needed until the end of the test.
        ks_curve *crv = curve_of_spline(static_cast<ks_spline *>(ks_copy(c.bs)));
        Plane pc;
        EXPECT_EQ(zmKS::isPlanar(crv, pc, 1e-6), c.want);
        free_ob(crv);
        if (c.want == 1) {
            expect3(pl.point, 1, 1, 1);
            // The line's direction is (3, 4, 0) with length 5, hence (0.6, 0.8, 0).
            expect3(pl.normal, 0.6, 0.8, 0);
        } else if (c.want == 2) {
            expect3(pl.point, 1, 0, 0);
            // The absolute value leaves the normal's sense open. For a unit normal the product
            // reaches 1 only when it is parallel to (1, 1, 1).
            EXPECT_NEAR(std::fabs(pl.normal.x * r3 + pl.normal.y * r3 + pl.normal.z * r3), 1.0, 1e-12);
        } else {
            // Left as it was.
            expect3(pl.point, 9, 9, 9);
            expect3(pl.normal, 0, 0, 1);
        }
    }
    Plane pl;
    // Null gives 0, distinct from the 3 of a curve that was examined and found not planar.
    EXPECT_EQ(zmKS::isPlanar(static_cast<ks_spline *>(nullptr), pl, 1e-6), 0);
    EXPECT_EQ(zmKS::isPlanar(static_cast<ks_curve *>(nullptr), pl, 1e-6), 0);
    // Surfaces.
    ks_surface *flat = topotest::plane(0, 2, 0, 3);
    ks_surface *twist = twisted();
    Plane ps;
    EXPECT_TRUE(zmKS::isPlanar(flat, ps, 1e-9));
    // Either sense of the z axis is accepted, as with the tilted cubic.
    EXPECT_NEAR(std::fabs(ps.normal.z), 1.0, 1e-12);
    EXPECT_NEAR(ps.point.z, 0.0, 1e-12);
    // The patch is far beyond this tolerance: even against the plane z = (u + v) / 2 - 0.25 its
    // corners are off by 0.25 in height.
    EXPECT_FALSE(zmKS::isPlanar(twist, ps, 1e-3));
    EXPECT_FALSE(zmKS::isPlanar(static_cast<ks_surface *>(nullptr), ps, 1e-3));
    for (ks_spline *bs : {line, tilted, helix, point})
        ks_db_bs(&bs);
    free_ob(flat);
    free_ob(twist);
    EXPECT_EQ(mem.live(), 0u);
}

// Coinciding points are refused because they give no direction, although they trivially lie on a
// line. The two slightly bent cases bracket KS_tol_dist: a middle point 10 times the tolerance off
// fails, and one at a tenth of it passes.
TEST(ValueShapeQueries, StraightnessOfControlPolygons)
{
    KsCountingMemory mem;
    struct Case {
        const char *name;
        std::vector<std::vector<double>> points;
        bool want;
    } cases[] = {
        {"three collinear", {{0, 0, 0}, {1, 1, 1}, {3, 3, 3}}, true},
        {"four collinear, uneven", {{1, 0, 0}, {1.5, 0.5, 0}, {2, 1, 0}, {5, 4, 0}}, true},
        {"two apart", {{1, 2, 3}, {2, 2, 3}}, true},
        {"all coincide", {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, false},
        {"two coincide", {{1, 1, 1}, {1, 1, 1}}, false},
        {"bent", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, false},
        {"bent beyond the distance tolerance", {{0, 0, 0}, {1, 10 * KS_tol_dist, 0}, {2, 0, 0}}, false},
        {"bent within it", {{0, 0, 0}, {1, 0.1 * KS_tol_dist, 0}, {2, 0, 0}}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> breaks;
        // A spline of degree 1 needs one break for each control point, here 0, 1, 2 and so on, so
        // the curve is the control polygon itself.
        for (size_t i = 0; i < c.points.size(); ++i)
            breaks.push_back(static_cast<double>(i));
        ks_spline *bs = clamped_spline(1, breaks, c.points);
        // Filled with 7s so that both outcomes must overwrite it: success with the chord, failure
        // with zeros.
        ParamLine line(zmLinear::Point(7, 7, 7), zmLinear::Vector(7, 7, 7));
        EXPECT_EQ(zmKS::isStraight(bs, line), c.want);
        ParamLine cl(zmLinear::Point(7, 7, 7), zmLinear::Vector(7, 7, 7));
        EXPECT_EQ(zmKS::isStraight(zmKS::ksCompactSpline(bs), cl), c.want);
        const std::vector<double> &a = c.points.front(), &b = c.points.back();
        for (const ParamLine *l : {&line, &cl}) {
            if (c.want) {
                // From the first control point to the last.
                expect3(l->origin, a[0], a[1], a[2]);
                // The direction is the whole chord, not a unit vector: from (1, 0, 0) to (5, 4, 0)
                // it is (4, 4, 0).
                expect3(l->direction, b[0] - a[0], b[1] - a[1], b[2] - a[2]);
            } else {
                // Reset.
                expect3(l->origin, 0, 0, 0);
                // Unlike isPlanar, which leaves its plane alone on answer 3, a refusal here clears
                // the line.
                expect3(l->direction, 0, 0, 0);
            }
        }
        ks_db_bs(&bs);
    }
    ParamLine l;
    EXPECT_FALSE(zmKS::isStraight(static_cast<ks_spline *>(nullptr), l));
    EXPECT_EQ(mem.live(), 0u);
}
