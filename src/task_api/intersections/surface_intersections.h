/* Surface/surface intersections at the task level: the intersection curves
 * of two surfaces, or of two face rings, handed out as three matching
 * lists (3-D curves, curves on the first and on the second surface's
 * parameter plane), each member a single spline the caller owns (free the
 * lists with KSI_deleteListAndObjects); and a yes/no test of whether two
 * surfaces meet. */
#ifndef KS_TASK_API_SURFACE_INTERSECTIONS_H
#define KS_TASK_API_SURFACE_INTERSECTIONS_H

#include "core/api.h"
#include "object/list/object_list.h"
#include "object/model/class_registry.h"
#include "object/surface/surface_record.h"
#include "object/topology/topology_records.h"

KS_BEGIN_DECLS

/* The intersection curves of two surfaces.  0; -1 the intersection failed
 * or gave no segment record (also refused memory or a null argument); -2 no
 * curve.  The three lists are handed out only with 0. */
KS_API int KSI_intersectSurfaces(ks_surface *a, ks_surface *b, ks_list **uvA, ks_list **uvB, ks_list **curves);
/* The intersection curves of every face of the ring a with every face of
 * the ring b, cut to the faces' trimming.  0; -1 no curve (also a failed
 * intersection, refused memory or a null argument). */
KS_API int KSI_intersectTrimmedSurfaces(ks_face *a, ks_face *b, ks_list **uvA, ks_list **uvB,
                                        ks_list **curves);
/* Dispatches on the two objects: surfaces to KSI_intersectSurfaces, faces
 * to KSI_intersectTrimmedSurfaces, a surface with a face through an
 * untrimmed face on a copy of the surface (lists for a stay those for a).
 * The code of the function called; -1 a neither surface nor face; -2 a a
 * face and b neither; -4 a a surface and b neither; -5 refused memory for
 * the untrimmed face. */
KS_API int KSI_intersectSurfaceWithSurface(ks_ob *a, ks_ob *b, ks_list **uvA, ks_list **uvB, ks_list **curves);
/* 1 when the surfaces meet within the object tolerance, 0 when they do
 * not; -1 a failure or a null argument. */
KS_API int KSI_doSurfacesIntersect(ks_surface *a, ks_surface *b);

KS_END_DECLS

#endif
