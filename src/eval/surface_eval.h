/* Evaluation of tensor-product surfaces: the point and the partial
 * derivatives of a patch (de Boor in both directions, derivative passes and
 * the rational correction), surfaces in bi-power basis, the public
 * evaluators that locate the patch first, curves lying on a surface and the
 * products of B-spline basis functions in u and v.
 *
 * Derivative order.  For the orders (nu, nv) and K = max(nu, nv) the kernels
 * deliver the partials d^(i+j) S / du^i dv^j with i <= nu, j <= nv and
 * i + j <= K.  In an output array of pointers they come in kernel order:
 * rows of rising v-order j = 0 .. nv, each by rising u-order
 * i = 0 .. min(nu, K - j).  (1, 1): P, Su, Sv.  (2, 2): P, Su, Suu, Sv, Suv,
 * Svv.  (2, 1): P, Su, Suu, Sv, Suv.  The argument lists of ks_eval_srf_1 and
 * ks_eval_srf_2 use total order instead (P, Su, Sv, Suu, Suv, Svv).  A grid
 * of ks_spoint cells holds derivative (i, j) i steps along unext and j along
 * vnext from its first cell.  Every output receives dim doubles; a null
 * pointer, or a cell without a point array, skips that derivative.
 *
 * Rational surfaces (ratu or ratv non-zero) are evaluated in homogeneous
 * form: control points stored as coordinates and weight are weighted while
 * they are gathered, those stored weighted (either flag -1) are taken as
 * they are.
 *
 * The patch kernels work on the patch at the surface's cursor (node), which
 * ks_find_snode or ks_set_srf_uv must have set; outside the patch they
 * evaluate its rational polynomial.  The public evaluators move the cursor,
 * so one surface must not be evaluated from two threads at once.  Nothing is
 * allocated per call for ordinary sizes. */
#ifndef KS_EVAL_SURFACE_EVAL_H
#define KS_EVAL_SURFACE_EVAL_H

#include "core/api.h"
#include "object/model/class_registry.h"
#include "object/model/eval_records.h"
#include "object/point/point_grid.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

/* ------------------------------------------------------------ patch kernels */

/* The derivative table of the orders (nu, nv) into out, kernel order.  A
 * surface with a procedural evaluator is evaluated by it instead.  Nothing
 * is written when the cursor does not mark a patch of the surface. */
KS_API void ks_eval_bisp(double u, double v, int nu, int nv, ks_surface *srf, double **out);
/* ks_eval_bisp with orders (1, 1). */
KS_API void ks_eval_bisp_1(double u, double v, ks_surface *srf, double *P, double *Su,
                           double *Sv);
/* ks_eval_bisp into a grid. */
KS_API void ks_eval_spsp(double u, double v, int nu, int nv, ks_surface *srf, ks_spoint *grid);
/* The same for a surface in bi-power basis (stype KS_POWER or KS_POWER01):
 * one patch whose control points from node0 are the coefficients c_ik of
 * s^i r^k, with s = u, r = v for KS_POWER01 and s, r normalised over the
 * first span in each direction for KS_POWER (derivatives with respect to u
 * and v). */
KS_API void ks_eval_bipow(double u, double v, int nu, int nv, ks_surface *srf, ks_spoint *grid);
/* Evaluates to orders (1, 1) at the record's uv into its triangle (through
 * ks_eval_bipow for the bi-power types, else ks_eval_spsp) and stores
 * Su x Sv in its normal, normalised when longer than KS_tol_mach: 1, else 0
 * (the normal then left unnormalised).  0 for a null record, surface, uv or
 * triangle; 0 after the evaluation, the normal untouched, for a surface
 * that is not 3-D or a record without a normal array. */
KS_API int ks_eval_srfd_spsp(ks_srfd *d);
/* The same with orders (2, 2); the record's triangle must be of order 2
 * (its cells over Suu, Suv and Svv receive the second partials). */
KS_API int ks_eval_srfd2_spsp(ks_srfd *d);

/* ------------------------------------------------------ public evaluators */

/* Periodic shift of closed and periodic directions and patch location
 * (ks_set_srf_uv), then the patch kernel into the grid.  1 when (u, v) lies
 * in the domain, 0 outside (the nearest patch is evaluated) or for a null
 * surface, -1 when the kernel cannot evaluate (nothing written, or a zero
 * weight). */
KS_API int ks_eval_srf(double u, double v, int nu, int nv, ks_surface *srf, ks_spoint *grid);
/* The point: ks_eval_pln for a bilinear plane patch, otherwise as
 * ks_eval_srf with orders (0, 0).  0 for a null surface. */
KS_API int ks_eval_srf_0(double u, double v, ks_surface *srf, double *P);
/* Point and first partials; results as ks_eval_srf. */
KS_API int ks_eval_srf_1(double u, double v, ks_surface *srf, double *P, double *Su,
                         double *Sv);
/* Point, first and second partials, arguments in total order; results as
 * ks_eval_srf. */
KS_API int ks_eval_srf_2(double u, double v, ks_surface *srf, double *P, double *Su, double *Sv,
                         double *Suu, double *Suv, double *Svv);

/* ---------------------------------------------------- curves on surfaces */

/* Derivatives 0 .. n (n <= 2) of S(c(t)) for a 2-D parameter-space object c
 * (any one-parameter object) on a 3-D surface: c through ks_eval1_n from the
 * given side, the surface through ks_eval2_n (side 0: quadrant 0, else the
 * quadrant the signs of c'(t) point to), then the chain rule.  0; 1 when
 * either evaluation reports a possible jump at a knot; -1 when n > 2, c is
 * not 2-D, the surface not 3-D, or an evaluation fails. */
KS_API int ks_eval_bs_srf(double t, ks_ob *c, ks_surface *srf, int n, int side, double **out);
/* The point S(c(t)) of a 2-D spline c, located without cursor walks (the
 * span and patch found become the cursors).  0, or 1 when c is null or not
 * 2-D, the surface is null, or an evaluation fails. */
KS_API int ks_eval_bs_srf_0(double t, ks_spline *c, ks_surface *srf, double *P);
/* Point and first derivative D = u' Su + v' Sv; results as
 * ks_eval_bs_srf_0. */
KS_API int ks_eval_bs_srf_1(double t, ks_spline *c, ks_surface *srf, double *P, double *D);

/* -------------------------------------------------------- basis functions */

/* out[i][j][a][b] = N_a^(i)(u) M_b^(j)(v) for i <= ou, j <= ov (null out[i]
 * or out[i][j] skipped), a <= mu, b <= mv: the products of the B-spline basis
 * functions of degree mu over the knot window uknot (a pointer to the span's
 * start inside t_-mu+1 .. t_mu) and of degree mv over vknot.  0; -1 when
 * re-entered while it runs, for negative degrees or orders, or when the
 * workspace cannot be had; with mu = 0 it releases its workspaces and
 * answers -2.  Non-reentrant: the workspaces are process-wide. */
KS_API int ks_basis_eval2(double *uknot, double *vknot, int mu, int mv, double u, double v,
                          double ****out, int ou, int ov);
/* The (m, n)-th mixed partial of the rational basis functions
 * R_ab = w_ab N_a M_b / W (w[a] a row of mv + 1 weights): (mu + 1) rows of
 * mv + 1 values into out.  0; -1 when re-entered, for negative orders,
 * degrees below 1, a weighted sum W of 0 or when the workspace cannot be
 * had; with mu = 0 it releases its workspace and answers 1.  Non-reentrant
 * like ks_basis_eval2, which it calls. */
KS_API int ks_rbasis_eval2_mnth(double *uknot, double *vknot, double **w, int mu, int mv,
                                double u, double v, double **out, int m, int n);
/* Rational basis tables R[i][j] (i <= ou, j <= ov) from the polynomial ones
 * N[i][j] and the weights w[a][b]; R may be N.  A row of blocks ends at its
 * first null block.  0; 1 when the weighted sum W is 0 (the blocks are then
 * only weighted); -1 when scratch memory for large orders cannot be had. */
KS_API int ks_basis_to_rat2(double ****N, double **w, double ****R, int mu, int mv, int ou,
                            int ov);

KS_END_DECLS

#endif
