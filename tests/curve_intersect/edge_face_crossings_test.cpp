// Trimming edge against face: dispatch, the general path on a curved face
// (piercing, touching, crossings at the edge's ends), the boundary pass and
// refused allocations.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "topology/crossings/edge_face_crossings.h"
#include "topology/crossings/face_edge_records.h"
#include "core/tolerance.h"
#include "object/parametric/parametric.h"
#include "ks_test.h"
#include "ring_members.h"
#include "topology_fixtures.h"

namespace {

std::vector<ks_tefxdp *> points_of(ks_tefxdp *ring) { return ring_members(ring); }

struct Result {
    ks_tefxdp *ring = nullptr;
    int status = -7, err = -7;
    ~Result() { ks_db_tefxdpl(&ring); }
};

void cross(ks_tedge *te, ks_face *f, double tol, Result &r)
{
    ks_x_te_face_eps(te, f, tol, &r.ring, &r.status, &r.err);
}

// Height of the bump fixture at (x, y).
double bump_z(double h, double x, double y) { return 16.0 * h * x * (1 - x) * y * (1 - y); }

struct EdgeFace : BalancedMemoryTest {};

TEST_F(EdgeFace, NullEdgeOrFace)
{
    ks_face *f = topotest::efx_square_face();
    ks_tedge *te = topotest::efx_free_edge({1, 1, 1}, {1, 1, -1});
    {
        ks_tefxdp *ring = reinterpret_cast<ks_tefxdp *>(&ring);
        int status = -7, err = -7;
        ks_x_te_face_eps(nullptr, f, 0.0, &ring, &status, &err);
        EXPECT_EQ(ring, nullptr);
        EXPECT_EQ(status, 1);
        EXPECT_EQ(err, 0);
    }
    {
        Result r;
        cross(te, nullptr, 0.0, r);
        EXPECT_EQ(r.ring, nullptr);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, 0);
    }
    topotest::efx_free_tedge(te);
    topotest::free_hand_face(f);
}

// A tolerance that is not a number is refused.
TEST_F(EdgeFace, NanToleranceRefused)
{
    ks_face *f = topotest::efx_square_face();
    ks_tedge *te = topotest::efx_free_edge({1, 1, 1}, {1, 1, -1});
    Result r;
    cross(te, f, std::nan(""), r);
    EXPECT_EQ(r.ring, nullptr);
    EXPECT_NE(r.err, 0);
    topotest::efx_free_tedge(te);
    topotest::free_hand_face(f);
}

// An edge without 3-D curve that is not collapsed on a pole meets nothing.
TEST_F(EdgeFace, EdgeWithoutCurveOffPole)
{
    ks_face *f = topotest::efx_square_face();
    ks_tedge *free_pedge = topotest::tedge(topotest::line({0, 0}, {1, 1}), nullptr);
    ks_tedge *side = f->ob->te0; // the square's bottom, without its 3-D curve for a moment
    ks_curve *keep = side->edge;
    side->edge = nullptr;
    for (ks_tedge *te : {free_pedge, side}) {
        Result r;
        cross(te, f, 0.0, r);
        EXPECT_EQ(r.ring, nullptr);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, 0);
    }
    side->edge = keep;
    topotest::efx_free_tedge(free_pedge);
    topotest::free_hand_face(f);
}

// A vertical line through the bump's curved surface: one crossing where the
// surface is, down through the normal's side to the other.  Tolerances
// below KS_tol_dist give the same answer as KS_tol_dist.
TEST_F(EdgeFace, PiercingCurvedFace)
{
    const double h = 0.25, x = 0.3, y = 0.6, zc = bump_z(h, x, y);
    ks_face *f = topotest::efx_bump_face(h);
    ks_tedge *te = topotest::efx_free_edge({x, y, 1}, {x, y, -1});
    for (double tol : {KS_tol_dist, 0.0, -3.0, 1e-9}) {
        Result r;
        cross(te, f, tol, r);
        EXPECT_EQ(r.err, 0);
        EXPECT_EQ(r.status, 0);
        const auto pts = points_of(r.ring);
        ASSERT_EQ(pts.size(), 1u) << tol;
        EXPECT_NEAR(pts[0]->t, (1 - zc) / 2, 1e-9);
        EXPECT_NEAR(pts[0]->P[2], zc, 1e-9);
        const ks_tefxd *hit = pts[0]->tefxd;
        EXPECT_NEAR(hit->uv[0], x, 1e-8);
        EXPECT_NEAR(hit->uv[1], y, 1e-8);
        EXPECT_EQ(hit->side_in, 1);
        EXPECT_EQ(hit->side_out, -1);
        EXPECT_EQ(hit->bte, nullptr);
        EXPECT_EQ(pts[0]->code, 0);
    }
    topotest::efx_free_tedge(te);
    topotest::free_hand_face(f);
}

// With a 3-D curve that is not exact (e_tol above 0) the crossing is
// refined by the Newton iteration onto edge and surface.  The vertical edges
// of a cube standing at (0.3, 0.6) and (1.3, 0.6) from z = -0.5 to 0.5, the
// first piercing the bump, the second beside it.
TEST_F(EdgeFace, InexactCurveRefined)
{
    const double h = 0.25, x = 0.3, y = 0.6, zc = bump_z(h, x, y);
    ks_face *f = topotest::efx_bump_face(h);
    {
        topotest::CubeShell cube({x, y, -0.5});
        int found = 0;
        for (ks_tedge *e : cube.edges()) {
            double A[3], B[3];
            if (!e->edge || ks_eval1_0(0.0, e->edge, A) < 0 || ks_eval1_0(1.0, e->edge, B) < 0 || A[2] == B[2] ||
                A[1] != y)
                continue;
            e->e_tol = 1e-5;
            Result r;
            cross(e, f, 0.0, r);
            EXPECT_EQ(r.err, 0);
            const auto pts = points_of(r.ring);
            if (A[0] != x) {
                EXPECT_EQ(pts.size(), 0u);
                continue;
            }
            ++found;
            ASSERT_EQ(pts.size(), 1u);
            EXPECT_NEAR(pts[0]->P[2], zc, 1e-9);
            EXPECT_NEAR(pts[0]->t, (zc - A[2]) / (B[2] - A[2]), 1e-9);
            EXPECT_NEAR(pts[0]->tefxd->uv[0], x, 1e-8);
            EXPECT_NEAR(pts[0]->tefxd->uv[1], y, 1e-8);
            const int in = A[2] > zc ? 1 : -1;
            EXPECT_EQ(pts[0]->tefxd->side_in, in);
            EXPECT_EQ(pts[0]->tefxd->side_out, -in);
        }
        EXPECT_EQ(found, 1);
    }
    topotest::free_hand_face(f);
}

// Piercing the bump's surface beyond its loop: nothing.
TEST_F(EdgeFace, PiercingBesideTheTrimming)
{
    ks_face *f = topotest::efx_bump_face(0.25);
    ks_tedge *te = topotest::efx_free_edge({1.5, 0.5, 1}, {1.5, 0.5, -1});
    Result r;
    cross(te, f, 0.0, r);
    EXPECT_EQ(r.err, 0);
    EXPECT_EQ(r.ring, nullptr);
    topotest::efx_free_tedge(te);
    topotest::free_hand_face(f);
}

// A horizontal line touching the bump at its top from above: a touch (2, 2),
// seen from a flipped face as (-2, -2).
TEST_F(EdgeFace, TangentialTouch)
{
    const double h = 0.25;
    ks_face *f = topotest::efx_bump_face(h);
    ks_face *g = topotest::efx_bump_face(h, 1);
    ks_tedge *te = topotest::efx_free_edge({-0.5, 0.5, h}, {1.5, 0.5, h});
    for (ks_face *face : {f, g}) {
        Result r;
        cross(te, face, 0.0, r);
        EXPECT_EQ(r.err, 0);
        const auto pts = points_of(r.ring);
        ASSERT_EQ(pts.size(), 1u);
        EXPECT_NEAR(pts[0]->t, 0.5, 1e-5);
        const int s = face == f ? 2 : -2;
        EXPECT_EQ(pts[0]->tefxd->side_in, s);
        EXPECT_EQ(pts[0]->tefxd->side_out, s);
    }
    topotest::efx_free_tedge(te);
    topotest::free_hand_face(f);
    topotest::free_hand_face(g);
}

// An open edge starting (ending) on the surface: no side before (after) it.
TEST_F(EdgeFace, CrossingAtEdgeEnds)
{
    const double h = 0.25, x = 0.4, y = 0.3, zc = bump_z(h, x, y);
    ks_face *f = topotest::efx_bump_face(h);
    ks_tedge *from = topotest::efx_free_edge({x, y, zc}, {x, y, -1}, 1.0, 3.0);
    ks_tedge *to = topotest::efx_free_edge({x, y, 1}, {x, y, zc}, 1.0, 3.0);
    {
        Result r;
        cross(from, f, 0.0, r);
        EXPECT_EQ(r.err, 0);
        const auto pts = points_of(r.ring);
        ASSERT_EQ(pts.size(), 1u);
        EXPECT_EQ(pts[0]->t, 1.0);
        EXPECT_EQ(pts[0]->tefxd->side_in, 0);
        EXPECT_EQ(pts[0]->tefxd->side_out, -1);
    }
    {
        Result r;
        cross(to, f, 0.0, r);
        EXPECT_EQ(r.err, 0);
        const auto pts = points_of(r.ring);
        ASSERT_EQ(pts.size(), 1u);
        EXPECT_EQ(pts[0]->t, 3.0);
        EXPECT_EQ(pts[0]->tefxd->side_in, 1);
        EXPECT_EQ(pts[0]->tefxd->side_out, 0);
    }
    topotest::efx_free_tedge(from);
    topotest::free_hand_face(f);
    topotest::efx_free_tedge(to);
}

// Refuses each allocation of one call in turn: every refused run fails
// whole (no ring, an error) or still gives the full answer, and leaves
// nothing allocated; the run without a refusal gives the full answer.
void expect_refusals_fail_whole(ks_tedge *te, ks_face *f, const char *what)
{
    size_t full = 0;
    {
        Result r;
        cross(te, f, 0.0, r);
        ASSERT_EQ(r.err, 0) << what;
        full = points_of(r.ring).size();
        ASSERT_GT(full, 0u) << what;
    }
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        mem.fail_once(k);
        ks_tefxdp *ring = nullptr;
        int status = -7, err = 0;
        ks_x_te_face_eps(te, f, 0.0, &ring, &status, &err);
        if (mem.refusals() == 0) {
            EXPECT_EQ(err, 0) << what;
            EXPECT_EQ(points_of(ring).size(), full) << what;
            ks_db_tefxdpl(&ring);
            EXPECT_EQ(mem.live(), 0u) << what;
            break;
        }
        // A refusal that a called routine absorbs without harm may still
        // give the full answer; anything else is a failure of the whole.
        if (err == 0) {
            EXPECT_EQ(points_of(ring).size(), full) << what << " " << k;
        } else {
            EXPECT_EQ(ring, nullptr) << what << " " << k;
        }
        ks_db_tefxdpl(&ring);
        EXPECT_EQ(mem.live(), 0u) << what << " " << k;
    }
}

TEST(EdgeFaceMemory, RefusedAllocationsFailWhole)
{
    ks_face *f = topotest::efx_bump_face(0.25);
    ks_tedge *pierce = topotest::efx_free_edge({0.3, 0.6, 1}, {0.3, 0.6, -1});
    ks_tedge *along = topotest::efx_free_edge({0.25, 0, 0}, {0.75, 0, 0});
    expect_refusals_fail_whole(pierce, f, "piercing");
    expect_refusals_fail_whole(along, f, "along the boundary");
    topotest::efx_free_tedge(pierce);
    topotest::efx_free_tedge(along);
    topotest::free_hand_face(f);
}

// An edge of a shell: its parameters on its own and twin faces are part of
// the answer.
TEST(EdgeFaceMemory, RefusedAllocationsFailWholeForShellEdge)
{
    topotest::CubeShell cube;
    ks_face *f = topotest::efx_planar_face_at({{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}, 0.5, -1, 1, -1, 1);
    ks_face *bump = topotest::efx_bump_face(0.25);
    int tried = 0;
    for (ks_tedge *e : cube.edges()) {
        double A[3], B[3];
        if (e->edge && e->twin && ks_eval1_0(0.0, e->edge, A) >= 0 && ks_eval1_0(1.0, e->edge, B) >= 0 &&
            A[2] != B[2] && tried++ == 0)
            expect_refusals_fail_whole(e, f, "vertical cube edge against plane");
    }
    EXPECT_EQ(tried, 4);
    topotest::free_hand_face(f);
    topotest::free_hand_face(bump);
}

} // namespace

namespace {

// In the bump's surface along part of its bottom side: the boundary pass
// gives where the run along the boundary edge starts and ends.
TEST_F(EdgeFace, AlongPartOfBoundaryEdgeOnCurvedFace)
{
    ks_face *f = topotest::efx_bump_face(0.25);
    ks_tedge *te = topotest::efx_free_edge({0.25, 0, 0}, {0.75, 0, 0});
    Result r;
    cross(te, f, 0.0, r);
    EXPECT_EQ(r.err, 0);
    const auto pts = points_of(r.ring);
    ASSERT_EQ(pts.size(), 2u);
    EXPECT_EQ(pts[0]->t, 0.0);
    EXPECT_EQ(pts[1]->t, 1.0);
    for (const ks_tefxdp *p : pts) {
        ASSERT_NE(p->tefxd, nullptr);
        EXPECT_EQ(p->tefxd->bte, f->ob->te0);
        EXPECT_EQ(p->code, 0);
    }
    EXPECT_NEAR(pts[0]->tefxd->bt, 0.25, 1e-9);
    EXPECT_NEAR(pts[1]->tefxd->bt, 0.75, 1e-9);
    EXPECT_EQ(pts[0]->tefxd->side_in, 0);
    EXPECT_EQ(pts[0]->tefxd->side_out, 4);
    EXPECT_EQ(pts[1]->tefxd->side_in, 4);
    EXPECT_EQ(pts[1]->tefxd->side_out, 0);
    topotest::efx_free_tedge(te);
    topotest::free_hand_face(f);
}

// Parallel to the bump's bottom side at 5e-5 above or below it: within the
// caller's tolerance 1e-3 the intersection sees the edge along the surface,
// but every point is off the surface by more than KS_tol_dist on one side:
// the edge only grazes the face.  At 5e-7 it lies on it, along the side.
TEST_F(EdgeFace, GrazingOffToOneSide)
{
    ks_face *f = topotest::efx_bump_face(0.25);
    for (double z : {5e-5, -5e-5, 5e-7}) {
        ks_tedge *te = topotest::efx_free_edge({0.25, 0, z}, {0.75, 0, z});
        Result r;
        cross(te, f, 1e-3, r);
        EXPECT_EQ(r.err, 0);
        const auto pts = points_of(r.ring);
        if (std::fabs(z) > KS_tol_dist) {
            EXPECT_EQ(r.ring, nullptr) << z;
        } else {
            ASSERT_EQ(pts.size(), 2u);
            EXPECT_EQ(pts[0]->tefxd->side_out, 4);
            EXPECT_EQ(pts[1]->tefxd->side_in, 4);
        }
        topotest::efx_free_tedge(te);
    }
    topotest::free_hand_face(f);
}

// An edge from a vertex under a low bump out across its side y = 0, within
// the tolerance of the surface all the way to that side and coming closer
// towards it: it grazes the face from below, the crossings at its vertex
// and at the side are touches from below (-2), not the ends of a stretch
// lying on the face (3).  The same edge raised onto the surface at its
// vertex, and one keeping almost its distance, do lie on it.
TEST_F(EdgeFace, EdgeFromAVertexGrazingToTheBoundary)
{
    // z = 1e-5 y (1 - y) along x = 0.5: 4.75e-7 at y = 0.05.
    const double h = 2.5e-6;
    ks_face *f = topotest::efx_bump_face(h);
    struct Case {
        double z0, z1; // heights at y = 0.05 and y = -0.1
        int side;      // the code of the stretch over the face
    } cases[] = {
        {-2e-7, -2e-7, -2},         // 6.75e-7 below at the vertex, 2e-7 at the side
        {4.75e-7, -1.425e-6, 3},    // on the surface at the vertex
        {-2.5e-8, -1.15e-6, 3},     // 5e-7 below at the vertex, 4e-7 at the side
    };
    for (const Case &c : cases) {
        ks_tedge *te = topotest::efx_free_edge({0.5, 0.05, c.z0}, {0.5, -0.1, c.z1});
        Result r;
        cross(te, f, 0.0, r);
        EXPECT_EQ(r.err, 0);
        const auto pts = points_of(r.ring);
        ASSERT_EQ(pts.size(), 2u) << c.z0;
        EXPECT_EQ(pts[0]->t, 0.0) << c.z0;
        EXPECT_NEAR(pts[1]->P[1], 0.0, 1e-9) << c.z0;
        EXPECT_EQ(pts[1]->tefxd->bte, f->ob->te0) << c.z0;
        EXPECT_EQ(pts[0]->tefxd->side_in, 0) << c.z0;
        EXPECT_EQ(pts[0]->tefxd->side_out, c.side) << c.z0;
        EXPECT_EQ(pts[1]->tefxd->side_in, c.side) << c.z0;
        topotest::efx_free_tedge(te);
    }
    topotest::free_hand_face(f);
}

// A vertical edge with one end a distance d below or above the bump (at a
// point where the surface is at height zc).  Within the tolerance the end
// is on the face and the crossing is there, with no side beyond the end.
// Farther off, the end is not on the face, even where the intersection's
// search (which looks a little beyond the tolerance, not to miss a point)
// still sees it near: an edge reaching through the surface crosses it once
// inside, from one side to the other; an edge stopping short meets
// nothing.
TEST_F(EdgeFace, EndJustOffTheFace)
{
    const double h = 0.25, x = 0.4, y = 0.3, zc = bump_z(h, x, y);
    ks_face *f = topotest::efx_bump_face(h);
    for (double d : {5e-7, 1.5e-6, 2e-6, 3e-6}) {
        const bool on = d <= KS_tol_dist;
        // Up from d below the surface to z = 1: through it.
        {
            ks_tedge *te = topotest::efx_free_edge({x, y, zc - d}, {x, y, 1});
            Result r;
            cross(te, f, 0.0, r);
            EXPECT_EQ(r.err, 0);
            const auto pts = points_of(r.ring);
            ASSERT_EQ(pts.size(), 1u) << "up from below " << d;
            // At the end the point is the edge's vertex.
            EXPECT_NEAR(pts[0]->P[2], on ? zc - d : zc, 1e-9) << d;
            EXPECT_NEAR(pts[0]->t, on ? 0.0 : d / (1 - zc + d), 1e-9) << d;
            EXPECT_EQ(pts[0]->tefxd->side_in, on ? 0 : -1) << d;
            EXPECT_EQ(pts[0]->tefxd->side_out, 1) << d;
            topotest::efx_free_tedge(te);
        }
        // Down from z = 1 to d below the surface: through it.
        {
            ks_tedge *te = topotest::efx_free_edge({x, y, 1}, {x, y, zc - d});
            Result r;
            cross(te, f, 0.0, r);
            EXPECT_EQ(r.err, 0);
            const auto pts = points_of(r.ring);
            ASSERT_EQ(pts.size(), 1u) << "down to below " << d;
            EXPECT_NEAR(pts[0]->P[2], on ? zc - d : zc, 1e-9) << d;
            EXPECT_NEAR(pts[0]->t, on ? 1.0 : (1 - zc) / (1 - zc + d), 1e-9) << d;
            EXPECT_EQ(pts[0]->tefxd->side_in, 1) << d;
            EXPECT_EQ(pts[0]->tefxd->side_out, on ? 0 : -1) << d;
            topotest::efx_free_tedge(te);
        }
        // Down from z = 1 to d above the surface: short of it.
        {
            ks_tedge *te = topotest::efx_free_edge({x, y, 1}, {x, y, zc + d});
            Result r;
            cross(te, f, 0.0, r);
            EXPECT_EQ(r.err, 0);
            const auto pts = points_of(r.ring);
            if (on) {
                ASSERT_EQ(pts.size(), 1u) << "down to above " << d;
                EXPECT_EQ(pts[0]->t, 1.0);
                EXPECT_EQ(pts[0]->tefxd->side_in, 1);
                EXPECT_EQ(pts[0]->tefxd->side_out, 0);
            } else {
                EXPECT_EQ(r.ring, nullptr) << "down to above " << d;
            }
            topotest::efx_free_tedge(te);
        }
    }
    topotest::free_hand_face(f);
}

// Seeded random steep segments from z = 1 down to z = -1 against the bump:
// where the surface's polynomial z = 16 h u (1 - u) v (1 - v), solved along
// the segment by bisection, meets it inside the unit square there is one
// crossing from the normal's side to the other, elsewhere none.
TEST_F(EdgeFace, RandomSegmentsAgainstBumpMatchTheGraph)
{
    const double h = 0.25;
    ks_face *f = topotest::efx_bump_face(h);
    std::mt19937 gen(4013u);
    std::uniform_real_distribution<double> xy(-0.2, 1.2), d(-0.3, 0.3);
    int met = 0, missed = 0;
    for (int i = 0; i < 40; ++i) {
        const double x0 = xy(gen), y0 = xy(gen), x1 = x0 + d(gen), y1 = y0 + d(gen);
        auto at = [&](double t, double *P) {
            P[0] = x0 + t * (x1 - x0);
            P[1] = y0 + t * (y1 - y0);
            P[2] = 1 - 2 * t;
        };
        // z - surface height falls along the segment (steep enough for one root)
        double lo = 0, hi = 1, P[3];
        for (int k = 0; k < 200; ++k) {
            const double mid = 0.5 * (lo + hi);
            at(mid, P);
            (P[2] - bump_z(h, P[0], P[1]) > 0 ? lo : hi) = mid;
        }
        const double tr = 0.5 * (lo + hi);
        at(tr, P);
        const double margin = std::fmin(std::fmin(P[0], 1 - P[0]), std::fmin(P[1], 1 - P[1]));
        if (std::fabs(margin) < 1e-3)
            continue;
        ks_tedge *te = topotest::efx_free_edge({x0, y0, 1}, {x1, y1, -1});
        Result r;
        cross(te, f, 0.0, r);
        EXPECT_EQ(r.err, 0);
        const auto pts = points_of(r.ring);
        const std::string what = "case " + std::to_string(i);
        if (margin > 0) {
            ++met;
            ASSERT_EQ(pts.size(), 1u) << what;
            EXPECT_NEAR(pts[0]->t, tr, 1e-9) << what;
            EXPECT_NEAR(pts[0]->tefxd->uv[0], P[0], 1e-8) << what;
            EXPECT_NEAR(pts[0]->tefxd->uv[1], P[1], 1e-8) << what;
            EXPECT_EQ(pts[0]->tefxd->side_in, 1) << what;
            EXPECT_EQ(pts[0]->tefxd->side_out, -1) << what;
            EXPECT_EQ(pts[0]->tefxd->bte, nullptr) << what;
        } else {
            ++missed;
            EXPECT_EQ(pts.size(), 0u) << what;
        }
        topotest::efx_free_tedge(te);
    }
    EXPECT_GT(met, 0);
    EXPECT_GT(missed, 0);
    topotest::free_hand_face(f);
}

// A polyline of two spans (one spline of degree 1) down through the square
// and up again is not one straight segment: both crossings are found.
TEST_F(EdgeFace, PolylineOfSeveralSpansOnPlanarFace)
{
    ks_face *f = topotest::efx_square_face();
    ks_tedge *te = topotest::tedge(
        nullptr, topotest::spline_curve(1, {0, 1, 2}, {{0.5, 0.5, 1}, {1, 1, -1}, {1.5, 1.5, 1}}));
    Result r;
    cross(te, f, 0.0, r);
    EXPECT_EQ(r.err, 0);
    const auto pts = points_of(r.ring);
    ASSERT_EQ(pts.size(), 2u);
    EXPECT_NEAR(pts[0]->t, 0.5, 1e-9);
    EXPECT_NEAR(pts[1]->t, 1.5, 1e-9);
    EXPECT_NEAR(pts[0]->P[0], 0.75, 1e-9);
    EXPECT_NEAR(pts[1]->P[0], 1.25, 1e-9);
    EXPECT_EQ(pts[0]->tefxd->side_in, 1);
    EXPECT_EQ(pts[0]->tefxd->side_out, -1);
    EXPECT_EQ(pts[1]->tefxd->side_in, -1);
    EXPECT_EQ(pts[1]->tefxd->side_out, 1);
    topotest::efx_free_tedge(te);
    topotest::free_hand_face(f);
}

// The edge without 3-D curve on the cone's apex goes to the pole case: the
// plane x = 0 through the apex meets the cone face along the two generators
// y = z and y = -z, each leaving the apex into the cone face; a plane below
// the apex is farther than tol from it: nothing, status 0.
TEST_F(EdgeFace, ApexEdgeGoesToThePoleCase)
{
    topotest::PoleConeFace cone;
    const std::vector<std::vector<double>> sq = {{-2, -2}, {2, -2}, {2, 2}, {-2, 2}};
    ks_face *through = topotest::pole_plane_face({0, 0, 0}, {0, 1, 0}, {0, 0, 1}, sq, -2, 2, -2, 2);
    ks_face *below = topotest::pole_plane_face({0, 0, -1}, {1, 0, 0}, {0, 1, 0}, sq, -2, 2, -2, 2);
    {
        Result r;
        cross(cone.apex, through, 0.0, r);
        EXPECT_EQ(r.err, 0);
        EXPECT_EQ(r.status, 0);
        const auto pts = points_of(r.ring);
        ASSERT_EQ(pts.size(), 2u);
        for (const ks_tefxdp *p : pts) {
            for (int d = 0; d < 3; ++d)
                EXPECT_NEAR(p->P[d], 0.0, 1e-12);
            ASSERT_NE(p->tefxd, nullptr);
            EXPECT_EQ(p->tefxd->face, through);
        }
        EXPECT_LT(pts[0]->t, pts[1]->t);
    }
    {
        Result r;
        cross(cone.apex, below, 0.0, r);
        EXPECT_EQ(r.err, 0);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.ring, nullptr);
    }
    topotest::free_hand_face(through);
    topotest::free_hand_face(below);
}

// A smooth joint: the top edge of the lower half of the bump (the iso-curve
// v = 0.5, a parabola peaking at (0.5, 0.5, h)) touches the plane z = h, to
// which its own face is tangent there: tan 1 (tangent, equal normals, not
// coincident) and the touch from below, -2 / -2.
TEST_F(EdgeFace, EdgeOfTangentFaceTouching)
{
    const double h = 0.25;
    ks_tedge *bottom = ks_bld_te(nullptr, nullptr, nullptr, topotest::line({0, 0, 0}, {1, 0, 0}), 0.0, 0, -1, 1,
                                 topotest::line({0, 0}, {1, 0}), 0.0, nullptr);
    ks_bld_te(bottom, nullptr, nullptr, topotest::line({1, 0, 0}, {1, 0.5, 0}), 0.0, 0, -1, 1,
              topotest::line({1, 0}, {1, 0.5}), 0.0, nullptr);
    ks_tedge *top = ks_bld_te(bottom, nullptr, nullptr,
                              topotest::curve(2, 0, 1, {{1, 0.5, 0}, {0.5, 0.5, 2 * h}, {0, 0.5, 0}}), 0.0, 0, -1,
                              1, topotest::line({1, 0.5}, {0, 0.5}), 0.0, nullptr);
    ks_bld_te(bottom, nullptr, nullptr, topotest::line({0, 0.5, 0}, {0, 0, 0}), 0.0, 0, -1, 1,
              topotest::line({0, 0.5}, {0, 0}), 0.0, nullptr);
    ks_face *bump = topotest::efx_bump_face(h);
    ks_surface *s = bump->srf; // the bump's surface, taken over by the half face
    bump->srf = nullptr;
    topotest::free_hand_face(bump);
    ks_face *half = topotest::hand_face(s, 0, bottom);
    ks_face *plane = topotest::efx_planar_face_at({{-1, -1}, {2, -1}, {2, 2}, {-1, 2}}, h, -1, 2, -1, 2);
    Result r;
    cross(top, plane, 0.0, r);
    EXPECT_EQ(r.err, 0);
    const auto pts = points_of(r.ring);
    ASSERT_EQ(pts.size(), 1u);
    EXPECT_NEAR(pts[0]->t, 0.5, 1e-6);
    EXPECT_NEAR(pts[0]->uv[0], 0.5, 1e-6);
    EXPECT_NEAR(pts[0]->uv[1], 0.5, 1e-9);
    EXPECT_EQ(pts[0]->tefxd->tan, 1);
    EXPECT_EQ(pts[0]->tefxd->tan_twin, 11111); // no twin
    EXPECT_EQ(pts[0]->tefxd->side_in, -2);
    EXPECT_EQ(pts[0]->tefxd->side_out, -2);
    topotest::free_hand_face(half);
    topotest::free_hand_face(plane);
}

} // namespace
