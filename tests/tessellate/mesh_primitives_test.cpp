// Mesh primitives: rings, polygon edge rings, extraction, accessors,
// linking helpers, queries and the vertex attribute slots.
#include <gtest/gtest.h>

#include <vector>

#include "ks_test.h"
#include "object/model/generic.h"
#include "surface_fixtures.h"
#include "tessellate/tss_eval_context.h"
#include "tessellate/tss_mesh.h"
#include "object/topology/topology_records.h"

namespace {

struct MeshPtr {
    // The destructor hands the mesh back even when an ASSERT leaves the test early. A copy of this
    // holder would return the same mesh twice.
    KS_TSS_MESH *m = ks_tss_fetch_mesh(4, 4, 4);
    ~MeshPtr() { ks_tss_return_mesh(&m); }
};

// The members of a ring from its head by next, stopping after n steps.
template <class R> std::vector<R *> walk(R *head, int n = 100)
{
    // The step limit keeps a ring that never comes back to its head from looping for ever; the
    // list then has up to n entries and fails the comparison with the expected members. A null
    // head gives an empty list.
    std::vector<R *> out;
    for (R *r = head; r && n-- > 0; r = r->next) {
        out.push_back(r);
        if (r->next == head)
            break;
    }
    return out;
}

// Both directions consistent: r->next->prev == r for every member.
template <class R> bool linked_both_ways(R *head)
{
    // Walking by next alone would miss a wrong prev link, so both directions are compared. An
    // empty ring counts as linked.
    for (R *r : walk(head))
        if (r->next->prev != r || r->prev->next != r)
            return false;
    return true;
}

TEST(TssMeshPrimitives, RingAddAndExtract)
{
    MeshPtr mp;
    ks_tss_poly *a = ks_tss_fetch_poly(mp.m), *b = ks_tss_fetch_poly(mp.m), *c = ks_tss_fetch_poly(mp.m);
    ks_tss_poly *head = nullptr;
    // The add functions answer the head as it was before the call: null for the first member, then
    // a each time, because later members go to the tail and leave the head in place.
    EXPECT_EQ(ks_tss_poly_add_to_loop(&head, a), nullptr) << "empty ring answers null";
    EXPECT_EQ(head, a);
    EXPECT_TRUE(a->next == a && a->prev == a);
    EXPECT_EQ(ks_tss_poly_add_to_loop(&head, b), a);
    EXPECT_EQ(ks_tss_poly_add_to_loop(&head, c), a);
    EXPECT_EQ(walk(head), (std::vector<ks_tss_poly *>{a, b, c})) << "added at the tail";
    EXPECT_TRUE(linked_both_ways(head));
    // Extraction takes the head itself, moves the head to the next member and leaves the removed
    // record as a ring of one, ready to be added elsewhere.
    EXPECT_EQ(ks_tss_poly_extract_from_loop(&head), a);
    EXPECT_TRUE(a->next == a && a->prev == a);
    EXPECT_EQ(head, b);
    EXPECT_EQ(walk(head), (std::vector<ks_tss_poly *>{b, c}));
    EXPECT_EQ(ks_tss_poly_extract_from_loop(&head), b);
    EXPECT_EQ(ks_tss_poly_extract_from_loop(&head), c);
    EXPECT_EQ(head, nullptr);
    // Extracting from an empty ring answers null and is no error, so a caller can drain a ring
    // until it gets null.
    EXPECT_EQ(ks_tss_poly_extract_from_loop(&head), nullptr);

    // The vertex and the two edge rings behave alike; the polygon ring of
    // edges uses pnext / pprev and leaves next / prev alone.
    ks_tss_vert *v1 = ks_tss_fetch_vert(mp.m), *v2 = ks_tss_fetch_vert(mp.m);
    ks_tss_vert *vh = nullptr;
    EXPECT_EQ(ks_tss_vert_add_to_loop(&vh, v1), nullptr);
    EXPECT_EQ(ks_tss_vert_add_to_loop(&vh, v2), v1);
    EXPECT_EQ(ks_tss_vert_extract_from_loop(&vh), v1);
    EXPECT_EQ(vh, v2);
    ks_tss_edge *e1 = ks_tss_fetch_edge(mp.m), *e2 = ks_tss_fetch_edge(mp.m);
    // The same two edges go into both rings in opposite order, e1 first in one and e2 first in the
    // other, so each ring has its own head.
    ks_tss_edge *gh = nullptr, *ph = nullptr;
    EXPECT_EQ(ks_tss_edge_add_to_gen_loop(&gh, e1), nullptr);
    EXPECT_EQ(ks_tss_edge_add_to_gen_loop(&gh, e2), e1);
    EXPECT_EQ(ks_tss_edge_add_to_poly_loop(&ph, e2), nullptr);
    EXPECT_EQ(ks_tss_edge_add_to_poly_loop(&ph, e1), e2);
    EXPECT_TRUE(e1->next == e2 && e2->next == e1);
    EXPECT_TRUE(e2->pnext == e1 && e1->pnext == e2 && e1->pprev == e2);
    EXPECT_EQ(ks_tss_edge_extract_from_loop(&gh), e1);
    EXPECT_TRUE(e1->next == e1 && e1->pnext == e2) << "the polygon ring is left alone";
}

TEST(TssMeshPrimitives, PolygonEdgeRing)
{
    MeshPtr mp;
    ks_tss_poly *p = ks_tss_fetch_poly(mp.m);
    ks_tss_edge *e[4];
    for (auto &x : e)
        x = ks_tss_fetch_edge(mp.m);
    // The third argument is the edge to insert before; null appends. The call also counts the edge
    // and sets its poly.
    ks_tss_poly_add_edge(p, e[0], nullptr);
    EXPECT_EQ(p->num_edge, 1);
    EXPECT_EQ(p->edge, e[0]);
    EXPECT_TRUE(e[0]->pnext == e[0] && e[0]->pprev == e[0]);
    EXPECT_EQ(e[0]->poly, p);
    ks_tss_poly_add_edge(p, e[1], nullptr);
    ks_tss_poly_add_edge(p, e[2], e[1]); // before e[1]: e0 e2 e1
    // In a ring, the place before the first edge is also the place after the last. Since p->edge
    // does not move, e[3] ends up last: e0 e2 e1 e3.
    ks_tss_poly_add_edge(p, e[3], e[0]); // before the first: at the tail
    EXPECT_EQ(p->num_edge, 4);
    EXPECT_EQ(p->edge, e[0]);
    std::vector<ks_tss_edge *> order;
    // The loop is bounded by the number collected, as following the ring never reaches a null.
    for (ks_tss_edge *x = p->edge; order.size() < 4; x = ks_tss_poly_next_edge(x))
        order.push_back(x);
    EXPECT_EQ(order, (std::vector<ks_tss_edge *>{e[0], e[2], e[1], e[3]}));
    EXPECT_EQ(ks_tss_poly_prev_edge(e[0]), e[3]);
    for (auto *x : e)
        EXPECT_EQ(x->poly, p);

    // Extraction answers the edge before; the first edge moves on.
    EXPECT_EQ(ks_tss_edge_extract_from_poly(p, e[2]), e[0]);
    EXPECT_TRUE(e[2]->pnext == e[2] && e[2]->pprev == e[2]);
    // Only the links and the count change on extraction; a caller that moves the edge elsewhere
    // has to deal with its old poly itself.
    EXPECT_EQ(e[2]->poly, p) << "owner left unchanged";
    // With e2 gone the ring is e0 e1 e3, so the edge before e0 is e3, and the polygon's first edge
    // moves on to e1.
    EXPECT_EQ(ks_tss_edge_extract_from_poly(p, e[0]), e[3]);
    EXPECT_EQ(p->edge, e[1]);
    EXPECT_EQ(p->num_edge, 2);
    EXPECT_EQ(ks_tss_edge_extract_from_poly(p, e[1]), e[3]);
    EXPECT_EQ(ks_tss_edge_extract_from_poly(p, e[3]), nullptr) << "the last edge";
    EXPECT_EQ(p->num_edge, 0);
    EXPECT_EQ(p->edge, nullptr);
    // e[3] still names p as its owner, yet a second extraction must not take the count below zero.
    EXPECT_EQ(ks_tss_edge_extract_from_poly(p, e[3]), nullptr) << "no edges";
    EXPECT_EQ(p->num_edge, 0);
}

TEST(TssMeshPrimitives, ExtractFromMesh)
{
    MeshPtr mp;
    KS_TSS_MESH *m = mp.m;
    ks_tss_poly *only = ks_tss_fetch_poly(m);
    // Fetching a record does not enter it in the mesh's ring or count; ks_tss_mesh_add_poly does
    // that. So the mesh is still empty here, and the count must stay 0.
    ks_tss_poly_extract_from_mesh(only, m); // empty mesh: nothing
    EXPECT_EQ(m->num_poly, 0);
    ks_tss_mesh_add_poly(m, only);
    // A null polygon is ignored, even when the mesh has one to lose.
    ks_tss_poly_extract_from_mesh(nullptr, m);
    EXPECT_EQ(m->num_poly, 1);
    ks_tss_poly_extract_from_mesh(only, m);
    EXPECT_EQ(m->num_poly, 0);
    EXPECT_EQ(m->poly, nullptr);

    ks_tss_vert *v[3];
    for (auto &x : v) {
        x = ks_tss_fetch_vert(m);
        ks_tss_mesh_add_vert(m, x);
    }
    // Head and non-head are tried apart because only removing the head has to change m->vert.
    ks_tss_vert_extract_from_mesh(v[0], m); // the head: head moves on
    EXPECT_EQ(m->num_vert, 2);
    EXPECT_EQ(m->vert, v[1]);
    EXPECT_TRUE(v[0]->next == v[0] && v[0]->prev == v[0]);
    EXPECT_EQ(walk(m->vert), (std::vector<ks_tss_vert *>{v[1], v[2]}));
    ks_tss_vert_extract_from_mesh(v[2], m); // not the head
    EXPECT_EQ(m->vert, v[1]);
    EXPECT_EQ(m->num_vert, 1);
    EXPECT_TRUE(linked_both_ways(m->vert));

    ks_tss_edge *e1 = ks_tss_fetch_edge(m), *e2 = ks_tss_fetch_edge(m);
    ks_tss_mesh_add_edge(m, e1);
    ks_tss_mesh_add_edge(m, e2);
    ks_tss_edge_extract_from_mesh(e2, m);
    EXPECT_EQ(m->num_edge, 1);
    EXPECT_EQ(m->edge, e1);
    EXPECT_EQ(ks_tss_mesh_get_num_edge(m), 1);
    EXPECT_EQ(ks_tss_mesh_first_edge(m), e1);

    // Returning a record points its links at itself and nulls the pointer.
    ks_tss_edge *r = e2;
    // Gives the record a link to another edge, so that the check after its return shows the link
    // being reset.
    r->pnext = e1;
    ks_tss_return_edge(&r);
    EXPECT_EQ(r, nullptr);
    // e2 is read after it was handed back, which relies on the mesh keeping the record's memory; r
    // was a separate copy of the pointer and is the one set to null.
    EXPECT_TRUE(e2->next == e2 && e2->pnext == e2 && e2->pprev == e2);
    // The record was extracted from the mesh before being returned, so no ring still leads to it.
    ks_tss_poly *rp = only;
    ks_tss_return_poly(&rp);
    EXPECT_EQ(rp, nullptr);
    ks_tss_vert *rv = v[0];
    ks_tss_return_vert(&rv);
    EXPECT_EQ(rv, nullptr);
}

TEST(TssMeshPrimitives, AccessorsAndLinkingHelpers)
{
    MeshPtr mp;
    KS_TSS_MESH *m = mp.m;
    ks_tss_poly *p = ks_tss_fetch_poly(m), *q = ks_tss_fetch_poly(m);
    ks_tss_mesh_add_poly(m, p);
    ks_tss_mesh_add_poly(m, q);
    EXPECT_EQ(ks_tss_mesh_get_num_poly(m), 2);
    EXPECT_EQ(ks_tss_mesh_first_poly(m), p);
    // In a ring of two, the next and the previous polygon are the same one.
    EXPECT_EQ(ks_tss_mesh_next_poly(p), q);
    EXPECT_EQ(ks_tss_mesh_prev_poly(p), q);
    ks_tss_poly_set_flag(p, 7);
    EXPECT_EQ(ks_tss_poly_get_flag(p), 7);

    ks_tss_vert *a = ks_tss_fetch_vert(m), *b = ks_tss_fetch_vert(m);
    // The attribute slots a fetched vertex starts with.
    EXPECT_EQ(a->attr_d[0], 0.0);
    EXPECT_EQ(a->attr_d[2], 0.0);
    // This slot starts at -1.0e7 and not at zero, so code that reads it cannot take zero to mean
    // untouched.
    EXPECT_EQ(a->attr_d[3], -1.0e7);
    EXPECT_EQ(a->attr_d[5], 0.0);
    EXPECT_EQ(a->attr_p[0], nullptr);
    EXPECT_EQ(a->attr_p[1], nullptr);
    const double X[3] = {1.5, -2, 3};
    double Y[3];
    ks_tss_vert_set_xyz(a, X);
    ks_tss_vert_get_xyz(a, Y);
    EXPECT_TRUE(Y[0] == 1.5 && Y[1] == -2 && Y[2] == 3);
    ks_tss_vert_set_flag(a, 3);
    EXPECT_EQ(ks_tss_vert_get_flag(a), 3);
    ks_tss_mesh_add_vert(m, a);
    ks_tss_mesh_add_vert(m, b);
    EXPECT_EQ(ks_tss_mesh_get_num_vert(m), 2);

    ks_tss_edge *e = ks_tss_fetch_edge(m), *f = ks_tss_fetch_edge(m), *g = ks_tss_fetch_edge(m);
    ks_tss_edge_set_flag(e, 9);
    EXPECT_EQ(ks_tss_edge_get_flag(e), 9);
    ks_tss_edge_set_vert(e, 0, a);
    ks_tss_edge_set_vert(e, 1, b);
    EXPECT_EQ(ks_tss_edge_get_vert(e, 0), a);
    EXPECT_EQ(ks_tss_edge_get_vert(e, 1), b);
    // Setting an edge's vertex also points the vertex back at that edge.
    EXPECT_EQ(a->edge, e);
    ks_tss_edge_set_twin(e, f);
    // One call links both edges, so the twin relation cannot be left half made.
    EXPECT_TRUE(e->twin == f && f->twin == e);
    // With a null twin there is no second edge to link, and only g changes.
    ks_tss_edge_set_twin(g, nullptr);
    EXPECT_EQ(g->twin, nullptr);

    e->end[1] = ks_tss_end{nullptr, 0.25, 0.5, 1.0, 2.0};
    // Copies end 1 of e onto end 0 of g, the vertex as well as the parameters. The vertex's own
    // edge pointer follows the latest assignment: b->edge was e and becomes g.
    ks_tss_edge_copy_vert_data(e, 1, g, 0);
    EXPECT_EQ(g->vert[0], b);
    EXPECT_EQ(b->edge, g);
    EXPECT_TRUE(g->end[0].u == 0.25 && g->end[0].v == 0.5 && g->end[0].s == 1.0 && g->end[0].t == 2.0);
    ks_tss_mesh_add_edge(m, e);
    // A lone edge is its own neighbour in both directions.
    EXPECT_EQ(ks_tss_mesh_next_edge(e), e);
    EXPECT_EQ(ks_tss_mesh_prev_edge(e), e);
    ks_tss_poly_add_edge(p, e, nullptr);
    EXPECT_EQ(ks_tss_poly_get_num_edge(p), 1);
    EXPECT_EQ(ks_tss_poly_first_edge(p), e);
}

TEST(TssMeshPrimitives, TrimmingEdgeDataOfAnEdge)
{
    MeshPtr mp;
    // These objects come from ks_create, not from the mesh, so the test deletes them itself;
    // returning the mesh's edge does not do it.
    ks_ob *te1 = ks_create(KS_TEDGE_ID), *te2 = ks_create(KS_TEDGE_ID);
    ASSERT_TRUE(te1 && te2);
    ks_tss_edge *e = ks_tss_fetch_edge(mp.m);
    e->on_bnd = 1;
    e->end[0] = ks_tss_end{te1, 0.1, 0.2, 0.3, 0.4};
    e->end[1] = ks_tss_end{te2, 0.5, 0.6, 0.7, 0.8};
    ks_ob *te = te1;
    // The outputs start at 9, and te at te1, so the zeros and the null expected below can only
    // come from the call.
    double s0 = 9, t0 = 9, s1 = 9, t1 = 9, uv0[2], uv1[2];
    // Ends on two trimming edges: 0, nothing, but both (u, v) filled.
    EXPECT_EQ(ks_tss_edge_get_te_data(e, &te, &s0, &t0, &s1, &t1, uv0, uv1), 0);
    EXPECT_EQ(te, nullptr);
    EXPECT_TRUE(s0 == 0 && t0 == 0 && s1 == 0 && t1 == 0);
    EXPECT_TRUE(uv0[0] == 0.1 && uv0[1] == 0.2 && uv1[0] == 0.5 && uv1[1] == 0.6);
    // One and the same trimming edge: on_bnd and its parameters.
    e->end[1].obj = te1;
    EXPECT_EQ(ks_tss_edge_get_te_data(e, &te, &s0, &t0, &s1, &t1, uv0, uv1), 1);
    EXPECT_EQ(te, te1);
    EXPECT_TRUE(s0 == 0.3 && t0 == 0.4 && s1 == 0.7 && t1 == 0.8);
    // With on_bnd cleared the answer is 0 though te is still found: the return value carries the
    // flag, and te alone tells whether both ends share a trimming edge.
    e->on_bnd = 0;
    EXPECT_EQ(ks_tss_edge_get_te_data(e, &te, &s0, &t0, &s1, &t1, uv0, uv1), 0);
    EXPECT_EQ(te, te1);
    // The same object that is no trimming edge: 0.
    ks_ob *face = ks_create(KS_FACE_ID);
    // on_bnd is set again so that the 0 below must come from the object's type and not from the
    // flag.
    e->end[0].obj = e->end[1].obj = face;
    e->on_bnd = 1;
    EXPECT_EQ(ks_tss_edge_get_te_data(e, &te, &s0, &t0, &s1, &t1, uv0, uv1), 0);
    EXPECT_EQ(te, nullptr);
    ks_delete(&face);
    ks_delete(&te1);
    ks_delete(&te2);
}

TEST(TssMeshPrimitives, SurfaceAndFaceOfAnObject)
{
    SurfacePtr s = srftest::unit_grid(2, 3);
    auto *face = static_cast<ks_face *>(ks_create(KS_FACE_ID));
    ASSERT_NE(face, nullptr);
    // The face only borrows the surface, which s goes on owning.
    face->srf = s.get();
    ks_ob *te = ks_create(KS_TEDGE_ID);
    // The value 1 is never dereferenced; it only shows that the call writes null where there is no
    // face or surface.
    ks_face *f = reinterpret_cast<ks_face *>(1);
    ks_surface *srf = reinterpret_cast<ks_surface *>(1);
    ks_tss_get_srf_face(s.get(), &f, &srf);
    EXPECT_TRUE(f == nullptr && srf == s.get());
    ks_tss_get_srf_face(face, &f, &srf);
    EXPECT_TRUE(f == face && srf == s.get());
    ks_tss_get_srf_face(te, &f, &srf);
    EXPECT_TRUE(f == nullptr && srf == nullptr);
    ks_tss_get_srf_face(nullptr, &f, &srf);
    EXPECT_TRUE(f == nullptr && srf == nullptr);

    // The evaluation context takes the same view and resets the cursor.
    ks_tss_obp obp;
    // Moves the cursor to the last node first, otherwise a reset to node0 could go unnoticed.
    s->node = s->noden;
    EXPECT_EQ(ks_tss_obp_init(s.get(), &obp), 0);
    EXPECT_TRUE(obp.obj == s.get() && obp.face == nullptr && obp.srf == s.get());
    EXPECT_EQ(s->node, s->node0);
    EXPECT_EQ(ks_tss_obp_init(face, &obp), 0);
    EXPECT_TRUE(obp.obj == face && obp.face == face && obp.srf == s.get());
    // An object without a surface still initialises with 0, so callers must look at obp.srf and
    // not rely on the return code.
    EXPECT_EQ(ks_tss_obp_init(te, &obp), 0);
    EXPECT_TRUE(obp.obj == te && obp.face == nullptr && obp.srf == nullptr);
    EXPECT_EQ(ks_tss_obp_cleanup(), 0);
    // Detaches the borrowed surface before the face is deleted, so that s stays its only owner and
    // releases it once.
    face->srf = nullptr;
    // ks_delete takes the address of a ks_ob pointer, which a ks_face pointer is not, hence the
    // copy.
    ks_ob *fo = face;
    ks_delete(&fo);
    ks_delete(&te);
}

TEST(TssMeshPrimitives, NumberingAnEmptyMeshAndOneWithRecords)
{
    MeshPtr mp;
    // An empty mesh has nothing to number and answers 0.
    EXPECT_EQ(ks_tss_mesh_number_parts(mp.m), 0);
    ks_tss_vert *v[5];
    for (auto &x : v) {
        // The mesh was fetched with sizes of 4, so the fifth vertex needs room beyond the first
        // block.
        x = ks_tss_fetch_vert(mp.m); // one more than a block
        ASSERT_NE(x, nullptr);
        ks_tss_mesh_add_vert(mp.m, x);
    }
    EXPECT_EQ(ks_tss_mesh_number_parts(mp.m), 5);
    // Numbers start at 0 and follow the ring, which is the order of adding. They are written into
    // flag, so any value kept there before is lost.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(v[i]->flag, i);
}

} // namespace
