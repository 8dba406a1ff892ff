// Appending splines to curves, parameter shifts and linear maps of a curve's
// domain.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "curve/editing/curve_edit.h"
#include "ks_test.h"
#include "object/point/box.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "object/spline/spline_record.h"
#include "spline_fixtures.h"

namespace {

// A clamped cubic over [a, b] with one interior knot at the middle.
ks_spline *cubic(double a, double b)
{
    // The breaks are a, the middle and b. For [0, 2] the knots come out as 0, 0, 0, 1, 2, 2, 2,
    // which fits five control points of degree 3.
    std::vector<double> breaks;
    for (double k : {0.0, 1.0, 2.0})
        breaks.push_back(a + (b - a) * k / 2.0);
    return clamped_spline(3, breaks, {{0, 0}, {1, 1}, {2, 0}, {3, 1}, {4, 0}});
}

// Every knot of the chain, from the first node.
std::vector<double> knots(const ks_spline *bs)
{
    // node0 is where the domain starts, not where the chain starts: the earlier nodes of the
    // clamped run lie before it and are reached through prev.
    const ks_cnode *c = bs->node0;
    while (c->prev)
        c = c->prev;
    std::vector<double> out;
    for (; c; c = c->next)
        out.push_back(*c->t);
    return out;
}

double start(const ks_spline *bs) { return *bs->node0->t; }
double end(const ks_spline *bs) { return *bs->noden->t; }

// Three splines, each over [0, 2], linked into one ring.
ks_spline *ring_of_three()
{
    // Every spline keeps its own [0, 2], so the ring overlaps in the parameter until an append
    // lays the pieces end to end.
    ks_spline *a = cubic(0, 2);
    ks_spline *b = cubic(0, 2);
    ks_spline *c = cubic(0, 2);
    a->next = b;
    b->next = c;
    c->next = a;
    a->prev = c;
    b->prev = a;
    c->prev = b;
    return a;
}

void del(ks_curve *&c)
{
    ks_db_crv(&c);
    EXPECT_EQ(c, nullptr);
}

struct CurveEdit : BalancedMemoryTest {};

TEST_F(CurveEdit, ReparametrisingASplineMovesSharedKnotsOnce)
{
    ks_spline *bs = cubic(0, 2);
    // The end knots are a run of three equal values. A shift applied once per node to a shared
    // value would give 15 at the start instead of 5. The number passed is the new start, not an
    // offset, so the second call changes nothing.
    ks_bs_re_par(5.0, bs);
    EXPECT_EQ(knots(bs), (std::vector<double>{5, 5, 5, 6, 7, 7, 7}));
    ks_bs_re_par(5.0, bs); // already there
    EXPECT_EQ(knots(bs), (std::vector<double>{5, 5, 5, 6, 7, 7, 7}));
    ks_bs_re_par(1.0, nullptr);
    ks_db_bs(&bs);
}

TEST_F(CurveEdit, AppendingARingToAnEmptyCurve)
{
    ks_curve *c = ks_bld_crv(2);
    ks_spline *first = ring_of_three();
    // One call takes the whole ring. Each later spline is shifted to start where the one before it
    // ends, giving [0, 2], [2, 4] and [4, 6].
    ks_crv_app_bs(c, first);
    EXPECT_EQ(c->nbs, 3);
    EXPECT_EQ(c->bs0, first);
    EXPECT_EQ(c->bs, first);
    EXPECT_EQ(c->form, -2);
    ks_spline *s = c->bs0;
    for (int i = 0; i < 3; ++i, s = s->next) {
        EXPECT_EQ(start(s), 2.0 * i) << i;
        EXPECT_EQ(end(s), 2.0 * i + 2) << i;
        EXPECT_EQ(s->next->prev, s);
    }
    EXPECT_EQ(s, c->bs0) << "a ring of three";
    EXPECT_EQ(ks_check(c), 0);
    del(c);
}

TEST_F(CurveEdit, AppendingToACurveWithSplines)
{
    ks_curve *c = ks_bld_crv(2);
    ks_crv_app_bs(c, cubic(0, 2));
    ks_crv_app_bs(c, cubic(0, 2));
    ASSERT_EQ(c->nbs, 2);
    // The box is worked out and form set to 0 first, so that there are stored results for the
    // append to invalidate.
    ASSERT_NE(ks_box(c), nullptr);
    c->form = 0;
    // The curve ends at 4, so [10, 13] moves by -6 to [4, 7]. The spline keeps its length of 3,
    // and its own start is dropped.
    ks_spline *tail = cubic(10, 13);
    ks_crv_app_bs(c, tail);
    EXPECT_EQ(c->nbs, 3);
    EXPECT_EQ(c->bs0->prev, tail);
    EXPECT_EQ(tail->next, c->bs0);
    EXPECT_EQ(start(tail), 4.0);
    EXPECT_EQ(end(tail), 7.0);
    EXPECT_EQ(c->form, -2);
    EXPECT_GT(c->box->min[0], c->box->max[0]) << "box marked stale";
    del(c);
}

TEST_F(CurveEdit, AppendingAMemberOfAnOpenChain)
{
    // a -> b with null ends: b is taken out of the chain alone.
    ks_spline *a = cubic(0, 2);
    ks_spline *b = cubic(0, 2);
    a->next = b;
    a->prev = nullptr;
    b->prev = a;
    b->next = nullptr;
    ks_curve *c = ks_bld_crv(2);
    ks_crv_app_bs(c, b);
    EXPECT_EQ(c->nbs, 1);
    EXPECT_EQ(b->next, b);
    EXPECT_EQ(b->prev, b);
    EXPECT_EQ(a->next, nullptr) << "a no longer points at b";
    // The spline left behind has null links on both sides and still belongs to the test. It is
    // made a ring of one again before it is freed.
    a->next = a->prev = a;
    ks_db_bs(&a);
    del(c);
}

TEST_F(CurveEdit, AppendingNothing)
{
    ks_curve *c = ks_bld_crv(2);
    ks_crv_app_bs(c, nullptr);
    EXPECT_EQ(c->nbs, 0);
    ks_spline *bs = cubic(0, 1);
    ks_crv_app_bs(nullptr, bs);
    // Without a curve to take it the spline is untouched and stays with the caller, who has to
    // free it.
    EXPECT_EQ(bs->next, bs);
    ks_db_bs(&bs);
    del(c);
}

TEST_F(CurveEdit, ReparametrisingACurve)
{
    ks_curve *c = ks_bld_crv(2);
    ks_crv_app_bs(c, ring_of_three());
    ks_crv_re_par(-3.0, c);
    ks_spline *s = c->bs0;
    for (int i = 0; i < 3; ++i, s = s->next) {
        EXPECT_EQ(start(s), -3.0 + 2 * i);
        EXPECT_EQ(end(s), -1.0 + 2 * i);
    }
    ks_crv_re_par(1.0, nullptr);
    ks_curve *empty = ks_bld_crv(2);
    ks_crv_re_par(1.0, empty);
    EXPECT_EQ(empty->nbs, 0);
    del(empty);
    del(c);
}

TEST_F(CurveEdit, MappingACurveOntoAnInterval)
{
    ks_curve *c = ks_bld_crv(2);
    ks_crv_app_bs(c, ring_of_three()); // [0, 6], breaks at 2 and 4
    ks_crv_chv_ln(c, 0.0, 1.0);
    ks_spline *a = c->bs0, *b = a->next, *l = a->prev;
    // The factor is 1/6, so the middle knot 1 goes to 1/6 and the end knot 2 to 1/3. The whole
    // clamped run has to follow, not just the end of the domain.
    EXPECT_EQ(knots(a), (std::vector<double>{0, 0, 0, 1.0 / 6, 1.0 / 3, 1.0 / 3, 1.0 / 3}));
    EXPECT_EQ(start(b), end(a)) << "neighbours map alike";
    EXPECT_NEAR(start(l), 2.0 / 3, 1e-15);
    EXPECT_EQ(end(l), 1.0) << "exactly the end asked for";
    EXPECT_EQ(knots(l).back(), 1.0) << "the clamped run moved with it";

    // Onto another interval the ends are exact as well.
    // (0.9 - 0.2) + 0.2 rounds to 0.8999999999999999: the end is set, not
    // computed.
    ks_crv_chv_ln(c, 0.2, 0.9);
    EXPECT_EQ(start(a), 0.2);
    EXPECT_EQ(end(l), 0.9);
    // The map now starts from [0, 1], where this break is at 1/3, hence 0.2 + 0.7 / 3. Only the
    // two outer ends are compared exactly.
    EXPECT_NEAR(start(b), 0.2 + 0.7 / 3, 1e-15);
    del(c);
}

TEST_F(CurveEdit, MappingWithoutADomainDoesNothing)
{
    ks_curve *c = ks_bld_crv(2);
    ks_crv_chv_ln(c, 0.0, 1.0);
    ks_crv_chv_ln(nullptr, 0.0, 1.0);
    ks_spline *bs = cubic(0, 2);
    // A spline whose end knot equals its start: the map would divide by 0.
    *bs->noden->t = 0.0;
    ks_crv_app_bs(c, bs);
    ks_crv_chv_ln(c, 0.0, 1.0);
    // Had the map been applied, the end would have been set to 1. Both ends still at 0 show that
    // the curve was left alone.
    EXPECT_EQ(start(bs), 0.0);
    EXPECT_EQ(end(bs), 0.0);
    EXPECT_FALSE(std::isnan(knots(bs)[3]));
    del(c);
}

} // namespace
