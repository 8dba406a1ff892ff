// New splines fitted to point sequences within a tolerance, refined span by
// span.  Geometry is checked against the curves the points were taken from
// and against the result's own control points and knots, evaluated here by
// the basis definition.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "cox_de_boor.h"
#include "fit/adaptive_point_fit.h"
#include "ks_test.h"
#include "core/tolerance.h"
#include "owned_objects.h"
#include "spline_fixtures.h"

namespace {

using Pt = std::vector<double>;

// Points kept with the pointer array the fits take.
struct Points {
    // The points own their coordinates here, while p holds the address of each inner buffer. Those
    // addresses stay good only as long as no point is resized or replaced. A copy of the struct
    // would still point into the source's buffers, so hand it on by reference.
    std::vector<Pt> v;
    std::vector<double *> p;
    explicit Points(std::vector<Pt> pts) : v(std::move(pts))
    {
        // Taken by reference: with a copy per turn, p would collect addresses of temporaries that
        // die at the end of each turn.
        for (auto &q : v)
            p.push_back(q.data());
    }
    int n() const { return static_cast<int>(v.size()); }
    double **data() { return p.data(); }
};

constexpr double kRadius = 1.0, kRise = 0.2; // helix (r cos a, r sin a, rise a)
Pt helix(double a) { return {kRadius * std::cos(a), kRadius * std::sin(a), kRise * a}; }

Points helix_points(int n, double turns)
{
    std::vector<Pt> v;
    // Dividing by n - 1 puts a point on both ends of the range, so n must be at least 2. With n =
    // 121 and two turns the step is 4 pi / 120, about 0.105 radians or 6 degrees.
    for (int i = 0; i < n; ++i)
        v.push_back(helix(2 * M_PI * turns * i / (n - 1)));
    return Points(v);
}

// Runs over the coordinates of A, so B needs at least as many.
double dist(const Pt &A, const Pt &B)
{
    double s = 0.0;
    for (size_t c = 0; c < A.size(); ++c)
        s += (A[c] - B[c]) * (A[c] - B[c]);
    return std::sqrt(s);
}

// Minimum of f over [lo, hi] from a coarse sampling refined by golden
// section around the best sample.
template <class F> double min_over(F f, double lo, double hi, int samples)
{
    // The coarse pass picks the valley and the golden section then only descends within it. This
    // finds the global minimum only if the sampling is fine enough for the best sample to lie next
    // to the lowest valley.
    double best = lo, fb = f(lo);
    for (int i = 1; i <= samples; ++i) {
        const double x = lo + (hi - lo) * i / samples;
        const double fx = f(x);
        if (fx < fb) {
            fb = fx;
            best = x;
        }
    }
    // The bracket reaches one sampling step to either side of the best sample, cut off at lo and
    // hi so that f is never called outside its range.
    const double h = (hi - lo) / samples;
    double a = std::max(lo, best - h), b = std::min(hi, best + h);
    // The golden ratio's inverse, about 0.618. Each pass keeps that fraction of the bracket, so
    // 100 passes shrink it by about 1e-21, beyond what doubles resolve.
    const double g = 0.5 * (std::sqrt(5.0) - 1.0);
    for (int it = 0; it < 100; ++it) {
        const double x1 = b - g * (b - a), x2 = a + g * (b - a);
        if (f(x1) < f(x2))
            b = x2;
        else
            a = x1;
    }
    // The best coarse sample still competes, so a bracket holding more than one valley cannot give
    // a worse answer than the sampling did.
    return std::min(fb, f(0.5 * (a + b)));
}

double helix_distance(const Pt &X)
{
    // The height alone gives the angle of the helix point level with X, as z = kRise * a. The
    // search covers half a turn either way, in 64 steps of about 0.098 radians, which is enough
    // for points close to the helix.
    const double a0 = X[2] / kRise;
    return min_over([&](double a) { return dist(helix(a), X); }, a0 - M_PI, a0 + M_PI, 64);
}

// The result evaluated by the basis definition.
struct Curve {
    CoxDeBoor basis;
    std::vector<double> cps;
    int dim;
    double a, b;
    // The domain [a, b] comes from the first and last knot nodes, whose t is a pointer to the knot
    // value.
    explicit Curve(const ks_spline *bs)
        : basis(spline_knots(bs), bs->m), dim(bs->dim), a(*bs->node0->t), b(*bs->noden->t)
    {
        // Lays the coordinates out flat, point after point with dim numbers each.
        for (const auto &P : control_points(bs))
            cps.insert(cps.end(), P.begin(), P.end());
    }
    Pt at(double x) const
    {
        // The basis definition works with half-open spans, so at b itself every basis function
        // would be zero. Stopping a hair short avoids that: on [0, 10] the last parameter is 10 -
        // 1e-11. The end points are therefore compared through the control points where exact
        // equality is wanted.
        x = std::min(std::max(x, a), b - 1e-12 * (b - a));
        return basis.point(cps, dim, 0, x);
    }
    double distance(const Pt &X) const
    {
        // Distance to the nearest point of the curve at whatever parameter, so the checks do not
        // depend on how the fit assigned parameters to the data. On a domain of length 10 the 600
        // samples lie 1/60 apart.
        return min_over([&](double x) { return dist(at(x), X); }, a, b, 600);
    }
};

Pt cross(const Pt &A, const Pt &B)
{
    return {A[1] * B[2] - A[2] * B[1], A[2] * B[0] - A[0] * B[2], A[0] * B[1] - A[1] * B[0]};
}

double norm(const Pt &A) { return dist(A, Pt(A.size(), 0.0)); }

// The direction of U against V: |U x V| / (|U| |V|), 0 when parallel.
double sine(const Pt &U, const Pt &V) { return norm(cross(U, V)) / (norm(U) * norm(V)); }

// The refusal sweeps sit in suites of their own as plain TEST, because googletest does not allow
// TEST and TEST_F in the same suite and the sweep sets up a KsCountingMemory for every run.
struct PointDirFit : BalancedMemoryTest {};

// Runs make() refusing its allocations one at a time.  A refused run must
// answer no spline and leave nothing allocated, unless the refusal fell on
// a cache of a service the fit calls (the box a knot insertion consults),
// which the service makes up for: the spline answered must then be the one
// of the run without refusals.
template <class Make> void sweep_refusals(Make make)
{
    // Plain copies of the reference knots and control points, since the reference spline is freed
    // before the sweep starts.
    std::vector<double> ref_knots;
    std::vector<std::vector<double>> ref_cps;
    {
        KsCountingMemory mem;
        int err = -1;
        ks_spline *bs = make(&err);
        ASSERT_NE(bs, nullptr);
        ASSERT_EQ(err, 0);
        ref_knots = spline_knots(bs);
        ref_cps = control_points(bs);
        ks_db_bs(&bs);
    }
    // Each turn moves the refusal one allocation further. The loop ends after the first run in
    // which nothing was refused, and that run is still compared with the reference.
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        mem.fail_once(k);
        // Starts at a value other than 0, so a run that answers a spline has to write the 0
        // itself.
        int err = 99;
        ks_spline *bs = make(&err);
        const bool refused = mem.refusals() > 0;
        // Disarms a refusal that is still pending, so that it cannot hit the reading and freeing
        // of the spline below.
        mem.fail_once(-1);
        if (bs) {
            EXPECT_EQ(err, 0) << k;
            // Compared without tolerance: the same input through the same arithmetic has to give
            // the same doubles, so any difference means the refusal changed the course of the fit.
            EXPECT_EQ(spline_knots(bs), ref_knots) << k;
            EXPECT_EQ(control_points(bs), ref_cps) << k;
        } else {
            EXPECT_NE(err, 0) << k;
        }
        ks_db_bs(&bs);
        EXPECT_EQ(mem.live(), 0u) << k;
        if (!refused)
            break;
    }
}

// Straight, evenly spaced data is met by a single cubic span, so no knot has to be added. The
// general fit at degree 3 and the cubic one must pass the same checks.
TEST_F(PointDirFit, CollinearEvenPointsFitOneSpanWithExactEnds)
{
    std::vector<Pt> v;
    for (int i = 0; i <= 10; ++i)
        v.push_back({i / 3.0, 2 * i / 3.0, 2 * i / 3.0}); // unit steps, L = 10
    Points pts(v);
    for (int cubic = 0; cubic < 2; ++cubic) {
        int err = -1;
        SplinePtr bs(cubic ? ks_bs_cub_fit_lsq_pts_dir(3, pts.n(), pts.data(), nullptr, nullptr,
                                                       1e-6, 0.0, 1, nullptr, &err)
                           : ks_bs_fit_lsq_pts_dir(3, 3, pts.n(), pts.data(), nullptr, nullptr,
                                                   1e-6, 0.0, 1, nullptr, &err));
        ASSERT_NE(bs, nullptr);
        EXPECT_EQ(err, 0);
        EXPECT_EQ(bs->n, 1);
        EXPECT_EQ(bs->m, 3);
        EXPECT_EQ(bs->rat, 0);
        EXPECT_DOUBLE_EQ(*bs->node0->t, 0.0);
        EXPECT_NEAR(*bs->noden->t, 10.0, 1e-12);
        const auto cp = control_points(bs.get());
        // Compared exactly: the first and last control points must be the end data points bit for
        // bit, not merely within the tolerance.
        EXPECT_EQ(cp.front(), v.front());
        EXPECT_EQ(cp.back(), v.back());
        const Curve c(bs.get());
        for (const auto &P : v)
            EXPECT_LT(c.distance(P), 1e-6);
    }
}

// Only the ratios of the given knots count. The steps 1 and 2 of {10, 11, 13} are stretched over
// the chord length 6: (11 - 10) / (13 - 10) * 6 = 2, hence 0, 2, 6. The data is straight, so
// refinement adds no further knot.
TEST_F(PointDirFit, KnotArrayFixesOnlyTheSpacingOfTheInitialKnots)
{
    std::vector<Pt> v;
    for (int i = 0; i <= 12; ++i)
        v.push_back({0.5 * i, 0.0}); // L = 6
    Points pts(v);
    double knots[3] = {10.0, 11.0, 13.0};
    int err = -1;
    SplinePtr bs(ks_bs_fit_lsq_pts_dir(2, 3, pts.n(), pts.data(), nullptr, nullptr, 1e-6, 0.0, 2,
                                       knots, &err));
    ASSERT_NE(bs, nullptr);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(distinct_domain_knots(bs.get()), (std::vector<double>{0.0, 2.0, 6.0}));
}

// The rows fix which code belongs to which refusal: 1 for unusable arguments, including values
// that are not finite, 2 for points that all coincide, and 3 for finite knots that do not increase
// or span too little.
TEST_F(PointDirFit, RefusesBadArguments)
{
    Points pts({{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {3, 1, 0}});
    Points nan_pt({{0, 0, 0}, {1, std::nan(""), 0}, {2, 0, 0}});
    Points same({{1, 1, 1}, {1, 1, 1}, {1, 1, 1}});
    // Copies only the pointer array, so the null entry does not affect pts, which the other rows
    // use.
    std::vector<double *> holed = pts.p;
    holed[2] = nullptr;
    double inf_dir[3] = {1, std::numeric_limits<double>::infinity(), 0};
    // With S = 2 spans the fit reads S + 1 = 3 knots. The first array does increase, but by only
    // 5e-11 in all; the next two go down and stand still.
    double flat[3] = {0, 1e-11, 5e-11}, back[3] = {0, 2, 1}, repeat[3] = {0, 1, 1},
           nan_kn[3] = {0, std::nan(""), 1}, good[3] = {0, 1, 3};
    const double nan = std::nan("");
    struct Row {
        const char *what;
        // The row with dim 25 still passes points of three coordinates, so the dimension has to be
        // refused before any coordinate is read.
        int dim, m, n;
        double **P;
        double *D0;
        double tol, w;
        int S;
        double *knots;
        int want;
    } rows[] = {
        {"dim 0", 0, 3, 4, pts.data(), nullptr, 1e-3, 0, 1, nullptr, 1},
        {"dim beyond the projections", 25, 3, 4, pts.data(), nullptr, 1e-3, 0, 1, nullptr, 1},
        {"degree 0", 3, 0, 4, pts.data(), nullptr, 1e-3, 0, 1, nullptr, 1},
        {"one point", 3, 3, 1, pts.data(), nullptr, 1e-3, 0, 1, nullptr, 1},
        {"no points", 3, 3, 4, nullptr, nullptr, 1e-3, 0, 1, nullptr, 1},
        {"a null point", 3, 3, 4, holed.data(), nullptr, 1e-3, 0, 1, nullptr, 1},
        {"no span", 3, 3, 4, pts.data(), nullptr, 1e-3, 0, 0, nullptr, 1},
        {"NaN tolerance", 3, 3, 4, pts.data(), nullptr, nan, 0, 1, nullptr, 1},
        {"NaN weight", 3, 3, 4, pts.data(), nullptr, 1e-3, nan, 1, nullptr, 1},
        {"NaN point", 3, 3, 3, nan_pt.data(), nullptr, 1e-3, 0, 1, nullptr, 1},
        {"infinite direction", 3, 3, 4, pts.data(), inf_dir, 1e-3, 0, 1, nullptr, 1},
        {"NaN knot", 3, 3, 4, pts.data(), nullptr, 1e-3, 0, 2, nan_kn, 1},
        {"coincident points", 3, 3, 3, same.data(), nullptr, 1e-3, 0, 1, nullptr, 2},
        {"knots spanning too little", 3, 3, 4, pts.data(), nullptr, 1e-3, 0, 2, flat, 3},
        {"knots going back", 3, 3, 4, pts.data(), nullptr, 1e-3, 0, 2, back, 3},
        {"repeated knot", 3, 3, 4, pts.data(), nullptr, 1e-3, 0, 2, repeat, 3},
    };
    for (const Row &r : rows) {
        // A value no row expects, so the test also shows that the call writes err.
        int err = -7;
        ks_spline *bs =
            ks_bs_fit_lsq_pts_dir(r.dim, r.m, r.n, r.P, r.D0, nullptr, r.tol, r.w, r.S, r.knots, &err);
        EXPECT_EQ(bs, nullptr) << r.what;
        EXPECT_EQ(err, r.want) << r.what;
        ks_db_bs(&bs);
    }
    // The knot checks let sound knots through, and no err pointer is needed.
    SplinePtr ok(ks_bs_fit_lsq_pts_dir(3, 3, 4, pts.data(), nullptr, nullptr, 1e-3, 0, 2, good,
                                       nullptr));
    EXPECT_NE(ok, nullptr);
}

TEST_F(PointDirFit, SpanLimitAnswersTheSplineAsItStands)
{
    // A tolerance of 0 fails every span: the spans grow past 2n (the
    // smoothing holds the control points that outnumber the data).
    Points pts({{0, 0, 0}, {1, 1, 0}, {2, 0, 1}, {3, 1, 1}});
    int err = -1;
    SplinePtr bs(ks_bs_fit_lsq_pts_dir(3, 3, pts.n(), pts.data(), nullptr, nullptr, 0.0, 1.0, 1,
                                       nullptr, &err));
    ASSERT_NE(bs, nullptr);
    // Unlike the refusals above, this code comes with a spline that the caller must free. A
    // nonzero err alone does not mean there is no result.
    EXPECT_EQ(err, 6);
    EXPECT_GT(bs->n, 2 * pts.n());
    const auto cp = control_points(bs.get());
    EXPECT_EQ(cp.front(), pts.v.front());
    EXPECT_EQ(cp.back(), pts.v.back());
}

// The data runs along (1, 0, 0.3) at the start and (1, 4, 0.6) at the end. D0 is (1, 1, 0), and D1
// is -0.5 times (1, 4, 0.4), so following the data alone would not pass the direction checks.
TEST_F(PointDirFit, EndTangentsFollowTheGivenDirections)
{
    std::vector<Pt> v;
    for (int i = 0; i <= 20; ++i) {
        const double x = i / 10.0;
        v.push_back({x, x * x, 0.3 * x});
    }
    Points pts(v);
    // Directions off the data's own tangents (the end one reversed): the
    // spans near the ends shrink below the data spacing, where the
    // smoothing holds the control points.
    double D0[3] = {1, 1, 0}, D1[3] = {-0.5, -2, -0.2};
    int err = -1;
    SplinePtr bs(ks_bs_fit_lsq_pts_dir(3, 3, pts.n(), pts.data(), D0, D1, 1e-3, 1e-2, 1, nullptr,
                                       &err));
    ASSERT_NE(bs, nullptr) << err;
    EXPECT_EQ(err, 0);
    const auto cp = control_points(bs.get());
    const size_t k = cp.size();
    Pt d0(3), d1(3);
    for (int c = 0; c < 3; ++c) {
        // A clamped spline leaves its first control point towards the second and arrives at the
        // last from the one before it, so these two legs give the end tangents.
        d0[c] = cp[1][c] - cp[0][c];
        d1[c] = cp[k - 1][c] - cp[k - 2][c];
    }
    // The sine vanishes for opposite directions too, so these checks cover the line of the tangent
    // and not its sense. This matters for D1, which points against the run of the data.
    EXPECT_LT(sine(d0, Pt(D0, D0 + 3)), 1e-9);
    EXPECT_LT(sine(d1, Pt(D1, D1 + 3)), 1e-9);
    EXPECT_EQ(cp.front(), v.front());
    EXPECT_EQ(cp.back(), v.back());
}

TEST_F(PointDirFit, HelixPointsWithinTolerance)
{
    Points pts = helix_points(121, 2.0);
    const double tol = 1e-3;
    for (double w : {0.0, 1e-3}) {
        int err = -1;
        SplinePtr bs(ks_bs_fit_lsq_pts_dir(3, 3, pts.n(), pts.data(), nullptr, nullptr, tol, w, 1,
                                           nullptr, &err));
        ASSERT_NE(bs, nullptr);
        EXPECT_EQ(err, 0);
        // One cubic span cannot follow two turns, so this confirms that the refinement took place.
        EXPECT_GT(bs->n, 1);
        const Curve c(bs.get());
        for (const auto &P : pts.v)
            EXPECT_LT(c.distance(P), tol) << w;
        // Between the data the curve stays near the helix.
        for (int i = 0; i <= 400; ++i)
            EXPECT_LT(helix_distance(c.at(c.a + (c.b - c.a) * i / 400)), 2 * tol) << w;
        // Knots are simple: each came in at the middle of a span.
        const auto kn = distinct_domain_knots(bs.get());
        EXPECT_EQ(static_cast<int>(kn.size()), bs->n + 1);
    }
}

TEST(PointDirFitMemory, RefusedAllocationsLeaveNothing)
{
    // The whole fit runs again for each allocation it makes, so the number of points weighs
    // heavily on the time the sweep takes.
    Points pts = helix_points(25, 1.0);
    sweep_refusals([&](int *err) {
        return ks_bs_fit_lsq_pts_dir(3, 3, pts.n(), pts.data(), nullptr, nullptr, 1e-3, 0.0, 1,
                                     nullptr, err);
    });
}

// Points on the unit circle in z = 0 (the tangent is orthogonal to the
// normal (0, 0, 1) of that plane everywhere).
Points circle_points(int n, double arc)
{
    std::vector<Pt> v;
    for (int i = 0; i < n; ++i) {
        // Both ends of the arc are included, so n must be at least 2. With n = 41 over 1.5 pi the
        // step is 270 / 40 = 6.75 degrees.
        const double a = arc * i / (n - 1);
        v.push_back({std::cos(a), std::sin(a), 0.0});
    }
    return Points(v);
}

struct NormalFit : BalancedMemoryTest {};

// Flatness is tested on the control points: every curve point is a weighted mean of them, so if
// they all have z = 0 the whole curve has.
TEST_F(NormalFit, CircleArcWithNormalsAndHardPoints)
{
    const int n = 41;
    Points pts = circle_points(n, 1.5 * M_PI);
    double up[3] = {0, 0, 1};
    // All 41 entries share one array, as the plane's normal is the same at each point.
    std::vector<double *> N(n, up);
    double *Ph[2] = {pts.p[0], pts.p[20]};
    // The second hard point has no normal: a null entry is accepted beside a given one.
    double *Nh[2] = {up, nullptr};
    const double tol = 1e-4, ctol = 1e-3;
    int err = -1;
    SplinePtr bs(ks_bs_cub_fit_lsq_pts_nmls(n, pts.data(), N.data(), 2, Ph, Nh, tol, ctol, 0.0, 1,
                                            nullptr, &err));
    ASSERT_NE(bs, nullptr);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(bs->m, 3);
    EXPECT_EQ(bs->dim, 3);
    const Curve c(bs.get());
    for (const auto &P : pts.v)
        EXPECT_LT(c.distance(P), tol);
    // The hard points are met exactly.
    EXPECT_LT(c.distance(pts.v[0]), 1e-9);
    // Point 20 lies inside the arc at 20 * 6.75 = 135 degrees, so meeting it does not follow from
    // the ends being held. The bound is far below tol, which an ordinary data point could just
    // satisfy.
    EXPECT_LT(c.distance(pts.v[20]), 1e-9);
    // The curve stays in the plane the normals describe.
    for (const auto &P : control_points(bs.get()))
        EXPECT_NEAR(P[2], 0.0, 1e-9);
}

// The codes differ from those of the direction fit: knots out of order or too close give 4 here,
// not 3, and 2 stands for hard points that cannot be matched to the data in sequence.
TEST_F(NormalFit, ArgumentAndMatchingCodes)
{
    Points pts = circle_points(9, M_PI);
    Points stranger({{5, 5, 5}});
    double *in_order[2] = {pts.p[2], pts.p[6]};
    double *reversed[2] = {pts.p[6], pts.p[2]};
    double *outside[1] = {stranger.p[0]};
    double *holed[1] = {nullptr};
    // The first array has two knots for its row with one span, the other two have three for two
    // spans.
    double flat[2] = {0, 1e-11}, back[3] = {0, 2, 1}, nan_kn[3] = {0, std::nan(""), 1};
    const double nan = std::nan("");
    struct Row {
        const char *what;
        int n;
        double **P;
        // The count is judged before the array: -1 and 10 for nine points give 1 although Ph is
        // null as well, while a valid count with a null array gives 2.
        int nh;
        double **Ph;
        double tol;
        int S;
        double *knots;
        int want;
    } rows[] = {
        {"one point", 1, pts.data(), 0, nullptr, 1e-3, 1, nullptr, 1},
        {"no points", 9, nullptr, 0, nullptr, 1e-3, 1, nullptr, 1},
        {"negative nh", 9, pts.data(), -1, nullptr, 1e-3, 1, nullptr, 1},
        {"more hard points than points", 9, pts.data(), 10, nullptr, 1e-3, 1, nullptr, 1},
        {"no span", 9, pts.data(), 0, nullptr, 1e-3, 0, nullptr, 1},
        {"NaN tolerance", 9, pts.data(), 0, nullptr, nan, 1, nullptr, 1},
        {"NaN knot", 9, pts.data(), 0, nullptr, 1e-3, 2, nan_kn, 1},
        {"hard points reversed", 9, pts.data(), 2, reversed, 1e-3, 1, nullptr, 2},
        {"hard point not a data point", 9, pts.data(), 1, outside, 1e-3, 1, nullptr, 2},
        {"null hard point", 9, pts.data(), 1, holed, 1e-3, 1, nullptr, 2},
        {"hard points without their array", 9, pts.data(), 1, nullptr, 1e-3, 1, nullptr, 2},
        {"knots spanning too little", 9, pts.data(), 0, nullptr, 1e-3, 1, flat, 4},
        {"knots going back", 9, pts.data(), 0, nullptr, 1e-3, 2, back, 4},
    };
    for (const Row &r : rows) {
        int err = -7;
        ks_spline *bs = ks_bs_cub_fit_lsq_pts_nmls(r.n, r.P, nullptr, r.nh, r.Ph, nullptr, r.tol,
                                                   0.1, 0.0, r.S, r.knots, &err);
        EXPECT_EQ(bs, nullptr) << r.what;
        EXPECT_EQ(err, r.want) << r.what;
        ks_db_bs(&bs);
    }
    int err = -1;
    // The same two hard points as in the reversed row, now in data order, are accepted. That row
    // therefore fails for the order alone.
    SplinePtr bs(ks_bs_cub_fit_lsq_pts_nmls(9, pts.data(), nullptr, 2, in_order, nullptr, 1e-3,
                                            0.1, 0.0, 1, nullptr, &err));
    EXPECT_NE(bs, nullptr);
    EXPECT_EQ(err, 0);
}

TEST_F(NormalFit, SpanLimitAnswersTheSplineAsItStands)
{
    Points pts = circle_points(5, M_PI);
    int err = -1;
    SplinePtr bs(ks_bs_cub_fit_lsq_pts_nmls(pts.n(), pts.data(), nullptr, 0, nullptr, nullptr, 0.0,
                                            0.1, 1.0, 1, nullptr, &err));
    ASSERT_NE(bs, nullptr);
    // The counterpart of code 6 in the direction fit: the spline is handed out all the same, here
    // with more than 10 spans for five points.
    EXPECT_EQ(err, 7);
    EXPECT_GT(bs->n, 2 * pts.n());
}

TEST(NormalFitMemory, RefusedAllocationsLeaveNothing)
{
    Points pts = circle_points(21, M_PI);
    double up[3] = {0, 0, 1};
    std::vector<double *> N(21, up);
    // One hard point in the middle of the data, at 90 degrees, takes the sweep through the
    // handling of hard points as well. The array of their normals may be null as a whole.
    double *Ph[1] = {pts.p[10]};
    sweep_refusals([&](int *err) {
        return ks_bs_cub_fit_lsq_pts_nmls(pts.n(), pts.data(), N.data(), 1, Ph, nullptr, 1e-3,
                                          1e-2, 0.0, 1, nullptr, err);
    });
}

struct SimpleKnotRefit : BalancedMemoryTest {};

// A clamped cubic over [2, 5] with three spans, two of its knots doubled.
ks_spline *wavy_cubic()
{
    // End knots are listed three times, not four, so the count is control points + degree - 1 = 7
    // + 3 - 1 = 9. The repeated 3 inside the domain is what the refit must replace by simple
    // knots. The caller owns the spline.
    return make_spline(3, 3, {2, 2, 2, 3, 3, 4, 5, 5, 5},
                       {{0, 0, 0}, {1, 2, 0}, {2, -1, 1}, {3, 2, 0}, {4, 0, 1}, {5, 1, 0},
                        {6, 0, 0}});
}

TEST_F(SimpleKnotRefit, SameDomainEndsAndDirectionsWithSimpleKnots)
{
    SplinePtr src(wavy_cubic());
    const double tol = 1e-3;
    int err = -5;
    SplinePtr out(ks_bs_refit_simple_kn(src.get(), 3, tol, &err));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(out->m, 3);
    EXPECT_EQ(out->dim, 3);
    // The refit keeps the source's domain [2, 5], whereas the point fits start theirs at 0.
    EXPECT_DOUBLE_EQ(*out->node0->t, 2.0);
    EXPECT_DOUBLE_EQ(*out->noden->t, 5.0);
    const auto kn = distinct_domain_knots(out.get());
    EXPECT_EQ(static_cast<int>(kn.size()), out->n + 1);
    // The two curves are compared by nearest distance, so the refit may run along the same shape
    // at a different pace.
    const Curve orig(src.get()), fit(out.get());
    const auto cp = control_points(out.get()), cs = control_points(src.get());
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(cp.front()[c], cs.front()[c], 1e-12);
        EXPECT_NEAR(cp.back()[c], cs.back()[c], 1e-12);
    }
    Pt s0(3), f0(3), s1(3), f1(3);
    const size_t k = cp.size(), ks = cs.size();
    for (int c = 0; c < 3; ++c) {
        // The end legs of both control polygons are compared by direction only; their lengths may
        // differ.
        s0[c] = cs[1][c] - cs[0][c];
        f0[c] = cp[1][c] - cp[0][c];
        s1[c] = cs[ks - 1][c] - cs[ks - 2][c];
        f1[c] = cp[k - 1][c] - cp[k - 2][c];
    }
    EXPECT_LT(sine(s0, f0), 1e-9);
    EXPECT_LT(sine(s1, f1), 1e-9);
    // The refit follows the original wherever the samples were taken.
    for (int i = 0; i <= 200; ++i)
        EXPECT_LT(fit.distance(orig.at(2.0 + 3.0 * i / 200)), 2 * tol);
}

TEST_F(SimpleKnotRefit, RefusalsAndCodes)
{
    int err = 42;
    EXPECT_EQ(ks_bs_refit_simple_kn(nullptr, 3, 1e-3, &err), nullptr);
    // A null source is the one refusal here that does not write err, so a caller who wants to
    // recognise it must set err beforehand.
    EXPECT_EQ(err, 42); // untouched
    // This source has dimension 2 and degree 1, and the check does not tell which of the two
    // causes the refusal.
    SplinePtr flat(make_spline(2, 1, {0, 1}, {{0, 0}, {1, 1}}));
    EXPECT_EQ(ks_bs_refit_simple_kn(flat.get(), 3, 1e-3, &err), nullptr);
    EXPECT_EQ(err, -1);
    SplinePtr src(wavy_cubic());
    // Reset before each call, so that the -1 checked next cannot be left over from the previous
    // one.
    err = 42;
    EXPECT_EQ(ks_bs_refit_simple_kn(src.get(), 0, 1e-3, &err), nullptr);
    EXPECT_EQ(err, -1);
    err = 42;
    EXPECT_EQ(ks_bs_refit_simple_kn(src.get(), 3, std::nan(""), &err), nullptr);
    EXPECT_EQ(err, -1);
    // A tolerance no fit meets runs into the span limit: no result.
    err = 42;
    // The direction fit would answer its unfinished spline with code 6 in this case, but the refit
    // passes on neither the spline nor that code.
    EXPECT_EQ(ks_bs_refit_simple_kn(src.get(), 3, 0.0, &err), nullptr);
    EXPECT_EQ(err, -1);
}

TEST(SimpleKnotRefitMemory, RefusedAllocationsLeaveNothing)
{
    // The source is built once, ahead of the sweep, and shared by all its runs. It has degree 2
    // and is refitted at degree 3, so the degree changes too.
    SplinePtr src(make_spline(3, 2, {0, 0, 1, 1}, {{0, 0, 0}, {1, 1, 0}, {2, 0, 1}}));
    sweep_refusals([&](int *err) {
        ks_spline *out = ks_bs_refit_simple_kn(src.get(), 3, 1e-3, err);
        // Stricter than the sweep itself, which asks only for a nonzero code: the refit has -1 as
        // its single failure code.
        if (!out) {
            EXPECT_EQ(*err, -1);
        }
        return out;
    });
}

} // namespace
