// Task-level arcs: span counts from a tolerance, the polyline, quadratic
// and cubic builders, and the two older entry points, each checked against
// the exact circle.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <vector>

#include "eval/curve_eval.h"
#include "ks_test.h"
#include "object/model/generic.h"
#include "refused_allocations.h"
#include "task_api/curves/arcs.h"

namespace {

constexpr double kPi = 3.141592653589793;
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Owns one spline and releases it when the scope ends, including when a failed ASSERT leaves the
// test early. It must not be copied, since two holders of one pointer would each release it. A
// null pointer is accepted, so the result of a refused build can be wrapped before it is checked.
struct Spline {
    ks_spline *bs = nullptr;
    Spline() = default;
    explicit Spline(ks_spline *b) : bs(b) {}
    ~Spline()
    {
        if (bs)
            ks_db_bs(&bs);
    }
};

// The parameter range is read from the knots of the first and last nodes, so the spline must not
// be null. Callers assert that before they ask.
double t0_of(ks_spline *bs) { return *bs->node0->t; }
double t1_of(ks_spline *bs) { return *bs->noden->t; }

std::vector<double> point_at(ks_spline *bs, double t)
{
    // Three zeroed slots serve splines of dimension 2 and 3 alike; callers pass the dimension on
    // to the distance helpers. A negative result from the evaluator is recorded as a failure but
    // does not stop the test.
    std::vector<double> P(3, 0.0);
    EXPECT_GE(ks_eval_bs_0(t, reinterpret_cast<ks_ob *>(bs), P.data()), 0);
    return P;
}

std::vector<double> derivative_at(ks_spline *bs, double t)
{
    // The evaluator delivers the point along with the first derivative, so P is needed for the
    // call even though only D is returned.
    std::vector<double> P(3, 0.0), D(3, 0.0);
    EXPECT_GE(ks_eval_bs_1(t, reinterpret_cast<ks_ob *>(bs), P.data(), D.data()), 0);
    return D;
}

// Largest | |P - O| - r | over a dense sampling of the spline, and the
// same for the points being in the plane of the circle (components along
// the normal N, when given).
double radial_error(ks_spline *bs, const double *O, double r, int dim)
{
    // Only the distance from O is measured, over the first dim coordinates. A curve that left the
    // plane but stayed on the sphere about O would pass, so the 3-D tests check the offset along
    // the normal separately.
    double worst = 0.0;
    const int samples = 4000;
    const double a = t0_of(bs), b = t1_of(bs);
    for (int i = 0; i <= samples; ++i) {
        // The product with i comes before the division and is done in doubles, so no integer
        // division occurs. Both ends are sampled: i = 0 gives a, and i = 4000 gives b up to
        // rounding.
        const std::vector<double> P = point_at(bs, a + (b - a) * i / samples);
        double s = 0.0;
        for (int k = 0; k < dim; ++k)
            s += (P[k] - O[k]) * (P[k] - O[k]);
        worst = std::fmax(worst, std::fabs(std::sqrt(s) - r));
    }
    return worst;
}

// Q is a bare pointer so that it can take an array or the data of a vector. Callers pass the data
// of the temporary returned by Frame::at, which lives until the end of the full expression holding
// the call.
double dist(const std::vector<double> &P, const double *Q, int dim)
{
    double s = 0.0;
    for (int k = 0; k < dim; ++k)
        s += (P[k] - Q[k]) * (P[k] - Q[k]);
    return std::sqrt(s);
}

// A placement in the xy plane about (1, 2) (z 0 in 3-D).
struct Frame {
    // The placement's centre and axis fields are pointers, so the arrays are kept here beside it
    // and last as long as it does.
    double O[3] = {1.0, 2.0, 0.0};
    double X[3] = {1.0, 0.0, 0.0};
    double Y[3] = {0.0, 1.0, 0.0};
    KSI_ArcPlacement pl{};
    // The setter answers with the dimension when it accepts the placement and with -1 for a null
    // one, so the comparison checks success and the dimension together.
    explicit Frame(int dim) { EXPECT_EQ(KSI_setArcPlacement(&pl, O, X, Y, dim), dim); }
    // The exact point at angle a of radius r.
    std::vector<double> at(double r, double a) const
    {
        // The axes are the unit x and y directions, so the cosine and sine go straight into the
        // first two coordinates. For r = 2 and a = 0 the result is (3, 2, 0).
        return {O[0] + r * std::cos(a), O[1] + r * std::sin(a), 0.0};
    }
};

KSI_ArcPrecision by_spans(int n)
{
    // The setter's result is not looked at, here or in by_tolerance. The refusal test relies on
    // this to carry counts such as 0, -2 and INT_MAX through to the builder.
    KSI_ArcPrecision p{};
    KSI_setArcPrecisionByNumSpans(&p, n);
    return p;
}

KSI_ArcPrecision by_tolerance(double tol)
{
    KSI_ArcPrecision p{};
    KSI_setArcPrecisionByTolerance(&p, tol);
    return p;
}

// The count is |sweep| over the span angle, rounded up: 1.5708 / 0.6082 = 2.58 gives 3, 1.5708 /
// 0.3204 = 4.90 gives 5, and 1.5708 / 0.0894 = 17.6 gives 18. An exact quotient is not raised, so
// a quarter circle at the cap of pi/2 takes 1 span.
TEST(KsiArcSpans, CountsFollowTheSpanAngleOfEachDegree)
{
    struct Case {
        double tol;
        int degree;
        double r, sweep;
        int spans;
    } cases[] = {
        {0.001, 3, 1.0, kPi / 2, 3},  // theta = 0.95 (0.168)^0.25 = 0.6082
        {0.001, 2, 1.0, kPi / 2, 5},  // theta = 3.23344 0.001^0.334672 = 0.3204
        {0.001, 1, 1.0, kPi / 2, 18}, // theta = 2 acos(0.999) = 0.0894
        {0.001, 7, 1.0, kPi / 2, 3},  // any other degree: the cubic rule
        {0.001, 3, 1.0, -kPi / 2, 3}, // either direction
        {1.0, 1, 1.0, kPi / 2, 1},    // caps: pi/2 for polylines
        {1.0, 1, 1.0, 2 * kPi, 4},
        {5.0, 1, 1.0, 2 * kPi, 4},    // x clamped to 1
        {1.0, 2, 1.0, 2 * kPi, 8},    // pi/4 for the others
        {1.0, 3, 1.0, 2 * kPi, 8},
        {0.002, 1, 2.0, kPi / 2, 18}, // only tol / r counts
    };
    for (const Case &c : cases)
        EXPECT_EQ(KSI_numSpansNeededForArc(c.tol, c.degree, c.r, c.sweep), c.spans)
            << c.tol << " " << c.degree << " " << c.sweep;
}

// Each bad value is tried with three degrees because their rules fail in different ways. At 1e-300
// the polyline sees 1 - 1e-300 = 1 and gets an angle of 0, while the quadratic's angle is about
// 1.3e-100, which asks for far more spans than an int can hold.
TEST(KsiArcSpans, RefusesValuesThatReachNoSpanAngle)
{
    struct Case {
        double tol, r, sweep;
    } cases[] = {
        {0.0, 1.0, 1.0},   {-0.1, 1.0, 1.0}, {0.001, 0.0, 1.0}, {0.001, -1.0, 1.0},
        {kNaN, 1.0, 1.0},  {0.001, kNaN, 1.0}, {0.001, 1.0, kNaN}, {kInf, 1.0, 1.0},
        {0.001, kInf, 1.0}, {0.001, 1.0, kInf},
        {1e-300, 1.0, 1.0}, // the span angle underflows or the count leaves the int range
    };
    for (const Case &c : cases)
        for (int degree : {1, 2, 3})
            EXPECT_EQ(KSI_numSpansNeededForArc(c.tol, degree, c.r, c.sweep), -1)
                << c.tol << " " << c.r << " " << c.sweep << " " << degree;
}

// Built to a tolerance, every degree keeps within it of the exact circle.
TEST(KsiCreateArc, ToleranceBoundsTheDistanceFromTheCircle)
{
    for (int dim : {2, 3})
        for (int degree : {1, 2, 3, 4})
            for (double tol : {0.01, 0.001}) {
                Frame f(dim);
                const KSI_ArcPrecision q = by_tolerance(tol);
                // The tolerance is a distance, so at radius 2 the span rule works with tol / 2.
                // For the polyline and 0.01 the span angle is 2 acos(0.995) = 0.2001, and 2.5 /
                // 0.2001 = 12.5 gives 13 spans. The sagitta is then 2 (1 - cos(2.5 / 26)) =
                // 0.0092, just inside the tolerance.
                const double r = 2.0, angles[2] = {0.3, 0.3 + 2.5};
                Spline s(KSI_createArc(&f.pl, &q, r, angles, degree, 0));
                ASSERT_NE(s.bs, nullptr) << dim << " " << degree;
                EXPECT_EQ(s.bs->m, degree);
                EXPECT_EQ(s.bs->dim, dim);
                // The splines are not rational and so can only approximate the circle, which is
                // why the distance is held against the tolerance and not against zero.
                EXPECT_EQ(s.bs->rat, 0);
                EXPECT_EQ(s.bs->form, 0);
                // The quadratic's span rule is fitted to its least-squares
                // build and may overshoot by a few per cent.
                EXPECT_LE(radial_error(s.bs, f.O, r, dim), degree == 2 ? 1.05 * tol : tol)
                    << dim << " " << degree;
                // The two ends are held to rounding error whatever the tolerance: they must be
                // points of the arc, not merely near it.
                EXPECT_LT(dist(point_at(s.bs, t0_of(s.bs)), f.at(r, angles[0]).data(), dim), 1e-12);
                EXPECT_LT(dist(point_at(s.bs, t1_of(s.bs)), f.at(r, angles[1]).data(), dim), 1e-12);
            }
}

TEST(KsiCreateArc, FormsOnFullAndHalfCircles)
{
    // The second column is the form asked for and the last one the form expected. On a half circle
    // the ends do not meet, so a request for form 1 or 2 falls back to 0. On a full circle degree
    // 3 keeps form 2, degree 5 gets 1 instead, and a polyline asked for form 0 stays at 0.
    struct Case {
        int degree, form;
        double sweep;
        int spans;
        int want_form;
    } cases[] = {
        {1, 1, 2 * kPi, 8, 1}, {1, 1, kPi, 8, 0},  {1, 0, 2 * kPi, 8, 0},
        {3, 2, 2 * kPi, 8, 2}, {3, 2, kPi, 8, 0},  {3, 1, 2 * kPi, 8, 1},
        {5, 2, 2 * kPi, 8, 1}, {5, 2, kPi, 8, 0},
        // The quadratic takes its form from its data: a full circle closes.
        {2, 0, 2 * kPi, 8, 1}, {2, 0, kPi, 8, 0},
        {2, 1, 2 * kPi, 8, 1}, {2, 2, 2 * kPi, 8, 2},
    };
    for (const Case &c : cases) {
        Frame f(2);
        const KSI_ArcPrecision q = by_spans(c.spans);
        const double angles[2] = {0.0, c.sweep};
        Spline s(KSI_createArc(&f.pl, &q, 1.5, angles, c.degree, c.form));
        ASSERT_NE(s.bs, nullptr) << c.degree << " " << c.form << " " << c.sweep;
        EXPECT_EQ(s.bs->m, c.degree);
        EXPECT_EQ(s.bs->form, c.want_form) << c.degree << " " << c.form << " " << c.sweep;
        // A chord strays furthest at its middle, by r (1 - cos(half the span angle)). A full
        // circle in 8 spans gives 1.5 (1 - cos(pi/8)) = 0.114. The sampling can hit the chord
        // middles, where the error equals this value, so the added 1e-12 keeps the strict
        // comparison from failing on rounding.
        const double bound = c.degree == 1 ? 1.5 * (1 - std::cos(c.sweep / (2 * c.spans))) + 1e-12 : 0.03;
        EXPECT_LT(radial_error(s.bs, f.O, 1.5, 2), bound) << c.degree << " " << c.form;
    }
}

// The placement's axes span the arc's plane wherever they point.
TEST(KsiCreateArc, TiltedPlacementIn3d)
{
    // X is (1, -1, 0) and Y is (1, 1, -2), both scaled to unit length. They are perpendicular, and
    // their cross product is the N used below, (1, 1, 1) over the root of 3.
    const double u = 1 / std::sqrt(2.0), w = 1 / std::sqrt(6.0);
    double O[3] = {0.5, -1.0, 2.0};
    double X[3] = {u, -u, 0.0};
    double Y[3] = {w, w, -2 * w};
    const double N[3] = {1 / std::sqrt(3.0), 1 / std::sqrt(3.0), 1 / std::sqrt(3.0)};
    KSI_ArcPlacement pl{};
    KSI_setArcPlacement(&pl, O, X, Y, 3);
    const double r = 0.8, a0 = -0.4, a1 = 2.9;
    const double angles[2] = {a0, a1};
    for (int degree : {1, 2, 3, 4}) {
        const KSI_ArcPrecision q = by_tolerance(1e-4);
        Spline s(KSI_createArc(&pl, &q, r, angles, degree, 0));
        ASSERT_NE(s.bs, nullptr) << degree;
        EXPECT_LE(radial_error(s.bs, O, r, 3), degree == 2 ? 1.05e-4 : 1e-4) << degree;
        for (int i = 0; i <= 40; ++i) {
            const std::vector<double> P = point_at(s.bs, t0_of(s.bs) + (t1_of(s.bs) - t0_of(s.bs)) * i / 40);
            // This is the offset from the arc's plane along the unit normal, which the distance
            // from O alone cannot show.
            EXPECT_NEAR((P[0] - O[0]) * N[0] + (P[1] - O[1]) * N[1] + (P[2] - O[2]) * N[2], 0.0, 1e-12);
        }
        for (double a : {a0, a1}) {
            const double want[3] = {O[0] + r * (std::cos(a) * X[0] + std::sin(a) * Y[0]),
                                    O[1] + r * (std::cos(a) * X[1] + std::sin(a) * Y[1]),
                                    O[2] + r * (std::cos(a) * X[2] + std::sin(a) * Y[2])};
            // Comparing doubles with == is sound here because the loop variable is a plain copy of
            // a0 or a1.
            const std::vector<double> P = point_at(s.bs, a == a0 ? t0_of(s.bs) : t1_of(s.bs));
            EXPECT_LT(dist(P, want, 3), 1e-12) << degree;
        }
    }
}

// The periodic cubic passes through the points at the uniform knots.
TEST(KsiCreateArc, PeriodicCubicInterpolatesTheArcPoints)
{
    Frame f(3);
    const KSI_ArcPrecision q = by_spans(6);
    // The sweep has to be a full turn for form 2 to be kept. Six spans put the points 60 degrees
    // apart, and the points for i = 0 and i = 6 coincide, so the closing point is checked as well.
    const double angles[2] = {0.5, 0.5 + 2 * kPi};
    Spline s(KSI_createArc(&f.pl, &q, 1.0, angles, 3, 2));
    ASSERT_NE(s.bs, nullptr);
    ASSERT_EQ(s.bs->form, 2);
    // n is the number of spans. The loop depends on it, since it takes the knots to lie at sixths
    // of the parameter range.
    ASSERT_EQ(s.bs->n, 6);
    for (int i = 0; i <= 6; ++i) {
        const double t = t0_of(s.bs) + (t1_of(s.bs) - t0_of(s.bs)) * i / 6;
        EXPECT_LT(dist(point_at(s.bs, t), f.at(1.0, 0.5 + 2 * kPi * i / 6).data(), 3), 1e-9) << i;
    }
}

// Two spans of a quadratic: three points and the start tangent fill the
// four control points; the end tangent is left to fall where it does.
TEST(KsiCreateArc, QuadraticImposesTheStartTangentOnly)
{
    Frame f(2);
    const KSI_ArcPrecision q = by_spans(2);
    const double a0 = 0.2, a1 = 1.6, r = 1.0;
    const double angles[2] = {a0, a1};
    Spline s(KSI_createArc(&f.pl, &q, r, angles, 2, 0));
    ASSERT_NE(s.bs, nullptr);
    EXPECT_EQ(s.bs->m, 2);
    EXPECT_EQ(s.bs->n, 2);
    // Each span has unit length in the parameter, so the points at angles 0.2, 0.9 and 1.6 are
    // reached at t = 0, 1 and 2.
    EXPECT_EQ(t0_of(s.bs), 0.0);
    EXPECT_EQ(t1_of(s.bs), 2.0);
    for (int i = 0; i <= 2; ++i)
        EXPECT_LT(dist(point_at(s.bs, i), f.at(r, a0 + (a1 - a0) * i / 2).data(), 2), 1e-12) << i;
    // One span turns through (a1 - a0) / 2 = 0.7, so its chord is 2 sin(0.35) = 0.686. The start
    // derivative is the unit tangent of the circle times this length, about (-0.136, 0.672).
    const double chord0 = 2 * r * std::sin((a1 - a0) / 4);
    const std::vector<double> D0 = derivative_at(s.bs, 0.0);
    EXPECT_NEAR(D0[0], -std::sin(a0) * chord0, 1e-12);
    EXPECT_NEAR(D0[1], std::cos(a0) * chord0, 1e-12);
    // The end derivative is not the scaled circle tangent.
    const std::vector<double> D1 = derivative_at(s.bs, 2.0);
    // This is what the end derivative would be if it were imposed like the one at the start. The
    // true one differs from it by about 0.057, well over the limit of 1e-3, so imposing both
    // tangents would fail the test.
    const double want[2] = {-std::sin(a1) * chord0, std::cos(a1) * chord0};
    EXPECT_GT(std::hypot(D1[0] - want[0], D1[1] - want[1]), 1e-3);
}

// A sweep from the larger angle to the smaller one runs the arc backwards
// with its end tangents along the travel, never looping back.
TEST(KsiCreateArc, BackwardSweepStaysOnTheCircle)
{
    for (int degree : {2, 3, 5}) {
        Frame f(2);
        const KSI_ArcPrecision q = by_spans(4);
        // The sweep is -1.5, or -0.375 a span. End tangents pointing towards growing angles would
        // make the curve swing out before it turns back, and the bound on the radial error would
        // catch that.
        const double angles[2] = {2.0, 0.5};
        Spline s(KSI_createArc(&f.pl, &q, 1.0, angles, degree, 0));
        ASSERT_NE(s.bs, nullptr) << degree;
        EXPECT_LT(radial_error(s.bs, f.O, 1.0, 2), 2e-3) << degree;
        EXPECT_LT(dist(point_at(s.bs, t0_of(s.bs)), f.at(1.0, 2.0).data(), 2), 1e-12);
        EXPECT_LT(dist(point_at(s.bs, t1_of(s.bs)), f.at(1.0, 0.5).data(), 2), 1e-12);
    }
}

TEST(KsiCreateArc, RefusesWhatItCannotBuild)
{
    // The base call has a 3-D placement, 4 spans, radius 1 and a sweep of 1. The cases below spoil
    // one input each, so a null result can be put down to that input.
    Frame f(3);
    const KSI_ArcPrecision spans4 = by_spans(4);
    const double angles[2] = {0.0, 1.0};
    const double same[2] = {1.0, 1.0};
    const double nan_angle[2] = {0.0, kNaN};
    EXPECT_EQ(KSI_createArc(&f.pl, &spans4, 1.0, angles, 0, 0), nullptr);
    EXPECT_EQ(KSI_createArc(&f.pl, &spans4, 1.0, angles, -1, 0), nullptr);
    EXPECT_EQ(KSI_createArc(&f.pl, &spans4, 0.0, angles, 3, 0), nullptr);
    EXPECT_EQ(KSI_createArc(&f.pl, &spans4, kNaN, angles, 3, 0), nullptr);
    EXPECT_EQ(KSI_createArc(&f.pl, &spans4, 1.0, same, 3, 0), nullptr);
    EXPECT_EQ(KSI_createArc(&f.pl, &spans4, 1.0, nan_angle, 3, 0), nullptr);
    EXPECT_EQ(KSI_createArc(nullptr, &spans4, 1.0, angles, 3, 0), nullptr);
    EXPECT_EQ(KSI_createArc(&f.pl, nullptr, 1.0, angles, 3, 0), nullptr);
    EXPECT_EQ(KSI_createArc(&f.pl, &spans4, 1.0, nullptr, 3, 0), nullptr);
    // The precision is checked for each degree because the builders differ. INT_MAX is a positive
    // count, yet it must be refused and not overflow the sizes derived from it.
    for (const KSI_ArcPrecision &q : {by_spans(0), by_spans(-2), by_spans(INT_MAX), by_tolerance(0.0),
                                      by_tolerance(-1.0), by_tolerance(kNaN)})
        for (int degree : {1, 2, 3})
            EXPECT_EQ(KSI_createArc(&f.pl, &q, 1.0, angles, degree, 0), nullptr) << degree;
    KSI_ArcPrecision odd = by_spans(4);
    odd.mode = 7;
    EXPECT_EQ(KSI_createArc(&f.pl, &odd, 1.0, angles, 3, 0), nullptr);
    for (int dim : {1, 4}) {
        // The dimension is changed in a copy, after the setter has run, so it is the builder's own
        // check that is tested.
        KSI_ArcPlacement pl = f.pl;
        pl.dim = dim;
        EXPECT_EQ(KSI_createArc(&pl, &spans4, 1.0, angles, 3, 0), nullptr) << dim;
    }
    // The copy shares the arrays of f through its pointers. The test therefore replaces a pointer
    // and does not write through it, which leaves f valid for the cases that follow.
    KSI_ArcPlacement no_axis = f.pl;
    no_axis.secondAxis = nullptr;
    EXPECT_EQ(KSI_createArc(&no_axis, &spans4, 1.0, angles, 3, 0), nullptr);
    double bad_centre[3] = {kInf, 0.0, 0.0};
    KSI_ArcPlacement inf_centre = f.pl;
    inf_centre.centre = bad_centre;
    EXPECT_EQ(KSI_createArc(&inf_centre, &spans4, 1.0, angles, 3, 0), nullptr);
    EXPECT_EQ(KSI_setArcPlacement(nullptr, f.O, f.X, f.Y, 3), -1);
}

TEST(KsiCreateArc2d, QuarterSegmentIsTurnedSoAngleZeroIsOnPlusY)
{
    ks_spline *out = nullptr;
    // The call takes the start and end angles, the kind, the span count and the tolerance. A
    // tolerance of 0 is accepted because a count is given. Angle a lands at (-sin a, cos a) on the
    // unit circle, so the segment runs from (0, 1) to (-1, 0).
    ASSERT_EQ(KSI_createArc2d(0.0, kPi / 2, 1, 1, 0.0, &out), 0);
    Spline s(out);
    ASSERT_EQ(s.bs->dim, 2);
    EXPECT_EQ(s.bs->m, 1);
    EXPECT_EQ(s.bs->n, 1);
    const std::vector<double> A = point_at(s.bs, t0_of(s.bs)), B = point_at(s.bs, t1_of(s.bs));
    EXPECT_NEAR(A[0], 0.0, 1e-15);
    EXPECT_NEAR(A[1], 1.0, 1e-15);
    EXPECT_NEAR(B[0], -1.0, 1e-15);
    EXPECT_NEAR(B[1], 0.0, 1e-15);
}

// With spans 0 the count is |sweep| / acos(1 - tol) + 1: acos, not twice
// it, so the polyline keeps well inside the tolerance.
TEST(KsiCreateArc2d, SpanCountFromTheTolerance)
{
    const double O[2] = {0.0, 0.0};
    for (double tol : {0.001, 0.01, 0.3}) {
        ks_spline *out = nullptr;
        ASSERT_EQ(KSI_createArc2d(0.2, 0.2 + kPi / 2, 1, 0, tol, &out), 0) << tol;
        Spline s(out);
        // For 0.001 the quotient is 1.5708 / 0.04473 = 35.1, which gives 36 spans. A span of at
        // most acos(1 - tol) has half the angle that would use up the tolerance, so the sagitta is
        // about a quarter of it: 0.00024 here, under the limit of tol / 3.
        EXPECT_EQ(s.bs->n, static_cast<int>((kPi / 2) / std::acos(1 - tol)) + 1) << tol;
        EXPECT_LE(radial_error(s.bs, O, 1.0, 2), tol / 3) << tol;
    }
}

TEST(KsiCreateArc2d, CubicsOpenAndPeriodicLieOnTheCircle)
{
    const double O[2] = {0.0, 0.0};
    // The call has no argument for the form, so it must follow from the sweep: the full turn gives
    // 2 and the two open arcs give 0.
    struct Case {
        double a0, a1;
        int form;
    } cases[] = {{0.0, kPi, 0}, {1.0, 1.0 + 2 * kPi, 2}, {-0.5, 0.7, 0}};
    for (const Case &c : cases) {
        ks_spline *out = nullptr;
        ASSERT_EQ(KSI_createArc2d(c.a0, c.a1, 3, 12, 0.0, &out), 0);
        Spline s(out);
        EXPECT_EQ(s.bs->m, 3);
        EXPECT_EQ(s.bs->form, c.form) << c.a1;
        EXPECT_LT(radial_error(s.bs, O, 1.0, 2), 5e-4) << c.a1;
        // Angle a lands at (-sin a, cos a).
        const std::vector<double> A = point_at(s.bs, t0_of(s.bs));
        EXPECT_NEAR(A[0], -std::sin(c.a0), 1e-14);
        EXPECT_NEAR(A[1], std::cos(c.a0), 1e-14);
        const std::vector<double> B = point_at(s.bs, t1_of(s.bs));
        EXPECT_NEAR(B[0], -std::sin(c.a1), 1e-14);
        EXPECT_NEAR(B[1], std::cos(c.a1), 1e-14);
    }
}

TEST(KsiCreateArc2d, Codes)
{
    // Code -1 stands for unusable numbers and -2 for a kind other than 1 or 3 or for a sweep of
    // zero. A NaN tolerance is refused even when a count is given. The sweep of 1e300 is finite
    // but needs more spans than an int can hold.
    struct Case {
        double a0, a1;
        int kind, spans;
        double tol;
        int code;
    } cases[] = {
        {0.0, 1.0, 1, 0, 1.5, -1},  {0.0, 1.0, 1, 0, 0.0, -1},  {0.0, 1.0, 1, 0, -0.1, -1},
        {0.0, 1.0, 1, 0, kNaN, -1}, {0.0, 1.0, 1, 0, 1e-300, -1}, {0.0, 1.0, 1, -1, 0.1, -1},
        {kNaN, 1.0, 1, 4, 0.1, -1}, {0.0, kInf, 1, 4, 0.1, -1}, {0.0, 1e300, 1, 0, 0.01, -1},
        {0.0, 1.0, 2, 4, 0.1, -2},  {0.0, 1.0, 0, 4, 0.1, -2},  {1.0, 1.0, 1, 4, 0.1, -2},
        {0.0, 1.0, 1, 4, kNaN, -1},
        {0.0, 1.0, 1, 4, 5.0, 0}, // the tolerance's range only matters without a count
    };
    for (const Case &c : cases) {
        // The pointer starts as its own address, a non-null value that is never followed. Finding
        // null after a failed call then proves that the call cleared it.
        ks_spline *out = reinterpret_cast<ks_spline *>(&out);
        EXPECT_EQ(KSI_createArc2d(c.a0, c.a1, c.kind, c.spans, c.tol, &out), c.code)
            << c.a0 << " " << c.a1 << " " << c.kind << " " << c.spans << " " << c.tol;
        if (c.code != 0)
            EXPECT_EQ(out, nullptr);
        else
            Spline s(out);
    }
    EXPECT_EQ(KSI_createArc2d(0.0, 1.0, 1, 4, 0.1, nullptr), -1);
}

// Rodrigues' rotation of V about the unit axis N by angle a.
std::vector<double> rotated(const double *V, const double *N, double a)
{
    // N must have unit length. V is split into its part d along N, which stays put, and the rest,
    // which turns towards the cross product N x V. With N = (0, 0, 1), V = (1, 0, 0) and a = pi/2
    // the result is (0, 1, 0), so positive angles turn counterclockwise about N.
    const double c = std::cos(a), s = std::sin(a);
    const double d = V[0] * N[0] + V[1] * N[1] + V[2] * N[2];
    const double x[3] = {N[1] * V[2] - N[2] * V[1], N[2] * V[0] - N[0] * V[2],
                         N[0] * V[1] - N[1] * V[0]};
    std::vector<double> out(3);
    for (int k = 0; k < 3; ++k)
        out[k] = V[k] * c + x[k] * s + N[k] * d * (1 - c);
    return out;
}

TEST(KsiCreateArc3d, ArcAboutTheNormalFromTheStartPoint)
{
    double O[3] = {1.0, -2.0, 0.5};
    const double u = 1.0 / std::sqrt(3.0);
    double N[3] = {u, u, u};
    // A start point at distance 2 in the plane through O normal to N.
    const double r = 2.0, w = 1.0 / std::sqrt(2.0);
    // The offset from O is r w (1, -1, 0), whose length is 2. Its product with N is zero, as a
    // start point in the plane of the circle requires.
    double S[3] = {O[0] + r * w, O[1] - r * w, O[2]};
    for (int kind : {1, 3})
        for (double sweep : {1.2, -2.5, 2 * kPi}) {
            ks_spline *out = nullptr;
            ASSERT_EQ(KSI_createArc3d(O, r, N, S, sweep, kind, 16, 0.0, &out), 0);
            Spline s(out);
            EXPECT_EQ(s.bs->dim, 3);
            EXPECT_EQ(s.bs->m, kind);
            // With 16 spans, half a span is sweep / 32, so the full turn allows 2 (1 - cos(0.196))
            // = 0.038 for the polyline. The cosine is even, so the same formula serves the
            // negative sweep.
            EXPECT_LT(radial_error(s.bs, O, r, 3), kind == 1 ? r * (1 - std::cos(sweep / 32)) + 1e-12 : 1e-3);
            const double V[3] = {S[0] - O[0], S[1] - O[1], S[2] - O[2]};
            // The expected end is found by turning the start point about the normal, without using
            // the builder's own axes. After a full turn it is the start point again.
            const std::vector<double> E = rotated(V, N, sweep);
            const double want[3] = {O[0] + E[0], O[1] + E[1], O[2] + E[2]};
            EXPECT_LT(dist(point_at(s.bs, t0_of(s.bs)), S, 3), 1e-12);
            EXPECT_LT(dist(point_at(s.bs, t1_of(s.bs)), want, 3), 1e-9) << kind << " " << sweep;
            // In the plane of the circle throughout.
            for (int i = 0; i <= 50; ++i) {
                const std::vector<double> P =
                    point_at(s.bs, t0_of(s.bs) + (t1_of(s.bs) - t0_of(s.bs)) * i / 50);
                EXPECT_NEAR((P[0] - O[0]) * N[0] + (P[1] - O[1]) * N[1] + (P[2] - O[2]) * N[2], 0.0, 1e-12);
            }
        }
}

TEST(KsiCreateArc3d, Codes)
{
    double O[3] = {0.0, 0.0, 0.0}, N[3] = {0.0, 0.0, 1.0};
    // These two lie on either side of the tolerance on the start point's distance from the centre:
    // 2e-6 too far is refused with -3, and 0.5e-6 is accepted.
    double off[3] = {1.0 + 2e-6, 0.0, 0.0}, near_on[3] = {1.0 + 0.5e-6, 0.0, 0.0};
    // The point called along is at the right distance but on the normal itself, so it gives no
    // direction in the plane and is refused with -1 instead of -3. A normal of zero length gets -1
    // too.
    double on[3] = {1.0, 0.0, 0.0}, along[3] = {0.0, 0.0, 1.0}, zero[3] = {0.0, 0.0, 0.0};
    double nan3[3] = {kNaN, 0.0, 0.0};
    struct Case {
        double *centre;
        double r;
        double *normal, *start;
        double sweep;
        int kind, spans;
        double tol;
        int code;
    } cases[] = {
        {O, 1.0, N, off, 1.0, 1, 4, 0.1, -3},     {O, 1.0, N, near_on, 1.0, 1, 4, 0.1, 0},
        {O, 1.0, N, on, 1.0, 1, 0, 1.5, -1},      {O, 1.0, N, on, 1.0, 1, 0, 0.0, -1},
        {O, 1.0, N, on, 1.0, 1, -3, 0.1, -1},     {O, 0.0, N, on, 1.0, 1, 4, 0.1, -1},
        {O, 1.0, N, on, kNaN, 1, 4, 0.1, -1},     {O, 1.0, nan3, on, 1.0, 1, 4, 0.1, -1},
        {nullptr, 1.0, N, on, 1.0, 1, 4, 0.1, -1}, {O, 1.0, N, nullptr, 1.0, 1, 4, 0.1, -1},
        {O, 1.0, along, along, 1.0, 1, 4, 0.1, -1}, {O, 1.0, zero, on, 1.0, 1, 4, 0.1, -1},
        {O, 1.0, N, on, 1.0, 2, 4, 0.1, -2},      {O, 1.0, N, on, 0.0, 1, 4, 0.1, -2},
        {O, 1.0, N, on, 1.0, 1, 4, kNaN, -1},     {O, 1.0, N, on, 1.0, 1, 0, 0.01, 0},
    };
    // The row number labels a failure, since most of the columns are pointers and would say little
    // when printed.
    int i = 0;
    for (const Case &c : cases) {
        ks_spline *out = reinterpret_cast<ks_spline *>(&out);
        EXPECT_EQ(KSI_createArc3d(c.centre, c.r, c.normal, c.start, c.sweep, c.kind, c.spans, c.tol,
                                  &out),
                  c.code)
            << "case " << i;
        if (c.code != 0)
            EXPECT_EQ(out, nullptr) << "case " << i;
        else
            Spline s(out);
        ++i;
    }
}

TEST(KsiArcMemory, RefusedAllocationsFailWhole)
{
    Frame f(3);
    const KSI_ArcPrecision q = by_spans(5);
    const double half[2] = {0.0, kPi}, full[2] = {0.0, 2 * kPi};
    // The rows cover the polyline, the quadratic and cubic in open form and with form 2, and a
    // higher degree, so that the allocations of each way of building are refused in turn.
    struct Case {
        int degree, form;
        const double *angles;
    } cases[] = {{1, 0, half}, {2, 0, half}, {2, 2, full}, {3, 0, half}, {3, 2, full}, {5, 0, half}};
    // One number runs through the three groups. Where a trace is set it reads the number before
    // the call increments it, so the trace and the label passed to the helper agree.
    int what = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(what);
        expect_refusals_fail_whole(
            [&] {
                return reinterpret_cast<ks_ob *>(KSI_createArc(&f.pl, &q, 1.0, c.angles, c.degree, c.form));
            },
            what++);
    }
    for (int kind : {1, 3})
        for (double sweep : {kPi, 2 * kPi}) {
            SCOPED_TRACE(what);
            expect_refusals_fail_whole(
                [&] {
                    ks_spline *out = nullptr;
                    const int code = KSI_createArc2d(0.0, sweep, kind, 6, 0.0, &out);
                    // Whichever allocation is refused, the code and the pointer must tell the same
                    // story: success with a spline, or failure with null.
                    EXPECT_EQ(code == 0, out != nullptr);
                    // The spline goes back unwrapped, since a Spline holder here would release it
                    // before the helper could look at it.
                    return reinterpret_cast<ks_ob *>(out);
                },
                what++);
        }
    // S lies at distance 1 from O and at right angles to N, so the input is valid and only a
    // refused allocation can make the build fail.
    double O[3] = {0.0, 0.0, 0.0}, N[3] = {0.0, 0.0, 1.0}, S[3] = {1.0, 0.0, 0.0};
    for (int kind : {1, 3})
        expect_refusals_fail_whole(
            [&] {
                ks_spline *out = nullptr;
                const int code = KSI_createArc3d(O, 1.0, N, S, 2.0, kind, 6, 0.0, &out);
                EXPECT_EQ(code == 0, out != nullptr);
                return reinterpret_cast<ks_ob *>(out);
            },
            what++);
}

} // namespace
