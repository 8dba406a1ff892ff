// Filing trimming-edge/face crossings per edge and face/face crossings per
// face pair.
#include <gtest/gtest.h>

#include <vector>

#include "boolean/records/edge_face_data.h"
#include "core/tolerance.h"
#include "error_hooks.h"
#include "ks_test.h"
#include "topology_fixtures.h"

namespace {

// Tangency and side pairs of the face hits made here.
const int kNoTan[2] = {0, 0};
const int kInOut[2] = {1, -1};

// A ring of crossing points at the given t, each with one face hit on face
// (no boundary edge) whose bt records the point's t.
ks_tefxdp *points_at(const std::vector<double> &ts, ks_face *face = nullptr)
{
    ks_tefxdp *head = nullptr;
    for (double t : ts) {
        ks_tefxd *hit = ks_bld_tefxd(nullptr, face, nullptr, kNoTan, kInOut, nullptr, t);
        const double P[3] = {t, 0, 0};
        // The first point is built with a null head and starts the ring. Later ones are given that
        // head and land at its end, so the ring runs in the order of ts. Each t is stored as both
        // t and s, with 0 for s_twin.
        ks_tefxdp *p = ks_bld_tefxdp(head, 0, P, nullptr, t, t, 0, 0, hit);
        if (!head)
            head = p;
    }
    return head;
}

// The t of every point in ring order, or an empty vector for a null head. Each step also checks
// that prev leads back, so a bad splice shows up in whichever test walks the ring.
std::vector<double> ts_of(ks_tefxdp *head)
{
    std::vector<double> out;
    if (!head)
        return out;
    ks_tefxdp *p = head;
    do {
        EXPECT_EQ(p->next->prev, p);
        out.push_back(p->t);
        p = p->next;
    } while (p != head);
    return out;
}

// The bt of every hit of a point, in ring order.
std::vector<double> hits_of(ks_tefxdp *p)
{
    std::vector<double> out;
    ks_tefxd *h = p->tefxd;
    if (!h)
        return out;
    ks_tefxd *r = h;
    do {
        EXPECT_EQ(r->next->prev, r);
        out.push_back(r->bt);
        r = r->next;
    } while (r != h);
    return out;
}

// Stand-ins for edges and faces: only their addresses count here.
ks_tedge edges[3];
// Elements of one array have addresses that rise with the index, so the tests on address order can
// state their expected order by index.
ks_face faces[3];

using EdgeFaceData = BalancedMemoryTest;

TEST_F(EdgeFaceData, FirstPointsOfAnEdgeAreTakenOverWhole)
{
    ks_tefxdh *hd = ks_bld_tefxdh(nullptr);
    ASSERT_NE(hd, nullptr);
    // A reference to the handle's own field, so it follows the head when an add creates the first
    // node or puts one in front.
    ks_tefxde *&list = hd->tefxde;
    ks_tefxdp *pts = points_at({0.2, 0.6});
    ks_tefxdp *first = pts;
    // Starts at a nonzero value to show that a successful add writes 0 rather than leaving err
    // alone.
    int err = 7;
    ks_tefxd_add(&edges[0], &pts, hd, &err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(pts, nullptr) << "consumed";
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->te, &edges[0]);
    // The node holds the very ring that was passed in, not a copy. The address has to be saved
    // beforehand because the add sets pts to null.
    EXPECT_EQ(list->tefxdp, first);
    ks_db_tefxdh(&hd);
}

TEST_F(EdgeFaceData, NewPointsAreMergedInParameterOrder)
{
    // The rows cover points falling before, between and behind the existing ones, a whole ring
    // that goes in front so that the head changes, one point behind which two are appended, and an
    // equal t that must not be stored twice.
    struct Case {
        std::vector<double> existing, added, expected;
    } cases[] = {
        {{0.2, 0.6}, {0.1, 0.4, 0.8, 0.9}, {0.1, 0.2, 0.4, 0.6, 0.8, 0.9}},
        {{0.5, 0.6}, {0.1, 0.2}, {0.1, 0.2, 0.5, 0.6}},
        {{0.1}, {0.5, 0.7}, {0.1, 0.5, 0.7}},
        {{0.3, 0.4}, {0.35}, {0.3, 0.35, 0.4}},
        {{0.3}, {0.3}, {0.3}},
    };
    for (const Case &c : cases) {
        ks_tefxdh *hd = ks_bld_tefxdh(nullptr);
        ASSERT_NE(hd, nullptr);
        ks_tefxde *&list = hd->tefxde;
        ks_tefxdp *pts = points_at(c.existing);
        int err = 0;
        ks_tefxd_add(&edges[0], &pts, hd, &err);
        pts = points_at(c.added);
        ks_tefxd_add(&edges[0], &pts, hd, &err);
        EXPECT_EQ(err, 0);
        EXPECT_EQ(pts, nullptr);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->next, list) << "one edge, one node";
        EXPECT_EQ(ts_of(list->tefxdp), c.expected);
        ks_db_tefxdh(&hd);
    }
}

TEST_F(EdgeFaceData, PointsWithinAThousandKnotTolerancesBecomeOne)
{
    ks_tefxdh *hd = ks_bld_tefxdh(nullptr);
    ASSERT_NE(hd, nullptr);
    ks_tefxde *&list = hd->tefxde;
    ks_tefxdp *pts = points_at({0.5}, &faces[0]);
    int err = 0;
    ks_tefxd_add(&edges[0], &pts, hd, &err);
    // One value on each side of the limit of 1000 knot tolerances: 900 away merges, 1100 away does
    // not.
    const double near = 0.5 + 900 * KS_tol_knot, far = 0.5 + 1100 * KS_tol_knot;
    pts = points_at({near}, &faces[1]);
    ks_tefxd_add(&edges[0], &pts, hd, &err);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(ts_of(list->tefxdp), (std::vector<double>{0.5}));
    EXPECT_EQ(hits_of(list->tefxdp), (std::vector<double>{0.5, near})) << "face hits of both";
    EXPECT_EQ(list->tefxdp->tefxd->face, &faces[0]);
    EXPECT_EQ(list->tefxdp->tefxd->next->face, &faces[1]);
    pts = points_at({far});
    ks_tefxd_add(&edges[0], &pts, hd, &err);
    // Also shows that the merged point kept its t of 0.5. Had it moved to near, far would lie only
    // 200 tolerances from it and would have been merged too.
    EXPECT_EQ(ts_of(list->tefxdp), (std::vector<double>{0.5, far})) << "kept apart";
    ks_db_tefxdh(&hd);
}

TEST_F(EdgeFaceData, PerEdgeNodesRunByEdgeAddress)
{
    ks_tefxdh *hd = ks_bld_tefxdh(nullptr);
    ASSERT_NE(hd, nullptr);
    ks_tefxde *&list = hd->tefxde;
    int err = 0;
    // Edge 0 comes third, so its node must go in front of the existing head. Edge 1 comes twice
    // with the same t, 0.1 * 2 = 0.2, and must end with one node and one point.
    for (int e : {1, 2, 0, 1}) {
        ks_tefxdp *pts = points_at({0.1 * (e + 1)});
        ks_tefxd_add(&edges[e], &pts, hd, &err);
    }
    ASSERT_NE(list, nullptr);
    std::vector<ks_tedge *> order;
    ks_tefxde *n = list;
    do {
        order.push_back(n->te);
        n = n->next;
    } while (n != list);
    EXPECT_EQ(order, (std::vector<ks_tedge *>{&edges[0], &edges[1], &edges[2]}));
    EXPECT_EQ(ts_of(list->next->tefxdp), (std::vector<double>{0.2})) << "same point twice on edge 1";
    ks_db_tefxdh(&hd);
}

// A new point at an end of its boundary edge's curve overrides the existing
// point's coordinates and parameters; one inside the domain does not.
TEST(EdgeFaceDataMerge, BoundaryEndPointOverridesOnMerge)
{
    ks_tedge *bte = topotest::efx_free_edge({0, 0, 0}, {1, 0, 0});
    ASSERT_NE(bte, nullptr);
    for (bool at_end : {true, false}) {
        ks_tefxdh *hd = ks_bld_tefxdh(nullptr);
        ASSERT_NE(hd, nullptr);
        ks_tefxde *&list = hd->tefxde;
        int err = 0;
        const double Pold[3] = {1, 1, 1}, Pnew[3] = {2, 2, 2};
        // The bt lies just short of the curve's end at 1.0, so a snap to the end can be told from
        // a value left alone.
        ks_tefxd *h0 = ks_bld_tefxd(nullptr, &faces[0], nullptr, kNoTan, kInOut, bte, 1.0 - 1e-7);
        ks_tefxdp *pts = ks_bld_tefxdp(nullptr, 0, Pold, nullptr, 0.5, 0.5, 0.25, 0, h0);
        ks_tefxd_add(&edges[0], &pts, hd, &err);
        // Half a knot tolerance short of 1.0 still counts as the end of the curve; 0.5 is well
        // inside the domain.
        const double bt = at_end ? 1.0 - 0.5 * KS_tol_knot : 0.5;
        ks_tefxd *h1 = ks_bld_tefxd(nullptr, &faces[1], nullptr, kNoTan, kInOut, bte, bt);
        // A t only 10 tolerances from the existing 0.5 makes the points merge in both passes. The
        // s and s_twin differ from the old 0.5 and 0.25, so it shows whose values survive.
        pts = ks_bld_tefxdp(nullptr, 0, Pnew, nullptr, 0.5 + 10 * KS_tol_knot, 0.7, 0.8, 0, h1);
        ks_tefxd_add(&edges[0], &pts, hd, &err);
        ASSERT_NE(list, nullptr);
        ks_tefxdp *c = list->tefxdp;
        ASSERT_EQ(c->next, c);
        if (at_end) {
            EXPECT_EQ(c->P[0], 2.0);
            EXPECT_EQ(c->t, 0.5 + 10 * KS_tol_knot);
            EXPECT_EQ(c->s, 0.7);
            EXPECT_EQ(c->s_twin, 0.8);
            // Only the existing hit moves to exactly 1.0; the new hit keeps the bt it was built
            // with.
            EXPECT_EQ(hits_of(c), (std::vector<double>{1.0, bt})) << "existing hits snapped to the end";
        } else {
            EXPECT_EQ(c->P[0], 1.0);
            EXPECT_EQ(c->t, 0.5);
            EXPECT_EQ(c->s, 0.5);
            EXPECT_EQ(hits_of(c), (std::vector<double>{1.0 - 1e-7, 0.5}));
        }
        ks_db_tefxdh(&hd);
    }
    // Both handles held hits that point to this edge, yet freeing them leaves it alive, so it is
    // freed once, after the loop.
    topotest::efx_free_tedge(bte);
}

TEST_F(EdgeFaceData, RefusedNodeReportsAndLeavesThePointsWithTheCaller)
{
    ks_tefxdh *hd = ks_bld_tefxdh(nullptr);
    ASSERT_NE(hd, nullptr);
    ks_tefxde *&list = hd->tefxde;
    ks_tefxdp *pts = points_at({0.3});
    int err = 0;
    ks_tefxd_add(&edges[1], &pts, hd, &err);
    ks_tefxdp *more = points_at({0.4});
    ks_tefxdp *keep = more;
    {
        ErrorLog log;
        // Refuses the next allocation, which is the node for edge 0, since the list so far knows
        // only edge 1.
        mem.fail_once(0);
        ks_tefxd_add(&edges[0], &more, hd, &err);
        EXPECT_EQ(log.calls, 1);
        EXPECT_EQ(log.routine, 6896);
        EXPECT_EQ(log.location, 1);
        EXPECT_EQ(log.kind, 904);
    }
    EXPECT_NE(err, 0);
    EXPECT_EQ(more, keep) << "the new points stay with the caller";
    EXPECT_EQ(list->next, list) << "the list is unchanged";
    EXPECT_EQ(ts_of(list->tefxdp), (std::vector<double>{0.3}));
    // The refused add did not take this ring over, so it must be freed here, apart from the
    // handle.
    ks_db_tefxdpl(&more);
    ks_db_tefxdh(&hd);
}

// A record alone in its ring, with id in both V_id0 and V_id1 so that it can be recognised after
// filing.
ks_ffxd *record(int id)
{
    return ks_bld_ffxd(nullptr, id, id, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr,
                       nullptr, 0, 0, 0, 0);
}

TEST_F(EdgeFaceData, FacePairsRunInKeyOrderAndKeepTheOrderOfAdding)
{
    ks_ffxdh *hd = ks_bld_ffxdh(nullptr);
    ASSERT_NE(hd, nullptr);
    ks_fAfBxd *&list = hd->fAfBxd;
    struct Add {
        int a, b, id;
    } adds[] = {{1, 1, 1}, {2, 0, 2}, {0, 2, 3}, {1, 0, 4}, {1, 2, 5}, {1, 1, 6}, {0, 2, 7}, {2, 2, 8}, {0, 0, 9}};
    for (const Add &a : adds)
        EXPECT_EQ(ks_ffxd_add(&faces[a.a], &faces[a.b], record(a.id), hd), 0);
    // Pairs run by the address of fA, then of fB. The nine adds make seven nodes because (1,1) and
    // (0,2) come twice, and their records keep the order of adding: 1 before 6, 3 before 7.
    struct Pair {
        int a, b;
        std::vector<int> ids;
    } expected[] = {{0, 0, {9}}, {0, 2, {3, 7}}, {1, 0, {4}}, {1, 1, {1, 6}}, {1, 2, {5}}, {2, 0, {2}}, {2, 2, {8}}};
    ks_fAfBxd *n = list;
    for (const Pair &p : expected) {
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(n->fA, &faces[p.a]);
        EXPECT_EQ(n->fB, &faces[p.b]);
        std::vector<int> ids;
        ks_ffxd *r = n->ffxd;
        do {
            EXPECT_EQ(r->next->prev, r);
            ids.push_back(r->V_id0);
            r = r->next;
        } while (r != n->ffxd);
        EXPECT_EQ(ids, p.ids) << p.a << "," << p.b;
        EXPECT_EQ(n->next->prev, n);
        n = n->next;
    }
    // After one step per expected pair the walk must be back at the head; an extra node would
    // leave it short of that.
    EXPECT_EQ(n, list) << "no other pairs";
    ks_db_ffxdh(&hd);
}

TEST_F(EdgeFaceData, RefusedFacePairLeavesTheRecordWithTheCaller)
{
    ks_ffxdh *hd = ks_bld_ffxdh(nullptr);
    ASSERT_NE(hd, nullptr);
    ks_fAfBxd *&list = hd->fAfBxd;
    ASSERT_EQ(ks_ffxd_add(&faces[1], &faces[1], record(1), hd), 0);
    ks_ffxd *r = record(2);
    mem.fail_once(0);
    EXPECT_EQ(ks_ffxd_add(&faces[0], &faces[1], r, hd), 1);
    // Still linked only to itself, so the same record can be offered again below.
    EXPECT_EQ(r->next, r);
    EXPECT_EQ(list->next, list);
    mem.fail_once(0);
    EXPECT_EQ(ks_ffxd_add(&faces[1], &faces[1], r, hd), 0) << "an existing pair needs no memory";
    EXPECT_EQ(list->ffxd->next, r);
    // The last add allocated nothing, so the refusal is still armed and is switched off here.
    mem.fail_once(-1);
    ks_db_ffxdh(&hd);
}

} // namespace

namespace {

TEST_F(EdgeFaceData, NothingToAddChangesNothing)
{
    ks_tefxdh *hd = ks_bld_tefxdh(nullptr);
    ASSERT_NE(hd, nullptr);
    ks_tefxde *&list = hd->tefxde;
    ks_tefxdp *none = nullptr;
    int err = 7;
    ks_tefxd_add(&edges[0], &none, hd, &err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(list, nullptr) << "no node for no points";
    ks_tefxd_add(&edges[0], nullptr, hd, &err);
    EXPECT_EQ(list, nullptr);
    ks_tefxdp *pts = points_at({0.5});
    ks_tefxd_add(&edges[0], &pts, nullptr, &err);
    EXPECT_NE(pts, nullptr) << "no list: the points stay";
    // Without a handle the add takes nothing over, so the points are still the caller's to free.
    ks_db_tefxdpl(&pts);
    ks_db_tefxdh(&hd);
    // A missing record and a missing handle are both answered with 1, and the record passed
    // without a handle stays with the caller.
    EXPECT_EQ(ks_ffxd_add(&faces[0], &faces[1], nullptr, nullptr), 1);
    ks_ffxd *lone = record(1);
    EXPECT_EQ(ks_ffxd_add(&faces[0], &faces[1], lone, nullptr), 1) << "no handle";
    ks_db_ffxdl(&lone);
    EXPECT_EQ(mem.live(), 0u);
}

} // namespace
