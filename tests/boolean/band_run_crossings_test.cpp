// A block's bottom edge passing through a lateral face within the
// tolerance, against that face alone: where the block's side is not the
// lateral surface's tangent plane, the edge's stretch within the band is
// two crossings; where it is, one touch.
//
// - A frustum standing on the block's bottom, its base circle within the
//   tolerance outside a side: the bottom edge along that side meets the
//   circle twice, about 2 sqrt(r e) apart, and passes inside the lateral
//   face's surface between, along the circle.  The side cuts the lateral
//   face along a short arc ending at those two points, so each must read
//   as a crossing, at the exact points where the line meets the circle,
//   the stretch between running along the face's boundary.
// - A cylinder standing on the block's bottom, the block's side y = y0
//   within the tolerance inside the cylinder's tangent plane: the bottom
//   edge along that side dips through the lateral face along the bottom
//   circle as well, but the side and the lateral face meet along two lines
//   within the tolerance of one touching ruling, which cut nothing.  The
//   edge touches the face once, at the ruling's foot (within the
//   tolerance of both), from outside.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "placed_edges.h"
#include "topology/crossings/edge_face_crossings.h"
#include "topology/crossings/face_edge_records.h"

namespace {

using namespace boolplace;

void free_pair(ks_shell *A, ks_shell *B)
{
    ks_ob *oa = reinterpret_cast<ks_ob *>(A), *ob = reinterpret_cast<ks_ob *>(B);
    ks_delete(&oa);
    ks_delete(&ob);
}

const M34 kMoves[] = {identity(), compose(shift(0.7, -2.1, 1.3), turn(0.4, -0.8, 1.1, 2.2)),
                      compose(shift(-1.5, 0.2, -0.6), turn(-0.9, 0.3, 0.5, -1.3))};

TEST(BandRunCrossings, BottomEdgeWithinTheToleranceOfABaseCircleCrossesTwice)
{
    // The frustum r0 -> 1, height 4, on [0, 4] x [0, 5] x [0, 4] at (2,
    // 2.5), its circle outside the side x = xs by e: the cone's seam lies
    // between the crossings with x = 4, a knot between those with x = 0.
    struct Poke {
        double e, xs;
    };
    const Poke cases[] = {{9e-7, 4}, {9e-7, 0}, {4e-7, 4}, {4e-7, 0}};
    const double cx = 2, cy = 2.5;
    for (const Poke &c : cases) {
        for (int m = 0; m < 3; ++m) {
            SCOPED_TRACE("poking " + std::to_string(c.e) + " through x = " + std::to_string(c.xs) + ", placement " +
                         std::to_string(m));
            const M34 &G = kMoves[m];
            const double r0 = 2 + c.e;
            ks_shell *A = kss_box(compose(G, scale(4, 5, 4)).data());
            ks_shell *B = kss_cone(r0, 1, 4, compose(G, shift(cx, cy, 0)).data());
            ASSERT_TRUE(A && B);
            ks_tedge *te = bottom_edge_at(A, G, 0, c.xs);
            ASSERT_NE(te, nullptr);
            ks_tefxdp *ring = nullptr;
            int status = 0, err = 0;
            ks_x_te_face_eps(te, B->face0, 0.0, &ring, &status, &err);
            EXPECT_EQ(err, 0);
            ASSERT_NE(ring, nullptr);
            ASSERT_NE(ring->next, ring) << "two crossings, not one touch";
            // Between the two crossings only the point where the edge
            // passes the cone's seam, the stretch along the circle on
            // either side of it.
            for (ks_tefxdp *q = ring->next; q != ring->prev; q = q->next)
                for (ks_tefxd *g = q->tefxd, *g0 = g; g; g = g->next == g0 ? nullptr : g->next) {
                    EXPECT_TRUE(g->side_in == 4 || g->side_in == 0) << g->side_in;
                    EXPECT_TRUE(g->side_out == 4 || g->side_out == 0) << g->side_out;
                }
            // Where the line x = xs meets the circle: y = cy +- h.
            const double h = std::sqrt(r0 * r0 - (c.xs - cx) * (c.xs - cx));
            ks_tefxdp *p[2] = {ring, ring->prev};
            for (int k = 0; k < 2; ++k) {
                double X[3];
                local(G, p[k]->P, X);
                EXPECT_NEAR(X[0], c.xs, 1e-9);
                EXPECT_NEAR(X[2], 0.0, 1e-9);
                EXPECT_NEAR(std::fabs(X[1] - cy), h, 1e-6 * h);
                ASSERT_NE(p[k]->tefxd, nullptr);
                EXPECT_EQ(p[k]->tefxd->next, p[k]->tefxd) << "one hit";
            }
            // Outside the frustum, then along the base circle, then
            // outside again.
            EXPECT_EQ(p[0]->tefxd->side_in, 1);
            EXPECT_EQ(p[0]->tefxd->side_out, 4);
            EXPECT_EQ(p[1]->tefxd->side_in, 4);
            EXPECT_EQ(p[1]->tefxd->side_out, 1);
            ks_db_tefxdpl(&ring);
            free_pair(A, B);
        }
    }
}

TEST(BandRunCrossings, BottomEdgeOfASideInsideATangentPlaneTouchesOnce)
{
    // The cylinder r 1, height 2, on the block [-1, 1] x [y0, 0] x [0, 2],
    // y0 = -1 + e: the side y = y0 lies e inside the tangent plane y = -1.
    for (double e : {9e-7, 4e-7}) {
        for (int m = 0; m < 3; ++m) {
            SCOPED_TRACE("side inside by " + std::to_string(e) + ", placement " + std::to_string(m));
            const M34 &G = kMoves[m];
            const double y0 = -1 + e;
            ks_shell *A = kss_box(compose(G, compose(shift(-1, y0, 0), scale(2, -y0, 2))).data());
            ks_shell *B = kss_cyl(1, 2, G.data());
            ASSERT_TRUE(A && B);
            ks_tedge *te = bottom_edge_at(A, G, 1, y0);
            ASSERT_NE(te, nullptr);
            ks_tefxdp *ring = nullptr;
            int status = 0, err = 0;
            ks_x_te_face_eps(te, B->face0, 0.0, &ring, &status, &err);
            EXPECT_EQ(err, 0);
            ASSERT_NE(ring, nullptr);
            ASSERT_EQ(ring->next, ring) << "one point";
            // At the foot of the touching ruling (0, -1, 0), from outside.
            double X[3];
            local(G, ring->P, X);
            EXPECT_NEAR(X[0], 0.0, 1e-6);
            EXPECT_NEAR(X[1], y0, 1e-6);
            EXPECT_NEAR(X[2], 0.0, 1e-9);
            ASSERT_NE(ring->tefxd, nullptr);
            EXPECT_EQ(ring->tefxd->side_in, 2);
            EXPECT_EQ(ring->tefxd->side_out, 2);
            ks_db_tefxdpl(&ring);
            free_pair(A, B);
        }
    }
}

} // namespace
