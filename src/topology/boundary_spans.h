/* Span counts of a boundary's parameter-space curves. */
#ifndef KS_TOPOLOGY_BOUNDARY_SPANS_H
#define KS_TOPOLOGY_BOUNDARY_SPANS_H

#include "object/core/api.h"
#include "topology/topology_records.h"

KS_BEGIN_DECLS

/* The total number of polynomial spans of all parameter-space splines of the
 * boundary's trimming edges.
 *
 * Not available in this build: it answers 0 (no count) for every boundary,
 * so callers must not divide by it unchecked. */
KS_API int ks_n_sp_in_bnd(const ks_boundary *bnd);

KS_END_DECLS

#endif
