/* How the two faces of a trimming edge meet along it. */
#ifndef KS_BOOLEAN_EDGE_CONTINUITY_H
#define KS_BOOLEAN_EDGE_CONTINUITY_H

#include "core/api.h"
#include "object/topology/topology_records.h"

KS_BEGIN_DECLS

/* The continuity code cached in te->gcon: 1 tangent continuous, 0 crease,
 * -1 undetermined, -2 slot.  A code of -1 is computed first from the unit
 * normals of both faces at the two ends and the middle of the edge and
 * stored on the edge and its twin.  *err is set to 0; -1 for null. */
KS_API int ks_gcon_of_te(ks_tedge *te, int *err);

/* Marks continuity codes of the face's trimming edges for recomputation
 * (-1): mode 1 only on edges without a twin, mode 2 on every edge whose code
 * is not -2 (slots keep theirs), any other mode on every edge and on its
 * twin.  Nothing for a null face. */
KS_API void ks_reset_face_gcon(ks_face *face, int mode);

KS_END_DECLS

#endif
