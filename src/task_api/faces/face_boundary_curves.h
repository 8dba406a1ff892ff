/* 3-D curves of face boundaries at the task level.
 *
 * Every trimming edge pairs a curve in its surface's parameter plane with a
 * 3-D curve, which one of two twins may hold for both.  After a host edits
 * surfaces or parameter curves the 3-D curves are made again from them:
 * edges along a side of the surface's domain take the surface's boundary
 * curve (e_tol 0), the others the push-forward of their parameter curve.
 * Each 3-D curve is then turned, where needed, to run with its edge's
 * parameter curve (against it when revedge is set).  Every function walks
 * every face of the ring, every loop and every edge. */
#ifndef KS_TASK_API_FACE_BOUNDARY_CURVES_H
#define KS_TASK_API_FACE_BOUNDARY_CURVES_H

#include "core/api.h"
#include "object/list/object_list.h"
#include "object/topology/topology_records.h"

KS_BEGIN_DECLS

/* Appends to list (unowned; the caller frees them) one new spline for the
 * parameter curve of every edge that does not run along a side of the
 * domain.  0; -1 null face. */
KS_API int KSI_extract2dBoundaries(ks_face *face, ks_list *list);
/* Deletes the 3-D curve of every edge (its twin's when it holds none).  0;
 * 1 null face. */
KS_API int KSI_deleteAll3dBoundaries(ks_face *face);
/* Makes the 3-D curve of every edge whose twin holds none, at the larger of
 * the task-level fitting tolerance and KS_tol_dist (each edge's e_tol
 * clamped into [KS_tol_dist, that] and then stored).  The number of edges
 * that got no curve. */
KS_API int KSI_update3dBoundaries(ks_face *face);
/* The same only for the edges where neither the edge nor its twin holds a
 * 3-D curve with a spline, e_tol left as it is, the new curve given to the
 * twin when there is one.  The number of failed push-forwards. */
KS_API int KSI_updateNull3dBoundaries(ks_face *face);

KS_END_DECLS

#endif
