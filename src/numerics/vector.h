/* Arithmetic on vectors held as plain arrays of doubles.
 *
 * A vector is a caller-owned array of n doubles; the dimension travels as an
 * int argument.  Any n >= 0 is accepted unless a function is marked 2-D or
 * 3-D.  With n <= 0 a vector formula writes nothing and a scalar result is 0.
 *
 * Argument order: the operands in the order of the formula, then the output,
 * then the dimension.  The in-place accumulators ks_V_peq and ks_V_meq take
 * their target last before the dimension; the setters take the target first.
 * Every element-wise formula may write its output over any of its inputs;
 * ks_V_AxB and the other 3-D products read every input before writing.
 *
 * Nothing here allocates or keeps state.  Only ks_V_unit1 reports through the
 * error hook; every other function reports degenerate input in its result. */
#ifndef KS_NUMERICS_VECTOR_H
#define KS_NUMERICS_VECTOR_H

#include "core/api.h"

KS_BEGIN_DECLS

/* ------------------------------------------------------------ scalar results */

/* Euclidean distance between A and B. */
KS_API double ks_v_dist(const double *A, const double *B, int n);
/* Sum of abs(B_i - A_i). */
KS_API double ks_v_dist1(const double *A, const double *B, int n);
/* Squared Euclidean distance between A and B. */
KS_API double ks_v_dist2(const double *A, const double *B, int n);
/* Sum of A_i B_i. */
KS_API double ks_v_dot(const double *A, const double *B, int n);
/* Sum of (A_i - B_i) D_i, that is (A - B).D. */
KS_API double ks_v_difdot(const double *A, const double *B, const double *D, int n);
/* Euclidean length of A. */
KS_API double ks_v_len(const double *A, int n);
/* Sum of abs(A_i). */
KS_API double ks_v_len1(const double *A, int n);
/* Sum of A_i^2. */
KS_API double ks_v_len2(const double *A, int n);
/* Sum of A_i. */
KS_API double ks_v_sum(const double *A, int n);
/* Triple product A.(B x C), 3-D. */
KS_API double ks_v_trip(const double *A, const double *B, const double *C);
/* A0 B1 - A1 B0, 2-D. */
KS_API double ks_v_wedge(const double *A, const double *B);
/* dim 2: ks_v_wedge(A, B) with N ignored; any other dim: ks_v_trip(N, A, B). */
KS_API double ks_v_gwedge(const double *N, const double *A, const double *B, int dim);
/* Squared length of A x B, 3-D. */
KS_API double ks_v_xnorm2(const double *A, const double *B);
/* Length of A x B, 3-D. */
KS_API double ks_v_xnorm(const double *A, const double *B);
/* Angle between A and B in [0, pi]; 0 when either is shorter than
 * KS_tol_mach10. */
KS_API double ks_v_ang2(const double *A, const double *B, int n);
/* Index of the largest element (the first on ties); -1 when n < 1. */
KS_API int ks_v_max(const double *A, int n);
/* Index of the smallest element (the first on ties); -1 when n < 1. */
KS_API int ks_v_min(const double *A, int n);

/* ---------------------------------------------------------- vector formulas */

KS_API void ks_V_copy(const double *A, double *out, int n);
KS_API void ks_V_zero(double *V, int n);
/* Every V_i = c. */
KS_API void ks_V_con(double *V, double c, int n);
KS_API void ks_V_set2(double *V, double x, double y);
KS_API void ks_V_set3(double *V, double x, double y, double z);
KS_API void ks_V_set4(double *V, double x, double y, double z, double w);
/* out = -A. */
KS_API void ks_V_neg(const double *A, double *out, int n);
/* Exchanges the contents of A and B. */
KS_API void ks_V_swap(double *A, double *B, int n);
/* out = A - B. */
KS_API void ks_V_AmB(const double *A, const double *B, double *out, int n);
/* out = A + B. */
KS_API void ks_V_ApB(const double *A, const double *B, double *out, int n);
/* out = A - bB. */
KS_API void ks_V_AmbB(const double *A, double b, const double *B, double *out, int n);
/* out = A + bB. */
KS_API void ks_V_ApbB(const double *A, double b, const double *B, double *out, int n);
/* out = aA. */
KS_API void ks_V_aA(double a, const double *A, double *out, int n);
/* out_i = a + A_i. */
KS_API void ks_V_apA(double a, const double *A, double *out, int n);
/* out = aA + B. */
KS_API void ks_V_aApB(double a, const double *A, const double *B, double *out, int n);
/* out = aA - B. */
KS_API void ks_V_aAmB(double a, const double *A, const double *B, double *out, int n);
/* out = aA + bB. */
KS_API void ks_V_aApbB(double a, const double *A, double b, const double *B, double *out,
                       int n);
/* out = aA - bB. */
KS_API void ks_V_aAmbB(double a, const double *A, double b, const double *B, double *out,
                       int n);
/* out = A + bB + cC. */
KS_API void ks_V_ApbBpcC(const double *A, double b, const double *B, double c,
                         const double *C, double *out, int n);
/* out = aA + bB + C. */
KS_API void ks_V_aApbBpC(double a, const double *A, double b, const double *B,
                         const double *C, double *out, int n);
/* out = aA + bB - C. */
KS_API void ks_V_aApbBmC(double a, const double *A, double b, const double *B,
                         const double *C, double *out, int n);
/* out = aA + bB + cC. */
KS_API void ks_V_aApbBpcC(double a, const double *A, double b, const double *B, double c,
                          const double *C, double *out, int n);
/* out = aA + bB + cC + dD. */
KS_API void ks_V_aA_4sum(double a, const double *A, double b, const double *B, double c,
                         const double *C, double d, const double *D, double *out, int n);
/* out = A + a(B - A): A at a = 0, B at a = 1. */
KS_API void ks_V_ApaBmA(const double *A, double a, const double *B, double *out, int n);
/* out = (A + B) / 2. */
KS_API void ks_V_mid(const double *A, const double *B, double *out, int n);
/* out_i = A_i B_i. */
KS_API void ks_V_AB(const double *A, const double *B, double *out, int n);
/* out_i = a A_i B_i. */
KS_API void ks_V_aAB(double a, const double *A, const double *B, double *out, int n);
/* B = B + aA. */
KS_API void ks_V_peq(double a, const double *A, double *B, int n);
/* B = B - aA. */
KS_API void ks_V_meq(double a, const double *A, double *B, int n);
/* out = A x B, 3-D; out may be A or B. */
KS_API void ks_V_AxB(const double *A, const double *B, double *out);
/* out_i = 0 where abs(A_i) < KS_tol_mach, else A_i. */
KS_API void ks_V_true_up(const double *A, double *out, int n);
/* A perpendicular.  dim 3: A x B, negated when flag is non-zero.  Any other
 * dim (2-D, A ignored): (-B1, B0) when flag is 0, else (B1, -B0). */
KS_API void ks_V_prp(const double *A, int flag, const double *B, double *out, int dim);

/* ---------------------------------------------------------- rational points */

/* Storage forms of a rational point: 0 plain coordinates without a weight,
 * 1 Euclidean coordinates followed by the weight, -1 coordinates multiplied
 * by the weight followed by the weight.  The weight is entry [dim]. */

/* Homogeneous to Euclidean: out_i = Pw_i / w for i < dim, out[dim] = w. */
KS_API void ks_V_Pw_to_real(const double *Pw, double *out, int dim);
/* Euclidean to homogeneous: out_i = P_i w for i < dim, out[dim] = w. */
KS_API void ks_V_Pw_to_hom(const double *P, double *out, int dim);
/* Converts a point from storage form rat_src to rat_dst.  A plain source gets
 * weight 1; no weight is written when rat_dst is 0. */
KS_API void ks_V_Pw_copy(const double *src, int rat_src, double *dst, int rat_dst, int dim);

/* ------------------------------------------- normalisation and cross products */

/* Normalises V in place and returns 1.  When the squared length is below
 * KS_tol_mach2, V is multiplied by 0 instead and the result is 0. */
KS_API int ks_V_norm(double *V, int n);
/* out = A normalised, *err = 0.  A vector too short to normalise gives the
 * last coordinate axis (0, ..., 0, 1) and *err = -1.  With n < 1 only *err
 * is written. */
KS_API void ks_V_unit(const double *A, double *out, int n, int *err);
/* out = A / |A| and 1; when |A| < eps or |A| < KS_tol_mach, out = A and 0. */
KS_API int ks_V_unit_eps(const double *A, double *out, int n, double eps);
/* out = A divided by the sum of abs(A_i).  When that sum is exactly 0 the
 * error hook is called (routine 7122, location 1, kind 902, severity 2) with
 * err, and out is left untouched. */
KS_API void ks_V_unit1(const double *A, double *out, int n, int *err);
/* out = A x B always; out may be A or B.  With a = |A|, b = |B|, c = |out|:
 * result 1 when a <= KS_tol_mach10 b, plus 2 when b <= KS_tol_mach10 a;
 * otherwise 4 when c <= a b KS_tol_machsqrt (parallel), else 0. */
KS_API int ks_V_AxB_ok(const double *A, const double *B, double *out);
/* Right-handed orthonormal frame (U, W1, W2) with U = V normalised.  When V
 * is too short to normalise, U becomes zero and W1, W2 are not written. */
KS_API void ks_V_basis_3d(const double *V, double *U, double *W1, double *W2);

KS_END_DECLS

#endif
