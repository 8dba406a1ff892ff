#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "closest_point_bench_set.h"
#include "curve/editing/curve_edit.h"
#include "curve/procedural/procedural_spline.h"
#include "object/model/derived_data.h"
#include "ks_test.h"
#include "form_switch.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/spline/spline_record.h"
#include "core/tolerance.h"
#include "object/model/temp_pools.h"
#include "query/curve_closest/curve_closest_point.h"
#include "query/curve_closest/spline_closest_point.h"
#include "query/curve_closest/closest_point_internal.h"
#include "eval/knot_insertion.h"
#include "spline_fixtures.h"

namespace {

double dist_at(ks_spline *bs, double t, const double *P)
{
    double X[3] = {0, 0, 0};
    EXPECT_GE(ks_eval1_0(t, bs, X), 0);
    double q = 0.0;
    for (int e = 0; e < bs->dim; ++e)
        q += (X[e] - P[e]) * (X[e] - P[e]);
    return std::sqrt(q);
}

// The non-empty spans' ends along the domain.
std::vector<double> breaks(const ks_spline *bs)
{
    std::vector<double> b;
    for (const ks_cnode *c = bs->node0;; c = c->next) {
        if (b.empty() || *c->t != b.back())
            b.push_back(*c->t);
        if (c == bs->noden)
            break;
    }
    return b;
}

// Golden-section minimum of f over [lo, hi] after iters narrowings.
template <class F> double golden_min(F f, double lo, double hi, int iters)
{
    const double g = (std::sqrt(5.0) - 1) / 2;
    double x1 = hi - g * (hi - lo), x2 = lo + g * (hi - lo);
    double f1 = f(x1), f2 = f(x2);
    for (int it = 0; it < iters; ++it) {
        if (f1 < f2) {
            hi = x2;
            x2 = x1;
            f2 = f1;
            x1 = hi - g * (hi - lo);
            f1 = f(x1);
        } else {
            lo = x1;
            x1 = x2;
            f1 = f2;
            x2 = lo + g * (hi - lo);
            f2 = f(x2);
        }
    }
    return std::min(f1, f2);
}

// Golden-section minimum of the distance over [lo, hi].
double golden(ks_spline *bs, const double *P, double lo, double hi)
{
    return golden_min([&](double x) { return dist_at(bs, x, P); }, lo, hi, 80);
}

// Global nearest distance by brute force: dense samples in every span, then
// golden-section refinement of every sampled local minimum near the best,
// and of both sides of every knot (where the distance may have a corner).
double brute_nearest(ks_spline *bs, const double *P, int per_span = 64, double margin = 1e300)
{
    const std::vector<double> b = breaks(bs);
    std::vector<double> ts, ds;
    std::vector<bool> knot;
    for (size_t i = 0; i + 1 < b.size(); ++i)
        for (int k = 0; k < per_span; ++k) {
            ts.push_back(b[i] + (b[i + 1] - b[i]) * k / per_span);
            knot.push_back(k == 0);
        }
    ts.push_back(b.back());
    knot.push_back(true);
    for (double t : ts)
        ds.push_back(dist_at(bs, t, P));
    const double best_sample = *std::min_element(ds.begin(), ds.end());
    double best = best_sample;
    const int n = static_cast<int>(ts.size());
    for (int i = 0; i < n; ++i) {
        const bool local = !((i > 0 && ds[i] > ds[i - 1]) || (i + 1 < n && ds[i] > ds[i + 1]));
        if (!local && !knot[i])
            continue;
        for (int side : {-1, 1}) {
            const int j = i + side;
            if (j < 0 || j >= n || std::min(ds[i], ds[j]) > best_sample + margin)
                continue;
            best = std::min(best, golden(bs, P, std::min(ts[i], ts[j]), std::max(ts[i], ts[j])));
        }
    }
    return best;
}

struct RandomSpline {
    int dim, m, rat, form;
};

ks_spline *shaped_spline(std::mt19937 &rng, const RandomSpline &k);

// A random spline: clamped open or closed, or periodic; rational in either
// storage form with weights in [0.3, 3]; interior knots possibly repeated.
ks_spline *random_spline(std::mt19937 &rng, RandomSpline &k)
{
    k.dim = 2 + static_cast<int>(rng() % 2);
    k.m = 1 + static_cast<int>(rng() % 5);
    const int r = static_cast<int>(rng() % 3);
    k.rat = r == 0 ? 0 : (r == 1 ? 1 : -1);
    k.form = static_cast<int>(rng() % 3);
    if (k.form == 2 && k.m == 1)
        k.form = 0;
    return shaped_spline(rng, k);
}

// The c-th spline of a run that alternates cubic 3-D splines without
// weights (the shape the tables serve on their own road), open, closed and
// periodic in turn, with random_spline's.
ks_spline *cubic_or_random_spline(std::mt19937 &rng, int c, RandomSpline &k)
{
    if (c % 2 != 0)
        return random_spline(rng, k);
    k.dim = 3;
    k.m = 3;
    k.rat = 0;
    k.form = c / 2 % 3;
    return shaped_spline(rng, k);
}

// A random spline of the shape k names (dim, degree, storage form of the
// weights and form), otherwise drawn as random_spline draws it.
ks_spline *shaped_spline(std::mt19937 &rng, const RandomSpline &k)
{
    return random_form_spline(rng, k.dim, k.m, k.rat, k.form, 13);
}

std::vector<double> random_query(std::mt19937 &rng, ks_spline *bs, int which)
{
    std::uniform_real_distribution<double> U(0.0, 1.0);
    std::vector<double> Q(3, 0.0);
    if (which % 3 == 0) {
        for (int e = 0; e < bs->dim; ++e)
            Q[e] = U(rng) * 14.0 - 7.0;
        return Q;
    }
    // On or just off the curve.
    const double a = *bs->node0->t, b = *bs->noden->t;
    EXPECT_GE(ks_eval1_0(a + (b - a) * U(rng), bs, Q.data()), 0);
    if (which % 3 == 2)
        for (int e = 0; e < bs->dim; ++e)
            Q[e] += (U(rng) - 0.5) * 0.5;
    return Q;
}

TEST(ClosestPointOnSplines, RandomSplinesMatchABruteForceSearch)
{
    std::mt19937 rng(4242);
    for (int c = 0; c < 200; ++c) {
        RandomSpline k;
        ks_spline *bs = random_spline(rng, k);
        ASSERT_NE(bs, nullptr);
        ASSERT_NE(ks_box(bs), nullptr);
        for (int q = 0; q < 6; ++q) {
            const std::vector<double> P = random_query(rng, bs, q);
            double t = 1e300;
            int err = 7;
            ASSERT_EQ(ks_cls_pt_bs(bs, P.data(), &t, &err), 1);
            EXPECT_EQ(err, 0);
            ASSERT_GE(t, *bs->node0->t);
            ASSERT_LE(t, *bs->noden->t);
            // The cursor names a span holding t.
            EXPECT_LE(*bs->node->t, t);
            EXPECT_GE(*bs->node->next->t, t);
            const double mine = dist_at(bs, t, P.data());
            const double truth = brute_nearest(bs, P.data());
            EXPECT_NEAR(mine, truth, 1e-9) << "case " << c << " query " << q << " dim " << k.dim
                                           << " m " << k.m << " rat " << k.rat << " form "
                                           << k.form << " n " << bs->n;
        }
        ks_db_bs(&bs);
    }
}

TEST(ClosestPointOnSplines, RandomCurvesMatchABruteForceSearch)
{
    std::mt19937 rng(777);
    for (int c = 0; c < 30; ++c) {
        const int count = 1 + static_cast<int>(rng() % 13);
        std::vector<ks_spline *> parts;
        RandomSpline k;
        ks_spline *first = random_spline(rng, k);
        const int dim = k.dim;
        parts.push_back(first);
        while (static_cast<int>(parts.size()) < count) {
            ks_spline *s = random_spline(rng, k);
            if (k.dim != dim) {
                ks_db_bs(&s);
                continue;
            }
            parts.push_back(s);
        }
        ks_curve *crv = ks_bld_crv(dim);
        for (ks_spline *s : parts)
            ks_crv_app_bs(crv, s);
        ASSERT_EQ(crv->nbs, count);
        for (int q = 0; q < 4; ++q) {
            const std::vector<double> P = random_query(rng, parts[rng() % parts.size()], q);
            double truth = 1e300;
            for (ks_spline *s : parts)
                truth = std::min(truth, brute_nearest(s, P.data(), 48));
            double t = 1e300;
            int err = 7;
            ASSERT_EQ(ks_cls_pt_crv(crv, P.data(), &t, &err), 1);
            EXPECT_EQ(err, 0);
            ASSERT_TRUE(std::find(parts.begin(), parts.end(), crv->bs) != parts.end());
            EXPECT_NEAR(dist_at(crv->bs, t, P.data()), truth, 1e-9) << c << " " << q;
        }
        ks_db_crv(&crv);
    }
}

// The benchmark curve as cubic polynomials per span, Taylor coefficients
// about each span's middle from the evaluator: a fast stand-in for it in the
// brute-force search over 10^5 queries.
struct CubicPieces {
    std::vector<double> lo, hi, mid;
    std::vector<double> coef; // per span: 4 coefficients of 3 coordinates
    explicit CubicPieces(ks_spline *bs)
    {
        const std::vector<double> b = breaks(bs);
        for (size_t i = 0; i + 1 < b.size(); ++i) {
            lo.push_back(b[i]);
            hi.push_back(b[i + 1]);
            const double c = 0.5 * (b[i] + b[i + 1]);
            mid.push_back(c);
            double D[4][3];
            double *out[4] = {D[0], D[1], D[2], D[3]};
            EXPECT_GE(ks_eval1_n(c, bs, 0, 3, out), 0);
            const double fact[4] = {1, 1, 2, 6};
            for (int k = 0; k < 4; ++k)
                for (int e = 0; e < 3; ++e)
                    coef.push_back(D[k][e] / fact[k]);
        }
    }
    double dist(int span, double t, const double *P) const
    {
        const double x = t - mid[span];
        const double *a = coef.data() + 12 * span;
        double q = 0.0;
        for (int e = 0; e < 3; ++e) {
            const double v = ((a[9 + e] * x + a[6 + e]) * x + a[3 + e]) * x + a[e];
            q += (v - P[e]) * (v - P[e]);
        }
        return std::sqrt(q);
    }
    // Samples in every span, golden-section refinement of the sampled
    // local minima within margin of the best sample.  The curve is C2, so
    // the distance has no corners.
    double nearest(const double *P, int per_span, double margin) const
    {
        const int spans = static_cast<int>(lo.size());
        std::vector<double> ts, ds;
        std::vector<int> sp;
        for (int s = 0; s < spans; ++s)
            for (int k = 0; k <= per_span; ++k) {
                if (k == per_span && s + 1 < spans)
                    break;
                ts.push_back(lo[s] + (hi[s] - lo[s]) * k / per_span);
                sp.push_back(s);
                ds.push_back(dist(s, ts.back(), P));
            }
        const double best_sample = *std::min_element(ds.begin(), ds.end());
        double best = best_sample;
        const int n = static_cast<int>(ts.size());
        for (int i = 0; i < n; ++i) {
            if ((i > 0 && ds[i] > ds[i - 1]) || (i + 1 < n && ds[i] > ds[i + 1]) ||
                ds[i] > best_sample + margin)
                continue;
            for (int side : {-1, 1}) {
                const int j = i + side;
                if (j < 0 || j >= n)
                    continue;
                // Knots are samples, so neighbouring samples lie in the span
                // of the earlier one.
                const int s = sp[std::min(i, j)];
                const double a = std::min(ts[i], ts[j]), b = std::max(ts[i], ts[j]);
                best = std::min(
                    best, golden_min([&](double x) { return dist(s, x, P); }, a, b, 70));
            }
        }
        return best;
    }
};

// Every query of the benchmark set finds the global nearest point.
TEST(ClosestPointOnSplines, EveryBenchmarkQueryIsTheGlobalNearest)
{
    std::mt19937 rng(cls_bench::kSeed);
    ks_spline *bs = cls_bench::cubic20(rng);
    const std::vector<double> Q = cls_bench::queries(rng);
    ASSERT_NE(ks_box(bs), nullptr);
    const CubicPieces pieces(bs);
    int misses = 0;
    for (int i = 0; i < cls_bench::kQueries; ++i) {
        const double *P = Q.data() + 3 * i;
        double t = 0.0;
        int err = 0;
        ASSERT_EQ(ks_cls_pt_bs(bs, P, &t, &err), 1);
        const double mine = dist_at(bs, t, P);
        // Span length about 3: samples 0.1 apart, so a sampled basin more
        // than 0.2 above the best sample cannot hold the nearest point.
        const double truth = pieces.nearest(P, 32, 0.2);
        if (std::fabs(mine - truth) > 1e-9 && ++misses < 10)
            ADD_FAILURE() << "query " << i << ": " << mine << " vs " << truth;
    }
    EXPECT_EQ(misses, 0);
    ks_db_bs(&bs);
}

// A half circle of radius R of two rational quadratic quarters (a double
// knot at 1).
ks_spline *half_circle(int rat, double R = 1.0)
{
    const double r = std::sqrt(0.5);
    const double P[5][3] = {{1, 0, 1}, {1, 1, r}, {0, 1, 1}, {-1, 1, r}, {-1, 0, 1}};
    std::vector<double> flat;
    for (const auto &p : P) {
        for (int e = 0; e < 2; ++e)
            flat.push_back(rat == -1 ? R * p[e] * p[2] : R * p[e]);
        flat.push_back(p[2]);
    }
    return make_spline(2, 2, rat, 0, {0, 0, 1, 1, 2, 2}, flat);
}

TEST(ClosestPointOnSplines, CentreOfACircularArcAnswersTheFirstSpanExamined)
{
    for (int rat : {1, -1}) {
        ks_spline *bs = half_circle(rat);
        ASSERT_NE(bs, nullptr);
        const double C[2] = {0, 0};
        // Both span boxes touch the centre (bound 0); the heap order of two
        // equal keys puts the second span first, and its polynomial
        // vanishes, so its start knot is the answer.
        double t = -1;
        int err = 3;
        ASSERT_EQ(ks_cls_pt_bs(bs, C, &t, &err), 1);
        EXPECT_EQ(t, 1.0) << rat;
        EXPECT_EQ(err, 0);
        EXPECT_EQ(*bs->node->t, 1.0);
        // A point off the centre has a single nearest point.
        const double Q[2] = {0.3, 0.4};
        ASSERT_EQ(ks_cls_pt_bs(bs, Q, &t, &err), 1);
        double X[2];
        ASSERT_GE(ks_eval1_0(t, bs, X), 0);
        EXPECT_NEAR(X[0], 0.6, 1e-12);
        EXPECT_NEAR(X[1], 0.8, 1e-12);
        ks_db_bs(&bs);
    }
    // Whatever the radius, the polynomial of every span vanishes for the
    // centre: only span starts are offered.
    for (double R : {1e-7, 1e-3, 1.0, 1e3, 1e7})
        for (int rat : {1, -1}) {
            ks_spline *bs = half_circle(rat, R);
            const double C[2] = {0, 0};
            double t = -1;
            int err = 0;
            ASSERT_EQ(ks_cls_pt_bs(bs, C, &t, &err), 1);
            EXPECT_EQ(t, 1.0) << R << " " << rat;
            ks_db_bs(&bs);
        }
}

TEST(ClosestPointOnSplines, DegenerateSpanAnswersItsStart)
{
    ks_spline *bs = make_spline(2, 2, 0, 0, {2, 2, 3, 3}, {1, 1, 1, 1, 1, 1});
    const double P[2] = {4, 5};
    double t = -1;
    int err = 0;
    ASSERT_EQ(ks_cls_pt_bs(bs, P, &t, &err), 1);
    EXPECT_EQ(t, 2.0);
    ks_db_bs(&bs);
}

// A point exactly on the shared knot point of two straight spans: the span
// examined first keeps it (equal distances later are not taken).
TEST(ClosestPointOnSplines, EqualDistancesKeepTheFirstSpan)
{
    ks_spline *bs = make_spline(2, 1, 0, 0, {0, 1, 2}, {0, 0, 1, 0, 2, 0});
    const double P[2] = {1, 1};
    double t = -1;
    int err = 0;
    ASSERT_EQ(ks_cls_pt_bs(bs, P, &t, &err), 1);
    EXPECT_EQ(t, 1.0);
    ks_db_bs(&bs);
}

TEST(ClosestPointOnSplines, BoundKeepsEverythingWhenNothingIsCloser)
{
    std::mt19937 rng(5);
    RandomSpline k;
    ks_spline *bs = random_spline(rng, k);
    ks_curve *crv = ks_bld_crv(k.dim);
    ks_crv_app_bs(crv, bs);
    const double P[3] = {40, 40, 40};
    double d2 = 1.0, t = 123.0;
    int err = 0;
    ks_spline *cursor = crv->bs = nullptr;
    EXPECT_EQ(ks_cls_crv(crv, nullptr, nullptr, P, &d2, &t, &err), 0);
    EXPECT_EQ(d2, 1.0);
    EXPECT_EQ(t, 123.0);
    EXPECT_EQ(crv->bs, cursor);
    EXPECT_EQ(ks_cls_bs(bs, nullptr, nullptr, P, &d2, &t, &err), 0);
    EXPECT_EQ(ks_cls_sp(bs, nullptr, nullptr, P, &d2, &t, &err), 0);
    EXPECT_EQ(d2, 1.0);
    EXPECT_EQ(t, 123.0);
    // With no distance known the same call finds the point.
    d2 = -2.0;
    EXPECT_EQ(ks_cls_crv(crv, nullptr, nullptr, P, &d2, &t, &err), 1);
    EXPECT_EQ(crv->bs, bs);
    EXPECT_NEAR(std::sqrt(d2), dist_at(bs, t, P), 1e-12);
    ks_db_crv(&crv);
}

TEST(ClosestPointOnSplines, FeetOfPerpendiculars)
{
    // The segment (0,0)-(4,0) over [0, 4]: the foot from Q = (1, 3) is t = 1
    // whatever P.
    ks_spline *seg = make_spline(2, 1, 0, 0, {0, 4}, {0, 0, 4, 0});
    ks_curve *crv = ks_bld_crv(2);
    ks_crv_app_bs(crv, seg);
    const double Q[2] = {1, 3}, P[2] = {3.5, 0};
    double t = -1;
    int err = 4;
    EXPECT_EQ(ks_cls_nrm_bs(seg, Q, P, &t, &err), 1);
    EXPECT_NEAR(t, 1.0, 1e-14);
    EXPECT_EQ(err, 0);
    t = -1;
    EXPECT_EQ(ks_cls_nrm_crv(crv, Q, P, &t, &err), 1);
    EXPECT_NEAR(t, 1.0, 1e-14);
    // No foot from beyond the end: 0, t and the cursor unchanged.
    const double far[2] = {9, 3};
    crv->bs = nullptr;
    t = 77;
    EXPECT_EQ(ks_cls_nrm_crv(crv, far, P, &t, &err), 0);
    EXPECT_EQ(t, 77.0);
    EXPECT_EQ(crv->bs, nullptr);
    ks_db_crv(&crv);

    // A half circle: the feet from a point off the centre are the nearest
    // and the farthest points; the one nearest P is taken.
    ks_spline *arc = half_circle(1);
    const double Q2[2] = {0.6, 0.8}, P2[2] = {-1, -1};
    ASSERT_EQ(ks_cls_nrm_bs(arc, Q2, P2, &t, &err), 1);
    double X[2];
    ASSERT_GE(ks_eval1_0(t, arc, X), 0);
    EXPECT_NEAR(X[0], 0.6, 1e-12);
    EXPECT_NEAR(X[1], 0.8, 1e-12);
    // From the centre every point is a foot: the default candidates of P.
    const double C[2] = {0, 0}, P3[2] = {-0.6, 0.9};
    ASSERT_EQ(ks_cls_nrm_bs(arc, C, P3, &t, &err), 1);
    ASSERT_GE(ks_eval1_0(t, arc, X), 0);
    EXPECT_NEAR(std::hypot(X[0] - P3[0], X[1] - P3[1]), std::hypot(0.6, 0.9) - 1, 1e-12);
    ks_db_bs(&arc);
}

// A cubic span in power form: c(s) = (s, s^2) over [0, 1], and the same
// coefficients read over the knots [2, 4].
ks_spline *power_span(int ctype, double a, double b)
{
    ks_spline *pw = ks_Bez_get(2, 0, ctype, 2);
    const double coef[3][2] = {{0, 0}, {1, 0}, {0, 1}};
    ks_cnode *c = pw->node0;
    for (int i = 0; i < 3; ++i, c = c->next)
        for (int e = 0; e < 2; ++e)
            c->Pw[e] = coef[i][e];
    *pw->node0->t = a;
    *pw->noden->t = b;
    pw->ctype = ctype;
    return pw;
}

TEST(ClosestPointOnSplines, PowerFormSpans)
{
    ks_spline *pw = power_span(KS_POWER01, 0, 1);
    // Feet from (0, 1) on the parabola y = x^2: x = 0 and x = sqrt(1/2).
    const double P[2] = {0, 1};
    double roots[8];
    const double range[2] = {0, 1};
    ASSERT_EQ(ks_prp_pow(P, pw, range, roots), 2);
    EXPECT_NEAR(roots[0], 0.0, 1e-12);
    EXPECT_NEAR(roots[1], std::sqrt(0.5), 1e-12);
    double t = -1;
    EXPECT_EQ(ks_cls_pt_pow(pw, P, &t), 1);
    EXPECT_NEAR(t, std::sqrt(0.5), 1e-12);
    // A bound closer than every candidate: nothing.
    double d2 = 0.1;
    t = -1;
    EXPECT_EQ(ks_cls_pow(pw, nullptr, nullptr, P, &d2, &t), 0);
    EXPECT_EQ(t, -1.0);
    ks_Bez_ret(&pw);

    pw = power_span(KS_POWER, 2, 4);
    const double r2[2] = {2, 4};
    ASSERT_EQ(ks_prp_pow(P, pw, r2, roots), 2);
    EXPECT_NEAR(roots[1], 2 + 2 * std::sqrt(0.5), 1e-12);
    ASSERT_EQ(ks_cls_pt_powab(pw, P, &t), 1);
    EXPECT_NEAR(t, 2 + 2 * std::sqrt(0.5), 1e-12);
    EXPECT_EQ(pw->ctype, KS_POWER);
    EXPECT_EQ(*pw->node0->t, 2.0);
    EXPECT_EQ(*pw->noden->t, 4.0);
    // A straight span seen from a point on its line: (c - P).c' is linear.
    ks_Bez_ret(&pw);
}

// An exact circle of radius 2 by angle, over a power-form span whose own
// coefficients are a rough chord.
int circle_eval(double t, int nd, ks_spline *, double **P)
{
    if (P[0]) {
        P[0][0] = 2 * std::cos(t);
        P[0][1] = 2 * std::sin(t);
    }
    if (nd >= 1 && P[1]) {
        P[1][0] = -2 * std::sin(t);
        P[1][1] = 2 * std::cos(t);
    }
    return 0;
}

TEST(ClosestPointOnSplines, ProceduralPowerSpansUseTheExactCurve)
{
    ks_spline *pw = power_span(KS_POWER, 0, 1.5);
    ks_prc_bs *rec = ks_prc_bs_bld(pw, 0, 0, nullptr, nullptr, circle_eval, nullptr);
    ASSERT_NE(rec, nullptr);
    ASSERT_EQ(ks_sub_str_add(&pw->sub, rec, 23, sizeof(ks_prc_bs), 2), 1);
    ASSERT_EQ(ks_q_bs_prc(pw), 1);
    const double P[2] = {3 * std::cos(0.3), 3 * std::sin(0.3)};
    double t = -1;
    ASSERT_EQ(ks_cls_pt_powab(pw, P, &t), 1);
    EXPECT_NEAR(t, 0.3, 1e-7);
    // ks_prp_pow reads the range as fractions of [0, 1.5] and answers them.
    double roots[99];
    const double range[2] = {0, 1};
    ASSERT_GE(ks_prp_pow(P, pw, range, roots), 1);
    EXPECT_NEAR(roots[0], 0.3 / 1.5, 1e-7);
    ks_sub_str_clr(&pw->sub);
    ks_Bez_ret(&pw);
}

TEST(ClosestPointOnSplines, ParameterPastTheEndIsClamped)
{
    // Knots whose width does not round-trip: the end candidate maps to at
    // most the end knot.
    const double a = 0.1, b = 0.7;
    ks_spline *bs = make_spline(2, 1, 0, 0, {a, b}, {0, 0, 1, 0});
    const double P[2] = {5, 0};
    double t = -1;
    int err = 0;
    ASSERT_EQ(ks_cls_pt_bs(bs, P, &t, &err), 1);
    EXPECT_EQ(t, b);
    ks_db_bs(&bs);
}

TEST(ClosestPointOnSplines, ManySpansAndSplinesUseTheAllocator)
{
    std::mt19937 rng(99);
    RandomSpline k;
    ks_spline *bs = nullptr;
    do {
        if (bs)
            ks_db_bs(&bs);
        bs = random_spline(rng, k);
    } while (bs->n < 11);
    ASSERT_NE(ks_box(bs), nullptr);
    const double P[3] = {1, 2, 0.5};
    double t0 = 0;
    int err = 0;
    ASSERT_EQ(ks_cls_pt_bs(bs, P, &t0, &err), 1);
    {
        // A fresh search (no span table kept) needs the work arrays.
        ks__cls_span_table_clear();
        KsCountingMemory mem;
        mem.fail_once(0);
        double t = -5;
        err = 0;
        EXPECT_EQ(ks_cls_pt_bs(bs, P, &t, &err), 0) << "work arrays refused";
        EXPECT_EQ(err, 1);
        EXPECT_EQ(t, -5.0);
        mem.fail_once(-1);
        EXPECT_EQ(ks_cls_pt_bs(bs, P, &t, &err), 1);
        EXPECT_EQ(err, 0);
        EXPECT_EQ(t, t0);
        EXPECT_EQ(mem.allocations(), mem.frees());
    }
    ks_db_bs(&bs);
}

TEST(ClosestPointOnSplines, WorkAreaLimitsAreChecked)
{
    // Dimension 4 and degree 51 lie beyond the fixed work areas.
    ks_spline *d4 = make_spline(4, 1, 0, 0, {0, 1}, {0, 0, 0, 0, 1, 1, 1, 1});
    const double P[4] = {0, 0, 0, 0};
    double t = -1;
    int err = 0;
    EXPECT_EQ(ks_cls_pt_bs(d4, P, &t, &err), 0);
    EXPECT_EQ(err, 1);
    EXPECT_EQ(t, -1.0);
    ks_db_bs(&d4);
    std::vector<double> knots, pts;
    for (int i = 0; i < 51; ++i)
        knots.push_back(0);
    for (int i = 0; i < 51; ++i)
        knots.push_back(1);
    for (int i = 0; i < 52; ++i) {
        pts.push_back(i);
        pts.push_back(0);
    }
    ks_spline *high = make_spline(2, 51, 0, 0, knots, pts);
    ASSERT_NE(high, nullptr);
    err = 0;
    EXPECT_EQ(ks_cls_pt_bs(high, P, &t, &err), 0);
    EXPECT_EQ(err, 1);
    ks_db_bs(&high);
}

} // namespace

// Repeated queries of one spline reuse its converted spans.  The answers
// must be those of a fresh search, bit for bit, and an edit of the spline
// in place must be seen at once.
namespace {

struct Answer {
    int found;
    double t;
    const ks_cnode *node;
};

Answer ask(ks_spline *bs, const double *P)
{
    Answer a{0, -7.0, nullptr};
    int err = 5;
    a.found = ks_cls_pt_bs(bs, P, &a.t, &err);
    EXPECT_EQ(err, 0);
    a.node = bs->node;
    return a;
}

// The answer of a search that keeps nothing from earlier queries.
Answer ask_fresh(ks_spline *bs, const double *P)
{
    ks__cls_span_table_clear();
    return ask(bs, P);
}

void expect_same(const Answer &a, const Answer &b, const char *what)
{
    EXPECT_EQ(a.found, b.found) << what;
    EXPECT_EQ(a.t, b.t) << what;
    EXPECT_EQ(a.node, b.node) << what;
}

} // namespace

TEST(ClosestPointReuse, RepeatedQueriesAnswerAsAFreshSearch)
{
    std::mt19937 rng(31337);
    const unsigned long answers = ks__cls_span_table_answers();
    int queries = 0;
    for (int c = 0; c < 150; ++c) {
        RandomSpline k;
        ks_spline *bs = random_spline(rng, k);
        ASSERT_NE(bs, nullptr);
        for (int q = 0; q < 9; ++q) {
            const std::vector<double> P = random_query(rng, bs, q);
            const Answer fresh = ask_fresh(bs, P.data());
            ASSERT_EQ(fresh.found, 1);
            // The second query in a row builds the span table, the third
            // reuses it.
            expect_same(ask(bs, P.data()), fresh, "built");
            expect_same(ask(bs, P.data()), fresh, "reused");
            queries += 2;
        }
        ks_db_bs(&bs);
    }
    // Nearly every repeated query is answered from a table (the others are
    // exact ties, left to the search in bound order).
    EXPECT_GT(ks__cls_span_table_answers() - answers, static_cast<unsigned long>(queries) * 9 / 10);
}

TEST(ClosestPointReuse, EqualDistancesStillKeepTheFirstSpanExamined)
{
    for (int rat : {1, -1}) {
        ks_spline *bs = half_circle(rat);
        const double C[2] = {0, 0};
        for (int i = 0; i < 3; ++i) {
            double t = -1;
            int err = 0;
            ASSERT_EQ(ks_cls_pt_bs(bs, C, &t, &err), 1);
            EXPECT_EQ(t, 1.0) << rat << " query " << i;
        }
        ks_db_bs(&bs);
    }
    ks_spline *bs = make_spline(2, 1, 0, 0, {0, 1, 2}, {0, 0, 1, 0, 2, 0});
    const double P[2] = {1, 1};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(ask(bs, P).t, 1.0) << i;
    ks_db_bs(&bs);
}

TEST(ClosestPointReuse, EditsInPlaceAreSeen)
{
    std::mt19937 rng(2024);
    std::uniform_real_distribution<double> U(0.0, 1.0);
    int edited = 0;
    for (int c = 0; c < 60; ++c) {
        RandomSpline k;
        ks_spline *bs = random_spline(rng, k);
        ASSERT_NE(bs, nullptr);
        const std::vector<double> P = random_query(rng, bs, c);
        ask(bs, P.data());
        ask(bs, P.data()); // the table is current now
        // Edit the control point nearest the answer, a knot or a weight in
        // place, keeping every pointer.
        const Answer before = ask(bs, P.data());
        ks_cnode *node = const_cast<ks_cnode *>(before.node);
        switch (c % 4) {
        case 0: // move the span's first control point onto P
            for (int e = 0; e < bs->dim; ++e)
                node->Pw[e] = k.rat == -1 ? P[e] * node->Pw[bs->dim] : P[e];
            break;
        case 1: // a tiny move: one unit in the last place
            node->Pw[0] = std::nextafter(node->Pw[0], 1e300);
            break;
        case 2: // the weight, when there is one, else a coordinate
            node->Pw[k.rat ? bs->dim : 0] *= 1.5;
            break;
        case 3: { // a knot value inside its neighbours
            const double a = *node->t, b = *node->next->t;
            *node->next->t = a + (b - a) * 0.75;
            break;
        }
        }
        // Closed and periodic forms are not kept by these edits.
        ks_set_form_bs_value(bs, 0);
        ++edited;
        const Answer after = ask(bs, P.data());
        expect_same(after, ask_fresh(bs, P.data()), "after an edit");
        ASSERT_EQ(after.found, 1);
        EXPECT_NEAR(dist_at(bs, after.t, P.data()), brute_nearest(bs, P.data()), 1e-9) << c;
        // A knot inserted links new nodes into the chain.
        ask(bs, P.data());
        const double a = *bs->node0->t, b = *bs->noden->t;
        if (ks_bs_add_kn(a + (b - a) * U(rng), 1, bs) > 0)
            expect_same(ask(bs, P.data()), ask_fresh(bs, P.data()), "after a knot insertion");
        ks_db_bs(&bs);
    }
    EXPECT_EQ(edited, 60);
}

// Span tables of 3-D splines without weights are proved current in 256-bit
// steps where the processor runs AVX2, in 128-bit steps elsewhere.  Both forms
// give the fresh search's bits on the benchmark set, and both see an edit
// of any coordinate of any control point (one ulp, or a move), and of a
// knot, at once.
TEST(ClosestPointReuse, BothFormsAnswerAsAFreshSearchAndSeeEdits)
{
    const FormSwitch wide(ks__cls_wide);
    for (int form = 0; form < wide.forms(); ++form) {
        wide.use(form);
        std::mt19937 rng(cls_bench::kSeed);
        ks_spline *bs = cls_bench::cubic20(rng);
        ASSERT_NE(bs, nullptr);
        const std::vector<double> Q = cls_bench::queries(rng);
        for (int i = 0; i < 3000; ++i) {
            const double *P = Q.data() + 3 * i;
            const Answer fresh = ask_fresh(bs, P);
            ASSERT_EQ(fresh.found, 1);
            expect_same(ask(bs, P), fresh, "built");
            expect_same(ask(bs, P), fresh, "reused");
        }
        int node = 0, seen = 0;
        for (ks_cnode *c = bs->node0; c && c->Pw; c = c->next, ++node) {
            for (int e = 0; e < 3; ++e) {
                // A point beside the control point, so that the answer
                // depends on it; the table is current before the edit.
                const double P[3] = {c->Pw[0] + 0.3, c->Pw[1] - 0.2, c->Pw[2] + 0.1};
                ask(bs, P);
                ask(bs, P);
                c->Pw[e] = std::nextafter(c->Pw[e], 1e300);
                expect_same(ask(bs, P), ask_fresh(bs, P), "after a one-ulp edit");
                // A move that mostly shifts the answer.
                ask(bs, P);
                const Answer old = ask(bs, P);
                c->Pw[e] += 0.25;
                const Answer after = ask(bs, P);
                expect_same(after, ask_fresh(bs, P), "after a move");
                seen += after.t != old.t ? 1 : 0;
            }
            if (c->next && c->next->t != c->t && c != bs->node0) {
                const double P[3] = {5.0, 5.0, 5.0};
                ask(bs, P);
                ask(bs, P);
                *c->t = std::nextafter(*c->t, -1e300);
                expect_same(ask(bs, P), ask_fresh(bs, P), "after a knot edit");
            }
        }
        EXPECT_EQ(node, 20);
        // Most moves shift the answer, so a table that missed them would
        // have been caught above.
        EXPECT_GT(seen, 30) << form;
        ks_db_bs(&bs);
    }
}

// A table copies where each node keeps its point as well as the values:
// two neighbours trading their point arrays leave every array's values
// unchanged, yet move the curve.  Both forms see it at the next query.
TEST(ClosestPointReuse, BothFormsSeePointArraysTradedBetweenNodes)
{
    const FormSwitch wide(ks__cls_wide);
    for (int form = 0; form < wide.forms(); ++form) {
        wide.use(form);
        std::mt19937 rng(cls_bench::kSeed);
        ks_spline *bs = cls_bench::cubic20(rng);
        ASSERT_NE(bs, nullptr);
        int moved = 0;
        for (ks_cnode *c = bs->node0; c && c->Pw && c->next && c->next->Pw; c = c->next) {
            const double P[3] = {c->Pw[0] + 0.3, c->Pw[1] - 0.2, c->Pw[2] + 0.1};
            ask(bs, P);
            const Answer old = ask(bs, P);
            std::swap(c->Pw, c->next->Pw);
            const Answer after = ask(bs, P);
            expect_same(after, ask_fresh(bs, P), "after two nodes traded points");
            moved += after.t != old.t ? 1 : 0;
            std::swap(c->Pw, c->next->Pw);
            expect_same(ask(bs, P), old, "after the points went back");
        }
        // Most trades shift the answer, so a table that missed them would
        // have been caught above.
        EXPECT_GT(moved, 10) << form;
        ks_db_bs(&bs);
    }
}

TEST(ClosestPointReuse, SplinesTakeTurnsWithoutMixingUp)
{
    // Two splines asked alternately, and a spline freed and another made
    // (possibly at the same address) between queries.
    std::mt19937 rng(8);
    RandomSpline k;
    ks_spline *a = random_spline(rng, k);
    ks_spline *b = random_spline(rng, k);
    for (int q = 0; q < 12; ++q) {
        const std::vector<double> P = random_query(rng, q % 2 ? a : b, 0);
        ks_spline *s = q % 2 ? a : b;
        const Answer got = ask(s, P.data());
        expect_same(got, ask_fresh(s, P.data()), "alternating");
        ask(s, P.data());
    }
    for (int r = 0; r < 8; ++r) {
        ks_db_bs(&a);
        a = random_spline(rng, k);
        const std::vector<double> P = random_query(rng, a, r);
        const Answer got = ask(a, P.data());
        EXPECT_NEAR(dist_at(a, got.t, P.data()), brute_nearest(a, P.data()), 1e-9) << r;
        expect_same(ask(a, P.data()), ask_fresh(a, P.data()), "replaced");
    }
    ks_db_bs(&a);
    ks_db_bs(&b);
}

TEST(ClosestPointReuse, SplinesOfACurveAskedInTurnKeepTheirTables)
{
    std::mt19937 rng(55);
    for (int count : {3, 7}) {
        std::vector<ks_spline *> splines;
        RandomSpline k;
        for (int i = 0; i < count; ++i)
            splines.push_back(random_spline(rng, k));
        ks__cls_span_table_clear();
        unsigned long answered = 0;
        for (int round = 0; round < 6; ++round)
            for (ks_spline *s : splines) {
                const std::vector<double> P = random_query(rng, s, round);
                const unsigned long before = ks__cls_span_table_answers();
                const Answer got = ask(s, P.data());
                answered += ks__cls_span_table_answers() - before;
                ASSERT_EQ(got.found, 1);
                EXPECT_NEAR(dist_at(s, got.t, P.data()), brute_nearest(s, P.data()), 1e-9);
            }
        // A few splines in turn are answered from their tables after the
        // first rounds; many in turn are not converted over and over, but
        // still answered correctly.
        if (count == 3) {
            EXPECT_GE(answered, 3u * 4u);
        }
        for (ks_spline *&s : splines)
            ks_db_bs(&s);
    }
}

// The answers of the benchmark set, pinned: every parameter's bits and the
// span that gave it, hashed, on both forms of the table proof and sweep,
// from tables built afresh.  The value was taken from the search before its
// span tables learnt to skip work; a shortcut that changes one bit of one
// answer changes it.
namespace {

struct AnswerHash {
    std::uint64_t h = 1469598103934665603ull;
    void add(std::uint64_t x)
    {
        for (int b = 0; b < 8; ++b) {
            h ^= (x >> (8 * b)) & 0xff;
            h *= 1099511628211ull;
        }
    }
    void add(double v)
    {
        std::uint64_t x;
        std::memcpy(&x, &v, sizeof x);
        add(x);
    }
};

// The position of node in the chain of bs from node0 (-1 when it is not
// there).
long node_index(const ks_spline *bs, const ks_cnode *node)
{
    long i = 0;
    for (const ks_cnode *c = bs->node0; c; c = c->next, ++i) {
        if (c == node)
            return i;
        if (c == bs->noden)
            break;
    }
    return -1;
}

std::uint64_t bench_set_hash()
{
    std::mt19937 rng(cls_bench::kSeed);
    ks_spline *bs = cls_bench::cubic20(rng);
    const std::vector<double> Q = cls_bench::queries(rng);
    ks__cls_span_table_clear();
    AnswerHash hash;
    for (int i = 0; i < cls_bench::kQueries; ++i) {
        const Answer a = ask(bs, Q.data() + 3 * i);
        hash.add(static_cast<std::uint64_t>(a.found));
        hash.add(a.t);
        hash.add(static_cast<std::uint64_t>(node_index(bs, a.node)));
    }
    ks_db_bs(&bs);
    return hash.h;
}

} // namespace

TEST(ClosestPointReuse, BenchmarkSetAnswersArePinnedOnBothForms)
{
    const std::uint64_t pinned = 0xd58ba6c78361798eull;
    const FormSwitch wide(ks__cls_wide);
    const unsigned long answers = ks__cls_span_table_answers();
    for (int form = 0; form < wide.forms(); ++form) {
        wide.use(form);
        EXPECT_EQ(bench_set_hash(), pinned) << std::hex << bench_set_hash() << " form " << form;
    }
    // All but the first query of each pass came from a table.
    EXPECT_GE(ks__cls_span_table_answers() - answers,
              static_cast<unsigned long>(wide.forms()) * (cls_bench::kQueries - 2));
}

// Tables answer as the search without them, bit for bit, on both forms, on
// splines of degrees 1 to 5 in 2-D and 3-D, with and without weights (in
// either storage form), open, closed and periodic -- with the cubic 3-D
// splines without weights, which take the table's own span solver, drawn
// as often as the rest -- while the spline is edited in place between
// queries: a control point or weight moved by one unit in the last place
// or more, a knot moved inside its neighbours, two nodes' point arrays
// traded.  Each answer of a table is compared with a fresh search, and the
// point with a brute-force one.
TEST(ClosestPointReuse, TablesAnswerAsTheSearchWithoutThemThroughEditsOnBothForms)
{
    const FormSwitch wide(ks__cls_wide);
    for (int form = 0; form < wide.forms(); ++form) {
        wide.use(form);
        std::mt19937 rng(9001 + form);
        std::uniform_real_distribution<double> U(0.0, 1.0);
        const unsigned long answers = ks__cls_span_table_answers();
        int compared = 0;
        for (int c = 0; c < 120; ++c) {
            RandomSpline k;
            ks_spline *bs = cubic_or_random_spline(rng, c, k);
            ASSERT_NE(bs, nullptr);
            for (int q = 0; q < 8; ++q) {
                const std::vector<double> P = random_query(rng, bs, q);
                // A table, current before the edit.
                ask(bs, P.data());
                ask(bs, P.data());
                const Answer before = ask(bs, P.data());
                ASSERT_EQ(before.found, 1);
                ks_cnode *node = const_cast<ks_cnode *>(before.node);
                switch ((c + q) % 5) {
                case 0: // one unit in the last place of a coordinate
                    node->Pw[q % k.dim] = std::nextafter(node->Pw[q % k.dim], 1e300);
                    break;
                case 1: // a move of the next control point towards P
                    if (node->next && node->next->Pw)
                        for (int e = 0; e < k.dim; ++e) {
                            const double w = k.rat == -1 ? node->next->Pw[k.dim] : 1.0;
                            node->next->Pw[e] += 0.5 * (P[e] * w - node->next->Pw[e]);
                        }
                    break;
                case 2: // the weight, when there is one, else a coordinate
                    node->Pw[k.rat ? k.dim : 0] *= 1.0 + 0.5 * U(rng);
                    break;
                case 3: { // a knot inside its neighbours
                    const double a = *node->t, b = *node->next->t;
                    if (node->next != bs->noden)
                        *node->next->t = a + (b - a) * (0.3 + 0.4 * U(rng));
                    break;
                }
                case 4: // two neighbours trade their point arrays
                    if (node->next && node->next->Pw)
                        std::swap(node->Pw, node->next->Pw);
                    break;
                }
                ks_set_form_bs_value(bs, 0);
                const Answer after = ask(bs, P.data());
                const Answer again = ask(bs, P.data());
                const Answer fresh = ask_fresh(bs, P.data());
                expect_same(after, fresh, "the query after an edit");
                expect_same(again, fresh, "from the table rebuilt after an edit");
                ASSERT_EQ(fresh.found, 1);
                EXPECT_NEAR(dist_at(bs, fresh.t, P.data()), brute_nearest(bs, P.data()), 1e-9)
                    << c << " " << q;
                // With a distance already known, as the splines of a curve
                // are searched: from a table and afresh, the same answer --
                // the same point when it is nearer, else none.
                const double near = dist_at(bs, fresh.t, P.data());
                const double bound = near * near * (q % 2 ? 2.0 : 0.5);
                int found[2];
                double t[2] = {-7.0, -7.0};
                for (int pass = 0; pass < 2; ++pass) {
                    double d2 = bound;
                    int err = 5;
                    if (pass == 1)
                        ks__cls_span_table_clear();
                    found[pass] = ks_cls_bs(bs, nullptr, nullptr, P.data(), &d2, &t[pass], &err);
                    EXPECT_EQ(err, 0);
                }
                EXPECT_EQ(found[0], found[1]) << c << " " << q;
                EXPECT_EQ(t[0], t[1]) << c << " " << q;
                if (near > 1e-3) {
                    EXPECT_EQ(found[0], q % 2) << c << " " << q;
                    if (found[0]) {
                        EXPECT_EQ(t[0], fresh.t) << c << " " << q;
                    }
                }
                ++compared;
            }
            ks_db_bs(&bs);
        }
        EXPECT_EQ(compared, 120 * 8);
        // Most of those queries were answered from tables.
        EXPECT_GT(ks__cls_span_table_answers() - answers, static_cast<unsigned long>(compared));
    }
}

// A table is read only by its own copies until it is proved current: a
// spline whose record changes shape in place (here its dimension, its
// nodes untouched) is asked with a point of its new dimension, which a
// table of the old shape would read past.  The answer is a fresh search's.
TEST(ClosestPointReuse, ARecordThatChangesShapeIsNotReadByItsOldTable)
{
    std::mt19937 rng(4711);
    RandomSpline k;
    k.dim = 3;
    k.m = 3;
    k.rat = 0;
    k.form = 0;
    ks_spline *bs = shaped_spline(rng, k);
    ASSERT_NE(bs, nullptr);
    const double P3[3] = {1.0, -2.0, 0.5};
    ask(bs, P3);
    ask(bs, P3);
    EXPECT_EQ(ask(bs, P3).found, 1);
    bs->dim = 2;
    const std::unique_ptr<double[]> P2(new double[2]{1.0, -2.0});
    const Answer got = ask(bs, P2.get());
    const Answer again = ask(bs, P2.get());
    const Answer fresh = ask_fresh(bs, P2.get());
    bs->dim = 3;
    expect_same(got, fresh, "the first query in the new shape");
    expect_same(again, fresh, "from the table of the new shape");
    ks_db_bs(&bs);
}

// A node of the chain replaced by hand with a copy of its own (the same
// knot and point arrays, or a point array of its own one step aside),
// linked in by its neighbours' links, no call made: on both forms, the
// next query answers as a fresh search and names the live node.  Then the
// original is linked back and the copy freed at once: the query after that
// answers as a fresh search too, without reading the freed copy (a table
// that read it before finding the link changed is caught by the address
// sanitizer).  Splines of degrees 1 to 5 in 2-D and 3-D, with and without
// weights, open, closed and periodic, the cubic 3-D ones without weights
// as often as the rest.
TEST(ClosestPointReuse, NodesRelinkedByHandAreSeenOnBothForms)
{
    const FormSwitch wide(ks__cls_wide);
    for (int form = 0; form < wide.forms(); ++form) {
        wide.use(form);
        SCOPED_TRACE(form == 0 ? "128-bit form" : "256-bit form");
        std::mt19937 rng(4242 + form);
        int relinked = 0, named = 0;
        for (int c = 0; c < 90; ++c) {
            RandomSpline k;
            ks_spline *bs = cubic_or_random_spline(rng, c, k);
            ASSERT_NE(bs, nullptr);
            const int dimh = k.dim + (k.rat ? 1 : 0);
            for (int q = 0; q < 4; ++q) {
                const std::vector<double> P = random_query(rng, bs, q);
                ask(bs, P.data());
                ask(bs, P.data());
                const Answer before = ask(bs, P.data());
                ASSERT_EQ(before.found, 1);
                // The answer's node, or its next, strictly inside the
                // chain's ends, so that the record's own links stay.
                ks_cnode *old = const_cast<ks_cnode *>(before.node);
                if (q % 2 == 1 && old->next)
                    old = old->next;
                if (old == bs->node0 || old == bs->noden || !old->prev || !old->next)
                    continue;
                std::vector<double> moved;
                auto *copy = new ks_cnode(*old);
                if (q >= 2 && old->Pw) {
                    moved.assign(old->Pw, old->Pw + dimh);
                    moved[static_cast<size_t>(q % k.dim)] += 0.25;
                    copy->Pw = moved.data();
                }
                old->prev->next = copy;
                old->next->prev = copy;
                if (bs->node == old)
                    bs->node = copy;
                const Answer got = ask(bs, P.data());
                const Answer fresh = ask_fresh(bs, P.data());
                expect_same(got, fresh, "with a node relinked by hand");
                named += got.node == copy ? 1 : 0;
                // Linked back, and the copy freed before the next query.
                ask(bs, P.data());
                ask(bs, P.data());
                copy->prev->next = old;
                copy->next->prev = old;
                if (bs->node == copy)
                    bs->node = old;
                delete copy;
                const Answer back = ask(bs, P.data());
                expect_same(back, ask_fresh(bs, P.data()), "with the node linked back");
                expect_same(back, before, "as before the relink");
                ++relinked;
            }
            ks_db_bs(&bs);
        }
        // Most splines have nodes inside their chains, and the copies are
        // often the answer's own node.
        EXPECT_GT(relinked, 150);
        EXPECT_GT(named, 20);
    }
}
