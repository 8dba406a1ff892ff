/* Faces and shells made from surfaces and edited in place. */
#ifndef KS_BOOLEAN_FACE_SHELL_EDITS_H
#define KS_BOOLEAN_FACE_SHELL_EDITS_H

#include "core/api.h"
#include "object/topology/topology_records.h"

KS_BEGIN_DECLS

/* A new untrimmed face on the surface srf, which the face takes over: the
 * surface's end knots are made of full multiplicity at its current domain
 * where they are not (a periodic form becoming closed), the outer boundary
 * is the natural boundary with trimming edges holding 3-D edges (on a
 * surface closed in a direction the side at its minimum is the edgeless
 * twin of the side at its maximum), flip flag 0, ftype 0.  Null for a null
 * or non-surface argument and when memory runs out; the surface then stays
 * the caller's, unchanged. */
KS_API ks_face *ks_face_srf(struct ks_surface *srf);

KS_END_DECLS

#endif
