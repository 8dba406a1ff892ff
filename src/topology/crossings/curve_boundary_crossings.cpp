// Crossing records of a curve with a face's trimming: building, freeing,
// copying, tolerance conversions, merging and piece classification.
#include "object/parametric/curve_domain_internal.h"
#include "topology/crossings/curve_boundary_crossings.h"

#include <cmath>

#include "eval/curve_eval.h"
#include "eval/surface_eval.h"
#include "numerics/vector.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/parametric/parametric.h"
#include "topology/crossings/curve_boundary_crossings_internal.h"
#include "topology/crossings/point_face_classification.h"
#include "object/topology/tedge_accessors.h"

namespace ks_xbnd {

// Hands one record back with the size ks_bld_2cvxbnd asked for. The neighbours' links are not
// touched, so the caller has to unlink the record or rebuild the links around it.
void free_one(ks_2cvxbnd *rec)
{
    void *mem = rec;
    ks_dal_mem(&mem, sizeof(ks_2cvxbnd));
}

} // namespace ks_xbnd

namespace {

using ks_xbnd::count;
using ks_xbnd::detach;
using ks_xbnd::free_one;
using ks_xbnd::link_before;

void put(double *dst, const double *src, int n)
{
    for (int i = 0; i < n; ++i)
        dst[i] = src ? src[i] : 0.0;
}

// Codes of magnitude 5 (the curve's own start or end) survive a fusion.
bool curve_end(int code) { return code == 5 || code == -5; }

// The domain [d[0], d[1]] of a one-parameter object.
bool domain1(void *ob, double d[2])
{
    return ob && ks::curve_domain(static_cast<ks_ob *>(ob), d) == 0 && std::isfinite(d[0]) &&
           std::isfinite(d[1]);
}

// r (alone) takes p's place in the ring; p is freed.
void replace(ks_2cvxbnd **ring, ks_2cvxbnd *p, ks_2cvxbnd *r)
{
    // Taken before relinking: when the head itself is replaced, *ring must move to r or it would
    // point at the freed p.
    bool head = *ring == p;
    if (p->next == p) {
        // p was alone, so its links lead back to p; r must close on itself instead of copying
        // them.
        r->next = r->prev = r;
    } else {
        r->prev = p->prev;
        r->next = p->next;
        p->prev->next = r;
        p->next->prev = r;
    }
    if (head)
        *ring = r;
    free_one(p);
}

} // namespace

extern "C" {

ks_2cvxbnd *ks_bld_2cvxbnd(ks_2cvxbnd **ring, ks_face *face, ks_tedge *te, double t3d,
                           const double *P3d, double t, const double *uv, double te_t,
                           const double *te_P, double pe_t, const double *pe_uv, double tw_t,
                           const double *tw_uv, double dist3d, double dist2d, int from, int to,
                           int by_uv)
{
    ks_2cvxbnd *r = static_cast<ks_2cvxbnd *>(ks_al_mem(sizeof(ks_2cvxbnd)));
    if (!r)
        return nullptr;
    // A lone record is a ring of one. The merges test r->next against r and the walks follow next,
    // so both links are needed even without a ring.
    r->next = r->prev = r;
    r->face = face;
    r->te = te;
    r->t3d = t3d;
    put(r->P3d, P3d, 3);
    r->t = t;
    put(r->uv, uv, 2);
    r->te_t = te_t;
    put(r->te_P, te_P, 3);
    r->pe_t = pe_t;
    put(r->pe_uv, pe_uv, 2);
    r->tw_t = tw_t;
    put(r->tw_uv, tw_uv, 2);
    r->dist3d = dist3d;
    r->dist2d = dist2d;
    r->to = to;
    r->from = from;
    r->by_uv = by_uv;
    // Whoever starts a ring must store the first record as its head, as ks_2cvxbnd_list_copy does.
    if (ring && *ring)
        link_before(*ring, r);
    return r;
}

void ks_db_2cvxbnd(ks_2cvxbnd **ring)
{
    if (!ring || !*ring)
        return;
    ks_2cvxbnd *c = *ring;
    *ring = nullptr;
    // Counted while the ring is whole; once the head is freed, the walk could no longer recognise
    // it as the end.
    for (long long n = count(c); n > 0; --n) {
        ks_2cvxbnd *next = c->next;
        free_one(c);
        c = next;
    }
}

ks_2cvxbnd *ks_2cvxbnd_copy(const ks_2cvxbnd *rec, ks_2cvxbnd **ring)
{
    if (!rec)
        return nullptr;
    return ks_bld_2cvxbnd(ring, rec->face, rec->te, rec->t3d, rec->P3d, rec->t, rec->uv,
                          rec->te_t, rec->te_P, rec->pe_t, rec->pe_uv, rec->tw_t, rec->tw_uv,
                          rec->dist3d, rec->dist2d, rec->from, rec->to, rec->by_uv);
}

ks_2cvxbnd *ks_2cvxbnd_list_copy(const ks_2cvxbnd *ring)
{
    ks_2cvxbnd *out = nullptr;
    const ks_2cvxbnd *c = ring;
    for (long long n = count(ring); n > 0; --n, c = c->next) {
        // Linking before the head of out means appending at the end, which keeps the order. The
        // first copy finds out null, stands alone and becomes the head below.
        ks_2cvxbnd *r = ks_2cvxbnd_copy(c, &out);
        if (!r) {
            ks_db_2cvxbnd(&out);
            return nullptr;
        }
        if (!out)
            out = r;
    }
    return out;
}

double ks_3d_tol_to_pcrv_tol(double t, double tol, ks_curve *pcrv, ks_surface *srf)
{
    const double cap = 100.0;
    if (!pcrv || !srf || pcrv->dim != 2 || !std::isfinite(t) || !std::isfinite(tol))
        return cap;
    double P[2], D[2], S[3], Su[3], Sv[3];
    if (ks_eval_crv_1(t, reinterpret_cast<ks_ob *>(pcrv), P, D) < 0 ||
        ks_eval_srf_1(P[0], P[1], srf, S, Su, Sv) < 0)
        return cap;
    // By the chain rule the image on the surface moves with velocity u' Su + v' Sv; its length c
    // is the 3-D distance covered per unit of t.
    double img[3];
    for (int i = 0; i < 3; ++i)
        img[i] = D[0] * Su[i] + D[1] * Sv[i];
    double c = ks_v_len(img, 3);
    if (!std::isfinite(c))
        return cap;
    // Comparing tol with cap * c first avoids dividing by a tiny speed. With tol 0.001, a speed of
    // 2 gives 0.0005, while a speed of 1e-6 makes cap * c only 0.0001, so the answer is 100.
    return tol <= cap * c ? tol / c : cap;
}

double ks_2cvxbnd_set_2d_tol(ks_curve *pcrv, ks_surface *srf, double tol, int *flag)
{
    int dummy;
    if (!flag)
        flag = &dummy;
    if (!pcrv || !srf || pcrv->dim != 2) {
        *flag = 1;
        return tol;
    }
    // A tolerance that is not a number cannot be scaled; the smallest usable
    // one stands in for it.
    if (std::isnan(tol)) {
        *flag = 1;
        return KS_tol_machsqrt;
    }
    double dom[2];
    bool ok = domain1(pcrv, dom);
    double big = 0.0;
    for (int i = 0; ok && i <= 10; ++i) {
        // The last of the eleven samples takes dom[1] itself, since the interpolated value could
        // round past the end of the domain.
        double t = i == 10 ? dom[1] : dom[0] + i * (dom[1] - dom[0]) / 10.0;
        double P[2], S[3], Su[3], Sv[3];
        if (ks_eval_crv_0(t, reinterpret_cast<ks_ob *>(pcrv), P) < 0 ||
            ks_eval_srf_1(P[0], P[1], srf, S, Su, Sv) < 0) {
            ok = false;
            break;
        }
        // The root of this sum bounds the 3-D speed of a unit step in any uv direction, so the
        // curve's own direction is not needed. With |Su| = 3 and |Sv| = 4 the bound is 5, and a
        // tol of 0.01 becomes 0.002.
        double s = ks_v_len2(Su, 3) + ks_v_len2(Sv, 3);
        if (!std::isfinite(s))
            ok = false;
        else if (s > big)
            big = s;
    }
    double d = std::sqrt(big);
    if (!ok || d < KS_tol_machsqrt) {
        *flag = 1;
        return std::fmax(KS_tol_machsqrt, tol);
    }
    *flag = 0;
    return std::fmax(KS_tol_machsqrt, tol / d);
}

void ks_2cvxbnd_mrg_cross(ks_2cvxbnd **one, ks_2cvxbnd **ring, double tol)
{
    if (!one || !*one)
        return;
    // Ownership passes here: *one is nulled, and each path below either links r into the ring or
    // frees it.
    ks_2cvxbnd *r = *one;
    *one = nullptr;
    if (!ring) {
        ks_db_2cvxbnd(&r);
        return;
    }
    // Only a lone record is merged; anything linked to it is dropped.
    if (r->next != r) {
        // The other records are closed into a ring of their own before r is cut loose, so the
        // freeing walk cannot reach r.
        ks_2cvxbnd *rest = r->next;
        rest->prev = r->prev;
        r->prev->next = rest;
        r->next = r->prev = r;
        ks_db_2cvxbnd(&rest);
    }
    // A record without a usable parameter has no place in a sorted ring.
    if (!std::isfinite(r->t)) {
        free_one(r);
        return;
    }
    // The negated test also catches NaN, which fails every comparison.
    if (!(tol >= 0.0) || !std::isfinite(tol))
        tol = 0.0;
    ks_2cvxbnd *head = *ring;
    if (!head) {
        *ring = r;
        return;
    }
    if (r->t < head->t - tol) {
        link_before(head, r);
        *ring = r;
        return;
    }
    if (std::fabs(r->t - head->t) <= tol) {
        // On equal distances the record already in the ring stays.
        if (r->dist2d >= head->dist2d) {
            if (curve_end(r->from))
                head->from = r->from;
            if (curve_end(r->to))
                head->to = r->to;
            free_one(r);
        } else {
            // If the head starts an overlap, its replacement must start it too, or the end of that
            // stretch would lose its partner.
            if (head->to == 0)
                r->to = 0;
            if (curve_end(head->from))
                r->from = head->from;
            replace(ring, head, r);
        }
        return;
    }
    long long n = count(head);
    ks_2cvxbnd *p = head->next;
    for (long long i = 1; i < n && p != head; ++i, p = p->next) {
        // In a sorted ring the first record that r does not clearly follow is either its match or
        // its successor. With records at 1 and 3, tol 0.1 and r at 2, p stops at 3; r is then
        // freed if p->from is 0, else linked between the two.
        if (!(r->t <= p->t + tol))
            continue;
        if (std::fabs(r->t - p->t) <= tol) {
            if (r->dist2d >= p->dist2d) {
                if (curve_end(r->from))
                    p->from = r->from;
                if (curve_end(r->to))
                    p->to = r->to;
                free_one(r);
            } else {
                // The nearer record takes over p's piece codes, so a stretch starting or ending at
                // p survives; only r's own codes of magnitude 5 outrank them.
                if (!curve_end(r->from))
                    r->from = p->from;
                if (!curve_end(r->to))
                    r->to = p->to;
                replace(ring, p, r);
            }
        } else if (p->from == 0) {
            free_one(r); // strictly inside an overlap stretch
        } else {
            link_before(p, r);
        }
        return;
    }
    link_before(head, r); // after every record: the end of the ring
}

void ks_2cvxbnd_mrg_ovlp(ks_2cvxbnd **pair, ks_2cvxbnd **ring, double tol_start, double tol_end)
{
    if (!pair || !*pair)
        return;
    ks_2cvxbnd *S = *pair;
    *pair = nullptr;
    if (!ring) {
        ks_db_2cvxbnd(&S);
        return;
    }
    if (!*ring) {
        *ring = S;
        return;
    }
    ks_2cvxbnd *E = S->next;
    // A lone record is not a stretch; it is freed rather than lost.  So are
    // records beyond the first two and a stretch without usable parameters.
    if (E == S || !std::isfinite(S->t) || !std::isfinite(E->t)) {
        ks_db_2cvxbnd(&S);
        return;
    }
    if (E->next != S) {
        ks_2cvxbnd *rest = E->next;
        rest->prev = S->prev;
        S->prev->next = rest;
        ks_db_2cvxbnd(&rest);
    }
    // S and E are parted because either one may be dropped without the other further down.
    S->next = S->prev = S;
    E->next = E->prev = E;
    double a = std::isfinite(tol_start) && tol_start > 0.0 ? tol_start : 0.0;
    double b = std::isfinite(tol_end) && tol_end > 0.0 ? tol_end : 0.0;

    ks_2cvxbnd *head = *ring;
    long long n = count(head);
    // The tail is found while the ring is whole. The walks then end at last instead of looking for
    // the head, which may be among the records freed below.
    ks_2cvxbnd *last = head;
    for (long long i = 1; i < n; ++i)
        last = last->next;
    auto after = [&](ks_2cvxbnd *p) { return p == last ? nullptr : p->next; };

    ks_2cvxbnd *L = nullptr;
    // L becomes the last record clearly before the stretch, or stays null when there is none.
    // Stopping at the first failure relies on the ring being sorted.
    for (ks_2cvxbnd *p = head; p; p = after(p)) {
        if (!(p->t + a < S->t))
            break;
        L = p;
    }
    // M becomes the first record clearly past the end of the stretch, or stays null when there is
    // none.
    ks_2cvxbnd *M = nullptr;
    for (ks_2cvxbnd *p = L ? after(L) : head; p; p = after(p)) {
        if (p->t - b > E->t) {
            M = p;
            break;
        }
    }
    for (ks_2cvxbnd *p = L ? after(L) : head; p && p != M;) {
        // Fetched before p is freed. The links of L and M into this gap are stale until the runs
        // are chained again below.
        ks_2cvxbnd *nx = after(p);
        free_one(p);
        p = nx;
    }
    // When L opens an overlap, the new stretch begins inside it and L serves as its start; M
    // likewise as its end. With an old stretch 0 to 4 and a new one 1 to 6, L is at 0, the record
    // at 4 is freed, S is dropped and E stays: one stretch 0 to 6. When both hold, S and E both
    // go.
    bool keep_S = !(L && L->to == 0);
    bool keep_E = !(M && M->from == 0);
    if (!keep_S)
        free_one(S);
    if (!keep_E)
        free_one(E);

    ks_2cvxbnd *first = nullptr, *tail = nullptr;
    // Appends a run whose inner links are already right. Only the joint to the run before it is
    // set; the ring is closed after the last run.
    auto chain = [&](ks_2cvxbnd *from, ks_2cvxbnd *to) {
        if (!from)
            return;
        if (!first)
            first = from;
        else {
            tail->next = from;
            from->prev = tail;
        }
        tail = to;
    };
    if (L)
        chain(head, L);
    if (keep_S)
        chain(S, S);
    if (keep_E)
        chain(E, E);
    if (M)
        chain(M, last);
    if (first) {
        first->prev = tail;
        tail->next = first;
    }
    *ring = first;
}

void ks_mrg_2cvxbnd(ks_2cvxbnd **new_ring, ks_2cvxbnd **ring, ks_curve *pcrv, ks_surface *srf,
                    double tol)
{
    if (!new_ring || !*new_ring)
        return;
    if (!ring) {
        ks_db_2cvxbnd(new_ring);
        return;
    }
    if (!*ring) {
        *ring = *new_ring;
        *new_ring = nullptr;
        return;
    }
    // The count is taken before records leave the ring, and an overlap uses up two of them, hence
    // the second decrement below.
    for (long long n = count(*new_ring); n > 0 && *new_ring; --n) {
        ks_2cvxbnd *s = *new_ring;
        if (s->to != 0) {
            detach(new_ring, s);
            double ts = ks_3d_tol_to_pcrv_tol(s->t, tol, pcrv, srf);
            ks_2cvxbnd_mrg_cross(&s, ring, ts);
        } else if (s->next == s) {
            detach(new_ring, s);
            free_one(s); // an overlap start without its end
        } else {
            // The end of a stretch is taken to be the very next record, so nothing may stand
            // between the two in *new_ring.
            ks_2cvxbnd *e = s->next;
            detach(new_ring, s);
            detach(new_ring, e);
            link_before(s, e);
            --n;
            // Each end is converted at its own parameter, because the speed of the image can
            // differ between them.
            double ta = ks_3d_tol_to_pcrv_tol(s->t, tol, pcrv, srf);
            double tb = ks_3d_tol_to_pcrv_tol(e->t, tol, pcrv, srf);
            ks_2cvxbnd_mrg_ovlp(&s, ring, ta, tb);
        }
    }
    // Whatever a broken ring left behind is not the caller's any more.
    ks_db_2cvxbnd(new_ring);
}

int ks_2cvxbnd_set_to_from(ks_2cvxbnd *ring, ks_curve *pcrv, ks_face *face)
{
    long long n = count(ring);
    if (n < 2 || !pcrv || !face)
        return -1;
    int result = 0;
    ks_2cvxbnd *q = ring;
    // n records bound n - 1 pieces; the link from the last record back to the head is not a piece
    // of the curve.
    for (long long i = 0; i + 1 < n; ++i, q = q->next) {
        ks_2cvxbnd *r = q->next;
        // An overlap runs along the boundary, where a sample could not tell inside from outside;
        // its codes stay 0.
        if (q->to == 0)
            continue;
        // Fractions of the piece to try in turn. From t 2 to 4 they give 3, 2.5 and 3.5. When the
        // curve starts off the boundary they give 2.2, 2.6 and 3.4, beginning near the free end
        // and away from the crossing; a free end at r mirrors this with 3.8, 3.4 and 2.6.
        double f[3] = {0.5, 0.25, 0.75};
        if (q->from == -3) {
            f[0] = 0.1, f[1] = 0.3, f[2] = 0.7;
        } else if (r->to == 3) {
            f[0] = 0.9, f[1] = 0.7, f[2] = 0.3;
        }
        int answer = -1, uncertain = 1;
        for (int k = 0; k < 3; ++k) {
            double t = q->t + f[k] * (r->t - q->t), P[2];
            // Cleared for each sample, so that a doubtful answer does not spoil a later clear one.
            uncertain = 0;
            if (!std::isfinite(t) || ks_eval_crv_0(t, reinterpret_cast<ks_ob *>(pcrv), P) < 0 ||
                !std::isfinite(P[0]) || !std::isfinite(P[1])) {
                answer = -1; // a point that cannot be had decides nothing
                continue;
            }
            answer = ks_bnd_active(P[0], P[1], face->ob, &uncertain);
            if (answer >= 0 && !uncertain)
                break;
        }
        int code;
        // Reached with doubt only when all three samples failed to decide. The remaining pieces
        // are still classified, and result keeps the -2.
        if (answer < 0 || uncertain) {
            code = -1;
            result = -2;
        } else {
            code = answer == 0 ? -1 : 1;
        }
        q->to = code;
        r->from = code;
    }
    return result;
}

void ks_2cvxbnd_snap_to_vertex(ks_2cvxbnd *rec, double tol)
{
    if (!rec || !rec->te)
        return;
    ks_tedge *te = rec->te;
    ks_curve *edge = ks_edge_of_te(te);
    double e[2], p[2];
    if (!edge || !te->pedge || !domain1(edge, e) || !domain1(te->pedge, p))
        return;
    const double kt = 10.0 * KS_tol_knot;
    // On a reversed edge the pcurve runs against the 3-D curve, so e[0] belongs to p[1] and e[1]
    // to p[0]. Indexing with r and 1 - r covers both cases.
    int r = te->revedge ? 1 : 0;
    double ends[2][3];
    if (ks_eval_crv_0(e[0], reinterpret_cast<ks_ob *>(edge), ends[0]) < 0 ||
        ks_eval_crv_0(e[1], reinterpret_cast<ks_ob *>(edge), ends[1]) < 0)
        return;
    int side = -1;
    // One passing test of the three is enough. The start is tried first, so on a very short edge a
    // record near both ends goes to the start.
    for (int k = 0; k < 2 && side < 0; ++k) {
        double pk = k == 0 ? p[r] : p[1 - r];
        if (std::fabs(rec->te_t - e[k]) <= kt || std::fabs(rec->pe_t - pk) <= kt ||
            ks_v_dist(rec->te_P, ends[k], 3) <= tol)
            side = k;
    }
    if (side < 0)
        return;
    double pt = side == 0 ? p[r] : p[1 - r], uv[2];
    if (ks_eval_crv_0(pt, reinterpret_cast<ks_ob *>(te->pedge), uv) < 0)
        return;
    // Begins with the record's own twin values, which stay in force when there is no usable twin.
    double tw_t = rec->tw_t, tw_uv[2] = {rec->tw_uv[0], rec->tw_uv[1]}, q[2];
    ks_tedge *tw = te->twin;
    if (tw && tw->pedge && domain1(tw->pedge, q)) {
        // The twin has its own direction flag, so its matching end is worked out separately from
        // that of te.
        int rt = tw->revedge ? 1 : 0;
        double t2 = side == 0 ? q[rt] : q[1 - rt], w[2];
        if (ks_eval_crv_0(t2, reinterpret_cast<ks_ob *>(tw->pedge), w) < 0)
            return;
        tw_t = t2;
        tw_uv[0] = w[0], tw_uv[1] = w[1];
    }
    // Written only after every evaluation has succeeded, so a failure above leaves the record
    // unchanged instead of half moved.
    rec->te_t = e[side];
    put(rec->te_P, ends[side], 3);
    rec->pe_t = pt;
    put(rec->pe_uv, uv, 2);
    rec->tw_t = tw_t;
    put(rec->tw_uv, tw_uv, 2);
}

} // extern "C"
