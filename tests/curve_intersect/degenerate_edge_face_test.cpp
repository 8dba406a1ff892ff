// A degenerate trimming edge (the apex edge of a cone face) against planar
// faces: one crossing point per generator along which the plane leaves the
// apex into the cone face, checked against the exact generators; the empty
// answers, the statuses and refused allocations.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "topology/crossings/degenerate_edge_face.h"
#include "topology/crossings/face_edge_records.h"
#include "error_hooks.h"
#include "ks_test.h"
#include "ring_members.h"
#include "core/tolerance.h"
#include "object/topology/tedge_queries.h"
#include "topology_fixtures.h"
#include "vec3.h"

namespace {

using vec3::V3;
using vec3::dot;
using vec3::unit;

std::vector<ks_tefxdp *> points_of(ks_tefxdp *ring) { return ring_members(ring); }

const double kApex[3] = {0.0, 0.0, 0.0};

// The square [-2, 2]^2 (or the given corners) on the plane through O
// spanned by the horizontal direction at angle a and the z axis.
ks_face *vertical_plane_face(double a, const V3 &O = {0, 0, 0},
                             std::vector<std::vector<double>> corners = {{-2, -2}, {2, -2}, {2, 2}, {-2, 2}},
                             double lo = -2.0, double hi = 2.0)
{
    return topotest::pole_plane_face(O, {std::cos(a), std::sin(a), 0.0}, {0.0, 0.0, 1.0}, corners, lo, hi, lo,
                                     hi);
}

struct Call {
    ks_tefxdp *ring = reinterpret_cast<ks_tefxdp *>(1);
    int status = -7, err = 0;
    ks_tefxdp *returned = nullptr;
    Call(int i, const double *P, ks_tedge *te, ks_face *face, double tol = 1e-6)
    {
        returned = ks_x_te_sing_face_eps(i, P, te, face, tol, &ring, &status, &err);
    }
    ~Call() { ks_db_tefxdpl(&ring); }
    Call(const Call &) = delete;
    Call &operator=(const Call &) = delete;
};

} // namespace

TEST(DegenerateEdgeFace, FixtureApexEdgeIsDegenerate)
{
    topotest::PoleConeFace cone;
    double P[3] = {7, 7, 7};
    EXPECT_EQ(ks_q_te_sing(cone.apex, 1, P), 1);
    EXPECT_LT(std::hypot(P[0], P[1], P[2]), 1e-12);
}

// A plane through the cone's apex and axis cuts the cone along two
// generators, both leaving the apex into the cone face (z > 0): two crossing
// points at the apex, in rising parameter along the apex edge, each carrying
// its branch.
TEST(DegenerateEdgeFace, ConeApexAgainstPlaneThroughApex)
{
    for (double deg : {30.0, 200.0, 290.0}) {
        const double a = deg * M_PI / 180.0;
        topotest::PoleConeFace cone;
        ks_face *plane = vertical_plane_face(a);
        ASSERT_NE(plane, nullptr);
        {
            Call c(1, kApex, cone.apex, plane);
            EXPECT_EQ(c.status, 0) << deg;
            EXPECT_EQ(c.err, 0) << deg;
            EXPECT_EQ(c.returned, c.ring);
            std::vector<ks_tefxdp *> pts = points_of(c.ring);
            ASSERT_EQ(pts.size(), 2u) << deg;
            EXPECT_LT(pts[0]->t, pts[1]->t) << "rising along the apex edge";
            const V3 g[2] = {unit({std::cos(a), std::sin(a), 1.0}), unit({-std::cos(a), -std::sin(a), 1.0})};
            bool met[2] = {false, false};
            for (ks_tefxdp *p : pts) {
                ASSERT_NE(p->sing, nullptr);
                const V3 d = {p->sing->dir[0], p->sing->dir[1], p->sing->dir[2]};
                const int k = dot(d, g[0]) > dot(d, g[1]) ? 0 : 1;
                met[k] = true;
                EXPECT_NEAR(dot(d, g[k]), 1.0, 1e-9) << deg;
                EXPECT_EQ(p->code, 0);
                EXPECT_LT(std::hypot(p->P[0], p->P[1], p->P[2]), 1e-12);
                EXPECT_EQ(p->Q[0], 0.0);
                // On the cone: the generator's u at the apex row.
                EXPECT_EQ(p->uv[1], 0.0);
                const V3 on = srftest::eval(cone.face->srf, p->uv[0], 0.5);
                EXPECT_NEAR(dot(unit(on), g[k]), 1.0, 1e-9) << deg;
                EXPECT_EQ(p->t, p->uv[0]);
                EXPECT_EQ(p->s, p->uv[0]);
                EXPECT_EQ(p->s_twin, 1e11);
                EXPECT_EQ(p->uv_twin[0], 1e11);
                EXPECT_EQ(p->uv_twin[1], 1e11);
                for (int j = 0; j < 3; ++j) {
                    EXPECT_EQ(p->X[j], p->sing->nrmA[j]);
                    EXPECT_EQ(p->X[j + 3], 0.0);
                }
                EXPECT_EQ(p->work, 0);
                ks_tefxd *h = p->tefxd;
                ASSERT_NE(h, nullptr);
                EXPECT_EQ(h->next, h) << "one hit";
                EXPECT_EQ(h->face, plane);
                EXPECT_NEAR(h->uv[0], 0.0, 1e-9);
                EXPECT_NEAR(h->uv[1], 0.0, 1e-9);
                for (int j = 0; j < 3; ++j)
                    EXPECT_EQ(h->N[j], p->sing->dir[j]);
                EXPECT_EQ(h->tan, 0);
                EXPECT_EQ(h->tan_twin, 0);
                EXPECT_EQ(std::abs(h->side_in), 1) << deg;
                EXPECT_EQ(h->side_out, -h->side_in) << deg;
                EXPECT_EQ(h->side_in, p->sing->signA[0]);
                // Far inside the square: no boundary edge.
                EXPECT_EQ(h->bte, nullptr);
                EXPECT_EQ(h->bt, 1e11);
                EXPECT_EQ(h->dist, 1.0);
            }
            EXPECT_TRUE(met[0] && met[1]) << deg;
            // The two generators pass the plane in opposite senses.
            EXPECT_EQ(pts[0]->tefxd->side_in, -pts[1]->tefxd->side_in) << deg;
        }
        topotest::free_hand_face(plane);
    }
}

// The pole lying off the face's surface by more than tol, or on the
// surface but outside the face's trimming: empty ring, status 0.
TEST(DegenerateEdgeFace, PoleOffTheFaceGivesNothing)
{
    topotest::PoleConeFace cone;
    const double a = 0.5;
    const V3 n = {-std::sin(a), std::cos(a), 0.0};
    for (double off : {0.01, 1e-5}) {
        ks_face *plane = vertical_plane_face(a, {off * n[0], off * n[1], 0.0});
        Call c(1, kApex, cone.apex, plane, 1e-6);
        EXPECT_EQ(c.ring, nullptr) << off;
        EXPECT_EQ(c.status, 0) << off;
        EXPECT_EQ(c.err, 0) << off;
        topotest::free_hand_face(plane);
    }
    // Within tol of the surface it counts as on it.
    {
        ks_face *plane = vertical_plane_face(a, {1e-5 * n[0], 1e-5 * n[1], 0.0});
        Call c(1, kApex, cone.apex, plane, 1e-4);
        EXPECT_EQ(points_of(c.ring).size(), 2u);
        topotest::free_hand_face(plane);
    }
    // On the plane, but the face is a square far from the apex.
    {
        ks_face *plane = vertical_plane_face(a, {0, 0, 0}, {{5, 5}, {6, 5}, {6, 6}, {5, 6}}, -8, 8);
        Call c(1, kApex, cone.apex, plane);
        EXPECT_EQ(c.ring, nullptr);
        EXPECT_EQ(c.status, 0);
        EXPECT_EQ(c.err, 0);
        topotest::free_hand_face(plane);
    }
}

TEST(DegenerateEdgeFace, PedgeOfTwoSpansIsReported)
{
    ks_surface *s = anasrf::cone(0.0, 1.0).release();
    ks_tedge *te = ks_bld_te(nullptr, nullptr, nullptr, nullptr, 0.0, 0, -1, 1,
                             topotest::spline_curve(1, {0, 0.5, 1}, {{0, 0}, {0.5, 0}, {1, 0}}), 0.0, nullptr);
    ks_face *own = topotest::hand_face(s, 0, te);
    ks_face *plane = vertical_plane_face(0.5);
    {
        ErrorLog log;
        Call c(1, kApex, te, plane);
        EXPECT_EQ(ErrorLog::calls, 1);
        EXPECT_EQ(ErrorLog::routine, 7396);
        EXPECT_EQ(ErrorLog::location, 1);
        EXPECT_EQ(ErrorLog::kind, 904);
        EXPECT_EQ(c.ring, nullptr);
        EXPECT_EQ(c.status, 0);
        EXPECT_NE(c.err, 0);
    }
    topotest::free_hand_face(own);
    topotest::free_hand_face(plane);
}

TEST(DegenerateEdgeFace, Statuses)
{
    topotest::PoleConeFace cone;
    // 91: the face has no surface.
    {
        ks_face bare{};
        Call c(1, kApex, cone.apex, &bare);
        EXPECT_EQ(c.status, 91);
        EXPECT_EQ(c.ring, nullptr);
    }
    // 93: the side named is not collapsed on the edge's surface (the top
    // circle's pedge runs along v-max), so no branch can be computed.
    {
        ks_face *plane = vertical_plane_face(0.5);
        Call c(3, kApex, cone.top, plane);
        EXPECT_EQ(c.status, 93);
        EXPECT_EQ(c.ring, nullptr);
        EXPECT_EQ(c.err, 0);
        topotest::free_hand_face(plane);
    }
}

// Refusing each allocation in turn: an empty ring with a failure told by
// err or status and nothing left allocated, or the whole answer where the
// refusal was recovered from.
TEST(DegenerateEdgeFace, RefusedAllocations)
{
    topotest::PoleConeFace cone;
    ks_face *plane = vertical_plane_face(0.5);
    {
        // The nearest-point search keeps per-thread copies of the patches it
        // has seen; made here, they are not counted below.
        Call warm(1, kApex, cone.apex, plane);
        ASSERT_EQ(points_of(warm.ring).size(), 2u);
    }
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        mem.fail_once(k);
        ks_tefxdp *ring = nullptr;
        int status = 0, err = 0;
        {
            ErrorLog log;
            ks_x_te_sing_face_eps(1, kApex, cone.apex, plane, 1e-6, &ring, &status, &err);
        }
        const std::vector<ks_tefxdp *> pts = points_of(ring);
        ks_db_tefxdpl(&ring);
        if (mem.refusals() == 0) {
            EXPECT_EQ(pts.size(), 2u);
            EXPECT_EQ(status, 0);
            EXPECT_EQ(err, 0);
            EXPECT_EQ(mem.live(), 0u);
            break;
        }
        if (pts.empty())
            EXPECT_TRUE(err != 0 || status != 0) << k;
        else
            EXPECT_EQ(pts.size(), 2u) << k;
        EXPECT_EQ(mem.live(), 0u) << k;
    }
    topotest::free_hand_face(plane);
}

// The apex on the v-max side (a cone narrowing upwards to (0, 0, 1)): its
// apex edge runs backwards along u, so the branches are visited in falling
// u and their parameters on the edge are 1 - u, rising along the ring.
TEST(DegenerateEdgeFace, ApexOnTheVMaxSideRunsBackwards)
{
    ks_surface *s = anasrf::cone(1.0, 0.0).release();
    ks_tedge *bottom = ks_bld_te(nullptr, nullptr, nullptr, ks_crv_srf_e(s, 0), 0.0, 0, -1, 1,
                                 topotest::line({0, 0}, {1, 0}), 0.0, nullptr);
    ks_bld_te(bottom, nullptr, nullptr, ks_crv_srf_e(s, 1), 0.0, 0, -1, 1, topotest::line({1, 0}, {1, 1}), 0.0,
              nullptr);
    ks_tedge *apex = ks_bld_te(bottom, nullptr, nullptr, nullptr, 0.0, 0, -1, 1, topotest::line({1, 1}, {0, 1}),
                               0.0, nullptr);
    ks_bld_te(bottom, nullptr, nullptr, ks_crv_srf_e(s, 3), 0.0, 0, -1, 1, topotest::line({0, 1}, {0, 0}), 0.0,
              nullptr);
    ks_face *cone = topotest::hand_face(s, 0, bottom);
    double P[3] = {7, 7, 7};
    ASSERT_EQ(ks_q_te_sing(apex, 1, P), 3);
    EXPECT_LT(std::hypot(P[0], P[1], P[2] - 1.0), 1e-12);
    const double a = 0.4;
    ks_face *plane = vertical_plane_face(a, {0, 0, 1});
    {
        Call c(3, P, apex, plane);
        EXPECT_EQ(c.status, 0);
        EXPECT_EQ(c.err, 0);
        std::vector<ks_tefxdp *> pts = points_of(c.ring);
        ASSERT_EQ(pts.size(), 2u);
        EXPECT_LT(pts[0]->t, pts[1]->t);
        EXPECT_GT(pts[0]->uv[0], pts[1]->uv[0]) << "falling u";
        const V3 g[2] = {unit({std::cos(a), std::sin(a), -1.0}), unit({-std::cos(a), -std::sin(a), -1.0})};
        for (ks_tefxdp *p : pts) {
            EXPECT_NEAR(p->t, 1.0 - p->uv[0], 1e-15);
            EXPECT_EQ(p->s, p->t);
            EXPECT_EQ(p->uv[1], 1.0);
            const V3 d = {p->sing->dir[0], p->sing->dir[1], p->sing->dir[2]};
            EXPECT_NEAR(std::fmax(dot(d, g[0]), dot(d, g[1])), 1.0, 1e-9);
            // Side codes in the branch's order exchanged.
            EXPECT_EQ(p->tefxd->side_in, p->sing->signA[1]);
            EXPECT_EQ(p->tefxd->side_out, p->sing->signA[0]);
            EXPECT_EQ(std::abs(p->tefxd->side_in), 1);
        }
    }
    topotest::free_hand_face(plane);
    topotest::free_hand_face(cone);
}
