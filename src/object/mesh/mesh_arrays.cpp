// Growth of the incidence arrays of the mesh.  The arrays grow in whole
// blocks so that building a mesh allocates rarely; the count lives in the
// low 16 bits of the element's packed word.
#include "object/mesh/mesh_internal.h"

#include <climits>
#include <cstdint>

#include "core/hooks.h"
#include "object/mesh/mesh.h"
#include "object/mesh/mesh_vertex_internal.h"

namespace ks {

int meshvertex_add_edge(KS_MESHVERTEX *v, KS_MESHEDGE *e)
{
    unsigned n = ks_mv_edgecnt(v);
    bool over = mesh::vertex_oversized(v);
    if (mesh::add_entry(&v->edge, &n, &over, KS_MESHVERTEX_EDGE_BLOCK, e) != 0)
        return -1;
    ks_mv_set_edgecnt(v, n);
    mesh::set_vertex_oversized(v, over);
    return 0;
}

int meshedge_add_face(KS_MESHEDGE *e, KS_MESHFACE *f)
{
    unsigned n = ks_me_facecnt(e);
    bool over = mesh::edge_oversized(e);
    if (mesh::add_entry(&e->face, &n, &over, KS_MESHEDGE_FACE_BLOCK, f) != 0)
        return -1;
    ks_me_set_facecnt(e, n);
    mesh::set_edge_oversized(e, over);
    return 0;
}

} // namespace ks

extern "C" int ks_dynamic_array_length(unsigned n, unsigned block)
{
    const uint64_t m = block ? (static_cast<uint64_t>(n) + block - 1) / block * block : n;
    return m > INT_MAX ? -1 : static_cast<int>(m);
}
