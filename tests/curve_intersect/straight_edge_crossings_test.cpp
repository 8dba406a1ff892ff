// Straight trimming edges against planar faces: piercing edges, edges in
// the plane crossing the trimming, random edges checked against an exact
// segment/polygon clipping.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "topology/crossings/edge_face_crossings.h"
#include "topology/crossings/face_edge_records.h"
#include "core/tolerance.h"
#include "object/parametric/parametric.h"
#include "ks_test.h"
#include "ring_members.h"
#include "topology_fixtures.h"

namespace {

using Poly = std::vector<std::vector<double>>;

std::vector<ks_tefxdp *> points_of(ks_tefxdp *ring) { return ring_members(ring); }

int hits_of(const ks_tefxdp *p)
{
    int n = 0;
    const ks_tefxd *h = p->tefxd;
    if (!h)
        return 0;
    do {
        ++n;
        h = h->next;
    } while (h != p->tefxd);
    return n;
}

using topotest::loop_edges;

struct Result {
    ks_tefxdp *ring = nullptr;
    int status = -7, err = -7;
    ~Result() { ks_db_tefxdpl(&ring); }
};

void cross(ks_tedge *te, ks_face *f, double tol, Result &r)
{
    ks_x_te_face_eps(te, f, tol, &r.ring, &r.status, &r.err);
}

struct StraightEdge : BalancedMemoryTest {};

// An edge through the square's interior going down, against its normal +z:
// one crossing, coming from the normal's side and leaving to the other.
TEST_F(StraightEdge, PiercingAgainstNormal)
{
    ks_face *f = topotest::efx_square_face();
    ks_tedge *te = topotest::efx_free_edge({1, 0.5, 1}, {1, 0.5, -3});
    {
        Result r;
        cross(te, f, 1e-3, r);
        EXPECT_EQ(r.err, 0);
        EXPECT_EQ(r.status, 0);
        const auto pts = points_of(r.ring);
        ASSERT_EQ(pts.size(), 1u);
        EXPECT_NEAR(pts[0]->t, 0.25, 1e-12);
        EXPECT_NEAR(pts[0]->P[0], 1.0, 1e-12);
        EXPECT_NEAR(pts[0]->P[1], 0.5, 1e-12);
        EXPECT_NEAR(pts[0]->P[2], 0.0, 1e-12);
        EXPECT_EQ(pts[0]->code, 0);
        ASSERT_EQ(hits_of(pts[0]), 1);
        const ks_tefxd *h = pts[0]->tefxd;
        EXPECT_EQ(h->face, f);
        EXPECT_NEAR(h->uv[0], 1.0, 1e-12);
        EXPECT_NEAR(h->uv[1], 0.5, 1e-12);
        EXPECT_EQ(h->side_in, 1);
        EXPECT_EQ(h->side_out, -1);
        EXPECT_EQ(h->bte, nullptr);
    }
    // Going up, or down through the face with its normal flipped: the sides
    // exchange.
    ks_tedge *up = topotest::efx_free_edge({1, 0.5, -1}, {1, 0.5, 1});
    ks_face *g = topotest::efx_square_face(1);
    for (auto [e, face] : {std::pair<ks_tedge *, ks_face *>{up, f}, {te, g}}) {
        Result r;
        cross(e, face, 0.0, r);
        EXPECT_EQ(r.err, 0);
        const auto pts = points_of(r.ring);
        ASSERT_EQ(pts.size(), 1u);
        EXPECT_EQ(pts[0]->tefxd->side_in, -1);
        EXPECT_EQ(pts[0]->tefxd->side_out, 1);
    }
    topotest::efx_free_tedge(te);
    topotest::efx_free_tedge(up);
    topotest::free_hand_face(f);
    topotest::free_hand_face(g);
}

// Parallel to the plane at distance 1, or piercing the plane outside the
// face (beside the trimming): nothing.  The caller's large tolerance does not
// reach a straight edge on a plane.
TEST_F(StraightEdge, MissingTheFace)
{
    ks_face *sq = topotest::efx_square_face();
    ks_face *L = topotest::efx_l_face();
    struct Case {
        std::vector<double> A, B;
        ks_face *f;
        double tol;
    } cases[] = {
        {{-1, 0.5, 1}, {3, 0.5, 1}, sq, 1e-3},
        {{-1, 0.5, 1}, {3, 0.5, 1}, sq, 2.0},   // tol beyond the distance: still nothing
        {{1.5, 1.5, 1}, {1.5, 1.5, -1}, L, 0.0}, // in the L's notch
        {{3, 3, 1}, {3, 3, -1}, sq, 0.0},        // beyond the plane's domain
        {{1, 1, 2}, {1, 1, 0.5}, sq, 0.0},       // stops above the plane
        {{1.5, 1.2, 0}, {1.8, 1.9, 0}, L, 0.0},  // in the plane, inside the notch
    };
    for (const Case &c : cases) {
        ks_tedge *te = topotest::efx_free_edge(c.A, c.B);
        Result r;
        cross(te, c.f, c.tol, r);
        EXPECT_EQ(r.err, 0);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.ring, nullptr) << c.A[0] << " " << c.A[1] << " " << c.A[2];
        topotest::efx_free_tedge(te);
    }
    topotest::free_hand_face(sq);
    topotest::free_hand_face(L);
}

// In the plane, from outside to outside across the square: two crossings on
// the left and right sides, on the face (3) between them and no side (0)
// outside.  A tolerance of 0 behaves as KS_tol_dist.
TEST_F(StraightEdge, InPlaneSideToSide)
{
    ks_face *f = topotest::efx_square_face();
    const auto sides = loop_edges(f); // bottom, right, top, left
    ks_tedge *te = topotest::efx_free_edge({-1, 0.5, 0}, {3, 0.5, 0});
    for (double tol : {0.0, -1.0, 1e-6, 1e-3}) {
        Result r;
        cross(te, f, tol, r);
        EXPECT_EQ(r.err, 0);
        EXPECT_EQ(r.status, 0);
        const auto pts = points_of(r.ring);
        ASSERT_EQ(pts.size(), 2u) << tol;
        EXPECT_NEAR(pts[0]->t, 0.25, 1e-9);
        EXPECT_NEAR(pts[1]->t, 0.75, 1e-9);
        EXPECT_NEAR(pts[0]->P[0], 0.0, 1e-9);
        EXPECT_NEAR(pts[1]->P[0], 2.0, 1e-9);
        ASSERT_EQ(hits_of(pts[0]), 1);
        ASSERT_EQ(hits_of(pts[1]), 1);
        EXPECT_EQ(pts[0]->tefxd->bte, sides[3]);
        EXPECT_EQ(pts[1]->tefxd->bte, sides[1]);
        // The left side runs down from (0, 2) to (0, 0) over [0, 1]; the
        // right side up from (2, 0) to (2, 2).
        EXPECT_NEAR(pts[0]->tefxd->bt, 0.75, 1e-9);
        EXPECT_NEAR(pts[1]->tefxd->bt, 0.25, 1e-9);
        EXPECT_EQ(pts[0]->tefxd->side_in, 0);
        EXPECT_EQ(pts[0]->tefxd->side_out, 3);
        EXPECT_EQ(pts[1]->tefxd->side_in, 3);
        EXPECT_EQ(pts[1]->tefxd->side_out, 0);
        EXPECT_EQ(pts[0]->code, 0);
        EXPECT_EQ(pts[1]->code, 0);
    }
    topotest::efx_free_tedge(te);
    topotest::free_hand_face(f);
}

// In the plane and wholly inside: its two ends, on the face between them.
TEST_F(StraightEdge, InPlaneInside)
{
    ks_face *f = topotest::efx_square_face();
    ks_tedge *te = topotest::efx_free_edge({0.5, 0.5, 0}, {1.5, 1.2, 0}, 2.0, 4.0);
    Result r;
    cross(te, f, 0.0, r);
    EXPECT_EQ(r.err, 0);
    const auto pts = points_of(r.ring);
    ASSERT_EQ(pts.size(), 2u);
    EXPECT_EQ(pts[0]->t, 2.0);
    EXPECT_EQ(pts[1]->t, 4.0);
    EXPECT_EQ(pts[0]->P[0], 0.5);
    EXPECT_EQ(pts[1]->P[1], 1.2);
    EXPECT_EQ(pts[0]->tefxd->bte, nullptr);
    EXPECT_EQ(pts[1]->tefxd->bte, nullptr);
    EXPECT_EQ(pts[0]->tefxd->side_in, 0);
    EXPECT_EQ(pts[0]->tefxd->side_out, 3);
    EXPECT_EQ(pts[1]->tefxd->side_in, 3);
    EXPECT_EQ(pts[1]->tefxd->side_out, 0);
    topotest::efx_free_tedge(te);
    topotest::free_hand_face(f);
}

// Piercing exactly on a side of the square: the crossing names that side and
// the parameter there.
TEST_F(StraightEdge, PiercingOnBoundaryEdge)
{
    ks_face *f = topotest::efx_square_face();
    const auto sides = loop_edges(f);
    ks_tedge *te = topotest::efx_free_edge({1.5, 0, 1}, {1.5, 0, -1});
    Result r;
    cross(te, f, 0.0, r);
    EXPECT_EQ(r.err, 0);
    const auto pts = points_of(r.ring);
    ASSERT_EQ(pts.size(), 1u);
    EXPECT_NEAR(pts[0]->t, 0.5, 1e-9);
    ASSERT_EQ(hits_of(pts[0]), 1);
    EXPECT_EQ(pts[0]->tefxd->bte, sides[0]);
    EXPECT_NEAR(pts[0]->tefxd->bt, 0.75, 1e-9);
    EXPECT_EQ(pts[0]->tefxd->side_in, 1);
    EXPECT_EQ(pts[0]->tefxd->side_out, -1);
    topotest::efx_free_tedge(te);
    topotest::free_hand_face(f);
}

// An edge whose end touches the plane inside the face: one crossing at that
// end with no side beyond it.
TEST_F(StraightEdge, EndTouchingThePlane)
{
    ks_face *f = topotest::efx_square_face();
    ks_tedge *down = topotest::efx_free_edge({1, 1, 1}, {1, 1, 0});
    ks_tedge *up = topotest::efx_free_edge({1, 1, 0}, {1, 1, 1});
    struct Row {
        ks_tedge *te;
        double t; // the touching end
        int side_in, side_out;
    };
    for (const Row &w : {Row{down, 1.0, 1, 0}, Row{up, 0.0, 0, 1}}) {
        Result r;
        cross(w.te, f, 0.0, r);
        EXPECT_EQ(r.err, 0) << w.t;
        const auto pts = points_of(r.ring);
        ASSERT_EQ(pts.size(), 1u) << w.t;
        EXPECT_EQ(pts[0]->t, w.t);
        EXPECT_EQ(pts[0]->tefxd->side_in, w.side_in) << w.t;
        EXPECT_EQ(pts[0]->tefxd->side_out, w.side_out) << w.t;
    }
    topotest::efx_free_tedge(down);
    topotest::efx_free_tedge(up);
    topotest::free_hand_face(f);
}

// ------------------------------------------------------------- exact truth

bool in_polygon(const Poly &poly, double x, double y)
{
    bool in = false;
    const size_t n = poly.size();
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
        const double xi = poly[i][0], yi = poly[i][1], xj = poly[j][0], yj = poly[j][1];
        if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi)
            in = !in;
    }
    return in;
}

double seg_point_dist(const std::vector<double> &a, const std::vector<double> &b, double x, double y)
{
    const double dx = b[0] - a[0], dy = b[1] - a[1];
    double s = ((x - a[0]) * dx + (y - a[1]) * dy) / (dx * dx + dy * dy);
    s = std::min(1.0, std::max(0.0, s));
    return std::hypot(a[0] + s * dx - x, a[1] + s * dy - y);
}

double boundary_dist(const Poly &poly, double x, double y)
{
    double d = 1e300;
    for (size_t i = 0; i < poly.size(); ++i)
        d = std::min(d, seg_point_dist(poly[i], poly[(i + 1) % poly.size()], x, y));
    return d;
}

// One expected crossing: the parameter, the side crossed (-1 none) and the
// side codes.
struct Expected {
    double t;
    int side;
    int in, out;
};

// The in-plane segment A -> B (t over [0, 1]) clipped by the polygon: the
// ends of each inside interval.  False when the case is too close to a
// degenerate one (through a vertex, an end near the boundary, along a side).
bool clip(const Poly &poly, const double *A, const double *B, std::vector<Expected> &out)
{
    const size_t n = poly.size();
    std::vector<std::pair<double, int>> cuts;
    const double dx = B[0] - A[0], dy = B[1] - A[1];
    for (size_t i = 0; i < n; ++i) {
        const auto &P = poly[i], &Q = poly[(i + 1) % n];
        if (seg_point_dist({A[0], A[1]}, {B[0], B[1]}, P[0], P[1]) < 1e-3)
            return false;
        const double ex = Q[0] - P[0], ey = Q[1] - P[1];
        const double den = dx * ey - dy * ex;
        if (std::fabs(den) < 1e-3)
            continue; // parallel: no clean crossing (the vertex test rules out touching)
        const double t = ((P[0] - A[0]) * ey - (P[1] - A[1]) * ex) / den;
        const double s = ((P[0] - A[0]) * dy - (P[1] - A[1]) * dx) / den;
        if (t > 0 && t < 1 && s > 0 && s < 1)
            cuts.push_back({t, static_cast<int>(i)});
    }
    if (boundary_dist(poly, A[0], A[1]) < 1e-3 || boundary_dist(poly, B[0], B[1]) < 1e-3)
        return false;
    std::sort(cuts.begin(), cuts.end());
    std::vector<std::pair<double, int>> marks = {{0.0, -1}};
    marks.insert(marks.end(), cuts.begin(), cuts.end());
    marks.push_back({1.0, -1});
    for (size_t k = 0; k + 1 < marks.size(); ++k) {
        const double tm = 0.5 * (marks[k].first + marks[k + 1].first);
        if (!in_polygon(poly, A[0] + tm * dx, A[1] + tm * dy))
            continue;
        out.push_back({marks[k].first, marks[k].second, 0, 3});
        out.push_back({marks[k + 1].first, marks[k + 1].second, 3, 0});
    }
    return true;
}

void check_random(const Poly &poly, ks_face *f, unsigned seed, int count)
{
    const auto sides = loop_edges(f);
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> xy(-0.7, 2.7), z(0.2, 2.0);
    int checked_plane = 0, checked_pierce = 0;
    for (int i = 0; i < count; ++i) {
        const bool in_plane = i % 2 == 0;
        double A[3] = {xy(gen), xy(gen), 0}, B[3] = {xy(gen), xy(gen), 0};
        std::vector<Expected> want;
        if (in_plane) {
            if (!clip(poly, A, B, want))
                continue;
            ++checked_plane;
        } else {
            A[2] = z(gen);
            B[2] = -z(gen);
            if (i % 4 == 1)
                std::swap(A, B);
            const double tp = A[2] / (A[2] - B[2]);
            const double x = A[0] + tp * (B[0] - A[0]), y = A[1] + tp * (B[1] - A[1]);
            if (boundary_dist(poly, x, y) < 1e-3)
                continue;
            if (in_polygon(poly, x, y))
                want.push_back({tp, -1, A[2] > 0 ? 1 : -1, A[2] > 0 ? -1 : 1});
            ++checked_pierce;
        }
        ks_tedge *te = topotest::efx_free_edge({A[0], A[1], A[2]}, {B[0], B[1], B[2]});
        Result r;
        cross(te, f, 1e-4, r);
        EXPECT_EQ(r.err, 0);
        const auto pts = points_of(r.ring);
        const std::string what = "seed " + std::to_string(seed) + " case " + std::to_string(i);
        EXPECT_EQ(pts.size(), want.size()) << what;
        for (size_t k = 0; k < std::min(pts.size(), want.size()); ++k) {
            EXPECT_NEAR(pts[k]->t, want[k].t, 1e-8) << what << " point " << k;
            ASSERT_GE(hits_of(pts[k]), 1);
            const ks_tefxd *h = pts[k]->tefxd;
            EXPECT_EQ(h->side_in, want[k].in) << what << " point " << k;
            EXPECT_EQ(h->side_out, want[k].out) << what << " point " << k;
            EXPECT_EQ(h->bte, want[k].side < 0 ? nullptr : sides[want[k].side]) << what << " point " << k;
            for (int d = 0; d < 3; ++d)
                EXPECT_NEAR(pts[k]->P[d], A[d] + want[k].t * (B[d] - A[d]), 1e-8) << what;
        }
        topotest::efx_free_tedge(te);
    }
    EXPECT_GT(checked_plane, 0);
    EXPECT_GT(checked_pierce, 0);
}

TEST_F(StraightEdge, RandomEdgesAgainstSquareMatchClipping)
{
    const Poly poly = {{0, 0}, {2, 0}, {2, 2}, {0, 2}};
    ks_face *f = topotest::efx_square_face();
    check_random(poly, f, 4011u, 120);
    topotest::free_hand_face(f);
}

TEST_F(StraightEdge, RandomEdgesAgainstLShapeMatchClipping)
{
    const Poly poly = topotest::efx_l_corners();
    ks_face *f = topotest::efx_l_face();
    check_random(poly, f, 4012u, 160);
    topotest::free_hand_face(f);
}

// Every refused allocation fails the whole call: no ring, an error, nothing
// left allocated.
TEST(StraightEdgeMemory, RefusedAllocationsFailWhole)
{
    ks_face *f = topotest::efx_l_face();
    ks_tedge *edges[] = {
        topotest::efx_free_edge({-0.5, 0.5, 0}, {2.5, 0.5, 0}), // in the plane, two crossings
        topotest::efx_free_edge({0.5, 0.5, 0}, {1.5, 1.7, 0}),  // inside, then out through the notch
        topotest::efx_free_edge({0.5, 0.5, 1}, {0.5, 0.5, -1}), // piercing
    };
    for (ks_tedge *te : edges) {
        size_t full = 0;
        {
            Result r;
            cross(te, f, 0.0, r);
            ASSERT_EQ(r.err, 0);
            full = points_of(r.ring).size();
            ASSERT_GT(full, 0u);
        }
        for (long k = 0;; ++k) {
            KsCountingMemory mem;
            mem.fail_once(k);
            ks_tefxdp *ring = nullptr;
            int status = -7, err = 0;
            ks_x_te_face_eps(te, f, 0.0, &ring, &status, &err);
            if (mem.refusals() == 0) {
                EXPECT_EQ(err, 0);
                EXPECT_EQ(points_of(ring).size(), full);
                ks_db_tefxdpl(&ring);
                EXPECT_EQ(mem.live(), 0u);
                break;
            }
            EXPECT_NE(err, 0) << k;
            EXPECT_EQ(ring, nullptr) << k;
            ks_db_tefxdpl(&ring);
            EXPECT_EQ(mem.live(), 0u) << k;
        }
    }
    for (ks_tedge *te : edges)
        topotest::efx_free_tedge(te);
    topotest::free_hand_face(f);
}

} // namespace

namespace {

// The cube's vertical edge from (0, 0, 1) down to (0, 0, 0), held by the
// face y = 0 (S = (u, 0, v), pedge (0, 1) -> (0, 0) over [0, 1]) and twinned
// in the face x = 0 (S = (0, v, u), reversed pedge (0, 0) -> (1, 0) over
// [-1, 0]), pierces the horizontal square z = 0.5 at its centre: the
// crossing carries the parameters on both faces of the edge and transversal
// tangency codes.
TEST(StraightEdgeInShell, ParametersOnOwnAndTwinFaces)
{
    topotest::CubeShell cube;
    ks_face *f = topotest::efx_planar_face_at({{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}, 0.5, -1, 1, -1, 1);
    ks_tedge *te = nullptr;
    for (ks_tedge *e : cube.edges())
        if (e->edge) {
            double A[3], B[3];
            ks_eval1_0(0.0, e->edge, A);
            ks_eval1_0(1.0, e->edge, B);
            if (A[0] == 0 && A[1] == 0 && A[2] == 1 && B[0] == 0 && B[1] == 0 && B[2] == 0)
                te = e;
        }
    ASSERT_NE(te, nullptr);
    ASSERT_NE(te->twin, nullptr);
    Result r;
    cross(te, f, 0.0, r);
    EXPECT_EQ(r.err, 0);
    const auto pts = points_of(r.ring);
    ASSERT_EQ(pts.size(), 1u);
    const ks_tefxdp *p = pts[0];
    EXPECT_NEAR(p->t, 0.5, 1e-12);
    EXPECT_NEAR(p->P[2], 0.5, 1e-12);
    EXPECT_NEAR(p->uv[0], 0.0, 1e-9);
    EXPECT_NEAR(p->uv[1], 0.5, 1e-9);
    EXPECT_NEAR(p->uv_twin[0], 0.5, 1e-9);
    EXPECT_NEAR(p->uv_twin[1], 0.0, 1e-9);
    EXPECT_NEAR(p->s, 0.5, 1e-9);
    EXPECT_NEAR(p->s_twin, -0.5, 1e-9);
    const ks_tefxd *h = p->tefxd;
    EXPECT_NEAR(h->uv[0], 0.0, 1e-12);
    EXPECT_NEAR(h->uv[1], 0.0, 1e-12);
    EXPECT_EQ(h->tan, 0);
    EXPECT_EQ(h->tan_twin, 0);
    EXPECT_EQ(h->side_in, 1);
    EXPECT_EQ(h->side_out, -1);
    topotest::free_hand_face(f);
}

} // namespace

namespace {

// In the L's plane through its corners: one crossing per vertex passed,
// named by a side that ends or starts there, and the run along a side
// marked 4 on both its ends.
TEST_F(StraightEdge, InPlaneThroughVerticesOfL)
{
    ks_face *L = topotest::efx_l_face();
    const auto s = loop_edges(L); // (0,0)-(2,0), (2,0)-(2,1), (2,1)-(1,1), (1,1)-(1,2), (1,2)-(0,2), (0,2)-(0,0)
    struct Want {
        double t, x, y;
        int in, out;
        std::vector<ks_tedge *> bte; // empty: none
    };
    struct Case {
        std::vector<double> A, B;
        std::vector<Want> want;
    } cases[] = {
        // from inside out through the reflex corner (1, 1)
        {{0.5, 0.5, 0}, {1.5, 1.5, 0}, {{0.0, 0.5, 0.5, 0, 3, {}}, {0.5, 1, 1, 3, 0, {s[2], s[3]}}}},
        // across the corner (0, 0) into the L and out through the reflex corner
        {{-0.5, -0.5, 0}, {2.5, 2.5, 0}, {{1.0 / 6, 0, 0, 0, 3, {s[5], s[0]}}, {0.5, 1, 1, 3, 0, {s[2], s[3]}}}},
        // down the inner side x = 1 to the reflex corner, then inside
        {{1, 1.5, 0}, {1, 0.5, 0}, {{0.0, 1, 1.5, 0, 4, {s[3]}}, {0.5, 1, 1, 4, 3, {s[3], s[2]}}, {1.0, 1, 0.5, 3, 0, {}}}},
    };
    for (const Case &c : cases) {
        ks_tedge *te = topotest::efx_free_edge(c.A, c.B);
        Result r;
        cross(te, L, 0.0, r);
        EXPECT_EQ(r.err, 0);
        const auto pts = points_of(r.ring);
        ASSERT_EQ(pts.size(), c.want.size()) << c.A[0] << " " << c.A[1];
        for (size_t k = 0; k < pts.size(); ++k) {
            const Want &w = c.want[k];
            const ks_tefxd *h = pts[k]->tefxd;
            EXPECT_NEAR(pts[k]->t, w.t, 1e-9);
            EXPECT_NEAR(pts[k]->P[0], w.x, 1e-9);
            EXPECT_NEAR(pts[k]->P[1], w.y, 1e-9);
            EXPECT_EQ(h->side_in, w.in) << k;
            EXPECT_EQ(h->side_out, w.out) << k;
            if (w.bte.empty())
                EXPECT_EQ(h->bte, nullptr) << k;
            else
                EXPECT_NE(std::find(w.bte.begin(), w.bte.end(), h->bte), w.bte.end()) << k;
        }
        topotest::efx_free_tedge(te);
    }
    topotest::free_hand_face(L);
}

// In the plane, touching the square at a corner from outside: one crossing
// there, with no side on either hand.
TEST_F(StraightEdge, InPlaneTouchingACorner)
{
    ks_face *f = topotest::efx_square_face();
    const auto s = loop_edges(f);
    ks_tedge *te = topotest::efx_free_edge({-1, 1, 0}, {1, -1, 0});
    Result r;
    cross(te, f, 0.0, r);
    EXPECT_EQ(r.err, 0);
    const auto pts = points_of(r.ring);
    ASSERT_EQ(pts.size(), 1u);
    EXPECT_NEAR(pts[0]->t, 0.5, 1e-9);
    EXPECT_EQ(pts[0]->tefxd->side_in, 0);
    EXPECT_EQ(pts[0]->tefxd->side_out, 0);
    EXPECT_TRUE(pts[0]->tefxd->bte == s[0] || pts[0]->tefxd->bte == s[3]);
    topotest::efx_free_tedge(te);
    topotest::free_hand_face(f);
}

} // namespace
