// Newton searches for a common normal, a tangency point or an intersection
// point inside a pair of patches.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "ks_test.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "random_surfaces.h"
#include "surface_fixtures.h"
#include "surface_intersect/resolution/interior_search.h"

namespace {

using srftest::surface;

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// A flat bilinear patch over [u0, u1] x [v0, v1] with corners P00, P10, P01,
// P11 (u fastest).
SurfacePtr flat(double u0, double u1, double v0, double v1, const std::vector<double> &corners)
{
    return surface(3, 1, 1, {u0, u1}, {v0, v1}, corners);
}

// The plane z = h over x, y in [x0, x1] x [y0, y1], parameters (x, y).
SurfacePtr horizontal(double h, double x0, double x1, double y0, double y1)
{
    return flat(x0, x1, y0, y1, {x0, y0, h, x1, y0, h, x0, y1, h, x1, y1, h});
}

// The paraboloid z = x^2 + y^2 over x, y in [a, b], parameters (x, y): a
// biquadratic Bezier patch (x and y are linear, z the sum of two
// quadratics).
SurfacePtr paraboloid(double a, double b)
{
    const double m = (a + b) / 2;
    const double x[3] = {a, m, b};
    const double q[3] = {a * a, a * a + a * (b - a), b * b}; // Bezier points of t^2 on [a, b]
    std::vector<double> pts;
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i)
            pts.insert(pts.end(), {x[i], x[j], q[i] + q[j]});
    return surface(3, 2, 2, {a, a, b, b}, {a, a, b, b}, pts);
}

struct Box {
    double lo[2], hi[2];
};

Box box_of(const ks_surface *s) { return Box{{*s->node0->u, *s->node0->v}, {*s->noden->u, *s->noden->v}}; }

std::vector<double> point(const ks_surface *s, const double uv[2])
{
    return srftest::eval(s, uv[0], uv[1]);
}

bool well_inside(const Box &b, const double uv[2])
{
    for (int k = 0; k < 2; ++k)
        if (!(uv[k] > b.lo[k] + 1e-5 && uv[k] < b.hi[k] - 1e-5))
            return false;
    return true;
}

struct Pair {
    SurfacePtr A, B;
    Box a, b;
    double uvA[2], uvB[2];

    Pair(SurfacePtr pa, SurfacePtr pb) : A(std::move(pa)), B(std::move(pb))
    {
        a = box_of(A.get());
        b = box_of(B.get());
        for (int k = 0; k < 2; ++k) {
            uvA[k] = (a.lo[k] + a.hi[k]) / 2;
            uvB[k] = (b.lo[k] + b.hi[k]) / 2;
        }
    }
    int search(double tol = 1e-6, int steps = 20)
    {
        return ks_xss_spsp_interior_search(A.get(), uvA, a.lo, a.hi, B.get(), uvB, b.lo, b.hi,
                                           tol, steps);
    }
    int newton(int kind, int *status, double *best, double tol = 1e-6, int steps = 20)
    {
        return ks_xss_spsp_newton(A.get(), uvA, a.lo, a.hi, B.get(), uvB, b.lo, b.hi, tol, steps,
                                  best, kind, status);
    }
    int step(double fraction, double *dist, int kind)
    {
        return ks_xss_spsp_newton_step(A.get(), uvA, a.lo, a.hi, B.get(), uvB, b.lo, b.hi,
                                       fraction, dist, kind);
    }
};

} // namespace

// ---------------------------------------------------------------- one step

TEST(InteriorNewtonStep, IncrementsAreLimitedToTheFractionOfTheBox)
{
    // A: the plane z = 0, (u, v) = (x, y) on [0, 1]^2.  B: the plane x = 0.8,
    // (u, v) = (y, z) on [-1, 1]^2.  Kind 2 is linear here; the full step
    // reaches x = 0.8 on A.
    Pair p(horizontal(0, 0, 1, 0, 1), flat(-1, 1, -1, 1, {0.8, -1, -1, 0.8, 1, -1, 0.8, -1, 1,
                                                           0.8, 1, 1}));
    p.uvA[0] = 0.2;
    p.uvA[1] = 0.5;
    p.uvB[0] = 0.5;
    p.uvB[1] = 0.0;
    double dist = -1;
    EXPECT_EQ(p.step(0.15, &dist, 2), 0);
    // At the start F = (0.2, 0.5, 0) - (0.8, 0.5, 0).
    EXPECT_NEAR(dist, 0.6, 1e-14);
    EXPECT_NEAR(p.uvA[0], 0.35, 1e-14); // 0.15 of A's u length of 1
    // The unlimited step lands on the line x = 0.8, z = 0.
    p.uvA[0] = 0.2;
    p.uvB[0] = 0.5;
    EXPECT_EQ(p.step(1.0, &dist, 2), 0);
    const std::vector<double> PA = point(p.A.get(), p.uvA), PB = point(p.B.get(), p.uvB);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(PA[k], PB[k], 1e-12);
    EXPECT_NEAR(PA[0], 0.8, 1e-12);
}

TEST(InteriorNewtonStep, ClampsToTheBoxAndSaysSo)
{
    // The line x = 0.8 lies outside A when A's box ends at u = 0.5.
    Pair p(horizontal(0, 0, 1, 0, 1), flat(-1, 1, -1, 1, {0.8, -1, -1, 0.8, 1, -1, 0.8, -1, 1,
                                                           0.8, 1, 1}));
    p.a.hi[0] = 0.5;
    p.uvA[0] = 0.2;
    p.uvA[1] = 0.5;
    double dist = 0;
    EXPECT_EQ(p.step(1.0, &dist, 2), 1);
    EXPECT_EQ(p.uvA[0], 0.5);
}

TEST(InteriorNewtonStep, SingularSystemsLeaveThePairAlone)
{
    // Parallel planes: no system of any kind can be solved.
    for (int kind = 0; kind <= 2; ++kind) {
        Pair p(horizontal(0, 0, 1, 0, 1), horizontal(1, 0, 1, 0, 1));
        p.uvA[0] = 0.3;
        p.uvB[1] = 0.7;
        double dist = -1;
        EXPECT_EQ(p.step(1.0, &dist, kind), 2) << kind;
        EXPECT_NEAR(dist, std::sqrt(0.2 * 0.2 + 0.2 * 0.2 + 1.0), 1e-14) << kind;
        EXPECT_EQ(p.uvA[0], 0.3);
        EXPECT_EQ(p.uvB[1], 0.7);
    }
}

TEST(InteriorNewtonStep, BadArgumentsAreRefused)
{
    Pair p(horizontal(0, 0, 1, 0, 1), horizontal(1, 0, 1, 0, 1));
    double dist = 7;
    EXPECT_EQ(p.step(1.0, &dist, 3), -1);
    EXPECT_EQ(p.step(1.0, &dist, -1), -1);
    EXPECT_EQ(p.step(kNaN, &dist, 0), -1);
    EXPECT_EQ(p.step(1.0, nullptr, 0), -1);
    p.uvA[1] = kNaN;
    EXPECT_EQ(p.step(1.0, &dist, 0), -1);
    EXPECT_EQ(dist, 7.0);
}

// ---------------------------------------------------- iteration of one kind

TEST(InteriorNewton, ParallelPlanesAreSingularForEveryKind)
{
    for (int kind = 0; kind <= 2; ++kind) {
        Pair p(horizontal(0, 0, 1, 0, 1), horizontal(1, 0, 1, 0, 1));
        int status = 9;
        double best = -5;
        EXPECT_EQ(p.newton(kind, &status, &best), 1) << kind;
        EXPECT_EQ(status, -1) << kind;
        EXPECT_NEAR(best, 1.0, 1e-14);
        EXPECT_EQ(p.uvA[0], 0.5);
        EXPECT_EQ(p.uvB[1], 0.5);
    }
}

TEST(InteriorNewton, IntersectionKindConvergesOnCrossingPlanes)
{
    Pair p(horizontal(0, 0, 1, 0, 1), flat(-1, 1, -1, 1, {0.8, -1, -1, 0.8, 1, -1, 0.8, -1, 1,
                                                           0.8, 1, 1}));
    int status = 9;
    double best = -1;
    const int steps = p.newton(2, &status, &best);
    EXPECT_EQ(status, 0);
    EXPECT_GT(steps, 4); // convergence is only judged after the fourth step
    EXPECT_NEAR(p.uvA[0], 0.8, 1e-12);
    EXPECT_NEAR(p.uvB[1], 0.0, 1e-12);
    EXPECT_NEAR(best, 0.0, 1e-12);
}

TEST(InteriorNewton, LeavingTheBoxEndsAtTheBestPair)
{
    // The paraboloid over [1, 2]^2 against the plane z = 1: the circle of
    // intersection x^2 + y^2 = 1 lies outside the paraboloid's box.
    Pair p(paraboloid(1, 2), horizontal(1, -3, 3, -3, 3));
    int status = 9;
    double best = -1;
    p.newton(2, &status, &best);
    EXPECT_EQ(status, 1);
    // The best pair met is the one of the smallest distance measured.
    const std::vector<double> PA = point(p.A.get(), p.uvA), PB = point(p.B.get(), p.uvB);
    EXPECT_NEAR(srftest::dist(PA, PB), best, 1e-12);
}

TEST(InteriorNewton, NoConvergenceWithinTheSteps)
{
    Pair p(paraboloid(1, 2), horizontal(4.5, 0, 3, 0, 3));
    p.uvA[0] = 1.1;
    p.uvA[1] = 1.1;
    int status = 9;
    double best = -1;
    // Three steps never judge convergence.
    EXPECT_EQ(p.newton(2, &status, &best, 1e-6, 3), 4);
    EXPECT_EQ(status, 2);
}

TEST(InteriorNewton, BadArgumentsFail)
{
    Pair p(horizontal(0, 0, 1, 0, 1), horizontal(1, 0, 1, 0, 1));
    int status = 9;
    double best = 3;
    EXPECT_EQ(p.newton(3, &status, &best), 0);
    EXPECT_EQ(status, -2);
    EXPECT_EQ(best, -1.0);
    status = 9;
    EXPECT_EQ(p.newton(0, &status, &best, kNaN), 0);
    EXPECT_EQ(status, -2);
    EXPECT_EQ(p.newton(0, nullptr, nullptr), 1); // optional outputs
}

// ---------------------------------------------------------- interior search

TEST(InteriorSearch, ParallelPlanesGiveACommonNormalAtTheStart)
{
    Pair p(horizontal(0, 0, 1, 0, 1), horizontal(1, 0, 2, 0, 2));
    EXPECT_EQ(p.search(), 3);
    EXPECT_EQ(p.uvA[0], 0.5);
    EXPECT_EQ(p.uvA[1], 0.5);
    EXPECT_EQ(p.uvB[0], 1.0);
    EXPECT_EQ(p.uvB[1], 1.0);
}

TEST(InteriorSearch, RunningIntoTheBoundaryGivesNone)
{
    // Neither the common normal, the tangency point (both at x = y = 0) nor
    // the intersection circle x^2 + y^2 = 1 lies in the paraboloid's box.
    Pair p(paraboloid(1, 2), horizontal(1, -3, 3, -3, 3));
    EXPECT_EQ(p.search(), 0);
}

TEST(InteriorSearch, PlaneAcrossACurvedPatchGivesAnIntersectionPoint)
{
    // The plane z = 4.5 meets the paraboloid over [1, 2]^2 along the circle
    // of radius 3 / sqrt(2), which runs through the box's middle.
    Pair p(paraboloid(1, 2), horizontal(4.5, 0, 3, 0, 3));
    const double tol = 1e-6;
    ASSERT_EQ(p.search(tol), 1);
    const std::vector<double> PA = point(p.A.get(), p.uvA), PB = point(p.B.get(), p.uvB);
    EXPECT_LE(srftest::dist(PA, PB), tol);
    // On both surfaces, by their equations.
    EXPECT_NEAR(PA[2], PA[0] * PA[0] + PA[1] * PA[1], 1e-12);
    EXPECT_NEAR(PA[2], 4.5, tol);
    EXPECT_NEAR(PB[2], 4.5, 1e-12);
    EXPECT_TRUE(well_inside(p.a, p.uvA));
    EXPECT_TRUE(well_inside(p.b, p.uvB));
}

TEST(InteriorSearch, APointTooCloseToTheBoxEdgeDoesNotCount)
{
    // The plane z = 0 over [0, 1]^2 against the vertical plane x = c: the
    // search finds the intersection point at u = c on the first, which
    // counts only when c lies more than 1e-5 inside.
    struct Case {
        double c;
        int expected;
    };
    for (const Case k : {Case{0.5e-5, 0}, Case{3e-5, 1}, Case{1.0 - 0.5e-5, 0},
                         Case{1.0 - 3e-5, 1}, Case{0.7, 1}}) {
        const double c = k.c;
        Pair p(horizontal(0, 0, 1, 0, 1),
               flat(-1, 1, -1, 1, {c, -1, -1, c, 1, -1, c, -1, 1, c, 1, 1}));
        EXPECT_EQ(p.search(), k.expected) << c;
        EXPECT_NEAR(p.uvA[0], c, 1e-12) << c;
        EXPECT_NEAR(p.uvB[1], 0.0, 1e-12) << c;
    }
}

TEST(InteriorSearch, RandomPatchPairsGiveCoincidentPointsInsideBothBoxes)
{
    const srftest::RandomShape shapes[] = {
        {2, 2, 1, 1, 0, 0, false, true},
        {3, 2, 2, 1, 0, 0, false, true},
        {2, 3, 1, 2, 1, 0, false, true},
    };
    const double tol = 1e-6;
    int found = 0;
    for (unsigned seed = 1; seed <= 120; ++seed) {
        const srftest::RandomShape &sa = shapes[seed % 3], &sb = shapes[(seed / 3) % 3];
        Pair p(srftest::random_surface(sa, seed), srftest::random_surface(sb, 1000 + seed));
        const int r = p.search(tol);
        ASSERT_GE(r, 0);
        ASSERT_LE(r, 3);
        if (r != 0) {
            EXPECT_TRUE(well_inside(p.a, p.uvA)) << seed;
            EXPECT_TRUE(well_inside(p.b, p.uvB)) << seed;
        }
        if (r != 1)
            continue;
        ++found;
        const std::vector<double> PA = point(p.A.get(), p.uvA), PB = point(p.B.get(), p.uvB);
        EXPECT_LE(srftest::dist(PA, PB), tol) << seed;
    }
    EXPECT_GT(found, 0); // the property was put to the test
}

TEST(InteriorSearch, NonFiniteOrBadInputGivesNoneAndKeepsTheStart)
{
    Pair p(paraboloid(1, 2), horizontal(4.5, 0, 3, 0, 3));
    p.uvA[0] = 1.2;
    EXPECT_EQ(p.search(kNaN), 0);
    EXPECT_EQ(p.search(-1.0), 0);
    EXPECT_EQ(p.uvA[0], 1.2);
    p.uvB[1] = std::numeric_limits<double>::infinity();
    EXPECT_EQ(p.search(), 0);
    p.uvB[1] = 1.5;
    p.a.lo[1] = kNaN;
    EXPECT_EQ(p.search(), 0);
    p.a.lo[1] = 2.5; // above the upper corner
    EXPECT_EQ(p.search(), 0);
    p.a.lo[1] = 1.0;
    EXPECT_EQ(ks_xss_spsp_interior_search(nullptr, p.uvA, p.a.lo, p.a.hi, p.B.get(), p.uvB,
                                          p.b.lo, p.b.hi, 1e-6, 20),
              0);
    EXPECT_EQ(p.uvA[0], 1.2);
    // The same pair from the middles, sound again.
    p.uvA[0] = p.uvA[1] = 1.5;
    p.uvB[0] = p.uvB[1] = 1.5;
    EXPECT_EQ(p.search(), 1);
}

TEST(InteriorSearch, NonFiniteGeometryGivesNone)
{
    // A control point at NaN makes every evaluation non-finite.
    SurfacePtr bad = paraboloid(1, 2);
    srftest::control_point(bad.get(), 1, 1)[2] = kNaN;
    Pair p(std::move(bad), horizontal(4.5, 0, 3, 0, 3));
    const double startA[2] = {p.uvA[0], p.uvA[1]};
    EXPECT_EQ(p.search(), 0);
    EXPECT_EQ(p.uvA[0], startA[0]);
    EXPECT_EQ(p.uvA[1], startA[1]);
    int status = 9;
    double best = 0;
    p.newton(2, &status, &best);
    EXPECT_EQ(status, -2);
}

TEST(InteriorSearch, FailedEvaluationIsNotAPoint)
{
    // All weights zero: no point of the rational patch can be evaluated.
    // Parallel planes would otherwise answer 3 at the start.
    SurfacePtr zero = surface(3, 1, 1, {0, 1}, {0, 1},
                              {0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 1, 1, 0, 0}, 1, 1);
    Pair p(std::move(zero), horizontal(1, 0, 1, 0, 1));
    EXPECT_EQ(p.search(), 0);
    double dist = 0;
    EXPECT_EQ(p.step(1.0, &dist, 0), -1);
}

TEST(InteriorSearch, RefusedScratchMemoryIsNotAPoint)
{
    // A plane of degree 45 in u needs scratch memory beyond the stack table
    // to be evaluated; crossing it with another plane gives a point, unless
    // that memory is refused.
    const int m = 45;
    std::vector<double> uk, pts;
    for (int i = 0; i < m; ++i)
        uk.push_back(0.0);
    for (int i = 0; i < m; ++i)
        uk.push_back(1.0);
    for (int j = 0; j <= 1; ++j)
        for (int i = 0; i <= m; ++i)
            pts.insert(pts.end(), {static_cast<double>(i) / m, static_cast<double>(j), 0.0});
    SurfacePtr high = surface(3, m, 1, uk, {0, 1}, pts);
    ASSERT_NE(high, nullptr);
    Pair p(std::move(high), flat(-1, 1, -1, 1, {0.6, -1, -1, 0.6, 2, -1, 0.6, -1, 1, 0.6, 2, 1}));
    const double a0[2] = {p.uvA[0], p.uvA[1]}, b0[2] = {p.uvB[0], p.uvB[1]};
    ASSERT_NE(p.search(), 0);
    EXPECT_NEAR(p.uvA[0], 0.6, 1e-9);

    static int refused = 0;
    const ks_alloca_fn saved = ks_alloca;
    ks_alloca = [](void **, size_t) -> void * {
        ++refused;
        return nullptr;
    };
    for (int k = 0; k < 2; ++k) {
        p.uvA[k] = a0[k];
        p.uvB[k] = b0[k];
    }
    refused = 0;
    const int r = p.search();
    ks_alloca = saved;
    EXPECT_GT(refused, 0);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(p.uvA[0], a0[0]);
    EXPECT_EQ(p.uvB[0], b0[0]);
}

TEST(InteriorSearch, TakesNoMemoryOfItsOwn)
{
    Pair p(paraboloid(1, 2), horizontal(4.5, 0, 3, 0, 3));
    KsCountingMemory mem;
    EXPECT_EQ(p.search(), 1);
    EXPECT_EQ(mem.allocations(), 0);
}
