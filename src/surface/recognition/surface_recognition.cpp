// Recognition of planes, cylinders, cones, spheres, tori and surfaces of
// revolution from their B-spline form.  The stored type code is never
// trusted: each setter rebuilds the geometry from the control net and tests
// it before it answers.

#include <cmath>
#include <cstring>

#include "eval/surface_normals.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/model/generic.h"
#include "object/surface/surface_predicates.h"
#include "surface/recognition/surface_properties.h"

namespace {

// Rows viewed inside the setters hold at most four spans; this is room for
// such a row of a degree up to twelve.
constexpr int kLocalNodes = 32;

double dot3(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void sub3(const double *a, const double *b, double *out)
{
    for (int i = 0; i < 3; ++i)
        out[i] = a[i] - b[i];
}

void cross3(const double *a, const double *b, double *out)
{
    const double x = a[1] * b[2] - a[2] * b[1];
    const double y = a[2] * b[0] - a[0] * b[2];
    const double z = a[0] * b[1] - a[1] * b[0];
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

double len3(const double *a) { return std::sqrt(dot3(a, a)); }

// a made unit in place; false (a untouched) when not longer than tol.
bool unit3(double *a, double tol)
{
    const double l = len3(a);
    if (!(l > tol))
        return false;
    for (int i = 0; i < 3; ++i)
        a[i] /= l;
    return true;
}

// Component of a perpendicular to the unit vector n.
void perp3(const double *a, const double *n, double *out)
{
    const double d = dot3(a, n);
    for (int i = 0; i < 3; ++i)
        out[i] = a[i] - d * n[i];
}

bool homogeneous(const ks_surface *s) { return s->ratu == -1 || s->ratv == -1; }

// Euclidean control point of a node, a zero third coordinate for a 2-D
// surface; false when there is none.
bool point(const ks_surface *s, const ks_snode *n, double *out)
{
    if (!n || !n->Pw || s->dim < 1 || s->dim > 3)
        return false;
    const double w = homogeneous(s) ? n->Pw[s->dim] : 1.0;
    if (!(w != 0.0) || !std::isfinite(w))
        return false;
    for (int i = 0; i < 3; ++i)
        out[i] = i < s->dim ? n->Pw[i] / w : 0.0;
    return true;
}

// Builds a view of the row (along_u) or column through `from` into
// row->nodes, which has room for cap nodes.  False when the row needs more
// or the grid is broken; nothing is then read through the view.
bool fill_view(ks_row_bs *row, int cap, ks_surface *s, ks_snode *from, bool along_u)
{
    if (!from || !row->nodes)
        return false;
    ks_snode *ks_snode::*next = along_u ? &ks_snode::unext : &ks_snode::vnext;
    ks_snode *ks_snode::*prev = along_u ? &ks_snode::uprev : &ks_snode::vprev;
    double *ks_snode::*knot = along_u ? &ks_snode::u : &ks_snode::v;

    ks_snode *first = from;
    int at = 0;
    while (first->*prev) {
        first = first->*prev;
        if (++at > cap)
            return false;
    }
    // node0's place in its row tells where the domain starts in every row.
    int start = 0;
    for (const ks_snode *n = s->node0; n->*prev; n = n->*prev)
        if (++start > cap)
            return false;
    int count = 0;
    for (const ks_snode *n = first; n; n = n->*next)
        if (++count > cap)
            return false;
    const int spans = along_u ? s->nu : s->nv;
    if (start + spans >= count)
        return false;

    ks_snode *n = first;
    for (int i = 0; i < count; ++i, n = n->*next) {
        ks_cnode &c = row->nodes[i];
        c.Pw = n->Pw;
        c.t = n->*knot;
        c.prev = i > 0 ? &row->nodes[i - 1] : nullptr;
        c.next = i + 1 < count ? &row->nodes[i + 1] : nullptr;
    }
    ks_spline &bs = row->bs;
    std::memset(&bs, 0, sizeof bs);
    bs.id = KS_SPLINE_ID;
    bs.ctype = KS_CIRCLE;
    bs.dim = 3;
    bs.m = along_u ? s->mu : s->mv;
    bs.n = spans;
    // Points stored with weighted coordinates must be read as such in every
    // direction, whether or not that direction itself is rational.
    bs.rat = homogeneous(s) ? -1 : (along_u ? s->ratu : s->ratv);
    bs.form = along_u ? s->formu : s->formv;
    bs.node0 = &row->nodes[start];
    bs.noden = &row->nodes[start + spans];
    bs.node = &row->nodes[at];
    row->count = count;
    row->box.min = row->bmin;
    row->box.max = row->bmax;
    bs.box = &row->box;
    ks_boxdel(reinterpret_cast<ks_ob *>(&bs));
    ks_box(reinterpret_cast<ks_ob *>(&bs));
    return true;
}

// A view on local storage for the setters' own use.
struct LocalView {
    ks_cnode store[kLocalNodes];
    ks_row_bs row;
    LocalView() { row.nodes = store; }
    bool build(ks_surface *s, ks_snode *from, bool along_u)
    {
        return fill_view(&row, kLocalNodes, s, from, along_u);
    }
    ks_spline *bs() { return &row.bs; }
};

// Node count of the row (along_u) or column through `from`.
int line_count(ks_snode *from, bool along_u)
{
    ks_snode *ks_snode::*next = along_u ? &ks_snode::unext : &ks_snode::vnext;
    ks_snode *ks_snode::*prev = along_u ? &ks_snode::uprev : &ks_snode::vprev;
    ks_snode *n = from;
    while (n->*prev)
        n = n->*prev;
    int count = 0;
    for (; n; n = n->*next)
        ++count;
    return count;
}

// A view whose knot-node array comes from the allocator, sized to the row.
bool alloc_view(ks_row_bs *row, ks_surface *s, ks_snode *from, bool along_u)
{
    row->nodes = nullptr;
    row->count = 0;
    if (!from)
        return false;
    const int count = line_count(from, along_u);
    if (count < 1)
        return false;
    const size_t bytes = sizeof(ks_cnode) * static_cast<size_t>(count);
    row->nodes = static_cast<ks_cnode *>(ks_al_mem(bytes));
    if (!row->nodes)
        return false;
    if (!fill_view(row, count, s, from, along_u)) {
        void *mem = row->nodes;
        ks_dal_mem(&mem, bytes);
        row->nodes = nullptr;
        row->count = 0;
        return false;
    }
    return true;
}

void free_view(ks_row_bs *row)
{
    if (row->nodes) {
        void *mem = row->nodes;
        ks_dal_mem(&mem, sizeof(ks_cnode) * static_cast<size_t>(row->count));
    }
    row->nodes = nullptr;
    row->count = 0;
}

bool empty_span(const ks_cnode *c) { return !(*c->next->t > *c->t); }

// The first non-empty span of the view's domain, or null.
ks_cnode *first_span(ks_spline *bs)
{
    for (ks_cnode *c = bs->node0; c && c != bs->noden; c = c->next) {
        if (!c->t || !c->next || !c->next->t)
            return nullptr;
        if (!empty_span(c))
            return c;
    }
    return nullptr;
}

// One conic span record per non-empty span, in order; 0 when the row has
// none, more than four, or a span that cannot be analysed.  The view's current span is left at the first.
int analyse_spans(ks_spline *bs, ks_conic_span *sp)
{
    std::memset(sp, 0, 5 * sizeof(ks_conic_span));
    int k = 0;
    ks_cnode *first = nullptr;
    for (ks_cnode *c = bs->node0; c && c != bs->noden; c = c->next) {
        if (!c->t || !c->next || !c->next->t)
            return 0;
        if (empty_span(c))
            continue;
        if (k == 4)
            return 0;
        bs->node = c;
        // A span that cannot be analysed (collinear control points, unusable
        // values) leaves no sound record to hand out.
        if (ks_q_sp_pro(bs, &sp[k]) == 0)
            return 0;
        if (!first)
            first = c;
        ++k;
    }
    if (!first)
        return 0;
    bs->node = first;
    return k;
}

// Conic kind of the first span of the row (along_u) through `from`.
int first_span_kind(ks_surface *s, ks_snode *from, bool along_u)
{
    LocalView v;
    if (!v.build(s, from, along_u))
        return 0;
    ks_cnode *c = first_span(v.bs());
    if (!c)
        return 0;
    v.bs()->node = c;
    ks_conic_span rec;
    std::memset(&rec, 0, sizeof rec);
    return ks_q_sp_pro(v.bs(), &rec);
}

// Largest extent of the view's box.
double extent(ks_row_bs *row)
{
    if (!(row->bmin[0] <= row->bmax[0]))
        return 0.0;
    double e = 0.0;
    for (int i = 0; i < 3; ++i)
        e = std::fmax(e, row->bmax[i] - row->bmin[i]);
    return e;
}

// The orientation from a normal component h against the expected value r:
// +1 for h in (r - t, r + t], -1 for h in (-r - t, t - r], else 0.
int orientation(double h, double r, double t)
{
    if (h > r - t && h <= r + t)
        return 1;
    if (h > -r - t && h <= t - r)
        return -1;
    return 0;
}

bool within_closed(double x, double target, double t) { return std::fabs(x - target) <= t; }

// Point and unit normal at the middle of the domain.
bool mid_point(ks_surface *s, double *P, double *N)
{
    if (ks_eval_srf_norm_mid(s, P, N) < 0)
        return false;
    return std::isfinite(P[0]) && std::isfinite(P[1]) && std::isfinite(P[2]) &&
           std::fabs(len3(N) - 1.0) < 1e-6;
}

bool revolution_input(ks_surface *s, int code) { return s && s->stype == code && s->dim == 3 && s->node0; }

} // namespace

extern "C" {

int ks_set_pro_pln(ks_surface *srf, ks_pro_pln *pro)
{
    if (!srf || !pro || !ks_q_pln(srf))
        return 0;
    pro->srf = srf;
    pro->kind = 1;
    if (!ks_q_srf_plnr(srf, KS_tol_dist, pro->P0, pro->N))
        return 0;
    pro->prll = ks_q_pln_prll(srf);
    if (srf->stype == KS_PLNQUAD) {
        for (int i = 0; i < 3; ++i)
            pro->U[i] = pro->V[i] = 0.0;
        pro->UU = pro->VV = pro->UV = pro->det = 0.0;
        return 1;
    }
    const ks_snode *n00 = srf->node0;
    const ks_snode *n10 = n00->unext;
    const ks_snode *n01 = n00->vnext;
    const ks_snode *n11 = n10 ? n10->vnext : nullptr;
    double P00[3], P10[3], P01[3], P11[3];
    if (!point(srf, n00, P00) || !point(srf, n10, P10) || !point(srf, n01, P01) ||
        !point(srf, n11, P11))
        return 0;
    sub3(P10, P00, pro->U);
    sub3(P01, P00, pro->V);
    double s = std::fmax(len3(pro->U), len3(pro->V));
    if (s < KS_tol_mach10)
        return 0;
    double a[3], b[3];
    for (int i = 0; i < 3; ++i) {
        a[i] = pro->U[i] / s;
        b[i] = pro->V[i] / s;
    }
    cross3(a, b, pro->N);
    if (len3(pro->N) <= KS_tol_dist) {
        // The edges at P00 are nearly parallel: the opposite corner decides.
        sub3(P11, P01, pro->U);
        sub3(P11, P10, pro->V);
        s = std::fmax(len3(pro->U), len3(pro->V));
        if (s < KS_tol_mach10)
            return 0;
        for (int i = 0; i < 3; ++i) {
            a[i] = pro->U[i] / s;
            b[i] = pro->V[i] / s;
        }
        cross3(a, b, pro->N);
        if (!unit3(pro->N, KS_tol_dist))
            return 0;
    } else if (!unit3(pro->N, 0.0)) {
        return 0;
    }
    for (int i = 0; i < 3; ++i)
        pro->P0[i] = P00[i];
    pro->UU = dot3(pro->U, pro->U);
    pro->VV = dot3(pro->V, pro->V);
    pro->UV = dot3(pro->U, pro->V);
    pro->det = pro->UV * pro->UV - pro->UU * pro->VV;
    return 1;
}

int ks_set_pro_cyl(ks_surface *srf, ks_pro_cyl *pro)
{
    if (!pro || !revolution_input(srf, KS_CYLINDER))
        return 0;
    const double t = 0.1 * KS_tol_dist;
    pro->srf = srf;
    const bool axis_u = srf->mu == 1;
    pro->dir = axis_u ? 1 : 2;
    LocalView circle;
    if (!circle.build(srf, srf->node0, !axis_u))
        return 0;
    pro->nsp = analyse_spans(circle.bs(), pro->sp);
    if (pro->nsp == 0)
        return 0;
    double normal[3];
    if (ks_pro_cir(circle.bs(), &pro->sp[0], pro->centre, &pro->radius, normal) != 1)
        return 0;
    double P0[3], P1[3];
    if (!point(srf, srf->node0, P0) ||
        !point(srf, axis_u ? srf->node0->unext : srf->node0->vnext, P1))
        return 0;
    double a[3];
    sub3(P1, P0, a);
    pro->len = len3(a);
    if (!(pro->len > 0.0))
        return 0;
    for (int i = 0; i < 3; ++i) {
        pro->centre1[i] = pro->centre[i] + a[i];
        pro->axis[i] = a[i] / pro->len;
    }
    double P[3], N[3], w[3];
    if (!mid_point(srf, P, N))
        return 0;
    sub3(P, pro->centre, w);
    const double d = dot3(w, pro->axis);
    if (!within_closed(d, 0.5 * pro->len, t))
        return 0;
    for (int i = 0; i < 3; ++i)
        w[i] -= d * pro->axis[i];
    if (!within_closed(len3(w), pro->radius, t))
        return 0;
    pro->orient = orientation(dot3(w, N), pro->radius, t);
    return pro->orient != 0 ? 1 : 0;
}

int ks_set_pro_cne(ks_surface *srf, ks_pro_cne *pro)
{
    if (!pro || !revolution_input(srf, KS_CONE))
        return 0;
    const double t = KS_tol_dist;
    pro->srf = srf;
    const bool axis_u = srf->mu == 1;
    pro->kind = axis_u ? 3 : 0;
    ks_snode *first1 = axis_u ? srf->node0->unext : srf->node0->vnext;
    LocalView row0, row1;
    if (!row0.build(srf, srf->node0, !axis_u) || !row1.build(srf, first1, !axis_u))
        return 0;
    // The end whose circle spans more is analysed; a tie goes to row 1.
    const bool big1 = extent(&row1.row) >= extent(&row0.row);
    LocalView &big = big1 ? row1 : row0;
    LocalView &small = big1 ? row0 : row1;
    pro->nsp = analyse_spans(big.bs(), pro->sp);
    if (pro->nsp == 0)
        return 0;
    double cbig[3], csmall[3], nbig[3], nsmall[3], rbig = 0.0, rsmall = 0.0;
    if (ks_pro_cir(big.bs(), &pro->sp[0], cbig, &rbig, nbig) != 1)
        return 0;
    const int pole = axis_u ? srf->poleu : srf->polev;
    const bool small_singular = big1 ? (pole == 1 || pole == 3) : (pole == 2 || pole == 3);
    if (small_singular) {
        rsmall = 0.0;
        if (!point(srf, big1 ? srf->node0 : first1, csmall))
            return 0;
    } else {
        ks_cnode *c = first_span(small.bs());
        if (!c)
            return 0;
        small.bs()->node = c;
        if (ks_pro_cir(small.bs(), nullptr, csmall, &rsmall, nsmall) != 1)
            return 0;
    }
    const double *c0 = big1 ? csmall : cbig;
    const double *c1 = big1 ? cbig : csmall;
    double r0 = big1 ? rsmall : rbig;
    double r1 = big1 ? rbig : rsmall;
    double a[3];
    sub3(c1, c0, a);
    pro->len = len3(a);
    if (pro->len < KS_tol_dist)
        return 0;
    for (int i = 0; i < 3; ++i) {
        pro->axis[i] = a[i] / pro->len;
        pro->centre0[i] = c0[i];
        pro->centre1[i] = c1[i];
    }
    if (r0 > r1) {
        for (int i = 0; i < 3; ++i) {
            pro->centre0[i] = c1[i];
            pro->centre1[i] = c0[i];
            pro->axis[i] = -pro->axis[i];
        }
        const double r = r0;
        r0 = r1;
        r1 = r;
        pro->kind = pro->kind == 3 ? 1 : 2;
    }
    pro->r0 = r0;
    pro->r1 = r1;
    if (std::fabs(r0 - r1) < KS_tol_mach10)
        return 0;
    double P[3], N[3], w[3];
    if (!mid_point(srf, P, N))
        return 0;
    sub3(P, pro->centre0, w);
    const double l = dot3(w, pro->axis);
    if (!within_closed(l, 0.5 * pro->len, t))
        return 0;
    for (int i = 0; i < 3; ++i)
        w[i] -= l * pro->axis[i];
    const double slope = (r1 - r0) / pro->len;
    const double g = 0.5 * (r0 + r1) / std::sqrt(slope * slope + 1.0);
    pro->orient = orientation(dot3(w, N), g, t);
    return pro->orient != 0 ? 1 : 0;
}

int ks_set_pro_sph(ks_surface *srf, ks_pro_sph *pro)
{
    if (!pro || !revolution_input(srf, KS_SPHERE))
        return 0;
    const double t = KS_tol_dist;
    pro->srf = srf;
    ks_snode *n0 = srf->node0;
    ks_snode *ufrom = n0, *vfrom = n0;
    int kind = 0;
    if (srf->polev > 0) {
        kind = 1;
        ufrom = n0->vnext;
    } else if (srf->poleu > 0) {
        kind = 2;
        vfrom = n0->unext;
    }
    LocalView uv, vv;
    if (!uv.build(srf, ufrom, true) || !vv.build(srf, vfrom, false))
        return 0;
    double Nu[3], Nv[3];
    pro->nspu = analyse_spans(uv.bs(), pro->spu);
    if (pro->nspu == 0 || ks_pro_cir(uv.bs(), &pro->spu[0], pro->cu, &pro->ru, Nu) != 1)
        return 0;
    pro->nspv = analyse_spans(vv.bs(), pro->spv);
    if (pro->nspv == 0 || ks_pro_cir(vv.bs(), &pro->spv[0], pro->cv, &pro->rv, Nv) != 1)
        return 0;
    if (kind == 0)
        // For a revolution about u the row next to the first still has
        // circular control points; otherwise it does not.
        kind = first_span_kind(srf, n0->vnext, true) == KS_CIRCLE ? 1 : 2;
    pro->kind = kind;
    double Q[3];
    if (kind == 1) {
        for (int i = 0; i < 3; ++i) {
            pro->centre[i] = pro->cv[i];
            pro->axis[i] = Nu[i];
        }
        pro->radius = pro->rv;
        if (!point(srf, n0->vnext, Q))
            return 0;
    } else {
        for (int i = 0; i < 3; ++i) {
            pro->centre[i] = pro->cu[i];
            pro->axis[i] = Nv[i];
        }
        pro->radius = pro->ru;
        if (!point(srf, n0->unext, Q))
            return 0;
    }
    double d[3];
    sub3(Q, pro->centre, d);
    perp3(d, pro->axis, pro->xdir);
    if (!unit3(pro->xdir, KS_tol_dist))
        return 0;
    double P[3], N[3], w[3];
    if (!mid_point(srf, P, N))
        return 0;
    sub3(P, pro->centre, w);
    if (!within_closed(len3(w), pro->radius, t))
        return 0;
    pro->orient = orientation(dot3(w, N), pro->radius, t);
    return pro->orient != 0 ? 1 : 0;
}

int ks_set_pro_tor(ks_surface *srf, ks_pro_tor *pro)
{
    if (!pro || !revolution_input(srf, KS_TORUS))
        return 0;
    const double t = KS_tol_dist;
    pro->srf = srf;
    ks_snode *n0 = srf->node0;
    LocalView uv, vv;
    if (!uv.build(srf, n0, true) || !vv.build(srf, n0, false))
        return 0;
    double Nu[3], Nv[3];
    pro->nspu = analyse_spans(uv.bs(), pro->spu);
    if (pro->nspu == 0 || ks_pro_cir(uv.bs(), &pro->spu[0], pro->cu, &pro->ru, Nu) != 1)
        return 0;
    pro->nspv = analyse_spans(vv.bs(), pro->spv);
    if (pro->nspv == 0 || ks_pro_cir(vv.bs(), &pro->spv[0], pro->cv, &pro->rv, Nv) != 1)
        return 0;
    const double *major, *tube;
    if (first_span_kind(srf, n0->vnext, true) == KS_CIRCLE) {
        pro->kind = 1;
        for (int i = 0; i < 3; ++i)
            pro->axis[i] = Nu[i];
        major = pro->cu;
        tube = pro->cv;
        pro->r = pro->rv;
    } else {
        pro->kind = 2;
        for (int i = 0; i < 3; ++i)
            pro->axis[i] = Nv[i];
        major = pro->cv;
        tube = pro->cu;
        pro->r = pro->ru;
    }
    double d[3];
    sub3(tube, major, d);
    const double h = dot3(d, pro->axis);
    for (int i = 0; i < 3; ++i)
        pro->centre[i] = major[i] + h * pro->axis[i];
    sub3(tube, pro->centre, pro->xdir);
    pro->R = len3(pro->xdir);
    if (pro->R < KS_tol_dist || !unit3(pro->xdir, 0.0))
        return 0;
    double P[3], N[3], w[3], T[3];
    if (!mid_point(srf, P, N))
        return 0;
    sub3(P, pro->centre, d);
    perp3(d, pro->axis, w);
    if (!unit3(w, KS_tol_dist))
        return 0;
    for (int i = 0; i < 3; ++i)
        T[i] = pro->centre[i] + pro->R * w[i];
    sub3(P, T, d);
    if (!within_closed(len3(d), pro->r, t))
        return 0;
    pro->orient = orientation(dot3(d, N), pro->r, t);
    return pro->orient != 0 ? 1 : 0;
}

int ks_set_pro_srv(ks_surface *srf, ks_pro_srv *pro)
{
    if (!pro)
        return 0;
    pro->bsu.nodes = pro->bsv.nodes = nullptr;
    pro->bsu.count = pro->bsv.count = 0;
    if (!revolution_input(srf, KS_SRF_REV))
        return 0;
    pro->srf = srf;
    ks_snode *n0 = srf->node0;
    ks_snode *ufrom = n0, *vfrom = n0;
    int kind = 0;
    if (srf->polev >= 1) {
        kind = 1;
        ufrom = n0->vnext;
    } else if (srf->poleu >= 1) {
        kind = 2;
        vfrom = n0->unext;
    }
    bool ok = alloc_view(&pro->bsu, srf, ufrom, true) && alloc_view(&pro->bsv, srf, vfrom, false);
    if (ok) {
        if (ks_type_conic(&pro->bsu.bs) != KS_CIRCLE)
            kind = 2;
        if (ks_type_conic(&pro->bsv.bs) != KS_CIRCLE)
            kind = 1;
    }
    if (ok && kind == 0) {
        // Both directions hold circles: the one whose control polygons lie
        // in parallel planes runs around the axis.
        auto plane = [srf](ks_snode *a, ks_snode *ks_snode::*next, double *n) {
            double A[3], B[3], C[3], x[3], y[3];
            ks_snode *b = a ? a->*next : nullptr;
            ks_snode *c = b ? b->*next : nullptr;
            if (!point(srf, a, A) || !point(srf, b, B) || !point(srf, c, C))
                return false;
            sub3(A, B, x);
            sub3(C, B, y);
            cross3(x, y, n);
            return unit3(n, KS_tol_dist);
        };
        double na[3], nb[3], ma[3], mb[3], d[3];
        ok = plane(n0, &ks_snode::unext, na) && plane(n0->vnext, &ks_snode::unext, nb) &&
             plane(n0, &ks_snode::vnext, ma) && plane(n0->unext, &ks_snode::vnext, mb);
        if (ok) {
            sub3(na, nb, d);
            const double du = dot3(d, d);
            sub3(ma, mb, d);
            const double dv = dot3(d, d);
            kind = du < dv ? 1 : 2;
        }
    }
    if (ok) {
        pro->kind = kind;
        ks_row_bs &circle = kind == 1 ? pro->bsu : pro->bsv;
        pro->nsp = analyse_spans(&circle.bs, pro->sp);
        double Q[3], d[3];
        ok = pro->nsp > 0 &&
             ks_pro_cir(&circle.bs, &pro->sp[0], pro->centre, &pro->radius, pro->axis) == 1 &&
             point(srf, kind == 1 ? n0->vnext : n0->unext, Q);
        if (ok) {
            sub3(Q, pro->centre, d);
            perp3(d, pro->axis, pro->xdir);
            ok = unit3(pro->xdir, KS_tol_dist);
        }
    }
    if (!ok) {
        free_view(&pro->bsu);
        free_view(&pro->bsv);
        return 0;
    }
    return 1;
}

} // extern "C"
