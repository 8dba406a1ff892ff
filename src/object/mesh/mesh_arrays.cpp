// Growth of the incidence arrays of the mesh.  The arrays grow in whole
// blocks so that building a mesh allocates rarely; the count lives in the
// low 16 bits of the element's packed word.
#include "object/mesh/mesh_internal.h"

#include <climits>
#include <cstdint>

#include "object/core/hooks.h"
#include "object/mesh/mesh.h"
#include "object/mesh/mesh_vertex_internal.h"

namespace {

constexpr unsigned kMaxCount = 0xFFFFu;

// Appends x at position count; a full array (none included) is replaced by
// one a block larger.
template <class T> int add_entry(T **&a, unsigned &count, unsigned block, T *x)
{
    if (count >= kMaxCount)
        return -1;
    if (!a || count >= ks::mesh::stored_capacity(a)) {
        bool ok = true;
        T **grown = ks::mesh::null_array<T>(count + 1, block, &ok);
        if (!grown)
            return -1;
        for (unsigned i = 0; i < count; ++i)
            grown[i] = a[i];
        ks::mesh::free_array(&a);
        a = grown;
    }
    a[count++] = x;
    return 0;
}

} // namespace

namespace ks {

int meshvertex_add_edge(KS_MESHVERTEX *v, KS_MESHEDGE *e)
{
    unsigned n = ks_mv_edgecnt(v);
    if (add_entry(v->edge, n, KS_MESHVERTEX_EDGE_BLOCK, e) != 0)
        return -1;
    ks_mv_set_edgecnt(v, n);
    return 0;
}

int meshedge_add_face(KS_MESHEDGE *e, KS_MESHFACE *f)
{
    unsigned n = ks_me_facecnt(e);
    if (add_entry(e->face, n, KS_MESHEDGE_FACE_BLOCK, f) != 0)
        return -1;
    ks_me_set_facecnt(e, n);
    return 0;
}

} // namespace ks

extern "C" int ks_dynamic_array_length(unsigned n, unsigned block)
{
    const uint64_t m = block ? (static_cast<uint64_t>(n) + block - 1) / block * block : n;
    return m > INT_MAX ? -1 : static_cast<int>(m);
}
