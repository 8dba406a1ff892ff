// Derived data that copying, dividing and merging compute on the way (boxes
// and forms), computed up front so that a refused allocation reaches the
// caller instead of being passed over with a fallback.
#ifndef KS_CURVE_CURVE_RECORDS_INTERNAL_H
#define KS_CURVE_CURVE_RECORDS_INTERNAL_H

#include "object/curve/curve_record.h"

namespace ks {

// The curve of the one spline bs (null passes through); when the curve
// record is refused the spline is deleted, null answered and *err, when
// given, set to `refused`.
ks_curve *curve_of(ks_spline *bs, int *err = nullptr, int refused = 0);

// Gives the spline its box (one that has none by nature, such as a spline
// in power form, is passed over); false when memory for it is refused.
bool spline_box(ks_spline *bs);
// Computes the spline's form when it is not known, with the box it is
// computed from; false when memory is refused (the form then left unknown).
bool spline_form(ks_spline *bs);
// Gives every spline of the ring starting at bs its box (a spline that
// has none by nature, such as one in power form, is passed over); false
// when memory for one is refused.
bool ring_boxes(ks_spline *bs);
// Computes the form of every spline of the ring whose form is not known,
// with the box it is computed from; false when memory is refused (that
// form then left unknown).
bool ring_forms(ks_spline *bs);
// The curve's form into *form (when form is not null), computed when not
// known, with every box it is computed from; false when memory is refused.
bool curve_form(ks_curve *crv, int *form);
// ks_crv_div(crv, t) for a t inside the curve's domain: the part before t,
// or null when memory is refused.  What is left of crv is then to be
// deleted by the caller.
ks_curve *crv_div_inside(ks_curve *crv, double t);

// Whether every knot of the spline's chain is set and finite and, from
// node0 on, every control point is there and finite with a positive weight
// when rational (node0 and noden must be set).
bool spline_values_sound(const ks_spline *bs);

} // namespace ks

#endif
