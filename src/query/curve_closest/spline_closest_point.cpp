#include "query/curve_closest/spline_closest_point.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "curve/procedural/procedural_spline.h"
#include "numerics/roots.h"
#include "numerics/sorting.h"
#include "numerics/wide_form_internal.h"
#include "object/point/box.h"
#include "object/model/derived_data.h"
#include "object/model/generic.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "query/curve_closest/closest_point_internal.h"
#include "query/curve_closest/spline_closest_point_sse2_internal.h"
#include "query/curve_closest/spline_closest_point_table_internal.h"

namespace {

using namespace ks::cls;

// The kernels of the search that have register forms, in their portable
// form: plain C++, defined below where the search uses them.
void sign_bits_portable(const double *b, int deg, std::uint32_t *neg, std::uint32_t *zeros);
bool table_same_portable(const SpanTable &T);
double split_bound3_portable(const SpanTable &T, int k, const double *P);
std::uint32_t box_sweep3_portable(const SpanTable &T, const double *P, double *tight);
std::uint32_t kept_spans3_portable(const double *tight, int n, int probe, double best);
inline bool table_links_same(const SpanTable &T);
bool copies_same_portable(const SpanTable &T);

// ---------------------------------------------------------------- roads
//
// Those kernels run on one of three roads, each giving the same bits:
//  - portable: the plain C++ in this file, always compiled; the road where
//    no other is built, and the reference the others are tested against;
//  - SSE2 (spline_closest_point_sse2_internal.h): two doubles a step,
//    inline, built wherever the compiler targets SSE2 (every x86-64 build);
//  - AVX2 (spline_closest_point_avx2.cpp): four doubles a step, out of
//    line, built by GCC on x86-64 (KS_CLS_WIDE).
// The choice is made here and nowhere else: the SSE2 road over the portable
// one when it is built; the AVX2 road over both while g_cls_wide is set,
// which it is when the library is loaded on a processor that runs AVX2.
// Tests turn it off through ks__cls_wide to run the SSE2 road, and run every
// form of a kernel by name, side by side, through ks__cls_kernels.
#if KS_CLS_WIDE
std::atomic<bool> g_cls_wide{ks::cpu_has_avx2()};
#endif

// Whether the AVX2 road is taken (the table search reads it once a query and
// hands it to the kernels it runs; the proofs read it themselves).
inline bool wide_road()
{
#if KS_CLS_WIDE
    return g_cls_wide.load(std::memory_order_relaxed);
#else
    return false;
#endif
}

// Bit i of *neg for b[i] < 0, of *zeros for b[i] == 0, i = 0 .. deg; G is
// the degree when it is fixed.
template <int G>
inline void sign_bits(const double *b, int deg, std::uint32_t *neg, std::uint32_t *zeros)
{
#if defined(__SSE2__)
    if constexpr (G == 5)
        sign_bits6_sse2(b, neg, zeros);
    else
#endif
        sign_bits_portable(b, deg, neg, zeros);
}

// Whether the table's nodes, knots and points are the ones it copied; for a
// table of three doubles a point, and for any table.
__attribute__((always_inline)) inline bool table_same3(const SpanTable &T)
{
#if KS_CLS_WIDE
    return wide_road() ? table_same3_avx2(T) : table_same3_sse2(T);
#elif defined(__SSE2__)
    return table_links_same(T) && copies_same_sse2(T);
#else
    return table_same_portable(T);
#endif
}

__attribute__((always_inline)) inline bool table_same(const SpanTable &T)
{
#if KS_CLS_WIDE
    if (T.dim + (T.rat ? 1 : 0) == 3)
        return table_same3(T);
#endif
#if defined(__SSE2__)
    return table_links_same(T) && copies_same_sse2(T);
#else
    return table_same_portable(T);
#endif
}

// The kernels of the table search on the road the search has read.
inline double split_bound3(const SpanTable &T, int k, const double *P, bool wide)
{
    (void)wide;
#if KS_CLS_WIDE
    if (wide)
        return split_bound3_avx2(T, k, P);
#endif
#if defined(__SSE2__)
    return split_bound3_sse2(T, k, P);
#else
    return split_bound3_portable(T, k, P);
#endif
}

inline std::uint32_t box_sweep3(const SpanTable &T, const double *P, double *tight, bool wide)
{
    (void)wide;
#if KS_CLS_WIDE
    if (wide)
        return box_sweep3_avx2(T, P, tight);
#endif
#if defined(__SSE2__)
    return box_sweep3_sse2(T, P, tight);
#else
    return box_sweep3_portable(T, P, tight);
#endif
}

inline std::uint32_t kept_spans3(const double *tight, int n, int probe, double best, bool wide)
{
    (void)wide;
#if KS_CLS_WIDE
    if (wide)
        return kept_spans3_avx2(tight, n, probe, best);
#endif
#if defined(__SSE2__)
    return kept_spans3_sse2(tight, n, probe, best);
#else
    return kept_spans3_portable(tight, n, probe, best);
#endif
}

// ---------------------------------------------------------------- spans

// A span in power basis over [0, 1]: m + 1 coefficients of dimh doubles,
// homogeneous (coordinates times weight, then the weight) when rational.
struct PowSpan {
    int m;
    int dim;
    bool rat;
    double c[(kClsMaxDeg + 1) * 4];
};

bool within_limits(int m, int dim, bool rat)
{
    return dim >= 1 && dim <= 3 && m >= 0 && m <= (rat ? kClsMaxDegRat : kClsMaxDeg);
}

// The coefficients of a one-span power-basis spline; false when it has
// fewer than m + 1 of them or lies beyond the limits.
bool read_pow(const ks_spline *pw, PowSpan &s)
{
    if (!pw || !within_limits(pw->m, pw->dim, pw->rat != 0))
        return false;
    s.m = pw->m;
    s.dim = pw->dim;
    s.rat = pw->rat != 0;
    const int dimh = s.dim + (s.rat ? 1 : 0);
    const ks_cnode *c = pw->node0;
    for (int i = 0; i <= s.m; ++i, c = c->next) {
        if (!c || !c->Pw)
            return false;
        std::memcpy(s.c + i * dimh, c->Pw, sizeof(double) * static_cast<size_t>(dimh));
    }
    return true;
}

// The span routines below take the degree and dimension of a span as
// template arguments M, D (0: read them from the span), and R for a
// rational one: the common shapes get loops of fixed length, the same
// operations in the same order.
template <int M, int D, bool R = false>
inline bool fixed_shape(const PowSpan &s)
{
    return M == 0 || (s.m == M && s.dim == D && s.rat == R);
}

// Point of the span at s into X (dim doubles); false for a zero weight.
template <int M = 0, int D = 0, bool R = false>
bool eval_point(const PowSpan &s, double u, double *X)
{
    const int sm = M ? M : s.m;
    const bool rat = M ? R : s.rat;
    const int sdim = M ? D : s.dim;
    const int dimh = sdim + (rat ? 1 : 0);
    double H[4] = {0, 0, 0, 0};
    for (int i = sm; i >= 0; --i) {
        const double *ci = s.c + i * dimh;
        for (int e = 0; e < dimh; ++e)
            H[e] = H[e] * u + ci[e];
    }
    if (rat) {
        if (H[sdim] == 0.0)
            return false;
        for (int e = 0; e < sdim; ++e)
            X[e] = H[e] / H[sdim];
    } else {
        for (int e = 0; e < sdim; ++e)
            X[e] = H[e];
    }
    return true;
}

// f = (c - P).c' (its numerator over w^3 when rational) in power basis,
// divided by the sum of the magnitudes of the products it is made of, so
// that it vanishes relative to the size of the curve and of P, not in
// absolute terms.  Returns its degree (2m - 1, or 3m - 1), or -1 when it
// vanishes identically (a constant span, or an arc of a circle centred at
// P).
template <int M = 0, int D = 0, bool R = false>
int foot_poly(const PowSpan &s, const double *P, double *f)
{
    const int m = M ? M : s.m;
    const int dim = M ? D : s.dim;
    if (m < 1)
        return -1;
    double scale = 0.0;
    int deg;
    if (M ? !R : !s.rat) {
        deg = 2 * m - 1;
        for (int k = 0; k <= deg; ++k)
            f[k] = 0.0;
        for (int i = 0; i <= m; ++i) {
            const double *ci = s.c + i * dim;
            double A[3];
            for (int e = 0; e < dim; ++e)
                A[e] = i == 0 ? ci[e] - P[e] : ci[e];
            for (int j = 0; j < m; ++j) {
                const double *cj = s.c + (j + 1) * dim;
                double dot = 0.0, mag = 0.0;
                for (int e = 0; e < dim; ++e) {
                    dot += A[e] * cj[e];
                    mag += std::fabs(A[e] * cj[e]);
                }
                f[i + j] += dot * (j + 1);
                scale += mag * (j + 1);
            }
        }
    } else {
        // Y = X - wP, X' and w'; f = (Y.X') w - (Y.X) w'.
        const int dimh = dim + 1;
        double Y[(kClsMaxDegRat + 1) * 3];
        double w[kClsMaxDegRat + 1], dw[kClsMaxDegRat];
        for (int i = 0; i <= m; ++i) {
            const double *ci = s.c + i * dimh;
            w[i] = ci[dim];
            for (int e = 0; e < dim; ++e)
                Y[i * 3 + e] = ci[e] - ci[dim] * P[e];
        }
        for (int j = 0; j < m; ++j)
            dw[j] = (j + 1) * w[j + 1];
        double g1[2 * kClsMaxDegRat], g2[2 * kClsMaxDegRat + 1];
        double a1[2 * kClsMaxDegRat], a2[2 * kClsMaxDegRat + 1];
        for (int k = 0; k <= 2 * m - 1; ++k)
            g1[k] = a1[k] = 0.0;
        for (int k = 0; k <= 2 * m; ++k)
            g2[k] = a2[k] = 0.0;
        for (int i = 0; i <= m; ++i) {
            const double *Yi = Y + i * 3;
            for (int j = 0; j <= m; ++j) {
                const double *Xj = s.c + j * dimh;
                double dot = 0.0, mag = 0.0;
                for (int e = 0; e < dim; ++e) {
                    dot += Yi[e] * Xj[e];
                    mag += std::fabs(Yi[e] * Xj[e]);
                }
                g2[i + j] += dot;
                a2[i + j] += mag;
                if (j >= 1) {
                    g1[i + j - 1] += dot * j;
                    a1[i + j - 1] += mag * j;
                }
            }
        }
        deg = 3 * m - 1;
        for (int k = 0; k <= deg; ++k)
            f[k] = 0.0;
        for (int i = 0; i <= 2 * m - 1; ++i)
            for (int j = 0; j <= m; ++j) {
                f[i + j] += g1[i] * w[j];
                scale += a1[i] * std::fabs(w[j]);
            }
        for (int i = 0; i <= 2 * m; ++i)
            for (int j = 0; j < m; ++j) {
                f[i + j] -= g2[i] * dw[j];
                scale += a2[i] * std::fabs(dw[j]);
            }
    }
    double sum = 0.0;
    for (int k = 0; k <= deg; ++k)
        sum += std::fabs(f[k]);
    if (!(scale > 0.0) || !(sum > 64.0 * (deg + 1) * KS_tol_mach * scale))
        return -1;
    for (int k = 0; k <= deg; ++k)
        f[k] /= scale;
    return deg;
}

// The feet on [lo, hi] (in the span's normalised parameter); the answer of
// ks_ply_zero, -1 when f vanishes.
int feet(const PowSpan &s, const double *P, double lo, double hi, double *roots)
{
    double f[3 * kClsMaxDegRat + 2];
    const int deg = foot_poly(s, P, f);
    if (deg < 0)
        return -1;
    return ks_ply_zero(f, deg, lo, 1, hi, 1, roots);
}

// The Bernstein coefficients over [0, 1] of the power-basis polynomial
// p[0..deg]: b_i = sum over j <= i of C(i, j) / C(deg, j) p_j.
template <int G = 0>
void to_bernstein(const double *p, int deg_rt, double *b)
{
    const int deg = G ? G : deg_rt;
    if constexpr (G == 5) {
        // The same divisions and additions in the same order, spelt out on
        // values held apart, so that the compiler keeps them in registers
        // (packing them in pairs through memory had each round wait on
        // loads that straddle two stores).
        double b0 = p[0], b1 = p[1] / 5.0, b2 = p[2] / 10.0, b3 = p[3] / 10.0,
               b4 = p[4] / 5.0, b5 = p[5];
        b5 += b4, b4 += b3, b3 += b2, b2 += b1, b1 += b0;
        b5 += b4, b4 += b3, b3 += b2, b2 += b1;
        b5 += b4, b4 += b3, b3 += b2;
        b5 += b4, b4 += b3;
        b5 += b4;
        b[0] = b0, b[1] = b1, b[2] = b2, b[3] = b3, b[4] = b4, b[5] = b5;
        return;
    }
    double binom = 1.0;
    for (int j = 0; j <= deg; ++j) {
        b[j] = p[j] / binom;
        binom = binom * (deg - j) / (j + 1);
    }
    for (int k = 1; k <= deg; ++k)
        for (int i = deg; i >= k; --i)
            b[i] += b[i - 1];
}

// The zero of the power-basis polynomial f[0..deg] in [lo, hi], where f(lo)
// and f(hi) have opposite signs: Newton steps kept inside the shrinking
// bracket, bisection when a step leaves it.
template <int G = 0>
double bracketed_zero(const double *f, int deg_rt, double lo, double hi, double flo, double fhi)
{
    const int deg = G ? G : deg_rt;
    // Start where the chord between the bracket's end values crosses zero:
    // mostly a few Newton steps nearer than the middle.
    double x = lo + (hi - lo) * (flo / (flo - fhi));
    if (!(x > lo && x < hi))
        x = 0.5 * (lo + hi);
    for (int it = 0; it < 100; ++it) {
        double v = f[deg], d = 0.0;
        for (int k = deg - 1; k >= 0; --k) {
            d = d * x + v;
            v = v * x + f[k];
        }
        if (v == 0.0)
            return x;
        if ((v < 0.0) == (flo < 0.0))
            lo = x;
        else
            hi = x;
        const double nx = d != 0.0 ? x - v / d : lo - 1.0;
        const double step = nx > lo && nx < hi ? nx : 0.5 * (lo + hi);
        if (step == x || hi - lo <= 4 * KS_tol_mach * (std::fabs(lo) + std::fabs(hi)))
            return step;
        if (std::fabs(step - x) <= 2 * KS_tol_mach * std::fabs(x)) {
            x = step;
            break;
        }
        x = step;
    }
    return x;
}

// The signs of b[0 .. deg] (deg < 32) as bits: bit i of *neg for b[i] < 0,
// of *zeros for b[i] == 0 (a NaN is neither).
void sign_bits_portable(const double *b, int deg, std::uint32_t *neg, std::uint32_t *zeros)
{
    std::uint32_t n = 0, z = 0;
    for (int i = 0; i <= deg; ++i) {
        n |= static_cast<std::uint32_t>(b[i] < 0.0) << i;
        z |= static_cast<std::uint32_t>(b[i] == 0.0) << i;
    }
    *neg = n;
    *zeros = z;
}

// The zeros in [lo, hi] of f (power basis f[0..deg] over [0, 1], Bernstein
// coefficients b[0..deg] over [lo, hi]), isolated by the signs of the
// Bernstein coefficients and halving: no sign change means no zero, one sign
// change between ends of opposite signs exactly one.  Appended to roots in
// ascending order.
template <int G = 0>
void isolate(const double *f, int deg_rt, const double *b, double lo, double hi, int depth,
             double *roots, int *count, int room, bool skip_maxima = false)
{
    const int deg = G ? G : deg_rt;
    if (*count >= room)
        return;
    int changes = 0;
    bool zero = false;
    if (G && G < 32) {
        // The same test without a branch per coefficient: bit i of neg for
        // b_i < 0, of zeros for b_i == 0 (a count with a zero is never
        // used, and past one change only that there are more).
        std::uint32_t neg, zeros;
        sign_bits<G>(b, deg, &neg, &zeros);
        zero = zeros != 0;
        // Only none, one or more matter.
        const std::uint32_t x = (neg ^ (neg >> 1)) & ((static_cast<std::uint32_t>(1) << deg) - 1);
        changes = x == 0 ? 0 : ((x & (x - 1)) == 0 ? 1 : 2);
    } else {
        for (int i = 0; i <= deg; ++i) {
            if (b[i] == 0.0)
                zero = true;
            else if (i > 0 && b[i - 1] != 0.0 && (b[i] < 0.0) != (b[i - 1] < 0.0))
                ++changes;
        }
    }
    if (!zero && changes == 0)
        return;
    if (!zero && changes == 1) {
        // f goes from positive to negative only where the distance has a
        // local maximum, which is never the nearest point of the span: no
        // need to pin it down.
        if (skip_maxima && b[0] > 0.0)
            return;
        roots[(*count)++] = bracketed_zero<G>(f, deg, lo, hi, b[0], b[deg]);
        return;
    }
    if (b[0] == 0.0 && depth > 0) {
        roots[(*count)++] = lo;
        if (*count >= room)
            return;
    }
    if (depth >= 48 || hi - lo <= 1e-14) {
        roots[(*count)++] = 0.5 * (lo + hi);
        return;
    }
    // de Casteljau halves.
    double L[3 * kClsMaxDegRat + 2], R[3 * kClsMaxDegRat + 2], w[3 * kClsMaxDegRat + 2];
    for (int i = 0; i <= deg; ++i)
        w[i] = b[i];
    for (int k = 0; k <= deg; ++k) {
        L[k] = w[0];
        R[deg - k] = w[deg - k];
        for (int i = 0; i < deg - k; ++i)
            w[i] = 0.5 * (w[i] + w[i + 1]);
    }
    const double mid = 0.5 * (lo + hi);
    isolate<G>(f, deg, L, lo, mid, depth + 1, roots, count, room, skip_maxima);
    isolate<G>(f, deg, R, mid, hi, depth + 1, roots, count, room, skip_maxima);
}

// The same lower bound as span_lower_bound from the Bezier points of a
// span (homogeneous when rational), before any power conversion: the
// Bernstein coefficients of a product are sums of products of coefficients
// weighted by binomials.
// Binomial coefficients of small degrees and their reciprocals, so that
// the lower bound of a span runs without divisions.
constexpr int kBinomRows = 2 * 5 + 1;
struct BinomTable {
    double c[kBinomRows][kBinomRows];
    double inv[kBinomRows][kBinomRows];
    constexpr BinomTable() : c(), inv()
    {
        for (int n = 0; n < kBinomRows; ++n) {
            c[n][0] = 1.0;
            for (int k = 1; k <= n; ++k)
                c[n][k] = c[n - 1][k - 1] + (k < n ? c[n - 1][k] : 0.0);
            for (int k = 0; k <= n; ++k)
                inv[n][k] = 1.0 / c[n][k];
        }
    }
};
constexpr BinomTable kBinom;

template <int M = 0, int D = 0>
double bezier_lower_bound(const double *B, int m_rt, int dim_rt, bool rat_rt, const double *P)
{
    const int m = M ? M : m_rt;
    const int dim = M ? D : dim_rt;
    const bool rat = M ? false : rat_rt;
    const int dimh = dim + (rat ? 1 : 0);
    double Y[(kClsMaxDeg + 1) * 3], w[kClsMaxDeg + 1], C[kClsMaxDeg + 1];
    double Cinv[2 * kClsMaxDeg + 1];
    if (2 * m < kBinomRows) {
        for (int i = 0; i <= m; ++i)
            C[i] = kBinom.c[m][i];
        for (int k = 0; k <= 2 * m; ++k)
            Cinv[k] = kBinom.inv[2 * m][k];
    } else {
        double binom = 1.0;
        for (int i = 0; i <= m; ++i) {
            C[i] = binom;
            binom = binom * (m - i) / (i + 1);
        }
        double Ck = 1.0; // C(2m, k)
        for (int k = 0; k <= 2 * m; ++k) {
            Cinv[k] = 1.0 / Ck;
            Ck = Ck * (2 * m - k) / (k + 1);
        }
    }
    for (int i = 0; i <= m; ++i) {
        const double *bi = B + i * dimh;
        w[i] = rat ? bi[dim] : 1.0;
        for (int e = 0; e < dim; ++e)
            Y[i * 3 + e] = bi[e] - w[i] * P[e];
    }
    double g[2 * kClsMaxDeg + 1], ww[2 * kClsMaxDeg + 1];
    for (int k = 0; k <= 2 * m; ++k)
        g[k] = ww[k] = 0.0;
    // The products are symmetric in i and j: each pair once, doubled off
    // the diagonal.
    for (int i = 0; i <= m; ++i)
        for (int j = i; j <= m; ++j) {
            double dot = 0.0;
            for (int e = 0; e < dim; ++e)
                dot += Y[i * 3 + e] * Y[j * 3 + e];
            const double c = (i == j ? 1.0 : 2.0) * C[i] * C[j];
            g[i + j] += c * dot;
            if (rat)
                ww[i + j] += c * w[i] * w[j];
        }
    if (M) {
        // Polynomial spans of the common shapes: the coefficients of both
        // halves (one de Casteljau split at 1/2) bound the span more
        // tightly than its own, for a few additions.
        double c[2 * M + 1];
        for (int k = 0; k <= 2 * M; ++k)
            c[k] = g[k] * Cinv[k];
        double low = c[0] < c[2 * M] ? c[0] : c[2 * M];
        for (int lv = 1; lv <= 2 * M; ++lv) {
            for (int k = 0; k <= 2 * M - lv; ++k)
                c[k] = 0.5 * (c[k] + c[k + 1]);
            low = c[0] < low ? c[0] : low;
            low = c[2 * M - lv] < low ? c[2 * M - lv] : low;
        }
        return low > 0.0 ? low : 0.0;
    }
    double lo = 1e300, whi = 0.0;
    for (int k = 0; k <= 2 * m; ++k) {
        const double v = g[k] * Cinv[k];
        lo = v < lo ? v : lo;
        if (rat) {
            const double vw = ww[k] * Cinv[k];
            whi = vw > whi ? vw : whi;
        }
    }
    if (!(lo > 0.0))
        return 0.0;
    if (!rat)
        return lo;
    return whi > 0.0 ? lo / whi : 0.0;
}

// The default candidates of a span over [0, 1]: 0, the feet of P (those
// that are not plain local maxima of the distance), 1; the
// single parameter 0 when (c - P).c' vanishes.
template <int M = 0, int D = 0, bool R = false>
int default_candidates(const PowSpan &s, const double *P, double *list)
{
    list[0] = 0.0;
    double f[3 * kClsMaxDegRat + 2];
    const int deg = foot_poly<M, D, R>(s, P, f);
    if (deg < 0)
        return 1;
    double b[3 * kClsMaxDegRat + 2];
    constexpr int G = M ? (R ? 3 * M - 1 : 2 * M - 1) : 0;
    to_bernstein<G>(f, deg, b);
    int k = 0;
    isolate<G>(f, deg, b, 0.0, 1.0, 0, list + 1, &k, kClsMaxRoots - 2, true);
    list[k + 1] = 1.0;
    return k + 2;
}

// A one-span KS_POWER01 spline record over the coefficients of s, on the
// stack, for the candidate callback.
struct StackPow {
    ks_spline bs;
    ks_cnode nodes[2 * kClsMaxDeg + 2];
    double k0;
    double k1;

    void build(PowSpan &s)
    {
        std::memset(&bs, 0, sizeof bs);
        bs.id = static_cast<ks_class_id>(11);
        bs.next = &bs;
        bs.prev = &bs;
        bs.ctype = KS_POWER01;
        bs.dim = s.dim;
        bs.m = s.m;
        bs.n = 1;
        bs.rat = s.rat ? -1 : 0;
        bs.form = 0;
        k0 = 0.0;
        k1 = 1.0;
        const int m = s.m;
        const int dimh = s.dim + (s.rat ? 1 : 0);
        // m - 1 knot-only nodes, then the m + 1 coefficient nodes.
        const int total = m < 1 ? 1 : 2 * m;
        const int first = m < 1 ? 0 : m - 1;
        for (int i = 0; i < total; ++i) {
            ks_cnode &c = nodes[i];
            c.next = i + 1 < total ? &nodes[i + 1] : nullptr;
            c.prev = i > 0 ? &nodes[i - 1] : nullptr;
            c.t = i <= first ? &k0 : &k1;
            c.Pw = i >= first ? s.c + (i - first) * dimh : nullptr;
        }
        bs.node0 = &nodes[first];
        bs.noden = m < 1 ? &nodes[first] : &nodes[first + 1];
        bs.node = bs.node0;
    }
    // What a callback may have hung on the record.
    void release()
    {
        if (bs.box)
            (void)ks_boxdel(&bs);
        if (bs.sub)
            ks_sub_str_clr(&bs.sub);
    }
};

// The engine on a span whose coefficients are at hand; pw is the record the
// callback sees.
template <int M = 0, int D = 0, bool R = false>
int cls_pow_core(ks_spline *pw, PowSpan &s, ks_cls_cand_fn cand, void *data, const double *P,
                 double *d2, double *t)
{
    double own[kClsMaxRoots + 2];
    double *list = own;
    int n = -1;
    if (cand && cand != ks__cls_point_cand)
        n = cand(pw, data, &list);
    if (n < 0) {
        list = own;
        n = default_candidates<M, D, R>(s, P, own);
    } else if (n > 0 && !list) {
        return 0;
    }
    if (n == 0)
        return 0;
    bool none = *d2 < -1.0;
    int found = 0;
    for (int i = 0; i < n; ++i) {
        if (i > 0 && list[i] == list[i - 1])
            continue;
        double X[3];
        if (!eval_point<M, D, R>(s, list[i], X))
            continue;
        double q = 0.0;
        for (int e = 0; e < (M ? D : s.dim); ++e) {
            const double d = X[e] - P[e];
            q += d * d;
        }
        if (none || q < *d2) {
            *d2 = q;
            *t = list[i];
            none = false;
            found = 1;
        }
    }
    return found;
}

// cls_pow_core on the span's own shape: the fixed-length loops of a cubic
// or linear 3-D polynomial span or a quadratic 3-D rational one (circles
// and conics), which run the same operations in the same order as the general loops.
// Cleared (ks__cls_fixed_shapes) only to check the fixed loops against the
// general ones.
std::atomic<bool> g_cls_fixed{true};

int cls_pow_core_any(ks_spline *pw, PowSpan &s, ks_cls_cand_fn cand, void *data, const double *P,
                     double *d2, double *t)
{
    if (!g_cls_fixed.load(std::memory_order_relaxed))
        return cls_pow_core(pw, s, cand, data, P, d2, t);
    if (fixed_shape<3, 3>(s))
        return cls_pow_core<3, 3>(pw, s, cand, data, P, d2, t);
    if (fixed_shape<1, 3>(s))
        return cls_pow_core<1, 3>(pw, s, cand, data, P, d2, t);
    if (fixed_shape<2, 3, true>(s))
        return cls_pow_core<2, 3, true>(pw, s, cand, data, P, d2, t);
    return cls_pow_core(pw, s, cand, data, P, d2, t);
}

// The Euclidean point of a stored control point into X; false for a weight
// that is not positive (no convex hull then).
bool euclid(const double *Pw, int dim, int rat, double *X)
{
    if (!rat) {
        for (int e = 0; e < dim; ++e)
            X[e] = Pw[e];
        return true;
    }
    const double w = Pw[dim];
    if (!(w > 0.0))
        return false;
    for (int e = 0; e < dim; ++e)
        X[e] = rat == 1 ? Pw[e] : Pw[e] / w;
    return true;
}

// Squared distance from P to the box of n Euclidean points (stride dimh,
// storage form rat); 0 when a weight is not positive.
double hull_bound(const double *pts, int n, int dim, int rat, const double *P)
{
    const int dimh = dim + (rat ? 1 : 0);
    double lo[3], hi[3];
    for (int i = 0; i < n; ++i) {
        double X[3];
        if (!euclid(pts + i * dimh, dim, rat, X))
            return 0.0;
        for (int e = 0; e < dim; ++e) {
            if (i == 0 || X[e] < lo[e])
                lo[e] = X[e];
            if (i == 0 || X[e] > hi[e])
                hi[e] = X[e];
        }
    }
    double q = 0.0;
    for (int e = 0; e < dim; ++e) {
        const double d = P[e] < lo[e] ? lo[e] - P[e] : (P[e] > hi[e] ? P[e] - hi[e] : 0.0);
        q += d * d;
    }
    return q;
}

// The bound of the span starting at node k: the box of the control points
// of nodes k .. k + m; 0 when one is missing or a weight is not positive.
// Also a tighter bound for pruning (the larger of the box bound and the
// squared distance to the slab, facing P, that holds the control points
// across the direction from P to their centroid) and the squared distance
// from P to that centroid.
double span_bound(const ks_spline *bs, const ks_cnode *k, const double *P, double *tight,
                  double *centre)
{
    const int dim = bs->dim;
    double lo[3], hi[3], X[kClsMaxDeg + 1][3], C[3] = {0, 0, 0};
    *tight = 0.0;
    *centre = 0.0;
    const ks_cnode *c = k;
    const int m = bs->m;
    for (int i = 0; i <= m; ++i, c = c->next) {
        if (!c || !c->Pw || !euclid(c->Pw, dim, bs->rat, X[i]))
            return 0.0;
        for (int e = 0; e < dim; ++e) {
            if (i == 0 || X[i][e] < lo[e])
                lo[e] = X[i][e];
            if (i == 0 || X[i][e] > hi[e])
                hi[e] = X[i][e];
            C[e] += X[i][e];
        }
    }
    double q = 0.0, len2 = 0.0;
    for (int e = 0; e < dim; ++e) {
        const double d = P[e] < lo[e] ? lo[e] - P[e] : (P[e] > hi[e] ? P[e] - hi[e] : 0.0);
        q += d * d;
        C[e] = C[e] / (m + 1) - P[e];
        len2 += C[e] * C[e];
    }
    *centre = len2;
    double slab = 0.0;
    if (len2 > 0.0) {
        double h = 1e300;
        for (int i = 0; i <= m; ++i) {
            double dot = 0.0;
            for (int e = 0; e < dim; ++e)
                dot += (X[i][e] - P[e]) * C[e];
            h = dot < h ? dot : h;
        }
        if (h > 0.0)
            slab = h * h / len2 * (1.0 - 1e-12);
    }
    *tight = slab > q ? slab : q;
    return q;
}

const ks_cnode *step(const ks_cnode *c, int k)
{
    for (; c && k > 0; --k)
        c = c->next;
    for (; c && k < 0; ++k)
        c = c->prev;
    return c;
}

// The span at bs->node as homogeneous Bezier points into B ((m + 1) dimh
// doubles, dimh = dim + 1 when rational); false when the chain does not
// hold the span.
bool span_bezier(const ks_spline *bs, double *B)
{
    const ks_cnode *span = bs->node;
    if (!span || !span->next || !span->t || !span->next->t || span->t == span->next->t)
        return false;
    const int m = bs->m;
    const int dim = bs->dim;
    const int dimh = KS_BS_DIMH(bs);
    const ks_cnode *first = step(span, -(m - 1));
    const ks_cnode *last = step(span, m);
    if (!first || !last)
        return false;
    double Kw[2 * kClsMaxDeg];
    double H[(kClsMaxDeg + 1) * 4];
    double R[(kClsMaxDeg + 1) * 4];
    double *K = Kw + (m - 1);
    int i = -(m - 1);
    for (const ks_cnode *c = first; c != last->next; c = c->next, ++i) {
        if (!c->t)
            return false;
        K[i] = *c->t;
    }
    int k = 0;
    for (const ks_cnode *c = span; c != last->next; c = c->next, ++k) {
        if (!c->Pw)
            return false;
        double *h = H + k * dimh;
        const double w = bs->rat == 1 ? c->Pw[dim] : 1.0;
        for (int e = 0; e < dim; ++e)
            h[e] = c->Pw[e] * w;
        if (bs->rat)
            h[dim] = c->Pw[dim];
    }
    // Bezier point p is the blossom at (b, .., b, a, .., a) with p times b.
    // The levels with argument b are shared: T holds the table after p of
    // them, and each point finishes a copy of it with m - p levels at a.
    const double a = K[0], b = K[1];
    double *T = H;
    for (int p = 0; p <= m; ++p) {
        const int rows = (m + 1 - p) * dimh;
        for (int x = 0; x < rows; ++x)
            R[x] = T[x];
        for (int s = p; s < m; ++s)
            for (int q = 0; q < m - s; ++q) {
                const double lo = K[q - m + s + 1];
                const double den = K[q + 1] - lo;
                const double alpha = den != 0.0 ? (a - lo) / den : 0.0;
                double *r0 = R + q * dimh;
                const double *r1 = r0 + dimh;
                for (int e = 0; e < dimh; ++e)
                    r0[e] = (1.0 - alpha) * r0[e] + alpha * r1[e];
            }
        for (int e = 0; e < dimh; ++e)
            B[p * dimh + e] = R[e];
        if (p == m)
            break;
        for (int q = 0; q < m - p; ++q) {
            const double lo = K[q - m + p + 1];
            const double den = K[q + 1] - lo;
            const double alpha = den != 0.0 ? (b - lo) / den : 0.0;
            double *r0 = T + q * dimh;
            const double *r1 = r0 + dimh;
            for (int e = 0; e < dimh; ++e)
                r0[e] = (1.0 - alpha) * r0[e] + alpha * r1[e];
        }
    }
    return true;
}

// Bezier points on [0, 1] to power coefficients, in place.
void bezier_to_power(double *B, int m, int dimh)
{
    for (int i = 1; i <= m; ++i)
        for (int k = m; k >= i; --k)
            for (int e = 0; e < dimh; ++e)
                B[k * dimh + e] -= B[(k - 1) * dimh + e];
    double binom = 1.0;
    for (int j = 0; j <= m; ++j) {
        for (int e = 0; e < dimh; ++e)
            B[j * dimh + e] *= binom;
        binom = binom * (m - j) / (j + 1);
    }
}

int set_err(int *err, int value)
{
    if (err)
        *err = value;
    return 0;
}

// The span engine.  cap >= 0 is a squared distance known to be reached by
// the curve: spans whose every point lies farther cannot hold the nearest
// point and are not solved.
int sp_core(ks_spline *bs, ks_cls_cand_fn cand, void *data, const double *P, double *d2,
            double *t, double cap)
{
    double thr = *d2 > -1.0 ? *d2 : -1.0;
    if (cap >= 0.0 && (thr < 0.0 || cap < thr))
        thr = cap;
    PowSpan s;
    s.m = bs->m;
    s.dim = bs->dim;
    s.rat = bs->rat != 0;
    if (!span_bezier(bs, s.c))
        return 0;
    const int dimh = s.dim + (s.rat ? 1 : 0);
    if (thr >= 0.0 && hull_bound(s.c, s.m + 1, s.dim, s.rat ? -1 : 0, P) > thr)
        return 0;
    // The same question with a tighter bound; the slack keeps rounding from
    // dropping a span whose nearest point equals the bound.
    if (thr >= 0.0 && bezier_lower_bound(s.c, s.m, s.dim, s.rat, P) * (1.0 - 1e-12) > thr)
        return 0;
    bezier_to_power(s.c, s.m, dimh);
    double u = 0.0;
    int found;
    if (!cand || cand == ks__cls_point_cand) {
        found = cls_pow_core_any(nullptr, s, cand, data, P, d2, &u);
    } else {
        StackPow w;
        w.build(s);
        found = cls_pow_core_any(&w.bs, s, cand, data, P, d2, &u);
        w.release();
    }
    if (!found)
        return 0;
    const double t0 = *bs->node->t, t1 = *bs->node->next->t;
    double v = t0 + (t1 - t0) * u;
    if (v > t1)
        v = t1;
    *t = v;
    return 1;
}


// ---------------------------------------------------------------- reuse
//
// Hosts ask for many points against one spline.  Each span's Bezier form,
// its control-point box and centroid are kept per thread after the second
// query of a spline, so a query only bounds the spans and solves the few
// that can hold the nearest point.  Records are public and edited in place:
// a table is never trusted by address; every use walks the live chain and
// compares each node, knot pointer, knot and control point bit for bit with
// the copy it keeps.  Spans are found, bounded and converted by the same
// code either way.

// A few tables per thread, so that the splines of a curve asked in turn
// each keep theirs; a spline gets one on its second query among the last
// few, and a table in recent use is never given up for another spline (a
// curve of many splines would only convert them over and over).
constexpr int kTables = 4;
constexpr int kSeen = 8;
constexpr unsigned long kHot = 4;
// One thread-local block, reached once per query.
struct TableSet {
    SpanTable tables[kTables];
    unsigned long used[kTables];
    const ks_spline *seen[kSeen];
    unsigned seen_next;
    unsigned long tick;
    unsigned long answers;
};
thread_local TableSet t_set;

// The dot product of two 3-vectors and the sum of its terms' magnitudes,
// summed in coordinate order.
inline void dot_and_magnitude3(const double *a, const double *b, double *dot, double *mag)
{
    double d = 0.0, g = 0.0;
    for (int e = 0; e < 3; ++e) {
        d += a[e] * b[e];
        g += std::fabs(a[e] * b[e]);
    }
    *dot = d;
    *mag = g;
}

// The point-free terms of a cubic 3-D span's distance derivative and its
// end point (see SpanTable::c3), by the operations foot_poly<3, 3> and
// eval_point<3, 3> apply; false when a coefficient is not finite (the
// general solver then answers, whatever it makes of them).
bool cubic3_terms(const double *c, double *fdot, double *fmag, double *end1)
{
    for (int x = 0; x < 12; ++x)
        if (!std::isfinite(c[x]))
            return false;
    for (int i = 1; i <= 3; ++i) {
        const double *A = c + i * 3;
        for (int j = 0; j < 3; ++j) {
            const double *cj = c + (j + 1) * 3;
            double dot, mag;
            dot_and_magnitude3(A, cj, &dot, &mag);
            fdot[(i - 1) * 3 + j] = dot * (j + 1);
            fmag[(i - 1) * 3 + j] = mag * (j + 1);
        }
    }
    double H[3] = {0, 0, 0};
    for (int i = 3; i >= 0; --i)
        for (int e = 0; e < 3; ++e)
            H[e] = H[e] * 1.0 + c[i * 3 + e];
    for (int e = 0; e < 3; ++e)
        end1[e] = H[e];
    return true;
}

// The split-bound terms of a cubic 3-D span from its Bezier points b (see
// SpanTable::cb); false when one is not finite.
bool cubic3_split_terms(const double *b, double *sg, double (*se)[kSplitLanes], double *z,
                        double *slack)
{
    double Y[4][3], r2 = 0.0;
    for (int e = 0; e < 3; ++e)
        z[e] = 0.25 * (b[e] + b[3 + e] + b[6 + e] + b[9 + e]);
    for (int i = 0; i < 4; ++i) {
        double q = 0.0;
        for (int e = 0; e < 3; ++e) {
            Y[i][e] = b[i * 3 + e] - z[e];
            q += Y[i][e] * Y[i][e];
        }
        r2 = q > r2 ? q : r2;
    }
    // Degree 6: G_k = sum over i + j = k of C(3,i) C(3,j) / C(6,k) Y_i.Y_j,
    // E_k = sum over i of C(3,i) C(3,k-i) / C(6,k) Y_i.
    double g[7], E[3][7];
    for (int k = 0; k <= 6; ++k) {
        double gk = 0.0, ek[3] = {0, 0, 0};
        for (int i = 0; i <= 3; ++i) {
            const int j = k - i;
            if (j < 0 || j > 3)
                continue;
            const double w = kBinom.c[3][i] * kBinom.c[3][j] * kBinom.inv[6][k];
            gk += w * (Y[i][0] * Y[j][0] + Y[i][1] * Y[j][1] + Y[i][2] * Y[j][2]);
            for (int e = 0; e < 3; ++e)
                ek[e] += w * Y[i][e];
        }
        g[k] = gk;
        for (int e = 0; e < 3; ++e)
            E[e][k] = 2.0 * ek[e];
    }
    // One de Casteljau split at 1/2: lanes 0 .. 6 the left half, 7 .. 12
    // the right half but for the shared middle.
    auto split = [](double *c, double *out) {
        out[0] = c[0];
        out[7] = c[6];
        for (int lv = 1; lv <= 6; ++lv) {
            for (int k = 0; k <= 6 - lv; ++k)
                c[k] = 0.5 * (c[k] + c[k + 1]);
            out[lv] = c[0];
            if (lv < 6)
                out[7 + lv] = c[6 - lv];
        }
        for (int x = 13; x < kSplitLanes; ++x)
            out[x] = 0.0;
    };
    split(g, sg);
    for (int x = 13; x < kSplitLanes; ++x)
        sg[x] = HUGE_VAL;
    for (int e = 0; e < 3; ++e)
        split(E[e], se[e]);
    for (int x = 0; x < 13; ++x) {
        if (!std::isfinite(sg[x]))
            return false;
        for (int e = 0; e < 3; ++e)
            if (!std::isfinite(se[e][x]))
                return false;
    }
    // The coefficients' rounding, here and in the query's sums, stays far
    // below this share of r2 + Q.Q (r2 bounds every |Y_i|^2).
    *slack = 2e-13 * r2;
    return std::isfinite(*slack) && std::isfinite(r2);
}

// The nodes a search of bs reads: from m - 1 before node0 to m after the
// start of the last span.  Null when the chain is too short or too long for
// a table, or a node the spans read lacks its knot or control point.
bool table_walk(const ks_spline *bs, const ks_cnode **first, int *count)
{
    const int m = bs->m;
    const ks_cnode *f = step(bs->node0, -(m - 1));
    if (!f)
        return false;
    int n = 0;
    const ks_cnode *last = nullptr; // start of the last span
    for (const ks_cnode *c = bs->node0; c && c != bs->noden && c->next; c = c->next)
        if (c->t != c->next->t)
            last = c;
    if (!last)
        return false;
    const ks_cnode *end = step(last, m);
    if (!end)
        return false;
    for (const ks_cnode *c = f;; c = c->next) {
        if (!c || !c->t || ++n > kTabMaxNodes)
            return false;
        if (c == end)
            break;
    }
    *first = f;
    *count = n;
    return true;
}

// Whether bs has the shape the table copied (the record's own fields, no
// node read): what the caller's point and the table's spans are read by.
inline bool table_shape(const SpanTable &T, const ks_spline *bs)
{
    return T.key == bs && bs->m == T.m && bs->dim == T.dim && bs->rat == T.rat &&
           bs->node0 == T.node0 && bs->noden == T.noden;
}

// The nodes of the table's chain link as copied, each with its knot pointer
// and control point, read node after node from the first.
__attribute__((always_inline)) inline bool table_links_same(const SpanTable &T)
{
    const int nn = T.nnodes;
    for (int i = 0; i < nn; ++i) {
        const ks_cnode *c = T.node[i];
        const bool moved = c->t != T.tp[i] || c->Pw != T.pw[i] ||
                           (i + 1 < nn && c->next != T.node[i + 1]);
        if (moved)
            return false;
    }
    return true;
}

// Every knot and control point the table copied, bit for bit.
bool copies_same_portable(const SpanTable &T)
{
    const int nn = T.nnodes;
    const int dimh = T.dim + (T.rat ? 1 : 0);
    std::uint64_t diff = 0;
    for (int i = 0; i < nn; ++i) {
        std::uint64_t x, y;
        std::memcpy(&x, T.tp[i], sizeof x);
        std::memcpy(&y, &T.tv[i], sizeof y);
        diff |= x ^ y;
    }
    const double *ref = T.pv;
    for (int i = 0; i < T.npw; ++i, ref += dimh)
        for (int e = 0; e < dimh; ++e) {
            std::uint64_t x, y;
            std::memcpy(&x, T.pwl[i] + e, sizeof x);
            std::memcpy(&y, ref + e, sizeof y);
            diff |= x ^ y;
        }
    return diff == 0;
}

// Whether the table's nodes, knots and points are the ones it copied: the
// links first, then the copies.
bool table_same_portable(const SpanTable &T)
{
    return table_links_same(T) && copies_same_portable(T);
}

// Whether the live chain of bs is the one the table copied.  Each node is
// reached only through a link already found the same, so nothing edited
// away is read; the links are compared first (loads that do not wait on
// one another), then every knot and control point bit for bit.
bool table_current(const SpanTable &T, const ks_spline *bs)
{
    if (!table_shape(T, bs))
        return false;
    if (step(bs->node0, -(T.m - 1)) != T.first)
        return false;
    return table_same(T);
}

// table_current for a table of cubic 3-D spans (T.c3) whose shape is
// already known to be that of bs (table_search tests it first).
inline bool table_current_c3(const SpanTable &T, const ks_spline *bs)
{
    if (step(bs->node0, -(T.m - 1)) != T.first)
        return false;
    return table_same3(T);
}

// Copies the chain of bs and converts every span; false (the table left
// empty) when the spline is outside the table's limits, a span is not
// whole, or a weight is not positive.
bool table_build(SpanTable &T, ks_spline *bs)
{
    T.key = nullptr;
    const int m = bs->m, dim = bs->dim;
    if (m < 1 || m > kTabMaxDeg || dim < 1 || dim > 3)
        return false;
    const int dimh = dim + (bs->rat ? 1 : 0);
    const ks_cnode *first = nullptr;
    int nn = 0;
    if (!table_walk(bs, &first, &nn))
        return false;
    T.m = m;
    T.dim = dim;
    T.rat = bs->rat;
    T.node0 = bs->node0;
    T.noden = bs->noden;
    T.first = first;
    T.nnodes = nn;
    const ks_cnode *c = first;
    T.npw = 0;
    T.ntk = 0;
    for (int i = 0; i < nn; ++i, c = c->next) {
        T.node[i] = c;
        T.tp[i] = c->t;
        T.pw[i] = c->Pw;
        T.tv[i] = *c->t;
        if (i == 0 || c->t != T.tkl[T.ntk - 1]) {
            T.tkl[T.ntk] = c->t;
            T.tkv[T.ntk++] = *c->t;
        }
        keep_register_copies(T, i, c, dimh);
        if (c->Pw) {
            T.pwl[T.npw] = c->Pw;
            std::memcpy(T.pv + T.npw * dimh, c->Pw, sizeof(double) * static_cast<size_t>(dimh));
            ++T.npw;
        }
    }
    ks_cnode *keep = bs->node;
    int k = 0;
    bool ok = true;
    bool c3 = m == 3 && dim == 3 && !bs->rat;
    bool cb = true;
    for (ks_cnode *s = bs->node0; ok && s && s != bs->noden && s->next; s = s->next) {
        if (s->t == s->next->t)
            continue;
        if (k >= kTabMaxSpans) {
            ok = false;
            break;
        }
        // The control-point centroid, as the uncached search forms it; a
        // missing point or a weight that is not positive keeps the spline
        // out of the table.
        double C[3] = {0, 0, 0};
        const ks_cnode *q = s;
        for (int i = 0; i <= m; ++i, q = q->next) {
            double X[3];
            if (!q || !q->Pw || !euclid(q->Pw, dim, bs->rat, X)) {
                ok = false;
                break;
            }
            for (int e = 0; e < dim; ++e)
                C[e] += X[e];
        }
        if (!ok)
            break;
        for (int e = 0; e < dim; ++e)
            T.cen[e][k] = C[e] / (m + 1);
        bs->node = s;
        if (!span_bezier(bs, T.bez[k])) {
            ok = false;
            break;
        }
        for (int i = 0; i <= m; ++i) {
            double X[3];
            const double *B = T.bez[k] + i * dimh;
            if (bs->rat) {
                if (!(B[dim] > 0.0)) {
                    ok = false;
                    break;
                }
                for (int e = 0; e < dim; ++e)
                    X[e] = B[e] / B[dim];
            } else {
                for (int e = 0; e < dim; ++e)
                    X[e] = B[e];
            }
            for (int e = 0; e < dim; ++e) {
                if (i == 0 || X[e] < T.blo[e][k])
                    T.blo[e][k] = X[e];
                if (i == 0 || X[e] > T.bhi[e][k])
                    T.bhi[e][k] = X[e];
            }
        }
        std::memcpy(T.pow[k], T.bez[k], sizeof(double) * static_cast<size_t>((m + 1) * dimh));
        bezier_to_power(T.pow[k], m, dimh);
        if (c3)
            c3 = cubic3_terms(T.pow[k], T.fdot[k], T.fmag[k], T.end1[k]);
        if (c3 && cb)
            cb = cubic3_split_terms(T.bez[k], T.sg[k], T.se[k], T.sz[k], &T.sslack[k]);
        if (c3) {
            // The start and the middle of the span from its Bezier points.
            const double *b = T.bez[k];
            for (int e = 0; e < 3; ++e) {
                T.samp[e][kTabSamples * k] = b[e];
                T.samp[e][kTabSamples * k + 1] =
                    0.125 * (b[e] + 3.0 * b[3 + e] + 3.0 * b[6 + e] + b[9 + e]);
            }
        }
        T.st0[k] = *s->t;
        T.st1[k] = *s->next->t;
        T.span[k++] = s;
    }
    bs->node = keep;
    if (!ok || k == 0)
        return false;
    // The fast search reads boxes two at a time: the slots past the last
    // span hold empty boxes (every bound +inf), and its bounds are finite
    // numbers or +inf only when every box and centroid is finite.
    for (int x = k; x < kTabMaxSpans; ++x)
        for (int e = 0; e < 3; ++e) {
            T.blo[e][x] = HUGE_VAL;
            T.bhi[e][x] = -HUGE_VAL;
            for (int j = 0; j < kTabSamples; ++j)
                T.samp[e][kTabSamples * x + j] = HUGE_VAL;
        }
    for (int x = 0; c3 && x < k; ++x)
        for (int e = 0; e < 3; ++e)
            c3 = c3 && std::isfinite(T.blo[e][x]) && std::isfinite(T.bhi[e][x]) &&
                 std::isfinite(T.cen[e][x]);
    T.c3 = c3;
    T.cb = c3 && cb;
    T.edited = false;
    T.nspans = k;
    T.key = bs;
    return true;
}

// The table of bs, built on its second query; null when there is none (the
// uncached search answers).  *built is set when it was built by this call
// (a copy of the live chain, current by construction); otherwise it is yet
// to be proved current (table_search does that before answering).
SpanTable *table_for(ks_spline *bs, bool *built)
{
    TableSet &ts = t_set;
    const unsigned long now = ++ts.tick;
    *built = false;
    int victim = 0;
    for (int i = 0; i < kTables; ++i) {
        SpanTable &T = ts.tables[i];
        if (T.key == bs) {
            ts.used[i] = now;
            return &T;
        }
        if (ts.used[i] < ts.used[victim])
            victim = i;
    }
    bool seen = false;
    for (const ks_spline *s : ts.seen)
        seen = seen || s == bs;
    if (!seen) {
        ts.seen[ts.seen_next++ % kSeen] = bs;
        return nullptr;
    }
    if (ts.tables[victim].key && now - ts.used[victim] < kHot)
        return nullptr;
    ts.used[victim] = now;
    SpanTable &T = ts.tables[victim];
    *built = true;
    return table_build(T, bs) ? &T : nullptr;
}

// The table of bs for a test of the kernels: the one the thread keeps, or
// a copy of bs made now in the least recently used slot.
SpanTable *table_of(ks_spline *bs)
{
    TableSet &ts = t_set;
    int victim = 0;
    for (int i = 0; i < kTables; ++i) {
        if (ts.tables[i].key == bs)
            return &ts.tables[i];
        if (ts.used[i] < ts.used[victim])
            victim = i;
    }
    ts.used[victim] = ++ts.tick;
    SpanTable &T = ts.tables[victim];
    return table_build(T, bs) ? &T : nullptr;
}

// The answer of span k from its local parameter u in [0, 1] and squared
// distance q: the spline's parameter (never past the span's end).
inline double span_param(double t0, double t1, double u)
{
    const double v = t0 + (t1 - t0) * u;
    return v > t1 ? t1 : v;
}
inline void span_answer(const SpanTable &T, int k, double u, double q, double *d2, double *t)
{
    *d2 = q;
    *t = span_param(T.st0[k], T.st1[k], u);
}

// The nearest point of a span of power coefficients c alone, as the span
// engine finds it with no distance known: squared distance and the span's
// local parameter.
bool pow_solve(const double *c, int m, int dim, bool rat, const double *P, double *q, double *u)
{
    PowSpan s;
    s.m = m;
    s.dim = dim;
    s.rat = rat;
    const int dimh = dim + (rat ? 1 : 0);
    std::memcpy(s.c, c, sizeof(double) * static_cast<size_t>((m + 1) * dimh));
    *u = 0.0;
    *q = -2.0;
    return cls_pow_core_any(nullptr, s, ks__cls_point_cand, nullptr, P, q, u);
}

// The nearest point of span k alone: squared distance and spline parameter.
bool table_solve(const SpanTable &T, int k, const double *P, double *d2, double *t)
{
    double u, q;
    if (!pow_solve(T.pow[k], T.m, T.dim, T.rat != 0, P, &q, &u))
        return false;
    span_answer(T, k, u, q, d2, t);
    return true;
}

// The nearest point of a cubic 3-D span from its power coefficients c and
// point-free terms (cubic3_terms): squared distance and the span's local
// parameter.  proof() runs once the divisions that scale the coefficients
// are under way (see table_solve_c3).
template <class Proof>
__attribute__((always_inline)) inline void solve_c3(const double *c, const double *fdot,
                                                    const double *fmag, const double *end1,
                                                    const double *P, double *q_out,
                                                    double *u_out, Proof proof)
{
    // foot_poly<3, 3>: the products of c_0 - P first, then the table's,
    // added to the coefficients and to the scale in the same order.
    double f[6], scale = 0.0;
    {
        const double A[3] = {c[0] - P[0], c[1] - P[1], c[2] - P[2]};
        for (int j = 0; j < 3; ++j) {
            const double *cj = c + (j + 1) * 3;
            double dot, mag;
            dot_and_magnitude3(A, cj, &dot, &mag);
            f[j] = 0.0 + dot * (j + 1);
            scale += mag * (j + 1);
        }
        f[3] = f[4] = f[5] = 0.0;
        const double *fd = fdot, *fm = fmag;
        for (int i = 1; i <= 3; ++i)
            for (int j = 0; j < 3; ++j) {
                f[i + j] += fd[(i - 1) * 3 + j];
                scale += fm[(i - 1) * 3 + j];
            }
    }
    double list[kClsMaxRoots + 2];
    list[0] = 0.0;
    int n = 1;
    double sum = 0.0;
    for (int x = 0; x <= 5; ++x)
        sum += std::fabs(f[x]);
    const bool feet = scale > 0.0 && sum > 64.0 * 6 * KS_tol_mach * scale;
    double b[6];
    if (feet) {
        for (int x = 0; x <= 5; ++x)
            f[x] /= scale;
        to_bernstein<5>(f, 5, b);
    }
    // The proof once the divisions above are under way (its instructions
    // are then taken in while they run, not ahead of them).
    proof();
    if (feet) {
        int r = 0;
        isolate<5>(f, 5, b, 0.0, 1.0, 0, list + 1, &r, kClsMaxRoots - 2, true);
        list[r + 1] = 1.0;
        n = r + 2;
    }
    // cls_pow_core<3, 3> over the candidates.
    double q = 0.0;
    {
        const double d0 = c[0] - P[0], d1 = c[1] - P[1], d2c = c[2] - P[2];
        q = 0.0 + d0 * d0 + d1 * d1 + d2c * d2c;
    }
    double u = 0.0;
    for (int i = 1; i < n; ++i) {
        if (list[i] == list[i - 1])
            continue;
        double X[3];
        if (i == n - 1) {
            X[0] = end1[0];
            X[1] = end1[1];
            X[2] = end1[2];
        } else {
            // eval_point<3, 3>.
            const double x = list[i];
            double H[3] = {0, 0, 0};
            for (int j = 3; j >= 0; --j)
                for (int e = 0; e < 3; ++e)
                    H[e] = H[e] * x + c[j * 3 + e];
            X[0] = H[0];
            X[1] = H[1];
            X[2] = H[2];
        }
        double v = 0.0;
        for (int e = 0; e < 3; ++e) {
            const double d = X[e] - P[e];
            v += d * d;
        }
        if (v < q) {
            q = v;
            u = list[i];
        }
    }
    *q_out = q;
    *u_out = u;
}

// table_solve for a table of cubic 3-D spans with their point-free terms
// (T.c3): the same candidates and the same distances, bit for bit, with
// the products that do not involve P read from the table, the span start
// taken as its first coefficient and its end from the table.
//
// With prove set (a spline whose shape is known to be the table's), the
// table is proved current against it (into *current) once the divisions
// that scale the coefficients are under way: nothing before reads the live
// chain, and the proof's loads then run beside the divisions and the root
// search that wait on them, instead of ahead of all of it.
bool table_solve_c3(const SpanTable &T, int k, const double *P, double *d2, double *t,
                    const ks_spline *prove = nullptr, bool *current = nullptr)
{
    double q = 0.0, u = 0.0;
    solve_c3(T.pow[k], T.fdot[k], T.fmag[k], T.end1[k], P, &q, &u, [&] {
        if (prove)
            *current = table_current_c3(T, prove);
    });
    span_answer(T, k, u, q, d2, t);
    return true;
}

// The split bound of c3 span k (see SpanTable::cb): never above the squared
// distance from P to a point of the span (0 when it comes out negative or
// not a number).
double split_bound3_portable(const SpanTable &T, int k, const double *P)
{
    const double *z = T.sz[k];
    const double q0 = P[0] - z[0], q1 = P[1] - z[1], q2 = P[2] - z[2];
    double least = HUGE_VAL;
    for (int x = 0; x < 13; ++x) {
        const double v = T.sg[k][x] - ((q0 * T.se[k][0][x] + q1 * T.se[k][1][x]) + q2 * T.se[k][2][x]);
        least = v < least ? v : least;
    }
    return split_bound3_finish(least, q0, q1, q2, T.sslack[k]);
}

// Squared distance from P to the control-point centroid of span k.
double span_centre2(const SpanTable &T, int k, const double *P)
{
    double c2 = 0.0;
    for (int e = 0; e < T.dim; ++e) {
        const double c = T.cen[e][k] - P[e];
        c2 += c * c;
    }
    return c2;
}

int lowest_bit(std::uint32_t x)
{
#if defined(__GNUC__)
    return __builtin_ctz(x);
#else
    int k = 0;
    for (; !(x & 1u); x >>= 1)
        ++k;
    return k;
#endif
}

// For a c3 table and a finite P (see table_search): the box bound of every
// span into tight, the same bits as the scalar sweep's; and, as bits, the
// spans whose box is no farther than the sample point nearest P (span 0
// alone should rounding leave none).
//
// box_gap: the register roads take a coordinate's gap to a box [lo, hi] as
// P clamped to the box less P, three operations where the scalar sweep's
// (lo - P > 0 ? lo - P : 0) + (P - hi > 0 ? P - hi : 0) takes five, with
// the same square: rounding to nearest is symmetric, so hi - P is exactly
// -(P - hi); at most one of the two terms is positive (lo <= hi, and a
// difference of finite doubles is positive only when it is exactly so);
// inside the box both give a zero (of either sign); and the empty boxes
// past the last span (lo = +inf, hi = -inf) give +inf either way, P being
// finite.  They read the boxes and samples in aligned steps.
std::uint32_t box_sweep3_portable(const SpanTable &T, const double *P, double *tight)
{
    const int n = T.nspans;
    for (int k = 0; k < n; ++k) {
        double q = 0.0;
        for (int e = 0; e < 3; ++e) {
            const double a = T.blo[e][k] - P[e], b = P[e] - T.bhi[e][k];
            const double d = (a > 0.0 ? a : 0.0) + (b > 0.0 ? b : 0.0);
            q = e == 0 ? d * d : q + d * d;
        }
        tight[k] = q;
    }
    double least = HUGE_VAL;
    for (int j = 0; j < kTabSamples * n; ++j) {
        double q = 0.0;
        for (int e = 0; e < 3; ++e) {
            const double d = T.samp[e][j] - P[e];
            q = e == 0 ? d * d : q + d * d;
        }
        least = q < least ? q : least;
    }
    std::uint32_t close = 0;
    for (int k = 0; k < n; ++k)
        close |= static_cast<std::uint32_t>(!(tight[k] > least)) << k;
    return close ? close : 1u;
}

// The spans other than the probe whose bound is not beyond best (a NaN
// kept, as the scalar test keeps it), as bits.  The probe's distance is
// best, and the cap made of it is never below it (nor a number when it is
// not), so a bound not beyond best is not beyond the cap either: the
// spans kept are those of both tests.
std::uint32_t kept_spans3_portable(const double *tight, int n, int probe, double best)
{
    std::uint32_t keep = 0;
    for (int k = 0; k < n; ++k)
        keep |= static_cast<std::uint32_t>(!(tight[k] > best)) << k;
    return keep & span_bits(n) & ~(static_cast<std::uint32_t>(1) << probe);
}

// The plain nearest point from a table.  The spans that can hold it are
// solved each on its own; the one with the smallest distance wins, which is
// the answer of the search in bound order unless two spans reach exactly
// the same distance -- then (and when nothing is found) 0 is returned with
// *decided false, and the search in bound order answers.  -1 (with
// *decided false) tells that this search would find nothing either (see the
// end).
//
// With prove set, the table is first proved current against the live chain
// of bs, and nothing is answered from it otherwise: *stale is set and 0
// returned, nothing written.  Until the proof, only the table's own copies
// are read (never a node it keeps), so the search may run ahead of it.
int table_search(const SpanTable &T, ks_spline *bs, const double *P, double *d2, double *t,
                 bool *decided, bool prove, bool *stale)
{
    *decided = false;
    *stale = false;
    // P holds as many coordinates as bs has, which the table may not have
    // until its shape is known to be that of bs.
    if (prove && !table_shape(T, bs)) {
        *stale = true;
        return 0;
    }
    const int n = T.nspans, dim = T.dim;
    double tight[kTabMaxSpans];
    int probe = 0;
    // Cubic 3-D tables and a finite P take the sweep several spans a step,
    // and the probe is chosen by the samples and split bounds (below).  The
    // answer does not depend on the probe: every span that can hold a point
    // as near as the best is solved, and exact ties go to the search in
    // bound order.
    const bool fast = T.c3 && std::isfinite(P[0]) && std::isfinite(P[1]) && std::isfinite(P[2]);
    const bool wide = wide_road();
    // Split bounds already formed (bit k of known), kept for the pruning.
    double lbs[kTabMaxSpans];
    std::uint32_t known = 0;
    if (fast) {
        std::uint32_t near = box_sweep3(T, P, tight, wide);
        probe = lowest_bit(near);
        if (T.cb) {
            // The nearest sample is a point of the curve, so mostly the
            // answer lies in a span whose box is no farther (near): of
            // those the one with the least split bound holds it about 98
            // times in 100 (the span of the nearest sample 73).
            known = near;
            for (int k = probe;;) {
                lbs[k] = split_bound3(T, k, P, wide);
                if (lbs[k] < lbs[probe])
                    probe = k;
                near &= near - 1;
                if (!near)
                    break;
                k = lowest_bit(near);
            }
        }
    } else {
        // The Bezier points lie in the hull of the control points, so their
        // box bounds the span at least as tightly.  All spans in one sweep
        // per coordinate (the box never holds both signs of a gap, so the
        // sum of the two clipped gaps is the one that is there).
        {
            const double p = P[0];
            const double *lo = T.blo[0], *hi = T.bhi[0];
            for (int k = 0; k < n; ++k) {
                const double a = lo[k] - p, b = p - hi[k];
                const double d = (a > 0.0 ? a : 0.0) + (b > 0.0 ? b : 0.0);
                tight[k] = d * d;
            }
        }
        for (int e = 1; e < dim; ++e) {
            const double p = P[e];
            const double *lo = T.blo[e], *hi = T.bhi[e];
            for (int k = 0; k < n; ++k) {
                const double a = lo[k] - p, b = p - hi[k];
                const double d = (a > 0.0 ? a : 0.0) + (b > 0.0 ? b : 0.0);
                tight[k] += d * d;
            }
        }
        // First the span whose Bezier box lies nearest, the nearest
        // centroid among equals: it mostly holds the answer, and the
        // distance it reaches prunes the others.
        double probe_c2 = -1.0;
        for (int k = 1; k < n; ++k) {
            if (tight[k] < tight[probe]) {
                probe = k;
                probe_c2 = -1.0;
            } else if (tight[k] == tight[probe]) {
                if (probe_c2 < 0.0)
                    probe_c2 = span_centre2(T, probe, P);
                const double c2 = span_centre2(T, k, P);
                if (c2 < probe_c2) {
                    probe = k;
                    probe_c2 = c2;
                }
            }
        }
    }

    const bool c3 = T.c3;
    double pd2 = 0.0, pt = 0.0;
    // The proof: in the probe's solve for cubic 3-D tables and a finite P
    // (see table_solve_c3), unless the table was found edited lately;
    // before that solve otherwise.  What came before read only the table's
    // own copies and P.
    const bool late = prove && fast && !T.edited;
    bool current = true;
    if (prove && !late)
        current = table_current(T, bs);
    if (!current) {
        *stale = true;
        return 0;
    }
    // Set by the probe's solve when the proof is made there.
    current = !late;
    const bool solved = c3 ? table_solve_c3(T, probe, P, &pd2, &pt, late ? bs : nullptr, &current)
                           : table_solve(T, probe, P, &pd2, &pt);
    if (!current) {
        *stale = true;
        return 0;
    }
    if (!solved)
        return 0;
    double best = pd2, bt = pt;
    int win = probe, ties = 0;
    // The other spans whose box is not beyond that distance, nearest box
    // first: the distances they reach prune the later ones, and the walk
    // stops at the first box beyond the best distance.
    int order[kTabMaxSpans];
    int nc = 0;
    if (fast) {
        std::uint32_t keep = kept_spans3(tight, n, probe, best, wide);
        for (; keep; keep &= keep - 1) {
            const int k = lowest_bit(keep);
            int i = nc++;
            for (; i > 0 && tight[order[i - 1]] > tight[k]; --i)
                order[i] = order[i - 1];
            order[i] = k;
        }
    } else {
        double p2 = 0.0;
        for (int e = 0; e < dim; ++e)
            p2 += P[e] * P[e];
        // Slack for the rounding of the bounds against this distance.
        const double cap = pd2 * (1.0 + 1e-9) + 1e-12 * (1.0 + p2);
        for (int k = 0; k < n; ++k) {
            if (k == probe || tight[k] > cap || tight[k] > best)
                continue;
            int i = nc++;
            for (; i > 0 && tight[order[i - 1]] > tight[k]; --i)
                order[i] = order[i - 1];
            order[i] = k;
        }
    }
    for (int i = 0; i < nc; ++i) {
        const int k = order[i];
        if (tight[k] > best)
            break;
        double lb;
        if (known >> k & 1) {
            lb = lbs[k];
        } else if (fast && T.cb) {
            lb = split_bound3(T, k, P, wide);
        } else {
            lb = T.m == 3 && dim == 3 && !T.rat
                     ? bezier_lower_bound<3, 3>(T.bez[k], 3, 3, false, P)
                     : bezier_lower_bound(T.bez[k], T.m, dim, T.rat != 0, P);
        }
        if (lb * (1.0 - 1e-12) > best)
            continue;
        double q = 0.0, u = 0.0;
        if (!(c3 ? table_solve_c3(T, k, P, &q, &u) : table_solve(T, k, P, &q, &u)))
            continue;
        if (q < best) {
            best = q;
            bt = u;
            win = k;
            ties = 0;
        } else if (q == best) {
            ++ties;
        }
    }
    // Mostly decided: the rest is the rare case of ties or a distance
    // already reached, kept out of the way of the common one.
    if (__builtin_expect(ties > 0 || (*d2 > -1.0 && !(best < *d2)), 0)) {
        // -1 for a one-span table whose best is a number no nearer than the
        // distance already reached: every candidate the uncached search
        // would weigh is one of those (the same span, points and sums), none
        // strictly nearer, so it would accept none.
        return T.nspans == 1 && ties == 0 && *d2 > -1.0 && best >= *d2 ? -1 : 0;
    }
    *decided = true;
    ++t_set.answers;
    *d2 = best;
    *t = bt;
    bs->node = T.span[win];
    return 1;
}

} // namespace

int ks__cls_point_cand(ks_spline *, void *, double **) { return -1; }

int ks__cls_one_span_read(ks_spline *bs, ks__cls_one_span *S)
{
    S->bs = nullptr;
    if (!bs || !bs->node0 || !bs->noden || bs->rat || bs->dim != 3 || bs->m < 1 ||
        bs->m > kTabMaxDeg || !within_limits(bs->m, bs->dim, false))
        return 0;
    const int m = bs->m;
    // One span by the knot pointers, as the table and the uncached search
    // count spans; it must be the first.
    ks_cnode *span = nullptr;
    int spans = 0;
    int steps = 0;
    for (ks_cnode *c = bs->node0; c && c != bs->noden; c = c->next) {
        if (!c->next || ++steps > kTabMaxNodes)
            return 0;
        if (c->t == c->next->t)
            continue;
        if (++spans == 1)
            span = c;
    }
    if (spans != 1 || span != bs->node0 || !span->t || !span->next || !span->next->t)
        return 0;
    // The control points of the span, finite, and their centroid and box
    // finite: the table then takes its cubic road.
    double C[3] = {0, 0, 0};
    const ks_cnode *q = span;
    for (int i = 0; i <= m; ++i, q = q->next) {
        if (!q || !q->Pw)
            return 0;
        for (int e = 0; e < 3; ++e) {
            if (!std::isfinite(q->Pw[e]))
                return 0;
            C[e] += q->Pw[e];
        }
    }
    for (int e = 0; e < 3; ++e)
        if (!std::isfinite(C[e] / (m + 1)))
            return 0;
    ks_cnode *keep = bs->node;
    bs->node = span;
    const bool ok = span_bezier(bs, S->pow);
    bs->node = keep;
    if (!ok)
        return 0;
    for (int x = 0; x < (m + 1) * 3; ++x)
        if (!std::isfinite(S->pow[x]))
            return 0;
    bezier_to_power(S->pow, m, 3);
    if (m == 3) {
        if (!cubic3_terms(S->pow, S->fdot, S->fmag, S->end1))
            return 0;
    } else {
        for (int x = 0; x < (m + 1) * 3; ++x)
            if (!std::isfinite(S->pow[x]))
                return 0;
    }
    S->m = m;
    S->c3 = m == 3;
    S->span = span;
    S->t0 = *span->t;
    S->t1 = *span->next->t;
    S->bs = bs;
    return 1;
}

int ks__cls_one_span_point(const ks__cls_one_span *S, ks_spline *bs, const double *P, double *t)
{
    if (!S->bs || S->bs != bs || !std::isfinite(P[0]) || !std::isfinite(P[1]) ||
        !std::isfinite(P[2]))
        return 0;
    double q = 0.0, u = 0.0;
    if (S->c3)
        solve_c3(S->pow, S->fdot, S->fmag, S->end1, P, &q, &u, [] {});
    else if (!pow_solve(S->pow, S->m, 3, false, P, &q, &u))
        return 0;
    *t = span_param(S->t0, S->t1, u);
    bs->node = S->span;
    return 1;
}

void ks__cls_span_table_clear()
{
    TableSet &ts = t_set;
    for (int i = 0; i < kTables; ++i) {
        ts.tables[i].key = nullptr;
        ts.used[i] = 0;
    }
    for (const ks_spline *&s : ts.seen)
        s = nullptr;
}

unsigned long ks__cls_span_table_answers() { return t_set.answers; }

int ks__cls_wide(int on)
{
#if KS_CLS_WIDE
    return ks::set_wide_form(g_cls_wide, on);
#else
    (void)on;
    return 0;
#endif
}

int ks__cls_fixed_shapes(int on)
{
    return g_cls_fixed.exchange(on != 0) ? 1 : 0;
}

int ks__cls_kernels(ks_spline *bs, const double *P, int probe, double best, int form,
                    ks__cls_kernel_out *out)
{
    if (!bs || !P || !out || form < 0 || form > 2)
        return 0;
#if !defined(__SSE2__)
    if (form == 1)
        return 0;
#endif
#if KS_CLS_WIDE
    if (form == 2 && !ks::cpu_has_avx2())
        return 0;
#else
    if (form == 2)
        return 0;
#endif
    const SpanTable *T = table_of(bs);
    if (!T)
        return -1;
    const int n = T->nspans;
    out->spans = n;
    out->sweep = T->c3 && std::isfinite(P[0]) && std::isfinite(P[1]) && std::isfinite(P[2]);
    out->split = out->sweep && T->cb;
    out->same = out->same3 = -1;
    out->close = out->kept = 0;
    // The register forms write the bounds of the empty slots past the last
    // span as well: room for all of them.
    double tight[kTabMaxSpans];
    const bool keep = probe >= 0 && probe < n;
    if (out->sweep) {
        if (form == 0) {
            out->close = box_sweep3_portable(*T, P, tight);
            out->kept = keep ? kept_spans3_portable(tight, n, probe, best) : 0;
        }
#if defined(__SSE2__)
        if (form == 1) {
            out->close = box_sweep3_sse2(*T, P, tight);
            out->kept = keep ? kept_spans3_sse2(tight, n, probe, best) : 0;
        }
#endif
#if KS_CLS_WIDE
        if (form == 2) {
            out->close = box_sweep3_avx2(*T, P, tight);
            out->kept = keep ? kept_spans3_avx2(tight, n, probe, best) : 0;
        }
#endif
        for (int k = 0; k < n; ++k)
            out->tight[k] = tight[k];
    }
    for (int k = 0; out->split && k < n; ++k) {
        double lb = 0.0;
        if (form == 0)
            lb = split_bound3_portable(*T, k, P);
#if defined(__SSE2__)
        if (form == 1)
            lb = split_bound3_sse2(*T, k, P);
#endif
#if KS_CLS_WIDE
        if (form == 2)
            lb = split_bound3_avx2(*T, k, P);
#endif
        out->bound[k] = lb;
    }
    // The proofs read the live chain through the table's copies, only once
    // the record's shape and first node are found as copied.
    const bool three = T->dim + (T->rat ? 1 : 0) == 3;
    if (!table_shape(*T, bs) || step(bs->node0, -(T->m - 1)) != T->first) {
        out->same = 0;
        out->same3 = three ? 0 : -1;
        return 1;
    }
    if (form == 0) {
        out->same = table_same_portable(*T);
        if (three)
            out->same3 = table_same_portable(*T);
    }
#if defined(__SSE2__)
    if (form == 1)
        out->same = table_links_same(*T) && copies_same_sse2(*T);
#endif
#if KS_CLS_WIDE
    if (form == 1 && three)
        out->same3 = table_same3_sse2(*T);
    if (form == 2 && three)
        out->same3 = table_same3_avx2(*T);
#endif
    return 1;
}

int ks__cls_kept_spans(const double *tight, int n, int probe, double best, int form,
                       unsigned *kept)
{
    if (!tight || !kept || n < 1 || n > kTabMaxSpans || probe < 0 || probe >= n)
        return 0;
    // The register forms read whole steps of bounds: the slots past n hold
    // NaN, which they must leave out as the portable form does.
    double t[kTabMaxSpans];
    for (int k = 0; k < kTabMaxSpans; ++k)
        t[k] = k < n ? tight[k] : std::nan("");
    if (form == 0) {
        *kept = kept_spans3_portable(t, n, probe, best);
        return 1;
    }
#if defined(__SSE2__)
    if (form == 1) {
        *kept = kept_spans3_sse2(t, n, probe, best);
        return 1;
    }
#endif
#if KS_CLS_WIDE
    if (form == 2 && ks::cpu_has_avx2()) {
        *kept = kept_spans3_avx2(t, n, probe, best);
        return 1;
    }
#endif
    return 0;
}

int ks__cls_sign_bits(const double *b, int form, unsigned *neg, unsigned *zeros)
{
    if (!b || !neg || !zeros)
        return 0;
    std::uint32_t n = 0, z = 0;
    if (form == 0) {
        sign_bits_portable(b, 5, &n, &z);
#if defined(__SSE2__)
    } else if (form == 1) {
        sign_bits6_sse2(b, &n, &z);
#endif
    } else {
        return 0;
    }
    *neg = n;
    *zeros = z;
    return 1;
}

int ks__cls_foot_cand(ks_spline *pw, void *data, double **roots)
{
    ks__cls_foot_data *fd = static_cast<ks__cls_foot_data *>(data);
    const double range[2] = {0.0, 1.0};
    const int n = ks_prp_pow(fd->Q, pw, range, fd->roots);
    *roots = fd->roots;
    if (n == -1)
        return -1;
    return n < 0 ? 0 : n;
}

extern "C" {

int ks_prp_pow(const double *P, ks_spline *pw, const double range[2], double *roots)
{
    if (!P || !pw || !range || !roots)
        return -2;
    if (ks_q_bs_prc(pw)) {
        // The exact curve's own feet, the range read as fractions of the
        // knot range.
        if (!pw->node0 || !pw->node0->t || !pw->noden || !pw->noden->t)
            return -2;
        const double a = *pw->node0->t, b = *pw->noden->t;
        if (!(b > a))
            return -2;
        const int n = ks_prp_prc(P, pw, a + range[0] * (b - a), a + range[1] * (b - a), roots, 99);
        for (int i = 0; i < n; ++i)
            roots[i] = (roots[i] - a) / (b - a);
        return n;
    }
    PowSpan s;
    if (!read_pow(pw, s))
        return -2;
    double lo = range[0], hi = range[1];
    double a = 0.0, b = 1.0;
    const bool own_knots = pw->ctype == KS_POWER;
    if (own_knots) {
        if (!pw->node0 || !pw->node0->t || !pw->noden || !pw->noden->t)
            return -2;
        a = *pw->node0->t;
        b = *pw->noden->t;
        if (!(b > a))
            return -2;
        lo = (lo - a) / (b - a);
        hi = (hi - a) / (b - a);
    }
    const int n = feet(s, P, lo, hi, roots);
    if (own_knots)
        for (int i = 0; i < n; ++i)
            roots[i] = a + (b - a) * roots[i];
    return n;
}

int ks_cls_pow(ks_spline *pw, ks_cls_cand_fn cand, void *data, const double *P, double *d2,
               double *t)
{
    if (!pw || !P || !d2 || !t)
        return 0;
    PowSpan s;
    if (!read_pow(pw, s))
        return 0;
    return cls_pow_core(pw, s, cand, data, P, d2, t);
}

int ks_cls_pt_pow(ks_spline *pw, const double *P, double *t)
{
    double d2 = -2.0;
    return ks_cls_pow(pw, ks__cls_point_cand, nullptr, P, &d2, t);
}

int ks_cls_pt_powab(ks_spline *pw, const double *P, double *t)
{
    if (!pw || !P || !t || !pw->node0 || !pw->node0->t || !pw->noden || !pw->noden->t)
        return 0;
    const double a = *pw->node0->t, b = *pw->noden->t;
    if (ks_q_bs_prc(pw)) {
        // The first foot of the exact curve, not compared with the ends.
        double root = 0.0;
        if (ks_prp_prc(P, pw, a, b, &root, 1) < 1)
            return 0;
        *t = root;
        return 1;
    }
    // The coefficients are read in the span's normalised parameter whatever
    // its knots, so the spline itself need not be touched.
    PowSpan s;
    if (!read_pow(pw, s))
        return 0;
    double d2 = -2.0, u = 0.0;
    if (!cls_pow_core(pw, s, ks__cls_point_cand, nullptr, P, &d2, &u))
        return 0;
    *t = a + (b - a) * u;
    return 1;
}

int ks_cls_sp(ks_spline *bs, ks_cls_cand_fn cand, void *data, const double *P, double *d2,
              double *t, int *err)
{
    set_err(err, 0);
    if (!bs || !P || !d2 || !t)
        return 0;
    if (bs->m < 1 || !within_limits(bs->m, bs->dim, bs->rat != 0))
        return set_err(err, 1);
    return sp_core(bs, cand, data, P, d2, t, -2.0);
}

int ks_cls_bs(ks_spline *bs, ks_cls_cand_fn cand, void *data, const double *P, double *d2,
              double *t, int *err)
{
    set_err(err, 0);
    if (!bs || !P || !d2 || !t || !bs->node0 || !bs->noden)
        return 0;
    if (bs->m < 1 || !within_limits(bs->m, bs->dim, bs->rat != 0))
        return set_err(err, 1);
    if (!cand || cand == ks__cls_point_cand) {
        bool built = false;
        if (SpanTable *T = table_for(bs, &built)) {
            bool decided = false, stale = false;
            int found = table_search(*T, bs, P, d2, t, &decided, !built, &stale);
            if (stale) {
                // Edited since it was copied: copied afresh, and its next
                // query proves it before anything else.
                T->key = nullptr;
                if (table_build(*T, bs)) {
                    T->edited = true;
                    found = table_search(*T, bs, P, d2, t, &decided, false, &stale);
                }
            } else if (!built) {
                T->edited = false;
            }
            if (decided)
                return found;
            // The uncached search would find nothing either; all it could
            // change is the spline's span cursor, set to the span it
            // solves, which it already names then.
            if (found < 0 && !stale && bs->node == T->span[0])
                return 0;
        }
    }
    // The non-empty spans, each named by the last node of its run of knots.
    long long count = 0;
    for (const ks_cnode *c = bs->node0; c && c != bs->noden && c->next; c = c->next)
        if (c->t != c->next->t)
            ++count;
    if (count == 0)
        return 0;
    if (count > 0x7fffffff / 32)
        return set_err(err, 1);
    const int n = static_cast<int>(count);
    ks_cnode *stack_nodes[10];
    double stack_bound[3 * 10];
    int stack_idx[10];
    ks_cnode **nodes = stack_nodes;
    double *bound = stack_bound;
    int *idx = stack_idx;
    void *block = nullptr;
    const size_t bytes =
        static_cast<size_t>(n) * (sizeof(ks_cnode *) + 3 * sizeof(double) + sizeof(int));
    if (n > 10) {
        block = ks_al_mem(bytes);
        if (!block)
            return set_err(err, 1);
        bound = static_cast<double *>(block);
        nodes = reinterpret_cast<ks_cnode **>(bound + 3 * n);
        idx = reinterpret_cast<int *>(nodes + n);
    }
    double *tight = bound + n, *centre = bound + 2 * n;
    int k = 0, probe = 0;
    for (ks_cnode *c = bs->node0; c && c != bs->noden && c->next; c = c->next) {
        if (c->t == c->next->t)
            continue;
        nodes[k] = c;
        bound[k] = span_bound(bs, c, P, &tight[k], &centre[k]);
        if (centre[k] < centre[probe])
            probe = k;
        ++k;
    }
    ks_heap_sort_dk(bound, idx, n);
    // For the plain nearest point, first solve the span whose control points
    // lie nearest on average, aside: the distance it reaches caps the
    // nearest one, so every span whose bound lies beyond it is skipped
    // unsolved.  Only spans that cannot hold the winner are skipped, so the
    // answer is that of the search in bound order alone.
    double cap = -2.0;
    // The probe's own answer, reused when the search reaches its span: the
    // candidates do not depend on the bound, so solving it again would
    // accept exactly the same point.
    double pd2 = -2.0, pt = 0.0;
    bool probed = false;
    if (n > 1 && (!cand || cand == ks__cls_point_cand)) {
        bs->node = nodes[probe];
        if (sp_core(bs, cand, data, P, &pd2, &pt, -2.0)) {
            probed = true;
            // Slack for the rounding of the bounds against this distance.
            double p2 = 0.0;
            for (int e = 0; e < bs->dim; ++e)
                p2 += P[e] * P[e];
            cap = pd2 * (1.0 + 1e-9) + 1e-12 * (1.0 + p2);
        }
    }
    ks_cnode *winner = nullptr;
    for (int i = 0; i < n; ++i) {
        const int j = idx[i];
        if (*d2 > -1.0 && bound[j] > *d2)
            break;
        // A span whose every point lies farther than a distance already
        // reached (or strictly farther than the best accepted one) cannot
        // win; it is dropped before any conversion.
        if (cap >= 0.0 && tight[j] > cap)
            continue;
        if (*d2 > -1.0 && tight[j] > *d2)
            continue;
        bs->node = nodes[j];
        if (probed && j == probe) {
            if (*d2 < -1.0 || pd2 < *d2) {
                *d2 = pd2;
                *t = pt;
                winner = nodes[j];
            }
            continue;
        }
        if (sp_core(bs, cand, data, P, d2, t, cap))
            winner = nodes[j];
    }
    if (block)
        ks_dal_mem(&block, bytes);
    if (!winner)
        return 0;
    bs->node = winner;
    return 1;
}

int ks_cls_pt_bs(ks_spline *bs, const double *P, double *t, int *err)
{
    double d2 = -2.0;
    return ks_cls_bs(bs, ks__cls_point_cand, nullptr, P, &d2, t, err);
}

int ks_cls_nrm_bs(ks_spline *bs, const double *Q, const double *P, double *t, int *err)
{
    if (!bs || !Q)
        return set_err(err, 0);
    ks__cls_foot_data fd;
    fd.Q = Q;
    fd.dim = bs->dim;
    double d2 = -2.0;
    return ks_cls_bs(bs, ks__cls_foot_cand, &fd, P, &d2, t, err);
}

} // extern "C"
