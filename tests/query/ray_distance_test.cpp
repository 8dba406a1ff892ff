// Distance from a point to an infinite line.
#include <gtest/gtest.h>

#include <cmath>

#include "query/ray_distance.h"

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
