// A block's bottom edge through the base circle of a frustum standing on
// the block's bottom, the circle poking through the block's side by a
// little: the edge crosses the circle twice at a grazing angle (under a
// degree), on either side of the cone's seam or of a knot between two of
// its patches, and passes inside the frustum's base between.  Measured
// against the lateral face, each point must read as a crossing -- outside
// to inside, then back -- at the exact points where the line meets the
// circle, whatever the placement of the pair.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "placed_edges.h"
#include "topology/crossings/edge_face_crossings.h"
#include "topology/crossings/face_edge_records.h"

namespace {

using namespace boolplace;

struct Placement {
    const char *what;
    double cx, cy, r0; // the base circle, centre (cx, cy) on z = 0
    double xs;         // the side it pokes through
};

TEST(GrazingEdgeCrossings, BottomEdgeThroughTheBaseCircleCrossesTwice)
{
    // On [0, 4] x [0, 5] x [0, 4]: the seam of the cone at angle 0 lies
    // between the crossings with x = 4, a knot (half a turn) between those
    // with x = 0.
    const Placement cases[] = {
        {"seam between, poking 1e-5", 2, 2.5, 2 + 1e-5, 4},
        {"seam between, poking 1e-4", 2, 2.5, 2 + 1e-4, 4},
        {"seam between, poking 3e-4", 2, 2.5, 2 + 3e-4, 4},
        {"seam between, poking 1e-3", 2, 2.5, 2 + 1e-3, 4},
        {"knot between, poking 1e-5", 2, 2.5, 2 + 1e-5, 0},
        {"knot between, poking 1e-4", 2, 2.5, 2 + 1e-4, 0},
        {"knot between, poking 3e-4", 2, 2.5, 2 + 3e-4, 0},
    };
    const M34 moves[] = {identity(), compose(shift(0.7, -2.1, 1.3), turn(0.4, -0.8, 1.1, 2.2)),
                         compose(shift(-1.5, 0.2, -0.6), turn(-0.9, 0.3, 0.5, -1.3))};
    for (const Placement &c : cases) {
        for (int m = 0; m < 3; ++m) {
            SCOPED_TRACE(std::string(c.what) + ", placement " + std::to_string(m));
            const M34 &G = moves[m];
            ks_shell *A = kss_box(compose(G, scale(4, 5, 4)).data());
            ks_shell *B = kss_cone(c.r0, 1, 4, compose(G, shift(c.cx, c.cy, 0)).data());
            ASSERT_TRUE(A && B);
            ks_tedge *te = bottom_edge_at(A, G, 0, c.xs);
            ASSERT_NE(te, nullptr);
            ks_face *lateral = B->face0;
            ks_tefxdp *ring = nullptr;
            int status = 0, err = 0;
            ks_x_te_face_eps(te, lateral, 0.0, &ring, &status, &err);
            EXPECT_EQ(err, 0);
            ASSERT_NE(ring, nullptr);
            ASSERT_EQ(ring->next->next, ring) << "two points";
            // Where the line x = xs meets the circle, in the edge's order.
            const double h = std::sqrt(c.r0 * c.r0 - (c.xs - c.cx) * (c.xs - c.cx));
            ks_tefxdp *p[2] = {ring, ring->next};
            double y[2];
            for (int k = 0; k < 2; ++k) {
                double X[3];
                local(G, p[k]->P, X);
                y[k] = X[1];
                EXPECT_NEAR(X[0], c.xs, 1e-9);
                EXPECT_NEAR(X[2], 0.0, 1e-9);
                EXPECT_NEAR(std::fabs(X[1] - c.cy), h, 1e-9);
                ASSERT_NE(p[k]->tefxd, nullptr);
            }
            EXPECT_GT(std::fabs(y[0] - y[1]), h) << "the two points, not one twice";
            // Outside the frustum (where the lateral face's normal points),
            // inside between, outside again.
            EXPECT_EQ(p[0]->tefxd->side_in, 1);
            EXPECT_EQ(p[0]->tefxd->side_out, -1);
            EXPECT_EQ(p[1]->tefxd->side_in, -1);
            EXPECT_EQ(p[1]->tefxd->side_out, 1);
            ks_db_tefxdpl(&ring);
            ks_ob *oa = reinterpret_cast<ks_ob *>(A), *ob = reinterpret_cast<ks_ob *>(B);
            ks_delete(&oa);
            ks_delete(&ob);
        }
    }
}

} // namespace
