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

#include "core/api.h"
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

/* Curve/curve intersection of two curve objects (KS_CURVE, or KS_SPLINE
 * taken as a one-spline curve) within tol, or within 1e-4 when tol is not
 * above 1e-7: *count results, with the points on a (3 doubles each, only
 * when points is not null) and the parameters on a (*s) and b (*t).  0 with
 * at least one result; -3 no result, an intersection error, refused memory,
 * another kind of object, a null count, s or t, or a tol that is not
 * finite. */
KS_API int KSI_intersectKsCurvesToTolerance(ks_ob *a, ks_ob *b, double tol, int *count,
                                            double **points, double **s, double **t);
/* The same within 5 x the object tolerance. */
KS_API int KSI_intersectKsCurves(ks_ob *a, ks_ob *b, int *count, double **points, double **s,
                                 double **t);
/* The ends of the stretches where the two splines overlap within 2 x tol
 * (results with exactly one of the two overlap marks set): their
 * parameters on a and b.  0, also with *count 0 (arrays then left null);
 * -3 no intersection result at all, an intersection error, refused memory,
 * a null argument or a tol that is not finite. */
KS_API int KSI_intersectKsCurvesForOverlap(ks_spline *a, ks_spline *b, double tol, int *count,
                                           double **s, double **t);
/* Curve/curve intersection of two splines within 2 x the object tolerance.
 * 0; -1, -2 the wrapper of a, of b not made (or the spline null); -3 as
 * above. */
KS_API int KSI_intersectCurves(ks_spline *a, ks_spline *b, int *count, double **points, double **s,
                               double **t);
/* Where the spline meets the surface (a KS_SURFACE, or the surface of a
 * KS_FACE, its trimming not taken into account) within tol: res is cleared
 * first, then filled with every result and the pieces of c lying along the
 * surface.  0 with at least one result; -1 no result, an intersection
 * error, refused memory, a null argument, another kind of object or a tol
 * that is not finite (res then empty). */
KS_API int KSI_intersectCurveSurface(ks_spline *c, ks_ob *surface, double tol, KSI_crv_srf_result *res);
/* Frees the arrays and the pieces of res and sets its count to 0.  0; -1
 * for a null res. */
KS_API int KSI_intersectCurveSurfaceCleanup(KSI_crv_srf_result *res);

KS_END_DECLS

#endif
