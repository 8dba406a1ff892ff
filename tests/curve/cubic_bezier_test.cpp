// Bezier constructions from end data.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "curve/fitting/cubic_bezier.h"
#include "ks_test.h"
#include "object/model/temp_pools.h"
#include "object/parametric/parametric.h"
#include "owned_objects.h"
#include "spline_fixtures.h"

namespace {

using Pts = std::vector<std::vector<double>>;

// Splines from the Bezier constructors go back through ks_Bez_ret, not ks_db_bs, so they need a
// pointer type apart from SplinePtr. The argument is a copy of the pointer, which lets its address
// be passed on.
struct PoolDeleter {
    void operator()(ks_spline *bs) const { ks_Bez_ret(&bs); }
};
using PooledPtr = std::unique_ptr<ks_spline, PoolDeleter>;


// Compares as many coordinates as a wanted row has, so a row may carry the weight as a further
// entry. A wrong count ends this helper but not the test that called it.
void expect_points(const ks_spline *bs, const Pts &want, double tol)
{
    const auto cp = control_points(bs);
    ASSERT_EQ(cp.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
        for (size_t k = 0; k < want[i].size(); ++k)
            EXPECT_NEAR(cp[i][k], want[i][k], tol) << i << " " << k;
}

TEST(CubicBezier, EqualLegs)
{
    // The three legs of the polygon get one common length L, with inner points P0 + L T0 and P1 -
    // L T1. The directions here cancel, so the middle leg is the chord and L = 3, giving (0,3) and
    // (3,3).
    const double P0[2] = {0, 0}, P1[2] = {3, 0}, T0[2] = {0, 1}, T1[2] = {0, -1};
    PooledPtr bez(ks_Bez_end_dir(P0, T0, P1, T1, 2));
    ASSERT_NE(bez, nullptr);
    expect_points(bez.get(), {{0, 0}, {0, 3}, {3, 3}, {3, 0}}, 1e-12);
    // Directions pointing away from each other along the chord: no leg.
    const double A[2] = {-1, 0}, B[2] = {-1, 0};
    EXPECT_EQ(ks_Bez_end_dir(P0, A, P1, B, 2), nullptr);
}

TEST(CubicBezier, NormalsAtTheEnds)
{
    const double P0[3] = {0, 0, 0}, P1[3] = {2, 0, 0}, N0[3] = {-1, 0, 1}, N1[3] = {1, 0, 1};
    int err = -1;
    PooledPtr bez(ks_bez_cub_2p2n(P0, P1, N0, N1, &err));
    ASSERT_NE(bez, nullptr);
    EXPECT_EQ(err, 0);
    // The last argument -1 takes the derivative from the left, since at 1.0 the domain ends and
    // there is no span to the right. Only perpendicularity is checked, so the normals need not be
    // unit vectors.
    const auto D0 = spline_derivative(bez.get(), 0.0, 1), D1 = spline_derivative(bez.get(), 1.0, 1, -1);
    EXPECT_NEAR(D0[0] * N0[0] + D0[1] * N0[1] + D0[2] * N0[2], 0.0, 1e-12);
    EXPECT_NEAR(D1[0] * N1[0] + D1[1] * N1[1] + D1[2] * N1[2], 0.0, 1e-12);
    // Coincident end points or a normal along the chord fail.
    EXPECT_EQ(ks_bez_cub_2p2n(P0, P0, N0, N1, &err), nullptr);
    EXPECT_EQ(err, 1);
    const double along[3] = {1, 0, 0};
    EXPECT_EQ(ks_bez_cub_2p2n(P0, P1, along, N1, &err), nullptr);
    EXPECT_EQ(err, 1);
}

TEST(CubicBezier, TwoPointsTwoDirections)
{
    // Rays meeting at (1, 1): the parabola's cubic form.
    const double P0[2] = {0, 0}, P1[2] = {2, 0}, T0[2] = {1, 1}, T1[2] = {1, -1};
    PooledPtr bez(ks_Bez_cub_2pt_2dir(P0, T0, P1, T1, 2));
    ASSERT_NE(bez, nullptr);
    expect_points(bez.get(), {{0, 0}, {2.0 / 3, 2.0 / 3}, {4.0 / 3, 2.0 / 3}, {2, 0}}, 1e-12);
    // Its domain is the length of the polygon through its mid point (1, 0.5).
    EXPECT_NEAR(*bez->noden->t, 2 * std::sqrt(1.25), 1e-12);
    EXPECT_EQ(*bez->node0->t, 0.0);
    // Parallel rays: legs of a third of the chord.
    const double U[3] = {0, 1, 0}, Q0[3] = {0, 0, 0}, Q1[3] = {3, 0, 0};
    PooledPtr par(ks_Bez_cub_2pt_2dir(Q0, U, Q1, U, 3));
    ASSERT_NE(par, nullptr);
    expect_points(par.get(), {{0, 0, 0}, {0, 1, 0}, {3, -1, 0}, {3, 0, 0}}, 1e-12);
    EXPECT_EQ(ks_Bez_cub_2pt_2dir(Q0, U, Q1, U, 4), nullptr);
}

TEST(CubicBezier, RationalCubic)
{
    const double P0[2] = {1, 0}, P1[2] = {1, 1}, P2[2] = {0, 1}, P3[2] = {-1, 1};
    // The inner weights are 0.5 and 2, the end weights 1, and the domain is [1, 3]. The points are
    // stored as given, not multiplied by their weights. A weight of 0 and the empty domain [3, 3]
    // are refused below.
    SplinePtr bs(ks_bs_cub_rB(P0, P1, P2, P3, 0.5, 2.0, 1.0, 3.0, 2));
    ASSERT_NE(bs, nullptr);
    EXPECT_EQ(bs->rat, 1);
    EXPECT_EQ(spline_knots(bs.get()), (std::vector<double>{1, 1, 1, 3, 3, 3}));
    expect_points(bs.get(), {{1, 0, 1}, {1, 1, 0.5}, {0, 1, 2}, {-1, 1, 1}}, 0.0);
    EXPECT_EQ(ks_bs_cub_rB(P0, P1, P2, P3, 0.0, 2.0, 1.0, 3.0, 2), nullptr);
    EXPECT_EQ(ks_bs_cub_rB(P0, P1, P2, P3, 1.0, 2.0, 3.0, 3.0, 2), nullptr);
}

TEST(CubicBezier, EndConditionsReproduceDerivatives)
{
    // Degree 5, three conditions at the start and three at the end, on a
    // given Bezier of domain [1, 3].
    std::vector<std::vector<double>> d0 = {{1, 2}, {0.5, -1}, {3, 0.25}};
    std::vector<std::vector<double>> d1 = {{4, -1}, {-2, 0.5}, {1, 1}};
    std::vector<double *> D0, D1;
    for (auto &v : d0)
        D0.push_back(v.data());
    for (auto &v : d1)
        D1.push_back(v.data());
    // The given spline is filled in place and returned, so it keeps its single owner. Its domain
    // length 2 enters the result: the second control point becomes (1,2) + 2/5 (0.5,-1) = (1.2,
    // 1.6).
    SplinePtr given(clamped_spline(5, {1, 3}, Pts(6, {0, 0})));
    ASSERT_EQ(ks_Bez_end_cond(given.get(), D0.data(), D1.data(), 3, 5, 2), given.get());
    for (int a = 0; a < 3; ++a) {
        const auto s = spline_derivative(given.get(), 1.0, a), e = spline_derivative(given.get(), 3.0, a, -1);
        for (int k = 0; k < 2; ++k) {
            EXPECT_NEAR(s[k], d0[a][k], 1e-12) << a;
            EXPECT_NEAR(e[k], d1[a][k], 1e-12) << a;
        }
    }
    // A pooled one, and shapes refused.
    PooledPtr pooled(ks_Bez_end_cond(nullptr, D0.data(), D1.data(), 2, 3, 2));
    ASSERT_NE(pooled, nullptr);
    EXPECT_NEAR(spline_derivative(pooled.get(), 0.0, 1)[0], 0.5, 1e-12);
    EXPECT_NEAR(spline_derivative(pooled.get(), 1.0, 1, -1)[1], 0.5, 1e-12);
    // The conditions must match the control points: 3 + 3 against 5 for degree 4, then 5 + 5
    // against 4 for degree 3. D0 and D1 have three rows, so the last call has to be refused before
    // the rows are read.
    EXPECT_EQ(ks_Bez_end_cond(given.get(), D0.data(), D1.data(), 3, 4, 2), nullptr);
    EXPECT_EQ(ks_Bez_end_cond(nullptr, D0.data(), D1.data(), 5, 3, 2), nullptr);
}

TEST(CubicBezier, SplineEndDerivatives)
{
    const Pts cp = {{0, 0}, {1, 2}, {2, -1}, {3, 2}, {4, 0}, {5, 1}, {6, 0}};
    for (int end : {0, 1}) {
        SplinePtr bs(clamped_spline(3, {0, 0.5, 2, 3, 4.5}, cp));
        // Derivatives at the end from a copy, then written back through D.
        const double t = end ? 4.5 : 0.0;
        std::vector<std::vector<double>> d(3);
        for (int a = 0; a < 3; ++a)
            d[a] = spline_derivative(bs.get(), t, a, end ? -1 : 1);
        std::vector<double *> D;
        for (auto &v : d)
            D.push_back(v.data());
        SplinePtr other(clamped_spline(3, {0, 0.5, 2, 3, 4.5}, Pts(7, {9, 9})));
        ASSERT_EQ(ks_bs_set_end_der(other.get(), 3, D.data(), end), 0);
        const auto got = control_points(other.get());
        for (int i = 0; i < 3; ++i) {
            // Conditions are numbered inwards from the chosen end. At the far end of seven points,
            // rows 0, 1, 2 belong to control points 6, 5, 4.
            const int idx = end ? 6 - i : i;
            EXPECT_NEAR(got[idx][0], cp[idx][0], 1e-12) << end << i;
            EXPECT_NEAR(got[idx][1], cp[idx][1], 1e-12) << end << i;
            EXPECT_EQ(d[i], (std::vector<double>{9, 9})); // D receives the old ones
        }
        // With D null the control points hold the values on entry.
        SplinePtr inplace(clamped_spline(3, {0, 0.5, 2, 3, 4.5}, cp));
        std::vector<std::vector<double>> vals(3);
        for (int a = 0; a < 3; ++a)
            vals[a] = spline_derivative(bs.get(), t, a, end ? -1 : 1);
        // Plants the value, first and second derivative in the three control points nearest the
        // end, in that same inward order. The call then turns them into real control points and
        // must leave the other four alone.
        for (int i = 0; i < 3; ++i) {
            ks_cnode *c = node_at(inplace.get(), end ? 6 - i : i);
            c->Pw[0] = vals[i][0];
            c->Pw[1] = vals[i][1];
        }
        ASSERT_EQ(ks_bs_set_end_der(inplace.get(), 3, nullptr, end), 0);
        const auto back = control_points(inplace.get());
        for (int i = 0; i < 7; ++i)
            for (int k = 0; k < 2; ++k)
                EXPECT_NEAR(back[i][k], cp[i][k], 1e-12) << end << i;
    }
    EXPECT_EQ(ks_bs_set_end_der(nullptr, 2, nullptr, 0), 1);
}

} // namespace
