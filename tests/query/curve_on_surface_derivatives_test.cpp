// Derivatives of curves on and between surfaces, checked against closed
// forms and central differences; directions leaving surface poles.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "derivative_grid_fixtures.h"
#include "ks_test.h"
#include "object/model/temp_pools.h"
#include "core/tolerance.h"
#include "eval/compact/compact_eval.h"
#include "point_chain.h"
#include "query/derivatives/curve_on_surface_derivatives.h"
#include "surface_fixtures.h"

namespace {

using dgrid::Grid;
using dgrid::fill_wavy;
using dgrid::wavy;

// ---------------------------------------------------------------- chain rule

// Derivative k at t of the polynomial c[0] + c[1] t + ... + c[n-1] t^(n-1).
double poly_derivative(const double *c, int n, double t, int k)
{
    double s = 0.0;
    for (int p = k; p < n; ++p) {
        double f = 1.0;
        for (int q = 0; q < k; ++q)
            f *= p - q;
        s += c[p] * f * std::pow(t, p - k);
    }
    return s;
}

// The parameter curve u(t) = 0.3 + 0.5 t + 0.2 t^2 - 0.1 t^4,
// v(t) = 0.1 - 0.4 t + 0.3 t^3: derivative k at t.
double pu(double t, int k)
{
    const double c[5] = {0.3, 0.5, 0.2, 0.0, -0.1};
    return poly_derivative(c, 5, t, k);
}
double pv(double t, int k)
{
    const double c[5] = {0.1, -0.4, 0.0, 0.3, 0.0};
    return poly_derivative(c, 5, t, k);
}

// K(t) = wavy(u(t), v(t)) and its derivatives 0 .. n by ks_D2_crv_srf.
std::vector<std::vector<double>> curve_on_wavy(double t, int n)
{
    Grid S;
    fill_wavy(S, pu(t, 0), pv(t, 0));
    PointChain uv(n, 2), K(n, 3);
    for (int k = 0; k <= n; ++k) {
        uv.v[k][0] = pu(t, k);
        uv.v[k][1] = pv(t, k);
    }
    ks_D2_crv_srf(uv.head(), S.root(), K.head(), n, 3);
    return K.v;
}

TEST(CurveOnSurfaceDerivatives, ChainRuleAgreesWithDifferences)
{
    const double t = 0.35, h = 1e-4;
    const auto K = curve_on_wavy(t, 4);
    const auto Kp = curve_on_wavy(t + h, 4), Km = curve_on_wavy(t - h, 4);
    double P[3];
    wavy(pu(t, 0), pv(t, 0), 0, 0, P);
    for (int e = 0; e < 3; ++e)
        EXPECT_NEAR(K[0][e], P[e], 1e-15);
    for (int k = 1; k <= 4; ++k)
        for (int e = 0; e < 3; ++e) {
            const double fd = (Kp[k - 1][e] - Km[k - 1][e]) / (2 * h);
            EXPECT_NEAR(K[k][e], fd, 1e-6 * (1 + std::fabs(fd))) << "order " << k << " " << e;
        }
}

// A bicubic Bezier patch with an uneven net, evaluated by the kernel.
SurfacePtr bumpy_patch()
{
    std::vector<double> pts;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            pts.insert(pts.end(), {double(i), double(j), std::sin(1.7 * i + 0.9 * j * j)});
    return srftest::surface(3, 3, 3, {0, 0, 0, 1, 1, 1}, {0, 0, 0, 1, 1, 1}, pts);
}

// The kernel's own derivatives of the surface at (u, v) into a grid.
void kernel_grid(ks_surface *s, double u, double v, int n, Grid &g)
{
    std::vector<double *> out;
    for (int t = 0; t <= n; ++t)
        for (int j = 0; j <= t; ++j)
            out.push_back(g.at(t - j, j)); // total order, rising v-order
    ASSERT_GE(ks_eval2_n(u, v, reinterpret_cast<ks_ob *>(s), 1, n, out.data()), 0);
}

TEST(CurveOnSurfaceDerivatives, DiagonalAndStraightParameterLines)
{
    SurfacePtr s = bumpy_patch();
    Grid S;
    kernel_grid(s.get(), 0.4, 0.3, 3, S);
    // u = t, v = t: K''' = Suuu + 3 Suuv + 3 Suvv + Svvv.
    PointChain diag({{0.4, 0.3}, {1, 1}, {0, 0}, {0, 0}}), K(3, 3);
    ks_D2_crv_srf(diag.head(), S.root(), K.head(), 3, 3);
    for (int e = 0; e < 3; ++e) {
        const double want =
            S.at(3, 0)[e] + 3 * S.at(2, 1)[e] + 3 * S.at(1, 2)[e] + S.at(0, 3)[e];
        EXPECT_NEAR(K[3][e], want, 1e-12 * (1 + std::fabs(want))) << e;
        EXPECT_NEAR(K[2][e], S.at(2, 0)[e] + 2 * S.at(1, 1)[e] + S.at(0, 2)[e], 1e-12) << e;
        EXPECT_NEAR(K[1][e], S.at(1, 0)[e] + S.at(0, 1)[e], 1e-14) << e;
    }
    // u = t, v = const: K''' = Suuu exactly.
    PointChain line({{0.4, 0.3}, {1, 0}, {0, 0}, {0, 0}}), L(3, 3);
    ks_D2_crv_srf(line.head(), S.root(), L.head(), 3, 3);
    for (int e = 0; e < 3; ++e) {
        EXPECT_EQ(L[3][e], S.at(3, 0)[e]);
        EXPECT_EQ(L[0][e], S.at(0, 0)[e]);
    }
}

TEST(CurveOnSurfaceDerivatives, OrdersAboveFourAreZero)
{
    Grid S;
    fill_wavy(S, pu(0.0, 0), pv(0.0, 0));
    PointChain uv(6, 2), K(6, 3);
    for (int k = 0; k <= 6; ++k) {
        uv.v[k][0] = pu(0.0, k);
        uv.v[k][1] = pv(0.0, k);
    }
    ks_D2_crv_srf(uv.head(), S.root(), K.head(), 6, 3);
    const auto ref = curve_on_wavy(0.0, 4);
    for (int k = 0; k <= 4; ++k)
        for (int e = 0; e < 3; ++e)
            EXPECT_EQ(K[k][e], ref[k][e]);
    for (int k = 5; k <= 6; ++k)
        for (int e = 0; e < 3; ++e)
            EXPECT_EQ(K[k][e], 0.0) << k;
}

TEST(CurveOnSurfaceDerivatives, DimensionLimitsTheCoordinatesWritten)
{
    Grid S;
    fill_wavy(S, pu(0.0, 0), pv(0.0, 0));
    PointChain uv({{pu(0.0, 0), pv(0.0, 0)}, {pu(0.0, 1), pv(0.0, 1)}, {pu(0.0, 2), pv(0.0, 2)}});
    PointChain K(2, 3);
    ks_D2_crv_srf(uv.head(), S.root(), K.head(), 2, 2);
    const auto ref = curve_on_wavy(0.0, 2);
    for (int k = 0; k <= 2; ++k) {
        EXPECT_DOUBLE_EQ(K[k][0], ref[k][0]);
        EXPECT_DOUBLE_EQ(K[k][1], ref[k][1]);
        EXPECT_EQ(K[k][2], 999.0);
    }
    // A chain too short for the order is not written at all.
    PointChain shortK(1, 3);
    ks_D2_crv_srf(uv.head(), S.root(), shortK.head(), 2, 3);
    EXPECT_EQ(shortK[0][0], 999.0);
}

// ---------------------------------------------------------- normal projection

// The sphere of radius R about the origin, S = R (cos v cos u, cos v sin u,
// sin v): its partials in closed form.
void sphere(double R, double u, double v, int i, int j, double *out)
{
    const double h = M_PI / 2;
    out[0] = R * std::cos(u + i * h) * std::cos(v + j * h);
    out[1] = R * std::sin(u + i * h) * std::cos(v + j * h);
    out[2] = i == 0 ? R * std::sin(v + j * h) : 0.0;
}

void fill_sphere(Grid &g, double R, double u, double v)
{
    for (int i = 0; i < dgrid::kSide; ++i)
        for (int j = 0; i + j < dgrid::kSide; ++j)
            sphere(R, u, v, i, j, g.at(i, j));
}

// The space curve K(t) and its derivatives.
void space_curve(double t, int k, double *K)
{
    const double c[3][4] = {{2.0, 0.3, 0.0, 0.0}, {0.5, 1.0, 0.2, 0.0}, {0.4, -0.5, 0.0, 0.1}};
    for (int e = 0; e < 3; ++e)
        K[e] = poly_derivative(c[e], 4, t, k);
}

struct Projection {
    std::vector<std::vector<double>> uv, F, off;
};

// The projection of K onto the sphere of radius 1.5 at t: the foot is
// radial, (u, v) = (atan2(y, x), asin(z / |K|)).
Projection project_on_sphere(double t, int n)
{
    const double R = 1.5;
    double P[3];
    space_curve(t, 0, P);
    const double u = std::atan2(P[1], P[0]);
    const double v = std::asin(P[2] / std::sqrt(P[0] * P[0] + P[1] * P[1] + P[2] * P[2]));
    Grid S;
    fill_sphere(S, R, u, v);
    PointChain K(n, 3), uv(n, 2), F(n, 3), off(n, 3);
    for (int k = 0; k <= n; ++k)
        space_curve(t, k, K.v[k].data());
    uv.v[0] = {u, v};
    ks_D_prj_cv_sf_nm(K.head(), S.root(), uv.head(), F.head(), off.head(), n);
    return {uv.v, F.v, off.v};
}

TEST(CurveOnSurfaceDerivatives, NormalProjectionOntoSphereIsRadial)
{
    const double t = 0.2, h = 1e-4, R = 1.5;
    const Projection p = project_on_sphere(t, 3);
    const Projection pp = project_on_sphere(t + h, 3), pm = project_on_sphere(t - h, 3);
    // F = R K / |K| in closed form, its first derivative by differences.
    auto radial = [&](double s, double *F) {
        double K[3];
        space_curve(s, 0, K);
        const double l = std::sqrt(K[0] * K[0] + K[1] * K[1] + K[2] * K[2]);
        for (int e = 0; e < 3; ++e)
            F[e] = R * K[e] / l;
    };
    double F0[3], Fp[3], Fm[3];
    radial(t, F0);
    radial(t + h, Fp);
    radial(t - h, Fm);
    for (int e = 0; e < 3; ++e) {
        EXPECT_NEAR(p.F[0][e], F0[e], 1e-14);
        EXPECT_NEAR(p.F[1][e], (Fp[e] - Fm[e]) / (2 * h), 1e-7) << e;
        for (int k = 2; k <= 3; ++k) {
            const double fd = (pp.F[k - 1][e] - pm.F[k - 1][e]) / (2 * h);
            EXPECT_NEAR(p.F[k][e], fd, 1e-6 * (1 + std::fabs(fd))) << k << " " << e;
        }
        for (int k = 0; k <= 3; ++k) {
            double K[3];
            space_curve(t, k, K);
            EXPECT_NEAR(p.off[k][e], p.F[k][e] - K[e], 1e-14) << k;
        }
    }
    // The parameter derivatives: u' from the closed-form foot, higher ones
    // from the differences of the lower.
    for (int c = 0; c < 2; ++c) {
        EXPECT_NEAR(p.uv[1][c], (pp.uv[0][c] - pm.uv[0][c]) / (2 * h), 1e-7) << c;
        for (int k = 2; k <= 3; ++k) {
            const double fd = (pp.uv[k - 1][c] - pm.uv[k - 1][c]) / (2 * h);
            EXPECT_NEAR(p.uv[k][c], fd, 1e-6 * (1 + std::fabs(fd))) << k << " " << c;
        }
    }
}

// Order 0 asks for the foot and offset alone: the second partials are not in
// the table then and must not be read.
TEST(CurveOnSurfaceDerivatives, OrderZeroGivesTheFootAlone)
{
    const double t = 0.35, R = 1.5;
    const Projection p = project_on_sphere(t, 0);
    double K[3];
    space_curve(t, 0, K);
    const double l = std::sqrt(K[0] * K[0] + K[1] * K[1] + K[2] * K[2]);
    for (int e = 0; e < 3; ++e) {
        EXPECT_NEAR(p.F[0][e], R * K[e] / l, 1e-14) << e;
        EXPECT_NEAR(p.off[0][e], R * K[e] / l - K[e], 1e-14) << e;
    }
}

TEST(CurveOnSurfaceDerivatives, ProjectionOfPlanarCurveOntoItsPlane)
{
    // The plane S = O + u A + v B (skew partials) and a cubic in it.
    const double O[3] = {1, 2, 3}, A[3] = {1, 0.5, 0}, B[3] = {0.3, 1, 0.7};
    const double a[4] = {0.2, 1.0, -0.5, 0.3}, b[4] = {-0.1, 0.4, 0.6, -0.2}; // u(t), v(t)
    const double t = 0.6;
    auto param = [&](const double *c, int k) { return poly_derivative(c, 4, t, k); };
    PointChain K(3, 3), uv(3, 2), F(3, 3), off(3, 3);
    for (int k = 0; k <= 3; ++k)
        for (int e = 0; e < 3; ++e)
            K.v[k][e] = (k == 0 ? O[e] : 0.0) + param(a, k) * A[e] + param(b, k) * B[e];
    Grid S;
    for (int e = 0; e < 3; ++e) {
        S.at(0, 0)[e] = K.v[0][e];
        S.at(1, 0)[e] = A[e];
        S.at(0, 1)[e] = B[e];
    }
    uv.v[0] = {-5.0, -6.0}; // record 0 is not touched
    ks_D_prj_cv_sf_nm(K.head(), S.root(), uv.head(), F.head(), off.head(), 3);
    EXPECT_EQ(uv[0][0], -5.0);
    EXPECT_EQ(uv[0][1], -6.0);
    for (int k = 1; k <= 3; ++k) {
        EXPECT_NEAR(uv[k][0], param(a, k), 1e-13) << k;
        EXPECT_NEAR(uv[k][1], param(b, k), 1e-13) << k;
    }
    for (int k = 0; k <= 3; ++k)
        for (int e = 0; e < 3; ++e) {
            EXPECT_NEAR(F[k][e], K[k][e], 1e-13) << k;
            EXPECT_NEAR(off[k][e], 0.0, 1e-13) << k;
        }
    // Outputs are optional; an order above 3 writes nothing.
    PointChain F2(3, 3), big(4, 3), K4(4, 3);
    ks_D_prj_cv_sf_nm(K.head(), S.root(), nullptr, F2.head(), nullptr, 3);
    EXPECT_NEAR(F2[2][0], K[2][0], 1e-13);
    ks_D_prj_cv_sf_nm(K4.head(), S.root(), nullptr, big.head(), nullptr, 4);
    EXPECT_EQ(big[0][0], 999.0);
}

// ------------------------------------------------------ surface intersection

void plane_grid(Grid &g, const double *P, const double *A, const double *B)
{
    for (int e = 0; e < 3; ++e) {
        g.at(0, 0)[e] = P[e];
        g.at(1, 0)[e] = A[e];
        g.at(0, 1)[e] = B[e];
    }
}

TEST(CurveOnSurfaceDerivatives, OrthogonalPlanesMeetAlongLine)
{
    const double P[3] = {1, 0, 0}, X[3] = {1, 0, 0}, Y[3] = {0, 1, 0}, Z[3] = {0, 0, 1};
    Grid S1, S2;
    plane_grid(S1, P, X, Y); // z = 0
    plane_grid(S2, P, X, Z); // y = 0
    const double qs[2][3] = {{2, 0, 0}, {2, 1, 3}};
    for (const auto &q : qs) {
        PointChain F(2, 3);
        int err = 7;
        ks_D_sxs(S1.root(), S2.root(), F.head(), q, 2, &err);
        EXPECT_EQ(err, 0);
        EXPECT_EQ(F[0], std::vector<double>({1, 0, 0}));
        EXPECT_NEAR(F[1][0], 0.5, 1e-15); // F' = q / |q|^2 along the line
        EXPECT_NEAR(F[1][1], 0.0, 1e-15);
        EXPECT_NEAR(F[1][2], 0.0, 1e-15);
        for (int e = 0; e < 3; ++e)
            EXPECT_NEAR(F[2][e], 0.0, 1e-15);
    }
}

TEST(CurveOnSurfaceDerivatives, SphereMeetsPlaneInCircle)
{
    // Sphere of radius 2 and the plane z = c: the circle of radius r at
    // angle phi, parametrised so that F'.q = 1 and F''.q = 0.
    const double R = 2.0, c = 0.8, r = std::sqrt(R * R - c * c), phi = 0.7;
    const double q[3] = {0.3, 1.0, 0.2};
    Grid S1, S2;
    fill_sphere(S1, R, phi, std::asin(c / R));
    const double P[3] = {r * std::cos(phi), r * std::sin(phi), c};
    const double X[3] = {1, 0, 0}, Y[3] = {0, 1, 0};
    plane_grid(S2, P, X, Y);
    PointChain F(2, 3);
    int err = 0;
    ks_D_sxs(S1.root(), S2.root(), F.head(), q, 2, &err);
    ASSERT_EQ(err, 0);
    const double C1[3] = {-r * std::sin(phi), r * std::cos(phi), 0};
    const double C2[3] = {-r * std::cos(phi), -r * std::sin(phi), 0};
    const double a = C1[0] * q[0] + C1[1] * q[1] + C1[2] * q[2];
    const double b = C2[0] * q[0] + C2[1] * q[1] + C2[2] * q[2];
    for (int e = 0; e < 3; ++e) {
        EXPECT_NEAR(F[0][e], S1.at(0, 0)[e], 1e-15);
        EXPECT_NEAR(F[1][e], C1[e] / a, 1e-13) << e;
        EXPECT_NEAR(F[2][e], (C2[e] * a - C1[e] * b) / (a * a * a), 1e-12) << e;
    }
    // Order 0: the midpoint of the two surface points.
    Grid S3;
    plane_grid(S3, std::vector<double>{P[0] + 0.2, P[1], P[2] - 0.4}.data(), X, Y);
    PointChain M(0, 3);
    ks_D_sxs(S1.root(), S3.root(), M.head(), q, 0, &err);
    EXPECT_EQ(err, 0);
    EXPECT_NEAR(M[0][0], P[0] + 0.1, 1e-15);
    EXPECT_NEAR(M[0][2], P[2] - 0.2, 1e-15);
}

TEST(CurveOnSurfaceDerivatives, ParallelPlanesOrPerpendicularDirectionFail)
{
    const double P[3] = {0, 0, 0}, X[3] = {1, 0, 0}, Y[3] = {0, 1, 0}, Z[3] = {0, 0, 1};
    Grid S1, S2, S3;
    plane_grid(S1, P, X, Y);
    plane_grid(S2, P, Y, X); // the same plane
    plane_grid(S3, P, X, Z);
    const double q[3] = {1, 0, 0};
    PointChain F(2, 3);
    int err = 0;
    ks_D_sxs(S1.root(), S2.root(), F.head(), q, 1, &err);
    EXPECT_NE(err, 0);
    const double qperp[3] = {0, 1, 1}; // perpendicular to the common line
    err = 0;
    ks_D_sxs(S1.root(), S3.root(), F.head(), qperp, 2, &err);
    EXPECT_NE(err, 0);
    EXPECT_EQ(F[1][0], 999.0);
    // Orders above 2 are refused.
    PointChain G(3, 3);
    err = 0;
    ks_D_sxs(S1.root(), S3.root(), G.head(), q, 3, &err);
    EXPECT_NE(err, 0);
    EXPECT_EQ(G[0][0], 999.0);
}

TEST(CurveOnSurfaceDerivatives, IntersectionFollowsReferenceCurve)
{
    // z = 0 and y = 0 meet along the x axis; the reference curve
    // E(t) = (t, 1, t^2) has normal plane (x - t) + 2t (z - t^2) = 0, so the
    // curve is x(t) = t + 2 t^3.
    const double t = 0.5;
    const double P[3] = {t + 2 * t * t * t, 0, 0}, X[3] = {1, 0, 0}, Y[3] = {0, 1, 0},
                 Z[3] = {0, 0, 1};
    Grid S1, S2;
    plane_grid(S1, P, X, Y);
    plane_grid(S2, P, X, Z);
    PointChain E({{t, 1, t * t}, {1, 0, 2 * t}, {0, 0, 2}, {0, 0, 0}});
    PointChain F(2, 3);
    int status = 9;
    ks_D_sxs_prj_cv(S1.root(), S2.root(), E.head(), F.head(), 2, &status);
    EXPECT_EQ(status, 0);
    EXPECT_NEAR(F[0][0], 0.75, 1e-15);
    EXPECT_NEAR(F[1][0], 1 + 6 * t * t, 1e-13);
    EXPECT_NEAR(F[2][0], 12 * t, 1e-12);
    for (int k = 0; k <= 2; ++k) {
        EXPECT_NEAR(F[k][1], 0.0, 1e-14);
        EXPECT_NEAR(F[k][2], 0.0, 1e-14);
    }
    PointChain G(3, 3);
    ks_D_sxs_prj_cv(S1.root(), S2.root(), E.head(), G.head(), 3, &status);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(G[0][0], 999.0);
    // Parallel tangent planes: the surfaces' system is singular.
    Grid S3;
    plane_grid(S3, P, Y, X);
    ks_D_sxs_prj_cv(S1.root(), S3.root(), E.head(), F.head(), 1, &status);
    EXPECT_EQ(status, 1);
}

TEST(CurveOnSurfaceDerivatives, NullInputsWriteNothing)
{
    Grid S;
    fill_wavy(S, 0.1, 0.1);
    PointChain uv(2, 2), K(2, 3);
    ks_D2_crv_srf(nullptr, S.root(), K.head(), 2, 3);
    ks_D2_crv_srf(uv.head(), nullptr, K.head(), 2, 3);
    ks_D2_crv_srf(uv.head(), S.root(), nullptr, 2, 3);
    ks_D2_crv_srf(uv.head(), S.root(), K.head(), -1, 3);
    ks_D_prj_cv_sf_nm(nullptr, S.root(), uv.head(), K.head(), nullptr, 2);
    ks_D_prj_cv_sf_nm(K.head(), nullptr, uv.head(), K.head(), nullptr, 2);
    EXPECT_EQ(K[0][0], 999.0);
    EXPECT_EQ(uv[1][0], 999.0);
    int err = 0;
    const double q[3] = {1, 0, 0};
    ks_D_sxs(nullptr, S.root(), K.head(), q, 1, &err);
    EXPECT_EQ(err, 1);
    err = 0;
    ks_D_sxs(S.root(), S.root(), K.head(), nullptr, 1, &err);
    EXPECT_EQ(err, 1);
    EXPECT_EQ(K[0][0], 999.0);
    int status = 0;
    ks_D_sxs_prj_cv(S.root(), S.root(), nullptr, K.head(), 1, &status);
    EXPECT_EQ(status, 1);
    ks_D_sxs_prj_cv(S.root(), S.root(), K.head(), K.head(), -1, &status);
    EXPECT_EQ(status, 2);
    double u[2], v[2], du[2], dv[2];
    EXPECT_EQ(ks_biBez_sing_duv(nullptr, q, 0, 0, u, v, du, dv), 0);
}

// -------------------------------------------------------------- pole directions

const double kArc[3][3] = {{1, 0, 1}, {1, 1, 1}, {0, 1, 1}};

// C(s) of the quadratic arc through kArc.
void arc(double s, double *C)
{
    const double b[3] = {(1 - s) * (1 - s), 2 * s * (1 - s), s * s};
    for (int e = 0; e < 3; ++e)
        C[e] = b[0] * kArc[0][e] + b[1] * kArc[1][e] + b[2] * kArc[2][e];
}

// Cones v C(u) (apex at the v-min edge, edge 0) and their variants with the
// apex on each other side.
SurfacePtr cone(int edge)
{
    std::vector<double> pts;
    const double apex[3] = {0, 0, 0};
    auto add = [&](const double *p) { pts.insert(pts.end(), p, p + 3); };
    if (edge == 0 || edge == 2) {
        for (int row = 0; row < 2; ++row)
            for (int i = 0; i < 3; ++i)
                add((row == 0) == (edge == 0) ? apex : kArc[i]);
        SurfacePtr s = srftest::surface(3, 2, 1, {0, 0, 1, 1}, {0, 1}, pts);
        s->polev = edge == 0 ? 1 : 2;
        return s;
    }
    for (int j = 0; j < 3; ++j)
        for (int col = 0; col < 2; ++col)
            add((col == 0) == (edge == 3) ? apex : kArc[j]);
    SurfacePtr s = srftest::surface(3, 1, 2, {0, 1}, {0, 0, 1, 1}, pts);
    s->poleu = edge == 3 ? 1 : 2;
    return s;
}

TEST(CurveOnSurfaceDerivatives, ApexOfConeOnEachSide)
{
    const double O[3] = {0, 0, 0};
    const double want_uv[4][2] = {{0.3, 0}, {1, 0.3}, {0.3, 1}, {0, 0.3}};
    const double want_d[4][2] = {{0, 1}, {-1, 0}, {0, -1}, {1, 0}};
    for (int edge = 0; edge < 4; ++edge) {
        SurfacePtr s = cone(edge);
        double T[3];
        arc(0.3, T); // along the ruling at 0.3, away from the apex
        double uv[2] = {9, 9}, duv[2] = {9, 9};
        int err = 5;
        ASSERT_EQ(ks_srf_sing_duv(s.get(), O, T, 0, uv, duv, &err), 1) << edge;
        EXPECT_EQ(err, 0);
        EXPECT_NEAR(uv[0], want_uv[edge][0], 1e-12) << edge;
        EXPECT_NEAR(uv[1], want_uv[edge][1], 1e-12) << edge;
        EXPECT_EQ(duv[0], want_d[edge][0]) << edge;
        EXPECT_EQ(duv[1], want_d[edge][1]) << edge;
        // Out of the domain: the reversed direction follows -T.
        const double mT[3] = {-T[0], -T[1], -T[2]};
        ASSERT_EQ(ks_srf_sing_duv(s.get(), O, mT, 1, uv, duv, &err), 1) << edge;
        EXPECT_EQ(duv[0], -want_d[edge][0]) << edge;
        EXPECT_EQ(duv[1], -want_d[edge][1]) << edge;
        EXPECT_EQ(ks_srf_sing_duv(s.get(), O, T, 1, uv, duv, &err), 0) << edge;
        EXPECT_EQ(ks_srf_sing_duv(s.get(), O, mT, 0, uv, duv, &err), 0) << edge;
    }
}

TEST(CurveOnSurfaceDerivatives, ApexWalkReachesLaterSpans)
{
    // Two spans along the pole edge; the ruling sought lies in the second.
    std::vector<double> pts;
    const double row1[4][3] = {{1, 0, 1}, {1, 0.8, 1}, {0.2, 1, 1}, {-0.5, 1, 1}};
    for (int i = 0; i < 4; ++i)
        pts.insert(pts.end(), {0, 0, 0});
    for (auto &p : row1)
        pts.insert(pts.end(), p, p + 3);
    SurfacePtr s = srftest::surface(3, 2, 1, {0, 0, 0.5, 1, 1}, {0, 1}, pts);
    s->polev = 1;
    const auto T = srftest::eval(s.get(), 0.8, 0.5); // v C(u): along the ruling at 0.8
    const double O[3] = {0, 0, 0};
    ks_snode *cursor = s->node;
    double uv[2], duv[2];
    int err = 0;
    ASSERT_EQ(ks_srf_sing_duv(s.get(), O, T.data(), 0, uv, duv, &err), 1);
    EXPECT_NEAR(uv[0], 0.8, 1e-12);
    EXPECT_EQ(uv[1], 0.0);
    EXPECT_EQ(duv[1], 1.0);
    EXPECT_EQ(s->node, cursor);
}

TEST(CurveOnSurfaceDerivatives, NoPoleOrNoMatchAnswersZero)
{
    SurfacePtr s = cone(0);
    double T[3];
    arc(0.3, T);
    const double O[3] = {0, 0, 0}, away[3] = {0.5, 0.5, 1};
    double uv[2] = {9, 9}, duv[2] = {9, 9};
    int err = 0;
    EXPECT_EQ(ks_srf_sing_duv(s.get(), away, T, 0, uv, duv, &err), 0); // not at the pole
    const double tiny[3] = {1e-17, 0, 0};
    EXPECT_EQ(ks_srf_sing_duv(s.get(), O, tiny, 0, uv, duv, &err), 0);
    const double off_cone[3] = {0, 0, 1}; // no ruling runs along the axis
    EXPECT_EQ(ks_srf_sing_duv(s.get(), O, off_cone, 0, uv, duv, &err), 0);
    s->polev = 0;
    EXPECT_EQ(ks_srf_sing_duv(s.get(), O, T, 0, uv, duv, &err), 0);
    EXPECT_EQ(uv[0], 9.0);
    EXPECT_EQ(duv[0], 9.0);
    EXPECT_EQ(ks_srf_sing_duv(nullptr, O, T, 0, uv, duv, &err), 0);
}

TEST(CurveOnSurfaceDerivatives, PatchSolutionsInBothModes)
{
    SurfacePtr s = cone(0);
    double u[3], v[3], du[3], dv[3];
    // Mode 1: the rulings perpendicular to T = (1, -1, 0): x = y at s = 0.5.
    const double T[3] = {1, -1, 0};
    ASSERT_EQ(ks_biBez_sing_duv(s.get(), T, 1, 0, u, v, du, dv), 1);
    EXPECT_NEAR(u[0], 0.5, 1e-12);
    EXPECT_EQ(v[0], 0.0);
    EXPECT_EQ(du[0], 0.0);
    EXPECT_EQ(dv[0], 1.0);
    // Parallel mode: the ruling along C(0.8), and only that one.
    double C[3];
    arc(0.8, C);
    ASSERT_EQ(ks_biBez_sing_duv(s.get(), C, 0, 0, u, v, du, dv), 1);
    EXPECT_NEAR(u[0], 0.8, 1e-12);
    EXPECT_EQ(ks_biBez_sing_duv(s.get(), C, 0, 4, u, v, du, dv), 0);
    EXPECT_EQ(ks_biBez_sing_duv(s.get(), C, 0, -1, u, v, du, dv), 0);
}

TEST(CurveOnSurfaceDerivatives, RationalConeApex)
{
    // The apex cone over a rational quarter circle at height 1: weights
    // stored with the coordinates.
    const double w = std::sqrt(0.5);
    const double ring[3][4] = {{1, 0, 1, 1}, {1, 1, 1, w}, {0, 1, 1, 1}};
    std::vector<double> pts;
    for (int i = 0; i < 3; ++i)
        pts.insert(pts.end(), {0, 0, 0, ring[i][3]});
    for (auto &p : ring)
        pts.insert(pts.end(), p, p + 4);
    SurfacePtr s = srftest::surface(3, 2, 1, {0, 0, 1, 1}, {0, 1}, pts, 1, 0);
    s->polev = 1;
    const double a = 0.6;
    const double T[3] = {std::cos(a), std::sin(a), 1.0};
    const double O[3] = {0, 0, 0};
    double uv[2], duv[2];
    int err = 0;
    ASSERT_EQ(ks_srf_sing_duv(s.get(), O, T, 0, uv, duv, &err), 1);
    const auto X = srftest::eval(s.get(), uv[0], 0.5);
    EXPECT_NEAR(std::atan2(X[1], X[0]), a, 1e-10);
    EXPECT_EQ(duv[1], 1.0);
}

TEST(CurveOnSurfaceDerivatives, RefusedPatchLeavesNothingBehind)
{
    SurfacePtr s = cone(2);
    double T[3];
    arc(0.3, T);
    const double O[3] = {0, 0, 0};
    ks_bi_Bez_free();
    long refused_runs = 0;
    for (long k = 0; k < 100; ++k) {
        KsCountingMemory mem;
        mem.fail_once(k);
        double uv[2], duv[2];
        int err = 0;
        const int r = ks_srf_sing_duv(s.get(), O, T, 0, uv, duv, &err);
        ks_bi_Bez_free();
        EXPECT_EQ(mem.live(), 0u) << k;
        EXPECT_EQ(mem.wrong_sizes(), 0) << k;
        if (mem.refusals() == 0) {
            EXPECT_EQ(r, 1);
            EXPECT_NEAR(uv[0], 0.3, 1e-12);
            break;
        }
        ++refused_runs;
        EXPECT_EQ(r, 0) << k;
        EXPECT_NE(err, 0) << k;
    }
    EXPECT_GT(refused_runs, 0); // the temporary patch is built here
}

} // namespace
