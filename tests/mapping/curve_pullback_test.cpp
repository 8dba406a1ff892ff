// Pullback of 3-D curves into a surface's parameter plane: the uv splines
// are mapped forward by an independent evaluation of the surface and
// compared with the 3-D curve; seams, object kinds, bad input, unwinding
// callbacks and refused allocations.
#include <gtest/gtest.h>

#include <cmath>
#include <csetjmp>
#include <random>
#include <vector>

#include "abort_hook.h"
#include "analytic_surfaces.h"
#include "ks_test.h"
#include "mapping/pullback/curve_pullback.h"
#include "mapping/pullback/curve_pullback_ends.h"
#include "mapping/pullback/point_pullback.h"
#include "core/tolerance.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "owned_objects.h"
#include "spline_fixtures.h"
#include "surface_fixtures.h"
#include "topology/records/topology_builders.h"
#include "object/topology/topology_records.h"

namespace {

using Vec = std::vector<double>;

// Independent point of the surface, the parameters pulled just inside the
// domain (the reference evaluation takes half-open supports).
Vec at(const ks_surface *s, double u, double v)
{
    const double u0 = *s->node0->u, u1 = *s->noden->u, v0 = *s->node0->v, v1 = *s->noden->v;
    const double eu = 1e-13 * (u1 - u0), ev = 1e-13 * (v1 - v0);
    return srftest::eval(s, std::fmin(std::fmax(u, u0 + eu), u1 - eu),
                         std::fmin(std::fmax(v, v0 + ev), v1 - ev));
}

double dist(const double *a, const double *b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

// Distance from X to the polyline through pts (3 doubles each).
double polyline_distance(const Vec &pts, const double *X)
{
    double best = HUGE_VAL;
    const size_t n = pts.size() / 3;
    for (size_t k = 0; k + 1 < n; ++k) {
        const double *A = &pts[3 * k], *B = &pts[3 * k + 3];
        double AB[3], AX[3], ab = 0.0, ax = 0.0;
        for (int i = 0; i < 3; ++i) {
            AB[i] = B[i] - A[i];
            AX[i] = X[i] - A[i];
            ab += AB[i] * AB[i];
            ax += AB[i] * AX[i];
        }
        const double s = ab > 0.0 ? std::fmin(1.0, std::fmax(0.0, ax / ab)) : 0.0;
        double F[3];
        for (int i = 0; i < 3; ++i)
            F[i] = A[i] + s * AB[i];
        best = std::fmin(best, dist(F, X));
    }
    return best;
}

SurfacePtr closed_cylinder()
{
    SurfacePtr s = srftest::cylinder();
    s->formu = 1;
    return s;
}

// The full circle of radius 1 at height z from (1, 0, z), counter-clockwise
// (or clockwise), in four rational quadratic arcs over [0, 1].
SplinePtr circle3(double z, bool clockwise)
{
    const anasrf::Circle c = anasrf::circle(4);
    Vec pts;
    for (size_t i = 0; i < c.x.size(); ++i)
        pts.insert(pts.end(), {c.x[i], clockwise ? -c.y[i] : c.y[i], z, c.w[i]});
    return SplinePtr(make_spline(3, 2, 1, 0, c.knots, pts));
}

SplinePtr line3(const Vec &A, const Vec &B)
{
    return SplinePtr(make_spline(3, 1, {0.0, 1.0}, {A, B}));
}

// The uv spline at t.
Vec uv_at(ks_spline *bs, double t)
{
    Vec uv(2);
    EXPECT_GE(ks_eval1_0(t, bs, uv.data()), 0);
    return uv;
}

double first_knot(const ks_spline *bs)
{
    return *bs->node0->t;
}

double last_knot(const ks_spline *bs)
{
    return *bs->noden->t;
}

double image_deviation_from(const ks_surface *s, ks_spline *uv, const Vec &poly);

// Largest distance from the image of the uv spline (dense samples) to the
// 3-D curve sampled densely into a polyline over its domain [c0, c1].
double image_deviation(const ks_surface *s, ks_spline *uv, ks_ob *crv, double c0, double c1)
{
    Vec poly;
    const int N = 4000;
    for (int k = 0; k <= N; ++k) {
        double P[3];
        ks_eval1_0(c0 + (c1 - c0) * k / N, crv, P);
        poly.insert(poly.end(), P, P + 3);
    }
    return image_deviation_from(s, uv, poly);
}

// The same against a given polyline (the curve itself when it is one).
double image_deviation_from(const ks_surface *s, ks_spline *uv, const Vec &poly)
{
    double worst = 0.0;
    const double a = first_knot(uv), b = last_knot(uv);
    for (int k = 0; k <= 1000; ++k) {
        const Vec w = uv_at(uv, a + (b - a) * k / 1000);
        const Vec X = at(s, w[0], w[1]);
        worst = std::fmax(worst, polyline_distance(poly, X.data()));
    }
    return worst;
}

// ----------------------------------------------------------- circle on a seam

struct CircleCase {
    bool clockwise;
    double u_start, u_end;
};

TEST(CurvePullback, FullCircleFromTheSeamRunsMonotonicallyAcrossTheDomain)
{
    const CircleCase cases[] = {{false, 0.0, 1.0}, {true, 1.0, 0.0}};
    for (const CircleCase &c : cases) {
        SCOPED_TRACE(c.clockwise ? "clockwise" : "counter-clockwise");
        SurfacePtr cyl = closed_cylinder();
        SplinePtr circ = circle3(0.5, c.clockwise);
        ks_spline *out = nullptr;
        const double tol = 1e-4;
        const int st = rma_pullback(cyl.get(), circ.get(), 0.0, nullptr, nullptr, 1.0, nullptr,
                                    nullptr, tol, 10, &out);
        ASSERT_EQ(st, 0);
        ASSERT_NE(out, nullptr);
        SplinePtr own(out);
        EXPECT_EQ(out->dim, 2);
        EXPECT_NEAR(first_knot(out), 0.0, 1e-12);
        EXPECT_NEAR(last_knot(out), 1.0, 1e-12);
        EXPECT_NEAR(uv_at(out, 0.0)[0], c.u_start, 1e-9);
        EXPECT_NEAR(uv_at(out, 1.0)[0], c.u_end, 1e-9);
        double prev = uv_at(out, 0.0)[0];
        for (int k = 1; k <= 2000; ++k) {
            const Vec w = uv_at(out, k / 2000.0);
            if (c.clockwise)
                EXPECT_LT(w[0], prev) << "at sample " << k;
            else
                EXPECT_GT(w[0], prev) << "at sample " << k;
            EXPECT_NEAR(w[1], 0.5, 1e-6);
            prev = w[0];
        }
        EXPECT_LE(image_deviation(cyl.get(), out, circ.get(), 0.0, 1.0), tol);
        EXPECT_EQ(cyl->formu, 1);
        EXPECT_EQ(cyl->formv, 0);
    }
}

// A part of the circle: the interval is clamped to the curve's domain and
// the result spans exactly the requested part.
TEST(CurvePullback, IntervalIsClampedToTheCurvesDomain)
{
    SurfacePtr cyl = closed_cylinder();
    SplinePtr circ = circle3(0.25, false);
    ks_spline *out = nullptr;
    ASSERT_EQ(rma_pullback(cyl.get(), circ.get(), -3.0, nullptr, nullptr, 0.4, nullptr, nullptr,
                           1e-4, 10, &out),
              0);
    SplinePtr own(out);
    EXPECT_NEAR(first_knot(out), 0.0, 1e-12);
    EXPECT_NEAR(last_knot(out), 0.4, 1e-12);
    double P[3];
    ks_eval1_0(0.4, circ.get(), P);
    const Vec w = uv_at(out, 0.4);
    EXPECT_LE(dist(at(cyl.get(), w[0], w[1]).data(), P), 1e-4);
    EXPECT_LE(image_deviation(cyl.get(), out, circ.get(), 0.0, 0.4), 1e-4);
}

// ------------------------------------------------------------ along the seam

TEST(CurvePullback, LineAlongTheSeamLiesOnTheSideItsDirectionChooses)
{
    struct Case {
        double z0, z1, u;
    };
    const Case cases[] = {{0.1, 0.9, 1.0}, {0.9, 0.1, 0.0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.z0);
        SurfacePtr cyl = closed_cylinder();
        SplinePtr ln = line3({1, 0, c.z0}, {1, 0, c.z1});
        rma_pullback_rec rec;
        rma_pullback_record_init(&rec, cyl.get());
        rec.crv = ln.get();
        rec.tol = 1e-4;
        ks_spline *out = nullptr;
        int r = -5;
        const int st = rma_pullback_guts(&rec, 0.0, nullptr, nullptr, 1.0, nullptr, nullptr, 8,
                                         &out, 0, &r);
        ASSERT_GE(st, 0);
        ASSERT_NE(out, nullptr);
        SplinePtr own(out);
        EXPECT_EQ(r, 2);
        for (int k = 0; k <= 10; ++k) {
            const Vec w = uv_at(out, k / 10.0);
            EXPECT_NEAR(w[0], c.u, 1e-9);
            EXPECT_NEAR(w[1], c.z0 + (c.z1 - c.z0) * k / 10.0, 1e-6);
        }
        // A straight uv result comes back as a line over the fitted range.
        EXPECT_EQ(out->m, 1);
        EXPECT_NEAR(first_knot(out), 0.0, 1e-12);
        EXPECT_NEAR(last_knot(out), 1.0, 1e-12);

        // Asked to stop on a seam, nothing is fitted.
        out = reinterpret_cast<ks_spline *>(&rec);
        r = -5;
        EXPECT_EQ(rma_pullback_guts(&rec, 0.0, nullptr, nullptr, 1.0, nullptr, nullptr, 8, &out,
                                    1, &r),
                  -1);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(r, 2);
    }
}

// ------------------------------------------------- given end parameters

TEST(CurvePullback, GivenEndParametersAreUsedUnchanged)
{
    SurfacePtr cyl = closed_cylinder();
    SplinePtr circ = circle3(0.5, false);
    // Clockwise parameters forced on a counter-clockwise circle are not
    // possible; the given start at u = 1 and end at u = 1 are kept as given
    // where the curve continues from them.
    const double uv0[2] = {0.0, 0.5};
    const double uv1[2] = {1.0, 0.5};
    ks_spline *out = nullptr;
    ASSERT_EQ(rma_pullback(cyl.get(), circ.get(), 0.0, uv0, nullptr, 1.0, uv1, nullptr, 1e-4, 10,
                           &out),
              0);
    SplinePtr own(out);
    EXPECT_EQ(uv_at(out, 0.0)[0], 0.0);
    EXPECT_EQ(uv_at(out, 1.0)[0], 1.0);
    EXPECT_LE(image_deviation(cyl.get(), out, circ.get(), 0.0, 1.0), 1e-4);
}

// A given start on the wrong side of the seam for the curve's travel is
// moved to the side the curve leaves from, and the result reports it
// (seam result 1) by coming back reversed over the same domain.
TEST(CurvePullback, GivenStartOnTheOtherSeamSideIsMovedAndTheResultReversed)
{
    SurfacePtr cyl = closed_cylinder();
    SplinePtr circ = circle3(0.5, true); // clockwise: u runs from 1 down to 0
    rma_pullback_rec rec;
    rma_pullback_record_init(&rec, cyl.get());
    rec.crv = circ.get();
    rec.tol = 1e-4;
    const double uv0[2] = {0.0, 0.5};
    ks_spline *out = nullptr;
    int r = -5;
    ASSERT_EQ(rma_pullback_guts(&rec, 0.0, uv0, nullptr, 1.0, nullptr, nullptr, 10, &out, 0, &r),
              0);
    SplinePtr own(out);
    EXPECT_EQ(r, 1);
    EXPECT_NEAR(first_knot(out), 0.0, 1e-12);
    EXPECT_NEAR(last_knot(out), 1.0, 1e-12);
    EXPECT_NEAR(uv_at(out, 0.0)[0], 0.0, 1e-9);
    EXPECT_NEAR(uv_at(out, 1.0)[0], 1.0, 1e-9);
    // Reversed: the point at t is the curve's point at 1 - t.
    for (int k = 0; k <= 20; ++k) {
        const Vec w = uv_at(out, k / 20.0);
        double P[3];
        ks_eval1_0(1.0 - k / 20.0, circ.get(), P);
        EXPECT_LE(dist(at(cyl.get(), w[0], w[1]).data(), P), 0.05) << "at " << k;
    }
}

// ---------------------------------------------------- faces and shells

TEST(CurvePullback, FaceAndOneFaceShellUseTheirSurfaceTwoFacesAreRefused)
{
    SurfacePtr cyl = closed_cylinder();
    SplinePtr circ = circle3(0.5, false);
    ks_spline *ref = nullptr;
    ASSERT_EQ(rma_pullback(cyl.get(), circ.get(), 0.0, nullptr, nullptr, 1.0, nullptr, nullptr,
                           1e-4, 10, &ref),
              0);
    SplinePtr own_ref(ref);

    ks_face *f1 = ks_bld_face(nullptr, nullptr, nullptr, closed_cylinder().release(), 0, 0, nullptr);
    ASSERT_NE(f1, nullptr);
    ks_shell *sh = ks_bld_sh(nullptr, nullptr, nullptr, 0, f1);
    ASSERT_NE(sh, nullptr);
    ks_ob *objs[2] = {f1, sh};
    for (ks_ob *obj : objs) {
        ks_spline *out = nullptr;
        ASSERT_EQ(rma_pullback(obj, circ.get(), 0.0, nullptr, nullptr, 1.0, nullptr, nullptr,
                               1e-4, 10, &out),
                  0);
        SplinePtr own(out);
        ASSERT_EQ(out->n, ref->n);
        ASSERT_EQ(out->m, ref->m);
        ks_cnode *a = out->node0, *b = ref->node0;
        for (; a && b; a = a->next, b = b->next) {
            EXPECT_EQ(*a->t, *b->t);
            EXPECT_EQ(a->Pw[0], b->Pw[0]);
            EXPECT_EQ(a->Pw[1], b->Pw[1]);
        }
        EXPECT_EQ(a, nullptr);
        EXPECT_EQ(b, nullptr);
    }

    ks_face *f2 = ks_bld_face(f1, nullptr, sh, closed_cylinder().release(), 0, 0, nullptr);
    ASSERT_NE(f2, nullptr);
    ks_spline *out = reinterpret_cast<ks_spline *>(f2);
    EXPECT_EQ(rma_pullback(sh, circ.get(), 0.0, nullptr, nullptr, 1.0, nullptr, nullptr, 1e-4, 10,
                           &out),
              -1);
    EXPECT_EQ(out, nullptr);
    ks_ob *gone = sh;
    ks_delete(&gone);
}

// ------------------------------------------------------------- bad input

TEST(CurvePullback, BadInputIsRefused)
{
    SurfacePtr cyl = closed_cylinder();
    SplinePtr circ = circle3(0.5, false);
    SplinePtr flat(make_spline(2, 1, {0.0, 1.0}, {{0, 0}, {1, 1}}));
    ks_spline *out = nullptr;
    auto run = [&](ks_ob *obj, ks_ob *crv, double t0, double t1, double tol) {
        out = reinterpret_cast<ks_spline *>(circ.get());
        return rma_pullback(obj, crv, t0, nullptr, nullptr, t1, nullptr, nullptr, tol, 10, &out);
    };
    EXPECT_EQ(run(nullptr, circ.get(), 0, 1, 1e-4), -1);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(run(cyl.get(), nullptr, 0, 1, 1e-4), -1);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(run(circ.get(), circ.get(), 0, 1, 1e-4), -1); // not a surface, face or shell
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(run(cyl.get(), flat.get(), 0, 1, 1e-4), -1); // 2-D curve
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(run(cyl.get(), circ.get(), 0, 1, NAN), -1);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(run(cyl.get(), circ.get(), NAN, 1, 1e-4), -1);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(run(cyl.get(), circ.get(), 0.7, 0.3, 1e-4), -1); // empty interval
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(run(cyl.get(), circ.get(), 2.0, 3.0, 1e-4), -1); // outside the domain
    EXPECT_EQ(out, nullptr);
    const double bad[2] = {NAN, 0.5};
    out = reinterpret_cast<ks_spline *>(circ.get());
    EXPECT_EQ(rma_pullback(cyl.get(), circ.get(), 0, bad, nullptr, 1, nullptr, nullptr, 1e-4, 10,
                           &out),
              -1);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(rma_pullback(cyl.get(), circ.get(), 0, nullptr, nullptr, 1, nullptr, nullptr, 1e-4,
                           10, nullptr),
              -1);
    EXPECT_EQ(rma_pullback_guts(nullptr, 0, nullptr, nullptr, 1, nullptr, nullptr, 10, &out, 0,
                                nullptr),
              -1);
    rma_pullback_rec rec;
    rma_pullback_record_init(&rec, cyl.get());
    out = reinterpret_cast<ks_spline *>(circ.get());
    EXPECT_EQ(rma_pullback_guts(&rec, 0, nullptr, nullptr, 1, nullptr, nullptr, 10, &out, 0,
                                nullptr),
              -1); // no curve in the record
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(cyl->formu, 1);
}

// ------------------------------------------------------ random curves

// A random cubic Bezier curve in [lo, hi]^2 sampled into a dense 3-D
// polyline on the surface (the curve pulled back); its sag stays far below
// the tolerance.
SplinePtr random_curve_on(const ks_surface *s, std::mt19937 &rng, double ulo, double uhi,
                          double vlo, double vhi, Vec &pts)
{
    std::uniform_real_distribution<double> U(ulo, uhi), V(vlo, vhi);
    double c[4][2];
    for (auto &p : c) {
        p[0] = U(rng);
        p[1] = V(rng);
    }
    const int N = 1500;
    Vec knots;
    pts.clear();
    for (int k = 0; k <= N; ++k) {
        const double t = double(k) / N, a = 1 - t;
        const double b[4] = {a * a * a, 3 * a * a * t, 3 * a * t * t, t * t * t};
        double u = 0, v = 0;
        for (int i = 0; i < 4; ++i) {
            u += b[i] * c[i][0];
            v += b[i] * c[i][1];
        }
        const Vec P = at(s, u, v);
        knots.push_back(t);
        pts.insert(pts.end(), P.begin(), P.end());
    }
    return SplinePtr(make_spline(3, 1, 0, 0, knots, pts));
}

SurfacePtr bicubic_height_field(unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> Z(-0.3, 0.3);
    Vec pts;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            pts.insert(pts.end(), {i / 3.0, j / 3.0, Z(rng)});
    return srftest::surface(3, 3, 3, {0, 0, 0, 1, 1, 1}, {0, 0, 0, 1, 1, 1}, pts);
}

TEST(CurvePullback, RandomCurvesMappedForwardStayWithinTheTolerance)
{
    struct Case {
        const char *name;
        SurfacePtr srf;
        double ulo, uhi, vlo, vhi;
    };
    std::vector<Case> cases;
    cases.push_back({"cylinder", closed_cylinder(), 0.05, 0.95, 0.05, 0.95});
    cases.push_back({"sphere", anasrf::sphere(), 0.05, 0.95, 0.15, 0.85});
    cases.push_back({"bicubic", bicubic_height_field(7), 0.02, 0.98, 0.02, 0.98});
    std::mt19937 rng(20261213);
    const double tols[2] = {1e-3, 1e-5};
    for (Case &c : cases) {
        for (int trial = 0; trial < 4; ++trial) {
            const double tol = tols[trial % 2];
            SCOPED_TRACE(std::string(c.name) + " trial " + std::to_string(trial));
            Vec poly;
            SplinePtr crv =
                random_curve_on(c.srf.get(), rng, c.ulo, c.uhi, c.vlo, c.vhi, poly);
            const int formu = c.srf->formu, formv = c.srf->formv;
            ks_spline *out = nullptr;
            const int st = rma_pullback(c.srf.get(), crv.get(), 0.0, nullptr, nullptr, 1.0,
                                        nullptr, nullptr, tol, 20, &out);
            ASSERT_EQ(st, 0);
            ASSERT_NE(out, nullptr);
            SplinePtr own(out);
            EXPECT_EQ(c.srf->formu, formu);
            EXPECT_EQ(c.srf->formv, formv);
            double P0[3], P1[3];
            ks_eval1_0(0.0, crv.get(), P0);
            ks_eval1_0(1.0, crv.get(), P1);
            const Vec w0 = uv_at(out, first_knot(out)), w1 = uv_at(out, last_knot(out));
            EXPECT_LE(dist(at(c.srf.get(), w0[0], w0[1]).data(), P0), tol);
            EXPECT_LE(dist(at(c.srf.get(), w1[0], w1[1]).data(), P1), tol);
            // Each piece is accepted on seven sample parameters; between
            // them a cubic's error may rise a little above its sampled
            // maximum, so the dense check allows a few percent.
            EXPECT_LE(image_deviation_from(c.srf.get(), out, poly), 1.05 * tol);
        }
    }
}

// --------------------------------------------------------- end points

TEST(CurvePullbackEnds, EndOnTheSeamTakesTheSideTheCurveContinuesOn)
{
    struct Case {
        bool clockwise;
        int at_end;
        double u;
    };
    // Counter-clockwise: starts at u = 0, ends at u = 1; clockwise the
    // other way round.
    const Case cases[] = {{false, 0, 0.0}, {false, 1, 1.0}, {true, 0, 1.0}, {true, 1, 0.0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(2 * c.clockwise + c.at_end);
        SurfacePtr cyl = closed_cylinder();
        SplinePtr circ = circle3(0.5, c.clockwise);
        rma_pullback_rec rec;
        rma_pullback_record_init(&rec, cyl.get());
        rec.crv = circ.get();
        rec.tol = 1e-4;
        double P[3], T[3];
        ASSERT_GE(ks_eval1_0tk(c.at_end ? 1.0 : 0.0, circ.get(), c.at_end ? -1 : 1, P, T, nullptr),
                  0);
        double uv[2] = {0.3, 0.3}, duv[2] = {0, 0};
        EXPECT_EQ(cwm_pullback_P_and_T(&rec, P, T, 0.0, 1.0, c.at_end, 0, uv, duv), 0);
        EXPECT_NEAR(uv[0], c.u, 1e-12);
        EXPECT_NEAR(uv[1], 0.5, 1e-9);
        EXPECT_NEAR(std::fabs(duv[0]), 1.0, 1e-9);
        EXPECT_EQ(duv[0] > 0, !c.clockwise);

        // A negative guess keeps the caller's parameters.
        double kept[2] = {0.25, 0.5};
        EXPECT_EQ(cwm_pullback_P_and_T(&rec, P, T, 0.0, 1.0, c.at_end, -1, kept, duv), 0);
        EXPECT_EQ(kept[0], 0.25);
        EXPECT_EQ(kept[1], 0.5);
    }
}

TEST(CurvePullbackEnds, CurveFromTheApexOfAConeTakesUFromItsApproach)
{
    // Cone from radius 0 at z = 0 (the v-minimum side collapsed) to radius 1
    // at z = 1.  A generator leaves the apex at angle 90 degrees (u = 0.25).
    SurfacePtr cone = anasrf::cone(0.0, 1.0);
    cone->polev = 1;
    const Vec top = at(cone.get(), 0.25, 1.0);
    SplinePtr gen = line3({0, 0, 0}, top);
    rma_pullback_rec rec;
    rma_pullback_record_init(&rec, cone.get());
    rec.crv = gen.get();
    rec.tol = 1e-5;
    double P[3], T[3];
    ASSERT_GE(ks_eval1_0tk(0.0, gen.get(), 1, P, T, nullptr), 0);
    double uv[2] = {0, 0}, duv[2] = {0, 0};
    const int st = cwm_pullback_P_and_T(&rec, P, T, 0.0, 1.0, 0, 0, uv, duv);
    EXPECT_EQ(st, 4);
    EXPECT_NEAR(uv[0], 0.25, 1e-6);
    EXPECT_EQ(uv[1], 0.0);

    // The whole generator pulls back onto u = 0.25.
    ks_spline *out = nullptr;
    ASSERT_GE(rma_pullback(cone.get(), gen.get(), 0.0, nullptr, nullptr, 1.0, nullptr, nullptr,
                           1e-5, 10, &out),
              0);
    SplinePtr own(out);
    for (int k = 0; k <= 10; ++k)
        EXPECT_NEAR(uv_at(out, first_knot(out) + (last_knot(out) - first_knot(out)) * k / 10)[0],
                    0.25, 1e-5);
}

// Near a domain edge the end snaps onto it with the record's tolerance;
// a curve shorter than ten tolerances snaps only within a tenth of its own
// size, so its end stays where it lies.
TEST(CurvePullbackEnds, TinyCurveSnapsWithATenthOfItsSize)
{
    struct Case {
        double y1;    // end of the line x = 0.3 from y = 2e-5
        double v_at0; // the start's v after the pullback
    };
    const Case cases[] = {{0.5, 0.0}, {5e-5, 2e-5}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.y1);
        SurfacePtr pl = srftest::surface(3, 1, 1, {0, 1}, {0, 1},
                                         {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0});
        SplinePtr ln = line3({0.3, 2e-5, 0}, {0.3, c.y1, 0});
        rma_pullback_rec rec;
        rma_pullback_record_init(&rec, pl.get());
        rec.crv = ln.get();
        rec.tol = 1e-4;
        const double P[3] = {0.3, 2e-5, 0}, T[3] = {0, 1, 0};
        double uv[2] = {0, 0}, duv[2] = {0, 0};
        EXPECT_EQ(cwm_pullback_P_and_T(&rec, P, T, 0.0, 1.0, 0, 0, uv, duv), 0);
        EXPECT_NEAR(uv[0], 0.3, 1e-9);
        EXPECT_NEAR(uv[1], c.v_at0, 1e-12);
        EXPECT_NEAR(duv[1], 1.0, 1e-9);
    }
}

// A meridian of the sphere from or to a pole: the pole's u comes from the
// straight continuation of the curve's approach, at either end.
TEST(CurvePullbackEnds, MeridianMeetingAPoleTakesUFromItsApproach)
{
    struct Case {
        double u, v0, v1;
    };
    const Case cases[] = {{0.3, 0.0, 0.4}, {0.6, 0.5, 1.0}, {0.85, 1.0, 0.7}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.u);
        SurfacePtr sph = anasrf::sphere();
        Vec knots, pts;
        const int N = 800;
        for (int k = 0; k <= N; ++k) {
            const Vec P = at(sph.get(), c.u, c.v0 + (c.v1 - c.v0) * k / N);
            knots.push_back(double(k) / N);
            pts.insert(pts.end(), P.begin(), P.end());
        }
        SplinePtr mer(make_spline(3, 1, 0, 0, knots, pts));
        ks_spline *out = nullptr;
        ASSERT_EQ(rma_pullback(sph.get(), mer.get(), 0.0, nullptr, nullptr, 1.0, nullptr,
                               nullptr, 1e-4, 10, &out),
                  0);
        SplinePtr own(out);
        for (int k = 0; k <= 20; ++k) {
            const Vec w = uv_at(out, k / 20.0);
            EXPECT_NEAR(w[0], c.u, 1e-6) << "at " << k;
            EXPECT_NEAR(w[1], c.v0 + (c.v1 - c.v0) * k / 20.0, 1e-3) << "at " << k;
        }
        EXPECT_EQ(uv_at(out, c.v0 == 0.0 || c.v0 == 1.0 ? 0.0 : 1.0)[1],
                  c.v0 == 0.0 || c.v0 == 1.0 ? c.v0 : c.v1);
        EXPECT_EQ(sph->polev, 3);
    }
}

TEST(CurvePullbackEnds, NullArgumentsFail)
{
    SurfacePtr cyl = closed_cylinder();
    rma_pullback_rec rec;
    rma_pullback_record_init(&rec, cyl.get());
    const double P[3] = {1, 0, 0.5}, T[3] = {0, 1, 0};
    double uv[2], duv[2];
    EXPECT_EQ(cwm_pullback_P_and_T(&rec, P, T, 0, 1, 0, 0, uv, duv), -1); // no curve
    EXPECT_EQ(cwm_pullback_P_and_T(nullptr, P, T, 0, 1, 0, 0, uv, duv), -1);
}

TEST(CurvePullback, AbortAnsweredDuringTheFitLeavesNothing)
{
    SurfacePtr sph = anasrf::sphere();
    std::mt19937 rng(5);
    Vec poly;
    SplinePtr crv = random_curve_on(sph.get(), rng, 0.05, 0.95, 0.15, 0.85, poly);
    AbortHook hook(1);
    ks_spline *out = reinterpret_cast<ks_spline *>(crv.get());
    // A fine tolerance needs far more than a hundred fitter calls, so a poll
    // is met whatever the call counter stood at.
    EXPECT_EQ(rma_pullback(sph.get(), crv.get(), 0.0, nullptr, nullptr, 1.0, nullptr, nullptr,
                           1e-7, 20, &out),
              -1);
    EXPECT_EQ(out, nullptr);
    EXPECT_GT(g_abort_calls, 0);
    EXPECT_EQ(sph->formu, 0);
    EXPECT_EQ(sph->polev, 3);
}

TEST(CurvePullback, StraightParameterLineComesBackAsALine)
{
    SurfacePtr cyl = closed_cylinder();
    const Vec A = at(cyl.get(), 0.3, 0.2), B = at(cyl.get(), 0.3, 0.7);
    SplinePtr gen(make_spline(3, 1, {2.0, 5.0}, {A, B}));
    ks_spline *out = nullptr;
    ASSERT_EQ(rma_pullback(cyl.get(), gen.get(), 2.0, nullptr, nullptr, 5.0, nullptr, nullptr,
                           1e-5, 8, &out),
              0);
    SplinePtr own(out);
    EXPECT_EQ(out->m, 1);
    EXPECT_EQ(out->n, 1);
    EXPECT_NEAR(first_knot(out), 2.0, 1e-12);
    EXPECT_NEAR(last_knot(out), 5.0, 1e-12);
    EXPECT_NEAR(uv_at(out, 2.0)[0], 0.3, 1e-9);
    EXPECT_NEAR(uv_at(out, 2.0)[1], 0.2, 1e-9);
    EXPECT_NEAR(uv_at(out, 5.0)[0], 0.3, 1e-9);
    EXPECT_NEAR(uv_at(out, 5.0)[1], 0.7, 1e-9);
}

// --------------------------------------------- form flags and unwinding

std::jmp_buf unwind_to;

int jumping_search(rma_pullback_rec *, const double *, double *)
{
    std::longjmp(unwind_to, 1);
}

TEST(CurvePullback, UnwindingSearchLeavesTheFormFlagsAsTheyWere)
{
    SurfacePtr sph = anasrf::sphere();
    sph->formu = 1;
    SplinePtr crv = line3(at(sph.get(), 0.2, 0.4), at(sph.get(), 0.3, 0.6));
    rma_pullback_rec rec;
    rma_pullback_record_init(&rec, sph.get());
    rec.crv = crv.get();
    rec.tol = 1e-3;
    rec.xyz_clspt = jumping_search;
    rec.uv_clspt = jumping_search;
    ks_spline *volatile out = nullptr;
    if (setjmp(unwind_to) == 0) {
        ks_spline *o = nullptr;
        rma_pullback_guts(&rec, 0.0, nullptr, nullptr, 1.0, nullptr, nullptr, 5, &o, 0, nullptr);
        out = o;
        ADD_FAILURE() << "the search was never called";
    }
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(sph->formu, 1);
    EXPECT_EQ(sph->formv, 0);
    EXPECT_EQ(sph->polev, 3);
}

// ---------------------------------------------------- refused allocations

struct CurvePullbackMemory : BalancedMemoryTest {};

TEST_F(CurvePullbackMemory, EachRefusedAllocationFailsCleanlyOrKeepsTheResultSound)
{
    SurfacePtr cyl = closed_cylinder();
    SplinePtr circ = circle3(0.5, false);
    const double tol = 1e-4;
    {
        // A first run leaves the evaluation caches of both objects behind.
        ks_spline *warm = nullptr;
        ASSERT_EQ(rma_pullback(cyl.get(), circ.get(), 0.0, nullptr, nullptr, 1.0, nullptr,
                               nullptr, tol, 10, &warm),
                  0);
        ASSERT_LE(image_deviation(cyl.get(), warm, circ.get(), 0.0, 1.0), tol);
        ks_db_bs(&warm);
    }
    const size_t base = mem.live();
    bool clean_run = false;
    for (long k = 0; k < 100000 && !clean_run; ++k) {
        SCOPED_TRACE(k);
        mem.fail_once(k);
        ks_spline *out = nullptr;
        const int st = rma_pullback(cyl.get(), circ.get(), 0.0, nullptr, nullptr, 1.0, nullptr,
                                    nullptr, tol, 10, &out);
        clean_run = mem.refusals() == 0;
        mem.fail_from(-1);
        EXPECT_EQ(cyl->formu, 1);
        EXPECT_EQ(cyl->formv, 0);
        if (st == -1) {
            EXPECT_EQ(out, nullptr);
        } else {
            ASSERT_NE(out, nullptr);
            // Reported as a full success, the result must be sound.
            if (st == 0) {
                EXPECT_LE(image_deviation(cyl.get(), out, circ.get(), 0.0, 1.0), tol);
                EXPECT_NEAR(uv_at(out, 0.0)[0], 0.0, 1e-9);
                EXPECT_NEAR(uv_at(out, 1.0)[0], 1.0, 1e-9);
            }
            ks_db_bs(&out);
        }
        EXPECT_EQ(mem.live(), base);
        if (clean_run) {
            EXPECT_EQ(st, 0);
        }
    }
    EXPECT_TRUE(clean_run);
}

// A refusal inside a point pullback makes a failed sample, which the fitter
// would keep with a positive status that callers read as "pulled back, out
// of tolerance".  Every refused run must answer -1 with nothing written, or
// (a refusal a cache absorbs) the unrefused answer itself.
TEST_F(CurvePullbackMemory, RefusalsAnswerMinusOneOrTheUnrefusedResult)
{
    struct Case {
        const char *what;
        bool grid;        // a plane of 10 x 10 spans (its global search needs a work block) and a line on it; else the circle on the closed cylinder
        bool clockwise;   // circle only
        bool start_given; // the start's uv given by the caller
        int max_depth;
        double tol;
    };
    const std::vector<Case> cases = {
        {"circle, free ends", false, false, false, 10, 1e-4},
        {"circle clockwise, start given", false, true, true, 10, 1e-4},
        {"line on a plane of many spans", true, false, false, 10, 1e-6},
        {"circle on a plane of many spans, pieces kept out of tolerance", true, true, false, 1, 1e-9},
    };
    auto make_surface = [](const Case &c) { return c.grid ? srftest::unit_grid(10, 10) : closed_cylinder(); };
    auto make_curve = [](const Case &c) {
        if (!c.grid)
            return circle3(0.5, c.clockwise);
        if (!c.clockwise)
            return line3({0.5, 0.5, 0.0}, {9.5, 8.5, 0.0});
        // the circle of radius 3 about (5, 5): two cubics cannot follow it
        const anasrf::Circle ci = anasrf::circle(4);
        Vec pts;
        for (size_t i = 0; i < ci.x.size(); ++i)
            pts.insert(pts.end(), {5.0 + 3.0 * ci.x[i], 5.0 + 3.0 * ci.y[i], 0.0, ci.w[i]});
        return SplinePtr(make_spline(3, 2, 1, 0, ci.knots, pts));
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SurfacePtr srf = make_surface(c);
        SplinePtr crv = make_curve(c);
        double cd[2];
        ASSERT_EQ(ks_domain(crv.get(), cd), 0);
        double uv0[2] = {c.clockwise ? 1.0 : 0.0, 0.5};
        if (c.grid) {
            double P[3];
            ASSERT_GE(ks_eval1_0(cd[0], crv.get(), P), 0);
            uv0[0] = P[0];
            uv0[1] = P[1];
        }
        const double *start = c.start_given ? uv0 : nullptr;
        ks_spline *full = nullptr;
        const int full_st = rma_pullback(srf.get(), crv.get(), cd[0], start, nullptr, cd[1], nullptr,
                                         nullptr, c.tol, c.max_depth, &full);
        ASSERT_GE(full_st, 0);
        ASSERT_NE(full, nullptr);
        if (c.max_depth > 1) {
            EXPECT_EQ(full_st, 0);
            EXPECT_LE(image_deviation(srf.get(), full, crv.get(), cd[0], cd[1]), c.tol);
        } else {
            EXPECT_GT(full_st, 0); // two cubics cannot follow the curve within 1e-9
        }
        std::vector<Vec> full_uv;
        const double fa = first_knot(full), fb = last_knot(full);
        for (int i = 0; i <= 64; ++i)
            full_uv.push_back(uv_at(full, fa + (fb - fa) * i / 64));
        ks_db_bs(&full);
        long refusing_runs = 0;
        for (long k = 0;; ++k) {
            // Fresh objects each run, so that refusals also meet the caches
            // and work blocks the evaluations and searches take on first use.
            const size_t live = mem.live();
            long refused = 0;
            {
                SurfacePtr s = make_surface(c);
                SplinePtr cv = make_curve(c);
                mem.fail_once(k);
                ks_spline *out = nullptr;
                const int st = rma_pullback(s.get(), cv.get(), cd[0], start, nullptr, cd[1], nullptr,
                                            nullptr, c.tol, c.max_depth, &out);
                refused = mem.refusals();
                mem.fail_from(-1);
                EXPECT_EQ(s->formu, c.grid ? 0 : 1);
                EXPECT_EQ(s->formv, 0);
                if (refused && st == -1) {
                    ++refusing_runs;
                    EXPECT_EQ(out, nullptr) << k;
                } else {
                    refusing_runs += refused ? 1 : 0;
                    EXPECT_EQ(st, full_st) << "allocation " << k << " refused";
                    ASSERT_NE(out, nullptr) << k;
                    EXPECT_EQ(first_knot(out), fa) << k;
                    EXPECT_EQ(last_knot(out), fb) << k;
                    for (int i = 0; i <= 64; ++i) {
                        const Vec w = uv_at(out, fa + (fb - fa) * i / 64);
                        EXPECT_NEAR(w[0], full_uv[i][0], 1e-12) << k << " " << i;
                        EXPECT_NEAR(w[1], full_uv[i][1], 1e-12) << k << " " << i;
                    }
                    ks_db_bs(&out);
                }
            }
            EXPECT_EQ(mem.live(), live) << k;
            if (refused == 0)
                break;
        }
        EXPECT_GT(refusing_runs, 0);
    }
}

} // namespace

// A surface handed as the curve has a domain of four numbers: refused.
TEST(CurvePullback, SurfaceGivenAsTheCurveIsRefused)
{
    SurfacePtr cyl = closed_cylinder();
    SurfacePtr other = closed_cylinder();
    ks_spline *out = nullptr;
    EXPECT_LT(rma_pullback(cyl.get(), other.get(), 0.0, nullptr, nullptr, 1.0, nullptr, nullptr, 1e-4, 10, &out),
              0);
    EXPECT_EQ(out, nullptr);
}
