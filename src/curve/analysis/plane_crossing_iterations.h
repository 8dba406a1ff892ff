/* Local iterations placing the parameter where a spline crosses a plane.
 *
 * The plane passes through P with normal N (bs->dim doubles each; N is not
 * normalised, so tol is measured in units of |N|).  The crossing function of
 * the spline Q is r(t) = (P - Q(t)).N.  Each iteration starts from *t and
 * takes Newton steps on r, kept inside its range: a step that would leave
 * the range becomes a half step (clamped to the range end), and a step from
 * a range end that would leave it again jumps to the other end; the 15th and
 * 16th steps try the range's end and start.  When r changes sign between two
 * steps after the sixth, the crossing is finished by the bracket solver
 * ks_x_bs_pln_z.  At most 17 steps are taken.
 *
 * Every iteration answers the number of steps when the crossing was found
 * (*t updated) and 0 when it was not (*t unchanged): a tangent parallel to
 * the plane (|Q'.N| < KS_tol_machsqrt), no convergence, and also unusable
 * input (null arguments, no span, values that are not finite).  No error
 * hook is called and nothing is allocated for dimensions up to 4.
 *
 * Not re-entrant: ks_x_bs_pln_z evaluates ordinary splines through
 * ks_eval_bs, which wraps the spline in one static curve record; the
 * iterations call it for their bracket step. */
#ifndef KS_CURVE_INTERSECT_PLANE_CROSSING_ITERATIONS_H
#define KS_CURVE_INTERSECT_PLANE_CROSSING_ITERATIONS_H

#include "core/api.h"
#include "object/point/point_list.h"
#include "object/spline/spline_record.h"

KS_BEGIN_DECLS

/* Over the whole spline, from its first to its last knot.  A Newton step is
 * also taken from the point where |r| < tol was seen: *t is that step's
 * value and X (when not null) the point there.  When not found X holds the
 * point at the start value (no convergence) or at the value where the
 * tangent was parallel to the plane. */
KS_API int ks_x_ebs_pln_it(ks_spline *bs, double *t, const double *P, const double *N,
                           double *X, double tol);

/* As ks_x_ebs_pln_it over the spline's current span (the span at its cursor;
 * node0's span when the cursor is unset; a power-form spline, KS_POWER or
 * KS_POWER01, over its one span).  The span cursor is left as it was. */
KS_API int ks_x_esp_pln_it(ks_spline *bs, double *t, const double *P, const double *N,
                           double *X, double tol);

/* As ks_x_esp_pln_it, evaluating into the caller's chain E of two cells
 * (point and first derivative, as linked by ks_set_cp1).  The value where
 * |r| < tol is seen is the result itself (no further step).  On success E
 * holds point and derivative at *t; when not found E keeps the last
 * evaluation.  0 when E is null or lacks either cell.  The span cursor is
 * left as it was. */
KS_API int ks_x_sp_pln(ks_spline *bs, double *t, double tol, const double *P, const double *N,
                       ks_cpoint *E);

/* The root of r in [a, b] by Brent's method (ks_zeroin2) from the known
 * values ra = r(a) and rb = r(b) of opposite sign, within
 * 2 KS_tol_mach |t| + tol / 2.  Power-form splines are evaluated directly,
 * others through ks_eval_bs.  Not re-entrant (see above); a null spline or
 * plane gives a. */
KS_API double ks_x_bs_pln_z(ks_spline *bs, double a, double b, double ra, double rb,
                            const double *P, const double *N, double tol);

KS_END_DECLS

#endif
