/* Faces and shells made from surfaces and edited in place. */
#ifndef KS_BOOLEAN_FACE_SHELL_EDITS_H
#define KS_BOOLEAN_FACE_SHELL_EDITS_H

#include "object/core/api.h"
#include "topology/topology_records.h"

KS_BEGIN_DECLS

/* A new untrimmed face on the surface srf, which the face takes over: the
 * surface's end knots are first made of full multiplicity where they are
 * not (a periodic form becoming closed), the outer boundary is the natural
 * boundary with trimming edges holding 3-D edges, flip flag 0, ftype 0.
 * Null for a null or non-surface argument (the surface is then not taken).
 *
 * Not available in this build: always answers null and leaves srf to the
 * caller, unchanged. */
KS_API ks_face *ks_face_srf(struct ks_surface *srf);

KS_END_DECLS

#endif
