// Builders of trimming edges, loops and faces: ring insertion, owners,
// twins, and refused allocations.
#include <gtest/gtest.h>

#include <vector>

#include "ks_test.h"
#include "object/model/generic.h"
#include "topology/records/topology_builders.h"
#include "topology_fixtures.h"

namespace {

// The ring from first along next, checked against prev on the way.
template <typename T> std::vector<T *> ring(T *first)
{
    // Callers compare the returned order with an expected one. A wrong prev link is reported here
    // without ending the walk, so both faults show in one run. Every next link must be non-null,
    // since the walk follows it unchecked.
    std::vector<T *> out;
    T *r = first;
    do {
        out.push_back(r);
        EXPECT_EQ(r->next->prev, r);
        // The cap ends the walk on a ring that never comes back to first; the 100 entries then
        // fail the caller's comparison instead of hanging the test.
        r = r->next;
    } while (r != first && out.size() < 100);
    return out;
}

// The pointer comes by value, so the caller's copy is stale afterwards and must not be used again.
void delete_te(ks_tedge *te)
{
    ks_ob *ob = te;
    ks_delete(&ob);
}

// Deletes every trimming edge of the ring (each unhooks itself).
void delete_te_ring(ks_tedge *te)
{
    while (te) {
        // Read before the delete, while te still exists. The last edge left is its own next, which
        // gives null and ends the loop.
        ks_tedge *next = te->next == te ? nullptr : te->next;
        // The owner may be a loop that is already deleted, as after the stray cycle test, so the
        // link is cut before the delete could follow it.
        te->owner = nullptr;
        delete_te(te);
        te = next;
    }
}

// The two arguments only choose the place in a ring; with neither, the edge is a ring of one. It
// has no curves, owner or twin, and its gcon is -1.
ks_tedge *bare_te(ks_tedge *next = nullptr, ks_tedge *prev = nullptr)
{
    return ks_bld_te(next, prev, nullptr, nullptr, 0.0, 0, -1, 0, nullptr, 0.0, nullptr);
}

} // namespace

TEST(TopologyBuilders, TedgeAloneIsARingOfOneWithItsFields)
{
    ks_curve *edge = topotest::line({0, 0, 0}, {1, 0, 0});
    ks_curve *pedge = topotest::line({0, 0}, {1, 0});
    ks_boundary *fake_owner = reinterpret_cast<ks_boundary *>(&edge); // only stored
    // The two tolerances differ, so storing one in the other's field would show.
    ks_tedge *te = ks_bld_te(nullptr, nullptr, fake_owner, edge, 0.25, 1, 2, 1, pedge, 0.5, nullptr);
    ASSERT_NE(te, nullptr);
    EXPECT_EQ(te->id, KS_TEDGE_ID);
    EXPECT_EQ(te->next, te);
    EXPECT_EQ(te->prev, te);
    EXPECT_EQ(te->owner, fake_owner);
    EXPECT_EQ(te->edge, edge);
    EXPECT_EQ(te->e_tol, 0.25);
    EXPECT_EQ(te->revedge, 1);
    EXPECT_EQ(te->gcon, 2);
    EXPECT_EQ(te->mono, 1);
    EXPECT_EQ(te->pedge, pedge);
    EXPECT_EQ(te->pe_tol, 0.5);
    EXPECT_EQ(te->twin, nullptr);
    // The made-up owner is the address of a local pointer, not a loop, so it must be gone before
    // the delete.
    te->owner = nullptr;
    delete_te(te);
}

TEST(TopologyBuilders, TedgeRingInsertion)
{
    ks_tedge *a = bare_te();
    ASSERT_NE(a, nullptr);
    // Only next: just before it.
    ks_tedge *b = bare_te(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(ring(a), (std::vector<ks_tedge *>{a, b}));
    // Only prev: just after it.
    ks_tedge *c = bare_te(nullptr, a);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(ring(a), (std::vector<ks_tedge *>{a, c, b}));
    // Both: between them.
    ks_tedge *d = bare_te(b, c);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(ring(a), (std::vector<ks_tedge *>{a, c, d, b}));
    // Before the first: it becomes the last of the walk from a.
    ks_tedge *e = bare_te(a, nullptr);
    EXPECT_EQ(ring(a), (std::vector<ks_tedge *>{a, c, d, b, e}));
    delete_te_ring(a);
}

TEST(TopologyBuilders, TedgeTwinIsLinkedBackAndOtherwiseUntouched)
{
    ks_curve *edge = topotest::line({0, 0, 0}, {1, 0, 0});
    ks_tedge *a = ks_bld_te(nullptr, nullptr, nullptr, edge, 0.1, 0, 1, 1,
                            topotest::line({0, 0}, {1, 0}), 0.0, nullptr);
    ASSERT_NE(a, nullptr);
    // b runs backwards over [-1, 0], so its parameter -0.25 lies at the same point as 0.25 on a.
    // Its gcon, revedge and tolerance differ from a's, which shows that linking the twin copies
    // nothing into a.
    ks_tedge *b = ks_bld_te(nullptr, nullptr, nullptr, nullptr, 0.2, 1, 2, 0,
                            topotest::line({1, 0}, {0, 0}, -1, 0), 0.0, a);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->twin, a);
    EXPECT_EQ(a->twin, b);
    EXPECT_EQ(a->gcon, 1);
    EXPECT_EQ(a->revedge, 0);
    EXPECT_EQ(a->edge, edge);
    EXPECT_EQ(a->next, a); // twins are not ring neighbours
    EXPECT_EQ(b->next, b);
    // The edge holding the 3-D curve goes last.
    delete_te(b);
    delete_te(a);
}

TEST(TopologyBuilders, BoundaryOwnsItsEdgesAndJoinsItsRing)
{
    ks_tedge *a = bare_te();
    ks_tedge *b = bare_te(a);
    // Both b and c go in just before a, so the ring reads a, b, c. The loop is handed only a and
    // has to reach the others by walking.
    ks_tedge *c = bare_te(a);
    ks_boundary *l1 = ks_bld_bnd(nullptr, nullptr, nullptr, 1, a);
    ASSERT_NE(l1, nullptr);
    EXPECT_EQ(l1->id, KS_BOUNDARY_ID);
    EXPECT_EQ(l1->next, l1);
    EXPECT_EQ(l1->prev, l1);
    EXPECT_EQ(l1->owner, nullptr);
    EXPECT_EQ(l1->btype, 1);
    EXPECT_EQ(l1->te0, a);
    EXPECT_EQ(l1->box, nullptr);
    for (ks_tedge *te : {a, b, c})
        EXPECT_EQ(te->owner, l1);

    ks_boundary *l2 = ks_bld_bnd(l1, nullptr, nullptr, -1, nullptr);
    ASSERT_NE(l2, nullptr);
    EXPECT_EQ(l2->te0, nullptr);
    EXPECT_EQ(ring(l1), (std::vector<ks_boundary *>{l1, l2}));
    // Given as prev, l1 gets l3 directly behind it, ahead of l2.
    ks_boundary *l3 = ks_bld_bnd(nullptr, l1, nullptr, 0, nullptr);
    EXPECT_EQ(ring(l1), (std::vector<ks_boundary *>{l1, l3, l2}));

    ks_ob *ob = l3;
    ks_delete(&ob);
    ob = l2;
    ks_delete(&ob);
    ob = l1;
    ks_delete(&ob); // with its edges
}

TEST(TopologyBuilders, BoundaryWalkStopsAtANullLinkAndAtAStrayCycle)
{
    // A chain a -> b -> (null).
    ks_tedge *a = bare_te();
    ks_tedge *b = bare_te(a);
    a->next = b;
    b->next = nullptr;
    ks_boundary *l = ks_bld_bnd(nullptr, nullptr, nullptr, 0, a);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(a->owner, l);
    EXPECT_EQ(b->owner, l);
    b->next = a;
    // The edges are used again below, so the loop must let go of them before it is deleted.
    l->te0 = nullptr;
    a->owner = b->owner = nullptr;

    // a -> b -> c -> b: the walk never comes back to a.
    ks_tedge *c = bare_te(a);
    // c was inserted between b and a, so keep is a.
    ks_tedge *keep = c->next;
    b->next = c;
    c->next = b;
    ks_boundary *l2 = ks_bld_bnd(nullptr, nullptr, nullptr, 0, a);
    ASSERT_NE(l2, nullptr);
    EXPECT_EQ(a->owner, l2);
    EXPECT_EQ(b->owner, l2);
    EXPECT_EQ(c->owner, l2);
    // Closes the ring a, b, c again; delete_te_ring needs a walk that passes through every edge.
    c->next = keep;
    l2->te0 = nullptr;
    for (ks_boundary *x : {l, l2}) {
        ks_ob *ob = x;
        ks_delete(&ob);
    }
    delete_te_ring(a);
}

TEST(TopologyBuilders, FaceTakesTheSurfaceAndOwnsItsLoops)
{
    ks_tedge *a = bare_te();
    ks_boundary *outer = ks_bld_bnd(nullptr, nullptr, nullptr, 0, a);
    // Only outer is passed to the face, so the hole gets its owner through the ring of loops.
    ks_boundary *hole = ks_bld_bnd(outer, nullptr, nullptr, 1, nullptr);
    ks_surface *srf = topotest::plane();
    ks_face *f = ks_bld_face(nullptr, nullptr, nullptr, srf, 1, 3, outer);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->id, KS_FACE_ID);
    EXPECT_EQ(f->next, f);
    EXPECT_EQ(f->prev, f);
    EXPECT_EQ(f->owner, nullptr);
    EXPECT_EQ(f->srf, srf);
    EXPECT_EQ(f->flipnorm, 1);
    EXPECT_EQ(f->ftype, 3);
    EXPECT_EQ(f->ob, outer);
    EXPECT_EQ(f->box, nullptr);
    EXPECT_EQ(outer->owner, f);
    EXPECT_EQ(hole->owner, f);
    EXPECT_EQ(a->owner->owner, f);

    ks_face *g = ks_bld_face(nullptr, f, nullptr, topotest::plane(), 0, 0, nullptr);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->ob, nullptr);
    ks_face *h = ks_bld_face(f, nullptr, nullptr, topotest::plane(), 0, 0, nullptr);
    EXPECT_EQ(ring(f), (std::vector<ks_face *>{f, g, h}));
    for (ks_face *x : {h, g, f}) {
        ks_ob *ob = x;
        ks_delete(&ob); // surface, loops and edges with it
    }
}

// A refused record leaves the rings, the twin and the caller's curves and
// surface as they were.
TEST(TopologyBuilders, RefusedRecordLinksNothing)
{
    ks_tedge *a = bare_te();
    ks_tedge *twin = bare_te();
    ks_boundary *l = ks_bld_bnd(nullptr, nullptr, nullptr, 0, a);
    ks_face *f = ks_bld_face(nullptr, nullptr, nullptr, topotest::plane(), 0, 0, l);
    ks_surface *srf = topotest::plane();
    ASSERT_TRUE(a && twin && l && f && srf);
    {
        KsCountingMemory mem;
        mem.refuse_allocations(true);
        // Each call names real neighbours, and the twin edge serves as twin here and as first edge
        // of the refused loop below, so a link made too early would show in the checks after the
        // block.
        EXPECT_EQ(ks_bld_te(a, nullptr, l, nullptr, 0, 0, -1, 0, nullptr, 0, twin), nullptr);
        EXPECT_EQ(ks_bld_bnd(l, nullptr, f, 1, twin), nullptr);
        EXPECT_EQ(ks_bld_face(f, nullptr, nullptr, srf, 0, 0, nullptr), nullptr);
        EXPECT_GT(mem.refusals(), 0);
        // Whatever was allocated before a refusal has been given back.
        EXPECT_EQ(mem.allocations(), mem.frees());
    }
    EXPECT_EQ(a->next, a);
    EXPECT_EQ(a->prev, a);
    EXPECT_EQ(twin->twin, nullptr);
    EXPECT_EQ(twin->owner, nullptr);
    EXPECT_EQ(l->next, l);
    EXPECT_EQ(f->next, f);
    ks_db_srf(&srf); // still the caller's
    ks_ob *ob = f;
    ks_delete(&ob);
    // The twin belongs to no loop, so deleting the face does not reach it.
    delete_te(twin);
}
