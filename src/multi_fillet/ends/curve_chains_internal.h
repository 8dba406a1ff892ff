// Rejoining a curve's splines into connected chains, shared by the trim
// curve builders of fillet surfaces and tube ends.
#ifndef KS_MULTI_FILLET_CURVE_CHAINS_INTERNAL_H
#define KS_MULTI_FILLET_CURVE_CHAINS_INTERNAL_H

#include "object/curve/curve_record.h"

namespace msf {

// A new curve holding the connected chains of crv's splines, each chain
// merged into one spline, in order; null when memory ran out or crv has no
// splines.  crv itself is left as it was.
ks_curve *rejoined_chains(ks_curve *crv);

} // namespace msf

#endif
