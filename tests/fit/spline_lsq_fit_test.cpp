// The single least-squares solves for a spline's control points: exact
// reproduction, held ends, periodic ties, smoothing thresholds, hard data
// and their failure codes, refused input and refused memory.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "least_squares/spline_fit.h"
#include "ks_test.h"
#include "core/hooks.h"
#include "object/model/attributes.h"
#include "owned_objects.h"
#include "spline_fixtures.h"

namespace {

using Points = std::vector<std::vector<double>>;

// The clamped cubic the fits aim at: 4 spans of unequal length in 3-D.
const std::vector<double> kBreaks = {0, 1, 2.5, 3, 4};
const Points kCubicCps = {{0, 0, 0}, {1, 2, 0.5}, {2, -1, 1}, {3, 3, -1}, {4, 0, 2}, {5, 1, 0}, {6, 2, 1}};

ks_spline *target_cubic() { return clamped_spline(3, kBreaks, kCubicCps); }

// A cubic with the same knots and every control point at the origin.
ks_spline *blank_cubic() { return clamped_spline(3, kBreaks, Points(7, std::vector<double>(3, 0.0))); }

// Samples of bs at count parameters spread over [a, b] (ends included).
struct Samples {
    std::vector<double> t;
    Points p;
    std::vector<double *> ptr;
    Samples(ks_spline *bs, double a, double b, int count)
    {
        for (int i = 0; i < count; ++i) {
            t.push_back(a + (b - a) * i / (count - 1));
            p.push_back(spline_derivative(bs, t.back()));
        }
        for (auto &q : p)
            ptr.push_back(q.data());
    }
    int n() const { return static_cast<int>(t.size()); }
    double **pts() { return ptr.data(); }
};

double max_cp_diff(const ks_spline *a, const Points &b)
{
    const Points pa = control_points(a);
    double d = 0;
    for (size_t i = 0; i < pa.size(); ++i)
        for (size_t k = 0; k < pa[i].size(); ++k)
            d = std::max(d, std::fabs(pa[i][k] - b[i][k]));
    return d;
}

std::vector<double> cross(const std::vector<double> &a, const double *b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

double len(const std::vector<double> &v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// A periodic cubic in the plane z = 0 over spans of unit length, n spans.
ks_spline *periodic_cubic(int spans, double scale = 1.0)
{
    const int m = 3;
    std::vector<double> pts;
    for (int i = 0; i < spans; ++i) {
        const double a = 2 * M_PI * i / spans;
        pts.insert(pts.end(), {scale * std::cos(a), scale * 1.3 * std::sin(a), 0.0});
    }
    for (int i = 0; i < m; ++i)
        pts.insert(pts.end(), pts.begin() + 3 * i, pts.begin() + 3 * i + 3);
    ks_spline *bs = make_spline(3, m, 0, 2, periodic_knot_vector(m, std::vector<double>(spans, 1.0)), pts);
    ks_get_form_bs(bs);
    return bs;
}

struct SplineLsqFit : BalancedMemoryTest {};

TEST_F(SplineLsqFit, PlainFitReproducesTheSampledSpline)
{
    SplinePtr truth(target_cubic());
    Samples s(truth.get(), 0, 4, 41);
    SplinePtr bs(blank_cubic());
    ASSERT_EQ(ks_bs_lsq_fit_1(bs.get(), s.n(), s.pts(), s.t.data(), nullptr, nullptr, nullptr,
                              nullptr, 0, 0),
              0);
    EXPECT_LT(max_cp_diff(bs.get(), kCubicCps), 1e-10);
    // The third fit without any extra data is the same fit.
    SplinePtr b3(blank_cubic());
    ASSERT_EQ(ks_bs_lsq_fit_3(b3.get(), s.n(), s.pts(), nullptr, nullptr, s.t.data(), 0, nullptr,
                              nullptr, nullptr, nullptr, 0, 0),
              0);
    EXPECT_LT(max_cp_diff(b3.get(), kCubicCps), 1e-10);
    SplinePtr b2(blank_cubic());
    ASSERT_EQ(ks_bs_lsq_fit_2(b2.get(), s.n(), s.pts(), nullptr, s.t.data(), 0, nullptr, nullptr,
                              nullptr, 0, 0),
              0);
    EXPECT_EQ(control_points(b2.get()), control_points(b3.get()));
}

TEST_F(SplineLsqFit, ClampedEndsTakeTheEndPointsExactly)
{
    SplinePtr truth(target_cubic());
    Samples s(truth.get(), 0.1, 3.9, 30);
    double P0[3] = {0.125, -0.375, 0.3}, P1[3] = {6.2, 1.9, 1.7};
    SplinePtr bs(blank_cubic());
    ASSERT_EQ(ks_bs_lsq_fit_1(bs.get(), s.n(), s.pts(), s.t.data(), P0, nullptr, P1, nullptr, 0.5,
                              0.5),
              0);
    const Points cp = control_points(bs.get());
    EXPECT_EQ(cp.front(), std::vector<double>(P0, P0 + 3));
    EXPECT_EQ(cp.back(), std::vector<double>(P1, P1 + 3));
    // Data points close to the target: the interior stays close to it.
    EXPECT_LT(max_cp_diff(bs.get(), kCubicCps), 2.0);
}

// A spline that stores weighted coordinates keeps its end weights: the held
// end control points are the given points times those weights, so the
// spline still starts and ends on them.
TEST_F(SplineLsqFit, HeldEndsOfAWeightedSplineLieOnTheGivenPoints)
{
    // A clamped rational quadratic of one span, end weights 2 and 3, stored
    // as weighted coordinates and weight.
    SplinePtr bs(make_spline(3, 2, -1, 0, {0, 0, 1, 1}, {0, 0, 0, 2, 1, 1, 0, 1, 0, 0, 0, 3}));
    ASSERT_NE(bs.get(), nullptr);
    double P0[3] = {0.5, -1.0, 0.25}, P1[3] = {2.0, 1.0, -0.5};
    double M[3] = {1.0, 2.0, 0.0}, tm = 0.5;
    double *mid[1] = {M};
    ASSERT_EQ(ks_bs_lsq_fit_1(bs.get(), 1, mid, &tm, P0, nullptr, P1, nullptr, 0.0, 0.0), 0);
    const std::vector<double> S = spline_derivative(bs.get(), 0.0), E = spline_derivative(bs.get(), 1.0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(S[i], P0[i], 1e-12) << i;
        EXPECT_NEAR(E[i], P1[i], 1e-12) << i;
    }
}

TEST_F(SplineLsqFit, UnclampedEndsMeetEndPointsAndDirectionsAsHardConditions)
{
    // Uniform knots beyond both ends: neither end clamped.
    const Points cps = {{0, 0, 0}, {1, 2, 0}, {2, -1, 1}, {3, 3, -1}, {4, 0, 2}, {5, 1, 0}};
    SplinePtr truth(make_spline(3, 3, {-2, -1, 0, 1, 2, 3, 4, 5}, cps));
    Samples s(truth.get(), 0, 3, 25);
    SplinePtr bs(make_spline(3, 3, {-2, -1, 0, 1, 2, 3, 4, 5}, Points(6, std::vector<double>(3, 0.0))));
    double P0[3] = {0.5, 0.5, 0.5}, P1[3] = {4, 1, 1};
    double D0[3] = {1, 0, 0}, D1[3] = {0, 2, 1};
    ASSERT_EQ(ks_bs_lsq_fit_1(bs.get(), s.n(), s.pts(), s.t.data(), P0, D0, P1, D1, 0, 0), 0);
    const std::vector<double> a = spline_derivative(bs.get(), 0.0), b = spline_derivative(bs.get(), 3.0, 0, -1);
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(a[k], P0[k], 1e-12);
        EXPECT_NEAR(b[k], P1[k], 1e-12);
    }
    const std::vector<double> da = spline_derivative(bs.get(), 0.0, 1), db = spline_derivative(bs.get(), 3.0, 1, -1);
    EXPECT_LT(len(cross(da, D0)), 1e-10 * len(da));
    EXPECT_LT(len(cross(db, D1)), 1e-10 * len(db));
    EXPECT_GT(len(da), 1e-6);
}

TEST_F(SplineLsqFit, SmoothingWeightsCountFromAboveOneIn1e20)
{
    SplinePtr truth(target_cubic());
    Samples s(truth.get(), 0, 4, 20);
    for (size_t i = 0; i < s.p.size(); ++i)
        s.p[i][i % 3] += 0.05 * std::cos(3.0 * i); // data off the spline
    auto fit = [&](double w1, double w2) {
        SplinePtr bs(blank_cubic());
        EXPECT_EQ(ks_bs_lsq_fit_1(bs.get(), s.n(), s.pts(), s.t.data(), nullptr, nullptr, nullptr,
                                  nullptr, w1, w2),
                  0);
        return control_points(bs.get());
    };
    const Points plain = fit(0, 0);
    EXPECT_EQ(fit(1e-21, 0), plain);
    EXPECT_EQ(fit(0, 1e-21), plain);
    EXPECT_EQ(fit(-1, -1), plain);
    // Against weight-1 data a weight just above the threshold is lost in
    // rounding; with held ends and no data it alone decides the interior.
    double A[3] = {0, 0, 0}, B[3] = {6, 3, 0};
    auto bare = [&](double w1, double w2) {
        SplinePtr bs(blank_cubic());
        return ks_bs_lsq_fit_1(bs.get(), 0, nullptr, nullptr, A, nullptr, B, nullptr, w1, w2);
    };
    EXPECT_EQ(bare(0, 0), 1);
    EXPECT_EQ(bare(1e-21, 1e-21), 1);
    EXPECT_EQ(bare(1e-19, 0), 0);
    EXPECT_EQ(bare(0, 1e-19), 0);
    {
        // First-derivative smoothing alone between held ends: the shortest
        // curve, control points on the segment between them.
        SplinePtr bs(blank_cubic());
        ASSERT_EQ(ks_bs_lsq_fit_1(bs.get(), 0, nullptr, nullptr, A, nullptr, B, nullptr, 1e-19, 0), 0);
        for (const auto &q : control_points(bs.get())) {
            EXPECT_NEAR(q[0] * B[1] - q[1] * B[0], 0.0, 1e-9);
            EXPECT_NEAR(q[2], 0.0, 1e-9);
        }
    }
    // Heavy smoothing pulls the fit away from the data.
    EXPECT_GT(max_cp_diff(truth.get(), fit(1e4, 1e4)), 1e-3);
}

TEST_F(SplineLsqFit, DegreeOneIgnoresSecondDerivativeSmoothing)
{
    SplinePtr truth(clamped_spline(1, {0, 1, 2, 3}, {{0, 0, 0}, {1, 2, 0}, {2, 0, 1}, {3, 1, 1}}));
    Samples s(truth.get(), 0, 3, 13);
    auto fit = [&](double w1, double w2) {
        SplinePtr bs(clamped_spline(1, {0, 1, 2, 3}, Points(4, std::vector<double>(3, 0.0))));
        EXPECT_EQ(ks_bs_lsq_fit_1(bs.get(), s.n(), s.pts(), s.t.data(), nullptr, nullptr, nullptr,
                                  nullptr, w1, w2),
                  0);
        return control_points(bs.get());
    };
    EXPECT_EQ(fit(0, 100), fit(0, 0));
    EXPECT_EQ(fit(0.5, 100), fit(0.5, 0));
    EXPECT_NE(fit(0.5, 0), fit(0, 0));
}

TEST_F(SplineLsqFit, PeriodicFitKeepsWrappedControlPointsEqual)
{
    for (int spans : {2, 5}) {
        SplinePtr truth(periodic_cubic(spans, 2.0));
        Samples s(truth.get(), 0, spans, 8 * spans + 1);
        for (auto &q : s.p)
            q[2] += 0.01 * std::sin(7 * q[0]); // off the spline a little
        SplinePtr bs(periodic_cubic(spans));
        double P0[3] = {2.1, 0.05, 0.0}, P1[3] = {5, 5, 5};
        ASSERT_EQ(ks_bs_lsq_fit_1(bs.get(), s.n(), s.pts(), s.t.data(), P0, nullptr, P1, nullptr,
                                  0.1, 0.1),
                  0)
            << spans;
        const Points cp = control_points(bs.get());
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(cp[i], cp[spans + i]) << spans << " " << i;
        // The start point holds; the end point condition is not added (the
        // spline closes on the start point instead).
        const std::vector<double> a = spline_derivative(bs.get(), 0.0);
        const std::vector<double> b = spline_derivative(bs.get(), spans, 0, -1);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(a[k], P0[k], 1e-12) << spans;
            EXPECT_NEAR(b[k], P0[k], 1e-12) << spans;
        }
    }
}

TEST_F(SplineLsqFit, PeriodicTieImpossibleWhenDegreeExceedsSpans)
{
    SplinePtr bs(periodic_cubic(2));
    const Points before = control_points(bs.get());
    Samples s(bs.get(), 0, 2, 9);
    EXPECT_EQ(ks_bs_lsq_fit_3(bs.get(), s.n(), s.pts(), nullptr, nullptr, s.t.data(), 0, nullptr,
                              nullptr, nullptr, nullptr, 0, 0),
              4);
    EXPECT_EQ(control_points(bs.get()), before);
    // With three spans the tie is possible and the fit runs.
    SplinePtr ok(periodic_cubic(3));
    Samples s3(ok.get(), 0, 3, 13);
    EXPECT_EQ(ks_bs_lsq_fit_3(ok.get(), s3.n(), s3.pts(), nullptr, nullptr, s3.t.data(), 0, nullptr,
                              nullptr, nullptr, nullptr, 0, 0),
              0);
}

TEST_F(SplineLsqFit, SolverAndHardConditionFailuresLeaveTheSpline)
{
    SplinePtr truth(target_cubic());
    SplinePtr bs(target_cubic());
    const Points before = control_points(bs.get());
    // Two points for seven control points and no smoothing: the system is
    // singular, the solver's error 1 comes back negated.
    Samples two(truth.get(), 1, 3, 2);
    EXPECT_EQ(ks_bs_lsq_fit_3(bs.get(), two.n(), two.pts(), nullptr, nullptr, two.t.data(), 0,
                              nullptr, nullptr, nullptr, nullptr, 0, 0),
              -1);
    EXPECT_EQ(control_points(bs.get()), before);
    EXPECT_EQ(ks_bs_lsq_fit_1(bs.get(), two.n(), two.pts(), two.t.data(), nullptr, nullptr, nullptr,
                              nullptr, 0, 0),
              1);
    EXPECT_EQ(control_points(bs.get()), before);
    // Eight hard points for seven control points: one too many.
    Samples many(truth.get(), 0.05, 3.95, 8);
    for (auto &q : many.p)
        q[1] += 0.5;
    EXPECT_EQ(ks_bs_lsq_fit_3(bs.get(), 0, nullptr, nullptr, nullptr, nullptr, many.n(), many.pts(),
                              nullptr, nullptr, many.t.data(), 0, 0),
              10);
    EXPECT_EQ(control_points(bs.get()), before);
    // Two hard points at one parameter make dependent hard rows: the solver
    // reports the system singular, whether the points agree or not.
    double A[3] = {0, 0, 0}, B[3] = {1, 0, 0};
    double *hp[2] = {A, B}, *same[2] = {A, A};
    double ht[2] = {2, 2};
    Samples s(truth.get(), 0, 4, 30);
    EXPECT_EQ(ks_bs_lsq_fit_3(bs.get(), s.n(), s.pts(), nullptr, nullptr, s.t.data(), 2, hp, nullptr,
                              nullptr, ht, 1, 1),
              -1);
    EXPECT_EQ(ks_bs_lsq_fit_3(bs.get(), s.n(), s.pts(), nullptr, nullptr, s.t.data(), 2, same,
                              nullptr, nullptr, ht, 0, 0),
              -1);
    EXPECT_EQ(control_points(bs.get()), before);
    // One of them alone is met exactly.
    EXPECT_EQ(ks_bs_lsq_fit_3(bs.get(), s.n(), s.pts(), nullptr, nullptr, s.t.data(), 1, same,
                              nullptr, nullptr, ht, 0, 0),
              0);
    const std::vector<double> at = spline_derivative(bs.get(), 2.0);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(at[k], 0.0, 1e-12);
}

TEST_F(SplineLsqFit, HardNormalsAndDirectionsAreMetSoftOnesApproached)
{
    SplinePtr truth(target_cubic());
    Samples s(truth.get(), 0, 4, 30);
    double Nh[3] = {1, 1, 0}, Dh[3] = {0, 1, 2};
    double *hn[2] = {Nh, nullptr}, *hd[2] = {nullptr, Dh};
    double ht[2] = {1.5, 3.2};
    SplinePtr bs(blank_cubic());
    ASSERT_EQ(ks_bs_lsq_fit_3(bs.get(), s.n(), s.pts(), nullptr, nullptr, s.t.data(), 2, nullptr, hd,
                              hn, ht, 0, 0),
              0);
    const std::vector<double> d0 = spline_derivative(bs.get(), 1.5, 1), d1 = spline_derivative(bs.get(), 3.2, 1);
    EXPECT_NEAR(d0[0] * Nh[0] + d0[1] * Nh[1] + d0[2] * Nh[2], 0.0, 1e-10 * len(d0));
    EXPECT_LT(len(cross(d1, Dh)), 1e-10 * len(d1));
    // The same normal through ks_bs_lsq_fit_2.
    SplinePtr b2(blank_cubic());
    ASSERT_EQ(ks_bs_lsq_fit_2(b2.get(), s.n(), s.pts(), nullptr, s.t.data(), 2, nullptr, hn, ht, 0, 0), 0);
    const std::vector<double> e0 = spline_derivative(b2.get(), 1.5, 1);
    EXPECT_NEAR(e0[0] * Nh[0] + e0[1] * Nh[1] + e0[2] * Nh[2], 0.0, 1e-10 * len(e0));
    // Soft data that agree with the points change nothing noticeable: the
    // target's own tangent directions and a normal to them.
    std::vector<std::vector<double>> dirs, nrms;
    std::vector<double *> dp, np;
    for (double t : s.t) {
        dirs.push_back(spline_derivative(truth.get(), t, 1));
        const auto &d = dirs.back();
        nrms.push_back({-d[1], d[0], 0});
    }
    for (size_t i = 0; i < dirs.size(); ++i) {
        dp.push_back(dirs[i].data());
        np.push_back(nrms[i].data());
    }
    SplinePtr b3(blank_cubic());
    ASSERT_EQ(ks_bs_lsq_fit_3(b3.get(), s.n(), s.pts(), dp.data(), np.data(), s.t.data(), 0,
                              nullptr, nullptr, nullptr, nullptr, 0, 0),
              0);
    EXPECT_LT(max_cp_diff(b3.get(), kCubicCps), 1e-9);
    // A zero hard direction imposes nothing.
    double Z[3] = {0, 0, 0};
    double *hz[1] = {Z};
    SplinePtr b4(blank_cubic());
    ASSERT_EQ(ks_bs_lsq_fit_3(b4.get(), s.n(), s.pts(), nullptr, nullptr, s.t.data(), 1, nullptr, hz,
                              nullptr, ht, 0, 0),
              0);
    EXPECT_LT(max_cp_diff(b4.get(), kCubicCps), 1e-10);
}

int stop_now() { return 1; }

// The host's abort hook stops the first hard condition: each kind of hard
// data reports its own code, and the spline stays.
TEST_F(SplineLsqFit, AbortWhileAddingHardDataGivesTheDataCode)
{
    SplinePtr bs(target_cubic());
    const Points before = control_points(bs.get());
    double Q[3] = {1, 1, 1}, V[3] = {0, 1, 0};
    double *one[1] = {Q}, *dir[1] = {V};
    double th[1] = {2.0};
    const ks_check_abort_fn saved = ks_check_abort_func;
    ks_check_abort_func = stop_now;
    EXPECT_EQ(ks_bs_lsq_fit_3(bs.get(), 0, nullptr, nullptr, nullptr, nullptr, 1, one, nullptr,
                              nullptr, th, 0, 0),
              1);
    EXPECT_EQ(ks_bs_lsq_fit_3(bs.get(), 0, nullptr, nullptr, nullptr, nullptr, 1, nullptr, dir,
                              nullptr, th, 0, 0),
              2);
    EXPECT_EQ(ks_bs_lsq_fit_3(bs.get(), 0, nullptr, nullptr, nullptr, nullptr, 1, nullptr, nullptr,
                              dir, th, 0, 0),
              3);
    EXPECT_EQ(ks_bs_lsq_fit_2(bs.get(), 0, nullptr, nullptr, nullptr, 1, nullptr, dir, th, 0, 0), 3);
    EXPECT_EQ(ks_bs_lsq_fit_1(bs.get(), 0, nullptr, nullptr, nullptr, V, nullptr, nullptr, 0, 0), 1);
    ks_check_abort_func = saved;
    EXPECT_EQ(control_points(bs.get()), before);
}

TEST_F(SplineLsqFit, NullEntriesSkipOnlyTheirCondition)
{
    SplinePtr truth(target_cubic());
    Samples s(truth.get(), 0, 4, 21);
    // Move one point far off and then leave it out by a null entry.
    Samples without = s;
    std::vector<double> far = {50, 50, 50};
    s.ptr[7] = far.data();
    std::vector<double *> holes = s.ptr;
    holes[7] = nullptr;
    SplinePtr a(blank_cubic());
    ASSERT_EQ(ks_bs_lsq_fit_3(a.get(), s.n(), holes.data(), nullptr, nullptr, s.t.data(), 0, nullptr,
                              nullptr, nullptr, nullptr, 0, 0),
              0);
    EXPECT_LT(max_cp_diff(a.get(), kCubicCps), 1e-10);
}

TEST_F(SplineLsqFit, UnusableInputIsRefusedWithoutTouchingTheSpline)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    SplinePtr truth(target_cubic());
    SplinePtr bs(target_cubic());
    const Points before = control_points(bs.get());
    Samples s(truth.get(), 0, 4, 12);
    double good[3] = {1, 1, 1}, bad_nan[3] = {1, nan, 1}, bad_inf[3] = {inf, 0, 0};
    struct Case {
        const char *what;
        int n;
        int bad_index; // entry of the points replaced by bad_pt, -1 none
        double *bad_pt;
        double bad_t; // replaces t[3] when bad_param is set
        bool bad_param;
        double *P0, *D0;
        double w1, w2;
    } cases[] = {
        {"NaN point", 12, 4, bad_nan, 0, false, nullptr, nullptr, 0, 0},
        {"infinite point", 12, 4, bad_inf, 0, false, nullptr, nullptr, 0, 0},
        {"NaN parameter", 12, -1, nullptr, nan, true, nullptr, nullptr, 0, 0},
        {"infinite parameter", 12, -1, nullptr, -inf, true, nullptr, nullptr, 0, 0},
        {"null point entry", 12, 2, nullptr, 0, false, nullptr, nullptr, 0, 0},
        {"NaN start", 12, -1, nullptr, 0, false, bad_nan, nullptr, 0, 0},
        {"infinite start direction", 12, -1, nullptr, 0, false, good, bad_inf, 0, 0},
        {"NaN first weight", 12, -1, nullptr, 0, false, nullptr, nullptr, nan, 0},
        {"infinite second weight", 12, -1, nullptr, 0, false, nullptr, nullptr, 0, inf},
        {"negative count", -1, -1, nullptr, 0, false, nullptr, nullptr, 0, 0},
    };
    for (const Case &c : cases) {
        std::vector<double *> pts = s.ptr;
        std::vector<double> t = s.t;
        if (c.bad_index >= 0)
            pts[c.bad_index] = c.bad_pt;
        if (c.bad_param)
            t[3] = c.bad_t;
        EXPECT_EQ(ks_bs_lsq_fit_1(bs.get(), c.n, pts.data(), t.data(), c.P0, c.D0, nullptr, nullptr,
                                  c.w1, c.w2),
                  1)
            << c.what;
        EXPECT_EQ(control_points(bs.get()), before) << c.what;
        if (c.P0 || c.bad_index == 2)
            continue; // no start point in the third fit; null entries are skipped there
        EXPECT_EQ(ks_bs_lsq_fit_3(bs.get(), c.n, pts.data(), nullptr, nullptr, t.data(), 0, nullptr,
                                  nullptr, nullptr, nullptr, c.w1, c.w2),
                  1)
            << c.what;
        EXPECT_EQ(ks_bs_lsq_fit_3(bs.get(), 0, nullptr, nullptr, nullptr, nullptr, c.n, pts.data(),
                                  nullptr, nullptr, t.data(), c.w1, c.w2),
                  1)
            << c.what << " (hard)";
        EXPECT_EQ(control_points(bs.get()), before) << c.what;
    }
    // Counts without arrays, no spline.
    EXPECT_EQ(ks_bs_lsq_fit_1(bs.get(), 3, nullptr, s.t.data(), nullptr, nullptr, nullptr, nullptr, 0, 0), 1);
    EXPECT_EQ(ks_bs_lsq_fit_1(bs.get(), 3, s.pts(), nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0), 1);
    EXPECT_EQ(ks_bs_lsq_fit_1(nullptr, 3, s.pts(), s.t.data(), nullptr, nullptr, nullptr, nullptr, 0, 0), 1);
    EXPECT_EQ(ks_bs_lsq_fit_3(bs.get(), 3, s.pts(), nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                              nullptr, nullptr, 0, 0),
              1);
    EXPECT_EQ(ks_bs_lsq_fit_3(bs.get(), 0, nullptr, nullptr, nullptr, nullptr, -2, nullptr, nullptr,
                              nullptr, nullptr, 0, 0),
              1);
    EXPECT_EQ(ks_bs_lsq_fit_3(nullptr, 3, s.pts(), nullptr, nullptr, s.t.data(), 0, nullptr, nullptr,
                              nullptr, nullptr, 0, 0),
              1);
    EXPECT_EQ(control_points(bs.get()), before);
}

// Refuses each allocation of a fit in turn: every refused run fails, leaves
// the control points as they were and nothing allocated; the run without a
// refusal succeeds with the answer of an undisturbed fit.
template <class Fit> void sweep_refusals(ks_spline *bs, Fit fit, const char *what)
{
    const Points before = control_points(bs);
    Points want;
    {
        SplinePtr copy(make_spline(bs->dim, bs->m, spline_knots(bs), before));
        ASSERT_EQ(fit(copy.get()), 0) << what;
        want = control_points(copy.get());
    }
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        mem.fail_once(k);
        const int r = fit(bs);
        if (mem.refusals() == 0) {
            EXPECT_EQ(r, 0) << what;
            EXPECT_EQ(control_points(bs), want) << what;
            break;
        }
        EXPECT_NE(r, 0) << what << " " << k;
        EXPECT_EQ(control_points(bs), before) << what << " " << k;
        EXPECT_EQ(mem.live(), 0u) << what << " " << k;
    }
}

TEST(SplineLsqFitMemory, EveryRefusedAllocationFailsTheFit)
{
    SplinePtr truth(target_cubic());
    Samples s(truth.get(), 0.1, 3.9, 40);
    double P0[3] = {0.1, 0.2, 0.3}, P1[3] = {6, 2, 1}, D0[3] = {1, 1, 0};
    {
        SplinePtr bs(blank_cubic());
        sweep_refusals(bs.get(), [&](ks_spline *b) {
            return ks_bs_lsq_fit_1(b, s.n(), s.pts(), s.t.data(), P0, nullptr, P1, nullptr, 0.1, 0.1);
        }, "vector model, held ends");
    }
    {
        SplinePtr bs(blank_cubic());
        sweep_refusals(bs.get(), [&](ks_spline *b) {
            return ks_bs_lsq_fit_1(b, s.n(), s.pts(), s.t.data(), P0, D0, P1, nullptr, 0.1, 0.1);
        }, "scalar model, start direction");
    }
    {
        double Nh[3] = {0, 0, 1};
        double *hn[1] = {Nh}, *hp[1] = {P1};
        double ht[1] = {2.0};
        SplinePtr bs(blank_cubic());
        sweep_refusals(bs.get(), [&](ks_spline *b) {
            return ks_bs_lsq_fit_3(b, s.n(), s.pts(), nullptr, nullptr, s.t.data(), 1, hp, nullptr, hn,
                                   ht, 0.1, 0.1);
        }, "hard point and normal");
    }
    {
        // Enough unknowns for the sparse form of the engine.
        std::vector<double> breaks;
        for (int i = 0; i <= 40; ++i)
            breaks.push_back(0.1 * i);
        Points zero(43, std::vector<double>(3, 0.0));
        SplinePtr bs(clamped_spline(3, breaks, zero));
        Samples many(truth.get(), 0, 4, 200);
        sweep_refusals(bs.get(), [&](ks_spline *b) {
            return ks_bs_lsq_fit_3(b, many.n(), many.pts(), nullptr, nullptr, many.t.data(), 1,
                                   many.pts(), nullptr, nullptr, many.t.data(), 0.1, 0.1);
        }, "many unknowns");
    }
}

} // namespace
