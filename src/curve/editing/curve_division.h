/* Division of a curve at a parameter: the part before the parameter comes
 * back as a new curve, the divided curve keeps the rest. */
#ifndef KS_CURVE_CURVE_DIVISION_H
#define KS_CURVE_CURVE_DIVISION_H

#include "core/api.h"
#include "object/curve/curve_record.h"

KS_BEGIN_DECLS

/* Divides the curve at t: the part before t as a new curve, the curve keeping
 * the rest; null when t is at the start or outside the domain, the curve
 * itself when t is at the end. */
KS_API ks_curve *ks_crv_div(ks_curve *crv, double t);

KS_END_DECLS

#endif
