// Face/face crossing records: exchanging the faces' roles, finding the
// crossing at an end of a new edge, filling end references and orienting
// the new edges' uv curves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "boolean/records/crossing_record_helpers.h"
#include "topology/records/new_edge_records.h"
#include "ks_test.h"
#include "core/tolerance.h"
#include "ring_members.h"
#include "topology_fixtures.h"

namespace {

using topotest::domain_of;
using topotest::line;

// A crossing record alone or appended to ring.
ks_ffxd *crossing(ks_ffxd *ring, int V_id, int code, std::vector<double> D, int flagA = 0, int flagB = 0,
                  ks_tedge *teA = nullptr, ks_tedge *teB = nullptr, double tA = 0.0, double tB = 0.0,
                  int codeA = 0, int codeB = 0)
{
    // All records share this point and these uv values, so a lookup can tell them apart only by
    // vertex id, code and direction.
    const double P[3] = {0.5, 0.5, 0.0}, uvA[2] = {0.1, 0.2}, uvB[2] = {0.3, 0.4}, duvA[2] = {0.6, 0.8},
                 duvB[2] = {-0.8, 0.6};
    // V_id goes to both vertex fields and code to dir0, while dir1 stays 0. D must have three
    // entries. The return value is the new record, also when it was appended to an existing ring.
    return ks_bld_ffxd(ring, V_id, V_id, P, D.data(), code, 0, uvA, uvB, duvA, duvB, flagA, flagB, teA, teB,
                       tA, tB, codeA, codeB);
}

// Flattens a record into numbers so that two states compare with a single ==. The edge pointers
// teA and teB are not included and need their own checks.
std::vector<double> values_of(const ks_ffxd *x)
{
    std::vector<double> v = {double(x->V_id0), double(x->V_id1), double(x->dir0), double(x->dir1),
                             double(x->flagA), double(x->flagB), double(x->codeA), double(x->codeB),
                             x->tA,            x->tB};
    for (const double *a : {x->P, x->D})
        v.insert(v.end(), a, a + 3);
    for (const double *a : {x->uvA, x->uvB, x->duvA, x->duvB})
        v.insert(v.end(), a, a + 2);
    return v;
}

using CrossingRecords = BalancedMemoryTest;

TEST_F(CrossingRecords, ExchangingFacesMovesEverySideFieldAndTwiceRestores)
{
    ks_tedge *ta = topotest::efx_free_edge({0, 0, 0}, {1, 0, 0});
    ks_tedge *tb = topotest::efx_free_edge({0, 1, 0}, {1, 1, 0});
    // The two sides get different values in each pair of fields, so a field that was not exchanged
    // shows up. The vectors are passed as null and written into the record afterwards.
    ks_ffxd *x = ks_bld_ffxd(nullptr, 3, 5, nullptr, nullptr, -2, 1, nullptr, nullptr, nullptr, nullptr, 1, 0,
                             ta, tb, 0.25, 0.75, 4, 1);
    const double D[3] = {0, 0.6, 0.8}, uvA[2] = {1, 2}, uvB[2] = {3, 4}, duvA[2] = {1, 0}, duvB[2] = {0, -1};
    std::copy(D, D + 3, x->D);
    std::copy(uvA, uvA + 2, x->uvA);
    std::copy(uvB, uvB + 2, x->uvB);
    std::copy(duvA, duvA + 2, x->duvA);
    std::copy(duvB, duvB + 2, x->duvB);
    const std::vector<double> before = values_of(x);

    // The second call in each round restores the record, so flip 1 starts from the same state as
    // flip 0.
    for (int flip : {0, 1}) {
        ks_xff_rev_ffxd(x, flip);
        // flip governs the sign of D and of the uv directions; the sign of dir0 changes for either
        // value.
        const double s = flip ? -1.0 : 1.0;
        EXPECT_EQ(x->V_id0, 5);
        EXPECT_EQ(x->V_id1, 3);
        EXPECT_EQ(x->dir0, 2) << "a start becomes an end";
        EXPECT_EQ(x->dir1, 1) << "the tangency code stays";
        EXPECT_EQ(x->flagA, 0);
        EXPECT_EQ(x->flagB, 1);
        EXPECT_EQ(x->teA, tb);
        EXPECT_EQ(x->teB, ta);
        EXPECT_EQ(x->tA, 0.75);
        EXPECT_EQ(x->tB, 0.25);
        EXPECT_EQ(x->codeA, 1);
        EXPECT_EQ(x->codeB, 4);
        EXPECT_EQ(x->uvA[0], 3);
        EXPECT_EQ(x->uvB[1], 2);
        // Face B's old direction (0, -1) has moved to side A, times s: -1 without flip, 1 with it.
        EXPECT_EQ(x->duvA[1], -s);
        EXPECT_EQ(x->duvB[0], s);
        EXPECT_EQ(x->D[1], 0.6 * s);
        EXPECT_EQ(x->D[2], 0.8 * s);
        ks_xff_rev_ffxd(x, flip);
        // Exact comparison works because the exchange only swaps and negates, and a -0.0 left by
        // negating 0 still equals 0.0.
        EXPECT_EQ(values_of(x), before) << "flip " << flip;
    }
    ks_xff_rev_ffxd(nullptr, 1);
    ks_db_ffxdl(&x);
    // Freeing the record leaves its edges alone, so the test frees them itself.
    topotest::efx_free_tedge(ta);
    topotest::efx_free_tedge(tb);
}

TEST_F(CrossingRecords, FindingByVertexSideAndDirection)
{
    double dir[3] = {1, 0, 0};
    ks_ffxd *ring = crossing(nullptr, 1, 0, {1, 0, 0});          // code 0: never found
    ks_ffxd *wrong_id = crossing(ring, 2, -2, {1, 0, 0});
    ks_ffxd *end = crossing(ring, 1, 2, {1, 0, 0});
    // A unit vector whose dot product with dir is 0.9, so it misses 1 by 0.1: too far for
    // KS_tol_ortho, close enough for 0.2. It stands before start in the ring, which is why the
    // wide tolerance returns it.
    ks_ffxd *askew = crossing(ring, 1, -2, {0.9, std::sqrt(1 - 0.81), 0});
    ks_ffxd *start = crossing(ring, 1, -3, {1, 0, 0});
    ks_ffxd *second = crossing(ring, 1, -2, {1, 0, 0});
    (void)wrong_id;
    (void)second;

    const double tol = KS_tol_ortho;
    // Side -1 accepts start codes, -3 here as well as -2; side 1 accepts the end code 2. The askew
    // record comes earlier but fails on direction.
    EXPECT_EQ(ks_ffxd_find_dV(1, -1, dir, ring, tol), start) << "first match in ring order";
    EXPECT_EQ(ks_ffxd_find_dV(1, 1, dir, ring, tol), end);
    EXPECT_EQ(ks_ffxd_find_dV(1, 0, dir, ring, tol), nullptr) << "side 0 finds nothing";
    // Vertex 2 has a record, but it is a start, so asking for an end finds nothing.
    EXPECT_EQ(ks_ffxd_find_dV(2, 1, dir, ring, tol), nullptr);
    EXPECT_EQ(ks_ffxd_find_dV(7, -1, dir, ring, tol), nullptr);
    EXPECT_EQ(ks_ffxd_find_dV(1, -1, dir, ring, 0.2), askew) << "a wider tolerance takes the askew one";
    double back[3] = {-1, 0, 0};
    // Direction counts with its sign: an antiparallel vector is no match.
    EXPECT_EQ(ks_ffxd_find_dV(1, -1, back, ring, tol), nullptr);
    EXPECT_EQ(ks_ffxd_find_dV(1, -1, dir, nullptr, tol), nullptr);
    // Only the code-0 record left at that vertex: not found for either side.
    ks_ffxd *lone = crossing(nullptr, 4, 0, {1, 0, 0});
    for (int side : {-1, 0, 1})
        EXPECT_EQ(ks_ffxd_find_dV(4, side, dir, lone, tol), nullptr) << side;
    ks_db_ffxdl(&lone);
    ks_db_ffxdl(&ring);
}

// A face/face pair with one new edge on each face: face A's edge owns the
// 3-D line (0,0,0) -> (2,0,0) over [0, 2], its uv line runs along v = 0.5;
// face B's is its twin.  Vertex ids 1 at the start, 2 at the end.
struct OnePair {
    // Of the two faces, the tests set just flipnorm; the rest stays zero.
    ks_face fa{}, fb{};
    ks_fAfBxd *pair = nullptr;
    KS_TEDL *ringA = nullptr, *ringB = nullptr;
    ks_tedge *oteA0, *oteB0, *oteA1, *oteB1; // boundary edges the crossings lie on
    OnePair(int flipA, int flipB)
    {
        fa.flipnorm = flipA;
        fb.flipnorm = flipB;
        ks_tedge *a = topotest::tedge(line({0, 0.5}, {1, 0.5}), line({0, 0, 0}, {2, 0, 0}, 0.0, 2.0));
        // Edge b has no 3-D curve of its own and is built with a as its twin, so the 3-D line is
        // held once.
        ks_tedge *b = topotest::tedge(line({0.5, 0}, {0.5, 1}), nullptr, 0, -1, 0.0, 0.0, a);
        ringA = ks_bld_tedl_data(nullptr, nullptr, 1, 2, a, 0, 0, 1, -1);
        ringB = ks_bld_tedl_data(nullptr, nullptr, 1, 2, b, 0, 0, -1, 1);
        oteA0 = topotest::efx_free_edge({0, -1, 0}, {0, 1, 0});
        oteB0 = topotest::efx_free_edge({0, 0, -1}, {0, 0, 1});
        oteA1 = topotest::efx_free_edge({2, -1, 0}, {2, 1, 0});
        oteB1 = topotest::efx_free_edge({2, 0, -1}, {2, 0, 1});
        // The pair stores the addresses of fa and fb inside this object, so a OnePair must not be
        // copied or moved.
        pair = ks_bld_fAfBxd(nullptr, &fa, &fb, nullptr);
    }
    void add_start(int flagA, int flagB)
    {
        // Vertex 1, code -2 and direction (1, 0, 0) fit the start of the 3-D line. Parameters and
        // codes differ between the sides and from those of add_end, so a mixed-up side or end is
        // noticed.
        pair->ffxd = crossing(pair->ffxd, 1, -2, {1, 0, 0}, flagA, flagB, oteA0, oteB0, 0.5, 0.25, 4, 1);
    }
    void add_end(int flagA, int flagB)
    {
        pair->ffxd = crossing(pair->ffxd, 2, 2, {1, 0, 0}, flagA, flagB, oteA1, oteB1, 0.75, 0.125, 1, 4);
    }
    // Crossings that must not be taken: right vertex and direction but the
    // wrong kind of end, and the right kind pointing back.
    void add_decoys()
    {
        // The nines would turn up in t0, t1 or eonf if one of these records were used.
        pair->ffxd = crossing(pair->ffxd, 1, 2, {1, 0, 0}, 1, 1, oteA1, oteB1, 9, 9, 9, 9);
        pair->ffxd = crossing(pair->ffxd, 2, 2, {-1, 0, 0}, 1, 1, oteA0, oteB0, 9, 9, 9, 9);
    }
    ~OnePair()
    {
        // The crossings refer to the boundary edges without owning them, so those edges are freed
        // one by one after the pair and the rings.
        ks_db_fAfBxd(&pair);
        ks_db_tedl(&ringA);
        ks_db_tedl(&ringB);
        for (ks_tedge *te : {oteA0, oteB0, oteA1, oteB1})
            topotest::efx_free_tedge(te);
    }
    // +1 when the edge's uv curve runs as built, -1 when turned.
    static int sense(const KS_TEDL *r) { return domain_of(r->te->pedge)[0] == 0.0 ? 1 : -1; }
};

TEST_F(CrossingRecords, EndReferencesComeFromTheStartAndEndCrossings)
{
    OnePair p(0, 0);
    p.add_decoys();
    p.add_start(0, 0);
    p.add_end(0, 0);
    // For each end, the side's edge, parameter and code go from the matching crossing into the
    // record: teA, tA and codeA to ringA, teB, tB and codeB to ringB.
    ks_xff_tedls_ote(p.pair, &p.ringA, &p.ringB);
    EXPECT_EQ(p.ringA->ote0, p.oteA0);
    EXPECT_EQ(p.ringA->t0, 0.5);
    EXPECT_EQ(p.ringA->eonf0, 4);
    EXPECT_EQ(p.ringB->ote0, p.oteB0);
    EXPECT_EQ(p.ringB->t0, 0.25);
    EXPECT_EQ(p.ringB->eonf0, 1);
    EXPECT_EQ(p.ringA->ote1, p.oteA1);
    EXPECT_EQ(p.ringA->t1, 0.75);
    EXPECT_EQ(p.ringA->eonf1, 1);
    EXPECT_EQ(p.ringB->ote1, p.oteB1);
    EXPECT_EQ(p.ringB->t1, 0.125);
    EXPECT_EQ(p.ringB->eonf1, 4);
}

TEST_F(CrossingRecords, AnEndWithoutCrossingKeepsItsReferences)
{
    OnePair p(0, 0);
    p.add_end(0, 0);
    ks_xff_tedls_ote(p.pair, &p.ringA, &p.ringB);
    // Vertex 1 has no crossing, so the start fields keep the values they were built with, while
    // the other end is filled as usual.
    EXPECT_EQ(p.ringA->ote0, nullptr);
    EXPECT_EQ(p.ringB->ote0, nullptr);
    EXPECT_EQ(p.ringA->eonf0, 0);
    EXPECT_EQ(p.ringA->ote1, p.oteA1);
    EXPECT_EQ(p.ringB->ote1, p.oteB1);
}

TEST_F(CrossingRecords, PairWithoutCrossingsLeavesReferencesAndOrientsByFlipFlags)
{
    struct Case {
        int flipA, flipB, senseA, senseB;
    };
    // Without crossings the two sides follow opposite rules: A is turned when its face is flipped,
    // B when its face is not. Flags (1, 0) therefore turn both curves and (0, 1) neither.
    for (const Case c : {Case{0, 0, 1, -1}, Case{1, 0, -1, -1}, Case{0, 1, 1, 1}, Case{1, 1, -1, 1}}) {
        OnePair p(c.flipA, c.flipB);
        ks_xff_tedls_ote(p.pair, &p.ringA, &p.ringB);
        for (const KS_TEDL *r : {p.ringA, p.ringB}) {
            EXPECT_EQ(r->ote0, nullptr);
            EXPECT_EQ(r->ote1, nullptr);
            EXPECT_EQ(r->eonf0 | r->eonf1, 0);
            EXPECT_EQ(r->t0, 0.0);
        }
        ks_xff_tedls_pe(p.pair, &p.ringA, &p.ringB);
        EXPECT_EQ(OnePair::sense(p.ringA), c.senseA) << c.flipA << c.flipB;
        EXPECT_EQ(OnePair::sense(p.ringB), c.senseB) << c.flipA << c.flipB;
        // Turning reverses the uv curve but not the 3-D curve, so revedge has to record that they
        // now run against each other.
        EXPECT_EQ(p.ringA->te->revedge, c.senseA == 1 ? 0 : 1);
        // The record's ends follow the turned curve.
        EXPECT_EQ(p.ringA->V_id0, c.senseA == -1 ? 2 : 1);
    }
}

TEST_F(CrossingRecords, OrientationFollowsTheStartCrossingElseTheEnd)
{
    // flagA and flagB of the chosen crossing decide, and 1 means turned on either side. In the
    // first case the start says (1, 0) and the end (0, 1); the expected senses -1 and 1 show that
    // the start wins.
    struct Case {
        bool start;
        int flagA, flagB;
        bool end;
        int endA, endB;
        int senseA, senseB;
    };
    for (const Case c : {Case{true, 1, 0, true, 0, 1, -1, 1}, Case{true, 0, 1, false, 0, 0, 1, -1},
                         Case{false, 0, 0, true, 1, 1, -1, -1}, Case{false, 0, 0, true, 0, 0, 1, 1}}) {
        // Flip flags that would give the other answer without crossings.
        OnePair p(c.senseA == 1, c.senseB == -1);
        // In the first case both flip flags come out 0, which without crossings would give senses
        // 1 and -1, the reverse of what is expected.
        if (c.start)
            p.add_start(c.flagA, c.flagB);
        if (c.end)
            p.add_end(c.endA, c.endB);
        ks_xff_tedls_pe(p.pair, &p.ringA, &p.ringB);
        EXPECT_EQ(OnePair::sense(p.ringA), c.senseA);
        EXPECT_EQ(OnePair::sense(p.ringB), c.senseB);
    }
}

TEST_F(CrossingRecords, EveryRecordPairOfTheRingsIsVisited)
{
    // With flips (1, 0) and no crossing, both curves of a pair are turned, which is what the first
    // pair must show.
    OnePair p(1, 0);
    // A second pair of edges on the same line, vertex ids 3 and 4.
    ks_tedge *a = topotest::tedge(line({0, 0.7}, {1, 0.7}), line({0, 1, 0}, {2, 1, 0}, 0.0, 2.0));
    ks_tedge *b = topotest::tedge(line({0.7, 0}, {0.7, 1}), nullptr, 0, -1, 0.0, 0.0, a);
    // Passing ringA->prev appends the record at the end, so ringA stays the head and the new pair
    // has index 1 in both member lists.
    ks_bld_tedl_data(p.ringA, p.ringA->prev, 3, 4, a, 0, 0, 1, -1);
    ks_bld_tedl_data(p.ringB, p.ringB->prev, 3, 4, b, 0, 0, -1, 1);
    // The one crossing sits at vertex 3, so it serves the second pair alone. Its flags (0, 1)
    // leave A's curve as built and turn B's.
    p.pair->ffxd = crossing(p.pair->ffxd, 3, -2, {1, 0, 0}, 0, 1, p.oteA0, p.oteB0, 0.5, 0.5, 3, 3);
    ks_xff_tedls_ote(p.pair, &p.ringA, &p.ringB);
    // The end references must be filled before the curves are turned: turning exchanges the ends
    // of a record, and references filled earlier move with it.
    ks_xff_tedls_pe(p.pair, &p.ringA, &p.ringB);
    const std::vector<KS_TEDL *> A = ring_members(p.ringA), B = ring_members(p.ringB);
    ASSERT_EQ(A.size(), 2u);
    EXPECT_EQ(A[0]->ote0, nullptr) << "no crossing with vertex 1";
    EXPECT_EQ(A[1]->ote0, p.oteA0);
    // The code 3 was filled in at the start of B's second edge and is found at its end after the
    // turn. A's second edge was not turned, so its reference is still in ote0.
    EXPECT_EQ(B[1]->eonf1, 3);
    // No crossing found for the first pair: the flip flags decide.
    EXPECT_EQ(OnePair::sense(A[0]), -1);
    EXPECT_EQ(OnePair::sense(B[0]), -1);
    EXPECT_EQ(OnePair::sense(A[1]), 1);
    EXPECT_EQ(OnePair::sense(B[1]), -1);
    EXPECT_EQ(B[1]->ote1, p.oteB0) << "the end references turned with the curve";
}

} // namespace
