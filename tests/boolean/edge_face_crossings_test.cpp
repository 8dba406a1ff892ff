// Crossings of the trimming edges of a face or shell with the faces of
// another: classes, faces against shells, twins without curves, the box
// filter and refused allocations.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "boolean/records/crossing_lookup.h"
#include "boolean/classification/edge_face_crossings.h"
#include "core/tolerance.h"
#include "error_hooks.h"
#include "ks_test.h"
#include "object/topology/tedge_queries.h"
#include "topology_fixtures.h"

namespace
{

struct CrossingRun {
    ks_tefxdh *list = ks_bld_tefxdh(nullptr);
    int err = 0;
    ~CrossingRun() { ks_db_tefxdh(&list); }
    // The per-edge records in list order.
    std::vector<ks_tefxde *> records() const
    {
        std::vector<ks_tefxde *> out;
        ks_tefxde *e = list->tefxde;
        if (e)
            do {
                out.push_back(e);
                e = e->next;
            } while (e != list->tefxde);
        return out;
    }
    std::vector<ks_tefxdp *> points(const ks_tefxde *e) const
    {
        std::vector<ks_tefxdp *> out;
        ks_tefxdp *p = e->tefxdp;
        if (p)
            do {
                out.push_back(p);
                p = p->next;
            } while (p != e->tefxdp);
        return out;
    }
};

using EdgeFaceCrossings = SilentErrorHook;

TEST_F(EdgeFaceCrossings, OtherClassesAreRefusedWithoutReport)
{
    ks_face *f = topotest::efx_square_face();
    ks_tedge *te = topotest::efx_free_edge({0, 0, 0}, {1, 1, 1});
    struct Case {
        ks_ob *A, *B;
    } cases[] = {{te, f}, {f, te}, {f->srf, f}, {nullptr, f}, {f, nullptr}};
    for (const Case &c : cases) {
        CrossingRun r;
        ks_x_tes_faces(c.A, c.B, 0.0, 0, r.list, &r.err);
        EXPECT_EQ(r.err, -1);
        EXPECT_EQ(r.list->tefxde, nullptr);
    }
    // An error already set: nothing is done.
    CrossingRun r;
    r.err = 5;
    ks_x_tes_faces(te, f, 0.0, 0, r.list, &r.err);
    EXPECT_EQ(r.err, 5);
    topotest::efx_free_tedge(te);
    topotest::free_hand_face(f);
}

// A face on z = 0.5 whose two long sides (x = 0.25 and x = 0.75, y from
// -0.5 to 1.5) pierce the cube's faces y = 0 and y = 1.
TEST_F(EdgeFaceCrossings, FaceAgainstShell)
{
    topotest::CubeShell cube;
    ks_face *f =
        topotest::efx_planar_face_at({{0.25, -0.5}, {0.75, -0.5}, {0.75, 1.5}, {0.25, 1.5}}, 0.5, 0, 1, -0.5, 1.5);
    ASSERT_NE(f, nullptr);
    std::vector<ks_tedge *> sides = topotest::loop_edges(f);
    for (int use_twin : {0, 1}) {
        CrossingRun r;
        ks_x_tes_faces(f, cube.shell, 0.0, use_twin, r.list, &r.err);
        EXPECT_EQ(r.err, 0);
        std::vector<ks_tefxde *> recs = r.records();
        ASSERT_EQ(recs.size(), 2u);
        for (ks_tefxde *e : recs) {
            EXPECT_TRUE(e->te == sides[1] || e->te == sides[3]);
            const double x = e->te == sides[1] ? 0.75 : 0.25;
            std::vector<ks_tefxdp *> pts = r.points(e);
            ASSERT_EQ(pts.size(), 2u);
            for (ks_tefxdp *p : pts) {
                EXPECT_NEAR(p->P[0], x, 1e-9);
                EXPECT_NEAR(p->P[2], 0.5, 1e-9);
                const bool at_y0 = std::fabs(p->P[1]) < 1e-9;
                EXPECT_TRUE(at_y0 || std::fabs(p->P[1] - 1.0) < 1e-9) << p->P[1];
                ASSERT_NE(p->tefxd, nullptr);
                EXPECT_EQ(p->tefxd->face, cube.faces[at_y0 ? 2 : 3]);
                EXPECT_EQ(p->tefxd->next, p->tefxd) << "one face at the point";
            }
        }
    }
    topotest::free_hand_face(f);
}

// The cube's four vertical edges pierce a face on z = 0.5 larger than the
// cube.  Each is held by one face and is the curveless twin in the other.
TEST_F(EdgeFaceCrossings, CurvelessTwinsThroughTheirTwinsCurve)
{
    topotest::CubeShell cube;
    ks_face *f =
        topotest::efx_planar_face_at({{-0.5, -0.5}, {1.5, -0.5}, {1.5, 1.5}, {-0.5, 1.5}}, 0.5, -0.5, 1.5, -0.5, 1.5);
    ASSERT_NE(f, nullptr);
    for (int use_twin : {0, 1}) {
        CrossingRun r;
        ks_x_tes_faces(cube.shell, f, 0.0, use_twin, r.list, &r.err);
        EXPECT_EQ(r.err, 0);
        std::vector<ks_tefxde *> recs = r.records();
        EXPECT_EQ(recs.size(), use_twin ? 8u : 4u);
        int curveless = 0;
        for (ks_tefxde *e : recs) {
            if (!e->te->edge)
                ++curveless;
            std::vector<ks_tefxdp *> pts = r.points(e);
            ASSERT_EQ(pts.size(), 1u);
            EXPECT_NEAR(pts[0]->P[2], 0.5, 1e-9);
            EXPECT_NEAR(std::fabs(pts[0]->P[0] - 0.5), 0.5, 1e-9) << "on a vertical cube edge";
            EXPECT_NEAR(std::fabs(pts[0]->P[1] - 0.5), 0.5, 1e-9);
            EXPECT_EQ(pts[0]->tefxd->face, f);
        }
        EXPECT_EQ(curveless, use_twin ? 4 : 0);
    }
    topotest::free_hand_face(f);
}

// The seam of the closed tube is a pair of twins in one face: the curveless
// one is skipped even with use_twin_curve set.
TEST_F(EdgeFaceCrossings, SeamTwinInTheSameFaceIsSkipped)
{
    topotest::SeamFace tube;
    ks_face *f = topotest::efx_planar_face_at({{-2, -2}, {2, -2}, {2, 2}, {-2, 2}}, 0.5, -2, 2, -2, 2);
    ASSERT_NE(f, nullptr);
    CrossingRun r;
    ks_x_tes_faces(tube.face, f, 0.0, 1, r.list, &r.err);
    EXPECT_EQ(r.err, 0);
    std::vector<ks_tefxde *> recs = r.records();
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_NE(recs[0]->te->edge, nullptr) << "only the seam edge holding the curve";
    topotest::free_hand_face(f);
}

// A triangle on the plane x = 1 whose lowest corner lies 5e-4 above the
// face z = 0 (not a plane by type, so tol counts): its two lower sides
// reach the face within tol = 1e-3 but their boxes miss the face's box by
// more than 2 KS_tol_dist.  A loose edge tolerance lets them through.
TEST_F(EdgeFaceCrossings, LooseEdgeToleranceWidensTheBoxFilter)
{
    const double gap = 5e-4, tol = 1e-3;
    ks_face *fa =
        topotest::pole_plane_face({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {{1, gap}, {1.5, 0.8}, {0.5, 0.8}}, 0, 2, -1, 1);
    ks_face *fb = topotest::polygon_face({{0, 0}, {2, 0}, {2, 2}, {0, 2}}, 0, 0, 2, 0, 2);
    ASSERT_NE(fa, nullptr);
    ASSERT_NE(fb, nullptr);
    std::vector<ks_tedge *> sides = topotest::loop_edges(fa);
    for (double e_tol : {0.0, 2 * gap}) {
        sides[0]->e_tol = sides[2]->e_tol = e_tol;
        CrossingRun r;
        ks_x_tes_faces(fa, fb, tol, 0, r.list, &r.err);
        EXPECT_EQ(r.err, 0);
        std::vector<ks_tefxde *> recs = r.records();
        if (e_tol == 0.0) {
            EXPECT_TRUE(recs.empty());
            continue;
        }
        ASSERT_FALSE(recs.empty());
        for (ks_tefxde *e : recs) {
            EXPECT_TRUE(e->te == sides[0] || e->te == sides[2]);
            for (ks_tefxdp *p : r.points(e)) {
                EXPECT_NEAR(p->P[0], 1.0, 1e-9);
                EXPECT_NEAR(p->P[1], 1.0, 1e-6);
                EXPECT_LE(std::fabs(p->P[2] - 0.5 * gap), 0.5 * gap + 1e-9) << "between edge and face";
            }
        }
    }
    topotest::free_hand_face(fa);
    topotest::free_hand_face(fb);
}

// The cone's apex edge has no curve: it is intersected by its pole point
// when that lies near the face's box.  A vertical plane through the axis
// cuts the cone along two generators leaving the apex.
TEST_F(EdgeFaceCrossings, DegenerateEdgeByItsPolePoint)
{
    for (double x : {0.0, 0.01}) {
        topotest::PoleConeFace cone;
        ks_face *f = topotest::pole_plane_face({x, -2, -1}, {0, 1, 0}, {0, 0, 1},
                                               {{0.5, 0.5}, {3.5, 0.5}, {3.5, 2.5}, {0.5, 2.5}}, 0, 4, 0, 3);
        ASSERT_NE(f, nullptr);
        CrossingRun r;
        ks_x_tes_faces(cone.face, f, 0.0, 0, r.list, &r.err);
        EXPECT_EQ(r.err, 0);
        ks_tefxde *apex = ks_tefxde_find(cone.apex, r.list);
        if (x == 0.0) {
            ASSERT_NE(apex, nullptr);
            std::vector<ks_tefxdp *> pts = r.points(apex);
            EXPECT_EQ(pts.size(), 2u) << "two generators";
            for (ks_tefxdp *p : pts)
                EXPECT_LT(std::hypot(p->P[0], p->P[1], p->P[2]), 1e-12);
        } else {
            EXPECT_EQ(apex, nullptr) << "the pole is 0.01 off the face's box";
        }
        ks_tefxde *top = ks_tefxde_find(cone.top, r.list);
        ASSERT_NE(top, nullptr) << "the top circle crosses the plane";
        EXPECT_EQ(r.points(top).size(), 2u);
        topotest::free_hand_face(f);
    }
}

// The per-edge records and their points, as (edge, point count) pairs.
std::vector<std::pair<ks_tedge *, size_t>> summary(ks_tefxdh *list)
{
    std::vector<std::pair<ks_tedge *, size_t>> out;
    ks_tefxde *e = list->tefxde;
    if (e)
        do {
            size_t n = 0;
            ks_tefxdp *p = e->tefxdp;
            if (p)
                do {
                    ++n;
                    p = p->next;
                } while (p != e->tefxdp);
            out.emplace_back(e->te, n);
            e = e->next;
        } while (e != list->tefxde);
    return out;
}

// Every allocation refused in turn: a failure is reported, what was added
// stays in the list and is freed with it, nothing leaks.  Allocations of
// caches that are only an aid (the surface type record) may be refused
// without failure; the result must then be whole.
TEST(EdgeFaceCrossingsMemory, RefusedAllocationsFailCleanly)
{
    KsCountingMemory mem;
    {
        topotest::CubeShell cube;
        ks_face *f = topotest::efx_planar_face_at({{-0.5, -0.5}, {1.5, -0.5}, {1.5, 1.5}, {-0.5, 1.5}}, 0.5, -0.5, 1.5,
                                                  -0.5, 1.5);
        ASSERT_NE(f, nullptr);
        std::vector<std::pair<ks_tedge *, size_t>> whole;
        {
            ks_tefxdh *list = ks_bld_tefxdh(nullptr);
            int err = 0;
            ks_x_tes_faces(cube.shell, f, 0.0, 1, list, &err);
            ASSERT_EQ(err, 0);
            whole = summary(list);
            ks_db_tefxdh(&list);
        }
        ASSERT_EQ(whole.size(), 8u);
        long failures = 0;
        for (long k = 0;; ++k) {
            // Fresh boxes and caches for every run.
            ks_boxdel(cube.shell);
            ks_boxdel(f);
            for (ks_face *g : cube.faces)
                ks_boxdel(g);
            for (ks_tedge *te : cube.edges())
                if (te->edge)
                    ks_boxdel(te->edge);
            long refused = 0;
            {
                ks_tefxdh *list = ks_bld_tefxdh(nullptr);
                ASSERT_NE(list, nullptr);
                int err = 0;
                {
                    ErrorLog log;
                    mem.fail_once(k);
                    ks_x_tes_faces(cube.shell, f, 0.0, 1, list, &err);
                    refused = mem.refusals();
                    mem.fail_once(-1);
                }
                if (refused != 0 && err == 0) {
                    EXPECT_EQ(summary(list), whole) << "allocation " << k << " refused without failure";
                }
                if (refused == 0) {
                    EXPECT_EQ(err, 0);
                }
                if (err != 0)
                    ++failures;
                ks_db_tefxdh(&list);
            }
            if (refused == 0)
                break;
        }
        EXPECT_GT(failures, 0) << "refusals reach the caller";
        topotest::free_hand_face(f);
    }
    EXPECT_EQ(mem.live(), 0u);
    EXPECT_EQ(mem.wrong_sizes(), 0);
}

} // namespace
