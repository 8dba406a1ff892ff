/* Numerical integration: Romberg in one variable, over boxes of several
 * variables and patch by patch over a surface's parameter domain. */
#ifndef KS_QUERY_INTEGRATION_H
#define KS_QUERY_INTEGRATION_H

#include "core/api.h"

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

/* ------------------------------------------------------- boxes of variables */

/* Most variables of a box integration and most components of a vector one. */
#define KS_INTEG_MAX_VARS 15
#define KS_INTEG_MAX_COMPS 15

/* A scalar integrand of several variables: its value at the point x. */
typedef double (*ks_box_integrand_fn)(const double *x, void *data);
/* A vector integrand: writes its components at x to out and answers 0; a
 * non-zero answer marks the point as failed (its components count as not a
 * number, so the integration does not converge). */
typedef int (*ks_box_vintegrand_fn)(const double *x, void *data, double *out);

/* Romberg integration of fn over the box [lo, hi] of d variables
 * (1 <= d <= KS_INTEG_MAX_VARS).  Level 0 is V (f(lo) + f(hi)) / 2 from two
 * opposite corners (V the box's volume); every further level halves all
 * steps and evaluates only the grid points new at that level, each weighted 1
 * inside the box and 1/2 when a coordinate lies at an end of its range.  In
 * three or more variables level 0 averages all 2^d corners and every point
 * takes the trapezoid product weight 2^-k (k coordinates at an end), the
 * two-corner rule's error being of odd order in the step there.  Each
 * level is extrapolated like ks_integ_fn; w is the difference of the level's
 * last two extrapolations (the row change), and the error estimate e the
 * larger of w and the next change along the table's diagonal as the last
 * two ratios of its changes foretell it (the larger ratio, at most 1 and at
 * least 1/16): the row change alone assumes each extrapolation gains its
 * full order, which the tables of curved faces do not yet, and falls short
 * of the error made.  From level 2 on the iteration ends with 0 when
 * e <= abs_tol or e <= |value| max(rel_tol, KS_tol_mach10), or, from level 5
 * on, when w <= 1e-6 |value| and the previous w was at most 2 w (the error no
 * longer halves).  It ends with 1 at level max(row_limit, 2) (row_limit
 * taken as at most 20), and at once when a level's value is not finite.  The
 * last value goes to *value and e to *err in every case.  1 with zeros
 * written for a null argument, d out of range, a box bound or tolerance that
 * is not a number (or a bound that is infinite). */
KS_API int ks_integ_fn3(ks_box_integrand_fn fn, void *data, const double *lo, const double *hi,
                        int d, double abs_tol, double rel_tol, int row_limit, double *value,
                        double *err);

/* The same for an integrand of n components (1 <= n <= KS_INTEG_MAX_COMPS)
 * with per-component tolerances (relative ones raised to at least
 * KS_tol_mach10).  err[c] is component c's error estimate, formed as
 * above.  0 when, from level 2 on, every component meets its
 * absolute or its relative tolerance; 1 when, from level 5 on, every
 * component's row change is at most 1e-6 of its value and did not halve since the
 * previous level (a stall counts as not converged), at the level limit, or at
 * once for a level that is not finite.  Refused arguments as ks_integ_fn3. */
KS_API int ks_vsum_Romberg3(ks_box_vintegrand_fn fn, void *data, const double *lo,
                            const double *hi, int d, int n, const double *abs_tol,
                            const double *rel_tol, int row_limit, double *value, double *err);

struct ks_surface;

/* The integral of fn(uv, data) over the surface's whole parameter domain,
 * patch by patch: each non-empty patch (its span cursor set to it) is
 * integrated by ks_integ_fn3 in 2 variables with row limit 20, relative
 * tolerance 0 and the absolute tolerance tol times the patch's share of the
 * domain's area; every point is kept a few units of rounding inside the
 * patch's knot lines, so that a surface only continuous across them is
 * integrated with each patch's own limits.  The host's abort check is polled
 * before the first patch and before every tenth.  0 when every patch converged; 1 when one did not
 * (the walk stops there, *value holding the sum so far, that patch
 * included); 2 when the host asked to stop.  1 with *value 0 for a null or
 * non-surface argument, a domain or tolerance that is not a number. */
KS_API int ks_intgr_srf(struct ks_surface *srf, ks_box_integrand_fn fn, void *data, double tol,
                        double *value);

/* The same for an integrand of n components with per-component absolute
 * and relative tolerances (the absolute ones shared out by area, the
 * relative ones passed on), through ks_vsum_Romberg3; values and error
 * estimates are summed into value[] and err[]. */
KS_API int ks_vintgr_srf(struct ks_surface *srf, ks_box_vintegrand_fn fn, void *data,
                         const double *abs_tol, const double *rel_tol, double *value,
                         double *err, int n);

KS_END_DECLS

#endif
