// The knot-chain helpers of the spline record, with the duplication of a
// spline's knot chain that evaluation implements.  C++ only, not exported.
#ifndef KS_EVAL_KNOT_CHAIN_INTERNAL_H
#define KS_EVAL_KNOT_CHAIN_INTERNAL_H

#include "object/spline/knot_chain_internal.h"

namespace ks {
namespace knots {

// ks_set_bs_dup_kn that tells whether it could: false (and dst's knots
// untouched) for a null or identical pair, a source without nodes, or when
// memory runs out.
bool dup_knots(const ks_spline *src, ks_spline *dst);

} // namespace knots
} // namespace ks

#endif
