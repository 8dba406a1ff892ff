// The seam of a cylinder r 4, h 8 against the faces of a ball r 4 centred
// on its axis -d inside the top disc or the bottom one (0 <= -d <= the
// tolerance), so that the seam's curve meets the ball near its end or near
// its start.  The seam is a ruling of the wall, at distance 4 from the
// axis: it touches the ball at the equator's point on it, -d from its
// vertex on that disc, and lies outside the
// ball everywhere else (the line's distance from the centre is the radius).
// So no crossing of the seam with a ball face may read as the seam passing
// into the ball: every side code is a touch, a stretch on the face or
// nothing, never a crossing.  With the tangency within the tolerance of the
// vertex, the tangency and the curve's end coincide: the point at the
// vertex must still read as a touch, as it does at the exact tangency.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "boolean_placements.h"
#include "host_solids.h"
#include "topology/crossings/edge_face_crossings.h"
#include "topology/crossings/face_edge_records.h"

namespace {

using namespace boolplace;

constexpr double kTol = 1e-6;

const M34 kMoves[] = {compose(shift(-1.2, 3.1, 0.4), turn(0.3, 0.9, 1.7, 2.4)),
                      compose(shift(0.7, -2.1, 1.3), turn(0.4, -0.8, 1.1, 2.2)),
                      compose(shift(-1.5, 0.2, -0.6), turn(-0.9, 0.3, 0.5, -1.3))};

// The wall's seam: the edge of the lateral face whose twin lies on the
// same face.
ks_tedge *seam_of(ks_shell *cyl)
{
    ks_face *f = cyl->face0;
    do {
        for (ks_boundary *b = f->ob; b; b = b->next == f->ob ? nullptr : b->next) {
            ks_tedge *t0 = b->te0, *te = t0;
            do {
                if (te->twin && te->twin->owner && te->twin->owner->owner == f)
                    return te;
                te = te->next;
            } while (te != t0);
        }
        f = f->next;
    } while (f && f != cyl->face0);
    return nullptr;
}

std::string label(double d, int m, double disc)
{
    char b[80];
    std::snprintf(b, sizeof b, "d %.3g, placement %d, disc at z %g", d, m, disc);
    return b;
}

TEST(SeamTangencyCrossings, SeamTouchingTheBallWithinTheToleranceOfItsEndNeverCrossesIt)
{
    for (double disc : {8.0, 0.0})
    for (double d : {0.0, -0.25 * kTol, -0.5 * kTol, -0.9 * kTol, -kTol}) {
        for (int m = 0; m < 3; ++m) {
            SCOPED_TRACE(label(d, m, disc));
            const M34 &G = kMoves[m];
            ks_shell *cyl = kss_cyl(4, 8, G.data());
            const double zc = disc > 0 ? disc + d : disc - d;
            double c[3] = {G[2] * zc + G[3], G[6] * zc + G[7], G[10] * zc + G[11]};
            int err = 0;
            ks_shell *ball = ks_sh_sph_wop(c, 4, kTol, &err);
            ASSERT_TRUE(cyl && ball);
            ks_tedge *seam = seam_of(cyl);
            ASSERT_NE(seam, nullptr);
            int points = 0, touches = 0;
            ks_face *f = ball->face0;
            do {
                ks_tefxdp *ring = nullptr;
                int status = 0;
                err = 0;
                ks_x_te_face_eps(seam, f, 0.0, &ring, &status, &err);
                EXPECT_EQ(err, 0);
                ks_tefxdp *q = ring;
                while (q) {
                    ++points;
                    double X[3];
                    local(G, q->P, X);
                    // On the seam, within the tolerance of its top vertex
                    // (the only stretch of it within the band of the ball).
                    EXPECT_NEAR(std::hypot(X[0], X[1]), 4.0, 1e-9);
                    EXPECT_NEAR(X[2], disc, 2 * kTol);
                    const ks_tefxd *h = q->tefxd;
                    do {
                        EXPECT_NE(std::abs(h->side_in), 1) << "the seam read as passing into the ball";
                        EXPECT_NE(std::abs(h->side_out), 1) << "the seam read as passing out of the ball";
                        if (std::abs(h->side_in) == 2 || std::abs(h->side_out) == 2)
                            ++touches;
                        h = h->next;
                    } while (h != q->tefxd);
                    q = q->next == ring ? nullptr : q->next;
                }
                ks_db_tefxdpl(&ring);
                f = f->next;
            } while (f && f != ball->face0);
            EXPECT_GT(points, 0) << "the seam's contact with the ball is lost";
            EXPECT_GT(touches, 0) << "the seam's contact reads as no touch";
            ks_ob *oa = reinterpret_cast<ks_ob *>(cyl), *ob = reinterpret_cast<ks_ob *>(ball);
            ks_delete(&oa);
            ks_delete(&ob);
        }
    }
}

} // namespace
