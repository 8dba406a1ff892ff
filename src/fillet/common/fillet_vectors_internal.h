// Small fixed-size vector helpers shared by the fillet fits.
#ifndef KS_FILLET_FILLET_VECTORS_INTERNAL_H
#define KS_FILLET_FILLET_VECTORS_INTERNAL_H

#include <cmath>

namespace ks_filv {

inline double dot(const double *a, const double *b, int n)
{
    double s = 0.0;
    for (int i = 0; i < n; ++i)
        s += a[i] * b[i];
    return s;
}
inline double len(const double *a, int n) { return std::sqrt(dot(a, a, n)); }
inline double dist(const double *a, const double *b, int n)
{
    double s = 0.0;
    for (int i = 0; i < n; ++i)
        s += (a[i] - b[i]) * (a[i] - b[i]);
    return std::sqrt(s);
}
inline void copy(const double *a, double *o, int n)
{
    for (int i = 0; i < n; ++i)
        o[i] = a[i];
}
inline void sub(const double *a, const double *b, double *o, int n)
{
    for (int i = 0; i < n; ++i)
        o[i] = a[i] - b[i];
}
inline void add(const double *a, const double *b, double *o, int n)
{
    for (int i = 0; i < n; ++i)
        o[i] = a[i] + b[i];
}
// o = a + s b
inline void axpy(const double *a, double s, const double *b, double *o, int n)
{
    for (int i = 0; i < n; ++i)
        o[i] = a[i] + s * b[i];
}
inline void scale(double s, const double *a, double *o, int n)
{
    for (int i = 0; i < n; ++i)
        o[i] = s * a[i];
}
inline void mid(const double *a, const double *b, double *o, int n)
{
    for (int i = 0; i < n; ++i)
        o[i] = 0.5 * (a[i] + b[i]);
}
inline void cross(const double *a, const double *b, double *o)
{
    const double x = a[1] * b[2] - a[2] * b[1];
    const double y = a[2] * b[0] - a[0] * b[2];
    const double z = a[0] * b[1] - a[1] * b[0];
    o[0] = x;
    o[1] = y;
    o[2] = z;
}
// Unit a into o; false (o untouched) when |a| <= tol or not finite.
inline bool unit(const double *a, double *o, int n, double tol)
{
    const double l = len(a, n);
    if (!(l > tol) || !std::isfinite(l))
        return false;
    scale(1.0 / l, a, o, n);
    return true;
}
inline bool finite(const double *a, int n)
{
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(a[i]))
            return false;
    return true;
}

// Three-coordinate forms used throughout the fillet code.
inline double dot3(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline void cross3(const double *a, const double *b, double *c) { cross(a, b, c); }
inline double dist3(const double *a, const double *b) { return dist(a, b, 3); }
// Unit a into u; false (u untouched) when |a| is below eps or not finite.
inline bool unit3(const double *a, double *u, double eps)
{
    const double l = std::sqrt(dot3(a, a));
    if (!(l >= eps) || !std::isfinite(l))
        return false;
    for (int i = 0; i < 3; ++i)
        u[i] = a[i] / l;
    return true;
}

} // namespace ks_filv

#endif
