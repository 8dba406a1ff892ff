// Iso-parameter curves of a surface's control net, checked against a
// surface evaluation from the recursive basis definition.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "curve/procedural/iso_curve.h"
#include "object/model/temp_pools.h"
#include "curve/procedural/procedural_spline.h"
#include "object/model/derived_data.h"
#include "surface/procedural/procedural_surface.h"
#include "object/curve/curve_predicates.h"
#include "object/point/box.h"
#include "fit/surface_knots.h"
#include "ks_test.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"
#include "owned_objects.h"
#include "spline_fixtures.h"
#include "surface_fixtures.h"

namespace {

using V = std::vector<double>;

using Surface = SurfacePtr;
using Spline = SplinePtr;

// A bicubic-by-quadratic surface with interior knots (a double one in u),
// control points on a wavy sheet; rat selects plain (0), Euclidean and
// weight (1) or weighted storage (-1).
Surface wavy(int rat)
{
    // These lists hold mu (or mv) equal knots at a clamped end, not the degree plus one, so the
    // number of points along a direction is knots - degree + 1: 10 - 3 + 1 = 8 columns and 6 - 2 +
    // 1 = 5 rows.
    const V uk = {0, 0, 0, 0.3, 0.6, 0.6, 0.8, 1, 1, 1}; // mu 3: nu 5, 8 columns
    const V vk = {2, 2, 2.5, 2.7, 3, 3};              // mv 2: nv 3, 5 rows
    V pts;
    // The u index runs fastest, so the net is filled row by row with v rising.
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 8; ++i) {
            // Weights cycle through 1, 1.3 and 1.6 and differ between neighbours along both
            // directions, so a rational case cannot pass by ignoring them.
            const double w = rat ? 1.0 + 0.3 * ((i + 2 * j) % 3) : 1.0;
            const double x = i, y = j + 0.2 * i, z = std::sin(i + 0.7 * j);
            push_point(pts, {x, y, z}, w, rat);
        }
    return Surface(srftest::make_surface(3, 3, 2, uk, vk, pts, rat, rat));
}

// Returns the point of bs at t with as many coordinates as the curve's dimension. A negative code
// from the evaluator fails the test without stopping it, so the vector is returned in that case
// too.
V eval_curve(ks_spline *bs, double t)
{
    V P(static_cast<size_t>(bs->dim));
    EXPECT_GE(ks_eval1_0(t, bs, P.data()), 0);
    return P;
}

// For each storage form, cuts curves at fixed u and compares them with the reference evaluation. A
// curve at fixed u runs along v, so it must carry the surface's v degree, v span count and v
// knots.
TEST(IsoCurve, CurvesAtFixedUFollowTheSurface)
{
    for (int rat : {0, 1, -1}) {
        Surface s = wavy(rat);
        ASSERT_TRUE(s);
        // The list covers the clamped end, span interiors, the simple knot 0.3, the double knot
        // 0.6 and a value just above it. The upper end 1 is left out because the reference
        // evaluation holds only strictly inside the domain.
        for (double u : {0.0, 0.17, 0.3, 0.45, 0.6, 0.6 + 1e-12, 0.93}) {
            Spline c(ks_bs_srf_u(u, s.get(), nullptr));
            ASSERT_TRUE(c) << u;
            EXPECT_EQ(c->m, 2);
            EXPECT_EQ(c->n, 3);
            EXPECT_EQ(c->rat, rat);
            // The knots are compared exactly, so the curve has to take them over unchanged and
            // keep the surface's v parametrization.
            EXPECT_EQ(spline_knots(c.get()), srftest::v_knots(s.get()));
            // Within the knot tolerance of a knot the knot itself is taken.
            const double at = u == 0.6 + 1e-12 ? 0.6 : u;
            for (double v : {2.0, 2.2, 2.5, 2.8}) {
                const V expected = srftest::eval(s.get(), at, v);
                EXPECT_LT(srftest::dist(eval_curve(c.get(), v), expected), 1e-12)
                    << "rat " << rat << " u " << u << " v " << v;
            }
        }
    }
}

// The mirror case: fixing v gives a cubic in u with 5 spans over the surface's u knots. Here v =
// 2.5 falls on an interior knot and u = 0.6 on the double one.
TEST(IsoCurve, CurvesAtFixedVFollowTheSurface)
{
    for (int rat : {0, 1, -1}) {
        Surface s = wavy(rat);
        for (double v : {2.0, 2.25, 2.5, 2.9}) {
            Spline c(ks_bs_srf_v(v, s.get(), nullptr));
            ASSERT_TRUE(c) << v;
            EXPECT_EQ(c->m, 3);
            EXPECT_EQ(c->n, 5);
            EXPECT_EQ(spline_knots(c.get()), srftest::u_knots(s.get()));
            for (double u : {0.0, 0.1, 0.3, 0.6, 0.75}) {
                EXPECT_LT(srftest::dist(eval_curve(c.get(), u), srftest::eval(s.get(), u, v)),
                          1e-12)
                    << "rat " << rat << " u " << u << " v " << v;
            }
        }
    }
}

// At a clamped end the iso-curve's control points are the outermost column itself. The comparison
// is exact, so the end must be copied and not blended, which could bring in rounding.
TEST(IsoCurve, EndsOfAClampedSurfaceCopyTheControlNet)
{
    Surface s = wavy(1);
    Spline first(ks_bs_srf_u(0.0, s.get(), nullptr));
    ASSERT_TRUE(first);
    std::vector<V> column;
    // Walking vnext from node0 visits the first column. With Euclidean storage each node gives
    // three coordinates and the weight, hence four numbers.
    for (ks_snode *n = s->node0; n; n = n->vnext)
        column.emplace_back(n->Pw, n->Pw + 4);
    EXPECT_EQ(control_points(first.get()), column);

    // Within the knot tolerance beyond the end: the last column.
    Spline last(ks_bs_srf_u(1.0 + 1e-11, s.get(), nullptr));
    ASSERT_TRUE(last);
    ks_snode *top = s->node0;
    // The last column is reached by following the first row to its end; its points are then
    // collected upwards as before.
    while (top->unext)
        top = top->unext;
    column.clear();
    for (ks_snode *n = top; n; n = n->vnext)
        column.emplace_back(n->Pw, n->Pw + 4);
    EXPECT_EQ(control_points(last.get()), column);

    // An overshoot of 1e-11 was accepted above, but 1e-9 is outside the domain: the call answers
    // null and does not move the parameter to the end. A null surface gives null as well.
    EXPECT_EQ(ks_bs_srf_u(1.0 + 1e-9, s.get(), nullptr), nullptr);
    EXPECT_EQ(ks_bs_srf_v(2.0 - 1e-9, s.get(), nullptr), nullptr);
    EXPECT_EQ(ks_bs_srf_u(0.5, nullptr, nullptr), nullptr);
}

TEST(IsoCurve, BilinearPatchAtTheMiddle)
{
    // The points come u first: (0,0,0) and (2,0,0) at v = 0, then (0,2,1) and (2,2,3) at v = 1. At
    // u = 0.5 each row is averaged, giving (1,0,0) and (1,2,2).
    const V pts = {0, 0, 0, 2, 0, 0, 0, 2, 1, 2, 2, 3};
    Surface s(srftest::make_surface(3, 1, 1, {0, 1}, {0, 1}, pts));
    Spline c(ks_bs_srf_u(0.5, s.get(), nullptr));
    ASSERT_TRUE(c);
    EXPECT_EQ(control_points(c.get()), (std::vector<V>{{1, 0, 0}, {1, 2, 2}}));
}

// The ring's u domain is [0, 3], so 3.25 and -5.75 both reduce to 0.25. Comparing control points
// and not just curve points shows that the same span is chosen after the shift.
TEST(IsoCurve, PeriodicDirectionShiftsByWholePeriods)
{
    Surface s = srftest::periodic_ring();
    Spline a(ks_bs_srf_u(0.25, s.get(), nullptr));
    Spline b(ks_bs_srf_u(0.25 + 3.0, s.get(), nullptr));
    Spline c(ks_bs_srf_u(0.25 - 6.0, s.get(), nullptr));
    ASSERT_TRUE(a && b && c);
    const std::vector<V> pa = control_points(a.get());
    for (const Spline *other : {&b, &c}) {
        const std::vector<V> po = control_points(other->get());
        ASSERT_EQ(po.size(), pa.size());
        for (size_t k = 0; k < pa.size(); ++k)
            EXPECT_LT(srftest::dist(po[k], pa[k]), 1e-14);
    }
}

TEST(IsoCurve, WritesIntoAGivenSplineOfTheRightShape)
{
    Surface s = wavy(0);
    // A curve at fixed u runs along v, so the receiving spline is built with the surface's v
    // shape.
    Spline target(ks_bld_bs_srf_v(s.get(), 0));
    ASSERT_TRUE(target);
    // The given spline is itself the result, so the returned pointer brings no second owner and
    // target remains the one that frees it.
    EXPECT_EQ(ks_bs_srf_u(0.45, s.get(), target.get()), target.get());
    EXPECT_LT(srftest::dist(eval_curve(target.get(), 2.6), srftest::eval(s.get(), 0.45, 2.6)),
              1e-12);

    Spline wrong(ks_bld_bs_srf_u(s.get(), 0)); // a spline in u
    // The control points are saved first because a refusal must come before any writing: a cubic
    // with 5 spans cannot take a quadratic with 3, and it has to be left as it was.
    const std::vector<V> before = control_points(wrong.get());
    EXPECT_EQ(ks_bs_srf_u(0.45, s.get(), wrong.get()), nullptr);
    EXPECT_EQ(control_points(wrong.get()), before);
}

TEST(IsoCurve, LeavesNoMemoryBehind)
{
    Surface s = wavy(1);
    // Counting starts after the surface exists, so just the curves' memory is in the balance. They
    // are held as raw pointers and deleted inside the loop, so that everything is released before
    // the counts are compared.
    KsCountingMemory counting;
    // The two ends take the clamped cases and 0.45 an ordinary span interior.
    for (double u : {0.0, 0.45, 1.0}) {
        ks_spline *c = ks_bs_srf_u(u, s.get(), nullptr);
        ASSERT_NE(c, nullptr);
        ks_ob *ob = c;
        ks_delete(&ob);
    }
    EXPECT_EQ(counting.allocations(), counting.frees());
}

TEST(IsoCurve, KnotMultiplicityAtSurfaceNodes)
{
    // u knots 0 0 0 .3 .6 .6 .8 1 1 1, v knots 2 2 2.5 2.7 3 3 (as stored).
    Surface s = wavy(0);
    // Along u there are 8 nodes for 10 knots, so node0 stands on the third 0. Its multiplicity of
    // 3 can only be found by looking back at the knots that have no control point.
    ASSERT_TRUE(s);
    std::vector<int> along_u, along_v;
    for (ks_snode *n = s->node0; n; n = n->unext)
        along_u.push_back(ks_mlt_kn_srf(n, 0));
    for (ks_snode *n = s->node0; n; n = n->vnext)
        along_v.push_back(ks_mlt_kn_srf(n, 1));
    // From node0 on: 0 (run of 3 counting the knot-only ones), .3, .6 .6,
    // .8, 1 (run of 3).
    EXPECT_EQ(along_u, (std::vector<int>{3, 1, 2, 2, 1, 3, 3, 3}));
    // The five rows start at the second 2, so the first entry is 2 although only one row carries
    // that knot value.
    EXPECT_EQ(along_v, (std::vector<int>{2, 1, 1, 2, 2}));
    EXPECT_EQ(ks_mlt_kn_srf(nullptr, 0), 0);
}

// The reference evaluation holds strictly inside the domain; at the upper
// end of a direction the point is extrapolated from three points just inside
// (third-order error, far below the tolerances used).
V truth(const ks_surface *s, double u, double v)
{
    // The three sample points reach 3e-5 inward, far less than the length of the last spans used
    // here, so they lie on one polynomial piece.
    const double h = 1e-5;
    // Each direction is moved only when its own parameter is at the upper end. On an edge the
    // other parameter stays fixed, and at the upper corner both move together along the diagonal.
    const double du = u >= *s->noden->u ? -h : 0.0, dv = v >= *s->noden->v ? -h : 0.0;
    if (du == 0.0 && dv == 0.0)
        return srftest::eval(s, u, v);
    // The samples lie at one, two and three steps from the end point, and the weights 3, -3, 1
    // reproduce a quadratic exactly. For x * x with step 1 the value at 0 is 3 * 1 - 3 * 4 + 9 =
    // 0.
    const V a = srftest::eval(s, u + du, v + dv), b = srftest::eval(s, u + 2 * du, v + 2 * dv),
            c = srftest::eval(s, u + 3 * du, v + 3 * dv);
    V P(a.size());
    for (size_t i = 0; i < a.size(); ++i)
        P[i] = 3 * a[i] - 3 * b[i] + c[i];
    return P;
}

// Comparisons with an extrapolated point allow for its error.
double tol_at(const ks_surface *s, double u, double v)
{
    // This condition must match the one in truth(): wherever that function extrapolates, the wider
    // tolerance has to apply.
    return u >= *s->noden->u || v >= *s->noden->v ? 1e-9 : 1e-12;
}

// The surface parameters on side e at the edge curve's parameter t: sides
// 2 and 3 run backwards over the same domain.
std::pair<double, double> side_uv(const ks_surface *s, int e, double t)
{
    // The nodes node0 and noden stand on the corners of the parameter domain, so these four values
    // bound it even when more knots lie outside, as in a periodic direction.
    const double u0 = *s->node0->u, u1 = *s->noden->u, v0 = *s->node0->v, v1 = *s->noden->v;
    switch (e) {
    case 0: return {t, v0};
    case 1: return {u1, t};
    // Subtracting from the sum of the limits reverses the direction inside the same range. On the
    // wavy sheet t = 0.25 on side 2 gives u = 0.75 at v = 3, and t = 2.25 on side 3 gives v = 2.75
    // at u = 0.
    case 2: return {u0 + u1 - t, v1};
    default: return {u0, v0 + v1 - t};
    }
}

// The reference point that an edge curve must hit at t: side_uv() finds the surface parameters and
// truth() evaluates there, extrapolating if they lie on an upper end.
V side_point(const ks_surface *s, int e, double t)
{
    const auto uv = side_uv(s, e, t);
    return truth(s, uv.first, uv.second);
}

// Sides 1 and 2 lie on an upper end for their whole length and so get 1e-9 throughout. Sides 0 and
// 3 get it at one end point only, where they meet those sides.
double side_tol(const ks_surface *s, int e, double t)
{
    const auto uv = side_uv(s, e, t);
    return tol_at(s, uv.first, uv.second);
}

// Like eval_curve(), but for a curve made of several splines; t is the parameter of the whole
// curve, not of one segment.
V curve_point(ks_curve *c, double t)
{
    V P(static_cast<size_t>(c->dim));
    EXPECT_GE(ks_eval1_0(t, reinterpret_cast<ks_ob *>(c), P.data()), 0);
    return P;
}

// The node node0 stands on the last of the equal knots at the start, so this is the lower end of
// the domain.
double first_knot(const ks_spline *bs)
{
    return *bs->node0->t;
}

double last_knot(const ks_spline *bs)
{
    // The domain has n spans, so n steps from node0 reach its upper end. For the v curves of the
    // wavy sheet n is 3 and the walk goes 2, 2.5, 2.7, 3.
    const ks_cnode *n = bs->node0;
    for (int i = 0; i < bs->n; ++i)
        n = n->next;
    return *n->t;
}

// A wavy sheet whose v = vmax side is pulled to one point (a cone's apex).
Surface apex_sheet()
{
    const V uk = {0, 0, 0, 0.5, 1, 1, 1};
    const V vk = {0, 0, 1, 1};
    V pts;
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 6; ++i) {
            // The whole last row is one point, so the side at v = 1 has no length while the other
            // three sides remain proper curves.
            if (j == 2)
                push_point(pts, {1.5, 1, 3}, 1.0, 0);
            else
                push_point(pts, {double(i), j + 0.3 * i, std::cos(i + j)}, 1.0, 0);
        }
    return Surface(srftest::make_surface(3, 2, 2, uk, vk, pts));
}

// Checks the four sides twice: point by point against side_point(), then end to end against the
// corners of the control net.
TEST(SurfaceEdges, EdgeCurvesRunAroundTheDomainOnTheSurface)
{
    for (int rat : {0, 1, -1}) {
        Surface s = wavy(rat);
        ASSERT_TRUE(s);
        for (int e = 0; e < 4; ++e) {
            Spline c(ks_bs_srf_e(s.get(), e));
            ASSERT_TRUE(c) << e;
            // Even sides run along u over [0, 1] and odd ones along v over [2, 3], which fixes
            // both the degree and the knot range.
            const bool along_u = e % 2 == 0;
            EXPECT_EQ(c->m, along_u ? 3 : 2);
            EXPECT_EQ(first_knot(c.get()), along_u ? 0.0 : 2.0) << e;
            EXPECT_EQ(last_knot(c.get()), along_u ? 1.0 : 3.0) << e;
            const double a = along_u ? 0.0 : 2.0, b = along_u ? 1.0 : 3.0;
            // The fractions include both ends, where neighbouring sides meet.
            for (double f : {0.0, 0.13, 0.5, 0.77, 1.0}) {
                const double t = a + f * (b - a);
                const double tol = side_tol(s.get(), e, t);
                EXPECT_LT(srftest::dist(eval_curve(c.get(), t), side_point(s.get(), e, t)), tol)
                    << "rat " << rat << " e " << e << " t " << t;
            }
        }
        // Counter-clockwise: each side starts at the corner where the one
        // before ends; the corners of the clamped net are its corner points.
        const ks_snode *c10 = s->node0, *c00 = s->node0;
        while (c10->unext)
            c10 = c10->unext;
        const ks_snode *c11 = c10;
        while (c11->vnext)
            c11 = c11->vnext;
        const ks_snode *c01 = c00;
        while (c01->vnext)
            c01 = c01->vnext;
        // The order is that of the sides' starting points: side 0 starts at (umin, vmin), side 1
        // at (umax, vmin), side 2 at (umax, vmax) and side 3 at (umin, vmax).
        const ks_snode *nets[4] = {c00, c10, c11, c01};
        V corners[4];
        for (int i = 0; i < 4; ++i) {
            const double *Pw = nets[i]->Pw;
            // Weighted storage holds coordinates already multiplied by the weight, so they are
            // divided here. Euclidean storage holds the point itself and needs no division.
            const double w = rat == -1 ? Pw[3] : 1.0;
            corners[i] = {Pw[0] / w, Pw[1] / w, Pw[2] / w};
        }
        for (int e = 0; e < 4; ++e) {
            Spline c(ks_bs_srf_e(s.get(), e));
            EXPECT_LT(srftest::dist(eval_curve(c.get(), first_knot(c.get())), corners[e]), 1e-12);
            // The remainder closes the loop: side 3 must end at corner 0, where side 0 began.
            EXPECT_LT(srftest::dist(eval_curve(c.get(), last_knot(c.get())), corners[(e + 1) % 4]),
                      1e-12);
        }
    }
    Surface s = wavy(0);
    // Only 0 to 3 name a side here. The parameter-space version ks_bs_srf_uv_e() differs and takes
    // 7 as side 3.
    EXPECT_EQ(ks_bs_srf_e(nullptr, 0), nullptr);
    EXPECT_EQ(ks_bs_srf_e(s.get(), 4), nullptr);
    EXPECT_EQ(ks_bs_srf_e(s.get(), -1), nullptr);
}

TEST(SurfaceEdges, UnclampedSidesAreClampedCurvesOfTheNet)
{
    // Periodic in u: the sides at umin and umax are iso-curves inside the
    // net; the sides along u come out clamped.
    Surface s = srftest::periodic_ring();
    ASSERT_TRUE(s);
    for (int e = 0; e < 4; ++e) {
        Spline c(ks_bs_srf_e(s.get(), e));
        ASSERT_TRUE(c) << e;
        const double a = e % 2 == 0 ? 0.0 : 0.0, b = e % 2 == 0 ? 3.0 : 1.0;
        EXPECT_NEAR(first_knot(c.get()), a, 1e-15) << e;
        EXPECT_NEAR(last_knot(c.get()), b, 1e-15) << e;
        // Each side must come out with clamped ends, also those along the periodic u direction,
        // where the surface's own net is not clamped.
        EXPECT_EQ(ks_q_bs_mek(c.get()), 1) << e;
        for (double f : {0.0, 0.3, 0.5, 0.9, 1.0}) {
            const double t = a + f * (b - a);
            EXPECT_LT(srftest::dist(eval_curve(c.get(), t), side_point(s.get(), e, t)),
                      side_tol(s.get(), e, t))
                << e << " " << t;
        }
    }
    // A side along the linear direction is a line.
    Spline side(ks_bs_srf_e(s.get(), 1));
    EXPECT_EQ(side->ctype, KS_LINE);
}

// A side whose control points all coincide yields no spline and no curve. The boundary curve skips
// it and still succeeds with the remaining three segments.
TEST(SurfaceEdges, CollapsedSideIsLeftOut)
{
    Surface s = apex_sheet();
    ASSERT_TRUE(s);
    EXPECT_EQ(ks_bs_srf_e(s.get(), 2), nullptr);
    EXPECT_EQ(ks_crv_srf_e(s.get(), 2), nullptr);
    CurvePtr all(ks_crv_srf(s.get()));
    ASSERT_TRUE(all);
    EXPECT_EQ(all->nbs, 3);
}

TEST(SurfaceEdges, BoundaryCurveIsOneClosedLoop)
{
    Surface s = wavy(1);
    CurvePtr c(ks_crv_srf(s.get()));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->nbs, 4);
    EXPECT_EQ(c->dim, 3);
    // The sides follow one another: 0 over [0, 1], 1 over [1, 2], 2 over
    // [2, 3], 3 over [3, 4] on the curve's parameter.
    const ks_spline *bs = c->bs0;
    // The segments are linked in side order, and each one's knots have been moved to follow those
    // of the one before, so its first knot gives the offset on the whole curve.
    for (int e = 0; e < 4; ++e, bs = bs->next) {
        const double a = first_knot(bs), len = last_knot(bs) - a;
        EXPECT_NEAR(len, 1.0, 1e-15);
        for (double f : {0.0, 0.4, 1.0}) {
            // Turns the position within the segment back into the side's own parameter. For side 3
            // and f = 0.4 the curve is evaluated at 3.4 and the side at 2.4, which is v = 2.6 on
            // the surface.
            const double local = (e % 2 == 0 ? 0.0 : 2.0) + f;
            EXPECT_LT(srftest::dist(curve_point(c.get(), a + f), side_point(s.get(), e, local)),
                      side_tol(s.get(), e, local))
                << e << " " << f;
        }
    }
    // From the first segment prev leads round to the last one, whose final knot is the end of the
    // curve's domain.
    EXPECT_LT(srftest::dist(curve_point(c.get(), 0.0), curve_point(c.get(), last_knot(c->bs0->prev))),
              1e-12);
    EXPECT_EQ(ks_crv_srf(nullptr), nullptr);
}

TEST(SurfaceEdges, SingleSideAndIsoCurvesAsCurves)
{
    Surface s = wavy(0);
    CurvePtr side(ks_crv_srf_e(s.get(), 1));
    ASSERT_TRUE(side);
    EXPECT_EQ(side->nbs, 1);
    // Side 1 lies at u = 1, so the reference point is extrapolated and the wider tolerance is
    // needed.
    EXPECT_LT(srftest::dist(curve_point(side.get(), 2.4), truth(s.get(), 1, 2.4)), 1e-9);

    CurvePtr cu(ks_crv_srf_u(0.45, s.get(), nullptr));
    CurvePtr cv(ks_crv_srf_v(2.6, s.get(), nullptr));
    ASSERT_TRUE(cu && cv);
    EXPECT_EQ(cu->nbs, 1);
    EXPECT_EQ(cv->nbs, 1);
    for (double t : {2.0, 2.55, 3.0})
        EXPECT_LT(srftest::dist(curve_point(cu.get(), t), truth(s.get(), 0.45, t)),
                  tol_at(s.get(), 0.45, t));
    for (double t : {0.0, 0.61, 1.0})
        EXPECT_LT(srftest::dist(curve_point(cv.get(), t), truth(s.get(), t, 2.6)),
                  tol_at(s.get(), t, 2.6));
    // A refusal of the underlying iso-curve comes through as a null curve, both for a parameter
    // outside the domain and for a null surface.
    EXPECT_EQ(ks_crv_srf_u(1.0 + 1e-9, s.get(), nullptr), nullptr);
    EXPECT_EQ(ks_crv_srf_v(0.5, nullptr, nullptr), nullptr);

    // A given spline is written into and handed to the curve.
    ks_spline *target = ks_bld_bs_srf_v(s.get(), 0);
    // The spline is held as a raw pointer because the curve takes it over; a Spline around it as
    // well would delete it a second time.
    ASSERT_NE(target, nullptr);
    CurvePtr given(ks_crv_srf_u(0.3, s.get(), target));
    ASSERT_TRUE(given);
    EXPECT_EQ(given->bs0, target);
}

TEST(SurfaceEdges, DomainSidesInParameterSpace)
{
    Surface s = wavy(0); // [0, 1] x [2, 3]
    // For a side number e: the end points in (u, v) and the knot range the line must have.
    struct Case {
        int e;
        V from, to;
        double k0, k1;
    };
    // Sides 2 and 3 keep rising knots although u or v falls along them; the direction is carried
    // by the order of the two control points. The last row shows that 7 is treated like side 3.
    const Case cases[] = {{0, {0, 2}, {1, 2}, 0, 1},
                          {1, {1, 2}, {1, 3}, 2, 3},
                          {2, {1, 3}, {0, 3}, 0, 1},
                          {3, {0, 3}, {0, 2}, 2, 3},
                          {7, {0, 3}, {0, 2}, 2, 3}};
    for (const Case &c : cases) {
        Spline bs(ks_bs_srf_uv_e(s.get(), c.e));
        ASSERT_TRUE(bs) << c.e;
        EXPECT_EQ(bs->dim, 2);
        EXPECT_EQ(bs->m, 1);
        EXPECT_EQ(bs->n, 1);
        EXPECT_EQ(bs->rat, 0);
        EXPECT_EQ(bs->ctype, KS_LINE);
        EXPECT_EQ(spline_knots(bs.get()), (V{c.k0, c.k1})) << c.e;
        EXPECT_EQ(control_points(bs.get()), (std::vector<V>{c.from, c.to})) << c.e;
        ASSERT_NE(bs->box, nullptr);
        for (int i = 0; i < 2; ++i) {
            // The box has to be ordered by value and not by direction of travel, since sides 2 and
            // 3 start at their larger coordinate.
            EXPECT_EQ(bs->box->min[i], std::min(c.from[i], c.to[i]));
            EXPECT_EQ(bs->box->max[i], std::max(c.from[i], c.to[i]));
        }
        // The line is linear in its own knots. On side 2, from (1, 3) to (0, 3), the middle
        // parameter 0.5 gives (0.5, 3).
        EXPECT_EQ(eval_curve(bs.get(), 0.5 * (c.k0 + c.k1)),
                  (V{0.5 * (c.from[0] + c.to[0]), 0.5 * (c.from[1] + c.to[1])}));
        CurvePtr one(ks_crv_srf_uv_e(s.get(), c.e));
        ASSERT_TRUE(one);
        EXPECT_EQ(one->dim, 2);
        EXPECT_EQ(one->nbs, 1);
    }
    CurvePtr all(ks_crv_srf_uv(s.get()));
    ASSERT_TRUE(all);
    EXPECT_EQ(all->nbs, 4);
    EXPECT_EQ(all->dim, 2);
    // The closed loop starts at the lower left corner of the domain, the first point of side 0.
    EXPECT_EQ(curve_point(all.get(), 0.0), (V{0, 2}));
    EXPECT_EQ(ks_bs_srf_uv_e(nullptr, 0), nullptr);
    EXPECT_EQ(ks_crv_srf_uv_e(nullptr, 0), nullptr);
    EXPECT_EQ(ks_crv_srf_uv(nullptr), nullptr);
}

TEST(SurfaceEdges, RowLoadingAndSpanEvaluation)
{
    // Column u = 0 of the clamped surface is the control polygon of the
    // side at umin; its middle span (v in [2.5, 2.7]) uses rows 1 .. 3.
    for (int rat : {0, 1, -1}) {
        Surface s = wavy(rat);
        // With degree 2, span k along v uses rows k to k + 2. Row 1 stands on the knot 2.5 and is
        // therefore the first of the three rows for the span [2.5, 2.7].
        const ks_snode *row1 = s->node0->vnext;
        // Three points of four numbers each; the loader keeps this spacing for plain points too.
        // Both P and R start at zero, so the fourth slots compare equal even where the loader
        // leaves them alone.
        double P[12] = {0};
        ASSERT_EQ(ks_ld_uv_coef(2, row1, 1, rat, 0, P, 3), 0);
        // The four knots that a quadratic needs for its middle span: two up to the span's start
        // and two from its end.
        const double t[4] = {2.0, 2.5, 2.7, 3.0};
        for (double v : {2.5, 2.56, 2.64, 2.7}) {
            double work[12], out[4];
            // Each evaluation works on its own copy, because P must stay intact for the comparison
            // with the reversed points below.
            std::copy(P, P + 12, work);
            // The evaluator is told how often v occurs as a knot: 0 inside the span, 1 at the
            // simple knots 2.5 and 2.7.
            const int s_mult = v == 2.5 || v == 2.7 ? 1 : 0;
            // The pointer marks the left knot of the span being evaluated, so at 2.7 it moves on
            // by one, in step with the reloaded rows.
            const double *start = v == 2.7 ? t + 2 : t + 1;
            if (v == 2.7) {
                // At the span's end the next span's first point is the
                // evaluation with rows 2 .. 4.
                ASSERT_EQ(ks_ld_uv_coef(2, row1->vnext, 1, rat, 0, work, 3), 0);
            }
            ks_eval_sp_ary(v, s_mult, start, work, 2, rat, out, 3);
            EXPECT_LT(srftest::dist(V(out, out + 3), truth(s.get(), 0.0, v)), 1e-12)
                << rat << " " << v;
        }
        // Backwards the same points come in reverse order.
        double R[12] = {0};
        ASSERT_EQ(ks_ld_uv_coef(2, row1, 0, rat, 0, R, 3), 0);
        // Point i of the reversed load is point 2 - i of the forward one, so R[0..3] equals
        // P[8..11].
        for (int i = 0; i < 3; ++i)
            for (int e = 0; e < 4; ++e)
                EXPECT_EQ(R[4 * i + e], P[4 * (2 - i) + e]);
    }
    // Along u: the first row's first three points, homogeneous when rational.
    Surface s = wavy(1);
    double P[12];
    ASSERT_EQ(ks_ld_uv_coef(2, s->node0, 1, 1, 1, P, 3), 0);
    const ks_snode *n = s->node0;
    for (int i = 0; i < 3; ++i, n = n->unext) {
        // Euclidean storage is turned into weighted coordinates while loading. The second point
        // has x = 1 and weight 1.3, so P[4] is 1.3 and P[7] is 1.3.
        for (int e = 0; e < 3; ++e)
            EXPECT_EQ(P[4 * i + e], n->Pw[e] * n->Pw[3]);
        EXPECT_EQ(P[4 * i + 3], n->Pw[3]);
    }
    // Degree 20 asks for 21 points while the row has 8. The buffer is made large enough for the
    // full request.
    V big(4 * 21);
    EXPECT_EQ(ks_ld_uv_coef(20, s->node0, 1, 0, 1, big.data(), 3), -1); // row too short
    EXPECT_EQ(ks_ld_uv_coef(2, nullptr, 1, 0, 1, P, 3), -1);
}

TEST(SurfaceEdges, RefusedMemoryLeavesNothing)
{
    Surface s = wavy(1);
    ASSERT_TRUE(s);
    for (int which = 0; which < 7; ++which) {
        // Each pass refuses a later allocation. The loop has no upper limit and ends at the first
        // pass in which nothing was refused, which means that every allocation of the call has had
        // its turn.
        for (long k = 0;; ++k) {
            KsCountingMemory mem;
            mem.fail_once(k);
            void *ob = nullptr;
            switch (which) {
            case 0: ob = ks_bs_srf_e(s.get(), 2); break;
            case 1: ob = ks_crv_srf_e(s.get(), 3); break;
            case 2: ob = ks_crv_srf(s.get()); break;
            case 3: ob = ks_bs_srf_uv_e(s.get(), 1); break;
            case 4: ob = ks_crv_srf_uv_e(s.get(), 2); break;
            case 5: ob = ks_crv_srf_uv(s.get()); break;
            default: ob = ks_crv_srf_u(0.45, s.get(), nullptr); break;
            }
            // Both flags are taken before the object is deleted, because ks_delete() gets the
            // pointer's address and the pointer is not to be relied on afterwards.
            const bool refused = mem.refusals() > 0;
            const bool built = ob != nullptr;
            if (ob)
                ks_delete(reinterpret_cast<ks_ob **>(&ob));
            // The balance must hold on both paths: after a refusal the call itself has to release
            // its partial work, and after a success deleting the result has to release everything.
            EXPECT_EQ(mem.allocations(), mem.frees()) << which << " " << k;
            if (refused) {
                EXPECT_FALSE(built) << which << " " << k;
            } else {
                EXPECT_TRUE(built) << which;
                break;
            }
        }
    }
}

// An exact sheet z = u^2 v + v / 2 over [0, 1]^2 carried by a bilinear net;
// derivatives in kernel order (rows of rising v-order, each by rising
// u-order, total order at most max(nu, nv)).
V sheet(double u, double v, int i, int j)
{
    if (i == 0 && j == 0)
        return {u, v, u * u * v + 0.5 * v};
    if (i == 1 && j == 0)
        return {1, 0, 2 * u * v};
    if (i == 0 && j == 1)
        return {0, 1, u * u + 0.5};
    if (i == 2 && j == 0)
        return {0, 0, 2 * v};
    if (i == 1 && j == 1)
        return {0, 0, 2 * u};
    return {0, 0, 0};
}

int sheet_eval(double u, double v, int nu, int nv, ks_surface *, double **out)
{
    // The slot counter k also advances over null entries, so a caller can leave out a derivative
    // without moving the others. For nu = nv = 1 the order is the point, the u derivative, the v
    // derivative.
    const int K = std::max(nu, nv);
    int k = 0;
    for (int j = 0; j <= nv; ++j)
        for (int i = 0; i <= std::min(nu, K - j); ++i, ++k)
            if (out[k]) {
                const V P = sheet(u, v, i, j);
                std::copy(P.begin(), P.end(), out[k]);
            }
    return 1;
}

Surface procedural_sheet()
{
    // The net meets the exact sheet at the corners but not between them: at (0.5, 1) the net has z
    // = 1 and the sheet 0.75. That lets the tests tell an exact evaluation from one of the net.
    Surface s(srftest::make_surface(3, 1, 1, {0, 1}, {0, 1},
                                    {0, 0, 0, 1, 0, 0, 0, 1, 0.5, 1, 1, 1.5}));
    if (!s)
        return s;
    ks_prc_srf *rec = ks_prc_srf_bld(s.get(), 0.0, 1, nullptr, nullptr, sheet_eval, nullptr, nullptr);
    // Once attached, the record belongs to the surface and goes with it. If attaching fails it
    // still has no owner and must be released here; the empty Surface then stops the calling test.
    if (!rec || !ks_sub_str_add(&s->sub, rec, KS_SUB_PRC_SURFACE, sizeof(ks_prc_srf), 1)) {
        ks_srf_db_prc(&rec, 1, sizeof(ks_prc_srf));
        return Surface();
    }
    return s;
}

// Direction 0 fixes u and runs along v, direction 1 the other way round. The points, the first
// derivative and the control points must all agree with the formula in sheet().
TEST(ProceduralIsoCurve, FollowsTheExactSurfaceAtTheFixedParameter)
{
    for (int dir : {0, 1}) {
        Surface s = procedural_sheet();
        ASSERT_TRUE(s);
        const double fixed = dir == 0 ? 0.3 : 0.6;
        Spline c(ks_srf_prc_bs(s.get(), nullptr, dir, fixed));
        ASSERT_TRUE(c) << dir;
        EXPECT_EQ(ks_q_bs_prc(c.get()), 1);
        ASSERT_NE(c->box, nullptr);
        // The surface goes first: the curve keeps evaluating on its own.
        s.reset();
        for (double t : {0.0, 0.25, 0.7, 1.0}) {
            const double u = dir == 0 ? fixed : t, v = dir == 0 ? t : fixed;
            EXPECT_LT(srftest::dist(eval_curve(c.get(), t), sheet(u, v, 0, 0)), 1e-14)
                << dir << " " << t;
            // The output array has one slot per order, the point first and then the derivative by
            // the curve's parameter.
            double P[3], D[3];
            double *out[2] = {P, D};
            ASSERT_EQ(ks_srf_prc_bs_ev(t, 1, c.get(), out), 0);
            // The derivative along the curve is the surface's partial derivative in the free
            // direction. With u fixed at 0.3 it is (0, 1, 0.09 + 0.5). Equality is exact because
            // the same function supplies both values.
            EXPECT_EQ(V(D, D + 3), sheet(u, v, dir == 0 ? 0 : 1, dir == 0 ? 1 : 0));
        }
        // Control points lie on the exact curve at their knots.
        for (const V &P : control_points(c.get())) {
            // The sheet has x = u and y = v, so the free parameter can be read from the control
            // point itself.
            const double t = dir == 0 ? P[1] : P[0];
            const double u = dir == 0 ? fixed : t, v = dir == 0 ? t : fixed;
            EXPECT_LT(srftest::dist(P, sheet(u, v, 0, 0)), 1e-14);
        }
    }
}

TEST(ProceduralIsoCurve, WritesIntoAGivenSplineAndRefusesPlainSurfaces)
{
    Surface s = procedural_sheet();
    ASSERT_TRUE(s);
    // An ordinary iso-curve along u already has the shape needed for direction 1. Its content for
    // v = 0.2 is then replaced by the curve at 0.6.
    Spline target(ks_bs_srf_v(0.2, s.get(), nullptr));
    ASSERT_TRUE(target);
    EXPECT_EQ(ks_srf_prc_bs(s.get(), target.get(), 1, 0.6), target.get());
    // The exact height here is 0.25 * 0.6 + 0.3 = 0.45, whereas the bilinear net would give 0.6.
    EXPECT_LT(srftest::dist(eval_curve(target.get(), 0.5), sheet(0.5, 0.6, 0, 0)), 1e-14);

    Surface plain = wavy(0);
    // Null is the answer for a surface with no procedural record, for no surface at all and for a
    // parameter beyond the tolerance at the domain's end.
    EXPECT_EQ(ks_srf_prc_bs(plain.get(), nullptr, 0, 0.5), nullptr);
    EXPECT_EQ(ks_srf_prc_bs(nullptr, nullptr, 0, 0.5), nullptr);
    EXPECT_EQ(ks_srf_prc_bs(s.get(), nullptr, 0, 1.0 + 1e-9), nullptr);

    // An iso-curve taken with ks_bs_srf_u() comes from the net and carries no procedure, even when
    // its surface has one. The evaluator reports this with 2, as it does for a null curve.
    Spline bare(ks_bs_srf_u(0.5, s.get(), nullptr));
    double P[3];
    double *out[1] = {P};
    EXPECT_EQ(ks_srf_prc_bs_ev(0.5, 0, bare.get(), out), 2);
    EXPECT_EQ(ks_srf_prc_bs_ev(0.5, 0, nullptr, out), 2);
}

TEST(ProceduralIsoCurve, RefusedMemoryLeavesNothing)
{
    Surface s = procedural_sheet();
    ASSERT_TRUE(s);
    {
        // The first copy of the surface's evaluator makes its shared count,
        // which stays with the surface.
        Spline warm(ks_srf_prc_bs(s.get(), nullptr, 0, 0.5));
        ASSERT_TRUE(warm);
    }
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        mem.fail_once(k);
        // The direction alternates with the number of the refused allocation.
        ks_spline *c = ks_srf_prc_bs(s.get(), nullptr, k % 2, 0.4);
        const bool refused = mem.refusals() > 0;
        const bool built = c != nullptr;
        if (c)
            ks_delete(reinterpret_cast<ks_ob **>(&c));
        EXPECT_EQ(mem.allocations(), mem.frees()) << k;
        if (refused) {
            EXPECT_FALSE(built) << k;
        } else {
            EXPECT_TRUE(built);
            break;
        }
    }
}

// One Bezier patch: quadratic in u over [0, 1], cubic in v over [2, 3].
Surface one_patch(int rat)
{
    V pts;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 3; ++i) {
            // The weights cycle through 1, 1.25 and 1.5, which differ between neighbours in both
            // directions.
            const double w = rat ? 1.0 + 0.25 * ((i + j) % 3) : 1.0;
            push_point(pts, {double(i), j + 0.4 * i, std::cos(i - 0.5 * j)}, w, rat);
        }
    return Surface(srftest::make_surface(3, 2, 3, {0, 0, 1, 1}, {2, 2, 2, 3, 3, 3}, pts, rat, rat));
}

// Holds a spline from the Bezier and power functions and gives it back with ks_Bez_ret(), not
// ks_delete(). A copy would hand the same spline back twice, so an instance must stay the sole
// holder.
struct PoolSpline {
    ks_spline *bs;
    ~PoolSpline()
    {
        if (bs)
            ks_Bez_ret(&bs);
    }
};

TEST(BezierEdges, EdgeCurvesOfOnePatchFollowTheSurface)
{
    for (int rat : {0, 1, -1}) {
        Surface s = one_patch(rat);
        ASSERT_TRUE(s);
        for (int side : {0, 1}) {
            // The name tells which parameter is fixed: the ukn call fixes u and so runs along v
            // with degree 3, the vkn call runs along u with degree 2. Side 0 is the lower end of
            // the fixed parameter and side 1 the upper.
            PoolSpline along_v{ks_bs_Bez_ukn(side, s.get(), nullptr)};
            PoolSpline along_u{ks_bs_Bez_vkn(side, s.get(), nullptr)};
            ASSERT_TRUE(along_v.bs && along_u.bs) << rat << " " << side;
            EXPECT_EQ(along_v.bs->m, 3);
            EXPECT_EQ(along_u.bs->m, 2);
            EXPECT_EQ(along_v.bs->rat, rat);
            EXPECT_EQ(along_u.bs->rat, rat);
            EXPECT_EQ(spline_knots(along_v.bs).front(), 2.0);
            EXPECT_EQ(spline_knots(along_v.bs).back(), 3.0);
            EXPECT_EQ(spline_knots(along_u.bs).front(), 0.0);
            EXPECT_EQ(spline_knots(along_u.bs).back(), 1.0);
            const double u = side ? 1.0 : 0.0, v = side ? 3.0 : 2.0;
            for (double f : {0.0, 0.3, 0.8}) {
                EXPECT_LT(srftest::dist(eval_curve(along_v.bs, 2.0 + f), truth(s.get(), u, 2.0 + f)),
                          tol_at(s.get(), u, 2.0 + f))
                    << rat << " " << side << " " << f;
                EXPECT_LT(srftest::dist(eval_curve(along_u.bs, f), truth(s.get(), f, v)),
                          tol_at(s.get(), f, v))
                    << rat << " " << side << " " << f;
            }
        }
    }
    EXPECT_EQ(ks_bs_Bez_ukn(0, nullptr, nullptr), nullptr);
    // A given spline of another shape is refused.
    Surface s = one_patch(0);
    Spline wrong(ks_bld_bs_srf_u(s.get(), 0));
    EXPECT_EQ(ks_bs_Bez_ukn(0, s.get(), wrong.get()), nullptr);
    // The edge at fixed u needs the v shape. The matching spline is filled and returned as it is,
    // so its Spline holder keeps ownership.
    Spline right(ks_bld_bs_srf_v(s.get(), 0));
    EXPECT_EQ(ks_bs_Bez_ukn(1, s.get(), right.get()), right.get());
}

TEST(BezierEdges, ProceduralSurfaceAnswersTheExactEdge)
{
    Surface s = procedural_sheet();
    ASSERT_TRUE(s);
    Spline c(ks_bs_Bez_vkn(1, s.get(), nullptr)); // v = 1, along u
    ASSERT_TRUE(c);
    EXPECT_EQ(ks_q_bs_prc(c.get()), 1);
    // The exact height at (0.4, 1) is 0.16 + 0.5 = 0.66, while the net alone would give 0.9.
    EXPECT_LT(srftest::dist(eval_curve(c.get(), 0.4), sheet(0.4, 1.0, 0, 0)), 1e-14);
    Spline d(ks_bs_Bez_ukn(0, s.get(), nullptr)); // u = 0, along v
    ASSERT_TRUE(d);
    EXPECT_LT(srftest::dist(eval_curve(d.get(), 0.4), sheet(0.0, 0.4, 0, 0)), 1e-14);
}

TEST(PowerIsoCurves, CoefficientsAtTheFixedParameter)
{
    // a_ij of u^i v^j (i = 0 .. 2, j = 0 .. 1), two coordinates plus z = 0.
    auto a = [](int i, int j, int e) { return e == 2 ? 0.0 : 1.0 + i + 3.0 * j + 0.5 * e * i * j; };
    V pts;
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 3; ++i)
            pts.insert(pts.end(), {a(i, j, 0), a(i, j, 1), a(i, j, 2)});
    for (int code : {int(KS_POWER), int(KS_POWER01)}) {
        Surface s(srftest::make_surface(3, 2, 1, {1, 1, 3, 3}, {0, 1}, pts));
        ASSERT_TRUE(s);
        // The type code is set after building, and from then on the control points are read as
        // coefficients of powers and no longer as points of a net.
        s->stype = code;
        const double x = 2.5;
        // KS_POWER maps the knot range [1, 3] to [0, 1] first, so 2.5 becomes 0.75. KS_POWER01
        // puts 2.5 into the powers directly.
        const double su = code == KS_POWER ? (x - 1.0) / 2.0 : x; // local u
        PoolSpline cu{ks_bs_pow_u(x, s.get(), nullptr)};
        ASSERT_TRUE(cu.bs);
        EXPECT_EQ(cu.bs->ctype, code);
        EXPECT_EQ(spline_knots(cu.bs).front(), 0.0);
        EXPECT_EQ(spline_knots(cu.bs).back(), 1.0);
        std::vector<V> expected;
        // Fixing u leaves a polynomial in v whose coefficient j is the sum of a_ij * su^i. For j =
        // 0 and the first coordinate that is 1 + 2 * 0.75 + 3 * 0.5625 = 4.1875 with KS_POWER.
        for (int j = 0; j < 2; ++j) {
            V c(3, 0.0);
            for (int e = 0; e < 3; ++e)
                for (int i = 0; i < 3; ++i)
                    c[e] += a(i, j, e) * std::pow(su, i);
            expected.push_back(c);
        }
        const std::vector<V> got = control_points(cu.bs);
        ASSERT_EQ(got.size(), expected.size());
        for (size_t k = 0; k < got.size(); ++k)
            EXPECT_LT(srftest::dist(got[k], expected[k]), 1e-13) << code << " " << k;

        const double y = 0.25; // v domain [0, 1]: both codes read it alike
        PoolSpline cv{ks_bs_pow_v(y, s.get(), nullptr)};
        ASSERT_TRUE(cv.bs);
        EXPECT_EQ(cv.bs->m, 2);
        EXPECT_EQ(spline_knots(cv.bs).front(), 1.0);
        EXPECT_EQ(spline_knots(cv.bs).back(), 3.0);
        const std::vector<V> gv = control_points(cv.bs);
        ASSERT_EQ(gv.size(), 3u);
        // The surface is linear in v, so each coefficient in u is a_i0 + a_i1 * y. The first
        // coordinate for i = 0 is 1 + 4 * 0.25 = 2.
        for (int i = 0; i < 3; ++i)
            for (int e = 0; e < 3; ++e)
                EXPECT_NEAR(gv[i][e], a(i, 0, e) + a(i, 1, e) * y, 1e-14);
    }
    EXPECT_EQ(ks_bs_pow_u(0.5, nullptr, nullptr), nullptr);
}

TEST(PowerIsoCurves, RationalInTheFixedDirectionOnlyDividesByTheWeight)
{
    // ratu 1, ratv 0: coordinates then weight; weights 1 + i over the first
    // row.  The curve in v is polynomial.
    V pts;
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 3; ++i)
            pts.insert(pts.end(), {1.0 + i + j, 2.0 * i - j, 0.5 * j, 1.0 + i});
    Surface s(srftest::make_surface(3, 2, 1, {0, 0, 1, 1}, {0, 1}, pts, 1, 0));
    ASSERT_TRUE(s);
    s->stype = KS_POWER01;
    const double x = 0.4;
    PoolSpline c{ks_bs_pow_u(x, s.get(), nullptr)};
    ASSERT_TRUE(c.bs);
    EXPECT_EQ(c.bs->rat, 0);
    // The weight depends on u alone and is the same for both rows, so at a fixed u it is a single
    // number, here 1 + 0.8 + 0.48 = 2.28. Dividing by it leaves a curve that needs no weights.
    const double w = 1.0 + 2.0 * x + 3.0 * x * x;
    const std::vector<V> got = control_points(c.bs);
    ASSERT_EQ(got.size(), 2u);
    for (int j = 0; j < 2; ++j) {
        V num(3, 0.0);
        // The stored coordinates enter the sum without being multiplied by their weight; they
        // already count as the numerator. For j = 1 the first one is 2 + 1.2 + 0.64 = 3.84, and
        // the expected coefficient is 3.84 / 2.28.
        for (int i = 0; i < 3; ++i) {
            const double p[3] = {1.0 + i + j, 2.0 * i - j, 0.5 * j};
            for (int e = 0; e < 3; ++e)
                num[e] += p[e] * std::pow(x, i);
        }
        for (int e = 0; e < 3; ++e)
            EXPECT_NEAR(got[j][e], num[e] / w, 1e-14) << j << " " << e;
    }
}

} // namespace
