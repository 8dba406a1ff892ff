// True-up of a variable-radius fillet corner on the floor z = 0: a rail
// lifted 0.2 above the floor is pulled onto the projection of its point at
// uA, locally (its ends stay), its parameter curve follows, and the fillet
// surface (raised to degree 3 across) keeps its exact circle elsewhere.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "curve/records/curve_records.h"
#include "curve/conics/lines_circles.h"
#include "topology/edits/face_shell_edits.h"
#include "eval/span_location.h"
#include "fillet/variable_radius/variable_radius_records.h"
#include "fillet/variable_radius/variable_radius_sections.h"
#include "fillet/variable_radius/variable_radius_surface_fit.h"
#include "fillet/variable_radius/variable_radius_true_up.h"
#include "ks_test.h"
#include "core/tolerance.h"
#include "object/parametric/parametric.h"
#include "object/model/generic.h"
#include "owned_objects.h"
#include "object/topology/topology_records.h"
#include "surface/elementary/plane_constructors.h"

namespace {

struct Corner {
    SurfacePtr floor, wall, fillet;
    CurvePtr law;
    Corner()
    {
        const double F0[3] = {-1, -1, 0}, F1[3] = {5, -1, 0}, F2[3] = {-1, 11, 0};
        const double W0[3] = {0, -1, -1}, W1[3] = {0, 11, -1}, W2[3] = {0, -1, 5};
        floor.reset(ks_srf_pln(F0, F1, F2));
        wall.reset(ks_srf_pln(W0, W1, W2));
        const double a[1] = {1};
        ks_spline *bs = ks_bs_line_t2pt(0, 10, a, a, 1);
        law.reset(bs ? ks_crv_bs(bs) : nullptr);
        const double P[3] = {0, 0, 0}, Q[3] = {0, 10, 0};
        as_vfi_ve *h = as_vfi_ve_bld(nullptr, floor.get(), wall.get(), 1, 1,
                                     ks_crv_line_t2pt(0, 10, P, Q, 3), nullptr, nullptr);
        as_vfi_xse *ring = nullptr;
        for (double u : {0.0, 5.0, 10.0}) {
            as_vfi_xse x;
            std::memset(&x, 0, sizeof x);
            if (!h || !as_vfi_xse_calc_u(h, law.get(), u, &x))
                break;
            as_vfi_xse *n = as_vfi_bld_xse_from_xse(ring ? ring->prev : nullptr, &x);
            if (!ring)
                ring = n;
        }
        int st = 0;
        if (ring)
            fillet.reset(as_vfi_fit_srf(h, law.get(), 3, 1, ring, ring, ring->prev, 1e-3, 0.01, 0, &st));
        as_vfi_db_xse_loop(&ring);
        as_vfi_db_ve_loop(&h, 0);
    }
};

} // namespace

TEST(VfiTrueUp, SingleFillet)
{
    Corner c;
    ASSERT_TRUE(c.fillet);
    const double A[3] = {1, 0, 0.2}, B[3] = {1, 10, 0.2};
    CurvePtr crv(ks_crv_line_t2pt(0, 10, A, B, 3));
    // The rail's uv curve on the floor, a little off the contact line.
    double uv0[2] = {0, 0}, uv1[2] = {0, 0};
    const double F0[3] = {1.1, 0, 0}, F1[3] = {1.1, 10, 0};
    ASSERT_GE(ks_close_point(c.floor.get(), F0, uv0), 0);
    ASSERT_GE(ks_close_point(c.floor.get(), F1, uv1), 0);
    CurvePtr pcrv(ks_crv_line_t2pt(0, 10, uv0, uv1, 2));
    ASSERT_TRUE(crv && pcrv);
    EXPECT_EQ(ks_n_sp_in_crv(crv.get()), 1);
    const double uA = 6;
    double uv[2] = {0, 0}, P[3] = {0, 0, 0};
    ASSERT_EQ(as_vfi_true_up(c.fillet.get(), nullptr, c.floor.get(), pcrv.get(), nullptr, crv.get(),
                             nullptr, uA, 0, uv, P),
              0);
    // The corner is the projection of the rail's point at uA.
    EXPECT_NEAR(P[0], 1, 1e-9);
    EXPECT_NEAR(P[1], 6, 1e-9);
    EXPECT_NEAR(P[2], 0, 1e-12);
    double S[3];
    ASSERT_GE(ks_eval2_0(uv[0], uv[1], c.floor.get(), S), 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(S[i], P[i], 1e-9);
    // 2 m knots around uA (m = 1), the rail through P there, its ends kept.
    EXPECT_EQ(ks_n_sp_in_crv(crv.get()), 3);
    double Q[3];
    ASSERT_GE(ks_eval1_0(uA, crv.get(), Q), 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(Q[i], P[i], 1e-9);
    ASSERT_GE(ks_eval1_0(0, crv.get(), Q), 0);
    EXPECT_NEAR(Q[2], 0.2, 1e-12);
    ASSERT_GE(ks_eval1_0(10, crv.get(), Q), 0);
    EXPECT_NEAR(Q[2], 0.2, 1e-12);
    // The uv curve passes through uv at uA after the reparametrisation.
    double w[2];
    ASSERT_GE(ks_eval1_0(uA, pcrv.get(), w), 0);
    EXPECT_NEAR(w[0], uv[0], 1e-9);
    EXPECT_NEAR(w[1], uv[1], 1e-9);
    // The fillet: degree 3 across now, its corner on P, the circle kept away
    // from the corner.
    EXPECT_EQ(c.fillet->mv, 3);
    double d[4], F[3];
    ASSERT_EQ(ks_domain(c.fillet.get(), d), 0);
    ASSERT_GE(ks_eval2_0(uA, d[1], c.fillet.get(), F), 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(F[i], P[i], 1e-9);
    ASSERT_GE(ks_eval2_0(0.5, 0.5 * (d[1] + d[3]), c.fillet.get(), F), 0);
    EXPECT_NEAR(std::hypot(F[0] - 1, F[2] - 1), 1, 1e-9);
}

TEST(VfiTrueUp, RailAlongTheNormalIsRefusedBeforeAnyChange)
{
    Corner c;
    ASSERT_TRUE(c.fillet);
    const double A[3] = {1, 6, 0.2}, B[3] = {1, 6, 2};
    CurvePtr crv(ks_crv_line_t2pt(0, 10, A, B, 3));
    const double u0[2] = {0.3, 0.1}, u1[2] = {0.3, 0.9};
    CurvePtr pcrv(ks_crv_line_t2pt(0, 10, u0, u1, 2));
    double uv[2], P[3];
    EXPECT_EQ(as_vfi_true_up(c.fillet.get(), nullptr, c.floor.get(), pcrv.get(), nullptr, crv.get(),
                             nullptr, 5, 0, uv, P),
              -1);
    EXPECT_EQ(ks_n_sp_in_crv(crv.get()), 1);
    EXPECT_EQ(ks_n_sp_in_crv(pcrv.get()), 1);
}

// Two fillets meeting on the floor, the first given as a face: the corner
// is the projection of the middle of the two rail ends, both rails and
// both fillet corners go there, and the face's edge along the moved
// boundary follows its surface.
TEST(VfiTrueUp, TwoFilletsAndAFace)
{
    Corner c;
    ASSERT_TRUE(c.fillet);
    ks_surface *copy = static_cast<ks_surface *>(ks_copy(c.fillet.get()));
    ks_face *face = ks_face_srf(copy);
    ASSERT_TRUE(face);
    const double A0[3] = {1.1, 0, 0.2}, A1[3] = {1.1, 10, 0.2}, B0[3] = {1.3, 0, -0.2}, B1[3] = {1.3, 10, -0.2};
    CurvePtr crvA(ks_crv_line_t2pt(0, 10, A0, A1, 3)), crvB(ks_crv_line_t2pt(0, 10, B0, B1, 3));
    double uv0[2] = {0, 0}, uv1[2] = {0, 0};
    const double F0[3] = {1.2, 0, 0}, F1[3] = {1.2, 10, 0};
    ASSERT_GE(ks_close_point(c.floor.get(), F0, uv0), 0);
    ASSERT_GE(ks_close_point(c.floor.get(), F1, uv1), 0);
    CurvePtr pA(ks_crv_line_t2pt(0, 10, uv0, uv1, 2)), pB(ks_crv_line_t2pt(0, 10, uv0, uv1, 2));
    const double uA = 6, uB = 4;
    double uv[2], P[3];
    ASSERT_EQ(as_vfi_true_up(face, c.fillet.get(), c.floor.get(), pA.get(), pB.get(), crvA.get(), crvB.get(),
                             uA, uB, uv, P),
              0);
    // Middle of (1.1, 6, 0.2) and (1.3, 4, -0.2), projected.
    EXPECT_NEAR(P[0], 1.2, 1e-9);
    EXPECT_NEAR(P[1], 5.0, 1e-9);
    EXPECT_NEAR(P[2], 0.0, 1e-12);
    double Q[3], d[4];
    struct End {
        ks_curve *crv;
        double u;
        ks_surface *srf;
    } ends[] = {{crvA.get(), uA, face->srf}, {crvB.get(), uB, c.fillet.get()}};
    for (const End &e : ends) {
        ASSERT_GE(ks_eval1_0(e.u, e.crv, Q), 0);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(Q[i], P[i], 1e-9);
        ASSERT_EQ(ks_domain(e.srf, d), 0);
        ASSERT_GE(ks_eval2_0(e.u, d[1], e.srf, Q), 0);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(Q[i], P[i], 1e-9);
    }
    // The face's edges on v minimum lie on the moved surface.
    ASSERT_EQ(ks_domain(face->srf, d), 0);
    int on_edge = 0;
    ks_tedge *te = face->ob->te0;
    do {
        double pd[2], a[2], b[2];
        ASSERT_EQ(ks_domain(te->pedge, pd), 0);
        ASSERT_GE(ks_eval1_0(pd[0], te->pedge, a), 0);
        ASSERT_GE(ks_eval1_0(pd[1], te->pedge, b), 0);
        if (std::fabs(a[1] - d[1]) < 1e-12 && std::fabs(b[1] - d[1]) < 1e-12 && te->edge) {
            ++on_edge;
            double ed[2];
            ASSERT_EQ(ks_domain(te->edge, ed), 0);
            for (int k = 0; k <= 20; ++k) {
                const double t = pd[0] + (pd[1] - pd[0]) * k / 20;
                double w[2], E[3], S[3];
                ASSERT_GE(ks_eval1_0(t, te->pedge, w), 0);
                ASSERT_GE(ks_eval2_0(w[0], w[1], face->srf, S), 0);
                const double te_t = te->revedge ? -t : t;
                ASSERT_GE(ks_eval1_0(te_t, te->edge, E), 0);
                for (int i = 0; i < 3; ++i)
                    EXPECT_NEAR(E[i], S[i], 1e-9) << k;
            }
        }
        te = te->next;
    } while (te != face->ob->te0);
    EXPECT_EQ(on_edge, 1);
    ks_ob *o = face;
    ks_delete(&o);
}
