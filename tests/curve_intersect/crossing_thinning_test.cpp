// Thinning of finished curve/surface intersection rings: coincident records,
// overlap middles and the sides of twin records at a closed surface's seam.
#include <gtest/gtest.h>

#include <vector>

#include "analytic_surfaces.h"
#include "curve_intersect/curve_surface/crossing_thinning.h"
#include "curve_intersect/curve_surface/surface_crossing_ring.h"
#include "ks_test.h"
#include "core/tolerance.h"
#include "topology_fixtures.h"

namespace {

struct Spec {
    double t, u, v;
    double x;    // the curve point is (x, 0, dist), the surface point (x, 0, 0)
    double dist;
    int from, to;
    int parallel = 0;
};

// The line over [0, 1] against the unit square (or another surface); rings
// are linked by hand in the order given.
struct ThinTest : BalancedMemoryTest {
    ks_curve *crv = nullptr;
    ks_surface *srf = nullptr;
    KS_XCS_HEADER *h = nullptr;
    std::vector<ks_csxd_eps *> recs;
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
        ks_db_crv(&crv);
        ks_db_srf(&srf);
        BalancedMemoryTest::TearDown();
    }
    void ring(const std::vector<Spec> &specs)
    {
        recs.clear();
        for (const Spec &s : specs) {
            const double uv[2] = {s.u, s.v}, C[3] = {s.x, 0, s.dist}, S[3] = {s.x, 0, 0};
            ks_csxd_eps *p = ks_bld_csxd_eps(s.t, uv, C, S);
            ASSERT_NE(p, nullptr);
            p->from = s.from;
            p->to = s.to;
            p->parallel = s.parallel;
            if (!h->csxd0) {
                h->csxd0 = p;
            } else {
                p->next = h->csxd0;
                p->prev = h->csxd0->prev;
                h->csxd0->prev->next = p;
                h->csxd0->prev = p;
            }
            recs.push_back(p);
        }
    }
    // The surviving records by their index in recs.
    std::vector<int> survivors() const
    {
        std::vector<int> out;
        if (!h->csxd0)
            return out;
        ks_csxd_eps *p = h->csxd0;
        do {
            EXPECT_EQ(p->next->prev, p);
            for (size_t i = 0; i < recs.size(); ++i)
                if (recs[i] == p)
                    out.push_back(static_cast<int>(i));
            p = p->next;
        } while (p != h->csxd0 && out.size() < 100);
        return out;
    }
};

TEST_F(ThinTest, AMuchCloserRecordSurvivesWhateverTheCodes)
{
    // dist 1e-12 is below 1e-5 KS_tol_dist, 1e-8 above 0.001 KS_tol_dist.
    ASSERT_EQ(KS_tol_dist, 1e-6);
    struct Case {
        Spec g, l;
        int survivor;
        int from, to;
    };
    const Case cases[] = {
        {{0.5, 0.5, 0.5, 0.5, 1e-12, 1, 1}, {0.5, 0.5, 0.5, 0.5, 1e-8, 1, 2}, 0, 1, 1},
        {{0.5, 0.5, 0.5, 0.5, 1e-12, 1, 1}, {0.5, 0.5, 0.5, 0.5, 1e-8, -2, -1}, 0, 1, -1},
        {{0.5, 0.5, 0.5, 0.5, 1e-8, 1, 2}, {0.5, 0.5, 0.5, 0.5, 1e-12, -1, 1}, 1, 1, 1},
        {{0.5, 0.5, 0.5, 0.5, 1e-8, 2, 1}, {0.5, 0.5, 0.5, 0.5, 1e-12, -1, -1}, 1, -1, -1},
        {{0.5, 0.5, 0.5, 0.5, 1e-8, 0, 0}, {0.5, 0.5, 0.5, 0.5, 1e-12, -1, 1}, 1, 0, 1},
    };
    for (const Case &c : cases) {
        ring({c.g, c.l});
        ks_thin_Hcs(h);
        ASSERT_EQ(survivors(), std::vector<int>{c.survivor});
        EXPECT_EQ(h->csxd0->dist, c.survivor ? c.l.dist : c.g.dist);
        EXPECT_EQ(h->csxd0->from, c.from);
        EXPECT_EQ(h->csxd0->to, c.to);
        ks_db_csxdl_eps(&h->csxd0);
    }
}

TEST_F(ThinTest, ARecordWithAnEdgeOrEndCodeSurvivesAndKeepsIt)
{
    struct Case {
        const char *what;
        Spec g, l;
        int survivor;
        int from, to;
    };
    const Case cases[] = {
        {"L leaves the domain", {0.5, 0.5, 0.5, 0.5, 0, 1, 1}, {0.5, 0.5, 0.5, 0.5, 0, -1, 2}, 1, 1, 2},
        {"G leaves the domain", {0.5, 0.5, 0.5, 0.5, 0, 1, 2}, {0.5, 0.5, 0.5, 0.5, 0, -1, 1}, 0, 1, 2},
        {"L enters the domain", {0.5, 0.5, 0.5, 0.5, 0, 1, 1}, {0.5, 0.5, 0.5, 0.5, 0, 2, -1}, 1, 2, -1},
        {"G enters", {0.5, 0.5, 0.5, 0.5, 2e-7, 2, 1}, {0.5, 0.5, 0.5, 0.5, 1e-7, 1, -1}, 0, 2, -1},
        {"L starts the curve", {0.0, 0.5, 0.5, 0.5, 0, 1, 1}, {0.0, 0.5, 0.5, 0.5, 0, -2, -1}, 1, -2, -1},
        {"G ends the curve", {1.0, 0.5, 0.5, 0.5, 0, 1, -2}, {1.0, 0.5, 0.5, 0.5, 0, 1, 1}, 0, 1, -2},
        {"L enters where G starts", {0.0, 0.5, 0.5, 0.5, 0, -2, 1}, {0.0, 0.5, 0.5, 0.5, 0, 2, 1}, 0, -2, 1},
        {"closer L, no codes", {0.5, 0.5, 0.5, 0.5, 2e-7, 1, 1}, {0.5, 0.5, 0.5, 0.5, 1e-7, -1, -1}, 1, 1, -1},
        {"closer G, no codes", {0.5, 0.5, 0.5, 0.5, 1e-7, 1, 1}, {0.5, 0.5, 0.5, 0.5, 2e-7, -1, -1}, 0, 1, -1},
        {"equal, no codes", {0.5, 0.5, 0.5, 0.5, 1e-7, 1, 1}, {0.5, 0.5, 0.5, 0.5, 1e-7, -1, -1}, 0, 1, -1},
    };
    for (const Case &c : cases) {
        ring({c.g, c.l});
        ks_thin_Hcs(h);
        ASSERT_EQ(survivors(), std::vector<int>{c.survivor}) << c.what;
        EXPECT_EQ(h->csxd0->from, c.from) << c.what;
        EXPECT_EQ(h->csxd0->to, c.to) << c.what;
        ks_db_csxdl_eps(&h->csxd0);
    }
}

TEST_F(ThinTest, OnlyRecordsNearInParametersAreMerged)
{
    // Same 3D point, u half the range apart (the two sides of a seam): kept.
    ring({{0.5, 0.25, 0.5, 0.5, 0, 1, 1}, {0.5, 0.75, 0.5, 0.5, 0, -1, -1}});
    ks_thin_Hcs(h);
    EXPECT_EQ(survivors(), (std::vector<int>{0, 1}));
    ks_db_csxdl_eps(&h->csxd0);

    // t 2% of the range apart, or v: kept; points 2 KS_tol_dist apart: kept.
    ring({{0.50, 0.5, 0.5, 0.5, 0, 1, 1},
          {0.52, 0.5, 0.5, 0.5, 0, 1, 1},
          {0.52, 0.5, 0.52, 0.5, 0, 1, 1},
          {0.52, 0.5, 0.52, 0.5 + 2e-6, 0, 1, 1}});
    ks_thin_Hcs(h);
    EXPECT_EQ(survivors(), (std::vector<int>{0, 1, 2, 3}));
    ks_db_csxdl_eps(&h->csxd0);

    // A coincident record that is not near is passed over: the near one
    // behind it still merges with G.
    ring({{0.5, 0.1, 0.5, 0.5, 1e-9, 1, 1}, {0.5, 0.6, 0.5, 0.5, 0, 1, 1}, {0.5, 0.105, 0.5, 0.5, 2e-9, 1, -1}});
    ks_thin_Hcs(h);
    EXPECT_EQ(survivors(), (std::vector<int>{0, 1}));
    EXPECT_EQ(recs[0]->to, -1);
    ks_db_csxdl_eps(&h->csxd0);

    // Removing the head moves csxd0; a run of three collapses into one.
    ring({{0.5, 0.5, 0.5, 0.5, 3e-7, 1, 1}, {0.5, 0.5, 0.5, 0.5, 2e-7, 1, 1}, {0.5, 0.5, 0.5, 0.5, 1e-7, 1, 1},
          {0.9, 0.9, 0.9, 0.9, 0, 1, 1}});
    ks_thin_Hcs(h);
    EXPECT_EQ(survivors(), (std::vector<int>{2, 3}));
    ks_db_csxdl_eps(&h->csxd0);
}

TEST_F(ThinTest, MiddleRecordsOfAnOverlapGo)
{
    ring({{0.1, 0.1, 0.5, 0.1, 0, 1, 0},
          {0.2, 0.2, 0.5, 0.2, 0, 0, 0},
          {0.3, 0.3, 0.5, 0.3, 0, 0, 0},
          {0.4, 0.4, 0.5, 0.4, 0, 0, 1}});
    ks_thin_Hcs(h);
    EXPECT_EQ(survivors(), (std::vector<int>{0, 3}));
    ks_db_csxdl_eps(&h->csxd0);

    // G.to = 0 alone is not enough.
    ring({{0.1, 0.1, 0.5, 0.1, 0, 1, 0}, {0.2, 0.2, 0.5, 0.2, 0, 0, 1}, {0.3, 0.3, 0.5, 0.3, 0, 1, 0}});
    ks_thin_Hcs(h);
    EXPECT_EQ(survivors(), (std::vector<int>{0, 1, 2}));
    ks_db_csxdl_eps(&h->csxd0);

    // csxd0 itself is never removed, even inside an overlap.
    ring({{0.1, 0.1, 0.5, 0.1, 0, 0, 0}, {0.2, 0.2, 0.5, 0.2, 0, 0, 0}, {0.3, 0.3, 0.5, 0.3, 0, 0, 0}});
    ks_thin_Hcs(h);
    EXPECT_EQ(survivors(), (std::vector<int>{0, 2}));
    ks_db_csxdl_eps(&h->csxd0);

    // Two records are never three distinct ones.
    ring({{0.1, 0.1, 0.5, 0.1, 0, 0, 0}, {0.2, 0.2, 0.5, 0.2, 0, 0, 0}});
    ks_thin_Hcs(h);
    EXPECT_EQ(survivors(), (std::vector<int>{0, 1}));
    ks_db_csxdl_eps(&h->csxd0);
}

TEST_F(ThinTest, TangentialTwinsAtASeamTakeTheSideOfTheirPartner)
{
    // A cylinder of radius 1 about z, closed in u over [0, 1]: a line
    // touching it at (1, 0, 0.5) meets the seam u = 0 = 1.
    SurfacePtr cyl = anasrf::cone(1.0, 1.0);
    ASSERT_EQ(*cyl->node0->u, 0.0);
    ASSERT_EQ(*cyl->noden->u, 1.0);
    cyl->formu = 1;
    h->srf = cyl.get();
    struct Case {
        const char *what;
        std::vector<Spec> ring;
        std::vector<int> from, to;
    };
    Spec a{0.5, 0.0, 0.5, 1.0, 0, 2, 1, 1}, b{0.5, 1.0, 0.5, 1.0, 0, 1, 1, 0};
    Spec c{0.5, 0.0, 0.5, 1.0, 0, -1, 2, 1}, d{0.5, 1.0, 0.5, 1.0, 0, 1, -1, 0};
    Spec lone{0.5, 0.0, 0.5, 1.0, 0, 2, 1, 1}, other{0.8, 0.3, 0.5, 3.0, 0, 1, 2, 1};
    Spec flat_a = a, far_b = b;
    flat_a.parallel = 0;
    far_b.t = 0.5 + 1e-6;
    const Case cases[] = {
        {"from 2 becomes 1", {a, b}, {1, 1}, {1, 1}},
        {"to 2 becomes the last to of magnitude 1", {c, d}, {-1, 1}, {-1, -1}},
        {"no tangential record: unchanged", {flat_a, b}, {2, 1}, {1, 1}},
        {"different t: unchanged", {a, far_b}, {2, 1}, {1, 1}},
        {"a run of one: unchanged", {lone, other}, {2, 1}, {1, 2}},
    };
    for (const Case &cs : cases) {
        ring(cs.ring);
        ks_thin_Hcs(h);
        ASSERT_EQ(survivors().size(), cs.ring.size()) << cs.what;
        for (size_t i = 0; i < recs.size(); ++i) {
            EXPECT_EQ(recs[i]->from, cs.from[i]) << cs.what << " " << i;
            EXPECT_EQ(recs[i]->to, cs.to[i]) << cs.what << " " << i;
        }
        ks_db_csxdl_eps(&h->csxd0);
    }
    // An open surface keeps its 2s.
    cyl->formu = 0;
    ring({a, b});
    ks_thin_Hcs(h);
    EXPECT_EQ(recs[0]->from, 2);
    ks_db_csxdl_eps(&h->csxd0);
    h->srf = srf;
}

TEST_F(ThinTest, SmallRingsAreLeftAlone)
{
    EXPECT_EQ(ks_thin_Hcs(nullptr), 0);
    EXPECT_EQ(ks_thin_Hcs(h), 0);
    EXPECT_EQ(h->csxd0, nullptr);
    ring({{0.5, 0.5, 0.5, 0.5, 0, 2, 0}});
    ks_thin_Hcs(h);
    EXPECT_EQ(survivors(), std::vector<int>{0});
    EXPECT_EQ(recs[0]->from, 2);
    EXPECT_EQ(recs[0]->to, 0);
    EXPECT_EQ(recs[0]->next, recs[0]);
}

} // namespace
