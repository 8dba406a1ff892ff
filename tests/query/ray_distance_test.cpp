// Distance from a point to an infinite line.
#include <gtest/gtest.h>

#include <cmath>

#include "query/point_on/ray_distance.h"

namespace {

TEST(RayDistance, PerpendicularDistanceToTheWholeLine)
{
    const double A[3] = {1, 1, 1}, D[3] = {1, 0, 0};
    const double P[3] = {-7, 4, 5}; // behind A: the line is infinite
    EXPECT_DOUBLE_EQ(ks_dist_pt_to_ray(P, A, D, 3), 5.0);
    const double on[3] = {30, 1, 1};
    EXPECT_EQ(ks_dist_pt_to_ray(on, A, D, 3), 0.0);

    const double s = std::sqrt(0.5);
    const double A2[2] = {0, 0}, D2[2] = {s, s}, P2[2] = {1, -1};
    EXPECT_NEAR(ks_dist_pt_to_ray(P2, A2, D2, 2), std::sqrt(2.0), 1e-15);

    const double A4[4] = {0, 0, 0, 0}, D4[4] = {0, 0, 0, 1}, P4[4] = {3, 0, 4, 9};
    EXPECT_DOUBLE_EQ(ks_dist_pt_to_ray(P4, A4, D4, 4), 5.0);
    EXPECT_EQ(ks_dist_pt_to_ray(P4, A4, D4, 0), 0.0);
}

} // namespace

namespace {

TEST(RayDistance, NearestPointsOfTwoLines)
{
    // Skew lines: x-axis at z = -1 and a line along y through (4, 7, 1).
    const double A[3] = {0, 0, -1}, D[3] = {1, 0, 0}, B[3] = {4, 7, 1}, E[3] = {0, 1, 0};
    double dist = -1, F1[3], F2[3];
    EXPECT_EQ(ks_dist_ray_ray(A, D, B, E, &dist, F1, F2, 3), 0);
    EXPECT_DOUBLE_EQ(dist, 2.0);
    EXPECT_DOUBLE_EQ(F1[0], 4.0);
    EXPECT_DOUBLE_EQ(F1[1], 0.0);
    EXPECT_DOUBLE_EQ(F1[2], -1.0);
    EXPECT_DOUBLE_EQ(F2[0], 4.0);
    EXPECT_DOUBLE_EQ(F2[1], 0.0);
    EXPECT_DOUBLE_EQ(F2[2], 1.0);

    // Oblique lines: F1 - F2 is perpendicular to both directions.
    const double s = std::sqrt(1.0 / 3.0);
    const double A2[3] = {1, 2, 3}, D2[3] = {s, s, s}, B2[3] = {-2, 0, 5}, E2[3] = {0.6, 0, 0.8};
    EXPECT_EQ(ks_dist_ray_ray(A2, D2, B2, E2, &dist, F1, F2, 3), 0);
    double d[3], len = 0;
    for (int i = 0; i < 3; ++i) {
        d[i] = F1[i] - F2[i];
        len += d[i] * d[i];
    }
    EXPECT_NEAR(std::sqrt(len), dist, 1e-14);
    EXPECT_NEAR(d[0] * D2[0] + d[1] * D2[1] + d[2] * D2[2], 0.0, 1e-13);
    EXPECT_NEAR(d[0] * E2[0] + d[1] * E2[1] + d[2] * E2[2], 0.0, 1e-13);
    // F1 on the first line, F2 on the second.
    EXPECT_NEAR(ks_dist_pt_to_ray(F1, A2, D2, 3), 0.0, 1e-14);
    EXPECT_NEAR(ks_dist_pt_to_ray(F2, B2, E2, 3), 0.0, 1e-14);
}

TEST(RayDistance, ParallelLines)
{
    // Two parallel lines 3 apart: 1 and their distance; the points lie
    // half-way along towards each other's foot.
    const double A[2] = {0, 0}, D[2] = {1, 0}, B[2] = {4, 3}, E[2] = {-1, 0};
    double dist = -1, F1[2], F2[2];
    EXPECT_EQ(ks_dist_ray_ray(A, D, B, E, &dist, F1, F2, 2), 1);
    EXPECT_DOUBLE_EQ(dist, 3.0);
    EXPECT_DOUBLE_EQ(F1[0], 2.0);
    EXPECT_DOUBLE_EQ(F2[0], 2.0);
    EXPECT_DOUBLE_EQ(F2[1], 3.0);
    // Nearly parallel, within the square root of the machine tolerance.
    const double e = 1e-9;
    const double En[2] = {std::sqrt(1 - e * e), e};
    EXPECT_EQ(ks_dist_ray_ray(A, D, B, En, &dist, F1, F2, 2), 1);
    // Clearly not parallel.
    const double Eo[2] = {0.6, 0.8};
    EXPECT_EQ(ks_dist_ray_ray(A, D, B, Eo, &dist, F1, F2, 2), 0);
    EXPECT_NEAR(dist, 0.0, 1e-14);
    EXPECT_NEAR(F1[0], 4 - 3 * 0.75, 1e-14);
    // No coordinates: only the distance is written.
    dist = -1;
    F1[0] = 9;
    EXPECT_EQ(ks_dist_ray_ray(A, D, B, E, &dist, F1, F2, 0), 0);
    EXPECT_EQ(dist, 0.0);
    EXPECT_EQ(F1[0], 9.0);
}

} // namespace

namespace {

TEST(RayDistance, DimensionsBeyondFourAreRefused)
{
    const double A[5] = {0, 0, 0, 0, 0}, D[5] = {1, 0, 0, 0, 0}, P[5] = {3, 4, 0, 0, 12};
    EXPECT_TRUE(std::isnan(ks_dist_pt_to_ray(P, A, D, 5)));
    EXPECT_EQ(ks_dist_pt_to_ray(P, A, D, -1), 0.0);
    EXPECT_DOUBLE_EQ(ks_dist_pt_to_ray(P, A, D, 4), 4.0);
}

TEST(RayDistance, PointToCircle)
{
    // 2-D: the difference of the distance to the centre and the radius.
    const double O2[2] = {1, 1};
    const double out2[2] = {4, 5}, in2[2] = {1, 2};
    EXPECT_DOUBLE_EQ(ks_d_pt_circle(out2, O2, nullptr, 2.0, 2), 3.0);
    EXPECT_DOUBLE_EQ(ks_d_pt_circle(in2, O2, nullptr, 2.0, 2), 1.0);
    EXPECT_DOUBLE_EQ(ks_d_pt_circle(O2, O2, nullptr, 2.0, 2), 2.0);
    // 3-D: circle of radius 2 about (1, 2, 3) in the plane normal to z.
    const double O[3] = {1, 2, 3}, N[3] = {0, 0, 1};
    const double above[3] = {1 + 5, 2, 3 + 4}; // 3 out from the rim, 4 up
    EXPECT_NEAR(ks_d_pt_circle(above, O, N, 2.0, 3), 5.0, 1e-14);
    const double axis[3] = {1, 2, 3 + 1.5}; // on the axis
    EXPECT_NEAR(ks_d_pt_circle(axis, O, N, 2.0, 3), 2.5, 1e-14);
    const double rim[3] = {1, 2 - 2, 3};
    EXPECT_NEAR(ks_d_pt_circle(rim, O, N, 2.0, 3), 0.0, 1e-7);
    // An oblique axis: the point on the rim moved along the axis by h.
    const double s = std::sqrt(0.5);
    const double Na[3] = {s, s, 0};
    const double P[3] = {1 + 0.7 * s, 2 + 0.7 * s, 3 + 2};
    EXPECT_NEAR(ks_d_pt_circle(P, O, Na, 2.0, 3), 0.7, 1e-14);
    EXPECT_EQ(ks_d_pt_circle(P, O, Na, 2.0, 4), 0.0);
}

} // namespace
