// The filing steps of the new-edge chains of a boolean, reached by the
// tests.  C++ only, not exported.
#ifndef KS_BOOLEAN_NEW_EDGE_CHAINS_INTERNAL_H
#define KS_BOOLEAN_NEW_EDGE_CHAINS_INTERNAL_H

#include "boolean/new_edges/new_edge_segments.h"

namespace ks {

// Takes the ring *ring apart in ring order, each record going to the front
// of the entry's working list (made when the entry has none); *ring becomes
// null.  false, with the ring left whole, when the list cannot be made.
bool gather_new_edges(ks_ftes *entry, KS_TEDL **ring);

// Sorts the entry's working list into chains joined end to end at vertices
// that are unique on both sides and do not lie on old edges.  false when a
// chain record is refused; the records not yet placed then stay in the
// entry as one more chain.
bool build_new_edge_chains(ks_ftes *entry);

} // namespace ks

#endif
