/* Face rings on one surface at the task level.
 *
 * The task-level interface often handles a trimmed surface as a ring of
 * faces (linked by their next and previous pointers) that share one
 * surface object, which then counts as owned by the ring as a whole; the
 * face the caller holds is the ring's first.  These functions count such
 * rings, make their faces share or own their surfaces, swap or rebuild the
 * surface underneath, shrink it to what the faces use, merge faces across
 * their common edges, find seam and common edges, copy rings, and delete
 * rings and curve wrappers. */
#ifndef KS_TASK_API_FACE_RINGS_H
#define KS_TASK_API_FACE_RINGS_H

#include "core/api.h"
#include "object/curve/curve_record.h"
#include "object/list/object_list.h"
#include "object/surface/surface_record.h"
#include "object/topology/topology_records.h"

KS_BEGIN_DECLS

/* Faces in the ring (0 for null). */
KS_API int KSI_getNumberFacesinList(ks_face *face);
/* Every other face whose surface differs from the first's has it deleted
 * and takes the first face's surface.  0. */
KS_API int KSI_shareSameSurface(ks_face *face);
/* Every face after the first gets its own copy of the first face's
 * surface.  0; -1 for a null pointer or face; -2, nothing changed, when a
 * copy cannot be made. */
KS_API int KSI_copyEachSurface(ks_face **face);
/* Puts new_surface under every face of the ring (boxes dropped).  With
 * delete_old set the old surface is deleted and null returned, else it is
 * returned to the caller. */
KS_API ks_surface *KSI_replaceSurface(ks_face *face, ks_surface *new_surface, int delete_old);
/* A copy of the ring in *out on new_surface (taken over), its parameter-
 * space control points mapped linearly from the old surface's domain to the
 * new one's.  0; -1 a null argument or a surface without a domain; -2, *out
 * null and new_surface still the caller's, when the copy cannot be made. */
KS_API int KSI_rebuildTrimmedSurface(ks_face *face, ks_surface *new_surface, ks_face **out);
/* Trims the ring's surface in place to the union of the parameter boxes of
 * the faces' outer loops.  0. */
KS_API int KSI_shrinkFaces(ks_face *face);
/* Merges the faces of the ring across their twinned trimming edges and
 * takes slot edges (a cut and its reverse in one loop) out of the loops.
 * 0; -1 for a null face. */
KS_API int KSI_mergeFacesOnSurface(ks_face *face);
/* Appends (not owned) to list the straight trimming edges of the face's
 * outer loop that run along the seam of a closed direction of its surface;
 * the list's length afterwards, 0 when the surface is closed in neither
 * direction. */
KS_API int KSI_findEdgeAlongSeam(ks_face *face, ks_list *list);
/* Takes out of a and b (their links only) each pair of trimming edges whose
 * pcurve ends map through the surface to the same points, in the same or
 * the opposite direction, within the task-level distance tolerance.  1 when
 * a pair was removed, else 0. */
KS_API int KSI_findCommonEdges(ks_surface *surface, ks_list *a, ks_list *b);
/* Deletes every face of the ring but not the first face's surface, which is
 * returned; *face nulled. */
KS_API ks_surface *KSI_deleteFaceLoopKeepSurface(ks_face **face);
/* Deletes every face of the ring and the surface.  0. */
KS_API int KSI_deleteFaceLoop(ks_face **face);
/* Deletes the curve record but not its splines; *curve nulled.  0. */
KS_API int KSI_deleteCurveNotBs(ks_curve **curve);
/* A copy of a surface, or of a face ring whose copies share one copy of the
 * surface of the face passed.  0; -1 for another object or a null out;
 * -2, *out null, when the copy cannot be made. */
KS_API int KSI_copySurface(ks_ob *obj, ks_ob **out);

KS_END_DECLS

#endif
