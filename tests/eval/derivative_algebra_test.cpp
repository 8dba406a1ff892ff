// Derivative sequences of products, quotients, roots, inverses, compositions,
// graphs and re-parametrised curves, checked on closed-form cases and
// against finite differences of the combined functions.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "eval/derivative_algebra.h"
#include "ks_test.h"
#include "core/tolerance.h"
#include "point_chain.h"

namespace {

using Seq = std::vector<std::vector<double>>; // [order][coordinate]

// A quarter turn of phase stands for one differentiation of the sine: the k-th derivative of sin(b
// t + p) is b^k sin(b t + p + k pi/2).
constexpr double kHalfPi = 1.5707963267948966;
// Marks output slots the library must leave alone. The tests compare with it exactly, so it has to
// be a value that no tested sequence produces.
constexpr double kSentinel = 999.0;

// c e^(a t) + d sin(b t + p): every derivative in closed form.
struct Smooth {
    // With c = 0 the exponential part drops out, and several tests use that to keep the function
    // bounded by |d|.
    double c = 0, a = 0, d = 0, b = 0, p = 0;
    double der(int k, double t) const
    {
        // std::pow(0, 0) is 1, so order 0 comes out right even when a or b is zero. For k = 1 the
        // sine term is d b sin(x + pi/2) = d b cos(x), as it should be.
        return c * std::pow(a, k) * std::exp(a * t) +
               d * std::pow(b, k) * std::sin(b * t + p + k * kHalfPi);
    }
};

// A vector of Smooth coordinates plus a straight-line part origin + t dir.
struct SmoothCurve {
    // The three vectors must have the same length: der() takes its loop bound from f and uses the
    // same index into origin and dir.
    std::vector<Smooth> f;
    std::vector<double> origin, dir;
    int dim() const { return static_cast<int>(f.size()); }
    std::vector<double> der(int k, double t) const
    {
        std::vector<double> v(f.size());
        for (size_t c = 0; c < f.size(); ++c) {
            v[c] = f[c].der(k, t);
            // The straight part origin + t dir reaches only the value and the first derivative;
            // from order 2 on it vanishes and the Smooth part stands alone.
            if (k == 0)
                v[c] += origin[c] + t * dir[c];
            else if (k == 1)
                v[c] += dir[c];
        }
        return v;
    }
    // Returns n + 1 entries, orders 0 to n, which is the layout a PointChain is built from.
    Seq seq(int n, double t) const
    {
        Seq s;
        for (int k = 0; k <= n; ++k)
            s.push_back(der(k, t));
        return s;
    }
};

// Seeded random source, so a failing trial can be repeated. Every draw advances the one generator:
// adding, removing or reordering draws changes all the later numbers of that test.
struct Rand {
    std::mt19937 gen;
    explicit Rand(unsigned seed) : gen(seed) {}
    double operator()(double lo, double hi)
    {
        return std::uniform_real_distribution<double>(lo, hi)(gen);
    }
    // Amplitudes stay below amp and rates within 1.2 and 1.5, which keeps high derivatives
    // moderate: at order 9 the factor b^9 is at most about 38. Bounds quoted in the tests, such as
    // x' >= 2 - 0.6, rest on these ranges.
    Smooth smooth(double amp)
    {
        Smooth s;
        s.c = (*this)(-amp, amp);
        s.a = (*this)(-1.2, 1.2);
        s.d = (*this)(-amp, amp);
        s.b = (*this)(-1.5, 1.5);
        s.p = (*this)(-3.0, 3.0);
        return s;
    }
    // The bound line limits each component of the direction. Passing 0 leaves no straight part,
    // and the caller then fills dir in itself.
    SmoothCurve curve(int dim, double amp, double line)
    {
        SmoothCurve q;
        for (int c = 0; c < dim; ++c) {
            q.f.push_back(smooth(amp));
            q.origin.push_back((*this)(-2.0, 2.0));
            q.dir.push_back((*this)(-line, line));
        }
        return q;
    }
};

// The offset is a constant added to f, so it enters order 0 only. The quotient and root tests use
// it to lift the function to 3 + f, away from zero.
std::vector<double> scalar_seq(const Smooth &f, int n, double t, double offset = 0.0)
{
    std::vector<double> s;
    for (int k = 0; k <= n; ++k)
        s.push_back(f.der(k, t) + (k == 0 ? offset : 0.0));
    return s;
}

// Turns each scalar order into a one-coordinate row, so that expect_fd can treat scalar and vector
// results alike.
Seq as_seq(const std::vector<double> &s)
{
    Seq q;
    for (double v : s)
        q.push_back({v});
    return q;
}

// Checks a derivative sequence function against finite differences: order 0
// against value(t), order k against the five-point difference of order k - 1.
void expect_fd(const std::function<Seq(double)> &seq,
               const std::function<std::vector<double>(double)> &value, double t0, int n,
               double tol, const char *what)
{
    // With this step the truncation error, h^4/30 or about 3e-14 times a fifth derivative, and the
    // rounding error, about 1e-16/h = 1e-13 times the value, both lie far below the tolerances of
    // 1e-9 and 1e-8 in use.
    const double h = 1e-3;
    const Seq at = seq(t0);
    // A fatal assertion leaves only this helper, not the calling test, but it does so before the
    // loops below index up to order n.
    ASSERT_GE(static_cast<int>(at.size()), n + 1) << what;
    const Seq p1 = seq(t0 + h), m1 = seq(t0 - h), p2 = seq(t0 + 2 * h), m2 = seq(t0 - 2 * h);
    const std::vector<double> v0 = value(t0);
    // The tolerance is relative to the largest entry of any order and never drops below tol
    // itself, so small coordinates are not held to an accuracy that cancellation rules out.
    double scale = 1.0;
    for (int k = 0; k <= n; ++k)
        for (double x : at[k])
            scale = std::fmax(scale, std::fabs(x));
    for (size_t c = 0; c < v0.size(); ++c)
        EXPECT_NEAR(at[0][c], v0[c], tol * scale) << what << " value, coordinate " << c;
    // The orders are checked as a ladder: order 0 is tied to the independent value, and each order
    // k to the slope of order k - 1. A wrong order k therefore shows up at k, and again at k + 1
    // if its error varies with t.
    for (int k = 1; k <= n; ++k)
        for (size_t c = 0; c < at[k].size(); ++c) {
            // For the function t the bracket gives -2h + 8h + 8h - 2h = 12h, hence the divisor.
            // The rule is exact for polynomials up to degree 4.
            const double fd =
                (-p2[k - 1][c] + 8 * p1[k - 1][c] - 8 * m1[k - 1][c] + m2[k - 1][c]) / (12 * h);
            EXPECT_NEAR(at[k][c], fd, tol * scale)
                << what << " order " << k << ", coordinate " << c;
        }
}

// Copies orders 0 to n out of the chain, so the result outlives the chain local to the calling
// lambda.
Seq chain_seq(const PointChain &ch, int n)
{
    Seq s;
    for (int k = 0; k <= n; ++k)
        s.push_back(ch[static_cast<size_t>(k)]);
    return s;
}

double dot(const std::vector<double> &a, const std::vector<double> &b)
{
    double s = 0;
    for (size_t c = 0; c < a.size(); ++c)
        s += a[c] * b[c];
    return s;
}

class DerivativeAlgebraTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no library function runs
    // unless the start succeeded.
    void SetUp() override { ASSERT_TRUE(ks_test_started()); }
};

// ------------------------------------------------------------- closed forms

TEST_F(DerivativeAlgebraTest, SqrtOfOnePlusTSquared)
{
    // These are the derivatives of 1 + t^2 at t = 0. Its root is 1 + t^2/2 - t^4/8 + ..., so order
    // 2 is 2!/2 = 1 and order 4 is -4!/8 = -3.
    const double f[5] = {1, 0, 2, 0, 0};
    double g[5];
    EXPECT_EQ(ks_der1_sqrt(f, g, 4), 4);
    const double want[5] = {1, 0, 1, 0, -3};
    for (int k = 0; k <= 4; ++k)
        EXPECT_NEAR(g[k], want[k], 1e-15) << k;
    // In place, over the input array.
    double fg[5] = {1, 0, 2, 0, 0};
    // Exact equality is meant: running in place must do the same arithmetic as with a separate
    // output, so no input order may be overwritten while a later one still needs it.
    ks_der1_sqrt(fg, fg, 4);
    for (int k = 0; k <= 4; ++k)
        EXPECT_EQ(fg[k], g[k]) << k;
}

TEST_F(DerivativeAlgebraTest, InverseOfCubicPlusT)
{
    // x(t) = t^3 + t at t = 0.
    const double x[5] = {0, 1, 0, 6, 0};
    double t[6] = {kSentinel, kSentinel, kSentinel, kSentinel, kSentinel, kSentinel};
    // Order 5 is asked although x holds only orders 0 to 4. The function stops at 4, so it neither
    // reads past x nor writes t[5].
    ks_der1_inv(x, t, 5);
    EXPECT_EQ(t[0], 0.0);
    EXPECT_EQ(t[1], 1.0);
    EXPECT_EQ(t[2], 0.0);
    EXPECT_EQ(t[3], -6.0);
    EXPECT_EQ(t[4], 0.0); // t = x - x^3 + 3x^5 ...: no x^4 term
    EXPECT_EQ(t[5], kSentinel) << "orders above 4 are not written";
}

TEST_F(DerivativeAlgebraTest, InverseStopsAtTheOrderAsked)
{
    const double x[5] = {3, 2, 5, 7, 11};
    for (int n = 0; n <= 4; ++n) {
        double t[5] = {kSentinel, kSentinel, kSentinel, kSentinel, kSentinel};
        ks_der1_inv(x, t, n);
        // Slot 0 receives x[0] itself, the point at which the inverse is taken, and not the
        // parameter t.
        EXPECT_EQ(t[0], 3.0);
        for (int k = 1; k <= 4; ++k) {
            // Both directions are checked at once: orders up to n must have been written, and
            // orders above n must still hold the sentinel.
            EXPECT_EQ(t[k] == kSentinel, k > n) << "n " << n << " order " << k;
        }
        if (n >= 1) {
            EXPECT_EQ(t[1], 0.5);
        }
    }
    double t[2] = {kSentinel, kSentinel};
    // A negative order writes nothing, not even slot 0.
    ks_der1_inv(x, t, -1);
    EXPECT_EQ(t[0], kSentinel);
    // The closed form of the fourth order: -(x4 x1^2 - 10 x1 x2 x3 + 15 x2^3) / x1^7.
    double t4[5];
    ks_der1_inv(x, t4, 4);
    // With x1 = 2, x2 = 5, x3 = 7, x4 = 11 the bracket is 44 - 700 + 1875 = 1219, so the result is
    // -1219/128, about -9.52.
    EXPECT_NEAR(t4[4], -(11.0 * 4 - 10.0 * 2 * 5 * 7 + 15.0 * 125) / 128.0, 1e-12);
}

TEST_F(DerivativeAlgebraTest, CompositionWithDoubling)
{
    // g(x) = 2x: (f o g)^(n) = 2^n f_n, for every order up to the table's end.
    const double f[10] = {1.5, -2, 3.25, 0.5, -7, 1, 9, -0.25, 4, 6};
    // Only g_1 is nonzero, so the single term f_n g_1^n survives. For n = 3 that is 0.5 * 8 = 4.
    // If g[0] entered the sum, the NaN would spoil every order.
    const double g[10] = {NAN, 2, 0, 0, 0, 0, 0, 0, 0, 0}; // g[0] is not read
    for (int n = 0; n <= KS_DER1_FOG_MAX_ORDER; ++n)
        EXPECT_NEAR(ks_der1_fog(f, g, n), std::ldexp(f[n], n), 1e-13 * std::ldexp(1.0, n)) << n;
    // Pins the limit, because the arrays above hold exactly the ten entries that orders 0 to 9
    // need.
    EXPECT_EQ(KS_DER1_FOG_MAX_ORDER, 9);
}

TEST_F(DerivativeAlgebraTest, CompositionRefusesOrdersOutsideItsTable)
{
    // Twenty entries keep even order 19 inside the arrays, so the NaN must come from the order
    // check and not from what lies beyond the data.
    std::vector<double> f(20, 1.0), g(20, 1.0);
    for (int n : {10, 11, 19, -1, -100})
        EXPECT_TRUE(std::isnan(ks_der1_fog(f.data(), g.data(), n))) << n;
    // A null sequence gives NaN as well, even at an order the table covers.
    EXPECT_TRUE(std::isnan(ks_der1_fog(nullptr, g.data(), 2)));
    EXPECT_TRUE(std::isnan(ks_der1_fog(f.data(), nullptr, 2)));
    // f = e^u, g = x (g_1 = 1): every derivative is f_n; all f_k = 1 and all
    // g_k = 1 give the Bell numbers.
    const double bell[10] = {1, 1, 2, 5, 15, 52, 203, 877, 4140, 21147};
    for (int n = 0; n <= 9; ++n)
        EXPECT_NEAR(ks_der1_fog(f.data(), g.data(), n), bell[n], 1e-12 * bell[n]) << n;
}

TEST_F(DerivativeAlgebraTest, ParabolaAsGraph)
{
    // Q(t) = (t, t^2) at t = 0, origin and coordinate axes.
    PointChain Q({{0, 0}, {1, 0}, {0, 2}});
    const double O[2] = {0, 0}, X[2] = {1, 0}, Y[2] = {0, 1};
    double yx[3], tx[3];
    ks_der1_crv_xy(Q.head(), 2, O, X, Y, yx, tx, 2);
    EXPECT_EQ(yx[0], 0.0);
    EXPECT_EQ(yx[1], 0.0);
    EXPECT_EQ(yx[2], 2.0);
    EXPECT_EQ(tx[1], 1.0);
    EXPECT_EQ(tx[2], 0.0);
    double yx_local[3];
    // The t(x) output is optional. Without it the function must still reach the same y
    // derivatives, bit for bit.
    ks_der1_crv_xy(Q.head(), 2, O, X, Y, yx_local, nullptr, 2);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(yx_local[k], yx[k]);
}

TEST_F(DerivativeAlgebraTest, ShiftedParabolaInATurnedFrame)
{
    // Q(s) = (1 + 2s, 3 + 4s^2) seen from O = (1, 3) with X, Y the
    // coordinate axes: y = x^2 exactly, so y = 1, y' = 2, y'' = 2 at x = 1.
    PointChain Q({{3, 7}, {2, 8}, {0, 8}, {0, 0}});
    const double O[2] = {1, 3}, X[2] = {1, 0}, Y[2] = {0, 1};
    double yx[4];
    ks_der1_crv_xy(Q.head(), 3, O, X, Y, yx, nullptr, 2);
    EXPECT_NEAR(yx[0], 4.0, 1e-14);
    EXPECT_NEAR(yx[1], 4.0, 1e-14);
    EXPECT_NEAR(yx[2], 2.0, 1e-14);
    EXPECT_NEAR(yx[3], 0.0, 1e-14);
}

TEST_F(DerivativeAlgebraTest, ProductInPlaceMatchesSeparateOutput)
{
    const double f[4] = {2, -1, 0.5, 3};
    PointChain A({{1, 2, 3}, {0, 1, -1}, {2, 0, 1}, {-1, 4, 0.5}});
    // A second copy is needed because the in-place call overwrites its factor.
    PointChain A2({{1, 2, 3}, {0, 1, -1}, {2, 0, 1}, {-1, 4, 0.5}});
    PointChain out(3, 3);
    ks_der1_prod_1m(f, A.head(), 3, out.head(), 3);
    ks_der1_prod_1m(f, A2.head(), 3, A2.head(), 3);
    for (size_t k = 0; k < 4; ++k)
        EXPECT_EQ(A2[k], out[k]) << k;
    // Order 1 by hand: f0 A1 + f1 A0.
    EXPECT_EQ(out[1], (std::vector<double>{2 * 0 - 1, 2 * 1 - 2, 2 * -1 - 3}));
}

TEST_F(DerivativeAlgebraTest, QuotientUndoesProduct)
{
    Rand r(7);
    const int n = 6, dim = 4;
    std::vector<double> w;
    // Only w_0 is kept away from zero, since the quotient divides by it at every order. The higher
    // orders may take either sign.
    for (int k = 0; k <= n; ++k)
        w.push_back(k == 0 ? r(1.0, 3.0) : r(-2.0, 2.0));
    std::vector<std::vector<double>> v;
    for (int k = 0; k <= n; ++k)
        v.push_back({r(-3, 3), r(-3, 3), r(-3, 3), r(-3, 3)});
    PointChain V(v), A(n, dim), out(n, dim);
    ks_der1_prod_1m(w.data(), V.head(), dim, A.head(), n);
    // On success the return value is the order reached, here n. Dividing w V by w must give V back
    // within rounding.
    EXPECT_EQ(ks_der1_quot_1m(A.head(), dim, w.data(), out.head(), n), n);
    for (int k = 0; k <= n; ++k)
        for (int c = 0; c < dim; ++c)
            EXPECT_NEAR(out[k][c], v[k][c], 1e-12 * (1 + std::fabs(v[k][c]))) << k << " " << c;
    // In place over A.
    EXPECT_EQ(ks_der1_quot_1m(A.head(), dim, w.data(), A.head(), n), n);
    for (size_t k = 0; k <= n; ++k)
        EXPECT_EQ(A[k], out[k]) << k;
}

TEST_F(DerivativeAlgebraTest, CrossProductInPlaceOverEitherFactor)
{
    std::vector<std::vector<double>> a = {{1, 0, 2}, {0, 1, 1}, {3, -1, 1}};
    std::vector<std::vector<double>> b = {{0, 1, 0}, {2, 0, 1}, {1, 1, -2}};
    PointChain A(a), B(b), out(2, 3);
    // The order 0 value is (1, 0, 2) x (0, 1, 0) = (-2, 0, 1).
    ks_der1_prod_x(A.head(), B.head(), out.head(), 2);
    EXPECT_EQ(out[0], (std::vector<double>{-2, 0, 1}));
    // A0 x B1 + A1 x B0 = (0, 3, 0) + (-1, 0, 0).
    EXPECT_EQ(out[1], (std::vector<double>{-1, 3, 0}));
    PointChain A2(a), B2(b);
    // Each call destroys one factor, so it works on its own copy while the other factor comes from
    // an unchanged chain. Either side of the product may be the output.
    ks_der1_prod_x(A2.head(), B.head(), A2.head(), 2);
    ks_der1_prod_x(A.head(), B2.head(), B2.head(), 2);
    for (size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(A2[k], out[k]) << k;
        EXPECT_EQ(B2[k], out[k]) << k;
    }
}

TEST_F(DerivativeAlgebraTest, SquaredLengthOfALine)
{
    // A(t) = (1 + t)(1, 2, 2): |A|^2 = 9 (1 + t)^2.
    PointChain A({{1, 2, 2}, {1, 2, 2}, {0, 0, 0}, {0, 0, 0}});
    double out[4];
    // Leibniz at order 2 gives 2 A0.A2 + 2 A1.A1 = 0 + 2 * 9 = 18, and at order 3 each term holds
    // a vanishing derivative.
    ks_der1_norm_2(A.head(), 3, out, 3);
    EXPECT_EQ(out[0], 9.0);
    EXPECT_EQ(out[1], 18.0);
    EXPECT_EQ(out[2], 18.0);
    EXPECT_EQ(out[3], 0.0);
}

// ------------------------------------------------- curve re-parametrisation

TEST_F(DerivativeAlgebraTest, ProjectionOfACurveOnItself)
{
    std::vector<std::vector<double>> a = {{1, 2, 0}, {1, 0.5, 0.25}, {0.5, -1, 2}, {3, 1, -1}};
    // With A equal to B the foot point has the same parameter on both curves, so both types must
    // return the input derivatives unchanged.
    for (int type : {1, 2}) {
        PointChain A(a), B(a), out(3, 3);
        // Starts at a value the function does not report here, so that the 0 below proves err was
        // set.
        int err = -7;
        // Order 3 is asked but only orders 0 to 2 are produced, and the four cells of B are then
        // enough.
        ks_D_cv_prj_cv(A.head(), B.head(), out.head(), 3, 3, type, &err);
        EXPECT_EQ(err, 0) << type;
        for (size_t k = 0; k < 3; ++k)
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(out[k][c], a[k][c], 1e-14) << type << " " << k;
        EXPECT_EQ(out[3], std::vector<double>(3, kSentinel)) << "orders above 2 are not written";
    }
}

TEST_F(DerivativeAlgebraTest, ProjectionSingularAndUnknownTypes)
{
    // A' perpendicular to B': type 1 is singular, only the value is written.
    PointChain A({{0, 1, 0}, {0, 1, 0}, {1, 1, 1}});
    PointChain B({{0, 0, 0}, {1, 0, 0}, {0, 0, 0}, {0, 0, 0}});
    PointChain out(2, 3);
    int err = 0;
    ks_D_cv_prj_cv(A.head(), B.head(), out.head(), 2, 3, 1, &err);
    EXPECT_EQ(err, 1);
    EXPECT_EQ(out[0], (std::vector<double>{0, 1, 0}));
    EXPECT_EQ(out[1], std::vector<double>(3, kSentinel));
    EXPECT_EQ(out[2], std::vector<double>(3, kSentinel));
    // Type 2 with |B'|^2 = (A - B).B'': the foot point does not move smoothly.
    PointChain B2({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}});
    PointChain out2(2, 3);
    ks_D_cv_prj_cv(A.head(), B2.head(), out2.head(), 2, 3, 2, &err);
    EXPECT_EQ(err, 1);
    EXPECT_EQ(out2[0], (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(out2[1], std::vector<double>(3, kSentinel));
    // Order 0 needs no division.
    PointChain out0(0, 3);
    ks_D_cv_prj_cv(A.head(), B.head(), out0.head(), 0, 3, 1, &err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(out0[0], (std::vector<double>{0, 1, 0}));
    // Other types write nothing.
    for (int type : {0, 3, -1}) {
        PointChain o(2, 3);
        // An unknown type is not reported as an error: err is reset from 5 to 0, so a caller can't
        // tell from err that nothing was written.
        err = 5;
        ks_D_cv_prj_cv(A.head(), B.head(), o.head(), 2, 3, type, &err);
        EXPECT_EQ(err, 0) << type;
        for (size_t k = 0; k < 3; ++k)
            EXPECT_EQ(o[k], std::vector<double>(3, kSentinel)) << type;
    }
    // B needs orders up to n + 1: with only n + 1 cells nothing is written.
    PointChain Bshort({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    // Here A'.B' = 1, so the case is not singular and the error can only come from the missing
    // fourth cell of B. Unlike the singular case, even the value stays unwritten.
    PointChain A2({{0, 1, 0}, {1, 1, 0}, {1, 1, 1}});
    PointChain o(2, 3);
    ks_D_cv_prj_cv(A2.head(), Bshort.head(), o.head(), 2, 3, 1, &err);
    EXPECT_EQ(err, 1);
    for (size_t k = 0; k < 3; ++k)
        EXPECT_EQ(o[k], std::vector<double>(3, kSentinel));
    // A null err is allowed.
    ks_D_cv_prj_cv(A2.head(), B.head(), o.head(), 2, 3, 1, nullptr);
    // The chain o still holds only sentinels from the refused call, so a changed first derivative
    // shows that this call did its work.
    EXPECT_NE(o[1][0], kSentinel);
}

// ---------------------------------------------- finite differences, random

TEST_F(DerivativeAlgebraTest, ProductsAgreeWithFiniteDifferences)
{
    Rand r(11);
    for (int trial = 0; trial < 5; ++trial) {
        const Smooth f = r.smooth(2.0);
        const SmoothCurve A = r.curve(3, 2.0, 1.0), B = r.curve(3, 2.0, 1.0);
        const double t0 = r(-1, 1);
        const int n = 6;
        // The input sequences are rebuilt in closed form at each shifted t, so the differences
        // test the library's product and nothing else.
        auto prod_1m = [&](double t) {
            const std::vector<double> fs = scalar_seq(f, n, t);
            PointChain a(A.seq(n, t)), out(n, 3);
            ks_der1_prod_1m(fs.data(), a.head(), 3, out.head(), n);
            return chain_seq(out, n);
        };
        // The expected value is formed straight from the order 0 values, without the library, and
        // so anchors the ladder of orders.
        expect_fd(prod_1m, [&](double t) {
            std::vector<double> v = A.der(0, t);
            for (double &x : v)
                x *= f.der(0, t);
            return v;
        }, t0, n, 1e-9, "prod_1m");
        auto prod_x = [&](double t) {
            PointChain a(A.seq(n, t)), b(B.seq(n, t)), out(n, 3);
            ks_der1_prod_x(a.head(), b.head(), out.head(), n);
            return chain_seq(out, n);
        };
        expect_fd(prod_x, [&](double t) {
            const std::vector<double> a = A.der(0, t), b = B.der(0, t);
            return std::vector<double>{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                                       a[0] * b[1] - a[1] * b[0]};
        }, t0, n, 1e-9, "prod_x");
        // Five coordinates show that the squared length, unlike the cross product, is not tied to
        // three dimensions.
        const SmoothCurve C = r.curve(5, 2.0, 1.0);
        auto norm_2 = [&](double t) {
            PointChain c(C.seq(n + 1, t));
            std::vector<double> out(n + 2);
            ks_der1_norm_2(c.head(), 5, out.data(), n + 1);
            return as_seq(out);
        };
        expect_fd(norm_2, [&](double t) {
            const std::vector<double> c = C.der(0, t);
            return std::vector<double>{dot(c, c)};
        }, t0, n + 1, 1e-9, "norm_2");
    }
}

TEST_F(DerivativeAlgebraTest, QuotientAndRootAgreeWithFiniteDifferences)
{
    Rand r(23);
    for (int trial = 0; trial < 5; ++trial) {
        Smooth w = r.smooth(0.9);
        w.c = 0;           // w = 3 + d sin(...), |d| < 1: never near 0
        const SmoothCurve A = r.curve(4, 2.0, 1.0);
        const double t0 = r(-1, 1);
        const int n = 6;
        auto quot = [&](double t) {
            const std::vector<double> ws = scalar_seq(w, n, t, 3.0);
            PointChain a(A.seq(n, t)), out(n, 4);
            // The check runs at all five sample points, so a refused quotient is noticed wherever
            // it happens.
            EXPECT_EQ(ks_der1_quot_1m(a.head(), 4, ws.data(), out.head(), n), n);
            return chain_seq(out, n);
        };
        expect_fd(quot, [&](double t) {
            std::vector<double> v = A.der(0, t);
            for (double &x : v)
                x /= 3.0 + w.der(0, t);
            return v;
        }, t0, n, 1e-9, "quot_1m");
        auto root = [&](double t) {
            // The root is taken two orders higher than the quotient, to order 8, so input and
            // output both need n + 3 entries.
            const std::vector<double> fs = scalar_seq(w, n + 2, t, 3.0);
            std::vector<double> g(n + 3);
            EXPECT_EQ(ks_der1_sqrt(fs.data(), g.data(), n + 2), n + 2);
            return as_seq(g);
        };
        expect_fd(root, [&](double t) { return std::vector<double>{std::sqrt(3.0 + w.der(0, t))}; },
                  t0, n + 2, 1e-9, "sqrt");
    }
}

// Newton's root of x(t) = x near t, for an increasing x(t).
double solve_for(const std::function<double(int, double)> &xf, double x, double t)
{
    // The cap ends the loop when the last bits of t keep flipping and the step never falls under
    // 1e-17. The caller must make sure that x' is not zero along the way, since each step divides
    // by it.
    for (int i = 0; i < 60; ++i) {
        const double step = (xf(0, t) - x) / xf(1, t);
        t -= step;
        if (std::fabs(step) < 1e-17)
            break;
    }
    return t;
}

TEST_F(DerivativeAlgebraTest, InverseAgreesWithFiniteDifferences)
{
    Rand r(31);
    for (int trial = 0; trial < 5; ++trial) {
        Smooth s = r.smooth(0.4);
        s.c = 0; // x(t) = 2t + d sin(...), x' >= 2 - 0.6
        // The k-th derivative of 2t + s(t): the linear part gives 2t, then 2, then nothing.
        auto xf = [&](int k, double t) { return s.der(k, t) + (k == 0 ? 2 * t : k == 1 ? 2 : 0); };
        const double t0 = r(-1, 1);
        const double x0 = xf(0, t0);
        // The variable here is x, not t. For each shifted x the matching t is solved first, and
        // the derivatives of x(t) are taken there.
        auto inv = [&](double x) {
            const double t = solve_for(xf, x, t0);
            std::vector<double> xs(5), ts(5);
            for (int k = 0; k <= 4; ++k)
                xs[k] = xf(k, t);
            ks_der1_inv(xs.data(), ts.data(), 4);
            ts[0] = t; // t[0] receives x itself; compare the inverse's value
            return as_seq(ts);
        };
        expect_fd(inv, [&](double x) { return std::vector<double>{solve_for(xf, x, t0)}; }, x0, 4,
                  1e-9, "inv");
        EXPECT_EQ(inv(x0)[0][0], solve_for(xf, x0, t0));
    }
}

TEST_F(DerivativeAlgebraTest, CompositionAgreesWithFiniteDifferencesUpToOrderNine)
{
    Rand r(43);
    for (int trial = 0; trial < 5; ++trial) {
        const Smooth f = r.smooth(1.5), g = r.smooth(1.5);
        const double x0 = r(-1, 1);
        const int n = KS_DER1_FOG_MAX_ORDER;
        auto fog = [&](double x) {
            // The derivatives of f are needed at g(x), not at x; those of g are taken at x itself.
            const std::vector<double> fs = scalar_seq(f, n, g.der(0, x));
            const std::vector<double> gs = scalar_seq(g, n, x);
            std::vector<double> out(n + 1);
            // Each call returns one order only, so the sequence is put together from n + 1 calls
            // on the same inputs.
            for (int k = 0; k <= n; ++k)
                out[k] = ks_der1_fog(fs.data(), gs.data(), k);
            return as_seq(out);
        };
        expect_fd(fog, [&](double x) { return std::vector<double>{f.der(0, g.der(0, x))}; }, x0, n,
                  1e-8, "fog");
    }
}

TEST_F(DerivativeAlgebraTest, GraphAgreesWithFiniteDifferencesUpToOrderNine)
{
    Rand r(59);
    for (int trial = 0; trial < 5; ++trial) {
        const int dim = 3, n = KS_DER1_FOG_MAX_ORDER;
        // A curve running mostly along X, so that x(t) stays monotone.
        std::vector<double> X = {r(-1, 1), r(-1, 1), r(-1, 1)};
        const double len = std::sqrt(dot(X, X));
        // X must be of unit length for the 2 X set as direction below to contribute exactly 2 to
        // x'.
        for (double &c : X)
            c /= len;
        // Y is neither normalised nor made perpendicular to X. Both graph coordinates are plain
        // dot products with Q - O, so neither is required.
        const std::vector<double> Y = {r(-1, 1), r(-1, 1), r(-1, 1)};
        const std::vector<double> O = {r(-1, 1), r(-1, 1), r(-1, 1)};
        SmoothCurve Q = r.curve(dim, 0.15, 0.0);
        // For |t| <= 1 each coordinate of the wavy part has a slope below 0.15 * 1.2 * e^1.2 +
        // 0.15 * 1.5 = 0.83, so at most 1.43 along the unit vector X. That leaves x' > 0.5, and
        // x(t) can be inverted.
        for (int c = 0; c < dim; ++c)
            Q.dir[c] = 2.0 * X[c];
        auto xf = [&](int k, double t) {
            std::vector<double> q = Q.der(k, t);
            // The origin O is a constant, so it is subtracted from the value only and drops out of
            // every derivative.
            if (k == 0)
                for (int c = 0; c < dim; ++c)
                    q[c] -= O[c];
            return dot(q, X);
        };
        auto yf = [&](double t) {
            std::vector<double> q = Q.der(0, t);
            for (int c = 0; c < dim; ++c)
                q[c] -= O[c];
            return dot(q, Y);
        };
        const double t0 = r(-1, 1);
        const double x0 = xf(0, t0);
        auto graph = [&](double x, bool want_t) {
            const double t = solve_for(xf, x, t0);
            PointChain q(Q.seq(n, t));
            std::vector<double> yx(n + 1), tx(n + 1);
            ks_der1_crv_xy(q.head(), n, O.data(), X.data(), Y.data(), yx.data(), tx.data(), dim);
            std::vector<double> yx_local(n + 1);
            ks_der1_crv_xy(q.head(), n, O.data(), X.data(), Y.data(), yx_local.data(), nullptr,
                           dim);
            EXPECT_EQ(yx_local, yx);
            // Slot 0 of the t output receives x, as in ks_der1_inv. It is replaced by t below,
            // since otherwise the difference for order 1 would give dx/dx = 1 instead of dt/dx.
            EXPECT_NEAR(tx[0], x, 1e-12);
            tx[0] = t;
            return as_seq(want_t ? tx : yx);
        };
        expect_fd([&](double x) { return graph(x, false); },
                  [&](double x) { return std::vector<double>{yf(solve_for(xf, x, t0))}; }, x0, n,
                  1e-8, "crv_xy y(x)");
        expect_fd([&](double x) { return graph(x, true); },
                  [&](double x) { return std::vector<double>{solve_for(xf, x, t0)}; }, x0, n, 1e-8,
                  "crv_xy t(x)");
    }
}

TEST_F(DerivativeAlgebraTest, ProjectionAgreesWithFiniteDifferences)
{
    Rand r(67);
    for (int trial = 0; trial < 5; ++trial) {
        const int dim = 3;
        const SmoothCurve B = r.curve(dim, 0.5, 2.0);
        SmoothCurve A = r.curve(dim, 0.3, 0.0);
        const double t0 = r(-1, 1), s0 = r(-1, 1);
        // A runs roughly along B' and passes through the normal plane of B
        // at t0 when s = s0.
        const std::vector<double> B1 = B.der(1, t0);
        // The direction has to be final before the shift below, because A.der(0, s0) contains s0
        // times dir.
        for (int c = 0; c < dim; ++c)
            A.dir[c] = B1[c] + r(-0.3, 0.3);
        {
            const std::vector<double> a = A.der(0, s0), b = B.der(0, t0);
            std::vector<double> d(dim);
            for (int c = 0; c < dim; ++c)
                d[c] = a[c] - b[c];
            // This is the component of A(s0) - B(t0) along B', in units of B'. Taking k B' off the
            // origin makes (A - B).B' zero, so s0 and t0 belong together.
            const double k = dot(d, B1) / dot(B1, B1);
            for (int c = 0; c < dim; ++c)
                A.origin[c] -= k * B1[c];
        }
        // F(s, t) = (A(s) - B(t)).B'(t).
        auto F = [&](double s, double t) {
            const std::vector<double> a = A.der(0, s), b = B.der(0, t), b1 = B.der(1, t);
            double v = 0;
            for (int c = 0; c < dim; ++c)
                v += (a[c] - b[c]) * b1[c];
            return v;
        };
        auto s_of_t = [&](double t) {
            double s = s0;
            for (int i = 0; i < 60; ++i) {
                // The derivative of F in s is A'(s).B'(t), as only A depends on s.
                const double step = F(s, t) / dot(A.der(1, s), B.der(1, t));
                s -= step;
                if (std::fabs(step) < 1e-17)
                    break;
            }
            return s;
        };
        auto t_of_s = [&](double s) {
            double t = t0;
            for (int i = 0; i < 60; ++i) {
                const std::vector<double> a = A.der(0, s), b = B.der(0, t), b1 = B.der(1, t),
                                          b2 = B.der(2, t);
                // The derivative of F in t has two parts, -B'.B' from B(t) and (A - B).B'' from
                // B'(t).
                double dF = -dot(b1, b1);
                for (int c = 0; c < dim; ++c)
                    dF += (a[c] - b[c]) * b2[c];
                const double step = F(s, t) / dF;
                t -= step;
                if (std::fabs(step) < 1e-17)
                    break;
            }
            return t;
        };
        // A check on the setup itself: were the pair (s0, t0) off, the solvers would start from a
        // wrong place and the differences below would mean little.
        ASSERT_NEAR(F(s0, t0), 0.0, 1e-12);
        auto type1 = [&](double t) {
            const double s = s_of_t(t);
            // A is taken at s(t) up to order 2 and B at t up to order 3, because the second
            // derivative of the foot point involves B'''. The result is differentiated in t.
            PointChain a(A.seq(2, s)), b(B.seq(3, t)), out(2, dim);
            int err = -1;
            ks_D_cv_prj_cv(a.head(), b.head(), out.head(), 2, dim, 1, &err);
            EXPECT_EQ(err, 0);
            return chain_seq(out, 2);
        };
        expect_fd(type1, [&](double t) { return A.der(0, s_of_t(t)); }, t0, 2, 1e-9, "type 1");
        // The roles are swapped: s is the free parameter, t follows from it, and the output is the
        // derivative sequence of B(t(s)) in s.
        auto type2 = [&](double s) {
            const double t = t_of_s(s);
            PointChain a(A.seq(2, s)), b(B.seq(3, t)), out(2, dim);
            int err = -1;
            ks_D_cv_prj_cv(a.head(), b.head(), out.head(), 2, dim, 2, &err);
            EXPECT_EQ(err, 0);
            return chain_seq(out, 2);
        };
        expect_fd(type2, [&](double s) { return B.der(0, t_of_s(s)); }, s0, 2, 1e-9, "type 2");
        // out over A (type 1) and over B (type 2) gives the same.
        PointChain a(A.seq(2, s0)), b(B.seq(3, t0)), out(2, dim);
        int err = -1;
        ks_D_cv_prj_cv(a.head(), b.head(), out.head(), 2, dim, 1, &err);
        // This overwrites a, so type 2 below starts from a fresh a2. The chain b is still intact
        // at that point and is overwritten only by the last call.
        ks_D_cv_prj_cv(a.head(), b.head(), a.head(), 2, dim, 1, &err);
        for (size_t k = 0; k < 3; ++k)
            EXPECT_EQ(a[k], out[k]) << k;
        PointChain a2(A.seq(2, s0));
        ks_D_cv_prj_cv(a2.head(), b.head(), out.head(), 2, dim, 2, &err);
        ks_D_cv_prj_cv(a2.head(), b.head(), b.head(), 2, dim, 2, &err);
        for (size_t k = 0; k < 3; ++k)
            EXPECT_EQ(b[k], out[k]) << k;
    }
}

// ------------------------------------------------------- orders and chains

TEST_F(DerivativeAlgebraTest, BinomialOrdersAtAndBeyondTheTable)
{
    const int top = KS_BINOM_ROWS - 1; // 65
    // A(t) = (1 + t)(3, 4): |A|^2 = 25 (1 + t)^2; f = 1 + t.
    std::vector<std::vector<double>> pts(top + 2, {0.0, 0.0});
    pts[0] = {3, 4};
    pts[1] = {3, 4};
    std::vector<double> f(top + 2, 0.0);
    f[0] = 1;
    f[1] = 1;
    std::vector<double> out(top + 2, kSentinel);
    PointChain A(pts);
    ks_der1_norm_2(A.head(), 2, out.data(), top);
    EXPECT_EQ(out[0], 25.0);
    EXPECT_EQ(out[1], 50.0);
    EXPECT_EQ(out[2], 50.0);
    EXPECT_EQ(out[top], 0.0);
    EXPECT_EQ(out[top + 1], kSentinel);
    // sqrt of (1 + t)^2.
    std::vector<double> sq(top + 2, 0.0), g(top + 2, kSentinel);
    // The derivatives of (1 + t)^2 are 1, 2, 2, 0, ..., and its root is 1 + t. At order 2 the
    // subtraction is 2 - 2 * 1 * 1 = 0 exactly, so the tests can ask for exact zeros.
    sq[0] = 1;
    sq[1] = 2;
    sq[2] = 2;
    EXPECT_EQ(ks_der1_sqrt(sq.data(), g.data(), top), top);
    EXPECT_EQ(g[0], 1.0);
    EXPECT_EQ(g[1], 1.0);
    for (int k = 2; k <= top; ++k)
        EXPECT_EQ(g[k], 0.0) << k;
    // Product (1 + t) A and back.
    PointChain P(top + 1, 2), Q(top + 1, 2);
    ks_der1_prod_1m(f.data(), A.head(), 2, P.head(), top);
    EXPECT_EQ(P[2], (std::vector<double>{6, 8})); // 2 (3, 4)
    EXPECT_EQ(P[3], (std::vector<double>{0, 0}));
    EXPECT_EQ(ks_der1_quot_1m(P.head(), 2, f.data(), Q.head(), top), top);
    for (int k = 0; k <= top; ++k)
        EXPECT_EQ(Q[static_cast<size_t>(k)], pts[static_cast<size_t>(k)]) << k;

    // One beyond the table: nothing written.
    const int beyond = top + 1;
    std::vector<double> none(beyond + 1, kSentinel);
    ks_der1_norm_2(A.head(), 2, none.data(), beyond);
    EXPECT_EQ(ks_der1_sqrt(sq.data(), none.data(), beyond), -1);
    for (double v : none)
        EXPECT_EQ(v, kSentinel);
    // Has room for order 66, so here too only the table limit can stop the calls.
    PointChain R(beyond, 2);
    ks_der1_prod_1m(f.data(), A.head(), 2, R.head(), beyond);
    EXPECT_EQ(ks_der1_quot_1m(A.head(), 2, f.data(), R.head(), beyond), -1);
    std::vector<std::vector<double>> pts3(beyond + 1, {1.0, 2.0, 3.0});
    PointChain A3(pts3), B3(pts3), R3(beyond, 3);
    ks_der1_prod_x(A3.head(), B3.head(), R3.head(), beyond);
    for (size_t k = 0; k <= static_cast<size_t>(beyond); ++k) {
        EXPECT_EQ(R[k], std::vector<double>(2, kSentinel)) << k;
        EXPECT_EQ(R3[k], std::vector<double>(3, kSentinel)) << k;
    }
    // Negative orders likewise.
    EXPECT_EQ(ks_der1_sqrt(sq.data(), none.data(), -1), -1);
    EXPECT_EQ(ks_der1_quot_1m(A.head(), 2, f.data(), R.head(), -1), -1);
    ks_der1_prod_1m(f.data(), A.head(), 2, R.head(), -1);
    ks_der1_norm_2(A.head(), 2, none.data(), -1);
    EXPECT_EQ(R[0], std::vector<double>(2, kSentinel));
    EXPECT_EQ(none[0], kSentinel);
}

TEST_F(DerivativeAlgebraTest, ShortChainsAreLeftAlone)
{
    const double f[4] = {1, 2, 3, 4};
    PointChain shortA(2, 3); // three cells, four needed for order 3
    PointChain out(3, 3), full(3, 3), outShort(2, 3);
    for (size_t k = 0; k < 4; ++k)
        full.v[k] = {1.0 * k, 2.0, 3.0};
    // Looks at every coordinate of every cell, so a partly written result is caught as well. A
    // refusal must come before the first write.
    auto untouched = [](const PointChain &c) {
        for (const auto &p : c.v)
            for (double x : p)
                if (x != kSentinel)
                    return false;
        return true;
    };
    // Each call pairs one short chain with full ones, so every argument's length is tested by
    // itself, outputs included.
    ks_der1_prod_1m(f, shortA.head(), 3, out.head(), 3);
    EXPECT_TRUE(untouched(out));
    ks_der1_prod_1m(f, full.head(), 3, outShort.head(), 3);
    EXPECT_TRUE(untouched(outShort));
    EXPECT_EQ(ks_der1_quot_1m(shortA.head(), 3, f, out.head(), 3), -1);
    EXPECT_EQ(ks_der1_quot_1m(full.head(), 3, f, outShort.head(), 3), -1);
    EXPECT_TRUE(untouched(out));
    ks_der1_prod_x(shortA.head(), full.head(), out.head(), 3);
    ks_der1_prod_x(full.head(), shortA.head(), out.head(), 3);
    ks_der1_prod_x(full.head(), full.head(), outShort.head(), 3);
    EXPECT_TRUE(untouched(out));
    EXPECT_TRUE(untouched(outShort));
    double n2[4] = {kSentinel, kSentinel, kSentinel, kSentinel};
    ks_der1_norm_2(shortA.head(), 3, n2, 3);
    EXPECT_EQ(n2[0], kSentinel);
    // A cell without coordinates counts as missing.
    full.cells[2].P = nullptr;
    ks_der1_prod_1m(f, full.head(), 3, out.head(), 3);
    ks_der1_norm_2(full.head(), 3, n2, 3);
    EXPECT_TRUE(untouched(out));
    EXPECT_EQ(n2[0], kSentinel);
    // A null chain.
    ks_der1_norm_2(nullptr, 3, n2, 0);
    EXPECT_EQ(n2[0], kSentinel);
}

TEST_F(DerivativeAlgebraTest, GraphAtAndBeyondOrderNine)
{
    // Q(t) = (t, e^t): y(x) = e^x, every derivative e^x; t(x) = x.
    const int n = 11;
    const double t0 = 0.3;
    std::vector<std::vector<double>> q;
    for (int k = 0; k <= 9; ++k)
        q.push_back({k == 0 ? t0 : k == 1 ? 1.0 : 0.0, std::exp(t0)});
    PointChain Q(q); // ten cells serve orders 0 .. 9
    const double O[2] = {0, 0}, X[2] = {1, 0}, Y[2] = {0, 1};
    std::vector<double> yx(n + 1, kSentinel), tx(n + 1, kSentinel);
    // Asking for order 11 does not call for twelve cells: orders 0 to 9 are computed from the ten
    // given. Above that the two outputs differ, as y(x) is filled with NaN while t(x) is left
    // untouched.
    ks_der1_crv_xy(Q.head(), n, O, X, Y, yx.data(), tx.data(), 2);
    for (int k = 0; k <= 9; ++k)
        EXPECT_NEAR(yx[k], std::exp(t0), 1e-13) << k;
    EXPECT_TRUE(std::isnan(yx[10]));
    EXPECT_TRUE(std::isnan(yx[11]));
    EXPECT_EQ(tx[0], t0);
    EXPECT_EQ(tx[1], 1.0);
    for (int k = 2; k <= 9; ++k)
        EXPECT_EQ(tx[k], 0.0) << k;
    EXPECT_EQ(tx[10], kSentinel);
    EXPECT_EQ(tx[11], kSentinel);
    // Order 0 alone; then a chain too short for the order asked.
    double y0 = kSentinel;
    ks_der1_crv_xy(Q.head(), 0, O, X, Y, &y0, nullptr, 2);
    EXPECT_EQ(y0, std::exp(t0));
    PointChain Qshort({{0, 0}, {1, 0}});
    std::vector<double> none(3, kSentinel);
    // Two cells can't serve order 2, and nothing is written, not even the orders 0 and 1 the chain
    // does hold.
    ks_der1_crv_xy(Qshort.head(), 2, O, X, Y, none.data(), nullptr, 2);
    ks_der1_crv_xy(Q.head(), -1, O, X, Y, none.data(), nullptr, 2);
    for (double v : none)
        EXPECT_EQ(v, kSentinel);
}

TEST_F(DerivativeAlgebraTest, NothingIsAllocated)
{
    // Counting covers the lifetime of mem, during which the vectors and chains below are built
    // too. The count of zero therefore holds only as long as mem does not count ordinary heap use.
    KsCountingMemory mem;
    std::vector<std::vector<double>> a = {{1, 0, 2}, {0, 1, 0}, {3, -1, 1}, {1, 1, 1}};
    PointChain A(a), B(a), out(3, 3);
    // One sequence serves several calls: ten entries for order 9, f[0] = 2 positive for the root
    // and nonzero for the quotient, and f[1] = 1 nonzero for the inverse.
    const double f[10] = {2, 1, 0.5, 3, 1, 1, 1, 1, 1, 1};
    double s[10];
    int err = 0;
    ks_der1_prod_1m(f, A.head(), 3, out.head(), 3);
    ks_der1_quot_1m(A.head(), 3, f, out.head(), 3);
    ks_der1_prod_x(A.head(), B.head(), out.head(), 3);
    ks_der1_norm_2(A.head(), 3, s, 3);
    ks_der1_sqrt(f, s, 9);
    ks_der1_inv(f, s, 4);
    ks_der1_fog(f, f, 9);
    const double O[3] = {0, 0, 0}, X[3] = {1, 0, 0}, Y[3] = {0, 1, 0};
    ks_der1_crv_xy(A.head(), 2, O, X, Y, s, nullptr, 3);
    ks_D_cv_prj_cv(A.head(), B.head(), out.head(), 2, 3, 1, &err);
    EXPECT_EQ(mem.allocations(), 0);
}

} // namespace
