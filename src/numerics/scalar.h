/* Scalar helpers: integer powers, clamping, periodic wrapping, binomial
 * coefficients, span search in a break array and merging of sorted lists.
 *
 * Nothing here allocates and every function is re-entrant.  The binomial
 * coefficients (ks_binom) are declared by the core's binomial header, whose
 * cache the tolerance start-up fills. */
#ifndef KS_NUMERICS_SCALAR_H
#define KS_NUMERICS_SCALAR_H

#include "core/api.h"
#include "core/binomial.h"

KS_BEGIN_DECLS

/* x raised to the integer power n; 1 for n = 0, 1 / x^(-n) for n < 0. */
KS_API double ks_pow(double x, int n);
/* lo when x < lo, else hi when x > hi, else x. */
KS_API double ks_fn_rlimit(double x, double lo, double hi);
/* Clamps *x into [lo, hi]: -1 when *x <= lo (set to lo), 1 when *x >= hi
 * (set to hi), else 0. */
KS_API int ks_fn_rtrim(double *x, double lo, double hi);
/* x wrapped into [a, b): x itself when a <= x < b, else a + fmod(x - a, b - a)
 * taken into the range. */
KS_API double ks_fn_rmod(double x, double a, double b);
/* fmod(x, p), except that a whole multiple of p beyond p on the same side of
 * 0 gives p: ks_v_mod(6, 3) = 3, ks_v_mod(3, 3) = 0. */
KS_API double ks_v_mod(double x, double p);
/* Wraps *t into the period [a, b]; a value from beyond b that lands on a
 * (within KS_tol_mach of the period) becomes b. */
KS_API void ks_period_shift(double a, double b, double *t);
/* Maps *t from [0, 1] to [a, b] and returns 0; returns 1 and changes nothing
 * when t is null or holds the unset marker 1e15. */
KS_API int ks_01_to_ab(double a, double b, double *t);
/* Span of t in the break array B[0..n] of n ascending spans: *i receives the
 * last span starting at or before t, clamped to [0, n - 1].  Result -1 when
 * t < B[0], 1 when t > B[n], else 0. */
KS_API int ks_V_find_span(int *i, double t, const double *B, int n);
/* Merges the ascending lists A (na values) and B (nb values) into out,
 * replacing values of the two lists within tol of each other by their mean
 * and dropping values within tol of their predecessor in the same list.
 * Returns the number of values written; out needs room for na + nb. */
KS_API int ks_merge_sorted_arrays(double tol, const double *A, int na, const double *B,
                                  int nb, double *out);

KS_END_DECLS

#endif
