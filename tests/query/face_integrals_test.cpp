// Integrals over trimmed regions and faces.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "abort_hook.h"
#include "boolean/shell_construction/sphere_shells.h"
#include "object/model/generic.h"
#include "analytic_surfaces.h"
#include "eval/surface_eval.h"
#include "ks_test.h"
#include "object/curve/curve_record.h"
#include "query/integrals/face_integrals.h"
#include "query/integrals/mass_properties.h"
#include "spline_fixtures.h"
#include "object/topology/boundary_spans.h"
#include "topology_fixtures.h"

namespace {

using Corners = std::vector<std::vector<double>>;

// A curve holding one spline.
ks_curve *curve_of(ks_spline *bs)
{
    ks_curve *c = ks_bld_crv(bs->dim);
    bs->next = bs->prev = bs;
    c->bs0 = c->bs = bs;
    c->nbs = 1;
    return c;
}

// A circle of radius r about C as one rational quadratic 2-D spline of four
// arcs, counter-clockwise (clockwise when cw).
ks_curve *circle_pcurve(double r, double cu, double cv, bool cw = false)
{
    const anasrf::Circle c = anasrf::circle(4);
    std::vector<std::vector<double>> pts;
    for (size_t i = 0; i < c.x.size(); ++i)
        pts.push_back({cu + r * c.x[i], cv + (cw ? -1.0 : 1.0) * r * c.y[i], c.w[i]});
    return curve_of(make_spline(2, 2, c.knots, pts, 1));
}

// A loop of one trimming edge along the pcurve.
ks_boundary *curve_loop(ks_curve *pc, int btype)
{
    ks_tedge *te = topotest::tedge(pc, nullptr);
    return ks_bld_bnd(nullptr, nullptr, nullptr, btype, te);
}

ks_boundary *polygon_loop(const Corners &c, int btype)
{
    return ks_bld_bnd(nullptr, nullptr, nullptr, btype, topotest::polygon_ring(c));
}

// A face on srf (taken over) whose loops are the given ones, the first outer.
ks_face *face_of(ks_surface *srf, const std::vector<ks_boundary *> &loops, int flipnorm = 0)
{
    for (size_t i = 1; i < loops.size(); ++i) {
        ks_boundary *a = loops[i - 1], *b = loops[i];
        ks_boundary *first = loops[0];
        // Insert b after a in the ring of first.
        b->prev = a;
        b->next = first;
        a->next = b;
        first->prev = b;
    }
    return ks_bld_face(nullptr, nullptr, nullptr, srf, flipnorm, 0, loops[0]);
}

// The plane (u, v, 0) over [0, 2] x [0, 2] in 2 x 2 patches.
ks_surface *plane_2x2()
{
    std::vector<double> pts;
    for (double v : {0.0, 1.0, 2.0})
        for (double u : {0.0, 1.0, 2.0})
            pts.insert(pts.end(), {u, v, 0.0});
    return srftest::make_surface(3, 1, 1, {0, 1, 2}, {0, 1, 2}, pts);
}

struct Face {
    ks_face *f;
    explicit Face(ks_face *face) : f(face) {}
    ~Face() { topotest::free_hand_face(f); }
    Face(const Face &) = delete;
    Face &operator=(const Face &) = delete;
};

double one(const double *, void *) { return 1.0; }
double u_fn(const double *uv, void *) { return uv[0]; }
double uv2_fn(const double *uv, void *) { return uv[0] * uv[1] * uv[1]; }

int moments_fn(const double *uv, void *, double *out)
{
    out[0] = 1.0;
    out[1] = uv[0];
    out[2] = uv[1];
    return 0;
}

} // namespace

TEST(VintegBadTol, ComponentVerdicts)
{
    struct Case {
        double value, err, abs_tol, rel_tol;
        int bad;
    };
    const Case cases[] = {
        {10.0, 1e-3, 1e-3, 0.0, 0},  // error at the absolute tolerance
        {10.0, 1e-3, 1e-4, 1e-4, 0}, // |value| rel = 1e-3
        {-10.0, 1e-3, 1e-4, 1e-4, 0}, // |value|
        {10.0, 2e-3, 1e-3, 1e-4, 1},
        {0.0, 1e-12, 0.0, 1.0, 1},
        {1.0, NAN, 1.0, 1.0, 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ks_vinteg_bad_tol(&c.value, &c.err, &c.abs_tol, &c.rel_tol, 1), c.bad)
            << c.value << " " << c.err;
    const double v[2] = {1.0, 1.0}, e[2] = {1e-9, 1.0}, a[2] = {1e-8, 1e-8}, r[2] = {0, 0};
    EXPECT_EQ(ks_vinteg_bad_tol(v, e, a, r, 1), 0);
    EXPECT_EQ(ks_vinteg_bad_tol(v, e, a, r, 2), 1);
}

TEST(BoundaryRegion, RectangleOfTheDomainByThePatchWalk)
{
    Face face(topotest::polygon_face(topotest::unit_square_ccw()));
    ks_surface *srf = nullptr;
    double v = 0.0, e = 1.0;
    ASSERT_EQ(ks_integ_bnd_rgn(face.f->ob, one, nullptr, &srf, 1e-10, 0.0, &v, &e), 0);
    EXPECT_EQ(srf, face.f->srf);
    EXPECT_NEAR(v, 1.0, 1e-13);
    ASSERT_EQ(ks_integ_bnd_rgn(face.f->ob, uv2_fn, nullptr, nullptr, 1e-10, 0.0, &v, &e), 0);
    EXPECT_NEAR(v, 1.0 / 6.0, 1e-11);

    Face cw(topotest::polygon_face(topotest::unit_square_cw()));
    ASSERT_EQ(ks_integ_bnd_rgn(cw.f->ob, uv2_fn, nullptr, nullptr, 1e-10, 0.0, &v, &e), 0);
    EXPECT_NEAR(v, -1.0 / 6.0, 1e-11);
    // The ring may start on any side.
    Face shifted(topotest::polygon_face({{1, 1}, {0, 1}, {0, 0}, {1, 0}}));
    ASSERT_EQ(ks_integ_bnd_rgn(shifted.f->ob, uv2_fn, nullptr, nullptr, 1e-10, 0.0, &v, &e), 0);
    EXPECT_NEAR(v, 1.0 / 6.0, 1e-11);
}

TEST(BoundaryRegion, FansOverPolygonsAndCircles)
{
    struct Case {
        const char *name;
        Corners corners;
        double area, first_moment_u;
    };
    const Case cases[] = {
        {"triangle", {{0, 0}, {1, 0}, {0, 1}}, 0.5, 1.0 / 6.0},
        {"clockwise triangle", {{0, 0}, {0, 1}, {1, 0}}, -0.5, -1.0 / 6.0},
        // A rectangle inside the domain whose sides are split: not a
        // rectangle boundary, so it goes through the fan.
        {"split square", {{0.2, 0.2}, {0.6, 0.2}, {0.8, 0.2}, {0.8, 0.7}, {0.2, 0.7}}, 0.3, 0.15},
        {"L shape", {{0, 0}, {1, 0}, {1, 0.5}, {0.5, 0.5}, {0.5, 1}, {0, 1}}, 0.75, 0.75 * 5.0 / 12.0},
    };
    for (const Case &c : cases) {
        Face face(topotest::polygon_face(c.corners));
        double v = 0.0, e = 0.0;
        EXPECT_EQ(ks_integ_bnd_rgn(face.f->ob, one, nullptr, nullptr, 1e-10, 0.0, &v, &e), 0)
            << c.name;
        EXPECT_NEAR(v, c.area, 1e-11) << c.name;
        EXPECT_EQ(ks_integ_bnd_rgn(face.f->ob, u_fn, nullptr, nullptr, 1e-10, 0.0, &v, &e), 0)
            << c.name;
        EXPECT_NEAR(v, c.first_moment_u, 1e-11) << c.name;
    }

    const double r = 0.3, cu = 0.5, cv = 0.45;
    Face disk(face_of(topotest::plane(), {curve_loop(circle_pcurve(r, cu, cv), 0)}));
    double v = 0.0, e = 0.0;
    ASSERT_EQ(ks_integ_bnd_rgn(disk.f->ob, one, nullptr, nullptr, 1e-11, 0.0, &v, &e), 0);
    EXPECT_NEAR(v, M_PI * r * r, 1e-10);
    ASSERT_EQ(ks_integ_bnd_rgn(disk.f->ob, u_fn, nullptr, nullptr, 1e-11, 0.0, &v, &e), 0);
    EXPECT_NEAR(v, cu * M_PI * r * r, 1e-10);
    // x^2 over the disk: pi r^4 / 4 about the centre, plus cu^2 A.
    auto u2 = [](const double *uv, void *) { return uv[0] * uv[0]; };
    ASSERT_EQ(ks_integ_bnd_rgn(disk.f->ob, u2, nullptr, nullptr, 1e-11, 0.0, &v, &e), 0);
    EXPECT_NEAR(v, M_PI * r * r * r * r / 4.0 + cu * cu * M_PI * r * r, 1e-10);

    const double at[3] = {1e-11, 1e-11, 1e-11}, rt[3] = {0, 0, 0};
    double vv[3], ve[3];
    ASSERT_EQ(ks_vintgr_bndry_rgn(disk.f->ob, moments_fn, nullptr, nullptr, at, rt, vv, ve, 3), 0);
    EXPECT_NEAR(vv[0], M_PI * r * r, 1e-10);
    EXPECT_NEAR(vv[1], cu * M_PI * r * r, 1e-10);
    EXPECT_NEAR(vv[2], cv * M_PI * r * r, 1e-10);
}

TEST(FaceIntegral, HolesSubtractThemselves)
{
    // Outer unit square, a clockwise circular hole and a clockwise
    // triangular hole.
    const double r = 0.1;
    Face face(face_of(topotest::plane(), {polygon_loop(topotest::unit_square_ccw(), 0),
                                          curve_loop(circle_pcurve(r, 0.3, 0.7, true), 1),
                                          polygon_loop({{0.6, 0.2}, {0.6, 0.4}, {0.8, 0.2}}, 1)}));
    ks_surface *srf = nullptr;
    double v = 0.0, e = 0.0;
    ASSERT_EQ(ks_integ_face(face.f, one, nullptr, &srf, 1e-10, 0.0, 0, &v, &e), 0);
    EXPECT_EQ(srf, face.f->srf);
    EXPECT_NEAR(v, 1.0 - M_PI * r * r - 0.02, 1e-10);
    ASSERT_EQ(ks_integ_face(face.f, u_fn, nullptr, nullptr, 1e-10, 0.0, 0, &v, &e), 0);
    EXPECT_NEAR(v, 0.5 - 0.3 * M_PI * r * r - 0.02 * (0.6 + 0.6 + 0.8) / 3.0, 1e-10);

    const double at[3] = {1e-10, 1e-10, 1e-10}, rt[3] = {0, 0, 0};
    double vv[3], ve[3];
    ASSERT_EQ(ks_vintgr_face(face.f, moments_fn, nullptr, nullptr, at, rt, 0, vv, ve, 3), 0);
    EXPECT_NEAR(vv[0], 1.0 - M_PI * r * r - 0.02, 1e-10);
    EXPECT_NEAR(vv[2], 0.5 - 0.7 * M_PI * r * r - 0.02 * (0.2 + 0.4 + 0.2) / 3.0, 1e-10);
}

TEST(FaceIntegral, OrientationFlagNegatesFlippedFaces)
{
    for (int flip : {0, 1})
        for (int orient : {0, 1}) {
            // Single patch with a triangle (fan) and the domain rectangle on
            // a 2 x 2 patch surface (patch walk): both boundary paths.
            Face tri(face_of(topotest::plane(), {polygon_loop({{0, 0}, {1, 0}, {0, 1}}, 0)}, flip));
            Face rect(face_of(plane_2x2(), {polygon_loop({{0, 0}, {2, 0}, {2, 2}, {0, 2}}, 0)}, flip));
            const double sign = flip && orient ? -1.0 : 1.0;
            double v = 0.0, e = 0.0;
            ASSERT_EQ(ks_integ_face(tri.f, one, nullptr, nullptr, 1e-10, 0.0, orient, &v, &e), 0);
            EXPECT_NEAR(v, 0.5 * sign, 1e-12) << flip << orient;
            ASSERT_EQ(ks_integ_face(rect.f, u_fn, nullptr, nullptr, 1e-10, 0.0, orient, &v, &e), 0);
            EXPECT_NEAR(v, 4.0 * sign, 1e-11) << flip << orient;
            const double at[3] = {1e-10, 1e-10, 1e-10}, rt[3] = {0, 0, 0};
            double vv[3], ve[3];
            ASSERT_EQ(ks_vintgr_face(rect.f, moments_fn, nullptr, nullptr, at, rt, orient, vv, ve, 3), 0);
            EXPECT_NEAR(vv[0], 4.0 * sign, 1e-11);
            EXPECT_NEAR(vv[2], 4.0 * sign, 1e-11);
        }
}

TEST(FaceIntegral, FaceAreaOnACurvedSurface)
{
    // The cylinder's whole domain as a rectangle: the patch walk over four
    // arcs gives the lateral area 2 pi.
    SurfacePtr cyl = srftest::cylinder();
    ks_surface *s = cyl.release();
    Face face(face_of(s, {polygon_loop({{0, 0}, {1, 0}, {1, 1}, {0, 1}}, 0)}));
    double a = 0.0, e = 0.0;
    ASSERT_EQ(ks_mp_area_fac(face.f, 1e-11, 0.0, &a, &e), 0);
    EXPECT_NEAR(a, 2.0 * M_PI, 1e-9);
    Face half(face_of(srftest::cylinder().release(), {polygon_loop({{0, 0}, {1, 0}, {1, 1}}, 0)}));
    // Several patches and a boundary that is not a rectangle: strips cut at
    // the knot lines the triangle crosses.  The lateral area below
    // the diagonal is the integral of u |Su| over [0, 1] (dense midpoint
    // sum as the truth).
    double truth = 0.0;
    const int n = 20000;
    for (int i = 0; i < n; ++i) {
        const double u = (i + 0.5) / n;
        const std::vector<double> P = srftest::eval(half.f->srf, u, 0.5);
        const std::vector<double> Q = srftest::eval(half.f->srf, u + 1e-6, 0.5);
        truth += u * srftest::dist(P, Q) / 1e-6 / n;
    }
    a = 7.0;
    const int r = ks_mp_area_fac(half.f, 1e-9, 0.0, &a, &e);
    EXPECT_NEAR(a, truth, 2e-5);
    EXPECT_GT(e, 0.0);
    EXPECT_EQ(r, e <= 1e-9 ? 0 : 1);
}

TEST(FaceIntegral, LoopAcrossKnotLinesOnAPlaneOfFourPatches)
{
    // The disc of radius 0.8 about the corner the four patches share.
    Face face(face_of(plane_2x2(), {curve_loop(circle_pcurve(0.8, 1.0, 1.0), 0)}));
    ks_surface *srf = nullptr;
    double v = 5.0, e = 5.0;
    EXPECT_EQ(ks_integ_face(face.f, one, nullptr, &srf, 1e-9, 0.0, 0, &v, &e), 0);
    EXPECT_EQ(srf, face.f->srf);
    EXPECT_NEAR(v, M_PI * 0.64, 1e-8);
    EXPECT_LE(e, 1e-9);
    // The vector form: the area and the first moments about the origin.
    const double at[3] = {1e-9, 1e-9, 1e-9}, rt[3] = {0.0, 0.0, 0.0};
    double vv[3], ve[3];
    auto moments = [](const double *uv, void *, double *out) {
        out[0] = 1.0;
        out[1] = uv[0];
        out[2] = uv[1];
        return 0;
    };
    EXPECT_EQ(ks_vintgr_face(face.f, moments, nullptr, nullptr, at, rt, 0, vv, ve, 3), 0);
    EXPECT_NEAR(vv[0], M_PI * 0.64, 1e-8);
    EXPECT_NEAR(vv[1], M_PI * 0.64, 1e-8);
    EXPECT_NEAR(vv[2], M_PI * 0.64, 1e-8);
    // The boundary alone integrates by its fan to the same value.
    ASSERT_EQ(ks_integ_bnd_rgn(face.f->ob, one, nullptr, nullptr, 1e-11, 0.0, &v, &e), 0);
    EXPECT_NEAR(v, M_PI * 0.64, 1e-10);
    // The circle's four quadratic arcs: four spans, the empty ones of its
    // double knots not counted.
    EXPECT_EQ(ks_n_sp_in_bnd(face.f->ob), 4);
}

TEST(FaceIntegral, StripPathAbortAndRefusalsLeaveNothing)
{
    Face face(face_of(plane_2x2(), {curve_loop(circle_pcurve(0.8, 1.0, 1.0), 0)}));
    double v = 5.0, e = 5.0;
    // A first run leaves the boxes the face caches on its parts.
    ASSERT_EQ(ks_integ_face(face.f, one, nullptr, nullptr, 1e-9, 0.0, 0, &v, &e), 0);
    {
        KsCountingMemory mem;
        AbortHook stop(1);
        EXPECT_EQ(ks_integ_face(face.f, one, nullptr, nullptr, 1e-9, 0.0, 0, &v, &e), 2);
        EXPECT_GE(g_abort_calls, 1);
        EXPECT_EQ(mem.live(), 0u);
        const double at[1] = {1e-9}, rt[1] = {0.0};
        double vv[1], ve[1];
        auto vg = [](const double *, void *, double *out) {
            out[0] = 1.0;
            return 0;
        };
        EXPECT_EQ(ks_vintgr_face(face.f, vg, nullptr, nullptr, at, rt, 0, vv, ve, 1), 2);
        EXPECT_EQ(mem.live(), 0u);
    }
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        mem.fail_once(k);
        const int r = ks_integ_face(face.f, one, nullptr, nullptr, 1e-9, 0.0, 0, &v, &e);
        EXPECT_EQ(mem.live(), 0u) << k;
        if (mem.refusals() == 0) {
            EXPECT_EQ(r, 0);
            break;
        }
        EXPECT_EQ(r, 1) << k;
        EXPECT_EQ(v, 0.0) << k;
        EXPECT_EQ(e, 0.0) << k;
    }
}

TEST(FaceIntegral, AbortDuringTheFanAndThePatchWalk)
{
    Face tri(face_of(topotest::plane(), {polygon_loop({{0, 0}, {1, 0}, {0, 1}}, 0)}));
    Face rect(face_of(plane_2x2(), {polygon_loop({{0, 0}, {2, 0}, {2, 2}, {0, 2}}, 0)}));
    double v = 0.0, e = 0.0;
    {
        AbortHook none(0);
        ASSERT_EQ(ks_integ_face(tri.f, one, nullptr, nullptr, 1e-10, 0.0, 0, &v, &e), 0);
        EXPECT_EQ(g_abort_calls, 1); // before the first of three spans
    }
    AbortHook stop(1);
    EXPECT_EQ(ks_integ_face(tri.f, one, nullptr, nullptr, 1e-10, 0.0, 0, &v, &e), 2);
    EXPECT_EQ(ks_integ_face(rect.f, one, nullptr, nullptr, 1e-10, 0.0, 0, &v, &e), 2);
    EXPECT_EQ(ks_integ_bnd_rgn(tri.f->ob, one, nullptr, nullptr, 1e-10, 0.0, &v, &e), 2);
    const double at[1] = {1e-9}, rt[1] = {0.0};
    double vv[1], ve[1];
    auto vg = [](const double *, void *, double *out) {
        out[0] = 1.0;
        return 0;
    };
    EXPECT_EQ(ks_vintgr_face(tri.f, vg, nullptr, nullptr, at, rt, 0, vv, ve, 1), 2);
    EXPECT_EQ(ks_vintgr_bndry_rgn(rect.f->ob, vg, nullptr, nullptr, at, rt, vv, ve, 1), 2);
}

TEST(FaceIntegral, BrokenLoopsAndRefusedArguments)
{
    // A hole whose trimming edge lost its pcurve: the face is not measured
    // as if the hole were not there.
    Face face(face_of(topotest::plane(), {polygon_loop(topotest::unit_square_ccw(), 0),
                                          polygon_loop({{0.6, 0.2}, {0.6, 0.4}, {0.8, 0.2}}, 1)}));
    ks_tedge *te = face.f->ob->next->te0;
    ks_curve *pc = te->pedge;
    te->pedge = nullptr;
    double v = 0.0, e = 0.0;
    EXPECT_EQ(ks_integ_face(face.f, one, nullptr, nullptr, 1.0, 1.0, 0, &v, &e), 1);
    EXPECT_EQ(ks_integ_bnd_rgn(face.f->ob->next, one, nullptr, nullptr, 1.0, 1.0, &v, &e), 1);
    EXPECT_EQ(v, 0.0);
    const double at[1] = {1.0}, rt[1] = {1.0};
    double vv[1], ve[1];
    auto vg = [](const double *, void *, double *out) {
        out[0] = 1.0;
        return 0;
    };
    EXPECT_EQ(ks_vintgr_face(face.f, vg, nullptr, nullptr, at, rt, 0, vv, ve, 1), 1);
    te->pedge = pc;
    ASSERT_EQ(ks_integ_face(face.f, one, nullptr, nullptr, 1e-10, 0.0, 0, &v, &e), 0);
    EXPECT_NEAR(v, 0.98, 1e-12);

    EXPECT_EQ(ks_integ_face(face.f, one, nullptr, nullptr, NAN, 0.0, 0, &v, &e), 1);
    EXPECT_EQ(ks_integ_face(face.f, one, nullptr, nullptr, 1e-9, NAN, 0, &v, &e), 1);
    EXPECT_EQ(ks_integ_bnd_rgn(face.f->ob, one, nullptr, nullptr, NAN, 0.0, &v, &e), 1);
    EXPECT_EQ(ks_integ_face(nullptr, one, nullptr, nullptr, 1e-9, 0.0, 0, &v, &e), 1);
    EXPECT_EQ(ks_integ_bnd_rgn(nullptr, one, nullptr, nullptr, 1e-9, 0.0, &v, &e), 1);
    const double nan_tol[1] = {NAN};
    EXPECT_EQ(ks_vintgr_face(face.f, vg, nullptr, nullptr, nan_tol, rt, 0, vv, ve, 1), 1);
    EXPECT_EQ(ks_vintgr_bndry_rgn(face.f->ob, vg, nullptr, nullptr, at, nan_tol, vv, ve, 1), 1);
    EXPECT_EQ(ks_vintgr_face(face.f, vg, nullptr, nullptr, at, rt, 0, vv, ve, 0), 1);
}

TEST(FaceIntegral, ToleranceVerdictOnTheTotals)
{
    // An integrand that is not a number fails the verdict.
    Face tri(face_of(topotest::plane(), {polygon_loop({{0, 0}, {1, 0}, {0, 1}}, 0)}));
    auto bad = [](const double *uv, void *) { return uv[0] > 0.5 ? NAN : 1.0; };
    double v = 0.0, e = 0.0;
    EXPECT_EQ(ks_integ_face(tri.f, bad, nullptr, nullptr, 1e-6, 1e-6, 0, &v, &e), 1);
    // A relative tolerance alone can carry the verdict.
    ASSERT_EQ(ks_integ_face(tri.f, u_fn, nullptr, nullptr, 0.0, 1e-9, 0, &v, &e), 0);
    EXPECT_NEAR(v, 1.0 / 6.0, 1e-12);
    EXPECT_LE(e, 1e-9 / 6.0);
}

TEST_F(BalancedMemoryTest, FaceIntegralsUnderRefusedAllocations)
{
    const double r = 0.25;
    for (long k = 0;; ++k) {
        Face face(face_of(topotest::plane(), {curve_loop(circle_pcurve(r, 0.5, 0.5), 0)}));
        mem.fail_once(k);
        const long before = mem.refusals();
        double a = 0.0, e = 0.0;
        const int res = ks_mp_area_fac(face.f, 1e-10, 0.0, &a, &e);
        const bool refused = mem.refusals() > before;
        mem.fail_once(-1);
        if (!refused) {
            EXPECT_EQ(res, 0);
            EXPECT_NEAR(a, M_PI * r * r, 1e-9);
            break;
        }
        // Whatever an evaluation could not cache, the answer is either right
        // or reported as not met.
        if (res == 0) {
            EXPECT_NEAR(a, M_PI * r * r, 1e-9) << k;
        }
    }
}

namespace {

// Gauss-Legendre nodes and weights on [-1, 1] (Newton on P_n).
void gauss_legendre(int n, std::vector<double> &x, std::vector<double> &w)
{
    x.assign(n, 0.0);
    w.assign(n, 0.0);
    for (int i = 0; i < n; ++i) {
        double z = std::cos(M_PI * (i + 0.75) / (n + 0.5)), dp = 0.0;
        for (int it = 0; it < 100; ++it) {
            double p0 = 1.0, p1 = 0.0;
            for (int k = 1; k <= n; ++k) {
                const double p2 = p1;
                p1 = p0;
                p0 = ((2.0 * k - 1.0) * z * p1 - (k - 1.0) * p2) / k;
            }
            dp = n * (z * p0 - p1) / (z * z - 1.0);
            const double dz = p0 / dp;
            z -= dz;
            if (std::fabs(dz) < 1e-16)
                break;
        }
        x[i] = z;
        w[i] = 2.0 / ((1.0 - z * z) * dp * dp);
    }
}

// The integral of g over [a, b] by 16 Gauss-Legendre panels of 20 points.
template <class G>
double panels(G g, double a, double b)
{
    static std::vector<double> x, w;
    if (x.empty())
        gauss_legendre(20, x, w);
    double sum = 0.0;
    const int m = 16;
    for (int p = 0; p < m; ++p) {
        const double lo = a + (b - a) * p / m, hi = a + (b - a) * (p + 1) / m;
        for (size_t i = 0; i < x.size(); ++i)
            sum += 0.5 * (hi - lo) * w[i] * g(0.5 * (lo + hi) + 0.5 * (hi - lo) * x[i]);
    }
    return sum;
}

// The angle of the unit cylinder fixture's point at u, increasing from 0 at
// u = 0 to 2 pi at u = 1.
double cylinder_angle(ks_surface *s, double u)
{
    const std::vector<double> P = srftest::eval(s, u, 0.0);
    double a = std::atan2(P[1], P[0]);
    if (a < 0.0 || (u > 0.5 && a == 0.0))
        a += 2.0 * M_PI;
    return a;
}

// |Su| of the unit cylinder fixture at u: the area element (Sv = (0, 0, 1)).
double cylinder_speed(ks_surface *s, double u)
{
    double P[3], Su[3], Sv[3];
    ks_eval_srf_1(u, 0.5, s, P, Su, Sv);
    return std::sqrt(Su[0] * Su[0] + Su[1] * Su[1] + Su[2] * Su[2]);
}

// The plane x = g(u), y = v over [0, 2] x [0, 2]: g a quadratic spline on
// the knots 0, 0, 0, 1, 2, 2, 2 whose slope g' is the hat 1 + u, 3 - u.
// The area element g' is continuous but kinks on the knot line u = 1.
ks_surface *graded_plane()
{
    std::vector<double> pts;
    for (double y : {0.0, 2.0})
        for (double x : {0.0, 0.5, 2.5, 3.0})
            pts.insert(pts.end(), {x, y, 0.0});
    return srftest::make_surface(3, 2, 1, {0, 0, 1, 2, 2}, {0, 2}, pts);
}

} // namespace

TEST(FaceIntegral, LoopsAcrossTheSpansOfARationalCylinder)
{
    // The fixture: unit radius about the z axis, z = v, four rational
    // quadratic arcs in u (knot lines u = 0.25, 0.5, 0.75).  The area
    // element is |Su| = theta'(u); (P - P0) . N = 1 - P0x cos - P0y sin.
    SurfacePtr probe = srftest::cylinder();
    ks_surface *cs = probe.get();
    const double P0[3] = {0.3, -0.2, 5.0};
    struct Case {
        const char *name;
        double u0, u1, v0, v1; // a band of the cylinder, given with split sides
        Corners corners;
    };
    const Case cases[] = {
        {"band across three knot lines", 0.1, 0.9, 0.2, 0.7,
         {{0.1, 0.2}, {0.6, 0.2}, {0.9, 0.2}, {0.9, 0.7}, {0.4, 0.7}, {0.1, 0.7}}},
        {"band with sides on knot lines", 0.25, 0.75, 0.2, 0.6,
         {{0.25, 0.2}, {0.75, 0.2}, {0.75, 0.6}, {0.5, 0.6}, {0.25, 0.6}}},
        {"clockwise band", 0.9, 0.1, 0.2, 0.7,
         {{0.1, 0.2}, {0.1, 0.7}, {0.4, 0.7}, {0.9, 0.7}, {0.9, 0.2}, {0.6, 0.2}}},
    };
    for (const Case &c : cases) {
        Face face(face_of(srftest::cylinder().release(), {polygon_loop(c.corners, 0)}));
        const double t0 = cylinder_angle(cs, std::fmin(c.u0, c.u1)), t1 = cylinder_angle(cs, std::fmax(c.u0, c.u1));
        const double sign = c.u1 > c.u0 ? 1.0 : -1.0, h = c.v1 - c.v0;
        const double area = sign * h * (t1 - t0);
        const double vol = sign * h * ((t1 - t0) - P0[0] * (std::sin(t1) - std::sin(t0)) +
                                       P0[1] * (std::cos(t1) - std::cos(t0)));
        ks_surface *slot = nullptr;
        double a = 0.0, e = 1.0;
        ASSERT_EQ(ks_integ_face(face.f, ks_area_srf_fn, &slot, &slot, 1e-12, 1e-12, 0, &a, &e), 0) << c.name;
        EXPECT_NEAR(a, area, 1e-9 * std::fabs(area)) << c.name;
        ks_vol_srf_data d{nullptr, {P0[0], P0[1], P0[2]}};
        double v = 0.0;
        ASSERT_EQ(ks_integ_face(face.f, ks_vol_srf_fn, &d, &d.srf, 1e-12, 1e-12, 0, &v, &e), 0) << c.name;
        EXPECT_NEAR(v, vol, 1e-9 * std::fabs(vol)) << c.name;
        EXPECT_LE(e, 1e-12 * std::fabs(vol) + 1e-12) << c.name;
        // The vector form and the loop alone agree.
        double vv[10], ve[10], at[10], rt[10];
        for (int k = 0; k < 10; ++k) {
            at[k] = 1e-12;
            rt[k] = 1e-12;
        }
        ks_vol_srf_data dv{nullptr, {P0[0], P0[1], P0[2]}};
        ASSERT_EQ(ks_vintgr_face(face.f, ks_mp_stdmmt_vol_fn, &dv, &dv.srf, at, rt, 0, vv, ve, 10), 0) << c.name;
        EXPECT_NEAR(vv[0], vol, 1e-9 * std::fabs(vol)) << c.name;
        ASSERT_EQ(ks_integ_bnd_rgn(face.f->ob, ks_area_srf_fn, &slot, &slot, 1e-12, 1e-12, &a, &e), 0) << c.name;
        EXPECT_NEAR(a, area, 1e-9 * std::fabs(area)) << c.name;
    }

    // A disc of the parameter plane across the knot lines 0.25, 0.5 and
    // 0.75, as a four-arc rational pcurve: its area is the integral of
    // theta'(u) times the chord 2 sqrt(r^2 - (u - c)^2), taken in the angle
    // phi of u = c + r sin phi, cut at the knots.
    const double r = 0.3, cu = 0.5, cv = 0.5;
    Face disc(face_of(srftest::cylinder().release(), {curve_loop(circle_pcurve(r, cu, cv), 0)}));
    double truth = 0.0, lo = -M_PI / 2;
    for (double k : {0.25, 0.5, 0.75, 0.8 + 1.0}) {
        const double hi = k > 1.0 ? M_PI / 2 : std::asin((k - cu) / r);
        truth += panels([&](double phi) {
            const double c = std::cos(phi);
            return cylinder_speed(cs, cu + r * std::sin(phi)) * 2.0 * r * r * c * c;
        }, lo, hi);
        lo = hi;
    }
    ks_surface *slot = nullptr;
    double a = 0.0, e = 1.0;
    ASSERT_EQ(ks_integ_face(disc.f, ks_area_srf_fn, &slot, &slot, 1e-12, 1e-12, 0, &a, &e), 0);
    EXPECT_NEAR(a, truth, 1e-9 * truth);

    // A triangle with edges across all three knot lines: the area is the
    // integral of theta'(u) times the triangle's height over u.
    Face tri(face_of(srftest::cylinder().release(), {polygon_loop({{0.05, 0.1}, {0.95, 0.3}, {0.4, 0.9}}, 0)}));
    auto line = [](double ua, double va, double ub, double vb, double u) { return va + (vb - va) * (u - ua) / (ub - ua); };
    auto height = [&](double u) {
        const double bottom = line(0.05, 0.1, 0.95, 0.3, u);
        const double top = u < 0.4 ? line(0.05, 0.1, 0.4, 0.9, u) : line(0.4, 0.9, 0.95, 0.3, u);
        return top - bottom;
    };
    double tri_truth = 0.0, from = 0.05;
    for (double to : {0.25, 0.4, 0.5, 0.75, 0.95}) {
        tri_truth += panels([&](double u) { return cylinder_speed(cs, u) * height(u); }, from, to);
        from = to;
    }
    ASSERT_EQ(ks_integ_face(tri.f, ks_area_srf_fn, &slot, &slot, 1e-12, 1e-12, 0, &a, &e), 0);
    EXPECT_NEAR(a, tri_truth, 1e-9 * tri_truth);
    // The old estimate of the half domain's triangle now meets its tolerance.
    Face half(face_of(srftest::cylinder().release(), {polygon_loop({{0, 0}, {1, 0}, {1, 1}}, 0)}));
    double half_truth = 0.0;
    for (double k0 : {0.0, 0.25, 0.5, 0.75})
        half_truth += panels([&](double u) { return cylinder_speed(cs, u) * u; }, k0, k0 + 0.25);
    ASSERT_EQ(ks_mp_area_fac(half.f, 1e-12, 1e-12, &a, &e), 0);
    EXPECT_NEAR(a, half_truth, 1e-9 * half_truth);
}

TEST(FaceIntegral, PlaneWithAHoleAcrossAKinkOfItsAreaElement)
{
    // On the graded plane the area element is g'(u) = 2 - |u - 1|, a kink on
    // the knot line u = 1.  A disc of radius r about (1, 1) has the area
    // 2 pi r^2 - 4 r^3 / 3; the whole domain has the area 2 (g(2) - g(0)) = 6.
    const double r = 0.5;
    const double disc = 2.0 * M_PI * r * r - 4.0 * r * r * r / 3.0;
    Face holed(face_of(graded_plane(), {polygon_loop({{0, 0}, {2, 0}, {2, 2}, {0, 2}}, 0),
                                        curve_loop(circle_pcurve(r, 1.0, 1.0, true), 1)}));
    Face lone(face_of(graded_plane(), {curve_loop(circle_pcurve(r, 1.0, 1.0), 0)}));
    // A disc inside the first patch, the fan's case: g' = 1 + u there, the
    // area pi r^2 (1 + 0.5).
    Face inside(face_of(graded_plane(), {curve_loop(circle_pcurve(0.3, 0.5, 1.0), 0)}));
    double a = 0.0, e = 1.0;
    ASSERT_EQ(ks_mp_area_fac(holed.f, 1e-12, 1e-12, &a, &e), 0);
    EXPECT_NEAR(a, 6.0 - disc, 1e-9 * (6.0 - disc));
    ASSERT_EQ(ks_mp_area_fac(lone.f, 1e-12, 1e-12, &a, &e), 0);
    EXPECT_NEAR(a, disc, 1e-9 * disc);
    ASSERT_EQ(ks_mp_area_fac(inside.f, 1e-12, 1e-12, &a, &e), 0);
    EXPECT_NEAR(a, 1.5 * M_PI * 0.09, 1e-9 * 1.5 * M_PI * 0.09);
    // The hole alone is negative.
    ks_surface *slot = nullptr;
    ASSERT_EQ(ks_integ_bnd_rgn(holed.f->ob->next, ks_area_srf_fn, &slot, &slot, 1e-12, 1e-12, &a, &e), 0);
    EXPECT_NEAR(a, -disc, 1e-9 * disc);
    // The volume integrand about a point below the plane: (P - P0) . N is
    // the depth 2 times the area element.
    ks_vol_srf_data d{nullptr, {0.7, 0.4, -2.0}};
    double v = 0.0;
    ASSERT_EQ(ks_integ_face(holed.f, ks_vol_srf_fn, &d, &d.srf, 1e-12, 1e-12, 1, &v, &e), 0);
    EXPECT_NEAR(v, 2.0 * (6.0 - disc), 1e-9 * 2.0 * (6.0 - disc));
    // The moments in the parameter plane, vector form: 1, u, v over the
    // holed square of side 2 with the disc about (1, 1) taken out.
    const double at[3] = {1e-12, 1e-12, 1e-12}, rt[3] = {1e-12, 1e-12, 1e-12};
    double vv[3], ve[3];
    ASSERT_EQ(ks_vintgr_face(holed.f, moments_fn, nullptr, nullptr, at, rt, 0, vv, ve, 3), 0);
    const double plain = 4.0 - M_PI * r * r;
    EXPECT_NEAR(vv[0], plain, 1e-11);
    EXPECT_NEAR(vv[1], plain, 1e-11);
    EXPECT_NEAR(vv[2], plain, 1e-11);
}

TEST(FaceIntegral, SurfaceOnlyContinuousAcrossItsKnotLines)
{
    // The plane x = g(u), y = v over [0, 4] x [0, 1], g piecewise linear
    // through 0, 1, 1.5, 3, 3.5 at u = 0 .. 4: the area element g' jumps on
    // every knot line (1, 0.5, 1.5, 0.5).  The evaluator takes the patch
    // above a knot line for a point on it; each patch and piece must still
    // be integrated with its own limits there (before, the patch walk's
    // Romberg table never settled and ran to its last row).
    auto zigzag = [] {
        std::vector<double> pts;
        for (double y : {0.0, 1.0})
            for (double x : {0.0, 1.0, 1.5, 3.0, 3.5})
                pts.insert(pts.end(), {x, y, 0.0});
        return srftest::make_surface(3, 1, 1, {0, 1, 2, 3, 4}, {0, 1}, pts);
    };
    struct Case {
        const char *name;
        std::vector<ks_boundary *> loops;
        double area;
    };
    const double r = 0.4;
    const Case cases[] = {
        // The domain as a rectangle: the patch walk.
        {"domain", {polygon_loop({{0, 0}, {4, 0}, {4, 1}, {0, 1}}, 0)}, 3.5},
        // A disc across the line u = 2 (slopes 0.5 and 1.5 on its halves).
        {"disc", {curve_loop(circle_pcurve(r, 2.0, 0.5), 0)}, M_PI * r * r},
        // A band with split sides across three knot lines.
        {"band", {polygon_loop({{0.5, 0.2}, {2.5, 0.2}, {3.5, 0.2}, {3.5, 0.7}, {0.5, 0.7}}, 0)},
         0.5 * (0.5 * 1.0 + 0.5 + 1.5 + 0.5 * 0.5)},
        // The domain with the disc as a hole.
        {"holed", {polygon_loop({{0, 0}, {4, 0}, {4, 1}, {0, 1}}, 0), curve_loop(circle_pcurve(r, 2.0, 0.5, true), 1)},
         3.5 - M_PI * r * r},
    };
    for (const Case &c : cases) {
        Face face(face_of(zigzag(), c.loops));
        double a = 0.0, e = 1.0;
        ASSERT_EQ(ks_mp_area_fac(face.f, 1e-12, 1e-12, &a, &e), 0) << c.name;
        EXPECT_NEAR(a, c.area, 1e-12 * c.area) << c.name;
    }
    // The whole surface's area by the patch walk of the surface itself.
    SurfacePtr whole(zigzag());
    double area = 0.0;
    EXPECT_EQ(ks_area_srf(whole.get(), 1e-12, &area), 0);
    EXPECT_NEAR(area, 3.5, 1e-12);
}

// The volume of a closed shell as hosts take it: ks_integ_face of
// ks_vol_srf_fn about the origin on every face at 1e-9 / 1e-9, a non-zero
// answer being a failure.  A unit sphere far from the origin has faces
// whose fans add spans of both signs; each span meeting its relative
// tolerance against its own value then missed the verdict on the face's
// total, and one face answered "not met" although the sum was right.  The
// truth: 4/3 pi, within the faces' tolerances and the 2e-9 by which the
// sphere's p-curves (within 1e-6 of the octants') miss the ball; and each
// octant's own value, r^2 (C . n) + r^3 over the octant, is pi/2 + pi/4
// (+-Cx +-Cy +-Cz) for the unit sphere.
TEST(FaceIntegral, VolumeOfASphereFarFromTheOrigin)
{
    const double centres[][3] = {{3.7, 1.0, 1.0}, {0.0, 0.0, 0.0}, {-2.0, 5.0, 0.5}};
    for (const auto &C : centres) {
        double centre[3] = {C[0], C[1], C[2]};
        int err = 0;
        ks_shell *ball = ks_sh_sph_wop(centre, 1.0, 1e-6, &err);
        ASSERT_NE(ball, nullptr);
        double sum = 0.0, allowed = 0.0;
        int n = 0;
        ks_face *f = ball->face0;
        do {
            ks_vol_srf_data d{f->srf, {0.0, 0.0, 0.0}};
            double v = 0.0, e = 0.0;
            EXPECT_EQ(ks_integ_face(f, ks_vol_srf_fn, &d, &d.srf, 1e-9, 1e-9, 1, &v, &e), 0)
                << "centre " << C[0] << " face " << n << ": value " << v << " estimate " << e;
            // Each face's value against its octant's, the signs read from
            // the ones that fit (the face's p-curves lie within 1e-6 of the
            // octant's, its value within 1e-7 of that).
            double best = INFINITY;
            for (int s = 0; s < 8; ++s) {
                const double dot = ((s & 1) ? -C[0] : C[0]) + ((s & 2) ? -C[1] : C[1]) + ((s & 4) ? -C[2] : C[2]);
                best = std::fmin(best, std::fabs(v - (M_PI / 2.0 + M_PI / 4.0 * dot)));
            }
            EXPECT_LE(best, 1e-7) << "centre " << C[0] << " face " << n;
            allowed += std::fmax(1e-9, 1e-9 * std::fabs(v));
            sum += v;
            ++n;
            f = f->next;
        } while (f && f != ball->face0);
        EXPECT_EQ(n, 8);
        const double exact = 4.0 / 3.0 * M_PI;
        // The faces' tolerances allow the sum of their shares; the
        // sphere the hosts' recipe offers holds 2e-9 of the volume (its
        // p-curves lie within 1e-6 of the octants': its own volume is
        // 1.3e-9 short of the ball's about every centre).
        EXPECT_NEAR(sum, 3.0 * exact, allowed + 2e-9 * 3.0 * exact) << "centre " << C[0];
        ks_ob *o = reinterpret_cast<ks_ob *>(ball);
        ks_delete(&o);
    }
}

namespace {

// The bicubic z = 0.3 sin(2u + 1) cos(1.5v) + 0.2uv sheared in (u, v),
// scaled by s, over [0, 1]^2 in k x k patches (k = 1 or 2), with the
// ellipse of radii 0.35 and 0.3 about (0.5, 0.45) as its face's loop: a
// fan on one patch, strips cut at the knot lines on four.
ks_face *bicubic_face(double s, int k)
{
    const int n = 3 + k;
    std::vector<double> pts;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const double u = double(i) / (n - 1), v = double(j) / (n - 1);
            const double z = 0.3 * std::sin(2.0 * u + 1.0) * std::cos(1.5 * v) + 0.2 * u * v;
            pts.insert(pts.end(), {s * (u + 0.1 * v * v), s * (v - 0.05 * u), s * z});
        }
    const std::vector<double> knots = k == 1 ? std::vector<double>{0, 0, 0, 1, 1, 1}
                                             : std::vector<double>{0, 0, 0, 0.5, 1, 1, 1};
    ks_surface *srf = srftest::make_surface(3, 3, 3, knots, knots, pts);
    const anasrf::Circle c = anasrf::circle(4);
    std::vector<std::vector<double>> loop;
    for (size_t i = 0; i < c.x.size(); ++i)
        loop.push_back({0.5 + 0.35 * c.x[i], 0.45 + 0.3 * c.y[i], c.w[i]});
    return face_of(srf, {curve_loop(curve_of(make_spline(2, 2, c.knots, loop, 1)), 0)});
}

struct BoundTol {
    double abs, rel;
};

// ks_mp_area_fac of f at each tolerance: met (0), within the tolerance of
// the truth, and its reported error at least the error made (truth_err
// being the truth's own uncertainty).
void expect_reported_bounds_made(ks_face *f, double truth, double truth_err, const char *what, double size)
{
    const BoundTol tols[] = {{1e-10, 1e-9}, {1e-12, 1e-12}, {1e-8, 0.0}};
    for (const BoundTol &t : tols) {
        double a = 0.0, e = -1.0;
        const int r = ks_mp_area_fac(f, t.abs, t.rel, &a, &e);
        const double made = std::fabs(a - truth);
        char label[96];
        std::snprintf(label, sizeof label, "%s of size %g at %g / %g", what, size, t.abs, t.rel);
        EXPECT_EQ(r, 0) << label;
        EXPECT_LE(made, e + truth_err) << label << ": area " << a << " reported " << e;
        EXPECT_TRUE(made <= t.abs + truth_err || made <= t.rel * truth + truth_err)
            << label << ": met with " << made;
    }
}

} // namespace

// The error ks_mp_area_fac reports bounds the error it makes, on small
// faces as on large ones.  The change along the last row of the Romberg
// table, the former estimate, takes every extrapolation to gain its full
// order; on fans to a pole and strips cut at knot lines the table's
// coefficients still grow, and the reported error fell short of the error
// made by two to twenty times (a sphere octant at 1e-12: 5.7e-13 made,
// 5.9e-14 reported; the four-patch bicubic at 1e-12: 2.3e-12 made, 3.5e-13
// reported), so that a result answered as met could be outside its
// tolerance.  Truths: each sphere octant (a three-sided loop to a pole,
// integrated as a fan of many short splines) against its own area taken
// far tighter, itself checked against pi R^2 / 2 (its p-curves lie within
// 1e-6 R of the octant's); the bicubic faces scaled by s against the unit
// ones' areas scaled by s^2.
TEST(FaceIntegral, ReportedErrorBoundsTheErrorOnSmallAndLargeFaces)
{
    for (double R : {1.0, 0.005, 0.001}) {
        double c[3] = {0.3 * R, 0.1 * R, 0.2 * R};
        int err = 0;
        ks_shell *ball = ks_sh_sph_wop(c, R, 1e-6 * R, &err);
        ASSERT_NE(ball, nullptr) << R;
        // The octants are one another turned: the first stands for all.
        ks_face *f = ball->face0;
        const double octant = M_PI * R * R / 2.0;
        double truth = 0.0, truth_err = 0.0;
        ASSERT_EQ(ks_mp_area_fac(f, 0.0, 1e-13, &truth, &truth_err), 0) << R;
        EXPECT_NEAR(truth, octant, 1e-8 * octant) << R;
        expect_reported_bounds_made(f, truth, truth_err + 4e-16 * truth, "octant", R);
        ks_ob *o = reinterpret_cast<ks_ob *>(ball);
        ks_delete(&o);
    }
    for (int k : {1, 2}) {
        Face one(bicubic_face(1.0, k));
        double area = 0.0, area_err = 0.0;
        ASSERT_EQ(ks_mp_area_fac(one.f, 0.0, 1e-14, &area, &area_err), 0);
        for (double s : {1.0, 0.1, 0.001}) {
            Face f(bicubic_face(s, k));
            expect_reported_bounds_made(f.f, area * s * s, (area_err + 4e-16 * area) * s * s,
                                        k == 1 ? "bicubic patch" : "bicubic of four patches", s);
        }
    }
}
