// A block's end edge touching a cylinder's lateral face within the
// tolerance, against that face alone: at the edge's end (its corner on a
// tangent ruling) or where it passes the cylinder's seam.
//
// Half a cylinder (r 1, on the z axis)
// in the block [x0, 1] x [-1, 0] x [0.5, 1.5]: the block's face y = 0
// holds the axis, its side x = x0 touches the cylinder along the ruling
// (-1, 0) at the block's edge, and the side's end edges (along y at z =
// 0.5 and z = 1.5) end at corners on that ruling.
//
// - Exactly tangent (x0 = -1) an end edge runs outside the cylinder and
//   touches it at its end only: one point, the corner, touching from
//   outside.
// - The side within the tolerance inside the tangent plane (x0 = -1 + e)
//   the edge dips through the lateral face sqrt(2 r e) from the corner and
//   ends e inside it, and the intersection reads the stretch from that
//   crossing to the corner as lying on the face.  The answer is the exact
//   tangency's: the crossing, which the faces of the edge would read as a
//   cut along the second line where the side meets the cylinder, goes.
// - A few hundred tolerances inside, the stretch leaves the band: the
//   crossing stays where the line meets the circle, y = -sqrt(1 - x0^2).
// - An edge piercing the face square and ending within the tolerance
//   inside it (the block's top edge along x through the axis, ending at
//   x = 1 - e) is no touch: its end reads no tangential contact.
//
// A block [-3, 1 - e] x [-1, 1] x [0.5, 1.5] whose side x = 1 - e lies
// within the tolerance inside the tangent plane x = 1, the cylinder's seam
// on the tangent ruling (1, 0): the end edges along y dip through the
// lateral face sqrt(2 r e) either side of the seam, and the run between
// the two crossings holds the seam's point on each copy of the seam.  The
// exact tangency touches at the seam, on both copies, from outside: so
// does the edge within the tolerance (the seam elsewhere, one touch at y =
// 0).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "placed_edges.h"
#include "topology/crossings/edge_face_crossings.h"
#include "topology/crossings/face_edge_records.h"

namespace {

using namespace boolplace;

constexpr double kTol = 1e-6;

// The trimming edge of the block whose 3-D curve runs between the local
// points a and b (either way), or null.
ks_tedge *edge_between(ks_shell *block, const M34 &G, const double a[3], const double b[3])
{
    auto near = [](const double *u, const double *v) {
        return std::fabs(u[0] - v[0]) + std::fabs(u[1] - v[1]) + std::fabs(u[2] - v[2]) < 1e-9;
    };
    return edge_where(block, G, false, [&](const double p[3], const double q[3]) {
        return (near(p, a) && near(q, b)) || (near(p, b) && near(q, a));
    });
}

void free_pair(ks_shell *A, ks_shell *B)
{
    ks_ob *oa = reinterpret_cast<ks_ob *>(A), *ob = reinterpret_cast<ks_ob *>(B);
    ks_delete(&oa);
    ks_delete(&ob);
}

const M34 kMoves[] = {identity(), compose(shift(0.7, -2.1, 1.3), turn(0.4, -0.8, 1.1, 2.2)),
                      compose(shift(-1.5, 0.2, -0.6), turn(-0.9, 0.3, 0.5, -1.3)),
                      compose(shift(10, 20, -5), turn(-3, 1, 0.5, 2.1))};

struct Crossings {
    ks_shell *block = nullptr, *cyl = nullptr;
    ks_tefxdp *ring = nullptr;
    int err = 0;
    ~Crossings()
    {
        ks_db_tefxdpl(&ring);
        free_pair(block, cyl);
    }
};

// The crossings with the lateral face of the block's edge from a to b
// (local points), the block [x0, x1] x [-1, 0] x [0.5, 1.5], the cylinder
// turned about its axis by seam, the pair placed by G.
void crossings(Crossings &c, const M34 &G, double x0, double x1, double seam, const double a[3], const double b[3],
               double y0 = -1, double y1 = 0)
{
    c.block = kss_box(compose(G, compose(shift(x0, y0, 0.5), scale(x1 - x0, y1 - y0, 1))).data());
    c.cyl = kss_cyl(1, 2, compose(G, turn(0, 0, 1, seam)).data());
    ASSERT_TRUE(c.block && c.cyl);
    ks_tedge *te = edge_between(c.block, G, a, b);
    ASSERT_NE(te, nullptr);
    int status = 0;
    ks_x_te_face_eps(te, c.cyl->face0, 0.0, &c.ring, &status, &c.err);
}

TEST(BandTouchCrossings, EndEdgeOfASideWithinTheToleranceOfATangentPlaneTouchesAtItsCorner)
{
    // e 0: exactly tangent; the seam (pi) on the ruling through the
    // corner, (0) on the other box edge (1, 0), or elsewhere.
    for (double e : {0.0, 4e-7, 9e-7}) {
        for (double seam : {0.0, M_PI, 2.0}) {
            for (double z : {0.5, 1.5}) {
                for (int m = 0; m < 4; ++m) {
                    char label[120];
                    std::snprintf(label, sizeof label, "side inside by %.1e, seam %.4f, edge at z %.1f, placement %d",
                                  e, seam, z, m);
                    SCOPED_TRACE(label);
                    const M34 &G = kMoves[m];
                    const double x0 = -1 + e, a[3] = {x0, -1, z}, b[3] = {x0, 0, z};
                    Crossings c;
                    crossings(c, G, x0, 1, seam, a, b);
                    EXPECT_EQ(c.err, 0);
                    ASSERT_NE(c.ring, nullptr);
                    // Only the corner (once per copy of a seam on it),
                    // touching from outside.
                    ks_tefxdp *p = c.ring;
                    do {
                        double X[3];
                        local(G, p->P, X);
                        EXPECT_NEAR(X[0], x0, 1e-9);
                        EXPECT_NEAR(X[1], 0.0, 1e-9) << "a crossing off the corner";
                        EXPECT_NEAR(X[2], z, 1e-9);
                        ASSERT_NE(p->tefxd, nullptr);
                        // The end's own side is none, the other the touch.
                        for (ks_tefxd *g = p->tefxd, *g0 = g; g; g = g->next == g0 ? nullptr : g->next) {
                            EXPECT_TRUE(std::abs(g->side_in) == 2 || std::abs(g->side_out) == 2)
                                << g->side_in << " " << g->side_out;
                            EXPECT_NE(g->side_in, 3);
                            EXPECT_NE(g->side_out, 3);
                        }
                        p = p->next;
                    } while (p != c.ring);
                }
            }
        }
    }
}

TEST(BandTouchCrossings, EndEdgeOfASideFarInsideCrossesWhereTheLineMeetsTheCircle)
{
    const double e = 3e-4, x0 = -1 + e, h = std::sqrt(1 - x0 * x0);
    for (int m = 0; m < 4; ++m) {
        SCOPED_TRACE("placement " + std::to_string(m));
        const M34 &G = kMoves[m];
        const double a[3] = {x0, -1, 0.5}, b[3] = {x0, 0, 0.5};
        Crossings c;
        crossings(c, G, x0, 1, M_PI, a, b);
        EXPECT_EQ(c.err, 0);
        ASSERT_NE(c.ring, nullptr);
        ASSERT_EQ(c.ring->next, c.ring) << "one crossing";
        double X[3];
        local(G, c.ring->P, X);
        EXPECT_NEAR(X[1], -h, 1e-9);
        ASSERT_NE(c.ring->tefxd, nullptr);
        EXPECT_EQ(std::abs(c.ring->tefxd->side_in), 1);
        EXPECT_EQ(std::abs(c.ring->tefxd->side_out), 1);
        EXPECT_NE(c.ring->tefxd->side_in, c.ring->tefxd->side_out) << "through the face";
    }
}

TEST(BandTouchCrossings, EdgePiercingSteeplyAndEndingWithinTheToleranceIsNoTouch)
{
    // The block [-1, 1 - e] x [-1, 0] x [0.5, 1.5]: its top edge along x
    // at y = 0 starts on the ruling (-1, 0), runs through the axis and ends
    // e inside the lateral face at x = 1 - e, square to it.
    const double e = 5e-7, x1 = 1 - e;
    for (int m = 0; m < 4; ++m) {
        SCOPED_TRACE("placement " + std::to_string(m));
        const M34 &G = kMoves[m];
        const double a[3] = {-1, 0, 1.5}, b[3] = {x1, 0, 1.5};
        Crossings c;
        crossings(c, G, -1, x1, M_PI, a, b);
        EXPECT_EQ(c.err, 0);
        ASSERT_NE(c.ring, nullptr);
        ks_tefxdp *p = c.ring;
        do {
            ASSERT_NE(p->tefxd, nullptr);
            EXPECT_NE(std::abs(p->tefxd->side_in), 2) << "no touch";
            EXPECT_NE(std::abs(p->tefxd->side_out), 2) << "no touch";
            p = p->next;
        } while (p != c.ring);
    }
}

TEST(BandTouchCrossings, EndEdgeWithinTheToleranceOfATangentPlaneTouchesOnTheSeam)
{
    for (double e : {0.0, 4e-7, 9e-7}) {
        for (double seam : {0.0, 2.0}) {
            for (double z : {0.5, 1.5}) {
                for (int m = 0; m < 4; ++m) {
                    char label[120];
                    std::snprintf(label, sizeof label, "side inside by %.1e, seam %.4f, edge at z %.1f, placement %d",
                                  e, seam, z, m);
                    SCOPED_TRACE(label);
                    const M34 &G = kMoves[m];
                    const double x1 = 1 - e, a[3] = {x1, -1, z}, b[3] = {x1, 1, z};
                    Crossings c;
                    crossings(c, G, -3, x1, seam, a, b, -1, 1);
                    EXPECT_EQ(c.err, 0);
                    ASSERT_NE(c.ring, nullptr);
                    // Only the foot of the ruling (once per copy of the
                    // seam on it), touching from outside.
                    int points = 0;
                    ks_tefxdp *p = c.ring;
                    do {
                        ++points;
                        double X[3];
                        local(G, p->P, X);
                        EXPECT_NEAR(X[0], x1, 1e-6); // within the tolerance of both
                        EXPECT_NEAR(X[1], 0.0, 1e-6) << "a crossing off the touch";
                        EXPECT_NEAR(X[2], z, 1e-9);
                        ASSERT_NE(p->tefxd, nullptr);
                        for (ks_tefxd *g = p->tefxd, *g0 = g; g; g = g->next == g0 ? nullptr : g->next) {
                            EXPECT_EQ(g->side_in, 2);
                            EXPECT_EQ(g->side_out, 2);
                        }
                        p = p->next;
                    } while (p != c.ring);
                    EXPECT_LE(points, 2);
                }
            }
        }
    }
}

} // namespace
