// Clean-up of toleranced curve/curve results and coincidence tests.
#include "curve_intersect/curve_curve/crossing_cleanup.h"

#include <cmath>

#include "curve_intersect/curve_curve/crossing_ring.h"
#include "curve_intersect/curve_curve/crossing_ring_internal.h"
#include "curve_intersect/curve_curve/curve_crossings.h"
#include "numerics/scalar.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/model/attributes.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/point/box.h"
#include "query/curve_closest/spline_closest_point.h"

namespace {

double knot0(const ks_spline *bs) { return *bs->node0->t; }
double knot1(const ks_spline *bs) { return *bs->noden->t; }

bool has_domain(const ks_spline *bs)
{
    return bs && bs->node0 && bs->noden && bs->node0->t && bs->noden->t;
}

double dist3(const double *P, const double *Q)
{
    const double dx = P[0] - Q[0], dy = P[1] - Q[1], dz = P[2] - Q[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The point of bs at t into P[3] (unused coordinates 0); false on failure.
bool point_at(ks_spline *bs, double t, double *P)
{
    P[0] = P[1] = P[2] = 0.0;
    return ks_eval1_0(t, reinterpret_cast<ks_ob *>(bs), P) >= 0 && std::isfinite(P[0]) &&
           std::isfinite(P[1]) && std::isfinite(P[2]);
}

bool point_deriv_at(ks_spline *bs, double t, double *P, double *D)
{
    P[0] = P[1] = P[2] = 0.0;
    D[0] = D[1] = D[2] = 0.0;
    return ks_eval1_1(t, reinterpret_cast<ks_ob *>(bs), P, D) >= 0;
}

using ks_xring::remove_record;
using ks_xring::ring_size;

// ------------------------------------------------------------ eps2 helpers

struct Period {
    double len; // c1 - c0
    bool same(double a, double b) const
    {
        const double d = std::fabs(a - b);
        if (!(len > 0.0))
            return d < KS_tol_knot;
        const double m = ks_v_mod(d, len);
        return m < KS_tol_knot || len - m < KS_tol_knot;
    }
};

bool same_point(const ks_ccxd_eps *a, const ks_ccxd_eps *b, const Period &per)
{
    // A fixed 1e-10 rather than KS_tol_knot: the points are compared, not
    // the parameters.
    const double lim = 1e-10;
    if (dist3(a->A, b->A) < lim && dist3(a->B, b->B) < lim)
        return true;
    return per.same(a->s, b->s) && std::fabs(a->t - b->t) < KS_tol_knot;
}

void take_flags(ks_ccxd_eps *keep, const ks_ccxd_eps *gone)
{
    if (gone->at_s_knot)
        keep->at_s_knot = gone->at_s_knot;
    if (gone->at_t_knot)
        keep->at_t_knot = gone->at_t_knot;
    if (gone->md_A_to_B)
        keep->md_A_to_B = gone->md_A_to_B;
    if (gone->md_B_to_A)
        keep->md_B_to_A = gone->md_B_to_A;
}

void swap_geometry(ks_ccxd_eps *a, ks_ccxd_eps *b)
{
    if (a == b)
        return;
    double x = a->s;
    a->s = b->s;
    b->s = x;
    x = a->t;
    a->t = b->t;
    b->t = x;
    for (int k = 0; k < 3; ++k) {
        x = a->A[k];
        a->A[k] = b->A[k];
        b->A[k] = x;
        x = a->B[k];
        a->B[k] = b->B[k];
        b->B[k] = x;
    }
    x = a->dist;
    a->dist = b->dist;
    b->dist = x;
}

// The side of r toward its predecessors (back) or successors: 0 when the
// curves stay within eps of each other there, 1 when they part.  The walk
// looks first at the records of r's own s, then at those of the nearest
// other s; reaching a record of yet another s means the curves part between
// (there is a sample farther than eps in between).  The stop ends the walk
// and is judged like any other record of its s: a stop that lies beyond a
// group of far records gives 1 even when it is itself close, since the
// curves part before it is reached.
int side_of(const ks_ccxd_eps *r, bool back, const ks_ccxd_eps *stop, double eps, const Period &per)
{
    const ks_ccxd_eps *q = r;
    for (;;) {
        q = back ? q->prev : q->next;
        if (!per.same(q->s, r->s))
            break;
        if (q->dist < eps)
            return 0;
        if (q == stop)
            return 1;
    }
    const double s1 = q->s;
    for (;;) {
        if (q->dist < eps)
            return 0;
        if (q == stop)
            return 1;
        q = back ? q->prev : q->next;
        if (!per.same(q->s, s1))
            return 1;
    }
}

// ------------------------------------------------------------ coincidence

// A spline alone in a temporary curve (no allocation); the spline's ring
// links are saved for restore().
struct Wrapped {
    ks_curve crv{};
    ks_spline *bs = nullptr;
    ks_spline *next = nullptr, *prev = nullptr;

    void wrap(ks_spline *s)
    {
        bs = s;
        next = s->next;
        prev = s->prev;
        crv.id = KS_CURVE_ID;
        crv.dim = s->dim;
        crv.nbs = 1;
        crv.form = -2;
        crv.bs0 = crv.bs = s;
        crv.box = nullptr;
    }
    void link_alone() { bs->next = bs->prev = bs; }
    void restore()
    {
        bs->next = next;
        bs->prev = prev;
        ks_db_mmbox(&crv.box, crv.dim);
    }
};

// The steps shared by ks_bs_eq_dir_eps and ks_bs_bs_max_d; maxd null for
// the former.
int coincide(ks_spline *A, ks_spline *B, double eps, double *maxd, int *err)
{
    int lerr = 0;
    if (!err)
        err = &lerr;
    *err = 0;
    if (maxd)
        *maxd = 0.0;
    if (!A || !B || !std::isfinite(eps) || !has_domain(A) || !has_domain(B)) {
        *err = 1;
        return 0;
    }
    if (A->dim != B->dim || A->dim < 2 || A->dim > 3) {
        *err = 4;
        return 0;
    }
    if (eps < KS_tol_dist)
        eps = KS_tol_dist;
    auto raise = [maxd](double d) {
        if (maxd && d > *maxd)
            *maxd = d;
    };
    const double a0 = knot0(A), a1 = knot1(A);
    const double b0 = knot0(B), b1 = knot1(B);

    // 1. The middle of A and its closest point on B.
    double P[3], DA[3], Q[3], DB[3];
    if (!point_deriv_at(A, 0.5 * (a0 + a1), P, DA)) {
        *err = 5;
        return 0;
    }
    double t = b0;
    int e = 0;
    if (!ks_cls_pt_bs(B, P, &t, &e) || e || !point_deriv_at(B, t, Q, DB)) {
        *err = 5;
        return 0;
    }
    const double dm = dist3(P, Q);
    raise(dm);
    if (!(dm <= eps))
        return 0;

    // 2. The direction from the derivatives there.
    const double dot = DA[0] * DB[0] + DA[1] * DB[1] + DA[2] * DB[2];
    const int dir = dot > 0.0 ? 1 : -1;

    // 3. The ends must meet the matching ends.
    double A0[3], A1[3], B0[3], B1[3];
    if (!point_at(A, a0, A0) || !point_at(A, a1, A1) || !point_at(B, b0, B0) ||
        !point_at(B, b1, B1)) {
        *err = 5;
        return 0;
    }
    const double ds = dist3(A0, dir > 0 ? B0 : B1);
    raise(ds);
    if (!(ds <= eps))
        return 0;
    const double de = dist3(A1, dir > 0 ? B1 : B0);
    raise(de);
    if (!(de <= eps))
        return 0;

    // 4. The toleranced intersection of the two splines alone.
    Wrapped wa, wb;
    wa.wrap(A);
    wb.wrap(B);
    wa.link_alone();
    wb.link_alone();
    KS_XCC_HEADER h{};
    h.id = KS_XCC_HEADER_ID;
    h.eps = eps;
    h.crvA = &wa.crv;
    h.crvB = &wb.crv;
    h.ccxd0 = nullptr;
    int xe = 0;
    ks_x_crv_crv_eps(&h, &xe);
    // Both saved the caller's links before either was relinked, so one
    // spline passed as A and B comes back as it was too.
    wb.restore();
    wa.restore();

    // 5. One overlap over A's whole range.
    int result = 0;
    if (xe) {
        *err = xe;
    } else if (h.ccxd0 && std::fabs(h.ccxd0->s - a0) <= KS_tol_knot &&
               std::fabs(h.ccxd0->prev->s - a1) <= KS_tol_knot) {
        result = dir;
        const ks_ccxd_eps *r = h.ccxd0;
        do {
            if (r->md_A_to_B || r->md_B_to_A)
                raise(r->dist);
            if (r->s < a1 - KS_tol_knot && r->to != 0) {
                result = 0;
                break;
            }
            r = r->next;
        } while (r != h.ccxd0);
    }
    // 6. The temporary curves hold nothing of their own besides their boxes.
    ks_db_ccxdl_eps(&h.ccxd0);
    return result;
}

} // namespace

// ================================================================ eps1

void ks_clean_Hcc_eps1(KS_XCC_HEADER *header)
{
    if (!header || !header->crvA || !header->crvB || ring_size(header->ccxd0) < 3)
        return;
    const ks_spline *bA = header->crvA->bs0, *bB = header->crvB->bs0;
    if (!has_domain(bA) || !bA->prev || !has_domain(bA->prev) || !has_domain(bB) || !bB->prev ||
        !has_domain(bB->prev))
        return;
    const double a0 = knot0(bA), a1 = knot1(bA->prev);
    const double b0 = knot0(bB), b1 = knot1(bB->prev);
    const double tk = KS_tol_knot;
    ks_ccxd_eps *first = header->ccxd0, *last = first->prev;
    ks_ccxd_eps *r = first->next;
    while (r != last) {
        ks_ccxd_eps *next = r->next, *prev = r->prev;
        const bool inner = r->from == 0 && r->to == 0 && std::fabs(r->s - a0) > tk &&
                           std::fabs(r->s - a1) > tk && std::fabs(r->t - b0) > tk &&
                           std::fabs(r->t - b1) > tk && next->from == 0 && next->md_A_to_B &&
                           next->md_B_to_A && prev->to == 0 && prev->md_A_to_B && prev->md_B_to_A;
        if (inner)
            remove_record(header, r);
        r = next;
    }
}

// ================================================================ improve

void ks_improve_Hcc(KS_XCC_HEADER *header)
{
    if (!header || !header->ccxd0 || !header->crvA || !header->crvB)
        return;
    ks_spline *bsA = header->crvA->bs0, *bsB = header->crvB->bs0;
    if (!has_domain(bsA) || !has_domain(bsB))
        return;
    ks_ccxd_eps *r = header->ccxd0;
    do {
        while (r->dist > KS_tol_dist) {
            double t1 = r->t, s1 = r->s, A1[3], B1[3];
            int e = 0;
            if (!ks_cls_pt_bs(bsB, r->A, &t1, &e) || e || !point_at(bsB, t1, B1))
                break;
            if (!ks_cls_pt_bs(bsA, B1, &s1, &e) || e || !point_at(bsA, s1, A1))
                break;
            const double d = dist3(A1, B1);
            if (!(d < r->dist))
                break;
            const double old = r->dist;
            r->s = s1;
            r->t = t1;
            for (int k = 0; k < 3; ++k) {
                r->A[k] = A1[k];
                r->B[k] = B1[k];
            }
            r->dist = d;
            // Another pass only while one gains at least a quarter.
            if (!(d < 0.75 * old))
                break;
        }
        r = r->next;
    } while (r != header->ccxd0);
}

// ================================================================ eps2

void ks_clean_Hcc_eps2(KS_XCC_HEADER *header, int *err)
{
    int lerr = 0;
    if (!err)
        err = &lerr;
    *err = 0;
    if (!header || ring_size(header->ccxd0) < 2)
        return;
    if (!header->crvA || !header->crvB || !has_domain(header->crvA->bs) ||
        !has_domain(header->crvB->bs) || !std::isfinite(header->eps)) {
        *err = 2;
        return;
    }
    ks_spline *cur = header->crvA->bs;
    const double eps = header->eps < KS_tol_dist ? KS_tol_dist : header->eps;
    const double c0 = knot0(cur), c1 = knot1(cur);
    const Period per{c1 - c0};
    const bool open = ks_get_form_bs(cur) <= 0;

    // 1. Selection sort; the int fields stay in place (all set again below).
    for (ks_ccxd_eps *p = header->ccxd0; p->next != header->ccxd0; p = p->next) {
        ks_ccxd_eps *least = p;
        for (ks_ccxd_eps *q = p->next; q != header->ccxd0; q = q->next)
            if (ks_xring::order(q, least, eps) < 0)
                least = q;
        swap_geometry(p, least);
    }

    // 2. Merge neighbours that are one point; the later one stays.
    ks_ccxd_eps *r = header->ccxd0;
    while (r->next != header->ccxd0) {
        ks_ccxd_eps *n = r->next;
        if (same_point(r, n, per)) {
            take_flags(n, r);
            remove_record(header, r);
        }
        r = n;
    }
    if (header->ccxd0->next != header->ccxd0) {
        ks_ccxd_eps *last = header->ccxd0->prev;
        if (same_point(last, header->ccxd0, per)) {
            take_flags(header->ccxd0, last);
            remove_record(header, last);
        }
    }

    // 3. from and to.  On an open spline the backward walk of the first
    // record starts at the other end of the ring (and the forward walk of
    // the last likewise), so away from the spline's ends those two are
    // decided by the records at the other end; only a record exactly on an
    // end is overridden in step 5.
    r = header->ccxd0;
    do {
        if (r->dist > eps) {
            r->from = r->to = -1;
        } else {
            const ks_ccxd_eps *stop_back = open ? header->ccxd0 : r;
            const ks_ccxd_eps *stop_fwd = open ? header->ccxd0->prev : r->prev;
            r->from = side_of(r, true, stop_back, eps, per);
            r->to = side_of(r, false, stop_fwd, eps, per);
        }
        r = r->next;
    } while (r != header->ccxd0);

    // 4. Only the records within eps stay.
    const int n = ring_size(header->ccxd0);
    ks_ccxd_eps *first = nullptr;
    r = header->ccxd0;
    for (int i = 0; i < n; ++i) {
        ks_ccxd_eps *next = r->next;
        if (r->dist > eps)
            ks_db_ccxd_eps(&r);
        else if (!first)
            first = r;
        r = next;
    }
    header->ccxd0 = first;
    if (!first)
        return;

    // 5. The ends of an open spline.
    if (open) {
        r = first;
        do {
            if (r->s == c0)
                r->from = -1;
            if (r->s == c1)
                r->to = -1;
            r = r->next;
        } while (r != first);
    }

    // 6. The remaining flags.
    ks_ccxd_prop(header, err);
}

// ================================================================ coincidence

int ks_bs_eq_dir_eps(ks_spline *A, ks_spline *B, double eps, int *err)
{
    return coincide(A, B, eps, nullptr, err);
}

int ks_bs_bs_max_d(ks_spline *A, ks_spline *B, double tol, double *maxd, int *err)
{
    double local = 0.0;
    return coincide(A, B, tol, maxd ? maxd : &local, err);
}
