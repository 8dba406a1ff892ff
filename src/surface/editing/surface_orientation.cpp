/*
 * Turns and reparametrises surfaces in place without changing their shape: reversing or
 * transposing the node grid, mapping a knot direction onto a new interval, and orienting a surface
 * so that two given points become the ends of its first u side. The u and v versions share one
 * body, steered by an axis record that names the links, knot, degree and span fields. Nodes share
 * knot values through pointers, so each value is altered through node0's line, once per pointer.
 * Corner matching builds on the reversal, transpose and range functions and reverses back when it
 * refuses.
 */
#include "surface/editing/surface_orientation.h"

#include <cmath>
#include <utility>

#include "core/scratch_internal.h"
#include "core/tolerance.h"
#include "object/model/derived_data.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/surface/surface_internal.h"
#include "surface/control_net/surface_grid_internal.h"

namespace {

// The first node of node0's row (column) for the u (v) axis.
ks_snode *line_first(const ks_surface *srf, const ks_grid_axis &ax)
{
    ks_snode *n = srf->node0;
    while (n && n->*ax.prev)
        n = n->*ax.prev;
    return n;
}

ks_snode *line_last(ks_snode *n, const ks_grid_axis &ax)
{
    while (n && n->*ax.next)
        n = n->*ax.next;
    return n;
}

// Knots and control points must both be mirrored, since one alone would change the shape. The
// domain [s, e] becomes [-e, -s], so [2, 5] turns into [-5, -2] and keeps its length.
void reverse(ks_surface *srf, const ks_grid_axis &ax, int ks_surface::*pole)
{
    if (!srf || !srf->node0)
        return;
    ks_sub_str_clr(&srf->sub);
    // Knots: mirror the pointers of node0's line, then negate every run once.
    ks_snode *a = line_first(srf, ax);
    ks_snode *b = line_last(a, ax);
    // Stops when the two ends meet (odd node count) or have just crossed (even count); going
    // further would swap the pointers back.
    while (a && b && a != b && a->*ax.prev != b) {
        std::swap(a->*ax.knot, b->*ax.knot);
        a = a->*ax.next;
        b = b->*ax.prev;
    }
    const double *prev = nullptr;
    // Equal knots of a run share one double, so a node whose pointer was just handled is skipped;
    // negating per node would undo the change for a run of two.
    for (ks_snode *n = line_first(srf, ax); n; n = n->*ax.next) {
        if (n->*ax.knot && n->*ax.knot != prev)
            *(n->*ax.knot) = -*(n->*ax.knot);
        prev = n->*ax.knot;
    }
    // Control points: mirror every line of the net along the axis.
    const int count = srf->*ax.spans + srf->*ax.degree;
    // Control points begin at node0, and a line holds spans + degree of them. With 3 spans and
    // degree 2 there are five, so two swaps suffice and the middle one stays.
    for (ks_snode *line = srf->node0; line; line = line->*ax.up) {
        ks_snode *p = line;
        ks_snode *q = line_last(line, ax);
        for (int k = 0; k < count / 2 && p && q; ++k) {
            std::swap(p->Pw, q->Pw);
            p = p->*ax.next;
            q = q->*ax.prev;
        }
    }
    // Every other line across takes node0's line's knot pointers.
    for (ks_snode *c = line_first(srf, ax); c; c = c->*ax.next) {
        for (ks_snode *n = c->*ax.up; n; n = n->*ax.up)
            n->*ax.knot = c->*ax.knot;
        for (ks_snode *n = c->*ax.down; n; n = n->*ax.down)
            n->*ax.knot = c->*ax.knot;
    }
    // Start and end have traded places, so flags 1 and 2 do too; other values hold unchanged.
    if (srf->*pole == 1)
        srf->*pole = 2;
    else if (srf->*pole == 2)
        srf->*pole = 1;
}

// Maps the domain linearly onto [a, b]; knots keep their rising order for a < b. Answers 0 with
// nothing touched for a domain without positive finite length. The two domain ends are finally set
// to a and b themselves, free of rounding.
int change_range(ks_surface *srf, const ks_grid_axis &ax, double a, double b)
{
    if (!srf || !srf->node0 || !srf->noden || !(srf->node0->*ax.knot) || !(srf->noden->*ax.knot) ||
        !std::isfinite(a) || !std::isfinite(b))
        return 0;
    double *start = srf->node0->*ax.knot;
    double *end = srf->noden->*ax.knot;
    // Copied by value because the loop overwrites both ends through the same pointers.
    const double u0 = *start, u1 = *end;
    if (!(u1 - u0 > 0.0) || !std::isfinite(u1 - u0))
        return 0;
    ks_sub_str_clr(&srf->sub);
    const double *prev = nullptr;
    for (ks_snode *n = line_first(srf, ax); n; n = n->*ax.next) {
        double *t = n->*ax.knot;
        if (t && t != prev) {
            // Knots outside the domain follow the same rule with e below 0 or above 1. Mapping [0,
            // 4] onto [10, 12] gives knot 1 e = 0.25 and the value 0.75 * 10 + 0.25 * 12 = 10.5.
            const double e = (*t - u0) / (u1 - u0);
            *t = (1.0 - e) * a + e * b;
        }
        prev = t;
    }
    *start = a;
    *end = b;
    return 1;
}

// Snaps t to the nearest domain knot when it is closer than frac of the domain length. On [0, 10]
// with frac 0.01 the reach is 0.1, so 4.95 becomes a knot at 5, while 4.8 stays. The comparison is
// strict, so frac 0 leaves t as it is.
double adjust(ks_surface *srf, const ks_grid_axis &ax, double t, double frac)
{
    if (!srf || !srf->node0 || !srf->noden || !(srf->node0->*ax.knot) || !(srf->noden->*ax.knot))
        return t;
    const double length = *(srf->noden->*ax.knot) - *(srf->node0->*ax.knot);
    const int spans = srf->*ax.spans;
    const ks_snode *n = srf->node0;
    double best = 0.0, best_d = INFINITY;
    for (int k = 0; k <= spans && n; ++k, n = n->*ax.next) {
        if (!(n->*ax.knot))
            continue;
        const double d = std::fabs(*(n->*ax.knot) - t);
        if (d < best_d) {
            best_d = d;
            best = *(n->*ax.knot);
        }
    }
    return best_d < length * frac ? best : t;
}

} // namespace

extern "C" {

// Answers 0 whether or not the exchange took place, so the result cannot be used as a success
// test.
int ks_srf_transfer(ks_surface *a, ks_surface *b)
{
    if (!a || !b || a == b)
        return 0;
    ks_box(a);
    ks_box(b);
    ks__srf_exchange(a, b);
    return 0;
}

// Control points stay on their nodes and node0 and noden remain the domain corners; the point at
// (u, v) is afterwards found at (v, u).
void ks_srf_trns(ks_surface *srf)
{
    if (!srf)
        return;
    // Each node's links are read before they are exchanged.
    for (ks_snode *row = ks__srf_corner(srf); row;) {
        ks_snode *next_row = row->vnext;
        for (ks_snode *n = row; n;) {
            ks_snode *next = n->unext;
            std::swap(n->unext, n->vnext);
            std::swap(n->uprev, n->vprev);
            std::swap(n->u, n->v);
            n = next;
        }
        row = next_row;
    }
    std::swap(srf->mu, srf->mv);
    std::swap(srf->nu, srf->nv);
    std::swap(srf->ratu, srf->ratv);
    std::swap(srf->formu, srf->formv);
    std::swap(srf->poleu, srf->polev);
    ks_sub_str_clr(&srf->sub);
}

void ks_srf_rev_dir_u(ks_surface *srf)
{
    reverse(srf, ks_grid_u, &ks_surface::poleu);
}

void ks_srf_rev_dir_v(ks_surface *srf)
{
    reverse(srf, ks_grid_v, &ks_surface::polev);
}

int ks_srf_chv_lnu(ks_surface *srf, double a, double b)
{
    return change_range(srf, ks_grid_u, a, b);
}

int ks_srf_chv_lnv(ks_surface *srf, double a, double b)
{
    return change_range(srf, ks_grid_v, a, b);
}

// Shifts the domain to begin at start with its length kept: [2, 5] with start 0 becomes [0, 3].
int ks_srf_re_par_u(double start, ks_surface *srf)
{
    if (!srf || !srf->node0 || !srf->noden || !srf->node0->u || !srf->noden->u)
        return 0;
    return ks_srf_chv_lnu(srf, start, start + (*srf->noden->u - *srf->node0->u));
}

int ks_srf_re_par_v(double start, ks_surface *srf)
{
    if (!srf || !srf->node0 || !srf->noden || !srf->node0->v || !srf->noden->v)
        return 0;
    return ks_srf_chv_lnv(srf, start, start + (*srf->noden->v - *srf->node0->v));
}

int ks_srf_prm_ab(ks_surface *srf, int along_v, double a, double b)
{
    return along_v ? ks_srf_chv_lnv(srf, a, b) : ks_srf_chv_lnu(srf, a, b);
}

double ks_srf_adjust_u_param(ks_surface *srf, double t, double frac)
{
    return adjust(srf, ks_grid_u, t, frac);
}

double ks_srf_adjust_v_param(ks_surface *srf, double t, double frac)
{
    return adjust(srf, ks_grid_v, t, frac);
}

} // extern "C"

namespace {

// Squared-free distance of the first three coordinates (missing ones 0).
double dist3(const double *X, const double *P)
{
    double s = 0.0;
    for (int i = 0; i < 3; ++i)
        s += (X[i] - P[i]) * (X[i] - P[i]);
    return std::sqrt(s);
}

// The corners C00, C10, C11, C01 into c (stride each), padded with zeros to
// three coordinates; false when evaluation fails.
bool corners(ks_surface *srf, double *c, int stride)
{
    const double u0 = *srf->node0->u, u1 = *srf->noden->u;
    const double v0 = *srf->node0->v, v1 = *srf->noden->v;
    const double uv[4][2] = {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}};
    for (int k = 0; k < 4; ++k) {
        double *X = c + k * stride;
        // Clearing first gives dist3 a zero third coordinate when the surface has fewer than three
        // dimensions.
        for (int i = 0; i < stride; ++i)
            X[i] = 0.0;
        if (ks_eval2_0(uv[k][0], uv[k][1], srf, X) < 0)
            return false;
    }
    return true;
}

// A reversal is its own inverse for knots, control points and pole flags, so repeating it restores
// them; derived data already dropped does not come back.
void undo(ks_surface *srf, bool rev_u, bool rev_v)
{
    if (rev_u)
        ks_srf_rev_dir_u(srf);
    if (rev_v)
        ks_srf_rev_dir_v(srf);
}

} // namespace

extern "C" int ks_srf_match_corners(ks_surface *srf, const double P[3], const double Q[3])
{
    if (!srf || !P || !Q || srf->dim < 1 || !srf->node0 || !srf->noden || !srf->node0->u ||
        !srf->node0->v || !srf->noden->u || !srf->noden->v)
        return -1;
    const int stride = srf->dim < 3 ? 3 : srf->dim;
    ks::scratch<16> buf(4 * stride);
    if (!buf)
        return -1;
    double *c = buf.get();
    if (!corners(srf, c, stride))
        return -1;
    // Preference on equal distances: C00, C10, C11, C01.
    int best = 0;
    double best_d = dist3(c, P);
    for (int k = 1; k < 4; ++k) {
        const double d = dist3(c + k * stride, P);
        if (d < best_d) {
            best_d = d;
            best = k;
        }
    }
    // Written as a negated test so that a distance that is not a number is refused as well.
    if (!(best_d <= KS_tol_dist))
        return -1;
    // Corners 1 and 2 lie at the u end, 2 and 3 at the v end. For P at C11 both directions are
    // reversed, which brings P to C00.
    const bool rev_u = best == 1 || best == 2;
    const bool rev_v = best == 2 || best == 3;
    if (rev_u)
        ks_srf_rev_dir_u(srf);
    if (rev_v)
        ks_srf_rev_dir_v(srf);
    const double Lu = *srf->noden->u - *srf->node0->u;
    const double Lv = *srf->noden->v - *srf->node0->v;
    // The reversals moved the corners, so they are evaluated again before Q is compared.
    if (!corners(srf, c, stride)) {
        undo(srf, rev_u, rev_v);
        return -1;
    }
    const double d10 = dist3(c + 1 * stride, Q);
    const double d11 = dist3(c + 2 * stride, Q);
    const double d01 = dist3(c + 3 * stride, Q);
    double nearest = d10 < d11 ? d10 : d11;
    if (d01 < nearest)
        nearest = d01;
    const bool c01_nearest = d01 < d10 && d01 < d11;
    // Q must lie at a neighbour of P's corner, so one nearest to the diagonal C11 is refused. When
    // C10 and C11 are equally near, as on a collapsed side, Q counts as C10.
    if (!(nearest <= KS_tol_dist) || (d11 < d10 && !c01_nearest)) {
        undo(srf, rev_u, rev_v);
        return -1;
    }
    if (c01_nearest)
        ks_srf_trns(srf);
    ks_srf_chv_lnu(srf, 0.0, Lu);
    ks_srf_chv_lnv(srf, 0.0, Lv);
    return 0;
}
