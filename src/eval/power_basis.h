/* Power-basis spans and B-spline basis functions.
 *
 * A power-basis spline (ctype KS_POWER or KS_POWER01) has one span whose
 * control points, from node0 on, are the polynomial coefficients c_0 .. c_m
 * (homogeneous coefficients when rational).  For KS_POWER the polynomial's
 * variable is s = (t - t0) / (t1 - t0) over the span's knots and derivatives
 * are returned with respect to t; for KS_POWER01 the parameter is s itself.
 *
 * The basis-function routines take a knot window: a pointer to t_j, the start
 * of a non-empty span, inside a contiguous array holding t_j-m+1 .. t_j+m.
 * They return the m + 1 functions non-zero on the span; value a multiplies
 * the control point of the span node (a = 0) or of its a-th successor. */
#ifndef KS_EVAL_POWER_BASIS_H
#define KS_EVAL_POWER_BASIS_H

#include "core/api.h"
#include "object/point/point_list.h"
#include "object/spline/spline_record.h"

KS_BEGIN_DECLS

/* Position and derivatives 0 .. n of a power-basis span into the chain;
 * 0, or -1 for no spline. */
KS_API int ks_eval_pow(double t, int n, ks_spline *bs, ks_cpoint *chain);
/* First derivative only; 0, or -1 for no spline. */
KS_API int ks_eval_pow_dP(double t, ks_spline *bs, double *D1);
/* The sum of c_k x^k / k! for k = 0 .. n. */
KS_API double ks_eval_taylor_fn_0(double x, const double *c, int n);

/* The k-th derivatives of the m + 1 basis functions of degree m into N; all
 * zero when k > m. */
KS_API void ks_basis_eval_nth(const double *knot, int m, double t, double *N, int k);
/* Rows 0 .. min(m, n) receive the basis functions and their derivatives of
 * those orders (m + 1 values each); rows above are zeroed. */
KS_API void ks_basis_eval_1(const double *knot, int m, double t, double **rows, int n);
/* Rational basis functions w_i N_i / W (W = sum of w_i N_i) and their
 * derivatives up to order n from the polynomial rows and the weights w of the
 * span's control points.  0, or -1 when scratch memory for an order above 63
 * cannot be had.  W must not vanish. */
KS_API int ks_basis_to_rat_1(int m, double **rows, int n, const double *w, double **out);

KS_END_DECLS

#endif
