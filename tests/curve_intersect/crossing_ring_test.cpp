// Rings of curve/curve intersection points: builders, the toleranced merge
// and order, the plain insertions with overlaps, and the directions filled
// in from the curves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "curve/records/curve_records.h"
#include "curve_intersect/curve_curve/crossing_ring.h"
#include "error_hooks.h"
#include "ks_test.h"
#include "core/tolerance.h"
#include "object/model/generic.h"
#include "spline_fixtures.h"

namespace {

struct Rec {
    double s, t;
    int from, to;
};

// Walks the ring from head, checking that the links agree both ways.
template <typename T> std::vector<T *> ring_of(T *head)
{
    std::vector<T *> v;
    if (!head)
        return v;
    T *p = head;
    do {
        EXPECT_EQ(p->next->prev, p);
        EXPECT_EQ(p->prev->next, p);
        v.push_back(p);
        p = p->next;
    } while (p != head && v.size() < 10000);
    return v;
}

std::vector<std::pair<double, double>> st_of(ks_ccxd_eps *head)
{
    std::vector<std::pair<double, double>> v;
    for (ks_ccxd_eps *p : ring_of(head))
        v.emplace_back(p->s, p->t);
    return v;
}

// A record of a crvA along the x axis, met there by crvB: the point depends
// on s alone, as on any curve, so that records at one s share their point.
ks_ccxd_eps *eps_rec(double s, double t, int from = 0, int to = 0)
{
    const double P[3] = {s, 0, 0};
    ks_ccxd_eps *d = ks_bld_ccxd_eps(nullptr, nullptr, s, t, P, P, 0.0, 0, 3);
    EXPECT_NE(d, nullptr);
    d->from = from;
    d->to = to;
    return d;
}

// An empty header (no curves needed for the ordering).
KS_XCC_HEADER *empty_header() { return ks_bld_ccxh_eps(nullptr, nullptr, 1e-6, nullptr); }

// Inserts d with a fresh cursor at ccxd0; true when d was merged away.
bool insert(KS_XCC_HEADER *h, ks_ccxd_eps *d)
{
    ks_ccxd_eps *cursor = h->ccxd0;
    ks_ccxd_eps *p = d;
    ks_ccxd_ins_eps(h, &cursor, &p);
    return p == nullptr;
}

// Higher precedence wins: a side within tolerance over a parting side over
// an unsettled one.
int stronger_side(int a, int b)
{
    auto rank = [](int x) { return x == 0 ? 2 : (x == 1 ? 1 : 0); };
    return rank(b) > rank(a) ? b : a;
}

ks_ccxd *plain(double s, double t, double x, double y = 0.0, int flag = 0)
{
    const double P[3] = {x, y, 0};
    ks_ccxd *d = ks_bld_ccxd(nullptr, nullptr, s, t, P, 3);
    EXPECT_NE(d, nullptr);
    d->flag = flag;
    return d;
}

// An overlap piece from (s0, P = (x0, 0)) to (s1, (x1, 0)) as a two-record
// ring, the first with flag 1.
ks_ccxd *piece(double s0, double x0, double s1, double x1)
{
    ks_ccxd *d = plain(s0, s0, x0, 0.0, 1);
    const double Q[3] = {x1, 0, 0};
    EXPECT_NE(ks_bld_ccxd(nullptr, d, s1, s1, Q, 3), nullptr);
    return d;
}

// (s, flag) of each plain record along the ring.
std::vector<std::pair<double, int>> sf_of(ks_ccxd *head)
{
    std::vector<std::pair<double, int>> v;
    for (ks_ccxd *p : ring_of(head))
        v.emplace_back(p->s, p->flag);
    return v;
}

using SF = std::vector<std::pair<double, int>>;

} // namespace

// ----------------------------------------------------------------- builders

struct CrossingRingBuild : BalancedMemoryTest {};

TEST_F(CrossingRingBuild, SwapExchangesParametersAndPoints)
{
    const double PA[3] = {1, 2, 3}, PB[3] = {4, 5, 6};
    ks_ccxd_eps *a = ks_bld_ccxd_eps(nullptr, nullptr, 0.25, 0.75, PA, PB, 0.5, 0, 3);
    ks_ccxd_eps *b = ks_bld_ccxd_eps(nullptr, nullptr, 0.25, 0.75, PA, PB, 0.5, 7, 3);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->s, 0.25);
    EXPECT_EQ(a->t, 0.75);
    EXPECT_EQ(std::vector<double>(a->A, a->A + 3), std::vector<double>(PA, PA + 3));
    EXPECT_EQ(std::vector<double>(a->B, a->B + 3), std::vector<double>(PB, PB + 3));
    EXPECT_EQ(b->s, 0.75);
    EXPECT_EQ(b->t, 0.25);
    EXPECT_EQ(std::vector<double>(b->A, b->A + 3), std::vector<double>(PB, PB + 3));
    EXPECT_EQ(std::vector<double>(b->B, b->B + 3), std::vector<double>(PA, PA + 3));
    for (ks_ccxd_eps *r : {a, b}) {
        EXPECT_EQ(r->dist, 0.5);
        EXPECT_EQ(r->next, r);
        EXPECT_EQ(r->prev, r);
        const int ints[] = {r->at_s_knot, r->at_t_knot, r->md_A_to_B, r->md_B_to_A, r->parallel, r->from, r->to};
        for (int v : ints)
            EXPECT_EQ(v, 0);
    }
    ks_db_ccxd_eps(&a);
    ks_db_ccxd_eps(&b);
    EXPECT_EQ(a, nullptr);
}

TEST_F(CrossingRingBuild, PlaneCurvePointsGetAZeroThirdCoordinate)
{
    const double PA[3] = {1, 2, 99}, PB[3] = {3, 4, 99};
    ks_ccxd_eps *a = ks_bld_ccxd_eps(nullptr, nullptr, 0, 0, PA, PB, 0, 0, 2);
    ks_ccxd *p = ks_bld_ccxd(nullptr, nullptr, 0, 0, PA, 2);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(a->A[2], 0.0);
    EXPECT_EQ(a->B[2], 0.0);
    EXPECT_EQ(a->B[1], 4.0);
    EXPECT_EQ(p->P[2], 0.0);
    EXPECT_EQ(p->P[1], 2.0);
    EXPECT_EQ(p->flag, 0);
    ks_db_ccxd_eps(&a);
    ks_db_ccxd(&p);
}

TEST_F(CrossingRingBuild, DimensionsAboveThreeOrNegativeAreRefusedWithoutAllocating)
{
    const double P[4] = {1, 2, 3, 4};
    for (int dim : {4, 5, -1}) {
        EXPECT_EQ(ks_bld_ccxd_eps(nullptr, nullptr, 0, 0, P, P, 0, 0, dim), nullptr) << dim;
        EXPECT_EQ(ks_bld_ccxd(nullptr, nullptr, 0, 0, P, dim), nullptr) << dim;
    }
    EXPECT_EQ(mem.allocations(), 0);
}

TEST_F(CrossingRingBuild, RecordsLinkBeforeNextAfterPrevOrBetween)
{
    ks_ccxd *a = plain(1, 1, 1);
    ks_ccxd *c = ks_bld_ccxd(nullptr, a, 3, 3, nullptr, 3); // after a
    ks_ccxd *b = ks_bld_ccxd(c, a, 2, 2, nullptr, 3);       // between
    ks_ccxd *z = ks_bld_ccxd(a, nullptr, 4, 4, nullptr, 3); // before a: last
    ASSERT_TRUE(b && c && z);
    EXPECT_EQ(sf_of(a), (SF{{1, 0}, {2, 0}, {3, 0}, {4, 0}}));
    // Removing one record joins its neighbours.
    ks_db_ccxd(&b);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(sf_of(a), (SF{{1, 0}, {3, 0}, {4, 0}}));
    ks_db_ccxdl(&a);
    EXPECT_EQ(a, nullptr);

    ks_ccxd_eps *e = eps_rec(1, 1);
    ks_ccxd_eps *f = ks_bld_ccxd_eps(e, nullptr, 2, 2, nullptr, nullptr, 0, 0, 3);
    ks_ccxd_eps *g = ks_bld_ccxd_eps(nullptr, e, 1.5, 1.5, nullptr, nullptr, 0, 0, 3);
    ASSERT_TRUE(f && g);
    EXPECT_EQ(st_of(e), (std::vector<std::pair<double, double>>{{1, 1}, {1.5, 1.5}, {2, 2}}));
    ks_db_ccxdl_eps(&e);
    EXPECT_EQ(e, nullptr);
}

TEST_F(CrossingRingBuild, DestructorsTakeNullAndHeadersOwnTheirRings)
{
    ks_db_ccxdl(nullptr);
    ks_db_ccxd(nullptr);
    ks_db_ccxh(nullptr);
    ks_db_ccxdl_eps(nullptr);
    ks_db_ccxd_eps(nullptr);
    ks_db_ccxh_eps(nullptr);
    ks_ccxd *np = nullptr;
    ks_ccxd_eps *ep = nullptr;
    ks_ccxh *nh = nullptr;
    KS_XCC_HEADER *eh = nullptr;
    ks_db_ccxdl(&np);
    ks_db_ccxd(&np);
    ks_db_ccxh(&nh);
    ks_db_ccxdl_eps(&ep);
    ks_db_ccxd_eps(&ep);
    ks_db_ccxh_eps(&eh);

    // The curves are borrowed: deleting the headers leaves them alone.
    ks_curve *A = ks_crv_bs(make_spline(2, 1, {0, 1}, {{0, 0}, {1, 0}}));
    ks_curve *B = ks_crv_bs(make_spline(2, 1, {0, 1}, {{0, 0}, {0, 1}}));
    ASSERT_TRUE(A && B);
    ks_ccxd *ring = piece(0, 0, 1, 1);
    ks_ccxh *h = ks_bld_ccxh(A, B, ring);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->crvA, A);
    EXPECT_EQ(h->crvB, B);
    EXPECT_EQ(h->ccxd0, ring);
    ks_db_ccxh(&h);
    EXPECT_EQ(h, nullptr);

    KS_XCC_HEADER *x = ks_bld_ccxh_eps(A, B, 0.25, nullptr);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->id, KS_XCC_HEADER_ID);
    EXPECT_EQ(x->eps, 0.25);
    EXPECT_EQ(x->crvA, A);
    EXPECT_EQ(x->crvB, B);
    EXPECT_EQ(ks_check(x), 4); // an empty result fails the check
    ks_ccxd_eps *cur = nullptr, *d = eps_rec(0.5, 0.5);
    ks_ccxd_ins_eps(x, &cur, &d);
    EXPECT_EQ(ks_check(x), 0);
    ks_db_ccxh_eps(&x);
    EXPECT_EQ(x, nullptr);
    EXPECT_EQ(A->nbs, 1);
    EXPECT_EQ(B->nbs, 1);
    EXPECT_NE(A->bs0, nullptr);
    ks_ob *oa = A, *ob = B;
    ks_delete(&oa);
    ks_delete(&ob);
}

TEST_F(CrossingRingBuild, RefusedAllocationsBuildNothingAndLeaveTheRingAlone)
{
    ks_ccxd *pa = plain(1, 1, 1), *pb = ks_bld_ccxd(nullptr, pa, 2, 2, nullptr, 3);
    ks_ccxd_eps *ea = eps_rec(1, 1), *eb = ks_bld_ccxd_eps(nullptr, ea, 2, 2, nullptr, nullptr, 0, 0, 3);
    ASSERT_TRUE(pb && eb);
    const SF plain_before = sf_of(pa);
    const auto eps_before = st_of(ea);
    const long live = static_cast<long>(mem.live());
    mem.fail_once(0);
    EXPECT_EQ(ks_bld_ccxd(pb, pa, 1.5, 1.5, nullptr, 3), nullptr);
    mem.fail_once(0);
    EXPECT_EQ(ks_bld_ccxd(nullptr, pa, 3, 3, nullptr, 3), nullptr);
    mem.fail_once(0);
    EXPECT_EQ(ks_bld_ccxd_eps(eb, ea, 1.5, 1.5, nullptr, nullptr, 0, 1, 3), nullptr);
    mem.fail_once(0);
    EXPECT_EQ(ks_bld_ccxd_eps(ea, nullptr, 3, 3, nullptr, nullptr, 0, 0, 3), nullptr);
    mem.fail_once(0);
    EXPECT_EQ(ks_bld_ccxh(nullptr, nullptr, pa), nullptr);
    mem.fail_once(0);
    EXPECT_EQ(ks_bld_ccxh_eps(nullptr, nullptr, 1e-3, ea), nullptr);
    EXPECT_EQ(mem.refusals(), 1);
    EXPECT_EQ(static_cast<long>(mem.live()), live);
    EXPECT_EQ(sf_of(pa), plain_before);
    EXPECT_EQ(st_of(ea), eps_before);
    mem.fail_once(-1);
    ks_db_ccxdl(&pa);
    ks_db_ccxdl_eps(&ea);
}

// ------------------------------------------------------- toleranced ring

struct CrossingRingEps : BalancedMemoryTest {};

TEST_F(CrossingRingEps, ComparatorBandsAndTheMoveOfTheRingRecordsS)
{
    const double tk = KS_tol_knot;
    struct Case {
        double ls, lt, rs, rt;
        int want;
        double ls_after;
    };
    const double s = 0.5, s_hi = s + tk, s_lo = s - tk;
    const Case cases[] = {
        {0.4, 0.9, 0.5, 0.1, -1, 0.4},      // s decides
        {0.6, 0.1, 0.5, 0.9, 1, 0.6},       //
        {s_hi, 0.5, s, 0.5, 1, s_hi},       // s >= rhs.s + tk: after
        {s_lo, 0.5, s, 0.5, 0, s_lo},       // s == rhs.s - tk: within the band
        {s, 0.5, s, 0.5 + 0.5 * tk, 0, s},  // both within: the same point
        {s, 0.5 + tk, s, 0.5, 1, s},        // t >= rhs.t + tk: after
        {s + 5e-11, 0.3, s, 0.7, -1, s},    // t before while s larger: s lowered
        {s, 0.7, s + 5e-11, 0.3, 1, s + 5e-11}, // t after while s smaller: s lifted
        {s, 0.3, s + 5e-11, 0.7, -1, s},    // orders agree: s kept
        {s + 5e-11, 0.5, s, 0.5, 0, s + 5e-11}, // equal: s kept
    };
    for (const Case &c : cases) {
        ks_ccxd_eps *l = eps_rec(c.ls, c.lt), *r = eps_rec(c.rs, c.rt);
        EXPECT_EQ(ks_ccxd_cmp_eps(l, r), c.want) << c.ls << " " << c.lt;
        EXPECT_EQ(l->s, c.ls_after) << c.ls << " " << c.lt;
        EXPECT_EQ(r->s, c.rs);
        ks_db_ccxd_eps(&l);
        ks_db_ccxd_eps(&r);
    }
}

TEST_F(CrossingRingEps, FirstInsertionMakesTheRingAndTheCursor)
{
    KS_XCC_HEADER *h = empty_header();
    ASSERT_NE(h, nullptr);
    ks_ccxd_eps *cursor = nullptr, *d = eps_rec(0.3, 0.4);
    ks_ccxd_eps *keep = d;
    ks_ccxd_ins_eps(h, &cursor, &d);
    EXPECT_EQ(d, keep);
    EXPECT_EQ(h->ccxd0, keep);
    EXPECT_EQ(cursor, keep);
    ks_db_ccxh_eps(&h);
}

TEST_F(CrossingRingEps, DuplicatesMergeByThePrecedenceOfSides)
{
    const int sides[] = {-1, 0, 1};
    for (int rf : sides)
        for (int df : sides)
            for (int rt : sides)
                for (int dt : sides) {
                    KS_XCC_HEADER *h = empty_header();
                    ks_ccxd_eps *r = eps_rec(0.5, 0.5, rf, rt);
                    r->md_A_to_B = 1;
                    r->dist = 0.125;
                    EXPECT_FALSE(insert(h, r));
                    ks_ccxd_eps *d = eps_rec(0.5 + 5e-11, 0.5 - 5e-11, df, dt);
                    d->md_B_to_A = 1;
                    d->md_A_to_B = 0;
                    d->dist = 0.25;
                    ASSERT_TRUE(insert(h, d));
                    ASSERT_EQ(ring_of(h->ccxd0).size(), 1u);
                    EXPECT_EQ(h->ccxd0, r);
                    EXPECT_EQ(r->from, stronger_side(rf, df)) << rf << " " << df;
                    EXPECT_EQ(r->to, stronger_side(rt, dt)) << rt << " " << dt;
                    EXPECT_EQ(r->md_A_to_B, 1);
                    EXPECT_EQ(r->md_B_to_A, 1);
                    EXPECT_EQ(r->s, 0.5);
                    EXPECT_EQ(r->t, 0.5);
                    EXPECT_EQ(r->dist, 0.125);
                    ks_db_ccxh_eps(&h);
                }
}

TEST_F(CrossingRingEps, UnsettledRecordMeetsItsNeighbourSpanPair)
{
    // The end of one span pair (unsettled after it) and the start of the next
    // (within tolerance after it) are the same point: one record stays.
    KS_XCC_HEADER *h = empty_header();
    ks_ccxd_eps *r = eps_rec(0.5, 0.5, 1, -1);
    insert(h, r);
    ks_ccxd_eps *cursor = h->ccxd0, *d = eps_rec(0.5 + 5e-11, 0.5, 0, 1);
    ks_ccxd_ins_eps(h, &cursor, &d);
    EXPECT_EQ(d, nullptr);
    ASSERT_EQ(ring_of(h->ccxd0).size(), 1u);
    EXPECT_EQ(h->ccxd0->from, 0);
    EXPECT_EQ(h->ccxd0->to, 1);
    ks_db_ccxh_eps(&h);
}

TEST_F(CrossingRingEps, SameSDifferentTKeepsTwoInTOrderWithSNonDecreasing)
{
    const double d5 = 5e-11;
    struct Case {
        Rec first, second;
        std::vector<std::pair<double, double>> want;
    };
    const Case cases[] = {
        {{0.5, 0.3, 0, 0}, {0.5 + d5, 0.7, 0, 0}, {{0.5, 0.3}, {0.5 + d5, 0.7}}},
        {{0.5 + d5, 0.3, 0, 0}, {0.5, 0.7, 0, 0}, {{0.5, 0.3}, {0.5, 0.7}}},
        {{0.5, 0.7, 0, 0}, {0.5 + d5, 0.3, 0, 0}, {{0.5 + d5, 0.3}, {0.5 + d5, 0.7}}},
        {{0.5 + d5, 0.7, 0, 0}, {0.5, 0.3, 0, 0}, {{0.5, 0.3}, {0.5 + d5, 0.7}}},
    };
    for (const Case &c : cases) {
        KS_XCC_HEADER *h = empty_header();
        insert(h, eps_rec(c.first.s, c.first.t));
        EXPECT_FALSE(insert(h, eps_rec(c.second.s, c.second.t)));
        EXPECT_EQ(st_of(h->ccxd0), c.want) << c.first.s << " " << c.first.t;
        ks_db_ccxh_eps(&h);
    }
}

// Records whose s agree within the knot tolerance but whose points on crvA
// lie farther apart than the header's eps (a span far longer in space than
// in parameter) are two places: in either order of insertion both keep
// their own s, ordered by it, while a third within eps of the first on
// both curves merges into it.
TEST_F(CrossingRingEps, RecordsApartOnAKeepTheirOwnS)
{
    const double s0 = 0.5, s1 = 0.5 + 5e-11;
    auto at = [](double s, double t, double x) {
        const double P[3] = {x, 0, 0};
        return ks_bld_ccxd_eps(nullptr, nullptr, s, t, P, P, 0.0, 0, 3);
    };
    for (int first = 0; first < 2; ++first) {
        KS_XCC_HEADER *h = ks_bld_ccxh_eps(nullptr, nullptr, 1e-3, nullptr);
        ASSERT_NE(h, nullptr);
        // The later one along crvA meets crvB earlier: t and s disagree.
        ks_ccxd_eps *lo = at(s0, 0.7, 0.0), *hi = at(s1, 0.3, 0.11);
        ks_ccxd_eps *cursor = nullptr;
        ks_ccxd_eps *a = first ? hi : lo, *b = first ? lo : hi;
        ks_ccxd_ins_eps(h, &cursor, &a);
        ks_ccxd_ins_eps(h, &cursor, &b);
        EXPECT_NE(b, nullptr);
        ks_ccxd_eps *near_lo = at(s0 + 3e-11, 0.7 - 3e-11, 1e-4);
        ks_ccxd_ins_eps(h, &cursor, &near_lo);
        EXPECT_EQ(near_lo, nullptr);
        EXPECT_EQ(st_of(h->ccxd0), (std::vector<std::pair<double, double>>{{s0, 0.7}, {s1, 0.3}}))
            << first;
        ks_db_ccxh_eps(&h);
    }
}

TEST_F(CrossingRingEps, RandomInsertionsWithAKeptCursorGiveTheSortedDistinctSet)
{
    std::mt19937 rng(35101);
    std::uniform_int_distribution<int> si(0, 40), ti(0, 3);
    for (int round = 0; round < 20; ++round) {
        KS_XCC_HEADER *h = empty_header();
        ks_ccxd_eps *cursor = nullptr;
        std::set<std::pair<int, int>> truth;
        int merged = 0;
        for (int k = 0; k < 120; ++k) {
            const int a = si(rng), b = ti(rng);
            // Jitter well inside the knot tolerance: a repeat is the same point.
            const double jitter = (k % 3 - 1) * 0.2 * KS_tol_knot;
            ks_ccxd_eps *d = eps_rec(a * 0.025 + jitter, b * 0.25 - jitter);
            const bool fresh = truth.insert({a, b}).second;
            ks_ccxd_ins_eps(h, &cursor, &d);
            EXPECT_EQ(d == nullptr, !fresh);
            merged += d == nullptr;
            ASSERT_NE(cursor, nullptr);
        }
        const auto got = st_of(h->ccxd0);
        ASSERT_EQ(got.size(), truth.size());
        size_t i = 0;
        for (const auto &p : truth) {
            EXPECT_NEAR(got[i].first, p.first * 0.025, KS_tol_knot);
            EXPECT_NEAR(got[i].second, p.second * 0.25, KS_tol_knot);
            // Only the records compared during a search are moved, so within
            // one knot band s may step back by less than the band.
            if (i > 0) {
                EXPECT_LE(got[i - 1].first, got[i].first + KS_tol_knot);
            }
            ++i;
        }
        EXPECT_EQ(merged + static_cast<int>(truth.size()), 120);
        ks_db_ccxh_eps(&h);
    }
}

TEST_F(CrossingRingEps, MergeOfASecondRingEmptiesIt)
{
    KS_XCC_HEADER *h = empty_header();
    insert(h, eps_rec(0.2, 0.1, 1, 1));
    insert(h, eps_rec(0.6, 0.1, -1, 1));
    // Second ring, out of order, with one duplicate of a header record.
    ks_ccxd_eps *ring = eps_rec(0.9, 0.5);
    ks_bld_ccxd_eps(nullptr, ring, 0.1, 0.5, nullptr, nullptr, 0, 0, 3);
    const double at_dup[3] = {0.6, 0, 0}; // the point of eps_rec(0.6, 0.1)
    ks_ccxd_eps *dup = ks_bld_ccxd_eps(nullptr, ring, 0.6, 0.1, at_dup, at_dup, 0, 0, 3);
    ASSERT_NE(dup, nullptr);
    dup->from = 0;
    ks_bld_ccxd_eps(nullptr, ring, 0.4, 0.5, nullptr, nullptr, 0, 0, 3);
    ks_Hcc_merge(h, &ring);
    EXPECT_EQ(ring, nullptr);
    EXPECT_EQ(st_of(h->ccxd0),
              (std::vector<std::pair<double, double>>{{0.1, 0.5}, {0.2, 0.1}, {0.4, 0.5}, {0.6, 0.1}, {0.9, 0.5}}));
    EXPECT_EQ(h->ccxd0->next->next->next->from, 0);
    // Merging into an empty header takes the records over.
    KS_XCC_HEADER *e = empty_header();
    ks_ccxd_eps *one = eps_rec(0.3, 0.3);
    ks_Hcc_merge(e, &one);
    EXPECT_EQ(one, nullptr);
    EXPECT_EQ(ring_of(e->ccxd0).size(), 1u);
    ks_ccxd_eps *none = nullptr;
    ks_Hcc_merge(e, &none);
    EXPECT_EQ(ring_of(e->ccxd0).size(), 1u);
    ks_db_ccxh_eps(&h);
    ks_db_ccxh_eps(&e);
}

// -------------------------------------------------------- directions

namespace {

struct PropCase {
    const char *what;
    ks_spline *(*a)();
    ks_spline *(*b)();
    double s, t;
    int err, at_s, at_t, parallel, md_ab, md_ba;
};

// Along x in two spans: a knot at s = 1, the point (1, 0), direction (1, 0).
ks_spline *x_axis_two_spans() { return make_spline(2, 1, {0, 1, 2}, {{0, 0}, {1, 0}, {2, 0}}); }
ks_spline *x_axis_back() { return make_spline(2, 1, {0, 1}, {{2, 0}, {0, 0}}); }
ks_spline *x_axis_one_span() { return make_spline(2, 1, {0, 1}, {{0, 0}, {2, 0}}); }
ks_spline *vertical_at_1() { return make_spline(2, 1, {0, 1}, {{1, -1}, {1, 1}}); }
ks_spline *vertical_at_1_5() { return make_spline(2, 1, {0, 1}, {{1.5, -1}, {1.5, 1}}); }
ks_spline *vertical_at_0() { return make_spline(2, 1, {0, 1}, {{0, -1}, {0, 1}}); }
ks_spline *above_x() { return make_spline(2, 1, {0, 1}, {{0, 1}, {2, 1}}); }
// A quadratic whose first derivative vanishes at its start (a cusp-like
// start heading along x by the second derivative).
ks_spline *cusp_start() { return make_spline(2, 2, {0, 0, 1, 1}, {{0, 0}, {0, 0}, {1, 0}}); }
// A spline collapsed to one point: no direction at all.
ks_spline *collapsed() { return make_spline(2, 1, {0, 1}, {{0, 0}, {0, 0}}); }

} // namespace

struct CrossingRingProp : BalancedMemoryTest {};

TEST_F(CrossingRingProp, FlagsFromTheCurrentSplines)
{
    const PropCase cases[] = {
        {"crossing at a knot of A", x_axis_two_spans, vertical_at_1, 1.0, 0.5, 0, 1, 0, 0, 1, 1},
        {"same direction", x_axis_two_spans, x_axis_one_span, 0.5, 0.25, 0, 0, 0, 1, 1, 1},
        {"opposite direction", x_axis_two_spans, x_axis_back, 0.5, 0.75, 0, 0, 0, -1, 1, 1},
        // At the knot, B's point (1.5, 0) is the foot of A's point on B but
        // not the other way round.
        {"feet at a knot", x_axis_two_spans, vertical_at_1_5, 1.0, 0.5, 0, 1, 0, 0, 1, 0},
        // Apart at a knot, perpendicular neither way.
        {"apart at a knot", x_axis_two_spans, above_x, 1.0, 0.25, 0, 1, 0, 1, 0, 0},
        // Apart but at no knot: both marks set without a test.
        {"apart inside spans", x_axis_two_spans, above_x, 0.5, 0.6, 0, 0, 0, 1, 1, 1},
        {"second derivative at a cusp", cusp_start, vertical_at_0, 0.0, 0.5, 0, 1, 0, 0, 1, 1},
        {"second derivative, parallel", cusp_start, x_axis_one_span, 0.0, 0.0, 0, 1, 1, 1, 1, 1},
        {"no direction at all", collapsed, vertical_at_0, 0.5, 0.5, 1, 7, 7, 7, 7, 7},
    };
    for (const PropCase &c : cases) {
        ks_curve *A = ks_crv_bs(c.a()), *B = ks_crv_bs(c.b());
        ASSERT_TRUE(A && B) << c.what;
        A->bs = A->bs0;
        B->bs = B->bs0;
        KS_XCC_HEADER *h = ks_bld_ccxh_eps(A, B, 1e-6, nullptr);
        ASSERT_NE(h, nullptr);
        ks_ccxd_eps *d = eps_rec(c.s, c.t);
        d->at_s_knot = d->at_t_knot = d->parallel = d->md_A_to_B = d->md_B_to_A = 7;
        insert(h, d);
        int err = 5;
        ks_ccxd_prop(h, &err);
        EXPECT_EQ(err, c.err) << c.what;
        EXPECT_EQ(d->at_s_knot, c.at_s) << c.what;
        EXPECT_EQ(d->at_t_knot, c.at_t) << c.what;
        EXPECT_EQ(d->parallel, c.parallel) << c.what;
        EXPECT_EQ(d->md_A_to_B, c.md_ab) << c.what;
        EXPECT_EQ(d->md_B_to_A, c.md_ba) << c.what;
        ks_db_ccxh_eps(&h);
        ks_ob *oa = A, *ob = B;
        ks_delete(&oa);
        ks_delete(&ob);
    }
}

TEST_F(CrossingRingProp, AFailedRecordDoesNotStopTheOthers)
{
    // A cubic whose first and second derivatives both vanish at its start:
    // no direction there, along x everywhere else.
    ks_curve *A = ks_crv_bs(make_spline(2, 3, {0, 0, 0, 1, 1, 1}, {{0, 0}, {0, 0}, {0, 0}, {1, 0}}));
    ks_curve *B = ks_crv_bs(x_axis_one_span());
    ASSERT_TRUE(A && B);
    A->bs = A->bs0;
    B->bs = B->bs0;
    KS_XCC_HEADER *h = ks_bld_ccxh_eps(A, B, 1e-6, nullptr);
    ASSERT_NE(h, nullptr);
    ks_ccxd_eps *bad = eps_rec(0.0, 0.0), *good = eps_rec(0.5, 0.0625);
    ks_ccxd_eps *b = bad, *g = good;
    ks_ccxd_eps *cursor = nullptr;
    ks_ccxd_ins_eps(h, &cursor, &b);
    ks_ccxd_ins_eps(h, &cursor, &g);
    bad->parallel = good->parallel = 7;
    int err = 0;
    ks_ccxd_prop(h, &err);
    EXPECT_EQ(err, 1);
    EXPECT_EQ(bad->parallel, 7);
    EXPECT_EQ(good->parallel, 1);
    EXPECT_EQ(good->at_s_knot, 0);
    EXPECT_EQ(good->md_A_to_B, 1);
    ks_db_ccxh_eps(&h);
    ks_ob *oa = A, *ob = B;
    ks_delete(&oa);
    ks_delete(&ob);
}

// ------------------------------------------------------------ plain ring

struct CrossingRingPlain : BalancedMemoryTest {};

TEST_F(CrossingRingPlain, FirstInsertionAndOrderByS)
{
    ks_ccxh *h = ks_bld_ccxh(nullptr, nullptr, nullptr);
    ASSERT_NE(h, nullptr);
    ks_ccxd *cursor = nullptr;
    ks_ccxd *first = plain(0.5, 0.5, 5);
    ks_ccxd_ins(h, &cursor, first);
    EXPECT_EQ(h->ccxd0, first);
    EXPECT_EQ(cursor, first);
    for (double s : {0.9, 0.1, 0.7, 0.3, 0.0, 1.0})
        ks_ccxd_ins(h, &cursor, plain(s, s, s * 10));
    EXPECT_EQ(sf_of(h->ccxd0), (SF{{0, 0}, {0.1, 0}, {0.3, 0}, {0.5, 0}, {0.7, 0}, {0.9, 0}, {1, 0}}));
    ks_db_ccxh(&h);
}

TEST_F(CrossingRingPlain, DuplicatesAndPointsInsideOverlapsAreDropped)
{
    const double near_d = 0.5 * KS_tol_dist, far_k = 3 * KS_tol_knot, near_k = 0.5 * KS_tol_knot;
    struct Case {
        const char *what;
        double s, t, x;
        bool kept_by_ins, kept_by_ss;
    };
    // Ring: a crossing at s = 0.2 (x 2), an overlap 0.5 .. 0.6 (x 5 .. 6).
    const Case cases[] = {
        {"far from all", 0.3, 0.3, 3, true, true},
        {"same point, same parameters", 0.2 + near_k, 0.2 - near_k, 2 + near_d, false, false},
        {"same point, parameter beyond the knot tolerance", 0.2 + far_k, 0.2, 2 + near_d, true, false},
        {"same point, other t beyond the knot tolerance", 0.2, 0.2 + far_k, 2, true, false},
        {"same parameters, far point", 0.2 + near_k, 0.2, 2.5, true, true},
        {"inside the overlap", 0.55, 0.55, 5.5, false, false},
        {"just inside the overlap's end", 0.6 - far_k, 0.6, 6 + near_d, false, false},
        {"same point as the overlap's end, just after it", 0.6 + far_k, 0.6, 6 + near_d, true, false},
    };
    for (const Case &c : cases)
        for (int use_ss = 0; use_ss < 2; ++use_ss) {
            ks_ccxd *ring = plain(0.2, 0.2, 2);
            ks_ccxd *ov = piece(0.5, 5, 0.6, 6);
            ks_ccxh *h = ks_bld_ccxh(nullptr, nullptr, ring);
            ks_ccxd *cursor = ring;
            ks_ccxd_int(h, &cursor, ov, nullptr);
            ASSERT_EQ(sf_of(h->ccxd0), (SF{{0.2, 0}, {0.5, 1}, {0.6, 0}})) << c.what;
            cursor = h->ccxd0->prev; // start the search from the far end
            if (use_ss)
                ks_ss_ins(h, plain(c.s, c.t, c.x), 2);
            else
                ks_ccxd_ins(h, &cursor, plain(c.s, c.t, c.x));
            const bool want = use_ss ? c.kept_by_ss : c.kept_by_ins;
            EXPECT_EQ(ring_of(h->ccxd0).size(), want ? 4u : 3u) << c.what << (use_ss ? " ss" : " ins");
            ks_db_ccxh(&h);
        }
}

TEST_F(CrossingRingPlain, OverlapPiecesJoinTouchOrReplace)
{
    const double tk = KS_tol_knot;
    const double touch[3] = {2, 0, 0};
    struct Case {
        const char *what;
        std::vector<std::vector<double>> ring; // pieces (s0, s1) or crossings (s)
        double s0, s1;
        const double *P;
        SF want;
    };
    const Case cases[] = {
        {"into an empty ring", {}, 1, 2, nullptr, {{1, 1}, {2, 0}}},
        {"apart from a crossing and a piece", {{0.5}, {3, 4}}, 1, 2, nullptr, {{0.5, 0}, {1, 1}, {2, 0}, {3, 1}, {4, 0}}},
        {"start on an earlier piece's end joins", {{1, 2}}, 2, 3, nullptr, {{1, 1}, {3, 0}}},
        {"end on a later piece's start joins", {{3, 4}}, 2, 3, nullptr, {{2, 1}, {4, 0}}},
        {"bridging two pieces joins all three", {{1, 2}, {3, 4}}, 2, 3, nullptr, {{1, 1}, {4, 0}}},
        {"touching an earlier piece at P", {{1, 2}}, 2 + 40 * tk, 3, touch, {{1, 1}, {2 + 20 * tk, 0}, {2 + 20 * tk, 1}, {3, 0}}},
        {"touching a later piece at P", {{2, 3}}, 1, 2 - 40 * tk, touch, {{1, 1}, {2 - 20 * tk, 0}, {2 - 20 * tk, 1}, {3, 0}}},
        {"a crossing at the start is replaced", {{1}}, 1, 2, nullptr, {{1, 1}, {2, 0}}},
        {"a crossing inside is dropped", {{1.5}}, 1, 2, nullptr, {{1, 1}, {2, 0}}},
        {"a crossing at the end is dropped", {{2}}, 1, 2, nullptr, {{1, 1}, {2, 0}}},
    };
    for (const Case &c : cases) {
        ks_ccxh *h = ks_bld_ccxh(nullptr, nullptr, nullptr);
        ks_ccxd *cursor = nullptr;
        for (const auto &r : c.ring) {
            if (r.size() == 1)
                ks_ccxd_ins(h, &cursor, plain(r[0], r[0], r[0]));
            else
                ks_ccxd_int(h, &cursor, piece(r[0], r[0], r[1], r[1]), nullptr);
        }
        // x = s except for the touching ends, which lie at the same point.
        ks_ccxd *d = piece(c.s0, c.s0, c.s1, c.s1);
        if (c.P) {
            if (std::fabs(c.s0 - 2) < 1e-6)
                d->P[0] = 2;
            if (std::fabs(c.s1 - 2) < 1e-6)
                d->next->P[0] = 2;
        }
        ks_ccxd *q = d->next;
        cursor = h->ccxd0;
        ks_ccxd_int(h, &cursor, d, c.P);
        const SF got = sf_of(h->ccxd0);
        ASSERT_EQ(got.size(), c.want.size()) << c.what;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i].first, c.want[i].first, 1e-14) << c.what << " " << i;
            EXPECT_EQ(got[i].second, c.want[i].second) << c.what << " " << i;
        }
        // The cursor is left on a record of the ring.
        const auto recs = ring_of(h->ccxd0);
        EXPECT_NE(std::find(recs.begin(), recs.end(), cursor), recs.end()) << c.what;
        (void)q;
        ks_db_ccxh(&h);
    }
}

TEST_F(CrossingRingPlain, InsertionsCallNoErrorHook)
{
    ErrorLog log;
    ks_ccxh *h = ks_bld_ccxh(nullptr, nullptr, nullptr);
    ks_ccxd *cursor = nullptr;
    ks_ccxd_int(h, &cursor, piece(1, 1, 2, 2), nullptr);
    ks_ccxd_ins(h, &cursor, plain(1.5, 1.5, 1.5));
    ks_ss_ins(h, plain(3, 3, 3), 3);
    KS_XCC_HEADER *x = empty_header();
    insert(x, eps_rec(1, 1));
    int err = 0;
    ks_ccxd_prop(x, &err); // no curves: nothing to do
    EXPECT_EQ(err, 0);
    EXPECT_EQ(ErrorLog::calls, 0);
    ks_db_ccxh(&h);
    ks_db_ccxh_eps(&x);
}

TEST_F(CrossingRingPlain, NotANumberParametersDoNotHangTheSearches)
{
    // A record whose parameters are not numbers cannot be ordered; the walks
    // still end at the ring's first record and the links stay whole.
    const double nan = std::nan("");
    KS_XCC_HEADER *x = empty_header();
    for (double s : {0.1, 0.5, 0.9})
        insert(x, eps_rec(s, s));
    ks_ccxd_eps *cursor = x->ccxd0->next;
    ks_ccxd_eps *d = eps_rec(nan, nan);
    ks_ccxd_ins_eps(x, &cursor, &d);
    EXPECT_LE(ring_of(x->ccxd0).size(), 4u);
    ks_db_ccxh_eps(&x);

    ks_ccxh *h = ks_bld_ccxh(nullptr, nullptr, nullptr);
    ks_ccxd *c = nullptr;
    for (double s : {0.1, 0.5, 0.9})
        ks_ccxd_ins(h, &c, plain(s, s, s));
    ks_ccxd_ins(h, &c, plain(nan, nan, nan));
    ks_ss_ins(h, plain(nan, 0.3, 0.3), 3);
    ks_ccxd *p = piece(0.2, 0.2, 0.3, 0.3);
    p->s = nan;
    ks_ccxd_int(h, &c, p, nullptr);
    EXPECT_LE(ring_of(h->ccxd0).size(), 7u);
    ks_db_ccxh(&h);
}
