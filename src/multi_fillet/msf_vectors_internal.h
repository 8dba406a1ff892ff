// Three-coordinate vector helpers and the generic-object cast shared by the
// multi-surface fillet routines.
#ifndef KS_MULTI_FILLET_MSF_VECTORS_INTERNAL_H
#define KS_MULTI_FILLET_MSF_VECTORS_INTERNAL_H

#include <cmath>

#include "object/model/class_registry.h"

namespace msf {

// Small inline helpers on raw arrays of three doubles, with no length checks, plus a cast that
// lets a record pointer be handed to the generic object calls.
inline ks_ob *as_ob(void *p) { return static_cast<ks_ob *>(p); }

inline double dot(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The result c must not share storage with a or b: c[0] is written before a[0] and b[0] are last
// read.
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

inline double dist3(const double *a, const double *b)
{
    const double d0 = a[0] - b[0], d1 = a[1] - b[1], d2 = a[2] - b[2];
    return std::sqrt(d0 * d0 + d1 * d1 + d2 * d2);
}

} // namespace msf

#endif
