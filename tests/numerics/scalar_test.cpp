/*
 * Pins down the exact contract of a set of scalar helpers: integer powers, clamping, wrapping into
 * a range, binomial coefficients, span lookup and merging of sorted arrays. Small case tables are
 * walked by one loop, with a trace or message so that a failure names its input. Where a table
 * would prove too little, the expected value comes from an independent route: the C library, exact
 * 64-bit integers or a linear search. Comparison is exact where the result is fixed to the last
 * bit, and uses a tolerance where rounding depends on the order of operations.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "numerics/scalar.h"
#include "core/tolerance.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// ------------------------------------------------------------------ ks_pow

TEST(ScalarPow, ExactForIntegersThatFitTheMantissa)
{
    // Every product of powers of 3 up to 3^33 < 2^53 is an exact integer, so
    // any grouping of the factors gives the exact value.
    double expect = 1.0;
    // At the top of each turn expect holds 3^n exactly; the multiplication at the bottom prepares
    // the next turn. At n = 33 it is about 5.56e15, still below 2^53, which is about 9.01e15.
    for (int n = 0; n <= 33; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(ks_pow(3.0, n), expect);
        EXPECT_EQ(ks_pow(-3.0, n), n % 2 ? -expect : expect);
        // The negative power must equal one division of the exact positive power. Multiplying up a
        // rounded 1/3 instead would collect an error with every factor and miss this equality.
        EXPECT_EQ(ks_pow(3.0, -n), 1.0 / expect);
        expect *= 3.0;
    }
    // Powers of two from the smallest normal exponent upwards; steps of 7 from -1022 end at 1022.
    // Each is a normal double with a single set bit, so neither rounding nor underflow excuses a
    // difference.
    for (int n = -1022; n <= 1023; n += 7)
        EXPECT_EQ(ks_pow(2.0, n), std::ldexp(1.0, n)) << n;
}

TEST(ScalarPow, CloseToTheLibraryPowerForGeneralBases)
{
    for (double x : {0.3, 1.1, -0.97, 2.5, 1e-3, -7.25}) {
        for (int n = -40; n <= 60; ++n) {
            const double want = std::pow(x, n);
            // A zero or infinite reference would make the quotient below NaN or meaningless. The
            // bases and exponents listed stay clear of both; the guard matters when the lists are
            // widened.
            if (want == 0.0 || std::isinf(want))
                continue;
            // Dividing by the reference makes 1e-14 a relative bound. An absolute one would accept
            // almost anything for 1e-3^60, which is about 1e-180.
            EXPECT_NEAR(ks_pow(x, n) / want, 1.0, 1e-14) << x << "^" << n;
        }
    }
}

TEST(ScalarPow, SpecialExponentsAndBases)
{
    EXPECT_EQ(ks_pow(0.0, 0), 1.0);
    EXPECT_EQ(ks_pow(kInf, 0), 1.0);
    EXPECT_EQ(ks_pow(5.5, 1), 5.5);
    EXPECT_EQ(ks_pow(5.5, -1), 1.0 / 5.5);
    EXPECT_EQ(ks_pow(0.0, 3), 0.0);
    EXPECT_EQ(ks_pow(0.0, -2), kInf);
    // INT_MAX is odd and INT_MIN is even, hence the opposite signs. INT_MIN also has no positive
    // counterpart in int, so an implementation may not simply negate the exponent.
    EXPECT_EQ(ks_pow(-1.0, INT_MAX), -1.0);
    EXPECT_EQ(ks_pow(-1.0, INT_MIN), 1.0);
    EXPECT_EQ(ks_pow(1.0, INT_MIN), 1.0);
    // The true values lie far outside the range of a double, so underflow has to end in zero and,
    // on the next line, overflow in infinity.
    EXPECT_EQ(ks_pow(2.0, INT_MIN), 0.0);
    EXPECT_EQ(ks_pow(2.0, 2000), kInf);
}

// ----------------------------------------------------- clamping and wrapping

TEST(ScalarClamp, LimitAndTrim)
{
    struct Case {
        double x, lo, hi, limited;
        int trim_code;
        double trimmed;
    };
    // Both functions give the same clamped value, but the trim code also tells where x was: -1 at
    // or below lo, 0 strictly inside, 1 at or above hi. A code other than 0 therefore does not
    // prove that x was changed.
    const Case cases[] = {
        {-1.0, 0.0, 2.0, 0.0, -1, 0.0},
        {0.0, 0.0, 2.0, 0.0, -1, 0.0}, // on the bound: trim reports it
        {0.5, 0.0, 2.0, 0.5, 0, 0.5},
        {2.0, 0.0, 2.0, 2.0, 1, 2.0},
        {3.0, 0.0, 2.0, 2.0, 1, 2.0},
        {-kInf, -1.0, 1.0, -1.0, -1, -1.0},
        {kInf, -1.0, 1.0, 1.0, 1, 1.0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(ks_fn_rlimit(c.x, c.lo, c.hi), c.limited);
        // The trim function writes through its pointer, so it gets a copy and the table stays as
        // it is.
        double x = c.x;
        EXPECT_EQ(ks_fn_rtrim(&x, c.lo, c.hi), c.trim_code);
        EXPECT_EQ(x, c.trimmed);
    }
}

TEST(ScalarWrap, RmodWrapsIntoHalfOpenRange)
{
    struct Case {
        double x, a, b, expect;
    };
    // The upper bound belongs to the next period: 5 in [2, 5) becomes 2, while 1 gains one period
    // of 3 and becomes 4. The inputs are exact binary fractions, which is why the results can be
    // compared for equality.
    const Case cases[] = {
        {0.5, 0, 1, 0.5},  {0.0, 0, 1, 0.0},   {1.0, 0, 1, 0.0},   {2.0, 0, 1, 0.0},
        {1.25, 0, 1, 0.25}, {-0.25, 0, 1, 0.75}, {-1.0, 0, 1, 0.0},  {-3.5, 0, 1, 0.5},
        {7.0, 2, 5, 4.0},  {1.0, 2, 5, 4.0},   {5.0, 2, 5, 2.0},   {-4.0, 2, 5, 2.0},
        {-1.5, -2, -1, -1.5}, {-0.5, -2, -1, -1.5}, {-2.25, -2, -1, -1.25},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + " in [" + std::to_string(c.a) + ", " +
                     std::to_string(c.b) + ")");
        const double r = ks_fn_rmod(c.x, c.a, c.b);
        EXPECT_EQ(r, c.expect);
        EXPECT_GE(r, c.a);
        EXPECT_LT(r, c.b);
    }
}

TEST(ScalarWrap, ModGivesThePeriodForWholeMultiplesBeyondIt)
{
    struct Case {
        double x, p, expect;
    };
    // With x and p of the same sign, one whole period gives 0 but two or more give p itself: 3 mod
    // 3 is 0, 6 mod 3 is 3. With opposite signs a multiple gives 0. Other remainders take the sign
    // of x, as -9.5 mod 3 is -0.5.
    const Case cases[] = {
        {6, 3, 3},   {3, 3, 0},   {9, 3, 3},     {7, 3, 1},  {0, 3, 0},   {1.5, 3, 1.5},
        {-6, -3, -3}, {-3, -3, 0}, {-7, -3, -1},  {-6, 3, 0}, {6, -3, 0},  {9.5, 3, 0.5},
        {-9.5, 3, -0.5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + " mod " + std::to_string(c.p));
        EXPECT_EQ(ks_v_mod(c.x, c.p), c.expect);
    }
}

TEST(ScalarWrap, PeriodShift)
{
    struct Case {
        double a, b, t, expect;
    };
    // The last two rows of the table straddle this tolerance. After one period is taken off, a
    // remainder of m still counts as the start and so yields the end 1, while 2m is kept as 2m.
    const double m = KS_tol_mach;
    const Case cases[] = {
        {0, 1, 2.0, 1.0},   // from beyond the end onto the start: the end
        {0, 1, 1.5, 0.5},
        {0, 1, -1.0, 0.0},  // from before the start onto the start: the start
        {0, 1, 1.0, 1.0},   // inside (closed range)
        {0, 1, 0.0, 0.0},
        {0, 1, 0.25, 0.25},
        {0, 1, -0.25, 0.75},
        {0, 1, 3.0, 1.0},
        {2, 5, 8.0, 5.0},
        {2, 5, 9.0, 3.0},
        {2, 5, 1.0, 4.0},
        {2, 5, -1.0, 2.0},
        // Within the machine tolerance of the period past the start: the end.
        {0, 1, 1.0 + m, 1.0},
        {0, 1, 1.0 + 2 * m, 2 * m},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.t) + " into [" + std::to_string(c.a) + ", " +
                     std::to_string(c.b) + "]");
        double t = c.t;
        // The target range is closed, so both ends are valid answers for a whole multiple and the
        // side t came from decides: 2 goes to 1 in [0, 1], but -1 goes to 0. A t already inside is
        // left alone.
        ks_period_shift(c.a, c.b, &t);
        EXPECT_EQ(t, c.expect);
    }
}

TEST(ScalarWrap, ZeroOneToAB)
{
    EXPECT_EQ(ks_01_to_ab(1, 2, nullptr), 1);
    // A null pointer and a t of 1e15 are both turned down with code 1, and the refused t must keep
    // its value.
    double t = 1e15;
    EXPECT_EQ(ks_01_to_ab(-3, 5, &t), 1);
    EXPECT_EQ(t, 1e15);
    struct Case {
        double a, b, t, expect;
    };
    // The map is linear and a may exceed b: 0.75 from 4 to 0 gives 4 - 0.75 * 4 = 1. An empty
    // interval gives its single point.
    const Case cases[] = {
        {-3, 5, 0, -3}, {-3, 5, 1, 5}, {-3, 5, 0.25, -1}, {2, 2, 0.5, 2}, {4, 0, 0.75, 1},
        {0, 1, 2, 2},   // extrapolates outside [0, 1]
    };
    for (const auto &c : cases) {
        double x = c.t;
        EXPECT_EQ(ks_01_to_ab(c.a, c.b, &x), 0);
        EXPECT_EQ(x, c.expect) << c.t << " onto [" << c.a << ", " << c.b << "]";
    }
}

// ---------------------------------------------------------------- ks_binom

// Pascal's triangle in exact 64-bit integers: every C(n, k) with n <= 66 fits.
std::vector<std::vector<std::uint64_t>> exact_pascal(size_t rows)
{
    std::vector<std::vector<std::uint64_t>> p(rows);
    for (size_t n = 0; n < rows; ++n) {
        // Filling the row with ones settles both edges, so only the interior needs sums. Rows 0
        // and 1 have no interior, which keeps p[n - 1] from being read at n = 0.
        p[n].assign(n + 1, 1);
        for (size_t k = 1; k < n; ++k)
            p[n][k] = p[n - 1][k - 1] + p[n - 1][k];
    }
    return p;
}

TEST(ScalarBinom, EqualsTheCorrectlyRoundedCoefficient)
{
    // Through the cache (odd n <= 51), the two-entry sums (even n <= 52) and
    // the closed forms, and beyond 52 up to where C(n, k) leaves 64 bits.
    const auto p = exact_pascal(67);
    // The conversion to double rounds the exact integer once. From (57 over 28), about 1.5e16,
    // values pass 2^53, so a routine that rounds at several steps could end one unit off and fail
    // here.
    for (size_t n = 0; n <= 66; ++n)
        for (size_t k = 0; k <= n; ++k)
            ASSERT_EQ(ks_binom(static_cast<int>(n), static_cast<int>(k)),
                      static_cast<double>(p[n][k]))
                << "(" << n << " over " << k << ")";
}

TEST(ScalarBinom, OutsideTheTriangleIsZero)
{
    EXPECT_EQ(ks_binom(5, 7), 0.0);
    EXPECT_EQ(ks_binom(5, -1), 0.0);
    EXPECT_EQ(ks_binom(5, 6), 0.0);
    EXPECT_EQ(ks_binom(0, 1), 0.0);
    // A negative n gives zero whatever k is, even with k = 0. The (0, 0) case below is the tip of
    // the triangle and must stay 1.
    EXPECT_EQ(ks_binom(-1, 0), 0.0);
    EXPECT_EQ(ks_binom(-3, -1), 0.0);
    EXPECT_EQ(ks_binom(0, 0), 1.0);
    EXPECT_EQ(ks_binom(70, 71), 0.0);
}

TEST(ScalarBinom, CachedRowsAndTheirSums)
{
    EXPECT_EQ(ks_binom(51, 25), 247959266474052.0);
    EXPECT_EQ(ks_binom(51, 26), 247959266474052.0);
    // Row 52 is made of two neighbours from row 51. The sum is below 2^53, so it is exact and
    // equality is a fair demand.
    EXPECT_EQ(ks_binom(52, 26), ks_binom(51, 25) + ks_binom(51, 26));
    EXPECT_EQ(ks_binom(52, 26), 495918532948104.0);
    // A second start-up fill changes nothing.
    ks_binom_init();
    EXPECT_EQ(ks_binom(51, 25), 247959266474052.0);
    EXPECT_EQ(ks_binom(7, 3), 35.0);
}

TEST(ScalarBinom, LargeRowsAreFastSymmetricAndFollowPascal)
{
    // A plain Pascal recursion would double its cost with every row past 52:
    // (1000 over 500) would never finish.
    const auto start = std::chrono::steady_clock::now();
    // The value is about 2.7e299, close enough to the largest double, about 1.8e308, that forming
    // factorials on the way would overflow.
    const double big = ks_binom(1000, 500);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 0.5);
    // log of (1000 over 500) from the gamma function.
    const double log_big = std::lgamma(1001.0) - 2 * std::lgamma(501.0);
    // An absolute error of 1e-9 in the logarithm is a relative error of about 1e-9 in the
    // coefficient itself.
    EXPECT_NEAR(std::log(big), log_big, 1e-9);

    for (int n = 53; n <= 200; ++n) {
        for (int k = 0; k <= n; k += 3) {
            const double c = ks_binom(n, k);
            ASSERT_EQ(c, ks_binom(n, n - k)) << n << " " << k;
            // At k = 0 and k = n one of the two terms lies outside the triangle and must be zero
            // for the sum to hold. Symmetry is demanded exactly, this sum only to 1e-13 because
            // its terms are rounded separately.
            const double pascal = ks_binom(n - 1, k - 1) + ks_binom(n - 1, k);
            ASSERT_NEAR(c / pascal, 1.0, 1e-13) << n << " " << k;
        }
    }
    EXPECT_EQ(ks_binom(100, 3), 161700.0);
    EXPECT_EQ(ks_binom(100, 97), 161700.0);
    EXPECT_EQ(ks_binom(100000, 2), 4999950000.0);
}

// ----------------------------------------------------------- ks_V_find_span

TEST(ScalarFindSpan, RepeatedBreaksAndBothEnds)
{
    // Four breaks make three spans, and the middle one, from 1 to 1, is empty and must not be
    // returned.
    const double B[4] = {0, 1, 1, 2};
    struct Case {
        double t;
        int span, code;
    };
    // The index stays within 0 to 2 even for a t outside, so only the code tells: -1 before the
    // first break, 1 after the last. The last break itself still belongs to span 2 with code 0.
    const Case cases[] = {
        {1.0, 2, 0},   // repeated break: the last span starting at or before t
        {-0.5, 0, -1}, {0.0, 0, 0},  {0.5, 0, 0},  {1.5, 2, 0},
        {2.0, 2, 0},   {2.5, 2, 1},  {std::nextafter(1.0, 0.0), 0, 0},
    };
    for (const auto &c : cases) {
        // An impossible start value shows that the index is written even when the code reports a t
        // outside.
        int i = -99;
        EXPECT_EQ(ks_V_find_span(&i, c.t, B, 3), c.code) << c.t;
        EXPECT_EQ(i, c.span) << c.t;
    }
}

TEST(ScalarFindSpan, SingleSpan)
{
    const double B[2] = {1, 3};
    int i = -1;
    EXPECT_EQ(ks_V_find_span(&i, 0.0, B, 1), -1);
    EXPECT_EQ(i, 0);
    EXPECT_EQ(ks_V_find_span(&i, 2.0, B, 1), 0);
    EXPECT_EQ(i, 0);
    EXPECT_EQ(ks_V_find_span(&i, 3.0, B, 1), 0);
    EXPECT_EQ(ks_V_find_span(&i, 4.0, B, 1), 1);
    EXPECT_EQ(i, 0);
}

TEST(ScalarFindSpan, AgreesWithLinearSearch)
{
    // Break arrays of many lengths with repeated values; every break, every
    // midpoint and points outside.  The answer is the largest i <= n - 1
    // with B[i] <= t (0 when there is none).
    unsigned state = 7u;
    // A fixed seed and wrapping unsigned arithmetic give the same breaks on each run. The upper
    // half of the state is returned because the low bits of such a generator repeat quickly.
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return state >> 16;
    };
    for (int n = 1; n <= 40; ++n) {
        std::vector<double> B(static_cast<size_t>(n) + 1);
        double x = 0.0;
        for (auto &b : B) {
            b = x;
            // A multiple of 3 leaves x where it is, so the next break repeats this one. Otherwise
            // the gap is 1 to 4, wide enough for the probes at plus and minus 0.5 not to jump over
            // a neighbour.
            if (next() % 3 != 0)
                x += 1.0 + (next() % 4);
        }
        std::vector<double> probes;
        for (int j = 0; j <= n; ++j) {
            probes.push_back(B[static_cast<size_t>(j)]);
            probes.push_back(B[static_cast<size_t>(j)] + 0.5);
            probes.push_back(B[static_cast<size_t>(j)] - 0.5);
        }
        for (double t : probes) {
            int want = 0;
            // Later matches overwrite earlier ones, so a repeated break yields its last index.
            // Stopping at n - 1 keeps the final break in the last span.
            for (int j = 0; j <= n - 1; ++j)
                if (B[static_cast<size_t>(j)] <= t)
                    want = j;
            const int want_code = t < B[0] ? -1 : (t > B[static_cast<size_t>(n)] ? 1 : 0);
            int i = -99;
            const int code = ks_V_find_span(&i, t, B.data(), n);
            ASSERT_EQ(i, want) << "n = " << n << ", t = " << t;
            ASSERT_EQ(code, want_code) << "n = " << n << ", t = " << t;
        }
    }
}

// ---------------------------------------------------- ks_merge_sorted_arrays

TEST(ScalarMerge, Cases)
{
    struct Case {
        const char *what;
        double tol;
        std::vector<double> A, B, expect;
    };
    // Values of the two lists at most tol apart become their mean. In the first row 1 and 1.02
    // give 1.01, and 1.05 is passed over because it lies within 0.1 of the 1 just taken from its
    // own list.
    const Case cases[] = {
        {"near values of both lists merge", 0.1, {0, 1, 1.05, 2}, {1.02, 3}, {0, 1.01, 2, 3}},
        {"empty A copies B unchanged", 0.1, {}, {1, 1.01, 2}, {1, 1.01, 2}},
        {"empty B copies A unchanged", 0.1, {0, 0.05}, {}, {0, 0.05}},
        {"both empty", 0.1, {}, {}, {}},
        {"disjoint interleaved", 0.0, {0, 2, 4}, {1, 3, 5}, {0, 1, 2, 3, 4, 5}},
        {"equal values merge at tol 0", 0.0, {0, 1, 2}, {1, 2, 3}, {0, 1, 2, 3}},
        {"difference equal to tol merges", 0.5, {0}, {0.5}, {0.25}},
        // The first value of a list is not compared with its successors; a
        // value taken by advancing passes over its near-duplicates.
        {"first value not deduplicated", 0.1, {0, 0.05, 1, 1.05, 1.08}, {5},
         {0, 0.05, 1, 5}},
        {"successor exactly tol away is passed over", 0.5, {0, 1, 1.5, 3}, {10},
         {0, 1, 3, 10}},
        {"skip from B while advancing", 0.1, {3}, {0, 1, 1.04, 1.09, 1.2}, {0, 1, 1.2, 3}},
        // Once one list is used up the rest of the other is copied without
        // passing over near-duplicates.
        {"tail copied unskipped", 0.1, {0}, {1, 1.05, 1.06}, {0, 1, 1.05, 1.06}},
        {"tail after skip", 0.1, {0, 5, 5.01, 6, 6.02}, {1}, {0, 1, 5, 6, 6.02}},
        {"both lists advance together", 0.2, {1, 2, 3}, {1.1, 2.1, 3.1}, {1.05, 2.05, 3.05}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The result can hold at most all values of both lists; the extra slot keeps out[m] valid
        // even then, and its marker shows a write past the count.
        std::vector<double> out(c.A.size() + c.B.size() + 1, -1e300);
        const int m = ks_merge_sorted_arrays(c.tol, c.A.data(), static_cast<int>(c.A.size()),
                                             c.B.data(), static_cast<int>(c.B.size()), out.data());
        // This has to stop the test on failure, since the loop below indexes expect by m.
        ASSERT_EQ(m, static_cast<int>(c.expect.size()));
        for (int j = 0; j < m; ++j)
            EXPECT_DOUBLE_EQ(out[static_cast<size_t>(j)], c.expect[static_cast<size_t>(j)]) << j;
        EXPECT_EQ(out[static_cast<size_t>(m)], -1e300) << "wrote past the count";
    }
}

} // namespace
