// The 128-bit (SSE2) road of the surface point projector's span search: the
// sums of a Bezier patch's point and partials, the halving of a net's line
// and of a line of pairs, the bound of a net, the sign tests and the gaps of
// N - c^2 W, two doubles a step.  Each gives the bits of its portable
// reference in surface_point_projector_span.cpp; the road is chosen there.
// Inline, so that they run inside the search's loops.
#ifndef KS_OBJECT_LAYER_SURFACE_POINT_PROJECTOR_SPAN_SSE2_INTERNAL_H
#define KS_OBJECT_LAYER_SURFACE_POINT_PROJECTOR_SPAN_SSE2_INTERNAL_H

#if defined(__SSE2__)
#include <algorithm>
#include <cmath>
#include <emmintrin.h>

namespace zmKS {
namespace span_sse2 {

// bezierSumsPortable with x and y, then z and the weight (or nothing),
// side by side in SSE2 registers: the same operations on every coordinate
// in the same order, so the same values.
template <int MU, int MV, int W, bool RAT, int ORDER>
__attribute__((always_inline))
inline void bezierSums(const double *cvs, int vstride, const double *bu, const double *du,
                       const double *ddu, const double *bv, const double *dv, const double *ddv,
                       double *A)
{
    constexpr int H = RAT ? 4 : 3;
    constexpr int K = ORDER == 0 ? 1 : (ORDER == 1 ? 3 : 6);
    __m128d Axy[K], Azw[K];
    for (int k = 0; k < K; ++k)
        Axy[k] = Azw[k] = _mm_setzero_pd();
    for (int j = 0; j <= MV; ++j) {
        __m128d r0xy = _mm_setzero_pd(), r0zw = r0xy, r1xy = r0xy, r1zw = r0xy, r2xy = r0xy,
                r2zw = r0xy;
        const double *Q = cvs + j * vstride;
        for (int i = 0; i <= MU; ++i, Q += W) {
            __m128d hxy = _mm_loadu_pd(Q), hzw;
            if (RAT) {
                const __m128d w = _mm_set1_pd(Q[3]);
                hxy = _mm_mul_pd(w, hxy);
                hzw = _mm_mul_pd(w, _mm_set_pd(1.0, Q[2]));
            } else {
                hzw = _mm_load_sd(Q + 2);
            }
            const __m128d b = _mm_set1_pd(bu[i]);
            r0xy = _mm_add_pd(r0xy, _mm_mul_pd(b, hxy));
            r0zw = _mm_add_pd(r0zw, _mm_mul_pd(b, hzw));
            if (ORDER >= 1) {
                const __m128d d = _mm_set1_pd(du[i]);
                r1xy = _mm_add_pd(r1xy, _mm_mul_pd(d, hxy));
                r1zw = _mm_add_pd(r1zw, _mm_mul_pd(d, hzw));
            }
            if (ORDER >= 2) {
                const __m128d dd = _mm_set1_pd(ddu[i]);
                r2xy = _mm_add_pd(r2xy, _mm_mul_pd(dd, hxy));
                r2zw = _mm_add_pd(r2zw, _mm_mul_pd(dd, hzw));
            }
        }
        const auto acc = [&](int k, double c, __m128d xy, __m128d zw) {
            const __m128d m = _mm_set1_pd(c);
            Axy[k] = _mm_add_pd(Axy[k], _mm_mul_pd(m, xy));
            Azw[k] = _mm_add_pd(Azw[k], _mm_mul_pd(m, zw));
        };
        acc(0, bv[j], r0xy, r0zw);
        if (ORDER >= 1) {
            acc(1 % K, bv[j], r1xy, r1zw);
            acc(2 % K, dv[j], r0xy, r0zw);
        }
        if (ORDER >= 2) {
            acc(3 % K, bv[j], r2xy, r2zw);
            acc(4 % K, dv[j], r1xy, r1zw);
            acc(5 % K, ddv[j], r0xy, r0zw);
        }
    }
    for (int k = 0; k < K; ++k) {
        double t[4];
        _mm_storeu_pd(t, Axy[k]);
        _mm_storeu_pd(t + 2, Azw[k]);
        for (int e = 0; e < H; ++e)
            A[k * H + e] = t[e];
    }
}

// halveLinePortable with x and y side by side in the halves of a register.
template <int N>
__attribute__((always_inline))
inline void halveLine(const double *in, int inStep, double *lo, double *hi, int outStep)
{
    const __m128d half = _mm_set1_pd(0.5);
    __m128d t[N];
    double z[N];
    for (int k = 0; k < N; ++k) {
        t[k] = _mm_loadu_pd(in + k * inStep);
        z[k] = in[k * inStep + 2];
    }
    for (int r = 0; r < N; ++r) {
        _mm_storeu_pd(lo + r * outStep, t[0]);
        lo[r * outStep + 2] = z[0];
        _mm_storeu_pd(hi + (N - 1 - r) * outStep, t[N - 1 - r]);
        hi[(N - 1 - r) * outStep + 2] = z[N - 1 - r];
        for (int k = 0; k + 1 < N - r; ++k) {
            t[k] = _mm_mul_pd(half, _mm_add_pd(t[k], t[k + 1]));
            z[k] = 0.5 * (z[k] + z[k + 1]);
        }
    }
}

// leastReachPortable: the least reach (P - q).w of the net's N points (N
// even), two points at a time in three registers by phase (see
// netBoundPairs): each reach sums x, y and z in that order as one point at
// a time would.
template <int N>
__attribute__((always_inline))
inline double leastReach(const double *net, const double *q, const double *w)
{
    const __m128d qA = _mm_set_pd(q[1], q[0]), qB = _mm_set_pd(q[0], q[2]),
                  qC = _mm_set_pd(q[2], q[1]);
    const __m128d wA = _mm_set_pd(w[1], w[0]), wB = _mm_set_pd(w[0], w[2]),
                  wC = _mm_set_pd(w[2], w[1]);
    __m128d least = _mm_set1_pd(HUGE_VAL);
    for (int k = 0; k < N / 2; ++k) {
        const __m128d dA = _mm_mul_pd(_mm_sub_pd(_mm_loadu_pd(net + 6 * k), qA), wA);
        const __m128d dB = _mm_mul_pd(_mm_sub_pd(_mm_loadu_pd(net + 6 * k + 2), qB), wB);
        const __m128d dC = _mm_mul_pd(_mm_sub_pd(_mm_loadu_pd(net + 6 * k + 4), qC), wC);
        // (x, x'), (y, y'), (z, z') of the two points' terms.
        const __m128d x = _mm_shuffle_pd(dA, dB, 2), y = _mm_shuffle_pd(dA, dC, 1),
                      z = _mm_shuffle_pd(dB, dC, 2);
        least = _mm_min_pd(least, _mm_add_pd(_mm_add_pd(x, y), z));
    }
    double l[2];
    _mm_storeu_pd(l, least);
    return std::min(l[0], l[1]);
}

// netBoundPairsPortable: two points are six doubles, three registers:
// (x, y), (z, x'), (y', z').  Their least, greatest and sums gather by
// phase and combine at the end.
template <int N>
__attribute__((always_inline))
inline double netBoundPairs(const double *q, const double *net, double enough, const double *dir)
{
    static_assert(N % 2 == 0, "an even count of points");
    __m128d A = _mm_loadu_pd(net), B = _mm_loadu_pd(net + 2), C = _mm_loadu_pd(net + 4);
    __m128d loA = A, hiA = A, sA = A, loB = B, hiB = B, sB = B, loC = C, hiC = C, sC = C;
    for (int k = 1; k < N / 2; ++k) {
        A = _mm_loadu_pd(net + 6 * k);
        B = _mm_loadu_pd(net + 6 * k + 2);
        C = _mm_loadu_pd(net + 6 * k + 4);
        loA = _mm_min_pd(loA, A);
        hiA = _mm_max_pd(hiA, A);
        sA = _mm_add_pd(sA, A);
        loB = _mm_min_pd(loB, B);
        hiB = _mm_max_pd(hiB, B);
        sB = _mm_add_pd(sB, B);
        loC = _mm_min_pd(loC, C);
        hiC = _mm_max_pd(hiC, C);
        sC = _mm_add_pd(sC, C);
    }
    double la[2], lb[2], lc[2], ha[2], hb[2], hc[2], ca[2], cb[2], cc[2];
    _mm_storeu_pd(la, loA);
    _mm_storeu_pd(lb, loB);
    _mm_storeu_pd(lc, loC);
    _mm_storeu_pd(ha, hiA);
    _mm_storeu_pd(hb, hiB);
    _mm_storeu_pd(hc, hiC);
    _mm_storeu_pd(ca, sA);
    _mm_storeu_pd(cb, sB);
    _mm_storeu_pd(cc, sC);
    const double lo[3] = {std::min(la[0], lb[1]), std::min(la[1], lc[0]), std::min(lb[0], lc[1])};
    const double hi[3] = {std::max(ha[0], hb[1]), std::max(ha[1], hc[0]), std::max(hb[0], hc[1])};
    const double c[3] = {ca[0] + cb[1], ca[1] + cc[0], cb[0] + cc[1]};
    double box = 0.0;
    for (int e = 0; e < 3; ++e) {
        const double g = q[e] < lo[e] ? lo[e] - q[e] : (q[e] > hi[e] ? q[e] - hi[e] : 0.0);
        box += g * g;
    }
    box = std::sqrt(box);
    if (box >= enough)
        return box;
    double w[3], len = 0.0;
    for (int e = 0; e < 3; ++e) {
        w[e] = c[e] / N - q[e];
        len += w[e] * w[e];
    }
    len = std::sqrt(len);
    if (!(len > 0.0))
        return box;
    const double reach = leastReach<N>(net, q, w);
    const double bound = std::max(box, reach / len);
    if (!dir || bound >= enough)
        return bound;
    const double along = leastReach<N>(net, q, dir);
    return std::max(bound, along);
}

// halvePairsPortable: each pair in one register.
template <int N>
__attribute__((always_inline))
inline void halvePairs(const double *in, int inStep, double *lo, double *hi, int outStep)
{
    const __m128d half = _mm_set1_pd(0.5);
    __m128d t[N];
    for (int k = 0; k < N; ++k)
        t[k] = _mm_loadu_pd(in + 2 * k * inStep);
    for (int r = 0; r < N; ++r) {
        _mm_storeu_pd(lo + 2 * r * outStep, t[0]);
        _mm_storeu_pd(hi + 2 * (N - 1 - r) * outStep, t[N - 1 - r]);
        for (int k = 0; k + 1 < N - r; ++k)
            t[k] = _mm_mul_pd(half, _mm_add_pd(t[k], t[k + 1]));
    }
}

// noneBelowZeroPortable: two values a step, the odd one last alone.
__attribute__((always_inline))
inline bool noneBelowZero(const double *A, double s, int count)
{
    int m = 0;
    const __m128d s2 = _mm_set1_pd(s), zero = _mm_setzero_pd();
    for (; m + 1 < count; m += 2) {
        const __m128d a = _mm_loadu_pd(A + 2 * m), b = _mm_loadu_pd(A + 2 * m + 2);
        const __m128d g =
            _mm_sub_pd(_mm_unpacklo_pd(a, b), _mm_mul_pd(s2, _mm_unpackhi_pd(a, b)));
        if (_mm_movemask_pd(_mm_cmpnge_pd(g, zero)))
            return false;
    }
    for (; m < count; ++m)
        if (!(A[2 * m] - s * A[2 * m + 1] >= 0.0))
            return false;
    return true;
}

// anyBelowZeroPortable likewise.
__attribute__((always_inline))
inline bool anyBelowZero(const double *A, double s, int count)
{
    int m = 0;
    const __m128d s2 = _mm_set1_pd(s), zero = _mm_setzero_pd();
    for (; m + 1 < count; m += 2) {
        const __m128d a = _mm_loadu_pd(A + 2 * m), b = _mm_loadu_pd(A + 2 * m + 2);
        const __m128d g =
            _mm_sub_pd(_mm_unpacklo_pd(a, b), _mm_mul_pd(s2, _mm_unpackhi_pd(a, b)));
        if (_mm_movemask_pd(_mm_cmplt_pd(g, zero)))
            return true;
    }
    for (; m < count; ++m)
        if (A[2 * m] - s * A[2 * m + 1] < 0.0)
            return true;
    return false;
}

// pairGapsPortable: two values a step, the odd one last alone.
__attribute__((always_inline))
inline void pairGaps(const double *A, double s, int count, double *g)
{
    int k = 0;
    const __m128d cc = _mm_set1_pd(s);
    for (; k + 1 < count; k += 2) {
        const __m128d a = _mm_loadu_pd(A + 2 * k), b = _mm_loadu_pd(A + 2 * k + 2);
        _mm_storeu_pd(g + k,
                      _mm_sub_pd(_mm_unpacklo_pd(a, b), _mm_mul_pd(cc, _mm_unpackhi_pd(a, b))));
    }
    for (; k < count; ++k)
        g[k] = A[2 * k] - s * A[2 * k + 1];
}

} // namespace span_sse2
} // namespace zmKS

#endif // __SSE2__
#endif
