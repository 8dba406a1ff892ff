// An edge crossing a face at a grazing angle close to where the face ends:
// a ball a few tolerances wider than a cylinder and centred on its top
// disc bulges out of the wall in a thin band below the rim.  Its octant
// edges leave the wall at the circle z = 8 - sqrt(rho^2 - 16), at an angle
// of about sqrt(rho^2 - 16) / 4, and would come back to the wall's
// cylinder as far above the rim, where the wall has ended.  Each crossing
// of an octant edge with the wall is a crossing, not a touch: the edge's
// distance from the axis, less the wall's radius, changes sign across it,
// and the sides the crossing records read the same signs.  Held as placed
// and under a few rigid motions of the pair from a fixed seed.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "boolean/classification/edge_face_crossings.h"
#include "boolean_placements.h"
#include "host_solids.h"
#include "object/parametric/parametric.h"
#include "object/topology/tedge_accessors.h"

namespace {

using namespace boolplace;

constexpr double kTol = 1e-6;

// The point P in the cylinder's own frame (G maps that frame into space).
void to_local(const M34 &G, const double P[3], double L[3])
{
    const double d[3] = {P[0] - G[3], P[1] - G[7], P[2] - G[11]};
    for (int j = 0; j < 3; ++j)
        L[j] = G[j] * d[0] + G[4 + j] * d[1] + G[8 + j] * d[2];
}

// The edge's offset from the wall's cylinder (radius 4) at t on its 3-D
// curve, in the cylinder's frame.
double wall_offset(ks_curve *crv, double t, const M34 &G)
{
    double P[3], L[3];
    EXPECT_GE(ks_eval1_0(t, reinterpret_cast<ks_ob *>(crv), P), 0);
    to_local(G, P, L);
    return std::hypot(L[0], L[1]) - 4.0;
}

TEST(WallEndCrossings, BallWiderThanTheCylinderCrossesTheWallBelowTheRim)
{
    const std::vector<M34> placements = drawn_placements(20261226u, 3);
    for (double e : {10 * kTol, 100 * kTol}) {
        const double rho = 4 + e, zc = 8 - std::sqrt(rho * rho - 16);
        for (size_t k = 0; k < placements.size(); ++k) {
            const M34 &G = placements[k];
            ks_shell *cyl = kss_cyl(4, 8, G.data());
            double c[3] = {G[2] * 8 + G[3], G[6] * 8 + G[7], G[10] * 8 + G[11]};
            int err = 0;
            ks_shell *ball = ks_sh_sph_wop(c, rho, kTol, &err);
            ASSERT_TRUE(cyl && ball && !err);
            ks_tefxdh *list = ks_bld_tefxdh(nullptr);
            ASSERT_NE(list, nullptr);
            ks_x_tes_faces(reinterpret_cast<ks_ob *>(ball), reinterpret_cast<ks_ob *>(cyl), kTol, 1, list, &err);
            EXPECT_EQ(err, 0);
            std::set<const ks_curve *> crossed; // edges crossing the circle
            if (ks_tefxde *r0 = list->tefxde) {
                ks_tefxde *r = r0;
                do {
                    ks_curve *crv = ks_edge_of_te(r->te);
                    double dom[2];
                    ASSERT_TRUE(crv && ks_dom_def_crv(crv, dom) == 0);
                    bool corner_on_wall = false;
                    for (double te : dom) {
                        double P[3], L[3];
                        ASSERT_GE(ks_eval1_0(te, reinterpret_cast<ks_ob *>(crv), P), 0);
                        to_local(G, P, L);
                        if (std::fabs(std::hypot(L[0], L[1]) - 4) <= 2 * kTol && L[2] < 8 - kTol)
                            corner_on_wall = true;
                    }
                    if (ks_tefxdp *p0 = r->tefxdp) {
                        ks_tefxdp *p = p0;
                        do {
                            double L[3];
                            to_local(G, p->P, L);
                            // Crossings with the wall on the circle; the
                            // rim's and the discs' are not asked about, nor
                            // those of an edge whose corner lies within the
                            // tolerance of the wall (read as lying on it).
                            if (p->tefxd && std::fabs(L[2] - zc) < 1e-3 && !corner_on_wall) {
                                crossed.insert(crv);
                                // A step of about a thousandth along the
                                // edge, well short of its way back.
                                const double dt = 2.5e-4 * (dom[1] - dom[0]);
                                const double before = wall_offset(crv, p->t - dt, G);
                                const double after = wall_offset(crv, p->t + dt, G);
                                EXPECT_LT(before * after, 0.0) << "e " << e << " placement " << k;
                                const ks_tefxd *h = p->tefxd;
                                EXPECT_EQ(h->side_in > 0, before > 0) << "e " << e << " placement " << k;
                                EXPECT_EQ(h->side_out > 0, after > 0) << "e " << e << " placement " << k;
                                EXPECT_NE(h->side_in, 0);
                                EXPECT_NE(h->side_out, 0);
                            }
                            p = p->next;
                        } while (p != p0);
                    }
                    r = r->next;
                } while (r != r0);
            }
            // As placed the four meridians cross the circle on their
            // lower quarters; turned, some octant edges do.
            if (k == 0)
                EXPECT_EQ(crossed.size(), 4u) << "e " << e;
            else
                EXPECT_GE(crossed.size(), 2u) << "e " << e << " placement " << k;
            ks_db_tefxdh(&list);
            ks_ob *oa = reinterpret_cast<ks_ob *>(ball), *ob = reinterpret_cast<ks_ob *>(cyl);
            ks_delete(&oa);
            ks_delete(&ob);
        }
    }
}

// As placed the ball's seam meridian lies on the cylinder's seam, and its
// crossing with the wall comes once for each side of the wall's seam.  A
// ball one tolerance wider has the meridian run within the tolerance of
// the wall from the rim's height down past the crossing: the intersection
// reads the edge lying on the wall from the edge's end (the equator, one
// tolerance outside the rim) to the crossing, and that end, off the wall by
// more than the band, is dropped.  Each side of the seam must then read the
// crossing alike, from the side the edge comes from (a side left reading
// the run loses the crossing for the octant beside that side of the seam).
TEST(WallEndCrossings, BothSidesOfTheSeamReadTheSeamMeridianAlike)
{
    for (double e : {kTol, 10 * kTol}) {
        const double rho = 4 + e, zc = 8 - std::sqrt(rho * rho - 16);
        ks_shell *cyl = kss_cyl(4, 8, identity().data());
        double c[3] = {0, 0, 8};
        int err = 0;
        ks_shell *ball = ks_sh_sph_wop(c, rho, kTol, &err);
        ASSERT_TRUE(cyl && ball && !err);
        ks_tefxdh *list = ks_bld_tefxdh(nullptr);
        ASSERT_NE(list, nullptr);
        ks_x_tes_faces(reinterpret_cast<ks_ob *>(ball), reinterpret_cast<ks_ob *>(cyl), kTol, 1, list, &err);
        EXPECT_EQ(err, 0);
        int seam_hits = 0;
        if (ks_tefxde *r0 = list->tefxde) {
            ks_tefxde *r = r0;
            do {
                ks_curve *crv = ks_edge_of_te(r->te);
                double dom[2];
                ASSERT_TRUE(crv && ks_dom_def_crv(crv, dom) == 0);
                if (ks_tefxdp *p0 = r->tefxdp) {
                    ks_tefxdp *p = p0;
                    do {
                        // The crossings on the circle at the seam, x = 4,
                        // y = 0: every hit, one per side of the seam.
                        if (std::fabs(p->P[2] - zc) < 1e-4 && std::fabs(p->P[1]) < 1e-4 && p->P[0] > 0) {
                            const double dt = 2.5e-4 * (dom[1] - dom[0]);
                            const double before = wall_offset(crv, p->t - dt, identity());
                            const double after = wall_offset(crv, p->t + dt, identity());
                            ASSERT_LT(before * after, 0.0) << "e " << e;
                            if (const ks_tefxd *h0 = p->tefxd) {
                                const ks_tefxd *h = h0;
                                do {
                                    ++seam_hits;
                                    EXPECT_NE(h->side_in, 0) << "e " << e << " uv " << h->uv[0] << " " << h->uv[1];
                                    EXPECT_NE(h->side_out, 0) << "e " << e << " uv " << h->uv[0] << " " << h->uv[1];
                                    EXPECT_EQ(h->side_in > 0, before > 0) << "e " << e;
                                    EXPECT_EQ(h->side_out > 0, after > 0) << "e " << e;
                                    h = h->next;
                                } while (h != h0);
                            }
                        }
                        p = p->next;
                    } while (p != p0);
                }
                r = r->next;
            } while (r != r0);
        }
        // The seam meridian of each of the two octants beside the seam
        // (edge and twin share one curve, met once), one hit per side.
        EXPECT_GE(seam_hits, 2) << "e " << e;
        ks_db_tefxdh(&list);
        ks_ob *oa = reinterpret_cast<ks_ob *>(ball), *ob = reinterpret_cast<ks_ob *>(cyl);
        ks_delete(&oa);
        ks_delete(&ob);
    }
}

} // namespace
