// Rings of curve/curve intersection points: builders, destructors and the
// ordered insertions.
#include "curve_intersect/curve_curve/crossing_ring.h"

#include <cmath>

#include "curve_intersect/curve_curve/crossing_ring_internal.h"
#include "eval/curve_eval.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "core/tolerance_predicates.h"
#include "object/curve/curve_predicates.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "object/spline/spline_class.h"

namespace {

// ---------------------------------------------------------------- linking

template <typename T> void make_lone(T *d) { d->next = d->prev = d; }

// Links the lone record d into a ring between next and prev, before next,
// after prev, or leaves it alone.
template <typename T> void link_between(T *d, T *next, T *prev)
{
    if (next && !prev)
        prev = next->prev;
    else if (prev && !next)
        next = prev->next;
    if (!next || !prev) {
        make_lone(d);
        return;
    }
    d->next = next;
    d->prev = prev;
    prev->next = d;
    next->prev = d;
}

// Links the chain first..last (first->prev and last->next are ignored) after
// a.
template <typename T> void link_chain_after(T *a, T *first, T *last)
{
    T *b = a->next;
    a->next = first;
    first->prev = a;
    last->next = b;
    b->prev = last;
}

// Unhooks r from its ring, joining its neighbours; r ends alone.
template <typename T> void unhook(T *r)
{
    r->prev->next = r->next;
    r->next->prev = r->prev;
    make_lone(r);
}

template <typename T> void free_record(T *p)
{
    void *block = p;
    ks_dal_mem(&block, sizeof(T));
}

template <typename T> void free_ring(T **ring)
{
    if (!ring || !*ring)
        return;
    T *head = *ring;
    if (head->prev)
        head->prev->next = nullptr; // open the ring: the walk ends at null
    for (T *p = head; p;) {
        T *next = p->next;
        free_record(p);
        p = next;
    }
    *ring = nullptr;
}

template <typename T> void free_one(T **d)
{
    if (!d || !*d)
        return;
    T *r = *d;
    if (r->prev && r->next && r->next != r) {
        r->prev->next = r->next;
        r->next->prev = r->prev;
    }
    free_record(r);
    *d = nullptr;
}

void copy_point(double *dst, const double *src, int dim)
{
    for (int k = 0; k < 3; ++k)
        dst[k] = (src && k < dim) ? src[k] : 0.0;
}

// ----------------------------------------------------------------- search

// The search shared by the insertions.  cmp(r, d) tells whether the ring
// record r sorts before (<0), with (0) or after (>0) d.  From the cursor it
// finds le, the last record not after d, and ge, the first record not
// before d; either is null past the ring's ends.  The cursor follows the
// walks.
template <typename T, typename Cmp>
void search(T *head, T *&cursor, T *d, Cmp cmp, T *&le, T *&ge)
{
    le = ge = nullptr;
    auto walk_forward = [&]() {
        for (T *p = cursor;;) {
            if (cmp(p, d) >= 0) {
                ge = p;
                cursor = p;
                return;
            }
            if (p->next == head) {
                cursor = p;
                return;
            }
            p = p->next;
        }
    };
    auto walk_backward = [&]() {
        for (T *p = cursor;;) {
            if (cmp(p, d) <= 0) {
                le = p;
                cursor = p;
                return;
            }
            if (p == head) {
                cursor = head;
                return;
            }
            p = p->prev;
        }
    };
    const int c = cmp(cursor, d);
    if (c == 0) {
        le = ge = cursor;
    } else if (c < 0) {
        walk_forward();
        walk_backward();
    } else {
        walk_backward();
        walk_forward();
    }
}

// ------------------------------------------------------------ plain rings

int plain_dim(const ks_ccxh *h)
{
    if (h && h->crvA && h->crvA->dim >= 1 && h->crvA->dim < 3)
        return h->crvA->dim;
    return 3;
}

bool near_points(const double *P, const double *Q, int dim) { return ks_q_dist2(P, Q, KS_tol_dist2, dim) != 0; }

int exact_s_cmp(const ks_ccxd *r, const ks_ccxd *d)
{
    if (r->s < d->s)
        return -1;
    if (r->s > d->s)
        return 1;
    return 0;
}

// Links the lone (or chain first..last) record after le, or before ge,
// where it becomes the first record when ge was.
void link_plain(ks_ccxh *h, ks_ccxd *first, ks_ccxd *last, ks_ccxd *le, ks_ccxd *ge)
{
    if (le) {
        link_chain_after(le, first, last);
    } else {
        link_chain_after(ge->prev, first, last);
        if (ge == h->ccxd0)
            h->ccxd0 = first;
    }
}

// Removes a record of the header's ring, moving ccxd0 on when it was the
// first (to null when it was the only one), and frees it.
void remove_plain(ks_ccxh *h, ks_ccxd *r)
{
    if (h->ccxd0 == r)
        h->ccxd0 = r->next == r ? nullptr : r->next;
    ks_db_ccxd(&r);
}

// The plain insertion of a lone record; param_test adds the parameter test
// to the duplicate test.
void insert_plain(ks_ccxh *h, ks_ccxd *&cursor, ks_ccxd *d, int dim, bool param_test)
{
    if (!h || !d)
        return;
    if (!h->ccxd0) {
        make_lone(d);
        h->ccxd0 = d;
        cursor = d;
        return;
    }
    if (!cursor)
        cursor = h->ccxd0;
    ks_ccxd *le, *ge;
    search(h->ccxd0, cursor, d, exact_s_cmp, le, ge);
    if (le && ge && le->flag == 1) { // inside an overlap
        free_record(d);
        return;
    }
    auto duplicate = [&](const ks_ccxd *r) {
        if (!r || !near_points(r->P, d->P, dim))
            return false;
        return !param_test ||
               (std::fabs(r->s - d->s) <= KS_tol_knot && std::fabs(r->t - d->t) <= KS_tol_knot);
    };
    if (duplicate(le) || duplicate(ge)) {
        free_record(d);
        return;
    }
    link_plain(h, d, d, le, ge);
}

// ------------------------------------------------------- toleranced rings

// d's side state wins over r's by the precedence 0 over 1 over -1.
int merged_side(int r, int d)
{
    if (d == 0 || (d == 1 && r == -1))
        return d;
    return r;
}

double dot(const double *a, const double *b, int n)
{
    double s = 0.0;
    for (int k = 0; k < n; ++k)
        s += a[k] * b[k];
    return s;
}

// Position and direction of bs at t: the first derivative, or the second
// where the first vanishes.  False when both vanish or evaluation fails.
bool point_and_direction(ks_spline *bs, double t, double *P, double *D)
{
    double D2[KS_BS_MAX_DIM + 1];
    if (!bs || bs->dim < 1 || bs->dim > KS_BS_MAX_DIM)
        return false;
    if (ks_eval_bs_2(t, bs, P, D, D2) < 0)
        return false;
    const int n = bs->dim;
    if (std::sqrt(dot(D, D, n)) >= KS_tol_mach10)
        return true;
    if (std::sqrt(dot(D2, D2, n)) < KS_tol_mach10)
        return false;
    for (int k = 0; k < n; ++k)
        D[k] = D2[k];
    return true;
}

} // namespace

// ================================================================ plain API

extern "C" {

ks_ccxh *ks_bld_ccxh(ks_curve *crvA, ks_curve *crvB, ks_ccxd *ccxd0)
{
    auto *h = static_cast<ks_ccxh *>(ks_al_mem(sizeof(ks_ccxh)));
    if (!h)
        return nullptr;
    h->crvA = crvA;
    h->crvB = crvB;
    h->ccxd0 = ccxd0;
    return h;
}

ks_ccxd *ks_bld_ccxd(ks_ccxd *next, ks_ccxd *prev, double s, double t, const double *P, int dim)
{
    if (dim < 0 || dim > 3)
        return nullptr;
    auto *d = static_cast<ks_ccxd *>(ks_al_mem(sizeof(ks_ccxd)));
    if (!d)
        return nullptr;
    d->s = s;
    d->t = t;
    copy_point(d->P, P, dim);
    d->flag = 0;
    link_between(d, next, prev);
    return d;
}

void ks_db_ccxdl(ks_ccxd **ring) { free_ring(ring); }

void ks_db_ccxd(ks_ccxd **d) { free_one(d); }

void ks_db_ccxh(ks_ccxh **h)
{
    if (!h || !*h)
        return;
    ks_db_ccxdl(&(*h)->ccxd0);
    free_record(*h);
    *h = nullptr;
}

// ============================================================ toleranced API

KS_XCC_HEADER *ks_bld_ccxh_eps(ks_curve *crvA, ks_curve *crvB, double eps, ks_ccxd_eps *ccxd0)
{
    auto *h = static_cast<KS_XCC_HEADER *>(ks_create(KS_XCC_HEADER_ID));
    if (!h)
        return nullptr;
    h->crvA = crvA;
    h->crvB = crvB;
    h->eps = eps;
    h->ccxd0 = ccxd0;
    return h;
}

void ks_db_ccxh_eps(KS_XCC_HEADER **h)
{
    if (!h || !*h)
        return;
    ks_ob *ob = *h;
    ks_delete(&ob);
    *h = nullptr;
}

ks_ccxd_eps *ks_bld_ccxd_eps(ks_ccxd_eps *next, ks_ccxd_eps *prev, double s, double t, const double *PA,
                             const double *PB, double dist, int swap, int dim)
{
    if (dim < 0 || dim > 3)
        return nullptr;
    auto *d = static_cast<ks_ccxd_eps *>(ks_al_mem(sizeof(ks_ccxd_eps)));
    if (!d)
        return nullptr;
    d->s = swap ? t : s;
    d->t = swap ? s : t;
    copy_point(d->A, swap ? PB : PA, dim);
    copy_point(d->B, swap ? PA : PB, dim);
    d->dist = dist;
    d->at_s_knot = d->at_t_knot = 0;
    d->md_A_to_B = d->md_B_to_A = 0;
    d->parallel = d->from = d->to = 0;
    link_between(d, next, prev);
    return d;
}

void ks_db_ccxdl_eps(ks_ccxd_eps **ring) { free_ring(ring); }

void ks_db_ccxd_eps(ks_ccxd_eps **d) { free_one(d); }

namespace {

// Two records whose parameters compare equal are one only when their
// points on both curves lie within the header's tolerance.
bool same_place(const KS_XCC_HEADER *header, const ks_ccxd_eps *r, const ks_ccxd_eps *d)
{
    const double e = ks_xring::place_tolerance(header);
    double a2 = 0.0, b2 = 0.0;
    for (int k = 0; k < 3; ++k) {
        a2 += (r->A[k] - d->A[k]) * (r->A[k] - d->A[k]);
        b2 += (r->B[k] - d->B[k]) * (r->B[k] - d->B[k]);
    }
    return a2 <= e * e && b2 <= e * e;
}

} // namespace

} // extern "C"

double ks_xring::place_tolerance(const KS_XCC_HEADER *h)
{
    return h && h->eps > KS_tol_dist ? h->eps : KS_tol_dist;
}

bool ks_xring::apart_on_A(const ks_ccxd_eps *r, const ks_ccxd_eps *d, double tol)
{
    double a2 = 0.0;
    for (int k = 0; k < 3; ++k)
        a2 += (r->A[k] - d->A[k]) * (r->A[k] - d->A[k]);
    return a2 > tol * tol;
}

int ks_xring::order(ks_ccxd_eps *lhs, const ks_ccxd_eps *rhs, double tol)
{
    const double tk = KS_tol_knot;
    if (lhs->s < rhs->s - tk || lhs->s >= rhs->s + tk || !apart_on_A(lhs, rhs, tol))
        return ks_ccxd_cmp_eps(lhs, rhs);
    if (lhs->s != rhs->s)
        return lhs->s < rhs->s ? -1 : 1;
    return lhs->t < rhs->t ? -1 : (lhs->t > rhs->t ? 1 : 0);
}

extern "C" {

int ks_ccxd_cmp_eps(ks_ccxd_eps *lhs, const ks_ccxd_eps *rhs)
{
    const double tk = KS_tol_knot;
    if (lhs->s < rhs->s - tk)
        return -1;
    if (lhs->s >= rhs->s + tk)
        return 1;
    int r = 0;
    if (lhs->t < rhs->t - tk)
        r = -1;
    else if (lhs->t >= rhs->t + tk)
        r = 1;
    // Keep s non-decreasing along the ring: the order decided by t moves the
    // ring record's s within the band onto the other's.
    if ((r == -1 && rhs->s < lhs->s) || (r == 1 && rhs->s > lhs->s))
        lhs->s = rhs->s;
    return r;
}

void ks_ccxd_ins_eps(KS_XCC_HEADER *header, ks_ccxd_eps **cursor, ks_ccxd_eps **d)
{
    if (!header || !cursor || !d || !*d)
        return;
    ks_ccxd_eps *rec = *d;
    if (!header->ccxd0) {
        make_lone(rec);
        header->ccxd0 = rec;
        *cursor = rec;
        return;
    }
    if (!*cursor)
        *cursor = header->ccxd0;
    ks_ccxd_eps *le, *ge;
    const double tol = ks_xring::place_tolerance(header);
    search(header->ccxd0, *cursor, rec,
           [tol](ks_ccxd_eps *r, const ks_ccxd_eps *q) { return ks_xring::order(r, q, tol); }, le, ge);
    if (le && le == ge && !same_place(header, le, rec)) {
        // Parameters alike, points apart (a span far longer in space than
        // in its parameter): two records, in the order of their parameters.
        if (rec->s > le->s || (rec->s == le->s && rec->t >= le->t))
            ge = nullptr; // after le
        else
            le = nullptr; // before ge
    }
    if (le && le == ge) {
        le->from = merged_side(le->from, rec->from);
        le->to = merged_side(le->to, rec->to);
        if (rec->md_A_to_B && !le->md_A_to_B)
            le->md_A_to_B = rec->md_A_to_B;
        if (rec->md_B_to_A && !le->md_B_to_A)
            le->md_B_to_A = rec->md_B_to_A;
        free_record(rec);
        *d = nullptr;
        return;
    }
    if (le) {
        link_chain_after(le, rec, rec);
    } else {
        link_chain_after(ge->prev, rec, rec);
        if (ge == header->ccxd0)
            header->ccxd0 = rec;
    }
}

void ks_Hcc_merge(KS_XCC_HEADER *header, ks_ccxd_eps **ring)
{
    if (!header || !ring || !*ring)
        return;
    ks_ccxd_eps *cursor = header->ccxd0;
    ks_ccxd_eps *p = *ring;
    while (p) {
        ks_ccxd_eps *next = p->next == p ? nullptr : p->next;
        unhook(p);
        *ring = next;
        ks_ccxd_ins_eps(header, &cursor, &p);
        p = next;
    }
    *ring = nullptr;
}

int ks_ccxd_prop(KS_XCC_HEADER *header, int *err)
{
    if (err)
        *err = 0;
    if (!header || !header->ccxd0 || !header->crvA || !header->crvB)
        return 0;
    ks_spline *bsA = header->crvA->bs, *bsB = header->crvB->bs;
    const double bound = 1.0 - 0.01 * KS_tol_machsqrt;
    ks_ccxd_eps *head = header->ccxd0;
    ks_ccxd_eps *r = head;
    do {
        double A[KS_BS_MAX_DIM + 1], B[KS_BS_MAX_DIM + 1];
        double DA[KS_BS_MAX_DIM + 1], DB[KS_BS_MAX_DIM + 1];
        if (!point_and_direction(bsA, r->s, A, DA) || !point_and_direction(bsB, r->t, B, DB)) {
            if (err)
                *err = 1;
            r = r->next;
            continue;
        }
        const int nA = bsA->dim, nB = bsB->dim;
        const int n = nA < nB ? nA : nB;
        r->at_s_knot = ks_q_bs_at_knot(r->s, bsA) ? 1 : 0;
        r->at_t_knot = ks_q_bs_at_knot(r->t, bsB) ? 1 : 0;
        const double lA = std::sqrt(dot(DA, DA, nA)), lB = std::sqrt(dot(DB, DB, nB));
        const double c = dot(DA, DB, n) / (lA * lB);
        r->parallel = c > bound ? 1 : (c < -bound ? -1 : 0);
        if (r->at_s_knot || r->at_t_knot) {
            double AB[KS_BS_MAX_DIM + 1];
            for (int k = 0; k < n; ++k)
                AB[k] = A[k] - B[k];
            r->md_A_to_B = std::fabs(dot(AB, DB, n)) / lB < KS_tol_machsqrt ? 1 : 0;
            r->md_B_to_A = std::fabs(dot(AB, DA, n)) / lA < KS_tol_machsqrt ? 1 : 0;
        } else {
            r->md_A_to_B = r->md_B_to_A = 1;
        }
        r = r->next;
    } while (r && r != head);
    return 0;
}

// ======================================================= plain insertions

void ks_ccxd_ins(ks_ccxh *header, ks_ccxd **cursor, ks_ccxd *d)
{
    if (!cursor)
        return;
    insert_plain(header, *cursor, d, plain_dim(header), true);
}

void ks_ss_ins(ks_ccxh *header, ks_ccxd *d, int dim)
{
    if (!header)
        return;
    ks_ccxd *cursor = header->ccxd0;
    insert_plain(header, cursor, d, dim >= 1 && dim < 3 ? dim : 3, false);
}

void ks_ccxd_int(ks_ccxh *header, ks_ccxd **cursor, ks_ccxd *d, const double *P)
{
    if (!header || !cursor || !d)
        return;
    ks_ccxd *q = d->next;
    const int dim = plain_dim(header);
    if (!header->ccxd0) {
        header->ccxd0 = d;
        *cursor = d;
        return;
    }
    if (!*cursor)
        *cursor = header->ccxd0;
    // The pair d..q as a chain, detached from itself.
    ks_ccxd *le, *ge;
    search(header->ccxd0, *cursor, d, exact_s_cmp, le, ge);
    auto near = [dim](const ks_ccxd *a, const double *X) { return near_points(a->P, X, dim); };
    ks_ccxd *r = nullptr;
    if (ge && near(ge, d->P))
        r = ge;
    else if (le && near(le, d->P))
        r = le;

    if (!r) {
        link_plain(header, d, q, le, ge);
    } else if (r == header->ccxd0 || r->prev->flag == 0) {
        // r is a crossing or opens an overlap: the new piece takes its place.
        link_chain_after(r, d, q);
        remove_plain(header, r);
    } else if (P && near(r, P)) {
        // r ends an earlier overlap that touches the new piece at P.
        if (std::fabs(r->s - d->s) < 100.0 * KS_tol_knot) {
            const double m = 0.5 * (r->s + d->s);
            r->s = d->s = m;
        }
        link_chain_after(r, d, q);
    } else {
        // Join: the earlier piece now ends at q.
        link_chain_after(r, q, q);
        d->next = d->prev = d;
        free_record(d);
        if (*cursor == r)
            *cursor = q;
        remove_plain(header, r);
    }

    *cursor = q;
    ks_ccxd *n = q->next;
    if (n == header->ccxd0 || (n->s > q->s && !near(n, q->P)))
        return;
    if (n->flag == 1) {
        if (P && near(n, P)) {
            if (std::fabs(n->s - q->s) < 100.0 * KS_tol_knot) {
                const double m = 0.5 * (n->s + q->s);
                n->s = q->s = m;
            }
            return;
        }
        *cursor = q->prev;
        remove_plain(header, q);
    }
    remove_plain(header, n);
}

} // extern "C"
