// Edge/bispan crossings over real bispan trees: a square against a wall
// with known crossings, the first-crossing search, the hand-over to the
// distribution stage, random bicubic pairs checked against independent
// evaluation, the abort poll, refused allocations, and freeing the whole
// bispan-pair record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "abort_hook.h"
#include "curve_intersect/curve_curve/crossing_ring.h"
#include "ks_test.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "owned_objects.h"
#include "random_surfaces.h"
#include "surface_fixtures.h"
#include "surface_intersect/bispan/bispan_neighbourhood.h"
#include "surface_intersect/bispan/bispan_tree.h"
#include "surface_intersect/bispan/common_normal_records.h"
#include "surface_intersect/records/data_point_rings.h"
#include "surface_intersect/bispan/edge_bispan_points.h"
#include "surface_intersect/bispan/edge_point_distribution.h"
#include "surface_intersect/records/surface_pair_contents.h"
#include "surface_intersect/bispan/vertex_edge_cache.h"

namespace {

using V = std::vector<double>;

// A bispan-pair record over two surfaces with both trees prepared; all its
// contents go with ks_db_Hspsp_contents.
struct Pair {
    ks_Hspsp h{};
    Pair(ks_surface *A, ks_surface *B, double tol = KS_tol_dist)
    {
        h.srfA = A;
        h.srfB = B;
        int err = 0;
        ks_xss_tree_prep(A, B, 0, tol, &h.treeA, &h.treeB, &err);
        EXPECT_EQ(err, 0);
    }
    ~Pair() { ks_db_Hspsp_contents(&h); }
    Pair(const Pair &) = delete;
    Pair &operator=(const Pair &) = delete;
};

struct Crossing {
    ks_xss_tnode *leaf;
    int side;
    ks_csxd_eps *x;
};

// Every crossing on the links of one tree.
std::vector<Crossing> crossings(ks_xss_tnode *tree)
{
    std::vector<Crossing> out;
    for (ks_xss_tnode *L = ks_xss_tree_init_leaf(tree); L; L = ks_xss_tree_next_leaf(L))
        for (ks_xss_ovref *ov = L->tnode; ov; ov = ov->next)
            for (int i = 0; i < 4; ++i)
                if (ks_csxd_eps *p = ov->exbi[i])
                    do {
                        out.push_back({L, i, p});
                        p = p->next;
                    } while (p != ov->exbi[i]);
    return out;
}

SurfacePtr unit_square()
{
    return srftest::surface(3, 1, 1, {0, 1}, {0, 1}, {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0});
}

// The rectangle x = 0.5, y in [-0.5, 1.5], z in [-0.5, 0.5]; u along y.
SurfacePtr wall()
{
    return srftest::surface(3, 1, 1, {0, 1}, {0, 1},
                            {0.5, -0.5, -0.5, 0.5, 1.5, -0.5, 0.5, -0.5, 0.5, 0.5, 1.5, 0.5});
}

// The point of s at (u, v), clamped just inside the domain for the
// independent evaluation.
V point_at(const ks_surface *s, double u, double v)
{
    const double u0 = *s->node0->u, u1 = *s->noden->u, v0 = *s->node0->v, v1 = *s->noden->v;
    const double e = 1e-13;
    return srftest::eval(s, std::clamp(u, u0, u1 - e * (u1 - u0)),
                         std::clamp(v, v0, v1 - e * (v1 - v0)));
}

// ------------------------------------------------------ square and wall

// A's edges 0 and 2 each cross the wall once at t = 0.5; no other edge of
// either surface crosses anything.
TEST(EdgeBispanPoints, SquareAgainstWall)
{
    KsCountingMemory mem;
    {
        SurfacePtr A = unit_square(), B = wall();
        Pair p(A.get(), B.get());
        ASSERT_NE(p.h.treeA, nullptr);
        int err = 7;
        EXPECT_EQ(ks_xss_g_exbi_all(&p.h, KS_tol_dist, &err), 0);
        EXPECT_EQ(err, 0);
        ASSERT_NE(p.h.ve, nullptr);
        std::vector<Crossing> xa = crossings(p.h.treeA);
        ASSERT_EQ(xa.size(), 2u);
        std::set<int> sides;
        for (const Crossing &c : xa) {
            sides.insert(c.side);
            EXPECT_NEAR(c.x->t, 0.5, 1e-9);
            EXPECT_NEAR(c.x->C[0], 0.5, 1e-9);
            EXPECT_NEAR(c.x->C[1], c.side == 0 ? 0.0 : 1.0, 1e-9);
            // On the wall: u = y + 0.5 over 2, v = z + 0.5.
            EXPECT_NEAR(c.x->uv[0], c.side == 0 ? 0.25 : 0.75, 1e-9);
            EXPECT_NEAR(c.x->uv[1], 0.5, 1e-9);
            EXPECT_LT(c.x->dist, KS_tol_dist);
        }
        EXPECT_EQ(sides, (std::set<int>{0, 2}));
        EXPECT_TRUE(crossings(p.h.treeB).empty());
    }
    EXPECT_EQ(mem.live(), 0u);
    EXPECT_EQ(mem.wrong_sizes(), 0);
}

// Stopping at the first crossing: found with its uv on both surfaces, from
// A's edges; from B's edges there is none.  Without a tree nothing is found.
TEST(EdgeBispanPoints, StopAtFirstCrossing)
{
    KsCountingMemory mem;
    {
        SurfacePtr A = unit_square(), B = wall();
        Pair p(A.get(), B.get());
        int found = 5, err = 0;
        double uvA[2] = {-1, -1}, uvB[2] = {-1, -1};
        EXPECT_EQ(ks_xss_g_exbi_eA(&p.h, KS_tol_dist, 1, &found, uvA, uvB, &err), 0);
        EXPECT_EQ(err, 0);
        EXPECT_EQ(found, 1);
        EXPECT_NEAR(uvA[0], 0.5, 1e-9);
        EXPECT_NEAR(uvA[1], 0.0, 1e-9);
        EXPECT_NEAR(uvB[0], 0.25, 1e-9);
        EXPECT_NEAR(uvB[1], 0.5, 1e-9);
        // Only edge 0 was done before the stop.
        EXPECT_EQ(crossings(p.h.treeA).size(), 1u);

        found = 5;
        EXPECT_EQ(ks_xss_g_exbi_eB(&p.h, KS_tol_dist, 1, &found, uvA, uvB, &err), 0);
        EXPECT_EQ(found, 0);
        EXPECT_EQ(err, 0);

        // The wall swapped with the square: the crossing now comes from B's
        // edges; uvA is the point on the wall, uvB the edge point.
        Pair q(B.get(), A.get());
        found = 0;
        EXPECT_EQ(ks_xss_g_exbi_eB(&q.h, KS_tol_dist, 1, &found, uvA, uvB, &err), 0);
        EXPECT_EQ(found, 1);
        EXPECT_NEAR(uvA[0], 0.25, 1e-9);
        EXPECT_NEAR(uvB[0], 0.5, 1e-9);
        EXPECT_NEAR(uvB[1], 0.0, 1e-9);

        ks_Hspsp empty{};
        empty.srfA = A.get();
        empty.srfB = B.get();
        found = 5;
        EXPECT_EQ(ks_xss_g_exbi_eA(&empty, KS_tol_dist, 1, &found, uvA, uvB, &err), 0);
        EXPECT_EQ(found, 0);
        EXPECT_EQ(err, 0);
        EXPECT_EQ(ks_xss_g_exbi_all(&empty, KS_tol_dist, &err), 0);
        EXPECT_EQ(err, 0);
        ks_db_Hspsp_contents(&empty);
        EXPECT_EQ(empty.ve, nullptr);
    }
    EXPECT_EQ(mem.live(), 0u);
}

// A crossing farther than tol (but within the widened tolerance the
// intersections use) or tangential never stops the search.
TEST(EdgeBispanPoints, StopAtFirstIgnoresFarAndTangentialPoints)
{
    // Square edge 0 grazing a plane z = 0 (the edge runs in it): parallel.
    SurfacePtr A = unit_square();
    SurfacePtr flat = srftest::surface(3, 1, 1, {0, 1}, {0, 1},
                                       {-1, -1, 0, 2, -1, 0, -1, 0.5, 0, 2, 0.5, 0});
    Pair p(A.get(), flat.get());
    int found = 5, err = 0;
    double uvA[2], uvB[2];
    ks_xss_g_exbi_eA(&p.h, KS_tol_dist, 1, &found, uvA, uvB, &err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(found, 0);

    // The wall lifted by 0.6 tol: its crossings with the square lie between
    // tol and tol + KS_tol_dist when tol = KS_tol_dist, so they are kept
    // but never stop.
    const double tol = KS_tol_dist;
    SurfacePtr B = srftest::surface(
        3, 1, 1, {0, 1}, {0, 1},
        {0.5, -0.5, 0.6 * tol, 0.5, 1.5, 0.6 * tol, 0.5, -0.5, 1.0, 0.5, 1.5, 1.0});
    Pair q(A.get(), B.get());
    found = 5;
    ks_xss_g_exbi_eA(&q.h, 0.5 * tol, 1, &found, uvA, uvB, &err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(found, 0);
    std::vector<Crossing> xs = crossings(q.h.treeA);
    EXPECT_FALSE(xs.empty());
    for (const Crossing &c : xs)
        EXPECT_GE(c.x->dist, 0.5 * tol);
}

// The distribution stage files the two crossings as points with distinct
// vertex ids in the one span pair of the square and the wall.
TEST(EdgeBispanPoints, DistributedIntoTheSpanPair)
{
    KsCountingMemory mem;
    {
        SurfacePtr A = unit_square(), B = wall();
        Pair p(A.get(), B.get());
        int err = 0, vid = 0;
        ks_xss_g_exbi_all(&p.h, KS_tol_dist, &err);
        ASSERT_EQ(err, 0);
        ks_xss_dstrb_exbi(&p.h, &vid, &err);
        ASSERT_EQ(err, 0);
        ASSERT_NE(p.h.spA0, nullptr);
        EXPECT_EQ(p.h.spA0->next, p.h.spA0);
        ks_spAspB *pair = p.h.spA0->spAspB0;
        ASSERT_NE(pair, nullptr);
        EXPECT_EQ(pair->next, pair);
        std::set<int> ids;
        std::vector<double> ys;
        if (ks_xssd *d = pair->xssd0)
            do {
                ids.insert(d->V_id);
                ys.push_back(d->V[1]);
                EXPECT_NEAR(d->V[0], 0.5, 1e-9);
                d = d->next;
            } while (d != pair->xssd0);
        EXPECT_EQ(ys.size(), 2u);
        EXPECT_EQ(ids.size(), 2u);
        std::sort(ys.begin(), ys.end());
        ASSERT_EQ(ys.size(), 2u);
        EXPECT_NEAR(ys[0], 0.0, 1e-9);
        EXPECT_NEAR(ys[1], 1.0, 1e-9);
    }
    EXPECT_EQ(mem.live(), 0u);
}

// -------------------------------------------------------- random pairs

// Every crossing lies on its edge curve (the own surface at the edge's uv)
// and on the other surface at its uv, the two points within the widened
// tolerance; and both passes find some.
TEST(EdgeBispanPoints, RandomBicubicPairsOnBothSurfaces)
{
    const srftest::RandomShape shape{3, 3, 3, 2, 0, 0, false, true};
    size_t total = 0;
    for (unsigned seed = 1; seed <= 6; ++seed) {
        SurfacePtr A = srftest::random_surface(shape, seed);
        SurfacePtr B = srftest::random_surface(shape, 1000 + seed);
        const double tol = KS_tol_dist;
        Pair p(A.get(), B.get(), tol);
        int err = 0;
        ks_xss_g_exbi_all(&p.h, tol, &err);
        ASSERT_EQ(err, 0) << seed;
        for (int onA : {1, 0}) {
            const ks_surface *own = onA ? A.get() : B.get();
            const ks_surface *other = onA ? B.get() : A.get();
            for (const Crossing &c : crossings(onA ? p.h.treeA : p.h.treeB)) {
                double uv[2];
                ks_get_uv_from_t(c.leaf->snode, c.side, c.x->t, uv);
                const V on_edge = point_at(own, uv[0], uv[1]);
                const V on_other = point_at(other, c.x->uv[0], c.x->uv[1]);
                const V C(c.x->C, c.x->C + 3), S(c.x->S, c.x->S + 3);
                EXPECT_LT(srftest::dist(on_edge, C), 1e-8) << seed << " " << onA;
                EXPECT_LT(srftest::dist(on_other, S), 1e-8) << seed << " " << onA;
                EXPECT_LE(srftest::dist(on_edge, on_other), KS_tol_dist + tol + 1e-9)
                    << seed << " " << onA;
                EXPECT_NEAR(c.x->dist, srftest::dist(C, S), 1e-12);
                ++total;
            }
        }
    }
    EXPECT_GT(total, 0u);
}

// ----------------------------------------------------- failure paths

// The per-leaf poll: an abort sets *err to -1 before any crossing is made.
TEST(EdgeBispanPoints, AbortAtTheLeafPoll)
{
    SurfacePtr A = unit_square(), B = wall();
    Pair p(A.get(), B.get());
    AbortHook hook(1);
    int err = 0;
    ks_xss_g_exbi_all(&p.h, KS_tol_dist, &err);
    EXPECT_EQ(err, -1);
    EXPECT_EQ(g_abort_calls, 1);
    EXPECT_TRUE(crossings(p.h.treeA).empty());
}

// Refusing allocations of the edge/bispan stage one at a time: the stage
// fails with *err set, or (when the refusal only cost a cheap rejection)
// finds the very same crossings; everything goes with the record.  The
// square and the wall refuse every allocation in turn; the random pair,
// whose engine allocates far more, every step-th one.
TEST(EdgeBispanPoints, RefusedAllocations)
{
    for (int kase = 0; kase < 2; ++kase) {
        const srftest::RandomShape shape{3, 3, 2, 2, 0, 0, false, true};
        SurfacePtr A = kase == 0 ? unit_square() : srftest::random_surface(shape, 7);
        SurfacePtr B = kase == 0 ? wall() : srftest::random_surface(shape, 1007);
        std::vector<double> want;
        long needed = 0;
        for (int run = 0; run < 2; ++run) { // the first run makes what the surfaces keep
            want.clear();
            Pair p(A.get(), B.get());
            int err = 0;
            KsCountingMemory mem;
            ks_xss_g_exbi_all(&p.h, KS_tol_dist, &err);
            needed = mem.allocations();
            ASSERT_EQ(err, 0);
            for (ks_xss_tnode *t : {p.h.treeA, p.h.treeB})
                for (const Crossing &c : crossings(t))
                    want.push_back(c.x->t);
        }
        if (kase == 1) {
            ASSERT_FALSE(want.empty());
        }
        const long step = kase == 0 ? 1 : std::max(1L, needed / 150);
        int failed_runs = 0;
        for (long k = 0; k < needed; k += step) {
            KsCountingMemory mem;
            {
                Pair p(A.get(), B.get());
                int err = 0;
                mem.fail_once(k);
                ks_xss_g_exbi_all(&p.h, KS_tol_dist, &err);
                EXPECT_EQ(mem.refusals(), 1) << kase << " " << k;
                if (err) {
                    ++failed_runs;
                } else {
                    std::vector<double> got;
                    for (ks_xss_tnode *t : {p.h.treeA, p.h.treeB})
                        for (const Crossing &c : crossings(t))
                            got.push_back(c.x->t);
                    EXPECT_EQ(got, want) << kase << " " << k;
                }
            }
            EXPECT_EQ(mem.live(), 0u) << kase << " " << k;
            EXPECT_EQ(mem.wrong_sizes(), 0) << kase << " " << k;
        }
        EXPECT_GT(failed_runs, 0) << kase;
    }
}

// ------------------------------------------------- record contents

// Freeing the record's contents: span pairs with all their rings, trees,
// cache, undistributed points and the common-normal header; the header's
// ring only in state 1, so a ring held in state 0 or -1 stays for its
// holder.
TEST(BispanPairContents, FreesAllButAnUncomputedNormalRing)
{
    SurfacePtr A = unit_square(), B = wall();
    {
        // Whatever the surfaces keep for later (boxes, type records) is made
        // here, before counting.
        Pair warm(A.get(), B.get());
        int err = 0;
        ks_xss_g_exbi_all(&warm.h, KS_tol_dist, &err);
    }
    for (int state : {1, 0, -1}) {
        KsCountingMemory mem;
        ks_cnormd *kept = nullptr;
        {
            Pair p(A.get(), B.get());
            int err = 0, vid = 0;
            ks_xss_g_exbi_all(&p.h, KS_tol_dist, &err);
            ks_xss_dstrb_exbi(&p.h, &vid, &err);
            ASSERT_EQ(err, 0);
            ks_spAspB *pair = p.h.spA0->spAspB0;
            pair->cnormd0 = ks_bld_cnormd(nullptr, nullptr);
            for (ks_xss_link **r : {&pair->further0, &pair->further1}) {
                auto *l = static_cast<ks_xss_link *>(ks_al_mem(sizeof(ks_xss_link)));
                l->next = l->prev = l;
                *r = l;
            }
            auto *in = static_cast<ks_xss_inact *>(ks_al_mem(sizeof(ks_xss_inact)));
            *in = ks_xss_inact{};
            in->next = in->prev = in;
            in->owner = pair;
            pair->inact0 = in;
            auto *d = static_cast<ks_xssd *>(ks_al_mem(sizeof(ks_xssd)));
            *d = ks_xssd{};
            d->next = d->prev = d;
            p.h.xssd0 = d;
            ASSERT_EQ(ks_Hspsp_cnormh_init(&p.h), 0);
            p.h.cnormh->state = state;
            p.h.cnormh->cnormd0 = ks_bld_cnormd(nullptr, nullptr);
            if (state != 1)
                kept = p.h.cnormh->cnormd0;
            ks_db_Hspsp_contents(&p.h);
            EXPECT_EQ(p.h.spA0, nullptr);
            EXPECT_EQ(p.h.treeA, nullptr);
            EXPECT_EQ(p.h.treeB, nullptr);
            EXPECT_EQ(p.h.ve, nullptr);
            EXPECT_EQ(p.h.xssd0, nullptr);
            EXPECT_EQ(p.h.cnormh, nullptr);
            EXPECT_EQ(p.h.srfA, A.get());
            EXPECT_EQ(mem.live(), state == 1 ? 0u : 1u) << state;
            ks_db_cnorml(&kept);
        }
        EXPECT_EQ(mem.live(), 0u) << state;
        EXPECT_EQ(mem.wrong_sizes(), 0) << state;
    }
    ks_db_Hspsp_contents(nullptr);
}

} // namespace
