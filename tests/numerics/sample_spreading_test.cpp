// Sample iterators over spline spans and surface patches: the samples,
// their order and the answers that mark spans, patches and passes.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "ks_test.h"
#include "least_squares/sample_spreading.h"
#include "owned_objects.h"
#include "spline_fixtures.h"
#include "surface_fixtures.h"

namespace {

// Clamped knots of degree m over the given breaks.
std::vector<double> clamped_knots(int m, const std::vector<double> &breaks)
{
    // The breaks already contain each end once, so m - 1 copies more make m equal knots there.
    // Degree 3 over {0, 1} gives 0 0 0 1 1 1.
    std::vector<double> k(static_cast<size_t>(m - 1), breaks.front());
    k.insert(k.end(), breaks.begin(), breaks.end());
    k.insert(k.end(), static_cast<size_t>(m - 1), breaks.back());
    return k;
}

ks_spline *line_spline(int m, const std::vector<double> &knots)
{
    // A knot vector here has n + 2m - 1 entries for n spans, empty ones included, and needs n + m
    // points. Nine knots of degree 3 give n = 4 and 7 points. Where the points lie does not
    // matter, since the tests look at parameters alone.
    const int n = static_cast<int>(knots.size()) - 2 * m + 1;
    std::vector<std::vector<double>> pts;
    for (int i = 0; i < n + m; ++i)
        pts.push_back({double(i), 0.0});
    return make_spline(2, m, knots, pts);
}

// One answer of the iterator: -1 marks the first sample of a span and 1 a further one. The final 0
// carries no sample and is not stored.
struct Sample {
    int code;
    double t;
};

std::vector<Sample> run_bs(ks_spline *bs, int k, int mode)
{
    ks_haze_bs_it it;
    EXPECT_EQ(ks_haze_bs_init(bs, k, &it, mode), 0);
    std::vector<Sample> out;
    // The limit keeps an iterator that fails to finish from hanging the test. The parameter is
    // copied after each step because the next one overwrites it.
    for (int guard = 0; guard < 10000; ++guard) {
        const int r = ks_haze_bs(&it);
        if (r == 0)
            break;
        out.push_back({r, it.t});
    }
    EXPECT_EQ(ks_haze_bs(&it), 0) << "stays finished";
    return out;
}

// Surface codes have one level more: -2 opens a pass, -1 opens a later patch or span within it,
// and 1 is any further sample.
struct SrfSample {
    int code;
    double u, v;
};

// Takes the iterator by reference because the caller has already queued one or more passes in it.
std::vector<SrfSample> run_srf(ks_haze_srf_it &it)
{
    std::vector<SrfSample> out;
    for (int guard = 0; guard < 100000; ++guard) {
        const int r = ks_haze_srf(&it);
        if (r == 0)
            break;
        out.push_back({r, it.u, it.v});
    }
    EXPECT_EQ(ks_haze_srf(&it), 0) << "stays finished";
    return out;
}

// A bicubic surface with the given u and v breaks.
SurfacePtr bicubic(const std::vector<double> &ub, const std::vector<double> &vb)
{
    const auto uk = clamped_knots(3, ub), vk = clamped_knots(3, vb);
    // With simple inner knots a cubic has three more points than spans, which is the number of
    // breaks plus 2. The points are stored with u running fastest.
    const int cu = static_cast<int>(ub.size()) + 2, cv = static_cast<int>(vb.size()) + 2;
    std::vector<double> pts;
    for (int j = 0; j < cv; ++j)
        for (int i = 0; i < cu; ++i)
            pts.insert(pts.end(), {double(i), double(j), 0.1 * i * j});
    return srftest::surface(3, 3, 3, uk, vk, pts);
}

} // namespace

TEST(SampleSpreading, CubicOfTenSpansModeOneDefaultCount)
{
    std::vector<double> breaks;
    for (int i = 0; i <= 10; ++i)
        breaks.push_back(i);
    SplinePtr bs(line_spline(3, clamped_knots(3, breaks)));
    // Count 0 asks for the default: (10 + 2) / 10 + 1 = 2 in whole numbers. Mode 1 takes the
    // middle of each half span, hence 0.25 and 0.75.
    const auto s = run_bs(bs.get(), 0, 1);
    ASSERT_EQ(s.size(), 20u);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(s[2 * i].code, -1) << i;
        EXPECT_EQ(s[2 * i + 1].code, 1) << i;
        EXPECT_DOUBLE_EQ(s[2 * i].t, i + 0.25);
        EXPECT_DOUBLE_EQ(s[2 * i + 1].t, i + 0.75);
    }
}

TEST(SampleSpreading, CubicOfTenSpansModeTwoEndsAtTheEndParameter)
{
    std::vector<double> breaks;
    for (int i = 0; i <= 10; ++i)
        breaks.push_back(0.5 * i);
    SplinePtr bs(line_spline(3, clamped_knots(3, breaks)));
    // Mode 2 starts at the left end of each span and adds the end parameter as a last sample with
    // code -1: 10 * 2 + 1 = 21.
    const auto s = run_bs(bs.get(), 2, 2);
    ASSERT_EQ(s.size(), 21u);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(s[2 * i].code, -1) << i;
        EXPECT_EQ(s[2 * i + 1].code, 1) << i;
        EXPECT_DOUBLE_EQ(s[2 * i].t, 0.5 * i);
        EXPECT_DOUBLE_EQ(s[2 * i + 1].t, 0.5 * i + 0.25);
    }
    EXPECT_EQ(s[20].code, -1);
    EXPECT_DOUBLE_EQ(s[20].t, 5.0);
}

TEST(SampleSpreading, CountRule)
{
    // The default is (spans + m - 1) / spans + 1 with integer division, so short splines get more
    // samples per span. A positive k is taken as it is and a negative one adds its size to the
    // degree: 3 + 2 = 5.
    struct Case {
        int m;
        std::vector<double> breaks;
        int k;
        int per_span;
    } cases[] = {
        {3, {0, 1}, 0, 4},             // one span: (1 + 2) / 1 + 1
        {3, {0, 1, 2, 3, 4}, 0, 2},    // (4 + 2) / 4 + 1
        {2, {0, 1, 2}, 0, 2},          // (2 + 1) / 2 + 1
        {3, {0, 1, 2}, 5, 5},          // explicit
        {3, {0, 1, 2}, -2, 5},         // degree + |k|
        {1, {0, 2, 3}, 0, 2},          // (2 + 0) / 2 + 1
    };
    for (const auto &c : cases) {
        SplinePtr bs(line_spline(c.m, clamped_knots(c.m, c.breaks)));
        const auto s = run_bs(bs.get(), c.k, 1);
        const size_t spans = c.breaks.size() - 1;
        ASSERT_EQ(s.size(), spans * c.per_span) << "m " << c.m << " k " << c.k;
        for (size_t i = 0; i < spans; ++i) {
            const double a = c.breaks[i], h = c.breaks[i + 1] - a;
            for (int j = 0; j < c.per_span; ++j) {
                const Sample &x = s[i * c.per_span + j];
                EXPECT_EQ(x.code, j == 0 ? -1 : 1);
                // Samples sit in the middle of per_span equal parts, so no span end is hit and
                // neighbouring spans share no parameter.
                EXPECT_NEAR(x.t, a + h * (j + 0.5) / c.per_span, 1e-14);
            }
        }
    }
}

TEST(SampleSpreading, EmptySpansAreSkipped)
{
    // Cubic with a double knot at 2: four spans of which three non-empty,
    // so (4 + 2) / 3 + 1 = 3 samples per span.
    SplinePtr bs(line_spline(3, {0, 0, 0, 1, 2, 2, 3, 3, 3}));
    ASSERT_EQ(bs->n, 4);
    for (int mode = 1; mode <= 2; ++mode) {
        const auto s = run_bs(bs.get(), 0, mode);
        ASSERT_EQ(s.size(), mode == 1 ? 9u : 10u) << mode;
        const double starts[3] = {0, 1, 2};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                EXPECT_EQ(s[3 * i + j].code, j == 0 ? -1 : 1);
                // Mode 1 shifts by half a part and mode 2 does not: in the span from 1 the first
                // sample is 1 + 0.5 / 3 or exactly 1.
                EXPECT_NEAR(s[3 * i + j].t, starts[i] + (j + (mode == 1 ? 0.5 : 0.0)) / 3.0, 1e-14);
            }
        if (mode == 2) {
            EXPECT_EQ(s[9].t, 3.0);
        }
    }
}

TEST(SampleSpreading, UnclampedSplineSamplesOnlyItsDomain)
{
    // Quadratic with uniform knots -1 .. 4: domain [0, 3].
    SplinePtr bs(line_spline(2, {-1, 0, 1, 2, 3, 4}));
    // One sample per span makes every sample the first of its span, so all codes are -1. Three
    // spans and the end parameter give 0, 1, 2, 3; the outer knots -1 and 4 are not visited.
    const auto s = run_bs(bs.get(), 1, 2);
    ASSERT_EQ(s.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(s[i].code, -1);
        EXPECT_EQ(s[i].t, double(i));
    }
}

TEST(SampleSpreading, SplineIteratorWithoutSpline)
{
    ks_haze_bs_it it;
    // A missing spline is accepted by the start and shows up as an iteration that ends at once, so
    // callers need no special case.
    EXPECT_EQ(ks_haze_bs_init(nullptr, 0, &it, 1), 0);
    EXPECT_EQ(ks_haze_bs(&it), 0);
    SplinePtr bs(line_spline(3, clamped_knots(3, {0, 1})));
    EXPECT_EQ(ks_haze_bs_init(bs.get(), 0, &it, 3), 0);
    EXPECT_EQ(ks_haze_bs(&it), 0) << "unknown mode samples nothing";
}

TEST(SampleSpreading, BicubicPatchesModeOne)
{
    const std::vector<double> ub = {0, 1, 3}, vb = {0, 2, 3, 5};
    SurfacePtr s = bicubic(ub, vb);
    ks_haze_srf_it it;
    EXPECT_EQ(ks_haze_srf_init(s.get(), 0, 0, &it, 1), 0);
    const auto got = run_srf(it);
    // 3 across u (4 / 2 + 1) and 2 across v (5 / 3 + 1) in each of 6 patches.
    std::vector<SrfSample> want;
    // Two nested orders: patches advance in u first and then in v, but inside a patch v runs
    // fastest. Exchanging either pair of loops would break the comparison by index.
    for (int pv = 0; pv < 3; ++pv)
        for (int pu = 0; pu < 2; ++pu)
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 2; ++j) {
                    const double du = (ub[pu + 1] - ub[pu]) / 3, dv = (vb[pv + 1] - vb[pv]) / 2;
                    const int code = (i || j) ? 1 : (pu || pv ? -1 : -2);
                    want.push_back({code, ub[pu] + du * (i + 0.5), vb[pv] + dv * (j + 0.5)});
                }
    ASSERT_EQ(got.size(), 36u);
    for (size_t k = 0; k < want.size(); ++k) {
        EXPECT_EQ(got[k].code, want[k].code) << k;
        EXPECT_NEAR(got[k].u, want[k].u, 1e-14) << k;
        EXPECT_NEAR(got[k].v, want[k].v, 1e-14) << k;
    }
}

TEST(SampleSpreading, SidePassesAndAppending)
{
    const std::vector<double> ub = {0, 1, 3}, vb = {0, 2, 3, 5};
    SurfacePtr s = bicubic(ub, vb);
    ks_haze_srf_it it;
    ASSERT_EQ(ks_haze_srf_init(s.get(), 0, 0, &it, 1), 0);
    // A negative mode appends a pass to the started iterator and returns its index. Modes -10 to
    // -13 follow v = 0, u = 3, v = 5 and u = 0. The count along the side matters; for the last
    // one, -1 means degree 3 + 1 = 4.
    ASSERT_EQ(ks_haze_srf_init(s.get(), 2, 0, &it, -10), 1);
    ASSERT_EQ(ks_haze_srf_init(s.get(), 0, 1, &it, -11), 2);
    ASSERT_EQ(ks_haze_srf_init(s.get(), 1, 0, &it, -12), 3);
    ASSERT_EQ(ks_haze_srf_init(s.get(), 0, -1, &it, -13), 4);
    const auto got = run_srf(it);
    // 36 patch samples; 2 per u span along v = 0; 1 per v span along u = 3;
    // 1 per u span along v = 5; 4 per v span along u = 0.
    ASSERT_EQ(got.size(), 36u + 4 + 3 + 2 + 12);
    // k goes on through the four loops below, so they also check that the passes run in the order
    // in which they were appended.
    size_t k = 36;
    for (int pu = 0; pu < 2; ++pu)
        for (int i = 0; i < 2; ++i, ++k) {
            EXPECT_EQ(got[k].code, i ? 1 : (pu ? -1 : -2)) << k;
            EXPECT_NEAR(got[k].u, ub[pu] + (ub[pu + 1] - ub[pu]) * (i + 0.5) / 2, 1e-14);
            // The fixed coordinate has to be exactly the border value, while the running one may
            // carry rounding.
            EXPECT_EQ(got[k].v, 0.0);
        }
    for (int pv = 0; pv < 3; ++pv, ++k) {
        EXPECT_EQ(got[k].code, pv ? -1 : -2) << k;
        EXPECT_EQ(got[k].u, 3.0);
        EXPECT_NEAR(got[k].v, 0.5 * (vb[pv] + vb[pv + 1]), 1e-14);
    }
    for (int pu = 0; pu < 2; ++pu, ++k) {
        EXPECT_EQ(got[k].code, pu ? -1 : -2) << k;
        EXPECT_NEAR(got[k].u, 0.5 * (ub[pu] + ub[pu + 1]), 1e-14);
        EXPECT_EQ(got[k].v, 5.0);
    }
    for (int pv = 0; pv < 3; ++pv)
        for (int j = 0; j < 4; ++j, ++k) {
            EXPECT_EQ(got[k].code, j ? 1 : (pv ? -1 : -2)) << k;
            EXPECT_EQ(got[k].u, 0.0);
            EXPECT_NEAR(got[k].v, vb[pv] + (vb[pv + 1] - vb[pv]) * (j + 0.5) / 4, 1e-14);
        }
}

TEST(SampleSpreading, SurfaceInitRefusals)
{
    SurfacePtr s = bicubic({0, 1}, {0, 1});
    ks_haze_srf_it it;
    // Mode 2 is valid for splines but refused for surfaces.
    for (int mode : {0, 2, 9, 14, -2, 100})
        EXPECT_EQ(ks_haze_srf_init(s.get(), 0, 0, &it, mode), -1) << mode;
    EXPECT_EQ(ks_haze_srf_init(s.get(), 0, 0, nullptr, 1), -1);
    // Mode 10 without the minus sign starts afresh with a side, so the index is 0. The loop then
    // fills the remaining places.
    ASSERT_EQ(ks_haze_srf_init(s.get(), 1, 1, &it, 10), 0);
    for (int p = 1; p < KS_HAZE_SRF_PASSES; ++p)
        ASSERT_EQ(ks_haze_srf_init(s.get(), 1, 1, &it, -10), p);
    EXPECT_EQ(ks_haze_srf_init(s.get(), 1, 1, &it, -10), -1) << "ten passes at most";
    // The refused eleventh pass must leave the ten queued ones intact. One span with one sample
    // per pass gives 10 samples, each opening its pass with -2.
    const auto got = run_srf(it);
    ASSERT_EQ(got.size(), 10u);
    for (const auto &x : got)
        EXPECT_EQ(x.code, -2);
    // A fresh start forgets the passes.
    ASSERT_EQ(ks_haze_srf_init(s.get(), 1, 1, &it, 1), 0);
    EXPECT_EQ(run_srf(it).size(), 1u);
}

TEST(SampleSpreading, SurfaceWithEmptySpans)
{
    // A double interior u knot: the empty span between gets no samples.
    std::vector<double> pts;
    // Six u knots of degree 2 mean three spans, the middle one empty, and 5 points; v has one span
    // and 3 points.
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 5; ++i)
            pts.insert(pts.end(), {double(i), double(j), 0.0});
    SurfacePtr s = srftest::surface(3, 2, 2, {0, 0, 1, 1, 2, 2}, {0, 0, 1, 1}, pts);
    ks_haze_srf_it it;
    ASSERT_EQ(ks_haze_srf_init(s.get(), 1, 1, &it, 1), 0);
    const auto got = run_srf(it);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_DOUBLE_EQ(got[0].u, 0.5);
    EXPECT_DOUBLE_EQ(got[1].u, 1.5);
    // The patch after the empty span opens with -1, as an ordinary next patch of the same pass.
    EXPECT_EQ(got[1].code, -1);
}
