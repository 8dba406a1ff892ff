/* Mending the polygons that the stitch of a shell mesh turned over beside
 * its seams. */
#ifndef KS_TESSELLATE_SHELL_TSS_SEAM_UNFOLD_INTERNAL_H
#define KS_TESSELLATE_SHELL_TSS_SEAM_UNFOLD_INTERNAL_H

#include "tessellate/tss_mesh.h"

/* The two faces' borders along a shared trimming edge follow each its own
 * parameter-space curve, and these lie apart across the seam by as much as
 * the trimming edges' tolerances.  The stitch makes their vertices common,
 * so that a polygon beside the seam gets a vertex from the other side's
 * border; one narrower than that gap (a corner of a cell just inside the
 * border) is turned over, or left without area.  Every polygon round a
 * vertex of a stitched seam is looked at: one turned against its face's
 * normal, or of no area, has a vertex inside its face (on no trimming
 * edge, its records on one point of the face) moved towards the middle of
 * its neighbours on the surface, by the least of a quarter, a half, three
 * quarters or all of the way that leaves every polygon round it facing
 * its face and of some area.  The topology does not change and every
 * vertex stays on its surface; a polygon none of whose vertices can be so
 * moved is left as it is (the check before success refuses the mesh).
 * Nothing is allocated. */
void ks_tss_shell_unfold_seams(KS_TSS_MESH *mesh);

#endif
