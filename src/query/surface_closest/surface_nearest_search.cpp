// The global nearest point over Bezier bispans: see surface_nearest_internal.h.
#include "query/surface_closest/surface_nearest_internal.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "numerics/binomial_internal.h"
#include "core/tolerance.h"

#include "query/surface_closest/surface_nearest_search_sse2_internal.h"

namespace ks {
namespace nearest {
namespace {

// Largest nets: N of degree (2m, 2n), Gu of degree (3m - 1, 3n) when
// rational.
constexpr int kSide = 3 * kMaxDegree + 1;
constexpr int kGrid = kSide * kSide;
constexpr int kMaxDepth = 44;     // splits below a bispan (both directions)
constexpr int kMaxDepth1 = 40;    // splits below a side
constexpr int kStack = 2 * kMaxDepth + 8;
constexpr int kWorkLimit = 6000;  // rectangles and intervals per query
// Rectangles and intervals after which a query settles for a share of the
// distance tolerance (see no_nearer).  Ordinary queries end well before it,
// with exact proofs; the share keeps near ties (a point on the axis of a
// torus) as close to the least distance as the full search brings them.
constexpr int kSettleWork = 200;
constexpr double kSettleShare = 1e-4;
// Past kSettleWork a query also settles for the rounding of its nets when
// that is at most this share of the best squared distance (see no_nearer).
constexpr double kRelSettleShare = 1e-9;
// Rectangles after which a piece that would be split is first tested for a
// combination of its gradient nets of one sign (see combination_one_sign).
constexpr int kValleyWork = 64;
// Nets of one rectangle (N, w, Gu, Gv) at most, and the room for those of
// pending rectangles.
constexpr int kMaxEntry = 2 * kGrid + 2 * (2 * kMaxDegree + 1) * (2 * kMaxDegree + 1);
constexpr int kArena = 6144;
// Coefficients of one net of the bispan's own degrees.
constexpr int kCnt = (kMaxDegree + 1) * (kMaxDegree + 1);
// A bispan whose rounding bound exceeds this share of the best squared
// distance cannot settle on its point-free nets once a query has run past
// kSettleWork: it is searched again on nets formed per piece (see
// fine_piece), whose bounds shrink with the piece.
constexpr double kSwampShare = 1e-6;
constexpr double kEps = 2.220446049250313e-16;
// Rounding of a product net of nets of the degrees here, relative to the
// product of the magnitudes (at most a few hundred terms a coefficient).
constexpr double kProdRound = 256.0 * kEps;

// ------------------------------------------------------------ Bernstein nets

// Nets are row-major along u: coefficient (i, j) of a net of degrees
// (a, b) at j * (a + 1) + i.

// row j2 of acc (stride w from base) += xv times row j2 of y (A2 + 1 wide),
// j2 = 0 .. b2.
template <int A2>
inline void add_rows(double *base, int w, const double *y, int b2, double xv)
{
    for (int j2 = 0; j2 <= b2; ++j2) {
        double *row = base + j2 * w;
        const double *yr = y + j2 * (A2 + 1);
        for (int i2 = 0; i2 <= A2; ++i2)
            row[i2] += xv * yr[i2];
    }
}

// acc (degrees (a1 + a2, b1 + b2), scaled by the binomials of its degrees)
// += f * x * y, with x (a1, b1) and y (a2, b2) nets of stride xs, ys
// between coefficients.
void product_scaled(const double *x, int xs, int a1, int b1, const double *y, int ys, int a2,
                    int b2, double f, double *acc)
{
    const int A = a1 + a2;
    double ys_scaled[kGrid];
    for (int j = 0; j <= b2; ++j)
        for (int i = 0; i <= a2; ++i)
            ys_scaled[j * (a2 + 1) + i] =
                y[(j * (a2 + 1) + i) * ys] * binom(a2, i) * binom(b2, j);
    // Each coefficient of acc takes one term per (i1, j1), in the order of
    // (j1, i1): the inner loops may run in any order, and run with a fixed
    // length for the small degrees.
    for (int j1 = 0; j1 <= b1; ++j1)
        for (int i1 = 0; i1 <= a1; ++i1) {
            const double xv = f * x[(j1 * (a1 + 1) + i1) * xs] * binom(a1, i1) * binom(b1, j1);
            if (xv == 0.0)
                continue;
            double *base = acc + j1 * (A + 1) + i1;
            switch (a2) {
            case 1: add_rows<1>(base, A + 1, ys_scaled, b2, xv); break;
            case 2: add_rows<2>(base, A + 1, ys_scaled, b2, xv); break;
            case 3: add_rows<3>(base, A + 1, ys_scaled, b2, xv); break;
            default:
                for (int j2 = 0; j2 <= b2; ++j2) {
                    double *row = base + j2 * (A + 1);
                    const double *yr = ys_scaled + j2 * (a2 + 1);
                    for (int i2 = 0; i2 <= a2; ++i2)
                        row[i2] += xv * yr[i2];
                }
            }
        }
}

// acc (degrees (2a, 2b), scaled) += x * x for a net x of degrees (a, b):
// each pair of coefficients once.
template <int FA = 0, int FB = 0>
void square_scaled_t(const double *x, int a_rt, int b_rt, double *acc)
{
    const int a = FA ? FA : a_rt, b = FA ? FB : b_rt;
    const int A = 2 * a, cnt = (a + 1) * (b + 1);
    double xs[kGrid];
    for (int j = 0; j <= b; ++j)
        for (int i = 0; i <= a; ++i)
            xs[j * (a + 1) + i] = x[j * (a + 1) + i] * binom(a, i) * binom(b, j);
    // Pairs (q1, q2 > q1) in row-major order of both, as one running index
    // would visit them: the rest of q1's row, then the whole rows below.
    (void)cnt;
    for (int j1 = 0; j1 <= b; ++j1)
        for (int i1 = 0; i1 <= a; ++i1) {
            const double x1 = xs[j1 * (a + 1) + i1];
            acc[(2 * j1) * (A + 1) + 2 * i1] += x1 * x1;
            const double x2 = 2.0 * x1;
            {
                double *row = acc + (2 * j1) * (A + 1) + i1;
                const double *xr = xs + j1 * (a + 1);
                for (int i2 = i1 + 1; i2 <= a; ++i2)
                    row[i2] += x2 * xr[i2];
            }
            for (int j2 = j1 + 1; j2 <= b; ++j2) {
                double *row = acc + (j1 + j2) * (A + 1) + i1;
                const double *xr = xs + j2 * (a + 1);
                for (int i2 = 0; i2 <= a; ++i2)
                    row[i2] += x2 * xr[i2];
            }
        }
}

// The same with loops of fixed length for the common degrees.
void square_scaled(const double *x, int a, int b, double *acc)
{
    if (a == 3 && b == 3)
        square_scaled_t<3, 3>(x, a, b, acc);
    else if (a == 2 && b == 2)
        square_scaled_t<2, 2>(x, a, b, acc);
    else
        square_scaled_t(x, a, b, acc);
}

// Divides a scaled accumulation by the binomials of its degrees.
void unscale(double *c, int a, int b)
{
    for (int j = 0; j <= b; ++j)
        for (int i = 0; i <= a; ++i)
            c[j * (a + 1) + i] /= binom(a, i) * binom(b, j);
}

// Derivative nets: along u of degree (a - 1, b), along v of degree (a, b - 1).
void diff_u(const double *c, int a, int b, double *d)
{
    for (int j = 0; j <= b; ++j)
        for (int i = 0; i < a; ++i)
            d[j * a + i] = a * (c[j * (a + 1) + i + 1] - c[j * (a + 1) + i]);
}

void diff_v(const double *c, int a, int b, double *d)
{
    for (int j = 0; j < b; ++j)
        for (int i = 0; i <= a; ++i)
            d[j * (a + 1) + i] = b * (c[(j + 1) * (a + 1) + i] - c[j * (a + 1) + i]);
}


// The coefficients c[0], c[st], ... c[a * st] over [0, 1] become those over
// [x0, x1] (two de Casteljau cuts, in place).
void cut1(double *c, int a, std::ptrdiff_t st, double x0, double x1)
{
    if (x1 < 1.0) {
        const double r = 1.0 - x1;
        for (int l = 1; l <= a; ++l)
            for (int k = a; k >= l; --k)
                c[k * st] = r * c[(k - 1) * st] + x1 * c[k * st];
    }
    if (x0 > 0.0) {
        const double y = x0 / x1, r = 1.0 - y;
        for (int l = 1; l <= a; ++l)
            for (int k = 0; k <= a - l; ++k)
                c[k * st] = r * c[k * st] + y * c[(k + 1) * st];
    }
}

// dst = the net src of degrees (a, b) over [s0, s1] x [t0, t1].
void cut2(const double *src, int a, int b, double s0, double s1, double t0, double t1, double *dst)
{
    const int n = (a + 1) * (b + 1);
    std::memcpy(dst, src, sizeof(double) * static_cast<size_t>(n));
    if (s0 > 0.0 || s1 < 1.0)
        for (int j = 0; j <= b; ++j)
            cut1(dst + j * (a + 1), a, 1, s0, s1);
    if (t0 > 0.0 || t1 < 1.0)
        for (int i = 0; i <= a; ++i)
            cut1(dst + i, b, a + 1, t0, t1);
}

// The halves of a net of degrees (a, b) at s = 1/2 (along u) into L and R.
// Each row is read whole before its halves are written: L or R may be c.
template <int FA = 0>
void split_u_t(const double *c, int a_rt, int b, double *L, double *R)
{
    const int a = FA ? FA : a_rt;
    double t[FA ? FA + 1 : kSide];
    for (int j = 0; j <= b; ++j) {
        const double *row = c + j * (a + 1);
        double *l = L + j * (a + 1), *r = R + j * (a + 1);
        for (int k = 0; k <= a; ++k)
            t[k] = row[k];
        l[0] = t[0];
        r[a] = t[a];
        for (int lv = 1; lv <= a; ++lv) {
            for (int k = 0; k <= a - lv; ++k)
                t[k] = 0.5 * (t[k] + t[k + 1]);
            l[lv] = t[0];
            r[a - lv] = t[a - lv];
        }
    }
}

// The same at t = 1/2 (along v), a column read whole before its halves
// are written.
template <int FB = 0>
void split_v_t(const double *c, int a, int b_rt, double *L, double *R)
{
    const int b = FB ? FB : b_rt;
    double t[FB ? FB + 1 : kSide];
    const int w = a + 1;
    for (int i = 0; i <= a; ++i) {
        for (int k = 0; k <= b; ++k)
            t[k] = c[k * w + i];
        L[i] = t[0];
        R[b * w + i] = t[b];
        for (int lv = 1; lv <= b; ++lv) {
            for (int k = 0; k <= b - lv; ++k)
                t[k] = 0.5 * (t[k] + t[k + 1]);
            L[lv * w + i] = t[0];
            R[(b - lv) * w + i] = t[b - lv];
        }
    }
}

// The four running extremes of c[0 .. n) (n >= 5) that the 128-bit road
// keeps: lanes k = 1, 2, 3, 4 mod 4 from c[0], joined pairwise (the third
// and fourth into the first and second, then the second into the first),
// and the last n - 1 mod 4 values after.  The extremes of any order, a
// zero's sign aside; this order gives the same bits on every road.
void range4_portable(const double *c, int n, double *lo, double *hi)
{
    double l[4] = {c[0], c[0], c[0], c[0]}, h[4] = {c[0], c[0], c[0], c[0]};
    int k = 1;
    for (; k + 3 < n; k += 4)
        for (int e = 0; e < 4; ++e) {
            const double x = c[k + e];
            l[e] = x < l[e] ? x : l[e];
            h[e] = x > h[e] ? x : h[e];
        }
    for (int e = 0; e < 2; ++e) {
        l[e] = l[e + 2] < l[e] ? l[e + 2] : l[e];
        h[e] = h[e + 2] > h[e] ? h[e + 2] : h[e];
    }
    double lv = l[1] < l[0] ? l[1] : l[0];
    double hv = h[1] > h[0] ? h[1] : h[0];
    for (; k < n; ++k) {
        const double x = c[k];
        lv = x < lv ? x : lv;
        hv = x > hv ? x : hv;
    }
    *lo = lv;
    *hi = hv;
}

// The steps c[q + off] - c[q] from q = 1 on (n >= 3) joined into the range
// [*lo, *hi] of the step q = 0 as the 128-bit road joins them: two running
// pairs, both starting at that range, joined at the end; answers the first
// step left (the last when n is even).
int step_pairs_portable(const double *c, int n, int off, double *lo, double *hi)
{
    double l[2] = {*lo, *lo}, h[2] = {*hi, *hi};
    int q = 1;
    for (; q + 1 < n; q += 2)
        for (int e = 0; e < 2; ++e) {
            const double x = c[q + e + off] - c[q + e];
            l[e] = x < l[e] ? x : l[e];
            h[e] = x > h[e] ? x : h[e];
        }
    *lo = l[1] < l[0] ? l[1] : l[0];
    *hi = h[1] > h[0] ? h[1] : h[0];
    return q;
}

// Whether n[q] >= d2 w2[q] for every q < nn: no coefficient of N - d2 w^2
// of a rational piece is negative (a NaN is not far).
bool far_rational_portable(const double *n_, const double *w2_, int nn, double d2)
{
    bool far = true;
    for (int q = 0; q < nn; ++q)
        far &= n_[q] >= d2 * w2_[q];
    return far;
}

// ---------------------------------------------------------------- roads
//
// The halving of nets of degree 4 to 6 along the split, the running
// extremes (range4), the ranges of steps (step_pairs) and the far test of a
// rational piece run on one of two roads, each giving the same bits:
//  - portable: the plain C++ above, always compiled; the road where no
//    other is built, and the reference the other is tested against;
//  - SSE2 (surface_nearest_search_sse2_internal.h): two doubles a step,
//    inline, built wherever the compiler targets SSE2 (every x86-64 build).
// The choice is made here, at compile time, and nowhere else.  Tests run
// each road's kernels side by side through ks__nearest_split,
// ks__nearest_range4, ks__nearest_step_pairs and ks__nearest_far (at the end of
// this file).

// The halves of a net at s = 1/2 (along u), with the common degrees in
// registers.
void split_u(const double *c, int a, int b, double *L, double *R)
{
#if defined(__SSE2__)
    switch (a) {
    case 4: sse2::split_u<4>(c, b, L, R); return;
    case 5: sse2::split_u<5>(c, b, L, R); return;
    case 6: sse2::split_u<6>(c, b, L, R); return;
    default: break;
    }
#endif
    split_u_t(c, a, b, L, R);
}

// The same at t = 1/2 (along v).
void split_v(const double *c, int a, int b, double *L, double *R)
{
#if defined(__SSE2__)
    switch (b) {
    case 4: sse2::split_v<4>(c, a, L, R); return;
    case 5: sse2::split_v<5>(c, a, L, R); return;
    case 6: sse2::split_v<6>(c, a, L, R); return;
    default: break;
    }
#endif
    split_v_t(c, a, b, L, R);
}

inline void range4(const double *c, int n, double *lo, double *hi)
{
#if defined(__SSE2__)
    sse2::range4(c, n, lo, hi);
#else
    range4_portable(c, n, lo, hi);
#endif
}

inline int step_pairs(const double *c, int n, int off, double *lo, double *hi)
{
#if defined(__SSE2__)
    return sse2::step_pairs(c, n, off, lo, hi);
#else
    return step_pairs_portable(c, n, off, lo, hi);
#endif
}

inline bool far_rational(const double *n_, const double *w2_, int nn, double d2)
{
#if defined(__SSE2__)
    return sse2::far_rational(n_, w2_, nn, d2);
#else
    return far_rational_portable(n_, w2_, nn, d2);
#endif
}

// The larger and the smaller of two values as std::fmax and std::fmin answer
// them (a NaN loses), without the library call.
inline double max2(double a, double b) { return a > b ? a : (b == b ? b : a); }
inline double min2(double a, double b) { return a < b ? a : (b == b ? b : a); }

void range(const double *c, int n, std::ptrdiff_t st, double *lo, double *hi)
{
    if (st == 1 && n >= 5) {
        range4(c, n, lo, hi);
        return;
    }
    double l = c[0], h = c[0];
    if (st == 1) {
        // Two running pairs, joined at the end: the same extremes (a zero's
        // sign aside, which no caller looks at).
        double l1 = l, h1 = h;
        int k = 1;
        for (; k + 1 < n; k += 2) {
            const double x = c[k], y = c[k + 1];
            l = x < l ? x : l;
            h = x > h ? x : h;
            l1 = y < l1 ? y : l1;
            h1 = y > h1 ? y : h1;
        }
        if (k < n) {
            const double x = c[k];
            l = x < l ? x : l;
            h = x > h ? x : h;
        }
        l = l1 < l ? l1 : l;
        h = h1 > h ? h1 : h;
    } else {
        for (int k = 1; k < n; ++k) {
            const double x = c[k * st];
            l = x < l ? x : l;
            h = x > h ? x : h;
        }
    }
    *lo = l;
    *hi = h;
}

// Whether the coefficients have one strict sign, clear of their rounding.
bool one_sign(const double *c, int n, std::ptrdiff_t st)
{
    double lo, hi;
    range(c, n, st, &lo, &hi);
    const double big = max2(std::fabs(lo), std::fabs(hi));
    const double tol = 1e-12 * big;
    return lo > tol || hi < -tol;
}

// The range of c[q + off] - c[q], q = 0 .. n - 1 (n >= 1), joined into
// [*lo, *hi] when join.
void range_of_steps(const double *c, int n, int off, bool join, double *lo, double *hi)
{
    double l = c[off] - c[0], h = l;
    int q = 1;
    if (n >= 3)
        q = step_pairs(c, n, off, &l, &h);
    for (; q < n; ++q) {
        const double x = c[q + off] - c[q];
        l = x < l ? x : l;
        h = x > h ? x : h;
    }
    if (join) {
        l = l < *lo ? l : *lo;
        h = h > *hi ? h : *hi;
    }
    *lo = l;
    *hi = h;
}

// The ranges of the derivative nets of diff_u and diff_v: the degree times
// the range of the differences (rounding keeps the order of the products).
void range_diff_u(const double *c, int a, int b, double *lo, double *hi)
{
    for (int j = 0; j <= b; ++j)
        range_of_steps(c + j * (a + 1), a, 1, j > 0, lo, hi);
    *lo *= a;
    *hi *= a;
}

void range_diff_v(const double *c, int a, int b, double *lo, double *hi)
{
    range_of_steps(c, (a + 1) * b, a + 1, false, lo, hi);
    *lo *= b;
    *hi *= b;
}

// [a] * [b] as an interval.
void imul(double alo, double ahi, double blo, double bhi, double *lo, double *hi)
{
    const double p[4] = {alo * blo, alo * bhi, ahi * blo, ahi * bhi};
    *lo = min2(min2(p[0], p[1]), min2(p[2], p[3]));
    *hi = max2(max2(p[0], p[1]), max2(p[2], p[3]));
}

// One half of the nets v[0 .. nv - 1] (degrees (a, b)) along u or v, the
// left or the right, in place, with ev bounding the error of each
// coefficient (shared by the nets): every mean formed on the way adds the
// mean of its terms' bounds and its own rounding.
void halve_tracked(double *const *v, int nv, double *ev, int a, int b, bool along_u, bool left)
{
    const int D = along_u ? a : b, lines = along_u ? b + 1 : a + 1;
    const std::ptrdiff_t step = along_u ? 1 : a + 1, lstep = along_u ? a + 1 : 1;
    double t[kMaxDim][kMaxDegree + 1], te[kMaxDegree + 1] = {};
    double o[kMaxDim][kMaxDegree + 1], oe[kMaxDegree + 1];
    for (int l = 0; l < lines; ++l) {
        const std::ptrdiff_t base = l * lstep;
        for (int k = 0; k <= D; ++k) {
            for (int e = 0; e < nv; ++e)
                t[e][k] = v[e][base + k * step];
            te[k] = ev[base + k * step];
        }
        const int end = left ? 0 : D;
        for (int e = 0; e < nv; ++e)
            o[e][end] = t[e][end];
        oe[end] = te[end];
        for (int lv = 1; lv <= D; ++lv) {
            for (int k = 0; k <= D - lv; ++k) {
                double mx = 0.0;
                for (int e = 0; e < nv; ++e) {
                    t[e][k] = 0.5 * (t[e][k] + t[e][k + 1]);
                    mx = max2(mx, std::fabs(t[e][k]));
                }
                te[k] = 0.5 * (te[k] + te[k + 1]) + 2.0 * kEps * mx;
            }
            const int at = left ? lv : D - lv, from = left ? 0 : D - lv;
            for (int e = 0; e < nv; ++e)
                o[e][at] = t[e][from];
            oe[at] = te[from];
        }
        for (int k = 0; k <= D; ++k) {
            for (int e = 0; e < nv; ++e)
                v[e][base + k * step] = o[e][k];
            ev[base + k * step] = oe[k];
        }
    }
}

// The sub-interval [x0, x1] (reached from [0, 1] by halving) of the nets
// along u or v, by halving toward it.
void descend_tracked(double *const *v, int nv, double *ev, double *w, double *ew, int a, int b,
                     bool along_u, double x0, double x1)
{
    double lo = 0.0, hi = 1.0;
    for (int g = 0; g < 2 * kMaxDepth + 8 && (lo != x0 || hi != x1); ++g) {
        const double mid = 0.5 * (lo + hi);
        const bool left = x1 <= mid;
        halve_tracked(v, nv, ev, a, b, along_u, left);
        if (w)
            halve_tracked(&w, 1, ew, a, b, along_u, left);
        (left ? hi : lo) = mid;
    }
}

double max_abs(const double *c, int n)
{
    double h = 0.0;
    for (int q = 0; q < n; ++q)
        h = max2(h, std::fabs(c[q]));
    return h;
}

// Whether the coefficients have one strict sign, clear of their rounding
// and of err, a bound of their errors.
bool one_sign_tol(const double *c, int n, double err)
{
    double lo, hi;
    range(c, n, 1, &lo, &hi);
    const double big = max2(std::fabs(lo), std::fabs(hi));
    const double tol = max2(1e-12 * big, err);
    return lo > tol || hi < -tol;
}

// A bound of the error of Gu = N_s w - 2 N w_s (degree a of N along the
// derivative, p of w) from bounds of the magnitudes and errors of N and w.
double gradient_error(int a, int p, double MN, double eN, double Mw, double ew)
{
    const double NsM = 2.0 * a * MN, eNs = 2.0 * a * (eN + kEps * MN);
    const double wsM = 2.0 * p * Mw, ews = 2.0 * p * (ew + kEps * Mw);
    return NsM * ew + eNs * (Mw + ew) + 2.0 * (MN * ews + eN * (wsM + ews)) +
           kProdRound * (NsM * Mw + 2.0 * MN * wsM);
}

// The net of w^2 from the net of w (degrees (m, n)).
void weight_net_square(const double *W, int m, int n, double *W2)
{
    std::memset(W2, 0, sizeof(double) * static_cast<size_t>((2 * m + 1) * (2 * n + 1)));
    square_scaled(W, m, n, W2);
    unscale(W2, 2 * m, 2 * n);
}

// The nets Gu = N_s w - 2 N w_s and Gv = N_t w - 2 N w_t (degrees
// (3m - 1, 3n) and (3m, 3n - 1)) of a net N of degrees (2m, 2n) and the
// net W of w (degrees (m, n)).
void rational_gradient(const double *N, const double *W, int m, int n, double *Gu, double *Gv)
{
    const int aN = 2 * m, bN = 2 * n;
    const int aU = 3 * m - 1, bU = 3 * n, aV = 3 * m, bV = 3 * n - 1;
    double Ns[kGrid], Ws[(kMaxDegree + 1) * (kMaxDegree + 1)];
    diff_u(N, aN, bN, Ns);
    diff_u(W, m, n, Ws);
    std::memset(Gu, 0, sizeof(double) * static_cast<size_t>((aU + 1) * (bU + 1)));
    product_scaled(Ns, 1, aN - 1, bN, W, 1, m, n, 1.0, Gu);
    product_scaled(N, 1, aN, bN, Ws, 1, m - 1, n, -2.0, Gu);
    unscale(Gu, aU, bU);
    diff_v(N, aN, bN, Ns);
    diff_v(W, m, n, Ws);
    std::memset(Gv, 0, sizeof(double) * static_cast<size_t>((aV + 1) * (bV + 1)));
    product_scaled(Ns, 1, aN, bN - 1, W, 1, m, n, 1.0, Gv);
    product_scaled(N, 1, aN, bN, Ws, 1, m, n - 1, -2.0, Gv);
    unscale(Gv, aV, bV);
}

// From nets Y_e = X_e - w P_e (e < d) and w of degrees (a, b), with eY and
// ew bounding the errors of their coefficients: the nets of
// N = sum_e Y_e^2 and (rational) of w^2, with eN and eW bounding theirs.
// A product's coefficient is a mean of products of coefficients, so its
// error is at most that mean of |Y_i| e_j + |Y_j| e_i + e_i e_j, and its
// rounding a small multiple of the mean of |Y_i| |Y_j|.
void form_tracked(const double (*Y)[kCnt], int d, const double *eY, const double *w, const double *ew,
                  int a, int b, bool rat, double *N, double *eN, double *W2, double *eW)
{
    const int cnt = (a + 1) * (b + 1);
    const int nN = (2 * a + 1) * (2 * b + 1);
    double Z[kCnt], T[kCnt], ZZ[kGrid];
    for (int q = 0; q < cnt; ++q) {
        double z = 0.0;
        for (int e = 0; e < d; ++e)
            z += std::fabs(Y[e][q]);
        Z[q] = z;
        T[q] = 2.0 * z + d * eY[q];
    }
    std::memset(N, 0, sizeof(double) * static_cast<size_t>(nN));
    for (int e = 0; e < d; ++e)
        square_scaled(Y[e], a, b, N);
    unscale(N, 2 * a, 2 * b);
    std::memset(ZZ, 0, sizeof(double) * static_cast<size_t>(nN));
    square_scaled(Z, a, b, ZZ);
    unscale(ZZ, 2 * a, 2 * b);
    std::memset(eN, 0, sizeof(double) * static_cast<size_t>(nN));
    product_scaled(eY, 1, a, b, T, 1, a, b, double(d), eN);
    unscale(eN, 2 * a, 2 * b);
    for (int q = 0; q < nN; ++q)
        eN[q] = kProdRound * ZZ[q] + (1.0 + kProdRound) * eN[q];
    if (!rat)
        return;
    for (int q = 0; q < cnt; ++q)
        T[q] = 2.0 * w[q] + ew[q];
    std::memset(W2, 0, sizeof(double) * static_cast<size_t>(nN));
    square_scaled(w, a, b, W2);
    unscale(W2, 2 * a, 2 * b);
    std::memset(eW, 0, sizeof(double) * static_cast<size_t>(nN));
    product_scaled(ew, 1, a, b, T, 1, a, b, 1.0, eW);
    unscale(eW, 2 * a, 2 * b);
    for (int q = 0; q < nN; ++q)
        eW[q] = kProdRound * W2[q] + (1.0 + kProdRound) * eW[q];
}

// The layout of point_free_nets: the centre c (kMaxDim doubles), the
// largest |X'_e| of the net (kMaxDim), the largest weight, one spare; then
// A, B_1 .. B_dim (degrees (2m, 2n)) and, rational, Gu[A], Gu[B_e],
// Gv[A], Gv[B_e].
constexpr int kFreeHead = 2 * kMaxDim + 2;

struct FreeLayout {
    int nN, nU, nV;
    int A, GuA, GvA;  // offsets; B_e follows A at e + 1 nets of its size
};

FreeLayout free_layout(const Shape &sh)
{
    FreeLayout L;
    L.nN = (2 * sh.m + 1) * (2 * sh.n + 1);
    L.nU = sh.rat ? 3 * sh.m * (3 * sh.n + 1) : 0;
    L.nV = sh.rat ? (3 * sh.m + 1) * 3 * sh.n : 0;
    L.A = kFreeHead;
    L.GuA = L.A + (sh.dim + 1) * L.nN;
    L.GvA = L.GuA + (sh.dim + 1) * L.nU;
    return L;
}

// ------------------------------------------------------------ evaluation

// Homogeneous partials X, Xs, Xt, Xss, Xst, Xtt (order 2) or X alone
// (order 0) of a power-form patch, dh doubles each.
template <int FM = 0, int FN = 0, int FDH = 0>
void hom_partials_t(const Shape &sh, const double *Pow, double s, double t, int order, double (*D)[kMaxDim + 1])
{
    const int dh = FM ? FDH : sh.dim + (sh.rat ? 1 : 0);
    const int m = FM ? FM : sh.m, n = FM ? FN : sh.n;
    for (int e = 0; e < dh; ++e) {
        // Rows in s, then the row values combined in t.
        double p = 0, ps = 0, pss = 0;     // sum over rows of R_j t^j and its s-derivatives
        double pt = 0, pst = 0, ptt = 0;   // t-derivatives
        for (int j = n; j >= 0; --j) {
            double r = 0, rs = 0, rss = 0;
            const double *c = Pow + (j * (m + 1)) * dh + e;
            for (int i = m; i >= 0; --i) {
                if (order > 0) {
                    rss = rss * s + 2.0 * rs;
                    rs = rs * s + r;
                }
                r = r * s + c[i * dh];
            }
            if (order > 0) {
                ptt = ptt * t + 2.0 * pt;
                pt = pt * t + p;
                pst = pst * t + ps;
                ps = ps * t + rs;
                pss = pss * t + rss;
            }
            p = p * t + r;
        }
        D[0][e] = p;
        if (order > 0) {
            D[1][e] = ps;
            D[2][e] = pt;
            D[3][e] = pss;
            D[4][e] = pst;
            D[5][e] = ptt;
        }
    }
}

// The same with loops of fixed length for the common shapes.
void hom_partials(const Shape &sh, const double *Pow, double s, double t, int order, double (*D)[kMaxDim + 1])
{
    const int dh = sh.dim + (sh.rat ? 1 : 0);
    if (sh.m == 3 && sh.n == 3 && dh == 3)
        hom_partials_t<3, 3, 3>(sh, Pow, s, t, order, D);
    else if (sh.m == 2 && sh.n == 2 && dh == 4)
        hom_partials_t<2, 2, 4>(sh, Pow, s, t, order, D);
    else
        hom_partials_t(sh, Pow, s, t, order, D);
}

// Euclidean partials from homogeneous ones; false for a weight that is not
// positive.
bool euclid(const Shape &sh, double (*D)[kMaxDim + 1], int order)
{
    if (!sh.rat)
        return true;
    const int d = sh.dim;
    const double w = D[0][d];
    if (!(w > 0.0))
        return false;
    for (int e = 0; e < d; ++e)
        D[0][e] /= w;
    if (order == 0)
        return true;
    const double ws = D[1][d], wt = D[2][d], wss = D[3][d], wst = D[4][d], wtt = D[5][d];
    for (int e = 0; e < d; ++e) {
        const double S = D[0][e];
        const double Ss = (D[1][e] - ws * S) / w;
        const double St = (D[2][e] - wt * S) / w;
        D[3][e] = (D[3][e] - 2.0 * ws * Ss - wss * S) / w;
        D[4][e] = (D[4][e] - ws * St - wt * Ss - wst * S) / w;
        D[5][e] = (D[5][e] - 2.0 * wt * St - wtt * S) / w;
        D[1][e] = Ss;
        D[2][e] = St;
    }
    return true;
}

double dist2(const double *S, const double *P, int dim)
{
    double q = 0;
    for (int e = 0; e < dim; ++e) {
        const double d = S[e] - P[e];
        q += d * d;
    }
    return q;
}

inline double clamp01(double x) { return x < 0.0 ? 0.0 : (x > 1.0 ? 1.0 : x); }

// ------------------------------------------------------------ the search

struct Search {
    const Shape &sh;
    const double *P;
    Found *best;
    int work;
    // The bispan at hand.
    int k;
    Bispan b;
    int dh;
    // Degrees of its nets.
    int aN, bN;         // N: (2m, 2n)
    int aU, bU, aV, bV; // Gu, Gv
    // Root nets of the bispan for this point.
    double N[kGrid], W[(kMaxDegree + 1) * (kMaxDegree + 1)], Gu[kGrid], Gv[kGrid];
    // w^2 as a net of N's degrees (rational only): f = N / w^2 is a weighted
    // mean of the ratios of their coefficients, so the smallest ratio bounds
    // f from below as tightly as N alone does in the polynomial case.
    double W2[kGrid];
    // A bound of the rounding of each coefficient of N as formed for P over
    // the smallest coefficient of w^2: a margin of squared distance for
    // pruning.
    double slackN;
    // Pieces formed one by one from the bispan's Bernstein points: the nets
    // Y_e = X_e - w P_e and w, with bounds of the errors of their
    // coefficients, are halved down to the piece and N, w^2, Gu and Gv
    // formed from them there.  Their rounding then scales with the piece
    // and the distances in it, not with the whole bispan, at the cost of
    // forming the products per piece.
    bool fine;
    double fY[kMaxDim][kCnt], fW[kCnt], fEY[kCnt], fEW[kCnt];
    // Error bounds of the gradient nets of the piece at hand (fine only).
    double eGu, eGv;

    Search(const Shape &s, const double *p, Found *f) : sh(s), P(p), best(f), work(0), k(-1), b{}, dh(0),
        aN(0), bN(0), aU(0), bU(0), aV(0), bV(0), slackN(0), fine(false), eGu(0), eGv(0) {}

    // Whether the bispan's nets, past the work after which a query settles,
    // can no longer settle it: their rounding exceeds a small share of the
    // best squared distance.
    bool swamped() const
    {
        return !fine && work >= kSettleWork && slackN > kSwampShare * best->d2;
    }

    // The tracked nets of the bispan: Y_e = X_e - w P_e rounds by at most
    // twice eps times |X_e| + |w P_e|.
    void fine_root()
    {
        fine = true;
        const int d = sh.dim, cnt = (sh.m + 1) * (sh.n + 1);
        for (int q = 0; q < cnt; ++q) {
            const double *X = b.H + q * dh;
            const double w = sh.rat ? X[d] : 1.0;
            double big = 0.0;
            for (int e = 0; e < d; ++e) {
                fY[e][q] = X[e] - w * P[e];
                big = max2(big, std::fabs(X[e]) + std::fabs(w * P[e]));
            }
            fEY[q] = 2.0 * kEps * big;
            fW[q] = w;
            fEW[q] = 0.0;
        }
    }

    // The nets of the piece [s0, s1] x [t0, t1] formed from the tracked
    // nets: N and w^2 (rational) with the bounds eN and eW of each
    // coefficient, Gu and Gv with the bounds eGu and eGv of all of theirs.
    void fine_piece(double s0, double s1, double t0, double t1, double *n_, double *w2_, double *gu,
                    double *gv, double *eN, double *eW)
    {
        const int m = sh.m, n = sh.n, d = sh.dim, cnt = (m + 1) * (n + 1);
        double Y[kMaxDim][kCnt], w[kCnt], eY[kCnt], ew[kCnt];
        double *vy[kMaxDim];
        for (int e = 0; e < d; ++e) {
            std::memcpy(Y[e], fY[e], sizeof(double) * static_cast<size_t>(cnt));
            vy[e] = Y[e];
        }
        std::memcpy(eY, fEY, sizeof(double) * static_cast<size_t>(cnt));
        std::memcpy(w, fW, sizeof(double) * static_cast<size_t>(cnt));
        std::memcpy(ew, fEW, sizeof(double) * static_cast<size_t>(cnt));
        double *wv = sh.rat ? w : nullptr;
        descend_tracked(vy, d, eY, wv, ew, m, n, true, s0, s1);
        descend_tracked(vy, d, eY, wv, ew, m, n, false, t0, t1);
        form_tracked(Y, d, eY, w, ew, m, n, sh.rat, n_, eN, w2_, eW);
        const int nN = (aN + 1) * (bN + 1);
        const double MN = max_abs(n_, nN), eNm = max_abs(eN, nN);
        if (!sh.rat) {
            diff_u(n_, aN, bN, gu);
            diff_v(n_, aN, bN, gv);
            eGu = 2.0 * aN * (eNm + kEps * MN);
            eGv = 2.0 * bN * (eNm + kEps * MN);
            return;
        }
        rational_gradient(n_, w, m, n, gu, gv);
        const double Mw = max_abs(w, cnt), ewm = max_abs(ew, cnt);
        eGu = gradient_error(aN, m, MN, eNm, Mw, ewm);
        eGv = gradient_error(bN, n, MN, eNm, Mw, ewm);
    }

    // The same for the interval [x0, x1] of domain side sd: the side's nets
    // are rows (sides 0 and 2) or columns (1 and 3) of the tracked nets; g_
    // is the net of the gradient along the side, eg a bound of its errors.
    void fine_side(int sd, double x0, double x1, double *n_, double *w2_, double *g_, double *eN, double *eW,
                   double *eg)
    {
        const int m = sh.m, n = sh.n, d = sh.dim;
        const bool along_u = sd == 0 || sd == 2;
        const int p = along_u ? m : n;
        double Y[kMaxDim][kCnt], w[kCnt], eY[kCnt], ew[kCnt];
        double *vy[kMaxDim];
        for (int k2 = 0; k2 <= p; ++k2) {
            const int q = along_u ? (sd == 0 ? 0 : n) * (m + 1) + k2 : k2 * (m + 1) + (sd == 3 ? 0 : m);
            for (int e = 0; e < d; ++e)
                Y[e][k2] = fY[e][q];
            eY[k2] = fEY[q];
            w[k2] = fW[q];
            ew[k2] = fEW[q];
        }
        for (int e = 0; e < d; ++e)
            vy[e] = Y[e];
        descend_tracked(vy, d, eY, sh.rat ? w : nullptr, ew, p, 0, true, x0, x1);
        form_tracked(Y, d, eY, w, ew, p, 0, sh.rat, n_, eN, w2_, eW);
        const int an = 2 * p;
        const double MN = max_abs(n_, an + 1), eNm = max_abs(eN, an + 1);
        if (!sh.rat) {
            diff_u(n_, an, 0, g_);
            *eg = 2.0 * an * (eNm + kEps * MN);
            return;
        }
        // Gu of the side curve: N' w - 2 N w'.
        double Ns[kSide], ws[kMaxDegree + 1];
        diff_u(n_, an, 0, Ns);
        diff_u(w, p, 0, ws);
        std::memset(g_, 0, sizeof(double) * static_cast<size_t>(3 * p));
        product_scaled(Ns, 1, an - 1, 0, w, 1, p, 0, 1.0, g_);
        product_scaled(n_, 1, an, 0, ws, 1, p - 1, 0, -2.0, g_);
        unscale(g_, 3 * p - 1, 0);
        *eg = gradient_error(an, p, MN, eNm, max_abs(w, p + 1), max_abs(ew, p + 1));
    }

    // no_nearer for nets formed per piece, with the bound of each
    // coefficient's error: every coefficient of N - d2 w^2 is not negative
    // whatever the errors.
    bool no_nearer_fine(const double *n_, const double *w2_, const double *eN, const double *eW, int nn,
                        double d2) const
    {
        if (work >= kSettleWork) {
            const double tol = KS_tol_dist > 0.0 && KS_tol_dist < HUGE_VAL ? kSettleShare * KS_tol_dist : 0.0;
            const double gap = std::sqrt(d2) - tol;
            if (!(gap > 0.0))
                return true;
            // Settles for the rounding too when it is a negligible share of
            // the distance, as no_nearer does: e bounds the error of every
            // coefficient's ratio N / w^2.
            double e = 0.0;
            for (int q = 0; q < nn; ++q)
                e = max2(e, sh.rat ? eN[q] / w2_[q] : eN[q]);
            double lower = gap * gap;
            if (e <= kRelSettleShare * d2)
                lower = min2(lower, d2 - 2.0 * e);
            d2 = lower;
        }
        d2 *= 1.0 + 4.0 * kEps;
        for (int q = 0; q < nn; ++q) {
            const double w2 = sh.rat ? w2_[q] + eW[q] : 1.0;
            if (!(n_[q] - eN[q] >= d2 * w2))
                return false;
        }
        return true;
    }

    // Keeps (s, t), clamped onto the bispan, when strictly nearer.
    void consider(double s, double t, bool foot)
    {
        s = clamp01(s);
        t = clamp01(t);
        // Only the point row is formed; the rest stays zero rather than
        // unset.
        double D[6][kMaxDim + 1] = {};
        hom_partials(sh, b.Pow, s, t, 0, D);
        if (!euclid(sh, D, 0))
            return;
        const double q = dist2(D[0], P, sh.dim);
        if (q < best->d2) {
            best->d2 = q;
            best->k = k;
            best->s = s;
            best->t = t;
            best->foot = foot;
        }
    }

    // Newton's method on the gradient of f from (s, t); dir 0 moves both
    // parameters, 1 only s, 2 only t.  True when it converged; (s, t) is
    // then the limit (not clamped).
    bool newton(double &s, double &t, int dir)
    {
        const int d = sh.dim;
        double last = HUGE_VAL;
        for (int it = 0; it < 40; ++it) {
            double D[6][kMaxDim + 1];
            hom_partials(sh, b.Pow, s, t, 2, D);
            if (!euclid(sh, D, 2))
                return false;
            double gs = 0, gt = 0, hss = 0, hst = 0, htt = 0;
            for (int e = 0; e < d; ++e) {
                const double r = D[0][e] - P[e];
                gs += r * D[1][e];
                gt += r * D[2][e];
                hss += D[1][e] * D[1][e] + r * D[3][e];
                hst += D[1][e] * D[2][e] + r * D[4][e];
                htt += D[2][e] * D[2][e] + r * D[5][e];
            }
            double ds = 0, dt = 0;
            if (dir == 1) {
                if (hss == 0.0)
                    return false;
                ds = -gs / hss;
            } else if (dir == 2) {
                if (htt == 0.0)
                    return false;
                dt = -gt / htt;
            } else {
                const double det = hss * htt - hst * hst;
                if (det == 0.0 || !std::isfinite(det))
                    return false;
                ds = -(htt * gs - hst * gt) / det;
                dt = -(hss * gt - hst * gs) / det;
            }
            if (!std::isfinite(ds) || !std::isfinite(dt))
                return false;
            s += ds;
            t += dt;
            // Far outside the bispan Newton has lost its way.
            if (s < -1.0 || s > 2.0 || t < -1.0 || t > 2.0)
                return false;
            const double step = max2(std::fabs(ds), std::fabs(dt));
            // Converged when the step is at the rounding of the parameters,
            // or small and no longer shrinking (rounding of the partials).
            if (step <= 1e-14 || (step <= 1e-10 && step > 0.25 * last))
                return true;
            last = step;
        }
        return false;
    }

    // Root nets of the bispan for P.
    void root_nets()
    {
        const int m = sh.m, n = sh.n, d = sh.dim;
        aN = 2 * m;
        bN = 2 * n;
        aU = sh.rat ? 3 * m - 1 : aN - 1;
        bU = sh.rat ? 3 * n : bN;
        aV = sh.rat ? 3 * m : aN;
        bV = sh.rat ? 3 * n - 1 : bN - 1;
        const int nN = (aN + 1) * (bN + 1);
        // Largest |X'_e| about the centre (the origin when the nets are
        // formed here) and largest weight, for the rounding bounds.
        double xmax[kMaxDim], c[kMaxDim], wmax = 1.0;
        if (b.Free) {
            const double *F = b.Free;
            for (int e = 0; e < d; ++e) {
                c[e] = F[e];
                xmax[e] = F[kMaxDim + e];
            }
            wmax = F[2 * kMaxDim];
            if (sh.rat)
                std::memcpy(W2, b.W2, sizeof(double) * static_cast<size_t>(nN));
            // N = A + |p|^2 w^2 - 2 sum_e p_e B_e.
            const FreeLayout L = free_layout(sh);
            double pp = 0;
            for (int e = 0; e < d; ++e) {
                const double pe = P[e] - c[e];
                pp += pe * pe;
            }
            const double *A = F + L.A;
            if (sh.rat)
                for (int q = 0; q < nN; ++q)
                    N[q] = A[q] + pp * W2[q];
            else
                for (int q = 0; q < nN; ++q)
                    N[q] = A[q] + pp;
            for (int e = 0; e < d; ++e) {
                const double f = -2.0 * (P[e] - c[e]);
                const double *Be = A + (e + 1) * nN;
                for (int q = 0; q < nN; ++q)
                    N[q] += f * Be[q];
            }
        } else {
            const int cnt = (m + 1) * (n + 1);
            double Y[kMaxDim][(kMaxDegree + 1) * (kMaxDegree + 1)];
            for (int e = 0; e < d; ++e) {
                c[e] = 0.0;
                xmax[e] = 0.0;
            }
            for (int q = 0; q < cnt; ++q) {
                const double *X = b.H + q * dh;
                const double w = sh.rat ? X[d] : 1.0;
                for (int e = 0; e < d; ++e) {
                    Y[e][q] = X[e] - w * P[e];
                    xmax[e] = max2(xmax[e], std::fabs(X[e]));
                }
                W[q] = w;
                wmax = q == 0 ? w : max2(wmax, w);
            }
            std::memset(N, 0, sizeof(double) * static_cast<size_t>(nN));
            for (int e = 0; e < d; ++e)
                square_scaled(Y[e], m, n, N);
            unscale(N, aN, bN);
            if (sh.rat) {
                if (b.W2)
                    std::memcpy(W2, b.W2, sizeof(double) * static_cast<size_t>(nN));
                else
                    weight_net_square(W, m, n, W2);
            }
        }
        // Every coefficient of N sums terms of at most
        // sum_e (|X'_e| + |P_e - c_e| w)^2; their rounding, that of the nets
        // kept and that of P - c (a shift of P by the rounding of its
        // coordinates) stay well within 64 units of the sum taken with |P_e|
        // added.
        double rnd = 0;
        for (int e = 0; e < d; ++e) {
            const double x = xmax[e] + (std::fabs(P[e] - c[e]) + std::fabs(P[e])) * wmax;
            rnd += x * x;
        }
        const double errN = 64.0 * 2.220446049250313e-16 * rnd;
        double w2min = 1.0;
        if (sh.rat) {
            w2min = W2[0];
            for (int q = 1; q < nN; ++q)
                w2min = min2(w2min, W2[q]);
        }
        slackN = errN / w2min;
    }

    // The nets of Gu and Gv from those of N and w.
    void gradient_nets()
    {
        if (!sh.rat) {
            diff_u(N, aN, bN, Gu);
            diff_v(N, aN, bN, Gv);
            return;
        }
        if (!b.Free) {
            rational_gradient(N, W, sh.m, sh.n, Gu, Gv);
            return;
        }
        // Gu = Gu[A] - 2 sum_e p_e Gu[B_e] (the term of w^2 vanishes).
        const FreeLayout L = free_layout(sh);
        const int d = sh.dim;
        const double *F = b.Free;
        if (d == 3) {
            const double f0 = -2.0 * (P[0] - F[0]), f1 = -2.0 * (P[1] - F[1]), f2 = -2.0 * (P[2] - F[2]);
            const double *a = F + L.GuA, *b0 = a + L.nU, *b1 = b0 + L.nU, *b2 = b1 + L.nU;
            for (int q = 0; q < L.nU; ++q)
                Gu[q] = ((a[q] + f0 * b0[q]) + f1 * b1[q]) + f2 * b2[q];
            a = F + L.GvA;
            b0 = a + L.nV;
            b1 = b0 + L.nV;
            b2 = b1 + L.nV;
            for (int q = 0; q < L.nV; ++q)
                Gv[q] = ((a[q] + f0 * b0[q]) + f1 * b1[q]) + f2 * b2[q];
            return;
        }
        std::memcpy(Gu, F + L.GuA, sizeof(double) * static_cast<size_t>(L.nU));
        std::memcpy(Gv, F + L.GvA, sizeof(double) * static_cast<size_t>(L.nV));
        for (int e = 0; e < d; ++e) {
            const double f = -2.0 * (P[e] - F[e]);
            const double *bu = F + L.GuA + (e + 1) * L.nU, *bv = F + L.GvA + (e + 1) * L.nV;
            for (int q = 0; q < L.nU; ++q)
                Gu[q] += f * bu[q];
            for (int q = 0; q < L.nV; ++q)
                Gv[q] += f * bv[q];
        }
    }

    // Whether no point of a piece lies nearer than d2, from its nets of N
    // and (rational) w^2 of the same degrees, nn coefficients each: every
    // coefficient of N - d2 w^2 is not negative, clear of the rounding of N.
    // The coefficients of w^2 are positive (products of positive weights),
    // and a piece's are mean values of the bispan's.
    bool no_nearer(const double *n_, const double *w2_, int nn, double d2) const
    {
        // Where the minimum is not one point (a side collapsed into a pole,
        // a surface folded onto itself) every piece along the minimum keeps a
        // lower bound just below d2, and the search would run to its work
        // limit.  After kSettleWork pieces a query settles for tol, a share
        // of the distance tolerance: a piece is dropped once none of its
        // points can be nearer than sqrt(d2) - tol, so the answer's distance
        // exceeds the least by at most tol.
        // A point far from the bispan (1e13 away from a patch of size 10)
        // has squared distances whose rounding in the nets (slackN) exceeds
        // their spread over the bispan: no piece is ever dropped by the exact
        // test.  Once the rounding is a negligible share of the distance the
        // query also settles for it: a piece is dropped when no point of it
        // can be nearer than d2 - 2 slackN, so the answer's squared distance
        // exceeds the least by at most 2 slackN, its distance by a relative
        // slackN / d2 (rounding of the distance itself for far points).
        if (work >= kSettleWork) {
            const double tol = KS_tol_dist > 0.0 && KS_tol_dist < HUGE_VAL ? kSettleShare * KS_tol_dist : 0.0;
            const double gap = std::sqrt(d2) - tol;
            if (!(gap > 0.0))
                return true;
            double lower = gap * gap;
            if (slackN <= kRelSettleShare * d2)
                lower = min2(lower, d2 - 2.0 * slackN);
            d2 = lower;
        }
        d2 += slackN;
        if (sh.rat)
            return far_rational(n_, w2_, nn, d2);
        bool far = true;
        for (int q = 0; q < nn; ++q)
            far &= n_[q] >= d2;
        return far;
    }

    // ------------------------------------------------ one rectangle

    void patch()
    {
        // Pending rectangles, depth first; the nets of a rectangle are kept
        // in the arena slot of its stack position while there is room, else
        // cut again from the bispan's nets when it comes up.
        struct Item {
            double s0, s1, t0, t1;
            int depth;
            bool kept;
        };
        Item stack[kStack];
        const int m = sh.m, n = sh.n, d = sh.dim;
        const int nN = (aN + 1) * (bN + 1), nW = nN;
        const int nU = (aU + 1) * (bU + 1), nV = (aV + 1) * (bV + 1);
        const int E = nN + (sh.rat ? nW + nU + nV : 0);
        double arena[kArena];
        const int slots = kArena / E;
        auto slot = [&](int p) { return arena + static_cast<std::ptrdiff_t>(p) * E; };
        int top = 0;
        stack[top++] = {0.0, 1.0, 0.0, 1.0, 0, false};
        // Rough lengths of the bispan along u and v, to split the longer way.
        const double *H = b.H;
        auto corner = [&](int i, int j, double *X) {
            const double *c = H + (j * (m + 1) + i) * dh;
            const double w = sh.rat ? c[d] : 1.0;
            for (int e = 0; e < d; ++e)
                X[e] = c[e] / w;
        };
        double C00[kMaxDim], C10[kMaxDim], C01[kMaxDim], C11[kMaxDim];
        corner(0, 0, C00);
        corner(m, 0, C10);
        corner(0, n, C01);
        corner(m, n, C11);
        const double Lu = std::sqrt(dist2(C00, C10, d)) + std::sqrt(dist2(C01, C11, d)) + 1e-300;
        const double Lv = std::sqrt(dist2(C00, C01, d)) + std::sqrt(dist2(C10, C11, d)) + 1e-300;

        double cutbuf[kMaxEntry];
        double du[kGrid], dv[kGrid];
        double feN[kGrid], feW[kGrid];
        while (top > 0) {
            if (swamped()) {
                // Again from the whole bispan, on nets formed per piece.
                fine_root();
                top = 0;
                stack[top++] = {0.0, 1.0, 0.0, 1.0, 0, false};
            }
            const int p = --top;
            const Item it = stack[p];
            ++work;
            // The rectangle's nets: N, then (rational) w, Gu, Gv.
            double *net = fine ? cutbuf : it.kept ? slot(p) : cutbuf;
            const double *n_ = net, *w_ = net + nN;
            const double *gu = du, *gv = dv;
            if (fine) {
                double *fgu = cutbuf + 2 * nN, *fgv = fgu + nU;
                fine_piece(it.s0, it.s1, it.t0, it.t1, cutbuf, cutbuf + nN, fgu, fgv, feN, feW);
                if (no_nearer_fine(n_, w_, feN, feW, nN, best->d2))
                    continue;
                gu = fgu;
                gv = fgv;
                if (one_sign_tol(gu, nU, eGu) || one_sign_tol(gv, nV, eGv))
                    continue;
            } else {
                if (!it.kept) {
                    cut2(N, aN, bN, it.s0, it.s1, it.t0, it.t1, net);
                    if (sh.rat)
                        cut2(W2, aN, bN, it.s0, it.s1, it.t0, it.t1, net + nN);
                }
                if (no_nearer(n_, w_, nN, best->d2))
                    continue;
                if (sh.rat) {
                    if (!it.kept) {
                        cut2(Gu, aU, bU, it.s0, it.s1, it.t0, it.t1, net + nN + nW);
                        cut2(Gv, aV, bV, it.s0, it.s1, it.t0, it.t1, net + nN + nW + nU);
                    }
                    gu = net + nN + nW;
                    gv = gu + nU;
                } else {
                    // Each derivative net only when the one before it leaves the
                    // rectangle open.
                    diff_u(n_, aN, bN, du);
                    if (one_sign(gu, nU, 1))
                        continue;
                    diff_v(n_, aN, bN, dv);
                }
                if ((sh.rat && one_sign(gu, nU, 1)) || one_sign(gv, nV, 1))
                    continue;
            }
            // The start: where the net of N is smallest (relative to that of
            // w^2 when rational: the sample of f that is smallest).
            int qmin = 0;
            if (sh.rat) {
                for (int q = 1; q < nN; ++q)
                    if (n_[q] * w_[qmin] < n_[qmin] * w_[q])
                        qmin = q;
            } else {
                for (int q = 1; q < nN; ++q)
                    if (n_[q] < n_[qmin])
                        qmin = q;
            }
            double s = it.s0 + (it.s1 - it.s0) * (qmin % (aN + 1)) / aN;
            double t = it.t0 + (it.t1 - it.t0) * (qmin / (aN + 1)) / bN;
            const bool last = it.depth >= kMaxDepth || work >= kWorkLimit || top + 2 > kStack;
            if (unique(gu, gv) || last) {
                double s1 = s, t1 = t;
                const bool conv = newton(s1, t1, 0);
                const double mu = 1e-12 * (it.s1 - it.s0) + 1e-15, mv = 1e-12 * (it.t1 - it.t0) + 1e-15;
                if (conv && s1 >= it.s0 - mu && s1 <= it.s1 + mu && t1 >= it.t0 - mv && t1 <= it.t1 + mv) {
                    consider(s1, t1, true);
                    continue;
                }
                if (last) {
                    if (conv)
                        consider(s1, t1, true);
                    consider(s, t, false);
                    continue;
                }
            }
            consider(s, t, false);
            // Ordinary queries end before they need it; a narrow valley of f
            // does not.
            if (work >= kValleyWork && combination_one_sign(gu, gv))
                continue;
            // Split the longer way; the half holding the start goes first.
            Item lo = it, hi = it;
            lo.depth = hi.depth = it.depth + 1;
            bool along_u = (it.s1 - it.s0) * Lu >= (it.t1 - it.t0) * Lv;
            if (fine) {
                // Where a few control points lie far from the rest the
                // corners say little of where the net of N is loose: split
                // across its larger steps.
                double ul, uh, vl, vh;
                range_diff_u(n_, aN, bN, &ul, &uh);
                range_diff_v(n_, aN, bN, &vl, &vh);
                along_u = uh - ul >= vh - vl;
            }
            bool lo_first;
            if (along_u) {
                const double mid = 0.5 * (it.s0 + it.s1);
                lo.s1 = hi.s0 = mid;
                lo_first = s < mid;
            } else {
                const double mid = 0.5 * (it.t0 + it.t1);
                lo.t1 = hi.t0 = mid;
                lo_first = t < mid;
            }
            // Both halves' nets by one de Casteljau step each, straight into
            // their slots (the first of which may hold the nets split).
            const bool keep = !fine && slots >= top + 2;
            if (keep) {
                double *lo_half = slot(lo_first ? top + 1 : top), *hi_half = slot(lo_first ? top : top + 1);
                auto halve = [&](const double *c, int a, int bb, int off) {
                    if (along_u)
                        split_u(c, a, bb, lo_half + off, hi_half + off);
                    else
                        split_v(c, a, bb, lo_half + off, hi_half + off);
                };
                halve(n_, aN, bN, 0);
                if (sh.rat) {
                    halve(w_, aN, bN, nN);
                    halve(gu, aU, bU, nN + nW);
                    halve(gv, aV, bV, nN + nW + nU);
                }
            }
            lo.kept = hi.kept = keep;
            const Item &first = lo_first ? hi : lo, &second = lo_first ? lo : hi;
            stack[top++] = first;
            stack[top++] = second;
        }
    }

    // The ranges over the piece of the four derivative nets of (gu, gv):
    // J[0 .. 1] of dGu/ds, J[2 .. 3] of dGu/dt, J[4 .. 5] of dGv/ds,
    // J[6 .. 7] of dGv/dt, widened by their rounding bounds when fine.
    void jacobian_ranges(const double *gu, const double *gv, double *J)
    {
        range_diff_u(gu, aU, bU, &J[0], &J[1]);
        range_diff_v(gu, aU, bU, &J[2], &J[3]);
        if (sh.rat) {
            range_diff_u(gv, aV, bV, &J[4], &J[5]);
        } else {
            // Gu and Gv are the partials of N: both off-diagonal nets are
            // its mixed partial's (up to rounding, far below the margin).
            J[4] = J[2];
            J[5] = J[3];
        }
        range_diff_v(gv, aV, bV, &J[6], &J[7]);
        if (fine) {
            // Each difference errs by at most twice the bound of its net.
            const double e[4] = {2.0 * aU * eGu, 2.0 * bU * eGu, 2.0 * (sh.rat ? aV : bU) * (sh.rat ? eGv : eGu),
                                 2.0 * bV * eGv};
            for (int r = 0; r < 4; ++r) {
                J[2 * r] -= e[r];
                J[2 * r + 1] += e[r];
            }
        }
    }

    // Whether the derivative nets of (gu, gv) over the piece form a regular
    // interval matrix: at most one common zero there.
    bool unique(const double *gu, const double *gv)
    {
        double J[8];
        jacobian_ranges(gu, gv, J);
        double p0, p1, q0, q1;
        imul(J[0], J[1], J[6], J[7], &p0, &p1);
        imul(J[2], J[3], J[4], J[5], &q0, &q1);
        const double lo = p0 - q1, hi = p1 - q0;
        const double tol = 1e-12 * (std::fabs(p0) + std::fabs(p1) + std::fabs(q0) + std::fabs(q1));
        return lo > tol || hi < -tol;
    }

    // Whether a fixed combination of Gu and Gv has one strict sign over the
    // piece: then they have no common zero there either.  Along a narrow
    // valley of f (a minimum far stiffer across than along, as at the fold
    // of a patch folded onto itself) Gu and Gv both change sign across the
    // valley, over pieces far from the minimum too, while the combination
    // by the inverse of the piece's mean Jacobian, about the Newton step
    // from each point, keeps one sign on each side of the minimum.  Gu
    // (degrees (A - 1, B)) and Gv ((A, B - 1)) are raised to (A, B) to be
    // combined coefficient by coefficient.
    bool combination_one_sign(const double *gu, const double *gv)
    {
        double J[8];
        jacobian_ranges(gu, gv, J);
        const double a = 0.5 * (J[0] + J[1]), bb = 0.5 * (J[2] + J[3]);
        const double c = 0.5 * (J[4] + J[5]), dd = 0.5 * (J[6] + J[7]);
        const double det = a * dd - bb * c;
        if (!(std::fabs(det) > 0.0) || !std::isfinite(det))
            return false;
        const int A = aV, B = bU;
        double eu[kGrid], ev[kGrid];
        for (int j = 0; j <= B; ++j) {
            const double *r = gu + j * A;
            double *o = eu + j * (A + 1);
            o[0] = r[0];
            o[A] = r[A - 1];
            for (int k = 1; k < A; ++k) {
                const double x = double(k) / A;
                o[k] = x * r[k - 1] + (1.0 - x) * r[k];
            }
        }
        for (int i = 0; i <= A; ++i) {
            ev[i] = gv[i];
            ev[B * (A + 1) + i] = gv[(B - 1) * (A + 1) + i];
            for (int l = 1; l < B; ++l) {
                const double x = double(l) / B;
                ev[l * (A + 1) + i] = x * gv[(l - 1) * (A + 1) + i] + (1.0 - x) * gv[l * (A + 1) + i];
            }
        }
        // The rows of the adjugate: the inverse up to the factor 1 / det.
        const double rows[2][2] = {{dd, -bb}, {-c, a}};
        const int cnt = (A + 1) * (B + 1);
        for (const auto &m : rows) {
            double lo = HUGE_VAL, hi = -HUGE_VAL, big = 0.0;
            for (int q = 0; q < cnt; ++q) {
                const double x = m[0] * eu[q], y = m[1] * ev[q];
                const double v = x + y;
                lo = min2(lo, v);
                hi = max2(hi, v);
                big = max2(big, std::fabs(x) + std::fabs(y));
            }
            double tol = 1e-12 * big;
            if (fine)
                tol = max2(tol, std::fabs(m[0]) * eGu + std::fabs(m[1]) * eGv);
            if (lo > tol || hi < -tol)
                return true;
        }
        return false;
    }

    // ------------------------------------------------ one side

    void side(int sd)
    {
        // The side's nets: rows of N, w^2 and Gu on sides 0 and 2, columns
        // of N, w^2 and Gv on sides 1 and 3.
        const bool along_u = sd == 0 || sd == 2;
        double nl[kSide], wl[kSide], gl[kSide];
        int an, ag;
        if (along_u) {
            const int jn = sd == 0 ? 0 : bN, jg = sd == 0 ? 0 : bU;
            an = aN;
            ag = aU;
            for (int i = 0; i <= an; ++i) {
                nl[i] = N[jn * (aN + 1) + i];
                wl[i] = sh.rat ? W2[jn * (aN + 1) + i] : 1.0;
            }
            for (int i = 0; i <= ag; ++i)
                gl[i] = Gu[jg * (aU + 1) + i];
        } else {
            const int in = sd == 3 ? 0 : aN, ig = sd == 3 ? 0 : aV;
            an = bN;
            ag = bV;
            for (int j = 0; j <= an; ++j) {
                nl[j] = N[j * (aN + 1) + in];
                wl[j] = sh.rat ? W2[j * (aN + 1) + in] : 1.0;
            }
            for (int j = 0; j <= ag; ++j)
                gl[j] = Gv[j * (aV + 1) + ig];
        }
        const double fixed = (sd == 0 || sd == 3) ? 0.0 : 1.0;
        struct Item {
            double x0, x1;
            int depth;
        };
        Item stack[kStack];
        int top = 0;
        stack[top++] = {0.0, 1.0, 0};
        double n_[kSide], w_[kSide], g_[kSide], dg[kSide];
        double eN[kSide], eW[kSide], eg = 0.0;
        while (top > 0) {
            if (swamped()) {
                fine_root();
                top = 0;
                stack[top++] = {0.0, 1.0, 0};
            }
            const Item it = stack[--top];
            ++work;
            if (fine) {
                fine_side(sd, it.x0, it.x1, n_, w_, g_, eN, eW, &eg);
                if (no_nearer_fine(n_, w_, eN, eW, an + 1, best->d2) || one_sign_tol(g_, ag + 1, eg))
                    continue;
            } else {
                std::memcpy(n_, nl, sizeof(double) * static_cast<size_t>(an + 1));
                cut1(n_, an, 1, it.x0, it.x1);
                if (sh.rat) {
                    std::memcpy(w_, wl, sizeof(double) * static_cast<size_t>(an + 1));
                    cut1(w_, an, 1, it.x0, it.x1);
                }
                if (no_nearer(n_, w_, an + 1, best->d2))
                    continue;
                std::memcpy(g_, gl, sizeof(double) * static_cast<size_t>(ag + 1));
                cut1(g_, ag, 1, it.x0, it.x1);
                if (one_sign(g_, ag + 1, 1))
                    continue;
            }
            int qmin = 0;
            if (sh.rat) {
                for (int q = 1; q <= an; ++q)
                    if (n_[q] * w_[qmin] < n_[qmin] * w_[q])
                        qmin = q;
            } else {
                for (int q = 1; q <= an; ++q)
                    if (n_[q] < n_[qmin])
                        qmin = q;
            }
            double x = it.x0 + (it.x1 - it.x0) * qmin / an;
            for (int q = 0; q < ag; ++q)
                dg[q] = g_[q + 1] - g_[q];
            const bool last = it.depth >= kMaxDepth1 || work >= kWorkLimit || top + 2 > kStack;
            const bool monotone = ag == 0 || (fine ? one_sign_tol(dg, ag, 2.0 * eg) : one_sign(dg, ag, 1));
            if (monotone || last) {
                double s = along_u ? x : fixed, t = along_u ? fixed : x;
                const bool conv = newton(s, t, along_u ? 1 : 2);
                const double y = along_u ? s : t;
                const double mu = 1e-12 * (it.x1 - it.x0) + 1e-15;
                if (conv && y >= it.x0 - mu && y <= it.x1 + mu) {
                    consider(s, t, true);
                    continue;
                }
                if (last) {
                    if (conv)
                        consider(s, t, true);
                    consider(along_u ? x : fixed, along_u ? fixed : x, false);
                    continue;
                }
            }
            consider(along_u ? x : fixed, along_u ? fixed : x, false);
            const double mid = 0.5 * (it.x0 + it.x1);
            const Item lo = {it.x0, mid, it.depth + 1}, hi = {mid, it.x1, it.depth + 1};
            if (x < mid) {
                stack[top++] = hi;
                stack[top++] = lo;
            } else {
                stack[top++] = lo;
                stack[top++] = hi;
            }
        }
    }

    // A bilinear bispan whose four corners lie on one line (three corners
    // at one point, a net folded onto itself) maps the square onto a
    // segment of that line: S = A + lambda(u, v) D, lambda the bilinear
    // (rational: ratio of bilinear) mean of the corners' lambda_q with the
    // corners' weights.  Every point of the segment is then reached along a
    // whole curve of the square, each of whose pieces keeps a lower bound
    // equal to the best distance, so the subdivision cannot settle; the
    // nearest point is instead the segment's point nearest P.  Along each
    // side lambda is monotone (a ratio of linear functions with positive
    // weights), so lambda is extreme at corners, and the border of the
    // square, which runs from the corner of the least lambda to that of the
    // greatest, reaches every value between them: the side whose ends
    // bracket the nearest value holds a point of it, found in closed form.
    // Corners off the line by more than the rounding of their coordinates
    // take the general search.  False when the bispan is not such a net.
    bool line_segment()
    {
        if (sh.m != 1 || sh.n != 1)
            return false;
        const int d = sh.dim;
        double X[4][kMaxDim], w[4];
        double scale = 0.0;
        for (int q = 0; q < 4; ++q) {
            const double *c = b.H + q * dh;
            w[q] = sh.rat ? c[d] : 1.0;
            if (!(w[q] > 0.0))
                return false;
            for (int e = 0; e < d; ++e) {
                X[q][e] = c[e] / w[q];
                if (!std::isfinite(X[q][e]))
                    return false;
                scale = max2(scale, std::fabs(X[q][e]));
            }
        }
        // The two corners farthest apart give the line.
        int qa = 0, qb = 0;
        double far2 = 0.0;
        for (int q = 0; q < 4; ++q)
            for (int r = q + 1; r < 4; ++r) {
                const double q2 = dist2(X[q], X[r], d);
                if (q2 > far2) {
                    far2 = q2;
                    qa = q;
                    qb = r;
                }
            }
        if (!(far2 < HUGE_VAL))
            return false;
        if (far2 == 0.0) {
            // All four corners at one point: so is the whole bispan.
            consider(0.0, 0.0, true);
            return true;
        }
        double D[kMaxDim], lam[4];
        for (int e = 0; e < d; ++e)
            D[e] = X[qb][e] - X[qa][e];
        const double off = 16.0 * kEps * scale;
        for (int q = 0; q < 4; ++q) {
            double dot = 0.0;
            for (int e = 0; e < d; ++e)
                dot += (X[q][e] - X[qa][e]) * D[e];
            lam[q] = dot / far2;
            for (int e = 0; e < d; ++e)
                if (!(std::fabs(X[q][e] - X[qa][e] - lam[q] * D[e]) <= off))
                    return false;
        }
        double dot = 0.0;
        for (int e = 0; e < d; ++e)
            dot += (P[e] - X[qa][e]) * D[e];
        double lo = lam[0], hi = lam[0];
        for (int q = 1; q < 4; ++q) {
            lo = min2(lo, lam[q]);
            hi = max2(hi, lam[q]);
        }
        const double target = max2(lo, min2(hi, dot / far2));
        // The border in turn: corners (0, 0), (1, 0), (1, 1), (0, 1).
        static const int kRound[4] = {0, 1, 3, 2};
        static const double kAt[4][2] = {{0.0, 0.0}, {1.0, 0.0}, {0.0, 1.0}, {1.0, 1.0}};
        ++work;
        for (int k = 0; k < 4; ++k) {
            const int q0 = kRound[k], q1 = kRound[(k + 1) % 4];
            // lambda - target along the side is a positive multiple of
            // g0 (1 - x) + g1 x.
            const double g0 = w[q0] * (lam[q0] - target), g1 = w[q1] * (lam[q1] - target);
            if (g0 == 0.0) {
                consider(kAt[q0][0], kAt[q0][1], true);
            } else if ((g0 < 0.0) != (g1 < 0.0) || g1 == 0.0) {
                const double x = clamp01(g0 / (g0 - g1));
                consider(kAt[q0][0] + x * (kAt[q1][0] - kAt[q0][0]), kAt[q0][1] + x * (kAt[q1][1] - kAt[q0][1]),
                         true);
            }
        }
        return true;
    }

    void bispan()
    {
        dh = sh.dim + (sh.rat ? 1 : 0);
        fine = false;
        root_nets();
        if (no_nearer(N, W2, (aN + 1) * (bN + 1), best->d2))
            return;
        if (line_segment())
            return;
        gradient_nets();
        // Domain corners the bispan holds.
        static const int kCorner[4][3] = {{0, 3, 0}, {0, 1, 1}, {2, 1, 3}, {2, 3, 2}};
        for (const auto &c : kCorner)
            if ((b.sides >> c[0] & 1) && (b.sides >> c[1] & 1))
                consider((c[2] == 1 || c[2] == 3) ? 1.0 : 0.0, c[2] >= 2 ? 1.0 : 0.0, true);
        // The interior first: its foot mostly prunes the sides at once.
        patch();
        for (int sd = 0; sd < 4; ++sd)
            if (b.sides >> sd & 1)
                side(sd);
    }
};

} // namespace

void bernstein_to_power(const Shape &sh, const double *src, double *dst)
{
    const int dh = sh.dim + (sh.rat ? 1 : 0);
    const int m = sh.m, n = sh.n;
    if (dst != src)
        std::memcpy(dst, src, sizeof(double) * static_cast<size_t>((m + 1) * (n + 1) * dh));
    double tmp[kMaxDegree + 1];
    // a_k = C(p, k) sum_{i <= k} (-1)^(k - i) C(k, i) b_i, along u then v.
    for (int j = 0; j <= n; ++j)
        for (int e = 0; e < dh; ++e) {
            double *c = dst + (j * (m + 1)) * dh + e;
            for (int k = 0; k <= m; ++k) {
                double a = 0;
                for (int i = 0; i <= k; ++i)
                    a += ((k - i) % 2 ? -1.0 : 1.0) * binom(k, i) * c[i * dh];
                tmp[k] = binom(m, k) * a;
            }
            for (int k = 0; k <= m; ++k)
                c[k * dh] = tmp[k];
        }
    for (int i = 0; i <= m; ++i)
        for (int e = 0; e < dh; ++e) {
            double *c = dst + i * dh + e;
            const std::ptrdiff_t st = static_cast<std::ptrdiff_t>(m + 1) * dh;
            for (int k = 0; k <= n; ++k) {
                double a = 0;
                for (int j = 0; j <= k; ++j)
                    a += ((k - j) % 2 ? -1.0 : 1.0) * binom(k, j) * c[j * st];
                tmp[k] = binom(n, k) * a;
            }
            for (int k = 0; k <= n; ++k)
                c[k * st] = tmp[k];
        }
}

int point_free_size(const Shape &sh)
{
    const FreeLayout L = free_layout(sh);
    return L.GvA + (sh.dim + 1) * L.nV;
}

void point_free_nets(const Shape &sh, const double *H, double *out)
{
    const int m = sh.m, n = sh.n, d = sh.dim, dh = d + (sh.rat ? 1 : 0);
    const int cnt = (m + 1) * (n + 1);
    const FreeLayout L = free_layout(sh);
    double *c = out, *xmax = out + kMaxDim;
    // The centre of the box of the points.
    for (int e = 0; e < kMaxDim; ++e)
        c[e] = xmax[e] = 0.0;
    for (int e = 0; e < d; ++e) {
        double lo = 0, hi = 0;
        for (int q = 0; q < cnt; ++q) {
            const double w = sh.rat ? H[q * dh + d] : 1.0;
            const double x = H[q * dh + e] / w;
            lo = q == 0 ? x : min2(lo, x);
            hi = q == 0 ? x : max2(hi, x);
        }
        c[e] = 0.5 * (lo + hi);
    }
    double Xc[kMaxDim][(kMaxDegree + 1) * (kMaxDegree + 1)], W[(kMaxDegree + 1) * (kMaxDegree + 1)];
    double wmax = 0;
    for (int q = 0; q < cnt; ++q) {
        const double w = sh.rat ? H[q * dh + d] : 1.0;
        W[q] = w;
        wmax = max2(wmax, w);
        for (int e = 0; e < d; ++e) {
            Xc[e][q] = H[q * dh + e] - c[e] * w;
            xmax[e] = max2(xmax[e], std::fabs(Xc[e][q]));
        }
    }
    out[2 * kMaxDim] = wmax;
    out[2 * kMaxDim + 1] = 0.0;
    // A, and B_e = X'_e w (X'_e raised to N's degrees when w = 1).
    double *A = out + L.A;
    std::memset(A, 0, sizeof(double) * static_cast<size_t>(L.nN));
    for (int e = 0; e < d; ++e)
        square_scaled(Xc[e], m, n, A);
    unscale(A, 2 * m, 2 * n);
    for (int e = 0; e < d; ++e) {
        double *Be = A + (e + 1) * L.nN;
        std::memset(Be, 0, sizeof(double) * static_cast<size_t>(L.nN));
        product_scaled(Xc[e], 1, m, n, W, 1, m, n, 1.0, Be);
        unscale(Be, 2 * m, 2 * n);
    }
    if (!sh.rat)
        return;
    for (int e = 0; e <= d; ++e)
        rational_gradient(A + e * L.nN, W, m, n, out + L.GuA + e * L.nU, out + L.GvA + e * L.nV);
}

void weight_square(const Shape &sh, const double *H, double *W2)
{
    const int dh = sh.dim + 1, cnt = (sh.m + 1) * (sh.n + 1);
    double W[(kMaxDegree + 1) * (kMaxDegree + 1)];
    for (int q = 0; q < cnt; ++q)
        W[q] = H[q * dh + sh.dim];
    weight_net_square(W, sh.m, sh.n, W2);
}

void hom_first(const Shape &sh, const double *Pow, double s, double t, double *X, double *Xs, double *Xt)
{
    double D[6][kMaxDim + 1];
    hom_partials(sh, Pow, s, t, 2, D);
    const int dh = sh.dim + (sh.rat ? 1 : 0);
    for (int e = 0; e < dh; ++e) {
        X[e] = D[0][e];
        Xs[e] = D[1][e];
        Xt[e] = D[2][e];
    }
}

void search(const Shape &sh, int count, const int *order, const double *bound, FetchFn fetch,
            void *ctx, const double *P, Found *best)
{
    best->k = -1;
    best->s = best->t = 0.0;
    best->d2 = HUGE_VAL;
    best->foot = false;
    best->work = 0;
    Search S(sh, P, best);
    for (int q = 0; q < count; ++q) {
        const int k = order[q];
        if (bound[k] >= best->d2)
            break;
        if (!fetch(ctx, k, &S.b))
            continue;
        S.k = k;
        S.bispan();
    }
    best->work = S.work;
}

} // namespace nearest
} // namespace ks

// ------------------------------------------------------- roads for tests

int ks__nearest_split(const double *c, int a, int b, int along_v, double *L, double *R, int road)
{
    using namespace ks::nearest;
    if (!c || !L || !R || a < 0 || b < 0 || a >= kSide || b >= kSide)
        return -3;
    if (road == 0) {
        if (along_v)
            split_v_t(c, a, b, L, R);
        else
            split_u_t(c, a, b, L, R);
        return 0;
    }
#if defined(__SSE2__)
    if (road == 1)
        switch (along_v ? b : a) {
        case 4: along_v ? sse2::split_v<4>(c, a, L, R) : sse2::split_u<4>(c, b, L, R); return 0;
        case 5: along_v ? sse2::split_v<5>(c, a, L, R) : sse2::split_u<5>(c, b, L, R); return 0;
        case 6: along_v ? sse2::split_v<6>(c, a, L, R) : sse2::split_u<6>(c, b, L, R); return 0;
        default: break;
        }
#endif
    return -2;
}

int ks__nearest_range4(const double *c, int n, double *lo, double *hi, int road)
{
    using namespace ks::nearest;
    if (!c || !lo || !hi || n < 5)
        return -3;
    if (road == 0) {
        range4_portable(c, n, lo, hi);
        return 0;
    }
#if defined(__SSE2__)
    if (road == 1) {
        sse2::range4(c, n, lo, hi);
        return 0;
    }
#endif
    return -2;
}

int ks__nearest_step_pairs(const double *c, int n, int off, double *lo, double *hi, int road)
{
    using namespace ks::nearest;
    if (!c || !lo || !hi || n < 3 || off < 1)
        return -4;
    if (road == 0)
        return step_pairs_portable(c, n, off, lo, hi);
#if defined(__SSE2__)
    if (road == 1)
        return sse2::step_pairs(c, n, off, lo, hi);
#endif
    return -2;
}

int ks__nearest_far(const double *N, const double *W2, int nn, double d2, int road)
{
    using namespace ks::nearest;
    if (!N || !W2 || nn < 1)
        return -3;
    if (road == 0)
        return far_rational_portable(N, W2, nn, d2) ? 1 : 0;
#if defined(__SSE2__)
    if (road == 1)
        return sse2::far_rational(N, W2, nn, d2) ? 1 : 0;
#endif
    return -2;
}
