// Closest approach of two rays.
#include <gtest/gtest.h>

#include <cmath>

#include "numerics/ray_ray.h"

TEST(RayRay, PlanarApex)
{
    struct Case {
        double P0[2], T0[2], P1[2], T1[2];
        int rc;
        double X[2];
    } cases[] = {
        {{0, 0}, {1, 1}, {2, 0}, {1, -1}, 1, {1, 1}},  // meeting ahead of P0, behind P1
        {{0, 0}, {2, 0}, {3, 0}, {1, 0}, 0, {1.5, 0}}, // parallel
        {{0, 0}, {-1, 1}, {2, 0}, {1, 1}, 0, {1, 0}},  // lines meet behind P0
    };
    for (const Case &c : cases) {
        double X[2];
        EXPECT_EQ(ks_tri_rayray(c.P0, c.T0, c.P1, c.T1, X, 2), c.rc);
        EXPECT_NEAR(X[0], c.X[0], 1e-14);
        EXPECT_NEAR(X[1], c.X[1], 1e-14);
    }
}

TEST(RayRay, SpatialClosestPoints)
{
    const double r = std::sqrt(0.5);
    double X0[3], X1[3];
    // Meeting lines.
    const double P0[3] = {0, 0, 0}, T0[3] = {r, r, 0}, P1[3] = {2, 0, 0}, T1[3] = {r, -r, 0};
    EXPECT_EQ(ks_quad_rayray(P0, T0, P1, T1, X0, X1), 1);
    EXPECT_NEAR(X0[0], 1, 1e-14);
    EXPECT_NEAR(X0[1], 1, 1e-14);
    EXPECT_NEAR(X1[1], 1, 1e-14);
    // Skew lines: the second one lifted by 1.
    const double Q1[3] = {2, 0, 1};
    EXPECT_EQ(ks_quad_rayray(P0, T0, Q1, T1, X0, X1), 2);
    EXPECT_NEAR(X0[2], 0, 1e-14);
    EXPECT_NEAR(X1[2], 1, 1e-14);
    // Parallel: both the midpoint.
    const double T2[3] = {1, 0, 0};
    EXPECT_EQ(ks_quad_rayray(P0, T2, Q1, T2, X0, X1), 0);
    EXPECT_NEAR(X0[0], 1, 1e-14);
    EXPECT_NEAR(X1[2], 0.5, 1e-14);
    // Lopsided apex: s / (s + t) outside 0.1 .. 0.9.
    const double T3[3] = {1, 0, 0}, P3[3] = {10, 0.1, 0}, T4[3] = {0, -1, 0};
    EXPECT_EQ(ks_quad_rayray(P0, T3, P3, T4, X0, X1), 0);
}
