// Curve/curve intersection at the distance tolerance: the driver's exits and
// codes, closed-form pairs, the tree walk, overlap pieces, the clean-up of
// the plain ring, kept trees, random pairs against the toleranced
// intersection and a Newton truth, and refused allocations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "curve_intersect/trees/box_tree.h"
#include "curve_intersect/curve_curve/crossing_ring.h"
#include "curve_intersect/curve_curve/curve_crossings.h"
#include "curve_intersect/curve_curve/plain_curve_crossings.h"
#include "ks_test.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "spline_fixtures.h"

namespace {

const double kSqrtHalf = std::sqrt(0.5);

// A curve of one clamped spline of degree m over the breaks.
ks_curve *crv(int m, const std::vector<double> &breaks, const std::vector<std::vector<double>> &pts)
{
    return curve_of_spline(clamped_spline(m, breaks, pts));
}

ks_curve *seg(std::vector<double> A, std::vector<double> B) { return crv(1, {0, 1}, {A, B}); }

// The unit-free circle of centre (cx, cy) and radius r as four rational
// quarter arcs on [0, 4], circle type.
ks_curve *circle(double cx, double cy, double r)
{
    const double cs[9][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}};
    std::vector<double> pts;
    for (int i = 0; i < 9; ++i) {
        pts.push_back(cx + r * cs[i][0]);
        pts.push_back(cy + r * cs[i][1]);
        pts.push_back(i % 2 ? kSqrtHalf : 1.0);
    }
    return curve_of_spline(make_spline(2, 2, 1, 1, {0, 0, 1, 1, 2, 2, 3, 3, 4, 4}, pts, KS_CIRCLE));
}

struct Rec {
    double s, t;
    double P[3];
    int flag;
};

std::vector<Rec> records(const ks_ccxh *h)
{
    std::vector<Rec> out;
    const ks_ccxd *r = h->ccxd0;
    if (!r)
        return out;
    do {
        EXPECT_EQ(r->next->prev, r);
        out.push_back({r->s, r->t, {r->P[0], r->P[1], r->P[2]}, r->flag});
        r = r->next;
    } while (r != h->ccxd0 && out.size() < 10000);
    return out;
}

struct Pair {
    ks_curve *A = nullptr, *B = nullptr;
    ks_ccxh *h = nullptr;
    ~Pair()
    {
        ks_db_ccxh(&h);
        if (A)
            ks_db_crv(&A);
        if (B)
            ks_db_crv(&B);
    }
    // Intersects on a fresh header; the ring's records.
    std::vector<Rec> run(int *err)
    {
        ks_db_ccxh(&h);
        h = ks_bld_ccxh(A, B, nullptr);
        EXPECT_NE(h, nullptr);
        ks_x_crv_crv(h, err);
        return records(h);
    }
};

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

double dist(const double *P, const double *Q)
{
    double s = 0;
    for (int i = 0; i < 3; ++i)
        s += (P[i] - Q[i]) * (P[i] - Q[i]);
    return std::sqrt(s);
}

// Every record's point is that of A at s and of B at t.
void expect_on_both(const Pair &p, const std::vector<Rec> &r, double tol)
{
    for (const Rec &d : r) {
        double P[3], Q[3];
        point(p.A->bs0, d.s, P);
        point(p.B->bs0, d.t, Q);
        EXPECT_LT(dist(P, d.P), tol) << "s " << d.s;
        EXPECT_LT(dist(Q, d.P), tol) << "t " << d.t;
    }
}

// A lone plain record for a hand-made ring.
ks_ccxd *rec(double s, double t, double x, double y, int flag = 0)
{
    const double P[3] = {x, y, 0};
    ks_ccxd *d = ks_bld_ccxd(nullptr, nullptr, s, t, P, 3);
    EXPECT_NE(d, nullptr);
    d->flag = flag;
    return d;
}

// A header whose ring holds the records in the given order.
ks_ccxh *ring(std::vector<ks_ccxd *> recs)
{
    ks_ccxh *h = ks_bld_ccxh(nullptr, nullptr, nullptr);
    EXPECT_NE(h, nullptr);
    for (ks_ccxd *d : recs) {
        if (!h->ccxd0) {
            h->ccxd0 = d;
            continue;
        }
        ks_ccxd *last = h->ccxd0->prev;
        d->prev = last;
        d->next = h->ccxd0;
        last->next = d;
        h->ccxd0->prev = d;
    }
    return h;
}

} // namespace

// ------------------------------------------------------------ driver

TEST(PlainCurveCrossings, DriverExits)
{
    {
        // The same curve twice, a null curve, a null header: nothing, err 0.
        Pair p;
        p.A = seg({0, 0}, {1, 1});
        p.B = p.A;
        int err = 7;
        EXPECT_TRUE(p.run(&err).empty());
        EXPECT_EQ(err, 0);
        p.B = nullptr;
        err = 7;
        EXPECT_TRUE(p.run(&err).empty());
        EXPECT_EQ(err, 0);
        err = 7;
        ks_x_crv_crv(nullptr, &err);
        EXPECT_EQ(err, 0);
    }
    {
        // Boxes apart by more than 2 KS_tol_dist: nothing and err 0, even
        // when the dimensions differ or one is 4.
        Pair p;
        p.A = seg({0, 0}, {1, 1});
        p.B = seg({0, 1 + 2.5 * KS_tol_dist}, {1, 2});
        int err = 7;
        EXPECT_TRUE(p.run(&err).empty());
        EXPECT_EQ(err, 0);
        ks_db_crv(&p.B);
        p.B = seg({5, 5, 0}, {6, 6, 1});
        err = 7;
        EXPECT_TRUE(p.run(&err).empty());
        EXPECT_EQ(err, 0);
        ks_db_crv(&p.B);
        p.B = seg({5, 5, 0, 0}, {6, 6, 1, 1});
        err = 7;
        EXPECT_TRUE(p.run(&err).empty());
        EXPECT_EQ(err, 0);
    }
    {
        // Meeting boxes of a 4-D curve: err 4, no record (a plain record
        // holds three coordinates); 2-D against 3-D: err 4 as well.
        Pair p;
        p.A = seg({0, 0, 0, 0}, {1, 1, 1, 1});
        p.B = seg({0, 1, 0, 0}, {1, 0, 1, 1});
        int err = 0;
        EXPECT_TRUE(p.run(&err).empty());
        EXPECT_EQ(err, 4);
        ks_db_crv(&p.A);
        ks_db_crv(&p.B);
        p.A = seg({0, 0}, {1, 1});
        p.B = seg({0, 1, 0}, {1, 0, 0});
        err = 0;
        EXPECT_TRUE(p.run(&err).empty());
        EXPECT_EQ(err, 4);
    }
    {
        // A curve whose splines do not join: err 1.
        Pair p;
        p.A = seg({0, 0}, {1, 1});
        p.B = seg({0, 1}, {1, 0});
        p.B->form = -1;
        int err = 0;
        EXPECT_TRUE(p.run(&err).empty());
        EXPECT_EQ(err, 1);
    }
}

TEST(PlainCurveCrossings, CrossingLinesWithoutTree)
{
    Pair p;
    p.A = seg({0, 0}, {4, 2});
    p.B = seg({0, 2}, {2, 0});
    // Boxes first: the intersection itself then builds the record alone.
    ks_box(reinterpret_cast<ks_ob *>(p.A));
    ks_box(reinterpret_cast<ks_ob *>(p.B));
    ks_ccxh *h = ks_bld_ccxh(p.A, p.B, nullptr);
    int err = 7;
    long built = 0;
    {
        KsCountingMemory mem;
        ks_x_crv_crv(h, &err);
        built = mem.allocations() - mem.frees();
        EXPECT_EQ(mem.allocations(), 1) << "one record, no tree";
        ks_db_ccxh(&h);
    }
    EXPECT_EQ(built, 1);
    EXPECT_EQ(err, 0);
    // By hand: (4s, 2s) = (2t, 2 - 2t) at s = 1/3, t = 2/3.
    p.h = ks_bld_ccxh(p.A, p.B, nullptr);
    ks_x_crv_crv(p.h, &err);
    auto r = records(p.h);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_NEAR(r[0].s, 1.0 / 3, 1e-12);
    EXPECT_NEAR(r[0].t, 2.0 / 3, 1e-12);
    EXPECT_NEAR(r[0].P[0], 4.0 / 3, 1e-12);
    EXPECT_NEAR(r[0].P[1], 2.0 / 3, 1e-12);
    EXPECT_EQ(r[0].flag, 0);
}

TEST(PlainCurveCrossings, ParallelLinesRunTheWalk)
{
    // Boxes that meet, lines 0.35 apart.
    Pair p;
    p.A = seg({0, 0}, {1, 1});
    p.B = seg({0.5, 0}, {1.5, 1});
    ks_box(reinterpret_cast<ks_ob *>(p.A));
    ks_box(reinterpret_cast<ks_ob *>(p.B));
    ks_ccxh *h = ks_bld_ccxh(p.A, p.B, nullptr);
    int err = 7;
    {
        KsCountingMemory mem;
        ks_x_crv_crv(h, &err);
        // The closed form found nothing: the walk built trees (and freed them).
        EXPECT_GT(mem.allocations(), 0);
        EXPECT_EQ(mem.live(), 0u);
    }
    EXPECT_EQ(err, 0);
    EXPECT_EQ(h->ccxd0, nullptr);
    ks_db_ccxh(&h);
    // Segments on one line that only touch end to end give one point.
    ks_db_crv(&p.A);
    ks_db_crv(&p.B);
    p.A = seg({0, 0}, {1, 0});
    p.B = seg({1, 0}, {3, 0});
    auto r = p.run(&err);
    EXPECT_EQ(err, 0);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_NEAR(r[0].s, 1.0, 1e-12);
    EXPECT_NEAR(r[0].t, 0.0, 1e-12);
    EXPECT_EQ(r[0].flag, 0);
}

TEST(PlainCurveCrossings, QuadraticWithCoincidentEnds)
{
    // There and back along the x axis to (1, 0): no conic; err 2 and the
    // walk decides.  A line across its control box beyond its turning
    // point meets it nowhere.
    Pair p;
    p.A = crv(2, {0, 1}, {{0, 0}, {2, 0}, {0, 0}});
    p.B = seg({1.5, -1}, {1.5, 1});
    ks_box(reinterpret_cast<ks_ob *>(p.A));
    ks_box(reinterpret_cast<ks_ob *>(p.B));
    p.h = ks_bld_ccxh(p.A, p.B, nullptr);
    int err = 0;
    {
        KsCountingMemory mem;
        ks_x_crv_crv(p.h, &err);
        EXPECT_GT(mem.allocations(), 0) << "the walk ran";
        EXPECT_EQ(mem.live(), 0u);
    }
    EXPECT_EQ(err, 2);
    EXPECT_EQ(p.h->ccxd0, nullptr);
    // The dispatcher alone: 0 with err 2, nothing recorded.
    ks_ccxh *h = ks_bld_ccxh(p.A, p.B, nullptr);
    err = 0;
    EXPECT_EQ(ks_x_bs_bs_spec(p.A->bs0, p.B->bs0, h, &err), 0);
    EXPECT_EQ(err, 2);
    EXPECT_EQ(h->ccxd0, nullptr);
    err = 0;
    EXPECT_EQ(ks_x_bs_bs_spec(p.B->bs0, p.A->bs0, h, &err), 0);
    EXPECT_EQ(err, 2);
    ks_db_ccxh(&h);
}

TEST(PlainCurveCrossings, NonFiniteControlPointEnds)
{
    // A control point that is not a number: the call ends, with no record.
    Pair p;
    p.A = crv(2, {0, 1}, {{0, 0}, {std::nan(""), 1}, {2, 0}});
    p.B = seg({0, 1}, {2, -1});
    int err = 0;
    EXPECT_TRUE(p.run(&err).empty());
}

TEST(PlainCurveCrossings, ClosedFormPairs)
{
    {
        // A line across a circle: x = -+sqrt(3)/2 at y = 0.5.
        Pair p;
        p.A = seg({-2, 0.5}, {2, 0.5});
        p.B = circle(0, 0, 1);
        int err = 7;
        auto r = p.run(&err);
        EXPECT_EQ(err, 0);
        ASSERT_EQ(r.size(), 2u);
        EXPECT_NEAR(r[0].P[0], -std::sqrt(0.75), 1e-12);
        EXPECT_NEAR(r[1].P[0], std::sqrt(0.75), 1e-12);
        EXPECT_NEAR(r[0].s, 0.5 - std::sqrt(0.75) / 4, 1e-12);
        EXPECT_NEAR(r[1].s, 0.5 + std::sqrt(0.75) / 4, 1e-12);
        expect_on_both(p, r, 1e-12);
        // Exchanged: the same points ordered along the circle.
        std::swap(p.A, p.B);
        r = p.run(&err);
        EXPECT_EQ(err, 0);
        ASSERT_EQ(r.size(), 2u);
        EXPECT_LT(r[0].s, r[1].s);
        EXPECT_NEAR(r[0].P[0], std::sqrt(0.75), 1e-12);
        EXPECT_NEAR(r[1].P[0], -std::sqrt(0.75), 1e-12);
        expect_on_both(p, r, 1e-12);
    }
    {
        // Two circles of radius 1 with centres 1 apart: (0.5, +-sqrt(3)/2).
        Pair p;
        p.A = circle(0, 0, 1);
        p.B = circle(1, 0, 1);
        int err = 7;
        auto r = p.run(&err);
        EXPECT_EQ(err, 0);
        ASSERT_EQ(r.size(), 2u);
        expect_on_both(p, r, 1e-12);
        EXPECT_NEAR(r[0].P[0], 0.5, 1e-12);
        EXPECT_NEAR(r[0].P[1], std::sqrt(0.75), 1e-12);
        EXPECT_NEAR(r[1].P[1], -std::sqrt(0.75), 1e-12);
    }
    {
        // A cubic span against a one-span conic (parabola y = x^2 on
        // [-1, 1] as a quadratic), the cubic being the line y = 0.25 in
        // cubic form: x = -+0.5.
        Pair p;
        p.A = crv(3, {0, 1}, {{-1, 0.25}, {-1.0 / 3, 0.25}, {1.0 / 3, 0.25}, {1, 0.25}});
        p.B = crv(2, {0, 1}, {{-1, 1}, {0, -1}, {1, 1}});
        int err = 7;
        auto r = p.run(&err);
        EXPECT_EQ(err, 0);
        ASSERT_EQ(r.size(), 2u);
        expect_on_both(p, r, 1e-12);
        EXPECT_NEAR(r[0].P[0], -0.5, 1e-12);
        EXPECT_NEAR(r[1].P[0], 0.5, 1e-12);
        EXPECT_NEAR(r[0].s, 0.25, 1e-12);
        EXPECT_NEAR(r[0].t, 0.25, 1e-12);
    }
}

TEST(PlainCurveCrossings, WalkFindsCrossingsAtKnotsOnce)
{
    // A zigzag of four segments (degree 1, four spans) against the x axis
    // at y = 0.5: a crossing inside every span; and against y = 1, where it
    // touches the line at its two peaks, which lie on knots (one record
    // each, not one per span).
    Pair p;
    p.A = crv(1, {0, 1, 2, 3, 4}, {{0, 0}, {1, 1}, {2, 0}, {3, 1}, {4, 0}});
    p.B = seg({-1, 0.5}, {5, 0.5});
    int err = 7;
    auto r = p.run(&err);
    EXPECT_EQ(err, 0);
    ASSERT_EQ(r.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(r[i].s, i + 0.5, 1e-12);
        EXPECT_NEAR(r[i].t, (i + 0.5 + 1) / 6, 1e-12);
    }
    expect_on_both(p, r, 1e-12);
    ks_db_crv(&p.B);
    p.B = seg({-1, 1}, {5, 1});
    r = p.run(&err);
    EXPECT_EQ(err, 0);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_NEAR(r[0].s, 1.0, 1e-12);
    EXPECT_NEAR(r[1].s, 3.0, 1e-12);
    EXPECT_NEAR(r[0].t, 2.0 / 6, 1e-12);
    EXPECT_NEAR(r[1].t, 4.0 / 6, 1e-12);
}

// ------------------------------------------------------------ overlaps

TEST(PlainCurveCrossings, CoincidentSpansGiveOnePiece)
{
    {
        // Two copies of one cubic span (the capsule path).
        const std::vector<std::vector<double>> pts = {{0, 0}, {1, 2}, {2, -1}, {3, 1}};
        Pair p;
        p.A = crv(3, {0, 1}, pts);
        p.B = crv(3, {0, 1}, pts);
        int err = 7;
        auto r = p.run(&err);
        EXPECT_EQ(err, 0);
        ASSERT_EQ(r.size(), 2u);
        EXPECT_EQ(r[0].flag, 1);
        EXPECT_EQ(r[1].flag, 0);
        EXPECT_NEAR(r[0].s, 0, 1e-12);
        EXPECT_NEAR(r[0].t, 0, 1e-12);
        EXPECT_NEAR(r[1].s, 1, 1e-12);
        EXPECT_NEAR(r[1].t, 1, 1e-12);
    }
    {
        // Collinear segments sharing [1, 2] (the closed form).
        Pair p;
        p.A = seg({0, 0}, {2, 0});
        p.B = seg({1, 0}, {3, 0});
        int err = 7;
        auto r = p.run(&err);
        EXPECT_EQ(err, 0);
        ASSERT_EQ(r.size(), 2u);
        EXPECT_EQ(r[0].flag, 1);
        EXPECT_EQ(r[1].flag, 0);
        EXPECT_NEAR(r[0].s, 0.5, 1e-12);
        EXPECT_NEAR(r[0].t, 0.0, 1e-12);
        EXPECT_NEAR(r[1].s, 1.0, 1e-12);
        EXPECT_NEAR(r[1].t, 0.5, 1e-12);
    }
}

TEST(PlainCurveCrossings, OverlapPiecesJoinAndSwallowPoints)
{
    // A: (0,0) - (1,0) - (2,0) in two spans.  B: along A from (0.5, 0) to
    // (1.5, 0) (over A's knot, so two span pairs find the two halves of one
    // piece, which touch and join), up to (1.5, 1), then down across A at
    // (1.25, 0), inside the piece, where that crossing is dropped.
    Pair p;
    p.A = crv(1, {0, 1, 2}, {{0, 0}, {1, 0}, {2, 0}});
    p.B = crv(1, {0, 1, 2, 3}, {{0.5, 0}, {1.5, 0}, {1.5, 1}, {1, -1}});
    int err = 7;
    auto r = p.run(&err);
    EXPECT_EQ(err, 0);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].flag, 1);
    EXPECT_EQ(r[1].flag, 0);
    EXPECT_NEAR(r[0].s, 0.5, 1e-12);
    EXPECT_NEAR(r[0].t, 0.0, 1e-12);
    EXPECT_NEAR(r[1].s, 1.5, 1e-12);
    EXPECT_NEAR(r[1].t, 1.0, 1e-12);
    // Exchanged: the piece runs along B's first span, the crossing at
    // t = 2.5 lies after it and stays.
    std::swap(p.A, p.B);
    r = p.run(&err);
    EXPECT_EQ(err, 0);
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].flag, 1);
    EXPECT_NEAR(r[0].s, 0.0, 1e-12);
    EXPECT_NEAR(r[0].t, 0.5, 1e-12);
    EXPECT_NEAR(r[1].s, 1.0, 1e-12);
    EXPECT_NEAR(r[1].t, 1.5, 1e-12);
    EXPECT_EQ(r[2].flag, 0);
    EXPECT_NEAR(r[2].s, 2.5, 1e-12);
    EXPECT_NEAR(r[2].t, 1.25, 1e-12);
}

// ------------------------------------------------------------ clean-up

TEST(PlainCurveCrossings, CleanUpRing)
{
    const double tk = KS_tol_knot;
    {
        // A crossing and an overlap opening at the same (s, t): only the
        // overlap stays, in either order.
        for (int order = 0; order < 2; ++order) {
            ks_ccxd *x = rec(0.2, 0.3, 1, 1), *o = rec(0.2 + tk / 2, 0.3, 1, 1, 1), *e = rec(0.6, 0.7, 2, 2);
            ks_ccxh *h = order ? ring({o, x, e}) : ring({x, o, e});
            ks_clean_Hcc(h);
            auto r = records(h);
            ASSERT_EQ(r.size(), 2u) << order;
            EXPECT_EQ(r[0].flag, 1);
            EXPECT_EQ(h->ccxd0->flag, 1);
            EXPECT_NEAR(r[1].s, 0.6, 0);
            ks_db_ccxh(&h);
        }
    }
    {
        // Crossings out of order are sorted by s, then t; an exact duplicate
        // and a point within KS_tol_dist of another are removed.
        ks_ccxd *a = rec(0.9, 0.1, 9, 0), *b = rec(0.1, 0.5, 1, 0), *c = rec(0.5, 0.8, 5, 1),
                *d = rec(0.5, 0.2, 5, 0), *e = rec(0.1, 0.5, 1, 0), *f = rec(0.7, 0.6, 5, 1 + KS_tol_dist / 2);
        ks_ccxh *h = ring({a, b, c, d, e, f});
        ks_clean_Hcc(h);
        auto r = records(h);
        ASSERT_EQ(r.size(), 4u);
        EXPECT_EQ(r[0].s, 0.1);
        EXPECT_EQ(r[1].s, 0.5);
        EXPECT_EQ(r[1].t, 0.2);
        EXPECT_EQ(r[2].s, 0.5);
        EXPECT_EQ(r[2].t, 0.8);
        EXPECT_EQ(r[3].s, 0.9);
        ks_db_ccxh(&h);
    }
    {
        // Two overlaps opening at the same parameters are left alone; an
        // overlap piece is never reordered against its own end.
        ks_ccxd *a = rec(0.2, 0.2, 1, 1, 1), *b = rec(0.2, 0.2, 1, 1, 1), *c = rec(0.1, 0.9, 3, 3);
        ks_ccxh *h = ring({a, b, c});
        ks_clean_Hcc(h);
        auto r = records(h);
        ASSERT_EQ(r.size(), 3u);
        EXPECT_EQ(r[0].flag, 1);
        EXPECT_EQ(r[1].flag, 1);
        EXPECT_EQ(r[2].s, 0.1);
        ks_db_ccxh(&h);
    }
    // Null-safe; a ring of one stays.
    ks_clean_Hcc(nullptr);
    ks_ccxh *h = ring({rec(0.5, 0.5, 0, 0)});
    ks_clean_Hcc(h);
    EXPECT_EQ(records(h).size(), 1u);
    ks_db_ccxh(&h);
}

// ------------------------------------------------------------ kept trees

TEST(PlainCurveCrossings, KeptTreesAreReused)
{
    Pair p;
    p.A = crv(3, {0, 1, 2, 3, 4}, {{0, 0}, {1, 1}, {2, -1}, {3, 1}, {4, -1}, {5, 1}, {6, 0}});
    p.B = crv(2, {0, 1, 2, 3}, {{0, 0.2}, {2, -0.3}, {4, 0.3}, {6, -0.2}, {6.5, 0.1}});
    ks_box(reinterpret_cast<ks_ob *>(p.A));
    ks_box(reinterpret_cast<ks_ob *>(p.B));
    // Reference: without kept trees.
    int err = 7;
    const auto want = p.run(&err);
    ASSERT_EQ(err, 0);
    ASSERT_GE(want.size(), 3u);

    KsCountingMemory mem;
    ks_box_tr *tA = nullptr, *tB = nullptr;
    long first = 0, second = 0;
    for (int round = 0; round < 2; ++round) {
        ks_ccxh *h = ks_bld_ccxh(p.A, p.B, nullptr);
        const long before = mem.allocations();
        ks_ccx_tree(h, &tA, &tB, 1, 0, &err);
        (round ? second : first) = mem.allocations() - before;
        EXPECT_EQ(err, 0);
        ASSERT_NE(tA, nullptr);
        EXPECT_EQ(tA->refs, 1);
        EXPECT_EQ(tB, nullptr) << "a tree not kept is freed";
        ks_clean_Hcc(h);
        auto r = records(h);
        ASSERT_EQ(r.size(), want.size()) << round;
        for (size_t i = 0; i < r.size(); ++i) {
            EXPECT_NEAR(r[i].s, want[i].s, 1e-12);
            EXPECT_NEAR(r[i].t, want[i].t, 1e-12);
        }
        ks_db_ccxh(&h);
    }
    // The kept tree keeps its splits: the second walk builds less.
    EXPECT_LT(second, first);
    EXPECT_NE(tA->left, nullptr);
    // Given back with a count of 0, the walk frees it.
    {
        ks_ccxh *h = ks_bld_ccxh(p.A, p.B, nullptr);
        ks_ccx_tree(h, &tA, nullptr, 0, 0, &err);
        EXPECT_EQ(tA, nullptr);
        EXPECT_EQ(records(h).size() >= want.size(), true);
        ks_db_ccxh(&h);
    }
    EXPECT_EQ(mem.live(), 0u);
    // Kept, then freed by the caller after lowering the count.
    ks_ccxh *h = ks_bld_ccxh(p.A, p.B, nullptr);
    ks_ccx_tree(h, &tA, &tB, 2, 1, &err);
    ASSERT_NE(tA, nullptr);
    ASSERT_NE(tB, nullptr);
    EXPECT_EQ(tA->refs, 2);
    EXPECT_EQ(tB->refs, 1);
    ks_db_ccxh(&h);
    tA->refs = tB->refs = 0;
    ks_scv_tr_del(tA, 2);
    ks_scv_tr_del(tB, 2);
    EXPECT_EQ(mem.live(), 0u);
}

// ------------------------------------------------------------ random pairs

namespace {

struct Truth {
    double s, t;
};

// Newton on A(s) - B(t) = 0 in the plane.
bool refine(ks_spline *A, ks_spline *B, double &s, double &t)
{
    const double s0 = *A->node0->t, s1 = *A->noden->t, t0 = *B->node0->t, t1 = *B->noden->t;
    for (int it = 0; it < 60; ++it) {
        double P[3], DP[3], Q[3], DQ[3];
        deriv(A, s, P, DP);
        deriv(B, t, Q, DQ);
        const double fx = P[0] - Q[0], fy = P[1] - Q[1];
        const double det = -DP[0] * DQ[1] + DP[1] * DQ[0];
        if (std::fabs(det) < 1e-300)
            return false;
        const double ds = (-fx * DQ[1] + fy * DQ[0]) / det, dt = (DP[0] * fy - DP[1] * fx) / det;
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
    return dist(P, Q) < 1e-12;
}

// Crossings by dense polyline sampling, then Newton.
std::vector<Truth> brute(ks_spline *A, ks_spline *B)
{
    const int N = 300;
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
            if (h < -1e-9 || h > 1 + 1e-9 || k < -1e-9 || k > 1 + 1e-9)
                continue;
            double s = s0 + (s1 - s0) * (i + h) / N, t = t0 + (t1 - t0) * (j + k) / N;
            if (!refine(A, B, s, t))
                continue;
            bool dup = false;
            for (auto &x : out)
                dup = dup || (std::fabs(x.s - s) < 1e-9 && std::fabs(x.t - t) < 1e-9);
            if (!dup)
                out.push_back({s, t});
        }
    return out;
}

bool transversal(ks_spline *A, ks_spline *B, const Truth &x)
{
    double P[3], DP[3], Q[3], DQ[3];
    deriv(A, x.s, P, DP);
    deriv(B, x.t, Q, DQ);
    const double la = DP[0] * DP[0] + DP[1] * DP[1], lb = DQ[0] * DQ[0] + DQ[1] * DQ[1];
    const double c = DP[0] * DQ[0] + DP[1] * DQ[1];
    return 1.0 - c * c / (la * lb) > 0.01;
}

std::vector<double> breaks_of(int spans)
{
    std::vector<double> b;
    for (int i = 0; i <= spans; ++i)
        b.push_back(i);
    return b;
}

} // namespace

TEST(PlainCurveCrossings, RandomPairsAgreeWithToleranced)
{
    std::mt19937 g(81060);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    int compared = 0;
    for (int pair = 0; pair < 40; ++pair) {
        const int mA = 1 + pair % 3, mB = 1 + (pair / 3) % 3;
        const int nA = 1 + pair % 2 + (pair / 6) % 2, nB = 1 + (pair / 2) % 3;
        std::vector<std::vector<double>> pa(nA + mA, std::vector<double>(2)), pb(nB + mB, std::vector<double>(2));
        for (auto &q : pa)
            for (auto &x : q)
                x = u(g);
        for (auto &q : pb)
            for (auto &x : q)
                x = u(g);
        Pair p;
        p.A = crv(mA, breaks_of(nA), pa);
        p.B = crv(mB, breaks_of(nB), pb);
        int err = 7;
        const auto r = p.run(&err);
        EXPECT_EQ(err, 0) << pair;
        expect_on_both(p, r, 1e-9);
        for (size_t i = 1; i < r.size(); ++i)
            EXPECT_LE(r[i - 1].s, r[i].s + KS_tol_knot) << pair;

        KS_XCC_HEADER *he = ks_bld_ccxh_eps(p.A, p.B, 0.0, nullptr);
        ASSERT_NE(he, nullptr);
        int erre = 7;
        ks_x_crv_crv_eps(he, &erre);
        EXPECT_EQ(erre, 0) << pair;
        std::vector<Truth> tol;
        if (ks_ccxd_eps *d = he->ccxd0) {
            do {
                tol.push_back({d->s, d->t});
                d = d->next;
            } while (d != he->ccxd0);
        }
        ks_db_ccxh_eps(&he);

        auto found_in = [](const std::vector<Truth> &v, const Truth &x) {
            for (const Truth &y : v)
                if (std::fabs(y.s - x.s) < 1e-8 && std::fabs(y.t - x.t) < 1e-8)
                    return true;
            return false;
        };
        std::vector<Truth> plain;
        for (const Rec &d : r)
            plain.push_back({d.s, d.t});
        // Every transversal crossing of the Newton truth is in both results;
        // every transversal one of either result is in the other.
        for (const Truth &x : brute(p.A->bs0, p.B->bs0)) {
            if (!transversal(p.A->bs0, p.B->bs0, x))
                continue;
            ++compared;
            EXPECT_TRUE(found_in(plain, x)) << "pair " << pair << " s " << x.s << " t " << x.t;
            EXPECT_TRUE(found_in(tol, x)) << "pair " << pair << " s " << x.s << " t " << x.t;
        }
        for (const Truth &x : plain) {
            if (transversal(p.A->bs0, p.B->bs0, x)) {
                EXPECT_TRUE(found_in(tol, x)) << "pair " << pair << " s " << x.s << " t " << x.t;
            }
        }
        for (const Truth &x : tol) {
            if (transversal(p.A->bs0, p.B->bs0, x)) {
                EXPECT_TRUE(found_in(plain, x)) << "pair " << pair << " s " << x.s << " t " << x.t;
            }
        }
    }
    EXPECT_GT(compared, 20);
}

// ------------------------------------------------------------ refusals

namespace {

// Refuses each allocation of one intersection in turn: a run that meets a
// refusal either reports it or gives the whole answer; nothing leaks.
template <class Make> void sweep(Make make)
{
    std::vector<Rec> full;
    {
        Pair p;
        make(p.A, p.B);
        int err = 0;
        full = p.run(&err);
        ASSERT_EQ(err, 0);
        ASSERT_FALSE(full.empty());
    }
    for (long k = 0; k < 100000; ++k) {
        Pair p;
        make(p.A, p.B);
        // Boxes first, so that refusals fall in the intersection itself.
        ks_box(reinterpret_cast<ks_ob *>(p.A));
        ks_box(reinterpret_cast<ks_ob *>(p.B));
        long refused = 0;
        int err = 0;
        {
            KsCountingMemory mem;
            p.h = ks_bld_ccxh(p.A, p.B, nullptr);
            ASSERT_NE(p.h, nullptr);
            mem.fail_once(k);
            ks_x_crv_crv(p.h, &err);
            refused = mem.refusals();
            mem.fail_once(-1);
            auto got = records(p.h);
            if (refused && err == 0) {
                EXPECT_EQ(got.size(), full.size()) << "refusal " << k << " hidden";
                for (size_t i = 0; i < got.size() && i < full.size(); ++i) {
                    EXPECT_NEAR(got[i].s, full[i].s, 1e-12) << k;
                    EXPECT_EQ(got[i].flag, full[i].flag) << k;
                }
            }
            if (refused) {
                EXPECT_TRUE(err == 0 || err == 2 || err == 3) << k;
            }
            ks_db_ccxh(&p.h);
            EXPECT_EQ(mem.live(), 0u) << "refusal " << k;
            EXPECT_EQ(mem.wrong_sizes(), 0) << k;
        }
        if (!refused)
            break;
    }
}

} // namespace

TEST(PlainCurveCrossings, RefusedAllocationsInTreeWalk)
{
    sweep([](ks_curve *&A, ks_curve *&B) {
        A = crv(3, {0, 1, 2, 3}, {{0, 0}, {1, 1}, {2, -1}, {3, 1}, {4, -1}, {5, 0}});
        B = crv(2, {0, 1, 2}, {{0, 0.2}, {2, -0.3}, {3, 0.3}, {5, -0.2}});
    });
}

TEST(PlainCurveCrossings, RefusedAllocationsWithOverlaps)
{
    sweep([](ks_curve *&A, ks_curve *&B) {
        A = crv(1, {0, 1, 2}, {{0, 0}, {1, 0}, {2, 0}});
        B = crv(1, {0, 1, 2, 3}, {{0.5, 0}, {1.5, 0}, {1.5, 1}, {1, -1}});
    });
    sweep([](ks_curve *&A, ks_curve *&B) {
        const std::vector<std::vector<double>> pts = {{0, 0}, {1, 2}, {2, -1}, {3, 1}};
        A = crv(3, {0, 1}, pts);
        B = crv(3, {0, 1}, pts);
    });
}

TEST(PlainCurveCrossings, RefusedAllocationsInClosedForms)
{
    sweep([](ks_curve *&A, ks_curve *&B) {
        A = seg({-2, 0.5}, {2, 0.5});
        B = circle(0, 0, 1);
    });
    sweep([](ks_curve *&A, ks_curve *&B) {
        A = crv(3, {0, 1}, {{-1, 0.25}, {-1.0 / 3, 0.25}, {1.0 / 3, 0.25}, {1, 0.25}});
        B = crv(2, {0, 1}, {{-1, 1}, {0, -1}, {1, 1}});
    });
}

TEST(PlainCurveCrossings, RefusedAllocationsWithKeptTree)
{
    ks_curve *A = crv(3, {0, 1, 2, 3}, {{0, 0}, {1, 1}, {2, -1}, {3, 1}, {4, -1}, {5, 0}});
    ks_curve *B = crv(2, {0, 1, 2}, {{0, 0.2}, {2, -0.3}, {3, 0.3}, {5, -0.2}});
    ks_box(reinterpret_cast<ks_ob *>(A));
    ks_box(reinterpret_cast<ks_ob *>(B));
    for (long k = 0; k < 100000; ++k) {
        long refused = 0;
        {
            KsCountingMemory mem;
            ks_ccxh *h = ks_bld_ccxh(A, B, nullptr);
            ks_box_tr *tA = nullptr;
            int err = 0;
            mem.fail_once(k);
            ks_ccx_tree(h, &tA, nullptr, 1, 0, &err);
            refused = mem.refusals();
            mem.fail_once(-1);
            if (refused) {
                EXPECT_NE(err, 0) << k;
            }
            // Whatever happened, the kept tree is the caller's to free.
            if (tA) {
                EXPECT_EQ(tA->refs, 1);
                tA->refs = 0;
                ks_scv_tr_del(tA, 2);
            }
            ks_db_ccxh(&h);
            EXPECT_EQ(mem.live(), 0u) << k;
        }
        if (!refused)
            break;
    }
    ks_db_crv(&A);
    ks_db_crv(&B);
}

// ------------------------------------------------------------ wavy pair

TEST(PlainCurveCrossings, WavyCubicsCrossNineteenTimes)
{
    // Two plane cubics of 17 spans whose control polygons zigzag against
    // each other: 19 crossings, each found once, its point on both curves.
    auto wavy = [](double amp, double shift) {
        std::vector<std::vector<double>> pts;
        for (int i = 0; i < 20; ++i)
            pts.push_back({double(i), shift + amp * ((i % 2) ? 1.0 : -1.0)});
        return crv(3, breaks_of(17), pts);
    };
    Pair p;
    p.A = wavy(1.0, 0.0);
    p.B = wavy(-0.8, 0.05);
    int err = 7;
    auto r = p.run(&err);
    EXPECT_EQ(err, 0);
    ASSERT_EQ(r.size(), 19u);
    expect_on_both(p, r, 1e-12);
    const auto truth = brute(p.A->bs0, p.B->bs0);
    ASSERT_EQ(truth.size(), 19u);
    for (size_t i = 0; i < r.size(); ++i) {
        EXPECT_EQ(r[i].flag, 0);
        bool found = false;
        for (const Truth &x : truth)
            found = found || (std::fabs(x.s - r[i].s) < 1e-10 && std::fabs(x.t - r[i].t) < 1e-10);
        EXPECT_TRUE(found) << r[i].s;
        if (i) {
            EXPECT_LT(r[i - 1].s, r[i].s);
        }
    }
}

// One-span loops whose end control points coincide: their caps must still
// bound them, so the walk splits them and finds where a segment crosses.
TEST(PlainCurveCrossings, ClosedOneSpanLoopsCrossASegment)
{
    struct Case {
        const char *what;
        int m;
        std::vector<std::vector<double>> pts;
        std::vector<double> s; // the exact crossings with x = 0.5
        bool one_point;        // both crossings at the same point
    };
    const double q = std::sqrt(0.5), c = std::sqrt(2.0 / 3.0);
    const Case cases[] = {
        // x = 4u(1 - u), y = 0: x = 0.5 at u = (1 -+ sqrt(1/2))/2.
        {"folded quadratic", 2, {{0, 0}, {2, 0}, {0, 0}}, {(1 - q) / 2, (1 + q) / 2}, true},
        // x = 6u(1 - u), y = 3u(1 - u)(1 - 2u): x = 0.5 at u = (1 -+ sqrt(2/3))/2.
        {"teardrop cubic", 3, {{0, 0}, {2, 1}, {2, -1}, {0, 0}}, {(1 - c) / 2, (1 + c) / 2}, false},
    };
    for (const Case &cs : cases) {
        SCOPED_TRACE(cs.what);
        Pair p;
        p.A = crv(cs.m, {0, 1}, cs.pts);
        p.B = seg({0.5, -1}, {0.5, 1});
        ASSERT_TRUE(p.A && p.B);
        ks_box(reinterpret_cast<ks_ob *>(p.A));
        ks_box(reinterpret_cast<ks_ob *>(p.B));
        int err = 0;
        const std::vector<Rec> r = p.run(&err);
        int hits = 0;
        for (double s : cs.s) {
            double P[3];
            point(p.A->bs0, s, P);
            const double t = (P[1] + 1.0) / 2.0;
            bool found = false;
            for (const Rec &d : r)
                found = found || (std::fabs(d.s - s) < 1e-9 && std::fabs(d.t - t) < 1e-9);
            hits += found ? 1 : 0;
            EXPECT_TRUE(found || cs.one_point) << "s " << s;
        }
        // Where both crossings share their point the ring keeps one record
        // of the two: its duplicate test looks at the points alone.
        EXPECT_GE(hits, 1);
        EXPECT_FALSE(r.empty());
        expect_on_both(p, r, 1e-9);
    }
}
