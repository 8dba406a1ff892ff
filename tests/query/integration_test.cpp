// Romberg integration in one variable.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "object/core/tolerance.h"
#include "query/integration.h"

namespace {

// A polynomial with its coefficients, counting its evaluations.
struct Poly {
    std::vector<double> c; // c[k] x^k
    long calls = 0;
};

double poly_fn(double x, void *data)
{
    auto *p = static_cast<Poly *>(data);
    ++p->calls;
    double v = 0.0;
    for (size_t k = p->c.size(); k-- > 0;)
        v = v * x + p->c[k];
    return v;
}

double poly_integral(const std::vector<double> &c, double a, double b)
{
    double v = 0.0;
    for (size_t k = 0; k < c.size(); ++k)
        v += c[k] * (std::pow(b, double(k + 1)) - std::pow(a, double(k + 1))) / double(k + 1);
    return v;
}

struct Counted {
    long calls = 0;
    double (*f)(double) = nullptr;
};

double counted_fn(double x, void *data)
{
    auto *c = static_cast<Counted *>(data);
    ++c->calls;
    return c->f(x);
}

// Evaluations of a run of r rows: both ends, then 2^(i-2) midpoints in row i.
long evaluations_for_rows(int rows) { return 2 + ((1L << (rows - 1)) - 1); }

} // namespace

TEST(Integration, PolynomialsUpToDegreeFiveAreExact)
{
    struct Case {
        std::vector<double> c;
        double a, b;
    };
    const Case cases[] = {
        {{3.0}, -1.0, 2.0},
        {{1.0, -2.0}, 0.0, 5.0},
        {{0.5, 1.0, 3.0}, -2.0, 1.0},
        {{1.0, -1.0, 2.0, 4.0}, 0.25, 3.0},
        {{2.0, 0.0, -3.0, 0.0, 1.5}, -1.5, 0.5},
        {{0.0, 1.0, 0.0, -2.0, 0.0, 0.75}, 1.0, 2.0},
    };
    for (const Case &cs : cases) {
        Poly p{cs.c};
        double v = -1.0;
        ASSERT_EQ(ks_integ_fn(poly_fn, &p, cs.a, cs.b, 1e-12, &v), 0) << cs.c.size();
        const double exact = poly_integral(cs.c, cs.a, cs.b);
        EXPECT_NEAR(v, exact, 1e-13 * std::fmax(1.0, std::fabs(exact))) << cs.c.size();
    }
}

TEST(Integration, CubicConvergesAtRowThree)
{
    Poly p{{1.0, -1.0, 2.0, 4.0}};
    double v = 0.0;
    ASSERT_EQ(ks_integ_fn(poly_fn, &p, 0.0, 2.0, 0.0, &v), 0);
    EXPECT_EQ(p.calls, evaluations_for_rows(3));
    EXPECT_NEAR(v, poly_integral(p.c, 0.0, 2.0), 1e-13);
}

TEST(Integration, ReversedAndEmptyIntervals)
{
    Poly p{{0.0, 0.0, 3.0}};
    double v = 0.0;
    ASSERT_EQ(ks_integ_fn(poly_fn, &p, 2.0, 0.0, 1e-12, &v), 0);
    EXPECT_NEAR(v, -8.0, 1e-13);
    v = 5.0;
    ASSERT_EQ(ks_integ_fn(poly_fn, &p, 1.5, 1.5, 1e-12, &v), 0);
    EXPECT_EQ(v, 0.0);
}

TEST(Integration, SmoothFunctionWithZeroToleranceUsesMachineEpsilon)
{
    Counted c;
    c.f = [](double x) { return std::sin(x); };
    double v = 0.0;
    ASSERT_EQ(ks_integ_fn(counted_fn, &c, 0.0, M_PI, 0.0, &v), 0);
    EXPECT_NEAR(v, 2.0, 1e-14);
    // A looser tolerance stops earlier.
    Counted loose;
    loose.f = c.f;
    double w = 0.0;
    ASSERT_EQ(ks_integ_fn(counted_fn, &loose, 0.0, M_PI, 1e-4, &w), 0);
    EXPECT_LT(loose.calls, c.calls);
    EXPECT_NEAR(w, 2.0, 1e-4);
}

TEST(Integration, NonConvergingIntegrandReportsOneWithValueZero)
{
    struct Case {
        const char *name;
        double (*f)(double);
        double tol;
    };
    const Case cases[] = {
        // Large deterministic noise: every row sees new, unrelated values, and
        // the differences stay far above the tolerance even after the
        // extrapolation's division by 4^19.
        {"noise",
         [](double x) {
             const double v = std::sin(x * 12345.678) * 43758.5453;
             return 1e6 * (v - std::floor(v));
         },
         0.0},
        {"nan", [](double) { return std::numeric_limits<double>::quiet_NaN(); }, 1e-3},
    };
    for (const Case &cs : cases) {
        Counted c;
        c.f = cs.f;
        double v = 42.0;
        EXPECT_EQ(ks_integ_fn(counted_fn, &c, 0.0, 1.0, cs.tol, &v), 1) << cs.name;
        EXPECT_EQ(v, 0.0) << cs.name;
        // All 20 rows, and no more.
        EXPECT_EQ(c.calls, evaluations_for_rows(20)) << cs.name;
    }
}

TEST(Integration, NullArgumentsReportNotConverged)
{
    double v = 7.0;
    EXPECT_EQ(ks_integ_fn(nullptr, nullptr, 0.0, 1.0, 1e-6, &v), 1);
    EXPECT_EQ(v, 7.0);
    Poly p{{1.0}};
    EXPECT_EQ(ks_integ_fn(poly_fn, &p, 0.0, 1.0, 1e-6, nullptr), 1);
    EXPECT_EQ(p.calls, 0);
}
