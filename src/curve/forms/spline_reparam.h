/* Fractional linear changes of a spline's parameter, which keep its shape
 * and domain and change its weights. */
#ifndef KS_CURVE_SPLINE_REPARAM_H
#define KS_CURVE_SPLINE_REPARAM_H

#include "core/api.h"
#include "object/spline/spline_record.h"

KS_BEGIN_DECLS

/* Linear maps of the domain.  Every stored knot moves once, the knots
 * beyond the ends of an unclamped spline too; the shape stays and the
 * derived data are dropped.  ks_bs_chv_ln01 maps [a, b] onto [0, 1] (a
 * domain shorter than KS_tol_mach is only moved to start at 0), then sets
 * the ends to exactly 0 and 1.  ks_bs_chv_ln maps the domain onto [a, b]
 * and sets the ends to exactly a and b; nothing for an empty domain.
 * Nothing for a null spline or values that are not finite. */
KS_API void ks_bs_chv_ln01(ks_spline *bs);
KS_API void ks_bs_chv_ln(ks_spline *bs, double a, double b);
/* Moves the point at parameter s to parameter t by a fractional linear
 * change (ks_bs_chv_fln) on the same domain [c, d], factor
 * (s - c)(d - t) / ((d - s)(t - c)).  Nothing for a null spline or when
 * the factor is not finite and positive (s or t at or beyond an end). */
KS_API void ks_bs_s_to_t(ks_spline *bs, double s, double t);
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
