// Toleranced curve/curve intersection: the driver's exits, segments, spans
// meeting at knots, closed curves, random pairs against brute force, the
// pair stack and refused allocations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "curve_intersect/trees/box_tree.h"
#include "curve_intersect/curve_curve/crossing_ring.h"
#include "curve_intersect/curve_curve/curve_crossings.h"
#include "curve_intersect/closed_forms/special_crossings.h"
#include "curve/editing/curve_edit.h"
#include "eval/curve_eval.h"
#include "ks_test.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/model/array_layouts.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "spline_fixtures.h"

namespace {

// A curve of one clamped spline of degree m over the breaks.
ks_curve *crv(int m, const std::vector<double> &breaks, const std::vector<std::vector<double>> &pts)
{
    return curve_of_spline(clamped_spline(m, breaks, pts));
}

ks_curve *seg(std::vector<double> A, std::vector<double> B) { return crv(1, {0, 1}, {A, B}); }

std::vector<ks_ccxd_eps *> records(const KS_XCC_HEADER *h)
{
    std::vector<ks_ccxd_eps *> out;
    ks_ccxd_eps *r = h->ccxd0;
    if (!r)
        return out;
    do {
        out.push_back(r);
        EXPECT_EQ(r->next->prev, r);
        r = r->next;
    } while (r != h->ccxd0 && out.size() < 10000);
    return out;
}

// Runs the intersection on a fresh header; the header is the caller's.
KS_XCC_HEADER *run(ks_curve *A, ks_curve *B, double eps, int *err)
{
    KS_XCC_HEADER *h = ks_bld_ccxh_eps(A, B, eps, nullptr);
    EXPECT_NE(h, nullptr);
    ks_x_crv_crv_eps(h, err);
    return h;
}

void point(ks_spline *bs, double t, double *P)
{
    P[0] = P[1] = P[2] = 0.0;
    ks_eval1_0(t, reinterpret_cast<ks_ob *>(bs), P);
}

void deriv(ks_spline *bs, double t, double *P, double *D)
{
    P[0] = P[1] = P[2] = 0.0;
    D[0] = D[1] = D[2] = 0.0;
    ks_eval1_1(t, reinterpret_cast<ks_ob *>(bs), P, D);
}

struct Curves {
    ks_curve *A = nullptr, *B = nullptr;
    KS_XCC_HEADER *h = nullptr;
    ~Curves()
    {
        ks_db_ccxh_eps(&h);
        if (A)
            ks_db_crv(&A);
        if (B)
            ks_db_crv(&B);
    }
};

} // namespace

// ------------------------------------------------------------ driver exits

TEST(CurveCrossings, DriverExits)
{
    {
        // The same curve twice: nothing, err 0 (self-intersection is elsewhere).
        Curves c;
        c.A = seg({0, 0}, {1, 1});
        int err = 7;
        c.h = run(c.A, c.A, 0.0, &err);
        EXPECT_EQ(err, 0);
        EXPECT_EQ(c.h->ccxd0, nullptr);
    }
    {
        // eps 0 is raised to the distance tolerance and stored back.
        Curves c;
        c.A = seg({0, 0}, {1, 1});
        c.B = seg({0, 1}, {1, 0});
        int err = 7;
        c.h = run(c.A, c.B, 0.0, &err);
        EXPECT_EQ(err, 0);
        EXPECT_EQ(c.h->eps, KS_tol_dist);
        EXPECT_EQ(records(c.h).size(), 1u);
    }
    {
        // Boxes apart by more than eps: nothing, err 0, even for dims 2 and 3.
        Curves c;
        c.A = seg({0, 0}, {1, 1});
        c.B = seg({5, 5, 0}, {6, 6, 1});
        int err = 7;
        c.h = run(c.A, c.B, 0.01, &err);
        EXPECT_EQ(err, 0);
        EXPECT_EQ(c.h->ccxd0, nullptr);
        int err2 = 7;
        KS_XCC_HEADER *h2 = run(c.B, c.A, 0.01, &err2);
        EXPECT_EQ(err2, 0);
        EXPECT_EQ(h2->ccxd0, nullptr);
        ks_db_ccxh_eps(&h2);
    }
    {
        // Overlapping boxes of dimensions 2 and 3: err 4, no records.
        Curves c;
        c.A = seg({0, 0}, {1, 1});
        c.B = seg({0, 1, 0}, {1, 0, 0});
        int err = 0;
        c.h = run(c.A, c.B, 0.01, &err);
        EXPECT_EQ(err, 4);
        EXPECT_EQ(c.h->ccxd0, nullptr);
    }
    {
        // Dimension 1 on both sides: the records hold three coordinates at
        // most and the kernel works in the plane or space: err 4.
        Curves c;
        c.A = seg({0}, {1});
        c.B = seg({0.5}, {2});
        int err = 0;
        c.h = run(c.A, c.B, 0.01, &err);
        EXPECT_EQ(err, 4);
        EXPECT_EQ(c.h->ccxd0, nullptr);
    }
    {
        // A curve whose splines do not join: err 1.
        Curves c;
        c.A = seg({0, 0}, {1, 1});
        c.B = seg({0, 1}, {1, 0});
        c.B->form = -1;
        int err = 0;
        c.h = run(c.A, c.B, 0.01, &err);
        EXPECT_EQ(err, 1);
        EXPECT_EQ(c.h->ccxd0, nullptr);
    }
    {
        // A tolerance that is not a number is refused.
        Curves c;
        c.A = seg({0, 0}, {1, 1});
        c.B = seg({0, 1}, {1, 0});
        int err = 0;
        c.h = run(c.A, c.B, std::nan(""), &err);
        EXPECT_EQ(err, 1);
        EXPECT_EQ(c.h->ccxd0, nullptr);
    }
    // A null header is left alone.
    int err = 7;
    ks_x_crv_crv_eps(nullptr, &err);
    EXPECT_EQ(err, 0);
}

// ------------------------------------------------------------ segments

TEST(CurveCrossings, SegmentsCrossAndOverlap)
{
    {
        Curves c;
        c.A = seg({0, 0}, {2, 2});
        c.B = seg({0, 2}, {2, 0});
        int err = 7;
        c.h = run(c.A, c.B, 1e-3, &err);
        EXPECT_EQ(err, 0);
        auto r = records(c.h);
        ASSERT_EQ(r.size(), 1u);
        EXPECT_NEAR(r[0]->s, 0.5, 1e-14);
        EXPECT_NEAR(r[0]->t, 0.5, 1e-14);
        EXPECT_NEAR(r[0]->A[0], 1.0, 1e-14);
        EXPECT_NEAR(r[0]->B[1], 1.0, 1e-14);
        EXPECT_EQ(r[0]->from, 1);
        EXPECT_EQ(r[0]->to, 1);
    }
    {
        // Collinear overlap from x = 1 to x = 2.
        Curves c;
        c.A = seg({0, 0}, {2, 0});
        c.B = seg({1, 0}, {3, 0});
        int err = 7;
        c.h = run(c.A, c.B, 1e-3, &err);
        EXPECT_EQ(err, 0);
        auto r = records(c.h);
        ASSERT_EQ(r.size(), 2u);
        EXPECT_NEAR(r[0]->s, 0.5, 1e-14);
        EXPECT_NEAR(r[0]->t, 0.0, 1e-14);
        EXPECT_NEAR(r[1]->s, 1.0, 1e-14);
        EXPECT_NEAR(r[1]->t, 0.5, 1e-14);
        EXPECT_EQ(r[0]->to, 0);
        EXPECT_EQ(r[1]->from, 0);
        EXPECT_EQ(r[0]->from, 1);
    }
    {
        // Parallel segments 0.5 apart with eps 0.1: nothing; with eps 1 the
        // whole common stretch is an overlap.
        Curves c;
        c.A = seg({0, 0}, {2, 0});
        c.B = seg({1, 0.5}, {3, 0.5});
        int err = 7;
        c.h = run(c.A, c.B, 0.1, &err);
        EXPECT_EQ(err, 0);
        EXPECT_EQ(c.h->ccxd0, nullptr);
        KS_XCC_HEADER *h2 = run(c.A, c.B, 1.0, &err);
        EXPECT_EQ(err, 0);
        auto r = records(h2);
        ASSERT_GE(r.size(), 2u);
        EXPECT_EQ(r.front()->to, 0);
        EXPECT_EQ(r.back()->from, 0);
        for (auto *d : r)
            EXPECT_LT(d->dist, 1.0);
        ks_db_ccxh_eps(&h2);
    }
    {
        // A segment of zero length on a segment: both of its ends lie at
        // s = 0.5; it has no direction, which is reported (err 2).
        Curves c;
        c.A = seg({0, 0}, {2, 0});
        c.B = seg({1, 0}, {1, 0});
        int err = 7;
        c.h = run(c.A, c.B, 1e-3, &err);
        EXPECT_EQ(err, 2);
        auto r = records(c.h);
        ASSERT_EQ(r.size(), 2u);
        EXPECT_NEAR(r[0]->s, 0.5, 1e-14);
        EXPECT_NEAR(r[1]->s, 0.5, 1e-14);
        EXPECT_EQ(r[0]->t, 0.0);
        EXPECT_EQ(r[1]->t, 1.0);
    }
}

// Polylines (degree-1 splines of several spans) go through the trees; the
// crossings of their spans are found by the special cases of the leaf step.
TEST(CurveCrossings, PolylinesThroughTrees)
{
    Curves c;
    c.A = crv(1, {0, 1, 2, 3, 4}, {{0, 0}, {1, 1}, {2, 0}, {3, 1}, {4, 0}});
    c.B = crv(1, {0, 1}, {{0, 0.5}, {4, 0.5}});
    int err = 7;
    // B is a line: the special cases take it.
    c.h = run(c.A, c.B, 1e-6, &err);
    EXPECT_EQ(err, 0);
    auto r = records(c.h);
    ASSERT_EQ(r.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(r[i]->s, 0.5 + i, 1e-12);
        EXPECT_NEAR(r[i]->t, (0.5 + i) / 4.0, 1e-12);
        EXPECT_EQ(r[i]->from, 1);
        EXPECT_EQ(r[i]->to, 1);
    }
    // Two polylines: trees and leaf steps.
    Curves d;
    d.A = crv(1, {0, 1, 2, 3, 4}, {{0, 0}, {1, 1}, {2, 0}, {3, 1}, {4, 0}});
    d.B = crv(1, {0, 1, 2}, {{0, 0.5}, {2, 0.5}, {4, 0.5}});
    d.h = run(d.A, d.B, 1e-6, &err);
    EXPECT_EQ(err, 0);
    r = records(d.h);
    ASSERT_EQ(r.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(r[i]->s, 0.5 + i, 1e-12);
        EXPECT_NEAR(r[i]->t, (0.5 + i) / 2.0, 1e-12);
        EXPECT_EQ(r[i]->from, 1);
        EXPECT_EQ(r[i]->to, 1);
    }
}

// ------------------------------------------------------------ knots

// crvA(t) = (t, y(t)) (control points at the Greville abscissae), crvB the
// vertical x = 1: they cross exactly at crvA's interior knot 1.
TEST(CurveCrossings, CrossingAtInteriorKnotIsOneRecord)
{
    Curves c;
    c.A = crv(3, {0, 1, 2}, {{0, 0}, {1.0 / 3, 0.4}, {1, 0.2}, {5.0 / 3, -0.3}, {2, 0.1}});
    c.B = crv(3, {0, 1, 2}, {{1, -1}, {1, -2.0 / 3}, {1, 0}, {1, 2.0 / 3}, {1, 1}});
    double P[3];
    point(c.A->bs0, 1.0, P);
    int err = 7;
    c.h = run(c.A, c.B, 1e-6, &err);
    EXPECT_EQ(err, 0);
    auto r = records(c.h);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_NEAR(r[0]->s, 1.0, 1e-10);
    EXPECT_NEAR(r[0]->B[1], P[1], 1e-10);
    EXPECT_EQ(r[0]->at_s_knot, 1);
    EXPECT_EQ(r[0]->from, 1);
    EXPECT_EQ(r[0]->to, 1);
    EXPECT_LE(r[0]->dist, 1e-6);
}

// A closed crvA crossed at its start point: the records at the end and the
// start parameter end with the same flags.
TEST(CurveCrossings, ClosedCurveEndAndStartAgree)
{
    Curves c;
    c.A = crv(3, {0, 1, 2, 3}, {{1, 0}, {1, 1}, {-1, 1}, {-1, -1}, {1, -1}, {1, 0}});
    c.B = crv(3, {0, 1}, {{0.5, -1}, {0.8, -0.4}, {1.2, 0.4}, {1.5, 1}});
    int err = 7;
    c.h = run(c.A, c.B, 1e-6, &err);
    EXPECT_EQ(err, 0);
    EXPECT_GT(c.A->form, 0);
    auto r = records(c.h);
    ASSERT_GE(r.size(), 1u);
    ks_ccxd_eps *first = r.front(), *last = r.back();
    EXPECT_NEAR(first->s, 0.0, 1e-10);
    EXPECT_NEAR(first->A[0], 1.0, 1e-9);
    EXPECT_NEAR(first->A[1], 0.0, 1e-9);
    if (r.size() > 1) {
        EXPECT_NEAR(last->s, 3.0, 1e-10);
        EXPECT_EQ(first->from, last->from);
        EXPECT_EQ(first->to, last->to);
        EXPECT_EQ(first->at_s_knot, last->at_s_knot);
    }
    EXPECT_EQ(first->at_s_knot, 1);
}

// ------------------------------------------------------------ random pairs

namespace {

struct Truth {
    double s, t;
};

// Newton on A(s) - B(t) = 0 (2-D), or Gauss-Newton on |A(s) - B(t)|^2 (3-D).
bool refine(ks_spline *A, ks_spline *B, int dim, double &s, double &t)
{
    const double s0 = *A->node0->t, s1 = *A->noden->t, t0 = *B->node0->t, t1 = *B->noden->t;
    for (int it = 0; it < 50; ++it) {
        double P[3], DP[3], Q[3], DQ[3];
        deriv(A, s, P, DP);
        deriv(B, t, Q, DQ);
        double F[3] = {P[0] - Q[0], P[1] - Q[1], P[2] - Q[2]};
        // J = [DP, -DQ]; solve normal equations.
        double a = 0, b = 0, d = 0, r1 = 0, r2 = 0;
        for (int i = 0; i < dim; ++i) {
            a += DP[i] * DP[i];
            b -= DP[i] * DQ[i];
            d += DQ[i] * DQ[i];
            r1 += DP[i] * F[i];
            r2 -= DQ[i] * F[i];
        }
        const double det = a * d - b * b;
        if (std::fabs(det) < 1e-30)
            return false;
        const double ds = (d * r1 - b * r2) / det, dt = (a * r2 - b * r1) / det;
        s -= ds;
        t -= dt;
        if (s < s0 - 1e-9 || s > s1 + 1e-9 || t < t0 - 1e-9 || t > t1 + 1e-9)
            return false;
        s = std::min(std::max(s, s0), s1);
        t = std::min(std::max(t, t0), t1);
        if (std::fabs(ds) + std::fabs(dt) < 1e-15)
            break;
    }
    double P[3], Q[3];
    point(A, s, P);
    point(B, t, Q);
    double e = 0;
    for (int i = 0; i < dim; ++i)
        e += (P[i] - Q[i]) * (P[i] - Q[i]);
    return std::sqrt(e) < 1e-12;
}

// Transversal crossings by dense polyline sampling (2-D) then Newton.
std::vector<Truth> brute_2d(ks_spline *A, ks_spline *B)
{
    const int N = 400;
    const double s0 = *A->node0->t, s1 = *A->noden->t, t0 = *B->node0->t, t1 = *B->noden->t;
    std::vector<std::vector<double>> PA(N + 1, std::vector<double>(3)), PB(N + 1, std::vector<double>(3));
    for (int i = 0; i <= N; ++i) {
        point(A, s0 + (s1 - s0) * i / N, PA[i].data());
        point(B, t0 + (t1 - t0) * i / N, PB[i].data());
    }
    std::vector<Truth> out;
    for (int i = 0; i < N; ++i)
        for (int j = 0; j < N; ++j) {
            const double ux = PA[i + 1][0] - PA[i][0], uy = PA[i + 1][1] - PA[i][1];
            const double vx = PB[j + 1][0] - PB[j][0], vy = PB[j + 1][1] - PB[j][1];
            const double den = ux * vy - uy * vx;
            if (den == 0)
                continue;
            const double wx = PB[j][0] - PA[i][0], wy = PB[j][1] - PA[i][1];
            const double h = (wx * vy - wy * vx) / den, k = (wx * uy - wy * ux) / den;
            if (h < 0 || h > 1 || k < 0 || k > 1)
                continue;
            double s = s0 + (s1 - s0) * (i + h) / N, t = t0 + (t1 - t0) * (j + k) / N;
            if (!refine(A, B, 2, s, t))
                continue;
            bool dup = false;
            for (auto &x : out)
                dup = dup || (std::fabs(x.s - s) < 1e-9 && std::fabs(x.t - t) < 1e-9);
            if (!dup)
                out.push_back({s, t});
        }
    return out;
}

bool transversal(ks_spline *A, ks_spline *B, const Truth &x, int dim)
{
    double P[3], DP[3], Q[3], DQ[3];
    deriv(A, x.s, P, DP);
    deriv(B, x.t, Q, DQ);
    double la = 0, lb = 0, c = 0;
    for (int i = 0; i < dim; ++i) {
        la += DP[i] * DP[i];
        lb += DQ[i] * DQ[i];
        c += DP[i] * DQ[i];
    }
    return 1.0 - c * c / (la * lb) > 0.01; // angle above about 6 degrees
}

std::vector<std::vector<double>> random_points(std::mt19937 &g, int n, int dim)
{
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<std::vector<double>> pts(n, std::vector<double>(dim));
    for (auto &p : pts)
        for (auto &x : p)
            x = u(g);
    return pts;
}

std::vector<double> breaks_of(int spans)
{
    std::vector<double> b;
    for (int i = 0; i <= spans; ++i)
        b.push_back(i);
    return b;
}

} // namespace

TEST(CurveCrossings, RandomPairsAgainstBruteForce)
{
    std::mt19937 g(36102);
    const double eps = 1e-6;
    int crossings = 0;
    for (int pair = 0; pair < 30; ++pair) {
        const int dim = pair % 3 == 2 ? 3 : 2;
        const int mA = 2 + pair % 2, mB = 2 + (pair / 2) % 2;
        const int nA = 1 + pair % 3, nB = 1 + (pair / 3) % 3;
        auto pa = random_points(g, nA + mA, dim);
        auto pb = random_points(g, nB + mB, dim);
        std::vector<Truth> truth;
        Curves c;
        c.A = crv(mA, breaks_of(nA), pa);
        if (dim == 3) {
            // Plant a crossing: shift B so that B(tq) = A(sq).
            ks_curve *tmpB = crv(mB, breaks_of(nB), pb);
            std::uniform_real_distribution<double> u(0.05, 0.95);
            const double sq = u(g) * nA, tq = u(g) * nB;
            double P[3], Q[3];
            point(c.A->bs0, sq, P);
            point(tmpB->bs0, tq, Q);
            ks_db_crv(&tmpB);
            for (auto &p : pb)
                for (int i = 0; i < 3; ++i)
                    p[i] += P[i] - Q[i];
            c.B = crv(mB, breaks_of(nB), pb);
            truth.push_back({sq, tq});
        } else {
            c.B = crv(mB, breaks_of(nB), pb);
            truth = brute_2d(c.A->bs0, c.B->bs0);
        }
        int err = 7;
        c.h = run(c.A, c.B, eps, &err);
        EXPECT_EQ(err, 0) << pair;
        auto r = records(c.h);
        for (auto *d : r) {
            EXPECT_LE(d->dist, eps) << pair;
            double P[3], Q[3];
            point(c.A->bs0, d->s, P);
            point(c.B->bs0, d->t, Q);
            for (int i = 0; i < dim; ++i) {
                EXPECT_NEAR(d->A[i], P[i], 1e-9) << pair;
                EXPECT_NEAR(d->B[i], Q[i], 1e-9) << pair;
            }
        }
        for (const Truth &x : truth) {
            if (!transversal(c.A->bs0, c.B->bs0, x, dim))
                continue;
            ++crossings;
            bool found = false;
            for (auto *d : r)
                found = found || (std::fabs(d->s - x.s) < 1e-9 && std::fabs(d->t - x.t) < 1e-9);
            EXPECT_TRUE(found) << "pair " << pair << " s " << x.s << " t " << x.t;
        }
        // Sorted along crvA.
        for (size_t i = 1; i < r.size(); ++i)
            EXPECT_LE(r[i - 1]->s, r[i]->s + KS_tol_knot) << pair;
    }
    EXPECT_GT(crossings, 15);
}

// ------------------------------------------------------------ pair stack

TEST(CurveCrossings, PairStackCountsReferences)
{
    KsCountingMemory mem;
    ks_box_tr a = {}, b = {}, c = {};
    ks_ccx_cell *stack = nullptr;
    ASSERT_EQ(ks_ccx_push(&a, &b, &stack), 0);
    ASSERT_EQ(ks_ccx_push(&a, &c, &stack), 0);
    EXPECT_EQ(a.refs, 2);
    EXPECT_EQ(b.refs, 1);
    ks_box_tr *x = nullptr, *y = nullptr;
    ASSERT_EQ(ks_ccx_pop(&x, &y, &stack), 1);
    EXPECT_EQ(x, &a);
    EXPECT_EQ(y, &c);
    EXPECT_EQ(a.refs, 1);
    EXPECT_EQ(c.refs, 0);
    ASSERT_EQ(ks_ccx_pop(&x, &y, &stack), 1);
    EXPECT_EQ(y, &b);
    EXPECT_EQ(ks_ccx_pop(&x, &y, &stack), 0);
    EXPECT_EQ(x, nullptr);
    EXPECT_EQ(y, nullptr);
    EXPECT_EQ(stack, nullptr);
    EXPECT_EQ(a.refs, 0);
    // A refused cell changes nothing.
    mem.fail_once(0);
    EXPECT_EQ(ks_ccx_push(&a, &b, &stack), -1);
    EXPECT_EQ(stack, nullptr);
    EXPECT_EQ(a.refs, 0);
    EXPECT_EQ(mem.live(), 0u);
}

// ------------------------------------------------------------ refusals

namespace {

struct Expected {
    std::vector<double> s, t;
};

Expected snapshot(const KS_XCC_HEADER *h)
{
    Expected e;
    for (auto *d : records(h)) {
        e.s.push_back(d->s);
        e.t.push_back(d->t);
    }
    return e;
}

// Refuses each allocation of one intersection in turn: a run that meets a
// refusal either reports it or gives the whole answer; nothing leaks.
template <class Make> void sweep(Make make, double eps)
{
    Expected full;
    {
        ks_curve *A = nullptr, *B = nullptr;
        make(A, B);
        int err = 0;
        KS_XCC_HEADER *h = run(A, B, eps, &err);
        ASSERT_EQ(err, 0);
        full = snapshot(h);
        ASSERT_FALSE(full.s.empty());
        ks_db_ccxh_eps(&h);
        ks_db_crv(&A);
        ks_db_crv(&B);
    }
    for (long k = 0; k < 100000; ++k) {
        KsCountingMemory mem;
        ks_curve *A = nullptr, *B = nullptr;
        make(A, B);
        KS_XCC_HEADER *h = ks_bld_ccxh_eps(A, B, eps, nullptr);
        ASSERT_NE(h, nullptr);
        // Boxes first, so that refusals fall in the intersection itself.
        ks_box(reinterpret_cast<ks_ob *>(A));
        ks_box(reinterpret_cast<ks_ob *>(B));
        mem.fail_once(k);
        int err = 0;
        ks_x_crv_crv_eps(h, &err);
        const long refused = mem.refusals();
        mem.fail_once(-1);
        Expected got = snapshot(h);
        if (refused && err == 0) {
            EXPECT_EQ(got.s.size(), full.s.size()) << "refusal " << k << " hidden";
            for (size_t i = 0; i < got.s.size() && i < full.s.size(); ++i)
                EXPECT_NEAR(got.s[i], full.s[i], 1e-12) << k;
        }
        ks_db_ccxh_eps(&h);
        ks_db_crv(&A);
        ks_db_crv(&B);
        EXPECT_EQ(mem.live(), 0u) << "refusal " << k;
        if (!refused)
            break;
    }
}

} // namespace

TEST(CurveCrossings, RefusedAllocationsInTreeWalk)
{
    sweep(
        [](ks_curve *&A, ks_curve *&B) {
            A = crv(3, {0, 1, 2, 3}, {{0, 0}, {1, 1}, {2, -1}, {3, 1}, {4, -1}, {5, 0}});
            B = crv(2, {0, 1, 2}, {{0, 0.2}, {2, -0.3}, {3, 0.3}, {5, -0.2}});
        },
        1e-6);
}

TEST(CurveCrossings, RefusedAllocationsInSpecialCases)
{
    sweep(
        [](ks_curve *&A, ks_curve *&B) {
            A = crv(3, {0, 1, 2}, {{0, 0}, {1, 1}, {2, -1}, {3, 1}, {4, 0}});
            B = seg({0, 0.1}, {4, 0.1});
        },
        1e-6);
}

// A leaf pair whose span boxes overlap while the tightened Bezier boxes lie
// apart: skipped, the leaf's box tightened for good.
TEST(CurveCrossings, LeafPairApartAfterTighteningIsSkipped)
{
    Curves c;
    c.A = crv(3, {0, 1, 2}, {{0, 0}, {1, 0}, {2, 0}, {3, 5}, {4, 5}});
    c.B = seg({2.9, 4.9}, {3.1, 5.1});
    c.h = ks_bld_ccxh_eps(c.A, c.B, 1e-6, nullptr);
    ks_box_tr *ra = ks_scv_tr_init(c.A), *rb = ks_scv_tr_init(c.B);
    ASSERT_NE(ra, nullptr);
    ASSERT_NE(rb, nullptr);
    int kind = 0;
    ks_box_tr *halves[2] = {nullptr, nullptr};
    ASSERT_EQ(ks_scv_tr_spl(ra, &kind, halves, 2), 0);
    ks_box_tr *leaf = halves[0];
    EXPECT_GE(leaf->box->max[1], 5.0); // the span's B-spline points reach y = 5
    int err = 7;
    ks_ccx_xspsp_eps(leaf, rb, c.h, 2, &err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(c.h->ccxd0, nullptr);
    EXPECT_EQ(static_cast<ks_crv_rng *>(leaf->range)->count, 0);
    EXPECT_LT(leaf->box->max[1], 4.0);
    ks_scv_tr_del(ra, 2);
    ks_scv_tr_del(rb, 2);
}

// The walk on its own: curves whose boxes are farther apart than eps plus
// the distance tolerance build no trees and give nothing.
TEST(CurveCrossings, TreeWalkFarApart)
{
    Curves c;
    c.A = crv(3, {0, 1, 2}, {{0, 0}, {1, 1}, {2, 0}, {3, 1}, {4, 0}});
    c.B = crv(3, {0, 1, 2}, {{0, 3}, {1, 4}, {2, 3}, {3, 4}, {4, 3}});
    c.h = ks_bld_ccxh_eps(c.A, c.B, 1e-6, nullptr);
    ks_box(reinterpret_cast<ks_ob *>(c.A));
    ks_box(reinterpret_cast<ks_ob *>(c.B));
    KsCountingMemory mem;
    int err = 7;
    EXPECT_EQ(ks_ccx_tree_eps(c.h, &err), 0);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(c.h->ccxd0, nullptr);
    EXPECT_EQ(mem.allocations(), 0);
}

// A curve and a copy shifted by less than eps stay together everywhere: the
// ring reads as one overlap from the curves' starts to their ends, with no
// record that claims they part.
TEST(CurveCrossings, ShiftedCopyWithinEpsIsOneOverlap)
{
    KsCountingMemory mem;
    struct Case {
        int dim;
        std::vector<double> breaks;
        std::vector<std::vector<double>> pts;
        std::vector<double> shift;
    };
    const std::vector<Case> cases = {
        {3, {0, 2}, {{0, 0, 0}, {1, 2, 0.5}, {2, 0, 1}}, {0, 0, 1e-3}},
        {3, {0, 1, 2}, {{0, 0, 0}, {1, 2, 0.5}, {2, -1, 0.2}, {3, 0, 1}}, {0, 0, 1e-3}},
        {2, {0, 2}, {{0, 0}, {1, 2}, {2, 0}}, {0, 1e-3}},
        {2, {0, 1, 2}, {{0, 0}, {1, 2}, {2, -1}, {3, 0}}, {1e-3, 0}},
    };
    const double eps = 2e-3;
    for (size_t k = 0; k < cases.size(); ++k) {
        const Case &cs = cases[k];
        std::vector<std::vector<double>> moved = cs.pts;
        for (auto &p : moved)
            for (int i = 0; i < cs.dim; ++i)
                p[i] += cs.shift[i];
        Curves c;
        c.A = crv(2, cs.breaks, cs.pts);
        c.B = crv(2, cs.breaks, moved);
        ASSERT_TRUE(c.A && c.B);
        int err = 7;
        c.h = run(c.A, c.B, eps, &err);
        EXPECT_EQ(err, 0) << k;
        auto r = records(c.h);
        ASSERT_GE(r.size(), 2u) << k;
        EXPECT_NEAR(r.front()->s, 0.0, 1e-12) << k;
        EXPECT_NEAR(r.front()->t, 0.0, 1e-12) << k;
        EXPECT_NEAR(r.back()->s, 2.0, 1e-12) << k;
        EXPECT_NEAR(r.back()->t, 2.0, 1e-12) << k;
        EXPECT_EQ(r.front()->to, 0) << k;
        EXPECT_EQ(r.back()->from, 0) << k;
        for (size_t i = 0; i < r.size(); ++i) {
            EXPECT_LE(r[i]->dist, eps) << k << ' ' << i;
            if (i + 1 < r.size()) {
                EXPECT_EQ(r[i]->to, 0) << k << ' ' << i << " s " << r[i]->s;
                EXPECT_EQ(r[i + 1]->from, 0) << k << ' ' << i + 1 << " s " << r[i + 1]->s;
            }
        }
    }
    EXPECT_EQ(mem.live(), 0u);
}

// One-span loops whose end control points coincide: their caps must still
// bound them, so the search splits them and finds where a segment crosses.
TEST(CurveCrossings, ClosedOneSpanLoopsCrossASegment)
{
    struct Case {
        const char *what;
        int m;
        std::vector<std::vector<double>> pts;
        std::vector<double> s; // the exact crossings with x = 0.5
    };
    const double q = std::sqrt(0.5), c = std::sqrt(2.0 / 3.0);
    const Case cases[] = {
        // x = 4u(1 - u), y = 0: x = 0.5 at u = (1 -+ sqrt(1/2))/2.
        {"folded quadratic", 2, {{0, 0}, {2, 0}, {0, 0}}, {(1 - q) / 2, (1 + q) / 2}},
        // x = 6u(1 - u), y = 3u(1 - u)(1 - 2u): x = 0.5 at u = (1 -+ sqrt(2/3))/2.
        {"teardrop cubic", 3, {{0, 0}, {2, 1}, {2, -1}, {0, 0}}, {(1 - c) / 2, (1 + c) / 2}},
    };
    for (const Case &cs : cases) {
        SCOPED_TRACE(cs.what);
        for (double eps : {0.0, 1e-4}) {
            Curves k;
            k.A = crv(cs.m, {0, 1}, cs.pts);
            k.B = seg({0.5, -1}, {0.5, 1});
            ASSERT_TRUE(k.A && k.B);
            int err = 7;
            k.h = run(k.A, k.B, eps, &err);
            EXPECT_EQ(err, 0);
            const auto r = records(k.h);
            for (double s : cs.s) {
                double P[3];
                point(k.A->bs0, s, P);
                const double t = (P[1] + 1.0) / 2.0;
                bool found = false;
                for (const ks_ccxd_eps *d : r)
                    found = found || (std::fabs(d->s - s) < 1e-9 && std::fabs(d->t - t) < 1e-9);
                EXPECT_TRUE(found) << "s " << s << " eps " << eps;
            }
            for (const ks_ccxd_eps *d : r) {
                EXPECT_LE(d->dist, k.h->eps);
                EXPECT_NEAR(d->A[0], 0.5, 1e-9);
                EXPECT_NEAR(d->B[0], 0.5, 1e-9);
            }
        }
    }
}

// A plane polyline whose middle span is 1e-9 long in parameter but about 7.7
// long in space, against a quartic and a cubic that cross that span twice:
// there 1e-10 in s is 0.77 in space, so records whose s agree within the
// knot tolerance are still two crossings.  Each record keeps its own s (its
// points on both curves within eps and as far apart as its distance says),
// and the crossings are those of the same polyline with the span widened
// to 0.125, where s resolves them (the crossings' parameters on B agree).
TEST(CurveCrossings, SpanShortInParameterKeepsEachRecordOnItsCrossing)
{
    const double eps = 1e-3;
    auto crossings = [&](double short_span, std::vector<double> *ts) {
        SCOPED_TRACE(short_span);
        const double ka[4] = {-4.875, -3.875, -3.875 + short_span, -3.625};
        const double Pa[8] = {0.8125, -1.3125, -0.9375, -1.875, -6.9375, -6.6875, -4.6875, 4.4375};
        const double k1[8] = {-14.625, -14.625, -14.625, -14.625, -14.125, -14.125, -14.125, -14.125};
        const double P1[10] = {-6.25, 3.875, 0.5, 4.3125, 7.6875, -2.375, -7.0625, -3.5, -7.125, -6};
        const double k2[6] = {-14.125, -14.125, -14.125, -13.625, -13.625, -13.625};
        const double P2[8] = {-7.125, -6, 7, 2.3125, 6.6875, 6.4375, -4.1875, -5.5};
        int st = 0;
        Curves c;
        c.A = ks_bld_crv(2);
        c.B = ks_bld_crv(2);
        ASSERT_TRUE(c.A && c.B);
        ks_crv_app_bs(c.A, ks_bs_array(1, 3, ka, 0, Pa, 2, 0, &st));
        ks_crv_app_bs(c.B, ks_bs_array(4, 1, k1, 0, P1, 2, 0, &st));
        ks_crv_app_bs(c.B, ks_bs_array(3, 1, k2, 0, P2, 2, 0, &st));
        ASSERT_EQ(ks_check(reinterpret_cast<ks_ob *>(c.A)), 0);
        ASSERT_EQ(ks_check(reinterpret_cast<ks_ob *>(c.B)), 0);
        int err = 7;
        c.h = run(c.A, c.B, eps, &err);
        EXPECT_EQ(err, 0);
        double last_s = -INFINITY;
        for (const ks_ccxd_eps *d : records(c.h)) {
            double X[3] = {0, 0, 0}, Y[3] = {0, 0, 0};
            ASSERT_GE(ks_eval1_0(d->s, reinterpret_cast<ks_ob *>(c.A), X), 0);
            ASSERT_GE(ks_eval1_0(d->t, reinterpret_cast<ks_ob *>(c.B), Y), 0);
            const double gap = std::hypot(X[0] - Y[0], X[1] - Y[1]);
            EXPECT_LE(gap, eps) << "s " << d->s << " t " << d->t;
            EXPECT_NEAR(gap, d->dist, 1e-5) << "s " << d->s << " t " << d->t;
            EXPECT_LE(std::hypot(X[0] - d->A[0], X[1] - d->A[1]), eps) << d->s;
            EXPECT_LE(std::hypot(Y[0] - d->B[0], Y[1] - d->B[1]), eps) << d->t;
            EXPECT_GE(d->s, last_s);
            last_s = d->s;
            ts->push_back(d->t);
        }
    };
    std::vector<double> wide, narrow;
    crossings(0.125, &wide);
    crossings(1e-9, &narrow);
    ASSERT_EQ(wide.size(), 8u); // two of them on the middle span
    std::sort(wide.begin(), wide.end());
    std::sort(narrow.begin(), narrow.end());
    ASSERT_EQ(narrow.size(), wide.size());
    for (size_t i = 0; i < wide.size(); ++i)
        EXPECT_NEAR(narrow[i], wide[i], 1e-9);
}
