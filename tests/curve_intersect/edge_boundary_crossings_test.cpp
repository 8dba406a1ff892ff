// Trimming edge against the boundaries of a face: crossings of sides,
// vertices and runs along a side, the codes of the face hits, edges lying in
// a boundary, failures, refused memory, and random straight edges checked
// against an exact segment/polygon intersection.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "topology/crossings/edge_boundary_crossings.h"
#include "topology/crossings/face_edge_records.h"
#include "error_hooks.h"
#include "eval/curve_eval.h"
#include "eval/surface_normals.h"
#include "ks_test.h"
#include "core/tolerance.h"
#include "object/model/generic.h"
#include "object/surface/surface_attributes.h"
#include "topology_fixtures.h"

using namespace topotest;

namespace {

std::vector<ks_tefxdp *> points_of(ks_tefxdp *head)
{
    std::vector<ks_tefxdp *> v;
    if (!head)
        return v;
    ks_tefxdp *p = head;
    do {
        EXPECT_EQ(p->next->prev, p);
        v.push_back(p);
        p = p->next;
    } while (p != head && v.size() < 100000);
    return v;
}

// The face's loop edges in ring order.
std::vector<ks_tedge *> loop_of(ks_face *f)
{
    std::vector<ks_tedge *> v;
    ks_tedge *te = f->ob->te0;
    do {
        v.push_back(te);
        te = te->next;
    } while (te != f->ob->te0);
    return v;
}

// Runs the intersection and checks the shape every successful result has:
// rising t, one hit per point naming the face, code 1.
ks_tefxdp *run(ks_tedge *te, ks_face *f, double tol = 0.0, int *status_out = nullptr)
{
    ks_tefxdp *ring = nullptr;
    int status = -7, err = -7;
    ks_x_te_bnd_eps(te, f, tol, &ring, &status, &err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(status, 0);
    if (status_out)
        *status_out = status;
    const std::vector<ks_tefxdp *> pts = points_of(ring);
    for (size_t i = 0; i < pts.size(); ++i) {
        EXPECT_EQ(pts[i]->code, 1);
        EXPECT_NE(pts[i]->tefxd, nullptr);
        if (!pts[i]->tefxd)
            continue;
        EXPECT_EQ(pts[i]->tefxd->next, pts[i]->tefxd) << "one hit";
        EXPECT_EQ(pts[i]->tefxd->face, f);
        EXPECT_EQ(pts[i]->tefxd->dist, 0.0);
        EXPECT_EQ(pts[i]->sing, nullptr);
        if (i > 0) {
            EXPECT_LE(pts[i - 1]->t, pts[i]->t);
        }
    }
    return ring;
}

void expect_point(const ks_tefxdp *p, std::vector<double> P, double tol = 1e-9)
{
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(p->P[k], P[k], tol) << k;
}

struct BndCrossSquare : BalancedMemoryTest {
    ks_face *f = nullptr;
    std::vector<ks_tedge *> side; // bottom, right, top, left; each over [0, 1]
    void SetUp() override
    {
        f = efx_square_face();
        side = loop_of(f);
    }
    void TearDown() override
    {
        free_hand_face(f);
        BalancedMemoryTest::TearDown();
    }
};

// Faces built in the test itself.
struct BndCross : BalancedMemoryTest {};

} // namespace

// ------------------------------------------------------------ sides and vertices

TEST_F(BndCrossSquare, OneSideCrossedGivesThatSideOpenCodes)
{
    // From inside out across the bottom side (0, 0) -> (2, 0) at x = 1.5.
    ks_tedge *te = efx_free_edge({1.5, 1, 0}, {1.5, -1, 0});
    ks_tefxdp *ring = run(te, f);
    std::vector<ks_tefxdp *> pts = points_of(ring);
    ASSERT_EQ(pts.size(), 1u);
    const ks_tefxdp *p = pts[0];
    expect_point(p, {1.5, 0, 0});
    EXPECT_NEAR(p->t, 0.5, 1e-12);
    // An edge in no loop has no surfaces of its own: markers stay.
    EXPECT_EQ(p->uv[0], 1e11);
    EXPECT_EQ(p->uv_twin[1], 1e11);
    EXPECT_EQ(p->s, 1e11);
    EXPECT_EQ(p->s_twin, 1e11);
    const ks_tefxd *h = p->tefxd;
    EXPECT_EQ(h->bte, side[0]);
    EXPECT_NEAR(h->bt, 0.75, 1e-12);
    EXPECT_NEAR(h->uv[0], 1.5, 1e-12);
    EXPECT_NEAR(h->uv[1], 0.0, 1e-12);
    EXPECT_EQ(h->side_in, 100);
    EXPECT_EQ(h->side_out, 100);
    EXPECT_EQ(h->tan, 11111);
    EXPECT_EQ(h->tan_twin, 11111);
    ks_db_tefxdpl(&ring);
    efx_free_tedge(te);
}

TEST_F(BndCrossSquare, CrossingsAcrossTheFaceRiseInEdgeParameter)
{
    // Cases: edge ends, expected points in edge order with their sides.
    struct Case {
        std::vector<double> A, B;
        std::vector<std::vector<double>> P;
        std::vector<int> sides;
        std::vector<double> bt;
    };
    const std::vector<Case> cases = {
        {{0.5, 3, 0}, {0.5, -1, 0}, {{0.5, 2, 0}, {0.5, 0, 0}}, {2, 0}, {0.75, 0.25}},
        {{-1, 1, 0}, {3, 1, 0}, {{0, 1, 0}, {2, 1, 0}}, {3, 1}, {0.5, 0.5}},
        {{3, 0.5, 0}, {-1, 1.5, 0}, {{2, 0.75, 0}, {0, 1.25, 0}}, {1, 3}, {0.375, 0.375}},
        // Across the loop out of the plane: the side's line is met at (1, 0, 0).
        {{1, 0, -1}, {1, 0, 1}, {{1, 0, 0}}, {0}, {0.5}},
    };
    for (const Case &c : cases) {
        ks_tedge *te = efx_free_edge(c.A, c.B, -2.0, 5.0);
        ks_tefxdp *ring = run(te, f);
        std::vector<ks_tefxdp *> pts = points_of(ring);
        ASSERT_EQ(pts.size(), c.P.size());
        for (size_t i = 0; i < pts.size(); ++i) {
            expect_point(pts[i], c.P[i]);
            // t is the parameter of the point on the edge's line over [-2, 5].
            double Q[3];
            ASSERT_GE(ks_eval_crv_0(pts[i]->t, reinterpret_cast<ks_ob *>(te->edge), Q), 0);
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(Q[k], c.P[i][k], 1e-9);
            EXPECT_EQ(pts[i]->tefxd->bte, side[c.sides[i]]);
            EXPECT_NEAR(pts[i]->tefxd->bt, c.bt[i], 1e-9);
            EXPECT_EQ(pts[i]->tefxd->side_in, 100);
            EXPECT_EQ(pts[i]->tefxd->side_out, 100);
        }
        ks_db_tefxdpl(&ring);
        efx_free_tedge(te);
    }
}

TEST_F(BndCrossSquare, NoCrossingGivesNullRing)
{
    const std::vector<std::vector<std::vector<double>>> cases = {
        {{0.5, 0.5, 0}, {1.5, 1.5, 0}}, // inside
        {{3, 3, 0}, {4, 5, 0}},         // outside
        {{0, 0, 1}, {2, 2, 1}},         // parallel to the plane at distance 1
        {{1, 0, 0.001}, {1, 2, 0.001}}, // above two sides by more than tol
    };
    for (const auto &c : cases) {
        ks_tedge *te = efx_free_edge(c[0], c[1]);
        ks_tefxdp *ring = reinterpret_cast<ks_tefxdp *>(&te); // overwritten
        int status = -7, err = -7;
        ks_x_te_bnd_eps(te, f, 0.0, &ring, &status, &err);
        EXPECT_EQ(ring, nullptr);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(err, 0);
        efx_free_tedge(te);
    }
}

TEST_F(BndCrossSquare, ToleranceWidensTheMeeting)
{
    // 1e-3 above the bottom side: nothing at the default tolerance, and
    // still nothing at tol 1e-2, since the nearest points must agree within
    // the distance tolerance to make a crossing.
    ks_tedge *te = efx_free_edge({1, -1, 1e-3}, {1, 1, 1e-3});
    for (double tol : {0.0, 1e-2}) {
        ks_tefxdp *ring = nullptr;
        int status = -7, err = -7;
        ks_x_te_bnd_eps(te, f, tol, &ring, &status, &err);
        EXPECT_EQ(ring, nullptr) << tol;
        EXPECT_EQ(status, 0);
        EXPECT_EQ(err, 0);
    }
    efx_free_tedge(te);
    // Within the distance tolerance (4e-7 above) the side is met.
    te = efx_free_edge({1, -1, 4e-7}, {1, 1, 4e-7});
    ks_tefxdp *ring = run(te, f);
    std::vector<ks_tefxdp *> pts = points_of(ring);
    ASSERT_EQ(pts.size(), 1u);
    EXPECT_EQ(pts[0]->tefxd->bte, side[0]);
    EXPECT_NEAR(pts[0]->tefxd->bt, 0.5, 1e-9);
    ks_db_tefxdpl(&ring);
    efx_free_tedge(te);
}

TEST_F(BndCrossSquare, ThroughAVertexOneCrossingNotTwo)
{
    struct Case {
        std::vector<double> A, B, V;
        int s0, s1; // the sides meeting at the vertex, s0 ending there
    };
    const std::vector<Case> cases = {
        {{1, 1, 0}, {3, 3, 0}, {2, 2, 0}, 1, 2},    // leaving through (2, 2)
        {{1, 3, 0}, {3, 1, 0}, {2, 2, 0}, 1, 2},    // touching (2, 2) from outside
        {{-1, -1, 0}, {1, 1, 0}, {0, 0, 0}, 3, 0},  // entering through (0, 0)
        {{2, 0, -1}, {2, 0, 1}, {2, 0, 0}, 0, 1},   // piercing the loop's plane at (2, 0)
        {{-1, 3, 0}, {1, 1, 0}, {0, 2, 0}, 2, 3},   // touching (0, 2)
    };
    for (const Case &c : cases) {
        ks_tedge *te = efx_free_edge(c.A, c.B);
        ks_tefxdp *ring = run(te, f);
        std::vector<ks_tefxdp *> pts = points_of(ring);
        ASSERT_EQ(pts.size(), 1u) << c.V[0] << " " << c.V[1];
        expect_point(pts[0], c.V);
        const ks_tefxd *h = pts[0]->tefxd;
        // The hit names one of the two sides, at that side's end.
        EXPECT_TRUE(h->bte == side[c.s0] || h->bte == side[c.s1]);
        EXPECT_EQ(h->bt, h->bte == side[c.s0] ? 1.0 : 0.0);
        EXPECT_NEAR(h->uv[0], c.V[0], 1e-12);
        EXPECT_NEAR(h->uv[1], c.V[1], 1e-12);
        EXPECT_EQ(h->side_in, 100);
        EXPECT_EQ(h->side_out, 100);
        ks_db_tefxdpl(&ring);
        efx_free_tedge(te);
    }
}

// ------------------------------------------------------------ runs along a side

TEST_F(BndCrossSquare, AlongPartOfASideEndsThenStartsRun)
{
    struct Case {
        std::vector<double> A, B;
        std::vector<std::vector<double>> P; // run start, run end
        int s;                              // the side run along
        double bt0, bt1;
    };
    const std::vector<Case> cases = {
        {{-1, 0, 0}, {1, 0, 0}, {{0, 0, 0}, {1, 0, 0}}, 0, 0.0, 0.5},     // from outside onto the bottom
        {{0.5, 0, 0}, {3, 0, 0}, {{0.5, 0, 0}, {2, 0, 0}}, 0, 0.25, 1.0}, // from inside the side off its end
        {{0.5, 0, 0}, {1.5, 0, 0}, {{0.5, 0, 0}, {1.5, 0, 0}}, 0, 0.25, 0.75}, // within the side
        {{2, 0.5, 0}, {2, 3, 0}, {{2, 0.5, 0}, {2, 2, 0}}, 1, 0.25, 1.0},     // up the right side
        {{1.5, 2, 0}, {0.5, 2, 0}, {{1.5, 2, 0}, {0.5, 2, 0}}, 2, 0.25, 0.75}, // along the top, its way
        {{0.5, 2, 0}, {1.5, 2, 0}, {{0.5, 2, 0}, {1.5, 2, 0}}, 2, 0.75, 0.25}, // along the top, against it
    };
    for (const Case &c : cases) {
        ks_tedge *te = efx_free_edge(c.A, c.B);
        ks_tefxdp *ring = run(te, f);
        std::vector<ks_tefxdp *> pts = points_of(ring);
        ASSERT_EQ(pts.size(), 2u) << c.A[0] << " " << c.A[1];
        expect_point(pts[0], c.P[0]);
        expect_point(pts[1], c.P[1]);
        EXPECT_EQ(pts[0]->tefxd->side_out, 4);
        EXPECT_EQ(pts[1]->tefxd->side_in, 4);
        EXPECT_NE(pts[0]->tefxd->side_in, 4);
        EXPECT_NE(pts[1]->tefxd->side_out, 4);
        EXPECT_EQ(pts[0]->tefxd->bte, side[c.s]);
        EXPECT_EQ(pts[1]->tefxd->bte, side[c.s]);
        EXPECT_NEAR(pts[0]->tefxd->bt, c.bt0, 1e-9);
        EXPECT_NEAR(pts[1]->tefxd->bt, c.bt1, 1e-9);
        ks_db_tefxdpl(&ring);
        efx_free_tedge(te);
    }
}

TEST_F(BndCrossSquare, AlongAWholeSide)
{
    // From beyond one corner to beyond the next along the bottom: the run
    // starts at (0, 0) and ends at (2, 0); the side edges meeting there are
    // merged into those points.
    ks_tedge *te = efx_free_edge({-1, 0, 0}, {3, 0, 0});
    ks_tefxdp *ring = run(te, f);
    std::vector<ks_tefxdp *> pts = points_of(ring);
    ASSERT_EQ(pts.size(), 2u);
    expect_point(pts[0], {0, 0, 0});
    expect_point(pts[1], {2, 0, 0});
    EXPECT_EQ(pts[0]->tefxd->side_out, 4);
    EXPECT_EQ(pts[1]->tefxd->side_in, 4);
    EXPECT_EQ(pts[0]->tefxd->bte, side[0]);
    EXPECT_EQ(pts[1]->tefxd->bte, side[0]);
    EXPECT_NEAR(pts[0]->t, 0.25, 1e-12);
    EXPECT_NEAR(pts[1]->t, 0.75, 1e-12);
    ks_db_tefxdpl(&ring);
    efx_free_tedge(te);
}

TEST_F(BndCross, RunThroughAVertexKeepsBothPoints)
{
    // A loop with a straight corner: (0,0) (1,0) (2,0) (2,2) (0,2); the
    // bottom is two sides meeting at (1, 0).  An edge along the whole bottom
    // runs along the first side into (1, 0) and on along the second: the end
    // of the first run and the start of the second stay apart, the ending
    // one first.
    ks_face *f = efx_planar_face({{0, 0}, {1, 0}, {2, 0}, {2, 2}, {0, 2}}, 0, 2, 0, 2);
    const std::vector<ks_tedge *> side = loop_of(f);
    ks_tedge *te = efx_free_edge({0.5, 0, 0}, {1.5, 0, 0});
    ks_tefxdp *ring = run(te, f);
    std::vector<ks_tefxdp *> pts = points_of(ring);
    ASSERT_EQ(pts.size(), 4u);
    expect_point(pts[0], {0.5, 0, 0});
    expect_point(pts[1], {1, 0, 0});
    expect_point(pts[2], {1, 0, 0});
    expect_point(pts[3], {1.5, 0, 0});
    EXPECT_EQ(pts[0]->tefxd->side_out, 4);
    EXPECT_EQ(pts[1]->tefxd->side_in, 4);
    EXPECT_EQ(pts[1]->tefxd->bte, side[0]);
    EXPECT_EQ(pts[2]->tefxd->side_out, 4);
    EXPECT_EQ(pts[2]->tefxd->bte, side[1]);
    EXPECT_EQ(pts[3]->tefxd->side_in, 4);
    ks_db_tefxdpl(&ring);
    efx_free_tedge(te);
    free_hand_face(f);
}

// ------------------------------------------------------------ many crossings

TEST_F(BndCross, HundredAndFiftyCrossingsAllReturned)
{
    const int n = 150;
    ks_face *f = bcx_zigzag_face(n);
    const std::vector<ks_tedge *> side = loop_of(f);
    ks_tedge *te = efx_free_edge({0.02, 0.5, 0}, {0.1 * n - 0.02, 0.5, 0});
    ks_tefxdp *ring = run(te, f);
    std::vector<ks_tefxdp *> pts = points_of(ring);
    ASSERT_EQ(pts.size(), static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        expect_point(pts[i], {0.1 * i + 0.05, 0.5, 0}, 1e-9);
        EXPECT_EQ(pts[i]->tefxd->bte, side[i]) << i;
        EXPECT_NEAR(pts[i]->tefxd->bt, 0.5, 1e-9) << i;
        EXPECT_EQ(pts[i]->tefxd->side_in, 100);
    }
    ks_db_tefxdpl(&ring);
    efx_free_tedge(te);
    free_hand_face(f);
}

TEST_F(BndCross, HoleBoundaryIsMetToo)
{
    // The square with a square hole [0.5, 1.5]^2 (clockwise inner loop): a
    // horizontal edge across it meets four sides, outer and inner.
    ks_face *f = efx_square_face();
    ks_boundary *hole = ks_bld_bnd(f->ob, nullptr, f, 1,
                                   polygon_ring({{0.5, 0.5}, {0.5, 1.5}, {1.5, 1.5}, {1.5, 0.5}}));
    ASSERT_NE(hole, nullptr);
    ASSERT_EQ(f->ob->next, hole);
    const std::vector<ks_tedge *> inner = {hole->te0, hole->te0->next, hole->te0->next->next,
                                           hole->te0->prev};
    ks_tedge *te = efx_free_edge({-1, 1, 0}, {3, 1, 0});
    ks_tefxdp *ring = run(te, f);
    std::vector<ks_tefxdp *> pts = points_of(ring);
    ASSERT_EQ(pts.size(), 4u);
    const double x[4] = {0, 0.5, 1.5, 2};
    for (int i = 0; i < 4; ++i)
        expect_point(pts[i], {x[i], 1, 0});
    EXPECT_EQ(pts[1]->tefxd->bte, inner[0]);
    EXPECT_EQ(pts[2]->tefxd->bte, inner[2]);
    ks_db_tefxdpl(&ring);
    efx_free_tedge(te);
    free_hand_face(f);
}

// ------------------------------------------------------------ the edge's 3-D curve

TEST_F(BndCrossSquare, EdgeWithoutCurveInNoLoopLeavesRingAlone)
{
    ks_tedge *te = tedge(line({0, 0}, {1, 1}), nullptr);
    ks_tefxdp *sentinel = reinterpret_cast<ks_tefxdp *>(&te);
    ks_tefxdp *ring = sentinel;
    int status = -7, err = -7;
    ks_x_te_bnd_eps(te, f, 0.0, &ring, &status, &err);
    EXPECT_EQ(ring, sentinel);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(err, 0);
    efx_free_tedge(te);
}

TEST_F(BndCross, EdgeInALoopCarriesItsSurfacesAndTangency)
{
    // The square face F on z = 0, normal +z; the unit cube standing on z = 0
    // over [1.5, 2.5] x [0.5, 1.5].  The cube's bottom edge from (2.5, 0.5)
    // to (1.5, 0.5) lies in the bottom face (outward normal -z, coplanar
    // with F) and is twinned in the face y = 0.5 (across F).  It crosses
    // F's right side at (2, 0.5).
    ks_face *F = efx_square_face();
    const std::vector<ks_tedge *> side = loop_of(F);
    CubeShell cube({1.5, 0.5, 0});
    for (ks_face *cf : cube.faces)
        ks_set_stype(cf->srf);
    ks_tedge *te = nullptr;
    for (ks_tedge *e : cube.edges()) {
        double A[3], B[3];
        if (!e->edge)
            continue;
        ks_eval_crv_0(0.0, reinterpret_cast<ks_ob *>(e->edge), A);
        ks_eval_crv_0(1.0, reinterpret_cast<ks_ob *>(e->edge), B);
        if (A[0] == 2.5 && A[1] == 0.5 && A[2] == 0 && B[0] == 1.5 && B[1] == 0.5 && B[2] == 0)
            te = e;
    }
    ASSERT_NE(te, nullptr);
    ASSERT_NE(te->twin, nullptr);
    ks_tefxdp *ring = run(te, F);
    std::vector<ks_tefxdp *> pts = points_of(ring);
    ASSERT_EQ(pts.size(), 1u);
    const ks_tefxdp *p = pts[0];
    expect_point(p, {2, 0.5, 0});
    EXPECT_NEAR(p->t, 0.5, 1e-9);
    // uv and s on the own face, uv_twin and s_twin on the twin's: the
    // p-curves at s and s_twin map to those (u, v), and the surfaces to P.
    double uv[2], uvt[2], S[3];
    ASSERT_GE(ks_eval_crv_0(p->s, reinterpret_cast<ks_ob *>(te->pedge), uv), 0);
    ASSERT_GE(ks_eval_crv_0(p->s_twin, reinterpret_cast<ks_ob *>(te->twin->pedge), uvt), 0);
    for (int k = 0; k < 2; ++k) {
        EXPECT_NEAR(uv[k], p->uv[k], 1e-9);
        EXPECT_NEAR(uvt[k], p->uv_twin[k], 1e-9);
    }
    {
        ks_surface *own = te->owner->owner->srf, *tw = te->twin->owner->owner->srf;
        double N[3];
        ASSERT_GE(ks_eval_srf_0_n(p->uv[0], p->uv[1], own, S, N), 0);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(S[k], p->P[k], 1e-9);
        ASSERT_GE(ks_eval_srf_0_n(p->uv_twin[0], p->uv_twin[1], tw, S, N), 0);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(S[k], p->P[k], 1e-9);
    }
    const double uv_twin_first[2] = {p->uv_twin[0], p->uv_twin[1]};
    auto p_uv_twin_copy = [&](int k) { return uv_twin_first[k]; };
    const ks_tefxd *h = p->tefxd;
    EXPECT_EQ(h->bte, side[1]);
    EXPECT_NEAR(h->bt, 0.25, 1e-9);
    EXPECT_EQ(h->tan, -2);     // coplanar, normals opposite
    EXPECT_EQ(h->tan_twin, 0); // the twin's face stands across F
    ks_db_tefxdpl(&ring);

    // The twin holds no curve of its own and borrows te's: the same point at
    // the same t, its own and twin roles exchanged.
    ks_tedge *tw = te->twin;
    ASSERT_EQ(tw->edge, nullptr);
    ring = run(tw, F);
    pts = points_of(ring);
    ASSERT_EQ(pts.size(), 1u);
    expect_point(pts[0], {2, 0.5, 0});
    EXPECT_NEAR(pts[0]->t, 0.5, 1e-9);
    for (int k = 0; k < 2; ++k) {
        EXPECT_NEAR(pts[0]->uv[k], p_uv_twin_copy(k), 1e-9);
    }
    EXPECT_EQ(pts[0]->tefxd->bte, side[1]);
    EXPECT_EQ(pts[0]->tefxd->tan, 0);
    EXPECT_EQ(pts[0]->tefxd->tan_twin, -2);
    ks_db_tefxdpl(&ring);
    free_hand_face(F);
}

TEST_F(BndCross, FaceNormalMissingLeavesTangencyUncomputed)
{
    // F's surface collapsed onto the line y = 0 (no normal anywhere) under
    // the square loop: the crossing stands, the failure is reported at
    // location 1 and the tangency codes stay uncomputed.
    ks_surface *flat = srftest::make_surface(3, 1, 1, {0, 2}, {0, 2}, {0, 0, 0, 2, 0, 0, 0, 0, 0, 2, 0, 0});
    ks_boundary *bnd = ks_bld_bnd(nullptr, nullptr, nullptr, 0, polygon_ring({{0, 0}, {2, 0}, {2, 2}, {0, 2}}));
    ks_face *F = ks_bld_face(nullptr, nullptr, nullptr, flat, 0, 0, bnd);
    const std::vector<ks_tedge *> side = loop_of(F);
    CubeShell cube({1.5, 0.5, 0});
    ks_tedge *te = cube.faces[0]->ob->te0->prev; // from (2.5, 0.5, 0) to (1.5, 0.5, 0)
    ASSERT_NE(te->edge, nullptr);
    ErrorLog log;
    ks_tefxdp *ring = run(te, F);
    std::vector<ks_tefxdp *> pts = points_of(ring);
    ASSERT_EQ(pts.size(), 1u);
    expect_point(pts[0], {2, 0.5, 0});
    EXPECT_EQ(pts[0]->tefxd->bte, side[1]);
    EXPECT_EQ(pts[0]->tefxd->tan, 11111);
    EXPECT_EQ(pts[0]->tefxd->tan_twin, 11111);
    EXPECT_EQ(log.routine, 4347);
    EXPECT_EQ(log.location, 1);
    EXPECT_EQ(log.kind, 904);
    ks_db_tefxdpl(&ring);
    free_hand_face(F);
}

// ------------------------------------------------------------ failures

TEST_F(BndCrossSquare, EndCrossingsAreTakenUnrefined)
{
    // A free edge with a 3-D tolerance and no surface cannot be evaluated by
    // the nearest-points iteration, so any crossing that needs refining
    // fails (location 4).  Crossings at a side's end within the distance
    // tolerance are taken as the curve/curve result gives them, at either
    // end of the side: passing 7e-7 beyond the corner (2, 2), the end of
    // the right side and the start of the top.
    ErrorLog log;
    const double d = 1e-6;
    ks_tedge *te = efx_free_edge({1, 3 + d, 0}, {3, 1 + d, 0}, 0.0, 1.0, 1e-3);
    ks_tefxdp *ring = nullptr;
    int status = -7, err = -7;
    ks_x_te_bnd_eps(te, f, 0.0, &ring, &status, &err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(log.calls, 0);
    std::vector<ks_tefxdp *> pts = points_of(ring);
    ASSERT_EQ(pts.size(), 1u);
    expect_point(pts[0], {2 + d / 2, 2 + d / 2, 0}, 1e-12);
    EXPECT_TRUE((pts[0]->tefxd->bte == side[1] && pts[0]->tefxd->bt == 1.0) ||
                (pts[0]->tefxd->bte == side[2] && pts[0]->tefxd->bt == 0.0));
    ks_db_tefxdpl(&ring);
    efx_free_tedge(te);

    // The same edge across the middle of a side fails and returns no ring.
    te = efx_free_edge({1, 1, 0}, {1, 3, 0}, 0.0, 1.0, 1e-3);
    ring = reinterpret_cast<ks_tefxdp *>(&te);
    status = err = -7;
    ks_x_te_bnd_eps(te, f, 0.0, &ring, &status, &err);
    EXPECT_EQ(err, 4);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(ring, nullptr);
    EXPECT_EQ(log.routine, 4347);
    EXPECT_EQ(log.location, 4);
    EXPECT_EQ(log.kind, 904);
    efx_free_tedge(te);
}

TEST_F(BndCrossSquare, EdgeThatCannotBeEvaluatedFails)
{
    // An edge with a 3-D tolerance in a loop of no face: its default
    // evaluation needs a surface it has not.  At a side's end the crossing
    // needs no refining, so the failure is the edge's evaluation there
    // (location 5).
    ErrorLog log;
    const double d = 1e-6;
    ks_tedge *te = efx_free_edge({1, 3 + d, 0}, {3, 1 + d, 0}, 0.0, 1.0, 1e-3);
    ks_boundary *loose = ks_bld_bnd(nullptr, nullptr, nullptr, 0, te);
    ASSERT_NE(loose, nullptr);
    ASSERT_EQ(te->owner, loose);
    ks_tefxdp *ring = reinterpret_cast<ks_tefxdp *>(&te);
    int status = -7, err = -7;
    ks_x_te_bnd_eps(te, f, 0.0, &ring, &status, &err);
    EXPECT_EQ(err, 5);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(ring, nullptr);
    EXPECT_EQ(log.routine, 4347);
    EXPECT_EQ(log.location, 5);
    EXPECT_EQ(log.kind, 904);
    ks_ob *ob = loose;
    ks_delete(&ob);
}

TEST_F(BndCrossSquare, BadArgumentsFail)
{
    ks_tedge *te = efx_free_edge({1, -1, 0}, {1, 1, 0});
    ks_tefxdp *ring = nullptr;
    int status = -7, err = -7;
    ks_x_te_bnd_eps(nullptr, f, 0.0, &ring, &status, &err);
    EXPECT_EQ(err, 1);
    EXPECT_EQ(status, 2);
    status = err = -7;
    ks_x_te_bnd_eps(te, nullptr, 0.0, &ring, &status, &err);
    EXPECT_EQ(err, 1);
    EXPECT_EQ(status, 2);
    for (double tol : {std::nan(""), static_cast<double>(INFINITY)}) {
        status = err = -7;
        ks_x_te_bnd_eps(te, f, tol, &ring, &status, &err);
        EXPECT_EQ(err, 1);
        EXPECT_EQ(status, 2);
        EXPECT_EQ(ring, nullptr);
    }
    status = err = -7;
    ks_x_te_bnd_eps(te, f, 0.0, nullptr, &status, &err);
    EXPECT_EQ(err, 1);
    err = -7;
    ks_x_te_bnd_eps(te, f, 0.0, &ring, nullptr, &err);
    EXPECT_EQ(err, 1);
    ks_x_te_bnd_eps(te, f, 0.0, &ring, &status, nullptr); // no flag: nothing
    efx_free_tedge(te);
}

// ------------------------------------------------------------ refused memory

namespace {

struct Snapshot {
    std::vector<double> t, bt;
    std::vector<int> in, out;
};

Snapshot snapshot(ks_tefxdp *ring)
{
    Snapshot s;
    for (ks_tefxdp *p : points_of(ring)) {
        s.t.push_back(p->t);
        s.bt.push_back(p->tefxd->bt);
        s.in.push_back(p->tefxd->side_in);
        s.out.push_back(p->tefxd->side_out);
    }
    return s;
}

} // namespace

TEST(BndCrossRefusals, EveryRefusalFailsWholeOrChangesNothing)
{
    struct Case {
        std::vector<double> A, B;
    };
    const std::vector<Case> cases = {
        {{1.5, 1, 0}, {1.5, -1, 0}},  // one side
        {{1, 1, 0}, {3, 3, 0}},       // through a vertex
        {{-1, 0, 0}, {1, 0, 0}},      // along part of a side
        {{-1, 0.3, 0}, {3, 1.7, 0}},  // across two sides
    };
    for (const Case &c : cases) {
        bool failed_once = false;
        Snapshot full;
        {
            KsCountingMemory mem;
            ks_face *f = efx_square_face();
            ks_tedge *te = efx_free_edge(c.A, c.B);
            ks_tefxdp *ring = nullptr;
            int status = 0, err = 0;
            ks_x_te_bnd_eps(te, f, 0.0, &ring, &status, &err);
            ASSERT_EQ(err, 0);
            full = snapshot(ring);
            ASSERT_FALSE(full.t.empty());
            ks_db_tefxdpl(&ring);
            efx_free_tedge(te);
            free_hand_face(f);
            EXPECT_EQ(mem.live(), 0u);
        }
        for (long k = 0; k < 100000; ++k) {
            KsCountingMemory mem;
            ks_face *f = efx_square_face();
            ks_tedge *te = efx_free_edge(c.A, c.B);
            mem.fail_once(k);
            ks_tefxdp *ring = reinterpret_cast<ks_tefxdp *>(&mem);
            int status = -7, err = -7;
            ks_x_te_bnd_eps(te, f, 0.0, &ring, &status, &err);
            const long refused = mem.refusals();
            mem.fail_once(-1);
            if (err != 0) {
                failed_once = true;
                EXPECT_EQ(status, 2) << k;
                EXPECT_EQ(ring, nullptr) << k;
            } else {
                // A refusal absorbed below (a cache not kept) must not
                // change the answer.
                EXPECT_EQ(status, 0) << k;
                Snapshot got = snapshot(ring);
                ASSERT_EQ(got.t.size(), full.t.size()) << "refusal " << k << " hidden";
                for (size_t i = 0; i < got.t.size(); ++i) {
                    EXPECT_NEAR(got.t[i], full.t[i], 1e-12) << k;
                    EXPECT_NEAR(got.bt[i], full.bt[i], 1e-12) << k;
                    EXPECT_EQ(got.in[i], full.in[i]) << k;
                    EXPECT_EQ(got.out[i], full.out[i]) << k;
                }
                ks_db_tefxdpl(&ring);
            }
            efx_free_tedge(te);
            free_hand_face(f);
            EXPECT_EQ(mem.live(), 0u) << "refusal " << k;
            EXPECT_EQ(mem.wrong_sizes(), 0) << k;
            if (!refused)
                break;
        }
        EXPECT_TRUE(failed_once) << "refusals of the crossing records must fail";
    }
}

// ------------------------------------------------------------ random straight edges

namespace {

// Exact crossings of the segment A -> B with the closed polygon (plane
// z = 0): the edge parameters (over [0, 1]) of the distinct meeting points.
// Segments in general position: no collinear sides.
std::vector<double> segment_polygon(const double *A, const double *B,
                                    const std::vector<std::vector<double>> &poly)
{
    std::vector<double> ts;
    const size_t n = poly.size();
    for (size_t i = 0; i < n; ++i) {
        const std::vector<double> &C = poly[i], &D = poly[(i + 1) % n];
        const double rx = B[0] - A[0], ry = B[1] - A[1], sx = D[0] - C[0], sy = D[1] - C[1];
        const double den = rx * sy - ry * sx;
        if (den == 0.0)
            continue;
        const double qx = C[0] - A[0], qy = C[1] - A[1];
        const double t = (qx * sy - qy * sx) / den, u = (qx * ry - qy * rx) / den;
        if (t >= 0 && t <= 1 && u >= 0 && u <= 1)
            ts.push_back(t);
    }
    std::sort(ts.begin(), ts.end());
    std::vector<double> distinct;
    for (double t : ts)
        if (distinct.empty() || t - distinct.back() > 1e-9)
            distinct.push_back(t);
    return distinct;
}

} // namespace

TEST_F(BndCross, RandomStraightEdgesMatchSegmentPolygonClipping)
{
    const std::vector<std::vector<std::vector<double>>> polys = {
        {{0, 0}, {2, 0}, {2, 2}, {0, 2}},
        efx_l_corners(),
    };
    std::mt19937 rng(4347);
    std::uniform_real_distribution<double> coord(-1.0, 3.0);
    for (const auto &poly : polys) {
        ks_face *f = efx_planar_face(poly, 0, 2, 0, 2);
        const std::vector<ks_tedge *> side = loop_of(f);
        for (int trial = 0; trial < 200; ++trial) {
            const double A[3] = {coord(rng), coord(rng), 0}, B[3] = {coord(rng), coord(rng), 0};
            const std::vector<double> want = segment_polygon(A, B, poly);
            ks_tedge *te = efx_free_edge({A[0], A[1], 0}, {B[0], B[1], 0});
            ks_tefxdp *ring = run(te, f);
            std::vector<ks_tefxdp *> pts = points_of(ring);
            ASSERT_EQ(pts.size(), want.size()) << trial;
            for (size_t i = 0; i < pts.size(); ++i) {
                EXPECT_NEAR(pts[i]->t, want[i], 1e-9) << trial;
                for (int k = 0; k < 2; ++k)
                    EXPECT_NEAR(pts[i]->P[k], A[k] + want[i] * (B[k] - A[k]), 1e-9) << trial;
                // The hit names a side through the point, at its parameter.
                const ks_tefxd *h = pts[i]->tefxd;
                ASSERT_NE(std::find(side.begin(), side.end(), h->bte), side.end());
                double Q[3];
                ks_eval_crv_0(h->bt, reinterpret_cast<ks_ob *>(h->bte->edge), Q);
                for (int k = 0; k < 3; ++k)
                    EXPECT_NEAR(Q[k], pts[i]->P[k], 1e-9) << trial;
                EXPECT_EQ(h->side_in, 100);
                EXPECT_EQ(h->side_out, 100);
            }
            ks_db_tefxdpl(&ring);
            efx_free_tedge(te);
        }
        free_hand_face(f);
    }
}
