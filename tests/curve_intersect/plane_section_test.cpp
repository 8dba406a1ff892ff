// Plane sections of one spline span.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "curve/span_conversion.h"
#include "curve_intersect/plane_section.h"
#include "object/core/temp_pools.h"
#include "object/model/generic.h"
#include "spline_fixtures.h"

namespace {

// y = x^3 on [0, 2] as a cubic Bezier: x = 2s, y = 8 s^3.
ks_spline *cubic()
{
    return make_spline(2, 3, {0, 0, 0, 1, 1, 1},
                       {{0, 0}, {2.0 / 3, 0}, {4.0 / 3, 0}, {2, 8}});
}

} // namespace

TEST(PlaneSection, FindsTheCrossingOnBSplineAndPowerForms)
{
    ks_spline *bs = cubic();
    int err = 0;
    ks_spline *pw = ks_bs_sp_to_pow(bs, nullptr, &err);
    ASSERT_NE(pw, nullptr);
    for (ks_spline *s : {bs, pw}) {
        // The vertical line x = 1 (normal (1, 0)) is crossed at t = 0.5, y = 1.
        const double P[2] = {1, 5}, N[2] = {1, 0};
        double t = 0.1, X[2], D[2];
        std::vector<double> a(X, X + 2);
        ks_cpoint c1 = {nullptr, nullptr, D}, c0 = {&c1, nullptr, X};
        c1.prev = &c0;
        const int rc = ks_x_sp_pln(s, &t, 1e-13, P, N, &c0);
        EXPECT_GT(rc, 0);
        EXPECT_NEAR(t, 0.5, 1e-12);
        EXPECT_NEAR(X[0], 1.0, 1e-12);
        EXPECT_NEAR(X[1], 1.0, 1e-12);
        EXPECT_NEAR(D[0], 2.0, 1e-12);
        EXPECT_NEAR(D[1], 6.0, 1e-12);
        // A plane beyond the span: not found, t left alone.
        const double far[2] = {3, 0};
        t = 0.5;
        EXPECT_LE(ks_x_sp_pln(s, &t, 1e-12, far, N, nullptr), 0);
        EXPECT_EQ(t, 0.5);
        // A plane parallel to the tangent everywhere it is met: no crossing.
        const double Nt[2] = {0, 1}, low[2] = {0, -1};
        t = 0.5;
        EXPECT_LE(ks_x_sp_pln(s, &t, 1e-12, low, Nt, nullptr), 0);
    }
    double t = NAN;
    const double P[2] = {1, 0}, N[2] = {1, 0};
    EXPECT_EQ(ks_x_sp_pln(bs, &t, 1e-12, P, N, nullptr), -1);
    t = 0.5;
    EXPECT_EQ(ks_x_sp_pln(nullptr, &t, 1e-12, P, N, nullptr), -1);
    ks_Bez_ret(&pw);
    ks_delete(reinterpret_cast<ks_ob **>(&bs));
}
