// The grid of bispan cells: building and releasing it, finding a cell, the
// crossings of a spline with a cell's sides and the next exit read from
// them.
#include <cmath>
#include <cstring>

#include "curve/records/curve_records.h"
#include "curve/editing/curve_edit.h"
#include "curve/editing/curve_merge.h"
#include "curve/procedural/iso_curve.h"
#include "curve_intersect/curve_curve/crossing_ring.h"
#include "curve_intersect/curve_curve/curve_crossings.h"
#include "core/hooks.h"
#include "object/model/temp_pools.h"
#include "core/tolerance.h"
#include "object/surface/surface_predicates.h"
#include "surface/control_net/span_patch.h"
#include "surface_intersect/curves/edge_curve_pcurve.h"
#include "surface_intersect/curves/pcurve_walk_internal.h"

namespace {

// Whether a crossing of the spline with a cell side is a meeting of the
// two: the points nearest each other both ways, or the two points within a
// tenth of the distance tolerance.  At a knot the nearest-point test reads
// the gap along the curves' tangents, and the knot tolerance on a long
// curve (a rim of radius 500) moves the point by more than that test
// allows, though the curves meet there.
bool meets(const ks_ccxd_eps *r)
{
    return (r->md_A_to_B && r->md_B_to_A) || r->dist <= 0.1 * KS_tol_dist;
}

// An empty span lies between two knots that share their double or value.
bool same_knot(const double *a, const double *b) { return a == b || (a && b && *a == *b); }

ks_bsxbi *new_cell(ks_snode *corner)
{
    auto *c = static_cast<ks_bsxbi *>(ks_al_mem(sizeof(ks_bsxbi)));
    if (!c)
        return nullptr;
    std::memset(c, 0, sizeof *c);
    c->snode = corner;
    return c;
}

// The neighbour across side i (its side (i + 2) mod 4 faces this cell).
ks_bsxbi *across(ks_bsxbi *c, int i)
{
    switch (i) {
    case 0:
        return c->vprev;
    case 1:
        return c->unext;
    case 2:
        return c->vnext;
    default:
        return c->uprev;
    }
}

ks_bsxbi *corner_cell(ks_bsxbi *c)
{
    while (c->uprev)
        c = c->uprev;
    while (c->vprev)
        c = c->vprev;
    return c;
}

void free_rings(ks_bsxbi *c)
{
    for (int i = 0; i < 4; ++i) {
        if (c->edge_state[i] == 1)
            ks_db_ccxdl_eps(&c->edge_x[i]);
        c->edge_x[i] = nullptr;
        c->edge_state[i] = 0;
    }
}

void free_patches(ks_bsxbi *c)
{
    ks_ret_bi_Bez(&c->bez);
    ks_ret_bi_Bez(&c->bez2);
}

// A side collapsed to a point has no curve and no crossings.
bool side_collapsed(const ks_surface *patch, int i) { return ks_q_srf_sing(patch, i) != 0; }

} // namespace

namespace ks_pcurve_walk {

bool cell_patch(ks_bsxbi *cell, ks_surface *srf, int *err)
{
    if (cell->bez)
        return true;
    ks_surface *bez = ks_get_bi_Bez(srf->mu, srf->mv, srf->ratu, srf->ratv, srf->dim);
    if (!bez) {
        *err = 1;
        return false;
    }
    srf->node = cell->snode;
    int e = 0;
    ks_surface *r = ks_srf_sp_to_Bez(srf, bez, &e);
    if (e || !r) {
        ks_ret_bi_Bez(&bez);
        *err = e ? e : 1;
        return false;
    }
    cell->bez = r;
    return true;
}

} // namespace ks_pcurve_walk

extern "C" {

ks_bsxbi *ks_bld_bsxbi(ks_surface *srf)
{
    if (!srf || !srf->node0 || !srf->noden || !srf->node0->u || !srf->node0->v || srf->nu < 1 || srf->nv < 1)
        return nullptr;
    ks_bsxbi *first = nullptr; // lower-left cell
    ks_bsxbi *left = nullptr;  // bottom cell of the previous column
    ks_snode *col = srf->node0;
    for (int i = 0; i < srf->nu && col && col->unext; ++i, col = col->unext) {
        if (!col->u || !col->unext->u)
            break;
        if (same_knot(col->u, col->unext->u))
            continue;
        ks_bsxbi *below = nullptr, *bottom = nullptr;
        ks_bsxbi *l = left;
        ks_snode *n = col;
        for (int j = 0; j < srf->nv && n && n->vnext; ++j, n = n->vnext) {
            if (!n->v || !n->vnext->v)
                break;
            if (same_knot(n->v, n->vnext->v))
                continue;
            ks_bsxbi *c = new_cell(n);
            if (!c) {
                if (bottom && !first)
                    first = bottom;
                ks_db_bsxbi(0, &first);
                return nullptr;
            }
            if (below) {
                c->vprev = below;
                below->vnext = c;
            } else {
                bottom = c;
                if (!first)
                    first = c;
            }
            if (l) {
                c->uprev = l;
                l->unext = c;
                l = l->vnext;
            }
            below = c;
        }
        if (bottom)
            left = bottom;
    }
    return first;
}

void ks_db_bsxbi(int mode, ks_bsxbi **grid)
{
    if (!grid || !*grid)
        return;
    ks_bsxbi *col = corner_cell(*grid);
    while (col) {
        ks_bsxbi *next_col = col->unext;
        ks_bsxbi *c = col;
        while (c) {
            ks_bsxbi *up = c->vnext;
            if (mode == 0 || mode == 1)
                free_rings(c);
            if (mode == 0 || mode == 2)
                free_patches(c);
            if (mode == 0) {
                void *p = c;
                ks_dal_mem(&p, sizeof(ks_bsxbi));
            }
            c = up;
        }
        col = next_col;
    }
    if (mode == 0)
        *grid = nullptr;
}

ks_bsxbi *ks_bsxbi_find(ks_bsxbi *cell, ks_snode *snode)
{
    if (!cell || !snode || !snode->u || !snode->v)
        return nullptr;
    // The walk moves towards the target one cell a step; a target that is
    // no corner of the grid (or a grid that is not rectangular) must not make
    // it run forever, so it ends after as many steps as the grid has columns
    // and rows.
    long bound = 1;
    for (ks_bsxbi *c = cell->uprev; c; c = c->uprev)
        ++bound;
    for (ks_bsxbi *c = cell->unext; c; c = c->unext)
        ++bound;
    for (ks_bsxbi *c = cell->vprev; c; c = c->vprev)
        ++bound;
    for (ks_bsxbi *c = cell->vnext; c; c = c->vnext)
        ++bound;
    ++bound;
    ks_bsxbi *c = cell;
    for (long steps = 0; steps <= bound; ++steps) {
        if (!c->snode || !c->snode->u || !c->snode->v)
            return nullptr;
        if (c->snode->u != snode->u) {
            c = *c->snode->u > *snode->u ? c->uprev : c->unext;
        } else if (c->snode->v != snode->v) {
            c = *c->snode->v > *snode->v ? c->vprev : c->vnext;
        } else {
            return c;
        }
        if (!c)
            return nullptr;
    }
    return nullptr;
}

void ks_bsxbi_edge_x(ks_spline *ebs, double tol, ks_bsxbi *cell, ks_surface *srf, int *err)
{
    int dummy = 0;
    int &e = err ? *err : dummy;
    e = 0;
    if (!ebs || !cell || !srf || !cell->snode) {
        e = 1;
        return;
    }
    if (cell->edge_state[0] && cell->edge_state[1] && cell->edge_state[2] && cell->edge_state[3])
        return;
    if (!std::isfinite(tol)) {
        e = 1;
        return;
    }
    const double eps = tol > KS_tol_dist ? tol : KS_tol_dist;

    // The spline alone, wrapped in a curve for the intersection; its ring is
    // put back before returning.
    ks_spline *const saved_next = ebs->next, *const saved_prev = ebs->prev;
    ebs->next = ebs->prev = ebs;
    ks_curve *wrap = ks_crv_bs(ebs);
    if (!wrap) {
        ebs->next = saved_next;
        ebs->prev = saved_prev;
        e = 1;
        return;
    }
    for (int i = 0; i < 4 && !e; ++i) {
        if (cell->edge_state[i] != 0)
            continue;
        if (!ks_pcurve_walk::cell_patch(cell, srf, &e))
            break;
        if (side_collapsed(cell->bez, i))
            continue;
        ks_curve *side = ks_crv_srf_e(cell->bez, i);
        if (!side || !side->bs0) {
            ks_db_crv(&side);
            e = 1;
            break;
        }
        if (i >= 2) {
            // The side runs backwards around the patch: turn it to run in its
            // surface parameter, increasing.
            if (ks_bs_rev_dir(side->bs0) != 0) {
                ks_db_crv(&side);
                e = 1;
                break;
            }
            ks_bs_re_par(i == 2 ? *cell->snode->u : *cell->snode->v, side->bs0);
            ks_set_box_crv(side);
        }
        KS_XCC_HEADER *h = ks_bld_ccxh_eps(wrap, side, eps, nullptr);
        if (!h) {
            ks_db_crv(&side);
            e = 1;
            break;
        }
        int xe = 0;
        ks_x_crv_crv_eps(h, &xe);
        ks_ccxd_eps *ring = h->ccxd0;
        h->ccxd0 = nullptr;
        ks_db_ccxh_eps(&h);
        ks_db_crv(&side);
        if (xe) {
            ks_db_ccxdl_eps(&ring);
            e = xe;
            break;
        }
        cell->edge_x[i] = ring;
        cell->edge_state[i] = 1;
        if (ks_bsxbi *nb = across(cell, i)) {
            const int o = (i + 2) % 4;
            nb->edge_x[o] = ring;
            nb->edge_state[o] = 2;
        }
    }
    // The wrapper goes without the spline.
    wrap->bs0 = wrap->bs = nullptr;
    wrap->nbs = 0;
    ks_db_crv(&wrap);
    ebs->next = saved_next;
    ebs->prev = saved_prev;
}

double ks_bsxbi_next_exit(double t, ks_bsxbi *cell)
{
    if (!cell || !std::isfinite(t))
        return HUGE_VAL;
    const double tk = KS_tol_knot;
    double best = HUGE_VAL;
    for (int i = 0; i < 4; ++i) {
        ks_ccxd_eps *const head = cell->edge_x[i];
        if (!head)
            continue;
        ks_ccxd_eps *p = head;
        bool any = true;
        while (p->s < t - tk) {
            p = p->next;
            if (!p || p == head) {
                any = false;
                break;
            }
        }
        if (!any)
            continue;
        double measure = t;
        if (std::fabs(p->s - t) <= tk) {
            // A run of coincident crossings at the entry: measure from its
            // last member.
            ks_ccxd_eps *q = p;
            while (!q->to && q->next && q->next != head && !q->next->from &&
                   std::fabs(q->next->t - p->t) <= KS_tol_dist)
                q = q->next;
            measure = q->s;
            p = q;
        }
        double cand = HUGE_VAL;
        for (ks_ccxd_eps *r = p;;) {
            if (r->s > measure + tk && meets(r)) {
                const ks_ccxd_eps *n = r->next;
                const bool parallel_start = r->parallel && !r->to && n && n != head && n->s > r->s && meets(n);
                if (!parallel_start) {
                    cand = r->s;
                    break;
                }
            }
            r = r->next;
            if (!r || r == head)
                break;
        }
        if (cand == HUGE_VAL)
            continue;
        if (best == HUGE_VAL || cand < best - tk)
            best = cand;
    }
    return best;
}

} // extern "C"
