/* Aligning the separate face meshes of a shell along their shared trimming
 * edges by the edge-curve parameters of their border vertices. */
#ifndef KS_TESSELLATE_SHELL_TSS_STITCH_BY_PARAMS_H
#define KS_TESSELLATE_SHELL_TSS_STITCH_BY_PARAMS_H

#include "core/api.h"
#include "tessellate/setup/tss_setup.h"
#include "tessellate/tss_mesh.h"

KS_BEGIN_DECLS

struct ks_shell;

/* For every trimming edge that owns its 3-D curve and has a twin in
 * another face, makes the border vertices of the two faces' meshes (from
 * mesh_array, one per face in the shell's face order; null entries take no
 * part) agree: a vertex near one of the other side is moved onto it, else
 * the other side's border edge is split there (with setup); then the border
 * edges with equal edge-curve parameters are linked as twins across the
 * two meshes (their vertex records stay distinct), and a mesh of triangles
 * only is refined to triangles again.  Answer: the number of trimming edges
 * whose stitching failed (a side without border edges on it counts as
 * failed and is skipped); *paired: the number of side-A border edges
 * offered for pairing. */
KS_API int ks_tss_stitch_sh_meshes(struct ks_shell *shell, ks_tss_setup *setup, KS_TSS_MESH **mesh_array,
                                   int *paired);

KS_END_DECLS

#endif
