/* Faces of a shell cut along their combined chains of new trimming edges:
 * old boundary runs and new chains are spliced into loops, the loops nested
 * into faces, and the faces beyond the cut-off old edges deleted. */
#ifndef KS_BOOLEAN_FACE_TRIMMING_H
#define KS_BOOLEAN_FACE_TRIMMING_H

#include "boolean/new_edges/new_edge_segments.h"
#include "core/api.h"

KS_BEGIN_DECLS

/* Cuts every face of *list along its chains in place.  A chain from old
 * edge a (its first record's ote0) to old edge b (its last record's ote1) is
 * spliced after a and before b, so the region to the left of the chain in
 * the face's parameter plane is kept and the old edges between b and a are
 * cut off; a closed chain becomes a loop of its own, an outer loop when it
 * runs counter-clockwise, a hole when clockwise.  Every loop with its holes
 * becomes a face: one stays with the face, the others are new faces put
 * after it in the shell's face ring, on a copy of the surface (shrink 0) or
 * on the part of it over a widening of the loop's parameter box (shrink
 * non-zero; the face's own surface is then cut down too).  Faces across the
 * twins of cut-off edges are deleted with every face joined to them through
 * twins.  The new trimming edges pass to the faces (each record's te is
 * cleared once used).  On failure *err is set, routine 6125 is reported
 * with the location of the step, and faces already trimmed stay trimmed;
 * the face at which the work stopped keeps every trimming edge it reached
 * in one unordered loop, so it is broken but still owns them (deleting the
 * shell frees everything).  Location 10: the faces beyond the cut-off
 * edges could not all be listed (memory refused), so none was deleted.
 *
 * Where a chain joins an old edge, and where two new edges of a chain meet,
 * the 3-D ends of the two edges are compared: a gap is given to the
 * tolerances of both edges and their twins (e_tol raised to it), so that
 * every loop runs continuously within the tolerance of its edges; a gap
 * larger than the two tolerances together (and rounding) fails at
 * location 11, where a chain joins an old edge one larger than the two
 * tolerances and KS_tol_dist together (a crossing within KS_tol_dist of
 * an old vertex is taken at the vertex, while the new edge ends on the
 * intersection curve); an old straight edge's end is moved onto the new
 * straight edge's only within the two edges' tolerances. */
KS_API void ks_sh_trim_t(ks_ftes **list, int shrink, int *err);

KS_END_DECLS

#endif
