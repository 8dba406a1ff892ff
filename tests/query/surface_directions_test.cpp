// Parameter-plane directions of tangent directions.
#include <gtest/gtest.h>

#include <cmath>

#include "analytic_surfaces.h"
#include "error_hooks.h"
#include "ks_test.h"
#include "eval/span_location.h"
#include "eval/surface_eval.h"
#include "eval/surface_normals.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/model/eval_records.h"
#include "query/derivatives/surface_directions.h"
#include "surface_fixtures.h"

namespace {

TEST(SurfaceDirectionsTest, ParameterDirectionOfATangent)
{
    const double Su[3] = {2, 0, 0}, Sv[3] = {0, 3, 0};
    double duv[2];
    int err = 5;
    ks_set_ssx_pdir(Su, Su, Sv, duv, &err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(duv[0], 1.0);
    EXPECT_EQ(duv[1], 0.0);

    // A skew pair: the image of (du, dv) points along T.
    const double A[3] = {1, 0, 0}, B[3] = {1, 1, 0}, T[3] = {0, 1, 0};
    ks_set_ssx_pdir(T, A, B, duv, &err);
    EXPECT_EQ(err, 0);
    EXPECT_NEAR(duv[0], -std::sqrt(0.5), 1e-15);
    EXPECT_NEAR(duv[1], std::sqrt(0.5), 1e-15);

    // Su vanishes: along v, against T.
    const double Z[3] = {0, 0, 0}, Tm[3] = {0, -1, 0};
    ks_set_ssx_pdir(Tm, Z, Sv, duv, &err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(duv[0], 0.0);
    EXPECT_EQ(duv[1], -1.0);
    // Sv vanishes: along u.
    ks_set_ssx_pdir(Su, Su, Z, duv, &err);
    EXPECT_EQ(duv[0], 1.0);
    EXPECT_EQ(duv[1], 0.0);
}

TEST(SurfaceDirectionsTest, FailuresAreReported)
{
    ErrorLog log;
    const double Z[3] = {0, 0, 0}, A[3] = {1, 0, 0}, B[3] = {2, 0, 0}, C[3] = {0, 1, 0};
    double duv[2] = {9, 9};
    int err = 0;
    ks_set_ssx_pdir(A, Z, Z, duv, &err);
    EXPECT_EQ(err, 2);
    EXPECT_EQ(ErrorLog::routine, 5241);
    EXPECT_EQ(ErrorLog::location, 2);
    EXPECT_EQ(ErrorLog::kind, 904);
    ks_set_ssx_pdir(A, A, B, duv, &err);
    EXPECT_EQ(err, 3) << "parallel partials";
    EXPECT_EQ(ErrorLog::location, 3);
    ks_set_ssx_pdir(Z, A, C, duv, &err);
    EXPECT_EQ(err, 1) << "no direction";
    EXPECT_EQ(ErrorLog::location, 4);
    EXPECT_EQ(duv[0], 9.0);
}

TEST(SurfaceDirectionsTest, IntersectionDirectionOfTwoPlanes)
{
    const double A[3] = {0, 0, 2}, B[3] = {0, 3, 0}, C[3] = {0, 0, -1};
    double T[3] = {9, 9, 9};
    EXPECT_EQ(ks_set_ssx_dir(A, B, T), 0);
    EXPECT_EQ(T[0], -1.0) << "unit (0, 0, 2) x (0, 3, 0)";
    EXPECT_EQ(T[1], 0.0);
    EXPECT_EQ(T[2], 0.0);
    EXPECT_EQ(ks_set_ssx_dir(A, A, T), 1) << "same normals";
    EXPECT_EQ(T[0], 0.0);
    EXPECT_EQ(T[1], 0.0);
    EXPECT_EQ(T[2], 0.0);
    EXPECT_EQ(ks_set_ssx_dir(A, C, T), -1) << "opposite normals";
}

// A pair (d1, d2) of unit directions with d1[0], d2[0] >= 0, d2
// counter-clockwise from d1.
void expect_convention(const double *d1, const double *d2)
{
    EXPECT_NEAR(std::hypot(d1[0], d1[1]), 1.0, 1e-15);
    EXPECT_NEAR(std::hypot(d2[0], d2[1]), 1.0, 1e-15);
    EXPECT_GE(d1[0], 0.0);
    EXPECT_GE(d2[0], 0.0);
    EXPECT_GT(d1[0] * d2[1] - d1[1] * d2[0], 0.0);
}

// Whether (du, dv) is a root of a du^2 + b du dv + c dv^2 (relative to the
// coefficients' size).
double form_value(double a, double b, double c, const double *d)
{
    return (a * d[0] * d[0] + b * d[0] * d[1] + c * d[1] * d[1]) /
           (std::fabs(a) + std::fabs(b) + std::fabs(c));
}

TEST(SurfaceDirectionsTest, PrincipalDirectionsSolveTheirQuadratic)
{
    struct Case {
        double E, F, G, L, M, Nn;
        int count;
    };
    const Case cases[] = {
        {1, 0, 1, 2, 0, 2, 2},      // umbilic: the axes
        {1, 0, 1, 0, 0, 0, 2},      // plane
        {1, 0.3, 2, 1, 0.5, -1, 2}, // general, all coefficients present
        {2, 0, 1, 1, 0.7, 0, 2},    // |h| < |l|
        {1, 0.5, 1, 1, 0.5, 1, 2},  // umbilic with skew partials
        {1, 0, 4, 3, 0, -2, 2},     // orthogonal saddle
        {3, 1, 1, 0, 0, 1, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.L);
        double d1[2] = {9, 9}, d2[2] = {9, 9};
        int status = 7;
        const int n = ks_set_princ_pdir(c.E, c.F, c.G, c.L, c.M, c.Nn, d1, d2, &status);
        EXPECT_EQ(status, 0);
        ASSERT_EQ(n, c.count);
        expect_convention(d1, d2);
        const double h = c.F * c.Nn - c.G * c.M, l = c.E * c.M - c.F * c.L;
        const double a = c.E * c.Nn - c.G * c.L;
        if (std::fabs(h) + std::fabs(l) + std::fabs(a) > 1e-12) {
            EXPECT_NEAR(form_value(l, a, h, d1), 0.0, 1e-14);
            EXPECT_NEAR(form_value(l, a, h, d2), 0.0, 1e-14);
        }
        // Principal directions are conjugate in the first form's metric.
        const double I12 = c.E * d1[0] * d2[0] + c.F * (d1[0] * d2[1] + d1[1] * d2[0]) +
                           c.G * d1[1] * d2[1];
        if (std::fabs(h) + std::fabs(l) + std::fabs(a) > 1e-12) {
            EXPECT_NEAR(I12, 0.0, 1e-14);
        }
    }
    // Forms that are no surface's reach the other branches.  A double
    // root: h = l = 1, a = 2.
    double d1[2], d2[2] = {9, 9};
    int status = 7;
    EXPECT_EQ(ks_set_princ_pdir(-1, 0, 1, -1, -1, -1, d1, d2, &status), 1);
    EXPECT_EQ(status, 0);
    EXPECT_NEAR(d1[0], std::sqrt(0.5), 1e-15);
    EXPECT_NEAR(d1[1], -std::sqrt(0.5), 1e-15);
    EXPECT_EQ(d2[0], 9.0);
    // No real roots: h = l = 1, a = 0.
    d1[0] = 9;
    EXPECT_EQ(ks_set_princ_pdir(-1, 0, 1, 1, -1, -1, d1, d2, &status), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(d1[0], 9.0);
    // h = 0, a = 0, l = 1: the single direction (0, 1).
    EXPECT_EQ(ks_set_princ_pdir(1, 1, 0, 0, 1, 0, d1, d2, &status), 1);
    EXPECT_EQ(d1[0], 0.0);
    EXPECT_EQ(d1[1], 1.0);
}

TEST(SurfaceDirectionsTest, AsymptoticDirectionsByCase)
{
    struct Case {
        double L, M, Nn;
        int count;
    };
    const Case cases[] = {
        {0, 0, 0, 0},      // planar point
        {1, 0, 1, 0},      // elliptic
        {2, 0, -2, 2},     // saddle
        {0, 1, 0, 2},      // the axes
        {0, 0, 1, 1},      // double (1, 0)
        {1, 0, 0, 1},      // double (0, 1)
        {0, 1, 3, 2},      // L small
        {3, 1, 0, 2},      // Nn small
        {1, 1, 1, 1},      // double, M^2 = L Nn
        {1, 3, -2, 2},     // general, |L| < |Nn|
        {-4, 1, 0.5, 2},   // general, |L| > |Nn|
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.L * 100 + c.M * 10 + c.Nn);
        double d1[2] = {9, 9}, d2[2] = {9, 9};
        int status = 7;
        const int n = ks_set_asym_pdir(c.L, c.M, c.Nn, d1, d2, &status);
        EXPECT_EQ(status, 0);
        ASSERT_EQ(n, c.count);
        if (n >= 1) {
            EXPECT_NEAR(form_value(c.L, 2 * c.M, c.Nn, d1), 0.0, 1e-14);
        }
        if (n == 2) {
            EXPECT_NEAR(form_value(c.L, 2 * c.M, c.Nn, d2), 0.0, 1e-14);
            expect_convention(d1, d2);
        } else {
            EXPECT_EQ(d2[0], 9.0) << "second left alone";
        }
        if (n == 0) {
            EXPECT_EQ(d1[0], 9.0);
        }
    }
}

// The tangent-plane analysis at (u, v) of a surface, with the patch found
// first.
struct TanPl {
    double P[3], Su[3], Sv[3], N[3];
    double k[2] = {7, 7};
    double pdir[2][3], pduv[2][2];
    double adir[2][3], aduv[2][2];
    int err = 9;
    int result = 99;
};

TanPl analyse(ks_surface *s, double u, double v, ks_surface *pow = nullptr)
{
    TanPl t;
    for (auto *a : {&t.pdir[0][0], &t.pdir[1][0], &t.adir[0][0], &t.adir[1][0]})
        a[0] = a[1] = a[2] = 9;
    for (auto *a : {&t.pduv[0][0], &t.pduv[1][0], &t.aduv[0][0], &t.aduv[1][0]})
        a[0] = a[1] = 9;
    double uv[2] = {u, v};
    ks_spoint c0, c1, c2;
    ks_set_sp1(&c0, &c1, &c2, t.P, t.Su, t.Sv);
    ks_srfd d;
    ks_set_srfdat(s, uv, t.P, t.Su, t.Sv, t.N, &c0, nullptr, &d);
    ks_find_snode(u, v, s);
    t.result = ks_set_tan_pl(&d, pow, t.k, t.pdir, t.pduv, t.adir, t.aduv, &t.err);
    return t;
}

double dot3(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Normal curvature of the parameter direction duv from the partials,
// evaluated afresh.
double normal_curvature(ks_surface *s, double u, double v, const double *duv)
{
    double P[3], Su[3], Sv[3], Suu[3], Suv[3], Svv[3];
    EXPECT_GE(ks_eval_srf_2(u, v, s, P, Su, Sv, Suu, Suv, Svv), 0);
    double N[3] = {Su[1] * Sv[2] - Su[2] * Sv[1], Su[2] * Sv[0] - Su[0] * Sv[2],
                   Su[0] * Sv[1] - Su[1] * Sv[0]};
    const double n = std::sqrt(dot3(N, N));
    for (double &c : N)
        c /= n;
    const double a = duv[0], b = duv[1];
    double D[3], D2[3];
    for (int c = 0; c < 3; ++c) {
        D[c] = a * Su[c] + b * Sv[c];
        D2[c] = a * a * Suu[c] + 2 * a * b * Suv[c] + b * b * Svv[c];
    }
    return dot3(N, D2) / dot3(D, D);
}

TEST(SurfaceDirectionsTest, SphereIsUmbilicAndElliptic)
{
    SurfacePtr s = anasrf::sphere();
    for (const auto &uv : {std::pair<double, double>{0.1, 0.3}, {0.6, 0.55}, {0.25, 0.5},
                           {0.9, 0.8}}) {
        SCOPED_TRACE(uv.first);
        TanPl t = analyse(s.get(), uv.first, uv.second);
        EXPECT_EQ(t.result, 1);
        EXPECT_EQ(t.err, 0);
        EXPECT_NEAR(std::fabs(t.k[0]), 1.0, 1e-12) << "unit radius";
        EXPECT_NEAR(t.k[1], t.k[0], 1e-12);
        // The record's normal is the radial direction (up to orientation).
        EXPECT_NEAR(std::fabs(dot3(t.N, t.P)), 1.0, 1e-12);
        EXPECT_EQ(t.pduv[0][0], 1.0);
        EXPECT_EQ(t.pduv[0][1], 0.0);
        EXPECT_EQ(t.pduv[1][0], 0.0);
        EXPECT_EQ(t.pduv[1][1], 1.0);
        EXPECT_NEAR(dot3(t.pdir[0], t.pdir[1]), 0.0, 1e-12);
        EXPECT_NEAR(dot3(t.pdir[0], t.N), 0.0, 1e-12);
        EXPECT_EQ(t.adir[0][0], 9.0) << "no asymptotic directions";
        EXPECT_EQ(t.aduv[0][0], 9.0);
        // Curvature sign: k N points to the centre.
        EXPECT_NEAR(t.k[0] * dot3(t.N, t.P), -1.0, 1e-12);
    }
}

TEST(SurfaceDirectionsTest, PlaneHasNoAsymptoticDirections)
{
    SurfacePtr s =
        anasrf::plane(KS_PLANE, {0, 0, 0, 2, 0, 1, 0, 3, 1, 2, 3, 2});
    TanPl t = analyse(s.get(), 0.4, 0.7);
    EXPECT_EQ(t.result, 0);
    EXPECT_EQ(t.err, 0);
    EXPECT_EQ(t.k[0], 0.0);
    EXPECT_EQ(t.k[1], 0.0);
    EXPECT_EQ(t.pduv[0][0], 1.0);
    EXPECT_EQ(t.pduv[0][1], 0.0);
    EXPECT_EQ(t.pduv[1][0], 0.0);
    EXPECT_EQ(t.pduv[1][1], 1.0);
    EXPECT_EQ(t.adir[0][0], 9.0);
    EXPECT_EQ(t.adir[1][0], 9.0);
    EXPECT_EQ(t.aduv[0][0], 9.0);
    // The unit normal of the plane through (0,0,0), (2,0,1), (0,3,1).
    const double n[3] = {-3, -2, 6};
    EXPECT_NEAR(std::fabs(dot3(t.N, n)), 7.0, 1e-12);
}

// z = x^2 - y^2 over [-1, 1]^2 as one biquadratic patch with x = u, y = v.
SurfacePtr saddle()
{
    const double a[3] = {1, -1, 1}; // u^2 on [-1, 1] in Bernstein form
    std::vector<double> pts;
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i)
            pts.insert(pts.end(), {double(i - 1), double(j - 1), a[i] - a[j]});
    return srftest::surface(3, 2, 2, {-1, -1, 1, 1}, {-1, -1, 1, 1}, pts);
}

TEST(SurfaceDirectionsTest, SaddleIsHyperbolicWithTwoAsymptoticDirections)
{
    SurfacePtr s = saddle();
    for (const auto &xy : {std::pair<double, double>{0, 0}, {0.3, -0.2}, {-0.7, 0.5}}) {
        const double x = xy.first, y = xy.second;
        SCOPED_TRACE(x);
        TanPl t = analyse(s.get(), x, y);
        EXPECT_EQ(t.result, -1);
        EXPECT_EQ(t.err, 0);
        EXPECT_NEAR(t.P[2], x * x - y * y, 1e-14);
        // Monge patch z = f(x, y): with W = 1 + fx^2 + fy^2 and the normal
        // (-fx, -fy, 1) / sqrt(W), K = (fxx fyy - fxy^2) / W^2 and
        // 2H = ((1 + fy^2) fxx + (1 + fx^2) fyy) / W^1.5 (fxy = 0).
        const double fx = 2 * x, fy = -2 * y, W = 1 + fx * fx + fy * fy;
        EXPECT_GT(t.N[2], 0.0) << "N = Su x Sv points up";
        EXPECT_NEAR(t.k[0] * t.k[1], -4.0 / (W * W), 1e-12);
        EXPECT_NEAR(t.k[0] + t.k[1], (2 * (1 + fy * fy) - 2 * (1 + fx * fx)) / std::pow(W, 1.5),
                    1e-12);
        // The asymptotic directions: zero normal curvature, and in the
        // plane of x and y along the diagonals (fxx dx^2 + fyy dy^2 = 0).
        for (int i = 0; i < 2; ++i) {
            EXPECT_NEAR(normal_curvature(s.get(), x, y, t.aduv[i]), 0.0, 1e-12) << i;
            EXPECT_NEAR(std::fabs(t.adir[i][0]), std::fabs(t.adir[i][1]), 1e-12) << i;
            EXPECT_NEAR(dot3(t.adir[i], t.adir[i]), 1.0, 1e-12);
            EXPECT_NEAR(dot3(t.adir[i], t.N), 0.0, 1e-12);
        }
        // Principal curvatures are the normal curvatures of their
        // directions, and the directions are orthogonal in 3-D.
        for (int i = 0; i < 2; ++i)
            EXPECT_NEAR(normal_curvature(s.get(), x, y, t.pduv[i]), t.k[i], 1e-12) << i;
        EXPECT_NEAR(dot3(t.pdir[0], t.pdir[1]), 0.0, 1e-12);
    }
}

TEST(SurfaceDirectionsTest, TorusAndCylinderCurvaturesMatchClosedForms)
{
    const double R = 3, r = 1;
    SurfacePtr s = anasrf::torus(R, r);
    for (double v : {0.0, 0.1, 0.2, 0.3, 0.45, 0.5, 0.6, 0.9}) {
        SCOPED_TRACE(v);
        TanPl t = analyse(s.get(), 0.35, v);
        ASSERT_EQ(t.err, 0);
        const double rho = std::hypot(t.P[0], t.P[1]);
        const double cphi = (rho - R) / r;
        // Outward normal of the tube and its sign against N.
        const double C[3] = {R * t.P[0] / rho, R * t.P[1] / rho, 0};
        const double out[3] = {t.P[0] - C[0], t.P[1] - C[1], t.P[2] - C[2]};
        const double sgn = dot3(t.N, out) > 0 ? 1.0 : -1.0;
        // u runs around the axis (parallels), v around the tube.
        EXPECT_NEAR(t.k[0], -sgn * cphi / rho, 1e-12);
        EXPECT_NEAR(t.k[1], -sgn / r, 1e-12);
        EXPECT_EQ(t.pduv[0][0], 1.0);
        EXPECT_EQ(t.pduv[1][1], 1.0);
        const int expect = std::fabs(cphi) < 1e-12 ? 0 : (cphi > 0 ? 1 : -1);
        EXPECT_EQ(t.result, expect);
    }
    // The cylinder (no type recorded): curvatures 0 along the rulings and 1
    // across, a parabolic point.
    SurfacePtr c = srftest::cylinder();
    TanPl t = analyse(c.get(), 0.3, 0.4);
    EXPECT_EQ(t.result, 0);
    EXPECT_EQ(t.err, 0);
    EXPECT_NEAR(std::fabs(t.k[0]), 1.0, 1e-12);
    EXPECT_EQ(t.k[1], 0.0);
    EXPECT_NEAR(std::fabs(t.pdir[1][2]), 1.0, 1e-12) << "ruling along z";
    // One asymptotic direction (the double one), along the ruling.
    EXPECT_EQ(t.aduv[0][0], 0.0);
    EXPECT_EQ(t.aduv[0][1], 1.0);
    EXPECT_EQ(t.aduv[1][0], 9.0);
}

TEST(SurfaceDirectionsTest, TangentPlaneThroughABiPowerSurface)
{
    // The saddle's patch in power basis over [0, 1]^2: x = 2s - 1,
    // y = 2r - 1, z = x^2 - y^2 = 4s^2 - 4s - 4r^2 + 4r; the coefficient of
    // s^i r^j at pts[j][i].
    double c[3][3][3] = {};
    c[0][0][0] = -1;
    c[0][1][0] = 2;
    c[0][0][1] = -1;
    c[1][0][1] = 2;
    c[0][1][2] = -4;
    c[0][2][2] = 4;
    c[1][0][2] = 4;
    c[2][0][2] = -4;
    std::vector<double> pts;
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i)
            pts.insert(pts.end(), {c[j][i][0], c[j][i][1], c[j][i][2]});
    SurfacePtr bipow = srftest::surface(3, 2, 2, {0, 0, 1, 1}, {0, 0, 1, 1}, pts);
    bipow->stype = KS_POWER01;
    SurfacePtr s = saddle();
    TanPl a = analyse(s.get(), 0.3, -0.2);
    TanPl b = analyse(s.get(), 0.65, 0.4, bipow.get());
    EXPECT_EQ(b.result, -1);
    EXPECT_EQ(b.err, 0);
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(b.P[c], a.P[c], 1e-14) << c;
    // Derivatives differ by the factor 2 of the parameter change, the
    // curvatures and unit directions do not.
    EXPECT_NEAR(b.k[0], a.k[0], 1e-12);
    EXPECT_NEAR(b.k[1], a.k[1], 1e-12);
    for (int i = 0; i < 2; ++i)
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(b.pdir[i][c], a.pdir[i][c], 1e-12);
            EXPECT_NEAR(b.adir[i][c], a.adir[i][c], 1e-12);
        }
}

TEST(SurfaceDirectionsTest, TangentPlaneWithoutMemoryForTheTypeRecord)
{
    // The analysis allocates nothing itself; when the surface's type record
    // cannot be built it works on the plain forms and still finds the
    // sphere's equal curvatures.
    KsCountingMemory mem;
    SurfacePtr s = anasrf::sphere();
    mem.refuse_allocations(true);
    TanPl t = analyse(s.get(), 0.6, 0.55);
    mem.refuse_allocations(false);
    EXPECT_GT(mem.refusals(), 0) << "the type record was asked for";
    EXPECT_EQ(t.result, 1);
    EXPECT_EQ(t.err, 0);
    EXPECT_NEAR(t.k[0], t.k[1], 1e-12);
    EXPECT_NEAR(std::fabs(t.k[0]), 1.0, 1e-12);
    s.reset();
    EXPECT_EQ(mem.allocations(), mem.frees());
}

TEST(SurfaceDirectionsTest, TangentPlaneFailures)
{
    // Null record or surface: 0 with no error.
    int err = 5;
    EXPECT_EQ(ks_set_tan_pl(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &err),
              0);
    EXPECT_EQ(err, 0);
    // A collapsed edge (both v-rows at one point along u = 0... the sphere's
    // pole): no tangent plane.
    SurfacePtr s = anasrf::sphere();
    TanPl t = analyse(s.get(), 0.3, 0.0);
    EXPECT_EQ(t.result, 0);
    EXPECT_EQ(t.err, 0);
    EXPECT_EQ(t.k[0], 7.0) << "left alone";
    EXPECT_EQ(t.pdir[0][0], 9.0);
    // A 2-D surface has no normal.
    SurfacePtr flat =
        srftest::surface(2, 1, 1, {0, 1}, {0, 1}, {0, 0, 1, 0, 0, 1, 1, 1});
    t = analyse(flat.get(), 0.5, 0.5);
    EXPECT_EQ(t.result, 0);
    EXPECT_EQ(t.err, 0);
}

TEST(SurfaceDirectionsTest, DirectionsMappedBetweenSpaceAndParameters)
{
    SurfacePtr s = saddle();
    const double u = 0.3, v = -0.2, duv[2] = {0.6, 0.8};
    double P[3], T[3];
    ASSERT_EQ(ks_srf_duv_map_dV(s.get(), u, v, duv, P, T), 1);
    EXPECT_NEAR(P[2], u * u - v * v, 1e-14);
    // Su = (1, 0, 2u), Sv = (0, 1, -2v).
    const double D[3] = {0.6, 0.8, 0.6 * 2 * u - 0.8 * 2 * v};
    const double n = std::sqrt(dot3(D, D));
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(T[c], D[c] / n, 1e-14);
    double back[2] = {9, 9};
    int err = 5;
    ASSERT_EQ(ks_srf_dV_map_duv(s.get(), T, u, v, back, &err), 1);
    EXPECT_EQ(err, 0);
    EXPECT_NEAR(back[0], 0.6, 1e-14);
    EXPECT_NEAR(back[1], 0.8, 1e-14);
    // Along the normal nothing maps.
    double N[3] = {-2 * u, 2 * v, 1};
    back[0] = 9;
    EXPECT_EQ(ks_srf_dV_map_duv(s.get(), N, u, v, back, &err), 0);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(back[0], 9.0);
    const double zero[2] = {0, 0};
    T[0] = 5;
    EXPECT_EQ(ks_srf_duv_map_dV(s.get(), u, v, zero, P, T), 0);
    EXPECT_EQ(T[0], 5.0);
    EXPECT_EQ(ks_srf_duv_map_dV(nullptr, u, v, duv, P, T), 0);
    EXPECT_EQ(ks_srf_dV_map_duv(nullptr, T, u, v, back, &err), 0);
}

} // namespace
