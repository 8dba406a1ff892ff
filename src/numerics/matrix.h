/* Small dense matrices held as arrays of row pointers.
 *
 * A matrix of m rows and n columns is an array of m pointers, each to a row
 * of n doubles; element (i, j) is M[i][j] and the rows may live anywhere.
 * The caller owns every matrix and every row: nothing here allocates, keeps
 * state or calls the error hook.  Degenerate input is reported in the int
 * result where a function has one.
 *
 * Besides copying, identity, products and transposition there is inversion
 * with the determinant, the symmetric eigen-decomposition by Jacobi
 * rotations, the signed permutation of a 3 x 3 frame nearest the identity,
 * and the axis and angle of a 3 x 3 rotation. */
#ifndef KS_NUMERICS_MATRIX_H
#define KS_NUMERICS_MATRIX_H

#include "core/api.h"

KS_BEGIN_DECLS

/* Points rows[i] at block + i n for i < m, so that m rows of n doubles share
 * one contiguous block of m n doubles. */
KS_API void ks_M_init(double **rows, double *block, int m, int n);

/* Copies the m x n matrix A into B row by row. */
KS_API void ks_M_copy(double **A, double **B, int m, int n);

/* Makes M the n x n identity and returns 0.  Returns -1 when M is null or
 * n <= 0, or when a row pointer is null; the rows before a null one are then
 * already set. */
KS_API int ks_M_ident(double **M, int n);

/* 1 when every element of the m x n matrices A and B is exactly equal (a NaN
 * equals nothing), else 0. */
KS_API int ks_q_M_equal(double **A, double **B, int m, int n);

/* out = A B with A of m x l, B of l x n and out of m x n.  out must not share
 * rows with A or B. */
KS_API void ks_M_mult(double **A, double **B, double **out, int m, int l, int n);

/* out[i] = row i of M dotted with v, for the first m rows of n columns.  The
 * row length comes before the row count.  out must not overlap v. */
KS_API void ks_M_apply(double **M, const double *v, double *out, int n, int m);

/* The product of ks_M_apply with the row count m before the row length n. */
KS_API void ks_M_MV(double **M, const double *v, double *out, int m, int n);

/* Transpose of the m x n matrix A into the n x m matrix B.  For a square
 * matrix (m = n) each pair A[i][j], A[j][i] is read before either is written,
 * so B may be A.  For m != n B must not share rows with A. */
KS_API void ks_M_trp(double **A, int m, int n, double **B);

/* Inverse of the n x n matrix A into Ainv by Gauss-Jordan elimination with
 * partial pivoting; A is destroyed.  Returns 0 with the determinant of A in
 * *det, or 1 with *det = 0 when A is singular (A and Ainv are then left
 * part-way).  Updated values below 100 KS_tol_mach in magnitude are flushed
 * to 0 during elimination, so the method suits matrices whose inverse has
 * entries well above that size; when the flush leaves a row of Ainv entirely
 * zero (entries of A beyond about 1e13) the result is 1 with *det = 0, as
 * for a singular matrix. */
KS_API int ks_M_inv(double **A, int n, double **Ainv, double *det);

/* One Jacobi rotation in the plane (p, q) of the n x n symmetric matrix A
 * that makes A[p][q] and A[q][p] zero; the rotation is also applied to the
 * columns p and q of V.  Nothing changes when A[p][q] is already 0 or when
 * p = q. */
KS_API void ks_M_jacobi_rot(double **V, double **A, int p, int q, int n);

/* Eigen-decomposition of the n x n symmetric matrix A by Jacobi rotations.
 * A becomes diagonal, its diagonal holding the eigenvalues in no particular
 * order; column k of V is the unit eigenvector of A[k][k].  Rotations stop
 * when no element of the strict lower triangle exceeds tol in magnitude
 * (*status = 0), or when max_iter + 1 rotations have been made without that
 * (*status = 1, A and V holding the state after the last rotation).  A matrix
 * of order 1 is already diagonal: V = (1), *status = 0.  n <= 0 writes only
 * *status = 0. */
KS_API void ks_M_eigen_jacobi(double **A, double **V, int n, int max_iter, double tol,
                              int *status);

/* The signed permutation of the rows of the 3 x 3 frame F nearest the
 * identity with the handedness of F: row perm[a] of F multiplied by sign[a]
 * (+1 or -1) becomes axis a.  The answer maximises
 * sum over a of sign[a] F[perm[a]][a] among the signed permutations whose
 * determinant is that of F's handedness (+1 when F[0].(F[1] x F[2]) >= 0);
 * the identity (0, 1, 2), (1, 1, 1) stands unless another scores strictly
 * higher, and among equal scores the first found wins. */
KS_API void ks_M_axis_rot_min(double **F, int *perm, int *sign);

/* Unit axis and the sine *s and cosine *c of the angle (in [0, pi]) of the
 * 3 x 3 rotation matrix R.  At angle 0 the axis is (1, 0, 0).  Near a half
 * turn (twice the sine below 0.001), where the antisymmetric part of R loses
 * its precision, the magnitudes of the axis components come from the
 * diagonal and their signs from that part; at an exact half turn, where it
 * is zero, the axis comes from the symmetric part of R. */
KS_API void ks_M_axis_ang_rot(double **R, double *axis, double *s, double *c);

KS_END_DECLS

#endif
