// The 128-bit kernels of the surface nearest search held to their portable
// forms bit for bit: the halving of Bernstein nets, the running extremes,
// the ranges of steps and the far test of a rational piece, on inputs with
// odd and even counts of rows, columns and values, ties, zeros of both
// signs, infinities and NaNs.  The portable halving is also checked against
// the polynomial it halves.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "query/surface_closest/surface_nearest_internal.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::uint64_t bits_of(double x)
{
    std::uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

// The same bits, or two NaNs: where two NaNs of different signs meet in a
// sum, which one comes out depends on the operand order the compiler
// gives the addition, on either road.
bool same_value(double a, double b)
{
    return bits_of(a) == bits_of(b) || (std::isnan(a) && std::isnan(b));
}

// Values of one of a few kinds: plain, with ties and zeros of both signs,
// or with infinities and NaNs among them.
std::vector<double> values(int n, int kind, std::mt19937 &rng)
{
    std::uniform_real_distribution<double> u(-4.0, 4.0);
    std::uniform_int_distribution<int> pick(0, 7);
    std::vector<double> v(static_cast<size_t>(n));
    for (double &x : v) {
        x = u(rng);
        const int p = pick(rng);
        if (kind == 1 && p < 4) {
            const double tied[] = {0.0, -0.0, 1.5, -1.5};
            x = tied[p];
        } else if (kind == 2 && p < 3) {
            const double odd[] = {kInf, -kInf, kNaN};
            x = odd[p];
        }
    }
    return v;
}

// The SSE2 road is built wherever the compiler targets SSE2; a build with
// it switched off has the portable road alone, with nothing to compare.
constexpr bool kSse2Road =
#if defined(__SSE2__)
    true;
#else
    false;
#endif
#define SKIP_WITHOUT_SSE2_ROAD()                                                                               \
    if (!kSse2Road)                                                                                            \
    GTEST_SKIP() << "the SSE2 road is not built here"

double bernstein(int n, int i, double t)
{
    double c = 1.0;
    for (int k = 1; k <= i; ++k)
        c = c * (n - i + k) / k;
    return c * std::pow(t, i) * std::pow(1.0 - t, n - i);
}

// The net of degrees (a, b) at (s, t).
double net_at(const double *c, int a, int b, double s, double t)
{
    double sum = 0.0;
    for (int j = 0; j <= b; ++j)
        for (int i = 0; i <= a; ++i)
            sum += c[j * (a + 1) + i] * bernstein(a, i, s) * bernstein(b, j, t);
    return sum;
}

TEST(SurfaceNearestRoads, HalvingGivesThePortableBits)
{
    SKIP_WITHOUT_SSE2_ROAD();
    std::mt19937 rng(17);
    for (int along_v = 0; along_v < 2; ++along_v)
        for (int a = 0; a <= 7; ++a)
            for (int b = 0; b <= 7; ++b)
                for (int kind = 0; kind < 3; ++kind) {
                    const int n = (a + 1) * (b + 1);
                    const std::vector<double> c = values(n, kind, rng);
                    std::vector<double> L0(static_cast<size_t>(n)), R0(L0), L1(L0), R1(L0);
                    ASSERT_EQ(ks__nearest_split(c.data(), a, b, along_v, L0.data(), R0.data(), 0), 0);
                    const int d = along_v ? b : a;
                    const int got = ks__nearest_split(c.data(), a, b, along_v, L1.data(), R1.data(), 1);
                    if (d < 4 || d > 6) {
                        EXPECT_EQ(got, -2);
                        continue;
                    }
                    ASSERT_EQ(got, 0);
                    for (int q = 0; q < n; ++q) {
                        EXPECT_TRUE(same_value(L1[q], L0[q]))
                            << (along_v ? "v" : "u") << " degrees " << a << ", " << b << " kind " << kind << " L " << q;
                        EXPECT_TRUE(same_value(R1[q], R0[q]))
                            << (along_v ? "v" : "u") << " degrees " << a << ", " << b << " kind " << kind << " R " << q;
                    }
                    // In place, as the search halves a net into itself.
                    std::vector<double> inL = c, R2(static_cast<size_t>(n));
                    ASSERT_EQ(ks__nearest_split(inL.data(), a, b, along_v, inL.data(), R2.data(), 1), 0);
                    for (int q = 0; q < n; ++q)
                        EXPECT_TRUE(same_value(inL[q], L0[q])) << "in place, L " << q;
                }
}

TEST(SurfaceNearestRoads, PortableHalvesAreThePolynomialsHalves)
{
    std::mt19937 rng(5);
    const int degrees[][2] = {{1, 1}, {3, 2}, {4, 5}, {6, 6}, {5, 0}, {0, 4}};
    for (const auto &dg : degrees) {
        const int a = dg[0], b = dg[1], n = (a + 1) * (b + 1);
        const std::vector<double> c = values(n, 0, rng);
        for (int along_v = 0; along_v < 2; ++along_v) {
            std::vector<double> L(static_cast<size_t>(n)), R(L);
            ASSERT_EQ(ks__nearest_split(c.data(), a, b, along_v, L.data(), R.data(), 0), 0);
            for (double s : {0.0, 0.3, 0.7, 1.0})
                for (double t : {0.0, 0.45, 1.0}) {
                    // L over [0, 1/2], R over [1/2, 1] along the split.
                    const double sl = along_v ? s : 0.5 * s, tl = along_v ? 0.5 * t : t;
                    const double sr = along_v ? s : 0.5 + 0.5 * s, tr = along_v ? 0.5 + 0.5 * t : t;
                    EXPECT_NEAR(net_at(L.data(), a, b, s, t), net_at(c.data(), a, b, sl, tl), 1e-12);
                    EXPECT_NEAR(net_at(R.data(), a, b, s, t), net_at(c.data(), a, b, sr, tr), 1e-12);
                }
        }
    }
}

TEST(SurfaceNearestRoads, RunningExtremesGiveThePortableBits)
{
    SKIP_WITHOUT_SSE2_ROAD();
    std::mt19937 rng(29);
    for (int n = 5; n <= 14; ++n)
        for (int kind = 0; kind < 3; ++kind)
            for (int rep = 0; rep < 8; ++rep) {
                std::vector<double> c = values(n, kind, rng);
                if (rep == 0)
                    c[0] = kNaN;  // the start every lane holds
                if (rep == 1)
                    c[n - 1] = -kInf;  // in the tail or the last lane
                double lo0, hi0, lo1, hi1;
                ASSERT_EQ(ks__nearest_range4(c.data(), n, &lo0, &hi0, 0), 0);
                ASSERT_EQ(ks__nearest_range4(c.data(), n, &lo1, &hi1, 1), 0);
                EXPECT_EQ(bits_of(lo1), bits_of(lo0)) << "n " << n << " kind " << kind << " rep " << rep;
                EXPECT_EQ(bits_of(hi1), bits_of(hi0)) << "n " << n << " kind " << kind << " rep " << rep;
                // Against the extremes in any order where no NaN is met.
                bool nan = false;
                double lo = c[0], hi = c[0];
                for (double x : c) {
                    nan |= std::isnan(x);
                    lo = std::fmin(lo, x);
                    hi = std::fmax(hi, x);
                }
                if (!nan) {
                    EXPECT_EQ(lo0, lo);
                    EXPECT_EQ(hi0, hi);
                }
            }
    double lo, hi;
    const double c4[] = {1.0, 2.0, 3.0, 4.0};
    EXPECT_EQ(ks__nearest_range4(c4, 4, &lo, &hi, 0), -3);
}

TEST(SurfaceNearestRoads, StepPairsGiveThePortableBits)
{
    SKIP_WITHOUT_SSE2_ROAD();
    std::mt19937 rng(31);
    for (int n = 3; n <= 12; ++n)
        for (int off = 1; off <= 7; ++off)
            for (int kind = 0; kind < 3; ++kind)
                for (int rep = 0; rep < 4; ++rep) {
                    const std::vector<double> c = values(n + off, kind, rng);
                    // Starting from the step q = 0, as the search does, or
                    // from a NaN or a tie of zeros.
                    const double s0 = c[off] - c[0];
                    const double start[][2] = {{s0, s0}, {kNaN, kNaN}, {-0.0, 0.0}};
                    const double *st = start[rep % 3];
                    double lo0 = st[0], hi0 = st[1], lo1 = st[0], hi1 = st[1];
                    const int q0 = ks__nearest_step_pairs(c.data(), n, off, &lo0, &hi0, 0);
                    const int q1 = ks__nearest_step_pairs(c.data(), n, off, &lo1, &hi1, 1);
                    const std::string at = "n " + std::to_string(n) + " off " + std::to_string(off) + " kind " +
                                           std::to_string(kind) + " rep " + std::to_string(rep);
                    ASSERT_EQ(q0, n - (n - 1) % 2) << at;
                    EXPECT_EQ(q1, q0) << at;
                    EXPECT_EQ(bits_of(lo1), bits_of(lo0)) << at;
                    EXPECT_EQ(bits_of(hi1), bits_of(hi0)) << at;
                    if (rep % 3 != 0)
                        continue;
                    // Against the range in any order where no NaN is met.
                    bool nan = false;
                    double lo = s0, hi = s0;
                    for (int q = 1; q < q0; ++q) {
                        const double x = c[q + off] - c[q];
                        nan |= std::isnan(x);
                        lo = std::fmin(lo, x);
                        hi = std::fmax(hi, x);
                    }
                    if (!nan && !std::isnan(s0)) {
                        EXPECT_EQ(lo0, lo) << at;
                        EXPECT_EQ(hi0, hi) << at;
                    }
                }
    double lo = 0.0, hi = 0.0;
    const double c3[] = {1.0, 2.0, 3.0};
    EXPECT_EQ(ks__nearest_step_pairs(c3, 2, 1, &lo, &hi, 0), -4);
}

TEST(SurfaceNearestRoads, FarTestGivesThePortableAnswer)
{
    SKIP_WITHOUT_SSE2_ROAD();
    // Coefficients of N against d2 w^2 = 2 w: each case makes one
    // coefficient near (below, a NaN) or on the boundary (equal: far), at
    // every position of counts odd and even.
    const double d2 = 2.0;
    struct Case {
        double n, w2;
        bool far;
        const char *what;
    };
    const Case cases[] = {
        {4.0, 2.0, true, "equal"},
        {std::nextafter(4.0, 0.0), 2.0, false, "just below"},
        {kNaN, 1.0, false, "NaN in N"},
        {1.0, kNaN, false, "NaN in w2"},
        {kInf, 1.0, true, "infinite N"},
        {-kInf, 1.0, false, "N of -inf"},
        {0.0, 0.0, true, "zero against zero"},
        {-0.0, 0.0, true, "-0 against zero"},
        {-1e-300, 0.0, false, "negative against zero"},
    };
    for (int nn = 1; nn <= 9; ++nn)
        for (int at = 0; at < nn; ++at)
            for (const Case &k : cases) {
                std::vector<double> N(static_cast<size_t>(nn)), W(N);
                for (int q = 0; q < nn; ++q) {
                    W[q] = 0.5 + q;
                    N[q] = d2 * W[q] + 1.0;
                }
                N[at] = k.n;
                W[at] = k.w2;
                const int want = k.far ? 1 : 0;
                const std::string where = std::string(k.what) + ", nn " + std::to_string(nn) + " at " + std::to_string(at);
                EXPECT_EQ(ks__nearest_far(N.data(), W.data(), nn, d2, 0), want) << where;
                EXPECT_EQ(ks__nearest_far(N.data(), W.data(), nn, d2, 1), want) << where;
            }
    const double one = 1.0;
    EXPECT_EQ(ks__nearest_far(&one, &one, 0, 1.0, 0), -3);
}

} // namespace
