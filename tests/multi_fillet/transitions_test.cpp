// Surface transitions along a fillet: the transition between two side-0
// patches meeting at y = 5 located by the strip estimate, bracketing and
// recording, removal of inserted sections, and the duplicate members of a
// free rail that stays on one surface across pieces.
#include <gtest/gtest.h>

#include <vector>

#include "ks_test.h"
#include "msf_fixtures.h"
#include "multi_fillet/fitting/surface_transitions.h"
#include "object/point/point_list.h"

namespace {

using msftest::ob;
using msftest::plane_patch;

// Side 0: the plane z = 0 as two patches, y in [0, 5] and [5, 10]; side 1:
// the wall x = 1.  Sections at y = 0, 2, ..., 10 (u = y / 10), cubic, from
// (0, y, 0) on the floor to (1, y, 1) on the wall, their first leg along x.
struct TwoPatches : ::testing::Test {
    as_msf_header *h = nullptr;
    as_msf_multiSrf_srf *A = nullptr, *B = nullptr, *W = nullptr;
    double split = 5.0; // where the two floor patches meet
    void SetUp() override { build(); }
    void build()
    {
        h = as_msf_header_bld(0, 1e-3, 0.01, 0, nullptr, 0);
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(as_msf_add_srf_to_multiSrf(h, ob(plane_patch(-1, 1, 0, split)), 0, 1, 0), 0);
        ASSERT_EQ(as_msf_add_srf_to_multiSrf(h, ob(plane_patch(-1, 1, split, 10)), 0, 1, 0), 0);
        const double P0[3] = {1, 0, 0}, P1[3] = {1, 10, 0}, P2[3] = {1, 0, 1};
        ASSERT_EQ(as_msf_add_srf_to_multiSrf(h, ob(ks_srf_pln(P0, P1, P2)), 1, 1, 0), 0);
        A = h->multiSrf[0]->head;
        B = A->next;
        W = h->multiSrf[1]->head;
        as_msf_xsection *prev = nullptr;
        for (int k = 0; k <= 5; ++k) {
            const double y = 2.0 * k;
            const double ctrl[12] = {0, y, 0, 0.3, y, 0, 1, y, 0.7, 1, y, 1};
            as_msf_xsection *x = as_msf_new_xsection(y / 10, 0.5, 3, y < split ? A : B, W, nullptr,
                                                     nullptr, nullptr, ctrl);
            ASSERT_NE(x, nullptr);
            ASSERT_EQ(as_msf_add_xsection(h, x, prev), x);
            prev = x;
        }
    }
    void TearDown() override { as_msf_header_dbl(&h); }
    as_msf_xsection *at(int k)
    {
        as_msf_xsection *x = h->xsections->first;
        for (int i = 0; i < k; ++i)
            x = x->next;
        return x;
    }
    std::vector<as_msf_xsection *> ring()
    {
        std::vector<as_msf_xsection *> v;
        as_msf_xsection *x = h->xsections->first;
        for (int i = 0; i < h->xsections->count; ++i, x = x->next)
            v.push_back(x);
        EXPECT_EQ(x, h->xsections->first);
        return v;
    }
    static std::vector<double> points(const ks_cp_list *l)
    {
        std::vector<double> v;
        for (const ks_cpoint *p = l->cp1; p; p = p->next) {
            v.push_back(p->P[0]);
            v.push_back(p->P[1]);
        }
        return v;
    }
};

TEST_F(TwoPatches, TransitionFoundWhereThePatchesMeet)
{
    as_msf_xsection *before = nullptr, *after = nullptr;
    const double u = as_msf_find_transition(h, 0, 1, 1e-4, at(2), &before, &after);
    EXPECT_NEAR(u, 0.5, 1e-9);
    // Without sections nearer the transition the bracket is the pair itself.
    EXPECT_EQ(before, nullptr);
    EXPECT_EQ(after, nullptr);
    EXPECT_NEAR(as_msf_find_transition(h, 2, 0, 1e-4, at(2), nullptr, nullptr), 0.5, 1e-9);
}

// Off the middle of the pair: the strip estimate, not a halving, finds it.
TEST_F(TwoPatches, TransitionOffTheMiddleOfThePair)
{
    as_msf_header_dbl(&h);
    split = 4.6;
    build();
    EXPECT_NEAR(as_msf_find_transition(h, 0, 0, 1e-4, at(2), nullptr, nullptr), 0.46, 1e-9);
}

TEST_F(TwoPatches, TransitionRecordedAtExistingSectionsAndRemovalRestores)
{
    const std::vector<as_msf_xsection *> before = ring();
    ks_cp_list *list = nullptr;
    EXPECT_EQ(as_msf_insert_transition_xses(h, 0, 1e-4, &list), 1);
    ASSERT_NE(list, nullptr);
    const std::vector<double> expect{2.001, 0.001, 3.001, 0.001};
    const std::vector<double> got = points(list);
    ASSERT_EQ(got.size(), expect.size());
    for (size_t k = 0; k < got.size(); ++k)
        EXPECT_NEAR(got[k], expect[k], 1e-15);
    as_msf_remove_inserted_xses(h, list);
    EXPECT_EQ(ring(), before);
    ks_cp_list *breaks = reinterpret_cast<ks_cp_list *>(1);
    // No boundary lengths can be measured without section construction:
    // no break is selected.
    EXPECT_EQ(as_msf_select_breaks(h, 1, 0.0, 1.0, 0.1, list, &breaks), 0);
    EXPECT_EQ(breaks, nullptr);
    ks_db_cpl(&list);
    // Side 1 stays on one member: nothing is recorded for m = 1.
    EXPECT_EQ(as_msf_insert_transition_xses(h, 1, 1e-4, &list), 0);
    ks_db_cpl(&list);
}

// A member marked by the end alignment makes no transition with its
// neighbour.
TEST_F(TwoPatches, MarkedMemberMakesNoTransition)
{
    B->owned = -2;
    ks_cp_list *list = nullptr;
    EXPECT_EQ(as_msf_insert_transition_xses(h, 0, 1e-4, &list), 0);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->n, 0);
    EXPECT_EQ(h->xsections->count, 6);
    ks_db_cpl(&list);
}

// Side 0 losing its contact after the first section: a copy of the first
// section with the next one's members goes in after it, and is taken out
// again exactly.
TEST_F(TwoPatches, LostContactAtTheFirstSectionInsertsACopy)
{
    at(1)->srf0 = nullptr;
    at(2)->srf0 = nullptr;
    const std::vector<as_msf_xsection *> before = ring();
    ks_cp_list *list = nullptr;
    const int t = as_msf_insert_transition_xses(h, 0, 1e-4, &list);
    ASSERT_NE(list, nullptr);
    EXPECT_GE(t, 1);
    EXPECT_EQ(h->xsections->count, 7);
    const std::vector<double> got = points(list);
    ASSERT_GE(got.size(), 4u);
    EXPECT_NEAR(got[0], 0.001, 1e-15);
    EXPECT_NEAR(got[1], 0.001, 1e-15);
    EXPECT_NEAR(got[2], 1.001, 1e-15);
    EXPECT_NEAR(got[3], 1.001, 1e-15);
    as_msf_xsection *copy = at(1);
    EXPECT_EQ(copy->u, at(0)->u);
    EXPECT_EQ(copy->srf0, nullptr);
    EXPECT_EQ(copy->ctrl[4], at(0)->ctrl[4]);
    as_msf_remove_inserted_xses(h, list);
    EXPECT_EQ(ring(), before);
    EXPECT_EQ(h->xsections->count, 6);
    ks_db_cpl(&list);
}

TEST(MsfSharedPieces, DuplicateMemberDuringTheFitOnlyTheFirstAfterwards)
{
    KsCountingMemory mem;
    as_msf_header *h = as_msf_header_bld(1, 1e-3, 0.01, 0, nullptr, 0);
    ASSERT_NE(h, nullptr);
    h->rail_kind = 2;
    ASSERT_EQ(as_msf_add_srf_to_multiSrf(h, ob(plane_patch(0, 2, 0, 1)), 0, 1, 0), 0);
    as_msf_multiSrf_srf *S = h->multiSrf[0]->head;
    const double a[2] = {0, 0.5}, b[2] = {0.5, 0.5}, c[2] = {1, 0.5};
    msftest::add_rail_piece(h, 0, S, 0, 1, a, b);
    msftest::add_rail_piece(h, 0, S, 1, 2, b, c);
    h->freeRail->u1 = 2.0;
    for (double u : {0.5, 1.5}) {
        as_msf_xsection *x = as_msf_new_xsection(u, -1, 1, S, nullptr, nullptr, nullptr, nullptr,
                                                 nullptr);
        ASSERT_EQ(as_msf_add_xsection(h, x, h->xsections ? h->xsections->first->prev : nullptr), x);
    }
    EXPECT_EQ(as_msf_split_shared_pieces(h), 1);
    EXPECT_EQ(h->multiSrf[0]->count, 2);
    as_msf_multiSrf_srf *dup = h->multiSrf[0]->head->prev;
    EXPECT_NE(dup, S);
    EXPECT_EQ(dup->srf, S->srf);
    EXPECT_EQ(dup->owned, 2);
    EXPECT_EQ(h->freeRail->pieces0->next->srf, dup);
    EXPECT_EQ(h->xsections->first->srf0, S);
    EXPECT_EQ(h->xsections->first->next->srf0, dup);
    as_msf_merge_shared_pieces(h);
    EXPECT_EQ(h->multiSrf[0]->count, 1);
    EXPECT_EQ(h->freeRail->pieces0->next->srf, S);
    EXPECT_EQ(h->xsections->first->next->srf0, S);
    // The shared object survived the duplicate: the header frees it once.
    as_msf_header_dbl(&h);
    EXPECT_EQ(mem.live(), 0u);
}

} // namespace
