// The piece that continues a spline or curve past one of its ends along
// its end span's own polynomial, measured by arc length.  Shared by the
// simplified and the task-level interfaces, which differ only in whether
// they check the piece afterwards.
#ifndef KS_CURVE_END_SPAN_EXTENSION_INTERNAL_H
#define KS_CURVE_END_SPAN_EXTENSION_INTERNAL_H

#include "object/model/class_registry.h"
#include "object/spline/spline_record.h"
#include "curve/records/finite_values_internal.h"

namespace ks_curve_internal {

// A new lone spline continuing the end span of ob (a spline or curve) past
// its end (at_end 1) or start (0) by length, from exactly that end point
// on the parameters beyond it; ob is not changed and its span cursors come
// back on every path.  The span is first extended by length over the end
// speed, halved or shortened by 0.8 (at most 20 times) while more than
// twice the target, doubled or lengthened by 1.2 while short (after 20
// enlargements: -11), then cut at the parameter of the target length and
// its outer end corrected once.  Codes of Ks_extend_crv_cubic without -99;
// *piece written only with 0.
int extend_end_span(ks_ob *ob, double length, int at_end, ks_spline **piece);

} // namespace ks_curve_internal

#endif
