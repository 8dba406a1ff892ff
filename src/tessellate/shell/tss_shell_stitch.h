/* Uniting the face meshes of a shell into one mesh whose polygons meet edge
 * to edge across every trimming edge shared by two faces. */
#ifndef KS_TESSELLATE_SHELL_TSS_SHELL_STITCH_H
#define KS_TESSELLATE_SHELL_TSS_SHELL_STITCH_H

#include "core/api.h"
#include "tessellate/setup/tss_setup.h"
#include "tessellate/tss_mesh.h"

KS_BEGIN_DECLS

struct ks_shell;

/* The united mesh of the count meshes of mesh_array (one per face of the
 * shell, in the shell's face order) in which the border vertices along
 * every stitchable trimming edge (one with a 3-D curve and a twin in
 * another face) are made common, by merging nearby vertices and splitting
 * border edges, and the border edges there are linked as twins.  When the
 * border edges cannot all be matched to the trimming edges' ends the
 * united mesh is returned unstitched.  The input meshes are consumed (freed
 * and their entries nulled) in every case; null when count is 0 or less or
 * memory runs out. */
KS_API KS_TSS_MESH *ks_tss_shell_stitch(struct ks_shell *shell, ks_tss_setup *setup, KS_TSS_MESH **mesh_array,
                                        int count);

KS_END_DECLS

#endif
