/* A loop of trimming edges as one curve, in space or in the parameter
 * plane. */
#ifndef KS_BOOLEAN_BOUNDARY_CURVES_H
#define KS_BOOLEAN_BOUNDARY_CURVES_H

#include "core/api.h"
#include "object/topology/topology_records.h"

KS_BEGIN_DECLS

/* A new 3-D curve chaining, in loop order, copies of the edges' 3-D curves
 * (the twin's for an edge without one; slots, code -2, are left out), each
 * running the way its edge runs.  An edge reversed against its curve first
 * has that curve reversed in place, its flag cleared and its twin's flag
 * toggled, so that the loop's edges and the curves agree.  Null when no
 * edge has a curve, for null, and when memory runs out (the loop then left
 * as it was). */
KS_API struct ks_curve *ks_crv_bnd(ks_boundary *bnd);

/* A new 2-D curve chaining copies of the loop's p-curves in loop order,
 * carrying the loop's box when that is valid.  Null when no edge has a
 * p-curve, for null, and when memory runs out. */
KS_API struct ks_curve *ks_crv_bnd_uv(ks_boundary *bnd);

KS_END_DECLS

#endif
