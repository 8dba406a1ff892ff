// Builders and destructors of the surface/surface result headers, their
// segment rings, common-normal data records and the start of a pipeline run.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "ks_test.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "surface_fixtures.h"
#include "surface_intersect/bispan/common_normal_records.h"
#include "surface_intersect/records/data_point_rings.h"
#include "surface_intersect/records/segment_records.h"
#include "topology_fixtures.h"

namespace {

// The ring from head along next; empty for null.  Stops after limit steps
// so that a broken ring cannot hang the test.
template <typename T> std::vector<T *> walk(T *head, size_t limit = 64)
{
    // The head is pushed before the test against it, so a ring of one gives one entry. Only next
    // is followed; the null test in the loop also ends an open chain.
    std::vector<T *> out;
    for (T *p = head; p && out.size() < limit;) {
        out.push_back(p);
        p = p->next;
        if (p == head)
            break;
    }
    return out;
}

// Every member's neighbours point back to it.
template <typename T> bool sound_ring(T *head)
{
    // An empty ring passes, because walk gives nothing to look at. In a ring of one both
    // neighbours are the record itself, so its links must point to itself. This catches a bad
    // prev, which walk alone never reads.
    for (T *p : walk(head))
        if (!p->next || !p->prev || p->next->prev != p || p->prev->next != p)
            return false;
    return true;
}

// A ring of n intersection points with V_id 1 .. n.
ks_xssd *xssd_ring(int n)
{
    // The head goes to the insert by address so that the first insertion can set it; n = 0 gives
    // null. Callers take head->prev as the last point of the ring.
    ks_xssd *head = nullptr;
    for (int i = 1; i <= n; ++i) {
        // Only the copy joins the ring, since blank goes out of scope at the end of each round.
        ks_xssd blank{};
        blank.V_id = i;
        ks_xssd *x = ks_xssd_copy(&blank);
        // EXPECT and not ASSERT, because a fatal gtest assertion returns without a value and so
        // can't be used in a function that returns a pointer.
        EXPECT_NE(x, nullptr);
        ks_xssd_insert(&head, x);
    }
    return head;
}

// A flat bilinear surface of the given dimension over [0, 1]^2.
ks_surface *flat(int dim)
{
    // The first coordinate varies fastest. For dim 3 the points are (0,0,0), (1,0,0), (0,1,0),
    // (1,1,0); every coordinate after the second is 0.
    std::vector<double> pts;
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i)
            for (int c = 0; c < dim; ++c)
                pts.push_back(c == 0 ? i : c == 1 ? j : 0.0);
    return srftest::make_surface(dim, 1, 1, {0.0, 1.0}, {0.0, 1.0}, pts);
}

// Refuses allocation 0, 1, ... of make() in turn until a run meets no
// refusal.  A refused run must answer null, leave the live blocks as they
// were and pass check_after; the full run's result goes to done.
template <typename Make, typename Check, typename Done>
void sweep(KsCountingMemory &mem, Make make, Check check_after, Done done)
{
    // A make() with three allocations takes four runs: k = 0, 1 and 2 are each refused once, and k
    // = 3 lies past the last allocation, so that run succeeds and ends the loop.
    for (long k = 0;; ++k) {
        // Taken afresh for each k, so that whatever the caller already holds, such as a ring or a
        // curve list, is part of the baseline.
        const size_t before = mem.live();
        mem.fail_once(k);
        auto *r = make();
        // Read before fail_once is called again. The loop can only end if the count starts from
        // zero for each run.
        const long refused = mem.refusals();
        mem.fail_once(-1);
        if (refused == 0) {
            // A fatal failure leaves only sweep, not the test that called it, and done is then
            // skipped. A caller that needs the result must check it again.
            ASSERT_NE(r, nullptr) << k;
            done(r);
            return;
        }
        // Non-fatal, so one bad refusal is reported with its k and the remaining allocations are
        // still tried.
        EXPECT_EQ(r, nullptr) << "allocation " << k << " refused";
        EXPECT_EQ(mem.live(), before) << "allocation " << k << " refused";
        check_after();
    }
}

} // namespace

// ------------------------------------------------------------ list header

struct SsxhTest : BalancedMemoryTest {
    // Shared by the tests as the two operands. Headers only refer to them, so the fixture stays
    // their owner throughout.
    ks_surface *sa = nullptr, *sb = nullptr;
    void SetUp() override
    {
        sa = flat(3);
        sb = flat(3);
    }
    void TearDown() override
    {
        // The surfaces must go before the base TearDown, otherwise they would still count as live
        // in the fixture's memory balance.
        ks_db_srf(&sa);
        ks_db_srf(&sb);
        BalancedMemoryTest::TearDown();
    }
};

TEST_F(SsxhTest, MissingListsAreMadeEmpty)
{
    // One surface may be null: the header is still built, and it passes ks_check below.
    KS_XSS_3D_HEADER *h = ks_bld_ssxh(nullptr, sb, nullptr, nullptr, nullptr, 1e-3);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(ks_id_object(h), KS_XSS_3D_HEADER_ID);
    EXPECT_EQ(h->srfA, nullptr);
    EXPECT_EQ(h->srfB, sb);
    EXPECT_EQ(h->ftol, 1e-3);
    for (ks_ob *l : {h->x_crvs, h->x_crvs_ov}) {
        ASSERT_NE(l, nullptr);
        // The class id is tested before the downcasts, because static_cast does not check the type
        // itself.
        EXPECT_EQ(ks_id_object(l), KS_CRVS_LIST_ID);
        EXPECT_EQ(static_cast<ks_crvs_list *>(l)->n, 0);
        EXPECT_EQ(static_cast<ks_crvs_list *>(l)->crvs0, nullptr);
    }
    // The two curve lists must be separate objects, since the header frees both when it is
    // deleted.
    EXPECT_NE(h->x_crvs, h->x_crvs_ov);
    ASSERT_NE(h->x_pts, nullptr);
    EXPECT_EQ(ks_id_object(h->x_pts), KS_CP_LIST_ID);
    EXPECT_EQ(static_cast<ks_cp_list *>(h->x_pts)->n, 0);
    EXPECT_EQ(static_cast<ks_cp_list *>(h->x_pts)->dim, 3);
    EXPECT_EQ(ks_check(h), 0);
    EXPECT_EQ(ks_db_ssxh(&h), 0);
    EXPECT_EQ(h, nullptr);
}

TEST_F(SsxhTest, PointListTakesTheLargerSurfaceDimension)
{
    ks_surface *s4 = flat(4);
    struct Case {
        ks_surface *a, *b;
        int dim;
    } cases[] = {{sa, s4, 4}, {s4, sa, 4}, {sa, sb, 3}, {s4, nullptr, 3}, {nullptr, nullptr, 3}};
    // The larger dimension counts only when both surfaces are given, in either order: 3 and 4 give
    // 4. If one is missing the result is 3, even when the other has dimension 4.
    for (const Case &c : cases) {
        KS_XSS_3D_HEADER *h = ks_bld_ssxh(c.a, c.b, nullptr, nullptr, nullptr, 0.0);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(static_cast<ks_cp_list *>(h->x_pts)->dim, c.dim);
        ks_db_ssxh(&h);
    }
    // Not part of the fixture, so it is freed here, after the last header that refers to it is
    // gone.
    ks_db_srf(&s4);
}

TEST_F(SsxhTest, NegativeFtolIsKeptAndCheckedAsRuleSeven)
{
    KS_XSS_3D_HEADER *h = ks_bld_ssxh(sa, sb, nullptr, nullptr, nullptr, -1e-9);
    // The builder does not reject the tolerance; only ks_check reports it, by returning 7.
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->ftol, -1e-9);
    EXPECT_EQ(ks_check(h), 7);
    ks_db_ssxh(&h);
}

TEST_F(SsxhTest, GivenListsAreHeldAndDeletingLeavesTheSurfaces)
{
    ks_crvs_list *crvs = ks_bld_crvl(topotest::line({0, 0, 0}, {1, 0, 0}));
    ks_cp_list *pts = ks_bld_cpl(nullptr, nullptr, 2, 3);
    ks_crvs_list *ov = ks_bld_crvl(nullptr);
    KS_XSS_3D_HEADER *h = ks_bld_ssxh(sa, sb, crvs, pts, ov, 1e-4);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->x_crvs, crvs);
    EXPECT_EQ(h->x_pts, pts);
    EXPECT_EQ(h->x_crvs_ov, ov);
    // Clears the log, so that the loop below sees only the blocks released by ks_db_ssxh.
    mem.forget_released();
    EXPECT_EQ(ks_db_ssxh(&h), 0);
    EXPECT_EQ(h, nullptr);
    for (const auto &r : mem.released()) {
        EXPECT_NE(r.first, static_cast<void *>(sa));
        EXPECT_NE(r.first, static_cast<void *>(sb));
    }
    EXPECT_EQ(ks_check(sa), 0);
    EXPECT_EQ(ks_check(sb), 0);
    // The fixture's balance shows the lists and the curve went with it.
    KS_XSS_3D_HEADER *none = nullptr;
    // Both a null header and a null address of the header pointer count as success.
    EXPECT_EQ(ks_db_ssxh(&none), 0);
    EXPECT_EQ(ks_db_ssxh(nullptr), 0);
}

TEST_F(SsxhTest, RefusedAllocationsLeaveNothingAndGiveTheListsBack)
{
    // Here the builder makes all three lists itself, so a refusal part way must also release the
    // lists already made for the live count to return to its baseline.
    sweep(
        mem, [&] { return ks_bld_ssxh(sa, sb, nullptr, nullptr, nullptr, 1e-4); }, [] {},
        [](KS_XSS_3D_HEADER *h) { ks_db_ssxh(&h); });
    // With a given curve list the missing two are made; a refusal hands the
    // given one back whole.
    ks_crvs_list *crvs = ks_bld_crvl(topotest::line({0, 0, 0}, {1, 0, 0}));
    // The same list is offered in every run, which works only because a refused build does not
    // take it over. The successful run does, and deleting that header frees it, so crvs must not
    // be used after the sweep.
    sweep(
        mem, [&] { return ks_bld_ssxh(sa, sb, crvs, nullptr, nullptr, 1e-4); },
        [&] {
            EXPECT_EQ(ks_check(crvs), 0);
            EXPECT_EQ(crvs->n, 1);
        },
        [](KS_XSS_3D_HEADER *h) { ks_db_ssxh(&h); });
}

// --------------------------------------------------------- segment header

TEST_F(SsxhTest, SegmentHeaderStoresItsFieldsAndDeleteFreesItsRings)
{
    ks_xss_ptseg *ps = ks_bld_xss_ptseg(nullptr, nullptr, nullptr, 1, 2, 3, 4);
    ps->xssd0 = xssd_ring(3);
    // The last point of the ring is the one before its head. Both ends lie in the same ring, so
    // the points must be freed once, not once per end.
    ps->xssd1 = ps->xssd0->prev;
    ks_xss_crvseg *cs =
        ks_bld_xss_crvseg(nullptr, 1, 2, topotest::line({0, 0, 0}, {1, 0, 0}), nullptr, nullptr, 0, 0, 0, 0, 0, 0);
    const double V[3] = {0, 0, 0}, p[2] = {0, 0};
    ks_xss_refpt *rp = ks_bld_xss_seg_refpt(nullptr, 7, V, V, p, p, 0.0, 0);
    KS_XSS_HEADER *h = ks_bld_xss_Hsegs(sa, sb, 1e-6, -2.0, ps, cs, rp);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(ks_id_object(h), KS_XSS_HEADER_ID);
    EXPECT_EQ(h->srfA, sa);
    EXPECT_EQ(h->srfB, sb);
    EXPECT_EQ(h->eps, 1e-6);
    EXPECT_EQ(h->ftol, -2.0); // stored as given
    EXPECT_EQ(h->pseg0, ps);
    EXPECT_EQ(h->cseg0, cs);
    EXPECT_EQ(h->refpt0, rp);
    // ks_delete takes the address of a base pointer, hence the copy. Only ob is passed, so h still
    // holds the old address and must not be used again.
    ks_ob *ob = h;
    ks_delete(&ob);
    EXPECT_EQ(ks_check(sa), 0);
    EXPECT_EQ(ks_check(sb), 0);
}

TEST_F(SsxhTest, SegmentHeaderRefusedLeavesTheRingsWithTheCaller)
{
    ks_xss_ptseg *ps = ks_bld_xss_ptseg(nullptr, xssd_ring(2), nullptr, 0, 0, 0, 0);
    // The ring is handed over only by the run that succeeds; ks_db_Hsegs then frees it with the
    // header, so ps needs no release of its own.
    sweep(
        mem, [&] { return ks_bld_xss_Hsegs(sa, sb, 1e-6, 1e-4, ps, nullptr, nullptr); },
        [&] { EXPECT_TRUE(sound_ring(ps)); },
        [](KS_XSS_HEADER *h) { ks_db_Hsegs(&h); });
}

TEST_F(SsxhTest, DbHsegsFreesContentsAndRecordAsAPlainBlock)
{
    ks_xss_ptseg *ps = ks_bld_xss_ptseg(nullptr, xssd_ring(2), nullptr, 0, 0, 0, 0);
    // The result is not kept, because the new segment joins the ring of ps and is released through
    // it.
    ks_bld_xss_ptseg(ps, xssd_ring(1), nullptr, 0, 0, 0, 0);
    ks_xss_crvseg *cs = ks_bld_xss_crvseg(nullptr, 1, 2, topotest::line({0, 0, 0}, {1, 0, 0}),
                                          topotest::line({0, 0}, {1, 0}), nullptr, 0, 0, 0, 0, 0, 0);
    KS_XSS_HEADER *h = ks_bld_xss_Hsegs(sa, sb, 1e-6, 1e-4, ps, cs, nullptr);
    ASSERT_NE(h, nullptr);
    mem.forget_released();
    ks_db_Hsegs(&h);
    EXPECT_EQ(h, nullptr);
    // The log pairs each address with its size. A block of exactly the record's size shows that
    // the header went back in one piece, apart from its contents.
    bool record_freed_whole = false;
    for (const auto &r : mem.released())
        if (r.second == sizeof(KS_XSS_HEADER))
            record_freed_whole = true;
    EXPECT_TRUE(record_freed_whole);
    EXPECT_EQ(mem.wrong_sizes(), 0);
    // The first call set h to null, so this repeat must do nothing.
    ks_db_Hsegs(&h);
    ks_db_Hsegs(nullptr);
    ks_db_Hsegs_contents(nullptr);
}

// ---------------------------------------------------------- segment rings

struct SegmentRingTest : BalancedMemoryTest {};

TEST_F(SegmentRingTest, PointSegmentsJoinAtTheEndOfTheRing)
{
    ks_xssd *x = xssd_ring(3);
    ks_xss_ptseg *a = ks_bld_xss_ptseg(nullptr, x, x->prev, -1, 1, -2, 2);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->next, a);
    EXPECT_EQ(a->prev, a);
    EXPECT_EQ(a->xssd0, x);
    EXPECT_EQ(a->xssd1, x->prev);
    EXPECT_EQ(a->lhsA, -1);
    EXPECT_EQ(a->rhsA, 1);
    EXPECT_EQ(a->lhsB, -2);
    EXPECT_EQ(a->rhsB, 2);
    // The given segment acts as the head: a new one goes in just before it, which is the end of
    // the ring. Passing a twice therefore gives a, b, c and not a, c, b.
    ks_xss_ptseg *b = ks_bld_xss_ptseg(a, nullptr, nullptr, 0, 0, 0, 0);
    ks_xss_ptseg *c = ks_bld_xss_ptseg(a, nullptr, nullptr, 0, 0, 0, 0);
    EXPECT_EQ(walk(a), (std::vector<ks_xss_ptseg *>{a, b, c}));
    EXPECT_TRUE(sound_ring(a));
    ks_db_xss_ptsegl(&a);
    EXPECT_EQ(a, nullptr);
}

TEST_F(SegmentRingTest, BuildersRefusedLeaveTheRingAsItWas)
{
    ks_xss_ptseg *ps = ks_bld_xss_ptseg(nullptr, nullptr, nullptr, 0, 0, 0, 0);
    ks_bld_xss_ptseg(ps, nullptr, nullptr, 0, 0, 0, 0);
    // Holds addresses, so the later comparison covers both which records are in the ring and their
    // order.
    const auto ps_before = walk(ps);
    sweep(
        mem, [&] { return ks_bld_xss_ptseg(ps, nullptr, nullptr, 0, 0, 0, 0); },
        [&] {
            EXPECT_EQ(walk(ps), ps_before);
            EXPECT_TRUE(sound_ring(ps));
        },
        [](ks_xss_ptseg *) {});
    // Two segments from the start and one from the successful run; the refused runs added none.
    EXPECT_EQ(walk(ps).size(), 3u);
    ks_db_xss_ptsegl(&ps);

    // A refused curve segment leaves its curves with the caller.
    ks_curve *crv = topotest::line({0, 0, 0}, {1, 1, 1});
    ks_curve *pa = topotest::line({0, 0}, {1, 1});
    ks_curve *pb = topotest::line({1, 0}, {0, 1});
    // sweep returns nothing, so done stores the finished segment here.
    ks_xss_crvseg *cs = nullptr;
    sweep(
        mem, [&] { return ks_bld_xss_crvseg(nullptr, 3, 4, crv, pa, pb, 1, 0, 10, -10, 0, 0); },
        [&] {
            EXPECT_EQ(ks_check(crv), 0);
            EXPECT_EQ(ks_check(pa), 0);
            EXPECT_EQ(ks_check(pb), 0);
        },
        [&](ks_xss_crvseg *s) { cs = s; });
    // Stops the test if the sweep ended without a result; the reads below would otherwise go
    // through null.
    ASSERT_NE(cs, nullptr);
    EXPECT_EQ(cs->V_id0, 3);
    EXPECT_EQ(cs->V_id1, 4);
    EXPECT_EQ(cs->crv, crv);
    EXPECT_EQ(cs->pcrvA, pa);
    EXPECT_EQ(cs->pcrvB, pb);
    EXPECT_EQ(cs->tan0, 1);
    EXPECT_EQ(cs->tan1, 0);
    EXPECT_EQ(cs->lhsA, 10);
    EXPECT_EQ(cs->rhsA, -10);
    const auto cs_before = walk(cs);
    sweep(
        mem,
        [&] { return ks_bld_xss_crvseg(cs, 0, 0, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, 0); },
        [&] { EXPECT_EQ(walk(cs), cs_before); }, [](ks_xss_crvseg *) {});
    EXPECT_EQ(walk(cs).size(), 2u);
    ks_db_xss_crvsegl(&cs); // frees the three curves too
    EXPECT_EQ(cs, nullptr);
}

TEST_F(SegmentRingTest, DeletingTheOnlyPointSegmentFreesItsPointRing)
{
    // Counted before the points are made, so equality later shows that both the segment and its
    // four points were released.
    const size_t before = mem.live();
    ks_xssd *x = xssd_ring(4);
    ks_xss_ptseg *seg = ks_bld_xss_ptseg(nullptr, x, x->prev, 0, 0, 0, 0);
    ks_db_xss_ptseg(&seg);
    EXPECT_EQ(seg, nullptr);
    EXPECT_EQ(mem.live(), before);
    ks_db_xss_ptseg(&seg);
    ks_db_xss_ptseg(nullptr);

    // Through the head pointer of a segment record: the record is left with
    // an empty ring, and freeing its contents afterwards frees nothing twice.
    KS_XSS_HEADER hs{};
    x = xssd_ring(2);
    hs.pseg0 = ks_bld_xss_ptseg(nullptr, x, x->prev, 0, 0, 0, 0);
    ks_db_xss_ptseg(&hs.pseg0);
    EXPECT_EQ(hs.pseg0, nullptr);
    // Frees only what the record points to, never the record itself, which is why a local variable
    // can be used here.
    ks_db_Hsegs_contents(&hs);
    EXPECT_EQ(mem.live(), before);
}

TEST_F(SegmentRingTest, DeletingOnePointSegmentJoinsItsNeighbours)
{
    ks_xss_ptseg *a = ks_bld_xss_ptseg(nullptr, xssd_ring(1), nullptr, 0, 0, 0, 0);
    ks_xss_ptseg *b = ks_bld_xss_ptseg(a, xssd_ring(2), nullptr, 0, 0, 0, 0);
    ks_xss_ptseg *c = ks_bld_xss_ptseg(a, xssd_ring(3), nullptr, 0, 0, 0, 0);
    // The destructor sets the pointer it is given to null and does not move it to a neighbour,
    // even though a and c remain. The ring must be reached through another pointer, here a.
    ks_xss_ptseg *gone = b;
    ks_db_xss_ptseg(&gone);
    EXPECT_EQ(gone, nullptr);
    EXPECT_EQ(walk(a), (std::vector<ks_xss_ptseg *>{a, c}));
    EXPECT_TRUE(sound_ring(a));
    // The last but one leaves a ring of one.
    gone = c;
    ks_db_xss_ptseg(&gone);
    EXPECT_EQ(a->next, a);
    EXPECT_EQ(a->prev, a);
    ks_db_xss_ptsegl(&a);
    EXPECT_EQ(a, nullptr);
}

TEST_F(SegmentRingTest, RingDestructorsFreeEveryRecordAndIgnoreNulls)
{
    const double V[3] = {1, 2, 3}, p[2] = {0.5, 0.5};
    ks_xss_refpt *r = ks_bld_xss_seg_refpt(nullptr, 1, V, V, p, p, 0.0, 0);
    for (int i = 2; i <= 4; ++i)
        ks_bld_xss_seg_refpt(r, i, V, V, p, p, 0.0, 0);
    ks_db_xss_refptl(&r);
    EXPECT_EQ(r, nullptr);
    ks_xss_ptseg *ps = nullptr;
    ks_xss_crvseg *cs = nullptr;
    ks_db_xss_ptsegl(&ps);
    ks_db_xss_crvsegl(&cs);
    ks_db_xss_refptl(&r);
    ks_db_xss_ptsegl(nullptr);
    ks_db_xss_crvsegl(nullptr);
    ks_db_xss_refptl(nullptr);
}

// ------------------------------------------------- common-normal records

TEST_F(SegmentRingTest, CommonNormalDataRecordComputesGapAndSense)
{
    // dist is (Vb - Va) . Na and so has a sign: in the third case (0,0,-3) . (0,0,1) = -3. samedir
    // is 1 only if Na . Nb is above zero: the fourth case gives 0.8 and so 1, the fifth exactly 0
    // and so 0.
    struct Case {
        double Va[3], Vb[3], Na[3], Nb[3];
        double dist;
        int samedir;
    } cases[] = {
        {{0, 0, 0}, {0, 0, 2}, {0, 0, 1}, {0, 0, 1}, 2.0, 1},
        {{0, 0, 0}, {0, 0, 2}, {0, 0, 1}, {0, 0, -1}, 2.0, 0},
        {{1, 1, 1}, {1, 1, -2}, {0, 0, 1}, {0, 0, -1}, -3.0, 0},
        // Only the component along Na counts.
        {{0, 0, 0}, {5, 0, 0.5}, {0, 0, 1}, {0.6, 0, 0.8}, 0.5, 1},
        // Perpendicular normals are not of the same sense.
        {{0, 0, 0}, {0, 0, 1}, {0, 0, 1}, {1, 0, 0}, 1.0, 0},
    };
    const double pVa[2] = {0.1, 0.2}, pVb[2] = {0.3, 0.4}, uva[2] = {0.5, 0.6}, uvb[2] = {0.7, 0.8};
    // Only its address matters: the record must hand back the same owner pointer.
    int owner_tag = 0;
    for (const Case &c : cases) {
        ks_cnormd *d =
            ks_bld_cnorm_data_rec(nullptr, &owner_tag, 9, c.Va, c.Vb, c.Na, c.Nb, pVa, pVb, uva, uvb);
        ASSERT_NE(d, nullptr);
        EXPECT_DOUBLE_EQ(d->dist, c.dist);
        EXPECT_EQ(d->samedir, c.samedir);
        EXPECT_EQ(d->owner, &owner_tag);
        EXPECT_EQ(d->V_id, 9);
        EXPECT_EQ(d->uvboxa, nullptr);
        EXPECT_EQ(d->uvboxb, nullptr);
        // The inputs must be stored bit for bit, while dist is computed and is therefore compared
        // with a small rounding allowance.
        EXPECT_EQ(std::memcmp(d->Va, c.Va, sizeof d->Va), 0);
        EXPECT_EQ(std::memcmp(d->Vb, c.Vb, sizeof d->Vb), 0);
        EXPECT_EQ(std::memcmp(d->Na, c.Na, sizeof d->Na), 0);
        EXPECT_EQ(std::memcmp(d->Nb, c.Nb, sizeof d->Nb), 0);
        EXPECT_EQ(std::memcmp(d->pVa, pVa, sizeof d->pVa), 0);
        EXPECT_EQ(std::memcmp(d->pVb, pVb, sizeof d->pVb), 0);
        EXPECT_EQ(std::memcmp(d->uva, uva, sizeof d->uva), 0);
        EXPECT_EQ(std::memcmp(d->uvb, uvb, sizeof d->uvb), 0);
        EXPECT_EQ(d->next, d);
        EXPECT_EQ(d->prev, d);
        ks_db_cnorml(&d);
    }
}

TEST_F(SegmentRingTest, CommonNormalDataRecordJoinsTheRingOrNotAtAll)
{
    const double V[3] = {0, 0, 0}, N[3] = {0, 0, 1}, p[2] = {0, 0};
    ks_cnormd *ring = ks_bld_cnormd(nullptr, nullptr);
    ks_cnormd *second = ks_bld_cnorm_data_rec(ring, nullptr, 2, V, V, N, N, p, p, p, p);
    EXPECT_EQ(walk(ring), (std::vector<ks_cnormd *>{ring, second}));
    const auto before = walk(ring);
    sweep(
        mem, [&] { return ks_bld_cnorm_data_rec(ring, nullptr, 3, V, V, N, N, p, p, p, p); },
        [&] {
            EXPECT_EQ(walk(ring), before);
            EXPECT_TRUE(sound_ring(ring));
        },
        [](ks_cnormd *) {});
    EXPECT_EQ(walk(ring).size(), 3u);
    // The record before the head is the newest one, so the successful run put its record at the
    // end.
    EXPECT_EQ(ring->prev->V_id, 3);
    EXPECT_TRUE(sound_ring(ring));
    ks_db_cnorml(&ring);
}

// ------------------------------------------------------------ work records

TEST_F(SsxhTest, InitFillsBothWorkRecordsFromTheListHeader)
{
    KS_XSS_3D_HEADER *h = ks_bld_ssxh(sa, sb, nullptr, nullptr, nullptr, 2e-4);
    ASSERT_NE(h, nullptr);
    ks_Hspsp hspsp;
    KS_XSS_HEADER hsegs;
    // Stale values from an earlier use must not survive.
    std::memset(static_cast<void *>(&hspsp), 0x5a, sizeof hspsp);
    // The byte pattern makes every pointer non-null, so the null checks below pass only if the
    // call really writes those fields.
    std::memset(static_cast<void *>(&hsegs), 0x5a, sizeof hsegs);
    // Read after the fill, so it holds the pattern. The call must leave the id alone and not set
    // it.
    const ks_class_id id_before = hsegs.id;
    EXPECT_EQ(ks_init_Hspsp_Hsegs(h, 1e-7, &hspsp, &hsegs), 0);
    EXPECT_EQ(hspsp.srfA, sa);
    EXPECT_EQ(hspsp.srfB, sb);
    EXPECT_EQ(hspsp.eps, 1e-7);
    EXPECT_EQ(hspsp.ftol, 2e-4);
    EXPECT_EQ(hspsp.spA0, nullptr);
    EXPECT_EQ(hspsp.treeA, nullptr);
    EXPECT_EQ(hspsp.treeB, nullptr);
    EXPECT_EQ(hspsp.ve, nullptr);
    EXPECT_EQ(hspsp.cnormh, nullptr);
    EXPECT_EQ(hspsp.xssd0, nullptr);
    EXPECT_EQ(hsegs.id, id_before);
    EXPECT_EQ(hsegs.srfA, sa);
    EXPECT_EQ(hsegs.srfB, sb);
    EXPECT_EQ(hsegs.eps, 1e-7);
    EXPECT_EQ(hsegs.ftol, 2e-4);
    EXPECT_EQ(hsegs.pseg0, nullptr);
    EXPECT_EQ(hsegs.cseg0, nullptr);
    EXPECT_EQ(hsegs.refpt0, nullptr);
    // Each of the three pointers is required; a single null one gives -1.
    EXPECT_EQ(ks_init_Hspsp_Hsegs(nullptr, 1e-7, &hspsp, &hsegs), -1);
    EXPECT_EQ(ks_init_Hspsp_Hsegs(h, 1e-7, nullptr, &hsegs), -1);
    EXPECT_EQ(ks_init_Hspsp_Hsegs(h, 1e-7, &hspsp, nullptr), -1);
    // Releases the header and its lists only. The work records are locals that merely refer to the
    // surfaces, which the fixture frees.
    ks_db_ssxh(&h);
}
