/* Tolerance globals and the binomial table, read everywhere in the kernel.
 * ks_init fills them; a host may change the tolerances and restore the
 * start-up values with ks_init_glob. */
#ifndef KS_OBJECT_TOLERANCE_H
#define KS_OBJECT_TOLERANCE_H

#include "core/api.h"

KS_BEGIN_DECLS

KS_API extern double KS_tol_mach;     /* machine epsilon 2^-52 */
KS_API extern double KS_tol_mach2;    /* its square */
KS_API extern double KS_tol_mach10;   /* ten machine epsilons */
KS_API extern double KS_tol_machsqrt; /* square root of the machine epsilon */
KS_API extern double KS_tol_dist;     /* distance tolerance 1e-6 */
KS_API extern double KS_tol_dist2;    /* its square */
KS_API extern double KS_tol_dist10;   /* ten distance tolerances */
KS_API extern double KS_tol_knot;     /* knot tolerance 1e-10 */
KS_API extern double KS_tol_knot2;    /* its square */
KS_API extern double KS_tol_ortho;    /* sin(0.5 degree) */
KS_API extern double KS_tol_ortho2;   /* its square */
KS_API extern double KS_tol_parall;   /* cos(0.5 degree) */
KS_API extern double KS_tol_cfit;     /* curve-fitting tolerance 0.01 */

/* Rows of binomial coefficients: KS_binom[n][k] = (n over k), 0 <= k <= n <= 65. */
#define KS_BINOM_ROWS 66
KS_API extern double *KS_binom[KS_BINOM_ROWS];

/* Sets every tolerance global to its start-up value and rebuilds KS_binom. */
KS_API void ks_init_glob(void);

KS_END_DECLS

#endif
