// Closed-form toleranced intersection when one spline is a line or a circle.
#include "curve_intersect/closed_forms/special_crossings.h"

#include <cmath>

#include "curve/conics/conic_span.h"
#include "eval/span_conversion.h"
#include "curve_intersect/curve_curve/crossing_ring.h"
#include "curve_intersect/curve_curve/curve_crossings.h"
#include "curve_intersect/closed_forms/distance_polynomials.h"
#include "numerics/distance.h"
#include "object/model/temp_pools.h"
#include "core/tolerance.h"
#include "core/tolerance_predicates.h"
#include "object/curve/curve_predicates.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/point/box.h"
#include "object/spline/spline_class.h"

namespace {

// Candidate roots of one span: 12m + 1 for the circle polynomial of the
// highest degree, plus the span ends and feet.
constexpr int kMaxRoots = 12 * KS_BS_MAX_DEGREE + 1;
// A span pair adds at most eight samples beyond its roots: offer_ends makes four closest-point
// calls and each gives an interior candidate and an end. The 16 extra places cover these.
constexpr int kMaxSamples = kMaxRoots + 16;

// Parameters on crvA (keys, ascending) with the distance (or squared
// distance) of the candidate found there.
struct Samples {
    // key and val run in parallel. Neighbouring keys stay about KS_tol_knot or more apart, so a
    // record's parameter can be matched to its sample and the entries beside it are its true
    // neighbours.
    double key[kMaxSamples];
    double val[kMaxSamples];
    int n = 0;

    // Sorted insertion that merges near duplicates: a key within the knot tolerance of k keeps its
    // own parameter and takes the smaller value. With keys 0, 0.5 and 1, adding 0.25 moves the
    // last two up and stores it at index 1.
    void add(double k, double v)
    {
        int i = 0;
        while (i < n && key[i] < k - KS_tol_knot)
            ++i;
        // The loop stopped at the first key not below k by more than the tolerance, so this is the
        // one entry that needs testing for a match.
        if (i < n && std::fabs(key[i] - k) < KS_tol_knot) {
            if (v < val[i])
                val[i] = v;
            return;
        }
        if (n >= kMaxSamples)
            return;
        // Shifts from the top down, so that no entry is overwritten before it has been copied.
        for (int j = n; j > i; --j) {
            key[j] = key[j - 1];
            val[j] = val[j - 1];
        }
        key[i] = k;
        val[i] = v;
        ++n;
    }
};

// Reads the first node, not the cursor node, so the answer does not depend on where a span walk
// has left the cursor.
double knot0(const ks_spline *bs) { return *bs->node0->t; }
double knot1(const ks_spline *bs) { return *bs->noden->t; }

// Snaps x to an end of [a, b] within the knot tolerance, unless the
// segment, len long in space, would move its point by more than
// KS_tol_dist (a segment far longer in space than in its parameter).
double snap(double x, double a, double b, double len)
{
    double e = x;
    if (std::fabs(x - a) <= KS_tol_knot)
        e = a;
    else if (std::fabs(x - b) <= KS_tol_knot)
        e = b;
    // Moving the parameter by e - x moves the point by that share of len: 0.001 on a range of 2
    // with len 100 is a move of 0.05. The test b > a keeps the division away from a null range.
    if (e != x && b > a && std::fabs(e - x) / (b - a) * len > KS_tol_dist)
        return x;
    return e;
}

bool point_at(ks_spline *bs, double t, double *P)
{
    // Clears the coordinates first, so that the three-term sums of the callers also hold for plane
    // splines, whose third coordinate then stays 0.
    P[0] = P[1] = P[2] = 0.0;
    return ks_eval1_0(t, reinterpret_cast<ks_ob *>(bs), P) >= 0;
}

// The new records of one span pair, kept in a header of their own (same
// curves and eps as the caller's) until they are marked and merged.
struct NewRing {
    KS_XCC_HEADER h;
    ks_ccxd_eps *cursor = nullptr;
    // Set when a record could not be built. add has no error argument, so finish turns this into
    // code 4 once the other candidates have been offered.
    bool refused = false;

    // The copy shares the curves and eps with the caller's header but must start with an empty
    // ring; otherwise the destructor would free the caller's records.
    explicit NewRing(const KS_XCC_HEADER *src) : h(*src) { h.ccxd0 = nullptr; }
    // Frees whatever was not handed over, on early exits too. finish clears ccxd0 when it gives
    // the ring away, so the records are not freed twice.
    ~NewRing() { ks_db_ccxdl_eps(&h.ccxd0); }

    // Record (a on the first span, b on the second), swapped into header order.
    void add(double a, double b, const double *PA, const double *PB, double dist, int swap, int dim)
    {
        ks_ccxd_eps *d = ks_bld_ccxd_eps(nullptr, nullptr, a, b, PA, PB, dist, swap, dim);
        if (!d) {
            refused = true;
            return;
        }
        // Before the first insertion both cursor and ring are null; afterwards the cursor stays
        // where the last insertion left it.
        if (!cursor)
            cursor = h.ccxd0;
        ks_ccxd_ins_eps(&h, &cursor, &d);
    }
};

// from/to of each new record from the samples around it; e bounds the
// values that count as "within eps".
void mark_from_to(ks_ccxd_eps *ring, const Samples &sm, double e)
{
    if (!ring || sm.n == 0)
        return;
    ks_ccxd_eps *r = ring;
    do {
        int i = 0;
        // Sample keys are parameters on crvA, as is the record's s, so the two can be compared
        // directly whatever the swap.
        while (i < sm.n && std::fabs(sm.key[i] - r->s) >= KS_tol_knot)
            ++i;
        if (i == sm.n)
            return;
        // The first sample has no neighbour before it, so from is -1. With a single sample there
        // is none after it either, and to is -1 as well.
        if (i == 0) {
            r->from = -1;
            r->to = sm.n > 1 ? (sm.val[1] > e ? 1 : 0) : -1;
        } else if (i == sm.n - 1) {
            r->to = -1;
            r->from = sm.val[i - 1] > e ? 1 : 0;
        } else {
            // 1 means that the neighbouring candidate lies beyond e, 0 that it lies within. With e
            // 0.01 and values 0.5, 0.001, 0.002, the record at the middle sample gets from 1 and
            // to 0.
            r->from = sm.val[i - 1] > e ? 1 : 0;
            r->to = sm.val[i + 1] > e ? 1 : 0;
        }
        r = r->next;
    } while (r != ring);
}

// Flags, marking and merging of a worker's new records; err code on a
// direction failure given by dir_err.
void finish(NewRing &nr, KS_XCC_HEADER *header, const Samples &sm, double e, int dir_err, int *err)
{
    // Refused memory replaces a code set earlier, while a direction failure further down is
    // reported only when no other code is set.
    if (nr.refused)
        *err = 4;
    if (!nr.h.ccxd0)
        return;
    int perr = 0;
    ks_ccxd_prop(&nr.h, &perr);
    if (perr && !*err)
        *err = dir_err;
    // Marking has to come before the merge: the samples describe this span pair alone, and after
    // merging the ring also holds records of other pairs.
    mark_from_to(nr.h.ccxd0, sm, e);
    if (!header->ccxd0) {
        header->ccxd0 = nr.h.ccxd0;
        // The header owns the records now; clearing the pointer keeps the destructor of nr from
        // freeing them.
        nr.h.ccxd0 = nullptr;
    } else {
        ks_Hcc_merge(header, &nr.h.ccxd0);
    }
}

// Closest point of P on span T and its end; the candidates sampled and
// kept.  P at parameter p of span S (the first span when first is true).
void offer_closest(const double *P, double p, ks_spline *T, bool first, int swap, int dim,
                   double eps, Samples &sm, NewRing &nr, int *err)
{
    ks_cls_pt_Bez_ans ans;
    if (!ks_cls_pt_on_Bez_eps(P, T, &ans)) {
        *err = 1;
        return;
    }
    // key: parameter on crvA; the first span is crvA's unless swapped
    const bool key_is_p = first ? !swap : swap;
    // Picks the crvA parameter. For a point of the first span with swap 0 that is p; for a point
    // of the second span with swap 0 it is the parameter found on T.
    if (ans.found) {
        // The sample is kept even when the distance is beyond eps, because such far samples are
        // what gives a neighbouring record from or to 1.
        sm.add(key_is_p ? p : ans.t, ans.dist);
        if (ans.dist < eps) {
            if (first)
                nr.add(p, ans.t, P, ans.Q, ans.dist, swap, dim);
            else
                nr.add(ans.t, p, ans.Q, P, ans.dist, swap, dim);
        }
    }
    // The nearer end is offered even when an interior candidate was found. If both fall on the
    // same key, Samples merges them and keeps the smaller distance.
    sm.add(key_is_p ? p : ans.end_t, ans.end_dist);
    if (ans.end_dist < eps) {
        if (first)
            nr.add(p, ans.end_t, P, ans.end_P, ans.end_dist, swap, dim);
        else
            nr.add(ans.end_t, p, ans.end_P, P, ans.end_dist, swap, dim);
    }
}

// Steps shared by the Bezier/line and Bezier/arc workers after the interior
// candidates: ends of S against T, ends of T against S.
void offer_ends(ks_spline *S, ks_spline *T, int swap, int dim, double eps, Samples &sm,
                NewRing &nr, int *err)
{
    double P[3];
    const double s0 = knot0(S), s1 = knot1(S), t0 = knot0(T), t1 = knot1(T);
    // A failure at one end sets the code but does not stop the others, so the remaining ends still
    // give their samples and records.
    if (!point_at(S, s0, P))
        *err = 1;
    else
        offer_closest(P, s0, T, true, swap, dim, eps, sm, nr, err);
    if (!point_at(S, s1, P))
        *err = 1;
    else
        offer_closest(P, s1, T, true, swap, dim, eps, sm, nr, err);
    // The roles turn round here: P now lies on the second span and the closest point is sought on
    // S, hence first is false.
    if (!point_at(T, t0, P))
        *err = 1;
    else
        offer_closest(P, t0, S, false, swap, dim, eps, sm, nr, err);
    if (!point_at(T, t1, P))
        *err = 1;
    else
        offer_closest(P, t1, S, false, swap, dim, eps, sm, nr, err);
}

// A one-span clamped Bezier form of a spline that counts as a line or is
// used whole: bs itself when it is one, else a pooled conversion (*pooled).
ks_spline *as_Bez(ks_spline *bs, ks_spline **pooled)
{
    *pooled = nullptr;
    // When bs itself is returned, *pooled stays null, so the caller can pass its pooled pointer to
    // ks_Bez_ret without handing over the spline it was given.
    if (bs->n == 1 && ks_q_bs_msek(bs, 0) && ks_q_bs_msek(bs, 1))
        return bs;
    // The conversion works on the span at the cursor, so the cursor is put on the first node for
    // the call and restored afterwards.
    ks_cnode *keep = bs->node;
    bs->node = bs->node0;
    ks_spline *b = ks_bs_sp_to_Bez(bs, nullptr);
    bs->node = keep;
    // Carries the curve type over, so that later tests on ctype treat the converted span like the
    // spline it came from.
    if (b)
        b->ctype = bs->ctype;
    *pooled = b;
    return b;
}

// Visits each span of G as a Bezier span (G itself when it is one clamped
// span), calling fn(span).  false when a span cannot be converted (the rest
// are still visited).  G's span cursor is restored.
template <class Fn>
bool for_each_span(ks_spline *G, Fn fn)
{
    if (G->n == 1 && ks_q_bs_msek(G, 0) && ks_q_bs_msek(G, 1)) {
        fn(G);
        return true;
    }
    bool ok = true;
    ks_cnode *keep = G->node;
    // One pooled span serves the whole walk: each conversion is given the previous one again, and
    // it is returned after the loop. fn must therefore not keep the pointer it receives.
    ks_spline *pooled = nullptr;
    for (ks_cnode *nd = G->node0; nd && nd != G->noden;) {
        ks_cnode *nx = nd->next;
        if (!nx)
            break;
        // Equal neighbouring knots bound no span and are passed over: nodes at 0, 0.5, 0.5 and 1
        // give two calls, for 0 to 0.5 and for 0.5 to 1.
        if (*nx->t > *nd->t) {
            G->node = nd;
            ks_spline *b = ks_bs_sp_to_Bez(G, pooled);
            if (!b) {
                ok = false;
            } else {
                pooled = b;
                b->ctype = G->ctype;
                fn(b);
            }
        }
        nd = nx;
    }
    G->node = keep;
    ks_Bez_ret(&pooled);
    return ok;
}

ks_mmbox *box_of(ks_spline *bs) { return ks_box(reinterpret_cast<ks_ob *>(bs)); }

} // namespace

// ------------------------------------------------------------ predicates

int ks_q_bs_spec_line(const ks_spline *bs)
{
    if (!bs)
        return 0;
    // The type alone is enough here, whatever the degree or weights. Code that needs a linear
    // parametrization must check m and rat itself, as the dispatch and ks_x_bs_line_eps do.
    if (bs->ctype == KS_LINE)
        return 1;
    return bs->m == 1 && bs->n == 1 && bs->rat == 0 ? 1 : 0;
}

// ------------------------------------------------------------ workers

int ks_x_lin_lin_eps(ks_spline *A, ks_spline *B, KS_XCC_HEADER *header, int swap, int *err)
{
    int lerr = 0;
    if (!err)
        err = &lerr;
    *err = 0;
    if (!A || !B || !header)
        return 0;
    const int dim = A->dim;
    if (B->dim != dim || dim < 1 || dim > 3) {
        *err = 1;
        return 0;
    }
    // This worker compares squared distances throughout: its samples hold squares, and finish is
    // given e2 instead of eps.
    const double eps = header->eps, e2 = eps * eps;
    const double a0 = knot0(A), a1 = knot1(A), b0 = knot0(B), b1 = knot1(B);
    double A0[3], A1[3], B0[3], B1[3];
    if (!point_at(A, a0, A0) || !point_at(A, a1, A1) || !point_at(B, b0, B0) ||
        !point_at(B, b1, B1)) {
        *err = 1;
        return 0;
    }
    double dA[3], dB[3], u[3];
    for (int i = 0; i < 3; ++i) {
        dA[i] = A1[i] - A0[i];
        dB[i] = B1[i] - B0[i];
        u[i] = A0[i] - B0[i];
    }
    auto dot = [](const double *p, const double *q) { return p[0] * q[0] + p[1] * q[1] + p[2] * q[2]; };
    const double lA2 = dot(dA, dA), lB2 = dot(dB, dB), ab = dot(dA, dB);
    const double lA = std::sqrt(lA2), lB = std::sqrt(lB2);
    Samples sm;
    NewRing nr(header);
    // h along A, j along B (fractions of the segments).
    auto candidate = [&](double h, double j) {
        // Snapping precedes the range test, so a foot that rounding puts just outside an end
        // becomes that end instead of being rejected.
        const double a = snap(a0 + h * (a1 - a0), a0, a1, lA);
        const double b = snap(b0 + j * (b1 - b0), b0, b1, lB);
        if (a < a0 || a > a1 || b < b0 || b > b1)
            return;
        // The fractions are taken again from the snapped parameters, so that the stored points and
        // distance belong to the stored parameters. A null knot range gives fraction 0.
        const double hh = a1 > a0 ? (a - a0) / (a1 - a0) : 0.0;
        const double jj = b1 > b0 ? (b - b0) / (b1 - b0) : 0.0;
        double PA[3], PB[3], d2 = 0.0;
        for (int i = 0; i < 3; ++i) {
            PA[i] = A0[i] + hh * dA[i];
            PB[i] = B0[i] + jj * dB[i];
            d2 += (PA[i] - PB[i]) * (PA[i] - PB[i]);
        }
        sm.add(swap ? b : a, d2);
        if (d2 < e2)
            nr.add(a, b, PA, PB, std::sqrt(d2), swap, dim);
    };
    const double c = lA2 < lB2 ? lA2 : lB2;
    // Holds only when both segments have length; otherwise the end pairs and feet below are the
    // only candidates.
    if (c > 0.0) {
        // The determinant scaled by the shorter squared length, which makes the parallel test
        // independent of units. Perpendicular segments of lengths 1 and 2 give (0 - 4) / 1 = -4,
        // parallel ones (4 - 4) / 1 = 0.
        const double D = (ab * ab - lA2 * lB2) / (c * c);
        if (std::fabs(D) > KS_tol_mach10) {
            const double ua = dot(dA, u), ub = dot(dB, u);
            // Solves for the pair where the joining vector is perpendicular to both lines. For A
            // from (0,0) to (2,0) and B from (1,-1) to (1,1), ua is -2, ub is 2 and c * c * D is
            // -16, so h and j are both 0.5.
            const double h = (ua * lB2 - ub * ab) / (c * c * D);
            const double j = (ua * ab - ub * lA2) / (c * c * D);
            candidate(h, j);
        }
    }
    // The four end pairs are offered whatever the position of the segments, so parallel and
    // degenerate ones also get samples.
    candidate(0.0, 0.0);
    candidate(0.0, 1.0);
    candidate(1.0, 0.0);
    candidate(1.0, 1.0);
    // Feet of B's ends on A. A segment shorter than the tolerance is left out, since the division
    // by its squared length would be unstable and its ends are already candidates.
    if (lA2 > KS_tol_dist2) {
        double w0[3], w1[3];
        for (int i = 0; i < 3; ++i) {
            w0[i] = B0[i] - A0[i];
            w1[i] = B1[i] - A0[i];
        }
        candidate(dot(w0, dA) / lA2, 0.0);
        candidate(dot(w1, dA) / lA2, 1.0);
    }
    if (lB2 > KS_tol_dist2) {
        double w1[3];
        for (int i = 0; i < 3; ++i)
            w1[i] = A1[i] - B0[i];
        // Foot of A's start on B: u runs from B0 to A0, so its projection on dB is the fraction
        // along B. candidate drops a foot that falls outside the segment.
        candidate(0.0, dot(u, dB) / lB2);
        candidate(1.0, dot(w1, dB) / lB2);
    }
    finish(nr, header, sm, e2, 2, err);
    return 0;
}

// Finds where S meets or is extremal to the infinite line through L, then projects those points
// onto the segment itself, and finally offers the ends of both spans. Records and samples gather
// in nr and sm until finish merges them.
int ks_x_Bez_lin_eps(ks_spline *S, ks_spline *L, KS_XCC_HEADER *header, int swap, int *err)
{
    int lerr = 0;
    if (!err)
        err = &lerr;
    *err = 0;
    if (!S || !L || !header)
        return 0;
    const int dim = S->dim;
    if (L->dim != dim || dim < 2 || dim > 3) {
        *err = 1;
        return 0;
    }
    const double eps = header->eps;
    ks_spline *pooledL = nullptr;
    // The closest-point search needs one Bezier span. If a pooled span was borrowed for this,
    // every later exit has to return it.
    ks_spline *Lb = as_Bez(L, &pooledL);
    if (!Lb) {
        *err = 4;
        return 0;
    }
    double L0[3], L1[3], dL[3];
    if (!point_at(Lb, knot0(Lb), L0) || !point_at(Lb, knot1(Lb), L1)) {
        ks_Bez_ret(&pooledL);
        *err = 1;
        return 0;
    }
    for (int i = 0; i < 3; ++i)
        dL[i] = L1[i] - L0[i];
    const double lq = std::sqrt(dL[0] * dL[0] + dL[1] * dL[1] + dL[2] * dL[2]);
    // A circular arc first: its bounding parallelogram against the segment.
    if (S->ctype == KS_CIRCLE && lq >= KS_tol_mach) {
        double O[3] = {0, 0, 0}, U[3] = {0, 0, 0}, V[3] = {0, 0, 0}, N[3] = {0, 0, 0}, lu, lv;
        if (ks_carc_prl(S, O, U, V, &lu, &lv, N)) {
            double Du[3] = {dL[0] / lq, dL[1] / lq, dL[2] / lq};
            // An arc whose parallelogram stays eps or more from the segment can give no record, so
            // the pair is done with *err still 0.
            if (ks_d_prl_ln(O, N, U, V, lu, lv, L0, Du, lq) >= eps) {
                ks_Bez_ret(&pooledL);
                return 0;
            }
        }
    }
    Samples sm;
    NewRing nr(header);
    double roots[kMaxRoots];
    // A segment of no length has no direction to give the polynomial, so it is treated like the
    // answer -1: no roots, and only the span ends are offered.
    const int nr_roots = lq > 0.0 ? ks_x_Bez_line_eps1(S, L0, dL, roots) : -1;
    if (nr_roots == -2)
        *err = 1;
    for (int i = 0; i < nr_roots; ++i) {
        double P[3];
        if (!point_at(S, roots[i], P)) {
            *err = 1;
            continue;
        }
        ks_cls_pt_Bez_ans ans;
        // The roots refer to the unbounded line. This search gives the matching parameter on the
        // segment, and found is 0 when it has no interior candidate there.
        if (!ks_cls_pt_on_Bez_eps(P, Lb, &ans)) {
            *err = 1;
            continue;
        }
        if (ans.found) {
            sm.add(swap ? ans.t : roots[i], ans.dist);
            if (ans.dist < eps)
                nr.add(roots[i], ans.t, P, ans.Q, ans.dist, swap, dim);
        }
    }
    offer_ends(S, Lb, swap, dim, eps, sm, nr, err);
    finish(nr, header, sm, eps, 2, err);
    // Lb may be this pooled span, so it goes back only after offer_ends has finished with it.
    ks_Bez_ret(&pooledL);
    return 0;
}

int ks_x_Bez_carc_eps(ks_spline *S, ks_spline *K, KS_XCC_HEADER *header, int swap, int *err)
{
    int lerr = 0;
    if (!err)
        err = &lerr;
    *err = 0;
    if (!S || !K || !header)
        return 0;
    const int dim = S->dim;
    if (K->dim != dim || dim < 2 || dim > 3) {
        *err = 1;
        return 0;
    }
    const double eps = header->eps;
    if (S->ctype == KS_CIRCLE) {
        double O1[3] = {0, 0, 0}, U1[3] = {0, 0, 0}, V1[3] = {0, 0, 0}, N1[3] = {0, 0, 0};
        double O2[3] = {0, 0, 0}, U2[3] = {0, 0, 0}, V2[3] = {0, 0, 0}, N2[3] = {0, 0, 0};
        double lu1, lv1, lu2, lv2;
        // The pair is dropped only when both arcs yield a parallelogram and these stay apart; if
        // either cannot be described, the full computation goes on.
        if (ks_carc_prl(S, O1, U1, V1, &lu1, &lv1, N1) && ks_carc_prl(K, O2, U2, V2, &lu2, &lv2, N2) &&
            !ks_q_prl_prl_eps(O1, U1, V1, lu1, lv1, N1, O2, U2, V2, lu2, lv2, N2, eps))
            return 0;
    }
    double M[3] = {0, 0, 0}, N[3] = {0, 0, 0}, R = 0.0;
    if (ks_pro_cir(K, nullptr, M, &R, N)) {
        // A plane arc lies in the plane z = 0, so its normal is set to the z axis for the calls
        // below, which take three doubles.
        if (dim == 2) {
            N[0] = N[1] = 0.0;
            N[2] = 1.0;
        }
        Samples sm;
        NewRing nr(header);
        double roots[kMaxRoots];
        const int nroots = ks_x_Bez_carc_eps1(S, M, N, R, roots);
        if (nroots == -2)
            *err = 1;
        const double s0 = knot0(S), s1 = knot1(S);
        for (int i = 0; i < nroots; ++i) {
            double t = roots[i];
            // The result code can be ignored: on failure t is untouched and still the polynomial
            // root, otherwise it is the last accepted step.
            ks_x_Bez_carc_corr(&t, S, M, R, N, KS_tol_machsqrt, 6);
            if (t < s0 || t > s1)
                continue;
            double P[3];
            if (!point_at(S, t, P)) {
                *err = 1;
                continue;
            }
            ks_cls_pt_Bez_ans ans;
            if (!ks_cls_pt_on_Bez_eps(P, K, &ans)) {
                *err = 1;
                continue;
            }
            if (ans.found) {
                sm.add(swap ? ans.t : t, ans.dist);
                if (ans.dist < eps)
                    nr.add(t, ans.t, P, ans.Q, ans.dist, swap, dim);
            }
        }
        offer_ends(S, K, swap, dim, eps, sm, nr, err);
        finish(nr, header, sm, eps, 3, err);
        return 0;
    }
    // No circle to describe: the two spans as general curves.
    ks_curve *cS = ks_bld_crv(dim), *cK = ks_bld_crv(dim);
    KS_XCC_HEADER *tmp = nullptr;
    if (cS && cK) {
        // The temporary curves follow the header's order, so the records found already have their
        // parameters on the right curves and need no swap when merged.
        ks_curve *cA = swap ? cK : cS, *cB = swap ? cS : cK;
        tmp = ks_bld_ccxh_eps(cA, cB, eps, nullptr);
    }
    if (!tmp) {
        if (cS)
            ks_db_crv(&cS);
        if (cK)
            ks_db_crv(&cK);
        *err = 4;
        return 0;
    }
    // The spans are lent to the temporary curves; type and links are saved here because both are
    // overwritten for the call and must be put back.
    const int tS = S->ctype, tK = K->ctype;
    ks_spline *nS = S->next, *pS = S->prev, *nK = K->next, *pK = K->prev;
    // Without the circle type, ks_x_bs_bs_spec_eps no longer sends this pair to the circle loops,
    // which would lead back to this fallback.
    S->ctype = K->ctype = KS_CTYPE_NONE;
    // Each span becomes a ring of one, so a walk along its curve does not run on into the
    // neighbouring splines of the real one.
    S->next = S->prev = S;
    K->next = K->prev = K;
    cS->bs0 = cS->bs = S;
    cK->bs0 = cK->bs = K;
    cS->nbs = cK->nbs = 1;
    int e2 = 0;
    ks_x_crv_crv_eps(tmp, &e2);
    if (e2)
        *err = 2;
    if (tmp->ccxd0) {
        if (!header->ccxd0) {
            header->ccxd0 = tmp->ccxd0;
            // The records now belong to the header, so they are detached before the temporary
            // header is released below.
            tmp->ccxd0 = nullptr;
        } else {
            ks_Hcc_merge(header, &tmp->ccxd0);
        }
    }
    S->ctype = tS;
    K->ctype = tK;
    S->next = nS;
    S->prev = pS;
    K->next = nK;
    K->prev = pK;
    // The spans belong to the caller. They are detached before the curves are released, so that
    // releasing the curves does not take them along.
    cS->bs0 = cS->bs = nullptr;
    cK->bs0 = cK->bs = nullptr;
    cS->nbs = cK->nbs = 0;
    ks_db_ccxh_eps(&tmp);
    ks_db_crv(&cS);
    ks_db_crv(&cK);
    return 0;
}

// ------------------------------------------------------------ span loops

int ks_x_bs_line_eps(ks_spline *G, ks_spline *L, KS_XCC_HEADER *header, int swap, int *err)
{
    int lerr = 0;
    if (!err)
        err = &lerr;
    *err = 0;
    if (!G || !L || !header)
        return 0;
    const double eps = header->eps;
    const int dim = G->dim < L->dim ? G->dim : L->dim;
    ks_mmbox *bL = box_of(L), *bG = box_of(G);
    if (!bL || !bG) {
        *err = 1;
        return 0;
    }
    // A test of the whole boxes first spares the conversion of the spans when the two splines are
    // nowhere within eps.
    if (!ks_box_Xover(bG, bL, eps, dim))
        return 0;
    const bool ok = for_each_span(G, [&](ks_spline *sp) {
        ks_mmbox *bs = box_of(sp);
        if (!bs) {
            *err = 1;
            return;
        }
        if (!ks_box_Xover(bs, bL, eps, dim))
            return;
        // The workers set their error argument to 0 on entry, so each call gets its own variable;
        // passing err would wipe out the failure of an earlier span.
        int e = 0;
        const bool straight = sp->m == 1 && sp->rat == 0;
        if (straight && !(L->m == 1 && L->rat == 0) && ks_q_Bez(L))
            // A segment against a line of higher degree or with weights: the
            // line's own parametrization is not linear, so its parameters
            // come from its closest points.
            ks_x_Bez_lin_eps(L, sp, header, !swap, &e);
        else if (straight)
            ks_x_lin_lin_eps(sp, L, header, swap, &e);
        else
            ks_x_Bez_lin_eps(sp, L, header, swap, &e);
        if (e)
            *err = 1;
    });
    if (!ok)
        *err = 1;
    return 0;
}

int ks_x_bs_carc_eps(ks_spline *G, ks_spline *Ksp, KS_XCC_HEADER *header, int swap, int *err)
{
    int lerr = 0;
    if (!err)
        err = &lerr;
    *err = 0;
    if (!G || !Ksp || !header)
        return 0;
    const double eps = header->eps;
    const int dim = G->dim < Ksp->dim ? G->dim : Ksp->dim;
    ks_mmbox *bK = box_of(Ksp);
    if (!bK) {
        *err = 1;
        return 0;
    }
    // Walks the spans of G against one fixed arc. A span that fails sets *err and the walk goes
    // on, so the records of the others are kept.
    const bool ok = for_each_span(G, [&](ks_spline *sp) {
        ks_mmbox *bs = box_of(sp);
        if (!bs) {
            *err = 1;
            return;
        }
        if (!ks_box_Xover(bs, bK, eps, dim))
            return;
        int e = 0;
        ks_x_Bez_carc_eps(sp, Ksp, header, swap, &e);
        if (e)
            *err = 1;
    });
    if (!ok)
        *err = 1;
    return 0;
}

int ks_x_bs_cir_eps(ks_spline *G, ks_spline *K, KS_XCC_HEADER *header, int swap, int *err)
{
    int lerr = 0;
    if (!err)
        err = &lerr;
    *err = 0;
    if (!G || !K || !header)
        return 0;
    const double eps = header->eps;
    const int dim = G->dim < K->dim ? G->dim : K->dim;
    ks_mmbox *bG = box_of(G);
    if (!bG) {
        *err = 1;
        return 0;
    }
    // Outer loop over the arcs of K; ks_x_bs_carc_eps then walks all of G for each arc, so each
    // pair of spans whose boxes come within eps is tried.
    const bool ok = for_each_span(K, [&](ks_spline *ksp) {
        // ksp can be K itself, so this may write to the caller's spline. The dispatch comes here
        // only when K already has this type.
        ksp->ctype = KS_CIRCLE;
        ks_mmbox *bk = box_of(ksp);
        if (!bk) {
            *err = 1;
            return;
        }
        if (!ks_box_Xover(bk, bG, eps, dim))
            return;
        int e = 0;
        ks_x_bs_carc_eps(G, ksp, header, swap, &e);
        if (e)
            *err = 1;
    });
    if (!ok)
        *err = 1;
    return 0;
}

// ------------------------------------------------------------ dispatch

int ks_x_bs_bs_spec_eps(KS_XCC_HEADER *header, int *err)
{
    int lerr = 0;
    if (!err)
        err = &lerr;
    *err = 0;
    if (!header || !header->crvA || !header->crvB)
        return 0;
    ks_spline *A = header->crvA->bs, *B = header->crvB->bs;
    if (!A || !B)
        return 0;
    int e = 0;
    const int lineA = ks_q_bs_spec_line(A), lineB = ks_q_bs_spec_line(B);
    // The segment formula needs both parametrizations to be linear and of one span. A KS_LINE of
    // higher degree, with weights or with several spans goes to the span loop instead.
    if (lineA && lineB && A->m == 1 && A->rat == 0 && B->m == 1 && B->rat == 0 && A->n == 1 &&
        B->n == 1)
        ks_x_lin_lin_eps(A, B, header, 0, &e);
    else if (lineA)
        ks_x_bs_line_eps(B, A, header, 1, &e);
    else if (lineB)
        ks_x_bs_line_eps(A, B, header, 0, &e);
    else if (A->ctype == KS_CIRCLE)
        ks_x_bs_cir_eps(B, A, header, 1, &e);
    else if (B->ctype == KS_CIRCLE)
        ks_x_bs_cir_eps(A, B, header, 0, &e);
    else
        return 0;
    // The workers' finer codes have already been reduced or are dropped here; the caller sees 0 or
    // 1.
    if (e)
        *err = 1;
    return 1;
}
