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
 * With tol > 0 the rational circle (or arc) is replaced by a non-rational
 * cubic within tol of it (ks_cub_bs_fit), so that the surface is
 * non-rational in the sweep direction; such a surface keeps type 0.  The
 * circle is held within tol divided by the profile's largest distance from
 * the axis when that exceeds 1, so that the surface stays within tol of the
 * exact one. */
#ifndef KS_FIT_REVOLUTION_FIT_H
#define KS_FIT_REVOLUTION_FIT_H

#include "core/api.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

/* The full surface of revolution of profile about the axis through P along
 * D (normalised internally).  The circle is the exact rational quadratic
 * through (1, 0), (0, 1), (0, -1), or through (1, 0), (0, -1), (0, 1) when
 * transpose is set (so that the transposed surface keeps its normal side).
 * Surface type 6 for tol <= 0.  *err: 0 with null for a null profile; 1 the
 * circle could not be made; 2 the approximation failed, or the surface could
 * not be made (a profile that is not 3-D, a zero or non-finite axis, memory
 * refused). */
KS_API ks_surface *ks_srf_rev_fit(ks_spline *profile, const double *P, const double *D,
                                  int transpose, double tol, int *err);

/* The surface of revolution between the angles a0 and a1 (radians, measured
 * from the profile itself; a negative sweep turns the other way): the arc of
 * radius 1 about the origin from a0 to a1 measured from (0, 1).  With
 * transpose set the arc is reversed (keeping its first knot) and the
 * surface transposed.  Type 6 for tol <= 0.  *err: 1 the arc cannot be made
 * (a sweep too short); the approximation's error when it fails (1 too few
 * samples, 2 the fit failed, 4 memory refused); 2 the surface cannot be
 * made (a null profile, a profile that is not 3-D, a zero or non-finite
 * axis, memory refused). */
KS_API ks_surface *ks_srf_rev_seg_fit(ks_spline *profile, const double *P, const double *D,
                                      double a0, double a1, int transpose, double tol, int *err);

/* The full surface of revolution on a circle parametrised nearly by arc
 * length (ks_bs_arclen_cir_3pt: degree 4, 12 spans on [0, 1]) starting at
 * the angle a, so that v = 0 lies on the profile turned by a about the
 * axis.  With transpose set the surface is only transposed (the sweep keeps
 * its direction, so the normal flips).  Type 6.  *err: 0 with null for a
 * null profile; 1 the circle cannot be made (also for a non-finite a); 2
 * the surface cannot be made (a profile that is not 3-D, a zero or
 * non-finite axis, memory refused). */
KS_API ks_surface *ks_srf_arclen_rev_fit(ks_spline *profile, const double *P, const double *D,
                                         double a, int transpose, int *err);

KS_END_DECLS

#endif
