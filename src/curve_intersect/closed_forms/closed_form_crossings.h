/* Closed-form intersections of simple curves: lines, circular arcs, conic
 * spans and Bezier spans against each other, against planes and against
 * spheres, by solving a polynomial equation directly instead of
 * subdividing.
 *
 * Polynomials are ascending power-basis coefficients in the span's
 * normalised parameter u in [0, 1]; parameters handed back are mapped to the
 * span's knot range [a, b] (a = *node0->t, b = *noden->t) by
 * t = (1 - u) a + u b.  Spans have 1 to 3 coordinates (2 or 3 for the
 * curve-pair members) and a degree of at most 32.
 *
 * The curve-pair members append plain records (crossing_ring.h) at the end
 * of the caller's ks_ccxh ring, the ring's first record unchanged: s on the
 * header's curve A, t on its curve B, the point, flag 0 unless the record
 * opens an overlap piece.  A member given its curves exchanged takes a swap
 * argument and stores (t, s) so that A stays the header's A.  They answer 0
 * when they do not handle the pair (different dimensions, no circle or
 * conic description, ...), so that the caller falls back to the general
 * intersection, and 1 otherwise.  *err is set to 0 on entry and to 1 when a
 * point-on test or an evaluation reports a failure (records appended before
 * stay), or when a record cannot be allocated (then every record this call
 * appended is removed again and the ring is as it was).
 *
 * Nothing here calls the error hook. */
#ifndef KS_CURVE_INTERSECT_CLOSED_FORM_CROSSINGS_H
#define KS_CURVE_INTERSECT_CLOSED_FORM_CROSSINGS_H

#include "curve_intersect/curve_curve/crossing_ring.h"
#include "core/api.h"
#include "object/spline/spline_record.h"

KS_BEGIN_DECLS

/* ---- coefficients ------------------------------------------------------ */

/* The m + 1 control points of the one-span spline bz from node0 on, in
 * slots of four doubles: the dim coordinates as stored, followed by the
 * weight when the span is rational.  Nothing is written for a null
 * argument, a dimension outside 1 .. 3 or a chain without m + 1 control
 * points. */
KS_API void ks_get_coef_Bez(const ks_spline *bz, double *out);
/* The n + 1 Bezier coefficients c converted in place to power-basis
 * coefficients: c_i becomes (n over i) times the i-th forward difference of
 * c_0.  Nothing for a null array or n outside 0 .. 65. */
KS_API void ks_get_pow_Bez(double *c, int n);

/* ---- a span against a plane -------------------------------------------- */

/* Parameters in [a, b], ends included and ascending, where the Bezier span
 * bz meets the plane through P with normal N (dim doubles each); roots
 * needs room for m + 1 values.  Their count; -1 when the span lies in the
 * plane (the signed distances of its control points, times their weights
 * when rational, sum to at most KS_tol_dist in magnitude); -2 when no answer
 * can be given (null or non-finite input, a span beyond the limits, or
 * refused scratch memory). */
KS_API int ks_x_Bez_ipl(const ks_spline *bz, const double *P, const double *N, double *roots);
/* The same for a span held in power form (ctype KS_POWER or KS_POWER01;
 * rational coefficients homogeneous); -1 when the polynomial vanishes, -2
 * as above (also for any other ctype). */
KS_API int ks_x_pow_ipl(const ks_spline *pw, const double *P, const double *N, double *roots);

/* ---- lines, planes and spheres ----------------------------------------- */

/* The line P + lambda D against the plane through Q with normal N (dim
 * doubles each).  With b = D.N and c = (Q - P).N: |b| < KS_tol_dist gives
 * -1 when |c| < KS_tol_dist too (the line lies in the plane) and 0
 * otherwise (parallel, off the plane); else X = P + (c / b) D (X = P when
 * |c| < KS_tol_dist) and 1.  0 for a null or non-finite argument. */
KS_API int ks_x_ray_pln(const double *P, const double *D, const double *Q, const double *N,
                        double *X, int dim);
/* The line P + lambda D against the sphere of centre Z and radius r: 2 with
 * both points in X1 and X2, 1 (tangent) with the point in X1, 0 when they
 * do not meet (also for a vanishing D or unusable input). */
KS_API int ks_x_ray_sph(const double *P, const double *D, const double *Z, double r, double *X1,
                        double *X2, int dim);
/* *lambda = (Q - P).N / (D.N) and 0; 1 (lambda untouched) when D.N is
 * exactly 0 or the quotient is not finite. */
KS_API int ks_x_ln_pln(const double *P, const double *D, const double *Q, const double *N,
                       double *lambda, int dim);
/* The line common to the planes (P1, N1) and (P2, N2) in three
 * coordinates: D = N1 x N2 (not normalised) and X a point of it; 1, or 0
 * when the planes are parallel (|D| < KS_tol_machsqrt). */
KS_API int ks_x_pln_pln(const double *P1, const double *N1, const double *P2, const double *N2,
                        double *X, double *D);

/* ---- curve pairs ------------------------------------------------------- */

/* The straight one-span splines A and B.  Crossing lines give one record
 * when the two nearest points lie within 0.001 of each other and both
 * parameters fall into the spans (snapped to their ends within
 * KS_tol_knot); collinear lines (parallelism and coincidence judged with
 * the absolute tolerance 0.001) give the ends of their common piece: two
 * records in ascending s, the first with flag 1, or a single record when
 * they only touch.  0 when the dimensions differ (or are not 2 or 3) or a
 * record cannot be allocated (the ring then as it was), else 1. */
KS_API int ks_x_line_line(ks_spline *A, ks_spline *B, ks_ccxh *H);
/* The straight span A against the circular arc B. */
KS_API int ks_x_line_cir(ks_spline *A, ks_spline *B, ks_ccxh *H, int swap, int *err);
/* The straight span A against the conic span B (parabola, circle, ellipse
 * or hyperbola). */
KS_API int ks_x_line_conic(ks_spline *A, ks_spline *B, ks_ccxh *H, int swap, int *err);
/* The Bezier span A against the conic span B.  0 also when the spans'
 * boxes lie apart by more than KS_tol_dist, when A lies on B's conic and
 * when the zero finder fails. */
KS_API int ks_x_Bez_conic(ks_spline *A, ks_spline *B, ks_ccxh *H, int swap, int *err);
/* Two circular arcs.  0 also when their circles have no common plane. */
KS_API int ks_x_cir_cir(ks_spline *A, ks_spline *B, ks_ccxh *H, int *err);

KS_END_DECLS

#endif
