// Helpers shared by the loop operations and the boundary cuts.
#ifndef KS_TOPOLOGY_LOOP_SPLIT_INTERNAL_H
#define KS_TOPOLOGY_LOOP_SPLIT_INTERNAL_H

#include "object/topology/topology_records.h"

namespace ks_loops {

// Gives every edge of the ring holding te the owner `to`.
void own_ring(ks_tedge *te, ks_boundary *to);

// Takes loop out of the ring of loops it is in (a face holding it as its
// first loop passes that role on).
void unlink_loop(ks_boundary *loop);

// Appends loop to the face's loop ring, just before the outer loop; the
// loop is taken out of any ring it was in first.
void append_loop(ks_face *face, ks_boundary *loop);

// Makes the boxes of the loop's pcurves and the loop's box storage, so that
// the loop's box can later be had without allocating.  false only when
// memory is refused: a pcurve that has no box for a reason of its own (power
// coefficients, a procedural form, weights that are not all positive) is
// passed over, as the loop's box passes over it.
bool loop_box_ready(ks_boundary *loop);

// Trims the face's surface to the widened parameter box of its first loop
// (left alone when that box cannot be had or is too thin).
void shrink_to_outer(ks_face *face);

// The face's box made again from its surface's.
void renew_face_box(ks_face *face);

// Moves every hole of `from` (not its first loop, not `except`) whose first
// pcurve starts inside the loop `inside` to the end of the loop ring of
// `to`.  false when a ray solve was uncertain.
bool move_holes_inside(ks_face *from, ks_boundary *except, ks_boundary *inside, ks_face *to);

} // namespace ks_loops

#endif
