/* Elementary comparisons under a tolerance.
 *
 * Distance and length tests in the Euclidean, squared and L1 measures, exact
 * and relative equality of vectors, parallelism, a value between two bounds,
 * equality to a number of digits and the proximity of two parallelograms.
 * Each answers 1 (true) or 0 (false) unless stated, never calls the error
 * hook and keeps no state besides one constant computed on first use.
 *
 * Every test accepts a value equal to its tolerance, so a point exactly at
 * the tolerance passes; a NaN never passes.  The squared forms take the
 * tolerance already squared: pass KS_tol_dist2 to ks_q_dist2 and ks_q_len2,
 * KS_tol_dist to the plain forms.  Vectors have n coordinates; with n <= 0
 * every distance and length is 0. */
#ifndef KS_OBJECT_TOLERANCE_PREDICATES_H
#define KS_OBJECT_TOLERANCE_PREDICATES_H

#include "core/api.h"

KS_BEGIN_DECLS

/* |P - Q| <= tol, stopping at the first coordinate at which the running sum
 * of squared differences exceeds tol^2. */
KS_API int ks_q_dist(const double *P, const double *Q, double tol, int n);
/* The L1 distance, the sum of abs(Q_i - P_i), is <= tol; the same early stop. */
KS_API int ks_q_dist1(const double *P, const double *Q, double tol, int n);
/* |P - Q|^2 <= tol2; the same early stop. */
KS_API int ks_q_dist2(const double *P, const double *Q, double tol2, int n);

/* |V| <= tol. */
KS_API int ks_q_len(const double *V, double tol, int n);
/* The sum of abs(V_i) is <= tol. */
KS_API int ks_q_len1(const double *V, double tol, int n);
/* |V|^2 <= tol2. */
KS_API int ks_q_len2(const double *V, double tol2, int n);

/* Relative equality: |A - B|^2 <= KS_tol_mach max(n^2, |A|^2 + |B|^2).  The
 * n^2 term makes the test absolute for vectors much shorter than 1. */
KS_API int ks_q_V_equal(const double *A, const double *B, int n);
/* Every A_i equals B_i exactly. */
KS_API int ks_q_V_same(const double *A, const double *B, int n);

/* min(a, b) - tol <= x <= max(a, b) + tol: the bounds in either order. */
KS_API int ks_q_between(double x, double a, double b, double tol);

/* a and b agree to the given number of digits: 1 when a = b; otherwise with
 * g = 10^-digits (KS_tol_mach10 when digits <= 0) and a the larger of the
 * two in magnitude, g |a| >= |a - b| (relative), or g >= |a| when the other
 * is 0 (absolute). */
KS_API int ks_q_feq(double a, double b, int digits);

/* Parallelism of A and B with a = |A|, b = |B|: 3 when a <= KS_tol_mach b
 * (A negligible, also when both are zero), else 2 when b <= KS_tol_mach a
 * (B negligible); otherwise with c the cosine of their angle, 1 when
 * c >= 1 - tol (same direction), -1 when c <= tol - 1 (opposite), else 0.
 * tol bounds 1 - cos of the angle; tolerances of the size of KS_tol_ortho2
 * (the squared sine of the angle tolerance) are usual. */
KS_API int ks_q_V_parallel_tol(const double *A, const double *B, double tol, int n);
/* ks_q_V_parallel_tol with tol = 0.5 KS_tol_ortho2. */
KS_API int ks_q_V_parallel(const double *A, const double *B, int n);

/* 1 when the two 3-D parallelograms come within eps of each other, else 0.
 * Each is given by a corner P, unit edge directions U and V with edge
 * lengths lu and lv, and its unit normal N. */
KS_API int ks_q_prl_prl_eps(const double *P1, const double *U1, const double *V1, double lu1,
                            double lv1, const double *N1, const double *P2, const double *U2,
                            const double *V2, double lu2, double lv2, const double *N2,
                            double eps);

KS_END_DECLS

#endif
