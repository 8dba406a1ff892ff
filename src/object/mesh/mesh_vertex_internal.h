// Shared pieces of the mesh vertex, edge and face classes: the class
// operations kept in separate files and the removal of entries from the
// incidence arrays.  C++ only, not exported.
#ifndef KS_OBJECT_MESH_VERTEX_INTERNAL_H
#define KS_OBJECT_MESH_VERTEX_INTERNAL_H

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "object/core/hooks.h"
#include "object/mesh/mesh_records.h"

namespace ks {
namespace mesh {

// Capacity of an incidence array holding n entries in blocks of `block`.
inline unsigned capacity(unsigned n, unsigned block) { return (n + block - 1) / block * block; }

// Every incidence array carries its capacity in a hidden slot before its
// first entry: a removal whose smaller block is refused keeps the larger
// one, and the block must still go back with the size it was taken with.
template <typename T> unsigned stored_capacity(T *const *a)
{
    std::uintptr_t c = 0;
    std::memcpy(&c, a - 1, sizeof c);
    return static_cast<unsigned>(c);
}

// An array of n null entries in blocks of `block` (null for n = 0 or when
// memory runs out; *ok tells the two apart).
template <typename T> T **null_array(unsigned n, unsigned block, bool *ok)
{
    *ok = true;
    if (n == 0)
        return nullptr;
    const unsigned cap = capacity(n, block);
    T **a = static_cast<T **>(ks_al_mem(sizeof(T *) * (static_cast<size_t>(cap) + 1)));
    if (!a) {
        *ok = false;
        return nullptr;
    }
    const std::uintptr_t c = cap;
    std::memcpy(a, &c, sizeof c);
    for (unsigned i = 1; i <= cap; ++i)
        a[i] = nullptr;
    return a + 1;
}

// Frees an incidence array and nulls the pointer.
template <typename T> void free_array(T ***arr)
{
    if (!*arr)
        return;
    const unsigned cap = stored_capacity(*arr);
    void *p = *arr - 1;
    ks_dal_mem(&p, sizeof(T *) * (static_cast<size_t>(cap) + 1));
    *arr = nullptr;
}

// Removes every occurrence of x from the array *arr of *count entries held
// in blocks of `block`, as the incidence arrays shrink: freed when empty, a
// new exact array when the count falls onto a lower block, else moved down
// with the freed slots nulled.  Answers the number of entries removed.
// When the smaller array cannot be had the entries are moved down in the old
// array, which keeps its capacity, so that removing never fails.
template <typename T> unsigned remove_all(T ***arr, unsigned *count, unsigned block, const T *x)
{
    T **a = *arr;
    const unsigned n = *count;
    if (!a || n == 0)
        return 0;
    unsigned kept = 0;
    for (unsigned i = 0; i < n; ++i)
        if (a[i] != x)
            ++kept;
    const unsigned removed = n - kept;
    if (removed == 0)
        return 0;
    if (kept == 0) {
        free_array(arr);
        *count = 0;
        return removed;
    }
    if (capacity(kept, block) != stored_capacity(a)) {
        bool ok = true;
        if (T **b = null_array<T>(kept, block, &ok)) {
            unsigned j = 0;
            for (unsigned i = 0; i < n; ++i)
                if (a[i] != x)
                    b[j++] = a[i];
            free_array(arr);
            *arr = b;
            *count = kept;
            return removed;
        }
    }
    unsigned j = 0;
    for (unsigned i = 0; i < n; ++i)
        if (a[i] != x)
            a[j++] = a[i];
    for (; j < n; ++j)
        a[j] = nullptr;
    *count = kept;
    return removed;
}

// Removals that keep the packed counters in step.
void remove_edge_from_vertex(KS_MESHVERTEX *v, const KS_MESHEDGE *e);
void remove_face_from_edge(KS_MESHEDGE *e, const KS_MESHFACE *f);

// The vertex of edge slot k at which a face enters it, and the one where it
// leaves it.
inline KS_MESHVERTEX *face_start(const KS_MESHFACE *f, int k)
{
    const KS_MESHEDGE *e = f->edge[k];
    return e ? e->vertex[ks_mf_reverse(f, k) ? 1 : 0] : nullptr;
}
inline KS_MESHVERTEX *face_end(const KS_MESHFACE *f, int k)
{
    const KS_MESHEDGE *e = f->edge[k];
    return e ? e->vertex[ks_mf_reverse(f, k) ? 0 : 1] : nullptr;
}

// The object's point at its parameters (one or two, by nparams) into P[3]:
// a lower dimension is padded with zeros, a higher one cut.  False when it
// cannot be evaluated.
bool object_point(ks_ob *object, int nparams, const double *params, double P[3]);

// Class operations in their own files.
int vertex_check(ks_ob *ob);
int vertex_check_debug(ks_ob *ob, int indent);
int vertex_compare(ks_ob *a, ks_ob *b);
int vertex_print(ks_ob *ob, int level);
int vertex_read(FILE *stream, ks_ob *ob);
int vertex_write(ks_ob *ob, FILE *stream);

int edge_check(ks_ob *ob);
int edge_check_debug(ks_ob *ob, int indent);
int edge_compare(ks_ob *a, ks_ob *b);
int edge_print(ks_ob *ob, int level);
int edge_read(FILE *stream, ks_ob *ob);
int edge_write(ks_ob *ob, FILE *stream);

// The face's classification of (u, v) against its triangle (the class
// record's active slot takes one parameter only): 1 inside, 2 on its border
// within KS_tol_knot, 3 just outside within KS_tol_knot, 0 away from it.
int face_active(ks_ob *ob, double u, double v);

int face_check(ks_ob *ob);
int face_check_debug(ks_ob *ob, int indent);
int face_compare(ks_ob *a, ks_ob *b);
int face_print(ks_ob *ob, int level);
int face_read(FILE *stream, ks_ob *ob);
int face_write(ks_ob *ob, FILE *stream);

} // namespace mesh
} // namespace ks

#endif
