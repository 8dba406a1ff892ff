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
// other (a 3-D curve a wall edge held moves to its neighbour), then both
// faces are taken out and deleted, the shell's box dropped and its outer
// flag set again.  Answers the number of faces dropped; allocates nothing.
int drop_double_walls(ks_shell *shell);

} // namespace ks

#endif
