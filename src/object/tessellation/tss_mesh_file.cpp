// Class KS_TSS_MESH: the printout and the body in the object file.
#include <cstdint>
#include <cstring>

#include "object/model/finite_internal.h"
#include "core/hooks.h"
#include "object/file/print_internal.h"
#include "object/file/file_io.h"
#include "object/model/layer_operations.h"
#include "object/tessellation/tss_mesh_internal.h"

namespace ks {

namespace {

// ------------------------------------------------------------------ print

void print_number_or_null(const char *label, int has, int number)
{
    if (has)
        print_text("%s%d\n", label, number);
    else
        print_text("%sNULL\n", label);
}

void print_end(const char *label, const ks_tss_edge *e, int k)
{
    if (e->vert[k])
        print_text("%s%d (%g, %g)\n", label, e->vert[k]->flag, e->end[k].u, e->end[k].v);
    else
        print_text("%sNULL (%g, %g)\n", label, e->end[k].u, e->end[k].v);
}

// ------------------------------------------------------------ file body

// Numbers a record may refer to: 0 .. count - 1.
template <class R> bool numbered_within(const R *r, int count)
{
    return r && r->flag >= 0 && r->flag < count;
}

// The records of one kind that a read has taken so far, in order, are its
// blocks in ring order, each full but the last.  Blocks grow with what has
// been read (the first holds up to kFirstBlock records, each later one as
// many as were read before it), so a count in the header that the stream
// does not back costs at most twice the memory of what actually came.
constexpr int kFirstBlock = 1024;

int next_block_size(int taken, int count)
{
    const int want = taken > kFirstBlock ? taken : kFirstBlock;
    return count - taken < want ? count - taken : want;
}

template <class R> R *record_at(ks_tss_block *ring, int k)
{
    ks_tss_block *b = ring;
    if (!b)
        return nullptr;
    do {
        if (k < b->capacity)
            return static_cast<R *>(b->records) + k;
        k -= b->capacity;
        b = b->next;
    } while (b != ring);
    return nullptr;
}

// A growing array of ints through the memory hooks, for the numbers a read
// resolves only once every record is there.
class int_stash {
public:
    int_stash() = default;
    int_stash(const int_stash &) = delete;
    int_stash &operator=(const int_stash &) = delete;
    ~int_stash() { release(); }

    bool push(int v)
    {
        if (size_ == cap_) {
            const uint64_t cap = cap_ ? 2 * cap_ : 256;
            if (cap * sizeof(int) > static_cast<uint64_t>(SIZE_MAX))
                return false;
            int *grown = static_cast<int *>(ks_al_mem(static_cast<size_t>(cap * sizeof(int))));
            if (!grown)
                return false;
            if (size_)
                std::memcpy(grown, data_, static_cast<size_t>(size_ * sizeof(int)));
            release();
            data_ = grown;
            cap_ = cap;
        }
        data_[size_++] = v;
        return true;
    }
    int operator[](uint64_t i) const { return data_[i]; }

private:
    void release()
    {
        if (data_) {
            void *p = data_;
            ks_dal_mem(&p, static_cast<size_t>(cap_ * sizeof(int)));
        }
        data_ = nullptr;
        cap_ = 0;
    }
    int *data_ = nullptr;
    uint64_t size_ = 0, cap_ = 0;
};

bool read_int(FILE *stream, int *v) { return ks_fread_ints(v, 1, stream) == 1; }

bool in_range(int v, int lo, int hi) { return v >= lo && v <= hi; }

// The end records as the file holds them: u, v, s, t of the start and of
// the end.
void ends_out(const ks_tss_edge *e, double *d)
{
    for (int k = 0; k < 2; ++k) {
        d[4 * k] = e->end[k].u;
        d[4 * k + 1] = e->end[k].v;
        d[4 * k + 2] = e->end[k].s;
        d[4 * k + 3] = e->end[k].t;
    }
}

// True when the body of the mesh can be written and read back: counts and
// block sizes the reader takes, whole rings, every reference numbered
// within its count, no polygon rings claiming more edges than the mesh has,
// finite numbers.  The mesh must be numbered.
bool writable(const KS_TSS_MESH *m)
{
    const ks_tss_pool *pool = m->pool;
    if (!pool || pool->poly_block < 1 || pool->edge_block < 1 || pool->vert_block < 1)
        return false;
    const int P = m->num_poly, E = m->num_edge, V = m->num_vert;
    if (P < 0 || E < 0 || V < 0)
        return false;
    int64_t owned = 0;
    const ks_tss_poly *p = m->poly;
    for (int i = 0; i < P; ++i, p = p->next) {
        if (!p || p->num_edge < 0)
            return false;
        owned += p->num_edge;
        if (owned > E || (p->num_edge > 0 && !numbered_within(p->edge, E)))
            return false;
    }
    const ks_tss_edge *e = m->edge;
    for (int i = 0; i < E; ++i, e = e->next) {
        if (!e || !numbered_within(e->pnext, E) || (e->twin && !numbered_within(e->twin, E)) ||
            !numbered_within(e->vert[0], V) || !numbered_within(e->vert[1], V))
            return false;
        double d[8];
        ends_out(e, d);
        if (!all_finite(d, 8))
            return false;
    }
    const ks_tss_vert *v = m->vert;
    for (int i = 0; i < V; ++i, v = v->next)
        if (!v || !numbered_within(v->edge, E) || !all_finite(v->xyz, 3))
            return false;
    return true;
}

} // namespace

int tss_mesh_print(ks_ob *ob, int level)
{
    KS_TSS_MESH *m = as_tss_mesh(ob);
    print_text("Number of polygons:        %d\n", m->num_poly);
    print_text("Number of edges:           %d\n", m->num_edge);
    print_text("Number of vertices:        %d\n", m->num_vert);
    print_text("Maximum subdivision level: %d\n", m->max_level);
    if (level <= 1)
        return 0;
    ks__layer_operations()->ks_tss_mesh_number_parts(m);

    ks_tss_poly *p = m->poly;
    for (int i = 0; i < m->num_poly && p; ++i, p = p->next) {
        print_text("Polygon %d:\n", i);
        print_text("   Subdivision level:  %d\n", p->level);
        print_text("   Number of edges:    %d\n", p->num_edge);
        print_text("   Edges:             ");
        ks_tss_edge *e = p->edge;
        for (int j = 0; j < p->num_edge && e; ++j, e = e->pnext)
            print_text(" %d", e->flag);
        print_text("\n");
    }
    ks_tss_edge *e = m->edge;
    for (int i = 0; i < m->num_edge && e; ++i, e = e->next) {
        print_text("Edge %d:\n", i);
        print_number_or_null("   Next in polygon:     ", e->pnext != nullptr,
                             e->pnext ? e->pnext->flag : 0);
        print_number_or_null("   Previous in polygon: ", e->pprev != nullptr,
                             e->pprev ? e->pprev->flag : 0);
        print_text("   Along boundary:      %s\n", e->on_bnd ? "yes" : "no");
        print_number_or_null("   Owner polygon:       ", e->poly != nullptr,
                             e->poly ? e->poly->flag : 0);
        print_number_or_null("   Twin edge:           ", e->twin != nullptr,
                             e->twin ? e->twin->flag : 0);
        print_end("   Start vertex:        ", e, 0);
        print_end("   End vertex:          ", e, 1);
    }
    ks_tss_vert *v = m->vert;
    for (int i = 0; i < m->num_vert && v; ++i, v = v->next) {
        print_text("Vertex %d:\n", i);
        print_number_or_null("   First incident edge: ", v->edge != nullptr,
                             v->edge ? v->edge->flag : 0);
        print_text("   Position:            (%g, %g, %g)\n", v->xyz[0], v->xyz[1], v->xyz[2]);
    }
    return 0;
}

int tss_mesh_write(ks_ob *ob, FILE *stream)
{
    KS_TSS_MESH *m = as_tss_mesh(ob);
    ks__layer_operations()->ks_tss_mesh_number_parts(m);
    // Everything the reader would refuse is refused before the first byte.
    if (!writable(m))
        return -1;
    const int head[4] = {m->num_poly, m->num_edge, m->num_vert, m->max_level};
    if (ks_fwrite_ints(head, 4, stream) != 4)
        return -1;
    const ks_tss_poly *p = m->poly;
    for (int i = 0; i < m->num_poly; ++i, p = p->next) {
        const int item[3] = {p->level, p->num_edge, p->num_edge > 0 ? p->edge->flag : 0};
        const int n = p->num_edge > 0 ? 3 : 2;
        if (ks_fwrite_ints(item, n, stream) != n)
            return -1;
    }
    const ks_tss_edge *e = m->edge;
    for (int i = 0; i < m->num_edge; ++i, e = e->next) {
        const int item[5] = {e->pnext->flag, e->on_bnd, e->twin ? e->twin->flag + 1 : 0,
                             e->vert[0]->flag, e->vert[1]->flag};
        double d[8];
        ends_out(e, d);
        if (ks_fwrite_ints(item, 5, stream) != 5 || ks_fwrite_doubles(d, 8, stream) != 8)
            return -1;
    }
    const ks_tss_vert *v = m->vert;
    for (int i = 0; i < m->num_vert; ++i, v = v->next)
        if (ks_fwrite_ints(&v->edge->flag, 1, stream) != 1 ||
            ks_fwrite_doubles(v->xyz, 3, stream) != 3)
            return -1;
    const ks_tss_pool *pool = m->pool;
    const int blocks[3] = {pool->poly_block, pool->edge_block, pool->vert_block};
    return ks_fwrite_ints(blocks, 3, stream) == 3 ? 0 : -1;
}

int tss_mesh_read(FILE *stream, ks_ob *ob)
{
    KS_TSS_MESH *m = as_tss_mesh(ob);
    ks_tss_pool *pool = m->pool;
    // The numbers of the body are positions in the pools, so the read
    // starts from an empty mesh whose pools hold nothing yet.
    if (!pool || pool->poly_blocks || pool->edge_blocks || pool->vert_blocks || m->num_poly ||
        m->num_edge || m->num_vert)
        return -1;
    int head[4];
    if (ks_fread_ints(head, 4, stream) != 4)
        return -1;
    const int P = head[0], E = head[1], V = head[2];
    if (P < 0 || E < 0 || V < 0)
        return -1;
    m->max_level = head[3];

    // Polygons; each one's first edge is resolved once the edges are in.
    // Together their rings may not claim more edges than the mesh has.
    int_stash first;
    int64_t owned = 0;
    for (int i = 0; i < P; ++i) {
        int item[2];
        if (ks_fread_ints(item, 2, stream) != 2 || item[1] < 0)
            return -1;
        owned += item[1];
        int f = -1;
        if (owned > E || (item[1] > 0 && (!read_int(stream, &f) || !in_range(f, 0, E - 1))))
            return -1;
        pool->poly_block = next_block_size(i, P);
        ks_tss_poly *p = ks__layer_operations()->ks_tss_fetch_poly(m);
        if (!p || !first.push(f))
            return -1;
        p->level = item[0];
        p->num_edge = item[1];
        ks__layer_operations()->ks_tss_mesh_add_poly(m, p);
        p->flag = i;
    }

    // Edges; their references are resolved once everything is in.
    int_stash refs;
    for (int i = 0; i < E; ++i) {
        int item[5];
        double d[8];
        if (ks_fread_ints(item, 5, stream) != 5 || !in_range(item[0], 0, E - 1) ||
            !in_range(item[2], 0, E) || !in_range(item[3], 0, V - 1) ||
            !in_range(item[4], 0, V - 1) || ks_fread_doubles(d, 8, stream) != 8 ||
            !all_finite(d, 8))
            return -1;
        pool->edge_block = next_block_size(i, E);
        ks_tss_edge *e = ks__layer_operations()->ks_tss_fetch_edge(m);
        if (!e || !refs.push(item[0]) || !refs.push(item[2]) || !refs.push(item[3]) ||
            !refs.push(item[4]))
            return -1;
        e->on_bnd = item[1];
        for (int k = 0; k < 2; ++k) {
            e->end[k].u = d[4 * k];
            e->end[k].v = d[4 * k + 1];
            e->end[k].s = d[4 * k + 2];
            e->end[k].t = d[4 * k + 3];
        }
        ks__layer_operations()->ks_tss_mesh_add_edge(m, e);
        e->flag = i;
    }

    // Vertices, each with its incident edge.
    for (int i = 0; i < V; ++i) {
        int incident = 0;
        double xyz[3];
        if (!read_int(stream, &incident) || !in_range(incident, 0, E - 1) ||
            ks_fread_doubles(xyz, 3, stream) != 3 || !all_finite(xyz, 3))
            return -1;
        pool->vert_block = next_block_size(i, V);
        ks_tss_vert *v = ks__layer_operations()->ks_tss_fetch_vert(m);
        if (!v)
            return -1;
        v->edge = record_at<ks_tss_edge>(pool->edge_blocks, incident);
        for (int k = 0; k < 3; ++k)
            v->xyz[k] = xyz[k];
        ks__layer_operations()->ks_tss_mesh_add_vert(m, v);
        v->flag = i;
    }

    // Every number was checked against its count as it was read, so each
    // one names a record that is there.
    ks_tss_edge *e = m->edge;
    for (int i = 0; i < E; ++i, e = e->next) {
        const uint64_t at = 4 * static_cast<uint64_t>(i);
        ks_tss_edge *next = record_at<ks_tss_edge>(pool->edge_blocks, refs[at]);
        e->pnext = next;
        next->pprev = e;
        if (refs[at + 1] > 0)
            e->twin = record_at<ks_tss_edge>(pool->edge_blocks, refs[at + 1] - 1);
        e->vert[0] = record_at<ks_tss_vert>(pool->vert_blocks, refs[at + 2]);
        e->vert[1] = record_at<ks_tss_vert>(pool->vert_blocks, refs[at + 3]);
    }
    ks_tss_poly *p = m->poly;
    for (int i = 0; i < P; ++i, p = p->next) {
        if (p->num_edge <= 0)
            continue;
        p->edge = record_at<ks_tss_edge>(pool->edge_blocks, first[static_cast<uint64_t>(i)]);
        ks_tss_edge *x = p->edge;
        for (int j = 0; j < p->num_edge; ++j, x = x->pnext)
            x->poly = p;
    }

    int blocks[3];
    if (ks_fread_ints(blocks, 3, stream) != 3 || blocks[0] < 1 || blocks[1] < 1 || blocks[2] < 1)
        return -1;
    pool->poly_block = blocks[0];
    pool->edge_block = blocks[1];
    pool->vert_block = blocks[2];
    return 0;
}

} // namespace ks
