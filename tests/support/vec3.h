// Plain three-vector arithmetic on std::vector, computed directly for
// expectations (independent of the kernel's vector routines).
#pragma once

#include <cmath>
#include <vector>

namespace vec3 {

using V3 = std::vector<double>;

inline double dot(const V3 &a, const V3 &b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

inline V3 cross(const V3 &a, const V3 &b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

inline V3 unit(const V3 &a)
{
    const double l = std::sqrt(dot(a, a));
    return {a[0] / l, a[1] / l, a[2] / l};
}

} // namespace vec3
