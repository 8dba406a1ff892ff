// Rings of curve/surface intersection points and their ordered insertion.
#include "curve_intersect/curve_surface/surface_crossing_ring.h"

#include <cmath>

#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/curve/curve_internal.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/surface/surface_record.h"
#include "query/point_on/pole_test.h"

namespace {

void free_record(ks_csxd_eps *p)
{
    void *block = p;
    ks_dal_mem(&block, sizeof(ks_csxd_eps));
}

// The u and v ranges [umin, umax, vmin, vmax] of the surface; false (and
// zero ranges) without a surface or its corner knots.
bool surface_ranges(const ks_surface *srf, double *r)
{
    r[0] = r[1] = r[2] = r[3] = 0.0;
    if (!srf || !srf->node0 || !srf->noden || !srf->node0->u || !srf->node0->v || !srf->noden->u ||
        !srf->noden->v)
        return false;
    r[0] = *srf->node0->u;
    r[1] = *srf->noden->u;
    r[2] = *srf->node0->v;
    r[3] = *srf->noden->v;
    return true;
}

// The first and last knot of the curve; false without a usable curve.
bool curve_range(const ks_curve *crv, double *r)
{
    if (!crv || ks__crv_knot_range(crv, r) != 0) {
        r[0] = r[1] = 0.0;
        return false;
    }
    return true;
}

// |C'(t)|, or -1 when the curve cannot be evaluated there (no curve, or
// the evaluation was refused memory).
double speed_at(ks_curve *crv, double t)
{
    if (!crv || crv->dim < 1 || crv->dim > 16)
        return -1.0;
    double P[16], D[16];
    if (ks_eval1_1(t, crv, P, D) < 0)
        return -1.0;
    double s2 = 0.0;
    for (int k = 0; k < crv->dim; ++k)
        s2 += D[k] * D[k];
    return std::sqrt(s2);
}

bool working(int code)
{
    const int m = code < 0 ? -code : code;
    return m == 3 || m == 4;
}

// Reconciles the side code L of a ring record with the code M of a new
// record at the same point.
void reconcile(int &L, int &M)
{
    if (working(L) && working(M)) {
        if (M == 4 || M == -4)
            M = L;
        else if (L == 4 || L == -4)
            L = M;
    } else if (L == 2 || M == 2) {
        L = M = 2;
    } else if (working(L) || L == -2) {
        L = M;
    } else {
        M = L;
    }
}

void link_before(ks_csxd_eps *n, ks_csxd_eps *m)
{
    n->next = m;
    n->prev = m->prev;
    m->prev->next = n;
    m->prev = n;
}

} // namespace

extern "C" {

KS_XCS_HEADER *ks_bld_csxh_eps(ks_curve *crv, ks_surface *srf, double eps, ks_csxd_eps *csxd0)
{
    auto *h = static_cast<KS_XCS_HEADER *>(ks_create(KS_XCS_HEADER_ID));
    if (!h)
        return nullptr;
    h->eps = eps;
    h->crv = crv;
    h->srf = srf;
    h->csxd0 = csxd0;
    return h;
}

void ks_db_csxh_eps(KS_XCS_HEADER **hdr)
{
    if (!hdr || !*hdr)
        return;
    ks_ob *ob = *hdr;
    ks_delete(&ob);
    *hdr = nullptr;
}

void ks_db_csxdl_eps(ks_csxd_eps **first)
{
    if (!first || !*first)
        return;
    ks_csxd_eps *head = *first;
    *first = nullptr;
    ks_csxd_eps *p = head;
    while (p) {
        ks_csxd_eps *next = p->next;
        free_record(p);
        if (next == head)
            break;
        p = next;
    }
}

void ks_db_csxd_eps(ks_csxd_eps **rec)
{
    if (!rec || !*rec)
        return;
    ks_csxd_eps *p = *rec;
    *rec = nullptr;
    if (p->next && p->next != p)
        p->next->prev = p->prev;
    if (p->prev && p->prev != p)
        p->prev->next = p->next;
    free_record(p);
}

ks_csxd_eps *ks_bld_csxd_eps(double t, const double *uv, const double *C, const double *S)
{
    auto *p = static_cast<ks_csxd_eps *>(ks_al_mem(sizeof(ks_csxd_eps)));
    if (!p)
        return nullptr;
    *p = ks_csxd_eps{};
    p->next = p->prev = p;
    p->t = t;
    if (uv) {
        p->uv[0] = uv[0];
        p->uv[1] = uv[1];
    }
    double d2 = 0.0;
    for (int k = 0; k < 3; ++k) {
        p->C[k] = C ? C[k] : 0.0;
        p->S[k] = S ? S[k] : 0.0;
        const double e = p->C[k] - p->S[k];
        d2 += e * e;
    }
    p->dist = std::sqrt(d2);
    p->from = p->to = 99;
    return p;
}

int ks_srf_sing_uv(const ks_surface *srf, double *uv)
{
    int f[4];
    if (!uv || !ks_q_srf_singular_pt(srf, uv, f))
        return 0;
    double r[4];
    if (!surface_ranges(srf, r))
        return 0;
    if (f[0] || f[2]) {
        uv[0] = 0.5 * (r[0] + r[1]);
        return 1;
    }
    if (f[1] || f[3]) {
        uv[1] = 0.5 * (r[2] + r[3]);
        return 1;
    }
    return 0;
}

int ks_csxd_add_data(ks_csxd_eps *n, KS_XCS_HEADER *hdr)
{
    if (!n || !hdr)
        return 0;
    const double tk = KS_tol_knot;
    ks_curve *crv = hdr->crv;
    const bool closed = crv && (crv->form == 1 || crv->form == 2);
    double tr[2];
    const bool have_t = curve_range(crv, tr);
    ks_srf_sing_uv(hdr->srf, n->uv);

    ks_csxd_eps *first = hdr->csxd0;
    if (!first) {
        n->next = n->prev = n;
        hdr->csxd0 = n;
        return 1;
    }

    double sr[4];
    surface_ranges(hdr->srf, sr);
    const double du = 0.01 * (sr[1] - sr[0]);
    const double dv = 0.01 * (sr[3] - sr[2]);
    auto uv_near = [&](const ks_csxd_eps *e) {
        return std::fabs(e->uv[0] - n->uv[0]) < du && std::fabs(e->uv[1] - n->uv[1]) < dv;
    };
    auto end_twins = [&](const ks_csxd_eps *e) {
        if (!closed || !have_t)
            return false;
        return (std::fabs(e->t - tr[0]) < tk && std::fabs(n->t - tr[1]) < tk) ||
               (std::fabs(e->t - tr[1]) < tk && std::fabs(n->t - tr[0]) < tk);
    };

    // Side codes of every record at the same point.
    ks_csxd_eps *e = first;
    do {
        if ((std::fabs(e->t - n->t) < tk || end_twins(e)) && uv_near(e)) {
            reconcile(e->from, n->from);
            reconcile(e->to, n->to);
        }
        e = e->next;
    } while (e != first);

    // Duplicates.  A curve at rest (C' = 0) makes the window infinite: only
    // the 1% distance rule separates the points then.  A derivative that
    // cannot be read (an evaluation refused memory) must not pass for a
    // curve at rest: the window closes, so at worst a duplicate is kept.
    const double s = speed_at(crv, n->t);
    const double window = s < 0.0 ? 0.0 : KS_tol_dist / s;
    e = first;
    do {
        const double dt = std::fabs(e->t - n->t);
        const bool far_apart = n->dist < 0.01 * e->dist || e->dist < 0.01 * n->dist;
        if (uv_near(e) && (dt < tk || (dt < window && far_apart))) {
            if (e->dist > n->dist) {
                e->t = n->t;
                e->uv[0] = n->uv[0];
                e->uv[1] = n->uv[1];
                for (int k = 0; k < 3; ++k) {
                    e->C[k] = n->C[k];
                    e->S[k] = n->S[k];
                }
                e->dist = n->dist;
                e->at_t_knot = n->at_t_knot;
            }
            e->at_u_knot |= n->at_u_knot;
            e->at_v_knot |= n->at_v_knot;
            e->md_S_to_C |= n->md_S_to_C;
            e->md_C_to_su |= n->md_C_to_su;
            e->md_C_to_sv |= n->md_C_to_sv;
            e->parallel |= n->parallel;
            if (e->from == 0 && n->from != 0)
                e->from = n->from;
            if (e->to == 0 && n->to != 0)
                e->to = n->to;
            return 0;
        }
        e = e->next;
    } while (e != first);

    // Ordered linking.
    ks_csxd_eps *last = first->prev;
    if (n->t > last->t) {
        link_before(n, first);
        return 1;
    }
    if (n->t < first->t - tk) {
        link_before(n, first);
        hdr->csxd0 = n;
        return 1;
    }
    const bool only = first == last;
    ks_csxd_eps *m = first;
    if (n->t > m->t)
        while (m->t < n->t && m != last)
            m = m->next;
    if (n->from == 2) {
        // A record entering across a domain edge goes after the others at
        // its parameter that do not enter there.
        while (m->from != 2 && std::fabs(m->t - n->t) < tk && m != last)
            m = m->next;
        if (n->to != 2)
            while (m->to == 2 && std::fabs(m->t - n->t) < tk && m != last)
                m = m->next;
        if (m == last && std::fabs(m->t - n->t) < tk && !(m->from == 2 && n->to == 2))
            m = first; // after the last record
    }
    link_before(n, m);
    if (m == first && std::fabs(n->t - m->t) < tk && !(only && n->to != 2))
        hdr->csxd0 = n;
    return 1;
}

ks_csxd_eps *ks_csxd_mrg_eps(KS_XCS_HEADER *hdr, ks_csxd_eps **ring)
{
    if (!hdr || !ring)
        return nullptr;
    while (*ring) {
        ks_csxd_eps *p = *ring;
        ks_csxd_eps *next = p->next;
        if (!next || next == p) {
            *ring = nullptr;
        } else {
            next->prev = p->prev;
            if (p->prev && p->prev != p)
                p->prev->next = next;
            *ring = next;
        }
        p->next = p->prev = p;
        if (!ks_csxd_add_data(p, hdr))
            free_record(p);
    }
    return nullptr;
}

void ks_csxd_set_lr(KS_XCS_HEADER *hdr)
{
    if (!hdr || !hdr->csxd0)
        return;
    double tr[2];
    if (!curve_range(hdr->crv, tr))
        return;
    ks_csxd_eps *first = hdr->csxd0, *p = first;
    do {
        if (std::fabs(p->t - tr[0]) < KS_tol_knot)
            p->from = -2;
        if (std::fabs(p->t - tr[1]) < KS_tol_knot)
            p->to = -2;
        p = p->next;
    } while (p && p != first);
}

} // extern "C"
