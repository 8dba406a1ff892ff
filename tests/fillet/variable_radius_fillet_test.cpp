// The variable-radius fillet driver between the planes z = 0 and x = 0
// along their common y axis: the exact ball of radius r sits at (r, y, r),
// so a constant radius gives the circle about x = z = 1 and a radius
// growing from 1 to 2 touches the floor at x = 1.5 halfway.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "curve/conics/circular_arcs.h"
#include "curve/editing/curve_edit.h"
#include "curve/records/curve_records.h"
#include "curve/conics/lines_circles.h"
#include "eval/surface_normals.h"
#include "fillet/variable_radius/variable_radius_fillet.h"
#include "fillet/variable_radius/variable_radius_records.h"
#include "ks_test.h"
#include "core/tolerance.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "owned_objects.h"
#include "surface_construction/quadric_constructors.h"
#include "surface/elementary/plane_constructors.h"
#include "object/topology/tedge_accessors.h"
#include "surface_fillet_bench_set.h"
#include "shell_fixtures.h"
#include "object/topology/topology_records.h"

namespace {

// z = 0 (normal +z) over x in [-5, 5], y in [0, 10].
SurfacePtr planeA()
{
    const double P0[3] = {-5, 0, 0}, P1[3] = {5, 0, 0}, P2[3] = {-5, 10, 0};
    return SurfacePtr(ks_srf_pln(P0, P1, P2));
}
// x = 0 (normal +x) over y in [0, 10], z in [-5, 5].
SurfacePtr planeB(double y0 = 0, double y1 = 10)
{
    const double P0[3] = {0, y0, -5}, P1[3] = {0, y1, -5}, P2[3] = {0, y0, 5};
    return SurfacePtr(ks_srf_pln(P0, P1, P2));
}

struct Outputs {
    ks_ob *res = nullptr;
    as_vfi_rail_piece *rA = nullptr, *rB = nullptr;
    ~Outputs()
    {
        if (res)
            ks_delete(&res);
        as_vfi_db_rail_loop(&rA);
        as_vfi_db_rail_loop(&rB);
    }
};

} // namespace

TEST(VfiFillet, ConstantRadiusBetweenTwoPlanesIsTheExactCircle)
{
    SurfacePtr A(planeA()), B(planeB());
    Outputs o;
    EXPECT_EQ(as_vfi_srf_srf(A.get(), 1, B.get(), 1, 1, 1, 0, 1, 1e-3, 0.01, 0, &o.res, &o.rA, &o.rB), 0);
    ASSERT_TRUE(o.res);
    ASSERT_EQ(ks_id_object(o.res), KS_SURFACE_ID);
    ks_surface *S = static_cast<ks_surface *>(o.res);
    EXPECT_TRUE(o.rA);
    EXPECT_TRUE(o.rB);
    double d[4];
    ASSERT_EQ(ks_domain(S, d), 0);
    double worst = 0;
    for (int i = 0; i < 50; ++i)
        for (int j = 0; j < 50; ++j) {
            double P[3];
            ASSERT_GE(ks_eval2_0(d[0] + (d[2] - d[0]) * i / 49, d[1] + (d[3] - d[1]) * j / 49, S, P), 0);
            worst = std::fmax(worst, std::fabs(std::hypot(P[0] - 1, P[2] - 1) - 1));
            EXPECT_LE(P[0], 1 + 1e-9);
            EXPECT_LE(P[2], 1 + 1e-9);
        }
    EXPECT_LT(worst, 1e-9);
    if (o.rA) {
        EXPECT_EQ(o.rA->obj, A.get());
    }
    if (o.rB) {
        EXPECT_EQ(o.rB->obj, B.get());
    }
}

TEST(VfiFillet, DisjointSurfacesGiveNothing)
{
    SurfacePtr A(planeA());
    const double P0[3] = {-5, 0, 3}, P1[3] = {5, 0, 3}, P2[3] = {-5, 10, 3};
    SurfacePtr C(ks_srf_pln(P0, P1, P2));
    Outputs o;
    EXPECT_EQ(as_vfi_srf_srf(A.get(), 1, C.get(), 1, 1, 1, 0, 1, 1e-3, 0.01, 0, &o.res, &o.rA, &o.rB), 0);
    EXPECT_EQ(o.res, nullptr);
    EXPECT_EQ(o.rA, nullptr);
    EXPECT_EQ(o.rB, nullptr);
}

// Radius from 1 to 2 along the intersection: halfway the fillet's edge on
// A is at x = 1.5, whichever way the intersection curve runs.
TEST(VfiFillet, GrowingRadiusTouchesTheFloorAtTheMiddleRadius)
{
    for (int fit_mode : {1, 0}) {
        SurfacePtr A(planeA()), B(planeB());
        Outputs o;
        const double ftol = 1e-3;
        as_vfi_srf_srf(A.get(), 1, B.get(), 1, 1, 2, 0, fit_mode, ftol, 0.01, 0, &o.res, &o.rA, &o.rB);
        ASSERT_TRUE(o.res) << fit_mode;
        ASSERT_EQ(ks_id_object(o.res), KS_SURFACE_ID);
        ks_surface *S = static_cast<ks_surface *>(o.res);
        double d[4], P[3];
        ASSERT_EQ(ks_domain(S, d), 0);
        ASSERT_GE(ks_eval2_0(0.5 * (d[0] + d[2]), d[1], S, P), 0);
        EXPECT_NEAR(P[0], 1.5, ftol) << fit_mode;
        EXPECT_NEAR(P[1], 5.0, ftol) << fit_mode;
        EXPECT_NEAR(P[2], 0.0, ftol) << fit_mode;
    }
}

// The wall ends at y = 8 but the floor goes on: the end section retreats
// to y = 8, an extension carries the fillet past it over a plane, the
// result is trimmed back to the rails, and the chain comes back as given.
TEST(VfiFillet, ExtendedEndIsTrimmedBackAndTheChainRestored)
{
    SurfacePtr A(planeA()), B(planeB(0, 8));
    const double a[1] = {1};
    ks_spline *lb = ks_bs_line_t2pt(0, 10, a, a, 1);
    CurvePtr law(lb ? ks_crv_bs(lb) : nullptr);
    const double S0[3] = {0, 0, 0}, S1[3] = {0, 10, 0};
    as_vfi_ve *h = as_vfi_ve_bld(nullptr, A.get(), B.get(), 1, 1, ks_crv_line_t2pt(0, 10, S0, S1, 3),
                                 nullptr, nullptr);
    ASSERT_TRUE(h && law);
    Outputs o;
    EXPECT_EQ(as_vfi(h, law.get(), 0, 1, 1, 1e-3, 0.01, 0, &o.res, &o.rA, &o.rB), 0);
    EXPECT_EQ(h->next, h);
    EXPECT_EQ(h->objA, A.get());
    EXPECT_EQ(h->objB, B.get());
    ASSERT_TRUE(o.res);
    EXPECT_EQ(ks_id_object(o.res), KS_FACE_ID);
    as_vfi_db_ve_loop(&h, 0);
}

TEST(VfiFillet, NoEndSectionIsReported)
{
    SurfacePtr A(planeA()), B(planeB());
    const double a[1] = {1};
    ks_spline *lb = ks_bs_line_t2pt(0, 10, a, a, 1);
    CurvePtr law(lb ? ks_crv_bs(lb) : nullptr);
    // A spine far from both planes' reach.
    const double S0[3] = {0, 50, 0}, S1[3] = {0, 60, 0};
    as_vfi_ve *h = as_vfi_ve_bld(nullptr, A.get(), B.get(), 1, 1, ks_crv_line_t2pt(0, 10, S0, S1, 3),
                                 nullptr, nullptr);
    Outputs o;
    EXPECT_EQ(as_vfi(h, law.get(), 0, 0, 1, 1e-3, 0.01, 0, &o.res, &o.rA, &o.rB), -1);
    EXPECT_EQ(o.res, nullptr);
    as_vfi_db_ve_loop(&h, 0);
}

// The benchmark pair: the cylinder of radius 0.5 about x = y = 1 standing
// on z = 2, radius 0.2: every fillet point lies 0.2 from the ball centre
// circle (radius 0.7 about the axis at height 2.2), for both fit modes.
TEST(VfiFillet, CylinderOnPlaneConstantRadius)
{
    SurfacePtr p = sfil_bench::top_face(), c = sfil_bench::cylinder();
    const int sideB = sfil_bench::outward(c.get()) > 0 ? 1 : -1;
    for (int fit_mode : {1, 0}) {
        Outputs o;
        as_vfi_srf_srf(p.get(), 1, c.get(), sideB, 0.2, 0.2, 0, fit_mode, 1e-3, 0.01, 0, &o.res, &o.rA, &o.rB);
        ASSERT_TRUE(o.res) << fit_mode;
        ks_surface *S = ks_id_object(o.res) == KS_SURFACE_ID ? static_cast<ks_surface *>(o.res)
                                                              : static_cast<ks_face *>(o.res)->srf;
        double d[4];
        ASSERT_EQ(ks_domain(S, d), 0);
        double worst = 0;
        for (int i = 0; i < 30; ++i)
            for (int j = 0; j < 30; ++j) {
                double P[3];
                ASSERT_GE(ks_eval2_0(d[0] + (d[2] - d[0]) * i / 29, d[1] + (d[3] - d[1]) * j / 29, S, P), 0);
                const double rho = std::hypot(P[0] - 1, P[1] - 1);
                worst = std::fmax(worst, std::fabs(std::hypot(rho - 0.7, P[2] - 2.2) - 0.2));
            }
        EXPECT_LT(worst, 1e-3) << fit_mode;
        EXPECT_TRUE(o.rA && o.rB) << fit_mode;
    }
}

// A chain piece along every edge of the box [0, 2]^3: both faces as
// supports with one side code, which puts the ball inside the solid (the
// sign of the support times the outward normal points inwards), the
// edge's curve starting at 0 over a domain as long as the edge's, no
// parameter curves.
TEST(VfiFillet, ShellEdgePieceOfABox)
{
    shelltest::Box box({0, 0, 0}, {2, 2, 2});
    int edges = 0;
    for (ks_face *f : box.faces) {
        ks_tedge *te = f->ob->te0;
        do {
            ::testing::internal::CaptureStdout();
            as_vfi_ve *v = as_vfi_sh_ve(te);
            const std::string out = ::testing::internal::GetCapturedStdout();
            ASSERT_TRUE(v);
            ++edges;
            EXPECT_EQ(out, "testing null pcrv\nno pcrvA; no pcrvB\n");
            EXPECT_EQ(v->objA, f);
            EXPECT_EQ(v->objB, te->twin->owner->owner);
            EXPECT_EQ(v->sideA, v->sideB);
            EXPECT_EQ(v->pcrvA, nullptr);
            double d[2], e[2];
            ASSERT_EQ(ks_domain(v->crv, d), 0);
            ASSERT_EQ(ks_domain(ks_edge_of_te(te), e), 0);
            EXPECT_EQ(d[0], 0.0);
            EXPECT_NEAR(d[1], e[1] - e[0], 1e-12);
            for (ks_ob *o : {v->objA, v->objB}) {
                ks_surface *s = nullptr;
                const int sign = as_vfi_obj_get_fsrf(o, v->sideA, nullptr, &s);
                double P[3], N[3];
                ASSERT_GE(ks_eval_srf_norm_mid(s, P, N), 0);
                // Outward normal of a box face at its middle: from the centre.
                const double out_dir[3] = {P[0] - 1, P[1] - 1, P[2] - 1};
                EXPECT_LT(sign * (N[0] * out_dir[0] + N[1] * out_dir[1] + N[2] * out_dir[2]), 0);
            }
            as_vfi_db_ve_loop(&v, 0);
            te = te->next;
        } while (te != f->ob->te0);
    }
    EXPECT_EQ(edges, 24);
}

// Refusing allocations through the whole run (every seventh one in turn,
// to keep the sweep short): whatever is handed back is whole, and every
// block is given back once the outputs are freed.
TEST(VfiFillet, RefusedAllocationsBalance)
{
    SurfacePtr A(planeA()), B(planeB());
    long total = 0;
    {
        KsCountingMemory mem;
        Outputs o;
        as_vfi_srf_srf(A.get(), 1, B.get(), 1, 1, 1.5, 0, 1, 1e-3, 0.01, 0, &o.res, &o.rA, &o.rB);
        ASSERT_TRUE(o.res);
        total = mem.allocations();
    }
    ASSERT_GT(total, 0);
    for (long k = 0; k < total; k += 7) {
        KsCountingMemory mem;
        {
            mem.fail_once(k);
            Outputs o;
            // A refusal met while the answer is measured refuses the
            // answer (-2, nothing handed out).
            const int ret = as_vfi_srf_srf(A.get(), 1, B.get(), 1, 1, 1.5, 0, 1, 1e-3, 0.01, 0,
                                           &o.res, &o.rA, &o.rB);
            EXPECT_TRUE(ret == 0 || (ret == -2 && !o.res && !o.rA && !o.rB)) << k << " " << ret;
            mem.fail_once(-1);
            if (o.res) {
                const ks_class_id id = ks_id_object(o.res);
                EXPECT_TRUE(id == KS_SURFACE_ID || id == KS_FACE_ID) << k;
            }
        }
        EXPECT_EQ(mem.live(), 0u) << k;
        EXPECT_EQ(mem.wrong_sizes(), 0) << k;
    }
}

// A closed chain, the whole base circle of the cylinder in two halves: the
// end sections coincide, so even with extensions and sections beyond both
// ends allowed the chain gets none, the result is the untrimmed surface
// around the whole cylinder and the chain comes back as it was.
TEST(VfiFillet, ClosedChainIsNotExtended)
{
    SurfacePtr p = sfil_bench::top_face(), c = sfil_bench::cylinder();
    const int sideB = sfil_bench::outward(c.get()) > 0 ? 1 : -1;
    const double P0[3] = {1.5, 1, 2}, P1[3] = {1, 1.5, 2}, P2[3] = {0.5, 1, 2}, P3[3] = {1, 0.5, 2};
    int err = 0;
    ks_curve *c1 = ks_crv_carc_3pt(P0, P1, P2, 3, &err);
    ks_curve *c2 = ks_crv_carc_3pt(P2, P3, P0, 3, &err);
    ASSERT_TRUE(c1 && c2);
    double d1[2], d2[2];
    ASSERT_EQ(ks_domain(c1, d1), 0);
    ASSERT_EQ(ks_domain(c2, d2), 0);
    ks_crv_chv_ln(c2, d1[1], d1[1] + (d2[1] - d2[0]));
    as_vfi_ve *h = as_vfi_ve_bld(nullptr, p.get(), c.get(), 1, sideB, c1, nullptr, nullptr);
    ASSERT_TRUE(h && as_vfi_ve_bld(h, p.get(), c.get(), 1, sideB, c2, nullptr, nullptr));
    const double a[1] = {0.2};
    ks_spline *lb = ks_bs_line_t2pt(-100, 100, a, a, 1);
    CurvePtr law(lb ? ks_crv_bs(lb) : nullptr);
    Outputs o;
    EXPECT_EQ(as_vfi(h, law.get(), 2, 2, 1, 1e-3, 0.01, 0, &o.res, &o.rA, &o.rB), 0);
    EXPECT_EQ(h->next->next, h);
    EXPECT_EQ(h->objA, p.get());
    ASSERT_TRUE(o.res);
    ASSERT_EQ(ks_id_object(o.res), KS_SURFACE_ID);
    ks_surface *S = static_cast<ks_surface *>(o.res);
    double d[4];
    ASSERT_EQ(ks_domain(S, d), 0);
    EXPECT_NEAR(d[0], d1[0], 1e-9);
    EXPECT_NEAR(d[2], d1[1] + (d2[1] - d2[0]), 1e-9);
    double worst = 0;
    for (int i = 0; i < 40; ++i)
        for (int j = 0; j < 10; ++j) {
            double Q[3];
            ASSERT_GE(ks_eval2_0(d[0] + (d[2] - d[0]) * i / 39, d[1] + (d[3] - d[1]) * j / 9, S, Q), 0);
            const double rho = std::hypot(Q[0] - 1, Q[1] - 1);
            worst = std::fmax(worst, std::fabs(std::hypot(rho - 0.7, Q[2] - 2.2) - 0.2));
        }
    EXPECT_LT(worst, 1e-3);
    as_vfi_db_ve_loop(&h, 0);
}

namespace {

// A support known in closed form: distance of a point from it and its unit
// normal at the nearest point (up to sign).
struct Support {
    enum Kind { kPlaneZ, kPlaneX, kCylinder } kind;
    double c; // z or x of a plane, radius of the cylinder about x = y = 1
    double dist(const double *P) const
    {
        switch (kind) {
        case kPlaneZ: return std::fabs(P[2] - c);
        case kPlaneX: return std::fabs(P[0] - c);
        default: return std::fabs(std::hypot(P[0] - 1, P[1] - 1) - c);
        }
    }
    void normal(const double *P, double *N) const
    {
        N[0] = N[1] = N[2] = 0;
        if (kind == kPlaneZ) {
            N[2] = 1;
        } else if (kind == kPlaneX) {
            N[0] = 1;
        } else {
            const double rho = std::hypot(P[0] - 1, P[1] - 1);
            N[0] = (P[0] - 1) / rho;
            N[1] = (P[1] - 1) / rho;
        }
    }
};

// Worst distance and worst sine of the angle between fillet and support
// normals along the contact edge v (v minimum on A, v maximum on B),
// sampled densely in u.
void edge_truth(ks_surface *S, double v, const Support &sup, double *dmax, double *smax)
{
    double d[4];
    ASSERT_EQ(ks_domain(S, d), 0);
    for (int i = 0; i <= 2000; ++i) {
        const double u = d[0] + (d[2] - d[0]) * i / 2000;
        double P[3], N[3], Ns[3];
        ASSERT_GE(ks_eval_srf_0_n(u, v, S, P, N), 0);
        sup.normal(P, Ns);
        const double c = N[0] * Ns[0] + N[1] * Ns[1] + N[2] * Ns[2];
        *dmax = std::fmax(*dmax, sup.dist(P));
        *smax = std::fmax(*smax, std::sqrt(std::fabs(1 - c * c)));
    }
}

} // namespace

// Whatever the fit mode, a fillet that comes back must keep both contact
// edges within the distance tolerance of their supports and tangent to
// them within the angle tolerance everywhere, not only where the fit
// happened to look: checked on a dense sample against the supports'
// closed forms.
TEST(VfiFillet, EverySuccessKeepsBothTolerancesAlongTheContactEdges)
{
    struct Case {
        const char *name;
        bool cylinder;
        double r0, r1;
    };
    const Case cases[] = {
        {"planes, radius 1", false, 1, 1},
        {"planes, radius 1 to 2", false, 1, 2},
        {"planes, radius 1 to 3", false, 1, 3},
        {"cylinder, radius 0.2", true, 0.2, 0.2},
        {"cylinder, radius 0.1 to 0.3", true, 0.1, 0.3},
    };
    const double ftol = 1e-3, ang = 0.01;
    for (const Case &k : cases)
        for (int fit_mode : {1, 0, 2}) {
            SurfacePtr A, B;
            Support sa{Support::kPlaneZ, 0}, sb{Support::kPlaneX, 0};
            int sideB = 1;
            if (k.cylinder) {
                A = sfil_bench::top_face();
                B = sfil_bench::cylinder();
                sideB = sfil_bench::outward(B.get()) > 0 ? 1 : -1;
                sa = {Support::kPlaneZ, 2};
                sb = {Support::kCylinder, sfil_bench::kRadius};
            } else {
                A = planeA();
                B = planeB();
            }
            Outputs o;
            as_vfi_srf_srf(A.get(), 1, B.get(), sideB, k.r0, k.r1, 0, fit_mode, ftol, ang, 0, &o.res,
                           &o.rA, &o.rB);
            if (!o.res)
                continue; // reported failure is allowed
            ks_surface *S = ks_id_object(o.res) == KS_SURFACE_ID ? static_cast<ks_surface *>(o.res)
                                                                  : static_cast<ks_face *>(o.res)->srf;
            double d[4];
            ASSERT_EQ(ks_domain(S, d), 0);
            double dA = 0, sA = 0, dB = 0, sB = 0;
            edge_truth(S, d[1], sa, &dA, &sA);
            edge_truth(S, d[3], sb, &dB, &sB);
            EXPECT_LE(dA, ftol) << k.name << ", fit mode " << fit_mode;
            EXPECT_LE(dB, ftol) << k.name << ", fit mode " << fit_mode;
            EXPECT_LE(sA, ang) << k.name << ", fit mode " << fit_mode;
            EXPECT_LE(sB, ang) << k.name << ", fit mode " << fit_mode;
        }
}

namespace {

// Angle swept about the vertical axis through (cx, cy) (x = y = 1 unless
// given) by the points f(t), t over [a, b] in n steps, each step's turn
// taken the short way; the largest deviation of the points from the circle
// of radius rho at height z goes into *off.
template <class F>
double swept(F f, double a, double b, int n, double rho, double z, double *off, double cx = 1,
             double cy = 1)
{
    double total = 0, prev = 0;
    for (int i = 0; i <= n; ++i) {
        double P[3];
        if (!f(a + (b - a) * i / n, P))
            return NAN;
        *off = std::fmax(*off, std::fabs(std::hypot(P[0] - cx, P[1] - cy) - rho));
        *off = std::fmax(*off, std::fabs(P[2] - z));
        const double ang = std::atan2(P[1] - cy, P[0] - cx);
        if (i) {
            double d = ang - prev;
            while (d > M_PI)
                d -= 2 * M_PI;
            while (d <= -M_PI)
                d += 2 * M_PI;
            total += d;
        }
        prev = ang;
    }
    return total;
}

// A contact circle of the benchmark pair: rho from the cylinder's axis at
// height z, on its support; the axis through (cx, cy).
struct ContactCircle {
    double rho, z;
    ks_surface *support;
    double cx = 1, cy = 1;
};

// The rail ring from head, its 3-D curves and its parameter curves mapped
// through the support, together sweep the contact circle k once within tol;
// the number of pieces is returned.
int expect_rails_cover(as_vfi_rail_piece *head, const ContactCircle &k, double tol,
                       const std::string &at)
{
    double rail_turn = 0, pcrv_turn = 0, rail_off = 0, pcrv_off = 0;
    int pieces = 0;
    as_vfi_rail_piece *rp = head;
    do {
        ++pieces;
        EXPECT_EQ(rp->obj, reinterpret_cast<ks_ob *>(k.support)) << at;
        double rd[2], pd[2];
        if (!rp->crv || !rp->pcrv || ks_domain(rp->crv, rd) != 0 || ks_domain(rp->pcrv, pd) != 0) {
            ADD_FAILURE() << at << ": a rail piece without both curves and their domains";
            return pieces;
        }
        rail_turn += swept([&](double t, double *X) { return ks_eval1_0(t, rp->crv, X) >= 0; },
                           rd[0], rd[1], 2000, k.rho, k.z, &rail_off, k.cx, k.cy);
        pcrv_turn += swept(
            [&](double t, double *X) {
                double uv[2];
                return ks_eval1_0(t, rp->pcrv, uv) >= 0 && ks_eval2_0(uv[0], uv[1], k.support, X) >= 0;
            },
            pd[0], pd[1], 2000, k.rho, k.z, &pcrv_off, k.cx, k.cy);
        rp = rp->next;
    } while (rp != head && pieces < 100);
    EXPECT_NEAR(std::fabs(rail_turn), 2 * M_PI, 1e-6) << at;
    EXPECT_NEAR(std::fabs(pcrv_turn), 2 * M_PI, 1e-6) << at;
    EXPECT_LE(rail_off, tol) << at;
    EXPECT_LE(pcrv_off, tol) << at;
    return pieces;
}

} // namespace

// The benchmark pair once more, for what the surface check above cannot
// see: the fillet goes all round the cylinder (each contact edge sweeps the
// whole contact circle, 0.7 from the axis on the plane z = 2 and 0.5 from
// it at height 2.2 on the cylinder), and the rails on both supports cover
// the same circles, piece by piece, in space and through their parameter
// curves on the supports.
TEST(VfiFillet, CylinderOnPlaneGoesAllRoundAndItsRailsCoverTheContactCircles)
{
    SurfacePtr p = sfil_bench::top_face(), c = sfil_bench::cylinder();
    const int sideB = sfil_bench::outward(c.get()) > 0 ? 1 : -1;
    const double tol = 1e-3;
    const ContactCircle circles[2] = {{0.7, 2.0, p.get()}, {0.5, 2.2, c.get()}};
    for (int fit_mode : {1, 0}) {
        Outputs o;
        as_vfi_srf_srf(p.get(), 1, c.get(), sideB, 0.2, 0.2, 0, fit_mode, tol, 0.01, 0, &o.res,
                       &o.rA, &o.rB);
        ASSERT_TRUE(o.res) << fit_mode;
        ks_surface *S = ks_id_object(o.res) == KS_SURFACE_ID ? static_cast<ks_surface *>(o.res)
                                                              : static_cast<ks_face *>(o.res)->srf;
        double d[4];
        ASSERT_EQ(ks_domain(S, d), 0);
        for (int side = 0; side < 2; ++side) {
            const ContactCircle &k = circles[side];
            const double v = side ? d[3] : d[1];
            double off = 0;
            const double turn = swept([&](double u, double *P) { return ks_eval2_0(u, v, S, P) >= 0; },
                                      d[0], d[2], 4000, k.rho, k.z, &off);
            EXPECT_NEAR(std::fabs(turn), 2 * M_PI, 1e-6) << "fit mode " << fit_mode << ", side " << side;
            EXPECT_LE(off, tol) << "fit mode " << fit_mode << ", side " << side;

            as_vfi_rail_piece *head = side ? o.rB : o.rA;
            ASSERT_TRUE(head) << "fit mode " << fit_mode << ", side " << side;
            expect_rails_cover(head, k, tol,
                               "fit mode " + std::to_string(fit_mode) + ", side " + std::to_string(side));
        }
    }
}

// The benchmark pair on a spine of its own: the circle where the plane
// meets the cylinder, started at angles other than the cylinder's seam, in
// both senses.  A contact edge that starts off the seam crosses it on the
// cylinder, so the rails there come in pieces; together they and their
// parameter curves still cover the contact circles once.
TEST(VfiFillet, RailsCoverTheContactCirclesWhereverTheSpineStarts)
{
    SurfacePtr p = sfil_bench::top_face(), c = sfil_bench::cylinder();
    const int sideB = sfil_bench::outward(c.get()) > 0 ? 1 : -1;
    const double tol = 1e-3;
    const ContactCircle circles[2] = {{0.7, 2.0, p.get()}, {0.5, 2.2, c.get()}};
    for (double a0 : {1.0, 2.5, -2.0}) {
        for (int sense : {1, -1}) {
            double P[3][3];
            for (int i = 0; i < 3; ++i) {
                const double a = a0 + sense * i * 2 * M_PI / 3;
                P[i][0] = 1 + 0.5 * std::cos(a);
                P[i][1] = 1 + 0.5 * std::sin(a);
                P[i][2] = 2;
            }
            int err = 0;
            ks_spline *bs = ks_bs_cir_3pt(P[0], P[1], P[2], 3, &err);
            ASSERT_TRUE(bs) << a0;
            ks_curve *spine = ks_crv_bs(bs);
            ASSERT_TRUE(spine);
            double d[2];
            ASSERT_EQ(ks_domain(spine, d), 0);
            as_vfi_ve *piece = as_vfi_ve_bld(nullptr, p.get(), c.get(), 1, sideB, spine, nullptr, nullptr);
            ASSERT_TRUE(piece);
            const double r[1] = {0.2};
            ks_spline *lb = ks_bs_line_t2pt(d[0], d[1], r, r, 1);
            CurvePtr law(lb ? ks_crv_bs(lb) : nullptr);
            ASSERT_TRUE(law);
            Outputs o;
            as_vfi(piece, law.get(), 0, 0, 1, tol, 0.01, 0, &o.res, &o.rA, &o.rB);
            as_vfi_db_ve_loop(&piece, 0);
            ASSERT_TRUE(o.res) << a0 << " " << sense;
            for (int side = 0; side < 2; ++side) {
                const ContactCircle &k = circles[side];
                as_vfi_rail_piece *head = side ? o.rB : o.rA;
                ASSERT_TRUE(head) << a0 << " " << sense << " side " << side;
                const std::string at =
                    std::to_string(a0) + " " + std::to_string(sense) + " side " + std::to_string(side);
                const int pieces = expect_rails_cover(head, k, tol, at);
                // The plane holds the whole circle; the cylinder's seam,
                // away from the start, cuts it once.
                EXPECT_EQ(pieces, side ? 2 : 1) << at << " pieces " << pieces;
            }
        }
    }
}

// The pair of the radius-2 benchmark: the plane z = 0 (normal +z) and the
// cylinder of radius 2 about the z axis standing on it (normal outward),
// radius 0.2, in both fit modes.  The exact fillet is the quarter of the
// torus about the z axis (tube radius 0.2 about the circle of radius 2.2
// at height 0.2) that faces the corner: dense samples of the surface lie on
// it within ftol and inside that quarter; its contact edges go all round
// the contact circles (2.2 from the axis on the plane, 2 from it at height
// 0.2 on the cylinder), and so do the rails on each support, in space and
// through their parameter curves.
TEST(VfiFillet, PlaneAndRadiusTwoCylinderGiveTheExactTorus)
{
    const double P0[3] = {-3, -3, 0}, P1[3] = {3, -3, 0}, P2[3] = {-3, 3, 0};
    const double C0[3] = {0, 0, -1}, C1[3] = {0, 0, 3};
    int err = 0;
    SurfacePtr p(ks_srf_pln(P0, P1, P2)), c(ks_srf_cyl(C0, C1, 2.0, &err));
    ASSERT_TRUE(p && c);
    double Q[3], N[3];
    ASSERT_GE(ks_eval2_0normal(0.1, 0.3, reinterpret_cast<ks_ob *>(c.get()), 1, Q, N), 0);
    const int sideB = Q[0] * N[0] + Q[1] * N[1] > 0 ? 1 : -1;
    const double ftol = 1e-3, r = 0.2, R = 2.2;
    const ContactCircle circles[2] = {{R, 0.0, p.get(), 0, 0}, {2.0, r, c.get(), 0, 0}};
    for (int fit_mode : {1, 0}) {
        Outputs o;
        as_vfi_srf_srf(p.get(), 1, c.get(), sideB, r, r, 0, fit_mode, ftol, 0.01, 0, &o.res, &o.rA,
                       &o.rB);
        ASSERT_TRUE(o.res) << fit_mode;
        ks_surface *S = ks_id_object(o.res) == KS_SURFACE_ID ? static_cast<ks_surface *>(o.res)
                                                              : static_cast<ks_face *>(o.res)->srf;
        double d[4];
        ASSERT_EQ(ks_domain(S, d), 0);
        double worst = 0, outside = 0;
        for (int i = 0; i <= 400; ++i)
            for (int j = 0; j <= 16; ++j) {
                double X[3];
                ASSERT_GE(ks_eval2_0(d[0] + (d[2] - d[0]) * i / 400, d[1] + (d[3] - d[1]) * j / 16,
                                     S, X),
                          0);
                const double rho = std::hypot(X[0], X[1]);
                worst = std::fmax(worst, std::fabs(std::hypot(rho - R, X[2] - r) - r));
                // The quarter facing the corner: 2 <= rho <= 2.2, 0 <= z <= 0.2.
                outside = std::fmax(outside, std::fmax(std::fmax(2.0 - rho, rho - R),
                                                       std::fmax(-X[2], X[2] - r)));
            }
        EXPECT_LE(worst, ftol) << "fit mode " << fit_mode;
        EXPECT_LE(outside, ftol) << "fit mode " << fit_mode;
        for (int side = 0; side < 2; ++side) {
            const ContactCircle &k = circles[side];
            const std::string at = "fit mode " + std::to_string(fit_mode) + ", side " +
                                   std::to_string(side);
            double off = 0;
            const double turn =
                swept([&](double u, double *X) { return ks_eval2_0(u, side ? d[3] : d[1], S, X) >= 0; },
                      d[0], d[2], 4000, k.rho, k.z, &off, 0, 0);
            EXPECT_NEAR(std::fabs(turn), 2 * M_PI, 1e-6) << at;
            EXPECT_LE(off, ftol) << at;
            as_vfi_rail_piece *head = side ? o.rB : o.rA;
            ASSERT_TRUE(head) << at;
            expect_rails_cover(head, k, ftol, at);
        }
    }
}
