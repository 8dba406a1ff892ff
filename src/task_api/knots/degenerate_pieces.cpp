// Degenerate pieces and knot removal at the task level.
#include "task_api/knots/degenerate_pieces.h"

#include <cmath>

#include "curve/editing/curve_merge.h"
#include "curve/forms/spline_compat.h"
#include "curve/editing/spline_extend.h"
#include "eval/knot_insertion.h"
#include "eval/spline_knots.h"
#include "core/tolerance.h"
#include "object/curve/curve_predicates.h"
#include "object/model/attributes.h"
#include "object/model/derived_data.h"
#include "object/model/generic.h"
#include "surface/knots/knot_insertion.h"
#include "surface/knots/knot_removal.h"
#include "task_api/knots/spline_queries.h"
#include "task_api/common/tolerances.h"

namespace {

// Euclidean coordinate i of a stored control point.
double coord(const ks_spline *bs, const double *Pw, int i)
{
    return bs->rat == -1 ? Pw[i] / Pw[bs->dim] : Pw[i];
}

// Grows the range [lo, hi] of coordinate i by the spline's control points.
void grow_range(const ks_spline *bs, int i, double &lo, double &hi)
{
    for (const ks_cnode *n = bs->node0; n && n->Pw; n = n->next) {
        const double x = coord(bs, n->Pw, i);
        if (x < lo)
            lo = x;
        if (x > hi)
            hi = x;
    }
}

// Whether the control-point box of the ring of count splines from first on
// (all of dimension dim) has a diagonal below the distance tolerance.  The
// box is taken one coordinate at a time, so any dimension needs no memory,
// and the scan stops as soon as the box is known to be too large.
bool box_below_tolerance(const ks_spline *first, int count, int dim)
{
    double sum = 0.0;
    for (int i = 0; i < dim; ++i) {
        double lo = HUGE_VAL, hi = -HUGE_VAL;
        const ks_spline *bs = first;
        for (int k = 0; bs && k < count; ++k, bs = bs->next) {
            grow_range(bs, i, lo, hi);
            if (bs->next == first)
                break;
        }
        if (hi >= lo)
            sum += (hi - lo) * (hi - lo);
        if (!(std::sqrt(sum) < KS_tol_dist))
            return false;
    }
    return true;
}

bool spline_degenerate(const ks_spline *bs)
{
    if (bs->dim < 1)
        return false;
    return box_below_tolerance(bs, 1, bs->dim);
}

bool curve_degenerate(const ks_curve *crv)
{
    if (!crv || !crv->bs0 || crv->dim < 1)
        return false;
    const ks_spline *bs = crv->bs0;
    for (int i = 0; bs && i < crv->nbs; ++i, bs = bs->next) {
        if (bs->dim != crv->dim)
            return false;
        if (bs->next == crv->bs0)
            break;
    }
    return box_below_tolerance(crv->bs0, crv->nbs, crv->dim);
}

// Stored control points coincide (Euclidean coordinates), squares against
// tol^2.
bool coincide(const ks_spline *bs, const double *P, const double *Q, double tol)
{
    double sum = 0.0;
    for (int i = 0; i < bs->dim; ++i) {
        const double d = coord(bs, P, i) - coord(bs, Q, i);
        sum += d * d;
    }
    return sum <= tol * tol;
}

bool coincide_with(const ks_spline *bs, const double *P, const double *E, double tol)
{
    double sum = 0.0;
    for (int i = 0; i < bs->dim; ++i) {
        const double d = coord(bs, P, i) - E[i];
        sum += d * d;
    }
    return sum <= tol * tol;
}

void changed(ks_spline *bs)
{
    ks_boxdel(bs);
    ks_sub_str_clr(&bs->sub);
}

ks_cnode *last_node(ks_spline *bs)
{
    ks_cnode *n = bs->noden;
    while (n && n->next)
        n = n->next;
    return n;
}

// Deletes the chain's last node (with its knot unless shared), moving the
// domain end back one node.
void drop_last_node(ks_spline *bs)
{
    ks_cnode *last = last_node(bs);
    if (bs->node == last || bs->node == bs->noden)
        bs->node = nullptr;
    bs->noden = bs->noden->prev;
    --bs->n;
    ks_db_cnd(&last, KS_BS_DIMH(bs));
}

// Gives every node after the domain end the end's knot, freeing the values
// left unused.
void share_end_knot(ks_spline *bs)
{
    double *f = bs->noden->t;
    for (ks_cnode *k = bs->noden->next; k; k = k->next) {
        double *old = k->t;
        if (old == f)
            continue;
        k->t = f;
        if (!(k->next && k->next->t == old)) {
            k->t = old;
            ks_cnode_db_t(k);
            k->t = f;
        }
    }
}

// Outcome of an end repair.
enum class EndRepair { None, Clamped, Rebuilt };

// Repairs a collapsed end span of the spline at its end.
EndRepair repair_end(ks_spline *bs, double tol)
{
    const int m = bs->m;
    if (m < 1 || bs->n < 1 || bs->dim > 64)
        return EndRepair::None;
    double E[64];
    ks_set_pt_soe_bs(bs, 1, E);
    // The last m control points must all sit on the end point.
    ks_cnode *last = last_node(bs);
    ks_cnode *w = last; // becomes the first of the last m
    for (int i = 0; i < m; ++i) {
        if (!w || !w->Pw || !coincide_with(bs, w->Pw, E, tol))
            return EndRepair::None;
        if (i + 1 < m)
            w = w->prev;
    }
    // Drop trailing point spans while the point before the window sits on
    // the end point too.
    for (;;) {
        ks_cnode *before = w->prev;
        if (!before || !before->Pw || before == bs->node0 || bs->n < 2 ||
            !coincide_with(bs, before->Pw, E, tol))
            break;
        drop_last_node(bs);
        w = before;
    }
    if (m == 1)
        return EndRepair::Clamped;
    if (bs->noden->prev && bs->noden->prev->t == bs->noden->t) {
        // An empty last span: take the trailing nodes of the multiple knot
        // off and clamp.
        while (bs->n > 1 && bs->noden->prev != bs->node0 && bs->noden->prev->t == bs->noden->t)
            drop_last_node(bs);
        ks_bs_mek(bs, 1);
        changed(bs);
        return EndRepair::Clamped;
    }
    // Rebuild the last span.  t(k) is the knot k nodes before the end node.
    share_end_knot(bs);
    const double f = *bs->noden->t;
    double t[64];
    ks_cnode *k = bs->noden;
    for (int i = 1; i <= m; ++i) {
        k = k ? k->prev : nullptr;
        if (!k || !k->t)
            return EndRepair::None;
        t[i] = *k->t;
    }
    double g = 1.0;
    for (int i = 2; i <= m; ++i)
        g *= f - t[i];
    const double h = std::pow(f - t[1], m - 1);
    if (!(g > 0.0) || !std::isfinite(h / g))
        return EndRepair::None;
    last = last_node(bs);
    const double *Pn = bs->noden->Pw, *Pp = bs->noden->prev->Pw;
    for (int i = 0; i < bs->dim; ++i)
        last->Pw[i] += (h / g) * (Pn[i] - Pp[i]);
    changed(bs);
    ks_bs_xtd_right(bs, 0.5 * (t[1] + f));
    last = last_node(bs);
    const double wt = bs->rat == -1 ? last->Pw[bs->dim] : 1.0;
    for (int i = 0; i < bs->dim; ++i)
        last->Pw[i] = E[i] * wt;
    changed(bs);
    return EndRepair::Rebuilt;
}

// Removes interior point spans bounded by a knot of full multiplicity,
// moving later knots down by the lengths removed.
void remove_point_spans(ks_spline *bs)
{
    const int m = bs->m, dimh = KS_BS_DIMH(bs);
    double total = 0.0;
    const double *seen = nullptr;
    ks_cnode *q = bs->node0;
    while (q && q != bs->noden) {
        if (q->t != seen) {
            *q->t -= total;
            seen = q->t;
        }
        ks_cnode *after = q->next;
        bool removed = false;
        if (after && after->t != q->t && after != bs->noden && ks_mlt_kn_bs(after) == m) {
            // The m + 1 control points of the span [t(q), t(q + 1)].
            bool point = true;
            const ks_cnode *r = q;
            for (int i = 0; i < m && point; ++i) {
                if (!r->next || !r->next->Pw || !r->Pw)
                    point = false;
                else
                    point = coincide(bs, r->Pw, r->next->Pw, KS_tol_dist);
                r = r->next;
            }
            // The run must end before the domain end, which stays.
            for (const ks_cnode *s = after; point && s != r->next; s = s->next)
                if (s == bs->noden)
                    point = false;
            if (point) {
                const double length = (*after->t - total) - *q->t;
                for (int i = 0; i < m; ++i) {
                    ks_cnode *victim = q->next;
                    if (bs->node == victim)
                        bs->node = nullptr;
                    ks_db_cnd(&victim, dimh);
                }
                bs->n -= m;
                total += length;
                removed = true;
                changed(bs);
            }
        }
        if (!removed)
            q = q->next;
    }
    // The domain end and the knots beyond it.
    for (ks_cnode *k = bs->noden; k && total != 0.0; k = k->next)
        if (k->t != seen) {
            *k->t -= total;
            seen = k->t;
        }
}

double knot_tol()
{
    double k = 0.0;
    KSI_getKnotTolerance(&k);
    return k;
}

double distance_tol()
{
    double d = 0.0;
    KSI_getDistanceTolerance(&d);
    return d;
}

// Gives node the knot value x, with a double of its own when it shares one
// with a neighbour whose value differs from x by more than tol.
void set_wrapped_knot(ks_cnode *node, double x, double tol)
{
    const bool shared = (node->prev && node->prev->t == node->t) || (node->next && node->next->t == node->t);
    if (shared && std::fabs(*node->t - x) > tol) {
        double *old = node->t;
        if (!ks_cnode_bld_t(node, x))
            node->t = old; // keeps the shared value the removal left
        return;
    }
    *node->t = x;
}

// Makes the control points past the end repeat those from the start and the
// knots beyond either end continue those at the other end, a period away.
void rewrap_periodic(ks_spline *bs, double tol)
{
    const int m = bs->m, n = bs->n, dimh = KS_BS_DIMH(bs);
    const double period = *bs->noden->t - *bs->node0->t;
    ks_cnode *src = bs->node0, *dst = bs->noden;
    for (int i = 0; i < m && src && dst && src->Pw && dst->Pw; ++i, src = src->next, dst = dst->next)
        for (int e = 0; e < dimh; ++e)
            dst->Pw[e] = src->Pw[e];
    src = bs->node0->next;
    dst = bs->noden->next;
    for (int i = 1; i < m && src && dst && i < n; ++i, src = src->next, dst = dst->next)
        set_wrapped_knot(dst, *src->t + period, tol);
    src = bs->noden->prev;
    dst = bs->node0->prev;
    for (int i = 1; i < m && src && dst && i < n; ++i, src = src->prev, dst = dst->prev)
        set_wrapped_knot(dst, *src->t - period, tol);
}

// An interior node whose knot lies within tol of x; null when none does.
ks_cnode *interior_node_at(ks_spline *bs, double x, double tol)
{
    for (ks_cnode *n = bs->node0 ? bs->node0->next : nullptr; n && n != bs->noden; n = n->next)
        if (n->t && std::fabs(*n->t - x) <= tol)
            return n;
    return nullptr;
}

// The distinct knots before and after the run holding node's knot; has_*
// false where the chain ends first.
struct Neighbours {
    double b = 0.0, d = 0.0;
    bool has_b = false, has_d = false;
};

Neighbours spline_neighbours(ks_cnode *node)
{
    Neighbours r;
    ks_cnode *p = node;
    while (p->prev && p->prev->t == node->t)
        p = p->prev;
    if (p->prev && p->prev->t) {
        r.b = *p->prev->t;
        r.has_b = true;
    }
    ks_cnode *q = node;
    while (q->next && q->next->t == node->t)
        q = q->next;
    if (q->next && q->next->t) {
        r.d = *q->next->t;
        r.has_d = true;
    }
    return r;
}

// The knots to insert around c for the type, left ones first.
int insertions(int type, double c, const Neighbours &nb, double *out)
{
    int count = 0;
    if (type == 1) {
        if (nb.has_b)
            out[count++] = 0.9 * c + 0.1 * nb.b;
        if (nb.has_d)
            out[count++] = 0.9 * c + 0.1 * nb.d;
    } else if (type == 2) {
        if (nb.has_b) {
            out[count++] = 0.78 * c + 0.22 * nb.b;
            out[count++] = 0.98 * c + 0.02 * nb.b;
        }
        if (nb.has_d) {
            out[count++] = 0.98 * c + 0.02 * nb.d;
            out[count++] = 0.78 * c + 0.22 * nb.d;
        }
    }
    return count;
}

// Surface nodes along one direction.
ks_snode *step(ks_snode *n, bool along_v) { return along_v ? n->vnext : n->unext; }
ks_snode *back(ks_snode *n, bool along_v) { return along_v ? n->vprev : n->uprev; }
double *knot(ks_snode *n, bool along_v) { return along_v ? n->v : n->u; }

// The first node of the first row (column) of the grid whose knot in the
// direction lies within tol of x, strictly inside the domain; null if none.
ks_snode *surface_run_start(ks_surface *srf, bool along_v, double x, double tol)
{
    ks_snode *n = srf->node0;
    if (!n)
        return nullptr;
    const double *start = knot(n, along_v), *end = knot(srf->noden, along_v);
    for (; n; n = step(n, along_v)) {
        const double *t = knot(n, along_v);
        if (t && t != start && t != end && std::fabs(*t - x) <= tol)
            return n;
        if (t == end)
            break;
    }
    return nullptr;
}

int remove_mult_snode(ks_surface *srf, int type, bool along_v)
{
    if (type < 0 || type > 2)
        return -1;
    if (!srf || !srf->node || !knot(srf->node, along_v))
        return 0;
    const double tol = knot_tol();
    ks_snode *cur = srf->node;
    const double c = *knot(cur, along_v);
    if (!std::isfinite(c))
        return 0;
    Neighbours nb;
    ks_snode *first = cur;
    while (back(first, along_v) && knot(back(first, along_v), along_v) &&
           std::fabs(*knot(back(first, along_v), along_v) - c) <= tol)
        first = back(first, along_v);
    if (back(cur, along_v) && back(first, along_v) && knot(back(first, along_v), along_v)) {
        nb.b = *knot(back(first, along_v), along_v);
        nb.has_b = true;
    }
    const int mult = KSI_knotMultiplicity(srf, c, along_v ? 1 : 0);
    ks_snode *after = first;
    for (int i = 0; i < mult && after; ++i)
        after = step(after, along_v);
    if (after && knot(after, along_v)) {
        nb.d = *knot(after, along_v);
        nb.has_d = true;
    }
    double ins[4];
    const int count = insertions(type, c, nb, ins);
    for (int i = 0; i < count; ++i)
        ks_srf_add_kn(ins[i], 1, srf, along_v ? 1 : 0, tol);
    for (int i = 1; i < mult; ++i) {
        ks_snode *run = surface_run_start(srf, along_v, c, tol);
        if (!run)
            break;
        srf->node = run;
        int err = 0;
        ks_srf_rem_kn(srf, along_v ? 1 : 0, -1, 0, &err);
        if (err)
            break;
    }
    return 0;
}

} // namespace

extern "C" {

int KSI_removeDegenerateSplines(ks_curve *curve)
{
    if (!curve || !curve->bs0 || curve->nbs < 2)
        return 0;
    int removed = 0;
    const int count = curve->nbs;
    ks_spline *bs = curve->bs0;
    for (int i = 0; i < count && bs; ++i) {
        ks_spline *next = bs->next;
        if (curve->nbs > 1 && spline_degenerate(bs)) {
            bs->prev->next = bs->next;
            bs->next->prev = bs->prev;
            if (curve->bs0 == bs)
                curve->bs0 = next;
            if (curve->bs == bs)
                curve->bs = next;
            bs->next = bs->prev = bs;
            ks_db_bs(&bs);
            --curve->nbs;
            ++removed;
        }
        bs = next;
    }
    if (removed) {
        ks_boxdel(curve);
        ks_set_form_crv_invalid(curve);
    }
    return removed;
}

int KSI_removeDegenerateCurves(ks_crvs_list *list)
{
    if (!list || !list->crvs0 || list->n < 2)
        return 0;
    int removed = 0;
    ks_crvs *cell = list->crvs0;
    while (cell) {
        ks_crvs *next = cell->next;
        if (list->n > 1 && curve_degenerate(cell->crv)) {
            if (cell->prev)
                cell->prev->next = cell->next;
            if (cell->next)
                cell->next->prev = cell->prev;
            if (list->crvs0 == cell)
                list->crvs0 = next;
            if (list->crvs == cell)
                list->crvs = next;
            cell->next = cell->prev = nullptr;
            ks_db_crvsl(&cell);
            --list->n;
            ++removed;
        }
        cell = next;
    }
    return removed;
}

int KSI_removeDegenerateSpans(ks_spline *spline)
{
    if (!spline || !spline->node0 || !spline->noden || spline->m < 1 || spline->n < 1 ||
        spline->dim < 1)
        return 0;
    remove_point_spans(spline);
    // Both ends are repaired: the start through a reversal of the spline
    // (its domain kept), the end repair and a reversal back.
    repair_end(spline, KS_tol_dist);
    if (ks_bs_dir_rev(spline) == 0) {
        repair_end(spline, KS_tol_dist);
        ks_bs_dir_rev(spline);
    }
    return 0;
}

int KSI_removeKnot(ks_spline *spline, ks_cnode *node, int mode)
{
    if (!spline || !node || !spline->node0 || !spline->noden)
        return 0;
    const double ktol = knot_tol(), dtol = distance_tol();
    if (node != spline->node) {
        ks_cnode *n = spline->node0;
        for (; n && n != node; n = n->next)
            if (n == spline->noden) {
                n = nullptr;
                break;
            }
        if (!n)
            return 0;
    }
    const bool periodic = spline->form == 2 || ks_q_bsp(spline, ktol, dtol) == 2;
    spline->node = node;
    if (!periodic)
        return ks_bs_rem_knot(spline, dtol, mode);
    if (!node->t)
        return 0;
    const double x = *node->t;
    // A knot at either end of the domain comes inside it by moving the
    // representation one span along the loop.
    int shifted = 0;
    if (node == spline->node0 || node == spline->noden) {
        shifted = node == spline->node0 ? -1 : 1;
        if (!(shifted < 0 ? ks_bsp_loop_left(spline) : ks_bsp_loop_right(spline)))
            return 0;
        ks_cnode *moved = interior_node_at(spline, x, ktol);
        if (!moved)
            moved = shifted < 0 ? spline->node0->next : spline->noden->prev;
        spline->node = moved;
    }
    const int r = ks_bs_rem_knot(spline, dtol, mode);
    if (r == 1 && mode != 0) {
        rewrap_periodic(spline, ktol);
        changed(spline);
    } else if (shifted) {
        // Nothing was removed: the spline goes back to the span it had.
        if (shifted < 0)
            ks_bsp_loop_right(spline);
        else
            ks_bsp_loop_left(spline);
        spline->node = node;
    }
    return r;
}

int KSI_removeMultCnode(ks_spline *spline, int type)
{
    if (type < 0 || type > 2)
        return -1;
    if (!spline || !spline->node || !spline->node->t || !spline->node0)
        return 0;
    const double tol = knot_tol() * 0.1;
    const double c = *spline->node->t;
    if (!std::isfinite(c))
        return 0;
    if (type == 0) {
        ks_bs_rem_knot(spline, tol, 2);
        ks_bs_rem_knot(spline, tol, 2);
        return 0;
    }
    double ins[4];
    const int count = insertions(type, c, spline_neighbours(spline->node), ins);
    for (int i = 0; i < count; ++i)
        ks_bs_add_knot(ins[i], 1, spline, tol);
    const int mult = KSI_knotMultiplicity(spline, c, 0);
    for (int i = 1; i < mult; ++i) {
        ks_cnode *n = interior_node_at(spline, c, tol);
        if (!n)
            break;
        spline->node = n;
        if (!ks_bs_rem_knot(spline, tol, 2))
            break;
    }
    return 0;
}

int KSI_removeMultSnodeU(ks_surface *surface, int type)
{
    return remove_mult_snode(surface, type, false);
}

int KSI_removeMultSnodeV(ks_surface *surface, int type)
{
    return remove_mult_snode(surface, type, true);
}

} // extern "C"
