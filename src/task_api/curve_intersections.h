/* Curve/curve and curve/surface intersections at the task level.
 *
 * The kernel's intersection records are turned into plain arrays (and, for
 * stretches of a curve lying along a surface, a list of curve pieces) that
 * belong to the caller; the records themselves are always freed before the
 * functions return.  Curve/curve results come in the order of the kernel's
 * ring (rising parameter on the first curve); arrays come from ks_al_dbl
 * and are freed with ks_dal_dbl(&array, count).  Arrays are handed out only
 * with the answer 0; on every other answer *count is 0 and the array
 * pointers are left null. */
#ifndef KS_TASK_API_CURVE_INTERSECTIONS_H
#define KS_TASK_API_CURVE_INTERSECTIONS_H

#include "object/core/api.h"
#include "object/curve/curve_record.h"
#include "object/list/object_list.h"
#include "object/spline/spline_record.h"

KS_BEGIN_DECLS

/* Where a curve meets a surface or face: count results with their curve
 * parameters and curve points (3 doubles each), and the pieces of the curve
 * that run along the surface (owned by the list; null when there are
 * none).  Filled by KSI_intersectCurveSurface, emptied by
 * KSI_intersectCurveSurfaceCleanup. */
typedef struct KSI_crv_srf_result {
    int count;
    double *params;
    double *points;
    ks_list *pieces;
} KSI_crv_srf_result;

/* A curve record around the caller's spline, which is not copied: the
 * spline's dimension and form, the spline as first and current member, a
 * copy of the spline's box when it has one.  Take it apart with
 * KSI_deleteCurveNotBs so that the spline survives.  0; -1 out null; -2 s
 * null; -3 memory refused (*out null). */
KS_API int KSI_convertToCurve(ks_spline *s, ks_curve **out);

KS_END_DECLS

#endif
