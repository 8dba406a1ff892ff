// The spline record: builders, knot sharing, node functions and destructors.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "ks_test.h"
#include "object/model/generic.h"
#include "object/spline/spline_record.h"

namespace {

// Rewinds from node0 to the head before collecting, because a spline of degree above one has nodes
// in front of node0. A null node0 gives an empty vector. The forward walk relies on the last
// node's next being null.
std::vector<const ks_cnode *> chain(const ks_spline *bs)
{
    const ks_cnode *c = bs->node0;
    while (c && c->prev)
        c = c->prev;
    std::vector<const ks_cnode *> out;
    for (; c; c = c->next)
        out.push_back(c);
    return out;
}

// Knot values in chain order. A node without a knot reads as -99, so an unset knot shows up as a
// mismatch and is not dereferenced.
std::vector<double> knots(const ks_spline *bs)
{
    std::vector<double> out;
    for (const ks_cnode *c : chain(bs))
        out.push_back(c->t ? *c->t : -99);
    return out;
}

// Counts addresses, not values: two nodes both at 0 count once only if they point to the same
// double. Nodes without a knot would together add one null entry.
size_t distinct_knot_doubles(const ks_spline *bs)
{
    std::set<const double *> s;
    for (const ks_cnode *c : chain(bs))
        s.insert(c->t);
    return s.size();
}

struct SplineRecordTest : BalancedMemoryTest {};

TEST_F(SplineRecordTest, ClampedUniformKnots)
{
    // Degree 3 over 2 segments gives 2 + 2*3 - 1 = 7 nodes. The domain starts at index 3 - 1 = 2
    // and ends two nodes later, at index 4, which is where node0 and noden are expected.
    ks_spline *bs = ks_bld_bs_kn(3, nullptr, nullptr, 0, 3, 2, 0, 0, 1);
    ASSERT_NE(bs, nullptr);
    EXPECT_EQ(bs->id, KS_SPLINE_ID);
    EXPECT_EQ(bs->next, bs);
    EXPECT_EQ(bs->prev, bs);
    EXPECT_EQ(knots(bs), (std::vector<double>{0, 0, 0, 1, 2, 2, 2}));
    EXPECT_EQ(distinct_knot_doubles(bs), 3u) << "clamped ends share one double each";
    const auto nodes = chain(bs);
    ASSERT_EQ(nodes.size(), 7u);
    EXPECT_EQ(bs->node0, nodes[2]);
    EXPECT_EQ(bs->noden, nodes[4]);
    EXPECT_EQ(bs->node, bs->node0);
    EXPECT_EQ(nodes[0]->t, bs->node0->t);
    EXPECT_EQ(nodes[6]->t, bs->noden->t);
    int with_points = 0;
    for (const ks_cnode *c : nodes)
        with_points += c->Pw != nullptr;
    // The nodes from node0 to the end carry control points: segments plus degree, 2 + 3 = 5. The
    // two leading nodes hold only knots.
    EXPECT_EQ(with_points, 5);
    ks_db_bs(&bs);
    EXPECT_EQ(bs, nullptr);
}

TEST_F(SplineRecordTest, PeriodicFormKnotsEachInItsOwnDouble)
{
    // Same shape as the clamped case but with form 2: the knots keep their unit spacing beyond the
    // domain 0 to 2, so no values repeat and there is nothing to share.
    ks_spline *bs = ks_bld_bs_kn(3, nullptr, nullptr, 0, 3, 2, 0, 2, 1);
    ASSERT_NE(bs, nullptr);
    EXPECT_EQ(knots(bs), (std::vector<double>{-2, -1, 0, 1, 2, 3, 4}));
    EXPECT_EQ(distinct_knot_doubles(bs), 7u);
    ks_db_bs(&bs);
}

TEST_F(SplineRecordTest, PlainBuilderLeavesKnotsUnset)
{
    // Dimension 2, degree 4, 3 segments and the rational flag set: 10 nodes, of which the first 4
    // - 1 = 3 lie before node0.
    ks_spline *bs = ks_bld_bs(2, nullptr, nullptr, 0, 4, 3, 1, 0);
    ASSERT_NE(bs, nullptr);
    const auto nodes = chain(bs);
    ASSERT_EQ(nodes.size(), 3u + 2 * 4 - 1);
    for (size_t i = 0; i < nodes.size(); ++i) {
        EXPECT_EQ(nodes[i]->t, nullptr);
        EXPECT_EQ(nodes[i]->Pw != nullptr, i >= 3) << "only nodes from node0 on have points";
    }
    // Control points have room for the weight.
    for (const ks_cnode *c = bs->node0; c; c = c->next)
        c->Pw[2] = 1.0;
    ks_db_bs(&bs);
}

TEST_F(SplineRecordTest, DegreeOneHasNoLeadingNodes)
{
    // Degree one needs 1 - 1 = 0 extra nodes at either end, so node0 and noden are themselves the
    // ends of the chain.
    ks_spline *bs = ks_bld_bs_kn(1, nullptr, nullptr, 0, 1, 4, 0, 0, 1);
    ASSERT_NE(bs, nullptr);
    EXPECT_EQ(knots(bs), (std::vector<double>{0, 1, 2, 3, 4}));
    EXPECT_EQ(bs->node0->prev, nullptr);
    EXPECT_EQ(bs->noden->next, nullptr);
    ks_db_bs(&bs);
}

TEST_F(SplineRecordTest, InvalidShapesAreRefused)
{
    // Each call breaks one rule: dimension 0, then degree 0, then a negative segment count. The
    // result is null in each case.
    EXPECT_EQ(ks_bld_bs(0, nullptr, nullptr, 0, 3, 2, 0, 0), nullptr);
    EXPECT_EQ(ks_bld_bs(3, nullptr, nullptr, 0, 0, 2, 0, 0), nullptr);
    EXPECT_EQ(ks_bld_bs(3, nullptr, nullptr, 0, 3, -1, 0, 0), nullptr);
}

TEST_F(SplineRecordTest, RingLinking)
{
    // The second argument is the ring neighbour that will follow the new spline, the third the one
    // that will precede it. Putting c before a, with b already there, places it between b and a,
    // giving a, b, c and back to a.
    ks_spline *a = ks_bld_bs_kn(2, nullptr, nullptr, 0, 1, 1, 0, 0, 1);
    ks_spline *b = ks_bld_bs_kn(2, nullptr, a, 0, 1, 1, 0, 0, 1); // after a
    ks_spline *c = ks_bld_bs_kn(2, a, nullptr, 0, 1, 1, 0, 0, 1); // before a
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(a->next, b);
    EXPECT_EQ(b->next, c);
    EXPECT_EQ(c->next, a);
    EXPECT_EQ(a->prev, c);
    EXPECT_EQ(c->prev, b);
    EXPECT_EQ(b->prev, a);

    // Deleting one bridges the ring.
    ks_db_bs(&b);
    EXPECT_EQ(a->next, c);
    EXPECT_EQ(c->prev, a);
    // Frees a as well as c, since both are still in the ring. Only the pointer passed in is
    // nulled, so a must not be used after this.
    ks_db_bs_loop(&c);
    EXPECT_EQ(c, nullptr);
}

TEST_F(SplineRecordTest, DeleteLoopFromAnyMember)
{
    // Each pass builds a fresh ring of three and enters it at a different member, so the result
    // cannot depend on which spline was built first.
    for (int start = 0; start < 3; ++start) {
        ks_spline *s[3];
        s[0] = ks_bld_bs_kn(3, nullptr, nullptr, 0, 2, 2, 0, 0, 1);
        s[1] = ks_bld_bs_kn(3, nullptr, s[0], 0, 2, 2, 0, 0, 1);
        s[2] = ks_bld_bs_kn(3, nullptr, s[1], 0, 2, 2, 0, 0, 1);
        ks_spline *p = s[start];
        EXPECT_EQ(ks_db_bs_loop(&p), 0);
        EXPECT_EQ(p, nullptr);
    }
    ks_spline *none = nullptr;
    // A null spline and a null handle both count as nothing to delete and return 0.
    EXPECT_EQ(ks_db_bs_loop(&none), 0);
    EXPECT_EQ(ks_db_bs_loop(nullptr), 0);
}

TEST_F(SplineRecordTest, DeleteCountedPartOfARing)
{
    ks_spline *a = ks_bld_bs_kn(3, nullptr, nullptr, 0, 2, 2, 0, 0, 1);
    ks_spline *b = ks_bld_bs_kn(3, nullptr, a, 0, 2, 2, 0, 0, 1);
    ks_spline *c = ks_bld_bs_kn(3, nullptr, b, 0, 2, 2, 0, 0, 1);
    (void)b;
    // Removes a and its successor b. The local b still holds its old address afterwards, so only c
    // may be used from here on.
    ks_db_bs_lpn(&a, 2);
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(c->next, c) << "the third is left a ring of one";
    EXPECT_EQ(c->prev, c);
    ks_db_bs_lpn(&c, 5); // more than there are: stops at itself
    EXPECT_EQ(c, nullptr);
}

TEST_F(SplineRecordTest, TemplateKnotsWithTolerance)
{
    ks_spline *t = ks_bld_bs(1, nullptr, nullptr, 0, 2, 3, 0, 0);
    // Knots 0 0 | 1 1.05 | 2 2: separate doubles everywhere.
    const double values[] = {0, 0, 1, 1.05, 2, 2};
    // Degree 2 with 3 segments has 3 + 2*2 - 1 = 6 nodes, one for each entry in values. The two
    // lengths must match, because the loop indexes the array without a check.
    int i = 0;
    for (const ks_cnode *c : chain(t))
        ks_cnode_bld_t(const_cast<ks_cnode *>(c), values[i++]);

    ks_spline *exact = ks_bld_bskn(t, 3, nullptr, nullptr, 0, 0, 0, 0.0);
    ASSERT_NE(exact, nullptr);
    EXPECT_EQ(knots(exact), (std::vector<double>{0, 0, 1, 1.05, 2, 2}));
    EXPECT_EQ(distinct_knot_doubles(exact), 4u) << "exactly equal values share a double";
    EXPECT_EQ(exact->node, exact->node0);
    // The dimension comes from the argument; the template was built with dimension 1.
    EXPECT_EQ(exact->dim, 3);

    // 1.05 lies 0.05 from its predecessor, within the tolerance of 0.1, so it takes over the value
    // 1 and its double. That leaves 0, 1 and 2 as the distinct knots.
    ks_spline *loose = ks_bld_bskn(t, 3, nullptr, nullptr, 0, 0, 0, 0.1);
    ASSERT_NE(loose, nullptr);
    EXPECT_EQ(knots(loose), (std::vector<double>{0, 0, 1, 1, 2, 2}));
    EXPECT_EQ(distinct_knot_doubles(loose), 3u);

    // Every template node was given a double of its own, so each is released node by node before
    // the record itself goes.
    for (const ks_cnode *c : chain(t))
        ks_cnode_db_t(const_cast<ks_cnode *>(c));
    ks_db_bs(&t);
    ks_db_bs(&exact);
    ks_db_bs(&loose);
    EXPECT_EQ(ks_bld_bskn(nullptr, 3, nullptr, nullptr, 0, 0, 0, 0.0), nullptr);
}

TEST_F(SplineRecordTest, DeletingANodeThatSharesItsKnotLeavesTheValue)
{
    ks_spline *bs = ks_bld_bs_kn(2, nullptr, nullptr, 0, 3, 2, 0, 0, 1);
    // Index 0 is a leading node; node0 sits at index 2. Removing the head therefore leaves
    // bs->node0 valid for chain and ks_db_bs.
    ks_cnode *first = const_cast<ks_cnode *>(chain(bs)[0]);
    double *shared = first->t;
    ks_cnode *second = first->next;
    ASSERT_EQ(second->t, shared);
    ks_db_cnd(&first, 2);
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(second->prev, nullptr);
    EXPECT_EQ(*second->t, 0.0) << "the value stays with the neighbour";
    ks_db_bs(&bs);
}

TEST_F(SplineRecordTest, NodeFunctions)
{
    const double P[3] = {1, 2, 3};
    ks_cnode *a = ks_bld_cnd_Pw(nullptr, nullptr, 3, P);
    ks_cnode *b = ks_bld_cnd_Pw(nullptr, a, 3, nullptr);
    // Next neighbour first, then previous: mid is spliced between b and a, and both of their links
    // are updated.
    ks_cnode *mid = ks_bld_cnd(b, a, nullptr, nullptr);
    ASSERT_TRUE(a && b && mid);
    EXPECT_EQ(a->next, mid);
    EXPECT_EQ(b->prev, mid);
    EXPECT_NE(a->Pw, P) << "the point is copied";
    EXPECT_EQ(a->Pw[2], 3.0);
    EXPECT_EQ(b->Pw, nullptr);

    double *t = ks_cnode_bld_t(a, 0.5);
    EXPECT_EQ(*t, 0.5);
    // Merging makes the first node point to the second node's double and returns that pointer.
    // After both calls a, mid and b share one knot.
    EXPECT_EQ(ks_cnode_merge_t(mid, a), t);
    EXPECT_EQ(ks_cnode_merge_t(b, a), t);
    // Only mid's pointer is dropped; the double stays in use by a and b.
    ks_cnode_clr_t(mid);
    EXPECT_EQ(mid->t, nullptr);
    ks_cnode_bld_Pw(mid, 3, P);
    EXPECT_EQ(mid->Pw[1], 2.0);
    ks_cnode_db_Pw(mid, 3);
    EXPECT_EQ(mid->Pw, nullptr);

    // a and b hold one value apart from each other: the chain frees it once.
    ks_cnode_clr_t(b);
    // The handle is the middle node, yet the whole chain goes with it, so a and b are dead from
    // here on too.
    ks_db_cnd_l(&mid, 3);
    EXPECT_EQ(mid, nullptr);
    ks_db_cnd(nullptr, 3);
}

TEST_F(SplineRecordTest, RationalSplinesBalanceToo)
{
    for (int rat : {0, 1, -1})
        for (int m = 1; m <= 5; ++m)
            for (int form : {0, 2}) {
                ks_spline *bs = ks_bld_bs_kn(3, nullptr, nullptr, 0, m, 3, rat, form, 1);
                ASSERT_NE(bs, nullptr);
                // With 3 segments the count runs from 4 nodes at degree 1 to 12 at degree 5,
                // whatever the rational flag or form.
                EXPECT_EQ(chain(bs).size(), static_cast<size_t>(3 + 2 * m - 1));
                ks_db_bs(&bs);
            }
}

int g_bez_count = 0;
// Hands the count back as its result, so the test can see both that the hook ran and that
// ks_display_bez passes on its return value.
int record_bez(int count, double *) { return g_bez_count = count; }

TEST(SplineSwitches, DisplayHook)
{
    // Expects that no hook is installed yet; the result is then -1.
    EXPECT_EQ(ks_display_bez(2, nullptr), -1);
    EXPECT_EQ(ks_display_bez_set(record_bez), nullptr);
    double pts[8] = {};
    EXPECT_EQ(ks_display_bez(2, pts), 2);
    EXPECT_EQ(g_bez_count, 2);
    // Setting a hook returns the one it replaces. Passing null also uninstalls record_bez, so the
    // hook does not stay set for later tests.
    EXPECT_EQ(ks_display_bez_set(nullptr), record_bez);
    EXPECT_EQ(ks_display_bez(2, pts), -1);
}

} // namespace
