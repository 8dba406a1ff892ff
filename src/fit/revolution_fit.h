/* Surfaces of revolution: a profile spline swept about an axis.
 *
 * The sweep circle (or arc) is built in a two-dimensional parameter plane
 * and combined with the profile point by point: for a profile control point
 * X and a circle control point (c1, c2), with F the foot of X on the axis
 * through P along D and R = X - F, the surface control point is
 * F + c1 (D x R) + c2 R, so the circle point (0, 1) reproduces X.  The
 * profile runs along u and the sweep along v; the v knots are then scaled by
 * the profile's distance from the axis (the mean of its end points'
 * distances; when that is below KS_tol_knot, the distance of its point at
 * the parameter (t1 - t0) / 2; when that is too, (t1 - t0) / (2 pi)).  With
 * transpose set the result is transposed so that u runs around the axis and
 * v along the profile.
 *
 * The profile must be three-dimensional; it is not changed.  The result is a
 * new surface owned by the caller, or null.
 *
 * The approximating path (tol > 0), which replaces the rational circle by a
 * non-rational cubic within tol, is not available in this build: it answers
 * null with the approximation's failure code (2). */
#ifndef KS_FIT_REVOLUTION_FIT_H
#define KS_FIT_REVOLUTION_FIT_H

#include "object/core/api.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

/* The full surface of revolution of profile about the axis through P along
 * D (normalised internally).  The circle is the exact rational quadratic
 * through (1, 0), (0, 1), (0, -1), or through (1, 0), (0, -1), (0, 1) when
 * transpose is set (so that the transposed surface keeps its normal side).
 * Surface type 6 for tol <= 0.  *err: 0 with null for a null profile; 1 the
 * circle could not be made; 2 the approximation failed (always for tol > 0
 * in this build), or the surface could not be made (a profile that is not
 * 3-D, a zero or non-finite axis, memory refused). */
KS_API ks_surface *ks_srf_rev_fit(ks_spline *profile, const double *P, const double *D,
                                  int transpose, double tol, int *err);

/* The surface of revolution between the angles a0 and a1 (radians, measured
 * from the profile itself; a negative sweep turns the other way): the arc of
 * radius 1 about the origin from a0 to a1 measured from (0, 1).  With
 * transpose set the arc is reversed (keeping its first knot) and the
 * surface transposed.  Type 6 for tol <= 0.  *err: 1 the arc cannot be made
 * (a sweep too short); 2 the approximation failed (always for tol > 0 in
 * this build) or the surface cannot be made (a null profile, a profile that
 * is not 3-D, a zero or non-finite axis, memory refused). */
KS_API ks_surface *ks_srf_rev_seg_fit(ks_spline *profile, const double *P, const double *D,
                                      double a0, double a1, int transpose, double tol, int *err);

KS_END_DECLS

#endif
