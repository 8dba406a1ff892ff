// Tessellation meshes: the ring primitives, the record accessors and the
// linking helpers the builders work through.
#include "tessellate/tss_mesh.h"

#include "object/model/class_registry.h"
#include "object/surface/surface_record.h"
#include "object/topology/topology_records.h"
#include "tessellate/tss_eval_direct_internal.h"
#include "tessellate/tss_mesh_links_internal.h"

namespace {

// Link access for the rings: the mesh rings use next / prev, the polygon's
// edge ring pnext / pprev.
template <class R> struct ring_links {
    // Returning a reference to the link lets the ring templates both read it and assign through
    // it.
    static R *&next(R *r) { return r->next; }
    static R *&prev(R *r) { return r->prev; }
};
// An edge sits in two rings at once through separate link pairs, so the same templates serve both.
// The policy passed as L decides which ring changes; the other pair is left untouched.
struct poly_ring_links {
    static ks_tss_edge *&next(ks_tss_edge *e) { return e->pnext; }
    static ks_tss_edge *&prev(ks_tss_edge *e) { return e->pprev; }
};

// The old links of r are overwritten unread, so a record still in a ring of the same link pair
// must be unlinked first, or its former neighbours keep pointing at it.
template <class L, class R> R *add_to_loop(R **head, R *r)
{
    if (!*head) {
        L::next(r) = L::prev(r) = r;
        *head = r;
        return nullptr;
    }
    R *h = *head;
    L::next(r) = h;
    // The old tail is reachable only through the head's prev, so that link is redirected last.
    // Adding D to the ring A, B, C with head A gives D.next = A, D.prev = C, C.next = D and then
    // A.prev = D. With a single member the head is its own tail, and both its links end at r.
    L::prev(r) = L::prev(h);
    L::next(L::prev(h)) = r;
    L::prev(h) = r;
    return h;
}

// Unlinks r from its ring and links it to itself.
template <class L, class R> void unlink(R *r)
{
    // The neighbours are joined while r's links still name them; linking r to itself first would
    // lose both.
    L::next(L::prev(r)) = L::next(r);
    L::prev(L::next(r)) = L::prev(r);
    L::next(r) = L::prev(r) = r;
}

template <class L, class R> R *extract_head(R **head)
{
    R *h = *head;
    if (!h)
        return nullptr;
    // The successor is read before unlinking, because afterwards the next link of h points at h
    // itself.
    R *n = L::next(h);
    if (n == h) {
        *head = nullptr;
        return h;
    }
    unlink<L>(h);
    *head = n;
    return h;
}

// The record must be a member of the ring at *head, which is not checked. A record linked to
// itself is taken for the last member, so the head and count are cleared without comparing it with
// the head.
template <class R> void extract_from_mesh(R *r, R **head, int *count)
{
    if (!*head || !r)
        return;
    if (r->next == r) {
        *count = 0;
        *head = nullptr;
        return;
    }
    // The head moves on before the unlinking; afterwards r->next would be r and the head would
    // stay on the removed record.
    if (*head == r)
        *head = r->next;
    // Only next / prev change here, so an extracted edge remains in its polygon's pnext / pprev
    // ring until it is taken out of that as well.
    unlink<ring_links<R>>(r);
    --*count;
}

} // namespace

extern "C" {

// Neighbours are not relinked, so the polygon has to be out of its ring before this call.
void ks_tss_return_poly(ks_tss_poly **poly)
{
    if (!poly || !*poly)
        return;
    (*poly)->next = (*poly)->prev = *poly;
    *poly = nullptr;
}

void ks_tss_return_edge(ks_tss_edge **edge)
{
    if (!edge || !*edge)
        return;
    ks_tss_edge *e = *edge;
    // Both pairs are reset without touching neighbours, so the edge must already have left the
    // mesh ring and its polygon's ring.
    e->next = e->prev = e->pnext = e->pprev = e;
    *edge = nullptr;
}

void ks_tss_return_vert(ks_tss_vert **vert)
{
    if (!vert || !*vert)
        return;
    (*vert)->next = (*vert)->prev = *vert;
    *vert = nullptr;
}

ks_tss_poly *ks_tss_poly_add_to_loop(ks_tss_poly **head, ks_tss_poly *poly)
{
    return add_to_loop<ring_links<ks_tss_poly>>(head, poly);
}

ks_tss_vert *ks_tss_vert_add_to_loop(ks_tss_vert **head, ks_tss_vert *vert)
{
    return add_to_loop<ring_links<ks_tss_vert>>(head, vert);
}

ks_tss_edge *ks_tss_edge_add_to_gen_loop(ks_tss_edge **head, ks_tss_edge *edge)
{
    return add_to_loop<ring_links<ks_tss_edge>>(head, edge);
}

// Only the links and the head change: the polygon's edge count and the edge's owner are not set
// here, unlike in ks_tss_poly_add_edge.
ks_tss_edge *ks_tss_edge_add_to_poly_loop(ks_tss_edge **head, ks_tss_edge *edge)
{
    return add_to_loop<poly_ring_links>(head, edge);
}

// This knows only the head pointer, so popping straight from a mesh's ring leaves the mesh's count
// too high; ks_tss_poly_extract_from_mesh keeps the two in step.
ks_tss_poly *ks_tss_poly_extract_from_loop(ks_tss_poly **head)
{
    return extract_head<ring_links<ks_tss_poly>>(head);
}

ks_tss_edge *ks_tss_edge_extract_from_loop(ks_tss_edge **head)
{
    return extract_head<ring_links<ks_tss_edge>>(head);
}

ks_tss_vert *ks_tss_vert_extract_from_loop(ks_tss_vert **head)
{
    return extract_head<ring_links<ks_tss_vert>>(head);
}

void ks_tss_poly_add_edge(ks_tss_poly *poly, ks_tss_edge *edge, ks_tss_edge *before)
{
    tss_link::poly_add_edge(poly, edge, before);
}

void ks_tss_poly_extract_from_mesh(ks_tss_poly *poly, KS_TSS_MESH *mesh)
{
    extract_from_mesh(poly, &mesh->poly, &mesh->num_poly);
}

void ks_tss_edge_extract_from_mesh(ks_tss_edge *edge, KS_TSS_MESH *mesh)
{
    extract_from_mesh(edge, &mesh->edge, &mesh->num_edge);
}

void ks_tss_vert_extract_from_mesh(ks_tss_vert *vert, KS_TSS_MESH *mesh)
{
    extract_from_mesh(vert, &mesh->vert, &mesh->num_vert);
}

ks_tss_edge *ks_tss_edge_extract_from_poly(ks_tss_poly *poly, ks_tss_edge *edge)
{
    return tss_link::edge_extract_from_poly(poly, edge);
}

int ks_tss_mesh_get_num_poly(KS_TSS_MESH *mesh) { return mesh->num_poly; }
int ks_tss_mesh_get_num_edge(KS_TSS_MESH *mesh) { return mesh->num_edge; }
int ks_tss_mesh_get_num_vert(KS_TSS_MESH *mesh) { return mesh->num_vert; }
ks_tss_poly *ks_tss_mesh_first_poly(KS_TSS_MESH *mesh) { return mesh->poly; }
// The ring is circular, so a walk ends on returning to the first polygon, not on null.
ks_tss_poly *ks_tss_mesh_next_poly(ks_tss_poly *poly) { return poly->next; }
ks_tss_poly *ks_tss_mesh_prev_poly(ks_tss_poly *poly) { return poly->prev; }
ks_tss_edge *ks_tss_mesh_first_edge(KS_TSS_MESH *mesh) { return mesh->edge; }
ks_tss_edge *ks_tss_mesh_next_edge(ks_tss_edge *edge) { return edge->next; }
ks_tss_edge *ks_tss_mesh_prev_edge(ks_tss_edge *edge) { return edge->prev; }
int ks_tss_poly_get_num_edge(ks_tss_poly *poly) { return poly->num_edge; }
ks_tss_edge *ks_tss_poly_first_edge(ks_tss_poly *poly) { return poly->edge; }
ks_tss_edge *ks_tss_poly_next_edge(ks_tss_edge *edge) { return edge->pnext; }
ks_tss_edge *ks_tss_poly_prev_edge(ks_tss_edge *edge) { return edge->pprev; }
// ks_tss_mesh_number_parts writes its numbers into this same field, so marks set here do not
// survive a numbering.
void ks_tss_poly_set_flag(ks_tss_poly *poly, int flag) { poly->flag = flag; }
int ks_tss_poly_get_flag(ks_tss_poly *poly) { return poly->flag; }
void ks_tss_edge_set_flag(ks_tss_edge *edge, int flag) { edge->flag = flag; }
int ks_tss_edge_get_flag(ks_tss_edge *edge) { return edge->flag; }
void ks_tss_vert_set_flag(ks_tss_vert *vert, int flag) { vert->flag = flag; }
int ks_tss_vert_get_flag(ks_tss_vert *vert) { return vert->flag; }

void ks_tss_vert_set_xyz(ks_tss_vert *vert, const double *xyz)
{
    vert->xyz[0] = xyz[0];
    vert->xyz[1] = xyz[1];
    vert->xyz[2] = xyz[2];
}

void ks_tss_vert_get_xyz(ks_tss_vert *vert, double *xyz)
{
    xyz[0] = vert->xyz[0];
    xyz[1] = vert->xyz[1];
    xyz[2] = vert->xyz[2];
}

ks_tss_vert *ks_tss_edge_get_vert(ks_tss_edge *edge, int index) { return edge->vert[index]; }

void ks_tss_edge_set_vert(ks_tss_edge *edge, int index, ks_tss_vert *vert)
{
    tss_link::edge_set_vert(edge, index, vert);
}

void ks_tss_edge_set_twin(ks_tss_edge *edge, ks_tss_edge *twin) { tss_link::edge_set_twin(edge, twin); }

void ks_tss_edge_copy_vert_data(ks_tss_edge *src, int i, ks_tss_edge *dst, int j)
{
    tss_link::edge_copy_vert_data(src, i, dst, j);
}

int ks_tss_edge_get_te_data(ks_tss_edge *edge, ks_ob **te, double *s0, double *t0, double *s1,
                            double *t1, double *uv0, double *uv1)
{
    return tss_link::edge_te_data(edge, te, s0, t0, s1, t1, uv0, uv1);
}

void ks_tss_get_srf_face(ks_ob *obj, ks_face **face, ks_surface **srf)
{
    *face = nullptr;
    *srf = nullptr;
    // The object's id decides the downcast, so each pointer is cast only to the record type its id
    // names.
    switch (ks_id_object(obj)) {
    case KS_SURFACE_ID:
        *srf = static_cast<ks_surface *>(obj);
        break;
    case KS_FACE_ID:
        *face = static_cast<ks_face *>(obj);
        *srf = (*face)->srf;
        break;
    default:
        break;
    }
}

} // extern "C"
