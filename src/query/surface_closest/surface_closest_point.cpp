// The nearest point of a surface to a point.
//
// The bispans are bounded by the boxes of their control points (positive
// weights keep a bispan inside their hull) and searched in ascending order
// of those bounds by the proof-carrying search of surface_nearest_search;
// the search stops at the first box no nearer than the best point found.
// Surfaces that search cannot take (procedural evaluators, degrees above
// five, more than three coordinates, weights that are not positive) go
// through the branch and bound with the patch callback ks_cls_pt_Bezs.
#include "query/surface_closest/surface_closest_point.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/hooks.h"
#include "object/model/temp_pools.h"
#include "core/tolerance.h"
#include "object/parametric/parametric.h"
#include "eval/span_cache_internal.h"
#include "query/surface_closest/surface_nearest_hold.h"
#include "query/surface_closest/surface_nearest_internal.h"
#include "surface/procedural/procedural_surface_copy.h"
#include "surface/control_net/span_patch.h"

namespace {

using ks::nearest::Bispan;
using ks::nearest::Found;
using ks::nearest::Shape;
using ks::nearest::kMaxDegree;
using ks::nearest::kMaxDim;
using ks::nearest::kNetSize;

struct Span {
    ks_snode *node;
    double u0, u1, v0, v1;
    int sides;
};

// The columns (u spans) or rows (v spans) of non-zero length from node0:
// their first nodes into out (when given); the count, or -1 for a broken
// grid.
long long span_starts(ks_surface *srf, bool along_u, ks_snode **out, long long cap)
{
    const double end = along_u ? *srf->noden->u : *srf->noden->v;
    long long n = 0;
    long long guard = 0;
    for (ks_snode *c = srf->node0; c; c = along_u ? c->unext : c->vnext) {
        if (++guard > (1LL << 30))
            return -1;
        ks_snode *next = along_u ? c->unext : c->vnext;
        const double *a = along_u ? c->u : c->v;
        if (!a)
            return -1;
        if (!(*a < end))
            break;
        if (!next)
            return -1;
        const double *b = along_u ? next->u : next->v;
        if (!b)
            return -1;
        if (*a < *b) {
            if (out && n < cap)
                out[n] = c;
            ++n;
        }
    }
    return n;
}

// The squared distance from P to the box of the bispan's control points;
// false when a point is missing, not finite or has a weight that is not
// positive.
bool control_bound(const ks_surface *srf, const ks_snode *node, const double *P, double *bound)
{
    const int dim = srf->dim;
    const bool rat = srf->ratu || srf->ratv;
    const bool hom = srf->ratu == -1 || srf->ratv == -1;
    double lo[kMaxDim], hi[kMaxDim];
    bool first = true;
    const ks_snode *row = node;
    for (int j = 0; j <= srf->mv; ++j, row = row->vnext) {
        if (!row)
            return false;
        const ks_snode *n = row;
        for (int i = 0; i <= srf->mu; ++i, n = n->unext) {
            if (!n || !n->Pw)
                return false;
            const double w = rat ? n->Pw[dim] : 1.0;
            if (!(w > 0.0) || !std::isfinite(w))
                return false;
            for (int e = 0; e < dim; ++e) {
                const double x = hom ? n->Pw[e] / w : n->Pw[e];
                if (!std::isfinite(x))
                    return false;
                if (first || x < lo[e])
                    lo[e] = x;
                if (first || x > hi[e])
                    hi[e] = x;
            }
            first = false;
        }
    }
    double q = 0;
    for (int e = 0; e < dim; ++e) {
        const double d = P[e] < lo[e] ? lo[e] - P[e] : (P[e] > hi[e] ? P[e] - hi[e] : 0.0);
        q += d * d;
    }
    // A hair below, against the rounding of the box and of the distance.
    *bound = q * (1.0 - 1e-12);
    return true;
}

struct Fetch {
    ks_surface *srf;
    ks_surface *patch;
    const Span *spans;
    Shape sh;
    double H[kNetSize];
    double Pow[kNetSize];
};

// The homogeneous Bernstein net of a one-patch surface.
bool patch_net(const ks_surface *p, const Shape &sh, double *H)
{
    const int dim = sh.dim, dh = dim + (sh.rat ? 1 : 0);
    const bool hom = p->ratu == -1 || p->ratv == -1;
    const ks_snode *row = p->node0;
    for (int j = 0; j <= sh.n; ++j, row = row->vnext) {
        if (!row)
            return false;
        const ks_snode *n = row;
        for (int i = 0; i <= sh.m; ++i, n = n->unext) {
            if (!n || !n->Pw)
                return false;
            double *X = H + (j * (sh.m + 1) + i) * dh;
            for (int e = 0; e < dh; ++e)
                X[e] = n->Pw[e];
            if (sh.rat) {
                if (!(X[dim] > 0.0))
                    return false;
                if (!hom)
                    for (int e = 0; e < dim; ++e)
                        X[e] *= X[dim];
            }
            for (int e = 0; e < dh; ++e)
                if (!std::isfinite(X[e]))
                    return false;
        }
    }
    return true;
}

bool fetch_converted(void *ctx, int k, Bispan *out)
{
    Fetch &f = *static_cast<Fetch *>(ctx);
    ks_snode *keep = f.srf->node;
    f.srf->node = f.spans[k].node;
    int err = 0;
    ks_surface *p = ks_srf_sp_to_Bez(f.srf, f.patch, &err);
    f.srf->node = keep;
    if (!p || !patch_net(p, f.sh, f.H))
        return false;
    ks::nearest::bernstein_to_power(f.sh, f.H, f.Pow);
    out->H = f.H;
    out->Pow = f.Pow;
    out->sides = f.spans[k].sides;
    out->W2 = nullptr;
    out->Free = nullptr;
    return true;
}

// Whether the proof-carrying search takes the surface.
bool searchable(ks_surface *srf)
{
    if (srf->dim < 1 || srf->dim > kMaxDim || srf->mu < 1 || srf->mu > kMaxDegree ||
        srf->mv < 1 || srf->mv > kMaxDegree)
        return false;
    if (srf->sub && ks_q_srf_prc(srf))
        return false;
    return true;
}


// ------------------------------------------------------------ bispan tables
//
// Hosts ask for many points against one surface, or against two in turn
// (the two supports of a blend, a curve and the face it lies on).  Each
// bispan's Bezier net, its power form and the bounds of its control points
// are kept per thread for the two surfaces asked last, so a query only
// bounds the bispans and solves the few that can hold the nearest point.
// Both tables share one pool: the first fills it from the front, the
// second from the back, and a table too large to sit beside the other takes
// the whole pool.  Records are public and edited in place: a table is never
// trusted by address; every use walks the live grid and compares each node,
// link, knot and control point bit for bit with the copy it keeps.  Only a
// surface held by its caller (ks::nearest::TableHold, which vouches that it
// is neither edited nor freed meanwhile) is walked once per hold.

constexpr int kTabDegree = 3;
constexpr int kTabSpans = 64;
constexpr int kTabNet = (kTabDegree + 1) * (kTabDegree + 1) * (kMaxDim + 1);
constexpr int kTabNodes = 256;
// The net of w^2 has degrees twice the table's.
constexpr int kTabSquare = (2 * kTabDegree + 1) * (2 * kTabDegree + 1);
// Room for the point-free nets of all bispans (ks::nearest::point_free_nets):
// every polynomial grid of the table, rational biquadratic ones, and
// rational bicubic ones of up to 26 bispans; larger ones form the nets per
// point.
constexpr int kTabFree = 24576;

struct GridNode {
    const ks_snode *self, *unext, *uprev, *vnext, *vprev;
    const double *Pw, *u, *v;
    double pw[kMaxDim + 1], uk, vk;
};

// What both tables draw their rows from.
struct Pool {
    GridNode grid[kTabNodes];
    Span spans[kTabSpans];
    // Per bispan: the box of its control points and a slab along the
    // normal at its middle (unit n, offsets of the points along it).
    double lo[kTabSpans][kMaxDim], hi[kTabSpans][kMaxDim];
    double nrm[kTabSpans][kMaxDim], hlo[kTabSpans], hhi[kTabSpans];
    double H[kTabSpans][kTabNet], Pow[kTabSpans][kTabNet];
    // Rational: the net of w^2 of each bispan.
    double W2[kTabSpans][kTabSquare];
    double free[kTabFree];
};

// One surface's table: its rows in the pool.
struct Table {
    const ks_surface *key;
    int mu, mv, dim, ratu, ratv, dh;
    const ks_snode *node0, *noden, *corner;
    int nnodes, rows, cols;
    int count;
    // The point-free nets of bispan k at free + k * free_size, when
    // free_size > 0.
    int free_size;
    GridNode *grid;
    Span *spans;
    double (*lo)[kMaxDim], (*hi)[kMaxDim], (*nrm)[kMaxDim], *hlo, *hhi;
    double (*H)[kTabNet], (*Pow)[kTabNet];
    double (*W2)[kTabSquare];
    double *free;
};

struct Tables {
    Table slot[2];
    int recent; // the slot used last
    Pool pool;
};

thread_local Tables t_tables;
// Whether the last answer of nearest() was a converged foot.
thread_local bool t_foot;

// The grid's nodes row by row from its corner; false when the grid is not a
// full rectangle of linked nodes within the table's size.
bool grid_walk(const ks_surface *srf, const ks_snode **corner, int *rows, int *cols, GridNode *out)
{
    const ks_snode *c = srf->node0;
    for (int k = 0; k <= srf->mu + 1 && c->uprev; ++k)
        c = c->uprev;
    for (int k = 0; k <= srf->mv + 1 && c->vprev; ++k)
        c = c->vprev;
    if (c->uprev || c->vprev)
        return false;
    int n = 0, width = -1, r = 0;
    for (const ks_snode *row = c; row; row = row->vnext, ++r) {
        int w = 0;
        for (const ks_snode *x = row; x; x = x->unext, ++w) {
            if (n >= kTabNodes)
                return false;
            if (out) {
                GridNode &g = out[n];
                g.self = x;
                g.unext = x->unext;
                g.uprev = x->uprev;
                g.vnext = x->vnext;
                g.vprev = x->vprev;
                g.Pw = x->Pw;
                g.u = x->u;
                g.v = x->v;
            }
            ++n;
        }
        if (width >= 0 && w != width)
            return false;
        width = w;
    }
    *corner = c;
    *rows = r;
    *cols = width;
    return true;
}

// The table's header against the surface: the key, degrees, dimension,
// rationality and end nodes.
bool header_current(const Table &T, const ks_surface *srf)
{
    return T.key == srf && srf->mu == T.mu && srf->mv == T.mv && srf->dim == T.dim &&
           srf->ratu == T.ratu && srf->ratv == T.ratv && srf->node0 == T.node0 && srf->noden == T.noden;
}

bool table_current(const Table &T, const ks_surface *srf)
{
    if (!header_current(T, srf))
        return false;
    // The corner reached from node0 through live links, as the table found
    // it: an edit may have freed the node the table remembers, and nothing
    // is read through a remembered address before a live link proved it.
    const ks_snode *c = srf->node0;
    for (int k = 0; k <= srf->mu + 1 && c->uprev; ++k)
        c = c->uprev;
    for (int k = 0; k <= srf->mv + 1 && c->vprev; ++k)
        c = c->vprev;
    if (c != T.corner)
        return false;
    using ks::span_cache::same_bits;
    // The walk from the corner in the table's own order: every link of every
    // node is compared, so the same pointers reach the same nodes.
    const ks_snode *row = T.corner;
    int q = 0;
    for (int r = 0; r < T.rows; ++r) {
        const ks_snode *x = row;
        for (int i = 0; i < T.cols; ++i, ++q) {
            const GridNode &g = T.grid[q];
            // x is the table's node, reached by links found equal: its links
            // are compared in one go.
            if (x != g.self)
                return false;
            const std::uintptr_t diff =
                (reinterpret_cast<std::uintptr_t>(x->unext) ^ reinterpret_cast<std::uintptr_t>(g.unext)) |
                (reinterpret_cast<std::uintptr_t>(x->uprev) ^ reinterpret_cast<std::uintptr_t>(g.uprev)) |
                (reinterpret_cast<std::uintptr_t>(x->vnext) ^ reinterpret_cast<std::uintptr_t>(g.vnext)) |
                (reinterpret_cast<std::uintptr_t>(x->vprev) ^ reinterpret_cast<std::uintptr_t>(g.vprev)) |
                (reinterpret_cast<std::uintptr_t>(x->Pw) ^ reinterpret_cast<std::uintptr_t>(g.Pw)) |
                (reinterpret_cast<std::uintptr_t>(x->u) ^ reinterpret_cast<std::uintptr_t>(g.u)) |
                (reinterpret_cast<std::uintptr_t>(x->v) ^ reinterpret_cast<std::uintptr_t>(g.v));
            if (diff != 0)
                return false;
            // The values behind the links, one branch for all of them.
            const int same = int(!g.Pw || (T.dh == 4 ? same_bits<4>(g.Pw, g.pw, 4) : same_bits<0>(g.Pw, g.pw, T.dh))) &
                             int(!g.u || same_bits<1>(g.u, &g.uk, 1)) & int(!g.v || same_bits<1>(g.v, &g.vk, 1));
            if (!same)
                return false;
            x = g.unext;
        }
        row = T.grid[q - T.cols].vnext;
    }
    return true;
}

constexpr int kStackSpans = 64;

// Whether the knot of the column (row) starting at c has a multiplicity of
// at least the degree: the surface is only continuous across it.
bool crease(const ks_snode *c, bool along_u, int degree)
{
    const double k = along_u ? *c->u : *c->v;
    int mult = 1;
    for (const ks_snode *x = along_u ? c->uprev : c->vprev; x && mult < degree;
         x = along_u ? x->uprev : x->vprev) {
        const double *y = along_u ? x->u : x->v;
        if (!y || *y != k)
            break;
        ++mult;
    }
    return mult >= degree;
}

// The bispans of srf with their control-point bounds for P into spans and
// bound (count entries, order set to 0 .. count - 1): 0, or -1 for a grid
// the search cannot take.
int list_spans(ks_surface *srf, const double *P, long long nu, long long nv, ks_snode **cols,
               ks_snode **rows, Span *spans, double *bound, int *order)
{
    span_starts(srf, true, cols, nu);
    span_starts(srf, false, rows, nv);
    long long k = 0;
    for (long long j = 0; j < nv; ++j) {
        // The row of the v span: step from its first node along u to each column.
        ks_snode *n = rows[j];
        long long i = 0;
        for (ks_snode *c = srf->node0; c && i < nu; c = c->unext) {
            if (!n)
                return -1;
            if (c == cols[i]) {
                if (!n->unext || !n->vnext || !n->u || !n->v || !n->unext->u || !n->vnext->v)
                    return -1;
                Span &s = spans[k];
                s.node = n;
                s.u0 = *n->u;
                s.u1 = *n->unext->u;
                s.v0 = *n->v;
                s.v1 = *n->vnext->v;
                // Domain sides, and knot lines where the surface is not
                // continuously differentiable: the nearest point may lie on
                // such a line without being a stationary point of either
                // bispan, so they are searched like sides.
                const bool u_lo = i == 0 || crease(cols[i], true, srf->mu);
                const bool u_hi = i == nu - 1 || crease(cols[i + 1], true, srf->mu);
                const bool v_lo = j == 0 || crease(rows[j], false, srf->mv);
                const bool v_hi = j == nv - 1 || crease(rows[j + 1], false, srf->mv);
                s.sides = (v_lo ? 1 : 0) | (u_hi ? 2 : 0) | (v_hi ? 4 : 0) | (u_lo ? 8 : 0);
                if (P && !control_bound(srf, n, P, &bound[k]))
                    return -1;
                if (order)
                    order[k] = static_cast<int>(k);
                ++k;
                ++i;
            }
            n = n->unext;
        }
        if (i < nu)
            return -1;
    }
    return 0;
}

void sort_by_bound(int *order, long long count, const double *bound)
{
    std::sort(order, order + count, [&](int a, int b) {
        return bound[a] < bound[b] || (bound[a] == bound[b] && a < b);
    });
}

void set_answer(ks_surface *srf, const Span &s, const Found &best, double uv[2])
{
    t_foot = best.foot;
    uv[0] = best.s == 1.0 ? s.u1 : s.u0 + (s.u1 - s.u0) * best.s;
    uv[1] = best.t == 1.0 ? s.v1 : s.v0 + (s.v1 - s.v0) * best.t;
    srf->node = s.node;
}

// Whether bispan b continues bispan a smoothly across their common edge
// (along u: a's side s = 1 is b's side s = 0; along v likewise in t): the
// one-sided derivatives across the edge point the same way all along it,
// so a nearest point on the edge is a stationary point of both bispans.
// The cross product of the two derivatives (polynomials of degree 4n in
// the edge parameter, numerators of the rational derivatives) vanishes at
// 4n + 1 points and so everywhere; each is tested clear of zero and their
// dot product positive at those points and between them.
bool smooth_join(const Table &T, const Shape &sh, int a, int b, bool along_u)
{
    if (sh.dim != 3)
        return false;
    const int d = 3;
    const int deg = along_u ? sh.n : sh.m;
    const int samples = 8 * deg + 1;
    for (int q = 0; q <= samples; ++q) {
        const double x = static_cast<double>(q) / samples;
        double XA[4], XsA[4], XtA[4], XB[4], XsB[4], XtB[4];
        ks::nearest::hom_first(sh, T.Pow[a], along_u ? 1.0 : x, along_u ? x : 1.0, XA, XsA, XtA);
        ks::nearest::hom_first(sh, T.Pow[b], along_u ? 0.0 : x, along_u ? x : 0.0, XB, XsB, XtB);
        const double *da = along_u ? XsA : XtA, *db = along_u ? XsB : XtB;
        const double wA = sh.rat ? XA[d] : 1.0, wB = sh.rat ? XB[d] : 1.0;
        double Dm[3], Dp[3], scale = 0;
        for (int e = 0; e < d; ++e) {
            if (std::fabs(XA[e] / wA - XB[e] / wB) > 1e-12 * (1.0 + std::fabs(XA[e] / wA)))
                return false;
            Dm[e] = sh.rat ? da[e] * wA - XA[e] * da[d] : da[e];
            Dp[e] = sh.rat ? db[e] * wB - XB[e] * db[d] : db[e];
        }
        const double c[3] = {Dp[1] * Dm[2] - Dp[2] * Dm[1], Dp[2] * Dm[0] - Dp[0] * Dm[2],
                             Dp[0] * Dm[1] - Dp[1] * Dm[0]};
        const double nm = std::sqrt(Dm[0] * Dm[0] + Dm[1] * Dm[1] + Dm[2] * Dm[2]);
        const double np = std::sqrt(Dp[0] * Dp[0] + Dp[1] * Dp[1] + Dp[2] * Dp[2]);
        for (int e = 0; e < d; ++e)
            scale = std::fmax(scale, std::fabs(XA[e] / wA));
        if (!(nm > 1e-9 * (1.0 + scale)) || !(np > 1e-9 * (1.0 + scale)))
            return false;
        if (std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]) > 1e-12 * nm * np)
            return false;
        if (!(Dm[0] * Dp[0] + Dm[1] * Dp[1] + Dm[2] * Dp[2] > 0.0))
            return false;
    }
    return true;
}

// Builds the table of srf: 1 when built, 0 (the table left empty) when the
// surface is outside its limits or a bispan cannot be converted, -2 (the
// table left empty) when the work patch's memory was refused.  A refusal is
// not hidden behind the search without a table: whether a table is tried
// depends on the address of the surface asked before, so a caller would see
// a refusal reported or not by chance.
// Points the rows of slot s at its part of the pool: slot 0 from the
// front, slot 1 from the back.
void place(Tables &TS, int s, int count, int nnodes, int nfree)
{
    Table &T = TS.slot[s];
    Pool &P = TS.pool;
    const int k = s == 0 ? 0 : kTabSpans - count;
    T.grid = P.grid + (s == 0 ? 0 : kTabNodes - nnodes);
    T.spans = P.spans + k;
    T.lo = P.lo + k;
    T.hi = P.hi + k;
    T.nrm = P.nrm + k;
    T.hlo = P.hlo + k;
    T.hhi = P.hhi + k;
    T.H = P.H + k;
    T.Pow = P.Pow + k;
    T.W2 = P.W2 + k;
    T.free = P.free + (s == 0 ? 0 : kTabFree - nfree);
}

// Builds the table of srf in slot s: 1 when built, 0 (the table left empty)
// when the surface is outside its limits or a bispan cannot be converted,
// -2 (the table left empty) when the work patch's memory was refused.  The
// other slot's table stays when both fit in the pool together.  A refusal
// is not hidden behind the search without a table: whether a table is
// tried depends on the surfaces asked before, so a caller would see a
// refusal reported or not by chance.
int table_build(Tables &TS, int s, ks_surface *srf, long long nu, long long nv)
{
    Table &T = TS.slot[s];
    Table &O = TS.slot[1 - s];
    T.key = nullptr;
    const long long count = nu * nv;
    if (srf->mu > kTabDegree || srf->mv > kTabDegree || count > kTabSpans || nu + nv > 2 * kTabSpans)
        return 0;
    const ks_snode *corner = nullptr;
    int rows = 0, ncols = 0;
    if (!grid_walk(srf, &corner, &rows, &ncols, nullptr))
        return 0;
    const Shape sh{srf->mu, srf->mv, srf->dim, srf->ratu != 0 || srf->ratv != 0};
    const int fsize = ks::nearest::point_free_size(sh);
    const int free_size = static_cast<long long>(fsize) * count <= kTabFree ? fsize : 0;
    const int nnodes = rows * ncols, nfree = free_size * static_cast<int>(count);
    if (O.key && (O.key == srf || O.nnodes + nnodes > kTabNodes || O.count + count > kTabSpans ||
                  O.count * O.free_size + nfree > kTabFree))
        O.key = nullptr;
    place(TS, s, static_cast<int>(count), nnodes, nfree);
    T.free_size = free_size;
    if (!grid_walk(srf, &T.corner, &T.rows, &T.cols, T.grid) || T.rows * T.cols != nnodes)
        return 0;
    ks_snode *cols[2 * kTabSpans];
    if (list_spans(srf, nullptr, nu, nv, cols, cols + nu, T.spans, nullptr, nullptr) != 0)
        return 0;
    T.mu = srf->mu;
    T.mv = srf->mv;
    T.dim = srf->dim;
    T.ratu = srf->ratu;
    T.ratv = srf->ratv;
    T.dh = KS_SRF_DIMH(srf);
    T.node0 = srf->node0;
    T.noden = srf->noden;
    T.nnodes = T.rows * T.cols;
    for (int q = 0; q < T.nnodes; ++q) {
        GridNode &g = T.grid[q];
        if (g.Pw)
            std::memcpy(g.pw, g.Pw, sizeof(double) * static_cast<size_t>(T.dh));
        g.uk = g.u ? *g.u : 0.0;
        g.vk = g.v ? *g.v : 0.0;
    }
    ks_surface *patch = ks_get_bi_Bez(srf->mu, srf->mv, srf->ratu, srf->ratv, srf->dim);
    if (!patch)
        return -2;
    ks_snode *keep = srf->node;
    bool ok = true;
    const int d = srf->dim, cnt = (sh.m + 1) * (sh.n + 1);
    for (long long k = 0; ok && k < count; ++k) {
        srf->node = T.spans[k].node;
        int err = 0;
        ks_surface *p = ks_srf_sp_to_Bez(srf, patch, &err);
        if (!p || !patch_net(p, sh, T.H[k])) {
            ok = false;
            break;
        }
        ks::nearest::bernstein_to_power(sh, T.H[k], T.Pow[k]);
        if (sh.rat)
            ks::nearest::weight_square(sh, T.H[k], T.W2[k]);
        if (T.free_size > 0)
            ks::nearest::point_free_nets(sh, T.H[k], T.free + k * T.free_size);
        // Box and normal slab of the Bezier points (the bispan lies in
        // their hull).
        double n[kMaxDim] = {0, 0, 0};
        if (d == 3) {
            // The partials at the middle from the power form.
            double X[kMaxDim + 1], Xs[kMaxDim + 1], Xt[kMaxDim + 1];
            for (int e = 0; e < T.dh; ++e) {
                double x = 0, xs = 0, xt = 0;
                for (int j = sh.n; j >= 0; --j) {
                    double r = 0, rs = 0;
                    for (int i = sh.m; i >= 0; --i) {
                        rs = rs * 0.5 + r;
                        r = r * 0.5 + T.Pow[k][(j * (sh.m + 1) + i) * T.dh + e];
                    }
                    xt = xt * 0.5 + x;
                    x = x * 0.5 + r;
                    xs = xs * 0.5 + rs;
                }
                X[e] = x;
                Xs[e] = xs;
                Xt[e] = xt;
            }
            if (sh.rat)
                for (int e = 0; e < d; ++e) {
                    Xs[e] = Xs[e] * X[d] - X[e] * Xs[d];
                    Xt[e] = Xt[e] * X[d] - X[e] * Xt[d];
                }
            n[0] = Xs[1] * Xt[2] - Xs[2] * Xt[1];
            n[1] = Xs[2] * Xt[0] - Xs[0] * Xt[2];
            n[2] = Xs[0] * Xt[1] - Xs[1] * Xt[0];
            const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            if (len > 0.0 && std::isfinite(len))
                for (double &c : n)
                    c /= len;
            else
                n[0] = n[1] = n[2] = 0.0;
        }
        for (int q = 0; q < cnt; ++q) {
            const double *c = T.H[k] + q * T.dh;
            const double w = sh.rat ? c[d] : 1.0;
            double h = 0;
            for (int e = 0; e < d; ++e) {
                const double x = c[e] / w;
                if (q == 0 || x < T.lo[k][e])
                    T.lo[k][e] = x;
                if (q == 0 || x > T.hi[k][e])
                    T.hi[k][e] = x;
                h += x * n[e];
            }
            if (q == 0 || h < T.hlo[k])
                T.hlo[k] = h;
            if (q == 0 || h > T.hhi[k])
                T.hhi[k] = h;
        }
        for (int e = 0; e < kMaxDim; ++e)
            T.nrm[k][e] = n[e];
    }
    srf->node = keep;
    ks_ret_bi_Bez(&patch);
    if (!ok)
        return 0;
    // Knot lines that are creases of the parameters only: where the nets on
    // both sides meet with proportional first differences, the surface is a
    // smooth reparametrisation across and needs no search along the line.
    for (long long k = 0; k < count; ++k) {
        const long long i = k % nu, j = k / nu;
        if (i > 0 && (T.spans[k].sides & 8) && smooth_join(T, sh, static_cast<int>(k - 1), static_cast<int>(k), true)) {
            T.spans[k].sides &= ~8;
            T.spans[k - 1].sides &= ~2;
        }
        if (j > 0 && (T.spans[k].sides & 1) && smooth_join(T, sh, static_cast<int>(k - nu), static_cast<int>(k), false)) {
            T.spans[k].sides &= ~1;
            T.spans[k - nu].sides &= ~4;
        }
    }
    // The same for the domain's sides where the surface closes on itself
    // smoothly (a torus, a cylinder): the last column (row) continues into
    // the first one.
    for (long long j = 0; j < nv; ++j) {
        const long long a = j * nu + nu - 1, b = j * nu;
        if ((T.spans[b].sides & 8) && (T.spans[a].sides & 2) &&
            smooth_join(T, sh, static_cast<int>(a), static_cast<int>(b), true)) {
            T.spans[b].sides &= ~8;
            T.spans[a].sides &= ~2;
        }
    }
    for (long long i = 0; i < nu; ++i) {
        const long long a = (nv - 1) * nu + i, b = i;
        if ((T.spans[b].sides & 1) && (T.spans[a].sides & 4) &&
            smooth_join(T, sh, static_cast<int>(a), static_cast<int>(b), false)) {
            T.spans[b].sides &= ~1;
            T.spans[a].sides &= ~4;
        }
    }
    T.count = static_cast<int>(count);
    T.key = srf;
    return 1;
}

bool fetch_table(void *ctx, int k, Bispan *out)
{
    const Table &T = *static_cast<const Table *>(ctx);
    out->H = T.H[k];
    out->Pow = T.Pow[k];
    out->sides = T.spans[k].sides;
    out->W2 = T.W2[k];
    out->Free = T.free_size > 0 ? T.free + k * T.free_size : nullptr;
    return true;
}

// The search over a current table.
int nearest_in_table(ks_surface *srf, const Table &T, const double *P, double uv[2])
{
    double bound[kTabSpans];
    int order[kTabSpans];
    const int d = T.dim;
    for (int k = 0; k < T.count; ++k) {
        double q = 0, h = 0;
        for (int e = 0; e < d; ++e) {
            const double x = P[e] < T.lo[k][e] ? T.lo[k][e] - P[e] : (P[e] > T.hi[k][e] ? P[e] - T.hi[k][e] : 0.0);
            q += x * x;
            h += P[e] * T.nrm[k][e];
        }
        const double g = h < T.hlo[k] ? T.hlo[k] - h : (h > T.hhi[k] ? h - T.hhi[k] : 0.0);
        // A hair below, against the rounding of the bounds.
        bound[k] = std::fmax(q, g * g) * (1.0 - 1e-12);
        order[k] = k;
    }
    sort_by_bound(order, T.count, bound);
    const Shape sh{T.mu, T.mv, T.dim, T.ratu != 0 || T.ratv != 0};
    Found best;
    ks::nearest::search(sh, T.count, order, bound, fetch_table, const_cast<Table *>(&T), P, &best);
    if (best.k < 0)
        return 0;
    set_answer(srf, T.spans[best.k], best, uv);
    return 1;
}

// The two surfaces last asked without a table, the latest first.
thread_local const ks_surface *t_asked[2];

// The surfaces held (ks::nearest::TableHold), innermost last, each with the
// table slot found current in full during its hold (-1 none yet).
struct Held {
    const ks_surface *srf;
    int slot;
};
constexpr int kHolds = 4;
thread_local Held t_held[kHolds];
thread_local int t_nheld;

// The innermost hold of srf, or null.
Held *held(const ks_surface *srf)
{
    for (int k = t_nheld - 1; k >= 0; --k)
        if (t_held[k].srf == srf)
            return &t_held[k];
    return nullptr;
}

// The proof-carrying search: 1 with uv and the cursor on the winning
// bispan, 0 when nothing was found, -1 when the surface is outside what it
// takes (the caller falls back), -2 when memory was refused.
int nearest(ks_surface *srf, const double *P, double uv[2])
{
    if (!searchable(srf))
        return -1;
    Tables &TS = t_tables;
    Held *const h = t_nheld > 0 ? held(srf) : nullptr;
    for (int i = 0; i < 2; ++i) {
        // A held surface's table, once found current in full during the
        // hold, needs only its header checked.
        const bool current = h && h->slot == i ? header_current(TS.slot[i], srf)
                                                : table_current(TS.slot[i], srf);
        if (current) {
            if (h)
                h->slot = i;
            TS.recent = i;
            return nearest_in_table(srf, TS.slot[i], P, uv);
        }
    }
    const long long nu = span_starts(srf, true, nullptr, 0);
    const long long nv = span_starts(srf, false, nullptr, 0);
    if (nu < 0 || nv < 0)
        return -1;
    if (nu == 0 || nv == 0)
        return 0;
    // A surface asked again, right away or after one other, gets a table:
    // in a stale one of its own, an empty one, or the one used less
    // recently.
    const bool again = t_asked[0] == srf || t_asked[1] == srf;
    if (t_asked[0] != srf) {
        t_asked[1] = t_asked[0];
        t_asked[0] = srf;
    }
    if (again) {
        const int s = TS.slot[0].key == srf   ? 0
                      : TS.slot[1].key == srf ? 1
                      : !TS.slot[0].key       ? 0
                      : !TS.slot[1].key       ? 1
                                              : 1 - TS.recent;
        const int built = table_build(TS, s, srf, nu, nv);
        if (built == 1) {
            if (h)
                h->slot = s;
            TS.recent = s;
            return nearest_in_table(srf, TS.slot[s], P, uv);
        }
        if (built < 0)
            return -2;
    }
    const long long count = nu * nv;
    if (count > (1LL << 26))
        return -1;
    // Work arrays: spans, bounds, columns and rows, order.
    const size_t bytes = static_cast<size_t>(count) * (sizeof(Span) + sizeof(double) + sizeof(int)) +
                         static_cast<size_t>(nu + nv) * sizeof(ks_snode *);
    alignas(double) unsigned char local[kStackSpans * (sizeof(Span) + sizeof(double) + sizeof(int)) +
                                        2 * kStackSpans * sizeof(ks_snode *)];
    void *mem = local;
    const bool heap = bytes > sizeof local;
    if (heap) {
        mem = ks_al_mem(bytes);
        if (!mem)
            return -2;
    }
    unsigned char *cur = static_cast<unsigned char *>(mem);
    Span *spans = reinterpret_cast<Span *>(cur);
    cur += sizeof(Span) * static_cast<size_t>(count);
    double *bound = reinterpret_cast<double *>(cur);
    cur += sizeof(double) * static_cast<size_t>(count);
    ks_snode **cols = reinterpret_cast<ks_snode **>(cur);
    cur += sizeof(ks_snode *) * static_cast<size_t>(nu + nv);
    int *order = reinterpret_cast<int *>(cur);

    ks_surface *patch = nullptr;
    int result = list_spans(srf, P, nu, nv, cols, cols + nu, spans, bound, order);
    if (result == 0) {
        sort_by_bound(order, count, bound);
        patch = ks_get_bi_Bez(srf->mu, srf->mv, srf->ratu, srf->ratv, srf->dim);
        if (!patch)
            result = -2;
    }
    if (result == 0) {
        Fetch f;
        f.srf = srf;
        f.patch = patch;
        f.spans = spans;
        f.sh = Shape{srf->mu, srf->mv, srf->dim, srf->ratu != 0 || srf->ratv != 0};
        Found best;
        ks::nearest::search(f.sh, static_cast<int>(count), order, bound, fetch_converted, &f, P, &best);
        if (best.k >= 0) {
            set_answer(srf, spans[best.k], best, uv);
            result = 1;
        }
    }
    if (patch)
        ks_ret_bi_Bez(&patch);
    if (heap)
        ks_dal_mem(&mem, bytes);
    return result;
}

// A parameter within ten machine epsilons of the first or last span's
// length from a domain edge goes onto the edge.
void snap(ks_surface *srf, double uv[2])
{
    double dom[4];
    ks_domain(reinterpret_cast<ks_ob *>(srf), dom);
    const ks_snode *n0 = srf->node0, *nn = srf->noden;
    if (n0->unext && n0->unext->u && nn->uprev && nn->uprev->u) {
        const double u1 = *n0->unext->u, un1 = *nn->uprev->u;
        if (uv[0] < dom[0] + (u1 - dom[0]) * KS_tol_mach10)
            uv[0] = dom[0];
        else if (uv[0] > dom[2] - (dom[2] - un1) * KS_tol_mach10)
            uv[0] = dom[2];
    }
    if (n0->vnext && n0->vnext->v && nn->vprev && nn->vprev->v) {
        const double v1 = *n0->vnext->v, vn1 = *nn->vprev->v;
        if (uv[1] < dom[1] + (v1 - dom[1]) * KS_tol_mach10)
            uv[1] = dom[1];
        else if (uv[1] > dom[3] - (dom[3] - vn1) * KS_tol_mach10)
            uv[1] = dom[3];
    }
}

} // namespace

ks::nearest::TableHold::TableHold(const ks_surface *srf) : index_(-1)
{
    if (srf && t_nheld < kHolds) {
        index_ = t_nheld++;
        t_held[index_] = Held{srf, -1};
    }
}

ks::nearest::TableHold::~TableHold()
{
    // Holds end innermost first: the count goes back to what it was.
    if (index_ >= 0)
        t_nheld = index_;
}

extern "C" int ks_cls_pt_srf(ks_surface *srf, const double *P, double uv[2], int *err)
{
    if (err)
        *err = 0;
    if (!srf || !P || !uv || !srf->node0 || !srf->noden || !srf->node0->u || !srf->node0->v ||
        !srf->noden->u || !srf->noden->v)
        return 0;
    if (srf->dim < 1)
        return 0;
    for (int e = 0; e < srf->dim && e < kMaxDim; ++e)
        if (!std::isfinite(P[e]))
            return 0;
    double found[2];
    t_foot = false;
    int r = nearest(srf, P, found);
    // A converged foot of the proof-carrying search is the nearest point;
    // the Newton foot on the whole surface below can only confirm it.
    const bool foot = r == 1 && t_foot;
    if (r == -1) {
        // Outside what the proof-carrying search takes: the branch and bound
        // with the patch solver.
        double d2 = -2.0;
        int e = 0;
        r = ks_cls_srf(srf, ks_cls_pt_Bezs, nullptr, P, found, &d2, &e);
        if (err)
            *err = e;
        if (r != 1 || !(d2 >= 0.0))
            return 0;
    } else if (r != 1) {
        // Refused work memory decides nothing: tell it from "no point".
        if (r == -2 && err)
            *err = 1;
        return 0;
    }
    // A Newton foot on the whole surface, kept only when strictly nearer.
    double u = found[0], v = found[1], F[3];
    if (!foot && srf->dim == 3 && ks_cls_pt_srf_uv(srf, P, &u, &v, F, -1.0) == 1) {
        double S[3];
        ks_eval2_0(found[0], found[1], reinterpret_cast<ks_ob *>(srf), S);
        double q = 0;
        for (int e = 0; e < 3; ++e)
            q += (F[e] - S[e]) * (2.0 * P[e] - F[e] - S[e]);
        if (q > 0.0) {
            found[0] = u;
            found[1] = v;
        }
    }
    snap(srf, found);
    uv[0] = found[0];
    uv[1] = found[1];
    return 1;
}
