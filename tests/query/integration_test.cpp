// Romberg integration in one variable, over boxes and over surfaces.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "core/tolerance.h"
#include "eval/integration.h"

#include "abort_hook.h"
#include "object/surface/surface_record.h"
#include "surface_fixtures.h"

namespace {

// A polynomial with its coefficients, counting its evaluations.
struct Poly {
    // The tests write Poly p{{...}}, which fills members in declaration order, so the coefficients
    // have to stay the first member.
    std::vector<double> c; // c[k] x^k
    long calls = 0;
};

// Horner's scheme from the highest coefficient down: {1, -2} at x = 5 goes 0, -2, then -2 * 5 + 1
// = -9. An empty coefficient list gives 0.
double poly_fn(double x, void *data)
{
    auto *p = static_cast<Poly *>(data);
    ++p->calls;
    double v = 0.0;
    // The test comes before the decrement, so the unsigned index still reaches 0 and the loop ends
    // without using a wrapped value.
    for (size_t k = p->c.size(); k-- > 0;)
        v = v * x + p->c[k];
    return v;
}

// Integrates term by term through the antiderivative c[k] x^(k+1) / (k+1): {1, -2} over [0, 5]
// gives 5 - 25 = -20. Swapping a and b flips the sign.
double poly_integral(const std::vector<double> &c, double a, double b)
{
    double v = 0.0;
    for (size_t k = 0; k < c.size(); ++k)
        v += c[k] * (std::pow(b, double(k + 1)) - std::pow(a, double(k + 1))) / double(k + 1);
    return v;
}

struct Counted {
    long calls = 0;
    // Has to be set before the first evaluation, because counted_fn calls it without a check.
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
        // No case integrates to -1, so an output left unwritten fails the comparison below.
        double v = -1.0;
        ASSERT_EQ(ks_integ_fn(poly_fn, &p, cs.a, cs.b, 1e-12, &v), 0) << cs.c.size();
        const double exact = poly_integral(cs.c, cs.a, cs.b);
        // The bound is absolute for results below 1 in size and relative above: the exact value
        // -20 allows an error of 2e-12.
        EXPECT_NEAR(v, exact, 1e-13 * std::fmax(1.0, std::fabs(exact))) << cs.c.size();
    }
}

TEST(Integration, CubicConvergesAtRowThree)
{
    Poly p{{1.0, -1.0, 2.0, 4.0}};
    double v = 0.0;
    ASSERT_EQ(ks_integ_fn(poly_fn, &p, 0.0, 2.0, 0.0, &v), 0);
    // Five evaluations: two ends, one midpoint, then two more. Row two of a Romberg table is
    // Simpson's rule, already exact for a cubic, and row three is the first that can confirm it.
    EXPECT_EQ(p.calls, evaluations_for_rows(3));
    EXPECT_NEAR(v, poly_integral(p.c, 0.0, 2.0), 1e-13);
}

TEST(Integration, ReversedAndEmptyIntervals)
{
    Poly p{{0.0, 0.0, 3.0}};
    double v = 0.0;
    // The interval runs backwards, so 3x^2 between 2 and 0 gives -8 rather than 8.
    ASSERT_EQ(ks_integ_fn(poly_fn, &p, 2.0, 0.0, 1e-12, &v), 0);
    EXPECT_NEAR(v, -8.0, 1e-13);
    // A non-zero start value shows that the empty interval really writes 0 and does not just leave
    // the output alone.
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
    // Both runs use the same integrand and interval, so the difference in count comes from the
    // tolerance alone.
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
             // Keeps the fractional part, in [0, 1), and scales it to [0, 1e6).
             return 1e6 * (v - std::floor(v));
         },
         0.0},
        {"nan", [](double) { return std::numeric_limits<double>::quiet_NaN(); }, 1e-3},
    };
    for (const Case &cs : cases) {
        Counted c;
        c.f = cs.f;
        // The 42 has to be overwritten: a run that does not converge returns 1 and also sets the
        // value to 0. The count that follows is 2 + (2^19 - 1) = 524289, so even the NaN integrand
        // runs through every row here, unlike in the box integrator.
        double v = 42.0;
        EXPECT_EQ(ks_integ_fn(counted_fn, &c, 0.0, 1.0, cs.tol, &v), 1) << cs.name;
        EXPECT_EQ(v, 0.0) << cs.name;
        // All 20 rows, and no more.
        EXPECT_EQ(c.calls, evaluations_for_rows(20)) << cs.name;
    }
}

TEST(Integration, NullArgumentsReportNotConverged)
{
    // Stays 7 below: a null integrand returns 1 without touching the output, whereas a run that
    // fails to converge sets it to 0.
    double v = 7.0;
    EXPECT_EQ(ks_integ_fn(nullptr, nullptr, 0.0, 1.0, 1e-6, &v), 1);
    EXPECT_EQ(v, 7.0);
    Poly p{{1.0}};
    EXPECT_EQ(ks_integ_fn(poly_fn, &p, 0.0, 1.0, 1e-6, nullptr), 1);
    // The missing output pointer is noticed before the integrand is evaluated at all.
    EXPECT_EQ(p.calls, 0);
}

// ------------------------------------------------------------ box cubature

namespace {

// A scalar integrand of several variables counting its evaluations.
struct BoxFn {
    // Has to stay the first member, since the tests write BoxFn b{lambda}. Those lambdas capture
    // nothing, which is what lets them convert to this plain function pointer.
    double (*f)(const double *) = nullptr;
    long calls = 0;
};

double box_fn(const double *x, void *data)
{
    auto *b = static_cast<BoxFn *>(data);
    ++b->calls;
    return b->f(x);
}

// Evaluations of a box integration of d variables ending at level j: the
// two corners of level 0, then every grid point not on the coarser grid.
long box_evaluations(int d, int j)
{
    // The count starts at 2 for any d. With d = 2 the other two corners of the box are never
    // added, because they belong to the coarse grid subtracted at level 1.
    long prev = 2, total = 2;
    for (int l = 1; l <= j; ++l) {
        long all = 1, coarse = 1;
        for (int k = 0; k < d; ++k) {
            // Level l cuts each side into 2^l intervals, so it has 2^l + 1 points per variable.
            // For d = 2, level 1 adds 9 - 4 = 5 points and level 2 adds 25 - 9 = 16. For d = 1 the
            // total equals evaluations_for_rows(j + 1).
            all *= (1L << l) + 1;
            coarse *= (1L << (l - 1)) + 1;
        }
        total += all - coarse;
        prev = all;
    }
    (void)prev;
    return total;
}

// A deterministic ripple of relative size 1e-9 that never smooths out.
double ripple(const double *x)
{
    // The fractional part less one half lies in [-0.5, 0.5), so the result stays within about
    // 5e-10 of 1. Only x[0] is read, which lets the one-variable tests use it.
    const double h = std::sin(12345.678 * x[0]) * 43758.5453;
    return 1.0 + 1e-9 * (h - std::floor(h) - 0.5);
}

} // namespace

TEST(BoxIntegration, ConstantOverTwoVariablesConvergesAtLevelTwo)
{
    BoxFn b{[](const double *) { return 2.5; }};
    const double lo[2] = {-1.0, 0.5}, hi[2] = {3.0, 2.0};
    double v = 0.0, e = 1.0;
    // The two tolerances are the absolute one, then the relative one, followed by the level limit.
    // A constant is exact from the start, yet the run still goes on to level 2.
    ASSERT_EQ(ks_integ_fn3(box_fn, &b, lo, hi, 2, 1e-12, 0.0, 20, &v, &e), 0);
    EXPECT_NEAR(v, 2.5 * 4.0 * 1.5, 1e-13);
    EXPECT_LE(e, 1e-12);
    EXPECT_EQ(b.calls, box_evaluations(2, 2)); // 2 + 5 + 16
}

TEST(BoxIntegration, PolynomialsAndSmoothFunctionsMatchClosedForms)
{
    struct Case {
        const char *name;
        int d;
        double (*f)(const double *);
        std::vector<double> lo, hi;
        double exact;
    };
    // The integral of exp over [0, 1]. The exponential integrands below are products of
    // one-variable factors, so their exact values are powers of it.
    const double e1 = std::exp(1.0) - 1.0;
    const Case cases[] = {
        {"x^2 y^3", 2, [](const double *x) { return x[0] * x[0] * x[1] * x[1] * x[1]; },
         {0.0, -1.0}, {1.0, 2.0}, (1.0 / 3.0) * (16.0 - 1.0) / 4.0},
        {"xy+1", 2, [](const double *x) { return x[0] * x[1] + 1.0; }, {0.0, 0.0}, {1.0, 1.0}, 1.25},
        {"exp(x+y)", 2, [](const double *x) { return std::exp(x[0] + x[1]); }, {0.0, 0.0},
         {1.0, 1.0}, e1 * e1},
        {"cos x on a line", 1, [](const double *x) { return std::cos(x[0]); }, {0.0}, {2.0},
         std::sin(2.0)},
        // Three and four variables: the extrapolation only holds with the
        // trapezoid product weights at edges and corners.
        {"exp(x+y+z)", 3, [](const double *x) { return std::exp(x[0] + x[1] + x[2]); },
         {0.0, 0.0, 0.0}, {1.0, 1.0, 1.0}, e1 * e1 * e1},
        {"x^2 y z^3", 3, [](const double *x) { return x[0] * x[0] * x[1] * x[2] * x[2] * x[2]; },
         {0.0, 1.0, 0.0}, {2.0, 3.0, 1.0}, (8.0 / 3.0) * 4.0 * 0.25},
        {"x y z w + 1", 4, [](const double *x) { return x[0] * x[1] * x[2] * x[3] + 1.0; },
         {0.0, 0.0, 0.0, 0.0}, {1.0, 1.0, 1.0, 1.0}, 1.0625},
    };
    for (const Case &c : cases) {
        BoxFn b{c.f};
        double v = 0.0, e = 0.0;
        // A non-fatal check, so one failing case does not hide the results of the others.
        EXPECT_EQ(ks_integ_fn3(box_fn, &b, c.lo.data(), c.hi.data(), c.d, 1e-11, 0.0, 20, &v, &e), 0)
            << c.name;
        EXPECT_NEAR(v, c.exact, 1e-9 * std::fabs(c.exact)) << c.name;
    }
}

TEST(BoxIntegration, OneVariableAgreesWithTheRombergLine)
{
    BoxFn b{[](const double *x) { return 1.0 / (1.0 + x[0] * x[0]); }};
    const double lo[1] = {0.0}, hi[1] = {1.0};
    double v = 0.0, e = 0.0;
    ASSERT_EQ(ks_integ_fn3(box_fn, &b, lo, hi, 1, 1e-12, 0.0, 20, &v, &e), 0);
    // The expected value is the closed form: 1 / (1 + x^2) over [0, 1] integrates to atan(1).
    EXPECT_NEAR(v, M_PI / 4.0, 1e-11);
}

TEST(BoxIntegration, RowLimitEndsWithTheLastEstimate)
{
    // A square root at the edge defeats the extrapolation; three levels are
    // not enough.
    BoxFn b{[](const double *x) { return std::sqrt(x[0]) * (1.0 + x[1]); }};
    const double lo[2] = {0.0, 0.0}, hi[2] = {1.0, 1.0};
    double v = 0.0, e = 0.0;
    // Running out of levels returns 1 but keeps the last estimate and its error, where ks_integ_fn
    // would set the value to 0. Three levels take 2 + 5 + 16 + 56 = 79 evaluations.
    EXPECT_EQ(ks_integ_fn3(box_fn, &b, lo, hi, 2, 1e-14, 0.0, 3, &v, &e), 1);
    EXPECT_EQ(b.calls, box_evaluations(2, 3));
    const double exact = (2.0 / 3.0) * 1.5;
    EXPECT_NEAR(v, exact, 1e-2);
    EXPECT_GT(e, 0.0);
    // A limit below 2 still runs two levels.
    b.calls = 0;
    EXPECT_EQ(ks_integ_fn3(box_fn, &b, lo, hi, 2, 1e-14, 0.0, 0, &v, &e), 1);
    EXPECT_EQ(b.calls, box_evaluations(2, 2));
}

TEST(BoxIntegration, RelativeToleranceEndsEarly)
{
    BoxFn b{[](const double *x) { return 1e6 * std::exp(x[0] * x[1]); }};
    const double lo[2] = {0.0, 0.0}, hi[2] = {1.0, 1.0};
    double v = 0.0, e = 0.0, v2 = 0.0, e2 = 0.0;
    ASSERT_EQ(ks_integ_fn3(box_fn, &b, lo, hi, 2, 0.0, 1e-4, 20, &v, &e), 0);
    const long loose = b.calls;
    // The integral is about 1.318e6, so a relative tolerance of 1e-4 accepts an error of about
    // 130. With the absolute tolerance at 0, only the relative one can allow that.
    EXPECT_LE(e, 1e-4 * std::fabs(v));
    b.calls = 0;
    ASSERT_EQ(ks_integ_fn3(box_fn, &b, lo, hi, 2, 0.0, 1e-12, 20, &v2, &e2), 0);
    EXPECT_GT(b.calls, loose);
    EXPECT_NEAR(v, v2, 1e-4 * std::fabs(v2));
}

TEST(BoxIntegration, StalledErrorIsConvergedForScalarsButNotForVectors)
{
    // The ripple keeps the error near 1e-9 of the value at every level:
    // averaging it over twice the points only shrinks it by about sqrt 2.
    BoxFn b{ripple};
    const double lo[1] = {0.0}, hi[1] = {1.0};
    double v = 0.0, e = 0.0;
    // Both tolerances are 0, which the ripple cannot meet, so the return of 0 comes from the stall
    // being accepted.
    ASSERT_EQ(ks_integ_fn3(box_fn, &b, lo, hi, 1, 0.0, 0.0, 20, &v, &e), 0);
    EXPECT_NEAR(v, 1.0, 1e-8);
    EXPECT_LE(e, 1e-6);
    const long scalar_calls = b.calls;
    // These bounds are 33 and 1048577 evaluations: the run gets to level 5 at least, but ends well
    // before the level limit.
    EXPECT_GE(scalar_calls, box_evaluations(1, 5));
    EXPECT_LT(scalar_calls, box_evaluations(1, 20));

    long vcalls = 0;
    // The counter travels through data because a lambda with a capture would not convert to the
    // function pointer wanted here.
    auto vfn = [](const double *x, void *data, double *out) {
        ++*static_cast<long *>(data);
        out[0] = ripple(x);
        // Twice the first component, so the error relative to the value is the same in both and
        // they stall together.
        out[1] = 2.0 * ripple(x);
        return 0;
    };
    const double abs_tol[2] = {0.0, 0.0}, rel_tol[2] = {0.0, 0.0};
    double vv[2], ve[2];
    // The same stall now returns 1, although the values are still filled in and accurate, as the
    // checks below show.
    EXPECT_EQ(ks_vsum_Romberg3(vfn, &vcalls, lo, hi, 1, 2, abs_tol, rel_tol, 20, vv, ve), 1);
    EXPECT_EQ(vcalls, scalar_calls); // the same stall ends both
    EXPECT_NEAR(vv[0], 1.0, 1e-8);
    EXPECT_NEAR(vv[1], 2.0, 2e-8);
}

TEST(BoxIntegration, VectorComponentsEachMeetTheirTolerances)
{
    auto vfn = [](const double *x, void *, double *out) {
        out[0] = 1.0;
        out[1] = x[0] * x[0] * x[1];
        out[2] = std::sin(x[0]) * std::cos(x[1]);
        return 0;
    };
    const double lo[2] = {0.0, 0.0}, hi[2] = {2.0, 1.0};
    const double abs_tol[3] = {1e-12, 1e-12, 1e-12}, rel_tol[3] = {0, 0, 0};
    double v[3], e[3];
    // Each component has its own pair of tolerances, and success means that all three are met. The
    // exact values are products of one-variable integrals, such as 8/3 times 1/2 for x^2 y.
    ASSERT_EQ(ks_vsum_Romberg3(vfn, nullptr, lo, hi, 2, 3, abs_tol, rel_tol, 20, v, e), 0);
    EXPECT_NEAR(v[0], 2.0, 1e-12);
    EXPECT_NEAR(v[1], (8.0 / 3.0) * 0.5, 1e-11);
    EXPECT_NEAR(v[2], (1.0 - std::cos(2.0)) * std::sin(1.0), 1e-11);
    for (int c = 0; c < 3; ++c)
        EXPECT_LE(e[c], 1e-12) << c;
}

TEST(BoxIntegration, RefusedArgumentsAndFailingIntegrands)
{
    BoxFn b{[](const double *) { return 1.0; }};
    const double lo[2] = {0.0, 0.0}, hi[2] = {1.0, 1.0}, nan_hi[2] = {1.0, NAN},
                 inf_hi[2] = {INFINITY, 1.0};
    double v = 5.0, e = 5.0;
    EXPECT_EQ(ks_integ_fn3(box_fn, &b, lo, hi, 2, NAN, 0.0, 20, &v, &e), 1);
    // A refused call also clears the value and the error, both set to 5 beforehand.
    EXPECT_EQ(v, 0.0);
    EXPECT_EQ(e, 0.0);
    EXPECT_EQ(ks_integ_fn3(box_fn, &b, lo, hi, 2, 1e-9, NAN, 20, &v, &e), 1);
    EXPECT_EQ(ks_integ_fn3(box_fn, &b, lo, nan_hi, 2, 1e-9, 0.0, 20, &v, &e), 1);
    EXPECT_EQ(ks_integ_fn3(box_fn, &b, lo, inf_hi, 2, 1e-9, 0.0, 20, &v, &e), 1);
    EXPECT_EQ(ks_integ_fn3(box_fn, &b, lo, hi, 0, 1e-9, 0.0, 20, &v, &e), 1);
    EXPECT_EQ(ks_integ_fn3(box_fn, &b, lo, hi, KS_INTEG_MAX_VARS + 1, 1e-9, 0.0, 20, &v, &e), 1);
    EXPECT_EQ(ks_integ_fn3(nullptr, &b, lo, hi, 2, 1e-9, 0.0, 20, &v, &e), 1);
    // Covers all the calls above: each one is refused before the integrand is evaluated.
    EXPECT_EQ(b.calls, 0);

    // An integrand that is not a number stops at the first level instead of
    // refining up to the row limit.
    BoxFn bad{[](const double *x) { return x[0] > 0.5 ? NAN : 1.0; }};
    EXPECT_EQ(ks_integ_fn3(box_fn, &bad, lo, hi, 2, 1e-9, 0.0, 20, &v, &e), 1);
    // Seven evaluations, 2 + 5. Level 1 includes the point (1, 0.5), where the integrand is
    // already NaN.
    EXPECT_EQ(bad.calls, box_evaluations(2, 1));

    // Writes a perfectly good value but returns non-zero, so the return code alone has to make the
    // integration fail.
    auto failing = [](const double *, void *, double *out) {
        out[0] = 1.0;
        return 1;
    };
    const double t1[1] = {1e-9}, r1[1] = {0.0}, tn[1] = {NAN};
    double vv[1], ve[1];
    EXPECT_EQ(ks_vsum_Romberg3(failing, nullptr, lo, hi, 2, 1, t1, r1, 20, vv, ve), 1);
    EXPECT_EQ(ks_vsum_Romberg3(failing, nullptr, lo, hi, 2, 1, tn, r1, 20, vv, ve), 1);
    EXPECT_EQ(vv[0], 0.0);
    EXPECT_EQ(ks_vsum_Romberg3(failing, nullptr, lo, hi, 2, 0, t1, r1, 20, vv, ve), 1);
    // One entry more than the limit, so the outputs have room for the component count passed. t1
    // and r1 hold a single entry, so the count must be refused before the tolerances are read.
    double big[KS_INTEG_MAX_COMPS + 1], bige[KS_INTEG_MAX_COMPS + 1];
    EXPECT_EQ(ks_vsum_Romberg3(failing, nullptr, lo, hi, 2, KS_INTEG_MAX_COMPS + 1, t1, r1, 20,
                               big, bige),
              1);
}

// ----------------------------------------------------------- surface walks

namespace {

// A bilinear-in-u, linear-in-v plane with three u patches over [0, 1, 1.5,
// 3] (the point (u, v, 0)) and two v patches over [0, 2, 2.5]; the knot 1.5
// is given twice in u so an empty patch sits between.
SurfacePtr patch_plane()
{
    // Degree 1 puts one control point at each knot, so using the knot values as coordinates makes
    // the surface the identity (u, v, 0). The points are listed with u running fastest.
    const std::vector<double> uk = {0, 1, 1.5, 1.5, 3}, vk = {0, 2, 2.5};
    std::vector<double> pts;
    for (double v : {0.0, 2.0, 2.5})
        for (double u : {0.0, 1.0, 1.5, 1.5, 3.0})
            pts.insert(pts.end(), {u, v, 0.0});
    return srftest::surface(3, 1, 1, uk, vk, pts);
}

struct SrfFn {
    explicit SrfFn(ks_surface *s) : srf(s) {}
    ks_surface *srf = nullptr;
    long calls = 0;
    // The values of srf->node in the order the walk set them, with consecutive repeats dropped.
    std::vector<ks_snode *> cursors;
};

// Reads the cursor that the integrator moves from patch to patch, so srf has to be the very
// surface being integrated. Only the last entry is compared: a patch left and visited again would
// be recorded twice.
double one_fn(const double *, void *data)
{
    auto *s = static_cast<SrfFn *>(data);
    ++s->calls;
    if (s->cursors.empty() || s->cursors.back() != s->srf->node)
        s->cursors.push_back(s->srf->node);
    return 1.0;
}

} // namespace

TEST(SurfaceIntegration, ConstantOverSixPatchesGivesTheDomainArea)
{
    SurfacePtr s = patch_plane();
    // The empty interval counts as well: 4 by 2 patches, of which the two at the repeated knot 1.5
    // have no width.
    ASSERT_EQ(s->nu, 4);
    ASSERT_EQ(s->nv, 2);
    SrfFn f{s.get()};
    double v = 0.0;
    ASSERT_EQ(ks_intgr_srf(s.get(), one_fn, &f, 1e-10, &v), 0);
    EXPECT_NEAR(v, 3.0 * 2.5, 1e-12);
    // Six non-empty patches, each integrated at level 2 with the cursor on it.
    EXPECT_EQ(f.calls, 6 * box_evaluations(2, 2));
    ASSERT_EQ(f.cursors.size(), 6u);
    for (ks_snode *n : f.cursors) {
        ASSERT_NE(n, nullptr);
        // The next u knot must be strictly greater, which rules out the empty patch between the
        // two knots at 1.5.
        EXPECT_GT(*n->unext->u, *n->u);
    }
}

TEST(SurfaceIntegration, ScalarAndVectorIntegrandsOverPatches)
{
    SurfacePtr s = patch_plane();
    auto g = [](const double *uv, void *) { return uv[0] * uv[0] * uv[1] + std::exp(uv[1]); };
    double v = 0.0;
    ASSERT_EQ(ks_intgr_srf(s.get(), g, nullptr, 1e-10, &v), 0);
    // Over [0, 3] x [0, 2.5], u^2 gives 9 and v gives 2.5^2 / 2, while exp(v) gives e^2.5 - 1
    // times the width 3.
    const double exact = 9.0 * 2.5 * 2.5 / 2.0 + 3.0 * (std::exp(2.5) - 1.0);
    EXPECT_NEAR(v, exact, 1e-9);

    auto vg = [](const double *uv, void *, double *out) {
        out[0] = 1.0;
        out[1] = uv[0];
        out[2] = uv[1] * uv[1];
        return 0;
    };
    const double at[3] = {1e-10, 1e-10, 1e-10}, rt[3] = {0, 0, 0};
    double vv[3], ve[3];
    ASSERT_EQ(ks_vintgr_srf(s.get(), vg, nullptr, at, rt, vv, ve, 3), 0);
    EXPECT_NEAR(vv[0], 7.5, 1e-11);
    EXPECT_NEAR(vv[1], 4.5 * 2.5, 1e-10);
    EXPECT_NEAR(vv[2], 3.0 * 2.5 * 2.5 * 2.5 / 3.0, 1e-10);
    for (int c = 0; c < 3; ++c)
        EXPECT_LE(ve[c], 1e-10);
}

TEST(SurfaceIntegration, AbortIsPolledEveryTenthPatch)
{
    // Six u patches by two v patches: polls before patches 0 and 10.
    std::vector<double> uk, pts;
    // Seven distinct knots give six patches in u, and with two in v the walk covers twelve, enough
    // to reach a second poll but not a third.
    for (int i = 0; i <= 6; ++i)
        uk.push_back(i);
    for (double v : {0.0, 1.0, 2.0})
        for (double u : uk)
            pts.insert(pts.end(), {u, v, 0.0});
    SurfacePtr s = srftest::surface(3, 1, 1, uk, {0, 1, 2}, pts);
    SrfFn f{s.get()};
    double v = 0.0;
    {
        AbortHook hook(0);
        ASSERT_EQ(ks_intgr_srf(s.get(), one_fn, &f, 1e-10, &v), 0);
        EXPECT_EQ(g_abort_calls, 2);
        EXPECT_NEAR(v, 12.0, 1e-12);
    }
    {
        AbortHook hook(1);
        f.calls = 0;
        // The poll before patch 0 already stops the walk, hence no evaluations. An abort returns
        // 2, distinct from the 1 used for refusals and failures.
        EXPECT_EQ(ks_intgr_srf(s.get(), one_fn, &f, 1e-10, &v), 2);
        // Meaningful only because calls was reset above; the completed walk in the first block
        // used the same SrfFn.
        EXPECT_EQ(f.calls, 0);
        auto vg = [](const double *, void *, double *out) {
            out[0] = 1.0;
            return 0;
        };
        const double at[1] = {1e-9}, rt[1] = {0.0};
        double vv[1], ve[1];
        EXPECT_EQ(ks_vintgr_srf(s.get(), vg, nullptr, at, rt, vv, ve, 1), 2);
    }
}

TEST(SurfaceIntegration, AFailingPatchEndsTheWalk)
{
    SurfacePtr s = patch_plane();
    // Not a number on the second u patch of the first row.
    auto g = [](const double *uv, void *) { return uv[0] > 1.2 && uv[1] < 2.0 ? NAN : 1.0; };
    double v = 0.0;
    EXPECT_EQ(ks_intgr_srf(s.get(), g, nullptr, 1e-10, &v), 1);
    // A patch that fails during the walk leaves NaN in the result, whereas the null surface in the
    // next test leaves 0.
    EXPECT_TRUE(std::isnan(v));
}

TEST(SurfaceIntegration, RefusedSurfacesAndTolerances)
{
    SurfacePtr s = patch_plane();
    double v = 3.0;
    EXPECT_EQ(ks_intgr_srf(nullptr, one_fn, nullptr, 1e-9, &v), 1);
    EXPECT_EQ(v, 0.0);
    SrfFn f{s.get()};
    EXPECT_EQ(ks_intgr_srf(s.get(), one_fn, &f, NAN, &v), 1);
    EXPECT_EQ(ks_intgr_srf(s.get(), nullptr, &f, 1e-9, &v), 1);
    EXPECT_EQ(f.calls, 0);
    // Only the leading id is filled in, and it is that of a spline. The array is far smaller than
    // a surface record, so the call has to refuse on the id before reading any further.
    int not_a_surface[4] = {KS_SPLINE_ID, 0, 0, 0};
    EXPECT_EQ(ks_intgr_srf(reinterpret_cast<ks_surface *>(not_a_surface), one_fn, &f, 1e-9, &v), 1);
    const double at[1] = {NAN}, rt[1] = {0.0};
    double vv[1], ve[1];
    auto vg = [](const double *, void *, double *out) {
        out[0] = 1.0;
        return 0;
    };
    EXPECT_EQ(ks_vintgr_srf(s.get(), vg, nullptr, at, rt, vv, ve, 1), 1);
    // The vector form clears its outputs too when a tolerance is NaN.
    EXPECT_EQ(vv[0], 0.0);
}
