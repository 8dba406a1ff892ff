/* Knot vectors of splines: copying a knot vector with its sharing. */
#ifndef KS_EVAL_SPLINE_KNOTS_H
#define KS_EVAL_SPLINE_KNOTS_H

#include "object/api.h"
#include "object/spline_record.h"

KS_BEGIN_DECLS

/* Gives dst (of the same degree and span count) fresh doubles with src's
 * knot values, shared exactly where src's are shared. */
KS_API void ks_set_bs_dup_kn(const ks_spline *src, ks_spline *dst);

KS_END_DECLS

#endif
