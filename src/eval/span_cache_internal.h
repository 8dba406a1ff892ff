// Reuse of span and patch polynomials between evaluations.  C++ only, not
// exported.
//
// Evaluators turn the span (patch) at hand into Taylor coefficients about
// its middle once and evaluate those until the data change.  Records are
// public and hosts edit knots and control points in place, so an entry is
// never trusted by address alone: every use follows the live links from the
// record's cursor to the nodes the entry names and compares every knot and
// control point the span depends on, bit for bit, with the copy the entry
// keeps.  Whether an entry was reused or rebuilt, the answer comes from the
// same coefficients computed by the same code, so it is bit-identical
// either way.
//
// The tables are per thread (two threads evaluating never share an entry),
// static in size, and hold no memory of their own nor anything a kernel
// record points to: there is nothing to release at clean-up.
#ifndef KS_EVAL_SPAN_CACHE_INTERNAL_H
#define KS_EVAL_SPAN_CACHE_INTERNAL_H

#include <cstdint>
#include <cstring>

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

#endif
