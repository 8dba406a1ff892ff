// Helpers shared by the condition builders of the least-squares system.
// Not exported.
#ifndef KS_NUMERICS_LEAST_SQUARES_CONDITIONS_INTERNAL_H
#define KS_NUMERICS_LEAST_SQUARES_CONDITIONS_INTERNAL_H

#include <cmath>

#include "least_squares/least_squares.h"

namespace ks {
namespace mvls {

// The largest sizes the condition builders keep on the stack: parameters
// of a set, basis values per direction, terms of a stacked equation.
constexpr int kMaxPar = 4;
constexpr int kMaxBasis = 20;
constexpr int kMaxStackTerms = 50;

inline void set_err(int *err, int e)
{
    if (err)
        *err = e;
}

// True when the n values (none for a null array with n = 0) are finite.
inline bool finite(const double *a, int n)
{
    if (n > 0 && !a)
        return false;
    for (int k = 0; k < n; ++k)
        if (!std::isfinite(a[k]))
            return false;
    return true;
}

// Set o of a fixed system, or null.
inline ks_mvs *fixed_set(ks_mvls *sys, int o)
{
    if (!sys || !sys->coll || !sys->sets || o < 0 || o >= sys->nobj)
        return nullptr;
    return sys->sets[o];
}

// Ends a row: submits it (hard when hard is set, else soft with weight w)
// when it was built without error, else discards it.  The row's code.
int finish_row(ks_mvls *sys, bool hard, double w, int built);

// The largest of two codes.
inline int worst(int a, int b) { return a > b ? a : b; }

} // namespace mvls
} // namespace ks

#endif
