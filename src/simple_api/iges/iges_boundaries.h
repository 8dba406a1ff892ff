// Trimming loops of IGES files as kernel boundaries, and faces assembled
// from a surface and such boundaries.
#ifndef KS_SIMPLE_API_IGES_BOUNDARIES_H
#define KS_SIMPLE_API_IGES_BOUNDARIES_H

#include "core/api.h"

struct ks_curve;
struct ks_surface;
struct ks_boundary;
struct ks_face;

namespace ks {

// One boundary from a loop in the surface's parameter plane (*loop2d),
// in model space (*loop3d) or both: each is repaired, the two compared, a
// missing or rejected one rebuilt from the other across the surface, and
// every trimming edge gets both curves.  prefer3d: the file prefers the
// model-space curves.  Both loops are taken over (consumed, both pointers
// null on return); srf is only evaluated.  Null after logging an error.
ks_boundary *iges_make_bnd(ks_surface *srf, ks_curve **loop2d, ks_curve **loop3d, int prefer3d);

// A face on srf with the outer boundary (null: the natural one) and the
// inner boundaries (a ring or a chain, or null), which it takes over with
// the surface.  Where the loops straddle the seam of a closed surface the
// surface is first replaced by its copy re-seamed in their gap, and every
// loop is moved by whole periods into the domain.  Null when no face can be
// made (everything is freed).
ks_face *iges_assemble_face(ks_surface *srf, ks_boundary *outer, ks_boundary *inners);

// A copy, unlinked, of the boundary held by the entity ptr; null when it
// holds none or memory runs out.
ks_boundary *iges_boundary_copy(int ptr);
// The area the boundary encloses in the parameter plane (sampled), >= 0.
double iges_boundary_area(ks_boundary *b);
// Appends b (a ring of one) after the ring *ring (null: b starts it).
void iges_ring_append(ks_boundary **ring, ks_boundary *b);
// Inserts b into *ring directly after its first member.
void iges_ring_insert_second(ks_boundary **ring, ks_boundary *b);
// Frees every boundary of the ring or chain.
void iges_free_boundaries(ks_boundary *ring);

} // namespace ks

#endif
