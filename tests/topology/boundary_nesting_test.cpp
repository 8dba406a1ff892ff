// The pool of spare loops, the loop-inside-loop test, nesting trees of
// loops and their conversion into faces, on rectangles in the plane whose
// nesting is known by construction.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "topology/records/tedge_cells.h"
#include "error_hooks.h"
#include "ks_test.h"
#include "core/hooks.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/point/box.h"
#include "ring_members.h"
#include "surface/control_net/surface_nodes.h"
#include "topology/boundary/boundary_nesting.h"
#include "topology/boundary/boundary_pool.h"
#include "topology/records/topology_builders.h"
#include "topology_fixtures.h"

namespace {

using topotest::polygon_ring;

// ------------------------------------------------------------ fixtures

// The rectangle [x0, x1] x [y0, y1] in the parameter plane, counter-
// clockwise, or clockwise when cw.
std::vector<std::vector<double>> rect(double x0, double y0, double x1, double y1, bool cw = false)
{
    std::vector<std::vector<double>> c = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    if (cw)
        std::reverse(c.begin(), c.end());
    return c;
}

// A loop of no face: an outer loop (btype 0, counter-clockwise) or a hole
// (btype 1, clockwise) around the rectangle.
ks_boundary *outer_loop(double x0, double y0, double x1, double y1)
{
    return ks_bld_bnd(nullptr, nullptr, nullptr, 0, polygon_ring(rect(x0, y0, x1, y1)));
}

ks_boundary *hole_loop(double x0, double y0, double x1, double y1)
{
    return ks_bld_bnd(nullptr, nullptr, nullptr, 1, polygon_ring(rect(x0, y0, x1, y1, true)));
}

ks_bndn *node(int key, ks_boundary *b) { return ks_bld_bndn(nullptr, nullptr, key, b, nullptr); }

// A root node (key 1) on a loop around everything used here.
ks_bndn *root_node() { return node(1, outer_loop(-10, -10, 10, 10)); }

void free_node(ks_bndn *n)
{
    void *p = n;
    ks_dal_mem(&p, sizeof(ks_bndn));
}

// Every node of the rings below and from first, depth first.
void collect(ks_bndn *first, std::vector<ks_bndn *> &out)
{
    for (ks_bndn *n : ring_members(first)) {
        out.push_back(n);
        if (n->child && n->child != n)
            collect(n->child, out);
    }
}

// Frees the nodes of the rings from first down, and every loop they hold
// with the loops linked to it (each once, trimming edges with it).
void free_tree(ks_bndn *first)
{
    std::vector<ks_bndn *> nodes;
    collect(first, nodes);
    std::set<ks_boundary *> loops;
    for (ks_bndn *n : nodes)
        if (n->bnd)
            for (ks_boundary *b : ring_members(n->bnd))
                loops.insert(b);
    for (ks_boundary *b : loops) {
        ks_ob *gone = b;
        ks_delete(&gone);
    }
    for (ks_bndn *n : nodes)
        free_node(n);
}

std::vector<ks_boundary *> loops_of(ks_bndn *first)
{
    std::vector<ks_boundary *> out;
    for (ks_bndn *n : ring_members(first))
        out.push_back(n->bnd);
    return out;
}

// Deletes every face of the ring of f (each with its loops and surface).
void free_faces(ks_face *f)
{
    if (f)
        ks_db_face_l(&f);
}

std::vector<double> domain2(ks_surface *s)
{
    double d[4] = {0, 0, 0, 0};
    EXPECT_EQ(ks_domain(s, d), 0);
    return {d[0], d[1], d[2], d[3]};
}

std::vector<double> point_on(ks_surface *s, double u, double v)
{
    std::vector<double> P(3, 0.0);
    EXPECT_GE(ks_eval2_0(u, v, s, P.data()), 0);
    return P;
}

// ------------------------------------------------------------ pool

TEST(BoundaryPool, EmptyPoolBuildsAnUnclassifiedLoop)
{
    ks_tedge *te = polygon_ring(rect(0, 0, 1, 1));
    ks_boundary *pool = nullptr;
    ks_boundary *b = ks_bnd_get(te, &pool);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->btype, -1);
    EXPECT_EQ(b->te0, te);
    EXPECT_EQ(b->owner, nullptr);
    EXPECT_EQ(b->next, b);
    EXPECT_EQ(pool, nullptr);
    for (ks_tedge *e : ring_members(te))
        EXPECT_EQ(e->owner, b);
    ks_db_bnd(&b);

    // A null pool address is an empty pool; memory refused gives null with
    // the edges untouched.
    te = polygon_ring(rect(0, 0, 1, 1));
    b = ks_bnd_get(te, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->btype, -1);
    ks_db_bnd(&b);

    KsCountingMemory mem;
    te = polygon_ring(rect(0, 0, 1, 1));
    mem.fail_once(0);
    EXPECT_EQ(ks_bnd_get(te, &pool), nullptr);
    EXPECT_EQ(te->owner, nullptr);
    ks_db_te_l(&te);
    EXPECT_EQ(mem.live(), 0u);
}

TEST(BoundaryPool, PutAndGetReuseLoopsInTurn)
{
    // A face with an outer loop and two holes: the outer loop and the first
    // hole go into the pool.
    ks_face *f = topotest::make_square_face_with_hole(0.1, 0.2);
    ks_boundary *outer = f->ob, *h1 = f->ob->next;
    ks_boundary *h2 = ks_bld_bnd(nullptr, outer->prev, f, 1, polygon_ring(rect(0.5, 0.5, 0.6, 0.6, true)));
    ASSERT_NE(ks_box(outer), nullptr);
    ks_tedge *outer_te = outer->te0, *h1_te = h1->te0;
    ks_boundary *pool = nullptr;

    ks_bnd_put(outer, &pool);
    EXPECT_EQ(pool, outer);
    EXPECT_EQ(outer->next, outer);
    EXPECT_EQ(outer->owner, f) << "a pooled loop still tells where it came from";
    EXPECT_EQ(f->ob, h1) << "the face moves on to its next loop";
    EXPECT_EQ(ring_members(f->ob), (std::vector<ks_boundary *>{h1, h2}));
    ks_bnd_put(h1, &pool);
    EXPECT_EQ(pool, outer) << "put goes before the first, which stays first";
    EXPECT_EQ(ring_members(pool), (std::vector<ks_boundary *>{outer, h1}));
    EXPECT_EQ(f->ob, h2);
    EXPECT_EQ(ring_members(f->ob), (std::vector<ks_boundary *>{h2}));
    EXPECT_EQ(outer->te0, outer_te) << "a put loop keeps its edges";

    // Nothing for a null loop or pool address.
    ks_bnd_put(nullptr, &pool);
    ks_bnd_put(h2, nullptr);
    EXPECT_EQ(ring_members(pool), (std::vector<ks_boundary *>{outer, h1}));
    EXPECT_EQ(f->ob, h2);

    // get hands out the first loop, with the new edges, no owner, its box
    // dropped and the edges' owners untouched.
    ks_tedge *fresh = polygon_ring(rect(2, 2, 3, 3));
    ks_boundary *got = ks_bnd_get(fresh, &pool);
    EXPECT_EQ(got, outer);
    EXPECT_EQ(pool, h1);
    EXPECT_EQ(got->te0, fresh);
    EXPECT_EQ(got->next, got);
    EXPECT_EQ(got->btype, 0);
    EXPECT_EQ(fresh->owner, nullptr);
    const ks_mmbox *box = ks_box(got);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->min[0], 2.0) << "the old box is not handed on";
    EXPECT_EQ(box->max[1], 3.0);
    ks_boundary *second = ks_bnd_get(nullptr, &pool);
    EXPECT_EQ(second, h1);
    EXPECT_EQ(pool, nullptr);

    // The loops' former edges were handed over: free them, then the loops.
    ks_db_te_l(&outer_te);
    ks_db_te_l(&h1_te);
    ks_db_bnd(&got); // with the new edges
    ks_db_bnd(&second);
    topotest::free_hand_face(f);
}

TEST(BoundaryPool, RetDeletesTheLoopsButNotTheirEdges)
{
    KsCountingMemory mem;
    ks_boundary *pool = nullptr;
    ks_boundary *a = outer_loop(0, 0, 1, 1);
    ks_boundary *b = hole_loop(0.2, 0.2, 0.4, 0.4);
    ks_tedge *a_te = a->te0, *b_te = b->te0;
    ks_bnd_put(a, &pool);
    ks_bnd_put(b, &pool);
    ks_bnd_ret(&pool);
    EXPECT_EQ(pool, nullptr);
    // The edges are still whole rings of four, owned by nothing.
    EXPECT_EQ(ring_members(a_te).size(), 4u);
    EXPECT_EQ(ring_members(b_te).size(), 4u);
    for (ks_tedge *te : {a_te, b_te})
        for (ks_tedge *e : ring_members(te))
            EXPECT_EQ(e->owner, nullptr);
    ks_db_te_l(&a_te);
    ks_db_te_l(&b_te);
    EXPECT_EQ(mem.live(), 0u);
    ks_bnd_ret(&pool);
    ks_bnd_ret(nullptr);
}

TEST(BoundaryPool, DelAnswersTheRingsNewFirstLoop)
{
    ks_boundary *pool = nullptr;
    ks_boundary *a = outer_loop(0, 0, 1, 1);
    ks_boundary *b = ks_bld_bnd(a, nullptr, nullptr, 1, polygon_ring(rect(0.1, 0.1, 0.2, 0.2, true)));
    ks_boundary *c = ks_bld_bnd(a, nullptr, nullptr, 1, polygon_ring(rect(0.3, 0.3, 0.4, 0.4, true)));
    ks_boundary *lone = outer_loop(2, 2, 3, 3);
    std::vector<ks_tedge *> edges = {a->te0, b->te0, c->te0, lone->te0};

    // Not in the ring, a one-loop ring of another loop, null arguments:
    // nothing changes.
    EXPECT_EQ(ks_bnd_del(lone, a, &pool), a);
    EXPECT_EQ(ks_bnd_del(a, lone, &pool), lone);
    EXPECT_EQ(ks_bnd_del(nullptr, a, &pool), a);
    EXPECT_EQ(ks_bnd_del(b, a, nullptr), a);
    EXPECT_EQ(ks_bnd_del(a, nullptr, &pool), nullptr);
    EXPECT_EQ(pool, nullptr);
    EXPECT_EQ(ring_members(a), (std::vector<ks_boundary *>{a, b, c}));
    EXPECT_EQ(b->te0, edges[1]);

    // A later loop: the ring keeps its first.
    EXPECT_EQ(ks_bnd_del(b, a, &pool), a);
    EXPECT_EQ(ring_members(a), (std::vector<ks_boundary *>{a, c}));
    EXPECT_EQ(b->te0, nullptr);
    EXPECT_EQ(pool, b);
    // The first loop: the next one answers.
    EXPECT_EQ(ks_bnd_del(a, a, &pool), c);
    EXPECT_EQ(ring_members(c), (std::vector<ks_boundary *>{c}));
    // Alone: null.
    EXPECT_EQ(ks_bnd_del(c, c, &pool), nullptr);
    EXPECT_EQ(ks_bnd_del(lone, lone, &pool), nullptr);
    EXPECT_EQ(ring_members(pool), (std::vector<ks_boundary *>{b, a, c, lone}));
    for (ks_boundary *l : {a, b, c, lone})
        EXPECT_EQ(l->te0, nullptr);
    // The edges were left where they were.
    for (ks_tedge *e : edges)
        EXPECT_EQ(ring_members(e).size(), 4u);

    // The edges still name their former loops: they go before the pool.
    for (ks_tedge *e : edges)
        ks_db_te_l(&e);
    ks_bnd_ret(&pool);
}

// ------------------------------------------------------------ loop in loop

TEST(BoundaryNesting, LoopInsideLoop)
{
    ks_boundary *big = outer_loop(0, 0, 4, 4);
    ks_boundary *small = outer_loop(1, 1, 2, 2);
    ks_boundary *apart = outer_loop(5, 0, 6, 1);
    ks_boundary *same = outer_loop(0, 0, 4, 4);
    ks_boundary *hole = hole_loop(1, 1, 2, 2);
    ks_boundary *hole_same = hole_loop(0, 0, 4, 4);
    // In the notch of an L: inside the L's box but not in the L.
    ks_boundary *ell = ks_bld_bnd(nullptr, nullptr, nullptr, 0,
                                  polygon_ring({{0, 0}, {4, 0}, {4, 2}, {2, 2}, {2, 4}, {0, 4}}));
    ks_boundary *notch = outer_loop(3, 3, 3.5, 3.5);
    ks_boundary *unclassified = outer_loop(0, 0, 4, 4);
    unclassified->btype = -1;
    // Boxes equal within 1e-11 (the corners 4e-12 apart in L1) and not.
    ks_boundary *near_same = outer_loop(-2e-12, -2e-12, 4 + 2e-12, 4 + 2e-12);
    ks_boundary *near_out = outer_loop(-1e-11, -1e-11, 4 + 1e-11, 4 + 1e-11);
    struct Case {
        ks_boundary *a, *b;
        int want;
        const char *what;
    } cases[] = {
        {small, big, 1, "small in big"},
        {big, small, 0, "big in small"},
        {apart, big, 0, "side by side"},
        {big, apart, 0, "side by side, reversed"},
        {same, big, 1, "identical"},
        {big, same, 1, "identical, reversed"},
        {hole, big, 1, "a hole in an outer loop"},
        {hole_same, big, 1, "a hole along the outer loop: the point on its right"},
        {small, hole, 1, "an island filling a hole"},
        {notch, ell, 0, "in the box, outside the loop"},
        {small, ell, 1, "inside the L"},
        {small, unclassified, 0, "an unclassified container"},
        {near_same, big, 1, "box equal within the tolerance"},
        {near_out, big, 0, "box just past the tolerance"},
    };
    for (const Case &c : cases) {
        int err = 5;
        EXPECT_EQ(ks_q_bnd_ins_bnd(c.a, c.b, &err), c.want) << c.what;
        EXPECT_EQ(err, 0) << c.what;
    }
    int err = 5;
    EXPECT_EQ(ks_q_bnd_ins_bnd(nullptr, big, &err), 0);
    EXPECT_EQ(ks_q_bnd_ins_bnd(big, nullptr, &err), 0);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(ks_q_bnd_ins_bnd(small, big, nullptr), 1);

    // A first edge without pedge leaves no test point: an error, not an
    // answer.
    ks_boundary *bare = outer_loop(1, 1, 2, 2);
    ks_ob *pe = bare->te0->pedge;
    ks_delete(&pe);
    bare->te0->pedge = nullptr;
    EXPECT_EQ(ks_q_bnd_ins_bnd(bare, big, &err), 0);
    EXPECT_EQ(err, 1);

    // A first pedge that is not finite gives no test point: refused, not
    // answered.
    ks_boundary *wild = outer_loop(1, 1, 2, 2);
    wild->te0->pedge->bs0->node0->Pw[1] = NAN;
    EXPECT_EQ(ks_q_bnd_ins_bnd(wild, big, &err), 0);
    EXPECT_EQ(err, 1);

    for (ks_boundary *b :
         {big, small, apart, same, hole, hole_same, ell, notch, unclassified, near_same, near_out, bare, wild})
        ks_db_bnd(&b);
}

// ------------------------------------------------------------ nodes and insertion

TEST(BoundaryNesting, NodesLinkBetweenTheirNeighbours)
{
    ks_bndn *a = node(1, nullptr);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->next, a);
    EXPECT_EQ(a->prev, a);
    ks_bndn *b = ks_bld_bndn(a, a, 0, nullptr, nullptr);
    ks_bndn *c = ks_bld_bndn(a, nullptr, 1, nullptr, b); // before a
    ks_bndn *d = ks_bld_bndn(nullptr, a, 0, nullptr, nullptr); // after a
    EXPECT_EQ(ring_members(a), (std::vector<ks_bndn *>{a, d, b, c}));
    for (ks_bndn *n : ring_members(a))
        EXPECT_EQ(n->next->prev, n);
    EXPECT_EQ(c->key, 1);
    EXPECT_EQ(c->child, b);
    EXPECT_EQ(d->key, 0);

    KsCountingMemory mem;
    mem.fail_once(0);
    EXPECT_EQ(ks_bld_bndn(a, nullptr, 1, nullptr, nullptr), nullptr);
    EXPECT_EQ(ring_members(a).size(), 4u);
    for (ks_bndn *n : {a, b, c, d})
        free_node(n);
}

TEST(BoundaryNesting, AddingLoopsBuildsTheTree)
{
    ks_bndn *root = root_node();
    ks_boundary *A = outer_loop(0, 0, 1, 1);
    ks_boundary *B = outer_loop(2, 0, 3, 1);
    ks_bndn *a = node(1, A), *b = node(1, B);
    int err = 5;

    // Side by side into an empty root: both children, the second first.
    ks_bndn_add(a, root, &err);
    EXPECT_EQ(err, 0);
    ks_bndn_add(b, root, &err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(ring_members(root->child), (std::vector<ks_bndn *>{b, a}));

    // A loop around both takes both below it.
    ks_bndn *big = node(1, outer_loop(-1, -1, 4, 2));
    ks_bndn_add(big, root, &err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(ring_members(root->child), (std::vector<ks_bndn *>{big}));
    const std::vector<ks_bndn *> below = ring_members(big->child);
    EXPECT_EQ(std::set<ks_bndn *>(below.begin(), below.end()), (std::set<ks_bndn *>{a, b}));
    EXPECT_EQ(below.size(), 2u);

    // A small loop inside one of them descends into it.
    ks_bndn *small = node(0, hole_loop(0.25, 0.25, 0.75, 0.75));
    ks_bndn_add(small, root, &err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(ring_members(a->child), (std::vector<ks_bndn *>{small}));
    EXPECT_EQ(b->child, nullptr);

    // A loop identical to a sibling takes the old one below it.
    ks_bndn *twin = node(1, outer_loop(2, 0, 3, 1));
    ks_bndn_add(twin, root, &err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(ring_members(twin->child), (std::vector<ks_bndn *>{b}));
    const std::vector<ks_bndn *> now = ring_members(big->child);
    EXPECT_EQ(std::set<ks_bndn *>(now.begin(), now.end()), (std::set<ks_bndn *>{a, twin}));

    free_tree(root);
}

TEST(BoundaryNesting, AnInsertedLoopTakesOnlyTheSiblingsInsideIt)
{
    // A, B and C side by side (ring C, B, A); the new loop holds A and C but
    // not B: both move below it and it joins the ring before its first
    // child, which stays first.
    ks_bndn *root = root_node();
    ks_bndn *a = node(1, outer_loop(0, 0, 1, 1));
    ks_bndn *b = node(1, outer_loop(2, 0, 3, 1));
    ks_bndn *c = node(1, outer_loop(0, 2, 1, 3));
    int err = 0;
    for (ks_bndn *n : {a, b, c})
        ks_bndn_add(n, root, &err);
    ASSERT_EQ(ring_members(root->child), (std::vector<ks_bndn *>{c, b, a}));
    ks_bndn *around = node(1, outer_loop(-0.5, -0.5, 1.5, 3.5));
    ks_bndn_add(around, root, &err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(ring_members(root->child), (std::vector<ks_bndn *>{b, around}));
    EXPECT_EQ(ring_members(around->child), (std::vector<ks_bndn *>{c, a}));
    for (ks_bndn *n : ring_members(root->child))
        EXPECT_EQ(n->next->prev, n);

    // The only child inside the new loop: the new loop takes its place.
    ks_bndn *top = root_node();
    ks_bndn *inner = node(1, outer_loop(0, 0, 1, 1));
    ks_bndn_add(inner, top, &err);
    ks_bndn *outer = node(1, outer_loop(-1, -1, 2, 2));
    ks_bndn_add(outer, top, &err);
    EXPECT_EQ(top->child, outer);
    EXPECT_EQ(outer->next, outer);
    EXPECT_EQ(outer->child, inner);
    EXPECT_EQ(inner->next, inner);

    // A node still in a ring of its own leaves it, and keeps its children.
    ks_bndn *tree = root_node();
    ks_bndn *stray = node(1, nullptr);
    ks_bndn *linked = ks_bld_bndn(stray, nullptr, 1, outer_loop(5, 5, 6, 6), nullptr);
    ks_bndn *kid = node(0, hole_loop(5.2, 5.2, 5.4, 5.4));
    linked->child = kid;
    ks_bndn_add(linked, tree, &err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(stray->next, stray);
    EXPECT_EQ(stray->prev, stray);
    EXPECT_EQ(tree->child, linked);
    EXPECT_EQ(linked->next, linked);
    EXPECT_EQ(linked->child, kid);

    free_tree(root);
    free_tree(top);
    free_tree(tree);
    free_node(stray);
}

TEST(BoundaryNesting, AFailedInsideTestStillLinksTheNode)
{
    // The first child's test point cannot be made: the node joins the
    // level as first child and the error is told.
    ks_bndn *root = root_node();
    ks_bndn *bad = node(1, outer_loop(0, 0, 1, 1));
    ks_ob *pe = bad->bnd->te0->pedge;
    ks_delete(&pe);
    bad->bnd->te0->pedge = nullptr;
    int err = 0;
    ks_bndn_add(bad, root, &err);
    ks_bndn *n = node(1, outer_loop(-1, -1, 2, 2));
    ks_bndn_add(n, root, &err);
    EXPECT_EQ(err, 1);
    EXPECT_EQ(ring_members(root->child), (std::vector<ks_bndn *>{n, bad}));

    // A failure while siblings move below the node: the ones moved stay
    // below it, the node joins the ring.
    ks_bndn *top = root_node();
    ks_bndn *a = node(1, outer_loop(0, 0, 1, 1));
    ks_bndn *b = node(1, outer_loop(2, 0, 3, 1));
    ks_bndn_add(b, top, &err);
    ks_bndn_add(a, top, &err); // ring a, b
    ks_ob *bpe = b->bnd->te0->pedge;
    ks_delete(&bpe);
    b->bnd->te0->pedge = nullptr;
    ks_bndn *around = node(1, outer_loop(-1, -1, 4, 2));
    ks_bndn_add(around, top, &err);
    EXPECT_EQ(err, 1);
    EXPECT_EQ(ring_members(around->child), (std::vector<ks_bndn *>{a}));
    EXPECT_EQ(ring_members(top->child), (std::vector<ks_bndn *>{b, around}));

    // Nothing for null arguments.
    ks_bndn_add(nullptr, root, &err);
    EXPECT_EQ(err, 0);
    ks_bndn_add(n, nullptr, &err);

    free_tree(root);
    free_tree(top);
}

// ------------------------------------------------------------ old holes

// A top-level ring of two outer loops: A = [0, 4]^2 holding the hole
// H = [1, 3]^2 with the island I = [1.5, 2.5]^2, and B = [5, 6] x [0, 1].
struct HoleTree {
    ks_bndn *a, *h, *i, *b;
    HoleTree()
    {
        a = node(1, outer_loop(0, 0, 4, 4));
        b = ks_bld_bndn(a, nullptr, 1, outer_loop(5, 0, 6, 1), nullptr);
        h = node(0, hole_loop(1, 1, 3, 3));
        a->child = h;
        i = node(1, outer_loop(1.5, 1.5, 2.5, 2.5));
        h->child = i;
    }
};

TEST(BoundaryNesting, OldHolesGoBelowTheirDeepestOuterLoop)
{
    HoleTree t;
    // The old loops: in A only, in the island, in H but not in the island,
    // in no loop, and an outer loop.
    ks_boundary *in_a = hole_loop(0.2, 0.2, 0.8, 0.8);
    ks_boundary *in_i = ks_bld_bnd(in_a, nullptr, nullptr, 1, polygon_ring(rect(1.8, 1.8, 2.2, 2.2, true)));
    ks_boundary *in_h = ks_bld_bnd(in_a, nullptr, nullptr, 1, polygon_ring(rect(1.1, 1.1, 1.3, 1.3, true)));
    ks_boundary *nowhere = ks_bld_bnd(in_a, nullptr, nullptr, 1, polygon_ring(rect(10, 10, 11, 11, true)));
    ks_boundary *other = ks_bld_bnd(in_a, nullptr, nullptr, 0, polygon_ring(rect(5.2, 0.2, 5.4, 0.4)));
    ks_boundary *in_b = ks_bld_bnd(in_a, nullptr, nullptr, 1, polygon_ring(rect(5.6, 0.6, 5.8, 0.8, true)));
    ks_tedge *in_h_te = in_h->te0, *nowhere_te = nowhere->te0;
    ks_boundary *pool = nullptr;
    ks_tel *tel = nullptr;
    int err = 5;
    ks_bndn_addin(in_a, t.a, &pool, &tel, &err);
    EXPECT_EQ(err, 0);

    const std::vector<ks_boundary *> below_a = loops_of(t.a->child);
    EXPECT_EQ(std::set<ks_boundary *>(below_a.begin(), below_a.end()), (std::set<ks_boundary *>{t.h->bnd, in_a}));
    EXPECT_EQ(loops_of(t.i->child), (std::vector<ks_boundary *>{in_i}));
    for (ks_bndn *n : ring_members(t.a->child))
        EXPECT_EQ(n->key, n->bnd == in_a ? 0 : n->key);
    EXPECT_EQ(t.i->child->key, 0);
    EXPECT_EQ(loops_of(t.b->child), (std::vector<ks_boundary *>{in_b})) << "an outer loop is left alone";

    // The dropped ones: in the pool without edges, their edges in the list.
    EXPECT_EQ(ring_members(pool), (std::vector<ks_boundary *>{in_h, nowhere}));
    EXPECT_EQ(in_h->te0, nullptr);
    EXPECT_EQ(nowhere->te0, nullptr);
    std::set<ks_tedge *> listed;
    for (ks_tel *c : ring_members(tel))
        listed.insert(c->te);
    EXPECT_EQ(listed, (std::set<ks_tedge *>{in_h_te, nowhere_te}));
    EXPECT_EQ(ring_members(tel).size(), 2u);
    // The kept ones are still in the old ring.
    EXPECT_EQ(ring_members(in_a), (std::vector<ks_boundary *>{in_a, in_i, other, in_b}));

    ks_tedl_del(&tel);
    ks_bnd_ret(&pool);
    free_tree(t.a);
}

TEST(BoundaryNesting, AddingOldHolesFailsWhole)
{
    // Each allocation refused in turn: a failure leaves the hole where it
    // was, neither added nor dropped.
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        HoleTree t;
        ks_boundary *in_a = hole_loop(0.2, 0.2, 0.8, 0.8);
        ks_boundary *nowhere = ks_bld_bnd(in_a, nullptr, nullptr, 1, polygon_ring(rect(10, 10, 11, 11, true)));
        ks_tedge *nowhere_te = nowhere->te0;
        ks_boundary *pool = nullptr;
        ks_tel *tel = nullptr;
        int err = 0;
        mem.fail_once(k);
        ks_bndn_addin(in_a, t.a, &pool, &tel, &err);
        const bool refused = mem.refusals() > 0;
        mem.fail_from(-1);
        const bool added = t.a->child != t.h;
        EXPECT_EQ(err != 0, refused) << k;
        if (err != 0) {
            EXPECT_EQ(err, 1) << k;
            EXPECT_EQ(pool, nullptr) << k;
            EXPECT_EQ(tel, nullptr) << k;
            EXPECT_EQ(nowhere->te0, nowhere_te) << k;
            if (!added) // the node for in_a was refused
                EXPECT_EQ(ring_members(in_a).size(), 2u) << k;
            else // the list cell for nowhere was refused
                EXPECT_EQ(ring_members(in_a), (std::vector<ks_boundary *>{in_a, nowhere})) << k;
        } else {
            EXPECT_TRUE(added) << k;
            EXPECT_EQ(pool, nowhere) << k;
            ASSERT_NE(tel, nullptr) << k;
            EXPECT_EQ(tel->te, nowhere_te) << k;
        }
        // Clean up: the old ring's loops not in the tree, then the tree.
        std::vector<ks_boundary *> loose;
        for (ks_boundary *b : ring_members(in_a))
            if (b != in_a || t.a->child == t.h)
                loose.push_back(b);
        ks_tedl_del(&tel);
        ks_bnd_ret(&pool);
        for (ks_boundary *b : loose) {
            ks_ob *gone = b;
            ks_delete(&gone);
        }
        free_tree(t.a);
        EXPECT_EQ(mem.live(), 0u) << k;
        if (!refused)
            break;
    }

    // No pool or list to drop into.
    HoleTree t;
    ks_boundary *in_a = hole_loop(0.2, 0.2, 0.8, 0.8);
    ks_tel *tel = nullptr;
    ks_boundary *pool = nullptr;
    int err = 0;
    ks_bndn_addin(in_a, t.a, nullptr, &tel, &err);
    EXPECT_EQ(err, 1);
    ks_bndn_addin(in_a, t.a, &pool, nullptr, &err);
    EXPECT_EQ(err, 1);
    EXPECT_EQ(t.a->child, t.h);
    ks_bndn_addin(nullptr, t.a, &pool, &tel, &err);
    EXPECT_EQ(err, 0);
    ks_db_bnd(&in_a);
    free_tree(t.a);
}

// ------------------------------------------------------------ dropping the root

TEST(BoundaryNesting, TheRootGoesWhenItsFirstChildIsAnOuterLoop)
{
    for (int keep : {0, 1}) {
        ks_bndn *root = root_node();
        ks_boundary *old = root->bnd;
        ks_tedge *old_te = old->te0;
        ks_bndn *a = node(1, outer_loop(0, 0, 1, 1));
        int err = 0;
        ks_bndn_add(a, root, &err);
        ks_boundary *pool = nullptr;
        ks_tel *tel = nullptr;
        EXPECT_EQ(ks_bndn_last_rem(root, keep, &pool, &tel), a) << keep;
        EXPECT_EQ(pool, old);
        if (keep) {
            EXPECT_EQ(old->te0, old_te);
            EXPECT_EQ(tel, nullptr);
        } else {
            EXPECT_EQ(old->te0, nullptr);
            ASSERT_NE(tel, nullptr);
            EXPECT_EQ(tel->te, old_te);
            EXPECT_EQ(tel->next, tel);
        }
        ks_tedl_del(&tel);
        if (keep)
            ks_db_te_l(&old_te);
        ks_bnd_ret(&pool);
        free_tree(a);
    }

    // A hole first, or no child: the root stays.
    ks_bndn *root = root_node();
    ks_boundary *pool = nullptr;
    ks_tel *tel = nullptr;
    EXPECT_EQ(ks_bndn_last_rem(root, 0, &pool, &tel), root);
    int err = 0;
    ks_bndn_add(node(0, hole_loop(0, 0, 1, 1)), root, &err);
    EXPECT_EQ(ks_bndn_last_rem(root, 0, &pool, &tel), root);
    EXPECT_EQ(pool, nullptr);
    EXPECT_EQ(tel, nullptr);
    EXPECT_EQ(ks_bndn_last_rem(nullptr, 0, &pool, &tel), nullptr);
    free_tree(root);

    // The list cell refused, or no pool or list: nothing changes.
    KsCountingMemory mem;
    root = root_node();
    ks_bndn_add(node(1, outer_loop(0, 0, 1, 1)), root, &err);
    ks_tedge *old_te = root->bnd->te0;
    mem.fail_once(0);
    EXPECT_EQ(ks_bndn_last_rem(root, 0, &pool, &tel), root);
    EXPECT_EQ(ks_bndn_last_rem(root, 0, nullptr, &tel), root);
    EXPECT_EQ(ks_bndn_last_rem(root, 0, &pool, nullptr), root);
    EXPECT_EQ(pool, nullptr);
    EXPECT_EQ(tel, nullptr);
    EXPECT_EQ(root->bnd->te0, old_te);
    free_tree(root);
    EXPECT_EQ(mem.live(), 0u);
}

// ------------------------------------------------------------ loops to faces

// The plane z = u / 2 over [0, 4] x [0, 1] as four bilinear spans along u:
// a loop over one span covers 2 x 2 control points, over two spans 3 x 2.
ks_surface *strip() { return srftest::unit_grid(4, 1, 0.0, 0.0, 0.0, 0.5).release(); }

// A face on the strip that has given its own loop up (as the trimming does
// through the pool), and a top-level ring of three outer loops: one span,
// two spans, one span.
struct ThreeLoops {
    ks_face *face = nullptr;
    ks_bndn *n1, *n2, *n3;
    ThreeLoops()
    {
        face = ks_bld_face(nullptr, nullptr, nullptr, strip(), 1, 3, nullptr);
        n1 = node(1, outer_loop(0.1, 0.1, 0.9, 0.9));
        n2 = ks_bld_bndn(n1, nullptr, 1, outer_loop(1.1, 0.1, 2.9, 0.9), nullptr);
        n3 = ks_bld_bndn(n1, nullptr, 1, outer_loop(3.1, 0.1, 3.9, 0.9), nullptr);
    }
};

TEST(BoundaryNesting, TheLoopCoveringMostControlPointsComesLast)
{
    ThreeLoops t;
    EXPECT_EQ(ks_num_snd(ks_box(t.n2->bnd)->min, ks_box(t.n2->bnd)->max, t.face->srf), 6);
    EXPECT_EQ(ks_num_snd(ks_box(t.n1->bnd)->min, ks_box(t.n1->bnd)->max, t.face->srf), 4);
    EXPECT_EQ(ks_bndn_last_bnd(t.n1, t.face->srf), t.n3);
    EXPECT_EQ(ks_bndn_last_bnd(t.n3, t.face->srf), t.n3) << "the same node from any start";
    // Equal counts: the first of them, from the start given.
    EXPECT_EQ(ks_bndn_last_bnd(t.n3, nullptr), t.n3->next);
    EXPECT_EQ(ks_bndn_last_bnd(nullptr, t.face->srf), nullptr);
    ks_bndn *lone = node(1, outer_loop(0, 0, 1, 1));
    EXPECT_EQ(ks_bndn_last_bnd(lone, t.face->srf), lone);
    free_tree(lone);
    free_tree(t.n1);
    free_faces(t.face);
}

TEST(BoundaryNesting, ThreeOuterLoopsMakeTwoNewFaces)
{
    for (int shrink : {0, 1}) {
        ThreeLoops t;
        ks_boundary *l1 = t.n1->bnd, *l2 = t.n2->bnd, *l3 = t.n3->bnd;
        ks_surface *own = t.face->srf;
        ks_bndn *start = ks_bndn_last_bnd(t.n1, own);
        int err = 5;
        EXPECT_EQ(ks_face_bndn_t(t.face, start, shrink, 0, &err), nullptr) << shrink;
        EXPECT_EQ(err, 0);

        // The walk ran n3, n1, n2: n2 stays with the face, and the later new
        // face comes first after it.
        const std::vector<ks_face *> faces = ring_members(t.face);
        ASSERT_EQ(faces.size(), 3u);
        EXPECT_EQ(faces[0]->ob, l2);
        EXPECT_EQ(faces[1]->ob, l1);
        EXPECT_EQ(faces[2]->ob, l3);
        EXPECT_EQ(faces[0]->srf, own) << "the face keeps its own surface";
        for (ks_face *f : faces) {
            EXPECT_EQ(f->ob->next, f->ob);
            EXPECT_EQ(f->ob->owner, f);
            EXPECT_EQ(f->next->prev, f);
            EXPECT_EQ(f->owner, t.face->owner);
        }
        for (ks_face *f : {faces[1], faces[2]}) {
            EXPECT_NE(f->srf, own);
            EXPECT_EQ(f->flipnorm, 1);
            EXPECT_EQ(f->ftype, 0);
            EXPECT_EQ(f->box, nullptr);
        }

        // Every surface still holds its loop and gives the strip's points.
        for (ks_face *f : faces) {
            const std::vector<double> d = domain2(f->srf);
            const ks_mmbox *box = ks_box(f->ob);
            EXPECT_LE(d[0], box->min[0]);
            EXPECT_LE(d[1], box->min[1]);
            EXPECT_GE(d[2], box->max[0]);
            EXPECT_GE(d[3], box->max[1]);
            const double u = 0.5 * (box->min[0] + box->max[0]);
            const double v = 0.5 * (box->min[1] + box->max[1]);
            expect_near_all(point_on(f->srf, u, v), {u, v, 0.5 * u}, 1e-14);
        }
        if (shrink) {
            // Cut down to the spans the loops lie in.
            EXPECT_EQ(domain2(faces[0]->srf), (std::vector<double>{1, 0, 3, 1}));
            EXPECT_EQ(domain2(faces[1]->srf), (std::vector<double>{0, 0, 1, 1}));
            EXPECT_EQ(domain2(faces[2]->srf), (std::vector<double>{3, 0, 4, 1}));
        } else {
            for (ks_face *f : faces)
                EXPECT_EQ(domain2(f->srf), (std::vector<double>{0, 0, 4, 1}));
        }
        free_faces(t.face);
    }
}

TEST(BoundaryNesting, HolesAndIslandsMakeFacesOfTheirOwn)
{
    // One outer loop [0, 4] x [0, 1] with two holes; the second hole holds
    // an island with a hole of its own.
    ks_face *face = ks_bld_face(nullptr, nullptr, nullptr, strip(), 0, 0, nullptr);
    ks_bndn *top = node(1, outer_loop(0, 0, 4, 1));
    ks_bndn *h1 = node(0, hole_loop(0.2, 0.2, 0.8, 0.8));
    ks_bndn *h2 = ks_bld_bndn(h1, nullptr, 0, hole_loop(1.2, 0.1, 2.8, 0.9), nullptr);
    top->child = h1;
    ks_bndn *island = node(1, outer_loop(1.4, 0.2, 2.6, 0.8));
    h2->child = island;
    ks_bndn *lake = node(0, hole_loop(1.9, 0.4, 2.1, 0.6));
    island->child = lake;
    ks_boundary *outer = top->bnd, *b1 = h1->bnd, *b2 = h2->bnd, *bi = island->bnd, *bl = lake->bnd;
    int err = 0;
    EXPECT_EQ(ks_face_bndn_t(face, top, 0, 0, &err), nullptr);
    EXPECT_EQ(err, 0);
    const std::vector<ks_face *> faces = ring_members(face);
    ASSERT_EQ(faces.size(), 2u);
    // Holes in reverse order of the child ring.
    EXPECT_EQ(ring_members(face->ob), (std::vector<ks_boundary *>{outer, b2, b1}));
    EXPECT_EQ(ring_members(faces[1]->ob), (std::vector<ks_boundary *>{bi, bl}));
    for (ks_face *f : faces)
        for (ks_boundary *b : ring_members(f->ob))
            EXPECT_EQ(b->owner, f);
    free_faces(face);
}

TEST(BoundaryNesting, MalformedTreesAreReported)
{
    ErrorLog log;
    struct Case {
        int location;
        const char *what;
    } cases[] = {{1, "a hole where an outer loop belongs"},
                 {2, "an outer loop directly inside an outer loop"},
                 {3, "a node that is its own child"}};
    for (const Case &c : cases) {
        ks_face *face = ks_bld_face(nullptr, nullptr, nullptr, strip(), 0, 0, nullptr);
        // A good node first, then the bad one: the first is made a face
        // and stays so.
        ks_bndn *good = node(1, outer_loop(0.1, 0.1, 0.9, 0.9));
        ks_bndn *bad = ks_bld_bndn(good, nullptr, c.location == 1 ? 0 : 1, outer_loop(1.1, 0.1, 2.9, 0.9), nullptr);
        ks_bndn *hole = nullptr, *inner = nullptr;
        if (c.location == 2) {
            hole = node(0, hole_loop(1.2, 0.2, 1.4, 0.4));
            inner = ks_bld_bndn(hole, nullptr, 1, outer_loop(2.2, 0.2, 2.4, 0.4), nullptr);
            bad->child = hole;
        }
        if (c.location == 3)
            bad->child = bad;
        ErrorLog::calls = 0;
        int err = 0;
        EXPECT_EQ(ks_face_bndn_t(face, good, 0, 0, &err), bad) << c.what;
        EXPECT_EQ(err, 6024) << c.what;
        EXPECT_EQ(ErrorLog::calls, 1) << c.what;
        EXPECT_EQ(ErrorLog::routine, 6024) << c.what;
        EXPECT_EQ(ErrorLog::location, c.location) << c.what;
        EXPECT_EQ(ErrorLog::kind, KS_ERR_KIND_FAIL) << c.what;
        // The good node became a new face after the face.
        const std::vector<ks_face *> faces = ring_members(face);
        ASSERT_EQ(faces.size(), 2u) << c.what;
        EXPECT_EQ(faces[0]->ob, nullptr);
        EXPECT_EQ(faces[1]->ob->owner, faces[1]);
        // The bad node is left in a ring of its own with its loop.
        EXPECT_EQ(bad->next, bad);
        if (c.location == 2) {
            // The hole before the outer child is linked to the loop and gone
            // from the tree.
            EXPECT_EQ(ring_members(bad->bnd).size(), 2u);
            EXPECT_EQ(bad->child, inner);
            EXPECT_EQ(inner->next, inner);
        }
        if (c.location == 3)
            bad->child = nullptr;
        free_tree(bad);
        free_faces(face);
    }

    // No face to work on.
    ks_bndn *n = node(1, outer_loop(0, 0, 1, 1));
    int err = 0;
    ErrorLog::calls = 0;
    EXPECT_EQ(ks_face_bndn_t(nullptr, n, 0, 0, &err), n);
    EXPECT_EQ(err, 1);
    EXPECT_EQ(ks_face_bndn_t(nullptr, nullptr, 0, 0, &err), nullptr);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(ErrorLog::calls, 0);
    free_tree(n);
}

// The three outer loops, the middle one with two holes, the first hole
// with an island.
struct TreeOfFaces {
    ks_face *face;
    ks_bndn *start;
    TreeOfFaces()
    {
        face = ks_bld_face(nullptr, nullptr, nullptr, strip(), 0, 0, nullptr);
        ks_bndn *n1 = node(1, outer_loop(0.1, 0.1, 0.9, 0.9));
        ks_bndn *n2 = ks_bld_bndn(n1, nullptr, 1, outer_loop(1.1, 0.1, 2.9, 0.9), nullptr);
        ks_bld_bndn(n1, nullptr, 1, outer_loop(3.1, 0.1, 3.9, 0.9), nullptr);
        ks_bndn *h1 = node(0, hole_loop(1.2, 0.2, 1.8, 0.8));
        ks_bld_bndn(h1, nullptr, 0, hole_loop(2.2, 0.2, 2.8, 0.8), nullptr);
        n2->child = h1;
        h1->child = node(1, outer_loop(1.3, 0.3, 1.7, 0.7));
        start = n1->next->next; // n3: n2 comes last
    }
};

TEST(BoundaryNesting, FacesFromATreeFailWhole)
{
    // Each allocation refused in turn: the failed node makes nothing, the
    // faces made before stay whole, and every loop is still reachable from
    // a face or from the nodes left (freeing both frees everything).
    for (int shrink : {0, 1}) {
        for (long k = 0;; ++k) {
            KsCountingMemory mem;
            TreeOfFaces t;
            mem.fail_once(k);
            int err = 0;
            ks_bndn *rest = ks_face_bndn_t(t.face, t.start, shrink, 0, &err);
            const bool refused = mem.refusals() > 0;
            mem.fail_from(-1);
            EXPECT_EQ(err != 0, refused) << shrink << " " << k;
            if (err != 0) {
                EXPECT_EQ(err, 1) << shrink << " " << k;
                EXPECT_NE(rest, nullptr) << shrink << " " << k;
            } else {
                EXPECT_EQ(rest, nullptr) << shrink << " " << k;
                EXPECT_EQ(ring_members(t.face).size(), 4u) << shrink << " " << k;
            }
            // Made faces are whole: their loops are theirs.
            for (ks_face *f : ring_members(t.face)) {
                EXPECT_NE(f->srf, nullptr) << k;
                for (ks_boundary *b : ring_members(f->ob))
                    EXPECT_EQ(b->owner, f) << shrink << " " << k;
            }
            // Loops still in the tree belong to no face.
            std::vector<ks_bndn *> left;
            collect(rest, left);
            for (ks_bndn *n : left)
                for (ks_boundary *b : ring_members(n->bnd))
                    EXPECT_EQ(b->owner, nullptr) << shrink << " " << k;
            free_tree(rest);
            free_faces(t.face);
            EXPECT_EQ(mem.live(), 0u) << shrink << " " << k;
            if (!refused)
                break;
        }
    }
}

// ------------------------------------------------------------ the whole round

TEST(BoundaryNesting, TrimmingRoundTrip)
{
    // A face over the strip with its natural outer loop and two old holes;
    // the trimming found two new outer loops, A over two spans and B over
    // one.  The old hole in A stays, the other one is dropped.
    KsCountingMemory mem;
    ks_boundary *old = outer_loop(0, 0, 4, 1);
    ks_boundary *kept_hole = ks_bld_bnd(old, nullptr, nullptr, 1, polygon_ring(rect(0.4, 0.4, 0.6, 0.6, true)));
    ks_boundary *lost_hole = ks_bld_bnd(old, nullptr, nullptr, 1, polygon_ring(rect(2.4, 0.4, 2.6, 0.6, true)));
    ks_face *face = ks_bld_face(nullptr, nullptr, nullptr, strip(), 0, 0, old);
    ks_tedge *old_te = old->te0, *lost_te = lost_hole->te0;
    ks_boundary *pool = nullptr;
    ks_tel *tel = nullptr;
    int err = 0;

    ks_bndn *root = node(1, old);
    ks_boundary *A = ks_bnd_get(polygon_ring(rect(0.1, 0.1, 1.9, 0.9)), &pool);
    A->btype = 0;
    ks_boundary *B = ks_bnd_get(polygon_ring(rect(3.1, 0.1, 3.9, 0.9)), &pool);
    B->btype = 0;
    ks_bndn_add(node(1, A), root, &err);
    ASSERT_EQ(err, 0);
    ks_bndn_add(node(1, B), root, &err);
    ASSERT_EQ(err, 0);
    ks_bndn *top = ks_bndn_last_rem(root, 0, &pool, &tel);
    EXPECT_EQ(loops_of(top), (std::vector<ks_boundary *>{B, A}));
    EXPECT_EQ(face->ob, kept_hole);
    ks_bndn_addin(face->ob, top, &pool, &tel, &err);
    ASSERT_EQ(err, 0);
    ks_bndn *start = ks_bndn_last_bnd(top, face->srf);
    EXPECT_EQ(start->bnd, B);
    EXPECT_EQ(ks_face_bndn_t(face, start, 1, 0, &err), nullptr);
    EXPECT_EQ(err, 0);

    const std::vector<ks_face *> faces = ring_members(face);
    ASSERT_EQ(faces.size(), 2u);
    EXPECT_EQ(ring_members(face->ob), (std::vector<ks_boundary *>{A, kept_hole}));
    EXPECT_EQ(ring_members(faces[1]->ob), (std::vector<ks_boundary *>{B}));
    EXPECT_EQ(domain2(face->srf), (std::vector<double>{0, 0, 2, 1}));
    EXPECT_EQ(ring_members(pool), (std::vector<ks_boundary *>{old, lost_hole}));
    std::set<ks_tedge *> listed;
    for (ks_tel *c : ring_members(tel))
        listed.insert(c->te);
    EXPECT_EQ(listed, (std::set<ks_tedge *>{old_te, lost_te}));

    // The driver then deletes the loose edges and frees the pool.
    ks_tedl_del(&tel);
    ks_bnd_ret(&pool);
    free_faces(face);
    EXPECT_EQ(mem.live(), 0u);
}

} // namespace
