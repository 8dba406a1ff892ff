// Branches of an intersection at a pole: the directions in which the
// intersection of two surfaces leaves a collapsed side of one of them.
#include "surface_intersect/pole_branches.h"

#include <cmath>
#include <cstring>

#include "curve/iso_curve.h"
#include "curve/spline_algebra.h"
#include "curve/spline_zeros.h"
#include "eval/surface_eval.h"
#include "numerics/vector.h"
#include "object/core/hooks.h"
#include "object/core/tolerance.h"
#include "object/curve/curve_predicates.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/surface/surface_predicates.h"
#include "object_layer/compact_eval.h"

namespace {

ks_ob *as_ob(void *p)
{
    return static_cast<ks_ob *>(p);
}

void free_bs(ks_spline *&bs)
{
    if (bs)
        ks_delete(reinterpret_cast<ks_ob **>(&bs));
    bs = nullptr;
}

double dot3(const double *a, const double *b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Scales v to unit length; false (v untouched) when it is zero.
bool unit3(double *v)
{
    const double l = std::sqrt(dot3(v, v));
    if (!(l > 0.0))
        return false;
    v[0] /= l;
    v[1] /= l;
    v[2] /= l;
    return true;
}

void unit2(double *v)
{
    const double l = std::hypot(v[0], v[1]);
    if (l > 0.0) {
        v[0] /= l;
        v[1] /= l;
    }
}

// The homogeneous control point of a surface node (coordinates times weight
// when the surface stores Euclidean coordinates) and its weight.
void hom_point(const ks_surface *srf, const ks_snode *n, double *H, double *w)
{
    const int d = srf->dim;
    const bool rat = srf->ratu || srf->ratv;
    const double wt = rat ? n->Pw[d] : 1.0;
    const bool euclid = rat && srf->ratu >= 0 && srf->ratv >= 0;
    for (int k = 0; k < d; ++k)
        H[k] = euclid ? n->Pw[k] * wt : n->Pw[k];
    *w = wt;
}

// A non-rational spline on the knots of tmpl whose control points come from
// the surface row starting at first (stepping along unext when along_u):
// component 0 the weights (dim 1) when weights is set, else the homogeneous
// points (dim of the surface).
ks_spline *row_spline(const ks_spline *tmpl, const ks_surface *srf, const ks_snode *first,
                      bool along_u, bool weights)
{
    const int d = weights ? 1 : srf->dim;
    ks_spline *bs = ks_bld_bskn(tmpl, d, nullptr, nullptr, 0, 0, tmpl->form, 0.0);
    if (!bs)
        return nullptr;
    const ks_snode *n = first;
    double H[8], w = 1.0;
    for (ks_cnode *c = bs->node0; c && c->Pw; c = c->next) {
        if (!n || !n->Pw) {
            free_bs(bs);
            return nullptr;
        }
        hom_point(srf, n, H, &w);
        if (weights)
            c->Pw[0] = w;
        else
            std::memcpy(c->Pw, H, sizeof(double) * d);
        n = along_u ? n->unext : n->vnext;
    }
    bs->node = bs->node0;
    return bs;
}

// Fixed parameter of a side and the start nodes of its control row and of
// the row next to it.
bool side_rows(const ks_surface *srf, int side, double *fixed, const ks_snode **row0,
               const ks_snode **row1)
{
    const ks_snode *n = srf->node0;
    if (!n || !srf->noden)
        return false;
    switch (side) {
    case 0:
        *fixed = *srf->node0->v;
        *row0 = n;
        *row1 = n->vnext;
        break;
    case 3:
        *fixed = *srf->node0->u;
        *row0 = n;
        *row1 = n->unext;
        break;
    case 1:
        *fixed = *srf->noden->u;
        while (n->unext && n->unext->Pw)
            n = n->unext;
        *row0 = n;
        *row1 = n->uprev;
        break;
    case 2:
        *fixed = *srf->noden->v;
        while (n->vnext && n->vnext->Pw)
            n = n->vnext;
        *row0 = n;
        *row1 = n->vprev;
        break;
    default:
        return false;
    }
    return *row1 && (*row1)->Pw;
}

// Position code of x in the span [a, b] of a domain [lo, hi].
int position_code(double x, double a, double b, double lo, double hi)
{
    const double tk = KS_tol_knot;
    if (std::fabs(x - lo) <= tk)
        return -2;
    if (std::fabs(x - hi) <= tk)
        return 2;
    if (std::fabs(x - a) <= tk)
        return -1;
    if (std::fabs(x - b) <= tk)
        return 1;
    return 0;
}

int sign_code(int s)
{
    return s > 0 ? 1 : (s < 0 && s != -99 ? -1 : 0);
}

// Evaluates f at its knots: true when two of the values have opposite signs
// or one is zero, so that f certainly has a root.
bool surely_has_root(ks_spline *f)
{
    int seen = 0;
    for (ks_cnode *c = f->node0; c; c = c->next) {
        if (!c->t)
            continue;
        double val = 0.0;
        if (ks_eval1_0(*c->t, as_ob(f), &val) < 0)
            continue;
        const int s = val > 0 ? 1 : (val < 0 ? -1 : 0);
        if (s == 0 || (seen && s != seen))
            return true;
        seen = s;
        if (c == f->noden)
            break;
    }
    return false;
}

} // namespace

extern "C" ks_xss_sing_pt *ks_bld_xss_sing_pt(ks_xss_sing_pt *prev, ks_xss_sing_pt *next)
{
    if ((prev && prev->next != next) || (next && next->prev != prev))
        return nullptr;
    ks_xss_sing_pt *r = static_cast<ks_xss_sing_pt *>(ks_al_mem(sizeof(ks_xss_sing_pt)));
    if (!r)
        return nullptr;
    std::memset(r, 0, sizeof *r);
    r->prev = prev;
    r->next = next;
    if (prev)
        prev->next = r;
    if (next)
        next->prev = r;
    return r;
}

extern "C" ks_spline *ks_bs_srf_side_tan(ks_surface *srf, int side)
{
    if (!srf || side < 0 || side > 3)
        return nullptr;
    double fixed = 0.0;
    const ks_snode *row0 = nullptr, *row1 = nullptr;
    if (!side_rows(srf, side, &fixed, &row0, &row1))
        return nullptr;
    const bool along_u = side == 0 || side == 2;
    // The collapsed row as an iso-curve gives the knots in the running
    // direction; its control points are replaced below.
    ks_spline *tmpl = along_u ? ks_bs_srf_v(fixed, srf, nullptr) : ks_bs_srf_u(fixed, srf, nullptr);
    if (!tmpl)
        return nullptr;
    bool same_weights = true;
    if (srf->ratu || srf->ratv) {
        const ks_snode *a = row0, *b = row1;
        double H[8], wa = 1.0, wb = 1.0;
        for (; a && a->Pw && b && b->Pw; a = along_u ? a->unext : a->vnext,
                                          b = along_u ? b->unext : b->vnext) {
            hom_point(srf, a, H, &wa);
            hom_point(srf, b, H, &wb);
            if (wa != wb)
                same_weights = false;
        }
    }
    ks_spline *out = nullptr;
    ks_spline *H0 = row_spline(tmpl, srf, row0, along_u, false);
    ks_spline *H1 = row_spline(tmpl, srf, row1, along_u, false);
    if (H0 && H1) {
        if (same_weights) {
            out = ks_bs_linear_comb(1.0, H1, -1.0, H0);
        } else {
            // Quotient rule: w0 H1 - w1 H0 is parallel to the cross
            // derivative of the rational surface at the collapsed row.
            ks_spline *W0 = row_spline(tmpl, srf, row0, along_u, true);
            ks_spline *W1 = row_spline(tmpl, srf, row1, along_u, true);
            ks_spline *A = (W0 && W1) ? ks_bs_times_bs(W0, H1) : nullptr;
            ks_spline *B = A ? ks_bs_times_bs(W1, H0) : nullptr;
            if (B)
                out = ks_bs_minus_bs(A, B);
            free_bs(A);
            free_bs(B);
            free_bs(W0);
            free_bs(W1);
        }
    }
    free_bs(H0);
    free_bs(H1);
    free_bs(tmpl);
    if (out)
        out->node = out->node0;
    return out;
}

extern "C" ks_spline *ks_bs_proj(ks_spline *bs, int i)
{
    if (!bs || !bs->node0 || i < 0 || i >= bs->dim || bs->dim <= 1)
        return nullptr;
    const int d = bs->dim;
    const int form = ks_q_bsp(as_ob(bs), KS_tol_knot, KS_tol_dist);
    ks_spline *out = ks_bld_bskn(bs, d - 1, nullptr, nullptr, 0, -1, form, 0.0);
    if (!out)
        return nullptr;
    ks_cnode *c = bs->node0, *o = out->node0;
    for (; c && c->Pw && o && o->Pw; c = c->next, o = o->next) {
        const double w = bs->rat ? c->Pw[d] : 1.0;
        const double f = bs->rat > 0 ? w : 1.0;
        int k = 0;
        for (int j = 0; j < d; ++j)
            if (j != i)
                o->Pw[k++] = c->Pw[j] * f;
        o->Pw[d - 1] = c->Pw[i] * f;
    }
    // The value at the domain start (clamped: the first control point)
    // with a positive weight.
    if (out->node0->Pw[d - 1] < 0.0)
        for (ks_cnode *n = out->node0; n && n->Pw; n = n->next)
            for (int j = 0; j < d; ++j)
                n->Pw[j] = -n->Pw[j];
    out->node = out->node0;
    return out;
}

extern "C" ks_xss_sing_pt *ks_xss_at_singA(ks_surface *srfA, int side, ks_surface *srfB, double u,
                                           double v, int *err)
{
    int dummy = 0;
    if (!err)
        err = &dummy;
    *err = 0;
    if (!srfA || !srfB || !srfB->node || !srfB->node->unext || !srfB->node->vnext ||
        !srfB->node0 || !srfB->noden || !std::isfinite(u) || !std::isfinite(v)) {
        *err = 5;
        return nullptr;
    }
    // 1. The point must lie in B's current span.
    const ks_snode *bn = srfB->node;
    const double bu0 = *bn->u, bu1 = *bn->unext->u, bv0 = *bn->v, bv1 = *bn->vnext->v;
    const double tk = KS_tol_knot;
    if (!(bu1 > bu0) || !(bv1 > bv0) || u < bu0 - tk || u > bu1 + tk || v < bv0 - tk ||
        v > bv1 + tk) {
        *err = 5;
        return nullptr;
    }
    const int posBu = position_code(u, bu0, bu1, *srfB->node0->u, *srfB->noden->u);
    const int posBv = position_code(v, bv0, bv1, *srfB->node0->v, *srfB->noden->v);
    if (side < 0 || side > 3 || !ks_q_srf_sing(srfA, side)) {
        *err = 1;
        return nullptr;
    }
    // 2. B's frame at (u, v) in its current span.
    double b[6][3];
    std::memset(b, 0, sizeof b);
    double *bo[6] = {b[0], b[1], b[2], b[3], b[4], b[5]}; // P Su Suu Sv Suv Svv
    ks_eval_bisp(u, v, 2, 2, srfB, bo);
    const double *Su = b[1], *Suu = b[2], *Sv = b[3], *Suv = b[4], *Svv = b[5];
    double nB[3];
    ks_V_AxB(Su, Sv, nB);
    const double N = std::sqrt(dot3(nB, nB));
    if (!(N > 0.0) || !std::isfinite(N)) {
        *err = 3;
        return nullptr;
    }
    nB[0] /= N;
    nB[1] /= N;
    nB[2] /= N;
    const double E = dot3(Su, Su), F = dot3(Su, Sv), G = dot3(Sv, Sv);
    double ku[3], kv[3], t1[3], t2[3];
    ks_V_AxB(Suu, Sv, t1);
    ks_V_AxB(Su, Suv, t2);
    for (int k = 0; k < 3; ++k)
        ku[k] = -(t1[k] + t2[k]) / N;
    ks_V_AxB(Suv, Sv, t1);
    ks_V_AxB(Su, Svv, t2);
    for (int k = 0; k < 3; ++k)
        kv[k] = -(t1[k] + t2[k]) / N;
    const double ku_n = dot3(ku, nB), kv_n = dot3(kv, nB);
    for (int k = 0; k < 3; ++k) {
        ku[k] -= ku_n * nB[k];
        kv[k] -= kv_n * nB[k];
    }
    // 3. Edge parameters where A's cross direction lies in B's tangent plane.
    ks_spline *T = ks_bs_srf_side_tan(srfA, side);
    if (!T) {
        *err = 4;
        return nullptr;
    }
    ks_spline *f = ks_bs_dot_C(T, nB);
    free_bs(T);
    if (!f) {
        *err = 4;
        return nullptr;
    }
    ks_bspt *roots = ks_zeros_bs(f);
    // No root and a sign change of f: the root list could not be built.
    if (!roots && surely_has_root(f)) {
        free_bs(f);
        *err = 4;
        return nullptr;
    }
    free_bs(f);
    // 4. One branch per root.
    const bool along_u = side == 0 || side == 2;
    double fixed = 0.0;
    switch (side) {
    case 0: fixed = *srfA->node0->v; break;
    case 1: fixed = *srfA->noden->u; break;
    case 2: fixed = *srfA->noden->v; break;
    default: fixed = *srfA->node0->u; break;
    }
    ks_snode *const cursorA = srfA->node;
    ks_xss_sing_pt *first = nullptr, *last = nullptr;
    for (ks_bspt *r = roots; r; r = r->next) {
        ks_xss_sing_pt *br = ks_bld_xss_sing_pt(last, nullptr);
        if (!br) {
            ks_db_xss_sing_pt_lst(&first);
            ks_db_bspt(&roots);
            srfA->node = cursorA;
            *err = 4;
            return nullptr;
        }
        if (!first)
            first = br;
        last = br;
        const double t = r->t;
        br->uvA[0] = along_u ? t : fixed;
        br->uvA[1] = along_u ? fixed : t;
        const int fixed_code = (side == 0 || side == 3) ? -2 : 2;
        br->posA[0] = along_u ? r->position : fixed_code;
        br->posA[1] = along_u ? fixed_code : r->position;
        br->status = 1;
        br->root = r->order;
        br->signB[0] = br->signB[1] = 99;
        br->posB[0] = posBu;
        br->posB[1] = posBv;
        br->uvB[0] = u;
        br->uvB[1] = v;
        std::memcpy(br->nrmB, nB, sizeof nB);
        const int before = sign_code(r->sign_before), after = sign_code(r->sign_after);
        int sense = (before == -1 && after == 1) ? -1 : ((before == 1 && after == -1) ? 1 : 0);
        if (side >= 2)
            sense = -sense;
        br->sense = sense;
        br->signA[0] = after;
        br->signA[1] = before;
        // One-sided derivatives at a knot: from the span the position code
        // names, and from inside the domain across the side.
        const bool run_up = r->position <= 0; // span starting at t
        const bool u_up = along_u ? run_up : side == 3;
        const bool v_up = along_u ? side == 0 : run_up;
        const int quadrant = u_up ? (v_up ? 1 : 4) : (v_up ? 2 : 3);
        double a[6][3];
        std::memset(a, 0, sizeof a);
        double *ao[6] = {a[0], a[1], a[2], a[3], a[4], a[5]}; // P Su Sv Suu Suv Svv
        if (ks_eval2_n(br->uvA[0], br->uvA[1], as_ob(srfA), quadrant, 2, ao) < 0) {
            ks_db_xss_sing_pt_lst(&first);
            ks_db_bspt(&roots);
            srfA->node = cursorA;
            *err = 4;
            return nullptr;
        }
        double Q[3];
        std::memcpy(Q, along_u ? a[2] : a[1], sizeof Q);
        const double *ASuv = a[4];
        const double *S2 = along_u ? a[5] : a[3];
        const double q2 = dot3(Q, Q);
        if (!(q2 > 0.0)) {
            br->degen = 1;
            continue;
        }
        unit3(Q);
        double QxM[3];
        ks_V_AxB(Q, ASuv, QxM);
        std::memcpy(br->nrmA, QxM, sizeof QxM);
        unit3(br->nrmA);
        if (side == 0 || side == 1)
            for (double &c : br->nrmA)
                c = -c;
        double w3[3], QxS[3];
        ks_V_AxB(QxM, Q, w3);
        const double ca = dot3(w3, nB);
        ks_V_AxB(Q, S2, QxS);
        ks_V_AxB(QxS, Q, w3);
        const double cc = dot3(w3, nB);
        const double W = dot3(Q, Su), X = dot3(Q, Sv);
        double du = W * G - X * F, dv = X * E - W * F;
        const double det = E * G - F * F;
        double kvec[3];
        for (int k = 0; k < 3; ++k)
            kvec[k] = det != 0.0 ? (du * ku[k] + dv * kv[k]) / det : 0.0;
        const double kq = dot3(kvec, Q);
        const double rate = ca != 0.0 ? (kq * q2 - cc) / (2.0 * ca) : 0.0;
        if (side == 1 || side == 2) {
            for (double &c : Q)
                c = -c;
            du = -du;
            dv = -dv;
        }
        std::memcpy(br->dir, Q, sizeof Q);
        br->duvB[0] = du;
        br->duvB[1] = dv;
        unit2(br->duvB);
        switch (side) {
        case 0: br->duvA[0] = rate; br->duvA[1] = 1.0; break;
        case 1: br->duvA[0] = -1.0; br->duvA[1] = -rate; break;
        case 2: br->duvA[0] = -rate; br->duvA[1] = -1.0; break;
        default: br->duvA[0] = 1.0; br->duvA[1] = rate; break;
        }
        unit2(br->duvA);
    }
    ks_db_bspt(&roots);
    srfA->node = cursorA;
    return first;
}

extern "C" ks_xss_sing_pt *ks_xss_at_singAB(ks_surface *srfA, int sideA, ks_surface *srfB,
                                            int sideB, int *err)
{
    (void)srfA;
    (void)sideA;
    (void)srfB;
    (void)sideB;
    if (err)
        *err = 3;
    return nullptr;
}

extern "C" int ks_db_xss_sing_pt(ks_xss_sing_pt **p)
{
    if (!p || !*p)
        return 1;
    ks_xss_sing_pt *r = *p;
    if (r->prev)
        r->prev->next = r->next;
    if (r->next)
        r->next->prev = r->prev;
    void *block = r;
    ks_dal_mem(&block, sizeof(ks_xss_sing_pt));
    *p = nullptr;
    return 0;
}

extern "C" int ks_db_xss_sing_pt_lst(ks_xss_sing_pt **p)
{
    if (!p || !*p)
        return 1;
    ks_xss_sing_pt *r = *p;
    while (r->prev)
        r = r->prev;
    while (r) {
        ks_xss_sing_pt *n = r->next;
        void *block = r;
        ks_dal_mem(&block, sizeof(ks_xss_sing_pt));
        r = n;
    }
    *p = nullptr;
    return 0;
}
