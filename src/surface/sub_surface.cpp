#include "surface/sub_surface.h"

#include <cmath>

#include "eval/span_location.h"
#include "object/core/hooks.h"
#include "object/surface/surface_attributes.h"
#include "object/surface/surface_internal.h"
#include "object/core/tolerance.h"
#include "surface/knot_insertion.h"
#include "surface/surface_grid_internal.h"
#include "surface/surface_properties_internal.h"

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

} // namespace

extern "C" {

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
    ks__srf_drop_pro(srf);
}

void ks_srf_sub_trim(const double *uv0, const double *uv1, ks_surface *srf)
{
    const double tol = KS_tol_knot;
    if (!uv0 || !uv1 || !srf || !srf->node0 || !srf->noden || !srf->node0->u ||
        !srf->node0->v || !srf->noden->u || !srf->noden->v)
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

} // extern "C"
