// Point/face classification, the rays it casts and the point/edge
// measurement, against exact polygon geometry.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "ks_test.h"
#include "object/model/generic.h"
#include "object/point/point_list.h"
#include "topology/classification/slot_edges.h"
#include "topology/classification/vertex_turn.h"
#include "curve_intersect/curve_surface/face_tangency.h"
#include "topology/boundary/boundary_preparation.h"
#include "topology/boundary/boundary_rays.h"
#include "topology/crossings/face_point_edge_side.h"
#include "topology/crossings/point_face_classification.h"
#include "topology_fixtures.h"

namespace {

using namespace topotest;

using topotest::FaceHolder;

std::vector<double> values(const ks_cp_list *l)
{
    std::vector<double> out;
    if (l)
        for (const ks_cpoint *c = l->cp1; c; c = c->next)
            out.push_back(c->P[0]);
    return out;
}

// Exact even-odd point in polygon (the point is taken off the boundary).
bool in_polygon(const std::vector<std::vector<double>> &C, double x, double y)
{
    bool in = false;
    for (size_t i = 0, j = C.size() - 1; i < C.size(); j = i++) {
        const double xi = C[i][0], yi = C[i][1], xj = C[j][0], yj = C[j][1];
        if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi)
            in = !in;
    }
    return in;
}

// Distance from a point to the polygon's sides.
double polygon_distance(const std::vector<std::vector<double>> &C, double x, double y)
{
    double best = 1e300;
    for (size_t i = 0; i < C.size(); ++i) {
        const auto &A = C[i], &B = C[(i + 1) % C.size()];
        const double dx = B[0] - A[0], dy = B[1] - A[1];
        double s = ((x - A[0]) * dx + (y - A[1]) * dy) / (dx * dx + dy * dy);
        s = std::fmin(1.0, std::fmax(0.0, s));
        best = std::fmin(best, std::hypot(x - A[0] - s * dx, y - A[1] - s * dy));
    }
    return best;
}

// ------------------------------------------------------------------- rays

TEST(BoundaryRays, ParityOverTheUnitSquare)
{
    FaceHolder h(polygon_face(unit_square_ccw()));
    const auto edges = loop_edges(h.f->ob);
    auto sum = [&](double u, double v, bool *on) {
        int total = 0;
        *on = false;
        for (ks_tedge *te : edges) {
            int flag = 9;
            const int c = ks_x_bnd_ray(u, v, te, &flag);
            EXPECT_EQ(flag, 0);
            if (c < 0)
                *on = true;
            else
                total += c;
        }
        return total;
    };
    bool on = false;
    EXPECT_EQ(sum(0.5, 0.5, &on), 1);
    EXPECT_FALSE(on);
    EXPECT_EQ(sum(0.5, 1.5, &on), 0);
    EXPECT_FALSE(on);
    sum(0.5, 1.0, &on);
    EXPECT_TRUE(on) << "on the top side";
    // A point of the u-min side: the top side's end vertex (0, 1) lies on
    // the ray line, and the run down the left side holds v = 0.5.
    EXPECT_EQ(ks_x_bnd_ray(0.0, 0.5, edges[2], nullptr), -1);
    // The ray through the bottom corner (1, 0) from below passes the loop
    // at a vertex: counted once.
    EXPECT_EQ(sum(1.0 - 1e-3, -1.0, &on), 2);
    EXPECT_EQ(sum(0.5, -1.0, &on), 2);
}

TEST(BoundaryRays, VertexOnTheRayLineTurningBackOrPassing)
{
    int flag = 0;
    // A notch from the right whose tip (1, 1.5) lies on the ray from
    // (1, 0.5): the loop turns back in u there and the tip adds nothing; the
    // top side counts once.
    const std::vector<std::vector<double>> notch = {{0, 0}, {2, 0}, {2, 1}, {1, 1.5}, {2, 2}, {0, 2}};
    FaceHolder h(polygon_face(notch, 0, 0, 2, 0, 2));
    const auto edges = loop_edges(h.f->ob);
    EXPECT_EQ(ks_x_bnd_ray(1.0, 0.5, edges[2], &flag), 0) << "arriving at the tip";
    int total = 0;
    for (ks_tedge *te : edges)
        total += ks_x_bnd_ray(1.0, 0.5, te, nullptr);
    EXPECT_EQ(total, 1);
    EXPECT_EQ(ks_q_f_uv_act(h.f, 1.0, 0.5, &flag), 1);
    EXPECT_EQ(ks_q_f_uv_act(h.f, 1.0, 1.7, &flag), 1);
    EXPECT_EQ(ks_q_f_uv_act(h.f, 1.5, 1.5, &flag), 0) << "inside the notch";
    // A V-shaped dent from the top whose tip (1, 1) lies on the ray from
    // (1, 0.5): the loop passes through in u and the tip counts once.
    const std::vector<std::vector<double>> dent = {{0, 0}, {2, 0}, {2, 2}, {1, 1}, {0, 2}};
    FaceHolder d(polygon_face(dent, 0, 0, 2, 0, 2));
    const auto de = loop_edges(d.f->ob);
    EXPECT_EQ(ks_x_bnd_ray(1.0, 0.5, de[2], &flag), 1) << "arriving at the tip";
    total = 0;
    for (ks_tedge *te : de)
        total += ks_x_bnd_ray(1.0, 0.5, te, nullptr);
    EXPECT_EQ(total, 1);
    EXPECT_EQ(ks_q_f_uv_act(d.f, 1.0, 0.5, &flag), 1);
    EXPECT_EQ(ks_q_f_uv_act(d.f, 1.0, 1.5, &flag), 0) << "inside the dent";
    // The bottom and top vertices of a diamond on the ray line: each once.
    const std::vector<std::vector<double>> diamond = {{1, 0}, {2, 1}, {1, 2}, {0, 1}};
    FaceHolder m(polygon_face(diamond, 0, 0, 2, 0, 2));
    int n = 0;
    for (ks_tedge *te : loop_edges(m.f->ob))
        n += ks_x_bnd_ray(1.0, -0.5, te, nullptr);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(ks_q_f_uv_act(m.f, 1.0, 0.5, &flag), 1);
    EXPECT_EQ(ks_q_f_uv_act(m.f, 0.2, 0.5, &flag), 0);
    // Collecting the line u = 1 through the notch: the loop turns back at
    // the tip, which bounds the material on both sides of it in v, so it is
    // a crossing twice over and no touch.
    ks_cp_list *cross = nullptr, *touch = nullptr;
    int err = 0;
    EXPECT_EQ(ks_x_bnd_rayu(1.0, h.f->ob, &cross, &touch, &err), 0);
    EXPECT_EQ(values(cross), (std::vector<double>{0.0, 1.5, 1.5, 2.0}));
    EXPECT_TRUE(values(touch).empty());
    ks_db_cpl(&cross);
    ks_db_cpl(&touch);
}

TEST(BoundaryRays, LinesThroughTheUnitSquare)
{
    FaceHolder h(polygon_face(unit_square_ccw()));
    ks_cp_list *cross = nullptr, *touch = nullptr;
    int err = 9;
    EXPECT_EQ(ks_x_bnd_rayu(0.5, h.f->ob, &cross, &touch, &err), 0);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(values(cross), (std::vector<double>{0.0, 1.0}));
    EXPECT_TRUE(values(touch).empty());
    ks_db_cpl(&cross);
    ks_db_cpl(&touch);
    EXPECT_EQ(ks_x_bnd_rayu(0.0, h.f->ob, &cross, &touch, &err), 0);
    EXPECT_EQ(values(touch), (std::vector<double>{0.0, 1.0}));
    ks_db_cpl(&cross);
    ks_db_cpl(&touch);
    EXPECT_EQ(ks_x_bnd_rayv(0.25, h.f->ob, &cross, nullptr, &err), 0);
    EXPECT_EQ(values(cross), (std::vector<double>{0.0, 1.0}));
    ks_db_cpl(&cross);
    // With eps: stops at the first value near the target.
    EXPECT_EQ(ks_x_bnd_rayu_eps(0.5, h.f->ob, &cross, &touch, 1e-3, 1.0, &err), 1);
    ks_db_cpl(&cross);
    ks_db_cpl(&touch);
}

TEST(BoundaryRays, CrossingsClampedToTheSurfaceRange)
{
    // The loop reaches below the surface's v range [0, 1]: the crossing at
    // v = -1e-9 is clamped to 0.
    FaceHolder h(polygon_face({{0, -1e-9}, {1, -1e-9}, {1, 1}, {0, 1}}));
    ks_cp_list *cross = nullptr;
    int err = 0;
    EXPECT_EQ(ks_x_bnd_rayu(0.5, h.f->ob, &cross, nullptr, &err), 0);
    EXPECT_EQ(values(cross), (std::vector<double>{0.0, 1.0}));
    ks_db_cpl(&cross);
}

TEST(BoundaryRays, HoleLinesAndRefusedAllocations)
{
    FaceHolder h(make_square_face_with_hole());
    ks_cp_list *cross = nullptr;
    int err = 0;
    ASSERT_EQ(ks_x_bnd_rayu(0.5, h.f->ob, &cross, nullptr, &err), 0);
    const std::vector<double> want = {0.0, 0.4, 0.6, 1.0};
    const std::vector<double> got = values(cross);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_NEAR(got[i], want[i], 1e-15);
    ks_db_cpl(&cross);
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        mem.fail_once(k);
        ks_cp_list *c = nullptr;
        const int r = ks_x_bnd_rayu(0.5, h.f->ob, &c, nullptr, &err);
        const bool refused = mem.refusals() > 0;
        if (refused) {
            EXPECT_EQ(r, -1) << k;
            EXPECT_EQ(c, nullptr) << k;
        } else {
            EXPECT_EQ(r, 0);
            EXPECT_EQ(values(c).size(), 4u);
        }
        ks_db_cpl(&c);
        EXPECT_EQ(mem.live(), 0u) << k;
        if (!refused)
            break;
    }
}

TEST(BoundaryRays, LowestAndLeftmostCrossings)
{
    FaceHolder h(make_square_face_with_hole());
    const auto outer = loop_edges(h.f->ob);
    const auto hole = loop_edges(h.f->ob->next);
    struct Case {
        ks_boundary *bnd;
        int k;
        double x, start, want;
        ks_tedge *te;
        double t;
        int code;
    } cases[] = {
        // Through the middle of the bottom side.
        {h.f->ob, 0, 0.25, 10.0, 0.0, outer[0], 0.25, 0},
        // The line u = 1 holds the whole right side: its lower end, code 2.
        {h.f->ob, 0, 1.0, 10.0, 0.0, outer[1], 0.0, 2},
        // The hole loop: its bottom side (run leftwards) is the lowest.
        {h.f->ob->next, 0, 0.5, 0.7, 0.4, hole[3], 0.5, 0},
        // The leftmost crossing of v = 0.3: the left side (run downwards,
        // parameter 0.7 at v = 0.3).
        {h.f->ob, 1, 0.3, 10.0, 0.0, outer[3], 0.7, 0},
    };
    for (const Case &c : cases) {
        double y = c.start, t = -1;
        ks_tedge *te = nullptr;
        int code = -9, err = 9;
        const int r = c.k == 0 ? ks_x_bnd_rayu_vmin(c.x, c.bnd, 0.0, &y, &te, &t, &code, &err)
                               : ks_x_bnd_rayv_umin(c.x, c.bnd, 0.0, &y, &te, &t, &code, &err);
        ASSERT_EQ(r, 1) << c.x;
        EXPECT_EQ(err, 0);
        EXPECT_NEAR(y, c.want, 1e-15) << c.x;
        EXPECT_EQ(te, c.te) << c.x;
        EXPECT_NEAR(t, c.t, 1e-15) << c.x;
        EXPECT_EQ(code, c.code) << c.x;
    }
    double y = -1.0, t = 0;
    ks_tedge *te = nullptr;
    int code = 0, err = 0;
    EXPECT_EQ(ks_x_bnd_rayu_vmin(0.5, h.f->ob, 0.0, &y, &te, &t, &code, &err), -1) << "none below";
    EXPECT_EQ(te, nullptr);
    y = 0.3;
    EXPECT_EQ(ks_x_bnd_rayu_vmin(0.5, h.f->ob->next, 0.0, &y, &te, &t, &code, &err), -1);
    EXPECT_EQ(y, 0.3);
}

// ------------------------------------------------------ point in face

TEST(PointInFace, SquareWithHole)
{
    FaceHolder h(make_square_face_with_hole());
    int flag = 9;
    EXPECT_EQ(ks_q_f_uv_act(h.f, 0.5, 0.5, &flag), 0);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(ks_q_f_uv_act(h.f, 0.2, 0.5, &flag), 1);
    EXPECT_EQ(ks_q_f_uv_act(h.f, 2.0, 2.0, &flag), 0);
    EXPECT_LT(ks_q_f_uv_act(h.f, 0.4, 0.5, &flag), 0);
    EXPECT_LT(ks_q_f_uv_act(h.f, 0.0, 0.3, &flag), 0);
    EXPECT_EQ(ks_bnd_active(0.5, 0.5, nullptr, &flag), 1) << "no loops: everything";
    // The hole loop alone: a point far outside its box is in the material.
    ks_boundary *hole = h.f->ob->next;
    ASSERT_EQ(hole->btype, 1);
    EXPECT_EQ(ks_q_uv_bnd(5.0, 5.0, hole->te0, 0, &flag), 1);
    EXPECT_EQ(ks_q_uv_bnd(0.5, 0.5, hole->te0, 0, &flag), 0);
    EXPECT_EQ(ks_q_uv_bnd(0.5, 0.5, h.f->ob->te0, 1, &flag), 1);
    EXPECT_EQ(ks_q_uv_bnd(5.0, 5.0, h.f->ob->te0, 1, &flag), 0);
    EXPECT_EQ(ks_q_uv_bnd(0.6, 0.45, hole->te0, 0, &flag), -1);
}

TEST(PointInFace, InteriorPointSplitsWidestInterval)
{
    FaceHolder h(make_square_face_with_hole());
    double u = 0, v = 0;
    int flag = 9;
    ASSERT_EQ(ks_uv_f_act(h.f, &u, &v, 0.0, &flag), 1);
    EXPECT_EQ(flag, 0);
    // First line u = 0.5 * 0.98: crossings 0, 0.4, 0.6, 1; the widest pair
    // (the first of equals) is [0, 0.4], split 48 : 52.
    EXPECT_NEAR(u, 0.49, 1e-15);
    EXPECT_NEAR(v, 0.52 * 0.4, 1e-15);
    EXPECT_EQ(ks_q_f_uv_act(h.f, u, v, &flag), 1);
    // A minimum no interval reaches: none found.
    EXPECT_EQ(ks_uv_f_act(h.f, &u, &v, 2.0, &flag), 0);
    // A hole that blocks the first line's middle: never a hole point.
    FaceHolder g(make_square_face_with_hole(0.2, 0.8));
    ASSERT_EQ(ks_uv_f_act(g.f, &u, &v, 0.0, &flag), 1);
    EXPECT_EQ(ks_q_f_uv_act(g.f, u, v, &flag), 1);
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        mem.fail_once(k);
        double uu = 0, vv = 0;
        const int r = ks_uv_f_act(h.f, &uu, &vv, 0.0, &flag);
        const bool refused = mem.refusals() > 0;
        EXPECT_EQ(mem.live(), 0u) << k;
        if (!refused) {
            EXPECT_EQ(r, 1);
            break;
        }
        if (r == 1) {
            EXPECT_EQ(ks_q_f_uv_act(h.f, uu, vv, &flag), 1) << k;
        }
    }
}

TEST(PointInFace, InteriorPointFromHorizontalLines)
{
    // A flat strip: every vertical inside interval is 1 long, the
    // horizontal ones 10; asking for a squared length of 50 leaves the
    // horizontal lines, the first of which is v = 0.5 * 0.98.
    FaceHolder h(polygon_face({{0, 0}, {10, 0}, {10, 1}, {0, 1}}, 0, 0, 10, 0, 1));
    double u = 0, v = 0;
    int flag = 9;
    ASSERT_EQ(ks_uv_f_act(h.f, &u, &v, 50.0, &flag), 1);
    EXPECT_EQ(flag, 0);
    EXPECT_NEAR(u, 5.2, 1e-14);
    EXPECT_NEAR(v, 0.49, 1e-15);
    EXPECT_EQ(ks_uv_f_act(h.f, &u, &v, 101.0, &flag), 0);
}

// ------------------------------------------------ fine classification

TEST(ActivePoint, LargeFaceCodes)
{
    FaceHolder h(polygon_face({{0, 0}, {100, 0}, {100, 100}, {0, 100}}, 0, 0, 100, 0, 100));
    int code = 0, flag = 9;
    double P[3], t = -7, tp = -7, dist = 7;
    ks_tedge *te = nullptr;
    const double mid[2] = {50, 50};
    ks_act_pt_face(h.f, mid, 1e-3, &code, P, &te, &t, &tp, &dist, &flag);
    EXPECT_EQ(code, KS_ACT_IN_NONE);
    EXPECT_EQ(dist, 1.0);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(te, nullptr);
    // Near the bottom edge, inside and outside.
    const double in[2] = {30, 5e-4};
    ks_act_pt_face(h.f, in, 1e-3, &code, P, &te, &t, &tp, &dist, &flag);
    EXPECT_EQ(code, KS_ACT_IN_NEAR);
    EXPECT_GE(dist, 0.0);
    EXPECT_NEAR(dist, 5e-4, 1e-12);
    EXPECT_EQ(te, h.f->ob->te0);
    EXPECT_NEAR(t, 0.3, 1e-12);
    EXPECT_NEAR(tp, 0.3, 1e-12);
    EXPECT_NEAR(P[0], 30, 1e-10);
    EXPECT_NEAR(P[1], 0, 1e-12);
    const double out[2] = {30, -5e-4};
    ks_act_pt_face(h.f, out, 1e-3, &code, P, &te, &t, &tp, &dist, &flag);
    EXPECT_EQ(code, KS_ACT_OUT_NEAR);
    EXPECT_NEAR(dist, -5e-4, 1e-12);
    // Farther than tol but still measured.
    const double in2[2] = {30, 1.0005e-3};
    ks_act_pt_face(h.f, in2, 1e-3, &code, P, &te, &t, &tp, &dist, &flag);
    EXPECT_EQ(code, KS_ACT_IN_FAR);
    EXPECT_EQ(dist, 1.0);
    const double out2[2] = {30, -1.0005e-3};
    ks_act_pt_face(h.f, out2, 1e-3, &code, P, &te, &t, &tp, &dist, &flag);
    EXPECT_EQ(code, KS_ACT_OUT_FAR);
    EXPECT_EQ(dist, -1.0);
    // Outside, no edge near.
    const double far[2] = {150, 50};
    ks_act_pt_face(h.f, far, 1e-3, &code, P, &te, &t, &tp, &dist, &flag);
    EXPECT_EQ(code, KS_ACT_OUT_NONE);
    EXPECT_EQ(dist, -1.0);
    // No surface, or no point on it.
    ks_act_pt_face(nullptr, mid, 1e-3, &code, P, &te, &t, &tp, &dist, &flag);
    EXPECT_EQ(code, KS_ACT_NO_SURFACE);
    const double nan[2] = {std::nan(""), 50};
    ks_act_pt_face(h.f, nan, 1e-3, &code, P, &te, &t, &tp, &dist, &flag);
    EXPECT_EQ(code, KS_ACT_NO_SURFACE);
    EXPECT_EQ(ks_q_f_uv_act(h.f, std::nan(""), 50, &flag), 0);
    ks_cp_list *cross = nullptr;
    int err = 0;
    EXPECT_EQ(ks_x_bnd_rayu(std::nan(""), h.f->ob, &cross, nullptr, &err), 0);
    EXPECT_EQ(cross, nullptr);
}

TEST(ActivePoint, EquallyNearEdgesOutsideWins)
{
    // The unit square and a second loop [1.2, 1.4] x [0.4, 0.6] run
    // clockwise: the point (1.1, 0.5) is 0.1 outside the square's right side
    // and 0.1 on the material side of the second loop's left side.
    for (int order = 0; order < 2; ++order) {
        ks_tedge *sq = polygon_ring(unit_square_ccw());
        ks_tedge *hl = polygon_ring({{1.2, 0.4}, {1.2, 0.6}, {1.4, 0.6}, {1.4, 0.4}});
        ks_boundary *first = ks_bld_bnd(nullptr, nullptr, nullptr, order ? 1 : 0, order ? hl : sq);
        ks_bld_bnd(nullptr, first, nullptr, order ? 0 : 1, order ? sq : hl);
        FaceHolder h(ks_bld_face(nullptr, nullptr, nullptr, plane(0, 2, 0, 1), 0, 0, first));
        int code = 0, flag = 0;
        double P[3], t, tp, dist = 0;
        ks_tedge *te = nullptr;
        const double uv[2] = {1.1, 0.5};
        ks_act_pt_face(h.f, uv, 0.2, &code, P, &te, &t, &tp, &dist, &flag);
        EXPECT_EQ(code, KS_ACT_OUT_NEAR) << order;
        EXPECT_NEAR(dist, -0.1, 1e-12) << order;
        EXPECT_EQ(te->owner->te0, sq) << order;
    }
}

TEST(ActivePoint, RandomPointsAgainstLShapedPolygon)
{
    const auto C = efx_l_corners();
    FaceHolder h(efx_l_face());
    std::mt19937 rng(40105);
    std::uniform_real_distribution<double> U(-0.5, 2.5);
    for (int i = 0; i < 400; ++i) {
        const double x = U(rng), y = U(rng);
        const double d = polygon_distance(C, x, y);
        if (d < 1e-3)
            continue;
        const bool in = in_polygon(C, x, y);
        int flag = 0;
        const int q = ks_q_f_uv_act(h.f, x, y, &flag);
        EXPECT_EQ(q, in ? 1 : 0) << x << " " << y;
        int code = 0;
        double P[3], t, tp, dist = 0;
        ks_tedge *te = nullptr;
        const double uv[2] = {x, y};
        const double tol = 0.05;
        ks_act_pt_face(h.f, uv, tol, &code, P, &te, &t, &tp, &dist, &flag);
        EXPECT_EQ(code > 0, in) << x << " " << y << " code " << code;
        if (d < tol) {
            EXPECT_NEAR(std::fabs(dist), d, 1e-9) << x << " " << y;
        }
        // Measured only within tol and the distance tolerance of an edge.
        if (d <= tol || d > tol + 2e-6) {
            EXPECT_EQ(std::abs(code), d <= tol ? 1 : 3) << x << " " << y;
        }
    }
}

// ------------------------------------------------------- point/edge side

TEST(PointEdgeSide, BisectionFractions)
{
    EXPECT_EQ(ks_bisect_fraction(1), 1.0);
    EXPECT_EQ(ks_bisect_fraction(2), 0.5);
    EXPECT_EQ(ks_bisect_fraction(3), 0.25);
    EXPECT_EQ(ks_bisect_fraction(4), 0.75);
    EXPECT_EQ(ks_bisect_fraction(5), 0.125);
    EXPECT_EQ(ks_bisect_fraction(8), 0.875);
    EXPECT_EQ(ks_bisect_fraction(9), 1.0 / 16);
    EXPECT_EQ(ks_bisect_fraction(16), 15.0 / 16);
}

TEST(PointEdgeSide, SidesDistancesAndEnds)
{
    // e_tol 0: the 3-D curve is exact; e_tol > 0 with an exact pedge: the
    // pedge on the surface is measured instead.  Same answers on a plane.
    for (double e_tol : {0.0, 1e-4}) {
        FaceHolder h(efx_square_face());
        ks_tedge *bottom = h.f->ob->te0; // (0, 0) -> (2, 0)
        bottom->e_tol = e_tol;
        struct Case {
            double u, v, dist;
            int atend, valid;
        } cases[] = {
            {1.0, 0.1, 0.1, 0, 1},
            {1.0, -0.1, -0.1, 0, 1},
            {-0.1, 0.05, std::hypot(0.1, 0.05), -1, 1},
            {2.1, -0.05, -std::hypot(0.1, 0.05), 1, 1},
            {1.0, 1.0, 0.0, 0, 0},
        };
        for (const Case &c : cases) {
            ks_pt_te_rec rec{};
            rec.te = bottom;
            rec.u = c.u;
            rec.v = c.v;
            rec.tol = 0.2;
            int status = 9;
            ks_pt_te_side(&rec, &status);
            EXPECT_EQ(status, 0);
            EXPECT_EQ(rec.valid, c.valid) << c.u << " " << c.v;
            if (!c.valid)
                continue;
            EXPECT_NEAR(rec.dist, c.dist, 1e-12) << c.u << " " << c.v;
            EXPECT_EQ(rec.atend, c.atend) << c.u << " " << c.v;
            EXPECT_NEAR(rec.T[0], 1.0, 1e-15);
            EXPECT_NEAR(rec.T[1], 0.0, 1e-15);
            EXPECT_EQ(rec.face, h.f);
            EXPECT_NEAR(rec.P[0], c.u, 1e-15);
            EXPECT_NEAR(rec.P[1], c.v, 1e-15);
            if (c.atend == 0) {
                EXPECT_NEAR(rec.Q[0], c.u, 1e-9) << e_tol;
                EXPECT_NEAR(rec.Q[1], 0.0, 1e-12) << e_tol;
                EXPECT_NEAR(rec.tp, c.u / 2, 1e-9) << e_tol;
            }
        }
    }
}

// Faces on z = 0 (A, S = (u, v, 0)) and on x = 0 (B, S = (0, v, u)) meeting
// at a crease along the y axis; the edge between them is approximate on
// both sides and its 3-D curve runs 1e-4 off the axis in x and in z.  A's
// edge holds the curve, from y = 1 down to y = 0; B's runs it backwards.
struct CreaseEdge {
    static constexpr double kOff = 1e-4;
    ks_face *fa = nullptr, *fb = nullptr;
    ks_tedge *a = nullptr, *b = nullptr;
    CreaseEdge()
    {
        a = tedge(line({0, 1}, {0, 0}), line({kOff, 1, kOff}, {kOff, 0, kOff}), 0, -1, 2e-4, 1e-5);
        b = tedge(line({0, 0}, {0, 1}, -1.0, 0.0), nullptr, 1, -1, 2e-4, 1e-5, a);
        fa = hand_face(plane(), 0, a);
        fb = hand_face(srftest::make_surface(3, 1, 1, {0, 1}, {0, 1}, {0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1}), 0, b);
    }
    ~CreaseEdge()
    {
        free_hand_face(fa);
        free_hand_face(fb);
    }
    CreaseEdge(const CreaseEdge &) = delete;
    CreaseEdge &operator=(const CreaseEdge &) = delete;
};

// At a crease the edge is measured against the line common to both
// surfaces, not against its approximate 3-D curve: from either face the
// point 0.3 away from the axis has its foot on the axis.
TEST(PointEdgeSide, CreaseMeasuresAgainstTheCommonLine)
{
    CreaseEdge c;
    ASSERT_EQ(ks_def_tedge(c.a), 6);
    ASSERT_EQ(ks_def_tedge(c.b), 6);
    for (ks_tedge *te : {c.a, c.b}) {
        ks_pt_te_rec rec{};
        rec.te = te;
        rec.u = 0.3;
        rec.v = 0.5;
        rec.tol = 0.5;
        int status = 9;
        ks_pt_te_side(&rec, &status);
        ASSERT_EQ(status, 0);
        ASSERT_EQ(rec.valid, 1);
        EXPECT_NEAR(rec.Q[0], 0.0, 1e-9);
        EXPECT_NEAR(rec.Q[1], 0.5, 1e-9);
        EXPECT_NEAR(rec.Q[2], 0.0, 1e-9);
        EXPECT_NEAR(std::fabs(rec.dist), 0.3, 1e-9);
        // Along the 3-D curve, which runs down the axis.
        EXPECT_NEAR(rec.T[0], 0.0, 1e-9);
        EXPECT_NEAR(rec.T[1], -1.0, 1e-9);
        EXPECT_NEAR(rec.T[2], 0.0, 1e-9);
        EXPECT_EQ(rec.atend, 0);
        // The pcurve parameters match the foot: y = 0.5 is the curve's middle.
        EXPECT_NEAR(rec.tp, te->revedge ? -0.5 : 0.5, 1e-9);
    }
    // A's point lies on the left of A's edge seen along +z.
    ks_pt_te_rec rec{};
    rec.te = c.a;
    rec.u = 0.3;
    rec.v = 0.5;
    rec.tol = 0.5;
    int status = 9;
    ks_pt_te_side(&rec, &status);
    EXPECT_NEAR(rec.dist, 0.3, 1e-9);
}

// Refused memory (the lazily made boxes, the point-on-curve search) gives
// either no measurement or a sound one: the common line's, or the edge
// curve's when the search could not run.  Nothing is left allocated.
TEST(PointEdgeSide, CreaseUnderRefusedAllocations)
{
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        long refused = 0;
        {
            CreaseEdge c;
            ks_pt_te_rec rec{};
            rec.te = c.a;
            rec.u = 0.3;
            rec.v = 0.5;
            rec.tol = 0.5;
            int status = 9;
            mem.fail_once(k);
            ks_pt_te_side(&rec, &status);
            refused = mem.refusals();
            EXPECT_EQ(status, 0) << k;
            if (rec.valid) {
                EXPECT_NEAR(rec.dist, 0.3, 2e-4) << k;
                EXPECT_NEAR(rec.T[1], -1.0, 1e-9) << k;
                if (!refused) {
                    EXPECT_NEAR(rec.Q[0], 0.0, 1e-9);
                }
            } else {
                EXPECT_GT(refused, 0) << k;
            }
        }
        EXPECT_EQ(mem.live(), 0u) << k;
        EXPECT_EQ(mem.wrong_sizes(), 0) << k;
        if (!refused)
            break;
    }
}

// Without the twin's pcurve no common point can be sought: the edge's own
// curve is measured instead.
TEST(PointEdgeSide, CreaseWithoutTwinPcurveFallsBackToTheCurve)
{
    CreaseEdge c;
    ASSERT_EQ(ks_def_tedge(c.a), 6);
    ks_curve *kept = c.b->pedge;
    c.b->pedge = nullptr;
    ASSERT_EQ(ks_def_tedge(c.a), 6);
    ks_pt_te_rec rec{};
    rec.te = c.a;
    rec.u = 0.3;
    rec.v = 0.5;
    rec.tol = 0.5;
    int status = 9;
    ks_pt_te_side(&rec, &status);
    c.b->pedge = kept;
    ASSERT_EQ(status, 0);
    ASSERT_EQ(rec.valid, 1);
    const double d = CreaseEdge::kOff;
    EXPECT_NEAR(rec.Q[0], d, 1e-12);
    EXPECT_NEAR(rec.Q[1], 0.5, 1e-12);
    EXPECT_NEAR(rec.Q[2], d, 1e-12);
    EXPECT_NEAR(rec.dist, std::hypot(0.3 - d, d), 1e-12);
    EXPECT_NEAR(rec.T[1], -1.0, 1e-12);
}

// The turn and slot services the side tests lean on answer their failure
// for missing curves and "no slot" for an ordinary boundary edge.
TEST(PointEdgeSide, TurnWithoutCurvesFailsAndPlainEdgeIsNoSlot)
{
    int code = 0;
    EXPECT_EQ(ks_turn_at_V(nullptr, 0, 0.0, nullptr, 0, 0.0, nullptr, nullptr, nullptr, &code), 99);
    EXPECT_EQ(code, 1);
    FaceHolder h(efx_square_face());
    EXPECT_EQ(ks_q_te_slot(h.f->ob->te0), 0);
}

// ------------------------------------------------ closest face and shell

TEST(ClosestShellPoint, FirstFaceWithinToleranceWins)
{
    ks_face *A = polygon_face(unit_square_ccw());
    ks_boundary *bb = ks_bld_bnd(nullptr, nullptr, nullptr, 0,
                                 polygon_ring({{2, 0}, {3, 0}, {3, 1}, {2, 1}}));
    ks_face *B = ks_bld_face(A, nullptr, nullptr, plane(2, 3, 0, 1), 0, 0, bb);
    ks_shell *sh = ks_bld_sh(nullptr, nullptr, nullptr, 0, A);
    ASSERT_NE(sh, nullptr);
    const double P[3] = {0.5, 0.25, 0.0};
    for (ks_face *given : {A, B, static_cast<ks_face *>(nullptr)}) {
        ks_face *f = given;
        double uv[2] = {0, 0}, Q[3] = {0, 0, 0}, d = -5;
        ASSERT_EQ(ks_cls_pt_sh(sh, P, &f, uv, Q, &d), 1);
        EXPECT_EQ(f, A);
        EXPECT_NEAR(uv[0], 0.5, 1e-12);
        EXPECT_NEAR(uv[1], 0.25, 1e-12);
        EXPECT_NEAR(d, 0.0, 1e-12);
    }
    // Beside face A above the gap: the nearest face point is on A's edge.
    const double G[3] = {1.4, 0.5, 0.3};
    ks_face *f = nullptr;
    double uv[2], Q[3], d;
    ASSERT_EQ(ks_cls_pt_sh(sh, G, &f, uv, Q, &d), 1);
    EXPECT_EQ(f, A);
    EXPECT_NEAR(Q[0], 1.0, 1e-9);
    EXPECT_NEAR(d, std::hypot(0.4, 0.3), 1e-9);
    ks_ob *ob = sh;
    ks_delete(&ob);
}

TEST(ClosestShellPoint, StopsAtTheFirstFaceOnThePoint)
{
    // Two faces over the same square: each holds P; the face tried first
    // (the given one) is answered.
    ks_face *A = polygon_face(unit_square_ccw());
    ks_boundary *bb = ks_bld_bnd(nullptr, nullptr, nullptr, 0, polygon_ring(unit_square_ccw()));
    ks_face *B = ks_bld_face(A, nullptr, nullptr, plane(), 0, 0, bb);
    ks_shell *sh = ks_bld_sh(nullptr, nullptr, nullptr, 0, A);
    ASSERT_NE(sh, nullptr);
    const double P[3] = {0.5, 0.25, 0.0};
    for (ks_face *given : {A, B}) {
        ks_face *f = given;
        double uv[2], Q[3], d;
        ASSERT_EQ(ks_cls_pt_sh(sh, P, &f, uv, Q, &d), 1);
        EXPECT_EQ(f, given);
    }
    ks_ob *ob = sh;
    ks_delete(&ob);
}

} // namespace

namespace {

// Refused allocations (the lazily made boxes, the point-on-curve search):
// the classification never turns inside into outside or back.  (A refusal
// inside the point-on-curve search reads as "no edge near", so a code 1 may
// come back as 3 -- the side stays right.)
TEST(ActivePoint, RefusedAllocationsNeverChangeTheAnswer)
{
    const double pts[][2] = {{1.0, 5e-4}, {1.0, -5e-4}, {1.0, 1.0}, {3.0, 1.0}};
    for (const auto &p : pts) {
        int want = 0;
        {
            FaceHolder h(efx_square_face());
            int flag = 0;
            double P[3], t, tp, dist;
            ks_tedge *te = nullptr;
            ks_act_pt_face(h.f, p, 1e-3, &want, P, &te, &t, &tp, &dist, &flag);
        }
        for (long k = 0;; ++k) {
            FaceHolder h(efx_square_face());
            int code = 0, flag = 0;
            double P[3], t, tp, dist;
            ks_tedge *te = nullptr;
            long refused = 0;
            {
                KsCountingMemory mem;
                mem.fail_once(k);
                ks_act_pt_face(h.f, p, 1e-3, &code, P, &te, &t, &tp, &dist, &flag);
                refused = mem.refusals();
                EXPECT_EQ(mem.wrong_sizes(), 0);
            }
            if (!refused) {
                EXPECT_EQ(code, want);
                break;
            }
            EXPECT_TRUE((code > 0) == (want > 0) || code == KS_ACT_UNDECIDED)
                << "point " << p[0] << " " << p[1] << " refusal " << k << " code " << code;
        }
    }
}

} // namespace

namespace {

// A loop of a quadratic arc bulging below the u axis and the straight chord
// back, prepared for trimming (the arc is divided at its lowest point):
// random points against the exact region -x (2 - x) < y < 0.
TEST(PointInFace, PreparedCurvedLoopAgainstExactRegion)
{
    ks_tedge *arc = ks_bld_te(nullptr, nullptr, nullptr, nullptr, 0.0, 0, -1, 0,
                              curve(2, 0.0, 1.0, {{0, 0}, {1, -2}, {2, 0}}), 0.0, nullptr);
    ks_tedge *chord = ks_bld_te(nullptr, arc, nullptr, nullptr, 0.0, 0, -1, 0, line({2, 0}, {0, 0}),
                                0.0, nullptr);
    int err = 0;
    ks_tes_pre_bnd(arc, chord, nullptr, &err);
    ASSERT_EQ(err, 0);
    ASSERT_EQ(arc->mono, 1);
    ASSERT_EQ(arc->pedge->nbs, 2);
    ks_boundary *b = ks_bld_bnd(nullptr, nullptr, nullptr, 0, arc);
    FaceHolder h(ks_bld_face(nullptr, nullptr, nullptr, plane(0, 2, -1, 0), 0, 0, b));
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> X(-0.2, 2.2), Y(-1.2, 0.2);
    int inside = 0;
    for (int i = 0; i < 500; ++i) {
        const double x = X(rng), y = Y(rng);
        const double arc_y = -x * (2 - x);
        if (std::fabs(y) < 1e-6 || std::fabs(y - arc_y) < 1e-6 || std::fabs(x) < 1e-6 ||
            std::fabs(x - 2) < 1e-6)
            continue;
        const bool in = x > 0 && x < 2 && y < 0 && y > arc_y;
        inside += in;
        int flag = 0;
        EXPECT_EQ(ks_q_f_uv_act(h.f, x, y, &flag), in ? 1 : 0) << x << " " << y;
        EXPECT_EQ(flag, 0);
    }
    EXPECT_GT(inside, 50);
    // The lowest point of the arc lies on the loop.
    int flag = 0;
    EXPECT_LT(ks_q_f_uv_act(h.f, 1.0, -1.0, &flag), 0);
}

} // namespace
