// Closed-form toleranced intersection of lines and circular arcs with other
// splines: segment pairs, spans on or parallel to a line, circles against
// lines and cubics, and the from/to marking.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "curve_intersect/curve_curve/crossing_ring.h"
#include "curve_intersect/curve_curve/curve_crossings.h"
#include "curve_intersect/closed_forms/distance_polynomials.h"
#include "curve_intersect/closed_forms/special_crossings.h"
#include "ks_test.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "spline_fixtures.h"

namespace {

ks_curve *crv(int m, const std::vector<double> &breaks, const std::vector<std::vector<double>> &pts)
{
    return curve_of_spline(clamped_spline(m, breaks, pts));
}

// The quarter of the unit circle from (1, 0) to (0, 1), centre c.
ks_curve *quarter(double cx = 0, double cy = 0)
{
    const double w = std::sqrt(0.5);
    return curve_of_spline(make_spline(2, 2, 1, 0, {0, 0, 1, 1},
                            {cx + 1, cy, 1, cx + 1, cy + 1, w, cx, cy + 1, 1}, KS_CIRCLE));
}

std::vector<ks_ccxd_eps *> records(const KS_XCC_HEADER *h)
{
    std::vector<ks_ccxd_eps *> out;
    ks_ccxd_eps *r = h->ccxd0;
    if (!r)
        return out;
    do {
        out.push_back(r);
        r = r->next;
    } while (r != h->ccxd0 && out.size() < 1000);
    return out;
}

struct Pair {
    ks_curve *A, *B;
    KS_XCC_HEADER *h;
    Pair(ks_curve *a, ks_curve *b, double eps) : A(a), B(b), h(ks_bld_ccxh_eps(a, b, eps, nullptr)) {}
    ~Pair()
    {
        ks_db_ccxh_eps(&h);
        ks_db_crv(&A);
        ks_db_crv(&B);
    }
};

} // namespace

TEST(SpecialCrossings, WhatCountsAsLine)
{
    ks_curve *a = crv(1, {0, 1}, {{0, 0}, {1, 1}});
    ks_curve *b = crv(1, {0, 1, 2}, {{0, 0}, {1, 1}, {2, 0}});
    ks_curve *c = crv(2, {0, 1}, {{0, 0}, {1, 1}, {2, 2}});
    EXPECT_EQ(ks_q_bs_spec_line(a->bs0), 1);
    EXPECT_EQ(ks_q_bs_spec_line(b->bs0), 0);
    EXPECT_EQ(ks_q_bs_spec_line(c->bs0), 0);
    c->bs0->ctype = KS_LINE;
    EXPECT_EQ(ks_q_bs_spec_line(c->bs0), 1);
    EXPECT_EQ(ks_q_bs_spec_line(nullptr), 0);
    ks_db_crv(&a);
    ks_db_crv(&b);
    ks_db_crv(&c);
}

// Neither spline a line or a circle: not handled, nothing done.
TEST(SpecialCrossings, NotHandled)
{
    Pair p(crv(2, {0, 1}, {{0, 0}, {1, 2}, {2, 0}}), crv(2, {0, 1}, {{0, 1}, {1, -1}, {2, 1}}), 1e-6);
    int err = 7;
    EXPECT_EQ(ks_x_bs_bs_spec_eps(p.h, &err), 0);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(p.h->ccxd0, nullptr);
}

// A cubic whose control points lie on the x axis (a span on the line):
// no interior candidates; its end projections bound the overlap.
TEST(SpecialCrossings, SpanOnLineIsOverlap)
{
    ks_curve *cub = crv(3, {0, 1}, {{1, 0}, {1.5, 0}, {2.5, 0}, {3, 0}});
    double L0[3] = {0, 0, 0}, D[3] = {1, 0, 0}, roots[64];
    EXPECT_EQ(ks_x_Bez_line_eps1(cub->bs0, L0, D, roots), -1);
    Pair p(cub, crv(1, {0, 1}, {{0, 0}, {4, 0}}), 1e-6);
    int err = 7;
    EXPECT_EQ(ks_x_bs_bs_spec_eps(p.h, &err), 1);
    EXPECT_EQ(err, 0);
    auto r = records(p.h);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_NEAR(r[0]->s, 0.0, 1e-14);
    EXPECT_NEAR(r[0]->t, 0.25, 1e-12);
    EXPECT_NEAR(r[1]->s, 1.0, 1e-14);
    EXPECT_NEAR(r[1]->t, 0.75, 1e-12);
    EXPECT_EQ(r[0]->to, 0);
    EXPECT_EQ(r[1]->from, 0);
}

// A straight cubic parallel to the line at distance 1: nothing within a
// small eps; within eps 1.2 the whole stretch stays together.
TEST(SpecialCrossings, ParallelAtDistanceOne)
{
    ks_curve *cub = crv(3, {0, 1}, {{1, 1}, {1.5, 1}, {2.5, 1}, {3, 1}});
    double L0[3] = {0, 0, 0}, D[3] = {1, 0, 0}, roots[64];
    EXPECT_EQ(ks_x_Bez_line_eps1(cub->bs0, L0, D, roots), -1);
    Pair p(cub, crv(1, {0, 1}, {{0, 0}, {4, 0}}), 0.5);
    int err = 7;
    EXPECT_EQ(ks_x_bs_bs_spec_eps(p.h, &err), 1);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(p.h->ccxd0, nullptr);
    p.h->eps = 1.2; // the ends of the line stay sqrt(2) away
    EXPECT_EQ(ks_x_bs_bs_spec_eps(p.h, &err), 1);
    EXPECT_EQ(err, 0);
    auto r = records(p.h);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0]->to, 0);
    EXPECT_EQ(r[1]->from, 0);
    for (auto *d : r)
        EXPECT_NEAR(d->dist, 1.0, 1e-12);
}

// A line through the quarter circle: the crossing at 45 degrees, found
// without trees; the same with the curves exchanged.
TEST(SpecialCrossings, LineAgainstCircle)
{
    const double h = std::sqrt(0.5);
    for (int swap = 0; swap < 2; ++swap) {
        ks_curve *line = crv(1, {0, 1}, {{0, 0}, {1, 1}});
        ks_curve *arc = quarter();
        Pair p(swap ? arc : line, swap ? line : arc, 1e-6);
        int err = 7;
        EXPECT_EQ(ks_x_bs_bs_spec_eps(p.h, &err), 1);
        EXPECT_EQ(err, 0);
        auto r = records(p.h);
        ASSERT_EQ(r.size(), 1u) << swap;
        const double sl = h, sa = 0.5; // the arc is symmetric about t = 0.5
        EXPECT_NEAR(r[0]->s, swap ? sa : sl, 1e-10);
        EXPECT_NEAR(r[0]->t, swap ? sl : sa, 1e-10);
        EXPECT_NEAR(r[0]->A[0], h, 1e-10);
        EXPECT_NEAR(r[0]->A[1], h, 1e-10);
        EXPECT_LE(r[0]->dist, 1e-6);
        EXPECT_EQ(r[0]->from, 1);
        EXPECT_EQ(r[0]->to, 1);
        // The driver gives the same.
        KS_XCC_HEADER *h2 = ks_bld_ccxh_eps(p.A, p.B, 1e-6, nullptr);
        ks_x_crv_crv_eps(h2, &err);
        EXPECT_EQ(err, 0);
        auto r2 = records(h2);
        ASSERT_EQ(r2.size(), 1u);
        EXPECT_NEAR(r2[0]->s, r[0]->s, 1e-12);
        ks_db_ccxh_eps(&h2);
    }
}

// A line tangent to the circle within eps: one contact record, parallel.
TEST(SpecialCrossings, LineTangentToCircle)
{
    const double h = std::sqrt(0.5);
    // The tangent at 45 degrees: x + y = sqrt(2), shifted out by 1e-7.
    const double c = std::sqrt(2.0) + 1e-7 * std::sqrt(2.0);
    Pair p(crv(1, {0, 1}, {{c, 0}, {0, c}}), quarter(), 1e-6);
    int err = 7;
    EXPECT_EQ(ks_x_bs_bs_spec_eps(p.h, &err), 1);
    EXPECT_EQ(err, 0);
    auto r = records(p.h);
    ASSERT_GE(r.size(), 1u);
    bool contact = false;
    for (auto *d : r) {
        EXPECT_LE(d->dist, 1e-6);
        if (std::fabs(d->B[0] - h) < 1e-6 && std::fabs(d->B[1] - h) < 1e-6) {
            contact = true;
            EXPECT_NE(d->parallel, 0);
            EXPECT_NEAR(d->dist, 1e-7, 1e-9);
        }
    }
    EXPECT_TRUE(contact);
}

// A cubic crossing the quarter circle: the crossing lies on the unit circle
// and on the cubic.
TEST(SpecialCrossings, CubicAgainstCircle)
{
    ks_curve *cub = crv(3, {0, 1}, {{0, 0}, {0.5, 0.2}, {0.9, 0.9}, {1.2, 1.0}});
    Pair p(cub, quarter(), 1e-6);
    int err = 7;
    EXPECT_EQ(ks_x_bs_bs_spec_eps(p.h, &err), 1);
    EXPECT_EQ(err, 0);
    auto r = records(p.h);
    ASSERT_EQ(r.size(), 1u);
    // Independent truth: bisection on |cub(s)| = 1.
    double lo = 0, hi = 1;
    for (int i = 0; i < 200; ++i) {
        const double mid = 0.5 * (lo + hi);
        double P[3] = {0, 0, 0};
        ks_eval1_0(mid, reinterpret_cast<ks_ob *>(cub->bs0), P);
        (std::hypot(P[0], P[1]) < 1 ? lo : hi) = mid;
    }
    EXPECT_NEAR(r[0]->s, lo, 1e-9);
    EXPECT_NEAR(std::hypot(r[0]->B[0], r[0]->B[1]), 1.0, 1e-12);
    EXPECT_EQ(r[0]->from, 1);
    EXPECT_EQ(r[0]->to, 1);
}

// Two arcs of the same circle overlapping: the overlap ends.
TEST(SpecialCrossings, CircleAgainstCircleOverlap)
{
    ks_curve *a = quarter();
    // The same quarter, reversed direction: (0, 1) to (1, 0).
    const double w = std::sqrt(0.5);
    ks_curve *b = curve_of_spline(make_spline(2, 2, 1, 0, {0, 0, 1, 1}, {0, 1, 1, 1, 1, w, 1, 0, 1}, KS_CIRCLE));
    Pair p(a, b, 1e-6);
    int err = 7;
    EXPECT_EQ(ks_x_bs_bs_spec_eps(p.h, &err), 1);
    EXPECT_EQ(err, 0);
    auto r = records(p.h);
    ASSERT_GE(r.size(), 2u);
    EXPECT_NEAR(r.front()->s, 0.0, 1e-10);
    EXPECT_NEAR(r.front()->t, 1.0, 1e-10);
    EXPECT_NEAR(r.back()->s, 1.0, 1e-10);
    EXPECT_NEAR(r.back()->t, 0.0, 1e-10);
    EXPECT_EQ(r.front()->to, 0);
    EXPECT_EQ(r.back()->from, 0);
}

// Dimensions differ at the worker: err 1.
TEST(SpecialCrossings, WorkerDimensionsDiffer)
{
    ks_curve *a = crv(1, {0, 1}, {{0, 0}, {1, 1}});
    ks_curve *b = crv(1, {0, 1}, {{0, 1, 0}, {1, 0, 0}});
    Pair p(a, b, 1e-6);
    int err = 0;
    ks_x_lin_lin_eps(a->bs0, b->bs0, p.h, 0, &err);
    EXPECT_EQ(err, 1);
    ks_curve *c = crv(3, {0, 1}, {{0, 0}, {1, 1}, {2, 1}, {3, 0}});
    ks_x_Bez_lin_eps(c->bs0, b->bs0, p.h, 0, &err);
    EXPECT_EQ(err, 1);
    ks_x_Bez_carc_eps(c->bs0, b->bs0, p.h, 0, &err);
    EXPECT_EQ(err, 1);
    EXPECT_EQ(p.h->ccxd0, nullptr);
    ks_db_crv(&c);
}

// Line against a cubic of several spans: crossings at span ends are snapped
// and merged into one record.
TEST(SpecialCrossings, CrossingAtSpanEndMerges)
{
    // Control points at the Greville abscissae: x(t) = t; the line x = 1.
    ks_curve *cub = crv(3, {0, 1, 2}, {{0, 0}, {1.0 / 3, 0.4}, {1, 0.2}, {5.0 / 3, -0.3}, {2, 0.1}});
    Pair p(cub, crv(1, {0, 1}, {{1, -1}, {1, 1}}), 1e-6);
    int err = 7;
    EXPECT_EQ(ks_x_bs_bs_spec_eps(p.h, &err), 1);
    EXPECT_EQ(err, 0);
    auto r = records(p.h);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0]->s, 1.0);
    EXPECT_EQ(r[0]->at_s_knot, 1);
    EXPECT_EQ(r[0]->from, 1);
    EXPECT_EQ(r[0]->to, 1);
}

// Each allocation refused in turn: the failure is reported or the answer is
// whole; nothing leaks.
TEST(SpecialCrossings, RefusedAllocations)
{
    for (long k = 0; k < 10000; ++k) {
        KsCountingMemory mem;
        ks_curve *cub = crv(3, {0, 1, 2}, {{0, 0}, {0.5, 0.2}, {0.9, 0.9}, {1.2, 1.0}, {1.5, 1.5}});
        ks_curve *arc = quarter();
        KS_XCC_HEADER *h = ks_bld_ccxh_eps(cub, arc, 1e-6, nullptr);
        mem.fail_once(k);
        int err = 0;
        const int handled = ks_x_bs_bs_spec_eps(h, &err);
        const long refused = mem.refusals();
        mem.fail_once(-1);
        EXPECT_EQ(handled, 1);
        if (refused && err == 0) {
            EXPECT_EQ(records(h).size(), 1u) << k;
        }
        ks_db_ccxh_eps(&h);
        ks_db_crv(&cub);
        ks_db_crv(&arc);
        EXPECT_EQ(mem.live(), 0u) << k;
        if (!refused)
            break;
    }
}
