// A crossing of an edge with a face found within the tolerance of an end of
// the edge is taken to the edge's vertex; its parameters on the edge's own
// face and on its twin's must then be those of the vertex, the ends of the
// p-curves.  A torus whose seam lies a tolerance above a cylinder's top
// disc has its meridians cross the disc's plane a tolerance below their
// ends on the seam: those crossings stand at the vertices where the
// meridians meet the seam, on the rim, and were left with the parameters of
// the crossing first found, a tolerance along the meridian, which name no
// corner of the torus's face (the rim's crossing with the torus at that
// corner was then not found from them, and the rim's run along the seam
// lost an end).  Held as placed and under rigid motions from a fixed seed,
// in both forms of the operands.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "boolean/classification/edge_face_crossings.h"
#include "boolean_placements.h"
#include "host_solids.h"
#include "object/parametric/parametric.h"
#include "object/topology/tedge_accessors.h"

namespace {

using namespace boolplace;

constexpr double kTol = 1e-6;

// The p-curve of te at s against the point's parameters uv; false when
// the p-curve cannot be evaluated.
bool pcurve_at(ks_tedge *te, double s, double uv[2])
{
    double q[3] = {0.0, 0.0, 0.0};
    if (!te || !te->pedge || ks_eval1_0(s, reinterpret_cast<ks_ob *>(te->pedge), q) < 0)
        return false;
    uv[0] = q[0];
    uv[1] = q[1];
    return true;
}

TEST(VertexCrossingParameters, CrossingsTakenToAVertexCarryTheVertexParameters)
{
    const std::vector<M34> placements = drawn_placements(20261226u, 3);
    for (double d : {kTol, 0.5 * kTol})
        for (size_t k = 0; k < placements.size(); ++k)
            for (int prepared = 0; prepared < 2; ++prepared) {
                const M34 &G = placements[k];
                const M34 H = compose(G, shift(0, 0, 8 + d));
                ks_shell *cyl = kss_cyl(4, 8, G.data());
                ks_shell *torus = kss_torus(3, 1, H.data());
                ASSERT_TRUE(cyl && torus);
                if (prepared) {
                    ASSERT_EQ(kss_prepare(cyl), 0);
                    ASSERT_EQ(kss_prepare(torus), 0);
                }
                ks_tefxdh *list = ks_bld_tefxdh(nullptr);
                ASSERT_NE(list, nullptr);
                int err = 0;
                ks_x_tes_faces(reinterpret_cast<ks_ob *>(torus), reinterpret_cast<ks_ob *>(cyl), kTol, 1, list,
                               &err);
                EXPECT_EQ(err, 0);
                int at_vertex = 0;
                if (ks_tefxde *r0 = list->tefxde) {
                    ks_tefxde *r = r0;
                    do {
                        ks_tedge *te = r->te;
                        ks_curve *crv = ks_edge_of_te(te);
                        double dom[2];
                        ASSERT_TRUE(crv && ks_dom_def_crv(crv, dom) == 0);
                        if (ks_tefxdp *p0 = r->tefxdp) {
                            ks_tefxdp *p = p0;
                            do {
                                // Points at an end of the edge's curve: the
                                // vertex's parameters on both faces.
                                if (p->t == dom[0] || p->t == dom[1]) {
                                    double uv[2];
                                    if (pcurve_at(te, p->s, uv)) {
                                        ++at_vertex;
                                        EXPECT_NEAR(p->uv[0], uv[0], 1e-9) << "d " << d << " placement " << k;
                                        EXPECT_NEAR(p->uv[1], uv[1], 1e-9) << "d " << d << " placement " << k;
                                    }
                                    if (te->twin && pcurve_at(te->twin, p->s_twin, uv)) {
                                        EXPECT_NEAR(p->uv_twin[0], uv[0], 1e-9) << "d " << d << " placement " << k;
                                        EXPECT_NEAR(p->uv_twin[1], uv[1], 1e-9) << "d " << d << " placement " << k;
                                    }
                                }
                                p = p->next;
                            } while (p != p0);
                        }
                        r = r->next;
                    } while (r != r0);
                }
                // The meridian on the torus's seam meets the disc at its
                // vertex on the rim, at both ends.
                EXPECT_GE(at_vertex, 2) << "d " << d << " placement " << k << " prepared " << prepared;
                ks_db_tefxdh(&list);
                ks_ob *oa = reinterpret_cast<ks_ob *>(torus), *ob = reinterpret_cast<ks_ob *>(cyl);
                ks_delete(&oa);
                ks_delete(&ob);
            }
}

} // namespace
