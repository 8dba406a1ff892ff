// Building a general polygon mesh: its elements, linking them into the
// mesh's rings, whole meshes from vertex-number tables, counting and
// numbering the members of the rings, and the move into parameter space.
#include <climits>
#include <cstdint>

#include "core/hooks.h"
#include "object/mesh/mesh.h"
#include "object/mesh/mesh_edge_class.h"
#include "object/mesh/mesh_internal.h"
#include "object/mesh/mesh_vertex_class.h"
#include "object/mesh/mesh_vertex_internal.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/topology/topology_ring_internal.h"

namespace {

// Frees an element that was never handed out; its incidence links are still
// null, so its delete touches nothing else.
template <class T> void discard(T *x)
{
    // ks_delete wants the address of a ks_ob pointer, so x is held in one first. The caller's
    // pointer is not cleared and must not be used afterwards.
    ks_ob *gone = x;
    ks_delete(&gone);
}

// Makes x the last member of the ring whose first member is *first.
template <class T> void link_last(T *&first, T *x)
{
    if (!first) {
        x->next = x->prev = x;
        first = x;
        return;
    }
    // The element leaves any ring it was in before joining this one.
    if (x->next && x->next != x) {
        x->next->prev = x->prev;
        if (x->prev)
            x->prev->next = x->next;
    }
    // A null prev is read as a ring of one. Adding x to a ring A, B finds B as last and gives A,
    // B, x, with x->next and A->prev closing the ring; first itself does not move.
    T *last = first->prev ? first->prev : first;
    x->prev = last;
    x->next = first;
    last->next = x;
    first->prev = x;
}

// Vertex numbers count from 1, so 0 is out of range and n is in it.
bool in_range(int i, int n) { return i >= 1 && i <= n; }

// Stack room for the vertex table of meshes below this many vertices.
constexpr int kStackVertices = 1024;

} // namespace

extern "C" {

KS_MESHVERTEX *ks_bld_meshvertex(const double *P)
{
    auto *v = static_cast<KS_MESHVERTEX *>(ks_create(KS_MESHVERTEX_ID));
    if (!v)
        return nullptr;
    for (int i = 0; i < 3; ++i)
        v->coord[i] = P ? P[i] : 0.0;
    return v;
}

KS_MESHEDGE *ks_bld_meshedge(KS_MESHVERTEX *a, KS_MESHVERTEX *b)
{
    if (!a || !b)
        return nullptr;
    auto *e = static_cast<KS_MESHEDGE *>(ks_create(KS_MESHEDGE_ID));
    if (!e)
        return nullptr;
    if (ks::meshvertex_add_edge(a, e) != 0) {
        discard(e);
        return nullptr;
    }
    // The edge already stands in a's array at this point. That entry has to go before the edge is
    // freed, or a would keep a pointer to freed memory.
    if (ks::meshvertex_add_edge(b, e) != 0) {
        ks::mesh::remove_edge_from_vertex(a, e);
        discard(e);
        return nullptr;
    }
    // Set only after both listings have succeeded, so that an edge discarded above still has null
    // vertices.
    e->vertex[0] = a;
    e->vertex[1] = b;
    return e;
}

KS_MESHFACE *ks_bld_meshface(KS_MESHEDGE *e0, int r0, KS_MESHEDGE *e1, int r1, KS_MESHEDGE *e2, int r2)
{
    if (!e0 || !e1 || !e2)
        return nullptr;
    auto *f = static_cast<KS_MESHFACE *>(ks_create(KS_MESHFACE_ID));
    if (!f)
        return nullptr;
    KS_MESHEDGE *const edges[3] = {e0, e1, e2};
    const int rev[3] = {r0, r1, r2};
    for (int k = 0; k < 3; ++k) {
        // A failure at slot k means that only the slots before k list the face, and just those are
        // undone: at k = 2 the entries in e0 and e1 are taken out. The face's own edge slots are
        // filled later, once nothing can fail.
        if (ks::meshedge_add_face(edges[k], f) != 0) {
            for (int j = 0; j < k; ++j)
                ks::mesh::remove_face_from_edge(edges[j], f);
            discard(f);
            return nullptr;
        }
    }
    for (int k = 0; k < 3; ++k) {
        f->edge[k] = edges[k];
        ks_mf_set_reverse(f, k, rev[k] != 0 ? 1u : 0u);
    }
    return f;
}

int ks_add_meshvertex(KS_MESHVERTEX *v, int label, KS_MESH *mesh)
{
    if (!v || !mesh)
        return -1;
    // A label of 0 leaves the one the vertex already has; the edge and face versions do the same.
    if (label != 0)
        v->label = label;
    link_last(mesh->vertex0, v);
    return 0;
}

int ks_add_meshedge(KS_MESHEDGE *e, int label, KS_MESH *mesh)
{
    if (!e || !mesh)
        return -1;
    if (label != 0)
        e->label = label;
    link_last(mesh->edge0, e);
    return 0;
}

int ks_add_meshface(KS_MESHFACE *f, int label, KS_MESH *mesh)
{
    if (!f || !mesh)
        return -1;
    if (label != 0)
        f->label = label;
    link_last(mesh->face0, f);
    return 0;
}

KS_MESH *ks_bld_mesh(int nv, int ne, int nf, const double **points, const int (*edges)[2],
                     const int (*faces)[3])
{
    if (nv < 0 || ne < 0 || nf < 0)
        return nullptr;
    if ((nv > 0 && !points) || (ne > 0 && !edges) || (nf > 0 && !faces))
        return nullptr;
    // Edges made for the sides of faces are labelled after the given ones:
    // the labels must stay within an int.
    if (static_cast<int64_t>(ne) + 3 * static_cast<int64_t>(nf) > INT_MAX)
        return nullptr;

    KS_MESHVERTEX *on_stack[kStackVertices];
    KS_MESHVERTEX **vertex = on_stack;
    // Slot 0 stays unused so that vertex numbers index the table directly, hence nv + 1 entries.
    // The 64-bit sum cannot overflow even for the largest nv.
    const uint64_t table_bytes = (static_cast<uint64_t>(nv) + 1) * sizeof(KS_MESHVERTEX *);
    // With 1023 vertices the table needs 1024 slots and just fits on the stack; 1024 vertices need
    // 1025 and go to the heap.
    if (nv >= kStackVertices) {
        if (table_bytes > SIZE_MAX)
            return nullptr;
        vertex = static_cast<KS_MESHVERTEX **>(ks_al_mem(static_cast<size_t>(table_bytes)));
        if (!vertex)
            return nullptr;
    }
    auto release_table = [&]() {
        if (vertex != on_stack) {
            void *p = vertex;
            ks_dal_mem(&p, static_cast<size_t>(table_bytes));
        }
    };

    auto *mesh = static_cast<KS_MESH *>(ks_create(KS_MESH_ID));
    // From here on a failure is recorded in ok instead of returned, so that each path reaches
    // release_table and the deletion of a partial mesh at the end.
    bool ok = mesh != nullptr;

    vertex[0] = nullptr;
    for (int i = 1; ok && i <= nv; ++i) {
        vertex[i] = ks_bld_meshvertex(points[i - 1]);
        ok = vertex[i] && ks_add_meshvertex(vertex[i], i, mesh) == 0;
    }

    for (int j = 1; ok && j <= ne; ++j) {
        const int a = edges[j - 1][0], b = edges[j - 1][1];
        // A skipped entry still uses up its number: if the second of three edges is skipped, the
        // others keep labels 1 and 3.
        if (!in_range(a, nv) || !in_range(b, nv) || a == b)
            continue;
        KS_MESHEDGE *e = ks_bld_meshedge(vertex[a], vertex[b]);
        ok = e && ks_add_meshedge(e, j, mesh) == 0;
    }

    // Continues from the number of entries given, not of edges made: with ne = 3 the first new
    // face edge gets label 4 even if an entry was skipped.
    int m = ne;
    for (int k = 1; ok && k <= nf; ++k) {
        const int a = faces[k - 1][0], b = faces[k - 1][1], c = faces[k - 1][2];
        if (!in_range(a, nv) || !in_range(b, nv) || !in_range(c, nv) || a == b || b == c || c == a)
            continue;
        // Side s lies opposite corner s, and the sides run round the face: vertices 1, 2, 3 give
        // 2-3, 3-1, 1-2.
        const int side[3][2] = {{b, c}, {c, a}, {a, b}};
        KS_MESHEDGE *e[3] = {nullptr, nullptr, nullptr};
        int rev[3] = {0, 0, 0};
        for (int s = 0; ok && s < 3; ++s) {
            KS_MESHVERTEX *p = vertex[side[s][0]], *q = vertex[side[s][1]];
            e[s] = ks_get_meshedge(p, q);
            if (e[s]) {
                // Marks an edge that is stored against the direction of this face. Once face 1, 2,
                // 3 has made the edge from 1 to 2, face 2, 1, 4 needs side 2-1, finds that edge
                // and gets rev 1 for it.
                rev[s] = e[s]->vertex[0] == q && e[s]->vertex[1] == p ? 1 : 0;
                continue;
            }
            e[s] = ks_bld_meshedge(p, q);
            ok = e[s] && ks_add_meshedge(e[s], m + 1, mesh) == 0;
            ++m;
        }
        if (!ok)
            break;
        KS_MESHFACE *f = ks_bld_meshface(e[0], rev[0], e[1], rev[1], e[2], rev[2]);
        ok = f && ks_add_meshface(f, k, mesh) == 0;
    }

    release_table();
    if (!ok && mesh) {
        ks_ob *gone = mesh;
        ks_delete(&gone);
        mesh = nullptr;
    }
    return mesh;
}

int ks_count_mesh(const KS_MESH *mesh, int kind)
{
    // Tested before the mesh, so a bad kind answers -1 even for a null mesh.
    if (kind < 0 || kind > 3)
        return -1;
    if (!mesh)
        return 0;
    bool closed = false;
    long long n = 0;
    switch (kind) {
    case 0:
        n = ks::ring_members(mesh->vertex0, &closed);
        break;
    case 1:
        n = ks::ring_members(mesh->edge0, &closed);
        break;
    case 2:
        n = ks::ring_members(mesh->face0, &closed);
        break;
    default:
        return 0;
    }
    return n > INT_MAX ? INT_MAX : static_cast<int>(n);
}

} // extern "C"

namespace {

template <class T> void number_ring(T *first)
{
    // A ring has no null at its end, so the members are counted first and the count bounds the
    // walk.
    bool closed = false;
    const long long n = ks::ring_members(first, &closed);
    T *x = first;
    for (long long i = 1; i <= n && x; ++i, x = x->next)
        x->label = i > INT_MAX ? INT_MAX : static_cast<int>(i);
}

} // namespace

extern "C" {

int ks_label_mesh(KS_MESH *mesh, const char *which)
{
    if (!mesh)
        return -1;
    if (!which)
        which = "vefr";
    bool done_v = false, done_e = false, done_f = false;
    // A later finding overwrites an earlier one: "vxv" sets 2 at the x and ends with 1 at the
    // second v, while "vvx" ends with 2.
    int answer = 0;
    for (const char *c = which; *c; ++c) {
        bool *done = nullptr;
        switch (*c) {
        case 'v':
            done = &done_v;
            break;
        case 'e':
            done = &done_e;
            break;
        case 'f':
            done = &done_f;
            break;
        default:
            answer = 2;
            continue;
        }
        // A repeated letter changes only the answer; its ring is not numbered a second time.
        if (*done) {
            answer = 1;
            continue;
        }
        *done = true;
        if (*c == 'v')
            number_ring(mesh->vertex0);
        else if (*c == 'e')
            number_ring(mesh->edge0);
        else
            number_ring(mesh->face0);
    }
    return answer;
}

} // extern "C"

extern "C" int ks_mesh_parameter_space(KS_MESH *mesh)
{
    if (!mesh)
        return -1;
    int answer = 0;
    bool closed = false;
    // Counted before the walk, which would otherwise go round the ring for ever.
    const long long n = ks::ring_members(mesh->vertex0, &closed);
    KS_MESHVERTEX *v = mesh->vertex0;
    for (long long i = 0; i < n && v; ++i, v = v->next) {
        const unsigned type = ks_mv_type(v);
        if (type != 1 && type != 2)
            continue;
        // Starts as (t, 0, 0), the result for a one-parameter object; the branches below overwrite
        // what differs, and the third coordinate stays 0.
        double P[3] = {v->param[0], 0.0, 0.0};
        if (type == 2) {
            P[1] = v->param[1];
        } else if (v->object && ks_id_object(v->object) == KS_TEDGE_ID) {
            // The point of the trimming edge's parameter-space curve, in a
            // buffer wide enough for any curve dimension it may report.
            ks_ob *pedge = ks_index(v->object, 1);
            double Q[16] = {};
            const int d = pedge ? ks_dim(pedge) : 0;
            // A null pedge has d = 0 and is caught by the same test as a curve with fewer than two
            // coordinates; more than 16 would not fit Q. The curve is evaluated at param[1],
            // whereas param[0] is the parameter used for other one-parameter objects.
            if (d < 2 || d > 16 || ks_eval1_0(v->param[1], pedge, Q) != 0) {
                answer = -1;
                continue;
            }
            P[0] = Q[0];
            P[1] = Q[1];
        }
        // Reached only with a complete point, so a vertex whose curve failed keeps its old
        // coordinates.
        ks_set_meshvertex_coord(P, v);
    }
    return answer;
}
