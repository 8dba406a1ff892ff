// Building, copying and trimming curves, their domain and span walking.
#include <gtest/gtest.h>

#include <vector>

#include "curve/editing/curve_edit.h"
#include "curve/records/curve_records.h"
#include "curve/records/spline_records.h"
#include "ks_test.h"
#include "object/curve/curve_record.h"
#include "object/model/attributes.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/point/box.h"
#include "spline_fixtures.h"

namespace {

// The splines meet at (1, 1) for t = 1 and at (2, 0) for t = 2, so the curve is joined over [0,
// 3]. The middle cubic has one inner knot at 1.5, which gives the curve four spans from three
// splines. A spline here stores points + degree - 1 knots: five points of degree 3 need the seven
// listed. The tests free only the curve, never its splines.
ks_curve *three_pieces()
{
    ks_curve *c = ks_bld_crv(2);
    ks_crv_app_bs(c, make_spline(2, 1, {0, 1}, {{0, 0}, {1, 1}}));
    ks_crv_app_bs(c, make_spline(2, 3, {1, 1, 1, 1.5, 2, 2, 2},
                                 {{1, 1}, {1.3, 2}, {1.5, 0}, {1.7, -1}, {2, 0}}));
    ks_crv_app_bs(c, make_spline(2, 1, {2, 3}, {{2, 0}, {3, 2}}));
    return c;
}

// Compares 41 evenly spaced parameters, both ends included. A negative return of ks_eval1_0 stops
// this helper, but not the test that called it. An eps of 0.0 asks for exactly equal coordinates.
void expect_same_points(ks_ob *a, ks_ob *b, double t0, double t1, double eps)
{
    for (int i = 0; i <= 40; ++i) {
        const double t = t0 + (t1 - t0) * i / 40;
        double P[2], Q[2];
        ASSERT_GE(ks_eval1_0(t, a, P), 0);
        ASSERT_GE(ks_eval1_0(t, b, Q), 0);
        EXPECT_NEAR(P[0], Q[0], eps) << t;
        EXPECT_NEAR(P[1], Q[1], eps) << t;
    }
}

struct CurveRecords : BalancedMemoryTest {};

TEST_F(CurveRecords, BuildFromARingAndCopy)
{
    // A ring of three splines, each on [0, 1]: appended, they follow on.
    ks_spline *a = make_spline(2, 1, {0, 1}, {{0, 0}, {1, 0}});
    ks_spline *b = make_spline(2, 1, {0, 1}, {{1, 0}, {1, 1}});
    ks_spline *c = make_spline(2, 1, {0, 1}, {{1, 1}, {0, 1}});
    // Putting a spline just before the head of a ring puts it last as seen from the head, so the
    // order of the two calls is the order along the curve.
    ks_bs_app_bsl(a, b); // b before a: ring a, b
    ks_bs_app_bsl(a, c); // ring a, b, c
    ks_curve *crv = ks_crv_bs(a);
    ASSERT_NE(crv, nullptr);
    EXPECT_EQ(crv->nbs, 3);
    EXPECT_EQ(crv->bs0, a);
    EXPECT_EQ(a->next, b);
    EXPECT_EQ(b->next, c);
    double dom[2];
    // Each spline was made on [0, 1], yet the curve reaches 3: building it shifts the second and
    // third to [1, 2] and [2, 3].
    ASSERT_EQ(ks_dom_def_crv(crv, dom), 0);
    EXPECT_EQ(dom[0], 0.0);
    EXPECT_EQ(dom[1], 3.0);
    EXPECT_EQ(ks_dom_def_crv(crv, nullptr), -1);
    EXPECT_EQ(ks_dom_def_crv(nullptr, dom), -1);
    EXPECT_EQ(ks_crv_bs(nullptr), nullptr);

    ks_box(crv); // a valid box, copied with the curve
    ks_curve *copy = ks_crv_copy(crv, nullptr);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->nbs, 3);
    EXPECT_EQ(copy->bs, copy->bs0);
    ASSERT_NE(copy->box, nullptr);
    EXPECT_EQ(copy->box->min[0], 0.0);
    EXPECT_EQ(copy->box->max[1], 1.0);
    EXPECT_EQ(ks_check(copy), 0);
    // A copy does no arithmetic on knots or points, so the tolerance is zero.
    expect_same_points(crv, copy, 0, 3, 0.0);
    ks_db_crv(&copy);

    // Into a given empty record.
    ks_curve *out = ks_bld_crv(0);
    // The result must be the very record passed in, and its dimension changes from 0 to that of
    // the source.
    EXPECT_EQ(ks_crv_copy(crv, out), out);
    EXPECT_EQ(out->dim, 2);
    EXPECT_EQ(out->nbs, 3);
    ks_db_crv(&out);

    // Refuses one allocation per round, the k-th, until a round completes with none refused
    // because k has passed the last one. The loop can end only because the refusal count starts
    // afresh with each fail_once.
    for (long k = 0;; ++k) {
        mem.fail_once(k);
        ks_curve *r = ks_crv_copy(crv, nullptr);
        const bool refused = mem.refusals() > 0;
        // Refusing is switched off before anything is freed or checked, so only the copy itself
        // meets the failure.
        mem.fail_once(-1);
        if (!refused) {
            ks_db_crv(&r);
            break;
        }
        EXPECT_EQ(r, nullptr) << k;
    }
    ks_db_crv(&crv);
}

TEST_F(CurveRecords, TrimSplineAndCurve)
{
    ks_spline *bs = make_spline(2, 2, {0, 0, 0.5, 1, 1}, {{0, 0}, {1, 2}, {2, -1}, {3, 0}});
    // The domain is [0, 1]. A reversed pair is refused, and so are the next two ranges, which
    // touch the domain in a single end point and would leave a piece of no length.
    EXPECT_EQ(ks_bs_trim(0.2, 0.1, bs), nullptr);
    EXPECT_EQ(ks_bs_trim(1.0, 2.0, bs), nullptr);
    EXPECT_EQ(ks_bs_trim(-1.0, 0.0, bs), nullptr);
    // Limits beyond the domain are moved onto its ends, so [-1, 2] becomes [0, 1] and the knots
    // come back unchanged.
    ks_spline *full = ks_bs_trim(-1, 2, bs);
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(spline_knots(full), spline_knots(bs));
    ks_db_bs(&full);
    ks_spline *mid = ks_bs_trim(0.25, 0.75, bs);
    ASSERT_NE(mid, nullptr);
    // The new ends must equal the requested parameters exactly; only the points between them get a
    // rounding tolerance.
    EXPECT_EQ(*mid->node0->t, 0.25);
    EXPECT_EQ(*mid->noden->t, 0.75);
    expect_same_points(bs, mid, 0.25, 0.75, 1e-12);
    ks_db_bs(&mid);
    for (long k = 0;; ++k) {
        mem.fail_once(k);
        ks_spline *r = ks_bs_trim(0.25, 0.75, bs);
        const bool refused = mem.refusals() > 0;
        mem.fail_once(-1);
        if (!refused) {
            ks_db_bs(&r);
            break;
        }
        EXPECT_EQ(r, nullptr) << k;
    }
    ks_db_bs(&bs);

    ks_curve *crv = three_pieces();
    // 0.5 lies inside the first spline and 2.5 inside the last, so both outer splines are cut, the
    // middle one is kept whole and the count stays at three.
    ks_curve *t = ks_crv_trim(crv, 0.5, 2.5);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->nbs, 3);
    double dom[2];
    ASSERT_EQ(ks_dom_def_crv(t, dom), 0);
    EXPECT_EQ(dom[0], 0.5);
    EXPECT_EQ(dom[1], 2.5);
    expect_same_points(crv, t, 0.5, 2.5, 1e-12);
    ks_db_crv(&t);
    EXPECT_EQ(ks_crv_trim(crv, 2.0, 1.0), nullptr);
    EXPECT_EQ(ks_crv_trim(crv, 3.0, 4.0), nullptr);
    t = ks_crv_trim(crv, -5, 1.0); // [start, 1]
    ASSERT_NE(t, nullptr);
    // The end 1.0 is the joint of the first two splines. Only the first is kept, with no empty
    // piece of the second after it.
    EXPECT_EQ(t->nbs, 1);
    ks_db_crv(&t);
    ks_db_crv(&crv);
}

// Unfinished: some refusals inside the copy and division are not yet
// reported as a failure.
TEST_F(CurveRecords, TrimCurveWithRefusedMemory)
{
    ks_curve *crv = three_pieces();
    for (long k = 0;; ++k) {
        mem.fail_once(k);
        ks_curve *r = ks_crv_trim(crv, 0.5, 2.5);
        const bool refused = mem.refusals() > 0;
        mem.fail_once(-1);
        if (!refused) {
            ks_db_crv(&r);
            break;
        }
        EXPECT_EQ(r, nullptr) << k;
        ks_db_crv(&r);
    }
    EXPECT_EQ(crv->nbs, 3);
    ks_db_crv(&crv);
}

TEST_F(CurveRecords, EndQueriesFirstSplineAndSpanWalking)
{
    ks_curve *crv = three_pieces();
    // A parameter within tolerance of an end is moved exactly onto it: 1e-13 becomes 0.0 with
    // result -1, and 3 - 1e-13 becomes 3.0 with result 1. Inside the domain the result is 0.
    double t = 1e-13;
    EXPECT_EQ(ks_q_t_crv_e(crv, &t), -1);
    EXPECT_EQ(t, 0.0);
    t = 3.0 - 1e-13;
    EXPECT_EQ(ks_q_t_crv_e(crv, &t), 1);
    EXPECT_EQ(t, 3.0);
    t = 1.5;
    EXPECT_EQ(ks_q_t_crv_e(crv, &t), 0);
    EXPECT_EQ(ks_q_t_crv_e(nullptr, &t), -2);

    // Open: the four spans in order, then the end; and back again.
    crv->bs = crv->bs0;
    crv->bs->node = crv->bs->node0;
    std::vector<double> starts{0.0};
    ks_spline *bs = nullptr;
    ks_cnode *nd = nullptr;
    // The walk reads its position from crv->bs and that spline's node, and only reports the next
    // span. The loop must store both back, or it would get the same span for ever.
    while (ks_next_span_crv(crv, &bs, &nd)) {
        starts.push_back(*nd->t);
        crv->bs = bs;
        bs->node = nd;
    }
    EXPECT_EQ(starts, (std::vector<double>{0, 1, 1.5, 2}));
    std::vector<double> back;
    // Starts from the last span, where the first walk stopped, so its own start 2 is not in the
    // list.
    while (ks_prev_span_crv(crv, &bs, &nd)) {
        back.push_back(*nd->t);
        crv->bs = bs;
        bs->node = nd;
    }
    EXPECT_EQ(back, (std::vector<double>{1.5, 1, 0}));
    EXPECT_EQ(ks_next_span_crv(nullptr, &bs, &nd), 0);
    EXPECT_EQ(bs, nullptr);
    EXPECT_EQ(nd, nullptr);
    ks_db_crv(&crv);

    // Closed: from the last span on to bs0's first.
    ks_curve *loop = ks_bld_crv(2);
    ks_crv_app_bs(loop, make_spline(2, 1, {0, 1}, {{0, 0}, {1, 0}}));
    ks_crv_app_bs(loop, make_spline(2, 1, {0, 1}, {{1, 0}, {0, 1}}));
    ks_crv_app_bs(loop, make_spline(2, 1, {0, 1}, {{0, 1}, {0, 0}}));
    ASSERT_EQ(ks_get_form_crv(loop), 1);
    // In the ring the spline before bs0 is the last one, here the side from (0, 1) back to (0, 0).
    loop->bs = loop->bs0->prev;
    loop->bs->node = loop->bs->node0;
    ASSERT_EQ(ks_next_span_crv(loop, &bs, &nd), 1);
    EXPECT_EQ(bs, loop->bs0);
    EXPECT_EQ(nd, loop->bs0->node0);

    // bs0 moved to the spline of the smallest start.
    ks_spline *first = loop->bs0;
    // Makes bs0 the spline on [1, 2]. The first call then finds the one starting at 0 and returns
    // 1 for a change; the second finds nothing to move and returns 0.
    loop->bs0 = first->next;
    EXPECT_EQ(ks_crv_set_bs0(loop), 1);
    EXPECT_EQ(loop->bs0, first);
    EXPECT_EQ(ks_crv_set_bs0(loop), 0);
    ks_db_crv(&loop);
}

} // namespace
