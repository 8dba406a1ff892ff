// Closed forms of cylinder/cylinder and plane/plane surface pairs.
#include "surface_intersect/analytic/cylinder_plane_pairs.h"

#include <algorithm>
#include <cmath>

#include "curve/editing/curve_edit.h"
#include "curve/records/curve_list_append.h"
#include "curve/conics/lines_circles.h"
#include "curve_intersect/closed_forms/closed_form_crossings.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/list/curve_surface_lists.h"
#include "object/model/generic.h"
#include "object/point/point_list.h"
#include "query/point_on/point_inversion.h"
#include "surface_intersect/analytic/cylinder_pair_type.h"

namespace {

double dot3(const double *a, const double *b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

void cross3(const double *a, const double *b, double *c)
{
    c[0] = a[1] * b[2] - a[2] * b[1];
    c[1] = a[2] * b[0] - a[0] * b[2];
    c[2] = a[0] * b[1] - a[1] * b[0];
}

void sub3(const double *a, const double *b, double *c)
{
    for (int i = 0; i < 3; ++i)
        c[i] = a[i] - b[i];
}

double len1_3(const double *a)
{
    return std::fabs(a[0]) + std::fabs(a[1]) + std::fabs(a[2]);
}

double dist1_3(const double *a, const double *b)
{
    return std::fabs(a[0] - b[0]) + std::fabs(a[1] - b[1]) + std::fabs(a[2] - b[2]);
}

// --------------------------------------------------------- header lists

// Appends P to the header's point list, making the list when absent.  False,
// with the header as it was, when memory is refused.
bool append_point(KS_XSS_3D_HEADER *hdr, const double *P)
{
    ks_cp_list *list = static_cast<ks_cp_list *>(hdr->x_pts);
    const bool made = !list;
    if (made && !(list = ks_bld_cpl(nullptr, nullptr, 0, 3)))
        return false;
    const int before = list->n;
    ks_cpl_app_pt(list, P, 3);
    if (list->n == before) {
        if (made)
            ks_db_cpl(&list);
        return false;
    }
    hdr->x_pts = list;
    return true;
}

// Removes and deletes the last cell of a curve list with its curve.
void drop_last_curve(ks_crvs_list *list)
{
    ks_crvs *cell = list->crvs0;
    if (!cell)
        return;
    while (cell->next)
        cell = cell->next;
    if (cell->prev)
        cell->prev->next = nullptr;
    else
        list->crvs0 = nullptr;
    if (list->crvs == cell)
        list->crvs = cell->prev;
    --list->n;
    ks_db_crvsl(&cell);
}

// Hands the count curves over to the curve list *slot (made when absent).
// On refused memory the list is as it was (or absent again), the curves not
// yet taken are deleted and the answer is false.
bool append_curves(ks_ob **slot, ks_curve **crvs, int count)
{
    ks_crvs_list *list = static_cast<ks_crvs_list *>(*slot);
    const bool made = !list;
    if (made)
        list = ks_bld_crvl(nullptr);
    int taken = 0;
    if (list) {
        for (; taken < count; ++taken) {
            const int before = list->n;
            ks_crvl_app_crv(list, crvs[taken]);
            if (list->n == before)
                break;
        }
    }
    if (list && taken == count) {
        *slot = list;
        return true;
    }
    for (int k = taken; k < count; ++k)
        ks_db_crv(&crvs[k]);
    if (list) {
        for (int k = 0; k < taken; ++k)
            drop_last_curve(list);
        if (made)
            ks_db_crvl(&list);
    }
    return false;
}

// ------------------------------------------------------ cylinder/cylinder

// Whether P's foot on cylinder srf (record pro) lies on the bounded cylinder.
int foot_on_cyl(ks_surface *srf, const ks_pro_cyl *pro, const double *P, int *err)
{
    double Q[3];
    if (!ks_pt_to_cyl(P, pro, Q))
        return 0;
    double u = 0.0, v = 0.0;
    return ks_pnt_on_cyl(srf, Q, &u, &v, KS_tol_dist, err);
}

// Whether both ends of a line have feet on both bounded cylinders.
int line_on_both(KS_XSS_3D_HEADER *hdr, const ks_pro_cyl *A, const ks_pro_cyl *B,
                 const double *P, const double *Q, int *err)
{
    const double *ends[2] = {P, Q};
    for (const double *E : ends) {
        if (!foot_on_cyl(hdr->srfA, A, E, err) || *err)
            return 0;
        if (!foot_on_cyl(hdr->srfB, B, E, err) || *err)
            return 0;
    }
    return 1;
}

// ------------------------------------------------------------ plane/plane

// A patch as the quadrilateral of its first four control points, with its
// unit normal and the in-plane normals of its edges.
struct Quad {
    double P[4][3]; // loop order P00, P10, P11, P01
    double N[3];
    double n[4][3]; // edge j from P[j] to P[j + 1], its vector x N
};

bool finite3(const double *P)
{
    return std::isfinite(P[0]) && std::isfinite(P[1]) && std::isfinite(P[2]);
}

bool take_quad(const ks_surface *s, Quad &q)
{
    if (!s || s->dim != 3 || !s->node0)
        return false;
    const ks_snode *n00 = s->node0, *n10 = n00->unext, *n01 = n00->vnext;
    const ks_snode *n11 = n10 ? n10->vnext : nullptr;
    if (!n10 || !n01 || !n11 || !n00->Pw || !n10->Pw || !n11->Pw || !n01->Pw)
        return false;
    const double *src[4] = {n00->Pw, n10->Pw, n11->Pw, n01->Pw};
    for (int k = 0; k < 4; ++k) {
        if (!finite3(src[k]))
            return false;
        for (int i = 0; i < 3; ++i)
            q.P[k][i] = src[k][i];
    }
    double a[3], b[3];
    sub3(q.P[1], q.P[0], a);
    sub3(q.P[3], q.P[0], b);
    cross3(a, b, q.N);
    double l = std::sqrt(dot3(q.N, q.N));
    if (l <= KS_tol_dist) {
        // A collapsed corner: the opposite corner gives the normal.
        sub3(q.P[3], q.P[2], a);
        sub3(q.P[1], q.P[2], b);
        cross3(a, b, q.N);
        l = std::sqrt(dot3(q.N, q.N));
    }
    for (int i = 0; i < 3; ++i)
        q.N[i] = l > 0.0 ? q.N[i] / l : 0.0;
    return true;
}

void set_edge_normals(Quad &q)
{
    for (int j = 0; j < 4; ++j) {
        double e[3];
        sub3(q.P[(j + 1) % 4], q.P[j], e);
        cross3(e, q.N, q.n[j]);
    }
}

// Reverses the loop (P00, P01, P11, P10) and the normal.
void reverse_quad(Quad &q)
{
    for (int i = 0; i < 3; ++i) {
        std::swap(q.P[1][i], q.P[3][i]);
        q.N[i] = -q.N[i];
    }
}

struct Seg {
    double S[3], E[3];
};

// Clips H + tau I, tau in [lo, hi], against the four edges of q; true with
// the surviving range, false when nothing survives.
bool clip(const Quad &q, const double *H, const double *I, double &lo, double &hi)
{
    for (int j = 0; j < 4; ++j) {
        double w[3];
        sub3(q.P[j], H, w);
        const double num = dot3(w, q.n[j]);
        const double den = dot3(I, q.n[j]);
        if (std::fabs(den) > KS_tol_dist) {
            const double x = num / den;
            if (den > 0.0)
                hi = std::min(hi, x);
            else
                lo = std::max(lo, x);
        } else if (num < -KS_tol_dist) {
            return false;
        }
        if (lo > hi)
            return false;
    }
    return true;
}

void piece(const double *H, const double *I, double lo, double hi, Seg &s)
{
    for (int i = 0; i < 3; ++i) {
        s.S[i] = H[i] + lo * I[i];
        s.E[i] = H[i] + hi * I[i];
    }
}

bool same_pt(const double *a, const double *b)
{
    return dist1_3(a, b) <= KS_tol_dist;
}

// Drops and reorders segments as the result wants: degenerate ones while
// more than one remains, repeats of an earlier one, then chains end to start.
int tidy(Seg *seg, int n)
{
    for (int k = 0; k < n && n > 1;) {
        if (same_pt(seg[k].S, seg[k].E)) {
            std::copy(seg + k + 1, seg + n, seg + k);
            --n;
        } else {
            ++k;
        }
    }
    for (int k = 1; k < n;) {
        bool repeat = false;
        for (int j = 0; j < k && !repeat; ++j)
            repeat = same_pt(seg[k].S, seg[j].S) && same_pt(seg[k].E, seg[j].E);
        if (repeat) {
            std::copy(seg + k + 1, seg + n, seg + k);
            --n;
        } else {
            ++k;
        }
    }
    for (int k = 0; k + 1 < n; ++k) {
        for (int j = k + 1; j < n; ++j) {
            if (same_pt(seg[j].S, seg[k].E)) {
                std::swap(seg[k + 1], seg[j]);
                break;
            }
        }
    }
    return n;
}

// One curve of the count segments in order (a degenerate one left out).
// Null when memory is refused.
ks_curve *chain_curve(const Seg *seg, int count)
{
    ks_curve *crv = ks_bld_crv(3);
    if (!crv)
        return nullptr;
    for (int k = 0; k < count; ++k) {
        double d[3];
        sub3(seg[k].E, seg[k].S, d);
        if (std::sqrt(dot3(d, d)) < KS_tol_dist)
            continue;
        ks_spline *bs = ks_bs_line_2pt(seg[k].S, seg[k].E, 3);
        if (!bs) {
            ks_db_crv(&crv);
            return nullptr;
        }
        ks_crv_app_bs(crv, bs);
    }
    crv->form = -2; // pieces chained, closure not established
    return crv;
}

} // namespace

extern "C" {

int ks_pt_to_cyl(const double *P, const ks_pro_cyl *pro, double *Q)
{
    if (!P || !pro || !Q)
        return 0;
    double w[3];
    sub3(P, pro->centre, w);
    const double s = dot3(w, pro->axis);
    double F[3], r[3];
    for (int i = 0; i < 3; ++i) {
        F[i] = pro->centre[i] + s * pro->axis[i];
        r[i] = P[i] - F[i];
    }
    const double l = std::sqrt(dot3(r, r));
    if (!(l >= KS_tol_dist))
        return 0;
    for (int i = 0; i < 3; ++i)
        Q[i] = F[i] + (pro->radius / l) * r[i];
    return 1;
}

int ks_x_cyl_cyl(KS_XSS_3D_HEADER *hdr, int *err)
{
    int err_local = 0;
    if (!err)
        err = &err_local;
    *err = 0;
    if (!hdr || !hdr->srfA || !hdr->srfB || hdr->srfA->stype != KS_CYLINDER ||
        hdr->srfB->stype != KS_CYLINDER)
        return 0;
    const auto *A = static_cast<const ks_pro_cyl *>(ks_get_srf_pro(hdr->srfA, err));
    if (*err || !A)
        return 0;
    const auto *B = static_cast<const ks_pro_cyl *>(ks_get_srf_pro(hdr->srfB, err));
    if (*err || !B)
        return 0;
    double P1[3], Q1[3], T1[3], P2[3], Q2[3], T2[3], X[3], gap = 0.0;
    const int type = ks_xss_cycy_typ(A, B, KS_tol_dist, P1, Q1, T1, P2, Q2, T2, X, &gap);
    switch (type) {
    case 0:
        return 1;
    case 2: {
        const int onA = foot_on_cyl(hdr->srfA, A, X, err);
        if (*err)
            return 0;
        if (!onA)
            return 1;
        const int onB = foot_on_cyl(hdr->srfB, B, X, err);
        if (*err)
            return 0;
        if (!onB)
            return 1;
        if (!append_point(hdr, X))
            *err = 1;
        return 0; // the general method still runs over the pair
    }
    case 3:
    case 4:
    case 5: {
        ks_curve *crvs[2] = {nullptr, nullptr};
        int count = 0;
        const double *ends[2][2] = {{P1, Q1}, {P2, Q2}};
        for (int k = 0; k < (type == 5 ? 2 : 1); ++k) {
            const int on = line_on_both(hdr, A, B, ends[k][0], ends[k][1], err);
            if (*err) {
                for (int j = 0; j < count; ++j)
                    ks_db_crv(&crvs[j]);
                return 0;
            }
            if (!on)
                continue;
            double d[3];
            sub3(ends[k][1], ends[k][0], d);
            if (std::sqrt(dot3(d, d)) < KS_tol_dist)
                continue; // a line of no length: nothing to draw
            ks_curve *c = ks_crv_line_2pt(ends[k][0], ends[k][1], 3);
            if (!c) {
                for (int j = 0; j < count; ++j)
                    ks_db_crv(&crvs[j]);
                *err = 1;
                return 0;
            }
            crvs[count++] = c;
        }
        if (count && !append_curves(&hdr->x_crvs, crvs, count)) {
            *err = 1;
            return 0;
        }
        return 1;
    }
    default:
        return 0;
    }
}

int ks_x_pl_pl(KS_XSS_3D_HEADER *hdr)
{
    if (!hdr)
        return 0;
    Quad qa, qb;
    if (!take_quad(hdr->srfA, qa) || !take_quad(hdr->srfB, qb))
        return 0;
    if (dot3(qa.N, qb.N) < 0.0)
        reverse_quad(qb);
    set_edge_normals(qa);
    set_edge_normals(qb);

    Seg seg[8];
    int n = 0;
    double NxN[3], d0[3];
    cross3(qa.N, qb.N, NxN);
    sub3(qa.P[0], qb.P[0], d0);
    const bool coplanar =
        len1_3(NxN) < KS_tol_ortho && std::fabs(dot3(d0, qa.N)) < KS_tol_dist;
    if (coplanar) {
        const Quad *own[2] = {&qa, &qb}, *other[2] = {&qb, &qa};
        for (int s = 0; s < 2; ++s) {
            for (int j = 0; j < 4; ++j) {
                const double *H = own[s]->P[j];
                double I[3];
                sub3(own[s]->P[(j + 1) % 4], H, I);
                double lo = 0.0, hi = 1.0;
                if (clip(*other[s], H, I, lo, hi))
                    piece(H, I, lo, hi, seg[n++]);
            }
        }
    } else {
        double X[3], D[3];
        if (ks_x_pln_pln(qa.P[0], qa.N, qb.P[0], qb.N, X, D)) {
            const double l = std::sqrt(dot3(D, D));
            double I[3] = {D[0] / l, D[1] / l, D[2] / l};
            double ea[3], eb[3], ec[3], ed[3];
            sub3(qa.P[1], qa.P[0], ea);
            sub3(qa.P[3], qa.P[0], eb);
            sub3(qb.P[1], qb.P[0], ec);
            sub3(qb.P[3], qb.P[0], ed);
            const double L =
                10.0 * (len1_3(ea) + len1_3(eb) + len1_3(ec) + len1_3(ed) + len1_3(d0));
            double lo = -L, hi = L;
            if (clip(qb, X, I, lo, hi) && clip(qa, X, I, lo, hi))
                piece(X, I, lo, hi, seg[n++]);
        }
    }
    n = tidy(seg, n);
    if (n == 0)
        return 1;
    if (n == 1 && same_pt(seg[0].S, seg[0].E)) {
        double M[3];
        for (int i = 0; i < 3; ++i)
            M[i] = 0.5 * (seg[0].S[i] + seg[0].E[i]);
        return append_point(hdr, M) ? 1 : 0;
    }
    const int count = n == 2 ? 1 : n;
    ks_curve *crv = chain_curve(seg, count);
    if (!crv)
        return 0;
    if (!crv->nbs) {
        ks_db_crv(&crv);
        return 1;
    }
    ks_curve *one[1] = {crv};
    return append_curves(count == 1 ? &hdr->x_crvs : &hdr->x_crvs_ov, one, 1) ? 1 : 0;
}

} // extern "C"
