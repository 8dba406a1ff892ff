// The spline class's evaluation with one-sided limits, and its activity
// classification.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "eval/curve_eval.h"
#include "eval_test_util.h"
#include "ks_test.h"
#include "object/spline/spline_internal.h"
#include "object/spline/spline_record.h"
#include "core/tolerance.h"
#include "owned_objects.h"

namespace {

// Control points with x = i and a y that jumps up and down: 0, 1.1, -1, 1.3, -2. The uneven zigzag
// gives neighbouring spans clearly different higher derivatives, which the one-sided tests need.
std::vector<double> wavy(int count)
{
    std::vector<double> p;
    for (int i = 0; i < count; ++i) {
        p.push_back(i);
        p.push_back(i % 2 ? 1.0 + 0.1 * i : -0.5 * i);
    }
    return p;
}

// Clamped cubic on [0, 3] with a simple knot 1 and a double knot 2.
SplinePtr double_knot_cubic()
{
    // With degree 3, the simple knot 1 leaves two continuous derivatives and the double knot 2
    // leaves only one.
    return SplinePtr(make_spline(2, 3, 0, 0, {0, 0, 0, 1, 2, 2, 3, 3, 3}, wavy(7)));
}

// Periodic cubic on [0, 1]: uniform knots and wrapped control points.
SplinePtr periodic_cubic()
{
    std::vector<double> p = {1, 0, 0, 1, -1, 0, 0, -1};
    p.insert(p.end(), p.begin(), p.begin() + 6);
    return SplinePtr(make_spline(2, 3, 0, 2, {-0.5, -0.25, 0, 0.25, 0.5, 0.75, 1, 1.25, 1.5}, p));
}

// Position and derivatives 0 .. 3 of the span at node k, at t.
std::vector<std::vector<double>> span_values(ks_spline *bs, int k, double t)
{
    // Evaluates the polynomial of the chosen span directly, even for t outside it, and so gives
    // reference values that do not depend on any search. The cursor selects the span and is put
    // back afterwards, so that the caller's checks of s->node stay valid.
    std::vector<std::vector<double>> v(4, std::vector<double>(2));
    double *ptr[4] = {v[0].data(), v[1].data(), v[2].data(), v[3].data()};
    ks_cnode *keep = bs->node;
    bs->node = node_at(bs, k);
    EXPECT_EQ(ks_eval_span_n(t, 3, bs, ptr), 0);
    bs->node = keep;
    return v;
}

struct Eval {
    int result;
    std::vector<std::vector<double>> v;
};

Eval eval_op(ks_spline *bs, double t, int side, int nd)
{
    // The results start at 999.0, so an entry the evaluation failed to write would show up in a
    // comparison. Rows 0 to nd hold the position and the derivatives.
    Eval e{0, std::vector<std::vector<double>>(static_cast<size_t>(nd + 1),
                                               std::vector<double>(2, 999.0))};
    std::vector<double *> ptr;
    for (auto &x : e.v)
        ptr.push_back(x.data());
    e.result = ks__bs_eval_n_op(t, bs, side, nd, ptr.data());
    return e;
}

struct SplineEvaluationTest : BalancedMemoryTest {};

TEST_F(SplineEvaluationTest, KnotResultsFollowTheMultiplicity)
{
    SplinePtr bs = double_knot_cubic();
    ks_spline *s = bs.get();
    // The result is 1 when a derivative up to order nd may jump at t. At the double knot 2 this
    // starts with order 3 - 2 + 1 = 2, at the simple knot 1 with order 3. The ends of an open
    // spline and values inside a span give 0, even for nd = 5 above the degree.
    struct Case {
        double t;
        int nd, result;
    } cases[] = {
        {2.0, 2, 1}, {2.0, 1, 0}, {2.0, 3, 1}, {1.0, 3, 1}, {1.0, 2, 0},
        {0.0, 0, 0}, {0.0, 3, 0}, {0.0, 5, 0}, {3.0, 3, 0}, {1.5, 3, 0},
    };
    for (const Case &c : cases)
        for (int side : {1, -1}) {
            EXPECT_EQ(eval_op(s, c.t, side, c.nd).result, c.result)
                << "t = " << c.t << ", nd = " << c.nd << ", side " << side;
        }
}

TEST_F(SplineEvaluationTest, OneSidedLimitsAtAnInteriorKnot)
{
    SplinePtr bs = double_knot_cubic();
    ks_spline *s = bs.get();
    // Node 1 holds [1, 2] and node 3 holds [2, 3]; node 2 between them is empty and must not be
    // evaluated.
    const auto left = span_values(s, 1, 2.0), right = span_values(s, 3, 2.0);
    // If the two limits were equal, the comparisons below could not tell the sides apart.
    ASSERT_GT(std::fabs(left[2][1] - right[2][1]), 1e-6) << "the second derivative jumps";

    // The side alone must choose the span, whatever the cursor was. The evaluation leaves the
    // cursor on the span it used.
    for (ks_cnode *cursor : {node_at(s, 0), node_at(s, 3), static_cast<ks_cnode *>(nullptr)}) {
        s->node = cursor;
        Eval r = eval_op(s, 2.0, 1, 2);
        EXPECT_EQ(r.result, 1);
        EXPECT_EQ(r.v[2], right[2]);
        EXPECT_EQ(s->node, node_at(s, 3));
        s->node = cursor;
        Eval l = eval_op(s, 2.0, -1, 2);
        EXPECT_EQ(l.v[2], left[2]);
        EXPECT_EQ(l.v[0], left[0]);
        EXPECT_EQ(s->node, node_at(s, 1));
    }
    // Within the machine share of the domain the parameter is on the knot.
    const double next = std::nextafter(2.0, 3.0);
    ASSERT_LE(next - 2.0, 3.0 * KS_tol_mach);
    Eval l = eval_op(s, next, -1, 2);
    EXPECT_EQ(l.result, 1);
    EXPECT_EQ(s->node, node_at(s, 1));
    const double prev = std::nextafter(2.0, 1.0);
    Eval r = eval_op(s, prev, 1, 2);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(s->node, node_at(s, 3));
    // Clearly off the knot: the span holding t, whatever the side.
    Eval off = eval_op(s, 2.0 - 1e-9, 1, 2);
    EXPECT_EQ(off.result, 0);
    EXPECT_EQ(s->node, node_at(s, 1));
}

TEST_F(SplineEvaluationTest, OpenEndsAreNoKnots)
{
    SplinePtr bs = double_knot_cubic();
    ks_spline *s = bs.get();
    // There is no span to the left of 0, so side -1 falls back to the first span and no jump is
    // reported; side 1 at 3.0 does the same with the last span.
    Eval a = eval_op(s, 0.0, -1, 1);
    EXPECT_EQ(a.result, 0);
    EXPECT_EQ(s->node, s->node0);
    EXPECT_EQ(a.v[0], span_values(s, 0, 0.0)[0]);
    Eval b = eval_op(s, 3.0, 1, 1);
    EXPECT_EQ(b.result, 0);
    EXPECT_EQ(s->node, node_at(s, 3));
    // Outside an open spline the end spans are continued.
    Eval c = eval_op(s, 3.5, 1, 1);
    EXPECT_EQ(c.result, 0);
    EXPECT_EQ(c.v[0], span_values(s, 3, 3.5)[0]);
    Eval d = eval_op(s, -0.5, -1, 1);
    EXPECT_EQ(d.v[1], span_values(s, 0, -0.5)[1]);
}

TEST_F(SplineEvaluationTest, PeriodicSeam)
{
    SplinePtr bs = periodic_cubic();
    ks_spline *s = bs.get();
    // 0 and 1 are the same point of the period, seen from the last span and from the first one.
    const auto end = span_values(s, 3, 1.0), start = span_values(s, 0, 0.0);

    // To the left of 0 lies the last span, where the parameter has to be 1.0. Using 0.0 in that
    // span would give a point three quarters of a period away.
    Eval l = eval_op(s, 0.0, -1, 3);
    EXPECT_EQ(l.result, 1) << "simple knot: the third derivative jumps";
    EXPECT_EQ(s->node, node_at(s, 3));
    EXPECT_EQ(l.v[0], end[0]) << "evaluated at the end of the last span";
    EXPECT_EQ(l.v[3], end[3]);
    EXPECT_EQ(eval_op(s, 0.0, -1, 2).result, 0);

    // The mirror case: to the right of 1.0 the curve goes on with the first span at parameter 0.0.
    Eval r = eval_op(s, 1.0, 1, 3);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(s->node, s->node0);
    EXPECT_EQ(r.v[3], start[3]);
    Eval kept = eval_op(s, 1.0, -1, 1);
    EXPECT_EQ(kept.result, 0);
    EXPECT_EQ(s->node, node_at(s, 3));
    EXPECT_EQ(eval_op(s, 0.0, 1, 3).result, 1) << "closed: the start is a knot too";

    // Whole periods away.
    Eval far = eval_op(s, 5.25, 1, 2);
    Eval near = eval_op(s, 0.25, 1, 2);
    EXPECT_EQ(far.result, near.result);
    for (size_t k = 0; k <= 2; ++k)
        for (size_t e = 0; e < 2; ++e)
            EXPECT_NEAR(far.v[k][e], near.v[k][e], 1e-14);
    Eval below = eval_op(s, -0.6, 1, 1);
    Eval inside = eval_op(s, 0.4, 1, 1);
    EXPECT_NEAR(below.v[0][0], inside.v[0][0], 1e-14);
}

TEST_F(SplineEvaluationTest, SingleSpanAndFailures)
{
    // A single span has no interior knots, so the evaluation has just one choice.
    SplinePtr bez(make_spline(2, 3, 0, 0, {0, 0, 0, 1, 1, 1}, wavy(4)));
    Eval e = eval_op(bez.get(), 0.5, 1, 2);
    EXPECT_EQ(e.result, 0);
    EXPECT_EQ(e.v[1], span_values(bez.get(), 0, 0.5)[1]);
    double P[2];
    double *ptr[1] = {P};
    EXPECT_EQ(ks__bs_eval_n_op(0.5, nullptr, 1, 0, ptr), -1);
    // This spline is built without knots. Both functions refuse it with -1, because neither a span
    // nor a domain can be read from it.
    ks_spline *bare = ks_bld_bs_won(2, nullptr, nullptr, 0, 3, 1, 0, 0);
    EXPECT_EQ(ks__bs_eval_n_op(0.5, bare, 1, 0, ptr), -1);
    EXPECT_EQ(ks__bs_active_op(bare, 0.5), -1);
    EXPECT_EQ(ks__bs_active_op(nullptr, 0.5), -1);
    bare->ctype = KS_BEZIER01;
    EXPECT_EQ(ks__bs_active_op(bare, 0.5), 1) << "a [0, 1] form has its domain without knots";
    // The record was made by hand and has no owning pointer, so it has to be released here.
    ks_db_bs(&bare);
}

TEST_F(SplineEvaluationTest, ActiveClassification)
{
    SplinePtr bs = double_knot_cubic();
    ks_spline *s = bs.get();
    const double a = 0.0, b = 3.0;
    // The tolerance is scaled by the length of the domain: here e = 3 * KS_tol_knot.
    const double e = std::fabs((a - b) * KS_tol_knot);
    // The results are 0 for outside, 1 for inside, 2 for within e of an end on the inner side or
    // exactly on it, and 3 for within e on the outer side. The distance e itself still belongs to
    // the band, while 2 * e does not.
    struct Case {
        double t;
        int result;
    } cases[] = {
        {-1.0, 0},      {a - 2 * e, 0}, {a - e, 3},     {a - e / 2, 3}, {a, 2},
        {a + e / 2, 2}, {a + e, 2},     {a + 2 * e, 1}, {1.5, 1},       {b - 2 * e, 1},
        {b - e, 2},     {b, 2},         {b + e / 2, 3}, {b + e, 3},     {b + 4 * e, 0},
        {10.0, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ks__bs_active_op(s, c.t), c.result) << "t = " << c.t;

    SplinePtr closed = periodic_cubic();
    // A closed or periodic spline has no outside and no ends, so each parameter counts as inside,
    // however far away.
    for (double t : {-100.0, 0.0, 0.5, 1.0, 100.0})
        EXPECT_EQ(ks__bs_active_op(closed.get(), t), 1);
    closed->form = 1;
    EXPECT_EQ(ks__bs_active_op(closed.get(), 7.0), 1);
}

} // namespace
