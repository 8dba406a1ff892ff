/* Dividing a spline at a parameter. */
#ifndef KS_CURVE_SPLINE_SPLIT_H
#define KS_CURVE_SPLINE_SPLIT_H

#include "core/api.h"
#include "object/spline/spline_record.h"

KS_BEGIN_DECLS

/* Divides the spline at t: the part before t becomes a new spline linked
 * before it in its ring and is returned; the spline keeps the part after t.
 * Null when t is at or before the start (or on failure), the spline itself
 * at or after the end.  Both ends are clamped either way; both pieces get
 * form -2 and the spline's box is marked stale. */
KS_API ks_spline *ks_bs_div(ks_spline *bs, double t);

KS_END_DECLS

#endif
