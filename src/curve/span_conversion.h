/* One span of a spline as a one-span Bezier spline or in power form.
 *
 * A one-span spline has n = 1 and clamped ends: knots t0 = *node0->t and
 * t1 = *noden->t, control values c_0 .. c_m in the nodes from node0 on.  Its
 * ctype tells the basis of the control values: KS_BEZIER Bezier points on
 * [t0, t1], KS_BEZIER01 Bezier points read on [0, 1], KS_POWER coefficients
 * of P(u) = sum c_j u^j in u = (t - t0) / (t1 - t0), KS_POWER01 coefficients
 * from a KS_BEZIER01 spline.  Power coefficients of a rational span are
 * homogeneous (rat -1). */
#ifndef KS_CURVE_SPAN_CONVERSION_H
#define KS_CURVE_SPAN_CONVERSION_H

#include "object/api.h"
#include "object/spline_record.h"

KS_BEGIN_DECLS

/* The span of bs at its cursor as a one-span Bezier spline: written into out
 * when given (it must have the degree of bs), else into one from ks_Bez_get.
 * The result's knots are the span's ends, its cursor is node0, its box is
 * marked stale; its points are in the storage form of bs.  bs is not changed.
 * Null for a null spline, a cursor without a successor, an empty span, a
 * chain too short for the span, or an out of another degree. */
KS_API ks_spline *ks_bs_sp_to_Bez(ks_spline *bs, ks_spline *out);
/* Converts a one-span Bezier spline in place into power form and returns it:
 * KS_BEZIER01 becomes KS_POWER01, anything else KS_POWER; a rat 1 spline is
 * first put into homogeneous form.  Null for null. */
KS_API ks_spline *ks_bs_Bez_to_pow(ks_spline *bez);
/* ks_bs_Bez_to_pow(ks_bs_sp_to_Bez(bs, out)): the span at the cursor in
 * power form.  The caller keeps and reuses the record and finally returns it
 * (ks_Bez_ret) or deletes it.  Clears *err (when given); null when the span
 * cannot be converted. */
KS_API ks_spline *ks_bs_sp_to_pow(ks_spline *bs, ks_spline *out, int *err);

KS_END_DECLS

#endif
