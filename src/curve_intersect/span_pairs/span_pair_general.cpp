// General intersection of two one-span curve pieces within a tolerance.

#include "curve_intersect/span_pairs/span_pair_general.h"

#include <cmath>

#include "curve/conics/conic_span.h"
#include "curve/procedural/procedural_spline.h"
#include "curve_intersect/curve_curve/crossing_ring.h"
#include "curve_intersect/closed_forms/distance_polynomials.h"
#include "curve_intersect/span_pairs/span_pair_search.h"
#include "curve_intersect/span_pairs/span_pair_search_internal.h"
#include "curve_intersect/span_pairs/span_pair_util_internal.h"
#include "eval/curve_eval.h"
#include "core/tolerance.h"
#include "object/curve/curve_predicates.h"
#include "object/curve/curve_record.h"
#include "object/spline/spline_class.h"
#include "query/curve_closest/spline_closest_point.h"

namespace {

using namespace ks_spanpair;

double dot3(const double *a, const double *b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

double dist3(const double *a, const double *b)
{
    const double d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return std::sqrt(dot3(d, d));
}

// Point (and first derivative when D is given) of a span, three coordinates.
bool eval_span(ks_spline *bs, double t, double *P, double *D)
{
    double p[KS_BS_MAX_DIM + 1] = {0}, d[KS_BS_MAX_DIM + 1] = {0};
    ks_ob *ob = reinterpret_cast<ks_ob *>(bs);
    const int rc = D ? ks_eval_bs_1(t, ob, p, d) : ks_eval_bs_0(t, ob, p);
    if (rc < 0)
        return false;
    for (int k = 0; k < 3; ++k) {
        P[k] = k < bs->dim ? p[k] : 0.0;
        if (D)
            D[k] = k < bs->dim ? d[k] : 0.0;
    }
    return true;
}

// Takes the first record off a ring and hands it back alone.
ks_ccxd_eps *pop_record(ks_ccxd_eps **ring)
{
    ks_ccxd_eps *r = *ring;
    if (r->next == r || !r->next) {
        *ring = nullptr;
    } else {
        r->prev->next = r->next;
        r->next->prev = r->prev;
        *ring = r->next;
    }
    r->next = r->prev = r;
    return r;
}

// A new record (s, t) put into X's ring in order (freed when it merges).
bool add_st(ks_plyd *X, double s, double t, double tol_s, double tol_t)
{
    int e = 0;
    ks_ccxd_eps *d = ks_st_to_ply_plyd(s, t, X, &e);
    if (!d || e) {
        if (d)
            ks_db_ccxd_eps(&d);
        return false;
    }
    if (!ks_plyd_ins(X, d, tol_s, tol_t))
        ks_db_ccxd_eps(&d);
    return true;
}

// The parameter of the point of span B nearest to P: from B's power form
// when it is at hand, else from the Bezier form's distance polynomial.
bool closest_on_B(ks_plyd *X, ks_spline *B, const double *P, double *t)
{
    double Q[KS_BS_MAX_DIM + 1] = {0};
    for (int k = 0; k < B->dim && k < 3; ++k)
        Q[k] = P[k];
    ks_spline *pw = ks_pow_ply(X->plyB);
    if (pw && ks_cls_pt_powab(pw, Q, t))
        return true;
    ks_cls_pt_Bez_ans ans;
    if (!ks_cls_pt_on_Bez_eps(Q, B, &ans))
        return false;
    *t = ans.found && ans.dist < ans.end_dist ? ans.t : ans.end_t;
    return true;
}

// Contact test at s on A and t on B: bit 2 when the points lie farther
// apart than eps, bit 1 when the tangents are not parallel; 0 means a
// contact within eps with parallel tangents.
int contact_test(ks_spline *A, ks_spline *B, double s, double t, double eps)
{
    double PA[3], DA[3], PB[3], DB[3];
    if (!eval_span(A, s, PA, DA) || !eval_span(B, t, PB, DB))
        return 3;
    int bits = 0;
    if (dist3(PA, PB) > eps)
        bits |= 2;
    const double cx = DA[1] * DB[2] - DA[2] * DB[1];
    const double cy = DA[2] * DB[0] - DA[0] * DB[2];
    const double cz = DA[0] * DB[1] - DA[1] * DB[0];
    const double c2 = cx * cx + cy * cy + cz * cz;
    if (c2 > 1e-4 * dot3(DA, DA) * dot3(DB, DB))
        bits |= 1;
    return bits;
}

// Unit vector from E to control point i of bs; false when it is shorter
// than KS_tol_dist.
bool unit_to(const ks_spline *bs, int i, const double *E, double *u)
{
    double Q[3];
    if (!ctrl_point(bs, i, Q))
        return false;
    for (int k = 0; k < 3; ++k)
        u[k] = Q[k] - E[k];
    const double len = std::sqrt(dot3(u, u));
    if (len < KS_tol_dist)
        return false;
    for (int k = 0; k < 3; ++k)
        u[k] /= len;
    return true;
}

// What the recorded contacts say: 0 search the capsule trees, -1 look for
// one tangential root, 1 nothing more to find.
int contact_check(ks_plyd *X, ks_spline *A, ks_spline *B)
{
    ks_ccxd_eps *head = X->ccxd0;
    if (!head)
        return 0;
    ks_ccxd_eps *r = head;
    do {
        if ((r->md_A_to_B || r->md_B_to_A) && r->dist > X->eps)
            return 0;
        r = r->next;
    } while (r != head);
    ks_ccxd_eps *R1 = nullptr, *R2 = nullptr;
    r = head;
    do {
        if (r->md_A_to_B || r->md_B_to_A) {
            R1 = r;
            break;
        }
        r = r->next;
    } while (r != head);
    if (!R1)
        return 0;
    for (r = R1->next; r != head; r = r->next) {
        if ((r->md_A_to_B || r->md_B_to_A) && r->s != R1->s && r->t != R1->t) {
            R2 = r;
            break;
        }
    }
    if (!R2) {
        const int ea = ks_q_bs_endknot(A, head->s), eb = ks_q_bs_endknot(B, head->t);
        if ((ea != -1 && ea != 1) || (eb != -1 && eb != 1))
            return 0;
        const int nA = ctrl_count(A), nB = ctrl_count(B);
        if (nA < 2 || nB < 2)
            return 0;
        double E[3], u[3], w[3], rr[3];
        if (!ctrl_point(A, ea == -1 ? 0 : nA - 1, E))
            return 0;
        if (!unit_to(A, ea == -1 ? 1 : nA - 2, E, u) || !unit_to(B, eb == -1 ? 1 : nB - 2, E, w))
            return 0;
        for (int k = 0; k < 3; ++k)
            rr[k] = u[k] - w[k];
        const double len = std::sqrt(dot3(rr, rr));
        if (len <= KS_tol_dist)
            return 0;
        for (int k = 0; k < 3; ++k)
            rr[k] /= len;
        const int a = ks_q_bs_pl(E, rr, A, ea);
        const int b = ks_q_bs_pl(E, rr, B, eb);
        if (a == 0 || a < -1 || b < -1)
            return 0;
        return a + b == 0 ? -1 : 0;
    }
    const int dd = A->m * B->m;
    if (dd < 2)
        return 1;
    int n;
    if (ks_q_bs_prc(A) || ks_q_bs_prc(B))
        n = 10;
    else
        n = dd == 2 ? 1 : dd - 2;
    for (int i = 1; i <= n; ++i) {
        const double s = R1->s + (R2->s - R1->s) * i / (n + 1);
        double P[3], t;
        if (!eval_span(A, s, P, nullptr) || !closest_on_B(X, B, P, &t))
            continue;
        if (contact_test(A, B, s, t, X->eps) == 0)
            return 1;
    }
    return 0;
}

// The end records of the point-on results: an end of A (x on A) or of B.
bool end_records(ks_plyd *X, const ks_pt_on_res *on, double x, bool of_A)
{
    if (!on)
        return true;
    const double k = KS_tol_knot;
    if (of_A) {
        if (on->end_ok && !add_st(X, x, on->end_t, k, k))
            return false;
        if (on->foot_ok && on->foot_t != on->end_t && !add_st(X, x, on->foot_t, k, k))
            return false;
    } else {
        if (on->end_ok && !add_st(X, on->end_t, x, k, k))
            return false;
        if (on->foot_ok && !(on->end_ok && on->foot_t == on->end_t) &&
            !add_st(X, on->foot_t, x, k, k))
            return false;
    }
    return true;
}

// True when the point of A at s lies within eps of span B.
bool A_near_B(ks_plyd *X, ks_spline *A, ks_spline *B, double s)
{
    double P[3], Q[3], t;
    return eval_span(A, s, P, nullptr) && closest_on_B(X, B, P, &t) &&
           eval_span(B, t, Q, nullptr) && dist3(P, Q) <= X->eps;
}

// A record farther apart than eps marks where the curves part only when A
// at its s is farther than eps from all of B (a near miss).  A far record
// whose s has B within eps elsewhere (the far perpendicular foot of a span
// end that lies on the other span) says nothing about parting; taken as a
// parting it would cut an overlap in two.
bool parts_at(ks_plyd *X, ks_spline *A, ks_spline *B, const ks_ccxd_eps *R)
{
    return R->dist > X->eps && !A_near_B(X, A, B, R->s);
}

// Marks on which sides of each record the curves stay within eps.
void mark_sides(ks_plyd *X, ks_spline *A, ks_spline *B)
{
    ks_ccxd_eps *head = X->ccxd0;
    if (!head)
        return;
    head->from = head->at_s_knot && head->s == knot_lo(A) ? -1 : 1;
    bool r_parts = parts_at(X, A, B, head);
    for (ks_ccxd_eps *R = head; R->next != head; R = R->next) {
        ks_ccxd_eps *N = R->next;
        const bool n_parts = parts_at(X, A, B, N);
        if (r_parts || n_parts) {
            R->to = n_parts ? 1 : 0;
            N->from = r_parts ? 1 : 0;
        } else {
            R->to = N->from = A_near_B(X, A, B, 0.5 * (R->s + N->s)) ? 0 : 1;
        }
        r_parts = n_parts;
    }
    ks_ccxd_eps *last = head->prev;
    last->to = last->at_s_knot && last->s == knot_hi(A) ? -1 : 1;
}

int iabs(int v)
{
    return v < 0 ? -v : v;
}

bool tangential_pair(const ks_ccxd_eps *R, const ks_ccxd_eps *N)
{
    return R->md_A_to_B && R->md_B_to_A && R->parallel && N->md_A_to_B && N->md_B_to_A &&
           N->parallel && dist3(R->A, N->A) <= 4.0 * KS_tol_dist &&
           dist3(R->B, N->B) <= 4.0 * KS_tol_dist && std::fabs(R->dist) < KS_tol_dist &&
           std::fabs(R->dist - N->dist) < 0.001 * KS_tol_dist;
}

bool strong_at(const ks_ccxd_eps *q, double h)
{
    return std::fabs(q->s - h) <= 2.0 * KS_tol_knot && q->at_s_knot && q->at_t_knot &&
           q->parallel;
}

// Removes near misses, then keeps one record of each tangential contact.
void clean_up(ks_plyd *X)
{
    if (X->ccxd0) {
        int count = 0;
        ks_ccxd_eps *r = X->ccxd0;
        do {
            ++count;
            r = r->next;
        } while (r != X->ccxd0);
        r = X->ccxd0;
        for (int k = 0; k < count; ++k) {
            ks_ccxd_eps *nx = r->next;
            if (r->dist > X->eps)
                ks_plyd_rem(X, &r);
            r = nx;
        }
    }
    ks_ccxd_eps *R = X->ccxd0;
    while (X->ccxd0 && R->next != X->ccxd0) {
        ks_ccxd_eps *N = R->next;
        if (!tangential_pair(R, N)) {
            R = N;
            continue;
        }
        const int rs = iabs(R->at_s_knot), rt = iabs(R->at_t_knot);
        const int ns = iabs(N->at_s_knot), nt = iabs(N->at_t_knot);
        if (R->at_s_knot == N->at_s_knot && R->at_t_knot == N->at_t_knot) {
            if (N->dist > R->dist) {
                ks_plyd_rem(X, &N);
            } else {
                ks_plyd_rem(X, &R);
                R = N;
            }
        } else if (rs >= ns && rt >= nt) {
            ks_plyd_rem(X, &N);
        } else if (ns >= rs && nt >= rt) {
            ks_plyd_rem(X, &R);
            R = N;
        } else {
            const double h = R->at_s_knot ? R->s : N->s;
            bool found = false;
            if (R != X->ccxd0) {
                for (ks_ccxd_eps *q = R->prev;; q = q->prev) {
                    if (std::fabs(q->s - h) > 2.0 * KS_tol_knot)
                        break;
                    if (strong_at(q, h)) {
                        found = true;
                        break;
                    }
                    if (q == X->ccxd0)
                        break;
                }
            }
            for (ks_ccxd_eps *q = N->next; !found && q != X->ccxd0; q = q->next) {
                if (std::fabs(q->s - h) > 2.0 * KS_tol_knot)
                    break;
                if (strong_at(q, h))
                    found = true;
            }
            if (!found) {
                R = N;
                continue;
            }
            ks_ccxd_eps *after = N->next;
            const bool was_last = after == X->ccxd0;
            ks_plyd_rem(X, &R);
            ks_plyd_rem(X, &N);
            if (was_last || !X->ccxd0)
                break;
            R = after;
        }
    }
}

// Appends a raw closed-form record to H's ring; false on refused memory.
bool append_raw(KS_XCC_HEADER *H, double t_bz, double t_other, const double *Pbz,
                const double *Q, double dist, int swap, int dim)
{
    ks_ccxd_eps *head = H->ccxd0;
    ks_ccxd_eps *d = ks_bld_ccxd_eps(head, head ? head->prev : nullptr, t_bz, t_other, Pbz, Q,
                                     dist, swap, dim);
    if (!d)
        return false;
    if (!head)
        H->ccxd0 = d;
    return true;
}

// Records of the candidates of bz against a line or arc span (their nearest
// points on it); 0, or 3 when a record cannot be built.
int candidate_records(ks_spline *bz, ks_spline *other, KS_XCC_HEADER *H, int swap,
                      const double *roots, int count)
{
    for (int i = 0; i < count; ++i) {
        double P[3];
        if (!eval_span(bz, roots[i], P, nullptr))
            continue;
        ks_cls_pt_Bez_ans ans;
        if (!ks_cls_pt_on_Bez_eps(P, other, &ans) || !ans.found)
            continue;
        if (!append_raw(H, roots[i], ans.t, P, ans.Q, ans.dist, swap, bz->dim))
            return 3;
    }
    return 0;
}

} // namespace

extern "C" {

int ks_q_Bez_Bez_spec(ks_spline *A, ks_spline *B, int *typeA, int *typeB)
{
    auto type = [](ks_spline *bs) {
        if (!bs)
            return 0;
        if (bs->m == 1 && !bs->rat && !ks_q_bs_prc(bs))
            return 1;
        return bs->ctype;
    };
    const int ta = type(A), tb = type(B);
    if (typeA)
        *typeA = ta;
    if (typeB)
        *typeB = tb;
    return ta == 1 || ta == 3 || tb == 1 || tb == 3 ? 1 : 0;
}

int ks_x_Bez_line_eps_noend(ks_spline *bz, ks_spline *line, KS_XCC_HEADER *H, int swap)
{
    if (!bz || !line || !H || bz->dim != line->dim)
        return 1;
    const int nl = ctrl_count(line);
    double L0[3], L1[3], D[3];
    if (nl < 2 || !ctrl_point(line, 0, L0) || !ctrl_point(line, nl - 1, L1))
        return 3;
    for (int k = 0; k < 3; ++k)
        D[k] = L1[k] - L0[k];
    if (bz->m < 1 || bz->m > KS_BS_MAX_DEGREE)
        return 3;
    double roots[6 * KS_BS_MAX_DEGREE + 1];
    const int count = ks_x_Bez_line_eps1(bz, L0, D, roots);
    if (count == -1)
        return 0; // on the line or parallel to it: the end records decide
    if (count < 0)
        return 3;
    return candidate_records(bz, line, H, swap, roots, count);
}

int ks_x_Bez_carc_eps_noend(ks_spline *bz, ks_spline *arc, KS_XCC_HEADER *H, int swap)
{
    if (!bz || !arc || !H || bz->dim != arc->dim)
        return 1;
    double M[3] = {0, 0, 0}, N[3] = {0, 0, 0}, R = 0.0;
    if (!ks_pro_cir(arc, nullptr, M, &R, N))
        return 2;
    if (bz->m < 1 || bz->m > KS_BS_MAX_DEGREE)
        return 3;
    double roots[12 * KS_BS_MAX_DEGREE + 1];
    int count = ks_x_Bez_carc_eps1(bz, M, N, R, roots);
    if (count == -1)
        return 0;
    if (count < 0)
        return 3;
    const double lo = knot_lo(bz), hi = knot_hi(bz);
    int kept = 0;
    for (int i = 0; i < count; ++i) {
        double t = roots[i];
        ks_x_Bez_carc_corr(&t, bz, M, R, N, KS_tol_machsqrt, 6);
        if (t < lo || t > hi)
            continue;
        roots[kept++] = t;
    }
    return candidate_records(bz, arc, H, swap, roots, kept);
}

int ks_x_Bez_Bez_spec_eps_noend(ks_spline *A, ks_spline *B, int typeA, int typeB, double eps,
                                ks_ccxd_eps **ring, int *errflag)
{
    if (errflag)
        *errflag = 0;
    if (ring)
        *ring = nullptr;
    if (!A || !B || !ring)
        return 0;
    // A header on the stack names the two spans as one-spline curves, so
    // the flag filling reads them as it reads a pair of curves.
    ks_curve cA{}, cB{};
    cA.dim = A->dim;
    cA.nbs = 1;
    cA.bs0 = cA.bs = A;
    cB.dim = B->dim;
    cB.nbs = 1;
    cB.bs0 = cB.bs = B;
    KS_XCC_HEADER H{};
    H.eps = eps;
    H.crvA = &cA;
    H.crvB = &cB;
    H.ccxd0 = nullptr;
    int rc = -1;
    if (typeA == 1)
        rc = ks_x_Bez_line_eps_noend(B, A, &H, 1);
    else if (typeB == 1)
        rc = ks_x_Bez_line_eps_noend(A, B, &H, 0);
    else if (typeA == 3)
        rc = ks_x_Bez_carc_eps_noend(B, A, &H, 1);
    else if (typeB == 3)
        rc = ks_x_Bez_carc_eps_noend(A, B, &H, 0);
    if (rc == 3) {
        // A record or the candidates could not be made: reported, with
        // the records made so far handed back.
        *ring = H.ccxd0;
        if (errflag)
            *errflag = 1;
        return 1;
    }
    if (rc != 0) {
        ks_db_ccxdl_eps(&H.ccxd0);
        return 0;
    }
    int e = 0;
    ks_ccxd_prop(&H, &e);
    *ring = H.ccxd0;
    if (e && errflag)
        *errflag = 1;
    return 1;
}

int ks_x_ply_ply_ge(ks_plyd *X, ks_pt_on_res *onAs, ks_pt_on_res *onAe, ks_pt_on_res *onBs,
                    ks_pt_on_res *onBe, int *err)
{
    int e = 0;
    if (err)
        *err = 0;
    ks_spline *A = X ? ks_Bez_ply(X->plyA) : nullptr;
    ks_spline *B = X ? ks_Bez_ply(X->plyB) : nullptr;
    if (!usable(A) || !usable(B)) {
        if (err)
            *err = 2;
        return 0;
    }
    auto fail = [err](int code) {
        if (err)
            *err = code;
        return 0;
    };
    int ta = 0, tb = 0;
    bool handled = false;
    if (ks_q_Bez_Bez_spec(A, B, &ta, &tb)) {
        ks_ccxd_eps *ring = nullptr;
        int ef = 0;
        handled = ks_x_Bez_Bez_spec_eps_noend(A, B, ta, tb, X->eps, &ring, &ef) != 0;
        // The raw records join the ring in order.  A crossing is found both
        // as a zero of the distance and as an extremum of its square: the
        // two candidates at one parameter pair are one record, or the pair
        // would read as an overlap of zero length.  Contacts found a little
        // apart stay for the clean-up to choose between.
        while (ring) {
            ks_ccxd_eps *d = pop_record(&ring);
            if (!ks_plyd_ins(X, d, KS_tol_knot, KS_tol_knot))
                ks_db_ccxd_eps(&d);
        }
        if (ef)
            return fail(1);
    }
    if (!end_records(X, onAs, knot_lo(A), true) || !end_records(X, onAe, knot_hi(A), true) ||
        !end_records(X, onBs, knot_lo(B), false) || !end_records(X, onBe, knot_hi(B), false))
        return fail(2);
    if (!handled) {
        const int c = contact_check(X, A, B);
        if (c == 0) {
            ks__plyd_tree_search(X, &e);
            if (e)
                return fail(3);
        } else if (c == -1) {
            ks_spline *pA = ks_pow_ply(X->plyA), *pB = ks_pow_ply(X->plyB);
            if (!usable(pA) || !usable(pB))
                return fail(4);
            double s1 = 0, t1 = 0, ds = 0, dt = 0;
            int near = 0;
            const int conv = ks_x_pow_pow_it(pA, pB, 10, knot_lo(pA), knot_hi(pA), knot_lo(pB),
                                             knot_hi(pB), X->ccxd0->s, X->ccxd0->t, &s1, &t1,
                                             X->eps, &near, &ds, &dt, &e);
            if (e)
                return fail(4);
            if (conv == 1 && !add_st(X, s1, t1, ds, dt))
                return fail(5);
        }
    }
    mark_sides(X, A, B);
    clean_up(X);
    return 0;
}

} // extern "C"
