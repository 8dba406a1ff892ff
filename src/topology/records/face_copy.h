/* Deep copy of a face. */
#ifndef KS_BOOLEAN_FACE_COPY_H
#define KS_BOOLEAN_FACE_COPY_H

#include "core/api.h"
#include "object/topology/topology_records.h"

KS_BEGIN_DECLS

/* A new face: a copy of the surface (ks_srf_copy), the flip flag and ftype,
 * the loops in order with their btype and valid boxes, copies of every
 * trimming edge (all fields but the twin) with copies of the curves it
 * holds, twin links re-made between trimming edges of the new face, a valid
 * face box copied.  Twins in other faces are not kept.  With flag non-zero
 * a trimming edge without 3-D curve whose twin in another face holds one
 * gets its own copy of that curve.  The new face has no owner and is a ring
 * of one; nothing of the source changes.  Null for null or a non-face, a
 * broken loop or edge ring, and when memory runs out (nothing is then left
 * over). */
KS_API ks_face *ks_face_copy(ks_face *face, int flag);

KS_END_DECLS

#endif
