// Dividing a curve at a parameter.
#include <gtest/gtest.h>

#include <vector>

#include "curve/editing/curve_division.h"
#include "curve/editing/curve_edit.h"
#include "ks_test.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "spline_fixtures.h"

namespace {

// Three splines over [0, 1], [1, 2], [2, 3]: a line, a cubic, a line.
ks_curve *three_pieces()
{
    // The pieces share end points, (1, 1) and (2, 0), so the curve has no gaps and its domain [0,
    // 3] has breaks at 1 and 2. Each knot vector holds points plus degree minus 1 values: 4 + 3 -
    // 1 = 6 for the cubic.
    ks_curve *c = ks_bld_crv(2);
    ks_crv_app_bs(c, make_spline(2, 1, {0, 1}, {{0, 0}, {1, 1}}));
    ks_crv_app_bs(c, make_spline(2, 3, {1, 1, 1, 2, 2, 2}, {{1, 1}, {1.3, 2}, {1.7, -1}, {2, 0}}));
    ks_crv_app_bs(c, make_spline(2, 1, {2, 3}, {{2, 0}, {3, 2}}));
    return c;
}

void expect_same_curve(ks_curve *orig, ks_curve *before, ks_curve *after, double t)
{
    // Steps of 0.1 hit both ends and the breaks. At s == t the point comes from before, so after
    // is not evaluated at the cut itself. Passing one curve in both places compares it whole.
    for (int i = 0; i <= 30; ++i) {
        const double s = 3.0 * i / 30;
        double X[2], Y[2];
        ASSERT_GE(ks_eval1_0(s, orig, X), 0);
        ASSERT_GE(ks_eval1_0(s, s <= t ? before : after, Y), 0) << s;
        EXPECT_NEAR(X[0], Y[0], 1e-12) << t << " " << s;
        EXPECT_NEAR(X[1], Y[1], 1e-12) << t << " " << s;
    }
}

struct CurveDivision : BalancedMemoryTest {};

TEST_F(CurveDivision, InsideASplineAtABreakAndInTheFirstSpline)
{
    struct Case {
        double t;
        int before_nbs, after_nbs;
    };
    // A cut inside a spline makes two of it, so the counts add up to 4 (1.5 gives 2 + 2). A cut at
    // a break only parts the ring and they add up to 3 (1.0 gives 1 + 2).
    for (Case c : {Case{1.5, 2, 2}, Case{1.0, 1, 2}, Case{0.25, 1, 3}, Case{2.0, 2, 1},
                   Case{2.75, 3, 1}}) {
        ks_curve *orig = three_pieces();
        ks_curve *crv = three_pieces();
        ks_curve *before = ks_crv_div(crv, c.t);
        ASSERT_NE(before, nullptr) << c.t;
        ASSERT_NE(before, crv) << c.t;
        EXPECT_EQ(before->nbs, c.before_nbs) << c.t;
        EXPECT_EQ(crv->nbs, c.after_nbs) << c.t;
        EXPECT_EQ(ks_check(before), 0) << c.t;
        EXPECT_EQ(ks_check(crv), 0) << c.t;
        double dom[2];
        ks_domain(before, dom);
        EXPECT_DOUBLE_EQ(dom[0], 0.0);
        EXPECT_DOUBLE_EQ(dom[1], c.t);
        // The curve passed in is changed in place and keeps the stretch after the cut, while the
        // returned curve is a separate record to be released on its own.
        ks_domain(crv, dom);
        EXPECT_DOUBLE_EQ(dom[0], c.t);
        EXPECT_DOUBLE_EQ(dom[1], 3.0);
        expect_same_curve(orig, before, crv, c.t);
        ks_ob *a = before, *b = crv, *o = orig;
        ks_delete(&a);
        ks_delete(&b);
        ks_delete(&o);
    }
}

TEST_F(CurveDivision, EndsAndOutside)
{
    ks_curve *crv = three_pieces();
    EXPECT_EQ(ks_crv_div(crv, 0.0), nullptr);
    EXPECT_EQ(ks_crv_div(crv, -0.5), nullptr);
    EXPECT_EQ(ks_crv_div(crv, 3.5), nullptr);
    // At the end there is nothing to cut off, so the answer is the curve itself and no second
    // record. A caller must compare the pointers before it releases both.
    EXPECT_EQ(ks_crv_div(crv, 3.0), crv);
    EXPECT_EQ(ks_crv_div(crv, 3.0 + 0.5e-10), crv) << "within the knot tolerance of the end";
    EXPECT_EQ(crv->nbs, 3);
    EXPECT_EQ(ks_check(crv), 0);
    EXPECT_EQ(ks_crv_div(nullptr, 1.0), nullptr);
    ks_ob *o = crv;
    ks_delete(&o);
}

// A refused allocation anywhere in a division, in the first spline or a
// later one, either is got round (the division is then right) or fails the
// division and leaves the curve whole: it is never taken for a cut at a
// spline's start.
TEST_F(CurveDivision, RefusedMemoryFailsAndKeepsTheCurve)
{
    for (double t : {0.25, 1.5, 2.75}) {
        ks_curve *orig = three_pieces();
        long failed = 0;
        // Each round moves the refusal one allocation further on. The first round that finishes
        // without meeting it has passed every allocation of the division, and the loop ends there.
        for (long k = 0;; ++k) {
            // Built before the refusal is armed, so that only allocations of the division can be
            // refused.
            ks_curve *crv = three_pieces();
            mem.fail_once(k);
            ks_curve *before = ks_crv_div(crv, t);
            const bool refused = mem.refusals() > 0;
            mem.fail_once(-1);
            if (before) {
                ASSERT_NE(before, crv) << t << " refusal " << k;
                double dom[2];
                ks_domain(before, dom);
                EXPECT_DOUBLE_EQ(dom[1], t) << "refusal " << k;
                ks_domain(crv, dom);
                EXPECT_DOUBLE_EQ(dom[0], t) << "refusal " << k;
                // All three parameters lie inside a spline, so a finished division has 3 + 1
                // splines in the two curves together.
                EXPECT_EQ(before->nbs + crv->nbs, 4) << "refusal " << k;
                expect_same_curve(orig, before, crv, t);
                ks_ob *a = before;
                ks_delete(&a);
            } else {
                // A null answer inside the domain is accepted only when memory was really refused.
                ASSERT_TRUE(refused) << t;
                ++failed;
                EXPECT_EQ(crv->nbs, 3) << t << " refusal " << k;
                EXPECT_EQ(ks_check(crv), 0) << t << " refusal " << k;
                expect_same_curve(orig, crv, crv, 3.0);
            }
            ks_ob *b = crv;
            ks_delete(&b);
            if (!refused)
                break;
        }
        // Without at least one failed division the branch that checks the kept curve would never
        // have run.
        EXPECT_GT(failed, 0) << t;
        ks_ob *o = orig;
        ks_delete(&o);
    }
}

TEST_F(CurveDivision, ThroughTheClassDispatcher)
{
    ks_curve *crv = three_pieces();
    ks_ob *before = ks_divide1(crv, 1.25);
    ASSERT_NE(before, nullptr);
    EXPECT_EQ(static_cast<ks_curve *>(before)->nbs, 2);
    EXPECT_EQ(crv->nbs, 2);
    ks_ob *o = crv;
    ks_delete(&before);
    ks_delete(&o);
}

} // namespace
