/* Circular arcs as plain (non-rational) B-splines at the task level.
 *
 * The accuracy is the host's choice, as a number of spans or as a tolerance
 * from which the span count follows.  KSI_createArc builds by the degree:
 * a polyline for degree 1, a least-squares quadratic for degree 2, an
 * interpolating cubic raised to the degree for anything above.  The two
 * older entry points build polylines (kind 1) and cubics (kind 3) only.
 * Exact rational circles are the kernel's own arc builders' business.
 *
 * Tolerances, radii and sweeps that would reach a division by a zero span
 * angle are refused: a tolerance or radius not above 0, and any value that
 * is not finite. */
#ifndef KS_TASK_API_ARCS_H
#define KS_TASK_API_ARCS_H

#include "core/api.h"
#include "object/spline/spline_record.h"

KS_BEGIN_DECLS

/* Where an arc lies: a point at angle a is
 * centre + r cos a firstAxis + r sin a secondAxis.  The caller owns the
 * three arrays (dim doubles each, dim 2 or 3); the axes are taken as they
 * are, nothing normalises them. */
typedef struct KSI_ArcPlacement {
    int dim;
    double *centre;
    double *firstAxis;
    double *secondAxis;
} KSI_ArcPlacement;

/* How fine an arc is: mode 0 a span count (value.spans), mode 1 a
 * tolerance in model length (value.tolerance). */
typedef struct KSI_ArcPrecision {
    int mode;
    union {
        int spans;
        double tolerance;
    } value;
} KSI_ArcPrecision;

/* Stores the three pointers and dim; answers dim (-1, nothing stored, for a
 * null placement). */
KS_API int KSI_setArcPlacement(KSI_ArcPlacement *placement, double *centre, double *firstAxis,
                               double *secondAxis, int dim);
/* Mode 0 with that many spans; nothing for a null record. */
KS_API void KSI_setArcPrecisionByNumSpans(KSI_ArcPrecision *precision, int spans);
/* Mode 1 with that tolerance; nothing for a null record. */
KS_API void KSI_setArcPrecisionByTolerance(KSI_ArcPrecision *precision, double tolerance);

/* Spans an arc of the given radius and sweep (radians, either direction)
 * needs at the tolerance: the ceiling of |sweep| / theta, where one span may
 * cover theta =
 *   degree 1:      min(2 acos(1 - x), pi/2), x = tolerance/radius up to 1;
 *   degree 2:      min(3.23344 (tolerance/radius)^0.334672, pi/4);
 *   other degrees: min(0.95 (168 tolerance/radius)^0.25, pi/4).
 * -1 for a tolerance or radius not above 0, a value that is not finite or a
 * count beyond the int range. */
KS_API int KSI_numSpansNeededForArc(double tolerance, int degree, double radius, double sweep);

/* The arc of the given radius from angles[0] to angles[1] (radians) in the
 * placement, of the degree (at least 1) and as near the requested form
 * (0 open, 1 closed, 2 periodic) as the builder gives: a closed form only
 * where the arc closes; degree 3 gives the periodic interpolant for form 2
 * on a closed arc, higher degrees a closed spline.  Null for a null or
 * unusable placement or precision (dim not 2 or 3, a missing array, a span
 * count below 1, a tolerance not above 0), a radius not above 0, equal
 * angles, a value that is not finite, or when building fails. */
KS_API ks_spline *KSI_createArc(const KSI_ArcPlacement *placement,
                                const KSI_ArcPrecision *precision, double radius,
                                const double angles[2], int degree, int form);

/* The unit arc in the plane from startAngle to endAngle, turned a quarter
 * turn so that angle 0 lies on +y: kind 1 a polyline, kind 3 a cubic
 * interpolant (periodic for a sweep of a full turn or more).  With spans 0
 * the count is |sweep| / acos(1 - tolerance) + 1.  *out = the new spline
 * and 0; -1 for a null out, an angle or tolerance that is not finite, a
 * negative span count, or (spans 0) a tolerance outside (0, 1] or a count beyond the int
 * range; -2 nothing built (another kind, or the builder failed): *out
 * null. */
KS_API int KSI_createArc2d(double startAngle, double endAngle, int kind, int spans,
                           double tolerance, ks_spline **out);

/* The arc about the axis normal through centre from startPoint, sweeping
 * sweep radians, in 3-D; kind and span count as KSI_createArc2d, the cubic
 * never periodic.  *out = the new spline and 0; -1 for a null array, a
 * radius not above 0, a value that is not finite or a normal along the
 * start direction, and for a bad tolerance or span count as
 * KSI_createArc2d; -3 start point further than the task-level distance
 * tolerance from the circle; -2 nothing built: *out null. */
KS_API int KSI_createArc3d(double *centre, double radius, double *normal, double *startPoint,
                           double sweep, int kind, int spans, double tolerance, ks_spline **out);

KS_END_DECLS

#endif
