// Spline evaluation's 128-bit (SSE2) kernels: the directory's count of span
// starts and the proof of a cubic 3-D entry, two doubles a step.  Built
// where the compiler targets SSE2; curve_eval.cpp chooses them.
#ifndef KS_EVAL_CURVE_EVAL_SSE2_INTERNAL_H
#define KS_EVAL_CURVE_EVAL_SSE2_INTERNAL_H

#include "eval/curve_span_table_internal.h"

#if defined(__SSE2__)
#include <emmintrin.h>

namespace ks {
namespace curve_sse2 {

// The kernel set of the 128-bit road (the portable set in curve_eval.cpp
// states what each computes).
struct Kernels {
    // The starts at or below t among the 4 steps_of_four doubles at start:
    // each start at or below t adds 1 to a lane (a true compare is -1).
    __attribute__((always_inline)) static int starts_at_or_below(const double *start,
                                                                 int steps_of_four, double t)
    {
        const __m128d tv = _mm_set1_pd(t);
        __m128i acc = _mm_setzero_si128();
        for (int q = 0; q < steps_of_four; ++q) {
            const double *s = start + 4 * q;
            acc = _mm_sub_epi64(acc, _mm_castpd_si128(_mm_cmple_pd(_mm_loadu_pd(s), tv)));
            acc = _mm_sub_epi64(acc, _mm_castpd_si128(_mm_cmple_pd(_mm_loadu_pd(s + 2), tv)));
        }
        return static_cast<int>(_mm_cvtsi128_si64(acc) +
                                _mm_cvtsi128_si64(_mm_unpackhi_epi64(acc, acc)));
    }

    // entry_current<3, 3> in 128-bit steps with each node's values compared
    // as soon as the node is found, so that few addresses stay live at once
    // and the caller's frame saves no registers: the same window read
    // through the same live links, the same bits compared.  The caller has
    // read the knots of the cursor and its next node: tj, tj1.
    __attribute__((always_inline)) static bool cubic3_current(const curve_table::CurveSpanEntry &e,
                                                              const ks_cnode *cursor, double tj,
                                                              double tj1)
    {
        return cubic3_current_pairs(e, cursor, _mm_unpacklo_pd(_mm_set_sd(tj), _mm_set_sd(tj1)));
    }

    // The same with the cursor's knots in one register, in order.
    __attribute__((always_inline)) static bool cubic3_current_pairs(
        const curve_table::CurveSpanEntry &e, const ks_cnode *cursor, __m128d kb)
    {
        if (e.key != curve_table::entry_key(3, 3, 0))
            return false;
        const double *P = e.KP + 6;
        const auto differ = [](__m128d a, __m128d b) { return _mm_xor_pd(a, b); };
        const auto two = [](const double *a, const double *b) {
            return _mm_loadh_pd(_mm_load_sd(a), b);
        };
        const double *p0 = cursor->Pw;
        if (__builtin_expect(!p0, 0))
            return false;
        __m128d acc = differ(_mm_loadu_pd(p0), _mm_loadu_pd(P));
        const ks_cnode *w3 = cursor->next;
        const double *p1 = w3->Pw;
        if (__builtin_expect(!p1, 0))
            return false;
        acc = _mm_or_pd(acc, differ(_mm_loadu_pd(p1), _mm_loadu_pd(P + 3)));
        acc = _mm_or_pd(acc, differ(two(p0 + 2, p1 + 2), two(P + 2, P + 5)));
        const ks_cnode *w4 = w3->next;
        if (__builtin_expect(!w4, 0))
            return false;
        const double *p2 = w4->Pw;
        if (__builtin_expect(!p2, 0))
            return false;
        acc = _mm_or_pd(acc, differ(_mm_loadu_pd(p2), _mm_loadu_pd(P + 6)));
        const double *k4 = w4->t;
        if (__builtin_expect(!k4, 0))
            return false;
        const ks_cnode *w5 = w4->next;
        if (__builtin_expect(!w5, 0))
            return false;
        const double *p3 = w5->Pw;
        if (__builtin_expect(!p3, 0))
            return false;
        acc = _mm_or_pd(acc, differ(_mm_loadu_pd(p3), _mm_loadu_pd(P + 9)));
        acc = _mm_or_pd(acc, differ(two(p2 + 2, p3 + 2), two(P + 8, P + 11)));
        const double *k5 = w5->t;
        if (__builtin_expect(!k5, 0))
            return false;
        acc = _mm_or_pd(acc, differ(two(k4, k5), _mm_loadu_pd(e.KP + 4)));
        const ks_cnode *w1 = cursor->prev;
        if (__builtin_expect(!w1, 0))
            return false;
        const double *k1 = w1->t;
        if (__builtin_expect(!k1, 0))
            return false;
        const ks_cnode *w0 = w1->prev;
        if (__builtin_expect(!w0, 0))
            return false;
        const double *k0 = w0->t;
        if (__builtin_expect(!k0, 0))
            return false;
        acc = _mm_or_pd(acc, differ(two(k0, k1), _mm_loadu_pd(e.KP)));
        acc = _mm_or_pd(acc, differ(kb, _mm_loadu_pd(e.KP + 2)));
        const __m128i zero = _mm_setzero_si128();
        return _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_castpd_si128(acc), zero)) == 0xffff;
    }
};

} // namespace curve_sse2
} // namespace ks

#endif
#endif
