// Surface evaluation: the patch kernel, bi-power surfaces, the public
// evaluators and curves lying on surfaces.
#include "eval/row_ops_internal.h"
#include "numerics/binomial_internal.h"
#include "eval/surface_eval.h"
#include "eval/surface_eval_sse2_internal.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "eval/curve_eval.h"
#include "eval/curve_eval_internal.h"
#include "eval/span_cache_internal.h"
#include "eval/span_location.h"
#include "eval/span_location_internal.h"
#include "eval/surface_eval_internal.h"
#include "eval/surface_normals.h"
#include "numerics/scalar.h"
#include "object/model/generic.h"
#include "core/hooks.h"
#include "object/parametric/parametric.h"
#include "object/surface/patch_walk_internal.h"
#include "core/scratch_internal.h"
#include "core/tolerance.h"
#include "eval/compact/compact_eval.h"
#include "eval/compact/compact_eval_internal.h"
#include "surface/procedural/procedural_surface_copy.h"
#include "surface/procedural/procedural_surface_eval.h"

namespace {

inline int imax(int a, int b) { return a > b ? a : b; }
inline int imin(int a, int b) { return a < b ? a : b; }

using ks::binom;

// group() with the width fixed at compile time when WT > 0.
template <int WT, class WS>
inline double *group_of(WS *ws, int i, int k)
{
    const size_t e1 = static_cast<size_t>(ws->order) + 1;
    const size_t W = WT > 0 ? static_cast<size_t>(WT) : static_cast<size_t>(ws->width);
    return ws->table + (static_cast<size_t>(i) * e1 + static_cast<size_t>(k)) * W;
}

inline double *group(ks_bisp_ws *ws, int i, int k)
{
    const size_t e1 = static_cast<size_t>(ws->order) + 1;
    return ws->table + (static_cast<size_t>(i) * e1 + static_cast<size_t>(k)) *
                           static_cast<size_t>(ws->width);
}

inline bool near_zero(double d, double tol) { return d > -tol && d < tol; }

using ks::blend;
using ks::difference;

// The homogeneous control points of the patch at node into the table:
// point (i, k) (i along unext, k along vnext) goes to group (i, k), or to
// (mu - i, k) and (i, mv - k) in the mirrored directions.  Groups of W
// doubles (fixed at compile time for the common sizes).
// MU, MV > 0 fix the degrees at compile time; WEIGH is whether the stored
// points are Euclidean ones with their weight.
template <int WT, bool WEIGH, int MU = 0, int MV = 0>
int gather_points(const ks_snode *node, int mu_rt, int mv_rt, bool mir_u, bool mir_v,
                  ks_bisp_ws *ws)
{
    const int W = WT > 0 ? WT : ws->width;
    const int mu = MU > 0 ? MU : mu_rt;
    const int mv = MV > 0 ? MV : mv_rt;
    const bool weigh = WEIGH;
    const int dim = weigh ? W - 1 : W;
    const ptrdiff_t RS = (static_cast<ptrdiff_t>(ws->order) + 1) * W;
    const ptrdiff_t step = mir_u ? -RS : RS;
    const ks_snode *row = node;
    for (int k = 0; k <= mv; ++k, row = row->vnext) {
        if (!row)
            return -1;
        double *g = ws->table + static_cast<ptrdiff_t>(mir_v ? mv - k : k) * W +
                    (mir_u ? static_cast<ptrdiff_t>(mu) * RS : 0);
        const ks_snode *n = row;
        for (int i = 0; i <= mu; ++i, n = n->unext, g += step) {
            if (!n || !n->Pw)
                return -1;
            const double *Pw = n->Pw;
            if (weigh) {
                const double w = Pw[dim];
                for (int c = 0; c < dim; ++c)
                    g[c] = Pw[c] * w;
                g[dim] = w;
            } else {
                for (int c = 0; c < W; ++c)
                    g[c] = Pw[c];
            }
        }
    }
    return 0;
}

// gather_points with the biquadratic and bicubic degrees unrolled.
template <int W, bool WEIGH>
inline int gather_by_degrees(const ks_snode *node, int mu, int mv, bool mir_u, bool mir_v,
                             ks_bisp_ws *ws)
{
    if (mu == 3 && mv == 3)
        return gather_points<W, WEIGH, 3, 3>(node, mu, mv, mir_u, mir_v, ws);
    if (mu == 2 && mv == 2)
        return gather_points<W, WEIGH, 2, 2>(node, mu, mv, mir_u, mir_v, ws);
    return gather_points<W, WEIGH>(node, mu, mv, mir_u, mir_v, ws);
}

// The de Boor stages and derivative passes in both directions over the
// gathered table (groups of W doubles, W fixed at compile time for the
// common sizes).  Afterwards group (i, j) holds the (i, j) partial of the
// homogeneous surface for every delivered (i, j).
// MU, MV > 0 fix the degrees at compile time too.
template <int WT, int MU = 0, int MV = 0>
void patch_scheme(double u, double v, int nu, int nv, int mu_rt, int mv_rt, ks_bisp_ws *ws,
                  int w_rt)
{
    const int W = WT > 0 ? WT : w_rt;
    const int mu = MU > 0 ? MU : mu_rt;
    const int mv = MV > 0 ? MV : mv_rt;
    const int K = imax(nu, nv);
    const size_t RS = (static_cast<size_t>(ws->order) + 1) * static_cast<size_t>(W);
    double *const T = ws->table;
    // Ku[i] for i = -mu + 1 .. mu, likewise Kv.
    const double *const Ku = ws->uknots + (mu - 1);
    const double *const Kv = ws->vknots + (mv - 1);
    const double tol = KS_tol_knot2;

    // De Boor in u: one blend of two whole rows (all mv + 1 columns) per
    // step.
    for (int s = 0; s < mu; ++s) {
        for (int i = 0; i < mu - s; ++i) {
            const double lo = Ku[i - mu + s + 1];
            const double d = Ku[i + 1] - lo;
            const double a = near_zero(d, tol) ? 1.0 : (u - lo) / d;
            const double b = 1.0 - a;
            double *r0 = T + static_cast<size_t>(i) * RS;
            blend<(WT > 0 && MV > 0 ? (MV + 1) * WT : 0)>(r0, r0 + RS, a, b, (mv + 1) * W);
        }
    }

    // De Boor in v on the rows the u-derivatives need.
    const int Nu = imin(mu, nu);
    for (int s = 0; s < mv; ++s) {
        for (int k = 0; k < mv - s; ++k) {
            const double lo = Kv[k - mv + s + 1];
            const double d = Kv[k + 1] - lo;
            const double a = near_zero(d, tol) ? 1.0 : (v - lo) / d;
            const double b = 1.0 - a;
            for (int i = 0; i <= Nu; ++i) {
                double *g0 = T + static_cast<size_t>(i) * RS + static_cast<size_t>(k) * W;
                blend<WT>(g0, g0 + W, a, b, W);
            }
        }
    }

    // Derivative passes in u, on the columns the triangle needs.
    const int Mv = imin(mv, nv);
    for (int p = 1; p <= Nu; ++p) {
        const double deg = static_cast<double>(mu - p + 1);
        for (int i = Nu; i >= p; --i) {
            const double diff = Ku[i - p + 1] - u;
            const double f = near_zero(diff, tol) ? 0.0 : deg / diff;
            const int n = (imin(Mv, K - i) + 1) * W;
            double *r = T + static_cast<size_t>(i) * RS;
            difference<0>(r, r - RS, f, n);
        }
    }
    for (int i = mu + 1; i <= nu; ++i) {
        double *r = T + static_cast<size_t>(i) * RS;
        const int n = (imin(nv, K - i) + 1) * W;
        for (int e = 0; e < n; ++e)
            r[e] = 0.0;
    }

    // Derivative passes in v, row by row.
    for (int i = 0; i <= Nu; ++i) {
        double *r = T + static_cast<size_t>(i) * RS;
        const int C = imin(Mv, K - i);
        for (int p = 1; p <= C; ++p) {
            const double deg = static_cast<double>(mv - p + 1);
            for (int k = C; k >= p; --k) {
                const double diff = Kv[k - p + 1] - v;
                const double f = near_zero(diff, tol) ? 0.0 : deg / diff;
                double *g = r + static_cast<size_t>(k) * W;
                difference<WT>(g, g - W, f, W);
            }
        }
        const int last = imin(nv, K - i);
        for (int k = mv + 1; k <= last; ++k) {
            double *g = r + static_cast<size_t>(k) * W;
            for (int e = 0; e < W; ++e)
                g[e] = 0.0;
        }
    }
}

// patch_scheme with the biquadratic and bicubic degrees unrolled.
template <int W>
inline void scheme_by_degrees(double u, double v, int nu, int nv, int mu, int mv, ks_bisp_ws *ws)
{
    if (mu == 3 && mv == 3)
        patch_scheme<W, 3, 3>(u, v, nu, nv, mu, mv, ws, W);
    else if (mu == 2 && mv == 2)
        patch_scheme<W, 2, 2>(u, v, nu, nv, mu, mv, ws, W);
    else
        patch_scheme<W>(u, v, nu, nv, mu, mv, ws, W);
}

void run_patch_scheme(double u, double v, int nu, int nv, int mu, int mv, ks_bisp_ws *ws)
{
    switch (ws->width) {
    case 1:
        patch_scheme<1>(u, v, nu, nv, mu, mv, ws, 1);
        break;
    case 2:
        patch_scheme<2>(u, v, nu, nv, mu, mv, ws, 2);
        break;
    case 3:
        scheme_by_degrees<3>(u, v, nu, nv, mu, mv, ws);
        break;
    case 4:
        scheme_by_degrees<4>(u, v, nu, nv, mu, mv, ws);
        break;
    default:
        patch_scheme<0>(u, v, nu, nv, mu, mv, ws, ws->width);
        break;
    }
}

// Copies the delivered derivatives into out in kernel order (dim fixed at
// compile time when DIM > 0).
template <int DIM, class WS>
void copy_out(int nu, int nv, WS *ws, int dim_rt, double **out)
{
    const int dim = DIM > 0 ? DIM : dim_rt;
    const int K = imax(nu, nv);
    int idx = 0;
    for (int j = 0; j <= nv; ++j) {
        const int top = imin(nu, K - j);
        for (int i = 0; i <= top; ++i, ++idx) {
            double *o = out[idx];
            if (!o)
                continue;
            const double *g = group_of<0>(ws, i, j);
            for (int c = 0; c < dim; ++c)
                o[c] = g[c];
        }
    }
}

// The rational correction of ks_rat_correct2; DIM > 0 fixes the dimension
// (and the group width DIM + 1) at compile time.
template <int DIM, int NU = -1, int NV = -1, class WS>
int rat_correct2(int nu_rt, int nv_rt, WS *ws, int dim_rt)
{
    int nu = NU >= 0 ? NU : nu_rt;
    int nv = NV >= 0 ? NV : nv_rt;
    const int dim = DIM > 0 ? DIM : dim_rt;
    constexpr int GW = DIM > 0 ? DIM + 1 : 0;
    if (nu < 0)
        nu = 0;
    if (nv < 0)
        nv = 0;
    const int K = imax(nu, nv);
    const double w00 = group_of<GW>(ws, 0, 0)[dim];
    if (w00 == 0.0)
        return -1;
    // Rows of rising v-order, each by rising u-order: every lower derivative
    // a term needs is corrected before it is used.  Only the coordinates
    // change, so the weights stay available throughout.
    for (int j = 0; j <= nv; ++j) {
        const int top = imin(nu, K - j);
        for (int i = 0; i <= top; ++i) {
            double *S = group_of<GW>(ws, i, j);
            for (int l = 0; l <= j; ++l) {
                const double bl = binom(j, l);
                for (int k = 0; k <= i; ++k) {
                    if (k == 0 && l == 0)
                        continue;
                    const double f = binom(i, k) * bl * group_of<GW>(ws, k, l)[dim];
                    if (f == 0.0)
                        continue;
                    const double *Q = group_of<GW>(ws, i - k, j - l);
                    for (int e = 0; e < dim; ++e)
                        S[e] -= f * Q[e];
                }
            }
            for (int e = 0; e < dim; ++e)
                S[e] = S[e] / w00;
        }
    }
    return 0;
}

bool procedural(ks_surface *srf) { return srf->sub && ks_q_srf_prc(srf); }

// ------------------------------------------------ reused patch polynomials
//
// Patches of degrees up to kPatchDegree with up to four stored coordinates
// are evaluated from bi-Taylor coefficients of the homogeneous patch about
// its middle, kept between calls (see span_cache_internal.h).  The node
// addresses are only where to look: an entry is used when the live grid
// from the surface's cursor still links those nodes and every knot and
// coordinate they hold has the bits kept in the entry; each node is read
// only after it has been found linked to the cursor.

constexpr int kPatchDegree = 3;
constexpr int kPatchWidth = 4;
constexpr int kPatchBits = 6;
constexpr int kPatchSide = kPatchDegree + 1;

struct PatchEntry {
    int mu, mv, dim, dimh, weigh; // mu 0: empty
    double umid, vmid;
    const ks_snode *ul[2 * kPatchDegree]; // the u knot line through the cursor, ul[mu - 1] it
    const ks_snode *vl[2 * kPatchDegree]; // the v knot line
    const ks_snode *cp[kPatchSide * kPatchSide]; // control nodes, row k (v) by column i (u)
    double uk[2 * kPatchDegree], vk[2 * kPatchDegree];
    double P[kPatchSide * kPatchSide * kPatchWidth]; // as stored
    double C[kPatchSide * kPatchSide * kPatchWidth]; // group (a, b): d^(a+b) / du^a dv^b / a! b!
    // Bicubic patches of three stored coordinates only, laid out for the
    // point and first partials two doubles a step (see bicubic3_current and
    // bicubic3_point_partials): the control points by pairs (x y of the
    // first, x y of the second, z of both), and the coefficients by v power
    // b and coordinate x with the four u powers side by side, those of b = 2,
    // 3 once more times b (the v derivative's, the same products the Horner
    // loop would form).
    alignas(16) double Q[kPatchSide * kPatchSide * 3];
    alignas(16) double B[(kPatchSide + 2) * 3 * kPatchSide];
    // The trust opening under which the entry was last proved current (or
    // made) for trust_srf; 0: none.  While that opening lasts the surface is
    // promised unchanged, so the entry stays current for it (see
    // ks__patch_trust_open).
    unsigned long long trust;
    const ks_surface *trust_srf;
};

static_assert(kPatchDegree <= ks::kFallingMax, "falling factorials cover the patch degrees");
using ks::falling;

template <int WT, int MU = 0, int MV = 0>
__attribute__((always_inline)) inline bool patch_current(const PatchEntry &e, const ks_surface *srf,
                                                         int mu_rt, int mv_rt, int dimh_rt)
{
    const int mu = MU > 0 ? MU : mu_rt;
    const int mv = MV > 0 ? MV : mv_rt;
    const int dimh = WT > 0 ? WT : dimh_rt;
    if (e.mu != mu || e.mv != mv || e.dim != srf->dim || e.dimh != dimh || e.cp[0] != srf->node)
        return false;
    const int W = mu + 1;
    // The control block, row by row, each row start linked to the one below.
    for (int k = 0; k <= mv; ++k) {
        const ks_snode *const *row = e.cp + k * W;
        if (k < mv && row[0]->vnext != row[W])
            return false;
        for (int i = 0; i < mu; ++i)
            if (row[i]->unext != row[i + 1])
                return false;
    }
    // The knot lines: from the cursor on they run along the block's first
    // row and column (the same nodes, checked above); before it, back from
    // the cursor.
    for (int i = mu - 1; i > 0; --i)
        if (e.ul[i]->uprev != e.ul[i - 1])
            return false;
    for (int i = mv - 1; i > 0; --i)
        if (e.vl[i]->vprev != e.vl[i - 1])
            return false;
    // Equal bytes are equal bits: -0 is not 0 here, and a NaN matches only
    // itself.  The values are read where they are stored and compared with
    // the entry's copies in one pass each.
    if constexpr (MU > 0 && MV > 0 && WT > 0) {
        // Shapes fixed at compile time: each value compared as it is found.
        ks::span_cache::BitDiff d;
        for (int i = 0; i + 1 < 2 * mu; i += 2) {
            const double *a = e.ul[i]->u, *b = e.ul[i + 1]->u;
            if (!a || !b)
                return false;
            d.pair(a, b, e.uk + i);
        }
        for (int i = 0; i + 1 < 2 * mv; i += 2) {
            const double *a = e.vl[i]->v, *b = e.vl[i + 1]->v;
            if (!a || !b)
                return false;
            d.pair(a, b, e.vk + i);
        }
        if constexpr (WT == 3 && MU == 3 && MV == 3) {
            // Two points a step against the entry's pairs.
            for (int q = 0; q < W * (mv + 1); q += 2) {
                const double *p = e.cp[q]->Pw, *p1 = e.cp[q + 1]->Pw;
                if (!p || !p1)
                    return false;
                d.points3(p, p1, e.Q + q * 3);
            }
        } else {
            for (int q = 0; q < W * (mv + 1); ++q) {
                const double *p = e.cp[q]->Pw;
                if (!p)
                    return false;
                d.group<WT>(p, e.P + q * WT);
            }
        }
        return d.none();
    }
    const double *kv[4 * kPatchDegree];
    for (int i = 0; i < 2 * mu; ++i)
        if (!(kv[i] = e.ul[i]->u))
            return false;
    for (int i = 0; i < 2 * mv; ++i)
        if (!(kv[2 * mu + i] = e.vl[i]->v))
            return false;
    const int count = W * (mv + 1);
    const double *pv[kPatchSide * kPatchSide];
    for (int q = 0; q < count; ++q)
        if (!(pv[q] = e.cp[q]->Pw))
            return false;
    using ks::span_cache::same_bits_gathered;
    if (MU > 0 && MV > 0 && WT > 0)
        return same_bits_gathered<1, 2 * MU>(kv, e.uk, 0) &&
               same_bits_gathered<1, 2 * MV>(kv + 2 * MU, e.vk, 0) &&
               same_bits_gathered<WT, (MU + 1) * (MV + 1)>(pv, e.P, 0);
    if (!same_bits_gathered<1>(kv, e.uk, 2 * mu) || !same_bits_gathered<1>(kv + 2 * mu, e.vk, 2 * mv))
        return false;
    switch (dimh) {
    case 3:
        return same_bits_gathered<3>(pv, e.P, count);
    case 4:
        return same_bits_gathered<4>(pv, e.P, count);
    case 2:
        return same_bits_gathered<2>(pv, e.P, count);
    default: // one coordinate (the table takes no more than four)
        return same_bits_gathered<1>(pv, e.P, count);
    }
}

// The Taylor coefficients about the middle of a span of the basis functions
// of degree m over a knot window, kept per window: M[a][i] is the a-th
// coefficient of the i-th function.  Neighbouring patches share windows, so
// a patch made anew mostly finds its two matrices here.
struct WindowEntry {
    int m; // 0: empty
    double K[2 * kPatchDegree];
    double M[kPatchSide][kPatchSide];
};

constexpr int kWindowBits = 7;
thread_local WindowEntry t_windows[1 << kWindowBits];

const WindowEntry &basis_taylor(const double *K, int m)
{
    std::uint64_t h = static_cast<std::uint64_t>(m);
    for (int i = 0; i < 2 * m; ++i) {
        std::uint64_t b;
        std::memcpy(&b, K + i, sizeof b);
        h = (h ^ b) * 0x9E3779B97F4A7C15ull;
    }
    WindowEntry &w = t_windows[h >> (64 - kWindowBits)];
    if (w.m == m && ks::span_cache::same_bits<0>(w.K, K, 2 * m))
        return w;
    w.m = m;
    std::memcpy(w.K, K, sizeof(double) * static_cast<size_t>(2 * m));
    // The span scheme run on unit vectors: the basis functions themselves.
    double *rows[kPatchSide];
    for (int a = 0; a <= m; ++a) {
        rows[a] = w.M[a];
        for (int i = 0; i <= m; ++i)
            w.M[a][i] = a == i ? 1.0 : 0.0;
    }
    ks__span_taylor(0.5 * (K[m - 1] + K[m]), m, K, rows, m + 1);
    return w;
}

// The entry e made anew for the patch at the surface's cursor; null when a
// node, knot or control point is missing.
template <int WT, int MU = 0, int MV = 0>
PatchEntry *rebuild_patch(PatchEntry &e, const ks_surface *srf, int mu_rt, int mv_rt, int dimh_rt)
{
    const int mu = MU > 0 ? MU : mu_rt;
    const int mv = MV > 0 ? MV : mv_rt;
    const int dimh = WT > 0 ? WT : dimh_rt;
    e.mu = 0;
    const ks_snode *node = srf->node;
    const ks_snode *c = node;
    for (int i = 1; i < mu; ++i)
        if (!(c = c->uprev))
            return nullptr;
    for (int i = 0; i < 2 * mu; ++i, c = c->unext) {
        if (!c || !c->u)
            return nullptr;
        e.ul[i] = c;
        e.uk[i] = *c->u;
    }
    c = node;
    for (int i = 1; i < mv; ++i)
        if (!(c = c->vprev))
            return nullptr;
    for (int i = 0; i < 2 * mv; ++i, c = c->vnext) {
        if (!c || !c->v)
            return nullptr;
        e.vl[i] = c;
        e.vk[i] = *c->v;
    }
    const int W = mu + 1;
    const ks_snode *row = node;
    for (int k = 0; k <= mv; ++k, row = row->vnext) {
        if (!row)
            return nullptr;
        const ks_snode *n = row;
        for (int i = 0; i <= mu; ++i, n = n->unext) {
            if (!n || !n->Pw)
                return nullptr;
            e.cp[k * W + i] = n;
            double *Q = e.P + (k * W + i) * dimh;
            for (int x = 0; x < dimh; ++x)
                Q[x] = n->Pw[x];
        }
    }

    // With Mu and Mv the Taylor matrices of the two windows' basis
    // functions, the bi-Taylor coefficients of the homogeneous patch are
    // Mu H Mv^T.
    const int dim = srf->dim;
    const bool weigh = dimh > dim && srf->ratu != -1 && srf->ratv != -1;
    e.umid = 0.5 * (e.uk[mu - 1] + e.uk[mu]);
    e.vmid = 0.5 * (e.vk[mv - 1] + e.vk[mv]);
    // The u matrix is copied out: the v window may land in the same cache
    // entry and overwrite it.
    double Mu[kPatchSide][kPatchSide];
    std::memcpy(Mu, basis_taylor(e.uk, mu).M, sizeof Mu);
    const double(&Mv)[kPatchSide][kPatchSide] = basis_taylor(e.vk, mv).M;

    // T(k, a) = sum over i of Mu[a][i] H(k, i), H the homogeneous points.
    double T[kPatchSide * kPatchSide * kPatchWidth];
    for (int k = 0; k <= mv; ++k)
        for (int a = 0; a <= mu; ++a) {
            double acc[kPatchWidth] = {0.0, 0.0, 0.0, 0.0};
            for (int i = 0; i <= mu; ++i) {
                const double *Pw = e.P + (k * W + i) * dimh;
                const double f = Mu[a][i];
                if (weigh) {
                    for (int x = 0; x < dim; ++x)
                        acc[x] += f * (Pw[x] * Pw[dim]);
                    acc[dim] += f * Pw[dim];
                } else {
                    for (int x = 0; x < dimh; ++x)
                        acc[x] += f * Pw[x];
                }
            }
            for (int x = 0; x < dimh; ++x)
                T[(k * W + a) * dimh + x] = acc[x];
        }
    // C(a, b) = sum over k of Mv[b][k] T(k, a).
    for (int a = 0; a <= mu; ++a)
        for (int b = 0; b <= mv; ++b) {
            double acc[kPatchWidth] = {0.0, 0.0, 0.0, 0.0};
            for (int k = 0; k <= mv; ++k) {
                const double f = Mv[b][k];
                const double *Tk = T + (k * W + a) * dimh;
                for (int x = 0; x < dimh; ++x)
                    acc[x] += f * Tk[x];
            }
            for (int x = 0; x < dimh; ++x)
                e.C[(a * (mv + 1) + b) * dimh + x] = acc[x];
        }
    if (mu == 3 && mv == 3 && dimh == 3) {
        for (int q = 0; q < kPatchSide * kPatchSide; q += 2) {
            const double *a = e.P + q * 3, *b = a + 3;
            double *Q = e.Q + q * 3;
            Q[0] = a[0];
            Q[1] = a[1];
            Q[2] = b[0];
            Q[3] = b[1];
            Q[4] = a[2];
            Q[5] = b[2];
        }
        for (int b = 0; b < kPatchSide; ++b)
            for (int x = 0; x < 3; ++x)
                for (int a = 0; a < kPatchSide; ++a) {
                    const double c = e.C[(a * kPatchSide + b) * 3 + x];
                    e.B[(b * 3 + x) * kPatchSide + a] = c;
                    if (b >= 2)
                        e.B[((b + 2) * 3 + x) * kPatchSide + a] = c * falling(b, 1);
                }
    }
    e.mu = mu;
    e.mv = mv;
    e.dim = dim;
    e.dimh = dimh;
    e.weigh = weigh ? 1 : 0;
    return &e;
}

// The table is set-associative: a cursor's patch may sit in any of the
// kPatchWays entries of its set, found by the cursor's address and then
// proved current; a patch found in none is made anew in the set's next
// entry in turn.
constexpr int kPatchWays = 8;
constexpr int kPatchEntries = 1 << kPatchBits;

// Where the patches of a small surface lie, kept per surface so that a
// cursor is found without walking the grid node by node (at scattered
// parameters the walk's stops are guessed wrong at nearly every call): the
// knots along the first control row and column, and the node of each patch
// reached from the surface's first control node.  Nothing in it is trusted:
// the knots only say which patch to try, the node is used once it is found
// to be the cursor or to be reached from node0 by the live links, and the
// patch is taken once its proved entry holds (u, v) strictly inside (see
// shape_cursor).
constexpr int kShapeMax = 8; // spans in each direction
constexpr int kShapeBits = 3;
struct ShapeEntry {
    const ks_surface *srf; // null: empty
    int nu, nv;
    int last_i, last_j; // the patch found last
    // uk[t] the knot of column t from node0 (t = 0 .. nu), then +inf;
    // likewise vk.
    alignas(16) double uk[kShapeMax + 2];
    alignas(16) double vk[kShapeMax + 2];
    const ks_snode *cursor[kShapeMax * kShapeMax]; // patch (i, j) at j * nu + i
};

// One table per thread (two threads evaluating never share an entry), in one
// block so that an evaluation finds the thread's block once.
// Surfaces whose caller promised them unchanged for a while (see
// ks__patch_trust_open), each with the number of its opening; numbers are
// never reused, so an entry proved under an opening that has closed is
// proved again.
constexpr int kTrustSlots = 4;
struct PatchTrust {
    int open;
    const ks_surface *srf[kTrustSlots];
    unsigned long long number[kTrustSlots];
    unsigned long long last;
};

// The entry that last answered a point strictly inside its patch for a
// surface promised unchanged (see eval_inside): evaluations in a row mostly
// fall in one patch, which is then taken at once, without the search for
// the cursor and the look-up of its entry.  srf null: none.
struct PatchRoad {
    const ks_surface *srf;
    const PatchEntry *entry;
    unsigned long long trust; // the opening it was proved under
    const ks_snode *node;     // its cursor then
    double ulo, uhi, vlo, vhi; // its knots then
    int dimh;
};

struct PatchTables {
    // The cursor of each entry (null when empty), kept apart so that finding
    // a way reads one cache line.
    alignas(64) const ks_snode *tag[kPatchEntries];
    unsigned char next[kPatchEntries / kPatchWays];
    // Beside the tags, so that the look-up reads it without a further
    // thread-local address.
    PatchTrust trust;
    PatchRoad road;
    PatchEntry entry[kPatchEntries];
    ShapeEntry shape[1 << kShapeBits];
};
thread_local PatchTables t_patches;

// Surfaces with more patches than the table holds are evaluated by the
// direct scheme: at scattered parameters their entries would be made anew
// at almost every call and never pay for themselves.  The choice depends
// only on the surface, never on what the table happens to hold, so every
// answer is the same whatever was evaluated before.
inline bool table_serves(const ks_surface *srf)
{
    return static_cast<long long>(srf->nu) * static_cast<long long>(srf->nv) <= kPatchEntries;
}


// The number of the opening that trusts srf; 0 when none does.
__attribute__((noinline, cold)) unsigned long long trust_of(const PatchTrust &t,
                                                              const ks_surface *srf)
{
    if (t.open == 0)
        return 0;
    for (int k = 0; k < kTrustSlots; ++k)
        if (t.srf[k] == srf)
            return t.number[k];
    return 0;
}

// Whether e was proved current for srf under the opening trust, which
// still lasts; out of line, so that the look-up every other caller runs
// stays as small as it was.
__attribute__((noinline, cold)) bool trusted_current(const PatchEntry &e, const ks_surface *srf,
                                                     unsigned long long trust, int mu, int mv,
                                                     int dimh)
{
    return e.trust == trust && e.trust_srf == srf && e.mu == mu && e.mv == mv && e.dimh == dimh &&
           e.dim == srf->dim && e.cp[0] == srf->node;
}

// The entry for the patch at the surface's cursor while some trust opening
// lasts; null when the patch cannot be gathered.  Under an opening for srf
// an entry proved current (or made) for it earlier in the same opening is
// taken at once: its nodes are srf's and nothing they hold has changed.
template <int WT, int MU, int MV>
__attribute__((noinline)) const PatchEntry *patch_entry_trusted(const ks_surface *srf, int mu,
                                                                int mv, int dimh)
{
    PatchTables &T = t_patches;
    const unsigned set = ks::span_cache::slot_of(srf->node, kPatchBits) / kPatchWays;
    PatchEntry *const ways = T.entry + set * kPatchWays;
    const ks_snode **const tags = T.tag + set * kPatchWays;
    int w = ks::span_cache::find_way<kPatchWays>(tags, srf->node);
    const unsigned long long trust = trust_of(T.trust, srf);
    if (w >= 0) {
        PatchEntry &e = ways[w];
        if (trust != 0 && trusted_current(e, srf, trust, mu, mv, dimh))
            return &e;
        if (patch_current<WT, MU, MV>(e, srf, mu, mv, dimh)) {
            // Untrusted, the entry keeps the number of a closed opening (or
            // 0), which no later opening has.
            if (trust != 0) {
                e.trust = trust;
                e.trust_srf = srf;
            }
            return &e;
        }
    }
    if (w < 0) {
        unsigned char &next = T.next[set];
        w = next;
        next = static_cast<unsigned char>((next + 1) % kPatchWays);
    }
    PatchEntry *e = rebuild_patch<WT, MU, MV>(ways[w], srf, mu, mv, dimh);
    tags[w] = e ? srf->node : nullptr;
    ways[w].trust = e ? trust : 0;
    ways[w].trust_srf = srf;
    return e;
}

// The look-up every evaluation runs.  While no opening lasts (every caller
// but the tessellator) the entries' trust numbers all belong to closed
// openings, which no later opening has, so they need no care here.
template <int WT, int MU = 0, int MV = 0>
const PatchEntry *patch_entry_t(const ks_surface *srf, int mu, int mv, int dimh)
{
    PatchTables &T = t_patches;
    if (__builtin_expect(T.trust.open != 0, 0))
        return patch_entry_trusted<WT, MU, MV>(srf, mu, mv, dimh);
    const unsigned set = ks::span_cache::slot_of(srf->node, kPatchBits) / kPatchWays;
    PatchEntry *const ways = T.entry + set * kPatchWays;
    const ks_snode **const tags = T.tag + set * kPatchWays;
    int w = ks::span_cache::find_way<kPatchWays>(tags, srf->node);
    if (w >= 0 && patch_current<WT, MU, MV>(ways[w], srf, mu, mv, dimh))
        return &ways[w];
    if (w < 0) {
        unsigned char &next = T.next[set];
        w = next;
        next = static_cast<unsigned char>((next + 1) % kPatchWays);
    }
    const PatchEntry *e = rebuild_patch<WT, MU, MV>(ways[w], srf, mu, mv, dimh);
    tags[w] = e ? srf->node : nullptr;
    return e;
}

const PatchEntry *patch_entry(const ks_surface *srf, int mu, int mv, int dimh)
{
    if (dimh == 3 && mu == 3 && mv == 3)
        return patch_entry_t<3, 3, 3>(srf, mu, mv, dimh);
    if (dimh == 4 && mu == 3 && mv == 3)
        return patch_entry_t<4, 3, 3>(srf, mu, mv, dimh);
    if (dimh == 4 && mu == 2 && mv == 2)
        return patch_entry_t<4, 2, 2>(srf, mu, mv, dimh);
    if (dimh == 4 && mu == 2 && mv == 1)
        return patch_entry_t<4, 2, 1>(srf, mu, mv, dimh);
    if (dimh == 3 && mu == 1 && mv == 1)
        return patch_entry_t<3, 1, 1>(srf, mu, mv, dimh);
    if (dimh == 3)
        return patch_entry_t<3>(srf, mu, mv, dimh);
    if (dimh == 4)
        return patch_entry_t<4>(srf, mu, mv, dimh);
    return patch_entry_t<0>(srf, mu, mv, dimh);
}

// The homogeneous derivatives (i, j), i <= nu, j <= nv, i + j <= max(nu,
// nv), of the entry's patch at (u, v) into the workspace's groups, as the
// patch scheme leaves them (orders above the degrees are zero).
template <int WT, int MU = 0, int MV = 0, int NU = -1, int NV = -1, class WS>
void patch_from_entry(const PatchEntry &e, double u, double v, int nu_rt, int nv_rt, WS *ws)
{
    const int nu = NU >= 0 ? NU : nu_rt;
    const int nv = NV >= 0 ? NV : nv_rt;
    const int W = WT > 0 ? WT : e.dimh;
    const int mu = MU > 0 ? MU : e.mu;
    const int mv = MV > 0 ? MV : e.mv;
    const int K = imax(nu, nv);
    const double s = u - e.umid, r = v - e.vmid;
    const int Jv = imin(nv, mv);
    // V[a][j] = sum over b of C(a, b) b!/(b - j)! r^(b - j), j <= min(nv, mv).
    double V[kPatchSide * kPatchSide * kPatchWidth];
    for (int a = 0; a <= mu; ++a) {
        const double *Ca = e.C + a * (mv + 1) * W;
        for (int j = 0; j <= Jv; ++j) {
            double acc[kPatchWidth];
            const double fm = falling(mv, j);
            for (int x = 0; x < W; ++x)
                acc[x] = Ca[mv * W + x] * fm;
            for (int b = mv - 1; b >= j; --b) {
                const double fb = falling(b, j);
                for (int x = 0; x < W; ++x)
                    acc[x] = acc[x] * r + Ca[b * W + x] * fb;
            }
            double *Vaj = V + (a * kPatchSide + j) * W;
            for (int x = 0; x < W; ++x)
                Vaj[x] = acc[x];
        }
    }
    for (int j = 0; j <= nv; ++j) {
        const int top = imin(nu, K - j);
        for (int i = 0; i <= top; ++i) {
            double *g = group_of<WT>(ws, i, j);
            if (i > mu || j > mv) {
                for (int x = 0; x < W; ++x)
                    g[x] = 0.0;
                continue;
            }
            double acc[kPatchWidth];
            const double fm = falling(mu, i);
            const double *Vm = V + (mu * kPatchSide + j) * W;
            for (int x = 0; x < W; ++x)
                acc[x] = Vm[x] * fm;
            for (int a = mu - 1; a >= i; --a) {
                const double fa = falling(a, i);
                const double *Va = V + (a * kPatchSide + j) * W;
                for (int x = 0; x < W; ++x)
                    acc[x] = acc[x] * s + Va[x] * fa;
            }
            for (int x = 0; x < W; ++x)
                g[x] = acc[x];
        }
    }
}

// Point arrays of the grid in kernel order into ptrs.
void collect_grid(int nu, int nv, ks_spoint *grid, double **ptrs)
{
    const int K = imax(nu, nv);
    int idx = 0;
    ks_spoint *row = grid;
    for (int j = 0; j <= nv; ++j) {
        ks_spoint *cell = row;
        const int top = imin(nu, K - j);
        for (int i = 0; i <= top; ++i) {
            ptrs[idx++] = cell ? cell->P : nullptr;
            if (cell)
                cell = cell->unext;
        }
        if (row)
            row = row->vnext;
    }
}

// The bi-power parameters: (s, r) and the chain factors (a, b).
bool bipow_parameters(const ks_surface *srf, double u, double v, double &s, double &r, double &a,
                      double &b)
{
    s = u;
    r = v;
    a = 1.0;
    b = 1.0;
    if (srf->stype == KS_POWER01)
        return true;
    const ks_snode *n0 = srf->node0;
    if (!n0->u || !n0->v || !n0->unext || !n0->unext->u || !n0->vnext || !n0->vnext->v)
        return false;
    const double u0 = *n0->u, u1 = *n0->unext->u;
    const double v0 = *n0->v, v1 = *n0->vnext->v;
    // A span of no length is read as the power parameter itself.
    if (std::fabs(u1 - u0) > KS_tol_mach) {
        s = (u - u0) / (u1 - u0);
        a = 1.0 / (u1 - u0);
    }
    if (std::fabs(v1 - v0) > KS_tol_mach) {
        r = (v - v0) / (v1 - v0);
        b = 1.0 / (v1 - v0);
    }
    return true;
}

struct BispWs {
    ks_bisp_ws ws;
    int status;
    BispWs(int nu, int nv, const ks_surface *srf) { status = ks__bisp_ws_open(&ws, nu, nv, srf); }
    ~BispWs() { ks__bisp_ws_close(&ws); }
    BispWs(const BispWs &) = delete;
    BispWs &operator=(const BispWs &) = delete;
};

// Runs eval(ws) on a workspace opened for orders nu, nv of the surface; -1
// when the workspace cannot be had.  Always inlined, so that an evaluation
// costs no call more than it did written out.
template <class Eval>
__attribute__((always_inline)) inline int with_bisp_ws(int nu, int nv, ks_surface *srf,
                                                       Eval &&eval)
{
    BispWs w(nu, nv, srf);
    if (w.status != 0)
        return -1;
    return eval(&w.ws);
}

int eval_bisp(double u, double v, int nu, int nv, ks_surface *srf, double **out)
{
    if (!srf || !out)
        return -1;
    return with_bisp_ws(nu, nv, srf, [&](ks_bisp_ws *ws) {
        return ks_eval_bisp_ws(u, v, nu, nv, srf, out, ws);
    });
}

int eval_spsp(double u, double v, int nu, int nv, ks_surface *srf, ks_spoint *grid)
{
    if (!srf || !grid)
        return -1;
    return with_bisp_ws(nu, nv, srf, [&](ks_bisp_ws *ws) {
        return ks_eval_bisp_ws_spt(u, v, nu, nv, srf, grid, ws);
    });
}

int eval_bipow(double u, double v, int nu, int nv, ks_surface *srf, ks_spoint *grid)
{
    if (!srf || !grid)
        return -1;
    return with_bisp_ws(nu, nv, srf, [&](ks_bisp_ws *ws) {
        const int ku = nu < 0 ? 0 : nu, kv = nv < 0 ? 0 : nv;
        collect_grid(ku, kv, grid, ws->out);
        return ks_eval_bipow_ws(u, v, ku, kv, srf, ws->out, ws);
    });
}

// A derivative table laid out as the workspace's (group (i, k) at (i (order
// + 1) + k) width), in an array of the caller's: enough for the orders and
// degrees the patch table keeps.
struct PatchGroups {
    int order;
    int width;
    double *table;
};

// The same table with its order and width fixed at compile time, for the
// shapes compiled on their own: every group then has a constant place and
// the sums, the correction and the copy keep it in registers.
template <int E, int WT>
struct FixedGroups {
    static constexpr int order = E;
    static constexpr int width = WT;
    double table[(E + 1) * (E + 1) * WT];
};

constexpr int cmax(int a, int b) { return a > b ? a : b; }

// patch_direct_w for a patch of degrees MU, MV and width WT known at
// compile time: the same sums in the same order, in a fixed table.
template <int WT, int MU, int MV, int N>
int patch_direct_fixed(const PatchEntry &e, double u, double v, double **out)
{
    FixedGroups<cmax(cmax(MU, MV), cmax(N, 1)), WT> g;
    patch_from_entry<WT, MU, MV, N, N>(e, u, v, N, N, &g);
    int r = 0;
    if (WT == 4)
        r = rat_correct2<3, N, N>(N, N, &g, 3);
    copy_out<3>(N, N, &g, 3, out);
    return r;
}

// ------------------------------------------------------------- the roads
//
// Two kernels of patch evaluation have register forms that give the same
// bits as the portable ones:
//  - portable: PortableKernels below, plain C++ built everywhere; the road
//    wherever the compiler targets no SSE2.  Tests reach both kernels on
//    either road through ks__patch_count_below and ks__patch_point_partials;
//  - 128-bit: surface_sse2 (surface_eval_sse2_internal.h), built where the
//    compiler targets SSE2 (every x86-64 build).
// PatchKernels names the set the evaluators run; nothing else chooses.

// The portable kernel set: what each road's kernels compute.
struct PortableKernels {
    // The number of the eight doubles at k below x (none when x is a NaN).
    static int count_below(const double *k, double x)
    {
        int n = 0;
        for (int t = 0; t < 8; ++t)
            n += k[t] < x ? 1 : 0;
        return n;
    }

    // The point and first partials of the entry's bicubic patch of three
    // stored coordinates at (u, v) into out[0 .. 2] (null entries skipped).
    static int bicubic3_point_partials(const PatchEntry &e, double u, double v, double **out)
    {
        return patch_direct_fixed<3, 3, 3, 1>(e, u, v, out);
    }
};

#if defined(__SSE2__)
static_assert(kPatchSide == ks::surface_sse2::kBicubicSide, "the 128-bit kernel reads bicubic rows");

struct Sse2Kernels {
    __attribute__((always_inline)) static int count_below(const double *k, double x)
    {
        return ks::surface_sse2::count_below(k, x);
    }
    __attribute__((always_inline)) static int bicubic3_point_partials(const PatchEntry &e,
                                                                      double u, double v,
                                                                      double **out)
    {
        return ks::surface_sse2::bicubic3_point_partials(e.B, e.umid, e.vmid, u, v, out);
    }
};
using PatchKernels = Sse2Kernels;
#else
using PatchKernels = PortableKernels;
#endif

// The derivatives (i, j), i, j <= N, i + j <= N, of the entry's patch of a
// 3-D surface at (u, v) into out (kernel order, null entries skipped): the
// table, sums, rational correction and copy of ks_eval_bisp_ws, without
// opening a workspace.  The common shapes are compiled on their own (the
// same sums in the same order whatever the shape).  The answer of
// ks_eval_bisp_ws.
template <int WT, int N>
int patch_direct_w(const PatchEntry &e, double u, double v, double **out)
{
    static_assert(N <= kPatchDegree, "the orders fit the table of the patch degrees");
    const int mu = e.mu, mv = e.mv;
    double table[kPatchSide * kPatchSide * kPatchWidth];
    PatchGroups g{imax(imax(mu, mv), imax(N, 1)), WT, table};
    if (WT == 3 && mu == 3 && mv == 3)
        patch_from_entry<WT, 3, 3, N, N>(e, u, v, N, N, &g);
    else if (WT == 4 && mu == 2 && mv == 2)
        patch_from_entry<WT, 2, 2, N, N>(e, u, v, N, N, &g);
    else if (WT == 4 && mu == 2 && mv == 1)
        patch_from_entry<WT, 2, 1, N, N>(e, u, v, N, N, &g);
    else if (WT == 4 && mu == 3 && mv == 3)
        patch_from_entry<WT, 3, 3, N, N>(e, u, v, N, N, &g);
    else if (WT == 3 && mu == 1 && mv == 1)
        patch_from_entry<WT, 1, 1, N, N>(e, u, v, N, N, &g);
    else
        patch_from_entry<WT, 0, 0, N, N>(e, u, v, N, N, &g);
    int r = 0;
    if (WT == 4)
        r = rat_correct2<3, N, N>(N, N, &g, 3);
    copy_out<3>(N, N, &g, 3, out);
    return r;
}

// What patch_direct_kept and its forms answer: the scheme must answer, the
// answer is in *result, or (when the cursor was taken from the shape table)
// the proved patch does not hold (u, v) strictly inside and the grid must
// be walked after all.
enum PatchAnswer { kScheme = 0, kDone = 1, kWalk = 2 };

// Whether the table is tried for (u, v) on the entry's patch: off its edges
// (there the scheme answers, see ks_eval_bisp_ws), or, when the cursor came
// from the shape table (AT), strictly inside, else kWalk.
template <bool AT>
__attribute__((always_inline)) inline int patch_holds(const PatchEntry &e, int mu, int mv,
                                                      double u, double v)
{
    if (AT)
        return ((e.uk[mu - 1] < u) & (u < e.uk[mu]) & (e.vk[mv - 1] < v) & (v < e.vk[mv])) ? kDone
                                                                                          : kWalk;
    return u == e.uk[mu - 1] || u == e.uk[mu] || v == e.vk[mv - 1] || v == e.vk[mv] ? kScheme
                                                                                    : kDone;
}

// The sums of a shape compiled on its own at (u, v) on the entry's patch.
template <int WT, int MU, int MV, int N>
__attribute__((always_inline)) inline int patch_sums_t(const PatchEntry &e, double u, double v, double **out)
{
    if constexpr (WT == 3 && MU == 3 && MV == 3 && N == 1)
        return PatchKernels::bicubic3_point_partials(e, u, v, out);
    return patch_direct_fixed<WT, MU, MV, N>(e, u, v, out);
}

// The sums patch_direct_kept takes for a surface of this shape (dimh as
// patch_kept gives it), at (u, v) on the entry's patch.
template <int N>
__attribute__((always_inline)) inline int patch_sums(const PatchEntry &e, int dimh, int mu, int mv, double u,
                                                     double v, double **out)
{
    if (dimh == 3 && mu == 3 && mv == 3)
        return patch_sums_t<3, 3, 3, N>(e, u, v, out);
    if (dimh == 4 && mu == 2 && mv == 2)
        return patch_sums_t<4, 2, 2, N>(e, u, v, out);
    if (dimh == 4 && mu == 2 && mv == 1)
        return patch_sums_t<4, 2, 1, N>(e, u, v, out);
    if (dimh == 4 && mu == 3 && mv == 3)
        return patch_sums_t<4, 3, 3, N>(e, u, v, out);
    if (dimh == 3 && mu == 1 && mv == 1)
        return patch_sums_t<3, 1, 1, N>(e, u, v, out);
    return dimh == 3 ? patch_direct_w<3, N>(e, u, v, out) : patch_direct_w<4, N>(e, u, v, out);
}

// patch_direct_kept for the shapes compiled on their own (width WT, degrees MU,
// MV): the same entry, the same edge test, the same sums.
template <int WT, int MU, int MV, int N, bool AT>
__attribute__((always_inline)) inline int patch_direct_t(double u, double v, ks_surface *srf,
                                                      double **out, int *result, const PatchEntry **used)
{
    const PatchEntry *e = patch_entry_t<WT, MU, MV>(srf, MU, MV, WT);
    if (!e) {
        *result = -1;
        return AT ? kWalk : kDone;
    }
    const int h = patch_holds<AT>(*e, MU, MV, u, v);
    if (h != kDone)
        return h;
    if (used)
        *used = e;
    *result = patch_sums_t<WT, MU, MV, N>(*e, u, v, out);
    return kDone;
}

// The stored coordinates of a point of the surface when the table keeps its
// patches, else 0.
inline int patch_kept(ks_surface *srf)
{
    if (!table_serves(srf))
        return 0;
    const int mu = srf->mu, mv = srf->mv, dim = srf->dim, dimh = KS_SRF_DIMH(srf);
    return dim == 3 && (dimh == 3 || dimh == 4) && mu >= 1 && mv >= 1 && mu <= kPatchDegree &&
                   mv <= kPatchDegree && !procedural(srf)
               ? dimh
               : 0;
}

// The derivatives of patch_direct_w at the located (u, v) from the kept
// polynomial of the cursor's patch, on a surface whose patches the table
// keeps (dimh as patch_kept gives it).  kScheme when ks_eval_bisp_ws must
// answer ((u, v) on the patch's edge); else kDone with *result as
// ks_eval_bisp_ws gives it.  With AT (the cursor taken from the shape
// table), kWalk unless the proved patch holds (u, v) strictly inside.
// *used (when not null) is the entry that answered, when one did.
template <int N, bool AT>
__attribute__((always_inline)) inline int patch_direct_kept(double u, double v, ks_surface *srf, double **out,
                                                            int *result, int dimh,
                                                            const PatchEntry **used = nullptr)
{
    const int mu = srf->mu, mv = srf->mv;
    if (dimh == 3 && mu == 3 && mv == 3)
        return patch_direct_t<3, 3, 3, N, AT>(u, v, srf, out, result, used);
    if (dimh == 4 && mu == 2 && mv == 2)
        return patch_direct_t<4, 2, 2, N, AT>(u, v, srf, out, result, used);
    if (dimh == 4 && mu == 2 && mv == 1)
        return patch_direct_t<4, 2, 1, N, AT>(u, v, srf, out, result, used);
    if (dimh == 4 && mu == 3 && mv == 3)
        return patch_direct_t<4, 3, 3, N, AT>(u, v, srf, out, result, used);
    if (dimh == 3 && mu == 1 && mv == 1)
        return patch_direct_t<3, 1, 1, N, AT>(u, v, srf, out, result, used);
    const PatchEntry *e = patch_entry(srf, mu, mv, dimh);
    if (!e) {
        *result = -1;
        return AT ? kWalk : kDone;
    }
    const int h = patch_holds<AT>(*e, mu, mv, u, v);
    if (h != kDone)
        return h;
    if (used)
        *used = e;
    *result = patch_sums<N>(*e, dimh, mu, mv, u, v, out);
    return kDone;
}

static_assert(kShapeMax == 8, "count_below counts eight knots");

// The shape entry made anew from the live grid: the knots along node0's row
// and column and the node of each patch, reached from node0 by unext and
// then vnext steps (the way shape_cursor checks it).  False when a node or
// knot is missing.
__attribute__((noinline)) bool build_shape(ShapeEntry &e, const ks_surface *srf)
{
    e.srf = nullptr;
    const int nu = srf->nu, nv = srf->nv;
    const ks_snode *cols[kShapeMax + 1];
    const ks_snode *c = srf->node0;
    for (int t = 0; t <= nu; ++t) {
        if (!c || !c->u)
            return false;
        cols[t] = c;
        e.uk[t] = *c->u;
        c = c->unext;
    }
    // The knot lines end on the domain's ends, where the walk stops.
    if (cols[nu]->u != srf->noden->u)
        return false;
    c = srf->node0;
    for (int t = 0; t <= nv; ++t) {
        if (!c || !c->v)
            return false;
        e.vk[t] = *c->v;
        if (t == nv && c->v != srf->noden->v)
            return false;
        c = c->vnext;
    }
    for (int t = nu + 1; t < kShapeMax + 2; ++t)
        e.uk[t] = HUGE_VAL;
    for (int t = nv + 1; t < kShapeMax + 2; ++t)
        e.vk[t] = HUGE_VAL;
    for (int i = 0; i < nu; ++i) {
        c = cols[i];
        for (int j = 0; j < nv; ++j, c = c->vnext) {
            if (!c)
                return false;
            e.cursor[j * nu + i] = c;
        }
    }
    e.srf = srf;
    e.nu = nu;
    e.nv = nv;
    e.last_i = 0;
    e.last_j = 0;
    return true;
}

// The cursor for (u, v) on a surface of at most kShapeMax spans each way,
// without walking: the patch whose kept knots hold (u, v) strictly inside,
// its node the cursor already or proved on the live grid by following the
// kept path from node0 link by link.  The loads of the path do not wait on
// one another and the number of steps depends on the surface alone, so
// nothing here is guessed wrong however the parameters scatter.  Null when
// the table cannot tell (then the grid is walked).  The caller still proves
// the patch's entry and that its live knots hold (u, v) strictly inside:
// then, the knots of each direction being ascending, the walk of
// find_snode_between_ends would stop on this very node from any start.
inline ks_snode *shape_cursor(double u, double v, ks_surface *srf, ShapeEntry *table)
{
    const int nu = srf->nu, nv = srf->nv;
    if (nu > kShapeMax || nv > kShapeMax || nu < 1 || nv < 1)
        return nullptr;
    ShapeEntry &e = table[ks::span_cache::slot_of(srf, kShapeBits)];
    if ((e.srf != srf) | (e.nu != nu) | (e.nv != nv))
        if (!build_shape(e, srf))
            return nullptr;
    // The patch of the last call first: parameters in order mostly stay on it.
    int i = e.last_i, j = e.last_j;
    if (!((e.uk[i] < u) & (u < e.uk[i + 1]) & (e.vk[j] < v) & (v < e.vk[j + 1]))) {
        i = PatchKernels::count_below(e.uk + 1, u);
        j = PatchKernels::count_below(e.vk + 1, v);
        if ((i >= nu) | (j >= nv))
            return nullptr;
        if (!((e.uk[i] < u) & (u < e.uk[i + 1]) & (e.vk[j] < v) & (v < e.vk[j + 1])))
            return nullptr;
        e.last_i = i;
        e.last_j = j;
    }
    // Each kept node is read only once the link before it on the path from
    // node0 (the whole first row, then column i up to the last row) is found
    // to be it; the number of steps depends on the surface alone.
    const ks_snode *const *const cur = e.cursor;
    const ks_snode *const c = cur[j * nu + i];
    // The cursor itself is a node of the surface.
    if (c == srf->node)
        return srf->node;
    bool linked = cur[0] == srf->node0;
    for (int t = 0; linked && t + 1 < nu; ++t)
        linked = cur[t]->unext == cur[t + 1];
    for (int k = 0; linked && k + 1 < nv; ++k)
        linked = cur[k * nu + i]->vnext == cur[(k + 1) * nu + i];
    if (!linked) {
        e.srf = nullptr;
        return nullptr;
    }
    return const_cast<ks_snode *>(c);
}

// Locates the patch and evaluates the orders N, N into out (kernel order):
// from the kept polynomial when patch_direct_kept can, else through the
// kernel.
template <int N>
__attribute__((always_inline)) inline int locate_and_eval_n(double u, double v, ks_surface *srf,
                                                         double **out)
{
    if (!srf)
        return 0;
    const int dimh = patch_kept(srf);
    // ks_set_srf_uv, inline: the domain is the surface's ends.
    int inside = 0;
    if (ks::surface_ends(srf)) {
        // Shifted through copies, so that u and v stay in registers when
        // neither direction is periodic.
        if (srf->formu > 0) {
            double t = u;
            ks_period_shift(*srf->node0->u, *srf->noden->u, &t);
            u = t;
        }
        if (srf->formv > 0) {
            double t = v;
            ks_period_shift(*srf->node0->v, *srf->noden->v, &t);
            v = t;
        }
        if (dimh) {
            // Strictly inside a patch the walk's stop is known beforehand.
            if (ks_snode *c = shape_cursor(u, v, srf, t_patches.shape)) {
                // Stored only when it moves: a cursor that stays is then read
                // from memory at once instead of waiting on the search.
                ks_snode *const was = srf->node;
                if (c != was)
                    srf->node = c;
                int r;
                if (patch_direct_kept<N, true>(u, v, srf, out, &r, dimh) == kDone)
                    return r < 0 ? -1 : 1;
                // The kept knots are not the live ones any more: made anew
                // at the next call.
                srf->node = was;
                t_patches.shape[ks::span_cache::slot_of(srf, kShapeBits)].srf = nullptr;
            }
        }
        inside = ks::find_snode_between_ends(u, v, srf);
    }
    int r;
    if (!dimh || !srf->node || patch_direct_kept<N, false>(u, v, srf, out, &r, dimh) == kScheme)
        r = eval_bisp(u, v, N, N, srf, out);
    return r < 0 ? -1 : inside;
}

int srfd_eval(ks_srfd *d, int order)
{
    if (!d || !d->srf || !d->uv || !d->spt)
        return 0;
    ks_surface *srf = d->srf;
    const bool power = srf->stype == KS_POWER || srf->stype == KS_POWER01;
    const int r = power ? eval_bipow(d->uv[0], d->uv[1], order, order, srf, d->spt)
                        : eval_spsp(d->uv[0], d->uv[1], order, order, srf, d->spt);
    if (r < 0)
        return 0;
    const double *Su = d->spt->unext ? d->spt->unext->P : nullptr;
    const double *Sv = d->spt->vnext ? d->spt->vnext->P : nullptr;
    if (!Su || !Sv || !d->N || srf->dim != 3)
        return 0;
    double N[3];
    N[0] = Su[1] * Sv[2] - Su[2] * Sv[1];
    N[1] = Su[2] * Sv[0] - Su[0] * Sv[2];
    N[2] = Su[0] * Sv[1] - Su[1] * Sv[0];
    const double len = std::sqrt(N[0] * N[0] + N[1] * N[1] + N[2] * N[2]);
    if (len > KS_tol_mach) {
        for (int c = 0; c < 3; ++c)
            d->N[c] = N[c] / len;
        return 1;
    }
    for (int c = 0; c < 3; ++c)
        d->N[c] = N[c];
    return 0;
}

// ks_eval_srf_0_inside and ks_eval_srf_1_inside: the shift and the
// cursor of locate_and_eval_n and its answer from the table, or 2 where
// locate_and_eval_n would walk the grid (left to the caller).
template <int N>
int eval_inside_search(double u, double v, ks_surface *srf, double **out);

template <int N>
int eval_inside(double u, double v, ks_surface *srf, double **out)
{
    PatchTables &T = t_patches;
    // The patch that answered last for this surface under the promise that
    // still lasts: every test below but the registration was passed then
    // and depends on the surface alone, which has not changed; its entry,
    // still proved under that promise, is the kept patch of its cursor.
    // Holding (u, v) strictly inside, it is the patch the shape table
    // would find, and its sums the answer (with the cursor the search
    // would leave).
    // An entry still proved under the promise for srf was made or proved
    // for srf's own degrees and width; still naming the same cursor, it
    // still holds that patch and its knots.
    const PatchRoad &R = T.road;
    if (R.srf == srf && srf) {
        const PatchEntry &e = *R.entry;
        if (e.trust == R.trust && e.trust_srf == srf && e.cp[0] == R.node &&
            !ks_eval2_n_registered(reinterpret_cast<const ks_ob *>(srf))) {
            // Shifted apart: the search below shifts the caller's values.
            double su = u, sv = v;
            if (srf->formu > 0)
                ks_period_shift(*srf->node0->u, *srf->noden->u, &su);
            if (srf->formv > 0)
                ks_period_shift(*srf->node0->v, *srf->noden->v, &sv);
            if ((R.ulo < su) & (su < R.uhi) & (R.vlo < sv) & (sv < R.vhi)) {
                ks_snode *const c = const_cast<ks_snode *>(R.node);
                if (c != srf->node)
                    srf->node = c;
                return patch_sums<N>(e, R.dimh, srf->mu, srf->mv, su, sv, out) < 0 ? -1 : 0;
            }
        }
    }
    return eval_inside_search<N>(u, v, srf, out);
}

// eval_inside past the last patch: the search for the cursor and the
// look-up of its entry (out of line, so that the road taken at once needs
// no registers saved).
template <int N>
__attribute__((noinline)) int eval_inside_search(double u, double v, ks_surface *srf, double **out)
{
    PatchTables &T = t_patches;
    if (!srf || srf->mu < 2 || srf->mv < 2 || !ks::surface_ends(srf))
        return 2;
    const int dimh = patch_kept(srf);
    if (!dimh || ks_q_pln(srf) || ks_eval2_n_registered(reinterpret_cast<const ks_ob *>(srf)))
        return 2;
    if (srf->formu > 0) {
        double t = u;
        ks_period_shift(*srf->node0->u, *srf->noden->u, &t);
        u = t;
    }
    if (srf->formv > 0) {
        double t = v;
        ks_period_shift(*srf->node0->v, *srf->noden->v, &t);
        v = t;
    }
    ks_snode *c = shape_cursor(u, v, srf, t_patches.shape);
    if (!c)
        return 2;
    ks_snode *const was = srf->node;
    if (c != was)
        srf->node = c;
    int r;
    const PatchEntry *used = nullptr;
    if (patch_direct_kept<N, true>(u, v, srf, out, &r, dimh, &used) == kDone) {
        // Kept for the next call while the promise for srf lasts (the entry
        // carries the number of the opening it was proved under).
        if (T.trust.open != 0 && used && used->trust != 0 && used->trust_srf == srf) {
            const int mu = srf->mu, mv = srf->mv;
            T.road = PatchRoad{srf,           used,          used->trust,       used->cp[0],
                               used->uk[mu - 1], used->uk[mu], used->vk[mv - 1], used->vk[mv], dimh};
        }
        return r < 0 ? -1 : 0;
    }
    srf->node = was;
    t_patches.shape[ks::span_cache::slot_of(srf, kShapeBits)].srf = nullptr;
    return 2;
}

} // namespace

void ks__patch_cache_clear()
{
    PatchTables &T = t_patches;
    for (PatchEntry &e : T.entry) {
        e.mu = 0;
        e.trust = 0;
    }
    for (WindowEntry &w : t_windows)
        w.m = 0;
    for (const ks_snode *&tag : T.tag)
        tag = nullptr;
    for (ShapeEntry &s : T.shape)
        s.srf = nullptr;
    T.road = PatchRoad{};
}

int ks__patch_count_below(const double *k, double x, int road)
{
    switch (road) {
    case 0:
        return PortableKernels::count_below(k, x);
#if defined(__SSE2__)
    case 1:
        return Sse2Kernels::count_below(k, x);
#endif
    default:
        return -2;
    }
}

int ks__patch_point_partials(double u, double v, ks_surface *srf, double **out, int road)
{
    if (!srf || patch_kept(srf) != 3 || srf->mu != 3 || srf->mv != 3 || !srf->node)
        return -3;
    const PatchEntry *e = patch_entry_t<3, 3, 3>(srf, 3, 3, 3);
    if (!e)
        return -1;
    switch (road) {
    case 0:
        return PortableKernels::bicubic3_point_partials(*e, u, v, out);
#if defined(__SSE2__)
    case 1:
        return Sse2Kernels::bicubic3_point_partials(*e, u, v, out);
#endif
    default:
        return -2;
    }
}

extern "C" {

/* ------------------------------------------------------------- workspace */

int ks__bisp_count(int nu, int nv)
{
    if (nu < 0)
        nu = 0;
    if (nv < 0)
        nv = 0;
    const int K = imax(nu, nv);
    int count = 0;
    for (int j = 0; j <= nv; ++j)
        count += imin(nu, K - j) + 1;
    return count;
}

int ks__bisp_ws_open(ks_bisp_ws *ws, int nu, int nv, const ks_surface *srf)
{
    ws->list = nullptr;
    ws->order = -1;
    ws->width = 0;
    ws->nout = 0;
    ws->table = ws->uknots = ws->vknots = nullptr;
    ws->out = nullptr;
    if (!srf || srf->dim < 1)
        return -1;
    if (nu < 0)
        nu = 0;
    if (nv < 0)
        nv = 0;
    const long long E = imax(imax(nu, nv), imax(imax(srf->mu, srf->mv), 1));
    // Orders and degrees this large describe no surface that could be
    // evaluated; refusing them keeps every count below in range.
    if (E > 46340 / 2)
        return -1;
    const long long width = KS_SRF_DIMH(srf);
    const long long groups = (E + 1) * (E + 1);
    const long long doubles = groups * width + 4 * (E + 1);
    const long long pointers = (E + 1) * (E + 2) / 2;
    if (static_cast<unsigned long long>(doubles) > SIZE_MAX / sizeof(double) / 2)
        return -1;

    double *table = ks::stack_or_alloca(ws->stack, KS_BISP_WS_STACK_DOUBLES, doubles, &ws->list);
    if (!table) {
        ks__bisp_ws_close(ws);
        return -1;
    }
    double **ptrs =
        ks::stack_or_alloca(ws->stack_pointers, KS_BISP_WS_STACK_POINTERS, pointers, &ws->list);
    if (!ptrs) {
        ks__bisp_ws_close(ws);
        return -1;
    }
    ws->order = static_cast<int>(E);
    ws->width = static_cast<int>(width);
    ws->nout = static_cast<int>(pointers);
    ws->table = table;
    ws->uknots = table + groups * width;
    ws->vknots = ws->uknots + 2 * (E + 1);
    ws->out = ptrs;
    return 0;
}

void ks__bisp_ws_close(ks_bisp_ws *ws)
{
    if (ws->list)
        ks_alloca_end(&ws->list);
    ws->list = nullptr;
}

/* ------------------------------------------------------------ patch kernel */

int ks_gather_bisp(double u, double v, ks_surface *srf, ks_bisp_ws *ws, int *mirror_u,
                   int *mirror_v)
{
    const int mu = srf->mu, mv = srf->mv, dim = srf->dim;
    const int dimh = KS_SRF_DIMH(srf);
    const ks_snode *node = srf->node;
    if (!node || mu < 1 || mv < 1 || dim < 1 || ws->order < imax(mu, mv) || ws->width != dimh)
        return -1;

    // Knot windows t_a-m+1 .. t_a+m, reversed when mirrored.
    const ks_snode *c = node;
    for (int i = 1; i < mu; ++i)
        if (!(c = c->uprev))
            return -1;
    for (int x = 0; x < 2 * mu; ++x, c = c->unext)
        if (!c || !c->u)
            return -1;
        else
            ws->uknots[x] = *c->u;
    c = node;
    for (int k = 1; k < mv; ++k)
        if (!(c = c->vprev))
            return -1;
    for (int x = 0; x < 2 * mv; ++x, c = c->vnext)
        if (!c || !c->v)
            return -1;
        else
            ws->vknots[x] = *c->v;

    // Direct only strictly in the first half of the span; from the middle
    // on the scheme runs from the far end so that no divisor of the
    // derivative passes is shorter than half the span.
    const bool mir_u = !(ws->uknots[mu] - u > u - ws->uknots[mu - 1]);
    const bool mir_v = !(ws->vknots[mv] - v > v - ws->vknots[mv - 1]);
    if (mir_u)
        for (int a = 0, b = 2 * mu - 1; a < b; ++a, --b) {
            const double t = ws->uknots[a];
            ws->uknots[a] = ws->uknots[b];
            ws->uknots[b] = t;
        }
    if (mir_v)
        for (int a = 0, b = 2 * mv - 1; a < b; ++a, --b) {
            const double t = ws->vknots[a];
            ws->vknots[a] = ws->vknots[b];
            ws->vknots[b] = t;
        }

    const bool weigh = dimh > dim && srf->ratu != -1 && srf->ratv != -1;
    int r;
    switch (ws->width) {
    case 1:
        r = gather_points<1, false>(node, mu, mv, mir_u, mir_v, ws);
        break;
    case 2:
        r = weigh ? gather_points<2, true>(node, mu, mv, mir_u, mir_v, ws)
                  : gather_points<2, false>(node, mu, mv, mir_u, mir_v, ws);
        break;
    case 3:
        r = weigh ? gather_points<3, true>(node, mu, mv, mir_u, mir_v, ws)
                  : gather_by_degrees<3, false>(node, mu, mv, mir_u, mir_v, ws);
        break;
    case 4:
        r = weigh ? gather_by_degrees<4, true>(node, mu, mv, mir_u, mir_v, ws)
                  : gather_by_degrees<4, false>(node, mu, mv, mir_u, mir_v, ws);
        break;
    default:
        r = weigh ? gather_points<0, true>(node, mu, mv, mir_u, mir_v, ws)
                  : gather_points<0, false>(node, mu, mv, mir_u, mir_v, ws);
        break;
    }
    if (r != 0)
        return -1;
    if (mirror_u)
        *mirror_u = mir_u ? 1 : 0;
    if (mirror_v)
        *mirror_v = mir_v ? 1 : 0;
    return 0;
}

int ks_rat_correct2(int nu, int nv, ks_bisp_ws *ws, int dim)
{
    return rat_correct2<0>(nu, nv, ws, dim);
}

} // extern "C"

namespace {

// Whether the surface's patches are read through the patch table with this
// workspace.
bool bisp_served(const ks_surface *srf, const ks_bisp_ws *ws)
{
    const int mu = srf->mu, mv = srf->mv, dimh = KS_SRF_DIMH(srf);
    return mu >= 1 && mv >= 1 && srf->dim >= 1 && mu <= kPatchDegree && mv <= kPatchDegree &&
           dimh <= kPatchWidth && srf->node && ws->width == dimh && ws->order >= imax(mu, mv) &&
           table_serves(srf);
}

// ks_eval_bisp_ws once the patch table's entry e of the cursor's patch is
// known (null when the table does not serve the surface).  Inlined: it is
// the body of every patch evaluation through a workspace.  EntryOnly: where
// the entry does not answer (null, or the point on the patch's edges) or
// the surface is rational, 1 and no output, so that the general road and the
// weights' correction keep their one caller.
template <bool EntryOnly = false>
__attribute__((always_inline)) inline int bisp_at(const PatchEntry *e, double u, double v,
                                                  int nu, int nv, ks_surface *srf, double **out,
                                                  ks_bisp_ws *ws)
{
    const int mu = srf->mu, mv = srf->mv, dimh = KS_SRF_DIMH(srf);
    // On the patch's edges the scheme itself answers: it keeps what holds
    // exactly there (a clamped corner is its control point, the partials
    // along a collapsed edge vanish), which a polynomial about the middle
    // meets only to rounding.
    if (e && (u == e->uk[mu - 1] || u == e->uk[mu] || v == e->vk[mv - 1] || v == e->vk[mv]))
        e = nullptr;
    if constexpr (EntryOnly) {
        if (!e || dimh > srf->dim)
            return 1;
    }
    if (e) {
        switch (dimh) {
        case 3:
            if (mu == 3 && mv == 3 && nu == 1 && nv == 1)
                patch_from_entry<3, 3, 3, 1, 1>(*e, u, v, nu, nv, ws);
            else if (mu == 3 && mv == 3)
                patch_from_entry<3, 3, 3>(*e, u, v, nu, nv, ws);
            else if (mu == 1 && mv == 1)
                patch_from_entry<3, 1, 1>(*e, u, v, nu, nv, ws);
            else
                patch_from_entry<3>(*e, u, v, nu, nv, ws);
            break;
        case 4:
            if (mu == 3 && mv == 3)
                patch_from_entry<4, 3, 3>(*e, u, v, nu, nv, ws);
            else if (mu == 2 && mv == 2 && nu == 1 && nv == 1)
                patch_from_entry<4, 2, 2, 1, 1>(*e, u, v, nu, nv, ws);
            else if (mu == 2 && mv == 2)
                patch_from_entry<4, 2, 2>(*e, u, v, nu, nv, ws);
            else if (mu == 2 && mv == 1)
                patch_from_entry<4, 2, 1>(*e, u, v, nu, nv, ws);
            else
                patch_from_entry<4>(*e, u, v, nu, nv, ws);
            break;
        default:
            patch_from_entry<0>(*e, u, v, nu, nv, ws);
            break;
        }
    } else if constexpr (EntryOnly) {
        return 1;
    } else {
        if (ks_gather_bisp(u, v, srf, ws, nullptr, nullptr) != 0)
            return -1;
        run_patch_scheme(u, v, nu, nv, srf->mu, srf->mv, ws);
    }
    int result = 0;
    if (KS_SRF_DIMH(srf) > srf->dim) {
        if constexpr (EntryOnly)
            return 1;
        switch (srf->dim) {
        case 2:
            result = rat_correct2<2>(nu, nv, ws, 2);
            break;
        case 3:
            // Unrolled for the point alone and for the first partials.
            result = nu == 1 && nv == 1   ? rat_correct2<3, 1, 1>(nu, nv, ws, 3)
                     : nu == 0 && nv == 0 ? rat_correct2<3, 0, 0>(nu, nv, ws, 3)
                                          : rat_correct2<3>(nu, nv, ws, 3);
            break;
        default:
            result = rat_correct2<0>(nu, nv, ws, srf->dim);
            break;
        }
    }
    if (srf->dim == 3)
        copy_out<3>(nu, nv, ws, 3, out);
    else
        copy_out<0>(nu, nv, ws, srf->dim, out);
    return result;
}

// The patch table's entry for srf where the workspace's road reads the
// table (e stays null where it does not); false when the table has none.
inline bool bisp_entry(ks_surface *srf, const ks_bisp_ws *ws, const PatchEntry **e)
{
    if (!bisp_served(srf, ws))
        return true;
    *e = patch_entry(srf, srf->mu, srf->mv, KS_SRF_DIMH(srf));
    return *e != nullptr;
}

} // namespace

extern "C" {

int ks_eval_bisp_ws(double u, double v, int nu, int nv, ks_surface *srf, double **out,
                    ks_bisp_ws *ws)
{
    if (!srf || !out)
        return -1;
    if (nu < 0)
        nu = 0;
    if (nv < 0)
        nv = 0;
    if (procedural(srf)) {
        // The evaluator's own answer is not part of this contract.
        (void)ks_eval_srf_prc(u, v, nu, nv, srf, out);
        return 0;
    }
    if (ws->order < imax(nu, nv) || ws->nout < ks__bisp_count(nu, nv))
        return -1;
    const PatchEntry *e = nullptr;
    if (!bisp_entry(srf, ws, &e))
        return -1;
    return bisp_at(e, u, v, nu, nv, srf, out, ws);
}

int ks_eval_bisp_ws_col(double u, const double *v, int count, ks_surface *srf, double **P,
                        ks_bisp_ws *ws)
{
    if (!srf || !v || !P || count < 0)
        return -1;
    if (procedural(srf))
        return 1;
    if (ws->nout < ks__bisp_count(0, 0))
        return -1;
    const PatchEntry *e = nullptr;
    if (!bisp_entry(srf, ws, &e))
        return -1;
    for (int j = 0; j < count; ++j) {
        ws->out[0] = P[j];
        int r = bisp_at<true>(e, u, v[j], 0, 0, srf, ws->out, ws);
        if (r == 1) // the entry does not answer there: the point's own road
            r = ks_eval_bisp_ws(u, v[j], 0, 0, srf, ws->out, ws);
        if (r < 0)
            return -1;
    }
    return 0;
}

int ks_eval_bisp_ws_spt(double u, double v, int nu, int nv, ks_surface *srf, ks_spoint *grid,
                        ks_bisp_ws *ws)
{
    if (!srf || !grid)
        return -1;
    if (nu < 0)
        nu = 0;
    if (nv < 0)
        nv = 0;
    if (ws->nout < ks__bisp_count(nu, nv))
        return -1;
    collect_grid(nu, nv, grid, ws->out);
    return ks_eval_bisp_ws(u, v, nu, nv, srf, ws->out, ws);
}

int ks_eval_bipow_ws(double u, double v, int nu, int nv, ks_surface *srf, double **out,
                     ks_bisp_ws *ws)
{
    if (!srf || !out || !srf->node0)
        return -1;
    if (nu < 0)
        nu = 0;
    if (nv < 0)
        nv = 0;
    const int K = imax(nu, nv);
    if (procedural(srf)) {
        if (srf->stype != KS_POWER01)
            return ks_eval_bisp_ws(u, v, nu, nv, srf, out, ws);
        // The evaluator works in the surface's own parameters: map [0, 1]
        // onto the first span and scale the derivatives back.
        const ks_snode *n0 = srf->node0;
        if (!n0->u || !n0->v || !n0->unext || !n0->unext->u || !n0->vnext || !n0->vnext->v)
            return -1;
        const double hu = *n0->unext->u - *n0->u, hv = *n0->vnext->v - *n0->v;
        const int r =
            ks_eval_bisp_ws(*n0->u + u * hu, *n0->v + v * hv, nu, nv, srf, out, ws);
        int idx = 0;
        for (int j = 0; j <= nv; ++j) {
            const int top = imin(nu, K - j);
            for (int i = 0; i <= top; ++i, ++idx) {
                if (!out[idx] || (i == 0 && j == 0))
                    continue;
                const double f = ks_pow(hu, i) * ks_pow(hv, j);
                for (int c = 0; c < srf->dim; ++c)
                    out[idx][c] *= f;
            }
        }
        return r;
    }

    const int mu = srf->mu, mv = srf->mv, dim = srf->dim;
    const int dimh = KS_SRF_DIMH(srf);
    if (mu < 1 || mv < 1 || dim < 1 || ws->order < imax(imax(mu, mv), K) || ws->width != dimh ||
        ws->nout < ks__bisp_count(nu, nv))
        return -1;
    double s, r, a, b;
    if (!bipow_parameters(srf, u, v, s, r, a, b))
        return -1;

    // The coefficients as stored (homogeneous ones for a rational surface).
    const ks_snode *row = srf->node0;
    for (int k = 0; k <= mv; ++k, row = row->vnext) {
        if (!row)
            return -1;
        const ks_snode *n = row;
        for (int i = 0; i <= mu; ++i, n = n->unext) {
            if (!n || !n->Pw)
                return -1;
            double *g = group(ws, i, k);
            for (int e = 0; e < dimh; ++e)
                g[e] = n->Pw[e];
        }
    }

    // Synthetic division in v, then in u: group (i, k) becomes the Taylor
    // coefficient d^(i+k) p / ds^i dr^k / (i! k!) at (s, r).
    const int Mu = imin(mu, nu), Mv = imin(mv, nv);
    for (int i = 0; i <= mu; ++i)
        for (int j = 0; j <= Mv; ++j)
            for (int k = mv - 1; k >= j; --k) {
                double *g = group(ws, i, k);
                const double *g1 = group(ws, i, k + 1);
                for (int e = 0; e < dimh; ++e)
                    g[e] = r * g1[e] + g[e];
            }
    for (int k = 0; k <= Mv; ++k)
        for (int j = 0; j <= Mu; ++j)
            for (int i = mu - 1; i >= j; --i) {
                double *g = group(ws, i, k);
                const double *g1 = group(ws, i + 1, k);
                for (int e = 0; e < dimh; ++e)
                    g[e] = s * g1[e] + g[e];
            }
    // Coefficients beyond the degrees are zero.
    for (int j = 0; j <= nv; ++j)
        for (int i = 0; i <= imin(nu, K - j); ++i)
            if (i > mu || j > mv) {
                double *g = group(ws, i, j);
                for (int e = 0; e < dimh; ++e)
                    g[e] = 0.0;
            }

    int result = 0;
    if (dimh > dim) {
        // Taylor coefficients of the quotient by the Cauchy rule.
        const double w00 = group(ws, 0, 0)[dim];
        if (w00 == 0.0) {
            result = -1;
        } else {
            for (int j = 0; j <= nv; ++j)
                for (int i = 0; i <= imin(nu, K - j); ++i) {
                    double *S = group(ws, i, j);
                    for (int l = 0; l <= j; ++l)
                        for (int k = 0; k <= i; ++k) {
                            if (k == 0 && l == 0)
                                continue;
                            const double w = group(ws, k, l)[dim];
                            if (w == 0.0)
                                continue;
                            const double *Q = group(ws, i - k, j - l);
                            for (int e = 0; e < dim; ++e)
                                S[e] -= w * Q[e];
                        }
                    for (int e = 0; e < dim; ++e)
                        S[e] = S[e] / w00;
                }
        }
    }

    // Output (i, j) = i! j! T_ij a^i b^j.
    int idx = 0;
    double fj = 1.0, bj = 1.0;
    for (int j = 0; j <= nv; ++j) {
        if (j > 0) {
            fj *= j;
            bj *= b;
        }
        double fi = 1.0, ai = 1.0;
        const int top = imin(nu, K - j);
        for (int i = 0; i <= top; ++i, ++idx) {
            if (i > 0) {
                fi *= i;
                ai *= a;
            }
            if (!out[idx])
                continue;
            const double f = fi * fj * ai * bj;
            const double *g = group(ws, i, j);
            for (int e = 0; e < dim; ++e)
                out[idx][e] = f * g[e];
        }
    }
    return result;
}

void ks_eval_bisp(double u, double v, int nu, int nv, ks_surface *srf, double **out)
{
    (void)eval_bisp(u, v, nu, nv, srf, out);
}

void ks_eval_bisp_1(double u, double v, ks_surface *srf, double *P, double *Su, double *Sv)
{
    double *out[3] = {P, Su, Sv};
    (void)eval_bisp(u, v, 1, 1, srf, out);
}

void ks_eval_spsp(double u, double v, int nu, int nv, ks_surface *srf, ks_spoint *grid)
{
    (void)eval_spsp(u, v, nu, nv, srf, grid);
}

void ks_eval_bipow(double u, double v, int nu, int nv, ks_surface *srf, ks_spoint *grid)
{
    (void)eval_bipow(u, v, nu, nv, srf, grid);
}

int ks_eval_srfd_spsp(ks_srfd *d) { return srfd_eval(d, 1); }

int ks_eval_srfd2_spsp(ks_srfd *d) { return srfd_eval(d, 2); }

/* ------------------------------------------------------ public evaluators */

int ks_eval_srf(double u, double v, int nu, int nv, ks_surface *srf, ks_spoint *grid)
{
    if (!srf)
        return 0;
    const int inside = ks_set_srf_uv(srf, &u, &v);
    return eval_spsp(u, v, nu, nv, srf, grid) < 0 ? -1 : inside;
}

int ks_eval_srf_0(double u, double v, ks_surface *srf, double *P)
{
    if (!srf)
        return 0;
    if (ks_q_pln(srf))
        return ks_eval_pln(u, v, srf, P);
    double *out[1] = {P};
    return locate_and_eval_n<0>(u, v, srf, out);
}

int ks_eval_srf_0_inside(double u, double v, ks_surface *srf, double *P)
{
    if (!P)
        return 2;
    double *out[1] = {P};
    return eval_inside<0>(u, v, srf, out);
}

unsigned long long ks__patch_trust_open(const ks_surface *srf)
{
    PatchTrust &t = t_patches.trust;
    if (!srf || trust_of(t, srf) != 0)
        return 0;
    for (int k = 0; k < kTrustSlots; ++k)
        if (!t.srf[k]) {
            t.srf[k] = srf;
            t.number[k] = ++t.last;
            ++t.open;
            return t.number[k];
        }
    return 0;
}

void ks__patch_trust_close(unsigned long long number)
{
    PatchTrust &t = t_patches.trust;
    if (number == 0)
        return;
    for (int k = 0; k < kTrustSlots; ++k)
        if (t.srf[k] && t.number[k] == number) {
            t.srf[k] = nullptr;
            t.number[k] = 0;
            --t.open;
            if (t_patches.road.trust == number)
                t_patches.road = PatchRoad{};
            return;
        }
}

} // extern "C"

namespace {

// ks__bisp_ws_open(ws, nd, nd, srf) where its tables fit the workspace's own
// arrays (the same layout, nothing taken from the hook); false, with the
// workspace untouched, elsewhere.
inline bool bisp_ws_on_stack(ks_bisp_ws *ws, int nd, const ks_surface *srf)
{
    if (srf->dim < 1 || nd < 0 || srf->mu > kPatchDegree || srf->mv > kPatchDegree)
        return false;
    const long long E = imax(nd, imax(imax(srf->mu, srf->mv), 1));
    const long long width = KS_SRF_DIMH(srf);
    const long long groups = (E + 1) * (E + 1);
    const long long doubles = groups * width + 4 * (E + 1);
    const long long pointers = (E + 1) * (E + 2) / 2;
    if (doubles > KS_BISP_WS_STACK_DOUBLES || pointers > KS_BISP_WS_STACK_POINTERS)
        return false;
    ws->list = nullptr;
    ws->order = static_cast<int>(E);
    ws->width = static_cast<int>(width);
    ws->nout = static_cast<int>(pointers);
    ws->table = ws->stack;
    ws->uknots = ws->table + groups * width;
    ws->vknots = ws->uknots + 2 * (E + 1);
    ws->out = ws->stack_pointers;
    return true;
}

} // namespace

extern "C" {

int ks_eval_srf_n_edge(double u, double v, ks_surface *srf, int nd, double **P)
{
    if (!srf || !P || nd < 0 || nd > 2 || srf->id != KS_SURFACE_ID)
        return 2;
    for (int k = 0; k < (nd + 1) * (nd + 2) / 2; ++k)
        if (!P[k])
            return 2;
    if (ks_eval2_n_registered(reinterpret_cast<const ks_ob *>(srf)) || procedural(srf) ||
        (nd == 0 && ks_q_pln(srf)))
        return 2;
    ks_snode *const node0 = srf->node0;
    ks_snode *const noden = srf->noden;
    if (!node0 || !noden || !node0->u || !node0->v || !noden->u || !noden->v || !noden->uprev ||
        !noden->vprev || !noden->uprev->u || !noden->vprev->v)
        return 2;
    const double umin = *node0->u, vmin = *node0->v;
    const double umax = *noden->u, vmax = *noden->v;
    if (srf->formu > 0)
        ks_period_shift(umin, umax, &u);
    if (srf->formv > 0)
        ks_period_shift(vmin, vmax, &v);

    // The class's walk to the patch holding (u, v), right-hand at knot
    // lines (quadrant 1 moves nothing after it).
    ks_snode *const n = ks::patch_walk::to_patch(srf, u, v);
    if (!n->unext || !n->unext->u || !n->vnext || !n->vnext->v)
        return 2;
    const bool fu = (umax - umin) * KS_tol_knot > std::fabs(u - *n->u);
    const bool fv = (vmax - vmin) * KS_tol_knot > std::fabs(v - *n->v);

    // Where the table serves the surface, its entry answers but on the
    // patch's edges (where the scheme answers, bisp_at); this road is the
    // scheme's alone.  The entry is made from the very window the scheme
    // gathers, so one fails where the other does.
    const int mu = srf->mu, mv = srf->mv, dimh = KS_SRF_DIMH(srf);
    const bool served = mu >= 1 && mv >= 1 && srf->dim >= 1 && mu <= kPatchDegree &&
                        mv <= kPatchDegree && dimh <= kPatchWidth && table_serves(srf);
    const bool edge = u == *n->u || u == *n->unext->u || v == *n->v || v == *n->vnext->v;
    if (served && !edge)
        return 2;
    srf->node = n;
    ks_bisp_ws ws;
    int r = bisp_ws_on_stack(&ws, nd, srf) ? 0 : ks__bisp_ws_open(&ws, nd, nd, srf);
    if (r == 0) {
        int idx = 0;
        for (int j = 0; j <= nd; ++j)
            for (int k = 0; k <= j; ++k)
                ws.out[k * (nd + 1) - k * (k - 1) / 2 + (j - k)] = P[idx++];
        r = ws.order < nd || ws.nout < ks__bisp_count(nd, nd)
                ? -1
                : bisp_at(nullptr, u, v, nd, nd, srf, ws.out, &ws);
    }
    ks__bisp_ws_close(&ws);
    if (r < 0)
        return -1;
    return (fu && mu == 1) || (fv && mv == 1) ? 1 : 0;
}

int ks_eval_srf_1_inside(double u, double v, ks_surface *srf, double *P, double *Su, double *Sv)
{
    if (!P || !Su || !Sv)
        return 2;
    double *out[3] = {P, Su, Sv};
    return eval_inside<1>(u, v, srf, out);
}

int ks_eval_srf_2_inside(double u, double v, ks_surface *srf, double *P, double *Su, double *Sv,
                         double *Suu, double *Suv, double *Svv)
{
    if (!P || !Su || !Sv || !Suu || !Suv || !Svv)
        return 2;
    double *out[6] = {P, Su, Suu, Sv, Suv, Svv};
    return eval_inside<2>(u, v, srf, out);
}

int ks_eval_srf_1(double u, double v, ks_surface *srf, double *P, double *Su, double *Sv)
{
    double *out[3] = {P, Su, Sv};
    return locate_and_eval_n<1>(u, v, srf, out);
}

int ks_eval_srf_2(double u, double v, ks_surface *srf, double *P, double *Su, double *Sv,
                  double *Suu, double *Suv, double *Svv)
{
    double *out[6] = {P, Su, Suu, Sv, Suv, Svv};
    return locate_and_eval_n<2>(u, v, srf, out);
}

/* ---------------------------------------------------- curves on surfaces */

int ks_eval_bs_srf(double t, ks_ob *c, ks_surface *srf, int n, int side, double **out)
{
    if (n > 2 || !c || !srf || !out)
        return -1;
    if (n < 0)
        n = 0;
    // The local arrays below hold a parameter pair and 3-D points.
    if (ks_dim(c) != 2 || srf->dim != 3)
        return -1;

    double cd[3][2];
    double *cout[3] = {cd[0], cd[1], cd[2]};
    // A one-sided evaluation needs c' for the quadrant even for the point.
    const int nc = side != 0 && n == 0 ? 1 : n;
    const int rc = ks_eval1_n(t, c, side, nc, cout);
    if (rc < 0)
        return -1;

    int quadrant = 0;
    if (side != 0) {
        const double du = cd[1][0], dv = cd[1][1];
        if (du >= 0.0)
            quadrant = dv >= 0.0 ? 1 : 4;
        else
            quadrant = dv >= 0.0 ? 2 : 3;
    }

    double S[6][3];
    double *sout[6] = {out[0] ? out[0] : S[0], S[1], S[2], S[3], S[4], S[5]};
    const int rs = ks_eval2_n(cd[0][0], cd[0][1], srf, quadrant, n, sout);
    if (rs < 0)
        return -1;

    if (n >= 1 && out[1]) {
        const double du = cd[1][0], dv = cd[1][1];
        for (int e = 0; e < 3; ++e)
            out[1][e] = du * S[1][e] + dv * S[2][e];
    }
    if (n >= 2 && out[2]) {
        const double du = cd[1][0], dv = cd[1][1];
        const double ddu = cd[2][0], ddv = cd[2][1];
        for (int e = 0; e < 3; ++e)
            out[2][e] = ddu * S[1][e] + ddv * S[2][e] + du * du * S[3][e] +
                        2.0 * du * dv * S[4][e] + dv * dv * S[5][e];
    }
    return rc != 0 || rs != 0 ? 1 : 0;
}

int ks_eval_bs_srf_0(double t, ks_spline *c, ks_surface *srf, double *P)
{
    if (!c || c->dim != 2 || !srf)
        return 1;
    ks_cnode *node = ks_cnd_bs_t_mod(c, &t);
    if (!node)
        return 1;
    c->node = node;
    double uv[2];
    if (ks_eval_span_0(t, c, uv) != 0)
        return 1;
    ks_snode *patch = ks_snd_srf_uv_mod(srf, &uv[0], &uv[1]);
    if (!patch)
        return 1;
    srf->node = patch;
    double *out[1] = {P};
    return eval_bisp(uv[0], uv[1], 0, 0, srf, out) < 0 ? 1 : 0;
}

int ks_eval_bs_srf_1(double t, ks_spline *c, ks_surface *srf, double *P, double *D)
{
    if (!c || c->dim != 2 || !srf || srf->dim < 1)
        return 1;
    ks_cnode *node = ks_cnd_bs_t_mod(c, &t);
    if (!node)
        return 1;
    c->node = node;
    double uv[2], duv[2];
    if (ks_eval_span_1(t, c, uv, duv) != 0)
        return 1;
    ks_snode *patch = ks_snd_srf_uv_mod(srf, &uv[0], &uv[1]);
    if (!patch)
        return 1;
    srf->node = patch;
    const int dim = srf->dim;
    ks::scratch<8> partials(2 * dim);
    if (!partials)
        return 1;
    double *Su = partials.get(), *Sv = Su + dim;
    double *out[3] = {P, Su, Sv};
    if (eval_bisp(uv[0], uv[1], 1, 1, srf, out) < 0)
        return 1;
    if (D)
        for (int e = 0; e < dim; ++e)
            D[e] = duv[0] * Su[e] + duv[1] * Sv[e];
    return 0;
}

} // extern "C"
