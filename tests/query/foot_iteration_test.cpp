// Normal and tangent foot iterations on splines and surfaces, and the common
// tangent of two splines.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "analytic_surfaces.h"
#include "cox_de_boor.h"
#include "eval/curve_eval.h"
#include "eval/surface_eval.h"
#include "ks_test.h"
#include "core/tolerance.h"
#include "owned_objects.h"
#include "query/iterations/foot_iteration.h"
#include "spline_fixtures.h"
#include "surface_fixtures.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A circle of radius r about (cx, cy) in four rational quadratic arcs,
// counter-clockwise from angle 0, parameter [0, 1]; 2-D, or 3-D in z = 0.
// At the knot k/4 it passes through angle k * 90 degrees.
SplinePtr circle(double r, double cx, double cy, int dim = 2)
{
    const anasrf::Circle c = anasrf::circle(4);
    std::vector<double> pts;
    for (size_t i = 0; i < c.x.size(); ++i) {
        pts.push_back(cx + r * c.x[i]);
        pts.push_back(cy + r * c.y[i]);
        if (dim == 3)
            pts.push_back(0.0);
        pts.push_back(c.w[i]);
    }
    return SplinePtr(make_spline(dim, 2, 1, 0, c.knots, pts));
}

double dist(const double *a, const double *b, int n)
{
    double s = 0.0;
    for (int i = 0; i < n; ++i)
        s += (a[i] - b[i]) * (a[i] - b[i]);
    return std::sqrt(s);
}

std::vector<double> point_at(ks_spline *bs, double t)
{
    std::vector<double> P(static_cast<size_t>(bs->dim), 0.0);
    EXPECT_EQ(ks_eval_bs_0(t, reinterpret_cast<ks_ob *>(bs), P.data()), 0);
    return P;
}

// The parameters of the grid point (101 x 101 over the domain) nearest Q:
// a start value for the local iterations.
void nearest_grid_uv(ks_surface *s, const double *Q, double *u, double *v)
{
    const double u0 = *s->node0->u, u1 = *s->noden->u, v0 = *s->node0->v, v1 = *s->noden->v;
    double best = 1e300;
    for (int i = 0; i <= 100; ++i)
        for (int j = 0; j <= 100; ++j) {
            const double a = u0 + (u1 - u0) * i / 100.0, b = v0 + (v1 - v0) * j / 100.0;
            double S[3];
            ks_eval_srf_0(a, b, s, S);
            const double d = dist(S, Q, 3);
            if (d < best) {
                best = d;
                *u = a;
                *v = b;
            }
        }
}

// A bilinear plane patch z = 0 over [-2, 2] x [-2, 2] in x, y, parameters
// over [0, 1] (x = -2 + 4u, y = -2 + 4v).
SurfacePtr square()
{
    return srftest::surface(3, 1, 1, {0, 1}, {0, 1}, {-2, -2, 0, 2, -2, 0, -2, 2, 0, 2, 2, 0});
}

// ------------------------------------------------------------ ks_pt_nrm_bs_it

TEST(FootIteration, NormalFootOnCircleMeetsTheRadius)
{
    SplinePtr c = circle(1.0, 0.0, 0.0);
    ASSERT_TRUE(c);
    // P outside and inside the circle at several angles: the foot is the
    // circle point on the ray from the centre through P.
    struct Case {
        double angle, radius, t0;
    } cases[] = {{0.6, 2.0, 0.12}, {2.0, 0.5, 0.30}, {4.0, 3.0, 0.60}, {5.5, 1.5, 0.90}};
    for (const Case &k : cases) {
        const double P[2] = {k.radius * std::cos(k.angle), k.radius * std::sin(k.angle)};
        double t = k.t0;
        ks_cnode *entry = c->node0->next;
        c->node = entry;
        EXPECT_EQ(ks_pt_nrm_bs_it(c.get(), P, &t), 0) << k.angle;
        EXPECT_EQ(c->node, entry) << "the cursor is restored";
        const std::vector<double> F = point_at(c.get(), t);
        EXPECT_NEAR(F[0], std::cos(k.angle), 1e-9) << k.angle;
        EXPECT_NEAR(F[1], std::sin(k.angle), 1e-9) << k.angle;
    }
}

TEST(FootIteration, NormalFootCrossesSpansToDenseSearchAnswer)
{
    // A wavy cubic over five spans; the foot lies in another span than the
    // start.  Truth: dense sampling with the Cox-de Boor basis.
    const std::vector<double> knots = {0, 0, 0, 1, 2, 3, 4, 5, 5, 5};
    const std::vector<double> pts = {0, 0, 1, 2, 2, -1, 3, 1, 4, -2, 5, 0, 6, 1, 7, 0};
    SplinePtr bs(make_spline(2, 3, 0, 0, knots, pts));
    ASSERT_TRUE(bs);
    const CoxDeBoor basis(knots, 3);
    const double P[2] = {5.2, 1.8};
    double best = 1e300, tb = 0.0;
    for (int i = 1; i < 200000; ++i) {
        const double x = 5.0 * i / 200000.0;
        const std::vector<double> Q = basis.point(pts, 2, 0, x);
        const double d = dist(Q.data(), P, 2);
        if (d < best) {
            best = d;
            tb = x;
        }
    }
    double t = tb - 0.6; // one span before the foot's
    ASSERT_EQ(ks_pt_nrm_bs_it(bs.get(), P, &t), 0);
    EXPECT_NEAR(t, tb, 1e-4);
    const std::vector<double> F = point_at(bs.get(), t);
    EXPECT_NEAR(dist(F.data(), P, 2), best, 1e-9);
}

TEST(FootIteration, NormalFootOfPointOnTheCurveIsImmediate)
{
    SplinePtr c = circle(1.0, 0.0, 0.0);
    const double t0 = 0.37;
    const std::vector<double> Q = point_at(c.get(), t0);
    double t = t0;
    EXPECT_EQ(ks_pt_nrm_bs_it(c.get(), Q.data(), &t), 0);
    EXPECT_EQ(t, t0);
}

TEST(FootIteration, NormalFootRefusesBadInput)
{
    SplinePtr c = circle(1.0, 0.0, 0.0);
    const double P[2] = {2.0, 0.0}, Pn[2] = {kNaN, 0.0};
    double t = 0.1;
    EXPECT_EQ(ks_pt_nrm_bs_it(nullptr, P, &t), -1);
    EXPECT_EQ(ks_pt_nrm_bs_it(c.get(), nullptr, &t), -1);
    EXPECT_EQ(ks_pt_nrm_bs_it(c.get(), P, nullptr), -1);
    EXPECT_EQ(ks_pt_nrm_bs_it(c.get(), Pn, &t), -1);
    double tn = kNaN;
    EXPECT_EQ(ks_pt_nrm_bs_it(c.get(), P, &tn), -1);
    EXPECT_EQ(t, 0.1);

    // A spline shrunk to a point has no tangent: an error, t untouched.
    SplinePtr dot(make_spline(2, 1, 0, 0, {0, 1}, {1, 1, 1, 1}));
    ASSERT_TRUE(dot);
    t = 0.5;
    EXPECT_EQ(ks_pt_nrm_bs_it(dot.get(), P, &t), -1);
    EXPECT_EQ(t, 0.5);
}

// ------------------------------------------------------------ ks_pt_tan_bs_it

TEST(FootIteration, TangentFootFromPointToCircle)
{
    // Tangents from (2, 0) touch the unit circle at +-60 degrees; the same
    // in 3-D with P lifted along V, which does not change the answer.
    const double V[3] = {0, 0, 1};
    for (int dim : {2, 3}) {
        SplinePtr c = circle(1.0, 0.0, 0.0, dim);
        ASSERT_TRUE(c);
        const double P[3] = {2.0, 0.0, dim == 3 ? 5.0 : 0.0};
        double t = 0.15;
        EXPECT_EQ(ks_pt_tan_bs_it(c.get(), P, V, &t), 0) << dim;
        std::vector<double> F = point_at(c.get(), t);
        EXPECT_NEAR(F[0], 0.5, 1e-9) << dim;
        EXPECT_NEAR(F[1], std::sqrt(0.75), 1e-9) << dim;
        t = 0.85;
        EXPECT_EQ(ks_pt_tan_bs_it(c.get(), P, V, &t), 0) << dim;
        F = point_at(c.get(), t);
        EXPECT_NEAR(F[0], 0.5, 1e-9) << dim;
        EXPECT_NEAR(F[1], -std::sqrt(0.75), 1e-9) << dim;
    }
}

TEST(FootIteration, TangentFootRefusesDegenerateInput)
{
    SplinePtr c = circle(1.0, 0.0, 0.0);
    const double V[3] = {0, 0, 1};
    const double on[3] = {1.0, 0.0, 0.0}; // on the curve: no plane to span
    double t = 0.0;
    EXPECT_EQ(ks_pt_tan_bs_it(c.get(), on, V, &t), -1);
    EXPECT_EQ(t, 0.0);
    const double P[3] = {2, 0, 0}, Vn[3] = {0, kNaN, 1};
    EXPECT_EQ(ks_pt_tan_bs_it(c.get(), P, Vn, &t), -1);
    EXPECT_EQ(ks_pt_tan_bs_it(c.get(), P, nullptr, &t), -1);
    EXPECT_EQ(ks_pt_tan_bs_it(nullptr, P, V, &t), -1);
    // A 1-D spline has no tangent direction to cross with V.
    SplinePtr line(make_spline(1, 1, 0, 0, {0, 1}, {0, 1}));
    EXPECT_EQ(ks_pt_tan_bs_it(line.get(), P, V, &t), -1);
}

// ------------------------------------------------- ks_pt_nrm_srf_it3 and it2

TEST(FootIteration, SecondOrderFootOnSphere)
{
    SurfacePtr s = anasrf::sphere();
    ASSERT_TRUE(s);
    // Directions to project from outside and inside; the foot is the unit
    // vector, the normal parallel to it.
    const double dirs[][3] = {{0.3, 0.4, 0.2}, {-0.7, 0.2, -0.3}, {0.1, -0.9, 0.5}};
    for (const auto &d : dirs) {
        const double l = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        const double e[3] = {d[0] / l, d[1] / l, d[2] / l};
        for (double r : {2.5, 0.4}) {
            const double P[3] = {r * e[0], r * e[1], r * e[2]};
            // Start from the parameters of a nearby point.
            double uv0[2] = {0, 0}, uv[2], F[3], N[3], ferr = -1;
            double u = 0.5, v = 0.5;
            nearest_grid_uv(s.get(), e, &u, &v);
            uv0[0] = u + 0.03;
            uv0[1] = v - 0.04;
            EXPECT_EQ(ks_pt_nrm_srf_it3(s.get(), P, uv0, nullptr, nullptr, uv, F, N, &ferr), 0);
            EXPECT_LT(dist(F, e, 3), 1e-9);
            EXPECT_LT(ferr, KS_tol_dist);
            const double c = N[0] * e[0] + N[1] * e[1] + N[2] * e[2];
            EXPECT_NEAR(std::fabs(c), 1.0, 1e-9);
        }
    }
}

TEST(FootIteration, SecondOrderFootStartingAtTheFoot)
{
    SurfacePtr s = square();
    const double P[3] = {0.4, -0.8, 3.0};
    const double uv0[2] = {0.6, 0.3}; // (0.4, -0.8, 0)
    double uv[2] = {-1, -1}, F[3], N[3], ferr = -1;
    EXPECT_EQ(ks_pt_nrm_srf_it3(s.get(), P, uv0, nullptr, nullptr, uv, F, N, &ferr), 0);
    EXPECT_LT(ferr, KS_tol_dist);
    EXPECT_NEAR(uv[0], 0.6, 1e-12);
    EXPECT_NEAR(uv[1], 0.3, 1e-12);
    EXPECT_NEAR(std::fabs(N[2]), 1.0, 1e-12);
}

TEST(FootIteration, SecondOrderFootStopsOnTheBoxEdge)
{
    // The foot (1, -1, 0) lies at u = 0.75, outside the box u <= 0.5: the
    // iteration stops on its edge, which is not a true foot.
    SurfacePtr s = square();
    const double P[3] = {1.0, -1.0, 1.0};
    const double uv0[2] = {0.2, 0.4}, lo[2] = {0.0, 0.0}, hi[2] = {0.5, 0.5};
    double uv[2], F[3], N[3], ferr = -1;
    EXPECT_EQ(ks_pt_nrm_srf_it3(s.get(), P, uv0, lo, hi, uv, F, N, &ferr), 1);
    EXPECT_GE(ferr, KS_tol_dist);
    EXPECT_NEAR(ferr, 1.0, 1e-9);
    EXPECT_NEAR(uv[0], 0.5, 1e-12);
    EXPECT_NEAR(uv[1], 0.25, 1e-9);
    EXPECT_NEAR(F[0], 0.0, 1e-9);
    EXPECT_NEAR(F[1], -1.0, 1e-9);
}

TEST(FootIteration, SecondOrderFootAtAPoleMovesTheOtherParameter)
{
    // Start on the south pole (v = 0) of the sphere, with P in the meridian
    // plane of u0: Su and its u and v derivatives vanish or are
    // perpendicular to P - S, so the Newton system is singular.  With the
    // pole flagged only v moves; u keeps its value.
    SurfacePtr s = anasrf::sphere();
    ASSERT_TRUE(s);
    ASSERT_NE(s->polev, 0);
    const double u0 = 0.125; // 45 degrees
    const double lat = -1.2; // the foot's latitude
    const double az = M_PI / 4;
    const double e[3] = {std::cos(lat) * std::cos(az), std::cos(lat) * std::sin(az), std::sin(lat)};
    const double P[3] = {2 * e[0], 2 * e[1], 2 * e[2]};
    const double uv0[2] = {u0, 0.0};
    double uv[2] = {-5, -5}, F[3], N[3], ferr = -1;
    EXPECT_EQ(ks_pt_nrm_srf_it3(s.get(), P, uv0, nullptr, nullptr, uv, F, N, &ferr), 0);
    EXPECT_NEAR(uv[0], u0, 1e-12);
    EXPECT_GT(uv[1], 0.0);
    EXPECT_LT(dist(F, e, 3), 1e-9);

    // Without the pole flag the same start is a degenerate step: 1 at
    // once, no pair produced (it2 keeps the caller's u and v).
    s->polev = 0;
    uv[0] = uv[1] = -5;
    EXPECT_EQ(ks_pt_nrm_srf_it3(s.get(), P, uv0, nullptr, nullptr, uv, F, N, &ferr), 1);
    EXPECT_EQ(uv[0], -5);
    EXPECT_EQ(uv[1], -5);
    double u = u0, v = 0.0;
    EXPECT_EQ(ks_pt_nrm_srf_it2(s.get(), P, &u, &v, nullptr), 1);
    EXPECT_EQ(u, u0);
    EXPECT_EQ(v, 0.0);
}

TEST(FootIteration, SecondOrderFootOnTorusAgreesWithGeometry)
{
    // The foot on a torus (R 3, r 1) of a point P: the circle point of the
    // tube nearest P, Q = C + r (P - C)/|P - C| with C on the core circle
    // under P.
    SurfacePtr s = anasrf::torus(3.0, 1.0);
    ASSERT_TRUE(s);
    const double P[3] = {2.0, 2.5, 1.1};
    const double rho = std::hypot(P[0], P[1]);
    const double C[3] = {3 * P[0] / rho, 3 * P[1] / rho, 0};
    const double D[3] = {P[0] - C[0], P[1] - C[1], P[2] - C[2]};
    const double l = std::sqrt(D[0] * D[0] + D[1] * D[1] + D[2] * D[2]);
    const double Q[3] = {C[0] + D[0] / l, C[1] + D[1] / l, C[2] + D[2] / l};
    // Azimuth of P about 40 degrees (u ~ 0.11); tube angle about 45 (v ~ 0.12).
    double u = 0.14, v = 0.10, F[3];
    EXPECT_EQ(ks_pt_nrm_srf_it2(s.get(), P, &u, &v, F), 0);
    EXPECT_LT(dist(F, Q, 3), 1e-9);
}

TEST(FootIteration, SecondOrderFootRefusesBadInput)
{
    SurfacePtr s = square();
    const double P[3] = {0, 0, 1}, Pn[3] = {0, kNaN, 1};
    const double uv0[2] = {0.5, 0.5};
    double uv[2], F[3], N[3], ferr;
    EXPECT_EQ(ks_pt_nrm_srf_it3(nullptr, P, uv0, nullptr, nullptr, uv, F, N, &ferr), -1);
    EXPECT_EQ(ks_pt_nrm_srf_it3(s.get(), Pn, uv0, nullptr, nullptr, uv, F, N, &ferr), -1);
    EXPECT_EQ(ks_pt_nrm_srf_it3(s.get(), P, uv0, nullptr, nullptr, uv, F, nullptr, &ferr), -1);
    const double uvn[2] = {kNaN, 0.5};
    EXPECT_EQ(ks_pt_nrm_srf_it3(s.get(), P, uvn, nullptr, nullptr, uv, F, N, &ferr), -1);
    double u = 0.5, v = 0.5;
    EXPECT_EQ(ks_pt_nrm_srf_it2(s.get(), P, nullptr, &v, F), -1);
    EXPECT_EQ(ks_pt_nrm_srf_it2(s.get(), nullptr, &u, &v, F), -1);
}

// ------------------------------------------------------------ ks_pt_nrm_srf_it

TEST(FootIteration, EngineFootOnSphereAndTorus)
{
    SurfacePtr sph = anasrf::sphere();
    const double e[3] = {0.48, 0.6, 0.64}; // unit
    double u = 0.5, v = 0.5, F[3];
    nearest_grid_uv(sph.get(), e, &u, &v);
    const double P[3] = {3 * e[0], 3 * e[1], 3 * e[2]};
    u += 0.02;
    v -= 0.03;
    EXPECT_EQ(ks_pt_nrm_srf_it(sph.get(), P, &u, &v, F), 0);
    EXPECT_LT(dist(F, e, 3), 1e-9);
    double S[3];
    ASSERT_EQ(ks_eval_srf_0(u, v, sph.get(), S), 1);
    EXPECT_LT(dist(S, F, 3), 1e-12);

    SurfacePtr tor = anasrf::torus(3.0, 1.0);
    const double Pt[3] = {2.0, 2.5, 1.1};
    double ut = 0.14, vt = 0.10, Ft[3];
    double ur = ut, vr = vt, Fr[3];
    ASSERT_EQ(ks_pt_nrm_srf_it2(tor.get(), Pt, &ur, &vr, Fr), 0);
    EXPECT_EQ(ks_pt_nrm_srf_it(tor.get(), Pt, &ut, &vt, Ft), 0);
    EXPECT_LT(dist(Ft, Fr, 3), 1e-9);
}

TEST(FootIteration, EngineFootHoldsOpenDirectionsAtTheEnd)
{
    // The foot of (3, 0, 1) on the square's plane lies beyond u = 1: on an
    // open surface the parameter stays on the last knot rather than jumping
    // to the other end of the domain.
    SurfacePtr s = square();
    const double P[3] = {3.0, 0.0, 1.0};
    double u = 0.9, v = 0.5, F[3];
    EXPECT_EQ(ks_pt_nrm_srf_it(s.get(), P, &u, &v, F), 1);
    EXPECT_EQ(u, 1.0);
    EXPECT_NEAR(v, 0.5, 1e-12);
    EXPECT_NEAR(F[0], 2.0, 1e-12);
}

TEST(FootIteration, EngineFootWrapsAcrossTheSeamOfAClosedDirection)
{
    // A cylinder closed in u: the foot of a point just past the seam
    // (angle +10 degrees) from a start just before it (angle -20 degrees).
    SurfacePtr c = srftest::cylinder();
    ASSERT_TRUE(c);
    c->formu = 1;
    const double a = 10.0 * M_PI / 180.0;
    const double P[3] = {2 * std::cos(a), 2 * std::sin(a), 0.4};
    double u = 0.95, v = 0.5, F[3];
    EXPECT_EQ(ks_pt_nrm_srf_it(c.get(), P, &u, &v, F), 0);
    EXPECT_LT(u, 0.1);
    EXPECT_NEAR(F[0], std::cos(a), 1e-9);
    EXPECT_NEAR(F[1], std::sin(a), 1e-9);
    EXPECT_NEAR(F[2], 0.4, 1e-9);
}

TEST(FootIteration, EngineFootReportsASingularSystemAndWritesNothing)
{
    // A flattened patch whose partials are parallel: no Newton step.
    // x = 2u + v - 1: Su = (2, 0, 0), Sv = (1, 0, 0), no second partials.
    SurfacePtr s = srftest::surface(3, 1, 1, {0, 1}, {0, 1}, {-1, 0, 0, 1, 0, 0, 0, 0, 0, 2, 0, 0});
    const double P[3] = {0.0, 1.0, 0.0};
    double u = 0.3, v = 0.6, F[3] = {7, 7, 7};
    EXPECT_EQ(ks_pt_nrm_srf_it(s.get(), P, &u, &v, F), -1);
    EXPECT_EQ(u, 0.3);
    EXPECT_EQ(v, 0.6);
    EXPECT_EQ(F[0], 7.0);

    SurfacePtr q = square();
    const double Pn[3] = {kNaN, 0, 0};
    EXPECT_EQ(ks_pt_nrm_srf_it(nullptr, P, &u, &v, F), -1);
    EXPECT_EQ(ks_pt_nrm_srf_it(q.get(), Pn, &u, &v, F), -1);
    EXPECT_EQ(ks_pt_nrm_srf_it(q.get(), P, &u, &v, nullptr), -1);
}

// --------------------------------------------------------------- ks_tan_bs2_it

// Distance from (x, y) to the line through a and b.
double line_dist(const double *a, const double *b, double x, double y)
{
    const double dx = b[0] - a[0], dy = b[1] - a[1];
    return std::fabs((x - a[0]) * dy - (y - a[1]) * dx) / std::hypot(dx, dy);
}

TEST(FootIteration, CommonTangentOfTwoCircles)
{
    // Unit circle about the origin and a circle of radius 2 about (5, 0).
    // From start values near the upper outer tangent the result is a line
    // through both points at distance r from either centre.
    const double V[3] = {0, 0, 1};
    for (int dim : {2, 3}) {
        SplinePtr c1 = circle(1.0, 0.0, 0.0, dim);
        SplinePtr c2 = circle(2.0, 5.0, 0.0, dim);
        ASSERT_TRUE(c1 && c2);
        double t1 = 0.22, t2 = 0.20, p1[3], p2[3];
        EXPECT_EQ(ks_tan_bs2_it(c1.get(), &t1, c2.get(), &t2, V, p1, p2), 0) << dim;
        EXPECT_NEAR(std::hypot(p1[0], p1[1]), 1.0, 1e-9);
        EXPECT_NEAR(std::hypot(p2[0] - 5.0, p2[1]), 2.0, 1e-9);
        EXPECT_NEAR(line_dist(p1, p2, 0.0, 0.0), 1.0, 1e-6) << dim;
        EXPECT_NEAR(line_dist(p1, p2, 5.0, 0.0), 2.0, 1e-6) << dim;
        // Upper outer tangent: both points above the axis.
        EXPECT_GT(p1[1], 0.0);
        EXPECT_GT(p2[1], 0.0);
        const std::vector<double> q1 = point_at(c1.get(), t1);
        EXPECT_LT(dist(q1.data(), p1, dim), 1e-9);
    }
}

TEST(FootIteration, CommonTangentRefusesBadInput)
{
    SplinePtr c2d = circle(1.0, 0.0, 0.0, 2);
    SplinePtr c3d = circle(1.0, 5.0, 0.0, 3);
    SplinePtr c3e = circle(1.0, 0.0, 0.0, 3);
    double t1 = 0.2, t2 = 0.2, p1[3], p2[3];
    EXPECT_EQ(ks_tan_bs2_it(c2d.get(), &t1, c3d.get(), &t2, nullptr, p1, p2), -1);
    EXPECT_EQ(ks_tan_bs2_it(c3e.get(), &t1, c3d.get(), &t2, nullptr, p1, p2), -1);
    EXPECT_EQ(ks_tan_bs2_it(nullptr, &t1, c3d.get(), &t2, nullptr, p1, p2), -1);
    // Coincident curves: the chord vanishes, no tangent can be formed.
    SplinePtr c2e = circle(1.0, 0.0, 0.0, 2);
    t1 = 0.2;
    t2 = 0.2;
    EXPECT_EQ(ks_tan_bs2_it(c2d.get(), &t1, c2e.get(), &t2, nullptr, p1, p2), -1);
    EXPECT_EQ(t1, 0.2);
    EXPECT_EQ(t2, 0.2);
}

TEST(FootIteration, IterationsAllocateNothing)
{
    SplinePtr c = circle(1.0, 0.0, 0.0);
    SplinePtr c2 = circle(2.0, 5.0, 0.0);
    SurfacePtr s = anasrf::sphere();
    KsCountingMemory mem;
    const double P[3] = {2, 0.5, 0}, V[3] = {0, 0, 1};
    double t = 0.1;
    ks_pt_nrm_bs_it(c.get(), P, &t);
    t = 0.15;
    ks_pt_tan_bs_it(c.get(), P, V, &t);
    double t1 = 0.22, t2 = 0.2, p1[2], p2[2];
    ks_tan_bs2_it(c.get(), &t1, c2.get(), &t2, V, p1, p2);
    const double Q[3] = {1, 1, 1};
    double u = 0.1, v = 0.6, F[3];
    ks_pt_nrm_srf_it2(s.get(), Q, &u, &v, F);
    u = 0.1;
    v = 0.6;
    ks_pt_nrm_srf_it(s.get(), Q, &u, &v, F);
    EXPECT_EQ(mem.allocations(), 0);
}

} // namespace
