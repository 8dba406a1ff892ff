/* Making splines compatible: same degree, end clamping, rationality and knot
 * vector. */
#ifndef KS_CURVE_SPLINE_COMPAT_H
#define KS_CURVE_SPLINE_COMPAT_H

#include "object/core/api.h"
#include "object/spline/spline_record.h"

KS_BEGIN_DECLS

/* Makes a and b compatible in place, both mapped onto the mean of their
 * domains, knots snapped within tol_a and tol_b; 0 on success, 1 on failure.
 * Not available yet: answers 1. */
KS_API int ks_bs_compat_eps(ks_spline *a, double tol_a, ks_spline *b, double tol_b);

KS_END_DECLS

#endif
