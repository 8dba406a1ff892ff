// Normals of three points.
#include <gtest/gtest.h>

#include <cmath>

#include "numerics/point_sets.h"
#include "numerics/vector.h"

namespace {

TEST(PointSetsTest, NormalOfThreePoints)
{
    const double X[3] = {1, 0, 0}, O[3] = {0, 0, 0}, Y[3] = {0, 1, 0};
    double N[3];
    EXPECT_EQ(ks_nrm_3pt(X, O, Y, 3, N), 0);
    EXPECT_EQ(N[0], 0.0);
    EXPECT_EQ(N[1], 0.0);
    EXPECT_EQ(N[2], 1.0);
    EXPECT_EQ(ks_set_nrm_3pt(Y, O, X, N), 0);
    EXPECT_EQ(N[2], -1.0);

    // Collinear points: 1 and a unit normal perpendicular to them.
    const double A[3] = {1, 2, 3}, B[3] = {2, 4, 6}, C[3] = {4, 8, 12};
    EXPECT_EQ(ks_nrm_3pt(A, B, C, 3, N), 1);
    EXPECT_NEAR(ks_v_len(N, 3), 1.0, 1e-15);
    EXPECT_NEAR(N[0] + 2 * N[1] + 3 * N[2], 0.0, 1e-15);
    // P0 on P1: the chord is taken from P2.
    EXPECT_EQ(ks_nrm_3pt(B, B, C, 3, N), 1);
    EXPECT_NEAR(N[0] + 2 * N[1] + 3 * N[2], 0.0, 1e-15);
    EXPECT_NEAR(ks_v_len(N, 3), 1.0, 1e-15);
    // All three the same point.
    EXPECT_EQ(ks_nrm_3pt(A, A, A, 3, N), 1);
    EXPECT_EQ(N[2], 1.0);
}

TEST(PointSetsTest, NormalOfThreePlanePoints)
{
    const double X[2] = {1, 0}, O[2] = {0, 0}, Y[2] = {0, 1};
    double N[3];
    EXPECT_EQ(ks_nrm_3pt(X, O, Y, 2, N), 0);
    EXPECT_EQ(N[2], 1.0);
    EXPECT_EQ(ks_nrm_3pt(Y, O, X, 2, N), 0);
    EXPECT_EQ(N[2], -1.0);
    const double Z[2] = {2, 0};
    EXPECT_EQ(ks_nrm_3pt(X, O, Z, 2, N), 1);
    EXPECT_EQ(N[2], 1.0) << "a straight turn counts as positive";
    // One coordinate: always a line, nothing read beyond it.
    const double a = 1, b = 0, c = 2;
    EXPECT_EQ(ks_nrm_3pt(&a, &b, &c, 1, N), 1);
    EXPECT_NEAR(ks_v_len(N, 3), 1.0, 1e-15);
    EXPECT_EQ(N[0], 0.0);
}

} // namespace
