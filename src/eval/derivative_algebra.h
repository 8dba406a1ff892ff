/* Derivatives of combined functions at one parameter value: products,
 * quotients, cross products, squared lengths, square roots, inverse
 * functions, compositions, a curve seen as a graph y(x), and one curve
 * re-parametrised by the parameter of another.
 *
 * A scalar derivative sequence is an array f[0..n]: f[0] the value, f[k] the
 * k-th derivative.  A vector derivative sequence is a chain of KS_CPOINT
 * cells linked by next: the first cell's coordinates hold the value, the
 * next cell's the first derivative, and so on.  Output chains are the
 * caller's, with their coordinates allocated.
 *
 * Nothing here allocates.  Divisors (x[1], w[0], f[0]) are the caller's to
 * keep away from zero; they are not checked.  The functions built on
 * binomial coefficients take orders 0 .. 65 (the rows of KS_binom) and write
 * nothing for a negative order, a larger one, or a chain with fewer cells
 * (or a cell without coordinates) than the order needs.
 *
 * ks_der1_fog keeps its inputs and a factorial table between calls, per
 * thread, so calls in different threads do not disturb each other. */
#ifndef KS_EVAL_DERIVATIVE_ALGEBRA_H
#define KS_EVAL_DERIVATIVE_ALGEBRA_H

#include "core/api.h"
#include "object/point/point_list.h"

KS_BEGIN_DECLS

/* Highest order ks_der1_fog composes. */
#define KS_DER1_FOG_MAX_ORDER 9

/* Derivatives 0 .. n of f(t) A(t), f scalar (f[0..n]), A of dim coordinates.
 * out may be the chain A. */
KS_API void ks_der1_prod_1m(const double *f, const ks_cpoint *A, int dim, ks_cpoint *out,
                            int n);
/* Derivatives 0 .. n of A(t) / w(t), A of dim coordinates, w[0..n] with
 * w[0] non-zero.  out may be the chain A.  Answers n, or -1 (nothing
 * written) for an order or chain it cannot take. */
KS_API int ks_der1_quot_1m(const ks_cpoint *A, int dim, const double *w, ks_cpoint *out, int n);
/* Derivatives 0 .. n of the cross product A(t) x B(t) of 3-D vectors.  out
 * may be the chain A or B. */
KS_API void ks_der1_prod_x(const ks_cpoint *A, const ks_cpoint *B, ks_cpoint *out, int n);
/* Derivatives 0 .. n of |A(t)|^2, A of dim coordinates, into out[0..n]. */
KS_API void ks_der1_norm_2(const ks_cpoint *A, int dim, double *out, int n);
/* Derivatives 0 .. n of g = sqrt(f) into g[0..n]; f[0] must be positive.  g
 * may be the array f.  Answers n, or -1 (nothing written) for an order
 * outside 0 .. 65. */
KS_API int ks_der1_sqrt(const double *f, double *g, int n);
/* Derivatives of the inverse function t(x) of x(t) from x[0..n], x[1]
 * non-zero: t[0] receives x[0], t[1 .. min(n, 4)] the derivatives of those
 * orders; orders above 4 are not written.  t must not be the array x. */
KS_API void ks_der1_inv(const double *x, double *t, int n);
/* The n-th derivative of f(g(x)), where f[0..n] are the derivatives of f at
 * g(x) and g[1..n] those of g at x (g[0] is not read).  Orders 0 ..
 * KS_DER1_FOG_MAX_ORDER; any other order answers NaN. */
KS_API double ks_der1_fog(const double *f, const double *g, int n);
/* Treats the curve Q(t), given by the chain Q of n + 1 derivative cells of
 * dim coordinates, as a graph y(x) in the frame with origin O and axes X, Y:
 * x(t) = (Q(t) - O).X, y(t) = (Q(t) - O).Y.  yx[k] receives d^k y / dx^k and
 * tx[k] (when tx is given) the k-th derivative of t(x), tx[0] being x(t), for
 * k = 0 .. n.  Orders above KS_DER1_FOG_MAX_ORDER cannot be had: yx receives
 * NaN there and tx is not written there.  Nothing is written for a negative
 * n or a chain of fewer than min(n, KS_DER1_FOG_MAX_ORDER) + 1 cells. */
KS_API void ks_der1_crv_xy(const ks_cpoint *Q, int n, const double *O, const double *X,
                           const double *Y, double *yx, double *tx, int dim);
/* The curves A(s) and B(t) of dim coordinates, given by derivative chains,
 * tied by (A(s) - B(t)).B'(t) = 0.  Orders above 2 are not written; B must
 * hold min(n, 2) + 2 cells (orders up to min(n, 2) + 1), A and out
 * min(n, 2) + 1.  out may be the chain A or B.
 *   type 1: out receives derivatives 0 .. n of A(s(t)) with respect to t;
 *           *err = 1, only out's first cell written, when A'.B' is exactly 0.
 *   type 2: out receives derivatives 0 .. n of the foot point B(t(s)) with
 *           respect to s; *err = 1, only out's first cell written, when
 *           |B'|^2 - (A - B).B'' is exactly 0.
 * Otherwise *err = 0.  Other types write nothing and set *err = 0.  A chain
 * too short sets *err = 1 and writes nothing. */
KS_API void ks_D_cv_prj_cv(const ks_cpoint *A, const ks_cpoint *B, ks_cpoint *out, int n,
                           int dim, int type, int *err);

KS_END_DECLS

#endif
