// Triangular patches from corner points and tangents: the cubic G0 patch
// and the rational G1 patch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <cstring>
#include <limits>
#include <vector>

#include "ks_test.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "surface/classes/triangle_corner_patches.h"
#include "surface/classes/triangle_patch.h"

namespace {

void free_tri(ks_tribezier **t)
{
    ks_ob *o = *t;
    ks_delete(&o);
    *t = nullptr;
}

// Corner data of a curved triangle: corners and two tangents each.
struct Data {
    double P0[3] = {0, 0, 0}, P1[3] = {3, 0, 1}, P2[3] = {0.5, 2.5, 0.5};
    double T01[3] = {3.5, 0.5, 1.5}, T02[3] = {0.2, 2.8, 1.0};
    double T12[3] = {-2.2, 2.9, 0.4}, T10[3] = {-3.0, 0.6, -0.3};
    double T20[3] = {-0.8, -2.4, -1.1}, T21[3] = {2.4, -2.0, 0.9};
};

ks_tribezier *g0(const Data &d)
{
    return ks_G0_tri(d.P0, d.T01, d.T02, d.P1, d.T12, d.T10, d.P2, d.T20, d.T21);
}
ks_tribezier *g1(const Data &d)
{
    return ks_G1_tri(d.P0, d.T01, d.T02, d.P1, d.T12, d.T10, d.P2, d.T20, d.T21);
}

// Point of the cubic with ends A, B and end tangents TA (at A, towards B)
// and TB (at B, towards A), as a Bezier cubic A, A + TA/3, B + TB/3, B.
void side_cubic(const double *A, const double *TA, const double *B, const double *TB, double s,
                double *out)
{
    const double b0 = (1 - s) * (1 - s) * (1 - s), b1 = 3 * s * (1 - s) * (1 - s),
                 b2 = 3 * s * s * (1 - s), b3 = s * s * s;
    for (int k = 0; k < 3; ++k)
        out[k] = b0 * A[k] + b1 * (A[k] + TA[k] / 3) + b2 * (B[k] + TB[k] / 3) + b3 * B[k];
}

double dist(const double *a, const double *b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

TEST(TriangleCornerPatches, G0WithoutTangentsIsTheFlatCubic)
{
    const double P0[3] = {1, 2, 3}, P1[3] = {7, -1, 0}, P2[3] = {-2, 5, 6};
    ks_tribezier *t = ks_G0_tri(P0, nullptr, nullptr, P1, nullptr, nullptr, P2, nullptr, nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->degree, 3u);
    EXPECT_EQ(t->dim, 3u);
    EXPECT_EQ(t->rat, 1u);
    // Point (w, u, v) exponents (a, b, c) sits at (a P0 + b P1 + c P2)/3.
    for (int h = 0; h <= 3; ++h)
        for (int i = 0; i <= h; ++i) {
            const int a = 3 - h, b = h - i, c = i;
            const double *p = t->P + (h * (h + 1) / 2 + i) * 4;
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(p[k], (a * P0[k] + b * P1[k] + c * P2[k]) / 3.0, 1e-14)
                    << a << b << c;
            EXPECT_EQ(p[3], 1.0);
        }
    // And it evaluates on the plane: the affine map of (u, v).
    double P[3];
    ASSERT_GE(ks_eval2_0(0.3, 0.2, t, P), 0);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(P[k], 0.5 * P0[k] + 0.3 * P1[k] + 0.2 * P2[k], 1e-14);
    free_tri(&t);
}

TEST(TriangleCornerPatches, G0InterpolatesCornersAndSideCubics)
{
    Data d;
    ks_tribezier *t = g0(d);
    ASSERT_NE(t, nullptr);
    double P[3];
    ASSERT_GE(ks_eval2_0(0, 0, t, P), 0);
    EXPECT_EQ(dist(P, d.P0), 0.0);
    ASSERT_GE(ks_eval2_0(1, 0, t, P), 0);
    EXPECT_LT(dist(P, d.P1), 1e-15);
    ASSERT_GE(ks_eval2_0(0, 1, t, P), 0);
    EXPECT_LT(dist(P, d.P2), 1e-15);
    for (int k = 0; k <= 8; ++k) {
        const double s = k / 8.0;
        double want[3];
        side_cubic(d.P0, d.T01, d.P1, d.T10, s, want); // v = 0, from P0 to P1
        ASSERT_GE(ks_eval2_0(s, 0, t, P), 0);
        EXPECT_LT(dist(P, want), 1e-14) << s;
        side_cubic(d.P0, d.T02, d.P2, d.T20, s, want); // u = 0, from P0 to P2
        ASSERT_GE(ks_eval2_0(0, s, t, P), 0);
        EXPECT_LT(dist(P, want), 1e-14) << s;
        side_cubic(d.P1, d.T12, d.P2, d.T21, s, want); // w = 0, from P1 to P2
        ASSERT_GE(ks_eval2_0(1 - s, s, t, P), 0);
        EXPECT_LT(dist(P, want), 1e-14) << s;
    }
    // End tangents of the sides: the first derivative at P0 along u is T01.
    double Su[3], Sv[3];
    ASSERT_GE(ks_eval2_1(0, 0, t, P, Su, Sv), 0);
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(Su[k], d.T01[k], 1e-13);
        EXPECT_NEAR(Sv[k], d.T02[k], 1e-13);
    }
    free_tri(&t);
}

TEST(TriangleCornerPatches, G1SidesEqualG0Sides)
{
    Data d;
    ks_tribezier *a = g0(d), *b = g1(d);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->degree, 6u);
    EXPECT_EQ(b->dim, 3u);
    EXPECT_EQ(b->rat, 1u);
    for (int k = 1; k < 16; ++k) {
        const double s = k / 16.0;
        const double uv[3][2] = {{s, 0}, {0, s}, {1 - s, s}};
        for (const auto &p : uv) {
            double A[3], B[3];
            ASSERT_GE(ks_eval2_0(p[0], p[1], a, A), 0);
            ASSERT_GE(ks_eval2_0(p[0], p[1], b, B), 0);
            EXPECT_LT(dist(A, B), 1e-13) << p[0] << "," << p[1];
        }
    }
    // The corners come out by the limit rules.
    const double corners[3][2] = {{0, 0}, {1, 0}, {0, 1}};
    const double *want[3] = {d.P0, d.P1, d.P2};
    for (int c = 0; c < 3; ++c) {
        double P[3], Su[3], Sv[3];
        EXPECT_EQ(ks_eval2_1(corners[c][0], corners[c][1], b, P, Su, Sv), 1) << c;
        EXPECT_LT(dist(P, want[c]), 1e-13) << c;
    }
    free_tri(&a);
    free_tri(&b);
}

// Plane data gives a plane patch: every control point stays in the plane.
TEST(TriangleCornerPatches, G1OfPlanarDataStaysInThePlane)
{
    Data d;
    for (double *p : {d.P0, d.P1, d.P2, d.T01, d.T02, d.T12, d.T10, d.T20, d.T21})
        p[2] = 0.0;
    ks_tribezier *t = g1(d);
    ASSERT_NE(t, nullptr);
    for (int i = 0; i < 28; ++i)
        EXPECT_NEAR(t->P[4 * i + 2], 0.0, 1e-14) << i;
    // Weights vanish at the corners (indices 0, 21, 27) only.
    for (int i = 1; i < 28; ++i) {
        if (i != 21 && i != 27) {
            EXPECT_GT(t->P[4 * i + 3], 0.0) << "weight " << i;
        }
    }
    free_tri(&t);
}

TEST(TriangleCornerPatches, MissingCornersAndBadValuesGiveNull)
{
    Data d;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(ks_G0_tri(nullptr, d.T01, d.T02, d.P1, d.T12, d.T10, d.P2, d.T20, d.T21), nullptr);
    EXPECT_EQ(ks_G0_tri(d.P0, d.T01, d.T02, nullptr, d.T12, d.T10, d.P2, d.T20, d.T21), nullptr);
    EXPECT_EQ(ks_G1_tri(d.P0, d.T01, d.T02, d.P1, d.T12, d.T10, nullptr, d.T20, d.T21), nullptr);
    Data bad;
    bad.T12[1] = nan;
    EXPECT_EQ(g0(bad), nullptr);
    EXPECT_EQ(g1(bad), nullptr);
    Data inf;
    inf.P2[0] = std::numeric_limits<double>::infinity();
    EXPECT_EQ(g0(inf), nullptr);
    EXPECT_EQ(g1(inf), nullptr);
}

// No cross-boundary direction at a corner whose side tangent is zero or
// whose across tangent is parallel to the side: G1 refuses instead of
// producing non-finite points; G0 needs no such direction.
TEST(TriangleCornerPatches, G1RefusesDegenerateCornerTangents)
{
    {
        Data d;
        d.T01[0] = d.T01[1] = d.T01[2] = 0.0;
        EXPECT_EQ(g1(d), nullptr);
        ks_tribezier *t = g0(d);
        ASSERT_NE(t, nullptr);
        free_tri(&t);
    }
    {
        Data d;
        for (int k = 0; k < 3; ++k)
            d.T21[k] = 0.7 * d.T20[k]; // parallel to the other tangent at P2
        EXPECT_EQ(g1(d), nullptr);
    }
    {
        // Collinear corners with chord tangents: every across tangent is
        // parallel to its side.
        const double P0[3] = {0, 0, 0}, P1[3] = {1, 0, 0}, P2[3] = {2, 0, 0};
        EXPECT_EQ(ks_G1_tri(P0, nullptr, nullptr, P1, nullptr, nullptr, P2, nullptr, nullptr),
                  nullptr);
    }
}

TEST(TriangleCornerPatches, RefusedAllocationsLeaveNothingBehind)
{
    Data d;
    for (int which = 0; which < 2; ++which)
        for (long k = 0;; ++k) {
            KsCountingMemory mem;
            mem.fail_once(k);
            ks_tribezier *t = which ? g1(d) : g0(d);
            if (mem.refusals() == 0) {
                ASSERT_NE(t, nullptr);
                free_tri(&t);
                EXPECT_EQ(mem.live(), 0u);
                break;
            }
            EXPECT_EQ(t, nullptr) << which << " " << k;
            EXPECT_EQ(mem.live(), 0u) << which << " " << k;
        }
}

} // namespace
