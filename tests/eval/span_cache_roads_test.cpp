// The 128-bit comparisons of span reuse held to the portable ones: every
// double of every group and step changed in turn, to values that differ
// from the copy in one bit, only in the sign of a zero or only in a NaN's
// payload, must be seen by both roads, and identical values by neither.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "eval/span_cache_internal.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

double from_bits(std::uint64_t b)
{
    double x;
    std::memcpy(&x, &b, sizeof x);
    return x;
}

std::uint64_t bits_of(double x)
{
    std::uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

// Stored values and, for each, replacements whose bits differ from it.
struct Change {
    double from, to;
    const char *what;
};

const Change kChanges[] = {
    {1.0, from_bits(bits_of(1.0) + 1), "last bit"},
    {1.0, from_bits(bits_of(1.0) ^ (std::uint64_t(1) << 63)), "sign"},
    {0.0, -0.0, "zero's sign"},
    {-0.0, 0.0, "zero's sign back"},
    {from_bits(0x7ff8000000000001ull), from_bits(0x7ff8000000000002ull), "NaN payload"},
    {kInf, -kInf, "infinity's sign"},
    {from_bits(1), 0.0, "least subnormal"},
    {3.5, from_bits(bits_of(3.5) ^ (std::uint64_t(1) << 40)), "middle bit"},
};

// Fills n doubles with distinct values that include a NaN, an infinity and
// both zeros (a NaN equals itself bit for bit).
void fill(double *v, int n, int seed)
{
    const double special[] = {std::numeric_limits<double>::quiet_NaN(), kInf, -0.0, 0.0};
    for (int i = 0; i < n; ++i)
        v[i] = (i + seed) % 5 == 4 ? special[(i + seed) % 4] : 0.25 * (i + 1) + seed;
}

// The portable road, and the SSE2 one where this build has it (a build
// with SSE2 switched off has the portable road alone).
#if defined(__SSE2__)
constexpr int kRoads[] = {0, 1};
#else
constexpr int kRoads[] = {0};
#endif

TEST(SpanCacheRoads, GatheredGroupsSeeEveryDouble)
{
    for (int width = 1; width <= 4; ++width)
        for (int count = 0; count <= 7; ++count) {
            const int n = width * count;
            std::vector<double> live(static_cast<size_t>(n + 1)), ref(static_cast<size_t>(n + 1));
            fill(live.data(), n, width + count);
            ref = live;
            // Groups read through addresses, in an order unlike the copy's
            // storage (each group where the copy's group is, but separate).
            std::vector<std::vector<double>> groups(static_cast<size_t>(count));
            std::vector<const double *> src(static_cast<size_t>(count) + 1, nullptr);
            for (int q = 0; q < count; ++q) {
                groups[q].assign(live.begin() + q * width, live.begin() + (q + 1) * width);
                src[q] = groups[q].data();
            }
            const std::string at = "width " + std::to_string(width) + ", count " + std::to_string(count);
            for (int road : kRoads) {
                SCOPED_TRACE(at + ", road " + std::to_string(road));
                EXPECT_EQ(ks__span_cache_gathered(src.data(), ref.data(), width, count, road), 1);
            }
            for (int p = 0; p < n; ++p)
                for (const Change &c : kChanges) {
                    const int q = p / width, x = p % width;
                    ref[p] = c.from;
                    groups[q][x] = c.from;
                    for (int road : kRoads)
                        ASSERT_EQ(ks__span_cache_gathered(src.data(), ref.data(), width, count, road), 1)
                            << at << ", road " << road << ", double " << p << " " << c.what;
                    groups[q][x] = c.to;
                    for (int road : kRoads)
                        EXPECT_EQ(ks__span_cache_gathered(src.data(), ref.data(), width, count, road), 0)
                            << at << ", road " << road << ", double " << p << " " << c.what;
                    // The copy changed instead of the live value.
                    groups[q][x] = c.from;
                    ref[p] = c.to;
                    for (int road : kRoads)
                        EXPECT_EQ(ks__span_cache_gathered(src.data(), ref.data(), width, count, road), 0)
                            << at << ", road " << road << ", copy " << p << " " << c.what;
                    ref[p] = live[p];
                    groups[q][x] = live[p];
                }
        }
    const double one = 1.0;
    const double *src1[] = {&one};
    for (int road : kRoads)
        EXPECT_EQ(ks__span_cache_gathered(src1, &one, 5, 1, road), -3);
    EXPECT_EQ(ks__span_cache_gathered(src1, &one, 1, 1, 7), -2);
}

// Doubles read by each step: a[k] and b[k] with the offsets of the copy
// ref[k] they are compared with.
struct Reads {
    int na, nb;       // doubles read at a and at b
    int ra[4], rb[3]; // the copy's index of each
};

Reads reads_of(int op)
{
    switch (op) {
    case 0: return {1, 0, {0}, {0}};
    case 1: return {1, 1, {0}, {1}};
    case 2: return {1, 0, {0}, {0}};
    case 3: return {2, 0, {0, 1}, {0}};
    case 4: return {3, 0, {0, 1, 2}, {0}};
    case 5: return {4, 0, {0, 1, 2, 3}, {0}};
    default: return {3, 3, {0, 1, 4}, {2, 3, 5}};
    }
}

TEST(SpanCacheRoads, DifferenceGathererSeesEveryDouble)
{
    // Sequences of steps: each kind alone, and mixtures whose differing step
    // comes first, in the middle or last (the gatherer keeps every step).
    const std::vector<std::vector<int>> sequences = {
        {0}, {1}, {2}, {3}, {4}, {5}, {6}, {1, 1, 0}, {6, 6, 5, 4}, {3, 0, 1, 2, 6, 5, 4}, {}};
    for (const std::vector<int> &ops : sequences) {
        const int steps = static_cast<int>(ops.size());
        // Each step's live values and copy (the copy 16-byte aligned).
        struct alignas(16) Step {
            double a[4], b[3];
            alignas(16) double ref[6];
        };
        std::vector<Step> st(static_cast<size_t>(steps));
        for (int k = 0; k < steps; ++k) {
            const Reads r = reads_of(ops[k]);
            fill(st[k].ref, 6, 3 * k + ops[k]);
            for (int i = 0; i < r.na; ++i)
                st[k].a[i] = st[k].ref[r.ra[i]];
            for (int i = 0; i < r.nb; ++i)
                st[k].b[i] = st[k].ref[r.rb[i]];
        }
        std::vector<const double *> a(static_cast<size_t>(steps) + 1), b(a), ref(a);
        for (int k = 0; k < steps; ++k) {
            a[k] = st[k].a;
            b[k] = st[k].b;
            ref[k] = st[k].ref;
        }
        std::string at = "steps";
        for (int op : ops)
            at += " " + std::to_string(op);
        for (int road : kRoads)
            EXPECT_EQ(ks__span_cache_diff(ops.data(), steps, a.data(), b.data(), ref.data(), road), 1)
                << at << ", road " << road;
        for (int k = 0; k < steps; ++k) {
            const Reads r = reads_of(ops[k]);
            for (int side = 0; side < 2; ++side)
                for (int i = 0; i < (side ? r.nb : r.na); ++i)
                    for (const Change &c : kChanges) {
                        double &live = side ? st[k].b[i] : st[k].a[i];
                        double &copy = st[k].ref[side ? r.rb[i] : r.ra[i]];
                        const double keep = live;
                        live = copy = c.from;
                        for (int road : kRoads)
                            ASSERT_EQ(ks__span_cache_diff(ops.data(), steps, a.data(), b.data(), ref.data(), road), 1)
                                << at << ", road " << road << ", step " << k;
                        live = c.to;
                        for (int road : kRoads)
                            EXPECT_EQ(ks__span_cache_diff(ops.data(), steps, a.data(), b.data(), ref.data(), road), 0)
                                << at << ", road " << road << ", step " << k << (side ? " b" : " a") << i
                                << " " << c.what;
                        live = c.from;
                        copy = c.to;
                        for (int road : kRoads)
                            EXPECT_EQ(ks__span_cache_diff(ops.data(), steps, a.data(), b.data(), ref.data(), road), 0)
                                << at << ", road " << road << ", step " << k << (side ? " copy of b" : " copy of a")
                                << i << " " << c.what;
                        live = copy = keep;
                    }
        }
    }
    const int bad = 9;
    const double one = 1.0;
    const double *p[] = {&one};
    for (int road : kRoads)
        EXPECT_EQ(ks__span_cache_diff(&bad, 1, p, p, p, road), -3);
    EXPECT_EQ(ks__span_cache_diff(&bad, 0, p, p, p, 7), -2);
}

} // namespace
