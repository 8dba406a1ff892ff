/* Deep copy of a face. */
#ifndef KS_BOOLEAN_FACE_COPY_H
#define KS_BOOLEAN_FACE_COPY_H

#include "object/core/api.h"
#include "topology/topology_records.h"

KS_BEGIN_DECLS

/* A new face: a copy of the surface, the boundaries with copies of every
 * trimming edge and of its curves, twin links re-made between trimming edges
 * of the new face, a valid box copied.  With flag non-zero a trimming edge
 * whose 3-D curve is held by its twin in another face gets its own copy of
 * that curve.  The new face has no owner and is a ring of one.  Null for
 * null or when the copy cannot be made.
 *
 * This build does not copy faces: the answer is always null. */
KS_API ks_face *ks_face_copy(ks_face *face, int flag);

KS_END_DECLS

#endif
