// Span, spline and curve evaluation with derivatives; Frenet frames.
#include "eval/row_ops_internal.h"
#include "numerics/binomial_internal.h"
#include "numerics/wide_form_internal.h"
#include "eval/curve_eval.h"
#include "eval/curve_eval_sse2_internal.h"
#include "eval/curve_span_table_internal.h"

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "curve/procedural/procedural_spline.h"
#include "eval/curve_eval_internal.h"
#include "eval/span_cache_internal.h"
#include "numerics/scalar.h"
#include "object/spline/span_walk_internal.h"
#include "object/model/attributes.h"
#include "object/model/class_registry.h"
#include "core/hooks.h"
#include "object/parametric/parametric.h"
#include "core/scratch_internal.h"
#include "core/tolerance.h"

namespace {

using namespace ks::curve_table;

int imax(int a, int b) { return a > b ? a : b; }

// Reads a control point into a homogeneous row: (w x, w) for both rational
// storages, the plain coordinates otherwise.  DIM > 0 fixes dim at compile
// time.
template <int DIM>
inline void load_point(double *row, const double *Pw, int dim_rt, int rat)
{
    const int dim = DIM > 0 ? DIM : dim_rt;
    if (rat == 1) {
        const double w = Pw[dim];
        for (int c = 0; c < dim; ++c)
            row[c] = Pw[c] * w;
        row[dim] = w;
    } else {
        const int dimh = rat ? dim + 1 : dim;
        for (int c = 0; c < dimh; ++c)
            row[c] = Pw[c];
    }
}

using ks::binom;

// The rational correction of ks_rat_correct, with dim fixed at compile time
// when DIM > 0.
template <int DIM>
inline int rat_correct(int n, double **rows, int dim_rt)
{
    const int dim = DIM > 0 ? DIM : dim_rt;
    const double w0 = rows[0][dim];
    if (w0 == 0.0)
        return -1;
    double *C0 = rows[0];
    for (int c = 0; c < dim; ++c)
        C0[c] = C0[c] / w0;
    for (int k = 1; k <= n; ++k) {
        double *Ck = rows[k];
        for (int i = 1; i <= k; ++i) {
            const double f = binom(k, i) * rows[i][dim];
            const double *Cki = rows[k - i];
            for (int c = 0; c < dim; ++c)
                Ck[c] -= f * Cki[c];
        }
        for (int c = 0; c < dim; ++c)
            Ck[c] = Ck[c] / w0;
    }
    return 0;
}

using ks::blend;
using ks::difference;

// The de Boor stages and derivative passes over the homogeneous rows R_0 ..
// R_m and the knot window K (K[x] of the scheme is K[x + m - 1] here); rows
// of dimh doubles, fixed at compile time for the common sizes.  Afterwards
// R_k holds the k-th (homogeneous) derivative for k = 0 .. N.
// The degree is fixed at compile time too when M > 0.
template <int D, int M = 0>
void span_scheme(double t, int m_rt, int N, const double *K, double **R, int dimh_rt)
{
    const int dimh = D > 0 ? D : dimh_rt;
    const int m = M > 0 ? M : m_rt;
    const double tol = KS_tol_mach;
    for (int s = 0; s < m; ++s) {
        for (int k = 0; k < m - s; ++k) {
            const double lo = K[k + s];
            const double d = K[k + m] - lo;
            const double a = std::fabs(d) > tol ? (t - lo) / d : 1.0;
            const double b = 1.0 - a;
            blend<D>(R[k], R[k + 1], a, b, dimh);
        }
    }
    for (int p = 1; p <= N; ++p) {
        const double deg = static_cast<double>(m - p + 1);
        for (int k = N; k >= p; --k) {
            const double diff = K[k - p + m] - t;
            const double f = std::fabs(diff) > tol ? deg / diff : 0.0;
            difference<D>(R[k], R[k - 1], f, dimh);
        }
    }
}

inline void run_scheme(double t, int m, int N, const double *K, double **R, int dimh)
{
    switch (dimh) {
    case 1:
        span_scheme<1>(t, m, N, K, R, dimh);
        break;
    case 2:
        span_scheme<2>(t, m, N, K, R, dimh);
        break;
    case 3:
        span_scheme<3>(t, m, N, K, R, dimh);
        break;
    case 4:
        span_scheme<4>(t, m, N, K, R, dimh);
        break;
    default:
        span_scheme<0>(t, m, N, K, R, dimh);
        break;
    }
}

// span_scheme with the quadratic and cubic degrees unrolled.
template <int D>
inline void scheme_by_degree(double t, int m, int N, const double *K, double **R, int dimh)
{
    switch (m) {
    case 2:
        span_scheme<D, 2>(t, m, N, K, R, dimh);
        break;
    case 3:
        span_scheme<D, 3>(t, m, N, K, R, dimh);
        break;
    default:
        span_scheme<D>(t, m, N, K, R, dimh);
        break;
    }
}

// The de Boor scheme for the dimension DIM (0: any) of a spline with or
// without weights.
template <int DIM>
inline void scheme_for(double t, int m, int N, const double *K, double **R, int dimh, int rat)
{
    if (DIM > 0 && DIM < 4) {
        constexpr int DH = DIM > 0 && DIM < 4 ? DIM + 1 : 0;
        if (rat)
            scheme_by_degree<DH>(t, m, N, K, R, dimh);
        else
            scheme_by_degree<DIM>(t, m, N, K, R, dimh);
    } else {
        run_scheme(t, m, N, K, R, dimh);
    }
}

// Homogeneous derivative rows R[0 .. min(n, m)] of a span of degree m into
// out (null entries skipped): the rational correction first when rat is set
// (rows above m count as zero), else orders above m are zero.  The answer of
// the span kernels.
template <int DIM>
int deliver(int n, int m, int dim_rt, int rat, double **R, double **out)
{
    const int dim = DIM > 0 ? DIM : dim_rt;
    const int dimh = rat ? dim + 1 : dim;
    int result = 0;
    if (rat) {
        for (int k = m + 1; k <= n; ++k)
            for (int x = 0; x < dimh; ++x)
                R[k][x] = 0.0;
        result = rat_correct<DIM>(n, R, dim);
    }
    for (int k = 0; k <= n; ++k) {
        double *o = out[k];
        if (!o)
            continue;
        if (k <= m || rat) {
            const double *Rk = R[k];
            for (int x = 0; x < dim; ++x)
                o[x] = Rk[x];
        } else {
            for (int x = 0; x < dim; ++x)
                o[x] = 0.0;
        }
    }
    return result;
}


// ------------------------------------------------ reused span polynomials
//
// The table and its look-ups are in curve_span_table_internal.h, shared
// with the register roads.

// The calling thread's table.
thread_local CurveTables t_curve;

// The thread's block.  (Reached through the TLS descriptor dialect where
// the build selects it: the access then keeps the caller's registers.)
inline CurveTables &curve_tables() { return t_curve; }


// Whether the entry still describes the span at the cursor: the window is
// read through the live links from the cursor, as the scheme would read it,
// and its knots and control points must have the bits the entry was made
// from.  Which nodes hold them does not matter (the coefficients depend on
// the values alone), so no address kept from an earlier call is ever
// followed.
template <int W, int M = 0>
inline bool entry_current(const CurveSpanEntry &e, const ks_cnode *cursor, int key, int m_rt,
                          int dimh_rt)
{
    const int dimh = W > 0 ? W : dimh_rt;
    const int m = M > 0 ? M : m_rt;
    if (e.key != key)
        return false;
    const ks_cnode *win[2 * kCacheDegree];
    win[m - 1] = cursor;
    if constexpr (M > 0 && W > 0) {
        // Shapes fixed at compile time: the window stays in registers and
        // each value is compared as it is found.
#pragma GCC unroll 8
        for (int i = M - 1; i > 0; --i)
            if (!(win[i - 1] = win[i]->prev))
                return false;
#pragma GCC unroll 8
        for (int i = M - 1; i < 2 * M - 1; ++i)
            if (!(win[i + 1] = win[i]->next))
                return false;
        ks::span_cache::BitDiff d;
#pragma GCC unroll 8
        for (int i = 0; i + 1 < 2 * M; i += 2) {
            const double *a = win[i]->t, *b = win[i + 1]->t;
            if (!a || !b)
                return false;
            d.pair(a, b, e.KP + i);
        }
#pragma GCC unroll 8
        for (int k = 0; k <= M; ++k) {
            const double *p = win[M - 1 + k]->Pw;
            if (!p)
                return false;
            d.group<W>(p, e.KP + 2 * M + k * W);
        }
        return d.none();
    }
    for (int i = m - 1; i > 0; --i)
        if (!(win[i - 1] = win[i]->prev))
            return false;
    for (int i = m - 1; i < 2 * m - 1; ++i)
        if (!(win[i + 1] = win[i]->next))
            return false;
    const double *tv[2 * kCacheDegree];
    const double *pv[kCacheDegree + 1];
    for (int i = 0; i < 2 * m; ++i)
        if (!(tv[i] = win[i]->t))
            return false;
    for (int k = 0; k <= m; ++k)
        if (!(pv[k] = win[m - 1 + k]->Pw))
            return false;
    const double *P = e.KP + 2 * m;
    using ks::span_cache::same_bits_gathered;
    if (M > 0 && W > 0)
        return same_bits_gathered<1, 2 * M>(tv, e.KP, 2 * M) &&
               same_bits_gathered<W, M + 1>(pv, P, M + 1);
    std::uint64_t diff = 0;
    for (int i = 0; i < 2 * m; ++i)
        diff |= bits_of(*tv[i]) ^ bits_of(e.KP[i]);
    for (int k = 0; k <= m; ++k)
        for (int x = 0; x < dimh; ++x)
            diff |= bits_of(pv[k][x]) ^ bits_of(P[k * dimh + x]);
    return diff == 0;
}

// Orders 0 .. N of the span polynomial at s into R[0 .. N], from the
// derivative rows D of an entry of degree m (W doubles a row); the sums stay
// in registers.  M > 0 fixes the degree at compile time: every order up to
// M is then summed, fully unrolled and side by side (rows beyond N are
// scratch).
template <int W, int M = 0>
inline void horner_orders(const double *D, int m_rt, int N_rt, double s, double **R)
{
    const int m = M > 0 ? M : m_rt;
    const int N = M > 0 ? M : N_rt;
    const double *row = D;
    for (int p = 0; p <= N; ++p) {
        // Rows (p, p) .. (p, m) follow one another from row.
        double acc[W];
        const double *Dm = row + (m - p) * W;
        for (int x = 0; x < W; ++x)
            acc[x] = Dm[x];
        for (int k = m - 1; k >= p; --k) {
            const double *Dk = row + (k - p) * W;
            for (int x = 0; x < W; ++x)
                acc[x] = acc[x] * s + Dk[x];
        }
        double *Rp = R[p];
        for (int x = 0; x < W; ++x)
            Rp[x] = acc[x];
        row += (m - p + 1) * W;
    }
}

// The entry of the spline's cursor when it is current, else null.
inline CurveSpanEntry *current_entry(CurveTables &T, const ks_spline *bs, int m, int dim, int rat,
                                     int dimh)
{
    const int i = find_entry(T, bs->node);
    if (i < 0)
        return nullptr;
    CurveSpanEntry &e = T.entry[i];
    const int key = entry_key(m, dim, rat);
    bool current;
    if (dimh == 3 && m == 3)
        current = entry_current<3, 3>(e, bs->node, key, m, dimh);
    else if (dimh == 3 && m == 2)
        current = entry_current<3, 2>(e, bs->node, key, m, dimh);
    else if (dimh == 4 && m == 3)
        current = entry_current<4, 3>(e, bs->node, key, m, dimh);
    else if (dimh == 2 && m == 3)
        current = entry_current<2, 3>(e, bs->node, key, m, dimh);
    else
        current = entry_current<0>(e, bs->node, key, m, dimh);
    return current ? &e : nullptr;
}

// Orders 0 .. n at t from the entry's coefficients into out (null entries
// skipped), through the rows R (max(n, m) + 1 rows of dimh doubles); the
// answer of the span kernels.
// Orders 0 .. n of a spline without weights straight into out (null entries
// skipped; orders above m are zero): the sums of horner_orders, written
// where they are asked for.
template <int DIM, int M = 0, int NN = -1>
inline void finish_plain(const CurveSpanEntry &e, double s, int n_rt, double **out)
{
    const int n = NN >= 0 ? NN : n_rt;
    const int m = M > 0 ? M : e.m;
    const int dim = DIM > 0 ? DIM : e.dim;
    constexpr int A = DIM > 0 ? DIM : kCacheWidth;
    const double *row = e.D;
    for (int p = 0; p <= n; ++p) {
        double *o = out[p];
        if (p > m) {
            if (o)
                for (int x = 0; x < dim; ++x)
                    o[x] = 0.0;
            continue;
        }
        if (o) {
            double acc[A];
            const double *Dm = row + (m - p) * dim;
            for (int x = 0; x < dim; ++x)
                acc[x] = Dm[x];
            for (int k = m - 1; k >= p; --k) {
                const double *Dk = row + (k - p) * dim;
                for (int x = 0; x < dim; ++x)
                    acc[x] = acc[x] * s + Dk[x];
            }
            for (int x = 0; x < dim; ++x)
                o[x] = acc[x];
        }
        row += (m - p + 1) * dim;
    }
}

// Order P (0 .. 2) at s of a cubic 3-D entry without weights into o: the
// sums finish_plain<3, 3> forms for that order, term by term.
template <int P>
__attribute__((always_inline)) inline void cubic3_order(const CurveSpanEntry &e, double s,
                                                        double *o)
{
    // The rows of order q are 4 - q rows of 3 doubles after those of q - 1.
    constexpr int start = P == 0 ? 0 : (P == 1 ? 12 : 21);
    const double *row = e.D + start;
    double x = row[(3 - P) * 3], y = row[(3 - P) * 3 + 1], z = row[(3 - P) * 3 + 2];
#pragma GCC unroll 4
    for (int k = 2; k >= P; --k) {
        const double *Dk = row + (k - P) * 3;
        x = x * s + Dk[0];
        y = y * s + Dk[1];
        z = z * s + Dk[2];
    }
    o[0] = x;
    o[1] = y;
    o[2] = z;
}

// Orders 0 .. n (n <= 2) at s of a cubic 3-D entry without weights, each
// into its cell of the chain (a cell without an array is skipped, a chain
// shorter than n + 1 cells ends the answer).
__attribute__((always_inline)) inline void cubic3_into_chain(const CurveSpanEntry &e, double s,
                                                             int n, ks_cpoint *cell)
{
    if (!cell)
        return;
    if (cell->P)
        cubic3_order<0>(e, s, cell->P);
    if (n == 0 || !(cell = cell->next))
        return;
    if (cell->P)
        cubic3_order<1>(e, s, cell->P);
    if (n == 1 || !(cell = cell->next))
        return;
    if (cell->P)
        cubic3_order<2>(e, s, cell->P);
}

// ------------------------------------------------------------- the roads
//
// The hot path of ks_eval_bs (a cubic 3-D spline without weights, order 0
// .. 2: the proof of the span's entry and the sums) and the directory's
// count of span starts run on one of three roads, each giving the same
// bits:
//  - portable: PortableKernels below, plain C++ built everywhere; the road
//    wherever the compiler targets no SSE2.  Tests run it through
//    ks__eval_bs_portable and the kernels through ks__curve_road_*;
//  - 128-bit: curve_sse2::Kernels (curve_eval_sse2_internal.h), built
//    where the compiler targets SSE2 (every x86-64 build);
//  - 256-bit: curve_eval_avx2.cpp, built for GCC on x86-64 (KS_EVAL_WIDE)
//    and taken while g_wide holds: the processor runs AVX2 (asked once
//    when the library is loaded), unless a test turned it off through
//    ks__curve_eval_wide.
// NarrowKernels is what eval_bs_narrow and the look-ups run; ks_eval_bs
// asks g_wide.  Nothing else chooses a road.

// The portable kernel set: what each road's kernels compute.
struct PortableKernels {
    // The starts at or below t among the 4 steps_of_four doubles at start.
    static int starts_at_or_below(const double *start, int steps_of_four, double t)
    {
        int count = 0;
        for (int q = 0; q < 4 * steps_of_four; ++q)
            count += start[q] <= t ? 1 : 0;
        return count;
    }

    // Whether the cubic 3-D entry e without weights is current for the
    // cursor, whose knots and next node the caller has read (tj, tj1: the
    // proof reads them again through the links).
    static bool cubic3_current(const CurveSpanEntry &e, const ks_cnode *cursor, double tj,
                               double tj1)
    {
        (void)tj;
        (void)tj1;
        return entry_current<3, 3>(e, cursor, entry_key(3, 3, 0), 3, 3);
    }
};

#if defined(__SSE2__)
using NarrowKernels = ks::curve_sse2::Kernels;
#else
using NarrowKernels = PortableKernels;
#endif

#if KS_EVAL_WIDE
// Whether spline evaluation takes the 256-bit road.
std::atomic<bool> g_wide{ks::cpu_has_avx2()};
#endif

template <int DIM>
int finish_from_entry(const CurveSpanEntry &e, double t, int n, double **out, double **R)
{
    const int m = e.m;
    const int dim = DIM > 0 ? DIM : e.dim;
    const int rat = e.rat;
    const int dimh = rat ? dim + 1 : dim;
    if (!rat) {
        const double s0 = t - e.mid;
        if (DIM == 3 && m == 3 && n == 2)
            finish_plain<DIM, 3, 2>(e, s0, n, out);
        else if (DIM == 3 && m == 3 && n == 1)
            finish_plain<DIM, 3, 1>(e, s0, n, out);
        else if (DIM == 3 && m == 3)
            finish_plain<DIM, 3>(e, s0, n, out);
        else if (DIM == 3 && m == 2)
            finish_plain<DIM, 2>(e, s0, n, out);
        else
            finish_plain<DIM>(e, s0, n, out);
        return 0;
    }
    // Horner in s = t - mid for every order asked; orders above m vanish.
    const double s = t - e.mid;
    const int N = n < m ? n : m;
    switch (dimh) {
    case 1:
        horner_orders<1>(e.D, m, N, s, R);
        break;
    case 2:
        horner_orders<2>(e.D, m, N, s, R);
        break;
    case 3:
        if (m == 3)
            horner_orders<3, 3>(e.D, m, N, s, R);
        else if (m == 2)
            horner_orders<3, 2>(e.D, m, N, s, R);
        else
            horner_orders<3>(e.D, m, N, s, R);
        break;
    default:
        if (m == 3)
            horner_orders<4, 3>(e.D, m, N, s, R);
        else if (m == 2)
            horner_orders<4, 2>(e.D, m, N, s, R);
        else
            horner_orders<4>(e.D, m, N, s, R);
        break;
    }

    return deliver<DIM>(n, m, dim, rat, R, out);
}

// The span at the cursor (node, checked by the caller) through the entry
// for its window; R holds at least max(n, m) + 1 rows of dimh doubles.
template <int DIM>
int span_cached(double t, int n, ks_spline *bs, double **out, double **R)
{
    const int m = bs->m;
    const int dim = DIM > 0 ? DIM : bs->dim;
    const int rat = bs->rat;
    const int dimh = rat ? dim + 1 : dim;
    CurveTables &T = curve_tables();
    CurveSpanEntry *e = current_entry(T, bs, m, dim, rat, dimh);
    if (!e && !(e = rebuild_entry<DIM>(T, bs, m, dim, rat, dimh)))
        return -1;
    return finish_from_entry<DIM>(*e, t, n, out, R);
}

// The knots t_j, t_j+1 that bound the span at the cursor node; false when
// the cursor lacks them or the span is empty.
__attribute__((always_inline)) inline bool cursor_span(const ks_cnode *node, double *tj,
                                                       double *tj1)
{
    if (!node || !node->next || !node->t || !node->next->t)
        return false;
    *tj = *node->t;
    *tj1 = *node->next->t;
    return *tj != *tj1;
}

// The window of the span at node: knots t_j-m+1 .. t_j+m into K and the
// control points D_0 .. D_m of nodes j .. j+m handed to load(row, Pw).
// Mirrored (past the middle of the span), the window runs from the far end,
// so that no divisor in the derivative passes is shorter than half the span.
// -1 when a node of the window lacks its knot or point.
template <class Load>
__attribute__((always_inline)) inline int load_window(const ks_cnode *node, int m, bool mirror,
                                                      double *K, Load &&load)
{
    const ks_cnode *c = node;
    for (int i = 1; i < m; ++i) {
        c = c->prev;
        if (!c)
            return -1;
    }
    const int w2 = 2 * m;
    int i = 0;
    for (; i < m - 1; ++i, c = c->next) {
        if (!c || !c->t)
            return -1;
        K[mirror ? w2 - 1 - i : i] = *c->t;
    }
    for (int k = 0; i < w2; ++i, ++k, c = c->next) {
        if (!c || !c->t || !c->Pw)
            return -1;
        K[mirror ? w2 - 1 - i : i] = *c->t;
        load(mirror ? m - k : k, c->Pw);
    }
    return 0;
}

// The span evaluation over the knot window K (2m doubles) and the rows R
// (rows of width doubles each); dim fixed at compile time when DIM > 0.
template <int DIM>
int span_kernel(double t, int n, ks_spline *bs, double **out, double *K, double **R, int rows,
                int width)
{
    const int m = bs->m;
    const int dim = DIM > 0 ? DIM : bs->dim;
    const int rat = bs->rat;
    const int dimh = rat ? dim + 1 : dim;
    const ks_cnode *node = bs->node;
    double tj, tj1;
    if (!cursor_span(node, &tj, &tj1))
        return -1;
    if (m < 1 || dim < 1 || rows < imax(n, m) + 1 || width < dimh)
        return -1;
    // At a knot the scheme itself answers: it keeps what holds exactly there
    // (a clamped end is its control point, the derivatives of a collapsed
    // end vanish), which a polynomial about the middle meets only to
    // rounding.
    if (m <= kCacheDegree && dimh <= kCacheWidth && table_serves(bs) && t != tj && t != tj1)
        return span_cached<DIM>(t, n, bs, out, R);

    if (load_window(node, m, tj1 - t < t - tj, K, [&](int row, const double *Pw) {
            load_point<DIM>(R[row], Pw, dim, rat);
        }) < 0)
        return -1;

    const int N = n < m ? n : m;
    scheme_for<DIM>(t, m, N, K, R, dimh, rat);

    return deliver<DIM>(n, m, dim, rat, R, out);
}

// ks_eval_span_ws on a knot window and rows given apart from a workspace.
inline int span_eval(double t, int n, ks_spline *bs, double **out, double *K, double **R,
                     int rows, int width)
{
    if (!bs)
        return -4;
    if (n < 0)
        n = 0;
    if (bs->sub && ks_q_bs_prc(bs))
        return ks_eval_bs_prc(t, n, bs, out) != 0 ? -3 : 0;
    switch (bs->dim) {
    case 1:
        return span_kernel<1>(t, n, bs, out, K, R, rows, width);
    case 2:
        return span_kernel<2>(t, n, bs, out, K, R, rows, width);
    case 3:
        return span_kernel<3>(t, n, bs, out, K, R, rows, width);
    default:
        return span_kernel<0>(t, n, bs, out, K, R, rows, width);
    }
}

// Room for the scheme of the common orders, degrees and dimensions, set up
// with less work than a full workspace: orders and degrees below kSmallRows,
// up to kSmallWidth - 1 coordinates.
constexpr int kSmallRows = 8;
constexpr int kSmallWidth = 5;

struct SmallSpanWs {
    double knots[2 * kSmallRows];
    double table[kSmallRows * kSmallWidth];
    double *row[kSmallRows];
    double *out[kSmallRows];
    int rows;

    // Rows for order n and degree m (both below kSmallRows).
    SmallSpanWs(int n, int m)
    {
        rows = imax(n, m) + 1;
        for (int k = 0; k < rows; ++k)
            row[k] = table + k * kSmallWidth;
    }
    SmallSpanWs(const SmallSpanWs &) = delete;
    SmallSpanWs &operator=(const SmallSpanWs &) = delete;
};

// Whether order n (already at least 0) of the spline fits SmallSpanWs.
inline bool fits_small(int n, const ks_spline *bs)
{
    return n < kSmallRows && bs->m < kSmallRows && bs->dim < kSmallWidth;
}

// The span of the class's evaluation (ks__bs_eval_n_op, side 1) holding t
// when t lies in the domain [a, b] of a spline whose ends are sound: the
// same walk from the cursor, the first and last spans extended.  Null when
// t lies off the domain, the span lacks its end knot, or t lies within the
// domain's share of the machine precision of either knot of the span (the
// class then decides sides and jumps): there the class answers.
inline ks_cnode *promised_span(double t, ks_spline *bs)
{
    if (bs->ctype == KS_BEZIER01 || bs->ctype == KS_POWER01)
        return nullptr;
    ks_cnode *const node0 = bs->node0, *const noden = bs->noden;
    if (!node0 || !noden || !node0->t || !noden->t || !node0->next || !node0->next->t ||
        !noden->prev || !noden->prev->t)
        return nullptr;
    const double a = *node0->t, b = *noden->t;
    if (!(a <= t && t <= b))
        return nullptr;
    ks_cnode *const node = ks::span_walk::holding(bs, t);
    if (!node->next || !node->next->t)
        return nullptr;
    const double e = (b - a) * KS_tol_mach;
    const double tj = *node->t, tj1 = *node->next->t;
    if ((std::fabs(t - tj) <= e) | (std::fabs(t - tj1) <= e) | (t == tj) | (t == tj1) | (tj == tj1))
        return nullptr;
    return node;
}

// finish_from_entry for a rational entry of degree M and order N <= M,
// written out: the sums of horner_orders<DIM + 1, M> into rows kept in
// registers, then the correction of rat_correct<DIM> on them and the
// copy of deliver, each operation the same in the same order (with a zero
// weight the uncorrected rows and -1, as deliver leaves them).
template <int DIM, int M, int N>
int finish_rational(const CurveSpanEntry &e, double t, double **out)
{
    constexpr int W = DIM + 1;
    const double s = t - e.mid;
    double R[N + 1][W];
    const double *row = e.D;
    for (int p = 0; p <= N; ++p) {
        const double *Dm = row + (M - p) * W;
        for (int x = 0; x < W; ++x)
            R[p][x] = Dm[x];
        for (int k = M - 1; k >= p; --k) {
            const double *Dk = row + (k - p) * W;
            for (int x = 0; x < W; ++x)
                R[p][x] = R[p][x] * s + Dk[x];
        }
        row += (M - p + 1) * W;
    }
    const double w0 = R[0][DIM];
    int result = 0;
    if (w0 == 0.0) {
        result = -1;
    } else {
        for (int c = 0; c < DIM; ++c)
            R[0][c] = R[0][c] / w0;
        for (int k = 1; k <= N; ++k) {
            for (int i = 1; i <= k; ++i) {
                const double f = binom(k, i) * R[i][DIM];
                for (int c = 0; c < DIM; ++c)
                    R[k][c] -= f * R[k - i][c];
            }
            for (int c = 0; c < DIM; ++c)
                R[k][c] = R[k][c] / w0;
        }
    }
    for (int k = 0; k <= N; ++k)
        for (int c = 0; c < DIM; ++c)
            out[k][c] = R[k][c];
    return result;
}

// ks__eval_bs_promised for DIM coordinates once the span is found: the road
// of span_kernel<DIM> through span_cached<DIM>, with the entry's proof
// skipped while the open promise has proved it for bs.
template <int DIM>
int promised_eval(double t, int n, ks_spline *bs, ks_cnode *node, double **out)
{
    const int m = bs->m;
    const int rat = bs->rat;
    const int dimh = rat ? DIM + 1 : DIM;
    bs->node = node;
    CurveTables &T = curve_tables();
    CurveSpanEntry *e = nullptr;
    const unsigned long long promise = T.promise;
    if (promise != 0) {
        const int i = find_entry(T, node);
        if (i >= 0) {
            CurveSpanEntry &c = T.entry[i];
            if (c.promise == promise && c.promise_bs == bs && c.key == entry_key(m, DIM, rat))
                e = &c;
        }
    }
    if (!e) {
        e = current_entry(T, bs, m, DIM, rat, dimh);
        if (!e && !(e = rebuild_entry<DIM>(T, bs, m, DIM, rat, dimh)))
            return -1;
        if (promise != 0) {
            e->promise = promise;
            e->promise_bs = bs;
        }
    }
    if (rat && m == 2) {
        const int r = n == 0   ? finish_rational<DIM, 2, 0>(*e, t, out)
                      : n == 1 ? finish_rational<DIM, 2, 1>(*e, t, out)
                               : finish_rational<DIM, 2, 2>(*e, t, out);
        return r < 0 ? -1 : 0;
    }
    SmallSpanWs w(n, m);
    return finish_from_entry<DIM>(*e, t, n, out, w.row) < 0 ? -1 : 0;
}

struct SpanWs {
    ks_span_ws ws;
    int status;
    SpanWs(int n, int m, int dim) { status = ks__span_ws_open(&ws, n, m, dim); }
    ~SpanWs() { ks__span_ws_close(&ws); }
    SpanWs(const SpanWs &) = delete;
    SpanWs &operator=(const SpanWs &) = delete;
};

// Runs eval(n, ws) on a workspace opened for order n (a negative order counts
// as 0) and the spline's degree and dimension: -4 for a null spline, -1 when
// the workspace cannot be had.  Always inlined, so that an evaluation costs
// no call more than it did written out.
template <class Eval>
__attribute__((always_inline)) inline int with_span_ws(int n, ks_spline *bs, Eval &&eval)
{
    if (!bs)
        return -4;
    if (n < 0)
        n = 0;
    SpanWs w(n, bs->m, bs->dim);
    if (w.status != 0)
        return -1;
    return eval(n, &w.ws);
}


// The curve has one spline.  The count decides first, so that a spline lent
// to a one-spline curve (the static wrapper) stays alone even when it sits in
// the ring of another curve.
bool single_spline(const ks_curve *crv)
{
    return crv->nbs == 1 || !crv->bs0->next || crv->bs0->next == crv->bs0;
}

ks_spline *last_spline(const ks_curve *crv)
{
    if (single_spline(crv))
        return crv->bs0;
    if (crv->bs0->prev)
        return crv->bs0->prev;
    ks_spline *s = crv->bs0;
    for (int i = 1; i < crv->nbs && s->next; ++i)
        s = s->next;
    return s;
}

void cross3(const double *a, const double *b, double *out)
{
    const double x = a[1] * b[2] - a[2] * b[1];
    const double y = a[2] * b[0] - a[0] * b[2];
    const double z = a[0] * b[1] - a[1] * b[0];
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

void zero3(double *v)
{
    if (v)
        v[0] = v[1] = v[2] = 0.0;
}

void copy3(double *dst, const double *src)
{
    if (dst) {
        dst[0] = src[0];
        dst[1] = src[1];
        dst[2] = src[2];
    }
}

// The one-spline curve through which ks_eval_bs and ks_eval_bs_frenet reach
// the curve evaluators. It lives on the caller's stack: hosts evaluate from
// several threads, and a nested evaluation must not overwrite an outer one.
ks_curve *one_spline_curve(ks_curve *w, ks_spline *bs)
{
    // The form first: computing it may evaluate through a wrapper itself.
    const int form = ks_get_form_bs(bs) > 0 ? 1 : 0;
    w->id = KS_CURVE_ID;
    w->dim = bs->dim;
    w->nbs = 1;
    w->form = form;
    w->bs0 = bs;
    w->bs = bs;
    w->box = bs->box;
    return w;
}

int crv_frenet(double t, ks_curve *crv, double *T, double *curvature, double *N, double *B,
               double *torsion)
{
    double P[3], d1[3], d2[3], d3[3];
    ks_cpoint cells[4];
    double *arrays[4] = {P, d1, d2, d3};
    for (int k = 0; k < 4; ++k) {
        cells[k].P = arrays[k];
        cells[k].prev = k > 0 ? &cells[k - 1] : nullptr;
        cells[k].next = k < 3 ? &cells[k + 1] : nullptr;
    }
    if (ks_eval_crv(t, 3, crv, cells) < 0)
        return -1;
    double k = 0.0, tau = 0.0;
    const int r = ks_frenet_3der(d1, d2, d3, KS_tol_mach10, d1, d2, d3, &k, &tau);
    // A degenerate tangent leaves the frame zero, as ks_frenet_3der made it.
    copy3(T, d1);
    copy3(N, d2);
    copy3(B, d3);
    if (curvature)
        *curvature = k;
    if (torsion)
        *torsion = tau;
    if (r != 0 && r != 2)
        return -1;
    return r == 0 ? 0 : 1;
}


// ks_eval_bs at t strictly inside the cursor's span of a spline without
// weights, of dimension DIM and degree M, to order n <= 2, when the
// cursor's entry is current: the work of span_cached with the shapes fixed
// at compile time and the thread's table reached once.  Otherwise the span
// path answers (the cursor already holds t).
template <int DIM, int M>
__attribute__((noinline)) bool hit_plain(double t, int n, ks_spline *bs, ks_cpoint *chain,
                                         int *result)
{
    const ks_cnode *cursor = bs->node;
    CurveTables &T = curve_tables();
    const CurveSpanEntry *e = cursor_entry(T, cursor);
    if (!e || !entry_current<DIM, M>(*e, cursor, entry_key(M, DIM, 0), M, DIM)) {
        // The entry the span path would make, without the way there.
        if (!(e = rebuild_entry<DIM, M, DIM>(T, bs, M, DIM, 0, DIM)))
            return eval_span_located(t, n, bs, chain, result);
    }
    double *out[3] = {nullptr, nullptr, nullptr};
    ks_cpoint *cell = chain;
    for (int k = 0; k <= n && cell; ++k, cell = cell->next)
        out[k] = cell->P;
    const double s = t - e->mid;
    if (n == 2)
        finish_plain<DIM, M, 2>(*e, s, n, out);
    else if (n == 1)
        finish_plain<DIM, M, 1>(*e, s, n, out);
    else
        finish_plain<DIM, M, 0>(*e, s, n, out);
    *result = 1;
    return true;
}

// hit_plain for a rational quadratic span (conics: arcs and circles) of
// dimension DIM, to order n <= 2, when the cursor's entry is current: the
// homogeneous orders summed as finish_from_entry sums them and corrected as
// deliver corrects them, with the shapes fixed at compile time.  Otherwise
// the span path answers (the cursor already holds t).
template <int DIM>
__attribute__((noinline)) bool hit_conic(double t, int n, ks_spline *bs, ks_cpoint *chain,
                                         int *result)
{
    const ks_cnode *cursor = bs->node;
    const CurveSpanEntry *e = cursor_entry(curve_tables(), cursor);
    if (!e || !entry_current<DIM + 1, 2>(*e, cursor, entry_key(2, DIM, bs->rat), 2, DIM + 1))
        return eval_span_located(t, n, bs, chain, result);
    double rows[3][DIM + 1];
    double *R[3] = {rows[0], rows[1], rows[2]};
    horner_orders<DIM + 1, 2>(e->D, 2, 2, t - e->mid, R);
    const int r = rat_correct<DIM>(n, R, DIM);
    ks_cpoint *cell = chain;
    for (int k = 0; k <= n && cell; ++k, cell = cell->next)
        if (double *o = cell->P)
            for (int x = 0; x < DIM; ++x)
                o[x] = R[k][x];
    *result = r < 0 ? -1 : 1;
    return true;
}

// ks_eval_bs at t strictly inside the cursor's span of a cubic 3-D spline
// without weights that the tables do not serve, to order n <= 2: the
// window and the scheme of span_kernel<3> (the same values in the same
// places, so the same bits), without the workspace and the dispatch on the
// way there.  A window that cannot be read goes to the span path.
__attribute__((noinline)) bool direct_cubic3(double t, int n, ks_spline *bs, ks_cpoint *chain,
                                             int *result)
{
    const ks_cnode *node = bs->node;
    const double tj = *node->t, tj1 = *node->next->t;
    const ks_cnode *c = node->prev;
    if (!c || !(c = c->prev))
        return eval_span_located(t, n, bs, chain, result);
    const bool mirror = tj1 - t < t - tj;
    double K[6], rows[4][3];
    double *R[4] = {rows[0], rows[1], rows[2], rows[3]};
    int i = 0;
    for (; i < 2; ++i, c = c->next) {
        if (!c || !c->t)
            return eval_span_located(t, n, bs, chain, result);
        K[mirror ? 5 - i : i] = *c->t;
    }
    for (int k = 0; i < 6; ++i, ++k, c = c->next) {
        if (!c || !c->t || !c->Pw)
            return eval_span_located(t, n, bs, chain, result);
        K[mirror ? 5 - i : i] = *c->t;
        double *row = R[mirror ? 3 - k : k];
        row[0] = c->Pw[0];
        row[1] = c->Pw[1];
        row[2] = c->Pw[2];
    }
    span_scheme<3, 3>(t, 3, n, K, R, 3);
    ks_cpoint *cell = chain;
    for (int k = 0; k <= n && cell; ++k, cell = cell->next)
        if (double *o = cell->P) {
            o[0] = R[k][0];
            o[1] = R[k][1];
            o[2] = R[k][2];
        }
    *result = 1;
    return true;
}

// ks_eval_bs for t inside the spline's domain: the span is found as
// ks_set_crv_t finds it on a one-spline curve and evaluated as ks_eval_crv
// evaluates it (same span, same entry, same arithmetic), without the curve
// wrapper; when t lies inside the cursor's span and its polynomial is
// current, straight from the entry.  False when the full path must run.
__attribute__((noinline)) bool eval_bs_fast(double t, int n, ks_spline *bs, ks_cpoint *chain,
                                            int *result)
{
    // A form still to be computed, derived data (a procedural evaluator
    // among them) or t beyond the domain take the full path.
    if (bs->form == -2 || bs->sub || !spline_sound_ends(bs))
        return false;
    const double a = spline_start(bs), b = spline_end(bs);
    if (!(a <= t && t <= b))
        return false;
    ks_cnode *c = bs->node;
    bool at_cursor = false;
    if (c && c->t && c->next && c->next->t) {
        const double tj = *c->t, tj1 = *c->next->t;
        at_cursor = tj < tj1 && tj <= t && t <= tj1 && a <= tj && tj < b;
        if (at_cursor && tj < t && t < tj1) {
            const int m = bs->m, dim = bs->dim, rat = bs->rat;
            const int nn = n < 0 ? 0 : n;
            if (!table_serves(bs) && m == 3 && dim == 3 && rat == 0 && nn <= 2)
                return direct_cubic3(t, nn, bs, chain, result);
            if (table_serves(bs)) {
                // The common shapes first, each compiled on its own.
                if (m == 3 && dim == 3 && rat == 0 && nn <= 2)
                    return hit_plain<3, 3>(t, nn, bs, chain, result);
                if (m == 3 && dim == 2 && rat == 0 && nn <= 2)
                    return hit_plain<2, 3>(t, nn, bs, chain, result) ||
                           eval_span_located(t, n, bs, chain, result);
                if (m == 2 && dim == 3 && rat == 0 && nn <= 2)
                    return hit_plain<3, 2>(t, nn, bs, chain, result) ||
                           eval_span_located(t, n, bs, chain, result);
                if (m == 2 && rat != 0 && nn <= 2 && dim == 2)
                    return hit_conic<2>(t, nn, bs, chain, result);
                if (m == 2 && rat != 0 && nn <= 2 && dim == 3)
                    return hit_conic<3>(t, nn, bs, chain, result);
            }
            const int dimh = rat ? dim + 1 : dim;
            if (m >= 1 && dim >= 1 && m <= kCacheDegree && dimh <= kCacheWidth &&
                fits_small(nn, bs) && table_serves(bs)) {
                const CurveSpanEntry *e = current_entry(curve_tables(), bs, m, dim, rat, dimh);
                if (e) {
                    double *out[kSmallRows];
                    ks_cpoint *cell = chain;
                    for (int k = 0; k <= nn; ++k) {
                        out[k] = cell ? cell->P : nullptr;
                        if (cell)
                            cell = cell->next;
                    }
                    // Rows are needed only for the rational correction.
                    int r;
                    if (rat) {
                        SmallSpanWs w(nn, m);
                        r = dim == 2 ? finish_from_entry<2>(*e, t, nn, out, w.row)
                                     : (dim == 3 ? finish_from_entry<3>(*e, t, nn, out, w.row)
                                                 : (dim == 1 ? finish_from_entry<1>(*e, t, nn,
                                                                                    out, w.row)
                                                             : finish_from_entry<0>(*e, t, nn,
                                                                                    out, w.row)));
                    } else {
                        r = dim == 3 ? finish_from_entry<3>(*e, t, nn, out, nullptr)
                                     : (dim == 2 ? finish_from_entry<2>(*e, t, nn, out, nullptr)
                                                 : (dim == 1 ? finish_from_entry<1>(*e, t, nn,
                                                                                    out, nullptr)
                                                             : finish_from_entry<0>(*e, t, nn,
                                                                                    out, nullptr)));
                    }
                    *result = r < 0 ? -1 : 1;
                    return true;
                }
            }
        }
    }
    if (!at_cursor) {
        ks_cnode *node = locate_span<NarrowKernels>(curve_tables(), bs, c, t, a, b);
        bs->node = node;
        // Strictly inside the span found, the common shapes go straight to
        // its entry, as from the cursor above.
        const ks_cnode *nx = node->next;
        if (table_serves(bs) && bs->rat == 0 && n >= 0 && n <= 2 && node->t && nx && nx->t &&
            *node->t < t && t < *nx->t) {
            const int m = bs->m, dim = bs->dim;
            if (m == 3 && dim == 3)
                return hit_plain<3, 3>(t, n, bs, chain, result);
            if (m == 3 && dim == 2)
                return hit_plain<2, 3>(t, n, bs, chain, result);
            if (m == 2 && dim == 3)
                return hit_plain<3, 2>(t, n, bs, chain, result);
        }
        if (!table_serves(bs) && bs->rat == 0 && bs->m == 3 && bs->dim == 3 && n >= 0 && n <= 2 &&
            node->t && nx && nx->t && *node->t < t && t < *nx->t)
            return direct_cubic3(t, n, bs, chain, result);
        if (table_serves(bs) && bs->rat != 0 && bs->m == 2 && n >= 0 && n <= 2 && node->t && nx &&
            nx->t && *node->t < t && t < *nx->t) {
            if (bs->dim == 2)
                return hit_conic<2>(t, n, bs, chain, result);
            if (bs->dim == 3)
                return hit_conic<3>(t, n, bs, chain, result);
        }
    }
    return eval_span_located(t, n, bs, chain, result);
}

// What a failed attempt at the cursor's span established, handed to the
// located path so that it does not read and test the same values again:
// known when the cursor's node, its next node and both knots were read and
// t lies not strictly between the knots tj and tj1.
struct CursorSpan {
    bool known = false;
    double tj = 0.0, tj1 = 0.0;
};

// ks_eval_bs in the commonest case, decided in the caller's frame with no
// call in between: a cubic 3-D spline without weights, order n <= 2, t
// strictly inside the cursor's span, that span inside the domain and its
// entry the one the thread's table found last and still current (calls at
// sorted parameters stay in one span for many calls).  The tests are those
// eval_bs_fast and hit_plain make for this case, so the answer is the one
// they give; the knots of the cursor's span stay in registers for the
// proof (K::cubic3_current).
template <class K>
__attribute__((always_inline)) inline bool eval_bs_hit(double t, int n, const ks_spline *bs,
                                                      ks_cpoint *chain, CursorSpan &seen)
{
    const ks_cnode *c = bs->node;
    if (!c || !cubic3_served(n, bs) || !c->t)
        return false;
    const ks_cnode *c1 = c->next;
    if (!c1 || !c1->t)
        return false;
    const double tj = *c->t, tj1 = *c1->t;
    if (!(tj < t && t < tj1)) {
        seen.known = true;
        seen.tj = tj;
        seen.tj1 = tj1;
        return false;
    }
    asm("" : "+r"(c));
    if (!spline_sound_ends(bs))
        return false;
    const double a = spline_start(bs), b = spline_end(bs);
    if (!(a <= tj && tj < b && t <= b))
        return false;
    // The block's address held in a register: recomputing it at each use
    // would cost a TLS look-up every time.
    CurveTables *Tp = &curve_tables();
    asm("" : "+r"(Tp));
    const CurveSpanEntry *e = &Tp->entry[Tp->last];
    asm("" : "+r"(e));
    if (e->tag != c || !K::cubic3_current(*e, c, tj, tj1))
        return false;
    cubic3_into_chain(*e, t - e->mid, n, chain);
    return true;
}

} // namespace

// ks_eval_bs's answer once the span holding t is the cursor's.
bool ks::curve_table::eval_span_located(double t, int n, ks_spline *bs, ks_cpoint *chain,
                                        int *result)
{
    *result = ks_eval_span(t, n, bs, chain) < 0 ? -1 : 1;
    return true;
}

// Every other case of ks_eval_bs.
__attribute__((noinline)) int ks::curve_table::eval_bs_other(double t, int n, ks_spline *bs,
                                                           ks_cpoint *chain)
{
    if (!bs)
        return -1;
    int fast = 0;
    if (eval_bs_fast(t, n, bs, chain, &fast))
        return fast;
    ks_curve w;
    return ks_eval_crv(t, n, one_spline_curve(&w, bs), chain);
}

namespace {

// eval_bs_fast's answer for a spline cubic3_served, t inside the domain but
// outside the cursor's span: the span located as there, then its entry
// proved (or made anew) and summed as hit_plain<3, 3> would, the proof in
// the steps of eval_bs_hit.  False (nothing done) for every other case.
template <class K>
__attribute__((always_inline)) inline bool eval_bs_located(double t, int n, ks_spline *bs,
                                                           ks_cpoint *chain, int *result,
                                                           CursorSpan seen)
{
    if (!spline_sound_ends(bs))
        return false;
    const double a = spline_start(bs), b = spline_end(bs);
    if (!(a <= t && t <= b))
        return false;
    ks_cnode *c = bs->node;
    if (!seen.known && c && c->t && c->next && c->next->t) {
        seen.known = true;
        seen.tj = *c->t;
        seen.tj1 = *c->next->t;
    }
    if (seen.known) {
        const double tj = seen.tj, tj1 = seen.tj1;
        if (tj < tj1 && tj <= t && t <= tj1 && a <= tj && tj < b)
            return false;
    }
    CurveTables &T = curve_tables();
    ks_cnode *node = locate_span<K>(T, bs, c, t, a, b);
    bs->node = node;
    const ks_cnode *nx = node->next;
    if (!(node->t && nx && nx->t && *node->t < t && t < *nx->t))
        return eval_span_located(t, n, bs, chain, result);
    const CurveSpanEntry *e = cursor_entry(T, node);
    if (!e || !K::cubic3_current(*e, node, *node->t, *nx->t)) {
        if (!(e = rebuild_entry<3, 3, 3>(T, bs, 3, 3, 0, 3)))
            return eval_span_located(t, n, bs, chain, result);
    }
    *result = 1;
    cubic3_into_chain(*e, t - e->mid, n, chain);
    return true;
}

// ks_eval_bs for a spline cubic3_served whose cursor's entry did not
// answer: the located path, else every other case.  (What the cursor
// showed comes in registers, not as a record in memory.)
template <class K>
__attribute__((noinline)) int eval_bs_narrow_located(double t, int n, ks_spline *bs,
                                                     ks_cpoint *chain, bool known, double tj,
                                                     double tj1)
{
    CursorSpan seen;
    seen.known = known;
    seen.tj = tj;
    seen.tj1 = tj1;
    int r;
    if (eval_bs_located<K>(t, n, bs, chain, &r, seen))
        return r;
    return eval_bs_other(t, n, bs, chain);
}

// ks_eval_bs on the kernels K (the 128-bit or the portable ones).  The
// entry points of ks_eval_bs start on a cache line, so that where the
// linker happens to place them does not move their hot path across fetch
// boundaries from one build to the next.
template <class K>
__attribute__((noinline, aligned(64))) int eval_bs_narrow(double t, int n, ks_spline *bs,
                                                          ks_cpoint *chain)
{
    CursorSpan seen;
    if (bs && eval_bs_hit<K>(t, n, bs, chain, seen))
        return 1;
    if (bs && (seen.known || cubic3_served(n, bs)))
        return eval_bs_narrow_located<K>(t, n, bs, chain, seen.known, seen.tj, seen.tj1);
    return eval_bs_other(t, n, bs, chain);
}

} // namespace

int ks__curve_eval_wide(int on)
{
#if KS_EVAL_WIDE
    return ks::set_wide_form(g_wide, on);
#else
    (void)on;
    return 0;
#endif
}

int ks__eval_bs_portable(double t, int n, ks_spline *bs, ks_cpoint *chain)
{
    return eval_bs_narrow<PortableKernels>(t, n, bs, chain);
}

int ks__curve_road_starts(const double *start, int steps_of_four, double t, int road)
{
    switch (road) {
    case 0:
        return PortableKernels::starts_at_or_below(start, steps_of_four, t);
#if defined(__SSE2__)
    case 1:
        return ks::curve_sse2::Kernels::starts_at_or_below(start, steps_of_four, t);
#endif
    default:
        return -2;
    }
}

int ks__curve_road_cubic3_current(const ks_spline *bs, int road)
{
    const ks_cnode *c = bs ? bs->node : nullptr;
    if (!c || !c->t || !c->next || !c->next->t)
        return -1;
    CurveTables &T = curve_tables();
    const int i = find_entry(T, c);
    if (i < 0)
        return -1;
    const CurveSpanEntry &e = T.entry[i];
    const double tj = *c->t, tj1 = *c->next->t;
    switch (road) {
    case 0:
        return PortableKernels::cubic3_current(e, c, tj, tj1) ? 1 : 0;
#if defined(__SSE2__)
    case 1:
        return ks::curve_sse2::Kernels::cubic3_current(e, c, tj, tj1) ? 1 : 0;
#endif
#if KS_EVAL_WIDE
    case 2:
        if (!g_wide.load(std::memory_order_relaxed))
            return -2;
        return avx2_cubic3_current(e, c, tj, tj1) ? 1 : 0;
#endif
    default:
        return -2;
    }
}

void ks__curve_span_cache_clear()
{
    CurveTables &T = curve_tables();
    for (CurveSpanEntry &e : T.entry) {
        e.tag = nullptr;
        e.key = 0;
        e.m = 0;
        e.promise = 0;
        e.promise_bs = nullptr;
    }
    for (const ks_cnode *&tag : T.way_tag)
        tag = nullptr;
    for (SpanDirectory &d : T.dir) {
        d.key = nullptr;
        d.used = 0;
    }
}

extern "C" {

/* ------------------------------------------------------------- workspace */

int ks__span_ws_open(ks_span_ws *ws, int n, int m, int dim)
{
    ws->list = nullptr;
    ws->rows = 0;
    ws->width = 0;
    const long long rows = static_cast<long long>(imax(imax(n, m), 6)) + 1;
    const long long width = static_cast<long long>(imax(dim, 4)) + 1;
    const long long doubles = rows * width + 2 * (rows - 1);
    const long long pointers = 2 * rows;
    if (rows > INT32_MAX / 2 || width > INT32_MAX ||
        static_cast<unsigned long long>(doubles) > SIZE_MAX / sizeof(double))
        return -1;

    double *table = ks::stack_or_alloca(ws->stack, KS_SPAN_WS_STACK_DOUBLES, doubles, &ws->list);
    if (!table) {
        ks__span_ws_close(ws);
        return -1;
    }
    double **ptrs =
        ks::stack_or_alloca(ws->stack_pointers, KS_SPAN_WS_STACK_POINTERS, pointers, &ws->list);
    if (!ptrs) {
        ks__span_ws_close(ws);
        return -1;
    }
    ws->rows = static_cast<int>(rows);
    ws->width = static_cast<int>(width);
    ws->table = table;
    ws->knots = table + rows * width;
    ws->row = ptrs;
    ws->out = ptrs + rows;
    for (int k = 0; k < ws->rows; ++k)
        ws->row[k] = table + static_cast<size_t>(k) * static_cast<size_t>(width);
    return 0;
}

void ks__span_ws_close(ks_span_ws *ws)
{
    if (ws->list)
        ks_alloca_end(&ws->list);
    ws->list = nullptr;
}

/* ------------------------------------------------------------ span kernel */

int ks_rat_correct(int n, double **rows, int dim) { return rat_correct<0>(n, rows, dim); }

void ks__span_taylor(double mid, int m, const double *K, double **R, int dimh)
{
    run_scheme(mid, m, m, K, R, dimh);
    double fact = 1.0;
    for (int k = 2; k <= m; ++k) {
        fact *= static_cast<double>(k);
        for (int x = 0; x < dimh; ++x)
            R[k][x] = R[k][x] / fact;
    }
}

int ks_eval_span_ws(double t, int n, ks_spline *bs, double **out, ks_span_ws *ws)
{
    return span_eval(t, n, bs, out, ws->knots, ws->row, ws->rows, ws->width);
}

int ks_eval_span_ws_cpl(double t, int n, ks_spline *bs, ks_cpoint *chain, ks_span_ws *ws)
{
    if (n < 0)
        n = 0;
    if (ws->rows < n + 1)
        return -1;
    ks_cpoint *cell = chain;
    for (int k = 0; k <= n; ++k) {
        ws->out[k] = cell ? cell->P : nullptr;
        if (cell)
            cell = cell->next;
    }
    return ks_eval_span_ws(t, n, bs, ws->out, ws);
}

} // extern "C"

namespace {

// ks_eval_span_sel's window and scheme of the chosen coordinates: W of
// them and the degree M fixed at compile time, or (0) the run-time nsel and
// m; the same steps either way.
template <int W, int M>
int sel_kernel(double t, int n, const ks_cnode *node, double tj, double tj1, const int *sel,
               int nsel_rt, int m_rt, double **out)
{
    constexpr int kRows = M > 0 ? M + 1 : 8, kWidth = W > 0 ? W : 24;
    const int nsel = W > 0 ? W : nsel_rt;
    const int m = M > 0 ? M : m_rt;
    double K[2 * kRows], table[kRows * kWidth];
    double *R[kRows];
    for (int k = 0; k < kRows; ++k)
        R[k] = table + k * kWidth;
    if (load_window(node, m, tj1 - t < t - tj, K, [&](int row, const double *Pw) {
            for (int x = 0; x < nsel; ++x)
                R[row][x] = Pw[sel[x]];
        }) < 0)
        return -1;
    const int N = n < m ? n : m;
    if constexpr (W > 0)
        span_scheme<W, M>(t, m, N, K, R, nsel);
    else
        run_scheme(t, m, N, K, R, nsel);
    for (int k = 0; k <= n; ++k) {
        double *o = out[k];
        if (!o)
            continue;
        for (int x = 0; x < nsel; ++x)
            o[x] = k <= m ? R[k][x] : 0.0;
    }
    return 0;
}

} // namespace

extern "C" {

/* ------------------------------------------------------- span evaluators */

int ks_eval_span_n(double t, int n, ks_spline *bs, double **out)
{
    if (!bs)
        return -4;
    if (n < 0)
        n = 0;
    if (fits_small(n, bs)) {
        SmallSpanWs w(n, bs->m);
        return span_eval(t, n, bs, out, w.knots, w.row, w.rows, kSmallWidth);
    }
    return with_span_ws(n, bs,
                        [&](int k, ks_span_ws *ws) { return ks_eval_span_ws(t, k, bs, out, ws); });
}

unsigned long long ks__curve_promise_open(void)
{
    CurveTables &T = curve_tables();
    if (T.promise != 0)
        return 0;
    T.promise = ++T.promise_last;
    return T.promise;
}

void ks__curve_promise_close(unsigned long long number)
{
    CurveTables &T = curve_tables();
    if (number != 0 && T.promise == number)
        T.promise = 0;
}

int ks__eval_bs_promised(double t, int n, ks_spline *bs, double **out)
{
    if (!bs || !out || n < 0 || n > 2 || bs->sub || !(bs->dim == 2 || bs->dim == 3))
        return 2;
    for (int k = 0; k <= n; ++k)
        if (!out[k])
            return 2;
    const int dimh = bs->rat ? bs->dim + 1 : bs->dim;
    if (bs->m < 1 || bs->m > kCacheDegree || dimh > kCacheWidth || !table_serves(bs) ||
        !fits_small(n, bs))
        return 2;
    ks_cnode *const node = promised_span(t, bs);
    if (!node)
        return 2;
    return bs->dim == 3 ? promised_eval<3>(t, n, bs, node, out) : promised_eval<2>(t, n, bs, node, out);
}

int ks_eval_span_sel(double t, int n, ks_spline *bs, const int *sel, int nsel, double **out)
{
    constexpr int kRows = 8, kWidth = 24;
    if (!bs || !sel || !out || nsel < 1 || nsel > kWidth)
        return -4;
    if (n < 0)
        n = 0;
    if (bs->sub && ks_q_bs_prc(bs))
        return 1;
    const int m = bs->m, dim = bs->dim;
    // The kernels of up to three coordinates and of weights are not
    // followed here.
    if (bs->rat || dim < 4 || n >= kRows || m >= kRows)
        return 1;
    for (int i = 0; i < nsel; ++i)
        if (sel[i] < 0 || sel[i] >= dim)
            return -4;
    // span_kernel<0> for the coordinates of sel alone: every coordinate
    // runs through the scheme by itself, with the same factors.
    const ks_cnode *node = bs->node;
    double tj, tj1;
    if (!cursor_span(node, &tj, &tj1))
        return -1;
    if (m < 1)
        return -1;
    if (m <= kCacheDegree && dim <= kCacheWidth && table_serves(bs) && t != tj && t != tj1)
        return 1;
    if (nsel == 6 && m == 3)
        return sel_kernel<6, 3>(t, n, node, tj, tj1, sel, nsel, m, out);
    if (nsel == 6 && m == 2)
        return sel_kernel<6, 2>(t, n, node, tj, tj1, sel, nsel, m, out);
    if (nsel == 6 && m == 1)
        return sel_kernel<6, 1>(t, n, node, tj, tj1, sel, nsel, m, out);
    if (nsel == 12 && m == 3)
        return sel_kernel<12, 3>(t, n, node, tj, tj1, sel, nsel, m, out);
    return sel_kernel<0, 0>(t, n, node, tj, tj1, sel, nsel, m, out);
}

int ks_eval_span_0(double t, ks_spline *bs, double *P)
{
    double *out[1] = {P};
    return ks_eval_span_n(t, 0, bs, out);
}

int ks_eval_span_1(double t, ks_spline *bs, double *P, double *D1)
{
    double *out[2] = {P, D1};
    return ks_eval_span_n(t, 1, bs, out);
}

int ks_eval_span_2(double t, ks_spline *bs, double *P, double *D1, double *D2)
{
    double *out[3] = {P, D1, D2};
    return ks_eval_span_n(t, 2, bs, out);
}

int ks_eval_span(double t, int n, ks_spline *bs, ks_cpoint *chain)
{
    if (!bs)
        return -4;
    if (n < 0)
        n = 0;
    if (fits_small(n, bs)) {
        SmallSpanWs w(n, bs->m);
        ks_cpoint *cell = chain;
        for (int k = 0; k <= n; ++k) {
            w.out[k] = cell ? cell->P : nullptr;
            if (cell)
                cell = cell->next;
        }
        return span_eval(t, n, bs, w.out, w.knots, w.row, w.rows, kSmallWidth);
    }
    return with_span_ws(
        n, bs, [&](int k, ks_span_ws *ws) { return ks_eval_span_ws_cpl(t, k, bs, chain, ws); });
}

int ks_eval_hspan(double t, int n, ks_spline *bs, ks_cpoint *chain)
{
    if (!bs)
        return -4;
    if (!bs->rat)
        return ks_eval_span(t, n, bs, chain);
    // Seen as a plain spline one dimension up, the stored doubles are its
    // control points; the record is restored before returning.
    const int rat = bs->rat;
    const int dim = bs->dim;
    bs->rat = 0;
    bs->dim = dim + 1;
    const int result = ks_eval_span(t, n, bs, chain);
    bs->rat = rat;
    bs->dim = dim;
    return result;
}

int ks_eval_Bez(double t, int n, ks_spline *bs, ks_cpoint *chain)
{
    if (!bs)
        return -2;
    ks_cnode *node = bs->node;
    if (!node || !node->next || !node->t || !node->next->t)
        return -1;
    double *ta = node->t;
    double *tb = node->next->t;
    const double va = *ta;
    const double vb = *tb;
    const bool unit = bs->ctype == KS_BEZIER01;
    if (unit) {
        // The shared knot values change for the call, so every node of
        // either run sees [0, 1].
        *ta = 0.0;
        *tb = 1.0;
    }
    const int inside = *ta <= t && t <= *tb ? 1 : 0;
    const int result = ks_eval_span(t, n, bs, chain);
    if (unit) {
        *tb = vb;
        *ta = va;
    }
    return result < 0 ? -1 : inside;
}

/* ------------------------------------------------------ curve evaluators */

int ks_set_crv_t(ks_curve *crv, double *t)
{
    if (!crv || !crv->bs0 || !t)
        return -1;

    // Fast path: the current span already holds t.
    ks_spline *cur = crv->bs;
    if (cur && cur->node && spline_sound_ends(cur)) {
        const ks_cnode *c = cur->node;
        if (c->t && c->next && c->next->t) {
            const double a = spline_start(cur), b = spline_end(cur);
            const double tj = *c->t, tj1 = *c->next->t;
            const double x = *t;
            if (a <= x && x <= b && tj < tj1 && tj <= x && x <= tj1 && a <= tj && tj < b)
                return 1;
        }
    }
    if (!cur)
        cur = crv->bs0;

    ks_spline *const bs0 = crv->bs0;
    ks_spline *const last = last_spline(crv);
    // A one-spline curve has bs0, last and cur the same: checked once.
    if (!spline_sound_ends(bs0) || (last != bs0 && !spline_sound_ends(last)) ||
        (cur != bs0 && cur != last && !spline_sound_ends(cur)))
        return -1;
    const double A = spline_start(bs0);
    const double B = spline_end(last);
    const bool single = single_spline(crv);
    if ((*t < A || *t > B) && B > A &&
        (ks_get_form_crv(crv) > 0 || (single && ks_get_form_bs(bs0) > 0)))
        ks_period_shift(A, B, t);
    const double x = *t;

    // The spline: [start, end), the first extended downwards and the last
    // upwards.  The walks stop at the ring's ends.
    ks_spline *s;
    if (single) {
        s = bs0;
    } else if (x >= spline_start(last)) {
        s = last;
    } else if (x < spline_end(bs0)) {
        s = bs0;
    } else {
        s = cur;
        while (s != bs0 && s->prev && spline_sound_ends(s->prev) && x < spline_start(s))
            s = s->prev;
        while (s != last && s->next && spline_sound_ends(s->next) && x >= spline_end(s))
            s = s->next;
        if (!spline_sound_ends(s))
            return -1;
    }

    // The span: [t_j, t_j+1), the first extended downwards and the last
    // upwards.
    ks_cnode *node0 = s->node0;
    ks_cnode *node;
    if (s->n < 2 || x < *node0->next->t) {
        node = node0;
    } else if (x >= *s->noden->prev->t) {
        node = s->noden->prev;
    } else {
        const double a = spline_start(s), b = spline_end(s);
        node = s->node;
        if (!node || !node->t || !node->next || !node->next->t || node->t == node->next->t ||
            *node->t < a || *node->t >= b)
            node = node0;
        while (node->prev && node->t && x < *node->t)
            node = node->prev;
        while (node->next && node->next->t && *node->next->t <= x)
            node = node->next;
    }
    crv->bs = s;
    s->node = node;
    return A <= x && x <= B ? 1 : 0;
}

int ks_eval_crv(double t, int n, ks_curve *crv, ks_cpoint *chain)
{
    double x = t;
    const int located = ks_set_crv_t(crv, &x);
    if (located < 0)
        return -1;
    if (ks_eval_span(x, n, crv->bs, chain) < 0)
        return -1;
    return located;
}

int ks_eval_bs(double t, int n, ks_spline *bs, ks_cpoint *chain)
{
    // The road (see "the roads" above).
#if KS_EVAL_WIDE
    if (g_wide.load(std::memory_order_relaxed))
        return eval_bs_avx2(t, n, bs, chain, curve_tables());
#endif
    return eval_bs_narrow<NarrowKernels>(t, n, bs, chain);
}

int ks_eval_crv_0(double t, ks_ob *ob, double *P) { return ks_eval1_0(t, ob, P); }

int ks_eval_crv_1(double t, ks_ob *ob, double *P, double *D1)
{
    return ks_eval1_1(t, ob, P, D1);
}

int ks_eval_crv_t(double t, ks_ob *ob, double *T) { return ks_eval1_t(t, ob, T); }

int ks_eval_crv_0_t(double t, ks_ob *ob, double *P, double *T)
{
    return ks_eval1_0tk(t, ob, 1, P, T, nullptr);
}

int ks_eval_bs_0_t(double t, ks_ob *ob, double *P, double *T)
{
    return ks_eval1_0tk(t, ob, 1, P, T, nullptr);
}

int ks_eval_bs_0_tk(double t, ks_ob *ob, double *P, double *T, double *K)
{
    return ks_eval1_0tk(t, ob, 1, P, T, K);
}

int ks_eval_bs_0(double t, ks_ob *ob, double *P) { return ks_eval1_0(t, ob, P); }

int ks_eval_bs_1(double t, ks_ob *ob, double *P, double *D1)
{
    return ks_eval1_1(t, ob, P, D1);
}

int ks_eval_bs_2(double t, ks_ob *ob, double *P, double *D1, double *D2)
{
    return ks_eval1_2(t, ob, P, D1, D2);
}

/* ------------------------------------------------ Frenet and curvature */

int ks_frenet_3der(const double *D1, const double *D2, const double *D3, double eps, double *T,
                   double *N, double *B, double *curvature, double *torsion)
{
    // Inputs may share storage with the outputs: work on copies.
    double d1[3], d2[3], d3[3];
    for (int c = 0; c < 3; ++c) {
        d1[c] = D1[c];
        d2[c] = D2[c];
        d3[c] = D3[c];
    }
    if (curvature)
        *curvature = 0.0;
    if (torsion)
        *torsion = 0.0;
    const double d = d1[0] * d1[0] + d1[1] * d1[1] + d1[2] * d1[2];
    double tan[3], K[3];
    const int tk = d <= eps * eps ? 1 : ks_tk_2der(d1, d2, eps, 3, tan, K);
    if (tk != 0) {
        zero3(T);
        zero3(N);
        zero3(B);
        return tk == 1 ? 1 : -1;
    }
    const double kappa = std::sqrt(K[0] * K[0] + K[1] * K[1] + K[2] * K[2]);
    copy3(T, tan);
    if (!(kappa > 0.0)) {
        zero3(N);
        zero3(B);
        return 2;
    }
    double nrm[3] = {K[0] / kappa, K[1] / kappa, K[2] / kappa};
    double nxd3[3], bin[3];
    cross3(nrm, d3, nxd3);
    const double tau = (tan[0] * nxd3[0] + tan[1] * nxd3[1] + tan[2] * nxd3[2]) /
                       (std::sqrt(d) * d * kappa);
    cross3(tan, nrm, bin);
    copy3(N, nrm);
    copy3(B, bin);
    if (curvature)
        *curvature = kappa;
    if (torsion)
        *torsion = tau;
    return 0;
}

int ks_eval_crv_frenet(double t, ks_curve *crv, double *T, double *curvature, double *N,
                       double *B, double *torsion)
{
    if (!crv || crv->dim != 3)
        return -1;
    return crv_frenet(t, crv, T, curvature, N, B, torsion);
}

int ks_eval_bs_frenet(double t, ks_spline *bs, double *T, double *curvature, double *N,
                      double *B, double *torsion)
{
    if (!bs || bs->dim != 3)
        return -1;
    ks_curve w;
    return crv_frenet(t, one_spline_curve(&w, bs), T, curvature, N, B, torsion);
}

int ks_curva_V_bs(double t, ks_spline *bs, int left, double *curvature, double *K)
{
    if (!bs)
        return -1;
    const int result = ks_eval1_0tk(t, bs, left ? -1 : 1, nullptr, nullptr, K);
    if (result < 0 && K)
        for (int c = 0; c < bs->dim; ++c)
            K[c] = 0.0;
    if (curvature) {
        double len2 = 0.0;
        if (K)
            for (int c = 0; c < bs->dim; ++c)
                len2 += K[c] * K[c];
        *curvature = std::sqrt(len2);
    }
    return result;
}

double ks_curva_sgn(const double *D1, const double *D2, const double *N, int negate)
{
    double len2, value;
    if (N) {
        len2 = D1[0] * D1[0] + D1[1] * D1[1] + D1[2] * D1[2];
        double x[3];
        cross3(D1, D2, x);
        value = N[0] * x[0] + N[1] * x[1] + N[2] * x[2];
    } else {
        len2 = D1[0] * D1[0] + D1[1] * D1[1];
        value = D1[0] * D2[1] - D1[1] * D2[0];
    }
    const double len = std::sqrt(len2);
    if (len < KS_tol_mach)
        return -1e10;
    const double k = value / (len * len * len);
    return negate ? -k : k;
}

} // extern "C"
