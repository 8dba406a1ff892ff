// Span counts of a boundary's parameter-space curves.
#include "topology/boundary_spans.h"

extern "C" {

// Not available in this build: no count.
int ks_n_sp_in_bnd(const ks_boundary *) { return 0; }

} // extern "C"
