/* How the two faces of a trimming edge meet along it. */
#ifndef KS_BOOLEAN_EDGE_CONTINUITY_H
#define KS_BOOLEAN_EDGE_CONTINUITY_H

#include "object/core/api.h"
#include "topology/topology_records.h"

KS_BEGIN_DECLS

/* The continuity code cached in te->gcon: 1 tangent continuous, 0 crease,
 * -1 undetermined, -2 slot.  A code of -1 is computed first from the unit
 * normals of both faces at the two ends and the middle of the edge and
 * stored on the edge and its twin.  *err is set to 0; -1 for null. */
KS_API int ks_gcon_of_te(ks_tedge *te, int *err);

KS_END_DECLS

#endif
