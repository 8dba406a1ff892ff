// Helpers of the variable sets shared with the least-squares system.  Not
// exported.
#ifndef KS_NUMERICS_VARIABLE_SETS_INTERNAL_H
#define KS_NUMERICS_VARIABLE_SETS_INTERNAL_H

#include "numerics/variable_sets.h"

// The span of t in a knot array (index 0 at the domain start): with
// order < 0 the left-hand limit at a knot; periodic parameters are first
// moved by whole periods into the domain.  t_out is the parameter to
// evaluate at.
void ks_mvs_find_span(const double *knots, int spans, int periodic, double t, int *span,
                      double *t_out, int order);
// The row-major position of multi-index mx.
long long ks_mvs_mx_pos(const ks_mvs *set, const int *mx);

#endif
