/*
 * Joins the boundary roots of each grid cell into longer runs of the zero curve, cutting a cell
 * into smaller ones wherever its roots cannot yet be paired. The grid must have been gathered
 * first. A cell whose coefficients take both signs goes to the choosing step, which either links
 * its roots or names a cut; the pieces take over the roots, gain new ones along the cut and are
 * treated the same way one level deeper. The m_seg mark on the records and the header's segment
 * ring carry the result from cell to cell.
 */
#include "surface_intersect/zero_sets/zero_resolution.h"

#include <cmath>
#include <cstring>

#include "eval/surface_eval.h"
#include "core/growing_table_internal.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "surface/control_net/surface_copy.h"
#include "surface/editing/surface_split.h"
#include "surface_intersect/zero_sets/zero_grid_internal.h"

namespace {

// Depths 0 to 10 may link or cut; a cell at depth 11 gets the answer 0, which ends the recursion
// and leaves its unpaired roots unlinked.
const int kMaxDepth = 10;
const int kMaxEach = 10; // entries (and exits) of a cell taken into account

// Outcome of a step that may need memory.
enum Step { kDone = 0, kRefused = 1 };

ks_xss_ptseg *seg_of(ks_xssd *x) { return reinterpret_cast<ks_xss_ptseg *>(x->spAspB); }

// The patch must have a second node in both directions, as the knots found there are taken as the
// ends of the range.
void range_of(ks_surface *D, double *u0, double *u1, double *v0, double *v1)
{
    *u0 = *D->node0->u;
    *u1 = *D->node0->unext->u;
    *v0 = *D->node0->v;
    *v1 = *D->node0->vnext->v;
}

// A Bezier patch stays between its smallest and largest coefficient, so if all lie beyond the
// tolerance on one side of zero, no zero curve can cross it. Coefficients 0.2 to 0.9 settle the
// cell; -0.1 to 0.4 do not. A patch without nodes counts as one sign.
bool one_sign(ks_surface *D)
{
    double lo = HUGE_VAL, hi = -HUGE_VAL;
    ks_snode *row = D->node0;
    for (int j = 0; j <= D->mv && row; ++j, row = row->vnext) {
        ks_snode *n = row;
        for (int i = 0; i <= D->mu && n; ++i, n = n->unext) {
            const double c = n->Pw[0];
            if (!(c >= lo))
                lo = c;
            if (!(c <= hi))
                hi = c;
        }
    }
    return lo > KS_tol_dist || hi < -KS_tol_dist;
}

// Links an entry with an exit (either order).  kRefused when the patch id
// cannot be registered (nothing changed).
Step link(ks_xssd *a, ks_xssd *b, ks_surface *D0, KS_XSS_HEADER *h)
{
    // kDone also covers pairs that are left alone (a null, the same record twice, two entries or
    // two exits), so a caller learns only whether memory was refused, not whether a link was made.
    if (!a || !b || a == b)
        return kDone;
    if (!((a->s_e_i < 0 && b->s_e_i > 0) || (a->s_e_i > 0 && b->s_e_i < 0)))
        return kDone;
    ks_xssd *entry = a->s_e_i < 0 ? a : b;
    ks_xssd *exit = a->s_e_i < 0 ? b : a;
    ks_surface *S = h->srfB;
    const double tol = KS_tol_dist;
    // Two roots on the closing seam of a closed surface running along it
    // would trace the seam line twice.
    if (S && S->noden && S->formu != 0 && std::fabs(entry->a.pV[0] - *S->noden->u) < tol &&
        std::fabs(exit->a.pV[0] - *S->noden->u) < tol && std::fabs(entry->a.dpV[0]) < tol &&
        std::fabs(exit->a.dpV[0]) < tol)
        return kDone;
    // The same test for the seam in v. Only the last knot is compared, so a pair on the first knot
    // still passes here.
    if (S && S->noden && S->formv != 0 && std::fabs(entry->a.pV[1] - *S->noden->v) < tol &&
        std::fabs(exit->a.pV[1] - *S->noden->v) < tol && std::fabs(entry->a.dpV[1]) < tol &&
        std::fabs(exit->a.dpV[1]) < tol)
        return kDone;
    ks_xss_ptseg *se = seg_of(entry), *sx = seg_of(exit);
    int id = 0;
    // The id is fetched before any record is marked or spliced, because a refusal could not be
    // undone cheaply afterwards.
    if (se && sx) {
        id = ks_zero_patch_id(D0);
        if (!id)
            return kRefused;
    }
    // The mark takes both records out of later choosing. That matters for the splice below, which
    // relies on an entry being the last record of its run and an exit the first, and so on each
    // being linked only once.
    entry->m_seg = 1;
    exit->m_seg = 1;
    if (!se || !sx)
        return kDone;
    entry->V_id = id;
    // Both records are ends of one run, which is already circular through next and prev, so no
    // splice is needed; the equal end pointers record the closure.
    if (se == sx) {
        // The link closes a loop.
        se->xssd0 = se->xssd1;
        return kDone;
    }
    // With runs X1 E1 and X2 E2, linking E1 to X2 gives X1 E1 X2 E2: first is X1, last is E2, and
    // the two outer ends are tied so that the run stays circular. Both must be read before the
    // pointers below are overwritten.
    ks_xssd *first = entry->next; // first record of the entry's run
    ks_xssd *last = exit->prev;   // last record of the exit's run
    entry->next = exit;
    exit->prev = entry;
    last->next = first;
    first->prev = last;
    se->xssd1 = last;
    // Every record of the exit's run now belongs to the entry's segment.
    for (ks_xssd *r = exit;; r = r->next) {
        r->spAspB = reinterpret_cast<struct ks_xss_spAspB *>(se);
        if (r == last)
            break;
    }
    sx->prev->next = sx->next;
    sx->next->prev = sx->prev;
    // The header must not keep pointing at the segment about to be freed; se is a different one
    // here and stays in the ring.
    if (h->pseg0 == sx)
        h->pseg0 = se;
    void *p = sx;
    ks_dal_mem(&p, sizeof(ks_xss_ptseg));
    return kDone;
}

// Perimeter coordinate of (u, v) on the box, clockwise from (umin, vmax);
// false when the point lies on no side.
bool perimeter_pos(const ks_zero_cell *c, double u, double v, double *pos)
{
    // On a box 2 wide and 1 high from (0, 0), the point (2, 0.5) gets 2 + 0.5 = 2.5 and (0.5, 0)
    // gets 3 + 1.5 = 4.5. A corner belongs to the side tested first, so (0, 1) is 0 and (0, 0) is
    // 5.
    const double U = c->umax - c->umin, V = c->vmax - c->vmin, tol = KS_tol_dist;
    if (std::fabs(v - c->vmax) <= tol)
        *pos = u - c->umin;
    else if (std::fabs(u - c->umax) <= tol)
        *pos = U + (c->vmax - v);
    else if (std::fabs(v - c->vmin) <= tol)
        *pos = U + V + (c->umax - u);
    else if (std::fabs(u - c->umin) <= tol)
        *pos = 2.0 * U + V + (v - c->vmin);
    else
        return false;
    return true;
}

// The point at perimeter coordinate s (wrapped).
void perimeter_point(const ks_zero_cell *c, double s, double *uv)
{
    const double U = c->umax - c->umin, V = c->vmax - c->vmin, L = 2.0 * (U + V);
    if (L > 0.0) {
        // fmod keeps the sign of its first argument, hence the shift for negative s. On the 2 by 1
        // box L is 6, so 6.25 wraps to 0.25 and gives (0.25, 1). A box without extent skips this,
        // as the remainder by 0 is undefined.
        s = std::fmod(s, L);
        if (s < 0.0)
            s += L;
    }
    if (s <= U) {
        uv[0] = c->umin + s;
        uv[1] = c->vmax;
    } else if (s <= U + V) {
        uv[0] = c->umax;
        uv[1] = c->vmax - (s - U);
    } else if (s <= 2.0 * U + V) {
        uv[0] = c->umax - (s - U - V);
        uv[1] = c->vmin;
    } else {
        uv[0] = c->umin;
        uv[1] = c->vmin + (s - 2.0 * U - V);
    }
}

// The four-root step: 1 paired, 0 not, -1 refused memory.
int four_roots(ks_zero_cell *c, ks_zero_root **e, ks_zero_root **x, ks_surface *D0,
               KS_XSS_HEADER *h)
{
    // Entries and exits alternate in this array, so any two neighbours, the last and first
    // included, can form a link.
    ks_zero_root *A[4] = {e[0], x[0], e[1], x[1]};
    for (int i = 0; i < 4; ++i) {
        if (!perimeter_pos(c, A[i]->xssd->a.pV[0], A[i]->xssd->a.pV[1], &A[i]->pos)) {
            // The error is reported into a local variable, so it does not stop the run; the answer
            // 0 makes the caller cut the cell instead.
            int err = 0;
            ks_error(KS_ZERO_FOUR_ROOT_ROUTINE, 1, KS_ERR_KIND_FAIL, 2, &err);
            return 0;
        }
    }
    // Finds the point halfway along the border from each root to the next. With roots at 1, 2.5, 4
    // and 5.5 and L = 6, the last gap is 1 - 5.5 + 6 = 1.5 and its middle 6.25 wraps to 0.25.
    const double L = 2.0 * ((c->umax - c->umin) + (c->vmax - c->vmin));
    double M[4][2];
    for (int i = 0; i < 4; ++i) {
        double len = A[(i + 1) % 4]->pos - A[i]->pos;
        if (len < 0.0)
            len += L;
        perimeter_point(c, A[i]->pos + len / 2.0, M[i]);
    }
    // Two lines can separate the roots into pairs: M[0] to M[2] and M[1] to M[3]. Each is scored
    // by the summed absolute cosines between it and the four unit tangents, from 0 when all cross
    // it squarely to 4 when all run along it. The higher score wins, and a tie goes to the second
    // line.
    double s[2];
    for (int k = 0; k < 2; ++k) {
        const double cx = M[k][0] - M[k + 2][0], cy = M[k][1] - M[k + 2][1];
        const double n = std::sqrt(cx * cx + cy * cy);
        s[k] = 0.0;
        if (!(n > 0.0)) {
            s[k] = HUGE_VAL;
            continue;
        }
        for (int i = 0; i < 4; ++i)
            s[k] += std::fabs(cx * A[i]->xssd->a.dpV[0] + cy * A[i]->xssd->a.dpV[1]) / n;
    }
    const int w = s[0] <= s[1] ? 1 : 0;
    bool below = false, above = false;
    // Samples the separating line at t = 0.05, 0.15 up to 0.95, on the whole bispan's patch.
    // Finding both signs means a zero curve crosses the line, so the pairing would be wrong and
    // the cell is cut instead. Values within the tolerance count for neither sign.
    for (int q = 0; q < 10 && !(below && above); ++q) {
        const double t = 0.05 + 0.1 * q;
        const double u = M[w][0] + t * (M[w + 2][0] - M[w][0]);
        const double v = M[w][1] + t * (M[w + 2][1] - M[w][1]);
        double f = 0.0;
        ks_eval_srf_0(u, v, D0, &f);
        if (f < -KS_tol_dist)
            below = true;
        if (f > KS_tol_dist)
            above = true;
    }
    if (below && above)
        return 0;
    // Links the two roots on either side of the line: for w = 0 the first entry with the second
    // exit and the first exit with the second entry, for w = 1 each entry with the exit of the
    // same index. If the second link is refused, the first one stands.
    if (link(A[w]->xssd, A[(w + 3) % 4]->xssd, D0, h) != kDone ||
        link(A[w + 1]->xssd, A[w + 2]->xssd, D0, h) != kDone)
        return -1;
    return 1;
}

// Choosing: 0 nothing more, 1/5 split in u at *us, 2/6 in v at *vs, 7 both;
// -1 when memory was refused.
} // namespace

int ks_zero_choose(int depth, ks_zero_cell *c, ks_surface *D0, KS_XSS_HEADER *h, double *us,
                   double *vs)
{
    if (depth > kMaxDepth)
        return 0;
    ks_surface *D = c->patch;
    double u0, u1, v0, v1;
    range_of(D, &u0, &u1, &v0, &v1);
    if (u1 - u0 < KS_tol_dist || v1 - v0 < KS_tol_dist)
        return 0;
    // A critical point of f takes precedence over the root counts: branches may meet or turn back
    // there, so the border roots alone do not tell how they connect. us and vs are written only
    // when one is found.
    const int N = ks_zero_common_normal(D, us, vs);
    ks_zero_root *ent[kMaxEach], *ext[kMaxEach];
    int j = 0, i = 0;
    for (ks_zero_root *r = c->root0; r; r = r->next) {
        ks_xssd *x = r->xssd;
        if (x->m_seg)
            continue;
        // Codes 2 and -2, given to some records at critical points, are passed over.
        if (x->s_e_i == -1 && j < kMaxEach)
            ent[j++] = r;
        else if (x->s_e_i == 1 && i < kMaxEach)
            ext[i++] = r;
    }
    if (N != 0)
        return N;
    // Since j is at most 10, each pair of counts has its own key: 12 is one entry and one exit, 24
    // is two of each, while 1 and 11 are a lone root with no partner in this cell.
    const int key = j + 11 * i;
    if (key == 0 || key == 1 || key == 11)
        return 0;
    if (key == 12)
        return link(ent[0]->xssd, ext[0]->xssd, D0, h) == kDone ? 0 : -1;
    if (key == 24) {
        const int r = four_roots(c, ent, ext, D0, h);
        if (r < 0)
            return -1;
        if (r == 1)
            return 0;
    }
    // Split at the widest middle gap.
    ks_xssd *U[2 * kMaxEach], *V[2 * kMaxEach];
    const int n = i + j;
    for (int k = 0; k < n; ++k)
        U[k] = V[k] = k < j ? ent[k]->xssd : ext[k - j]->xssd;
    // Two insertion sorts of the same records, U by u and V by v, independent of each other.
    for (int k = 1; k < n; ++k) {
        ks_xssd *a = U[k];
        int q = k;
        for (; q > 0 && U[q - 1]->a.pV[0] > a->a.pV[0]; --q)
            U[q] = U[q - 1];
        U[q] = a;
        ks_xssd *b = V[k];
        q = k;
        for (; q > 0 && V[q - 1]->a.pV[1] > b->a.pV[1]; --q)
            V[q] = V[q - 1];
        V[q] = b;
    }
    double best = -1.0;
    int answer = 0;
    // An even count has one middle gap, an odd count two: n = 4 tries k = 2, n = 3 tries k = 1 and
    // k = 2. Cutting there leaves about half the roots on each side.
    for (int k = n / 2; k <= (n + 1) / 2 && k < n; ++k) {
        if (k < 1)
            continue;
        // Weighting the gap by the cell's extent favours cutting across the longer side: a u gap
        // of 0.2 in a width of 2 scores 0.4 and beats a v gap of 0.3 in a height of 1. On equal
        // scores u wins, because v must be strictly greater.
        const double g = (U[k]->a.pV[0] - U[k - 1]->a.pV[0]) * (c->umax - c->umin);
        if (g > best) {
            best = g;
            *us = 0.5 * (U[k]->a.pV[0] + U[k - 1]->a.pV[0]);
            answer = 1;
        }
    }
    for (int k = n / 2; k <= (n + 1) / 2 && k < n; ++k) {
        if (k < 1)
            continue;
        const double g = (V[k]->a.pV[1] - V[k - 1]->a.pV[1]) * (c->vmax - c->vmin);
        if (g > best) {
            best = g;
            *vs = 0.5 * (V[k]->a.pV[1] + V[k - 1]->a.pV[1]);
            answer = 2;
        }
    }
    return answer;
}

namespace {

// Meant for cells made by splitting, which own their patch copy; a grid cell's patch is released
// with the grid. The records themselves survive.
void drop_cell(ks_zero_cell *c)
{
    ks_zero_cell_release(c);
    if (c->patch)
        ks_db_srf(&c->patch);
}

// Links the roots along a split line lying in the zero set, in order along
// it.  dir 0: the line u = x, else v = x.
Step link_along(int dir, ks_zero_cell *L, double x, ks_surface *D0, KS_XSS_HEADER *h)
{
    ks_core::GrowingTable<ks_xssd *> on;
    const int a = dir == 0 ? 0 : 1, b = 1 - a;
    for (ks_zero_root *r = L->root0; r; r = r->next) {
        ks_xssd *q = r->xssd;
        // Keeps unlinked roots that lie on the line and whose tangent runs along it; a root merely
        // crossing the line is left for the ordinary pairing.
        if (q->m_seg || std::fabs(q->a.pV[a] - x) >= KS_tol_dist ||
            std::fabs(q->a.dpV[a]) >= KS_tol_dist)
            continue;
        if (on.push(q))
            return kRefused;
    }
    // Sorting lets neighbours be linked two by two. For a curve running up through 0, 0.5 and 1,
    // the order is entry at 0, exit and entry at 0.5, exit at 1, which links 0 to 0.5 and 0.5 to
    // 1. An odd record at the end stays unlinked.
    const int n = on.size();
    for (int pass = 0; pass + 1 < n; ++pass)
        for (int k = 0; k + 1 < n - pass; ++k)
            if (!ks_zero_ordered(on[k]->a.pV[b], on[k + 1]->a.pV[b], on[k]->a.dpV[b],
                                 on[k]->s_e_i)) {
                ks_xssd *t = on[k];
                on[k] = on[k + 1];
                on[k + 1] = t;
            }
    for (int k = 0; k + 1 < n; k += 2)
        if (link(on[k], on[k + 1], D0, h) != kDone)
            return kRefused;
    return kDone;
}

// Splits cell c at x (dir 0 in u, 1 in v) into lo and hi, moving its roots
// and gathering the roots of the split line.  kRefused leaves lo and hi to
// be dropped by the caller.
Step split(int dir, ks_zero_cell *c, double x, ks_surface *D0, ks_surface *P, KS_XSS_HEADER *h,
           ks_zero_cell *lo, ks_zero_cell *hi)
{
    *lo = *c;
    *hi = *c;
    // The struct copies above still point at c's patch and roots; clearing them keeps the caller's
    // clean-up after a refusal from freeing what c owns.
    lo->patch = hi->patch = nullptr;
    lo->root0 = hi->root0 = nullptr;
    if (dir == 0) {
        lo->umax = x;
        hi->umin = x;
    } else {
        lo->vmax = x;
        hi->vmin = x;
    }
    // Both halves start as copies, so c's own patch stays whole. Testing only lo afterwards covers
    // both copies, as lo is not tried when hi was refused.
    hi->patch = ks_srf_copy(c->patch, nullptr);
    lo->patch = hi->patch ? ks_srf_copy(c->patch, nullptr) : nullptr;
    if (!lo->patch)
        return kRefused;
    if (dir == 0)
        ks_Bezs_spl_u(hi->patch, x, lo->patch);
    else
        ks_Bezs_spl_v(hi->patch, x, lo->patch);
    for (ks_zero_root *r = c->root0; r; r = r->next)
        if (ks_zero_cell_add_record(lo, r->xssd) || ks_zero_cell_add_record(hi, r->xssd))
            return kRefused;
    // The list nodes of c can go only now that both halves have registered its records.
    ks_zero_cell_release(c);
    int err = 0;
    // This needs the final boxes and patches of both halves, since the new roots on the line are
    // registered with them.
    const int on_line = ks_zero_edge_roots(dir, lo, hi, P, h, &err);
    if (on_line < 0)
        return kRefused;
    if (on_line == 1 && link_along(dir, lo, x, D0, h) != kDone)
        return kRefused;
    return kDone;
}

// D0 and P stay those of the whole bispan at every depth; only the cell's box and patch shrink.
Step resolve_cell(int depth, ks_zero_cell *c, ks_surface *D0, ks_surface *P, KS_XSS_HEADER *h)
{
    if (!c->patch || one_sign(c->patch))
        return kDone;
    double us = 0.0, vs = 0.0;
    const int code = ks_zero_choose(depth, c, D0, h, &us, &vs);
    if (code < 0)
        return kRefused;
    if (code == 0) {
        ks_zero_cell_release(c);
        return kDone;
    }
    // Slots 0 and 1 hold the halves; for a cut both ways, slots 2 to 5 hold the quarters and the
    // halves are only a stage on the way. Zero filling lets the clean-up run over all six whatever
    // was reached.
    ks_zero_cell part[6];
    std::memset(part, 0, sizeof part);
    int first = 0, count = 0; // the cells to resolve: part[first .. first + count)
    Step st = kDone;
    if (code == 1 || code == 5) {
        st = split(0, c, us, D0, P, h, &part[0], &part[1]);
        count = 2;
    } else if (code == 2 || code == 6) {
        st = split(1, c, vs, D0, P, h, &part[0], &part[1]);
        count = 2;
    } else {
        st = split(0, c, us, D0, P, h, &part[0], &part[1]);
        if (st == kDone)
            st = split(1, &part[0], vs, D0, P, h, &part[2], &part[3]);
        if (st == kDone)
            st = split(1, &part[1], vs, D0, P, h, &part[4], &part[5]);
        first = 2;
        count = 4;
    }
    for (int k = first; st == kDone && k < first + count; ++k)
        st = resolve_cell(depth + 1, &part[k], D0, P, h);
    for (int k = 0; k < 6; ++k)
        drop_cell(&part[k]);
    return st;
}

} // namespace

int ks_zero_resolve(KS_XSS_HEADER *header)
{
    ks_zero_grid *g = ks_zero_grid_get();
    // A null header is an error, but a grid without cells simply has nothing to resolve. After a
    // refusal the links already made remain.
    if (!header || !g->cells)
        return header ? 0 : 1;
    for (int iv = 0; iv < g->nV; ++iv)
        for (int iu = 0; iu < g->nU; ++iu) {
            const size_t idx = (size_t)iu * (size_t)g->nV + (size_t)iv;
            ks_zero_cell *c = g->cells[idx];
            if (c && resolve_cell(0, c, g->derived[idx], g->bispans[idx], header) != kDone)
                return 1;
        }
    return 0;
}

int ks_zero_ordered(double a, double b, double dir, int code)
{
    // Positions at least the tolerance apart decide alone. Closer ones count as the same point,
    // where the exit comes first if the curve runs upward and the entry first if it runs downward;
    // a direction of 0 gives 0.
    if (std::fabs(b - a) >= KS_tol_dist)
        return a < b ? 1 : 0;
    return ((code > 0 && dir > 0.0) || (code < 0 && dir < 0.0)) ? 1 : 0;
}

// Newton's method on fu = fv = 0. For f = u*u + v*v from (0.5, 0.25), det is 4 and the steps are
// -0.5 and -0.25, so the second round accepts (0, 0). The caller's u and v change only on success,
// and the result may lie outside the patch.
int ks_zero_cn_iterate(ks_surface *patch, double *u, double *v)
{
    if (!patch || !u || !v || !std::isfinite(*u) || !std::isfinite(*v))
        return 0;
    double uu = *u, vv = *v;
    for (int k = 0; k < 10; ++k) {
        double f, fu, fv, fuu, fuv, fvv;
        if (ks_eval_srf_2(uu, vv, patch, &f, &fu, &fv, &fuu, &fuv, &fvv) < 0)
            return 0;
        const double det = fuu * fvv - fuv * fuv;
        // Tested before convergence, so a critical point with a nearly singular second derivative
        // is not reported; the negated form also rejects a NaN.
        if (!(std::fabs(det) >= KS_tol_dist))
            return 0;
        if (std::fabs(fu) < KS_tol_dist && std::fabs(fv) < KS_tol_dist) {
            *u = uu;
            *v = vv;
            return 1;
        }
        uu += (fv * fuv - fu * fvv) / det;
        vv += (fu * fuv - fv * fuu) / det;
        if (!std::isfinite(uu) || !std::isfinite(vv))
            return 0;
    }
    return 0;
}

// Control coefficients that are a local high or low along their row or column hint at a critical
// point, so each one serves as a starting guess and the first usable result decides the answer.
int ks_zero_common_normal(ks_surface *patch, double *u, double *v)
{
    if (!patch || !patch->node0 || !u || !v || patch->mu < 1 || patch->mv < 1)
        return 0;
    double u0, u1, v0, v1;
    range_of(patch, &u0, &u1, &v0, &v1);
    const int mu = patch->mu, mv = patch->mv;
    const double tol = KS_tol_dist;
    ks_snode *row = patch->node0;
    for (int i = 0; i <= mv && row; ++i, row = row->vnext) {
        ks_snode *n = row;
        for (int j = 0; j <= mu && n; ++j, n = n->unext) {
            const double c = n->Pw[0];
            bool cand = false;
            if (j >= 1 && j < mu) {
                const double l = n->uprev->Pw[0], r = n->unext->Pw[0];
                cand = (c >= l && c >= r) || (c <= l && c <= r);
            }
            if (!cand && i >= 1 && i < mv) {
                const double d = n->vprev->Pw[0], t = n->vnext->Pw[0];
                cand = (c >= d && c >= t) || (c <= d && c <= t);
            }
            if (!cand)
                continue;
            // The guess spreads the coefficients evenly over the range: index 1 of degree 4 on 0
            // to 2 starts at 0.5.
            double su = u0 + (u1 - u0) * j / mu, sv = v0 + (v1 - v0) * i / mv;
            if (!ks_zero_cn_iterate(patch, &su, &sv))
                continue;
            const double d[4] = {su - u0, u1 - su, sv - v0, v1 - sv};
            bool outside = false;
            int k = 0;
            for (int q = 0; q < 4; ++q) {
                if (d[q] < -tol)
                    outside = true;
                if (d[q] > tol)
                    ++k;
            }
            // k counts the sides the point is clear of, so 2 or fewer means a corner. Cutting
            // through a critical point makes it a corner of the pieces, and skipping it here stops
            // them from being cut there again.
            if (outside || k <= 2)
                continue;
            *u = su;
            *v = sv;
            patch->node = patch->node0;
            if (k == 4)
                return 7;
            // On one side only, the cut runs across that side: (0.5, 0) on the unit square is
            // clear of both u ends, giving 5, a cut in u.
            return (d[0] > tol && d[1] > tol) ? 5 : 6;
        }
    }
    patch->node = patch->node0;
    return 0;
}
