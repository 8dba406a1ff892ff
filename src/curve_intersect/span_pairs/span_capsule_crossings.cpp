/* Tolerance-free intersection of two Bezier spans: the overlap test on the
 * span ends, then a depth-first walk over node pairs of the two capsule
 * trees with a Newton iteration for crossings and one for tangential
 * contacts. */
#include "curve_intersect/span_pairs/span_capsule_crossings.h"

#include <cmath>

#include "curve_intersect/trees/bounding_cake.h"
#include "curve_intersect/trees/capsule_tree.h"
#include "curve_intersect/span_pairs/span_pair_record.h"
#include "curve_intersect/span_pairs/span_pair_util_internal.h"
#include "eval/curve_eval.h"
#include "eval/power_basis.h"
#include "numerics/scalar.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/point/point_list.h"

namespace {

using ks_spanpair::ctrl_count;
using ks_spanpair::ctrl_point;
using ks_spanpair::knot_hi;
using ks_spanpair::knot_lo;
using ks_spanpair::usable;

// Undecided node pairs are split only while both intervals are at least this
// wide (parameter units); narrower undecided pairs are dropped without a
// record.  Kept as it is, even for spans with very short knot ranges.
const double kMinSplitWidth = 0.001;
// Steps of either iteration from one node pair.
const int kIterSteps = 10;

// Pairs one span pair's walk works at most.
const long kMaxPairsWorked = 1L << 16;
// Cap classification: a cap bent more than this is never decided, two caps
// bent less than kFlatBend count as straight.
const double kMaxBend = 0.09;
const double kFlatBend = 0.01;

double dot(const double *a, const double *b, int dim)
{
    double s = 0.0;
    for (int k = 0; k < dim; ++k)
        s += a[k] * b[k];
    return s;
}

double dist2(const double *a, const double *b, int dim)
{
    double s = 0.0;
    for (int k = 0; k < dim; ++k)
        s += (a[k] - b[k]) * (a[k] - b[k]);
    return s;
}

// The cross product of two vectors of dim coordinates, padded to three (a
// plane pair gives (0, 0, ax by - ay bx)).
void cross(const double *a, const double *b, int dim, double *c)
{
    const double ax = a[0], ay = dim > 1 ? a[1] : 0.0, az = dim > 2 ? a[2] : 0.0;
    const double bx = b[0], by = dim > 1 ? b[1] : 0.0, bz = dim > 2 ? b[2] : 0.0;
    c[0] = ay * bz - az * by;
    c[1] = az * bx - ax * bz;
    c[2] = ax * by - ay * bx;
}

// Point and derivatives 0 .. n (n <= 2) of a power form at t into
// out[(n + 1) * dim]; false when it cannot be evaluated or is not finite.
bool eval_pow(ks_spline *pw, double t, int n, double *out)
{
    const int dim = pw->dim;
    ks_cpoint cells[3];
    for (int k = 0; k <= n; ++k) {
        cells[k].P = out + k * dim;
        cells[k].prev = k > 0 ? &cells[k - 1] : nullptr;
        cells[k].next = k < n ? &cells[k + 1] : nullptr;
    }
    if (ks_eval_pow(t, n, pw, cells) != 0)
        return false;
    for (int k = 0; k < (n + 1) * dim; ++k)
        if (!std::isfinite(out[k]))
            return false;
    return true;
}

// Point and first derivative (when D is given) of a one-span Bezier form at
// t; false when it cannot be evaluated.
bool eval_bez(ks_spline *bs, double t, double *P, double *D)
{
    double buf[6] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    ks_cpoint cells[2];
    cells[0].P = buf;
    cells[0].prev = nullptr;
    cells[0].next = D ? &cells[1] : nullptr;
    cells[1].P = buf + 3;
    cells[1].prev = &cells[0];
    cells[1].next = nullptr;
    bs->node = bs->node0; // one span: the cursor is its first node
    if (ks_eval_Bez(t, D ? 1 : 0, bs, cells) < 0)
        return false;
    for (int k = 0; k < bs->dim; ++k) {
        if (!std::isfinite(buf[k]) || (D && !std::isfinite(buf[3 + k])))
            return false;
        P[k] = buf[k];
        if (D)
            D[k] = buf[3 + k];
    }
    return true;
}

bool ply_usable(ks_ply *p) { return p && p->dim >= 1 && p->dim <= 3; }

// Parameter snapped onto the span's ends within KS_tol_knot.
double snap_end(const ks_spline *bs, double x)
{
    const double lo = knot_lo(bs), hi = knot_hi(bs);
    if (std::fabs(x - lo) <= KS_tol_knot)
        return lo;
    if (std::fabs(x - hi) <= KS_tol_knot)
        return hi;
    return x;
}

bool at_end(const ks_spline *bs, double x)
{
    return std::fabs(x - knot_lo(bs)) <= KS_tol_knot || std::fabs(x - knot_hi(bs)) <= KS_tol_knot;
}

// ---------------------------------------------------------------- overlap

// Every control point within 100 KS_tol_mach |P0|_1 of the first one.
bool degenerate(const ks_spline *bs, int dim)
{
    double P0[3], Q[3];
    if (!ctrl_point(bs, 0, P0))
        return true;
    double n1 = 0.0;
    for (int k = 0; k < dim; ++k)
        n1 += std::fabs(P0[k]);
    const double lim = 100.0 * KS_tol_mach * n1;
    const int n = ctrl_count(bs);
    for (int i = 1; i < n; ++i) {
        if (!ctrl_point(bs, i, Q))
            return true;
        if (dist2(P0, Q, dim) > lim * lim)
            return false;
    }
    return true;
}

// Unit direction from the touching end (start when end is 0, else the end)
// to the first control point, walking inward, farther than KS_tol_dist from
// it; false when there is none.
bool leaving_dir(const ks_spline *bs, int end, int dim, double *D)
{
    const int n = ctrl_count(bs);
    double E[3], Q[3];
    if (n < 2 || !ctrl_point(bs, end ? n - 1 : 0, E))
        return false;
    for (int k = 1; k < n; ++k) {
        if (!ctrl_point(bs, end ? n - 1 - k : k, Q))
            return false;
        const double d2 = dist2(E, Q, dim);
        if (d2 > KS_tol_dist2) {
            const double l = std::sqrt(d2);
            for (int e = 0; e < 3; ++e)
                D[e] = e < dim ? (Q[e] - E[e]) / l : 0.0;
            return true;
        }
    }
    return false;
}

// The diagonal of the box of a span's control points.
double box_diag(const ks_spline *bs, int dim)
{
    double lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0}, Q[3];
    const int n = ctrl_count(bs);
    for (int i = 0; i < n; ++i) {
        if (!ctrl_point(bs, i, Q))
            continue;
        for (int k = 0; k < dim; ++k) {
            if (i == 0 || Q[k] < lo[k])
                lo[k] = Q[k];
            if (i == 0 || Q[k] > hi[k])
                hi[k] = Q[k];
        }
    }
    return std::sqrt(dist2(lo, hi, dim));
}

// Points within KS_tol_dist and tangents parallel enough at (s, t):
// |A' x B'|^2 (dA^2 + dB^2) <= 64 |A'|^2 |B'|^2 KS_tol_dist2.  -1 when an
// evaluation fails.
int together(ks_spline *bA, ks_spline *bB, double s, double t, int dim, double dA2, double dB2)
{
    double PA[3] = {0, 0, 0}, PB[3] = {0, 0, 0}, DA[3] = {0, 0, 0}, DB[3] = {0, 0, 0}, C[3];
    if (!eval_bez(bA, s, PA, DA) || !eval_bez(bB, t, PB, DB))
        return -1;
    if (dist2(PA, PB, dim) > KS_tol_dist2)
        return 0;
    cross(DA, DB, dim, C);
    const double lhs = dot(C, C, 3) * (dA2 + dB2);
    const double rhs = 64.0 * dot(DA, DA, dim) * dot(DB, DB, dim) * KS_tol_dist2;
    return lhs <= rhs ? 1 : 0;
}

// Inserts the record of (s, t); false when it cannot be built.
bool insert_st(ks_ccxh *h, double s, double t, ks_ply *A, ks_ply *B)
{
    ks_ccxd *d = ks_ssx_to_ccxd(s, t, A, B);
    if (!d)
        return false;
    ks_ss_ins(h, d, 3);
    return true;
}

int ring_size(const ks_ccxd *r0)
{
    int n = 0;
    if (!r0)
        return 0;
    const ks_ccxd *r = r0;
    do {
        ++n;
        r = r->next;
    } while (r && r != r0);
    return n;
}

void clear_flags(ks_ccxh *h)
{
    ks_ccxd *r = h->ccxd0;
    if (!r)
        return;
    do {
        r->flag = 0;
        r = r->next;
    } while (r && r != h->ccxd0);
}

// ------------------------------------------------------------ pair stack

// One (node of span A, node of span B) cell.  Pushing raises both nodes'
// counts, popping lowers them.
struct PairCell {
    ks_ss_tr *a, *b;
    PairCell *below;
};

bool push(PairCell **top, ks_ss_tr *a, ks_ss_tr *b)
{
    PairCell *c = static_cast<PairCell *>(ks_al_mem(sizeof(PairCell)));
    if (!c)
        return false;
    c->a = a;
    c->b = b;
    c->below = *top;
    *top = c;
    ++a->count;
    ++b->count;
    return true;
}

bool pop(PairCell **top, ks_ss_tr **a, ks_ss_tr **b)
{
    PairCell *c = *top;
    if (!c)
        return false;
    *top = c->below;
    *a = c->a;
    *b = c->b;
    --c->a->count;
    --c->b->count;
    void *p = c;
    ks_dal_mem(&p, sizeof(PairCell));
    return true;
}

// Offers both nodes for freeing (once when they are the same node).
void release(ks_ss_tr *a, ks_ss_tr *b)
{
    const bool same = a == b;
    ks_db_ss_tr(&a);
    if (!same)
        ks_db_ss_tr(&b);
}

// ------------------------------------------------------------- tree walk

struct Walk {
    ks_ccxh *h;
    ks_ply *A, *B;
    ks_spline *bezA, *bezB, *powA, *powB;
    int dim;
};

// 0 apart, 1 undecided, 2 crossing, 3 nearly parallel.
int classify(const ks_cap *CA, const ks_cap *CB, int dim)
{
    if (ks_d_cap2(CA, CB, dim) > KS_tol_dist)
        return 0;
    if (CA->bend > kMaxBend || CB->bend > kMaxBend)
        return 1;
    const double c = dot(CA->D, CB->D, dim);
    if (1.0 - c * c > 2.0 * (CA->bend + CB->bend) + KS_tol_machsqrt)
        return 2;
    if (CA->bend < kFlatBend && CB->bend < kFlatBend)
        return 3;
    return 1;
}

// The parallel step found nothing: it still settles the pair when both
// nodes lie at ends of their spans whose end control points meet (the
// overlap test has recorded that point).
bool ends_meet(const Walk &W, const ks_ss_tr *a, const ks_ss_tr *b)
{
    const double la = knot_lo(W.bezA), ha = knot_hi(W.bezA);
    const double lb = knot_lo(W.bezB), hb = knot_hi(W.bezB);
    const int na = ctrl_count(W.bezA), nb = ctrl_count(W.bezB);
    int endsA[2], endsB[2], nA = 0, nB = 0;
    if (a->t0 == la)
        endsA[nA++] = 0;
    if (a->t1 == ha)
        endsA[nA++] = na - 1;
    if (b->t0 == lb)
        endsB[nB++] = 0;
    if (b->t1 == hb)
        endsB[nB++] = nb - 1;
    for (int i = 0; i < nA; ++i)
        for (int j = 0; j < nB; ++j) {
            double P[3], Q[3];
            if (ctrl_point(W.bezA, endsA[i], P) && ctrl_point(W.bezB, endsB[j], Q) &&
                dist2(P, Q, W.dim) <= KS_tol_dist2)
                return true;
        }
    return false;
}

// Works one popped pair.  false when a record or a split was refused.
bool work_pair(Walk &W, PairCell **top, ks_ss_tr *a, ks_ss_tr *b)
{
    // A cap that is not finite decides nothing, however far it is split.
    if (!std::isfinite(a->cap->len) || !std::isfinite(a->cap->bend) ||
        !std::isfinite(b->cap->len) || !std::isfinite(b->cap->bend))
        return false;
    int cls = classify(a->cap, b->cap, W.dim);
    const double sm = 0.5 * (a->t0 + a->t1), tm = 0.5 * (b->t0 + b->t1);
    double s = sm, t = tm;
    if (cls == 2) {
        if (ks_x_ply_it(W.powA, W.powB, kIterSteps, a->t0, a->t1, b->t0, b->t1, sm, tm, &s, &t) == 1 &&
            !insert_st(W.h, s, t, W.A, W.B))
            return false;
    } else if (cls == 3) {
        if (ks_ext_ply_it(W.powA, W.powB, kIterSteps, a->t0, a->t1, b->t0, b->t1, sm, tm, &s, &t) ==
            1) {
            if (!insert_st(W.h, s, t, W.A, W.B))
                return false;
        } else if (!ends_meet(W, a, b)) {
            cls = 1;
        }
    }
    // Undecided pairs narrower than the split width are dropped as they are;
    // so are intervals that are not finite, which no split would narrow.
    const double wa = a->t1 - a->t0, wb = b->t1 - b->t0;
    if (cls != 1 || !(wa >= kMinSplitWidth) || !(wb >= kMinSplitWidth) || !std::isfinite(wa) ||
        !std::isfinite(wb))
        return true;
    int serr = 0;
    if (ks_ss_tr_spl(a, W.bezA, &serr) != 0 || serr != 0 || !a->left || !a->right)
        return false;
    serr = 0;
    if (ks_ss_tr_spl(b, W.bezB, &serr) != 0 || serr != 0 || !b->left || !b->right)
        return false;
    ks_ss_tr *const As[2] = {a->left, a->right};
    ks_ss_tr *const Bs[2] = {b->left, b->right};
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
            if (!push(top, As[i], Bs[j]))
                return false;
    return true;
}

} // namespace

extern "C" {

ks_ccxd *ks_ssx_to_ccxd(double s, double t, ks_ply *A, ks_ply *B)
{
    if (!ply_usable(A) || !ply_usable(B))
        return nullptr;
    ks_spline *bA = ks_Bez_ply(A);
    ks_spline *bB = ks_Bez_ply(B);
    if (!usable(bA) || !usable(bB))
        return nullptr;
    s = snap_end(bA, s);
    t = snap_end(bB, t);
    double P[3] = {0.0, 0.0, 0.0};
    const bool onB = bB->m < bA->m;
    if (!eval_bez(onB ? bB : bA, onB ? t : s, P, nullptr))
        return nullptr;
    return ks_bld_ccxd(nullptr, nullptr, s, t, P, 3);
}

int ks_ssx_ovlp(ks_ccxh *header, ks_ply *A, ks_ply *B, int *err)
{
    int local = 0;
    if (!err)
        err = &local;
    *err = 0;
    if (!header || !ply_usable(A) || !ply_usable(B) || A->dim != B->dim) {
        *err = 1;
        return 0;
    }
    const int dim = A->dim;
    ks_spline *bA = ks_Bez_ply(A);
    ks_spline *bB = ks_Bez_ply(B);
    if (!usable(bA) || !usable(bB)) {
        *err = 1;
        return 0;
    }
    const double la = knot_lo(bA), ha = knot_hi(bA), lb = knot_lo(bB), hb = knot_hi(bB);
    double As[3] = {0, 0, 0}, Ae[3] = {0, 0, 0}, Bs[3] = {0, 0, 0}, Be[3] = {0, 0, 0};
    if (!eval_bez(bA, la, As, nullptr) || !eval_bez(bA, ha, Ae, nullptr) ||
        !eval_bez(bB, lb, Bs, nullptr) || !eval_bez(bB, hb, Be, nullptr)) {
        *err = 1;
        return 0;
    }

    // 1. End records.
    bool Bs_done = false, Be_done = false;
    const double *Aend[2] = {As, Ae};
    const double Apar[2] = {la, ha};
    for (int e = 0; e < 2; ++e) {
        double t = 0.0;
        bool found = false;
        if (dist2(Aend[e], Bs, dim) <= KS_tol_dist2) {
            t = lb;
            found = true;
            Bs_done = true;
        } else if (dist2(Aend[e], Be, dim) <= KS_tol_dist2) {
            t = hb;
            found = true;
            Be_done = true;
        } else {
            int perr = 0;
            found = ks_pt_on_ply(B, Aend[e], &t, &perr) == 1;
            if (perr != 0) {
                *err = 1;
                return 0;
            }
        }
        if (found && !insert_st(header, Apar[e], t, A, B)) {
            *err = 1;
            return 0;
        }
    }
    const double *Bend[2] = {Bs, Be};
    const bool Bdone[2] = {Bs_done, Be_done};
    const double Bpar[2] = {lb, hb};
    for (int e = 0; e < 2; ++e) {
        if (Bdone[e])
            continue;
        double s = 0.0;
        int perr = 0;
        const bool found = ks_pt_on_ply(A, Bend[e], &s, &perr) == 1;
        if (perr != 0) {
            *err = 1;
            return 0;
        }
        if (found && !insert_st(header, s, Bpar[e], A, B)) {
            *err = 1;
            return 0;
        }
    }

    // 2. Nothing at the ends.
    const int n = ring_size(header->ccxd0);
    if (n == 0)
        return 0;

    if (n == 1) {
        // 3. One record: a shared end left on opposite sides settles the pair.
        ks_ccxd *r = header->ccxd0;
        if (at_end(bA, r->s) && at_end(bB, r->t)) {
            if (degenerate(bA, dim) || degenerate(bB, dim))
                return -1;
            const int endA = std::fabs(r->s - la) <= KS_tol_knot ? 0 : 1;
            const int endB = std::fabs(r->t - lb) <= KS_tol_knot ? 0 : 1;
            double DA[3], DB[3];
            if (!leaving_dir(bA, endA, dim, DA) || !leaving_dir(bB, endB, dim, DB)) {
                *err = 1;
                return 0;
            }
            double N[3];
            for (int k = 0; k < 3; ++k)
                N[k] = DA[k] - DB[k];
            const double l = std::sqrt(dot(N, N, dim));
            if (l > KS_tol_mach) {
                for (int k = 0; k < 3; ++k)
                    N[k] /= l;
                const int sa = ks_q_bs_pl(r->P, N, bA, endA ? 1 : -1);
                const int sb = ks_q_bs_pl(r->P, N, bB, endB ? 1 : -1);
                if ((sa == 1 && sb == -1) || (sa == -1 && sb == 1))
                    return -1;
            }
        }
        clear_flags(header);
        return 0;
    }

    // 4. Several records: pieces between two records where the spans run
    // together.
    const double dA = box_diag(bA, dim), dB = box_diag(bB, dim);
    const double dA2 = dA * dA, dB2 = dB * dB;
    int found = 0;
    ks_ccxd *r = header->ccxd0;
    int mark = together(bA, bB, r->s, r->t, dim, dA2, dB2);
    if (mark < 0) {
        *err = 1;
        return 0;
    }
    for (int i = 0; i < n; ++i) {
        ks_ccxd *q = r->next;
        int qmark = 0;
        r->flag = 0;
        if (q != header->ccxd0) {
            qmark = together(bA, bB, q->s, q->t, dim, dA2, dB2);
            if (qmark < 0) {
                *err = 1;
                return 0;
            }
        }
        if (mark == 1 && qmark == 1) {
            const double sm = 0.5 * (r->s + q->s);
            double P[3] = {0, 0, 0}, tm = 0.0;
            int perr = 0;
            if (!eval_bez(bA, sm, P, nullptr)) {
                *err = 1;
                return 0;
            }
            const int on = ks_pt_on_ply(B, P, &tm, &perr);
            if (perr != 0) {
                *err = 1;
                return 0;
            }
            if (on == 1) {
                const int mid = together(bA, bB, sm, tm, dim, dA2, dB2);
                if (mid < 0) {
                    *err = 1;
                    return 0;
                }
                if (mid == 1) {
                    r->flag = 1;
                    found = 1;
                }
            }
        }
        r = q;
        mark = qmark;
    }
    if (found)
        return 1;

    // 5.
    clear_flags(header);
    return 0;
}

int ks_ssx_tr(ks_ccxh *header, ks_ply *A, ks_ply *B, int *err)
{
    int local = 0;
    if (!err)
        err = &local;
    *err = 0;
    if (!header) {
        *err = 1;
        return *err;
    }
    ks_db_ccxdl(&header->ccxd0);

    // 1. The ends first; a shared end, an overlap or a failure ends the work.
    int oerr = 0;
    const int ov = ks_ssx_ovlp(header, A, B, &oerr);
    if (oerr != 0) {
        *err = 1;
        return *err;
    }
    if (ov != 0)
        return 0;

    // 2. Trees and forms.
    Walk W;
    W.h = header;
    W.A = A;
    W.B = B;
    W.dim = A->dim;
    W.bezA = ks_Bez_ply(A);
    W.bezB = ks_Bez_ply(B);
    W.powA = ks_pow_ply(A);
    W.powB = ks_pow_ply(B);
    if (!W.bezA || !W.bezB || !W.powA || !W.powB) {
        *err = 3;
        return *err;
    }
    int terr = 0;
    ks_ss_tr *rootA = ks_tree_ply(A, &terr);
    if (!rootA || terr != 0) {
        ks_db_ss_tr(&rootA);
        *err = 3;
        return *err;
    }
    // The same record for both spans hands out its kept tree once; a tree
    // the caller owns is then shared too.
    ks_ss_tr *rootB = (B == A && A->tree == nullptr) ? rootA : ks_tree_ply(B, &terr);
    if (!rootB || terr != 0) {
        ks_db_ss_tr(&rootA);
        if (rootB != rootA)
            ks_db_ss_tr(&rootB);
        *err = 3;
        return *err;
    }

    // 3. Depth-first walk over node pairs.
    PairCell *top = nullptr;
    if (!push(&top, rootA, rootB)) {
        release(rootA, rootB);
        *err = 2;
        return *err;
    }
    // Undecided pairs are split down to a width fixed in parameter units,
    // which a span with a wide knot range reaches only after many levels;
    // the pairs worked are bounded as well, and running out of them is
    // reported as a failed split.
    long worked = 0;
    ks_ss_tr *a = nullptr, *b = nullptr;
    while (pop(&top, &a, &b)) {
        if (*err == 0 && ++worked > kMaxPairsWorked)
            *err = 2;
        if (*err == 0 && !work_pair(W, &top, a, b))
            *err = 2;
        release(a, b);
    }
    return *err;
}

int ks_x_ply_it(ks_spline *powA, ks_spline *powB, int steps, double a0, double a1, double b0,
                double b1, double s0, double t0, double *s, double *t)
{
    double ls = s0, lt = t0;
    if (s)
        *s = s0;
    if (t)
        *t = t0;
    if (!powA || !powB || powA->dim != powB->dim || powA->dim < 1 || powA->dim > 3)
        return 0;
    const int dim = powA->dim;
    double XA[6], XB[6];
    if (!eval_pow(powA, ls, 1, XA) || !eval_pow(powB, lt, 1, XB))
        return 0;
    double prev_step = 0.0;
    bool singular = false;
    for (int k = 0; k < steps; ++k) {
        const double *A = XA, *DA = XA + dim, *B = XB, *DB = XB + dim;
        double d[3];
        for (int e = 0; e < dim; ++e)
            d[e] = B[e] - A[e];
        const double aa = dot(DA, DA, dim), ab = dot(DA, DB, dim), bb = dot(DB, DB, dim);
        const double det = aa * bb - ab * ab;
        if (!(std::fabs(det) > (std::fabs(aa) * std::fabs(bb) + ab * ab) * KS_tol_mach)) {
            singular = true; // tangents parallel: no step, result 0
            break;
        }
        const double r1 = dot(DA, d, dim), r2 = -dot(DB, d, dim);
        const double ds = (r1 * bb + ab * r2) / det;
        const double dt = (aa * r2 + ab * r1) / det;
        const double ns = ks_fn_rlimit(ls + ds, a0, a1);
        const double nt = ks_fn_rlimit(lt + dt, b0, b1);
        double NA[6], NB[6];
        if (!eval_pow(powA, ns, 1, NA) || !eval_pow(powB, nt, 1, NB))
            break;
        const double step = std::fabs(ns - ls) + std::fabs(nt - lt);
        const bool still = dist2(NA, XA, dim) <= KS_tol_dist2 / 4.0 &&
                           dist2(NB, XB, dim) <= KS_tol_dist2 / 4.0;
        for (int e = 0; e < 2 * dim; ++e) {
            XA[e] = NA[e];
            XB[e] = NB[e];
        }
        ls = ns;
        lt = nt;
        if (k >= 1 && still && prev_step <= 4.0 * step)
            break;
        prev_step = step;
    }
    if (s)
        *s = ls;
    if (t)
        *t = lt;
    if (singular)
        return 0;
    return dist2(XA, XB, dim) <= KS_tol_dist2 ? 1 : 0;
}

int ks_ext_ply_it(ks_spline *powA, ks_spline *powB, int steps, double a0, double a1, double b0,
                  double b1, double s0, double t0, double *s, double *t)
{
    double ls = s0, lt = t0;
    if (s)
        *s = s0;
    if (t)
        *t = t0;
    if (!powA || !powB || powA->dim != powB->dim || powA->dim < 1 || powA->dim > 3)
        return 0;
    const int dim = powA->dim;
    double XA[9], XB[9];
    if (!eval_pow(powA, ls, 2, XA) || !eval_pow(powB, lt, 2, XB))
        return 0;
    double prev_step = 0.0;
    for (int k = 0; k < steps; ++k) {
        const double *A = XA, *DA = XA + dim, *AA = XA + 2 * dim;
        const double *B = XB, *DB = XB + dim, *BB = XB + 2 * dim;
        double d[3] = {0, 0, 0}, Pv[3] = {0, 0, 0}, Rv[3] = {0, 0, 0};
        for (int e = 0; e < dim; ++e)
            d[e] = B[e] - A[e];
        if (dim == 2) {
            // The plane form of A' x (A' x B') and B' x (A' x B'), up to a
            // common factor: the tangents turned by a right angle.
            Pv[0] = DA[1];
            Pv[1] = -DA[0];
            Rv[0] = DB[1];
            Rv[1] = -DB[0];
        } else {
            double N[3], a3[3] = {0, 0, 0}, b3[3] = {0, 0, 0};
            for (int e = 0; e < dim; ++e) {
                a3[e] = DA[e];
                b3[e] = DB[e];
            }
            cross(a3, b3, 3, N);
            cross(a3, N, 3, Pv);
            cross(b3, N, 3, Rv);
        }
        const double m11 = -dot(DA, DB, dim);
        const double m12 = dot(DB, DB, dim) + dot(BB, d, dim);
        const double m21 = -dot(AA, Rv, dim);
        const double m22 = dot(BB, Pv, dim);
        const double r1 = -dot(DB, d, dim);
        const double r2 = dot(DA, Rv, dim);
        const double p1 = m11 * m22, p2 = m12 * m21;
        const double det = p1 - p2;
        if (!(std::fabs(det) > (std::fabs(p1) + std::fabs(p2)) * KS_tol_mach))
            break; // no step; the points where it stands decide
        const double ds = (r1 * m22 - m12 * r2) / det;
        const double dt = (m11 * r2 - m21 * r1) / det;
        const double ns = ks_fn_rlimit(ls + ds, a0, a1);
        const double nt = ks_fn_rlimit(lt + dt, b0, b1);
        double NA[9], NB[9];
        if (!eval_pow(powA, ns, 2, NA) || !eval_pow(powB, nt, 2, NB))
            break;
        const double step = std::fabs(ns - ls) + std::fabs(nt - lt);
        const bool still = dist2(NA, XA, dim) <= KS_tol_dist2 / 4.0 &&
                           dist2(NB, XB, dim) <= KS_tol_dist2 / 4.0;
        for (int e = 0; e < 3 * dim; ++e) {
            XA[e] = NA[e];
            XB[e] = NB[e];
        }
        ls = ns;
        lt = nt;
        if (k >= 1 && still && prev_step <= 4.0 * step)
            break;
        prev_step = step;
    }
    if (s)
        *s = ls;
    if (t)
        *t = lt;
    // Re-evaluated at the final parameters.
    double FA[3], FB[3];
    if (!eval_pow(powA, ls, 0, FA) || !eval_pow(powB, lt, 0, FB))
        return 0;
    return dist2(FA, FB, dim) <= KS_tol_dist2 ? 1 : 0;
}

} // extern "C"
