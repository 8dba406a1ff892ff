// Behaviour the edition build changes in the shared kernel: transposed
// faces swap their cached uv boxes (the same in both builds), and the
// zero-set middle-point search takes its point back onto the surface's
// domain in open directions before evaluating the surface (edition only).
#include <gtest/gtest.h>

#include <cmath>

#include "surface_intersect/curves/quadratic_piece_data.h"
#include "boolean/records/orientation_edits.h"
#include "eval/surface_eval.h"
#include "ks_test.h"
#include "core/tolerance.h"
#include "object/model/generic.h"
#include "object/point/box.h"
#include "surface_fixtures.h"
#include "surface_intersect/analytic/conic_segment_fitter.h"
#include "surface_intersect/zero_sets/root_gathering.h"
#include "surface_intersect/zero_sets/zero_grid_internal.h"
#include "surface_intersect/zero_sets/zero_set_fitting.h"
#include "surface_intersect/zero_sets/zero_set_uv_fitting.h"
#include "topology_fixtures.h"

namespace {

// The cached boxes of a face's loops, pcurves and their splines, each set
// to its true extent (min, max in u and v).
struct UvBox {
    double u0, v0, u1, v1;
};

UvBox box_of(const ks_mmbox *b) { return {b->min[0], b->min[1], b->max[0], b->max[1]}; }

TEST(FaceTransposition, CachedUvBoxesAreSwapped)
{
    // A rectangle [0.1, 0.6] x [0.2, 0.9] on the plane over [0, 1]^2.
    ks_face *f = topotest::polygon_face({{0.1, 0.2}, {0.6, 0.2}, {0.6, 0.9}, {0.1, 0.9}});
    ASSERT_NE(ks_box(f->ob), nullptr);
    for (ks_tedge *te : topotest::edges_of(f)) {
        ASSERT_NE(ks_box(te->pedge), nullptr);
        ASSERT_NE(ks_box(te->pedge->bs0), nullptr);
    }
    const UvBox loop = box_of(f->ob->box);
    EXPECT_EQ(loop.u0, 0.1);
    EXPECT_EQ(loop.v1, 0.9);
    for (int pass = 0; pass < 2; ++pass) {
        const int r = pass == 0 ? ks_face_trns(f) : ks_face_transpose_u_and_v(f, 1);
        EXPECT_GE(r, 0);
        const UvBox after = box_of(f->ob->box);
        if (pass == 0) {
            EXPECT_EQ(after.u0, loop.v0);
            EXPECT_EQ(after.v0, loop.u0);
            EXPECT_EQ(after.u1, loop.v1);
            EXPECT_EQ(after.v1, loop.u1);
        } else {
            EXPECT_EQ(after.u0, loop.u0);
            EXPECT_EQ(after.v1, loop.v1);
        }
        for (ks_tedge *te : topotest::edges_of(f)) {
            // The pcurve's control points are the truth for its box.
            double lo[2] = {1e300, 1e300}, hi[2] = {-1e300, -1e300};
            for (ks_cnode *n = te->pedge->bs0->node0; n && n->Pw; n = n->next)
                for (int k = 0; k < 2; ++k) {
                    lo[k] = std::fmin(lo[k], n->Pw[k]);
                    hi[k] = std::fmax(hi[k], n->Pw[k]);
                }
            // Every cached box still present describes the transposed pcurve.
            for (ks_mmbox *b : {te->pedge->box, te->pedge->bs0->box}) {
                if (!b || b->min[0] > b->max[0])
                    continue;
                EXPECT_NEAR(b->min[0], lo[0], 1e-12);
                EXPECT_NEAR(b->min[1], lo[1], 1e-12);
                EXPECT_NEAR(b->max[0], hi[0], 1e-12);
                EXPECT_NEAR(b->max[1], hi[1], 1e-12);
            }
        }
    }
    topotest::free_hand_face(f);
}

#if defined(PNKS_EDITION_32)

// A root record at uv with the uv direction (du, dv) on the plane
// (u, v, 0) over [0, 1]^2.
ks_xssd root(double u, double v, double du, double dv, int code)
{
    ks_xssd x = ks_xssd();
    x.V[0] = u;
    x.V[1] = v;
    x.dV[0] = du;
    x.dV[1] = dv;
    x.a.pV[0] = u;
    x.a.pV[1] = v;
    x.a.dpV[0] = du;
    x.a.dpV[1] = dv;
    x.s_e_i = code;
    return x;
}

struct EditionZeroSet : ::testing::Test {
    void TearDown() override { ks_zero_ungather(); }
};

TEST_F(EditionZeroSet, MiddlePointIsTakenOntoTheOpenSurfacesDomain)
{
    // The derived function f = u - 1/2 on [0, 1]^2 vanishes on u = 1/2; the
    // surface S(u, v) = (u, v, 0) it belongs to covers only u in [0, 0.4].
    SurfacePtr D = srftest::surface(1, 1, 1, {0, 1}, {0, 1}, {-0.5, 0.5, -0.5, 0.5});
    SurfacePtr S = srftest::surface(3, 1, 1, {0, 0.4}, {0, 1},
                                    {0, 0, 0, 1, 0.4, 0, 0, 1, 0, 1, 0, 1, 0.4, 1, 0, 1}, -1, -1);
    double uvD[2] = {0, 0}, f = 0, fu = 0, fv = 0, uvS[2] = {0, 0}, P[3] = {}, Su[3] = {}, Sv[3] = {};
    ks_srfd drv = ks_srfd(), sd = ks_srfd();
    drv.srf = D.get(), drv.uv = uvD, drv.P = &f, drv.Su = &fu, drv.Sv = &fv;
    sd.srf = S.get(), sd.uv = uvS, sd.P = P, sd.Su = Su, sd.Sv = Sv;
    ks_xssd e = root(0.5, 1.0, 0.0, -1.0, -1), x = root(0.5, 0.0, 0.0, -1.0, 1);
    e.next = e.prev = &x;
    x.next = x.prev = &e;
    e.V_id = ks_zero_patch_id(D.get());

    ks_qdata qd = ks_qdata();
    double Pm[3], Tm[3], uvm[2], dm[2], t0 = 0.0, tm = 0.0, t1 = 1.0;
    ks_qd_spsp_init(Pm, Tm, uvm, dm, nullptr, nullptr, &t0, &tm, &t1, &qd);
    ks_zero_qd_init(&e, &x, &qd);
    int err = 0;
    ASSERT_EQ(ks_zero_Qm_set(&drv, &sd, &qd, &err), 1);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(uvm[0], 0.4);
    EXPECT_NEAR(Pm[0], 0.4, 1e-15);
    EXPECT_NEAR(Pm[1], uvm[1], 1e-15);
    EXPECT_GT(uvm[1], 0.0);
    EXPECT_LT(uvm[1], 1.0);

    // Closed in u: the point stays where the search found it.
    S->formu = 1;
    err = 0;
    ks_qd_spsp_init(Pm, Tm, uvm, dm, nullptr, nullptr, &t0, &tm, &t1, &qd);
    ks_zero_qd_init(&e, &x, &qd);
    ks_zero_Qm_set(&drv, &sd, &qd, &err);
    EXPECT_NEAR(uvS[0], 0.5, 1e-6);
}

TEST_F(EditionZeroSet, UvMiddlePointIsTakenOntoTheOpenSurfacesDomain)
{
    SurfacePtr D = srftest::surface(1, 1, 1, {0, 1}, {0, 1}, {-0.5, 0.5, -0.5, 0.5});
    SurfacePtr S = srftest::surface(3, 1, 1, {0, 0.4}, {0, 1},
                                    {0, 0, 0, 1, 0.4, 0, 0, 1, 0, 1, 0, 1, 0.4, 1, 0, 1}, -1, -1);
    double uvD[2] = {0, 0}, f = 0, fu = 0, fv = 0, uvS[2] = {0, 0}, P[3] = {}, Su[3] = {}, Sv[3] = {};
    ks_srfd drv = ks_srfd(), sd = ks_srfd();
    drv.srf = D.get(), drv.uv = uvD, drv.P = &f, drv.Su = &fu, drv.Sv = &fv;
    sd.srf = S.get(), sd.uv = uvS, sd.P = P, sd.Su = Su, sd.Sv = Sv;
    ks_xssd e = root(0.5, 1.0, 0.0, -1.0, -1), x = root(0.5, 0.0, 0.0, -1.0, 1);
    e.next = e.prev = &x;
    x.next = x.prev = &e;
    e.V_id = ks_zero_patch_id(D.get());
    ks_fqd fqd = ks_fqd();
    double Pm[3], Tm[3], uvA[2], duvA[2], uvB[2], duvB[2], t0 = 0.0, tm = 0.0, t1 = 1.0;
    ks_fqd_init(Pm, Tm, uvA, duvA, uvB, duvB, &t0, &tm, &t1, &fqd);
    ks_zero2_fqd_init(&e, &x, &fqd);
    int err = 0;
    ASSERT_EQ(ks_zero2_Qm_set(&drv, &sd, &fqd, nullptr, &err), 1);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(uvS[0], 0.4);
    EXPECT_EQ(uvA[0], 0.4);
    EXPECT_NEAR(Pm[0], 0.4, 1e-15);
    EXPECT_NEAR(Pm[1], uvA[1], 1e-15);
}

#endif

} // namespace
