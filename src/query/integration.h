/* Numerical integration of a function of one variable. */
#ifndef KS_QUERY_INTEGRATION_H
#define KS_QUERY_INTEGRATION_H

#include "object/core/api.h"

KS_BEGIN_DECLS

/* An integrand: the function's value at t; data is the caller's. */
typedef double (*ks_integrand_fn)(double t, void *data);

/* Romberg integration of fn over [a, b].  Row 1 is the trapezoid rule on
 * [a, b]; every further row halves the step, adds the new midpoints and is
 * extrapolated by (4^k R_k - R'_k) / (4^k - 1).  From row 3 on the iteration
 * stops when the last two extrapolations of a row differ by less than
 * max(tol, KS_tol_mach), writes the last one to *result and answers 0.  After
 * 20 rows without that it answers 1 and *result stays 0 (also 1, touching
 * nothing, for a null fn or result). */
KS_API int ks_integ_fn(ks_integrand_fn fn, void *data, double a, double b, double tol,
                       double *result);

KS_END_DECLS

#endif
