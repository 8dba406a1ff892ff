/* Curve records: building curves from splines, copying curves and rings of
 * splines, trimming splines and curves, the domain of a curve and walking a
 * curve span by span. */
#ifndef KS_CURVE_CURVE_RECORDS_H
#define KS_CURVE_CURVE_RECORDS_H

#include "core/api.h"
#include "object/curve/curve_record.h"

KS_BEGIN_DECLS

/* A new curve of bs's dimension owning bs and every spline of its ring
 * (appended with ks_crv_app_bs).  Null for null, or when memory runs out
 * (bs then stays with the caller). */
KS_API ks_curve *ks_crv_bs(ks_spline *bs);
/* Splices the ring starting at ring into bs's ring just before bs; no
 * re-parametrisation.  Nothing for a null argument. */
KS_API void ks_bs_app_bsl(ks_spline *bs, ks_spline *ring);
/* A deep copy of the curve, into out when given (an empty curve record,
 * which takes crv's dimension) or into a new curve; out is returned.  The
 * copy's current spline is its first; its box is a copy of crv's when that
 * is valid, else stale.  Null for a null crv or when memory runs out (out,
 * when given, is then left empty). */
KS_API ks_curve *ks_crv_copy(ks_curve *crv, ks_curve *out);
/* A copy of the whole ring starting at bs; returns the copy of bs.  Null
 * for null or when memory runs out. */
KS_API ks_spline *ks_bsl_copy(ks_spline *bs);

/* A new spline holding the part of bs between t0 and t1 (each cut to the
 * domain); bs is not changed.  Null when t0 is at or after the end, when t1
 * is not after t0 or the start, when either is not finite, for a null
 * spline or when memory runs out. */
KS_API ks_spline *ks_bs_trim(double t0, double t1, ks_spline *bs);
/* A new curve holding the part of crv between max(t0, start) and
 * max(t1, start), each cut to the end; crv is not changed.  Null when
 * nothing remains, when t0 or t1 is not finite or when memory runs out. */
KS_API ks_curve *ks_crv_trim(ks_curve *crv, double t0, double t1);

/* The domain (start of bs0, end of the last spline) into dom[0], dom[1]; 0,
 * or -1 when crv, its bs0 or dom is null. */
KS_API int ks_dom_def_crv(ks_curve *crv, double *dom);
/* -1 when *t < start + KS_tol_knot (*t set to the start), 1 when
 * *t > end - KS_tol_knot (*t set to the end), 0 otherwise; -2 for a null
 * curve or one without a domain. */
KS_API int ks_q_t_crv_e(ks_curve *crv, double *t);
/* Makes the spline with the smallest start the curve's bs0 (the first in
 * ring order on a tie); 1 when bs0 changed, else 0.  0 without a change for
 * a curve of form -1 or with fewer than two splines. */
KS_API int ks_crv_set_bs0(ks_curve *crv);
/* From the curve's current spline and its span hint, the next (previous)
 * non-empty span: its spline into *bs and its start node into *node.  1
 * when found, 0 past the end (before the start) of an open curve; a curve
 * of form -1, 1 or 2 is walked around without end.  The curve is not
 * changed.  A null curve sets both outputs to null and answers 0. */
KS_API int ks_next_span_crv(ks_curve *crv, ks_spline **bs, ks_cnode **node);
KS_API int ks_prev_span_crv(ks_curve *crv, ks_spline **bs, ks_cnode **node);

KS_END_DECLS

#endif
