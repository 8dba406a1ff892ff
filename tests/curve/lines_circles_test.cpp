// Where two lines meet, and the circle through three points.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "curve/lines_circles.h"
#include "ks_test.h"
#include "object/core/tolerance.h"

namespace {

double dist(const double *a, const double *b, int n)
{
    double s = 0.0;
    for (int i = 0; i < n; ++i)
        s += (a[i] - b[i]) * (a[i] - b[i]);
    return std::sqrt(s);
}
double dot3(const double *a, const double *b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
void cross(const double *a, const double *b, double *c)
{
    c[0] = a[1] * b[2] - a[2] * b[1];
    c[1] = a[2] * b[0] - a[0] * b[2];
    c[2] = a[0] * b[1] - a[1] * b[0];
}
void unitize(double *v, int n = 3)
{
    double l = 0.0;
    for (int i = 0; i < n; ++i)
        l += v[i] * v[i];
    l = std::sqrt(l);
    for (int i = 0; i < n; ++i)
        v[i] /= l;
}

TEST(RayRay, MeetingLines)
{
    // Two lines of the plane meeting at (2, 3).
    const double s = std::sqrt(0.5);
    const double P1[2] = {0, 1}, D1[2] = {s, s}, P2[2] = {5, 3}, D2[2] = {-1, 0};
    double M[2];
    EXPECT_EQ(ks_x_ray_ray(P1, D1, P2, D2, M, 2), 1);
    EXPECT_NEAR(M[0], 2.0, 1e-14);
    EXPECT_NEAR(M[1], 3.0, 1e-14);

    // Random lines through a common point in space; the directions can have
    // any sign (lines, not rays).
    std::mt19937 rng(4130);
    std::uniform_real_distribution<double> u(-1, 1);
    for (int rep = 0; rep < 30; ++rep) {
        const double X[3] = {5 * u(rng), 5 * u(rng), 5 * u(rng)};
        double D[3] = {u(rng), u(rng), u(rng)}, E[3] = {u(rng), u(rng), u(rng)};
        unitize(D);
        unitize(E);
        const double a = 3 * u(rng), b = 3 * u(rng);
        const double A[3] = {X[0] + a * D[0], X[1] + a * D[1], X[2] + a * D[2]};
        const double B[3] = {X[0] + b * E[0], X[1] + b * E[1], X[2] + b * E[2]};
        double Y[3];
        EXPECT_EQ(ks_x_ray_ray(A, D, B, E, Y, 3), 1) << rep;
        EXPECT_NEAR(dist(X, Y, 3), 0.0, 1e-12) << rep;
    }
}

TEST(RayRay, SkewAndParallelLines)
{
    // Skew lines 2 apart: the midpoint of the common perpendicular, 0.
    const double P1[3] = {0, 0, -1}, D1[3] = {1, 0, 0}, P2[3] = {4, 7, 1}, D2[3] = {0, 1, 0};
    double M[3] = {9, 9, 9};
    EXPECT_EQ(ks_x_ray_ray(P1, D1, P2, D2, M, 3), 0);
    EXPECT_NEAR(M[0], 4.0, 1e-15);
    EXPECT_NEAR(M[1], 0.0, 1e-15);
    EXPECT_NEAR(M[2], 0.0, 1e-15);
    // Skew by less than the tolerance: they meet.
    const double Q2[3] = {4, 7, -1 + 0.5e-6};
    EXPECT_EQ(ks_x_ray_ray(P1, D1, Q2, D2, M, 3), 1);
    const double R2[3] = {4, 7, -1 + 2e-6};
    EXPECT_EQ(ks_x_ray_ray(P1, D1, R2, D2, M, 3), 0);

    // Parallel lines, even on top of each other, never meet; M is the
    // midpoint of the half-way points and still written.
    const double A[2] = {0, 0}, D[2] = {1, 0}, B[2] = {4, 2}, E[2] = {-1, 0};
    double N[2] = {9, 9};
    EXPECT_EQ(ks_x_ray_ray(A, D, B, E, N, 2), 0);
    EXPECT_NEAR(N[0], 2.0, 1e-15);
    EXPECT_NEAR(N[1], 1.0, 1e-15);
    const double C[2] = {4, 0};
    EXPECT_EQ(ks_x_ray_ray(A, D, C, D, N, 2), 0);
    EXPECT_NEAR(N[0], 2.0, 1e-15);
    EXPECT_NEAR(N[1], 0.0, 1e-15);

    // No coordinates: nothing written.
    N[0] = 9;
    EXPECT_EQ(ks_x_ray_ray(A, D, B, E, N, 0), 0);
    EXPECT_EQ(N[0], 9.0);
}

TEST(CircleThreePoints, DocumentedPlaneCircle)
{
    const double P0[2] = {1, 0}, P1[2] = {0, 1}, P2[2] = {-1, 0};
    double Z[2] = {9, 9}, r = -1, N[3];
    EXPECT_EQ(ks_cir_CrN_3pt(P0, P1, P2, 2, Z, &r, N), 0);
    EXPECT_NEAR(Z[0], 0.0, 1e-15);
    EXPECT_NEAR(Z[1], 0.0, 1e-15);
    EXPECT_NEAR(r, 1.0, 1e-15);
    EXPECT_EQ(N[0], 0.0);
    EXPECT_EQ(N[1], 0.0);
    EXPECT_EQ(N[2], -1.0);
    // Clockwise: the other normal.
    EXPECT_EQ(ks_cir_CrN_3pt(P2, P1, P0, 2, Z, &r, N), 0);
    EXPECT_EQ(N[2], 1.0);
}

TEST(CircleThreePoints, CollinearPoints)
{
    const double P0[3] = {0, 0, 0}, P1[3] = {1, 2, 3}, P2[3] = {3, 6, 9};
    double Z[3] = {9, 9, 9}, r = -1, N[3];
    EXPECT_EQ(ks_cir_CrN_3pt(P0, P1, P2, 3, Z, &r, N), 3);
    EXPECT_EQ(r, 0.0);
    EXPECT_EQ(Z[0], 9.0) << "centre not written";
    EXPECT_NEAR(dot3(N, N), 1.0, 1e-15);
    EXPECT_NEAR(N[0] + 2 * N[1] + 3 * N[2], 0.0, 1e-14) << "ks_nrm_3pt's normal";
    const double Q0[2] = {0, 0}, Q1[2] = {1, 1}, Q2[2] = {2, 2};
    EXPECT_EQ(ks_cir_CrN_3pt(Q0, Q1, Q2, 2, Z, &r, N), 3);
    EXPECT_EQ(ks_cir_CrN_3pt(Q0, Q0, Q0, 2, Z, &r, N), 3);
    // One coordinate: always on a line.
    EXPECT_EQ(ks_cir_CrN_3pt(Q0, Q1, Q2, 1, Z, &r, N), 3);
    EXPECT_EQ(Z[0], 9.0);
}

// Random circles in space: centre, radius and normal of the generator.
TEST(CircleThreePoints, RandomCirclesAgainstTheirGenerator)
{
    std::mt19937 rng(14130);
    std::uniform_real_distribution<double> u(-1, 1);
    for (int rep = 0; rep < 50; ++rep) {
        double n[3] = {u(rng), u(rng), u(rng)}, E1[3], E2[3];
        unitize(n);
        const double h[3] = {1, 0, 0};
        cross(n, h, E1);
        unitize(E1);
        cross(n, E1, E2);
        const double C[3] = {10 * u(rng), 10 * u(rng), 10 * u(rng)};
        const double R = 0.01 + 5 * (u(rng) + 1);
        double P[3][3];
        const double a[3] = {3 * u(rng), 3 * u(rng), 3 * u(rng)};
        for (int k = 0; k < 3; ++k)
            for (int i = 0; i < 3; ++i)
                P[k][i] = C[i] + R * (std::cos(a[k]) * E1[i] + std::sin(a[k]) * E2[i]);
        double Z[3], r, N[3];
        const int res = ks_cir_CrN_3pt(P[0], P[1], P[2], 3, Z, &r, N);
        // Points bunched too closely make the bisectors parallel: 4.
        if (res == 4)
            continue;
        ASSERT_EQ(res, 0) << rep;
        EXPECT_NEAR(dist(Z, C, 3), 0.0, 1e-9 * (1 + R)) << rep;
        EXPECT_NEAR(r, R, 1e-9 * (1 + R)) << rep;
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(dist(Z, P[k], 3), r, 1e-9 * (1 + R));
        // The normal of (P0 - P1) x (P2 - P1).
        double A[3], B[3], W[3];
        for (int i = 0; i < 3; ++i) {
            A[i] = P[0][i] - P[1][i];
            B[i] = P[2][i] - P[1][i];
        }
        cross(A, B, W);
        unitize(W);
        EXPECT_NEAR(dot3(N, W), 1.0, 1e-12) << rep;
    }
}

TEST(CircleThreePoints, DegenerateBisectors)
{
    double Z[2] = {9, 9}, r = -1, N[3];
    // Nearly straight: the bisectors do not meet within the tolerance; the
    // centre and radius of their nearest points are still written.
    const double A0[2] = {0, 0}, A1[2] = {1, 1e-9}, A2[2] = {2, 0};
    EXPECT_EQ(ks_cir_CrN_3pt(A0, A1, A2, 2, Z, &r, N), 4);
    EXPECT_NE(Z[0], 9.0);
    EXPECT_GT(r, 0.0);

    // A first chord too short to turn into a bisector direction: 1, Z = P0.
    const double B0[2] = {0, 0}, B1[2] = {1e-17, 0}, B2[2] = {0, 1000};
    Z[0] = Z[1] = 9;
    r = -1;
    EXPECT_EQ(ks_cir_CrN_3pt(B0, B1, B2, 2, Z, &r, N), 1);
    EXPECT_EQ(Z[0], 0.0);
    EXPECT_EQ(Z[1], 0.0);
    EXPECT_EQ(r, 0.0);
    // The second chord: 2.
    const double C0[2] = {0, 1000}, C1[2] = {0, 0}, C2[2] = {1e-17, 0};
    Z[0] = Z[1] = 9;
    EXPECT_EQ(ks_cir_CrN_3pt(C0, C1, C2, 2, Z, &r, N), 2);
    EXPECT_EQ(Z[0], 0.0);
    EXPECT_EQ(Z[1], 1000.0);
    EXPECT_EQ(r, 0.0);
}

// Neither helper allocates.
TEST(CircleThreePoints, NoAllocation)
{
    KsCountingMemory mem;
    mem.refuse_allocations(true);
    double P[3][6] = {{1, 0, 0, 1, 2, 3}, {0, 1, 0, 4, 5, 6}, {-1, 0, 0, 7, 8, 9}};
    double Z[6], r, N[3];
    EXPECT_EQ(ks_cir_CrN_3pt(P[0], P[1], P[2], 3, Z, &r, N), 0);
    double D[6] = {1, 0, 0, 0, 0, 0}, E[6] = {0, 0, 0, 0, 0, 1}, M[6];
    ks_x_ray_ray(P[0], D, P[1], E, M, 6);
    EXPECT_EQ(mem.allocations(), 0);
    EXPECT_EQ(mem.refusals(), 0);
}

} // namespace
