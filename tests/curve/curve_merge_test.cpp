// Merging, reversing, chaining and regrouping splines and curves.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "curve/editing/curve_division.h"
#include "curve/editing/curve_edit.h"
#include "curve/records/curve_list_append.h"
#include "curve/editing/curve_merge.h"
#include "curve/records/curve_records.h"
#include "curve/records/spline_records.h"
#include "object/model/attributes.h"
#include "ks_test.h"
#include "object/curve/curve_record.h"
#include "object/list/curve_surface_lists.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/spline/spline_record.h"
#include "spline_fixtures.h"

namespace {

// Tangent-continuous: a line over [0, 1], a rational quadratic over [1, 2] (a quarter circle
// through (1, 1) .. (2, 0) with middle weight 1/sqrt 2), a cubic over [2, 3].
ks_curve *mixed_curve()
{
    ks_curve *c = ks_bld_crv(2);
    ks_crv_app_bs(c, make_spline(2, 1, {0, 1}, {{0, 1}, {1, 1}}));
    const double w = std::sqrt(0.5);
    ks_crv_app_bs(c, make_spline(2, 2, {1, 1, 2, 2}, {{1, 1, 1}, {2, 1, w}, {2, 0, 1}}, 1));
    // The arc arrives at (2, 0) going straight down and the cubic leaves towards (2, -1), so the
    // directions agree. The speeds do not, about 1.41 against 3: the joint is tangent-continuous
    // without equal derivatives.
    ks_crv_app_bs(c, make_spline(2, 3, {2, 2, 2, 3, 3, 3},
                                 {{2, 0}, {2, -1}, {3, 1}, {4, 0.5}}));
    return c;
}

// Three cubics over [0, 1], [1, 2], [2, 3] meeting end to start.
ks_curve *cubic_curve()
{
    // All three are given over [0, 1], and the appends shift the later ones. The joints are also
    // tangent-continuous: at (1, 1) the legs are (0.2, 0.4) and (0.5, 1), at (2, 0) both point
    // straight down.
    ks_curve *c = ks_bld_crv(2);
    ks_crv_app_bs(c, make_spline(2, 3, {0, 0, 0, 0.5, 1, 1, 1},
                                 {{0, 0}, {0.3, 1}, {0.6, -1}, {0.8, 0.6}, {1, 1}}));
    ks_crv_app_bs(c, make_spline(2, 3, {0, 0, 0, 1, 1, 1}, {{1, 1}, {1.5, 2}, {2, 2}, {2, 0}}));
    ks_crv_app_bs(c, make_spline(2, 3, {0, 0, 0, 1, 1, 1}, {{2, 0}, {2, -1}, {3, 1}, {4, 1}}));
    return c;
}

std::vector<double> at(ks_ob *ob, double t)
{
    // Coordinates start as NaN so that an evaluation which writes nothing cannot pass: a
    // comparison with NaN fails in EXPECT_NEAR.
    double P[4] = {NAN, NAN, NAN, NAN};
    EXPECT_GE(ks_eval1_0(t, ob, P), 0) << t;
    return {P[0], P[1]};
}

void expect_same_points(ks_ob *a, ks_ob *b, double t0, double t1, double eps,
                        double shift = 0.0)
{
    // Takes 61 samples, with b read at t + shift for curves whose domains are offset. An eps of 0
    // asks for equal values, and t0 == t1 tests one single point.
    for (int i = 0; i <= 60; ++i) {
        const double t = t0 + (t1 - t0) * i / 60;
        const auto P = at(a, t), Q = at(b, t + shift);
        EXPECT_NEAR(P[0], Q[0], eps) << t;
        EXPECT_NEAR(P[1], Q[1], eps) << t;
    }
}

struct SplineMerge : BalancedMemoryTest {};

TEST_F(SplineMerge, DivideThenJoinGivesTheCurveBack)
{
    ks_curve *orig = cubic_curve();
    // The cuts cover a plain place in the first spline, its interior knot 0.5, the joint at 1, and
    // places inside the second and third splines.
    for (double t : {0.3, 0.5, 1.0, 1.7, 2.25}) {
        ks_curve *crv = cubic_curve();
        ks_curve *before = ks_crv_div(crv, t);
        ASSERT_NE(before, nullptr) << t;
        ASSERT_NE(before, crv) << t;
        // The splines of the second curve move into the first, which is the answer. The second
        // record stays allocated but empty, so it still has to be freed.
        ks_curve *whole = ks_crv_combine(before, crv);
        ASSERT_EQ(whole, before);
        EXPECT_EQ(crv->nbs, 0);
        EXPECT_EQ(crv->bs0, nullptr);
        ks_db_crv(&crv);
        expect_same_points(orig, whole, 0, 3, 1e-12);
        // Merging the pieces back gives the three splines again.
        ks_crv_bs_merge(0.0, whole);
        // The merge goes on past the cut: the joints at 1 and 2 are merged too, because all pieces
        // are cubics that meet end to start. One spline remains, with the points at each parameter
        // unchanged.
        EXPECT_EQ(whole->nbs, 1) << t;
        EXPECT_EQ(whole->form, 0) << t;
        EXPECT_EQ(ks_check(whole), 0) << t;
        expect_same_points(orig, whole, 0, 3, 1e-12);
        ks_db_crv(&whole);
    }
    ks_db_crv(&orig);
}

TEST_F(SplineMerge, TmergeRefusesOtherDegreesAndClosedSplines)
{
    ks_spline *A = make_spline(2, 2, {0, 0, 1, 1}, {{0, 0}, {1, 1}, {2, 0}});
    ks_spline *B = make_spline(2, 3, {1, 1, 1, 2, 2, 2}, {{2, 0}, {3, 1}, {4, 1}, {5, 0}});
    // A and B meet at (2, 0) with parameter 1, so the degrees 2 and 3 are the one obstacle. Knots
    // and points are recorded to show that a refusal changes neither spline, and B stays with the
    // caller.
    const auto ka = spline_knots(A), kb = spline_knots(B);
    const auto pa = control_points(A), pb = control_points(B);
    ks_spline *b = B;
    EXPECT_EQ(ks_bs_tmerge(A, &b), -1);
    ASSERT_EQ(b, B);
    EXPECT_EQ(spline_knots(A), ka);
    EXPECT_EQ(spline_knots(B), kb);
    EXPECT_EQ(control_points(A), pa);
    EXPECT_EQ(control_points(B), pb);
    ks_db_bs(&b);

    // A closed spline (start and end meet) is not merged.
    ks_spline *C = make_spline(2, 2, {1, 1, 2, 2}, {{2, 0}, {3, 3}, {2, 0}});
    // C starts where A ends and has the same degree, so what stops the merge is its form, set to 1
    // for closed.
    ks_set_form_bs_value(C, 1);
    ks_spline *c = C;
    EXPECT_EQ(ks_bs_tmerge(A, &c), -2);
    EXPECT_EQ(c, C);
    // Ends apart, other dimensions and null arguments.
    ks_spline *D = make_spline(2, 2, {1, 1, 2, 2}, {{2.1, 0}, {3, 3}, {4, 0}});
    ks_spline *E = make_spline(3, 2, {1, 1, 2, 2}, {{2, 0, 0}, {3, 3, 0}, {4, 0, 0}});
    // D starts 0.1 away from the end of A, and E has three coordinates against two. These cases,
    // like null arguments, give -2, while a differing degree gave -1.
    EXPECT_EQ(ks_bs_tmerge(A, &D), -2);
    EXPECT_EQ(ks_bs_tmerge(A, &E), -2);
    EXPECT_EQ(ks_bs_tmerge(nullptr, &D), -2);
    EXPECT_EQ(ks_bs_tmerge(A, nullptr), -2);
    // B is missing here because it was freed above. The loop variable is a copy, so A, C, D and E
    // still hold old addresses afterwards.
    for (ks_spline *s : {A, C, D, E})
        ks_db_bs(&s);
}

TEST_F(SplineMerge, RationalJointTakesTheFirstSplinesWeight)
{
    // Ends with weight 2, the second starts with weight 1.
    ks_spline *A = make_spline(2, 2, {0, 0, 1, 1}, {{0, 0, 1}, {1, 1, 1}, {2, 0, 2}}, 1);
    // The joint has weight 2 in A and 1 in B, so every weight of B is multiplied by 2: 1, 3, 1
    // become 2, 6, 2. A common factor on all weights of a rational spline does not change its
    // shape.
    ks_spline *B = make_spline(2, 2, {0, 0, 1, 1}, {{2, 0, 1}, {3, -1, 3}, {4, 0, 1}}, 1);
    // Copies are needed for the comparison because the merge changes A and uses up B, whose
    // pointer comes back null.
    ks_spline *origA = ks_bs_copy(A, nullptr, nullptr);
    ks_spline *origB = ks_bs_copy(B, nullptr, nullptr);
    ks_spline *b = B;
    EXPECT_EQ(ks_bs_tmerge(A, &b), 0);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(A->n, 1 + 2 + 1 - 1);
    // The knots of B move from [0, 1] to [1, 2], and the joint keeps a double knot. The joint
    // point is stored once, so 3 + 3 points become 5.
    EXPECT_EQ(spline_knots(A), (std::vector<double>{0, 0, 1, 1, 2, 2}));
    const auto P = control_points(A);
    ASSERT_EQ(P.size(), 5u);
    EXPECT_EQ(P[2], (std::vector<double>{2, 0, 2})); // the joint is A's end point
    EXPECT_EQ(P[3], (std::vector<double>{3, -1, 6})); // weights doubled
    EXPECT_EQ(P[4], (std::vector<double>{4, 0, 2}));
    EXPECT_EQ(ks_check(A), 0);
    expect_same_points(origA, A, 0, 1, 1e-12);
    // The second spline now starts at 1, so its old parameter t is found at t + 1 in the merged
    // one.
    expect_same_points(origB, A, 0, 1, 1e-12, 1.0);
    for (ks_spline *s : {A, origA, origB})
        ks_db_bs(&s);
}

TEST_F(SplineMerge, CurveOfThreeLinesBecomesOneSpline)
{
    ks_curve *c = ks_bld_crv(2);
    ks_crv_app_bs(c, make_spline(2, 1, {0, 1}, {{0, 0}, {1, 0}}));
    ks_crv_app_bs(c, make_spline(2, 1, {0, 1}, {{1, 0}, {1, 1}}));
    ks_crv_app_bs(c, make_spline(2, 1, {0, 2}, {{1, 1}, {0, 1}}));
    // The first argument is where the merged domain starts. Lengths 1, 1 and 2 laid end to end
    // from 5 give the knots 5, 6, 7 and 9. Corners do not prevent this merge, unlike the one that
    // looks at tangents.
    ks_crv_bs_merge(5.0, c);
    EXPECT_EQ(c->nbs, 1);
    EXPECT_EQ(c->form, 0);
    EXPECT_EQ(spline_knots(c->bs0), (std::vector<double>{5, 6, 7, 9}));
    EXPECT_EQ(ks_check(c), 0);
    ks_db_crv(&c);
}

struct Reversal : BalancedMemoryTest {};

TEST_F(Reversal, SplineAndCurve)
{
    // The interior knot is double and off centre, at 0.5 in [0, 2], so a reversal that forgot to
    // mirror the knots would show.
    ks_spline *bs = make_spline(2, 3, 1, 0, {0, 0, 0, 0.5, 0.5, 2, 2, 2},
                                {0, 0, 1, 1, 2, 1, 2, 2, 3, 0, 0.5, 4, 1, 1, 1, 5, 0, 1});
    ks_spline *orig = ks_bs_copy(bs, nullptr, nullptr);
    ASSERT_EQ(ks_bs_rev_dir(bs), 0);
    // Every knot t becomes -t in reversed order: 0.5 goes to -0.5 and the domain [0, 2] to [-2,
    // 0]. The point once at t is now at -t.
    EXPECT_EQ(spline_knots(bs), (std::vector<double>{-2, -2, -2, -0.5, -0.5, 0, 0, 0}));
    EXPECT_EQ(ks_check(bs), 0);
    for (int i = 0; i <= 20; ++i) {
        const double t = 2.0 * i / 20;
        const auto P = at(orig, t), Q = at(bs, -t);
        EXPECT_NEAR(P[0], Q[0], 1e-12);
        EXPECT_NEAR(P[1], Q[1], 1e-12);
    }
    // This reversal keeps the domain and mirrors the knots inside it: in [-2, 0] the knot -0.5
    // goes to -2 + 0 + 0.5 = -1.5.
    ASSERT_EQ(ks_bs_dir_rev(bs), 0);
    EXPECT_EQ(spline_knots(bs), (std::vector<double>{-2, -2, -2, -1.5, -1.5, 0, 0, 0}));
    EXPECT_EQ(ks_bs_rev_dir(nullptr), -1);
    ks_db_bs(&bs);
    ks_db_bs(&orig);

    ks_curve *c = cubic_curve();
    ks_curve *o = cubic_curve();
    ks_spline *first = c->bs0, *last = c->bs0->prev;
    ks_crv_rev_dir(c);
    // The order of the splines has to turn as well as each spline, so the curve now begins with
    // its former last record.
    EXPECT_EQ(c->bs0, last);
    EXPECT_EQ(c->nbs, 3);
    EXPECT_EQ(ks_check(c), 0);
    for (int i = 0; i <= 30; ++i) {
        const double t = 3.0 * i / 30;
        const auto P = at(o, t), Q = at(c, -t);
        EXPECT_NEAR(P[0], Q[0], 1e-12);
        EXPECT_NEAR(P[1], Q[1], 1e-12);
    }
    // Twice is the identity, record for record.
    ks_crv_rev_dir(c);
    EXPECT_EQ(c->bs0, first);
    ks_spline *s = c->bs0, *t = o->bs0;
    // Compared exactly, without a tolerance: negating a knot twice and reversing the points twice
    // brings back the same values.
    for (int i = 0; i < 3; ++i, s = s->next, t = t->next) {
        EXPECT_EQ(spline_knots(s), spline_knots(t));
        EXPECT_EQ(control_points(s), control_points(t));
    }
    // Reversed, then the parameters reversed: the former domain.
    ks_crv_rev_dir(c);
    ks_crv_rev_par(c);
    double dom[2];
    ASSERT_EQ(ks_dom_def_crv(c, dom), 0);
    EXPECT_DOUBLE_EQ(dom[0], 0.0);
    EXPECT_DOUBLE_EQ(dom[1], 3.0);
    // The curve now runs backwards over [0, 3], so one constant shift matches the original at a
    // single parameter. That is why the range is [0, 0] with shift 3.
    expect_same_points(o, c, 0, 0, 1e-12, 3.0); // c(3) = o(0)
    ks_crv_dir_rev(c); // back in its first direction, starting at 0
    ASSERT_EQ(ks_dom_def_crv(c, dom), 0);
    EXPECT_DOUBLE_EQ(dom[0], 0.0);
    expect_same_points(o, c, 0, 3, 1e-12);
    ks_db_crv(&c);
    ks_db_crv(&o);
}

struct CurveJoin : BalancedMemoryTest {};

TEST_F(CurveJoin, ChainUpStartToStartPutsTheReversedSecondFirst)
{
    ks_curve *A = ks_crv_bs(make_spline(2, 1, {0, 1}, {{0, 0}, {1, 0}}));
    ks_curve *B = ks_crv_bs(make_spline(2, 1, {0, 1}, {{0, 0}, {0, 1}}));
    ks_curve *a = A, *b = B;
    // Both curves start at (0, 0). B is reversed to run from (0, 1) to (0, 0) and A follows to (1,
    // 0). The answer reuses the record of B, and both pointers are cleared because their splines
    // now belong to it.
    ks_curve *r = ks_crv_chain_up(&a, &b);
    ASSERT_EQ(r, B);
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(r->nbs, 2);
    double P[2];
    ks_set_pt_soe_crv(r, 0, P);
    EXPECT_EQ(P[0], 0.0);
    EXPECT_EQ(P[1], 1.0);
    ks_set_pt_soe_crv(r, 1, P);
    EXPECT_EQ(P[0], 1.0);
    EXPECT_EQ(P[1], 0.0);
    EXPECT_EQ(ks_check(r), 0);
    ks_db_crv(&r);

    // Ends that do not meet: nothing changes.
    A = ks_crv_bs(make_spline(2, 1, {0, 1}, {{0, 0}, {1, 0}}));
    B = ks_crv_bs(make_spline(2, 1, {0, 1}, {{5, 5}, {6, 6}}));
    a = A;
    b = B;
    // On failure the pointers are not cleared, so the caller still owns both curves and frees
    // them.
    EXPECT_EQ(ks_crv_chain_up(&a, &b), nullptr);
    EXPECT_EQ(a, A);
    EXPECT_EQ(b, B);
    ks_db_crv(&a);
    ks_db_crv(&b);
}

TEST_F(CurveJoin, RemoveAStretch)
{
    ks_curve *o = cubic_curve();
    // The answer is a new curve and the source is not changed: o serves for all three removals.
    // What is left keeps its parameters, here [1.5, 3], and is not moved to start at 0.
    ks_curve *r = ks_crv_rem(o, 0.0, 1.5);
    ASSERT_NE(r, nullptr);
    double dom[2];
    ASSERT_EQ(ks_dom_def_crv(r, dom), 0);
    EXPECT_DOUBLE_EQ(dom[0], 1.5);
    EXPECT_DOUBLE_EQ(dom[1], 3.0);
    expect_same_points(o, r, 1.5, 3, 1e-12);
    ks_db_crv(&r);

    // The part kept before the stretch is marked as not joined (form -1):
    // it is checked spline by spline.
    r = ks_crv_rem(o, 1.2, 3.0);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(ks_dom_def_crv(r, dom), 0);
    EXPECT_DOUBLE_EQ(dom[0], 0.0);
    EXPECT_DOUBLE_EQ(dom[1], 1.2);
    // The kept part has the first spline whole over [0, 1] and a cut piece of the second over [1,
    // 1.2].
    expect_same_points(o, r->bs0, 0, 1, 1e-12);
    expect_same_points(o, r->bs0->next, 1, 1.2, 1e-12);
    ks_db_crv(&r);

    // From the middle: both ends kept, with the gap in the parameters.
    r = ks_crv_rem(o, 0.5, 2.5);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->form, -2);
    expect_same_points(o, r->bs0, 0, 0.5, 1e-12);
    ks_spline *last = r->bs0->prev;
    // The stretch from 0.5 to 2.5 is not closed up: the first piece ends at 0.5 and the last still
    // starts at 2.5, so the ring holds a jump in points and parameters.
    EXPECT_DOUBLE_EQ(*last->node0->t, 2.5);
    EXPECT_DOUBLE_EQ(*last->noden->t, 3.0);
    ks_db_crv(&r);
    ks_db_crv(&o);
}

struct Regrouping : BalancedMemoryTest {};

// A curve of form -1 holding S1, S3, S2, where S1 meets S2 and S2 meets S3.
ks_curve *shuffled()
{
    ks_curve *c = ks_bld_crv(2);
    // Appending lines up the parameters as [0, 1], [1, 2] and [2, 3] but neither sorts the splines
    // nor checks that they meet: the first ends at (1, 0) and the next starts at (1, 1).
    ks_crv_app_bs(c, make_spline(2, 1, {0, 1}, {{0, 0}, {1, 0}}));
    ks_crv_app_bs(c, make_spline(2, 1, {0, 1}, {{1, 1}, {0, 1}}));
    ks_crv_app_bs(c, make_spline(2, 1, {0, 1}, {{1, 0}, {1, 1}}));
    return c;
}

TEST_F(Regrouping, LooseSplinesFormOneChain)
{
    ks_curve *c = shuffled();
    ASSERT_EQ(ks_get_form_crv(c), -1);
    // The addresses are noted before the call to prove that the regrouping relinks these very
    // records and does not copy them.
    ks_spline *s1 = c->bs0, *s3 = s1->next, *s2 = s3->next;
    ks_crvs_list *list = nullptr;
    ASSERT_NE(ks_crvl_crv(0.0, c, 0, &list), nullptr);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->n, 1);
    // All splines have moved into the curve of the list. The source is left empty but still
    // allocated, and is freed at the end of the test.
    EXPECT_EQ(c->nbs, 0);
    EXPECT_EQ(c->bs0, nullptr);
    ks_curve *r = list->crvs0->crv;
    ASSERT_EQ(r->nbs, 3);
    EXPECT_EQ(r->bs0, s1);
    EXPECT_EQ(s1->next, s2);
    // The chain is put in the order in which the ends meet, (1, 0) and then (1, 1), instead of the
    // order in which the splines were appended.
    EXPECT_EQ(s2->next, s3);
    EXPECT_EQ(s3->next, s1);
    EXPECT_EQ(ks_get_form_crv(r), 0);
    EXPECT_EQ(ks_check(r), 0);

    // Joined again into one curve, the list left empty.
    ks_curve *whole = ks_crv_crvl(list);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(whole->nbs, 3);
    // The joined curve has taken the splines over and the list keeps no cell, but the list record
    // itself still has to be released.
    EXPECT_EQ(list->n, 0);
    EXPECT_EQ(list->crvs0, nullptr);
    ks_db_crv(&whole);
    ks_db_crvl(&list);
    ks_db_crv(&c);
}

// Unfinished: a refusal inside the merging of the chains is not yet
// reported as a failure.
TEST_F(Regrouping, RefusedMemoryChangesNothing)
{
    for (long k = 0;; ++k) {
        ks_curve *c = shuffled();
        ks_crvs_list *list = nullptr;
        mem.fail_once(k);
        ks_crvs_list *r = ks_crvl_crv(0.0, c, 1, &list);
        const bool refused = mem.refusals() > 0;
        mem.fail_once(-1);
        if (!refused) {
            ASSERT_NE(r, nullptr);
            ks_db_crvl(&list);
            ks_db_crv(&c);
            break;
        }
        EXPECT_EQ(r, nullptr) << k;
        EXPECT_EQ(list, nullptr) << k;
        EXPECT_EQ(c->nbs, 3) << k;
        ks_db_crv(&c);
    }
}

struct WholeCurveSpline : BalancedMemoryTest {};

TEST_F(WholeCurveSpline, MixedDegreesAndARationalPiece)
{
    ks_curve *c = mixed_curve();
    ks_curve *o = mixed_curve();
    // The line and the arc must be raised to degree 3 to fit the cubic, and one rational piece
    // makes the whole spline rational. The result is a separate ring of one that the caller frees.
    ks_spline *bs = ks_bs_crv(c);
    ASSERT_NE(bs, nullptr);
    EXPECT_EQ(bs->next, bs);
    EXPECT_EQ(bs->m, 3);
    EXPECT_EQ(bs->rat, 1);
    EXPECT_EQ(ks_check(bs), 0);
    expect_same_points(o, bs, 0, 3, 1e-12);
    // The curve is untouched.
    ASSERT_EQ(c->nbs, 3);
    // Raising and merging must work on copies, so the degrees, knots and points of the curve are
    // compared exactly with a freshly built one.
    ks_spline *s = c->bs0, *t = o->bs0;
    for (int i = 0; i < 3; ++i, s = s->next, t = t->next) {
        EXPECT_EQ(s->m, t->m);
        EXPECT_EQ(s->rat, t->rat);
        EXPECT_EQ(spline_knots(s), spline_knots(t));
        EXPECT_EQ(control_points(s), control_points(t));
    }
    ks_db_bs(&bs);

    // The class's closest point goes through it.
    double P[2] = {0.4, 1.3}, u = -1;
    // The point lies straight above the first piece, the line y = 1 with x equal to the parameter.
    // The nearest point is therefore (0.4, 1), found at 0.4.
    EXPECT_GE(ks_close_point(c, P, &u), 0);
    EXPECT_NEAR(u, 0.4, 1e-9);
    ks_db_crv(&c);
    ks_db_crv(&o);
}

// Unfinished: a refusal inside the raising or merging is not yet reported
// as a failure.
TEST_F(WholeCurveSpline, RefusedMemoryGivesNullAndLeavesTheCurve)
{
    ks_curve *o = mixed_curve();
    for (long k = 0;; ++k) {
        ks_curve *c = mixed_curve();
        mem.fail_once(k);
        ks_spline *bs = ks_bs_crv(c);
        const bool refused = mem.refusals() > 0;
        mem.fail_once(-1);
        if (!refused) {
            ASSERT_NE(bs, nullptr);
            ks_db_bs_loop(&bs);
            ks_db_crv(&c);
            break;
        }
        EXPECT_EQ(bs, nullptr) << k;
        ks_db_bs_loop(&bs);
        expect_same_points(o, c, 0, 3, 0.0);
        ks_db_crv(&c);
    }
    ks_db_crv(&o);
    EXPECT_EQ(ks_bs_crv(nullptr), nullptr);
}

struct TangentBreaks : BalancedMemoryTest {};

TEST_F(TangentBreaks, MergeTangentContinuousSplines)
{
    ks_curve *o = mixed_curve();
    ks_curve *c = mixed_curve();
    ks_crv_merge_bs_G1(c);
    // Both joints are tangent-continuous, so all three splines merge although their degrees and
    // speeds differ. The parameters stay as they were, as the comparison at equal t requires.
    ASSERT_EQ(c->nbs, 1);
    EXPECT_EQ(c->bs0->next, c->bs0);
    EXPECT_EQ(c->bs0->m, 3);
    EXPECT_EQ(c->bs0->rat, 1);
    EXPECT_EQ(ks_check(c), 0);
    expect_same_points(o, c, 0, 3, 1e-12);
    ks_db_crv(&c);

    // A corner between two lines: nothing merged.
    c = ks_bld_crv(2);
    ks_crv_app_bs(c, make_spline(2, 1, {0, 1}, {{0, 0}, {1, 0}}));
    ks_crv_app_bs(c, make_spline(2, 1, {0, 1}, {{1, 0}, {1, 1}}));
    // The direction turns from (1, 0) to (0, 1) at the joint, so the two lines stay separate
    // although their ends meet and their degrees are equal.
    ks_crv_merge_bs_G1(c);
    EXPECT_EQ(c->nbs, 2);
    ks_db_crv(&c);
    ks_crv_merge_bs_G1(nullptr);

    // Refused memory: the shape is kept whatever was merged.
    for (long k = 0;; ++k) {
        c = mixed_curve();
        mem.fail_once(k);
        ks_crv_merge_bs_G1(c);
        const bool refused = mem.refusals() > 0;
        mem.fail_once(-1);
        // The number of splines is not tested here, since merges finished before the refusal
        // stand. What must hold each time is the shape and a valid curve.
        expect_same_points(o, c, 0, 3, 1e-12);
        EXPECT_EQ(ks_check(c), 0) << k;
        ks_db_crv(&c);
        if (!refused)
            break;
    }
    ks_db_crv(&o);
}

TEST_F(TangentBreaks, SplitAtACornerKnot)
{
    // A polyline corner at t = 1: one split, the first spline before it.
    ks_curve *c = ks_bld_crv(2);
    ks_crv_app_bs(c, make_spline(2, 1, {0, 1, 2}, {{0, 0}, {1, 0}, {1, 1}}));
    // The split works on the curve in place, so a copy is kept to compare the shape with.
    ks_curve *o = ks_crv_copy(c, nullptr);
    // The answer counts the splits made, so the number of splines grows by just that much.
    EXPECT_EQ(ks_crv_split_bs_G1(c), 1);
    ASSERT_EQ(c->nbs, 2);
    EXPECT_EQ(c->bs, c->bs0);
    EXPECT_DOUBLE_EQ(*c->bs0->node0->t, 0.0);
    EXPECT_DOUBLE_EQ(*c->bs0->noden->t, 1.0);
    EXPECT_DOUBLE_EQ(*c->bs0->next->node0->t, 1.0);
    EXPECT_EQ(ks_check(c), 0);
    expect_same_points(o, c, 0, 2, 1e-12);
    ks_db_crv(&c);
    ks_db_crv(&o);

    // A cubic with a simple interior knot has no break.
    c = ks_bld_crv(2);
    ks_crv_app_bs(c, make_spline(2, 3, {0, 0, 0, 0.5, 1, 1, 1},
                                 {{0, 0}, {0.3, 1}, {0.6, -1}, {0.8, 0.6}, {1, 1}}));
    // A simple knot in a cubic leaves the second derivative continuous, so the direction does not
    // jump at 0.5.
    EXPECT_EQ(ks_crv_split_bs_G1(c), 0);
    EXPECT_EQ(c->nbs, 1);
    ks_db_crv(&c);
    EXPECT_EQ(ks_crv_split_bs_G1(nullptr), 0);
}

// A corner inside a line spline at t = 1, a corner at the joint t = 2, and a
// straight joint at t = 3: [0, 1], [1, 2], [2, 4] are tangent-continuous.
ks_curve *cornered_curve()
{
    ks_curve *c = ks_bld_crv(2);
    ks_crv_app_bs(c, make_spline(2, 1, {0, 1, 2}, {{0, 0}, {1, 0}, {1, 1}}));
    // The appends move this line to [2, 3] and the next to [3, 4]. The path turns at (1, 1), while
    // both lines run along -x and pass (0, 1) without a bend.
    ks_crv_app_bs(c, make_spline(2, 1, {0, 1}, {{1, 1}, {0, 1}}));
    ks_crv_app_bs(c, make_spline(2, 1, {0, 1}, {{0, 1}, {-1, 1}}));
    return c;
}

ks_crvs_list *three_curve_list()
{
    // The cornered curve stands between two tangent-continuous ones, so a split has to insert
    // cells in the middle of the list with the neighbours keeping their places.
    ks_crvs_list *l = ks_bld_crvl(cubic_curve());
    ks_crvl_app_crv(l, cornered_curve());
    ks_crvl_app_crv(l, mixed_curve());
    return l;
}

// The cells of the list hold, in order, pieces that join up into the three
// original curves; answers the number of cells seen.
int expect_pieces_of_originals(ks_crvs_list *l, const std::vector<double> &breaks)
{
    ks_curve *orig[3] = {cubic_curve(), cornered_curve(), mixed_curve()};
    const double ends[3] = {3, 4, 3};
    int cells = 0, which = 0;
    // next_start is where the coming piece has to begin: at the end of the piece before, or at 0
    // for a new original. Pieces [0, 1], [1, 2], [2, 4] therefore cover the cornered curve without
    // gap or overlap.
    double next_start = 0.0;
    ks_crvs *prev = nullptr;
    for (ks_crvs *c = l->crvs0; c; prev = c, c = c->next, ++cells) {
        EXPECT_EQ(c->prev, prev) << cells;
        EXPECT_EQ(ks_check(c->crv), 0) << cells;
        double dom[2];
        // The test on which also guards the arrays: a surplus cell after the third original would
        // read past their end.
        if (ks_domain(c->crv, dom) != 0 || which > 2) {
            ADD_FAILURE() << "cell " << cells;
            break;
        }
        EXPECT_NEAR(dom[0], next_start, 1e-12) << cells;
        expect_same_points(orig[which], c->crv, dom[0], dom[1], 1e-12);
        // The breaks passed in belong to the cornered curve, the one with index 1. Its pieces may
        // end at one of them or at its own end, 4.
        if (!breaks.empty() && which == 1) {
            bool known = std::fabs(dom[1] - ends[1]) < 1e-12;
            for (double b : breaks)
                known = known || std::fabs(dom[1] - b) < 1e-12;
            EXPECT_TRUE(known) << "cut away from a break at " << dom[1];
        }
        // A piece that reaches the end of its original completes it, and the next cell is measured
        // against the following one.
        if (std::fabs(dom[1] - ends[which]) < 1e-12) {
            ++which;
            next_start = 0.0;
        } else {
            next_start = dom[1];
        }
    }
    // The index reaches 3 only after a piece has ended at the end of the last original, so a list
    // that stops early fails here.
    EXPECT_EQ(which, 3) << "every original curve covered";
    EXPECT_EQ(l->n, cells);
    for (ks_curve *&o : orig)
        ks_db_crv(&o);
    return cells;
}

TEST_F(TangentBreaks, SplitTheCurvesOfAList)
{
    ks_crvs_list *l = three_curve_list();
    EXPECT_EQ(ks_crvl_split_crvs_g1(l), nullptr) << "the whole list worked";
    // One cell each for the first and last curve and three for the cornered one make five.
    ASSERT_EQ(expect_pieces_of_originals(l, {1.0, 2.0}), 5);
    // The tangent-continuous curves are whole; the cornered one is in three.
    const double starts[5] = {0, 0, 1, 2, 0}, stops[5] = {3, 1, 2, 4, 3};
    // The cornered curve had three splines. Its first is cut in two at t = 1, and the last two
    // stay together in [2, 4] because they meet without a corner.
    const int nbs[5] = {3, 1, 1, 2, 3};
    int i = 0;
    for (ks_crvs *c = l->crvs0; c; c = c->next, ++i) {
        double dom[2];
        ASSERT_EQ(ks_domain(c->crv, dom), 0);
        EXPECT_DOUBLE_EQ(dom[0], starts[i]) << i;
        EXPECT_DOUBLE_EQ(dom[1], stops[i]) << i;
        EXPECT_EQ(c->crv->nbs, nbs[i]) << i;
    }
    EXPECT_EQ(l->crvs, l->crvs0->next->next->next->next) << "cursor on the last cell worked";
    // Worked again, nothing changes.
    EXPECT_EQ(ks_crvl_split_crvs_g1(l), nullptr);
    // No piece has a corner left, so a second pass finds nothing to split and the count stays at
    // 5.
    EXPECT_EQ(l->n, 5);
    ks_db_crvl(&l);

    EXPECT_EQ(ks_crvl_split_crvs_g1(nullptr), nullptr);
    ks_crvs_list *empty = ks_bld_crvl(nullptr);
    EXPECT_EQ(ks_crvl_split_crvs_g1(empty), nullptr);
    EXPECT_EQ(empty->n, 0);
    ks_db_crvl(&empty);
}

TEST_F(TangentBreaks, SplitTheCurvesOfAListWithRefusedMemory)
{
    long stopped = 0;
    for (long k = 0;; ++k) {
        // The list is built before the refusal is armed, so only the splitting can run short of
        // memory.
        ks_crvs_list *l = three_curve_list();
        mem.fail_once(k);
        ks_crvl_split_crvs_g1(l);
        const bool refused = mem.refusals() > 0;
        mem.fail_once(-1);
        // Whatever was refused, the pieces are cut at breaks only and hold
        // the whole shapes.
        const int cells = expect_pieces_of_originals(l, {1.0, 2.0});
        // Fewer than five cells means that the refusal kept a split from being made. A longer list
        // would mean a cut too many.
        EXPECT_LE(cells, 5) << k;
        if (cells < 5)
            ++stopped;
        ks_db_crvl(&l);
        if (!refused) {
            EXPECT_EQ(cells, 5);
            break;
        }
    }
    // At least one refusal must have held back a split, otherwise the loop has tested no partly
    // worked list.
    EXPECT_GT(stopped, 0);
}

TEST_F(TangentBreaks, SplitAtBreaksEdgeCases)
{
    // One one-span spline: nothing to visit.
    ks_curve *c = ks_bld_crv(2);
    ks_crv_app_bs(c, make_spline(2, 3, {0, 0, 0, 1, 1, 1}, {{0, 0}, {1, 1}, {2, 0}, {3, 3}}));
    EXPECT_EQ(ks_crv_split_bs_G1(c), 0);
    EXPECT_EQ(c->nbs, 1);
    ks_db_crv(&c);

    // A triple knot in a cubic with collinear legs of unequal length either
    // side is only C0 but tangent-continuous: no break. Bent legs: a break.
    for (double bend : {0.0, 0.5}) {
        c = ks_bld_crv(2);
        // The joint is the fourth point, (2, 1). Its legs are (1, 0) and (2, bend): with bend 0
        // they are parallel and differ only in length, with bend 0.5 the direction changes and the
        // curve is split there.
        ks_crv_app_bs(c, make_spline(2, 3, {0, 0, 0, 1, 1, 1, 2, 2, 2},
                                     {{0, 0}, {0.5, 1}, {1, 1}, {2, 1}, {4, 1 + bend}, {5, 2}, {6, 0}}));
        ks_curve *o = ks_crv_copy(c, nullptr);
        EXPECT_EQ(ks_crv_split_bs_G1(c), bend == 0.0 ? 0 : 1) << bend;
        EXPECT_EQ(c->nbs, bend == 0.0 ? 1 : 2);
        EXPECT_EQ(ks_check(c), 0);
        expect_same_points(o, c, 0, 2, 1e-12);
        ks_db_crv(&c);
        ks_db_crv(&o);
    }

    // A closed square of one degree-1 spline: the three interior corners
    // split, the closing corner at the ends is no interior knot.
    c = ks_bld_crv(2);
    ks_crv_app_bs(c, make_spline(2, 1, {0, 1, 2, 3, 4},
                                 {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}));
    ks_curve *o = ks_crv_copy(c, nullptr);
    // The corners at the knots 1, 2 and 3 give three splits and so four splines. That the curve
    // returns to (0, 0) adds none.
    EXPECT_EQ(ks_crv_split_bs_G1(c), 3);
    EXPECT_EQ(c->nbs, 4);
    EXPECT_EQ(ks_check(c), 0);
    expect_same_points(o, c, 0, 4, 1e-12);
    ks_db_crv(&c);
    ks_db_crv(&o);
}

TEST_F(TangentBreaks, SplitAtBreaksWithRefusedMemory)
{
    ks_curve *o = cornered_curve();
    for (long k = 0;; ++k) {
        ks_curve *c = cornered_curve();
        mem.fail_once(k);
        const int splits = ks_crv_split_bs_G1(c);
        const bool refused = mem.refusals() > 0;
        mem.fail_once(-1);
        // A refused division leaves its spline whole: the count says what
        // was done and the shape is kept.
        EXPECT_EQ(c->nbs, 3 + splits) << k;
        EXPECT_EQ(ks_check(c), 0) << k;
        EXPECT_EQ(c->bs, c->bs0);
        expect_same_points(o, c, 0, 4, 1e-12);
        ks_db_crv(&c);
        if (!refused) {
            // Only the corner at t = 1 lies inside a spline. The corner at t = 2 is at a joint
            // already, where there is nothing left to split.
            EXPECT_EQ(splits, 1);
            break;
        }
    }
    ks_db_crv(&o);
}

TEST_F(TangentBreaks, RemoveAStretchWithRefusedMemory)
{
    ks_curve *o = cubic_curve();
    for (long k = 0;; ++k) {
        mem.fail_once(k);
        // A stretch in the middle needs both a front and a back part, so a refusal can come after
        // one of them exists. The answer must still be null, not a curve holding half of the
        // result.
        ks_curve *r = ks_crv_rem(o, 0.5, 2.5);
        const bool refused = mem.refusals() > 0;
        mem.fail_once(-1);
        if (!refused) {
            ASSERT_NE(r, nullptr);
            ks_db_crv(&r);
            break;
        }
        EXPECT_EQ(r, nullptr) << k;
        ks_db_crv(&r);
    }
    // The one source curve has served every round, so it must come out of all the failed removals
    // with its three splines.
    EXPECT_EQ(o->nbs, 3);
    ks_db_crv(&o);
}

} // namespace
