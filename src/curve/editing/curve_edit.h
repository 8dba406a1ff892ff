/* Appending splines to a curve and shifting or rescaling the parameters of
 * splines and curves.  None of these changes the shape of a spline. */
#ifndef KS_CURVE_CURVE_EDIT_H
#define KS_CURVE_CURVE_EDIT_H

#include "core/api.h"
#include "object/curve/curve_record.h"

KS_BEGIN_DECLS

/* Clears the spline's derived data and, when its start differs from t, adds
 * t - start to every stored knot value (each shared value once).  Nothing
 * for a null spline. */
KS_API void ks_bs_re_par(double t, ks_spline *bs);

/* Appends bs, or the whole ring bs belongs to, after the curve's last
 * spline; the curve takes ownership.  Each appended spline is shifted to
 * start where its predecessor ends; the box is marked stale and the form set
 * to -2.  Nothing for a null argument. */
KS_API void ks_crv_app_bs(ks_curve *crv, ks_spline *bs);

/* Shifts bs0 to start at t and every following spline to start where its
 * predecessor ends.  Nothing for a null curve or one without splines. */
KS_API void ks_crv_re_par(double t, ks_curve *crv);

/* Maps the curve's domain [c, d] (start of bs0, end of the last spline)
 * linearly onto [a, b], knot by knot; the start and end become exactly a and
 * b.  Nothing for a null curve, one without splines or an empty domain. */
KS_API void ks_crv_chv_ln(ks_curve *crv, double a, double b);

KS_END_DECLS

#endif
