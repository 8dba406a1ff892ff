// The 256-bit (AVX2) road of the spline closest point's table search: the
// table proof, the box sweep, the kept spans and the split bound, four
// doubles a step.  Each gives the bits of its portable reference in
// spline_closest_point.cpp; the road is chosen there.
#include "query/curve_closest/spline_closest_point_table_internal.h"

#if KS_CLS_WIDE
#include <cmath>
#include <cstddef>
#include <immintrin.h>

namespace ks::cls {

static_assert(sizeof(ks_cnode) == 32 && offsetof(ks_cnode, next) == 0 &&
                  offsetof(ks_cnode, Pw) == 16 && offsetof(ks_cnode, t) == 24,
              "the 256-bit proof reads a node's links in one load");

// table_same_portable for a table of three doubles a point, in 256-bit steps:
// each node's next, Pw and t in one load against the links the table
// keeps (a node is read only after the link to it proved the same), then
// four knots a step (each knot once, however many nodes share it) and the
// control points four a round (a point's fourth lane masked off, so
// nothing past it is read).  The same bits compared.
__attribute__((target("avx2"))) bool table_same3_avx2(const SpanTable &T)
{
    const int nn = T.nnodes;
    const __m256i all = _mm256_set_epi64x(-1, -1, 0, -1);
    // Node after node, each tested on its own before the next is read; the
    // walk runs on pointers and leaves at the first difference straight
    // from the test.
    {
        const ks_cnode *const *node = T.node;
        const std::uintptr_t(*link)[4] = T.links;
        const ks_cnode *const *const end = T.node + (nn - 1);
#pragma GCC unroll 2
        for (; node < end; ++node, ++link) {
            const __m256i v =
                _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(*node)),
                                 _mm256_load_si256(reinterpret_cast<const __m256i *>(*link)));
            if (__builtin_expect(!_mm256_testz_si256(v, all), 0))
                return false;
        }
    }
    {
        const __m256i own = _mm256_set_epi64x(-1, -1, 0, 0);
        const __m256i v = _mm256_xor_si256(
            _mm256_loadu_si256(reinterpret_cast<const __m256i *>(T.node[nn - 1])),
            _mm256_load_si256(reinterpret_cast<const __m256i *>(T.links[nn - 1])));
        if (!_mm256_testz_si256(v, own))
            return false;
    }
    __m256d acc = _mm256_setzero_pd();
    const int nk = T.ntk;
    int i = 0;
    for (; i + 3 < nk; i += 4) {
        const __m128d a = _mm_loadh_pd(_mm_load_sd(T.tkl[i]), T.tkl[i + 1]);
        const __m128d b = _mm_loadh_pd(_mm_load_sd(T.tkl[i + 2]), T.tkl[i + 3]);
        const __m256d k = _mm256_insertf128_pd(_mm256_castpd128_pd256(a), b, 1);
        acc = _mm256_or_pd(acc, _mm256_xor_pd(k, _mm256_loadu_pd(T.tkv + i)));
    }
    __m128d acc2 = _mm_setzero_pd();
    for (; i < nk; ++i)
        acc2 = _mm_or_pd(acc2, _mm_xor_pd(_mm_load_sd(T.tkl[i]), _mm_load_sd(T.tkv + i)));
    const __m256i mask = _mm256_set_epi64x(0, -1, -1, -1);
    // The points four a round (their count read once: the stores above and
    // below cannot change it).
    const int np = T.npw;
    const double *const *pw = T.pwl;
    const double(*ref)[4] = T.pv4;
    int k = 0;
    for (; k + 3 < np; k += 4, pw += 4, ref += 4) {
        const __m256d a = _mm256_xor_pd(_mm256_maskload_pd(pw[0], mask), _mm256_load_pd(ref[0]));
        const __m256d b = _mm256_xor_pd(_mm256_maskload_pd(pw[1], mask), _mm256_load_pd(ref[1]));
        const __m256d c = _mm256_xor_pd(_mm256_maskload_pd(pw[2], mask), _mm256_load_pd(ref[2]));
        const __m256d d = _mm256_xor_pd(_mm256_maskload_pd(pw[3], mask), _mm256_load_pd(ref[3]));
        acc = _mm256_or_pd(acc, _mm256_or_pd(_mm256_or_pd(a, b), _mm256_or_pd(c, d)));
    }
    for (; k < np; ++k, ++pw, ++ref)
        acc = _mm256_or_pd(acc, _mm256_xor_pd(_mm256_maskload_pd(*pw, mask), _mm256_load_pd(*ref)));
    acc = _mm256_or_pd(acc, _mm256_castpd128_pd256(acc2));
    const __m256i bits = _mm256_castpd_si256(acc);
    return _mm256_testz_si256(bits, bits) != 0;
}

// split_bound3_portable over the 16 lanes four a step (lanes 13 .. 15 hold +inf
// and 0).
__attribute__((target("avx2"))) double split_bound3_avx2(const SpanTable &T, int k,
                                                         const double *P)
{
    const double *z = T.sz[k];
    const double q0 = P[0] - z[0], q1 = P[1] - z[1], q2 = P[2] - z[2];
    const __m256d a = _mm256_set1_pd(q0), b = _mm256_set1_pd(q1), c = _mm256_set1_pd(q2);
    const double *g = T.sg[k], *ex = T.se[k][0], *ey = T.se[k][1], *ez = T.se[k][2];
    __m256d low = _mm256_set1_pd(HUGE_VAL);
    for (int x = 0; x < kSplitLanes; x += 4) {
        const __m256d dot = _mm256_add_pd(
            _mm256_add_pd(_mm256_mul_pd(a, _mm256_load_pd(ex + x)),
                          _mm256_mul_pd(b, _mm256_load_pd(ey + x))),
            _mm256_mul_pd(c, _mm256_load_pd(ez + x)));
        low = _mm256_min_pd(low, _mm256_sub_pd(_mm256_load_pd(g + x), dot));
    }
    __m128d l2 = _mm_min_pd(_mm256_castpd256_pd128(low), _mm256_extractf128_pd(low, 1));
    const double least = _mm_cvtsd_f64(_mm_min_pd(l2, _mm_unpackhi_pd(l2, l2)));
    return split_bound3_finish(least, q0, q1, q2, T.sslack[k]);
}

// box_sweep3_portable four spans (samples) a step, for processors with AVX2: the
// same operations lane by lane, so the same bounds and the same spans.
// Lanes past the last span read the table's empty slots (the tables hold
// kTabMaxSpans spans, a multiple of four) and are never looked at.
static_assert(kTabMaxSpans % 4 == 0, "the wide sweep reads four spans a step");
__attribute__((target("avx2"))) std::uint32_t box_sweep3_avx2(const SpanTable &T,
                                                               const double *P, double *tight)
{
    const int n = T.nspans;
    const __m256d p0 = _mm256_set1_pd(P[0]), p1 = _mm256_set1_pd(P[1]),
                  p2 = _mm256_set1_pd(P[2]);
    // The samples four a step (the slots past the last span hold +inf).
    // Eight a round into two minima, so that each waits on half as many
    // before it: the least of the same distances (none is a NaN, P being
    // finite), whatever the order.
    static_assert(kTabSamples * kTabMaxSpans % 8 == 0, "whole rounds of samples");
    __m256d near[2] = {_mm256_set1_pd(HUGE_VAL), _mm256_set1_pd(HUGE_VAL)};
    const int samples = kTabSamples * n;
    for (int j = 0; j < samples; j += 8)
        for (int h = 0; h < 2; ++h) {
            const __m256d x = _mm256_sub_pd(_mm256_load_pd(T.samp[0] + j + 4 * h), p0);
            const __m256d y = _mm256_sub_pd(_mm256_load_pd(T.samp[1] + j + 4 * h), p1);
            const __m256d z = _mm256_sub_pd(_mm256_load_pd(T.samp[2] + j + 4 * h), p2);
            near[h] = _mm256_min_pd(
                near[h], _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(x, x), _mm256_mul_pd(y, y)),
                                       _mm256_mul_pd(z, z)));
        }
    const __m256d near2 = _mm256_min_pd(near[0], near[1]);
    __m128d n2 = _mm_min_pd(_mm256_castpd256_pd128(near2), _mm256_extractf128_pd(near2, 1));
    const __m256d least = _mm256_set1_pd(_mm_cvtsd_f64(_mm_min_pd(n2, _mm_unpackhi_pd(n2, n2))));
    std::uint32_t close = 0;
    for (int k = 0; k < n; k += 4) {
        // The gap as P clamped to the box less P (see box_gap in spline_closest_point.cpp).
        const __m256d d0 = _mm256_sub_pd(
            _mm256_min_pd(_mm256_max_pd(p0, _mm256_load_pd(T.blo[0] + k)),
                          _mm256_load_pd(T.bhi[0] + k)),
            p0);
        const __m256d d1 = _mm256_sub_pd(
            _mm256_min_pd(_mm256_max_pd(p1, _mm256_load_pd(T.blo[1] + k)),
                          _mm256_load_pd(T.bhi[1] + k)),
            p1);
        const __m256d d2 = _mm256_sub_pd(
            _mm256_min_pd(_mm256_max_pd(p2, _mm256_load_pd(T.blo[2] + k)),
                          _mm256_load_pd(T.bhi[2] + k)),
            p2);
        const __m256d q = _mm256_add_pd(
            _mm256_add_pd(_mm256_mul_pd(d0, d0), _mm256_mul_pd(d1, d1)), _mm256_mul_pd(d2, d2));
        _mm256_storeu_pd(tight + k, q);
        close |= static_cast<std::uint32_t>(_mm256_movemask_pd(_mm256_cmp_pd(q, least, _CMP_NGT_UQ)))
                 << k;
    }
    close &= span_bits(n);
    return close ? close : 1u;
}

// kept_spans3_portable four spans a step.
__attribute__((target("avx2"))) std::uint32_t kept_spans3_avx2(const double *tight, int n,
                                                                int probe, double best)
{
    const __m256d vb = _mm256_set1_pd(best);
    std::uint32_t keep = 0;
    for (int k = 0; k < n; k += 4) {
        const __m256d t = _mm256_loadu_pd(tight + k);
        keep |= static_cast<std::uint32_t>(
                    _mm256_movemask_pd(_mm256_cmp_pd(t, vb, _CMP_NGT_UQ)))
                << k;
    }
    return keep & span_bits(n) & ~(static_cast<std::uint32_t>(1) << probe);
}

} // namespace ks::cls
#endif
