// Dividing a spline at a parameter.
#include <gtest/gtest.h>

#include <vector>

#include "curve/editing/spline_split.h"
#include "eval/knot_insertion.h"
#include "ks_test.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "core/tolerance.h"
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
    ks_spline *orig = cubic();
    for (long k = 0; k < needed; ++k) {
        ks_spline *bs = cubic();
        mem.fail_once(k);
        ks_spline *left = ks_bs_div(bs, 1.5);
        mem.fail_from(-1);
        if (left && left != bs) {
            EXPECT_EQ(ks_check(left), 0) << k;
        } else {
            // A refused division leaves a sound spline of the same shape:
            // no knot run past the degree from a half-done cut.
            EXPECT_EQ(left, nullptr) << k;
            EXPECT_EQ(ks_check(bs), 0) << k;
            EXPECT_EQ(bs->next == bs || bs->next == nullptr, true) << k;
            for (int i = 0; i <= 20; ++i) {
                const double s = 3.0 * i / 20;
                double X[2], Y[2];
                ks_eval1_0(s, orig, X);
                ks_eval1_0(s, bs, Y);
                EXPECT_NEAR(X[0], Y[0], 1e-12) << k << " " << s;
                EXPECT_NEAR(X[1], Y[1], 1e-12) << k << " " << s;
            }
        }
        ks_db_bs_loop(&bs);
        EXPECT_EQ(mem.wrong_sizes(), 0) << k;
    }
    ks_db_bs(&orig);
}

// Each stored knot double belongs to exactly one spline of the ring.
bool knots_owned_once(const ks_spline *first)
{
    std::vector<const double *> seen;
    const ks_spline *bs = first;
    do {
        std::vector<const double *> own;
        for (const ks_cnode *c = node_at(bs, -(bs->m - 1)); c; c = c->next)
            if (c->t && (own.empty() || own.back() != c->t))
                own.push_back(c->t);
        for (const double *d : own)
            for (const double *e : seen)
                if (d == e)
                    return false;
        seen.insert(seen.end(), own.begin(), own.end());
        bs = bs->next;
    } while (bs && bs != first);
    return true;
}

TEST_F(SplineSplit, AtAKnotOfMultiplicityAboveTheDegreeThePiecesOwnTheirKnots)
{
    // A line spline on 0, 1, 2, 3 with 0.94 raised past the degree in
    // several steps: the knot's run is longer than a division needs, and
    // both pieces must not end up holding its double.
    for (int extra : {1, 2, 3}) {
        for (bool by_ins : {false, true}) {
            ks_spline *bs = make_spline(2, 1, {0, 1, 2, 3}, {{0, 0}, {1, 1}, {2, 0}, {3, 1}});
            for (int i = 1; i <= extra + 1; ++i)
                if (by_ins) {
                    ASSERT_EQ(ks_bs_ins_kn(0.94, i, bs), 1);
                } else {
                    ASSERT_EQ(ks_bs_add_knot(0.94, i, bs, KS_tol_knot), 1);
                }
            if (by_ins) // the caller fills the inserted points: the line's point
                for (ks_cnode *c = bs->node0; c; c = c->next)
                    if (c->t && *c->t == 0.94) {
                        c->Pw[0] = 0.94;
                        c->Pw[1] = 0.94;
                    }
            ks_ob *left = ks_divide1(reinterpret_cast<ks_ob *>(bs), 0.94);
            ASSERT_NE(left, nullptr);
            ASSERT_NE(left, reinterpret_cast<ks_ob *>(bs));
            const ks_spline *l = reinterpret_cast<const ks_spline *>(left);
            EXPECT_TRUE(knots_owned_once(l)) << extra << " " << by_ins;
            double dom[2];
            ks_domain(left, dom);
            EXPECT_EQ(dom[1], 0.94);
            ks_domain(bs, dom);
            EXPECT_EQ(dom[0], 0.94);
            double P[2];
            ks_eval1_0(2.5, bs, P);
            EXPECT_NEAR(P[0], 2.5, 1e-14);
            ks_eval1_0(0.5, left, P);
            EXPECT_NEAR(P[1], 0.5, 1e-14);
            // Deleting both pieces frees every double once (AddressSanitizer
            // and the balance of the counting hooks tell).
            ks_db_bs_loop(&bs);
        }
    }
}

} // namespace
