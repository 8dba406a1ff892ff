// Bringing splines to the same degree, end clamping, rational form and knot
// vector; joining rings of loose splines; shifting periodic splines by a
// span.
//
// The operations that can run out of memory work on copies and move the
// results into the caller's records only when every step succeeded, so a
// failure leaves the splines exactly as they were.
#include "curve/forms/spline_compat.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "curve/forms/degree_elevation.h"
#include "curve/editing/curve_edit.h"
#include "curve/editing/curve_merge.h"
#include "eval/spline_rational.h"
#include "curve/records/spline_records.h"
#include "curve/forms/spline_reparam.h"
#include "eval/knot_insertion.h"
#include "eval/spline_knots.h"
#include "curve/forms/spline_cleanup.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "core/tolerance_predicates.h"
#include "object/curve/curve_predicates.h"
#include "object/model/attributes.h"
#include "object/model/derived_data.h"
#include "object/model/generic.h"
#include "object/model/node_storage_internal.h"

namespace {

// A spline passes when it has both domain end nodes with their knots. The values are not looked
// at; domain and finite_spline do that.
bool has_domain(const ks_spline *bs)
{
    return bs && bs->node0 && bs->noden && bs->node0->t && bs->noden->t;
}

// Start and end of a spline whose domain is finite and not empty.
bool domain(const ks_spline *bs, double *a, double *b)
{
    if (!has_domain(bs))
        return false;
    *a = *bs->node0->t;
    *b = *bs->noden->t;
    // The comparison also turns away a reversed or zero-length range, so callers can divide by b -
    // a.
    return std::isfinite(*a) && std::isfinite(*b) && *b > *a;
}

// Every knot and stored control value finite, every node from node0 on
// carrying a point.
bool finite_spline(const ks_spline *bs)
{
    if (!has_domain(bs) || bs->dim < 1 || bs->m < 1)
        return false;
    const int dimh = KS_BS_DIMH(bs);
    const ks_cnode *c = bs->node0;
    // Nodes may precede node0 on an unclamped spline, so the walk starts at the first stored node,
    // not at the domain start.
    while (c->prev)
        c = c->prev;
    bool seen0 = false;
    for (; c; c = c->next) {
        if (!c->t || !std::isfinite(*c->t))
            return false;
        if (c == bs->node0)
            seen0 = true;
        // Nodes in front of node0 need just a finite knot; their Pw is not examined.
        if (!seen0)
            continue;
        if (!c->Pw)
            return false;
        for (int i = 0; i < dimh; ++i)
            if (!std::isfinite(c->Pw[i]))
                return false;
    }
    return seen0;
}

// The next node whose knot value differs from its predecessor's, stopping
// at end.
ks_cnode *advance(ks_cnode *c, const ks_cnode *end)
{
    if (c == end)
        return c;
    c = c->next;
    // Runs are skipped by value here, not by shared pointer, so a cursor on the first or last node
    // of a run leaves that run in one call.
    while (c && c != end && *c->t == *c->prev->t)
        c = c->next;
    return c;
}

// The last node from node0 to noden whose knot is at most v.
ks_cnode *last_at_most(ks_spline *bs, double v)
{
    ks_cnode *best = bs->node0;
    for (ks_cnode *c = bs->node0; c; c = c->next) {
        if (*c->t <= v)
            best = c;
        if (c == bs->noden)
            break;
    }
    return best;
}

// The nearest knot values before and after the run holding c (NaN when
// there is none), for keeping the knots in order while they are moved.
void run_neighbours(const ks_cnode *c, double *below, double *above)
{
    const ks_cnode *first = c, *last = c;
    while (first->prev && first->prev->t == c->t)
        first = first->prev;
    while (last->next && last->next->t == c->t)
        last = last->next;
    *below = first->prev && first->prev->t ? *first->prev->t : NAN;
    *above = last->next && last->next->t ? *last->next->t : NAN;
}

// Tells whether the run holding c can take the value v and stay strictly between its neighbours.
// Landing exactly on a neighbour is refused too. A missing neighbour is NaN, which makes its
// comparison false and so does not block the move.
bool keeps_order(const ks_cnode *c, double v)
{
    double below, above;
    run_neighbours(c, &below, &above);
    return !(below >= v) && !(above <= v);
}

// Refinement in place; false when an insertion was refused (memory).
bool refine(ks_spline *A, ks_spline *B, double eps)
{
    // The walk below compares raw knot values, so both splines are first remapped unless their end
    // knots agree exactly.
    if (*A->node0->t != *B->node0->t || *A->noden->t != *B->noden->t) {
        ks_bs_chv_ln01(A);
        ks_bs_chv_ln01(B);
    }
    ks_cnode *ca = advance(A->node0, A->noden);
    ks_cnode *cb = advance(B->node0, B->noden);
    // Example with interior knots 0.3 in A and 0.5 in B: 0.3 goes into B, then the cursors stand
    // on 1 and 0.5, so 0.5 goes into A, and both cursors reach their ends.
    while (ca && cb && (ca != A->noden || cb != B->noden)) {
        const double f = *ca->t, e = *cb->t;
        if (f < e - eps) {
            // Success is read from the growth of n, since the insertion's result is not used.
            const int before = B->n;
            ks_bs_add_knot(f, 1, B, 0.0);
            if (B->n <= before)
                return false;
            // The cursor goes back to the inserted knot so that the shared advance below moves B
            // on to e, which has not been compared yet.
            cb = last_at_most(B, f);
        } else if (f > e + eps) {
            const int before = A->n;
            ks_bs_add_knot(e, 1, A, 0.0);
            if (A->n <= before)
                return false;
            ca = last_at_most(A, e);
        }
        ca = advance(ca, A->noden);
        cb = advance(cb, B->noden);
    }
    A->node = A->node0;
    B->node = B->node0;
    // A null cursor means that a node chain ended before its noden was met.
    return ca && cb;
}

// Raises the knot at c of bs (value v, multiplicity have) to want, at most
// to the degree; false when the insertion was refused.
bool raise_mult(ks_spline *bs, ks_cnode **c, double v, int have, int want)
{
    if (want > bs->m)
        want = bs->m;
    if (have >= want)
        return true;
    // One more knot brings one more control point, so going from multiplicity 1 to 3 must take n
    // from 5 to 7; another count is treated as a refusal.
    const int before = bs->n;
    ks_bs_add_kn(v, want, bs);
    if (bs->n != before + (want - have))
        return false;
    *c = last_at_most(bs, v);
    return true;
}

// Walks the interior knots of both splines in step and raises the lower multiplicity of each pair
// that agrees within eps. A knot without a partner is passed over, so refine has to run first if
// the knot values are to match as well.
bool match_mult(ks_spline *A, ks_spline *B, double eps)
{
    ks_cnode *ca = advance(A->node0, A->noden);
    ks_cnode *cb = advance(B->node0, B->noden);
    while (ca && cb && ca != A->noden && cb != B->noden) {
        const double f = *ca->t, e = *cb->t;
        if (f < e - eps) {
            ca = advance(ca, A->noden);
            continue;
        }
        if (e < f - eps) {
            cb = advance(cb, B->noden);
            continue;
        }
        // Both counts are taken before either spline changes. With 1 in A and 2 in B just A is
        // raised, and the second test below stays false.
        const int ma = ks_mlt_kn_bs(ca), mb = ks_mlt_kn_bs(cb);
        if (ma < mb && !raise_mult(A, &ca, f, ma, mb))
            return false;
        if (mb < ma && !raise_mult(B, &cb, e, mb, ma))
            return false;
        ca = advance(ca, A->noden);
        cb = advance(cb, B->noden);
    }
    A->node = A->node0;
    B->node = B->node0;
    return true;
}

ks_spline *copy(ks_spline *bs) { return ks_bs_copy(bs, nullptr, nullptr); }

// Moves the copies' contents into the originals and marks the boxes stale.
void commit(ks_spline *A, ks_spline **a, ks_spline *B, ks_spline **b)
{
    ks_bs_transfer(A, a);
    ks_boxdel(A);
    if (B) {
        ks_bs_transfer(B, b);
        ks_boxdel(B);
    }
}

// Either argument may be null or point to null, so one call serves a failure at any stage, for
// instance when the first copy was refused and the second was not tried.
void drop(ks_spline **a, ks_spline **b)
{
    if (a && *a)
        ks_db_bs(a);
    if (b && *b)
        ks_db_bs(b);
}

// The pairwise steps on two copies; 0 or 1.
int compat_pair(ks_spline *a, double tol_a, ks_spline *b, double tol_b)
{
    double a0, a1, b0, b1;
    if (!domain(a, &a0, &a1) || !domain(b, &b0, &b1))
        return 1;

    // Degrees come before the clamping test because ks_set_deg_bs clamps the ends of the spline it
    // raises. With two unclamped splines of degree 2 and 3, a comes out clamped and b must then be
    // clamped to match.
    if (a->m < b->m && ks_set_deg_bs(a, b->m) != 0)
        return 1;
    if (b->m < a->m && ks_set_deg_bs(b, a->m) != 0)
        return 1;

    const int clamped_a = ks_q_bs_mek(a), clamped_b = ks_q_bs_mek(b);
    if (clamped_a && !clamped_b && ks_bs_mek(b, 0) != 0)
        return 1;
    if (clamped_b && !clamped_a && ks_bs_mek(a, 0) != 0)
        return 1;

    if (a->rat)
        ks_bs_nrm_wts(a);
    if (b->rat)
        ks_bs_nrm_wts(b);
    // A polynomial partner is given weights so that both splines store their points alike.
    if (a->rat && !b->rat && ks_bs_make_rat(b) != 0)
        return 1;
    if (b->rat && !a->rat && ks_bs_make_rat(a) != 0)
        return 1;
    if (a->rat && b->rat && a->rat != b->rat) {
        // One storage form for both: Euclidean points and weights.
        if (a->rat == -1)
            ks_bs_to_real(a);
        if (b->rat == -1)
            ks_bs_to_real(b);
        if (a->rat != b->rat)
            return 1;
    }
    // End weights 1; the fractional change needs clamped ends, and
    // unclamped splines keep their weights.
    ks_spline *pair[2] = {a, b};
    for (ks_spline *s : pair)
        if (s->rat && ks_q_bs_mek(s) && !ks_bs_wtab(s, 1.0, 1.0))
            return 1;

    // The common domain is the average of the two: [0, 1] and [0, 3] both become [0, 2]. The
    // tolerances are scaled by the same factors, so 0.03 on [0, 3] counts as 0.02. Near-equal
    // knots are drawn together before refine, which would otherwise insert them as separate close
    // knots.
    const double l = 0.5 * (a0 + b0), r = 0.5 * (a1 + b1);
    ks_bs_chv_ln(a, l, r);
    ks_bs_chv_ln(b, l, r);
    ks_kn_compat_eps(a, tol_a * (r - l) / (a1 - a0), b, tol_b * (r - l) / (b1 - b0));

    // Refinement supplies missing knot values first; multiplicities can be compared afterwards
    // because the values then have partners.
    if (!refine(a, b, KS_tol_knot) || !match_mult(a, b, KS_tol_knot))
        return 1;
    return ks_q_bs2_compat(a, b) ? 0 : 1;
}

// Zero is accepted and means that a spline's knots are to stay where they are; ks_bsl_compat_eps
// passes it for its reference spline.
bool tolerance_ok(double tol) { return std::isfinite(tol) && tol >= 0.0; }

// Members of the ring from bs, in order; null when the ring is broken or
// memory runs out.  *count receives their number.
ks_spline **ring_members(ks_spline *bs, int *count)
{
    long long n = 0;
    ks_spline *s = bs;
    do {
        // The limit also ends the walk on a chain that loops without coming back to bs, and keeps
        // the count within int.
        if (!s || n >= INT32_MAX / 2)
            return nullptr;
        ++n;
        s = s->next;
    } while (s != bs);
    const unsigned long long bytes = static_cast<unsigned long long>(n) * sizeof(ks_spline *);
    if (bytes > SIZE_MAX)
        return nullptr;
    // The caller owns this list, not the splines in it, and releases it through free_members with
    // the same count.
    auto **out = static_cast<ks_spline **>(ks_al_mem(static_cast<size_t>(bytes)));
    if (!out)
        return nullptr;
    s = bs;
    for (long long i = 0; i < n; ++i, s = s->next)
        out[i] = s;
    *count = static_cast<int>(n);
    return out;
}

// Releases the list alone and clears the caller's pointer. The count must be the one used for the
// allocation, since the block's size is handed back with it.
void free_members(ks_spline ***list, int count)
{
    void *mem = *list;
    ks_dal_mem(&mem, static_cast<size_t>(count) * sizeof(ks_spline *));
    *list = nullptr;
}

// First stored node, which lies before node0 when extra knots precede the domain.
ks_cnode *leftmost(ks_spline *bs)
{
    ks_cnode *c = bs->node0;
    while (c->prev)
        c = c->prev;
    return c;
}

// Last stored node, which can lie beyond noden and carries the last control point.
ks_cnode *rightmost(ks_spline *bs)
{
    ks_cnode *c = bs->node0;
    while (c->next)
        c = c->next;
    return c;
}

// Gives node a knot of value v of its own, or shares its neighbour's when
// that holds v already.  Allocation happens in prepare_knot so that a
// refusal changes nothing.
double *prepare_knot(ks_cnode *node)
{
    // A run of equal knots shares one double, so writing through a shared pointer would move the
    // neighbours too. Null is returned both for an unshared knot and for a refused allocation, so
    // callers must test sharing themselves.
    const bool shared = (node->next && node->next->t == node->t) || (node->prev && node->prev->t == node->t);
    return shared ? ks::new_knot(0.0) : nullptr;
}

// Gives an already relinked node its new knot value. If the neighbour holds v, the node joins its
// run by sharing the pointer, because multiplicity is recognised by pointer identity elsewhere.
// The node's old double is freed only when no other node used it.
void settle_knot(ks_cnode *node, double *fresh, bool was_shared, ks_cnode *neighbour, double v)
{
    if (neighbour && neighbour->t && *neighbour->t == v) {
        if (!was_shared)
            ks::free_knot(&node->t);
        if (fresh)
            ks::free_knot(&fresh);
        node->t = neighbour->t;
        return;
    }
    if (was_shared)
        node->t = fresh;
    *node->t = v;
}

// The shifts need form 2, degree at least 2, unclamped ends, and finite knots and points; n >= m
// leaves enough points for the step of m nodes.
bool shiftable(const ks_spline *bs)
{
    if (!bs || bs->form != 2 || bs->m < 2 || bs->n < bs->m || ks_q_bs_mek(bs))
        return false;
    return finite_spline(bs);
}

} // namespace

extern "C" {

int ks_bs_kn_refine_eps(ks_spline *A, ks_spline *B, double eps)
{
    double a0, a1, b0, b1;
    if (!A || !B || !(eps >= 0.0) || !std::isfinite(eps))
        return 1;
    // One record passed twice is answered here, before two copies would be committed into the same
    // place.
    if (A == B)
        return domain(A, &a0, &a1) ? 0 : 1;
    if (!domain(A, &a0, &a1) || !domain(B, &b0, &b1) || !finite_spline(A) || !finite_spline(B))
        return 1;
    ks_spline *a = copy(A), *b = a ? copy(B) : nullptr;
    if (!a || !b || !refine(a, b, eps)) {
        drop(&a, &b);
        return 1;
    }
    commit(A, &a, B, &b);
    return 0;
}

// Equalises the multiplicities of interior knots that agree within eps, on copies. Knot values are
// neither inserted nor moved, and splines sharing no knots come back with their multiplicities
// unchanged.
int ks_bs_knmlt_compat_eps(ks_spline *A, ks_spline *B, double eps)
{
    if (!A || !B || !(eps >= 0.0) || !std::isfinite(eps))
        return 1;
    if (A == B)
        return 0;
    if (!finite_spline(A) || !finite_spline(B))
        return 1;
    ks_spline *a = copy(A), *b = a ? copy(B) : nullptr;
    if (!a || !b || !match_mult(a, b, eps)) {
        drop(&a, &b);
        return 1;
    }
    commit(A, &a, B, &b);
    return 0;
}

// Draws nearly equal knots of A and B together, working directly on the caller's records because
// it allocates nothing. It walks both knot vectors from node0, pairs knots closer than tol_a +
// tol_b, and gives no sign of how many were moved.
void ks_kn_compat_eps(ks_spline *A, double tol_a, ks_spline *B, double tol_b)
{
    const double tol = tol_a + tol_b;
    if (!A || !B || A == B || !(tol > KS_tol_mach) || !std::isfinite(tol) || !(tol_a >= 0.0) ||
        !(tol_b >= 0.0))
        return;
    if (!has_domain(A) || !has_domain(B))
        return;
    // The looser spline moves further. With tol_a 0.01 and tol_b 0.03 the share is 0.75, so knots
    // 1.00 and 1.02 meet at 1.005: A moves by 0.005 and B by 0.015. With tol_a 0, A stays put.
    // Writing one node moves its whole run.
    const double share = tol_b / tol;
    ks_cnode *ca = A->node0, *cb = B->node0;
    for (;;) {
        const double c = *ca->t, e = *cb->t;
        const bool a_end = ca == A->noden, b_end = cb == B->noden;
        ks_cnode *na = advance(ca, A->noden), *nb = advance(cb, B->noden);
        if (!na || !nb)
            return;
        if (std::fabs(c - e) < tol) {
            // B's next knot lies between e and c and is thus the nearer partner, as with c 0.50, e
            // 0.47 and next 0.49; e is left alone. The mirrored case for A follows.
            if (c > e && !b_end && *nb->t < c) {
                cb = nb;
                continue;
            }
            if (c < e && !a_end && *na->t < e) {
                ca = na;
                continue;
            }
            const double v = share * c + (1.0 - share) * e;
            // A move that would pass a neighbouring knot would disorder the
            // knot vector: such a pair is left as it is.
            if (keeps_order(ca, v) && keeps_order(cb, v)) {
                *ca->t = v;
                *cb->t = v;
            }
            if (a_end || b_end)
                return;
            ca = na;
            cb = nb;
        } else if (!a_end && (b_end || std::fabs(*nb->t - c) > std::fabs(*na->t - e))) {
            // Outside the tolerance, the cursor whose next knot comes closer to the other spline's
            // present knot moves on. With c 0.2, e 0.5 and next knots 0.45 and 0.8, A advances,
            // since 0.05 is less than 0.6.
            ca = na;
        } else if (b_end) {
            return;
        } else {
            cb = nb;
        }
    }
}

// Makes A and B fully compatible through compat_pair, on copies. The result is 0 only when the
// closing compatibility test on those copies succeeds.
int ks_bs_compat_eps(ks_spline *A, double tol_a, ks_spline *B, double tol_b)
{
    if (!A || !B || !tolerance_ok(tol_a) || !tolerance_ok(tol_b))
        return 1;
    double a0, a1, b0, b1;
    if (!domain(A, &a0, &a1) || !domain(B, &b0, &b1) || !finite_spline(A) || !finite_spline(B))
        return 1;
    if (A == B)
        return 0;
    ks_spline *a = copy(A), *b = a ? copy(B) : nullptr;
    if (!a || !b || compat_pair(a, tol_a, b, tol_b) != 0) {
        drop(&a, &b);
        return 1;
    }
    commit(A, &a, B, &b);
    return 0;
}

int ks_bs_compat(ks_spline *A, ks_spline *B)
{
    return ks_bs_compat_eps(A, KS_tol_knot, B, KS_tol_knot);
}

// Makes the splines of a curve's ring compatible, with the first as reference. The work is done on
// one copy per spline, and the originals are replaced together at the end. A curve with fewer than
// two splines needs nothing and answers 0.
int ks_bsl_compat_eps(ks_curve *crv, double eps)
{
    if (!crv || !crv->bs0 || crv->nbs < 2 || crv->bs0->next == crv->bs0)
        return 0;
    if (!tolerance_ok(eps))
        return 1;
    int count = 0;
    ks_spline **orig = ring_members(crv->bs0, &count);
    if (!orig)
        return 1;
    ks_spline **work = nullptr;
    {
        const unsigned long long bytes = static_cast<unsigned long long>(count) * sizeof(ks_spline *);
        work = static_cast<ks_spline **>(ks_al_mem(static_cast<size_t>(bytes)));
    }
    if (!work) {
        free_members(&orig, count);
        return 1;
    }
    // Null entries let the clean-up tell copies that were made from those never reached.
    for (int i = 0; i < count; ++i)
        work[i] = nullptr;

    int result = 0;
    for (int i = 0; i < count && result == 0; ++i) {
        work[i] = finite_spline(orig[i]) ? copy(orig[i]) : nullptr;
        if (!work[i])
            result = 1;
    }
    double a = 0.0, b = 0.0;
    if (result == 0 && !domain(work[0], &a, &b))
        result = 1;

    ks_spline *F = work[0];
    int treated = 0;
    for (int i = 1; i < count && result == 0; ++i) {
        ks_spline *S = work[i];
        if (ks_q_bs2_compat(F, S))
            continue;
        // With the partner on F's domain, the averaging in compat_pair gives [a, b] again, so F
        // keeps its domain and its zero tolerance keeps its knots in place.
        ks_bs_chv_ln(S, a, b);
        if (!ks_q_bs2_compat(F, S) && ks_bs_compat_eps(F, 0.0, S, eps) != 0)
            result = 1;
        // Counts the partners that needed work, which decides on the second pass. If the third
        // spline brings a knot 0.3 into F, the second spline still lacks it and receives it there.
        // Two splines need no second pass.
        ++treated;
    }
    // F may have gained knots after the first partners were matched.
    if (result == 0 && treated > 0 && count > 2)
        for (int i = 1; i < count && result == 0; ++i)
            if (!ks_q_bs2_compat(F, work[i]) && ks_bs_compat_eps(F, 0.0, work[i], eps) != 0)
                result = 1;

    for (int i = 0; i < count; ++i) {
        // Originals are first touched here, once the outcome for the whole ring is known.
        if (result == 0) {
            ks_bs_transfer(orig[i], &work[i]);
            ks_boxdel(orig[i]);
        } else if (work[i]) {
            ks_db_bs(&work[i]);
        }
    }
    if (result == 0)
        ks_boxdel(crv);
    free_members(&work, count);
    free_members(&orig, count);
    return result;
}

// Joins the ring starting at bs into as few splines as the touching ends allow and returns bs,
// whose ring then holds the result. Null is returned for a broken ring, an unusable member or lack
// of memory, before the members have been changed.
ks_spline *ks_bs_from_bsl(ks_spline *bs)
{
    if (!bs)
        return nullptr;
    int count = 0;
    ks_spline **mem = ring_members(bs, &count);
    if (!mem)
        return nullptr;

    int m = 0, dim = 0;
    bool rational = false, mixed = false, ok = true;
    for (int i = 0; i < count; ++i) {
        double a, b;
        ks_spline *s = mem[i];
        if (!finite_spline(s) || !domain(s, &a, &b)) {
            ok = false;
            break;
        }
        // A difference from the highest degree or dimension met so far is enough to send the whole
        // ring through the conversion.
        if (i > 0 && (s->m != m || s->dim != dim))
            mixed = true;
        if (s->m > m)
            m = s->m;
        if (s->dim > dim)
            dim = s->dim;
        rational = rational || s->rat != 0;
    }
    // Room for two points of the highest dimension, taken before anything
    // changes.
    double *P = nullptr;
    if (ok) {
        P = static_cast<double *>(ks_al_mem(sizeof(double) * 2 * static_cast<size_t>(dim)));
        ok = P != nullptr;
    }

    // Common degree, dimension and rational form, built on copies first.
    if (ok && (mixed || rational)) {
        ks_spline **up = static_cast<ks_spline **>(ks_al_mem(sizeof(ks_spline *) * static_cast<size_t>(count)));
        ok = up != nullptr;
        for (int i = 0; ok && i < count; ++i)
            up[i] = nullptr;
        for (int i = 0; ok && i < count; ++i) {
            ks_spline *c = copy(mem[i]);
            up[i] = c;
            ok = c != nullptr;
            // Dimension rises one coordinate per call, with 0 as the new value, so a planar member
            // in a ring of dimension 3 takes one step.
            while (ok && c->dim < dim)
                ok = ks_bs_dim_up(c, 0.0) == 0;
            if (ok && c->m < m)
                ok = ks_set_deg_bs(c, m) == 0;
            if (ok && rational && !c->rat)
                ok = ks_bs_make_rat(c) == 0;
            // The end points are compared coordinate by coordinate further down, which needs
            // Euclidean points rather than weighted ones.
            if (ok && c->rat == -1)
                ks_bs_to_real(c);
        }
        if (up) {
            for (int i = 0; i < count; ++i) {
                if (ok) {
                    ks_bs_transfer(mem[i], &up[i]);
                    ks_boxdel(mem[i]);
                } else if (up[i]) {
                    ks_db_bs(&up[i]);
                }
            }
            void *block = up;
            ks_dal_mem(&block, sizeof(ks_spline *) * static_cast<size_t>(count));
        }
    }
    // The list goes before the merging, which takes splines out of the ring and would leave stale
    // entries; from here on the ring itself is walked.
    free_members(&mem, count);
    if (!ok) {
        if (P) {
            void *block = P;
            ks_dal_mem(&block, sizeof(double) * 2 * static_cast<size_t>(dim));
        }
        return nullptr;
    }

    // One continuous parametrisation along the ring.
    for (ks_spline *s = bs->next; s != bs; s = s->next)
        ks_bs_re_par(*s->prev->noden->t, s);

    double *Q = P + dim;
    ks_spline *cur = bs;
    // After a merge cur stays, so that it is tried against its new neighbour; at a gap the walk
    // moves on. The seam from the last spline back to bs is not merged, so a closed outline ends
    // as a spline whose ends meet.
    while (cur->next != bs) {
        ks_spline *nxt = cur->next;
        ks_set_pt_soe_bs(cur, 1, P);
        ks_set_pt_soe_bs(nxt, 0, Q);
        if (ks_q_dist(P, Q, KS_tol_dist, dim))
            ks_bs_merge(cur, &nxt);
        else
            cur = nxt;
    }

    ks_spline *s = bs;
    do {
        // Only the knot rescaling is switched on. Speeds are matched at the joints first, because
        // a joint knot can be dropped without changing the curve only if the derivatives agree
        // across it.
        rma_improve_bs(s, 0, 1, 0, KS_tol_knot);
        ks_bs_rem_kn_red(s, KS_tol_knot);
        s->node = s->node0;
        s = s->next;
    } while (s != bs);

    ks_spline *last = bs->prev;
    const double *first_pt = bs->node0->Pw;
    double *last_pt = rightmost(last)->Pw;
    if (first_pt && last_pt && ks_q_dist(first_pt, last_pt, KS_tol_dist, dim)) {
        // Makes a closed ring meet exactly instead of within tolerance. Just the dim coordinates
        // are copied, so a weight stored behind them stays.
        std::memcpy(last_pt, first_pt, sizeof(double) * static_cast<size_t>(dim));
        ks_boxdel(last);
    }

    s = bs;
    do {
        // The end point may have moved since the flags were last set, so the form is reset before
        // they are computed again.
        s->form = -2;
        ks_set_flags_bs(s);
        s = s->next;
    } while (s != bs);

    void *block = P;
    ks_dal_mem(&block, sizeof(double) * 2 * static_cast<size_t>(dim));
    return bs;
}

// Shifts the domain of a periodic spline one span to the right by moving the leftmost node to the
// right end. Node and point counts stay the same. Answers 1 when shifted and 0 when nothing was
// changed.
int ks_bsp_loop_right(ks_spline *bs)
{
    if (!shiftable(bs))
        return 0;
    const int m = bs->m, dimh = KS_BS_DIMH(bs);
    ks_cnode *old0 = bs->node0, *left = leftmost(bs), *right = rightmost(bs);
    ks_cnode *nm = old0;
    for (int i = 0; i < m && nm; ++i)
        nm = nm->next;
    if (!nm || left == old0 || !old0->next)
        return 0;
    // The new last knot repeats the step that ends m nodes after the old start: with knots 4 and
    // 4.5 there and a last knot of 12, it becomes 12.5.
    const double v = *right->t + (*nm->t - *nm->prev->t);
    // Sharing has to be noted now, as unlinking the node below removes the neighbour it is judged
    // by.
    const bool shared = left->next && left->next->t == left->t;
    // The one allocation comes before the first link changes, so a refusal can still return with
    // the spline intact.
    double *fresh = shared && *right->t != v ? prepare_knot(left) : nullptr;
    if (shared && *right->t != v && !fresh)
        return 0;

    // The point array of the old start is reused for the new last node, filled with the point m
    // nodes further on, which is its periodic counterpart.
    double *Pw = old0->Pw;
    old0->Pw = nullptr;
    std::memcpy(Pw, nm->Pw, sizeof(double) * static_cast<size_t>(dimh));
    bs->node0 = old0->next;
    if (bs->node == old0)
        bs->node = bs->node0;
    left->next->prev = nullptr;
    left->next = nullptr;
    left->prev = right;
    right->next = left;
    left->Pw = Pw;
    bs->noden = bs->noden->next;
    settle_knot(left, fresh, shared, right, v);
    ks_sub_str_clr(&bs->sub);
    return 1;
}

// The mirror of ks_bsp_loop_right: the rightmost node goes to the front and the domain moves one
// span to the left, with the same answers.
int ks_bsp_loop_left(ks_spline *bs)
{
    if (!shiftable(bs))
        return 0;
    const int dimh = KS_BS_DIMH(bs);
    ks_cnode *oldn = bs->noden, *left = leftmost(bs), *right = rightmost(bs);
    if (right == oldn || !oldn->prev || !bs->node0->prev)
        return 0;
    ks_cnode *newn = oldn->prev;
    // The new first knot lies one period before the knot m - 1 nodes
    // before the new domain end, so the step in front of the old first knot
    // repeats the step between the knots m and m - 1 nodes before it.
    const ks_cnode *a = oldn;
    for (int i = 1; i < bs->m && a; ++i)
        a = a->prev;
    if (!a || !a->prev || !a->t || !a->prev->t)
        return 0;
    // With knots 7.5 and 8 at that place and a first knot of 1, the new first knot is 0.5.
    const double v = *left->t - (*a->t - *a->prev->t);
    const bool shared = right->prev && right->prev->t == right->t;
    double *fresh = shared && *left->t != v ? prepare_knot(right) : nullptr;
    if (shared && *left->t != v && !fresh)
        return 0;

    bs->noden = newn;
    // The node that becomes node0 had no point of its own, since points start at node0. It takes
    // over the array of the moved node and receives the point of the new noden, one period later.
    double *Pw = right->Pw;
    right->Pw = nullptr;
    right->prev->next = nullptr;
    right->prev = nullptr;
    bs->node0 = bs->node0->prev;
    bs->node0->Pw = Pw;
    std::memcpy(Pw, newn->Pw, sizeof(double) * static_cast<size_t>(dimh));
    bs->node = bs->node0;
    right->next = left;
    left->prev = right;
    // Runs after the relinking, with the old first node as the neighbour whose knot may be shared.
    settle_knot(right, fresh, shared, left, v);
    ks_sub_str_clr(&bs->sub);
    return 1;
}

} // extern "C"
