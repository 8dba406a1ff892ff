/*
 * Answers questions about a surface's node grid: end multiplicity, closedness, periodicity,
 * collapsed sides, planarity and position on knot lines. The tests start at node0 or noden, follow
 * the node links and compare knots or control points, the latter mostly after conversion to
 * Euclidean coordinates. Sides are numbered 0 smallest v, 1 largest u, 2 largest v, 3 smallest u
 * throughout. Several tests build on others: closedness on full end multiplicity, pole position on
 * the collapsed-side test. The knot-line and point-closedness tests change the surface for a
 * moment and restore it before returning.
 */
#include "object/surface/surface_predicates.h"

#include <cmath>

#include "numerics/vector.h"
#include "object/point/box.h"
#include "object/parametric/parametric.h"
#include "core/scratch_internal.h"
#include "core/tolerance.h"
#include "core/tolerance_predicates.h"
#include "object/model/layer_operations.h"

namespace {

using Link = ks_snode *ks_snode::*;
using Knot = double *ks_snode::*;

bool has_corners(const ks_surface *s)
{
    // Callers dereference the corner knots without further checks, so this gate has to pass first;
    // it also catches a null surface.
    return s && s->node0 && s->noden && s->node0->u && s->node0->v && s->noden->u &&
           s->noden->v;
}

bool homogeneous(const ks_surface *s) { return s->ratu == -1 || s->ratv == -1; }
bool rational(const ks_surface *s) { return s->ratu != 0 || s->ratv != 0; }

// The Euclidean coordinates of a stored control point (dim of them).
void euclid(const ks_surface *s, const double *Pw, double *P)
{
    // A zero weight cannot be divided out, so such a point keeps its stored coordinates.
    const bool divide = homogeneous(s) && Pw[s->dim] != 0.0;
    for (int i = 0; i < s->dim; ++i)
        P[i] = divide ? Pw[i] / Pw[s->dim] : Pw[i];
}

ks_snode *walk_to_end(ks_snode *n, Link next)
{
    // Follows the link to the end of the grid, which can lie beyond noden: the control points
    // continue past the last domain node.
    while (n && n->*next)
        n = n->*next;
    return n;
}

// The first node of a side's boundary row (column) and the link along it.
bool side_row(const ks_surface *s, int side, ks_snode **first, Link *along)
{
    switch (side) {
    case 0:
        *first = s->node0;
        *along = &ks_snode::unext;
        break;
    case 1:
        *first = walk_to_end(s->node0, &ks_snode::unext);
        *along = &ks_snode::vnext;
        break;
    case 2:
        *first = walk_to_end(s->node0, &ks_snode::vnext);
        *along = &ks_snode::unext;
        break;
    case 3:
        *first = s->node0;
        *along = &ks_snode::vnext;
        break;
    // An unknown side leaves both outputs unset, so callers must test the result before using
    // them.
    default:
        return false;
    }
    return *first != nullptr;
}

// Do the pole flags mark this side as collapsed?
bool flagged(const ks_surface *s, int side)
{
    // A flag value of 1 marks the start side, 2 the end side and 3 both; polev governs sides 0 and
    // 2, poleu sides 1 and 3.
    const int f = (side == 0 || side == 2) ? s->polev : s->poleu;
    const bool start = side == 0 || side == 3;
    return f == 3 || (start ? f == 1 : f == 2);
}

// The diagonal of the surface's own box when that box is valid, else -1.
double box_diagonal(const ks_surface *s)
{
    const ks_mmbox *b = s->box;
    // A stale box (first minimum 1, first maximum -1) fails the last comparison. So does a box
    // without extent in its first coordinate, and callers then fall back to a fixed tolerance.
    if (!b || !b->min || !b->max || !(b->max[0] > b->min[0]))
        return -1.0;
    return std::sqrt(ks_v_dist2(b->min, b->max, s->dim));
}

int full_multiplicity(const ks_surface *s, int side)
{
    return (side == 0 || side == 2) ? s->mv : s->mu;
}

// Counts the nodes from n outwards, n included, that hold the very same knot pointer. Coincident
// knots are recognised by shared storage, not by value, so code that edits knots must keep them
// shared.
int run_from(const ks_snode *n, Link outwards, Knot knot)
{
    // n must not be null here, although the loop below copes with reaching the end of the chain.
    const double *t = n->*knot;
    int count = 0;
    for (; n && n->*knot == t; n = n->*outwards)
        ++count;
    return count;
}

int nonempty_spans(const ks_surface *s, int spans, Link along, Knot knot)
{
    if (!s)
        return 0;
    // A single span is taken as non-empty without looking at its knots.
    if (spans < 2)
        return spans;
    int count = 0;
    const ks_snode *n = s->node0;
    // A span is empty when both its nodes share one knot. Knots a, b, b, c over three spans give
    // a-b and b-c, so the count is 2.
    for (int i = 0; i < spans && n && n->*along; ++i, n = n->*along)
        if (n->*knot != (n->*along)->*knot)
            ++count;
    return count;
}

// Closedness across one direction: the two seam lines (first along `line`
// from a and from b) compared point by point.
int seam_closed(const ks_surface *s, ks_snode *a, ks_snode *b, Link line, int rat_line,
                double tol2)
{
    const int dim = s->dim;
    ks::scratch<> P(dim), Q(dim);
    if (!P || !Q)
        return 0;
    // The loop runs while either line has nodes, so lines of unequal length reach the check below
    // and count as open.
    for (ks_snode *x = a, *y = b; x || y; x = x->*line, y = y->*line) {
        if (!x || !y || !x->Pw || !y->Pw)
            return 0;
        euclid(s, x->Pw, P.get());
        euclid(s, y->Pw, Q.get());
        if (ks_v_dist2(P.get(), Q.get(), dim) > tol2)
            return 0;
    }
    // Only the rational flag of the seam's own direction calls for the weight comparison.
    if (rat_line == 0)
        return 1;
    // Weights along the two lines may differ by a constant factor, and cross-multiplying by the
    // first weights removes it. With wa = 1 and wb = 2, weights 3 and 6 give 2 * 3 - 1 * 6 = 0 and
    // match. The answer -2 means that the points agree but the weights are not proportional.
    const double wa = a->Pw[dim], wb = b->Pw[dim];
    for (ks_snode *x = a, *y = b; x && y; x = x->*line, y = y->*line)
        if (std::fabs(wb * x->Pw[dim] - wa * y->Pw[dim]) > 2.0 * wa * wb * tol2)
            return -2;
    return 1;
}

// No node of the degree - 1 beyond the end shares the end's knot.
bool end_unshared(const ks_snode *end, Link outwards, Knot knot, int degree)
{
    const ks_snode *n = end;
    // Looks at degree - 1 neighbours, so degree 1 passes at once. A chain that stops early has no
    // sharing node left and passes too.
    for (int k = 1; k < degree; ++k) {
        n = n->*outwards;
        if (!n)
            return true;
        if (n->*knot == end->*knot)
            return false;
    }
    return true;
}

int at_knot(double x, ks_surface *s, bool in_u)
{
    if (!has_corners(s))
        return 0;
    // The search leaves its result in s->node, so the caller's cursor is saved here and put back
    // once the span is read.
    ks_snode *cursor = s->node;
    // The search wants both parameters. The one not under test comes from the cursor, or from
    // node0 when the cursor has no such knot.
    const double other = cursor && (in_u ? cursor->v : cursor->u)
                             ? *(in_u ? cursor->v : cursor->u)
                             : *(in_u ? s->node0->v : s->node0->u);
    if (in_u)
        ks__layer_operations()->ks_find_snode(x, other, s);
    else
        ks__layer_operations()->ks_find_snode(other, x, s);
    ks_snode *span = s->node;
    s->node = cursor;
    const Link next = in_u ? &ks_snode::unext : &ks_snode::vnext;
    const Knot knot = in_u ? &ks_snode::u : &ks_snode::v;
    if (!span || !(span->*next) || !(span->*knot) || !((span->*next)->*knot))
        return 0;
    const double r = *(span->*knot), t = *((span->*next)->*knot);
    const bool first = span->*knot == s->node0->*knot;
    const bool last = (span->*next)->*knot == s->noden->*knot;
    // The differences in the final test are signed, so parameters outside the domain must be
    // turned away first. For a first span from 0 to 1 and x = -5, x - r is -5, which would
    // otherwise pass as being at the knot.
    if ((first && x < r - KS_tol_knot) || (last && x > t + KS_tol_knot))
        return 0;
    return (x - r < KS_tol_knot || t - x < KS_tol_knot) ? 1 : 0;
}

// Periodic control data across the direction of `along` (u for unext):
// every line of control points from node0 across the other direction
// repeats itself one period further, with matching knot offsets.
bool periodic_rows(const ks_surface *s, Link along, Link back, Link across, Knot knot,
                   int degree, int spans, int coords, double knot_tol, double d2)
{
    for (ks_snode *row = s->node0; row; row = row->*across) {
        // Finds the node one period on, spans steps along the row; its control point must repeat
        // the row's first one.
        ks_snode *far = row;
        for (int i = 0; i < spans && far; ++i)
            far = far->*along;
        if (!far || !row->Pw || !far->Pw || !(row->*knot) || !(far->*knot))
            return false;
        // Stored coordinates are compared directly, weight included when coords counts it, with no
        // division.
        if (ks_v_dist2(row->Pw, far->Pw, coords) > d2)
            return false;
        const double u0 = *(row->*knot), un = *(far->*knot);
        ks_snode *fn = far, *f0 = row, *b0 = row, *bn = far;
        // The other degree - 1 repeats: forward neighbours must match in knot offset and control
        // point, backward ones in knot offset only, so they need no control point. With knots 0, 1
        // at the start and 4, 5 one period on, both offsets are 1 and agree.
        for (int k = 1; k < degree; ++k) {
            fn = fn->*along;
            f0 = f0->*along;
            b0 = b0->*back;
            bn = bn->*back;
            if (!fn || !f0 || !b0 || !bn || !(fn->*knot) || !(f0->*knot) || !(b0->*knot) ||
                !(bn->*knot) || !fn->Pw || !f0->Pw)
                return false;
            if (std::fabs((*(fn->*knot) - un) - (*(f0->*knot) - u0)) > knot_tol)
                return false;
            if (std::fabs((*(b0->*knot) - u0) - (*(bn->*knot) - un)) > knot_tol)
                return false;
            if (ks_v_dist2(fn->Pw, f0->Pw, coords) > d2)
                return false;
        }
    }
    return true;
}

// Closed across one direction: the surface's points at both ends of that
// direction agree at every knot of the other direction.  The form of the
// direction is opened for the duration so the ends are not wrapped.
int closed_by_points(ks_surface *s, bool in_u, const double *dom, double dist_tol)
{
    const int dim = s->dim;
    ks::scratch<> A(dim), B(dim);
    if (!A || !B)
        return 0;
    // With the form left closed or periodic, a parameter at the far end could be shifted back to
    // the start and every surface would seem closed. From here on, failures must break rather than
    // return, so that the saved form is restored.
    int *form = in_u ? &s->formu : &s->formv;
    const int saved = *form;
    *form = 0;
    int answer = 1;
    // One knot line more than there are spans in the other direction, so both ends of that
    // direction are sampled.
    const int count = (in_u ? s->nv : s->nu) + 1;
    const ks_snode *n = s->node0;
    for (int i = 0; i < count && answer; ++i, n = n ? (in_u ? n->vnext : n->unext) : nullptr) {
        const double *k = n ? (in_u ? n->v : n->u) : nullptr;
        if (!k) {
            answer = 0;
            break;
        }
        // dom holds the smallest u, smallest v, largest u and largest v, in that order.
        const int r0 = in_u ? ks_eval2_0(dom[0], *k, s, A.get())
                            : ks_eval2_0(*k, dom[1], s, A.get());
        const int r1 = in_u ? ks_eval2_0(dom[2], *k, s, B.get())
                            : ks_eval2_0(*k, dom[3], s, B.get());
        if (r0 < 0 || r1 < 0) {
            answer = 0;
            break;
        }
        // A zero tolerance goes to the vector equality test instead of a distance bound of zero.
        const bool same = dist_tol == 0.0 ? ks_q_V_equal(A.get(), B.get(), dim) != 0
                                          : ks_q_dist2(A.get(), B.get(), dist_tol * dist_tol,
                                                       dim) != 0;
        if (!same)
            answer = 0;
    }
    *form = saved;
    return answer;
}

} // namespace

extern "C" {

int ks_n_spu_in_srf(const ks_surface *srf)
{
    return srf ? nonempty_spans(srf, srf->nu, &ks_snode::unext, &ks_snode::u) : 0;
}

int ks_n_spv_in_srf(const ks_surface *srf)
{
    return srf ? nonempty_spans(srf, srf->nv, &ks_snode::vnext, &ks_snode::v) : 0;
}

int ks_srf_mek_mult(const ks_surface *srf, int side)
{
    if (!has_corners(srf))
        return 0;
    // Start sides count from node0 and end sides from noden, both away from the domain.
    switch (side) {
    case 0:
        return run_from(srf->node0, &ks_snode::vprev, &ks_snode::v);
    case 1:
        return run_from(srf->noden, &ks_snode::unext, &ks_snode::u);
    case 2:
        return run_from(srf->noden, &ks_snode::vnext, &ks_snode::v);
    case 3:
        return run_from(srf->node0, &ks_snode::uprev, &ks_snode::u);
    default:
        return 0;
    }
}

// Tells whether both u ends carry the full multiplicity mu, the end node counted. For mu = 3 the
// end node and two nodes beyond it must share one knot; for mu of 1 or less the end node alone is
// enough.
int ks_q_srf_mek_u(const ks_surface *srf)
{
    if (!has_corners(srf))
        return 0;
    if (srf->mu <= 1)
        return 1;
    return ks_srf_mek_mult(srf, 3) >= srf->mu && ks_srf_mek_mult(srf, 1) >= srf->mu ? 1 : 0;
}

int ks_q_srf_mek_v(const ks_surface *srf)
{
    if (!has_corners(srf))
        return 0;
    if (srf->mv <= 1)
        return 1;
    return ks_srf_mek_mult(srf, 0) >= srf->mv && ks_srf_mek_mult(srf, 2) >= srf->mv ? 1 : 0;
}

// Gives 1 for closed, 0 for open, -1 when the u ends lack full multiplicity and -2 when only the
// weights disagree. Without full multiplicity the outer control points do not lie on the surface's
// edges, so comparing them would prove nothing. tol2 is a squared distance.
int ks_q_srf_clsd_u_eps(const ks_surface *srf, double tol2)
{
    if (!ks_q_srf_mek_u(srf))
        return -1;
    ks_snode *a = srf->node0;
    ks_snode *b = walk_to_end(srf->node0, &ks_snode::unext);
    return seam_closed(srf, a, b, &ks_snode::vnext, srf->ratv, tol2);
}

int ks_q_srf_clsd_v_eps(const ks_surface *srf, double tol2)
{
    if (!ks_q_srf_mek_v(srf))
        return -1;
    ks_snode *a = srf->node0;
    ks_snode *b = walk_to_end(srf->node0, &ks_snode::vnext);
    return seam_closed(srf, a, b, &ks_snode::unext, srf->ratu, tol2);
}

// Folds the weight mismatch -2 into -1, so a caller cannot tell it from missing end multiplicity.
int ks_q_srf_clsd_u(const ks_surface *srf)
{
    const int r = ks_q_srf_clsd_u_eps(srf, KS_tol_dist2);
    return r == -2 ? -1 : r;
}

int ks_q_srf_clsd_v(const ks_surface *srf)
{
    const int r = ks_q_srf_clsd_v_eps(srf, KS_tol_dist2);
    return r == -2 ? -1 : r;
}

// The form must already say periodic (2); the knots then have to confirm it, with no repeated knot
// at either end.
int ks_q_srf_u_per(const ks_surface *srf)
{
    if (!has_corners(srf) || srf->formu != 2)
        return 0;
    return end_unshared(srf->node0, &ks_snode::uprev, &ks_snode::u, srf->mu) &&
                   end_unshared(srf->noden, &ks_snode::unext, &ks_snode::u, srf->mu)
               ? 1
               : 0;
}

int ks_q_srf_v_per(const ks_surface *srf)
{
    if (!has_corners(srf) || srf->formv != 2)
        return 0;
    return end_unshared(srf->node0, &ks_snode::vprev, &ks_snode::v, srf->mv) &&
                   end_unshared(srf->noden, &ks_snode::vnext, &ks_snode::v, srf->mv)
               ? 1
               : 0;
}

int ks_q_srf_sing(const ks_surface *srf, int side)
{
    if (!has_corners(srf) || side < 0 || side > 3)
        return 0;
    // Once either pole flag is set the flags alone decide, for all four sides, and the geometry is
    // not consulted.
    if (srf->poleu || srf->polev)
        return flagged(srf, side) ? 1 : 0;
    if (ks_srf_mek_mult(srf, side) < full_multiplicity(srf, side))
        return 0;
    const double diag = box_diagonal(srf);
    // The tolerance is squared, so the length allowed is the diagonal times the square root of
    // KS_tol_mach. That is a different scale from ks_q_srf_sing_e, which multiplies the diagonal
    // itself.
    const double t2 = diag >= 0.0 ? diag * diag * KS_tol_mach : KS_tol_dist2;
    ks_snode *first;
    Link along;
    if (!side_row(srf, side, &first, &along) || !first->Pw)
        return 0;
    const int dim = srf->dim;
    ks::scratch<> P0(dim), P(dim);
    if (!P0 || !P)
        return 0;
    euclid(srf, first->Pw, P0.get());
    // Each point is measured against the first one, not its neighbour, so small steps cannot add
    // up unnoticed along the side.
    for (ks_snode *n = first->*along; n; n = n->*along) {
        if (!n->Pw)
            return 0;
        euclid(srf, n->Pw, P.get());
        if (ks_v_dist2(P.get(), P0.get(), dim) > t2)
            return 0;
    }
    return 1;
}

// Looks for a local degeneracy on a side not flagged as a pole: a vanishing weight or two
// neighbouring control points that pass ks_q_dist at eps. A flagged side gives 0 here, whereas
// ks_q_srf_sing_crnr gives 1 for it.
int ks_q_srf_sing_eps(const ks_surface *srf, int side, double eps)
{
    if (!has_corners(srf) || side < 0 || side > 3 || flagged(srf, side))
        return 0;
    ks_snode *first;
    Link along;
    if (!side_row(srf, side, &first, &along))
        return 0;
    const int dim = srf->dim;
    ks::scratch<> A(dim), B(dim);
    if (!A || !B)
        return 0;
    double *prev = A.get(), *cur = B.get();
    bool started = false;
    for (ks_snode *n = first; n; n = n->*along) {
        if (!n->Pw)
            return 0;
        // Written as a negation so that a weight that is not a number also counts as degenerate.
        if (rational(srf) && !(std::fabs(n->Pw[dim]) > KS_tol_mach))
            return 1;
        euclid(srf, n->Pw, cur);
        if (started && ks_q_dist(prev, cur, eps, dim))
            return 1;
        // Exchanging the buffers keeps the current point as the next predecessor without
        // converting it again.
        double *swap = prev;
        prev = cur;
        cur = swap;
        started = true;
    }
    return 0;
}

int ks_q_srf_sing_e(const ks_surface *srf, int side)
{
    if (!srf)
        return 0;
    const double diag = box_diagonal(srf);
    return ks_q_srf_sing_eps(srf, side, diag >= 0.0 ? diag * KS_tol_mach : KS_tol_dist);
}

// Tests only the first and last legs of the side's control polygon, since these set the edge
// direction at the two corners. A short leg in the middle goes unnoticed.
int ks_q_srf_sing_crnr(const ks_surface *srf, int side)
{
    if (!has_corners(srf) || side < 0 || side > 3)
        return 0;
    if (flagged(srf, side))
        return 1;
    if (ks_srf_mek_mult(srf, side) < full_multiplicity(srf, side))
        return 0;
    const double diag = box_diagonal(srf);
    const double x = diag >= 0.0 ? diag * KS_tol_mach : KS_tol_dist;
    ks_snode *first;
    Link along;
    if (!side_row(srf, side, &first, &along))
        return 0;
    ks_snode *second = first->*along;
    if (!second)
        return 0;
    ks_snode *last = walk_to_end(first, along);
    ks_snode *before = nullptr;
    // Leaves before at the node preceding last. With just two nodes on the side, both legs are the
    // same one.
    for (ks_snode *n = first; n && n != last; n = n->*along)
        before = n;
    if (!first->Pw || !second->Pw || !last->Pw || !before || !before->Pw)
        return 0;
    const int dim = srf->dim;
    ks::scratch<> A(dim), B(dim);
    if (!A || !B)
        return 0;
    euclid(srf, first->Pw, A.get());
    euclid(srf, second->Pw, B.get());
    if (ks_q_dist(A.get(), B.get(), x, dim))
        return 1;
    euclid(srf, before->Pw, A.get());
    euclid(srf, last->Pw, B.get());
    return ks_q_dist(A.get(), B.get(), x, dim);
}

// Returns the collapsed side on which (u, v) lies, or -1. Sides are tried in order, so at the
// corner of collapsed sides 0 and 3 the answer is 0.
int ks_q_srf_sing_uv(const ks_surface *srf, double u, double v)
{
    if (!has_corners(srf))
        return -1;
    const double umin = *srf->node0->u, vmin = *srf->node0->v;
    const double umax = *srf->noden->u, vmax = *srf->noden->v;
    // The margin scales with the domain, so the test does not depend on how the surface is
    // parametrised.
    const double hu = (umax - umin) * KS_tol_mach10;
    const double hv = (vmax - vmin) * KS_tol_mach10;
    if (std::fabs(v - vmin) <= hv && ks_q_srf_sing(srf, 0))
        return 0;
    if (std::fabs(u - umax) <= hu && ks_q_srf_sing(srf, 1))
        return 1;
    if (std::fabs(v - vmax) <= hv && ks_q_srf_sing(srf, 2))
        return 2;
    if (std::fabs(u - umin) <= hu && ks_q_srf_sing(srf, 3))
        return 3;
    return -1;
}

// The surface is not const because the search moves its cursor, which is restored before the
// return.
int ks_q_srf_at_knotu(double u, ks_surface *srf) { return at_knot(u, srf, true); }

int ks_q_srf_at_knotv(double v, ks_surface *srf) { return at_knot(v, srf, false); }

// Bounds are inclusive and exact: there is no tolerance, and closed directions are not wrapped.
int ks_q_srf_uv_act(const ks_surface *srf, double u, double v)
{
    if (!has_corners(srf))
        return 0;
    return *srf->node0->u <= u && u <= *srf->noden->u && *srf->node0->v <= v &&
                   v <= *srf->noden->v
               ? 1
               : 0;
}

int ks_q_srf_at_pole(const ks_surface *srf, double u, double v)
{
    if (!srf || (!srf->poleu && !srf->polev))
        return 0;
    // Encodes the side as a signed pole: negative for the v ends and positive for the u ends, with
    // magnitude 1 at the start and 2 at the end.
    switch (ks_q_srf_sing_uv(srf, u, v)) {
    case 0:
        return -1;
    case 1:
        return 2;
    case 2:
        return -2;
    case 3:
        return 1;
    default:
        return 0;
    }
}

// Compares opposite sides of the quadrilateral formed by the first two by two control points at
// node0. Only the first three coordinates count, and further control points are not looked at.
int ks_q_pln_prll(const ks_surface *srf)
{
    if (!srf || !srf->node0 || srf->dim < 3)
        return 0;
    const ks_snode *n00 = srf->node0;
    const ks_snode *n10 = n00->unext;
    const ks_snode *n01 = n00->vnext;
    const ks_snode *n11 = n10 ? n10->vnext : nullptr;
    if (!n10 || !n01 || !n11 || !n00->Pw || !n10->Pw || !n01->Pw || !n11->Pw)
        return 0;
    ks::scratch<> P00(srf->dim), P10(srf->dim), P01(srf->dim), P11(srf->dim);
    if (!P00 || !P10 || !P01 || !P11)
        return 0;
    euclid(srf, n00->Pw, P00.get());
    euclid(srf, n10->Pw, P10.get());
    euclid(srf, n01->Pw, P01.get());
    euclid(srf, n11->Pw, P11.get());
    // These are differences of squared lengths: opposite sides of lengths 2 and 2 give 4 - 4 = 0.
    const double a = ks_v_dist2(P10.get(), P00.get(), 3) - ks_v_dist2(P11.get(), P01.get(), 3);
    const double b = ks_v_dist2(P01.get(), P00.get(), 3) - ks_v_dist2(P11.get(), P10.get(), 3);
    return std::fabs(a) <= KS_tol_dist && std::fabs(b) <= KS_tol_dist ? 1 : 0;
}

// Tests every control point against the plane through Q with normal N. With positive weights the
// surface stays within the convex hull of its control points, so their bound holds for the surface
// too. tol is a true distance only when N has unit length.
int ks_q_srf_on_pln(ks_surface *srf, double tol, const double *Q, const double *N)
{
    if (!srf || !srf->node0 || srf->dim < 1 || ks__layer_operations()->ks_q_srf_prc(srf))
        return 0;
    const int dim = srf->dim;
    ks::scratch<> P(dim);
    if (!P)
        return 0;
    for (ks_snode *row = srf->node0; row; row = row->vnext) {
        for (ks_snode *n = row; n; n = n->unext) {
            if (!n->Pw)
                return 0;
            euclid(srf, n->Pw, P.get());
            // Below three dimensions the missing coordinates are zero.
            double d = 0.0;
            // Q and N must hold three coordinates whatever the surface's dimension.
            for (int i = 0; i < 3; ++i)
                d += ((i < dim ? P.get()[i] : 0.0) - Q[i]) * N[i];
            if (std::fabs(d) > tol)
                return 0;
        }
    }
    return 1;
}

// Takes the candidate plane from the evaluation at the middle of the domain, then checks all
// control points against it. Q and N serve as outputs and may be filled even when the answer is 0.
int ks_q_srf_plnr(ks_surface *srf, double tol, double *Q, double *N)
{
    if (!has_corners(srf) || srf->dim != 3)
        return 0;
    const double u = 0.5 * (*srf->node0->u + *srf->noden->u);
    const double v = 0.5 * (*srf->node0->v + *srf->noden->v);
    if (ks__layer_operations()->ks_eval_srf_0_n(u, v, srf, Q, N) != 0)
        return 0;
    return ks_q_srf_on_pln(srf, tol, Q, N);
}

int ks_q_biBez(const ks_surface *srf)
{
    if (!srf || srf->nu != 1 || srf->nv != 1)
        return 0;
    // Some surface types settle the answer by themselves; the rest need full multiplicity at all
    // four ends.
    switch (srf->stype) {
    case 104:
        return 1;
    case 101:
    case 102:
        return 0;
    default:
        return ks_q_srf_mek_u(srf) && ks_q_srf_mek_v(srf) ? 1 : 0;
    }
}

// Classifies each direction as 2 periodic, 1 closed or 0 open, and returns 1 when either is not
// open. Both outputs are optional and become 0 when corners or domain are unusable.
int ks_q_srfp(ks_surface *srf, double knot_tol, double dist_tol, int *u_form, int *v_form)
{
    int fu = 0, fv = 0;
    double dom[4];
    if (has_corners(srf) && srf->dim >= 1 && ks_domain(srf, dom) == 0) {
        const double d2 = dist_tol * dist_tol;
        const double kt = knot_tol > 0.0 ? knot_tol : 0.0;
        // Periodicity is the stronger property and is tried first; the point comparison runs only
        // when it fails or the degree is too low.
        if (srf->mu > 1 &&
            periodic_rows(srf, &ks_snode::unext, &ks_snode::uprev, &ks_snode::vnext,
                          &ks_snode::u, srf->mu, srf->nu, srf->dim + (srf->ratu ? 1 : 0), kt,
                          d2))
            fu = 2;
        if (fu != 2)
            fu = closed_by_points(srf, true, dom, dist_tol);
        if (srf->mv > 1 &&
            periodic_rows(srf, &ks_snode::vnext, &ks_snode::vprev, &ks_snode::unext,
                          &ks_snode::v, srf->mv, srf->nv, srf->dim + (srf->ratv ? 1 : 0), kt,
                          d2))
            fv = 2;
        if (fv != 2)
            fv = closed_by_points(srf, false, dom, dist_tol);
    }
    if (u_form)
        *u_form = fu;
    if (v_form)
        *v_form = fv;
    return fu || fv ? 1 : 0;
}

// Reports whether some weight really departs from 1. With tol 0.01, weights 1, 1, 0.7 give 1,
// while weights all equal to 1 give 0 despite the flag. srf must not be null.
int ks_q_srf_rat(const ks_surface *srf, double tol)
{
    if (srf->ratu <= 0)
        return 0;
    for (const ks_snode *row = srf->node0; row; row = row->vnext)
        for (const ks_snode *n = row; n; n = n->unext)
            if (n->Pw && std::fabs(n->Pw[srf->dim] - 1.0) > tol)
                return 1;
    return 0;
}

} // extern "C"
