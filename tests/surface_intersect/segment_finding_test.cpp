// Segment finding on a pair of bispan pieces: the dispatch by the number of
// points, the pair connector, the start/end matcher, and the edge runs
// between inactive points.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "ks_test.h"
#include "ring_members.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "refused_allocations.h"
#include "surface_fixtures.h"
#include "surface_intersect/records/data_point_rings.h"
#include "surface_intersect/resolution/edge_runs_internal.h"
#include "surface_intersect/resolution/segment_finding.h"
#include "surface_intersect/records/segment_records.h"
#include "surface_intersect/records/surface_pair_contents.h"

namespace {

const double kPi = 3.14159265358979323846;

// A bilinear patch over [0, 1]^2 through four corner points.
SurfacePtr bilinear(const std::vector<double> &corners)
{
    return srftest::surface(3, 1, 1, {0, 1}, {0, 1}, corners);
}

// A: the plane z = 0, (u, v) -> (u, v, 0).
SurfacePtr plane_a() { return bilinear({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}); }

// B: a plane through the diagonal x + y = 1 of A, (s, t) -> (s, t, s + t - 1)
// shifted up by lift; with lift 0 it meets A along a line that is no iso
// line of either surface.
SurfacePtr plane_b(double lift = 0)
{
    return bilinear({0, 0, lift - 1, 1, 0, lift, 0, 1, lift, 1, 1, lift + 1});
}

// B': the plane y = 0, (s, t) -> (s, 0, t - 0.5), meeting A along A's edge
// v = 0 (B's iso line t = 0.5).
SurfacePtr plane_edge() { return bilinear({0, 0, -0.5, 1, 0, -0.5, 0, 0, 0.5, 1, 0, 0.5}); }

ks_xss_piece piece_of(ks_surface *s)
{
    ks_xss_piece p{};
    p.split_dir = -1;
    p.srf = s;
    p.snode = s->node0;
    p.bez = s;
    return p;
}

struct Rec {
    int id = 0, code = 0;
    double V[3] = {0, 0, 0};
    double dV[3] = {1, 0, 0};
    double pa[2] = {0, 0}, pb[2] = {0, 0};
    int tan = 0;
};

ks_xssd *rec(const Rec &r, ks_xss_spAspB *sp)
{
    auto *x = static_cast<ks_xssd *>(ks_al_mem(sizeof(ks_xssd)));
    std::memset(x, 0, sizeof *x);
    x->next = x->prev = x;
    x->spAspB = sp;
    x->V_id = r.id;
    x->s_e_i = r.code;
    x->ss_tan = r.tan;
    for (int k = 0; k < 3; ++k) {
        x->V[k] = r.V[k];
        x->dV[k] = r.dV[k];
    }
    for (int k = 0; k < 2; ++k) {
        x->a.pV[k] = r.pa[k];
        x->b.pV[k] = r.pb[k];
    }
    return x;
}

// A record on the intersection line of A and B: at (x, 1 - x, 0), both
// surfaces' parameters (x, 1 - x), direction dV.
Rec on_line(int id, int code, double x, std::vector<double> dV = {1, -1, 0})
{
    Rec r;
    r.id = id;
    r.code = code;
    r.V[0] = x;
    r.V[1] = 1 - x;
    const double l = std::sqrt(dV[0] * dV[0] + dV[1] * dV[1] + dV[2] * dV[2]);
    for (int k = 0; k < 3; ++k)
        r.dV[k] = dV[k] / l;
    r.pa[0] = r.pb[0] = x;
    r.pa[1] = r.pb[1] = 1 - x;
    return r;
}

// A free-standing record at V with direction dV (not normalised).
Rec at(int id, int code, std::vector<double> V, std::vector<double> dV, int tan = 0)
{
    Rec r;
    r.id = id;
    r.code = code;
    r.tan = tan;
    for (int k = 0; k < 3; ++k) {
        r.V[k] = V[k];
        r.dV[k] = dV[k];
    }
    return r;
}

ks_xss_inact inact(int id, int cornerA, int edgeA, int cornerB, int edgeB, double ua = 0.5,
                   double va = 0.5, double ub = 0.5, double vb = 0.5)
{
    ks_xss_inact p{};
    p.V_id = id;
    p.cornerA = cornerA;
    p.edgeA = edgeA;
    p.cornerB = cornerB;
    p.edgeB = edgeB;
    p.pVa[0] = ua;
    p.pVa[1] = va;
    p.pVb[0] = ub;
    p.pVb[1] = vb;
    return p;
}


// Records of a ring from its head (at most 1000, so a broken ring ends).
template <typename T> long ring_count(const T *head)
{
    if (!head)
        return 0;
    long n = 0;
    const T *p = head;
    do {
        ++n;
        p = p->next;
    } while (p != head && n < 1000);
    return n;
}

// The work records of one call: two surfaces, their pieces, a span pair on
// the stack with its inactive points, the ring, the undistributed ring and
// the segment list.  Everything allocated is freed at the end.
struct Pair {
    SurfacePtr A, B;
    ks_xss_piece pA{}, pB{};
    ks_Hspsp h{};
    ks_xss_spAspB sp{};
    std::vector<ks_xss_inact> inacts;
    ks_xssd *ring = nullptr;
    ks_xss_ptseg *psegs = nullptr;
    int err = 0;

    Pair(SurfacePtr a, SurfacePtr b) : A(std::move(a)), B(std::move(b))
    {
        pA = piece_of(A.get());
        pB = piece_of(B.get());
        h.srfA = A.get();
        h.srfB = B.get();
        h.eps = h.ftol = KS_tol_dist;
        sp.next = sp.prev = &sp;
    }
    ~Pair()
    {
        ks_db_xssdl(&ring);
        ks_db_xss_ptsegl(&psegs);
        ks_db_Hspsp_contents(&h);
    }
    void add(const Rec &r) { ks_xssd_insert(&ring, rec(r, &sp)); }
    void add_free(const Rec &r) { ks_xssd_insert(&h.xssd0, rec(r, nullptr)); }
    void close_inacts()
    {
        sp.inact0 = link(inacts);
        for (auto &p : inacts)
            p.owner = nullptr;
    }
    int find(int depth, int limit = 5, double tol = 1e-3)
    {
        return ks_find_segs(depth, limit, &h, &pA, &pB, &ring, tol, &sp, &psegs, &err);
    }
};

// ------------------------------------------------------------ dispatch

TEST(SegmentFinding, PiecesThatCannotMeetAreSettled)
{
    Pair p(plane_a(), plane_b(10.0));
    // B lies far above A's plane: nothing to find at any depth.
    EXPECT_EQ(p.find(1), 1);
    EXPECT_EQ(p.find(3), 1);
    EXPECT_EQ(p.err, 0);
    EXPECT_EQ(p.psegs, nullptr);
}

TEST(SegmentFinding, EmptyPairThatMeetsIsSplitWithoutEvidence)
{
    Pair p(plane_a(), plane_b());
    // Below the top level an empty pair without touching points cannot be
    // judged; at the top level without bispan trees there is no patch
    // record to ask either.
    EXPECT_EQ(p.find(2), 0);
    EXPECT_EQ(p.find(1), 0);
    EXPECT_EQ(p.err, 0);
}

TEST(SegmentFinding, EmptyPairWithOneTouchingPointIsSettledBelowTheTop)
{
    Pair p(plane_a(), plane_b());
    p.inacts.push_back(inact(7, -1, -1, -1, -1, 0.5, 0.5, 0.5, 0.5));
    p.close_inacts();
    EXPECT_EQ(p.find(2), 1);
    EXPECT_EQ(p.err, 0);
}

TEST(SegmentFinding, FiveRecordsAreAlwaysSplit)
{
    Pair p(plane_a(), plane_b());
    for (int i = 0; i < 5; ++i)
        p.add(on_line(i + 1, (i % 2) ? 2 : -2, 0.1 + 0.15 * i));
    EXPECT_EQ(p.find(1), 0);
    EXPECT_EQ(p.find(5), 0);
    EXPECT_EQ(ring_count(p.ring), 5);
    EXPECT_EQ(p.psegs, nullptr);
}

TEST(SegmentFinding, FaultyArgumentsAreRefused)
{
    Pair p(plane_a(), plane_b());
    p.add(on_line(1, -2, 0.2));
    int err = 0;
    EXPECT_EQ(ks_find_segs(1, 5, nullptr, &p.pA, &p.pB, &p.ring, 1e-3, &p.sp, &p.psegs, &err), 0);
    EXPECT_NE(err, 0);
    err = 0;
    EXPECT_EQ(ks_find_segs(1, 5, &p.h, &p.pA, &p.pB, &p.ring, std::nan(""), &p.sp, &p.psegs, &err),
              0);
    EXPECT_NE(err, 0);
    err = 0;
    ks_xss_piece empty{};
    EXPECT_EQ(ks_find_segs(1, 5, &p.h, &empty, &p.pB, &p.ring, 1e-3, &p.sp, &p.psegs, &err), 0);
    EXPECT_NE(err, 0);
    EXPECT_EQ(ks_find_segs(1, 5, &p.h, &p.pA, &p.pB, &p.ring, 1e-3, &p.sp, &p.psegs, nullptr), 0);
    // A ring whose links loop past its head.
    ks_xssd *a = p.ring;
    ks_xssd *b = rec(on_line(2, 2, 0.8), &p.sp);
    a->next = b;
    b->next = b;
    err = 0;
    EXPECT_EQ(ks_find_segs(1, 5, &p.h, &p.pA, &p.pB, &p.ring, 1e-3, &p.sp, &p.psegs, &err), 0);
    EXPECT_NE(err, 0);
    a->next = a;
    ks_db_xssdl(&b);
}

// ------------------------------------------------------------ pair connector

TEST(SegmentFinding, StartAndEndAlongTheirChordAreJoined)
{
    Pair p(plane_a(), plane_b());
    p.add(on_line(2, 2, 0.8));
    p.add(on_line(1, -2, 0.2));
    EXPECT_EQ(p.find(1), 1);
    EXPECT_EQ(p.err, 0);
    EXPECT_EQ(p.ring, nullptr);
    ASSERT_EQ(ring_count(p.psegs), 1);
    EXPECT_EQ(p.psegs->xssd0->V_id, 1);
    EXPECT_EQ(p.psegs->xssd1->V_id, 2);
}

TEST(SegmentFinding, TwoStartsOrTwoEndsAreNotJoined)
{
    Pair p(plane_a(), plane_b());
    p.add(on_line(1, -2, 0.2));
    p.add(on_line(2, -2, 0.8));
    EXPECT_EQ(p.find(1), 0);
    EXPECT_EQ(ring_count(p.ring), 2);
    EXPECT_EQ(p.psegs, nullptr);
}

TEST(SegmentFinding, CoincidentParallelRecordsAreJoinedStartFirst)
{
    // Closer than 10 KS_tol_dist with cosine above 0.99999: joined even with
    // tangents that say nothing (the chord is too short to have one).
    for (double gap : {0.0, 5 * KS_tol_dist}) {
        Pair p(plane_a(), plane_b());
        Rec e = on_line(2, 2, 0.5);
        Rec s = on_line(1, -2, 0.5);
        s.V[0] += gap;
        p.add(e); // the end comes first in the ring
        p.add(s);
        EXPECT_EQ(p.find(1), 1) << gap;
        ASSERT_EQ(ring_count(p.psegs), 1);
        EXPECT_EQ(p.psegs->xssd0->V_id, 1) << "start first";
        EXPECT_EQ(p.psegs->xssd1->V_id, 2);
    }
}

TEST(SegmentFinding, NearRecordsAtAnAngleAreNotJoinedAtOnce)
{
    // Cosine 0.9999 between the directions, ten distance tolerances apart
    // across the line: the short test does not apply and the tangents do
    // not follow the chord.
    Pair p(plane_a(), plane_b());
    const double a = std::acos(0.9999);
    Rec s = on_line(1, -2, 0.5);
    Rec e = on_line(2, 2, 0.5, {std::cos(a) / std::sqrt(2.0) - std::sin(a) / std::sqrt(2.0),
                                -std::cos(a) / std::sqrt(2.0) - std::sin(a) / std::sqrt(2.0), 0});
    e.V[0] += 3 * KS_tol_dist;
    e.V[1] += 3 * KS_tol_dist;
    p.add(s);
    p.add(e);
    EXPECT_EQ(p.find(1), 0);
    EXPECT_EQ(p.psegs, nullptr);
}

TEST(SegmentFinding, SteepTangentsAreJoinedOnlyAtTheDepthLimit)
{
    // Both tangents make 80 degrees with the chord (cosine 0.17 < 0.25).
    const double c = std::cos(80 * kPi / 180), s = std::sin(80 * kPi / 180);
    const double r2 = 1 / std::sqrt(2.0);
    const std::vector<double> dir = {c * r2, -c * r2, s};
    for (int depth : {4, 5}) {
        Pair p(plane_a(), plane_b());
        p.add(on_line(1, -2, 0.2, dir));
        p.add(on_line(2, 2, 0.8, dir));
        EXPECT_EQ(p.find(depth, 5), depth == 5 ? 1 : 0) << depth;
        EXPECT_EQ(p.err, 0);
        EXPECT_EQ(ring_count(p.psegs), depth == 5 ? 1 : 0);
        EXPECT_EQ(ring_count(p.ring), depth == 5 ? 0 : 2);
    }
}

TEST(SegmentFinding, RecordsOnOneIsoLineAreJoinedInTheRunsSense)
{
    // Along A's edge v = 0, which is B's iso line t = 0.5; the tangents
    // say nothing (they point off the chord) but the iso test does.
    Pair p(plane_a(), plane_edge());
    Rec s = at(1, -2, {0.2, 0, 0}, {0, 0, 1});
    Rec e = at(2, 2, {0.8, 0, 0}, {0, 0, 1});
    s.pa[0] = 0.2;
    s.pb[0] = 0.2;
    s.pb[1] = 0.5;
    e.pa[0] = 0.8;
    e.pb[0] = 0.8;
    e.pb[1] = 0.5;
    ks_xssd *xs = rec(s, &p.sp), *xe = rec(e, &p.sp);
    for (ks_xssd *x : {xs, xe}) {
        x->a.dpV[0] = 1;
        x->b.dpV[0] = 1;
    }
    ks_xssd_insert(&p.ring, xs);
    ks_xssd_insert(&p.ring, xe);
    EXPECT_EQ(p.find(1), 1);
    EXPECT_EQ(p.err, 0);
    ASSERT_EQ(ring_count(p.psegs), 1);
    EXPECT_EQ(p.psegs->xssd0->V_id, 1);
}

TEST(SegmentFinding, RefusedSegmentIsReportedAndNothingLeaks)
{
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        long refused = 0;
        {
            Pair p(plane_a(), plane_b());
            p.add(on_line(1, -2, 0.2));
            p.add(on_line(2, 2, 0.8));
            const long before = static_cast<long>(mem.live());
            mem.fail_once(k);
            const int r = p.find(1);
            refused = mem.refusals();
            if (refused) {
                EXPECT_EQ(r, 0) << k;
                EXPECT_NE(p.err, 0) << k;
                EXPECT_EQ(ring_count(p.ring), 2) << k;
                EXPECT_EQ(p.psegs, nullptr) << k;
                EXPECT_EQ(static_cast<long>(mem.live()), before) << k;
            } else {
                EXPECT_EQ(r, 1);
            }
        }
        EXPECT_EQ(mem.live(), 0u) << k;
        if (!refused)
            break;
    }
}

// ------------------------------------------------------------ one point

TEST(SegmentFinding, LonePointTakesItsMateAtTheInactivePoint)
{
    Pair p(plane_a(), plane_b());
    p.inacts.push_back(inact(9, -1, -1, -1, -1, 0.8, 0.2, 0.8, 0.2));
    p.close_inacts();
    p.add(on_line(1, -2, 0.2));
    p.add_free(on_line(9, -2, 0.8)); // a start: not the mate
    p.add_free(on_line(9, 2, 0.8));
    p.add_free(on_line(4, 2, 0.9));
    EXPECT_EQ(p.find(2), 1);
    EXPECT_EQ(p.err, 0);
    ASSERT_EQ(ring_count(p.psegs), 1);
    EXPECT_EQ(p.psegs->xssd0->V_id, 1);
    EXPECT_EQ(p.psegs->xssd1->V_id, 9);
    EXPECT_EQ(p.psegs->xssd1->spAspB, &p.sp) << "the mate joins the span pair";
    EXPECT_EQ(ring_count(p.h.xssd0), 2);
}

TEST(SegmentFinding, LonePointWithTwoPossibleMatesIsSplit)
{
    Pair p(plane_a(), plane_b());
    p.inacts.push_back(inact(9, -1, -1, -1, -1, 0.8, 0.2, 0.8, 0.2));
    p.close_inacts();
    p.add(on_line(1, -2, 0.2));
    p.add_free(on_line(9, 2, 0.8));
    p.add_free(on_line(9, 2, 0.7));
    EXPECT_EQ(p.find(2), 0);
    EXPECT_EQ(ring_count(p.ring), 1);
    EXPECT_EQ(ring_count(p.h.xssd0), 2);
    EXPECT_EQ(p.psegs, nullptr);
}

TEST(SegmentFinding, MateThatCannotBeJoinedGoesBack)
{
    // The mate points away from the chord: below the limit the pair is
    // refused and the mate returns to the undistributed ring.
    Pair p(plane_a(), plane_b());
    p.inacts.push_back(inact(9, -1, -1, -1, -1, 0.8, 0.2, 0.8, 0.2));
    p.close_inacts();
    p.add(on_line(1, -2, 0.2));
    p.add_free(on_line(9, 2, 0.8, {-1, 1, 0}));
    EXPECT_EQ(p.find(2), 0);
    EXPECT_EQ(ring_count(p.ring), 1);
    ASSERT_EQ(ring_count(p.h.xssd0), 1);
    EXPECT_EQ(p.h.xssd0->V_id, 9);
    EXPECT_EQ(p.h.xssd0->spAspB, nullptr);
}

// ------------------------------------------------------------ matcher

TEST(SegmentFinding, TwoSeparateRunsAreMatched)
{
    Pair p(plane_a(), plane_b());
    p.add(at(1, -2, {0, 0, 0}, {1, 0, 0}));
    p.add(at(3, -2, {0, 1, 0}, {1, 0, 0}));
    p.add(at(4, 2, {1, 1, 0}, {1, 0, 0}));
    p.add(at(2, 2, {1, 0, 0}, {1, 0, 0}));
    EXPECT_EQ(p.find(3), 1);
    EXPECT_EQ(p.err, 0);
    ASSERT_EQ(ring_count(p.psegs), 2);
    EXPECT_EQ(p.ring, nullptr);
    const ks_xss_ptseg *s = p.psegs;
    for (int i = 0; i < 2; ++i, s = s->next)
        EXPECT_EQ(s->xssd1->V_id, s->xssd0->V_id + 1);
}

TEST(SegmentFinding, MatcherRefusesCandidatesOfNearlyEqualQuality)
{
    // Each start has two ends whose cosines differ by less than 0.0153.
    Pair p(plane_a(), plane_b());
    p.add(at(1, -2, {0, 0, 0}, {1, 0, 0}));
    p.add(at(3, -2, {0, 0.01, 0}, {1, 0, 0}));
    p.add(at(2, 2, {1, 0, 0}, {1, 0, 0}));
    p.add(at(4, 2, {1, 0.01, 0}, {1, 0, 0}));
    EXPECT_EQ(p.find(3), 0);
    EXPECT_EQ(ring_count(p.ring), 4);
    EXPECT_EQ(p.psegs, nullptr);
}

TEST(SegmentFinding, MatchedChordsMustKeepClearOfEachOther)
{
    // Two runs crossing over each other: matched one to one by their
    // tangents, but the chords pass within height of each other.  A quarter
    // of the mean chord length (1) is the bound.
    for (double height : {0.1, 0.24, 0.26, 0.3}) {
        Pair p(plane_a(), plane_b());
        p.add(at(1, -2, {0, 0, 0}, {1, 0, 0}));
        p.add(at(3, -2, {0.5, -0.5, height}, {0, 1, 0}));
        p.add(at(2, 2, {1, 0, 0}, {1, 0, 0}));
        p.add(at(4, 2, {0.5, 0.5, height}, {0, 1, 0}));
        const bool clear = height > 0.25;
        EXPECT_EQ(p.find(3), clear ? 1 : 0) << height;
        EXPECT_EQ(ring_count(p.psegs), clear ? 2 : 0) << height;
    }
}

TEST(SegmentFinding, FourPointsNearACommonNormalAreSplitAtTheTop)
{
    Pair p(plane_a(), plane_b());
    std::vector<ks_cnormd> cs(1);
    cs[0].V_id = 50;
    cs[0].pVa[0] = cs[0].pVa[1] = 5; // outside both pieces: not touching
    cs[0].pVb[0] = cs[0].pVb[1] = 5;
    cs[0].dist = 5 * KS_tol_dist;
    p.sp.cnormd0 = link(cs);
    p.add(at(1, -2, {0, 0, 0}, {1, 0, 0}));
    p.add(at(3, -2, {0, 1, 0}, {1, 0, 0}));
    p.add(at(4, 2, {1, 1, 0}, {1, 0, 0}));
    p.add(at(2, 2, {1, 0, 0}, {1, 0, 0}));
    EXPECT_EQ(p.find(2), 0);
    EXPECT_EQ(p.find(3), 1) << "below depth 2 the common normal is no reason to split";
    p.sp.cnormd0 = nullptr;
}

TEST(SegmentFinding, TouchingPointPairsStartsAndEndsThroughIt)
{
    // Two points in the pair, one touching common normal: each takes its
    // mate from the undistributed records at the touching point, and the
    // four are matched so that each run has one tangential end.
    Pair p(plane_a(), plane_b());
    std::vector<ks_cnormd> cs(1);
    cs[0].V_id = 50;
    cs[0].pVa[0] = cs[0].pVb[0] = 0.5;
    cs[0].pVa[1] = cs[0].pVb[1] = 0.5;
    cs[0].dist = 0;
    p.sp.cnormd0 = link(cs);
    p.add(on_line(1, -2, 0.2));
    p.add(on_line(2, 2, 0.8));
    p.add_free(on_line(50, 2, 0.5));
    p.add_free(on_line(50, -2, 0.5));
    for (ks_xssd *x = p.h.xssd0, *first = p.h.xssd0; x; x = x->next == first ? nullptr : x->next)
        x->ss_tan = 1;
    EXPECT_EQ(p.find(3), 1);
    EXPECT_EQ(p.err, 0);
    EXPECT_EQ(p.ring, nullptr);
    EXPECT_EQ(p.h.xssd0, nullptr);
    EXPECT_GE(ring_count(p.psegs), 1);
    p.sp.cnormd0 = nullptr;
}

// Two branches crossing at a touching point T = (0.5, 0.5, 0) of A and B:
// branch 1 along +x, branch 2 along +y, each cut at T into a run to T and a
// run from T.  Parameters on both surfaces are (x, y).
Rec branch(int id, int code, double x, double y, std::vector<double> dV, int tan)
{
    Rec r = at(id, code, {x, y, 0}, dV, tan);
    r.pa[0] = r.pb[0] = x;
    r.pa[1] = r.pb[1] = y;
    return r;
}

struct Crossing : Pair {
    std::vector<ks_cnormd> cs;
    Crossing() : Pair(plane_a(), plane_b()), cs(1)
    {
        cs[0].V_id = 50;
        cs[0].pVa[0] = cs[0].pVb[0] = 0.5;
        cs[0].pVa[1] = cs[0].pVb[1] = 0.5;
        cs[0].dist = 0;
        sp.cnormd0 = link(cs);
        add_free(branch(50, 2, 0.5, 0.5, {1, 0, 0}, 1));
        add_free(branch(50, 2, 0.5, 0.5, {0, 1, 0}, 1));
        add_free(branch(50, -2, 0.5, 0.5, {1, 0, 0}, 1));
        add_free(branch(50, -2, 0.5, 0.5, {0, 1, 0}, 1));
    }
    ~Crossing() { sp.cnormd0 = nullptr; }
    // Each run in the list ends at T or starts there, along one branch.
    void expect_runs_through_touching_point(int runs)
    {
        ASSERT_EQ(ring_count(psegs), runs);
        const ks_xss_ptseg *g = psegs;
        for (int i = 0; i < runs; ++i, g = g->next) {
            EXPECT_EQ(g->xssd0->next, g->xssd1);
            EXPECT_NE(g->xssd0->ss_tan != 0, g->xssd1->ss_tan != 0);
            EXPECT_TRUE(g->xssd0->V_id == 50 || g->xssd1->V_id == 50);
            const double dx = g->xssd1->V[0] - g->xssd0->V[0], dy = g->xssd1->V[1] - g->xssd0->V[1];
            EXPECT_TRUE((dx > 0 && std::fabs(dy) < 1e-12) || (dy > 0 && std::fabs(dx) < 1e-12));
        }
    }
};

TEST(SegmentFinding, FourPointsAroundATouchingPointAreMatchedThroughIt)
{
    Crossing p;
    p.add(branch(1, -2, 0.1, 0.5, {1, 0, 0}, 0));
    p.add(branch(2, -2, 0.5, 0.1, {0, 1, 0}, 0));
    p.add(branch(3, 2, 0.9, 0.5, {1, 0, 0}, 0));
    p.add(branch(4, 2, 0.5, 0.9, {0, 1, 0}, 0));
    EXPECT_EQ(p.find(3), 1);
    EXPECT_EQ(p.err, 0);
    EXPECT_EQ(p.ring, nullptr);
    EXPECT_EQ(p.h.xssd0, nullptr);
    p.expect_runs_through_touching_point(4);
}

TEST(SegmentFinding, ThreePointsTakeTheMissingEndAtTheInactivePoint)
{
    Crossing p;
    p.inacts.push_back(inact(9, -1, -1, -1, -1, 0.5, 0.9, 0.5, 0.9));
    p.close_inacts();
    p.add_free(branch(9, -2, 0.5, 0.9, {0, 1, 0}, 0)); // a start: stays
    p.add_free(branch(9, 2, 0.5, 0.9, {0, 1, 0}, 0));
    p.add(branch(1, -2, 0.1, 0.5, {1, 0, 0}, 0));
    p.add(branch(2, -2, 0.5, 0.1, {0, 1, 0}, 0));
    p.add(branch(3, 2, 0.9, 0.5, {1, 0, 0}, 0));
    EXPECT_EQ(p.find(3), 1);
    EXPECT_EQ(p.err, 0);
    EXPECT_EQ(p.ring, nullptr);
    ASSERT_EQ(ring_count(p.h.xssd0), 1);
    EXPECT_EQ(p.h.xssd0->V_id, 9);
    EXPECT_EQ(ks_q_xssd_soe(p.h.xssd0), -1);
    p.expect_runs_through_touching_point(4);
}

TEST(SegmentFinding, ThreePointsWithoutTheMissingEndGiveEverythingBack)
{
    Crossing p;
    p.inacts.push_back(inact(9, -1, -1, -1, -1, 0.5, 0.9, 0.5, 0.9));
    p.close_inacts();
    p.add_free(branch(9, -2, 0.5, 0.9, {0, 1, 0}, 0));
    p.add(branch(1, -2, 0.1, 0.5, {1, 0, 0}, 0));
    p.add(branch(2, -2, 0.5, 0.1, {0, 1, 0}, 0));
    p.add(branch(3, 2, 0.9, 0.5, {1, 0, 0}, 0));
    EXPECT_EQ(p.find(3), 0);
    EXPECT_EQ(ring_count(p.ring), 3);
    EXPECT_EQ(ring_count(p.h.xssd0), 5);
    EXPECT_EQ(p.psegs, nullptr);
}

TEST(SegmentFinding, RefusedRunsOfTheMatcherAreReported)
{
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        long refused = 0;
        {
            Crossing p;
            p.add(branch(1, -2, 0.1, 0.5, {1, 0, 0}, 0));
            p.add(branch(2, -2, 0.5, 0.1, {0, 1, 0}, 0));
            p.add(branch(3, 2, 0.9, 0.5, {1, 0, 0}, 0));
            p.add(branch(4, 2, 0.5, 0.9, {0, 1, 0}, 0));
            mem.fail_once(k);
            const int r = p.find(3);
            refused = mem.refusals();
            long records = ring_count(p.ring) + ring_count(p.h.xssd0);
            const ks_xss_ptseg *g = p.psegs;
            for (long i = 0; i < ring_count(p.psegs); ++i, g = g->next)
                records += ring_count(g->xssd0);
            EXPECT_EQ(records, 8) << k << ": no record lost";
            if (refused) {
                EXPECT_EQ(r, 0) << k;
                EXPECT_NE(p.err, 0) << k;
            } else {
                EXPECT_EQ(r, 1);
            }
        }
        EXPECT_EQ(mem.live(), 0u) << k;
        if (!refused)
            break;
    }
}

TEST(SegmentFinding, RefusedRunOfALonePointGivesTheMateBack)
{
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        long refused = 0;
        {
            Pair p(plane_a(), plane_b());
            p.inacts.push_back(inact(9, -1, -1, -1, -1, 0.8, 0.2, 0.8, 0.2));
            p.close_inacts();
            p.add(on_line(1, -2, 0.2));
            p.add_free(on_line(9, 2, 0.8));
            mem.fail_once(k);
            const int r = p.find(2);
            refused = mem.refusals();
            if (refused) {
                EXPECT_EQ(r, 0) << k;
                EXPECT_NE(p.err, 0) << k;
                EXPECT_EQ(ring_count(p.ring), 1) << k;
                EXPECT_EQ(ring_count(p.h.xssd0), 1) << k;
                EXPECT_EQ(p.psegs, nullptr) << k;
            } else {
                EXPECT_EQ(r, 1);
            }
        }
        EXPECT_EQ(mem.live(), 0u) << k;
        if (!refused)
            break;
    }
}

// ------------------------------------------------------------ edge runs

using ks_edgerun::EdgeTables;

EdgeTables sorted(std::vector<ks_xss_inact> &ps)
{
    EdgeTables t;
    ks_edgerun::sort_inactive(link(ps), &t);
    return t;
}

TEST(EdgeRuns, CornerPointsCountOnBothEdgesMeetingThere)
{
    std::vector<ks_xss_inact> ps = {inact(1, 0, -1, -1, -1, 0, 0), inact(2, 1, -1, -1, -1, 1, 0)};
    EdgeTables t = sorted(ps);
    EXPECT_EQ(t.count[0][0], 2);
    EXPECT_EQ(t.count[0][1], 1);
    EXPECT_EQ(t.count[0][2], 0);
    EXPECT_EQ(t.count[0][3], 1);
    EXPECT_EQ(t.count[0][0] + t.count[0][1] + t.count[0][2] + t.count[0][3], 4);
    EXPECT_EQ(t.low[0][0]->V_id, 1);
    EXPECT_EQ(t.high[0][0]->V_id, 2);
    EXPECT_EQ(t.low[0][1]->V_id, 2);
    EXPECT_EQ(t.low[0][3]->V_id, 1);
    for (int e = 0; e < 4; ++e)
        EXPECT_EQ(t.count[1][e], 0);
    // A lone point at a corner of its edge makes no run: edges 1 and 3
    // drop out, and edge 0 holds all that is left.
    ks_edgerun::drop_lone_corners(&t);
    EXPECT_EQ(t.count[0][1], 0);
    EXPECT_EQ(t.count[0][3], 0);
    int side = -1, edge = -1;
    ASSERT_TRUE(ks_edgerun::choose_edge(t, &side, &edge));
    EXPECT_EQ(side, 0);
    EXPECT_EQ(edge, 0);
}

TEST(EdgeRuns, LonePointMidEdgeOfBSelectsThatEdge)
{
    std::vector<ks_xss_inact> ps = {inact(5, -1, -1, -1, 2, 0.3, 0.3, 0.4, 1)};
    EdgeTables t = sorted(ps);
    ks_edgerun::drop_lone_corners(&t);
    EXPECT_EQ(t.count[1][2], 1);
    int side = -1, edge = -1;
    ASSERT_TRUE(ks_edgerun::choose_edge(t, &side, &edge));
    EXPECT_EQ(side, 1);
    EXPECT_EQ(edge, 2);
    EXPECT_EQ(t.low[1][2], t.high[1][2]) << "g = h";
    EXPECT_EQ(t.low[1][2]->V_id, 5);
}

TEST(EdgeRuns, LoneCornerOrSingularPointCountsNothing)
{
    struct Case {
        ks_xss_inact p;
        int edges[2];
    };
    ks_xss_inact sing = inact(3, -1, 2, -1, -1);
    sing.singA = 1; // on A's collapsed edge 2: high ends of edges 1 and 3
    ks_xss_inact on_sing_edge = inact(4, -1, 1, -1, -1);
    on_sing_edge.singA = 1;
    const Case cases[] = {
        {inact(1, 2, -1, -1, -1, 1, 1), {1, 2}},
        {sing, {1, 3}},
        {on_sing_edge, {0, 2}},
    };
    for (const Case &c : cases) {
        std::vector<ks_xss_inact> ps = {c.p};
        EdgeTables t = sorted(ps);
        for (int e : c.edges)
            EXPECT_EQ(t.count[0][e], 1) << c.p.V_id << " edge " << e;
        ks_edgerun::drop_lone_corners(&t);
        for (int e = 0; e < 4; ++e)
            EXPECT_EQ(t.count[0][e], 0) << c.p.V_id << " edge " << e;
        int side = -1, edge = -1;
        EXPECT_FALSE(ks_edgerun::choose_edge(t, &side, &edge)) << c.p.V_id;
    }
}

TEST(EdgeRuns, CollapsedEdgePointIsTheEndTouchingIt)
{
    // On collapsed edge 2 with points of edge 1 below it, the singular point
    // becomes edge 1's high end and edge 3's.
    ks_xss_inact s = inact(9, -1, 2, -1, -1, 0.5, 1);
    s.singA = 1;
    std::vector<ks_xss_inact> ps = {inact(1, -1, 1, -1, -1, 1, 0.2), s,
                                    inact(2, -1, 1, -1, -1, 1, 0.6)};
    EdgeTables t = sorted(ps);
    EXPECT_EQ(t.count[0][1], 3);
    EXPECT_EQ(t.low[0][1]->V_id, 1);
    EXPECT_EQ(t.high[0][1]->V_id, 9) << "the later point is below the pole";
    EXPECT_EQ(t.high[0][3]->V_id, 9);
}

TEST(EdgeRuns, EdgePointsKeepTheExtremesAlongTheEdge)
{
    std::vector<ks_xss_inact> ps = {inact(1, -1, 0, -1, -1, 0.5, 0), inact(2, -1, 0, -1, -1, 0.2, 0),
                                    inact(3, -1, 0, -1, -1, 0.7, 0), inact(4, -1, 0, -1, -1, 0.7, 0),
                                    inact(5, -1, 0, -1, -1, 0.4, 0)};
    EdgeTables t = sorted(ps);
    EXPECT_EQ(t.count[0][0], 5);
    EXPECT_EQ(t.low[0][0]->V_id, 2);
    EXPECT_EQ(t.high[0][0]->V_id, 3) << "a tie changes nothing";
    int side = -1, edge = -1;
    ASSERT_TRUE(ks_edgerun::choose_edge(t, &side, &edge));
    EXPECT_EQ(side, 0);
    EXPECT_EQ(edge, 0);
}

TEST(EdgeRuns, PointsOnTwoEdgesChooseNone)
{
    std::vector<ks_xss_inact> ps = {inact(1, -1, 0, -1, -1, 0.5, 0), inact(2, -1, 2, -1, -1, 0.5, 1)};
    EdgeTables t = sorted(ps);
    int side = -1, edge = -1;
    EXPECT_FALSE(ks_edgerun::choose_edge(t, &side, &edge));
}

// Two inactive points at the ends of A's edge v = 0 on the plane B' = y = 0,
// with the undistributed records there: the end at corner 0, the start at
// corner 1 (the line runs along -u).
struct EdgePair : Pair {
    EdgePair() : Pair(plane_a(), plane_edge())
    {
        inacts.push_back(inact(11, 0, -1, -1, -1, 0, 0, 0, 0.5));
        inacts.push_back(inact(12, 1, -1, -1, -1, 1, 0, 1, 0.5));
        close_inacts();
        Rec e = at(11, 2, {0, 0, 0}, {-1, 0, 0});
        e.pb[1] = 0.5;
        Rec s = at(12, -2, {1, 0, 0}, {-1, 0, 0});
        s.pa[0] = s.pb[0] = 1;
        s.pb[1] = 0.5;
        add_free(e);
        add_free(s);
    }
};

TEST(EdgeRuns, RunAlongTheEdgeIsMade)
{
    EdgePair p;
    EXPECT_EQ(p.find(1), 1);
    EXPECT_EQ(p.err, 0);
    EXPECT_EQ(p.h.xssd0, nullptr);
    ASSERT_EQ(ring_count(p.psegs), 1);
    const ks_xss_ptseg *s = p.psegs;
    EXPECT_EQ(s->xssd0->V_id, 12);
    EXPECT_EQ(s->xssd1->V_id, 11);
    EXPECT_EQ(s->xssd0->next, s->xssd1);
    EXPECT_NE(s->xssd0->a.pc_on_s, 0);
    EXPECT_NE(s->xssd0->spAspB, nullptr);
    EXPECT_EQ(s->xssd0->spAspB, s->xssd1->spAspB);
    // Below the top level the pair is split instead.
    EdgePair q;
    EXPECT_EQ(q.find(2), 0);
    EXPECT_EQ(ring_count(q.h.xssd0), 2);
}

TEST(EdgeRuns, ExistingIsoRunSettlesThePair)
{
    EdgePair p;
    ASSERT_EQ(p.find(1), 1);
    // Without records left, the run already listed answers.
    EXPECT_EQ(ks_edgerun::edge_run(&p.h, &p.pA, &p.pB, &p.sp, &p.psegs, &p.err), -1);
    // Without its iso code it does not.
    p.psegs->xssd0->a.pc_on_s = p.psegs->xssd0->b.pc_on_s = 0;
    EXPECT_EQ(ks_edgerun::edge_run(&p.h, &p.pA, &p.pB, &p.sp, &p.psegs, &p.err), 0);
    EXPECT_EQ(p.err, 0);
}

TEST(EdgeRuns, RefusedMemoryIsReportedAndTheRecordsGoBack)
{
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        long refused = 0;
        {
            EdgePair p;
            mem.fail_once(k);
            const int r = p.find(1);
            refused = mem.refusals();
            if (refused) {
                EXPECT_EQ(r, 0) << k;
                EXPECT_NE(p.err, 0) << k;
                EXPECT_EQ(ring_count(p.h.xssd0), 2) << k;
                EXPECT_EQ(p.psegs, nullptr) << k;
            } else {
                EXPECT_EQ(r, 1);
            }
        }
        EXPECT_EQ(mem.live(), 0u) << k;
        if (!refused)
            break;
    }
}

} // namespace
