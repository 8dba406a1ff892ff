// Capsule-tree search of span pairs, the damped Newton iteration on power
// forms and the local-graph increments of two curves.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "abort_hook.h"
#include "curve_intersect/curve_curve/crossing_ring.h"
#include "curve_intersect/span_pairs/span_pair_record.h"
#include "curve_intersect/span_pairs/span_pair_search.h"
#include "curve_intersect/span_pairs/span_pair_search_internal.h"
#include "curve_intersect/trees/span_record.h"
#include "bezier_reference.h"
#include "ks_test.h"
#include "core/tolerance.h"
#include "object/model/generic.h"
#include "spline_fixtures.h"

namespace {

using Pts = std::vector<std::vector<double>>;

double distance(const std::vector<double> &A, const std::vector<double> &B)
{
    double s = 0.0;
    for (size_t e = 0; e < A.size(); ++e)
        s += (A[e] - B[e]) * (A[e] - B[e]);
    return std::sqrt(s);
}

// A span pair over two Bezier spans, its ring and records freed with it.
struct Pair {
    Pts PA, PB;
    double a0, a1, b0, b1;
    ks_ply *A = nullptr, *B = nullptr;
    ks_plyd X{};

    Pair(int dim, const Pts &pa, const Pts &pb, double eps, double ka0 = 0.0, double ka1 = 1.0,
         double kb0 = 0.0, double kb1 = 1.0)
        : PA(pa), PB(pb), a0(ka0), a1(ka1), b0(kb0), b1(kb1)
    {
        A = ks_bld_ply(dim);
        B = ks_bld_ply(dim);
        A->Bez = plain_bezier(dim, pa, ka0, ka1);
        B->Bez = plain_bezier(dim, pb, kb0, kb1);
        X.eps = eps;
        X.plyA = A;
        X.plyB = B;
        X.ccxd0 = nullptr;
    }
    ~Pair()
    {
        ks_db_ccxdl_eps(&X.ccxd0);
        ks_db_ply(&A);
        ks_db_ply(&B);
    }
    std::vector<ks_ccxd_eps *> records() const
    {
        std::vector<ks_ccxd_eps *> out;
        if (ks_ccxd_eps *d = X.ccxd0)
            do {
                out.push_back(d);
                d = d->next;
            } while (d != X.ccxd0);
        return out;
    }
    // The record's separation measured on the control points themselves.
    double gap(const ks_ccxd_eps *d) const
    {
        return distance(casteljau(PA, d->s, a0, a1), casteljau(PB, d->t, b0, b1));
    }
};

// A straight cubic from P to Q with unevenly spaced inner control points.
Pts straight(std::vector<double> P, std::vector<double> Q)
{
    Pts out;
    for (double f : {0.0, 0.2, 0.7, 1.0}) {
        std::vector<double> R(P.size());
        for (size_t e = 0; e < P.size(); ++e)
            R[e] = P[e] + f * (Q[e] - P[e]);
        out.push_back(R);
    }
    return out;
}

TEST(SpanPairSearch, StraightSpansAtRightAngleGiveOneCrossingWithoutSplitting)
{
    KsCountingMemory mem;
    {
        Pair p(2, straight({0, 0}, {2, 2}), straight({0, 2}, {2, 0}), 1e-6);
        // The trees are kept by their span records, so the search leaves
        // them visible.
        int terr = 0;
        ASSERT_NE(ks_tree_ply(p.A, &terr), nullptr);
        ASSERT_NE(ks_tree_ply(p.B, &terr), nullptr);
        int err = -1;
        EXPECT_EQ(ks__plyd_tree_search(&p.X, &err), 0);
        EXPECT_EQ(err, 0);
        const auto r = p.records();
        ASSERT_EQ(r.size(), 1u);
        // The crossing (1, 1): on both spans where the cubic's parameter
        // maps onto the chord's middle.
        const auto XA = casteljau(p.PA, r[0]->s), XB = casteljau(p.PB, r[0]->t);
        EXPECT_NEAR(XA[0], 1.0, 1e-12);
        EXPECT_NEAR(XA[1], 1.0, 1e-12);
        EXPECT_LT(distance(XA, XB), 1e-12);
        EXPECT_LT(r[0]->dist, 1e-12);
        // Class 2 at the roots: no split was needed.
        ASSERT_NE(p.A->tree, nullptr);
        ASSERT_NE(p.B->tree, nullptr);
        EXPECT_EQ(p.A->tree->left, nullptr);
        EXPECT_EQ(p.B->tree->left, nullptr);
    }
    EXPECT_EQ(mem.allocations(), mem.frees());
}

// A: y = (x - 0.4)^2 + 0.3 on x in [0, 1]; B: y = 0.3 - 2 (x - 0.4)^2 on x in
// [-0.2, 1.1].  They touch at (0.4, 0.3) with a common horizontal tangent.
const Pts kUpParabola = {{0.0, 0.46}, {0.5, 0.06}, {1.0, 0.66}};
const Pts kDownParabola = {{-0.2, -0.42}, {0.45, 1.14}, {1.1, -0.68}};

TEST(SpanPairSearch, TangentCurvesGiveOneRecordAtTheContact)
{
    // Check the fixture: B is y = 0.3 - 2 (x - 0.4)^2 with x linear in u.
    for (double u : {0.0, 0.3, 0.77, 1.0}) {
        const auto Q = casteljau(kDownParabola, u);
        EXPECT_NEAR(Q[1], 0.3 - 2.0 * (Q[0] - 0.4) * (Q[0] - 0.4), 1e-14);
        const auto P = casteljau(kUpParabola, u);
        EXPECT_NEAR(P[1], 0.3 + (P[0] - 0.4) * (P[0] - 0.4), 1e-14);
    }
    KsCountingMemory mem;
    {
        Pair p(2, kUpParabola, kDownParabola, 1e-6);
        int err = -1;
        EXPECT_EQ(ks__plyd_tree_search(&p.X, &err), 0);
        EXPECT_EQ(err, 0);
        const auto r = p.records();
        ASSERT_EQ(r.size(), 1u);
        // Parameters of the contact: x = 0.4 on both.
        EXPECT_NEAR(r[0]->s, 0.4, 1e-4);
        EXPECT_NEAR(r[0]->t, 0.6 / 1.3, 1e-4);
        EXPECT_LT(p.gap(r[0]), 1e-7);
    }
    EXPECT_EQ(mem.allocations(), mem.frees());
}

TEST(SpanPairSearch, NothingForSpansApartOrPointLike)
{
    KsCountingMemory mem;
    {
        // Parallel straight spans 1e-3 apart, with a tolerance of 1e-4.
        Pair p(2, straight({0, 0}, {1, 0}), straight({0, 1e-3}, {1, 1e-3}), 1e-4);
        int terr = 0;
        ASSERT_NE(ks_tree_ply(p.A, &terr), nullptr);
        int err = -1;
        EXPECT_EQ(ks__plyd_tree_search(&p.X, &err), 0);
        EXPECT_EQ(err, 0);
        EXPECT_TRUE(p.records().empty());
        EXPECT_EQ(p.A->tree->left, nullptr);
    }
    {
        // Curved spans in 3-D, apart by more than eps everywhere.
        Pair p(3, {{0, 0, 0}, {1, 2, 0}, {2, -1, 1}, {3, 0, 0}},
               {{0, 0, 0.5}, {1, 2, 0.5}, {2, -1, 1.5}, {3, 0, 0.5}}, 0.01);
        int err = -1;
        EXPECT_EQ(ks__plyd_tree_search(&p.X, &err), 0);
        EXPECT_EQ(err, 0);
        EXPECT_TRUE(p.records().empty());
    }
    {
        // A span shrunk to nearly a point (1e-10 long), lying on the other.
        Pair p(2, straight({0.5, 0}, {0.5 + 1e-10, 0}), straight({0, 0}, {1, 0}), 1e-6);
        int err = -1;
        EXPECT_EQ(ks__plyd_tree_search(&p.X, &err), 0);
        EXPECT_EQ(err, 0);
        EXPECT_TRUE(p.records().empty());
    }
    EXPECT_EQ(mem.allocations(), mem.frees());
}

// Two wavy cubics in the plane crossing several times.
const Pts kWaveA = {{0, 0}, {1, 3}, {2, -3}, {3, 0}};
const Pts kWaveB = {{0, 0.2}, {1, -3}, {2, 3}, {3, -0.1}};

// Crossings of the two Bezier curves by dense sampling of the distance to
// the other curve's polyline, refined by a plain Newton iteration on the
// control points.
std::vector<std::pair<double, double>> brute_crossings(const Pts &PA, const Pts &PB)
{
    const int N = 2000;
    std::vector<std::vector<double>> a(N + 1), b(N + 1);
    for (int i = 0; i <= N; ++i) {
        a[static_cast<size_t>(i)] = casteljau(PA, double(i) / N);
        b[static_cast<size_t>(i)] = casteljau(PB, double(i) / N);
    }
    const size_t dim = PA[0].size();
    auto deriv = [&](const Pts &P, double x) {
        const double h = 1e-6;
        auto p1 = casteljau(P, x + h), p0 = casteljau(P, x - h);
        for (size_t e = 0; e < dim; ++e)
            p1[e] = (p1[e] - p0[e]) / (2 * h);
        return p1;
    };
    std::vector<std::pair<double, double>> out;
    for (int i = 0; i < N; ++i)
        for (int j = 0; j < N; ++j) {
            // Segments i of A and j of B crossing (plane only).
            const auto &p = a[size_t(i)], &q = a[size_t(i + 1)], &r = b[size_t(j)],
                       &w = b[size_t(j + 1)];
            const double d1x = q[0] - p[0], d1y = q[1] - p[1], d2x = w[0] - r[0],
                         d2y = w[1] - r[1];
            const double den = d1x * d2y - d1y * d2x;
            if (den == 0.0)
                continue;
            const double u = ((r[0] - p[0]) * d2y - (r[1] - p[1]) * d2x) / den;
            const double v = ((r[0] - p[0]) * d1y - (r[1] - p[1]) * d1x) / den;
            if (u < 0 || u >= 1 || v < 0 || v >= 1)
                continue;
            double s = (i + u) / N, t = (j + v) / N;
            for (int k = 0; k < 30; ++k) {
                const auto A = casteljau(PA, s), B = casteljau(PB, t);
                const auto dA = deriv(PA, s), dB = deriv(PB, t);
                // A(s) - B(t) = 0: [dA -dB] (ds dt) = B - A.
                const double det = dA[0] * -dB[1] - dA[1] * -dB[0];
                const double rx = B[0] - A[0], ry = B[1] - A[1];
                s += (rx * -dB[1] - ry * -dB[0]) / det;
                t += (dA[0] * ry - dA[1] * rx) / det;
            }
            out.emplace_back(s, t);
        }
    return out;
}

TEST(SpanPairSearch, WavyCubicsEveryCrossingFound)
{
    const auto truth = brute_crossings(kWaveA, kWaveB);
    ASSERT_GE(truth.size(), 3u);
    KsCountingMemory mem;
    {
        Pair p(2, kWaveA, kWaveB, 1e-6);
        int err = -1;
        EXPECT_EQ(ks__plyd_tree_search(&p.X, &err), 0);
        EXPECT_EQ(err, 0);
        const auto r = p.records();
        for (const auto &c : truth) {
            bool found = false;
            for (const ks_ccxd_eps *d : r)
                found |= std::fabs(d->s - c.first) < 1e-9 && std::fabs(d->t - c.second) < 1e-9;
            EXPECT_TRUE(found) << c.first << " " << c.second;
        }
        for (const ks_ccxd_eps *d : r) {
            EXPECT_LE(p.gap(d), 1e-6);
            EXPECT_NEAR(d->dist, p.gap(d), 1e-12);
        }
        // The ring is ordered by s.
        for (size_t i = 1; i < r.size(); ++i)
            EXPECT_LT(r[i - 1]->s, r[i]->s);
    }
    EXPECT_EQ(mem.allocations(), mem.frees());
}

TEST(SpanPairSearch, WavyCubicsInATiltedPlaneOfSpace)
{
    // The same pair lifted into the plane z = 0.3 x - 0.2 y of space: the
    // crossings keep their parameters.
    auto lift = [](const Pts &P) {
        Pts out;
        for (const auto &p : P)
            out.push_back({p[0], p[1], 0.3 * p[0] - 0.2 * p[1]});
        return out;
    };
    const auto truth = brute_crossings(kWaveA, kWaveB);
    KsCountingMemory mem;
    {
        Pair p(3, lift(kWaveA), lift(kWaveB), 1e-6);
        int err = -1;
        EXPECT_EQ(ks__plyd_tree_search(&p.X, &err), 0);
        EXPECT_EQ(err, 0);
        const auto r = p.records();
        for (const auto &c : truth) {
            bool found = false;
            for (const ks_ccxd_eps *d : r)
                found |= std::fabs(d->s - c.first) < 1e-9 && std::fabs(d->t - c.second) < 1e-9;
            EXPECT_TRUE(found) << c.first << " " << c.second;
        }
        for (const ks_ccxd_eps *d : r)
            EXPECT_LE(p.gap(d), 1e-6);
    }
    EXPECT_EQ(mem.allocations(), mem.frees());
}

TEST(SpanPairSearch, SpansAtTheResolutionOfDoublesEndTheSearch)
{
    // Curved spans over one unit in the last place of 1e12 (2^-13, far above
    // KS_tol_dist): halving a node gives an empty half and the node's own
    // interval again, so the pair can never be decided.  The search must
    // give up with a failure instead of halving forever.
    const double a = 1e12, b = 1e12 + std::ldexp(1.0, -13);
    ASSERT_EQ(std::nextafter(a, 2e12), b);
    KsCountingMemory mem;
    {
        Pair p(2, {{0, 0}, {1, 2}, {2, 2}, {3, 0}}, {{0, 1.5}, {1, -0.5}, {2, -0.5}, {3, 1.5}},
               1e-6, a, b, a, b);
        int err = -1;
        EXPECT_EQ(ks__plyd_tree_search(&p.X, &err), 1);
        EXPECT_EQ(err, 2);
    }
    EXPECT_EQ(mem.allocations(), mem.frees());
}

TEST(SpanPairSearch, KeptTreesKeepTheirSplitsForTheNextPair)
{
    KsCountingMemory mem;
    {
        Pair p(2, kWaveA, kWaveB, 1e-6);
        int terr = 0;
        ASSERT_NE(ks_tree_ply(p.A, &terr), nullptr);
        ASSERT_NE(ks_tree_ply(p.B, &terr), nullptr);
        int err = -1;
        EXPECT_EQ(ks__plyd_tree_search(&p.X, &err), 0);
        EXPECT_EQ(err, 0);
        ASSERT_NE(p.A->tree, nullptr);
        EXPECT_NE(p.A->tree->left, nullptr);
        const size_t first = p.records().size();
        // A second search over the same refined trees finds the same set.
        ks_db_ccxdl_eps(&p.X.ccxd0);
        const long before = mem.allocations();
        EXPECT_EQ(ks__plyd_tree_search(&p.X, &err), 0);
        EXPECT_EQ(err, 0);
        EXPECT_EQ(p.records().size(), first);
        // Only the records were allocated: no node was split again.
        EXPECT_EQ(static_cast<size_t>(mem.allocations() - before), first);
    }
    EXPECT_EQ(mem.allocations(), mem.frees());
}

TEST(SpanPairSearch, HostAbortEndsTheSearchAndKeepsRecords)
{
    KsCountingMemory mem;
    AbortHook hook(1);
    // The poll comes once in 5000 pair visits, counted over all searches:
    // repeat a search until one of them polls.
    bool aborted = false;
    for (int run = 0; run < 6000 && !aborted; ++run) {
        Pair p(2, kWaveA, kWaveB, 1e-6);
        // A record found before (an end record of the general case).
        int berr = 0;
        ks_ccxd_eps *d = ks_st_to_ply_plyd(0.0, 0.0, &p.X, &berr);
        ASSERT_NE(d, nullptr);
        ks_plyd_ins(&p.X, d, KS_tol_knot, KS_tol_knot);
        int err = -1;
        const int res = ks__plyd_tree_search(&p.X, &err);
        if (g_abort_calls == 0) {
            EXPECT_EQ(res, 0);
            EXPECT_EQ(err, 0);
            continue;
        }
        aborted = true;
        EXPECT_EQ(g_abort_calls, 1);
        EXPECT_EQ(res, 1);
        EXPECT_EQ(err, 2);
        const auto r = p.records();
        ASSERT_FALSE(r.empty());
        EXPECT_EQ(r[0], d);
        for (size_t i = 1; i < r.size(); ++i)
            EXPECT_LE(p.gap(r[i]), 1e-6);
    }
    EXPECT_TRUE(aborted);
    EXPECT_EQ(mem.allocations(), mem.frees());
}

TEST(SpanPairSearch, RefusedAllocationsAreReportedAndFreed)
{
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        size_t found = 0;
        int err = -1;
        long refused = 0;
        {
            Pair p(2, kWaveA, kWaveB, 1e-6);
            int terr = 0;
            // Kept trees on one side, a tree built per search on the other.
            ASSERT_NE(ks_tree_ply(p.A, &terr), nullptr);
            // The point evaluator of the record builder caches the spans'
            // boxes and carries on without one when it cannot have it:
            // build them beforehand, so that every refusal falls to the
            // search itself.
            ASSERT_NE(ks_box(reinterpret_cast<ks_ob *>(p.A->Bez)), nullptr);
            ASSERT_NE(ks_box(reinterpret_cast<ks_ob *>(p.B->Bez)), nullptr);
            mem.fail_once(k);
            ks__plyd_tree_search(&p.X, &err);
            refused = mem.refusals();
            found = p.records().size();
        }
        EXPECT_EQ(mem.allocations(), mem.frees()) << k;
        EXPECT_EQ(mem.wrong_sizes(), 0) << k;
        if (refused == 0) {
            EXPECT_EQ(err, 0);
            EXPECT_GE(found, 3u);
            EXPECT_GT(k, 5);
            break;
        }
        EXPECT_NE(err, 0) << "refusal " << k << " not reported";
        ASSERT_LT(k, 10000);
    }
}

TEST(SpanPairSearch, MissingPartsOfThePairAreRefused)
{
    int err = -1;
    EXPECT_EQ(ks__plyd_tree_search(nullptr, &err), 1);
    EXPECT_EQ(err, 1);
    KsCountingMemory mem;
    {
        Pair p(2, kWaveA, kWaveB, 1e-6);
        ks_plyd X = p.X;
        X.plyB = nullptr;
        err = -1;
        EXPECT_EQ(ks__plyd_tree_search(&X, &err), 1);
        EXPECT_EQ(err, 1);
        // A span record without any form has no tree.
        ks_ply *empty = ks_bld_ply(2);
        X.plyB = empty;
        err = -1;
        EXPECT_EQ(ks__plyd_tree_search(&X, &err), 1);
        EXPECT_EQ(err, 1);
        ks_db_ply(&empty);
    }
    EXPECT_EQ(mem.allocations(), mem.frees());
}

// ---- the damped Newton iteration ------------------------------------------

Pts random_cubic(std::mt19937 &rng, int dim)
{
    std::uniform_real_distribution<double> U(-1.0, 1.0);
    Pts P(4, std::vector<double>(static_cast<size_t>(dim)));
    for (int i = 0; i < 4; ++i)
        for (int e = 0; e < dim; ++e)
            P[size_t(i)][size_t(e)] = U(rng) + (e == 0 ? i : 0.0);
    return P;
}

std::vector<double> tangent(const Pts &P, double x)
{
    auto p1 = casteljau(P, x + 1e-6), p0 = casteljau(P, x - 1e-6);
    for (size_t e = 0; e < p1.size(); ++e)
        p1[e] = (p1[e] - p0[e]) / 2e-6;
    return p1;
}

TEST(SpanPairIteration, ConvergesToCrossingsOfRandomCubicPairs)
{
    std::mt19937 rng(3601);
    std::uniform_real_distribution<double> U(0.15, 0.85), D(-0.04, 0.04);
    KsCountingMemory mem;
    int tried = 0;
    for (int dim : {2, 3})
        for (int trial = 0; trial < 60; ++trial) {
            Pts PA = random_cubic(rng, dim), PB = random_cubic(rng, dim);
            // Move B so that B(t*) = A(s*): a crossing at a known place,
            // on spans over [1, 3] and [-2, 0].
            const double s0 = U(rng), t0 = U(rng);
            const auto X = casteljau(PA, s0), Y = casteljau(PB, t0);
            for (auto &q : PB)
                for (size_t e = 0; e < q.size(); ++e)
                    q[e] += X[e] - Y[e];
            // Only clear crossings: the tangents at least 20 degrees apart.
            const auto TA = tangent(PA, s0), TB = tangent(PB, t0);
            double c = 0, na = 0, nb = 0;
            for (size_t e = 0; e < TA.size(); ++e) {
                c += TA[e] * TB[e];
                na += TA[e] * TA[e];
                nb += TB[e] * TB[e];
            }
            if (std::fabs(c) / std::sqrt(na * nb) > std::cos(20.0 * M_PI / 180.0))
                continue;
            ++tried;
            Pair p(dim, PA, PB, 1e-6, 1.0, 3.0, -2.0, 0.0);
            ks_spline *pa = ks_pow_ply(p.A), *pb = ks_pow_ply(p.B);
            ASSERT_NE(pa, nullptr);
            ASSERT_NE(pb, nullptr);
            double s = 0, t = 0, ds = 0, dt = 0;
            int near = -1, err = -1;
            const double sa = 1.0 + 2.0 * (s0 + D(rng)), tb = -2.0 + 2.0 * (t0 + D(rng));
            const int r = ks_x_pow_pow_it(pa, pb, 10, 1.0, 3.0, -2.0, 0.0, sa, tb, &s, &t, 1e-6,
                                          &near, &ds, &dt, &err);
            EXPECT_EQ(err, 0);
            EXPECT_EQ(r, 1) << dim << " " << trial;
            EXPECT_EQ(near, 1);
            EXPECT_LT(distance(casteljau(PA, s, 1.0, 3.0), casteljau(PB, t, -2.0, 0.0)), 1e-12)
                << dim << " " << trial;
            EXPECT_GE(ds, 3 * KS_tol_knot);
            EXPECT_GE(dt, 3 * KS_tol_knot);
        }
    EXPECT_GT(tried, 40);
    EXPECT_EQ(mem.allocations(), mem.frees());
}

// A: y = (x - 0.4)^2, B: y = 0.02 - (x - 0.6)^2 on x in [0, 1]; they touch
// at (0.5, 0.01) with slope 0.2.  At x = 0.4 on A and x = 0.6 on B both
// tangents are horizontal, so the first step has to come from the local
// graphs of the curves; from there the steps are full Newton steps, which
// approach a tangential contact only linearly, so the run needs more than
// the usual ten iterations.
const Pts kTouchA = {{0.0, 0.16}, {0.5, -0.24}, {1.0, 0.36}};
const Pts kTouchB = {{0.0, -0.34}, {0.5, 0.26}, {1.0, -0.14}};

TEST(SpanPairIteration, ParallelTangentsFallBackToTheLocalGraphs)
{
    KsCountingMemory mem;
    {
        Pair p(2, kTouchA, kTouchB, 1e-6);
        ks_spline *pa = ks_pow_ply(p.A), *pb = ks_pow_ply(p.B);
        double s = 0, t = 0, ds = 0, dt = 0;
        int near = -1, err = -1;
        const int r =
            ks_x_pow_pow_it(pa, pb, 40, 0, 1, 0, 1, 0.4, 0.6, &s, &t, 1e-6, &near, &ds, &dt, &err);
        EXPECT_EQ(err, 0);
        EXPECT_EQ(r, 1);
        EXPECT_EQ(near, 1);
        EXPECT_NEAR(s, 0.5, 1e-4);
        EXPECT_NEAR(t, 0.5, 1e-4);
        EXPECT_LT(distance(casteljau(kTouchA, s), casteljau(kTouchB, t)), 1e-6);
    }
    {
        // Lowered by 1e-3 they miss each other: whatever the steps do, the
        // points never come within eps.
        Pts low = kTouchB;
        for (auto &q : low)
            q[1] -= 1e-3;
        Pair p(2, kTouchA, low, 1e-6);
        ks_spline *pa = ks_pow_ply(p.A), *pb = ks_pow_ply(p.B);
        double s = 0, t = 0, ds = 0, dt = 0;
        int near = -1, err = -1;
        const int r =
            ks_x_pow_pow_it(pa, pb, 40, 0, 1, 0, 1, 0.4, 0.6, &s, &t, 1e-6, &near, &ds, &dt, &err);
        EXPECT_EQ(err, 0);
        (void)r;
        EXPECT_EQ(near, 0);
        EXPECT_GE(distance(casteljau(kTouchA, s), casteljau(low, t)), 1e-3 / std::sqrt(1.04) - 1e-12);
    }
    EXPECT_EQ(mem.allocations(), mem.frees());
}

TEST(SpanPairIteration, ParallelLinesEndOnACommonNormal)
{
    // Parallel straight spans: every step crosses to the foot of B's normal
    // on A, the increments along the graphs stay 0, and the iteration ends
    // on a common normal, answered 1 but not near.
    Pair p(2, {{0, 0}, {1, 0}}, {{0, 1}, {1, 1}}, 1e-6);
    ks_spline *pa = ks_pow_ply(p.A), *pb = ks_pow_ply(p.B);
    double s = 0, t = 0, ds = 0, dt = 0;
    int near = -1, err = -1;
    const int r =
        ks_x_pow_pow_it(pa, pb, 10, 0, 1, 0, 1, 0.3, 0.6, &s, &t, 1e-6, &near, &ds, &dt, &err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(near, 0);
    EXPECT_NEAR(s, 0.6, 1e-12);
    EXPECT_NEAR(t, 0.6, 1e-12);
}

// ---- increments along the local graphs -----------------------------------

// Point and derivatives 0 .. 3 of the circle (centre C, radius r) at angle a.
std::vector<double> circle_chain(double cx, double cy, double r, double a)
{
    return {cx + r * std::cos(a), cy + r * std::sin(a), -r * std::sin(a), r * std::cos(a),
            -r * std::cos(a),     -r * std::sin(a),     r * std::sin(a),  -r * std::cos(a)};
}

// The angle a near a0 on the circle (centre (cx, cy), radius r) whose point
// lies on the normal line of the curve point P with tangent T, by bisection
// over [a0 - 0.2, a0 + 0.2]: the nearby points the iteration hands over.
double on_normal(double cx, double cy, double r, double a0, const double *P, const double *T)
{
    auto f = [&](double a) {
        return (cx + r * std::cos(a) - P[0]) * T[0] + (cy + r * std::sin(a) - P[1]) * T[1];
    };
    double lo = a0 - 0.2, hi = a0 + 0.2;
    const bool up = f(hi) > 0;
    for (int k = 0; k < 200; ++k) {
        const double m = 0.5 * (lo + hi);
        ((f(m) > 0) == up ? hi : lo) = m;
    }
    return 0.5 * (lo + hi);
}

TEST(LocalGraphIncrements, TouchingCirclesLeadToTheContact)
{
    // Unit circle about the origin and the circle of radius 2 about (0, 3)
    // touch at (0, 1): angles pi/2 on the first and -pi/2 on the second.
    // The cubic graphs are wrong in the fourth order, which splits the
    // double zero of their difference into two zeros apart by the square of
    // the distance to the contact: the increments bring the error from
    // delta down to a small multiple of delta^2.
    struct Case {
        double b, delta;
    } cases[] = {{-M_PI / 2 - 0.03, 0.03}, {-M_PI / 2 + 0.04, 0.04}, {-M_PI / 2 + 0.003, 0.003}};
    for (const Case &c : cases) {
        const auto CB = circle_chain(0, 3, 2, c.b);
        const double a = on_normal(0, 0, 1, M_PI / 2, CB.data(), CB.data() + 2);
        const auto CA = circle_chain(0, 0, 1, a);
        double dA = 1, dB = 1;
        int err = -1;
        ks_md_inc_cxc(CA.data(), CB.data(), 2, 3, -1.0, 1.0, &dA, &dB, &err);
        EXPECT_EQ(err, 0);
        EXPECT_NEAR(a + dA, M_PI / 2, 3 * c.delta * c.delta) << c.b;
        EXPECT_NEAR(c.b + dB, -M_PI / 2, 3 * c.delta * c.delta) << c.b;
        // Given the other way round the increments swap.
        double eA = 1, eB = 1;
        ks_md_inc_cxc(CB.data(), CA.data(), 2, 3, -1.0, 1.0, &eB, &eA, &err);
        EXPECT_EQ(err, 0);
        EXPECT_NEAR(eA, dA, 1e-14);
        EXPECT_NEAR(eB, dB, 1e-14);
    }
    // The same in space, tilted out of the xy-plane.
    {
        const double k = std::cos(0.3), q = std::sin(0.3);
        auto tilt = [&](std::vector<double> v) {
            std::vector<double> out;
            for (int i = 0; i < 4; ++i) {
                const double x = v[size_t(2 * i)], y = v[size_t(2 * i + 1)];
                out.insert(out.end(), {x, k * y, q * y});
            }
            return out;
        };
        const double b = -M_PI / 2 - 0.02;
        const auto PB = circle_chain(0, 3, 2, b);
        const double a = on_normal(0, 0, 1, M_PI / 2, PB.data(), PB.data() + 2);
        const auto CA = tilt(circle_chain(0, 0, 1, a)), CB = tilt(PB);
        double dA = 1, dB = 1;
        int err = -1;
        ks_md_inc_cxc(CA.data(), CB.data(), 3, 3, -1.0, 1.0, &dA, &dB, &err);
        EXPECT_EQ(err, 0);
        EXPECT_NEAR(a + dA, M_PI / 2, 3 * 0.02 * 0.02);
        EXPECT_NEAR(b + dB, -M_PI / 2, 3 * 0.02 * 0.02);
    }
}

TEST(LocalGraphIncrements, CrossingCurvesMeetAtTheNearestZero)
{
    // The line y = 0.1 x + 0.001 (parameter x) and the line y = -0.1 x
    // meet at x = -0.005.
    const double CA[8] = {0, 0.001, 1, 0.1, 0, 0, 0, 0};
    const double CB[8] = {0, 0, 1, -0.1, 0, 0, 0, 0};
    double dA = 1, dB = 1;
    int err = -1;
    ks_md_inc_cxc(CA, CB, 2, 3, -1.0, 1.0, &dA, &dB, &err);
    EXPECT_EQ(err, 0);
    EXPECT_NEAR(dA, -0.005, 1e-14);
    EXPECT_NEAR(dB, -0.005, 1e-14);
    // Out of (lo, hi) there is no zero: the nearer end of the interval.
    ks_md_inc_cxc(CA, CB, 2, 3, -0.001, 0.5, &dA, &dB, &err);
    EXPECT_EQ(err, 0);
    EXPECT_NEAR(dA, -0.001, 1e-14);
    EXPECT_NEAR(dB, -0.001, 1e-14);
}

TEST(LocalGraphIncrements, CoincidentPointsAndVanishingTangents)
{
    const auto C = circle_chain(0, 0, 1, 0.4);
    double dA = 1, dB = 1;
    int err = -1;
    ks_md_inc_cxc(C.data(), C.data(), 2, 3, -1, 1, &dA, &dB, &err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(dA, 0.0);
    EXPECT_EQ(dB, 0.0);

    auto flat = C;
    flat[2] = flat[3] = 0.0;
    dA = dB = 1;
    ks_md_inc_cxc(flat.data(), circle_chain(0, 2, 1, -0.5).data(), 2, 3, -1, 1, &dA, &dB, &err);
    EXPECT_EQ(err, 1);
    EXPECT_EQ(dA, 0.0);
    EXPECT_EQ(dB, 0.0);
    err = 0;
    ks_md_inc_cxc(circle_chain(0, 2, 1, -0.5).data(), flat.data(), 2, 3, -1, 1, &dA, &dB, &err);
    EXPECT_EQ(err, 1);
    err = 0;
    ks_md_inc_cxc(C.data(), C.data(), 4, 3, -1, 1, &dA, &dB, &err);
    EXPECT_EQ(err, 1);
}

} // namespace

namespace {

TEST(SpanPairIteration, UnusableArgumentsAreRefused)
{
    KsCountingMemory mem;
    {
        Pair p(2, kTouchA, kTouchB, 1e-6);
        Pair q(3, {{0, 0, 0}, {1, 1, 1}}, {{0, 1, 0}, {1, 0, 0}}, 1e-6);
        ks_spline *pa = ks_pow_ply(p.A), *pb = ks_pow_ply(p.B), *q3 = ks_pow_ply(q.A);
        double s = 0, t = 0, ds = 0, dt = 0;
        int near = -1, err = 0;
        EXPECT_EQ(ks_x_pow_pow_it(nullptr, pb, 10, 0, 1, 0, 1, 0.2, 0.3, &s, &t, 1e-6, &near, &ds,
                                  &dt, &err),
                  0);
        EXPECT_EQ(err, 1);
        EXPECT_EQ(s, 0.2);
        EXPECT_EQ(t, 0.3);
        // Spans of different dimensions.
        err = 0;
        EXPECT_EQ(ks_x_pow_pow_it(pa, q3, 10, 0, 1, 0, 1, 0.2, 0.3, &s, &t, 1e-6, &near, &ds, &dt,
                                  &err),
                  0);
        EXPECT_EQ(err, 1);
        // A start that is not a number.
        err = 0;
        EXPECT_EQ(ks_x_pow_pow_it(pa, pb, 10, 0, 1, 0, 1, std::nan(""), 0.3, &s, &t, 1e-6, &near,
                                  &ds, &dt, &err),
                  0);
        EXPECT_EQ(err, 1);
        // No iteration at all: the start comes back, not answered as a root.
        err = -1;
        EXPECT_EQ(ks_x_pow_pow_it(pa, pb, 0, 0, 1, 0, 1, 0.5, 0.5, &s, &t, 1e-6, &near, &ds, &dt,
                                  &err),
                  0);
        EXPECT_EQ(err, 0);
        EXPECT_EQ(s, 0.5);
        EXPECT_EQ(t, 0.5);
        EXPECT_EQ(ds, 3 * KS_tol_knot);
    }
    EXPECT_EQ(mem.allocations(), mem.frees());
}

} // namespace
