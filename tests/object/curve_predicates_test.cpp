// Point, spline and curve predicates, and the spline and curve attribute
// setters built on them: form, special type and the joining of two ends.
// Every predicate test runs with a recording error hook that must stay
// silent.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "curve/editing/curve_edit.h"
#include "curve/analysis/planar_orientation.h"
#include "error_hooks.h"
#include "ks_test.h"
#include "object/model/attributes.h"
#include "object/curve/curve_predicates.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "core/hooks.h"
#include "object/parametric/parametric.h"
#include "object/point/point_predicates.h"
#include "object/spline/spline_record.h"
#include "core/tolerance.h"
#include "owned_objects.h"
#include "surface_fixtures.h"
#include "spline_fixtures.h"

namespace {

using Pt = std::vector<double>;

using Spline = SplinePtr;
using Curve = CurvePtr;

// The knot vector has m knots at each end, not m + 1: K knots of degree m give K - 2m + 1 spans
// and K - m + 1 points. For {0, 0, 0.5, 1, 1} and degree 2 that is 2 spans and 4 points. With a
// nonzero rat each point carries its weight as one more number after its dim coordinates.
Spline spline(int dim, int m, const std::vector<double> &knots, const std::vector<Pt> &points,
              int rat = 0)
{
    return Spline(make_spline(dim, m, knots, points, rat));
}

// Returns a spline without an owner, so the caller must wrap it, as line() does, or append it to a
// curve, as polyline() does. The size of P sets the dimension, so Q must have as many coordinates.
ks_spline *raw_line(const Pt &P, const Pt &Q, double a = 0.0, double b = 1.0)
{
    return make_spline(static_cast<int>(P.size()), 1, {a, b}, {P, Q});
}

Spline line(const Pt &P, const Pt &Q, double a = 0.0, double b = 1.0)
{
    return Spline(raw_line(P, Q, a, b));
}

// A curve through the points, one line per leg.
Curve polyline(const std::vector<Pt> &points)
{
    ks_curve *c = ks_bld_crv(static_cast<int>(points[0].size()));
    // Each leg is built on the domain 0 to 1, yet the curve's parameter runs on from leg to leg: a
    // curve of two legs ends at parameter 2. The list needs at least one point because its first
    // one sets the dimension.
    for (size_t i = 0; i + 1 < points.size(); ++i)
        ks_crv_app_bs(c, raw_line(points[i], points[i + 1]));
    return Curve(c);
}

double len3(const double *v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// Tests that probe the knot tolerance step half of it and twice it away from a knot, so that
// rounding cannot decide the outcome.
const double kTolKnot = 1e-10; // KS_tol_knot at start-up

// ============================================================ point predicates

struct PointPredicates : SilentErrorHook {};

// Answer 2 means that the closest pair coincides, 1 that the points are collinear and 0 that they
// form a triangle. dist_tol is relative to the longest side: legs of 1e-7 give a ratio of about
// 0.71, far from coincident, and this tiny triangle is answered 3, while the same shape with unit
// legs gives 0. The angle is that of the bend: an offset of 1e-3 at the middle turns the path by
// about 0.002, inside 0.01, and an offset of 0.1 by about 0.2.
TEST_F(PointPredicates, CollinearClassifiesTriangles)
{
    struct Case {
        const char *name;
        Pt P0, P1, P2;
        double angle_tol, dist_tol;
        int expected;
    } const cases[] = {
        {"three equal points", {1, 2, 3}, {1, 2, 3}, {1, 2, 3}, 0.01, 1e-6, 2},
        {"points on a line", {0, 0, 0}, {1, 0, 0}, {2, 0, 0}, 0.01, 1e-6, 1},
        {"line, middle point last", {0, 0, 0}, {2, 0, 0}, {1, 0, 0}, 0.01, 1e-6, 1},
        {"tiny right isosceles", {0, 0, 0}, {1e-7, 0, 0}, {0, 1e-7, 0}, 0.01, 1e-6, 3},
        {"proper triangle", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 0.01, 1e-6, 0},
        {"two points coincide", {0, 0, 0}, {0, 0, 0}, {1, 0, 0}, 0.01, 1e-6, 2},
        {"nearly straight within angle", {0, 0, 0}, {1, 1e-3, 0}, {2, 0, 0}, 0.01, 1e-6, 1},
        {"bent beyond angle", {0, 0, 0}, {1, 0.1, 0}, {2, 0, 0}, 0.01, 1e-6, 0},
        // Shortest side 1, longest 2: exactly dist_tol 0.5 of it counts.
        {"closest pair at the tolerance", {0, 0}, {2, 0}, {1, 0}, 0.01, 0.5, 2},
        {"closest pair beyond the tolerance", {0, 0}, {2, 0}, {1, 0}, 0.01, 0.4999999, 1},
    };
    for (const Case &c : cases) {
        // The dimension comes from the case itself because the last two use points of two
        // coordinates.
        const int dim = static_cast<int>(c.P0.size());
        EXPECT_EQ(ks_q_collinear(c.P0.data(), c.P1.data(), c.P2.data(), c.angle_tol, c.dist_tol,
                                 dim),
                  c.expected)
            << c.name;
    }
}

// Here the tolerance is an absolute distance from the line through P0 and P2: 0.5e-6 passes and
// 2e-6 fails. When P2 falls on P0 there is no line, so the answer is 1 wherever P1 lies, and
// coincide is set to 1 to tell this case apart.
TEST_F(PointPredicates, ThreePointCollinearityAndCoincidence)
{
    struct Case {
        Pt P1;
        Pt P2;
        int expected, coincide;
    } const cases[] = {
        {{0.5, 0, 0}, {1, 0, 0}, 1, 0},
        {{0.5, 0.5e-6, 0}, {1, 0, 0}, 1, 0},
        {{0.5, 2e-6, 0}, {1, 0, 0}, 0, 0},
        {{5, 0, 0}, {1, 0, 0}, 1, 0}, // beyond the segment: the line counts
        {{0.5, 1, 0}, {0, 0, 0}, 1, 1},
        {{0.5, 1, 0}, {0.5e-6, 0, 0}, 1, 1},
    };
    const Pt P0 = {0, 0, 0};
    for (const Case &c : cases) {
        // Starts at a value the function does not return, so that an output left unwritten would
        // show.
        int coincide = -7;
        EXPECT_EQ(ks_q_3pt_colin(P0.data(), c.P1.data(), c.P2.data(), 3, &coincide), c.expected);
        EXPECT_EQ(coincide, c.coincide);
    }
    // The coincidence output is optional and may be null.
    EXPECT_EQ(ks_q_3pt_colin(P0.data(), P0.data(), P0.data(), 3, nullptr), 1);
}

TEST_F(PointPredicates, StraightPieceFromEndsAndDirections)
{
    const Pt P0 = {0, 0, 0}, P1 = {1, 0, 0}, Pm = {0.5, 0, 0};
    const Pt X = {1, 0, 0}, negX = {-1, 0, 0}, Y = {0, 1, 0};
    // The arguments run start point, start direction, middle point, end point, end direction.
    // Directions count up to their sign, so the reversed end direction still gives a line, while a
    // perpendicular one does not.
    EXPECT_EQ(ks_q_line_3pt(P0.data(), X.data(), Pm.data(), P1.data(), X.data(), 1e-6, 3), 1);
    EXPECT_EQ(ks_q_line_3pt(P0.data(), X.data(), Pm.data(), P1.data(), negX.data(), 1e-6, 3), 1);
    EXPECT_EQ(ks_q_line_3pt(P0.data(), X.data(), Pm.data(), P1.data(), Y.data(), 1e-6, 3), 0);
    // No distance beyond four dimensions, and none with a NaN point: no line.
    {
        const double Q0[5] = {0, 0, 0, 0, 0}, Qm[5] = {1, 0, 0, 0, 0}, Q1[5] = {2, 0, 0, 0, 0};
        const double E[5] = {1, 0, 0, 0, 0};
        EXPECT_EQ(ks_q_line_3pt(Q0, E, Qm, Q1, E, 1e-6, 5), 0);
        // The same points read with four coordinates do form a line, so the refusal above comes
        // from the dimension alone.
        EXPECT_EQ(ks_q_line_3pt(Q0, E, Qm, Q1, E, 1e-6, 4), 1);
        const double Qn[5] = {1, NAN, 0, 0, 0};
        EXPECT_EQ(ks_q_line_3pt(Q0, E, Qn, Q1, E, 1e-6, 3), 0);
    }
    const Pt bent = {0.5, 1e-3, 0};
    EXPECT_EQ(ks_q_line_3pt(P0.data(), X.data(), bent.data(), P1.data(), X.data(), 1e-6, 3), 0);
    // The middle point lies 1e-3 off the chord and passes with a tolerance of 1e-3, so the bound
    // itself counts as on the line.
    EXPECT_EQ(ks_q_line_3pt(P0.data(), X.data(), bent.data(), P1.data(), X.data(), 1e-3, 3), 1);
    // Moving the end point tilts the chord, which leaves the middle point about 0.5e-3 beside it,
    // far more than the tolerance of 1e-6.
    const Pt far = {1, 1e-3, 0};
    EXPECT_EQ(ks_q_line_3pt(P0.data(), X.data(), Pm.data(), far.data(), X.data(), 1e-6, 3), 0);
}

TEST_F(PointPredicates, CoplanarFourPointsAndPointOnPlane)
{
    const Pt A = {0, 0, 0}, B = {1, 0, 0}, C = {1, 1, 0}, D = {0, 1, 0};
    // Neither predicate takes a tolerance argument. An offset of 0.5e-6 from the plane still
    // counts as on it, while 1e-3 here and 2e-6 in the plane test below do not.
    const Pt lifted = {0, 1, 1e-3}, nearly = {0, 1, 0.5e-6};
    EXPECT_EQ(ks_q_copln_4pt(A.data(), B.data(), C.data(), D.data()), 1);
    EXPECT_EQ(ks_q_copln_4pt(A.data(), B.data(), C.data(), lifted.data()), 0);
    EXPECT_EQ(ks_q_copln_4pt(A.data(), B.data(), C.data(), nearly.data()), 1);
    const Pt on_line = {2, 0, 0};
    // The first three on one line define no plane: coplanar with anything.
    EXPECT_EQ(ks_q_copln_4pt(A.data(), B.data(), on_line.data(), lifted.data()), 1);

    const Pt N = {0, 0, 1};
    const Pt P = {5, -3, 0.5e-6}, Q = {5, -3, 2e-6};
    EXPECT_EQ(ks_q_pt_on_pln(P.data(), A.data(), N.data()), 1);
    EXPECT_EQ(ks_q_pt_on_pln(Q.data(), A.data(), N.data()), 0);
}

TEST_F(PointPredicates, TwoSegmentsCoplanar)
{
    // N is an output that is written only in some cases, so it is filled with 7 to show whether it
    // was touched. For segments on one line the answer is -1 and N stays as it was, so N must not
    // be read without looking at the result.
    double N[3] = {7, 7, 7};
    const Pt A0 = {0, 0, 0}, A1 = {2, 0, 0};
    const Pt B0 = {0, 1, 0}, B1 = {1, 1, 0};
    EXPECT_EQ(ks_q_ln2_copln(A0.data(), A1.data(), B0.data(), B1.data(), N), 1);
    // The absolute value is tested because the side to which the normal points is left open.
    EXPECT_NEAR(std::fabs(N[2]), 1.0, 1e-15);
    EXPECT_NEAR(len3(N), 1.0, 1e-15);

    const Pt S0 = {0, 1, 1}, S1 = {1, 1, -1};
    EXPECT_EQ(ks_q_ln2_copln(A0.data(), A1.data(), S0.data(), S1.data(), N), 0);

    const Pt C0 = {3, 0, 0}, C1 = {4, 0, 0};
    N[0] = N[1] = N[2] = 7;
    EXPECT_EQ(ks_q_ln2_copln(A0.data(), A1.data(), C0.data(), C1.data(), N), -1);
    EXPECT_EQ(N[0], 7); // untouched

    // Both segments are 1e-7 long, too short to have a direction, which gives -2 and not the -1 of
    // two segments on one line.
    const Pt T0 = {0, 0, 0}, T1 = {1e-7, 0, 0}, T2 = {0, 5, 0}, T3 = {0, 5, 1e-7};
    EXPECT_EQ(ks_q_ln2_copln(T0.data(), T1.data(), T2.data(), T3.data(), N), -2);
}

// The answer is the number of distinct corners of a convex figure, 4 or 3, and 0 for anything
// else. Either sense of rotation is accepted. A repeated neighbour turns the square into a
// triangle, but a double point on a straight line leaves no area and gives 0. The third point of
// the dart lies inside the triangle of the other three.
TEST_F(PointPredicates, ConvexQuadrilaterals)
{
    struct Case {
        const char *name;
        Pt P0, P1, P2, P3;
        int expected;
    } const cases[] = {
        {"unit square", {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, 4},
        {"clockwise square", {0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}, 4},
        {"square with P1 = P0", {0, 0, 0}, {0, 0, 0}, {1, 1, 0}, {0, 1, 0}, 3},
        {"square with P3 = P0", {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 0}, 3},
        {"bow-tie", {0, 0, 0}, {1, 1, 0}, {1, 0, 0}, {0, 1, 0}, 0},
        {"dart", {0, 0, 0}, {2, 0, 0}, {0.5, 0.5, 0}, {0, 2, 0}, 0},
        {"not planar", {0, 0, 0}, {1, 0, 0}, {1, 1, 0.5}, {0, 1, 0}, 0},
        {"double point on a line", {0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {2, 0, 0}, 0},
        {"all equal", {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ks_q_convex_4pt(c.P0.data(), c.P1.data(), c.P2.data(), c.P3.data()), c.expected)
            << c.name;
}

// With R = 100 a curvature below 0.01 counts as flat. Code 2 is both flat with opposite signs, 4
// only the first flat, 5 only the second flat, 3 both curved with opposite signs, 1 no deviation
// to report, and 0 a measured value. For 0.5 and 0.25 the radii are 2 and 4, so the result is 2 /
// 6.
TEST_F(PointPredicates, CurvatureDeviation)
{
    const double R = 100.0; // 1/R = 0.01
    struct Case {
        double k1, k2;
        int mode;
        int code;
        double result;
    } const cases[] = {
        {0.005, -0.005, 0, 2, 0.0}, // both flat, opposite signs
        {0.005, 0.002, 0, 1, 0.0},  // both flat, same sign
        {0.005, 0.5, 0, 4, 1.0},
        {0.5, 0.005, 0, 5, 1.0},
        {0.5, 0.5, 0, 1, 0.0},
        {0.5, -0.5, 0, 3, 0.0},
        {0.5, 0.25, 0, 0, (4.0 - 2.0) / (2.0 + 4.0)},
        {2.0, 4.0, 1, 0, 2.0 / 6.0},   // above 1: relative difference
        {0.004, 0.002, 1, 0, 0.002},   // below 1/R: absolute difference
    };
    for (const Case &c : cases) {
        int code = -9;
        EXPECT_DOUBLE_EQ(ks_q_vda_G2_deviation(c.k1, c.k2, 1e-6, R, c.mode, &code), c.result)
            << c.k1 << " " << c.k2 << " mode " << c.mode;
        EXPECT_EQ(code, c.code) << c.k1 << " " << c.k2 << " mode " << c.mode;
    }
    // Between 1/R and 1 the two measures blend on a log scale.
    int code = -9;
    // Here lambda is log(0.1) / log(0.01) = 0.5, so the result lies halfway between the relative
    // difference 0.05 / 0.15 = 0.333 and the absolute one 0.05, at about 0.192.
    const double k1 = 0.1, k2 = 0.05;
    const double lambda = std::log(0.1) / std::log(0.01);
    EXPECT_NEAR(ks_q_vda_G2_deviation(k1, k2, 1e-6, R, 1, &code),
                (1 - lambda) * 0.05 / 0.15 + lambda * 0.05, 1e-15);
    EXPECT_EQ(code, 0);
}

// ============================================================ spline predicates

struct SplinePredicates : SilentErrorHook {};

TEST_F(SplinePredicates, EndKnotAndKnotPosition)
{
    Spline bs = spline(2, 2, {0, 0, 0.5, 1, 1}, {{0, 0}, {1, 1}, {2, 0}, {3, 1}});
    ASSERT_TRUE(bs);
    // The answer is -1 at the start knot, 1 at the end knot, 0 elsewhere and -2 for a null spline,
    // so testing it for nonzero would take a null spline for an end.
    EXPECT_EQ(ks_q_bs_endknot(bs.get(), 0.5 * kTolKnot), -1);
    EXPECT_EQ(ks_q_bs_endknot(bs.get(), 2 * kTolKnot), 0);
    EXPECT_EQ(ks_q_bs_endknot(bs.get(), 1 - 0.5 * kTolKnot), 1);
    EXPECT_EQ(ks_q_bs_endknot(bs.get(), 0.5), 0);
    EXPECT_EQ(ks_q_bs_endknot(nullptr, 0.0), -2);

    // The parameter comes first here, while ks_q_bs_endknot takes the spline first. End knots
    // count as knots, and parameters outside the domain simply answer 0.
    EXPECT_EQ(ks_q_bs_at_knot(0.5, bs.get()), 1);
    EXPECT_EQ(ks_q_bs_at_knot(0.5 + 0.5 * kTolKnot, bs.get()), 1);
    EXPECT_EQ(ks_q_bs_at_knot(0.5 + 2 * kTolKnot, bs.get()), 0);
    EXPECT_EQ(ks_q_bs_at_knot(0.25, bs.get()), 0);
    EXPECT_EQ(ks_q_bs_at_knot(0.0, bs.get()), 1);
    EXPECT_EQ(ks_q_bs_at_knot(1.0, bs.get()), 1);
    EXPECT_EQ(ks_q_bs_at_knot(-1.0, bs.get()), 0);
    EXPECT_EQ(ks_q_bs_at_knot(2.0, bs.get()), 0);
    EXPECT_EQ(ks_q_bs_at_knot(0.5, nullptr), 0);
}

TEST_F(SplinePredicates, SameAndReversedSplines)
{
    const std::vector<Pt> pts = {{0, 0}, {1, 2}, {3, 1}, {4, 0}};
    std::vector<Pt> reversed(pts.rbegin(), pts.rend());
    Spline A = spline(2, 2, {0, 0, 0.3, 1, 1}, pts);
    Spline same = spline(2, 2, {0, 0, 0.3, 1, 1}, pts);
    Spline shifted = spline(2, 2, {5, 5, 5.3, 6, 6}, pts); // steps count, not values
    // Reversing a spline reverses its knot steps as well as its points: the steps 0.3 and 0.7
    // become 0.7 and 0.3, so the interior knot moves to 0.7.
    Spline rev = spline(2, 2, {0, 0, 0.7, 1, 1}, reversed);
    Spline step_off = spline(2, 2, {0, 0, 0.3 + 2 * kTolKnot, 1, 1}, pts);
    Spline step_near = spline(2, 2, {0, 0, 0.3 + 0.5 * kTolKnot, 1, 1}, pts);
    Spline rev_step_off = spline(2, 2, {0, 0, 0.7 + 2 * kTolKnot, 1, 1}, reversed);
    std::vector<Pt> moved = pts;
    moved[1][1] += 1e-3;
    Spline point_off = spline(2, 2, {0, 0, 0.3, 1, 1}, moved);
    Spline other_degree = spline(2, 1, {0, 0.3, 0.6, 1}, pts);

    struct Case {
        const char *name;
        const ks_spline *B;
        int expected;
    } const cases[] = {
        {"copy", same.get(), 1},
        {"shifted domain", shifted.get(), 1},
        {"exact reverse", rev.get(), -1},
        {"interior step off by 2 knot tolerances", step_off.get(), 0},
        {"interior step off by half a knot tolerance", step_near.get(), 1},
        {"reverse with a step off", rev_step_off.get(), 0},
        {"control point moved", point_off.get(), 0},
        {"other degree", other_degree.get(), 0},
    };
    for (const Case &c : cases) {
        // The answer is given twice, as the return value and through the pointer: 1 for the same
        // spline, -1 for its reverse and 0 for different ones.
        int result = 99;
        EXPECT_EQ(ks_q_bs_same(A.get(), c.B, 1e-9, &result), c.expected) << c.name;
        EXPECT_EQ(result, c.expected) << c.name;
    }
    int result = 99;
    EXPECT_EQ(ks_q_bs_same(A.get(), nullptr, 1e-9, &result), 0);
    EXPECT_EQ(result, 99); // a null spline leaves the answer alone
}

TEST_F(SplinePredicates, CompatibleKnotVectors)
{
    const std::vector<Pt> pts = {{0, 0}, {1, 2}, {3, 1}, {4, 0}};
    Spline A = spline(2, 2, {0, 0, 0.3, 1, 1}, pts);
    // The control points differ on purpose: compatibility looks at degree and knots alone.
    Spline B = spline(2, 2, {0, 0, 0.3 + 0.5 * kTolKnot, 1, 1}, {{9, 9}, {8, 8}, {7, 7}, {6, 6}});
    Spline C = spline(2, 2, {0, 0, 0.3 + 2 * kTolKnot, 1, 1}, pts);
    Spline D = spline(2, 1, {0, 0.3, 0.6, 1}, pts);
    EXPECT_EQ(ks_q_bs2_compat(A.get(), B.get()), 1);
    EXPECT_EQ(ks_q_bs2_compat(A.get(), C.get()), 0);
    EXPECT_EQ(ks_q_bs2_compat(A.get(), D.get()), 0);
    EXPECT_EQ(ks_q_bs2_compat(A.get(), nullptr), 0);
}

TEST_F(SplinePredicates, BezierSpansCompared)
{
    const std::vector<Pt> pts = {{0, 0}, {1, 2}, {3, 1}, {4, 0}};
    Spline A = spline(2, 3, {0, 0, 0, 1, 1, 1}, pts);
    Spline R = spline(2, 3, {0, 0, 0, 1, 1, 1}, {pts[3], pts[2], pts[1], pts[0]});
    // A direction of -1 compares the second spline read backwards. In ks_q_Bez_eq_end the two
    // flags choose an end of each spline, 1 for the end and 0 for the start: A ends at (4, 0),
    // where R starts, so 1 and 0 match, while the two starts do not.
    EXPECT_EQ(ks_q_Bez_eq_dir(A.get(), R.get(), 1e-9, -1), 1);
    EXPECT_EQ(ks_q_Bez_eq_dir(A.get(), R.get(), 1e-9, 1), 0);
    EXPECT_EQ(ks_q_Bez_eq_dir(A.get(), A.get(), 1e-9, 1), 1);
    EXPECT_EQ(ks_q_Bez_eq_end(A.get(), R.get(), 1e-9, 1, 0), 1);
    EXPECT_EQ(ks_q_Bez_eq_end(A.get(), R.get(), 1e-9, 0, 0), 0);
    Spline open = spline(2, 3, {-1, 0, 0, 1, 1, 1}, pts);
    EXPECT_EQ(ks_q_Bez_eq_dir(A.get(), open.get(), 1e-9, 1), 0); // not clamped

    // Rational quarter arcs: weights scaled projectively describe the same
    // curve, other weights do not.
    const double w = std::sqrt(0.5);
    Spline Q = spline(2, 2, {0, 0, 1, 1}, {{1, 0, 1}, {1, 1, w}, {0, 1, 1}}, 1);
    // For a quadratic with fixed control points the shape depends on w1 * w1 / (w0 * w2). It is
    // 0.5 for Q, and 4 * 0.5 / 4 = 0.5 for this one, so only the parameter runs differently. For
    // the next spline it is 9 * 0.5 = 4.5, another curve.
    Spline Qs = spline(2, 2, {0, 0, 1, 1}, {{1, 0, 1}, {1, 1, 2 * w}, {0, 1, 4}}, 1);
    Spline Qo = spline(2, 2, {0, 0, 1, 1}, {{1, 0, 1}, {1, 1, 3 * w}, {0, 1, 1}}, 1);
    EXPECT_EQ(ks_q_Bez_eq_dir(Q.get(), Qs.get(), 1e-9, 1), 1);
    EXPECT_EQ(ks_q_Bez_eq_dir(Q.get(), Qo.get(), 1e-9, 1), 0);
}

TEST_F(SplinePredicates, CursorStepsOverDistinctKnots)
{
    // Nodes: k0 k0 | k1 k1 | k2 k2 (node0 is the second, noden the fifth).
    Spline bs = spline(1, 2, {0, 0, 1, 1, 2, 2}, {{0}, {1}, {2}, {3}, {4}});
    ASSERT_TRUE(bs);
    ks_cnode *first = bs->node0->prev;
    ks_cnode *n1 = bs->node0->next, *n2 = n1->next, *n4 = bs->noden->next;
    // Steps start from the cursor stored in the spline, so it must be set before the first call.
    bs->node = bs->node0;
    EXPECT_EQ(ks_bs_node_next(bs.get(), 1), 1);
    EXPECT_EQ(bs->node, n2); // the last node of the run of 1
    EXPECT_EQ(ks_bs_node_next(bs.get(), 1), 1);
    EXPECT_EQ(bs->node, n4);
    EXPECT_EQ(ks_bs_node_next(bs.get(), 1), 0);
    EXPECT_EQ(bs->node, n4);
    EXPECT_EQ(ks_bs_node_next(bs.get(), -1), 1);
    EXPECT_EQ(bs->node, n2);
    EXPECT_EQ(ks_bs_node_next(bs.get(), -1), 1);
    // Going backwards the cursor also lands on the last node of a run, here the second of the two
    // knots at 0.
    EXPECT_EQ(bs->node, bs->node0);
    EXPECT_EQ(ks_bs_node_next(bs.get(), -1), 0);
    // A step that finds no further knot returns 0 but may still move the cursor, here from node0
    // to the very first node. A caller must therefore not count on its position after a failed
    // backward step. A direction other than 1 or -1 is refused and leaves the cursor in place.
    EXPECT_EQ(bs->node, first);
    EXPECT_EQ(ks_bs_node_next(bs.get(), 0), 0);
    EXPECT_EQ(ks_bs_node_next(bs.get(), 2), 0);
    EXPECT_EQ(bs->node, first);
}

TEST_F(SplinePredicates, RationalWeights)
{
    Spline plain = spline(2, 1, {0, 1}, {{0, 0}, {1, 0}});
    Spline ones = spline(2, 1, {0, 1}, {{0, 0, 1}, {1, 0, 1}}, 1);
    Spline off = spline(2, 1, {0, 1}, {{0, 0, 1}, {1, 0, 1 + 2e-6}}, 1);
    // In homogeneous form the coordinates are already multiplied by the weight, so (2, 0, 2) is
    // the point (1, 0) with weight 2. The expected answer for this form is 0 although its weights
    // differ.
    Spline hom = spline(2, 1, {0, 1}, {{0, 0, 1}, {2, 0, 2}}, -1);
    EXPECT_EQ(ks_q_bs_rat(plain.get(), 1e-6), 0);
    EXPECT_EQ(ks_q_bs_rat(ones.get(), 1e-6), 0);
    // The weight differs from 1 by 2e-6, so the answer depends on the tolerance: rational at 1e-6,
    // not rational at 1e-5.
    EXPECT_EQ(ks_q_bs_rat(off.get(), 1e-6), 1);
    EXPECT_EQ(ks_q_bs_rat(off.get(), 1e-5), 0);
    EXPECT_EQ(ks_q_bs_rat(hom.get(), 1e-6), 0);
}

TEST_F(SplinePredicates, ClosedAndPeriodicForms)
{
    // A clamped closed cubic of two spans.
    Spline closed = spline(2, 3, {0, 0, 0, 1, 2, 2, 2},
                           {{0, 0}, {2, 0}, {3, 2}, {1, 3}, {0, 0}});
    // ks_q_bsp answers 0 for open, 1 for closed and 2 for periodic, while ks_q_bs_clsd reduces
    // both closed kinds to 1.
    EXPECT_EQ(ks_q_bsp(closed.get(), kTolKnot, 1e-6), 1);
    EXPECT_EQ(ks_q_bs_clsd(closed.get()), 1);

    // A periodic cubic: uniform knots beyond both ends, the first three
    // control points repeated after the last span.
    const std::vector<Pt> ring = {{0, 0}, {2, 0}, {3, 2}, {1, 3}, {0, 0}, {2, 0}, {3, 2}};
    // Nine knots of degree 3 give 4 spans on the domain 0 to 4 and 7 points, of which 4 are
    // distinct. The ends meet because the last three points repeat the first three.
    Spline periodic = spline(2, 3, {-2, -1, 0, 1, 2, 3, 4, 5, 6}, ring);
    EXPECT_EQ(ks_q_bsp(periodic.get(), kTolKnot, 1e-6), 2);
    EXPECT_EQ(ks_q_bs_clsd(periodic.get()), 1);

    Spline open = spline(2, 3, {0, 0, 0, 1, 2, 2, 2}, {{0, 0}, {2, 0}, {3, 2}, {1, 3}, {5, 5}});
    EXPECT_EQ(ks_q_bsp(open.get(), kTolKnot, 1e-6), 0);
    EXPECT_EQ(ks_q_bs_clsd(open.get()), 0);

    // The ends coincide exactly, but the whole spline is smaller than the distance tolerance of
    // 1e-6, so it counts as a degenerate open spline and not as a closed one.
    Spline tiny = spline(2, 3, {0, 0, 0, 1, 2, 2, 2},
                         {{0, 0}, {2e-7, 0}, {3e-7, 2e-7}, {1e-7, 3e-7}, {0, 0}});
    EXPECT_EQ(ks_q_bsp(tiny.get(), kTolKnot, 1e-6), 0);
    EXPECT_EQ(ks_q_bs_clsd(nullptr), 0);
}

TEST_F(SplinePredicates, SingleBezierSpan)
{
    Spline clamped = spline(2, 2, {0, 0, 1, 1}, {{0, 0}, {1, 1}, {2, 0}});
    Spline unclamped = spline(2, 2, {-1, 0, 1, 2}, {{0, 0}, {1, 1}, {2, 0}});
    Spline two_spans = spline(2, 2, {0, 0, 1, 2, 2}, {{0, 0}, {1, 1}, {2, 0}, {3, 1}});
    EXPECT_EQ(ks_q_Bez(clamped.get()), 1);
    EXPECT_EQ(ks_q_Bez(unclamped.get()), 0);
    EXPECT_EQ(ks_q_Bez(two_spans.get()), 0);
    // The stored type overrules the knots in both directions: power types answer 0 on clamped
    // knots, and Bezier types answer 1 on knots that are not clamped.
    clamped->ctype = KS_POWER;
    EXPECT_EQ(ks_q_Bez(clamped.get()), 0); // power data even when clamped
    clamped->ctype = KS_POWER01;
    EXPECT_EQ(ks_q_Bez(clamped.get()), 0);
    unclamped->ctype = KS_BEZIER;
    EXPECT_EQ(ks_q_Bez(unclamped.get()), 1);
    unclamped->ctype = KS_BEZIER01;
    EXPECT_EQ(ks_q_Bez(unclamped.get()), 1);
}

TEST_F(SplinePredicates, TangentContinuityAtTheCursorKnot)
{
    // Quadratic with a double knot at 1: the curve passes P2 there.
    Spline smooth = spline(2, 2, {0, 0, 1, 1, 2, 2}, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 1}});
    Spline kinked = spline(2, 2, {0, 0, 1, 1, 2, 2}, {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {4, 1}});
    for (ks_spline *bs : {smooth.get(), kinked.get()}) {
        ks_cnode *at_one = bs->node0->next; // first node of the run of 1
        // The knot to be tested is passed through the cursor and not as an argument.
        bs->node = at_one;
        const int expected = bs == smooth.get() ? 1 : 0;
        EXPECT_EQ(ks_q_node_G1(bs, KS_tol_parall), expected);
        EXPECT_EQ(bs->node, at_one); // the cursor is kept
    }
    // A simple knot of a quadratic is always tangent-continuous.
    Spline simple = spline(2, 2, {0, 0, 1, 2, 2}, {{0, 0}, {1, 0}, {1, 1}, {3, 0}});
    simple->node = simple->node0->next;
    EXPECT_EQ(ks_q_node_G1(simple.get(), KS_tol_parall), 1);
    // A null spline answers 1 here, unlike the other spline predicates, which treat null as a no.
    EXPECT_EQ(ks_q_node_G1(nullptr, KS_tol_parall), 1);
}

TEST_F(SplinePredicates, TangentContinuityBetweenTwoSplines)
{
    Spline A = line({0, 0}, {1, 0});
    Spline straight = line({1, 0}, {2, 0});
    Spline corner = line({1, 0}, {1, 1});
    Spline gap = line({1.1, 0}, {2, 0});
    Spline other_dim = line({1, 0, 0}, {2, 0, 0});
    // A counts at its end and the second spline at its start. The pieces must meet as well as run
    // parallel: the gap case has the right direction but starts 0.1 too far on.
    EXPECT_EQ(ks_q_bs2_G1(A.get(), straight.get()), 1);
    EXPECT_EQ(ks_q_bs2_G1(A.get(), corner.get()), 0);
    EXPECT_EQ(ks_q_bs2_G1(A.get(), gap.get()), 0);
    EXPECT_EQ(ks_q_bs2_G1(A.get(), other_dim.get()), 0);
    EXPECT_EQ(ks_q_bs2_G1(nullptr, A.get()), 0);

    // An unclamped start: the tangent comes from evaluation.  The uniform
    // quadratic starts at (P0 + P1) / 2 heading along P1 - P0.
    Spline B = spline(2, 2, {-1, 0, 1, 2, 3}, {{0, 0}, {2, 0}, {3, 0}, {4, 0}});
    EXPECT_EQ(ks_q_bs2_G1(A.get(), B.get()), 1);
    Spline A2 = line({0, -1}, {1, -1});
    // This one also starts where A2 ends, at ((0, -2) + (2, 0)) / 2 = (1, -1), but it heads along
    // (2, 2), so the direction alone breaks the continuity.
    Spline B2 = spline(2, 2, {-1, 0, 1, 2, 3}, {{0, -2}, {2, 0}, {3, 0}, {4, 0}});
    EXPECT_EQ(ks_q_bs2_G1(A2.get(), B2.get()), 0);
}

// ------------------------------------------------------------- planarity

struct SplinePlanarity : SilentErrorHook {};

TEST_F(SplinePlanarity, PlanarStraightAndTwisted)
{
    double N[3];
    Spline straight = spline(3, 1, {0, 1, 2, 3}, {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}});
    EXPECT_EQ(ks_q_bs_planar(straight.get(), N), -1);
    Spline two = line({0, 0, 0}, {1, 0, 0});
    EXPECT_EQ(ks_q_bs_planar(two.get(), N), -1);
    // The third point falls back on the first before a plane is found, and the answer is -2
    // although all four points lie in z = 0. ks_q_crv_planar handles the same points differently
    // and finds the plane, as the curve test below shows.
    Spline recurs = spline(3, 1, {0, 1, 2, 3}, {{0, 0, 0}, {1, 0, 0}, {0, 0, 0}, {0, 1, 0}});
    EXPECT_EQ(ks_q_bs_planar(recurs.get(), N), -2);

    Spline flat = spline(3, 2, {0, 0, 1, 2, 2}, {{0, 0, 1}, {1, 0, 1}, {1, 2, 1}, {3, 1, 1}});
    ASSERT_EQ(ks_q_bs_planar(flat.get(), N), 1);
    EXPECT_NEAR(std::fabs(N[2]), 1.0, 1e-15);
    const double Q[3] = {0, 0, 1};
    EXPECT_EQ(ks_q_bs_on_pln(flat.get(), Q, N), 1);
    // The plane keeps its normal and is shifted by 0.1, so being parallel to it is not enough.
    const double Q2[3] = {0, 0, 1.1};
    EXPECT_EQ(ks_q_bs_on_pln(flat.get(), Q2, N), 0);
    EXPECT_EQ(ks_q_bs_on_pln(nullptr, Q, N), 0);

    Spline twisted = spline(3, 2, {0, 0, 1, 2, 2}, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 1}});
    EXPECT_EQ(ks_q_bs_planar(twisted.get(), N), 0);
    EXPECT_EQ(ks_q_bs_planar(nullptr, N), 0);
}

// A closed polygon, counter-clockwise about +z, whose first corner is
// reflex, so the normal of its first three points points along +z.
const std::vector<Pt> kReflexStart = {{2, 2, 0}, {1, 1, 0}, {0, 2, 0}, {0, 0, 0}, {2, 0, 0},
                                      {2, 2, 0}};

TEST_F(SplinePlanarity, ClosedSplineNormalFollowsItsSense)
{
    double N[3];
    Spline ccw = spline(3, 1, {0, 1, 2, 3, 4, 5}, kReflexStart);
    ASSERT_EQ(ks_q_bs_planar(ccw.get(), N), 1);
    EXPECT_EQ(N[2], -1.0); // turned: the polygon runs clockwise about N
    EXPECT_EQ(ks_get_3D_planar_bs_dir(ccw.get(), N), -1);

    // Backwards the polygon runs the other way, yet its sense about the returned normal is again
    // -1. For a closed spline the normal therefore depends on the direction of travel and not on
    // which corner happens to come first.
    std::vector<Pt> back(kReflexStart.rbegin(), kReflexStart.rend());
    Spline cw = spline(3, 1, {0, 1, 2, 3, 4, 5}, back);
    ASSERT_EQ(ks_q_bs_planar(cw.get(), N), 1);
    EXPECT_EQ(ks_get_3D_planar_bs_dir(cw.get(), N), -1);

    // An open spline keeps the normal of its first three points.
    Spline open = spline(3, 1, {0, 1, 2, 3}, {kReflexStart[0], kReflexStart[1], kReflexStart[2],
                                              kReflexStart[3]});
    ASSERT_EQ(ks_q_bs_planar(open.get(), N), 1);
    EXPECT_EQ(N[2], 1.0);
}

TEST_F(SplinePlanarity, CurvePlanarity)
{
    double N[3] = {5, 5, 5};
    // A null curve answers 0 but still sets N to the z axis. Curves of two coordinates are planar
    // by definition and get the same normal.
    EXPECT_EQ(ks_q_crv_planar(nullptr, N), 0);
    EXPECT_EQ(N[2], 1.0);

    Curve two_d = polyline({{0, 0}, {1, 0}, {1, 1}});
    N[0] = 5;
    EXPECT_EQ(ks_q_crv_planar(two_d.get(), N), 1);
    EXPECT_EQ(N[0], 0.0);
    EXPECT_EQ(N[2], 1.0);

    Curve bent = polyline({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
    ASSERT_EQ(ks_q_crv_planar(bent.get(), N), 1);
    // The path turns left as seen from +z, yet the normal is -z: it has the opposite sign to the
    // right-hand product (1, 0, 0) x (0, 1, 0). Code that takes an orientation from N must allow
    // for this.
    EXPECT_EQ(N[2], -1.0);

    Curve lifted = polyline({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {1, 1, 1}});
    EXPECT_EQ(ks_q_crv_planar(lifted.get(), N), 0);

    Curve straight = polyline({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}});
    EXPECT_EQ(ks_q_crv_planar(straight.get(), N), -1);

    // A repeated start point before the plane is found moves q on.
    Curve back_and_forth = polyline({{0, 0, 0}, {1, 0, 0}, {0, 0, 0}, {0, 1, 0}});
    EXPECT_EQ(ks_q_crv_planar(back_and_forth.get(), N), 1);

    Curve closed = polyline(kReflexStart);
    ASSERT_EQ(ks_q_crv_planar(closed.get(), N), 1);
    EXPECT_EQ(N[2], -1.0);
    EXPECT_EQ(ks_get_3D_planar_crv_dir(closed.get(), N), -1);
}

TEST_F(SplinePlanarity, TwoSplinesCoplanar)
{
    double N[3];
    Spline flat_a = spline(3, 1, {0, 1, 2}, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
    Spline flat_b = spline(3, 1, {0, 1, 2}, {{3, 0, 0}, {4, 2, 0}, {2, 3, 0}});
    // This spline lies in the plane z = 1, parallel to that of flat_a, so equal normals do not
    // suffice for coplanarity.
    Spline above = spline(3, 1, {0, 1, 2}, {{3, 0, 1}, {4, 2, 1}, {2, 3, 1}});
    Spline in_plane = line({5, 5, 0}, {6, 7, 0});
    Spline out_of_plane = line({5, 5, 0}, {6, 7, 1});
    EXPECT_EQ(ks_q_bs2_copln(flat_a.get(), flat_b.get(), N), 1);
    EXPECT_NEAR(std::fabs(N[2]), 1.0, 1e-15);
    EXPECT_EQ(ks_q_bs2_copln(flat_a.get(), above.get(), N), 0);
    // A straight spline has no plane of its own, so it is tested against the plane of the other
    // one, in whichever order the two are given.
    EXPECT_EQ(ks_q_bs2_copln(flat_a.get(), in_plane.get(), N), 1);
    EXPECT_EQ(ks_q_bs2_copln(in_plane.get(), flat_a.get(), N), 1);
    EXPECT_EQ(ks_q_bs2_copln(flat_a.get(), out_of_plane.get(), N), 0);

    Spline l1 = line({0, 0, 0}, {2, 0, 0});
    Spline l2 = line({0, 1, 0}, {1, 1, 0});
    Spline skew = line({0, 1, 1}, {1, 1, -1});
    Spline along = line({3, 0, 0}, {4, 0, 0});
    // With two straight splines the answer follows the rules for two segments: 1 in a common
    // plane, 0 when skew, and -1 when both lie on one line and fix no plane.
    EXPECT_EQ(ks_q_bs2_copln(l1.get(), l2.get(), N), 1);
    EXPECT_EQ(ks_q_bs2_copln(l1.get(), skew.get(), N), 0);
    EXPECT_EQ(ks_q_bs2_copln(l1.get(), along.get(), N), -1);
    EXPECT_EQ(ks_q_bs2_copln(l1.get(), nullptr, N), 0);
}

// ------------------------------------------------------------- curves

struct CurvePredicates : SilentErrorHook {};

TEST_F(CurvePredicates, ClosedCurvesAndEndPoints)
{
    Curve open = polyline({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
    Curve closed = polyline({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}});
    // The closing gap is compared with an absolute tolerance between 0.5e-6 and 2e-6 for these
    // curves of unit size.
    Curve nearly = polyline({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.5e-6, 0, 0}});
    Curve apart = polyline({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2e-6, 0, 0}});
    EXPECT_EQ(ks_q_crv_clsd(open.get()), 0);
    EXPECT_EQ(ks_q_crv_clsd(closed.get()), 1);
    EXPECT_EQ(ks_q_crv_clsd(nearly.get()), 1);
    EXPECT_EQ(ks_q_crv_clsd(apart.get()), 0);
    EXPECT_EQ(ks_q_crv_clsd(nullptr), 0);

    double P[3] = {9, 9, 9};
    // The flag selects the end for 1 and the start for 0. The return value 0 means that the point
    // was delivered.
    EXPECT_EQ(ks_q_crv_soe(open.get(), 1, P), 0);
    EXPECT_EQ(P[0], 1.0);
    EXPECT_EQ(P[1], 1.0);
    EXPECT_EQ(ks_q_crv_soe(open.get(), 0, P), 0);
    EXPECT_EQ(P[1], 0.0);

    double t = -1;
    const double start[3] = {0.5e-6, 0, 0}, end[3] = {1, 1, 0}, mid[3] = {1, 0.5, 0};
    // The sign tells which end was met, -1 the start and 1 the end, and t receives the curve
    // parameter, 2 after two legs. The point mid lies on the curve but at neither end, so it
    // answers 0.
    EXPECT_EQ(ks_q_pt_on_crv_soe(start, open.get(), 1e-6, &t), -1);
    EXPECT_EQ(t, 0.0);
    EXPECT_EQ(ks_q_pt_on_crv_soe(end, open.get(), 1e-6, &t), 1);
    EXPECT_EQ(t, 2.0);
    EXPECT_EQ(ks_q_pt_on_crv_soe(mid, open.get(), 1e-6, &t), 0);
    EXPECT_EQ(ks_q_pt_on_crv_soe(start, nullptr, 1e-6, &t), 0);

    int err = 5;
    t = -1;
    EXPECT_EQ(ks_q_pt_on_crv(end, open.get(), 1e-6, &t, &err), 1);
    EXPECT_EQ(t, 2.0);
    EXPECT_EQ(err, 0);
    err = 5;
    EXPECT_EQ(ks_q_pt_on_crv(end, nullptr, 1e-6, &t, &err), 0);
    EXPECT_EQ(err, 0);
}

// ============================================================ spline attributes

TEST(SplineAttributes, SpecialTypeOfSpans)
{
    // This is the middle weight of a quarter circle, about 0.7071. With end weights of 1 the
    // square of the middle weight decides the conic: 0.5 is below 1 and gives an ellipse, 1 gives
    // a parabola and 4 a hyperbola. A middle weight of 0 is given no type.
    const double c45 = std::cos(std::atan(1.0));
    struct Case {
        const char *name;
        int m;
        std::vector<double> knots;
        int rat;
        std::vector<double> weights;
        int expected;
    } const cases[] = {
        {"circular arc weights", 2, {0, 0, 1, 1}, 1, {1, c45, 1}, KS_ELLIPSE},
        {"unit weights", 2, {0, 0, 1, 1}, 1, {1, 1, 1}, KS_PARABOLA},
        {"heavy middle weight", 2, {0, 0, 1, 1}, 1, {1, 2, 1}, KS_HYPERBOLA},
        {"zero middle weight", 2, {0, 0, 1, 1}, 1, {1, 0, 1}, 0},
        {"homogeneous ellipse", 2, {0, 0, 1, 1}, -1, {1, c45, 1}, KS_ELLIPSE},
        {"plain quadratic", 2, {0, 0, 1, 1}, 0, {}, KS_PARABOLA},
        {"quadratic of two spans", 2, {0, 0, 1, 2, 2}, 0, {}, 0},
        {"one line", 1, {0, 1}, 0, {}, KS_LINE},
        {"polyline", 1, {0, 1, 2}, 0, {}, 0},
        {"cubic span", 3, {0, 0, 0, 1, 1, 1}, 0, {}, 0},
    };
    for (const Case &c : cases) {
        // Turns the knot count back into the number of spans: 5 knots of degree 2 give 5 - 4 + 1 =
        // 2 spans, and so 2 + 2 = 4 control points.
        const int n = static_cast<int>(c.knots.size()) - 2 * c.m + 1;
        std::vector<Pt> pts;
        for (int i = 0; i < n + c.m; ++i) {
            Pt p = {double(i), double(i * i)};
            if (c.rat)
                p.push_back(c.weights[static_cast<size_t>(i)]);
            pts.push_back(p);
        }
        Spline bs = spline(2, c.m, c.knots, pts, c.rat);
        ASSERT_TRUE(bs) << c.name;
        // A type that is not among the expected ones, so that the check below proves the result
        // was stored even when it is 0.
        bs->ctype = 77;
        EXPECT_EQ(ks_set_type_bs(bs.get()), c.expected) << c.name;
        EXPECT_EQ(bs->ctype, c.expected) << c.name;
    }
    EXPECT_EQ(ks_set_type_bs(nullptr), 0);
}

TEST(SplineAttributes, FormOfSplines)
{
    // A single quadratic span with coincident ends stays open.
    Spline loop = spline(2, 2, {0, 0, 1, 1}, {{0, 0}, {1, 1}, {0, 0}});
    // Preset to 1 to show that a single quadratic span is set to open even over a form already
    // present, unlike the spline of two spans at the end of this test, whose stored 1 is kept.
    loop->form = 1;
    ks_set_form_bs(loop.get());
    EXPECT_EQ(loop->form, 0);

    // Smaller than the distance tolerance: open.
    Spline tiny = spline(2, 3, {0, 0, 0, 1, 2, 2, 2},
                         {{0, 0}, {2e-7, 0}, {3e-7, 2e-7}, {1e-7, 3e-7}, {0, 0}});
    EXPECT_EQ(ks_get_form_bs(tiny.get()), 0);

    // Box diagonal about 0.01: the closing gap is measured against about
    // 1e-8.
    const double a = 0.007;
    // The two gaps lie on either side of the scaled tolerance. Both are far below 1e-6, so an
    // unscaled tolerance would call both splines closed.
    for (double gap : {5e-9, 2e-8}) {
        Spline small = spline(2, 2, {0, 0, 1, 2, 3, 3}, {{0, 0}, {a, 0}, {a, a}, {0, a}, {0, gap}});
        EXPECT_EQ(ks_get_form_bs(small.get()), gap < 1e-8 ? 1 : 0) << gap;
    }

    // A computed form is kept; an invalidated one is computed again.
    Spline open = spline(2, 2, {0, 0, 1, 2, 2}, {{0, 0}, {1, 0}, {1, 1}, {3, 3}});
    // The value 1 is false on purpose, since the spline runs from (0, 0) to (3, 3). That it
    // survives the next call shows that nothing was computed again.
    ks_set_form_bs_value(open.get(), 1);
    ks_set_form_bs(open.get());
    EXPECT_EQ(open->form, 1);
    ks_set_form_bs_invalid(open.get());
    EXPECT_EQ(ks_get_form_bs(open.get()), 0);
}

TEST(SplineAttributes, FormOfCurves)
{
    // Two pieces with a gap of 1e-5 at the joint in a box larger than 1.
    ks_curve *c = ks_bld_crv(3);
    ks_crv_app_bs(c, raw_line({0, 0, 0}, {2, 0, 0}));
    ks_crv_app_bs(c, raw_line({2 + 1e-5, 0, 0}, {2, 2, 0}));
    Curve gap(c);
    // The preset 1 has to be replaced: for curves a stored 1 does not stop the computation, and a
    // gap at a joint gives -1, apart from open and closed.
    gap->form = 1;
    ks_set_form_crv(gap.get());
    EXPECT_EQ(gap->form, -1);

    Curve open = polyline({{0, 0, 0}, {2, 0, 0}, {2, 2, 0}});
    EXPECT_EQ(ks_get_form_crv(open.get()), 0);
    Curve closed = polyline({{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {0, 0, 0}});
    EXPECT_EQ(ks_get_form_crv(closed.get()), 1);
    closed->form = 2; // periodic curves are left alone
    ks_set_form_crv(closed.get());
    EXPECT_EQ(closed->form, 2);

    // One spline: the spline's form.
    ks_curve *one = ks_bld_crv(2);
    ks_crv_app_bs(one, make_spline(2, 3, {0, 0, 0, 1, 2, 2, 2},
                                   {{0, 0}, {2, 0}, {3, 2}, {1, 3}, {0, 0}}));
    Curve single(one);
    EXPECT_EQ(ks_get_form_crv(single.get()), 1);
}

// A box refused its memory does not change the forms: the form is left
// unknown (-2) and the next call, with memory, gives the documented value;
// ks_q_bsp answers as with its box. Each case is chosen so that tolerances
// not scaled by the box would give a different answer.
struct FormsWithRefusedMemory : BalancedMemoryTest {};

TEST_F(FormsWithRefusedMemory, SplineForm)
{
    const double a = 0.007;
    // Round k refuses one memory request, the k-th, and the loop ends with the first round in
    // which nothing was refused, so every request of the call has failed once. The spline is built
    // anew each time because its form, once known, would be kept.
    for (long k = 0;; ++k) {
        // Closing gap 2e-8 against about 1e-8 in a box of diagonal 0.01: open.
        Spline small =
            spline(2, 2, {0, 0, 1, 2, 3, 3}, {{0, 0}, {a, 0}, {a, a}, {0, a}, {0, 2e-8}});
        mem.fail_once(k);
        ks_set_form_bs(small.get());
        const bool refused = mem.refusals() > 0;
        mem.fail_once(-1);
        EXPECT_TRUE(small->form == 0 || small->form == -2) << "refusal " << k << ": " << small->form;
        // With memory available again the scaled tolerance must apply. An unscaled one would take
        // the gap of 2e-8 for closed and give 1.
        EXPECT_EQ(ks_get_form_bs(small.get()), 0) << "refusal " << k;
        if (!refused)
            break;
    }
}

TEST_F(FormsWithRefusedMemory, TinySplineStaysDegenerate)
{
    for (long k = 0;; ++k) {
        Spline tiny = spline(2, 3, {0, 0, 0, 1, 2, 2, 2},
                             {{0, 0}, {2e-7, 0}, {3e-7, 2e-7}, {1e-7, 3e-7}, {0, 0}});
        Spline closed = spline(2, 3, {0, 0, 0, 1, 2, 2, 2},
                               {{0, 0}, {2, 0}, {3, 2}, {1, 3}, {0, 0}});
        mem.fail_once(k);
        const int t = ks_q_bsp(tiny.get(), kTolKnot, 1e-6);
        const bool refused = mem.refusals() > 0;
        // The refusal is armed again so that the second call meets one of its own. Unlike the form
        // setters, ks_q_bsp has no unknown answer, so both results must be right even with the
        // refusal.
        mem.fail_once(k);
        const int c = ks_q_bsp(closed.get(), kTolKnot, 1e-6);
        mem.fail_once(-1);
        EXPECT_EQ(t, 0) << "refusal " << k;
        EXPECT_EQ(c, 1) << "refusal " << k;
        if (!refused)
            break;
    }
}

TEST_F(FormsWithRefusedMemory, CurveForm)
{
    const double a = 0.007;
    for (long k = 0;; ++k) {
        // A small polygon whose closing gap 2e-8 is beyond the scaled tolerance.
        Curve small = polyline({{0, 0}, {a, 0}, {a, a}, {0, a}, {0, 2e-8}});
        mem.fail_once(k);
        ks_set_form_crv(small.get());
        const bool refused = mem.refusals() > 0;
        mem.fail_once(-1);
        EXPECT_TRUE(small->form == 0 || small->form == -2) << "refusal " << k << ": " << small->form;
        EXPECT_EQ(ks_get_form_crv(small.get()), 0) << "refusal " << k;
        if (!refused)
            break;
    }
}

TEST(SplineAttributes, JoiningTwoLineEnds)
{
    Spline A = line({0, 0, 0}, {1, 0, 0});
    Spline B = line({1.001, 0, 0}, {2, 0, 0});
    // Both ends move to the midpoint of the gap, (1 + 1.001) / 2 = 1.0005, and receive identical
    // coordinates, which is why they are compared exactly below. The far ends stay where they
    // were.
    EXPECT_EQ(ks_bs_join_ends(A.get(), B.get()), 0);
    const std::vector<Pt> a = control_points(A.get()), b = control_points(B.get());
    EXPECT_NEAR(a[1][0], 1.0005, 1e-12);
    EXPECT_NEAR(b[0][0], 1.0005, 1e-12);
    EXPECT_EQ(a[1], b[0]);
    EXPECT_EQ(a[0], (Pt{0, 0, 0}));
    EXPECT_EQ(b[1], (Pt{2, 0, 0}));
    // The ends keep their parameters.
    EXPECT_EQ(*A->noden->t, 1.0);
    EXPECT_EQ(*B->node0->t, 0.0);
    // Moving an end may open or close a spline, so the stored form is reset to unknown.
    EXPECT_EQ(A->form, -2);

    // Too far apart for the end spans: the end points are simply moved to
    // the midpoint.
    Spline C = line({0, 0}, {1, 0});
    Spline D = line({3, 1}, {4, 1});
    // Code 2 still joins the splines: the gap of about 2.24 exceeds the end spans of length 1, and
    // the midpoint is ((1 + 3) / 2, (0 + 1) / 2) = (2, 0.5). Positive codes therefore report how
    // the join was made, not that it failed.
    EXPECT_EQ(ks_bs_join_ends(C.get(), D.get()), 2);
    EXPECT_EQ(control_points(C.get())[1], (Pt{2, 0.5}));
    EXPECT_EQ(control_points(D.get())[0], (Pt{2, 0.5}));

    // A vanishing end tangent.
    Spline E = line({0, 0}, {1e-7, 0});
    Spline F = line({1, 0}, {2, 0});
    EXPECT_EQ(ks_bs_join_ends(E.get(), F.get()), 1);
    EXPECT_NEAR(control_points(F.get())[0][0], 0.5 + 0.5e-7, 1e-15);
    EXPECT_EQ(control_points(F.get())[0], control_points(E.get())[1]);

    Spline G = line({0, 0, 0}, {1, 0, 0});
    // Splines of two and three coordinates cannot be joined, and this is the case with a negative
    // code.
    EXPECT_EQ(ks_bs_join_ends(C.get(), G.get()), -1);
}

TEST(SplineAttributes, JoiningAnUnclampedEndClampsItFirst)
{
    // A uniform quadratic: it ends at (P2 + P3) / 2 = (3.5, 0).
    Spline A = spline(2, 2, {-1, 0, 1, 2, 3}, {{0, 0}, {2, 0}, {3, 0}, {4, 0}});
    Spline B = line({3.5 + 1e-4, 0}, {5, 0}, 0, 1);
    EXPECT_EQ(ks_bs_join_ends(A.get(), B.get()), 0);
    // The end of A must be clamped by now, since only then is the last control point the end point
    // that a join can move.
    EXPECT_TRUE(ks_q_bs_msek(A.get(), 1));
    double P[2];
    ASSERT_GE(ks_eval1_0(2.0, A.get(), P), 0);
    // Both ends moved to about the midpoint of the gap, to second order in
    // the step along A's curved last piece.
    EXPECT_NEAR(P[0], 3.5 + 0.5e-4, 1e-8);
    EXPECT_NEAR(P[1], 0.0, 1e-15);
    const Pt b0 = control_points(B.get())[0];
    EXPECT_NEAR(b0[0], P[0], 1e-14);
    EXPECT_NEAR(b0[1], P[1], 1e-14);
}

} // namespace

namespace {

// The point test on curved splines answers through the closest-point search:
// within tol (strictly) on, beyond it off, both with err 0.
TEST(CurvePointOn, CurvedSplinesAnswerOnAndOff)
{
    // A rational quarter circle of radius 2 then a cubic, in the plane.
    const double w = std::sqrt(0.5);
    // In this form of the helper the rational flag is the third argument and the points come as
    // one flat list, three numbers each for the arc. The cubic starts at the arc's end point (0,
    // 2) and at its end parameter 1, so the curve's parameter is that of the pieces.
    ks_spline *arc = make_spline(2, 2, 1, 0, {0, 0, 1, 1}, {2, 0, 1, 2, 2, w, 0, 2, 1});
    ks_spline *cub =
        make_spline(2, 3, 0, 0, {1, 1, 1, 2, 2, 2}, {0, 2, -1, 3, -2, 1, -3, 0});
    ks_curve *crv = ks_bld_crv(2);
    ks_crv_app_bs(crv, arc);
    ks_crv_app_bs(crv, cub);
    const double tol = 1e-6;
    struct Case {
        double radius; // distance from the centre along the 30 degree ray
        int on;
    } cases[] = {{2.0, 1}, {2.0 + 0.5 * tol, 1}, {2.0 - 0.5 * tol, 1}, {2.0 + 2 * tol, 0},
                 {2.0 - 2 * tol, 0}, {1.0, 0}, {5.0, 0}};
    for (const Case &c : cases) {
        const double a = M_PI / 6;
        // The closest point of the arc lies on the same ray, so the distance to the curve is the
        // difference between this radius and 2.
        const double P[2] = {c.radius * std::cos(a), c.radius * std::sin(a)};
        double t = -7;
        int err = 5;
        EXPECT_EQ(ks_q_pt_on_crv(P, crv, tol, &t, &err), c.on) << c.radius;
        EXPECT_EQ(err, 0);
        if (c.on) {
            double X[2];
            // A hit leaves crv->bs at the piece that holds the point, and t is a parameter of that
            // piece, so the two belong together when the point is evaluated.
            ASSERT_GE(ks_eval1_0(t, crv->bs, X), 0);
            EXPECT_NEAR(X[0], 2 * std::cos(a), 1e-6);
            EXPECT_NEAR(X[1], 2 * std::sin(a), 1e-6);
            EXPECT_EQ(crv->bs, arc);
        }
    }
    // A point of the cubic.
    double Q[2];
    ASSERT_GE(ks_eval1_0(1.4, cub, Q), 0);
    double t = -7;
    int err = 5;
    EXPECT_EQ(ks_q_pt_on_crv(Q, crv, tol, &t, &err), 1);
    EXPECT_EQ(err, 0);
    EXPECT_NEAR(t, 1.4, 1e-9);
    EXPECT_EQ(crv->bs, cub);
    // A null t is allowed.
    EXPECT_EQ(ks_q_pt_on_crv(Q, crv, tol, nullptr, &err), 1);
    // The curve holds the very splines that were appended, so they are released through it and not
    // one by one.
    ks_db_crv(&crv);
}

// A curve the search cannot handle (points of four coordinates) gives no
// answer: -1 with err 1, never "off".
TEST(CurvePointOn, FailedSearchAnswersMinusOne)
{
    ks_spline *bs = make_spline(4, 2, 0, 0, {0, 0, 1, 1},
                                {0, 0, 0, 0, 1, 1, 0, 0, 2, 0, 0, 0});
    ks_curve *crv = ks_bld_crv(4);
    ks_crv_app_bs(crv, bs);
    // This is the curve's own point at t = 0.5, (0 + 2 * 1 + 2) / 4 = 1 and 2 * 1 / 4 = 0.5, so an
    // answer of "off" would be plainly false.
    const double P[4] = {1, 0.5, 0, 0};
    double t = -7;
    int err = 0;
    EXPECT_EQ(ks_q_pt_on_crv(P, crv, 1e-6, &t, &err), -1);
    EXPECT_EQ(err, 1);
    ks_db_crv(&crv);
}

} // namespace

// Objects with two parameters handed where a curve is expected: their domain
// has four numbers, and no answer may come from reading it into two.
TEST(CurvePredicatesForeignObjects, SurfacesAndFacesAreNoSplineOrCurve)
{
    SurfacePtr plane = srftest::surface(3, 1, 1, {0, 1}, {0, 1}, {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0});
    SurfacePtr line_graph = srftest::surface(1, 1, 1, {0, 1}, {0, 1}, {0, 1, 2, 3});
    ASSERT_NE(plane, nullptr);
    ASSERT_NE(line_graph, nullptr);
    // One surface has points of three coordinates and the other of a single one, so the refusal
    // has to hold whatever the dimension is.
    for (ks_surface *s : {plane.get(), line_graph.get()}) {
        EXPECT_EQ(ks_q_bsp(s, kTolKnot, 1e-6), 0);
        EXPECT_EQ(ks_trim1(s, 0.25, 0.75), nullptr);
    }
}
