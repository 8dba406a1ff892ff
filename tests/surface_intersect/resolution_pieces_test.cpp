// Pieces of bispans during resolution, and the point queries on a pair of
// pieces: an inactive point in both pieces, the counts of a span pair's
// points, and moving the intersection points no span pair holds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <vector>

#include "curve_intersect/trees/bounding_cake.h"
#include "ks_test.h"
#include "object/model/temp_pools.h"
#include "core/tolerance.h"
#include "surface_fixtures.h"
#include "surface_intersect/resolution/resolution_pieces.h"

namespace {

using srftest::surface;

// A flat bilinear patch over [u0, u1] x [v0, v1] whose point at (u, v) is
// (u, v, 0): the patch of a piece with that domain.
SurfacePtr patch(double u0, double u1, double v0, double v1)
{
    return surface(3, 1, 1, {u0, u1}, {v0, v1},
                   {u0, v0, 0, u1, v0, 0, u0, v1, 0, u1, v1, 0});
}

// A piece over a patch it does not own (the tests keep the patches).
ks_xss_piece piece_on(ks_surface *bez, ks_snode *snode = nullptr)
{
    ks_xss_piece p{};
    p.split_dir = -1;
    p.bez = bez;
    p.snode = snode;
    return p;
}

ks_xss_inact inact_at(double ua, double va, double ub, double vb)
{
    ks_xss_inact q{};
    q.next = q.prev = nullptr;
    q.pVa[0] = ua;
    q.pVa[1] = va;
    q.pVb[0] = ub;
    q.pVb[1] = vb;
    q.cornerA = q.edgeA = q.cornerB = q.edgeB = -1;
    return q;
}

// Links records given by address into one ring in the order given.
template <typename T> T *ring_of(const std::vector<T *> &recs)
{
    if (recs.empty())
        return nullptr;
    const size_t n = recs.size();
    for (size_t i = 0; i < n; ++i) {
        recs[i]->next = recs[(i + 1) % n];
        recs[i]->prev = recs[(i + n - 1) % n];
    }
    return recs[0];
}

// The records of a ring from its head along next, checking the back links.
template <typename T> std::vector<T *> members(T *head)
{
    std::vector<T *> out;
    if (!head)
        return out;
    T *p = head;
    do {
        EXPECT_EQ(p->next->prev, p);
        out.push_back(p);
        p = p->next;
    } while (p != head && out.size() < 1000);
    return out;
}

} // namespace

// ------------------------------------------------------------- the record

TEST(ResolutionPieces, FieldOrder)
{
    const std::vector<size_t> offs = {
        offsetof(ks_xss_piece, nsplit), offsetof(ks_xss_piece, split_dir),
        offsetof(ks_xss_piece, srf),    offsetof(ks_xss_piece, snode),
        offsetof(ks_xss_piece, bez),    offsetof(ks_xss_piece, bez_hom),
        offsetof(ks_xss_piece, work0),  offsetof(ks_xss_piece, work1),
        offsetof(ks_xss_piece, cake)};
    for (size_t i = 1; i < offs.size(); ++i)
        EXPECT_GT(offs[i], offs[i - 1]) << "field " << i;
}

TEST(ResolutionPieces, MakingClearsEverything)
{
    KsCountingMemory mem;
    ks_xss_piece *p = ks_bld_xss_piece();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->nsplit, 0);
    EXPECT_EQ(p->split_dir, -1);
    EXPECT_EQ(p->srf, nullptr);
    EXPECT_EQ(p->snode, nullptr);
    EXPECT_EQ(p->bez, nullptr);
    EXPECT_EQ(p->bez_hom, nullptr);
    EXPECT_EQ(p->work0, nullptr);
    EXPECT_EQ(p->work1, nullptr);
    EXPECT_EQ(p->cake, nullptr);
    ks_db_xss_piece(&p);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(mem.live(), 0u);
    EXPECT_EQ(mem.wrong_sizes(), 0);
}

TEST(ResolutionPieces, RefusedAllocationGivesNoPiece)
{
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        mem.fail_once(k);
        ks_xss_piece *p = ks_bld_xss_piece();
        if (mem.refusals() == 0) {
            ASSERT_NE(p, nullptr);
            ks_db_xss_piece(&p);
            EXPECT_EQ(mem.live(), 0u);
            break;
        }
        EXPECT_EQ(p, nullptr) << k;
        EXPECT_EQ(mem.live(), 0u) << k;
    }
}

TEST(ResolutionPieces, FreeingGivesBackWhatThePieceOwns)
{
    // Pools are off in the tests (no lock hooks), so every object given back
    // is deleted and the memory balance shows that all of it went.
    KsCountingMemory mem;
    SurfacePtr whole = patch(0, 4, 0, 4);
    const size_t before = mem.live();
    ks_xss_piece *p = ks_bld_xss_piece();
    ASSERT_NE(p, nullptr);
    p->srf = whole.get();
    p->snode = whole->node0;
    p->bez = ks_get_bi_Bez(3, 2, 0, 0, 3);
    p->bez_hom = ks_get_bi_Bez(3, 2, 0, 0, 4);
    p->work0 = ks_get_bi_Bez(1, 1, 0, 0, 3);
    p->work1 = ks_get_bi_Bez(2, 1, 0, 0, 3);
    p->cake = ks_bld_cake();
    ASSERT_TRUE(p->bez && p->bez_hom && p->work0 && p->work1 && p->cake);
    ks_db_xss_piece(&p);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(mem.live(), before);
    EXPECT_EQ(mem.wrong_sizes(), 0);
    // The whole surface is the caller's and stays usable.
    EXPECT_EQ(*whole->noden->u, 4.0);
}

TEST(ResolutionPieces, OnePatchHeldTwiceIsGivenBackOnce)
{
    KsCountingMemory mem;
    ks_xss_piece *p = ks_bld_xss_piece();
    ASSERT_NE(p, nullptr);
    p->bez = ks_get_bi_Bez(2, 2, 0, 0, 3);
    p->bez_hom = p->bez; // a non-rational patch is its own homogeneous form
    ks_db_xss_piece(&p);
    EXPECT_EQ(mem.live(), 0u);
    EXPECT_EQ(mem.wrong_sizes(), 0);
}

TEST(ResolutionPieces, TopLevelPieceKeepsItsBorrowedPatchWhenCleared)
{
    SurfacePtr leaf_patch = patch(0, 1, 0, 1);
    KsCountingMemory mem;
    ks_xss_piece *p = ks_bld_xss_piece();
    ASSERT_NE(p, nullptr);
    p->bez = leaf_patch.get();
    p->cake = ks_bld_cake();
    p->bez = nullptr; // the owner's part of the contract before freeing
    ks_db_xss_piece(&p);
    EXPECT_EQ(mem.live(), 0u);
    EXPECT_EQ(*leaf_patch->noden->v, 1.0);
}

TEST(ResolutionPieces, NullFreeDoesNothing)
{
    ks_db_xss_piece(nullptr);
    ks_xss_piece *p = nullptr;
    ks_db_xss_piece(&p);
    EXPECT_EQ(p, nullptr);
}

// ------------------------------------------------- inactive point in pieces

TEST(InactivePointInPieces, PointOrSingularEdgeAgainstTheDomains)
{
    // Leaf bispans [0, 1] x [0, 1] on A (of a 2 x 2 grid) and [2, 3] x [0, 1]
    // on B; the pieces are quarters of them.
    SurfacePtr A = srftest::unit_grid(2, 2), B = srftest::unit_grid(4, 1);
    ks_snode *nodeA = A->node0, *nodeB = B->node0->unext->unext;
    ASSERT_EQ(*nodeB->u, 2.0);
    SurfacePtr qa = patch(0, 0.5, 0, 0.5), qb = patch(2.5, 3, 0.5, 1);
    ks_xss_piece pa = piece_on(qa.get(), nodeA), pb = piece_on(qb.get(), nodeB);

    ks_xss_spA spA{};
    spA.nodeA = nodeA;
    ks_xss_spAspB pair{};
    pair.owner = &spA;
    pair.nodeB = nodeB;

    const double tk = KS_tol_knot;
    struct Case {
        const char *what;
        double ua, va, ub, vb;
        int singA, edgeA, singB, edgeB;
        int expected;
    };
    const Case cases[] = {
        {"both points inside", 0.25, 0.25, 2.75, 0.75, 0, -1, 0, -1, 1},
        {"A's point outside", 0.25, 0.9, 2.75, 0.75, 0, -1, 0, -1, 0},
        {"B's point outside", 0.25, 0.25, 2.2, 0.75, 0, -1, 0, -1, 0},
        // Singular on A on the u-min edge of its bispan: the whole edge
        // u = 0, v in [0, 1] meets the piece although the point does not.
        {"singular A edge meets", 0.0, 0.9, 2.75, 0.75, 1, 3, 0, -1, 1},
        {"the same point, not singular", 0.0, 0.9, 2.75, 0.75, 0, 3, 0, -1, 0},
        // The u-max edge u = 1 lies beyond the piece's u = 0.5.
        {"singular A edge apart", 1.0, 0.9, 2.75, 0.75, 1, 1, 0, -1, 0},
        // Singular without an edge named: the point alone.
        {"singular A, no edge", 0.0, 0.9, 2.75, 0.75, 1, -1, 0, -1, 0},
        // Singular on B on the v-min edge v = 0, u in [2, 3]: the piece's v
        // starts at 0.5.
        {"singular B edge apart", 0.25, 0.25, 2.1, 0.0, 0, -1, 1, 0, 0},
        // On the v-max edge v = 1 it meets the piece's top.
        {"singular B edge meets", 0.25, 0.25, 2.1, 1.0, 0, -1, 1, 2, 1},
        // Within KS_tol_knot of the piece's side counts, beyond it not.
        {"just within the knot tolerance", 0.5 + 0.5 * tk, 0.25, 2.75, 0.75, 0, -1, 0, -1, 1},
        {"just beyond the knot tolerance", 0.5 + 4 * tk, 0.25, 2.75, 0.75, 0, -1, 0, -1, 0},
    };
    for (const Case &c : cases) {
        ks_xss_inact q = inact_at(c.ua, c.va, c.ub, c.vb);
        q.owner = &pair;
        q.singA = c.singA;
        q.edgeA = c.edgeA;
        q.singB = c.singB;
        q.edgeB = c.edgeB;
        EXPECT_EQ(ks_q_inact_in_spsp(&q, &pa, &pb), c.expected) << c.what;
        // Without a span pair the pieces' leaf bispans serve.
        q.owner = nullptr;
        EXPECT_EQ(ks_q_inact_in_spsp(&q, &pa, &pb), c.expected) << c.what << " (no pair)";
    }
}

TEST(InactivePointInPieces, NullOrDomainlessAnswersNo)
{
    SurfacePtr q = patch(0, 1, 0, 1);
    ks_xss_piece p = piece_on(q.get()), none = piece_on(nullptr);
    ks_xss_inact in = inact_at(0.5, 0.5, 0.5, 0.5);
    EXPECT_EQ(ks_q_inact_in_spsp(&in, &p, &p), 1);
    EXPECT_EQ(ks_q_inact_in_spsp(nullptr, &p, &p), 0);
    EXPECT_EQ(ks_q_inact_in_spsp(&in, nullptr, &p), 0);
    EXPECT_EQ(ks_q_inact_in_spsp(&in, &p, nullptr), 0);
    EXPECT_EQ(ks_q_inact_in_spsp(&in, &p, &none), 0);
    in.pVa[0] = std::nan("");
    EXPECT_EQ(ks_q_inact_in_spsp(&in, &p, &p), 0);
}

// ------------------------------------------------------------------ counts

TEST(SpanPairCounts, CountsPointsTouchingNormalsAndInactivePointsInBothPieces)
{
    SurfacePtr qa = patch(0, 1, 0, 1), qb = patch(5, 6, 5, 6);
    ks_xss_piece pa = piece_on(qa.get()), pb = piece_on(qb.get());
    ks_xss_spAspB pair{};

    ks_xssd x[3] = {};
    ks_xssd *ring = ring_of<ks_xssd>({&x[0], &x[1], &x[2]});

    const double td = KS_tol_dist;
    struct Normal {
        double dist, ua, va, ub, vb;
        bool counts;
    };
    const Normal normals[] = {
        {0.0, 0.5, 0.5, 5.5, 5.5, true},        // touching, inside both
        {-0.5 * td, 0.0, 1.0, 6.0, 5.0, true},  // negative gap, on corners
        {0.5 * td, 0.5, 0.5, 5.5, 5.5, true},
        {td, 0.5, 0.5, 5.5, 5.5, false},        // |dist| not below KS_tol_dist
        {-2 * td, 0.5, 0.5, 5.5, 5.5, false},
        {0.0, 1.5, 0.5, 5.5, 5.5, false},       // outside A's piece
        {0.0, 0.5, 0.5, 4.0, 5.5, false},       // outside B's piece
    };
    std::vector<ks_cnormd> cn(sizeof normals / sizeof normals[0]);
    std::vector<ks_cnormd *> cp;
    int expected_c = 0;
    for (size_t i = 0; i < cn.size(); ++i) {
        cn[i] = ks_cnormd{};
        cn[i].dist = normals[i].dist;
        cn[i].pVa[0] = normals[i].ua;
        cn[i].pVa[1] = normals[i].va;
        cn[i].pVb[0] = normals[i].ub;
        cn[i].pVb[1] = normals[i].vb;
        cp.push_back(&cn[i]);
        expected_c += normals[i].counts ? 1 : 0;
    }
    pair.cnormd0 = ring_of(cp);

    ks_xss_inact i0 = inact_at(0.2, 0.2, 5.2, 5.2), i1 = inact_at(0.2, 0.2, 7, 5.2),
                 i2 = inact_at(0.9, 0.1, 5.9, 5.1);
    pair.inact0 = ring_of<ks_xss_inact>({&i0, &i1, &i2});

    int nx = -1, nc = -1, ni = -1;
    ks_num_xssd_cnorm_inact(&pa, &pb, &ring, &pair, &nx, &nc, &ni);
    EXPECT_EQ(nx, 3);
    EXPECT_EQ(nc, expected_c);
    EXPECT_EQ(ni, 2);

    // Smaller pieces: only what lies in both still counts.
    SurfacePtr ha = patch(0, 0.4, 0, 1);
    ks_xss_piece half = piece_on(ha.get());
    ks_num_xssd_cnorm_inact(&half, &pb, &ring, &pair, &nx, &nc, &ni);
    EXPECT_EQ(nx, 3);
    EXPECT_EQ(nc, 1); // only the normal at the corner (0, 1)
    EXPECT_EQ(ni, 1);
}

TEST(SpanPairCounts, EmptyAndMissingParts)
{
    SurfacePtr qa = patch(0, 1, 0, 1);
    ks_xss_piece pa = piece_on(qa.get());
    ks_xss_spAspB pair{};
    ks_xssd lone{};
    lone.next = lone.prev = &lone;
    ks_xssd *ring = &lone, *empty = nullptr;
    int nx = -1, nc = -1, ni = -1;
    ks_num_xssd_cnorm_inact(&pa, &pa, &empty, &pair, &nx, &nc, &ni);
    EXPECT_EQ(nx, 0);
    EXPECT_EQ(nc, 0);
    EXPECT_EQ(ni, 0);
    ks_num_xssd_cnorm_inact(nullptr, nullptr, &ring, nullptr, &nx, &nc, &ni);
    EXPECT_EQ(nx, 1);
    EXPECT_EQ(nc, 0);
    EXPECT_EQ(ni, 0);
    ks_num_xssd_cnorm_inact(&pa, &pa, nullptr, &pair, nullptr, nullptr, nullptr);
}

// --------------------------------------------------------- orphan transfer

TEST(OrphanTransfer, MovesExactlyThePointsWithoutSpanPair)
{
    ks_xss_spAspB pair{};
    // Patterns of held (1) and orphan (0) points.
    const std::vector<std::vector<int>> patterns = {
        {1, 0, 1, 0, 0}, {0, 1, 1}, {0, 0, 0}, {1, 1}, {0}, {1}, {0, 1, 0}};
    for (const auto &held : patterns) {
        for (bool target_empty : {true, false}) {
            std::vector<ks_xssd> x(held.size());
            std::vector<ks_xssd *> all, keep, move;
            for (size_t i = 0; i < x.size(); ++i) {
                x[i] = ks_xssd{};
                x[i].V_id = static_cast<int>(i) + 1;
                x[i].spAspB = held[i] ? &pair : nullptr;
                all.push_back(&x[i]);
                (held[i] ? keep : move).push_back(&x[i]);
            }
            ks_xssd *from = ring_of(all);
            ks_xssd t{};
            t.V_id = 100;
            t.next = t.prev = &t;
            ks_xssd *to = target_empty ? nullptr : &t;
            ks_transfer_orphan_xssds(&from, &to);

            EXPECT_EQ(members(from), keep);
            std::vector<ks_xssd *> expected_to;
            if (!target_empty)
                expected_to.push_back(&t);
            expected_to.insert(expected_to.end(), move.begin(), move.end());
            EXPECT_EQ(members(to), expected_to);
        }
    }
}

TEST(OrphanTransfer, NullArgumentsDoNothing)
{
    ks_xssd a{};
    a.next = a.prev = &a;
    ks_xssd *from = &a, *to = nullptr, *none = nullptr;
    ks_transfer_orphan_xssds(nullptr, &to);
    ks_transfer_orphan_xssds(&from, nullptr);
    EXPECT_EQ(from, &a);
    ks_transfer_orphan_xssds(&none, &to);
    EXPECT_EQ(to, nullptr);
}

// A ring whose links loop back past its head (a record pointing into the
// middle of the ring) must not hang the counts or the transfer; a list
// ended by a null link is counted up to it.
TEST(SpanPairCounts, BrokenRingsEndTheWalks)
{
    SurfacePtr qa = patch(0, 1, 0, 1), qb = patch(5, 6, 5, 6);
    ks_xss_piece pa = piece_on(qa.get()), pb = piece_on(qb.get());
    ks_xss_spAspB pair{};

    ks_xssd x[3] = {};
    ks_xssd *head = ring_of<ks_xssd>({&x[0], &x[1], &x[2]});
    x[2].next = &x[1]; // x0 -> x1 -> x2 -> x1 -> ...
    int nx = -1, nc = -1, ni = -1;
    ks_num_xssd_cnorm_inact(&pa, &pb, &head, &pair, &nx, &nc, &ni);
    EXPECT_EQ(nx, 0);

    x[2].next = nullptr; // a list ended by a null link
    ks_num_xssd_cnorm_inact(&pa, &pb, &head, &pair, &nx, &nc, &ni);
    EXPECT_EQ(nx, 3);

    x[2].next = &x[1];
    for (ks_xssd &r : x)
        r.spAspB = nullptr; // every record an orphan
    ks_xssd *to = nullptr;
    ks_transfer_orphan_xssds(&head, &to);
    EXPECT_EQ(head, &x[0]); // left as it was
    EXPECT_EQ(to, nullptr);
}
