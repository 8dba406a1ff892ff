// Coons patches from three or four boundary curves, and head-to-tail
// orientation of four splines.
#include "task_api/surface_build/boundary_surfaces.h"

#include <utility>

#include "curve/editing/curve_merge.h"
#include "curve/forms/spline_compat.h"
#include "curve/editing/spline_extend.h"
#include "curve/records/spline_records.h"
#include "object/model/temp_pools.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/surface/surface_attributes.h"
#include "surface/elementary/coons_patch.h"
#include "surface/knots/knot_insertion.h"
#include "surface/elementary/ruled_surface.h"
#include "surface/knots/surface_degree_elevation.h"
#include "surface/editing/surface_join.h"
#include "task_api/common/tolerances.h"

namespace {

double dist2(const double *A, const double *B)
{
    double s = 0.0;
    for (int i = 0; i < 3; ++i)
        s += (A[i] - B[i]) * (A[i] - B[i]);
    return s;
}

// Start and end point of a 3-D spline (zeros where they cannot be had).
struct Ends {
    double s[3] = {0, 0, 0};
    double e[3] = {0, 0, 0};
};

Ends ends_of(ks_spline *bs)
{
    Ends E;
    double dom[2];
    if (bs && ks_domain(bs, dom) == 0) {
        if (ks_eval1_0(dom[0], bs, E.s) < 0)
            E.s[0] = E.s[1] = E.s[2] = 0.0;
        if (ks_eval1_0(dom[1], bs, E.e) < 0)
            E.e[0] = E.e[1] = E.e[2] = 0.0;
    }
    return E;
}

// A boundary slot: its spline and the end points as oriented so far.
struct Slot {
    ks_spline *bs;
    Ends p;
};

// Turns the slot round: always in the bookkeeping, and the spline itself
// when orienting.
void turn(Slot &s, bool orient)
{
    std::swap(s.p.s, s.p.e);
    if (orient)
        ks_bs_dir_rev(s.bs);
}

// Index of the smallest of n squared distances, ties to the earliest.
int nearest(const double *d2, int n)
{
    int k = 0;
    for (int i = 1; i < n; ++i)
        if (d2[i] < d2[k])
            k = i;
    return k;
}

// Orientation of three curves a, b, c.  false when check finds a gap.
bool orient3(Slot *s, bool orient, bool check, double tol2)
{
    Slot &a = s[0], &b = s[1], &c = s[2];
    const double d[4] = {dist2(b.p.s, a.p.e), dist2(b.p.e, a.p.e), dist2(c.p.s, a.p.e), dist2(c.p.e, a.p.e)};
    const int k = nearest(d, 4);
    if (check && d[k] > tol2)
        return false;
    if (k >= 2)
        turn(a, orient);
    if (dist2(b.p.s, a.p.e) < dist2(b.p.e, a.p.e))
        turn(b, orient);
    if (dist2(a.p.s, c.p.e) < dist2(a.p.s, c.p.s))
        turn(c, orient);
    return true;
}

// Orientation of four curves a, b, c, d.  Without orient the exchanges are
// made in the bookkeeping only (the caller keeps its own slot order).
bool orient4(Slot *s, bool orient, bool check, double tol2)
{
    Slot &a = s[0];
    {
        const double d[6] = {dist2(s[1].p.s, a.p.e), dist2(s[1].p.e, a.p.e), dist2(s[2].p.s, a.p.e),
                             dist2(s[2].p.e, a.p.e), dist2(s[3].p.s, a.p.e), dist2(s[3].p.e, a.p.e)};
        const int k = nearest(d, 6);
        if (check && d[k] > tol2)
            return false;
        const int slot = 1 + k / 2;
        if (slot != 1)
            std::swap(s[1], s[slot]);
        if (k % 2 == 1)
            turn(s[1], orient);
    }
    {
        const double *E = s[1].p.e;
        const double d[4] = {dist2(s[2].p.s, E), dist2(s[2].p.e, E), dist2(s[3].p.s, E), dist2(s[3].p.e, E)};
        const int k = nearest(d, 4);
        if (check && d[k] > tol2)
            return false;
        if (k >= 2)
            std::swap(s[2], s[3]);
        if (k % 2 == 0)
            turn(s[2], orient);
    }
    const double ds = dist2(a.p.s, s[3].p.s), de = dist2(a.p.s, s[3].p.e);
    if (ds < de) {
        if (check && ds > tol2)
            return false;
    } else {
        if (check && de > tol2)
            return false;
        turn(s[3], orient);
    }
    return true;
}

// Sets a one-span degree-1 direction's knots to [t0, t1].
void set_bilinear_knots(ks_surface *B, const double *u, const double *v)
{
    ks_snode *n = B->node0;
    *n->u = u[0];
    *n->unext->u = u[1];
    *n->v = v[0];
    *n->vnext->v = v[1];
    ks_boxdel(B);
}

// The first and last control points of a clamped spline, Euclidean.
bool end_control_points(ks_spline *bs, double *P0, double *P1)
{
    ks_cnode *n = bs->noden;
    for (int i = 1; n && i < bs->m; ++i)
        n = n->next;
    if (!bs->node0 || !bs->node0->Pw || !n || !n->Pw)
        return false;
    const double *Q[2] = {bs->node0->Pw, n->Pw};
    double *out[2] = {P0, P1};
    for (int k = 0; k < 2; ++k) {
        const double w = bs->rat == -1 ? Q[k][3] : 1.0;
        if (w == 0.0)
            return false;
        for (int e = 0; e < 3; ++e)
            out[k][e] = Q[k][e] / w;
    }
    return true;
}

struct Built {
    ks_spline *copy[4] = {nullptr, nullptr, nullptr, nullptr};
    ks_spline *pole = nullptr; // the collapsed side of a three-sided patch
    ks_surface *R1 = nullptr, *R2 = nullptr, *B = nullptr, *S = nullptr;
    ~Built()
    {
        for (ks_spline *&s : copy)
            if (s)
                ks_delete(reinterpret_cast<ks_ob **>(&s));
        if (pole)
            ks_Bez_ret(&pole);
        ks_surface *srf[4] = {R1, R2, B, S};
        for (ks_surface *&s : srf)
            if (s)
                ks_db_srf(&s);
    }
};

// The patch of the four prepared slots (c0 .. c3); null when a step fails.
ks_surface *coons(ks_spline *c0, ks_spline *c1, ks_spline *c2, ks_spline *c3, double t, Built &w)
{
    if (ks_bs_compat_eps(c0, t, c2, t) != 0 || ks_bs_compat_eps(c1, t, c3, t) != 0)
        return nullptr;
    double d0[2], d1[2];
    if (ks_domain(c0, d0) != 0 || ks_domain(c1, d1) != 0)
        return nullptr;
    w.R1 = ks_srf_rule(c0, c2, d1[0], d1[1], 1);
    w.R2 = ks_srf_rule(c3, c1, d0[0], d0[1], 0);
    double P00[3], P10[3], P01[3], P11[3];
    if (!w.R1 || !w.R2 || !end_control_points(c0, P00, P10) || !end_control_points(c2, P01, P11))
        return nullptr;
    w.B = ks_srf_bilin(P00, P01, P10, P11);
    if (!w.B)
        return nullptr;
    set_bilinear_knots(w.B, d0, d1);
    while (w.R1->mv < c1->m)
        if (ks_srf_deg_up(w.R1, 1) != 0)
            return nullptr;
    while (w.B->mv < c1->m)
        if (ks_srf_deg_up(w.B, 1) != 0)
            return nullptr;
    while (w.R2->mu < c0->m)
        if (ks_srf_deg_up(w.R2, 0) != 0)
            return nullptr;
    while (w.B->mu < c0->m)
        if (ks_srf_deg_up(w.B, 0) != 0)
            return nullptr;
    if (ks_srf_crv_knots(w.R1, c1, 1) != 0 || ks_srf_crv_knots(w.B, c1, 1) != 0 ||
        ks_srf_crv_knots(w.R2, c0, 0) != 0 || ks_srf_crv_knots(w.B, c0, 0) != 0)
        return nullptr;
    w.S = ks_srf_merge(w.R1, w.R2, 1);
    if (!w.S)
        return nullptr;
    ks_surface *r = ks_srf_merge(w.S, w.B, 0);
    if (!r)
        return nullptr;
    ks_set_poleuv(r);
    ks_set_formuv(r);
    return r;
}

} // namespace

extern "C" {

int KSI_createBoundarySurface(ks_spline *a, ks_spline *b, ks_spline *c, ks_spline *d, int orient, int check,
                              ks_surface **out)
{
    if (out)
        *out = nullptr;
    if (!a || !b || !c || !out)
        return -1;
    // The corners are read as 3-D points: a side of another dimension is
    // bad input.
    if (a->dim != 3 || b->dim != 3 || c->dim != 3 || (d && d->dim != 3))
        return -1;
    const int count = d ? 4 : 3;
    ks_spline *given[4] = {a, b, c, d};
    Built w;
    Slot slot[4];
    for (int i = 0; i < count; ++i) {
        w.copy[i] = ks_bs_copy(given[i], nullptr, nullptr);
        if (!w.copy[i])
            return -3;
        double dom[2];
        if (ks_domain(w.copy[i], dom) != 0 || ks_bs_end_trim(dom[0], dom[1], w.copy[i]) < 0)
            return -3;
        slot[i] = Slot{w.copy[i], ends_of(w.copy[i])};
    }
    if (orient || check) {
        double t = 0.0;
        KSI_getObjectTolerance(&t);
        Slot work[4] = {slot[0], slot[1], slot[2], slot[3]};
        const bool ok = count == 4 ? orient4(work, orient != 0, check != 0, t * t)
                                   : orient3(work, orient != 0, check != 0, t * t);
        if (!ok)
            return -2;
        if (orient)
            for (int i = 0; i < count; ++i)
                slot[i] = work[i];
    }
    double t = 0.0;
    KSI_getObjectTolerance(&t);
    ks_surface *r = nullptr;
    if (count == 4) {
        r = coons(slot[0].bs, slot[1].bs, slot[2].bs, slot[3].bs, t, w);
    } else {
        // The collapsed side: a straight piece of no length at the apex.
        w.pole = ks_Bez_get(1, 0, 0, 3);
        if (!w.pole)
            return -3;
        const Ends E = ends_of(slot[0].bs);
        for (ks_cnode *n = w.pole->node0; n && n->Pw; n = n->next)
            for (int e = 0; e < 3; ++e)
                n->Pw[e] = E.e[e];
        ks_box_set(w.pole, E.e, E.e);
        r = coons(slot[0].bs, w.pole, slot[1].bs, slot[2].bs, t, w);
    }
    if (!r)
        return -3;
    *out = r;
    return 0;
}

void KSI_reverse4Splines(ks_spline **a, ks_spline **b, ks_spline **c, ks_spline **d)
{
    if (!a || !*a || !c || !*c || !d || !*d)
        return;
    ks_spline *B = b ? *b : nullptr;
    if (B) {
        const Ends A = ends_of(*a), E = ends_of(B);
        const double cand[4] = {dist2(A.s, E.s), dist2(A.s, E.e), dist2(A.e, E.s), dist2(A.e, E.e)};
        int k = 0;
        double best = 99999.0;
        for (int i = 0; i < 4; ++i)
            if (cand[i] < best) {
                best = cand[i];
                k = i;
            }
        if (k == 0) {
            ks_bs_dir_rev(*a);
        } else if (k == 1) {
            ks_bs_dir_rev(*a);
            ks_bs_dir_rev(B);
        } else if (k == 3) {
            ks_bs_dir_rev(B);
        }
    }
    const Ends tail = ends_of(B ? B : *a);
    const Ends C = ends_of(*c);
    if (dist2(C.e, tail.e) > dist2(C.s, tail.e))
        ks_bs_dir_rev(*c);
    const Ends A = ends_of(*a), D = ends_of(*d);
    if (dist2(D.s, A.s) > dist2(D.e, A.s))
        ks_bs_dir_rev(*d);
}

} // extern "C"
