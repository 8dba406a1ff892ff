// Newton and simplex refinement of a surface point's parameters: against
// planes (where the foot of the perpendicular is known exactly), points
// offset along the surface normal of a random bicubic, and a corner where
// both partial derivatives vanish.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "compact_test_util.h"
#include "core/tolerance.h"
#include "object_layer/projection/surface_projection_iterations.h"

using zmKS::ksCompactSurface;
using zmKS::ksCompactSurfaceEval;
using zmLinear::Point;

namespace {

// A compact surface with its own context, freed together.
struct Compact {
    SurfacePtr kernel;
    ksCompactSurface c;
    ksCompactSurfaceEval *ctx = nullptr;
    explicit Compact(SurfacePtr s) : kernel(std::move(s)), c(kernel.get())
    {
        ctx = zmKS::getSurfaceEvalCtx(&c);
    }
    ~Compact() { zmKS::returnSurfaceEvalCtx(ctx); }
};

// A bicubic on [0, 1]^2 whose control points (0, 0), (1, 0) and (0, 1)
// coincide: Su and Sv both vanish at the corner (0, 0).
SurfacePtr pinched_bicubic()
{
    std::vector<double> pts;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) {
            const bool pinched = (i + j) <= 1;
            const double x = pinched ? 0.0 : i, y = pinched ? 0.0 : j;
            pts.insert(pts.end(), {x, y, 0.1 * x * y});
        }
    const std::vector<double> k = {0, 0, 0, 1, 1, 1};
    return srftest::surface(3, 3, 3, k, k, pts);
}

// The unit cylinder of height 1 (rational quadratic circle in u, four
// arcs from (1, 0)), marked closed in u.
SurfacePtr closed_cylinder()
{
    const double w = std::sqrt(0.5);
    const double circle[9][3] = {{1, 0, 1},  {1, 1, w},   {0, 1, 1},  {-1, 1, w}, {-1, 0, 1},
                                 {-1, -1, w}, {0, -1, 1}, {1, -1, w}, {1, 0, 1}};
    std::vector<double> pts;
    for (int z = 0; z < 2; ++z)
        for (const auto &c : circle)
            pts.insert(pts.end(), {c[0], c[1], double(z), c[2]});
    return srftest::surface(3, 2, 1, {0, 0, 0.25, 0.25, 0.5, 0.5, 0.75, 0.75, 1, 1}, {0, 1}, pts,
                            1, 0, 1, 0);
}

} // namespace

TEST(SurfaceProjectionIterations, NewtonFromTheFootStaysAndConverges)
{
    // Points set off along the normal of a wavy sheet: the foot is the parameter pair they
    // were made from.  Started there the residual is below the threshold at
    // once (code 0, zero step); started a little away Newton comes back.
    std::mt19937 make(41);
    std::uniform_real_distribution<double> jitter(-0.2, 0.2), height(-0.6, 0.6);
    std::vector<double> pts;
    for (int j = 0; j < 6; ++j)
        for (int i = 0; i < 6; ++i)
            pts.insert(pts.end(), {i + jitter(make), j + jitter(make), height(make)});
    const std::vector<double> kn = {0, 0, 0, 1, 2, 3, 3, 3};
    Compact s(srftest::surface(3, 3, 3, kn, kn, pts));
    ASSERT_NE(s.ctx, nullptr);
    double ua, ub, va, vb;
    s.c.getUDomain(ua, ub);
    s.c.getVDomain(va, vb);
    for (const double fu : {0.3, 0.5, 0.71})
        for (const double fv : {0.2, 0.64}) {
            const double u0 = ua + fu * (ub - ua), v0 = va + fv * (vb - va);
            double P[3], N[3];
            ASSERT_GE(s.c.evalNormal(s.ctx, u0, v0, P, N), 0);
            const Point target(P[0] + 0.05 * N[0], P[1] + 0.05 * N[1], P[2] + 0.05 * N[2]);
            double u = u0, v = v0;
            EXPECT_EQ(zmKS::newtonIterationSrfProjection(s.c, s.ctx, target, u, v), 0);
            EXPECT_NEAR(u, u0, 1e-12);
            EXPECT_NEAR(v, v0, 1e-12);
            u = u0 + 0.002 * (ub - ua);
            v = v0 - 0.002 * (vb - va);
            EXPECT_EQ(zmKS::newtonIterationSrfProjection(s.c, s.ctx, target, u, v), 0);
            EXPECT_NEAR(std::sqrt(zmKS::evalSurfaceProjection(s.c, s.ctx, target, u, v)), 0.05,
                        1e-7);
        }
}

TEST(SurfaceProjectionIterations, NewtonCodesOnAPlane)
{
    // The plane z = 0 over [0, 1]^2 at (u, v, 0): a point beyond the u = 1
    // edge by more than the 10 % margin departs three times (code 2, left
    // clamped on the edge); one within the margin stalls on the edge (code
    // 3); one above the plane converges onto its foot (code 0).
    Compact s(srftest::unit_grid(1, 1));
    struct Case {
        Point target;
        int code;
        double u, v;
    } cases[] = {
        {Point(5.0, 0.5, 0.0), 2, 1.0, 0.5},
        {Point(1.05, 0.25, 0.0), 3, 1.0, 0.25},
        {Point(0.7, 0.2, 0.3), 0, 0.7, 0.2},
        {Point(-3.0, 0.4, 1.0), 2, 0.0, 0.4},
    };
    for (const Case &c : cases) {
        double u = 0.5, v = 0.5;
        EXPECT_EQ(zmKS::newtonIterationSrfProjection(s.c, s.ctx, c.target, u, v), c.code)
            << c.target.x;
        EXPECT_NEAR(u, c.u, 1e-14) << c.target.x;
        EXPECT_NEAR(v, c.v, 1e-14) << c.target.x;
    }
}

TEST(SurfaceProjectionIterations, NewtonFailsWhereBothDerivativesVanish)
{
    Compact s(pinched_bicubic());
    double P[3], Su[3], Sv[3];
    ASSERT_TRUE(s.c.eval(s.ctx, 0.0, 0.0, P, Su, Sv));
    EXPECT_EQ(Su[0] * Su[0] + Su[1] * Su[1] + Su[2] * Su[2], 0.0);
    EXPECT_EQ(Sv[0] * Sv[0] + Sv[1] * Sv[1] + Sv[2] * Sv[2], 0.0);
    double u = 0.0, v = 0.0;
    EXPECT_EQ(zmKS::newtonIterationSrfProjection(s.c, s.ctx, Point(0.5, 0.5, 1.0), u, v), 1);
    EXPECT_EQ(u, 0.0);
    EXPECT_EQ(v, 0.0);
}

TEST(SurfaceProjectionIterations, NewtonWrapsAcrossTheSeamOfAClosedDirection)
{
    // The unit cylinder is closed in u: a point just across the seam from
    // the start is reached by wrapping, not by stopping at the seam.
    Compact s(closed_cylinder());
    double ua, ub, va, vb;
    s.c.getUDomain(ua, ub);
    s.c.getVDomain(va, vb);
    ASSERT_GT(s.c.formu, 0);
    const double a = -0.1; // just below angle 0, at u near ub
    const Point target(1.2 * std::cos(a), 1.2 * std::sin(a), 0.5 * (va + vb));
    double u = ua + 0.02 * (ub - ua), v = 0.5 * (va + vb);
    const int code = zmKS::newtonIterationSrfProjection(s.c, s.ctx, target, u, v);
    EXPECT_EQ(code, 0);
    EXPECT_GT(u, ua + 0.5 * (ub - ua)); // across the seam
    EXPECT_NEAR(std::sqrt(zmKS::evalSurfaceProjection(s.c, s.ctx, target, u, v)), 0.2, 1e-9);
}

TEST(SurfaceProjectionIterations, SimplexWithoutStepsPicksTheBestStartingVertex)
{
    // Plane (u, v, 0) over [0, 20]^2: the start steps are exactly 1, so the
    // vertices are (u, v), (u + 1, v), (u, v + 1), or one step back where
    // that would leave the domain.  Equal values keep the earlier vertex.
    Compact s(srftest::unit_grid(20, 20));
    struct Case {
        double u0, v0;
        Point target;
        double u, v;
    } cases[] = {
        {10, 10, Point(11.2, 10, 1), 11, 10},
        {10, 10, Point(10, 11.4, 1), 10, 11},
        {10, 10, Point(9.5, 9, 1), 10, 10},
        {10, 10, Point(10.5, 9, 1), 10, 10},  // vertices 0 and 1 tie
        {10, 10, Point(10, 10.5, 1), 10, 10}, // vertices 0 and 2 tie
        {20, 10, Point(19, 10, 0), 19, 10},   // at ub: second vertex at ub - 1
        {10, 20, Point(10, 19, 0), 10, 19},   // at vb: third vertex at vb - 1
    };
    for (const Case &c : cases) {
        double u = c.u0, v = c.v0;
        zmKS::simplexIterationSrfProjection(s.c, s.ctx, c.target, u, v, 0);
        EXPECT_EQ(u, c.u) << c.target.x << " " << c.target.y;
        EXPECT_EQ(v, c.v) << c.target.x << " " << c.target.y;
    }
}

TEST(SurfaceProjectionIterations, SimplexDescendsAndStaysInTheDomain)
{
    Compact s(srftest::unit_grid(20, 20));
    double u = 10, v = 10;
    zmKS::simplexIterationSrfProjection(s.c, s.ctx, Point(13.3, 7.7, 2.0), u, v, 200);
    EXPECT_NEAR(u, 13.3, 1e-3);
    EXPECT_NEAR(v, 7.7, 1e-3);
    // A minimum beyond the corner: the answer is clamped onto it.
    u = 18;
    v = 18;
    zmKS::simplexIterationSrfProjection(s.c, s.ctx, Point(30, 25, 0.0), u, v, 100);
    EXPECT_EQ(u, 20);
    EXPECT_EQ(v, 20);
}

TEST(SurfaceProjectionIterations, DriverFallsBackOnTheSimplexAndReportsTheImprovement)
{
    // From the pinched corner Newton fails at once; the simplex leaves the
    // corner and a second Newton run finishes: the line names the answer.
    Compact s(pinched_bicubic());
    const Point target(0.9, 0.7, 0.5);
    double u = 0.0, v = 0.0;
    ::testing::internal::CaptureStdout();
    const int code = zmKS::srfProjectionIteration(s.c, s.ctx, target, u, v);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, 0);
    const double f = zmKS::evalSurfaceProjection(s.c, s.ctx, target, u, v);
    char expect[160];
    std::snprintf(expect, sizeof expect, "  Newton improved the iteration: %f %f eval: %f\n", u, v, f);
    EXPECT_EQ(out, expect);
    // The answer is a foot of the perpendicular: the residual is normal.
    double P[3], Su[3], Sv[3];
    ASSERT_TRUE(s.c.eval(s.ctx, u, v, P, Su, Sv));
    double du = 0, dv = 0;
    for (int e = 0; e < 3; ++e) {
        du += (target[e] - P[e]) * Su[e];
        dv += (target[e] - P[e]) * Sv[e];
    }
    EXPECT_NEAR(du, 0.0, 1e-6);
    EXPECT_NEAR(dv, 0.0, 1e-6);

    // Converging at once prints nothing and answers 0.
    u = 0.5;
    v = 0.5;
    ::testing::internal::CaptureStdout();
    Compact plane(srftest::unit_grid(1, 1));
    EXPECT_EQ(zmKS::srfProjectionIteration(plane.c, plane.ctx, Point(0.25, 0.75, 1), u, v), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_NEAR(u, 0.25, 1e-12);
    EXPECT_NEAR(v, 0.75, 1e-12);
}
