// Shared pieces of the mesh vertex, edge and face classes: the class
// operations kept in separate files and the removal of entries from the
// incidence arrays.  C++ only, not exported.
#ifndef KS_OBJECT_MESH_VERTEX_INTERNAL_H
#define KS_OBJECT_MESH_VERTEX_INTERNAL_H

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/hooks.h"
#include "object/mesh/mesh_records.h"

namespace ks {
namespace mesh {

// Capacity of an incidence array holding n entries in blocks of `block`.
inline unsigned capacity(unsigned n, unsigned block) { return (n + block - 1) / block * block; }

// An incidence array normally holds exactly capacity(count) entries, so its
// size follows from the count.  Only when the smaller array a removal calls
// for is refused does an array stay larger than that: the element's word
// then carries an "oversized" bit (one of the bits the stored word leaves
// unused, never written to a file or copied), and the true capacity is
// kept in the first slot past capacity(count), which such an array always
// has.  Removing therefore never fails, and every array goes back with the
// size it was taken with.
constexpr unsigned kVertexOversizedShift = 24;
constexpr unsigned kEdgeOversizedShift = 27;

inline bool vertex_oversized(const KS_MESHVERTEX *v) { return ks_mesh_bits_get(v->bits, kVertexOversizedShift, 1u) != 0; }
inline void set_vertex_oversized(KS_MESHVERTEX *v, bool b) { v->bits = ks_mesh_bits_put(v->bits, kVertexOversizedShift, 1u, b ? 1u : 0u); }
inline bool edge_oversized(const KS_MESHEDGE *e) { return ks_mesh_bits_get(e->bits, kEdgeOversizedShift, 1u) != 0; }
inline void set_edge_oversized(KS_MESHEDGE *e, bool b) { e->bits = ks_mesh_bits_put(e->bits, kEdgeOversizedShift, 1u, b ? 1u : 0u); }

// The capacity of the array a of count entries (0 for none).
template <typename T> unsigned stored_capacity(T *const *a, unsigned count, bool over, unsigned block)
{
    static_assert(sizeof(T *) == sizeof(std::uintptr_t), "a slot holds a capacity");
    if (!a)
        return 0;
    const unsigned exact = capacity(count, block);
    if (!over)
        return exact;
    std::uintptr_t c = 0;
    std::memcpy(&c, a + exact, sizeof c);
    return static_cast<unsigned>(c);
}

template <typename T> void put_capacity(T **a, unsigned at, unsigned cap)
{
    const std::uintptr_t c = cap;
    std::memcpy(a + at, &c, sizeof c);
}

// An array of n null entries in blocks of `block` (null for n = 0 or when
// memory runs out; *ok tells the two apart).
template <typename T> T **null_array(unsigned n, unsigned block, bool *ok)
{
    *ok = true;
    if (n == 0)
        return nullptr;
    const unsigned cap = capacity(n, block);
    T **a = static_cast<T **>(ks_al_mem(sizeof(T *) * static_cast<size_t>(cap)));
    if (!a) {
        *ok = false;
        return nullptr;
    }
    for (unsigned i = 0; i < cap; ++i)
        a[i] = nullptr;
    return a;
}

// Frees an incidence array of cap entries and nulls the pointer.
template <typename T> void free_array(T ***arr, unsigned cap)
{
    if (!*arr)
        return;
    void *p = *arr;
    ks_dal_mem(&p, sizeof(T *) * static_cast<size_t>(cap));
    *arr = nullptr;
}

// Appends x at position *count.  An array with room (an oversized one
// included) takes it in place; a full one (none included) is replaced by
// one a block larger.  -1, nothing changed, when the 16-bit count is at its
// limit or memory runs out; else 0.
template <typename T> int add_entry(T ***arr, unsigned *count, bool *over, unsigned block, T *x)
{
    const unsigned n = *count;
    if (n >= 0xFFFFu)
        return -1;
    T **a = *arr;
    const unsigned cap = stored_capacity(a, n, *over, block);
    if (a && n < cap) {
        if (*over && n == capacity(n, block)) {
            // x takes the slot of the capacity: it moves a block on, or the
            // array is exact again.
            const unsigned at = capacity(n + 1, block);
            if (at == cap)
                *over = false;
            else
                put_capacity(a, at, cap);
        }
        a[n] = x;
        *count = n + 1;
        return 0;
    }
    bool ok = true;
    T **grown = null_array<T>(n + 1, block, &ok);
    if (!grown)
        return -1;
    for (unsigned i = 0; i < n; ++i)
        grown[i] = a[i];
    free_array(arr, cap);
    *arr = grown;
    *over = false;
    grown[n] = x;
    *count = n + 1;
    return 0;
}

// Removes every occurrence of x from the array *arr of *count entries held
// in blocks of `block`, as the incidence arrays shrink: freed when empty, a
// new exact array when the count falls onto a lower block, else moved down
// with the freed slots nulled.  When the smaller array cannot be had the
// entries are moved down in the old array, which is marked oversized, so
// that removing never fails.  Answers the number of entries removed.
template <typename T> unsigned remove_all(T ***arr, unsigned *count, bool *over, unsigned block, const T *x)
{
    T **a = *arr;
    const unsigned n = *count;
    if (!a || n == 0)
        return 0;
    const unsigned cap = stored_capacity(a, n, *over, block);
    unsigned kept = 0;
    for (unsigned i = 0; i < n; ++i)
        if (a[i] != x)
            ++kept;
    const unsigned removed = n - kept;
    if (removed == 0)
        return 0;
    if (kept == 0) {
        free_array(arr, cap);
        *count = 0;
        *over = false;
        return removed;
    }
    const unsigned target = capacity(kept, block);
    if (target != cap) {
        bool ok = true;
        if (T **b = null_array<T>(kept, block, &ok)) {
            unsigned j = 0;
            for (unsigned i = 0; i < n; ++i)
                if (a[i] != x)
                    b[j++] = a[i];
            free_array(arr, cap);
            *arr = b;
            *count = kept;
            *over = false;
            return removed;
        }
    }
    unsigned j = 0;
    for (unsigned i = 0; i < n; ++i)
        if (a[i] != x)
            a[j++] = a[i];
    for (; j < cap; ++j)
        a[j] = nullptr;
    if (target != cap) {
        put_capacity(a, target, cap);
        *over = true;
    }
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
