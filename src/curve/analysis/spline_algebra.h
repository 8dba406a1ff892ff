/* Splines as vector-valued functions of their parameter: scalings, shifts,
 * dot products with a vector, the weight function, the reciprocal of a
 * scalar spline, products, sums and differences of two splines, the
 * derivative spline and a continuity test.
 *
 * Every builder returns a new spline that the caller owns, with null next
 * and prev links (not part of any ring; the derivative of a spline with
 * corners comes back as a chain, see ks_bs_der), and never changes its
 * arguments.  They answer null for a null or malformed spline, for values
 * that are not finite and when memory runs out; none calls the error
 * hook. */
#ifndef KS_CURVE_SPLINE_ALGEBRA_H
#define KS_CURVE_SPLINE_ALGEBRA_H

#include "core/api.h"
#include "object/spline/spline_record.h"

KS_BEGIN_DECLS

/* Combines one control point of each operand into out (homogeneous
 * coordinates of rational operands, dim doubles each). */
typedef void (*ks_bs_pt_fn)(const double *PA, const double *PB, void *data, double *out);

/* ------------------------------------------------------ unary operations */

/* The control points' dim coordinates times c; weights, dim and rat kept. */
KS_API ks_spline *ks_bs_times_c(ks_spline *bs, double c);
/* The spline shifted by the vector V (dim doubles): Euclidean control points
 * plus V, weights kept. */
KS_API ks_spline *ks_bs_plus_C(ks_spline *bs, const double *V);
/* The spline shifted by -V. */
KS_API ks_spline *ks_bs_minus_C(ks_spline *bs, const double *V);
/* The scalar spline c(t) . V: one-dimensional, same knots, weights and rat. */
KS_API ks_spline *ks_bs_dot_C(ks_spline *bs, const double *V);
/* The denominator of bs as a one-dimensional non-rational spline on its
 * knots: the weights of a rational spline, the constant 1 otherwise. */
KS_API ks_spline *ks_bs_w(ks_spline *bs);
/* The reciprocal 1 / f of a one-dimensional spline f, exact in homogeneous
 * rational form (rat -1): its weights are f's numerator, negated when f is
 * negative so that its denominator is positive.  Null when dim is not 1 or
 * when 1 / f has a pole on the domain: f vanishes at an end or inside,
 * changes sign, or comes within rounding of zero (64 machine epsilons of
 * its numerator's largest control value). */
KS_API ks_spline *ks_bs_invert(ks_spline *bs);

/* A copy of A whose dim coordinates are a * P_A + b * P_B, the control
 * points taken in step from node0 (A's weights kept, form -2, no box).  Null
 * unless A and B have the same dimension and number of control points. */
KS_API ks_spline *ks_bs_linear_comb(double a, ks_spline *A, double b, ks_spline *B);

/* ------------------------------------------------------------- products */

/* The product of A and B as functions of their parameter (both mapped onto
 * [0, 1] when their domains differ).  kind 0: fn(P_A, P_B, data, out) writes
 * count doubles (count > 0); 1: a scalar spline times a vector spline (on
 * the general path the operands are exchanged when A is not
 * one-dimensional; two one-span Bezier splines need the scalar first);
 * 2: dot product of equal dimensions; 3: cross product of two 3-D splines;
 * 4: component by component.  Rational (rat -1) when either is rational.
 * Null on a mismatch of dimensions for the kind. */
KS_API ks_spline *ks_bs_mult_bs(ks_spline *A, ks_spline *B, int kind, ks_bs_pt_fn fn, void *data,
                                int count);
/* ks_bs_mult_bs(A, B, 1, null, null, 0). */
KS_API ks_spline *ks_bs_times_bs(ks_spline *A, ks_spline *B);
/* ks_bs_mult_bs(A, B, 2, null, null, 0). */
KS_API ks_spline *ks_bs_dot_bs(ks_spline *A, ks_spline *B);

/* ------------------------------------------------- sums and differences */

/* A + B (kind 1), A - B (kind 2) or, kind 0, fn(P_A, P_B, data, out) with
 * out holding A's point, for two splines of equal dimension; the lower
 * degree is raised to the higher.  Null when the dimensions differ or a
 * degree cannot be raised. */
KS_API ks_spline *ks_bs_add_bs(ks_spline *A, ks_spline *B, int kind, ks_bs_pt_fn fn, void *data);
KS_API ks_spline *ks_bs_plus_bs(ks_spline *A, ks_spline *B);
KS_API ks_spline *ks_bs_minus_bs(ks_spline *A, ks_spline *B);

/* ---------------------------------------------- derivative, continuity */

/* The derivative dc/dt, of one degree lower (rational splines: exact, in
 * homogeneous form).  Where bs is not C1 at a knot the result is a chain of
 * splines, one per C1 piece, linked by next and prev (the first returned,
 * the outer links null).  Null on failure. */
KS_API ks_spline *ks_bs_der(ks_spline *bs);
/* Continuity at the interior knots from the span cursor on: mode 0 first
 * derivatives within tol, 1 tangent directions within the angle tol
 * (radians), -1 as 0 in homogeneous coordinates.  1 continuous; 0 at the
 * first failing knot (the cursor left on its node); -1 when the cursor's
 * knot lies outside [start, end) or the spline is unusable; -2 for a
 * negative or non-finite tol or, mode 1, tol of at least pi/2; -3 for any
 * other mode. */
KS_API int ks_q_bs_c1(ks_spline *bs, double tol, int mode);

KS_END_DECLS

#endif
