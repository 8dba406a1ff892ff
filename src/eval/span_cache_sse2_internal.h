// The 128-bit (SSE2) road of span reuse: the bitwise comparison of the
// live values an entry was made from with the entry's copies, two doubles a
// step.  Each gives the answer of its portable reference in
// span_cache_internal.h; the road is chosen there.  Inline: the comparisons
// run inside every evaluation that reuses a span.
#ifndef KS_EVAL_SPAN_CACHE_SSE2_INTERNAL_H
#define KS_EVAL_SPAN_CACHE_SSE2_INTERNAL_H

#if defined(__SSE2__)
#include <emmintrin.h>

namespace ks {
namespace span_cache {
namespace sse2 {

// same_bits_gathered_portable, two doubles a step; the groups' odd last
// doubles go in pairs.
template <int W, int N = 0>
__attribute__((always_inline)) inline bool same_bits_gathered(const double *const *src,
                                                              const double *ref, int count_rt)
{
    const int count = N > 0 ? N : count_rt;
    __m128d acc = _mm_setzero_pd();
    const auto mix = [&acc](__m128d a, __m128d b) { acc = _mm_or_pd(acc, _mm_xor_pd(a, b)); };
    int q = 0;
    if (W % 2 == 1)
        for (; q + 1 < count; q += 2) {
            const double *a = src[q], *b = src[q + 1];
            const double *ra = ref + q * W, *rb = ra + W;
            for (int x = 0; x + 1 < W; x += 2) {
                mix(_mm_loadu_pd(a + x), _mm_loadu_pd(ra + x));
                mix(_mm_loadu_pd(b + x), _mm_loadu_pd(rb + x));
            }
            mix(_mm_loadh_pd(_mm_load_sd(a + W - 1), b + W - 1),
                _mm_loadh_pd(_mm_load_sd(ra + W - 1), rb + W - 1));
        }
    for (; q < count; ++q) {
        const double *a = src[q], *ra = ref + q * W;
        for (int x = 0; x + 1 < W; x += 2)
            mix(_mm_loadu_pd(a + x), _mm_loadu_pd(ra + x));
        if (W % 2 == 1)
            mix(_mm_load_sd(a + W - 1), _mm_load_sd(ra + W - 1));
    }
    const __m128i zero = _mm_setzero_si128();
    return _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_castpd_si128(acc), zero)) == 0xffff;
}

// BitDiffPortable with the differences gathered in one register.
struct BitDiff {
    __m128d acc = _mm_setzero_pd();
    // The double at a against ref[0].
    __attribute__((always_inline)) void one(const double *a, const double *ref)
    {
        acc = _mm_or_pd(acc, _mm_xor_pd(_mm_load_sd(a), _mm_load_sd(ref)));
    }
    // The two doubles at a and b against ref[0], ref[1].
    __attribute__((always_inline)) void pair(const double *a, const double *b, const double *ref)
    {
        acc = _mm_or_pd(acc, _mm_xor_pd(_mm_loadh_pd(_mm_load_sd(a), b), _mm_loadu_pd(ref)));
    }
    // The W doubles at a against ref[0 .. W).
    template <int W>
    __attribute__((always_inline)) void group(const double *a, const double *ref)
    {
        for (int x = 0; x + 1 < W; x += 2)
            acc = _mm_or_pd(acc, _mm_xor_pd(_mm_loadu_pd(a + x), _mm_loadu_pd(ref + x)));
        if (W % 2 == 1)
            acc = _mm_or_pd(acc, _mm_xor_pd(_mm_load_sd(a + W - 1), _mm_load_sd(ref + W - 1)));
    }
    // The three doubles at a and the three at b against ref[0 .. 6) laid
    // out as a[0], a[1], b[0], b[1], a[2], b[2] (ref 16-byte aligned).
    __attribute__((always_inline)) void points3(const double *a, const double *b,
                                                const double *ref)
    {
        acc = _mm_or_pd(acc, _mm_xor_pd(_mm_loadu_pd(a), _mm_load_pd(ref)));
        acc = _mm_or_pd(acc, _mm_xor_pd(_mm_loadu_pd(b), _mm_load_pd(ref + 2)));
        acc = _mm_or_pd(acc,
                        _mm_xor_pd(_mm_loadh_pd(_mm_load_sd(a + 2), b + 2), _mm_load_pd(ref + 4)));
    }
    bool none() const
    {
        const __m128i zero = _mm_setzero_si128();
        return _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_castpd_si128(acc), zero)) == 0xffff;
    }
};

} // namespace sse2
} // namespace span_cache
} // namespace ks

#endif
#endif
