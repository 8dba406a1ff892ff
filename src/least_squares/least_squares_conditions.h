/* Conditions of the least-squares system: the building blocks that add
 * terms to the current condition, and the point, derivative and equation
 * conditions built from them.
 *
 * Every condition is linear in the unknown control points.  Functions named
 * _h or hc_ submit hard rows, those named _s or sc_ soft rows with their
 * weight.  In the scalar model every coordinate of a vector condition is a
 * row of its own; in the vector model one row serves all coordinates.
 *
 * err codes: 0 success; 1 empty row, failed building or memory failure
 * (also for parameters, coefficients or values that are not finite, and for
 * sets beyond 4 parameters or degree 19 where a derivative is asked);
 * 2 contradiction; 3 more hard rows than unknowns; 911 stopped by the
 * host's abort hook; -1 a scalar-model condition on a vector-model system
 * (nothing added).  A condition of several rows reports the largest code of
 * its rows.  A row that fails to build is discarded, not submitted. */
#ifndef KS_NUMERICS_LEAST_SQUARES_CONDITIONS_H
#define KS_NUMERICS_LEAST_SQUARES_CONDITIONS_H

#include "least_squares/least_squares.h"
#include "core/api.h"

KS_BEGIN_DECLS

/* ------------------------------------------------------ building blocks */

/* x times variable k: a constant moves to the right-hand side, a symbolic
 * variable to the symbolic row, an unknown gets x added to its
 * coefficient.  Nothing when x = 0.  err 1 for an unfixed system, a
 * variable outside it or a refused allocation of the symbolic row. */
KS_API void ks_mvls_peq_var(ks_mvls *sys, double x, int k, int *err);
/* c added to the first component of the right-hand side. */
KS_API void ks_mvls_peq_c0(ks_mvls *sys, double c);
/* The vector V (width doubles) added to the right-hand side. */
KS_API void ks_mvls_peq_c1(ks_mvls *sys, const double *V);
/* x times the variable of multi-index mxi (npar indices, then the
 * coordinate, read in the scalar model only) of set o. */
KS_API void ks_mvls_peq_mxi(ks_mvls *sys, double x, int o, const int *mxi, int *err);
/* x times sum_c V_c * coordinate c of control point mx of set o; scalar
 * model (err -1 in the vector one). */
KS_API void ks_mvls_peq_V_dot_mx(ks_mvls *sys, double x, const double *V, int o, const int *mx,
                                 int *err);
/* x times coordinate c (the whole point in the vector model) of the
 * derivative of orders orders[i] (negative: left-hand limit) of set o at
 * params.  A rational set takes its present weights as fixed. */
KS_API void ks_mvls_peq_dPi(ks_mvls *sys, double x, int o, const double *params, const int *orders,
                            int c, int *err);
/* x * V . D, D that derivative; scalar model. */
KS_API void ks_mvls_peq_V_dot_D(ks_mvls *sys, double x, const double *V, int o,
                                const double *params, const int *orders, int *err);
/* x * V . sum_i dir_i dP/dt_i; scalar model, sets of at most 4 parameters. */
KS_API void ks_mvls_peq_V_dot_D1_dir(ks_mvls *sys, double x, const double *V, const double *dir,
                                     int o, const double *params, int *err);
/* x times symbolic parameter k; err 1 outside symbolic mode or for a k
 * beyond the parameters.  Nothing when x = 0. */
KS_API void ks_mvls_peq_sym(ks_mvls *sys, double x, int k, int *err);

/* ---------------------------------------------------- point conditions */

/* x * D^d = V (V null: 0) at params of set o; one row per coordinate, or
 * one vector row. */
KS_API void ks_mvls_hc_dp(ks_mvls *sys, double x, const double *V, int o, const double *params,
                          const int *d, int *err);
KS_API void ks_mvls_sc_dp(ks_mvls *sys, double x, const double *V, int o, const double *params,
                          const int *d, double w, int *err);
/* x * (D^d)_c = v, one row; scalar model. */
KS_API void ks_mvls_hc_dpi(ks_mvls *sys, double x, double v, int o, const double *params,
                           const int *d, int c, int *err);
KS_API void ks_mvls_sc_dpi(ks_mvls *sys, double x, double v, int o, const double *params,
                           const int *d, int c, double w, int *err);
/* The point of set o at params equals Q. */
KS_API void ks_mvls_at_pt_h(ks_mvls *sys, const double *Q, int o, const double *params, int *err);
KS_API void ks_mvls_at_pt_s(ks_mvls *sys, const double *Q, int o, const double *params, double w,
                            int *err);
/* sum_k coef[k] * D^orders[k] of set obs[k] at params[k] = V (V required);
 * per coordinate of set obs[0], or one vector row. */
KS_API void ks_mvls_hc_deq(ks_mvls *sys, int n, const double *coef, const int *obs, double **params,
                           int **orders, const double *V, int *err);
KS_API void ks_mvls_sc_deq(ks_mvls *sys, int n, const double *coef, const int *obs, double **params,
                           int **orders, const double *V, double w, int *err);
/* sum_k coef[k] * control point mxs[k] of set obs[k] = V (V null: 0). */
KS_API void ks_mvls_hc_mx_eqn(ks_mvls *sys, int n, const double *coef, const int *obs, int **mxs,
                              const double *V, int *err);
KS_API void ks_mvls_sc_mx_eqn(ks_mvls *sys, int n, const double *coef, const int *obs, int **mxs,
                              const double *V, double w, int *err);

KS_END_DECLS

#endif
