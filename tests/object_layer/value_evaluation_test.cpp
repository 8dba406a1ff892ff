// Evaluation into the base library's values, checked against closed forms:
// a parabola, the twisted bilinear patch (u, v, uv) with its exact partials
// and normal, a scaled plane under a uv line, and faces that flip their
// surface's normal.

#include <gtest/gtest.h>

#include <cmath>

#include "ks_test.h"
#include "linear_values.h"
#include "object/spline/spline_record.h"
#include "object_layer/compact_spline/compact_spline.h"
#include "object_layer/compact_spline/compact_spline_eval.h"
#include "eval/compact/compact_surface.h"
#include "eval/compact/compact_surface_eval.h"
#include "object_layer/values/value_evaluation.h"
#include "spline_fixtures.h"
#include "surface_fixtures.h"
#include "topology_fixtures.h"

using zmLinear::Normal;
using zmLinear::Point;
using zmLinear::Point2;
using zmLinear::Vector;
using zmLinear::Vector2;

namespace {

// An absolute bound. The values compared are at most 8 in size, so double rounding stays near
// 1e-15 and a real error in a formula still shows.
constexpr double kEps = 1e-12;

// Works on whatever type can be indexed from 0 to 2, so points, vectors and normals share one
// check.
template <class A> void expect3(const A &a, double x, double y, double z, double eps = kEps)
{
    EXPECT_NEAR(a[0], x, eps);
    EXPECT_NEAR(a[1], y, eps);
    EXPECT_NEAR(a[2], z, eps);
}

template <class A> void expect2(const A &a, double x, double y, double eps = kEps)
{
    EXPECT_NEAR(a[0], x, eps);
    EXPECT_NEAR(a[1], y, eps);
}

// The quadratic Bezier (0, 0), (1, 2), (2, 0) over [0, 1]:
// P = (2t, 4t(1 - t)), P' = (2, 4 - 8t), P'' = (0, -8).
ks_spline *parabola() { return plain_bezier(2, {{0, 0}, {1, 2}, {2, 0}}); }

// S(u, v) = (u, v, uv) over [0, 1]^2: Su = (1, 0, v), Sv = (0, 1, u),
// Suu = Svv = 0, Suv = (0, 0, 1), N = (-v, -u, 1) / |.|.
ks_surface *twisted()
{
    // The poles are listed with u running fastest: (0, 0, 0), (1, 0, 0), (0, 1, 0), (1, 1, 1).
    // Only the last is lifted, and its bilinear weight is u * v, which gives z = uv.
    return srftest::make_surface(3, 1, 1, {0, 1}, {0, 1}, {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 1});
}

// S(u, v) = (2u, 3v, 0).
ks_surface *scaled_plane()
{
    // The scales 2 and 3 differ on purpose of the checks: a uv direction and its image then have
    // different lengths, and swapped parameters give a wrong point.
    return srftest::make_surface(3, 1, 1, {0, 1}, {0, 1}, {0, 0, 0, 2, 0, 0, 0, 3, 0, 2, 3, 0});
}

} // namespace

// The same closed form is held against the spline, the curve and the compact copy. At t = 0.3 it
// gives the point (0.6, 0.84) and the first derivative (2, 1.6).
TEST(ValueEvaluation, CurvesMatchTheParabola)
{
    KsCountingMemory mem;
    ks_spline *bs = parabola();
    // The curve gets a spline of its own, because deleting the curve deletes that spline too;
    // sharing bs would free it twice.
    ks_curve *crv = curve_of_spline(plain_bezier(2, {{0, 0}, {1, 2}, {2, 0}}));
    zmKS::ksCompactSpline cs(bs);
    // One context serves every parameter of the loop, so state left over from an earlier t would
    // show as a wrong value at the next.
    zmKS::ksCompactSplineEval *ctx = zmKS::getSplineEvalCtx(&cs);
    // Asserted, not just expected, since the loop passes ctx on.
    ASSERT_NE(ctx, nullptr);
    for (double t : {0.0, 0.3, 0.75, 1.0}) {
        SCOPED_TRACE(t);
        const double x = 2 * t, y = 4 * t * (1 - t), dy = 4 - 8 * t;
        Point2 p;
        Vector2 d1, d2;
        EXPECT_GE(zmKS::evaluate(bs, t, p, d1, d2), 0);
        expect2(p, x, y);
        expect2(d1, 2, dy);
        expect2(d2, 0, -8);
        // Starting from 9 makes an unwritten z visible: the evaluation has to store the 0 itself.
        Point p3(9, 9, 9);
        Vector v1(9, 9, 9);
        EXPECT_GE(zmKS::evaluate(crv, t, p3, v1), 0);
        // A plane curve in three coordinates: z is 0.
        expect3(p3, x, y, 0);
        expect3(v1, 2, dy, 0);
        Point2 q;
        EXPECT_GE(zmKS::evaluate(crv, t, q), 0);
        expect2(q, x, y);
        // The compact copy, with the pooled context and with its own.
        Point2 c0;
        Vector2 c1, c2;
        // No return value is looked at for the compact forms; the outputs alone decide.
        zmKS::evaluate(cs, t, c0, c1, c2);
        expect2(c0, x, y);
        expect2(c1, 2, dy);
        expect2(c2, 0, -8);
        Point k0;
        Vector k1;
        zmKS::evaluate(cs, ctx, t, k0, k1);
        expect3(k0, x, y, 0);
        expect3(k1, 2, dy, 0);
    }
    zmKS::returnSplineEvalCtx(ctx);
    ks_db_bs(&bs);
    ks_ob *c = crv;
    ks_delete(&c);
}

// A spline in three coordinates is not cut down to two. At 0.5 the line passes (2.5, 3.5, 4.5),
// and a truncated answer of (2.5, 3.5) would fail here.
TEST(ValueEvaluation, PointsTooNarrowForTheObjectAreRefusedUntouched)
{
    ks_spline *bs = clamped_spline(1, {0, 1}, {{1, 2, 3}, {4, 5, 6}});
    zmKS::ksCompactSpline cs(bs);
    Point2 p(7, 7);
    Vector2 d(7, 7);
    EXPECT_EQ(zmKS::evaluate(bs, 0.5, p, d), -1);
    // With no code examined, the untouched 7s are the evidence that the compact form refused.
    zmKS::evaluate(cs, 0.5, p, d);
    expect2(p, 7, 7);
    expect2(d, 7, 7);
    // Null objects answer -1.
    Point q(7, 7, 7);
    // The cast selects the overload; a bare nullptr would fit several pointer types.
    EXPECT_EQ(zmKS::evaluate(static_cast<ks_spline *>(nullptr), 0.5, q), -1);
    EXPECT_EQ(zmKS::evaluate(static_cast<ks_surface *>(nullptr), 0.5, 0.5, q), -1);
    EXPECT_EQ(zmKS::evaluate(static_cast<ks_face *>(nullptr), 0.5, 0.5, q), -1);
    Normal n;
    EXPECT_EQ(zmKS::evaluate(static_cast<ks_face *>(nullptr), 0.5, 0.5, n), -1);
    // q went through all three refused position calls, so one check covers them.
    expect3(q, 7, 7, 7);
    ks_db_bs(&bs);
}

// The overload is chosen by the output types: a point with one Vector asks for the normal, with
// two for the first partials, with five for the second partials as well.
TEST(ValueEvaluation, SurfacePartialsAndNormalsOfTheTwistedPatch)
{
    KsCountingMemory mem;
    ks_surface *srf = twisted();
    zmKS::ksCompactSurface cs(srf);
    zmKS::ksCompactSurfaceEval *ctx = zmKS::getSurfaceEvalCtx(&cs);
    ASSERT_NE(ctx, nullptr);
    for (const Point2 uv : {Point2(0.25, 0.5), Point2(0.9, 0.1), Point2(0.5, 0.5)}) {
        const double u = uv.x, v = uv.y;
        SCOPED_TRACE(testing::Message() << u << ", " << v);
        // The length of Su x Sv = (-v, -u, 1). At (0.25, 0.5) it is sqrt(1.3125), about 1.1456, so
        // the unit normal is about (-0.436, -0.218, 0.873).
        const double l = std::sqrt(u * u + v * v + 1);
        Point P;
        Vector Su, Sv, Suu, Suv, Svv;
        // The second partials come in the order Suu, Suv, Svv. Only Suv is nonzero on this patch,
        // so a mixed-up order fails.
        EXPECT_GE(zmKS::evaluate(srf, u, v, P, Su, Sv, Suu, Suv, Svv), 0);
        expect3(P, u, v, u * v);
        expect3(Su, 1, 0, v);
        expect3(Sv, 0, 1, u);
        expect3(Suu, 0, 0, 0);
        expect3(Suv, 0, 0, 1);
        expect3(Svv, 0, 0, 0);
        // The uv forms are the same evaluation.
        Point P2;
        Vector Su2, Sv2;
        EXPECT_GE(zmKS::evaluate(srf, uv, P2, Su2, Sv2), 0);
        expect3(P2, u, v, u * v);
        expect3(Su2, 1, 0, v);
        expect3(Sv2, 0, 1, u);
        // Normals: as a vector with the point, as a normal with and without.
        Point Pn;
        Vector N;
        // N is declared a Vector, yet it receives the unit normal and not Su, because it is the
        // single Vector after the point.
        EXPECT_GE(zmKS::evaluate(srf, u, v, Pn, N), 0);
        expect3(Pn, u, v, u * v);
        expect3(N, -v / l, -u / l, 1 / l);
        Normal Nn;
        EXPECT_GE(zmKS::evaluate(srf, uv, Pn, Nn), 0);
        expect3(Nn, -v / l, -u / l, 1 / l);
        Normal Nonly;
        EXPECT_GE(zmKS::evaluate(srf, uv, Nonly), 0);
        expect3(Nonly, -v / l, -u / l, 1 / l);
        // The compact copy with the context given.
        Point C;
        Vector Cu, Cv, Cuu, Cuv, Cvv;
        // The same context is used for three kinds of request in a row: partials, point with
        // normal, and normal alone.
        zmKS::evaluate(cs, ctx, u, v, C, Cu, Cv, Cuu, Cuv, Cvv);
        expect3(C, u, v, u * v);
        expect3(Cu, 1, 0, v);
        expect3(Cv, 0, 1, u);
        expect3(Cuv, 0, 0, 1);
        Vector CN;
        zmKS::evaluate(cs, ctx, u, v, C, CN);
        expect3(CN, -v / l, -u / l, 1 / l);
        Normal CNn;
        zmKS::evaluate(cs, ctx, u, v, CNn);
        expect3(CNn, -v / l, -u / l, 1 / l);
    }
    zmKS::returnSurfaceEvalCtx(ctx);
    ks_ob *o = srf;
    ks_delete(&o);
}

// With the flag set, the normal at (0.25, 0.5) turns from about (-0.436, -0.218, 0.873) to (0.436,
// 0.218, -0.873).
TEST(ValueEvaluation, FlippedFaceReversesTheNormalInEveryForm)
{
    KsCountingMemory mem;
    for (int flip : {0, 1}) {
        SCOPED_TRACE(flip);
        // Each pass builds a new surface, since the face releases its surface when it is freed.
        ks_face *face = topotest::hand_face(twisted(), flip,
                                            topotest::polygon_ring(topotest::unit_square_ccw()));
        const double u = 0.25, v = 0.5, l = std::sqrt(u * u + v * v + 1);
        // The sign applies to the whole normal, so all three components change together.
        const double s = flip ? -1.0 : 1.0;
        Point P;
        Vector N;
        EXPECT_GE(zmKS::evaluate(face, u, v, P, N), 0);
        expect3(P, u, v, u * v);
        expect3(N, -s * v / l, -s * u / l, s / l);
        Normal Nn;
        EXPECT_GE(zmKS::evaluate(face, Point2(u, v), P, Nn), 0);
        expect3(Nn, -s * v / l, -s * u / l, s / l);
        Normal Nonly;
        EXPECT_GE(zmKS::evaluate(face, u, v, Nonly), 0);
        expect3(Nonly, -s * v / l, -s * u / l, s / l);
        // Positions and partials are the surface's whatever the flag.
        Vector Su, Sv;
        EXPECT_GE(zmKS::evaluate(face, u, v, P, Su, Sv), 0);
        expect3(Su, 1, 0, v);
        expect3(Sv, 0, 1, u);
        topotest::free_hand_face(face);
    }
    // Counted after both passes: a surface, ring or face left behind by either one keeps the count
    // above zero.
    EXPECT_EQ(mem.live(), 0u);
}

TEST(ValueEvaluation, UvLineTangentIsTheSurfaceSpeedAlongTheUnitUvDirection)
{
    KsCountingMemory mem;
    ks_surface *srf = scaled_plane();
    // The same uv segment from (0.1, 0.2) to (0.7, 0.6) at two speeds: the
    // tangent must not depend on how fast the uv curve runs.
    for (double t1 : {1.0, 5.0}) {
        SCOPED_TRACE(t1);
        // With t1 = 5 the uv derivative is (0.12, 0.08) instead of (0.6, 0.4). Dividing by its
        // length gives the same direction in both passes.
        ks_spline *bs = clamped_spline(1, {0, t1}, {{0.1, 0.2}, {0.7, 0.6}});
        ks_curve *crv = curve_of_spline(clamped_spline(1, {0, t1}, {{0.1, 0.2}, {0.7, 0.6}}));
        const double du = 0.6, dv = 0.4, n = std::sqrt(du * du + dv * dv);
        for (double f : {0.0, 0.5, 1.0}) {
            // f is the fraction of the segment covered, so both passes visit the same three uv
            // points.
            const double t = f * t1, u = 0.1 + f * du, v = 0.2 + f * dv;
            Point P;
            Vector T;
            EXPECT_GE(zmKS::evaluate(bs, t, srf, P, T), 0);
            expect3(P, 2 * u, 3 * v, 0);
            expect3(T, 2 * du / n, 3 * dv / n, 0);
            Point Q;
            EXPECT_GE(zmKS::evaluate(crv, t, srf, Q), 0);
            expect3(Q, 2 * u, 3 * v, 0);
            Vector Tc;
            EXPECT_GE(zmKS::evaluate(crv, t, srf, Q, Tc), 0);
            expect3(Tc, 2 * du / n, 3 * dv / n, 0);
            Normal N;
            EXPECT_GE(zmKS::evaluate(bs, t, srf, N), 0);
            // Su x Sv = (2, 0, 0) x (0, 3, 0) = (0, 0, 6), which normalizes to the z axis.
            expect3(N, 0, 0, 1);
        }
        ks_db_bs(&bs);
        ks_ob *c = crv;
        ks_delete(&c);
    }
    // Without a surface there is nothing to map onto.
    ks_spline *bs = clamped_spline(1, {0, 1}, {{0.1, 0.2}, {0.7, 0.6}});
    Point P(5, 5, 5);
    // Any negative code will do here, and the point must keep its 5s.
    EXPECT_LT(zmKS::evaluate(bs, 0.5, static_cast<ks_surface *>(nullptr), P), 0);
    expect3(P, 5, 5, 5);
    ks_db_bs(&bs);
    ks_ob *o = srf;
    ks_delete(&o);
    EXPECT_EQ(mem.live(), 0u);
}
