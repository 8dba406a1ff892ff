/* Merging the splines of a curve into one spline. */
#ifndef KS_CURVE_CURVE_MERGE_H
#define KS_CURVE_CURVE_MERGE_H

#include "object/core/api.h"
#include "object/curve/curve_record.h"

KS_BEGIN_DECLS

/* One spline made from the whole curve, which is left untouched; pieces that
 * cannot be merged stay linked in a ring with it.  The caller deletes the
 * result.  Not available yet: answers null. */
KS_API ks_spline *ks_bs_crv(ks_curve *crv);

KS_END_DECLS

#endif
