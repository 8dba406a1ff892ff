// Chord-height sampling of splines and of straight segments across surfaces.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "curve/analysis/chord_height.h"
#include "eval/curve_eval.h"
#include "eval/surface_eval.h"
#include "object/model/generic.h"
#include "object/spline/spline_record.h"
#include "spline_fixtures.h"
#include "surface_fixtures.h"

namespace {

using V = std::vector<double>;

// Frees the spline through a ks_ob pointer held in a local variable, so the caller's own pointer
// is not cleared and must not be used afterwards.
void drop(ks_spline *bs)
{
    ks_ob *ob = bs;
    ks_delete(&ob);
}

// Distance of X from the line through A and B.
double line_dist(const V &X, const V &A, const V &B)
{
    // Projects X - A onto the unit direction of AB and returns the length of what remains. For X =
    // (1, 1), A = (0, 0), B = (2, 0): len = 2, d = 1, the remainder is (0, 1) and the distance 1.
    const size_t n = X.size();
    double len = 0, d = 0;
    for (size_t i = 0; i < n; ++i)
        len += (B[i] - A[i]) * (B[i] - A[i]);
    len = std::sqrt(len);
    // Coincident A and B give no direction. With len = 1 the projection is 0 and the result is the
    // plain distance from X to A, instead of a division by zero.
    if (len == 0)
        len = 1;
    for (size_t i = 0; i < n; ++i)
        d += (X[i] - A[i]) * (B[i] - A[i]) / len;
    double s = 0;
    for (size_t i = 0; i < n; ++i) {
        const double e = X[i] - A[i] - d * (B[i] - A[i]) / len;
        s += e * e;
    }
    return std::sqrt(s);
}

V bs_point(ks_spline *bs, double t)
{
    V P(static_cast<size_t>(bs->dim));
    ks_eval_bs_0(t, bs, P.data());
    return P;
}

// The largest chord height over all intervals, by dense sampling.
template <class F> double worst_height(F point, const V &t)
{
    // Takes 199 interior samples per interval. Fewer than two parameters leave the result at 0, so
    // callers check the interval count first.
    double worst = 0;
    for (size_t k = 0; k + 1 < t.size(); ++k) {
        const V A = point(t[k]), B = point(t[k + 1]);
        for (int j = 1; j < 200; ++j)
            worst = std::max(worst, line_dist(point(t[k] + (t[k + 1] - t[k]) * j / 200.0), A, B));
    }
    return worst;
}

// A quarter circle of radius r, rational quadratic on [0, 1].
ks_spline *quarter_circle(double r)
{
    // The middle weight is cos 45 degrees, which makes the quadratic an exact arc. At t = 0.5 both
    // coordinates are r * (0.25 + 0.5 w) / (0.5 + 0.5 w) = 0.7071 r.
    const double w = std::sqrt(0.5);
    return make_spline(2, 2, {0, 0, 1, 1}, {{r, 0, 1}, {r, r, w}, {0, r, 1}}, 1);
}

TEST(ChordHeight, CircleChordsKeepTheSagittaBelowTolerance)
{
    for (double r : {1.0, 10.0, 0.1}) {
        for (double tol : {0.01, 1e-3, 1e-5}) {
            ks_spline *bs = quarter_circle(r);
            V t(4000);
            int err = -1;
            const int n = ks_nchd_bs(bs, 0, 1, 1.0, tol, t.data(), 4000, &err);
            ASSERT_EQ(err, 0);
            ASSERT_GT(n, 0);
            // The return value counts intervals, so n + 1 parameters are in use. Without the cut,
            // t.back() would read an unused zero of the buffer.
            t.resize(static_cast<size_t>(n) + 1);
            EXPECT_EQ(t.front(), 0.0);
            EXPECT_EQ(t.back(), 1.0);
            double worst = 0;
            for (int k = 0; k < n; ++k) {
                EXPECT_LT(t[k], t[k + 1]);
                const V A = bs_point(bs, t[k]), B = bs_point(bs, t[k + 1]);
                const double chord = std::hypot(B[0] - A[0], B[1] - A[1]);
                // The sagitta follows from the chord alone, independently of the sampler's own
                // height measure. The clamp keeps rounding from pushing the argument of asin above
                // 1.
                const double theta = 2 * std::asin(std::min(1.0, chord / (2 * r)));
                const double sagitta = r * (1 - std::cos(theta / 2));
                worst = std::max(worst, sagitta);
            }
            // Halving an arc divides its sagitta by about four, so the lower bound tol / 16 below
            // leaves room for roughly two halvings more than needed.
            EXPECT_LT(worst, tol) << r << " " << tol;
            // Not grossly over-sampled: halving any interval was needed.
            EXPECT_GT(worst, tol / 16) << r << " " << tol;
            drop(bs);
        }
    }
}

TEST(ChordHeight, RelativeToleranceBoundsHeightOverChord)
{
    ks_spline *bs = quarter_circle(100.0);
    V t(4000);
    int err = 0;
    // The distance tolerance of 1e9 never binds, which leaves only the ratio 0.01. On a circle
    // height over chord is tan(theta / 4) / 2 whatever the radius, so each arc must stay below
    // about 4.6 degrees.
    const int n = ks_nchd_bs(bs, 0, 1, 0.01, 1e9, t.data(), 4000, &err);
    ASSERT_GT(n, 0);
    for (int k = 0; k < n; ++k) {
        const V A = bs_point(bs, t[k]), B = bs_point(bs, t[k + 1]);
        const V M = bs_point(bs, 0.5 * (t[k] + t[k + 1]));
        const double chord = std::hypot(B[0] - A[0], B[1] - A[1]);
        EXPECT_LT(line_dist(M, A, B) / chord, 0.01);
    }
    drop(bs);
}

TEST(ChordHeight, RandomSplinesPassADenseCheck)
{
    std::mt19937 rng(4);
    std::uniform_real_distribution<double> c(-1, 1);
    for (int trial = 0; trial < 20; ++trial) {
        std::vector<V> pts;
        for (int i = 0; i < 8; ++i)
            pts.push_back({i + 0.5 * c(rng), c(rng), c(rng)});
        ks_spline *bs = clamped_spline(3, {0, 1, 2, 3, 4, 5, 6}, pts);
        const double tol = 1e-3;
        V t(4000);
        int err = 0;
        // Both ends lie inside knot spans, and they must come back exactly, not moved to a knot.
        const double t0 = 0.3, t1 = 5.6;
        const int n = ks_nchd_bs(bs, t0, t1, 1.0, tol, t.data(), 4000, &err);
        ASSERT_EQ(err, 0);
        ASSERT_GT(n, 0);
        t.resize(static_cast<size_t>(n) + 1);
        EXPECT_EQ(t.front(), t0);
        EXPECT_EQ(t.back(), t1);
        EXPECT_LT(worst_height([&](double s) { return bs_point(bs, s); }, t), tol) << trial;
        drop(bs);
    }
}

TEST(ChordHeight, StraightSplineIsOneInterval)
{
    ks_spline *bs = clamped_spline(3, {0, 1, 2}, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}});
    V t(10);
    int err = 5;
    // Collinear, evenly spaced control points leave only rounding as height, so even these tight
    // tolerances hold across the knot at 1. Starting err at 5 shows that success writes 0.
    EXPECT_EQ(ks_nchd_bs(bs, 0.5, 1.5, 1e-6, 1e-9, t.data(), 10, &err), 1);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(t[0], 0.5);
    EXPECT_EQ(t[1], 1.5);
    drop(bs);
}

TEST(ChordHeight, CornerKnotIsAlwaysReturned)
{
    // A polyline with a right angle at the knot 1, and a flat kink of 1
    // degree at 2 that is not a break.
    const double a = 1.0 * M_PI / 180;
    ks_spline *bs = make_spline(2, 1, {0, 1, 2, 3},
                                {{0, 0}, {1, 0}, {1, 1}, {1 - std::sin(a), 1 + std::cos(a)}});
    V t(100);
    int err = 0;
    // Halving [0, 3] repeatedly never lands exactly on 1, so t[1] == 1.0 needs a split at the
    // corner knot. From 1 to 3 the kink stands sin(0.5 degrees) = 0.0087 off a chord of about 2,
    // within both 0.01 and the ratio 0.1, so one interval is enough.
    const int n = ks_nchd_bs(bs, 0, 3, 0.1, 0.01, t.data(), 100, &err);
    EXPECT_EQ(err, 0);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(t[0], 0.0);
    EXPECT_EQ(t[1], 1.0);
    EXPECT_EQ(t[2], 3.0);
    drop(bs);
}

TEST(ChordHeight, ErrorsAndDegenerateRanges)
{
    ks_spline *bs = quarter_circle(1.0);
    V t(100);
    int err = -1;
    // Two entries hold a single interval, but the whole quarter has a sagitta of 0.29 against
    // 0.01. One entry cannot even hold both ends.
    EXPECT_EQ(ks_nchd_bs(bs, 0, 1, 1.0, 0.01, t.data(), 2, &err), 0);
    EXPECT_EQ(err, 1);
    EXPECT_EQ(ks_nchd_bs(bs, 0, 1, 1.0, 0.01, t.data(), 1, &err), 0);
    EXPECT_EQ(err, 1);
    // An empty range and a null spline also return 0, but with err 0, so the return value alone
    // does not tell a failure.
    EXPECT_EQ(ks_nchd_bs(bs, 0.5, 0.5, 1.0, 0.01, t.data(), 100, &err), 0);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(ks_nchd_bs(nullptr, 0, 1, 1.0, 0.01, t.data(), 100, &err), 0);
    EXPECT_EQ(err, 0);
    for (double bad : {NAN, INFINITY}) {
        err = 0;
        EXPECT_EQ(ks_nchd_bs(bs, 0, bad, 1.0, 0.01, t.data(), 100, &err), 0);
        EXPECT_EQ(err, 3);
        err = 0;
        EXPECT_EQ(ks_nchd_bs(bs, 0, 1, NAN, 0.01, t.data(), 100, &err), 0);
        EXPECT_EQ(err, 3);
        err = 0;
        EXPECT_EQ(ks_nchd_bs(bs, 0, 1, 1.0, NAN, t.data(), 100, &err), 0);
        EXPECT_EQ(err, 3);
    }
    drop(bs);
    // A huge circle cannot reach the distance tolerance within 100 pending
    // halvings.
    ks_spline *big = quarter_circle(1e40);
    V many(10000);
    err = 0;
    // Zero tolerances keep the halving going, and the large buffer keeps error 1 from coming
    // first.
    EXPECT_EQ(ks_nchd_bs(big, 0, 1, 0.0, 0.0, many.data(), 10000, &err), 0);
    EXPECT_EQ(err, 2);
    drop(big);
}

TEST(ChordHeightSurface, SegmentsInBothDirectionsPassADenseCheck)
{
    auto cyl = srftest::cylinder();
    ks_surface *s = cyl.get();
    const double tol = 1e-3;
    // The last segment is a single point: its parameters still run from 0 to 1, while every chord
    // has zero length.
    const double segs[][4] = {{0, 0.5, 1, 0.5},   {0.1, 0, 0.1, 1},  {0, 0, 0.9, 1},
                              {0.2, 0.3, 0.7, 0.3}, {0.6, 1, 0.6, 0}, {0.5, 0.5, 0.5, 0.5}};
    for (const auto &sg : segs) {
        const double uv0[2] = {sg[0], sg[1]}, uv1[2] = {sg[2], sg[3]};
        V t(4000);
        int err = -1;
        const int n = ks_nchd_srf(s, uv0, uv1, 1.0, tol, t.data(), 4000, &err);
        ASSERT_EQ(err, 0);
        ASSERT_GT(n, 0);
        t.resize(static_cast<size_t>(n) + 1);
        EXPECT_EQ(t.front(), 0.0);
        EXPECT_EQ(t.back(), 1.0);
        auto point = [&](double x) {
            V P(3);
            ks_eval_srf_0((1 - x) * uv0[0] + x * uv1[0], (1 - x) * uv0[1] + x * uv1[1], s, P.data());
            return P;
        };
        EXPECT_LT(worst_height(point, t), tol) << sg[0] << " " << sg[1];
        // Straight lines of the cylinder (constant u) need one interval.
        if (sg[0] == sg[2] && sg[1] != sg[3]) {
            EXPECT_EQ(n, 1);
        }
    }
    const double uv[2] = {0, 0}, bad[2] = {NAN, 0};
    V t(10);
    int err = 0;
    EXPECT_EQ(ks_nchd_srf(s, uv, bad, 1.0, tol, t.data(), 10, &err), 0);
    EXPECT_EQ(err, 3);
    EXPECT_EQ(ks_nchd_srf(nullptr, uv, uv, 1.0, tol, t.data(), 10, &err), 0);
    EXPECT_EQ(err, 0);
    const double far[2] = {1, 0};
    // This segment runs around the curved direction and needs several intervals, more than two
    // entries can hold.
    EXPECT_EQ(ks_nchd_srf(s, uv, far, 1.0, tol, t.data(), 2, &err), 0);
    EXPECT_EQ(err, 1);
}

} // namespace
