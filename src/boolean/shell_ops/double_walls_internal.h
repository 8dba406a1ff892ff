// Inner double walls of a boolean result: two faces of the shell lying on
// each other with opposite normals, as where two united solids shared a
// whole face.  C++ only, not exported.
#ifndef KS_BOOLEAN_DOUBLE_WALLS_INTERNAL_H
#define KS_BOOLEAN_DOUBLE_WALLS_INTERNAL_H

#include "object/topology/topology_records.h"

namespace ks {

// True when f1 and f2 have the same trimming edges (one for one, each run
// the other way within 10 KS_tol_dist at its ends and middle) and opposite
// normals at every edge's middle.
bool faces_form_double_wall(ks_face *f1, ks_face *f2);

// Drops every pair of faces of the shell that form a double wall: the
// neighbours' edges that were twinned to the two walls are twinned to each
// other (a 3-D curve a wall edge held moves to its neighbour; where both
// neighbours hold one curve, one of them gives it up), then both faces are
// taken out and deleted, the shell's box dropped and its outer flag set
// again.  Two walls bounded by one closed edge each along one curve, their
// vertices apart (discs of solids turned against each other about their
// axis), count too: their neighbours' edges are cut at each other's
// vertices and the pieces twinned.  Answers the number of faces dropped.
int drop_double_walls(ks_shell *shell);

// Whether two closed shells that cut no face of each other touch from
// outside across double walls: a face of A and a face of B lie on one
// surface with opposite normals and the same edges, or one closed edge each
// along one curve (the discs of two solids stacked end to end), and every
// face of either shell beside such a wall lies outside the other shell --
// outside on the side its normals point to, as the union takes a shell
// whose normals were turned in.  Then the union is both shells less those
// walls, their neighbours joined across them.  1 so, 0 not (no such wall,
// a neighbour inside the other shell or on it, a side that cannot be
// decided, a shell all of whose faces are walls), -1 when any allocation
// is refused during the test.  Only the shells' cached boxes and outer
// flags change.
int shells_touch_across_walls(ks_shell *A, ks_shell *B, double tol);

// Whether two faces of the shell lie on each other with opposite normals
// over a region, whatever their edges: of two faces on one surface, a point
// inside one of them (the point ks_uv_f_act finds, or one of a 5 x 5 grid
// over its outer loop's parameter box), farther than the tolerance from
// its edges, lies inside the other just as far, where the two normals are
// opposite.  A closed solid has no such pair (drop_double_walls takes out
// the walls whose edges match); one left in a result is a wall the
// trimming failed to cut away.  1 so, 0 none found, -1 when any
// allocation is refused during the test.
int holds_overlapping_walls(ks_shell *shell);

} // namespace ks

#endif
