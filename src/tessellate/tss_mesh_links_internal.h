// The linking primitives of tessellation meshes as inline functions, for
// the builders' hot loops; the exported ks_tss_* functions of the same
// names are these.
#ifndef KS_TESSELLATE_TSS_MESH_LINKS_INTERNAL_H
#define KS_TESSELLATE_TSS_MESH_LINKS_INTERNAL_H

#include "tessellate/tss_eval_direct_internal.h"
#include "tessellate/tss_mesh.h"

namespace tss_link {

// ks_tss_edge_get_te_data: the edge's parameter-space ends, and when both
// ends name one trimming edge, that edge and the ends' curve parameters
// (the answer its on_bnd); else a null edge, zero parameters and 0.
inline int edge_te_data(const ks_tss_edge *edge, ks_ob **te, double *s0, double *t0, double *s1, double *t1,
                        double *uv0, double *uv1)
{
    *te = nullptr;
    *s0 = *t0 = *s1 = *t1 = 0.0;
    uv0[0] = edge->end[0].u;
    uv0[1] = edge->end[0].v;
    uv1[0] = edge->end[1].u;
    uv1[1] = edge->end[1].v;
    ks_ob *a = edge->end[0].obj;
    if (!a || a != edge->end[1].obj || tss_eval::id_of(a) != KS_TEDGE_ID)
        return 0;
    *te = a;
    *s0 = edge->end[0].s;
    *t0 = edge->end[0].t;
    *s1 = edge->end[1].s;
    *t1 = edge->end[1].t;
    return edge->on_bnd;
}

// Appends r at the tail of the ring headed by *head, linked through its
// Next and Prev links; the previous head, or null when r became the head of an
// empty ring.
template <class R, R *R::*Next, R *R::*Prev> inline R *append(R **head, R *r)
{
    if (!*head) {
        r->*Next = r->*Prev = r;
        *head = r;
        return nullptr;
    }
    R *h = *head;
    r->*Next = h;
    r->*Prev = h->*Prev;
    (h->*Prev)->*Next = r;
    h->*Prev = r;
    return h;
}

// ks_tss_mesh_add_poly, ks_tss_mesh_add_edge, ks_tss_mesh_add_vert.
inline ks_tss_poly *mesh_add_poly(KS_TSS_MESH *mesh, ks_tss_poly *poly)
{
    ++mesh->num_poly;
    return append<ks_tss_poly, &ks_tss_poly::next, &ks_tss_poly::prev>(&mesh->poly, poly);
}
inline ks_tss_edge *mesh_add_edge(KS_TSS_MESH *mesh, ks_tss_edge *edge)
{
    ++mesh->num_edge;
    return append<ks_tss_edge, &ks_tss_edge::next, &ks_tss_edge::prev>(&mesh->edge, edge);
}
inline ks_tss_vert *mesh_add_vert(KS_TSS_MESH *mesh, ks_tss_vert *vert)
{
    ++mesh->num_vert;
    return append<ks_tss_vert, &ks_tss_vert::next, &ks_tss_vert::prev>(&mesh->vert, vert);
}

// ks_tss_poly_add_edge: edge into poly's ring before `before` (at the
// ring's tail when null); the polygon's first edge stays.
inline void poly_add_edge(ks_tss_poly *poly, ks_tss_edge *edge, ks_tss_edge *before)
{
    ++poly->num_edge;
    if (before) {
        ks_tss_edge *h = before;
        append<ks_tss_edge, &ks_tss_edge::pnext, &ks_tss_edge::pprev>(&h, edge);
    } else {
        append<ks_tss_edge, &ks_tss_edge::pnext, &ks_tss_edge::pprev>(&poly->edge, edge);
    }
    edge->poly = poly;
}

// ks_tss_edge_extract_from_poly: the edge before it, null when the ring
// emptied (or was empty).
inline ks_tss_edge *edge_extract_from_poly(ks_tss_poly *poly, ks_tss_edge *edge)
{
    if (poly->num_edge == 0 || !poly->edge)
        return nullptr;
    if (poly->num_edge == 1) {
        poly->num_edge = 0;
        poly->edge = nullptr;
        return nullptr;
    }
    ks_tss_edge *before = edge->pprev;
    if (poly->edge == edge)
        poly->edge = edge->pnext;
    edge->pprev->pnext = edge->pnext;
    edge->pnext->pprev = edge->pprev;
    edge->pnext = edge->pprev = edge;
    --poly->num_edge;
    return before;
}

// ks_tss_edge_set_vert, ks_tss_edge_set_twin, ks_tss_edge_copy_vert_data.
inline void edge_set_vert(ks_tss_edge *edge, int index, ks_tss_vert *vert)
{
    edge->vert[index] = vert;
    if (vert)
        vert->edge = edge;
}
inline void edge_set_twin(ks_tss_edge *edge, ks_tss_edge *twin)
{
    edge->twin = twin;
    if (twin)
        twin->twin = edge;
}
inline void edge_copy_vert_data(ks_tss_edge *src, int i, ks_tss_edge *dst, int j)
{
    edge_set_vert(dst, j, src->vert[i]);
    dst->end[j] = src->end[i];
}

} // namespace tss_link

#endif
