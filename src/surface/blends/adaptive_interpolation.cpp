/*
 * Fits a bicubic surface to caller-supplied functions by interpolating on a grid of parameter
 * lines and refining it where the surface misses. ks_srf_proc builds the grid from the starting
 * knots, then repeats: mark_lines selects lines, link_active threads them into chains,
 * ks_srf_bcub_intp_kn interpolates, refine adds midpoint lines and check_nodes compares. Node
 * states carry the outcome between passes: 4 is a miss, 3 awaits a check, 2 has passed and 1 is
 * interpolated. The chains live inside the line records, so the grid must outlive each
 * interpolation that reads them.
 */
#include "surface/blends/adaptive_interpolation.h"

#include <cmath>
#include <cstdint>

#include "eval/surface_eval.h"
#include "curve/fitting/cubic_interpolation.h"
#include "core/hooks.h"
#include "core/tolerance_predicates.h"
#include "object/model/generic.h"
#include "object/surface/surface_attributes.h"
#include "object/surface/surface_class.h"
#include "object/point/box.h"

namespace {

// Passed to ks_error when the result surface cannot be built.
constexpr int kAssembleRoutine = 4283;

// Our own failure codes beside the twist and solve codes.
constexpr int kBadArgs = -1;
constexpr int kNoMemory = -2;
constexpr int kNotFinite = -3;

bool finite3(const double *P, int dim)
{
    for (int k = 0; k < dim; ++k)
        if (!std::isfinite(P[k]))
            return false;
    return true;
}

// Counts no further than limit + 1, so a closed ring ends the walk as well: with limit 5, a chain
// of 9 answers 6. Callers ask whether the answer is at least what they need, so longer chains are
// accepted.
int chain_length(ks_cpoint *c, int limit)
{
    int n = 0;
    for (; c && n <= limit; c = c->next)
        ++n;
    return n;
}

// The pointer comes by value, so the caller's own variable keeps the old address and must be reset
// or abandoned. The size has to be the one used for the allocation.
void free_mem(void *p, size_t size)
{
    ks_dal_mem(&p, size);
}

// Unhooks a spline from any ring before it goes, so that its neighbours are
// never relinked through freed memory.
void free_lone(ks_spline **bs)
{
    if (!*bs)
        return;
    (*bs)->next = (*bs)->prev = *bs;
    ks_db_bs(bs);
}

// ---------------------------------------------------------- refinement grid

struct Grid {
    // Callbacks for the position, the u-partial, the v-partial and the mixed partial. The first is
    // sampled at each node, the next two at the ends of the lines and the last at the four
    // corners.
    ks_srf_proc_fn fP, fU, fV, fUV;
    void *data;
    double umin, umax, vmin, vmax;
    ks_srf_grid_node *origin = nullptr; // (umin, vmin)
    // Every line record made, for the release; lines know no order.
    ks_srf_grid_line **lines = nullptr;
    // Slots in use and slots allocated in lines.
    int nlines = 0, caplines = 0;
    // The builders answer false or null and leave the reason here for ks_srf_proc to pass on.
    int err = 0;
};

// Records the line for release_grid, growing the array by doubling: 16, 32, 64 and so on. On
// failure the old array stays intact and the line still belongs to the caller.
bool keep_line(Grid &g, ks_srf_grid_line *line)
{
    if (g.nlines == g.caplines) {
        // Doubled in 64 bits, so the size test below sees the true value and not an overflowed
        // one.
        const int64_t cap = g.caplines ? 2 * static_cast<int64_t>(g.caplines) : 16;
        if (cap > INT32_MAX / static_cast<int64_t>(sizeof(void *)))
            return false;
        auto **grown = static_cast<ks_srf_grid_line **>(ks_al_mem(cap * sizeof(void *)));
        if (!grown)
            return false;
        for (int i = 0; i < g.nlines; ++i)
            grown[i] = g.lines[i];
        if (g.lines)
            free_mem(g.lines, g.caplines * sizeof(void *));
        g.lines = grown;
        g.caplines = static_cast<int>(cap);
    }
    g.lines[g.nlines++] = line;
    return true;
}

// The chain cells point into the record itself: end0 and end1 at the end derivatives, value at the
// parameter. A record therefore must stay at its address, which holds because the growing array
// stores pointers and not records.
ks_srf_grid_line *new_line(Grid &g, double t)
{
    auto *line = static_cast<ks_srf_grid_line *>(ks_al_mem(sizeof(ks_srf_grid_line)));
    if (!line)
        return nullptr;
    *line = ks_srf_grid_line{};
    line->t = t;
    line->end0.P = line->D0;
    line->end1.P = line->D1;
    line->value.P = &line->t;
    // A line that is not recorded would be missed by release_grid, so it is freed here.
    if (!keep_line(g, line)) {
        free_mem(line, sizeof(ks_srf_grid_line));
        return nullptr;
    }
    return line;
}

// Samples the position once, at the crossing of the two lines; later checks and interpolations
// reuse the stored point. Linking the node to its neighbours is left to the caller.
ks_srf_grid_node *new_node(Grid &g, ks_srf_grid_line *ul, ks_srf_grid_line *vl, int state)
{
    auto *n = static_cast<ks_srf_grid_node *>(ks_al_mem(sizeof(ks_srf_grid_node)));
    if (!n) {
        g.err = kNoMemory;
        return nullptr;
    }
    *n = ks_srf_grid_node{};
    n->uline = ul;
    n->vline = vl;
    n->state = state;
    g.fP(ul->t, vl->t, g.data, n->P);
    // The node is returned even so: the caller links it first and then sees g.err, which lets
    // release_grid reach it.
    if (!finite3(n->P, 3))
        g.err = kNotFinite;
    return n;
}

void release_grid(Grid &g)
{
    // Rows from the origin, each along unext.
    ks_srf_grid_node *row = g.origin;
    while (row) {
        // Read before the row is freed, since the way up runs through its first node.
        ks_srf_grid_node *up = row->vnext;
        for (ks_srf_grid_node *n = row; n;) {
            ks_srf_grid_node *next = n->unext;
            free_mem(n, sizeof(ks_srf_grid_node));
            n = next;
        }
        row = up;
    }
    g.origin = nullptr;
    // A line is shared by the nodes along it, so lines are freed from the array and not through
    // the nodes.
    for (int i = 0; i < g.nlines; ++i)
        free_mem(g.lines[i], sizeof(ks_srf_grid_line));
    if (g.lines)
        free_mem(g.lines, g.caplines * sizeof(void *));
    g.lines = nullptr;
    g.nlines = g.caplines = 0;
}

// A u-line at u right of the column through left (a node of the bottom
// row), one new node per row; the new nodes get state.  false on failure
// (g.err set); the nodes made so far stay linked and are released with the
// grid.
bool insert_uline(Grid &g, ks_srf_grid_node *left, double u, int state)
{
    ks_srf_grid_line *line = new_line(g, u);
    if (!line) {
        g.err = kNoMemory;
        return false;
    }
    // Cross derivatives at the two ends of the line; they become the sv0 and sv1 entries once the
    // line is flagged.
    g.fV(u, g.vmin, g.data, line->D0);
    g.fV(u, g.vmax, g.data, line->D1);
    if (!finite3(line->D0, 3) || !finite3(line->D1, 3)) {
        g.err = kNotFinite;
        return false;
    }
    ks_srf_grid_node *below = nullptr;
    // The new line gets a node in each row, flagged or not, which keeps the grid a full rectangle.
    // The walks from the origin and the pairing of active rows depend on that.
    for (ks_srf_grid_node *a = left; a; a = a->vnext) {
        ks_srf_grid_node *n = new_node(g, line, a->vline, state);
        if (!n)
            return false;
        n->uprev = a;
        n->unext = a->unext;
        if (a->unext)
            a->unext->uprev = n;
        a->unext = n;
        n->vprev = below;
        if (below)
            below->vnext = n;
        below = n;
        // Tested after the links are set, so a node with a bad position is still released with the
        // grid.
        if (g.err)
            return false;
    }
    return true;
}

// A v-line at v above the row through low (a node of the left column).
bool insert_vline(Grid &g, ks_srf_grid_node *low, double v, int state)
{
    ks_srf_grid_line *line = new_line(g, v);
    if (!line) {
        g.err = kNoMemory;
        return false;
    }
    // The counterpart of insert_uline: here the ends lie at umin and umax, and the u-partials feed
    // su0 and su1.
    g.fU(g.umin, v, g.data, line->D0);
    g.fU(g.umax, v, g.data, line->D1);
    if (!finite3(line->D0, 3) || !finite3(line->D1, 3)) {
        g.err = kNotFinite;
        return false;
    }
    ks_srf_grid_node *leftn = nullptr;
    for (ks_srf_grid_node *a = low; a; a = a->unext) {
        ks_srf_grid_node *n = new_node(g, a->uline, line, state);
        if (!n)
            return false;
        n->vprev = a;
        n->vnext = a->vnext;
        if (a->vnext)
            a->vnext->vprev = n;
        a->vnext = n;
        n->uprev = leftn;
        if (leftn)
            leftn->unext = n;
        leftn = n;
        if (g.err)
            return false;
    }
    return true;
}

// Starts with the corner node, stacks the v-lines on that single column, then adds the u-lines to
// the right, each of which fills in the rows already there. Both knot chains must be non-empty and
// rising.
bool build_grid(Grid &g, ks_cpoint *uknots, ks_cpoint *vknots)
{
    ks_srf_grid_line *ul = new_line(g, uknots->P[0]);
    ks_srf_grid_line *vl = ul ? new_line(g, vknots->P[0]) : nullptr;
    if (!vl) {
        g.err = kNoMemory;
        return false;
    }
    g.fV(ul->t, g.vmin, g.data, ul->D0);
    g.fV(ul->t, g.vmax, g.data, ul->D1);
    g.fU(g.umin, vl->t, g.data, vl->D0);
    g.fU(g.umax, vl->t, g.data, vl->D1);
    if (!finite3(ul->D0, 3) || !finite3(ul->D1, 3) || !finite3(vl->D0, 3) ||
        !finite3(vl->D1, 3)) {
        g.err = kNotFinite;
        return false;
    }
    // Starting nodes are in state 4, so the first mark_lines flags the whole starting grid for
    // interpolation.
    g.origin = new_node(g, ul, vl, 4);
    if (!g.origin || g.err)
        return false;
    ks_srf_grid_node *last = g.origin;
    for (ks_cpoint *c = vknots->next; c; c = c->next) {
        if (!insert_vline(g, last, c->P[0], 4))
            return false;
        last = last->vnext;
    }
    last = g.origin;
    for (ks_cpoint *c = uknots->next; c; c = c->next) {
        if (!insert_uline(g, last, c->P[0], 4))
            return false;
        last = last->unext;
    }
    return true;
}

// Step a: flag lines from the nodes in state 4, then activate the crossings
// of flagged lines.
void mark_lines(Grid &g)
{
    // Flags are set here and not cleared again, so a line that has been interpolated stays in the
    // later passes.
    for (ks_srf_grid_node *row = g.origin; row; row = row->vnext)
        for (ks_srf_grid_node *n = row; n; n = n->unext) {
            if (n->state != 4)
                continue;
            // Misses stacked along v share one u-line, and flagging that line covers them
            // together; misses side by side along u share a v-line. A miss with no such neighbour
            // flags both of its lines, so it becomes an interpolated point itself.
            const bool vn = (n->vnext && n->vnext->state == 4) || (n->vprev && n->vprev->state == 4);
            const bool un = (n->unext && n->unext->state == 4) || (n->uprev && n->uprev->state == 4);
            if (vn)
                n->uline->flag = 1;
            if (un)
                n->vline->flag = 1;
            if (!vn && !un)
                n->uline->flag = n->vline->flag = 1;
        }
    // A second walk is needed because a flag may come from a node visited later, and because
    // changing states during the first walk would hide misses from their neighbours. A miss that
    // is not on a crossing returns to state 3 and is checked against the next surface.
    for (ks_srf_grid_node *row = g.origin; row; row = row->vnext)
        for (ks_srf_grid_node *n = row; n; n = n->unext) {
            if (n->uline->flag && n->vline->flag)
                n->state = 1;
            else if (n->state == 4)
                n->state = 3;
        }
}

// Step b: the active links and the chains of the flagged lines' cells.
// Answers the first active node; counts into *ni, *nj.
ks_srf_grid_node *link_active(Grid &g, int *ni, int *nj)
{
    ks_srf_grid_node *first = nullptr;
    ks_srf_grid_line *prevu = nullptr, *prevv = nullptr;
    *ni = *nj = 0;
    // The bottom row meets each u-line once, in rising u, so the chains come out in knot order.
    for (ks_srf_grid_node *n = g.origin; n; n = n->unext) {
        ks_srf_grid_line *l = n->uline;
        if (!l->flag)
            continue;
        // The cells are relinked in each pass, as newly flagged lines may fall between old ones.
        l->end0.prev = prevu ? &prevu->end0 : nullptr;
        l->end1.prev = prevu ? &prevu->end1 : nullptr;
        l->value.prev = prevu ? &prevu->value : nullptr;
        if (prevu) {
            prevu->end0.next = &l->end0;
            prevu->end1.next = &l->end1;
            prevu->value.next = &l->value;
        }
        l->end0.next = l->end1.next = l->value.next = nullptr;
        prevu = l;
        ++*ni;
    }
    // The left column does the same for the v-lines, in rising v.
    for (ks_srf_grid_node *n = g.origin; n; n = n->vnext) {
        ks_srf_grid_line *l = n->vline;
        if (!l->flag)
            continue;
        l->end0.prev = prevv ? &prevv->end0 : nullptr;
        l->end1.prev = prevv ? &prevv->end1 : nullptr;
        l->value.prev = prevv ? &prevv->value : nullptr;
        if (prevv) {
            prevv->end0.next = &l->end0;
            prevv->end1.next = &l->end1;
            prevv->value.next = &l->value;
        }
        l->end0.next = l->end1.next = l->value.next = nullptr;
        prevv = l;
        ++*nj;
    }
    // Nodes: each active row along u, the rows along v.
    ks_srf_grid_node *rowstart_prev = nullptr;
    for (ks_srf_grid_node *row = g.origin; row; row = row->vnext) {
        if (!row->vline->flag)
            continue;
        ks_srf_grid_node *prev = nullptr, *rowfirst = nullptr;
        for (ks_srf_grid_node *n = row; n; n = n->unext) {
            // Links of an earlier pass are cleared before the row is threaded again.
            n->anext_u = n->aprev_u = n->anext_v = n->aprev_v = nullptr;
            if (n->state != 1)
                continue;
            n->aprev_u = prev;
            if (prev)
                prev->anext_u = n;
            else
                rowfirst = n;
            prev = n;
        }
        if (!rowfirst)
            continue;
        if (!first)
            first = rowfirst;
        // Vertical active links: walk the previous active row in step.
        if (rowstart_prev) {
            // Flagged u-lines cross each flagged row, so the active rows have equal length and the
            // nth nodes of two rows lie on the same u-line.
            for (ks_srf_grid_node *a = rowstart_prev, *b = rowfirst; a && b;
                 a = a->anext_u, b = b->anext_u) {
                a->anext_v = b;
                b->aprev_v = a;
            }
        }
        rowstart_prev = rowfirst;
    }
    return first;
}

// Step d: new lines between neighbouring flagged lines, nodes in state 3.
bool refine(Grid &g)
{
    // A gap is halved only when both of its lines are flagged: 0 and 1 give 0.5. If 0.5 is flagged
    // in the next pass, 0.25 and 0.75 follow; if it is not, the gap is left alone.
    for (ks_srf_grid_node *n = g.origin; n && n->unext;) {
        // Taken before the insertion, which puts the new line between n and next; the walk then
        // steps over it.
        ks_srf_grid_node *next = n->unext;
        if (n->uline->flag && next->uline->flag) {
            if (!insert_uline(g, n, 0.5 * (n->uline->t + next->uline->t), 3))
                return false;
        }
        n = next;
    }
    // Runs after the u-lines, so the new rows also get nodes on the columns just added.
    for (ks_srf_grid_node *n = g.origin; n && n->vnext;) {
        ks_srf_grid_node *next = n->vnext;
        if (n->vline->flag && next->vline->flag) {
            if (!insert_vline(g, n, 0.5 * (n->vline->t + next->vline->t), 3))
                return false;
        }
        n = next;
    }
    return true;
}

// Step e: the checks.  Answers true when some node failed.
bool check_nodes(Grid &g, ks_surface *srf, double tol)
{
    bool failed = false;
    // Squared once, because the distance test works on squares.
    const double tol2 = tol * tol;
    for (ks_srf_grid_node *row = g.origin; row; row = row->vnext)
        for (ks_srf_grid_node *n = row; n; n = n->unext) {
            if (n->state != 3)
                continue;
            double S[3];
            // Surface and function are compared at the same (u, v), not at the nearest point. An
            // evaluation that fails counts as a miss.
            if (ks_eval_srf_0(n->uline->t, n->vline->t, srf, S) >= 0 &&
                ks_q_dist2(S, n->P, tol2, 3)) {
                n->state = 2;
            } else {
                n->state = 4;
                failed = true;
            }
        }
    return failed;
}

// Accepts two or more finite knots in strictly rising order. The negated comparison turns away
// equal knots and a next knot that is not a number.
bool rising_chain(ks_cpoint *c)
{
    if (!c || !c->next)
        return false;
    for (; c; c = c->next) {
        if (!c->P || !std::isfinite(c->P[0]))
            return false;
        if (c->next && (!c->next->P || !(c->next->P[0] > c->P[0])))
            return false;
    }
    return true;
}

} // namespace

extern "C" {

// Cubic through n points with end derivatives T0 and T1. A null *bs gets a new spline that takes
// its knots from the chain; a given one must have the same shape, keeps its own knots and only has
// its coefficients replaced, which lets the surface routine refit one column spline again and
// again.
void ks_bs_cub_intp_kn(ks_spline **bs, ks_cpoint *knots, int n, ks_cpoint *points,
                       const double *T0, const double *T1, int dim, int *err)
{
    if (!err)
        return;
    *err = 0;
    if (!bs || !knots || !points || !T0 || !T1 || n < 2 || dim < 1 ||
        chain_length(knots, n) < n || chain_length(points, n) < n) {
        *err = kBadArgs;
        return;
    }
    bool made = false;
    if (!*bs) {
        *bs = ks_bld_bs_kn(dim, nullptr, nullptr, 0, 3, n - 1, 0, 0, 1);
        if (!*bs) {
            *err = kNoMemory;
            return;
        }
        made = true;
        ks_cpoint *k = knots;
        // The chain holds distinct knots, one for each of the n segment ends from node0 to noden.
        for (ks_cnode *c = (*bs)->node0; k && c != (*bs)->noden->next; c = c->next, k = k->next)
            *c->t = k->P[0];
    } else if ((*bs)->m != 3 || (*bs)->n != n - 1 || (*bs)->dim != dim || (*bs)->rat) {
        *err = kBadArgs;
        return;
    }
    ks_spline *s = *bs;
    ks_cpoint *last = points;
    for (int i = 1; i < n; ++i)
        last = last->next;
    // The end points and end derivatives fix two coefficients at each end. With n = 2 these four
    // are the whole cubic and there is nothing to solve.
    ks_set_cub_end_coef(s, points->P, T0, last->P, T1);
    if (n > 2) {
        s->node = s->node0;
        int e = 0;
        ks_set_cub_int_coef_soe(s, n - 2, points->next, 1, 1, &e);
        s->node = s->node0;
        if (e) {
            *err = e;
            // A spline passed in stays with the caller, even after a failed solve.
            if (made)
                free_lone(bs);
            return;
        }
    }
    // The coefficients have changed, so a box kept from earlier ones would no longer fit.
    ks_boxdel(reinterpret_cast<ks_ob *>(s));
}

// Copies the first n points of an active row into a chain, following the links set by link_active.
// A chain passed in is overwritten and returned, so one allocation can serve all rows.
ks_cpoint *ks_cpt_spt_row(ks_srf_grid_node *node, ks_cpoint *cpt, int n, int dim)
{
    if (!node || n < 1 || dim < 1 || dim > 3)
        return nullptr;
    if (!cpt) {
        cpt = ks_bld_cpts(nullptr, nullptr, n, dim);
        if (!cpt)
            return nullptr;
    }
    ks_cpoint *c = cpt;
    for (int i = 0; i < n && node && c; ++i, node = node->anext_u, c = c->next)
        for (int k = 0; k < dim; ++k)
            c->P[k] = node->P[k];
    return cpt;
}

// Collects one control point from each of n splines, taken at the spline's current node, or at its
// first when none is set. The caller moves the current nodes on between calls.
ks_cpoint *ks_cpt_bsl_col(ks_spline *bs, ks_cpoint *cpt, int n)
{
    if (!bs || n < 1 || bs->dim < 1)
        return nullptr;
    const int dim = bs->dim;
    if (!cpt) {
        cpt = ks_bld_cpts(nullptr, nullptr, n, dim);
        if (!cpt)
            return nullptr;
    }
    ks_cpoint *c = cpt;
    ks_spline *s = bs;
    for (int i = 0; i < n && s && c; ++i, s = s->next, c = c->next) {
        const ks_cnode *node = s->node ? s->node : s->node0;
        if (node && node->Pw)
            for (int k = 0; k < dim && k < s->dim; ++k)
                c->P[k] = node->Pw[k];
    }
    return cpt;
}

// Copies the control points into one column of the surface net, going up vnext, and stops when
// either side runs out.
void ks_snd_bs(ks_spline *bs, ks_snode *snode)
{
    if (!bs || !snode)
        return;
    const int dimh = KS_BS_DIMH(bs);
    for (ks_cnode *c = bs->node0; c && c->Pw && snode && snode->Pw;
         c = c->next, snode = snode->vnext)
        for (int k = 0; k < dimh; ++k)
            snode->Pw[k] = c->Pw[k];
}

// Interpolates in two stages: a cubic in u through each row, then cubics in v through the matching
// control points of those rows. The v-partials along the bottom and top get cubics in u too, and
// their control points serve as end derivatives of the column cubics. T00 to T11 are the mixed
// partials, u end first, v end second.
ks_surface *ks_srf_bcub_intp_kn(ks_srf_grid_node *grid, ks_cpoint *su0, ks_cpoint *su1,
                                ks_cpoint *sv0, ks_cpoint *sv1, const double *T00,
                                const double *T10, const double *T01, const double *T11,
                                ks_cpoint *uknots, ks_cpoint *vknots, int dim, int *err)
{
    if (!err)
        return nullptr;
    *err = 0;
    // This limit keeps the count, which can reach limit + 1, within the int range.
    const int ni = chain_length(uknots, INT32_MAX - 1);
    const int nj = chain_length(vknots, INT32_MAX - 1);
    if (!grid || !T00 || !T10 || !T01 || !T11 || dim < 1 || dim > 3 || ni < 2 || nj < 2 ||
        chain_length(su0, nj) < nj || chain_length(su1, nj) < nj ||
        chain_length(sv0, ni) < ni || chain_length(sv1, ni) < ni) {
        *err = kBadArgs;
        return nullptr;
    }
    // The grid must hold nj active rows of ni nodes.
    {
        // The loops below follow these links without testing for null, so the shape is proved
        // first.
        int rows = 0;
        for (ks_srf_grid_node *r = grid; r; r = r->anext_v, ++rows) {
            int cols = 0;
            for (ks_srf_grid_node *c = r; c; c = c->anext_u)
                ++cols;
            if (cols < ni) {
                *err = kBadArgs;
                return nullptr;
            }
        }
        if (rows < nj) {
            *err = kBadArgs;
            return nullptr;
        }
    }
    const size_t rowbytes = static_cast<size_t>(nj) * sizeof(ks_spline *);
    auto **rows = static_cast<ks_spline **>(ks_al_mem(rowbytes));
    if (!rows) {
        *err = kNoMemory;
        return nullptr;
    }
    // Cleared so that the release at the end can pass over rows that were not fitted.
    for (int k = 0; k < nj; ++k)
        rows[k] = nullptr;
    ks_spline *bottom = nullptr, *top = nullptr, *col = nullptr;
    ks_cpoint *pts = nullptr, *colpts = nullptr;
    ks_surface *srf = nullptr;
    int e = 0;

    // Rows, rising v, and the bottom and top cubics of the v-partials.
    ks_srf_grid_node *r = grid;
    ks_cpoint *a0 = su0, *a1 = su1;
    for (int k = 0; k < nj && !e; ++k, r = r->anext_v, a0 = a0->next, a1 = a1->next) {
        // Kept apart from pts, so that a failure does not lose the chain that still has to be
        // freed.
        ks_cpoint *got = ks_cpt_spt_row(r, pts, ni, dim);
        if (!got) {
            e = kNoMemory;
            break;
        }
        pts = got;
        ks_bs_cub_intp_kn(&rows[k], uknots, ni, pts, a0->P, a1->P, dim, &e);
    }
    if (!e)
        ks_bs_cub_intp_kn(&bottom, uknots, ni, sv0, T00, T10, dim, &e);
    if (!e)
        ks_bs_cub_intp_kn(&top, uknots, ni, sv1, T01, T11, dim, &e);
    if (!e) {
        // A ring of the row cubics, so the column points are read in turn.
        for (int k = 0; k < nj; ++k) {
            rows[k]->next = rows[(k + 1) % nj];
            rows[k]->prev = rows[(k + nj - 1) % nj];
            // Each row starts at its first control point; the column loop moves them on together.
            rows[k]->node = rows[k]->node0;
        }
        bottom->node = bottom->node0;
        top->node = top->node0;
        ks_snode *column = nullptr;
        // Interpolating ni points and two end derivatives takes ni + 2 control points. With ni = 3
        // and nj = 2 there are 5 columns of 4 points each.
        for (int c = 0; c < ni + 2 && !e; ++c) {
            colpts = ks_cpt_bsl_col(rows[0], colpts, nj);
            if (!colpts) {
                e = kNoMemory;
                break;
            }
            // The first round builds col; later rounds refit it over the same knots.
            ks_bs_cub_intp_kn(&col, vknots, nj, colpts, bottom->node->Pw, top->node->Pw, dim, &e);
            if (e)
                break;
            // The surface needs a spline in each direction for its knots, and col exists only
            // after the first fit. Its control points are then overwritten column by column.
            if (c == 0) {
                srf = ks_bld_srf_uv_bs(dim, rows[0], col);
                if (!srf) {
                    // Separate from e, which gets its own code on the next line.
                    int he = 0;
                    ks_error(kAssembleRoutine, 1, KS_ERR_KIND_FAIL, 2, &he);
                    e = kNoMemory;
                    break;
                }
                column = srf->node0;
            }
            ks_snd_bs(col, column);
            column = column->unext;
            // Rows, bottom and top must advance in step, or a column would mix control points of
            // different index.
            for (int k = 0; k < nj; ++k)
                rows[k]->node = rows[k]->node->next;
            bottom->node = bottom->node->next;
            top->node = top->node->next;
        }
    }
    // Success and failure both pass through here, since the surface keeps none of these helpers.
    // free_lone first takes each row out of the ring.
    for (int k = 0; k < nj; ++k)
        free_lone(&rows[k]);
    free_mem(rows, rowbytes);
    free_lone(&bottom);
    free_lone(&top);
    free_lone(&col);
    ks_db_cpts(&pts, dim);
    ks_db_cpts(&colpts, dim);
    if (e) {
        if (srf)
            ks_db_srf(&srf);
        *err = e;
        return nullptr;
    }
    return srf;
}

// Refines until the new nodes lie within tol or the pass limit is reached; in the second case the
// last surface is returned without a check. *niter counts the interpolations, so maxit = 2 allows
// at most three and maxit = 0 exactly one. The caller owns the surface.
ks_surface *ks_srf_proc(ks_srf_proc_fn fP, ks_srf_proc_fn fU, ks_srf_proc_fn fV,
                        ks_srf_proc_fn fUV, ks_cpoint *uknots, ks_cpoint *vknots, void *data,
                        double tol, int maxit, int *niter, int *err)
{
    if (!err)
        return nullptr;
    *err = 0;
    if (!niter || !fP || !fU || !fV || !fUV || !rising_chain(uknots) || !rising_chain(vknots) ||
        !std::isfinite(tol) || tol < 0.0) {
        *err = kBadArgs;
        if (niter)
            *niter = 0;
        return nullptr;
    }
    *niter = 0;
    Grid g;
    g.fP = fP;
    g.fU = fU;
    g.fV = fV;
    g.fUV = fUV;
    g.data = data;
    g.umin = uknots->P[0];
    g.vmin = vknots->P[0];
    ks_cpoint *c = uknots;
    while (c->next)
        c = c->next;
    g.umax = c->P[0];
    c = vknots;
    while (c->next)
        c = c->next;
    g.vmax = c->P[0];

    ks_surface *result = nullptr;
    double T[4][3];
    // Corner order: bottom left, bottom right, top left, top right. It matches T00, T10, T01, T11
    // in the interpolation call.
    const double cu[4] = {g.umin, g.umax, g.umin, g.umax};
    const double cv[4] = {g.vmin, g.vmin, g.vmax, g.vmax};
    if (!build_grid(g, uknots, vknots))
        goto fail;
    for (int k = 0; k < 4; ++k) {
        // A non-zero code from this callback is handed to the caller unchanged.
        const int code = g.fUV(cu[k], cv[k], g.data, T[k]);
        if (code) {
            g.err = code;
            goto fail;
        }
        if (!finite3(T[k], 3)) {
            g.err = kNotFinite;
            goto fail;
        }
    }
    for (;;) {
        mark_lines(g);
        int ni = 0, nj = 0;
        ks_srf_grid_node *first = link_active(g, &ni, &nj);
        // The previous surface has served its check and is replaced in this pass.
        if (result)
            ks_db_srf(&result);
        ks_cpoint *su0 = nullptr, *su1 = nullptr, *sv0 = nullptr, *sv1 = nullptr;
        ks_cpoint *uk = nullptr, *vk = nullptr;
        // Finds the head of each chain: the first flagged line from the left supplies the
        // v-partials and the u knots, and the walk up the left column supplies the u-partials and
        // the v knots.
        for (ks_srf_grid_node *n = g.origin; n; n = n->unext)
            if (n->uline->flag && !sv0) {
                sv0 = &n->uline->end0;
                sv1 = &n->uline->end1;
                uk = &n->uline->value;
            }
        for (ks_srf_grid_node *n = g.origin; n; n = n->vnext)
            if (n->vline->flag && !su0) {
                su0 = &n->vline->end0;
                su1 = &n->vline->end1;
                vk = &n->vline->value;
            }
        int e = 0;
        result = ks_srf_bcub_intp_kn(first, su0, su1, sv0, sv1, T[0], T[1], T[2], T[3], uk, vk,
                                     3, &e);
        if (!result) {
            g.err = e ? e : kBadArgs;
            goto fail;
        }
        // Tested before counting and acted on after the surface is made, so even a limit of zero
        // or less gives a result.
        const bool stop = *niter >= maxit;
        ++*niter;
        if (stop)
            break;
        // Refining comes before checking because the midpoint nodes are the ones to be compared;
        // nodes already interpolated would tell nothing.
        if (!refine(g))
            goto fail;
        if (!check_nodes(g, result, tol))
            break;
    }
    // The surface no longer depends on the grid: its knots and control points were copied out of
    // the chains.
    release_grid(g);
    ks_boxdel(reinterpret_cast<ks_ob *>(result));
    if (!ks_box(reinterpret_cast<ks_ob *>(result))) {
        ks_db_srf(&result);
        *err = kNoMemory;
        return nullptr;
    }
    ks_set_formuv(result);
    return result;

fail:
    if (result)
        ks_db_srf(&result);
    // Reached with the grid partly or fully built; both cases are released through the origin and
    // the line array.
    release_grid(g);
    *err = g.err ? g.err : kBadArgs;
    return nullptr;
}

} // extern "C"
