// Refinement of a caller's spline, in place, to points with directions and
// normals and to exact constraint data.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "cox_de_boor.h"
#include "least_squares/point_direction_fit.h"
#include "ks_test.h"
#include "core/tolerance.h"
#include "object/point/box.h"
#include "owned_objects.h"
#include "spline_fixtures.h"

namespace {

using Pt = std::vector<double>;

struct Data {
    std::vector<Pt> v;
    std::vector<double *> p;
    std::vector<double> t;
    explicit Data(std::vector<Pt> pts, std::vector<double> params) : v(std::move(pts)), t(std::move(params))
    {
        for (auto &q : v)
            p.push_back(q.data());
    }
    int n() const { return static_cast<int>(v.size()); }
};

double dist(const Pt &A, const Pt &B)
{
    double s = 0.0;
    for (size_t c = 0; c < A.size(); ++c)
        s += (A[c] - B[c]) * (A[c] - B[c]);
    return std::sqrt(s);
}

// The spline's point at x by the basis definition (x inside the domain).
Pt point_at(const ks_spline *bs, double x)
{
    const double a = *bs->node0->t, b = *bs->noden->t;
    x = std::min(std::max(x, a), b - 1e-12 * (b - a));
    std::vector<double> cps;
    for (const auto &P : control_points(bs))
        cps.insert(cps.end(), P.begin(), P.end());
    return CoxDeBoor(spline_knots(bs), bs->m).point(cps, bs->dim, 0, x);
}

// n samples of y = sin(x) on [0, 3] at parameters x.
Data wave(int n)
{
    std::vector<Pt> v;
    std::vector<double> t;
    for (int i = 0; i < n; ++i) {
        const double x = 3.0 * i / (n - 1);
        v.push_back({x, std::sin(x), 0.0});
        t.push_back(x);
    }
    return Data(v, t);
}

// A clamped spline over [a, b] of degree m and the given span count, all
// control points at the origin.
ks_spline *blank(int dim, int m, int spans, double a, double b)
{
    std::vector<double> breaks;
    for (int i = 0; i <= spans; ++i)
        breaks.push_back(a + (b - a) * i / spans);
    return clamped_spline(m, breaks, std::vector<Pt>(static_cast<size_t>(spans + m), Pt(dim, 0.0)));
}

int fit(ks_spline *bs, Data &d, double tol, double **D = nullptr, double **N = nullptr,
        double atol = 0.1, double ctol = 0.1, double w = 0.0)
{
    return ks_bs_fit_lsq_pts_dirs_nmls(bs, d.n(), d.p.data(), D, N, d.t.data(), 0, nullptr, nullptr,
                                       nullptr, nullptr, tol, atol, ctol, w);
}

struct DirsNormalsFit : BalancedMemoryTest {};

TEST_F(DirsNormalsFit, DataAlreadyMetTakeOneSolveAndNoKnot)
{
    // Points of a straight line, tangent directions along it, either sense.
    std::vector<Pt> v;
    std::vector<double> t;
    for (int i = 0; i <= 8; ++i) {
        v.push_back({1.0 + i, 2.0 - 0.5 * i, 0.25 * i});
        t.push_back(i / 8.0);
    }
    Data d(v, t);
    Pt fwd = {1.0, -0.5, 0.25}, bwd = {-1.0, 0.5, -0.25};
    const double len = std::sqrt(1.0 + 0.25 + 0.0625);
    for (auto *u : {&fwd, &bwd})
        for (auto &c : *u)
            c /= len;
    std::vector<double *> D(9, fwd.data());
    D[3] = bwd.data();
    SplinePtr bs(blank(3, 3, 1, 0.0, 1.0));
    add_box(bs.get());
    EXPECT_EQ(fit(bs.get(), d, 1e-6, D.data(), nullptr, 1e-6), 0);
    EXPECT_EQ(bs->n, 1);
    ASSERT_NE(bs->box, nullptr);
    EXPECT_GT(bs->box->min[0], bs->box->max[0]); // marked stale
    EXPECT_EQ(bs->form, -2);
    for (int i = 0; i <= 8; ++i)
        EXPECT_LT(dist(point_at(bs.get(), t[i]), v[i]), 1e-9);
}

TEST_F(DirsNormalsFit, FailingSpansAreHalvedUntilWithinTolerance)
{
    Data d = wave(61);
    SplinePtr bs(blank(3, 3, 1, 0.0, 3.0));
    const double tol = 1e-4;
    EXPECT_EQ(fit(bs.get(), d, tol), 0);
    EXPECT_GT(bs->n, 1);
    // Every knot is the middle of a span of an earlier pass: a dyadic
    // fraction of the domain.
    for (double k : distinct_domain_knots(bs.get())) {
        const double f = k / 3.0 * 1024.0;
        EXPECT_EQ(f, std::round(f)) << k;
    }
    for (int i = 0; i < d.n(); ++i) {
        // The closest point may sit off the point's own parameter.
        double best = 1e9;
        for (int j = -50; j <= 50; ++j)
            best = std::min(best, dist(point_at(bs.get(), d.t[i] + j * 1e-4), d.v[i]));
        EXPECT_LT(best, tol) << i;
    }
}

TEST_F(DirsNormalsFit, NormalsHoldTheTangentInTheirPlane)
{
    Data d = wave(41);
    Pt up = {0, 0, 1};
    std::vector<double *> N(41, up.data());
    SplinePtr bs(blank(3, 3, 2, 0.0, 3.0));
    EXPECT_EQ(fit(bs.get(), d, 1e-3, nullptr, N.data(), 0.1, 1e-6), 0);
    for (const auto &P : control_points(bs.get()))
        EXPECT_NEAR(P[2], 0.0, 1e-9);
}

TEST_F(DirsNormalsFit, MoreHardConditionsThanControlPointsSplitEverySpan)
{
    // Five hard points on a bent line for a two-span polyline (three
    // control points): every span splits, then the fit is exact.
    Data soft({{0, 0}}, {0.0});
    std::vector<Pt> hv = {{0, 0}, {1, 2}, {2, 0}, {3, 2}, {4, 0}};
    std::vector<double *> Ph;
    for (auto &q : hv)
        Ph.push_back(q.data());
    double th[5] = {0, 0.25, 0.5, 0.75, 1.0};
    SplinePtr bs(blank(2, 1, 2, 0.0, 1.0));
    EXPECT_EQ(ks_bs_fit_lsq_pts_dirs_nmls(bs.get(), 0, soft.p.data(), nullptr, nullptr, nullptr, 5,
                                          Ph.data(), nullptr, nullptr, th, 1e-6, 0.1, 0.1, 0.0),
              0);
    EXPECT_EQ(distinct_domain_knots(bs.get()), (std::vector<double>{0, 0.25, 0.5, 0.75, 1.0}));
    const auto cp = control_points(bs.get());
    ASSERT_EQ(cp.size(), 5u);
    for (int i = 0; i < 5; ++i)
        expect_near_all(cp[i], hv[i], 1e-12);
}

TEST_F(DirsNormalsFit, SpanLimitCountsTheStartingSpans)
{
    Data d = wave(10);
    // 120 spans, above the 100 of a fit to fewer than 50 points.
    SplinePtr many(blank(3, 1, 120, 0.0, 3.0));
    // (Smoothing pins the control points of the spans without data.)
    EXPECT_EQ(fit(many.get(), d, 1.0, nullptr, nullptr, 0.1, 0.1, 1.0), 0);
    EXPECT_EQ(many->n, 120);
    SplinePtr again(blank(3, 1, 120, 0.0, 3.0));
    EXPECT_EQ(fit(again.get(), d, 0.0, nullptr, nullptr, 0.1, 0.1, 1.0), 4);
    EXPECT_EQ(again->n, 121);
    // The pass-bounded form keeps its limit of 100: over it after the first
    // span of the first pass.
    SplinePtr bounded(blank(3, 1, 120, 0.0, 3.0));
    EXPECT_EQ(ks_bs_fit_lsq_pts_dirs_nmls1(bounded.get(), 5, d.n(), d.p.data(), nullptr, nullptr,
                                           d.t.data(), 0, nullptr, nullptr, nullptr, nullptr, 1.0,
                                           0.1, 0.1, 1.0),
              4);
    // A tolerance of 0 splits until the limit of 100 spans.
    SplinePtr one(blank(3, 3, 1, 0.0, 3.0));
    EXPECT_EQ(fit(one.get(), d, 0.0, nullptr, nullptr, 0.1, 0.1, 1.0), 4);
    EXPECT_GT(one->n, 100);
}

TEST_F(DirsNormalsFit, PassBoundedForm)
{
    Data d = wave(31);
    SplinePtr bs(blank(3, 3, 1, 0.0, 3.0));
    const auto before = control_points(bs.get());
    for (int maxp : {0, -3}) {
        EXPECT_EQ(ks_bs_fit_lsq_pts_dirs_nmls1(bs.get(), maxp, d.n(), d.p.data(), nullptr, nullptr,
                                               d.t.data(), 0, nullptr, nullptr, nullptr, nullptr,
                                               1e-5, 0.1, 0.1, 0.0),
                  0);
        EXPECT_EQ(control_points(bs.get()), before) << maxp; // no solve
    }
    // One pass: one solve and the first round of splits.
    EXPECT_EQ(ks_bs_fit_lsq_pts_dirs_nmls1(bs.get(), 1, d.n(), d.p.data(), nullptr, nullptr,
                                           d.t.data(), 0, nullptr, nullptr, nullptr, nullptr, 1e-5,
                                           0.1, 0.1, 0.0),
              0);
    EXPECT_EQ(bs->n, 2);
}

TEST_F(DirsNormalsFit, RefusesBadArguments)
{
    Data d = wave(5);
    SplinePtr bs(blank(3, 3, 1, 0.0, 3.0));
    SplinePtr wide(blank(4, 3, 1, 0.0, 3.0));
    SplinePtr empty(blank(3, 1, 1, 1.0, 1.0));
    const auto before = control_points(bs.get());
    Data nan_pt({{0, 0, 0}, {1, std::nan(""), 0}, {2, 0, 0}}, {0, 1, 2});
    std::vector<double> nan_t = d.t;
    nan_t[2] = std::numeric_limits<double>::infinity();
    Pt nan_dir = {std::nan(""), 0, 0};
    std::vector<double *> D(5, nullptr);
    D[1] = nan_dir.data();
    const double nan = std::nan("");
    struct Row {
        const char *what;
        ks_spline *bs;
        int n;
        double **P;
        double **D;
        double *t;
        int nh;
        double *th;
        double tol, atol;
    } rows[] = {
        {"no spline", nullptr, 5, d.p.data(), nullptr, d.t.data(), 0, nullptr, 1e-3, 0.1},
        {"no points", bs.get(), 5, nullptr, nullptr, d.t.data(), 0, nullptr, 1e-3, 0.1},
        {"one point, one hard", bs.get(), 1, d.p.data(), nullptr, d.t.data(), 1, d.t.data(), 1e-3, 0.1},
        {"negative count", bs.get(), -2, d.p.data(), nullptr, d.t.data(), 2, d.t.data(), 1e-3, 0.1},
        {"points without parameters", bs.get(), 5, d.p.data(), nullptr, nullptr, 0, nullptr, 1e-3, 0.1},
        {"hard data without parameters", bs.get(), 5, d.p.data(), nullptr, d.t.data(), 2, nullptr, 1e-3, 0.1},
        {"four coordinates", wide.get(), 5, d.p.data(), nullptr, d.t.data(), 0, nullptr, 1e-3, 0.1},
        {"empty domain", empty.get(), 5, d.p.data(), nullptr, d.t.data(), 0, nullptr, 1e-3, 0.1},
        {"NaN tolerance", bs.get(), 5, d.p.data(), nullptr, d.t.data(), 0, nullptr, nan, 0.1},
        {"NaN angle tolerance", bs.get(), 5, d.p.data(), nullptr, d.t.data(), 0, nullptr, 1e-3, nan},
        {"NaN point", bs.get(), 3, nan_pt.p.data(), nullptr, nan_pt.t.data(), 0, nullptr, 1e-3, 0.1},
        {"infinite parameter", bs.get(), 5, d.p.data(), nullptr, nan_t.data(), 0, nullptr, 1e-3, 0.1},
        {"NaN direction", bs.get(), 5, d.p.data(), D.data(), d.t.data(), 0, nullptr, 1e-3, 0.1},
    };
    for (const Row &r : rows) {
        EXPECT_EQ(ks_bs_fit_lsq_pts_dirs_nmls(r.bs, r.n, r.P, r.D, nullptr, r.t, r.nh, r.P, nullptr,
                                              nullptr, r.th, r.tol, r.atol, 0.1, 0.0),
                  1)
            << r.what;
        EXPECT_EQ(ks_bs_fit_lsq_pts_dirs_nmls1(r.bs, 3, r.n, r.P, r.D, nullptr, r.t, r.nh, r.P,
                                               nullptr, nullptr, r.th, r.tol, r.atol, 0.1, 0.0),
                  1)
            << r.what;
    }
    EXPECT_EQ(control_points(bs.get()), before);
}

TEST(DirsNormalsFitMemory, RefusedAllocationsFailAndLeaveNothing)
{
    Data d = wave(21);
    std::vector<double> ref_knots;
    std::vector<std::vector<double>> ref_cps;
    {
        SplinePtr bs(blank(3, 3, 1, 0.0, 3.0));
        ASSERT_EQ(fit(bs.get(), d, 1e-3), 0);
        ref_knots = spline_knots(bs.get());
        ref_cps = control_points(bs.get());
    }
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        ks_spline *bs = blank(3, 3, 1, 0.0, 3.0);
        mem.fail_once(k);
        const int r = fit(bs, d, 1e-3);
        const bool refused = mem.refusals() > 0;
        mem.fail_once(-1);
        if (r == 0) {
            // A refusal that a service's cache made up for: the fit is whole.
            EXPECT_EQ(spline_knots(bs), ref_knots) << k;
            EXPECT_EQ(control_points(bs), ref_cps) << k;
        } else {
            EXPECT_EQ(r, 2) << k;
            EXPECT_TRUE(refused) << k;
            // The spline is still a spline over its domain.
            EXPECT_GE(bs->n, 1) << k;
            EXPECT_EQ(*bs->node0->t, 0.0) << k;
            EXPECT_EQ(*bs->noden->t, 3.0) << k;
        }
        ks_db_bs(&bs);
        EXPECT_EQ(mem.live(), 0u) << k;
        if (!refused)
            break;
    }
}

} // namespace
