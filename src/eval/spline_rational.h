/* Changing how a spline stores its weights. */
#ifndef KS_CURVE_SPLINE_RATIONAL_H
#define KS_CURVE_SPLINE_RATIONAL_H

#include "core/api.h"
#include "object/spline/spline_record.h"

KS_BEGIN_DECLS

/* Makes a non-rational spline rational (rat 1, every weight 1; derived data
 * cleared).  0 when done or nothing to do (null or already rational); 1
 * when memory runs out, the spline then left as it was. */
KS_API int ks_bs_make_rat(ks_spline *bs);
/* rat 1 to rat -1: coordinates multiplied by their weight.  Nothing when a
 * stored value is not finite. */
KS_API void ks_bs_to_hom(ks_spline *bs);
/* rat -1 to rat 1: coordinates divided by their weight (points of weight
 * exactly 0 or 1 left as stored).  Nothing when a stored value is not
 * finite. */
KS_API void ks_bs_to_real(ks_spline *bs);

KS_END_DECLS

#endif
