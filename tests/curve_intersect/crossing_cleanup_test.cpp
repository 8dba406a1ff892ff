// Clean-up of toleranced curve/curve results (overlap interiors, projection
// toward closest pairs, settling a ring of close and far records) and the
// coincidence tests of two splines, with refused allocations.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "curve_intersect/curve_curve/crossing_cleanup.h"
#include "curve_intersect/curve_curve/crossing_ring.h"
#include "curve_intersect/curve_curve/curve_crossings.h"
#include "ks_test.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/parametric/parametric.h"
#include "query/curve_closest/closest_point_internal.h"
#include "spline_fixtures.h"

namespace {

using Pts = std::vector<std::vector<double>>;

// A curve of one clamped spline of degree m over the breaks; form set as
// given on both the spline and the curve.
ks_curve *crv(int m, const std::vector<double> &breaks, const Pts &pts, int form = 0)
{
    ks_spline *bs = clamped_spline(m, breaks, pts);
    if (!bs)
        return nullptr;
    bs->form = form;
    ks_curve *c = ks_bld_crv(static_cast<int>(pts[0].size()));
    if (!c) {
        ks_db_bs(&bs);
        return nullptr;
    }
    bs->next = bs->prev = bs;
    c->bs0 = c->bs = bs;
    c->nbs = 1;
    c->form = form;
    return c;
}

ks_curve *seg(std::vector<double> A, std::vector<double> B) { return crv(1, {0, 1}, {A, B}); }

void point(ks_spline *bs, double t, double *P)
{
    P[0] = P[1] = P[2] = 0.0;
    ks_eval1_0(t, reinterpret_cast<ks_ob *>(bs), P);
}

double dist3(const double *P, const double *Q)
{
    return std::sqrt((P[0] - Q[0]) * (P[0] - Q[0]) + (P[1] - Q[1]) * (P[1] - Q[1]) +
                     (P[2] - Q[2]) * (P[2] - Q[2]));
}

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

// A header over two curves that owns both curves for the test's life.
struct Pair {
    ks_curve *A = nullptr, *B = nullptr;
    KS_XCC_HEADER *h = nullptr;
    Pair(ks_curve *a, ks_curve *b, double eps) : A(a), B(b)
    {
        h = ks_bld_ccxh_eps(A, B, eps, nullptr);
    }
    ~Pair()
    {
        ks_db_ccxh_eps(&h);
        ks_db_crv(&A);
        ks_db_crv(&B);
    }
    // Appends a record at (s, t) with the points of the curves there and the
    // given dist (the real distance when negative), ints as given.
    ks_ccxd_eps *add(double s, double t, double dist = -1.0, int from = 0, int to = 0, int md = 1)
    {
        double PA[3], PB[3];
        point(A->bs0, s, PA);
        point(B->bs0, t, PB);
        if (dist < 0.0)
            dist = dist3(PA, PB);
        ks_ccxd_eps *r = ks_bld_ccxd_eps(h->ccxd0, nullptr, s, t, PA, PB, dist, 0, 3);
        if (!h->ccxd0)
            h->ccxd0 = r;
        r->from = from;
        r->to = to;
        r->md_A_to_B = r->md_B_to_A = md;
        return r;
    }
};

// ============================================================ eps1

TEST(CleanHccEps1, OverlapKeepsOnlyItsEnds)
{
    Pair p(seg({0, 0}, {1, 0}), seg({0, 0}, {1, 0}), 1e-6);
    p.add(0.1, 0.1, -1, 1, 0);
    p.add(0.3, 0.3);
    p.add(0.5, 0.5);
    p.add(0.7, 0.7, -1, 0, 1);
    ks_clean_Hcc_eps1(p.h);
    auto r = records(p.h);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_DOUBLE_EQ(r[0]->s, 0.1);
    EXPECT_DOUBLE_EQ(r[1]->s, 0.7);
}

TEST(CleanHccEps1, RingOfTwoUnchanged)
{
    Pair p(seg({0, 0}, {1, 0}), seg({0, 0}, {1, 0}), 1e-6);
    ks_ccxd_eps *a = p.add(0.2, 0.2);
    ks_ccxd_eps *b = p.add(0.6, 0.6);
    ks_clean_Hcc_eps1(p.h);
    auto r = records(p.h);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0], a);
    EXPECT_EQ(r[1], b);
    EXPECT_EQ(p.h->ccxd0, a);
}

// Each record below sits between overlap neighbours but breaks one rule, so
// it stays; the first and last stay although they meet every other rule.
TEST(CleanHccEps1, RecordsBreakingOneRuleStay)
{
    struct Case {
        const char *what;
        double s, t;
        int from, to;
        int next_from, next_md, prev_to, prev_md;
    };
    const Case cases[] = {
        {"all rules hold", 0.5, 0.5, 0, 0, 0, 1, 0, 1},
        {"own from 1", 0.5, 0.5, 1, 0, 0, 1, 0, 1},
        {"own to -1", 0.5, 0.5, 0, -1, 0, 1, 0, 1},
        {"next from 1", 0.5, 0.5, 0, 0, 1, 1, 0, 1},
        {"next md 0", 0.5, 0.5, 0, 0, 0, 0, 0, 1},
        {"prev to 1", 0.5, 0.5, 0, 0, 0, 1, 1, 1},
        {"prev md 0", 0.5, 0.5, 0, 0, 0, 1, 0, 0},
        {"t at crvB's start", 0.5, 0.0, 0, 0, 0, 1, 0, 1},
        {"t at crvB's end", 0.5, 1.0 - 0.5 * 1e-10, 0, 0, 0, 1, 0, 1},
    };
    for (const Case &c : cases) {
        Pair p(seg({0, 0}, {1, 0}), seg({0, 0}, {1, 0}), 1e-6);
        ks_ccxd_eps *first = p.add(0.2, 0.2, -1, 0, c.prev_to, c.prev_md);
        ks_ccxd_eps *mid = p.add(c.s, c.t, -1, c.from, c.to);
        ks_ccxd_eps *last = p.add(0.8, 0.8, -1, c.next_from, 0, c.next_md);
        first->from = 0;
        ks_clean_Hcc_eps1(p.h);
        auto r = records(p.h);
        const bool removed = std::string(c.what) == "all rules hold";
        ASSERT_EQ(r.size(), removed ? 2u : 3u) << c.what;
        EXPECT_EQ(r.front(), first) << c.what;
        EXPECT_EQ(r.back(), last) << c.what;
        if (!removed) {
            EXPECT_EQ(r[1], mid) << c.what;
        }
    }
}

// A record on crvA's domain end within KS_tol_knot is an overlap end of the
// curve, not an interior record.
TEST(CleanHccEps1, RecordAtCurveEndStays)
{
    Pair p(crv(1, {0, 1}, {{0, 0}, {1, 0}}), crv(1, {0, 2}, {{-1, 0}, {2, 0}}), 1e-6);
    p.add(0.0, 1.0 / 3.0);
    p.add(0.5, 0.5);
    p.add(1.0, 2.0 / 3.0);
    p.add(1.0 + 1e-3, 0.9); // past crvA's end: only the order matters here
    // The record at s = 1 (crvA's end) stays; the one at 0.5 goes.
    ks_clean_Hcc_eps1(p.h);
    auto r = records(p.h);
    ASSERT_EQ(r.size(), 3u);
    EXPECT_DOUBLE_EQ(r[1]->s, 1.0);
}

// The intersection of a spline curve with a copy of itself is one overlap
// with records at the knots in between; only the two ends remain.
TEST(CleanHccEps1, OverlapFromTheIntersection)
{
    const Pts P = {{0, 0}, {1, 2}, {2, -1}, {3, 1}, {4, -1}, {5, 0}};
    Pair p(crv(3, {0, 1, 2, 3}, P), crv(3, {0, 1, 2, 3}, P), 1e-6);
    int err = -1;
    ks_x_crv_crv_eps(p.h, &err);
    ASSERT_EQ(err, 0);
    ASSERT_GE(records(p.h).size(), 3u);
    ks_clean_Hcc_eps1(p.h);
    auto r = records(p.h);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_NEAR(r[0]->s, 0.0, 1e-10);
    EXPECT_NEAR(r[1]->s, 3.0, 1e-10);
    EXPECT_EQ(r[0]->to, 0);
    EXPECT_EQ(r[1]->from, 0);
}

TEST(CleanHccEps1, NullAndEmptyHeaders)
{
    ks_clean_Hcc_eps1(nullptr);
    Pair p(seg({0, 0}, {1, 0}), seg({0, 0}, {1, 0}), 1e-6);
    ks_clean_Hcc_eps1(p.h);
    EXPECT_EQ(p.h->ccxd0, nullptr);
}

// ============================================================ improve

// Two lines crossing at (1, 0) at angle th: crvA along the x axis over
// [0, 2] (s = x / 2), crvB through (1, 0) (t = 0.5 there).  For a record
// whose B is the foot of A, one projection pass maps the offset x - 1 to
// (x - 1) cos^2 th and the distance d to d cos th.
struct Crossing {
    Pair p;
    double th;
    explicit Crossing(double th_)
        : p(seg({0, 0}, {2, 0}),
            seg({1 - std::cos(th_), -std::sin(th_)}, {1 + std::cos(th_), std::sin(th_)}), 1e-6),
          th(th_)
    {
    }
    // A record at x on crvA with B the foot on crvB.
    ks_ccxd_eps *at(double x)
    {
        const double c = std::cos(th);
        const double u = (x - 1) * c; // signed distance along crvB from (1, 0)
        return p.add(x / 2, 0.5 + u / 2);
    }
};

TEST(ImproveHcc, SteepCrossingIsImprovedUntilWithinTolerance)
{
    Crossing c(M_PI / 3); // cos = 1/2: every pass halves the distance
    ks_ccxd_eps *r = c.at(0.5);
    const double d0 = r->dist;
    ASSERT_NEAR(d0, 0.5 * std::sin(M_PI / 3), 1e-12);
    ks_improve_Hcc(c.p.h);
    EXPECT_LE(r->dist, KS_tol_dist);
    EXPECT_GT(r->dist, 0.5 * KS_tol_dist * 0.99); // stops as soon as within
    EXPECT_NEAR(r->s, 0.5, 1e-6);
    EXPECT_NEAR(r->t, 0.5, 1e-6);
    double PA[3], PB[3];
    point(c.p.A->bs0, r->s, PA);
    point(c.p.B->bs0, r->t, PB);
    EXPECT_NEAR(dist3(PA, r->A), 0.0, 1e-14);
    EXPECT_NEAR(dist3(PB, r->B), 0.0, 1e-14);
    EXPECT_NEAR(dist3(r->A, r->B), r->dist, 1e-15);
}

// A shallow crossing gains less than a quarter per pass: exactly one pass.
TEST(ImproveHcc, PassGainingLessThanAQuarterIsTheLast)
{
    const double th = 0.35; // cos = 0.94
    Crossing c(th);
    ks_ccxd_eps *r = c.at(0.5);
    const double d0 = r->dist;
    ks_improve_Hcc(c.p.h);
    const double c2 = std::cos(th) * std::cos(th);
    EXPECT_NEAR(r->dist, d0 * std::cos(th), 1e-12);
    EXPECT_NEAR(r->s, (1 - 0.5 * c2) / 2, 1e-12);
}

TEST(ImproveHcc, RecordsWithinToleranceUntouched)
{
    Crossing c(M_PI / 3);
    ks_ccxd_eps *r = c.at(0.5);
    // Arbitrary values: a record within KS_tol_dist is not looked at.
    r->s = 0.123;
    r->t = 0.456;
    r->dist = 0.9 * KS_tol_dist;
    const ks_ccxd_eps before = *r;
    ks_ccxd_eps *far = c.at(1.5);
    ks_improve_Hcc(c.p.h);
    EXPECT_EQ(r->s, before.s);
    EXPECT_EQ(r->t, before.t);
    EXPECT_EQ(r->dist, before.dist);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(r->A[k], before.A[k]);
        EXPECT_EQ(r->B[k], before.B[k]);
    }
    EXPECT_LE(far->dist, KS_tol_dist); // the other record is worked on
}

// Parallel lines: the record already holds a closest pair; nothing gained.
TEST(ImproveHcc, ClosestPairStays)
{
    Pair p(seg({0, 0}, {1, 0}), seg({0, 0.1}, {1, 0.1}), 1e-6);
    ks_ccxd_eps *r = p.add(0.25, 0.25);
    ks_improve_Hcc(p.h);
    EXPECT_NEAR(r->s, 0.25, 1e-15);
    EXPECT_NEAR(r->t, 0.25, 1e-15);
    EXPECT_NEAR(r->dist, 0.1, 1e-15);
}

// ============================================================ eps2

// crvA along the x axis over [0, 1] (s = x), crvB a parallel line; the
// records' dist is set by hand to mark them close (0) or far (1).
struct Settle {
    Pair p;
    explicit Settle(int form = 0)
        : p(crv(1, {0, 1}, {{0, 0}, {1, 0}}, form), seg({0, 0}, {1, 0}), 0.01)
    {
    }
    ks_ccxd_eps *close(double s, double t) { return p.add(s, t, 0.0); }
    ks_ccxd_eps *far(double s, double t) { return p.add(s, t, 1.0); }
    std::vector<ks_ccxd_eps *> run(int expect_err = 0)
    {
        int err = -7;
        ks_clean_Hcc_eps2(p.h, &err);
        EXPECT_EQ(err, expect_err);
        return records(p.h);
    }
};

TEST(CleanHccEps2, AllFarEmptiesTheRing)
{
    Settle c;
    c.far(0.2, 0.2);
    c.far(0.5, 0.5);
    c.far(0.8, 0.8);
    EXPECT_TRUE(c.run().empty());
    EXPECT_EQ(c.p.h->ccxd0, nullptr);
}

TEST(CleanHccEps2, SortsByParameters)
{
    Settle c;
    c.close(0.7, 0.7);
    c.close(0.2, 0.2);
    c.close(0.5, 0.6);
    c.close(0.5, 0.4);
    auto r = c.run();
    ASSERT_EQ(r.size(), 4u);
    const double s[] = {0.2, 0.5, 0.5, 0.7}, t[] = {0.2, 0.4, 0.6, 0.7};
    for (int i = 0; i < 4; ++i) {
        EXPECT_DOUBLE_EQ(r[i]->s, s[i]) << i;
        EXPECT_DOUBLE_EQ(r[i]->t, t[i]) << i;
        double PA[3];
        point(c.p.A->bs0, r[i]->s, PA);
        EXPECT_NEAR(dist3(PA, r[i]->A), 0.0, 1e-15) << "A moved with its s";
    }
    EXPECT_EQ(c.p.h->ccxd0, r[0]);
}

// crvA's middle span runs 8 across in 1e-9 of parameter; B crosses it at
// y 2.4 first and at y 2 later, where s is 5e-11 smaller.  The sort keeps
// each record's s (they are two places, 0.4 apart) instead of lining s up
// with the order of t.
TEST(CleanHccEps2, SortKeepsTheParametersOfASpanShortInParameter)
{
    Pair p(crv(1, {0, 1, 1 + 1e-9, 2}, {{0, 0}, {1, 0}, {1, 8}, {2, 8}}),
           crv(1, {0, 1, 2, 3}, {{0, 2.4}, {2, 2.4}, {2, 2}, {0, 2}}), 1e-3);
    ASSERT_TRUE(p.A && p.B && p.h);
    const double s1 = 1 + 0.25e-9, s2 = 1 + 0.3e-9;
    ASSERT_GT(s2 - s1, 0.0);
    ASSERT_LT(s2 - s1, KS_tol_knot);
    p.add(s1, 2.5);
    p.add(s2, 0.5);
    int err = -7;
    ks_clean_Hcc_eps2(p.h, &err);
    EXPECT_EQ(err, 0);
    const auto r = records(p.h);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0]->s, s1);
    EXPECT_EQ(r[1]->s, s2);
    for (const ks_ccxd_eps *d : r) {
        double PA[3], PB[3];
        point(p.A->bs0, d->s, PA);
        point(p.B->bs0, d->t, PB);
        EXPECT_LE(dist3(PA, PB), 1e-3) << d->s;
    }
}

// Overlap 0.3 .. 0.5 between far samples: from/to 1 outside, 0 inside.
TEST(CleanHccEps2, FromAndToFollowTheNeighbours)
{
    Settle c;
    c.far(0.1, 0.1);
    c.close(0.3, 0.3);
    c.close(0.4, 0.4);
    c.close(0.5, 0.5);
    c.far(0.7, 0.7);
    auto r = c.run();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0]->from, 1);
    EXPECT_EQ(r[0]->to, 0);
    EXPECT_EQ(r[1]->from, 0);
    EXPECT_EQ(r[1]->to, 0);
    EXPECT_EQ(r[2]->from, 0);
    EXPECT_EQ(r[2]->to, 1);
}

// Two crossings with a far sample between them on an open spline: the
// walks from one reach the other only as the stop record, past the gap.
// Both sides facing the gap part (1), although the stop itself is close.
TEST(CleanHccEps2, CloseStopBeyondAGapStillParts)
{
    Settle c;
    ks_ccxd_eps *a = c.close(0.1, 0.1);
    c.far(0.3, 0.3);
    ks_ccxd_eps *b = c.close(0.5, 0.5);
    auto r = c.run();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0], a);
    EXPECT_EQ(r[1], b);
    EXPECT_EQ(a->to, 1);
    EXPECT_EQ(b->from, 1);
    // Away from the spline's ends the first record's from and the last
    // record's to come from the other end of the ring (kept as such).
    EXPECT_EQ(a->from, 0);
    EXPECT_EQ(b->to, 0);
}

// The same on a closed spline, where a record's backward walk ends at the
// record itself after a full turn.
TEST(CleanHccEps2, ClosedSplineFullTurnPastAGapParts)
{
    Settle c(1);
    ks_ccxd_eps *a = c.close(0.2, 0.2);
    c.far(0.6, 0.6);
    auto r = c.run();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0], a);
    EXPECT_EQ(a->from, 1);
    EXPECT_EQ(a->to, 1);
}

// Neighbours without a far record between stay together, also when the
// neighbour is the stop record.
TEST(CleanHccEps2, CloseStopAsDirectNeighbourStaysTogether)
{
    Settle c;
    c.close(0.2, 0.2);
    c.close(0.4, 0.4);
    c.far(0.6, 0.6);
    auto r = c.run();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0]->to, 0);
    EXPECT_EQ(r[1]->from, 0);
    EXPECT_EQ(r[1]->to, 1);
    EXPECT_EQ(r[0]->from, 1); // the far record at the other end of the ring
}

// Records at the spline's ends (exactly) are overridden on an open spline.
TEST(CleanHccEps2, OpenSplineEndsOverride)
{
    Settle c;
    c.close(0.0, 0.0);
    c.close(0.5, 0.5);
    c.close(1.0, 1.0);
    auto r = c.run();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0]->from, -1);
    EXPECT_EQ(r[0]->to, 0);
    EXPECT_EQ(r[1]->from, 0);
    EXPECT_EQ(r[1]->to, 0);
    EXPECT_EQ(r[2]->from, 0);
    EXPECT_EQ(r[2]->to, -1);
}

// On a closed spline the ends are one parameter: the end record is the
// same point as the start record and merges into it; nothing is overridden.
TEST(CleanHccEps2, ClosedSplineEndsAreOneParameter)
{
    Settle c(1);
    ks_ccxd_eps *first = c.close(0.0, 0.0);
    c.close(0.5, 0.5);
    ks_ccxd_eps *end = c.close(1.0, 0.0);
    end->A[0] = 1e-11; // the closing point, up to rounding
    end->at_s_knot = 1;
    auto r = c.run();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0], first);
    EXPECT_EQ(r[0]->s, 0.0);
    EXPECT_EQ(r[0]->from, 0);
    EXPECT_EQ(r[1]->to, 0);
}

// Neighbours within 1e-10 in both points merge (the later survives with
// the earlier one's flags); 1e-9 apart with other parameters they stay.
TEST(CleanHccEps2, MergesRecordsOfOnePoint)
{
    {
        Settle c;
        ks_ccxd_eps *a = c.close(0.3, 0.3);
        ks_ccxd_eps *b = c.close(0.3 + 1e-9, 0.3 + 1e-9);
        for (int k = 0; k < 2; ++k) {
            b->A[k] = a->A[k] + 0.5e-10;
            b->B[k] = a->B[k];
        }
        c.far(0.6, 0.6);
        auto r = c.run();
        ASSERT_EQ(r.size(), 1u);
        EXPECT_DOUBLE_EQ(r[0]->s, 0.3 + 1e-9);
    }
    {
        Settle c;
        ks_ccxd_eps *a = c.close(0.3, 0.3);
        ks_ccxd_eps *b = c.close(0.3 + 1e-9, 0.3 + 1e-9);
        b->A[0] = a->A[0] + 1e-9;
        c.far(0.6, 0.6);
        EXPECT_EQ(c.run().size(), 2u);
    }
    {
        // Equal parameters merge whatever the stored points say.
        Settle c;
        c.close(0.3, 0.3);
        ks_ccxd_eps *b = c.close(0.3, 0.3);
        b->A[1] = 0.5;
        c.far(0.6, 0.6);
        EXPECT_EQ(c.run().size(), 1u);
    }
}

// The remaining flags come from the curves.
TEST(CleanHccEps2, FillsFlagsFromTheCurves)
{
    Pair p(crv(1, {0, 0.5, 1}, {{0, 0}, {0.5, 0}, {1, 0}}), seg({0.5, -1}, {0.5, 1}), 0.01);
    p.add(0.5, 0.5, 0.0);
    p.add(0.75, 0.25, 1.0);
    int err = -1;
    ks_clean_Hcc_eps2(p.h, &err);
    EXPECT_EQ(err, 0);
    auto r = records(p.h);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0]->at_s_knot, 1);
    EXPECT_EQ(r[0]->at_t_knot, 0);
    EXPECT_EQ(r[0]->parallel, 0);
    EXPECT_EQ(r[0]->md_A_to_B, 1);
    EXPECT_EQ(r[0]->md_B_to_A, 1);
}

TEST(CleanHccEps2, BadHeadersAndShortRings)
{
    int err = -1;
    ks_clean_Hcc_eps2(nullptr, &err);
    EXPECT_EQ(err, 0);
    {
        Settle c;
        ks_ccxd_eps *a = c.far(0.5, 0.5);
        EXPECT_EQ(c.run().size(), 1u); // fewer than two records: left alone
        EXPECT_EQ(a->from, 0);
    }
    {
        Settle c;
        c.close(0.2, 0.2);
        c.close(0.7, 0.7);
        c.p.h->eps = NAN;
        EXPECT_EQ(c.run(2).size(), 2u);
    }
    {
        Settle c;
        c.close(0.2, 0.2);
        c.close(0.7, 0.7);
        ks_curve *B = c.p.h->crvB;
        c.p.h->crvB = nullptr;
        EXPECT_EQ(c.run(2).size(), 2u);
        c.p.h->crvB = B;
    }
}

// ============================================================ coincidence

const Pts kCubic = {{0, 0}, {1, 2}, {2, -1}, {3, 1}, {4, 0}};
const std::vector<double> kBreaks = {0, 1, 2};

ks_spline *cubic() { return clamped_spline(3, kBreaks, kCubic); }

// The same curve run backward: breaks mirrored, control points reversed.
ks_spline *cubic_reversed()
{
    Pts rev(kCubic.rbegin(), kCubic.rend());
    return clamped_spline(3, {0, 1, 2}, rev);
}

struct Splines {
    ks_spline *A = nullptr, *B = nullptr;
    ~Splines()
    {
        ks_db_bs(&A);
        ks_db_bs(&B);
    }
};

TEST(BsEqDirEps, IdenticalReversedAndSubPiece)
{
    {
        Splines s;
        s.A = cubic();
        s.B = cubic();
        int err = -1;
        EXPECT_EQ(ks_bs_eq_dir_eps(s.A, s.B, 1e-6, &err), 1);
        EXPECT_EQ(err, 0);
        EXPECT_EQ(ks_bs_eq_dir_eps(s.A, s.A, 1e-6, &err), 1) << "one spline as both";
        EXPECT_EQ(err, 0);
        EXPECT_EQ(s.A->next, s.A);
    }
    {
        Splines s;
        s.A = cubic();
        s.B = cubic_reversed();
        int err = -1;
        EXPECT_EQ(ks_bs_eq_dir_eps(s.A, s.B, 1e-6, &err), -1);
        EXPECT_EQ(err, 0);
        EXPECT_EQ(ks_bs_eq_dir_eps(s.B, s.A, 1e-6, &err), -1);
    }
    {
        // The first half of a cubic Bezier (de Casteljau at 1/2) against
        // the whole: the mid point lies on it but the ends do not match.
        Splines s;
        const Pts P = {{0, 0}, {1, 2}, {3, -1}, {4, 1}};
        s.B = clamped_spline(3, {0, 1}, P);
        Pts H(4, std::vector<double>(2));
        for (int k = 0; k < 2; ++k) {
            H[0][k] = P[0][k];
            H[1][k] = (P[0][k] + P[1][k]) / 2;
            H[2][k] = (P[0][k] + 2 * P[1][k] + P[2][k]) / 4;
            H[3][k] = (P[0][k] + 3 * P[1][k] + 3 * P[2][k] + P[3][k]) / 8;
        }
        s.A = clamped_spline(3, {0, 1}, H);
        int err = -1;
        EXPECT_EQ(ks_bs_eq_dir_eps(s.A, s.B, 1e-6, &err), 0);
        EXPECT_EQ(err, 0);
        EXPECT_EQ(ks_bs_eq_dir_eps(s.B, s.A, 1e-6, &err), 0);
        EXPECT_EQ(err, 0);
    }
}

// Same ends, same middle point, different curves between: only the
// intersection tells them apart.
TEST(BsEqDirEps, SameEndsAndMiddleButApartBetween)
{
    Splines s;
    s.A = clamped_spline(3, {0, 1}, {{0, 0}, {1, 1}, {2, -1}, {3, 0}});
    s.B = clamped_spline(3, {0, 1}, {{0, 0}, {1, 0}, {2, 0}, {3, 0}});
    int err = -1;
    EXPECT_EQ(ks_bs_eq_dir_eps(s.A, s.B, 1e-6, &err), 0);
    EXPECT_EQ(err, 0);
    // Within a tolerance wider than the bulge they are one curve.
    EXPECT_EQ(ks_bs_eq_dir_eps(s.A, s.B, 0.5, &err), 1);
    EXPECT_EQ(err, 0);
}

// A spline and a shifted copy: one curve only within the shift.
TEST(BsEqDirEps, ShiftedCopyWithinAndBeyondTolerance)
{
    Splines s;
    s.A = clamped_spline(2, {0, 1, 2}, {{0, 0}, {1, 1}, {2, 0}, {3, 1}});
    s.B = clamped_spline(2, {0, 1, 2}, {{0, 1e-3}, {1, 1 + 1e-3}, {2, 1e-3}, {3, 1 + 1e-3}});
    int err = -1;
    EXPECT_EQ(ks_bs_eq_dir_eps(s.A, s.B, 1e-4, &err), 0);
    EXPECT_EQ(ks_bs_eq_dir_eps(s.A, s.B, 2e-3, &err), 1);
    EXPECT_EQ(err, 0);
}

// 3-D splines: a copy, a reversed copy and a copy bent away in z.
TEST(BsEqDirEps, SpaceCurves)
{
    const Pts P = {{0, 0, 0}, {1, 1, 1}, {2, 0, 2}, {3, 1, 0}};
    const Pts R(P.rbegin(), P.rend());
    Pts bent = P;
    bent[2][2] += 0.5;
    struct Case {
        const Pts *b;
        int want;
    } cases[] = {{&P, 1}, {&R, -1}, {&bent, 0}};
    for (const Case &c : cases) {
        Splines s;
        s.A = clamped_spline(2, {0, 1, 2}, P);
        s.B = clamped_spline(2, {0, 1, 2}, *c.b);
        int err = -1;
        EXPECT_EQ(ks_bs_eq_dir_eps(s.A, s.B, 1e-6, &err), c.want);
        EXPECT_EQ(err, 0);
    }
}

// A spline in a curve's ring comes back with its links.
TEST(BsEqDirEps, RingLinksRestored)
{
    Splines s;
    s.A = cubic();
    s.B = cubic_reversed();
    ks_spline *other = cubic();
    s.A->next = s.A->prev = other;
    other->next = other->prev = s.A;
    int err = -1;
    EXPECT_EQ(ks_bs_eq_dir_eps(s.A, s.B, 1e-6, &err), -1);
    EXPECT_EQ(s.A->next, other);
    EXPECT_EQ(s.A->prev, other);
    EXPECT_EQ(other->next, s.A);
    s.A->next = s.A->prev = s.A;
    ks_db_bs(&other);
}

TEST(BsEqDirEps, RefusedArguments)
{
    Splines s;
    s.A = cubic();
    s.B = clamped_spline(1, {0, 1}, {{0, 0, 0}, {1, 0, 0}});
    int err = 0;
    EXPECT_EQ(ks_bs_eq_dir_eps(s.A, s.B, 1e-6, &err), 0);
    EXPECT_EQ(err, 4);
    EXPECT_EQ(ks_bs_eq_dir_eps(s.A, nullptr, 1e-6, &err), 0);
    EXPECT_EQ(err, 1);
    EXPECT_EQ(ks_bs_eq_dir_eps(s.A, s.A, NAN, &err), 0);
    EXPECT_EQ(err, 1);
    EXPECT_EQ(ks_bs_eq_dir_eps(s.A, s.A, INFINITY, &err), 0);
    EXPECT_EQ(err, 1);
    double maxd = -1;
    EXPECT_EQ(ks_bs_bs_max_d(s.A, s.A, NAN, &maxd, &err), 0);
    EXPECT_EQ(err, 1);
    EXPECT_EQ(maxd, 0.0);
}

TEST(BsBsMaxD, MidPointsApart)
{
    Splines s;
    s.A = clamped_spline(1, {0, 1}, {{0, 0}, {2, 0}});
    s.B = clamped_spline(1, {0, 1}, {{0, 0.01}, {2, 0.01}});
    double maxd = -1;
    int err = -1;
    EXPECT_EQ(ks_bs_bs_max_d(s.A, s.B, 1e-3, &maxd, &err), 0);
    EXPECT_EQ(err, 0);
    EXPECT_NEAR(maxd, 0.01, 1e-15);
}

TEST(BsBsMaxD, EndApartAfterMiddleWithin)
{
    Splines s;
    s.A = clamped_spline(1, {0, 1}, {{0, 0}, {2, 0}});
    s.B = clamped_spline(1, {0, 1}, {{0, 0}, {2.03, 0}});
    double maxd = -1;
    int err = -1;
    EXPECT_EQ(ks_bs_bs_max_d(s.A, s.B, 1e-2, &maxd, &err), 0);
    EXPECT_NEAR(maxd, 0.03, 1e-14);
}

// Within tolerance: maxd is the largest of the measured deviations, here
// the constant offset of two parallel lines.
TEST(BsBsMaxD, WithinToleranceReportsDeviation)
{
    Splines s;
    s.A = clamped_spline(1, {0, 1}, {{0, 0}, {2, 0}});
    s.B = clamped_spline(1, {0, 1}, {{0, 1e-4}, {2, 1e-4}});
    double maxd = -1;
    int err = -1;
    EXPECT_EQ(ks_bs_bs_max_d(s.A, s.B, 1e-3, &maxd, &err), 1);
    EXPECT_EQ(err, 0);
    EXPECT_NEAR(maxd, 1e-4, 1e-15);
    s.B->node0->Pw[0] = 2;
    s.B->noden->Pw[0] = 0;
    EXPECT_EQ(ks_bs_bs_max_d(s.A, s.B, 1e-3, &maxd, &err), -1);
    EXPECT_NEAR(maxd, 1e-4, 1e-15);
    EXPECT_EQ(ks_bs_bs_max_d(s.A, s.B, 1e-3, nullptr, &err), -1);
}

// ============================================================ refused memory

// Each allocation of one coincidence test refused in turn: the test either
// reports the refusal or gives the full answer; nothing leaks, the splines'
// links come back.
TEST(BsEqDirEps, RefusedAllocationsInTurn)
{
    const int want[] = {1, -1};
    for (int rev = 0; rev < 2; ++rev) {
        long k = 0;
        for (; k < 100000; ++k) {
            KsCountingMemory mem;
            long refused = 0;
            {
                Splines s;
                s.A = cubic();
                s.B = rev ? cubic_reversed() : cubic();
                ASSERT_NE(s.B, nullptr);
                mem.fail_once(k);
                int err = 0;
                double maxd = 0;
                const int got = ks_bs_bs_max_d(s.A, s.B, 1e-6, &maxd, &err);
                refused = mem.refusals();
                mem.fail_once(-1);
                if (err)
                    EXPECT_EQ(got, 0) << k;
                else
                    EXPECT_EQ(got, want[rev]) << "refusal " << k << " hidden";
                EXPECT_EQ(s.A->next, s.A);
                EXPECT_EQ(s.B->prev, s.B);
            }
            EXPECT_EQ(mem.live(), 0u) << "refusal " << k;
            if (!refused)
                break;
        }
        EXPECT_GT(k, 0) << "the run allocates (the temporary curves' boxes at least)";
    }
}

// Projection onto a spline of many spans takes work memory: a refused
// allocation leaves the record a consistent pair no farther apart than
// before (or untouched); without refusals the full answer.
TEST(ImproveHcc, RefusedAllocationsInTurn)
{
    const double th = M_PI / 3, c = std::cos(th), sn = std::sin(th);
    auto make = [&]() {
        std::vector<double> breaks;
        Pts pts;
        for (int i = 0; i <= 12; ++i) {
            breaks.push_back(i);
            pts.push_back({i / 6.0, 0.0});
        }
        return new Pair(crv(1, breaks, pts), seg({1 - c, -sn}, {1 + c, sn}), 1e-6);
    };
    // x = 0.5 on crvA (s = 3), B the foot of A on crvB.
    const double s0 = 3.0, t0 = 0.5 - 0.5 * c / 2;
    double full_s = 0, full_d = 0, d0 = 0;
    {
        Pair *p = make();
        ks_ccxd_eps *r = p->add(s0, t0);
        d0 = r->dist;
        ks_improve_Hcc(p->h);
        full_s = r->s;
        full_d = r->dist;
        delete p;
    }
    ASSERT_LE(full_d, KS_tol_dist);
    ASSERT_NEAR(full_s, 6.0, 1e-5);
    long k = 0;
    for (; k < 100000; ++k) {
        KsCountingMemory mem;
        long refused = 0;
        {
            Pair *p = make();
            ks_ccxd_eps *r = p->add(s0, t0);
            // The projections keep per-thread tables between calls: dropped
            // here so that every run makes them again under the refusals.
            ks__cls_span_table_clear();
            mem.fail_once(k);
            ks_improve_Hcc(p->h);
            refused = mem.refusals();
            mem.fail_once(-1);
            double PA[3], PB[3];
            point(p->A->bs0, r->s, PA);
            point(p->B->bs0, r->t, PB);
            EXPECT_NEAR(dist3(PA, r->A), 0.0, 1e-12) << k;
            EXPECT_NEAR(dist3(PB, r->B), 0.0, 1e-12) << k;
            EXPECT_NEAR(dist3(r->A, r->B), r->dist, 1e-12) << k;
            EXPECT_LE(r->dist, d0) << k;
            if (!refused) {
                EXPECT_EQ(r->s, full_s);
                EXPECT_EQ(r->dist, full_d);
            }
            delete p;
        }
        EXPECT_EQ(mem.live(), 0u) << "refusal " << k;
        if (!refused)
            break;
    }
    EXPECT_GT(k, 0) << "the projections take work memory";
}

// The clean-up on a ring whose curves are evaluated under refusals: a run
// either reports or settles the ring exactly as without refusals.
TEST(CleanHccEps2, RefusedAllocationsInTurn)
{
    for (long k = 0; k < 100000; ++k) {
        KsCountingMemory mem;
        long refused = 0;
        {
            Settle c;
            c.far(0.1, 0.1);
            c.close(0.5, 0.5);
            c.close(0.3, 0.3);
            c.far(0.7, 0.7);
            mem.fail_once(k);
            int err = 0;
            ks_clean_Hcc_eps2(c.p.h, &err);
            refused = mem.refusals();
            mem.fail_once(-1);
            auto r = records(c.p.h);
            ASSERT_EQ(r.size(), 2u);
            if (!err) {
                EXPECT_EQ(r[0]->from, 1);
                EXPECT_EQ(r[1]->to, 1);
                EXPECT_EQ(r[0]->md_A_to_B, 1);
            }
            ks_improve_Hcc(c.p.h);
        }
        EXPECT_EQ(mem.live(), 0u) << "refusal " << k;
        if (!refused)
            break;
    }
}

} // namespace
