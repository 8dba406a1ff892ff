// Parameter-plane directions of tangent directions.
#include <gtest/gtest.h>

#include <cmath>

#include "error_hooks.h"
#include "object/core/hooks.h"
#include "query/surface_directions.h"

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

} // namespace
