// Whether a boolean's result is a sound closed shell, the last look before
// it is handed back as success.  C++ only, not exported.
#ifndef KS_BOOLEAN_RESULT_SOUNDNESS_INTERNAL_H
#define KS_BOOLEAN_RESULT_SOUNDNESS_INTERNAL_H

#include "topology/records/topology_records.h"

namespace ks {

// True when every trimming edge of the shell has its twin, the shell knows
// its inside (outer flag 1 or -1), every face's rings are sound, every loop
// passes its own check (its trimming edges, their curves, their ends
// meeting in 3-D and in the parameter plane), and every trimming edge's
// p-curve, mapped through its face's surface, runs along the edge's 3-D
// curve, so that the faces on either side of it meet: at the three inner
// points the edge's check samples, within the largest of the edge's own
// tolerances (e_tol + pe_tol), tol and KS_tol_dist.  The faces' surfaces
// are the operands' own or pieces cut from them and are not checked again
// here: their checks (smoothness sampled densely over every patch) would
// cost more than the boolean itself.
bool boolean_result_sound(ks_shell *shell, double tol);

} // namespace ks

#endif
