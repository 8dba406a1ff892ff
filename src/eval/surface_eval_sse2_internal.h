// Patch evaluation's 128-bit (SSE2) kernels: the count of knots below a
// parameter in a surface's shape entry, and the point and first partials of
// a bicubic 3-D patch from its kept coefficients, two doubles a step.
// Built where the compiler targets SSE2; surface_eval.cpp chooses them.
#ifndef KS_EVAL_SURFACE_EVAL_SSE2_INTERNAL_H
#define KS_EVAL_SURFACE_EVAL_SSE2_INTERNAL_H

#if defined(__SSE2__)
#include <emmintrin.h>

#include "numerics/binomial_internal.h"

namespace ks {
namespace surface_sse2 {

// The number of the eight doubles at k below x (none when x is a NaN).
__attribute__((always_inline)) inline int count_below(const double *k, double x)
{
    const __m128d X = _mm_set1_pd(x);
    const auto below = [X](const double *p) {
        return _mm_castpd_si128(_mm_cmplt_pd(_mm_loadu_pd(p), X));
    };
    __m128i s = _mm_add_epi64(_mm_add_epi64(below(k), below(k + 2)),
                              _mm_add_epi64(below(k + 4), below(k + 6)));
    s = _mm_add_epi64(s, _mm_unpackhi_epi64(s, s));
    return -_mm_cvtsi128_si32(s);
}

// The coefficients of a bicubic patch a side.
constexpr int kBicubicSide = 4;

// The point and first partials of patch_direct_fixed<3, 3, 3, 1> from the
// entry's side-by-side coefficients B (16-byte aligned; the layout of
// PatchEntry::B) about (umid, vmid): the same products and sums in the same
// order (so the same bits), two doubles a step.  In v, per coordinate, the
// u powers 0, 1 and 2, 3 side by side give V(a, 0) and V(a, 1); in u, the
// point and the v partial side by side.  Stored as copy_out stores, once
// all are known (out[0] the point, out[1] the u partial, out[2] the v
// partial; null entries skipped).
__attribute__((always_inline)) inline int bicubic3_point_partials(const double *B, double umid,
                                                                  double vmid, double u,
                                                                  double v, double **out)
{
    constexpr int Row = 3 * kBicubicSide; // doubles of one power b
    const double s = u - umid, r = v - vmid;
    const __m128d R = _mm_set1_pd(r), S = _mm_set1_pd(s);
    const __m128d f23 = _mm_set_pd(ks::falling(3, 1), ks::falling(2, 1));
    __m128d PSv[3];
    double Su[3];
    for (int x = 0; x < 3; ++x) {
        __m128d V0[2], A[kBicubicSide];
        for (int h = 0; h < 2; ++h) {
            const double *c = B + x * kBicubicSide + 2 * h;
            __m128d p = _mm_load_pd(c + 3 * Row);
            p = _mm_add_pd(_mm_mul_pd(p, R), _mm_load_pd(c + 2 * Row));
            p = _mm_add_pd(_mm_mul_pd(p, R), _mm_load_pd(c + Row));
            p = _mm_add_pd(_mm_mul_pd(p, R), _mm_load_pd(c));
            __m128d q = _mm_load_pd(c + 5 * Row);
            q = _mm_add_pd(_mm_mul_pd(q, R), _mm_load_pd(c + 4 * Row));
            q = _mm_add_pd(_mm_mul_pd(q, R), _mm_load_pd(c + Row));
            V0[h] = p;
            A[2 * h] = _mm_unpacklo_pd(p, q);
            A[2 * h + 1] = _mm_unpackhi_pd(p, q);
        }
        __m128d t = A[3];
        t = _mm_add_pd(_mm_mul_pd(t, S), A[2]);
        t = _mm_add_pd(_mm_mul_pd(t, S), A[1]);
        PSv[x] = _mm_add_pd(_mm_mul_pd(t, S), A[0]);
        const __m128d f = _mm_mul_pd(V0[1], f23); // V(2, 0) 2, V(3, 0) 3
        const double su = _mm_cvtsd_f64(_mm_unpackhi_pd(f, f)) * s + _mm_cvtsd_f64(f);
        Su[x] = su * s + _mm_cvtsd_f64(_mm_unpackhi_pd(V0[0], V0[0]));
    }
    if (double *o = out[0])
        for (int x = 0; x < 3; ++x)
            _mm_storel_pd(o + x, PSv[x]);
    if (double *o = out[1])
        for (int x = 0; x < 3; ++x)
            o[x] = Su[x];
    if (double *o = out[2])
        for (int x = 0; x < 3; ++x)
            _mm_storeh_pd(o + x, PSv[x]);
    return 0;
}

} // namespace surface_sse2
} // namespace ks

#endif
#endif
