/* Where one Bezier span meets a sphere, and where its distance to the
 * sphere's centre is extremal. */
#ifndef KS_CURVE_INTERSECT_SPHERE_CROSSING_H
#define KS_CURVE_INTERSECT_SPHERE_CROSSING_H

#include "core/api.h"
#include "object/spline/spline_record.h"

KS_BEGIN_DECLS

/* For the one-span Bezier spline bez (points of 1 to 3 coordinates, degree
 * 1 to 32): the parameters in its own knot range, ends included, where the
 * curve meets the sphere of centre O and radius r (into a, *na of them) and
 * where its distance to O is extremal (into b, *nb).  a needs room for
 * 2m + 1 values, b for 3m.  A count is -1 when its polynomial vanishes
 * identically.  Returns 0, or -1 (counts 0) for a null or non-finite
 * argument, a span beyond the limits, or refused scratch memory. */
KS_API int ks_x_Bez_isph_eps(ks_spline *bez, const double *O, double r, double *a, int *na,
                             double *b, int *nb);

/* The parameters in bz's knot range [a, b], ascending, where the Bezier
 * span meets the sphere of centre Z and radius r, from the polynomial
 * |w (bz - Z)|^2 - r^2 w^2 of degree 2m in power basis (w the weight
 * polynomial, 1 when not rational); roots needs room for 2m + 1 values.  A
 * zero exactly at an end of the span is kept only when the polynomial has a
 * zero within KS_tol_knot of it.  Their count; -1 when the span lies on the
 * sphere (the coefficients sum to at most KS_tol_dist in magnitude); -2
 * when no answer can be given (null or non-finite input, a span beyond the
 * limits above, or refused scratch memory). */
KS_API int ks_x_Bez_isph(const ks_spline *bz, const double *Z, double r, double *roots);

KS_END_DECLS

#endif
