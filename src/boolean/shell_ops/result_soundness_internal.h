// Whether a boolean's result is a sound closed shell, the last look before
// it is handed back as success.  C++ only, not exported.
#ifndef KS_BOOLEAN_RESULT_SOUNDNESS_INTERNAL_H
#define KS_BOOLEAN_RESULT_SOUNDNESS_INTERNAL_H

#include "object/topology/topology_records.h"

namespace ks {

// True when every trimming edge of the shell has its twin, the shell knows
// its inside (outer flag 1 or -1), every face's rings are sound, every loop
// runs end to end by the loop check's own rules (each trimming edge's
// p-curve ends where the next one's starts, and its 3-D end lies within the
// next edge's tolerance of the next one's start), every trimming edge's p-curve,
// mapped through its face's surface, runs along the edge's 3-D curve at
// the middle of its domain within the largest of the edge's own tolerances
// (e_tol + pe_tol), tol and KS_tol_dist, so that the faces on either side
// of it meet.  These are the faults a boolean can make in its result; the
// full check of every loop, curve and surface (smoothness sampled densely,
// nearest points searched globally) would cost as much as the boolean
// itself, and the tests hold results to it instead.
bool boolean_result_sound(ks_shell *shell, double tol);

// True when every trimming edge of the loop that holds a 3-D curve has its
// p-curve, mapped through its face's surface, within the same bound of that
// curve (and a quarter more, for what a fit passes its tolerance by between
// its own samples) at interior samples near both ends and between them (the
// middle is boolean_result_sound's), and, where it sets out from an end
// against its edge, at samples closing in on that end by halves: a p-curve
// that leaves its edge and comes back, which the loop's own checks can
// pass, is seen there.  For the loops the answer check takes as new; a few
// evaluations per edge.
bool loop_pcurves_follow_edges(ks_boundary *b, double tol);

} // namespace ks

#endif
