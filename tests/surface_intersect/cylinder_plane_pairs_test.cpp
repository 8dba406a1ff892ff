// Closed forms of cylinder/cylinder and plane/plane surface pairs, checked
// against the geometry the surfaces are built from.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "curve/records/curve_records.h"
#include "eval/curve_eval.h"
#include "ks_test.h"
#include "object/list/curve_surface_lists.h"
#include "object/model/generic.h"
#include "object/point/point_list.h"
#include "object/surface/surface_record.h"
#include "owned_objects.h"
#include "quadric_fixtures.h"
#include "surface/elementary/plane_constructors.h"
#include "surface_construction/quadric_constructors.h"
#include "surface/recognition/surface_properties.h"
#include "surface_intersect/analytic/cylinder_pair_type.h"
#include "surface_intersect/analytic/cylinder_plane_pairs.h"
#include "surface_intersect/records/intersection_records.h"

namespace {

using quadric_fixtures::at;
using quadric_fixtures::dist;
using quadric_fixtures::dot;
using quadric_fixtures::Header;
using quadric_fixtures::norm;
using quadric_fixtures::sub;
using quadric_fixtures::V3;

// A bounded cylinder as built: axis from P0 to P1, radius r.
struct Cyl {
    // The ends must differ, because off() divides by the axis length. Their order sets the axis
    // direction, and heights are measured from P0.
    V3 P0, P1;
    double r;
    // Distance of X from the bounded cylinder's side surface when its axial
    // position lies within the length (plus slack), else a large value.
    double off(const V3 &X, double slack = 1e-7) const
    {
        // X is projected onto the axis and its distance from that foot F is compared with r. For
        // the axis (0, 0, -2) to (0, 0, 2), radius 1 and X = (0, 1, 0), s = 2, F is the origin,
        // the distance is 1 and the result 0.
        const V3 D = sub(P1, P0);
        const double L = norm(D);
        const V3 U = {D[0] / L, D[1] / L, D[2] / L};
        const double s = dot(sub(X, P0), U);
        // A point past either end has to fail however close it is to the infinite cylinder, so it
        // gets a value that no tolerance in these tests admits.
        if (s < -slack || s > L + slack)
            return 1e9;
        const V3 F = {P0[0] + s * U[0], P0[1] + s * U[1], P0[2] + s * U[2]};
        return std::fabs(dist(X, F) - r);
    }
};

SurfacePtr make_cyl(const Cyl &c)
{
    int err = 0;
    SurfacePtr s(ks_srf_cyl(c.P0.data(), c.P1.data(), c.r, &err));
    EXPECT_EQ(err, 0);
    EXPECT_NE(s, nullptr);
    // EXPECT_NE does not end the test, so the type query is guarded against a null surface.
    if (s) {
        EXPECT_EQ(ks_get_srf_type(s.get()), KS_CYLINDER);
    }
    return s;
}

// A null list counts as zero, since a header whose pair has nothing of a kind keeps a null pointer
// instead of an empty list.
int count(const ks_crvs_list *l) { return l ? l->n : 0; }
int count(const ks_cp_list *l) { return l ? l->n : 0; }

// k counts from 0 and is not checked against the list length, so callers assert the count first.
V3 point(const ks_cp_list *l, int k)
{
    ks_cpoint *c = l->cp1;
    for (int i = 0; i < k; ++i)
        c = c->next;
    return {c->P[0], c->P[1], c->P[2]};
}

// The list keeps its curve: the pointer is borrowed and must not be deleted by the caller. As with
// point(), k must be below the count.
ks_curve *curve(const ks_crvs_list *l, int k)
{
    ks_crvs *c = l->crvs0;
    for (int i = 0; i < k; ++i)
        c = c->next;
    return c->crv;
}

std::vector<double> domain(ks_curve *crv)
{
    double d[2] = {0, 0};
    EXPECT_EQ(ks_dom_def_crv(crv, d), 0);
    return {d[0], d[1]};
}

// n points evenly spread over the curve's domain, ends included.
std::vector<V3> samples(ks_curve *crv, int n)
{
    const std::vector<double> d = domain(crv);
    std::vector<V3> out;
    // n must be at least 2, because the step divides by n - 1. With n = 101 on a domain of length
    // 4 the step is 0.04, so every 25th sample falls on a whole parameter.
    for (int i = 0; i < n; ++i)
        out.push_back(at(crv, d[0] + (d[1] - d[0]) * i / (n - 1)));
    return out;
}

// The two end points of a one-line curve, ordered so the first has the
// smaller key coordinate k.
std::vector<V3> ends_by(ks_curve *crv, int k)
{
    // The direction in which an intersection line runs is not part of what is tested, so the ends
    // are sorted by one coordinate. The key must be one in which the two ends differ, or the order
    // stays that of the curve.
    const std::vector<double> d = domain(crv);
    V3 a = at(crv, d[0]), b = at(crv, d[1]);
    if (a[k] > b[k])
        std::swap(a, b);
    return {a, b};
}

// The tolerance is absolute and applies to each coordinate by itself; eps = 0 asks for equal
// values.
void expect_point(const V3 &got, const V3 &want, double eps = 1e-9)
{
    EXPECT_NEAR(got[0], want[0], eps);
    EXPECT_NEAR(got[1], want[1], eps);
    EXPECT_NEAR(got[2], want[2], eps);
}

// ------------------------------------------------------------- classifier

ks_pro_cyl record(const V3 &C0, const V3 &axis, double len, double r, int orient)
{
    // Fields not set below start at zero. The axis may be passed with any length but zero, as it
    // is normalised here and len alone sets the extent; axis[i] has to be stored before centre1[i]
    // is derived from it.
    ks_pro_cyl p{};
    const double l = norm(axis);
    for (int i = 0; i < 3; ++i) {
        p.centre[i] = C0[i];
        p.axis[i] = axis[i] / l;
        p.centre1[i] = C0[i] + len * p.axis[i];
    }
    p.radius = r;
    p.len = len;
    p.orient = orient;
    p.dir = 2;
    return p;
}

TEST(CylinderPairType, ParallelTangenciesAndLines)
{
    const double tol = 1e-6;
    double P1[3], Q1[3], T1[3], P2[3], Q2[3], T2[3], X[3], gap = -1;
    // Outer tangency: equal orientations 4, opposite 3; the line halfway.
    const ks_pro_cyl a = record({0, 0, 0}, {0, 0, 1}, 2, 1, 1);
    // B spans z from -1 to 1 and A from 0 to 2, so the reported line covers only the common part
    // from 0 to 1. That is why Q1 is expected at height 1 and not at A's end.
    const ks_pro_cyl b = record({2, 0, -1}, {0, 0, 1}, 2, 1, 1);
    const ks_pro_cyl bo = record({2, 0, -1}, {0, 0, 1}, 2, 1, -1);
    EXPECT_EQ(ks_xss_cycy_typ(&a, &b, tol, P1, Q1, T1, P2, Q2, T2, X, &gap), 4);
    expect_point({P1[0], P1[1], P1[2]}, {1, 0, 0});
    expect_point({Q1[0], Q1[1], Q1[2]}, {1, 0, 1});
    EXPECT_EQ(ks_xss_cycy_typ(&a, &bo, tol, P1, Q1, T1, P2, Q2, T2, X, &gap), 3);

    // Inner tangency: radii 1 and 0.5, axes 0.5 apart: the line on A's side
    // towards B, code 3 for equal orientations.
    const ks_pro_cyl in = record({0.5, 0, 0}, {0, 0, 1}, 2, 0.5, 1);
    // Contact from inside means that the axis distance equals the difference of the radii: 1 - 0.5
    // = 0.5. Both cylinders span 0 to 2 here, so the line has the full length.
    EXPECT_EQ(ks_xss_cycy_typ(&a, &in, tol, P1, Q1, T1, P2, Q2, T2, X, &gap), 3);
    expect_point({P1[0], P1[1], P1[2]}, {1, 0, 0});
    expect_point({Q1[0], Q1[1], Q1[2]}, {1, 0, 2});
    const ks_pro_cyl ino = record({0.5, 0, 0}, {0, 0, 1}, 2, 0.5, -1);
    EXPECT_EQ(ks_xss_cycy_typ(&a, &ino, tol, P1, Q1, T1, P2, Q2, T2, X, &gap), 4);
    // Smaller A inside larger B: the line on the far side of A from B's axis.
    EXPECT_EQ(ks_xss_cycy_typ(&in, &a, tol, P1, Q1, T1, P2, Q2, T2, X, &gap), 3);
    // With the arguments swapped, the first axis is at x = 0.5 and the line lies one radius
    // further from the other axis: 0.5 + 0.5 = 1. The result is the same line as before.
    expect_point({P1[0], P1[1], P1[2]}, {1, 0, 0});

    // Two lines: unit radii 1 apart; one line reversed against the other.
    const ks_pro_cyl c = record({1, 0, 0}, {0, 0, 1}, 2, 1, 1);
    // For axis distance d = 1 and equal radii the lines lie at x = d / 2 = 0.5 and y = +-sqrt(1 -
    // 0.25).
    EXPECT_EQ(ks_xss_cycy_typ(&a, &c, tol, P1, Q1, T1, P2, Q2, T2, X, &gap), 5);
    const double h = std::sqrt(0.75);
    for (const double *P : {P1, Q1, P2, Q2}) {
        EXPECT_NEAR(P[0], 0.5, 1e-12);
        EXPECT_NEAR(std::fabs(P[1]), h, 1e-12);
    }
    // Which line comes first is left open; only the opposite signs of y and of the directions are
    // required.
    EXPECT_NEAR(P1[1], -P2[1], 1e-12);
    EXPECT_NEAR(T1[2], -T2[2], 1e-12);
    // T1 and T2 are unit directions from P to Q, so each line is its start plus the common length
    // 2 times its tangent. One of the lines therefore starts at the top.
    EXPECT_NEAR(Q1[2] - P1[2], 2.0 * T1[2], 1e-12);
    EXPECT_NEAR(Q2[2] - P2[2], 2.0 * T2[2], 1e-12);

    // Coincident within tol: 6 with the gap; one inside the other: 0.
    const ks_pro_cyl same = record({0, 0, 0.5}, {0, 0, 1}, 1, 1 + 1e-7, 1);
    // The radii differ by 1e-7, below tol = 1e-6, and the axes coincide, so the sides count as one
    // surface and gap reports the difference that was tolerated.
    EXPECT_EQ(ks_xss_cycy_typ(&a, &same, tol, P1, Q1, T1, P2, Q2, T2, X, &gap), 6);
    EXPECT_NEAR(gap, 1e-7, 1e-12);
    // The inner cylinder reaches at most 0.1 + 0.5 = 0.6 from A's axis, short of A's radius 1, so
    // the sides never meet.
    const ks_pro_cyl inner = record({0.1, 0, 0}, {0, 0, 1}, 2, 0.5, 1);
    EXPECT_EQ(ks_xss_cycy_typ(&a, &inner, tol, P1, Q1, T1, P2, Q2, T2, X, &gap), 0);
    // Apart, and parallel but beyond A's length.
    const ks_pro_cyl far = record({3, 0, 0}, {0, 0, 1}, 2, 0.5, 1);
    EXPECT_EQ(ks_xss_cycy_typ(&a, &far, tol, P1, Q1, T1, P2, Q2, T2, X, &gap), 0);
    // Seen along the axis this is the two-line pair from above, but B spans z from 3 to 5 and A
    // ends at 2. The axial ranges have to overlap as well.
    const ks_pro_cyl above = record({1, 0, 3}, {0, 0, 1}, 2, 1, 1);
    EXPECT_EQ(ks_xss_cycy_typ(&a, &above, tol, P1, Q1, T1, P2, Q2, T2, X, &gap), 0);
    EXPECT_EQ(ks_xss_cycy_typ(nullptr, &a, tol, P1, Q1, T1, P2, Q2, T2, X, &gap), 0);
}

TEST(CylinderPairType, SkewAxes)
{
    const double tol = 1e-6;
    // X and gap start with values that are not the expected ones, so the checks below show that
    // the classifier wrote them.
    double P1[3], Q1[3], T1[3], P2[3], Q2[3], T2[3], X[3] = {7, 7, 7}, gap = -1;
    const ks_pro_cyl a = record({0, 0, -2}, {0, 0, 1}, 4, 1, 1);
    // Touching from outside at (0, 1, 0).
    const ks_pro_cyl t = record({-2, 2, 0}, {1, 0, 0}, 4, 1, 1);
    // The axes are 2 apart at their closest, exactly the sum of the radii. The touching point lies
    // one radius from A's axis towards B's, at y = 1.
    EXPECT_EQ(ks_xss_cycy_typ(&a, &t, tol, P1, Q1, T1, P2, Q2, T2, X, &gap), 2);
    expect_point({X[0], X[1], X[2]}, {0, 1, 0}, 1e-12);
    EXPECT_EQ(gap, 0.0);
    // Crossing each other: a general curve.
    const ks_pro_cyl c = record({-2, 1, 0}, {1, 0, 0}, 4, 0.5, 1);
    // The axis distance 1 lies between the difference 0.5 and the sum 1.5 of the radii, so the
    // sides cut through each other.
    EXPECT_EQ(ks_xss_cycy_typ(&a, &c, tol, P1, Q1, T1, P2, Q2, T2, X, &gap), 1);
    // Apart.
    const ks_pro_cyl f = record({-2, 3, 0}, {1, 0, 1}, 4, 0.5, 1);
    EXPECT_EQ(ks_xss_cycy_typ(&a, &f, tol, P1, Q1, T1, P2, Q2, T2, X, &gap), 0);
    // The segments come within reach but the touching spot of the infinite
    // axes lies beyond B's end: left to the general method.
    const ks_pro_cyl e = record({0.5, 2, 0}, {1, 0, 0}, 4, 1.1, 1);
    // The axis lines are 2 apart at x = 0, but B starts at x = 0.5. From there the distance is
    // sqrt(0.25 + 4), about 2.06, still below the radius sum 2.1, so the pair cannot be dismissed
    // as apart.
    EXPECT_EQ(ks_xss_cycy_typ(&a, &e, tol, P1, Q1, T1, P2, Q2, T2, X, &gap), 1);
}

// ------------------------------------------------------------ foot

TEST(PointToCylinder, FootAndAxis)
{
    const ks_pro_cyl a = record({1, 1, 0}, {0, 0, 2}, 2, 0.5, 1);
    const double P[3] = {4, 5, 7};
    double Q[3] = {0, 0, 0};
    // The offset from the axis is (3, 4) with length 5, and scaled to radius 0.5 it becomes (0.3,
    // 0.4). Height 7 is beyond the cylinder's length 2: the foot is taken on the infinite cylinder
    // and is not clipped.
    EXPECT_EQ(ks_pt_to_cyl(P, &a, Q), 1);
    // Along (3, 4) from the axis at height 7, at radius 0.5.
    expect_point({Q[0], Q[1], Q[2]}, {1 + 0.3, 1 + 0.4, 7}, 1e-12);
    const double onaxis[3] = {1, 1 + 1e-8, -3};
    double R[3] = {9, 9, 9};
    // A point on the axis has no radial direction and thus no unique foot. The call answers 0 and
    // must leave the output as it was, which the exact comparison below confirms.
    EXPECT_EQ(ks_pt_to_cyl(onaxis, &a, R), 0);
    expect_point({R[0], R[1], R[2]}, {9, 9, 9}, 0);
    EXPECT_EQ(ks_pt_to_cyl(nullptr, &a, R), 0);
    EXPECT_EQ(ks_pt_to_cyl(P, nullptr, R), 0);
}

// ------------------------------------------------------- cylinder/cylinder

TEST(CylinderCylinder, TouchingPointInsideBothIsKeptAndDeclined)
{
    const Cyl ca{{0, 0, -2}, {0, 0, 2}, 1}, cb{{-2, 2, 0}, {2, 2, 0}, 1};
    SurfacePtr A = make_cyl(ca), B = make_cyl(cb);
    Header h(A.get(), B.get());
    // The odd start value proves that err is written on a run without failure.
    int err = -5;
    // Result 0 means that the general method still has to run, even though the touching point is
    // already stored in the header. A caller must not read 0 as an empty header.
    EXPECT_EQ(ks_x_cyl_cyl(h.h, &err), 0);
    EXPECT_EQ(err, 0);
    ASSERT_EQ(count(h.pts()), 1);
    const V3 X = point(h.pts(), 0);
    expect_point(X, {0, 1, 0}, 1e-9);
    EXPECT_LT(ca.off(X), 1e-9);
    EXPECT_LT(cb.off(X), 1e-9);
    EXPECT_EQ(count(h.crvs()), 0);
    EXPECT_EQ(h.h->x_crvs_ov, nullptr);
}

TEST(CylinderCylinder, SettledAndDeclinedPairs)
{
    // Apart: settled, nothing.
    {
        SurfacePtr A = make_cyl({{0, 0, 0}, {0, 0, 2}, 1}), B = make_cyl({{5, 0, 0}, {5, 1, 2}, 1});
        Header h(A.get(), B.get());
        int err = 0;
        // Result 1 says the pair is settled. Together with null lists it means that the surfaces
        // do not meet, whereas 0 with null lists leaves the question open.
        EXPECT_EQ(ks_x_cyl_cyl(h.h, &err), 1);
        EXPECT_EQ(err, 0);
        EXPECT_EQ(h.h->x_crvs, nullptr);
        EXPECT_EQ(h.h->x_pts, nullptr);
    }
    // Crossing: declined for the general method.
    {
        // The axes are 0.5 apart, between the radius difference 0.3 and the sum 1.7, so this is a
        // true crossing with no closed form here.
        SurfacePtr A = make_cyl({{0, 0, -2}, {0, 0, 2}, 1}), B = make_cyl({{-2, 0.5, 0}, {2, 0.5, 0}, 0.7});
        Header h(A.get(), B.get());
        int err = 0;
        EXPECT_EQ(ks_x_cyl_cyl(h.h, &err), 0);
        EXPECT_EQ(err, 0);
        EXPECT_EQ(h.h->x_crvs, nullptr);
        EXPECT_EQ(h.h->x_pts, nullptr);
    }
    // Coincident: declined.
    {
        SurfacePtr A = make_cyl({{0, 0, 0}, {0, 0, 2}, 1}), B = make_cyl({{0, 0, 0.5}, {0, 0, 1.5}, 1});
        Header h(A.get(), B.get());
        int err = 0;
        EXPECT_EQ(ks_x_cyl_cyl(h.h, &err), 0);
        EXPECT_EQ(h.h->x_crvs, nullptr);
    }
    // Not two cylinders, or no header.
    {
        const double P0[3] = {0, 0, 0}, P1[3] = {1, 0, 0}, P2[3] = {0, 1, 0};
        SurfacePtr A = make_cyl({{0, 0, 0}, {0, 0, 2}, 1});
        SurfacePtr pl(ks_srf_pln(P0, P1, P2));
        Header h(A.get(), pl.get());
        // err stays 0 for a surface of the wrong kind and for a null header: both are declined
        // pairs and not failures.
        int err = 0;
        EXPECT_EQ(ks_x_cyl_cyl(h.h, &err), 0);
        EXPECT_EQ(err, 0);
        EXPECT_EQ(ks_x_cyl_cyl(nullptr, &err), 0);
        EXPECT_EQ(err, 0);
    }
}

// Every curve and point of the header lies on both bounded cylinders.
void expect_on_both(const Header &h, const Cyl &a, const Cyl &b, double tol)
{
    // An empty list passes these loops without a check, so each caller also has to compare the
    // counts with what it expects.
    for (int k = 0; k < count(h.crvs()); ++k)
        for (const V3 &X : samples(curve(h.crvs(), k), 100)) {
            EXPECT_LT(a.off(X), tol);
            EXPECT_LT(b.off(X), tol);
        }
    for (int k = 0; k < count(h.pts()); ++k) {
        EXPECT_LT(a.off(point(h.pts(), k)), tol);
        EXPECT_LT(b.off(point(h.pts(), k)), tol);
    }
}

TEST(CylinderCylinder, ParallelLines)
{
    struct Case {
        Cyl a, b;
        // The number of curves the header must hold afterwards: one for a tangency, two for a cut.
        int lines;
        const char *what;
    };
    const double h = std::sqrt(0.75);
    const Case cases[] = {
        {{{0, 0, 0}, {0, 0, 2}, 1}, {{2, 0, -1}, {2, 0, 1}, 1}, 1, "outer tangency"},
        {{{0, 0, 0}, {0, 0, 2}, 1}, {{0.5, 0, 0.5}, {0.5, 0, 3}, 0.5}, 1, "inner tangency"},
        {{{0, 0, 0}, {0, 0, 2}, 1}, {{1, 0, 2.5}, {1, 0, 0.5}, 1}, 2, "two lines, B reversed"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SurfacePtr A = make_cyl(c.a), B = make_cyl(c.b);
        Header hd(A.get(), B.get());
        int err = 0;
        EXPECT_EQ(ks_x_cyl_cyl(hd.h, &err), 1);
        EXPECT_EQ(err, 0);
        ASSERT_EQ(count(hd.crvs()), c.lines);
        EXPECT_EQ(hd.h->x_pts, nullptr);
        expect_on_both(hd, c.a, c.b, 1e-9);
        // The lines run over the common axial range.
        for (int k = 0; k < c.lines; ++k) {
            const std::vector<V3> e = ends_by(curve(hd.crvs(), k), 2);
            // A spans 0 to 2 in every case, hence the two constants. B's ends are sorted first
            // because its axis may point down: from 2.5 to 0.5 the common range is 0.5 to 2.
            const double lo = std::max(std::min(c.b.P0[2], c.b.P1[2]), 0.0);
            const double hi = std::min(std::max(c.b.P0[2], c.b.P1[2]), 2.0);
            EXPECT_NEAR(e[0][2], lo, 1e-12);
            EXPECT_NEAR(e[1][2], hi, 1e-12);
            if (c.lines == 2) {
                EXPECT_NEAR(e[0][0], 0.5, 1e-12);
                EXPECT_NEAR(std::fabs(e[0][1]), h, 1e-12);
            }
        }
    }
}

TEST(CylinderCylinder, TangentLineOffAHalfCylinderIsNotReported)
{
    // B keeps only the half of its circle facing away from A (u runs round
    // the axis from +x): the tangent line at x = 1 is not on it.
    const Cyl ca{{0, 0, 0}, {0, 0, 2}, 1}, cb{{2, 0, 0}, {2, 0, 2}, 1};
    SurfacePtr A = make_cyl(ca);
    // The raw pointer is released from its owner because the division below takes its address and
    // may replace it. Both parts get owners again right after the checks.
    ks_surface *b = make_cyl(cb).release();
    ks_surface *right = nullptr;
    // The knots at the first and last node bound the u domain, and the cut is made at its middle.
    double dom[2] = {*b->node0->u, *b->noden->u};
    ASSERT_EQ(ks_srf_div(0.5 * (dom[0] + dom[1]), 1, &b, &right), 0);
    ASSERT_NE(right, nullptr);
    ASSERT_NE(b, nullptr);
    // Keep the half through (3, 0, z) side: the part whose points have x > 2.
    SurfacePtr first(b), second(right);
    ks_surface *away = nullptr;
    // Which part comes out as first or second is not assumed; the choice goes by the mean x of the
    // control points. The rows are walked through vnext and the nodes of a row through unext, and
    // nodes without a point are skipped.
    for (ks_surface *s : {first.get(), second.get()}) {
        double sx = 0;
        int n = 0;
        for (ks_snode *r = s->node0; r; r = r->vnext)
            for (ks_snode *c = r; c; c = c->unext)
                if (c->Pw) {
                    sx += c->Pw[0];
                    ++n;
                }
        if (sx / n > 2.0 && s->stype == KS_CYLINDER)
            away = s;
    }
    ASSERT_NE(away, nullptr);
    // A part that is no longer recognised as a cylinder would be declined, and the missing curve
    // would then say nothing about the trimming.
    ASSERT_EQ(ks_get_srf_type(away), KS_CYLINDER);
    // Without the split the same pair gives the line.
    {
        // This control run shows that the missing line further down comes from the removed half
        // and not from the placement of the two cylinders.
        SurfacePtr whole = make_cyl(cb);
        Header w(A.get(), whole.get());
        int e = 0;
        EXPECT_EQ(ks_x_cyl_cyl(w.h, &e), 1);
        EXPECT_EQ(count(w.crvs()), 1);
    }
    Header h(A.get(), away);
    int err = 0;
    // The pair is still settled: the line found on the full cylinders is dropped because it lies
    // off the patch, and nothing is left for the general method.
    EXPECT_EQ(ks_x_cyl_cyl(h.h, &err), 1);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(count(h.crvs()), 0);
}

TEST(CylinderCylinder, RandomPairsLieOnBoth)
{
    // The fixed seed makes a failing trial repeatable, and the trace names its number.
    std::mt19937 rng(4309);
    std::uniform_real_distribution<double> U(-1.0, 1.0);
    int lines = 0, points = 0;
    for (int trial = 0; trial < 60; ++trial) {
        SCOPED_TRACE(trial);
        // A random frame: axis D, normal W; B either parallel at a chosen
        // distance (tangent, two lines) or skew and touching.
        V3 D = {U(rng), U(rng), U(rng)};
        const double l = norm(D);
        D = {D[0] / l, D[1] / l, D[2] / l};
        V3 W = {U(rng), U(rng), U(rng)};
        // Removing the part along D makes W perpendicular to the axis, so moving by d along W
        // changes the axis distance by exactly d.
        const double wd = dot(W, D);
        W = {W[0] - wd * D[0], W[1] - wd * D[1], W[2] - wd * D[2]};
        const double wl = norm(W);
        W = {W[0] / wl, W[1] / wl, W[2] / wl};
        const V3 C = {2 * U(rng), 2 * U(rng), 2 * U(rng)};
        // The radii lie in 0.5 to 1.5 and 0.3 to 1.3, and the length in 1 to 3. The lower bound of
        // rB leaves room for the margins used below.
        const double rA = 0.5 + 0.5 * (U(rng) + 1), rB = 0.3 + 0.5 * (U(rng) + 1);
        const double L = 2 + U(rng);
        Cyl a{C, {C[0] + L * D[0], C[1] + L * D[1], C[2] + L * D[2]}, rA};
        Cyl b;
        const int kind = trial % 3;
        if (kind < 2) {
            // Kind 0 touches from outside. Kind 1 keeps clear of both tangencies: for radii 1 and
            // 0.5 the difference is 0.5 and the sum 1.5, so d runs from 0.7 to 0.7 + 0.6 * 0.8 =
            // 1.18.
            const double d = kind == 0 ? rA + rB : (std::fabs(rA - rB) + 0.2 + 0.6 * (rA + rB - std::fabs(rA - rB) - 0.2) * 0.5 * (U(rng) + 1));
            // s0 lies within half a length of A's start and s1 between 0.3 L and 1.3 L, so the
            // ranges always overlap. B may stick out at either end of A, or run backwards when s1
            // is below s0.
            const double s0 = L * 0.5 * U(rng), s1 = L * (0.8 + 0.5 * U(rng));
            for (const double s : {s0, s1}) {
                V3 P = {C[0] + s * D[0] + d * W[0], C[1] + s * D[1] + d * W[1], C[2] + s * D[2] + d * W[2]};
                (s == s0 ? b.P0 : b.P1) = P;
            }
            b.r = rB;
        } else {
            // Skew touching: B's axis along W x D through a point at rA + rB
            // from A's axis along W, mid-length of both.
            const V3 E = {W[1] * D[2] - W[2] * D[1], W[2] * D[0] - W[0] * D[2], W[0] * D[1] - W[1] * D[0]};
            const double s = L * 0.5, d = rA + rB;
            const V3 M = {C[0] + s * D[0] + d * W[0], C[1] + s * D[1] + d * W[1], C[2] + s * D[2] + d * W[2]};
            b.P0 = {M[0] - 1.5 * E[0], M[1] - 1.5 * E[1], M[2] - 1.5 * E[2]};
            b.P1 = {M[0] + 1.5 * E[0], M[1] + 1.5 * E[1], M[2] + 1.5 * E[2]};
            b.r = rB;
        }
        SurfacePtr A = make_cyl(a), B = make_cyl(b);
        Header h(A.get(), B.get());
        int err = 0;
        const int res = ks_x_cyl_cyl(h.h, &err);
        EXPECT_EQ(err, 0);
        // Touching pairs answer 0 although their point is stored, as in the fixed case above; the
        // parallel kinds are settled with 1.
        EXPECT_EQ(res, kind == 2 ? 0 : 1);
        expect_on_both(h, a, b, h.h->ftol);
        const int want_lines[] = {1, 2, 0};
        EXPECT_EQ(count(h.crvs()), want_lines[kind]);
        EXPECT_EQ(count(h.pts()), kind == 2 ? 1 : 0);
        lines += count(h.crvs());
        points += count(h.pts());
    }
    // Each kind gets 20 of the 60 trials: 20 * 1 + 20 * 2 lines and 20 points.
    EXPECT_EQ(lines, 60);
    EXPECT_EQ(points, 20);
}

// Runs op with allocation k refused, for k = 0, 1, ... until a run meets no
// refusal; every refused run must fail (check_fail), leave the header's lists
// as they were and nothing allocated.
void sweep(const std::function<int(KS_XSS_3D_HEADER *, int *)> &op, KS_XSS_3D_HEADER *h,
           int ok_result)
{
    for (long k = 0;; ++k) {
        SCOPED_TRACE(k);
        ks_ob *const before[3] = {h->x_crvs, h->x_pts, h->x_crvs_ov};
        const int n0 = count(static_cast<ks_crvs_list *>(h->x_crvs));
        const int n1 = count(static_cast<ks_cp_list *>(h->x_pts));
        const int n2 = count(static_cast<ks_crvs_list *>(h->x_crvs_ov));
        // A new counter for each round, set up after the header exists, so that live() tells only
        // of what this run left behind.
        KsCountingMemory mem;
        mem.fail_once(k);
        int err = 0;
        const int res = op(h, &err);
        // Without a refusal, k has passed the last allocation of the operation. This is the one
        // run that must succeed, and it ends the loop.
        if (mem.refusals() == 0) {
            EXPECT_EQ(res, ok_result);
            EXPECT_EQ(err, 0);
            // The results have to go before live() is read, otherwise they would count as left
            // over.
            ks_delete(&h->x_crvs);
            ks_delete(&h->x_pts);
            ks_delete(&h->x_crvs_ov);
            EXPECT_EQ(mem.live(), 0u);
            // An operation that allocates nothing would finish at k = 0 without a single failure
            // having been tried.
            EXPECT_GT(k, 0) << "the operation allocates";
            return;
        }
        EXPECT_EQ(res, 0);
        // err is what separates a failure from a declined pair, as both return 0.
        EXPECT_NE(err, 0);
        EXPECT_EQ(h->x_crvs, before[0]);
        EXPECT_EQ(h->x_pts, before[1]);
        EXPECT_EQ(h->x_crvs_ov, before[2]);
        // Equal pointers are not enough, since members could have been appended to the same list
        // before the refusal.
        EXPECT_EQ(count(static_cast<ks_crvs_list *>(h->x_crvs)), n0);
        EXPECT_EQ(count(static_cast<ks_cp_list *>(h->x_pts)), n1);
        EXPECT_EQ(count(static_cast<ks_crvs_list *>(h->x_crvs_ov)), n2);
        EXPECT_EQ(mem.live(), 0u);
    }
}

int run_cyl(KS_XSS_3D_HEADER *h, int *err) { return ks_x_cyl_cyl(h, err); }

TEST(CylinderCylinder, RefusedAllocationsLeaveHeaderUnchanged)
{
    const Cyl pairs[][2] = {
        {{{0, 0, -2}, {0, 0, 2}, 1}, {{-2, 2, 0}, {2, 2, 0}, 1}},  // a touching point
        {{{0, 0, 0}, {0, 0, 2}, 1}, {{1, 0, 0}, {1, 0, 2}, 1}},    // two lines
    };
    // The touching pair is declined even on success, so its expected result is 0.
    const int ok[] = {0, 1};
    for (int p = 0; p < 2; ++p) {
        SCOPED_TRACE(p);
        SurfacePtr A = make_cyl(pairs[p][0]), B = make_cyl(pairs[p][1]);
        Header h(A.get(), B.get());
        sweep(run_cyl, h.h, ok[p]);
        // Again into lists that already hold members.
        int err = 0;
        // This run fills the header, so that the loop below tests appending: the first pair
        // supplies a point list, the second a curve list, and the other list stays null.
        ks_x_cyl_cyl(h.h, &err);
        ASSERT_EQ(err, 0);
        ks_ob *c = h.h->x_crvs, *pt = h.h->x_pts;
        h.h->x_crvs = nullptr;
        h.h->x_pts = nullptr;
        KS_XSS_3D_HEADER *hh = h.h;
        for (long k = 0;; ++k) {
            // The same filled lists are attached in every round. That works only because a refused
            // run must neither replace nor extend them, which is checked at the end of the round.
            hh->x_crvs = c;
            hh->x_pts = pt;
            const int n0 = count(static_cast<ks_crvs_list *>(c)), n1 = count(static_cast<ks_cp_list *>(pt));
            KsCountingMemory mem;
            mem.fail_once(k);
            int e = 0;
            const int res = ks_x_cyl_cyl(hh, &e);
            if (mem.refusals() == 0) {
                // The successful run extends the lists and leaves them in the header, so the loop
                // has to stop here: the counts would no longer fit.
                EXPECT_EQ(res, ok[p]);
                break;
            }
            EXPECT_EQ(res, 0);
            EXPECT_NE(e, 0);
            EXPECT_EQ(hh->x_crvs, c);
            EXPECT_EQ(hh->x_pts, pt);
            EXPECT_EQ(count(static_cast<ks_crvs_list *>(c)), n0);
            EXPECT_EQ(count(static_cast<ks_cp_list *>(pt)), n1);
            EXPECT_EQ(mem.live(), 0u);
        }
    }
}

// ------------------------------------------------------------ plane/plane

SurfacePtr quad(const V3 &a, const V3 &b, const V3 &c, const V3 &d)
{
    // The corners go round the patch in order. Their sense decides the side to which the normal
    // points, which the tests use to turn a patch over.
    SurfacePtr s(ks_srf_4pt(a.data(), b.data(), c.data(), d.data()));
    EXPECT_NE(s, nullptr);
    return s;
}

TEST(PlanePlane, CrossingThroughMiddles)
{
    SurfacePtr A = quad({-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0});
    SurfacePtr B = quad({0, -0.5, -1}, {0, 0.5, -1}, {0, 0.5, 1}, {0, -0.5, 1});
    Header h(A.get(), B.get());
    // The planes meet along x = 0, z = 0. A would allow y from -1 to 1, but B is narrower and cuts
    // the line to -0.5 to 0.5.
    EXPECT_EQ(ks_x_pl_pl(h.h), 1);
    ASSERT_EQ(count(h.crvs()), 1);
    EXPECT_EQ(h.h->x_pts, nullptr);
    EXPECT_EQ(h.h->x_crvs_ov, nullptr);
    const std::vector<V3> e = ends_by(curve(h.crvs(), 0), 1);
    expect_point(e[0], {0, -0.5, 0}, 1e-12);
    expect_point(e[1], {0, 0.5, 0}, 1e-12);
    // The other order, and a skew cut clipped by A rather than B.
    Header g(B.get(), A.get());
    EXPECT_EQ(ks_x_pl_pl(g.h), 1);
    ASSERT_EQ(count(g.crvs()), 1);
    // C stands on the diagonal x = y and reaches from -3 to 3, so this time the ends are set by
    // A's corners.
    SurfacePtr C = quad({-3, -3, -1}, {3, 3, -1}, {3, 3, 1}, {-3, -3, 1});
    Header k(A.get(), C.get());
    EXPECT_EQ(ks_x_pl_pl(k.h), 1);
    ASSERT_EQ(count(k.crvs()), 1);
    const std::vector<V3> f = ends_by(curve(k.crvs(), 0), 0);
    expect_point(f[0], {-1, -1, 0}, 1e-12);
    expect_point(f[1], {1, 1, 0}, 1e-12);
}

TEST(PlanePlane, TrianglePatchTakesTheNormalAtTheOppositeCorner)
{
    // P00 = P10: the normal at P00 vanishes; the cut is still clipped to the
    // triangle (0, 0), (2, 0), (0, 2).
    SurfacePtr T = quad({0, 0, 0}, {0, 0, 0}, {2, 0, 0}, {0, 2, 0});
    ASSERT_NE(T, nullptr);
    SurfacePtr B = quad({0.5, -3, -1}, {0.5, 3, -1}, {0.5, 3, 1}, {0.5, -3, 1});
    Header h(T.get(), B.get());
    // The cut at x = 0.5 enters the triangle at y = 0 and leaves it on the slanted side x + y = 2,
    // at y = 1.5.
    EXPECT_EQ(ks_x_pl_pl(h.h), 1);
    ASSERT_EQ(count(h.crvs()), 1);
    const std::vector<V3> e = ends_by(curve(h.crvs(), 0), 1);
    expect_point(e[0], {0.5, 0, 0}, 1e-12);
    expect_point(e[1], {0.5, 1.5, 0}, 1e-12);
}

TEST(PlanePlane, CoplanarSharedEdge)
{
    SurfacePtr A = quad({0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0});
    SurfacePtr B = quad({1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0});
    // B's normal turned the other way as well.
    SurfacePtr Br = quad({1, 0, 0}, {1, 1, 0}, {2, 1, 0}, {2, 0, 0});
    for (ks_surface *b : {B.get(), Br.get()}) {
        Header h(A.get(), b);
        EXPECT_EQ(ks_x_pl_pl(h.h), 1);
        ASSERT_EQ(count(h.crvs()), 1);
        // A shared edge encloses no area, so it belongs with the plain curves and not with the
        // overlaps.
        EXPECT_EQ(h.h->x_crvs_ov, nullptr);
        EXPECT_EQ(h.h->x_pts, nullptr);
        ks_curve *c = curve(h.crvs(), 0);
        EXPECT_EQ(c->nbs, 1);
        const std::vector<V3> e = ends_by(c, 1);
        expect_point(e[0], {1, 0, 0}, 1e-12);
        expect_point(e[1], {1, 1, 0}, 1e-12);
    }
}

TEST(PlanePlane, MeetingOnlyAtACorner)
{
    SurfacePtr A = quad({0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0});
    const double P0[3] = {1, 1, 0}, P1[3] = {2, 1, 1}, P2[3] = {1, 2, 1};
    SurfacePtr B(ks_srf_pln(P0, P1, P2));
    Header h(A.get(), B.get());
    // B rises from its corner as z = (x - 1) + (y - 1), so the planes meet along x + y = 2, which
    // touches A only at (1, 1). The contact has to come out as a point and not as a curve of no
    // length.
    EXPECT_EQ(ks_x_pl_pl(h.h), 1);
    EXPECT_EQ(h.h->x_crvs, nullptr);
    ASSERT_EQ(count(h.pts()), 1);
    expect_point(point(h.pts(), 0), {1, 1, 0}, 1e-9);
    // Coplanar squares touching only at a corner.
    SurfacePtr C = quad({1, 1, 0}, {2, 1, 0}, {2, 2, 0}, {1, 2, 0});
    Header g(A.get(), C.get());
    EXPECT_EQ(ks_x_pl_pl(g.h), 1);
    EXPECT_EQ(g.h->x_crvs, nullptr);
    EXPECT_EQ(g.h->x_crvs_ov, nullptr);
    ASSERT_EQ(count(g.pts()), 1);
    expect_point(point(g.pts(), 0), {1, 1, 0}, 1e-9);
}

// Distance of X from the boundary of the axis-parallel square [lo, hi]^2 in
// z = 0.
double off_square(const V3 &X, double lo, double hi)
{
    // The distance to the nearest side line is enough, as points outside the square are rejected
    // below. For the square [1, 2]^2 the point (1.5, 1.2, 0) gives min(0.5, 0.2) = 0.2.
    const double dx = std::min(std::fabs(X[0] - lo), std::fabs(X[0] - hi));
    const double dy = std::min(std::fabs(X[1] - lo), std::fabs(X[1] - hi));
    const bool inx = X[0] >= lo - 1e-12 && X[0] <= hi + 1e-12;
    const bool iny = X[1] >= lo - 1e-12 && X[1] <= hi + 1e-12;
    if (!inx || !iny)
        return 1e9;
    return std::fabs(X[2]) + std::min(dx, dy);
}

TEST(PlanePlane, CoplanarOverlapGivesChainedBoundary)
{
    SurfacePtr A = quad({0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0});
    SurfacePtr B = quad({1, 1, 0}, {3, 1, 0}, {3, 3, 0}, {1, 3, 0});
    SurfacePtr Br = quad({1, 1, 0}, {1, 3, 0}, {3, 3, 0}, {3, 1, 0});
    for (ks_surface *b : {B.get(), Br.get()}) {
        Header h(A.get(), b);
        EXPECT_EQ(ks_x_pl_pl(h.h), 1);
        EXPECT_EQ(h.h->x_crvs, nullptr);
        EXPECT_EQ(h.h->x_pts, nullptr);
        ASSERT_EQ(count(h.ov()), 1);
        ks_curve *c = curve(h.ov(), 0);
        EXPECT_EQ(c->nbs, 4);
        const std::vector<double> d = domain(c);
        EXPECT_NEAR(d[1] - d[0], 4.0, 1e-12); // arc length of the square [1, 2]^2
        // Chained end to start: closed, every sample on the overlap square,
        // each break at a corner.
        expect_point(at(c, d[0]), at(c, d[1]), 1e-12);
        for (const V3 &X : samples(c, 101))
            EXPECT_LT(off_square(X, 1, 2), 1e-12);
        // The parameter is arc length and the sides have length 1, so the corners fall at whole
        // steps and step 4 is the start again. Both coordinates being 0.5 from the centre holds at
        // corners only.
        for (int k = 0; k <= 4; ++k) {
            const V3 X = at(c, d[0] + k);
            EXPECT_NEAR(std::fabs(X[0] - 1.5), 0.5, 1e-12);
            EXPECT_NEAR(std::fabs(X[1] - 1.5), 0.5, 1e-12);
        }
    }
    // One square inside the other: the inner square's boundary.
    SurfacePtr In = quad({0.5, 0.5, 0}, {1.5, 0.5, 0}, {1.5, 1.5, 0}, {0.5, 1.5, 0});
    Header g(A.get(), In.get());
    EXPECT_EQ(ks_x_pl_pl(g.h), 1);
    ASSERT_EQ(count(g.ov()), 1);
    ks_curve *c = curve(g.ov(), 0);
    EXPECT_EQ(c->nbs, 4);
    const std::vector<double> d = domain(c);
    // The inner square has side 1, so its outline is again 4 long; A's own boundary would give 8.
    EXPECT_NEAR(d[1] - d[0], 4.0, 1e-12);
    for (const V3 &X : samples(c, 101))
        EXPECT_LT(off_square(X, 0.5, 1.5), 1e-12);
}

TEST(PlanePlane, NothingCommonAndUnusableInput)
{
    SurfacePtr A = quad({0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0});
    // Parallel planes, coplanar but apart, crossing planes whose line misses.
    SurfacePtr up = quad({0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1});
    SurfacePtr apart = quad({3, 0, 0}, {4, 0, 0}, {4, 1, 0}, {3, 1, 0});
    SurfacePtr miss = quad({3, 0, -1}, {3, 1, -1}, {3, 1, 1}, {3, 0, 1});
    for (ks_surface *b : {up.get(), apart.get(), miss.get()}) {
        Header h(A.get(), b);
        // Having nothing in common is a settled answer with result 1. Result 0 is kept for input
        // that cannot be used, as below.
        EXPECT_EQ(ks_x_pl_pl(h.h), 1);
        EXPECT_EQ(h.h->x_crvs, nullptr);
        EXPECT_EQ(h.h->x_pts, nullptr);
        EXPECT_EQ(h.h->x_crvs_ov, nullptr);
    }
    EXPECT_EQ(ks_x_pl_pl(nullptr), 0);
    Header none(A.get(), nullptr);
    EXPECT_EQ(ks_x_pl_pl(none.h), 0);
    // A non-finite corner is refused.
    SurfacePtr bad = quad({0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0});
    // The value is planted after construction, so it is the intersection and not the constructor
    // that has to refuse it.
    bad->node0->unext->Pw[2] = NAN;
    Header h(A.get(), bad.get());
    EXPECT_EQ(ks_x_pl_pl(h.h), 0);
    EXPECT_EQ(h.h->x_crvs, nullptr);
    EXPECT_EQ(h.h->x_crvs_ov, nullptr);
}

int run_pl(KS_XSS_3D_HEADER *h, int *err)
{
    // The plane routine has no error argument, so one is derived from its result to fit what
    // sweep() expects. This works because each pair swept here is settled on success.
    const int r = ks_x_pl_pl(h);
    *err = r ? 0 : 1;
    return r;
}

TEST(PlanePlane, RefusedAllocationsLeaveHeaderUnchanged)
{
    SurfacePtr A = quad({0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0});
    SurfacePtr cut = quad({1, -1, -1}, {1, 3, -1}, {1, 3, 1}, {1, -1, 1});
    SurfacePtr over = quad({1, 1, 0}, {3, 1, 0}, {3, 3, 0}, {1, 3, 0});
    const double P0[3] = {2, 2, 0}, P1[3] = {3, 2, 1}, P2[3] = {2, 3, 1};
    SurfacePtr corner(ks_srf_pln(P0, P1, P2));
    // The three partners give a curve, an overlap and a point in turn, so every list of the header
    // is built under refusal.
    for (ks_surface *b : {cut.get(), over.get(), corner.get()}) {
        Header h(A.get(), b);
        sweep(run_pl, h.h, 1);
        // Into lists that already exist.
        ASSERT_EQ(ks_x_pl_pl(h.h), 1);
        // The second sweep starts from the lists filled just before, so a refused run has to leave
        // existing members alone and not merely keep null pointers.
        sweep(run_pl, h.h, 1);
    }
}

} // namespace
