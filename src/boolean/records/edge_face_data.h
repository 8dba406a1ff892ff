/* Filing crossings into the trimming-edge/face and face/face data of a
 * boolean run. */
#ifndef KS_BOOLEAN_EDGE_FACE_DATA_H
#define KS_BOOLEAN_EDGE_FACE_DATA_H

#include "topology/crossings/face_edge_records.h"
#include "core/api.h"

KS_BEGIN_DECLS

/* Merges the ring *points of new crossing points of te (rising t) into the
 * per-edge node of te in the crossing list held by the handle list (nodes
 * ordered by edge address, made when missing); points closer than
 * 1000 KS_tol_knot in t become one, their face hits joined.  *points is
 * consumed and nulled.  When no node can be had, reports routine 6896,
 * location 1, kind 904, sets *err and leaves *points with the caller. */
KS_API void ks_tefxd_add(ks_tedge *te, ks_tefxdp **points, ks_tefxdh *list, int *err);

/* Files record at the end of the crossing ring of the pair (faceA, faceB)
 * in the face/face data held by the handle list (pairs ordered by the
 * address of face A, then of face B), making the pair's node when missing.
 * 0, or 1 when the node cannot be had or an argument is null (the record
 * then stays with the caller, unlinked). */
KS_API int ks_ffxd_add(ks_face *faceA, ks_face *faceB, ks_ffxd *record, ks_ffxdh *list);

KS_END_DECLS

#endif
