// The 128-bit (SSE2) road of the spline closest point: the signs of the
// Bernstein coefficients of a span's foot polynomial, the table proofs, the
// box sweep, the kept spans and the split bound, two doubles a step.  Each
// gives the bits of its portable reference in spline_closest_point.cpp; the
// road is chosen there.  Inline where it runs inside a hot loop.
#ifndef KS_QUERY_SPLINE_CLOSEST_POINT_SSE2_INTERNAL_H
#define KS_QUERY_SPLINE_CLOSEST_POINT_SSE2_INTERNAL_H

#include "query/curve_closest/spline_closest_point_table_internal.h"

#if defined(__SSE2__)
#include <cmath>
#include <cstdint>
#include <emmintrin.h>

#include "eval/span_cache_internal.h"

namespace ks::cls {

// sign_bits_portable for six coefficients, two a step (a NaN is neither
// below nor equal to zero either way).
__attribute__((always_inline)) static inline void sign_bits6_sse2(const double *b,
                                                                  std::uint32_t *neg,
                                                                  std::uint32_t *zeros)
{
    const __m128d zero = _mm_setzero_pd();
    const __m128d b01 = _mm_loadu_pd(b), b23 = _mm_loadu_pd(b + 2), b45 = _mm_loadu_pd(b + 4);
    *neg = static_cast<std::uint32_t>(_mm_movemask_pd(_mm_cmplt_pd(b01, zero)) |
                                      _mm_movemask_pd(_mm_cmplt_pd(b23, zero)) << 2 |
                                      _mm_movemask_pd(_mm_cmplt_pd(b45, zero)) << 4);
    *zeros = static_cast<std::uint32_t>(_mm_movemask_pd(_mm_cmpeq_pd(b01, zero)) |
                                        _mm_movemask_pd(_mm_cmpeq_pd(b23, zero)) << 2 |
                                        _mm_movemask_pd(_mm_cmpeq_pd(b45, zero)) << 4);
}

// copies_same_portable: the same bits compared two doubles a step.
__attribute__((always_inline)) static inline bool copies_same_sse2(const SpanTable &T)
{
    const int nn = T.nnodes;
    const int dimh = T.dim + (T.rat ? 1 : 0);
    ks::span_cache::BitDiff d;
    int i = 0;
    for (; i + 1 < nn; i += 2)
        d.pair(T.tp[i], T.tp[i + 1], T.tv + i);
    if (i < nn)
        d.one(T.tp[i], T.tv + i);
    const double *ref = T.pv;
    switch (dimh) {
    case 3:
        for (int k = 0; k < T.npw; ++k, ref += 3)
            d.group<3>(T.pwl[k], ref);
        break;
    case 4:
        for (int k = 0; k < T.npw; ++k, ref += 4)
            d.group<4>(T.pwl[k], ref);
        break;
    case 2:
        for (int k = 0; k < T.npw; ++k, ref += 2)
            d.group<2>(T.pwl[k], ref);
        break;
    default:
        for (int k = 0; k < T.npw; ++k, ref += dimh)
            for (int e = 0; e < dimh; ++e)
                d.one(T.pwl[k] + e, ref + e);
        break;
    }
    return d.none();
}

#if KS_CLS_WIDE
// table_same_portable for a table of three doubles a point, in 128-bit steps from
// the links and points kept for the 256-bit road, for processors without
// AVX2: each node's next compared (and branched on)
// before the node it names is read, its Pw and t in one load against the
// kept pair, gathered and tested once before any knot or point is read
// through them; then the knots (each once) two a load and each point in
// one 128-bit and one 64-bit load (the kept fourth lane is 0, and the
// 64-bit load clears its upper lane).  The same bits compared.
__attribute__((noinline)) static bool table_same3_sse2(const SpanTable &T)
{
    const int nn = T.nnodes;
    __m128i links = _mm_setzero_si128();
    // The Pw and t of a node against the kept pair.
    const auto own = [](const ks_cnode *c, const std::uintptr_t *link) {
        return _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(&c->Pw)),
                             _mm_load_si128(reinterpret_cast<const __m128i *>(link + 2)));
    };
    {
        // The node in hand was named by a link just compared; the next one
        // is taken from the table and read only once this node's next is
        // found the same.  Two nodes a round.
        const ks_cnode *c = T.node[0];
        const ks_cnode *const *node = T.node + 1;
        const std::uintptr_t(*link)[4] = T.links;
        const ks_cnode *const *const end = T.node + nn;
        for (; node + 1 < end; node += 2, link += 2) {
            const ks_cnode *b = node[0];
            if (__builtin_expect(c->next != b, 0))
                return false;
            const ks_cnode *d = node[1];
            if (__builtin_expect(b->next != d, 0))
                return false;
            links = _mm_or_si128(links, _mm_or_si128(own(c, link[0]), own(b, link[1])));
            c = d;
        }
        if (node < end) {
            const ks_cnode *b = node[0];
            if (c->next != b)
                return false;
            links = _mm_or_si128(links, own(c, link[0]));
            c = b;
            ++link;
        }
        links = _mm_or_si128(links, own(c, link[0]));
    }
    const __m128i zero = _mm_setzero_si128();
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(links, zero)) != 0xffff)
        return false;
    __m128d acc = _mm_setzero_pd(), acc2 = _mm_setzero_pd();
    {
        const double *const *tp = T.tkl;
        const double *tv = T.tkv;
        const double *const *const end = T.tkl + T.ntk;
        for (; tp + 3 < end; tp += 4, tv += 4) {
            acc = _mm_or_pd(acc, _mm_xor_pd(_mm_loadh_pd(_mm_load_sd(tp[0]), tp[1]),
                                            _mm_loadu_pd(tv)));
            acc2 = _mm_or_pd(acc2, _mm_xor_pd(_mm_loadh_pd(_mm_load_sd(tp[2]), tp[3]),
                                              _mm_loadu_pd(tv + 2)));
        }
        for (; tp < end; ++tp, ++tv)
            acc = _mm_or_pd(acc, _mm_xor_pd(_mm_load_sd(*tp), _mm_load_sd(tv)));
    }
    {
        const double *const *pw = T.pwl;
        const double(*ref)[4] = T.pv4;
        const double *const *const end = T.pwl + T.npw;
        for (; pw + 1 < end; pw += 2, ref += 2) {
            const __m128d a = _mm_or_pd(_mm_xor_pd(_mm_loadu_pd(pw[0]), _mm_load_pd(ref[0])),
                                        _mm_xor_pd(_mm_load_sd(pw[0] + 2), _mm_load_pd(ref[0] + 2)));
            const __m128d b = _mm_or_pd(_mm_xor_pd(_mm_loadu_pd(pw[1]), _mm_load_pd(ref[1])),
                                        _mm_xor_pd(_mm_load_sd(pw[1] + 2), _mm_load_pd(ref[1] + 2)));
            acc = _mm_or_pd(acc, a);
            acc2 = _mm_or_pd(acc2, b);
        }
        if (pw < end)
            acc = _mm_or_pd(acc, _mm_or_pd(_mm_xor_pd(_mm_loadu_pd(pw[0]), _mm_load_pd(ref[0])),
                                           _mm_xor_pd(_mm_load_sd(pw[0] + 2),
                                                      _mm_load_pd(ref[0] + 2))));
    }
    const __m128i bits = _mm_castpd_si128(_mm_or_pd(acc, acc2));
    return _mm_movemask_epi8(_mm_cmpeq_epi32(bits, zero)) == 0xffff;
}
#endif

// split_bound3_portable two lanes a step (lanes 14 and 15 are padding).
__attribute__((noinline)) static double split_bound3_sse2(const SpanTable &T, int k, const double *P)
{
    const double *z = T.sz[k];
    const double q0 = P[0] - z[0], q1 = P[1] - z[1], q2 = P[2] - z[2];
    const __m128d a = _mm_set1_pd(q0), b = _mm_set1_pd(q1), c = _mm_set1_pd(q2);
    const double *g = T.sg[k], *ex = T.se[k][0], *ey = T.se[k][1], *ez = T.se[k][2];
    __m128d low = _mm_set1_pd(HUGE_VAL);
    for (int x = 0; x < 14; x += 2) {
        const __m128d dot =
            _mm_add_pd(_mm_add_pd(_mm_mul_pd(a, _mm_load_pd(ex + x)),
                                  _mm_mul_pd(b, _mm_load_pd(ey + x))),
                       _mm_mul_pd(c, _mm_load_pd(ez + x)));
        low = _mm_min_pd(low, _mm_sub_pd(_mm_load_pd(g + x), dot));
    }
    const double least = _mm_cvtsd_f64(_mm_min_pd(low, _mm_unpackhi_pd(low, low)));
    return split_bound3_finish(least, q0, q1, q2, T.sslack[k]);
}

// box_sweep3_portable two spans (samples) a step.  Lanes past the last span read
// the table's empty slots and are never looked at.
__attribute__((always_inline)) static inline std::uint32_t
box_sweep3_sse2(const SpanTable &T, const double *P, double *tight)
{
    const int n = T.nspans;
    const __m128d p0 = _mm_set1_pd(P[0]), p1 = _mm_set1_pd(P[1]), p2 = _mm_set1_pd(P[2]);
    // Eight a round into four minima (see box_sweep3_avx2); the lanes past
    // the last span's samples hold +inf.
    static_assert(kTabSamples * kTabMaxSpans % 8 == 0, "whole rounds of samples");
    const auto sample = [&](int j) {
        const __m128d x = _mm_sub_pd(_mm_load_pd(T.samp[0] + j), p0);
        const __m128d y = _mm_sub_pd(_mm_load_pd(T.samp[1] + j), p1);
        const __m128d z = _mm_sub_pd(_mm_load_pd(T.samp[2] + j), p2);
        return _mm_add_pd(_mm_add_pd(_mm_mul_pd(x, x), _mm_mul_pd(y, y)), _mm_mul_pd(z, z));
    };
    __m128d near = _mm_set1_pd(HUGE_VAL), near1 = near, near2 = near, near3 = near;
    for (int j = 0; j < kTabSamples * n; j += 8) {
        near = _mm_min_pd(near, sample(j));
        near1 = _mm_min_pd(near1, sample(j + 2));
        near2 = _mm_min_pd(near2, sample(j + 4));
        near3 = _mm_min_pd(near3, sample(j + 6));
    }
    near = _mm_min_pd(_mm_min_pd(near, near1), _mm_min_pd(near2, near3));
    const __m128d least = _mm_min_pd(near, _mm_unpackhi_pd(near, near));
    const __m128d lim = _mm_unpacklo_pd(least, least);
    std::uint32_t close = 0;
    for (int k = 0; k < n; k += 2) {
        // The gap as P clamped to the box less P (see box_gap in spline_closest_point.cpp).
        const __m128d d0 = _mm_sub_pd(
            _mm_min_pd(_mm_max_pd(_mm_load_pd(T.blo[0] + k), p0), _mm_load_pd(T.bhi[0] + k)),
            p0);
        const __m128d d1 = _mm_sub_pd(
            _mm_min_pd(_mm_max_pd(_mm_load_pd(T.blo[1] + k), p1), _mm_load_pd(T.bhi[1] + k)),
            p1);
        const __m128d d2 = _mm_sub_pd(
            _mm_min_pd(_mm_max_pd(_mm_load_pd(T.blo[2] + k), p2), _mm_load_pd(T.bhi[2] + k)),
            p2);
        const __m128d q =
            _mm_add_pd(_mm_add_pd(_mm_mul_pd(d0, d0), _mm_mul_pd(d1, d1)), _mm_mul_pd(d2, d2));
        _mm_storeu_pd(tight + k, q);
        close |= static_cast<std::uint32_t>(_mm_movemask_pd(_mm_cmpngt_pd(q, lim))) << k;
    }
    close &= span_bits(n);
    return close ? close : 1u;
}

// kept_spans3_portable two spans a step.
__attribute__((always_inline)) static inline std::uint32_t
kept_spans3_sse2(const double *tight, int n, int probe, double best)
{
    const __m128d vb = _mm_set1_pd(best);
    std::uint32_t keep = 0;
    for (int k = 0; k < n; k += 2) {
        const __m128d t = _mm_loadu_pd(tight + k);
        keep |= static_cast<std::uint32_t>(_mm_movemask_pd(_mm_cmpngt_pd(t, vb))) << k;
    }
    return keep & span_bits(n) & ~(static_cast<std::uint32_t>(1) << probe);
}

} // namespace ks::cls
#endif

#endif
