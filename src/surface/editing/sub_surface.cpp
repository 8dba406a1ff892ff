#include "surface/editing/sub_surface.h"

#include <cmath>
#include <cstring>

#include "eval/span_location.h"
#include "core/hooks.h"
#include "object/model/derived_data.h"
#include "object/surface/surface_attributes.h"
#include "object/surface/surface_internal.h"
#include "core/tolerance.h"
#include "surface/knots/knot_insertion.h"
#include "surface/control_net/surface_grid_internal.h"
#include "surface/recognition/surface_properties.h"

namespace {

using Axis = ks_grid_axis;

int index_along(const ks_snode *n, ks_snode *ks_snode::*prev)
{
    int i = 0;
    for (; n && n->*prev; n = n->*prev)
        ++i;
    return i;
}

// Frees the knot values of the lines beyond `kept`, walking `away`, that the
// kept line does not share; each value once, at the outermost line of its run.
void free_outer_knots(ks_snode *kept, ks_snode *ks_snode::*away, const Axis &a)
{
    double *keep = kept->*a.knot;
    for (ks_snode *c = kept->*away; c; c = c->*away) {
        double *value = c->*a.knot;
        if (!value || value == keep)
            continue;
        ks_snode *outer = c->*away;
        if (outer && outer->*a.knot == value)
            continue;
        void *mem = value;
        ks_dal_mem(&mem, sizeof(double));
    }
}

// Frees the control points of every node of the line through n.
void drop_line_points(ks_snode *n, const Axis &a, int dimh)
{
    for (n = ks_grid_line_start(n, a); n; n = n->*a.up)
        ks__srf_free_Pw(&n->Pw, dimh);
}

// Cuts the lines beyond `kept` (walking `away`) off the grid and frees them
// with their nodes and points.  flag: the ks_row_snd flag of such a line.
void drop_outer_lines(ks_snode *kept, ks_snode *ks_snode::*away, const Axis &a, int flag,
                      int dimh)
{
    ks_snode *d = kept->*away;
    if (!d)
        return;
    for (ks_snode *n = ks_grid_line_start(kept, a); n; n = n->*a.up)
        n->*away = nullptr;
    while (d) {
        ks_snode *further = d->*away;
        ks_row_snd(d, flag, dimh);
        d = further;
    }
}

int steps_to_pointer(ks_snode *from, ks_snode *ks_snode::*next, double *ks_snode::*knot,
                     const double *target)
{
    int count = 0;
    for (ks_snode *n = from; n && n->*knot != target; n = n->*next)
        ++count;
    return count;
}

// The start node of the non-empty span before the one starting at n.
ks_snode *previous_span(ks_snode *n, const Axis &a)
{
    while (n->*a.prev && (n->*a.prev)->*a.knot == n->*a.knot)
        n = n->*a.prev;
    return n->*a.prev ? n->*a.prev : n;
}

// The last line of the run of n's successor.
ks_snode *end_of_next_run(ks_snode *n, const Axis &a)
{
    n = n->*a.next;
    while (n->*a.next && (n->*a.next)->*a.knot == n->*a.knot)
        n = n->*a.next;
    return n;
}

bool has_domain(const ks_surface *s)
{
    return s && s->node0 && s->noden && s->node0->u && s->node0->v && s->noden->u &&
           s->noden->v;
}

bool finite_box(const double *uv0, const double *uv1)
{
    return std::isfinite(uv0[0]) && std::isfinite(uv0[1]) && std::isfinite(uv1[0]) &&
           std::isfinite(uv1[1]);
}

// The node count steps along link from n; null when the grid ends first.
ks_snode *reach(ks_snode *n, ks_snode *ks_snode::*link, long long count)
{
    for (long long i = 0; i < count && n; ++i)
        n = n->*link;
    return n;
}

// Gives every node of the copy's line through `dst` the knot of the source's
// line through `src`: the pointer of the copy's previous line where the
// source shares its pointer with its previous line, else a fresh value.
// False when memory runs out.
bool copy_knot(ks_snode *dst, ks_snode *dst_prev, const ks_snode *src, const ks_snode *src_prev,
               const Axis &a)
{
    double *p;
    if (dst_prev && src_prev && src_prev->*a.knot == src->*a.knot) {
        p = dst_prev->*a.knot;
    } else {
        p = static_cast<double *>(ks_al_mem(sizeof(double)));
        if (!p)
            return false;
        *p = *(src->*a.knot);
    }
    for (ks_snode *n = ks_grid_line_start(dst, a); n; n = n->*a.up)
        n->*a.knot = p;
    return true;
}

// True when every knot of the lines first .. count more along `next` is set.
bool knots_set(const ks_snode *first, const Axis &a, long long count)
{
    for (long long i = 0; i <= count; ++i, first = first->*a.next)
        if (!first || !(first->*a.knot) || !std::isfinite(*(first->*a.knot)))
            return false;
    return true;
}

} // namespace

extern "C" {

ks_surface *ks_srf_sub_copy(int nsu, int nsv, ks_surface *srf)
{
    if (!srf || !srf->node || !srf->node->Pw || nsu < 1 || nsv < 1)
        return nullptr;
    ks_snode *cursor = srf->node;
    const long long mu = srf->mu, mv = srf->mv;
    // The sub-grid must lie inside the source grid: mu - 1 (mv - 1) knot
    // lines before the cursor, nsu + mu - 1 (nsv + mv - 1) lines after it.
    ks_snode *first_col = reach(cursor, &ks_snode::uprev, mu - 1);
    ks_snode *first_row = reach(cursor, &ks_snode::vprev, mv - 1);
    if (!first_col || !first_row || !reach(cursor, &ks_snode::unext, nsu + mu - 1) ||
        !reach(cursor, &ks_snode::vnext, nsv + mv - 1))
        return nullptr;
    ks_snode *corner = reach(first_col, &ks_snode::vprev, mv - 1);
    if (!corner || !knots_set(first_col, ks_grid_u, nsu + 2 * mu - 2) ||
        !knots_set(first_row, ks_grid_v, nsv + 2 * mv - 2))
        return nullptr;

    ks_surface *copy = ks_bld_srf(srf->dim, srf->stype, srf->mu, srf->mv, nsu, nsv, srf->ratu,
                                  srf->ratv, 0, 0);
    if (!copy)
        return nullptr;
    const int dimh = KS_SRF_DIMH(srf);
    const size_t bytes = sizeof(double) * static_cast<size_t>(dimh);
    ks_snode *dst_corner = ks__srf_corner(copy);
    bool ok = dst_corner != nullptr;

    // Knot values, column by column along the bottom row, then row by row
    // along the left column, with the source's sharing.
    ks_snode *d = dst_corner, *dp = nullptr;
    const ks_snode *c = corner, *cp = nullptr;
    for (; ok && d && c; dp = d, d = d->unext, cp = c, c = c->unext)
        ok = copy_knot(d, dp, c, cp, ks_grid_u);
    dp = nullptr;
    cp = nullptr;
    d = dst_corner;
    c = corner;
    for (; ok && d && c; dp = d, d = d->vnext, cp = c, c = c->vnext)
        ok = copy_knot(d, dp, c, cp, ks_grid_v);

    // Control points wherever the copy has them.
    const ks_snode *src_row = corner;
    for (ks_snode *row = dst_corner; ok && row && src_row;
         row = row->vnext, src_row = src_row->vnext) {
        const ks_snode *sn = src_row;
        for (ks_snode *n = row; n && sn; n = n->unext, sn = sn->unext) {
            if (!n->Pw)
                continue;
            if (!sn->Pw) {
                ok = false;
                break;
            }
            std::memcpy(n->Pw, sn->Pw, bytes);
        }
    }
    if (!ok) {
        ks_db_srf(&copy);
        return nullptr;
    }
    copy->node = copy->node0;
    ks_set_poleuv(copy);
    ks_set_formuv(copy);
    return copy;
}


void ks_srf_sub_ext(ks_snode *low, ks_snode *high, ks_surface *srf)
{
    if (!srf || !low || !high)
        return;
    const int dimh = KS_SRF_DIMH(srf);
    ks_snode *first_col = ks_grid_steps(low, &ks_snode::uprev, srf->mu - 1);
    ks_snode *last_col = ks_grid_steps(high, &ks_snode::unext, srf->mu - 1);
    ks_snode *first_row = ks_grid_steps(low, &ks_snode::vprev, srf->mv - 1);
    ks_snode *last_row = ks_grid_steps(high, &ks_snode::vnext, srf->mv - 1);

    free_outer_knots(first_col, &ks_snode::uprev, ks_grid_u);
    free_outer_knots(last_col, &ks_snode::unext, ks_grid_u);
    free_outer_knots(first_row, &ks_snode::vprev, ks_grid_v);
    free_outer_knots(last_row, &ks_snode::vnext, ks_grid_v);

    for (ks_snode *c = first_col; c && c != low; c = c->unext)
        drop_line_points(c, ks_grid_u, dimh);
    for (ks_snode *r = first_row; r && r != low; r = r->vnext)
        drop_line_points(r, ks_grid_v, dimh);

    drop_outer_lines(first_col, &ks_snode::uprev, ks_grid_u, 0, dimh);
    drop_outer_lines(last_col, &ks_snode::unext, ks_grid_u, 0, dimh);
    drop_outer_lines(first_row, &ks_snode::vprev, ks_grid_v, 1, dimh);
    drop_outer_lines(last_row, &ks_snode::vnext, ks_grid_v, 1, dimh);

    srf->node0 = low;
    srf->node = low;
    srf->noden = high;
    srf->nu = steps_to_pointer(low, &ks_snode::unext, &ks_snode::u, high->u);
    srf->nv = steps_to_pointer(low, &ks_snode::vnext, &ks_snode::v, high->v);
    // Whatever was derived from the old net (property records, procedural
    // evaluators) no longer describes it.
    ks_sub_str_clr(&srf->sub);
}

void ks_srf_sub_trim(const double *uv0, const double *uv1, ks_surface *srf)
{
    const double tol = KS_tol_knot;
    if (!uv0 || !uv1 || !has_domain(srf) || !finite_box(uv0, uv1))
        return;
    if (uv1[0] < uv0[0] + tol || uv1[1] < uv0[1] + tol)
        return;
    const double umin = *srf->node0->u, vmin = *srf->node0->v;
    const double umax = *srf->noden->u, vmax = *srf->noden->v;
    const double ua = std::fmax(uv0[0], umin), va = std::fmax(uv0[1], vmin);
    const double ub = std::fmin(uv1[0], umax), vb = std::fmin(uv1[1], vmax);
    // A box that only grazes the domain leaves nothing to keep.
    if (ub < ua + tol || vb < va + tol)
        return;

    // Lower-left span, moved onto a knot just above the cut.
    if (srf->noden->vprev && srf->noden->vprev->uprev)
        srf->node = srf->noden->vprev->uprev;
    ks_find_snode(ua, va, srf);
    ks_snode *low = srf->node;
    if (!low || !low->unext || !low->vnext)
        return;
    double l = ua, m = va;
    if (*low->unext->u - ua < tol) {
        l = *low->unext->u;
        low = end_of_next_run(low, ks_grid_u);
    }
    if (*low->vnext->v - va < tol) {
        m = *low->vnext->v;
        low = end_of_next_run(low, ks_grid_v);
    }
    srf->node = low;

    // Upper-right span, moved off a knot just below the cut.
    ks_find_snode(ub, vb, srf);
    ks_snode *top = srf->node;
    double o = ub, t = vb;
    if (std::fabs(ub - *top->u) < tol) {
        o = *top->u;
        top = previous_span(top, ks_grid_u);
    }
    if (std::fabs(vb - *top->v) < tol) {
        t = *top->v;
        top = previous_span(top, ks_grid_v);
    }
    ks_snode *high = top->unext ? top->unext->vnext : nullptr;
    // Snapping both cuts onto one knot would leave no span between them.
    if (!high || index_along(high, &ks_snode::uprev) <= index_along(low, &ks_snode::uprev) ||
        index_along(high, &ks_snode::vprev) <= index_along(low, &ks_snode::vprev)) {
        srf->node = srf->node0;
        return;
    }

    ks_srf_sub_ext(low, high, srf);
    if (ua > umin + tol || ub < umax - tol) {
        ks_srf_knmeu(l, o, srf);
        srf->formu = 0;
    }
    if (va > vmin + tol || vb < vmax - tol) {
        ks_srf_knmev(m, t, srf);
        srf->formv = 0;
    }
    if (srf->stype != 0 &&
        std::fabs(uv0[0] - uv1[0]) + std::fabs(uv0[1] - uv1[1]) <= 100.0 * tol)
        srf->stype = 0;
    ks__srf_box_stale(srf);
    // What is left may have lost or gained poles and closures.
    ks_set_poleuv(srf);
    ks_set_formuv(srf);
}

ks_surface *ks_srf_sub_uvbox(const double *uv0, const double *uv1, ks_surface *srf)
{
    const double tol = KS_tol_knot;
    if (!uv0 || !uv1 || !has_domain(srf) || !finite_box(uv0, uv1))
        return nullptr;
    if (uv1[0] < uv0[0] + tol || uv1[1] < uv0[1] + tol)
        return nullptr;
    const double umin = *srf->node0->u, vmin = *srf->node0->v;
    const double umax = *srf->noden->u, vmax = *srf->noden->v;
    const double ua = std::fmax(uv0[0], umin), va = std::fmax(uv0[1], vmin);
    const double ub = std::fmin(uv1[0], umax), vb = std::fmin(uv1[1], vmax);
    // A box that only grazes the domain leaves nothing to copy.
    if (ub < ua + tol || vb < va + tol)
        return nullptr;

    if (srf->noden->vprev && srf->noden->vprev->uprev)
        srf->node = srf->noden->vprev->uprev;
    ks_find_snode(ua, va, srf);
    ks_snode *low = srf->node;
    if (!low || !low->unext || !low->vnext)
        return nullptr;
    // A corner exactly on the far knot of its span starts the copy in the
    // next span, so that no span of length zero is clamped into the copy.
    if (ua >= *low->unext->u && low->unext->u != srf->noden->u)
        low = end_of_next_run(low, ks_grid_u);
    if (va >= *low->vnext->v && low->vnext->v != srf->noden->v)
        low = end_of_next_run(low, ks_grid_v);
    srf->node = low;
    ks_find_snode(ub, vb, srf);
    ks_snode *top = srf->node;
    if (!top || !top->unext || !top->vnext)
        return nullptr;
    // Likewise at the upper corner: a cut on the near knot of its span ends
    // the copy with the span before.
    if (ub <= *top->u && index_along(top, &ks_snode::uprev) > index_along(low, &ks_snode::uprev))
        top = previous_span(top, ks_grid_u);
    if (vb <= *top->v && index_along(top, &ks_snode::vprev) > index_along(low, &ks_snode::vprev))
        top = previous_span(top, ks_grid_v);
    ks_snode *high = top->unext->vnext;
    if (!high)
        return nullptr;
    const int nsu = steps_to_pointer(low, &ks_snode::unext, &ks_snode::u, high->u);
    const int nsv = steps_to_pointer(low, &ks_snode::vnext, &ks_snode::v, high->v);
    srf->node = low;
    ks_surface *copy = ks_srf_sub_copy(nsu, nsv, srf);
    if (!copy)
        return nullptr;
    if (ua > umin + tol || ub < umax - tol) {
        ks_srf_knmeu(ua, ub, copy);
        copy->formu = 0;
    }
    if (va > vmin + tol || vb < vmax - tol) {
        ks_srf_knmev(va, vb, copy);
        copy->formv = 0;
    }
    ks_set_poleuv(copy);
    ks_set_formuv(copy);
    return copy;
}

void ks_srf_pln_rebld(ks_surface *srf, const double *uv0, const double *uv1)
{
    if (!uv0 || !uv1 || !has_domain(srf) || !finite_box(uv0, uv1))
        return;
    // Only a one-span bilinear polynomial patch has its plane and its
    // parametrisation in its four corners.
    if (srf->mu != 1 || srf->mv != 1 || srf->nu != 1 || srf->nv != 1 || srf->ratu ||
        srf->ratv || srf->dim < 3)
        return;
    if (ks_get_srf_type(srf) != KS_PLANE)
        return;
    if (uv1[0] - uv0[0] < KS_tol_dist || uv1[1] - uv0[1] < KS_tol_dist)
        return;
    ks_snode *n0 = srf->node0;
    ks_snode *a = n0->unext;
    ks_snode *b = n0->vnext;
    ks_snode *nn = srf->noden;
    if (!a || !b || !n0->Pw || !a->Pw || !b->Pw || !nn->Pw || !a->u || !b->v)
        return;
    const double u_a = *n0->u, u_b = *nn->u, v_a = *n0->v, v_b = *nn->v;
    if (!(u_b > u_a) || !(v_b > v_a))
        return;
    double du[3], dv[3], o[3];
    for (int k = 0; k < 3; ++k) {
        du[k] = (a->Pw[k] - n0->Pw[k]) / (u_b - u_a);
        dv[k] = (b->Pw[k] - n0->Pw[k]) / (v_b - v_a);
    }
    const double su = uv1[0] - uv0[0], sv = uv1[1] - uv0[1];
    for (int k = 0; k < 3; ++k) {
        o[k] = n0->Pw[k] + (uv0[0] - u_a) * du[k] + (uv0[1] - v_a) * dv[k];
        n0->Pw[k] = o[k];
        a->Pw[k] = o[k] + su * du[k];
        b->Pw[k] = o[k] + sv * dv[k];
        nn->Pw[k] = a->Pw[k] + sv * dv[k];
    }
    *n0->u = uv0[0];
    *n0->v = uv0[1];
    *nn->u = uv1[0];
    *nn->v = uv1[1];
    ks__srf_box_stale(srf);
    ks_sub_str_clr(&srf->sub);
}

} // extern "C"
