// Conic segment geometry checked against exact conics: circle, ellipse and
// hyperbola arcs whose shoulder points, apexes and weights are known.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "error_hooks.h"
#include "ks_test.h"
#include "core/tolerance.h"
#include "object/point/point_list.h"
#include "surface_intersect/analytic/conic_segments.h"
#include "surface_intersect/records/point_array_test.h"

namespace {

const double kR = std::sqrt(0.5);

// Point at t of the rational cubic Bezier (P0, Q1, Q2, P1; weights 1, w1,
// w2, 1).
void rcubic(const double *P0, const double *Q1, const double *Q2, const double *P1, double w1,
            double w2, double t, double *X)
{
    const double s = 1.0 - t;
    const double b[4] = {s * s * s, 3 * s * s * t * w1, 3 * s * t * t * w2, t * t * t};
    const double den = b[0] + b[1] + b[2] + b[3];
    for (int i = 0; i < 3; ++i)
        X[i] = (b[0] * P0[i] + b[1] * Q1[i] + b[2] * Q2[i] + b[3] * P1[i]) / den;
}

// Point at t of the rational quadratic (P0, A, P1; weights 1, w, 1) in dim.
void rquad(const double *P0, const double *A, const double *P1, double w, double t, double *X,
           int dim)
{
    const double s = 1.0 - t;
    const double b[3] = {s * s, 2 * s * t * w, t * t};
    const double den = b[0] + b[1] + b[2];
    for (int i = 0; i < dim; ++i)
        X[i] = (b[0] * P0[i] + b[1] * A[i] + b[2] * P1[i]) / den;
}

std::vector<double> values(const ks_cp_list *l)
{
    std::vector<double> v;
    for (const ks_cpoint *c = l->cp1; c; c = c->next)
        v.push_back(c->P[0]);
    return v;
}

// A circle arc of radius r about the origin in the plane z = 0 from angle
// -a to +a: ends, unit tangents (counter-clockwise), apex and shoulder.
struct Arc {
    double P0[3], T0[3], P1[3], T1[3], A[3], S[3], r, a;
    Arc(double r_, double a_) : r(r_), a(a_)
    {
        const double c = std::cos(a), s = std::sin(a);
        const double p0[3] = {r * c, -r * s, 0}, p1[3] = {r * c, r * s, 0};
        const double t0[3] = {s, c, 0}, t1[3] = {-s, c, 0};
        for (int i = 0; i < 3; ++i) {
            P0[i] = p0[i], P1[i] = p1[i], T0[i] = t0[i], T1[i] = t1[i];
            S[i] = 0.0;
            A[i] = 0.0;
        }
        A[0] = r / c;
        S[0] = r;
    }
};

} // namespace

// ------------------------------------------------------------ shoulders

TEST(ConicShoulder, QuarterCircleGivesRhoRootTwoMinusOne)
{
    const double P0[3] = {1, 0, 0}, A[3] = {1, 1, 0}, P1[3] = {0, 1, 0}, S[3] = {kR, kR, 0};
    double rho = 0;
    EXPECT_EQ(ks_set_rho_sh3d(P0, A, P1, S, &rho), 1);
    EXPECT_NEAR(rho, std::sqrt(2.0) - 1.0, 1e-12);

    double Q1[3] = {1, 1, 0}, Q2[3] = {1, 1, 0}, w1 = 0, w2 = 0;
    ks_set_Pw12_rBez(rho, 0.5, P0, Q1, Q2, P1, &w1, &w2);
    EXPECT_NEAR(w1, (1 + std::sqrt(2.0)) / 3, 1e-12);
    EXPECT_NEAR(w2, (1 + std::sqrt(2.0)) / 3, 1e-12);
    // The rational cubic is the quarter circle: every point on it, the
    // middle at the shoulder.
    for (int k = 0; k <= 20; ++k) {
        double X[3];
        rcubic(P0, Q1, Q2, P1, w1, w2, k / 20.0, X);
        EXPECT_NEAR(std::hypot(X[0], X[1]), 1.0, 1e-12) << k;
        EXPECT_EQ(X[2], 0.0);
    }
    double X[3];
    rcubic(P0, Q1, Q2, P1, w1, w2, 0.5, X);
    EXPECT_NEAR(X[0], kR, 1e-12);
    EXPECT_NEAR(X[1], kR, 1e-12);
}

TEST(ConicShoulder, ParabolaIsTheDegreeElevatedQuadratic)
{
    // rho 0.5, s 0.5: the inner points lie two thirds of the way from each
    // end towards the apex (the elevated quadratic), both weights 1, and the
    // cubic is the parabola (P0, A, P1).
    const double P0[3] = {0, 0, 0}, P1[3] = {3, 0, 3}, A[3] = {1.5, 6, -0.3};
    double Q1[3] = {A[0], A[1], A[2]}, Q2[3] = {A[0], A[1], A[2]}, w1 = 0, w2 = 0;
    ks_set_Pw12_rBez(0.5, 0.5, P0, Q1, Q2, P1, &w1, &w2);
    EXPECT_NEAR(w1, 1.0, 1e-14);
    EXPECT_NEAR(w2, 1.0, 1e-14);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(Q1[i], P0[i] + 2.0 * (A[i] - P0[i]) / 3.0, 1e-14);
        EXPECT_NEAR(Q2[i], P1[i] + 2.0 * (A[i] - P1[i]) / 3.0, 1e-14);
    }
    for (int k = 0; k <= 10; ++k) {
        double X[3], Y[3];
        rcubic(P0, Q1, Q2, P1, w1, w2, k / 10.0, X);
        rquad(P0, A, P1, 1.0, k / 10.0, Y, 3);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(X[i], Y[i], 1e-14) << k;
    }
}

// Circle arcs of several opening angles, an ellipse (an affine image of a
// circle arc) and a hyperbola arc: the shoulder value from the areas, turned
// into a rational cubic, reproduces the conic.
TEST(ConicShoulder, CubicFromShoulderLiesOnTheConic)
{
    for (double deg : {5.0, 20.0, 45.0, 60.0, 75.0}) {
        const Arc arc(2.0, deg * M_PI / 180.0);
        double rho = 0;
        ASSERT_EQ(ks_set_rho_sh3d(arc.P0, arc.A, arc.P1, arc.S, &rho), 1) << deg;
        // Middle weight of the circle arc: cos a = rho / (1 - rho).
        EXPECT_NEAR(rho / (1 - rho), std::cos(arc.a), 1e-12) << deg;
        double Q1[3], Q2[3], w1, w2;
        for (int i = 0; i < 3; ++i)
            Q1[i] = Q2[i] = arc.A[i];
        ks_set_Pw12_rBez(rho, 0.5, arc.P0, Q1, Q2, arc.P1, &w1, &w2);
        for (int k = 0; k <= 16; ++k) {
            double X[3];
            rcubic(arc.P0, Q1, Q2, arc.P1, w1, w2, k / 16.0, X);
            EXPECT_NEAR(std::hypot(X[0], X[1]), 2.0, 1e-12) << deg << " " << k;
        }
        // An ellipse: the same arc stretched by 3 along y and tilted into 3-D
        // by z = 0.5 x.  Areas scale alike, so rho is unchanged.
        double E[4][3];
        const double *src[4] = {arc.P0, arc.A, arc.P1, arc.S};
        for (int j = 0; j < 4; ++j) {
            E[j][0] = src[j][0];
            E[j][1] = 3 * src[j][1];
            E[j][2] = 0.5 * src[j][0];
        }
        double rhoE = 0;
        ASSERT_EQ(ks_set_rho_sh3d(E[0], E[1], E[2], E[3], &rhoE), 1);
        EXPECT_NEAR(rhoE, rho, 1e-12);
        double R1[3], R2[3], v1, v2;
        for (int i = 0; i < 3; ++i)
            R1[i] = R2[i] = E[1][i];
        ks_set_Pw12_rBez(rhoE, 0.5, E[0], R1, R2, E[2], &v1, &v2);
        for (int k = 0; k <= 16; ++k) {
            double X[3];
            rcubic(E[0], R1, R2, E[2], v1, v2, k / 16.0, X);
            EXPECT_NEAR(X[0] * X[0] / 4 + X[1] * X[1] / 36, 1.0, 1e-12) << deg << " " << k;
            EXPECT_NEAR(X[2], 0.5 * X[0], 1e-12);
        }
    }
    // Hyperbola x y = 1 from (0.5, 2) to (2, 0.5): apex (0.8, 0.8), shoulder
    // (1, 1), rho = 0.25 / 0.45 above one half.
    const double P0[3] = {0.5, 2, 0}, A[3] = {0.8, 0.8, 0}, P1[3] = {2, 0.5, 0},
                 S[3] = {1, 1, 0};
    double rho = 0;
    ASSERT_EQ(ks_set_rho_sh3d(P0, A, P1, S, &rho), 1);
    EXPECT_NEAR(rho, 0.25 / 0.45, 1e-12);
    double Q1[3] = {0.8, 0.8, 0}, Q2[3] = {0.8, 0.8, 0}, w1, w2;
    ks_set_Pw12_rBez(rho, 0.5, P0, Q1, Q2, P1, &w1, &w2);
    for (int k = 0; k <= 16; ++k) {
        double X[3];
        rcubic(P0, Q1, Q2, P1, w1, w2, k / 16.0, X);
        EXPECT_NEAR(X[0] * X[1], 1.0, 1e-12) << k;
    }
}

TEST(ConicShoulder, ShoulderOutsideOrOnTheTriangleIsRefused)
{
    const double P0[3] = {1, 0, 0}, A[3] = {1, 1, 0}, P1[3] = {0, 1, 0};
    const double cases[][3] = {
        {2, 2, 0},          // beyond the apex
        {0.2, 0.2, 0},      // behind the chord
        {0.5, 0.5, 0},      // on the chord (c = 0)
        {1, 0.5, 0},        // on the start ray (d = 0)
        {0.5, 1, 0},        // on the end ray (b = 0)
        {0.9995, 0.6, 0},   // d below 0.001 a
        {0.7, 0.7, 0.5},    // off the plane: areas no longer add up
    };
    for (const auto &S : cases) {
        double rho = 7;
        EXPECT_EQ(ks_set_rho_sh3d(P0, A, P1, S, &rho), 0) << S[0] << " " << S[1];
        EXPECT_EQ(rho, 0.5);
    }
    // A collapsed triangle.
    const double S[3] = {0.5, 0.5, 0};
    double rho = 7;
    EXPECT_EQ(ks_set_rho_sh3d(P0, P0, P1, S, &rho), 0);
    EXPECT_EQ(rho, 0.5);
}

// ------------------------------------------------ rho and shoulder parameter

namespace {

// A skew segment: rays X0 = (0, 1, 0), X1 = (1, 1, 1) (|X1 - X0| = sqrt 2
// unless given), M at the origin, S on the way from M to the point at y
// along X0 X1 with the given rho.
struct Skew {
    double X0[3], X1[3], M[3] = {0, 0, 0}, S[3];
    Skew(double y, double rho, double len = 1.0)
    {
        const double g[3] = {len / std::sqrt(2.0), 0, len / std::sqrt(2.0)};
        for (int i = 0; i < 3; ++i) {
            X0[i] = i == 1 ? 1.0 : 0.0;
            X1[i] = X0[i] + g[i];
            S[i] = rho * (X0[i] + y * g[i]);
        }
    }
};

} // namespace

TEST(ConicShoulderParameter, SkewSegmentDrawsSTowardsTheMiddle)
{
    struct Case {
        double y, len, tol, s;
    } const cases[] = {
        {0.2, 1.0, 0.01, 0.22},   // c = 0.02 added
        {0.8, 1.0, 0.01, 0.78},   // c = 0.02 taken off
        {0.47, 1.0, 0.01, 0.47},  // within [0.45, 0.55]: stays
        {0.44, 1.0, 0.05, 0.5},   // would cross the middle: becomes 0.5
        {0.58, 1.0, 0.05, 0.5},   // likewise from above
        {0.3, 0.015, 0.01, 0.5},  // |X1 - X0| below 2 tol
        {0.3, 1.0, 0.0, 0.3},     // no tolerance: unchanged
    };
    for (const Case &c : cases) {
        const Skew k(c.y, 0.4, c.len);
        double rho = 0, s = 0;
        EXPECT_EQ(ks_set_rho_rs(k.X0, k.X1, 2, k.M, k.S, c.tol, &rho, &s), 1) << c.y;
        EXPECT_NEAR(rho, 0.4, 1e-12) << c.y;
        EXPECT_NEAR(s, c.s, 1e-12) << c.y << " " << c.len << " " << c.tol;
    }
}

TEST(ConicShoulderParameter, UnusableSegmentsGiveOneHalf)
{
    // rho outside (0.1, 0.9), s outside (0, 1), S at M, type 0.
    const struct {
        double y, rho;
        int type;
    } cases[] = {{0.3, 0.95, 2}, {0.3, 0.05, 2}, {1.2, 0.4, 2}, {-0.1, 0.4, 2}, {0.3, 0.4, 0}};
    for (const auto &c : cases) {
        const Skew k(c.y, c.rho);
        double rho = 0, s = 0;
        EXPECT_EQ(ks_set_rho_rs(k.X0, k.X1, c.type, k.M, k.S, 0.01, &rho, &s), 0) << c.y;
        EXPECT_EQ(rho, 0.5);
        EXPECT_EQ(s, 0.5);
    }
    const Skew k(0.3, 0.4);
    const double S[3] = {1e-8, 0, 0};
    double rho = 0, s = 0;
    EXPECT_EQ(ks_set_rho_rs(k.X0, k.X1, 2, k.M, S, 0.01, &rho, &s), 0);
    EXPECT_EQ(rho, 0.5);
    EXPECT_EQ(s, 0.5);
}

TEST(ConicShoulderParameter, PlanarSegmentMeasuresAlongTheApex)
{
    const Arc arc(1.0, M_PI / 4);
    double M[3];
    for (int i = 0; i < 3; ++i)
        M[i] = 0.5 * (arc.P0[i] + arc.P1[i]);
    double rho = 0, s = 0;
    EXPECT_EQ(ks_set_rho_rs(arc.A, arc.A, 1, M, arc.S, 0.01, &rho, &s), 1);
    // S = M + rho (A - M) with M = cos a, A = 1 / cos a on the x axis.
    const double c = std::cos(arc.a);
    EXPECT_NEAR(rho, (1 - c) / (1 / c - c), 1e-12);
    EXPECT_EQ(s, 0.5);
    // A shoulder off the line from M to the apex is refused.
    const double S[3] = {arc.S[0], 0.01, 0};
    EXPECT_EQ(ks_set_rho_rs(arc.A, arc.A, 1, M, S, 0.01, &rho, &s), 0);
    EXPECT_EQ(rho, 0.5);
    EXPECT_EQ(s, 0.5);
    // A shoulder beyond the apex (rho above 0.9) is refused.
    const double F[3] = {1.5, 0, 0};
    EXPECT_EQ(ks_set_rho_rs(arc.A, arc.A, 1, M, F, 0.01, &rho, &s), 0);
    EXPECT_EQ(rho, 0.5);
}

// ------------------------------------------------------ rays and planes

TEST(ConicRays, ParallelOrAntiParallelTangentsGiveTheChordMidpoint)
{
    const double P0[3] = {0, 0, 0}, P1[3] = {2, 4, 6};
    const double T[3] = {0, 1, 0}, Tn[3] = {0, -1, 0};
    const double *T1s[2] = {T, Tn};
    for (const double *T1 : T1s) {
        double X0[3] = {9, 9, 9}, X1[3] = {9, 9, 9};
        EXPECT_EQ(ks_quad_rayray(P0, T, P1, T1, X0, X1), 0);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(X0[i], 0.5 * (P0[i] + P1[i]));
            EXPECT_EQ(X1[i], 0.5 * (P0[i] + P1[i]));
        }
    }
    // The apex behind the start: also the midpoint.
    const double Q0[3] = {1, 0, 0}, Q1[3] = {0, 1, 0}, B0[3] = {0, -1, 0}, B1[3] = {-1, 0, 0};
    double X0[3], X1[3];
    EXPECT_EQ(ks_quad_rayray(Q0, B0, Q1, B1, X0, X1), 0);
    EXPECT_NEAR(X0[0], 0.5, 1e-15);
    EXPECT_NEAR(X1[1], 0.5, 1e-15);
    // A quarter circle: the rays meet at the apex.
    const Arc arc(1.0, M_PI / 4);
    EXPECT_EQ(ks_quad_rayray(arc.P0, arc.T0, arc.P1, arc.T1, X0, X1), 1);
    EXPECT_NEAR(X0[0], arc.A[0], 1e-12);
    EXPECT_NEAR(X1[0], arc.A[0], 1e-12);
}

TEST(ConicRays, CuttingPlaneOfTheSegment)
{
    const Arc arc(1.0, M_PI / 4);
    double M[3], N[3];
    // Planar: N lies in the segment's plane perpendicular to M -> apex,
    // here along the chord.
    EXPECT_EQ(ks_pln_quad_midchd(arc.P0, arc.A, arc.A, arc.P1, 1, M, N), 1);
    EXPECT_NEAR(M[0], std::cos(arc.a), 1e-15);
    EXPECT_NEAR(std::fabs(N[1]), 1.0, 1e-12);
    // Type 0: the unit chord.
    EXPECT_EQ(ks_pln_quad_midchd(arc.P0, arc.A, arc.A, arc.P1, 0, M, N), 1);
    EXPECT_NEAR(N[1], 1.0, 1e-15);
    EXPECT_NEAR(N[0], 0.0, 1e-15);
    // Skew: the normal of the plane through M, X0, X1.
    const double P0[3] = {0, 0, 0}, P1[3] = {2, 0, 0}, X0[3] = {0.5, 1, 0}, X1[3] = {1.5, 1, 2};
    EXPECT_EQ(ks_pln_quad_midchd(P0, X0, X1, P1, 2, M, N), 1);
    const double a[3] = {X0[0] - M[0], X0[1] - M[1], X0[2] - M[2]};
    const double b[3] = {X1[0] - M[0], X1[1] - M[1], X1[2] - M[2]};
    EXPECT_NEAR(N[0] * a[0] + N[1] * a[1] + N[2] * a[2], 0.0, 1e-14);
    EXPECT_NEAR(N[0] * b[0] + N[1] * b[1] + N[2] * b[2], 0.0, 1e-14);
    EXPECT_NEAR(std::hypot(std::hypot(N[0], N[1]), N[2]), 1.0, 1e-14);
    // A normal nearly perpendicular to the chord falls back to the chord.
    const double Y0[3] = {0.5, 1, 0}, Y1[3] = {1.5, 1, 0.01};
    EXPECT_EQ(ks_pln_quad_midchd(P0, Y0, Y1, P1, 2, M, N), 1);
    EXPECT_NEAR(N[0], 1.0, 1e-15);
    // A vanishing chord.
    EXPECT_EQ(ks_pln_quad_midchd(P0, X0, X1, P0, 2, M, N), 0);
}

// ------------------------------------------------------ apex and weight

TEST(ConicApexWeight, PlaneArcsGiveApexAndCosineWeight)
{
    for (double deg : {10.0, 30.0, 45.0, 70.0}) {
        const Arc arc(1.5, deg * M_PI / 180.0);
        double A[2] = {0, 0}, w = 0;
        int err = 0;
        EXPECT_EQ(ks_set_Pw1_sh2d(arc.P0, arc.T0, arc.S, arc.P1, arc.T1, A, &w, &err), 1);
        EXPECT_EQ(err, 0);
        EXPECT_NEAR(A[0], arc.A[0], 1e-12);
        EXPECT_NEAR(A[1], 0.0, 1e-12);
        EXPECT_NEAR(w, std::cos(arc.a), 1e-12);
        // The rational quadratic lies on the circle.
        for (int k = 0; k <= 10; ++k) {
            double X[2];
            rquad(arc.P0, A, arc.P1, w, k / 10.0, X, 2);
            EXPECT_NEAR(std::hypot(X[0], X[1]), 1.5, 1e-12);
        }
    }
}

TEST(ConicApexWeight, HalfCircleFallsBackToTheMirroredFoot)
{
    // Parallel end tangents: no apex; A = 2 S - F, and the quadratic with
    // that apex and weight 1 passes through S.
    const double P0[2] = {1, 0}, T0[2] = {0, 1}, P1[2] = {-1, 0}, T1[2] = {0, -1}, S[2] = {0, 1};
    double A[2], w = 0;
    int err = 0;
    EXPECT_EQ(ks_set_Pw1_sh2d(P0, T0, S, P1, T1, A, &w, &err), 0);
    EXPECT_EQ(err, 0);
    EXPECT_NEAR(A[0], 0.0, 1e-15);
    EXPECT_NEAR(A[1], 2.0, 1e-15);
    EXPECT_NEAR(w, 1.0, 1e-15);
    double X[2];
    rquad(P0, A, P1, w, 0.5, X, 2);
    EXPECT_NEAR(X[0], S[0], 1e-15);
    EXPECT_NEAR(X[1], S[1], 1e-15);
}

TEST(ConicApexWeight, DegenerateSegmentsCallTheErrorHook)
{
    {
        ErrorLog log;
        const double P[2] = {1, 1}, T0[2] = {1, 0}, T1[2] = {-1, 0}, S[2] = {1, 2};
        double A[2], w = 0;
        int err = 0;
        EXPECT_EQ(ks_set_Pw1_sh2d(P, T0, S, P, T1, A, &w, &err), 0);
        EXPECT_EQ(ErrorLog::routine, 1349);
        EXPECT_EQ(ErrorLog::location, 1);
        EXPECT_EQ(ErrorLog::kind, 904);
        EXPECT_NE(err, 0);
    }
    {
        ErrorLog log;
        const double P[3] = {1, 1, 0}, T0[3] = {1, 0, 0}, T1[3] = {1, 0, 0}, S[3] = {1, 2, 0},
                     N[3] = {0, 0, 1};
        double A[3], w = 0;
        int err = 0;
        EXPECT_EQ(ks_set_Pw1_sh3d(P, T0, S, P, T1, N, A, &w, &err), 0);
        EXPECT_EQ(ErrorLog::routine, 1375);
        EXPECT_EQ(ErrorLog::location, 1);
        EXPECT_EQ(ErrorLog::kind, 904);
        EXPECT_NE(err, 0);
    }
}

TEST(ConicApexWeight, SpaceArcAndStraightSegment)
{
    // A circle arc tilted into 3-D (rotated about the x axis by 30 degrees):
    // the apex and cos a, result 0 as for every met pair of rays.
    const Arc arc(1.0, M_PI / 5);
    const double c = std::cos(M_PI / 6), s = std::sin(M_PI / 6);
    auto rot = [&](const double *p, double *q) {
        q[0] = p[0];
        q[1] = c * p[1] - s * p[2];
        q[2] = s * p[1] + c * p[2];
    };
    double P0[3], T0[3], P1[3], T1[3], S[3], Ae[3];
    rot(arc.P0, P0), rot(arc.T0, T0), rot(arc.P1, P1), rot(arc.T1, T1), rot(arc.S, S);
    rot(arc.A, Ae);
    const double z[3] = {0, 0, 1};
    double N[3];
    rot(z, N);
    double A[3], w = 0;
    int err = 0;
    EXPECT_EQ(ks_set_Pw1_sh3d(P0, T0, S, P1, T1, N, A, &w, &err), 0);
    EXPECT_EQ(err, 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(A[i], Ae[i], 1e-12);
    EXPECT_NEAR(w, std::cos(arc.a), 1e-12);

    // Tangents along the chord: the rays do not meet.
    const double Q0[3] = {0, 0, 0}, Q1[3] = {2, 2, 0}, D[3] = {kR, kR, 0};
    const double on[3] = {0.5, 0.5, 0}, off[3] = {1, 1.2, 0};
    EXPECT_EQ(ks_set_Pw1_sh3d(Q0, D, on, Q1, D, z, A, &w, &err), 1);
    EXPECT_NEAR(A[0], 1.0, 1e-15);
    EXPECT_NEAR(A[1], 1.0, 1e-15);
    EXPECT_EQ(w, 1.0);
    EXPECT_EQ(ks_set_Pw1_sh3d(Q0, D, off, Q1, D, z, A, &w, &err), 0);
    EXPECT_NEAR(A[0], 1.0, 1e-15);
    EXPECT_NEAR(A[1], 1.4, 1e-15);
    EXPECT_EQ(w, 1.0);
    EXPECT_EQ(err, 0);
}

// ------------------------------------------------------ sorted lists

TEST(SortedParameterList, InsertsInOrderKeepingEqualValues)
{
    ks_cp_list *l = nullptr;
    for (double x : {1.0, 3.0, 2.0})
        ASSERT_EQ(ks_cpl_bld_ins(x, &l), 1);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->dim, 1);
    EXPECT_EQ(values(l), (std::vector<double>{1, 2, 3}));
    ASSERT_EQ(ks_cpl_ins(2.0, l), 1);
    EXPECT_EQ(values(l), (std::vector<double>{1, 2, 2, 3}));
    EXPECT_EQ(l->n, 4);
    ASSERT_EQ(ks_cpl_ins(0.5, l), 1);
    ASSERT_EQ(ks_cpl_ins(7.0, l), 1);
    EXPECT_EQ(values(l), (std::vector<double>{0.5, 1, 2, 2, 3, 7}));
    EXPECT_EQ(l->cp1->P[0], 0.5);
    EXPECT_EQ(l->cpn->P[0], 7.0);
    EXPECT_EQ(l->n, 6);
    // A value equal to the first goes after it.
    ks_cpoint *first = l->cp1;
    ASSERT_EQ(ks_cpl_ins(0.5, l), 1);
    EXPECT_EQ(l->cp1, first);
    EXPECT_EQ(l->n, 7);
    // The chain is sound in both directions.
    int back = 0;
    for (ks_cpoint *c = l->cpn; c; c = c->prev)
        ++back;
    EXPECT_EQ(back, 7);
    // Values that would break the order, and lists of another dimension.
    EXPECT_EQ(ks_cpl_ins(NAN, l), 0);
    EXPECT_EQ(ks_cpl_ins(INFINITY, l), 0);
    EXPECT_EQ(l->n, 7);
    ks_cp_list *l3 = ks_bld_cpl(nullptr, nullptr, 0, 3);
    EXPECT_EQ(ks_cpl_ins(1.0, l3), 0);
    EXPECT_EQ(l3->n, 0);
    EXPECT_EQ(ks_cpl_ins(1.0, nullptr), 0);
    EXPECT_EQ(ks_cpl_bld_ins(1.0, nullptr), 0);
    ks_cp_list *none = nullptr;
    EXPECT_EQ(ks_cpl_bld_ins(NAN, &none), 0);
    EXPECT_EQ(none, nullptr);
    ks_db_cpl(&l3);
    ks_db_cpl(&l);
}

TEST(SortedParameterList, RefusedAllocationsLeaveTheListAsItWas)
{
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        ks_cp_list *l = nullptr;
        ASSERT_EQ(ks_cpl_bld_ins(1.0, &l), 1);
        ASSERT_EQ(ks_cpl_bld_ins(3.0, &l), 1);
        mem.fail_once(k);
        const int a = ks_cpl_ins(2.0, l);
        ks_cp_list *fresh = nullptr;
        const int b = ks_cpl_bld_ins(5.0, &fresh);
        const bool refused = mem.refusals() > 0;
        if (a) {
            EXPECT_EQ(values(l), (std::vector<double>{1, 2, 3}));
        } else {
            EXPECT_EQ(values(l), (std::vector<double>{1, 3})) << k;
            EXPECT_EQ(l->n, 2);
        }
        if (!b) {
            EXPECT_EQ(fresh, nullptr) << k;
        }
        ks_db_cpl(&fresh);
        ks_db_cpl(&l);
        EXPECT_EQ(mem.live(), 0u) << k;
        if (!refused) {
            EXPECT_TRUE(a && b);
            break;
        }
        EXPECT_FALSE(a && b) << k;
    }
}

// ------------------------------------------------------ new points

TEST(PointArrayTest, NewOnlyWhenFartherThanTheDistanceTolerance)
{
    const double d = KS_tol_dist;
    const double pts[] = {0, 0, 0, 1, 0, 0, 0.5 * d, 0, 0, 1, 1.5 * d, 0, 2, 2, 2};
    EXPECT_EQ(ks_q_new_pt_in_array(pts, 0), 1);
    EXPECT_EQ(ks_q_new_pt_in_array(pts, 1), 1);
    EXPECT_EQ(ks_q_new_pt_in_array(pts, 2), 0); // within d of point 0
    EXPECT_EQ(ks_q_new_pt_in_array(pts, 3), 1); // 1.5 d from point 1
    EXPECT_EQ(ks_q_new_pt_in_array(pts, 4), 1);
    EXPECT_EQ(ks_q_new_pt_in_array(nullptr, 2), 0);
    EXPECT_EQ(ks_q_new_pt_in_array(pts, -1), 0);
    const double nan[] = {0, 0, 0, NAN, 0, 0};
    EXPECT_EQ(ks_q_new_pt_in_array(nan, 1), 0);
}
