// Tessellation meshes: creation, release, the record pools, appending to
// the mesh's rings and numbering.
#include "tessellate/tss_mesh.h"

#include <climits>
#include <cstdint>
#include <cstring>

#include "core/hooks.h"
#include "object/model/generic.h"
#include "object/point/box.h"
#include "tessellate/tss_mesh_links_internal.h"

namespace {

// The block ring and the block size of one kind of record.
struct pool_kind {
    ks_tss_block **ring;
    int block;
};

void free_blocks(ks_tss_block **ring, size_t bytes)
{
    ks_tss_block *b = *ring;
    if (!b)
        return;
    b->prev->next = nullptr; // open the ring so the walk ends
    while (b) {
        ks_tss_block *next = b->next;
        ks_dal_mem(&b->records, static_cast<size_t>(b->capacity) * bytes);
        void *p = b;
        ks_dal_mem(&p, sizeof(ks_tss_block));
        b = next;
    }
    *ring = nullptr;
}

// Numbers a ring from its head until the walk comes back to the head or
// finds a missing link.  A ring that closes on a later member instead of on
// its head is caught by the power-of-two marks (Brent), so the walk ends on
// any ring shape; no count is trusted for it.
template <class R> int number_ring(R *head)
{
    if (!head)
        return 0;
    int k = 0;
    R *r = head;
    R *mark = head;
    long power = 1, steps = 0;
    for (;;) {
        r->flag = k++;
        r = r->next;
        if (!r || r == head || r == mark || k == INT_MAX)
            break;
        if (++steps == power) {
            mark = r;
            power *= 2;
            steps = 0;
        }
    }
    return k;
}

} // namespace

// A new block of `block` records of `bytes` bytes appended at the ring's
// tail; null when the block size is unusable or memory runs out (the ring
// is then as it was).  Out of line, so that taking a record from the block
// at hand, nearly every call, saves no registers.
__attribute__((noinline)) ks_tss_block *tss_link::new_block(ks_tss_block **ring, int block, size_t bytes)
{
    if (block < 1)
        return nullptr;
    const uint64_t array_bytes = static_cast<uint64_t>(block) * bytes;
    if (array_bytes > static_cast<uint64_t>(SIZE_MAX))
        return nullptr;
    auto *b = static_cast<ks_tss_block *>(ks_al_mem(sizeof(ks_tss_block)));
    if (!b)
        return nullptr;
    void *records = ks_al_mem(static_cast<size_t>(array_bytes));
    if (!records) {
        void *p = b;
        ks_dal_mem(&p, sizeof(ks_tss_block));
        return nullptr;
    }
    b->records = records;
    b->capacity = block;
    b->remaining = block;
    b->cursor = records;
    if (*ring) {
        b->next = *ring;
        b->prev = (*ring)->prev;
        (*ring)->prev->next = b;
        (*ring)->prev = b;
    } else {
        b->next = b->prev = b;
        *ring = b;
    }
    return b;
}

extern "C" {

KS_TSS_MESH *ks_tss_fetch_mesh(int poly_block, int edge_block, int vert_block)
{
    // A block of no records would make every fetch take a new block and
    // hand out memory beyond it.
    if (poly_block < 1 || edge_block < 1 || vert_block < 1)
        return nullptr;
    auto *mesh = static_cast<KS_TSS_MESH *>(ks_al_mem(sizeof(KS_TSS_MESH)));
    if (!mesh)
        return nullptr;
    auto *pool = static_cast<ks_tss_pool *>(ks_al_mem(sizeof(ks_tss_pool)));
    if (!pool) {
        void *p = mesh;
        ks_dal_mem(&p, sizeof(KS_TSS_MESH));
        return nullptr;
    }
    *pool = ks_tss_pool{};
    pool->poly_block = poly_block;
    pool->edge_block = edge_block;
    pool->vert_block = vert_block;
    *mesh = KS_TSS_MESH{};
    mesh->id = KS_TSS_MESH_ID;
    mesh->pool = pool;
    return mesh;
}

void ks_tss_return_mesh(KS_TSS_MESH **mesh)
{
    if (!mesh || !*mesh)
        return;
    KS_TSS_MESH *m = *mesh;
    if (m->object)
        ks_delete(&m->object);
    if (m->pool) {
        free_blocks(&m->pool->poly_blocks, sizeof(ks_tss_poly));
        free_blocks(&m->pool->edge_blocks, sizeof(ks_tss_edge));
        free_blocks(&m->pool->vert_blocks, sizeof(ks_tss_vert));
        void *p = m->pool;
        ks_dal_mem(&p, sizeof(ks_tss_pool));
    }
    ks_db_mmbox(&m->box, 3);
    void *p = m;
    ks_dal_mem(&p, sizeof(KS_TSS_MESH));
    *mesh = nullptr;
}

ks_tss_poly *ks_tss_fetch_poly(KS_TSS_MESH *mesh)
{
    return tss_link::fetch_poly(mesh);
}

ks_tss_edge *ks_tss_fetch_edge(KS_TSS_MESH *mesh)
{
    return tss_link::fetch_edge(mesh);
}

ks_tss_vert *ks_tss_fetch_vert(KS_TSS_MESH *mesh)
{
    return tss_link::fetch_vert(mesh);
}

ks_tss_poly *ks_tss_mesh_add_poly(KS_TSS_MESH *mesh, ks_tss_poly *poly) { return tss_link::mesh_add_poly(mesh, poly); }

ks_tss_edge *ks_tss_mesh_add_edge(KS_TSS_MESH *mesh, ks_tss_edge *edge) { return tss_link::mesh_add_edge(mesh, edge); }

ks_tss_vert *ks_tss_mesh_add_vert(KS_TSS_MESH *mesh, ks_tss_vert *vert) { return tss_link::mesh_add_vert(mesh, vert); }

int ks_tss_mesh_number_parts(KS_TSS_MESH *mesh)
{
    if (!mesh)
        return 0;
    number_ring(mesh->poly);
    number_ring(mesh->edge);
    return number_ring(mesh->vert);
}

} // extern "C"
