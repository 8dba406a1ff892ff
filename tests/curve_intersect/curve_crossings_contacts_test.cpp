// Toleranced curve/curve intersection on hard input: curves that touch or
// pass within eps without crossing, crossings that lie apart in space on
// spans far shorter in parameter than in space, coordinates of very
// different magnitude, and the search bounds that keep such input finite.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "curve_intersect/curve_curve/crossing_ring.h"
#include "curve_intersect/curve_curve/curve_crossings.h"
#include "curve_intersect/curve_curve/self_crossings.h"
#include "curve_intersect/span_pairs/span_pair_record.h"
#include "curve_intersect/trees/span_record.h"
#include "ks_test.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "owned_objects.h"
#include "ring_members.h"
#include "spline_fixtures.h"

namespace {

using Pts = std::vector<std::vector<double>>;

// f(x) = (x - x0)^2 (1 + x/2) >= 0 on [0, 1], zero only at x0, as the
// Bezier ordinates of the cubic over x in [0, 1].
void bump_ordinates(double x0, double *b)
{
    const double a0 = x0 * x0, a1 = -2 * x0 + 0.5 * x0 * x0, a2 = 1 - x0, a3 = 0.5;
    b[0] = a0;
    b[1] = a0 + a1 / 3;
    b[2] = a0 + 2 * a1 / 3 + a2 / 3;
    b[3] = a0 + a1 + a2 + a3;
}

// The cubic (x, off + k f(x)) for x in [0, 1], parameter x (or 1 - x when
// reversed).  A with k = 1 lies in y >= 0, B with off = -gap and k < 0 in
// y <= -gap, so the distance of the two is exactly gap, reached only at
// (x0, 0) and (x0, -gap).
ks_curve *bump(double x0, double off, double k, bool reversed)
{
    double b[4];
    bump_ordinates(x0, b);
    Pts P;
    for (int i = 0; i < 4; ++i) {
        const int j = reversed ? 3 - i : i;
        P.push_back({j / 3.0, off + k * b[j]});
    }
    return curve_of_spline(clamped_spline(3, {0, 1}, P));
}

struct Crossings {
    ks_curve *A = nullptr, *B = nullptr;
    KS_XCC_HEADER *h = nullptr;
    int err = -1;
    Crossings(ks_curve *a, ks_curve *b, double eps) : A(a), B(b)
    {
        h = ks_bld_ccxh_eps(A, B, eps, nullptr);
        if (h)
            ks_x_crv_crv_eps(h, &err);
    }
    ~Crossings()
    {
        ks_db_ccxh_eps(&h);
        ks_db_crv(&A);
        ks_db_crv(&B);
    }
    std::vector<ks_ccxd_eps *> records() const { return ring_members(h ? h->ccxd0 : nullptr); }
};

void point(ks_curve *c, double t, double *P)
{
    P[0] = P[1] = P[2] = 0.0;
    ks_eval1_0(t, reinterpret_cast<ks_ob *>(c->bs0), P);
}

double dist3(const double *P, const double *Q)
{
    return std::sqrt((P[0] - Q[0]) * (P[0] - Q[0]) + (P[1] - Q[1]) * (P[1] - Q[1]) +
                     (P[2] - Q[2]) * (P[2] - Q[2]));
}

// Every record's points are the curves' points at its parameters and lie
// within eps of each other.
void expect_records_sound(const Crossings &r, double eps, double tol)
{
    for (ks_ccxd_eps *d : r.records()) {
        double PA[3], PB[3];
        point(r.A, d->s, PA);
        point(r.B, d->t, PB);
        EXPECT_LE(dist3(PA, d->A), tol);
        EXPECT_LE(dist3(PB, d->B), tol);
        EXPECT_LE(d->dist, eps);
    }
}

} // namespace

// ------------------------------------------------------ tangential contacts

// Two cubics that touch, or pass within eps of each other without
// crossing, give one record at the contact, wherever the contact falls in
// the halving of the spans' capsule trees; a gap above eps gives none.
TEST(CurveContacts, TangentialContactsAtAnyPlaceOfTheSplit)
{
    const double eps = 1e-3;
    for (bool reversed : {false, true})
        for (double k : {-1.0, -0.5})
            for (double x0 : {0.2, 0.43, 0.61, 0.8})
                for (double g : {0.0, 0.3, 0.5, 0.7, 0.9, 0.99, 1.05}) {
                    const double gap = g * eps;
                    Crossings r(bump(x0, 0.0, 1.0, false), bump(x0, -gap, k, reversed), eps);
                    SCOPED_TRACE(testing::Message() << "x0 " << x0 << " gap/eps " << g << " k "
                                                    << k << " reversed " << reversed);
                    EXPECT_EQ(r.err, 0);
                    const auto recs = r.records();
                    if (g > 1.0) {
                        EXPECT_TRUE(recs.empty());
                        continue;
                    }
                    ASSERT_EQ(recs.size(), 1u);
                    const ks_ccxd_eps *d = recs[0];
                    EXPECT_NEAR(d->dist, gap, 1e-12);
                    EXPECT_NEAR(d->A[0], x0, 1e-5);
                    EXPECT_NEAR(d->B[0], x0, 1e-5);
                    EXPECT_NEAR(d->s, x0, 1e-5);
                    EXPECT_NEAR(d->t, reversed ? 1.0 - x0 : x0, 1e-5);
                    EXPECT_NE(d->parallel, 0);
                    expect_records_sound(r, eps, 1e-12);
                }
}

// A contact in space with the curves turned out of their plane.
TEST(CurveContacts, TangentialContactInSpace)
{
    const double eps = 1e-4, c = std::cos(0.7), s = std::sin(0.7);
    for (double g : {0.0, 0.5, 0.99, 1.05}) {
        double b[4];
        bump_ordinates(0.43, b);
        Pts PA, PB;
        for (int i = 0; i < 4; ++i) {
            // The plane y, z turned about the x axis; B mirrored below A.
            const double ya = b[i], yb = -g * eps - b[i];
            PA.push_back({i / 3.0, c * ya, s * ya});
            PB.push_back({i / 3.0, c * yb, s * yb});
        }
        Crossings r(curve_of_spline(clamped_spline(3, {0, 1}, PA)), curve_of_spline(clamped_spline(3, {0, 1}, PB)), eps);
        EXPECT_EQ(r.err, 0) << g;
        const auto recs = r.records();
        if (g > 1.0) {
            EXPECT_TRUE(recs.empty()) << g;
            continue;
        }
        ASSERT_EQ(recs.size(), 1u) << g;
        EXPECT_NEAR(recs[0]->dist, g * eps, 1e-12) << g;
        EXPECT_NEAR(recs[0]->s, 0.43, 1e-5) << g;
    }
}

// --------------------------------------- spans short in parameter, long in space

// Two crossings 0.11 apart in space whose parameters on both curves differ
// by less than the knot tolerance (each polyline has spans 1e-9 long in
// parameter and about 2 long in space) stay two records, each at its own
// crossing on both curves.
TEST(CurveContacts, CrossingsApartInSpaceOnShortSpansStayApart)
{
    const double k = 0.5, e = 1e-9, eps = 1e-3;
    // A: the x axis, its middle span from (0, 0) to (2, 0) over [k, k + e].
    ks_curve *A = curve_of_spline(clamped_spline(1, {0, k, k + e, 1}, {{-1, 0}, {0, 0}, {2, 0}, {3, 0}}));
    // B: a shallow V below the axis, crossing it at x = 0.9 and x = 1.01
    // on its two short spans meeting at t = k.
    ks_curve *B = curve_of_spline(clamped_spline(1, {0, k - e, k, k + e, 1},
                                      {{-2, 1}, {-1.045, 0.9725}, {0.955, -0.0275},
                                       {2.955, 0.9725}, {4, 1}}));
    ASSERT_EQ(ks_check(reinterpret_cast<ks_ob *>(A)), 0);
    ASSERT_EQ(ks_check(reinterpret_cast<ks_ob *>(B)), 0);
    Crossings r(A, B, eps);
    EXPECT_EQ(r.err, 0);
    const auto recs = r.records();
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_LT(std::fabs(recs[0]->s - recs[1]->s), KS_tol_knot);
    EXPECT_LT(std::fabs(recs[0]->t - recs[1]->t), KS_tol_knot);
    const double xs[2] = {0.9, 1.01};
    for (int i = 0; i < 2; ++i) {
        // The parameters resolve the long spans only to about 1e-6.
        EXPECT_NEAR(recs[i]->A[0], xs[i], 1e-5) << i;
        EXPECT_NEAR(recs[i]->A[1], 0.0, 1e-12) << i;
        EXPECT_NEAR(recs[i]->B[0], xs[i], 1e-5) << i;
        EXPECT_NEAR(recs[i]->B[1], 0.0, 1e-5) << i;
    }
    expect_records_sound(r, eps, 1e-9);
}

// A record built within the knot tolerance of a span end is snapped onto
// the end only where its point stays within KS_tol_dist; beyond the end it
// always goes onto it.
TEST(CurveContacts, SnapToASpanEndKeepsThePoint)
{
    SplinePtr A(plain_bezier(2, {{0, 0}, {2, 0}}, 0.5, 0.5 + 1e-9)); // 2e9 per unit
    SplinePtr B(plain_bezier(2, {{1, -1}, {1, 1}}, 0.0, 1.0));
    ks_ply *pa = ks_bld_ply(2), *pb = ks_bld_ply(2);
    pa->Bez = pa->hom = A.get();
    pb->Bez = pb->hom = B.get();
    ks_plyd X{1e-3, pa, pb, nullptr};
    struct Case {
        double s, s_out;
        int at_s;
    };
    const double a0 = 0.5, a1 = 0.5 + 1e-9;
    const Case cases[] = {
        {a0 + 0.5e-10, a0 + 0.5e-10, 0}, // would move 0.1: stays
        {a1 - 0.5e-10, a1 - 0.5e-10, 0},
        {a0 + 1e-17, a0, 1},             // moves by 2e-8: snapped
        {a0 - 0.5e-10, a0, 1},           // beyond the end: onto it
        {a1 + 0.5e-10, a1, 1},
    };
    for (const Case &c : cases) {
        int err = 7;
        ks_ccxd_eps *d = ks_st_to_ply_plyd(c.s, 0.5, &X, &err);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(err, 0);
        EXPECT_EQ(d->s, c.s_out) << c.s;
        EXPECT_EQ(d->at_s_knot, c.at_s) << c.s;
        double P[3] = {0, 0, 0};
        ks_eval1_0(d->s, reinterpret_cast<ks_ob *>(A.get()), P);
        EXPECT_NEAR(d->A[0], P[0], 1e-6) << c.s;
        ks_db_ccxd_eps(&d);
    }
    pa->Bez = pa->hom = pb->Bez = pb->hom = nullptr;
    ks_db_ply(&pa);
    ks_db_ply(&pb);
}

// Records whose parameters agree within the tolerances but whose points
// lie apart are two records, in the header's ring and in a span pair's.
TEST(CurveContacts, RingsKeepRecordsApartInSpace)
{
    const double tk = KS_tol_knot;
    auto rec = [](double s, double t, double x) {
        const double P[3] = {x, 0, 0};
        return ks_bld_ccxd_eps(nullptr, nullptr, s, t, P, P, 0.0, 0, 2);
    };
    KS_XCC_HEADER *h = ks_bld_ccxh_eps(nullptr, nullptr, 1e-3, nullptr);
    ASSERT_NE(h, nullptr);
    ks_ccxd_eps *cursor = nullptr;
    ks_ccxd_eps *d1 = rec(0.5, 0.5, 0.9), *d2 = rec(0.5 + 0.3 * tk, 0.5 - 0.3 * tk, 1.01);
    ks_ccxd_eps *d3 = rec(0.5 - 0.2 * tk, 0.5, 0.9 + 1e-4); // the same place as d1
    ks_ccxd_ins_eps(h, &cursor, &d1);
    ks_ccxd_ins_eps(h, &cursor, &d2);
    ks_ccxd_ins_eps(h, &cursor, &d3);
    EXPECT_NE(d2, nullptr);
    EXPECT_EQ(d3, nullptr);
    ASSERT_NE(h->ccxd0, nullptr);
    EXPECT_EQ(h->ccxd0->next->next, h->ccxd0);
    EXPECT_EQ(h->ccxd0->A[0], 0.9);
    EXPECT_EQ(h->ccxd0->next->A[0], 1.01);
    ks_db_ccxh_eps(&h);

    ks_plyd X{1e-3, nullptr, nullptr, nullptr};
    ks_ccxd_eps *p1 = rec(0.5, 0.5, 0.9), *p2 = rec(0.5, 0.5, 1.01), *p3 = rec(0.5, 0.5, 0.9);
    EXPECT_EQ(ks_plyd_ins(&X, p1, tk, tk), 1);
    EXPECT_EQ(ks_plyd_ins(&X, p2, tk, tk), 1);
    EXPECT_EQ(ks_plyd_ins(&X, p3, tk, tk), 0);
    ks_db_ccxd_eps(&p3);
    ks_db_ccxdl_eps(&X.ccxd0);
}

// -------------------------------------------------------- bounded searches

// A control point 1e10 away (the curves pass ks_check) makes every cap of
// its span long and fat; the searches end, with sound records or their
// failure code.
TEST(CurveContacts, CoordinatesOfVeryDifferentMagnitudeEnd)
{
    const double eps = 1e-3;
    const Pts As[] = {
        {{0, 0}, {1, 1}, {2, -1e10}, {3, 1}, {4, 0}},
        {{0, 0}, {1, -1e10}, {2, 1}, {3, 0}},
        {{0, 0}, {-1e10, 1}, {2, 1}, {3, 0}},
    };
    const Pts Bs[] = {
        {{0, -1}, {1, 2}, {3, -2}, {4, 1}},
        {{1e-4, -2}, {3e-4, -1}, {-1e-4, 1}, {1e-4, 2}},
        {{0, 0.5}, {1, 0.2}, {2, 0.8}, {3, 0.1}},
    };
    for (const Pts &PA : As)
        for (const Pts &PB : Bs) {
            std::vector<double> breaks;
            for (size_t i = 0; i + 2 < PA.size(); ++i)
                breaks.push_back(static_cast<double>(i));
            ks_curve *A = curve_of_spline(clamped_spline(3, breaks, PA));
            ks_curve *B = curve_of_spline(clamped_spline(3, {0, 1}, PB));
            ASSERT_EQ(ks_check(reinterpret_cast<ks_ob *>(A)), 0);
            Crossings r(A, B, eps);
            EXPECT_TRUE(r.err == 0 || r.err == 3) << r.err;
            if (r.err == 0) {
                for (ks_ccxd_eps *d : r.records())
                    EXPECT_LE(d->dist, eps);
            }
        }
}

// Self-intersection of rational curves with weights 1e300 and 2 ends with
// records or its failure code.
TEST(CurveContacts, SelfIntersectionWithHugeWeightsEnds)
{
    for (int rat : {1, -1})
        for (int pos = 0; pos < 7; ++pos) {
            double P[7][3] = {{0, 0, 1}, {2, 0, 2}, {3, 1, 2}, {2, 2, 1}, {1, 1, 1}, {2, 0, 2}, {4, 0, 1}};
            P[pos][2] = 1e300;
            std::vector<double> flat;
            for (const auto &q : P)
                push_point(flat, {q[0], q[1]}, q[2], rat);
            ks_curve *c = curve_of_spline(make_spline(2, 3, rat, -2, {0, 0, 0, 1, 2, 3, 4, 4, 4}, flat));
            ASSERT_NE(c, nullptr);
            ks_ccxh *h = ks_bld_ccxh(c, c, nullptr);
            ASSERT_NE(h, nullptr);
            int err = -1;
            ks_x_crv_self(h, &err);
            EXPECT_GE(err, 0) << rat << ' ' << pos;
            ks_db_ccxh(&h);
            ks_db_crv(&c);
        }
}

// A point-on search on a span whose caps cannot be decided stops at its
// depth bound with the split failure instead of recursing without end.
TEST(CurveContacts, PointOnASpanOfHugeWeightsEnds)
{
    std::vector<double> flat;
    const double W[4] = {1, 1e300, 2, 1};
    const double X[4][2] = {{0, 0}, {1, 2}, {2, -1}, {3, 0}};
    for (int i = 0; i < 4; ++i)
        push_point(flat, {X[i][0], X[i][1]}, W[i], -1);
    ks_spline *bs = make_spline(2, 3, -1, -2, {0, 0, 0, 1, 1, 1}, flat);
    ASSERT_NE(bs, nullptr);
    ks_ply *p = ks_bld_ply(2);
    p->hom = bs;
    const double Q[3] = {1, 0.5, 0};
    double t = -1;
    int err = -1;
    const int on = ks_pt_on_ply(p, Q, &t, &err);
    EXPECT_TRUE(on == 0 || on == 1);
    EXPECT_TRUE(err == 0 || err == 1 || err == 2) << err;
    if (p->Bez == bs)
        p->Bez = nullptr;
    p->hom = nullptr;
    ks_db_ply(&p);
    ks_db_bs(&bs);
}

// Refused allocations during a tangential contact: the search reports its
// failure or gives the full answer, and leaks nothing.
TEST(CurveContacts, RefusedAllocationsAtAContact)
{
    const double eps = 1e-3;
    for (long k = 0; k < 100000; ++k) {
        KsCountingMemory mem;
        ks_curve *A = bump(0.43, 0.0, 1.0, false), *B = bump(0.43, -0.5 * eps, -1.0, false);
        KS_XCC_HEADER *h = ks_bld_ccxh_eps(A, B, eps, nullptr);
        ASSERT_NE(h, nullptr);
        ks_box(reinterpret_cast<ks_ob *>(A));
        ks_box(reinterpret_cast<ks_ob *>(B));
        mem.fail_once(k);
        int err = 0;
        ks_x_crv_crv_eps(h, &err);
        const long refused = mem.refusals();
        mem.fail_once(-1);
        if (!refused || err == 0) {
            ASSERT_NE(h->ccxd0, nullptr) << k;
            EXPECT_EQ(h->ccxd0->next, h->ccxd0) << k;
            EXPECT_NEAR(h->ccxd0->dist, 0.5 * eps, 1e-12) << k;
        }
        ks_db_ccxh_eps(&h);
        ks_db_crv(&A);
        ks_db_crv(&B);
        EXPECT_EQ(mem.live(), 0u) << k;
        if (!refused)
            break;
    }
}
