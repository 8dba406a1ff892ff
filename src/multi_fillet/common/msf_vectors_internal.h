// Three-coordinate vector helpers and the generic-object cast shared by the
// multi-surface fillet routines.
#ifndef KS_MULTI_FILLET_MSF_VECTORS_INTERNAL_H
#define KS_MULTI_FILLET_MSF_VECTORS_INTERNAL_H

#include <cmath>

#include "numerics/vector.h"
#include "core/tolerance.h"
#include "object/model/class_registry.h"

namespace msf {

inline ks_ob *as_ob(void *p) { return static_cast<ks_ob *>(p); }

inline double dot(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

inline void cross(const double *a, const double *b, double *c)
{
    c[0] = a[1] * b[2] - a[2] * b[1];
    c[1] = a[2] * b[0] - a[0] * b[2];
    c[2] = a[0] * b[1] - a[1] * b[0];
}

inline bool finite3(const double *a)
{
    return std::isfinite(a[0]) && std::isfinite(a[1]) && std::isfinite(a[2]);
}

// Scales v to unit length in place; false (v unchanged) for a zero or
// non-finite length.
inline bool unit3(double *v)
{
    const double l = std::sqrt(dot(v, v));
    if (!(l > 0.0) || !std::isfinite(l))
        return false;
    for (int i = 0; i < 3; ++i)
        v[i] /= l;
    return true;
}

// The unit vector of a into out; false when a is shorter than the machine
// tolerance.
inline bool unit3(const double *a, double *out) { return ks_V_unit_eps(a, out, 3, KS_tol_mach10) != 0; }

inline double dist3(const double *a, const double *b)
{
    const double d0 = a[0] - b[0], d1 = a[1] - b[1], d2 = a[2] - b[2];
    return std::sqrt(d0 * d0 + d1 * d1 + d2 * d2);
}

} // namespace msf

#endif
