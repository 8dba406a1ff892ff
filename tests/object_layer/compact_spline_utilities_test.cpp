// Whole-spline edits and knot queries of compact splines: trimming (open and
// across the seam of a closed spline), reparametrisation, degree raising and
// reversal checked against the kernel spline they came from, and the knot
// and control-point queries against hand-made splines.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "compact_spline_fixtures.h"
#include "ks_test.h"
#include "object_layer/compact_spline/compact_spline_utilities.h"
#include "task_api/common/tolerances.h"

using namespace csptest;
using zmKS::ksCompactSpline;

namespace {

// An open clamped cubic in 3-D over [0, 4] with unit spans.
SplinePtr open_cubic()
{
    return SplinePtr(clamped_spline(3, {0, 1, 2, 3, 4},
                                    {{0, 0, 0}, {1, 2, 0}, {2, -1, 1}, {3, 3, 2}, {4, 0, 1},
                                     {5, 1, 0}, {6, 2, 2}}));
}

std::vector<double> point_at(const ksCompactSpline &c, double t)
{
    std::vector<double> P(static_cast<size_t>(c.dim), 0.0);
    EXPECT_TRUE(c.eval(t, P.data())) << t;
    return P;
}

// Takes the largest difference over the coordinates. Vectors of different length give 1e300, so a
// wrong dimension fails the bounds below instead of being compared over the shared coordinates
// alone.
double gap(const std::vector<double> &a, const std::vector<double> &b)
{
    double d = 0;
    for (size_t k = 0; k < a.size() && k < b.size(); ++k)
        d = std::fmax(d, std::fabs(a[k] - b[k]));
    return a.size() == b.size() ? d : 1e300;
}

// Runs from knotFirst to knotLast, so the extra knots beyond the domain ends are included.
// Comparing two of these vectors with == is how the tests show that a refused or idle edit left
// the knots alone.
std::vector<double> stored_knots(const ksCompactSpline &c)
{
    std::vector<double> k;
    for (int i = c.knotFirst; i <= c.knotLast; ++i)
        k.push_back(c.knot(i));
    return k;
}

// A compact spline of degree 1 whose control points have the given x values
// (y and z zero), on uniform knots.
ksCompactSpline x_polyline(const std::vector<double> &x)
{
    // On a degree 1 spline n points need n - 1 spans, so {0, 1, 1, 2} gives three spans and four
    // points.
    const int n = static_cast<int>(x.size());
    ksCompactSpline c(n - 1, 1, 0, 3, false);
    for (int i = c.knotFirst; i <= c.knotLast; ++i)
        c.knot(i) = i;
    for (int i = 0; i < n; ++i) {
        c.CV(i)[0] = x[static_cast<size_t>(i)];
        c.CV(i)[1] = c.CV(i)[2] = 0;
    }
    c.modified();
    return c;
}

} // namespace

TEST(CompactSplineTrim, IntervalsAgainstTheDomain)
{
    // ok is the expected return value and changed the expected out flag, and the two are separate:
    // [0, 4] and [-1, 5] succeed without an edit (true, false), [1, 3] succeeds with one (true,
    // true), and [5, 6] fails without one (false, false).
    struct Case {
        double a, b;
        bool ok, changed;
        double start, end; // domain afterwards
    };
    const Case cases[] = {
        {0, 4 + 1e-12, true, true, 0, 4 + 1e-12}, // the domain within tolerance: rescaled
        {0, 4, true, false, 0, 4},
        {-1, 5, true, false, 0, 4},               // covers the domain
        {1, 3, true, true, 1, 3},
        {-2, 2.5, true, true, 0, 2.5},
        {5, 6, false, false, 0, 4},               // misses the domain
        {-3, -1, false, false, 0, 4},
        {1, 1 + 5e-10, false, false, 0, 4},       // shorter than ten knot tolerances
    };
    SplinePtr bs = open_cubic();
    for (const Case &k : cases) {
        ksCompactSpline c(bs.get());
        const std::vector<double> before = stored_knots(c);
        // Starts as the opposite of the expected flag, so a trim that returns without setting it
        // fails the check below.
        bool changed = !k.changed;
        EXPECT_EQ(zmKS::trim(c, k.a, k.b, changed), k.ok) << k.a << " " << k.b;
        EXPECT_EQ(changed, k.changed) << k.a << " " << k.b;
        double s, e;
        c.getDomain(s, e);
        // Compared exactly: the domain ends are the requested numbers, not values a rounding away
        // from them. An end that reaches past the domain is cut to it, as -2 becomes 0 in [-2,
        // 2.5].
        EXPECT_EQ(s, k.start) << k.a << " " << k.b;
        EXPECT_EQ(e, k.end) << k.a << " " << k.b;
        EXPECT_EQ(c.form, 0);
        if (!changed) {
            EXPECT_EQ(stored_knots(c), before) << k.a << " " << k.b;
        }
        // The piece follows the original curve (the rescaled case at the
        // matching parameter).
        const double scale = k.a == 0 && k.b > 4 ? 4 / k.b : 1;
        // Refused rows go through here as well and show that the curve still evaluates as before
        // over [0, 4]. In the rescaled row t * scale takes the new end 4 + 1e-12 back to the
        // original end 4.
        for (int i = 0; i <= 20; ++i) {
            const double t = s + (e - s) * i / 20;
            EXPECT_LT(gap(point_at(c, t), spline_derivative(bs.get(), t * scale)), 1e-12)
                << k.a << " " << k.b << " t " << t;
        }
    }
}

TEST(CompactSplineTrim, ClosedSplineAcrossItsSeam)
{
    // The unit circle over [0, 4]: [-1, 1] joins its pieces [3, 4] and [0, 1].
    SplinePtr circle = full_circle();
    struct Case {
        double a, b;
    };
    for (const Case &k : {Case{-1, 1}, Case{3, 5}, Case{3.5, 4.5}}) {
        ksCompactSpline c(circle.get());
        ASSERT_EQ(c.form, 1);
        bool changed = false;
        ASSERT_TRUE(zmKS::trim(c, k.a, k.b, changed)) << k.a;
        EXPECT_TRUE(changed);
        EXPECT_EQ(c.form, 0);
        double s, e;
        c.getDomain(s, e);
        // The piece keeps the parameters that were asked for: trimming to [-1, 1] gives that
        // domain and not [3, 5], although both describe the same arc.
        EXPECT_EQ(s, k.a);
        EXPECT_EQ(e, k.b);
        for (int i = 0; i <= 40; ++i) {
            const double t = k.a + (k.b - k.a) * i / 40;
            // Wraps t back into the circle's own [0, 4], whose length 4 is the period: -0.5
            // becomes 3.5 and 4.5 becomes 0.5.
            const double tw = t < 0 ? t + 4 : t > 4 ? t - 4 : t;
            const std::vector<double> P = point_at(c, t);
            EXPECT_NEAR(std::hypot(P[0], P[1]), 1.0, 1e-12) << t;
            EXPECT_LT(gap(P, spline_derivative(circle.get(), tw)), 1e-12) << k.a << " t " << t;
        }
    }
}

TEST(CompactSplineTrim, FollowsTheTaskLevelKnotTolerance)
{
    SplinePtr bs = open_cubic();
    // The tolerance is shared state that outlives this test, so the old value is kept here and put
    // back at the end. The checks in between are EXPECT, which carries on after a failure, so the
    // restore is still reached.
    double old = 0;
    ASSERT_EQ(KSI_getKnotTolerance(&old), 0);
    ASSERT_EQ(KSI_setKnotTolerance(1e-6), 0);
    ksCompactSpline c(bs.get());
    bool changed = true;
    // Ten tolerances are now 10 * 1e-6 = 1e-5, and the interval is 5e-6 long. changed starts as
    // true to show that a refusal sets it to false.
    EXPECT_FALSE(zmKS::trim(c, 1, 1 + 5e-6, changed)); // below ten tolerances now
    EXPECT_FALSE(changed);
    EXPECT_TRUE(zmKS::trim(c, 1e-7, 4 - 1e-7, changed)); // the domain within tolerance
    EXPECT_TRUE(changed);
    double s, e;
    c.getDomain(s, e);
    EXPECT_EQ(s, 1e-7);
    EXPECT_EQ(e, 4 - 1e-7);
    ASSERT_EQ(KSI_setKnotTolerance(old), 0);
}

TEST(CompactSplineTrim, RefusedAllocationsLeaveNothingBehind)
{
    // Each allocation of a trim across the seam refused in turn: either the
    // right piece, or false with the spline as it was (or emptied), and no
    // block left over.
    SplinePtr circle = full_circle();
    // The loop has no fixed bound: it moves the refusal one allocation further on each pass and
    // ends at the first pass in which nothing was refused, which is also the plain successful
    // trim.
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        long refused;
        {
            // Lives in an inner block so that the spline has given back its memory before live()
            // is read. It is built before fail_once arms the refusal, which therefore hits the
            // trim and not this conversion.
            ksCompactSpline c(circle.get());
            mem.fail_once(k);
            bool changed = false;
            const bool ok = zmKS::trim(c, -1, 1, changed);
            // The count is read and the refusal then disarmed, so that the evaluations below
            // cannot be the ones refused.
            refused = mem.refusals();
            mem.fail_once(-1);
            double s = 0, e = 0;
            if (c.block)
                c.getDomain(s, e);
            if (!refused || ok) {
                EXPECT_TRUE(ok) << k;
                ASSERT_NE(c.block, nullptr) << k;
                EXPECT_EQ(s, -1) << k;
                EXPECT_EQ(e, 1) << k;
                for (int i = 0; i <= 8; ++i) {
                    const double t = -1 + 0.25 * i;
                    EXPECT_LT(gap(point_at(c, t), spline_derivative(circle.get(), t < 0 ? t + 4 : t)),
                              1e-12)
                        << k << " t " << t;
                }
            } else if (changed) {
                // A false return with changed set means that the original was given up: the spline
                // must then be empty, not half edited. With changed false the old domain [0, 4]
                // must still be there.
                EXPECT_EQ(c.block, nullptr) << k;
            } else {
                EXPECT_EQ(s, 0) << k;
                EXPECT_EQ(e, 4) << k;
            }
        }
        EXPECT_EQ(mem.live(), 0u) << k;
        if (!refused)
            break;
    }
}

TEST(CompactSplineEdits, ReparameteriseRaiseAndReverseKeepTheShape)
{
    SplinePtr bs = open_cubic();
    {
        ksCompactSpline c(bs.get());
        const std::vector<double> same = stored_knots(c);
        zmKS::reparameterise(c, 0, 4);
        EXPECT_EQ(stored_knots(c), same);
        // Mapping [0, 4] onto [-2, 6] doubles the length, so an old parameter u lands at -2 + 2u.
        // In the samples below i = 4 compares the new parameter 0 with the old 1.
        zmKS::reparameterise(c, -2, 6);
        double s, e;
        c.getDomain(s, e);
        EXPECT_EQ(s, -2);
        EXPECT_EQ(e, 6);
        EXPECT_EQ(c.knot(c.knotFirst), -2); // the extra end knots move too
        EXPECT_EQ(c.knot(c.knotLast), 6);
        for (int i = 0; i <= 16; ++i)
            EXPECT_LT(gap(point_at(c, -2 + 0.5 * i), spline_derivative(bs.get(), 0.25 * i)), 1e-12);
    }
    {
        ksCompactSpline c(bs.get());
        zmKS::raiseDegree(c, 2);
        EXPECT_EQ(c.degree, 3);
        zmKS::raiseDegree(c, 5);
        EXPECT_EQ(c.degree, 5);
        for (int i = 0; i <= 16; ++i)
            EXPECT_LT(gap(point_at(c, 0.25 * i), spline_derivative(bs.get(), 0.25 * i)), 1e-11);
    }
    {
        ksCompactSpline c(bs.get());
        zmKS::reverse(c);
        double s, e;
        c.getDomain(s, e);
        EXPECT_EQ(s, 0);
        EXPECT_EQ(e, 4);
        for (int i = 0; i <= 16; ++i)
            EXPECT_LT(gap(point_at(c, 0.25 * i), spline_derivative(bs.get(), 4 - 0.25 * i)), 1e-12);
    }
    {
        // A periodic spline raised keeps its shape and comes back closed.
        SplinePtr p = periodic_cubic();
        ksCompactSpline c(p.get());
        zmKS::raiseDegree(c, 4);
        EXPECT_EQ(c.degree, 4);
        EXPECT_NE(c.form, 2);
        for (int i = 0; i <= 20; ++i)
            EXPECT_LT(gap(point_at(c, 0.25 * i), spline_derivative(p.get(), 0.25 * i)), 1e-11);
    }
}

TEST(CompactSplineKnots, EndsMultiplicitiesAndSpans)
{
    // Clamped cubic, interior knots 1, 1, 2 on [0, 3].
    SplinePtr clamped(make_spline(1, 3, 0, 0, {0, 0, 0, 1, 1, 2, 3, 3, 3},
                                  {0, 1, 2, 3, 4, 5, 6}));
    SplinePtr periodic = SplinePtr(make_spline(2, 3, 0, 2, periodic_knot_vector(3, {1, 1, 1, 1, 1}),
                                               {1, 0, 0, 1, -1, 0, 0, -1, 1, 0, 0, 1, -1, 0, 0, -1}));
    // Open, uniform and unclamped: no two stored knots alike.
    SplinePtr uniform(make_spline(1, 3, 0, 0, {0, 1, 2, 3, 4, 5, 6}, {0, 1, 2, 3, 4}));
    ASSERT_TRUE(clamped && periodic && uniform);
    ksCompactSpline c(clamped.get()), p(periodic.get()), u(uniform.get());

    zm::vector<double> values;
    zm::vector<int> mults;
    zmKS::getKnotMults(c, values, mults);
    ASSERT_EQ(values.size(), 4);
    ASSERT_EQ(mults.size(), 4);
    const double v[] = {0, 1, 2, 3};
    // The ends count once although the clamped vector holds 0 and 3 three times each: the extra
    // end knots are left out of the count, and the interior double knot 1 has multiplicity 2.
    const int m[] = {1, 2, 1, 1};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(values[i], v[i]);
        EXPECT_EQ(mults[i], m[i]);
    }
    // The spans are [0, 1], [1, 2] and [2, 3]; the empty one between the two knots at 1 is not
    // counted.
    EXPECT_EQ(zmKS::numNonTrivialSpans(c), 3);
    EXPECT_EQ(zmKS::numNonTrivialSpans(p), 5);

    EXPECT_TRUE(zmKS::hasMultipleEndKnots(c));
    EXPECT_FALSE(zmKS::hasMultipleEndKnots(p));
    EXPECT_FALSE(zmKS::hasMultipleEndKnots(u));
    EXPECT_TRUE(zmKS::hasMultiKnot(c));
    EXPECT_FALSE(zmKS::hasMultiKnot(p));
    EXPECT_FALSE(zmKS::hasMultiKnot(u));
    // The extra stored end knots of any degree-1 spline repeat its ends.
    SplinePtr polyline(make_spline(1, 1, 0, 0, {0, 1, 2}, {0, 1, 2}));
    EXPECT_TRUE(zmKS::hasMultiKnot(ksCompactSpline(polyline.get())));
    EXPECT_FALSE(zmKS::hasMultipleEndKnots(ksCompactSpline(uniform.get())));
}

TEST(CompactSplineKnots, RunLengthEncoding)
{
    struct Case {
        std::vector<double> knots;
        std::vector<double> values;
        std::vector<int> mults;
    };
    const Case cases[] = {
        {{}, {}, {}},
        {{2}, {2}, {1}},
        {{0, 0, 0, 1, 2, 2, 3, 3, 3}, {0, 1, 2, 3}, {3, 1, 2, 3}},
        {{-1, 0, 0, 0, 0, 5}, {-1, 0, 5}, {1, 4, 1}},
        {{0, 1e-300, 1e-300}, {0, 1e-300}, {1, 2}}, // exact comparison only
    };
    zm::vector<double> values, distinct;
    zm::vector<int> mults;
    // Stale contents go away.
    ASSERT_TRUE(values.push_back(9) && mults.push_back(9) && distinct.push_back(9));
    // The same arrays serve all rows, so a row also has to clear what the row before left. The
    // first row is the empty one: n is 0, data() may be null, and the leftover 9s must still go.
    for (const Case &k : cases) {
        const int n = static_cast<int>(k.knots.size());
        zmKS::get_knot_mult_array(k.knots.data(), n, mults, values);
        zmKS::get_knot_array(k.knots.data(), n, distinct);
        ASSERT_EQ(values.size(), static_cast<int>(k.values.size()));
        ASSERT_EQ(mults.size(), static_cast<int>(k.mults.size()));
        ASSERT_EQ(distinct.size(), static_cast<int>(k.values.size()));
        for (int i = 0; i < values.size(); ++i) {
            EXPECT_EQ(values[i], k.values[static_cast<size_t>(i)]);
            EXPECT_EQ(distinct[i], k.values[static_cast<size_t>(i)]);
            EXPECT_EQ(mults[i], k.mults[static_cast<size_t>(i)]);
        }
    }
}

TEST(CompactSplineKnots, RefusedGrowthEmptiesTheArrays)
{
    // Twenty distinct knots need more than the first block.
    std::vector<double> knots;
    for (int i = 0; i < 20; ++i)
        knots.push_back(i);
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        long refused;
        {
            zm::vector<double> values;
            zm::vector<int> mults;
            mem.fail_once(k);
            zmKS::get_knot_mult_array(knots.data(), 20, mults, values);
            refused = mem.refusals();
            // The two arrays belong together, so a refusal while either one grows must empty both;
            // a caller then does not see values without their multiplicities.
            if (refused) {
                EXPECT_TRUE(values.empty() && mults.empty()) << k;
            } else {
                EXPECT_EQ(values.size(), 20);
            }
        }
        EXPECT_EQ(mem.live(), 0u) << k;
        if (!refused)
            break;
    }
}

TEST(CompactSplineQueries, OneCoordinateOfTheControlPoints)
{
    struct Case {
        std::vector<double> x;
        // The answers in the table are 1 for rising and -1 for falling, where equal neighbours are
        // allowed, 0 for a coordinate that does both, and 2 for one that stays constant.
        int monotonic;
        bool iso; // within 0.01
    };
    const Case cases[] = {
        {{0, 1, 1, 2}, 1, false},
        {{0, 1, 0}, 0, false},
        {{3, 3}, 2, true},
        {{3, 2, 2, -1}, -1, false},
        {{1, 1.005, 0.995}, 0, true},
        {{1, 1.01}, 1, false}, // tol apart is not within tol
    };
    for (const Case &k : cases) {
        const ksCompactSpline c = x_polyline(k.x);
        EXPECT_EQ(zmKS::isSplineMonotonic(c, 0), k.monotonic) << k.x.size() << " " << k.x[1];
        // The two queries are independent: 1, 1.005, 0.995 goes up and then down, so it is not
        // monotonic, yet it stays within 0.005 of its first value and counts as constant for the
        // tolerance 0.01.
        EXPECT_EQ(zmKS::isSplineISO(c, 0, 0.01), k.iso) << k.x.size() << " " << k.x[1];
        EXPECT_EQ(zmKS::isSplineMonotonic(c, 1), 2); // y stays 0
        EXPECT_TRUE(zmKS::isSplineISO(c, 1, 1e-15));
    }
}

TEST(CompactSplineEdits, ReparameteriseRefusesIntervalsThatBreakTheKnots)
{
    const double nan = std::nan(""), inf = INFINITY;
    struct Case {
        double a, b;
    };
    SplinePtr bs = open_cubic();
    ksCompactSpline c(bs.get());
    const std::vector<double> before = stored_knots(c);
    // Empty, backward, NaN and infinite intervals. One spline serves them all: since a refused
    // call leaves it alone, before stays the right reference for the whole loop.
    for (const Case &k : {Case{2, 2}, Case{3, 1}, Case{nan, 1}, Case{0, nan}, Case{-inf, 1},
                          Case{0, inf}}) {
        zmKS::reparameterise(c, k.a, k.b);
        EXPECT_EQ(stored_knots(c), before) << k.a << " " << k.b;
        bool changed = true;
        EXPECT_FALSE(zmKS::trim(c, k.a, k.b, changed)) << k.a << " " << k.b;
        EXPECT_FALSE(changed);
        EXPECT_EQ(stored_knots(c), before) << k.a << " " << k.b;
    }
}

TEST(CompactSplineEdits, RefusedAllocationsInRaiseAndReverse)
{
    // Each allocation refused in turn: the spline is as it was, emptied, or
    // edited right; no block is left over.
    SplinePtr bs = open_cubic();
    for (bool raise : {true, false})
        for (long k = 0;; ++k) {
            KsCountingMemory mem;
            long refused;
            {
                ksCompactSpline c(bs.get());
                mem.fail_once(k);
                if (raise)
                    zmKS::raiseDegree(c, 5);
                else
                    zmKS::reverse(c);
                refused = mem.refusals();
                mem.fail_once(-1);
                if (c.block) {
                    // Unchanged, or edited: tell them apart by the degree
                    // (raising) or by the start point (reversal).
                    const bool edited =
                        raise ? c.degree == 5 : gap(point_at(c, 0), spline_derivative(bs.get(), 4)) < 1e-12;
                    // The original starts at (0, 0, 0) and ends at (6, 2, 2), so the start point
                    // settles whether the reversal took place. An unedited spline is accepted
                    // after a refusal, not otherwise.
                    EXPECT_TRUE(edited || refused) << raise << " " << k;
                    for (int i = 0; i <= 8; ++i) {
                        // After a completed reversal the old parameter is 4 - t, so 0.5 is
                        // compared with 3.5; a raised or untouched spline is compared at t itself.
                        const double t = 0.5 * i, tt = edited && !raise ? 4 - t : t;
                        EXPECT_LT(gap(point_at(c, t), spline_derivative(bs.get(), tt)), 1e-11)
                            << raise << " " << k;
                    }
                } else {
                    EXPECT_GT(refused, 0);
                }
            }
            EXPECT_EQ(mem.live(), 0u) << raise << " " << k;
            // Leaves just the inner loop: raising ends here, and the outer loop starts again at k
            // = 0 for the reversal.
            if (!refused)
                break;
        }
}
