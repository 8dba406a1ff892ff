// Segments against polygons: the bounding-disk test, piercing of triangles,
// planar and warped polygons, crossings with the boundary.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "ks_test.h"
#include "core/tolerance.h"
#include "polygon/segment_piercing.h"
#include "polygon_fixtures.h"

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Seg {
    double P[3], Q[3];
};

TEST(PolygonPiercing, VerticalSegmentsThroughTheUnitSquare)
{
    Pgon sq = unit_square3();
    struct Case {
        const char *what;
        Seg s;
        int want, edge;
        double sigma, t;
    } cases[] = {
        {"middle", {{0.5, 0.5, -1}, {0.5, 0.5, 3}}, 1, -1, 0.25, 0},
        // The first edge that holds the corner reports it, at its end.
        {"corner", {{1, 1, -1}, {1, 1, 1}}, 1, 1, 0.5, 1},
        {"edge interior", {{0.5, 0, 1}, {0.5, 0, -1}}, 1, 0, 0.5, 0.5},
        {"beside", {{1.5, 0.5, -1}, {1.5, 0.5, 1}}, 0, -1, 0, 0},
        {"short of the plane", {{0.5, 0.5, 1}, {0.5, 0.5, 0.5}}, 0, -1, 0, 0},
        {"in the plane", {{-0.5, 0.5, 0}, {1.5, 0.5, 0}}, -1, -1, 0, 0},
        {"parallel above", {{-0.5, 0.5, 0.2}, {1.5, 0.5, 0.2}}, 0, -1, 0, 0},
        {"parallel, ending on the plane", {{-0.5, 0.5, 1e-12}, {1.5, 0.5, 1e-12}}, -1, -1, 0, 0},
    };
    for (const Case &c : cases) {
        double P[3], Q[3];
        for (int k = 0; k < 3; ++k)
            P[k] = c.s.P[k], Q[k] = c.s.Q[k];
        double s = -9, t = -9;
        int e = -9;
        EXPECT_EQ(aa_pgn_x_seg_thru(sq.get(), P, Q, &s, &e, &t), c.want) << c.what;
        if (c.want == 1) {
            EXPECT_NEAR(s, c.sigma, 1e-12) << c.what;
            EXPECT_EQ(e, c.edge) << c.what;
            if (c.edge != -1) {
                EXPECT_NEAR(t, c.t, 1e-9) << c.what;
            }
        }
        // The planar piercing answers alike for a planar polygon.
        int e2 = -9;
        double s2 = -9, t2 = -9;
        if (c.want != 0 || std::string(c.what) != "beside") {
            EXPECT_EQ(aa_pgn_planar_x_seg_thru(sq.get(), P, Q, &s2, &e2, &t2), c.want) << c.what;
        }
    }
}

TEST(PolygonPiercing, TriangleReportsItsEdgeAndRefusesOtherPolygons)
{
    Pgon tri = make_pgon(3, {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}});
    struct Case {
        Seg s;
        int want, edge;
        double t;
    } cases[] = {
        {{{0.5, 0.5, 1}, {0.5, 0.5, -1}}, 1, -1, 0},
        {{{1, 0, 1}, {1, 0, -1}}, 1, 0, 0.5},
        {{{1, 1, 1}, {1, 1, -1}}, 1, 1, 0.5},
        {{{0, 1.5, 1}, {0, 1.5, -1}}, 1, 2, 0.25},
        {{{1.5, 1.5, 1}, {1.5, 1.5, -1}}, 0, -1, 0},
        {{{0, 0, 0.3}, {1, 1, 0.3}}, 0, -1, 0},
        {{{0, 0, 0}, {1, 1, 0}}, -1, -1, 0},
    };
    for (const Case &c : cases) {
        double P[3] = {c.s.P[0], c.s.P[1], c.s.P[2]}, Q[3] = {c.s.Q[0], c.s.Q[1], c.s.Q[2]};
        double s = -1, t = -1;
        int e = -9;
        EXPECT_EQ(aa_pgn_tri_x_seg_thru(tri.get(), P, Q, &s, &e, &t), c.want) << P[0] << "," << P[1];
        if (c.want == 1) {
            EXPECT_NEAR(s, 0.5, 1e-15);
            EXPECT_EQ(e, c.edge) << P[0] << "," << P[1];
            EXPECT_NEAR(t, c.t, 1e-12);
        }
    }
    Pgon sq = unit_square3();
    double P[3] = {0.5, 0.5, 1}, Q[3] = {0.5, 0.5, -1};
    EXPECT_EQ(aa_pgn_tri_x_seg_thru(sq.get(), P, Q, nullptr, nullptr, nullptr), -2);
    Pgon flat = make_pgon(2, {{0, 0}, {1, 0}, {0, 1}});
    EXPECT_EQ(aa_pgn_tri_x_seg_thru(flat.get(), P, Q, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(aa_pgn_x_seg_thru(flat.get(), P, Q, nullptr, nullptr, nullptr), -1);
}

TEST(PolygonPiercing, DiskTestAnswersZeroOnlyForSegmentsThatCannotMeet)
{
    Pgon sq = unit_square3();
    const double tol = 1e-3;
    struct Case {
        Seg s;
        int want;
    } cases[] = {
        {{{0.5, 0.5, 0.5}, {2, 0.5, 0.5}}, 0},     // above the slab
        {{{0.5, 0.5, -0.5}, {0.2, 0.1, -0.3}}, 0}, // below it
        {{{0.5, 0.5, 1}, {0.5, 0.5, -1}}, 1},      // across the plane within the radius
        {{{3, 0.5, 1}, {3, 0.5, -1}}, 0},          // across the plane far away
        {{{1.1, 0.5, 1}, {1.1, 0.5, -1}}, 1},      // within the bounding disk, outside the square
        {{{1.3, 0.5, 1}, {1.3, 0.5, -1}}, 0},      // beyond the disk's radius
        {{{5, 5, 1}, {-5, -5, -1}}, 1},            // long, through the middle
        {{{5, -5, 0.0001}, {-5, 5, 0.0001}}, 1},   // in the slab
        {{{0.5, 0.5, 0}, {0.5, 0.5, 1e-10}}, 1},   // a point on the polygon
        {{{5, 5, 0}, {5, 5, 1e-10}}, 0},           // a point away
        {{{3, 0.5, 1}, {3, 0.5, 2}}, 0},           // along the axis direction, far
    };
    for (const Case &c : cases) {
        double P[3] = {c.s.P[0], c.s.P[1], c.s.P[2]}, Q[3] = {c.s.Q[0], c.s.Q[1], c.s.Q[2]};
        EXPECT_EQ(aa_pgn_q_seg_x_disk(sq.get(), P, Q, tol), c.want) << P[0] << "," << P[1] << "," << P[2];
    }
    // Every segment that pierces the square passes the disk test.
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> U(-2, 3);
    for (int n = 0; n < 2000; ++n) {
        double P[3] = {U(rng), U(rng), U(rng)}, Q[3] = {U(rng), U(rng), U(rng)};
        if (aa_pgn_planar_x_seg_thru(sq.get(), P, Q, nullptr, nullptr, nullptr) == 1) {
            EXPECT_EQ(aa_pgn_q_seg_x_disk(sq.get(), P, Q, 0.0), 1) << n;
        }
    }
    double bad[3] = {kNaN, 0, 0}, Q[3] = {0, 0, 1};
    EXPECT_EQ(aa_pgn_q_seg_x_disk(sq.get(), bad, Q, tol), 0);
}

// Random segments against a planar convex polygon: piercing agrees with the
// exact crossing of the plane and the point's place in the polygon.
TEST(PolygonPiercing, RandomSegmentsAgreeWithThePlaneCrossing)
{
    Pgon hex = make_pgon(3, {{1, 0, 0}, {0.5, 0.866, 0}, {-0.5, 0.866, 0}, {-1, 0, 0}, {-0.5, -0.866, 0},
                             {0.5, -0.866, 0}});
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> U(-1.5, 1.5);
    int through = 0;
    for (int n = 0; n < 3000; ++n) {
        double P[3] = {U(rng), U(rng), U(rng)}, Q[3] = {U(rng), U(rng), U(rng)};
        if (P[2] * Q[2] >= 0)
            continue;
        const double s = P[2] / (P[2] - Q[2]);
        const double x = P[0] + s * (Q[0] - P[0]), y = P[1] + s * (Q[1] - P[1]);
        // Inside the hexagon with a margin, or outside with one.
        bool inside = true, clear = true;
        for (int i = 0; i < 6; ++i) {
            const double *a = hex->vertices[i], *b = hex->vertices[(i + 1) % 6];
            const double ex = b[0] - a[0], ey = b[1] - a[1];
            const double d = (ex * (y - a[1]) - ey * (x - a[0])) / std::hypot(ex, ey);
            if (d < 0)
                inside = false;
            if (std::fabs(d) < 1e-6)
                clear = false;
        }
        if (!clear)
            continue;
        double sig = -1;
        const int r = aa_pgn_x_seg_thru(hex.get(), P, Q, &sig, nullptr, nullptr);
        EXPECT_EQ(r, inside ? 1 : 0) << n;
        if (r == 1) {
            EXPECT_NEAR(sig, s, 1e-12) << n;
            ++through;
        }
    }
    EXPECT_GT(through, 100);
}

TEST(PolygonPiercing, WarpedPolygonThroughItsFan)
{
    // A saddle-like quadrilateral: corners alternately up and down.
    Pgon w = make_pgon(3, {{-1, -1, 0.1}, {1, -1, -0.1}, {1, 1, 0.1}, {-1, 1, -0.1}});
    ASSERT_GT(w->max_dist, 0.05);
    double s = -1, t = -1;
    int e = -9;
    // Through a fan triangle's interior: one hit, at the triangle's plane.
    double P[3] = {0.3, -0.5, 1}, Q[3] = {0.3, -0.5, -1};
    EXPECT_EQ(aa_pgn_x_seg_thru(w.get(), P, Q, &s, &e, &t), 1);
    EXPECT_EQ(e, -1);
    // The fan triangle (K, V0, V1) has z = -0.1 x ... on its plane at x 0.3,
    // y -0.5: solve with the triangle's own plane.
    const double *K = w->centroid, *V0 = w->vertices[0], *V1 = w->vertices[1];
    double a[3], b[3], n[3];
    for (int k = 0; k < 3; ++k)
        a[k] = V0[k] - K[k], b[k] = V1[k] - K[k];
    n[0] = a[1] * b[2] - a[2] * b[1];
    n[1] = a[2] * b[0] - a[0] * b[2];
    n[2] = a[0] * b[1] - a[1] * b[0];
    const double z = K[2] - (n[0] * (0.3 - K[0]) + n[1] * (-0.5 - K[1])) / n[2];
    EXPECT_NEAR(1 - 2 * s, z, 1e-12);
    // Through a fan edge (K to a vertex): the two neighbouring triangles see
    // the same crossing from the same side.
    double P2[3] = {0.5, -0.5, 1}, Q2[3] = {0.5, -0.5, -1};
    EXPECT_EQ(aa_pgn_x_seg_thru(w.get(), P2, Q2, &s, &e, &t), 1);
    // Through the boundary edge 1 at its middle: *edge and *t.
    double P3[3] = {1, 0, 1}, Q3[3] = {1, 0, -1};
    EXPECT_EQ(aa_pgn_x_seg_thru(w.get(), P3, Q3, &s, &e, &t), 1);
    EXPECT_EQ(e, 1);
    EXPECT_NEAR(t, 0.5, 1e-12);
    // Outside.
    double P4[3] = {1.5, 0, 1}, Q4[3] = {1.5, 0, -1};
    EXPECT_EQ(aa_pgn_x_seg_thru(w.get(), P4, Q4, &s, &e, &t), 0);
    // Along the plane of a fan triangle: undecided.
    double P5[3], Q5[3];
    for (int k = 0; k < 3; ++k) {
        P5[k] = K[k] + 0.2 * a[k] + 0.1 * b[k] - 2 * (a[k] - b[k]);
        Q5[k] = K[k] + 0.2 * a[k] + 0.1 * b[k] + 2 * (a[k] - b[k]);
    }
    EXPECT_EQ(aa_pgn_x_seg_thru(w.get(), P5, Q5, &s, &e, &t), -1);
    // The projection form: ends on opposite sides of the mean plane.
    EXPECT_EQ(aa_pgn_x_seg_thru_prj(w.get(), P, Q, &s, &e, &t), 1);
    EXPECT_EQ(e, -1);
    EXPECT_EQ(aa_pgn_x_seg_thru_prj(w.get(), P3, Q3, &s, &e, &t), 1);
    double P6[3] = {0.3, -0.5, 1}, Q6[3] = {0.3, -0.5, 0.5};
    EXPECT_EQ(aa_pgn_x_seg_thru_prj(w.get(), P6, Q6, &s, &e, &t), -1);
    EXPECT_EQ(aa_pgn_x_seg_thru_prj(w.get(), P4, Q4, &s, &e, &t), 0);
    // Non-finite ends are undecided.
    double bad[3] = {kNaN, 0, 1};
    EXPECT_EQ(aa_pgn_x_seg_thru(w.get(), bad, Q, &s, &e, &t), -1);
    EXPECT_EQ(aa_pgn_x_seg_thru_prj(w.get(), bad, Q, &s, &e, &t), -1);
}

TEST(PolygonPiercing, ProjectionFormFreesItsCopyAndFailsOnRefusedMemory)
{
    Pgon w = make_pgon(3, {{-1, -1, 0.1}, {1, -1, -0.1}, {1, 1, 0.1}, {-1, 1, -0.1}});
    double P[3] = {0.3, -0.5, 1}, Q[3] = {0.3, -0.5, -1}, s = -1;
    {
        KsCountingMemory mem;
        EXPECT_EQ(aa_pgn_x_seg_thru_prj(w.get(), P, Q, &s, nullptr, nullptr), 1);
        EXPECT_GT(mem.allocations(), 0);
        EXPECT_EQ(mem.live(), 0u);
    }
    for (long k = 0; k < 3; ++k) {
        KsCountingMemory mem;
        mem.fail_once(k);
        const int r = aa_pgn_x_seg_thru_prj(w.get(), P, Q, &s, nullptr, nullptr);
        if (mem.refusals() == 0) {
            EXPECT_EQ(r, 1);
            break;
        }
        EXPECT_EQ(r, -1) << k;
        EXPECT_EQ(mem.live(), 0u) << k;
    }
}

TEST(PolygonBoundaryCrossings, EdgeInteriorVertexAndOverlap)
{
    Pgon sq = unit_square3();
    const double tol = 1e-6;
    struct Case {
        const char *what;
        Seg s;
        int want, e1;
        double s1, t1;
        int e2;
        double s2, t2;
    } cases[] = {
        {"edge interior", {{0.5, -1, 0}, {0.5, 0.5, 0}}, 1, 0, 2.0 / 3.0, 0.5, -1, 0, 0},
        {"through a vertex", {{-1, -1, 0}, {0.5, 0.5, 0}}, 1, 0, 2.0 / 3.0, 0, -1, 0, 0},
        {"across", {{0.5, -1, 0}, {0.5, 2, 0}}, 2, 0, 1.0 / 3.0, 0.5, 2, 2.0 / 3.0, 0.5},
        {"along an edge", {{0.25, 0, 0}, {2, 0, 0}}, 2, 0, 0, 0.25, 0, 3.0 / 7.0, 1},
        {"apart", {{2, 2, 0}, {3, 3, 0}}, 0, -1, 0, 0, -1, 0, 0},
        {"above", {{0.5, -1, 1}, {0.5, 2, 1}}, 0, -1, 0, 0, -1, 0, 0},
    };
    for (const Case &c : cases) {
        double P[3] = {c.s.P[0], c.s.P[1], c.s.P[2]}, Q[3] = {c.s.Q[0], c.s.Q[1], c.s.Q[2]};
        double t1 = -9, s1 = -9, t2 = -9, s2 = -9;
        int e1 = -9, e2 = -9;
        EXPECT_EQ(aa_pgn_bnd_x_seg(sq.get(), P, Q, &t1, &e1, &s1, &t2, &e2, &s2, tol), c.want) << c.what;
        EXPECT_EQ(e1, c.e1) << c.what;
        EXPECT_EQ(e2, c.e2) << c.what;
        if (c.want >= 1) {
            EXPECT_NEAR(s1, c.s1, 1e-12) << c.what;
            EXPECT_NEAR(t1, c.t1, 1e-12) << c.what;
        }
        if (c.want == 2) {
            EXPECT_NEAR(s2, c.s2, 1e-12) << c.what;
            EXPECT_NEAR(t2, c.t2, 1e-12) << c.what;
        }
    }
    // A degenerate segment answers -1 with the edge it lies on.
    double P[3] = {0.5, 0, 0};
    double t1, s1, t2, s2;
    int e1, e2;
    EXPECT_EQ(aa_pgn_bnd_x_seg(sq.get(), P, P, &t1, &e1, &s1, &t2, &e2, &s2, tol), -1);
    EXPECT_EQ(e1, 0);
    double bad[3] = {0.5, kNaN, 0};
    EXPECT_EQ(aa_pgn_bnd_x_seg(sq.get(), bad, P, &t1, &e1, &s1, &t2, &e2, &s2, tol), -1);
    EXPECT_EQ(e1, -1);
}

} // namespace
