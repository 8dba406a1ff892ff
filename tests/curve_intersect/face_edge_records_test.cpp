// Records of face/face and trimming-edge/face crossings: builders, ring
// order, destructors and their memory, refused allocations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "topology/crossings/face_edge_records.h"
#include "core/hooks.h"
#include "object/model/generic.h"
#include "ks_test.h"
#include "topology_fixtures.h"

namespace {

// The records of a ring from its head along next, checking that prev runs
// back the same way.
template <typename T> std::vector<T *> ring_of(T *head)
{
    std::vector<T *> out;
    if (!head)
        return out;
    T *p = head;
    // The cap of 1000 ends the walk on a ring that does not come back to its head, so a broken
    // link fails the test instead of hanging it.
    do {
        EXPECT_EQ(p->next->prev, p) << "links agree";
        out.push_back(p);
        p = p->next;
    } while (p != head && out.size() < 1000);
    return out;
}

// The addresses of the released blocks in the order of their release, which the test on the
// freeing order of points compares directly.
std::vector<void *> freed_blocks(const KsCountingMemory &mem)
{
    std::vector<void *> out;
    for (const auto &r : mem.released())
        out.push_back(r.first);
    return out;
}

// Compares addresses only and does not read through p, so it may be asked about a block that is
// already gone. Tests call forget_released first so that just the releases of the call under test
// are searched.
bool was_freed(const KsCountingMemory &mem, const void *p)
{
    std::vector<void *> f = freed_blocks(mem);
    return std::find(f.begin(), f.end(), p) != f.end();
}

using Records = BalancedMemoryTest;

TEST_F(Records, CrossingPointWithoutValuesHoldsTheBuilderMarkers)
{
    // The two nulls stand for the point and its parameter pairs. What was not given reads 1e20 in
    // P, uv and uv_twin, while Q and X start at zero. The remaining numbers all differ, so swapped
    // arguments would show.
    ks_tefxdp *p = ks_bld_tefxdp(nullptr, 7, nullptr, nullptr, 0.25, -0.25, 0.5, 42, nullptr);
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(p->P[i], 1e20);
        EXPECT_EQ(p->Q[i], 0.0);
    }
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(p->uv[i], 1e20);
        EXPECT_EQ(p->uv_twin[i], 1e20);
    }
    for (double x : p->X)
        EXPECT_EQ(x, 0.0);
    EXPECT_EQ(p->sing, nullptr);
    EXPECT_EQ(p->code, 7);
    EXPECT_EQ(p->t, 0.25);
    EXPECT_EQ(p->s, -0.25);
    EXPECT_EQ(p->s_twin, 0.5);
    EXPECT_EQ(p->work, 42);
    EXPECT_EQ(p->tefxd, nullptr);
    // With no ring to join, a new point is a ring of one, linked to itself both ways.
    EXPECT_EQ(p->next, p);
    EXPECT_EQ(p->prev, p);
    EXPECT_EQ(ks_db_tefxdp(&p), 0);
    EXPECT_EQ(p, nullptr);
}

TEST_F(Records, CrossingPointAndFaceHitKeepTheGivenValues)
{
    // Made-up addresses: the builder and the destructor may store, compare or drop these pointers
    // but must not read through them, as nothing lives there.
    ks_face *face = reinterpret_cast<ks_face *>(uintptr_t{0x1000});
    ks_tedge *bte = reinterpret_cast<ks_tedge *>(uintptr_t{0x2000});
    const double uv[2] = {0.3, 0.4};
    // Each pair is split over two fields: tan gives tan and tan_twin, side gives side_in and
    // side_out.
    const int tan[2] = {1, -2}, side[2] = {100, 3};
    ks_tefxd *h = ks_bld_tefxd(nullptr, face, uv, tan, side, bte, 1e11);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->face, face);
    EXPECT_EQ(h->uv[0], 0.3);
    EXPECT_EQ(h->uv[1], 0.4);
    EXPECT_EQ(h->tan, 1);
    EXPECT_EQ(h->tan_twin, -2);
    EXPECT_EQ(h->side_in, 100);
    EXPECT_EQ(h->side_out, 3);
    EXPECT_EQ(h->bte, bte);
    EXPECT_EQ(h->bt, 1e11);

    const double P[3] = {1, 2, 3};
    // The first two numbers go to uv and the last two to uv_twin.
    const double uv4[4] = {0.1, 0.2, 0.7, 0.8};
    // Needs 41 bits, so a field or parameter of 32 bits would cut it to 0x456789ab and fail the
    // comparison below.
    const int64_t big = INT64_C(0x123456789ab);
    ks_tefxdp *p = ks_bld_tefxdp(nullptr, 0, P, uv4, 1, 2, 3, big, h);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::vector<double>(p->P, p->P + 3), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(std::vector<double>(p->uv, p->uv + 2), (std::vector<double>{0.1, 0.2}));
    EXPECT_EQ(std::vector<double>(p->uv_twin, p->uv_twin + 2), (std::vector<double>{0.7, 0.8}));
    EXPECT_EQ(p->work, big) << "the whole 8-byte word";
    EXPECT_EQ(p->tefxd, h);
    ks_db_tefxdp(&p); // frees the hit with it
}

TEST_F(Records, FaceCrossingRecordStoresEveryFieldAndZerosForNullVectors)
{
    const double P[3] = {1, 2, 3}, D[3] = {0, 0, 1}, uvA[2] = {0.1, 0.2}, uvB[2] = {0.3, 0.4},
                 duvA[2] = {1, 0}, duvB[2] = {0, 1};
    ks_tedge *teA = reinterpret_cast<ks_tedge *>(uintptr_t{0x10});
    ks_tedge *teB = reinterpret_cast<ks_tedge *>(uintptr_t{0x20});
    // The two members of each pair of arguments differ, so a mix-up of the A and B sides, or of
    // the first and second value, is caught.
    ks_ffxd *r = ks_bld_ffxd(nullptr, 5, 6, P, D, -1, 2, uvA, uvB, duvA, duvB, 3, 4, teA, teB, 0.5, 0.75, -7, 8);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->V_id0, 5);
    EXPECT_EQ(r->V_id1, 6);
    EXPECT_EQ(std::vector<double>(r->P, r->P + 3), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(std::vector<double>(r->D, r->D + 3), (std::vector<double>{0, 0, 1}));
    EXPECT_EQ(r->dir0, -1);
    EXPECT_EQ(r->dir1, 2);
    EXPECT_EQ(std::vector<double>(r->uvA, r->uvA + 2), (std::vector<double>{0.1, 0.2}));
    EXPECT_EQ(std::vector<double>(r->uvB, r->uvB + 2), (std::vector<double>{0.3, 0.4}));
    EXPECT_EQ(std::vector<double>(r->duvA, r->duvA + 2), (std::vector<double>{1, 0}));
    EXPECT_EQ(std::vector<double>(r->duvB, r->duvB + 2), (std::vector<double>{0, 1}));
    EXPECT_EQ(r->flagA, 3);
    EXPECT_EQ(r->flagB, 4);
    EXPECT_EQ(r->teA, teA);
    EXPECT_EQ(r->teB, teB);
    EXPECT_EQ(r->tA, 0.5);
    EXPECT_EQ(r->tB, 0.75);
    EXPECT_EQ(r->codeA, -7);
    EXPECT_EQ(r->codeB, 8);

    // Built with r as its ring, so it joins r and goes with it in the single ks_db_ffxdl call
    // below.
    ks_ffxd *z = ks_bld_ffxd(r, 0, 0, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, 0, 0,
                             nullptr, nullptr, 0, 0, 0, 0);
    ASSERT_NE(z, nullptr);
    for (double x : {z->P[0], z->P[1], z->P[2], z->D[0], z->D[1], z->D[2], z->uvA[0], z->uvA[1], z->uvB[0],
                     z->uvB[1], z->duvA[0], z->duvA[1], z->duvB[0], z->duvB[1]})
        EXPECT_EQ(x, 0.0);
    ks_db_ffxdl(&r);
    EXPECT_EQ(r, nullptr);
}

TEST_F(Records, EmptyNewEdgeRecordIsZeroAndLinkedToItself)
{
    KS_TEDL *d = ks_bld_tedl();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->next, d);
    EXPECT_EQ(d->prev, d);
    // The OR of the eight integers is zero only if each of them is zero.
    EXPECT_EQ(d->V_id0 | d->V_id1 | d->eonf0 | d->eonf1 | d->ff_tan0 | d->ff_tan1 | d->lhs | d->rhs, 0);
    EXPECT_EQ(d->te, nullptr);
    EXPECT_EQ(d->ote0, nullptr);
    EXPECT_EQ(d->ote1, nullptr);
    for (double x : {d->pe_t0, d->t0, d->tw_t0, d->tw_uv0[0], d->tw_uv0[1], d->pe_t1, d->t1, d->tw_t1,
                     d->tw_uv1[0], d->tw_uv1[1]})
        EXPECT_EQ(x, 0.0);
    // The record has no edges attached, so it can go back as a bare block, with the size it was
    // allocated with.
    void *block = d;
    ks_dal_mem(&block, sizeof(KS_TEDL));
}

// Three records inserted by giving the first each time run first, second,
// third; the head stays the head.
template <typename T, typename Build> void expect_ring_order(Build build, void (*free_ring)(T **))
{
    T *first = build(nullptr);
    ASSERT_NE(first, nullptr);
    // Both later records are given first, not the newest one, and so land just before the head,
    // which is the end of the ring. Insertion right behind the head would give first, third,
    // second.
    T *second = build(first);
    T *third = build(first);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(ring_of(first), (std::vector<T *>{first, second, third}));
    EXPECT_EQ(first->prev, third);
    free_ring(&first);
    EXPECT_EQ(first, nullptr);
}

TEST_F(Records, BuildersGivenTheHeadAppendInOrder)
{
    // T is named explicitly because it cannot be deduced from a lambda; once it is fixed, the
    // captureless lambda converts to the plain function pointer that frees the ring.
    expect_ring_order<ks_ffxd>(
        [](ks_ffxd *m) {
            return ks_bld_ffxd(m, 0, 0, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr,
                               nullptr, 0, 0, 0, 0);
        },
        [](ks_ffxd **h) { ks_db_ffxdl(h); });
    expect_ring_order<ks_fAfBxd>([](ks_fAfBxd *m) { return ks_bld_fAfBxd(m, nullptr, nullptr, nullptr); },
                                 [](ks_fAfBxd **h) { EXPECT_EQ(ks_db_fAfBxdl(h), 0); });
    expect_ring_order<ks_tefxde>([](ks_tefxde *m) { return ks_bld_tefxde(m, nullptr, nullptr); },
                                 [](ks_tefxde **h) {
                                     // The ring is freed through a handle that takes it over. The
                                     // handle has its own copy of the head pointer, so the
                                     // caller's is cleared by hand afterwards.
                                     ks_tefxdh *hd = ks_bld_tefxdh(*h);
                                     ASSERT_NE(hd, nullptr);
                                     EXPECT_EQ(ks_db_tefxdh(&hd), 0);
                                     *h = nullptr;
                                 });
    expect_ring_order<ks_tefxdp>(
        [](ks_tefxdp *m) { return ks_bld_tefxdp(m, 0, nullptr, nullptr, 0, 0, 0, 0, nullptr); },
        [](ks_tefxdp **h) { EXPECT_EQ(ks_db_tefxdpl(h), 0); });
    expect_ring_order<ks_tefxd>(
        [](ks_tefxd *m) { return ks_bld_tefxd(m, nullptr, nullptr, nullptr, nullptr, nullptr, 0); },
        [](ks_tefxd **h) {
            // Face hits are freed by hanging the ring on a point, whose destructor takes every hit
            // with it. As with the handle above, the caller's pointer has to be cleared
            // separately.
            ks_tefxdp *p = ks_bld_tefxdp(nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, *h);
            ASSERT_NE(p, nullptr);
            ks_db_tefxdp(&p);
            *h = nullptr;
        });
}

TEST_F(Records, DestructorsOnNullAddressesAndPointers)
{
    ks_fAfBxd *node = nullptr;
    ks_ffxdh *fh = nullptr;
    // The face-pair destructors answer 1 for a null address, and the node and handle ones also for
    // a null pointer. Only the ring destructor treats a null pointer as success.
    EXPECT_EQ(ks_db_fAfBxd(nullptr), 1);
    EXPECT_EQ(ks_db_fAfBxd(&node), 1);
    EXPECT_EQ(ks_db_ffxdh(nullptr), 1);
    EXPECT_EQ(ks_db_ffxdh(&fh), 1);
    EXPECT_EQ(ks_db_fAfBxdl(nullptr), 1);
    EXPECT_EQ(ks_db_fAfBxdl(&node), 0) << "an empty ring is nothing to free";
    ks_ffxd *rec = nullptr;
    // There is no answer to check here; the two calls only have to return without touching
    // anything.
    ks_db_ffxdl(nullptr);
    ks_db_ffxdl(&rec);

    ks_tefxd *h = nullptr;
    ks_tefxdp *p = nullptr;
    ks_tefxde *e = nullptr;
    ks_tefxdh *th = nullptr;
    // The edge/face destructors, and ks_db_ffxh further down, answer 0 in both cases, unlike the
    // face-pair ones above, so a caller cannot use their result to learn that there was nothing to
    // free.
    EXPECT_EQ(ks_db_tefxd(nullptr), 0);
    EXPECT_EQ(ks_db_tefxd(&h), 0);
    EXPECT_EQ(ks_db_tefxdp(nullptr), 0);
    EXPECT_EQ(ks_db_tefxdp(&p), 0);
    EXPECT_EQ(ks_db_tefxdpl(nullptr), 0);
    EXPECT_EQ(ks_db_tefxdpl(&p), 0);
    EXPECT_EQ(ks_db_tefxde(nullptr), 0);
    EXPECT_EQ(ks_db_tefxde(&e), 0);
    EXPECT_EQ(ks_db_tefxdh(nullptr), 0);
    EXPECT_EQ(ks_db_tefxdh(&th), 0);
    KS_XFF_HEADER *x = nullptr;
    EXPECT_EQ(ks_db_ffxh(nullptr), 0);
    EXPECT_EQ(ks_db_ffxh(&x), 0);
    EXPECT_EQ(mem.allocations(), 0);
}

TEST_F(Records, FaceFaceHandleFreesEveryNodeAndRecord)
{
    ks_ffxdh *h = ks_bld_ffxdh(nullptr);
    ASSERT_NE(h, nullptr);
    std::vector<void *> built;
    for (int n = 0; n < 2; ++n) {
        ks_ffxd *ring = nullptr;
        for (int k = 0; k < 3; ++k) {
            ks_ffxd *r = ks_bld_ffxd(ring, n, k, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, 0, 0,
                                     nullptr, nullptr, 0, 0, 0, 0);
            ASSERT_NE(r, nullptr);
            if (!ring)
                ring = r;
            built.push_back(r);
        }
        // The first node is built with a null ring, the second is given the head and joins behind
        // it. The builder does not know the handle, so the first node has to be stored there by
        // hand.
        ks_fAfBxd *node = ks_bld_fAfBxd(h->fAfBxd, nullptr, nullptr, ring);
        ASSERT_NE(node, nullptr);
        if (!h->fAfBxd)
            h->fAfBxd = node;
        built.push_back(node);
    }
    // Two nodes with three records each make 2 * (3 + 1) = 8 blocks; the handle is the ninth and
    // is not in the list.
    ASSERT_EQ(built.size(), 8u);
    EXPECT_EQ(mem.live(), 9u);
    mem.forget_released();
    EXPECT_EQ(ks_db_ffxdh(&h), 0);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(mem.live(), 0u);
    // Nine releases for nine blocks: with each of the eight listed ones found below, the remaining
    // release is the handle, and nothing was released twice.
    EXPECT_EQ(mem.released().size(), 9u);
    for (void *b : built)
        EXPECT_TRUE(was_freed(mem, b));
    // Blocks are released together with their size, so a destructor that names the wrong type is
    // caught even if the address is right.
    EXPECT_EQ(mem.wrong_sizes(), 0);
}

TEST_F(Records, FaceFaceHandleWithoutPairsIsAccepted)
{
    ks_ffxdh *h = ks_bld_ffxdh(nullptr);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->fAfBxd, nullptr);
    EXPECT_EQ(ks_db_ffxdh(&h), 0);
    EXPECT_EQ(h, nullptr);
}

// A face-pair node freed out of a ring of three leaves the other two linked
// to each other (freeing it in place would leave them pointing at freed
// memory).
TEST_F(Records, FreedFacePairNodeLeavesItsRing)
{
    ks_fAfBxd *a = ks_bld_fAfBxd(nullptr, nullptr, nullptr, nullptr);
    ks_fAfBxd *b = ks_bld_fAfBxd(a, nullptr, nullptr, nullptr);
    ks_fAfBxd *c = ks_bld_fAfBxd(a, nullptr, nullptr, nullptr);
    ASSERT_TRUE(a && b && c);
    // Gives b a record of its own, so that freeing b has to release the record as well as take the
    // node out of the ring.
    b->ffxd = ks_bld_ffxd(nullptr, 0, 0, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, 0, 0,
                          nullptr, nullptr, 0, 0, 0, 0);
    EXPECT_EQ(ks_db_fAfBxd(&b), 0);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(ring_of(a), (std::vector<ks_fAfBxd *>{a, c}));
    EXPECT_EQ(ks_db_fAfBxdl(&a), 0);
    EXPECT_EQ(a, nullptr);
}

TEST_F(Records, FreedFaceHitLeavesItsRing)
{
    ks_tefxd *a = ks_bld_tefxd(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    ks_tefxd *b = ks_bld_tefxd(a, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    ks_tefxd *c = ks_bld_tefxd(a, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    ASSERT_TRUE(a && b && c);
    // The middle hit goes first, then the last, then the only one left, so unlinking is tried with
    // two, one and no neighbours remaining.
    EXPECT_EQ(ks_db_tefxd(&b), 0);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(ring_of(a), (std::vector<ks_tefxd *>{a, c}));
    EXPECT_EQ(ks_db_tefxd(&c), 0);
    // The last survivor must be linked to itself again, not to the hit just freed.
    EXPECT_EQ(ring_of(a), (std::vector<ks_tefxd *>{a}));
    EXPECT_EQ(ks_db_tefxd(&a), 0);
}

// Points of a ring go from the head's successor on, the head last.
TEST_F(Records, PointRingIsFreedHeadLast)
{
    ks_tefxdp *p1 = ks_bld_tefxdp(nullptr, 0, nullptr, nullptr, 0.1, 0, 0, 0, nullptr);
    ks_tefxdp *p2 = ks_bld_tefxdp(p1, 0, nullptr, nullptr, 0.2, 0, 0, 0, nullptr);
    ks_tefxdp *p3 = ks_bld_tefxdp(p1, 0, nullptr, nullptr, 0.3, 0, 0, 0, nullptr);
    ASSERT_TRUE(p1 && p2 && p3);
    mem.forget_released();
    // The destructor clears the pointer it is given, so it gets a copy and p1 keeps the address
    // for the comparison below.
    ks_tefxdp *head = p1;
    EXPECT_EQ(ks_db_tefxdpl(&head), 0);
    EXPECT_EQ(head, nullptr);
    // The whole list is compared, so it also shows that three points without hits release three
    // blocks and nothing else.
    EXPECT_EQ(freed_blocks(mem), (std::vector<void *>{p2, p3, p1}));
}

// A handle with per-edge nodes, their points, the points' face hits and a
// branch record at a pole: all of it goes, with the sizes it came with.
TEST_F(Records, EdgeFaceHandleFreesTheWholeTree)
{
    ks_tefxdh *h = ks_bld_tefxdh(nullptr);
    ASSERT_NE(h, nullptr);
    for (int e = 0; e < 2; ++e) {
        ks_tefxdp *pts = nullptr;
        for (int k = 0; k < 3; ++k) {
            ks_tefxd *hits = nullptr;
            // Point k gets k hits, so each node has points with 0, 1 and 2 of them, 3 hits per
            // node and 6 in the tree. This covers a point without hits, a ring of one and a longer
            // ring.
            for (int j = 0; j < k; ++j) {
                const int tan[2] = {11111, 11111}, side[2] = {100, 100};
                ks_tefxd *r = ks_bld_tefxd(hits, nullptr, nullptr, tan, side, nullptr, 1e11);
                ASSERT_NE(r, nullptr);
                if (!hits)
                    hits = r;
            }
            ks_tefxdp *p = ks_bld_tefxdp(pts, 0, nullptr, nullptr, 0.1 * k, 0, 0, 0, hits);
            ASSERT_NE(p, nullptr);
            if (!pts)
                pts = p;
        }
        // Taken from the library's allocator because the point's destructor gives it back there;
        // memory from new would not match that release or show in the counts.
        auto *sing = static_cast<ks_xss_sing_pt *>(ks_al_mem(sizeof(ks_xss_sing_pt)));
        ASSERT_NE(sing, nullptr);
        *sing = ks_xss_sing_pt{};
        // Only the head point of each node gets a branch record; the other points keep the null
        // the builder wrote, so both cases are freed.
        pts->sing = sing;
        ks_tefxde *node = ks_bld_tefxde(h->tefxde, nullptr, pts);
        ASSERT_NE(node, nullptr);
        if (!h->tefxde)
            h->tefxde = node;
    }
    // 1 handle + 2 nodes + 6 points + 6 hits + 2 branch records.
    EXPECT_EQ(mem.live(), 17u);
    EXPECT_EQ(ks_db_tefxdh(&h), 0);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(mem.live(), 0u);
    EXPECT_EQ(mem.wrong_sizes(), 0);
}

TEST_F(Records, FreedPerEdgeNodeLeavesItsRing)
{
    ks_tefxde *a = ks_bld_tefxde(nullptr, nullptr, nullptr);
    // The point is built in place and handed straight to the node, which must free it, as nobody
    // else holds its address.
    ks_tefxde *b = ks_bld_tefxde(a, nullptr, ks_bld_tefxdp(nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, nullptr));
    ASSERT_TRUE(a && b && b->tefxdp);
    EXPECT_EQ(ks_db_tefxde(&b), 0);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(ring_of(a), (std::vector<ks_tefxde *>{a}));
    EXPECT_EQ(ks_db_tefxde(&a), 0);
}

// Every builder makes one allocation; refused, it answers null and leaves
// the ring it was given as it was.
TEST_F(Records, RefusedBuildersAnswerNullAndKeepTheRing)
{
    // One ring of one from each builder that takes a ring. They are made before any refusal is
    // armed, so that their links can be checked afterwards.
    ks_ffxd *r = ks_bld_ffxd(nullptr, 0, 0, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, 0, 0,
                             nullptr, nullptr, 0, 0, 0, 0);
    ks_fAfBxd *n = ks_bld_fAfBxd(nullptr, nullptr, nullptr, nullptr);
    ks_tefxde *e = ks_bld_tefxde(nullptr, nullptr, nullptr);
    ks_tefxdp *p = ks_bld_tefxdp(nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, nullptr);
    ks_tefxd *d = ks_bld_tefxd(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    ASSERT_TRUE(r && n && e && p && d);
    // Each arming refuses one allocation, the next, so it is repeated before every builder.
    mem.fail_once(0);
    EXPECT_EQ(ks_bld_ffxd(r, 0, 0, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr,
                          nullptr, 0, 0, 0, 0),
              nullptr);
    mem.fail_once(0);
    EXPECT_EQ(ks_bld_fAfBxd(n, nullptr, nullptr, nullptr), nullptr);
    mem.fail_once(0);
    EXPECT_EQ(ks_bld_tefxde(e, nullptr, nullptr), nullptr);
    mem.fail_once(0);
    EXPECT_EQ(ks_bld_tefxdp(p, 0, nullptr, nullptr, 0, 0, 0, 0, nullptr), nullptr);
    mem.fail_once(0);
    EXPECT_EQ(ks_bld_tefxd(d, nullptr, nullptr, nullptr, nullptr, nullptr, 0), nullptr);
    mem.fail_once(0);
    EXPECT_EQ(ks_bld_ffxdh(nullptr), nullptr);
    mem.fail_once(0);
    EXPECT_EQ(ks_bld_tefxdh(nullptr), nullptr);
    mem.fail_once(0);
    EXPECT_EQ(ks_bld_tedl(), nullptr);
    mem.fail_once(0);
    EXPECT_EQ(ks_bld_ffxh(nullptr, nullptr, nullptr, nullptr, 0.0), nullptr);
    // Nine builders were refused above, yet the count reads 1, because each arming starts it
    // afresh.
    EXPECT_EQ(mem.refusals(), 1);
    // A builder that linked its record before checking the allocation would have changed these;
    // each ring must still be a single record linked to itself.
    EXPECT_EQ(r->next, r);
    EXPECT_EQ(n->next, n);
    EXPECT_EQ(e->next, e);
    EXPECT_EQ(p->next, p);
    EXPECT_EQ(d->next, d);
    // Switches refusals off before the rings are freed.
    mem.fail_once(-1);
    ks_db_ffxdl(&r);
    ks_db_fAfBxd(&n);
    ks_db_tefxde(&e);
    ks_db_tefxdp(&p);
    ks_db_tefxd(&d);
}

// A new trimming edge record of a face/face result with its edge.
KS_TEDL *add_tedl(KS_TEDL *&ring, double y)
{
    // Adds a record at the end of ring, or starts the ring when it is null. Answers null if the
    // record itself is refused; the edge may still be missing in a returned record, so callers
    // check te as well.
    KS_TEDL *d = ks_bld_tedl();
    if (!d)
        return nullptr;
    // The same segment is given twice, as a line in the parameter plane and as a line in space,
    // both running from x = 0 to 1 at height y.
    d->te = topotest::tedge(topotest::line({0, y}, {1, y}), topotest::line({0, y, 0}, {1, y, 0}), 0, -1, 1e-6,
                            1e-6);
    if (ring) {
        // The new record goes between the last one and the head. The old last record is reached
        // through ring->prev, so its next must be set before ring->prev is overwritten, or the
        // link to it would be lost.
        d->prev = ring->prev;
        d->next = ring;
        ring->prev->next = d;
        ring->prev = d;
    } else {
        // The builder left d linked to itself, so it already is a ring of one. As ring is a
        // reference, the caller's null pointer becomes the head.
        ring = d;
    }
    return d;
}

// Two separate faces over the same unit square, owned by the fixture. A result only refers to
// them, so they must outlive each header and are freed in TearDown.
struct FaceFaceResult : ::testing::Test {
    ks_face *fa = nullptr, *fb = nullptr;
    void SetUp() override
    {
        fa = topotest::polygon_face(topotest::unit_square_ccw());
        fb = topotest::polygon_face(topotest::unit_square_ccw());
        // A fatal failure in SetUp keeps the test body from running, so the tests can use both
        // faces without checking them again.
        ASSERT_TRUE(fa && fb);
        // Checking may cache derived data on the faces; let it do so before
        // the memory counts start.
        ASSERT_EQ(ks_check(fa), 0);
        ASSERT_EQ(ks_check(fb), 0);
    }
    void TearDown() override
    {
        topotest::free_hand_face(fa);
        topotest::free_hand_face(fb);
    }
};

TEST_F(FaceFaceResult, DeletingTheHeaderDeletesItsFourEdgesAndKeepsTheFaces)
{
    std::vector<void *> edges;
    {
        // Counting begins once the faces exist and ends with this block, so the live count covers
        // only what the result is made of and can be expected to drop to zero.
        KsCountingMemory mem;
        KS_TEDL *ra = nullptr, *rb = nullptr;
        // Two heights for each of the two rings give the four edges, and their addresses are kept
        // because the records that hold them are about to be freed.
        for (double y : {0.25, 0.75}) {
            KS_TEDL *d = add_tedl(ra, y);
            ASSERT_TRUE(d && d->te);
            edges.push_back(d->te);
            d = add_tedl(rb, y);
            ASSERT_TRUE(d && d->te);
            edges.push_back(d->te);
        }
        KS_XFF_HEADER *h = ks_bld_ffxh(fa, fb, ra, rb, 1e-5);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(h->id, KS_XFF_HEADER_ID);
        EXPECT_EQ(h->fA, fa);
        EXPECT_EQ(h->fB, fb);
        EXPECT_EQ(h->ftol, 1e-5);
        // The header takes over the two rings as they are, without copying, so ra and rb dangle
        // once it is freed.
        EXPECT_EQ(h->nteAdp, ra);
        EXPECT_EQ(h->nteBdp, rb);
        EXPECT_EQ(ks_check(h), 0);
        // Drops whatever was released while building and checking, so that the searches below see
        // only what the destructor released.
        mem.forget_released();
        EXPECT_EQ(ks_db_ffxh(&h), 0);
        EXPECT_EQ(h, nullptr);
        for (void *te : edges)
            EXPECT_TRUE(was_freed(mem, te));
        // The header points to the faces but does not own them; TearDown would free them a second
        // time if they went here.
        EXPECT_FALSE(was_freed(mem, fa));
        EXPECT_FALSE(was_freed(mem, fb));
        EXPECT_EQ(mem.live(), 0u) << "everything the result held went with it";
        EXPECT_EQ(mem.wrong_sizes(), 0);
    }
    // Checked again after the result is gone, to show that deleting it left nothing in the faces
    // damaged.
    EXPECT_EQ(ks_check(fa), 0);
    EXPECT_EQ(ks_check(fb), 0);
}

TEST_F(FaceFaceResult, NegativeFittingToleranceFailsTheCheckWithMessageFour)
{
    // Null rings are accepted by the builder, which leaves the tolerance as the one thing wrong
    // with this header.
    KS_XFF_HEADER *h = ks_bld_ffxh(fa, fb, nullptr, nullptr, -1e-5);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(ks_check(h), 4);
    // Changing just this field makes the same header pass, so the 4 came from the tolerance and
    // not from the empty rings.
    h->ftol = 0.0;
    EXPECT_EQ(ks_check(h), 0) << "a zero tolerance is sound";
    EXPECT_EQ(ks_db_ffxh(&h), 0);
}

} // namespace
