// Span-pair work records: the builder of a pair's intersection records, the
// ordered insertion with merging, removal with side propagation, and the
// plane-side test of a span's control points.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "curve_intersect/curve_curve/crossing_ring.h"
#include "curve_intersect/span_pairs/span_pair_record.h"
#include "ks_test.h"
#include "core/tolerance.h"
#include "owned_objects.h"
#include "object/spline/spline_record.h"
#include "spline_fixtures.h"

namespace {

// A straight one-span Bezier spline of degree 1 over [a, b].
SplinePtr segment(double a, double b, std::vector<double> P0, std::vector<double> P1)
{
    // The dimension comes from P0 alone, so P1 must have as many coordinates. The point runs
    // linearly from P0 at parameter a to P1 at b.
    return SplinePtr(make_spline(static_cast<int>(P0.size()), 1, {a, b}, {P0, P1}));
}

// A span record lending the spline as its Bezier form.
struct LentPly {
    // Owned by this wrapper, while the spline hung into it stays with the caller and has to
    // outlive it.
    ks_ply *ply;
    explicit LentPly(ks_spline *bs) : ply(ks_bld_ply(bs->dim))
    {
        // Bez and hom share one spline, which serves as both forms here because these segments
        // carry no weights.
        ply->Bez = bs;
        ply->hom = bs;
    }
    ~LentPly()
    {
        // ks_db_ply frees the forms still attached, so the borrowed spline is detached first;
        // otherwise its SplinePtr would free it a second time.
        ply->Bez = ply->hom = ply->pow = nullptr;
        ks_db_ply(&ply);
    }
};

// A lone record with the given s, t, from and to.
ks_ccxd_eps *rec(double s, double t, int from = 0, int to = 0)
{
    // The ring functions are tested on s, t, the sides and the flags, so both points can be the
    // origin and no span is needed.
    const double P[3] = {0, 0, 0};
    ks_ccxd_eps *d = ks_bld_ccxd_eps(nullptr, nullptr, s, t, P, P, 0.0, 0, 3);
    d->from = from;
    d->to = to;
    return d;
}

// The ring's (s, t) in order from ccxd0, checking both links.
std::vector<std::pair<double, double>> ring(const ks_plyd &X)
{
    std::vector<std::pair<double, double>> out;
    if (!X.ccxd0)
        return out;
    const ks_ccxd_eps *r = X.ccxd0;
    // The ring is circular and its start is also the end mark, hence the test after the body. The
    // cap of 100 ends the walk if broken links never lead back to ccxd0.
    do {
        EXPECT_EQ(r->next->prev, r);
        out.emplace_back(r->s, r->t);
        r = r->next;
    } while (r != X.ccxd0 && out.size() < 100);
    return out;
}

struct SpanPairRecord : BalancedMemoryTest {};

// A(0.5) = (1, 1). B runs over [3, 5], so t = 4 is its local parameter (4 - 3) / 2 = 0.5 and B(4)
// = (1, 1) as well: the distance is 0.
TEST_F(SpanPairRecord, CrossingSegmentsGiveOnePointRecord)
{
    SplinePtr A = segment(0.0, 1.0, {0, 0}, {2, 2});
    SplinePtr B = segment(3.0, 5.0, {0, 2}, {2, 0});
    {
        LentPly pa(A.get()), pb(B.get());
        ks_plyd X{1e-6, pa.ply, pb.ply, nullptr};
        // A nonzero start value shows that the builder itself writes 0 on success.
        int err = 7;
        ks_ccxd_eps *d = ks_st_to_ply_plyd(0.5, 4.0, &X, &err);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(err, 0);
        // A new record is a ring of one, linked to itself in both directions.
        EXPECT_EQ(d->next, d);
        EXPECT_EQ(d->prev, d);
        EXPECT_EQ(d->s, 0.5);
        EXPECT_EQ(d->t, 4.0);
        EXPECT_NEAR(d->A[0], 1.0, 1e-15);
        EXPECT_NEAR(d->A[1], 1.0, 1e-15);
        // The spans are planar, yet the record's third coordinate must still read as exactly 0.
        EXPECT_EQ(d->A[2], 0.0);
        EXPECT_NEAR(d->B[0], 1.0, 1e-15);
        EXPECT_NEAR(d->dist, 0.0, 1e-15);
        EXPECT_EQ(d->at_s_knot, 0);
        EXPECT_EQ(d->at_t_knot, 0);
        EXPECT_EQ(d->parallel, 0);
        // Away from the span ends both md flags are 1; the knot cases in the next test are where
        // they can differ.
        EXPECT_EQ(d->md_A_to_B, 1);
        EXPECT_EQ(d->md_B_to_A, 1);
        EXPECT_EQ(d->from, 0);
        EXPECT_EQ(d->to, 0);
        ks_db_ccxd_eps(&d);
    }
}

TEST_F(SpanPairRecord, ParametersNearSpanEndsSnapAndSetTheFlags)
{
    SplinePtr A = segment(0.0, 1.0, {0, 0}, {2, 2});
    SplinePtr B = segment(3.0, 5.0, {0, 2}, {2, 0});
    LentPly pa(A.get()), pb(B.get());
    ks_plyd X{1e-6, pa.ply, pb.ply, nullptr};
    struct Case {
        double s, t, s_out, t_out;
        int at_s, at_t;
    };
    const double tk = KS_tol_knot;
    // A parameter within the knot tolerance of an end, or beyond it, becomes exactly that end and
    // sets the flag of its own curve: -0.3 gives 0 and 1.7 gives 1. At 3 * tk from the end it
    // stays as given, with no flag.
    const Case cases[] = {
        {0.5 * tk, 4.0, 0.0, 4.0, 1, 0},  {-0.3, 4.0, 0.0, 4.0, 1, 0},
        {1.0 - 0.5 * tk, 4.0, 1.0, 4.0, 1, 0}, {1.7, 4.0, 1.0, 4.0, 1, 0},
        {0.5, 3.0 + 0.5 * tk, 0.5, 3.0, 0, 1}, {0.5, 5.0 - 0.5 * tk, 0.5, 5.0, 0, 1},
        {3 * tk, 4.0, 3 * tk, 4.0, 0, 0},
    };
    for (const Case &c : cases) {
        int err = 0;
        ks_ccxd_eps *d = ks_st_to_ply_plyd(c.s, c.t, &X, &err);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->s, c.s_out) << c.s;
        EXPECT_EQ(d->t, c.t_out) << c.t;
        EXPECT_EQ(d->at_s_knot, c.at_s) << c.s;
        EXPECT_EQ(d->at_t_knot, c.at_t) << c.t;
        // Points of the snapped parameters.
        const double ua = d->s, ub = (d->t - 3.0) / 2.0;
        EXPECT_NEAR(d->A[0], 2 * ua, 1e-12);
        EXPECT_NEAR(d->A[1], 2 * ua, 1e-12);
        EXPECT_NEAR(d->B[0], 2 * ub, 1e-12);
        EXPECT_NEAR(d->B[1], 2 - 2 * ub, 1e-12);
        EXPECT_NEAR(d->dist, std::hypot(d->A[0] - d->B[0], d->A[1] - d->B[1]), 1e-12);
        // At a knot the md flags tell whether A - B stands perpendicular to
        // the other tangent.
        if (c.at_s || c.at_t) {
            const double dx = d->A[0] - d->B[0], dy = d->A[1] - d->B[1];
            // The unit tangents are (1, -1) / sqrt(2) for B and (1, 1) / sqrt(2) for A. With s
            // snapped to 0 and t = 4, A - B = (-1, -1): onTB is 0, so md_A_to_B is 1, while onTA
            // is about -1.41, so md_B_to_A is 0.
            const double onTB = (dx - dy) / std::sqrt(2.0), onTA = (dx + dy) / std::sqrt(2.0);
            EXPECT_EQ(d->md_A_to_B, std::fabs(onTB) < KS_tol_machsqrt ? 1 : 0);
            EXPECT_EQ(d->md_B_to_A, std::fabs(onTA) < KS_tol_machsqrt ? 1 : 0);
        } else {
            EXPECT_EQ(d->md_A_to_B, 1);
            EXPECT_EQ(d->md_B_to_A, 1);
        }
        ks_db_ccxd_eps(&d);
    }
}

TEST_F(SpanPairRecord, ParallelFlagFollowsTheTangents)
{
    SplinePtr A = segment(0.0, 1.0, {0, 0, 0}, {1, 0, 0});
    // Three times as long as A and over another interval, so the flag has to depend on the
    // direction of the tangent and not on its length.
    SplinePtr same = segment(0.0, 2.0, {0, 1, 0}, {3, 1, 0});
    SplinePtr back = segment(0.0, 1.0, {3, 1, 0}, {0, 1, 0});
    // A slope of 1e-3 out of A's direction is already too much to count as parallel.
    SplinePtr tilt = segment(0.0, 1.0, {0, 1, 0}, {1, 1, 1e-3});
    LentPly pa(A.get());
    const struct {
        ks_spline *B;
        int parallel;
    } cases[] = {{same.get(), 1}, {back.get(), -1}, {tilt.get(), 0}};
    for (const auto &c : cases) {
        LentPly pb(c.B);
        ks_plyd X{1e-6, pa.ply, pb.ply, nullptr};
        int err = 0;
        ks_ccxd_eps *d = ks_st_to_ply_plyd(0.5, 0.5, &X, &err);
        ASSERT_NE(d, nullptr);
        // 1 stands for tangents of the same direction, -1 for opposite ones and 0 for all others;
        // the spans lie about 1 apart here, so the flag says nothing about contact.
        EXPECT_EQ(d->parallel, c.parallel);
        EXPECT_NEAR(d->dist, std::hypot(d->A[0] - d->B[0], d->A[1] - d->B[1], d->A[2] - d->B[2]), 1e-15);
        ks_db_ccxd_eps(&d);
    }
}

TEST_F(SpanPairRecord, BuilderReportsWhatItCannotDo)
{
    SplinePtr A = segment(0.0, 1.0, {0, 0}, {2, 2});
    SplinePtr B3 = segment(0.0, 1.0, {0, 0, 0}, {2, 2, 0});
    LentPly pa(A.get()), pb(B3.get());
    int err = 0;
    EXPECT_EQ(ks_st_to_ply_plyd(0.5, 0.5, nullptr, &err), nullptr);
    EXPECT_NE(err, 0);
    ks_plyd X{1e-6, pa.ply, nullptr, nullptr};
    // Cleared before each call, so that a nonzero value can only come from the call that follows.
    err = 0;
    EXPECT_EQ(ks_st_to_ply_plyd(0.5, 0.5, &X, &err), nullptr);
    EXPECT_NE(err, 0);
    // Spans of different dimensions.
    X.plyB = pb.ply;
    err = 0;
    EXPECT_EQ(ks_st_to_ply_plyd(0.5, 0.5, &X, &err), nullptr);
    EXPECT_NE(err, 0);
    // A non-finite parameter.
    X.plyB = pa.ply;
    // Span A stands on both sides now, which makes the pair itself valid and leaves the parameter
    // as the sole reason to refuse.
    err = 0;
    EXPECT_EQ(ks_st_to_ply_plyd(NAN, 0.5, &X, &err), nullptr);
    EXPECT_NE(err, 0);
}

TEST(SpanPairRecordMemory, RefusedAllocationGivesNoRecord)
{
    // Fresh spans each round, so the evaluator's caches are built (and
    // refused) as well as the record.
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        SplinePtr A = segment(0.0, 1.0, {0, 0}, {2, 2});
        SplinePtr B = segment(3.0, 5.0, {0, 2}, {2, 0});
        bool done = false;
        {
            LentPly pa(A.get()), pb(B.get());
            ks_plyd X{1e-6, pa.ply, pb.ply, nullptr};
            // Armed after the splines and span records exist, so a refusal can only hit the
            // builder call and not the set-up.
            mem.fail_once(k);
            int err = 0;
            ks_ccxd_eps *d = ks_st_to_ply_plyd(0.5, 4.0, &X, &err);
            // No refusal means that k lies past the last allocation of the call, so the earlier
            // rounds have covered them all.
            done = mem.refusals() == 0;
            if (done || d) {
                // A refused cache the evaluator can do without still gives
                // the right record.
                ASSERT_NE(d, nullptr);
                EXPECT_EQ(err, 0);
                EXPECT_NEAR(d->A[0], 1.0, 1e-15);
                EXPECT_NEAR(d->B[1], 1.0, 1e-15);
                EXPECT_NEAR(d->dist, 0.0, 1e-15);
                ks_db_ccxd_eps(&d);
            } else {
                EXPECT_NE(err, 0) << k;
            }
        }
        // The splines are released by hand because they would otherwise still count as live in the
        // check below.
        A.reset();
        B.reset();
        EXPECT_EQ(mem.live(), 0u) << k;
        if (done)
            break;
        // Bounds the loop in case the refusals never run out.
        ASSERT_LT(k, 200);
    }
}

TEST(SpanPairRecordMemory, BezierFormDerivedOnDemandOrRefused)
{
    // Span A is held only in homogeneous form (a rational quarter circle
    // stored weighted), so the builder derives its Bezier form first; each
    // allocation of the whole call is refused in turn.
    const double h = std::sqrt(0.5);
    std::vector<double> pts;
    push_point(pts, {1, 0}, 1.0, -1);
    push_point(pts, {1, 1}, h, -1);
    push_point(pts, {0, 1}, 1.0, -1);
    SplinePtr hom(make_spline(2, 2, -1, 0, {0, 0, 1, 1}, pts, KS_BEZIER));
    SplinePtr B = segment(0.0, 1.0, {0, 0}, {2, 2});
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        ks_ply *pa = ks_bld_ply(2);
        ASSERT_NE(pa, nullptr);
        // Bez stays null, so the builder has to derive it. The spline is lent and must be detached
        // again before the span record is freed.
        pa->hom = hom.get();
        LentPly pb(B.get());
        ks_plyd X{1e-6, pa, pb.ply, nullptr};
        mem.fail_once(k);
        int err = 0;
        // At s = 0.5 the arc gives x = (0.25 + 0.5 h) / (0.5 + 0.5 h) = h, and y likewise. B(t) =
        // (2t, 2t) reaches the same point at t = h / 2.
        ks_ccxd_eps *d = ks_st_to_ply_plyd(0.5, h / 2.0, &X, &err);
        const bool done = mem.refusals() == 0;
        if (done || d) {
            ASSERT_NE(d, nullptr) << k;
            EXPECT_EQ(err, 0);
            // The middle of the arc lies on the diagonal at distance 1.
            EXPECT_NEAR(d->A[0], h, 1e-12);
            EXPECT_NEAR(d->A[1], h, 1e-12);
            EXPECT_NEAR(d->dist, 0.0, 1e-12);
            ks_db_ccxd_eps(&d);
        } else {
            EXPECT_NE(err, 0) << k;
        }
        pa->hom = nullptr;
        ks_db_ply(&pa);
        if (done)
            break;
        ASSERT_LT(k, 200);
    }
}

TEST_F(SpanPairRecord, InsertionKeepsTheRingOrdered)
{
    ks_plyd X{1e-6, nullptr, nullptr, nullptr};
    // The order is by s first and by t among equal s. (0.5, 0.3) arrives after (0.5, 0.5) but
    // belongs before it, and (0.1, 0.0) comes before all the others, so ccxd0 has to move to it.
    const double in[][2] = {{0.5, 0.5}, {0.2, 0.9}, {0.8, 0.1}, {0.5, 0.3}, {0.5, 0.7},
                            {0.1, 0.0}, {0.9, 0.0}, {0.2, 0.1}};
    for (const auto &p : in)
        EXPECT_EQ(ks_plyd_ins(&X, rec(p[0], p[1]), 1e-9, 1e-9), 1);
    const std::vector<std::pair<double, double>> want = {{0.1, 0.0}, {0.2, 0.1}, {0.2, 0.9}, {0.5, 0.3},
                                                         {0.5, 0.5}, {0.5, 0.7}, {0.8, 0.1}, {0.9, 0.0}};
    EXPECT_EQ(ring(X), want);
    EXPECT_EQ(X.ccxd0->s, 0.1);
    ks_db_ccxdl_eps(&X.ccxd0);
}

TEST_F(SpanPairRecord, InsertionMergesWithinTheTolerances)
{
    ks_plyd X{1e-6, nullptr, nullptr, nullptr};
    // This record stays in the ring throughout, and the cases below are merged into it.
    ks_ccxd_eps *a = rec(0.5, 0.5, 0, 1);
    ASSERT_EQ(ks_plyd_ins(&X, a, 1e-6, 1e-6), 1);
    struct Case {
        double s, t;
        int from, to;
        int merged;
        int want_from, want_to;
    };
    // The rows build on each other, as a keeps the sides the previous row left: (1, -1) turns (0,
    // 1) into (1, 1), then (-1, 0) turns that into (1, 0). In the last two rows nothing merges and
    // the wanted sides are not looked at.
    const Case cases[] = {
        {0.5 + 5e-7, 0.5 - 5e-7, -1, -1, 1, 0, 1}, // -1 keeps what is there
        {0.5, 0.5, 1, -1, 1, 1, 1},
        {0.5, 0.5, -1, 0, 1, 1, 0},
        {0.5, 0.5, 0, 1, 1, 0, 1},
        {0.5 + 2e-6, 0.5, 0, 0, 0, 0, 1},          // s beyond the tolerance
        {0.5, 0.5 - 2e-6, 0, 0, 0, 0, 1},          // t beyond it
    };
    for (const Case &c : cases) {
        ks_ccxd_eps *d = rec(c.s, c.t, c.from, c.to);
        const int r = ks_plyd_ins(&X, d, 1e-6, 1e-6);
        EXPECT_EQ(r, c.merged ? 0 : 1) << c.s << " " << c.t;
        if (r == 0) {
            EXPECT_EQ(a->from, c.want_from);
            EXPECT_EQ(a->to, c.want_to);
            // A merge changes the sides but not the place: the first case arrives at 0.5 + 5e-7
            // and a still reads 0.5.
            EXPECT_EQ(a->s, 0.5);
            // A merged record is not linked in and remains the caller's, who has to free it.
            EXPECT_EQ(d->next, d);
            ks_db_ccxd_eps(&d);
        } else {
            // Takes the separate record out again, so that the next case meets a alone.
            ks_plyd_rem(&X, &d);
            EXPECT_EQ(d, nullptr);
        }
    }
    // Flags are or-ed in.
    ks_ccxd_eps *f = rec(0.5, 0.5, -1, -1);
    // With both sides -1 the merge leaves a's from and to alone and passes on just the flags. f
    // brings two of them and a already has the third, which f's 0 must not clear.
    f->at_s_knot = f->md_B_to_A = 1;
    a->md_A_to_B = 1;
    ASSERT_EQ(ks_plyd_ins(&X, f, 1e-6, 1e-6), 0);
    EXPECT_EQ(a->at_s_knot, 1);
    EXPECT_EQ(a->at_t_knot, 0);
    EXPECT_EQ(a->md_A_to_B, 1);
    EXPECT_EQ(a->md_B_to_A, 1);
    ks_db_ccxd_eps(&f);
    EXPECT_EQ(ks_plyd_ins(nullptr, a, 1e-6, 1e-6), 0);
    ks_db_ccxdl_eps(&X.ccxd0);
}

TEST_F(SpanPairRecord, RemovalPassesPartingSidesOn)
{
    // Three records r0 r1 r2; the middle one removed.
    struct Case {
        int from, to;        // of the removed record
        int idx;             // which one goes
        int from_next, to_prev;
    };
    // The removed record's from goes to its successor's from, and its to goes to its predecessor's
    // to; -1 passes nothing on. The neighbours start with 0, so {-1, 1} leaves next->from at 0 and
    // sets prev->to to 1. Nothing is passed across the seam between the last record and ccxd0.
    const Case cases[] = {
        {1, 1, 1, 1, 1}, {0, 0, 1, 0, 0}, {-1, 1, 1, 0, 1}, {1, -1, 1, 1, 0},
        // ccxd0 goes: its predecessor (the last) keeps its to; ccxd0 moves.
        {0, 1, 0, 0, 0},
        // The last goes: its successor is ccxd0, whose from stays.
        {1, 0, 2, 0, 0},
    };
    for (const Case &c : cases) {
        ks_plyd X{1e-6, nullptr, nullptr, nullptr};
        ks_ccxd_eps *r[3];
        for (int i = 0; i < 3; ++i) {
            r[i] = rec(0.1 * (i + 1), 0.0);
            ASSERT_EQ(ks_plyd_ins(&X, r[i], 1e-9, 1e-9), 1);
        }
        r[c.idx]->from = c.from;
        r[c.idx]->to = c.to;
        // The neighbours are read beforehand, because the removal clears the pointer it is given
        // and the links are gone with the record.
        ks_ccxd_eps *next = r[c.idx]->next, *prev = r[c.idx]->prev;
        ks_ccxd_eps *gone = r[c.idx];
        ks_plyd_rem(&X, &gone);
        EXPECT_EQ(gone, nullptr);
        EXPECT_EQ(next->from, c.from_next) << c.idx << " " << c.from << " " << c.to;
        EXPECT_EQ(prev->to, c.to_prev) << c.idx << " " << c.from << " " << c.to;
        EXPECT_EQ(ring(X).size(), 2u);
        EXPECT_EQ(X.ccxd0, c.idx == 0 ? r[1] : r[0]);
        ks_db_ccxdl_eps(&X.ccxd0);
    }
    // The only record: the ring empties.
    ks_plyd X{1e-6, nullptr, nullptr, nullptr};
    ks_ccxd_eps *d = rec(0.5, 0.5, 1, 1);
    ASSERT_EQ(ks_plyd_ins(&X, d, 1e-9, 1e-9), 1);
    // The record is its own successor here, so ccxd0 cannot move on and has to become null.
    ks_plyd_rem(&X, &d);
    EXPECT_EQ(d, nullptr);
    EXPECT_EQ(X.ccxd0, nullptr);
}

TEST(SpanPlaneSide, ControlPointsAgainstAPlane)
{
    // Control points (0, 1), (1, 2), (2, 0) ... against y = 0, normal +y.
    const double P[3] = {0, 0, 0}, N[3] = {0, 1, 0}, Nm[3] = {0, -1, 0};
    struct Case {
        std::vector<std::vector<double>> pts;
        int side;
        const double *N;
        int want;
    };
    // Side -1 leaves out the first control point and side 1 the last. The answer is 1 if all the
    // others lie strictly on the normal's side, -1 if all lie strictly opposite, and 0 otherwise.
    // For heights 0, 2, 0.5, side -1 looks at 2 and 0.5 and gives 1, while side 1 looks at 0 and 2
    // and gives 0. Other side values give -2.
    const Case cases[] = {
        {{{0, 1}, {1, 2}, {2, 0.5}}, -1, N, 1},
        {{{0, 1}, {1, 2}, {2, 0.5}}, 1, N, 1},
        {{{0, 1}, {1, 2}, {2, 0.5}}, 1, Nm, -1},
        {{{0, 0}, {1, 2}, {2, 0.5}}, -1, N, 1}, // touch at the start left out
        {{{0, 0}, {1, 2}, {2, 0.5}}, 1, N, 0},  // but not at the end
        {{{0, 1}, {1, 2}, {2, 0}}, 1, N, 1},
        {{{0, 1}, {1, 2}, {2, 0}}, -1, N, 0},
        {{{0, -1}, {1, 2}, {2, 1}}, -1, N, 1},  // the start below is left out
        {{{0, -1}, {1, 2}, {2, 1}}, 1, N, 0},
        {{{0, 1}, {1, -2}, {2, 1}}, -1, N, 0},
        {{{0, 1}, {1, 2}, {2, 1}}, 0, N, -2},
        {{{0, 1}, {1, 2}, {2, 1}}, 2, N, -2},
    };
    for (const Case &c : cases) {
        SplinePtr bs(make_spline(2, 2, {0, 0, 1, 1}, c.pts));
        ASSERT_TRUE(bs);
        EXPECT_EQ(ks_q_bs_pl(P, c.N, bs.get(), c.side), c.want) << c.pts[0][1] << " " << c.side;
    }
    // Rational, weighted storage: the Euclidean points decide.
    std::vector<double> pts;
    push_point(pts, {0, 1}, 2.0, -1);
    push_point(pts, {1, 3}, 0.5, -1);
    push_point(pts, {2, 0.1}, 3.0, -1);
    SplinePtr r(make_spline(2, 2, -1, 0, {0, 0, 1, 1}, pts));
    // Side 1 leaves out the last point, and the heights 1 and 3 are both above the plane.
    EXPECT_EQ(ks_q_bs_pl(P, N, r.get(), 1), 1);
    const double P2[3] = {0, 0.5, 0};
    // The plane is now y = 0.5 and the first point is left out: the heights 2.5 and -0.4 differ in
    // sign, hence 0.
    EXPECT_EQ(ks_q_bs_pl(P2, N, r.get(), -1), 0);
    const double Bad[3] = {NAN, 0, 0};
    // Unusable input answers -2, which stays distinct from the valid answers -1, 0 and 1.
    EXPECT_EQ(ks_q_bs_pl(Bad, N, r.get(), 1), -2);
    EXPECT_EQ(ks_q_bs_pl(P, N, nullptr, 1), -2);
}

} // namespace
