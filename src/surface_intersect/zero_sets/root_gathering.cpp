/*
 * Lays a grid of cells over the non-empty bispans of a surface and finds where a derived scalar
 * function vanishes on the cell corners and edges. ks_zero_gather makes all the cells first, then
 * has each span turned into a Bezier patch, its scalar patch derived and the edge polynomials
 * solved. A root becomes a pair of exit and entry records, owned by the header's point segments
 * and listed in the cells it fits. Grid, root workspace and patch ids are process-wide, so only
 * one run can use them at a time, and ks_zero_ungather ends it.
 */
#include "surface_intersect/zero_sets/root_gathering.h"

#include <cmath>
#include <cstring>

#include "curve/procedural/iso_curve.h"
#include "eval/surface_eval.h"
#include "numerics/roots.h"
#include "numerics/vector.h"
#include "core/growing_table_internal.h"
#include "core/hooks.h"
#include "object/model/startup.h"
#include "object/model/temp_pools.h"
#include "core/tolerance.h"
#include "object/model/generic.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_predicates.h"
#include "surface/control_net/span_patch.h"
#include "surface_intersect/records/segment_records.h"
#include "surface_intersect/zero_sets/zero_grid_internal.h"

namespace {

// The three arrays run in parallel and are indexed by iu * nV + iv.
ks_zero_grid g_grid = {0, 0, nullptr, nullptr, nullptr};
ks_zero_workspace g_ws = {0, nullptr, nullptr};
// Whether the clean-up list holds a release of the workspace: the clean-up
// runs it once and drops it, so a workspace made after it logs anew.
bool g_ws_logged = false;

// The run's derived patches by id (id = index + 1).
ks_core::GrowingTable<ks_surface *> g_ids;

void release_workspace(void)
{
    ks_zero_workspace_release();
    g_ws_logged = false;
}

// Both arrays are freed with the size cap, so cap may change only together with both pointers.
void release_workspace_now(void)
{
    if (g_ws.coef) {
        void *p = g_ws.coef;
        ks_dal_mem(&p, sizeof(double) * (size_t)g_ws.cap);
    }
    if (g_ws.roots) {
        void *p = g_ws.roots;
        ks_dal_mem(&p, sizeof(double) * (size_t)g_ws.cap);
    }
    g_ws.coef = nullptr;
    g_ws.roots = nullptr;
    g_ws.cap = 0;
}

// Room for n coefficients and roots; false when memory is refused (the old
// workspace then stays).
bool workspace_room(int n)
{
    if (g_ws.cap >= n)
        return true;
    // Both new arrays are obtained before the old ones are released, which is what lets a refusal
    // leave the workspace usable. Old contents are not carried over.
    double *c = static_cast<double *>(ks_al_mem(sizeof(double) * (size_t)n));
    double *r = c ? static_cast<double *>(ks_al_mem(sizeof(double) * (size_t)n)) : nullptr;
    if (!r) {
        if (c) {
            void *p = c;
            ks_dal_mem(&p, sizeof(double) * (size_t)n);
        }
        return false;
    }
    release_workspace_now();
    g_ws.coef = c;
    g_ws.roots = r;
    g_ws.cap = n;
    if (!g_ws_logged) {
        ks_ws_log(release_workspace);
        g_ws_logged = true;
    }
    return true;
}

// Drops the table only; the patches it lists are freed by ks_zero_ungather.
void forget_ids()
{
    if (g_ids.data) {
        void *p = g_ids.data;
        ks_dal_mem(&p, g_ids.cap * sizeof(ks_surface *));
    }
    g_ids.data = nullptr;
    g_ids.cap = 0;
    g_ids.n = 0;
}

// Accepts null. It works on its own copy of the pointer, so callers must clear theirs if it stays
// reachable.
void free_block(void *p, size_t bytes)
{
    if (p)
        ks_dal_mem(&p, bytes);
}

// Lowest and highest control value of a dimension-1 one-patch surface.
void value_range(ks_surface *D, double *lo, double *hi)
{
    *lo = HUGE_VAL;
    *hi = -HUGE_VAL;
    // The first value replaces both infinities. A patch without nodes leaves lo above hi, which
    // one_sign reads as no crossing.
    ks_snode *row = D->node0;
    for (int j = 0; j <= D->mv && row; ++j, row = row->vnext) {
        ks_snode *n = row;
        for (int i = 0; i <= D->mu && n; ++i, n = n->unext) {
            const double c = n->Pw[0];
            if (!(c >= *lo))
                *lo = c;
            if (!(c <= *hi))
                *hi = c;
        }
    }
}

// Whether every control value is finite.
bool finite_values(ks_surface *D)
{
    // A missing node or control point counts as not finite, so later walks over the net can rely
    // on it being complete.
    ks_snode *row = D->node0;
    for (int j = 0; j <= D->mv; ++j, row = row->vnext) {
        if (!row)
            return false;
        ks_snode *n = row;
        for (int i = 0; i <= D->mu; ++i, n = n->unext)
            if (!n || !n->Pw || !std::isfinite(n->Pw[0]))
                return false;
    }
    return true;
}

// A Bezier function stays between its lowest and highest control value, so a range wholly beyond
// the tolerance on one side proves there is no zero. The converse does not hold: a range across
// zero may still have no root.
bool one_sign(double lo, double hi) { return lo > KS_tol_dist || hi < -KS_tol_dist; }

// Gives a one-span patch the parameter range of its cell. Knots are held by pointer, so a write
// here reaches every node that shares the knot.
void set_range(ks_surface *D, double u0, double u1, double v0, double v1)
{
    *D->node0->u = u0;
    *D->node0->unext->u = u1;
    *D->node0->v = v0;
    *D->node0->vnext->v = v1;
    D->node = D->node0;
}

// Indices beyond the grid give null, which lets callers ask for the neighbours of a border cell
// without a test. With nV = 4, cell (2, 1) is entry 9.
ks_zero_cell *cell_at(int iu, int iv)
{
    if (iu < 0 || iv < 0 || iu >= g_grid.nU || iv >= g_grid.nV)
        return nullptr;
    return g_grid.cells[(size_t)iu * (size_t)g_grid.nV + (size_t)iv];
}

// The unit 3-D tangent along the uv direction t at (u, v) of the bispan
// patch, with the surface point: false when it cannot be formed.
bool tangent3d(ks_surface *P, double u, double v, const double *t, double *V, double *dV)
{
    double Su[4], Sv[4];
    if (ks_eval_srf_1(u, v, P, V, Su, Sv) < 0)
        return false;
    // Chain rule: a step t in uv moves the surface point by t[0] Su + t[1] Sv.
    for (int k = 0; k < 3; ++k)
        dV[k] = t[0] * Su[k] + t[1] * Sv[k];
    // Fails for a vanishing vector, as where the surface derivative along t is zero.
    return ks_V_norm(dV, 3) == 1;
}

// A pair (exit code cx, entry code ce) at (u, v) with its point segment at
// the head of the header's ring; the exit record, or null when memory is
// refused (nothing left behind).
ks_xssd *make_pair(ks_surface *D, double u, double v, const double *V, const double *dV,
                   const double *t, int cx, int ce, KS_XSS_HEADER *h)
{
    double uv[2] = {u, v};
    double duv[2] = {t[0], t[1]};
    double Vc[3] = {V[0], V[1], V[2]};
    double dVc[3] = {dV[0], dV[1], dV[2]};
    // The record points at a node of the derived patch, so that pointer is good only until
    // ks_zero_ungather frees the patch.
    ks_xssd *X = ks_zero_bld_ssxd(D->node, Vc, dVc, uv, duv, cx);
    ks_xssd *E = X ? ks_zero_bld_ssxd(D->node, Vc, dVc, uv, duv, ce) : nullptr;
    if (!E) {
        free_block(X, sizeof(ks_xssd));
        return nullptr;
    }
    // The two records form a ring of their own; ks_zero_cell_add finds the entry record as
    // X->next.
    X->next = X->prev = E;
    E->next = E->prev = X;
    ks_xss_ptseg *s = ks_bld_xss_ptseg(h->pseg0, X, E, 0, 0, 0, 0);
    if (!s) {
        free_block(X, sizeof(ks_xssd));
        free_block(E, sizeof(ks_xssd));
        return nullptr;
    }
    // From here the header owns both records through the segment, and the cells merely refer to
    // them.
    h->pseg0 = s;
    // The spAspB slot is borrowed as a link back to the point segment.
    X->spAspB = reinterpret_cast<struct ks_xss_spAspB *>(s);
    E->spAspB = reinterpret_cast<struct ks_xss_spAspB *>(s);
    return X;
}

// Sign of an outward component with a dead zone.
int sign_tol(double x)
{
    if (x > KS_tol_dist)
        return 1;
    if (x < -KS_tol_dist)
        return -1;
    return 0;
}

// Links a node the caller has already allocated, so it cannot fail.
bool push_root(ks_zero_cell *cell, ks_xssd *x, ks_zero_root *node)
{
    node->next = cell->root0;
    node->flag = 0;
    node->pos = 0.0;
    node->xssd = x;
    cell->root0 = node;
    return true;
}

// Registers every root of out[0 .. n-1] with the cells present; false when
// memory is refused.
bool register_all(ks_xssd **out, int n, ks_zero_cell **cells, int ncells)
{
    // On a refusal some cells may already list some roots. That does no harm as long as the caller
    // gives up the run and ungathers.
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < ncells; ++c)
            if (cells[c] && ks_zero_cell_add(cells[c], out[r]))
                return false;
    return true;
}

// Pole edge of the bispan patch P: the line at x (dir 0: constant u) is its
// first or last edge and that edge is collapsed.
bool pole_line(ks_surface *P, int dir, double x)
{
    if (!P)
        return false;
    const double lo = dir == 0 ? *P->node0->u : *P->node0->v;
    const double hi = dir == 0 ? *P->node0->unext->u : *P->node0->vnext->v;
    // Bit 1 marks the first edge as collapsed, bit 2 the last.
    const int pole = dir == 0 ? P->poleu : P->polev;
    if ((pole & 1) && std::fabs(x - lo) <= KS_tol_knot)
        return true;
    if ((pole & 2) && std::fabs(x - hi) <= KS_tol_knot)
        return true;
    return false;
}

void spline_range(ks_spline *bs, double *lo, double *hi)
{
    *lo = HUGE_VAL;
    *hi = -HUGE_VAL;
    ks_cnode *n = bs->node0;
    for (int i = 0; i <= bs->m && n; ++i, n = n->next) {
        const double c = n->Pw[0];
        if (!(c >= *lo))
            *lo = c;
        if (!(c <= *hi))
            *hi = c;
    }
}

// Cross-derivative curve of either direction.
ks_spline *xdir(int dir, int end, ks_surface *patch, ks_spline *bs)
{
    if (!patch || !patch->node0 || patch->mu < 1 || patch->mv < 1)
        return nullptr;
    const int m = dir == 0 ? patch->mv : patch->mu;  // degree along the curve
    const int across = dir == 0 ? patch->mu : patch->mv;
    const int rat = dir == 0 ? patch->ratv : patch->ratu;
    const int len = patch->dim + (rat ? 1 : 0);
    // A curve passed in for reuse must already have the right degree, dimension and weight
    // setting; it is never reshaped.
    if (bs && (bs->m != m || bs->dim != patch->dim || bs->rat != rat || !bs->node0))
        return nullptr;
    ks_spline *r = bs ? bs : ks_Bez_get(m, rat, 0, patch->dim);
    if (!r)
        return nullptr;
    // First and second line of nodes across the edge.
    const int k0 = end ? across - 1 : 0;
    ks_snode *a = patch->node0;
    for (int k = 0; a && k < k0; ++k)
        a = dir == 0 ? a->unext : a->vnext;
    ks_snode *b = a ? (dir == 0 ? a->unext : a->vnext) : nullptr;
    ks_cnode *c = r->node0;
    for (int i = 0; i <= m; ++i) {
        if (!a || !b || !c || !a->Pw || !b->Pw) {
            // Only a curve made here is freed; a caller's curve stays with the caller, partly
            // overwritten.
            if (!bs)
                ks_db_bs(&r);
            return nullptr;
        }
        // The difference always runs towards the growing parameter, at either end. The factor
        // degree over span length is left out: it is positive and changes neither signs nor roots.
        for (int q = 0; q < len; ++q)
            c->Pw[q] = b->Pw[q] - a->Pw[q];
        a = dir == 0 ? a->vnext : a->unext;
        b = dir == 0 ? b->vnext : b->unext;
        c = c->next;
    }
    if (dir == 0) {
        *r->node0->t = *patch->node0->v;
        *r->noden->t = *patch->node0->vnext->v;
    } else {
        *r->node0->t = *patch->node0->u;
        *r->noden->t = *patch->node0->unext->u;
    }
    r->node = r->node0;
    patch->node = patch->node0;
    // A reused curve may still carry a box for its former control points.
    ks_boxdel(reinterpret_cast<ks_ob *>(r));
    return r;
}

} // namespace

ks_zero_grid *ks_zero_grid_get(void) { return &g_grid; }
void ks_zero_workspace_release(void) { release_workspace_now(); }
ks_zero_workspace *ks_zero_workspace_get(void) { return &g_ws; }

// A patch keeps the id it got first; an unknown one is appended. Zero means a null patch or
// refused memory, so it is never a valid id.
int ks_zero_patch_id(ks_surface *patch)
{
    if (!patch)
        return 0;
    for (int i = 0; i < g_ids.size(); ++i)
        if (g_ids[i] == patch)
            return i + 1;
    if (g_ids.push(patch))
        return 0;
    return g_ids.size();
}

// Ids are good only until the next ks_zero_ungather, which empties the table.
ks_surface *ks_zero_patch_of_id(int id)
{
    if (id < 1 || id > g_ids.size())
        return nullptr;
    return g_ids[id - 1];
}

ks_xssd *ks_zero_bld_ssxd(ks_snode *node, double *V, double *dV, double *uv, double *duv, int code)
{
    ks_xssd *x = static_cast<ks_xssd *>(ks_al_mem(sizeof(ks_xssd)));
    if (!x)
        return nullptr;
    // All fields not set below start as zero or null, including the link to the point segment.
    std::memset(x, 0, sizeof(ks_xssd));
    // A new record is a ring of one until make_pair joins two of them.
    x->next = x->prev = x;
    for (int k = 0; k < 3; ++k) {
        x->V[k] = V ? V[k] : 0.0;
        x->dV[k] = dV ? dV[k] : 0.0;
    }
    x->s_e_i = code;
    x->a.node = node;
    for (int k = 0; k < 2; ++k) {
        x->a.pV[k] = uv ? uv[k] : 0.0;
        x->a.dpV[k] = duv ? duv[k] : 0.0;
    }
    return x;
}

namespace {

// Whether the root record x (at its point, with its direction) belongs to
// the cell: 0 off the box; else the outward signs of the touched sides.
bool touch(const ks_zero_cell *cell, const ks_xssd *x, bool *out_pos, bool *out_neg)
{
    const double u = x->a.pV[0], v = x->a.pV[1];
    const double du = x->a.dpV[0], dv = x->a.dpV[1];
    const double tol = KS_tol_dist;
    *out_pos = *out_neg = false;
    if (u < cell->umin - tol || u > cell->umax + tol || v < cell->vmin - tol ||
        v > cell->vmax + tol)
        return false;
    // Distances to the four sides, in the same order as the outward components below.
    const double side[4] = {u - cell->umin, cell->umax - u, v - cell->vmin, cell->vmax - v};
    // At the low sides a negative component points out of the cell, hence the sign change. For a
    // root at u = 1 with du = 0.7, the cell ending there sees 0.7 (outward), the cell starting
    // there -0.7 (inward).
    const double outward[4] = {-du, du, -dv, dv};
    for (int k = 0; k < 4; ++k) {
        if (std::fabs(side[k]) <= tol) {
            // A direction along the side gives 0 and sets neither flag. At a corner two sides are
            // touched, and both flags may be set.
            const int s = sign_tol(outward[k]);
            if (s > 0)
                *out_pos = true;
            if (s < 0)
                *out_neg = true;
        }
    }
    return true;
}

// Shares a root between neighbours: a curve crossing from the left cell to the right lists its
// exit on the left and its entry on the right. Running along the side, or inside the box, a cell
// takes both. At a corner with both flags set it takes neither, as the curve only grazes the cell.
bool takes(const ks_zero_cell *cell, const ks_xssd *x)
{
    bool pos, neg;
    if (!touch(cell, x, &pos, &neg))
        return false;
    if (x->s_e_i == 1)
        return !neg; // the curve leaves here or runs along the side
    if (x->s_e_i == -1)
        return !pos; // the curve enters here or runs along the side
    // Codes 2 and -2 are never listed; they mark the silent partner in the pairs of a critical
    // point.
    return false;
}

} // namespace

int ks_zero_cell_add_record(ks_zero_cell *cell, ks_xssd *x)
{
    // A record that does not fit is no error: 1 is returned for refused memory only.
    if (!cell || !x || !takes(cell, x))
        return 0;
    ks_zero_root *n = static_cast<ks_zero_root *>(ks_al_mem(sizeof(ks_zero_root)));
    if (!n)
        return 1;
    push_root(cell, x, n);
    return 0;
}

int ks_zero_cell_add(ks_zero_cell *cell, ks_xssd *X)
{
    if (!cell || !X)
        return 0;
    ks_xssd *E = X->next;
    const bool addX = takes(cell, X);
    // A record alone in its ring has no partner, and must not be listed twice.
    const bool addE = E && E != X && takes(cell, E);
    ks_zero_root *nx = nullptr, *ne = nullptr;
    // Both nodes are obtained before either is linked, so a refusal leaves the cell as it was.
    if (addX && !(nx = static_cast<ks_zero_root *>(ks_al_mem(sizeof(ks_zero_root)))))
        return 1;
    if (addE && !(ne = static_cast<ks_zero_root *>(ks_al_mem(sizeof(ks_zero_root))))) {
        free_block(nx, sizeof(ks_zero_root));
        return 1;
    }
    if (nx)
        push_root(cell, X, nx);
    if (ne)
        push_root(cell, E, ne);
    return 0;
}

// Frees the list nodes but not the records, which belong to the header's point segments.
void ks_zero_cell_release(ks_zero_cell *cell)
{
    if (!cell)
        return;
    ks_zero_root *r = cell->root0;
    while (r) {
        ks_zero_root *n = r->next;
        free_block(r, sizeof(ks_zero_root));
        r = n;
    }
    cell->root0 = nullptr;
}

// Makes the record pairs for the zero line or lines through (u, v) and returns their number, 0 to
// 4, so out needs room for four. Refused memory gives -1 with *err set. A failed evaluation gives
// 0 with *err set, and the callers here clear that and pass over the point.
int ks_zero_ssxd_pair(double u, double v, ks_surface *D, ks_surface *P, ks_xssd **out,
                      KS_XSS_HEADER *header, int *err)
{
    int dummy = 0;
    int *e = err ? err : &dummy;
    if (!D || !P || !out || !header || !std::isfinite(u) || !std::isfinite(v)) {
        *e = 1;
        return 0;
    }
    double f, fu, fv, fuu, fuv, fvv;
    if (ks_eval_srf_2(u, v, D, &f, &fu, &fv, &fuu, &fuv, &fvv) < 0) {
        *e = 1;
        return 0;
    }
    const double tol = KS_tol_dist;
    double V[3], dV[3];
    if (!(std::fabs(fu) < tol && std::fabs(fv) < tol)) {
        // The gradient turned by a right angle, so f grows to the left of the curve throughout.
        // For f = u - 0.5 the gradient is (1, 0) and t is (0, -1).
        double t[2] = {fv, -fu};
        if (ks_V_norm(t, 2) != 1 || !tangent3d(P, u, v, t, V, dV)) {
            *e = 1;
            return 0;
        }
        ks_xssd *X = make_pair(D, u, v, V, dV, t, 1, -1, header);
        if (!X) {
            *e = 1;
            return -1;
        }
        out[0] = X;
        return 1;
    }
    // A critical point of f on the line: the two branches through it.
    const double disc = fuv * fuv - fuu * fvv;
    // No real direction: f has an isolated extremum here and no line passes through.
    if (disc < 0.0)
        return 0;
    const double sq = std::sqrt(disc);
    double d1[2], d2[2];
    // The directions (a, 1) solve fuu a^2 + 2 fuv a + fvv = 0. For f = u^2 - v^2 the second
    // derivatives are 2, 0 and -2, disc is 4, and the branches are (1, 1) and (-1, 1). The
    // division needs fuu clear of zero.
    if (std::fabs(fuu) > tol) {
        d1[0] = (sq - fuv) / fuu;
        d1[1] = 1.0;
        d2[0] = (-fuv - sq) / fuu;
        d2[1] = 1.0;
    } else if (std::fabs(fvv) > tol) {
        d1[0] = 1.0;
        d1[1] = (sq - fuv) / fvv;
        d2[0] = 1.0;
        d2[1] = (-fuv - sq) / fvv;
    } else if (fuv > tol) {
        d1[0] = 0.0;
        d1[1] = 1.0;
        d2[0] = 1.0;
        d2[1] = 0.0;
    } else if (fuv < -tol) {
        d1[0] = 1.0;
        d1[1] = 0.0;
        d2[0] = 0.0;
        d2[1] = 1.0;
    } else {
        // All second derivatives vanish within tolerance, so they give no directions.
        return 0;
    }
    const double *dirs[2] = {d1, d2};
    int n = 0;
    for (int b = 0; b < 2; ++b) {
        // Each branch is taken in both senses, as it may continue on either side of the point.
        for (int sgn = 1; sgn >= -1; sgn -= 2) {
            double t[2] = {sgn * dirs[b][0], sgn * dirs[b][1]};
            // A half-branch without a tangent is left out; the others still count.
            if (ks_V_norm(t, 2) != 1 || !tangent3d(P, u, v, t, V, dV))
                continue;
            // One record of each pair has a code that cells accept: the exit (1) on the first
            // branch, the entry (-1) on the second.
            ks_xssd *X = make_pair(D, u, v, V, dV, t, b == 0 ? 1 : 2, b == 0 ? -2 : -1, header);
            if (!X) {
                *e = 1;
                return -1;
            }
            out[n++] = X;
        }
    }
    return n;
}

// ci and cj name a grid vertex, not a cell, while uend and vend say which corner of D lies on it.
void ks_zero_corner_root(int ci, int cj, int uend, int vend, ks_surface *D, ks_surface *P,
                         KS_XSS_HEADER *header, int *err)
{
    int dummy = 0;
    int *e = err ? err : &dummy;
    if (!D || !D->node0)
        return;
    ks_snode *n = D->node0;
    // A Bezier patch takes its corner control value at the corner, so reading one node replaces an
    // evaluation.
    for (int i = 0; uend && i < D->mu && n; ++i)
        n = n->unext;
    for (int j = 0; vend && j < D->mv && n; ++j)
        n = n->vnext;
    if (!n || !n->Pw || !(std::fabs(n->Pw[0]) <= KS_tol_dist))
        return;
    const double u = uend ? *D->node0->unext->u : *D->node0->u;
    const double v = vend ? *D->node0->vnext->v : *D->node0->v;
    ks_xssd *out[4];
    const int k = ks_zero_ssxd_pair(u, v, D, P, out, header, e);
    if (k < 0)
        return; // refused memory: *e stays set
    // A corner where no direction can be formed is no failure of the run.
    if (k == 0 || *e) {
        *e = 0;
        return;
    }
    // The cells that share the vertex; on the border some are null. At vertex (0, 0) only the
    // first is present.
    ks_zero_cell *cells[4] = {cell_at(ci, cj), cell_at(ci - 1, cj), cell_at(ci, cj - 1),
                              cell_at(ci - 1, cj - 1)};
    if (!register_all(out, k, cells, 4))
        *e = 1;
}

// Finds the roots inside one cell side, with A before the side and B beyond it; either may be null
// on the border. A negative result means failure and is all that ks_zero_gather_bisp tests.
int ks_zero_edge_roots(int dir, ks_zero_cell *A, ks_zero_cell *B, ks_surface *P,
                       KS_XSS_HEADER *header, int *err)
{
    int dummy = 0;
    int *e = err ? err : &dummy;
    if (*e || (!A && !B))
        return 0;
    ks_zero_cell *C = A ? A : B;
    ks_surface *D = C->patch;
    if (!D)
        return 0;
    // A's patch is preferred and meets the side with its last edge; B's patch meets it with its
    // first.
    const int end = A ? 1 : 0;
    const double x = dir == 0 ? (A ? A->umax : B->umin) : (A ? A->vmax : B->vmin);
    const double lo = dir == 0 ? C->vmin : C->umin;
    const double hi = dir == 0 ? C->vmax : C->umax;
    ks_spline *bs = dir == 0 ? ks_bs_Bez_ukn(end, D, nullptr) : ks_bs_Bez_vkn(end, D, nullptr);
    // The records made below take D->node, so it must stand at the first node again.
    D->node = D->node0;
    if (!bs) {
        *e = 1;
        return -1;
    }
    double clo, chi;
    spline_range(bs, &clo, &chi);
    if (one_sign(clo, chi)) {
        ks_db_bs(&bs);
        return 0;
    }
    int answer = 0;
    if (clo >= -KS_tol_dist && chi <= KS_tol_dist) {
        // The line lies in the zero set: the roots of interest are where
        // other branches leave it, the sign changes of the cross derivative.
        answer = pole_line(P, dir, x) ? 0 : 1;
        ks_db_bs(&bs);
        bs = dir == 0 ? ks_bs_Bez_uxdir(end, D, nullptr) : ks_bs_Bez_vxdir(end, D, nullptr);
        if (!bs) {
            *e = 1;
            return -1;
        }
        spline_range(bs, &clo, &chi);
        // The cross derivative must clearly take both signs among its control values; otherwise no
        // branch is looked for.
        if (!(clo < -KS_tol_dist && chi > KS_tol_dist)) {
            ks_db_bs(&bs);
            return 0;
        }
    }
    const int deg = bs->m;
    if (!workspace_room(deg + 1)) {
        ks_db_bs(&bs);
        *e = 1;
        return -1;
    }
    ks_cnode *cn = bs->node0;
    for (int i = 0; i <= deg; ++i, cn = cn->next)
        g_ws.coef[i] = cn->Pw[0];
    ks_db_bs(&bs);
    // Solved over 0 to 1; the roots are mapped to the side's own range below.
    const int nr = ks_Bez_zero(g_ws.coef, deg, 0.0, 0, 1.0, 0, g_ws.roots);
    if (nr < 0) {
        *e = 1;
        return -1;
    }
    ks_zero_cell *cells[2] = {A, B};
    for (int r = 0; r < nr; ++r) {
        const double t = g_ws.roots[r];
        // End points are left to ks_zero_corner_root, which knows all four cells there. Taking
        // them here too would list the same root twice.
        if (!(t > 0.0 && t < 1.0))
            continue;
        // With lo = 2 and hi = 4, a root at t = 0.25 lies at 2.5.
        const double y = (1.0 - t) * lo + t * hi;
        // The same exclusion again, measured in the surface's parameters.
        if (std::fabs(y - lo) <= KS_tol_dist || std::fabs(y - hi) <= KS_tol_dist)
            continue;
        ks_xssd *out[4];
        const double u = dir == 0 ? x : y, v = dir == 0 ? y : x;
        const int k = ks_zero_ssxd_pair(u, v, D, P, out, header, e);
        if (k < 0)
            return -1;
        if (k == 0 || *e) {
            *e = 0;
            continue;
        }
        if (!register_all(out, k, cells, 2)) {
            *e = 1;
            return -1;
        }
    }
    return answer;
}

ks_spline *ks_bs_Bez_uxdir(int end, ks_surface *patch, ks_spline *bs)
{
    return xdir(0, end, patch, bs);
}

ks_spline *ks_bs_Bez_vxdir(int end, ks_surface *patch, ks_spline *bs)
{
    return xdir(1, end, patch, bs);
}

// Handles one span: extraction, derivation, then its share of corners and sides. Returns 1 on
// failure and leaves the clean-up to ks_zero_ungather.
int ks_zero_gather_bisp(ks_snode *node, int iu, int iv, KS_XSS_HEADER *header)
{
    ks_zero_cell *cell = cell_at(iu, iv);
    if (!node || !header || !cell || !header->srfA || !header->srfB)
        return 1;
    ks_surface *S = header->srfB;
    ks_zero_deriv *dr = reinterpret_cast<ks_zero_deriv *>(header->srfA);
    const size_t idx = (size_t)iu * (size_t)g_grid.nV + (size_t)iv;
    // The extraction takes its span from the surface's current node.
    S->node = node;
    int lerr = 0;
    ks_surface *P = ks_srf_sp_to_Bez(S, nullptr, &lerr);
    if (!P)
        return lerr ? 1 : 0; // an empty span is skipped; a refusal is not
    // Stored at once, so the patch is released with the grid on every later return.
    g_grid.bispans[idx] = P;
    // P and D must have the same range as the cell, because both are evaluated at surface
    // parameters.
    set_range(P, cell->umin, cell->umax, cell->vmin, cell->vmax);
    if (!dr->fn)
        return 1;
    // Reading the failure mark also clears it, so the reading after the callback concerns this
    // call alone.
    ks_bez_take_failure();
    ks_surface *D = dr->fn(P, dr->data);
    if (ks_bez_take_failure()) {
        if (D)
            ks_db_srf(&D);
        return 1;
    }
    // No patch and no failure: the function gives nothing on this span, and the cell stays without
    // a patch.
    if (!D)
        return 0;
    // Both places refer to the same patch, but only cell->patch is used to free it.
    cell->patch = D;
    g_grid.derived[idx] = D;
    if (D->dim != 1 || !D->node0 || !D->node0->unext || !D->node0->vnext || !finite_values(D))
        return 1;
    set_range(D, cell->umin, cell->umax, cell->vmin, cell->vmax);
    double lo, hi;
    value_range(D, &lo, &hi);
    if (one_sign(lo, hi))
        return 0;
    int err = 0;
    // Each span does its far sides and far corner, and only the first column and row do their near
    // ones, so no vertex is tried twice. On a 2 by 2 grid the nine vertices split as 4, 2, 2 and
    // 1.
    if (iu == 0) {
        if (iv == 0)
            ks_zero_corner_root(0, 0, 0, 0, D, P, header, &err);
        if (!err)
            ks_zero_corner_root(0, iv + 1, 0, 1, D, P, header, &err);
        if (!err && ks_zero_edge_roots(0, nullptr, cell, P, header, &err) < 0)
            return 1;
    }
    if (!err && iv == 0) {
        ks_zero_corner_root(iu + 1, 0, 1, 0, D, P, header, &err);
        if (!err && ks_zero_edge_roots(1, nullptr, cell, P, header, &err) < 0)
            return 1;
    }
    if (!err)
        ks_zero_corner_root(iu + 1, iv + 1, 1, 1, D, P, header, &err);
    // The neighbour may be null at the border; inside the grid it exists already, even though it
    // has not been derived yet.
    if (!err && ks_zero_edge_roots(0, cell, cell_at(iu + 1, iv), P, header, &err) < 0)
        return 1;
    if (!err && ks_zero_edge_roots(1, cell, cell_at(iu, iv + 1), P, header, &err) < 0)
        return 1;
    return err ? 1 : 0;
}

int ks_zero_gather(KS_XSS_HEADER *header)
{
    if (!header || !header->srfB)
        return 1;
    ks_zero_ungather();
    ks_surface *S = header->srfB;
    const int nU = ks_n_spu_in_srf(S), nV = ks_n_spv_in_srf(S);
    // A surface without spans is no failure; the grid stays empty.
    if (nU < 1 || nV < 1 || !S->node0)
        return 0;
    const unsigned long long count = (unsigned long long)nU * (unsigned long long)nV;
    // Guards the byte count against overflow, with a factor of four to spare.
    if (count > (unsigned long long)(SIZE_MAX / sizeof(void *)) / 4)
        return 1;
    const size_t bytes = (size_t)count * sizeof(void *);
    g_grid.cells = static_cast<ks_zero_cell **>(ks_al_mem(bytes));
    g_grid.derived = g_grid.cells ? static_cast<ks_surface **>(ks_al_mem(bytes)) : nullptr;
    g_grid.bispans = g_grid.derived ? static_cast<ks_surface **>(ks_al_mem(bytes)) : nullptr;
    // Each request depends on the one before, so a null last array covers a refusal of any of
    // them.
    if (!g_grid.bispans) {
        free_block(g_grid.cells, bytes);
        free_block(g_grid.derived, bytes);
        g_grid.cells = nullptr;
        g_grid.derived = nullptr;
        return 1;
    }
    // Null entries let ks_zero_ungather run over a grid that was filled only in part.
    std::memset(g_grid.cells, 0, bytes);
    std::memset(g_grid.derived, 0, bytes);
    std::memset(g_grid.bispans, 0, bytes);
    g_grid.nU = nU;
    g_grid.nV = nV;
    // The spans: a span starts at the last node of a run of equal knots.
    ks_snode *row = S->node0;
    int iv = 0;
    for (; row && row->vnext && iv < nV; row = row->vnext) {
        // Skips repeated knots, whether they share storage or merely have equal values. With knots
        // 0, 0, 0, 1, 1, 2 the spans start at the third 0 and the second 1.
        if (row->vnext->v == row->v || !(*row->vnext->v > *row->v))
            continue;
        int iu = 0;
        for (ks_snode *n = row; n && n->unext && iu < nU; n = n->unext) {
            if (n->unext->u == n->u || !(*n->unext->u > *n->u))
                continue;
            ks_zero_cell *c = static_cast<ks_zero_cell *>(ks_al_mem(sizeof(ks_zero_cell)));
            if (!c)
                return 1;
            c->umin = *n->u;
            c->umax = *n->unext->u;
            c->vmin = *row->v;
            c->vmax = *row->vnext->v;
            c->patch = nullptr;
            c->root0 = nullptr;
            g_grid.cells[(size_t)iu * (size_t)nV + (size_t)iv] = c;
            ++iu;
        }
        ++iv;
    }
    // A second pass, because a root on a shared side is listed in the next cell as well, and that
    // cell must exist by then.
    iv = 0;
    for (row = S->node0; row && row->vnext && iv < nV; row = row->vnext) {
        if (row->vnext->v == row->v || !(*row->vnext->v > *row->v))
            continue;
        int iu = 0;
        for (ks_snode *n = row; n && n->unext && iu < nU; n = n->unext) {
            if (n->unext->u == n->u || !(*n->unext->u > *n->u))
                continue;
            // The walk skips knots just as the first pass did, so iu and iv name the same spans in
            // both.
            if (ks_zero_gather_bisp(n, iu, iv, header))
                return 1;
            ++iu;
        }
        ++iv;
    }
    // The extraction moved the current node; the surface is left at its first one.
    S->node = S->node0;
    return 0;
}

void ks_zero_ungather(void)
{
    if (g_grid.cells) {
        // Taken from the stored grid size, which must still match the allocation, as it also gives
        // the byte count for the release.
        const size_t count = (size_t)g_grid.nU * (size_t)g_grid.nV;
        for (size_t i = 0; i < count; ++i) {
            ks_zero_cell *c = g_grid.cells[i];
            if (c) {
                ks_zero_cell_release(c);
                // The derived patches go through their cells; freeing them through the derived
                // array as well would release them twice.
                if (c->patch)
                    ks_db_srf(&c->patch);
                free_block(c, sizeof(ks_zero_cell));
            }
            if (g_grid.bispans[i])
                ks_db_srf(&g_grid.bispans[i]);
        }
        const size_t bytes = count * sizeof(void *);
        free_block(g_grid.cells, bytes);
        free_block(g_grid.derived, bytes);
        free_block(g_grid.bispans, bytes);
    }
    // With everything cleared a second call finds nothing to do, which ks_zero_gather relies on
    // when it starts.
    g_grid.cells = nullptr;
    g_grid.derived = nullptr;
    g_grid.bispans = nullptr;
    g_grid.nU = 0;
    g_grid.nV = 0;
    // The ids refer to patches that no longer exist.
    forget_ids();
}
