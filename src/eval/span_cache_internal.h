// Reuse of span and patch polynomials between evaluations.  C++ only, not
// exported.
//
// Evaluators turn the span (patch) at hand into Taylor coefficients about
// its middle once and evaluate those until the data change.  Records are
// public and hosts edit knots and control points in place, so an entry is
// never trusted by address alone: every use reads the window the scheme
// would read -- through the live links from the record's cursor (curves), or
// through the nodes the entry names once each is found linked to the cursor
// (surfaces) -- and compares every knot and control point, bit for bit, with
// the copy the entry keeps.  An edit in place of a control point, a weight
// or a knot, a node relinked or a knot or point array swapped is therefore
// seen by the very next evaluation.  Whether an entry was reused or rebuilt,
// the answer comes from the same coefficients computed by the same code, so
// it is bit-identical either way.
//
// Objects with more spans (patches) than a table serves are always
// evaluated by the direct scheme instead: at scattered parameters their
// entries would be rebuilt at nearly every call.  The choice depends on the object alone,
// so an answer never depends on what was evaluated before.
//
// The tables are per thread (two threads evaluating never share an entry),
// each one thread-local block reached once per evaluation, static in size,
// and hold no memory of their own nor anything a kernel record points to:
// there is nothing to release at clean-up.
#ifndef KS_EVAL_SPAN_CACHE_INTERNAL_H
#define KS_EVAL_SPAN_CACHE_INTERNAL_H

#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ks {
namespace span_cache {

// Whether the n doubles at a and b have the same bits (-0 is not 0, a NaN
// matches only itself); N > 0 fixes n at compile time.
template <int N>
inline bool same_bits(const double *a, const double *b, int n_rt)
{
    const int n = N > 0 ? N : n_rt;
    std::uint64_t diff = 0;
    for (int i = 0; i < n; ++i) {
        std::uint64_t x, y;
        std::memcpy(&x, a + i, sizeof x);
        std::memcpy(&y, b + i, sizeof y);
        diff |= x ^ y;
    }
    return diff == 0;
}

// Whether the count groups of W doubles at src[0], src[1], ... have the bits
// of the count * W doubles at ref, group after group: the live values an
// entry was made from, read where they are stored, against the entry's copy.
// Two doubles a step where the platform allows; the groups' odd last doubles
// go in pairs.  N > 0 fixes count at compile time.
template <int W, int N = 0>
__attribute__((always_inline)) inline bool same_bits_gathered(const double *const *src,
                                                              const double *ref, int count_rt)
{
    const int count = N > 0 ? N : count_rt;
#if defined(__SSE2__)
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
#else
    std::uint64_t diff = 0;
    for (int q = 0; q < count; ++q)
        for (int x = 0; x < W; ++x) {
            std::uint64_t a, b;
            std::memcpy(&a, src[q] + x, sizeof a);
            std::memcpy(&b, ref + q * W + x, sizeof b);
            diff |= a ^ b;
        }
    return diff == 0;
#endif
}

// The index of the first of the Ways tags equal to key, or -1.  Every tag
// is compared and the index chosen without a branch: at scattered
// parameters the way holding a span changes from call to call, and a
// mispredicted loop exit would cost more than the whole scan.
template <int Ways, class T>
__attribute__((always_inline)) inline int find_way(const T *const *tags, const void *key)
{
    int w = -1;
    for (int k = Ways - 1; k >= 0; --k)
        w = static_cast<const void *>(tags[k]) == key ? k : w;
    return w;
}

// The differences of live values from an entry's copies, gathered one
// group at a time as the live values are found (no array of addresses in
// between) and tested once at the end.
struct BitDiff {
#if defined(__SSE2__)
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
#else
    std::uint64_t acc = 0;
    void one(const double *a, const double *ref)
    {
        std::uint64_t x, y;
        std::memcpy(&x, a, sizeof x);
        std::memcpy(&y, ref, sizeof y);
        acc |= x ^ y;
    }
    void pair(const double *a, const double *b, const double *ref)
    {
        one(a, ref);
        one(b, ref + 1);
    }
    template <int W>
    void group(const double *a, const double *ref)
    {
        for (int x = 0; x < W; ++x)
            one(a + x, ref + x);
    }
    void points3(const double *a, const double *b, const double *ref)
    {
        pair(a, a + 1, ref);
        pair(b, b + 1, ref + 2);
        pair(a + 2, b + 2, ref + 4);
    }
    bool none() const { return acc == 0; }
#endif
};

// The slot of a table of 2^bits entries for a record address.
inline unsigned slot_of(const void *p, int bits)
{
    const std::uint64_t x = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p));
    return static_cast<unsigned>(((x >> 4) * 0x9E3779B97F4A7C15ull) >> (64 - bits));
}

} // namespace span_cache
} // namespace ks

// Forget every reused span (patch) polynomial of the calling thread; tests
// use them to compare evaluations that reuse with evaluations that rebuild.
void ks__curve_span_cache_clear();
void ks__patch_cache_clear();
// Whether spline evaluation may take its 256-bit form (only where the
// processor runs AVX2; the answers have the same bits either way); answers
// the setting before.  Tests use it to compare the two forms.
int ks__curve_eval_wide(int on);

// The portable road of spline and surface evaluation and each register
// road's kernels, for tests that hold the roads to one another bit for bit.
// road 0 is the portable form, 1 the 128-bit one, 2 the 256-bit one; -2
// where that road is not built (or the processor lacks it, or the kernel
// has no such form).
struct ks_spline;
struct ks_cpoint;
struct ks_surface;
// ks_eval_bs on the portable road.
int ks__eval_bs_portable(double t, int n, struct ks_spline *bs, struct ks_cpoint *chain);
// The starts at or below t among the 4 steps_of_four doubles at start (a
// spline's span directory: its starts in order, +inf past the last).
int ks__curve_road_starts(const double *start, int steps_of_four, double t, int road);
// Whether the thread's entry for the cursor's span of a cubic 3-D spline
// without weights is current: 1 or 0; -1 when the cursor, its next node or
// their knots are missing or the table holds no entry for the cursor.
int ks__curve_road_cubic3_current(const struct ks_spline *bs, int road);
// The eight doubles at k below x.
int ks__patch_count_below(const double *k, double x, int road);
// The point and first partials (out[0 .. 2], kernel order, null entries
// skipped) at (u, v) of the cursor's patch of a bicubic 3-D surface without
// weights, from its kept polynomial: the kernel's result, -1 when the
// patch cannot be had, -3 for another kind of surface.
int ks__patch_point_partials(double u, double v, struct ks_surface *srf, double **out, int road);

#endif
