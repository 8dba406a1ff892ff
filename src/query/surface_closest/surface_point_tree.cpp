// Closest-point quad-tree over the bispans of a surface.
#include "query/surface_closest/surface_point_tree.h"

#include <cmath>
#include <cstring>

#include "core/hooks.h"
#include "object/model/temp_pools.h"
#include "core/tolerance.h"
#include "object/parametric/parametric.h"
#include "query/surface_closest/surface_descent.h"
#include "surface/procedural/procedural_surface_copy.h"
#include "surface/control_net/span_patch.h"
#include "surface/control_net/surface_box.h"

namespace {

// Relative margin of the keep test.
constexpr double kMargin = 1.000001;

inline bool keep_test(const as_st *n, double B) { return n->dmin < B * kMargin; }

// A span starts at n along u (dir 0) or v (dir 1) when both knots are there
// and differ.
ks_snode *step(ks_snode *n, int dir) { return dir == 0 ? n->unext : n->vnext; }
const double *knot(const ks_snode *n, int dir) { return dir == 0 ? n->u : n->v; }

bool starts_span(ks_snode *n, int dir)
{
    ks_snode *m = step(n, dir);
    return m && knot(n, dir) && knot(m, dir) && *knot(m, dir) > *knot(n, dir);
}

// The first node at or after n starting a span, or null.
ks_snode *span_start(ks_snode *n, int dir)
{
    while (n && step(n, dir) && !starts_span(n, dir))
        n = step(n, dir);
    return n && starts_span(n, dir) ? n : nullptr;
}

// n moved by k spans along dir (empty ones skipped).
ks_snode *advance(ks_snode *n, int dir, int k)
{
    for (int i = 0; i < k && n; ++i)
        n = step(span_start(n, dir), dir);
    return n ? span_start(n, dir) : nullptr;
}

int count_spans(ks_snode *n, int dir)
{
    int c = 0;
    for (; n && step(n, dir); n = step(n, dir))
        if (starts_span(n, dir))
            ++c;
    return c;
}

// Node steps from n to the start of its k-th span (k >= 1).
int steps_to_last(ks_snode *n, int dir, int k)
{
    int steps = 0;
    for (; n && step(n, dir); n = step(n, dir), ++steps)
        if (starts_span(n, dir) && --k == 0)
            break;
    return steps;
}

void widen(double *mn, double *mx, const double *p, bool &first)
{
    for (int i = 0; i < 3; ++i) {
        if (first || p[i] < mn[i])
            mn[i] = p[i];
        if (first || p[i] > mx[i])
            mx[i] = p[i];
    }
    first = false;
}

struct Ctx {
    ks_surface *srf;
    const double *P;
    double *B;
    ks_surface *patch; // a pooled Bezier patch for leaf boxes, got on first need
    bool failed;       // a refused allocation
    bool prc;          // procedural surface: boxes from its own box function
};

void distances(as_st *n, const double *P)
{
    double near2 = 0.0, far2 = 0.0;
    for (int i = 0; i < 3; ++i) {
        double nr, fr;
        if (P[i] < n->min[i]) {
            nr = P[i] - n->min[i];
            fr = P[i] - n->max[i];
        } else if (P[i] > n->max[i]) {
            nr = P[i] - n->max[i];
            fr = P[i] - n->min[i];
        } else {
            nr = 0.0;
            fr = std::fmax(P[i] - n->min[i], n->max[i] - P[i]);
        }
        near2 += nr * nr;
        far2 += fr * fr;
    }
    n->dmin = std::sqrt(near2);
    n->dmax = std::sqrt(far2);
}

// Box of the control points of the bispans of n (points stored weighted
// divided by their weight; a point of weight 0 left out).  A procedural
// surface takes the union of its bispans' own boxes.
void control_box(Ctx &c, as_st *n)
{
    ks_surface *s = c.srf;
    bool first = true;
    if (c.prc) {
        ks_snode *keep = s->node;
        double mn[3], mx[3];
        ks_mmbox box{mn, mx};
        ks_snode *col = n->node;
        for (int i = 0; i < n->nu && col; ++i) {
            ks_snode *cell = col;
            for (int j = 0; j < n->nv && cell; ++j) {
                s->node = cell;
                if (ks_box_spsp(s, &box) && mn[0] <= mx[0]) {
                    widen(n->min, n->max, mn, first);
                    widen(n->min, n->max, mx, first);
                }
                cell = advance(cell, 1, 1);
            }
            col = advance(col, 0, 1);
        }
        s->node = keep;
    } else {
        const bool weighted = s->ratu == -1 || s->ratv == -1;
        const int cols = steps_to_last(n->node, 0, n->nu) + s->mu + 1;
        const int rows = steps_to_last(n->node, 1, n->nv) + s->mv + 1;
        ks_snode *row = n->node;
        for (int j = 0; j < rows && row; ++j, row = row->vnext) {
            ks_snode *m = row;
            for (int i = 0; i < cols && m; ++i, m = m->unext) {
                if (!m->Pw)
                    continue;
                const double w = weighted ? m->Pw[3] : 1.0;
                if (w == 0.0)
                    continue;
                const double p[3] = {m->Pw[0] / w, m->Pw[1] / w, m->Pw[2] / w};
                widen(n->min, n->max, p, first);
            }
        }
    }
    if (first) {
        // Nothing to bound with: a box that never prunes.
        for (int i = 0; i < 3; ++i) {
            n->min[i] = -HUGE_VAL;
            n->max[i] = HUGE_VAL;
        }
    }
    n->boxsrc = 0;
}

// A leaf's box from its Bezier patch and its domain.
void leaf_box(Ctx &c, as_st *n)
{
    ks_surface *s = c.srf;
    ks_snode *nd = n->node;
    n->dom[0] = *nd->u;
    n->dom[1] = *nd->v;
    n->dom[2] = *nd->unext->u;
    n->dom[3] = *nd->vnext->v;
    if (!c.patch) {
        c.patch = ks_get_bi_Bez(s->mu, s->mv, s->ratu, s->ratv, s->dim);
        if (!c.patch)
            c.failed = true; // refused: the call fails, the box stays sound
    }
    ks_surface *bez = nullptr;
    if (c.patch) {
        ks_snode *keep = s->node;
        s->node = nd;
        int err = 0;
        bez = ks_srf_sp_to_Bez(s, c.patch, &err);
        s->node = keep;
    }
    if (bez == c.patch && bez) {
        bez->node = bez->node0;
        ks_mmbox box{n->min, n->max};
        if (ks_box_spsp(bez, &box) && n->min[0] <= n->max[0]) {
            n->boxsrc = -1;
            return;
        }
    }
    control_box(c, n);
    n->boxsrc = 1;
}

as_st *new_node(Ctx &c, as_st *parent, ks_snode *node, int nu, int nv)
{
    as_st *n = static_cast<as_st *>(ks_al_mem(sizeof(as_st)));
    if (!n) {
        c.failed = true;
        return nullptr;
    }
    std::memset(n, 0, sizeof(as_st));
    n->parent = parent;
    n->node = node;
    n->nu = nu;
    n->nv = nv;
    n->mark = 0;
    n->kind = (nu == 1 && nv == 1) ? 2 : -1;
    if (n->kind == 2)
        leaf_box(c, n);
    else
        control_box(c, n);
    distances(n, c.P);
    return n;
}

void free_tree(as_st *n)
{
    if (!n)
        return;
    for (int i = 0; i < 4; ++i)
        free_tree(n->child[i]);
    void *p = n;
    ks_dal_mem(&p, sizeof(as_st));
}

// Splits n into its quadrants; false (n left unsplit) when memory runs out.
bool split(Ctx &c, as_st *n)
{
    const int hu = n->nu / 2, hv = n->nv / 2;
    const int lu = n->nu - hu, lv = n->nv - hv;
    const int cu[4] = {lu, hu, hu, lu}, cv[4] = {lv, lv, hv, hv};
    as_st *made[4] = {nullptr, nullptr, nullptr, nullptr};
    for (int q = 0; q < 4; ++q) {
        if (cu[q] == 0 || cv[q] == 0)
            continue;
        ks_snode *at = n->node;
        if (q == 1 || q == 2)
            at = advance(at, 0, lu);
        if (q == 2 || q == 3)
            at = advance(at, 1, lv);
        if (!at)
            continue;
        made[q] = new_node(c, n, at, cu[q], cv[q]);
        if (!made[q]) {
            for (int r = 0; r < q; ++r)
                free_tree(made[r]);
            return false;
        }
    }
    n->kind = 0;
    for (int q = 0; q < 4; ++q) {
        n->child[q] = made[q];
        if (made[q] && made[q]->kind == 2)
            n->kind = 1;
    }
    return true;
}

inline void lower(double *B, double x)
{
    if (x < *B)
        *B = x;
}

bool internal(const as_st *n) { return n->kind == -1 || n->kind == 0; }

// Marks n and its non-excluded descendants as selected, lowering B.
void select_all(as_st *n, double *B)
{
    if (!n || n->kind == -2 || n->mark == -1)
        return;
    n->mark = 2;
    lower(B, n->dmax);
    if (n->kind == 0 || n->kind == 1)
        for (int q = 0; q < 4; ++q)
            select_all(n->child[q], B);
}

// Refines n best-first; false when a split ran out of memory.
bool refine(Ctx &c, as_st *n)
{
    double *B = c.B;
    if (n->kind == -2 || n->mark == -1)
        return true;
    if (!keep_test(n, *B)) {
        n->mark = -1;
        return true;
    }
    if (internal(n)) {
        if (n->kind == -1 && !split(c, n))
            return false;
        for (int q = 0; q < 4; ++q) {
            as_st *ch = n->child[q];
            if (!ch)
                continue;
            ch->mark = keep_test(ch, *B) ? 1 : -1;
            lower(B, ch->dmax);
        }
        for (;;) {
            as_st *pick = nullptr;
            for (int q = 0; q < 4; ++q) {
                as_st *ch = n->child[q];
                if (!ch || ch->mark != 1)
                    continue;
                if (!keep_test(ch, *B)) {
                    ch->mark = -1;
                    continue;
                }
                if (!pick || ch->dmax < pick->dmax)
                    pick = ch;
            }
            if (!pick)
                break;
            lower(B, pick->dmax);
            pick->mark = 2;
            if (!refine(c, pick))
                return false;
        }
        bool inner = false, sel = false, any = false;
        double dmin = HUGE_VAL, dmax = HUGE_VAL;
        for (int q = 0; q < 4; ++q) {
            as_st *ch = n->child[q];
            if (!ch)
                continue;
            any = true;
            inner = inner || internal(ch);
            sel = sel || ch->mark == 2;
            dmin = std::fmin(dmin, ch->dmin);
            dmax = std::fmin(dmax, ch->dmax);
        }
        n->kind = inner ? 0 : 1;
        n->mark = sel ? 2 : -1;
        if (any) {
            n->dmin = dmin;
            n->dmax = dmax;
        }
        return true;
    }
    select_all(n, B);
    return true;
}

// Re-scores n of a kept tree for the context's point.
void rescore(Ctx &c, as_st *n)
{
    double *B = c.B;
    if (n->kind == -2)
        return;
    if (!(n->kind == 0 || n->kind == 1)) {
        distances(n, c.P);
        n->mark = keep_test(n, *B) ? 1 : -1;
        lower(B, n->dmax);
        return;
    }
    for (int q = 0; q < 4; ++q) {
        as_st *ch = n->child[q];
        if (!ch || ch->kind == -2)
            continue;
        distances(ch, c.P);
        ch->mark = keep_test(ch, *B) ? 0 : -1;
    }
    for (;;) {
        as_st *pick = nullptr;
        for (int q = 0; q < 4; ++q) {
            as_st *ch = n->child[q];
            if (!ch || ch->kind == -2 || ch->mark != 0)
                continue;
            if (!keep_test(ch, *B)) {
                ch->mark = -1;
                continue;
            }
            if (!pick || ch->dmax < pick->dmax)
                pick = ch;
        }
        if (!pick)
            break;
        rescore(c, pick);
        if (pick->mark == 0)
            pick->mark = 1;
    }
    bool cand = false;
    double dmin = HUGE_VAL, dmax = HUGE_VAL;
    for (int q = 0; q < 4; ++q) {
        as_st *ch = n->child[q];
        if (!ch || ch->kind == -2)
            continue;
        ch->mark = keep_test(ch, *B) ? 1 : -1;
        if (ch->mark == 1) {
            cand = true;
            dmin = std::fmin(dmin, ch->dmin);
            dmax = std::fmin(dmax, ch->dmax);
        }
    }
    if (cand) {
        n->dmin = dmin;
        n->dmax = dmax;
    }
    n->mark = cand ? 1 : -1;
}

void clear_marks(as_st *n)
{
    if (!n)
        return;
    n->mark = 0;
    for (int q = 0; q < 4; ++q)
        clear_marks(n->child[q]);
}

// Largest sample grid of a leaf solved from several starts.
constexpr int kGridMax = 18;

// Solves one bispan: the sample grid of as_clsp_bisp, then the descent from
// every sample no farther than its grid neighbours, keeping the strictly
// nearest end.  A single start (the nearest sample) can sit in the basin of
// a farther local minimum of the bispan; every basin the grid resolves gets
// its own descent.  Larger grids than kGridMax take as_clsp_bisp as it is.
// The answer of as_clsp_bisp (-1, 0 or 1), with (u, v, d) the best end.
int solve_leaf(ks_surface *srf, double *dom, double *P, int su, int sv, double *u, double *v,
               double *d)
{
    if (su + 2 > kGridMax || sv + 2 > kGridMax)
        return as_clsp_bisp(srf, dom, P, su, sv, u, v, d);
    // Starts on a grid twice as fine as the sample counts ask, so that
    // basins narrower than a sample step still get a start.
    su = 2 * su + 1 + 2 > kGridMax ? su : 2 * su + 1;
    sv = 2 * sv + 1 + 2 > kGridMax ? sv : 2 * sv + 1;
    const int gu = su + 2, gv = sv + 2;
    double f[kGridMax][kGridMax];
    for (int i = 0; i < gu; ++i) {
        const double uu = dom[0] + i * (dom[2] - dom[0]) / (su + 1);
        for (int j = 0; j < gv; ++j) {
            const double vv = dom[1] + j * (dom[3] - dom[1]) / (sv + 1);
            double S[3];
            if (ks_eval2_0(uu, vv, srf, S) < 0)
                return -1;
            f[i][j] = (S[0] - P[0]) * (S[0] - P[0]) + (S[1] - P[1]) * (S[1] - P[1]) +
                      (S[2] - P[2]) * (S[2] - P[2]);
            if (f[i][j] < KS_tol_mach) {
                *u = uu;
                *v = vv;
                *d = std::sqrt(f[i][j]);
                return 1;
            }
        }
    }
    int answer = 0;
    double best = HUGE_VAL;
    const int k = (su > sv ? su : sv) - 1;
    for (int i = 0; i < gu; ++i)
        for (int j = 0; j < gv; ++j) {
            // Interior samples against their eight neighbours; samples on
            // the bispan's border against their neighbours along it, as the
            // minimum of a border may lie in a basin the interior hides.
            const bool ui = i == 0 || i == gu - 1, vj = j == 0 || j == gv - 1;
            bool low = true;
            for (int a = -1; a <= 1 && low; ++a)
                for (int b = -1; b <= 1 && low; ++b) {
                    if ((ui && a) || (vj && b))
                        continue;
                    const int x = i + a, y = j + b;
                    if ((a || b) && x >= 0 && y >= 0 && x < gu && y < gv && f[x][y] < f[i][j])
                        low = false;
                }
            if (!low)
                continue;
            double uu = dom[0] + i * (dom[2] - dom[0]) / (su + 1);
            double vv = dom[1] + j * (dom[3] - dom[1]) / (sv + 1);
            double dd = 0.0;
            int r = 1;
            if (std::sqrt(f[i][j]) < KS_tol_machsqrt)
                dd = std::sqrt(f[i][j]);
            else
                r = as_clsp_bisp_it(srf, dom, P, &uu, &vv, k, &dd);
            if (r == -1)
                return -1;
            if (r == 1 && dd < best) {
                best = dd;
                *u = uu;
                *v = vv;
                *d = dd;
                answer = 1;
            }
        }
    return answer;
}

// Searches n with sample counts (su, sv); 1 when it holds a nearer point.
int search(ks_surface *srf, const double *P, as_st *n, int su, int sv, double *B, double *uv)
{
    if (n->kind == -1 || n->kind == -2 || n->mark == -1 || !keep_test(n, *B))
        return 0;
    if (n->kind == 2) {
        double u = 0.0, v = 0.0, d = 0.0;
        const int r = solve_leaf(srf, n->dom, const_cast<double *>(P), su, sv, &u, &v, &d);
        if (r > 0 && d < *B) {
            n->dmin = n->dmax = d;
            *B = d;
            uv[0] = u;
            uv[1] = v;
            n->mark = 3;
            return 1;
        }
        n->mark = -1;
        return 0;
    }
    for (;;) {
        as_st *pick = nullptr;
        for (int q = 0; q < 4; ++q) {
            as_st *ch = n->child[q];
            if (!ch || ch->mark != 2)
                continue;
            if (!(ch->dmin <= *B * kMargin)) {
                ch->mark = -1;
                continue;
            }
            if (!pick || ch->dmax < pick->dmax)
                pick = ch;
        }
        if (!pick)
            break;
        search(srf, P, pick, su, sv, B, uv);
        if (pick->mark != 3)
            pick->mark = -1;
    }
    bool found = false;
    for (int q = 0; q < 4; ++q)
        if (n->child[q] && n->child[q]->mark == 3)
            found = true;
    n->mark = found ? 3 : -1;
    return found ? 1 : 0;
}

bool surface_ok(ks_surface *srf)
{
    return srf && srf->dim == 3 && srf->node0 && srf->node0->u && srf->node0->v;
}

bool finite3(const double *P)
{
    return std::isfinite(P[0]) && std::isfinite(P[1]) && std::isfinite(P[2]);
}

} // namespace

extern "C" {

void as_db_st(as_st **tree)
{
    if (!tree)
        return;
    free_tree(*tree);
    *tree = nullptr;
}

int as_st_init(as_st **tree, ks_surface *srf, double *P, double *B, int keep, int reuse)
{
    if (!tree || !surface_ok(srf) || !P || !B || !finite3(P) || (keep && std::isnan(*B)))
        return -1;
    Ctx c{srf, P, B, nullptr, false, ks_q_srf_prc(srf) != 0};
    as_st *root = *tree;
    const bool fresh = !root;
    if (root && reuse) {
        clear_marks(root);
        distances(root, P);
    } else {
        const int nu = count_spans(srf->node0, 0), nv = count_spans(srf->node0, 1);
        ks_snode *first = (nu > 0 && nv > 0) ? advance(srf->node0, 0, 0) : nullptr;
        if (first)
            first = advance(first, 1, 0);
        if (root) {
            // Rebuild over the kept root record.
            for (int q = 0; q < 4; ++q)
                free_tree(root->child[q]);
            std::memset(root, 0, sizeof(as_st));
        } else {
            root = static_cast<as_st *>(ks_al_mem(sizeof(as_st)));
            if (!root)
                return -1;
            std::memset(root, 0, sizeof(as_st));
        }
        root->nu = first ? nu : 0;
        root->nv = first ? nv : 0;
        root->node = first;
        if (!first) {
            root->kind = -2;
            for (int i = 0; i < 3; ++i) {
                root->min[i] = HUGE_VAL;
                root->max[i] = -HUGE_VAL;
            }
            root->dmin = root->dmax = HUGE_VAL;
        } else {
            root->kind = (nu == 1 && nv == 1) ? 2 : -1;
            if (root->kind == 2)
                leaf_box(c, root);
            else
                control_box(c, root);
            distances(root, P);
        }
        *tree = root;
    }
    if (!keep)
        *B = root->dmax;
    if (root->kind != -2) {
        if (reuse && !fresh)
            rescore(c, root);
        if (!refine(c, root))
            c.failed = true;
    }
    if (c.patch)
        ks_ret_bi_Bez(&c.patch);
    if (c.failed) {
        if (fresh)
            as_db_st(tree);
        return -1;
    }
    return 0;
}

int as_clsp_srf_tree_nuv(ks_surface *srf, double *P, double *dist, int nu, int nv, as_st **tree,
                         int keep, int reuse, double uv[2])
{
    if (!surface_ok(srf) || !P || !dist || !tree || !uv || !finite3(P) ||
        (keep && std::isnan(*dist)))
        return -1;
    const double entry = *dist;
    double B = keep ? entry : 0.0;
    if (as_st_init(tree, srf, P, &B, keep, reuse) < 0)
        return -1;
    as_st *root = *tree;
    // Without a caller's bound the refined bound only steers the selection:
    // the search itself takes the first point it finds, so a surface part
    // whose box is a single point still answers.
    double bound = keep ? entry : HUGE_VAL;
    const int su = nu > 1 ? nu : 1, sv = nv > 1 ? nv : 1;
    double found[2] = {uv[0], uv[1]};
    const int r = root->kind == -2 ? 0 : search(srf, P, root, su, sv, &bound, found);
    if (r == 1) {
        uv[0] = found[0];
        uv[1] = found[1];
        *dist = bound;
        return 1;
    }
    *dist = entry;
    return 0;
}

int as_clsp_srf_tree(ks_surface *srf, double *P, double *dist, as_st **tree, int keep, int reuse,
                     double uv[2])
{
    if (!srf)
        return -1;
    return as_clsp_srf_tree_nuv(srf, P, dist, srf->mu, srf->mv, tree, keep, reuse, uv);
}

int as_clsp_srf(ks_surface *srf, double *P, int local, double uv[2], int keep, double *dist)
{
    if (!surface_ok(srf) || !P || !uv || !dist || !finite3(P))
        return -1;
    if (local) {
        double box[4];
        if (ks_domain(srf, box) != 0)
            return -1;
        double u = uv[0], v = uv[1], d = 0.0;
        const int r = as_clsp_bisp_it(srf, box, P, &u, &v, -1, &d);
        uv[0] = u;
        uv[1] = v;
        if (r != 0 && r != -1)
            *dist = d;
        return r;
    }
    as_st *tree = nullptr;
    const int r = as_clsp_srf_tree(srf, P, dist, &tree, keep, 0, uv);
    as_db_st(&tree);
    return r;
}

} // extern "C"
