#include "curve/analysis/spline_algebra.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "curve/forms/degree_elevation.h"
#include "eval/span_conversion.h"
#include "eval/spline_rational.h"
#include "curve/records/spline_records.h"
#include "curve/editing/spline_split.h"
#include "eval/curve_eval.h"
#include "core/hooks.h"
#include "core/scratch_internal.h"
#include "object/model/temp_pools.h"
#include "core/tolerance.h"
#include "object/point/box.h"
#include "object/curve/curve_predicates.h"
#include "object/model/generic.h"

namespace {

// Degrees of products are bounded so that scratch sizes stay in int range
// and the binomial table covers them.
const int kMaxDegree = 32;

bool is_fin(double x) { return std::isfinite(x); }

void drop(ks_spline **bs)
{
    if (bs && *bs)
        ks_delete(reinterpret_cast<ks_ob **>(bs));
}

void drop_chain(ks_spline **bs)
{
    ks_spline *s = bs ? *bs : nullptr;
    while (s) {
        ks_spline *next = s->next;
        s->next = s->prev = nullptr;
        if (next)
            next->prev = nullptr;
        ks_delete(reinterpret_cast<ks_ob **>(&s));
        s = next;
    }
    if (bs)
        *bs = nullptr;
}

ks_cnode *first_node(const ks_spline *bs)
{
    ks_cnode *c = bs->node0;
    while (c->prev)
        c = c->prev;
    return c;
}

// A spline this module can read: a complete chain of n + 2m - 1 nodes with
// finite, non-decreasing knots, finite control values from node0 on, a
// domain of positive length and no zero weight at node0.
bool usable(const ks_spline *bs)
{
    if (!bs || bs->id != KS_SPLINE_ID || !bs->node0 || !bs->noden || bs->dim < 1 || bs->m < 1 ||
        bs->n < 1 || bs->m > kMaxDegree || (bs->rat != 0 && bs->rat != 1 && bs->rat != -1))
        return false;
    const long long total = static_cast<long long>(bs->n) + 2LL * bs->m - 1;
    const int dimh = KS_BS_DIMH(bs);
    long long k = 0;
    bool seen0 = false, seenn = false;
    double last = 0.0;
    for (const ks_cnode *c = first_node(bs); c; c = c->next, ++k) {
        if (k >= total || !c->t || !is_fin(*c->t) || (k > 0 && *c->t < last))
            return false;
        last = *c->t;
        if (c == bs->node0)
            seen0 = true;
        if (c == bs->noden) {
            if (!seen0)
                return false;
            seenn = true;
        }
        if (seen0) {
            if (!c->Pw)
                return false;
            for (int e = 0; e < dimh; ++e)
                if (!is_fin(c->Pw[e]))
                    return false;
        }
    }
    return k == total && seenn && *bs->node0->t < *bs->noden->t;
}

int cp_count(const ks_spline *bs) { return bs->n + bs->m; }

// The homogeneous form of one stored point: dim coordinates (times the
// weight for rat 1) and the weight (1 for a plain spline) in H[dim].
void hom_point(const ks_spline *bs, const double *Pw, double *H)
{
    const int d = bs->dim;
    const double w = bs->rat ? Pw[d] : 1.0;
    for (int e = 0; e < d; ++e)
        H[e] = bs->rat == 1 ? Pw[e] * w : Pw[e];
    H[d] = w;
}

// A spline of degree m with n spans from its stored knots K (n + 2m - 1
// values, equal neighbours sharing one double) and its n + m points P in
// storage form; null links, cursor on node0.
ks_spline *build(int dim, int rat, int m, int n, int form, const double *K, const double *P)
{
    ks_spline *bs = ks_bld_bs_kn(dim, nullptr, nullptr, 0, m, n, rat, form, 0);
    if (!bs)
        return nullptr;
    bs->next = bs->prev = nullptr;
    const int dimh = KS_BS_DIMH(bs);
    double *run = nullptr;
    int j = 0;
    for (ks_cnode *c = first_node(bs); c; c = c->next, ++j) {
        if (run && K[j] == *run) {
            c->t = run;
        } else {
            run = ks_cnode_bld_t(c, K[j]);
            if (!run) {
                drop(&bs);
                return nullptr;
            }
        }
    }
    int i = 0;
    for (ks_cnode *c = bs->node0; c; c = c->next, ++i)
        std::memcpy(c->Pw, P + static_cast<size_t>(i) * static_cast<size_t>(dimh),
                    sizeof(double) * static_cast<size_t>(dimh));
    bs->node = bs->node0;
    return bs;
}

// A new spline on bs's knots with the given dim and rat, null links.
ks_spline *on_knots(ks_spline *bs, int dim, int rat, int form)
{
    ks_spline *r = ks_bld_bskn(bs, dim, nullptr, nullptr, 0, rat, form, 0.0);
    if (r)
        r->next = r->prev = nullptr;
    return r;
}

// Finishes a result: derived flags, links nulled.
ks_spline *finish(ks_spline *r)
{
    if (!r)
        return nullptr;
    ks_set_flags_bs(r);
    r->next = r->prev = nullptr;
    return r;
}

// A copy of bs with null links.
ks_spline *copy_of(ks_spline *bs)
{
    ks_spline *c = ks_bs_copy(bs, nullptr, nullptr);
    if (c)
        c->next = c->prev = nullptr;
    return c;
}

// A copy with its point values changed by op(in, out, i) on every control
// point; weights copied.
template <class Op> ks_spline *map_points(ks_spline *bs, int dim, int rat, Op op)
{
    ks_spline *r = on_knots(bs, dim, rat, bs->form);
    if (!r)
        return nullptr;
    ks_cnode *c = bs->node0;
    for (ks_cnode *d = r->node0; c && d; c = c->next, d = d->next) {
        if (rat && bs->rat)
            d->Pw[dim] = c->Pw[bs->dim];
        op(c->Pw, d->Pw);
    }
    return finish(r);
}

// ------------------------------------------------ sign of a scalar spline

// Bezier pieces of a scalar polynomial are halved at most this often while
// its sign is sought, and at most kSignBudget pieces are looked at per span:
// beyond that it comes within rounding of zero.
const int kSignDepth = 64;
const int kSignBudget = 4096;

// The sign of the polynomial with Bezier coefficients c[0 .. m] over its
// interval: 1 or -1 when it stays beyond thr there, 0 when it vanishes,
// changes sign or comes within thr of zero.  Halves the interval until each
// piece's coefficients share the sign (the polynomial lies in their hull)
// or a piece shows the zero.  work holds (kSignDepth + 2) * (m + 1) doubles;
// c is not changed.
int bezier_sign(const double *c, int m, double thr, double *work)
{
    const int w = m + 1;
    int depth[kSignDepth + 2];
    std::memcpy(work, c, sizeof(double) * static_cast<size_t>(w));
    depth[0] = 0;
    int top = 0, sign = 0, budget = kSignBudget;
    while (top >= 0) {
        double *p = work + static_cast<size_t>(top) * static_cast<size_t>(w);
        if (--budget < 0)
            return 0;
        // The end coefficients are the polynomial's values at the piece's
        // ends.
        if (!(std::fabs(p[0]) > thr) || !(std::fabs(p[m]) > thr) || (p[0] > 0.0) != (p[m] > 0.0))
            return 0;
        const int s = p[0] > 0.0 ? 1 : -1;
        if (sign != 0 && s != sign)
            return 0;
        sign = s;
        bool settled = true;
        for (int i = 1; i < m && settled; ++i)
            settled = s * p[i] > thr;
        if (settled) {
            --top;
            continue;
        }
        if (depth[top] >= kSignDepth)
            return 0;
        // de Casteljau at the middle: the left half into the next slot, the
        // right half in place; the left is looked at first.
        double *L = p + w;
        L[0] = p[0];
        for (int r = 1; r <= m; ++r) {
            for (int i = 0; i + r <= m; ++i)
                p[i] = 0.5 * (p[i] + p[i + 1]);
            L[r] = p[0];
        }
        depth[top + 1] = ++depth[top];
        ++top;
    }
    return sign;
}

// The sign of the numerator of the scalar spline bs (its first coordinate
// in homogeneous form, which vanishes exactly where the function does) over
// the domain: 1 or -1 when it keeps that strict sign, 0 when it vanishes or
// changes sign there or comes within rounding of zero (64 machine epsilons
// of its largest control value), -2 when the scratch cannot be had.
int numerator_sign(const ks_spline *bs)
{
    const int m = bs->m, n = bs->n;
    double H[2];
    double scale = 0.0;
    for (const ks_cnode *c = bs->node0; c; c = c->next) {
        hom_point(bs, c->Pw, H);
        scale = std::fmax(scale, std::fabs(H[0]));
    }
    const double thr = 64.0 * KS_tol_mach * scale;
    // The function lies in the hull of its control values over the whole
    // domain: one strict sign among them settles it.
    hom_point(bs, bs->node0->Pw, H);
    int all = H[0] > thr ? 1 : (H[0] < -thr ? -1 : 0);
    for (const ks_cnode *c = bs->node0; c && all != 0; c = c->next) {
        hom_point(bs, c->Pw, H);
        if (!(all * H[0] > thr))
            all = 0;
    }
    if (all != 0)
        return all;
    if (!(scale > 0.0))
        return 0;

    const long long knots = static_cast<long long>(n) + 2LL * m - 1;
    const long long points = static_cast<long long>(n) + m;
    const long long pieces = static_cast<long long>(kSignDepth + 2) * (m + 1);
    const long long total = knots + points + pieces + (m + 1);
    if (total > INT32_MAX / 2)
        return -2;
    ks::scratch<256> work(static_cast<int>(total));
    if (!work)
        return -2;
    double *K = work.get(), *X = K + knots, *B = X + points, *stack = B + (m + 1);
    {
        long long k = 0;
        for (const ks_cnode *c = first_node(bs); c; c = c->next)
            K[k++] = *c->t;
        k = 0;
        for (const ks_cnode *c = bs->node0; c; c = c->next) {
            hom_point(bs, c->Pw, H);
            X[k++] = H[0];
        }
    }

    // Span by span: the Bezier coefficients of span [u(j), u(j+1)] are the
    // blossoms at (a, .., a, b, .., b), evaluated by de Boor's scheme on the
    // span's m + 1 control values; knot s of the standard vector is K[s - 1].
    int sign = 0;
    double *d = stack; // m + 1 doubles of the first slot, free until used
    for (int j = m; j < m + n; ++j) {
        const double a = K[j - 1], b = K[j];
        if (!(b > a))
            continue;
        for (int k = 0; k <= m; ++k) {
            for (int i = 0; i <= m; ++i)
                d[i] = X[j - m + i];
            for (int r = 1; r <= m; ++r) {
                const double x = r <= m - k ? a : b;
                for (int i = j; i >= j - m + r; --i) {
                    const double lo = K[i - 1], hi = K[i + m - r];
                    const double alpha = (x - lo) / (hi - lo);
                    d[i - (j - m)] = (1.0 - alpha) * d[i - 1 - (j - m)] + alpha * d[i - (j - m)];
                }
            }
            B[k] = d[m];
        }
        const int s = bezier_sign(B, m, thr, stack);
        if (s == 0 || (sign != 0 && s != sign))
            return 0;
        sign = s;
    }
    return sign;
}

double binom(int n, int k)
{
    double b = 1.0;
    for (int i = 1; i <= k; ++i)
        b = b * (n - k + i) / i;
    return b;
}

// ------------------------------------------------------ product kernels

struct Product {
    int kind;
    ks_bs_pt_fn fn;
    void *data;
    int dimA, dimB, dimR;
    bool rat;
};

// out (dimR) += f * (PA op PB); PA, PB homogeneous coordinates.
void accumulate(const Product &pr, const double *PA, const double *PB, double f, double *tmp,
                double *out)
{
    switch (pr.kind) {
    case 0:
        pr.fn(PA, PB, pr.data, tmp);
        for (int e = 0; e < pr.dimR; ++e)
            out[e] += f * tmp[e];
        break;
    case 1:
        for (int e = 0; e < pr.dimR; ++e)
            out[e] += f * PA[0] * PB[e];
        break;
    case 2: {
        double s = 0.0;
        for (int e = 0; e < pr.dimA; ++e)
            s += PA[e] * PB[e];
        out[0] += f * s;
        break;
    }
    case 3:
        out[0] += f * (PA[1] * PB[2] - PA[2] * PB[1]);
        out[1] += f * (PA[2] * PB[0] - PA[0] * PB[2]);
        out[2] += f * (PA[0] * PB[1] - PA[1] * PB[0]);
        break;
    default:
        for (int e = 0; e < pr.dimR; ++e)
            out[e] += f * PA[e] * PB[e];
        break;
    }
}

// Bezier product of two pieces: a (p + 1 homogeneous points of dimA + 1
// doubles), b (q + 1 of dimB + 1) into out (p + q + 1 points of dimR + 1
// doubles when rational, else dimR).  Answers false when a value is not
// finite.
bool bez_product(const Product &pr, int p, const double *a, int q, const double *b, double *tmp,
                 double *out)
{
    const int sa = pr.dimA + 1, sb = pr.dimB + 1, sr = pr.dimR + (pr.rat ? 1 : 0);
    for (int k = 0; k <= p + q; ++k) {
        double *R = out + static_cast<size_t>(k) * static_cast<size_t>(sr);
        for (int e = 0; e < sr; ++e)
            R[e] = 0.0;
        const double bk = binom(p + q, k);
        for (int i = k - q > 0 ? k - q : 0; i <= p && i <= k; ++i) {
            const int j = k - i;
            const double f = binom(p, i) * binom(q, j) / bk;
            const double *A = a + static_cast<size_t>(i) * static_cast<size_t>(sa);
            const double *B = b + static_cast<size_t>(j) * static_cast<size_t>(sb);
            accumulate(pr, A, B, f, tmp, R);
            if (pr.rat)
                R[pr.dimR] += f * A[pr.dimA] * B[pr.dimB];
        }
        for (int e = 0; e < sr; ++e)
            if (!is_fin(R[e]))
                return false;
    }
    return true;
}

// The Bezier points of bs restricted to [x0, x1] inside the non-empty span
// starting at node c, homogeneous (dim + 1 doubles each, weight 1 for a
// plain spline), into out.  bs's cursor is restored.
bool piece(ks_spline *bs, ks_cnode *c, double x0, double x1, double *out)
{
    ks_cnode *keep = bs->node;
    bs->node = c;
    ks_spline *bez = ks_bs_sp_to_Bez(bs, nullptr);
    bs->node = keep;
    if (!bez)
        return false;
    if (bez->rat == 1)
        ks_bs_to_hom(bez);
    const double a = *c->t, b = *c->next->t;
    if (x0 > a)
        ks_Bez01_spl_r(bez, (x0 - a) / (b - a));
    if (x1 < b)
        ks_Bez01_spl_l(bez, (x1 - x0) / (b - x0));
    const int d = bs->dim;
    int i = 0;
    bool ok = true;
    for (ks_cnode *n = bez->node0; n && i <= bs->m; n = n->next, ++i) {
        double *H = out + static_cast<size_t>(i) * static_cast<size_t>(d + 1);
        for (int e = 0; e < d; ++e)
            H[e] = n->Pw[e];
        H[d] = bez->rat ? n->Pw[d] : 1.0;
        for (int e = 0; e <= d; ++e)
            ok = ok && is_fin(H[e]);
    }
    ks_Bez_ret(&bez);
    return ok && i == bs->m + 1;
}

// Distinct knots of bs within its domain, mapped by (t - t0) * s, into out;
// their count.
int breaks(const ks_spline *bs, double t0, double s, double *out)
{
    int k = 0;
    for (ks_cnode *c = bs->node0;; c = c->next) {
        if (c == bs->node0 || *c->t != *c->prev->t)
            out[k++] = (*c->t - t0) * s;
        if (c == bs->noden)
            break;
    }
    return k;
}

// The start node of the non-empty span of bs holding x (the last one for
// x at the end).
ks_cnode *span_at(const ks_spline *bs, double x)
{
    ks_cnode *found = bs->node0;
    for (ks_cnode *c = bs->node0; c != bs->noden; c = c->next)
        if (*c->t != *c->next->t) {
            found = c;
            if (x < *c->next->t)
                break;
        }
    return found;
}

bool one_bez_span(const ks_spline *bs)
{
    if (bs->n != 1)
        return false;
    for (const ks_cnode *c = bs->node0->prev; c; c = c->prev)
        if (*c->t != *bs->node0->t)
            return false;
    for (const ks_cnode *c = bs->noden->next; c; c = c->next)
        if (*c->t != *bs->noden->t)
            return false;
    return true;
}

bool product_dims(int kind, ks_bs_pt_fn fn, int count, int dA, int dB, int *dR)
{
    switch (kind) {
    case 0:
        if (!fn || count < 1)
            return false;
        *dR = count;
        return true;
    case 1:
        if (dA != 1)
            return false;
        *dR = dB;
        return true;
    case 2:
        *dR = 1;
        return dA == dB;
    case 3:
        *dR = 3;
        return dA == 3 && dB == 3;
    case 4:
        *dR = dA;
        return dA == dB;
    default:
        return false;
    }
}

// The product of two one-span Bezier splines in one pool spline.
ks_spline *mult_bez(ks_spline *A, ks_spline *B, const Product &pr)
{
    const int p = A->m, q = B->m;
    double a0 = *A->node0->t, a1 = *A->noden->t;
    double lo = a0, hi = a1;
    if (A->ctype == KS_BEZIER01 || B->ctype == KS_BEZIER01 || a0 != *B->node0->t ||
        a1 != *B->noden->t) {
        lo = 0.0;
        hi = 1.0;
    }
    ks::scratch<64> a((p + 1) * (pr.dimA + 1)), b((q + 1) * (pr.dimB + 1));
    ks::scratch<64> out((p + q + 1) * (pr.dimR + 1));
    ks::scratch<16> tmp(pr.dimR);
    if (!a || !b || !out || !tmp)
        return nullptr;
    int i = 0;
    for (ks_cnode *c = A->node0; c && i <= p; c = c->next, ++i)
        hom_point(A, c->Pw, a.get() + i * (pr.dimA + 1));
    i = 0;
    for (ks_cnode *c = B->node0; c && i <= q; c = c->next, ++i)
        hom_point(B, c->Pw, b.get() + i * (pr.dimB + 1));
    if (!bez_product(pr, p, a.get(), q, b.get(), tmp.get(), out.get()))
        return nullptr;
    ks_spline *r = ks_Bez_get(p + q, pr.rat ? -1 : 0, KS_BEZIER, pr.dimR);
    if (!r)
        return nullptr;
    const int sr = pr.dimR + (pr.rat ? 1 : 0);
    i = 0;
    for (ks_cnode *c = r->node0; c; c = c->next, ++i)
        std::memcpy(c->Pw, out.get() + i * sr, sizeof(double) * static_cast<size_t>(sr));
    *r->node0->t = lo;
    *r->noden->t = hi;
    r->form = -2;
    if (r->box) {
        ks_mmbox *box = r->box;
        r->box = nullptr;
        ks_ret_box(&box, pr.dimR);
    }
    return finish(r);
}

// The parameter maps and the union of the breaks of A and B (values within
// the knot tolerance merged, A's kept; the ends are A's).  Both domains are
// read on [0, 1] when they differ.
struct Common {
    double sa = 1.0, sb = 1.0, za = 0.0, zb = 0.0;
    int spans = 0;
    ks::scratch<64> u;
    Common(ks_spline *A, ks_spline *B) : u(A->n + B->n + 2)
    {
        const double a0 = *A->node0->t, a1 = *A->noden->t;
        const double b0 = *B->node0->t, b1 = *B->noden->t;
        if (a0 != b0 || a1 != b1) {
            sa = 1.0 / (a1 - a0);
            sb = 1.0 / (b1 - b0);
            za = a0;
            zb = b0;
        }
        ks::scratch<64> ka(A->n + 1), kb(B->n + 1);
        if (!u || !ka || !kb)
            return;
        const int ca = breaks(A, za, sa, ka.get()), cb = breaks(B, zb, sb, kb.get());
        const double eps = KS_tol_knot;
        double *U = u.get();
        int k = 0, i = 0, j = 0;
        while (i < ca || j < cb) {
            double v;
            if (j >= cb || (i < ca && ka.get()[i] <= kb.get()[j] + eps)) {
                v = ka.get()[i];
                if (j < cb && std::fabs(kb.get()[j] - v) <= eps)
                    ++j;
                ++i;
            } else {
                v = kb.get()[j++];
            }
            if (k == 0 || v > U[k - 1] + eps)
                U[k++] = v;
        }
        if (k < 2)
            return;
        U[0] = ka.get()[0];
        U[k - 1] = ka.get()[ca - 1];
        spans = k - 1;
    }
    // The homogeneous Bezier points of A and B on common span s.
    bool pieces(ks_spline *A, ks_spline *B, int s, double *pa, double *pb)
    {
        const double x0 = u.get()[s], x1 = u.get()[s + 1];
        const double ax0 = x0 / sa + za, ax1 = x1 / sa + za;
        const double bx0 = x0 / sb + zb, bx1 = x1 / sb + zb;
        return piece(A, span_at(A, 0.5 * (ax0 + ax1)), ax0, ax1, pa) &&
               piece(B, span_at(B, 0.5 * (bx0 + bx1)), bx0, bx1, pb);
    }
};

// A piecewise Bezier spline of degree M over the breaks u[0 .. spans] from
// its spans * M + 1 points of sr doubles (P).
ks_spline *build_pieces(int dim, int rat, int M, int spans, const double *u, const double *P)
{
    const long long n = (spans - 1LL) * M + 1;
    ks::scratch<64> K(static_cast<int>(n + 2LL * M - 1));
    if (!K)
        return nullptr;
    for (int s = 0; s <= spans; ++s)
        for (int r = 0; r < M; ++r)
            K.get()[s * M + r] = u[s];
    return build(dim, rat, M, static_cast<int>(n), -2, K.get(), P);
}

bool size_ok(int spans, int M, int sr)
{
    return spans >= 1 && (static_cast<long long>(spans) * M + 1) * sr < 0x1fffffffLL;
}

ks_spline *mult_general(ks_spline *A, ks_spline *B, const Product &pr)
{
    Common cm(A, B);
    const int p = A->m, q = B->m, M = p + q, spans = cm.spans;
    const int sr = pr.dimR + (pr.rat ? 1 : 0);
    if (!size_ok(spans, M, sr))
        return nullptr;
    ks::scratch<64> P((spans * M + 1) * sr);
    ks::scratch<64> pa((p + 1) * (pr.dimA + 1)), pb((q + 1) * (pr.dimB + 1));
    ks::scratch<64> out((M + 1) * sr);
    ks::scratch<16> tmp(pr.dimR);
    if (!P || !pa || !pb || !out || !tmp)
        return nullptr;
    for (int s = 0; s < spans; ++s) {
        if (!cm.pieces(A, B, s, pa.get(), pb.get()) ||
            !bez_product(pr, p, pa.get(), q, pb.get(), tmp.get(), out.get()))
            return nullptr;
        const int from = s == 0 ? 0 : 1; // a later span's first point repeats
        std::memcpy(P.get() + (static_cast<size_t>(s) * M + from) * sr, out.get() + from * sr,
                    sizeof(double) * static_cast<size_t>((M + 1 - from) * sr));
    }
    return finish(build_pieces(pr.dimR, pr.rat ? -1 : 0, M, spans, cm.u.get(), P.get()));
}

// A op B for two splines of one degree M and dimension d on the common
// breaks.  Where the weight functions agree the homogeneous points combine
// directly; otherwise A / wA op B / wB is formed as (NA wB op NB wA) over
// wA wB, of degree 2M.
ks_spline *add_general(ks_spline *A, ks_spline *B, int kind, ks_bs_pt_fn fn, void *data)
{
    Common cm(A, B);
    const int M = A->m, d = A->dim, spans = cm.spans;
    const bool rat = A->rat != 0 || B->rat != 0;
    if (!size_ok(spans, 2 * M, d + 1))
        return nullptr;
    ks::scratch<64> pa((M + 1) * (d + 1)), pb((M + 1) * (d + 1));
    ks::scratch<16> tmp(d);
    if (!pa || !pb || !tmp)
        return nullptr;
    bool same = true;
    for (int s = 0; s < spans && same && rat; ++s) {
        if (!cm.pieces(A, B, s, pa.get(), pb.get()))
            return nullptr;
        for (int i = 0; i <= M; ++i)
            same = same && pa.get()[i * (d + 1) + d] == pb.get()[i * (d + 1) + d];
    }
    const int R = same ? M : 2 * M, sr = d + (rat ? 1 : 0);
    ks::scratch<64> P((spans * R + 1) * sr), out((R + 1) * sr);
    ks::scratch<64> x((R + 1) * (d + 1)), y((R + 1) * (d + 1));
    if (!P || !out || !x || !y)
        return nullptr;
    Product scale{1, nullptr, nullptr, 1, d, d + 1, false};
    ks::scratch<64> wa(2 * (M + 1)), wb(2 * (M + 1));
    if (!wa || !wb)
        return nullptr;
    for (int s = 0; s < spans; ++s) {
        if (!cm.pieces(A, B, s, pa.get(), pb.get()))
            return nullptr;
        const double *X = pa.get(), *Y = pb.get();
        if (!same) {
            // Weight functions as plain scalars (weight 1 in their slot).
            for (int i = 0; i <= M; ++i) {
                wa.get()[2 * i] = pa.get()[i * (d + 1) + d];
                wb.get()[2 * i] = pb.get()[i * (d + 1) + d];
                wa.get()[2 * i + 1] = wb.get()[2 * i + 1] = 1.0;
            }
            if (!bez_product(scale, M, wb.get(), M, pa.get(), tmp.get(), x.get()) ||
                !bez_product(scale, M, wa.get(), M, pb.get(), tmp.get(), y.get()))
                return nullptr;
            X = x.get();
            Y = y.get();
        }
        for (int k = 0; k <= R; ++k) {
            const double *PA = X + k * (d + 1), *PB = Y + k * (d + 1);
            double *O = out.get() + k * sr;
            if (kind == 0) {
                fn(PA, PB, data, tmp.get());
                std::memcpy(O, tmp.get(), sizeof(double) * static_cast<size_t>(d));
            } else {
                for (int e = 0; e < d; ++e)
                    O[e] = kind == 2 ? PA[e] - PB[e] : PA[e] + PB[e];
            }
            if (rat)
                O[d] = PA[d]; // the common weight (wA wB when not same)
            for (int e = 0; e < sr; ++e)
                if (!is_fin(O[e]))
                    return nullptr;
        }
        const int from = s == 0 ? 0 : 1;
        std::memcpy(P.get() + (static_cast<size_t>(s) * R + from) * sr, out.get() + from * sr,
                    sizeof(double) * static_cast<size_t>((R + 1 - from) * sr));
    }
    return build_pieces(d, rat ? -1 : 0, R, spans, cm.u.get(), P.get());
}


// ----------------------------------------------------------- derivative

// Derivative of a plain spline (any dim) from its knots and points:
// Q_i = m (P_(i+1) - P_i) / (t_(i+m) - t_i) on the knots without the
// outermost two; a run of m equal knots (a C1 joint) keeps m - 1 of them
// and one of the two coinciding points there.
ks_spline *der_plain(ks_spline *c)
{
    const int m = c->m, d = c->dim;
    const double a = *c->node0->t, b = *c->noden->t;
    if (m == 1) {
        // Derivative of a C1 polyline: one constant.
        ks_cnode *last = c->noden;
        while (last->next)
            last = last->next;
        ks::scratch<16> P(2 * d);
        double K[2] = {a, b};
        if (!P)
            return nullptr;
        for (int e = 0; e < d; ++e)
            P.get()[e] = P.get()[d + e] = (last->Pw[e] - c->node0->Pw[e]) / (b - a);
        return build(d, 0, 1, 1, -2, K, P.get());
    }
    const int nk = c->n + 2 * m - 1, np = c->n + m;
    ks::scratch<64> K(nk), P(np * d);
    if (!K || !P)
        return nullptr;
    int j = 0;
    for (ks_cnode *n = first_node(c); n; n = n->next)
        K.get()[j++] = *n->t;
    j = 0;
    for (ks_cnode *n = c->node0; n; n = n->next, ++j)
        std::memcpy(P.get() + j * d, n->Pw, sizeof(double) * static_cast<size_t>(d));
    // In place: Q_i over P_i, knots shifted down by one.
    for (int i = 0; i + 1 < np; ++i) {
        const double h = K.get()[i + m] - K.get()[i];
        for (int e = 0; e < d; ++e)
            P.get()[i * d + e] = h > 0 ? m * (P.get()[(i + 1) * d + e] - P.get()[i * d + e]) / h : 0.0;
    }
    int count = np - 1, knots = nk - 2;
    double *Kd = K.get() + 1;
    const int p = m - 1;
    // Runs of p + 1 equal knots: merge the two points meeting there.
    for (int s = p; s + p < knots - p;) {
        int run = 1;
        while (s + run < knots && Kd[s + run] == Kd[s])
            ++run;
        if (run > p && s + 1 < count) {
            double *L = P.get() + s * d, *R = L + d;
            for (int e = 0; e < d; ++e)
                L[e] = 0.5 * (L[e] + R[e]);
            std::memmove(R, R + d, sizeof(double) * static_cast<size_t>((count - s - 2) * d));
            std::memmove(Kd + s, Kd + s + 1, sizeof(double) * static_cast<size_t>(knots - s - 1));
            --count;
            --knots;
            continue;
        }
        s += run;
    }
    const int n = count - p;
    if (n < 1 || knots != n + 2 * p - 1)
        return nullptr;
    if (p == 0)
        return nullptr;
    return build(d, 0, p, n, -2, Kd, P.get());
}

// Derivative of a rational spline, span by span: with H = (P, w) the
// homogeneous Bezier points and D their derivative, the points of
// w P' - w' P (raised by one degree) over the weights of w w.
ks_spline *der_rational(ks_spline *c)
{
    const int m = c->m, d = c->dim, R = 2 * m;
    ks::scratch<64> u(c->n + 1);
    if (!u)
        return nullptr;
    const int nb = breaks(c, 0.0, 1.0, u.get()), spans = nb - 1;
    if (!size_ok(spans, R, d + 1))
        return nullptr;
    ks::scratch<64> h((m + 1) * (d + 1)), D(m * (d + 1)), N((R + 1) * d), out((R + 1) * (d + 1));
    ks::scratch<64> P((spans * R + 1) * (d + 1));
    if (!h || !D || !N || !out || !P)
        return nullptr;
    for (int s = 0; s < spans; ++s) {
        const double x0 = u.get()[s], x1 = u.get()[s + 1];
        if (!piece(c, span_at(c, 0.5 * (x0 + x1)), x0, x1, h.get()))
            return nullptr;
        const double *H = h.get();
        for (int j = 0; j < m; ++j)
            for (int e = 0; e <= d; ++e)
                D.get()[j * (d + 1) + e] = m * (H[(j + 1) * (d + 1) + e] - H[j * (d + 1) + e]) / (x1 - x0);
        for (int k = 0; k < R; ++k) {
            double *Nk = N.get() + k * d;
            for (int e = 0; e < d; ++e)
                Nk[e] = 0.0;
            for (int i = k - (m - 1) > 0 ? k - (m - 1) : 0; i <= m && i <= k; ++i) {
                const int j = k - i;
                const double f = binom(m, i) * binom(m - 1, j) / binom(R - 1, k);
                const double *Pi = H + i * (d + 1), *Dj = D.get() + j * (d + 1);
                for (int e = 0; e < d; ++e)
                    Nk[e] += f * (Pi[d] * Dj[e] - Dj[d] * Pi[e]);
            }
        }
        for (int k = 0; k <= R; ++k) {
            double *O = out.get() + k * (d + 1);
            const double f = static_cast<double>(k) / R;
            for (int e = 0; e < d; ++e)
                O[e] = (k > 0 ? f * N.get()[(k - 1) * d + e] : 0.0) +
                       (k < R ? (1.0 - f) * N.get()[k * d + e] : 0.0);
            double w = 0.0;
            for (int i = k - m > 0 ? k - m : 0; i <= m && i <= k; ++i)
                w += binom(m, i) * binom(m, k - i) / binom(R, k) * H[i * (d + 1) + d] *
                     H[(k - i) * (d + 1) + d];
            O[d] = w;
            for (int e = 0; e <= d; ++e)
                if (!is_fin(O[e]))
                    return nullptr;
        }
        const int from = s == 0 ? 0 : 1;
        std::memcpy(P.get() + (static_cast<size_t>(s) * R + from) * (d + 1), out.get() + from * (d + 1),
                    sizeof(double) * static_cast<size_t>((R + 1 - from) * (d + 1)));
    }
    return build_pieces(d, -1, R, spans, u.get(), P.get());
}

// The derivative of the copy c (which this may divide), split into a chain
// at the knots where c is not C1 in homogeneous coordinates.
ks_spline *der_split(ks_spline *c)
{
    if (c->n > 1) {
        c->node = c->node0;
        const int q = ks_q_bs_c1(c, 0.0, -1);
        if (q < 0)
            return nullptr;
        if (q == 0) {
            const double t = *c->node->t;
            c->form = ks_q_bsp(c, KS_tol_knot, KS_tol_dist) == 2 ? 2 : 0;
            ks_spline *left = ks_bs_div(c, t);
            if (!left || left == c)
                return nullptr;
            left->next = left->prev = nullptr;
            c->next = c->prev = nullptr;
            ks_spline *dl = usable(left) ? der_split(left) : nullptr;
            drop(&left);
            if (!dl)
                return nullptr;
            ks_spline *dr = usable(c) ? der_split(c) : nullptr;
            if (!dr) {
                drop_chain(&dl);
                return nullptr;
            }
            ks_spline *e = dl;
            while (e->next)
                e = e->next;
            e->next = dr;
            dr->prev = e;
            return dl;
        }
    }
    ks_spline *r = c->rat ? der_rational(c) : der_plain(c);
    if (r) {
        r->form = -2;
        finish(r);
    }
    return r;
}

} // namespace

extern "C" {

// ---------------------------------------------------------------- unary

ks_spline *ks_bs_times_c(ks_spline *bs, double c)
{
    if (!usable(bs) || !is_fin(c))
        return nullptr;
    const int d = bs->dim, rat = bs->rat;
    return map_points(bs, d, rat, [&](const double *in, double *out) {
        for (int e = 0; e < d; ++e)
            out[e] = in[e] * c;
    });
}

ks_spline *ks_bs_plus_C(ks_spline *bs, const double *V)
{
    if (!usable(bs) || !V)
        return nullptr;
    const int d = bs->dim, rat = bs->rat;
    for (int e = 0; e < d; ++e)
        if (!is_fin(V[e]))
            return nullptr;
    // Homogeneous points move by the weight times V, so that the curve
    // itself is shifted by V.
    return map_points(bs, d, rat, [&](const double *in, double *out) {
        const double w = rat == -1 ? in[d] : 1.0;
        for (int e = 0; e < d; ++e)
            out[e] = in[e] + w * V[e];
    });
}

ks_spline *ks_bs_minus_C(ks_spline *bs, const double *V)
{
    if (!usable(bs) || !V)
        return nullptr;
    ks::scratch<16> neg(bs->dim);
    if (!neg)
        return nullptr;
    for (int e = 0; e < bs->dim; ++e)
        neg.get()[e] = -V[e];
    return ks_bs_plus_C(bs, neg.get());
}

ks_spline *ks_bs_dot_C(ks_spline *bs, const double *V)
{
    if (!usable(bs) || !V)
        return nullptr;
    const int d = bs->dim, rat = bs->rat;
    for (int e = 0; e < d; ++e)
        if (!is_fin(V[e]))
            return nullptr;
    return map_points(bs, 1, rat, [&](const double *in, double *out) {
        double s = 0.0;
        for (int e = 0; e < d; ++e)
            s += in[e] * V[e];
        out[0] = s;
    });
}

ks_spline *ks_bs_w(ks_spline *bs)
{
    if (!usable(bs))
        return nullptr;
    const int d = bs->dim, rat = bs->rat;
    // A plain spline has no stored weights: its denominator is 1.
    return map_points(bs, 1, 0, [&](const double *in, double *out) { out[0] = rat ? in[d] : 1.0; });
}

ks_spline *ks_bs_invert(ks_spline *bs)
{
    if (!usable(bs) || bs->dim != 1)
        return nullptr;
    const int rat = bs->rat;
    // The reciprocal has a pole wherever f vanishes on the domain, at an end
    // as well as inside: f must keep one strict sign.  The reciprocal's
    // weights are f's numerator, taken negated for a negative f, so that
    // they are positive like any other rational spline's.
    const int sign = numerator_sign(bs);
    if (sign != 1 && sign != -1)
        return nullptr;
    const double s = sign;
    return map_points(bs, 1, -1, [&](const double *in, double *out) {
        const double w = rat ? in[1] : 1.0;
        if (rat == 1) {
            out[0] = s * w;
            out[1] = s * w * in[0];
        } else if (rat == -1) {
            out[0] = s * in[1];
            out[1] = s * in[0];
        } else {
            out[0] = s;
            out[1] = s * in[0];
        }
    });
}

ks_spline *ks_bs_linear_comb(double a, ks_spline *A, double b, ks_spline *B)
{
    if (!usable(A) || !usable(B) || !is_fin(a) || !is_fin(b) || A->dim != B->dim ||
        cp_count(A) != cp_count(B))
        return nullptr;
    ks_spline *r = copy_of(A);
    if (!r)
        return nullptr;
    const int d = A->dim;
    ks_cnode *cb = B->node0;
    for (ks_cnode *c = r->node0; c && cb; c = c->next, cb = cb->next)
        for (int e = 0; e < d; ++e)
            c->Pw[e] = a * c->Pw[e] + b * cb->Pw[e];
    r->form = -2;
    if (r->box) {
        ks_mmbox *box = r->box;
        r->box = nullptr;
        ks_db_mmbox(&box, r->dim);
    }
    r->node = r->node0;
    return r;
}

// ------------------------------------------------------------- products

ks_spline *ks_bs_mult_bs(ks_spline *A, ks_spline *B, int kind, ks_bs_pt_fn fn, void *data,
                         int count)
{
    if (!usable(A) || !usable(B) || A->m + B->m > kMaxDegree)
        return nullptr;
    const bool bez = one_bez_span(A) && one_bez_span(B);
    if (kind == 1 && !bez && A->dim != 1) {
        ks_spline *t = A;
        A = B;
        B = t;
    }
    Product pr{kind, fn, data, A->dim, B->dim, 0, A->rat != 0 || B->rat != 0};
    if (!product_dims(kind, fn, count, A->dim, B->dim, &pr.dimR))
        return nullptr;
    return bez ? mult_bez(A, B, pr) : mult_general(A, B, pr);
}

ks_spline *ks_bs_times_bs(ks_spline *A, ks_spline *B)
{
    return ks_bs_mult_bs(A, B, 1, nullptr, nullptr, 0);
}

ks_spline *ks_bs_dot_bs(ks_spline *A, ks_spline *B)
{
    return ks_bs_mult_bs(A, B, 2, nullptr, nullptr, 0);
}

// ----------------------------------------------------- sums, differences

ks_spline *ks_bs_add_bs(ks_spline *A, ks_spline *B, int kind, ks_bs_pt_fn fn, void *data)
{
    if (!usable(A) || !usable(B) || A->dim != B->dim || kind < 0 || kind > 2 ||
        (kind == 0 && !fn))
        return nullptr;
    // Copies of one degree; the operation stays A op B whichever was raised.
    const int M = A->m > B->m ? A->m : B->m;
    ks_spline *ca = copy_of(A), *cb = copy_of(B), *r = nullptr;
    if (ca && cb && ks_set_deg_bs(ca, M) == 0 && ks_set_deg_bs(cb, M) == 0) {
        ca->next = ca->prev = cb->next = cb->prev = nullptr;
        r = add_general(ca, cb, kind, fn, data);
    }
    drop(&ca);
    drop(&cb);
    return finish(r);
}

ks_spline *ks_bs_plus_bs(ks_spline *A, ks_spline *B) { return ks_bs_add_bs(A, B, 1, nullptr, nullptr); }

ks_spline *ks_bs_minus_bs(ks_spline *A, ks_spline *B)
{
    return ks_bs_add_bs(A, B, 2, nullptr, nullptr);
}

// ------------------------------------------------ derivative, continuity

ks_spline *ks_bs_der(ks_spline *bs)
{
    if (!usable(bs))
        return nullptr;
    ks_spline *c = copy_of(bs);
    if (!c)
        return nullptr;
    ks_spline *r = der_split(c);
    drop(&c);
    return r;
}

int ks_q_bs_c1(ks_spline *bs, double tol, int mode)
{
    if (mode != 0 && mode != 1 && mode != -1)
        return -3;
    if (!(tol >= 0.0) || !is_fin(tol) || (mode == 1 && tol >= 1.5707963267948966))
        return -2;
    if (!usable(bs))
        return -1;
    if (bs->n == 1)
        return 1;
    if (!bs->node)
        bs->node = bs->node0;
    const double start = *bs->node0->t, end = *bs->noden->t;
    if (!bs->node->t || *bs->node->t < start || *bs->node->t >= end)
        return -1;
    if (mode == -1 && bs->rat) {
        // The test in homogeneous coordinates, read as plain ones.
        if (bs->rat == -1) {
            bs->dim += 1;
            bs->rat = 0;
            const int q = ks_q_bs_c1(bs, tol, 0);
            bs->dim -= 1;
            bs->rat = -1;
            return q;
        }
        ks_cnode *hint = bs->node;
        ks_spline *h = copy_of(bs);
        bs->node = hint;
        if (!h)
            return -1;
        // The copy's cursor on the node of the same index.
        ks_cnode *src = first_node(bs), *dst = first_node(h);
        while (src && dst && src != hint) {
            src = src->next;
            dst = dst->next;
        }
        h->node = dst ? dst : h->node0;
        ks_bs_to_hom(h);
        h->rat = 0;
        h->dim += 1;
        int q = ks_q_bs_c1(h, tol, 0);
        if (q == 0) {
            src = first_node(bs);
            for (dst = first_node(h); src && dst && dst != h->node; dst = dst->next)
                src = src->next;
            if (src)
                bs->node = src;
        }
        h->dim -= 1;
        h->rat = -1;
        drop(&h);
        return q;
    }
    if (mode == 1 && tol > 0.0) {
        const double c = (1.0 - std::cos(tol)) / std::sin(tol);
        if (c != 0.0)
            tol = c;
    }
    ks_cnode *keep = bs->node;
    const int d = bs->dim, m = bs->m;
    ks::scratch<30> buf(3 * d);
    if (!buf)
        return -1;
    double *P = buf.get(), *DL = P + d, *DR = DL + d;
    ks_cnode *c = keep;
    while (c != bs->noden && *c->next->t == *c->t)
        c = c->next;
    if (c != bs->noden)
        c = c->next;
    while (c != bs->noden && *c->t < end) {
        int run = 1;
        ks_cnode *lastn = c;
        while (lastn->next && lastn->next->t && *lastn->next->t == *c->t) {
            lastn = lastn->next;
            ++run;
        }
        if (run >= m) {
            const double u = *c->t;
            bs->node = lastn;
            const int r1 = ks_eval_span_1(u, bs, P, DR);
            bs->node = c->prev;
            const int r2 = ks_eval_span_1(u, bs, P, DL);
            if (r1 != 0 || r2 != 0) {
                bs->node = c;
                return 0;
            }
            double floor = KS_tol_machsqrt;
            if (mode == 1) {
                double lr = 0.0, ll = 0.0;
                for (int e = 0; e < d; ++e) {
                    lr += DR[e] * DR[e];
                    ll += DL[e] * DL[e];
                }
                lr = std::sqrt(lr);
                ll = std::sqrt(ll);
                for (int e = 0; e < d; ++e) {
                    if (lr > 0)
                        DR[e] /= lr;
                    if (ll > 0)
                        DL[e] /= ll;
                }
            }
            double dist = 0.0, norms = 0.0;
            for (int e = 0; e < d; ++e) {
                dist += (DR[e] - DL[e]) * (DR[e] - DL[e]);
                norms += DR[e] * DR[e] + DL[e] * DL[e];
            }
            if (mode != 1)
                floor = norms * KS_tol_mach2;
            const double lim = tol * tol > floor ? tol * tol : floor;
            if (!(dist <= lim)) {
                bs->node = c;
                return 0;
            }
        }
        c = lastn->next;
    }
    bs->node = keep;
    return 1;
}

} // extern "C"
