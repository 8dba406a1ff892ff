// Slot edges (not available in this build).
#include "boolean/slot_edges.h"

extern "C" {

int ks_q_te_slot(ks_tedge *)
{
    return 0;
}

} // extern "C"
