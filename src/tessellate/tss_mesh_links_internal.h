// The linking primitives of tessellation meshes as inline functions, for
// the builders' hot loops; the exported ks_tss_* functions of the same
// names are these.
#ifndef KS_TESSELLATE_TSS_MESH_LINKS_INTERNAL_H
#define KS_TESSELLATE_TSS_MESH_LINKS_INTERNAL_H

#include <cstddef>
#include <cstring>
#include <initializer_list>

#include "tessellate/tss_eval_direct_internal.h"
#include "tessellate/tss_mesh.h"

namespace tss_link {

// A new block of `block` records of `bytes` bytes appended at the ring's
// tail (out of line); null when the block size is unusable or memory runs
// out (the ring is then as it was).
ks_tss_block *new_block(ks_tss_block **ring, int block, size_t bytes);

// How many records ahead of the one handed out take_record asks the cache
// for.
constexpr int kAhead = 4;

// Takes one record of `bytes` bytes from the ring: from the last block
// while it has any left, else from a new block of `block` records appended
// at the ring's tail.  Null when the block size is unusable or memory runs
// out (the ring is then as it was).
inline void *take_record(ks_tss_block **ring, int block, size_t bytes)
{
    ks_tss_block *current = *ring ? (*ring)->prev : nullptr;
    if (!current || current->remaining <= 0) {
        current = new_block(ring, block, bytes);
        if (!current)
            return nullptr;
    }
    --current->remaining;
    void *record = current->cursor;
    if (current->remaining > 0) {
        current->cursor = static_cast<unsigned char *>(record) + bytes;
        // Records are handed out in address order and cleared at once: the
        // lines of one a few records ahead are asked for now, so that
        // clearing it does not wait on memory (fresh blocks are not in the
        // cache).
        if (current->remaining > kAhead) {
            const unsigned char *ahead = static_cast<unsigned char *>(record) + kAhead * bytes;
            for (size_t off = 0; off < bytes; off += 64)
                __builtin_prefetch(ahead + off, 1);
        }
    }
    return record;
}

// Clears a record with plain stores of a zeroed record's bytes (an
// aggregate assignment becomes a string store whose start-up costs more
// than the record's few lines).
template <class R> inline void clear_record(R *r)
{
    static const R zero{};
    std::memcpy(static_cast<void *>(r), &zero, sizeof(R));
}

// ks_tss_fetch_poly, ks_tss_fetch_edge, ks_tss_fetch_vert inline.
inline ks_tss_poly *fetch_poly(KS_TSS_MESH *mesh)
{
    if (!mesh || !mesh->pool)
        return nullptr;
    ks_tss_pool *pool = mesh->pool;
    auto *p = static_cast<ks_tss_poly *>(take_record(&pool->poly_blocks, pool->poly_block, sizeof(ks_tss_poly)));
    if (!p)
        return nullptr;
    clear_record(p);
    p->next = p->prev = p;
    return p;
}
inline ks_tss_edge *fetch_edge(KS_TSS_MESH *mesh)
{
    if (!mesh || !mesh->pool)
        return nullptr;
    ks_tss_pool *pool = mesh->pool;
    auto *e = static_cast<ks_tss_edge *>(take_record(&pool->edge_blocks, pool->edge_block, sizeof(ks_tss_edge)));
    if (!e)
        return nullptr;
    clear_record(e);
    e->next = e->prev = e->pnext = e->pprev = e;
    return e;
}
inline ks_tss_vert *fetch_vert(KS_TSS_MESH *mesh)
{
    if (!mesh || !mesh->pool)
        return nullptr;
    ks_tss_pool *pool = mesh->pool;
    auto *v = static_cast<ks_tss_vert *>(take_record(&pool->vert_blocks, pool->vert_block, sizeof(ks_tss_vert)));
    if (!v)
        return nullptr;
    clear_record(v);
    v->next = v->prev = v;
    v->attr_d[3] = -1.0e7;
    return v;
}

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

// Swaps the diagonal e (C to A) of the triangles of e and its twin t into
// the diagonal between their far vertices.
inline void swap_diagonal(ks_tss_edge *e)
{
    ks_tss_edge *t = e->twin;
    ks_tss_poly *pe = e->poly, *pt = t->poly;
    ks_tss_edge *eA = e->pnext, *eB = eA->pnext; // A to B, B to C
    ks_tss_edge *tC = t->pnext, *tD = tC->pnext; // C to D, D to A
    ks_tss_vert *A = e->vert[1], *C = e->vert[0];
    edge_extract_from_poly(pe, eB);
    eB->pnext = eB->pprev = eB;
    edge_extract_from_poly(pt, tD);
    tD->pnext = tD->pprev = tD;
    poly_add_edge(pt, eB, tC);
    poly_add_edge(pe, tD, eA);
    edge_copy_vert_data(eA, 1, e, 0);
    edge_copy_vert_data(tD, 0, e, 1);
    edge_copy_vert_data(tC, 1, t, 0);
    edge_copy_vert_data(eB, 0, t, 1);
    A->edge = eA;
    C->edge = tC;
}

// A polygon left with two edges x and y collapses: the twins of x and y
// (either may be missing) are linked to each other, and both edges and the
// polygon leave the mesh.  The twins are handed back (where asked) for the
// caller to point its vertices at.
inline void collapse_two_edge_poly(KS_TSS_MESH *mesh, ks_tss_poly *p, ks_tss_edge **tx_out, ks_tss_edge **ty_out)
{
    ks_tss_edge *x = p->edge, *y = x->pnext;
    ks_tss_edge *tx = x->twin, *ty = y->twin;
    if (tx)
        tx->twin = ty;
    if (ty)
        ty->twin = tx;
    for (ks_tss_edge *z : {x, y}) {
        edge_extract_from_poly(p, z);
        ks_tss_edge_extract_from_mesh(z, mesh);
        ks_tss_return_edge(&z);
    }
    ks_tss_poly_extract_from_mesh(p, mesh);
    ks_tss_return_poly(&p);
    if (tx_out)
        *tx_out = tx;
    if (ty_out)
        *ty_out = ty;
}

} // namespace tss_link

#endif
