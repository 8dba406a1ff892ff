// Curve queries and edits: splits and trims of lines and circles, the parts
// of a line inside a face with a hole, end points of every class, arc
// lengths of circles, crossings with planes, projections, reversals and
// direction comparisons, each against exact geometry.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "face_split_fixtures.h"
#include "ks_test.h"
#include "core/hooks.h"
#include "simple_api/curve_end_points.h"
#include "simple_api/curve_trims.h"
#include "simple_api/directions.h"
#include "simple_api/intersection_projection.h"
#include "simple_api/settings.h"
#include "simple_api_objects.h"
#include "spline_fixtures.h"

using namespace apitest;

namespace {

const double kPi = 3.14159265358979323846;

std::vector<double> domain2(ks_ob *c)
{
    double d[2] = {NAN, NAN};
    ks_domain(c, d);
    return {d[0], d[1]};
}

P3 at(ks_ob *c, double t)
{
    P3 P(3, 0.0);
    ks_eval_crv_0(t, static_cast<ks_curve *>(c), P.data());
    return P;
}

// The largest distance of the curve's samples from the circle of radius r
// about the z axis in the plane z = 0.
double off_circle(ks_curve *c, double r)
{
    const std::vector<double> d = domain2(c);
    double worst = 0;
    for (int i = 0; i <= 400; ++i) {
        const P3 P = at(c, d[0] + (d[1] - d[0]) * i / 400);
        worst = std::fmax(worst, std::fabs(std::hypot(P[0], P[1]) - r) + std::fabs(P[2]));
    }
    return worst;
}

struct SplitCase {
    double t;          // the parameter given
    double written;    // what comes back through t
    int code;
};

// A line on [0, 1]: split at inner parameters into the two lines on either
// side; at the ends (also just past them, clamped) nothing is split; farther
// out, or not a number, the parameter is refused.
TEST(SimpleCurveTrims, SplitALineAtAParameter)
{
    const SplitCase cases[] = {
        {0.25, 0.25, 0},   {0.5, 0.5, 0},      {1 + 1e-11, 1.0, -8}, {1.0, 1.0, -8},
        {-1e-11, 0.0, -7}, {0.0, 0.0, -7},     {1 + 1e-9, 1 + 1e-9, -6}, {-0.5, -0.5, -6},
    };
    KsCountingMemory mem;
    ks_curve *l = line({0, 0, 0}, {2, 4, 0});
    for (const SplitCase &c : cases) {
        double t = c.t;
        ks_ob *pieces = nullptr;
        ASSERT_EQ(Ks_trim_crv_pt(l, nullptr, &t, &pieces), c.code) << c.t;
        EXPECT_EQ(t, c.written) << c.t;
        if (c.code != 0) {
            EXPECT_EQ(pieces, nullptr);
            continue;
        }
        ASSERT_EQ(ks_id_object(pieces), KS_LIST_ID);
        ASSERT_EQ(ks_count(pieces), 2);
        ks_ob *a = ks_index(pieces, 0), *b = ks_index(pieces, 1);
        EXPECT_EQ(domain2(a), (std::vector<double>{0.0, c.t}));
        EXPECT_EQ(domain2(b), (std::vector<double>{c.t, 1.0}));
        const P3 cut = {2 * c.t, 4 * c.t, 0};
        EXPECT_LT(dist3(start_of(static_cast<ks_curve *>(a)), {0, 0, 0}), 1e-15);
        EXPECT_LT(dist3(end_of(static_cast<ks_curve *>(a)), cut), 1e-15);
        EXPECT_LT(dist3(start_of(static_cast<ks_curve *>(b)), cut), 1e-15);
        EXPECT_LT(dist3(end_of(static_cast<ks_curve *>(b)), {2, 4, 0}), 1e-15);
        EXPECT_LT(off_polygon(static_cast<ks_curve *>(a), {{0, 0, 0}, {2, 4, 0}}, false), 1e-15);
        EXPECT_LT(off_polygon(static_cast<ks_curve *>(b), {{0, 0, 0}, {2, 4, 0}}, false), 1e-15);
        drop(pieces);
    }
    // The nearest point instead of a parameter; a spline is split the same
    // way; a NaN parameter; no parameter and no point.
    const P3 near = {1.5 + 0.8, 3 - 0.4, 0.0};
    ks_ob *pieces = nullptr;
    ASSERT_EQ(Ks_trim_crv_pt(l, near.data(), nullptr, &pieces), 0);
    EXPECT_NEAR(domain2(ks_index(pieces, 0))[1], 0.75, 1e-14);
    drop(pieces);
    double t = 0.5;
    ASSERT_EQ(Ks_trim_crv_pt(l->bs0, nullptr, &t, &pieces), 0);
    EXPECT_EQ(ks_count(pieces), 2);
    drop(pieces);
    t = NAN;
    EXPECT_EQ(Ks_trim_crv_pt(l, nullptr, &t, &pieces), -6);
    EXPECT_EQ(Ks_trim_crv_pt(l, nullptr, nullptr, &pieces), -5);
    const P3 nan_pt = {NAN, 0, 0};
    EXPECT_EQ(Ks_trim_crv_pt(l, nan_pt.data(), nullptr, &pieces), -5);
    ks_surface *pl = plane(0, 1, 0, 1);
    ks_list *wrapped = list_of({l});
    EXPECT_EQ(Ks_trim_crv_pt(pl, nullptr, &t, &pieces), -3);
    EXPECT_EQ(Ks_trim_crv_pt(wrapped, nullptr, &t, &pieces), -3);
    EXPECT_EQ(Ks_trim_crv_pt(nullptr, nullptr, &t, &pieces), -2);
    EXPECT_EQ(Ks_trim_crv_pt(l, nullptr, &t, nullptr), -1);
    drop(wrapped);
    drop(pl);
    drop(l);
    EXPECT_EQ(mem.live(), 0u);
}

// The full unit circle from (1, 0) over [0, 1]: trimmed from P at 90
// degrees to Q at 0 degrees it gives the three-quarter arc through 180
// degrees, from P to Q; given parameters after one another wrap round the
// seam on the closed curve, and are put in order on an open one.
TEST(SimpleCurveTrims, TrimBetweenPointsAndParameters)
{
    KsCountingMemory mem;
    ks_curve *circle = booltest::circle(0, 0, 1, 0, 3);
    const P3 P = {0, 1, 0}, Q = {1, 0, 0};
    ks_curve *arc = nullptr;
    ASSERT_EQ(Ks_trim_crv_2pt(circle, P.data(), Q.data(), 0.0, 0.0, &arc), 0);
    EXPECT_LT(dist3(start_of(arc), P), 1e-12);
    EXPECT_LT(dist3(end_of(arc), Q), 1e-12);
    EXPECT_LT(off_circle(arc, 1.0), 1e-14);
    EXPECT_NEAR(polygon_length(arc, 20000), 1.5 * kPi, 1e-6);
    // Through (-1, 0) and (0, -1), never through the first quadrant.
    const std::vector<double> d = domain2(arc);
    double nearest_180 = INFINITY;
    for (int i = 1; i < 300; ++i) {
        const P3 X = at(arc, d[0] + (d[1] - d[0]) * i / 300);
        EXPECT_FALSE(X[0] > 1e-9 && X[1] > 1e-9) << i;
        nearest_180 = std::fmin(nearest_180, dist3(X, {-1, 0, 0}));
    }
    EXPECT_LT(nearest_180, 0.02);
    drop(arc);
    // Parameters 0.75 then 0.25: the half circle through (1, 0).
    ASSERT_EQ(Ks_trim_crv_2pt(circle, nullptr, nullptr, 0.75, 0.25, &arc), 0);
    EXPECT_LT(dist3(start_of(arc), {0, -1, 0}), 1e-12);
    EXPECT_LT(dist3(end_of(arc), {0, 1, 0}), 1e-12);
    EXPECT_LT(off_circle(arc, 1.0), 1e-14);
    EXPECT_NEAR(polygon_length(arc, 20000), kPi, 1e-6);
    EXPECT_EQ(ks_check(arc), 0);
    drop(arc);
    // An open line: 0.7 then 0.2 give the part over [0.2, 0.7].
    ks_curve *l = line({0, 0, 0}, {10, 0, 0});
    ASSERT_EQ(Ks_trim_crv_2pt(l, nullptr, nullptr, 0.7, 0.2, &arc), 0);
    EXPECT_LT(dist3(start_of(arc), {2, 0, 0}), 1e-14);
    EXPECT_LT(dist3(end_of(arc), {7, 0, 0}), 1e-14);
    drop(arc);
    // Codes.
    EXPECT_EQ(Ks_trim_crv_2pt(l, nullptr, nullptr, 0.5, 0.5, &arc), -4);
    EXPECT_EQ(Ks_trim_crv_2pt(l, P.data(), nullptr, 0.5, 0.5, &arc), -4);
    const P3 A = {3, 1, 0}, B = {3, -1, 0};
    EXPECT_EQ(Ks_trim_crv_2pt(l, A.data(), B.data(), 0.0, 0.0, &arc), -5);
    EXPECT_EQ(Ks_trim_crv_2pt(l, nullptr, nullptr, 0.2, 1.5, &arc), -6);
    EXPECT_EQ(Ks_trim_crv_2pt(l, nullptr, nullptr, NAN, 0.5, &arc), -6);
    EXPECT_EQ(Ks_trim_crv_2pt(nullptr, nullptr, nullptr, 0.2, 0.5, &arc), -2);
    EXPECT_EQ(Ks_trim_crv_2pt(l, nullptr, nullptr, 0.2, 0.5, nullptr), -1);
    ks_surface *pl = plane(0, 1, 0, 1);
    EXPECT_EQ(Ks_trim_crv_2pt(pl, nullptr, nullptr, 0.2, 0.5, &arc), -3);
    EXPECT_EQ(arc, nullptr);
    drop(pl);
    drop(l);
    drop(circle);
    EXPECT_EQ(mem.live(), 0u);
}

// The square [0, 4]^2 with the hole [1.5, 2.5]^2: a line across it at
// y = 2 has two inside parts, one at y = 1 a single part, one beside it
// none.
TEST(SimpleCurveTrims, PartsInsideAFaceWithAHole)
{
    KsCountingMemory mem;
    ks_face *f = splittest::square4_with_hole();
    ks_curve *across = line({-1, 2, 0}, {5, 2, 0});
    ks_ob *r = nullptr;
    ASSERT_EQ(Ks_trim_crv_face_bnd(across, f, &r), 0);
    ASSERT_EQ(ks_id_object(r), KS_LIST_ID);
    ASSERT_EQ(ks_count(r), 2);
    const double xs[2][2] = {{0, 1.5}, {2.5, 4}};
    for (int i = 0; i < 2; ++i) {
        ks_curve *p = static_cast<ks_curve *>(ks_index(r, i));
        EXPECT_LT(dist3(start_of(p), {xs[i][0], 2, 0}), 1e-9) << i;
        EXPECT_LT(dist3(end_of(p), {xs[i][1], 2, 0}), 1e-9) << i;
    }
    drop(r);
    ks_curve *below = line({-1, 1, 0}, {5, 1, 0});
    ASSERT_EQ(Ks_trim_crv_face_bnd(below, f, &r), 0);
    ASSERT_EQ(ks_id_object(r), KS_CURVE_ID);
    EXPECT_LT(dist3(start_of(static_cast<ks_curve *>(r)), {0, 1, 0}), 1e-9);
    EXPECT_LT(dist3(end_of(static_cast<ks_curve *>(r)), {4, 1, 0}), 1e-9);
    drop(r);
    // An untrimmed surface stands for its face: the part over [0, 1] x
    // [0, 1] of a line running from (-1, 0.5) to (3, 0.5).
    ks_surface *unit = plane(0, 1, 0, 1);
    ks_curve *long_line = line({-1, 0.5, 0}, {3, 0.5, 0});
    ASSERT_EQ(Ks_trim_crv_face_bnd(long_line, unit, &r), 0);
    ASSERT_EQ(ks_id_object(r), KS_CURVE_ID);
    EXPECT_LT(dist3(start_of(static_cast<ks_curve *>(r)), {0, 0.5, 0}), 1e-9);
    EXPECT_LT(dist3(end_of(static_cast<ks_curve *>(r)), {1, 0.5, 0}), 1e-9);
    drop(r);
    drop(long_line);
    drop(unit);
    ks_curve *beside = line({5, 0, 0}, {6, 4, 0});
    EXPECT_EQ(Ks_trim_crv_face_bnd(beside, f, &r), -5);
    ks_surface *pl = plane(0, 1, 0, 1);
    EXPECT_EQ(Ks_trim_crv_face_bnd(pl, f, &r), -3);
    EXPECT_EQ(Ks_trim_crv_face_bnd(across, nullptr, &r), -2);
    EXPECT_EQ(Ks_trim_crv_face_bnd(across, f, nullptr), -1);
    EXPECT_EQ(r, nullptr);
    drop(pl);
    drop(across);
    drop(below);
    drop(beside);
    // The crossing search keeps what it learnt of the edges with the face.
    splittest::free_ring(f);
    EXPECT_EQ(mem.live(), 0u);
}

// End points of a spline, a curve, a 2-D curve, a trimming edge reversed
// against the curve its twin holds, and a boundary.
TEST(SimpleCurveEndPoints, EveryClassAndTheCodes)
{
    ks_curve *l = line({1, 2, 3}, {4, 5, 6});
    ks_curve *flat = topotest::curve(1, 0.0, 1.0, {{1, 2}, {3, 4}});
    double S[3], E[3];
    ASSERT_EQ(Ks_get_start_pt(l, S), 0);
    ASSERT_EQ(Ks_get_end_pt(l, E), 0);
    EXPECT_LT(dist3({S[0], S[1], S[2]}, {1, 2, 3}), 1e-15);
    EXPECT_LT(dist3({E[0], E[1], E[2]}, {4, 5, 6}), 1e-15);
    ASSERT_EQ(Ks_get_end_pt(l->bs0, E), 0);
    EXPECT_LT(dist3({E[0], E[1], E[2]}, {4, 5, 6}), 1e-15);
    ASSERT_EQ(Ks_get_end_pt(flat, E), 0);
    EXPECT_LT(dist3({E[0], E[1], E[2]}, {3, 4, 0}), 1e-15);
    {
        topotest::TwinPair pair;
        ASSERT_EQ(Ks_get_start_pt(pair.b, S), 0);
        ASSERT_EQ(Ks_get_end_pt(pair.b, E), 0);
        EXPECT_LT(dist3({S[0], S[1], S[2]}, {1, 1, 0}), 1e-15);
        EXPECT_LT(dist3({E[0], E[1], E[2]}, {1, 0, 0}), 1e-15);
        ASSERT_EQ(Ks_get_end_pt(pair.a, E), 0);
        EXPECT_LT(dist3({E[0], E[1], E[2]}, {1, 1, 0}), 1e-15);
    }
    ks_face *sq = topotest::efx_planar_face({{0, 0}, {2, 0}, {2, 2}, {0, 2}}, 0, 2, 0, 2);
    ASSERT_EQ(Ks_get_start_pt(sq->ob, S), 0);
    ASSERT_EQ(Ks_get_end_pt(sq->ob, E), 0);
    EXPECT_LT(dist3({S[0], S[1], S[2]}, {0, 0, 0}), 1e-15);
    EXPECT_LT(dist3({E[0], E[1], E[2]}, {0, 0, 0}), 1e-15);
    ASSERT_EQ(Ks_get_end_pt(sq->ob->te0, E), 0);
    EXPECT_LT(dist3({E[0], E[1], E[2]}, {2, 0, 0}), 1e-15);
    // The object is tested first, then the point: a null object is -1 for
    // the end point and -2 for the start point.
    EXPECT_EQ(Ks_get_end_pt(nullptr, E), -1);
    EXPECT_EQ(Ks_get_end_pt(sq, E), -2);
    EXPECT_EQ(Ks_get_end_pt(sq, nullptr), -2);
    EXPECT_EQ(Ks_get_end_pt(l, nullptr), -1);
    EXPECT_EQ(Ks_get_start_pt(l, nullptr), -1);
    EXPECT_EQ(Ks_get_start_pt(nullptr, S), -2);
    EXPECT_EQ(Ks_get_start_pt(sq, S), -2);
    topotest::free_hand_face(sq);
    drop(l);
    drop(flat);
}

// Arc lengths of the circle of radius 2 (4 pi round) from its start at
// (2, 0): to a parameter, to the nearest point, to the end and the start.
TEST(SimpleCurveEndPoints, LengthsAlongACircle)
{
    KsCountingMemory mem;
    ks_curve *c = booltest::circle(0, 0, 2, 0, 3);
    struct Case {
        double t;
        P3 P;
        double length;
    };
    const Case cases[] = {
        {0.25, {}, kPi},          {0.5, {}, 2 * kPi},          {1.0, {}, 4 * kPi},
        {NAN, {0, 3, 0}, kPi},    {NAN, {-5, 0, 0}, 2 * kPi},  {NAN, {2, 0, 0}, 0.0},
        {NAN, {0, -2, 0}, 3 * kPi},
    };
    for (const Case &k : cases) {
        double L = -1;
        if (std::isnan(k.t))
            ASSERT_EQ(Ks_get_crv_length_to_pt(c, k.P.data(), nullptr, &L), 0);
        else
            ASSERT_EQ(Ks_get_crv_length_to_pt(c, nullptr, &k.t, &L), 0);
        // Measured to KS_tol_dist.
        EXPECT_NEAR(L, k.length, 1e-6) << k.t;
    }
    // The end point of a closed curve is its start: length 0.  Through the
    // spline, converted: the same lengths.
    double L = -1;
    const double quarter = 0.25;
    ASSERT_EQ(Ks_get_crv_length_to_pt(c->bs0, nullptr, &quarter, &L), 0);
    EXPECT_NEAR(L, kPi, 1e-6);
    ks_curve *l = line({0, 0, 0}, {3, 4, 0});
    const P3 end = {3, 4, 0};
    ASSERT_EQ(Ks_get_crv_length_to_pt(l, end.data(), nullptr, &L), 0);
    EXPECT_NEAR(L, 5.0, 1e-15);
    // Codes; the length is cleared first.
    const double bad = NAN;
    ks_surface *pl = plane(0, 1, 0, 1);
    EXPECT_EQ(Ks_get_crv_length_to_pt(c, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(Ks_get_crv_length_to_pt(nullptr, end.data(), nullptr, &L), -2);
    EXPECT_EQ(L, 0.0);
    EXPECT_EQ(Ks_get_crv_length_to_pt(pl, end.data(), nullptr, &L), -3);
    EXPECT_EQ(Ks_get_crv_length_to_pt(c, nullptr, nullptr, &L), -4);
    EXPECT_EQ(Ks_get_crv_length_to_pt(c, nullptr, &bad, &L), -6);
    drop(pl);
    drop(l);
    drop(c);
    EXPECT_EQ(mem.live(), 0u);
}

// A zigzag through the plane z = 0 crosses it three times, at the middles
// of its legs, in increasing order; a line crosses once at its parameter.
TEST(SimpleCurveIntersection, CrossingsWithAPlane)
{
    KsCountingMemory mem;
    ks_surface *pl = plane(-5, 5, -5, 5);
    ks_curve *zig = polyline({{0, 0, -1}, {1, 1, 1}, {2, 0, -1}, {3, 1, 1}});
    int n = -1;
    double *t = nullptr;
    ASSERT_EQ(Ks_isect_crv_srf_t(zig, pl, &n, &t), 0);
    ASSERT_EQ(n, 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(t[i], i + 0.5, 1e-12) << i;
    ks_dal_dbl(&t, n);
    ks_curve *l = line({0.2, 0.3, -1}, {0.2, 0.3, 3});
    ASSERT_EQ(Ks_isect_crv_srf_t(l, pl, &n, &t), 0);
    ASSERT_EQ(n, 1);
    EXPECT_NEAR(t[0], 0.25, 1e-12);
    ks_dal_dbl(&t, n);
    ks_curve *above = line({0, 0, 1}, {1, 1, 2});
    EXPECT_EQ(Ks_isect_crv_srf_t(above, pl, &n, &t), -5);
    EXPECT_EQ(Ks_isect_crv_srf_t(pl, pl, &n, &t), -3);
    EXPECT_EQ(Ks_isect_crv_srf_t(l, l, &n, &t), -4);
    EXPECT_EQ(Ks_isect_crv_srf_t(nullptr, pl, &n, &t), -2);
    EXPECT_EQ(Ks_isect_crv_srf_t(l, pl, nullptr, &t), -1);
    EXPECT_EQ(Ks_isect_crv_srf_t(l, pl, &n, nullptr), -1);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(t, nullptr);
    drop(above);
    drop(l);
    drop(zig);
    drop(pl);
    EXPECT_EQ(mem.live(), 0u);
}

// A slanted line projected onto z = 1 along (0, 0, 5): a copy, or the line
// itself when the result pointer holds it; the normal comes back unit.
TEST(SimpleCurveIntersection, ProjectionOntoAPlane)
{
    KsCountingMemory mem;
    ks_curve *l = line({0, 0, 3}, {1, 2, -4});
    const double P[3] = {7, 7, 1};
    double N[3] = {0, 0, 5};
    ks_ob *r = nullptr;
    ASSERT_EQ(Ks_project_obj_onto_plane(l, P, N, &r), 0);
    EXPECT_EQ(N[2], 1.0);
    ASSERT_NE(r, static_cast<ks_ob *>(l));
    EXPECT_LT(dist3(start_of(static_cast<ks_curve *>(r)), {0, 0, 1}), 1e-15);
    EXPECT_LT(dist3(end_of(static_cast<ks_curve *>(r)), {1, 2, 1}), 1e-15);
    EXPECT_LT(dist3(start_of(l), {0, 0, 3}), 1e-15);
    drop(r);
    r = l;
    ASSERT_EQ(Ks_project_obj_onto_plane(l, P, N, &r), 0);
    EXPECT_EQ(r, static_cast<ks_ob *>(l));
    EXPECT_LT(dist3(start_of(l), {0, 0, 1}), 1e-15);
    EXPECT_LT(dist3(end_of(l), {1, 2, 1}), 1e-15);
    // A normal of no length is refused and left as it was.
    double zero[3] = {0, 0, 0}, nanN[3] = {NAN, 0, 1};
    EXPECT_EQ(Ks_project_obj_onto_plane(l, P, zero, &r), -3);
    EXPECT_EQ(zero[2], 0.0);
    EXPECT_EQ(Ks_project_obj_onto_plane(l, P, nanN, &r), -3);
    EXPECT_EQ(Ks_project_obj_onto_plane(l, nullptr, N, &r), -2);
    EXPECT_EQ(Ks_project_obj_onto_plane(l, P, N, nullptr), -1);
    drop(l);
    EXPECT_EQ(mem.live(), 0u);
}

// The plane is given in three coordinates: an object held in two or four is
// refused, in place or as a copy, and left as it was (the old code read a
// fourth coordinate past the caller's point and normal for a 4-D curve, a
// fault AddressSanitizer reports in the test build, and projected a 2-D one
// with the plane's first two coordinates alone).
TEST(SimpleCurveIntersection, ProjectionRefusesObjectsThatAreNotThreeDimensional)
{
    KsCountingMemory mem;
    for (int dim : {2, 4}) {
        SCOPED_TRACE(dim);
        std::vector<double> a = {0, 0, 3, 1}, b = {1, 2, -4, 1};
        a.resize(static_cast<size_t>(dim));
        b.resize(static_cast<size_t>(dim));
        ks_spline *s = plain_bezier(dim, {a, b});
        ASSERT_NE(s, nullptr);
        ks_ob *ob = reinterpret_cast<ks_ob *>(s);
        std::vector<double> P = {7, 7, 1}, N = {0, 0, 5};
        ks_ob *r = nullptr;
        EXPECT_EQ(Ks_project_obj_onto_plane(ob, P.data(), N.data(), &r), -3);
        EXPECT_EQ(r, nullptr);
        r = ob;
        EXPECT_EQ(Ks_project_obj_onto_plane(ob, P.data(), N.data(), &r), -3);
        EXPECT_EQ(r, ob);
        EXPECT_EQ(s->node0->Pw[1], 0.0) << "left as it was";
        EXPECT_EQ(s->node0->next->Pw[1], 2.0);
        drop(ob);
    }
    EXPECT_EQ(mem.live(), 0u);
}

// A plane projected edge-on collapses onto a line and fails the check: a
// copy is freed, an object projected in place stays projected; with
// checking off both are handed out.
TEST(SimpleCurveIntersection, ProjectionThatFailsTheCheck)
{
    const double P[3] = {0, 0, 0};
    double N[3] = {1, 0, 0};
    ks_surface *pl = plane(0, 1, 0, 1);
    {
        KsCountingMemory mem;
        ks_ob *r = nullptr;
        EXPECT_EQ(Ks_project_obj_onto_plane(pl, P, N, &r), -99);
        EXPECT_EQ(r, nullptr);
        EXPECT_EQ(mem.live(), 0u);
    }
    P3 X(3, 0.0);
    ks_eval_srf_0(1, 1, pl, X.data());
    EXPECT_LT(dist3(X, {1, 1, 0}), 1e-15);
    EXPECT_EXIT(
        {
            Ks_disable_check();
            ks_ob *r = nullptr;
            const bool copy = Ks_project_obj_onto_plane(pl, P, N, &r) == 0 && r && r != pl && ks_check(r) != 0;
            ks_ob *self = pl;
            const bool in_place = Ks_project_obj_onto_plane(pl, P, N, &self) == 0 && self == pl;
            std::exit(copy && in_place ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    ks_ob *self = pl;
    EXPECT_EQ(Ks_project_obj_onto_plane(pl, P, N, &self), -99);
    EXPECT_EQ(self, static_cast<ks_ob *>(pl));
    ks_eval_srf_0(1, 1, pl, X.data());
    EXPECT_LT(dist3(X, {0, 1, 0}), 1e-15);
    drop(pl);
}

// Reversal in place: a list of a spline and a shell reverses the spline
// over its own domain and turns the shell's faces over; a surface has u and
// v exchanged; a list holding something that does not reverse is left
// untouched.
TEST(SimpleDirections, FlipInPlace)
{
    ks_curve *l = line({0, 0, 0}, {1, 2, 3});
    ks_spline *bs = static_cast<ks_spline *>(ks_copy(l->bs0));
    ks_shell *sh = booltest::box_shell(0, 0, 0, 1, 1, 1);
    std::vector<int> flips;
    for (ks_face *f : booltest::faces_of(sh))
        flips.push_back(f->flipnorm);
    ks_list *both = list_of({bs, sh});
    ks_ob *ob = both;
    ASSERT_EQ(Ks_flip_direction(&ob), 0);
    double E[3];
    Ks_get_start_pt(bs, E);
    EXPECT_LT(dist3({E[0], E[1], E[2]}, {1, 2, 3}), 1e-15);
    EXPECT_EQ(domain2(bs), (std::vector<double>{0, 1}));
    size_t i = 0;
    for (ks_face *f : booltest::faces_of(sh))
        EXPECT_EQ(f->flipnorm, 1 - flips[i++]);
    // A point in the list: nothing changes.
    ks_ob *pt = ks_create(KS_POINT_ID);
    ks_list *mixed = list_of({bs, pt});
    ob = mixed;
    EXPECT_EQ(Ks_flip_direction(&ob), -2);
    Ks_get_start_pt(bs, E);
    EXPECT_LT(dist3({E[0], E[1], E[2]}, {1, 2, 3}), 1e-15);
    ob = pt;
    EXPECT_EQ(Ks_flip_direction(&ob), -2);
    ob = nullptr;
    EXPECT_EQ(Ks_flip_direction(&ob), -1);
    EXPECT_EQ(Ks_flip_direction(nullptr), -1);
    // A list holding itself does not send the reversal round for ever.
    ks_list *self = list_of({});
    ks_add_link(self, self, 0);
    ob = self;
    EXPECT_EQ(Ks_flip_direction(&ob), -2);
    drop(self);
    // A surface: transposed.
    ks_surface *s = plane(0, 1, 0, 2);
    ob = s;
    ASSERT_EQ(Ks_flip_direction(&ob), 0);
    P3 X(3, 0.0);
    ks_eval_srf_0(0.5, 0.25, s, X.data());
    EXPECT_LT(dist3(X, {0.25, 0.5, 0}), 1e-15);
    drop(s);
    drop(mixed);
    drop(pt);
    drop(both);
    drop(bs);
    booltest::free_shell(sh);
    drop(l);
}

TEST(SimpleDirections, SameDirection)
{
    ks_curve *c = booltest::circle(0, 0, 1, 0, 3);
    ks_curve *copy = static_cast<ks_curve *>(ks_copy(c));
    ks_curve *rev = booltest::circle(0, 0, 1, 0, 3, false, true);
    ks_curve *x = line({0, 0, 0}, {1, 0, 0}), *y = line({0, 0, 0}, {0, 1, 0});
    ks_curve *x_back = line({5, 1, 0}, {2, 1, 0});
    EXPECT_EQ(Ks_crvs_have_same_dir(c, copy), 1);
    EXPECT_EQ(Ks_crvs_have_same_dir(c, rev), 0);
    EXPECT_EQ(Ks_crvs_have_same_dir(x, x_back), 0);
    EXPECT_EQ(Ks_crvs_have_same_dir(x->bs0, x_back), 0);
    EXPECT_EQ(Ks_crvs_have_same_dir(x, y), -6);
    ks_surface *pl = plane(0, 1, 0, 1);
    EXPECT_EQ(Ks_crvs_have_same_dir(nullptr, x), -1);
    EXPECT_EQ(Ks_crvs_have_same_dir(pl, x), -2);
    EXPECT_EQ(Ks_crvs_have_same_dir(x, pl), -3);
    // A trimming edge reversed against its curve runs the other way.
    {
        topotest::TwinPair pair;
        ks_curve *up = line({1, 0, 0}, {1, 1, 0});
        EXPECT_EQ(Ks_crvs_have_same_dir(pair.a, up), 1);
        EXPECT_EQ(Ks_crvs_have_same_dir(pair.b, up), 0);
        drop(up);
    }
    drop(pl);
    drop(c);
    drop(copy);
    drop(rev);
    drop(x);
    drop(y);
    drop(x_back);
}

// Every allocation refused in turn: each function either answers 0 with
// sound results or a negative code, and nothing is left behind.
TEST(SimpleCurveQueries, RefusedAllocationsInTurn)
{
    ks_curve *circle = booltest::circle(0, 0, 1, 0, 3);
    ks_curve *across = line({-1, 2, 0}, {5, 2, 0});
    ks_curve *zig = polyline({{0, 0, -1}, {1, 1, 1}, {2, 0, -1}, {3, 1, 1}});
    ks_surface *pl = plane(-5, 5, -5, 5);
    ks_face *f = splittest::square4_with_hole();
    const P3 P = {0, 1, 0}, Q = {1, 0, 0};
    KsCountingMemory mem;
    for (int which = 0; which < 6; ++which) {
        for (long k = 0;; ++k) {
            ASSERT_LT(k, 200000);
            // A fresh face each time: the crossing search leaves what it
            // learnt of the edges with the face, also when it is refused.
            const size_t live = mem.live();
            ks_ob *face = which == 2 ? ks_copy(f) : nullptr;
            mem.fail_once(k);
            ks_ob *out = nullptr;
            double *params = nullptr;
            int n = 0, code = 0;
            double L = 0, N[3] = {0, 0, 2};
            if (which == 0) {
                double t = 0.3;
                code = Ks_trim_crv_pt(circle, nullptr, &t, &out);
            } else if (which == 1) {
                ks_curve *c = nullptr;
                code = Ks_trim_crv_2pt(circle, P.data(), Q.data(), 0, 0, &c);
                out = c;
            } else if (which == 2) {
                code = Ks_trim_crv_face_bnd(across, face, &out);
            } else if (which == 3) {
                code = Ks_get_crv_length_to_pt(circle->bs0, P.data(), nullptr, &L);
            } else if (which == 4) {
                code = Ks_isect_crv_srf_t(zig, pl, &n, &params);
            } else {
                code = Ks_project_obj_onto_plane(circle, P.data(), N, &out);
            }
            const bool refused = mem.refusals() > 0;
            mem.fail_from(-1);
            if (code == 0) {
                if (which == 3)
                    EXPECT_NEAR(L, 0.5 * kPi, 1e-6) << k;
                else if (which == 4)
                    EXPECT_EQ(n, 3) << k;
                else if (which == 0 || which == 2)
                    EXPECT_EQ(ks_count(out), 2) << which << " " << k;
                else
                    EXPECT_EQ(ks_check(out), 0) << which << " " << k;
            } else {
                EXPECT_LT(code, 0) << which << " " << k;
                EXPECT_EQ(out, nullptr) << which << " " << k;
                EXPECT_EQ(params, nullptr) << which << " " << k;
            }
            drop(out);
            if (params)
                ks_dal_dbl(&params, n);
            drop(face);
            EXPECT_EQ(mem.live(), live) << which << " " << k;
            if (!refused)
                break;
        }
    }
    splittest::free_ring(f);
    drop(pl);
    drop(zig);
    drop(across);
    drop(circle);
}

} // namespace
