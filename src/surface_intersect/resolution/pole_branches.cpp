// Branches of an intersection at a pole: the directions in which the
// intersection of two surfaces leaves a collapsed side of one of them.
#include "surface_intersect/resolution/pole_branches.h"

#include <cmath>
#include <cstring>

#include "curve/procedural/iso_curve.h"
#include "curve/analysis/spline_algebra.h"
#include "eval/spline_rational.h"
#include "curve/analysis/spline_zeros.h"
#include "curve/conics/lines_circles.h"
#include "curve_intersect/curve_curve/crossing_ring.h"
#include "curve_intersect/curve_curve/curve_crossings.h"
#include "curve_intersect/trees/lone_spline_curve_internal.h"
#include "eval/surface_eval.h"
#include "curve/conics/point_sets.h"
#include "numerics/vector.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/curve/curve_predicates.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/surface/surface_predicates.h"
#include "eval/compact/compact_eval.h"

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

namespace {

// One surface at the common pole: its collapsed side, the side's fixed
// parameter and position code, and its side tangent spline.
struct PoleSide {
    ks_surface *srf = nullptr;
    int side = 0;
    bool along_u = true;
    double fixed = 0.0;
    int fixed_code = 0;
    ks_spline *T = nullptr;
};

void set_up_pole(ks_surface *srf, int side, PoleSide *p)
{
    p->srf = srf;
    p->side = side;
    p->along_u = side == 0 || side == 2;
    switch (side) {
    case 0: p->fixed = *srf->node0->v; break;
    case 1: p->fixed = *srf->noden->u; break;
    case 2: p->fixed = *srf->noden->v; break;
    default: p->fixed = *srf->node0->u; break;
    }
    p->fixed_code = (side == 0 || side == 3) ? -2 : 2;
}

// The edge parameter t with its position code on the side tangent spline:
// one entry at a domain end or inside a span; two at an interior knot (the
// span ending there, code 1, then the one starting there, code -1), the
// parameter snapped onto the knot.
int edge_variants(const ks_spline *T, double t, double *ts, int *codes)
{
    const double tk = KS_tol_knot;
    const double lo = *T->node0->t, hi = *T->noden->t;
    if (std::fabs(t - lo) <= tk) {
        ts[0] = lo;
        codes[0] = -2;
        return 1;
    }
    if (std::fabs(t - hi) <= tk) {
        ts[0] = hi;
        codes[0] = 2;
        return 1;
    }
    for (const ks_cnode *c = T->node0->next; c && c != T->noden; c = c->next)
        if (c->t && std::fabs(t - *c->t) <= tk) {
            ts[0] = ts[1] = *c->t;
            codes[0] = 1;
            codes[1] = -1;
            return 2;
        }
    ts[0] = t;
    codes[0] = 0;
    return 1;
}

// The first and second order data of a surface at its pole point, from the
// span the running position code names and from inside the domain across
// the side.
struct PoleFrame {
    double Q[3];   // cross derivative, pointing into the domain
    double nrm[3]; // unit limit normal
    double Suv[3]; // mixed derivative
    double m[3];   // ((Q x Suv) x Q) / |Q|^4
    double s[3];   // ((Q x S2) x Q) / |Q|^4
    bool degen;    // the cross derivative vanishes
};

bool pole_frame(const PoleSide &p, const double *uv, int run_code, PoleFrame *f)
{
    std::memset(f, 0, sizeof *f);
    const bool run_up = run_code <= 0;
    const bool u_up = p.along_u ? run_up : p.side == 3;
    const bool v_up = p.along_u ? p.side == 0 : run_up;
    const int quadrant = u_up ? (v_up ? 1 : 4) : (v_up ? 2 : 3);
    double a[6][3];
    std::memset(a, 0, sizeof a);
    double *ao[6] = {a[0], a[1], a[2], a[3], a[4], a[5]}; // P Su Sv Suu Suv Svv
    if (ks_eval2_n(uv[0], uv[1], as_ob(p.srf), quadrant, 2, ao) < 0)
        return false;
    const double *Q0 = p.along_u ? a[2] : a[1];
    const double *S2 = p.along_u ? a[5] : a[3];
    std::memcpy(f->Suv, a[4], sizeof f->Suv);
    const double sg = (p.side == 1 || p.side == 2) ? -1.0 : 1.0;
    for (int k = 0; k < 3; ++k)
        f->Q[k] = sg * Q0[k];
    ks_V_AxB(Q0, f->Suv, f->nrm);
    unit3(f->nrm);
    if (p.side == 0 || p.side == 1)
        for (double &c : f->nrm)
            c = -c;
    const double q2 = dot3(f->Q, f->Q);
    if (!(q2 > 0.0)) {
        f->degen = true;
        return true;
    }
    const double q4 = q2 * q2;
    double t1[3], t2[3];
    ks_V_AxB(f->Q, f->Suv, t1);
    ks_V_AxB(t1, f->Q, t2);
    for (int k = 0; k < 3; ++k)
        f->m[k] = t2[k] / q4;
    ks_V_AxB(f->Q, S2, t1);
    ks_V_AxB(t1, f->Q, t2);
    for (int k = 0; k < 3; ++k)
        f->s[k] = t2[k] / q4;
    return true;
}

int sign_of(double x)
{
    return x > 0.0 ? 1 : (x < 0.0 ? -1 : 0);
}

// Index of the entry of m that is its largest or its smallest, whichever is
// larger in magnitude (the smallest on ties).
int extreme_entry(const double *m)
{
    int lo = 0, hi = 0;
    for (int k = 1; k < 3; ++k) {
        if (m[k] < m[lo])
            lo = k;
        if (m[k] > m[hi])
            hi = k;
    }
    return std::fabs(m[hi]) > std::fabs(m[lo]) ? hi : lo;
}

// Rates of the two edge parameters per unit of the cross parameters that
// keep the branch on both surfaces to second order (least squares).  Along
// the branch a surface leaves the pole as sigma Q/|Q| + sigma^2 (r m + s/2)
// plus a part along Q, sigma the arc length: the two agree when
// rA mA - rB mB = (sB - sA)/2.
void branch_rates(const PoleFrame &fa, const PoleFrame &fb, double *rA, double *rB)
{
    double S[3];
    for (int k = 0; k < 3; ++k)
        S[k] = 0.5 * (fb.s[k] - fa.s[k]);
    const double a = dot3(fa.m, fa.m), b = dot3(fa.m, fb.m), d = dot3(fb.m, fb.m);
    const double aS = dot3(fa.m, S), bS = dot3(fb.m, S);
    *rA = *rB = 0.0;
    if (a == 0.0 && d == 0.0)
        return;
    if (a == 0.0) {
        const int k = extreme_entry(fb.m);
        *rB = fb.m[k] != 0.0 ? -S[k] / fb.m[k] : 0.0;
        return;
    }
    if (d == 0.0) {
        const int k = extreme_entry(fa.m);
        *rA = fa.m[k] != 0.0 ? S[k] / fa.m[k] : 0.0;
        return;
    }
    const double D = a * d - b * b;
    if (D == 0.0) {
        // Parallel m: no unique split; each takes its own share.
        *rA = aS / a;
        *rB = bS / b;
        return;
    }
    *rA = (d * aS - b * bS) / D;
    *rB = (b * aS - a * bS) / D;
}

void edge_duv(int side, double r, double *duv)
{
    switch (side) {
    case 0: duv[0] = r; duv[1] = 1.0; break;
    case 1: duv[0] = -1.0; duv[1] = -r; break;
    case 2: duv[0] = -r; duv[1] = -1.0; break;
    default: duv[0] = 1.0; duv[1] = r; break;
    }
    unit2(duv);
}

// Appends the branch records of the common direction at edge parameter s
// of A and t of B: one for each span pair meeting there.  0, or the error
// code (4: memory refused or an evaluation failed).
int add_direction(const PoleSide &A, const PoleSide &B, double s, double t,
                  ks_xss_sing_pt **first, ks_xss_sing_pt **last)
{
    double ss[2], tt[2];
    int cs[2], ct[2];
    const int na = edge_variants(A.T, s, ss, cs);
    const int nb = edge_variants(B.T, t, tt, ct);
    for (int ia = 0; ia < na; ++ia)
        for (int ib = 0; ib < nb; ++ib) {
            double uvA[2], uvB[2];
            int posA[2], posB[2];
            uvA[0] = A.along_u ? ss[ia] : A.fixed;
            uvA[1] = A.along_u ? A.fixed : ss[ia];
            posA[0] = A.along_u ? cs[ia] : A.fixed_code;
            posA[1] = A.along_u ? A.fixed_code : cs[ia];
            uvB[0] = B.along_u ? tt[ib] : B.fixed;
            uvB[1] = B.along_u ? B.fixed : tt[ib];
            posB[0] = B.along_u ? ct[ib] : B.fixed_code;
            posB[1] = B.along_u ? B.fixed_code : ct[ib];
            PoleFrame fa, fb;
            if (!pole_frame(A, uvA, cs[ia], &fa) || !pole_frame(B, uvB, ct[ib], &fb))
                return 4;
            ks_xss_sing_pt *br = ks_bld_xss_sing_pt(*last, nullptr);
            if (!br)
                return 4;
            if (!*first)
                *first = br;
            *last = br;
            br->status = 2;
            br->root = 99;
            std::memcpy(br->uvA, uvA, sizeof uvA);
            std::memcpy(br->uvB, uvB, sizeof uvB);
            std::memcpy(br->posA, posA, sizeof posA);
            std::memcpy(br->posB, posB, sizeof posB);
            if (fa.degen || fb.degen) {
                // No direction to follow on a surface whose cross
                // derivative vanishes.
                br->degen = 1;
                continue;
            }
            double rA = 0.0, rB = 0.0;
            branch_rates(fa, fb, &rA, &rB);
            std::memcpy(br->dir, fa.Q, sizeof fa.Q);
            unit3(br->dir);
            std::memcpy(br->nrmA, fa.nrm, sizeof fa.nrm);
            std::memcpy(br->nrmB, fb.nrm, sizeof fb.nrm);
            double bxa[3];
            ks_V_AxB(fb.nrm, fa.nrm, bxa);
            br->sense = sign_of(dot3(bxa, fa.Q));
            edge_duv(A.side, rA, br->duvA);
            edge_duv(B.side, rB, br->duvB);
            const int sa = sign_of(dot3(fa.Suv, fb.nrm));
            const int sb = sign_of(dot3(fb.Suv, fa.nrm));
            br->signA[0] = -sa;
            br->signA[1] = sa;
            br->signB[0] = -sb;
            br->signB[1] = sb;
        }
    return 0;
}

// Box of a spline's control points in coordinate i (a non-rational spline
// lies in the hull of its control points).
void coord_range(const ks_spline *bs, int i, double *lo, double *hi)
{
    *lo = HUGE_VAL;
    *hi = -HUGE_VAL;
    for (const ks_cnode *c = bs->node0; c && c->Pw; c = c->next) {
        *lo = std::fmin(*lo, c->Pw[i]);
        *hi = std::fmax(*hi, c->Pw[i]);
    }
}

// Common directions by central projection onto the plane x_i = 1: the
// crossings of the two projected curves, each giving the edge parameters
// of both sides.  0, or the error code.
int common_by_projection(const PoleSide &A, const PoleSide &B, int i, ks_xss_sing_pt **first,
                         ks_xss_sing_pt **last)
{
    ks_spline *PA = ks_bs_proj(A.T, i);
    ks_spline *PB = PA ? ks_bs_proj(B.T, i) : nullptr;
    if (!PB) {
        free_bs(PA);
        return 4;
    }
    ks_bs_to_real(PA);
    ks_bs_to_real(PB);
    KsLoneSplineCurve cA, cB;
    KS_XCC_HEADER *h = nullptr;
    int rc = 0;
    if (!cA.make(PA) || !cB.make(PB) ||
        !(h = ks_bld_ccxh_eps(cA.crv, cB.crv, KS_tol_dist, nullptr))) {
        rc = 4;
    } else {
        int e = 0;
        ks_x_crv_crv_eps(h, &e);
        if (e != 0) {
            rc = 3;
        } else if (h->ccxd0) {
            ks_ccxd_eps *r = h->ccxd0;
            do {
                rc = add_direction(A, B, r->s, r->t, first, last);
                r = r->next;
            } while (rc == 0 && r && r != h->ccxd0);
        }
    }
    if (h)
        ks_db_ccxh_eps(&h);
    cA.release();
    cB.release();
    free_bs(PA);
    free_bs(PB);
    return rc;
}

// Unit direction of T at its parameter t; false when shorter than the
// distance tolerance or not evaluable.
bool unit_dir(ks_spline *T, double t, double *d)
{
    if (ks_eval1_0(t, as_ob(T), d) < 0)
        return false;
    return std::sqrt(dot3(d, d)) >= std::sqrt(KS_tol_dist2) && unit3(d);
}

// Unit directions of T at the fractions f[0..2] of its domain.
bool three_dirs(ks_spline *T, const double *f, double d[3][3])
{
    const double lo = *T->node0->t, hi = *T->noden->t;
    for (int j = 0; j < 3; ++j)
        if (!unit_dir(T, lo + f[j] * (hi - lo), d[j]))
            return false;
    return true;
}

// Directions at the start, middle and end of the domain; where those do not
// span a circle (a closed side starts and ends in one direction), at its
// quarter points instead.
const double kDirFractions[2][3] = {{0.0, 0.5, 1.0}, {0.25, 0.5, 0.75}};

// The circle (centre Z, radius r, unit normal N) through three unit
// directions of T.
bool circle_of_dirs(ks_spline *T, double *Z, double *r, double *N)
{
    for (const double *f : kDirFractions) {
        double d[3][3];
        if (three_dirs(T, f, d) && ks_cir_CrN_3pt(d[0], d[1], d[2], 3, Z, r, N) == 0 && *r > 0.0)
            return true;
    }
    return false;
}

// The plane (point P, unit normal N) through three unit directions of T.
bool plane_of_dirs(ks_spline *T, double *P, double *N)
{
    for (const double *f : kDirFractions) {
        double d[3][3];
        if (three_dirs(T, f, d) && ks_nrm_3pt(d[0], d[1], d[2], 3, N) == 0) {
            std::memcpy(P, d[0], sizeof d[0]);
            return true;
        }
    }
    return false;
}

// The points where the circle (centre Z, radius r, unit normal N) meets the
// plane through P with unit normal M: their count (0 to 2), or -1 when the
// circle lies in the plane.
int circle_meets_plane(const double *Z, double r, const double *N, const double *P,
                       const double *M, double X[2][3])
{
    // An orthonormal frame e1, e2 of the circle's plane.
    double e1[3] = {0, 0, 0}, e2[3];
    const int k = std::fabs(N[0]) <= std::fabs(N[1]) ? (std::fabs(N[0]) <= std::fabs(N[2]) ? 0 : 2)
                                                      : (std::fabs(N[1]) <= std::fabs(N[2]) ? 1 : 2);
    e1[k] = 1.0;
    ks_V_AxB(N, e1, e2);
    unit3(e2);
    ks_V_AxB(e2, N, e1);
    unit3(e1);
    const double c0 = M[0] * (Z[0] - P[0]) + M[1] * (Z[1] - P[1]) + M[2] * (Z[2] - P[2]);
    const double a = r * dot3(M, e1), b = r * dot3(M, e2);
    const double rho = std::hypot(a, b);
    if (rho <= KS_tol_machsqrt * std::fmax(1.0, r))
        return std::fabs(c0) <= KS_tol_dist ? -1 : 0;
    const double c = -c0 / rho;
    if (c > 1.0 + KS_tol_dist / rho || c < -1.0 - KS_tol_dist / rho)
        return 0;
    const double phi = std::atan2(b, a);
    const double w = std::acos(std::fmax(-1.0, std::fmin(1.0, c)));
    const int n = r * w <= KS_tol_dist ? 1 : 2;
    for (int j = 0; j < n; ++j) {
        const double th = phi + (j == 0 ? w : -w);
        for (int q = 0; q < 3; ++q)
            X[j][q] = Z[q] + r * (std::cos(th) * e1[q] + std::sin(th) * e2[q]);
    }
    return n;
}

// The edge parameter of T at which it points along the unit direction d:
// among the zeros of T.(d x N), N the normal of the circle of T's
// directions, the one whose direction is nearest d.  1 found (within the
// distance tolerance between unit directions), 0 none, -1 memory refused.
int edge_param(ks_spline *T, const double *d, const double *N, double *t)
{
    double m[3];
    ks_V_AxB(d, N, m);
    if (!unit3(m))
        return 0;
    ks_spline *f = ks_bs_dot_C(T, m);
    if (!f)
        return -1;
    ks_bspt *roots = ks_zeros_bs(f);
    const bool lost = !roots && surely_has_root(f);
    free_bs(f);
    if (lost)
        return -1;
    double best = -2.0;
    for (ks_bspt *r = roots; r; r = r->next) {
        double e[3];
        if (!unit_dir(T, r->t, e))
            continue;
        const double c = dot3(e, d);
        if (c > best) {
            best = c;
            *t = r->t;
        }
    }
    ks_db_bspt(&roots);
    // |e - d|^2 = 2 - 2 e.d
    return best > -2.0 && 2.0 - 2.0 * best <= KS_tol_dist2 * 4.0 ? 1 : 0;
}

// Common directions when no coordinate plane serves for the projection:
// the circle through three unit directions of A's side tangent meets the
// plane through three of B's.  0, or the error code (3 no usable circle
// or plane, or the circle lies in the plane).
int common_by_circles(const PoleSide &A, const PoleSide &B, ks_xss_sing_pt **first,
                      ks_xss_sing_pt **last)
{
    double Z[3], NA[3], PB[3], NB[3], r = 0.0;
    if (!circle_of_dirs(A.T, Z, &r, NA) || !plane_of_dirs(B.T, PB, NB))
        return 3;
    double X[2][3];
    const int n = circle_meets_plane(Z, r, NA, PB, NB, X);
    if (n < 0)
        return 3;
    for (int j = 0; j < n; ++j) {
        unit3(X[j]);
        double s = 0.0, t = 0.0;
        const int fa = edge_param(A.T, X[j], NA, &s);
        const int fb = fa > 0 ? edge_param(B.T, X[j], NB, &t) : 0;
        if (fa < 0 || fb < 0)
            return 4;
        if (fa == 0 || fb == 0)
            continue;
        const int rc = add_direction(A, B, s, t, first, last);
        if (rc != 0)
            return rc;
    }
    return 0;
}

} // namespace

extern "C" ks_xss_sing_pt *ks_xss_at_singAB(ks_surface *srfA, int sideA, ks_surface *srfB,
                                            int sideB, int *err)
{
    int dummy = 0;
    if (!err)
        err = &dummy;
    *err = 0;
    // 1. Both sides collapsed.
    if (!srfA || !srfA->node0 || !srfA->noden || !ks_q_srf_sing(srfA, sideA)) {
        *err = 1;
        return nullptr;
    }
    if (!srfB || !srfB->node0 || !srfB->noden || !ks_q_srf_sing(srfB, sideB)) {
        *err = 2;
        return nullptr;
    }
    PoleSide A, B;
    set_up_pole(srfA, sideA, &A);
    set_up_pole(srfB, sideB, &B);
    ks_snode *const cursorA = srfA->node, *const cursorB = srfB->node;
    // 2. The cones of directions leaving the pole on either surface.
    A.T = ks_bs_srf_side_tan(srfA, sideA);
    B.T = A.T ? ks_bs_srf_side_tan(srfB, sideB) : nullptr;
    if (!B.T) {
        free_bs(A.T);
        *err = 4;
        return nullptr;
    }
    double lo[2][3], hi[2][3];
    for (int i = 0; i < 3; ++i) {
        coord_range(A.T, i, &lo[0][i], &hi[0][i]);
        coord_range(B.T, i, &lo[1][i], &hi[1][i]);
    }
    int axis = -1;
    for (int i = 0; i < 3; ++i) {
        // Separated by the plane x_i = 0: no direction in common.
        if ((lo[0][i] > 0.0 && hi[1][i] < 0.0) || (hi[0][i] < 0.0 && lo[1][i] > 0.0)) {
            free_bs(A.T);
            free_bs(B.T);
            return nullptr;
        }
    }
    // Both on one side of x_i = 0, strictly: a direction in that plane
    // would have no image under the projection.
    for (int i = 0; i < 3 && axis < 0; ++i)
        if ((lo[0][i] > 0.0 && lo[1][i] > 0.0) || (hi[0][i] < 0.0 && hi[1][i] < 0.0))
            axis = i;
    ks_xss_sing_pt *first = nullptr, *last = nullptr;
    const int rc = axis >= 0 ? common_by_projection(A, B, axis, &first, &last)
                             : common_by_circles(A, B, &first, &last);
    // 6. Cursors back, work splines freed.
    srfA->node = cursorA;
    srfB->node = cursorB;
    free_bs(A.T);
    free_bs(B.T);
    if (rc != 0) {
        ks_db_xss_sing_pt_lst(&first);
        *err = rc;
        return nullptr;
    }
    return first;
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
