// Closest points through the patch quad-tree of a surface.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "analytic_surfaces.h"
#include "ks_test.h"
#include "object/model/temp_pools.h"
#include "object/parametric/parametric.h"
#include "owned_objects.h"
#include "query/surface_closest/surface_closest_point.h"
#include "query/surface_closest/surface_point_tree.h"
#include "surface_closest_point_bench_set.h"
#include "surface_fixtures.h"

namespace {

double dist_at(ks_surface *s, double u, double v, const double *P)
{
    double S[3];
    if (ks_eval2_0(u, v, s, S) < 0)
        return HUGE_VAL;
    return std::sqrt((S[0] - P[0]) * (S[0] - P[0]) + (S[1] - P[1]) * (S[1] - P[1]) +
                     (S[2] - P[2]) * (S[2] - P[2]));
}

// The global nearest distance by the branch and bound search, which is
// proven global by its own tests.
double truth(ks_surface *s, const double *P)
{
    double uv[2];
    int err = 0;
    if (ks_cls_pt_srf(s, P, uv, &err) != 1 || err)
        return -1;
    return dist_at(s, uv[0], uv[1], P);
}

// Every stride-th bench query through one kept tree (reused from query to
// query) and, every tenth of those, through a fresh tree: the answer is
// the global nearest distance.
void check_set(ks_surface *s, const std::vector<double> &Q, int stride)
{
    double dom[4];
    ASSERT_EQ(ks_domain(s, dom), 0);
    as_st *tree = nullptr;
    int misses = 0;
    for (int i = 0, n = 0; i < scls_bench::kQueries; i += stride, ++n) {
        double *P = const_cast<double *>(Q.data() + 3 * i);
        double uv[2] = {-1e9, -1e9}, d = -5;
        ASSERT_EQ(as_clsp_srf_tree(s, P, &d, &tree, 0, 1, uv), 1) << i;
        ASSERT_TRUE(uv[0] >= dom[0] && uv[0] <= dom[2] && uv[1] >= dom[1] && uv[1] <= dom[3]) << i;
        EXPECT_NEAR(d, dist_at(s, uv[0], uv[1], P), 1e-12) << i;
        const double t = truth(s, P);
        if (d > t + 1e-9 && misses++ < 5)
            ADD_FAILURE() << "query " << i << " P " << P[0] << " " << P[1] << " " << P[2]
                          << " tree " << d << " at " << uv[0] << " " << uv[1] << ", truth " << t;
        if (n % 10 == 0) {
            double fuv[2] = {0, 0}, fd = 0;
            ASSERT_EQ(as_clsp_srf(s, P, 0, fuv, 0, &fd), 1) << i;
            EXPECT_EQ(fd, d) << i;
            EXPECT_EQ(fuv[0], uv[0]) << i;
            EXPECT_EQ(fuv[1], uv[1]) << i;
        }
    }
    as_db_st(&tree);
    EXPECT_EQ(tree, nullptr);
    EXPECT_EQ(misses, 0);
}

// The plane z = 0 over [0, 4] x [0, 1] bent into a W of degree 1 in u:
// peaks at u = 1 and u = 3 (z = 1), valleys at 0, 2, 4.
SurfacePtr zigzag()
{
    std::vector<double> pts;
    const double z[5] = {0, 1, 0, 1, 0};
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 5; ++i)
            pts.insert(pts.end(), {double(i), double(j), z[i]});
    return srftest::surface(3, 1, 1, {0, 1, 2, 3, 4}, {0, 1}, pts);
}

} // namespace

TEST(SurfacePointTree, BicubicBenchSetIsGlobalNearest)
{
    std::mt19937 rng(scls_bench::kSeed);
    SurfacePtr s = scls_bench::bicubic8(rng);
    const std::vector<double> Q = scls_bench::bicubic_queries(rng);
    check_set(s.get(), Q, 13);
}

TEST(SurfacePointTree, TorusBenchSetIsGlobalNearest)
{
    std::mt19937 rng(scls_bench::kSeed);
    SurfacePtr s = scls_bench::torus();
    const std::vector<double> Q = scls_bench::torus_queries(rng);
    check_set(s.get(), Q, 13);
}

// A kept tree reused for a second point answers as a fresh tree does, also
// after the first point split it elsewhere; rebuilding without reuse
// answers the same.
TEST(SurfacePointTree, KeptTreeAnswersAsFreshOne)
{
    std::mt19937 rng(scls_bench::kSeed);
    SurfacePtr s = scls_bench::bicubic8(rng);
    double pts[][3] = {{0.2, 0.3, 3}, {6.5, 6.2, -3}, {3, 3.5, 0.1}, {8.5, -1, 1}, {-1.5, 7, 0}};
    for (auto &first : pts) {
        for (auto &second : pts) {
            as_st *kept = nullptr;
            double uv[2] = {0, 0}, d = 0;
            ASSERT_EQ(as_clsp_srf_tree(s.get(), first, &d, &kept, 0, 1, uv), 1);
            for (int reuse : {1, 0}) {
                double kuv[2] = {0, 0}, kd = 0;
                ASSERT_EQ(as_clsp_srf_tree(s.get(), second, &kd, &kept, 0, reuse, kuv), 1);
                as_st *fresh = nullptr;
                double fuv[2] = {0, 0}, fd = 0;
                ASSERT_EQ(as_clsp_srf_tree(s.get(), second, &fd, &fresh, 0, 1, fuv), 1);
                as_db_st(&fresh);
                EXPECT_NEAR(kd, fd, 1e-12);
                EXPECT_NEAR(kuv[0], fuv[0], 1e-7);
                EXPECT_NEAR(kuv[1], fuv[1], 1e-7);
                EXPECT_LE(kd, truth(s.get(), second) + 1e-9);
            }
            as_db_st(&kept);
        }
    }
}

// A surface of one bispan: the root is a leaf and the one solve answers.
TEST(SurfacePointTree, SingleBispanRootIsLeaf)
{
    SurfacePtr s = srftest::surface(3, 1, 1, {0, 1}, {0, 1}, {0, 0, 0, 2, 0, 0, 0, 3, 0, 2, 3, 0});
    double P[3] = {1.2, 0.9, -2}, uv[2] = {0, 0}, d = 0, B = 0;
    as_st *tree = nullptr;
    ASSERT_EQ(as_st_init(&tree, s.get(), P, &B, 0, 0), 0);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->kind, 2);
    EXPECT_EQ(tree->boxsrc, -1);
    EXPECT_EQ(tree->dom[0], 0);
    EXPECT_EQ(tree->dom[2], 1);
    EXPECT_EQ(tree->child[0], nullptr);
    EXPECT_EQ(tree->dmin, 2.0);
    ASSERT_EQ(as_clsp_srf_tree(s.get(), P, &d, &tree, 0, 1, uv), 1);
    EXPECT_NEAR(uv[0], 0.6, 1e-9);
    EXPECT_NEAR(uv[1], 0.3, 1e-9);
    EXPECT_NEAR(d, 2.0, 1e-12);
    EXPECT_EQ(tree->mark, 3);
    as_db_st(&tree);
}

// Node boxes and distances: the root of the bicubic holds every control
// point; the children cover the split halves and their distances bound the
// surface.
TEST(SurfacePointTree, RootBoxAndDistances)
{
    std::mt19937 rng(scls_bench::kSeed);
    SurfacePtr s = scls_bench::bicubic8(rng);
    double P[3] = {20, -10, 7}, B = 0;
    as_st *tree = nullptr;
    ASSERT_EQ(as_st_init(&tree, s.get(), P, &B, 0, 0), 0);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->nu, 5);
    EXPECT_EQ(tree->nv, 5);
    EXPECT_EQ(tree->boxsrc, 0);
    double lo[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, hi[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    const std::vector<double> pts = srftest::points(s.get());
    for (size_t k = 0; k < pts.size(); k += 3)
        for (int i = 0; i < 3; ++i) {
            lo[i] = std::fmin(lo[i], pts[k + i]);
            hi[i] = std::fmax(hi[i], pts[k + i]);
        }
    double near2 = 0;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(tree->min[i], lo[i]);
        EXPECT_EQ(tree->max[i], hi[i]);
        const double n = P[i] < lo[i] ? lo[i] - P[i] : (P[i] > hi[i] ? P[i] - hi[i] : 0);
        near2 += n * n;
    }
    // The root's distances come from its candidates once refined; a leaf
    // below it holds the closest point.
    EXPECT_LE(std::sqrt(near2), tree->dmin + 1e-12);
    const double t = truth(s.get(), P);
    EXPECT_LE(tree->dmin, t + 1e-12);
    EXPECT_GE(B, t - 1e-12);
    // Quadrant sizes: 3 + 2 spans per direction.
    ASSERT_NE(tree->child[0], nullptr);
    EXPECT_EQ(tree->child[0]->nu, 3);
    EXPECT_EQ(tree->child[0]->nv, 3);
    ASSERT_NE(tree->child[2], nullptr);
    EXPECT_EQ(tree->child[2]->nu, 2);
    EXPECT_EQ(tree->child[2]->nv, 2);
    EXPECT_EQ(*tree->child[2]->node->u, 3.0);
    EXPECT_EQ(*tree->child[2]->node->v, 3.0);
    EXPECT_EQ(*tree->child[1]->node->u, 3.0);
    EXPECT_EQ(*tree->child[1]->node->v, 0.0);
    EXPECT_EQ(*tree->child[3]->node->u, 0.0);
    EXPECT_EQ(*tree->child[3]->node->v, 3.0);
    as_db_st(&tree);
}

// The torus's doubled interior knots leave empty spans: the tree covers
// the four non-empty spans in each direction, and the leaves' domains are
// the quarter ranges.
TEST(SurfacePointTree, EmptySpansAreSkipped)
{
    SurfacePtr s = scls_bench::torus();
    double P[3] = {4.5, 0.2, 0.3}, B = 0;
    as_st *tree = nullptr;
    ASSERT_EQ(as_st_init(&tree, s.get(), P, &B, 0, 0), 0);
    EXPECT_EQ(tree->nu, 4);
    EXPECT_EQ(tree->nv, 4);
    // Walk down to a leaf along the selected children.
    as_st *n = tree;
    while (n->kind != 2) {
        as_st *next = nullptr;
        for (as_st *c : n->child)
            if (c && c->mark == 2)
                next = c;
        ASSERT_NE(next, nullptr);
        n = next;
    }
    EXPECT_NEAR(n->dom[2] - n->dom[0], 0.25, 1e-15);
    EXPECT_NEAR(n->dom[3] - n->dom[1], 0.25, 1e-15);
    double uv[2], d = 0;
    ASSERT_EQ(as_clsp_srf_tree(s.get(), P, &d, &tree, 0, 1, uv), 1);
    const double rho = std::hypot(P[0], P[1]);
    EXPECT_NEAR(d, std::hypot(rho - 3.0, P[2]) - 1.0, 1e-9);
    as_db_st(&tree);
}

// A caller's bound: below the true distance nothing is found and uv and
// the bound stay; above it the nearest point is found.  A point
// equidistant from two bispans keeps the first found, and a bound equal to
// that distance finds nothing strictly nearer.
TEST(SurfacePointTree, CallerBoundAndTies)
{
    SurfacePtr s = zigzag();
    double P[3] = {2, 0.5, 10}, uv[2] = {-3, -4};
    const double t = std::sqrt(1 + 81.0);
    as_st *tree = nullptr;
    double d = t - 1e-3;
    EXPECT_EQ(as_clsp_srf_tree(s.get(), P, &d, &tree, 1, 0, uv), 0);
    EXPECT_EQ(uv[0], -3);
    EXPECT_EQ(uv[1], -4);
    EXPECT_EQ(d, t - 1e-3);
    d = t + 1e-3;
    ASSERT_EQ(as_clsp_srf_tree(s.get(), P, &d, &tree, 1, 1, uv), 1);
    EXPECT_NEAR(d, t, 1e-12);
    EXPECT_TRUE(std::fabs(uv[0] - 1) < 1e-9 || std::fabs(uv[0] - 3) < 1e-9) << uv[0];
    EXPECT_NEAR(uv[1], 0.5, 1e-9);
    // The same distance again as the bound: not strictly nearer.
    const double found = d, u_found = uv[0];
    EXPECT_EQ(as_clsp_srf_tree(s.get(), P, &d, &tree, 1, 1, uv), 0);
    EXPECT_EQ(d, found);
    EXPECT_EQ(uv[0], u_found);
    // Without a bound the first found peak is kept: the one call agrees.
    double uv2[2] = {0, 0}, d2 = 0;
    ASSERT_EQ(as_clsp_srf(s.get(), P, 0, uv2, 0, &d2), 1);
    EXPECT_EQ(uv2[0], u_found);
    EXPECT_EQ(d2, found);
    as_db_st(&tree);
}

// The local form descends over the whole domain from the caller's start:
// from a point's own parameters it stays there; from near a foot it
// reaches that foot, which may be a local one only.
TEST(SurfacePointTree, LocalFormDescendsFromStart)
{
    std::mt19937 rng(scls_bench::kSeed);
    SurfacePtr c = scls_bench::bicubic8(rng);
    double X[3];
    ASSERT_GE(ks_eval2_0(2.3, 1.7, c.get(), X), 0);
    double cuv[2] = {2.25, 1.75}, cd = -1;
    ASSERT_EQ(as_clsp_srf(c.get(), X, 1, cuv, 0, &cd), 1);
    EXPECT_NEAR(cd, 0.0, 1e-7);
    EXPECT_NEAR(cuv[0], 2.3, 1e-6);
    EXPECT_NEAR(cuv[1], 1.7, 1e-6);
    // A point off the surface along the normal at (3.4, 0.6): the descent
    // from nearby ends at that foot.
    double S[3], Su[3], Sv[3], N[3];
    ASSERT_GE(ks_eval2_1normal(3.4, 0.6, c.get(), 1, S, Su, Sv, N), 0);
    double P[3] = {S[0] + 0.05 * N[0], S[1] + 0.05 * N[1], S[2] + 0.05 * N[2]};
    double uv[2] = {3.45, 0.52}, d = -1;
    ASSERT_EQ(as_clsp_srf(c.get(), P, 1, uv, 0, &d), 1);
    EXPECT_NEAR(uv[0], 3.4, 1e-6);
    EXPECT_NEAR(uv[1], 0.6, 1e-6);
    EXPECT_NEAR(d, 0.05, 1e-9);
}

TEST(SurfacePointTree, RefusesBadInput)
{
    SurfacePtr s = zigzag();
    SurfacePtr s2 = srftest::surface(2, 1, 1, {0, 1}, {0, 1}, {0, 0, 1, 0, 0, 1, 1, 1});
    const double nan = std::numeric_limits<double>::quiet_NaN();
    double P[3] = {1, 1, 1}, Pn[3] = {1, nan, 1}, uv[2] = {7, 8}, d = 9, B = 0;
    as_st *tree = nullptr;
    EXPECT_EQ(as_clsp_srf_tree(nullptr, P, &d, &tree, 0, 0, uv), -1);
    EXPECT_EQ(as_clsp_srf_tree(s2.get(), P, &d, &tree, 0, 0, uv), -1);
    EXPECT_EQ(as_clsp_srf_tree(s.get(), Pn, &d, &tree, 0, 0, uv), -1);
    EXPECT_EQ(as_clsp_srf_tree(s.get(), P, nullptr, &tree, 0, 0, uv), -1);
    EXPECT_EQ(as_clsp_srf_tree(s.get(), P, &d, nullptr, 0, 0, uv), -1);
    double dn = nan;
    EXPECT_EQ(as_clsp_srf_tree(s.get(), P, &dn, &tree, 1, 0, uv), -1);
    EXPECT_EQ(as_st_init(&tree, s.get(), Pn, &B, 0, 0), -1);
    EXPECT_EQ(as_clsp_srf(s.get(), Pn, 0, uv, 0, &d), -1);
    EXPECT_EQ(as_clsp_srf(s.get(), Pn, 1, uv, 0, &d), -1);
    EXPECT_EQ(tree, nullptr);
    EXPECT_EQ(uv[0], 7);
    EXPECT_EQ(d, 9);
    as_db_st(nullptr);
    as_db_st(&tree);
}

// Every allocation of a tree build refused in turn: the failure is
// reported, nothing is leaked, the caller's uv and bound are untouched and
// the caller's pointer stays null; a refusal while a kept tree grows for a
// new point leaves the tree usable.  The patch pools are emptied first, so
// that every pooled patch is allocated anew, and after each run.
TEST(SurfacePointTreeMemory, RefusedAllocationsInTurn)
{
    std::mt19937 rng(scls_bench::kSeed);
    SurfacePtr s = scls_bench::bicubic8(rng);
    double P[3] = {3.3, 2.2, 4}, Q[3] = {-1, 8, -2};
    const double tP = truth(s.get(), P), tQ = truth(s.get(), Q);
    for (int phase = 0; phase < 2; ++phase) {
        bool succeeded = false;
        for (long k = 0; k < 1000 && !succeeded; ++k) {
            ks_bi_Bez_free();
            ks_Bez_free();
            {
                KsCountingMemory mem;
                as_st *tree = nullptr;
                if (phase == 1) {
                    double uv[2], d = 0;
                    ASSERT_EQ(as_clsp_srf_tree(s.get(), P, &d, &tree, 0, 0, uv), 1);
                }
                mem.fail_once(k);
                double uv[2] = {5, 6}, d = 7;
                const int r = as_clsp_srf_tree(s.get(), phase ? Q : P, &d, &tree, 0, phase, uv);
                if (mem.refusals() == 0) {
                    ASSERT_EQ(r, 1) << phase << " " << k;
                    EXPECT_LE(d, (phase ? tQ : tP) + 1e-9);
                    succeeded = true;
                } else {
                    EXPECT_EQ(r, -1) << phase << " " << k;
                    EXPECT_EQ(uv[0], 5);
                    EXPECT_EQ(uv[1], 6);
                    EXPECT_EQ(d, 7);
                    if (phase == 0) {
                        EXPECT_EQ(tree, nullptr) << k;
                    } else {
                        // The kept tree is still whole and answers.
                        ASSERT_NE(tree, nullptr);
                        mem.fail_once(-1);
                        ASSERT_EQ(as_clsp_srf_tree(s.get(), Q, &d, &tree, 0, 1, uv), 1);
                        EXPECT_LE(d, tQ + 1e-9) << k;
                    }
                }
                as_db_st(&tree);
                ks_bi_Bez_free();
                ks_Bez_free();
                EXPECT_EQ(mem.allocations(), mem.frees()) << phase << " " << k;
                EXPECT_EQ(mem.wrong_sizes(), 0);
            }
        }
        EXPECT_TRUE(succeeded) << phase;
    }
}
