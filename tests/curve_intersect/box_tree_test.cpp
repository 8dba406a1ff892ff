// Box trees over curves (ring of splines, then spans) and over surfaces'
// arrays of bispans.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

#include "cox_de_boor.h"
#include "curve/editing/curve_edit.h"
#include "curve/records/curve_records.h"
#include "curve_intersect/trees/box_tree.h"
#include "curve_intersect/trees/span_record.h"
#include "ks_test.h"
#include "object/model/generic.h"
#include "object/point/box.h"
#include "owned_objects.h"
#include "random_surfaces.h"
#include "spline_fixtures.h"
#include "surface_fixtures.h"

namespace {

// A clamped spline of degree m through the ascending breaks (a break listed
// twice is a double knot) with random control points in [-1, 1]^dim; rat 1
// or -1 adds weights in [0.5, 2] stored as rat says.
ks_spline *random_spline(int dim, int m, const std::vector<double> &breaks, int rat, unsigned seed)
{
    // With m = 3 and breaks 0, 1, 2 the knots come out as 0 0 0 1 2 2 2: each end value stands m
    // times, not m + 1. That makes n + 2m - 1 = 7 knots for n + m = 5 control points.
    std::vector<double> knots;
    for (int i = 0; i < m - 1; ++i)
        knots.push_back(breaks.front());
    knots.insert(knots.end(), breaks.begin(), breaks.end());
    for (int i = 0; i < m - 1; ++i)
        knots.push_back(breaks.back());
    // n counts break intervals, including the empty one between the two copies of a double knot,
    // because each listed knot brings its own control point.
    const int n = static_cast<int>(breaks.size()) - 1;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> coord(-1.0, 1.0), weight(0.5, 2.0);
    std::vector<double> pts;
    for (int i = 0; i < n + m; ++i) {
        const double w = rat ? weight(rng) : 1.0;
        // Under rat -1 the coordinates go in already multiplied by the weight, and under rat 1
        // they go in plain. In both cases the weight follows as the last number of its point.
        for (int e = 0; e < dim; ++e)
            pts.push_back(rat == -1 ? coord(rng) * w : coord(rng));
        if (rat)
            pts.push_back(w);
    }
    return make_spline(dim, m, rat, 0, knots, pts);
}

// A curve owning the given splines in order.
CurvePtr curve_of(std::vector<ks_spline *> splines)
{
    // The curve's dimension is taken from the first spline, so the list must not be empty.
    ks_curve *c = ks_bld_crv(splines.front()->dim);
    for (ks_spline *bs : splines)
        ks_crv_app_bs(c, bs);
    return CurvePtr(c);
}

// The cast is unchecked: only nodes of a curve tree may come here, and only nodes of a surface
// tree may go to prange.
const ks_crv_rng *crange(const ks_box_tr *nd)
{
    return static_cast<const ks_crv_rng *>(nd->range);
}
const ks_pa_rng *prange(const ks_box_tr *nd)
{
    return static_cast<const ks_pa_rng *>(nd->range);
}

// The parameter range a span range covers: from its node's knot over count
// non-empty spans.
void span_range_params(const ks_crv_rng *r, double &a, double &b)
{
    // Each step moves to the next node and then on to the last node of that knot run, so an empty
    // span is never counted. Nodes of one run share the same knot pointer, hence the comparison of
    // t and not of *t. For breaks 0, 1, 2, 2, 3 and count 3 from 0, the walk stops at 1, at the
    // second 2 and at 3, so b is 3.
    a = *r->node->t;
    const ks_cnode *n = r->node;
    for (int i = 0; i < r->count; ++i) {
        n = n->next;
        while (n->next && n->next->t == n->t)
            n = n->next;
    }
    b = *n->t;
}

// Point of the spline at x from its stored knots and points alone.
std::vector<double> spline_point(const ks_spline *bs, double x)
{
    // The reference value comes from the test's own Cox-de Boor evaluation, so a mistake in the
    // library's evaluator could not hide a wrong box.
    std::vector<double> flat;
    for (const auto &p : control_points(bs))
        flat.insert(flat.end(), p.begin(), p.end());
    return CoxDeBoor(spline_knots(bs), bs->m).point(flat, bs->dim, bs->rat, x);
}

// The slack of 1e-12 absorbs rounding where the curve touches a face of its box, as it does when
// an end control point is extreme.
bool box_holds(const ks_mmbox *box, const std::vector<double> &P, int dim)
{
    for (int i = 0; i < dim; ++i)
        if (P[i] < box->min[i] - 1e-12 || P[i] > box->max[i] + 1e-12)
            return false;
    return true;
}

// Splits the whole curve tree down to its leaves and calls visit on every
// node.
void walk_curve(ks_box_tr *nd, int dim, const std::function<void(ks_box_tr *)> &visit)
{
    // The visit comes before the split, so the callback sees the node as its parent's split, or
    // the init call, left it.
    visit(nd);
    int kind = 0;
    ks_box_tr *h[2] = {nullptr, nullptr};
    // The split returns 0 when there are two halves, 1 for a leaf and -1 for a refusal. A failed
    // ASSERT leaves only this call, not the calling test, so callers that need the full walk also
    // check the number of leaves.
    ASSERT_GE(ks_scv_tr_spl(nd, &kind, h, dim), 0);
    if (kind == 2) {
        walk_curve(h[0], dim, visit);
        walk_curve(h[1], dim, visit);
    }
}

// A curve with one spline skips the level of whole splines: the root is already a range of spans,
// with node set. For a leaf the split returns 1 and hands back the node itself in h[0], creating
// no children.
TEST(CurveBoxTree, OneSpanCurveIsALeafAtOnce)
{
    CurvePtr c = curve_of({random_spline(2, 3, {0, 1}, 0, 1)});
    ks_box_tr *root = ks_scv_tr_init(c.get());
    ASSERT_NE(root, nullptr);
    const ks_crv_rng *r = crange(root);
    EXPECT_EQ(r->bs, c->bs0);
    EXPECT_EQ(r->node, c->bs0->node0);
    EXPECT_EQ(r->count, 1);
    // The index is the spline's place in the curve, counted from 1, and not a span number.
    EXPECT_EQ(r->index, 1);
    EXPECT_EQ(root->parent, nullptr);
    EXPECT_EQ(root->refs, 0);
    int kind = 0;
    ks_box_tr *h[2] = {nullptr, nullptr};
    EXPECT_EQ(ks_scv_tr_spl(root, &kind, h, 2), 1);
    EXPECT_EQ(kind, 1);
    EXPECT_EQ(h[0], root);
    EXPECT_EQ(root->left, nullptr);
    ks_scv_tr_del(root, 2);
}

// An odd count gives the extra span to the left half, so 5 becomes 3 + 2. The breaks 0, 1, 2, 2,
// 3, 4, 5 have six intervals, but the one from 2 to 2 is empty and must not count, or the right
// half would not start at 3.
TEST(CurveBoxTree, FiveSpansSplitThreeAndTwoADoubleKnotCountingOnce)
{
    struct Case {
        std::vector<double> breaks;
        double right_start;
    };
    const Case cases[] = {{{0, 1, 2, 3, 4, 5}, 3.0}, {{0, 1, 2, 2, 3, 4, 5}, 3.0}, {{0, 1, 1, 2, 3, 4, 5}, 3.0}};
    for (const Case &cs : cases) {
        CurvePtr c = curve_of({random_spline(3, 3, cs.breaks, 0, 7)});
        ks_box_tr *root = ks_scv_tr_init(c.get());
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(crange(root)->count, 5);
        // The root's box is the curve's.
        int kind = 0;
        ks_box_tr *h[2] = {nullptr, nullptr};
        ASSERT_EQ(ks_scv_tr_spl(root, &kind, h, 3), 0);
        EXPECT_EQ(kind, 2);
        ASSERT_TRUE(h[0] && h[1]);
        EXPECT_EQ(h[0]->parent, root);
        EXPECT_EQ(h[1]->parent, root);
        EXPECT_EQ(crange(h[0])->node, c->bs0->node0);
        EXPECT_EQ(crange(h[0])->count, 3);
        EXPECT_EQ(crange(h[1])->count, 2);
        EXPECT_EQ(crange(h[1])->bs, c->bs0);
        // Both halves lie on the same spline, so the index stays 1 for the right half too.
        EXPECT_EQ(crange(h[1])->index, 1);
        const ks_cnode *rn = crange(h[1])->node;
        ASSERT_NE(rn, nullptr);
        EXPECT_EQ(*rn->t, cs.right_start);
        // The start of a span is the last node of its knot run.
        EXPECT_NE(rn->next->t, rn->t);
        // A second request hands back the same halves.
        ks_box_tr *again[2] = {nullptr, nullptr};
        ASSERT_EQ(ks_scv_tr_spl(root, &kind, again, 3), 0);
        EXPECT_EQ(again[0], h[0]);
        EXPECT_EQ(again[1], h[1]);
        // The left half goes on as 2 + 1, the right as 1 + 1.
        ASSERT_EQ(ks_scv_tr_spl(h[0], &kind, again, 3), 0);
        // The left half covers 0 to 3, so its own right child covers the one span from 2 to 3.
        EXPECT_EQ(crange(again[0])->count, 2);
        EXPECT_EQ(crange(again[1])->count, 1);
        EXPECT_EQ(*crange(again[1])->node->t, 2.0);
        ks_scv_tr_del(root, 3);
    }
}

// A range with a null node counts whole splines, and one with a node counts spans of a single
// spline. The change happens as soon as a split leaves one spline alone, so count changes its
// meaning between parent and child.
TEST(CurveBoxTree, ThreeSplinesSplitTwoAndOneTheLoneSplineTurningIntoSpans)
{
    CurvePtr c = curve_of({random_spline(3, 2, {0, 1, 2}, 0, 1), random_spline(3, 3, {0, 1}, 0, 2),
                           random_spline(3, 2, {0, 1, 2, 3}, 1, 3)});
    ASSERT_EQ(c->nbs, 3);
    ks_box_tr *root = ks_scv_tr_init(c.get());
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(crange(root)->node, nullptr);
    EXPECT_EQ(crange(root)->count, 3);
    int kind = 0;
    ks_box_tr *h[2] = {nullptr, nullptr};
    ASSERT_EQ(ks_scv_tr_spl(root, &kind, h, 3), 0);
    EXPECT_EQ(crange(h[0])->node, nullptr);
    EXPECT_EQ(crange(h[0])->count, 2);
    EXPECT_EQ(crange(h[0])->index, 1);
    ks_spline *third = c->bs0->next->next;
    // The right half holds only the third spline, so it arrives as its 3 spans with node at the
    // spline's start, not as a count of 1 spline.
    EXPECT_EQ(crange(h[1])->bs, third);
    EXPECT_EQ(crange(h[1])->node, third->node0);
    EXPECT_EQ(crange(h[1])->count, 3);
    EXPECT_EQ(crange(h[1])->index, 3);
    // Splitting the pair leaves two lone splines: the first shows up as 2 spans, the second as 1
    // span with index 2.
    ks_box_tr *g[2] = {nullptr, nullptr};
    ASSERT_EQ(ks_scv_tr_spl(h[0], &kind, g, 3), 0);
    EXPECT_EQ(crange(g[0])->bs, c->bs0);
    EXPECT_EQ(crange(g[0])->node, c->bs0->node0);
    EXPECT_EQ(crange(g[0])->count, 2);
    EXPECT_EQ(crange(g[1])->bs, c->bs0->next);
    EXPECT_EQ(crange(g[1])->count, 1);
    EXPECT_EQ(crange(g[1])->index, 2);
    // The one-span spline is a leaf.
    ks_box_tr *l[2] = {nullptr, nullptr};
    EXPECT_EQ(ks_scv_tr_spl(g[1], &kind, l, 3), 1);
    EXPECT_EQ(kind, 1);
    ks_scv_tr_del(root, 3);
}

// Every node's box holds densely sampled points of what it covers; plain,
// rational and weighted storage, simple and double knots, several splines.
TEST(CurveBoxTree, BoxesHoldTheirPieces)
{
    // The weights change both the storage and the shape, so each mode gets its own curve. The seed
    // 11u + rat gives 12 for rat 1 and 10 for rat -1.
    for (int rat : {0, 1, -1}) {
        CurvePtr c = curve_of({random_spline(3, 3, {0, 0.5, 1.5, 1.5, 2, 3.25, 4}, rat, 11u + rat),
                               random_spline(3, 2, {0, 1, 2}, rat, 12u + rat),
                               random_spline(3, 4, {0, 2}, rat, 13u + rat)});
        ks_box_tr *root = ks_scv_tr_init(c.get());
        ASSERT_NE(root, nullptr);
        int leaves = 0;
        walk_curve(root, 3, [&](ks_box_tr *nd) {
            const ks_crv_rng *r = crange(nd);
            // A node over spans gives one parameter interval, while a node over whole splines
            // gives one interval per spline, since each spline has its own knots.
            std::vector<std::pair<const ks_spline *, std::pair<double, double>>> pieces;
            if (r->node) {
                double a, b;
                span_range_params(r, a, b);
                pieces.push_back({r->bs, {a, b}});
                if (r->count == 1)
                    ++leaves;
            } else {
                const ks_spline *s = r->bs;
                for (int i = 0; i < r->count; ++i, s = s->next)
                    pieces.push_back({s, {*s->node0->t, *s->noden->t}});
            }
            for (const auto &pc : pieces)
                for (int k = 0; k < 200; ++k) {
                    // Samples sit in the middle of 200 equal parts, so none falls on an end knot,
                    // where the evaluation would have to choose a side.
                    const double x = pc.second.first + (pc.second.second - pc.second.first) * (k + 0.5) / 200.0;
                    const std::vector<double> P = spline_point(pc.first, x);
                    EXPECT_TRUE(box_holds(nd->box, P, 3)) << "rat " << rat << " x " << x;
                }
        });
        // The first spline has 6 break intervals, of which the one from 1.5 to 1.5 is empty, so 5
        // leaves; the others add 2 and 1. The total also shows that the walk was not cut short.
        EXPECT_EQ(leaves, 5 + 2 + 1);
        ks_scv_tr_del(root, 3);
    }
}

// Deleting works from the root: a node that still has a parent, or a nonzero refs, is left alone.
// When the root goes, a held node below it loses its parent link but keeps its own subtree, and it
// must be deleted separately once refs is back to 0.
TEST(CurveBoxTree, HeldChildSurvivesItsRootDetached)
{
    KsCountingMemory mem;
    {
        CurvePtr c = curve_of({random_spline(2, 3, {0, 1, 2, 3, 4, 5}, 0, 5)});
        // The curve's own cached box is not the tree's.
        ks_box(reinterpret_cast<ks_ob *>(c.get()));
        // The baseline is taken after the curve has its cached box, so a return to this number
        // means that the tree alone has been freed.
        const size_t live = mem.live();
        ks_box_tr *root = ks_scv_tr_init(c.get());
        int kind = 0;
        ks_box_tr *h[2] = {nullptr, nullptr};
        ASSERT_EQ(ks_scv_tr_spl(root, &kind, h, 2), 0);
        ks_box_tr *g[2] = {nullptr, nullptr};
        ASSERT_EQ(ks_scv_tr_spl(h[1], &kind, g, 2), 0);
        // Attached nodes are not freed on their own.
        ks_scv_tr_del(h[0], 2);
        EXPECT_EQ(root->left, h[0]);
        // Setting refs by hand stands for a holder elsewhere. It has to happen before the root is
        // deleted, since otherwise h[1] and its children would go with it.
        h[1]->refs = 1;
        ks_scv_tr_del(root, 2);
        EXPECT_EQ(h[1]->parent, nullptr);
        EXPECT_EQ(h[1]->refs, 1);
        EXPECT_EQ(h[1]->left, g[0]);
        EXPECT_EQ(g[0]->parent, h[1]);
        EXPECT_EQ(crange(h[1])->count, 2);
        // Still held: nothing happens.
        ks_scv_tr_del(h[1], 2);
        EXPECT_EQ(h[1]->left, g[0]);
        // With no parent and no holder left, this delete frees h[1] together with g[0] and g[1],
        // and the live count falls back to the baseline.
        h[1]->refs = 0;
        ks_scv_tr_del(h[1], 2);
        ks_scv_tr_del(nullptr, 2);
        EXPECT_EQ(mem.live(), live);
    }
    EXPECT_EQ(mem.live(), 0u);
}

// A null curve and a curve without splines give no tree at all, while a refused split returns -1
// and leaves the node unsplit.
TEST(CurveBoxTree, RefusedInputs)
{
    EXPECT_EQ(ks_scv_tr_init(nullptr), nullptr);
    ks_curve *empty = ks_bld_crv(3);
    EXPECT_EQ(ks_scv_tr_init(empty), nullptr);
    ks_db_crv(&empty);
    CurvePtr c = curve_of({random_spline(3, 3, {0, 1, 2}, 0, 5)});
    ks_box_tr *root = ks_scv_tr_init(c.get());
    // The outputs start with values a split never reports here, so the checks below prove that the
    // refused call itself resets kind and h.
    int kind = 7;
    ks_box_tr *h[2] = {root, root};
    // A box dimension other than the curve's would read past its points.
    EXPECT_EQ(ks_scv_tr_spl(root, &kind, h, 4), -1);
    EXPECT_EQ(kind, 0);
    EXPECT_EQ(h[0], nullptr);
    EXPECT_EQ(root->left, nullptr);
    EXPECT_EQ(ks_scv_tr_spl(nullptr, &kind, h, 3), -1);
    ks_scv_tr_del(root, 3);
}

// Each pass makes the k-th allocation fail, and k grows until a pass runs through without a
// refusal. That way every allocation in the init, the first split and the second split gets its
// turn at failing.
TEST(CurveBoxTree, RefusedAllocationsLeaveTheTreeAsItWas)
{
    CurvePtr c = curve_of({random_spline(3, 2, {0, 1, 2}, 0, 1), random_spline(3, 3, {0, 1, 2, 3}, 1, 2),
                           random_spline(3, 2, {0, 1, 2, 4}, 0, 3)});
    // The curve's box is cached before any counter exists. Otherwise it would be allocated during
    // a pass and stay live after the tree is gone.
    ks_box(reinterpret_cast<ks_ob *>(c.get()));
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        mem.fail_once(k);
        ks_box_tr *root = ks_scv_tr_init(c.get());
        if (!root) {
            EXPECT_EQ(mem.live(), 0u) << k;
            continue;
        }
        int kind = 0;
        ks_box_tr *h[2] = {nullptr, nullptr};
        const int r1 = ks_scv_tr_spl(root, &kind, h, 3);
        int r2 = 0;
        if (r1 == 0) {
            ks_box_tr *g[2] = {nullptr, nullptr};
            // h[0] covers two splines, so this split takes the path that turns lone splines into
            // span ranges, which the first split takes only for the third spline.
            r2 = ks_scv_tr_spl(h[0], &kind, g, 3);
            if (r2 < 0) {
                EXPECT_EQ(h[0]->left, nullptr) << k;
                EXPECT_EQ(g[0], nullptr) << k;
            }
        } else {
            EXPECT_EQ(r1, -1) << k;
            EXPECT_EQ(root->left, nullptr) << k;
            EXPECT_EQ(root->right, nullptr) << k;
        }
        const bool refused = mem.refusals() != 0;
        ks_scv_tr_del(root, 3);
        EXPECT_EQ(mem.live(), 0u) << k;
        // Only a pass without a refusal ends the loop, and in that pass both splits must have
        // succeeded.
        if (!refused) {
            EXPECT_EQ(r1, 0);
            EXPECT_EQ(r2, 0);
            break;
        }
    }
}

// The first record of a leaf returns 1, shrinks the box to the Bezier piece and sets the range's
// count to 0. That zero marks the work as done, so a later call still delivers a record but
// returns 0. A node that is not a leaf gets -1 and a null record.
TEST(CurveBoxTree, LeafRecordTightensTheBoxOnce)
{
    for (int rat : {0, 1, -1}) {
        CurvePtr c = curve_of({random_spline(3, 3, {0, 1, 2}, rat, 21u + rat)});
        ks_box_tr *root = ks_scv_tr_init(c.get());
        int kind = 0;
        ks_box_tr *h[2] = {nullptr, nullptr};
        ASSERT_EQ(ks_scv_tr_spl(root, &kind, h, 3), 0);
        ks_box_tr *leaf = h[1];
        // These are copies because the record call rewrites the leaf's box in place.
        const std::vector<double> old_min(leaf->box->min, leaf->box->min + 3),
            old_max(leaf->box->max, leaf->box->max + 3);
        ks_ply *ply = nullptr;
        EXPECT_EQ(ks_pdat_c_init(leaf, &ply), 1);
        ASSERT_NE(ply, nullptr);
        EXPECT_EQ(ply->dim, 3);
        EXPECT_EQ(crange(leaf)->count, 0);
        // The call also moves the spline's current node to the start of the leaf's span, so the
        // curve itself does not stay untouched.
        EXPECT_EQ(c->bs0->node, crange(leaf)->node);
        ks_spline *bez = ks_Bez_ply(ply);
        ASSERT_NE(bez, nullptr);
        EXPECT_EQ(bez->ctype, KS_BEZIER);
        // Of the two spans, h[1] covers the second, so the Bezier piece must run from 1 to 2.
        EXPECT_EQ(*bez->node0->t, 1.0);
        EXPECT_EQ(*bez->noden->t, 2.0);
        // The Bezier net lies inside the B-spline net's hull, so the box can
        // only shrink, and it still holds the span.
        for (int i = 0; i < 3; ++i) {
            EXPECT_GE(leaf->box->min[i], old_min[i] - 1e-12);
            EXPECT_LE(leaf->box->max[i], old_max[i] + 1e-12);
        }
        for (int k = 0; k <= 100; ++k) {
            // The factor just below 1 keeps the last sample, k = 100, a hair under the end knot 2
            // and so inside the span.
            const double x = 1.0 + k / 100.0 * (1.0 - 1e-12);
            EXPECT_TRUE(box_holds(leaf->box, spline_point(c->bs0, x), 3)) << rat << " " << x;
        }
        // The leaf stays a leaf, and a second record leaves the box alone.
        EXPECT_EQ(ks_scv_tr_spl(leaf, &kind, h, 3), 1);
        ks_ply *again = nullptr;
        EXPECT_EQ(ks_pdat_c_init(leaf, &again), 0);
        EXPECT_NE(again, nullptr);
        ks_db_ply(&again);
        ks_db_ply(&ply);
        // Not a leaf.
        EXPECT_EQ(ks_pdat_c_init(root, &again), -1);
        EXPECT_EQ(again, nullptr);
        ks_scv_tr_del(root, 3);
    }
}

// The same leaf is used in each pass, so a refused call must leave count nonzero; otherwise the
// next pass would no longer be a first record.
TEST(CurveBoxTree, LeafRecordRefusedAllocations)
{
    CurvePtr c = curve_of({random_spline(3, 3, {0, 1, 2}, 1, 4)});
    ks_box_tr *root = ks_scv_tr_init(c.get());
    int kind = 0;
    ks_box_tr *h[2] = {nullptr, nullptr};
    ASSERT_EQ(ks_scv_tr_spl(root, &kind, h, 3), 0);
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        mem.fail_once(k);
        ks_ply *ply = nullptr;
        const int r = ks_pdat_c_init(h[0], &ply);
        const bool refused = mem.refusals() != 0;
        if (r < 0) {
            EXPECT_EQ(ply, nullptr) << k;
            EXPECT_NE(crange(h[0])->count, 0) << k;
        }
        ks_db_ply(&ply);
        EXPECT_EQ(mem.live(), 0u) << k;
        if (!refused) {
            EXPECT_EQ(r, 1);
            break;
        }
        // A pass with a refusal must not report 1. Had it done so, the leaf would already be
        // marked and the final clean pass would return 0 instead of 1.
        ASSERT_LT(r, 1) << k;
    }
    ks_scv_tr_del(root, 3);
}

// -------------------------------------------------------------- patch arrays

SurfacePtr grid_surface(int nu, int nv, int rat = 0, bool double_knot = false, unsigned seed = 3)
{
    // Without the double knot the tree counts exactly nu by nv bispans. With it, one span in each
    // direction is empty and the tree sees one fewer each way.
    return srftest::random_surface({3, 2, nu, nv, rat, rat, double_knot, true}, seed);
}

void walk_patch(ks_surface *s, ks_box_tr *nd, const std::function<void(ks_box_tr *)> &visit)
{
    // As for curves, the node is visited before its split. The surface has to be passed along
    // because the patch split takes it as an argument.
    visit(nd);
    int kind = 0;
    ks_box_tr *h[2] = {nullptr, nullptr};
    ASSERT_GE(ks_spa_tr_spl(s, nd, &kind, h), 0);
    if (kind == 2) {
        walk_patch(s, h[0], visit);
        walk_patch(s, h[1], visit);
    }
}

// The longer direction is halved, with the extra span going to the lower half, and the other count
// is kept: 2 by 5 becomes 2 by 3 and 2 by 2. A tie goes to u, so 4 by 4 becomes twice 2 by 4.
TEST(PatchBoxTree, SplitsTheLongerDirectionUFirstOnTies)
{
    // nu and nv are the root's counts; the l fields are those expected for the lower half h[0] and
    // the u fields those for the upper half h[1].
    struct Case {
        int nu, nv;
        int lnu, lnv, unu, unv;
    };
    const Case cases[] = {{2, 5, 2, 3, 2, 2}, {4, 4, 2, 4, 2, 4}, {5, 2, 3, 2, 2, 2}, {1, 2, 1, 1, 1, 1}};
    for (const Case &cs : cases) {
        SurfacePtr s = grid_surface(cs.nu, cs.nv);
        ks_box_tr *root = ks_spa_tr_init(s.get());
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(prange(root)->node, s->node0);
        EXPECT_EQ(prange(root)->nu, cs.nu);
        EXPECT_EQ(prange(root)->nv, cs.nv);
        int kind = 0;
        ks_box_tr *h[2] = {nullptr, nullptr};
        ASSERT_EQ(ks_spa_tr_spl(s.get(), root, &kind, h), 0);
        EXPECT_EQ(kind, 2);
        EXPECT_EQ(prange(h[0])->node, s->node0);
        EXPECT_EQ(prange(h[0])->nu, cs.lnu);
        EXPECT_EQ(prange(h[0])->nv, cs.lnv);
        EXPECT_EQ(prange(h[1])->nu, cs.unu);
        EXPECT_EQ(prange(h[1])->nv, cs.unv);
        // The upper half starts where the lower one's spans end.
        const ks_snode *un = prange(h[1])->node;
        // The strict comparison sends ties to u, matching the rule under test.
        const bool in_v = cs.nu < cs.nv;
        const std::vector<double> knots = in_v ? srftest::v_knots(s.get()) : srftest::u_knots(s.get());
        const int m = in_v ? s->mv : s->mu;
        const int half = in_v ? cs.lnv : cs.lnu;
        // Index m - 1 is the last copy of the clamped start knot, and each simple span adds one.
        // For 2 by 5 the lower half takes 3 spans in v, so the upper one starts at index m + 2.
        EXPECT_EQ(in_v ? *un->v : *un->u, knots[static_cast<size_t>(m - 1 + half)]);
        EXPECT_EQ(in_v ? *un->u : *un->v, in_v ? *s->node0->u : *s->node0->v);
        ks_spa_tr_del(root);
    }
}

// A bispan is a leaf only when both counts are 1, and like a curve leaf it is handed back in h[0].
TEST(PatchBoxTree, OneBispanIsALeaf)
{
    SurfacePtr s = grid_surface(1, 1);
    ks_box_tr *root = ks_spa_tr_init(s.get());
    ASSERT_NE(root, nullptr);
    int kind = 0;
    ks_box_tr *h[2] = {nullptr, nullptr};
    EXPECT_EQ(ks_spa_tr_spl(s.get(), root, &kind, h), 1);
    EXPECT_EQ(kind, 1);
    EXPECT_EQ(h[0], root);
    ks_spa_tr_del(root);
}

TEST(PatchBoxTree, BoxesHoldTheirBispans)
{
    for (int rat : {0, 1, -1}) {
        SurfacePtr s = grid_surface(4, 3, rat, true, 31u + rat);
        const std::vector<double> uk = srftest::u_knots(s.get()), vk = srftest::v_knots(s.get());
        ks_box_tr *root = ks_spa_tr_init(s.get());
        ASSERT_NE(root, nullptr);
        int leaves = 0;
        walk_patch(s.get(), root, [&](ks_box_tr *nd) {
            const ks_pa_rng *r = prange(nd);
            const double u0 = *r->node->u, v0 = *r->node->v;
            // The ends of the range: its last span's end knots.
            auto end_of = [](const std::vector<double> &k, double start, int count) {
                size_t i = 0;
                while (k[i] != start)
                    ++i;
                double x = start;
                for (int c = 0; c < count; ++c) {
                    while (k[i] == x)
                        ++i;
                    x = k[i];
                }
                return x;
            };
            const double u1 = end_of(uk, u0, r->nu), v1 = end_of(vk, v0, r->nv);
            if (r->nu == 1 && r->nv == 1)
                ++leaves;
            for (int i = 0; i < 15; ++i)
                for (int j = 0; j < 15; ++j) {
                    const double u = u0 + (u1 - u0) * (i + 0.5) / 15, v = v0 + (v1 - v0) * (j + 0.5) / 15;
                    EXPECT_TRUE(box_holds(nd->box, srftest::eval(s.get(), u, v), 3))
                        << "rat " << rat << " at " << u << ", " << v;
                }
        });
        // The double knot in each direction empties one span of each.
        EXPECT_EQ(leaves, 3 * 2);
        ks_spa_tr_del(root);
    }
}

// The 2 by 5 surface splits in v, so h[0] has nv = 3; reading that value after each delete shows
// that the held node was neither freed nor changed.
TEST(PatchBoxTree, HeldChildSurvivesItsRootDetached)
{
    KsCountingMemory mem;
    {
        SurfacePtr s = grid_surface(2, 5);
        ks_box(reinterpret_cast<ks_ob *>(s.get()));
        const size_t live = mem.live();
        ks_box_tr *root = ks_spa_tr_init(s.get());
        int kind = 0;
        ks_box_tr *h[2] = {nullptr, nullptr};
        ASSERT_EQ(ks_spa_tr_spl(s.get(), root, &kind, h), 0);
        h[0]->refs = 2;
        ks_spa_tr_del(root);
        EXPECT_EQ(h[0]->parent, nullptr);
        EXPECT_EQ(prange(h[0])->nv, 3);
        ks_spa_tr_del(h[0]);
        EXPECT_EQ(prange(h[0])->nv, 3);
        h[0]->refs = 0;
        ks_spa_tr_del(h[0]);
        EXPECT_EQ(mem.live(), live);
    }
    EXPECT_EQ(mem.live(), 0u);
}

// The same scheme as for curves, with one init and one split per pass. The surface's box is cached
// up front so that the live count can return to 0.
TEST(PatchBoxTree, RefusedAllocationsLeaveTheTreeAsItWas)
{
    SurfacePtr s = grid_surface(3, 2, 1);
    ks_box(reinterpret_cast<ks_ob *>(s.get()));
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        mem.fail_once(k);
        ks_box_tr *root = ks_spa_tr_init(s.get());
        if (!root) {
            EXPECT_EQ(mem.live(), 0u) << k;
            continue;
        }
        int kind = 0;
        ks_box_tr *h[2] = {nullptr, nullptr};
        const int r = ks_spa_tr_spl(s.get(), root, &kind, h);
        // A refused split must leave no half-built pair: both child links stay null and kind is
        // reset to 0, so the root can still be deleted normally.
        if (r < 0) {
            EXPECT_EQ(kind, 0);
            EXPECT_EQ(root->left, nullptr) << k;
            EXPECT_EQ(root->right, nullptr) << k;
        }
        const bool refused = mem.refusals() != 0;
        ks_spa_tr_del(root);
        EXPECT_EQ(mem.live(), 0u) << k;
        if (!refused) {
            EXPECT_EQ(r, 0);
            break;
        }
    }
    EXPECT_EQ(ks_spa_tr_init(nullptr), nullptr);
    int kind = 0;
    ks_box_tr *h[2];
    EXPECT_EQ(ks_spa_tr_spl(s.get(), nullptr, &kind, h), -1);
}

} // namespace
