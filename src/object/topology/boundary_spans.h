/* Span counts of a boundary's parameter-space curves. */
#ifndef KS_TOPOLOGY_BOUNDARY_SPANS_H
#define KS_TOPOLOGY_BOUNDARY_SPANS_H

#include "core/api.h"
#include "object/topology/topology_records.h"

KS_BEGIN_DECLS

/* The number of knot spans of non-zero length summed over every spline of
 * every pedge of the loop's trimming edges (the empty spans of a multiple
 * knot do not count).  0 for a null loop or one without edges; a broken
 * ring of edges or splines is counted up to where it breaks, each member
 * once. */
KS_API int ks_n_sp_in_bnd(const ks_boundary *bnd);

KS_END_DECLS

#endif
