/* Joining tessellation meshes into one without copying their records. */
#ifndef KS_TESSELLATE_SHELL_TSS_MESH_UNION_H
#define KS_TESSELLATE_SHELL_TSS_MESH_UNION_H

#include "core/api.h"
#include "tessellate/tss_mesh.h"

KS_BEGIN_DECLS

/* A new mesh holding every polygon, edge and vertex of the count meshes of
 * mesh_array (null entries are passed over), numbered 0, 1, ... across the
 * meshes in their flag fields; the records keep their identity and links.
 * The input meshes are released and their entries nulled.  Null when count
 * is 0 or less, or when the united mesh cannot be had (the inputs are then
 * left as they were, apart from the numbering). */
KS_API KS_TSS_MESH *ks_tss_mesh_union(int count, KS_TSS_MESH **mesh_array);

KS_END_DECLS

#endif
