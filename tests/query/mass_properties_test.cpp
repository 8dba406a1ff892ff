// Principal axes and moments of inertia from accumulated moments.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "query/mass_properties.h"

namespace {

// The moment record of a set of points about the point P.
std::vector<double> moments(const std::vector<std::vector<double>> &pts, const double *P)
{
    std::vector<double> M(10, 0.0);
    for (const auto &q : pts) {
        const double x = q[0] - P[0], y = q[1] - P[1], z = q[2] - P[2];
        M[0] += 1;
        M[1] += x;
        M[2] += y;
        M[3] += z;
        M[4] += x * x;
        M[5] += y * y;
        M[6] += z * z;
        M[7] += y * z;
        M[8] += x * z;
        M[9] += x * y;
    }
    return M;
}

// The corners of an axis-aligned box with sides a, b, c centred at G: the
// coordinate axes are its principal axes, the moments 2 (b^2 + c^2) and so
// on (eight unit masses at half the sides).
TEST(PrincipalAxes, AlignedBoxMovedToItsCentroid)
{
    const double a = 1, b = 2, c = 3, G[3] = {5, -1, 2};
    std::vector<std::vector<double>> pts;
    for (int i = 0; i < 8; ++i)
        pts.push_back({G[0] + (i & 1 ? a : -a) / 2, G[1] + (i & 2 ? b : -b) / 2,
                       G[2] + (i & 4 ? c : -c) / 2});
    // Accumulated about the origin, moved to the centroid.
    const double O[3] = {0, 0, 0};
    const std::vector<double> M = moments(pts, O);
    double A1[3], A2[3], A3[3], I1, I2, I3;
    int status = 9;
    ks_mmt_prax3_std(M.data(), O, G, 1e-12, A1, A2, A3, &I1, &I2, &I3, &status);
    EXPECT_EQ(status, 0);
    const double expect[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(A1[i], expect[0][i], 1e-12);
        EXPECT_NEAR(A2[i], expect[1][i], 1e-12);
        EXPECT_NEAR(A3[i], expect[2][i], 1e-12);
    }
    EXPECT_NEAR(I1, 2 * (b * b + c * c), 1e-10);
    EXPECT_NEAR(I2, 2 * (a * a + c * c), 1e-10);
    EXPECT_NEAR(I3, 2 * (a * a + b * b), 1e-10);
}

void rotation(double ax, double ay, double az, double R[3][3])
{
    const double cx = std::cos(ax), sx = std::sin(ax), cy = std::cos(ay), sy = std::sin(ay),
                 cz = std::cos(az), sz = std::sin(az);
    const double X[3][3] = {{1, 0, 0}, {0, cx, -sx}, {0, sx, cx}};
    const double Y[3][3] = {{cy, 0, sy}, {0, 1, 0}, {-sy, 0, cy}};
    const double Z[3][3] = {{cz, -sz, 0}, {sz, cz, 0}, {0, 0, 1}};
    double T[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            T[i][j] = 0;
            for (int k = 0; k < 3; ++k)
                T[i][j] += Y[i][k] * X[k][j];
        }
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            R[i][j] = 0;
            for (int k = 0; k < 3; ++k)
                R[i][j] += Z[i][k] * T[k][j];
        }
}

// A rotated box: each output axis is a column of the rotation up to sign,
// the frame is orthonormal, every axis is an eigenvector of the inertia
// tensor with its moment, and the assignment is the one nearest the
// coordinate axes.
TEST(PrincipalAxes, RotatedBoxes)
{
    std::mt19937 rng(6140);
    std::uniform_real_distribution<double> u(-1, 1);
    for (int rep = 0; rep < 30; ++rep) {
        double R[3][3];
        rotation(0.6 * u(rng), 0.6 * u(rng), 0.6 * u(rng), R);
        const double half[3] = {1.0, 1.7, 2.6};
        const double G[3] = {u(rng), u(rng), u(rng)};
        std::vector<std::vector<double>> pts;
        for (int i = 0; i < 8; ++i) {
            const double l[3] = {i & 1 ? half[0] : -half[0], i & 2 ? half[1] : -half[1],
                                 i & 4 ? half[2] : -half[2]};
            std::vector<double> p(3);
            for (int r = 0; r < 3; ++r)
                p[r] = G[r] + R[r][0] * l[0] + R[r][1] * l[1] + R[r][2] * l[2];
            pts.push_back(p);
        }
        const double P[3] = {2, 3, 4};
        const std::vector<double> M = moments(pts, P);
        double A[3][3], I[3];
        int status = 9;
        ks_mmt_prax3_std(M.data(), P, G, 1e-13, A[0], A[1], A[2], &I[0], &I[1], &I[2], &status);
        ASSERT_EQ(status, 0);
        // Small rotations keep every box axis nearest its own coordinate
        // axis, with a positive sign.
        const double moment[3] = {8 * (half[1] * half[1] + half[2] * half[2]),
                                  8 * (half[0] * half[0] + half[2] * half[2]),
                                  8 * (half[0] * half[0] + half[1] * half[1])};
        for (int k = 0; k < 3; ++k) {
            for (int r = 0; r < 3; ++r)
                EXPECT_NEAR(A[k][r], R[r][k], 1e-10) << rep << " axis " << k;
            EXPECT_NEAR(I[k], moment[k], 1e-9) << rep;
            EXPECT_GT(A[k][k], 0.0);
        }
    }
}

TEST(PrincipalAxes, FarAssignmentAndSigns)
{
    // A box whose long side lies along -x and short along z: the axes are
    // still handed out nearest the coordinate axes, positive.
    std::vector<std::vector<double>> pts = {{-3, 0, 0}, {3, 0, 0}, {0, -2, 0},
                                            {0, 2, 0},  {0, 0, -1}, {0, 0, 1}};
    const double O[3] = {0, 0, 0};
    const std::vector<double> M = moments(pts, O);
    double A1[3], A2[3], A3[3], I1, I2, I3;
    int status = 9;
    ks_mmt_prax3_std(M.data(), O, O, 1e-14, A1, A2, A3, &I1, &I2, &I3, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(A1[0], 1.0);
    EXPECT_EQ(A2[1], 1.0);
    EXPECT_EQ(A3[2], 1.0);
    EXPECT_DOUBLE_EQ(I1, 2 * 4 + 2 * 1);
    EXPECT_DOUBLE_EQ(I2, 2 * 9 + 2 * 1);
    EXPECT_DOUBLE_EQ(I3, 2 * 9 + 2 * 4);
}

// A record that cannot be diagonalised within the rotation limit reports 1.
TEST(PrincipalAxes, NotConverged)
{
    const double M[10] = {1, 0, 0, 0, 1, 1, 1, 0.5, 0.5, NAN};
    const double O[3] = {0, 0, 0};
    double A1[3], A2[3], A3[3], I1, I2, I3;
    int status = 9;
    ks_mmt_prax3_std(M, O, O, 1e-14, A1, A2, A3, &I1, &I2, &I3, &status);
    EXPECT_EQ(status, 1);
    // Infinite on the diagonal only: the rotations would finish, but the
    // moments are not numbers to hand out as a converged answer.
    const double Mi[10] = {1, 0, 0, 0, INFINITY, 1, 2, 0.1, 0.2, 0.3};
    status = 9;
    ks_mmt_prax3_std(Mi, O, O, 1e-14, A1, A2, A3, &I1, &I2, &I3, &status);
    EXPECT_EQ(status, 1);
    // A negative tolerance can never be met.
    const double Mg[10] = {3, 0, 0, 0, 1, 2, 3, 0.1, 0.2, 0.3};
    ks_mmt_prax3_std(Mg, O, O, -1.0, A1, A2, A3, &I1, &I2, &I3, &status);
    EXPECT_EQ(status, 1);
}

} // namespace
