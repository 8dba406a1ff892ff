// Root finding: Horner and de Casteljau evaluation, Brent's method, and the
// finders of all real roots of power-basis and Bezier polynomials.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "ks_test.h"
#include "numerics/linear_solvers.h"
#include "numerics/roots.h"
#include "core/tolerance.h"

namespace {

using Vec = std::vector<double>;
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
// Written after the room a finder may use; it must stay untouched.
const double kGuard = -12345.678;

// Power-basis coefficients of prod (t - r) times (t^2 + q)^m.
Vec poly_from_roots(const Vec &roots, int m = 0, double q = 1.0)
{
    // With no roots and m = 0 this stays the empty product, the constant 1. Coefficients run from
    // the constant term upward, the order the ks_ply finders are given.
    Vec c{1.0};
    auto mul = [&c](const Vec &f) {
        // Degrees add under multiplication, so the product has c.size() + f.size() - 1
        // coefficients. It is built in a separate vector because c is still being read while the
        // sums accumulate.
        Vec out(c.size() + f.size() - 1, 0.0);
        for (size_t i = 0; i < c.size(); ++i)
            for (size_t j = 0; j < f.size(); ++j)
                out[i + j] += c[i] * f[j];
        c = out;
    };
    // Two passes with r = 0.5 give {-0.5, 1} and then {0.25, -1, 1}, which is (t - 0.5)^2.
    for (double r : roots)
        mul({-r, 1.0});
    // For q > 0 the factor t^2 + q has no real root, so each pass raises the degree by 2 and
    // leaves the real roots as they were. Three roots with m = 9 give degree 21.
    for (int k = 0; k < m; ++k)
        mul({q, 0.0, 1.0});
    return c;
}

// Binomial coefficient as a running product. After step i the value is C(n - k + i, i), a whole
// number, because the multiplication comes before the division: binom(4, 2) goes 1, 3, 6. For k =
// 0 the loop is skipped and the result is 1.
double binom(int n, int k)
{
    double r = 1.0;
    for (int i = 1; i <= k; ++i)
        r = r * (n - k + i) / i;
    return r;
}

// Bezier ordinates on [0, 1] of prod (t - r): each factor has the ordinates
// (-r, 1 - r); products of Bernstein forms by the weighted convolution.
Vec bezier_from_roots(const Vec &roots)
{
    Vec b{1.0};
    for (double r : roots) {
        // m is the degree reached so far, so the product with one more linear factor has degree m
        // + 1 and m + 2 ordinates.
        const int m = static_cast<int>(b.size()) - 1;
        const Vec f{-r, 1.0 - r};
        Vec out(m + 2, 0.0);
        // Ordinates multiplied by their binomials convolve like plain coefficients, and dividing
        // by binom(m + 1, i + j) turns the sum back into ordinates. For roots 0.5 and 0.5, (-0.5,
        // 0.5) times itself gives 0.25, then twice -0.25 / 2 = -0.25, then 0.25.
        for (int i = 0; i <= m; ++i)
            for (int j = 0; j <= 1; ++j)
                out[i + j] += b[i] * f[j] * binom(m, i) * binom(1, j) / binom(m + 1, i + j);
        b = out;
    }
    return b;
}

// One degree elevation of Bezier ordinates.
Vec elevate(const Vec &b)
{
    const int n = static_cast<int>(b.size()) - 1;
    Vec out(n + 2);
    out[0] = b[0];
    out[n + 1] = b[n];
    // Inner ordinates are weighted means of two neighbours, and the polynomial itself does not
    // change. (1, -1) becomes (1, 0, -1): the middle one is (1 * 1 + 1 * -1) / 2 = 0.
    for (int i = 1; i <= n; ++i)
        out[i] = (i * b[i - 1] + (n + 1 - i) * b[i]) / (n + 1);
    return out;
}

// Raises the degree one step at a time on its own copy. Ordinates already at degree deg or above
// come back unchanged. Since the polynomial stays the same, so do its roots, which lets a test
// reach high degrees with known answers.
Vec elevate_to(Vec b, int deg)
{
    while (static_cast<int>(b.size()) - 1 < deg)
        b = elevate(b);
    return b;
}

// The Bernstein sum on [t0, t1] in long double: an independent value.
long double bernstein_sum(const Vec &b, double t0, double t1, double t)
{
    const int n = static_cast<int>(b.size()) - 1;
    // s may leave [0, 1]: on [-1, 3] the parameter 3.5 gives s = 1.125 and 1 - s = -0.125. The
    // powers below remain defined because their exponents are whole numbers, and pow(0, 0) = 1
    // makes the two ends yield b[0] and b[n].
    const long double s = (static_cast<long double>(t) - t0) / (static_cast<long double>(t1) - t0);
    long double v = 0;
    for (int k = 0; k <= n; ++k)
        v += b[k] * static_cast<long double>(binom(n, k)) * std::pow(s, static_cast<long double>(k)) *
             std::pow(1 - s, static_cast<long double>(n - k));
    return v;
}

// Random distinct roots in [0, 1] at least gap apart.
Vec random_roots(std::mt19937 &rng, int k, double gap)
{
    std::uniform_real_distribution<double> u(0.0, 1.0);
    // Draws whole sets until one fits. (k - 1) * gap must stay well below 1 or the loop hardly
    // ever ends, or not at all. For k = 8 and gap = 0.05 about 0.65^8, or 3 sets in 100, are
    // accepted.
    for (;;) {
        Vec r(k);
        for (double &x : r)
            x = u(rng);
        std::sort(r.begin(), r.end());
        bool ok = true;
        // After the sort it is enough to compare neighbours; a single root passes without a
        // comparison.
        for (int i = 1; i < k; ++i)
            ok = ok && r[i] - r[i - 1] >= gap;
        if (ok)
            return r;
    }
}

// The signature shared by ks_ply_zero, ks_ply_zero_x and ks_Bez_zero.
using Finder = int (*)(const double *, int, double, int, double, int, double *);

// Runs a finder with room for room values and a guard after them; the guard
// must survive.  Returns the count and the roots.
int run(Finder f, const Vec &c, double t0, int at_t0, double t1, int at_t1, size_t room, Vec *out)
{
    // Slots start as NaN, so a root that is counted but not written fails the later comparisons.
    // The guard has to be an ordinary number, as NaN would not compare equal to itself.
    Vec buf(room + 1, kNaN);
    buf[room] = kGuard;
    const int n = f(c.data(), static_cast<int>(c.size()) - 1, t0, at_t0, t1, at_t1, buf.data());
    EXPECT_EQ(buf[room], kGuard) << "written beyond the room of " << room;
    // The count is clamped before copying: -1 gives an empty vector, and a count above room cannot
    // read past the buffer. The unclamped n is returned, so callers still see -1 or an excessive
    // count.
    out->assign(buf.begin(), buf.begin() + std::max(0, std::min(n, static_cast<int>(room))));
    return n;
}

// ================================================================ quadratics

TEST(RootsQuadratic, RootsOfQuadraticAndHomogeneousQuadratic)
{
    double r[2];
    EXPECT_EQ(ks_quad_zero(0, 0, 0, r), -1);
    EXPECT_EQ(ks_quad_zero(0, 0, 1, r), 0);
    // The arguments go from the quadratic term down: (0, 2, -4) is 2t - 4 with root 2. The
    // coefficient arrays of the polynomial functions run the other way.
    ASSERT_EQ(ks_quad_zero(0, 2, -4, r), 1);
    EXPECT_DOUBLE_EQ(r[0], 2.0);
    // A double root counts once: t^2 - 2t + 1 gives a single 1.
    ASSERT_EQ(ks_quad_zero(1, -2, 1, r), 1);
    EXPECT_DOUBLE_EQ(r[0], 1.0);
    EXPECT_EQ(ks_quad_zero(1, 0, 1, r), 0);
    ASSERT_EQ(ks_quad_zero(1, -3, 2, r), 2);
    EXPECT_DOUBLE_EQ(r[0], 1.0);
    EXPECT_DOUBLE_EQ(r[1], 2.0);

    double r1[2], r2[2];
    // The form x^2 - y^2 vanishes along two directions. They come back at unit length, hence
    // components of size sqrt(0.5), with r1 holding both components of the first and r2 those of
    // the second.
    ASSERT_EQ(ks_slv_quad_hom(1, 0, -1, r1, r2), 2);
    const double h = std::sqrt(0.5);
    // Ordered by their second components: (1, -1) first, then (1, 1).
    EXPECT_NEAR(r1[0], h, 1e-15);
    EXPECT_NEAR(r1[1], -h, 1e-15);
    EXPECT_NEAR(r2[0], h, 1e-15);
    EXPECT_NEAR(r2[1], h, 1e-15);
}

// ================================================================ evaluation

TEST(RootsEvaluation, HornerAndSign)
{
    // The polynomial 1 + 2t + 3t^2 - t^3. The second argument below is the degree, so degree 2
    // ignores the -1: at t = -1 the value is 1 - 2 + 3 = 2. Degree -1 means no terms and gives 0.
    // Small whole numbers are exact in double, which permits EXPECT_EQ.
    const double c[] = {1, 2, 3, -1};
    EXPECT_EQ(ks_horner1(c, 3, 2.0), 1 + 4 + 12 - 8);
    EXPECT_EQ(ks_horner1(c, 2, -1.0), 2.0);
    EXPECT_EQ(ks_horner1(c, 0, 5.0), 1.0);
    EXPECT_EQ(ks_horner1(c, -1, 5.0), 0.0);
    // The record packs coefficients and degree behind one pointer, so the callback form can be
    // handed to the root finder and must agree with the direct call.
    ks_horner1_data rec = {c, 3};
    EXPECT_EQ(ks_horner1_cb(2.0, &rec), ks_horner1(c, 3, 2.0));

    // The tolerance is inclusive: x = 1e-3 with tol = 1e-3 has sign 0. With tol = 0 even 1e-300
    // has a sign, and NaN is given sign 0.
    struct {
        double x, tol;
        int sign;
    } cases[] = {{1e-3, 1e-3, 0}, {-1e-3, 1e-3, 0}, {2e-3, 1e-3, 1},   {-2e-3, 1e-3, -1},
                 {0.0, 0.0, 0},   {1e-300, 0.0, 1}, {-1e-300, 0.0, -1}, {kNaN, 0.0, 0}};
    for (const auto &k : cases)
        EXPECT_EQ(ks_sign_tol(k.x, k.tol), k.sign) << k.x << " " << k.tol;
}

TEST(RootsEvaluation, NormAndDerivatives)
{
    const double c[] = {1, -3};
    double out[2] = {7, 7};
    // The last argument counts coefficients, not the degree. |1| + |-3| = 4 is the divisor, giving
    // 0.25 and -0.75.
    EXPECT_EQ(ks_ply_norm1(c, out, 2), 0);
    EXPECT_EQ(out[0], 0.25);
    EXPECT_EQ(out[1], -0.75);
    const double tiny[] = {4e-21, -5e-21};
    out[0] = out[1] = 7;
    // The absolute sum is 9e-21, too small to divide by: the return is 1 and the output keeps its
    // 7s.
    EXPECT_EQ(ks_ply_norm1(tiny, out, 2), 1);
    EXPECT_EQ(out[0], 7.0) << "untouched";
    EXPECT_EQ(out[1], 7.0);
    const double zero[] = {0, 0, 0};
    EXPECT_EQ(ks_ply_norm1(zero, out, 3), 1);

    // In place: the derivative of 1 + 2t + 3t^2 + 4t^3 is 2 + 6t + 12t^2.
    double p[] = {1, 2, 3, 4};
    // Result entry i depends on p[i + 1], so working in place requires the entries to be written
    // in ascending order. The last slot is not part of the result.
    ks_ply_der(p, 3, p);
    EXPECT_EQ(p[0], 2.0);
    EXPECT_EQ(p[1], 6.0);
    EXPECT_EQ(p[2], 12.0);
    double b[] = {1, 4, 2, 2};
    // Plain differences of neighbours, 4 - 1, 2 - 4 and 2 - 2. The degree factor of a Bezier
    // derivative is not included; with it the first entry would be 9.
    ks_Bez_dif(b, 3, b);
    EXPECT_EQ(b[0], 3.0);
    EXPECT_EQ(b[1], -2.0);
    EXPECT_EQ(b[2], 0.0);
}

TEST(RootsEvaluation, BezierValueAgainstBernsteinSum)
{
    // A fixed seed repeats the same ordinates from run to run, so a failure can be reproduced.
    std::mt19937 rng(104);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    // Degrees on both sides of the stack work area of 34 ordinates.
    for (int deg : {0, 1, 2, 5, 12, 33, 34, 40}) {
        Vec b(deg + 1);
        for (double &x : b)
            x = u(rng);
        // Covers both ends, points inside and, with 3.5, a point beyond the interval. Values can
        // grow out there, so the allowed error scales with the true value once that exceeds 1.
        for (double t : {-1.0, -0.3, 0.7, 2.2, 3.0, 3.5}) {
            const double v = ks_Bez_val_ab(b.data(), -1.0, 3.0, deg, t);
            const double truth = static_cast<double>(bernstein_sum(b, -1.0, 3.0, t));
            EXPECT_NEAR(v, truth, 1e-13 * std::max(1.0, std::fabs(truth)))
                << "degree " << deg << " at " << t;
            ks_Bez_val_data rec = {b.data(), -1.0, 3.0, deg};
            EXPECT_EQ(ks_Bez_val_cb(t, &rec), v);
        }
        // The ends give the end ordinates.
        EXPECT_EQ(ks_Bez_val_ab(b.data(), -1.0, 3.0, deg, -1.0), b[0]);
        EXPECT_EQ(ks_Bez_val_ab(b.data(), -1.0, 3.0, deg, 3.0), b[deg]);
    }
    EXPECT_EQ(ks_Bez_val_ab(nullptr, 0.0, 1.0, -1, 0.5), 0.0);
}

// Fixture for the tests that count allocations through mem and make chosen ones fail.
struct RootsMemory : BalancedMemoryTest {};

TEST_F(RootsMemory, BezierValueWorkArea)
{
    // Degree n has n + 1 ordinates, so these are degrees 33 and 34. Bernstein polynomials add up
    // to 1, hence equal ordinates of 2 give the value 2 at every t.
    const Vec b33(34, 2.0), b34(35, 2.0);
    EXPECT_DOUBLE_EQ(ks_Bez_val_ab(b33.data(), 0, 1, 33, 0.4), 2.0);
    EXPECT_EQ(mem.allocations(), 0) << "33 is the largest degree on the stack";
    EXPECT_DOUBLE_EQ(ks_Bez_val_ab(b34.data(), 0, 1, 34, 0.4), 2.0);
    EXPECT_EQ(mem.allocations(), 1);
    EXPECT_EQ(mem.live(), 0u);
    EXPECT_EQ(mem.wrong_sizes(), 0);
    // Refuses the next allocation, counted from here and not from the start of the test. The
    // refusal count below proves that the failure was really met.
    mem.fail_once(0);
    EXPECT_TRUE(std::isnan(ks_Bez_val_ab(b34.data(), 0, 1, 34, 0.4))) << "no work area, no value";
    EXPECT_EQ(mem.refusals(), 1);
}

// ================================================================ Brent

struct Counted {
    int calls = 0;
    std::vector<double> at;
    // A plain function pointer, so it takes lambdas without captures; whatever a test wants to
    // observe goes through calls and at.
    double (*g)(double) = nullptr;
};

// Callback for the root finder, which passes the Counted record back as data. The record must
// outlive the search. The parameter is stored before g runs, in the order in which the finder
// asks.
double counted_cb(double t, void *data)
{
    Counted *c = static_cast<Counted *>(data);
    ++c->calls;
    c->at.push_back(t);
    return c->g(t);
}

TEST(RootsZeroin, RootAtAnEndEndsAtOnce)
{
    Counted c;
    c.g = [](double t) { return t - 1.0; };
    EXPECT_EQ(ks_zeroin(1.0, 5.0, 0.0, counted_cb, &c), 1.0);
    EXPECT_EQ(c.calls, 1) << "f(b) is never evaluated";
    EXPECT_EQ(c.at[0], 1.0);

    Counted d;
    // With the root at b the value at a is computed first and is not zero, hence two calls.
    d.g = [](double t) { return t - 5.0; };
    EXPECT_EQ(ks_zeroin(1.0, 5.0, 0.0, counted_cb, &d), 5.0);
    EXPECT_EQ(d.calls, 2);

    // Below KS_tol_mach counts as zero.
    Counted e;
    // The order of the terms matters: at t = 1 the difference is exactly 0 and 1e-17 survives.
    // Adding 1e-17 to 1 first would round it away.
    e.g = [](double t) { return t - 1.0 + 1e-17; };
    EXPECT_EQ(ks_zeroin(1.0, 5.0, 0.0, counted_cb, &e), 1.0);
    EXPECT_EQ(e.calls, 1);
}

TEST(RootsZeroin, BrentFindsBracketedRoots)
{
    // Besides smooth functions the table has a reversed interval (exp, from 1 to 0), a steep arc
    // tangent that is almost flat away from 0.3, and a jump at 0.25. The jump has no zero, so the
    // place of the sign change is expected.
    struct Case {
        double (*g)(double);
        double a, b, root;
    } cases[] = {
        {[](double t) { return std::cos(t) - t; }, 0.0, 1.0, 0.73908513321516064},
        {[](double t) { return t * t * t - 2.0; }, 0.0, 2.0, std::cbrt(2.0)},
        {[](double t) { return std::exp(t) - 2.0; }, 1.0, 0.0, std::log(2.0)},
        {[](double t) { return std::atan(1e3 * (t - 0.3)); }, -10.0, 10.0, 0.3},
        {[](double t) { return t < 0.25 ? -1.0 : 1.0; }, 0.0, 1.0, 0.25},
    };
    for (const auto &k : cases) {
        Counted c;
        c.g = k.g;
        const double z = ks_zeroin(k.a, k.b, 0.0, counted_cb, &c);
        // The bound is a few machine epsilons, scaled by the root once that is larger than 1.
        EXPECT_NEAR(z, k.root, 4 * KS_tol_mach * std::max(1.0, std::fabs(k.root))) << k.root;
        EXPECT_LT(c.calls, 200) << k.root;
        // An interpolated step must not leave the bracket: the function may be undefined outside
        // it.
        for (double t : c.at) {
            EXPECT_GE(t, std::min(k.a, k.b));
            EXPECT_LE(t, std::max(k.a, k.b));
        }
        // A coarse tolerance ends earlier, still within it.
        Counted d;
        d.g = k.g;
        EXPECT_NEAR(ks_zeroin(k.a, k.b, 1e-4, counted_cb, &d), k.root, 1e-4);
    }
}

TEST(RootsZeroin, Zeroin2TakesKnownEndValues)
{
    Counted c;
    c.g = [](double t) { return t * t - 2.0; };
    const double z = ks_zeroin2(0.0, 2.0, -2.0, 2.0, 0.0, counted_cb, &c);
    // Doubles near 1.414 lie about 2.2e-16 apart, so 4e-16 admits the rounded root and its direct
    // neighbours and nothing further off.
    EXPECT_NEAR(z, std::sqrt(2.0), 4e-16);
    for (double t : c.at) {
        EXPECT_NE(t, 0.0) << "the end values were given";
        EXPECT_NE(t, 2.0);
    }
}

TEST(RootsZeroin, WithoutSignChangeEndsInTheInterval)
{
    Counted c;
    // t^2 + 1 has the same sign at both ends, so there is no right answer to compare with. What is
    // required is a result inside the interval after a bounded number of calls.
    c.g = [](double t) { return t * t + 1.0; };
    const double z = ks_zeroin(-1.0, 2.0, 0.0, counted_cb, &c);
    EXPECT_GE(z, -1.0);
    EXPECT_LE(z, 2.0);
    EXPECT_LT(c.calls, 3000);
}

TEST(RootsZeroin, NonFiniteInputEnds)
{
    // NaN values everywhere: bisection to the end.
    Counted c;
    c.g = [](double) { return kNaN; };
    double z = ks_zeroin(0.0, 1.0, 0.0, counted_cb, &c);
    EXPECT_GE(z, 0.0);
    EXPECT_LE(z, 1.0);
    EXPECT_LT(c.calls, 3000);

    // NaN or infinite ends and a NaN or negative tolerance.
    Counted d;
    d.g = [](double t) { return t - 0.5; };
    // With one unusable end the finite end is returned, whichever side it is on; with two NaN ends
    // the result is NaN.
    EXPECT_EQ(ks_zeroin(kNaN, 1.0, 0.0, counted_cb, &d), 1.0);
    EXPECT_EQ(ks_zeroin(0.0, kInf, 0.0, counted_cb, &d), 0.0);
    EXPECT_EQ(ks_zeroin(-kInf, 1.0, 0.0, counted_cb, &d), 1.0);
    EXPECT_TRUE(std::isnan(ks_zeroin2(kNaN, kNaN, 1.0, -1.0, 0.0, counted_cb, &d)));
    // A NaN or negative tolerance must not loosen the result or prevent the stop: the root is
    // still met to 1e-15.
    EXPECT_NEAR(ks_zeroin(0.0, 1.0, kNaN, counted_cb, &d), 0.5, 1e-15);
    EXPECT_NEAR(ks_zeroin(0.0, 1.0, -1.0, counted_cb, &d), 0.5, 1e-15);
    // f infinite at one end.
    Counted e;
    // The value -inf at 0 still has a sign, so [0, 2] brackets the root at exp(-1), about 0.368,
    // where log(t) = -1.
    e.g = [](double t) { return t <= 0.0 ? -kInf : std::log(t) + 1.0; };
    EXPECT_NEAR(ks_zeroin(0.0, 2.0, 0.0, counted_cb, &e), std::exp(-1.0), 1e-15);
}

TEST(RootsZeroin, ZeroMachineEpsilonStillEnds)
{
    // Before start-up the machine epsilon reads 0, and with tol = 0 no
    // bracket is ever small enough: the iteration must still end.
    // A jump ends with a bracket of two neighbouring doubles whose midpoint
    // rounds back onto b.
    const double saved = KS_tol_mach;
    KS_tol_mach = 0.0;
    Counted c;
    c.g = [](double t) { return t < 1.013 ? -1.0 : 1.0; };
    const double z = ks_zeroin(0.0, 3.0, 0.0, counted_cb, &c);
    Counted d;
    d.g = [](double t) { return std::cos(t) - t; };
    const double w = ks_zeroin(0.0, 1.0, 0.0, counted_cb, &d);
    KS_tol_mach = saved;
    EXPECT_NEAR(z, 1.013, 1e-15);
    EXPECT_NEAR(w, 0.73908513321516064, 1e-15);
}

TEST(RootsZeroin, StaticPolynomialRecord)
{
    const double c[] = {-2, 0, 1};
    EXPECT_NEAR(ks_ply_zeroin(c, 2, 0.0, 2.0), std::sqrt(2.0), 4e-16);
    // The callback ignores its data argument and evaluates the polynomial that ks_ply_zeroin left
    // in the static record: 3^2 - 2 = 7. After the next call the record holds t - 1, giving 2.
    EXPECT_EQ(ks_horner1_cb_static(3.0, nullptr), 7.0);
    const double d[] = {-1, 1};
    EXPECT_EQ(ks_ply_zeroin(d, 1, 1.0, 3.0), 1.0);
    EXPECT_EQ(ks_horner1_cb_static(3.0, nullptr), 2.0);
}

// ================================================================ power basis

struct PlyCase {
    // One finder call and its expected answer. c has ascending coefficients, the at_ flags say
    // whether a root at that end is to be reported, and roots are listed in ascending order
    // without repeats.
    const char *what;
    Vec c;
    double t0;
    int at_t0;
    double t1;
    int at_t1;
    int count; // -1: vanishing polynomial
    Vec roots;
};

// A multiple root is expected once, whether the polynomial touches zero there or crosses it. An
// end root disappears when its flag is 0. Zero leading coefficients must not count towards the
// true degree: {-0.25, 1, 0, 0, 0} is a line with root 0.25.
const PlyCase kPlyCases[] = {
    {"t^2 - 1 on [-2, 2]", {-1, 0, 1}, -2, 1, 2, 1, 2, {-1, 1}},
    {"t^2 - 1 on [1, 2], t0 reported", {-1, 0, 1}, 1, 1, 2, 1, 1, {1}},
    {"t^2 - 1 on [1, 2], t0 not reported", {-1, 0, 1}, 1, 0, 2, 1, 0, {}},
    {"t^2 - 1 on [-2, 1], t1 reported", {-1, 0, 1}, -2, 0, 1, 1, 2, {-1, 1}},
    {"t^2 - 1 on [-2, 1], t1 not reported", {-1, 0, 1}, -2, 1, 1, 0, 1, {-1}},
    {"(t - 0.5)^2 once", {0.25, -1, 1}, 0, 1, 1, 1, 1, {0.5}},
    {"(t - 0.5)^2 (t - 0.8)", poly_from_roots({0.5, 0.5, 0.8}), 0, 1, 1, 1, 2, {0.5, 0.8}},
    {"t^2 + 1", {1, 0, 1}, -3, 1, 3, 1, 0, {}},
    {"zero polynomial", {0, 0, 0}, 0, 1, 1, 1, -1, {}},
    {"non-zero constant", {3}, 0, 1, 1, 1, 0, {}},
    {"leading zeros", {-0.25, 1, 0, 0, 0}, 0, 1, 1, 1, 1, {0.25}},
    {"line outside", {-2, 1}, 0, 1, 1, 1, 0, {}},
    {"cubic, three roots", poly_from_roots({-0.5, 0.1, 0.7}), -1, 1, 1, 1, 3, {-0.5, 0.1, 0.7}},
};

void check_ply_cases(Finder f, const char *name, size_t extra_room)
{
    for (const PlyCase &k : kPlyCases) {
        Vec got;
        // c.size() is the degree plus one. ks_ply_zero_x is given one value more through
        // extra_room, and the guard in run checks that each finder stays within its share.
        const size_t room = k.c.size() + extra_room;
        const int n = run(f, k.c, k.t0, k.at_t0, k.t1, k.at_t1, room, &got);
        // The count is asserted first because the loop indexes both vectors up to n. For a
        // vanishing polynomial n is -1 and the loop does not run.
        ASSERT_EQ(n, k.count) << name << ": " << k.what;
        for (int i = 0; i < n; ++i)
            EXPECT_NEAR(got[i], k.roots[i], 1e-12) << name << ": " << k.what << " root " << i;
    }
}

TEST(RootsPlyZero, DocumentedCases) { check_ply_cases(ks_ply_zero, "ks_ply_zero", 0); }

TEST(RootsPlyZeroX, DocumentedCases) { check_ply_cases(ks_ply_zero_x, "ks_ply_zero_x", 1); }

TEST(RootsPlyZero, EndRootsAreTheEndsThemselves)
{
    Vec got;
    ASSERT_EQ(run(ks_ply_zero, {-1, 0, 1}, 1, 1, 2, 1, 3, &got), 1);
    // Exact equality: a root at an end has to be the very number passed in, with no rounding left
    // by the iteration.
    EXPECT_EQ(got[0], 1.0);
    ASSERT_EQ(run(ks_ply_zero, {-1, 0, 1}, -2, 1, 1, 1, 3, &got), 2);
    EXPECT_EQ(got[1], 1.0);
}

TEST(RootsPlyZero, LinearRootWithinToleranceOfAnEnd)
{
    // On [0, 100] the tolerance is d = 100 * 2 * KS_tol_mach, about 4.4e-14.
    const double d = 200 * KS_tol_mach;
    Vec got;
    // Doubles near 100 lie about 1.4e-14 apart, so 100 + d / 2 rounds to two steps above 100, some
    // 2.8e-14. That is outside the interval but within d, about 4.4e-14.
    const Vec beyond_t1 = {-(100 + d / 2), 1};
    ASSERT_EQ(run(ks_ply_zero, beyond_t1, 0, 1, 100, 1, 2, &got), 1);
    EXPECT_EQ(got[0], 100.0) << "pulled onto t1";
    EXPECT_EQ(run(ks_ply_zero, beyond_t1, 0, 1, 100, 0, 2, &got), 0);
    // Within d inside t1 is still "at t1": not reported when t1 is not.
    const Vec inside_t1 = {-(100 - d / 2), 1};
    EXPECT_EQ(run(ks_ply_zero, inside_t1, 0, 1, 100, 0, 2, &got), 0);
    ASSERT_EQ(run(ks_ply_zero, inside_t1, 0, 1, 100, 1, 2, &got), 1);
    // The bound of 2e-14 is smaller than the distance of this root from 100, about 2.8e-14, so a
    // root wrongly pulled onto t1 would fail here.
    EXPECT_NEAR(got[0], 100 - d / 2, 2e-14);
    const Vec before_t0 = {d / 2, 1};
    ASSERT_EQ(run(ks_ply_zero, before_t0, 0, 1, 100, 1, 2, &got), 1);
    EXPECT_EQ(got[0], 0.0) << "pulled onto t0";
    EXPECT_EQ(run(ks_ply_zero, before_t0, 0, 0, 100, 1, 2, &got), 0);
    // Beyond the tolerance nothing is found.
    const Vec far_t1 = {-(100 + 1e-9), 1};
    EXPECT_EQ(run(ks_ply_zero, far_t1, 0, 1, 100, 1, 2, &got), 0);
}

TEST(RootsPlyZero, VanishingPolynomialAndNegativeDegree)
{
    // The tolerance grows with the interval: a tiny polynomial far out is
    // read as vanishing.
    const double c[] = {1e-10, 1e-10};
    double r[4];
    // With the tolerance of the test above, the length 1e7 gives 1e7 * 2 * 2.2e-16, about 4.4e-9,
    // which exceeds both coefficients. On [-2, 0] it is far below 1e-10 and the root -1 is found.
    EXPECT_EQ(ks_ply_zero(c, 1, 0, 1, 1e7, 1, r), -1);
    EXPECT_EQ(ks_ply_zero(c, 1, -2, 1, 0, 1, r), 1);
    EXPECT_EQ(r[0], -1.0);
    EXPECT_EQ(ks_ply_zero(c, -1, 0, 1, 1, 1, r), -1);
    EXPECT_EQ(ks_ply_zero_x(c, -1, 0, 1, 1, 1, r), -1);
    // Below 1e-20 in coefficient sum ks_ply_zero_x gives up.
    const double tiny[] = {1e-21, -2e-21};
    EXPECT_EQ(ks_ply_zero_x(tiny, 1, 0, 1, 1, 1, r), -1);
    const double zero[] = {0.0};
    EXPECT_EQ(ks_ply_zero_x(zero, 0, 0, 1, 1, 1, r), -1);
    const double three[] = {3.0};
    EXPECT_EQ(ks_ply_zero_x(three, 0, 0, 1, 1, 1, r), 0);
}

// Products (t - r1)...(t - rk), k <= 8, roots in [0, 1] at least 0.05 apart.
TEST(RootsPlyZero, RandomProductsFoundToTolerance)
{
    std::mt19937 rng(20240104);
    for (int trial = 0; trial < 300; ++trial) {
        // Cycles through 1 to 8 roots, so each degree gets 37 or 38 of the 300 trials.
        const int k = 1 + trial % 8;
        const Vec r = random_roots(rng, k, 0.05);
        const Vec c = poly_from_roots(r);
        // The same polynomial in the Bezier basis, so the three finders share one list of expected
        // roots.
        const Vec b = bezier_from_roots(r);
        struct {
            Finder f;
            const char *name;
            const Vec &coef;
            size_t room;
        } finders[] = {{ks_ply_zero, "ks_ply_zero", c, c.size()},
                       {ks_ply_zero_x, "ks_ply_zero_x", c, c.size() + 1},
                       {ks_Bez_zero, "ks_Bez_zero", b, b.size()}};
        for (const auto &fd : finders) {
            Vec got;
            const int n = run(fd.f, fd.coef, 0.0, 1, 1.0, 1, fd.room, &got);
            ASSERT_EQ(n, k) << fd.name << " trial " << trial;
            // The bound is wider than in the fixed cases: the coefficients are rounded products,
            // and at degree 8 with close roots that rounding shifts the roots themselves.
            for (int i = 0; i < k; ++i)
                EXPECT_NEAR(got[i], r[i], 1e-9) << fd.name << " trial " << trial << " root " << i;
        }
    }
}

// Degrees beyond the stack tables: three real roots times (t^2 + 1)^m.
TEST(RootsPlyZero, DegreesBeyondTheStackTables)
{
    const Vec r = {0.15, 0.55, 0.9};
    // The degrees are 3 + 2m: 19, 21, 25, 33, 35 and 41. They lie on both sides of 20 and 32, the
    // largest degrees that ks_ply_zero and ks_ply_zero_x handle without allocating.
    for (int m : {8, 9, 11, 15, 16, 19}) {
        const Vec c = poly_from_roots(r, m);
        const int deg = static_cast<int>(c.size()) - 1;
        for (Finder f : {ks_ply_zero, ks_ply_zero_x}) {
            Vec got;
            const int n = run(f, c, 0.0, 1, 1.0, 1, c.size() + 1, &got);
            ASSERT_EQ(n, 3) << "degree " << deg;
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(got[i], r[i], 1e-9) << "degree " << deg;
        }
    }
}

TEST_F(RootsMemory, PlyZeroScratch)
{
    const Vec r = {0.15, 0.55, 0.9};
    // Degrees 2 + 18 = 20 and 3 + 18 = 21: the last one that fits on the stack and the first that
    // does not.
    const Vec c20 = poly_from_roots({0.3, 0.6}, 9), c21 = poly_from_roots(r, 9);
    Vec got;
    EXPECT_EQ(run(ks_ply_zero, c20, 0, 1, 1, 1, c20.size(), &got), 2);
    EXPECT_EQ(mem.allocations(), 0) << "degree 20 runs on the stack";
    EXPECT_EQ(run(ks_ply_zero, c21, 0, 1, 1, 1, c21.size(), &got), 3);
    const long needed = mem.allocations();
    EXPECT_GT(needed, 0);
    EXPECT_EQ(mem.live(), 0u);
    EXPECT_EQ(mem.wrong_sizes(), 0);
    // Lets each allocation of the successful run fail in turn. The finder must answer -1, the same
    // value as for a vanishing polynomial, and release what it had already obtained.
    for (long k = 0; k < needed; ++k) {
        mem.fail_once(k);
        EXPECT_EQ(run(ks_ply_zero, c21, 0, 1, 1, 1, c21.size(), &got), -1) << "refusal " << k;
        EXPECT_EQ(mem.live(), 0u);
    }
}

TEST_F(RootsMemory, PlyZeroXScratch)
{
    const Vec r = {0.15, 0.55, 0.9};
    // Degrees 2 + 30 = 32 and 3 + 30 = 33, again the two sides of the stack limit.
    const Vec c32 = poly_from_roots({0.3, 0.6}, 15), c33 = poly_from_roots(r, 15);
    Vec got;
    EXPECT_EQ(run(ks_ply_zero_x, c32, 0, 1, 1, 1, c32.size() + 1, &got), 2);
    EXPECT_EQ(mem.allocations(), 0) << "degree 32 runs on the stack";
    EXPECT_EQ(run(ks_ply_zero_x, c33, 0, 1, 1, 1, c33.size() + 1, &got), 3);
    const long needed = mem.allocations();
    EXPECT_GT(needed, 0);
    EXPECT_EQ(mem.live(), 0u);
    EXPECT_EQ(mem.wrong_sizes(), 0);
    for (long k = 0; k < needed; ++k) {
        mem.fail_once(k);
        EXPECT_EQ(run(ks_ply_zero_x, c33, 0, 1, 1, 1, c33.size() + 1, &got), -1) << "refusal " << k;
        EXPECT_EQ(mem.live(), 0u);
    }
}

// ================================================================ near-root test

TEST(RootsQPlyZero, RootWithinKnotTolerance)
{
    const double tk = KS_tol_knot;
    const double c[] = {-1, 1};
    EXPECT_EQ(ks_q_ply_zero(c, 1, 1 + 0.5 * tk), 1);
    EXPECT_EQ(ks_q_ply_zero(c, 1, 1 - 0.5 * tk), 1);
    EXPECT_EQ(ks_q_ply_zero(c, 1, 1 + 3 * tk), 0);
    EXPECT_EQ(ks_q_ply_zero(c, 1, 1), 1);
    const Vec q = poly_from_roots({0.25, 0.5});
    EXPECT_EQ(ks_q_ply_zero(q.data(), 2, 0.5), 1);
    // 0.375 is midway between the roots, 0.125 from either.
    EXPECT_EQ(ks_q_ply_zero(q.data(), 2, 0.375), 0);
    const double one[] = {1.0};
    // A constant, or no polynomial at all, has no root nearby and gives 0; -1 is not used as an
    // answer here.
    EXPECT_EQ(ks_q_ply_zero(one, 0, 0.0), 0);
    EXPECT_EQ(ks_q_ply_zero(one, -1, 0.0), 0);
}

TEST(RootsQPlyZero, DegreesBeyondTheRootStore)
{
    // Degree 35: the root store is sized from the degree.
    for (int m : {15, 16, 17}) {
        const Vec c = poly_from_roots({0.3}, m);
        const int deg = static_cast<int>(c.size()) - 1;
        EXPECT_EQ(ks_q_ply_zero(c.data(), deg, 0.3), 1) << "degree " << deg;
        EXPECT_EQ(ks_q_ply_zero(c.data(), deg, 0.3 + 0.5 * KS_tol_knot), 1) << "degree " << deg;
        EXPECT_EQ(ks_q_ply_zero(c.data(), deg, 0.31), 0) << "degree " << deg;
    }
}

TEST_F(RootsMemory, QPlyZeroScratch)
{
    const Vec c = poly_from_roots({0.3}, 17);
    const int deg = static_cast<int>(c.size()) - 1;
    EXPECT_EQ(ks_q_ply_zero(c.data(), deg, 0.3), 1);
    const long needed = mem.allocations();
    EXPECT_GT(needed, 0);
    EXPECT_EQ(mem.wrong_sizes(), 0);
    for (long k = 0; k < needed; ++k) {
        mem.fail_once(k);
        // A refused allocation reads as 0, which a caller cannot tell from a polynomial without a
        // root near t.
        EXPECT_EQ(ks_q_ply_zero(c.data(), deg, 0.3), 0) << "refusal " << k;
        EXPECT_EQ(mem.live(), 0u);
    }
}

TEST(RootsQPlyZero, StaticRecordKeptAcrossCalls)
{
    // The caller's polynomial in the static record survives finders that use
    // the record for their own (and freed) scratch.
    const double mine[] = {-2, 0, 1};
    EXPECT_NEAR(ks_ply_zeroin(mine, 2, 0.0, 2.0), std::sqrt(2.0), 4e-16);
    // Degree 35 is large enough to need allocated scratch. If the static record still pointed
    // there after the call, the evaluation below would read freed memory instead of giving 3^2 - 2
    // = 7.
    const Vec big = poly_from_roots({0.3}, 17);
    EXPECT_EQ(ks_q_ply_zero(big.data(), static_cast<int>(big.size()) - 1, 0.3), 1);
    EXPECT_EQ(ks_horner1_cb_static(3.0, nullptr), 7.0);
    Vec got;
    EXPECT_EQ(run(ks_ply_zero_x, big, 0, 1, 1, 1, big.size() + 1, &got), 1);
    EXPECT_EQ(ks_horner1_cb_static(3.0, nullptr), 7.0);
    // And one finder after another gives the same answers.
    EXPECT_EQ(ks_q_ply_zero(big.data(), static_cast<int>(big.size()) - 1, 0.3), 1);
    // A small polynomial between two large ones: state left over from either size would change the
    // next answer.
    const double line[] = {-1, 1};
    EXPECT_EQ(ks_q_ply_zero(line, 1, 1.0), 1);
    EXPECT_EQ(ks_q_ply_zero(big.data(), static_cast<int>(big.size()) - 1, 0.3), 1);
}

// ================================================================ Bezier

struct BezCase {
    // No separate count is needed: a vanishing Bezier polynomial is not answered with -1 but with
    // the ends asked for, so the length of roots is the count.
    const char *what;
    Vec b;
    double t0;
    int at_t0;
    double t1;
    int at_t1;
    Vec roots;
};

TEST(RootsBezZero, DocumentedCases)
{
    // Sign changes among the ordinates do not prove a root: (1, -0.5, 1) has two, yet its value at
    // the middle is 0.25 - 0.25 + 0.25 = 0.25. Elevated cases keep their roots while the degree
    // passes the fixed tables.
    const BezCase cases[] = {
        {"(1, -1)", {1, -1}, 0, 1, 1, 1, {0.5}},
        {"(1, -1) on [2, 5]", {1, -1}, 2, 1, 5, 1, {3.5}},
        {"(0, 1), t0 reported", {0, 1}, 0, 1, 1, 1, {0}},
        {"(0, 1), t0 not reported", {0, 1}, 0, 0, 1, 1, {}},
        {"(-1, 0), t1 reported", {-1, 0}, 0, 1, 1, 1, {1}},
        {"(-1, 0), t1 not reported", {-1, 0}, 0, 1, 1, 0, {}},
        {"all zero, no ends", {0, 0, 0}, 0, 0, 1, 0, {}},
        {"all zero, both ends", {0, 0, 0}, 0, 1, 1, 1, {0, 1}},
        {"(t - 0.5)^2 once", {0.25, -0.25, 0.25}, 0, 1, 1, 1, {0.5}},
        {"(t - 0.5)^2 (t - 0.8)", bezier_from_roots({0.5, 0.5, 0.8}), 0, 1, 1, 1, {0.5, 0.8}},
        {"no root", {1, -0.5, 1}, 0, 1, 1, 1, {}},
        {"constant", {2}, 0, 1, 1, 1, {}},
        {"roots at both ends", bezier_from_roots({0, 0.4, 1}), 0, 1, 1, 1, {0, 0.4, 1}},
        {"roots at both ends, ends not reported", bezier_from_roots({0, 0.4, 1}), 0, 0, 1, 0, {0.4}},
        {"degree 40", elevate_to({1, -1}, 40), 0, 1, 1, 1, {0.5}},
        {"degree 34 with four roots", elevate_to(bezier_from_roots({0.1, 0.35, 0.6, 0.95}), 34), 0, 1, 1,
         1, {0.1, 0.35, 0.6, 0.95}},
    };
    for (const BezCase &k : cases) {
        Vec got;
        const int n = run(ks_Bez_zero, k.b, k.t0, k.at_t0, k.t1, k.at_t1, k.b.size(), &got);
        ASSERT_EQ(n, static_cast<int>(k.roots.size())) << k.what;
        for (int i = 0; i < n; ++i)
            EXPECT_NEAR(got[i], k.roots[i], 1e-12) << k.what << " root " << i;
    }
    double r[1];
    // Degree -1 gives 0 here, where ks_ply_zero gives -1.
    EXPECT_EQ(ks_Bez_zero(nullptr, -1, 0, 1, 1, 1, r), 0);
}

TEST(RootsBezZero, ZeroConstantStaysInItsRoom)
{
    // Degree 0 leaves room for one value: a zero constant with both ends
    // asked for reports t0 only.
    Vec got;
    // Two ends are asked for but there is one slot; reporting both would overwrite the guard.
    EXPECT_EQ(run(ks_Bez_zero, {0.0}, 0, 1, 1, 1, 1, &got), 1);
    EXPECT_EQ(got[0], 0.0);
    EXPECT_EQ(run(ks_Bez_zero, {0.0}, 0, 0, 1, 1, 1, &got), 1);
    EXPECT_EQ(got[0], 1.0);
    EXPECT_EQ(run(ks_Bez_zero, {0.0}, 0, 0, 1, 0, 1, &got), 0);
}

TEST_F(RootsMemory, BezZeroScratch)
{
    // As many roots as the degree, 5 and 6, so the finder has to separate the largest possible
    // number on each side of its stack limit.
    const Vec b5 = bezier_from_roots({0.1, 0.3, 0.5, 0.7, 0.9});
    const Vec b6 = bezier_from_roots({0.1, 0.25, 0.4, 0.55, 0.7, 0.85});
    Vec got;
    EXPECT_EQ(run(ks_Bez_zero, b5, 0, 1, 1, 1, b5.size(), &got), 5);
    EXPECT_EQ(mem.allocations(), 0) << "degree 5 runs on the stack";
    EXPECT_EQ(run(ks_Bez_zero, b6, 0, 1, 1, 1, b6.size(), &got), 6);
    const long needed = mem.allocations();
    EXPECT_GT(needed, 0);
    EXPECT_EQ(mem.live(), 0u);
    EXPECT_EQ(mem.wrong_sizes(), 0);
    for (long k = 0; k < needed; ++k) {
        mem.fail_once(k);
        EXPECT_EQ(run(ks_Bez_zero, b6, 0, 1, 1, 1, b6.size(), &got), -1) << "refusal " << k;
        EXPECT_EQ(mem.live(), 0u);
    }
    // Beyond the fixed evaluation area of degree 33 the scratch grows with
    // the degree; nothing is evaluated through a second allocation.
    const long before = mem.allocations();
    const Vec b40 = elevate_to({1, -1}, 40);
    EXPECT_EQ(run(ks_Bez_zero, b40, 0, 1, 1, 1, b40.size(), &got), 1);
    EXPECT_EQ(mem.allocations() - before, 1);
    EXPECT_EQ(mem.wrong_sizes(), 0);
}

// ================================================================ bad input

TEST(RootsNonFinite, FindersEndAndStayInTheirRoom)
{
    // Each array serves as power coefficients for two finders and as ordinates for the third, so
    // the bad value reaches all three.
    const Vec with_nan = {1, kNaN, -2, 0.5};
    const Vec with_inf = {1, kInf, -2, 0.5};
    const Vec fine = poly_from_roots({0.2, 0.5, 0.7});
    struct {
        const Vec *c;
        double t0, t1;
    } cases[] = {{&with_nan, 0, 1}, {&with_inf, 0, 1}, {&fine, kNaN, 1},
                 {&fine, 0, kNaN}, {&fine, -kInf, 1}, {&fine, 0, kInf}};
    for (const auto &k : cases) {
        for (Finder f : {ks_ply_zero, ks_ply_zero_x, ks_Bez_zero}) {
            Vec got;
            const size_t room = k.c->size() + (f == ks_ply_zero_x ? 1 : 0);
            const int n = run(f, *k.c, k.t0, 1, k.t1, 1, room, &got);
            // No particular roots are expected. The count must be -1 or fit the room, the guard in
            // run must survive, and the call must return.
            EXPECT_GE(n, -1);
            EXPECT_LE(n, static_cast<int>(room));
        }
    }
}

} // namespace
