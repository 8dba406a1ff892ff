/*
 * Exercises knot insertion and removal on B-spline curves held as linked nodes, where a node
 * carries a pointer to its knot and a control point. Most tests build a spline and often an
 * untouched twin, change the first through the call under test, then compare return value, span
 * count, knots, points and curve with the twin or with worked numbers. The clamped cases come
 * first, then periodic ones, where data past the two ends must go on mirroring data inside.
 * Removal acts on the knot under the spline's cursor, so tests set that before calling. Several
 * tests also balance every allocation.
 */
#include "eval/knot_insertion.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "eval/arc_length.h"
#include "eval/spline_knots.h"
#include "knot_test_util.h"
#include "ks_test.h"
#include "object/point/box.h"
#include "object/model/derived_data.h"
#include "core/tolerance.h"

using namespace knottest;

namespace {

// Weight of the middle control point of a quarter circle written as a rational quadratic: the
// cosine of 45 degrees, half the arc's angle.
const double kHalf = std::sqrt(0.5);

// Clamped cubic Bezier span over [0, 1].
ks_spline *bezier3()
{
    // An end knot is listed as many times as the degree, not once more. A spline with n spans and
    // degree m therefore takes n + 1 + 2(m - 1) knots and n + m points: here 1 + 1 + 4 = 6 knots
    // and 4 points.
    return make_spline(2, 3, 0, 0, {0, 0, 0, 1, 1, 1}, {0, 0, 1, 2, 3, 2, 4, 0});
}

// Clamped cubic with three interior knots over [0, 4].
ks_spline *cubic4()
{
    return make_spline(2, 3, 0, 0, {0, 0, 0, 1, 2, 3, 4, 4, 4},
                       {0, 0, 1, 1, 2, -1, 3, 2, 4, 0, 5, 1, 6, 0});
}

// A quarter of the unit circle, rat 1 or -1.
ks_spline *quarter(int rat)
{
    // With rat 1 a point is stored as plain coordinates followed by its weight; with rat -1 the
    // coordinates are already multiplied by the weight. The middle point (1, 1) thus becomes
    // (kHalf, kHalf) in the second form, and both describe one arc.
    if (rat == 1)
        return make_spline(2, 2, 1, 0, {0, 0, 1, 1}, {1, 0, 1, 1, 1, kHalf, 0, 1, 1});
    return make_spline(2, 2, -1, 0, {0, 0, 1, 1}, {1, 0, 1, kHalf, kHalf, kHalf, 0, 1, 1});
}

// Periodic cubic over [0, 5], uniform knots, control points on a pentagon
// with the first three repeated after the fifth.
ks_spline *periodic_cubic()
{
    std::vector<double> k;
    // Ten knots for five spans of degree 3: 0 to 5 bound the domain, and two more on either side
    // continue the same unit steps.
    for (int i = -2; i <= 7; ++i)
        k.push_back(i);
    std::vector<double> p;
    for (int i = 0; i < 8; ++i) {
        // The remainder makes points 5, 6 and 7 bit for bit equal to points 0, 1 and 2, so the
        // start data is periodic without any rounding.
        const double a = 2.0 * M_PI * (i % 5) / 5.0;
        p.push_back(std::cos(a));
        p.push_back(std::sin(a));
    }
    return make_spline(2, 3, 0, 2, k, p);
}

// The pointer comes in by value, so the caller's variable keeps its old address. Tests that go on
// assign a new spline to it before using it again.
void del(ks_spline *bs) { ks_db_bs(&bs); }

// P(n+k) = P(k) for k < m, and the knot steps beyond the ends repeat those
// inside, one period away.
::testing::AssertionResult periodic_ok(const ks_spline *bs, double eps)
{
    const int m = bs->m;
    const int n = bs->n;
    const int dimh = KS_BS_DIMH(bs);
    // This loop starts at k = 0 because the point at the seam itself has a twin; the knot loop
    // below starts at 1, since at 0 both differences are zero.
    for (int k = 0; k < m; ++k)
        for (int e = 0; e < dimh; ++e)
            if (std::fabs(node_at(bs, n + k)->Pw[e] - node_at(bs, k)->Pw[e]) > eps)
                return ::testing::AssertionFailure() << "control point " << n + k;
    const double u0 = *bs->node0->t;
    const double un = *bs->noden->t;
    // For five unit spans and k = 1, the first check compares 6 - 5 with 1 - 0, and the second -1
    // - 0 with 4 - 5.
    for (int k = 1; k < m; ++k) {
        if (std::fabs((*node_at(bs, n + k)->t - un) - (*node_at(bs, k)->t - u0)) > eps)
            return ::testing::AssertionFailure() << "knot " << n + k;
        if (std::fabs((*node_at(bs, -k)->t - u0) - (*node_at(bs, n - k)->t - un)) > eps)
            return ::testing::AssertionFailure() << "knot " << -k;
    }
    return ::testing::AssertionSuccess();
}

// The node holding the first knot of value v.
ks_cnode *node_with(const ks_spline *bs, double v)
{
    // The match is exact, so v must be the very double that was stored. Looking up a value that
    // insertion snapped to a neighbour gives null.
    for (ks_cnode *c = knottest::first(bs); c; c = c->next)
        if (*c->t == v)
            return c;
    return nullptr;
}

// An arc-length table pointing at the given node, hung on the spline.
void add_arc_table(ks_spline *bs, ks_cnode *node)
{
    // The table holds a raw node pointer, which is why a change to the node list has to discard
    // it. The assertion below leaves only this helper when it fails, not the calling test.
    ks_lbs *lbs = ks_bld_lbs(1e-3);
    lbs->lsp0 = ks_bld_lsp(nullptr, node);
    ASSERT_EQ(ks_sub_str_add(&bs->sub, lbs, KS_SUB_ARC_LENGTH, 0, 0), 1);
}

// An inverted box, with min above max, marks the box as out of date. A box fresh from add_box
// spans -1 to 1 and so does not count as stale.
bool box_stale(const ks_spline *bs) { return bs->box->min[0] > bs->box->max[0]; }

} // namespace

// ------------------------------------------------------------ the evaluator

TEST(KnotTestEvaluator, ReproducesTheBernsteinForm)
{
    // Checks the eval helper against the closed Bernstein form first, because later tests take its
    // values as the reference curve.
    ks_spline *bs = bezier3();
    const double P[4][2] = {{0, 0}, {1, 2}, {3, 2}, {4, 0}};
    for (double t : {0.0, 0.2, 0.5, 0.9, 1.0}) {
        const double b[4] = {(1 - t) * (1 - t) * (1 - t), 3 * t * (1 - t) * (1 - t),
                             3 * t * t * (1 - t), t * t * t};
        const std::vector<double> p = eval(bs, t);
        for (int e = 0; e < 2; ++e)
            EXPECT_NEAR(p[e], b[0] * P[0][e] + b[1] * P[1][e] + b[2] * P[2][e] + b[3] * P[3][e],
                        1e-15);
    }
    del(bs);
}

// ------------------------------------------------------------------ insertion

TEST(KnotInsertion, FullMultiplicitySplitsABezierIntoTwoBezierSpans)
{
    ks_spline *bs = bezier3();
    ks_spline *ref = bezier3();
    // The multiplicity asked for is a target for the whole run, and the return value is the number
    // of nodes added. No knot sat at 0.5, so all three are new and the span count goes from 1 to
    // 4.
    EXPECT_EQ(ks_bs_add_kn_eps(0.5, 3, bs, KS_tol_knot), 3);
    EXPECT_EQ(bs->n, 4); // empty spans count
    EXPECT_TRUE(layout_ok(bs));
    EXPECT_EQ(knots(bs), (std::vector<double>{0, 0, 0, 0.5, 0.5, 0.5, 1, 1, 1}));
    EXPECT_EQ(ks_mlt_kn_bs(node_at(bs, 1)), 3);
    // The joint control point is the curve's point (de Casteljau at 0.5).
    EXPECT_DOUBLE_EQ(node_at(bs, 3)->Pw[0], 2.0);
    // At 0.5 the Bernstein weights are 1/8, 3/8, 3/8, 1/8, so y is 2 * 3/8 + 2 * 3/8 = 1.5 and x
    // is 3/8 + 9/8 + 4/8 = 2.
    EXPECT_DOUBLE_EQ(node_at(bs, 3)->Pw[1], 1.5);
    EXPECT_LT(max_gap(bs, ref, 0.0, 1.0), 1e-14);
    EXPECT_EQ(bs->node, bs->node0); // the node before the new run
    del(bs);
    del(ref);
}

TEST(KnotInsertion, EveryKnotToFullMultiplicityGivesBezierSpans)
{
    // Rational cubics: after the split each span is a Bezier curve of its own
    // four control points, checked in Bernstein form against the original.
    for (int rat : {1, -1}) {
        SCOPED_TRACE(rat);
        const std::vector<double> k = {0, 0, 0, 1, 2, 3, 4, 4, 4};
        const std::vector<double> p = {0, 0, 1,   1, 1, 2,   2, -1, 0.5, 3, 2, 1,
                                       4, 0, 3,   5, 1, 1,   6, 0, 1};
        ks_spline *bs = make_spline(2, 3, rat, 0, k, p);
        ks_spline *ref = make_spline(2, 3, rat, 0, k, p);
        for (double t : {1.0, 2.0, 3.0})
            EXPECT_EQ(ks_bs_add_kn_eps(t, 3, bs, KS_tol_knot), 2);
        // Each interior knot rises from one node to three, so six nodes join the original four
        // spans.
        ASSERT_EQ(bs->n, 10);
        EXPECT_TRUE(layout_ok(bs));
        for (int span = 0; span < 4; ++span) {
            double H[4][3];
            for (int i = 0; i < 4; ++i) {
                // Neighbouring Bezier pieces share their joint point, hence the stride of 3: span
                // 1 uses points 3 to 6, span 2 points 6 to 9.
                const double *Pw = node_at(bs, 3 * span + i)->Pw;
                const double w = Pw[2];
                // The Bernstein sum has to run on weighted coordinates, so the plain form is
                // multiplied by its weight here and the weighted form is taken as it is. The
                // division by the weight follows after the sum.
                H[i][0] = rat == 1 ? Pw[0] * w : Pw[0];
                H[i][1] = rat == 1 ? Pw[1] * w : Pw[1];
                H[i][2] = w;
            }
            for (int j = 0; j <= 8; ++j) {
                const double s = j / 8.0;
                const double b[4] = {(1 - s) * (1 - s) * (1 - s), 3 * s * (1 - s) * (1 - s),
                                     3 * s * s * (1 - s), s * s * s};
                double x[3] = {0, 0, 0};
                for (int i = 0; i < 4; ++i)
                    for (int e = 0; e < 3; ++e)
                        x[e] += b[i] * H[i][e];
                // The original knots are one unit apart, so local parameter s of piece number span
                // lies at span + s on the reference curve.
                const std::vector<double> q = eval(ref, span + s);
                EXPECT_NEAR(x[0] / x[2], q[0], 1e-14);
                EXPECT_NEAR(x[1] / x[2], q[1], 1e-14);
            }
        }
        del(bs);
        del(ref);
    }
}

TEST(KnotInsertion, RationalSplinesStayTheSameCurve)
{
    for (int rat : {1, -1}) {
        SCOPED_TRACE(rat);
        ks_spline *bs = quarter(rat);
        ks_spline *ref = quarter(rat);
        EXPECT_EQ(ks_bs_add_kn_eps(0.3, 2, bs, KS_tol_knot), 2);
        EXPECT_EQ(bs->n, 3);
        EXPECT_TRUE(layout_ok(bs));
        EXPECT_LT(max_gap(bs, ref, 0.0, 1.0), 1e-15);
        for (int i = 0; i <= 20; ++i) {
            const std::vector<double> p = eval(bs, i / 20.0);
            EXPECT_NEAR(std::hypot(p[0], p[1]), 1.0, 1e-15);
        }
        // The joint is a clamped end of both pieces: it lies on the circle.
        const double *J = node_at(bs, 2)->Pw;
        // In the plain form the stored coordinates are already the point, so they are divided by
        // 1; the weighted form still needs its own weight taken out.
        const double w = rat == 1 ? 1.0 : J[2];
        EXPECT_NEAR(std::hypot(J[0] / w, J[1] / w), 1.0, 1e-15);
        del(bs);
        del(ref);
    }
}

TEST(KnotInsertion, EndsOfTheDomainAndEps)
{
    // The values 0.25, 0.5 and 0.75 are exact in binary, so distances equal to eps are free of
    // rounding and show that the closeness test is strict. NaN compares false with everything, so
    // the range check has to turn it away too.
    struct Case {
        double t;
        int inserted;
    } cases[] = {
        {0.2, 0},       // closer than eps to the start
        {0.25, 1},      // exactly eps away
        {0.75, 1},      // exactly eps before the end (and not within eps of 0.5)
        {0.8, 0},       // closer than eps to the end
        {0.0, 0},       {1.0, 0}, {-1.0, 0}, {2.0, 0}, {NAN, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.t);
        ks_spline *bs = make_spline(1, 2, 0, 0, {0, 0, 0.5, 1, 1}, {0, 1, 3, 2});
        const std::vector<double> before = points(bs);
        // Multiplicity 1 also tells a new knot from a snapped one: had 0.25 snapped to the knot at
        // 0.5, that run would already be long enough and the result would be 0.
        EXPECT_EQ(ks_bs_add_kn_eps(c.t, 1, bs, 0.25), c.inserted);
        EXPECT_EQ(bs->n, 2 + c.inserted);
        EXPECT_TRUE(layout_ok(bs));
        if (!c.inserted) {
            EXPECT_EQ(points(bs), before);
        }
        del(bs);
    }
}

TEST(KnotInsertion, SnapsToAKnotWithinEps)
{
    // Just above knot 1: the knot keeps its stored value, not t.
    ks_spline *bs = cubic4();
    ks_spline *ref = cubic4();
    // Equal knots of one run point at a single shared double. The address is kept to show that the
    // new node joins that double instead of getting a copy of the value.
    double *one = node_at(bs, 1)->t;
    EXPECT_EQ(ks_bs_add_kn_eps(1.0 + 5e-11, 2, bs, KS_tol_knot), 1);
    EXPECT_EQ(node_at(bs, 2)->t, one);
    EXPECT_EQ(*one, 1.0);
    EXPECT_EQ(ks_mlt_kn_bs(node_at(bs, 1)), 2);
    EXPECT_EQ(bs->node, bs->node0); // the node before the run
    EXPECT_TRUE(layout_ok(bs));
    EXPECT_LT(max_gap(bs, ref, 0, 4), 1e-14);

    // Just below knot 3: the upper knot is taken.
    EXPECT_EQ(ks_bs_add_kn_eps(3.0 - 5e-11, 2, bs, KS_tol_knot), 1);
    EXPECT_EQ(ks_mlt_kn_bs(node_with(bs, 3.0)), 2);
    EXPECT_TRUE(layout_ok(bs));
    EXPECT_LT(max_gap(bs, ref, 0, 4), 1e-14);
    del(bs);

    // Both neighbours within eps: the lower one wins.
    bs = cubic4();
    // The parameter is 0.5 away from both knot 1 and knot 2, and 0.5 is less than 0.6. Knot 1
    // already has one node, so reaching multiplicity 2 takes one more.
    EXPECT_EQ(ks_bs_add_kn_eps(1.5, 2, bs, 0.6), 1);
    EXPECT_EQ(ks_mlt_kn_bs(node_with(bs, 1.0)), 2);
    EXPECT_EQ(ks_mlt_kn_bs(node_with(bs, 2.0)), 1);
    EXPECT_LT(max_gap(bs, ref, 0, 4), 1e-14);
    del(bs);
    del(ref);
}

TEST(KnotInsertion, AKnotEqualToAnExistingOneJoinsItsRunEvenWithZeroEps)
{
    ks_spline *bs = cubic4();
    ks_spline *ref = cubic4();
    // With eps 0 a strict distance test can match nothing, not even an equal knot. The equal case
    // must be caught separately, or a second run with the same value would arise beside the first.
    EXPECT_EQ(ks_bs_add_kn_eps(2.0, 3, bs, 0.0), 2);
    EXPECT_TRUE(layout_ok(bs));
    EXPECT_EQ(ks_mlt_kn_bs(node_with(bs, 2.0)), 3);
    EXPECT_LT(max_gap(bs, ref, 0, 4), 1e-14);
    // The domain ends are no place for a knot, whatever eps.
    EXPECT_EQ(ks_bs_add_kn_eps(0.0, 1, bs, 0.0), 0);
    EXPECT_EQ(ks_bs_add_kn_eps(4.0, 1, bs, 0.0), 0);
    del(bs);
    del(ref);
}

TEST(KnotInsertion, MultiplicityNotAboveThePresentOneInsertsNothing)
{
    // Knot 2 is already single, so targets of -1, 0 and 1 are all met. The knots, points and
    // sharing pattern must then stay exactly as they were, which is why no tolerance is used.
    for (int mult : {-1, 0, 1}) {
        ks_spline *bs = cubic4();
        const std::vector<double> k = knots(bs);
        const std::vector<double> p = points(bs);
        const std::vector<bool> s = sharing(bs);
        EXPECT_EQ(ks_bs_add_kn_eps(2.0, mult, bs, KS_tol_knot), 0);
        EXPECT_EQ(knots(bs), k);
        EXPECT_EQ(points(bs), p);
        EXPECT_EQ(sharing(bs), s);
        EXPECT_EQ(bs->n, 4);
        del(bs);
    }
}

TEST(KnotInsertion, BeyondTheDegreeEachNodeRepeatsItsPredecessorsPoint)
{
    ks_spline *bs = cubic4();
    ks_spline *ref = cubic4();
    // Three nodes already bring a cubic's control polygon onto the curve. A fourth adds an empty
    // span and has no new point to contribute, so it repeats the one before it.
    EXPECT_EQ(ks_bs_add_kn_eps(1.5, 4, bs, KS_tol_knot), 4);
    EXPECT_EQ(bs->n, 8);
    EXPECT_EQ(ks_mlt_kn_bs(node_with(bs, 1.5)), 4);
    ks_cnode *last = node_with(bs, 1.5)->next->next->next;
    EXPECT_EQ(last->Pw[0], last->prev->Pw[0]);
    EXPECT_EQ(last->Pw[1], last->prev->Pw[1]);
    EXPECT_TRUE(layout_ok(bs));
    EXPECT_LT(max_gap(bs, ref, 0, 4), 1e-14);
    del(bs);
    del(ref);
}

TEST(KnotInsertion, DropsDerivedDataAndTheBoxButKeepsTheForm)
{
    ks_spline *bs = cubic4();
    bs->form = 0;
    // The table and the box are hung on before the insertion, so that there is something to
    // discard.
    add_arc_table(bs, node_at(bs, 1));
    add_box(bs);
    EXPECT_EQ(ks_bs_add_kn_eps(0.5, 1, bs, KS_tol_knot), 1);
    EXPECT_EQ(bs->sub, nullptr);
    EXPECT_TRUE(box_stale(bs));
    EXPECT_EQ(bs->form, 0);
    del(bs);
}

TEST(KnotInsertion, AddKnotResetsBezierTypesAndPlacesTheCursor)
{
    // A null spline is accepted by both entry points and yields 0 insertions.
    EXPECT_EQ(ks_bs_add_knot(0.5, 1, nullptr, KS_tol_knot), 0);
    EXPECT_EQ(ks_bs_add_kn(0.5, 1, nullptr), 0);

    ks_spline *bs = bezier3();
    ks_spline *ref = bezier3();
    bs->ctype = KS_BEZIER;
    EXPECT_EQ(ks_bs_add_knot(0.5, 3, bs, KS_tol_knot), 3);
    EXPECT_EQ(bs->ctype, 0);
    // ks_bs_add_kn_eps leaves the cursor in front of the run, whereas this call moves it to the
    // end of the run: nodes 1 to 3 carry 0.5, so it lands on node 3.
    EXPECT_EQ(bs->node, node_at(bs, 3)); // last node whose knot is <= 0.5
    EXPECT_LT(max_gap(bs, ref, 0, 1), 1e-14);
    del(bs);

    // ks_bs_add_kn leaves both alone.
    bs = bezier3();
    // The type is set by hand so that a reset would show.
    bs->ctype = KS_BEZIER01;
    EXPECT_EQ(ks_bs_add_kn(0.5, 1, bs), 1);
    EXPECT_EQ(bs->ctype, KS_BEZIER01);
    EXPECT_EQ(bs->node, bs->node0);
    EXPECT_LT(max_gap(bs, ref, 0, 1), 1e-14);
    del(bs);
    del(ref);
}

TEST(KnotInsertion, InsKnLinksNodesInFrontOfTheRunForTheCallerToFill)
{
    EXPECT_EQ(ks_bs_ins_kn(0.5, 1, nullptr), 0);
    ks_spline *bs = make_spline(3, 3, 1, 0, {0, 0, 0, 1, 2, 2, 2},
                                {0, 0, 0, 1, 1, 1, 1, 1, 2, 2, 2, 1, 3, 3, 3, 1, 4, 4, 4, 1});
    bs->form = 1;
    add_box(bs);
    double *one = node_at(bs, 1)->t;
    ks_cnode *old = node_at(bs, 1);
    // The run has one node and the target is 3, so two are linked in. They take places 1 and 2 and
    // push the old node, with its point, to place 3.
    EXPECT_EQ(ks_bs_ins_kn(1.0, 3, bs), 2);
    EXPECT_EQ(bs->n, 4);
    EXPECT_EQ(node_at(bs, 3), old); // the new nodes came in front
    for (int k = 1; k <= 3; ++k)
        EXPECT_EQ(node_at(bs, k)->t, one);
    // All four entries are zero, the weight included, so the curve cannot be evaluated until the
    // caller has written real points into these nodes.
    for (int k = 1; k <= 2; ++k)
        for (int e = 0; e < 4; ++e)
            EXPECT_EQ(node_at(bs, k)->Pw[e], 0.0);
    EXPECT_TRUE(layout_ok(bs));
    // The caller fills the points: form and box are left exactly as given.
    EXPECT_EQ(bs->form, 1);
    EXPECT_FALSE(box_stale(bs));
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(bs->box->min[c], -1.0);
        EXPECT_EQ(bs->box->max[c], 1.0);
    }

    EXPECT_EQ(ks_bs_ins_kn(1.5, 2, bs), 2);
    EXPECT_EQ(ks_mlt_kn_bs(node_with(bs, 1.5)), 2);
    EXPECT_TRUE(layout_ok(bs));
    // The same call a second time adds nothing, because the target multiplicity has been reached.
    EXPECT_EQ(ks_bs_ins_kn(1.5, 2, bs), 0);
    del(bs);
}

// -------------------------------------------------------- periodic insertion

TEST(PeriodicInsertion, NearTheSeamTheDataStayPeriodicAndTheCurveTheSame)
{
    // With degree 3 the knots past the end mirror 1 and 2, and those before the start mirror 3 and
    // 4. Parameters 0.5, 1.25, 3.9 and 4.5 therefore change mirrored knots as well, while 2.5 lies
    // clear of them.
    struct Case {
        double t;
        int mult;
    } cases[] = {{0.5, 1}, {0.5, 3}, {4.5, 1}, {4.5, 2}, {1.25, 2}, {3.9, 3}, {2.5, 1}, {0.0, 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "t " << c.t << " mult " << c.mult);
        ks_spline *bs = periodic_cubic();
        ks_spline *ref = periodic_cubic();
        // The seam knot 0 is already there once, so a target of 2 adds one node. Clamped data
        // refuses a knot at the domain end; periodic data accepts it, since the seam is an
        // ordinary knot of a closed curve.
        const int expect = c.t == 0.0 ? c.mult - 1 : c.mult;
        EXPECT_EQ(ks_bsp_add_kn_eps(c.t, c.mult, bs, KS_tol_knot), expect);
        EXPECT_EQ(bs->n, 5 + expect);
        EXPECT_TRUE(layout_ok(bs));
        EXPECT_TRUE(periodic_ok(bs, 1e-14));
        EXPECT_EQ(*bs->node0->t, 0.0);
        EXPECT_EQ(*bs->noden->t, 5.0);
        EXPECT_LT(max_gap(bs, ref, 0, 5, 100), 1e-14);
        EXPECT_EQ(bs->form, 2);
        del(bs);
        del(ref);
    }
}

TEST(PeriodicInsertion, AddKnotTakesThePeriodicVariantForPeriodicData)
{
    ks_spline *bs = periodic_cubic();
    ks_spline *ref = periodic_cubic();
    EXPECT_EQ(ks_bs_add_knot(0.5, 2, bs, KS_tol_knot), 2);
    EXPECT_TRUE(layout_ok(bs));
    EXPECT_TRUE(periodic_ok(bs, 1e-14));
    // The run at 0.5 has two nodes, so the last one that qualifies is the second.
    EXPECT_EQ(bs->node, node_with(bs, 0.5)->next); // last node with a knot <= 0.5
    EXPECT_EQ(ks_bs_add_kn(4.5, 1, bs), 1);
    EXPECT_TRUE(periodic_ok(bs, 1e-14));
    EXPECT_LT(max_gap(bs, ref, 0, 5, 100), 1e-14);
    del(bs);
    del(ref);
}

TEST(PeriodicInsertion, OutsideTheDomainNothingIsInserted)
{
    // The parameter is not wrapped by the period: -0.5 is refused rather than treated as 4.5.
    for (double t : {-0.5, 5.5}) {
        ks_spline *bs = periodic_cubic();
        const std::vector<double> k = knots(bs);
        const std::vector<double> p = points(bs);
        EXPECT_EQ(ks_bsp_add_kn_eps(t, 1, bs, KS_tol_knot), 0);
        EXPECT_EQ(knots(bs), k);
        EXPECT_EQ(points(bs), p);
        EXPECT_TRUE(layout_ok(bs));
        del(bs);
    }
}

TEST(PeriodicInsertion, RepeatedInsertionsBalanceMemoryAndSizes)
{
    // The counter is set up before the first spline and read after the last one is freed, so that
    // both ends of every allocation fall within its count.
    KsCountingMemory mem;
    ks_spline *bs = periodic_cubic();
    EXPECT_EQ(ks_bsp_add_kn_eps(0.5, 2, bs, KS_tol_knot), 2);
    EXPECT_EQ(ks_bsp_add_kn_eps(4.75, 3, bs, KS_tol_knot), 3);
    EXPECT_EQ(ks_bsp_add_kn_eps(2.5, 1, bs, KS_tol_knot), 1);
    EXPECT_TRUE(periodic_ok(bs, 1e-13));
    del(bs);
    EXPECT_EQ(mem.wrong_sizes(), 0);
    EXPECT_EQ(mem.live(), 0u);
}

// -------------------------------------------------------------------- removal

TEST(KnotRemoval, RemovingAKnotJustInsertedRestoresTheSpline)
{
    struct Case {
        int dim, m, rat;
        double t;
    } cases[] = {{2, 1, 0, 0.7}, {2, 2, 0, 2.5}, {3, 3, 0, 1.3}, {2, 3, 1, 2.6},
                 {2, 3, -1, 0.4}, {4, 5, 1, 3.1}, {1, 5, 0, 1.9}, {4, 7, 1, 2.2},
                 {4, 9, 1, 1.6}, {3, 12, -1, 0.9}};
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "m " << c.m << " rat " << c.rat);
        // Clamped knots 0 .. 4 with n = 4, varied control points and weights.
        std::vector<double> k;
        // The end knots are repeated m - 1 times outside the domain, giving 5 + 2(m - 1) knots.
        // For m = 1 these loops add nothing and the vector is just 0 to 4.
        for (int i = 0; i < c.m - 1; ++i)
            k.push_back(0);
        for (int i = 0; i <= 4; ++i)
            k.push_back(i);
        for (int i = 0; i < c.m - 1; ++i)
            k.push_back(4);
        const int count = 4 + c.m;
        const int dimh = c.dim + (c.rat ? 1 : 0);
        std::vector<double> p;
        // The last entry of a rational point is its weight, which cycles through 1.0, 1.9, 1.6 and
        // 1.3. It stays positive, so the curve is defined everywhere, yet uneven enough to matter
        // in the solve.
        for (int i = 0; i < count; ++i)
            for (int e = 0; e < dimh; ++e)
                p.push_back(e == c.dim ? 1.0 + 0.3 * ((i * 7) % 4) : std::sin(1.7 * i + e) * 3);
        KsCountingMemory mem;
        ks_spline *bs = make_spline(c.dim, c.m, c.rat, 0, k, p);
        ks_spline *ref = make_spline(c.dim, c.m, c.rat, 0, k, p);
        ASSERT_EQ(ks_bs_add_kn_eps(c.t, 1, bs, KS_tol_knot), 1);
        // Removal takes no parameter value; the cursor names the knot, so it has to be placed
        // after the insertion.
        bs->node = node_with(bs, c.t);
        // Mode 0 asks whether the knot could go and changes nothing, so the removal in mode 1 on
        // the next line starts from the same spline.
        EXPECT_EQ(ks_bs_rem_knot(bs, KS_tol_dist, 0), 1);
        EXPECT_EQ(ks_bs_rem_knot(bs, KS_tol_dist, 1), 1);
        EXPECT_EQ(bs->n, 4);
        EXPECT_TRUE(layout_ok(bs));
        EXPECT_EQ(knots(bs), k);
        // Solving from one side only, rounding grows with the degree.
        const double eps = c.m > 7 ? 1e-10 : 1e-12;
        expect_near_all(points(bs), p, eps);
        EXPECT_LT(max_gap(bs, ref, 0, 4), eps);
        del(bs);
        del(ref);
        EXPECT_EQ(mem.wrong_sizes(), 0);
        EXPECT_EQ(mem.live(), 0u);
    }
}

TEST(KnotRemoval, OneKnotOfAMultipleRunAtATime)
{
    ks_spline *bs = cubic4();
    const std::vector<double> k = knots(bs);
    const std::vector<double> p = points(bs);
    ASSERT_EQ(ks_bs_add_kn_eps(1.5, 3, bs, KS_tol_knot), 3);
    ks_cnode *run = node_with(bs, 1.5);
    bs->node = run->next; // any node of the run
    // The cursor ends on a node of the remaining run, so the call can be repeated without looking
    // up the knot again. The run shrinks from 3 to 2 to 1 and then disappears.
    EXPECT_EQ(ks_bs_rem_knot(bs, KS_tol_dist, 1), 1);
    EXPECT_EQ(ks_mlt_kn_bs(bs->node), 2);
    EXPECT_EQ(*bs->node->t, 1.5);
    EXPECT_NE(*bs->node->next->t, 1.5); // the last node of the remaining run
    EXPECT_EQ(ks_bs_rem_knot(bs, KS_tol_dist, 1), 1);
    EXPECT_EQ(ks_bs_rem_knot(bs, KS_tol_dist, 1), 1);
    EXPECT_EQ(*bs->node->t, 1.0); // single knot gone: the node before it
    EXPECT_EQ(knots(bs), k);
    expect_near_all(points(bs), p, 1e-12);
    EXPECT_TRUE(layout_ok(bs));
    del(bs);
}

TEST(KnotRemoval, ModeZeroNeverChangesTheSpline)
{
    for (int form : {0, 2}) {
        ks_spline *bs = form == 2 ? periodic_cubic() : cubic4();
        // The non-periodic insertion does for the periodic case too. At 2.5 it recomputes points
        // 3, 4 and 5, and the old points 5 to 7 move to 6 to 8, where with six spans they still
        // equal points 0 to 2.
        ks_bs_add_kn_eps(form == 2 ? 2.5 : 1.5, 1, bs, KS_tol_knot);
        // Box and table are added after the insertion, which would have discarded them.
        add_box(bs);
        add_arc_table(bs, bs->node0);
        ks_sub_str *sub = bs->sub;
        const std::vector<double> k = knots(bs);
        const std::vector<double> p = points(bs);
        const std::vector<bool> s = sharing(bs);
        const int n = bs->n;
        for (ks_cnode *c = knottest::first(bs); c; c = c->next)
            for (double tol : {0.0, 1e-9, 1e9}) {
                // The cursor visits every node, ends included, and the tolerances run from nothing
                // to practically everything. Refusals and acceptances both occur, and neither may
                // leave a trace.
                bs->node = c;
                ks_bs_rem_knot(bs, tol, 0);
                EXPECT_EQ(bs->node, c);
                EXPECT_EQ(knots(bs), k);
                EXPECT_EQ(points(bs), p);
                EXPECT_EQ(sharing(bs), s);
                EXPECT_EQ(bs->n, n);
                EXPECT_EQ(bs->form, form);
                EXPECT_EQ(bs->sub, sub);
                EXPECT_FALSE(box_stale(bs));
            }
        del(bs);
    }
}

TEST(KnotRemoval, EndKnotsAndOtherModesAreRefused)
{
    ks_spline *bs = cubic4();
    const std::vector<double> p = points(bs);
    ks_cnode *refused[] = {knottest::first(bs), bs->node0->prev, bs->node0, bs->noden,
                           bs->noden->next, node_at(bs, 5), nullptr};
    for (ks_cnode *c : refused) {
        bs->node = c;
        // Mode 2 with a huge tolerance rules out a refusal for deviation, so a result of 0 can
        // come only from the cursor's position.
        EXPECT_EQ(ks_bs_rem_knot(bs, 1e9, 2), 0);
        EXPECT_EQ(bs->n, 4);
    }
    bs->node = node_at(bs, 2);
    // Modes 0, 1 and 2 are the valid ones. The cursor is on a removable interior knot here, so the
    // mode alone causes the refusal.
    EXPECT_EQ(ks_bs_rem_knot(bs, 1e9, 3), 0);
    EXPECT_EQ(ks_bs_rem_knot(bs, 1e9, -1), 0);
    EXPECT_EQ(points(bs), p);
    // A cursor knot equal to the end value but in its own double is refused
    // by value.
    ks_spline *odd = cubic4();
    ks_cnode *n1 = node_at(odd, 1);
    *n1->t = 0.0;
    // Node 1 now holds 0.0 in a double separate from the one at the start. Comparing addresses
    // would miss that, so the value has to be compared.
    odd->node = n1;
    EXPECT_EQ(ks_bs_rem_knot(odd, 1e9, 2), 0);
    del(odd);
    del(bs);
}

TEST(KnotRemoval, ModeOneKeepsAGenuineKnotModeTwoRemovesIt)
{
    ks_spline *bs = cubic4();
    ks_spline *ref = cubic4();
    bs->node = node_at(bs, 2);
    EXPECT_EQ(ks_bs_rem_knot(bs, KS_tol_dist, 0), 0);
    EXPECT_EQ(ks_bs_rem_knot(bs, KS_tol_dist, 1), 0);
    EXPECT_EQ(bs->n, 4);
    EXPECT_EQ(points(bs), points(ref));
    // The same knot and tolerance gave 0 in mode 1 just above. Mode 2 takes it out although the
    // curve changes, which the gap check further down confirms.
    EXPECT_EQ(ks_bs_rem_knot(bs, KS_tol_dist, 2), 1);
    EXPECT_EQ(bs->n, 3);
    EXPECT_TRUE(layout_ok(bs));
    EXPECT_EQ(knots(bs), (std::vector<double>{0, 0, 0, 1, 3, 4, 4, 4}));
    EXPECT_GT(max_gap(bs, ref, 0, 4), 1e-3);
    // Ends untouched: the clamped end points stay.
    EXPECT_EQ(eval(bs, 0), eval(ref, 0));
    EXPECT_EQ(eval(bs, 4), eval(ref, 4));
    del(bs);
    del(ref);
}

TEST(KnotRemoval, ADeviationEqualToTheToleranceIsRemovable)
{
    // Degree 1: removing knot 1 would need P2 = (2, 2h); with h = 0.25 the
    // deviation is exactly 0.5.
    ks_spline *bs = make_spline(2, 1, 0, 0, {0, 1, 2}, {0, 0, 1, 0.25, 2, 0});
    // The line from (0, 0) through (1, 0.25) reaches (2, 0.5) at knot 2, while the stored point is
    // (2, 0).
    bs->node = node_at(bs, 1);
    EXPECT_EQ(ks_bs_rem_knot(bs, 0.5, 0), 1);
    // The next double below 0.5 is already too small, so the limit itself is included. The mode 0
    // questions come first because the last call removes the knot.
    EXPECT_EQ(ks_bs_rem_knot(bs, std::nextafter(0.5, 0.0), 0), 0);
    EXPECT_EQ(ks_bs_rem_knot(bs, std::nextafter(0.5, 0.0), 1), 0);
    EXPECT_EQ(ks_bs_rem_knot(bs, 0.5, 1), 1);
    EXPECT_EQ(bs->n, 1);
    EXPECT_TRUE(layout_ok(bs));
    del(bs);

    // The weight counts: only the middle weight is off, by 0.25, giving a
    // deviation of 0.5 in the weight alone.
    bs = make_spline(2, 1, -1, 0, {0, 1, 2}, {0, 0, 1, 1, 0, 1.25, 2, 0, 1});
    bs->node = node_at(bs, 1);
    // Going from weight 1 at knot 0 through 1.25 at knot 1 gives 1.5 at knot 2 against the stored
    // 1. The other coordinates run 0, 1, 2 and fit exactly.
    EXPECT_EQ(ks_bs_rem_knot(bs, 0.5, 0), 1);
    EXPECT_EQ(ks_bs_rem_knot(bs, 0.49, 0), 0);
    del(bs);
}

TEST(KnotRemoval, RationalWeightsThatWouldVanishRefuseRemoval)
{
    // Solving forwards drives the weight to 1 + (0.1 - 1) * 2 < 0.
    ks_spline *bs = make_spline(1, 1, -1, 0, {0, 1, 2}, {0, 1, 0.05, 0.1, 2, 1});
    bs->node = node_at(bs, 1);
    // The forced mode overrides the tolerance but not this check, so even mode 2 can return 0 and
    // callers have to look at the result.
    EXPECT_EQ(ks_bs_rem_knot(bs, 1e9, 2), 0);
    EXPECT_EQ(bs->n, 2);
    del(bs);
}

TEST(KnotRemoval, RemovalDropsTablesThatPointAtTheRemovedNode)
{
    ks_spline *bs = cubic4();
    bs->form = 1;
    ASSERT_EQ(ks_bs_add_kn_eps(2.5, 1, bs, KS_tol_knot), 1);
    ks_cnode *doomed = node_with(bs, 2.5);
    // The table points at the very node about to be freed; keeping it would leave a dangling
    // pointer.
    add_arc_table(bs, doomed);
    add_box(bs);
    bs->node = doomed;
    EXPECT_EQ(ks_bs_rem_knot(bs, KS_tol_dist, 1), 1);
    EXPECT_EQ(bs->sub, nullptr);
    EXPECT_TRUE(box_stale(bs));
    EXPECT_EQ(bs->form, 1) << "the cached form is the caller's: removal leaves it";
    del(bs);
}

TEST(KnotRemoval, RemKnRedRemovesEveryRemovableKnot)
{
    ks_spline *bs = cubic4();
    ks_spline *ref = cubic4();
    ks_bs_add_kn_eps(0.25, 1, bs, KS_tol_knot);
    ks_bs_add_kn_eps(2.5, 2, bs, KS_tol_knot);
    ks_bs_add_kn_eps(3.75, 3, bs, KS_tol_knot);
    ASSERT_EQ(bs->n, 10);
    // The result says whether anything was removed, not how many: six knots go here, from 10 spans
    // back to 4, and the answer is 1. The genuine knots 1, 2 and 3 stay because they exceed the
    // tolerance.
    EXPECT_EQ(ks_bs_rem_kn_red(bs, KS_tol_dist), 1);
    EXPECT_EQ(bs->n, 4);
    EXPECT_EQ(knots(bs), knots(ref));
    expect_near_all(points(bs), points(ref), 1e-12);
    EXPECT_EQ(bs->node, bs->node0);
    EXPECT_TRUE(layout_ok(bs));
    // Nothing more to remove.
    bs->node = node_at(bs, 2);
    EXPECT_EQ(ks_bs_rem_kn_red(bs, KS_tol_dist), 0);
    EXPECT_EQ(bs->node, bs->node0);
    EXPECT_EQ(bs->n, 4);
    del(bs);
    del(ref);
}

TEST(KnotRemoval, RemKnMultRemovesEmptyEndSpans)
{
    // An empty first span: the surplus start node goes, with P0.
    ks_spline *bs = make_spline(2, 3, 0, 0, {0, 0, 0, 0, 1, 2, 2, 2},
                                {9, 9, 0, 0, 1, 2, 3, 2, 4, 0, 5, 1});
    ks_spline *ref = make_spline(2, 3, 0, 0, {0, 0, 0, 1, 2, 2, 2}, {0, 0, 1, 2, 3, 2, 4, 0, 5, 1});
    // Unlike ks_bs_rem_kn_red, this call returns a count. The input has three spans, the first
    // from 0 to 0, and dropping it takes the point (9, 9) along.
    EXPECT_EQ(ks_bs_rem_kn_mult(bs), 1);
    EXPECT_EQ(bs->n, 2);
    EXPECT_TRUE(layout_ok(bs));
    EXPECT_EQ(knots(bs), knots(ref));
    EXPECT_EQ(points(bs), points(ref));
    EXPECT_EQ(bs->node, bs->node0);
    del(bs);

    // An empty last span.
    bs = make_spline(2, 3, 0, 0, {0, 0, 0, 1, 2, 2, 2, 2}, {0, 0, 1, 2, 3, 2, 4, 0, 5, 1, 9, 9});
    EXPECT_EQ(ks_bs_rem_kn_mult(bs), 1);
    EXPECT_TRUE(layout_ok(bs));
    EXPECT_EQ(knots(bs), knots(ref));
    EXPECT_EQ(points(bs), points(ref));
    del(bs);
    del(ref);

    // Degree 1 at both ends.
    bs = make_spline(1, 1, 0, 0, {0, 0, 1, 1}, {7, 0, 1, 8});
    // The spans are 0 to 0, 0 to 1 and 1 to 1. Both empty ones go, with the outer points 7 and 8,
    // and the middle one is left.
    EXPECT_EQ(ks_bs_rem_kn_mult(bs), 2);
    EXPECT_EQ(bs->n, 1);
    EXPECT_TRUE(layout_ok(bs));
    EXPECT_EQ(points(bs), (std::vector<double>{0, 1}));
    del(bs);

    // An empty domain.
    bs = make_spline(1, 2, 0, 0, {0, 0, 0, 0}, {1, 2, 3});
    // Every knot is 0, so removing empty spans would leave no curve at all. The call reports -1
    // and keeps the single span.
    EXPECT_EQ(ks_bs_rem_kn_mult(bs), -1);
    EXPECT_EQ(bs->n, 1);
    del(bs);
}

TEST(KnotRemoval, RemKnMultCutsInteriorRunsToTheDegree)
{
    KsCountingMemory mem;
    ks_spline *bs = cubic4();
    ks_spline *ref = cubic4();
    ASSERT_EQ(ks_bs_add_kn_eps(1.5, 5, bs, KS_tol_knot), 5);
    // A run longer than the degree holds repeated points, so cutting 5 down to 3 leaves the curve
    // unchanged. The span count goes from 9 to 7.
    EXPECT_EQ(ks_bs_rem_kn_mult(bs), 2);
    EXPECT_EQ(bs->n, 7);
    EXPECT_EQ(ks_mlt_kn_bs(node_with(bs, 1.5)), 3);
    EXPECT_TRUE(layout_ok(bs));
    EXPECT_LT(max_gap(bs, ref, 0, 4), 1e-14);
    EXPECT_EQ(ks_bs_rem_kn_mult(bs), 0);
    del(bs);
    del(ref);
    EXPECT_EQ(mem.wrong_sizes(), 0);
    EXPECT_EQ(mem.live(), 0u);
}

// ------------------------------------------------------------ periodic removal

TEST(PeriodicRemoval, AKnotInsertedNearTheSeamComesOutPeriodically)
{
    for (double t : {0.5, 1.5, 3.5, 4.5, 2.5}) {
        SCOPED_TRACE(t);
        KsCountingMemory mem;
        ks_spline *bs = periodic_cubic();
        ks_spline *ref = periodic_cubic();
        // Inserting with the periodic variant keeps the wrapped data consistent, so the removal
        // starts from valid periodic input.
        ASSERT_EQ(ks_bsp_add_kn_eps(t, 1, bs, KS_tol_knot), 1);
        bs->node = node_with(bs, t);
        EXPECT_EQ(ks_bs_rem_knot(bs, KS_tol_dist, 1), 1);
        EXPECT_EQ(bs->n, 5);
        EXPECT_TRUE(layout_ok(bs));
        EXPECT_TRUE(periodic_ok(bs, 1e-13));
        EXPECT_EQ(bs->form, 2);
        expect_near_all(knots(bs), knots(ref), 1e-13);
        expect_near_all(points(bs), points(ref), 1e-12);
        del(bs);
        del(ref);
        EXPECT_EQ(mem.wrong_sizes(), 0);
        EXPECT_EQ(mem.live(), 0u);
    }
}

TEST(PeriodicRemoval, AFormNotYetComputedIsWorkedOutFirst)
{
    ks_spline *bs = periodic_cubic();
    ks_spline *ref = periodic_cubic();
    ASSERT_EQ(ks_bsp_add_kn_eps(4.5, 1, bs, KS_tol_knot), 1);
    // Whether the wrapped data need rebuilding depends on the form, so removal cannot go ahead
    // with -2. It stores the computed value, which is why 2 is expected afterwards.
    bs->form = -2;
    ks_cnode *knot = node_with(bs, 4.5);
    bs->node = knot;
    EXPECT_EQ(ks_bs_rem_knot(bs, KS_tol_dist, 1), 1);
    EXPECT_EQ(bs->form, 2);
    EXPECT_TRUE(periodic_ok(bs, 1e-13));
    expect_near_all(points(bs), points(ref), 1e-12);
    del(bs);
    del(ref);
}

TEST(PeriodicRemoval, SharingAcrossTheSeamFollowsTheSource)
{
    // A double knot near the start: taking one of them out splits the
    // mirrored pair beyond the end.
    ks_spline *bs = periodic_cubic();
    ks_spline *ref = periodic_cubic();
    ASSERT_EQ(ks_bsp_add_kn_eps(0.5, 2, bs, KS_tol_knot), 2);
    ASSERT_EQ(ks_bsp_add_kn_eps(0.5, 1, ref, KS_tol_knot), 1);
    // With the double knot, both nodes past the end read 5.5 and share one double. After the
    // removal they must read 5.5 and 6 from two doubles; a write through the shared one would
    // change both.
    bs->node = node_with(bs, 0.5);
    EXPECT_EQ(ks_bs_rem_knot(bs, KS_tol_dist, 1), 1);
    EXPECT_TRUE(layout_ok(bs));
    EXPECT_TRUE(periodic_ok(bs, 1e-13));
    EXPECT_EQ(sharing(bs), sharing(ref));
    expect_near_all(knots(bs), knots(ref), 1e-13);
    expect_near_all(points(bs), points(ref), 1e-12);
    del(bs);
    del(ref);

    // A knot removed just before a double knot: the double knot slides into
    // the mirrored place, whose two nodes must then share one double.
    bs = periodic_cubic();
    ref = periodic_cubic();
    ASSERT_EQ(ks_bsp_add_kn_eps(0.5, 1, bs, KS_tol_knot), 1);
    // Knot 1 is there once already, so one node is added. Past the end the knots now read 5.5 and
    // 6; when 0.5 goes they become 6 and 6.
    ASSERT_EQ(ks_bsp_add_kn_eps(1.0, 2, bs, KS_tol_knot), 1);
    ASSERT_EQ(ks_bsp_add_kn_eps(1.0, 2, ref, KS_tol_knot), 1);
    bs->node = node_with(bs, 0.5);
    EXPECT_EQ(ks_bs_rem_knot(bs, KS_tol_dist, 1), 1);
    EXPECT_TRUE(layout_ok(bs));
    EXPECT_TRUE(periodic_ok(bs, 1e-13));
    EXPECT_EQ(sharing(bs), sharing(ref));
    expect_near_all(knots(bs), knots(ref), 1e-13);
    expect_near_all(points(bs), points(ref), 1e-12);
    del(bs);
    del(ref);
}

TEST(PeriodicRemoval, ForcedRemovalAtTheSeamRemakesTheSeam)
{
    // A genuine knot near the start of a periodic cubic: mode 1 keeps it,
    // mode 2 removes it and the wrapped data are made periodic again.
    ks_spline *bs = periodic_cubic();
    bs->node = node_at(bs, 1);
    // The knot at 1 really bends this curve, so removing it breaks the tolerance.
    EXPECT_EQ(ks_bs_rem_knot(bs, KS_tol_dist, 1), 0);
    EXPECT_EQ(bs->n, 5);
    EXPECT_EQ(ks_bs_rem_knot(bs, KS_tol_dist, 2), 1);
    EXPECT_EQ(bs->n, 4);
    EXPECT_TRUE(layout_ok(bs));
    EXPECT_TRUE(periodic_ok(bs, 1e-14));
    del(bs);

    // And near the end.
    bs = periodic_cubic();
    // Knot 4 is mirrored at -1, so this time the data before the start have to be rebuilt.
    bs->node = node_at(bs, 4);
    EXPECT_EQ(ks_bs_rem_knot(bs, KS_tol_dist, 2), 1);
    EXPECT_EQ(bs->n, 4);
    EXPECT_TRUE(layout_ok(bs));
    EXPECT_TRUE(periodic_ok(bs, 1e-14));
    del(bs);
}

TEST(PeriodicRemoval, WithFewerSpansThanTheDegreeForcedRemovalRefitsOrChangesNothing)
{
    // Periodic cubic with two spans: P2 = P0, P3 = P1, P4 = P0.
    KsCountingMemory mem;
    ks_spline *bs =
        make_spline(2, 3, 0, 2, {-2, -1, 0, 1, 2, 3, 4}, {1, 0, 0, 1, 1, 0, 0, 1, 1, 0});
    const std::vector<double> k = knots(bs);
    const std::vector<double> p = points(bs);
    // Taken before the removal, since the old curve is gone when the value is needed.
    const std::vector<double> start = eval(bs, 0.0);
    bs->node = node_at(bs, 1);
    // Every allocation refused in turn: the removal gives 0 and the spline
    // is as it was.
    for (long a = 0;; ++a) {
        // Step a lets a allocations through and refuses the next one, so successive rounds fail at
        // later and later points of the removal.
        mem.fail_once(a);
        const int r = ks_bs_rem_knot(bs, KS_tol_dist, 2);
        // No refusal means the call needed no more than a allocations and ran to its end. That is
        // what stops the loop, which has no bound of its own.
        if (mem.refusals() == 0) {
            // The forced removal leaves one span, every control point tied to
            // the start point of the old curve.
            EXPECT_EQ(r, 1);
            break;
        }
        EXPECT_EQ(r, 0) << a;
        EXPECT_EQ(knots(bs), k) << a;
        EXPECT_EQ(points(bs), p) << a;
        EXPECT_EQ(bs->n, 2) << a;
        // The cursor is put back so that the next round asks for the same knot whatever the failed
        // call did with it.
        bs->node = node_at(bs, 1);
    }
    EXPECT_EQ(bs->n, 1);
    EXPECT_TRUE(periodic_ok(bs, 1e-9));
    // With one span and degree 3, periodicity demands P1 = P0, P2 = P1 and P3 = P2. All four
    // points coincide and the curve shrinks to a single point.
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(node_at(bs, i)->Pw[0], start[0], 1e-12);
        EXPECT_NEAR(node_at(bs, i)->Pw[1], start[1], 1e-12);
    }
    EXPECT_TRUE(layout_ok(bs));
    del(bs);
    EXPECT_EQ(mem.wrong_sizes(), 0);
    EXPECT_EQ(mem.live(), 0u);
}

TEST(PeriodicRemoval, WithFewerSpansThanTheDegreeAnInsertedKnotComesOutByRefit)
{
    // Periodic quintic over three unequal spans in 3-D: insertion leaves
    // four spans, still fewer than the degree, so removal refits.
    const int m = 5;
    // The steps add up to a period of 3.25. The parameters tried below, 0.4, 1.3 and 2.9, fall one
    // into each span.
    const std::vector<double> steps = {1.0, 0.75, 1.5};
    const std::vector<double> k = periodic_knot_vector(m, steps);
    std::vector<double> p = {2, 0, 0.5, -1, 1.5, -0.5, -0.5, -2, 1};
    // Three points are given and five more are needed. As the degree exceeds the span count, the
    // wrap goes round more than once: point 6 repeats point 0, as point 3 does.
    for (int i = 0; i < m; ++i)
        for (int e = 0; e < 3; ++e)
            p.push_back(p[3 * (i % 3) + e]);
    for (double t : {0.4, 1.3, 2.9}) {
        SCOPED_TRACE(t);
        KsCountingMemory mem;
        ks_spline *bs = make_spline(3, m, 0, 2, k, p);
        ks_spline *ref = make_spline(3, m, 0, 2, k, p);
        ASSERT_EQ(ks_bsp_add_kn_eps(t, 1, bs, KS_tol_knot), 1);
        ASSERT_EQ(bs->n, 4);
        bs->node = node_with(bs, t);
        EXPECT_EQ(ks_bs_rem_knot(bs, KS_tol_dist, 1), 1);
        EXPECT_EQ(bs->n, 3);
        EXPECT_EQ(bs->form, 2);
        EXPECT_TRUE(layout_ok(bs));
        EXPECT_TRUE(periodic_ok(bs, 1e-9));
        expect_near_all(knots(bs), knots(ref), 1e-13);
        expect_near_all(points(bs), points(ref), 1e-9);
        // Thirty-one samples cover the whole period, both ends of the seam included, so the curve
        // itself is compared as well as its data.
        for (int i = 0; i <= 30; ++i)
            expect_near_all(eval(bs, 3.25 * i / 30), eval(ref, 3.25 * i / 30), 1e-9);
        del(bs);
        del(ref);
        EXPECT_EQ(mem.wrong_sizes(), 0);
        EXPECT_EQ(mem.live(), 0u);
    }
}
