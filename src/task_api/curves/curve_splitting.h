/* Putting spline breaks into curves without changing their shape: at a
 * parameter, at every self-intersection, and, for curves in the parameter
 * plane of a surface that is closed in u or v (uv curves), at every
 * crossing of the surface's seam lines, after which each piece is moved by
 * whole periods into the surface's domain.  All work in place on the
 * caller's curve except KSI_adjustPCurveToSeam, which builds a new curve.
 *
 * Parameters and uv coordinates are compared within KS_tol_knot.  Only
 * proper crossings of a seam split a uv curve: one that touches a seam line
 * and turns back keeps running through it. */
#ifndef KS_TASK_API_CURVE_SPLITTING_H
#define KS_TASK_API_CURVE_SPLITTING_H

#include "core/api.h"
#include "object/curve/curve_record.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

/* Splits the curve at t, which becomes the break between two splines; the
 * curve record may be replaced (*curve then holds the new one).  0; -1 no
 * curve, a curve without splines, or t or tol not finite; -2 t within tol
 * of either end or outside the domain; -3 t already a break between
 * splines, or the split failed. */
KS_API int KSI_splitCurveTol(ks_curve **curve, double t, double tol);
/* KSI_splitCurveTol with tol 0.001. */
KS_API int KSI_splitCurve(ks_curve **curve, double t);
/* Splits the curve at both parameters of every self-intersection and
 * removes splines that shrank to a point.  1 when self-intersections were
 * found, else 0 (also for no curve or a failed search). */
KS_API int KSI_splitSelfIntersectingCurve(ks_curve **curve);
/* A new curve in *out from the 2-D spline, split where it crosses the lines
 * bounding the domain in a closed direction of the surface, each piece
 * moved by whole periods until its middle lies in the domain.  The number
 * of splits; 0 with *out null when the surface is closed in no direction
 * or the spline already lies in the domain; -1 a split failed; -2 the
 * spline is not 2-dimensional (or an argument is null). */
KS_API int KSI_adjustPCurveToSeam(ks_surface *surface, ks_spline *uv, ks_curve **out);
/* Splits the uv curve in place where it crosses the seam lines (and their
 * copies a whole number of periods away) of the surface's closed
 * directions, then moves every spline that leaves the domain by whole
 * periods into it.  The number of splits; 0 when nothing needed splitting;
 * -1 a split or shift failed (or an argument is null). */
KS_API int KSI_splitPCurveAcrossSeam(ks_surface *surface, ks_curve *uv);

KS_END_DECLS

#endif
