// The 128-bit (SSE2) road of the surface nearest search: the halving of
// Bernstein nets, the ranges of coefficients and of their steps and the
// test of a rational piece's nets against a squared distance, two doubles a
// step.  Each gives the bits of its portable reference in
// surface_nearest_search.cpp; the road is chosen there.  Inline so that the
// kernels run inside the search's loops.
#ifndef KS_QUERY_SURFACE_NEAREST_SEARCH_SSE2_INTERNAL_H
#define KS_QUERY_SURFACE_NEAREST_SEARCH_SSE2_INTERNAL_H

#if defined(__SSE2__)
#include <emmintrin.h>

namespace ks {
namespace nearest {
namespace sse2 {

// De Casteljau at t = 1/2 of D + 1 values, two independent sets in the two
// halves of the registers: the same operations on each value as the
// portable halving, held in registers throughout.
template <int D>
inline void halve_pairs(__m128d *t, __m128d *l, __m128d *r)
{
    const __m128d h = _mm_set1_pd(0.5);
    l[0] = t[0];
    r[D] = t[D];
    for (int lv = 1; lv <= D; ++lv) {
        for (int k = 0; k <= D - lv; ++k)
            t[k] = _mm_mul_pd(h, _mm_add_pd(t[k], t[k + 1]));
        l[lv] = t[0];
        r[D - lv] = t[D - lv];
    }
}

// split_u_t for degree A along u, two rows a step, the odd last row alone
// (the same operations as split_u_t).
template <int A>
void split_u(const double *c, int b, double *L, double *R)
{
    int j = 0;
    for (; j + 1 <= b; j += 2) {
        const double *r0 = c + j * (A + 1), *r1 = r0 + (A + 1);
        __m128d t[A + 1], l[A + 1], r[A + 1];
        for (int k = 0; k <= A; ++k)
            t[k] = _mm_loadh_pd(_mm_load_sd(r0 + k), r1 + k);
        halve_pairs<A>(t, l, r);
        double *l0 = L + j * (A + 1), *q0 = R + j * (A + 1);
        for (int k = 0; k <= A; ++k) {
            _mm_storel_pd(l0 + k, l[k]);
            _mm_storeh_pd(l0 + (A + 1) + k, l[k]);
            _mm_storel_pd(q0 + k, r[k]);
            _mm_storeh_pd(q0 + (A + 1) + k, r[k]);
        }
    }
    if (j <= b) {
        const double *row = c + j * (A + 1);
        double *l = L + j * (A + 1), *r = R + j * (A + 1);
        double t[A + 1];
        for (int k = 0; k <= A; ++k)
            t[k] = row[k];
        l[0] = t[0];
        r[A] = t[A];
        for (int lv = 1; lv <= A; ++lv) {
            for (int k = 0; k <= A - lv; ++k)
                t[k] = 0.5 * (t[k] + t[k + 1]);
            l[lv] = t[0];
            r[A - lv] = t[A - lv];
        }
    }
}

// split_v_t for degree B along v, two adjacent columns a step, the odd last
// column alone.
template <int B>
void split_v(const double *c, int a, double *L, double *R)
{
    const int w = a + 1;
    int i = 0;
    for (; i + 1 <= a; i += 2) {
        __m128d t[B + 1], l[B + 1], r[B + 1];
        for (int k = 0; k <= B; ++k)
            t[k] = _mm_loadu_pd(c + k * w + i);
        halve_pairs<B>(t, l, r);
        for (int k = 0; k <= B; ++k) {
            _mm_storeu_pd(L + k * w + i, l[k]);
            _mm_storeu_pd(R + k * w + i, r[k]);
        }
    }
    for (; i <= a; ++i) {
        double t[B + 1];
        for (int k = 0; k <= B; ++k)
            t[k] = c[k * w + i];
        L[i] = t[0];
        R[B * w + i] = t[B];
        for (int lv = 1; lv <= B; ++lv) {
            for (int k = 0; k <= B - lv; ++k)
                t[k] = 0.5 * (t[k] + t[k + 1]);
            L[lv * w + i] = t[0];
            R[(B - lv) * w + i] = t[B - lv];
        }
    }
}

// range4_portable: four running extremes, two a step (_mm_min_pd(x, l) is
// x < l ? x : l, _mm_max_pd(x, h) is x > h ? x : h), joined at the end;
// n >= 5.
inline void range4(const double *c, int n, double *lo, double *hi)
{
    double l = c[0], h = c[0];
    __m128d l0 = _mm_set1_pd(l), h0 = l0, l1 = l0, h1 = l0;
    int k = 1;
    for (; k + 3 < n; k += 4) {
        const __m128d x = _mm_loadu_pd(c + k), y = _mm_loadu_pd(c + k + 2);
        l0 = _mm_min_pd(x, l0);
        h0 = _mm_max_pd(x, h0);
        l1 = _mm_min_pd(y, l1);
        h1 = _mm_max_pd(y, h1);
    }
    l0 = _mm_min_pd(l1, l0);
    h0 = _mm_max_pd(h1, h0);
    double la[2], ha[2];
    _mm_storeu_pd(la, l0);
    _mm_storeu_pd(ha, h0);
    l = la[1] < la[0] ? la[1] : la[0];
    h = ha[1] > ha[0] ? ha[1] : ha[0];
    for (; k < n; ++k) {
        const double x = c[k];
        l = x < l ? x : l;
        h = x > h ? x : h;
    }
    *lo = l;
    *hi = h;
}

// step_pairs_portable: c[q + off] - c[q] in two running pairs from q = 1
// into the range [*lo, *hi] of the step q = 0 (n >= 3); answers the first
// step left.
inline int step_pairs(const double *c, int n, int off, double *lo, double *hi)
{
    int q = 1;
    __m128d l0 = _mm_set1_pd(*lo), h0 = _mm_set1_pd(*hi);
    for (; q + 1 < n; q += 2) {
        const __m128d x = _mm_sub_pd(_mm_loadu_pd(c + q + off), _mm_loadu_pd(c + q));
        l0 = _mm_min_pd(x, l0);
        h0 = _mm_max_pd(x, h0);
    }
    double la[2], ha[2];
    _mm_storeu_pd(la, l0);
    _mm_storeu_pd(ha, h0);
    *lo = la[1] < la[0] ? la[1] : la[0];
    *hi = ha[1] > ha[0] ? ha[1] : ha[0];
    return q;
}

// far_rational_portable: whether n[q] >= d2 w2[q] for every q < nn, two a
// step (not n >= d2 w^2 holds for a NaN too).
inline bool far_rational(const double *n_, const double *w2_, int nn, double d2)
{
    bool far = true;
    const __m128d dd = _mm_set1_pd(d2);
    __m128d near = _mm_setzero_pd();
    int q = 0;
    for (; q + 1 < nn; q += 2)
        near = _mm_or_pd(near, _mm_cmpnge_pd(_mm_loadu_pd(n_ + q), _mm_mul_pd(dd, _mm_loadu_pd(w2_ + q))));
    for (; q < nn; ++q)
        far &= n_[q] >= d2 * w2_[q];
    return far && _mm_movemask_pd(near) == 0;
}

} // namespace sse2
} // namespace nearest
} // namespace ks

#endif
#endif
