// Dividing a spline at a parameter.
#include <gtest/gtest.h>

#include "curve/spline_split.h"
#include "ks_test.h"
#include "object/generic.h"
#include "object/parametric.h"
#include "spline_fixtures.h"

namespace {

ks_spline *cubic()
{
    return make_spline(2, 3, {0, 0, 0, 1, 2, 3, 3, 3},
                       {{0, 0}, {1, 2}, {2, -1}, {3, 3}, {4, 0}, {5, 1}});
}

struct SplineSplit : BalancedMemoryTest {};

TEST_F(SplineSplit, PiecesKeepTheCurveOverTheirRanges)
{
    for (double t : {0.4, 1.0, 2.5}) {
        ks_spline *orig = cubic();
        ks_spline *bs = cubic();
        ks_spline *left = ks_bs_div(bs, t);
        ASSERT_NE(left, nullptr) << t;
        ASSERT_NE(left, bs);
        EXPECT_EQ(bs->prev, left) << "linked before the divided spline";
        EXPECT_EQ(left->next, bs);
        EXPECT_EQ(ks_check(left), 0) << t;
        EXPECT_EQ(ks_check(bs), 0) << t;
        double dom[2];
        ks_domain(left, dom);
        EXPECT_DOUBLE_EQ(dom[1], t);
        ks_domain(bs, dom);
        EXPECT_DOUBLE_EQ(dom[0], t);
        for (int i = 0; i <= 20; ++i) {
            const double s = 3.0 * i / 20;
            double X[2], Y[2];
            ks_eval1_0(s, orig, X);
            ks_eval1_0(s, s <= t ? left : bs, Y);
            EXPECT_NEAR(X[0], Y[0], 1e-12) << t << " " << s;
            EXPECT_NEAR(X[1], Y[1], 1e-12) << t << " " << s;
        }
        ks_db_bs_loop(&bs);
        ks_db_bs(&orig);
    }
}

TEST_F(SplineSplit, AtTheEnds)
{
    ks_spline *bs = cubic();
    EXPECT_EQ(ks_bs_div(bs, 0.0), nullptr);
    EXPECT_EQ(ks_bs_div(bs, -1.0), nullptr);
    EXPECT_EQ(ks_bs_div(bs, 3.0), bs);
    EXPECT_EQ(ks_bs_div(bs, 3.0 - 1e-11), bs) << "snapped to the end";
    EXPECT_EQ(ks_bs_div(nullptr, 1.0), nullptr);
    ks_db_bs(&bs);
}

TEST_F(SplineSplit, RefusedMemoryAtAnyStepLeavesNothingBehind)
{
    // Count the allocations of one division, then refuse each in turn.
    long needed = 0;
    {
        ks_spline *bs = cubic();
        const long before = mem.allocations();
        ks_spline *left = ks_bs_div(bs, 1.5);
        needed = mem.allocations() - before;
        ASSERT_NE(left, nullptr);
        ks_db_bs_loop(&bs);
    }
    ASSERT_GT(needed, 0);
    for (long k = 0; k < needed; ++k) {
        ks_spline *bs = cubic();
        mem.fail_once(k);
        ks_spline *left = ks_bs_div(bs, 1.5);
        mem.fail_from(-1);
        if (left && left != bs) {
            EXPECT_EQ(ks_check(left), 0) << k;
        }
        ks_db_bs_loop(&bs);
        EXPECT_EQ(mem.wrong_sizes(), 0) << k;
    }
}

} // namespace
