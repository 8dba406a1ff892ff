/* Fractional linear changes of a spline's parameter, which keep its shape
 * and domain and change its weights. */
#ifndef KS_CURVE_SPLINE_REPARAM_H
#define KS_CURVE_SPLINE_REPARAM_H

#include "object/core/api.h"
#include "object/spline/spline_record.h"

KS_BEGIN_DECLS

/* Applies the fractional linear change of parameter with factor x > 0 on
 * the domain [a, b]: with u and s the old and new parameters mapped onto
 * [0, 1], s = u / (u (1 - x) + x).  Interior knots move accordingly and the
 * weights are multiplied by the B-spline coefficients of ((1 - s) + x s)^m,
 * so the point set stays the same.  The spline becomes rational (a
 * homogeneous one stays homogeneous) and its derived data are dropped.
 * 1 on success; 0, with the spline unchanged, for a null spline, x not
 * positive, an empty domain, an end that is not clamped, power-basis data,
 * or when the weight correction cannot be built. */
KS_API int ks_bs_chv_fln(ks_spline *bs, double x);
/* Gives the spline the start weight wa and the end weight wb without
 * changing its shape or domain (ks_bs_chv_fln, then a common scaling of the
 * weights).  1 at once, changing nothing, when wa, wb and the present end
 * weights (1 and 1 for a non-rational spline) are all 1.  0, with the
 * spline unchanged, for a null spline, when the end weights cannot be
 * reached by a positive factor (a zero weight, or weights of different
 * signs) or when ks_bs_chv_fln fails; else 1. */
KS_API int ks_bs_wtab(ks_spline *bs, double wa, double wb);

KS_END_DECLS

#endif
