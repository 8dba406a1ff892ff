// The base circles of two cylinders r 1 on one base centre, one turned 30
// degrees about the x axis through that centre, its radius less by d,
// against the other cylinder's faces.  The circles meet (within d) at
// (+-1, 0, 0), where the lateral faces touch.
//
// - Against the other's base disc: the circle crosses the disc's plane at
//   (+-1, 0, 0) exactly (the planes meet along the x axis), on the disc's
//   rim within the tolerance.  The disc's surface is the square patch
//   about its circle, and for the larger circle the crossings lie |d|
//   outside that patch: they must still be found, on the disc's boundary.
// - Against the other's lateral face: the larger circle passes within the
//   band of the smaller cylinder along a stretch from the rim point to an
//   exact crossing sqrt(8 |d|) round the circle (the distance of the
//   circle from that cylinder is |d| - s^2 / 8 at arc length s).  The
//   faces only touch there, and the face/face stage ends their curve at
//   the rim point: the contact must read once, as a touch at the rim
//   point, with no stretch on the face and no crossing inside it.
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

const M34 kMoves[] = {identity(), compose(shift(0.7, -2.1, 1.3), turn(0.4, -0.8, 1.1, 2.2)),
                      compose(shift(-1.5, 0.2, -0.6), turn(-0.9, 0.3, 0.5, -1.3))};

// The cylinder's base circle: the edge of its lateral face (its first)
// whose twin lies on the bottom disc (its second), the one holding the
// curve.
ks_tedge *base_circle(ks_shell *s)
{
    ks_face *lateral = s->face0, *bottom = lateral->next;
    ks_tedge *t0 = lateral->ob->te0, *te = t0;
    do {
        if (te->edge && te->twin && te->twin->owner && te->twin->owner->owner == bottom)
            return te;
        te = te->next;
    } while (te != t0);
    return nullptr;
}

struct Pair {
    ks_shell *big = nullptr, *small = nullptr; // the larger circle's cylinder, the other
    M34 frame;                                 // the larger one's placement
    double radius = 1;                         // the larger one's radius
};

// The pair for offset d (the turned cylinder's radius 1 - d) in move m.
Pair make_pair(double d, const M34 &G)
{
    const M34 T = compose(G, turn(1, 0, 0, M_PI / 6));
    ks_shell *A = kss_cone(1, 1, 4, G.data()), *B = kss_cone(1 - d, 1 - d, 4, T.data());
    Pair p;
    if (d > 0)
        p.big = A, p.small = B, p.frame = G;
    else
        p.big = B, p.small = A, p.frame = T, p.radius = 1 - d;
    return p;
}

void free_pair(Pair &p)
{
    ks_ob *oa = reinterpret_cast<ks_ob *>(p.big), *ob = reinterpret_cast<ks_ob *>(p.small);
    ks_delete(&oa);
    ks_delete(&ob);
}

std::string label(double d, int m)
{
    char b[64];
    std::snprintf(b, sizeof b, "d %.3g, placement %d", d, m);
    return b;
}

const double kOffsets[] = {1e-9, -1e-9, 4e-7, -4e-7, 9e-7, -9e-7};

TEST(RimTouchCrossings, LargerCircleCrossesTheSmallerDiscAtItsRim)
{
    for (double d : kOffsets) {
        for (int m = 0; m < 3; ++m) {
            SCOPED_TRACE(label(d, m));
            Pair p = make_pair(d, kMoves[m]);
            ASSERT_TRUE(p.big && p.small);
            ks_tedge *te = base_circle(p.big);
            ASSERT_NE(te, nullptr);
            ks_face *disc = p.small->face0->next;
            ks_tefxdp *ring = nullptr;
            int status = 0, err = 0;
            ks_x_te_face_eps(te, disc, 0.0, &ring, &status, &err);
            EXPECT_EQ(err, 0);
            ASSERT_NE(ring, nullptr) << "the crossings at the rim are lost";
            // Every point at (+-r, 0, 0) in the larger circle's frame (r its
            // radius), on the disc; (-r, 0, 0) among them, crossing the
            // plane there on the disc's rim.
            bool far_side = false;
            ks_tefxdp *q = ring;
            do {
                double X[3];
                local(p.frame, q->P, X);
                EXPECT_NEAR(std::fabs(X[0]), p.radius, 1e-9);
                EXPECT_NEAR(X[1], 0.0, 1e-9);
                EXPECT_NEAR(X[2], 0.0, 1e-9);
                ASSERT_NE(q->tefxd, nullptr);
                EXPECT_EQ(q->tefxd->face, disc);
                if (X[0] < 0) {
                    far_side = true;
                    EXPECT_EQ(std::abs(q->tefxd->side_in), 1);
                    EXPECT_EQ(q->tefxd->side_out, -q->tefxd->side_in);
                    EXPECT_NE(q->tefxd->bte, nullptr) << "on the disc's rim";
                }
                q = q->next;
            } while (q != ring);
            EXPECT_TRUE(far_side);
            ks_db_tefxdpl(&ring);
            free_pair(p);
        }
    }
}

TEST(RimTouchCrossings, LargerCircleTouchesTheSmallerLateralFaceAtTheRim)
{
    for (double d : kOffsets) {
        for (int m = 0; m < 3; ++m) {
            SCOPED_TRACE(label(d, m));
            Pair p = make_pair(d, kMoves[m]);
            ASSERT_TRUE(p.big && p.small);
            ks_tedge *te = base_circle(p.big);
            ASSERT_NE(te, nullptr);
            ks_tefxdp *ring = nullptr;
            int status = 0, err = 0;
            ks_x_te_face_eps(te, p.small->face0, 0.0, &ring, &status, &err);
            EXPECT_EQ(err, 0);
            ASSERT_NE(ring, nullptr);
            // Only the rim points (+-r, 0, 0) (or where the rims meet, up to
            // |d| nearer), none on the face: the exact crossing sqrt(8 |d|)
            // round the circle is not filed.
            bool far_side = false;
            ks_tefxdp *q = ring;
            do {
                double X[3];
                local(p.frame, q->P, X);
                EXPECT_NEAR(std::fabs(X[0]), p.radius, std::fabs(d) + 1e-9);
                EXPECT_NEAR(X[1], 0.0, 1e-6) << "a crossing inside the face";
                EXPECT_NEAR(X[2], 0.0, 1e-9);
                far_side = far_side || X[0] < 0;
                for (ks_tefxd *g = q->tefxd, *g0 = g; g; g = g->next == g0 ? nullptr : g->next) {
                    EXPECT_NE(g->side_in, 3) << "a stretch on the face";
                    EXPECT_NE(g->side_out, 3) << "a stretch on the face";
                    EXPECT_NE(g->bte, nullptr) << "off the face's rim";
                }
                q = q->next;
            } while (q != ring);
            EXPECT_TRUE(far_side);
            ks_db_tefxdpl(&ring);
            free_pair(p);
        }
    }
}

} // namespace
