// Crossing records of a curve with a face's trimming: building and copying,
// tolerance conversions, merging into a sorted ring, piece classification
// and snapping onto a vertex.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ks_test.h"
#include "refused_allocations.h"
#include "topology_fixtures.h"
#include "core/tolerance.h"
#include "object/model/generic.h"
#include "topology/crossings/curve_boundary_crossings.h"

using namespace topotest;

namespace {

// A lone record or one appended to *ring (*ring set when it was empty).
ks_2cvxbnd *rec(ks_2cvxbnd **ring, double t, double dist2d = 0.0, int from = 1, int to = 1)
{
    // The parameter doubles as the u coordinate, with v = 0, so each record carries a uv point
    // that differs from its neighbours'.
    double uv[2] = {t, 0.0};
    ks_2cvxbnd *r = ks_bld_2cvxbnd(ring, nullptr, nullptr, t, nullptr, t, uv, 0.0, nullptr, 0.0,
                                   nullptr, KS_2CVXBND_UNSET, nullptr, 0.0, dist2d, from, to, 1);
    // Only an empty ring gets its head set here, so the first record built stays the head. A
    // refused build returns null and leaves an empty ring empty.
    if (ring && !*ring)
        *ring = r;
    return r;
}

// The codes describe the curve just before and just after the crossing. In these tests 1 is
// inside, -1 outside and 0 along the boundary, so {t, 1, 0} opens an overlap stretch and {t, 0, 1}
// closes it. Larger magnitudes such as -3, 3 and 5 mark the curve's own start and end.
struct Rec {
    double t;
    int from, to;
};

// Records are appended in the order given, not sorted, so callers must list ascending parameters.
// Each gets a 2-D distance of 0.5, which the merging table relies on: an added record at 0.1 is
// nearer, one at 0.9 farther. An empty list gives a null ring.
ks_2cvxbnd *ring_of(const std::vector<Rec> &recs)
{
    ks_2cvxbnd *ring = nullptr;
    for (const Rec &r : recs)
        rec(&ring, r.t, 0.5, r.from, r.to);
    return ring;
}

// The cap of 100 steps ends the walk on a ring whose links never return to the head. Each step
// also checks the back link, so next must not be null. A null ring gives an empty list.
std::vector<Rec> contents(const ks_2cvxbnd *ring)
{
    std::vector<Rec> out;
    const ks_2cvxbnd *c = ring;
    for (int i = 0; c && i < 100; ++i) {
        out.push_back({c->t, c->from, c->to});
        EXPECT_EQ(c->next->prev, c);
        c = c->next;
        if (c == ring)
            break;
    }
    return out;
}

// The size check is fatal because the loop below indexes both lists by the wanted length. It
// leaves only this helper; the calling test goes on and still frees its ring.
void expect_ring(const ks_2cvxbnd *ring, const std::vector<Rec> &want, const char *what)
{
    std::vector<Rec> got = contents(ring);
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_DOUBLE_EQ(got[i].t, want[i].t) << what << " record " << i;
        EXPECT_EQ(got[i].from, want[i].from) << what << " record " << i;
        EXPECT_EQ(got[i].to, want[i].to) << what << " record " << i;
    }
}

} // namespace

TEST(CrossingRecords, BuilderLinksAtTheEndAndStoresZerosForMissingPoints)
{
    // Declared before any record is built, so the zero live blocks expected at the end cover the
    // ring, its copy and everything freed between.
    KsCountingMemory mem;
    ks_2cvxbnd *ring = nullptr;
    ks_2cvxbnd *a = rec(&ring, 0.1);
    ks_2cvxbnd *b = rec(&ring, 0.2);
    ks_2cvxbnd *c = rec(&ring, 0.3);
    EXPECT_EQ(ring, a);
    EXPECT_EQ(a->next, b);
    EXPECT_EQ(b->next, c);
    EXPECT_EQ(c->next, a);
    // Together with the forward links this shows the ring is closed both ways: the head's prev is
    // the last record, which is where the next one is appended.
    EXPECT_EQ(a->prev, c);
    EXPECT_EQ(b->P3d[0], 0.0);
    EXPECT_EQ(b->te_P[2], 0.0);
    EXPECT_EQ(b->tw_t, KS_2CVXBND_UNSET);

    ks_2cvxbnd *copy = ks_2cvxbnd_list_copy(ring);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, ring);
    expect_ring(copy, contents(ring), "copy");
    // Freeing takes the address of the head and sets it to null. The original ring must survive
    // this, since the copy shares no records with it.
    ks_db_2cvxbnd(&copy);
    EXPECT_EQ(copy, nullptr);
    ks_db_2cvxbnd(&ring);
    EXPECT_EQ(ring, nullptr);
    ks_db_2cvxbnd(nullptr);
    EXPECT_EQ(ks_2cvxbnd_copy(nullptr, &ring), nullptr);
    EXPECT_EQ(ks_2cvxbnd_list_copy(nullptr), nullptr);
    EXPECT_EQ(mem.live(), 0u);
}

TEST(CrossingRecords, RefusedMemoryLeavesNothingBehind)
{
    KsCountingMemory mem;
    ks_2cvxbnd *ring = ring_of({{0.1, 1, 1}, {0.2, 1, 0}, {0.3, 0, 1}});
    const size_t live = mem.live();
    // Refuses the first allocation of the copy, then the second, and so on, until a run finishes
    // with no refusal, meaning k has passed the last allocation. Every refused run must return
    // null and give back the records it had already copied, which the comparison with the earlier
    // live count shows.
    for (long k = 0;; ++k) {
        mem.fail_once(k);
        ks_2cvxbnd *copy = ks_2cvxbnd_list_copy(ring);
        if (mem.refusals() == 0) {
            expect_ring(copy, contents(ring), "copy after refusals");
            ks_db_2cvxbnd(&copy);
            break;
        }
        EXPECT_EQ(copy, nullptr) << k;
        EXPECT_EQ(mem.live(), live) << k;
    }
    // The very next allocation is refused, so the build itself fails. The ring already has a head,
    // so neither the builder nor rec may change it.
    mem.fail_once(0);
    ks_2cvxbnd *keep = ring;
    EXPECT_EQ(rec(&ring, 0.4), nullptr);
    EXPECT_EQ(ring, keep);
    expect_ring(ring, {{0.1, 1, 1}, {0.2, 1, 0}, {0.3, 0, 1}}, "ring after a refused build");
    ks_db_2cvxbnd(&ring);
    EXPECT_EQ(mem.live(), 0u);
}

TEST(CrossingRecords, FreeingEndsOnABrokenRing)
{
    KsCountingMemory mem;
    ks_2cvxbnd *ring = ring_of({{0.1, 1, 1}, {0.2, 1, 1}, {0.3, 1, 1}});
    // The links now run 0.1, 0.2, 0.3, 0.2 and so on. A loop that waits to meet the head again
    // would never end, and would meet 0.2 a second time after freeing it.
    ring->next->next->next = ring->next; // the last points back into the middle
    ks_db_2cvxbnd(&ring);
    EXPECT_EQ(mem.live(), 0u);
    ks_2cvxbnd *open = ring_of({{0.1, 1, 1}, {0.2, 1, 1}});
    // The second kind of damage: the chain stops at null instead of closing.
    open->next->next = nullptr;
    ks_db_2cvxbnd(&open);
    EXPECT_EQ(mem.live(), 0u);
}

// Merging single crossings and overlap stretches into a sorted ring.
TEST(CrossingRecords, MergingTable)
{
    struct Case {
        const char *what;
        std::vector<Rec> ring;
        std::vector<Rec> add; // one record: a crossing; two: a stretch
        // Set against the 0.5 that ring_of stores, this decides which of two crossings within the
        // tolerance survives.
        double add_dist2d;
        std::vector<Rec> want;
    };
    const double tol = 0.01;
    // With tol 0.01, crossings at 0.5 and 0.505 count as one. If the added one is farther (0.9
    // against 0.5), the old parameter stays; if nearer (0.1), the new parameter wins. Either way a
    // code for the curve's start or end is carried over, as in {0.5, 5, 0} becoming {0.505, 5, 0}.
    // Stretches fuse by dropping the inner ends: [0.1, 0.3] and [0.2, 0.5] become [0.1, 0.5].
    const std::vector<Case> cases = {
        {"into an empty ring, a lone overlap start", {}, {{0.5, 1, 0}}, 0.1, {{0.5, 1, 0}}},
        {"into an empty ring, a stretch", {}, {{0.2, 1, 0}, {0.6, 0, 1}}, 0.1,
         {{0.2, 1, 0}, {0.6, 0, 1}}},
        {"before the head", {{0.5, 1, 1}}, {{0.1, 1, 1}}, 0.1, {{0.1, 1, 1}, {0.5, 1, 1}}},
        {"after the last", {{0.1, 1, 1}, {0.5, 1, 1}}, {{0.9, 1, 1}}, 0.1,
         {{0.1, 1, 1}, {0.5, 1, 1}, {0.9, 1, 1}}},
        {"between two", {{0.1, 1, 1}, {0.5, 1, 1}}, {{0.3, 1, 1}}, 0.1,
         {{0.1, 1, 1}, {0.3, 1, 1}, {0.5, 1, 1}}},
        {"at the head, farther: head kept with the curve start", {{0.5, 1, 1}}, {{0.505, 5, 1}},
         0.9, {{0.5, 5, 1}}},
        {"at the head, nearer: replaces it, its curve start kept", {{0.5, 5, 0}, {0.8, 0, 1}},
         {{0.505, 1, 1}}, 0.1, {{0.505, 5, 0}, {0.8, 0, 1}}},
        {"at a later record, farther: kept with the curve end", {{0.1, 1, 1}, {0.5, 1, 1}},
         {{0.495, 1, 5}}, 0.9, {{0.1, 1, 1}, {0.5, 1, 5}}},
        {"at a later record, nearer: replaces it, its curve end kept",
         {{0.1, 1, 1}, {0.5, 1, 1}}, {{0.495, 1, 5}}, 0.1, {{0.1, 1, 1}, {0.495, 1, 5}}},
        {"at a later record, nearer: takes its codes", {{0.1, 1, 1}, {0.5, 0, -4}},
         {{0.495, 1, 1}}, 0.1, {{0.1, 1, 1}, {0.495, 0, -4}}},
        {"strictly inside a stretch", {{0.1, 1, 0}, {0.5, 0, 1}}, {{0.3, 1, 1}}, 0.1,
         {{0.1, 1, 0}, {0.5, 0, 1}}},
        {"a stretch over crossings frees them", {{0.1, 1, 1}, {0.3, 1, 1}, {0.4, 1, 1}, {0.9, 1, 1}},
         {{0.2, 1, 0}, {0.5, 0, 1}}, 0.1, {{0.1, 1, 1}, {0.2, 1, 0}, {0.5, 0, 1}, {0.9, 1, 1}}},
        {"a stretch starting inside another fuses with it",
         {{0.05, 1, 1}, {0.1, 1, 0}, {0.3, 0, 1}, {0.9, 1, 1}}, {{0.2, 1, 0}, {0.5, 0, 1}}, 0.1,
         {{0.05, 1, 1}, {0.1, 1, 0}, {0.5, 0, 1}, {0.9, 1, 1}}},
        {"a stretch ending inside another fuses with it",
         {{0.4, 1, 0}, {0.45, 0, 0}, {0.5, 0, 0}, {0.7, 0, 1}}, {{0.2, 1, 0}, {0.5, 0, 1}}, 0.1,
         {{0.2, 1, 0}, {0.7, 0, 1}}},
        {"a stretch covering the whole ring replaces it", {{0.3, 1, 1}, {0.4, 1, 1}},
         {{0.2, 1, 0}, {0.5, 0, 1}}, 0.1, {{0.2, 1, 0}, {0.5, 0, 1}}},
        {"a lone overlap start into a ring is dropped", {{0.3, 1, 1}}, {{0.5, 1, 0}}, 0.1,
         {{0.3, 1, 1}}},
    };
    // A single record that does not open an overlap goes to the crossing merge. Otherwise an empty
    // ring is filled through the general merge, and a ring with records goes through the overlap
    // merge, which also receives the lone overlap start that must be dropped.
    for (const Case &c : cases) {
        KsCountingMemory mem;
        ks_2cvxbnd *ring = ring_of(c.ring);
        ks_2cvxbnd *add = nullptr;
        for (const Rec &r : c.add)
            rec(&add, r.t, c.add_dist2d, r.from, r.to);
        // No curve and surface: every converted tolerance is the cap, so the
        // lower-level merges are called with tol directly here.
        if (c.add.size() == 1 && c.add[0].to != 0)
            ks_2cvxbnd_mrg_cross(&add, &ring, tol);
        else if (c.ring.empty())
            ks_mrg_2cvxbnd(&add, &ring, nullptr, nullptr, tol);
        else if (c.add.size() == 1)
            ks_2cvxbnd_mrg_ovlp(&add, &ring, tol, tol);
        else
            ks_2cvxbnd_mrg_ovlp(&add, &ring, tol, tol);
        // The merge takes over the added records. They end up in the ring or are freed, so freeing
        // the ring afterwards must leave nothing live.
        EXPECT_EQ(add, nullptr) << c.what;
        expect_ring(ring, c.want, c.what);
        ks_db_2cvxbnd(&ring);
        EXPECT_EQ(mem.live(), 0u) << c.what;
    }
}

TEST(CrossingRecords, MergingARingConvertsTolerancesOnTheCurve)
{
    // On the unit plane a uv line of speed 1: the parameter tolerance equals
    // the 3-D one.
    KsCountingMemory mem;
    ks_surface *srf = plane();
    ks_curve *pc = line({0, 0.5}, {1, 0.5});
    ks_2cvxbnd *ring = ring_of({{0.1, 1, 1}, {0.5, 1, 1}});
    // One added ring mixes a single crossing, a complete stretch and an overlap start without an
    // end, so the merge has to split it into these groups itself.
    ks_2cvxbnd *add = ring_of({{0.3, 1, 1}, {0.6, 1, 0}, {0.8, 0, 1}, {0.95, 1, 0}});
    // Sets the distance of the two ends of the stretch, 0.6 and 0.8, to zero in place of the 0.5
    // from ring_of.
    add->next->dist2d = add->next->next->dist2d = 0.0;
    ks_mrg_2cvxbnd(&add, &ring, pc, srf, 0.02);
    EXPECT_EQ(add, nullptr);
    // 0.3 slots in; the stretch [0.6, 0.8] stays apart from 0.5 (0.1 > 0.02);
    // the last overlap start lacks its end and is dropped.
    expect_ring(ring, {{0.1, 1, 1}, {0.3, 1, 1}, {0.5, 1, 1}, {0.6, 1, 0}, {0.8, 0, 1}}, "merged");
    ks_db_2cvxbnd(&ring);
    // The curve and surface were only lent to the merge, so the test still owns and deletes them.
    ks_ob *o = srf;
    ks_delete(&o);
    o = pc;
    ks_delete(&o);
    EXPECT_EQ(mem.live(), 0u);
}

TEST(CrossingRecords, NonFiniteValuesAreNotMerged)
{
    KsCountingMemory mem;
    ks_2cvxbnd *ring = ring_of({{0.1, 1, 1}, {0.5, 1, 1}});
    ks_2cvxbnd *bad = nullptr;
    // Every comparison with NaN is false, so this record has no place in a sorted ring. It must be
    // freed, not linked in.
    rec(&bad, std::nan(""));
    ks_2cvxbnd_mrg_cross(&bad, &ring, 0.01);
    EXPECT_EQ(bad, nullptr);
    expect_ring(ring, {{0.1, 1, 1}, {0.5, 1, 1}}, "NaN parameter");
    ks_2cvxbnd *one = nullptr;
    rec(&one, 0.3);
    // With no usable tolerance only equal parameters would count as the same crossing. 0.3 equals
    // neither neighbour, so it slots in between.
    ks_2cvxbnd_mrg_cross(&one, &ring, std::nan(""));
    expect_ring(ring, {{0.1, 1, 1}, {0.3, 1, 1}, {0.5, 1, 1}}, "NaN tolerance compares exactly");
    ks_db_2cvxbnd(&ring);
    EXPECT_EQ(mem.live(), 0u);
}

TEST(CrossingRecords, ToleranceConversions)
{
    KsCountingMemory mem;
    // The plane scaled by 10 in u and v: a uv line of speed 1 has an image of
    // speed 10.
    ks_surface *big = plane(0, 1, 0, 1);
    // This is the surface scaled by 10: its corners reach (10, 10, 0) over the unit domain. The
    // one named big is a plain plane over the same domain.
    ks_surface *srf = srftest::make_surface(3, 1, 1, {0, 1}, {0, 1},
                                            {0, 0, 0, 10, 0, 0, 0, 10, 0, 10, 10, 0});
    ks_curve *pc = line({0, 0.5}, {1, 0.5});
    EXPECT_NEAR(ks_3d_tol_to_pcrv_tol(0.5, 0.1, pc, srf), 0.01, 1e-15);
    // An image slower than tol / 100 per unit parameter: the cap.
    ks_curve *slow = line({0.5, 0.5}, {0.5 + 1e-9, 0.5});
    // The image moves 1e-9 * 10 = 1e-8 per unit parameter, so 0.1 / 1e-8 would give 1e7, far above
    // the cap of 100. A missing curve or a NaN tolerance gives the same cap.
    EXPECT_EQ(ks_3d_tol_to_pcrv_tol(0.5, 0.1, slow, srf), 100.0);
    EXPECT_EQ(ks_3d_tol_to_pcrv_tol(0.5, 0.1, nullptr, srf), 100.0);
    EXPECT_EQ(ks_3d_tol_to_pcrv_tol(0.5, std::nan(""), pc, srf), 100.0);

    // Starts at a value the function does not return here, so the 0 expected below must have been
    // written by the call.
    int flag = -7;
    // 200 is 10 squared plus 10 squared, from the speeds in u and v, so the result is about
    // 0.00707.
    EXPECT_NEAR(ks_2cvxbnd_set_2d_tol(pc, srf, 0.1, &flag), 0.1 / std::sqrt(200.0), 1e-15);
    EXPECT_EQ(flag, 0);
    // A tolerance this small is raised to the floor KS_tol_machsqrt, and that is not flagged.
    EXPECT_NEAR(ks_2cvxbnd_set_2d_tol(pc, big, 1e-12, &flag), KS_tol_machsqrt, 1e-20);
    EXPECT_EQ(flag, 0);
    // A 3-D curve: unscaled, flagged.
    ks_curve *c3 = line({0, 0, 0}, {1, 0, 0});
    // Cleared before each call that should raise it, so a 1 left by an earlier call cannot pass.
    flag = 0;
    EXPECT_EQ(ks_2cvxbnd_set_2d_tol(c3, srf, 0.25, &flag), 0.25);
    EXPECT_EQ(flag, 1);
    flag = 0;
    EXPECT_EQ(ks_2cvxbnd_set_2d_tol(pc, nullptr, 0.25, &flag), 0.25);
    EXPECT_EQ(flag, 1);
    flag = 0;
    // A NaN tolerance falls back to the floor, but unlike the tiny tolerance above it is flagged.
    EXPECT_EQ(ks_2cvxbnd_set_2d_tol(pc, srf, std::nan(""), &flag), KS_tol_machsqrt);
    EXPECT_EQ(flag, 1);
    for (ks_ob *o : std::vector<ks_ob *>{big, srf, pc, slow, c3})
        ks_delete(&o);
    EXPECT_EQ(mem.live(), 0u);
}

TEST(CrossingRecords, PieceClassification)
{
    KsCountingMemory mem;
    // The unit square face; a uv line along v = 0.5 from u = -0.5 to 1.5
    // crossing its left side at t = 0.25 and its right side at t = 0.75.
    ks_face *face = polygon_face(unit_square_ccw());
    ks_curve *pc = line({-0.5, 0.5}, {1.5, 0.5});
    ks_2cvxbnd *one = ring_of({{0.25, 1, 1}});
    // A single record bounds no piece between two crossings, so there is nothing to classify. A
    // null ring gets the same answer.
    EXPECT_EQ(ks_2cvxbnd_set_to_from(one, pc, face), -1);
    expect_ring(one, {{0.25, 1, 1}}, "one record unchanged");
    EXPECT_EQ(ks_2cvxbnd_set_to_from(nullptr, pc, face), -1);

    // 7 is a placeholder for codes still to be decided. Each piece's code goes into the to of the
    // record before it and the from of the record after it. With u = 2t - 0.5 the three pieces are
    // outside, inside, outside, while the outer codes -3 and 3 must stay.
    ks_2cvxbnd *ring = ring_of({{0.0, -3, 7}, {0.25, 7, 7}, {0.75, 7, 7}, {1.0, 7, 3}});
    EXPECT_EQ(ks_2cvxbnd_set_to_from(ring, pc, face), 0);
    expect_ring(ring, {{0.0, -3, -1}, {0.25, -1, 1}, {0.75, 1, -1}, {1.0, -1, 3}}, "classified");

    // A piece lying on the loop (along the bottom side) stays undecided.
    ks_curve *along = line({0.2, 0.0}, {0.8, 0.0});
    ks_2cvxbnd *on = ring_of({{0.0, -3, 7}, {1.0, 7, 3}});
    // The undecided piece is reported through the return value -2, yet its two codes are still
    // filled in, as -1.
    EXPECT_EQ(ks_2cvxbnd_set_to_from(on, along, face), -2);
    expect_ring(on, {{0.0, -3, -1}, {1.0, -1, 3}}, "on the loop");

    // An overlap start keeps its 0.
    ks_2cvxbnd *ov = ring_of({{0.25, 1, 0}, {0.75, 0, 1}});
    // The piece from 0.25 to 0.75 lies inside the face and would be coded 1 if the 0 did not hold
    // it back.
    EXPECT_EQ(ks_2cvxbnd_set_to_from(ov, pc, face), 0);
    expect_ring(ov, {{0.25, 1, 0}, {0.75, 0, 1}}, "overlap");

    for (ks_2cvxbnd **r : {&one, &ring, &on, &ov})
        ks_db_2cvxbnd(r);
    free_hand_face(face);
    for (ks_ob *o : std::vector<ks_ob *>{pc, along})
        ks_delete(&o);
    EXPECT_EQ(mem.live(), 0u);
}

TEST(CrossingRecords, SnappingOntoAVertex)
{
    KsCountingMemory mem;
    TwinPair tp; // a: pedge (1,0)->(1,1) over [0,1], 3-D line; b reversed twin over [-1, 0]
    struct Case {
        const char *what;
        double te_t, pe_t, P[3], tol;
        int side; // -1 unchanged, 0 start, 1 end
    };
    // The point (5, 5, 5) is far from the edge, so those cases can snap only by a parameter. The
    // cases near a point have parameters well away from the ends, so only the distance counts,
    // such as 0.005 against 0.01. On the short edge both ends are 0.5 away, within 0.6, and the
    // start wins.
    const std::vector<Case> cases = {
        {"at the start parameter", 0.0, 0.3, {5, 5, 5}, 0.01, 0},
        {"at the pcurve's start", 0.3, 0.0, {5, 5, 5}, 0.01, 0},
        {"near the start point", 0.3, 0.3, {1, 0.005, 0}, 0.01, 0},
        {"at the end parameter", 1.0, 0.3, {5, 5, 5}, 0.01, 1},
        {"near the end point", 0.7, 0.7, {1, 0.995, 0}, 0.01, 1},
        {"near both ends of a short edge: the start", 0.5, 0.5, {1, 0.5, 0}, 0.6, 0},
        {"in the middle", 0.5, 0.5, {1, 0.5, 0}, 0.01, -1},
    };
    for (const Case &c : cases) {
        // The twin parameter 0.25 and curve parameter 0.4 match no vertex value, so any write to
        // them shows up.
        ks_2cvxbnd *r = ks_bld_2cvxbnd(nullptr, tp.fa, tp.a, 0.4, nullptr, 0.4, nullptr, c.te_t, c.P,
                                       c.pe_t, nullptr, 0.25, nullptr, 0.0, 0.0, 1, 1, 1);
        ASSERT_NE(r, nullptr);
        ks_2cvxbnd_snap_to_vertex(r, c.tol);
        if (c.side < 0) {
            EXPECT_EQ(r->te_t, c.te_t) << c.what;
            EXPECT_EQ(r->pe_t, c.pe_t) << c.what;
            EXPECT_EQ(r->tw_t, 0.25) << c.what;
        } else {
            // The edge runs from (1, 0) to (1, 1) over [0, 1], so at either vertex its parameter,
            // the y coordinate and the v coordinate all equal the side number.
            const double y = c.side;
            EXPECT_EQ(r->te_t, y) << c.what;
            EXPECT_EQ(r->pe_t, y) << c.what;
            EXPECT_EQ(r->te_P[1], y) << c.what;
            EXPECT_EQ(r->pe_uv[0], 1.0) << c.what;
            EXPECT_EQ(r->pe_uv[1], y) << c.what;
            // The twin runs reversed over [-1, 0]: the edge's start at 0.
            EXPECT_EQ(r->tw_t, c.side == 0 ? 0.0 : -1.0) << c.what;
            EXPECT_EQ(r->tw_uv[1], y) << c.what;
        }
        // Snapping moves the crossing on the edge, its pcurve and the twin, but not its parameter
        // on the crossing curve, so the ring's order is not disturbed.
        EXPECT_EQ(r->t, 0.4) << c.what;
        ks_db_2cvxbnd(&r);
    }
    ks_2cvxbnd_snap_to_vertex(nullptr, 0.1);
}
