/* The shell stitching with its outcome, for the shell entry points. */
#ifndef KS_TESSELLATE_SHELL_TSS_SHELL_STITCH_INTERNAL_H
#define KS_TESSELLATE_SHELL_TSS_SHELL_STITCH_INTERNAL_H

#include "tessellate/shell/tss_shell_stitch.h"

/* As ks_tss_shell_stitch with the mesh in *out: 0 stitched; 8 the border
 * edges could not all be assigned, *out the united mesh unstitched; -1 no
 * mesh (memory ran out or nothing to unite), *out null. */
int ks_tss_shell_stitch_run(struct ks_shell *shell, ks_tss_setup *setup, KS_TSS_MESH **mesh_array, int count,
                            KS_TSS_MESH **out);

/* Each polygon of the stitched mesh still turned against its face beside a
 * seam (after the diagonal swaps): the seam vertices that the stitch put
 * into the other face's border edge inside that edge's chord, round one of
 * the polygon's seam edges, moved onto the chord between two seam vertices
 * beyond them where each moves by at most ftol (positive) and every
 * polygon round them then faces its face.  The number of polygons so
 * mended; -1 when memory runs out. */
int ks_tss_shell_chord_moves(KS_TSS_MESH *mesh, double ftol);

#endif
