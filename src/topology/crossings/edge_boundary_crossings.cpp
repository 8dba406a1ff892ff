#include "topology/crossings/edge_boundary_crossings.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "curve_intersect/curve_curve/crossing_ring.h"
#include "curve_intersect/curve_curve/crossing_ring_internal.h"
#include "curve_intersect/curve_curve/curve_crossings.h"
#include "topology/crossings/face_edge_records.h"
#include "curve_intersect/curve_surface/face_tangency.h"
#include "curve/records/curve_records.h"
#include "eval/curve_eval.h"
#include "eval/surface_normals.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/parametric/parametric.h"
#include "object/point/point_list.h"
#include "query/iterations/tedge_evaluation.h"
#include "query/iterations/tedge_iterations.h"
#include "object/topology/tedge_accessors.h"
#include "object/topology/tedge_queries.h"

namespace {

constexpr int kRoutine = 4347;
constexpr double kNotYet = 1e11;  // coordinates and parameters still to compute
constexpr int kTanNotYet = 11111; // tangency code not computed
constexpr int kSideOpen = 100;    // side not yet classified
constexpr int kSideAlong = 4;     // running along a boundary edge

// Reports a failure at the given location through the error hook.
void report(int location)
{
    int code = location;
    ks_error(kRoutine, location, KS_ERR_KIND_FAIL, 2, &code);
}

bool near(double a, double b, double tol) { return std::fabs(a - b) <= tol; }

// The domain ends of both curves of a curve/curve header.
struct Ends {
    double a, b; // crvA
    double c, d; // crvB
    bool s_end(double s, double tol) const { return near(s, a, tol) || near(s, b, tol); }
    bool t_end(double t, double tol) const { return near(t, c, tol) || near(t, d, tol); }
    bool one(const ks_ccxd_eps *r) const { return s_end(r->s, KS_tol_knot) || t_end(r->t, KS_tol_knot); }
    bool both(const ks_ccxd_eps *r) const { return s_end(r->s, KS_tol_knot) && t_end(r->t, KS_tol_knot); }
};

// A curve of one spline of degree 1 over one span.
bool straight_segment(const ks_curve *crv)
{
    return crv->nbs == 1 && crv->bs0 && crv->bs0->m == 1 && crv->bs0->n == 1;
}

using ks_xring::remove_record;
using ks_xring::ring_size;

// Two segments: records at curve ends decide alone.  Answers true when the
// ring is settled and the general steps are to be skipped.
bool clean_segments(KS_XCC_HEADER *h, const Ends &e)
{
    const int n = ring_size(h->ccxd0);
    ks_ccxd_eps *first = h->ccxd0;
    if (n == 2) {
        ks_ccxd_eps *second = first->next;
        const bool e1 = e.one(first), e2 = e.one(second);
        if (e1 && e2)
            return true;
        if (e1 != e2) {
            remove_record(h, e1 ? second : first);
            return true;
        }
        return false;
    }
    if (n == 3 && e.one(first) && e.one(first->prev)) {
        remove_record(h, first->next);
        return true;
    }
    return false;
}

// Merges consecutive records that are one point.
void merge_records(KS_XCC_HEADER *h, const Ends &e)
{
    const double srange = std::fabs(e.b - e.a), trange = std::fabs(e.d - e.c);
    ks_ccxd_eps *r = h->ccxd0;
    while (r && r->next != h->ccxd0) {
        ks_ccxd_eps *q = r->next;
        double d2 = 0.0;
        for (int k = 0; k < 3; ++k)
            d2 += (r->A[k] - q->A[k]) * (r->A[k] - q->A[k]);
        if (!(d2 < KS_tol_dist2 && std::fabs(q->t - r->t) < 0.01 * trange &&
              std::fabs(q->s - r->s) < 0.01 * srange)) {
            r = q;
            continue;
        }
        if (q->at_s_knot)
            r->at_s_knot = q->at_s_knot;
        if (q->at_t_knot)
            r->at_t_knot = q->at_t_knot;
        if (q->md_A_to_B)
            r->md_A_to_B = q->md_A_to_B;
        if (q->md_B_to_A)
            r->md_B_to_A = q->md_B_to_A;
        if (q->parallel)
            r->parallel = q->parallel;
        bool take;
        if (e.both(q))
            take = true;
        else if (e.both(r))
            take = false;
        else if (e.one(q))
            take = !e.one(r) || q->dist < r->dist;
        else
            take = !e.one(r) && q->dist < r->dist;
        if (take) {
            r->s = q->s;
            r->t = q->t;
            r->dist = q->dist;
            for (int k = 0; k < 3; ++k) {
                r->A[k] = q->A[k];
                r->B[k] = q->B[k];
            }
        }
        r->to = q->to;
        remove_record(h, q);
    }
}

// From and to of records at the curves' ends: -1 where the curves part
// beyond an end rather than run on together.
void mark_ends(KS_XCC_HEADER *h, const Ends &e)
{
    ks_ccxd_eps *r = h->ccxd0;
    if (!r)
        return;
    const double tol = KS_tol_machsqrt;
    do {
        if (near(r->s, e.a, tol))
            r->from = -1;
        else if (near(r->s, e.b, tol))
            r->to = -1;
        const bool at_c = near(r->t, e.c, tol), at_d = near(r->t, e.d, tol);
        if ((r->from == 0 || r->to == 0) && (at_c || at_d)) {
            double TA[3], TB[3];
            if (ks_eval_crv_t(r->s, reinterpret_cast<ks_ob *>(h->crvA), TA) >= 0 &&
                ks_eval_crv_t(r->t, reinterpret_cast<ks_ob *>(h->crvB), TB) >= 0) {
                const bool same = TA[0] * TB[0] + TA[1] * TB[1] + TA[2] * TB[2] > 0.0;
                if (at_c) {
                    if (r->from == 0 && same)
                        r->from = -1;
                    if (r->to == 0 && !same)
                        r->to = -1;
                } else {
                    if (r->from == 0 && !same)
                        r->from = -1;
                    if (r->to == 0 && same)
                        r->to = -1;
                }
            }
        }
        r = r->next;
    } while (r != h->ccxd0);
}

// Drops the inner records of stretches along which the curves run together.
void drop_inner(KS_XCC_HEADER *h)
{
    ks_ccxd_eps *first = h->ccxd0;
    if (!first)
        return;
    ks_ccxd_eps *last = first->prev;
    ks_ccxd_eps *r = first->next;
    while (r != first && r != last) {
        ks_ccxd_eps *q = r->next;
        if (r->from == 0 && r->to == 0)
            remove_record(h, r);
        r = q;
    }
}

void clean_result(KS_XCC_HEADER *h)
{
    if (!h->ccxd0 || h->ccxd0->next == h->ccxd0)
        return;
    double dA[2], dB[2];
    if (ks_dom_def_crv(h->crvA, dA) != 0 || ks_dom_def_crv(h->crvB, dB) != 0)
        return;
    const Ends e = {dA[0], dA[1], dB[0], dB[1]};
    if (straight_segment(h->crvA) && straight_segment(h->crvB) && clean_segments(h, e))
        return;
    merge_records(h, e);
    mark_ends(h, e);
    drop_inner(h);
}

// Whether the curve is closed (its ends one point): its ends are then no
// ends of a run, which goes on across them.
bool closed_curve(ks_curve *crv, const double dom[2])
{
    double E0[3], E1[3];
    if (ks_eval1_0(dom[0], crv, E0) < 0 || ks_eval1_0(dom[1], crv, E1) < 0)
        return true;
    double d2 = 0.0;
    for (int k = 0; k < 3; ++k)
        d2 += (E0[k] - E1[k]) * (E0[k] - E1[k]);
    return d2 <= KS_tol_dist2;
}

// Whether the curves between the records r and q lie farther apart at the
// middle than half of far, their distance at the end: the distance rises
// from the crossing and flattens towards the end (a tangency there), where
// from a tangency at the crossing it would rise as the square (a quarter of
// far at the middle).  The curves' points at the middle parameters stand
// for their nearest points over so short a stretch.
bool bows_to(KS_XCC_HEADER *h, const ks_ccxd_eps *r, const ks_ccxd_eps *q, double far)
{
    double PA[3], PB[3];
    if (ks_eval1_0(0.5 * (r->s + q->s), h->crvA, PA) < 0 || ks_eval1_0(0.5 * (r->t + q->t), h->crvB, PB) < 0)
        return false;
    double d2 = 0.0;
    for (int k = 0; k < 3; ++k)
        d2 += (PA[k] - PB[k]) * (PA[k] - PB[k]);
    return d2 > 0.25 * far * far;
}

// A straight segment and a curved boundary edge never run together: the
// run the crossing reads between them is the stretch where they lie within
// the tolerance of each other about a tangency.  Where that stretch starts
// or ends at an end of either curve (a block's end edge within the
// tolerance inside a cylinder's tangent plane, from its corner on the
// tangent ruling along the disc's circle to where it crosses it), the
// curves touch at that end: the run is read as that one point, the other
// run end dropped.  Only where the end is the tangency (the curves farthest
// apart there) and the run's other end a crossing: a tangency inside the
// stretch, the end within the band of it, is no touch at the end.  A stretch about a tangency inside both curves is left,
// and so is one that reaches the seam of a closed curve (the run goes on
// beyond it, along the curve's other end).
void band_runs_as_end_touches(KS_XCC_HEADER *h, const Ends &e, double tol)
{
    if (!h->ccxd0 || straight_segment(h->crvA) == straight_segment(h->crvB))
        return;
    const double dA[2] = {e.a, e.b}, dB[2] = {e.c, e.d};
    const bool openA = !closed_curve(h->crvA, dA), openB = !closed_curve(h->crvB, dB);
    auto at_end = [&](const ks_ccxd_eps *r) {
        return (openA && e.s_end(r->s, KS_tol_knot)) || (openB && e.t_end(r->t, KS_tol_knot));
    };
    for (bool again = true; again && h->ccxd0;) {
        again = false;
        ks_ccxd_eps *r = h->ccxd0;
        do {
            ks_ccxd_eps *q = r->next;
            // The end holds the tangency, the curves farthest apart there
            // within the band, and the run's other end is where they cross.
            ks_ccxd_eps *keep = at_end(r) ? r : q, *gone = keep == r ? q : r;
            if (q != h->ccxd0 && r->to == 0 && q->from == 0 && at_end(r) != at_end(q) &&
                gone->dist <= 1e-3 * tol && keep->dist > 1e-3 * tol && bows_to(h, r, q, keep->dist)) {
                if (keep == r)
                    r->to = q->to;
                else
                    q->from = r->from;
                remove_record(h, gone);
                again = true;
                break;
            }
            r = q;
        } while (r != h->ccxd0);
    }
}

// Point of an edge and, when wanted, its parameters on the surfaces and
// p-curves, through the edge evaluator's default mode.  False on failure.
bool eval_edge(ks_tedge *te, double t, double *P, double *uv, double *uv_twin, double *s,
               double *s_twin)
{
    ks_cpoint cell;
    cell.next = nullptr;
    cell.prev = nullptr;
    cell.P = P;
    int status = 0, e = 0;
    ks_eval_te(t, 0, te, 0, &cell, uv, uv_twin, s, s_twin, &status, &e);
    return e == 0 && status != 3;
}

// Unit normal of the face's surface at uv; false when it cannot be had.
bool face_normal(const ks_face *face, const double *uv, double *N)
{
    if (!face || !face->srf || !std::isfinite(uv[0]) || !std::isfinite(uv[1]) ||
        std::fabs(uv[0]) >= kNotYet || std::fabs(uv[1]) >= kNotYet)
        return false;
    return ks_eval_srf_n(uv[0], uv[1], face->srf, N) >= 0;
}

// The tangency codes of a hit of an edge lying in a boundary.
void tangency(ks_tedge *te, ks_face *face, ks_tefxd *hit, const double *uv, const double *uv_twin)
{
    double NF[3];
    if (!face_normal(face, hit->uv, NF)) {
        report(1);
        return;
    }
    ks_face *own = ks_face_of_te(te);
    if (own) {
        double N[3];
        if (face_normal(own, uv, N))
            hit->tan = ks_ff_tan(face, hit->uv, NF, own, uv, N);
        else
            report(2);
    }
    ks_face *twin_face = te->twin ? ks_face_of_te(te->twin) : nullptr;
    if (twin_face) {
        double N[3];
        if (face_normal(twin_face, uv_twin, N))
            hit->tan_twin = ks_ff_tan(face, hit->uv, NF, twin_face, uv_twin, N);
        else
            report(3);
    }
}

// The crossings of te (curve crvA) with one boundary edge, appended to
// *ring.  0, or the failed location (4 to 6), or -1 for refused memory.
int meet_boundary_edge(ks_tedge *te, ks_curve *crvA, ks_tedge *bte, ks_curve *crvB, ks_face *face,
                       double tol, ks_tefxdp **ring)
{
    KS_XCC_HEADER *h = ks_bld_ccxh_eps(crvA, crvB, tol, nullptr);
    if (!h)
        return 4;
    int e = 0;
    ks_x_crv_crv_eps(h, &e);
    if (e != 0) {
        ks_db_ccxh_eps(&h);
        return 4;
    }
    clean_result(h);

    double dA[2] = {0, 0}, dB[2] = {0, 0};
    ks_dom_def_crv(crvA, dA);
    ks_dom_def_crv(crvB, dB);
    const Ends ends = {dA[0], dA[1], dB[0], dB[1]};
    band_runs_as_end_touches(h, ends, tol);
    const bool in_boundary = te->owner != nullptr;
    int result = 0;
    ks_ccxd_eps *r = h->ccxd0;
    if (r) {
        do {
            double s = r->s, t = r->t, PA[3], PB[3];
            for (int k = 0; k < 3; ++k) {
                PA[k] = r->A[k];
                PB[k] = r->B[k];
            }
            if (!(r->dist < KS_tol_dist && ends.one(r))) {
                int ie = 0;
                ks_md_te_te_it(te, bte, &s, &t, PA, PB, &ie);
                if (ie != 0) {
                    result = 4;
                    break;
                }
            }
            double d2 = 0.0;
            for (int k = 0; k < 3; ++k)
                d2 += (PA[k] - PB[k]) * (PA[k] - PB[k]);
            if (!(d2 <= KS_tol_dist2)) {
                r = r->next;
                continue;
            }
            double P[3] = {PA[0], PA[1], PA[2]};
            double uv4[4] = {kNotYet, kNotYet, kNotYet, kNotYet};
            double ps = kNotYet, ps_twin = kNotYet;
            if (in_boundary && !eval_edge(te, s, P, uv4, uv4 + 2, &ps, &ps_twin)) {
                result = 5;
                break;
            }
            double huv[2] = {kNotYet, kNotYet}, Pb[3];
            if (!eval_edge(bte, t, Pb, huv, nullptr, nullptr, nullptr)) {
                result = 6;
                break;
            }
            const int tan[2] = {kTanNotYet, kTanNotYet};
            const int side[2] = {r->from == 0 ? kSideAlong : kSideOpen,
                                 r->to == 0 ? kSideAlong : kSideOpen};
            ks_tefxd *hit = ks_bld_tefxd(nullptr, face, huv, tan, side, bte, t);
            if (!hit) {
                result = -1;
                break;
            }
            hit->dist = 0.0;
            if (in_boundary)
                tangency(te, face, hit, uv4, uv4 + 2);
            ks_tefxdp *pt = ks_bld_tefxdp(*ring, 1, P, uv4, s, ps, ps_twin, 0, hit);
            if (!pt) {
                ks_db_tefxd(&hit);
                result = -1;
                break;
            }
            if (!*ring)
                *ring = pt;
            r = r->next;
        } while (r != h->ccxd0);
    }
    ks_db_ccxh_eps(&h);
    return result;
}

// Sorting by t: a heap over an index array of the points.
void sift_down(ks_tefxdp **a, size_t root, size_t n)
{
    for (;;) {
        size_t child = 2 * root + 1;
        if (child >= n)
            return;
        if (child + 1 < n && a[child + 1]->t > a[child]->t)
            ++child;
        if (!(a[child]->t > a[root]->t))
            return;
        ks_tefxdp *tmp = a[root];
        a[root] = a[child];
        a[child] = tmp;
        root = child;
    }
}

void heap_sort(ks_tefxdp **a, size_t n)
{
    for (size_t i = n / 2; i-- > 0;)
        sift_down(a, i, n);
    for (size_t end = n; end-- > 1;) {
        ks_tefxdp *tmp = a[0];
        a[0] = a[end];
        a[end] = tmp;
        sift_down(a, 0, end);
    }
}

// Sorts, orders and merges the crossing points and rebuilds the ring from
// them.  False when memory for the index array is refused (ring unchanged).
bool sort_and_merge(ks_tefxdp **ring)
{
    ks_tefxdp *head = *ring;
    if (!head)
        return true;
    size_t n = 0;
    ks_tefxdp *p = head;
    do {
        ++n;
        p = p->next;
    } while (p != head);
    if (n > SIZE_MAX / sizeof(ks_tefxdp *))
        return false;
    ks_tefxdp **a = static_cast<ks_tefxdp **>(ks_al_mem(n * sizeof(ks_tefxdp *)));
    if (!a)
        return false;
    p = head;
    for (size_t i = 0; i < n; ++i, p = p->next)
        a[i] = p;
    heap_sort(a, n);

    const double tol_t = 10.0 * KS_tol_knot;
    // At one place a point ending a run along the boundary comes first.
    for (size_t i = 0; i + 1 < n; ++i) {
        ks_tefxdp *x = a[i], *y = a[i + 1];
        double d2 = 0.0;
        for (int k = 0; k < 3; ++k)
            d2 += (x->P[k] - y->P[k]) * (x->P[k] - y->P[k]);
        if (d2 <= KS_tol_dist2 && std::fabs(y->t - x->t) <= tol_t &&
            (x->tefxd->side_out == kSideAlong || y->tefxd->side_in == kSideAlong)) {
            a[i] = y;
            a[i + 1] = x;
        }
    }

    // One walk, wrapping round: the earlier of two points at one place is
    // merged into the later.  Merged points leave null slots.
    for (size_t i = 0; i < n && n > 1; ++i) {
        ks_tefxdp *x = a[i];
        if (!x)
            continue;
        size_t j = (i + 1) % n;
        while (!a[j])
            j = (j + 1) % n;
        if (j == i)
            break;
        ks_tefxdp *y = a[j];
        ks_tefxd *hx = x->tefxd, *hy = y->tefxd;
        const double dP = std::fabs(x->P[0] - y->P[0]) + std::fabs(x->P[1] - y->P[1]) +
                          std::fabs(x->P[2] - y->P[2]);
        const double duv = std::fabs(hx->uv[0] - hy->uv[0]) + std::fabs(hx->uv[1] - hy->uv[1]);
        if (!(dP <= KS_tol_dist && std::fabs(y->t - x->t) <= tol_t && duv <= tol_t))
            continue;
        if (hx->side_in == kSideAlong && hy->side_out == kSideAlong)
            continue;
        if (hx->side_in == kSideAlong || hx->side_out == kSideAlong) {
            if (hx->side_in == kSideAlong)
                hy->side_in = kSideAlong;
            if (hx->side_out == kSideAlong)
                hy->side_out = kSideAlong;
            hy->bte = hx->bte;
            hy->bt = hx->bt;
        }
        ks_db_tefxdp(&a[i]);
    }

    ks_tefxdp *first = nullptr, *last = nullptr;
    for (size_t i = 0; i < n; ++i) {
        if (!a[i])
            continue;
        if (!first)
            first = a[i];
        else {
            last->next = a[i];
            a[i]->prev = last;
        }
        last = a[i];
    }
    first->prev = last;
    last->next = first;
    *ring = first;
    ks_dal_mem(reinterpret_cast<void **>(&a), n * sizeof(ks_tefxdp *));
    return true;
}

} // namespace

void ks_x_te_bnd_eps(ks_tedge *te, ks_face *face, double tol, struct ks_tefxdp **ring, int *status,
                     int *err)
{
    if (!err)
        return;
    *err = 0;
    if (!te || !face || !ring || !status || !std::isfinite(tol)) {
        if (status)
            *status = 2;
        *err = 1;
        return;
    }
    *status = 0;
    // The edge's own 3-D curve; an edge lying in a boundary may borrow its
    // twin's.
    ks_curve *crvA = te->edge;
    if (!crvA && te->owner && te->twin)
        crvA = te->twin->edge;
    if (!crvA)
        return;
    if (tol < KS_tol_dist)
        tol = KS_tol_dist;

    ks_tefxdp *found = nullptr;
    int failed = 0;
    ks_boundary *bnd = face->ob;
    if (bnd) {
        do {
            ks_tedge *bte = bnd->te0;
            if (bte) {
                do {
                    ks_curve *crvB = ks_edge_of_te(bte);
                    if (crvB)
                        failed = meet_boundary_edge(te, crvA, bte, crvB, face, tol, &found);
                    bte = bte->next;
                } while (!failed && bte && bte != bnd->te0);
            }
            bnd = bnd->next;
        } while (!failed && bnd && bnd != face->ob);
    }
    if (!failed && !sort_and_merge(&found))
        failed = -1;
    if (failed) {
        if (failed > 0) {
            report(failed);
            *err = failed;
        } else {
            *err = 2;
        }
        ks_db_tefxdpl(&found);
        *status = 2;
        *ring = nullptr;
        return;
    }
    *ring = found;
}
