// Small geometry helpers shared by the set-fit sources.  C++ only, not
// exported.
#ifndef KS_FIT_SURFACE_SET_SET_GEOMETRY_INTERNAL_H
#define KS_FIT_SURFACE_SET_SET_GEOMETRY_INTERNAL_H

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/hooks.h"
#include "object/curve/curve_record.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"

namespace ks_set {

// n zeroed elements of T through the memory hook; null for n < 1, a size
// that does not fit, or a refusal.
template <class T> T *zalloc(long long n)
{
    if (n < 1 || static_cast<unsigned long long>(n) > SIZE_MAX / sizeof(T) / 2)
        return nullptr;
    const size_t bytes = sizeof(T) * static_cast<size_t>(n);
    void *p = ks_al_mem(bytes);
    if (p)
        std::memset(p, 0, bytes);
    return static_cast<T *>(p);
}

// Frees what zalloc<T>(n) gave and nulls the pointer.
template <class T> void zfree(T **p, long long n)
{
    if (!p || !*p)
        return;
    void *m = *p;
    ks_dal_mem(&m, sizeof(T) * static_cast<size_t>(n < 1 ? 0 : n));
    *p = nullptr;
}

inline double dist_l1(const double *A, const double *B)
{
    return std::fabs(A[0] - B[0]) + std::fabs(A[1] - B[1]) + std::fabs(A[2] - B[2]);
}

inline double dist(const double *A, const double *B)
{
    const double x = A[0] - B[0], y = A[1] - B[1], z = A[2] - B[2];
    return std::sqrt(x * x + y * y + z * z);
}

inline double dot(const double *A, const double *B) { return A[0] * B[0] + A[1] * B[1] + A[2] * B[2]; }

inline double norm(const double *A) { return std::sqrt(dot(A, A)); }

inline void copy(const double *A, double *B)
{
    B[0] = A[0];
    B[1] = A[1];
    B[2] = A[2];
}

inline void cross(const double *A, const double *B, double *C)
{
    C[0] = A[1] * B[2] - A[2] * B[1];
    C[1] = A[2] * B[0] - A[0] * B[2];
    C[2] = A[0] * B[1] - A[1] * B[0];
}

// Unit vector of A into U; false (U untouched) for a zero or non-finite A.
inline bool unit(const double *A, double *U)
{
    const double l = norm(A);
    if (!(l > 0.0) || !std::isfinite(l))
        return false;
    U[0] = A[0] / l;
    U[1] = A[1] / l;
    U[2] = A[2] / l;
    return true;
}

inline bool finite3(const double *A)
{
    return std::isfinite(A[0]) && std::isfinite(A[1]) && std::isfinite(A[2]);
}

inline double bs_start(const ks_spline *bs) { return *bs->node0->t; }
inline double bs_end(const ks_spline *bs) { return *bs->noden->t; }
inline double crv_start(const ks_curve *crv) { return bs_start(crv->bs0); }
inline double crv_end(const ks_curve *crv) { return bs_end(crv->bs0->prev); }

// Domain (umin, vmin, umax, vmax) of a surface.
inline void srf_domain(const ks_surface *s, double dom[4])
{
    dom[0] = *s->node0->u;
    dom[1] = *s->node0->v;
    dom[2] = *s->noden->u;
    dom[3] = *s->noden->v;
}

// uv of parameter t along side M of a surface with domain dom: side 0
// (t, vmin), 1 (umax, t), 2 (t, vmax), 3 (umin, t).
inline void side_uv(const double dom[4], int M, double t, double uv[2])
{
    switch (M) {
    case 0: uv[0] = t; uv[1] = dom[1]; break;
    case 1: uv[0] = dom[2]; uv[1] = t; break;
    case 2: uv[0] = t; uv[1] = dom[3]; break;
    default: uv[0] = dom[0]; uv[1] = t; break;
    }
}

} // namespace ks_set

#endif
