// Newton iterations of a line against a bicubic surface, on the whole
// surface and on one bispan, checked against the surface's own definition.
#include <gtest/gtest.h>

#include <cmath>

#include "eval/span_location.h"
#include "eval/surface_eval.h"
#include "object/point/box.h"
#include "surface_fixtures.h"
#include "surface_intersect/resolution/surface_ray_iteration.h"

namespace {

// A bicubic surface over [0, 1]^2 with two spans each way: x = u, y = v on
// a uniform net, heights of a gentle saddle with a twist.
SurfacePtr bicubic()
{
    std::vector<double> pts;
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 5; ++i) {
            const double x = i / 4.0, y = j / 4.0;
            pts.insert(pts.end(), {x, y, 0.2 * ((x - 0.5) * (x - 0.5) - (y - 0.5) * (y - 0.5)) + 0.1 * x * y});
        }
    return srftest::surface(3, 3, 3, {0, 0, 0, 0.5, 1, 1, 1}, {0, 0, 0, 0.5, 1, 1, 1}, pts);
}

// The point, and the unit normal by central differences, from the knots and
// control points alone.
struct Truth {
    double S[3], N[3];
};

Truth truth(const ks_surface *s, double u, double v)
{
    const double h = 1e-6;
    auto S = srftest::eval(s, u, v);
    auto up = srftest::eval(s, u + h, v), um = srftest::eval(s, u - h, v);
    auto vp = srftest::eval(s, u, v + h), vm = srftest::eval(s, u, v - h);
    double Su[3], Sv[3];
    for (int i = 0; i < 3; ++i) {
        Su[i] = (up[i] - um[i]) / (2 * h);
        Sv[i] = (vp[i] - vm[i]) / (2 * h);
    }
    Truth t{};
    t.N[0] = Su[1] * Sv[2] - Su[2] * Sv[1];
    t.N[1] = Su[2] * Sv[0] - Su[0] * Sv[2];
    t.N[2] = Su[0] * Sv[1] - Su[1] * Sv[0];
    const double len = std::sqrt(t.N[0] * t.N[0] + t.N[1] * t.N[1] + t.N[2] * t.N[2]);
    for (int i = 0; i < 3; ++i) {
        t.S[i] = S[i];
        t.N[i] /= len;
    }
    return t;
}

// A surface-data record over its own storage, optionally with a uv box and
// a derivative triangle.
struct Record {
    double uv[2], P[3], Su[3], Sv[3], N[3];
    ks_spoint cells[3];
    double lo[2], hi[2];
    ks_mmbox box{lo, hi};
    ks_srfd sd{};
    Record(ks_surface *s, double u, double v, bool with_box, bool with_triangle)
    {
        uv[0] = u;
        uv[1] = v;
        ks_spoint *tri = with_triangle ? ks_set_sp1(&cells[0], &cells[1], &cells[2], P, Su, Sv) : nullptr;
        ks_set_srfdat(s, uv, P, Su, Sv, N, tri, with_box ? &box : nullptr, &sd);
    }
    void set_box(double u0, double v0, double u1, double v1)
    {
        lo[0] = u0;
        lo[1] = v0;
        hi[0] = u1;
        hi[1] = v1;
    }
    bool inside_box() const
    {
        return uv[0] >= lo[0] && uv[0] <= hi[0] && uv[1] >= lo[1] && uv[1] <= hi[1];
    }
};

} // namespace

// ------------------------------------------------------------ whole surface

TEST(SurfaceRayIteration, LineInTheTangentPlaneStopsAtTheFirstStep)
{
    auto s = bicubic();
    double S[3], Su[3], Sv[3];
    ASSERT_EQ(ks_eval_srf_1(0.3, 0.6, s.get(), S, Su, Sv), 1);
    Record r(s.get(), 0.3, 0.6, false, false);
    EXPECT_EQ(ks_x_srf_ray_it(&r.sd, S, Su, 1e-9), -1);
    EXPECT_EQ(r.uv[0], 0.3);
    EXPECT_EQ(r.uv[1], 0.6);
}

TEST(SurfaceRayIteration, AlongTheNormalFindsThePointFromAnotherBispan)
{
    auto s = bicubic();
    struct Case {
        double u, v, u_start, v_start;
        int at_least;
    } cases[] = {
        {0.7, 0.3, 0.1, 0.9, 2},
        {0.25, 0.8, 0.9, 0.1, 2},
        // From the answer itself: one hit, one step of nothing, the second hit.
        {0.7, 0.3, 0.7, 0.3, 2},
    };
    for (const Case &c : cases) {
        const Truth t = truth(s.get(), c.u, c.v);
        const double P[3] = {t.S[0] + 0.3 * t.N[0], t.S[1] + 0.3 * t.N[1], t.S[2] + 0.3 * t.N[2]};
        Record r(s.get(), c.u_start, c.v_start, false, false);
        const int n = ks_x_srf_ray_it(&r.sd, P, t.N, 1e-10);
        EXPECT_GE(n, c.at_least) << c.u << " " << c.v;
        EXPECT_LE(n, 17);
        EXPECT_NEAR(r.uv[0], c.u, 1e-7);
        EXPECT_NEAR(r.uv[1], c.v, 1e-7);
        if (c.u_start == c.u && c.v_start == c.v) {
            EXPECT_EQ(n, 2);
        }
    }
}

TEST(SurfaceRayIteration, UvBoxHoldsTheIterationWhenTheLineMeetsOutside)
{
    auto s = bicubic();
    const Truth t = truth(s.get(), 0.7, 0.3);
    Record r(s.get(), 0.2, 0.2, true, false);
    r.set_box(0.0, 0.0, 0.4, 0.4);
    EXPECT_EQ(ks_x_srf_ray_it(&r.sd, t.S, t.N, 1e-9), 0);
    EXPECT_TRUE(r.inside_box()) << r.uv[0] << " " << r.uv[1];
}

// ---------------------------------------------------------- current bispan

TEST(BispanRayIteration, AlongTheNormalConvergesInsideTheBispanBox)
{
    auto s = bicubic();
    struct Case {
        double u, v, u_start, v_start;
        bool triangle;
    } cases[] = {
        {0.7, 0.3, 0.6, 0.45, true},
        {0.7, 0.3, 0.95, 0.05, false},
        {0.55, 0.1, 0.75, 0.25, true},
        {0.7, 0.3, 0.7, 0.3, true},
    };
    for (const Case &c : cases) {
        const Truth t = truth(s.get(), c.u, c.v);
        const double P[3] = {t.S[0] - 0.2 * t.N[0], t.S[1] - 0.2 * t.N[1], t.S[2] - 0.2 * t.N[2]};
        // The bispan [0.5, 1] x [0, 0.5] holding the answer is current.
        ASSERT_EQ(ks_find_snode(c.u, c.v, s.get()), 1);
        ASSERT_EQ(*s->node->u, 0.5);
        ASSERT_EQ(*s->node->v, 0.0);
        Record r(s.get(), c.u_start, c.v_start, true, c.triangle);
        r.set_box(0.5, 0.0, 1.0, 0.5);
        const int n = ks_x_spsp_ray_it(&r.sd, P, t.N, 1e-10);
        EXPECT_GE(n, 2) << c.u << " " << c.v;
        EXPECT_LE(n, 16);
        EXPECT_TRUE(r.inside_box());
        EXPECT_NEAR(r.uv[0], c.u, 1e-7);
        EXPECT_NEAR(r.uv[1], c.v, 1e-7);
        // The record keeps the last evaluation; its normal is Su x Sv.
        const double nx = r.Su[1] * r.Sv[2] - r.Su[2] * r.Sv[1];
        EXPECT_DOUBLE_EQ(r.N[0], nx);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(r.P[i], t.S[i], 1e-7);
        if (c.u_start == c.u && c.v_start == c.v) {
            EXPECT_EQ(n, 2);
        }
    }
}

TEST(BispanRayIteration, LineInTheTangentPlaneGivesZeroWithoutAStep)
{
    auto s = bicubic();
    double S[3], Su[3], Sv[3];
    ASSERT_EQ(ks_eval_srf_1(0.7, 0.3, s.get(), S, Su, Sv), 1);
    ASSERT_EQ(ks_find_snode(0.7, 0.3, s.get()), 1);
    Record r(s.get(), 0.7, 0.3, false, true);
    EXPECT_EQ(ks_x_spsp_ray_it(&r.sd, S, Sv, 1e-9), 0);
    EXPECT_EQ(r.uv[0], 0.7);
    EXPECT_EQ(r.uv[1], 0.3);
}

TEST(BispanRayIteration, BispanBoxHoldsTheIterationWhenTheLineMeetsElsewhere)
{
    auto s = bicubic();
    const Truth t = truth(s.get(), 0.2, 0.8);
    ASSERT_EQ(ks_find_snode(0.7, 0.3, s.get()), 1);
    Record r(s.get(), 0.7, 0.3, true, true);
    r.set_box(0.5, 0.0, 1.0, 0.5);
    EXPECT_EQ(ks_x_spsp_ray_it(&r.sd, t.S, t.N, 1e-9), 0);
    EXPECT_TRUE(r.inside_box()) << r.uv[0] << " " << r.uv[1];
}

TEST(BispanRayIteration, UnusableInputGivesZero)
{
    auto s = bicubic();
    ASSERT_EQ(ks_find_snode(0.7, 0.3, s.get()), 1);
    const double P[3] = {0.7, 0.3, 1.0}, D[3] = {0, 0, -1};
    const double Pnan[3] = {NAN, 0.3, 1.0}, Dinf[3] = {0, INFINITY, -1};
    Record r(s.get(), 0.7, 0.3, false, true);
    EXPECT_EQ(ks_x_spsp_ray_it(&r.sd, Pnan, D, 1e-9), 0);
    EXPECT_EQ(ks_x_spsp_ray_it(&r.sd, P, Dinf, 1e-9), 0);
    EXPECT_EQ(ks_x_spsp_ray_it(&r.sd, P, D, NAN), 0);
    EXPECT_EQ(ks_x_spsp_ray_it(nullptr, P, D, 1e-9), 0);
    EXPECT_EQ(ks_x_spsp_ray_it(&r.sd, nullptr, D, 1e-9), 0);
    // A parameter that is not a number evaluates to nothing usable.
    r.uv[0] = NAN;
    EXPECT_EQ(ks_x_spsp_ray_it(&r.sd, P, D, 1e-9), 0);
    // Without a current bispan there is nothing to evaluate.
    r.uv[0] = 0.7;
    s->node = nullptr;
    EXPECT_EQ(ks_x_spsp_ray_it(&r.sd, P, D, 1e-9), 0);
}
