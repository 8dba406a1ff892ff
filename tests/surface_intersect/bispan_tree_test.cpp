// Bispan trees: shape and ids, start nodes at multiple knots, pruning, edge
// curves at seams and poles, touching lists, the surface overlap test and
// refused allocations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "../support/ks_test.h"
#include "../support/surface_fixtures.h"
#include "curve_intersect/trees/patch_record.h"
#include "curve_intersect/trees/span_record.h"
#include "core/tolerance.h"
#include "object/model/generic.h"
#include "object/point/box.h"
#include "surface_intersect/bispan/bispan_tree.h"
#include "surface_intersect/bispan/bispan_tree_internal.h"

namespace {

using V = std::vector<double>;

// A bilinear grid of nu x nv unit squares: the point (i, j) at (x0 + i,
// y0 + j, h + slope * i).
SurfacePtr grid(int nu, int nv, double h = 0.0, double x0 = 0.0, double y0 = 0.0,
                double slope = 0.0)
{
    return srftest::unit_grid(nu, nv, h, x0, y0, slope);
}

// Both trees of a prepared pair, freed at the end.
struct Trees {
    ks_xss_tnode *a = nullptr, *b = nullptr;
    int err = 0;
    Trees(ks_surface *A, ks_surface *B, double tol = KS_tol_dist)
    {
        ks_xss_tree_prep(A, B, 0, tol, &a, &b, &err);
    }
    ~Trees()
    {
        ks_xss_db_tree(&a);
        ks_xss_db_tree(&b);
    }
    Trees(const Trees &) = delete;
    Trees &operator=(const Trees &) = delete;
};

std::vector<ks_xss_tnode *> leaves(ks_xss_tnode *root)
{
    std::vector<ks_xss_tnode *> out;
    for (ks_xss_tnode *l = ks_xss_tree_init_leaf(root); l; l = ks_xss_tree_next_leaf(l))
        out.push_back(l);
    return out;
}

// Every node in depth-first order, a node before its children.
void preorder(ks_xss_tnode *n, std::vector<ks_xss_tnode *> &out)
{
    if (!n)
        return;
    out.push_back(n);
    preorder(n->child[0], out);
    preorder(n->child[1], out);
}

std::vector<ks_xss_ovref *> links(const ks_xss_tnode *leaf)
{
    std::vector<ks_xss_ovref *> out;
    for (ks_xss_ovref *ov = leaf->tnode; ov; ov = ov->next)
        out.push_back(ov);
    return out;
}

// The end control points of a span record's Bezier spline (Euclidean).
std::pair<V, V> ends(ks_ply *ply)
{
    ks_spline *bs = ks_Bez_ply(ply);
    V a, b;
    if (!bs)
        return {a, b};
    ks_cnode *n = bs->node0;
    for (int k = 0; k < bs->m; ++k)
        n = n->next;
    const bool weighted = bs->rat == -1;
    for (int d = 0; d < bs->dim; ++d) {
        a.push_back(bs->node0->Pw[d] / (weighted ? bs->node0->Pw[bs->dim] : 1.0));
        b.push_back(n->Pw[d] / (weighted ? n->Pw[bs->dim] : 1.0));
    }
    return {a, b};
}

void expect_box(const ks_mmbox *box, const V &lo, const V &hi)
{
    ASSERT_NE(box, nullptr);
    for (int d = 0; d < 3; ++d) {
        EXPECT_NEAR(box->min[d], lo[d], 1e-12) << d;
        EXPECT_NEAR(box->max[d], hi[d], 1e-12) << d;
    }
}

// A 3 x 2 grid: the root splits u into 2 + 1, the 2 x 2 child splits u again
// (ties go to u), every 1 x 2 node splits v; ids follow creation order.
TEST(BispanTree, ShapeIdsAndLeafOrder)
{
    SurfacePtr A = grid(3, 2);
    SurfacePtr B = grid(1, 1, 0.0, 0.25, 0.25);
    Trees t(A.get(), B.get());
    ASSERT_EQ(t.err, 0);
    ASSERT_NE(t.a, nullptr);
    ASSERT_NE(t.b, nullptr);

    std::vector<ks_xss_tnode *> all;
    preorder(t.a, all);
    ASSERT_EQ(all.size(), 11u);
    struct Want {
        int nu, nv, su, sv;
        bool leaf;
    } want[11] = {{3, 2, 0, 0, false}, {2, 2, 0, 0, false}, {1, 2, 0, 0, false},
                  {1, 1, 0, 0, true},  {1, 1, 0, 1, true},  {1, 2, 1, 0, false},
                  {1, 1, 1, 0, true},  {1, 1, 1, 1, true},  {1, 2, 2, 0, false},
                  {1, 1, 2, 0, true},  {1, 1, 2, 1, true}};
    for (int k = 0; k < 11; ++k) {
        ks_xss_tnode *n = all[k];
        EXPECT_EQ(n->id, k + 1);
        EXPECT_EQ(n->nu, want[k].nu) << k;
        EXPECT_EQ(n->nv, want[k].nv) << k;
        EXPECT_EQ(n->su, want[k].su) << k;
        EXPECT_EQ(n->sv, want[k].sv) << k;
        EXPECT_EQ(n->child[0] == nullptr, want[k].leaf) << k;
        EXPECT_EQ(n->mark, 0) << k;
        // The start node carries the first covered span's knots.
        EXPECT_EQ(*n->snode->u, double(want[k].su)) << k;
        EXPECT_EQ(*n->snode->v, double(want[k].sv)) << k;
        for (int c = 0; c < 2; ++c)
            EXPECT_TRUE(!n->child[c] || n->child[c]->parent == n) << k;
        // Every box is that of the covered squares.
        expect_box(n->box, {double(n->su), double(n->sv), 0},
                   {double(n->su + n->nu), double(n->sv + n->nv), 0});
    }
    EXPECT_EQ(t.a->parent, nullptr);

    std::vector<int> ids;
    for (ks_xss_tnode *l : leaves(t.a))
        ids.push_back(l->id);
    EXPECT_EQ(ids, (std::vector<int>{4, 5, 7, 8, 10, 11}));
    EXPECT_EQ(ks::xss_tree_n_leaves(t.a), 6);
    EXPECT_EQ(ks::xss_tree_n_leaves(t.b), 1);
    EXPECT_EQ(ks::xss_tree_n_leaves(nullptr), 0);
    EXPECT_EQ(ks_xss_tree_init_leaf(nullptr), nullptr);
    EXPECT_EQ(ks_xss_tree_next_leaf(nullptr), nullptr);
    // A one-bispan tree is its own leaf.
    EXPECT_EQ(ks_xss_tree_init_leaf(t.b), t.b);
    EXPECT_EQ(ks_xss_tree_next_leaf(t.b), nullptr);
    // Walking from an inner node covers its subtree and goes on after it.
    EXPECT_EQ(ks_xss_tree_init_leaf(all[5])->id, 7);

    // B's square [0.25, 1.25]^2 meets the four leaves of A over [0, 2]^2 only.
    std::set<int> touched;
    for (ks_xss_tnode *l : leaves(t.a)) {
        if (l->tnode)
            touched.insert(l->id);
        EXPECT_EQ(l->bsp != nullptr, l->tnode != nullptr) << l->id;
    }
    EXPECT_EQ(touched, (std::set<int>{4, 5, 7, 8}));
    EXPECT_EQ(links(t.b).size(), 4u);
}

// u knots 0 0 1 1 2 2 of a quadratic: two non-empty spans; the second starts
// at the last node of the run of knot 1, and a node before it in the run
// starts no bispan.
TEST(BispanTree, MultipleKnotStartNodes)
{
    V pts;
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 5; ++i)
            pts.insert(pts.end(), {double(i), double(j), double(i * i) * 0.1});
    SurfacePtr A = srftest::surface(3, 2, 1, {0, 0, 1, 1, 2, 2}, {0, 1}, pts);
    SurfacePtr B = srftest::surface(3, 1, 1, {0, 1}, {0, 1},
                                    {-1, -1, 0.0, 5, -1, 0.0, -1, 2, 2.0, 5, 2, 2.0});
    Trees t(A.get(), B.get());
    ASSERT_EQ(t.err, 0);
    ASSERT_NE(t.a, nullptr);
    srftest::Rows g = srftest::rows(A.get());
    ASSERT_EQ(g[0].size(), 6u);
    ASSERT_NE(t.a->child[1], nullptr);
    EXPECT_EQ(t.a->nu, 2);
    EXPECT_EQ(t.a->snode, A->node0);
    EXPECT_EQ(t.a->child[1]->snode, g[0][3]) << "last node of the run of knot 1";
    EXPECT_EQ(t.a->child[1]->su, 1);

    // The second bispan's box is that of control points 2 .. 4 of both rows
    // (before the patch replaced it, i.e. from ks_box_bispan directly).
    ks_mmbox *box = ks_bld_mmbox(3);
    ks_snode *hint = A->node;
    ks_box_bispan(A.get(), g[0][3], box);
    EXPECT_EQ(A->node, hint) << "span hint kept";
    expect_box(box, {2, 0, 0.4}, {4, 1, 1.6});
    ks_box_bispan(A.get(), A->node0, box);
    expect_box(box, {0, 0, 0}, {2, 1, 0.4});
    ks_db_mmbox(&box, 3);

    // Lookup: each leaf from its own start node; the first node of the run,
    // a node on the last knot and a null node find nothing.
    for (ks_xss_tnode *l : leaves(t.a)) {
        ks_xss_tnode *out = nullptr;
        EXPECT_EQ(ks_xss_tree_find_Anode(t.a, l->snode, &out), l);
        EXPECT_EQ(out, l);
    }
    ks_xss_tnode *out = t.a;
    EXPECT_EQ(ks_xss_tree_find_Anode(t.a, g[0][2], &out), nullptr);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(ks_xss_tree_find_Anode(t.a, g[0][4], nullptr), nullptr);
    EXPECT_EQ(ks_xss_tree_find_Anode(t.a, g[1][1], nullptr), nullptr) << "on the last v knot";
    EXPECT_EQ(ks_xss_tree_find_Anode(t.a, nullptr, nullptr), nullptr);
    EXPECT_EQ(ks_xss_tree_find_Anode(nullptr, A->node0, nullptr), nullptr);
}

// Roots apart: nothing is marked, no patch record or edge curve is made,
// every list is empty.
TEST(BispanTree, RootsApart)
{
    SurfacePtr A = grid(3, 2);
    SurfacePtr B = grid(2, 2, 10.0);
    Trees t(A.get(), B.get());
    ASSERT_EQ(t.err, 0);
    ASSERT_NE(t.a, nullptr);
    ASSERT_NE(t.b, nullptr);
    for (ks_xss_tnode *root : {t.a, t.b}) {
        std::vector<ks_xss_tnode *> all;
        preorder(root, all);
        for (ks_xss_tnode *n : all) {
            EXPECT_EQ(n->mark, 0);
            EXPECT_EQ(n->bsp, nullptr);
            EXPECT_EQ(n->tnode, nullptr);
            for (int i = 0; i < 4; ++i) {
                EXPECT_EQ(n->edge[i], nullptr);
                EXPECT_EQ(n->corner[i], nullptr);
            }
        }
    }
}

// Touching lists of two overlapping grids, A over [0, 3] x [0, 2] and B
// shifted by (0.5, 0.5): each A square [i, i+1] x [j, j+1] meets the B
// squares k in {i-1, i}, l in {j-1, j}.  Lists are sorted and mirrored.
TEST(BispanTree, TouchingListsSortedAndMirrored)
{
    SurfacePtr A = grid(3, 2);
    SurfacePtr B = grid(2, 2, 0.0, 0.5, 0.5);
    Trees t(A.get(), B.get());
    ASSERT_EQ(t.err, 0);
    std::set<std::pair<ks_xss_tnode *, ks_xss_tnode *>> ab, ba;
    for (ks_xss_tnode *root : {t.a, t.b})
        for (ks_xss_tnode *l : leaves(root)) {
            std::vector<ks_xss_ovref *> ls = links(l);
            for (size_t k = 0; k < ls.size(); ++k) {
                EXPECT_EQ(ls[k]->prev, k ? ls[k - 1] : nullptr);
                if (k) {
                    EXPECT_LE(ks_bsp_order_cmp(ls[k - 1]->leaf->snode, ls[k]->leaf->snode), 0);
                }
                for (int s = 0; s < 4; ++s)
                    EXPECT_EQ(ls[k]->exbi[s], nullptr);
                (root == t.a ? ab : ba).insert({root == t.a ? l : ls[k]->leaf,
                                                root == t.a ? ls[k]->leaf : l});
            }
        }
    EXPECT_EQ(ab, ba) << "every link has its mirror";
    std::set<std::pair<std::pair<int, int>, std::pair<int, int>>> got, want;
    for (auto &p : ab)
        got.insert({{p.first->su, p.first->sv}, {p.second->su, p.second->sv}});
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 2; ++j)
            for (int k = i - 1; k <= i; ++k)
                for (int l = j - 1; l <= j; ++l)
                    if (k >= 0 && k < 2 && l >= 0 && l < 2)
                        want.insert({{i, j}, {k, l}});
    EXPECT_EQ(got, want);
    // The first A leaf meets only B's first square; the middle-bottom A
    // square meets two, v first then u: (0, 0) before (1, 0).
    std::vector<ks_xss_tnode *> la = leaves(t.a);
    ASSERT_EQ(la.size(), 6u);
    std::vector<ks_xss_ovref *> l2 = links(la[2]); // su 1, sv 0
    ASSERT_EQ(l2.size(), 2u);
    EXPECT_EQ(l2[0]->leaf->su, 0);
    EXPECT_EQ(l2[1]->leaf->su, 1);
    // B's square (1, 0), [1.5, 2.5] x [0.5, 1.5], is met by four A squares
    // in v-then-u order.
    std::vector<ks_xss_tnode *> lb = leaves(t.b);
    ASSERT_EQ(lb.size(), 4u);
    ASSERT_EQ(lb[2]->su, 1);
    ASSERT_EQ(lb[2]->sv, 0);
    std::vector<ks_xss_ovref *> l3 = links(lb[2]);
    ASSERT_EQ(l3.size(), 4u);
    std::vector<std::pair<int, int>> order;
    for (ks_xss_ovref *ov : l3)
        order.push_back({ov->leaf->su, ov->leaf->sv});
    EXPECT_EQ(order, (std::vector<std::pair<int, int>>{{1, 0}, {2, 0}, {1, 1}, {2, 1}}));
    // Corners and boxes of a touching leaf come from its Bezier patch.
    ks_xss_tnode *l = la[3]; // [1, 2] x [1, 2]
    ASSERT_NE(l->bsp, nullptr);
    const double cw[4][3] = {{1, 1, 0}, {2, 1, 0}, {2, 2, 0}, {1, 2, 0}};
    for (int c = 0; c < 4; ++c) {
        ASSERT_NE(l->corner[c], nullptr);
        for (int d = 0; d < 3; ++d)
            EXPECT_DOUBLE_EQ(l->corner[c][d], cw[c][d]) << c;
    }
}

// Node order: v first, then u.
TEST(BispanTree, OrderCompare)
{
    SurfacePtr A = grid(2, 2);
    srftest::Rows g = srftest::rows(A.get());
    struct Case {
        int ia, ja, ib, jb, want;
    } cases[] = {{0, 0, 0, 0, 0}, {0, 0, 1, 0, -1}, {1, 0, 0, 0, 1}, {1, 0, 0, 1, -1},
                 {0, 1, 1, 0, 1}, {2, 2, 2, 1, 1}, {1, 1, 1, 1, 0}};
    for (const Case &c : cases)
        EXPECT_EQ(ks_bsp_order_cmp(g[c.ja][c.ia], g[c.jb][c.ib]), c.want)
            << c.ia << c.ja << " " << c.ib << c.jb;
}

// Which edges a leaf makes itself: inner edges by the bispan below or to the
// left, domain edges unless a pole, the far seam not when closed.
TEST(BispanTree, EdgeOwnershipRule)
{
    SurfacePtr A = grid(2, 2);
    srftest::Rows g = srftest::rows(A.get());
    ks_snode *ll = g[0][0], *lr = g[0][1], *ul = g[1][0], *ur = g[1][1];
    struct Case {
        int formu, poleu, polev;
        ks_snode *n;
        int sides[4];
    } cases[] = {
        {0, 0, 0, ll, {1, 1, 1, 1}}, {0, 0, 0, lr, {1, 1, 1, 0}}, {0, 0, 0, ul, {0, 1, 1, 1}},
        {0, 0, 0, ur, {0, 1, 1, 0}}, {1, 0, 0, lr, {1, 0, 1, 0}}, {1, 0, 0, ll, {1, 1, 1, 1}},
        {-1, 0, 0, lr, {1, 1, 1, 0}}, {0, 2, 0, ur, {0, 0, 1, 0}}, {0, 1, 0, ll, {1, 1, 1, 0}},
        {0, 3, 3, ll, {0, 1, 1, 0}}, {0, 0, 2, ul, {0, 1, 0, 1}}, {0, 0, 1, lr, {0, 1, 1, 0}},
    };
    for (const Case &c : cases) {
        A->formu = c.formu;
        A->poleu = c.poleu;
        A->polev = c.polev;
        for (int s = 0; s < 4; ++s)
            EXPECT_EQ(ks_to_add_e(A.get(), c.n, s), c.sides[s])
                << c.formu << " " << c.poleu << " " << c.polev << " side " << s;
        EXPECT_EQ(ks_to_add_e(A.get(), c.n, 4), 0);
    }
    A->formu = A->poleu = A->polev = 0;
    EXPECT_EQ(ks_to_add_e(nullptr, ll, 0), 0);
    EXPECT_EQ(ks_to_add_e(A.get(), nullptr, 0), 0);
}

// Edge curves of a fully touching grid: every edge is made once, shared with
// the neighbour across it, and runs along the right side.
TEST(BispanTree, EdgeCurvesSharedOnce)
{
    SurfacePtr A = grid(3, 2);
    // A tilted square whose box holds every bispan of A.
    SurfacePtr B = srftest::surface(3, 1, 1, {0, 1}, {0, 1},
                                    {-1, -1, -1, 4, -1, 1, -1, 3, -1, 4, 3, 1});
    Trees t(A.get(), B.get());
    ASSERT_EQ(t.err, 0);
    std::vector<ks_xss_tnode *> la = leaves(t.a);
    std::map<ks_ply *, int> owners;
    for (ks_xss_tnode *l : la) {
        ASSERT_NE(l->bsp, nullptr) << l->id;
        for (int s = 0; s < 4; ++s) {
            ASSERT_NE(l->edge[s], nullptr) << l->id << " " << s;
            if (l->edge_on[s])
                ++owners[l->edge[s]];
            // Side s runs from corner s to corner s + 1.
            auto e = ends(l->edge[s]);
            ASSERT_EQ(e.first.size(), 3u);
            const bool rev = s >= 2; // sides 2 and 3 keep the patch's u and v sense
            const double *c0 = l->corner[rev ? (s + 1) % 4 : s];
            const double *c1 = l->corner[rev ? s : (s + 1) % 4];
            for (int d = 0; d < 3; ++d) {
                EXPECT_NEAR(e.first[d], c0[d], 1e-12) << l->id << " " << s;
                EXPECT_NEAR(e.second[d], c1[d], 1e-12) << l->id << " " << s;
            }
        }
    }
    // 3 x 3 u-edges plus 4 x 2 v-edges, each owned once.
    EXPECT_EQ(owners.size(), 17u);
    for (auto &o : owners)
        EXPECT_EQ(o.second, 1);
    // Shared across neighbours: the right side of (0, 0) is the left of (1, 0).
    EXPECT_EQ(la[0]->edge[1], la[2]->edge[3]);
    EXPECT_EQ(la[0]->edge[2], la[1]->edge[0]);
    EXPECT_EQ(la[0]->edge_on[1], 1);
    EXPECT_EQ(la[2]->edge_on[3], 0);
}

// Closed in u: the last bispan of a row does not make its side 1 by the rule;
// it receives the first bispan's side 3 when that one touches, and makes it
// itself when it does not.
TEST(BispanTree, ClosedSeamEdge)
{
    SurfacePtr A = srftest::cylinder();
    A->formu = 1;
    {
        SurfacePtr B = grid(4, 4, 0.5, -2.0, -2.0);
        Trees t(A.get(), B.get());
        ASSERT_EQ(t.err, 0);
        std::vector<ks_xss_tnode *> la = leaves(t.a);
        ASSERT_EQ(la.size(), 4u);
        ks_xss_tnode *first = la.front(), *last = la.back();
        ASSERT_NE(first->bsp, nullptr);
        ASSERT_NE(last->bsp, nullptr);
        EXPECT_EQ(first->edge_on[3], 1);
        EXPECT_EQ(last->edge_on[1], 0);
        EXPECT_EQ(last->edge[1], first->edge[3]);
    }
    {
        // A small square crossing the wall near angle -45 degrees touches
        // the last bispan only.
        SurfacePtr B = srftest::surface(3, 1, 1, {0, 1}, {0, 1},
                                        {0.6, -0.8, 0.5, 0.8, -0.8, 0.5, 0.6, -0.6, 0.5, 0.8,
                                         -0.6, 0.5});
        Trees t(A.get(), B.get());
        ASSERT_EQ(t.err, 0);
        std::vector<ks_xss_tnode *> la = leaves(t.a);
        ASSERT_EQ(la.size(), 4u);
        ks_xss_tnode *last = la.back();
        for (size_t k = 0; k + 1 < la.size(); ++k)
            EXPECT_EQ(la[k]->bsp, nullptr) << k;
        ASSERT_NE(last->bsp, nullptr);
        ASSERT_EQ(links(last).size(), 1u);
        for (int s = 0; s < 4; ++s)
            EXPECT_EQ(last->edge_on[s], 1) << s;
        // The seam line x = 1, y = 0, z from 0 to 1.
        auto e = ends(last->edge[1]);
        ASSERT_EQ(e.first.size(), 3u);
        EXPECT_NEAR(e.first[0], 1.0, 1e-12);
        EXPECT_NEAR(e.first[1], 0.0, 1e-12);
        EXPECT_NEAR(e.first[2], 0.0, 1e-12);
        EXPECT_NEAR(e.second[2], 1.0, 1e-12);
        EXPECT_EQ(la.front()->edge[3], nullptr);
    }
    A->formu = 0;
}

// A pole at v-min: no leaf makes side 0 there; the rows above still get
// theirs from the row below.
TEST(BispanTree, PoleMakesNoEdge)
{
    V pts;
    for (int j = 0; j <= 2; ++j)
        for (int i = 0; i <= 2; ++i) {
            const V p = j == 0 ? V{0, 0, 0} : V{double(i) - 1, double(j), double(j)};
            pts.insert(pts.end(), p.begin(), p.end());
        }
    SurfacePtr A = srftest::surface(3, 1, 1, {0, 1, 2}, {0, 1, 2}, pts);
    A->polev = 1;
    SurfacePtr B = srftest::surface(3, 1, 1, {0, 1}, {0, 1},
                                    {-3, -1, 0.5, 3, -1, 0.5, -3, 3, 1.5, 3, 3, 1.5});
    Trees t(A.get(), B.get());
    ASSERT_EQ(t.err, 0);
    int bottom = 0;
    for (ks_xss_tnode *l : leaves(t.a)) {
        ASSERT_NE(l->bsp, nullptr) << l->id;
        if (l->sv == 0) {
            ++bottom;
            EXPECT_EQ(l->edge[0], nullptr) << l->id;
            EXPECT_EQ(l->edge_on[0], 0) << l->id;
        } else {
            EXPECT_NE(l->edge[0], nullptr) << l->id;
            EXPECT_EQ(l->edge_on[0], 0) << l->id;
        }
    }
    EXPECT_EQ(bottom, 2);
}

// The quick overlap test of two surfaces: boxes, then each surface's plane
// against the other's box, with the tolerance at its boundary.
TEST(BispanTree, SurfaceOverlapQuickTest)
{
    SurfacePtr tilted = grid(1, 1, 0.0, 0.0, 0.0, 1.0); // z = x over [0, 1]^2
    // A small level square above the plane z = x: its nearest box corner
    // (0.2, y, 0.9) is 0.7 / sqrt 2 from the plane.
    SurfacePtr above = srftest::surface(3, 1, 1, {0, 1}, {0, 1},
                                        {0, 0.4, 0.9, 0.2, 0.4, 0.9, 0, 0.6, 0.9, 0.2, 0.6, 0.9});
    SurfacePtr across = srftest::surface(3, 1, 1, {0, 1}, {0, 1},
                                         {0, 0.4, 0.1, 0.2, 0.4, 0.1, 0, 0.6, 0.1, 0.2, 0.6, 0.1});
    SurfacePtr far = grid(1, 1, 5.0);
    V sp;
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i)
            sp.insert(sp.end(), {0.5 * i, 0.5 * j, (i == 1 && j == 1) ? 2.0 : 0.5 * i});
    SurfacePtr bump = srftest::surface(3, 2, 2, {0, 0, 1, 1}, {0, 0, 1, 1}, sp);
    SurfacePtr flat = srftest::surface(2, 1, 1, {0, 1}, {0, 1}, {0, 0, 1, 0, 0, 1, 1, 1});
    const double d = 0.7 / std::sqrt(2.0);
    struct Case {
        ks_surface *a, *b;
        double tol;
        int want;
    } cases[] = {
        {tilted.get(), above.get(), 0.0, 0},
        {above.get(), tilted.get(), 0.0, 0},
        {tilted.get(), above.get(), d - KS_tol_dist - 1e-4, 0},
        {tilted.get(), above.get(), d - KS_tol_dist + 1e-4, 1},
        {tilted.get(), across.get(), 0.0, 1},
        {across.get(), tilted.get(), 0.0, 1},
        {tilted.get(), far.get(), 1.0, 0},
        {tilted.get(), far.get(), 4.1, 1},
        {bump.get(), above.get(), 0.0, 1},
        {bump.get(), bump.get(), 0.0, 1},
        {tilted.get(), flat.get(), 1.0, 0}, // dimensions differ
        {flat.get(), tilted.get(), 1.0, 0},
        {flat.get(), flat.get(), 0.0, 1},
        {nullptr, above.get(), 1.0, 0},
        {tilted.get(), nullptr, 1.0, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ks_xss_q_srf2_ov(c.a, c.b, c.tol), c.want) << c.tol;
}

// Bad input: no trees and the flag set; a flag left set by the caller does
// not stop a good preparation and is left as it was.
TEST(BispanTree, PrepInputs)
{
    SurfacePtr A = grid(2, 2);
    SurfacePtr B = grid(1, 1, 0.0, 0.5, 0.5);
    ks_xss_tnode dummy{};
    ks_xss_tnode *ta = &dummy, *tb = &dummy;
    int err = 0;
    ks_xss_tree_prep(nullptr, B.get(), 0, KS_tol_dist, &ta, &tb, &err);
    EXPECT_NE(err, 0);
    EXPECT_EQ(ta, nullptr);
    EXPECT_EQ(tb, nullptr);
    err = 0;
    SurfacePtr flat = srftest::surface(2, 1, 1, {0, 1}, {0, 1}, {0, 0, 1, 0, 0, 1, 1, 1});
    ks_xss_tree_prep(A.get(), flat.get(), 0, KS_tol_dist, &ta, &tb, &err);
    EXPECT_NE(err, 0) << "a 2-D surface has no 3-D tree";
    EXPECT_EQ(ta, nullptr);
    EXPECT_EQ(tb, nullptr);
    err = 7;
    ks_xss_tree_prep(A.get(), B.get(), 0, KS_tol_dist, &ta, &tb, &err);
    EXPECT_EQ(err, 7);
    EXPECT_NE(ta, nullptr);
    EXPECT_NE(tb, nullptr);
    EXPECT_EQ(links(tb).size(), 4u);
    ks_xss_db_tree(&ta);
    ks_xss_db_tree(&tb);
    EXPECT_EQ(ta, nullptr);
    ks_xss_db_tree(&ta);
    ks_xss_db_tree(nullptr);
}

// Refusing each allocation of a preparation in turn: the flag is set, both
// trees are null and nothing is left allocated; the span hints are kept.
TEST(BispanTree, RefusedAllocations)
{
    SurfacePtr cyl = srftest::cylinder();
    cyl->formu = 1;
    SurfacePtr G = grid(3, 2);
    SurfacePtr H = grid(2, 2, 0.0, 0.5, 0.5);
    SurfacePtr P = grid(4, 4, 0.5, -2.0, -2.0);
    std::pair<ks_surface *, ks_surface *> cases[] = {{G.get(), H.get()}, {cyl.get(), P.get()}};
    for (auto &c : cases) {
        // The surfaces' own cached boxes are made outside the count.
        ks_box(reinterpret_cast<ks_ob *>(c.first));
        ks_box(reinterpret_cast<ks_ob *>(c.second));
        ks_snode *hA = c.first->node, *hB = c.second->node;
        bool passed = false;
        for (long k = 0; !passed; ++k) {
            KsCountingMemory mem;
            mem.fail_once(k);
            ks_xss_tnode *ta = nullptr, *tb = nullptr;
            int err = 0;
            ks_xss_tree_prep(c.first, c.second, 0, KS_tol_dist, &ta, &tb, &err);
            EXPECT_EQ(c.first->node, hA) << k;
            EXPECT_EQ(c.second->node, hB) << k;
            if (mem.refusals() == 0) {
                EXPECT_EQ(err, 0);
                ASSERT_NE(ta, nullptr);
                ASSERT_NE(tb, nullptr);
                int n = 0;
                for (ks_xss_tnode *l : leaves(ta))
                    n += static_cast<int>(links(l).size());
                EXPECT_GT(n, 0);
                passed = true;
            } else {
                EXPECT_NE(err, 0) << k;
                EXPECT_EQ(ta, nullptr) << k;
                EXPECT_EQ(tb, nullptr) << k;
            }
            ks_xss_db_tree(&ta);
            ks_xss_db_tree(&tb);
            EXPECT_EQ(mem.live(), 0u) << k;
            EXPECT_EQ(mem.wrong_sizes(), 0) << k;
        }
    }
    cyl->formu = 0;
}

} // namespace
