/* The check a tessellation mesh passes before it is delivered as a
 * success. */
#ifndef KS_TESSELLATE_TSS_MESH_POLYGON_CHECK_INTERNAL_H
#define KS_TESSELLATE_TSS_MESH_POLYGON_CHECK_INTERNAL_H

#include "tessellate/tss_mesh.h"

/* 0 when every polygon of the mesh is a ring of its num_edge edges, at
 * least three, none from a vertex to itself, each ending where the next
 * one starts, no vertex passed twice, and every edge's twin (when it has
 * one) runs back between the same two vertices; 1 when one is not; -1 when
 * memory runs out (a polygon of more than 16 edges takes a scratch array).
 * One pass over the polygons' edges (n log n within a polygon of more
 * than 16; edges outside every polygon are not seen); the mesh is not
 * changed.  1 for a null mesh. */
int ks_tss_mesh_check_polygons(const KS_TSS_MESH *mesh);

#endif
