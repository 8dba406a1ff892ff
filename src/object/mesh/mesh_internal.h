// Growth of the incidence arrays of the mesh (a vertex's edges in blocks of
// 8, an edge's faces in blocks of 2).  Removal, allocation of null arrays and
// freeing live in mesh_vertex_internal.h.  C++ only, not exported.
#ifndef KS_OBJECT_MESH_MESH_INTERNAL_H
#define KS_OBJECT_MESH_MESH_INTERNAL_H

#include "object/mesh/mesh_records.h"

namespace ks {

// Appends e to v's edge array (twice for a loop means calling twice); a full
// array is replaced by one a block larger.  -1, with v unchanged, when the
// 16-bit count is at its limit or memory runs out; else 0.
int meshvertex_add_edge(KS_MESHVERTEX *v, KS_MESHEDGE *e);
// The same for an edge's face array.
int meshedge_add_face(KS_MESHEDGE *e, KS_MESHFACE *f);

} // namespace ks

#endif
