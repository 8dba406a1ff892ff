// Slot edges: the two sides of a cut lying in one loop.
#include "topology/classification/slot_edges.h"

#include "topology/classification/edge_continuity.h"

extern "C" {

int ks_q_te_slot(ks_tedge *te)
{
    // The twin test comes first: it is cheap, and only a twin in the same
    // loop makes the continuity code worth asking for (asking may compute
    // and cache it on both edges).
    if (!te || !te->owner || !te->twin || te->twin == te || te->twin->owner != te->owner)
        return 0;
    int err = 0;
    return ks_gcon_of_te(te, &err) == -2 ? 1 : 0;
}

} // extern "C"
