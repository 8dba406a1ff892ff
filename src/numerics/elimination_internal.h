// The small steps shared by the elimination solvers: the pivot test and
// the row updates on vectors of dim doubles.  C++ only, not exported.
#ifndef KS_NUMERICS_ELIMINATION_INTERNAL_H
#define KS_NUMERICS_ELIMINATION_INTERNAL_H

#include <cmath>

#include "core/tolerance.h"

namespace ks {
namespace elimination {

// True for a pivot too small to divide by (NaN included).
inline bool small_pivot(double p) { return !(std::fabs(p) >= KS_tol_mach); }

// The divisor actually used for a pivot: a small one is replaced by 1.
inline double usable_pivot(double p) { return small_pivot(p) ? 1.0 : p; }

// V += f W.
inline void add_scaled(double *V, double f, const double *W, int dim)
{
    for (int k = 0; k < dim; ++k)
        V[k] += f * W[k];
}

inline void divide(double *V, double p, int dim)
{
    for (int k = 0; k < dim; ++k)
        V[k] /= p;
}

} // namespace elimination
} // namespace ks

#endif
