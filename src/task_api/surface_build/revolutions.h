/* Surfaces of revolution at the task level, exact or through the task-level
 * arc approximation. */
#ifndef KS_TASK_API_REVOLUTIONS_H
#define KS_TASK_API_REVOLUTIONS_H

#include "core/api.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

/* The profile turned about the axis through axisPoint along axisDir (a unit
 * vector on the approximate path) from startAngle to endAngle (radians; a
 * sweep longer than a full turn is cut to one).  u runs along the profile,
 * v around the axis.  With exact set and arcKind not 1 the surface is the
 * exact rational one, raised to degree 3 in v when it is quadratic there,
 * its v range [startAngle, endAngle] (or [-startAngle, -endAngle] for a
 * falling sweep).  Otherwise the profile follows the unit arc of
 * KSI_createArc2d (arcKind, arcSpans, arcTolerance): a control point X and
 * an arc point (x, y) give F + x (N x R) + y R, F the foot of X on the
 * axis and R = X - F, so angle 0 reproduces the profile and the sense of
 * rotation is the one that formula gives.
 *
 * 0 with a new surface in *out; -1 out null; -2 profile null or not
 * three-dimensional; -3 axis
 * shorter than the task-level object tolerance; -4 no surface. */
KS_API int KSI_createSurfaceRevolution(ks_spline *profile, double axisPoint[3], double axisDir[3],
                                       double startAngle, double endAngle, double arcTolerance, int arcKind,
                                       int arcSpans, int exact, ks_surface **out);

KS_END_DECLS

#endif
