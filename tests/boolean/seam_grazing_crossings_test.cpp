// The seam of a cylinder crossing another cylinder at a grazing angle.  Two
// cylinders on one base centre, the second turned 30 degrees about the x
// axis through it, radii 1 and 1 - d (d a tolerance or two, either way):
// the smaller one's seam is the ruling (r, 0, z) of its own frame (r its
// radius), which in the larger one's frame runs (r, -z / 2, z sqrt(3) / 2)
// and lies at distance sqrt(r^2 + z^2 / 4) from the larger one's axis.  It
// crosses the larger lateral face where that is the larger radius R:
// z = 2 sqrt(R^2 - r^2), a few thousandths up, at an angle of z / 4 to the
// face.  There the faces' traced curve crosses the seam, and the crossing
// of the seam edge must be the exact point: one good to the tolerance
// across the face only is off by the tolerance over that angle along the
// seam (1.5e-5), and the curve's piece on the seam's far side cannot be
// fitted to it without a kink.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "boolean_placements.h"
#include "host_solids.h"
#include "topology/crossings/edge_face_crossings.h"
#include "topology/crossings/face_edge_records.h"

namespace {

using namespace boolplace;

// One copy of the lateral face's seam: an edge of the face (its first)
// whose twin lies on the same face.
ks_tedge *seam_of(ks_shell *s)
{
    ks_face *lateral = s->face0;
    ks_tedge *t0 = lateral->ob->te0, *te = t0;
    do {
        if (te->twin && te->twin->owner && te->twin->owner->owner == lateral)
            return te;
        te = te->next;
    } while (te != t0);
    return nullptr;
}

void free_shell(ks_shell *s)
{
    ks_ob *o = reinterpret_cast<ks_ob *>(s);
    ks_delete(&o);
}

TEST(SeamGrazingCrossings, SmallerSeamMeetsTheLargerLateralFaceAtTheExactPoint)
{
    const M34 moves[] = {identity(), compose(shift(0.7, -2.1, 1.3), turn(0.4, -0.8, 1.1, 2.2))};
    for (double d : {1.5e-6, 2e-6, -1.5e-6, -2e-6}) {
        for (int m = 0; m < 2; ++m) {
            char label[64];
            std::snprintf(label, sizeof label, "d %.3g, placement %d", d, m);
            SCOPED_TRACE(label);
            const M34 G = moves[m], T = compose(G, turn(1, 0, 0, M_PI / 6));
            ks_shell *A = kss_cone(1, 1, 4, G.data()), *B = kss_cone(1 - d, 1 - d, 4, T.data());
            ASSERT_TRUE(A && B);
            // The smaller cylinder's seam against the larger's lateral face,
            // each in its own frame.
            ks_shell *small = d > 0 ? B : A, *large = d > 0 ? A : B;
            const M34 &Fs = d > 0 ? T : G, &Fl = d > 0 ? G : T;
            const double r = d > 0 ? 1 - d : 1, R = d > 0 ? 1 : 1 - d;
            const double z = 2 * std::sqrt(R * R - r * r);
            for (int copy = 0; copy < 2; ++copy) {
                ks_tedge *te = seam_of(small);
                ASSERT_NE(te, nullptr);
                if (copy)
                    te = te->twin;
                ks_tefxdp *ring = nullptr;
                int status = 0, err = 0;
                ks_x_te_face_eps(te, large->face0, 0.0, &ring, &status, &err);
                EXPECT_EQ(err, 0);
                ASSERT_NE(ring, nullptr) << "the seam's crossing is lost";
                bool found = false;
                ks_tefxdp *q = ring;
                do {
                    double X[3], Y[3];
                    local(Fs, q->P, X);
                    local(Fl, q->P, Y);
                    // On the seam, on the larger surface, where the two meet.
                    EXPECT_NEAR(X[0], r, 1e-9);
                    EXPECT_NEAR(X[1], 0.0, 1e-9);
                    EXPECT_NEAR(std::hypot(Y[0], Y[1]), R, 1e-10);
                    EXPECT_NEAR(X[2], z, 1e-7) << "off the exact crossing along the seam";
                    found = found || std::fabs(X[2] - z) < 1e-7;
                    q = q->next;
                } while (q != ring);
                EXPECT_TRUE(found);
                ks_db_tefxdpl(&ring);
            }
            free_shell(A);
            free_shell(B);
        }
    }
}

} // namespace
