// Variable-radius fillet rails and trimmed face on the constant-radius
// fillet between the floor z = 0 and the wall x = 0 (contact lines x = 1 on
// the floor and z = 1 on the wall), checked through the supports' own
// evaluation and the uv corners of the trimmed boundary.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "curve/records/curve_records.h"
#include "curve/conics/lines_circles.h"
#include "fillet/variable_radius/variable_radius_fillet.h"
#include "fillet/variable_radius/variable_radius_rails.h"
#include "fillet/variable_radius/variable_radius_records.h"
#include "fillet/variable_radius/variable_radius_sections.h"
#include "fillet/variable_radius/variable_radius_surface_fit.h"
#include "ks_test.h"
#include "core/tolerance.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "owned_objects.h"
#include "surface/elementary/plane_constructors.h"
#include "object/topology/topology_records.h"
#include "surface_fillet_bench_set.h"

namespace {

struct Fillet {
    SurfacePtr floor, wall;
    CurvePtr law;
    as_vfi_ve *h = nullptr;
    ks_surface *srf = nullptr;
    Fillet()
    {
        const double F0[3] = {-1, -1, 0}, F1[3] = {5, -1, 0}, F2[3] = {-1, 11, 0};
        const double W0[3] = {0, -1, -1}, W1[3] = {0, 11, -1}, W2[3] = {0, -1, 5};
        floor.reset(ks_srf_pln(F0, F1, F2));
        wall.reset(ks_srf_pln(W0, W1, W2));
        const double a[1] = {1};
        ks_spline *bs = ks_bs_line_t2pt(0, 10, a, a, 1);
        law.reset(bs ? ks_crv_bs(bs) : nullptr);
        const double P[3] = {0, 0, 0}, Q[3] = {0, 10, 0};
        h = as_vfi_ve_bld(nullptr, floor.get(), wall.get(), 1, 1, ks_crv_line_t2pt(0, 10, P, Q, 3),
                          nullptr, nullptr);
        as_vfi_xse *ring = nullptr;
        for (double u : {0.0, 5.0, 10.0}) {
            as_vfi_xse x;
            std::memset(&x, 0, sizeof x);
            if (!as_vfi_xse_calc_u(h, law.get(), u, &x))
                break;
            as_vfi_xse *n = as_vfi_bld_xse_from_xse(ring ? ring->prev : nullptr, &x);
            if (!ring)
                ring = n;
        }
        int st = 0;
        if (ring)
            srf = as_vfi_fit_srf(h, law.get(), 3, 1, ring, ring, ring->prev, 1e-3, 0.01, 0, &st);
        as_vfi_db_xse_loop(&ring);
    }
    ~Fillet()
    {
        if (srf)
            ks_db_srf(&srf);
        as_vfi_db_ve_loop(&h, 0);
    }
};

as_vfi_rail_piece *rail(ks_ob *obj, double t0, double t1)
{
    const double P[3] = {1, t0, 0}, Q[3] = {1, t1, 0}, p[2] = {0, t0}, q[2] = {0, t1};
    return as_vfi_rail_bld(nullptr, obj, ks_crv_line_t2pt(t0, t1, P, Q, 3),
                           ks_crv_line_t2pt(t0, t1, p, q, 2), 0);
}

} // namespace

TEST(VfiRails, ContactRailsOnBothSupports)
{
    Fillet f;
    ASSERT_TRUE(f.srf);
    struct Case {
        int side;
        ks_ob *support;
        int flag;
    } cases[] = {{0, f.floor.get(), 0}, {1, f.wall.get(), 1}};
    for (const Case &k : cases) {
        int status = 5;
        as_vfi_rail_piece *r = as_vfi_rail(k.side, f.srf, f.h, 1e-3, &status);
        EXPECT_EQ(status, 0);
        ASSERT_TRUE(r) << k.side;
        EXPECT_EQ(r->next, r); // one support, one piece
        EXPECT_EQ(r->obj, k.support);
        EXPECT_EQ(r->flag, k.flag) << k.side;
        double d[2];
        ASSERT_EQ(ks_domain(r->crv, d), 0);
        EXPECT_NEAR(d[0], 0, 1e-9);
        EXPECT_NEAR(d[1], 10, 1e-9);
        for (double t : {0.0, 3.0, 10.0}) {
            double P[3], uv[2], S[3];
            ASSERT_GE(ks_eval1_0(t, r->crv, P), 0);
            ASSERT_GE(ks_eval1_0(t, r->pcrv, uv), 0);
            ASSERT_GE(ks_eval2_0(uv[0], uv[1], static_cast<ks_surface *>(k.support), S), 0);
            // On the contact line, at the fillet's own u, and the uv curve
            // maps onto the same point.
            EXPECT_NEAR(P[1], t, 1e-6);
            EXPECT_NEAR(k.side ? P[2] : P[0], 1.0, 1e-6);
            EXPECT_NEAR(k.side ? P[0] : P[2], 0.0, 1e-6);
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(S[i], P[i], 1e-4) << k.side << " " << t;
        }
        as_vfi_db_rail_loop(&r);
    }
}

// Rails on A over [2, 5] and on B over [3, 6]: the boundary runs along v
// minimum over [2, 5], across to (6, vmax), back along v maximum to 3 and
// across to (2, vmin), each 3-D edge on the fillet where its uv curve is.
TEST(VfiRails, TrimmedFaceFollowsTheRails)
{
    Fillet f;
    ASSERT_TRUE(f.srf);
    as_vfi_rail_piece *rA = rail(f.floor.get(), 2, 5), *rB = rail(f.wall.get(), 3, 6);
    ASSERT_TRUE(rA && rB);
    int status = 0;
    EXPECT_EQ(as_vfi_trim(f.srf, nullptr, rB, 1e-3, &status), nullptr);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(as_vfi_trim(f.srf, rA, nullptr, 1e-3, &status), nullptr);
    EXPECT_EQ(status, -1);
    double dom[4];
    ASSERT_EQ(ks_domain(f.srf, dom), 0);
    ks_face *face = as_vfi_trim(f.srf, rA, rB, 1e-3, &status);
    ASSERT_TRUE(face);
    EXPECT_EQ(status, 0);
    f.srf = nullptr; // the face owns it now
    const double corners[5][2] = {{2, dom[1]}, {5, dom[1]}, {6, dom[3]}, {3, dom[3]}, {2, dom[1]}};
    ASSERT_TRUE(face->ob && face->ob->te0);
    ks_tedge *te = face->ob->te0;
    for (int i = 0; i < 4; ++i, te = te->next) {
        double pd[2], a[2], b[2];
        ASSERT_EQ(ks_domain(te->pedge, pd), 0);
        ASSERT_GE(ks_eval1_0(pd[0], te->pedge, a), 0);
        ASSERT_GE(ks_eval1_0(pd[1], te->pedge, b), 0);
        for (int c = 0; c < 2; ++c) {
            EXPECT_NEAR(a[c], corners[i][c], 1e-9) << i;
            EXPECT_NEAR(b[c], corners[i + 1][c], 1e-9) << i;
        }
        double ed[2], E0[3], E1[3], S0[3], S1[3];
        ASSERT_EQ(ks_domain(te->edge, ed), 0);
        ASSERT_GE(ks_eval1_0(ed[0], te->edge, E0), 0);
        ASSERT_GE(ks_eval1_0(ed[1], te->edge, E1), 0);
        ASSERT_GE(ks_eval2_0(a[0], a[1], face->srf, S0), 0);
        ASSERT_GE(ks_eval2_0(b[0], b[1], face->srf, S1), 0);
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(E0[c], S0[c], 1e-3) << i;
            EXPECT_NEAR(E1[c], S1[c], 1e-3) << i;
        }
    }
    EXPECT_EQ(te, face->ob->te0);
    ks_ob *o = face;
    ks_delete(&o);
    as_vfi_db_rail_loop(&rA);
    as_vfi_db_rail_loop(&rB);
}

// The floor rail of the fixture's fillet on other floors standing in for
// the floor: its contact line is x = 1, z = 0 for y from 0 to 10, and a
// floor carries the part of it that lies on the floor, inside its domain.
// An exact parallelogram plane (parameter curve mapped straight from the
// edge), one smaller than the edge (cut at its domain sides), a planar
// quadrilateral that is no parallelogram (projected) and a floor lifted
// off the contact line (no rail).
TEST(VfiRails, FloorRailOnPlanesOfEveryKind)
{
    Fillet f;
    ASSERT_TRUE(f.srf);
    struct Case {
        const char *name;
        double P00[3], P10[3], P11[3], P01[3];
        double y0, y1; // the rail's expected span, y1 < y0 for none
    } cases[] = {
        {"parallelogram", {-1, -1, 0}, {5, -1, 0}, {5, 11, 0}, {-1, 11, 0}, 0, 10},
        {"sheared parallelogram", {-1, -3, 0}, {5, -1, 0}, {5, 13, 0}, {-1, 11, 0}, 0, 10},
        {"shorter than the edge", {-1, 2, 0}, {5, 2, 0}, {5, 8, 0}, {-1, 8, 0}, 2, 8},
        {"no parallelogram", {-1, -1, 0}, {5, -2, 0}, {4, 12, 0}, {-1, 11, 0}, 0, 10},
        {"lifted off", {-1, -1, 0.5}, {5, -1, 0.5}, {5, 11, 0.5}, {-1, 11, 0.5}, 1, 0},
    };
    for (const Case &k : cases) {
        SurfacePtr floor(ks_srf_4pt(k.P00, k.P10, k.P11, k.P01));
        ASSERT_TRUE(floor) << k.name;
        const double P[3] = {0, 0, 0}, Q[3] = {0, 10, 0};
        as_vfi_ve *h = as_vfi_ve_bld(nullptr, floor.get(), f.wall.get(), 1, 1,
                                     ks_crv_line_t2pt(0, 10, P, Q, 3), nullptr, nullptr);
        ASSERT_TRUE(h) << k.name;
        int status = 5;
        as_vfi_rail_piece *r = as_vfi_rail(0, f.srf, h, 1e-3, &status);
        EXPECT_EQ(status, 0) << k.name;
        if (k.y1 < k.y0) {
            EXPECT_EQ(r, nullptr) << k.name;
        } else {
            ASSERT_TRUE(r) << k.name;
            EXPECT_EQ(r->next, r) << k.name;
            EXPECT_EQ(r->obj, reinterpret_cast<ks_ob *>(floor.get())) << k.name;
            double d[2], pd[2];
            ASSERT_EQ(ks_domain(r->crv, d), 0);
            ASSERT_EQ(ks_domain(r->pcrv, pd), 0);
            for (int e = 0; e < 2; ++e) {
                double E[3];
                ASSERT_GE(ks_eval1_0(d[e], r->crv, E), 0);
                EXPECT_NEAR(E[1], e ? k.y1 : k.y0, 1e-3) << k.name;
            }
            for (int i = 0; i <= 20; ++i) {
                const double t = d[0] + (d[1] - d[0]) * i / 20, s = pd[0] + (pd[1] - pd[0]) * i / 20;
                double E[3], uv[2], S[3];
                ASSERT_GE(ks_eval1_0(t, r->crv, E), 0);
                ASSERT_GE(ks_eval1_0(s, r->pcrv, uv), 0);
                ASSERT_GE(ks_eval2_0(uv[0], uv[1], floor.get(), S), 0);
                // Both on the contact line, within the fit tolerance.
                EXPECT_NEAR(E[0], 1, 1e-3) << k.name << " " << i;
                EXPECT_NEAR(E[2], 0, 1e-3) << k.name << " " << i;
                EXPECT_NEAR(S[0], 1, 1e-3) << k.name << " " << i;
                EXPECT_NEAR(S[2], 0, 1e-9) << k.name << " " << i;
                EXPECT_GE(S[1], k.y0 - 1e-3) << k.name << " " << i;
                EXPECT_LE(S[1], k.y1 + 1e-3) << k.name << " " << i;
            }
        }
        as_vfi_db_rail_loop(&r);
        as_vfi_db_ve_loop(&h, 0);
    }
}

// The rails of the benchmark pair's fillet with each allocation of theirs
// refused in turn: whatever comes back is whole (every piece with both
// curves, on its support) and nothing is left over.
TEST(VfiRails, PlaneAndCylinderWithRefusedAllocations)
{
    SurfacePtr p = sfil_bench::top_face(), c = sfil_bench::cylinder();
    const int sideB = sfil_bench::outward(c.get()) > 0 ? 1 : -1;
    ks_ob *res = nullptr;
    as_vfi_srf_srf(p.get(), 1, c.get(), sideB, 0.2, 0.2, 0, 1, 1e-3, 0.01, 0, &res, nullptr,
                   nullptr);
    ASSERT_TRUE(res);
    struct Drop {
        ks_ob *o;
        ~Drop() { ks_delete(&o); }
    } drop{res};
    ks_surface *S = ks_id_object(res) == KS_SURFACE_ID ? static_cast<ks_surface *>(res)
                                                        : static_cast<ks_face *>(res)->srf;
    double d[4];
    ASSERT_EQ(ks_domain(S, d), 0);
    // A chain on the fillet's own u-range: only its supports are read.
    const double P0[3] = {0, 0, 0}, P1[3] = {1, 0, 0};
    as_vfi_ve *h = as_vfi_ve_bld(nullptr, p.get(), c.get(), 1, sideB,
                                 ks_crv_line_t2pt(d[0], d[2], P0, P1, 3), nullptr, nullptr);
    ASSERT_TRUE(h);
    for (int side = 0; side < 2; ++side) {
        long total = 0;
        {
            KsCountingMemory mem;
            int st = 0;
            as_vfi_rail_piece *r = as_vfi_rail(side, S, h, 1e-3, &st);
            ASSERT_TRUE(r) << side;
            as_vfi_db_rail_loop(&r);
            total = mem.allocations();
        }
        ASSERT_GT(total, 0);
        for (long k = 0; k < total; ++k) {
            KsCountingMemory mem;
            {
                mem.fail_once(k);
                int st = 0;
                as_vfi_rail_piece *r = as_vfi_rail(side, S, h, 1e-3, &st);
                mem.fail_once(-1);
                if (r) {
                    as_vfi_rail_piece *q = r;
                    int n = 0;
                    do {
                        EXPECT_TRUE(q->crv && q->pcrv) << side << " " << k;
                        EXPECT_EQ(q->obj, side ? reinterpret_cast<ks_ob *>(c.get())
                                               : reinterpret_cast<ks_ob *>(p.get()));
                        q = q->next;
                    } while (q != r && ++n < 100);
                }
                as_vfi_db_rail_loop(&r);
            }
            EXPECT_EQ(mem.live(), 0u) << side << " " << k;
            EXPECT_EQ(mem.wrong_sizes(), 0) << side << " " << k;
        }
    }
    as_vfi_db_ve_loop(&h, 0);
}
