// Helpers of the variable sets shared with the least-squares system.  Not
// exported.
#ifndef KS_NUMERICS_VARIABLE_SETS_INTERNAL_H
#define KS_NUMERICS_VARIABLE_SETS_INTERNAL_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "least_squares/variable_sets.h"
#include "core/hooks.h"

// The span of t in a knot array (index 0 at the domain start): with
// order < 0 the left-hand limit at a knot; periodic parameters are first
// moved by whole periods into the domain.  t_out is the parameter to
// evaluate at.
void ks_mvs_find_span(const double *knots, int spans, int periodic, double t, int *span,
                      double *t_out, int order);
// The row-major position of multi-index mx.
long long ks_mvs_mx_pos(const ks_mvs *set, const int *mx);

namespace ks {
namespace mvs {

// count zeroed elements of size bytes, or null when count is not positive,
// the bytes overflow or memory runs out.
inline void *alloc_zeroed(long long count, size_t size)
{
    if (count <= 0 || static_cast<unsigned long long>(count) > SIZE_MAX / size)
        return nullptr;
    void *p = ks_al_mem(static_cast<size_t>(count) * size);
    if (p)
        std::memset(p, 0, static_cast<size_t>(count) * size);
    return p;
}

// Frees a block made by alloc_zeroed with the same count and size.
inline void release(void *p, long long count, size_t size)
{
    if (p)
        ks_dal_mem(&p, static_cast<size_t>(count) * size);
}

} // namespace mvs
} // namespace ks

#endif
