// Class KS_MESH: the class record, making, copying and deleting a mesh, ring
// access, its box and the maps.  Check, compare and print live in
// mesh_print.cpp.
#include <climits>
#include <cstdint>
#include <new>

#include "core/hooks.h"
#include "object/mesh/mesh.h"
#include "object/mesh/mesh_class_internal.h"
#include "object/mesh/mesh_vertex_internal.h"
#include "object/model/cached_box_internal.h"
#include "object/model/class_registration_internal.h"
#include "object/model/generic.h"
#include "object/point/box.h"
#include "object/topology/topology_ring_internal.h"

namespace {

using ks::as_mesh;

const ks_class_messages messages = {ks::mesh_check_messages, ks::mesh_compare_messages};

ks_ob *mesh_create()
{
    auto *m = static_cast<KS_MESH *>(ks_al_mem(sizeof(KS_MESH)));
    if (!m)
        return nullptr;
    m->id = KS_MESH_ID;
    m->vertex0 = nullptr;
    m->edge0 = nullptr;
    m->face0 = nullptr;
    m->box = nullptr;
    return m;
}

int mesh_destroy(ks_ob **ob)
{
    KS_MESH *m = as_mesh(*ob);
    ks_db_mmbox(&m->box, 3);
    // Delete the vertices one by one from the first; each vertex deletes
    // its edges and they their faces.  Each leaves the ring before it goes,
    // so no remaining vertex keeps a link to a freed one.
    bool closed = false;
    const long long n = ks::ring_members(m->vertex0, &closed);
    KS_MESHVERTEX *v = m->vertex0;
    m->vertex0 = nullptr;
    for (long long i = 0; i < n && v; ++i) {
        KS_MESHVERTEX *next = v->next != v ? v->next : nullptr;
        if (v->next)
            v->next->prev = v->prev;
        if (v->prev)
            v->prev->next = v->next;
        v->next = v->prev = v;
        ks_ob *gone = v;
        ks_delete(&gone);
        v = next;
    }
    ks_dal_mem(ob, sizeof(KS_MESH));
    return 0;
}

// A table of n element pointers, on the stack up to kStackEntries.
constexpr long long kStackEntries = 1024;

template <class T> struct table {
    T *local[kStackEntries];
    T **at = local;
    size_t bytes = 0;
    bool make(long long n)
    {
        if (n <= kStackEntries)
            return true;
        const uint64_t b = static_cast<uint64_t>(n) * sizeof(T *);
        if (b > SIZE_MAX)
            return false;
        bytes = static_cast<size_t>(b);
        at = static_cast<T **>(ks_al_mem(bytes));
        return at != nullptr;
    }
    ~table()
    {
        if (at != local && at) {
            void *p = at;
            ks_dal_mem(&p, bytes);
        }
    }
};

// The copy of the element with label l (1-based) from the table; null for
// a label outside the table.
template <class T> T *by_label(const table<T> &t, long long n, int l)
{
    return l >= 1 && l <= n ? t.at[l - 1] : nullptr;
}

ks_ob *mesh_copy(ks_ob *ob)
{
    KS_MESH *src = as_mesh(ob);
    bool closed = false;
    const long long nv = ks::ring_members(src->vertex0, &closed);
    const long long ne = ks::ring_members(src->edge0, &closed);
    const long long nf = ks::ring_members(src->face0, &closed);
    if (nv > INT_MAX || ne > INT_MAX || nf > INT_MAX)
        return nullptr;
    ks_label_mesh(src, "vef");

    table<KS_MESHVERTEX> tvs;
    table<KS_MESHEDGE> tes;
    table<KS_MESHFACE> tfs;
    table<KS_MESHVERTEX> *tv = &tvs;
    table<KS_MESHEDGE> *te = &tes;
    table<KS_MESHFACE> *tf = &tfs;
    KS_MESH *dst = nullptr;
    bool ok = tv->make(nv) && te->make(ne) && tf->make(nf);
    if (ok) {
        dst = static_cast<KS_MESH *>(ks_create(KS_MESH_ID));
        ok = dst != nullptr;
    }
    // Edges and faces that are copied but not yet reachable from a copied
    // vertex are freed here when the copy fails.
    long long edges_made = 0, faces_made = 0;

    KS_MESHVERTEX *v = src->vertex0;
    for (long long i = 0; ok && i < nv; ++i, v = v->next) {
        auto *c = static_cast<KS_MESHVERTEX *>(ks_copy(v));
        ok = c != nullptr;
        if (ok) {
            // The copy comes with an edge array of as many null entries,
            // filled below once the edges are copied.
            ks_add_meshvertex(c, static_cast<int>(i + 1), dst);
            tv->at[i] = c;
        }
    }
    KS_MESHEDGE *e = src->edge0;
    for (long long i = 0; ok && i < ne; ++i, e = e->next) {
        auto *c = static_cast<KS_MESHEDGE *>(ks_copy(e));
        ok = c != nullptr;
        if (ok) {
            for (int k = 0; k < 2; ++k)
                c->vertex[k] = e->vertex[k] ? by_label(*tv, nv, e->vertex[k]->label) : nullptr;
            ks_add_meshedge(c, static_cast<int>(i + 1), dst);
            te->at[i] = c;
            edges_made = i + 1;
        }
    }
    v = src->vertex0;
    for (long long i = 0; ok && i < nv; ++i, v = v->next) {
        KS_MESHVERTEX *c = tv->at[i];
        const unsigned n = ks_mv_edgecnt(v);
        ok = ks_mv_edgecnt(c) == n && (n == 0 || c->edge);
        for (unsigned k = 0; ok && k < n; ++k)
            c->edge[k] = v->edge && v->edge[k] ? by_label(*te, ne, v->edge[k]->label) : nullptr;
    }
    KS_MESHFACE *f = src->face0;
    for (long long i = 0; ok && i < nf; ++i, f = f->next) {
        auto *c = static_cast<KS_MESHFACE *>(ks_copy(f));
        ok = c != nullptr;
        if (ok) {
            for (int k = 0; k < 3; ++k)
                c->edge[k] = f->edge[k] ? by_label(*te, ne, f->edge[k]->label) : nullptr;
            ks_add_meshface(c, static_cast<int>(i + 1), dst);
            tf->at[i] = c;
            faces_made = i + 1;
        }
    }
    e = src->edge0;
    for (long long i = 0; ok && i < ne; ++i, e = e->next) {
        KS_MESHEDGE *c = te->at[i];
        const unsigned n = ks_me_facecnt(e);
        ok = ks_me_facecnt(c) == n && (n == 0 || c->face);
        for (unsigned k = 0; ok && k < n; ++k)
            c->face[k] = e->face && e->face[k] ? by_label(*tf, nf, e->face[k]->label) : nullptr;
    }

    if (!ok && dst) {
        // Undo from the leaves: faces first (their edges may not list them
        // yet), then edges, then the vertices through the mesh.
        for (long long i = 0; i < faces_made; ++i) {
            KS_MESHFACE *c = tf->at[i];
            for (int k = 0; k < 3; ++k)
                if (c->edge[k])
                    ks::mesh::remove_face_from_edge(c->edge[k], c);
            for (int k = 0; k < 3; ++k)
                c->edge[k] = nullptr;
            ks_ob *gone = c;
            ks_delete(&gone);
        }
        dst->face0 = nullptr;
        for (long long i = 0; i < edges_made; ++i) {
            KS_MESHEDGE *c = te->at[i];
            for (int k = 0; k < 2; ++k)
                if (c->vertex[k])
                    ks::mesh::remove_edge_from_vertex(c->vertex[k], c);
            c->vertex[0] = c->vertex[1] = nullptr;
            ks_ob *gone = c;
            ks_delete(&gone);
        }
        dst->edge0 = nullptr;
        ks_ob *gone = dst;
        ks_delete(&gone);
        dst = nullptr;
    }
    return dst;
}

ks_ob *mesh_next(ks_ob *) { return nullptr; }
ks_ob *mesh_prev(ks_ob *) { return nullptr; }
ks_ob *mesh_owner(ks_ob *) { return nullptr; }

ks_ob *mesh_index(ks_ob *ob, int i)
{
    KS_MESH *m = as_mesh(ob);
    switch (i) {
    case 0:
        return m->vertex0;
    case 1:
        return m->edge0;
    case 2:
        return m->face0;
    default:
        return nullptr;
    }
}

int mesh_count(ks_ob *) { return 3; }

// Applies op to every member of a ring, each once even in a broken ring.
template <class T, class Op> int each(T *first, Op op)
{
    bool closed = false;
    const long long n = ks::ring_members(first, &closed);
    bool failed = false;
    T *x = first;
    for (long long i = 0; i < n && x; ++i) {
        T *next = x->next;
        if (op(x) != 0)
            failed = true;
        x = next;
    }
    return failed ? -1 : 0;
}

int mesh_size(ks_ob *ob)
{
    KS_MESH *m = as_mesh(ob);
    long long size = static_cast<long long>(sizeof(KS_MESH));
    auto add = [&](ks_ob *x) {
        size += ks_size(x);
        return 0;
    };
    each(m->vertex0, add);
    each(m->edge0, add);
    each(m->face0, add);
    return ks__size_answer(size);
}

int mesh_display(ks_ob *ob)
{
    KS_MESH *m = as_mesh(ob);
    int r = each(m->edge0, [](KS_MESHEDGE *e) { return ks_display(e); });
    // Only a free vertex without edges or marks shows itself.
    if (each(m->vertex0, [](KS_MESHVERTEX *v) { return v->bits == 0 ? ks_display(v) : 0; }) != 0)
        r = -1;
    return r;
}

int mesh_dim(ks_ob *) { return 3; }

ks_mmbox *mesh_box(ks_ob *ob)
{
    KS_MESH *m = as_mesh(ob);
    if (!m->vertex0)
        return nullptr;
    if (!m->box) {
        m->box = ks_bld_mmbox(3);
        if (!m->box)
            return nullptr;
        ks::mark_box_stale(m->box);
    }
    if (m->box->min[0] <= m->box->max[0])
        return m->box;
    bool first = true;
    each(m->vertex0, [&](KS_MESHVERTEX *v) {
        if (first) {
            for (int i = 0; i < 3; ++i)
                m->box->min[i] = m->box->max[i] = v->coord[i];
            first = false;
        } else {
            ks_box_V_join(m->box, v->coord, m->box, 3);
        }
        return 0;
    });
    return m->box;
}

int mesh_boxdel(ks_ob *ob)
{
    ks::mark_box_stale(as_mesh(ob)->box);
    return 0;
}

int mesh_box_get(ks_ob *ob, double *min, double *max) { return ks::copy_box_out(ob, 3, min, max); }

int mesh_box_set(ks_ob *ob, const double *min, const double *max)
{
    return ks::copy_box_in(&as_mesh(ob)->box, 3, min, max);
}

// The maps go to the faces, the edges and the vertices in turn; faces and
// edges have nothing of their own to move.  The cached box is left as it is.
template <class Op> int each_element(KS_MESH *m, Op op)
{
    int r = 0;
    if (each(m->face0, [&](KS_MESHFACE *f) { return op(f); }) != 0)
        r = -1;
    if (each(m->edge0, [&](KS_MESHEDGE *e) { return op(e); }) != 0)
        r = -1;
    if (each(m->vertex0, [&](KS_MESHVERTEX *v) { return op(v); }) != 0)
        r = -1;
    return r;
}

int mesh_mirror(ks_ob *ob, const double *P, const double *N)
{
    return each_element(as_mesh(ob), [&](ks_ob *x) { return ks_mirror(x, P, N); });
}
int mesh_scale(ks_ob *ob, const double *P, double s)
{
    return each_element(as_mesh(ob), [&](ks_ob *x) { return ks_scale(x, P, s); });
}
int mesh_transform(ks_ob *ob, double **M)
{
    return each_element(as_mesh(ob), [&](ks_ob *x) { return ks_transform(x, M); });
}
int mesh_translate(ks_ob *ob, const double *V)
{
    return each_element(as_mesh(ob), [&](ks_ob *x) { return ks_translate(x, V); });
}

// Meshes are not stored in object files.
int mesh_read(FILE *, ks_ob *) { return -1; }
int mesh_write(ks_ob *, FILE *) { return -1; }

ks_class_record g_record;

} // namespace

extern "C" ks_class_record *ks__register_MESH_ID(ks_class_record **registry)
{
    ks_class_record r = *ks__base_class_record(KS_GOB_ID);
    r.parent = KS_GOB_ID;
    r.name = "KS_MESH";
    r.size = static_cast<int>(sizeof(KS_MESH));
    r.messages = &messages;
    r.check = ks::mesh_check;
    r.check_debug = ks::mesh_check_debug;
    r.compare = ks::mesh_compare;
    r.copy = mesh_copy;
    r.create = mesh_create;
    r.destroy = mesh_destroy;
    r.print = ks::mesh_print;
    r.read = mesh_read;
    r.write = mesh_write;
    r.next = mesh_next;
    r.prev = mesh_prev;
    r.owner = mesh_owner;
    r.index = mesh_index;
    r.count = mesh_count;
    r.size_of = mesh_size;
    r.display = mesh_display;
    r.box = mesh_box;
    r.boxdel = mesh_boxdel;
    r.box_get = mesh_box_get;
    r.box_set = mesh_box_set;
    r.dim = mesh_dim;
    r.mirror = mesh_mirror;
    r.scale = mesh_scale;
    r.transform = mesh_transform;
    r.translate = mesh_translate;
    g_record = r;
    registry[KS_MESH_ID] = &g_record;
    return &g_record;
}
