// Rings of curve/surface intersection points: builders and destructors, the
// ordered insertion with its merging and side reconciliation, the end marks
// and the normalisation of points on a pole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "analytic_surfaces.h"
#include "curve_intersect/curve_surface/crossing_thinning.h"
#include "curve_intersect/curve_surface/surface_crossing_ring.h"
#include "ks_test.h"
#include "core/tolerance.h"
#include "object/model/generic.h"
#include "query/point_on/pole_test.h"
#include "topology_fixtures.h"

namespace {

std::vector<ks_csxd_eps *> ring_of(ks_csxd_eps *head)
{
    std::vector<ks_csxd_eps *> v;
    if (!head)
        return v;
    ks_csxd_eps *p = head;
    do {
        EXPECT_EQ(p->next->prev, p);
        EXPECT_EQ(p->prev->next, p);
        v.push_back(p);
        p = p->next;
    } while (p != head && v.size() < 10000);
    return v;
}

std::vector<double> ts_of(const KS_XCS_HEADER *h)
{
    std::vector<double> v;
    for (ks_csxd_eps *p : ring_of(h->csxd0))
        v.push_back(p->t);
    return v;
}

// A record at (t, u, v) whose curve point lies dist above its surface point.
ks_csxd_eps *rec(double t, double u, double v, double dist = 0.0, int from = 1, int to = -1)
{
    const double uv[2] = {u, v};
    const double S[3] = {u, v, 0.0};
    const double C[3] = {u, v, dist};
    ks_csxd_eps *p = ks_bld_csxd_eps(t, uv, C, S);
    EXPECT_NE(p, nullptr);
    p->from = from;
    p->to = to;
    return p;
}

bool same_record(const ks_csxd_eps &a, const ks_csxd_eps &b)
{
    return a.next == b.next && a.prev == b.prev && a.t == b.t && a.uv[0] == b.uv[0] && a.uv[1] == b.uv[1] &&
           std::equal(a.C, a.C + 3, b.C) && std::equal(a.S, a.S + 3, b.S) && a.dist == b.dist &&
           a.at_t_knot == b.at_t_knot && a.at_u_knot == b.at_u_knot && a.at_v_knot == b.at_v_knot &&
           a.md_C_to_su == b.md_C_to_su && a.md_C_to_sv == b.md_C_to_sv && a.md_S_to_C == b.md_S_to_C &&
           a.parallel == b.parallel && a.from == b.from && a.to == b.to;
}

// Inserts and frees what was merged away; the answer of the insertion.
int add(KS_XCS_HEADER *h, ks_csxd_eps *p)
{
    const int r = ks_csxd_add_data(p, h);
    if (r == 0)
        ks_db_csxd_eps(&p);
    return r;
}

// The line from (0, 0, -1) to (0, 0, 1) over [0, 1] (|C'| = 2) against the
// unit square z = 0.
struct RingTest : BalancedMemoryTest {
    ks_curve *crv = nullptr;
    ks_surface *srf = nullptr;
    KS_XCS_HEADER *h = nullptr;
    void SetUp() override
    {
        crv = topotest::line({0, 0, -1}, {0, 0, 1});
        srf = topotest::plane();
        h = ks_bld_csxh_eps(crv, srf, 1e-3, nullptr);
        ASSERT_NE(h, nullptr);
    }
    void TearDown() override
    {
        ks_db_csxh_eps(&h);
        EXPECT_EQ(h, nullptr);
        ks_db_crv(&crv);
        ks_db_srf(&srf);
        BalancedMemoryTest::TearDown();
    }
};

TEST_F(RingTest, BuilderStoresTheValuesAndTheDestructorsFreeAll)
{
    EXPECT_EQ(h->id, KS_XCS_HEADER_ID);
    EXPECT_EQ(h->crv, crv);
    EXPECT_EQ(h->srf, srf);
    EXPECT_EQ(h->eps, 1e-3);
    EXPECT_EQ(h->csxd0, nullptr);

    const double uv[2] = {0.25, 0.5}, C[3] = {1, 2, 3}, S[3] = {1, 2, 7};
    ks_csxd_eps *p = ks_bld_csxd_eps(0.5, uv, C, S);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->next, p);
    EXPECT_EQ(p->prev, p);
    EXPECT_EQ(p->t, 0.5);
    EXPECT_EQ(p->uv[1], 0.5);
    EXPECT_EQ(p->S[2], 7.0);
    EXPECT_EQ(p->dist, 4.0);
    EXPECT_EQ(p->at_t_knot + p->at_u_knot + p->at_v_knot + p->md_C_to_su + p->md_C_to_sv + p->md_S_to_C +
                  p->parallel,
              0);
    EXPECT_EQ(p->from, 99);
    EXPECT_EQ(p->to, 99);

    // A header built around a ring owns it: deleting the header frees it.
    KS_XCS_HEADER *other = ks_bld_csxh_eps(nullptr, nullptr, 0.0, p);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(ks_check(other), 0);
    ks_db_csxh_eps(&other);
    EXPECT_EQ(other, nullptr);

    // Null addresses and pointers do nothing.
    ks_db_csxh_eps(nullptr);
    ks_db_csxh_eps(&other);
    ks_db_csxdl_eps(nullptr);
    ks_csxd_eps *none = nullptr;
    ks_db_csxdl_eps(&none);
    ks_db_csxd_eps(nullptr);
    ks_db_csxd_eps(&none);
}

TEST_F(RingTest, HeaderCheckAnswersForTolerancesAndDistances)
{
    add(h, rec(0.5, 0.5, 0.5, 1e-4));
    EXPECT_EQ(ks_check(h), 0);
    h->eps = -1e-12;
    EXPECT_EQ(ks_check(h), 4);
    h->eps = 1e-3;
    h->csxd0->dist = 2e-4; // |C - S| is 1e-4
    EXPECT_EQ(ks_check(h), 5);
}

TEST_F(RingTest, RecordBuildersReportRefusedMemory)
{
    const double uv[2] = {0.5, 0.5}, P[3] = {0, 0, 0};
    mem.fail_once(0);
    EXPECT_EQ(ks_bld_csxd_eps(0.5, uv, P, P), nullptr);
    mem.fail_once(0);
    EXPECT_EQ(ks_bld_csxh_eps(crv, srf, 0.0, nullptr), nullptr);
    mem.fail_once(-1);
}

TEST_F(RingTest, DestructorsUnlinkOneRecordOrFreeAWholeRing)
{
    for (double t : {0.1, 0.2, 0.3})
        ASSERT_EQ(add(h, rec(t, t, 0.5)), 1);
    ks_csxd_eps *mid = h->csxd0->next;
    ks_db_csxd_eps(&mid);
    EXPECT_EQ(mid, nullptr);
    EXPECT_EQ(ts_of(h), (std::vector<double>{0.1, 0.3}));

    // A lone record and a line ended by null links.
    ks_csxd_eps *lone = rec(0.5, 0, 0);
    ks_db_csxd_eps(&lone);
    ks_csxd_eps *a = rec(0.1, 0, 0), *b = rec(0.2, 0, 0);
    a->next = b;
    b->prev = a;
    a->prev = nullptr;
    b->next = nullptr;
    ks_db_csxdl_eps(&a);
    EXPECT_EQ(a, nullptr);
}

TEST_F(RingTest, IntoAnEmptyHeaderTheRecordBecomesTheRing)
{
    ks_csxd_eps *p = rec(0.5, 0.5, 0.5);
    EXPECT_EQ(ks_csxd_add_data(p, h), 1);
    EXPECT_EQ(h->csxd0, p);
    EXPECT_EQ(p->next, p);
    EXPECT_EQ(p->prev, p);
}

TEST_F(RingTest, ARecordAtTheSamePointMergesAndTheCloserPointWins)
{
    ks_csxd_eps *e = rec(0.5, 0.5, 0.5, 1e-4, 0, 1);
    e->md_C_to_su = 1;
    ASSERT_EQ(add(h, e), 1);
    // Same t, uv within 1% of each range, smaller dist: the ring record takes
    // the new point, the marks are combined.
    ks_csxd_eps *n = rec(0.5, 0.5 + 0.009, 0.5 - 0.009, 1e-5, -1, 0);
    n->t = 0.5 + 0.5 * KS_tol_knot;
    n->at_t_knot = 1;
    n->at_u_knot = 1;
    n->parallel = 1;
    EXPECT_EQ(ks_csxd_add_data(n, h), 0);
    EXPECT_EQ(n->next, n) << "a merged record is not linked";
    ASSERT_EQ(ring_of(h->csxd0).size(), 1u);
    EXPECT_EQ(h->csxd0, e);
    EXPECT_EQ(e->t, n->t);
    EXPECT_DOUBLE_EQ(e->uv[0], 0.509);
    EXPECT_DOUBLE_EQ(e->uv[1], 0.491);
    EXPECT_EQ(e->C[2], 1e-5);
    EXPECT_DOUBLE_EQ(e->S[0], 0.509);
    EXPECT_EQ(e->dist, 1e-5);
    EXPECT_EQ(e->at_t_knot, 1);
    EXPECT_EQ(e->at_u_knot, 1);
    EXPECT_EQ(e->at_v_knot, 0);
    EXPECT_EQ(e->md_C_to_su, 1);
    EXPECT_EQ(e->parallel, 1);
    // from: the ring's 0 is definite and prevails in the reconciliation;
    // to: the ring's 1 prevails over the new 0.
    EXPECT_EQ(e->from, 0);
    EXPECT_EQ(e->to, 1);
    ks_db_csxd_eps(&n);

    // A farther point at the same place only adds its marks.
    n = rec(0.5, 0.5, 0.5, 1e-3, 0, 1);
    n->md_S_to_C = 1;
    n->at_t_knot = 0;
    EXPECT_EQ(ks_csxd_add_data(n, h), 0);
    EXPECT_EQ(e->dist, 1e-5);
    EXPECT_DOUBLE_EQ(e->uv[0], 0.509);
    EXPECT_EQ(e->at_t_knot, 1);
    EXPECT_EQ(e->md_S_to_C, 1);
    ks_db_csxd_eps(&n);
}

TEST_F(RingTest, AZeroSideInTheRingTakesTheSideOfAMergedRecord)
{
    // Within the derivative window but more than KS_tol_knot apart: no side
    // reconciliation, the merge alone decides.
    const double dt = 0.5 * KS_tol_dist / 2.0;
    ks_csxd_eps *e = rec(0.5, 0.5, 0.5, 1e-7, 0, 0);
    ASSERT_EQ(add(h, e), 1);
    EXPECT_EQ(add(h, rec(0.5 + dt, 0.5, 0.5, 1e-10, 1, -1)), 0);
    EXPECT_EQ(e->from, 1);
    EXPECT_EQ(e->to, -1);
    EXPECT_EQ(e->dist, 1e-10);
    EXPECT_EQ(e->t, 0.5 + dt);
    // A side other than 0 stays.
    EXPECT_EQ(add(h, rec(0.5, 0.5, 0.5, 1e-13, 0, 1)), 0);
    EXPECT_EQ(e->from, 1);
    EXPECT_EQ(e->to, -1);
    EXPECT_EQ(e->dist, 1e-13);
}

TEST_F(RingTest, NearbyParametersMergeOnlyWhenOneDistanceIsFarSmaller)
{
    // |C'| = 2: half the window is 0.5 KS_tol_dist / 2, well above
    // KS_tol_knot.
    const double dt = 0.5 * KS_tol_dist / 2.0;
    ASSERT_GT(dt, 10 * KS_tol_knot);
    ASSERT_EQ(add(h, rec(0.5, 0.5, 0.5, 1e-7)), 1);
    EXPECT_EQ(add(h, rec(0.5 + dt, 0.5, 0.5, 2e-7)), 1);
    EXPECT_EQ(ring_of(h->csxd0).size(), 2u);
    // 1e-9 is below 1% of 1e-7: a duplicate, and the closer point wins.
    EXPECT_EQ(add(h, rec(0.5 - dt, 0.5, 0.5, 1e-10)), 0);
    ASSERT_EQ(ring_of(h->csxd0).size(), 2u);
    EXPECT_EQ(h->csxd0->t, 0.5 - dt);
    EXPECT_EQ(h->csxd0->dist, 1e-10);
    // Beyond the window no distance rule merges.
    EXPECT_EQ(add(h, rec(0.5 + 5 * dt, 0.5, 0.5, 1e-12)), 1);
    EXPECT_EQ(ring_of(h->csxd0).size(), 3u);
}

TEST_F(RingTest, ACurveAtRestMakesTheWindowUnbounded)
{
    // All control points equal: C' = 0 everywhere, the window is infinite,
    // and only the 1% distance rule separates points.
    ks_curve *still = topotest::line({0, 0, 0}, {0, 0, 0});
    h->crv = still;
    ASSERT_EQ(add(h, rec(0.1, 0.5, 0.5, 1e-7)), 1);
    EXPECT_EQ(add(h, rec(0.9, 0.5, 0.5, 2e-7)), 1);
    EXPECT_EQ(add(h, rec(0.6, 0.5, 0.5, 1e-10)), 0);
    EXPECT_EQ(ts_of(h), (std::vector<double>{0.6, 0.9}));
    h->crv = crv;
    ks_db_crv(&still);
}

TEST_F(RingTest, SurfaceParametersTwoPercentApartStayTwo)
{
    ASSERT_EQ(add(h, rec(0.5, 0.40, 0.5)), 1);
    EXPECT_EQ(add(h, rec(0.5, 0.42, 0.5)), 1);
    EXPECT_EQ(add(h, rec(0.5, 0.40, 0.52)), 1);
    EXPECT_EQ(ring_of(h->csxd0).size(), 3u);
    EXPECT_EQ(add(h, rec(0.5, 0.405, 0.505)), 0);
    EXPECT_EQ(ring_of(h->csxd0).size(), 3u);
}

TEST_F(RingTest, RecordsAreKeptInAscendingParameterOrder)
{
    std::mt19937 gen(38117);
    std::uniform_real_distribution<double> t(0.0, 1.0);
    std::vector<double> expected;
    for (int i = 0; i < 60; ++i) {
        const double ti = t(gen);
        expected.push_back(ti);
        ASSERT_EQ(add(h, rec(ti, t(gen), t(gen))), 1) << i;
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ts_of(h), expected);

    // Below the first record by more than KS_tol_knot: the new head.
    ks_csxd_eps *low = rec(expected.front() - 2 * KS_tol_knot, 0.0, 0.0);
    EXPECT_EQ(ks_csxd_add_data(low, h), 1);
    EXPECT_EQ(h->csxd0, low);
    // Beyond the last: appended.
    ks_csxd_eps *high = rec(1.5, 0.9, 0.9);
    EXPECT_EQ(ks_csxd_add_data(high, h), 1);
    EXPECT_EQ(h->csxd0->prev, high);
}

TEST_F(RingTest, EqualParametersGoBeforeAndTakeTheHead)
{
    ks_csxd_eps *a = rec(0.5, 0.1, 0.1);
    ASSERT_EQ(add(h, a), 1);
    // The only record and a new one at its t with to != 2: after it.
    ks_csxd_eps *b = rec(0.5, 0.9, 0.9);
    ASSERT_EQ(add(h, b), 1);
    EXPECT_EQ(h->csxd0, a);
    EXPECT_EQ(a->next, b);
    // More records: a new one at the head's t goes before and leads.
    ks_csxd_eps *c = rec(0.5, 0.5, 0.9);
    ASSERT_EQ(add(h, c), 1);
    EXPECT_EQ(h->csxd0, c);
    EXPECT_EQ(c->next, a);
    // Into the middle: before the first record not below it.
    ks_csxd_eps *d = rec(0.7, 0.5, 0.5);
    ASSERT_EQ(add(h, d), 1);
    ks_csxd_eps *e = rec(0.6, 0.5, 0.5);
    ASSERT_EQ(add(h, e), 1);
    EXPECT_EQ(ring_of(h->csxd0), (std::vector<ks_csxd_eps *>{c, a, b, e, d}));

    // The only record and a new one at its t that leaves with 2: it leads.
    KS_XCS_HEADER *g = ks_bld_csxh_eps(crv, srf, 0.0, nullptr);
    ks_csxd_eps *x = rec(0.5, 0.1, 0.1), *y = rec(0.5, 0.9, 0.9, 0.0, 1, 2);
    ASSERT_EQ(add(g, x), 1);
    ASSERT_EQ(add(g, y), 1);
    EXPECT_EQ(g->csxd0, y);
    ks_db_csxh_eps(&g);
}

// Where a record that enters across a domain edge (from = 2) is linked among
// records at its own parameter.
TEST_F(RingTest, RecordsEnteringAcrossAnEdgeFollowTheOthersAtTheirParameter)
{
    struct Case {
        const char *what;
        std::vector<std::pair<int, int>> ring; // from, to of records at t = 0.5
        bool tail;                             // a record at t = 0.9 follows
        int to;                                // to of the new record
        long position;                         // expected index of the new record
    };
    // Index 0 is a record at t = 0.2 that heads the ring throughout.
    const Case cases[] = {
        {"passes records not entering", {{1, 1}, {-1, -1}}, true, 1, 3},
        {"stops at one entering", {{1, 1}, {2, 1}, {-1, -1}}, true, 1, 2},
        {"then passes records leaving", {{2, 2}, {1, 1}}, true, 1, 2},
        {"passes one entering and leaving", {{2, 2}}, true, 1, 2},
        {"leaving itself, stops at one leaving", {{2, 2}}, true, 2, 1},
        {"goes after the last", {{1, 1}, {-1, -1}}, false, 1, 3},
        {"after the last leaving record too", {{1, 2}}, false, -1, 2},
        {"before the last when both mark 2", {{2, -1}}, false, 2, 1},
    };
    for (const Case &c : cases) {
        KS_XCS_HEADER *g = ks_bld_csxh_eps(crv, srf, 0.0, nullptr);
        ks_csxd_eps *lead = rec(0.2, 0.2, 0.2);
        g->csxd0 = lead;
        std::vector<ks_csxd_eps *> before;
        for (size_t i = 0; i < c.ring.size(); ++i) {
            ks_csxd_eps *p = rec(0.5, 0.1 * (i + 1), 0.1, 0.0, c.ring[i].first, c.ring[i].second);
            // Linked by hand so that the order is exactly the one given.
            p->next = g->csxd0;
            p->prev = g->csxd0->prev;
            g->csxd0->prev->next = p;
            g->csxd0->prev = p;
            before.push_back(p);
        }
        if (c.tail) {
            ks_csxd_eps *p = rec(0.9, 0.9, 0.9);
            ASSERT_EQ(add(g, p), 1);
        }
        ks_csxd_eps *n = rec(0.5, 0.5, 0.8, 0.0, 2, c.to);
        ASSERT_EQ(ks_csxd_add_data(n, g), 1) << c.what;
        std::vector<ks_csxd_eps *> r = ring_of(g->csxd0);
        EXPECT_EQ(g->csxd0, lead) << c.what;
        EXPECT_EQ(std::find(r.begin(), r.end(), n) - r.begin(), c.position) << c.what;
        // The others keep their order.
        std::vector<ks_csxd_eps *> rest;
        for (ks_csxd_eps *p : r)
            if (p != n && p->t == 0.5)
                rest.push_back(p);
        EXPECT_EQ(rest, before) << c.what;
        ks_db_csxh_eps(&g);
    }
}

// Side reconciliation, observed on the two ends of a closed curve: the
// records match (same uv) but are never duplicates, so both survive.
TEST_F(RingTest, SideCodesOfMatchingRecordsAreReconciled)
{
    crv->form = 1;
    struct Case {
        int ring, fresh;       // codes before
        int ring_after, fresh_after;
    };
    const Case cases[] = {
        {3, 4, 3, 3},   {4, 3, 3, 3},     {-3, 4, -3, -3}, {-4, 3, 3, 3},  {4, -4, 4, 4},
        {3, -3, 3, -3}, {2, 1, 2, 2},     {1, 2, 2, 2},    {2, 3, 2, 2},   {3, 2, 2, 2},
        {-2, 2, 2, 2},  {3, 1, 1, 1},     {-4, 0, 0, 0},   {-2, 1, 1, 1},  {-2, -2, -2, -2},
        {1, -1, 1, 1},  {0, 3, 0, 0},     {-1, -2, -1, -1}, {1, 99, 1, 1}, {99, 1, 99, 99},
    };
    for (const Case &c : cases) {
        for (int field = 0; field < 2; ++field) {
            KS_XCS_HEADER *g = ks_bld_csxh_eps(crv, srf, 0.0, nullptr);
            ks_csxd_eps *e = rec(0.0, 0.3, 0.3, 0.0, 1, 1);
            ks_csxd_eps *n = rec(1.0, 0.3, 0.3, 0.0, 1, 1);
            (field ? e->to : e->from) = c.ring;
            (field ? n->to : n->from) = c.fresh;
            ASSERT_EQ(add(g, e), 1);
            ASSERT_EQ(add(g, n), 1);
            EXPECT_EQ(field ? e->to : e->from, c.ring_after) << c.ring << " " << c.fresh << " " << field;
            EXPECT_EQ(field ? n->to : n->from, c.fresh_after) << c.ring << " " << c.fresh << " " << field;
            EXPECT_EQ(field ? e->from : e->to, 1);
            ks_db_csxh_eps(&g);
        }
    }
    // The reverse order of the ends matches too; an open curve's ends do
    // not, nor do ends 2% apart in u.
    KS_XCS_HEADER *g = ks_bld_csxh_eps(crv, srf, 0.0, nullptr);
    ks_csxd_eps *e = rec(1.0, 0.3, 0.3, 0.0, 2, 1), *n = rec(0.0, 0.3, 0.3, 0.0, 1, 1);
    ASSERT_EQ(add(g, e), 1);
    ASSERT_EQ(add(g, n), 1);
    EXPECT_EQ(n->from, 2);
    EXPECT_EQ(ts_of(g), (std::vector<double>{0.0, 1.0}));
    ks_db_csxh_eps(&g);
    for (int form : {0, 1}) {
        crv->form = form;
        g = ks_bld_csxh_eps(crv, srf, 0.0, nullptr);
        e = rec(0.0, 0.3, 0.3, 0.0, 2, 1);
        n = rec(1.0, form ? 0.32 : 0.3, 0.3, 0.0, 1, 1);
        ASSERT_EQ(add(g, e), 1);
        ASSERT_EQ(add(g, n), 1);
        EXPECT_EQ(n->from, 1) << form;
        ks_db_csxh_eps(&g);
    }
    crv->form = 0;
}

TEST_F(RingTest, APoleNormalisesTheFreeParameterSoProducersMerge)
{
    SurfacePtr sphere = anasrf::sphere(); // v-min and v-max collapsed
    h->srf = sphere.get();
    ks_csxd_eps *a = rec(0.5, 0.3, 0.0);
    ASSERT_EQ(ks_csxd_add_data(a, h), 1);
    EXPECT_EQ(a->uv[0], 0.5);
    EXPECT_EQ(a->uv[1], 0.0);
    // Another producer reached the pole with a very different u.
    EXPECT_EQ(add(h, rec(0.5, 0.95, 0.0)), 0);
    EXPECT_EQ(ring_of(h->csxd0).size(), 1u);
    h->srf = srf;
}

TEST(SurfaceSingularUv, OnlyPointsOnCollapsedSidesMove)
{
    SurfacePtr s(topotest::plane(0, 4, 1, 3));
    double uv[2] = {0.0, 2.0};
    EXPECT_EQ(ks_srf_sing_uv(s.get(), uv), 0) << "no poles";
    EXPECT_EQ(uv[0], 0.0);
    s->poleu = 1; // u-min collapsed
    EXPECT_EQ(ks_srf_sing_uv(s.get(), uv), 1);
    EXPECT_EQ(uv[0], 0.0);
    EXPECT_EQ(uv[1], 2.0);
    uv[1] = 1.2;
    EXPECT_EQ(ks_srf_sing_uv(s.get(), uv), 1);
    EXPECT_EQ(uv[1], 2.0);
    uv[0] = 4.0;
    uv[1] = 1.2;
    EXPECT_EQ(ks_srf_sing_uv(s.get(), uv), 0) << "u-max is not collapsed";
    EXPECT_EQ(uv[1], 1.2);
    // Both a collapsed v side and a collapsed u side: v-max is tested first.
    s->poleu = 3;
    s->polev = 2;
    uv[0] = 0.0;
    uv[1] = 3.0;
    EXPECT_EQ(ks_srf_sing_uv(s.get(), uv), 1);
    EXPECT_EQ(uv[0], 2.0);
    EXPECT_EQ(uv[1], 3.0);
    EXPECT_EQ(ks_srf_sing_uv(s.get(), nullptr), 0);
    EXPECT_EQ(ks_srf_sing_uv(nullptr, uv), 0);
}

TEST_F(RingTest, EndMarksGoOnTheRecordsAtTheCurvesEndsOnly)
{
    std::vector<ks_csxd_eps *> r;
    for (double t : {0.0, 0.5, 1.0 - 0.5 * KS_tol_knot}) {
        r.push_back(rec(t, t, 0.5, 1e-6, 1, -1));
        ASSERT_EQ(add(h, r.back()), 1);
    }
    ks_csxd_eps *near_start = rec(2 * KS_tol_knot, 0.9, 0.9, 0.0, 1, 1);
    ASSERT_EQ(add(h, near_start), 1);
    std::vector<ks_csxd_eps> before;
    for (ks_csxd_eps *p : ring_of(h->csxd0))
        before.push_back(*p);
    ks_csxd_set_lr(h);
    std::vector<ks_csxd_eps *> after = ring_of(h->csxd0);
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) {
        ks_csxd_eps expected = before[i];
        if (after[i] == r[0])
            expected.from = -2;
        if (after[i] == r[2])
            expected.to = -2;
        EXPECT_TRUE(same_record(expected, *after[i])) << i;
    }
    EXPECT_EQ(r[0]->from, -2);
    EXPECT_EQ(r[0]->to, -1);
    EXPECT_EQ(r[2]->to, -2);
    EXPECT_EQ(r[2]->from, 1);

    KS_XCS_HEADER *empty = ks_bld_csxh_eps(crv, srf, 0.0, nullptr);
    ks_csxd_set_lr(empty);
    EXPECT_EQ(empty->csxd0, nullptr);
    ks_db_csxh_eps(&empty);
    ks_csxd_set_lr(nullptr);
}

TEST_F(RingTest, MovingARingInsertsInRingOrderAndFreesDuplicates)
{
    ASSERT_EQ(add(h, rec(0.5, 0.5, 0.5, 1e-4)), 1);
    // The ring to move: 0.7, a duplicate of the header's 0.5, 0.2, and a
    // second record at 0.2 that merges with the first one moved.
    ks_csxd_eps *ring = rec(0.7, 0.7, 0.7);
    ks_csxd_eps *more[] = {rec(0.5, 0.5, 0.5, 1e-6), rec(0.2, 0.2, 0.2, 1e-5), rec(0.2, 0.2, 0.2, 1e-6)};
    for (ks_csxd_eps *p : more) {
        p->next = ring;
        p->prev = ring->prev;
        ring->prev->next = p;
        ring->prev = p;
    }
    EXPECT_EQ(ks_csxd_mrg_eps(h, &ring), nullptr);
    EXPECT_EQ(ring, nullptr);
    EXPECT_EQ(ts_of(h), (std::vector<double>{0.2, 0.5, 0.7}));
    EXPECT_EQ(h->csxd0->dist, 1e-6) << "the later record is judged against the earlier";
    EXPECT_EQ(h->csxd0->next->dist, 1e-6);

    ks_csxd_eps *none = nullptr;
    EXPECT_EQ(ks_csxd_mrg_eps(h, &none), nullptr);
    EXPECT_EQ(ks_csxd_mrg_eps(h, nullptr), nullptr);
}

} // namespace

namespace {

TEST_F(RingTest, RefusedMemoryDuringInsertionNeverMergesDistinctPoints)
{
    // 0.3 apart in t at |C'| = 2 is far outside the derivative window, so
    // the far smaller distance must not make a duplicate, whichever of the
    // evaluation's allocations is refused.
    for (long k = 0;; ++k) {
        KS_XCS_HEADER *g = ks_bld_csxh_eps(crv, srf, 0.0, nullptr);
        ASSERT_EQ(add(g, rec(0.5, 0.5, 0.5, 1e-7)), 1);
        ks_csxd_eps *n = rec(0.8, 0.5, 0.5, 1e-10);
        mem.fail_once(k);
        const int r = ks_csxd_add_data(n, g);
        const long refused = mem.refusals();
        mem.fail_once(-1);
        EXPECT_EQ(r, 1) << k;
        if (r == 0)
            ks_db_csxd_eps(&n);
        EXPECT_EQ(ts_of(g), (std::vector<double>{0.5, 0.8})) << k;
        ks_db_csxh_eps(&g);
        if (refused == 0)
            break;
    }
}

TEST_F(RingTest, ThinningAllocatesNothing)
{
    for (double t : {0.2, 0.5, 0.5 + KS_tol_knot * 0.1})
        add(h, rec(t, t, 0.5, 1e-8, 0, 0));
    const long before = mem.allocations();
    ks_thin_Hcs(h);
    EXPECT_EQ(mem.allocations(), before);
}

} // namespace
