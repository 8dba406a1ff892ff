// One curve on a face against one trimming edge.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ks_test.h"
#include "refused_allocations.h"
#include "topology_fixtures.h"
#include "numerics/vector.h"
#include "object/model/generic.h"
#include "topology/crossings/curve_boundary_crossings.h"
#include "topology/crossings/pcurve_tedge_crossings.h"

using namespace topotest;

namespace {

std::vector<const ks_2cvxbnd *> records(const ks_2cvxbnd *ring)
{
    std::vector<const ks_2cvxbnd *> out;
    const ks_2cvxbnd *c = ring;
    for (int i = 0; c && i < 100; ++i) {
        out.push_back(c);
        c = c->next;
        if (c == ring)
            break;
    }
    return out;
}

struct Curves {
    ks_curve *uv = nullptr, *xyz = nullptr;
    ~Curves()
    {
        for (ks_ob *o : std::vector<ks_ob *>{uv, xyz})
            if (o)
                ks_delete(&o);
    }
};

// On the plane face over [0, 2] x [0, 2] (the uv point is the 3-D point) the
// same polyline as a uv curve and as a 3-D curve, over the given breaks.
void polyline(Curves &c, const std::vector<double> &breaks, const std::vector<std::vector<double>> &uv)
{
    std::vector<std::vector<double>> xyz;
    for (const auto &p : uv)
        xyz.push_back({p[0], p[1], 0.0});
    c.uv = spline_curve(1, breaks, uv);
    c.xyz = spline_curve(1, breaks, xyz);
}

ks_face *square2() { return polygon_face({{0, 0}, {2, 0}, {2, 2}, {0, 2}}, 0, 0, 2, 0, 2); }

} // namespace

TEST(CurveAgainstTedge, MissingInputsAndApartBoxesGiveNull)
{
    KsCountingMemory mem;
    ks_face *face = square2();
    ks_tedge *bottom = face->ob->te0;
    {
        Curves far;
        polyline(far, {0, 1}, {{0.5, 1.0}, {1.5, 1.8}}); // 1 above the bottom side
        EXPECT_EQ(ks_pcrv_x_te(far.uv, far.xyz, bottom, 0.01), nullptr);
        EXPECT_EQ(ks_pcrv_x_te(nullptr, far.xyz, bottom, 0.01), nullptr);
    }
    Curves c;
    polyline(c, {0, 1}, {{0.5, -0.5}, {0.5, 0.5}});
    EXPECT_EQ(ks_pcrv_x_te(nullptr, nullptr, bottom, 0.01), nullptr);
    EXPECT_EQ(ks_pcrv_x_te(c.uv, c.xyz, nullptr, 0.01), nullptr);
    EXPECT_EQ(ks_pcrv_x_te(c.uv, c.xyz, bottom, std::nan("")), nullptr);
    EXPECT_EQ(ks_pcrv_x_te(c.uv, c.xyz, bottom, INFINITY), nullptr);
    // A trimming edge in no loop has no surface to work on.
    ks_tedge *loose = efx_free_edge({0, 0, 0}, {2, 0, 0});
    loose->pedge = line({0, 0}, {2, 0});
    EXPECT_EQ(ks_pcrv_x_te(c.uv, c.xyz, loose, 0.01), nullptr);
    efx_free_tedge(loose);
    // Only a 3-D curve against an edge with a 3-D curve: nothing can be
    // placed on the uv curve.
    EXPECT_EQ(ks_pcrv_x_te(nullptr, c.xyz, bottom, 0.01), nullptr);
    free_hand_face(face);
}

TEST(CurveAgainstTedge, PlainCrossing)
{
    ks_face *face = square2();
    ks_tedge *bottom = face->ob->te0;
    Curves c;
    polyline(c, {0, 1}, {{0.5, -0.5}, {0.5, 0.5}});
    for (bool with3d : {true, false}) {
        ks_2cvxbnd *ring = ks_pcrv_x_te(c.uv, with3d ? c.xyz : nullptr, bottom, 0.01);
        auto r = records(ring);
        ASSERT_EQ(r.size(), 1u) << with3d;
        EXPECT_EQ(r[0]->face, face);
        EXPECT_EQ(r[0]->te, bottom);
        EXPECT_NEAR(r[0]->t, 0.5, 1e-9);
        EXPECT_NEAR(r[0]->t3d, 0.5, 1e-9);
        EXPECT_NEAR(r[0]->uv[0], 0.5, 1e-9);
        EXPECT_NEAR(r[0]->uv[1], 0.0, 1e-9);
        EXPECT_NEAR(r[0]->pe_t, 0.25, 1e-9); // the side runs over [0, 1] from (0,0) to (2,0)
        EXPECT_NEAR(r[0]->te_t, 0.25, 1e-9);
        EXPECT_NEAR(r[0]->te_P[0], 0.5, 1e-9);
        EXPECT_NEAR(r[0]->P3d[0], 0.5, 1e-9);
        EXPECT_NEAR(r[0]->dist3d, 0.0, 1e-9);
        EXPECT_EQ(r[0]->tw_t, KS_2CVXBND_UNSET); // no twin
        EXPECT_EQ(r[0]->by_uv, 1);
        EXPECT_NE(r[0]->from, 0);
        EXPECT_NE(r[0]->to, 0);
        ks_db_2cvxbnd(&ring);
    }
    free_hand_face(face);
}

TEST(CurveAgainstTedge, RunningAlongAnEdgeGivesTheStretchEnds)
{
    ks_face *face = square2();
    ks_tedge *bottom = face->ob->te0;
    Curves c;
    // Up onto the bottom side, along it from u 0.6 to 1.4, down again.
    polyline(c, {0, 1, 2, 3}, {{0.5, -0.5}, {0.6, 0}, {1.4, 0}, {1.5, -0.5}});
    ks_2cvxbnd *ring = ks_pcrv_x_te(c.uv, c.xyz, bottom, 0.01);
    auto r = records(ring);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_NEAR(r[0]->t, 1.0, 1e-6);
    EXPECT_NEAR(r[1]->t, 2.0, 1e-6);
    EXPECT_EQ(r[0]->to, 0);
    EXPECT_EQ(r[1]->from, 0);
    EXPECT_NE(r[0]->from, 0);
    EXPECT_NE(r[1]->to, 0);
    EXPECT_NEAR(r[0]->pe_t, 0.3, 1e-6);
    EXPECT_NEAR(r[1]->pe_t, 0.7, 1e-6);
    // The stretch comes from the 3-D intersection.
    EXPECT_EQ(r[0]->by_uv, 0);
    EXPECT_EQ(r[1]->by_uv, 0);
    ks_db_2cvxbnd(&ring);
    // The uv curve alone finds the same stretch.
    ring = ks_pcrv_x_te(c.uv, nullptr, bottom, 0.01);
    r = records(ring);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_NEAR(r[0]->t, 1.0, 1e-6);
    EXPECT_NEAR(r[1]->t, 2.0, 1e-6);
    EXPECT_EQ(r[0]->to, 0);
    EXPECT_EQ(r[1]->from, 0);
    ks_db_2cvxbnd(&ring);
    free_hand_face(face);
}

TEST(CurveAgainstTedge, CurveStartingOnAnEdge)
{
    ks_face *face = square2();
    ks_tedge *bottom = face->ob->te0;
    Curves c;
    polyline(c, {0, 1}, {{0.5, 0.0}, {0.5, 1.0}});
    ks_2cvxbnd *ring = ks_pcrv_x_te(c.uv, c.xyz, bottom, 0.01);
    auto r = records(ring);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_NEAR(r[0]->t, 0.0, 1e-9);
    EXPECT_EQ(r[0]->from, 5);
    EXPECT_NE(r[0]->to, 0);
    EXPECT_NEAR(r[0]->pe_t, 0.25, 1e-9);
    ks_db_2cvxbnd(&ring);
    free_hand_face(face);
}

TEST(CurveAgainstTedge, PoleEdgeMetByA3DCurve)
{
    PoleConeFace cone; // the apex edge has no 3-D curve
    // A straight line through the apex (0, 0, 0).
    ks_curve *c3 = line({-0.5, 0.0, 0.0}, {0.5, 0.0, 0.0});
    ks_2cvxbnd *ring = ks_pcrv_x_te(nullptr, c3, cone.apex, 1e-3);
    auto r = records(ring);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0]->te, cone.apex);
    EXPECT_EQ(r[0]->te_t, KS_2CVXBND_UNSET);
    EXPECT_EQ(r[0]->tw_t, KS_2CVXBND_UNSET);
    EXPECT_EQ(r[0]->tw_uv[0], KS_2CVXBND_UNSET);
    EXPECT_EQ(r[0]->tw_uv[1], KS_2CVXBND_UNSET);
    EXPECT_EQ(r[0]->t, KS_2CVXBND_UNSET); // no uv curve
    EXPECT_DOUBLE_EQ(r[0]->pe_t, 0.5);     // the middle of the apex pcurve
    EXPECT_NEAR(r[0]->pe_uv[0], 0.5, 1e-12);
    EXPECT_NEAR(r[0]->pe_uv[1], 0.0, 1e-12);
    EXPECT_NEAR(r[0]->t3d, 0.5, 1e-6);
    EXPECT_NEAR(ks_v_len(r[0]->te_P, 3), 0.0, 1e-12);
    EXPECT_NEAR(r[0]->dist3d, 0.0, 1e-6);
    EXPECT_EQ(r[0]->from, 1);
    EXPECT_EQ(r[0]->to, 1);
    EXPECT_EQ(r[0]->by_uv, 0);
    ks_db_2cvxbnd(&ring);

    // Farther than tol from the apex: nothing.
    ks_curve *off = line({-0.5, 0.0, 0.01}, {0.5, 0.0, 0.01});
    EXPECT_EQ(ks_pcrv_x_te(nullptr, off, cone.apex, 1e-3), nullptr);
    for (ks_ob *o : std::vector<ks_ob *>{c3, off})
        ks_delete(&o);
}

TEST(CurveAgainstTedge, CrossingAtAClosedEdgesSeamGivesOneRecord)
{
    PoleConeFace cone; // the top edge is the closed circle at z = 1, seam (1, 0, 1)
    // Up the generator u = 0 through the seam point: uv (0, 0.5) -> (0, 1.5)
    // is the straight 3-D line (0.5, 0, 0.5) -> (1.5, 0, 1.5).
    Curves c;
    c.uv = line({0.0, 0.5}, {0.0, 1.5});
    c.xyz = line({0.5, 0.0, 0.5}, {1.5, 0.0, 1.5});
    ks_2cvxbnd *ring = ks_pcrv_x_te(c.uv, c.xyz, cone.top, 1e-4);
    auto r = records(ring);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_NEAR(r[0]->t, 0.5, 1e-6);
    EXPECT_NEAR(r[0]->P3d[0], 1.0, 1e-6);
    EXPECT_NEAR(r[0]->P3d[2], 1.0, 1e-6);
    // The top pcurve runs from (1, 1) to (0, 1): the curve is at its end.
    EXPECT_NEAR(r[0]->pe_uv[0], 0.0, 1e-6);
    EXPECT_NEAR(r[0]->pe_t, 1.0, 1e-6);
    ks_db_2cvxbnd(&ring);
}

TEST(CurveAgainstTedge, RefusedMemoryGivesNullOrTheWholeResult)
{
    ks_face *face = square2();
    ks_tedge *bottom = face->ob->te0;
    Curves c;
    polyline(c, {0, 1, 2, 3}, {{0.5, -0.5}, {0.6, 0}, {1.4, 0}, {1.5, -0.5}});
    std::vector<double> want;
    {
        ks_2cvxbnd *ring = ks_pcrv_x_te(c.uv, c.xyz, bottom, 0.01);
        for (auto *r : records(ring))
            want.push_back(r->t);
        ks_db_2cvxbnd(&ring);
    }
    ASSERT_EQ(want.size(), 2u);
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        mem.fail_once(k);
        ks_2cvxbnd *ring = ks_pcrv_x_te(c.uv, c.xyz, bottom, 0.01);
        const bool refused = mem.refusals() != 0;
        if (ring) {
            // A refusal deep inside a search may only cost that search's
            // point; a ring handed back is never a half-built one.
            auto r = records(ring);
            if (!refused) {
                ASSERT_EQ(r.size(), want.size());
                for (size_t i = 0; i < r.size(); ++i)
                    EXPECT_NEAR(r[i]->t, want[i], 1e-9);
            }
            ks_db_2cvxbnd(&ring);
        }
        mem.fail_from(-1);
        EXPECT_EQ(mem.live(), 0u) << k;
        if (!refused) {
            EXPECT_GT(k, 20); // the sweep reached the intersections
            break;
        }
        ASSERT_LT(k, 100000);
    }
    free_hand_face(face);
}
