/* Changing how a spline stores its weights. */
#ifndef KS_CURVE_SPLINE_RATIONAL_H
#define KS_CURVE_SPLINE_RATIONAL_H

#include "object/api.h"
#include "object/spline_record.h"

KS_BEGIN_DECLS

/* Makes a non-rational spline rational (rat 1, every weight 1). */
KS_API void ks_bs_make_rat(ks_spline *bs);
/* rat 1 to rat -1: coordinates multiplied by their weight. */
KS_API void ks_bs_to_hom(ks_spline *bs);
/* rat -1 to rat 1: coordinates divided by their weight (weights 0 and 1 left). */
KS_API void ks_bs_to_real(ks_spline *bs);

KS_END_DECLS

#endif
