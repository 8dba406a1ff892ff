// Root bracketing and Brent's method on host-supplied scalar functions,
// checked against roots known in closed form.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "core/tolerance.h"
#include "object_layer/projection/brent_spline_projection.h"

using zmKS::evalSplineProjectionBrents;
using zmKS::evalSplineProjectionDomain;

namespace {

// An evaluator that counts its calls, as a host's derived evaluator would.
struct CountingEvaluator : zmKS::ksCompactSplineProjectEvaluator {
    explicit CountingEvaluator(std::function<double(double)> fn) : f(std::move(fn)) {}
    double evaluate(double t) const override
    {
        ++calls;
        return f(t);
    }
    std::function<double(double)> f;
    mutable int calls = 0;
};

} // namespace

TEST(BrentSplineProjection, FindsClosedFormRoots)
{
    struct Case {
        const char *name;
        std::function<double(double)> f;
        double a, b, root;
    };
    const Case cases[] = {
        {"linear", [](double t) { return 3.0 * t - 1.0; }, 0.0, 1.0, 1.0 / 3.0},
        {"cube root of 2", [](double t) { return t * t * t - 2.0; }, 0.0, 3.0, std::cbrt(2.0)},
        {"reversed ends", [](double t) { return t * t * t - 2.0; }, 3.0, 0.0, std::cbrt(2.0)},
        {"sine near pi", [](double t) { return std::sin(t); }, 2.0, 4.0, std::acos(-1.0)},
        {"flat triple root", [](double t) { return std::pow(t - 0.3, 3); }, -1.0, 2.0, 0.3},
        {"steep exponential", [](double t) { return std::exp(10.0 * t) - 5.0; }, -3.0, 1.0,
         std::log(5.0) / 10.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CountingEvaluator f(c.f);
        int status = -1;
        const double tol = 1e-12;
        const double r = evalSplineProjectionBrents(f, c.a, c.b, tol, status);
        EXPECT_EQ(status, 0);
        // A triple root is flat: the function value can be tiny far from it.
        const double slack = std::string(c.name) == "flat triple root" ? 1e-5 : 1e-10;
        EXPECT_NEAR(r, c.root, slack);
        EXPECT_LE(f.calls, 102);
    }
}

TEST(BrentSplineProjection, LinearFunctionSettlesRightAfterTheSecantStep)
{
    CountingEvaluator f([](double t) { return 2.0 * t - 1.5; });
    int status = -1;
    const double r = evalSplineProjectionBrents(f, 0.0, 2.0, 1e-14, status);
    EXPECT_EQ(status, 0);
    EXPECT_NEAR(r, 0.75, 1e-15);
    // Two end values, the secant step onto the root, at most one more.
    EXPECT_LE(f.calls, 4);
}

TEST(BrentSplineProjection, EndsWithinToleranceAndUnbracketedEnds)
{
    // f(a) within tol: a at once, even though f(b) is within tol too.
    {
        CountingEvaluator f([](double t) { return 1e-9 * t; });
        int status = -1;
        EXPECT_EQ(evalSplineProjectionBrents(f, 0.5, 1.0, 1e-6, status), 0.5);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(f.calls, 2);
    }
    // f(b) within tol, f(a) not: b.
    {
        CountingEvaluator f([](double t) { return t - 1.0; });
        int status = -1;
        EXPECT_EQ(evalSplineProjectionBrents(f, -4.0, 1.0 + 1e-9, 1e-6, status), 1.0 + 1e-9);
        EXPECT_EQ(status, 0);
    }
    // Same sign at both ends: status 1, b, exactly two evaluations.
    {
        CountingEvaluator f([](double t) { return t * t + 1.0; });
        int status = -1;
        EXPECT_EQ(evalSplineProjectionBrents(f, -1.0, 2.0, 1e-12, status), 2.0);
        EXPECT_EQ(status, 1);
        EXPECT_EQ(f.calls, 2);
    }
}

TEST(BrentSplineProjection, EverySearchEndsOnHostileInput)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // A jump with a negative tolerance never meets the stopping test: the
    // pass limit ends it with status 2.
    {
        CountingEvaluator f([](double t) { return t < 0.25 ? -1.0 : 1.0; });
        int status = -1;
        const double r = evalSplineProjectionBrents(f, 0.0, 1.0, -1.0, status);
        EXPECT_EQ(status, 2);
        EXPECT_NEAR(r, 0.25, 1e-9);
        EXPECT_EQ(f.calls, 102);
    }
    // Non-finite ends or values are refused with status 1.
    {
        CountingEvaluator f([](double t) { return t; });
        int status = -1;
        evalSplineProjectionBrents(f, nan, 1.0, 1e-12, status);
        EXPECT_EQ(status, 1);
        evalSplineProjectionBrents(f, -1.0, inf, 1e-12, status);
        EXPECT_EQ(status, 1);
        evalSplineProjectionBrents(f, -1.0, 1.0, nan, status);
        EXPECT_EQ(status, 1);
    }
    {
        CountingEvaluator f([](double t) { return t > 0.0 ? std::nan("") : -1.0; });
        int status = -1;
        evalSplineProjectionBrents(f, -1.0, 1.0, 1e-12, status);
        EXPECT_EQ(status, 1);
        double a = -1.0, b = 1.0;
        evalSplineProjectionDomain(f, a, b, status);
        EXPECT_EQ(status, 1);
    }
}

TEST(BrentSplineProjection, BracketWidensTowardsTheRoot)
{
    // Root left of a: a moves left by the interval length each time, so the
    // interval doubles: [0,1] -> [-1,1] -> [-3,1] -> [-7,1] -> [-15,1].
    {
        CountingEvaluator f([](double t) { return t + 10.0; });
        double a = 0.0, b = 1.0;
        int status = -1;
        evalSplineProjectionDomain(f, a, b, status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(a, -15.0);
        EXPECT_EQ(b, 1.0);
        EXPECT_EQ(f.calls, 6);
    }
    // Root right of b: b moves right.
    {
        CountingEvaluator f([](double t) { return 5.0 - t; });
        double a = 0.0, b = 1.0;
        int status = -1;
        evalSplineProjectionDomain(f, a, b, status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(a, 0.0);
        EXPECT_EQ(b, 8.0);
        EXPECT_LT(f.evaluate(a) * f.evaluate(b), 0.0);
    }
    // An exact zero at an end is not a bracket: the widening goes on.
    {
        CountingEvaluator f([](double t) { return t; });
        double a = 0.0, b = 1.0;
        int status = -1;
        evalSplineProjectionDomain(f, a, b, status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(a, -1.0);
        EXPECT_EQ(b, 1.0);
    }
    // Already bracketing: unchanged, two evaluations.
    {
        CountingEvaluator f([](double t) { return t - 0.5; });
        double a = 0.0, b = 1.0;
        int status = -1;
        evalSplineProjectionDomain(f, a, b, status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(a, 0.0);
        EXPECT_EQ(b, 1.0);
        EXPECT_EQ(f.calls, 2);
    }
}

TEST(BrentSplineProjection, BracketGivesUpAfterFiftyWidenings)
{
    CountingEvaluator f([](double t) { return (t - 0.2) * (t - 0.2) + 1.0; });
    double a = 0.0, b = 1.0;
    int status = -1;
    evalSplineProjectionDomain(f, a, b, status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(f.calls, 2 + 50);
    EXPECT_TRUE(std::isfinite(a) && std::isfinite(b));
    EXPECT_GT(b - a, 1e14); // the interval has grown by many doublings

    // A bracket found and then refined: the two together solve the problem.
    CountingEvaluator g([](double t) { return std::atan(t - 40.0); });
    double lo = 0.0, hi = 1.0;
    evalSplineProjectionDomain(g, lo, hi, status);
    ASSERT_EQ(status, 0);
    EXPECT_NEAR(evalSplineProjectionBrents(g, lo, hi, 1e-13, status), 40.0, 1e-10);
    EXPECT_EQ(status, 0);
}
