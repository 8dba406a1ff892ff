// Looking up crossing records: per-edge records by edge and twin, the
// crossing at an edge end, the matching crossing of the other side, face
// hits by face, vertex ids around a vertex, and the consistency snap of the
// two sides' lists; with the merge of new crossings into an edge's record.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "boolean/records/crossing_lookup.h"
#include "boolean/records/edge_face_data.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "error_hooks.h"
#include "ks_test.h"
#include "object/topology/tedge_queries.h"
#include "topology_fixtures.h"

namespace
{

const int kNoTan[2] = {0, 0};
const int kInOut[2] = {1, -1};

// A face hit on face at uv, on the boundary edge bte at bt (bte may be null).
ks_tefxd *hit(ks_face *face, ks_tedge *bte = nullptr, double bt = 0.0, std::vector<double> uv = {0, 0},
              ks_tefxd *ring = nullptr)
{
    return ks_bld_tefxd(ring, face, uv.data(), kNoTan, kInOut, bte, bt);
}

// A crossing point at t with point P and the ring of hits.
ks_tefxdp *point(double t, std::vector<double> P, ks_tefxd *hits, ks_tefxdp *ring = nullptr)
{
    return ks_bld_tefxdp(ring, 0, P.data(), nullptr, t, t, 0, 0, hits);
}

// Merges one point ring into te's record; the merge must succeed.
void add(ks_tedge *te, ks_tefxdp *pts, ks_tefxdh *list)
{
    int err = 0;
    ks_tefxd_add(te, &pts, list, &err);
    ASSERT_EQ(err, 0);
    ASSERT_EQ(pts, nullptr);
}

// Adds a crossing at each end of te's curve domain, at the curve's points,
// each with a hit on face.
void add_both_ends(ks_tedge *te, ks_tefxdh *list, ks_face *face = nullptr)
{
    ks_ob *crv = te->edge;
    const std::vector<double> dom = topotest::domain_of(crv);
    ks_tefxdp *r = point(dom[0], topotest::point_at(crv, dom[0], 3), hit(face));
    point(dom[1], topotest::point_at(crv, dom[1], 3), hit(face), r);
    add(te, r, list);
}

struct CrossingLookup : BalancedMemoryTest {
    ks_tefxdh *list = nullptr;
    void SetUp() override { list = ks_bld_tefxdh(nullptr); }
    void TearDown() override
    {
        ks_db_tefxdh(&list);
        BalancedMemoryTest::TearDown();
    }
};

// Stand-ins whose addresses are all that counts.
ks_tedge stand_in[4];
ks_face faces[3];

TEST_F(CrossingLookup, RecordOfAnEdgeOrOfTheTwinHoldingItsCurve)
{
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(ks_tefxde_find(&stand_in[0], list), nullptr) << "empty list";
    add(&stand_in[2], point(0.5, {0, 0, 0}, hit(&faces[0])), list);
    add(&stand_in[0], point(0.5, {0, 0, 0}, hit(&faces[0])), list);
    ks_tefxde *r0 = ks_tefxde_find(&stand_in[0], list), *r2 = ks_tefxde_find(&stand_in[2], list);
    ASSERT_NE(r0, nullptr);
    ASSERT_NE(r2, nullptr);
    EXPECT_EQ(r0->te, &stand_in[0]);
    EXPECT_EQ(r2->te, &stand_in[2]);
    EXPECT_EQ(ks_tefxde_find(&stand_in[1], list), nullptr) << "between two records";
    EXPECT_EQ(ks_tefxde_find(&stand_in[3], list), nullptr) << "past the last";
    EXPECT_EQ(ks_tefxde_find(nullptr, list), nullptr);
    EXPECT_EQ(ks_tefxde_find(&stand_in[0], nullptr), nullptr);

    // A curveless edge is found through its twin; one with its own curve is
    // not, even with a twin.
    topotest::CubeShell cube;
    std::vector<ks_tedge *> edges = cube.edges();
    ks_tedge *holder = nullptr;
    for (ks_tedge *te : edges)
        if (te->edge && te->twin) {
            holder = te;
            break;
        }
    ASSERT_NE(holder, nullptr);
    add_both_ends(holder, list);
    EXPECT_EQ(ks_tefxde_find(holder->twin, list), ks_tefxde_find(holder, list));
    EXPECT_EQ(ks_tefxde_find(holder->twin, list)->te, holder);
    ks_tedge *other = nullptr;
    for (ks_tedge *te : edges)
        if (te->edge && te->twin && te != holder) {
            other = te;
            break;
        }
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(ks_tefxde_find(other, list), nullptr);
    EXPECT_EQ(ks_tefxde_find(other->twin, list), nullptr);
}

// The crossing at an edge's end or start in its face's loop direction.
TEST_F(CrossingLookup, CrossingAtAnEndFollowsTheLoopDirection)
{
    topotest::CubeShell cube;
    ks_tedge *holder = nullptr;
    for (ks_tedge *te : cube.edges())
        if (te->edge && te->twin) {
            holder = te;
            break;
        }
    ASSERT_NE(holder, nullptr);
    ks_tedge *twin = holder->twin;
    EXPECT_EQ(ks_tefxdp_find_end(0, holder, list), nullptr) << "no record";
    add_both_ends(holder, list);
    ks_tefxdp *first = ks_tefxde_find(holder, list)->tefxdp, *last = first->prev;
    ASSERT_NE(first, last);
    ks_face *fh = ks_face_of_te(holder), *ft = ks_face_of_te(twin);
    ASSERT_NE(fh, nullptr);
    ASSERT_NE(ft, nullptr);
    struct Case {
        int flip_holder, flip_twin;
        ks_tefxdp *holder_end, *holder_start, *twin_end, *twin_start;
    } cases[] = {
        // The holder runs with its curve (revedge 0), the twin against it.
        {0, 0, last, first, first, last},
        {1, 1, first, last, last, first},
        {1, 0, first, last, first, last},
    };
    for (const Case &c : cases) {
        fh->flipnorm = c.flip_holder;
        ft->flipnorm = c.flip_twin;
        EXPECT_EQ(ks_tefxdp_find_end(0, holder, list), c.holder_end) << c.flip_holder;
        EXPECT_EQ(ks_tefxdp_find_end(1, holder, list), c.holder_start) << c.flip_holder;
        EXPECT_EQ(ks_tefxdp_find_end(0, twin, list), c.twin_end) << c.flip_twin;
        EXPECT_EQ(ks_tefxdp_find_end(1, twin, list), c.twin_start) << c.flip_twin;
    }
    fh->flipnorm = ft->flipnorm = 0;
    // The holder's end in its loop is the twin's start in its own.
    const std::vector<double> end = topotest::point_at(holder->edge, 1.0, 3);
    EXPECT_EQ(ks_tefxdp_find_end(0, holder, list)->P[0], end[0]);
    EXPECT_EQ(ks_tefxdp_find_end(1, twin, list)->P[1], end[1]);

    // One crossing answers for both ends.
    ks_tefxde *rec = ks_tefxde_find(holder, list);
    ks_tefxdp *gone = rec->tefxdp->prev;
    ks_db_tefxdp(&gone);
    EXPECT_EQ(ks_tefxdp_find_end(0, holder, list), rec->tefxdp);
    EXPECT_EQ(ks_tefxdp_find_end(1, holder, list), rec->tefxdp);
    EXPECT_EQ(ks_tefxdp_find_end(0, twin, list), rec->tefxdp);
    // No points left: none.
    ks_db_tefxdpl(&rec->tefxdp);
    EXPECT_EQ(ks_tefxdp_find_end(0, holder, list), nullptr);
}

// The matching crossing of the other side: the point of the crossed edge
// at the hit's parameter whose first hit lies back at P's t, with a hit on
// P's edge, which becomes its first.
TEST_F(CrossingLookup, MatchingCrossingOfTheOtherSide)
{
    static ks_tedge nobody;
    ks_tedge *teA = &stand_in[0], *TB = &stand_in[1], *other = &stand_in[2];
    const double tB = 0.3, tA = 0.6;
    // Two points on TB: the match, and one elsewhere.
    ks_tefxd *first = hit(&faces[1], other, tA + 500 * KS_tol_knot);
    ks_tefxd *onA = hit(&faces[0], teA, tA, {0, 0}, first);
    ks_tefxdp *Q = point(tB + 0.5 * KS_tol_knot, {1, 1, 1}, first);
    point(0.8, {2, 2, 2}, hit(&faces[0], teA, tA), Q);
    add(TB, Q, list);
    ks_tefxdp *P = point(tA, {1, 1, 1}, hit(&faces[1], TB, tB));
    EXPECT_EQ(ks_tefxdp_find(teA, P, list), Q);
    EXPECT_EQ(Q->tefxd, onA) << "the hit on teA leads";

    struct Miss {
        const char *what;
        double t, bt;
        ks_tedge *bte, *te;
    } misses[] = {
        {"parameter on TB off", tA, tB + 2 * KS_tol_knot, TB, teA},
        {"first hit not back at P's t", tA - 600 * KS_tol_knot, tB, TB, teA},
        {"no hit on the edge", tA, tB, TB, &nobody},
        {"P not on a boundary edge", tA, tB, nullptr, teA},
        {"crossed edge without record", tA, tB, &stand_in[3], teA},
    };
    for (const Miss &m : misses) {
        Q->tefxd = first; // as the points were made
        ks_tefxdp *X = point(m.t, {1, 1, 1}, hit(&faces[1], m.bte, m.bt));
        EXPECT_EQ(ks_tefxdp_find(m.te, X, list), nullptr) << m.what;
        EXPECT_EQ(Q->tefxd, first) << m.what << ": ring unturned";
        ks_db_tefxdp(&X);
    }
    EXPECT_EQ(ks_tefxdp_find(teA, nullptr, list), nullptr);
    ks_db_tefxdp(&P);
}

// One crossing of two edges met at a grazing angle, its parameters on
// either side off by more than the knot tolerance: the near lookup pairs it
// by its 3-D point from either side, where the strict one fails from the
// side whose own parameter is off; of two candidates the nearer answers.
TEST_F(CrossingLookup, NearMatchPairsAGrazingCrossingFromEitherSide)
{
    static ks_tedge nobody;
    ks_tedge *teA = &stand_in[0], *TB = &stand_in[1];
    const double tA = 0.6, tB = 0.3, off = 300 * KS_tol_knot;
    const double d = 0.25 * KS_tol_dist;
    // A's point at tA on teA, hitting TB at tB + off; B's point at tB on TB,
    // hitting teA at tA + off, a quarter tolerance away; a second B point
    // at the same parameters, farther off.
    ks_tefxd *far_hit = hit(&faces[0], teA, tA + off);
    ks_tefxdp *Q = point(tB, {1 + d, 1, 1}, hit(&faces[0], teA, tA + off));
    point(tB + 0.5 * off, {1 + 3 * d, 1, 1}, far_hit, Q);
    add(TB, Q, list);
    ks_tefxdp *P = point(tA, {1, 1, 1}, hit(&faces[1], TB, tB + off));
    EXPECT_EQ(ks_tefxdp_find(teA, P, list), nullptr) << "the strict match misses";
    ks_tefxdp *got = ks_tefxdp_find_near(teA, P, list);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->t, tB) << "the nearer of the two";
    EXPECT_EQ(got->tefxd->bte, teA) << "the hit on teA leads";

    struct Miss {
        const char *what;
        double t, bt;
        std::vector<double> X;
        ks_tedge *bte, *te;
    } misses[] = {
        {"3-D point beyond the tolerance", tA, tB, {1 - 2 * KS_tol_dist, 1, 1}, TB, teA},
        {"parameter on TB off by more", tA, tB + 2000 * KS_tol_knot, {1, 1, 1}, TB, teA},
        {"hit on teA off by more", tA - 2000 * KS_tol_knot, tB, {1, 1, 1}, TB, teA},
        {"no hit on the edge", tA, tB, {1, 1, 1}, TB, &nobody},
        {"P not on a boundary edge", tA, tB, {1, 1, 1}, nullptr, teA},
        {"crossed edge without record", tA, tB, {1, 1, 1}, &stand_in[3], teA},
    };
    for (const Miss &m : misses) {
        ks_tefxdp *X = point(m.t, m.X, hit(&faces[1], m.bte, m.bt));
        EXPECT_EQ(ks_tefxdp_find_near(m.te, X, list), nullptr) << m.what;
        ks_db_tefxdp(&X);
    }
    EXPECT_EQ(ks_tefxdp_find_near(teA, nullptr, list), nullptr);
    ks_db_tefxdp(&P);
}

// Face hits by face; on a surface closed in u or v the uv must match too.
TEST_F(CrossingLookup, FaceHitByFaceAndOnClosedSurfacesByUv)
{
    ks_face *f = topotest::efx_square_face();
    ASSERT_NE(f, nullptr);
    ks_tefxd *h0 = hit(&faces[0], nullptr, 0, {0.1, 0.1});
    ks_tefxd *h1 = hit(f, nullptr, 0, {0.2, 0.2}, h0);
    ks_tefxd *h2 = hit(f, nullptr, 0, {0.9, 0.2}, h0);
    ks_tefxdp *P = point(0.5, {0, 0, 0}, h0);
    const double far_uv[2] = {0.9, 0.2}, near_uv[2] = {0.9 + 0.4 * KS_tol_knot, 0.2 + 0.4 * KS_tol_knot},
                 off_uv[2] = {0.9 + 0.7 * KS_tol_knot, 0.2 + 0.7 * KS_tol_knot};
    EXPECT_EQ(ks_tefxd_find(f, far_uv, P), h1) << "open surface: the first hit on the face";
    EXPECT_EQ(ks_tefxd_find(&faces[0], nullptr, P), h0);
    EXPECT_EQ(ks_tefxd_find(&faces[2], far_uv, P), nullptr);
    for (int dir = 0; dir < 2; ++dir) {
        (dir == 0 ? f->srf->formu : f->srf->formv) = 1;
        EXPECT_EQ(ks_tefxd_find(f, far_uv, P), h2) << dir;
        EXPECT_EQ(ks_tefxd_find(f, near_uv, P), h2) << "L1 distance 0.8 knot tolerances";
        EXPECT_EQ(ks_tefxd_find(f, off_uv, P), nullptr) << "L1 distance 1.4 knot tolerances";
        f->srf->formu = f->srf->formv = 0;
    }
    ks_db_tefxdp(&P);
    topotest::free_hand_face(f);
}

// A cube corner: te0 arrives at it in its face, te1 leaves it there; the
// other two faces' edges arriving at the corner are a and its successor.
struct Corner {
    ks_tedge *te0, *te1, *a, *a2;
    explicit Corner(topotest::CubeShell &cube)
    {
        te0 = nullptr;
        for (ks_tedge *te : cube.edges())
            if (te->edge && te->twin) {
                te0 = te;
                break;
            }
        te1 = ks_te_next_true(te0);
        a = ks_te_prev_true(te0->twin);
        a2 = ks_te_prev_true(a->twin);
    }
};

// The crossing point of te arriving at the corner in te's loop.
ks_tefxdp *arriving(ks_tedge *te, ks_tefxdh *list) { return ks_tefxdp_find_end(0, te, list); }

TEST_F(CrossingLookup, VertexIdsOfTheGivenPointsComeFirst)
{
    topotest::CubeShell cube;
    Corner c(cube);
    for (ks_tedge *te : cube.edges())
        if (te->edge)
            add_both_ends(te, list);
    ks_tefxdp *P0 = arriving(c.te0, list), *P1 = ks_tefxdp_find_end(1, c.te1, list);
    ASSERT_NE(P0, nullptr);
    ASSERT_NE(P1, nullptr);
    arriving(c.a, list)->code = 9;
    P1->code = 5;
    EXPECT_EQ(ks_find_V_id(c.te0, P0, c.te1, P1, list), 5);
    P0->code = 4;
    EXPECT_EQ(ks_find_V_id(c.te0, P0, c.te1, P1, list), 4);
    P0->code = P1->code = 0;
    // The same edge twice: only the given points count.
    EXPECT_EQ(ks_find_V_id(c.te0, P0, c.te0, P1, list), 0);
    P1->code = 6;
    EXPECT_EQ(ks_find_V_id(c.te0, P0, c.te0, P1, list), 6);
    P1->code = 0;
    // P0 right after P1 in one ring: no walk either.
    ks_tefxdp *Q = ks_tefxde_find(c.te1, list)->tefxdp;
    EXPECT_EQ(ks_find_V_id(c.te0, Q->next, c.te1, Q, list), 0);
}

TEST_F(CrossingLookup, VertexIdFoundRoundACubeCorner)
{
    topotest::CubeShell cube;
    Corner c(cube);
    // The corner of te0's end in its loop.
    const std::vector<double> V = topotest::point_at(c.te0->edge, 1.0, 3);
    for (ks_tedge *te : cube.edges())
        if (te->edge)
            add_both_ends(te, list);
    ks_tefxdp *P0 = arriving(c.te0, list), *P1 = ks_tefxdp_find_end(1, c.te1, list);
    ASSERT_NE(c.a2, nullptr);
    EXPECT_EQ(c.a2->twin, c.te1) << "three faces at a corner";
    EXPECT_EQ(ks_find_V_id(c.te0, P0, c.te1, P1, list), 0) << "no id yet";
    ks_tefxdp *Ra = arriving(c.a, list);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Ra->P[i], V[i]) << "a arrives at the same corner";
    Ra->code = 3;
    EXPECT_EQ(ks_find_V_id(c.te0, P0, c.te1, P1, list), 3);
    // a2's twin is te1: a2 arrives where te1 leaves, one crossing.
    EXPECT_EQ(arriving(c.a2, list), P1);
}

// A closed fan walked for an edge that does not leave its vertex never
// meets it: the walk must end after one round.
TEST_F(CrossingLookup, ClosedFanWalkEndsAfterOneRound)
{
    topotest::CubeShell cube;
    Corner c(cube);
    for (ks_tedge *te : cube.edges())
        if (te->edge)
            add_both_ends(te, list);
    ks_tedge *elsewhere = nullptr; // an edge away from the corner
    for (ks_tedge *te : cube.edges())
        if (te != c.te0 && te != c.te1 && te != c.a && te != c.a2 && te->twin != c.te0 && te->twin != c.te1 &&
            te->twin != c.a && te->twin != c.a2) {
            elsewhere = te;
            break;
        }
    ASSERT_NE(elsewhere, nullptr);
    ks_tefxdp *P0 = arriving(c.te0, list), *P1 = ks_tefxdp_find_end(1, elsewhere, list);
    EXPECT_EQ(ks_find_V_id(c.te0, P0, elsewhere, P1, list), 0);
    arriving(c.a2, list)->code = 2;
    EXPECT_EQ(ks_find_V_id(c.te0, P0, elsewhere, P1, list), 2) << "ids on the round are still found";
}

// An open fan of triangles round the origin: the first walk runs off the
// fan's free side, the second from te1's side.
TEST_F(CrossingLookup, VertexIdFoundBothWaysRoundAnOpenFan)
{
    topotest::TriangleFan fan(3);
    ks_tedge *holders[3], *closing[3];
    for (int k = 0; k < 3; ++k) {
        std::vector<ks_tedge *> e = topotest::loop_edges(fan.faces[k]);
        holders[k] = e[0];
        closing[k] = e[2];
    }
    for (ks_face *f : fan.faces)
        for (ks_tedge *te : topotest::loop_edges(f))
            if (te->edge)
                add_both_ends(te, list);
    ks_tedge *te0 = closing[1], *te1 = holders[1];
    ks_tefxdp *P0 = arriving(te0, list), *P1 = ks_tefxdp_find_end(1, te1, list);
    ASSERT_NE(P0, nullptr);
    ASSERT_NE(P1, nullptr);
    for (double x : P0->P)
        EXPECT_EQ(x, 0.0) << "te0 arrives at the origin";
    EXPECT_EQ(ks_find_V_id(te0, P0, te1, P1, list), 0);
    // The free side of the last triangle, arriving at the origin.
    ks_tefxdp *R = arriving(closing[2], list);
    for (double x : R->P)
        EXPECT_EQ(x, 0.0);
    R->code = 11;
    EXPECT_EQ(ks_find_V_id(te0, P0, te1, P1, list), 11);
    R->code = 0;
    // The free side of the first triangle, leaving the origin.
    ks_tefxdp *S = ks_tefxdp_find_end(1, holders[0], list);
    for (double x : S->P)
        EXPECT_EQ(x, 0.0);
    S->code = 12;
    EXPECT_EQ(ks_find_V_id(te0, P0, te1, P1, list), 12);
}

// Two squares side by side: A's bottom edge ends at (2, 0) where B's
// boundary has a corner.  Crossings there snap to the ends of their edges.
struct SharedCorner : CrossingLookup {
    ks_face *fa = nullptr, *fb = nullptr;
    ks_tedge *ea = nullptr, *eb = nullptr, *eb_mid = nullptr;
    ks_tefxdh *listB = nullptr;
    void SetUp() override
    {
        CrossingLookup::SetUp();
        fa = topotest::efx_square_face();
        fb = topotest::efx_planar_face({{2, 0}, {4, 0}, {4, 2}, {2, 2}}, 2, 4, 0, 2);
        ea = fa->ob->te0;           // (0, 0) -> (2, 0)
        eb = fb->ob->te0->prev;     // (2, 2) -> (2, 0)
        eb_mid = fb->ob->te0->next; // (4, 0) -> (4, 2)
        listB = ks_bld_tefxdh(nullptr);
    }
    void TearDown() override
    {
        ks_db_tefxdh(&listB);
        topotest::free_hand_face(fa);
        topotest::free_hand_face(fb);
        CrossingLookup::TearDown();
    }
};

TEST_F(SharedCorner, CrossingsAtASharedVertexSnapToTheEnds)
{
    // A's crossing at (2, 0): near the end of ea, on eb near its end.
    add(ea, point(1.0 - 0.5 * KS_tol_knot, {2, 0, 0}, hit(fb, eb, 1.0 - 0.5 * KS_tol_dist)), list);
    // B's crossings: eb's at the same point, a little off its end, with hits
    // on A's face and on B's own; another far away.
    ks_tefxd *onA = hit(fa, ea, 1.0 - 1e-7);
    hit(fb, eb_mid, 0.5 + 1e-7, {0, 0}, onA);
    ks_tefxdp *Q = point(1.0 - 1e-7, {2, 0.5 * KS_tol_dist, 0}, onA);
    add(eb, Q, listB);
    ks_tefxdp *far = point(0.5, {4, 1, 0}, hit(fa, ea, 0.5));
    add(eb_mid, far, listB);

    EXPECT_EQ(ks_tefxhs_consistent(list, listB), 0);
    EXPECT_EQ(Q->t, 1.0) << "snapped to the end of eb";
    EXPECT_EQ(Q->tefxd->bt, 1.0) << "its hit on A's face snapped";
    EXPECT_EQ(Q->tefxd->next->bt, 0.5 + 1e-7) << "the hit on B's face kept";
    EXPECT_EQ(far->t, 0.5);
    EXPECT_EQ(far->tefxd->bt, 0.5);
    // The pass the other way, from B's now snapped crossing, snaps A's.
    ks_tefxdp *P = list->tefxde->tefxdp;
    EXPECT_EQ(P->t, 1.0);
    EXPECT_EQ(P->tefxd->bt, 1.0);
}

TEST_F(SharedCorner, NothingSnapsAwayFromSharedVertices)
{
    struct Case {
        const char *what;
        double t, bt;
    } cases[] = {
        {"A's crossing inside its edge", 1.0 - 2 * KS_tol_knot, 1.0},
        {"the crossed edge's parameter inside", 1.0, 1.0 - 2 * KS_tol_dist},
    };
    for (const Case &c : cases) {
        add(ea, point(c.t, {2, 0, 0}, hit(fb, eb, c.bt)), list);
        ks_tefxdp *Q = point(1.0 - 1e-7, {2, 0, 0}, hit(fa, ea, 1.0 - 1e-7));
        add(eb, Q, listB);
        ks_tefxhs_consistent(list, listB);
        EXPECT_EQ(Q->t, 1.0 - 1e-7) << c.what;
        EXPECT_EQ(Q->tefxd->bt, 1.0 - 1e-7) << c.what;
        ks_db_tefxdh(&list);
        ks_db_tefxdh(&listB);
        list = ks_bld_tefxdh(nullptr);
        listB = ks_bld_tefxdh(nullptr);
    }
}

TEST_F(SharedCorner, AnEmptyListChangesNothing)
{
    // At the ends of both edges: it would snap crossings of A, were there any.
    const double t = 1.0 - 0.5 * KS_tol_knot;
    ks_tefxdp *Q = point(t, {2, 0, 0}, hit(fa, ea, t));
    add(eb, Q, listB);
    ks_tefxhs_consistent(list, listB);
    ks_tefxhs_consistent(listB, list);
    EXPECT_EQ(Q->t, t);
    EXPECT_EQ(Q->tefxd->bt, t);
    EXPECT_EQ(list->tefxde, nullptr);
}

// The report of a refused per-edge record, with its value.
int g_routine, g_location, g_kind, g_value, g_calls;
int capture(int routine, int location, int kind, int value, int *)
{
    g_routine = routine;
    g_location = location;
    g_kind = kind;
    g_value = value;
    ++g_calls;
    return 0;
}

TEST_F(CrossingLookup, RefusedRecordIsReportedWithItsValue)
{
    g_calls = 0;
    ks_error_init_func(capture);
    ks_tefxdp *pts = point(0.5, {0, 0, 0}, hit(&faces[0]));
    ks_tefxdp *keep = pts;
    int err = 0;
    mem.fail_once(0);
    ks_tefxd_add(&stand_in[0], &pts, list, &err);
    ks_error_init_func(nullptr);
    EXPECT_EQ(g_calls, 1);
    EXPECT_EQ(g_routine, 6896);
    EXPECT_EQ(g_location, 1);
    EXPECT_EQ(g_kind, 904);
    EXPECT_EQ(g_value, 2);
    EXPECT_NE(err, 0);
    EXPECT_EQ(pts, keep);
    EXPECT_EQ(list->tefxde, nullptr);
    ks_db_tefxdpl(&pts);
}

// New points all before the existing first: the first new one leads and
// the order by t holds; the merged point keeps both points' hits.
TEST_F(CrossingLookup, MergeKeepsOrderAndJoinsHits)
{
    add(&stand_in[0], point(0.5, {0, 0, 0}, hit(&faces[0])), list);
    ks_tefxdp *n = point(0.5 + 900 * KS_tol_knot, {0, 0, 0}, hit(&faces[1]));
    add(&stand_in[0], n, list);
    ks_tefxdp *head = list->tefxde->tefxdp;
    ASSERT_EQ(head->next, head) << "one point";
    EXPECT_EQ(head->t, 0.5);
    ASSERT_EQ(head->tefxd->next->next, head->tefxd);
    EXPECT_EQ(head->tefxd->face, &faces[0]);
    EXPECT_EQ(head->tefxd->next->face, &faces[1]);

    ks_tefxdp *early = point(0.1, {0, 0, 0}, hit(&faces[2]));
    point(0.2, {0, 0, 0}, hit(&faces[2]), early);
    add(&stand_in[0], early, list);
    head = list->tefxde->tefxdp;
    EXPECT_EQ(head, early);
    std::vector<double> ts;
    ks_tefxdp *p = head;
    do {
        ts.push_back(p->t);
        p = p->next;
    } while (p != head);
    EXPECT_EQ(ts, (std::vector<double>{0.1, 0.2, 0.5}));
}

} // namespace
