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

#include "eval/span_cache_sse2_internal.h"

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
// N > 0 fixes count at compile time.
template <int W, int N = 0>
inline bool same_bits_gathered_portable(const double *const *src, const double *ref, int count_rt)
{
    const int count = N > 0 ? N : count_rt;
    std::uint64_t diff = 0;
    for (int q = 0; q < count; ++q)
        for (int x = 0; x < W; ++x) {
            std::uint64_t a, b;
            std::memcpy(&a, src[q] + x, sizeof a);
            std::memcpy(&b, ref + q * W + x, sizeof b);
            diff |= a ^ b;
        }
    return diff == 0;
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
struct BitDiffPortable {
    std::uint64_t acc = 0;
    // The double at a against ref[0].
    void one(const double *a, const double *ref)
    {
        std::uint64_t x, y;
        std::memcpy(&x, a, sizeof x);
        std::memcpy(&y, ref, sizeof y);
        acc |= x ^ y;
    }
    // The two doubles at a and b against ref[0], ref[1].
    void pair(const double *a, const double *b, const double *ref)
    {
        one(a, ref);
        one(b, ref + 1);
    }
    // The W doubles at a against ref[0 .. W).
    template <int W>
    void group(const double *a, const double *ref)
    {
        for (int x = 0; x < W; ++x)
            one(a + x, ref + x);
    }
    // The three doubles at a and the three at b against ref[0 .. 6) laid
    // out as a[0], a[1], b[0], b[1], a[2], b[2] (ref 16-byte aligned).
    void points3(const double *a, const double *b, const double *ref)
    {
        pair(a, a + 1, ref);
        pair(b, b + 1, ref + 2);
        pair(a + 2, b + 2, ref + 4);
    }
    bool none() const { return acc == 0; }
};

// ---------------------------------------------------------------- roads
//
// The comparisons above run on one of two roads, each giving the same
// answer:
//  - portable: same_bits_gathered_portable and BitDiffPortable, plain C++,
//    always compiled; the road where no other is built, and the reference
//    the other is tested against;
//  - SSE2 (span_cache_sse2_internal.h): two doubles a step, inline, built
//    wherever the compiler targets SSE2 (every x86-64 build).
// The choice is made here, at compile time, and nowhere else: the
// evaluators use same_bits_gathered and BitDiff.  Tests run each road's
// comparisons side by side through ks__span_cache_gathered and
// ks__span_cache_diff.
#if defined(__SSE2__)
template <int W, int N = 0>
__attribute__((always_inline)) inline bool same_bits_gathered(const double *const *src,
                                                              const double *ref, int count_rt)
{
    return sse2::same_bits_gathered<W, N>(src, ref, count_rt);
}
using BitDiff = sse2::BitDiff;
#else
template <int W, int N = 0>
inline bool same_bits_gathered(const double *const *src, const double *ref, int count_rt)
{
    return same_bits_gathered_portable<W, N>(src, ref, count_rt);
}
using BitDiff = BitDiffPortable;
#endif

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
// Whether the count groups of width doubles (1 to 4) at src[0], src[1], ...
// have the bits of the count * width doubles at ref: 1 or 0 (-3 for another
// width).
int ks__span_cache_gathered(const double *const *src, const double *ref, int width, int count,
                            int road);
// Whether a difference gatherer fed the steps k = 0 .. steps - 1 finds no
// difference: 1 or 0 (-3 for an unknown step).  Step k compares, by
// ops[k]: 0 one(a[k], ref[k]); 1 pair(a[k], b[k], ref[k]); 2 to 5
// group<1 .. 4>(a[k], ref[k]); 6 points3(a[k], b[k], ref[k]) (ref[k]
// 16-byte aligned).
int ks__span_cache_diff(const int *ops, int steps, const double *const *a, const double *const *b,
                        const double *const *ref, int road);

#endif
