/* Putting a 3-D curve onto a surface or trimmed face at the task level:
 * the result both as curves in the surface's parameter space and as 3-D
 * curves on it, at the task-level fitting tolerance, in lists joined end to
 * end where possible.
 *
 * A null output address means that output is not wanted; each wanted one
 * is set to null on entry.  The lists handed out are new KS_LISTs whose
 * member splines belong to the caller with them (KSI_deleteListAndObjects
 * frees either completely).  The caller's curve is never changed. */
#ifndef KS_TASK_API_CURVE_PROJECTION_H
#define KS_TASK_API_CURVE_PROJECTION_H

#include "core/api.h"
#include "object/list/object_list.h"
#include "object/model/class_registry.h"
#include "object/spline/spline_record.h"

KS_BEGIN_DECLS

/* The curve projected along the surface normals (closest points), split at
 * its tangent breaks, keeping what falls inside the face (for a face, every
 * face of its ring; a face that takes nothing is skipped).  0 (also with
 * empty lists for a face ring that takes nothing); -1 the projection onto
 * a surface failed; -2 nothing projected onto a surface, a target of
 * another class, or a curve that is null or holds values that are not
 * finite. */
KS_API int KSI_projectCurveNormal(ks_ob *target, ks_spline *curve, ks_list **uvOut,
                                  ks_list **curvesOut);

/* The curve projected along direction (normalised in place; left a unit
 * vector): the stretches of the curve that lie on the target's surface are
 * kept as they are (and pulled back into its parameter space), every other
 * tangent-continuous piece not running along the direction is extruded
 * along it (by length, or with length 0 far enough to pass the target) and
 * intersected with the target; with bothWays set also against the
 * direction.  0; -2 no result for a wanted output (also for a null target
 * or curve, a target neither surface nor face in three dimensions, and a
 * length, direction or curve with values that are not finite or a zero
 * direction); -3 a wanted output is empty.  When the parameter-space
 * output fails, nothing is handed out. */
KS_API int KSI_projectCurveVector(ks_ob *target, ks_spline *curve, double length,
                                  double direction[3], int bothWays, ks_list **uvOut,
                                  ks_list **curvesOut);

KS_END_DECLS

#endif
