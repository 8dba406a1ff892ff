// Turning folded triangles of a mesh back by swapping diagonals.
//
// A triangle thin across a curved direction of its surface can face away
// from it though its vertices lie on the surface: a long edge's chord
// passes behind a vertex that sits less than the chord's sagitta off it
// (a cell cut close beside a trimming curve's corner), and a border vertex
// the shell stitch puts into an edge next to a vertex of the other side
// lies on the wrong side of the neighbouring chord.  The face tolerance
// holds there, but the triangle has the wrong normal.  Swapping the
// diagonal it shares with a neighbour of the same face, where both new
// triangles face their face's side and the new diagonal keeps within the
// face tolerance of the surface, removes it.
#ifndef KS_TESSELLATE_TSS_UNFOLD_INTERNAL_H
#define KS_TESSELLATE_TSS_UNFOLD_INTERNAL_H

#include "tessellate/tss_mesh.h"

namespace tss_unfold {

// Swaps diagonals of the mesh's triangles that have no normal or face
// against their face (as ks_tss_mesh_check_polygons judges them) with a
// neighbouring triangle across an edge inside one face (not along a
// trimming edge or a seam), a few passes at most; ftol bounds the new
// diagonal's distance from the surface at its middle (none when it is not
// positive).  Answers the number of swaps.
int swap_folded(KS_TSS_MESH *mesh, double ftol);

} // namespace tss_unfold

#endif
