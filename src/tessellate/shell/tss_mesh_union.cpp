/*
 * Joins several meshes into one by relinking their circular lists instead of copying records. A
 * first pass numbers the records of the inputs and totals them. Only when the totals fit an int
 * and the new mesh has been obtained does a second pass move the rings and pool blocks over and
 * release each input. A failure therefore comes before any ring has been touched.
 */
#include "tessellate/shell/tss_mesh_union.h"

#include <algorithm>
#include <climits>

namespace {

// Puts ring `from` (its head) at the tail of ring *head.
template <class R> void splice_ring(R **head, R *from)
{
    if (!from)
        return;
    if (!*head) {
        *head = from;
        return;
    }
    // Rings A B and C D become A B C D. Both tails are read first, since the links changed below
    // lead to them.
    R *tail = (*head)->prev;
    R *from_tail = from->prev;
    tail->next = from;
    from->prev = tail;
    from_tail->next = *head;
    (*head)->prev = from_tail;
}

// Numbers the ring from its head, starting at *n, for count members.
template <class R> void number_ring(R *head, int count, long long *n)
{
    R *r = head;
    for (int i = 0; r && i < count; ++i, r = r->next)
        r->flag = static_cast<int>((*n)++);
}

// A tenth of the total but at least 10: 40 records give 10, 250 give 25.
int block_size(long long n)
{
    return static_cast<int>(std::max<long long>(10, n / 10));
}

} // namespace

KS_TSS_MESH *ks_tss_mesh_union(int count, KS_TSS_MESH **mesh_array)
{
    if (count <= 0 || !mesh_array)
        return nullptr;
    long long np = 0, ne = 0, nv = 0;
    for (int i = 0; i < count; ++i) {
        KS_TSS_MESH *m = mesh_array[i];
        if (!m)
            continue;
        number_ring(m->poly, m->num_poly, &np);
        number_ring(m->edge, m->num_edge, &ne);
        number_ring(m->vert, m->num_vert, &nv);
    }
    if (np > INT_MAX || ne > INT_MAX || nv > INT_MAX)
        return nullptr;
    KS_TSS_MESH *out = ks_tss_fetch_mesh(block_size(np), block_size(ne), block_size(nv));
    if (!out)
        return nullptr;
    for (int i = 0; i < count; ++i) {
        KS_TSS_MESH *m = mesh_array[i];
        if (!m)
            continue;
        splice_ring(&out->poly, m->poly);
        splice_ring(&out->edge, m->edge);
        splice_ring(&out->vert, m->vert);
        out->max_level = std::max(out->max_level, m->max_level);
        m->poly = nullptr;
        m->edge = nullptr;
        m->vert = nullptr;
        m->num_poly = m->num_edge = m->num_vert = 0;
        // The blocks move along with the records, and the input forgets both before it is
        // released.
        if (m->pool) {
            splice_ring(&out->pool->poly_blocks, m->pool->poly_blocks);
            splice_ring(&out->pool->edge_blocks, m->pool->edge_blocks);
            splice_ring(&out->pool->vert_blocks, m->pool->vert_blocks);
            m->pool->poly_blocks = nullptr;
            m->pool->edge_blocks = nullptr;
            m->pool->vert_blocks = nullptr;
        }
        ks_tss_return_mesh(&mesh_array[i]);
    }
    out->num_poly = static_cast<int>(np);
    out->num_edge = static_cast<int>(ne);
    out->num_vert = static_cast<int>(nv);
    return out;
}
