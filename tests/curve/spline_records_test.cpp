// Elementary spline and curve record operations: copies, moves, node
// walking, weight forms, flags, dimension changes and joining ends.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "curve/procedural/procedural_spline.h"
#include "eval/spline_rational.h"
#include "curve/records/spline_records.h"
#include "eval/curve_eval.h"
#include "ks_test.h"
#include "object/point/box.h"
#include "object/curve/curve_record.h"
#include "object/model/derived_data.h"
#include "object/model/generic.h"
#include "core/hooks.h"
#include "object/spline/spline_record.h"
#include "object/model/temp_pools.h"
#include "owned_objects.h"
#include "spline_fixtures.h"

namespace {

// The evaluator takes the generic object type, so a spline pointer must be cast before point_at or
// a test can hand it over.
ks_ob *ob(ks_spline *bs) { return reinterpret_cast<ks_ob *>(bs); }

// A clamped cubic in 2-D with a double interior knot: knots
// 0 0 [0] 1 2 2 [3] 3 3 (node0 bracketed, noden the first 3), n = 4, with
// seven control points.
ks_spline *cubic_with_double_knot(int rat = 0)
{
    // push_point appends one stored point: plain coordinates for rat 0, coordinates and a separate
    // weight for rat 1, coordinates already multiplied by the weight for rat -1. The same table
    // therefore describes one curve in both weighted forms.
    std::vector<double> pts;
    const double P[7][2] = {{0, 0}, {1, 2}, {2, 3}, {3, 1}, {4, 0}, {5, 2}, {6, 1}};
    // The weights add up to 9.5 over seven points, which is where the factor 7 / 9.5 in the
    // normalising test comes from. Changing one here means changing that test too.
    const double w[7] = {1.0, 2.0, 0.5, 1.0, 3.0, 1.0, 1.0};
    for (int i = 0; i < 7; ++i)
        push_point(pts, {P[i][0], P[i][1]}, rat ? w[i] : 1.0, rat);
    // The counts must agree: n + m points and n + 2m - 1 knots. Here 4 + 3 = 7 points and 4 + 6 -
    // 1 = 9 knots, the double knot at 2 adding a span of zero length to n.
    return make_spline(2, 3, rat, 0, {0, 0, 0, 1, 2, 2, 3, 3, 3}, pts);
}

// Evaluates through the public evaluator into dim doubles. The result holds no weight, so points
// can be compared across rat 0, 1 and -1.
std::vector<double> point_at(ks_spline *bs, double t)
{
    std::vector<double> P(bs->dim);
    EXPECT_GE(ks_eval_bs_0(t, ob(bs), P.data()), 0);
    return P;
}

// Stored knot pointers from the first node: which nodes share a double.
std::vector<bool> sharing(const ks_spline *bs)
{
    std::vector<bool> s;
    // Addresses are compared, not values: two nodes with equal knots held in separate doubles
    // count as not sharing. The first entry is false because the leftmost node has no predecessor.
    for (ks_cnode *c = ks_cnd_bs_left(bs); c; c = c->next)
        s.push_back(c->prev && c->prev->t == c->t);
    return s;
}

// ------------------------------------------------------------------ copies

TEST(SplineRecords, CopyKeepsKnotSharingPointsStaleBoxAndDropsDerivedData)
{
    SplinePtr bs(cubic_with_double_knot(1));
    add_box(bs.get());
    // Only coordinate 0 is turned inside out. A copy that recomputed or repaired the box would
    // lose the 7 and -7 looked for below, while coordinate 1 keeps the -1 that add_box gave it.
    bs->box->min[0] = 7.0; // stale: min above max, copied as it is
    bs->box->max[0] = -7.0;
    void *data = ks_al_mem(16);
    ASSERT_EQ(ks_sub_str_add(&bs->sub, data, 99, 16, 3), 1);
    // The cursor is moved off the first node so that the check on cp->node can tell a reset cursor
    // from a copied one.
    bs->node = node_at(bs.get(), 2);

    // The curve is open, so computing the form would give 0. Finding 1 in the copy proves that a
    // known value is passed on without being worked out again.
    bs->form = 1; // taken as it is once known
    SplinePtr cp(ks_bs_copy(bs.get(), nullptr, nullptr));
    ASSERT_TRUE(cp);
    EXPECT_EQ(cp->form, 1);
    EXPECT_EQ(cp->dim, 2);
    EXPECT_EQ(cp->m, 3);
    EXPECT_EQ(cp->n, 4);
    EXPECT_EQ(cp->rat, 1);
    EXPECT_EQ(spline_knots(cp.get()), spline_knots(bs.get()));
    EXPECT_EQ(sharing(cp.get()), sharing(bs.get()));
    // Both chains are walked in step. Equal knot values with different addresses mean that
    // deleting one spline leaves the other's knots alone.
    for (ks_cnode *a = ks_cnd_bs_left(bs.get()), *b = ks_cnd_bs_left(cp.get()); a; a = a->next, b = b->next)
        EXPECT_NE(a->t, b->t) << "the copy has its own knots";
    EXPECT_EQ(control_points(cp.get()), control_points(bs.get()));
    ASSERT_NE(cp->box, nullptr);
    EXPECT_EQ(cp->box->min[0], 7.0);
    EXPECT_EQ(cp->box->max[0], -7.0);
    EXPECT_EQ(cp->box->min[1], -1.0);
    EXPECT_EQ(cp->sub, nullptr);
    EXPECT_EQ(cp->node, cp->node0);
    EXPECT_EQ(cp->next, cp.get()) << "a lone ring";
}

TEST(SplineRecords, CopyComputesTheFormFirst)
{
    SplinePtr bs(cubic_with_double_knot());
    // The value -2 marks the form as not yet known. The copy works it out and stores it in the
    // source as well, so copying can write to the spline being copied.
    bs->form = -2;
    SplinePtr cp(ks_bs_copy(bs.get(), nullptr, nullptr));
    ASSERT_TRUE(cp);
    EXPECT_EQ(bs->form, 0) << "an open curve";
    EXPECT_EQ(cp->form, 0);
}

TEST(SplineRecords, CopyLinksIntoTheRingGiven)
{
    SplinePtr a(clamped_spline(1, {0, 1}, {{0, 0}, {1, 0}}));
    // The third argument names the spline the copy goes after, the second the one it goes before.
    // With both null the copy is a ring of its own.
    ks_spline *b = ks_bs_copy(a.get(), nullptr, a.get());
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->next, b);
    EXPECT_EQ(b->next, a.get());
    EXPECT_EQ(a->prev, b);
    ks_spline *c = ks_bs_copy(a.get(), b, nullptr); // between a and b
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(a->next, c);
    EXPECT_EQ(c->next, b);
    EXPECT_EQ(b->prev, c);
    EXPECT_EQ(ks_bs_copy(nullptr, nullptr, nullptr), nullptr);
    // Deleting a spline also unlinks it, so after both copies are gone the first spline is again
    // its own neighbour. They are plain pointers because the test deletes them itself.
    ks_db_bs(&c);
    ks_db_bs(&b);
    EXPECT_EQ(a->next, a.get());
}

TEST(SplineRecords, CopyIsWholeOrNothingWhenMemoryRunsOut)
{
    SplinePtr bs(cubic_with_double_knot(-1));
    add_box(bs.get());
    SplinePtr ring(clamped_spline(1, {0, 1}, {{0, 0}, {1, 0}}));
    // Refuses one allocation, a later one on each pass, until a pass completes with nothing
    // refused. This reaches each point where the copy can fail without the test knowing how many
    // there are.
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        mem.fail_once(k);
        ks_spline *cp = ks_bs_copy(bs.get(), nullptr, ring.get());
        if (cp) {
            EXPECT_EQ(mem.refusals(), 0);
            EXPECT_EQ(control_points(cp), control_points(bs.get()));
            // The copy is deleted while mem still counts, so the totals also show that deleting
            // gives back everything the copy took.
            ks_db_bs(&cp);
            EXPECT_EQ(mem.allocations(), mem.frees());
            break;
        }
        EXPECT_EQ(mem.allocations(), mem.frees()) << "refusal " << k;
        EXPECT_EQ(ring->next, ring.get()) << "a failed copy leaves no trace in the ring";
        EXPECT_EQ(mem.wrong_sizes(), 0);
    }
}

// A one-span rational quadratic in 3-D over [2, 5].
ks_spline *quadratic_span()
{
    std::vector<double> pts;
    // The weights 1, 0.5 and 2 differ so that a copy that lost or swapped a weight would change
    // the curve as well as the stored points.
    push_point(pts, {1, 0, 0}, 1.0, 1);
    push_point(pts, {1, 1, 0}, 0.5, 1);
    push_point(pts, {0, 1, 1}, 2.0, 1);
    return make_spline(3, 2, 1, 0, {2, 2, 5, 5}, pts, KS_BEZIER);
}

TEST(SplineRecords, BezCopyFromThePoolAndIntoAGivenSpline)
{
    SplinePtr bez(quadratic_span());
    bez->form = 0;
    // With a null target the spline comes from the pool, and it goes back through ks_Bez_ret at
    // the end of the test instead of ks_db_bs.
    ks_spline *cp = ks_Bez_copy(bez.get(), nullptr);
    ASSERT_NE(cp, nullptr);
    EXPECT_EQ(cp->m, 2);
    EXPECT_EQ(cp->rat, 1);
    EXPECT_EQ(cp->dim, 3);
    EXPECT_EQ(cp->ctype, KS_BEZIER);
    EXPECT_EQ(cp->box, nullptr) << "bez has no box, so the copy has none";
    EXPECT_EQ(*cp->node0->t, 2.0);
    EXPECT_EQ(*cp->noden->t, 5.0);
    EXPECT_EQ(spline_knots(cp), spline_knots(bez.get()));
    EXPECT_EQ(control_points(cp), control_points(bez.get()));
    EXPECT_EQ(cp->node, cp->node0);
    // Equal stored data is not quite enough: evaluating at both ends and inside the span also
    // exercises the links between the copied nodes and points.
    for (double t : {2.0, 3.1, 5.0})
        expect_near_all(point_at(cp, t), point_at(bez.get(), t), 1e-14);

    // Into a given spline of the same degree and point size: a plain 4-D
    // quadratic holds rational 3-D points.
    SplinePtr out(make_spline(4, 2, 0, 0, {0, 0, 1, 1}, std::vector<double>(12, 9.0)));
    add_box(out.get());
    void *data = ks_al_mem(8);
    // The target carries derived data of its old shape, which would be wrong for the new contents.
    // The copy must free it as well as replace the points.
    ASSERT_EQ(ks_sub_str_add(&out->sub, data, 99, 8, 3), 1);
    add_box(bez.get());
    bez->box->min[2] = -3.0;
    EXPECT_EQ(ks_Bez_copy(bez.get(), out.get()), out.get());
    EXPECT_EQ(out->dim, 3);
    EXPECT_EQ(out->rat, 1);
    EXPECT_EQ(out->ctype, KS_BEZIER);
    EXPECT_EQ(out->sub, nullptr);
    EXPECT_EQ(out->box, nullptr) << "a box of four coordinates cannot hold three";
    EXPECT_EQ(control_points(out.get()), control_points(bez.get()));
    EXPECT_EQ(spline_knots(out.get()), spline_knots(bez.get()));

    // Same dimension: the box corners are copied.
    SplinePtr out3(quadratic_span());
    add_box(out3.get());
    EXPECT_EQ(ks_Bez_copy(bez.get(), out3.get()), out3.get());
    EXPECT_EQ(out3->box->min[2], -3.0);

    ks_Bez_ret(&cp);
}

TEST(SplineRecords, BezCopyRefusesSplinesOfAnotherShape)
{
    SplinePtr bez(quadratic_span());
    // Each target misses one condition. The cubic has the right point size (4 doubles) but four
    // points, plain3 has three points of 3 doubles, and two_spans has the right degree and point
    // size but n = 2.
    SplinePtr cubic(make_spline(3, 3, 1, 0, {0, 0, 0, 1, 1, 1}, std::vector<double>(16, 1.0)));
    SplinePtr plain3(make_spline(3, 2, 0, 0, {0, 0, 1, 1}, std::vector<double>(9, 1.0)));
    SplinePtr two_spans(make_spline(3, 2, 1, 0, {0, 0, 1, 2, 2}, std::vector<double>(16, 1.0)));
    // Taken before the refused copies, to show that the shape is tested before the target is
    // written to.
    const auto before = control_points(plain3.get());
    EXPECT_EQ(ks_Bez_copy(bez.get(), cubic.get()), nullptr) << "another degree";
    EXPECT_EQ(ks_Bez_copy(bez.get(), plain3.get()), nullptr) << "points one double short";
    EXPECT_EQ(control_points(plain3.get()), before);
    EXPECT_EQ(ks_Bez_copy(bez.get(), two_spans.get()), nullptr);
    EXPECT_EQ(ks_Bez_copy(two_spans.get(), nullptr), nullptr) << "not one span";
    EXPECT_EQ(ks_Bez_copy(nullptr, nullptr), nullptr);
}

// A procedural evaluator for tests: the straight line P(t) = (t, 2t, 0),
// whatever the control net says.
int line_eval(double t, int nd, ks_spline *, double **P)
{
    for (int k = 0; k <= nd; ++k) {
        // A caller may leave out an order of derivative by passing null in its place, so each slot
        // is tested before it is written.
        if (!P[k])
            continue;
        // Order 0 gives the point, order 1 the constant direction (1, 2, 0), and higher orders are
        // zero. At t = 3 the point is (3, 6, 0), which the control net cannot give because its
        // coordinates lie between 0 and 1 and its weights are positive.
        P[k][0] = k == 0 ? t : k == 1 ? 1.0 : 0.0;
        P[k][1] = k == 0 ? 2 * t : k == 1 ? 2.0 : 0.0;
        P[k][2] = 0.0;
    }
    return 0;
}

// Counts calls of count_free across the whole program, so a test that reads it sets it to zero
// first.
int g_frees = 0;
void count_free(ks_prc_bs *record, int, int)
{
    ++g_frees;
    // The free function wants the address of a pointer, so a local is passed. The 32 must equal
    // the size allocated in procedural_span, since the allocator is told the size on release.
    void *mem = record->data;
    ks_dal_mem(&mem, 32);
}

ks_spline *procedural_span()
{
    ks_spline *bez = quadratic_span();
    void *data = ks_al_mem(32);
    ks_prc_bs *rec = ks_prc_bs_bld(bez, 0.0, 1, nullptr, data, line_eval, count_free);
    // Once added, the record belongs to the spline's list of derived data and goes with the
    // spline. A failure is reported but the spline is still returned, so the caller has something
    // to delete.
    if (!rec || ks_sub_str_add(&bez->sub, rec, KS_SUB_PRC_SPLINE, sizeof(ks_prc_bs), 2) != 1)
        ADD_FAILURE() << "no procedural record";
    return bez;
}

TEST(SplineRecords, BezCopyCarriesTheEvaluatorBeyondTheOriginal)
{
    g_frees = 0;
    ks_spline *bez = procedural_span();
    ks_spline *cp = ks_Bez_copy(bez, nullptr);
    ASSERT_NE(cp, nullptr);
    EXPECT_EQ(ks_q_bs_prc(cp), 1);
    // The original goes first on purpose. If the copy merely pointed at the data without being
    // counted as a holder, count_free would run here and the evaluation below would use freed
    // memory.
    ks_db_bs(&bez);
    EXPECT_EQ(g_frees, 0) << "the copy still holds the data";
    double P[3];
    ASSERT_GE(ks_eval_bs_0(3.0, ob(cp), P), 0);
    EXPECT_EQ(P[0], 3.0);
    EXPECT_EQ(P[1], 6.0);
    EXPECT_EQ(P[2], 0.0);
    ks_Bez_ret(&cp);
    EXPECT_EQ(g_frees, 1) << "the last holder frees the data, once";

    // ks_bs_copy does not carry the evaluator.
    bez = procedural_span();
    ks_spline *plain = ks_bs_copy(bez, nullptr, nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(ks_q_bs_prc(plain), 0);
    ks_db_bs(&plain);
    // ks_bs_copy left the copy without a record, so deleting that copy frees nothing. The second
    // count comes from deleting the original.
    ks_db_bs(&bez);
    EXPECT_EQ(g_frees, 2);
}

TEST(SplineRecords, BezCopyFailsCleanlyWhenMemoryRunsOut)
{
    g_frees = 0;
    ks_spline *bez = procedural_span();
    SplinePtr out(quadratic_span());
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        mem.fail_once(k);
        ks_spline *cp = ks_Bez_copy(bez, nullptr);
        // A refused pass must give back whatever it had taken, including a partly made evaluator
        // record, before the next k is tried.
        if (!cp) {
            EXPECT_EQ(mem.allocations(), mem.frees()) << "refusal " << k;
            continue;
        }
        EXPECT_EQ(ks_q_bs_prc(cp), 1);
        ks_Bez_ret(&cp);
        break;
    }
    // The second round copies into an existing spline. That target survives a refusal, so what
    // matters is that it is left without an evaluator, not that its old points are kept.
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        mem.fail_once(k);
        ks_spline *cp = ks_Bez_copy(bez, out.get());
        EXPECT_EQ(mem.wrong_sizes(), 0);
        if (cp) {
            EXPECT_EQ(ks_q_bs_prc(cp), 1);
            break;
        }
        EXPECT_EQ(ks_q_bs_prc(out.get()), 0) << "no half-made evaluator";
    }
    // After the successful pass both bez and out hold the data. Deleting bez leaves the count at
    // 0, and resetting out brings it to 1.
    ks_db_bs(&bez);
    EXPECT_EQ(g_frees, 0);
    out.reset();
    EXPECT_EQ(g_frees, 1);
}

// ---------------------------------------------------------------- transfer

TEST_F(BalancedMemoryTest, TransferMovesTheContentsAndDeletesTheSource)
{
    ks_spline *a = clamped_spline(1, {0, 1}, {{0, 0}, {1, 0}});
    // A second member in the ring shows that a transfer changes what a holds but not where a is
    // linked.
    ks_spline *other = ks_bs_copy(a, nullptr, a); // a ring of two
    add_box(a);
    ASSERT_EQ(ks_sub_str_add(&a->sub, ks_al_mem(8), 99, 8, 3), 1);
    ks_spline *b = cubic_with_double_knot(1);
    add_box(b);
    b->box->min[1] = -5.0;
    // Remembering the node address lets the test tell moving from copying: afterwards a must own
    // this very node.
    ks_cnode *b0 = b->node0;

    // The old contents of a, its box and its derived data are released, those of b take their
    // place, and the emptied record b is deleted and its pointer set to null.
    ks_bs_transfer(a, &b);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(a->next, other);
    EXPECT_EQ(other->next, a);
    EXPECT_EQ(a->m, 3);
    EXPECT_EQ(a->n, 4);
    EXPECT_EQ(a->rat, 1);
    EXPECT_EQ(a->form, 0);
    EXPECT_EQ(a->node0, b0);
    EXPECT_EQ(a->sub, nullptr);
    ASSERT_NE(a->box, nullptr);
    EXPECT_EQ(a->box->min[1], -5.0);
    EXPECT_EQ(spline_knots(a), std::vector<double>({0, 0, 0, 1, 2, 2, 3, 3, 3}));

    ks_bs_transfer(a, &b); // nothing to move
    ks_bs_transfer(a, nullptr);
    ks_spline *self = a;
    // Without a test for the same spline, freeing the target's contents first would destroy the
    // source too.
    ks_bs_transfer(a, &self);
    EXPECT_EQ(self, a) << "a spline does not move into itself";
    ks_spline *c = clamped_spline(1, {0, 1}, {{0, 0}, {1, 0}});
    // With no target the source must survive, so the caller still owns c and deletes it.
    ks_bs_transfer(nullptr, &c);
    EXPECT_NE(c, nullptr);
    ks_db_bs(&c);
    // Deletes the whole ring, which takes other along with a.
    ks_db_bs_loop(&a);
}

// ------------------------------------------------------------ node walking

TEST(SplineRecords, NodeWalkingByMode)
{
    // Nodes: 0 1 [2] 3 4 5 [6] 7 8 with knots 0 0 0 1 2 2 3 3 3.
    SplinePtr bs(cubic_with_double_knot());
    ks_spline *s = bs.get();
    EXPECT_EQ(ks_cnd_bs_left(s), node_at(s, -2));
    EXPECT_EQ(ks_cnd_bs_right(s), node_at(s, 6));
    EXPECT_EQ(ks_cnd_bs_left(nullptr), nullptr);
    EXPECT_EQ(ks_cnd_bs_right(nullptr), nullptr);

    struct Case {
        int from, mode, moved, to; // node offsets from node0
    };
    // Modes 1 and -1 go from one span of nonzero length to the next: from offset 1 (knot 1) mode 1
    // lands on 3, the last node at the double knot 2, and mode -1 goes back from 3 to 1. Offset 3
    // starts the last span, so mode 1 stops there. Mode 3 may go on to noden at 4, mode 2 to the
    // last node at 6, and mode -2 back to -2. Modes 0 and 7 do not move.
    const Case cases[] = {
        {0, 1, 1, 1},   {1, 1, 1, 3},  {3, 1, 0, 3},   {0, 3, 1, 1},  {3, 3, 1, 4},
        {4, 3, 0, 4},   {0, 2, 1, 1},  {6, 2, 0, 6},   {5, 2, 1, 6},  {3, -1, 1, 1},
        {1, -1, 1, 0},  {0, -1, 0, 0}, {4, -1, 1, 3},  {0, -2, 1, -1}, {-2, -2, 0, -2},
        {-2, -3, 0, -2}, {2, -3, 1, 1}, {2, 7, 0, 2},  {2, 0, 0, 2},
    };
    for (const Case &c : cases) {
        ks_cnode *cur = node_at(s, c.from);
        // The return value says whether the cursor moved, and a refused step must leave it where
        // it was, which is why those cases have equal from and to.
        EXPECT_EQ(ks_cnd_bs_next(s, &cur, c.mode), c.moved) << c.from << " mode " << c.mode;
        EXPECT_EQ(cur, node_at(s, c.to)) << c.from << " mode " << c.mode;
    }
    // The spline's own cursor when no cursor address is given.
    s->node = s->node0;
    EXPECT_EQ(ks_cnd_bs_next(s, nullptr, 1), 1);
    EXPECT_EQ(s->node, node_at(s, 1));
    EXPECT_EQ(ks_cnd_bs_next(nullptr, nullptr, 1), 0);
    ks_cnode *none = nullptr;
    // A cursor that is given but null is not replaced by the spline's own cursor; the call simply
    // reports no move.
    EXPECT_EQ(ks_cnd_bs_next(s, &none, 2), 0);
}

// ---------------------------------------------------- control-point forms

TEST(SplineRecords, RealFormLeavesWeightsZeroAndOneAndSetsRat)
{
    // Homogeneous points with weights 1, 0, 2 and 3. Dividing turns (4, 2, 2) into (2, 1, 2) and
    // (9, 3, 3) into (3, 1, 3).
    std::vector<double> pts = {2, 4, 1, /**/ 3, 6, 0, /**/ 4, 2, 2, /**/ 9, 3, 3};
    SplinePtr bs(make_spline(2, 3, -1, 0, {0, 0, 0, 1, 1, 1}, pts));
    ks_bs_to_real(bs.get());
    EXPECT_EQ(bs->rat, 1);
    const auto cp = control_points(bs.get());
    EXPECT_EQ(cp[0], std::vector<double>({2, 4, 1}));
    EXPECT_EQ(cp[1], std::vector<double>({3, 6, 0})) << "weight 0 left alone";
    EXPECT_EQ(cp[2], std::vector<double>({2, 1, 2}));
    EXPECT_EQ(cp[3], std::vector<double>({3, 1, 3}));
    ks_bs_to_real(bs.get()); // rat 1: no effect
    EXPECT_EQ(control_points(bs.get()), cp);
    // The way back is exact except at weight 0, where the coordinates 3 and 6 become 0. Converting
    // to real form and back therefore loses what such a point held.
    ks_bs_to_hom(bs.get());
    EXPECT_EQ(bs->rat, -1);
    EXPECT_EQ(control_points(bs.get())[2], std::vector<double>({4, 2, 2}));
    EXPECT_EQ(control_points(bs.get())[1], std::vector<double>({0, 0, 0}))
        << "multiplying by weight 0 is what the homogeneous form means";
    ks_bs_to_hom(nullptr);
    ks_bs_to_real(nullptr);
}

TEST(SplineRecords, WeightFormsRefuseValuesThatAreNotFinite)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (double bad : {nan, inf}) {
        // The bad value sits in the last point. If the values were tested while converting, the
        // first point would already be changed, from (2, 4) to (1, 2), when the refusal came.
        std::vector<double> pts = {2, 4, 2, /**/ 3, 6, bad};
        SplinePtr bs(make_spline(2, 1, -1, 0, {0, 1}, pts));
        const auto before = control_points(bs.get());
        ks_bs_to_real(bs.get());
        EXPECT_EQ(bs->rat, -1);
        // The form is set by hand, without converting the points, so that ks_bs_to_hom has
        // something to do and must refuse because of the value itself.
        bs->rat = 1;
        ks_bs_to_hom(bs.get());
        EXPECT_EQ(bs->rat, 1);
        EXPECT_EQ(control_points(bs.get())[0], before[0]);
        ks_bs_nrm_wts(bs.get());
        EXPECT_EQ(control_points(bs.get())[0], before[0]);
    }
}

TEST(SplineRecords, MakeRationalIsWholeOrNothing)
{
    SplinePtr bs(cubic_with_double_knot());
    ASSERT_EQ(ks_sub_str_add(&bs->sub, ks_al_mem(8), 99, 8, 3), 1);
    const auto before = control_points(bs.get());
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        mem.fail_once(k);
        // Zero means success here. Making room for a weight needs new storage for the points, so a
        // refusal part way must not leave some points of two doubles and others of three.
        const int r = ks_bs_make_rat(bs.get());
        if (r == 0) {
            EXPECT_EQ(mem.refusals(), 0);
            break;
        }
        EXPECT_EQ(r, 1);
        EXPECT_EQ(bs->rat, 0);
        EXPECT_EQ(control_points(bs.get()), before);
        EXPECT_NE(bs->sub, nullptr) << "nothing changed, nothing cleared";
        EXPECT_EQ(mem.allocations(), mem.frees());
        EXPECT_EQ(mem.wrong_sizes(), 0);
    }
    EXPECT_EQ(bs->rat, 1);
    EXPECT_EQ(bs->sub, nullptr);
    const auto after = control_points(bs.get());
    for (size_t i = 0; i < after.size(); ++i)
        EXPECT_EQ(after[i], std::vector<double>({before[i][0], before[i][1], 1.0}));
    // An already rational spline and a null one both count as success, since there is nothing left
    // to do.
    EXPECT_EQ(ks_bs_make_rat(bs.get()), 0);
    EXPECT_EQ(ks_bs_make_rat(nullptr), 0);
}

TEST(SplineRecords, CellChainWeightForms)
{
    double a[3] = {2, 4, 2}, b[3] = {3, 6, 0}, c[3] = {5, 5, 1}, d[3] = {8, 8, 4};
    // The chain lives on the stack and is linked by hand, because the function works on bare cells
    // without a spline around them.
    ks_cpoint cells[4] = {{nullptr, nullptr, a}, {nullptr, nullptr, b}, {nullptr, nullptr, c},
                          {nullptr, nullptr, d}};
    for (int i = 0; i < 3; ++i) {
        cells[i].next = &cells[i + 1];
        cells[i + 1].prev = &cells[i];
    }
    // A first argument of 0 divides by the weight and 1 multiplies. The point (2, 4, 2) becomes
    // (1, 2, 2), and the call below brings it back.
    ks_cpt_hom_real(0, cells, 3, 2); // the fourth cell is beyond count
    EXPECT_EQ(a[0], 1.0);
    EXPECT_EQ(a[1], 2.0);
    EXPECT_EQ(b[0], 3.0) << "weight 0 skipped";
    EXPECT_EQ(c[0], 5.0) << "weight 1 skipped";
    EXPECT_EQ(d[0], 8.0);
    ks_cpt_hom_real(1, cells, 10, 2); // stops at the chain's end
    EXPECT_EQ(a[0], 2.0);
    EXPECT_EQ(d[0], 32.0);
    EXPECT_EQ(d[2], 4.0);
    // The NaN is in the last of the four cells. Had the first been converted before it was found,
    // a[0] would be 4 instead of 2.
    d[2] = std::numeric_limits<double>::quiet_NaN();
    ks_cpt_hom_real(1, cells, 4, 2);
    EXPECT_EQ(a[0], 2.0) << "nothing changed";
}

TEST(SplineRecords, NormalisedWeightsKeepTheCurve)
{
    for (int rat : {1, -1}) {
        SplinePtr bs(cubic_with_double_knot(rat));
        std::vector<std::vector<double>> before;
        // Sampled before the change at the start, inside spans and at the double knot 2. A common
        // factor on the weights cancels in the division, so the same points must come back.
        for (double t : {0.0, 0.4, 1.5, 2.0, 2.9})
            before.push_back(point_at(bs.get(), t));
        const auto stored = control_points(bs.get());
        ks_bs_nrm_wts(bs.get());
        const auto cp = control_points(bs.get());
        double sum = 0.0;
        for (const auto &p : cp)
            sum += std::fabs(p[2]);
        // Normalised means that the absolute weights average 1, not that they add up to 1.
        EXPECT_NEAR(sum / 7.0, 1.0, 1e-15);
        const double s = 7.0 / 9.5; // weights 1 2 0.5 1 3 1 1
        for (size_t i = 0; i < cp.size(); ++i) {
            EXPECT_DOUBLE_EQ(cp[i][2], stored[i][2] * s);
            // With rat 1 the coordinates are stored apart from the weight and stay. With rat -1
            // they contain it and must be scaled by the same factor, or the curve would move.
            EXPECT_DOUBLE_EQ(cp[i][0], rat == 1 ? stored[i][0] : stored[i][0] * s);
        }
        int i = 0;
        for (double t : {0.0, 0.4, 1.5, 2.0, 2.9})
            expect_near_all(point_at(bs.get(), t), before[i++], 1e-13);
    }
    SplinePtr plain(cubic_with_double_knot());
    const auto cp = control_points(plain.get());
    ks_bs_nrm_wts(plain.get());
    EXPECT_EQ(control_points(plain.get()), cp);
}

// ------------------------------------------------------------------- flags

TEST(SplineRecords, FlagsFromTheShape)
{
    SplinePtr line(clamped_spline(1, {0, 1}, {{0, 0}, {1, 0}}));
    // Moving the cursor first makes the reset to node0 visible.
    line->node = line->node0->next;
    EXPECT_EQ(ks_set_flags_bs(line.get()), 0);
    EXPECT_EQ(line->ctype, KS_LINE);
    EXPECT_EQ(line->node, line->node0);

    SplinePtr bez(clamped_spline(2, {0, 1}, {{0, 0}, {1, 1}, {2, 0}}));
    ks_set_flags_bs(bez.get());
    EXPECT_EQ(bez->ctype, KS_BEZIER);

    SplinePtr cubic(cubic_with_double_knot());
    // A wrong type is set beforehand: the flags are worked out from degree and span count, and a
    // type that does not fit a curve of several spans must be cleared.
    cubic->ctype = KS_BEZIER;
    ks_set_flags_bs(cubic.get());
    EXPECT_EQ(cubic->ctype, 0);

    SplinePtr rline(quadratic_span());
    ks_set_flags_bs(rline.get());
    EXPECT_EQ(rline->ctype, KS_BEZIER);
}

TEST(SplineRecords, FlagsMakeTheStartWeightPositive)
{
    // Clamped start: the first weight decides; rat 1 negates weights only,
    // rat -1 whole points.
    for (int rat : {1, -1}) {
        std::vector<double> pts;
        push_point(pts, {0, 0}, -1.0, rat);
        push_point(pts, {1, 1}, -2.0, rat);
        push_point(pts, {2, 0}, -1.0, rat);
        SplinePtr bs(make_spline(2, 2, rat, 0, {0, 0, 1, 1}, pts));
        const auto p = point_at(bs.get(), 0.3);
        ks_set_flags_bs(bs.get());
        const auto cp = control_points(bs.get());
        EXPECT_EQ(cp[1][2], 2.0);
        // For rat 1 the stored x stays 1. For rat -1 it was 1 * -2 = -2 and becomes 2 together
        // with its weight, so x / w is still 1.
        EXPECT_EQ(cp[1][0], 1.0 * (rat == 1 ? 1.0 : 2.0));
        expect_near_all(point_at(bs.get(), 0.3), p, 1e-14);
    }
    // Unclamped start: the weight of the point at the start knot.  Knots
    // 0 1 [2] 3 4 5 6, weights -1 -1 -1 5 5: at t = 2 only the first three
    // weigh in, so the start weight is -1 although later weights are positive.
    std::vector<double> pts;
    for (double w : {-1.0, -1.0, -1.0, 5.0, 5.0})
        push_point(pts, {w, 1.0}, w, 1);
    SplinePtr open(make_spline(2, 3, 1, 0, {0, 1, 2, 3, 4, 5, 6}, pts));
    ks_set_flags_bs(open.get());
    EXPECT_EQ(control_points(open.get())[0][2], 1.0);
    // The sign change goes through the whole net, so the positive weight 5 becomes -5. Negating
    // just the weights active at the start would change the curve.
    EXPECT_EQ(control_points(open.get())[4][2], -5.0);
    // Positive start weight: nothing changes.
    ks_set_flags_bs(open.get());
    EXPECT_EQ(control_points(open.get())[0][2], 1.0);
    EXPECT_EQ(ks_set_flags_bs(nullptr), 0);
}

TEST(SplineRecords, FlagsOfAWideSplineEvaluateTheStartWeight)
{
    // Eleven coordinates and a weight do not fit the stack block.
    std::vector<double> pts;
    // At the start knot 2 the uniform cubic weighs the first three points by 1/6, 4/6 and 1/6. The
    // start weight is (-1 - 8 - 1) / 6 = -5/3, so the net is negated.
    const double ws[5] = {-1.0, -2.0, -1.0, 3.0, 3.0};
    for (double w : ws) {
        for (int i = 0; i < 11; ++i)
            pts.push_back(i);
        pts.push_back(w);
    }
    SplinePtr bs(make_spline(11, 3, 1, 0, {0, 1, 2, 3, 4, 5, 6}, pts));
    {
        KsCountingMemory mem;
        mem.refuse_allocations(true);
        // With memory refused the start weight cannot be evaluated, so the call reports 1 and
        // leaves the signs as they are. The same spline succeeds once mem has gone out of scope.
        EXPECT_EQ(ks_set_flags_bs(bs.get()), 1);
        EXPECT_EQ(control_points(bs.get())[0][11], -1.0) << "nothing changed";
    }
    EXPECT_EQ(ks_set_flags_bs(bs.get()), 0);
    EXPECT_EQ(control_points(bs.get())[0][11], 1.0);
}

// --------------------------------------------------------------- dimension

TEST(SplineRecords, DimensionUpAndDown)
{
    SplinePtr bs(cubic_with_double_knot(1));
    add_box(bs.get());
    bs->box->max[0] = 4.0;
    ASSERT_EQ(ks_sub_str_add(&bs->sub, ks_al_mem(8), 99, 8, 3), 1);
    const auto before = control_points(bs.get());
    // The new coordinate goes in behind the old ones but in front of the weight, which has to stay
    // last. Derived data goes because it was made for the old dimension.
    EXPECT_EQ(ks_bs_dim_up(bs.get(), 7.5), 0);
    EXPECT_EQ(bs->dim, 3);
    EXPECT_EQ(bs->sub, nullptr);
    auto cp = control_points(bs.get());
    for (size_t i = 0; i < cp.size(); ++i)
        EXPECT_EQ(cp[i], std::vector<double>({before[i][0], before[i][1], 7.5, before[i][2]}));
    ASSERT_NE(bs->box, nullptr);
    EXPECT_EQ(bs->box->min[2], 7.5);
    EXPECT_EQ(bs->box->max[2], 7.5);
    EXPECT_EQ(bs->box->max[0], 4.0);

    // Taking out coordinate 0 shifts the later ones down, in the points and in the box corners
    // alike: y becomes coordinate 0 and 7.5 becomes coordinate 1.
    EXPECT_EQ(ks_bs_dim_down(bs.get(), 0), 0);
    EXPECT_EQ(bs->dim, 2);
    cp = control_points(bs.get());
    for (size_t i = 0; i < cp.size(); ++i)
        EXPECT_EQ(cp[i], std::vector<double>({before[i][1], 7.5, before[i][2]}));
    EXPECT_EQ(bs->box->min[0], -1.0);
    EXPECT_EQ(bs->box->max[0], 1.0);
    EXPECT_EQ(bs->box->min[1], 7.5);

    EXPECT_EQ(ks_bs_dim_down(bs.get(), 2), 1) << "k beyond dim - 1";
    EXPECT_EQ(ks_bs_dim_down(bs.get(), -1), 1);
    EXPECT_EQ(ks_bs_dim_down(bs.get(), 1), 0);
    EXPECT_EQ(ks_bs_dim_down(bs.get(), 0), 1) << "the last coordinate stays";
    EXPECT_EQ(bs->dim, 1);
    // The new value is tested before the points are touched, so a NaN leaves the dimension at 1.
    EXPECT_EQ(ks_bs_dim_up(bs.get(), std::numeric_limits<double>::quiet_NaN()), 1);
    EXPECT_EQ(bs->dim, 1);
    EXPECT_EQ(ks_bs_dim_up(nullptr, 0.0), 1);
}

TEST(SplineRecords, DimensionUpFreesABoxThatIsNotValid)
{
    SplinePtr bs(cubic_with_double_knot());
    add_box(bs.get());
    // A box without extent in coordinate 0 counts as not valid. Going up frees it instead of
    // adding a coordinate to corners that mean nothing.
    bs->box->max[0] = bs->box->min[0]; // max[0] == min[0]
    EXPECT_EQ(ks_bs_dim_up(bs.get(), 1.0), 0);
    EXPECT_EQ(bs->box, nullptr);
    // dim down keeps a stale box, with its corners.
    add_box(bs.get());
    bs->box->min[0] = 2.0;
    bs->box->max[0] = -2.0;
    // Coordinate 1 is taken out, so the inverted pair 2 and -2 stays in coordinate 0 and the
    // corner -1 of the old coordinate 2 moves to place 1.
    EXPECT_EQ(ks_bs_dim_down(bs.get(), 1), 0);
    ASSERT_NE(bs->box, nullptr);
    EXPECT_EQ(bs->box->min[0], 2.0);
    EXPECT_EQ(bs->box->min[1], -1.0);
}

TEST(SplineRecords, DimensionChangesAreWholeOrNothing)
{
    for (int up : {1, 0}) {
        SplinePtr bs(cubic_with_double_knot(-1));
        add_box(bs.get());
        const auto before = control_points(bs.get());
        for (long k = 0;; ++k) {
            KsCountingMemory mem;
            mem.fail_once(k);
            const int r = up ? ks_bs_dim_up(bs.get(), 2.0) : ks_bs_dim_down(bs.get(), 1);
            // This holds after success too: new storage was allocated for the points and the box,
            // and the old storage, taken before mem began counting, was released in its place.
            EXPECT_EQ(mem.allocations(), mem.frees()) << "points replaced one for one";
            if (r == 0)
                break;
            EXPECT_EQ(mem.wrong_sizes(), 0);
            EXPECT_EQ(bs->dim, 2);
            EXPECT_EQ(control_points(bs.get()), before);
        }
        EXPECT_EQ(bs->dim, up ? 3 : 1);
    }
}

// A curve of two splines, 2-D, with a box.
ks_curve *two_spline_curve()
{
    ks_curve *crv = ks_bld_crv(2);
    ks_spline *a = cubic_with_double_knot(1);
    add_box(a);
    ks_spline *b = ks_bs_copy(a, nullptr, a);
    // The curve takes over the ring: bs0 is its first spline, bs its current one, and nbs must
    // equal the number of splines linked, here a and its copy b.
    crv->bs0 = a;
    crv->bs = a;
    crv->nbs = 2;
    crv->box = ks_bld_mmbox(2);
    crv->box->min[0] = crv->box->min[1] = 0.0;
    crv->box->max[0] = crv->box->max[1] = 5.0;
    (void)b;
    return crv;
}

TEST(SplineRecords, CurveDimensionChangesEverySplineOrNone)
{
    CurvePtr crv(two_spline_curve());
    const auto before = control_points(crv->bs0);
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        // A refusal may come when one spline is already finished. The checks on both splines and
        // on the curve then demand that the finished one is back at two coordinates.
        mem.fail_once(k);
        const int r = ks_crv_dim_up(crv.get(), -1.0);
        if (r == 0)
            break;
        EXPECT_EQ(mem.wrong_sizes(), 0);
        EXPECT_EQ(mem.allocations(), mem.frees()) << "refusal " << k;
        EXPECT_EQ(crv->dim, 2);
        EXPECT_EQ(crv->bs0->dim, 2);
        EXPECT_EQ(crv->bs0->next->dim, 2);
        EXPECT_EQ(control_points(crv->bs0->next), before);
    }
    EXPECT_EQ(crv->dim, 3);
    for (ks_spline *s : {crv->bs0, crv->bs0->next}) {
        EXPECT_EQ(s->dim, 3);
        // The second control point is (1, 2) with weight 2 in the rat 1 form, so the new -1 is
        // stored as it is, not multiplied by the weight.
        EXPECT_EQ(control_points(s)[1], std::vector<double>({1, 2, -1, 2}));
        EXPECT_EQ(s->box->min[2], -1.0);
    }
    EXPECT_EQ(crv->box->min[2], -1.0);
    EXPECT_EQ(crv->box->max[2], -1.0);

    EXPECT_EQ(ks_crv_dim_down(crv.get(), 3), 1);
    // Removing y leaves (1, -1) with weight 2, and the curve's box follows: its x limit 5 stays
    // and the limit -1 of the added coordinate moves to place 1.
    EXPECT_EQ(ks_crv_dim_down(crv.get(), 1), 0);
    EXPECT_EQ(crv->dim, 2);
    for (ks_spline *s : {crv->bs0, crv->bs0->next})
        EXPECT_EQ(control_points(s)[1], std::vector<double>({1, -1, 2}));
    EXPECT_EQ(crv->box->max[0], 5.0);
    EXPECT_EQ(crv->box->max[1], -1.0);

    // The curve's own box follows the same rule as a spline's: without extent in coordinate 0 it
    // is freed when the dimension goes up.
    crv->box->max[0] = crv->box->min[0];
    EXPECT_EQ(ks_crv_dim_up(crv.get(), 0.0), 0);
    EXPECT_EQ(crv->box, nullptr);
    EXPECT_EQ(ks_crv_dim_up(nullptr, 0.0), 1);
    EXPECT_EQ(ks_crv_dim_down(nullptr, 0), 1);
}

// -------------------------------------------------------------- align ends

TEST(SplineRecords, AlignMeetsAtTheMidpoint)
{
    SplinePtr a(cubic_with_double_knot(1));
    SplinePtr b(clamped_spline(1, {0, 1}, {{7, 4}, {9, 9}}));
    add_box(a.get());
    a->box->max[0] = 9.0;
    add_box(b.get());
    // The end of a is (6, 1) and the start of b is (7, 4), so both move to (6.5, 2.5).
    ks_bs_align(a.get(), b.get());
    EXPECT_EQ(control_points(a.get()).back(), std::vector<double>({6.5, 2.5, 1}))
        << "weight untouched";
    EXPECT_EQ(control_points(b.get()).front(), std::vector<double>({6.5, 2.5}));
    // Setting min above max marks the box as not valid while keeping its memory. The moved end
    // point may lie outside the old corners.
    EXPECT_GT(a->box->min[0], a->box->max[0]) << "box dropped";
    EXPECT_GT(b->box->min[0], b->box->max[0]);
    // Moving an end can open or close the curve, so the form goes back to unknown and is worked
    // out when next needed, as ks_bs_copy does.
    EXPECT_EQ(a->form, -2);
    ks_bs_align(a.get(), nullptr);
    ks_bs_align(nullptr, b.get());
}

} // namespace
