/* One span of a spline as a one-span Bezier spline or in power form.
 *
 * A one-span spline has n = 1 and clamped ends: knots t0 = *node0->t and
 * t1 = *noden->t, control values c_0 .. c_m in the nodes from node0 on.  Its
 * ctype tells the basis of the control values: KS_BEZIER Bezier points on
 * [t0, t1], KS_BEZIER01 Bezier points read on [0, 1], KS_POWER coefficients
 * of P(u) = sum c_j u^j in u = (t - t0) / (t1 - t0), KS_POWER01 coefficients
 * from a KS_BEZIER01 spline, KS_POWER_STD coefficients of P(t) = sum c_j t^j
 * in the spline's own parameter.  Power coefficients of a rational span are
 * homogeneous (rat -1). */
#ifndef KS_CURVE_SPAN_CONVERSION_H
#define KS_CURVE_SPAN_CONVERSION_H

#include "core/api.h"
#include "object/spline/spline_record.h"

KS_BEGIN_DECLS

/* The span of bs at its cursor as a one-span Bezier spline: written into out
 * when given (it must have the degree of bs), else into one from ks_Bez_get.
 * The result's knots are the span's ends, its cursor is node0, its box (if
 * any) is dropped; its points are in the storage form of bs.  bs is not changed.
 * Null for a null spline, a cursor without a successor, an empty span, a
 * chain too short for the span, non-finite knots or control values, or an
 * out of another degree, dimension or point size, or not of one span. */
KS_API ks_spline *ks_bs_sp_to_Bez(ks_spline *bs, ks_spline *out);
/* The same Bezier points written into the caller's storage, in the storage
 * form of bs (rat 1: coordinates divided back by the weight, which stays
 * last).  flag 0: pts is one flat double array of (m + 1) points of dim
 * doubles (+ 1 when rational), and the degree may be at most 50; flag
 * non-zero: pts is an array of m + 1 pointers (double **) to such points.
 * Returns 0, or 1 (nothing written) for a span ks_bs_sp_to_Bez refuses, a
 * degree above 50 with flag 0, a null pts, or when memory runs out. */
KS_API int ks_bs_sp_to_Bez_ary(ks_spline *bs, void *pts, int flag);
/* Converts a one-span Bezier spline in place into power form and returns it:
 * KS_BEZIER01 becomes KS_POWER01, anything else KS_POWER; a rat 1 spline is
 * first put into homogeneous form.  Null (nothing changed) for null or a
 * chain without m + 1 control points. */
KS_API ks_spline *ks_bs_Bez_to_pow(ks_spline *bez);
/* Converts a one-span power-form spline in place into Bezier form and returns
 * it: KS_POWER01 becomes KS_BEZIER01, anything else KS_BEZIER; then the
 * spline is put back into Euclidean form (ks_bs_to_real), its form is marked
 * unknown (-2) and its ctype is recomputed by ks_set_type_bs (which keeps
 * the Bezier code only for a procedural spline, otherwise classifies lines
 * and conics or writes 0).  Null for null or a chain without m + 1 control
 * points. */
KS_API ks_spline *ks_bs_pow_to_Bez(ks_spline *pw);
/* Converts a one-span power-form spline in place between KS_POWER_STD and
 * KS_POWER (coordinates and weight alike) and toggles its ctype; the knots
 * stay.  No effect for a null spline, another ctype, more than one span, an
 * empty or non-finite span, or a chain without m + 1 control points. */
KS_API void ks_bs_pow_std_to_pow(ks_spline *pw);
/* ks_bs_Bez_to_pow(ks_bs_sp_to_Bez(bs, out)): the span at the cursor in
 * power form.  The caller keeps and reuses the record and finally returns it
 * (ks_Bez_ret) or deletes it.  Clears *err (when given); null when the span
 * cannot be converted. */
KS_API ks_spline *ks_bs_sp_to_pow(ks_spline *bs, ks_spline *out, int *err);
/* Taylor coefficients coef[k] = der[k] / k! (k = 0 .. m) of a scalar
 * function from its value and derivatives der[0 .. m] at a point; coef may
 * be der.  Nothing for m < 0. */
KS_API void ks_der1_to_pow_1(const double *der, double *coef, int m);

KS_END_DECLS

#endif
