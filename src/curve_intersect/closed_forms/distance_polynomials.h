/* Distance polynomials of one Bezier span against a line, a circle or a
 * point: the span's distance to the figure is written as a polynomial in
 * power form on [0, 1] (homogeneous when the span is rational), and the span
 * parameters where it vanishes or is extremal are returned, mapped onto the
 * span's knot range [t0, t1].  None of these routines uses the heap itself
 * (the root finder takes scratch memory beyond degree 20) and none calls the
 * error hook. */
#ifndef KS_CURVE_INTERSECT_DISTANCE_POLYNOMIALS_H
#define KS_CURVE_INTERSECT_DISTANCE_POLYNOMIALS_H

#include "core/api.h"
#include "object/spline/spline_record.h"
/* The sphere and point case, ks_x_Bez_isph_eps, lives with the sphere
 * crossings. */
#include "curve_intersect/closed_forms/sphere_crossing.h"

KS_BEGIN_DECLS

/* Answer of ks_cls_pt_on_Bez_eps. */
typedef struct ks_cls_pt_Bez_ans {
    int found;        /* 1 when an interior candidate was found */
    double t;         /* its span parameter */
    double Q[3];      /* its point (unused coordinates 0) */
    double dist;      /* |Q - P| */
    int end_found;    /* always 1 after a successful call */
    double end_t;     /* the nearer end of the span (the start on a tie) */
    double end_P[3];  /* its point */
    double end_dist;  /* its distance to P */
} ks_cls_pt_Bez_ans;

/* The one-span Bezier spline S (dimension 2 or 3, degree 1 to
 * KS_BS_MAX_DEGREE) against the line through L0 with direction D (dim
 * doubles each, D not null): the span parameters where the distance to the
 * line vanishes (ascending) followed by those where it is extremal
 * (ascending), into roots, which needs room for 6m + 1 values.  Their
 * count; -1 when S lies on the line, or at a constant distance from it
 * without touching it; -2 when no answer can be given (null or non-finite
 * input, a span beyond the limits, a vanishing D, or refused scratch memory
 * of the root finder). */
KS_API int ks_x_Bez_line_eps1(ks_spline *S, const double *L0, const double *D, double *roots);

/* S against the circle of centre M, unit normal N and radius R (M dim
 * doubles; N three doubles, read only for a span of dimension 3: a plane
 * span lies in the circle's plane): the zeros of the distance to the
 * circle, then, when that polynomial does not vanish, its extrema, each
 * group ascending, into roots (room for 12m + 1 values).  Their count; -1
 * when S lies on the circle; -2 as for ks_x_Bez_line_eps1. */
KS_API int ks_x_Bez_carc_eps1(ks_spline *S, const double *M, const double *N, double R,
                              double *roots);

/* The point of S nearest to P (dim doubles).  An interior candidate comes
 * from the feet of perpendiculars (the procedural evaluator's when S has
 * one, at most 10) or, when P lies on S, from the first zero of the
 * distance; the nearer span end is answered always.  1 with *ans filled;
 * 0 (found and end_found 0) when no answer can be given: null or
 * non-finite input, a span beyond the limits of ks_x_Bez_isph_eps, or
 * refused scratch memory. */
KS_API int ks_cls_pt_on_Bez_eps(const double *P, ks_spline *S, ks_cls_pt_Bez_ans *ans);

/* Newton refinement of *t, in place, towards a parameter of S where the
 * squared distance to the circle (M, R, N as in ks_x_Bez_carc_eps1) is
 * extremal; at most maxit steps, each clamped to the knot range; it stops
 * at the last accepted value when the derivative stops halving, when the
 * second derivative falls below tol, or on the circle's axis.  Callers pass
 * tol KS_tol_machsqrt and 6 steps.  Returns 0; -1 (t untouched) for null or
 * non-finite input or a span that cannot be evaluated. */
KS_API int ks_x_Bez_carc_corr(double *t, ks_spline *S, const double *M, double R,
                              const double *N, double tol, int maxit);

/* Maps count roots in place from [0, 1] onto S's knot range [t0, t1]:
 * u -> (1 - u) t0 + u t1.  Nothing for a null argument or a count below 1. */
KS_API void ks_ply_zero_corr(const ks_spline *S, double *roots, int count);

/* Roots of the power-form polynomial c[0..deg] found on [a, b]: the first
 * is dropped when it equals a exactly and the polynomial has no zero within
 * KS_tol_knot of a, the last likewise at b; the rest are moved to the
 * front, mapped as by ks_ply_zero_corr and *count set to their number.
 * Nothing for a null argument or a count below 1. */
KS_API void ks_ply_zero_corr_x(const ks_spline *S, const double *c, int deg, double a, double b,
                               double *roots, int *count);

KS_END_DECLS

#endif
