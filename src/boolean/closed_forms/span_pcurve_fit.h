/* Parameter-space curve of a 3-D curve on a surface, fitted span by span
 * on the surface span that holds each curve span. */
#ifndef KS_BOOLEAN_CLOSED_FORMS_SPAN_PCURVE_FIT_H
#define KS_BOOLEAN_CLOSED_FORMS_SPAN_PCURVE_FIT_H

#include "core/api.h"
#include "object/curve/curve_record.h"
#include "object/model/eval_records.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

/* For each span of non-zero length of crv's first spline: the span as a
 * Bezier, the surface span that holds it (located by the point at a
 * quarter of the span, or at three quarters when the first lies within
 * KS_tol_knot of that surface span's sides) as a Bezier patch made the
 * surface of srfdat, and the span pulled back onto it within ftol.  The
 * uv spans are joined into one spline, answered as a new 2-D curve.  Null
 * without a flag when a span cannot be located or pulled back (the point
 * inversions and the pullback answer a refused allocation of their own that
 * way); null with *err set when a callee sets it or an allocation made here
 * is refused.  srfdat's surface is changed during the fit and restored
 * after it; the curve's span cursor is restored too. */
KS_API struct ks_curve *ks_xff_ez_pe_fit(double ftol, struct ks_surface *srf, ks_srfd *srfdat,
                                         struct ks_curve *crv, int *err);

KS_END_DECLS

#endif
