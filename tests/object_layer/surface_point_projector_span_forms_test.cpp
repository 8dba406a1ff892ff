// The 128-bit forms of the surface point projector's span kernels against
// their portable form, bit for bit: the Bezier sums, the halving of a line
// of points and of pairs, the bound of a net, the sign tests and the gaps
// of N - c^2 W, on values that include zeros of both signs, infinities,
// values that are not numbers, ties and odd counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "object_layer/projection/surface_point_projector_span_internal.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kMax = std::numeric_limits<double>::max();
constexpr double kTiny = std::numeric_limits<double>::denorm_min();

std::uint64_t bitsOf(double x)
{
    std::uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

// Whether the SSE2 form is built; where it is not, the portable road is the
// only one and there is nothing to pin.
bool sse2Built()
{
    const double A[2] = {1.0, 1.0};
    double g;
    return ks__spp_pair_gaps(A, 0.5, 1, &g, ks__spp_sse2) == 0;
}

// The same doubles, bit for bit, zeros keeping their signs; any value that
// is not a number matches another (which operand's sign and payload a
// NaN carries on is the processor's and the compiler's choice, not the
// kernel's).
void expectSameBits(const std::vector<double> &ref, const std::vector<double> &got,
                    const std::string &what)
{
    ASSERT_EQ(ref.size(), got.size());
    for (size_t k = 0; k < ref.size(); ++k) {
        if (std::isnan(ref[k])) {
            EXPECT_TRUE(std::isnan(got[k])) << what << ", double " << k << ": " << got[k];
            continue;
        }
        EXPECT_EQ(bitsOf(got[k]), bitsOf(ref[k]))
            << what << ", double " << k << ": " << got[k] << " against " << ref[k];
    }
}

// Random values with a share of the ones a kernel may treat apart.
struct Values {
    std::mt19937_64 rng{0x5eed5a11u};
    double special = 0.0; // share of special values

    double operator()()
    {
        std::uniform_real_distribution<double> u(-4.0, 4.0), pick(0.0, 1.0);
        if (pick(rng) < special) {
            // Besides zeros, infinities and NaN, the extremes where halving
            // a sum and summing halves part: overflow and subnormals.
            static const double kSpecial[] = {0.0,     -0.0,   1.0,    -1.0,   kInf,   -kInf,
                                              kNaN,    0.5,    kMax,   -kMax,  kTiny,  -kTiny,
                                              3 * kTiny};
            return kSpecial[rng() % (sizeof kSpecial / sizeof kSpecial[0])];
        }
        return u(rng);
    }

    std::vector<double> fill(size_t n)
    {
        std::vector<double> v(n);
        for (double &x : v)
            x = (*this)();
        return v;
    }
};

constexpr double kSentinel = -12345.5; // what a kernel must leave alone

TEST(SurfacePointProjectorSpanForms, BezierSumsMatchPortableOnEveryLayout)
{
    if (!sse2Built())
        GTEST_SKIP() << "no SSE2 form in this build";
    struct Layout {
        int stride, rational;
    };
    const Layout layouts[] = {{3, 0}, {4, 0}, {4, 1}};
    for (double special : {0.0, 0.2}) {
        Values val;
        val.special = special;
        for (int mu = 1; mu <= 3; ++mu)
            for (int mv = 1; mv <= 3; ++mv)
                for (const Layout &l : layouts)
                    for (int order = 0; order <= 2; ++order) {
                        // Rows padded past their points, as a patch cut from a
                        // wider net is.
                        const int vstride = l.stride * (mu + 1) + 2;
                        const std::vector<double> cvs = val.fill(vstride * (mv + 1));
                        const std::vector<double> bu = val.fill(mu + 1), du = val.fill(mu + 1),
                                                  ddu = val.fill(mu + 1), bv = val.fill(mv + 1),
                                                  dv = val.fill(mv + 1), ddv = val.fill(mv + 1);
                        std::vector<double> ref(6 * 4, kSentinel), got(6 * 4, kSentinel);
                        ASSERT_EQ(ks__spp_bezier_sums(mu, mv, l.stride, l.rational, order,
                                                      cvs.data(), vstride, bu.data(), du.data(),
                                                      ddu.data(), bv.data(), dv.data(),
                                                      ddv.data(), ks__spp_portable, ref.data()),
                                  0);
                        ASSERT_EQ(ks__spp_bezier_sums(mu, mv, l.stride, l.rational, order,
                                                      cvs.data(), vstride, bu.data(), du.data(),
                                                      ddu.data(), bv.data(), dv.data(),
                                                      ddv.data(), ks__spp_sse2, got.data()),
                                  0);
                        expectSameBits(ref, got,
                                       "degrees " + std::to_string(mu) + "x" +
                                           std::to_string(mv) + ", stride " +
                                           std::to_string(l.stride) +
                                           (l.rational ? " rational" : "") +
                                           ", order " + std::to_string(order) + ", specials " +
                                           std::to_string(special));
                    }
    }
}

// With Bernstein values picking one control point (1 there, 0 elsewhere)
// the point row is that control point, times its weight when rational, and
// the weight: an independent truth for both forms.
TEST(SurfacePointProjectorSpanForms, BezierSumsPickAControlPoint)
{
    const int mu = 3, mv = 2, stride = 4;
    const int vstride = stride * (mu + 1);
    std::vector<double> cvs(vstride * (mv + 1));
    for (size_t k = 0; k < cvs.size(); ++k)
        cvs[k] = 0.25 * static_cast<double>(k) + ((k % 4 == 3) ? 1.0 : -3.0);
    for (int form : {ks__spp_portable, ks__spp_sse2})
        for (int rational : {0, 1})
            for (int i = 0; i <= mu; ++i)
                for (int j = 0; j <= mv; ++j) {
                    std::vector<double> bu(mu + 1, 0.0), bv(mv + 1, 0.0), zu(mu + 1, 0.0),
                        zv(mv + 1, 0.0);
                    bu[i] = 1.0;
                    bv[j] = 1.0;
                    double A[6 * 4];
                    const int rc = ks__spp_bezier_sums(mu, mv, stride, rational, 0, cvs.data(),
                                                       vstride, bu.data(), zu.data(), zu.data(),
                                                       bv.data(), zv.data(), zv.data(), form, A);
                    if (rc == -1 && form == ks__spp_sse2)
                        continue;
                    ASSERT_EQ(rc, 0);
                    const double *Q = cvs.data() + j * vstride + i * stride;
                    const double w = rational ? Q[3] : 1.0;
                    for (int e = 0; e < 3; ++e)
                        EXPECT_EQ(A[e], w * Q[e])
                            << "form " << form << " (" << i << ", " << j << ")";
                    if (rational) {
                        EXPECT_EQ(A[3], Q[3]);
                    }
                }
}

TEST(SurfacePointProjectorSpanForms, SizesOutsideTheTablesAreRefused)
{
    double x[64] = {}, y[64], z[64], b;
    EXPECT_EQ(ks__spp_bezier_sums(4, 1, 3, 0, 0, x, 12, x, x, x, x, x, x, ks__spp_portable, y), -1);
    EXPECT_EQ(ks__spp_bezier_sums(1, 1, 3, 1, 0, x, 12, x, x, x, x, x, x, ks__spp_portable, y), -1);
    EXPECT_EQ(ks__spp_bezier_sums(1, 1, 3, 0, 3, x, 12, x, x, x, x, x, x, ks__spp_portable, y), -1);
    EXPECT_EQ(ks__spp_halve_line(5, x, 3, y, z, 3, ks__spp_portable), -1);
    EXPECT_EQ(ks__spp_net_bound(3, x, x, 1.0, nullptr, ks__spp_portable, &b), -1);
    EXPECT_EQ(ks__spp_halve_pairs(6, x, 1, y, z, 1, ks__spp_portable), -1);
    EXPECT_EQ(ks__spp_pair_gaps(x, 1.0, 2, y, 7), -1);
    EXPECT_EQ(ks__spp_below_zero(1, x, 1.0, 2, 7), -1);
}

TEST(SurfacePointProjectorSpanForms, HalvedLinesMatchPortable)
{
    if (!sse2Built())
        GTEST_SKIP() << "no SSE2 form in this build";
    // Random values, random and special ones, and lines all at the largest
    // double (whose halving overflows where the sum does) or all at the least
    // subnormal (whose halves round away).
    for (int pass = 0; pass < 4; ++pass)
        for (int n = 2; n <= 4; ++n)
            for (int inStep : {3, 3 * n})
                for (int outStep : {3, 3 * n}) {
                    Values val;
                    val.special = pass == 1 ? 0.25 : 0.0;
                    std::vector<double> in = val.fill(inStep * n);
                    if (pass >= 2)
                        std::fill(in.begin(), in.end(), pass == 2 ? kMax : kTiny);
                    std::vector<double> lo[2], hi[2];
                    for (int f = 0; f < 2; ++f) {
                        lo[f].assign(outStep * n, kSentinel);
                        hi[f].assign(outStep * n, kSentinel);
                        ASSERT_EQ(ks__spp_halve_line(n, in.data(), inStep, lo[f].data(),
                                                     hi[f].data(), outStep, f),
                                  0);
                    }
                    const std::string what = "n " + std::to_string(n) + ", steps " +
                                             std::to_string(inStep) + "/" +
                                             std::to_string(outStep);
                    expectSameBits(lo[0], lo[1], what + " low half");
                    expectSameBits(hi[0], hi[1], what + " high half");
                    if (pass == 0)
                        for (int e = 0; e < 3; ++e) {
                            // The halves keep the ends and meet at the middle.
                            EXPECT_EQ(lo[0][e], in[e]);
                            EXPECT_EQ(hi[0][(n - 1) * outStep + e], in[(n - 1) * inStep + e]);
                            EXPECT_EQ(lo[0][(n - 1) * outStep + e], hi[0][e]);
                        }
                }
}

TEST(SurfacePointProjectorSpanForms, NetBoundsMatchPortable)
{
    if (!sse2Built())
        GTEST_SKIP() << "no SSE2 form in this build";
    Values val;
    for (int n : {2, 4, 16})
        for (int trial = 0; trial < 60; ++trial) {
            val.special = trial < 20 ? 0.0 : 0.1;
            std::vector<double> net = val.fill(3 * n);
            double q[3] = {val(), val(), val()};
            if (trial % 7 == 1) {
                // The point at the centroid: no direction to bound along.
                for (int e = 0; e < 3; ++e) {
                    for (int k = 0; k < n; ++k)
                        net[3 * k + e] = (k % 2 ? 1.0 : -1.0) * (1.0 + e);
                    q[e] = 0.0;
                }
            }
            if (trial % 7 == 2) {
                // Every point the same: ties in every least and greatest.
                for (int k = 1; k < n; ++k)
                    for (int e = 0; e < 3; ++e)
                        net[3 * k + e] = net[e];
            }
            if (trial % 7 == 3)
                for (int e = 0; e < 3; ++e)
                    q[e] = 10.0 + e; // far outside the box
            double dir[3] = {val(), val(), val()};
            const double len = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
            if (len > 0.0 && std::isfinite(len))
                for (double &d : dir)
                    d /= len;
            for (double enough : {kInf, 0.5, 0.0})
                for (const double *d : {static_cast<const double *>(nullptr),
                                        static_cast<const double *>(dir)}) {
                    double ref = kSentinel, got = kSentinel;
                    ASSERT_EQ(ks__spp_net_bound(n, q, net.data(), enough, d, ks__spp_portable,
                                                &ref),
                              0);
                    ASSERT_EQ(ks__spp_net_bound(n, q, net.data(), enough, d, ks__spp_sse2, &got),
                              0);
                    EXPECT_EQ(std::isnan(got) ? 0 : bitsOf(got), std::isnan(ref) ? 0 : bitsOf(ref))
                        << "n " << n << ", trial " << trial << ", enough " << enough
                        << (d ? ", along a direction" : "") << ": " << got << " against " << ref;
                    if (trial < 20 && trial % 7 != 2) {
                        // Every point lies in the hull: none is nearer than the bound.
                        for (int k = 0; k < n; ++k) {
                            const double dx = net[3 * k] - q[0], dy = net[3 * k + 1] - q[1],
                                         dz = net[3 * k + 2] - q[2];
                            EXPECT_LE(ref, std::sqrt(dx * dx + dy * dy + dz * dz) + 1e-12)
                                << "n " << n << ", trial " << trial << ", point " << k;
                        }
                    }
                }
        }
}

TEST(SurfacePointProjectorSpanForms, HalvedPairsMatchPortable)
{
    if (!sse2Built())
        GTEST_SKIP() << "no SSE2 form in this build";
    // As for the lines of points.
    for (int pass = 0; pass < 4; ++pass)
        for (int n : {2, 3, 4, 5, 7})
            for (int inStep : {1, n})
                for (int outStep : {1, n}) {
                    Values val;
                    val.special = pass == 1 ? 0.25 : 0.0;
                    std::vector<double> in = val.fill(2 * inStep * n);
                    if (pass >= 2)
                        std::fill(in.begin(), in.end(), pass == 2 ? kMax : kTiny);
                    std::vector<double> lo[2], hi[2];
                    for (int f = 0; f < 2; ++f) {
                        lo[f].assign(2 * outStep * n, kSentinel);
                        hi[f].assign(2 * outStep * n, kSentinel);
                        ASSERT_EQ(ks__spp_halve_pairs(n, in.data(), inStep, lo[f].data(),
                                                      hi[f].data(), outStep, f),
                                  0);
                    }
                    const std::string what = "n " + std::to_string(n) + ", steps " +
                                             std::to_string(inStep) + "/" +
                                             std::to_string(outStep);
                    expectSameBits(lo[0], lo[1], what + " low half");
                    expectSameBits(hi[0], hi[1], what + " high half");
                }
}

// The sign tests at every count from none to an odd tail, with each of the
// values that decide them (negative, zero of both signs, not a number,
// infinities) at every position.
TEST(SurfacePointProjectorSpanForms, SignTestsMatchPortable)
{
    if (!sse2Built())
        GTEST_SKIP() << "no SSE2 form in this build";
    const double planted[] = {-1e-300, 0.0, -0.0, kNaN, -kInf, kInf, 1e-300};
    for (double s : {0.0, 1.0, 2.5, kInf})
        for (int count = 0; count <= 9; ++count)
            for (int at = -1; at < count; ++at)
                for (double p : planted) {
                    // A[2m] - s A[2m+1] = 1 everywhere but at `at`, where it is p.
                    std::vector<double> A(2 * count + 2, kSentinel);
                    for (int m = 0; m < count; ++m) {
                        A[2 * m] = 1.0;
                        A[2 * m + 1] = 0.0;
                    }
                    if (at >= 0)
                        A[2 * at] = p;
                    for (int any : {0, 1}) {
                        const int ref = ks__spp_below_zero(any, A.data(), s, count,
                                                           ks__spp_portable);
                        const int got = ks__spp_below_zero(any, A.data(), s, count, ks__spp_sse2);
                        EXPECT_EQ(got, ref) << (any ? "any" : "none") << ", s " << s
                                            << ", count " << count << ", " << p << " at " << at;
                        // Independent truth where s * 0 is 0.
                        if (std::isfinite(s)) {
                            bool below = false, notAbove = false;
                            for (int m = 0; m < count; ++m) {
                                const double g = m == at ? p : 1.0;
                                below = below || g < 0.0;
                                notAbove = notAbove || !(g >= 0.0);
                            }
                            EXPECT_EQ(ref, any ? (below ? 1 : 0) : (notAbove ? 0 : 1))
                                << (any ? "any" : "none") << ", count " << count << ", " << p
                                << " at " << at;
                        }
                    }
                }
    // Ties: a value exactly s times its partner is not below zero.
    const double tie[6] = {3.0, 1.5, 5.0, 2.5, 2.0, 1.0};
    for (int form : {ks__spp_portable, ks__spp_sse2}) {
        EXPECT_EQ(ks__spp_below_zero(1, tie, 2.0, 3, form), 0);
        EXPECT_EQ(ks__spp_below_zero(0, tie, 2.0, 3, form), 1);
    }
}

TEST(SurfacePointProjectorSpanForms, PairGapsMatchPortable)
{
    if (!sse2Built())
        GTEST_SKIP() << "no SSE2 form in this build";
    for (double special : {0.0, 0.3})
        for (double s : {0.0, -0.0, 1.0, 0.75, kInf})
            for (int count = 0; count <= 9; ++count)
                for (bool ties : {false, true}) {
                    Values val;
                    val.special = special;
                    std::vector<double> A = val.fill(2 * count);
                    if (ties) {
                        // Every value exactly s times its partner: a gap of zero,
                        // whose sign the forms must agree on.
                        for (int k = 0; k < count; ++k)
                            A[2 * k] = s * A[2 * k + 1];
                    }
                    std::vector<double> ref(count + 2, kSentinel), got(count + 2, kSentinel);
                    ASSERT_EQ(
                        ks__spp_pair_gaps(A.data(), s, count, ref.data(), ks__spp_portable), 0);
                    ASSERT_EQ(ks__spp_pair_gaps(A.data(), s, count, got.data(), ks__spp_sse2), 0);
                    expectSameBits(ref, got, "s " + std::to_string(s) + ", count " +
                                                 std::to_string(count));
                    if (special == 0.0 && s == 0.75) {
                        for (int k = 0; k < count; ++k) {
                            EXPECT_EQ(ref[k], A[2 * k] - 0.75 * A[2 * k + 1]);
                        }
                    }
                }
}

} // namespace
