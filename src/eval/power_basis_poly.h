/* Arithmetic on polynomials in power basis.
 *
 * A scalar polynomial of degree deg is held as deg + 1 doubles c[0] .. c[deg]
 * in ascending powers (c[0] the constant term); degree -1 is the zero
 * polynomial and has no coefficients (any degree below -1 is read as -1).
 * Every operation writes its coefficients into a caller array with room for
 * the result degree + 1 values and the result degree into *outdeg.
 * Degrees never shrink by cancellation: a sum or difference keeps the larger
 * degree even when its leading coefficient comes out 0.
 *
 * A vector polynomial is a one-span spline whose control points, taken in
 * node order from node0, are its power-basis coefficients (node0 the
 * constant term), each of dim coordinates followed by the weight when the
 * spline is rational; its degree is the spline's degree.
 *
 * The output array may be the very array of an operand (the same start);
 * partly overlapping arrays are not supported.  A null output array or
 * operand that would be read gives degree -1 with nothing written; a null
 * outdeg is allowed.  Nothing here allocates except ks_bs_Pow_der, which may
 * take a spline from the Bezier pool. */
#ifndef KS_NUMERICS_POWER_BASIS_POLY_H
#define KS_NUMERICS_POWER_BASIS_POLY_H

#include "core/api.h"
#include "object/spline/spline_record.h"

KS_BEGIN_DECLS

struct ks_pqd;

/* out = P; *outdeg = deg. */
KS_API void ks_pow_copy(const double *P, int deg, double *out, int *outdeg);
/* out[i - 1] = i P[i] for i = 1 .. deg, *outdeg = deg - 1; for deg <= 0
 * nothing is written and *outdeg = -1. */
KS_API void ks_pow_der(const double *P, int deg, double *out, int *outdeg);
/* out = a P, *outdeg = deg; when a is exactly 0 nothing is written and
 * *outdeg = -1. */
KS_API void ks_pow_aP(double a, const double *P, int deg, double *out, int *outdeg);
/* out = P + Q: the sums up to the smaller degree, then the longer operand's
 * coefficients; *outdeg = max(degP, degQ). */
KS_API void ks_pow_PpP(const double *P, int degP, const double *Q, int degQ, double *out,
                       int *outdeg);
/* out = P - Q: the differences up to the smaller degree, then P[i] (P
 * longer) or -Q[i] (Q longer); *outdeg = max(degP, degQ). */
KS_API void ks_pow_PmQ(const double *P, int degP, const double *Q, int degQ, double *out,
                       int *outdeg);
/* out = P Q, *outdeg = degP + degQ; each out[k] is summed from 0 over the
 * products P[i] Q[k - i] in rising i.  A degree -1 operand gives -1 with
 * nothing written, as does a result degree beyond the int range. */
KS_API void ks_pow_PQ(const double *P, int degP, const double *Q, int degQ, double *out,
                      int *outdeg);
/* The scalar polynomial S1(t).S2(t) of two vector polynomials over the first
 * dim coordinates of their coefficients: out[i + j] accumulates, from 0, the
 * dot product of coefficient i of S1 and coefficient j of S2;
 * *outdeg = deg(S1) + deg(S2).  Degree -1 with nothing written when either
 * spline is null, or lacks a coefficient, or has fewer than dim
 * coordinates. */
KS_API void ks_pow_PdotP(const ks_spline *S1, const ks_spline *S2, double *out, int *outdeg,
                         int dim);
/* The weight polynomial of a span: the constant 1 (out[0] = 1, *outdeg = 0)
 * when S is not rational, otherwise the weights (coordinate dim) of its m + 1
 * coefficients with *outdeg = m.  Degree -1 with nothing written for a null
 * spline or one that lacks a coefficient. */
KS_API void ks_pow_wts(const ks_spline *S, double *out, int *outdeg);
/* Derivative of a one-span power-form spline of degree m >= 1: control
 * point k of out becomes (k + 1) times control point k + 1 of S, k = 0 ..
 * m - 1, over dim coordinates plus the weight when rational.  When out is
 * null a one-span spline of degree m - 1 (S's rat and dim, special form 0) is
 * taken with ks_Bez_get.  The knot of out's node0 takes the value of S's
 * node0 and, when m > 1, the knot of the node after it the value of S's
 * second node.  Returns out; null when S is null, m <= 0, no spline can be
 * had, or a given out has fewer than m control points or fewer doubles per
 * point than S (nothing written then). */
KS_API ks_spline *ks_bs_Pow_der(const ks_spline *S, ks_spline *out);
/* Stores p1 .. p9, in that order, into the nine pointers of the point-data
 * record rec, leaving its first field alone; returns p9 (nothing stored for
 * a null rec). */
KS_API void *ks_pqd_set(void *p1, void *p2, void *p3, void *p4, void *p5, void *p6, void *p7,
                        void *p8, void *p9, struct ks_pqd *rec);

KS_END_DECLS

#endif
