// Spline evaluation's 256-bit (AVX2) road: ks_eval_bs for cubic 3-D splines
// with the proof of the span's entry and its sums in 256-bit registers.
// Built for GCC on x86-64 and taken at run time where the processor runs
// AVX2 (curve_eval.cpp chooses).
#include "eval/curve_span_table_internal.h"
#include "eval/curve_eval_sse2_internal.h"

#if KS_EVAL_WIDE
#include <immintrin.h>

namespace ks {

namespace {

using namespace curve_table;

// The proof and the sums of a cubic 3-D entry without weights in 256-bit
// registers, for callers compiled for AVX2: each point (three doubles, the
// fourth lane masked off so nothing past it is read) in one register.
namespace wide {

__attribute__((target("avx2"), always_inline)) inline __m256i xyz_mask()
{
    return _mm256_set_epi64x(0, -1, -1, -1);
}

// entry_current<3, 3> in 256-bit steps: the same window read through the
// same live links, the same bits compared.  Each node's values are taken as
// soon as the node is found, so few addresses stay live at once.  The live
// points are read three doubles each (the fourth lane masked off, nothing
// past a point is read); the entry's copies are read four at a time (the
// fourth double lies inside the entry) and the fourth lane is left out of
// the final test.  The caller has found the cursor's next node and read
// both their knots: kb holds them, in order.
__attribute__((target("avx2"), always_inline)) inline bool cubic3_current(const CurveSpanEntry &e,
                                                                        const ks_cnode *cursor,
                                                                        __m128d kb)
{
    if (e.key != entry_key(3, 3, 0))
        return false;
    const __m256i mask = xyz_mask();
    const double *P = e.KP + 6;
    const double *p0 = cursor->Pw;
    if (__builtin_expect(!p0, 0))
        return false;
    __m256d acc = _mm256_xor_pd(_mm256_maskload_pd(p0, mask), _mm256_loadu_pd(P));
    const ks_cnode *w3 = cursor->next;
    const double *p1 = w3->Pw;
    if (__builtin_expect(!p1, 0))
        return false;
    acc = _mm256_or_pd(acc, _mm256_xor_pd(_mm256_maskload_pd(p1, mask), _mm256_loadu_pd(P + 3)));
    const ks_cnode *w4 = w3->next;
    if (__builtin_expect(!w4, 0))
        return false;
    const double *p2 = w4->Pw;
    if (__builtin_expect(!p2, 0))
        return false;
    acc = _mm256_or_pd(acc, _mm256_xor_pd(_mm256_maskload_pd(p2, mask), _mm256_loadu_pd(P + 6)));
    const double *k4 = w4->t;
    if (__builtin_expect(!k4, 0))
        return false;
    const ks_cnode *w5 = w4->next;
    if (__builtin_expect(!w5, 0))
        return false;
    const double *p3 = w5->Pw;
    if (__builtin_expect(!p3, 0))
        return false;
    acc = _mm256_or_pd(acc, _mm256_xor_pd(_mm256_maskload_pd(p3, mask), _mm256_loadu_pd(P + 9)));
    const double *k5 = w5->t;
    if (__builtin_expect(!k5, 0))
        return false;
    __m128d kc = _mm_loadh_pd(_mm_load_sd(k4), k5);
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
    const __m128d ka = _mm_loadh_pd(_mm_load_sd(k0), k1);
    const __m128d kd = _mm_or_pd(_mm_or_pd(_mm_xor_pd(ka, _mm_loadu_pd(e.KP)),
                                           _mm_xor_pd(kb, _mm_loadu_pd(e.KP + 2))),
                                 _mm_xor_pd(kc, _mm_loadu_pd(e.KP + 4)));
    acc = _mm256_or_pd(acc, _mm256_castpd128_pd256(kd));
    return _mm256_testz_si256(_mm256_castpd_si256(acc), mask) != 0;
}

// cubic3_order<P> with the three coordinates side by side.
template <int P>
__attribute__((target("avx2"), always_inline)) inline void cubic3_order(const double *D, __m256d sv,
                                                                      double *o)
{
    constexpr int start = P == 0 ? 0 : (P == 1 ? 12 : 21);
    const double *row = D + start;
    // The fourth lane reads the next row's first double (inside D) and is
    // never stored.
    __m256d acc = _mm256_loadu_pd(row + (3 - P) * 3);
#pragma GCC unroll 4
    for (int k = 2; k >= P; --k)
        acc = _mm256_add_pd(_mm256_mul_pd(acc, sv), _mm256_loadu_pd(row + (k - P) * 3));
    _mm_storeu_pd(o, _mm256_castpd256_pd128(acc));
    _mm_store_sd(o + 2, _mm256_extractf128_pd(acc, 1));
}

// The orders asked from a proven entry, each into its cell of the chain
// (a cell without an array is skipped, a chain shorter than n + 1 cells
// ends the answer).
__attribute__((target("avx2"), always_inline)) inline void cubic3_deliver(const CurveSpanEntry &e,
                                                                        double t, int n,
                                                                        ks_cpoint *chain)
{
    const __m256d sv = _mm256_set1_pd(t - e.mid);
    const double *D = e.D;
    ks_cpoint *cell = chain;
    if (!cell)
        return;
    if (cell->P)
        wide::cubic3_order<0>(D, sv, cell->P);
    if (n == 0 || !(cell = cell->next))
        return;
    if (cell->P)
        wide::cubic3_order<1>(D, sv, cell->P);
    if (n == 1 || !(cell = cell->next))
        return;
    if (cell->P)
        wide::cubic3_order<2>(D, sv, cell->P);
}

} // namespace wide

// The same with the proof and the sums in 256-bit registers: the same
// values compared and the same products and sums formed, lane by lane, so
// the answer has the same bits.  For a spline cubic3_served: true when
// answered.  T is the thread's block, found by the caller so that this
// frame makes no call (a call would make it realign the stack and save
// registers).
__attribute__((target("avx2"), always_inline)) inline bool eval_bs_hit_wide(double t, int n,
                                                                          const ks_spline *bs,
                                                                          ks_cpoint *chain,
                                                                          CurveTables &T)
{
    const ks_cnode *c = bs->node;
    if (!c || !c->t)
        return false;
    const ks_cnode *c1 = c->next;
    if (!c1 || !c1->t)
        return false;
    const double tj = *c->t, tj1 = *c1->t;
    if (!(tj < t && t < tj1))
        return false;
    // The cursor's links are read again where the proof needs them, rather
    // than held in registers across the ends' checks.
    asm("" : "+r"(c));
    if (!spline_sound_ends(bs))
        return false;
    const double a = spline_start(bs), b = spline_end(bs);
    if (!(a <= tj && tj < b && t <= b))
        return false;
    // One register for the entry: reached from the block and the index at
    // each use, it would take three and the frame would save registers.
    const CurveSpanEntry *e = &T.entry[T.last];
    asm("" : "+r"(e));
    if (e->tag != c)
        return false;
    if (!wide::cubic3_current(*e, c, _mm_unpacklo_pd(_mm_set_sd(tj), _mm_set_sd(tj1))))
        return false;
    wide::cubic3_deliver(*e, t, n, chain);
    return true;
}

// eval_bs_fast's answer for a spline cubic3_served, t inside the domain but
// outside the cursor's span: the span located as there, then its entry
// proved and summed in 256-bit steps as hit_plain<3, 3> would in 128-bit
// ones.  False (nothing done) for every other case.
__attribute__((target("avx2"), always_inline)) inline bool eval_bs_located_wide(double t, int n,
                                                                  ks_spline *bs,
                                                                  ks_cpoint *chain, int *result,
                                                                  CurveTables &T)
{
    if (!spline_sound_ends(bs))
        return false;
    const double a = spline_start(bs), b = spline_end(bs);
    if (!(a <= t && t <= b))
        return false;
    ks_cnode *c = bs->node;
    if (c && c->t && c->next && c->next->t) {
        const double tj = *c->t, tj1 = *c->next->t;
        if (tj < tj1 && tj <= t && t <= tj1 && a <= tj && tj < b)
            return false;
    }
    // The directory's starts are counted by the 128-bit kernel (encoded
    // here with the VEX prefix): the look-ups are templates without the
    // target attribute, into which no 256-bit kernel can be inlined.
    ks_cnode *node = locate_span<curve_sse2::Kernels>(T, bs, c, t, a, b);
    bs->node = node;
    const ks_cnode *nx = node->next;
    if (!(node->t && nx && nx->t && *node->t < t && t < *nx->t))
        return eval_span_located(t, n, bs, chain, result);
    const __m128d kb = _mm_loadh_pd(_mm_load_sd(node->t), nx->t);
    const CurveSpanEntry *e = cursor_entry(T, node);
    asm("" : "+r"(e));
    if (!e || !wide::cubic3_current(*e, node, kb)) {
        if (!(e = rebuild_entry<3, 3, 3>(T, bs, 3, 3, 0, 3)))
            return eval_span_located(t, n, bs, chain, result);
    }
    wide::cubic3_deliver(*e, t, n, chain);
    *result = 1;
    return true;
}

// ks_eval_bs for a spline cubic3_served whose cursor's entry did not
// answer, on processors with AVX2.
__attribute__((target("avx2"), noipa)) int eval_bs_avx2_located(double t, int n, ks_spline *bs,
                                                                ks_cpoint *chain, CurveTables &T)
{
    // (Handing the cursor's knots over from the attempt at the cursor
    // would make the hit path's frame save registers: read again here.)
    int r;
    if (eval_bs_located_wide(t, n, bs, chain, &r, T))
        return r;
    return eval_bs_other(t, n, bs, chain);
}

} // namespace

__attribute__((target("avx2"), noipa, aligned(64))) int curve_table::eval_bs_avx2(double t, int n,
                                                                    ks_spline *bs,
                                                                    ks_cpoint *chain,
                                                                    CurveTables &T)
{
    if (!bs || !cubic3_served(n, bs))
        return eval_bs_other(t, n, bs, chain);
    if (eval_bs_hit_wide(t, n, bs, chain, T))
        return 1;
    return eval_bs_avx2_located(t, n, bs, chain, T);
}

bool curve_table::avx2_cubic3_current(const CurveSpanEntry &e, const ks_cnode *cursor, double tj,
                                      double tj1)
{
    return wide::cubic3_current(e, cursor, _mm_unpacklo_pd(_mm_set_sd(tj), _mm_set_sd(tj1)));
}

} // namespace ks

#endif
