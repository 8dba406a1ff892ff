// Finite-value tests of the simplified interface: objects whose knots or
// control points are not finite are refused before they reach a kernel
// routine, also while result checking is off.
#ifndef KS_SIMPLE_API_FINITE_VALUES_INTERNAL_H
#define KS_SIMPLE_API_FINITE_VALUES_INTERNAL_H

#include "curve/records/finite_values_internal.h"

namespace ks_simple {

using ks_curve_internal::finite_curve;
using ks_curve_internal::finite_point;
using ks_curve_internal::finite_spline;

} // namespace ks_simple

#endif
