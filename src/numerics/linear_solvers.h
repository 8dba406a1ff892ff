/* Small direct linear solvers and the real roots of quadratics.
 *
 * Cramer's rule for 3 x 3 and 2 x 2 systems, equilibrated Gaussian
 * elimination for n x n systems of row pointers, the real roots of ordinary
 * and homogeneous quadratics, tridiagonal and cyclic tridiagonal solvers
 * whose right-hand sides are the vectors of a chain of cells, and a banded
 * solver without pivoting.
 *
 * Nothing here allocates or keeps state.  Only ks_slv_tri_diag_cp and
 * ks_slv_ctri_diag_cp call the error hook; everything else reports in its
 * result or its err code.  A pivot "below KS_tol_mach" means a magnitude
 * below it; NaN pivots count as small.
 *
 * Tridiagonal systems are three arrays of n doubles: sub[i] is row i's
 * coefficient of x[i - 1] (sub[0] unused), diag[i] the main diagonal, sup[i]
 * row i's coefficient of x[i + 1] (sup[n - 1] unused).  In the cyclic form
 * sub[0] is row 0's coefficient of x[n - 1] and sup[n - 1] row n - 1's
 * coefficient of x[0].  All three arrays are overwritten.  The right-hand
 * sides are the vectors (dim doubles) of n consecutive cells of a chain,
 * reached along next from the given cell; each is overwritten by that row's
 * solution.  The chain must hold n cells. */
#ifndef KS_NUMERICS_LINEAR_SOLVERS_H
#define KS_NUMERICS_LINEAR_SOLVERS_H

#include "core/api.h"

KS_BEGIN_DECLS

/* The chain cells of the tridiagonal solvers: knot nodes (spline_record.h)
 * and point cells (point_list.h).  Their solves are defined with the object
 * records, the only place their layout is known. */
struct ks_cnode;
struct ks_cpoint;

/* ------------------------------------------------------------ dense systems */

/* Solves x0 A + x1 B + x2 E = R for the 3-vectors A, B, E (the columns) by
 * Cramer's rule with *det = A.(B x E).  When *det is exactly 0 the result is
 * 1 and x = (0, 0, 0); otherwise x0 = R.(B x E)/det, x1 = A.(R x E)/det,
 * x2 = A.(B x R)/det and the result is 0. */
KS_API int ks_slv_eqn3(const double *A, const double *B, const double *E, const double *R,
                       double *x, double *det);

/* Solves a x + b y = c, d x + e y = f.  With g = a e - b d: when both
 * |c e - b f| and |a f - c d| are below 1e10 |g|, out = ((c e - b f)/g,
 * (a f - c d)/g) and the result is 1; otherwise out = (0, 0) and the result
 * is 0 (singular, or a component would reach 1e10 in magnitude). */
KS_API int ks_slv_2x2(double *out, double a, double b, double c, double d, double e, double f);

/* Solves A x = b for the n x n matrix A of row pointers by Gaussian
 * elimination with partial pivoting after scaling every row (and its b) to
 * an absolute row sum of n.  Result 1 when solved, 0 when a row is
 * negligible (absolute sum below KS_tol_mach, or |b[j]| KS_tol_mach above it),
 * when a row or right-hand side is not finite, or when a pivot falls below
 * KS_tol_mach.  A, b and the order of A's row pointers (exchanged when
 * pivoting) are overwritten, and left part-way on failure.  x may be b.
 * n = 0 gives 1, n < 0 gives 0. */
KS_API int ks_slv_nxn(double **A, double *b, double *x, int n);

/* ------------------------------------------------------------- quadratics */

/* Real roots of a t^2 + b t + c = 0 in ascending order in roots (room for
 * 2).  With e = KS_tol_mach, the quadratic term counts as absent when
 * (|c| + |b| + e) e > |a|; then the result is 1 with roots[0] = -c/b, or,
 * when also |b| < (e + |c|) e, -1 if |c| < e (all coefficients negligible)
 * and 0 otherwise.  A quadratic with h = b^2 - 4ac <= 0 has one double root
 * -b/(2a) (result 1) when sqrt(|h|) <= KS_tol_mach10 |a|, else none (0);
 * with h > 0 the result is 2. */
KS_API int ks_quad_zero(double a, double b, double c, double *roots);

/* Unit 2-vectors r1, r2 = (x, y) with a x^2 + b x y + c y^2 = 0, tol being
 * raised to at least KS_tol_mach.  With s = |a| + |b| + |c|:
 *  -1: s < KS_tol_mach2, r1 = r2 = (0, 0);
 *   2: |b| tol > |a| + |c|: r1 = (1, 0), r2 = (0, 1);
 *   1: |a| tol > |b| + |c|: r1 = r2 = (0, 1); or |c| tol > |a| + |b|:
 *      r1 = r2 = (1, 0);
 * otherwise, from the coefficients divided by s, 0 when the discriminant is
 * below -tol (r1 = r2 = (0, 0)), 1 with r1 = r2 for a double root, 2 with
 * two roots ordered by rising second component.  Both are taken with
 * x >= 0. */
KS_API int ks_slv_quad_hom_tol(double a, double b, double c, double tol, double *r1,
                               double *r2);
/* ks_slv_quad_hom_tol with tol = 5 KS_tol_mach. */
KS_API int ks_slv_quad_hom(double a, double b, double c, double *r1, double *r2);

/* ------------------------------------------------------ tridiagonal systems */

/* Tridiagonal solve over the control points Pw of a chain of knot nodes.
 * *err = 0, then 1 when a pivot of the elimination was below KS_tol_mach, 2
 * when the last one was (the later code stands).  A small pivot is taken as
 * 1 wherever it divides and the solve runs to the end.  Nothing for n < 1. */
KS_API void ks_slv_tri_diag_cn(int n, double *sub, double *diag, double *sup,
                               struct ks_cnode *node, int dim, int *err);

/* Cyclic tridiagonal solve over a node chain, for n >= 3 (for smaller n
 * nothing happens and *err = 0).  *err = 0, then 1, 2, 3 or 4 for a small
 * pivot in the elimination, at the last but one row, at the last row or in
 * the back substitution of the last but one row (the last code set stands);
 * a small pivot is taken as 1 wherever it divides and the solve runs to the
 * end. */
KS_API void ks_slv_ctri_diag_cn(int n, double *sub, double *diag, double *sup,
                                struct ks_cnode *node, int dim, int *err);

/* ks_slv_tri_diag_cn over a chain of KS_CPOINT cells, except that the first
 * pivot below KS_tol_mach stops the solve (the vectors left part-way) with an
 * error report: routine 9075, location 1, kind 904.  *err = 0 on success. */
KS_API void ks_slv_tri_diag_cp(int n, double *sub, double *diag, double *sup,
                               struct ks_cpoint *cell, int dim, int *err);

/* ks_slv_ctri_diag_cn over a chain of KS_CPOINT cells, except that the first
 * pivot below KS_tol_mach stops the solve (the vectors left part-way) with an
 * error report: routine 9095, location 1, kind 904.  *err = 0 on success and
 * for n < 3 (nothing done). */
KS_API void ks_slv_ctri_diag_cp(int n, double *sub, double *diag, double *sup,
                                struct ks_cpoint *cell, int dim, int *err);

/* ---------------------------------------------------------- banded systems */

/* Solves the n x n banded system of L sub- and U super-diagonals without
 * pivoting.  D holds L + U + 1 arrays of n doubles indexed by row: D[L] the
 * main diagonal, D[L - k][r] the coefficient of column r - k in row r and
 * D[L + k][r] that of column r + k.  R is an array of n pointers to the
 * dim-vector right-hand sides, which become the solution.  *err = 0, or 1
 * when a pivot is below KS_tol_mach; the solve then stops there.  D and R are
 * overwritten. */
KS_API void ks_slv_diag(int n, double **D, int L, int U, double **R, int dim, int *err);

KS_END_DECLS

#endif
