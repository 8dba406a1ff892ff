// The rims of two cylinders passing each other exactly a tolerance apart.
// Two cylinders r 1, h 4 on one base centre, the second turned 30 degrees
// about the x axis through it, its radius r = 1 - d less by exactly the
// tolerance: the rims pass each other at (+-1, 0, 0) in the first one's
// frame, a tolerance apart, and whether they touch there is decided by
// rounding.  The larger rim, (cos s, sin s, 0), lies at sqrt(1 - sin^2 s / 4)
// from the smaller one's axis: within the band of the smaller lateral face
// from each rim point to where it crosses that face, sin s = -2 sqrt(1 - r^2)
// (the foot there above the smaller base; on the other side it is below).
// Each rim contact must be read once: the larger rim on the smaller lateral
// face's rim exactly where the smaller rim is on the larger lateral face's
// rim.  Where they are read apart, the larger rim crosses the smaller face
// at the closed-form point, and the smaller cylinder's seam ruling, which
// starts at the rim point, crosses the larger disc there, inside it (a
// tolerance from its rim, and farther than that from the larger rim).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "boolean/classification/edge_face_crossings.h"
#include "boolean/records/band_touch_runs_internal.h"
#include "boolean/records/boundary_hit_agreement_internal.h"
#include "boolean_placements.h"
#include "host_solid_edges.h"
#include "host_solids.h"
#include "topology/crossings/edge_face_crossings.h"
#include "topology/crossings/face_edge_records.h"
#include "object/topology/tedge_accessors.h"

namespace {

using namespace boolplace;

// The rim of the bottom disc (the shell's second face, as the host
// builder makes it) and one copy of the lateral face's seam.
ks_tedge *rim_of(ks_shell *s) { return edge_twinned_on(s->face0, s->face0->next); }
ks_tedge *seam_of(ks_shell *s) { return edge_twinned_on(s->face0, s->face0); }

void free_shell(ks_shell *s)
{
    ks_ob *o = reinterpret_cast<ks_ob *>(s);
    ks_delete(&o);
}

// Whether the ring of te against face reads a point on the face's rim
// (a hit with a boundary edge) on the side of x = 0 of frame H given by
// side (0 at -x, 1 at +x); *crossing counts the points at sin s = sc
// there, s the angle round frame H's axis.
bool on_rim(ks_tedge *te, ks_face *face, const M34 &H, int side, double sc, int *crossing)
{
    ks_tefxdp *ring = nullptr;
    int status = 0, err = 0;
    ks_x_te_face_eps(te, face, 0.0, &ring, &status, &err);
    EXPECT_EQ(err, 0);
    bool rim = false;
    *crossing = 0;
    if (ring) {
        ks_tefxdp *q = ring;
        do {
            double X[3];
            local(H, q->P, X);
            if ((X[0] > 0) == (side == 1)) {
                for (ks_tefxd *h = q->tefxd; h; h = h->next == q->tefxd ? nullptr : h->next)
                    rim = rim || h->bte != nullptr;
                if (std::fabs(X[1] / std::hypot(X[0], X[1]) - sc) < 1e-9)
                    ++*crossing;
            }
            q = q->next;
        } while (q != ring);
    }
    ks_db_tefxdpl(&ring);
    return rim;
}

TEST(RimBandCrossings, EachRimContactReadOnceByBothRims)
{
    constexpr double kTol = 1e-6;
    const double r = 1 - kTol;
    const double sc = -2 * std::sqrt(1 - r * r); // sin s where the larger rim crosses
    const M34 moves[] = {identity(), compose(shift(0.7, -2.1, 1.3), turn(0.4, -0.8, 1.1, 2.2)),
                         {0.97246804556416122, 0.23299720318185671, 0.0042665754479477768, -0.94875409595614002,
                          -0.2329116174731434, 0.97118623217709732, 0.050492384333654397, 2.053476797895458,
                          0.0076209449981331492, -0.050095965297476078, 0.99871533254388833, -0.097190477310468704}};
    for (int m = 0; m < 3; ++m) {
        const M34 G = moves[m], T = compose(G, turn(1, 0, 0, M_PI / 6));
        ks_shell *A = kss_cone(1, 1, 4, G.data()), *B = kss_cone(r, r, 4, T.data());
        ASSERT_TRUE(A && B);
        ks_tedge *ra = rim_of(A), *rb = rim_of(B);
        ASSERT_TRUE(ra && rb);
        for (int side = 0; side < 2; ++side) {
            char label[64];
            std::snprintf(label, sizeof label, "%s, rim point at %sx", m ? "moved" : "as it comes", side ? "+" : "-");
            SCOPED_TRACE(label);
            int xa = 0, xb = 0;
            const bool a = on_rim(ra, B->face0, G, side, sc, &xa);
            const bool b = on_rim(rb, A->face0, G, side, sc, &xb);
            EXPECT_EQ(a, b) << "the rims read touching by one and apart by the other";
            if (a || b)
                continue;
            EXPECT_EQ(xa, 1) << "the larger rim's crossing with the smaller face";
            if (side == 0)
                continue;
            // The smaller seam ruling from the rim point at +x, against the
            // larger disc: it crosses it at its start, (r, 0, 0).
            ks_tedge *seam = seam_of(B);
            ASSERT_NE(seam, nullptr);
            for (ks_tedge *te : {seam, seam->twin}) {
                ks_tefxdp *ring = nullptr;
                int status = 0, err = 0;
                ks_x_te_face_eps(te, A->face0->next, 0.0, &ring, &status, &err);
                EXPECT_EQ(err, 0);
                ASSERT_NE(ring, nullptr) << "the seam ruling's crossing with the larger disc is lost";
                EXPECT_EQ(ring->next, ring);
                double X[3];
                local(G, ring->P, X);
                EXPECT_NEAR(X[0], r, 1e-9);
                EXPECT_NEAR(X[1], 0.0, 1e-9);
                EXPECT_NEAR(X[2], 0.0, 1e-9);
                ks_db_tefxdpl(&ring);
            }
        }
        free_shell(A);
        free_shell(B);
    }
}

// The larger radius exactly a tolerance wider, R = 1 + d: the rims pass
// each other at (+-1, 0, 0) a tolerance apart and are read touching by the
// lateral faces (the distance comes out a hair under the tolerance).  Each
// rim crosses the other cylinder's disc plane at its rim point, transversally
// (the discs meet at 30 degrees), a tolerance from that disc's rim: inside
// the larger disc, outside the smaller one.  As the booleans read the
// crossings of the two shells' edges with each other's faces, each rim must
// meet the other disc on its rim wherever it meets the other lateral face on
// its rim (the same boundary edge, seen from the face beyond), at both rim
// points: the disc's reading came out inside it at one (under a motion), or
// was lost as just outside it at the seam, and the pair was refused.
TEST(RimBandCrossings, WiderRimMeetsEachDiscOnItsRimWhereItTouchesTheRim)
{
    constexpr double kTol = 1e-6;
    const double R = 1 + kTol;
    const M34 moves[] = {identity(),
                         {0.97246804556416122, 0.23299720318185671, 0.0042665754479477768, -0.94875409595614002,
                          -0.2329116174731434, 0.97118623217709732, 0.050492384333654397, 2.053476797895458,
                          0.0076209449981331492, -0.050095965297476078, 0.99871533254388833, -0.097190477310468704}};
    for (int m = 0; m < 2; ++m) {
        for (int prepared = 0; prepared < 2; ++prepared) {
            const M34 G = moves[m], T = compose(G, turn(1, 0, 0, M_PI / 6));
            ks_shell *A = kss_cone(1, 1, 4, G.data()), *B = kss_cone(R, R, 4, T.data());
            ASSERT_TRUE(A && B);
            if (prepared) {
                ASSERT_EQ(kss_prepare(A), 0);
                ASSERT_EQ(kss_prepare(B), 0);
            }
            ks_tefxdh *xA = ks_bld_tefxdh(nullptr), *xB = ks_bld_tefxdh(nullptr);
            ASSERT_TRUE(xA && xB);
            int err = 0;
            ks_x_tes_faces(reinterpret_cast<ks_ob *>(A), reinterpret_cast<ks_ob *>(B), 0.0, 0, xA, &err);
            ks_x_tes_faces(reinterpret_cast<ks_ob *>(B), reinterpret_cast<ks_ob *>(A), 0.0, 0, xB, &err);
            ASSERT_EQ(err, 0);
            ks_tefxhs_consistent(xA, xB);
            ks::tefxhs_band_touches(xA, xB, kTol);
            ks::boundary_hits_agree(xA);
            ks::boundary_hits_agree(xB);
            EXPECT_GE(ks::boundary_hits_complete(xA), 0);
            EXPECT_GE(ks::boundary_hits_complete(xB), 0);
            for (int w = 0; w < 2; ++w) {
                ks_shell *own = w ? B : A, *other = w ? A : B;
                ks_tedge *rim = rim_of(own);
                ks_face *lateral = other->face0, *disc = lateral->next;
                ASSERT_NE(rim, nullptr);
                int touches[2] = {0, 0}, on_disc_rim[2] = {0, 0};
                ks_tefxde *e = (w ? xB : xA)->tefxde;
                ASSERT_NE(e, nullptr);
                do {
                    if (e->te != rim || !e->tefxdp)
                        continue;
                    ks_tefxdp *q = e->tefxdp;
                    do {
                        double X[3];
                        local(G, q->P, X);
                        const int side = X[0] > 0;
                        for (ks_tefxd *h = q->tefxd; h; h = h->next == q->tefxd ? nullptr : h->next) {
                            const ks_face *beyond = h->bte && h->bte->twin && h->bte->twin->owner
                                                        ? h->bte->twin->owner->owner
                                                        : nullptr;
                            if (h->face == lateral && beyond == disc)
                                touches[side] = 1;
                            if (h->face == disc && beyond == lateral) {
                                on_disc_rim[side] = 1;
                                // At either rim's point there: the two may be
                                // read as one.
                                EXPECT_NEAR(std::fabs(X[0]), 1 + kTol / 2, kTol / 2 + 1e-9);
                                EXPECT_NEAR(X[1], 0.0, 1e-9);
                                EXPECT_NEAR(X[2], 0.0, 1e-9);
                            }
                        }
                        q = q->next;
                    } while (q != e->tefxdp);
                } while ((e = e->next) != (w ? xB : xA)->tefxde);
                for (int side = 0; side < 2; ++side) {
                    char label[96];
                    std::snprintf(label, sizeof label, "%s, %s, %s rim, rim point at %sx", m ? "moved" : "as it comes",
                                  prepared ? "prepared" : "as built", w ? "larger" : "smaller", side ? "+" : "-");
                    SCOPED_TRACE(label);
                    EXPECT_EQ(touches[side], 1) << "the rims are read touching at both rim points";
                    EXPECT_EQ(on_disc_rim[side], touches[side]) << "the disc reads the contact otherwise";
                }
            }
            ks_db_tefxdh(&xA);
            ks_db_tefxdh(&xB);
            free_shell(A);
            free_shell(B);
        }
    }
}

} // namespace
