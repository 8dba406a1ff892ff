// A straight segment against a face on a polynomial B-spline surface.  The
// general intersection subdivides the segment against the surface span by
// span and refines each candidate by a curve/surface solve, several hundred
// thousand instructions for a bicubic patch of 8 x 8 spans.  Here the
// segment's line is the meet of two planes through A (unit normals n1, n2
// across the segment's unit direction e), and the surface points on it are
// the common roots of f1 = n1 . (S - A) and f2 = n2 . (S - A): per span two
// scalar polynomials whose Bezier coefficients come straight from the
// control points' distances to the planes.  f3 = e . (S - A) is the distance
// along the segment.
//
// A span whose control points all lie farther than the margin m from one of
// the planes, or beyond one of the segment's ends, is passed over, and so is
// a box of parameters in the others on the same test of its Bezier
// coefficients.  Otherwise, where the Jacobian of (f1, f2) stays near its
// middle value over the box (then (f1, f2) is one-to-one there) and the
// segment meets the surface at a clear angle all over it, the interval
// Newton (Krawczyk) test bounds the box's roots and, with the right-hand
// side widened to [-m, m], the points where the surface comes within m of
// the line: the box holds the one root Newton's iteration settles on, or
// none (none within its Krawczyk box, or the root lies beyond it in a
// larger box over which (f1, f2) is still one-to-one).  Boxes that are not
// so are halved.  Every approach of the line to the surface within m is so
// either ruled out, or seen at a single transversal root, or in a box
// without a root where the line crosses the surface close by; anything else
// (a grazing pass, a singular point, an approach at the surface's rims or at
// the segment's start, a spent budget) leaves the answer to the general
// road.  A root must land on the line by the surface's own evaluation, cross
// at a clear angle, lie clear of the face's boundary edges, and lie either
// well before the segment's end or at the end itself; the face's loops then
// decide, as in the general road.  Nothing is allocated: the boxes wait on
// a fixed stack, and the answer is unsure when it would overflow.
#include "topology/classification/polynomial_segment_crossings.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/tolerance.h"
#include "object/parametric/parametric.h"
#include "object/surface/surface_record.h"
#include "topology/classification/face_edge_clearance.h"
#include "topology/crossings/point_face_classification.h"

namespace {

constexpr int kMaxDeg = 3;
constexpr int kOrd = kMaxDeg + 1;
constexpr int kMaxCtrl = 24;                 // control points along either direction
constexpr int kMaxCols = kMaxCtrl + kMaxDeg; // node columns (rows) along it
constexpr int kMaxDepth = 10;                // halvings of a span's box
constexpr int kMaxRefine = 5;                // of them to keep an approach off rims and ends
constexpr int kMaxVisits = 96;               // boxes looked at for one face
constexpr int kStack = 3 * kMaxDepth + 4;
constexpr int kMaxRoots = 2 * ks::kPolynomialCrossingsMax;
// The smallest sine of the angle of a crossing answered: below it the
// general road may see the segment run along the surface near the crossing.
constexpr double kMinSine = 0.05;
// The smallest sine all over a box searched: a box where the segment comes
// nearer to tangency is a grazing pass.
constexpr double kMinBoxSine = 1e-2;
constexpr double kMaxContraction = 0.9;

double dot(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The surface as read for one segment: its degrees and domain, the knots of
// its node columns and rows from the first (node0's column c0, row r0), and
// per control point its values of f1, f2, f3.
struct Grid {
    int p = 0, q = 0;     // degrees in u and v
    int ncu = 0, ncv = 0; // control points in u and v
    int nku = 0, nkv = 0; // node columns and rows
    int c0 = 0, r0 = 0;
    double ku[kMaxCols], kv[kMaxCols];
    double dom[4];
    double g[kMaxCtrl][kMaxCtrl][3];
};

// The knots of the nodes from the first one before node0 along prev to the
// last along next (the u knots for columns, the v knots for rows) into k;
// *at the index of node0's.  False when a knot is missing, not finite or
// falls, or there are too many.
template <typename Prev, typename Next, typename Knot>
bool read_knots(const ks_snode *node0, Prev prev, Next next, Knot knot, double *k, int *nk, int *at)
{
    const ks_snode *first = node0;
    int before = 0;
    while (prev(first) && before < kMaxCols) {
        first = prev(first);
        ++before;
    }
    if (prev(first))
        return false;
    int n = 0;
    for (const ks_snode *nd = first; nd; nd = next(nd)) {
        const double *x = knot(nd);
        if (n >= kMaxCols || !x || !std::isfinite(*x) || (n > 0 && *x < k[n - 1]))
            return false;
        k[n++] = *x;
    }
    *nk = n;
    *at = before;
    return true;
}

bool read_grid(ks_surface *s, const double A[3], const double n1[3], const double n2[3], const double e[3], Grid *G)
{
    if (ks_domain(reinterpret_cast<ks_ob *>(s), G->dom) != 0 || !(G->dom[2] > G->dom[0]) ||
        !(G->dom[3] > G->dom[1]))
        return false;
    G->p = s->mu;
    G->q = s->mv;
    if (!read_knots(
            s->node0, [](const ks_snode *x) { return x->uprev; }, [](const ks_snode *x) { return x->unext; },
            [](const ks_snode *x) -> const double * { return x->u; }, G->ku, &G->nku, &G->c0) ||
        !read_knots(
            s->node0, [](const ks_snode *x) { return x->vprev; }, [](const ks_snode *x) { return x->vnext; },
            [](const ks_snode *x) -> const double * { return x->v; }, G->kv, &G->nkv, &G->r0))
        return false;
    // Every node from node0 on right and up holds a control point; a span
    // at column c takes those of columns c .. c + p and the knots of
    // columns c - p + 1 .. c + p.
    G->ncu = G->nku - G->c0;
    G->ncv = G->nkv - G->r0;
    if (G->c0 < G->p - 1 || G->r0 < G->q - 1 || G->ncu < G->p + 1 || G->ncv < G->q + 1 || G->ncu > kMaxCtrl ||
        G->ncv > kMaxCtrl)
        return false;
    const ks_snode *row = s->node0;
    for (int j = 0; j < G->ncv; ++j, row = row->vnext) {
        if (!row)
            return false;
        const ks_snode *nd = row;
        for (int i = 0; i < G->ncu; ++i, nd = nd->unext) {
            if (!nd || !nd->Pw)
                return false;
            const double d[3] = {nd->Pw[0] - A[0], nd->Pw[1] - A[1], nd->Pw[2] - A[2]};
            double *g = G->g[i][j];
            g[0] = dot(n1, d);
            g[1] = dot(n2, d);
            g[2] = dot(e, d);
            if (!std::isfinite(g[0]) || !std::isfinite(g[1]) || !std::isfinite(g[2]))
                return false;
        }
    }
    return true;
}

// The Bezier coefficients C[j][i] (on the span's own interval) of the
// B-spline basis functions i = 0 .. p of the span whose knot window is
// k[0 .. 2p - 1] (the span [k[p - 1], k[p]]): coefficient j is the blossom
// at the span's start taken p - j times and its end j times.
void extraction(const double *k, int p, double C[kOrd][kOrd])
{
    const double a = k[p - 1], b = k[p];
    for (int j = 0; j <= p; ++j) {
        double e[kOrd][kOrd];
        for (int i = 0; i <= p; ++i)
            for (int c = 0; c <= p; ++c)
                e[i][c] = i == c ? 1.0 : 0.0;
        for (int r = 1; r <= p; ++r) {
            const double x = r <= p - j ? a : b;
            for (int i = p; i >= r; --i) {
                const double lo = k[i - 1], al = (x - lo) / (k[i + p - r] - lo);
                for (int c = 0; c <= p; ++c)
                    e[i][c] = (1.0 - al) * e[i - 1][c] + al * e[i][c];
            }
        }
        for (int c = 0; c <= p; ++c)
            C[j][c] = e[p][c];
    }
}

// The extraction matrices of the spans of one knot vector (a surface's
// node columns or rows), kept for the knot vectors met last on this thread:
// a point's segments meet the same surfaces again and again, and the
// matrices depend on the degree and the knots alone, which are the key.
struct SpanMatrices {
    int p = -1, nk = 0;
    double knots[kMaxCols];
    bool have[kMaxCols];
    double C[kMaxCols][kOrd][kOrd];
};

struct ExtractionMemo {
    static constexpr int kEntries = 8;
    SpanMatrices entry[kEntries];
    int next = 0;
};

thread_local ExtractionMemo memo_u, memo_v;

SpanMatrices *span_matrices(ExtractionMemo &memo, const double *k, int nk, int p)
{
    for (SpanMatrices &e : memo.entry)
        if (e.p == p && e.nk == nk && std::memcmp(e.knots, k, sizeof(double) * static_cast<std::size_t>(nk)) == 0)
            return &e;
    SpanMatrices &e = memo.entry[memo.next];
    memo.next = (memo.next + 1) % ExtractionMemo::kEntries;
    e.p = p;
    e.nk = nk;
    std::memcpy(e.knots, k, sizeof(double) * static_cast<std::size_t>(nk));
    std::fill(e.have, e.have + kMaxCols, false);
    return &e;
}

// The matrix of the span at column c (c - p + 1 >= 0, c + p < nk).
const double (*span_matrix(SpanMatrices *sm, int c))[kOrd]
{
    if (!sm->have[c]) {
        extraction(sm->knots + c - sm->p + 1, sm->p, sm->C[c]);
        sm->have[c] = true;
    }
    return sm->C[c];
}

// f1, f2, f3 over a box of parameters as Bezier coefficients: [function][i
// along u][j along v], degrees p and q.
struct Net {
    double c[3][kOrd][kOrd];
};

struct Box {
    double s0, s1, t0, t1;
    int depth;
};

// The blossom of Bezier coefficients b (degree p, on [0, 1]) at x0 taken
// p - j times and x1 j times: coefficient j of the same polynomial on
// [x0, x1], whether inside [0, 1] or beyond it.
double blossom(const double *b, int p, int j, double x0, double x1)
{
    double e[kOrd] = {0.0, 0.0, 0.0, 0.0};
    for (int i = 0; i <= p; ++i)
        e[i] = b[i];
    for (int r = 1; r <= p; ++r) {
        const double x = r <= p - j ? x0 : x1;
        for (int i = 0; i <= p - r; ++i)
            e[i] = (1.0 - x) * e[i] + x * e[i + 1];
    }
    return e[0];
}

// The net of f1 and f2 (f3 left out) over the box [s0, s1] x [t0, t1] of
// the given net's own coordinates.
void restrict12(const Net &in, int p, int q, double s0, double s1, double t0, double t1, Net *out)
{
    for (int k = 0; k < 2; ++k) {
        double t[kOrd][kOrd];
        for (int j = 0; j <= q; ++j) {
            double col[kOrd];
            for (int i = 0; i <= p; ++i)
                col[i] = in.c[k][i][j];
            for (int i = 0; i <= p; ++i)
                t[i][j] = blossom(col, p, i, s0, s1);
        }
        for (int i = 0; i <= p; ++i)
            for (int j = 0; j <= q; ++j)
                out->c[k][i][j] = blossom(t[i], q, j, t0, t1);
    }
}

// The value and derivative of a Bezier polynomial at x.
void value_slope(const double *b, int p, double x, double *val, double *der)
{
    if (p == 0) {
        *val = b[0];
        *der = 0.0;
        return;
    }
    double e[kOrd] = {0.0, 0.0, 0.0, 0.0};
    for (int i = 0; i <= p; ++i)
        e[i] = b[i];
    for (int r = 1; r < p; ++r)
        for (int i = 0; i <= p - r; ++i)
            e[i] = (1.0 - x) * e[i] + x * e[i + 1];
    *der = p * (e[1] - e[0]);
    *val = (1.0 - x) * e[0] + x * e[1];
}

// f1 and f2 with their partials at (s, t) of the net's box (functions 0, 1
// only; f3 through value3).
void eval2(const Net &nt, int p, int q, double s, double t, double F[2], double Fs[2], double Ft[2])
{
    for (int k = 0; k < 2; ++k) {
        double vals[kOrd], ders[kOrd], dd = 0.0;
        for (int j = 0; j <= q; ++j) {
            double col[kOrd];
            for (int i = 0; i <= p; ++i)
                col[i] = nt.c[k][i][j];
            value_slope(col, p, s, &vals[j], &ders[j]);
        }
        value_slope(vals, q, t, &F[k], &Ft[k]);
        value_slope(ders, q, t, &Fs[k], &dd);
    }
}

double value3(const Net &nt, int p, int q, double s, double t)
{
    double vals[kOrd], d = 0.0, f = 0.0;
    for (int j = 0; j <= q; ++j) {
        double col[kOrd];
        for (int i = 0; i <= p; ++i)
            col[i] = nt.c[2][i][j];
        value_slope(col, p, s, &vals[j], &d);
    }
    value_slope(vals, q, t, &f, &d);
    return f;
}

void hull(const Net &nt, int p, int q, int k, double *lo, double *hi)
{
    double a = nt.c[k][0][0], b = a;
    for (int i = 0; i <= p; ++i)
        for (int j = 0; j <= q; ++j) {
            a = std::min(a, nt.c[k][i][j]);
            b = std::max(b, nt.c[k][i][j]);
        }
    *lo = a;
    *hi = b;
}

Box map_box(const Box &Q, double s0, double s1, double t0, double t1)
{
    const double ws = Q.s1 - Q.s0, wt = Q.t1 - Q.t0;
    return {Q.s0 + s0 * ws, Q.s0 + s1 * ws, Q.t0 + t0 * wt, Q.t0 + t1 * wt, Q.depth};
}

// What the search over one face needs at hand.
struct Search {
    int p, q;
    double m, L;
    int visits = 0;
};

// The box's surface lies farther than m from the line or beyond the
// segment's ends by more than m (by the hulls of its coefficients).
bool culled(const Net &nt, const Search &S)
{
    double lo, hi;
    for (int k = 0; k < 2; ++k) {
        hull(nt, S.p, S.q, k, &lo, &hi);
        if (lo > S.m || hi < -S.m)
            return true;
    }
    hull(nt, S.p, S.q, 2, &lo, &hi);
    return hi < -S.m || lo > S.L + S.m;
}

// The hulls of the partials of f1, f2, f3 over a net's box (its own
// [0, 1]^2): lo[k][d], hi[k][d] for function k along direction d.
void partials(const Net &nt, int p, int q, double lo[3][2], double hi[3][2])
{
    for (int k = 0; k < 3; ++k) {
        double a = HUGE_VAL, b = -HUGE_VAL;
        for (int i = 0; i < p; ++i)
            for (int j = 0; j <= q; ++j) {
                const double d = p * (nt.c[k][i + 1][j] - nt.c[k][i][j]);
                a = std::min(a, d);
                b = std::max(b, d);
            }
        lo[k][0] = a;
        hi[k][0] = b;
        a = HUGE_VAL, b = -HUGE_VAL;
        for (int i = 0; i <= p; ++i)
            for (int j = 0; j < q; ++j) {
                const double d = q * (nt.c[k][i][j + 1] - nt.c[k][i][j]);
                a = std::min(a, d);
                b = std::max(b, d);
            }
        lo[k][1] = a;
        hi[k][1] = b;
    }
}

// The interval Newton (Krawczyk) test of (f1, f2) over a net's box (its own
// [0, 1]^2), for a box where the Jacobian J of (f1, f2) stays near its
// middle value M, ||M^-1 J - I|| <= 1/2 in the max norm (then (f1, f2) is
// one-to-one on the box and det J keeps a quarter of det M at least), and
// the segment meets the surface at a clear angle all over the box (det J =
// e . (S_s x S_t)).  delta is the Newton step from the centre, wrad how far
// the widening of the right-hand side to [-m, m] reaches, rho how far the
// Jacobian's spread over the box reaches: every point of the box where
// |f1|, |f2| <= m lies within wrad + rho of the centre moved by delta,
// coordinate by coordinate, and every root within rho.  False for a box
// that is not so.
enum class Angle { clear, low, unknown };

struct Krawczyk {
    double delta[2], wrad[2], rho[2];
    double slope3[2]; // the largest |f3_s|, |f3_t| over the box
    Angle angle; // of the segment with the surface all over the box
    double lo(int i, bool widened) const { return 0.5 + delta[i] - reach(i, widened); }
    double hi(int i, bool widened) const { return 0.5 + delta[i] + reach(i, widened); }
    double reach(int i, bool widened) const
    {
        const double r = rho[i] + (widened ? wrad[i] : 0.0);
        return r * (1.0 + 1e-9) + 1e-13;
    }
};

bool krawczyk(const Net &nt, const Search &S, Krawczyk *K)
{
    double lo[3][2], hi[3][2];
    partials(nt, S.p, S.q, lo, hi);
    double M[2][2], rad[2][2], scale = 0.0;
    for (int k = 0; k < 2; ++k)
        for (int d = 0; d < 2; ++d) {
            M[k][d] = 0.5 * (lo[k][d] + hi[k][d]);
            rad[k][d] = 0.5 * (hi[k][d] - lo[k][d]);
            scale = std::max(scale, std::fabs(M[k][d]));
        }
    const double det = M[0][0] * M[1][1] - M[0][1] * M[1][0];
    if (!(std::fabs(det) > 1e-12 * scale * scale) || !std::isfinite(det))
        return false;
    const double Mi[2][2] = {{M[1][1] / det, -M[0][1] / det}, {-M[1][0] / det, M[0][0] / det}};
    double F[2], Fs[2], Ft[2];
    eval2(nt, S.p, S.q, 0.5, 0.5, F, Fs, Ft);
    double row[2];
    for (int i = 0; i < 2; ++i) {
        const double a0 = std::fabs(Mi[i][0]), a1 = std::fabs(Mi[i][1]);
        const double r0 = a0 * rad[0][0] + a1 * rad[1][0], r1 = a0 * rad[0][1] + a1 * rad[1][1];
        row[i] = r0 + r1;
        if (!(row[i] <= kMaxContraction))
            return false;
        K->rho[i] = 0.5 * row[i];
        K->wrad[i] = (a0 + a1) * S.m;
        K->delta[i] = -(Mi[i][0] * F[0] + Mi[i][1] * F[1]);
        if (!std::isfinite(K->delta[i]) || !std::isfinite(K->wrad[i]))
            return false;
    }
    // The sine of the angle is |det J| / |S_s x S_t|, S - A being f1 n1 +
    // f2 n2 + f3 e with n1, n2, e orthonormal; over the box det J keeps
    // (1 - row0)(1 - row1) of det M at least, and |S_s|, |S_t| stay below
    // the largest of their partials' hulls.
    double ss = 0.0, tt = 0.0, sm = 0.0, tm = 0.0;
    for (int k = 0; k < 3; ++k) {
        const double a = std::max(std::fabs(lo[k][0]), std::fabs(hi[k][0]));
        const double b = std::max(std::fabs(lo[k][1]), std::fabs(hi[k][1]));
        const double am = 0.5 * (lo[k][0] + hi[k][0]), bm = 0.5 * (lo[k][1] + hi[k][1]);
        ss += a * a;
        tt += b * b;
        sm += am * am;
        tm += bm * bm;
        if (k == 2) {
            K->slope3[0] = a;
            K->slope3[1] = b;
        }
    }
    if ((1.0 - row[0]) * (1.0 - row[1]) * std::fabs(det) >= kMinBoxSine * std::sqrt(ss * tt))
        K->angle = Angle::clear;
    else if (std::max(row[0], row[1]) <= 0.25 && std::fabs(det) < kMinBoxSine * std::sqrt(sm * tm))
        K->angle = Angle::low; // nearly constant and too low
    else
        K->angle = Angle::unknown;
    return true;
}

// The four quarters of a net: (low s, low t), (high s, low t), (low s,
// high t), (high s, high t), by de Casteljau's halving.
void halve(const double *b, int p, double *left, double *right)
{
    double e[kOrd] = {0.0, 0.0, 0.0, 0.0};
    for (int i = 0; i <= p; ++i)
        e[i] = b[i];
    left[0] = e[0];
    right[p] = e[p];
    for (int r = 1; r <= p; ++r) {
        for (int i = 0; i <= p - r; ++i)
            e[i] = 0.5 * (e[i] + e[i + 1]);
        left[r] = e[0];
        right[p - r] = e[p - r];
    }
}

void quarters(const Net &in, int p, int q, Net *q0, Net *q1, Net *q2, Net *q3)
{
    for (int k = 0; k < 3; ++k) {
        double L[kOrd][kOrd], R[kOrd][kOrd]; // [i][j]
        for (int j = 0; j <= q; ++j) {
            double col[kOrd], l[kOrd], r[kOrd];
            for (int i = 0; i <= p; ++i)
                col[i] = in.c[k][i][j];
            halve(col, p, l, r);
            for (int i = 0; i <= p; ++i) {
                L[i][j] = l[i];
                R[i][j] = r[i];
            }
        }
        for (int i = 0; i <= p; ++i) {
            halve(L[i], q, q0->c[k][i], q2->c[k][i]);
            halve(R[i], q, q1->c[k][i], q3->c[k][i]);
        }
    }
}

// Whether (f1, f2) is one-to-one over the net's box: its Jacobian's hull
// stays within a contraction of its middle value.
bool one_to_one(const Net &nt, int p, int q)
{
    double lo[2][2], hi[2][2];
    for (int k = 0; k < 2; ++k) {
        double a = HUGE_VAL, b = -HUGE_VAL, c = HUGE_VAL, d = -HUGE_VAL;
        for (int i = 0; i <= p; ++i)
            for (int j = 0; j <= q; ++j) {
                if (i < p) {
                    const double x = p * (nt.c[k][i + 1][j] - nt.c[k][i][j]);
                    a = std::min(a, x);
                    b = std::max(b, x);
                }
                if (j < q) {
                    const double y = q * (nt.c[k][i][j + 1] - nt.c[k][i][j]);
                    c = std::min(c, y);
                    d = std::max(d, y);
                }
            }
        lo[k][0] = a;
        hi[k][0] = b;
        lo[k][1] = c;
        hi[k][1] = d;
    }
    double M[2][2], rad[2][2], scale = 0.0;
    for (int k = 0; k < 2; ++k)
        for (int d = 0; d < 2; ++d) {
            M[k][d] = 0.5 * (lo[k][d] + hi[k][d]);
            rad[k][d] = 0.5 * (hi[k][d] - lo[k][d]);
            scale = std::max(scale, std::fabs(M[k][d]));
        }
    const double det = M[0][0] * M[1][1] - M[0][1] * M[1][0];
    if (!(std::fabs(det) > 1e-12 * scale * scale) || !std::isfinite(det))
        return false;
    const double Mi[2][2] = {{M[1][1] / det, -M[0][1] / det}, {-M[1][0] / det, M[0][0] / det}};
    for (int i = 0; i < 2; ++i) {
        const double a0 = std::fabs(Mi[i][0]), a1 = std::fabs(Mi[i][1]);
        if (!(a0 * (rad[0][0] + rad[0][1]) + a1 * (rad[1][0] + rad[1][1]) <= kMaxContraction))
            return false;
    }
    return true;
}

// Newton's iteration for f1 = f2 = 0 from x (the net's own coordinates);
// true when it settles within half a box width of the box.
bool newton(const Net &nt, const Search &S, double x[2])
{
    for (int it = 0; it < 40; ++it) {
        double F[2], Fs[2], Ft[2];
        eval2(nt, S.p, S.q, x[0], x[1], F, Fs, Ft);
        const double det = Fs[0] * Ft[1] - Ft[0] * Fs[1];
        if (!(det != 0.0) || !std::isfinite(det))
            return false;
        const double ds = -(Ft[1] * F[0] - Ft[0] * F[1]) / det, dt = -(Fs[0] * F[1] - Fs[1] * F[0]) / det;
        x[0] += ds;
        x[1] += dt;
        if (!(std::fabs(x[0] - 0.5) <= 1.0 && std::fabs(x[1] - 0.5) <= 1.0))
            return false;
        if (std::fabs(ds) <= 1e-14 && std::fabs(dt) <= 1e-14)
            return true;
    }
    return false;
}

// What a span's search reports of a box where the surface comes within m
// of the line: the range [dlo, dhi] of the distances along the segment of
// its points there, and when the box holds a root, the root (s, t) in the
// span's [0, 1]^2 and its distance d.
struct Approach {
    double dlo, dhi;
    bool root;
    double s, t, d;
};

// Every box of the span where the surface comes within m of the line,
// passed to seen(approach), which answers 1 to take it, -1 to have it
// halved and seen again in smaller parts, 0 to give up; false then, or when
// such a box could not be told apart from a grazing pass, a singular point
// or a rim of the surface (rim: the span's sides s = 0, s = 1, t = 0, t = 1
// that are the surface's border), or the budget ran out.  The surface is
// one-to-one over each box reported, meets the line at a clear angle there
// and holds the root reported or none.
template <typename Seen> bool search_span(const Net &span, Search &S, const bool rim[4], Seen seen)
{
    struct Item {
        Box Q;
        Net net;
    };
    Item stack[kStack];
    int sp = 0;
    stack[sp].Q = {0.0, 1.0, 0.0, 1.0, 0};
    stack[sp++].net = span;
    while (sp > 0) {
        --sp;
        const Box Q = stack[sp].Q;
        const Net &nq = stack[sp].net;
        if (++S.visits > kMaxVisits)
            return false;
        if (culled(nq, S))
            continue;
        Krawczyk K;
        if (krawczyk(nq, S, &K)) {
            // Where within Q the surface comes within m of the line.
            const double a0 = std::max(0.0, K.lo(0, true)), a1 = std::min(1.0, K.hi(0, true));
            const double b0 = std::max(0.0, K.lo(1, true)), b1 = std::min(1.0, K.hi(1, true));
            if (!(a0 <= a1 && b0 <= b1))
                continue;
            if (K.angle == Angle::low)
                return false; // a grazing pass
            const Box near = map_box(Q, a0, a1, b0, b1);
            const bool at_rim = (rim[0] && near.s0 <= 0.0) || (rim[1] && near.s1 >= 1.0) ||
                                (rim[2] && near.t0 <= 0.0) || (rim[3] && near.t1 >= 1.0);
            int verdict = -1; // -1: halve, a few times at most; -2: halve
            if (K.angle == Angle::clear && !at_rim) {
                // Near the surface's border or at an angle not known to be
                // clear, smaller boxes may tell.
                // f3 over `near` by its slopes from the middle.
                Approach ap{};
                const double d = value3(nq, S.p, S.q, 0.5 * (a0 + a1), 0.5 * (b0 + b1));
                const double spread = (K.slope3[0] * (a1 - a0) + K.slope3[1] * (b1 - b0)) * (0.5 + 1e-9) + 1e-12 * S.L;
                ap.dlo = d - spread;
                ap.dhi = d + spread;
                if (ap.dhi < -S.m || ap.dlo > S.L + S.m)
                    continue; // beyond the segment's ends
                const bool rootless = K.lo(0, false) > 1.0 || K.hi(0, false) < 0.0 || K.lo(1, false) > 1.0 ||
                                      K.hi(1, false) < 0.0;
                double x[2] = {0.5 + K.delta[0], 0.5 + K.delta[1]};
                const double slack = 1e-12;
                if (rootless) {
                    verdict = seen(ap);
                } else if (!newton(nq, S, x)) {
                    verdict = -2;
                } else if (x[0] >= -slack && x[0] <= 1.0 + slack && x[1] >= -slack && x[1] <= 1.0 + slack) {
                    // The box's root: the one Newton's iteration settles on.
                    x[0] = std::min(1.0, std::max(0.0, x[0]));
                    x[1] = std::min(1.0, std::max(0.0, x[1]));
                    ap.root = true;
                    ap.s = Q.s0 + x[0] * (Q.s1 - Q.s0);
                    ap.t = Q.t0 + x[1] * (Q.t1 - Q.t0);
                    ap.d = value3(nq, S.p, S.q, x[0], x[1]);
                    verdict = std::isfinite(ap.d) ? seen(ap) : 0;
                } else {
                    // A root beyond Q: when (f1, f2) is one-to-one over a
                    // box holding both, it is that box's only root and Q
                    // has none.
                    Net wide;
                    restrict12(nq, S.p, S.q, std::min(0.0, x[0]), std::max(1.0, x[0]), std::min(0.0, x[1]),
                               std::max(1.0, x[1]), &wide);
                    verdict = one_to_one(wide, S.p, S.q) ? seen(ap) : -2;
                }
            }
            if (verdict == 0 || (verdict == -1 && Q.depth >= kMaxRefine))
                return false;
            if (verdict > 0)
                continue;
        }
        if (Q.depth >= kMaxDepth || sp + 4 > kStack)
            return false;
        // The quarters go where Q's own net lies: copied out first.
        const Net parent = nq;
        const double sm = 0.5 * (Q.s0 + Q.s1), tm = 0.5 * (Q.t0 + Q.t1);
        const int dp = Q.depth + 1;
        stack[sp].Q = {Q.s0, sm, Q.t0, tm, dp};
        stack[sp + 1].Q = {sm, Q.s1, Q.t0, tm, dp};
        stack[sp + 2].Q = {Q.s0, sm, tm, Q.t1, dp};
        stack[sp + 3].Q = {sm, Q.s1, tm, Q.t1, dp};
        quarters(parent, S.p, S.q, &stack[sp].net, &stack[sp + 1].net, &stack[sp + 2].net, &stack[sp + 3].net);
        sp += 4;
    }
    return true;
}

// A root on the surface: its parameters, its distance along the segment,
// whether it is the segment's end.
struct Root {
    double u, v, d;
    bool at_end;
    double knots[4]; // its span's sides u0, u1, v0, v1 inside the domain; NaN at a rim
};

} // namespace

namespace ks {

ClosedForm polynomial_segment_crossings(const double A[3], const double B[3], ks_face *face, double tol,
                                        SegmentCrossing out[kPolynomialCrossingsMax], int *n)
{
    *n = 0;
    ks_surface *s = face ? face->srf : nullptr;
    if (!s || s->dim != 3 || s->ratu || s->ratv || s->mu < 1 || s->mv < 1 || s->mu > kMaxDeg ||
        s->mv > kMaxDeg || !s->node0 || !std::isfinite(tol))
        return ClosedForm::unsure;
    const double m = crossing_margin(face, tol);
    if (!(m >= 0.0))
        return ClosedForm::unsure;
    const double D[3] = {B[0] - A[0], B[1] - A[1], B[2] - A[2]};
    const double L = std::sqrt(dot(D, D));
    if (!std::isfinite(m) || !(L > 0.0) || !std::isfinite(L))
        return ClosedForm::unsure;
    // The segment's unit direction e and two unit normals across it.
    const double e[3] = {D[0] / L, D[1] / L, D[2] / L};
    int k = 0;
    for (int i = 1; i < 3; ++i)
        if (std::fabs(e[i]) < std::fabs(e[k]))
            k = i;
    double n1[3] = {0.0, 0.0, 0.0}, n2[3];
    n1[k] = 1.0;
    {
        const double c = dot(n1, e);
        for (int i = 0; i < 3; ++i)
            n1[i] -= c * e[i];
        const double l = std::sqrt(dot(n1, n1));
        for (double &x : n1)
            x /= l;
    }
    n2[0] = e[1] * n1[2] - e[2] * n1[1];
    n2[1] = e[2] * n1[0] - e[0] * n1[2];
    n2[2] = e[0] * n1[1] - e[1] * n1[0];

    Grid G;
    if (!read_grid(s, A, n1, n2, e, &G))
        return ClosedForm::unsure;
    Search S{G.p, G.q, m, L};
    SpanMatrices *mu = span_matrices(memo_u, G.ku, G.nku, G.p), *mv = span_matrices(memo_v, G.kv, G.nkv, G.q);
    Root roots[kMaxRoots];
    int nroots = 0;
    // Approaches without a root of their own near the segment's end: their
    // root is the end's, which must then be found.
    bool end_touched = false;
    bool sure = true;
    for (int c = G.c0; c + 1 < G.nku && c - G.c0 + G.p < G.ncu && sure; ++c) {
        const double u0 = G.ku[c], u1 = G.ku[c + 1];
        if (!(u1 > u0) || u0 < G.dom[0] || u1 > G.dom[2])
            continue;
        const int ci = c - G.c0;
        // Each row's range of f1, f2, f3 over the p + 1 control points of
        // this span column.
        double wlo[kMaxCtrl][3], whi[kMaxCtrl][3];
        for (int j = 0; j < G.ncv; ++j)
            for (int f = 0; f < 3; ++f) {
                double a = G.g[ci][j][f], b = a;
                for (int i = 1; i <= G.p; ++i) {
                    a = std::min(a, G.g[ci + i][j][f]);
                    b = std::max(b, G.g[ci + i][j][f]);
                }
                wlo[j][f] = a;
                whi[j][f] = b;
            }
        for (int r = G.r0; r + 1 < G.nkv && r - G.r0 + G.q < G.ncv && sure; ++r) {
            const double v0 = G.kv[r], v1 = G.kv[r + 1];
            if (!(v1 > v0) || v0 < G.dom[1] || v1 > G.dom[3])
                continue;
            const int ri = r - G.r0;
            // The span's control points against the line and the ends.
            double lo[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, hi[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
            for (int j = 0; j <= G.q; ++j)
                for (int f = 0; f < 3; ++f) {
                    lo[f] = std::min(lo[f], wlo[ri + j][f]);
                    hi[f] = std::max(hi[f], whi[ri + j][f]);
                }
            if (lo[0] > m || hi[0] < -m || lo[1] > m || hi[1] < -m || hi[2] < -m || lo[2] > L + m)
                continue;
            // Its Bezier net, function by function, each first held against
            // the line (or the segment's ends) by its own hull.
            const double(*Cu)[kOrd] = span_matrix(mu, c);
            const double(*Cv)[kOrd] = span_matrix(mv, r);
            Net span;
            bool clear = false;
            for (int f = 0; f < 3 && !clear; ++f) {
                double flo = HUGE_VAL, fhi = -HUGE_VAL;
                for (int a = 0; a <= G.p; ++a) {
                    double row[kOrd];
                    for (int j = 0; j <= G.q; ++j) {
                        double acc = 0.0;
                        for (int i = 0; i <= G.p; ++i)
                            acc += Cu[a][i] * G.g[ci + i][ri + j][f];
                        row[j] = acc;
                    }
                    for (int b = 0; b <= G.q; ++b) {
                        double acc = 0.0;
                        for (int j = 0; j <= G.q; ++j)
                            acc += Cv[b][j] * row[j];
                        span.c[f][a][b] = acc;
                        flo = std::min(flo, acc);
                        fhi = std::max(fhi, acc);
                    }
                }
                clear = f < 2 ? flo > m || fhi < -m : fhi < -m || flo > L + m;
            }
            if (clear)
                continue;
            const bool rim[4] = {u0 <= G.dom[0], u1 >= G.dom[2], v0 <= G.dom[1], v1 >= G.dom[3]};
            sure = search_span(span, S, rim, [&](const Approach &ap) {
                // Near the segment's start: the general road may see a
                // crossing at the start or just before it.
                // Smaller boxes may keep it apart.
                if (!(ap.dlo > m))
                    return -1;
                const bool at_end = !(ap.dhi < L - m);
                if (!ap.root) {
                    end_touched = end_touched || at_end;
                    return 1;
                }
                // Near the end only a crossing at the end itself: the end
                // on the surface.
                if (at_end && !(std::fabs(ap.d - L) <= 1e-3 * KS_tol_dist))
                    return -1;
                const Root r{u0 + ap.s * (u1 - u0),
                             v0 + ap.t * (v1 - v0),
                             at_end ? L : ap.d,
                             at_end,
                             {rim[0] ? NAN : u0, rim[1] ? NAN : u1, rim[2] ? NAN : v0, rim[3] ? NAN : v1}};
                // The same root seen from a neighbouring box or span.
                for (int i = 0; i < nroots; ++i)
                    if (std::fabs(roots[i].d - r.d) <= 1e-9 * std::max(1.0, L) &&
                        std::fabs(roots[i].u - r.u) <= 1e-9 * (G.dom[2] - G.dom[0]) &&
                        std::fabs(roots[i].v - r.v) <= 1e-9 * (G.dom[3] - G.dom[1]))
                        return 1;
                if (nroots >= kMaxRoots)
                    return 0;
                roots[nroots++] = r;
                return 1;
            });
        }
    }
    if (!sure)
        return ClosedForm::unsure;
    std::sort(roots, roots + nroots, [](const Root &a, const Root &b) { return a.d < b.d; });
    if (end_touched && !(nroots > 0 && roots[nroots - 1].at_end))
        return ClosedForm::unsure;
    for (int i = 1; i < nroots; ++i)
        if (roots[i].d - roots[i - 1].d <= 10.0 * m)
            return ClosedForm::unsure; // two crossings close together
    ks_ob *so = reinterpret_cast<ks_ob *>(s);
    const double near_line = 1e-9 * std::max({1.0, L, std::fabs(A[0]), std::fabs(A[1]), std::fabs(A[2])});
    for (int i = 0; i < nroots; ++i) {
        const Root &r = roots[i];
        double X[3], P[3], N[3];
        for (int c = 0; c < 3; ++c)
            X[c] = r.at_end ? B[c] : A[c] + r.d * e[c];
        // On the line by the surface's own evaluation, at a clear angle.
        double Su[3], Sv[3];
        if (ks_eval2_1normal(r.u, r.v, so, 1, P, Su, Sv, N) != 0)
            return ClosedForm::unsure;
        // Near a knot line the general road may part one crossing in two,
        // one on either span.
        const double su = std::sqrt(dot(Su, Su)), sv = std::sqrt(dot(Sv, Sv));
        for (int k = 0; k < 4; ++k)
            if (std::fabs((k < 2 ? r.u : r.v) - r.knots[k]) * (k < 2 ? su : sv) <= 2.0 * m)
                return ClosedForm::unsure;
        const double dx = P[0] - X[0], dy = P[1] - X[1], dz = P[2] - X[2];
        if (!(std::sqrt(dx * dx + dy * dy + dz * dz) <= near_line))
            return ClosedForm::unsure;
        double sn = dot(N, e);
        if (!(std::fabs(sn) >= kMinSine * std::sqrt(dot(N, N))))
            return ClosedForm::unsure;
        if (!clear_of_edges(face, r.u, r.v, X, 2.0 * m))
            return ClosedForm::unsure;
        int flag = 0;
        const int in = ks_bnd_active(r.u, r.v, face->ob, &flag);
        if (flag != 0 || in < 0)
            return ClosedForm::unsure;
        if (in == 0)
            continue;
        if (*n >= kPolynomialCrossingsMax)
            return ClosedForm::unsure;
        if (face->flipnorm)
            sn = -sn;
        SegmentCrossing &o = out[(*n)++];
        for (int c = 0; c < 3; ++c)
            o.X[c] = X[c];
        o.side_in = sn < 0.0 ? 1 : -1;
        o.at_end = r.at_end;
    }
    return *n > 0 ? ClosedForm::found : ClosedForm::none;
}

} // namespace ks
