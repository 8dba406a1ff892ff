/* Evaluation of splines, spline spans and curves: position and derivatives
 * of any order with the rational correction, Bézier pieces, Frenet frames
 * and curvature.
 *
 * Outputs of an evaluation to order n are either an array of n + 1 pointers
 * (entry k receives the k-th derivative, dim doubles; null entries are
 * skipped) or a chain of at least n + 1 ks_cpoint cells (cell k receives the
 * k-th derivative; cells without a point array are skipped).  Derivatives are
 * taken with respect to the spline's own parameter.
 *
 * Span evaluators work on the span at the spline's cursor (node), which a
 * search (eval/span_location.h) or ks_set_crv_t must have set; outside that
 * span they evaluate its polynomial.  They answer 0, or -1 for an empty
 * cursor span or a rational point of weight 0, -3 when a procedural
 * evaluator fails and -4 for a null spline.  They allocate nothing for
 * ordinary sizes.
 *
 * Not re-entrant for one record: the searches move cursors, and ks_eval_Bez
 * and ks_eval_hspan change the record for the duration of the call.  Threads
 * evaluating records of their own do not disturb each other. */
#ifndef KS_EVAL_CURVE_EVAL_H
#define KS_EVAL_CURVE_EVAL_H

#include "core/api.h"
#include "object/model/class_registry.h"
#include "object/curve/curve_record.h"
#include "object/point/point_list.h"
#include "object/spline/spline_record.h"

KS_BEGIN_DECLS

/* ---------------------------------------------------------- span evaluators */

/* Position and derivatives 0 .. n of the cursor span into out[0 .. n]. */
KS_API int ks_eval_span_n(double t, int n, ks_spline *bs, double **out);
KS_API int ks_eval_span_0(double t, ks_spline *bs, double *P);
KS_API int ks_eval_span_1(double t, ks_spline *bs, double *P, double *D1);
KS_API int ks_eval_span_2(double t, ks_spline *bs, double *P, double *D1, double *D2);
/* As ks_eval_span_n, into a chain of cells. */
KS_API int ks_eval_span(double t, int n, ks_spline *bs, ks_cpoint *chain);
/* For a rational spline, the stored control data evaluated as a non-rational
 * spline of dimension dim + 1 (coordinates and weight, as stored); otherwise
 * as ks_eval_span.  -4 for no spline. */
KS_API int ks_eval_hspan(double t, int n, ks_spline *bs, ks_cpoint *chain);
/* ks_eval_span on the cursor span; a KS_BEZIER01 spline is evaluated over
 * [0, 1] whatever its stored knots.  1 when t lies in the closed span, 0
 * outside, -1 when evaluation fails, -2 for no spline. */
KS_API int ks_eval_Bez(double t, int n, ks_spline *bs, ks_cpoint *chain);

/* --------------------------------------------------------- curve evaluators */

/* Makes the spline and the span holding *t current (the curve's bs, that
 * spline's node); for a closed or periodic curve *t is first moved into the
 * domain by whole periods, in place.  1 when *t lies in the closed domain, 0
 * outside (the nearest end span is current), -1 for a null curve, a curve
 * without splines or a null t. */
KS_API int ks_set_crv_t(ks_curve *crv, double *t);
/* Position and derivatives 0 .. n at t (the caller's t is not changed).
 * 1 inside the domain, 0 outside (the end span's polynomial is evaluated),
 * -1 on failure. */
KS_API int ks_eval_crv(double t, int n, ks_curve *crv, ks_cpoint *chain);
/* ks_eval_crv on a spline, through a static one-spline curve; -1 for a null
 * spline. */
KS_API int ks_eval_bs(double t, int n, ks_spline *bs, ks_cpoint *chain);

/* Fixed-order evaluation of any one-parameter object (right-hand limits),
 * through ks_eval1_0, ks_eval1_1, ks_eval1_2 and ks_eval1_0tk. */
KS_API int ks_eval_crv_0(double t, ks_ob *ob, double *P);
KS_API int ks_eval_crv_1(double t, ks_ob *ob, double *P, double *D1);
/* Unit tangent. */
KS_API int ks_eval_crv_t(double t, ks_ob *ob, double *T);
/* Position and unit tangent. */
KS_API int ks_eval_crv_0_t(double t, ks_ob *ob, double *P, double *T);
KS_API int ks_eval_bs_0_t(double t, ks_ob *ob, double *P, double *T);
/* Position, unit tangent and curvature vector. */
KS_API int ks_eval_bs_0_tk(double t, ks_ob *ob, double *P, double *T, double *K);
KS_API int ks_eval_bs_0(double t, ks_ob *ob, double *P);
KS_API int ks_eval_bs_1(double t, ks_ob *ob, double *P, double *D1);
KS_API int ks_eval_bs_2(double t, ks_ob *ob, double *P, double *D1, double *D2);

/* ----------------------------------------------------- Frenet and curvature */

/* Frenet frame of a 3-D curve from its first three derivatives.  Every output
 * may be null, and inputs and outputs may be the same arrays.  0 full frame;
 * 2 zero curvature (T set, N and B zero, curvature and torsion 0); 1 when
 * |D1| <= eps and -1 when the tangent cannot be formed (all outputs zero). */
KS_API int ks_frenet_3der(const double *D1, const double *D2, const double *D3, double eps,
                          double *T, double *N, double *B, double *curvature,
                          double *torsion);
/* Frenet frame of a 3-D curve at t.  0 full frame, 1 zero curvature, -1 for a
 * null curve, dim other than 3, a failed evaluation or a degenerate tangent.
 * Outputs may be null. */
KS_API int ks_eval_crv_frenet(double t, ks_curve *crv, double *T, double *curvature, double *N,
                              double *B, double *torsion);
/* The same for a spline, through the static one-spline curve. */
KS_API int ks_eval_bs_frenet(double t, ks_spline *bs, double *T, double *curvature, double *N,
                             double *B, double *torsion);
/* Curvature vector K of the spline at t from the left (left non-zero) or the
 * right, zeroed when that fails, and its length in *curvature; the answer of
 * ks_eval1_0tk, -1 for a null spline. */
KS_API int ks_curva_V_bs(double t, ks_spline *bs, int left, double *curvature, double *K);
/* Signed curvature (N . (D1 x D2)) / |D1|^3 in 3-D, or (D1 ^ D2) / |D1|^3 in
 * 2-D when N is null; negated when negate is non-zero; -1e10 (never negated)
 * when |D1| < KS_tol_mach. */
KS_API double ks_curva_sgn(const double *D1, const double *D2, const double *N, int negate);

KS_END_DECLS

#endif
