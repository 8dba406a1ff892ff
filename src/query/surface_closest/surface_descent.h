/* Closest point on a surface by descent inside a parameter box: minimises
 * f(u, v) = |S(u, v) - P|^2 with explicit handling of the box's edges and
 * corners.  Each step tries a Newton direction, then steepest descent, then
 * a coordinate or edge direction, and moves along the chosen direction by a
 * one-dimensional search (bracketing, step halving, cubic interpolation).
 * Surfaces must be 3-D.  A parameter box is (umin, vmin, umax, vmax), as
 * ks_domain writes it.  Not re-entrant on one surface: its evaluation cursor
 * moves. */
#ifndef KS_QUERY_SURFACE_DESCENT_H
#define KS_QUERY_SURFACE_DESCENT_H

#include "core/api.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

/* A surface point seen from P. */
typedef struct as_clsp_pt {
    double S[3];  /* surface point */
    double Su[3]; /* first partials */
    double Sv[3];
    double N[3];  /* unit normal (one-sided limits from quadrant 1) */
    double g[2];  /* gradient of f: 2 (S - P).Su, 2 (S - P).Sv */
    double f;     /* |S - P|^2 */
} as_clsp_pt;

/* Fills rec at (u, v): S, Su, Sv and N from ks_eval2_1normal in quadrant 1,
 * then g and f.  The evaluation's answer (negative on failure, rec then
 * holds no valid point); -1 for a null argument. */
KS_API int as_clsp_eval_1(double u, double v, double *P, ks_surface *srf, as_clsp_pt *rec);

/* Starts by sampling the box on (nu + 2) x (nv + 2) equally spaced points
 * (u in the outer loop) and keeps the first or a strictly nearer sample.
 * A sample within sqrt(KS_tol_mach) of P, or a best distance below
 * KS_tol_machsqrt, answers 1 with *u, *v, *dist written; otherwise the
 * answer of as_clsp_bisp_it from the best sample with divisor
 * max(nu, nv) - 1.  -1 when an evaluation fails, for null arguments,
 * negative counts or a non-finite box. */
KS_API int as_clsp_bisp(ks_surface *srf, double box[4], double *P, int nu, int nv, double *u,
                        double *v, double *dist);

/* Descent from (*u, *v) inside the box, at most 40 steps; k is the divisor
 * of the line search's first step (k >= 0: the box's extents over k + 1;
 * k < 0: the knot spans at the point over the larger degree + 1).  -1 when
 * the start cannot be evaluated (or null arguments); 1 when the iteration
 * stopped (a foot, a box edge or corner with the gradient pointing out, or
 * no further progress), with *dist = |S - P|; 0 after 40 steps without a
 * stop (*dist not written).  (*u, *v) is left at the last point. */
KS_API int as_clsp_bisp_it(ks_surface *srf, double box[4], double *P, double *u, double *v, int k,
                           double *dist);

/* Line search from (*u, *v) along d (made of components at least
 * KS_tol_machsqrt in size; smaller ones count as 0) with first step `step`,
 * staying inside the box; rec holds the point at (*u, *v) on entry and at
 * the point reached on exit.  3 P reached, 2 stopped at the box edge, 1
 * stationary (no descent, or a minimum located to KS_tol_machsqrt), 0
 * minimum located by interpolation, -1 failure (an ascending direction, an
 * evaluation failure, no decrease after five halvings, or 999 interpolation
 * rounds); (*u, *v) and rec are unchanged on failure. */
KS_API int as_clsp_pspace_ray(double *u, double *v, double d[2], double *P, ks_surface *srf,
                              double box[4], double step, as_clsp_pt *rec);

KS_END_DECLS

#endif
