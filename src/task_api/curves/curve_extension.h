/* Lengthening curves past one of their ends at the task level: to a point,
 * by a distance in one of three styles (0 linear, 1 circular, 2 the end
 * span's polynomial continued), or along a surface up to a face boundary.
 *
 * An extension continues the curve's parameter: one before the start runs
 * up to the old start parameter, one after the end starts at the old end
 * parameter.  atStart 1 extends before the start, 0 after the end.  The
 * caller's curve is never changed; *out is written only on success, with a
 * new spline the caller owns.  A null curve or out, a curve with values
 * that are not finite, and a length, point or direction that is not
 * finite are refused with the function's first code. */
#ifndef KS_TASK_API_CURVE_EXTENSION_H
#define KS_TASK_API_CURVE_EXTENSION_H

#include "core/api.h"
#include "object/model/class_registry.h"
#include "object/spline/spline_record.h"

KS_BEGIN_DECLS

/* The curve lengthened along its end span until it reaches point (the
 * curve's dimension of its three doubles are used): with whole set the
 * whole extended copy, else only the new piece.  0; -1 periodic (or
 * refused input); -3 the point within the distance tolerance of that end;
 * -2 the extension failed. */
KS_API int KSI_extendCurveToPoint(ks_spline *curve, double point[3], int atStart, int whole,
                                  ks_spline **out);
/* The straight segment along the end's unit tangent whose parameter length
 * equals its length.  0; -1 nothing built. */
KS_API int KSI_extendCurveLinear(ks_spline *curve, double length, int atStart, ks_spline **out);
/* The arc of the osculating circle at that end, always in three
 * coordinates (a 2-D curve is read in z = 0); a straight segment where the
 * curvature does not exceed the distance tolerance.  0; -1 evaluation
 * failed (or refused input); -6 (start) or -8 (end) the arc would sweep a
 * full turn or more; -2 nothing built. */
KS_API int KSI_extendCurveCircular(ks_spline *curve, double length, int atStart, ks_spline **out);
/* The end span's polynomial continued by the given length.  0; -1 failure.
 * The simplified interface's result checking is left as it was. */
KS_API int KSI_extendCurveExtrapolate(ks_spline *curve, double length, int atStart,
                                      ks_spline **out);
/* The extension in the given style, alone or (join set) joined to a copy
 * of the curve into one spline.  0; -1 length not above KS_tol_knot (or
 * refused input); -2 periodic; -3 nothing built (also any other style). */
KS_API int KSI_extendCurveByDistance(ks_spline *curve, int style, double length, int atStart,
                                     int join, ks_spline **out);
/* The curve extended in the given style (alone or joined) by the greatest
 * distance between its box and the target's, then cut where it first meets
 * target (a spline or surface) on the side of the extended end; when that
 * finds nothing against a spline and direction is given, the cut is made
 * against the spline extruded along direction.  0; -1 periodic (or refused
 * input); -2 the extension failed; -4 not trimmed to the target (also for
 * a target of another class, or one whose coordinates are not as many as
 * the curve's, such as a boundary). */
KS_API int KSI_extendCurveToObject(ks_spline *curve, ks_ob *target, int style, int atStart,
                                   int join, double *direction, ks_spline **out);
/* A curve uvCurve in the parameter space of target (a surface or face)
 * carried into 3-D, extended in the given style far enough to cross the
 * whole target, and imprinted back on the face: the parameter-space curve
 * of the first piece inside it.  0; -1 periodic (or refused input); -2 the
 * extension failed; -3 nothing imprinted. */
KS_API int KSI_extendCoSToBoundary(ks_spline *uvCurve, ks_ob *target, int style, int atStart,
                                   int join, ks_spline **out);

KS_END_DECLS

#endif
