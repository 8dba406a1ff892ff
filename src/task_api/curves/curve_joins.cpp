/*
 * Cuts pieces out of splines and joins splines end to end, working on copies except where a
 * function consumes or alters its arguments. A cut divides a copy at up to two parameters; a range
 * that runs through the seam of a closed spline becomes two pieces handed to the join. The general
 * join finds which ends meet, reverses copies so that the first ends where the second starts, and
 * passes them to the ordered join, which makes them compatible before merging. The list join
 * repeats this over pairs and replaces two members by their joined spline.
 */
#include "task_api/curves/curve_joins.h"

#include <cmath>

#include "curve/editing/curve_merge.h"
#include "curve/forms/degree_elevation.h"
#include "eval/spline_rational.h"
#include "curve/records/spline_records.h"
#include "curve/editing/spline_split.h"
#include "eval/spline_knots.h"
#include "numerics/vector.h"
#include "object/curve/curve_predicates.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "query/curve_closest/spline_closest_point.h"
#include "task_api/knots/degenerate_pieces.h"
#include "task_api/common/tolerances.h"

namespace {

// Accepts null, so error paths can pass every piece they may hold. Only the local pointer is
// handed to the delete; the caller's own keeps its old value and must not be used again.
void drop(void *ob)
{
    ks_ob *o = ob;
    if (o)
        ks_delete(&o);
}

// start_of and end_of dereference these pointers unchecked, so this test has to come first.
bool has_domain(const ks_spline *s) { return s && s->node0 && s->noden && s->node0->t && s->noden->t; }
double start_of(const ks_spline *s) { return *s->node0->t; }
double end_of(const ks_spline *s) { return *s->noden->t; }

// Takes bs out of the ring it lies in, leaving it a lone spline.
void unlink_spline(ks_spline *bs)
{
    if (bs->next && bs->next != bs) {
        bs->prev->next = bs->next;
        bs->next->prev = bs->prev;
    }
    bs->next = bs->prev = bs;
}

// The piece of a copy of s over [a, b] (a < b, both in the domain); null
// when memory runs out or a division fails.
ks_spline *piece(ks_spline *s, double a, double b)
{
    ks_spline *rest = static_cast<ks_spline *>(ks_copy(s));
    if (!rest)
        return nullptr;
    // With domain [0, 10] and the range [2, 5], this division drops [0, 2] and leaves [2, 10]; the
    // next one keeps [2, 5] and drops the remainder. A bound lying on a domain end needs no
    // division.
    if (a > start_of(rest)) {
        ks_spline *front = ks_bs_div(rest, a);
        if (!front || front == rest) {
            drop(rest);
            return nullptr;
        }
        // The two parts are separated before one is deleted, so the survivor keeps no link to it.
        unlink_spline(front);
        drop(front);
    }
    if (b < end_of(rest)) {
        ks_spline *front = ks_bs_div(rest, b);
        if (!front || front == rest) {
            drop(rest);
            return nullptr;
        }
        unlink_spline(front);
        drop(rest);
        rest = front;
    }
    return rest;
}

// Point and first derivative (3 coordinates, the rest 0) of the spline at
// its start (from the right) or end (from the left).
bool end_point(ks_spline *s, int end, double P[3], double D[3])
{
    // Zeroed so that a 2-D spline yields z = 0 and can be measured by dist2, which reads three
    // coordinates.
    double p[4] = {0, 0, 0, 0}, d[4] = {0, 0, 0, 0};
    if (s->dim > 3)
        return false;
    const int r = end ? ks_evalb1_1(end_of(s), s, p, d) : ks_eval1_1(start_of(s), s, p, d);
    for (int i = 0; i < 3; ++i) {
        P[i] = p[i];
        D[i] = d[i];
    }
    return r >= 0;
}

double dist2(const double *A, const double *B)
{
    double d = 0.0;
    for (int i = 0; i < 3; ++i)
        d += (A[i] - B[i]) * (A[i] - B[i]);
    return d;
}

} // namespace

extern "C" int KSI_extractPartOfCurve(ks_spline *s, double *P1, double *P2, double t1, double t2, ks_spline **out)
{
    if (out)
        *out = nullptr;
    if (!s || !out || !has_domain(s) || !std::isfinite(t1) || !std::isfinite(t2))
        return -1;
    // Exact equality is the signal to take the parameters from the points; both are then
    // overwritten by the closest-point search.
    if (t1 == t2) {
        // The points hold three coordinates: a spline of more cannot be
        // matched with them.
        if (!P1 || !P2 || s->dim > 3)
            return -1;
        for (int i = 0; i < s->dim; ++i)
            if (!std::isfinite(P1[i]) || !std::isfinite(P2[i]))
                return -1;
        int e1 = 0, e2 = 0;
        if (ks_cls_pt_bs(s, P1, &t1, &e1) != 1 || e1 || ks_cls_pt_bs(s, P2, &t2, &e2) != 1 || e2)
            return -4;
        if (t1 == t2)
            return -2;
    }
    const bool closed = s->form == 1 || s->form == 2;
    if (!closed && t1 > t2) {
        const double x = t1;
        t1 = t2;
        t2 = x;
    }
    const double a = start_of(s), b = end_of(s);
    // Written as a negated test so that a NaN, which fails every comparison, is refused too.
    if (!(t1 >= a && t1 <= b && t2 >= a && t2 <= b))
        return -3;
    if (t1 < t2) {
        ks_spline *p = piece(s, t1, t2);
        if (!p)
            return -4;
        *out = p;
        return 0;
    }
    // Through the seam: from t1 to the end, then from the start to t2.
    ks_spline *back = t1 < b ? piece(s, t1, b) : nullptr;
    ks_spline *front = t2 > a ? piece(s, a, t2) : nullptr;
    // A piece is null either because it was not needed or because cutting failed; the range tests
    // tell the two apart. With t1 at the domain end or t2 at its start, one piece alone is the
    // answer.
    if ((t1 < b && !back) || (t2 > a && !front)) {
        drop(back);
        drop(front);
        return -4;
    }
    if (!back || !front) {
        *out = back ? back : front;
        return *out ? 0 : -2;
    }
    ks_spline *joined = nullptr;
    // On the domain [0, 10], t1 = 8 and t2 = 3 join [8, 10] to [0, 3]. The join copies its inputs,
    // so both pieces are still deleted here.
    const int r = KSI_joinCurves(back, front, 1, 0, &joined);
    drop(back);
    drop(front);
    if (r != 0)
        return -4;
    *out = joined;
    return 0;
}

extern "C" void KSI_makeDegreeCompatible(ks_spline *a, ks_spline *b)
{
    if (!a || !b || a->m == b->m)
        return;
    ks_spline *low = a->m < b->m ? a : b;
    const int want = a->m < b->m ? b->m : a->m;
    for (int end = 0; end < 2; ++end)
        if (!ks_q_bs_msek(low, end))
            ks_bs_mek(low, end);
    while (low->m < want) {
        ks_spline *up = ks_bs_deg_up(low);
        if (!up)
            return;
        // The raised spline is moved into low, so the caller's pointer stays valid. If a raise
        // fails the degrees still differ, which is why KSI_joinOrderedCurves compares them again.
        ks_bs_transfer(low, &up);
    }
}

extern "C" int KSI_joinOrderedCurves(ks_spline *a, ks_spline *b, int mode, ks_spline **out)
{
    if (out)
        *out = nullptr;
    if (!a || !b || !out || a == b || !has_domain(a) || !has_domain(b))
        return -1;
    if (a->form == 2 || b->form == 2)
        return -1;
    if (a->dim != b->dim)
        return -2;
    if (mode == 3) {
        double P[3], Da[3], Db[3];
        if (!end_point(a, 1, P, Da) || !end_point(b, 0, P, Db))
            return -3;
        // Compares the direction arriving at the end of a with the one leaving the start of b. An
        // angle of 5 degrees is about 0.087 radians and gives mode 1; -1 matches no removal type,
        // so the joint stays.
        const double x = std::fabs(ks_v_ang2(Da, Db, 3));
        mode = x < 0.06283185307179587 ? 0 : x < 0.15707963267948966 ? 1 : -1;
    }
    if ((a->rat != 0) != (b->rat != 0) && ks_bs_make_rat(a->rat ? b : a) != 0)
        return -3;
    KSI_makeDegreeCompatible(a, b);
    if (a->m != b->m)
        return -3;
    // Only the two ends that meet must be clamped. Every failure return lies before the merge, so
    // until then both splines still belong to the caller.
    if ((!ks_q_bs_msek(a, 1) && ks_bs_mek(a, 1) != 0) || (!ks_q_bs_msek(b, 0) && ks_bs_mek(b, 0) != 0))
        return -3;
    // The joint: a's domain end before the merge.
    ks_cnode *joint = a->noden;
    ks_bs_merge(a, &b);
    // KSI_removeMultCnode receives no knot argument, so the joint is passed as the current knot of
    // a. It was saved before the merge because noden then no longer marks the joint.
    a->node = joint;
    KSI_removeMultCnode(a, mode);
    *out = a;
    return 0;
}

extern "C" int KSI_joinCurves(ks_spline *a, ks_spline *b, int mode, int allowGap, ks_spline **out)
{
    if (out)
        *out = nullptr;
    if (!a || !b || !out || a == b || !has_domain(a) || !has_domain(b))
        return -1;
    if (a->form == 2 || b->form == 2)
        return -2;
    if (a->dim != b->dim)
        return -3;
    double As[3], Ae[3], Bs[3], Be[3], D[3];
    if (!end_point(a, 0, As, D) || !end_point(a, 1, Ae, D) || !end_point(b, 0, Bs, D) || !end_point(b, 1, Be, D))
        return -3;
    double tol = 0.0;
    KSI_getObjectTolerance(&tol);
    const double tol2 = tol * tol;
    // Start-start, start of a to end of b, end of a to start of b, end-end.
    const double d[4] = {dist2(As, Bs), dist2(As, Be), dist2(Ae, Bs), dist2(Ae, Be)};
    bool near[4];
    bool any = false;
    // The assignment stands left of the || so that all four entries are set; with any first, later
    // ones would be skipped once a match was found.
    for (int i = 0; i < 4; ++i)
        any = (near[i] = d[i] < tol2) || any;
    if (!any) {
        if (!allowGap)
            return -4;
        // Ties keep the earlier pairing, and the chosen pair is then treated as if it met.
        int k = 0;
        for (int i = 1; i < 4; ++i)
            if (d[i] < d[k])
                k = i;
        near[k] = true;
    }
    const bool ss = near[0], se = near[1], es = near[2], ee = near[3];
    bool rev_a = false, rev_b = false;
    // The aim is that the end of a meets the start of b. If only the start of a meets the end of
    // b, both are reversed: a from 0 to 1 and b from -1 to 0 become 1 to 0 and 0 to -1.
    if (ss) {
        if (ee)
            rev_b = true;
        else
            rev_a = true;
    } else if (se && !es) {
        rev_a = rev_b = true;
    } else if (ee) {
        rev_b = true;
    } else if (!es) {
        return -4;
    }
    ks_spline *ca = static_cast<ks_spline *>(ks_copy(a));
    ks_spline *cb = ca ? static_cast<ks_spline *>(ks_copy(b)) : nullptr;
    if (!ca || !cb) {
        drop(ca);
        return -5;
    }
    if ((rev_a && ks_bs_dir_rev(ca) != 0) || (rev_b && ks_bs_dir_rev(cb) != 0)) {
        drop(ca);
        drop(cb);
        return -5;
    }
    // On success the first copy is the result and the second is already gone, so neither is
    // deleted; on failure both still exist and are dropped.
    const int r = KSI_joinOrderedCurves(ca, cb, mode, out);
    if (r != 0) {
        drop(ca);
        drop(cb);
        return -5;
    }
    return 0;
}

extern "C" int KSI_joinCurveList(ks_list **list, int mode, int allowGap)
{
    if (!list || !*list)
        return -1;
    ks_list *l = *list;
    if (ks_id_object(l) != 6)
        return -2;
    if (l->length < 2 || !l->link0)
        return -3;
    ks_list_link *q = l->link0;
    // Every join removes two links and adds one, so the walk ends.
    while (q) {
        bool joined = false;
        // Only later links are tried as partners, since earlier ones have already had their turn
        // with q. A joined spline goes to the end of the list and can be joined again.
        for (ks_list_link *r = q->next; r && r != l->link0; r = r->next) {
            ks_spline *j = nullptr;
            if (!q->ob || !r->ob || ks_id_object(q->ob) != 11 || ks_id_object(r->ob) != 11)
                continue;
            if (KSI_joinCurves(static_cast<ks_spline *>(q->ob), static_cast<ks_spline *>(r->ob), mode, allowGap,
                               &j) != 0)
                continue;
            const int before = l->length;
            l->link = nullptr; // append after the last link
            ks_add_link(l, j, 1);
            // An unchanged length means the append failed; the new spline is dropped while both
            // members are still in the list.
            if (l->length == before) {
                drop(j);
                return 0;
            }
            // The next link is chosen before the deletions, stepping over r when it directly
            // follows q. Because the joined spline was appended last, this link outlives both
            // removals.
            ks_list_link *after = q->next == r ? r->next : q->next;
            l->link = r;
            ks_del_link(l);
            l->link = q;
            ks_del_link(l);
            q = l->link0 ? after : nullptr;
            joined = true;
            break;
        }
        if (!joined) {
            // The links may form a ring, so coming back to the first link ends the walk just as
            // null does.
            q = q->next;
            if (q == l->link0)
                q = nullptr;
        }
        if (l->length < 2)
            break;
    }
    return 0;
}
