// KS_TEDL records: building into rings, freeing with their trimming edges
// (twins taking over shared curves), and the two reversals.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "topology/records/new_edge_records.h"
#include "topology/crossings/face_edge_records.h"
#include "ks_test.h"
#include "object/model/generic.h"
#include "ring_members.h"
#include "topology_fixtures.h"

namespace {

using topotest::domain_of;
using topotest::line;
using topotest::point_at;

// A new edge on its own: the uv line P -> Q over [0, 1] and, unless
// edgeless, the 3-D line P3 -> Q3 over [0, 2].
ks_tedge *new_edge(std::vector<double> P, std::vector<double> Q, std::vector<double> P3, std::vector<double> Q3,
                   bool edgeless = false, ks_tedge *twin = nullptr)
{
    // With edgeless set, P3 and Q3 are never read, so callers can pass empty vectors for them. A
    // twin is given when the new edge shares its 3-D curve with an edge built earlier.
    return topotest::tedge(line(P, Q), edgeless ? nullptr : line(P3, Q3, 0.0, 2.0), 0, -1, 0.0, 0.0, twin);
}

// The uv line runs over u = 0 to 1 and the 3-D line over x = 0 to 2, both at height y, so a
// different y gives each edge its own curves.
ks_tedge *plain_edge(double y) { return new_edge({0, y}, {1, y}, {0, y, 0}, {2, y, 0}); }

// A ring of n records, each with its own new edge, appended at the end.
KS_TEDL *ring_of(int n)
{
    KS_TEDL *head = nullptr;
    for (int k = 0; k < n; ++k) {
        // The first call gets two nulls and makes a ring of one. Later calls get the head as next
        // and the old tail as prev, so the record goes in at the end and head stays the first.
        // Vertex ids chain up: for n = 3 they are 1-2, 2-3 and 3-4, so the path itself is not
        // closed although the ring is.
        KS_TEDL *d = ks_bld_tedl_data(head, head ? head->prev : nullptr, k + 1, k + 2, plain_edge(0.1 * k),
                                      0, 0, 1, -1);
        if (!head)
            head = d;
    }
    return head;
}

void expect_ring_links(KS_TEDL *head)
{
    // Both directions are checked at each member, because a walk along one link would not notice
    // that the opposite link is stale.
    for (KS_TEDL *d : ring_members(head)) {
        EXPECT_EQ(d->next->prev, d);
        EXPECT_EQ(d->prev->next, d);
    }
}

using NewEdgeRecords = BalancedMemoryTest;

TEST_F(NewEdgeRecords, BuilderSetsTheGivenFieldsAndZeroesTheRest)
{
    ks_tedge *te = plain_edge(0.5);
    KS_TEDL *d = ks_bld_tedl_data(nullptr, nullptr, 3, 4, te, 1, -1, 1, -1);
    ASSERT_NE(d, nullptr);
    // Without neighbours the record is linked to itself, so a single record is already a valid
    // ring and needs no null checks on its links.
    EXPECT_EQ(d->next, d);
    EXPECT_EQ(d->prev, d);
    EXPECT_EQ(d->te, te);
    EXPECT_EQ(d->V_id0, 3);
    EXPECT_EQ(d->V_id1, 4);
    EXPECT_EQ(d->ff_tan0, 1);
    EXPECT_EQ(d->ff_tan1, -1);
    EXPECT_EQ(d->lhs, 1);
    EXPECT_EQ(d->rhs, -1);
    // Fields with no builder argument must come out as zero or null, since the builder's callers
    // set them only afterwards and only when they need them.
    EXPECT_EQ(d->eonf0, 0);
    EXPECT_EQ(d->eonf1, 0);
    EXPECT_EQ(d->ote0, nullptr);
    EXPECT_EQ(d->ote1, nullptr);
    for (double v : {d->pe_t0, d->t0, d->tw_t0, d->tw_uv0[0], d->tw_uv0[1], d->pe_t1, d->t1, d->tw_t1,
                     d->tw_uv1[0], d->tw_uv1[1]})
        EXPECT_EQ(v, 0.0);
    ks_db_tedl(&d);
}

TEST_F(NewEdgeRecords, BuilderLinksBetweenItsNeighbours)
{
    KS_TEDL *head = ring_of(3);
    std::vector<KS_TEDL *> before = ring_members(head);
    // The entries are indexed below, so a wrong count has to stop the test here.
    ASSERT_EQ(before.size(), 3u);

    // Both given: between them.
    KS_TEDL *both = ks_bld_tedl_data(before[2], before[1], 0, 0, nullptr, 0, 0, 0, 0);
    // Only prev given: right after it; only next given: right before it.
    KS_TEDL *after0 = ks_bld_tedl_data(nullptr, before[0], 0, 0, nullptr, 0, 0, 0, 0);
    // The new record goes before the head, but head still points at before[0]. A walk from head
    // therefore meets before0 last.
    KS_TEDL *before0 = ks_bld_tedl_data(before[0], nullptr, 0, 0, nullptr, 0, 0, 0, 0);
    EXPECT_EQ(ring_members(head),
              (std::vector<KS_TEDL *>{before[0], after0, before[1], both, before[2], before0}));
    expect_ring_links(head);
    // The three inserted records carry no edge, so freeing the ring also has to cope with a null
    // te.
    ks_db_tedl(&head);
}

TEST_F(NewEdgeRecords, OneNeighbourAloneMakesARingOfTwo)
{
    // In a ring of one, the lone record is both the next and the previous neighbour, so naming it
    // either way must give the same ring: lone, then d.
    for (int given_as_next = 0; given_as_next < 2; ++given_as_next) {
        KS_TEDL *lone = ks_bld_tedl_data(nullptr, nullptr, 1, 2, nullptr, 0, 0, 0, 0);
        KS_TEDL *d = given_as_next ? ks_bld_tedl_data(lone, nullptr, 2, 3, nullptr, 0, 0, 0, 0)
                                   : ks_bld_tedl_data(nullptr, lone, 2, 3, nullptr, 0, 0, 0, 0);
        EXPECT_EQ(ring_members(lone), (std::vector<KS_TEDL *>{lone, d})) << given_as_next;
        expect_ring_links(lone);
        ks_db_tedl(&lone);
    }
}

TEST_F(NewEdgeRecords, RefusedRecordLinksNothingAndLeavesTheEdgeWithTheCaller)
{
    KS_TEDL *head = ring_of(2);
    // Members and curve pointers are noted before the refusals, so that a half-done insertion or a
    // touched edge shows up as a difference.
    const std::vector<KS_TEDL *> members = ring_members(head);
    ks_tedge *te = plain_edge(0.7);
    ks_curve *pe = te->pedge, *e = te->edge;
    for (int shape = 0; shape < 3; ++shape) {
        // Makes the very next allocation fail, which is the one for the record. The three shapes
        // cover no neighbours, both neighbours and only next, as each takes its own path to the
        // links.
        mem.fail_once(0);
        KS_TEDL *d = shape == 0   ? ks_bld_tedl_data(nullptr, nullptr, 1, 2, te, 0, 0, 1, -1)
                     : shape == 1 ? ks_bld_tedl_data(head, head->prev, 1, 2, te, 0, 0, 1, -1)
                                  : ks_bld_tedl_data(head, nullptr, 1, 2, te, 0, 0, 1, -1);
        EXPECT_EQ(mem.refusals(), 1);
        EXPECT_EQ(d, nullptr) << shape;
        EXPECT_EQ(ring_members(head), members) << shape;
        expect_ring_links(head);
    }
    mem.fail_from(-1);
    // The edge is whole and still the caller's.
    EXPECT_EQ(te->next, te);
    EXPECT_EQ(te->pedge, pe);
    EXPECT_EQ(te->edge, e);
    // A record takes over its edge only when the build succeeds. After the refusals no record
    // holds te, so it is freed here, apart from the ring.
    ks_db_te(&te);
    ks_db_tedl(&head);
}

TEST_F(NewEdgeRecords, FreeingARingFreesRecordsAndEdges)
{
    for (int n : {1, 3}) {
        // Only the difference counts: blocks that were live before the ring was built must not
        // affect the result.
        const long live_before = static_cast<long>(mem.live());
        KS_TEDL *head = ring_of(n);
        ASSERT_EQ(ring_members(head).size(), static_cast<size_t>(n));
        KS_TEDL *kept = head;
        ks_db_tedl(&head);
        // Only the pointer value is compared, since the record behind it is gone. ks_db_tedl_one
        // differs here: it sets the caller's pointer to null.
        EXPECT_EQ(head, kept) << "the caller's pointer is left as it was";
        EXPECT_EQ(static_cast<long>(mem.live()), live_before) << n;
        EXPECT_EQ(mem.wrong_sizes(), 0);
    }
    ks_db_tedl(nullptr);
    KS_TEDL *empty = nullptr;
    ks_db_tedl(&empty);
    EXPECT_EQ(empty, nullptr);
}

TEST_F(NewEdgeRecords, FreeingOneRecordJoinsItsNeighbours)
{
    KS_TEDL *head = ring_of(3);
    std::vector<KS_TEDL *> m = ring_members(head);
    KS_TEDL *middle = m[1];
    // Empties the release log, so that the entries read below come from the one call under test.
    mem.forget_released();
    // Taken now because the record can no longer be read once it has been freed.
    ks_tedge *te = middle->te;
    ks_db_tedl_one(&middle);
    EXPECT_EQ(middle, nullptr);
    EXPECT_EQ(ring_members(head), (std::vector<KS_TEDL *>{m[0], m[2]}));
    expect_ring_links(head);
    std::vector<void *> freed;
    for (const auto &r : mem.released())
        freed.push_back(r.first);
    EXPECT_NE(std::find(freed.begin(), freed.end(), static_cast<void *>(te)), freed.end());
    ks_db_tedl_one(nullptr);
    KS_TEDL *none = nullptr;
    ks_db_tedl_one(&none);
    // The last one alone.
    KS_TEDL *last = m[2];
    // This removes the record that head pointed at, so from here on the ring is reached through
    // last instead.
    ks_db_tedl_one(&m[0]);
    EXPECT_EQ(ring_members(last), (std::vector<KS_TEDL *>{last}));
    ks_db_tedl_one(&last);
}

// Two rings of a face/face result: k-th edges are twins, face A's own the
// 3-D curves.
struct PairedRings {
    // Both start as null because the constructor uses that to recognise the first record. There is
    // no destructor: each test frees the rings itself, in the order it wants to examine.
    KS_TEDL *ringA = nullptr, *ringB = nullptr;
    // Face A's 3-D curves by index, kept so that they can still be identified after the edges
    // owning them are gone.
    std::vector<ks_curve *> curves;
    explicit PairedRings(int n)
    {
        for (int k = 0; k < n; ++k) {
            const double y = 0.2 * (k + 1);
            ks_tedge *a = new_edge({0, y}, {1, y}, {0, y, 1}, {2, y, 1});
            // Edge b has no 3-D curve of its own and names a as its twin, so the pair shares a's
            // curve.
            ks_tedge *b = new_edge({3, y}, {4, y}, {}, {}, true, a);
            curves.push_back(a->edge);
            KS_TEDL *ra = ks_bld_tedl_data(ringA, ringA ? ringA->prev : nullptr, k + 1, k + 2, a, 0, 1, 1, -1);
            // Face B's record has the same vertex ids and tangency codes as face A's, but the
            // region codes are mirrored: -1, 1 against 1, -1.
            KS_TEDL *rb = ks_bld_tedl_data(ringB, ringB ? ringB->prev : nullptr, k + 1, k + 2, b, 0, 1, -1, 1);
            if (!ringA)
                ringA = ra;
            if (!ringB)
                ringB = rb;
        }
    }
};

TEST_F(NewEdgeRecords, FreeingFaceARingFirstHandsTheCurvesToFaceB)
{
    PairedRings p(3);
    mem.forget_released();
    ks_db_tedl(&p.ringA);
    std::vector<void *> freed;
    for (const auto &r : mem.released())
        freed.push_back(r.first);
    // Face B's ring must still be intact here: only the edges' shared data may change when ring A
    // goes.
    const std::vector<KS_TEDL *> b = ring_members(p.ringB);
    ASSERT_EQ(b.size(), 3u);
    for (size_t k = 0; k < b.size(); ++k) {
        EXPECT_EQ(b[k]->te->edge, p.curves[k]) << "curve " << k << " moved to the twin";
        EXPECT_EQ(b[k]->te->twin, nullptr);
        EXPECT_EQ(b[k]->te->gcon, -1);
        EXPECT_EQ(std::find(freed.begin(), freed.end(), static_cast<void *>(p.curves[k])), freed.end());
        EXPECT_EQ(ks_check(b[k]->te->edge), 0);
    }
    // The curves now belong to face B's edges, so this call releases them.
    ks_db_tedl(&p.ringB);
    EXPECT_EQ(mem.wrong_sizes(), 0);
}

TEST_F(NewEdgeRecords, FaceFaceResultFreesBothRingsThroughTheRecords)
{
    PairedRings p(2);
    // The header takes over both rings, which is why the test frees only the header.
    KS_XFF_HEADER *h = ks_bld_ffxh(nullptr, nullptr, p.ringA, p.ringB, 0.0);
    ASSERT_NE(h, nullptr);
    mem.forget_released();
    EXPECT_EQ(ks_db_ffxh(&h), 0);
    EXPECT_EQ(h, nullptr);
    std::vector<void *> freed;
    for (const auto &r : mem.released())
        freed.push_back(r.first);
    // A count of 0 would be a leaked curve, and 2 would mean that both twins had freed it.
    for (ks_curve *c : p.curves)
        EXPECT_EQ(std::count(freed.begin(), freed.end(), static_cast<void *>(c)), 1) << "freed once";
}

// What the tests compare of a record, and of an edge's uv curve.
struct Snapshot {
    int ints[8];
    ks_tedge *te, *ote0, *ote1;
    double d[10];
    int revedge;
    std::vector<double> range, start, mid, end;
};

Snapshot snap(const KS_TEDL *r)
{
    // Values are matched to members by position, so a field added to Snapshot must be added here
    // in the same place. The record needs an edge with a uv curve, as both are dereferenced.
    Snapshot s{{r->V_id0, r->V_id1, r->eonf0, r->eonf1, r->ff_tan0, r->ff_tan1, r->lhs, r->rhs},
               r->te,
               r->ote0,
               r->ote1,
               {r->pe_t0, r->t0, r->tw_t0, r->tw_uv0[0], r->tw_uv0[1], r->pe_t1, r->t1, r->tw_t1, r->tw_uv1[0],
                r->tw_uv1[1]},
               r->te->revedge,
               {},
               {},
               {},
               {}};
    ks_ob *pe = r->te->pedge;
    s.range = domain_of(pe);
    s.start = point_at(pe, s.range[0], 2);
    // The sample lies off centre on purpose, since the exact middle stays in place under a
    // reversal. On [1, 3] it is taken at 2.4; on the reversed range [-3, -1] it is at -1.6, which
    // is the old 1.6.
    s.mid = point_at(pe, 0.3 * s.range[0] + 0.7 * s.range[1], 2);
    s.end = point_at(pe, s.range[1], 2);
    return s;
}

void expect_same(const Snapshot &a, const Snapshot &b)
{
    EXPECT_TRUE(std::equal(std::begin(a.ints), std::end(a.ints), std::begin(b.ints)));
    EXPECT_EQ(a.te, b.te);
    EXPECT_EQ(a.ote0, b.ote0);
    EXPECT_EQ(a.ote1, b.ote1);
    // Compared exactly, without a tolerance: two reversals must give back the very same numbers.
    EXPECT_TRUE(std::equal(std::begin(a.d), std::end(a.d), std::begin(b.d)));
    EXPECT_EQ(a.revedge, b.revedge);
    EXPECT_EQ(a.range, b.range);
    EXPECT_EQ(a.start, b.start);
    EXPECT_EQ(a.mid, b.mid);
    EXPECT_EQ(a.end, b.end);
}

TEST_F(NewEdgeRecords, ReversingThePcurveSwapsTheEndsAndTwiceRestores)
{
    ks_tedge *oa = plain_edge(0), *ob = plain_edge(1);
    // The uv range [1, 3] is not symmetric about zero, so the change of range made by the reversal
    // is visible.
    ks_tedge *te = topotest::tedge(line({0.2, 0.5}, {0.8, 0.5}, 1.0, 3.0), line({0, 0, 0}, {1, 0, 0}));
    KS_TEDL *r = ks_bld_tedl_data(nullptr, nullptr, 7, 8, te, 1, 0, 1, -1);
    // The two ends get different values in every pair, so a field that is left out of the swap or
    // crossed with another one is noticed.
    r->eonf0 = 3;
    r->eonf1 = 4;
    r->ote0 = oa;
    r->ote1 = ob;
    r->pe_t0 = 0.1;
    r->t0 = 0.2;
    r->tw_t0 = 0.3;
    r->tw_uv0[0] = 0.4;
    r->tw_uv0[1] = 0.5;
    r->pe_t1 = 0.6;
    r->t1 = 0.7;
    r->tw_t1 = 0.8;
    r->tw_uv1[0] = 0.9;
    r->tw_uv1[1] = 1.0;
    const Snapshot s0 = snap(r);

    ks_tedl_rev_pe(r);
    const Snapshot s1 = snap(r);
    // This reversal negates the parameter: [1, 3] becomes [-3, -1].
    EXPECT_EQ(s1.range, (std::vector<double>{-3.0, -1.0}));
    EXPECT_EQ(s1.start, s0.end);
    EXPECT_EQ(s1.end, s0.start);
    // Only the uv curve was turned, so it now runs against the 3-D curve, and revedge records
    // that.
    EXPECT_EQ(r->te->revedge, 1);
    EXPECT_EQ(point_at(r->te->edge, 0.0, 3), (std::vector<double>{0, 0, 0})) << "3-D curve untouched";
    EXPECT_EQ(r->V_id0, 8);
    EXPECT_EQ(r->V_id1, 7);
    EXPECT_EQ(r->eonf0, 4);
    EXPECT_EQ(r->eonf1, 3);
    EXPECT_EQ(r->ff_tan0, 0);
    EXPECT_EQ(r->ff_tan1, 1);
    EXPECT_EQ(r->ote0, ob);
    EXPECT_EQ(r->ote1, oa);
    EXPECT_EQ(r->t0, 0.7);
    EXPECT_EQ(r->t1, 0.2);
    // The end data on the existing edges travel with them.
    EXPECT_EQ(r->pe_t0, 0.6);
    EXPECT_EQ(r->tw_t0, 0.8);
    EXPECT_EQ(r->tw_uv0[0], 0.9);
    // The ends are swapped but u and v are not: the second component 0.5 of end 0 arrives as the
    // second component of end 1.
    EXPECT_EQ(r->tw_uv1[1], 0.5);
    EXPECT_EQ(r->lhs, 1) << "region codes stay";
    EXPECT_EQ(r->rhs, -1);

    ks_tedl_rev_pe(r);
    expect_same(snap(r), s0);
    ks_tedl_rev_pe(nullptr);

    ks_db_tedl(&r);
    // The record does not own the edges in ote0 and ote1, so they outlive it and are freed
    // separately.
    ks_db_te(&oa);
    ks_db_te(&ob);
}

TEST_F(NewEdgeRecords, ReversingPairedRingsTurnsEveryCurveAndKeepsRanges)
{
    PairedRings p(2);
    const std::vector<KS_TEDL *> A = ring_members(p.ringA), B = ring_members(p.ringB);
    A[0]->ff_tan0 = 1;
    A[0]->ff_tan1 = -1;
    B[0]->V_id0 = 99; // overwritten from face A's record
    struct Ends {
        std::vector<double> range, start, end;
    };
    auto ends = [](ks_curve *c) {
        Ends e{domain_of(c), {}, {}};
        // The dimension comes from the curve, so the same helper serves both 3-D curves and uv
        // curves.
        const int dim = c->dim;
        e.start = point_at(c, e.range[0], dim);
        e.end = point_at(c, e.range[1], dim);
        return e;
    };
    std::vector<Ends> before;
    // Three entries per pair, in the order 3-D curve, A's uv curve, B's uv curve. The check below
    // counts through them with i, so both lists must keep this order.
    for (size_t k = 0; k < 2; ++k)
        for (ks_curve *c : {A[k]->te->edge, A[k]->te->pedge, B[k]->te->pedge})
            before.push_back(ends(c));

    ks_xff_tedl_rev(p.ringA, p.ringB);

    size_t i = 0;
    for (size_t k = 0; k < 2; ++k) {
        for (ks_curve *c : {A[k]->te->edge, A[k]->te->pedge, B[k]->te->pedge}) {
            const Ends now = ends(c);
            // Unlike ks_tedl_rev_pe, this reversal keeps the range: a curve over [0, 2] stays on
            // [0, 2] and only its ends trade places.
            EXPECT_EQ(now.range, before[i].range) << i;
            EXPECT_EQ(now.start, before[i].end) << i;
            EXPECT_EQ(now.end, before[i].start) << i;
            ++i;
        }
        // The ids 1-2 of the first record become 2-1, and 2-3 of the second become 3-2.
        EXPECT_EQ(A[k]->V_id0, static_cast<int>(k) + 2);
        EXPECT_EQ(A[k]->V_id1, static_cast<int>(k) + 1);
        EXPECT_EQ(B[k]->V_id0, A[k]->V_id0);
        EXPECT_EQ(B[k]->V_id1, A[k]->V_id1);
        EXPECT_EQ(B[k]->ff_tan0, A[k]->ff_tan0);
        EXPECT_EQ(B[k]->ff_tan1, A[k]->ff_tan1);
        // The uv curves turn together with the 3-D curve, so their relative direction is unchanged
        // and the flag stays 0.
        EXPECT_EQ(A[k]->te->revedge, 0);
        EXPECT_EQ(B[k]->te->revedge, 0);
        EXPECT_EQ(A[k]->lhs, 1);
        EXPECT_EQ(B[k]->lhs, -1);
    }
    EXPECT_EQ(A[0]->ff_tan0, -1);
    EXPECT_EQ(A[0]->ff_tan1, 1);

    ks_xff_tedl_rev(p.ringA, nullptr);
    ks_xff_tedl_rev(nullptr, p.ringB);
    // Had either call acted on the ring it was given, the id would have gone back to 1.
    EXPECT_EQ(A[0]->V_id0, 2) << "nothing with a ring missing";
    ks_db_tedl(&p.ringA);
    ks_db_tedl(&p.ringB);
}

TEST_F(NewEdgeRecords, ReversingRingsTakesFaceBCurveWhenFaceAHasNone)
{
    // These two edges are not twins: a has no 3-D curve and b brings its own, so the curve to turn
    // can be found only on face B's side.
    ks_tedge *a = new_edge({0, 0}, {1, 0}, {}, {}, true);
    ks_tedge *b = new_edge({0, 1}, {1, 1}, {0, 0, 0}, {2, 0, 0});
    KS_TEDL *ra = ks_bld_tedl_data(nullptr, nullptr, 1, 2, a, 0, 0, 1, -1);
    KS_TEDL *rb = ks_bld_tedl_data(nullptr, nullptr, 1, 2, b, 0, 0, -1, 1);
    ks_xff_tedl_rev(ra, rb);
    // The line ran from x = 0 to x = 2, so parameter 0 now gives the old end point, again over the
    // range [0, 2].
    EXPECT_EQ(point_at(b->edge, 0.0, 3), (std::vector<double>{2, 0, 0}));
    EXPECT_EQ(domain_of(b->edge), (std::vector<double>{0, 2}));
    ks_db_tedl(&ra);
    ks_db_tedl(&rb);
}

} // namespace
