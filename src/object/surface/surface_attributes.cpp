#include "object/surface/surface_attributes.h"

#include <cmath>

#include "object/curve/curve_predicates.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/point/point_predicates.h"
#include "core/scratch_internal.h"
#include "object/surface/surface_internal.h"
#include "object/surface/surface_predicates.h"
#include "core/tolerance.h"
#include "core/tolerance_predicates.h"
#include "object/model/layer_operations.h"

namespace {

using Link = ks_snode *ks_snode::*;

bool has_corners(const ks_surface *s)
{
    return s && s->node0 && s->noden && s->node0->u && s->node0->v && s->noden->u &&
           s->noden->v;
}

bool homogeneous(const ks_surface *s) { return s->ratu == -1 || s->ratv == -1; }

double weight(const ks_surface *s, const double *Pw)
{
    return homogeneous(s) && Pw[s->dim] != 0.0 ? Pw[s->dim] : 1.0;
}

// Control points are compared and moved in Euclidean form: a homogeneous
// point keeps its weight and takes the new position scaled by it.
void get_point(const ks_surface *s, const double *Pw, double *P)
{
    const double w = weight(s, Pw);
    for (int i = 0; i < s->dim; ++i)
        P[i] = Pw[i] / w;
}

void put_point(const ks_surface *s, const double *P, double *Pw)
{
    const double w = weight(s, Pw);
    for (int i = 0; i < s->dim; ++i)
        Pw[i] = P[i] * w;
}

ks_snode *walk_to_end(ks_snode *n, Link next)
{
    while (n && n->*next)
        n = n->*next;
    return n;
}

// Is the iso-curve pair at the two ends of one direction the same curve?
// at_u: the curves at u0 and un (splines in v), else at v0 and vn.  -1 when
// the curves cannot be built (memory refused): undecided, not "open".
int ends_same(ks_surface *s, bool at_u, double a, double b)
{
    ks_spline *ca = at_u ? ks__layer_operations()->ks_bs_srf_u(a, s, nullptr) : ks__layer_operations()->ks_bs_srf_v(a, s, nullptr);
    ks_spline *cb = at_u ? ks__layer_operations()->ks_bs_srf_u(b, s, nullptr) : ks__layer_operations()->ks_bs_srf_v(b, s, nullptr);
    int same = -1;
    if (ca && cb) {
        // Equal curves may still differ by a common factor of their weights.
        if (at_u ? s->ratv : s->ratu) {
            ks__layer_operations()->ks_bs_wtab(ca, 1.0, 1.0);
            ks__layer_operations()->ks_bs_wtab(cb, 1.0, 1.0);
        }
        int r = 0;
        same = ks_q_bs_same(ca, cb, KS_tol_dist, &r) != 0 ? 1 : 0;
    }
    if (ca)
        ks_delete(reinterpret_cast<ks_ob **>(&ca));
    if (cb)
        ks_delete(reinterpret_cast<ks_ob **>(&cb));
    return same;
}

// Walks a boundary line and welds each point within tol of the point before
// it in the walk onto that point.  true when any point moved.
bool weld_line(ks_surface *s, ks_snode *start, Link step, double tol, double *prev,
               double *cur)
{
    bool moved = false;
    if (!start || !start->Pw)
        return false;
    get_point(s, start->Pw, prev);
    for (ks_snode *n = start->*step; n && n->Pw; n = n->*step) {
        get_point(s, n->Pw, cur);
        if (ks_q_dist(prev, cur, tol, s->dim)) {
            bool differs = false;
            for (int i = 0; i < s->dim; ++i)
                differs = differs || cur[i] != prev[i];
            if (differs) {
                put_point(s, prev, n->Pw);
                moved = true;
            }
        } else {
            for (int i = 0; i < s->dim; ++i)
                prev[i] = cur[i];
        }
    }
    return moved;
}

// Collapses the side's control points onto their average when every
// consecutive pair is within tol.  true when it did.
bool collapse_line(ks_surface *s, ks_snode *start, Link step, double tol, double *a, double *b,
                   double *sum)
{
    if (!start || !start->Pw)
        return false;
    const int dim = s->dim;
    for (int i = 0; i < dim; ++i)
        sum[i] = 0.0;
    int count = 0;
    get_point(s, start->Pw, a);
    for (ks_snode *n = start; n; n = n->*step) {
        if (!n->Pw)
            return false;
        get_point(s, n->Pw, b);
        if (n != start && !ks_q_dist(a, b, tol, dim))
            return false;
        for (int i = 0; i < dim; ++i) {
            sum[i] += b[i];
            a[i] = b[i];
        }
        ++count;
    }
    for (int i = 0; i < dim; ++i)
        sum[i] /= count;
    for (ks_snode *n = start; n; n = n->*step)
        put_point(s, sum, n->Pw);
    return true;
}

} // namespace

extern "C" {

int ks_set_poleuv(ks_surface *srf)
{
    if (!srf)
        return -1;
    srf->poleu = 0;
    srf->polev = 0;
    // All four sides are judged from the control points before either flag
    // is stored: a set flag would decide the sides asked after it.
    const int s0 = ks_q_srf_sing(srf, 0);
    const int s1 = ks_q_srf_sing(srf, 1);
    const int s2 = ks_q_srf_sing(srf, 2);
    const int s3 = ks_q_srf_sing(srf, 3);
    srf->poleu = s3 + 2 * s1;
    srf->polev = s0 + 2 * s2;
    return 0;
}

void ks_set_stype(ks_surface *srf)
{
    if (!srf || srf->stype != 0 || srf->mu != 1 || srf->mv != 1 || srf->nu != 1 ||
        srf->nv != 1 || srf->ratu != 0 || srf->ratv != 0 || srf->formu != 0 || srf->formv != 0)
        return;
    // The plane tests read three coordinates.
    if (srf->dim < 3 || !srf->node0)
        return;
    const ks_snode *n00 = srf->node0;
    const ks_snode *n10 = n00->unext;
    const ks_snode *n01 = n00->vnext;
    const ks_snode *n11 = n10 ? n10->vnext : nullptr;
    if (!n10 || !n01 || !n11 || !n00->Pw || !n10->Pw || !n01->Pw || !n11->Pw)
        return;
    if (ks_q_copln_4pt(n00->Pw, n10->Pw, n11->Pw, n01->Pw))
        srf->stype = ks_q_pln_prll(srf) ? KS_PLANE : KS_PLNQUAD;
}

void ks_set_formuv(ks_surface *srf)
{
    if (!has_corners(srf) || srf->dim < 1)
        return;
    const int dim = srf->dim;
    const double u0 = *srf->node0->u, v0 = *srf->node0->v;
    const double un = *srf->noden->u, vn = *srf->noden->v;
    ks::scratch<> S00(dim), S0n(dim), Sn0(dim), Snn(dim);
    if (!S00 || !S0n || !Sn0 || !Snn)
        return;
    const bool evaluated =
        ks_eval2_0(u0, v0, srf, S00.get()) >= 0 && ks_eval2_0(u0, vn, srf, S0n.get()) >= 0 &&
        ks_eval2_0(un, v0, srf, Sn0.get()) >= 0 && ks_eval2_0(un, vn, srf, Snn.get()) >= 0;
    if (evaluated) {
        if (srf->formv < 2) {
            const bool corners = ks_q_dist2(S00.get(), S0n.get(), KS_tol_dist2, dim) &&
                                 ks_q_dist2(Sn0.get(), Snn.get(), KS_tol_dist2, dim);
            const int same = corners ? ends_same(srf, false, v0, vn) : 0;
            if (same >= 0) // an undecided test keeps the form the surface had
                srf->formv = same;
        }
        if (srf->formu < 2) {
            const bool corners = ks_q_dist2(S00.get(), Sn0.get(), KS_tol_dist2, dim) &&
                                 ks_q_dist2(S0n.get(), Snn.get(), KS_tol_dist2, dim);
            const int same = corners ? ends_same(srf, true, u0, un) : 0;
            if (same >= 0)
                srf->formu = same;
        }
    }
    ks_set_stype(srf);
}

void ks_weld_srf_pts(ks_surface *srf, double tol)
{
    if (!srf || srf->dim != 3 || !srf->node0)
        return;
    double prev[3], cur[3];
    ks_snode *corner = walk_to_end(walk_to_end(srf->node0, &ks_snode::unext), &ks_snode::vnext);
    bool moved = weld_line(srf, srf->node0, &ks_snode::unext, tol, prev, cur);
    moved = weld_line(srf, srf->node0, &ks_snode::vnext, tol, prev, cur) || moved;
    moved = weld_line(srf, corner, &ks_snode::uprev, tol, prev, cur) || moved;
    moved = weld_line(srf, corner, &ks_snode::vprev, tol, prev, cur) || moved;
    if (!moved)
        return;
    ks_set_poleuv(srf);
    ks_set_formuv(srf);
    ks__srf_box_stale(srf);
    ks__layer_operations()->ks__srf_drop_pro(srf);
}

int ks_srf_fit_pole(ks_surface *srf, double tol)
{
    if (!srf || !srf->node0 || srf->dim < 1)
        return 0;
    const int dim = srf->dim;
    ks::scratch<> a(dim), b(dim), sum(dim);
    if (!a || !b || !sum)
        return 0;
    ks_snode *row_end = walk_to_end(srf->node0, &ks_snode::unext);
    ks_snode *col_end = walk_to_end(srf->node0, &ks_snode::vnext);
    struct Side {
        int side;
        ks_snode *start;
        Link step;
    } const sides[4] = {{0, srf->node0, &ks_snode::unext},
                        {3, srf->node0, &ks_snode::vnext},
                        {1, row_end, &ks_snode::vnext},
                        {2, col_end, &ks_snode::unext}};
    int result = 0;
    for (const Side &s : sides)
        if (collapse_line(srf, s.start, s.step, tol, a.get(), b.get(), sum.get()))
            result = s.side + 1;
    if (result == 0)
        return 0;
    ks__srf_box_stale(srf);
    ks__layer_operations()->ks__srf_drop_pro(srf);
    ks_set_formuv(srf);
    ks_set_poleuv(srf);
    return result;
}

} // extern "C"
