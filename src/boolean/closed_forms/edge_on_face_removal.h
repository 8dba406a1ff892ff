/* Removal of the crossings of a face/face run that come from edges lying
 * on the other face. */
#ifndef KS_BOOLEAN_CLOSED_FORMS_EDGE_ON_FACE_REMOVAL_H
#define KS_BOOLEAN_CLOSED_FORMS_EDGE_ON_FACE_REMOVAL_H

#include "topology/crossings/face_edge_records.h"
#include "core/api.h"

KS_BEGIN_DECLS

/* For each face pair of the ring at *pairs, a crossing stays when both of
 * its edge-on-face codes are 0 or its start/end code is 3 or -3; every
 * other one is unlinked and freed.  A pair left without crossings is
 * unlinked and freed; *pairs moves to the next pair when it named a freed
 * one and becomes null when the last goes.  Nothing for a null address. */
KS_API void ks_ffxh_rem_eof(ks_fAfBxd **pairs);

KS_END_DECLS

#endif
