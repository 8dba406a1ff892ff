// Tolerance-free intersection of two Bezier spans by their capsule trees:
// the overlap test on the ends, the tree walk and its two iterations.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "curve_intersect/trees/capsule_tree.h"
#include "curve_intersect/curve_curve/crossing_ring.h"
#include "curve_intersect/span_pairs/span_capsule_crossings.h"
#include "curve_intersect/trees/span_record.h"
#include "bezier_reference.h"
#include "ks_test.h"
#include "core/tolerance.h"
#include "spline_fixtures.h"

namespace {

using Pts = std::vector<std::vector<double>>;

// Control points of the polynomial sum a_j u^j (one coefficient list per
// coordinate, all of the same length) over u in [0, 1]: b_i = sum over
// j <= i of C(i, j) / C(n, j) a_j.
Pts from_power(const std::vector<std::vector<double>> &a)
{
    const size_t n = a[0].size() - 1;
    auto binom = [](size_t p, size_t q) {
        double r = 1.0;
        for (size_t k = 1; k <= q; ++k)
            r = r * static_cast<double>(p - q + k) / static_cast<double>(k);
        return r;
    };
    Pts P(n + 1, std::vector<double>(a.size(), 0.0));
    for (size_t i = 0; i <= n; ++i)
        for (size_t e = 0; e < a.size(); ++e)
            for (size_t j = 0; j <= i; ++j)
                P[i][e] += binom(i, j) / binom(n, j) * a[e][j];
    return P;
}

// Its first derivative with respect to x.
std::vector<double> casteljau_d(const Pts &P, double x, double a = 0.0, double b = 1.0)
{
    const size_t n = P.size() - 1;
    Pts H(n, std::vector<double>(P[0].size()));
    for (size_t i = 0; i < n; ++i)
        for (size_t e = 0; e < P[0].size(); ++e)
            H[i][e] = static_cast<double>(n) * (P[i + 1][e] - P[i][e]) / (b - a);
    return casteljau(H, x, a, b);
}

double distance(const std::vector<double> &A, const double *B)
{
    double s = 0.0;
    for (size_t e = 0; e < A.size(); ++e)
        s += (A[e] - B[e]) * (A[e] - B[e]);
    return std::sqrt(s);
}

// Two span records over Bezier spans and a plain header, freed together.
struct Spans {
    Pts PA, PB;
    double a0, a1, b0, b1;
    ks_ply *A = nullptr, *B = nullptr;
    ks_ccxh h{};

    Spans(int dim, const Pts &pa, const Pts &pb, double ka0 = 0.0, double ka1 = 1.0,
          double kb0 = 0.0, double kb1 = 1.0)
        : PA(pa), PB(pb), a0(ka0), a1(ka1), b0(kb0), b1(kb1)
    {
        A = ks_bld_ply(dim);
        B = ks_bld_ply(dim);
        A->Bez = plain_bezier(dim, pa, ka0, ka1);
        B->Bez = plain_bezier(dim, pb, kb0, kb1);
    }
    ~Spans()
    {
        ks_db_ccxdl(&h.ccxd0);
        ks_db_ply(&A);
        ks_db_ply(&B);
    }

    std::vector<ks_ccxd *> records() const
    {
        std::vector<ks_ccxd *> out;
        ks_ccxd *r = h.ccxd0;
        if (!r)
            return out;
        do {
            out.push_back(r);
            r = r->next;
        } while (r && r != h.ccxd0 && out.size() < 10000);
        return out;
    }
};

// The ring's links agree both ways and s never decreases along it.
void expect_sound_ring(const ks_ccxh &h)
{
    ks_ccxd *r = h.ccxd0;
    if (!r)
        return;
    int n = 0;
    do {
        ASSERT_NE(r->next, nullptr);
        ASSERT_EQ(r->next->prev, r);
        if (r->next != h.ccxd0) {
            EXPECT_LE(r->s, r->next->s);
        }
        r = r->next;
        ASSERT_LT(++n, 10000);
    } while (r != h.ccxd0);
}

// Each record's parameters give points of both spans within KS_tol_dist of
// each other and of the stored point.
void expect_on_both(const Spans &S)
{
    for (ks_ccxd *r : S.records()) {
        const auto PA = casteljau(S.PA, r->s, S.a0, S.a1);
        const auto PB = casteljau(S.PB, r->t, S.b0, S.b1);
        EXPECT_LE(distance(PA, r->P), KS_tol_dist) << r->s << " " << r->t;
        EXPECT_LE(distance(PB, r->P), KS_tol_dist) << r->s << " " << r->t;
    }
}

// ------------------------------------------------------------- records

TEST(SpanCapsuleRecord, SnapsParametersToSpanEndsAndEvaluatesTheHigherDegree)
{
    // A quadratic against a line over knots [2, 4]: the point comes from the
    // line (span B, of lower degree) at t, and from the line again when it
    // is span A, the quadratic's degree then not being lower.
    Spans S(2, {{0, 0}, {1, 2}, {2, 0}}, {{0, 1}, {2, 1}}, 0.0, 1.0, 2.0, 4.0);
    ks_ccxd *d = ks_ssx_to_ccxd(0.25, 4.0 - 0.5 * KS_tol_knot, S.A, S.B);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->next, d);
    EXPECT_EQ(d->prev, d);
    EXPECT_EQ(d->flag, 0);
    EXPECT_DOUBLE_EQ(d->s, 0.25);
    EXPECT_EQ(d->t, 4.0);
    EXPECT_NEAR(d->P[0], 2.0, 1e-14);
    EXPECT_NEAR(d->P[1], 1.0, 1e-14);
    EXPECT_EQ(d->P[2], 0.0);
    ks_db_ccxd(&d);

    // Two quadratics: the point is span A's.
    Spans Q2(2, {{0, 0}, {1, 2}, {2, 0}}, {{0, 1}, {1, 1}, {2, 1}});
    d = ks_ssx_to_ccxd(0.25, 0.5, Q2.A, Q2.B);
    ASSERT_NE(d, nullptr);
    const auto Q = casteljau(Q2.PA, 0.25);
    EXPECT_NEAR(d->P[0], Q[0], 1e-14);
    EXPECT_NEAR(d->P[1], Q[1], 1e-14);
    ks_db_ccxd(&d);

    d = ks_ssx_to_ccxd(3.0, 0.5 * KS_tol_knot, S.B, S.A);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->s, 3.0);
    EXPECT_EQ(d->t, 0.0);
    // B (the quadratic) has the higher degree than A (the line): the line's
    // point at s = 3 is (1, 1), not the quadratic's (0, 0).
    EXPECT_NEAR(d->P[0], 1.0, 1e-14);
    EXPECT_NEAR(d->P[1], 1.0, 1e-14);
    ks_db_ccxd(&d);

    EXPECT_EQ(ks_ssx_to_ccxd(0.5, 0.5, nullptr, S.B), nullptr);
}

// ------------------------------------------------------------ the walk

TEST(SpanCapsuleWalk, ClearCrossingGivesOneRecordAtTheCrossing)
{
    // x(s) = 2 s, y(s) = 2 s (1 - s) against the vertical line x = 0.5:
    // s = 0.25, y = 0.375, t = (0.375 + 1) / 3.
    Spans S(2, {{0, 0}, {1, 1}, {2, 0}}, {{0.5, -1}, {0.5, 2}});
    int err = -1;
    EXPECT_EQ(ks_ssx_ovlp(&S.h, S.A, S.B, &err), 0);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(S.h.ccxd0, nullptr);

    EXPECT_EQ(ks_ssx_tr(&S.h, S.A, S.B, &err), 0);
    EXPECT_EQ(err, 0);
    auto R = S.records();
    ASSERT_EQ(R.size(), 1u);
    EXPECT_EQ(R[0]->flag, 0);
    EXPECT_NEAR(R[0]->s, 0.25, 1e-9);
    EXPECT_NEAR(R[0]->t, 1.375 / 3.0, 1e-9);
    expect_on_both(S);

    // Dense sampling of the distance agrees with the parameters found.
    double best = 1e300, bs = 0.0;
    for (int i = 0; i <= 20000; ++i) {
        const double s = i / 20000.0;
        const auto P = casteljau(S.PA, s);
        const double d = std::fabs(P[0] - 0.5);
        if (d < best) {
            best = d;
            bs = s;
        }
    }
    EXPECT_NEAR(R[0]->s, bs, 1e-4);
    // Kept trees keep their splits: the record's tree is there.
    EXPECT_NE(S.A->tree, nullptr);
}

TEST(SpanCapsuleWalk, RunsAgainOnTheKeptTreesWithTheSameAnswer)
{
    // The line passes through A(0.5) = (1.5, 0.5, 0.1875) at t = 0.2.
    Spans S(3, {{0, 0, 0}, {1, 1, 0.5}, {2, 0, 0}, {3, 1, 0}},
            {{1.38, 0.1, 0.1075}, {1.98, 2.1, 0.5075}});
    int err = -1;
    ks_ssx_tr(&S.h, S.A, S.B, &err);
    EXPECT_EQ(err, 0);
    auto first = S.records();
    ASSERT_EQ(first.size(), 1u);
    const double s = first[0]->s, t = first[0]->t;
    EXPECT_NEAR(s, 0.5, 1e-9);
    EXPECT_NEAR(t, 0.2, 1e-9);
    expect_on_both(S);
    // The ring is emptied first, the kept trees are reused.
    ks_ssx_tr(&S.h, S.A, S.B, &err);
    EXPECT_EQ(err, 0);
    auto again = S.records();
    ASSERT_EQ(again.size(), 1u);
    EXPECT_NEAR(again[0]->s, s, 1e-12);
    EXPECT_NEAR(again[0]->t, t, 1e-12);
}

TEST(SpanCapsuleWalk, ParametersAreTheSpansOwnKnotsOrZeroToOneForForm104)
{
    // The crossing of the first test with A over [2, 4] and B over [-1, 2]:
    // s = 2 + 2 (0.25), t = -1 + 3 (1.375 / 3).
    {
        Spans S(2, {{0, 0}, {1, 1}, {2, 0}}, {{0.5, -1}, {0.5, 2}}, 2.0, 4.0, -1.0, 2.0);
        int err = -1;
        ks_ssx_tr(&S.h, S.A, S.B, &err);
        EXPECT_EQ(err, 0);
        auto R = S.records();
        ASSERT_EQ(R.size(), 1u);
        EXPECT_NEAR(R[0]->s, 2.5, 1e-9);
        EXPECT_NEAR(R[0]->t, 0.375, 1e-9);
        expect_on_both(S);
    }
    // Stored knots [3, 5] but special form 104: the span runs over [0, 1].
    {
        ks_ply *A = ks_bld_ply(2), *B = ks_bld_ply(2);
        A->Bez = make_spline(2, 2, 0, 0, {3, 3, 5, 5}, {0, 0, 1, 1, 2, 0}, KS_BEZIER01);
        B->Bez = make_spline(2, 1, 0, 0, {3, 5}, {0.5, -1, 0.5, 2}, KS_BEZIER01);
        ks_ccxh h{};
        int err = -1;
        ks_ssx_tr(&h, A, B, &err);
        EXPECT_EQ(err, 0);
        ASSERT_NE(h.ccxd0, nullptr);
        EXPECT_EQ(h.ccxd0->next, h.ccxd0);
        EXPECT_NEAR(h.ccxd0->s, 0.25, 1e-9);
        EXPECT_NEAR(h.ccxd0->t, 1.375 / 3.0, 1e-9);
        EXPECT_NEAR(h.ccxd0->P[0], 0.5, 1e-9);
        EXPECT_NEAR(h.ccxd0->P[1], 0.375, 1e-9);
        ks_db_ccxdl(&h.ccxd0);
        ks_db_ply(&A);
        ks_db_ply(&B);
    }
}

TEST(SpanCapsuleWalk, TreesHandedToTheCallerAreFreedAfterTheWalk)
{
    // Records that keep no tree (refs 0): the walk owns the trees it is
    // given and frees them, splits and all.
    KsCountingMemory mem;
    {
        Spans S(2, {{0, 0}, {1, 1}, {2, 0}}, {{-1, 0.3}, {3, 0.3}});
        S.A->refs = 0;
        S.B->refs = 0;
        int err = -1;
        ks_ssx_tr(&S.h, S.A, S.B, &err);
        EXPECT_EQ(err, 0);
        EXPECT_EQ(S.records().size(), 2u);
        EXPECT_EQ(S.A->tree, nullptr);
        EXPECT_EQ(S.B->tree, nullptr);
    }
    EXPECT_EQ(mem.live(), 0u);
}

TEST(SpanCapsuleWalk, NonFiniteSpansEndTheWalk)
{
    // A NaN or infinite control point or knot: the walk ends (no split loop
    // waits on a value that never narrows) and reports no false crossing.
    const double nan = std::nan(""), inf = HUGE_VAL;
    struct Case {
        const char *name;
        std::vector<double> knots, pts;
    };
    const std::vector<Case> cases = {
        {"NaN point", {0, 0, 1, 1}, {0, 0, nan, 1, 2, 0}},
        {"infinite point", {0, 0, 1, 1}, {0, 0, inf, 1, 2, 0}},
        {"NaN knot", {0, 0, nan, nan}, {0, 0, 1, 1, 2, 0}},
        {"infinite knot", {0, 0, inf, inf}, {0, 0, 1, 1, 2, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ks_ply *A = ks_bld_ply(2), *B = ks_bld_ply(2);
        A->Bez = make_spline(2, 2, 0, 0, c.knots, c.pts, KS_BEZIER);
        B->Bez = plain_bezier(2, {{0.5, -1}, {0.5, 2}});
        ks_ccxh h{};
        int err = -1;
        ks_ssx_tr(&h, A, B, &err);
        for (ks_ccxd *r = h.ccxd0; r;) {
            EXPECT_TRUE(std::isfinite(r->s) && std::isfinite(r->t));
            r = r->next == h.ccxd0 ? nullptr : r->next;
        }
        ks_db_ccxdl(&h.ccxd0);
        ks_db_ply(&A);
        ks_db_ply(&B);
    }
}

TEST(SpanCapsuleWalk, MissingOrMismatchedSpansFailTheOverlapTest)
{
    Spans S(2, {{0, 0}, {1, 1}, {2, 0}}, {{0.5, -1}, {0.5, 2}});
    ks_ply *C = ks_bld_ply(3);
    C->Bez = plain_bezier(3, {{0.5, -1, 0}, {0.5, 2, 0}});
    int err = -1;
    EXPECT_EQ(ks_ssx_ovlp(&S.h, S.A, C, &err), 0);
    EXPECT_EQ(err, 1);
    err = -1;
    EXPECT_EQ(ks_ssx_tr(&S.h, S.A, C, &err), 1);
    EXPECT_EQ(err, 1);
    EXPECT_EQ(S.h.ccxd0, nullptr);
    err = -1;
    EXPECT_EQ(ks_ssx_tr(&S.h, S.A, nullptr, &err), 1);
    EXPECT_EQ(ks_ssx_tr(nullptr, S.A, S.B, &err), 1);
    // A record without any form.
    ks_ply *E = ks_bld_ply(2);
    err = -1;
    EXPECT_EQ(ks_ssx_tr(&S.h, S.A, E, &err), 1);
    ks_db_ply(&E);
    ks_db_ply(&C);
}

TEST(SpanCapsuleWalk, SpansWithoutContactGiveNothing)
{
    Spans S(2, {{0, 0}, {1, 1}, {2, 0}}, {{0, 0.6}, {2, 0.6}});
    int err = -1;
    ks_ssx_tr(&S.h, S.A, S.B, &err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(S.h.ccxd0, nullptr);
}

TEST(SpanCapsuleWalk, TwoCrossingsOfAParabolaAndALineBothFound)
{
    // y = 2 s (1 - s) = 0.3 at s = (1 -+ sqrt(0.4)) / 2.
    Spans S(2, {{0, 0}, {1, 1}, {2, 0}}, {{-1, 0.3}, {3, 0.3}});
    int err = -1;
    ks_ssx_tr(&S.h, S.A, S.B, &err);
    EXPECT_EQ(err, 0);
    auto R = S.records();
    ASSERT_EQ(R.size(), 2u);
    const double r = std::sqrt(0.4);
    EXPECT_NEAR(R[0]->s, (1 - r) / 2, 1e-9);
    EXPECT_NEAR(R[1]->s, (1 + r) / 2, 1e-9);
    EXPECT_NEAR(R[0]->t, (1 - r + 1) / 4, 1e-9);
    EXPECT_NEAR(R[1]->t, (1 + r + 1) / 4, 1e-9);
    expect_sound_ring(S.h);
    expect_on_both(S);
}

TEST(SpanCapsuleWalk, SharedEndLeftOnOppositeSidesSettledWithoutTrees)
{
    Spans S(2, {{0, 0}, {1, 1}, {2, 0}}, {{0, 0}, {-1, 1}, {-2, 0}});
    int err = -1;
    EXPECT_EQ(ks_ssx_ovlp(&S.h, S.A, S.B, &err), -1);
    EXPECT_EQ(err, 0);
    ks_db_ccxdl(&S.h.ccxd0);

    ks_ssx_tr(&S.h, S.A, S.B, &err);
    EXPECT_EQ(err, 0);
    auto R = S.records();
    ASSERT_EQ(R.size(), 1u);
    EXPECT_EQ(R[0]->s, 0.0);
    EXPECT_EQ(R[0]->t, 0.0);
    EXPECT_EQ(R[0]->flag, 0);
    // No tree walk: neither record built a capsule tree.
    EXPECT_EQ(S.A->tree, nullptr);
    EXPECT_EQ(S.B->tree, nullptr);
}

TEST(SpanCapsuleWalk, SharedEndLeftOnOneSideWalksTheTreesAndKeepsOneRecord)
{
    // B runs above A from their shared start: y_B - y_A = 2 t - t^2 > 0.
    Spans S(2, {{0, 0}, {1, 1}, {2, 0}}, {{0, 0}, {1, 2}, {2, 1}});
    int err = -1;
    EXPECT_EQ(ks_ssx_ovlp(&S.h, S.A, S.B, &err), 0);
    EXPECT_EQ(err, 0);
    ks_db_ccxdl(&S.h.ccxd0);
    ks_ssx_tr(&S.h, S.A, S.B, &err);
    EXPECT_EQ(err, 0);
    auto R = S.records();
    ASSERT_EQ(R.size(), 1u);
    EXPECT_EQ(R[0]->s, 0.0);
    EXPECT_EQ(R[0]->t, 0.0);
    EXPECT_NE(S.A->tree, nullptr);
}

TEST(SpanCapsuleWalk, DegenerateSpanAtASharedEndSettlesThePair)
{
    // B is a point at A's start.
    Spans S(2, {{1, 1}, {2, 3}, {3, 1}}, {{1, 1}, {1, 1}, {1, 1}});
    int err = -1;
    EXPECT_EQ(ks_ssx_ovlp(&S.h, S.A, S.B, &err), -1);
    EXPECT_EQ(err, 0);
    ks_ssx_tr(&S.h, S.A, S.B, &err);
    EXPECT_EQ(err, 0);
    ASSERT_EQ(S.records().size(), 1u);
    EXPECT_EQ(S.h.ccxd0->s, 0.0);
}

struct OverlapCase {
    const char *name;
    Pts PA, PB;
    std::vector<std::pair<double, double>> st; // expected records
};

TEST(SpanCapsuleOverlap, CoincidingPiecesGiveTwoRecordsTheFirstOpening)
{
    const Pts cubic = {{0, 0}, {1, 2}, {2, -1}, {3, 1}};
    const Pts reversed = {{3, 1}, {2, -1}, {1, 2}, {0, 0}};
    const std::vector<OverlapCase> cases = {
        {"same cubic", cubic, cubic, {{0, 0}, {1, 1}}},
        {"reversed copy", cubic, reversed, {{0, 1}, {1, 0}}},
        {"overlapping lines", {{0, 0}, {2, 0}}, {{1, 0}, {3, 0}}, {{0.5, 0}, {1, 0.5}}},
        {"line inside a line", {{0, 0}, {4, 4}}, {{1, 1}, {2, 2}}, {{0.25, 0}, {0.5, 1}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Spans S(2, c.PA, c.PB);
        int err = -1;
        EXPECT_EQ(ks_ssx_ovlp(&S.h, S.A, S.B, &err), 1);
        EXPECT_EQ(err, 0);
        ks_db_ccxdl(&S.h.ccxd0);
        ks_ssx_tr(&S.h, S.A, S.B, &err);
        EXPECT_EQ(err, 0);
        auto R = S.records();
        ASSERT_EQ(R.size(), c.st.size());
        for (size_t i = 0; i < R.size(); ++i) {
            EXPECT_NEAR(R[i]->s, c.st[i].first, 1e-9);
            EXPECT_NEAR(R[i]->t, c.st[i].second, 1e-9);
            EXPECT_EQ(R[i]->flag, i == 0 ? 1 : 0);
        }
        expect_on_both(S);
    }
}

TEST(SpanCapsuleOverlap, EndsOnTheOtherSpanWithoutRunningTogetherAreNoOverlap)
{
    // A's ends both lie on B, but A bulges away between them: two records,
    // no flag, and the walk adds nothing else.
    Spans S(2, {{0, 0}, {1, 1}, {2, 0}}, {{-1, 0}, {3, 0}});
    int err = -1;
    EXPECT_EQ(ks_ssx_ovlp(&S.h, S.A, S.B, &err), 0);
    EXPECT_EQ(err, 0);
    auto R = S.records();
    ASSERT_EQ(R.size(), 2u);
    EXPECT_EQ(R[0]->flag, 0);
    EXPECT_EQ(R[1]->flag, 0);
    ks_ssx_tr(&S.h, S.A, S.B, &err);
    EXPECT_EQ(err, 0);
    R = S.records();
    ASSERT_EQ(R.size(), 2u);
    EXPECT_NEAR(R[0]->s, 0.0, 0.0);
    EXPECT_NEAR(R[0]->t, 0.25, 1e-9);
    EXPECT_NEAR(R[1]->s, 1.0, 0.0);
    EXPECT_NEAR(R[1]->t, 0.75, 1e-9);
}

TEST(SpanCapsuleWalk, UndecidedPairsBelowTheSplitWidthAreDropped)
{
    // A cusp of (100 u^2, u^3), u = 3 w - 1, at w = 1/3: no split point ever
    // lands on it, so the node holding it stays bent and undecided against
    // the line through the cusp; once the nodes are narrower than 0.001 the
    // pair is dropped, and the walk ends without a record.
    const Pts cusp = from_power({{100.0, -600.0, 900.0, 0.0}, {-1.0, 9.0, -27.0, 27.0}});
    Spans S(2, cusp, {{0, -1}, {0, 1}});
    int err = -1;
    ks_ssx_tr(&S.h, S.A, S.B, &err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(S.h.ccxd0, nullptr);
    // The kept tree shows where the walk stopped: it split nodes down to
    // about 0.001 around the cusp and no node narrower than 0.001 was split.
    double narrowest = 1.0;
    std::vector<ks_ss_tr *> todo = {S.A->tree};
    while (!todo.empty()) {
        ks_ss_tr *n = todo.back();
        todo.pop_back();
        if (!n)
            continue;
        if (n->left) {
            EXPECT_GE(n->t1 - n->t0, 0.001);
            todo.push_back(n->left);
            todo.push_back(n->right);
        } else if (n->t0 <= 1.0 / 3.0 && n->t1 >= 1.0 / 3.0) {
            narrowest = std::min(narrowest, n->t1 - n->t0);
        }
    }
    EXPECT_LT(narrowest, 0.001);
    EXPECT_GT(narrowest, 0.0004);
}

// ---------------------------------------------------------- iterations

TEST(SpanCapsuleIteration, CrossingIterationWithParallelTangentsGivesZero)
{
    // Two parallel lines 1e-7 apart: their points are within KS_tol_dist,
    // yet the system is singular and the iteration reports no crossing.
    Spans S(2, {{0, 0}, {1, 0}}, {{0, 1e-7}, {1, 1e-7}});
    ks_spline *pa = ks_pow_ply(S.A), *pb = ks_pow_ply(S.B);
    ASSERT_NE(pa, nullptr);
    ASSERT_NE(pb, nullptr);
    double s = -1, t = -1;
    EXPECT_EQ(ks_x_ply_it(pa, pb, 10, 0, 1, 0, 1, 0.3, 0.6, &s, &t), 0);
    EXPECT_EQ(s, 0.3);
    EXPECT_EQ(t, 0.6);
}

TEST(SpanCapsuleIteration, CrossingIterationConvergesAndClamps)
{
    // Lines crossing at A(0.25) = B(0.75).
    Spans S(2, {{0, 0}, {4, 0}}, {{1, -3}, {1, 1}});
    ks_spline *pa = ks_pow_ply(S.A), *pb = ks_pow_ply(S.B);
    double s = 0, t = 0;
    EXPECT_EQ(ks_x_ply_it(pa, pb, 10, 0, 1, 0, 1, 0.9, 0.1, &s, &t), 1);
    EXPECT_NEAR(s, 0.25, 1e-12);
    EXPECT_NEAR(t, 0.75, 1e-12);
    // Kept inside [0.5, 1] on A: it ends at the clamp, 1 unit from B.
    EXPECT_EQ(ks_x_ply_it(pa, pb, 10, 0.5, 1, 0, 1, 0.9, 0.1, &s, &t), 0);
    EXPECT_EQ(s, 0.5);
    EXPECT_NEAR(t, 0.75, 1e-12);
}

TEST(SpanCapsuleIteration, ContactIterationFindsATangentialContactOfTwoCubics)
{
    // y = (x - 0.4)^2 + 0.5 (x - 0.4)^3 and y = -(x - 0.4)^2 + 0.3 (x - 0.4)^3
    // touch at x = 0.4 with a common tangent.  In power form of x:
    auto curve = [](double c2, double c3) {
        const double h = 0.4;
        // c2 (x - h)^2 + c3 (x - h)^3 expanded.
        std::vector<double> y = {c2 * h * h - c3 * h * h * h, -2 * c2 * h + 3 * c3 * h * h,
                                 c2 - 3 * c3 * h, c3};
        return from_power({{0.0, 1.0, 0.0, 0.0}, y});
    };
    Spans S(2, curve(1.0, 0.5), curve(-1.0, 0.3));
    ks_spline *pa = ks_pow_ply(S.A), *pb = ks_pow_ply(S.B);
    ASSERT_NE(pa, nullptr);
    ASSERT_NE(pb, nullptr);
    double s = 0, t = 0;
    EXPECT_EQ(ks_ext_ply_it(pa, pb, 10, 0, 1, 0, 1, 0.5, 0.55, &s, &t), 1);
    EXPECT_NEAR(s, 0.4, 1e-9);
    EXPECT_NEAR(t, 0.4, 1e-9);
    // The crossing iteration cannot tell the contact from a near miss.
    // Separate the cubics by 1e-3: the contact iteration now finds the
    // closest approach but reports no contact.
    Spans F(2, curve(1.0, 0.5), curve(-1.0, 0.3));
    for (auto &p : F.PB)
        p[1] -= 1e-3;
    ks_ply *B2 = ks_bld_ply(2);
    B2->Bez = plain_bezier(2, F.PB);
    EXPECT_EQ(ks_ext_ply_it(ks_pow_ply(F.A), ks_pow_ply(B2), 10, 0, 1, 0, 1, 0.5, 0.55, &s, &t),
              0);
    EXPECT_NEAR(s, 0.4, 1e-6);
    EXPECT_NEAR(t, 0.4, 1e-6);
    ks_db_ply(&B2);

    // The walk records the contact: every record lies on both curves and
    // one of them sits at x = 0.4 within the tolerance band.
    int err = -1;
    ks_ssx_tr(&S.h, S.A, S.B, &err);
    EXPECT_EQ(err, 0);
    auto R = S.records();
    ASSERT_GE(R.size(), 1u);
    bool near_contact = false;
    for (ks_ccxd *r : R)
        near_contact = near_contact || std::fabs(r->s - 0.4) < 2e-3;
    EXPECT_TRUE(near_contact);
    expect_on_both(S);
    expect_sound_ring(S.h);
}

// ------------------------------------------------------- random pairs

// The transversal crossings of two plane Bezier curves: crossings of their
// 200-piece polygons refined by Newton on A(s) - B(t) = 0.
std::vector<std::pair<double, double>> brute_crossings(const Pts &PA, const Pts &PB,
                                                       double *min_sine)
{
    const int N = 200;
    std::vector<std::pair<double, double>> out;
    *min_sine = 1.0;
    Pts polyA, polyB;
    for (int i = 0; i <= N; ++i) {
        polyA.push_back(casteljau(PA, double(i) / N));
        polyB.push_back(casteljau(PB, double(i) / N));
    }
    for (int i = 0; i < N; ++i)
        for (int j = 0; j < N; ++j) {
            const auto &a0 = polyA[size_t(i)], &a1 = polyA[size_t(i) + 1];
            const auto &b0 = polyB[size_t(j)], &b1 = polyB[size_t(j) + 1];
            const double ex = a1[0] - a0[0], ey = a1[1] - a0[1];
            const double fx = b1[0] - b0[0], fy = b1[1] - b0[1];
            const double den = ex * fy - ey * fx;
            if (den == 0.0)
                continue;
            const double gx = b0[0] - a0[0], gy = b0[1] - a0[1];
            const double u = (gx * fy - gy * fx) / den, v = (gx * ey - gy * ex) / den;
            if (u < -0.05 || u > 1.05 || v < -0.05 || v > 1.05)
                continue;
            double s = (i + u) / N, t = (j + v) / N;
            for (int k = 0; k < 30; ++k) {
                const auto A = casteljau(PA, s), B = casteljau(PB, t);
                const auto dA = casteljau_d(PA, s), dB = casteljau_d(PB, t);
                const double rx = A[0] - B[0], ry = A[1] - B[1];
                const double det = -dA[0] * dB[1] + dA[1] * dB[0];
                if (det == 0.0)
                    break;
                const double ds = (-rx * -dB[1] - -dB[0] * -ry) / det;
                const double dt = (dA[0] * -ry - dA[1] * -rx) / det;
                s += ds;
                t += dt;
            }
            if (s < 0 || s > 1 || t < 0 || t > 1)
                continue;
            const auto A = casteljau(PA, s), B = casteljau(PB, t);
            if (std::hypot(A[0] - B[0], A[1] - B[1]) > 1e-12)
                continue;
            bool dup = false;
            for (auto &p : out)
                dup = dup || (std::fabs(p.first - s) < 1e-7 && std::fabs(p.second - t) < 1e-7);
            if (dup)
                continue;
            const auto dA = casteljau_d(PA, s), dB = casteljau_d(PB, t);
            const double sine = std::fabs(dA[0] * dB[1] - dA[1] * dB[0]) /
                                (std::hypot(dA[0], dA[1]) * std::hypot(dB[0], dB[1]));
            *min_sine = std::min(*min_sine, sine);
            out.push_back({s, t});
        }
    return out;
}

TEST(SpanCapsuleRandom, CubicPairsMatchBruteForceCrossings)
{
    std::mt19937 rng(4207);
    std::uniform_real_distribution<double> U(-1.0, 1.0);
    int compared = 0, crossings = 0;
    for (int trial = 0; trial < 60; ++trial) {
        Pts PA(4, std::vector<double>(2)), PB(4, std::vector<double>(2));
        for (auto &p : PA)
            for (auto &x : p)
                x = U(rng);
        for (auto &p : PB)
            for (auto &x : p)
                x = U(rng);
        double min_sine = 1.0;
        const auto truth = brute_crossings(PA, PB, &min_sine);
        // Near-tangential crossings and crossings at a span end are left to
        // the cases above.
        bool clear = min_sine > 0.05;
        for (auto &p : truth)
            clear = clear && p.first > 1e-3 && p.first < 1 - 1e-3 && p.second > 1e-3 &&
                    p.second < 1 - 1e-3;
        if (!clear)
            continue;
        SCOPED_TRACE(trial);
        Spans S(2, PA, PB);
        int err = -1;
        ks_ssx_tr(&S.h, S.A, S.B, &err);
        EXPECT_EQ(err, 0);
        auto R = S.records();
        ASSERT_EQ(R.size(), truth.size());
        for (auto &p : truth) {
            bool found = false;
            for (ks_ccxd *r : R)
                found = found || (std::fabs(r->s - p.first) < 1e-8 && std::fabs(r->t - p.second) < 1e-8);
            EXPECT_TRUE(found) << p.first << " " << p.second;
        }
        // The crossing iteration runs on until its steps stall: a clear
        // crossing comes out far inside the tolerance.
        for (ks_ccxd *r : R) {
            const auto A = casteljau(PA, r->s), B = casteljau(PB, r->t);
            EXPECT_LE(std::hypot(A[0] - B[0], A[1] - B[1]), 1e-12);
        }
        expect_sound_ring(S.h);
        expect_on_both(S);
        ++compared;
        crossings += static_cast<int>(truth.size());
    }
    EXPECT_GE(compared, 30);
    EXPECT_GE(crossings, 20);
}

// ----------------------------------------------------- refused memory

struct MemoryCase {
    const char *name;
    int dim;
    Pts PA, PB;
};

TEST(SpanCapsuleMemory, EveryRefusedAllocationIsReportedAndNothingLeaks)
{
    const std::vector<MemoryCase> cases = {
        {"crossing", 2, {{0, 0}, {1, 1}, {2, 0}}, {{0.5, -1}, {0.5, 2}}},
        {"two crossings 3-D", 3, {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}}, {{-1, 0.3, 0}, {3, 0.3, 0}}},
        {"coinciding", 2, {{0, 0}, {1, 2}, {2, -1}, {3, 1}}, {{0, 0}, {1, 2}, {2, -1}, {3, 1}}},
        {"shared end", 2, {{0, 0}, {1, 1}, {2, 0}}, {{0, 0}, {1, 2}, {2, 1}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        size_t expected = 0;
        {
            Spans S(c.dim, c.PA, c.PB);
            int err = -1;
            ks_ssx_tr(&S.h, S.A, S.B, &err);
            ASSERT_EQ(err, 0);
            expected = S.records().size();
        }
        bool refused_any = true;
        long k = 0;
        for (; refused_any && k < 100000; ++k) {
            KsCountingMemory mem;
            {
                Spans S(c.dim, c.PA, c.PB);
                const size_t before = mem.live();
                mem.fail_once(k);
                int err = -1;
                const int ret = ks_ssx_tr(&S.h, S.A, S.B, &err);
                refused_any = mem.refusals() > 0;
                mem.fail_once(-1);
                EXPECT_EQ(ret, err);
                expect_sound_ring(S.h);
                if (refused_any) {
                    EXPECT_TRUE(err == 1 || err == 2 || err == 3) << "refusal " << k << " err " << err;
                } else {
                    EXPECT_EQ(err, 0);
                    EXPECT_EQ(S.records().size(), expected);
                }
                (void)before;
            }
            EXPECT_EQ(mem.live(), 0u) << "refusal " << k;
            EXPECT_EQ(mem.wrong_sizes(), 0);
        }
        EXPECT_FALSE(refused_any);
        // Forms, trees, splits, stack cells and records were all refused.
        EXPECT_GT(k, 8);
    }
}

TEST(SpanCapsuleMemory, RefusedRecordIsNull)
{
    Spans S(2, {{0, 0}, {1, 1}, {2, 0}}, {{0.5, -1}, {0.5, 2}});
    ASSERT_NE(ks_Bez_ply(S.A), nullptr);
    ASSERT_NE(ks_Bez_ply(S.B), nullptr);
    KsCountingMemory mem;
    mem.refuse_allocations(true);
    EXPECT_EQ(ks_ssx_to_ccxd(0.25, 0.5, S.A, S.B), nullptr);
    mem.refuse_allocations(false);
    EXPECT_EQ(mem.live(), 0u);
}

} // namespace

// One-span loops whose end control points coincide: the root cap must bound
// the loop, so the walk splits it and finds where a segment crosses it.
TEST(SpanCapsuleWalk, ClosedOneSpanLoopsCrossASegment)
{
    struct Case {
        const char *what;
        Pts P;
        std::vector<double> s; // the exact crossings with x = 0.5
        bool one_point;        // both crossings at the same point
    };
    const double q = std::sqrt(0.5), c = std::sqrt(2.0 / 3.0);
    const Case cases[] = {
        // x = 4u(1 - u), y = 0: x = 0.5 at u = (1 -+ sqrt(1/2))/2.
        {"folded quadratic", {{0, 0}, {2, 0}, {0, 0}}, {(1 - q) / 2, (1 + q) / 2}, true},
        // x = 6u(1 - u), y = 3u(1 - u)(1 - 2u): x = 0.5 at u = (1 -+ sqrt(2/3))/2.
        {"teardrop cubic", {{0, 0}, {2, 1}, {2, -1}, {0, 0}}, {(1 - c) / 2, (1 + c) / 2}, false},
    };
    for (const Case &cs : cases) {
        SCOPED_TRACE(cs.what);
        Spans S(2, cs.P, {{0.5, -1}, {0.5, 1}});
        int err = 7;
        ks_ssx_tr(&S.h, S.A, S.B, &err);
        EXPECT_EQ(err, 0);
        const auto r = S.records();
        int hits = 0;
        for (double s : cs.s) {
            const auto P = casteljau(cs.P, s);
            const double t = (P[1] + 1.0) / 2.0;
            bool found = false;
            for (const ks_ccxd *d : r)
                found = found || (std::fabs(d->s - s) < 1e-9 && std::fabs(d->t - t) < 1e-9);
            hits += found ? 1 : 0;
            EXPECT_TRUE(found || cs.one_point) << "s " << s;
        }
        // Where both crossings share their point the ring keeps one record
        // of the two: its duplicate test looks at the points alone.
        EXPECT_GE(hits, 1);
        expect_sound_ring(S.h);
        expect_on_both(S);
    }
}
