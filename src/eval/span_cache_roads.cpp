// The comparisons of span reuse on each road, for tests: see
// span_cache_internal.h.
#include "eval/span_cache_internal.h"

namespace {

using namespace ks::span_cache;

// Replays the listed steps on one gatherer, so a mismatch at any step survives to the end and
// gives 0; with no steps the answer is 1. b[k] is read for ops 1 and 6 only.
template <class Diff>
int diff_steps(const int *ops, int steps, const double *const *a, const double *const *b,
               const double *const *ref)
{
    Diff d;
    for (int k = 0; k < steps; ++k) {
        switch (ops[k]) {
        case 0: d.one(a[k], ref[k]); break;
        case 1: d.pair(a[k], b[k], ref[k]); break;
        // Diff is a template parameter, so the template keyword is needed for group<1> to parse as
        // a call.
        case 2: d.template group<1>(a[k], ref[k]); break;
        case 3: d.template group<2>(a[k], ref[k]); break;
        case 4: d.template group<3>(a[k], ref[k]); break;
        case 5: d.template group<4>(a[k], ref[k]); break;
        case 6: d.points3(a[k], b[k], ref[k]); break;
        // Returns at once, so -3 wins even when an earlier step already differed.
        default: return -3;
        }
    }
    return d.none() ? 1 : 0;
}

// Turns the run-time width into a template argument. K is a class template because a function
// template cannot be passed this way; its N of 0 leaves count to run time.
template <template <int, int> class K>
int gathered(const double *const *src, const double *ref, int width, int count)
{
    switch (width) {
    case 1: return K<1, 0>::run(src, ref, count) ? 1 : 0;
    case 2: return K<2, 0>::run(src, ref, count) ? 1 : 0;
    case 3: return K<3, 0>::run(src, ref, count) ? 1 : 0;
    case 4: return K<4, 0>::run(src, ref, count) ? 1 : 0;
    default: return -3;
    }
}

template <int W, int N>
struct GatheredPortable {
    static bool run(const double *const *src, const double *ref, int count)
    {
        return same_bits_gathered_portable<W, N>(src, ref, count);
    }
};

#if defined(__SSE2__)
template <int W, int N>
struct GatheredSse2 {
    static bool run(const double *const *src, const double *ref, int count)
    {
        return sse2::same_bits_gathered<W, N>(src, ref, count);
    }
};
#endif

} // namespace

int ks__span_cache_gathered(const double *const *src, const double *ref, int width, int count,
                            int road)
{
    switch (road) {
    case 0:
        return gathered<GatheredPortable>(src, ref, width, count);
#if defined(__SSE2__)
    case 1:
        return gathered<GatheredSse2>(src, ref, width, count);
#endif
    // Road 2 ends here, as does road 1 without SSE2, before width is looked at.
    default:
        return -2;
    }
}

int ks__span_cache_diff(const int *ops, int steps, const double *const *a, const double *const *b,
                        const double *const *ref, int road)
{
    switch (road) {
    case 0:
        return diff_steps<BitDiffPortable>(ops, steps, a, b, ref);
#if defined(__SSE2__)
    // Op 6 uses aligned loads on this road, so a misaligned ref[k] can fault here though road 0
    // reads it.
    case 1:
        return diff_steps<sse2::BitDiff>(ops, steps, a, b, ref);
#endif
    default:
        return -2;
    }
}
