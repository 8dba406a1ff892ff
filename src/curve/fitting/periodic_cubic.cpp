// Periodic cubic interpolation of a closed sequence of points.
#include "curve/fitting/periodic_cubic.h"
#include "curve/fitting/periodic_cubic_internal.h"

#include <cmath>

#include "curve/editing/curve_edit.h"
#include "eval/spline_rational.h"
#include "curve/records/spline_records.h"
#include "eval/curve_eval.h"
#include "eval/spline_knots.h"
#include "curve/fitting/cubic_interpolation.h"
#include "numerics/linear_solvers.h"
#include "numerics/vector.h"
#include "core/hooks.h"
#include "core/scratch_internal.h"
#include "core/tolerance.h"
#include "object/model/derived_data.h"
#include "object/model/generic.h"

namespace {

int chain_count(const ks_cpoint *first, int max)
{
    int count = 0;
    for (const ks_cpoint *c = first; c && count < max; c = c->next)
        ++count;
    return count;
}

// Node k of the chain counted from node0 (negative before it), or null.
ks_cnode *node_at(ks_spline *bs, int k)
{
    ks_cnode *c = bs->node0;
    for (; c && k > 0; --k)
        c = c->next;
    for (; c && k < 0; ++k)
        c = c->prev;
    return c;
}

// A periodic cubic this code can edit: degree 3, at least 3 spans, every
// node from two before node0 to two after noden present with a knot and,
// from node0 on, a control point; noden where it belongs.
bool editable_periodic(ks_spline *bs)
{
    if (!bs || bs->m != 3 || bs->n < 3 || bs->dim < 1 || !bs->node0 || !bs->noden)
        return false;
    ks_cnode *c = node_at(bs, -2);
    for (int k = -2; k <= bs->n + 2; ++k, c = c->next) {
        if (!c || !c->t || !std::isfinite(*c->t) || (k >= 0 && !c->Pw))
            return false;
        if (k == bs->n && c != bs->noden)
            return false;
    }
    return true;
}

// Points of the segment i0 .. i1 (modulo n): i1 - i0 + 1, or across the
// end of the period i1 + n - i0 + 1; 0 for indices out of range.
int segment_count(int n, int i0, int i1)
{
    if (i0 < 0 || i0 >= n || i1 < 0 || i1 >= n)
        return 0;
    return i1 < i0 ? i1 + n - i0 + 1 : i1 - i0 + 1;
}

// The first count points of the list, each with dim finite coordinates.
bool usable_points(const ks_cp_list *cpl, int count, int dim)
{
    if (!cpl || cpl->n < count || cpl->dim < dim)
        return false;
    const ks_cpoint *c = cpl->cp1;
    for (int i = 0; i < count; ++i, c = c->next) {
        if (!c || !c->P)
            return false;
        for (int k = 0; k < dim; ++k)
            if (!std::isfinite(c->P[k]))
                return false;
    }
    return true;
}

// Control point P(j) of the periodic cubic reduced to the solved ones,
// nodes 1 .. n.
ks_cnode *periodic_point(ks_spline *bs, int j)
{
    const int n = bs->n;
    return node_at(bs, ((j - 1) % n + n) % n + 1);
}

// Euclidean distance of two points of dim coordinates.
double chord(const double *a, const double *b, int dim)
{
    double s = 0.0;
    for (int k = 0; k < dim; ++k)
        s += (a[k] - b[k]) * (a[k] - b[k]);
    return std::sqrt(s);
}

// The spline has changed: box and derived data no longer hold.
void edited(ks_spline *bs)
{
    ks_sub_str_clr(&bs->sub);
    ks_boxdel(reinterpret_cast<ks_ob *>(bs));
}

} // namespace

namespace ks {

bool degenerate_loop(const ks_cpoint *first, int count, int dim)
{
    if (!first || count < 2 || dim < 1)
        return true;
    const ks_cpoint *c = first;
    for (int i = 0; i + 1 < count; ++i, c = c->next)
        if (ks_v_dist2(c->P, c->next->P, dim) <= KS_tol_dist2)
            return true;
    if (dim == 1)
        return true;
    // The line from the first point towards the point farthest from it.
    // Each point is measured by its offset from the first, so the rounding
    // stays at the size of the coordinates' differences.
    const double *A = first->P, *F = A;
    double best = 0.0;
    c = first;
    for (int i = 0; i + 1 < count; ++i, c = c->next) {
        const double d = ks_v_dist2(A, c->P, dim);
        if (d > best) {
            best = d;
            F = c->P;
        }
    }
    if (!(best > KS_tol_dist2))
        return true;
    c = first;
    for (int i = 0; i + 1 < count; ++i, c = c->next) {
        double along = 0.0;
        for (int k = 0; k < dim; ++k)
            along += (c->P[k] - A[k]) * (F[k] - A[k]);
        along /= best;
        double off = 0.0;
        for (int k = 0; k < dim; ++k) {
            const double w = (c->P[k] - A[k]) - along * (F[k] - A[k]);
            off += w * w;
        }
        if (off > KS_tol_dist2)
            return false;
    }
    return true;
}

double periodic_knot_grid(double a, double b)
{
    if (!std::isfinite(a) || !std::isfinite(b))
        return 0.0;
    // Every value the continuation reaches lies within bound of zero; the
    // multiples of 2^(e - 52) up to 2^(e + 1) >= 2 * bound are all doubles,
    // and so are their sums and differences below that size.
    const double bound = std::fmax(std::fabs(a), std::fabs(b)) + std::fabs(b - a);
    if (!(bound > 0.0))
        return 0.0;
    return std::ldexp(1.0, std::ilogb(bound) + 1 - 52);
}

double on_knot_grid(double t, double g)
{
    return g > 0.0 ? std::nearbyint(t / g) * g : t;
}

} // namespace ks

extern "C" {

int ks_bsp_end_kn(ks_spline *bs)
{
    if (!bs || !bs->node0 || !bs->noden || !bs->node0->t || !bs->noden->t || bs->m < 1)
        return 1;
    const int m = bs->m, n = bs->n;
    if (n < m - 1 || m - 1 > 64)
        return 1;
    // Domain knots the new values are read from, before any is changed.
    double after[64], before[64];
    {
        const double t0 = *bs->node0->t, tn = *bs->noden->t;
        const ks_cnode *a = bs->node0, *b = bs->noden;
        for (int k = 1; k <= m - 1; ++k) {
            a = a->next;
            b = b->prev;
            if (!a || !a->t || !b || !b->t)
                return 1;
            after[k - 1] = tn + (*a->t - t0);
            before[k - 1] = t0 - (tn - *b->t);
        }
    }
    ks_cnode *side[2] = {bs->noden, bs->node0};
    const double *value[2] = {after, before};
    // Which nodes need a double of their own: a missing knot, or one shared
    // with the neighbour nearer the domain (runs of a shared double are
    // contiguous, so the neighbour's original pointer tells).
    bool need[2][64];
    double *old[2][64];
    for (int s = 0; s < 2; ++s) {
        const double *nearer = side[s]->t;
        ks_cnode *c = side[s];
        for (int k = 0; k < m - 1; ++k) {
            c = s == 0 ? c->next : c->prev;
            if (!c)
                return 1;
            old[s][k] = c->t;
            need[s][k] = !c->t || c->t == nearer;
            nearer = c->t;
        }
    }
    // Allocate every fresh double before anything is written.
    bool ok = true;
    for (int s = 0; s < 2 && ok; ++s) {
        ks_cnode *c = side[s];
        for (int k = 0; k < m - 1 && ok; ++k) {
            c = s == 0 ? c->next : c->prev;
            if (need[s][k] && !ks_cnode_bld_t(c, value[s][k]))
                ok = false;
        }
    }
    if (!ok) {
        for (int s = 0; s < 2; ++s) {
            ks_cnode *c = side[s];
            for (int k = 0; k < m - 1; ++k) {
                c = s == 0 ? c->next : c->prev;
                if (need[s][k] && c->t && c->t != old[s][k])
                    ks_cnode_db_t(c);
                c->t = old[s][k];
            }
        }
        return 1;
    }
    for (int s = 0; s < 2; ++s) {
        ks_cnode *c = side[s];
        for (int k = 0; k < m - 1; ++k) {
            c = s == 0 ? c->next : c->prev;
            *c->t = value[s][k];
        }
    }
    ks_boxdel(reinterpret_cast<ks_ob *>(bs));
    return 0;
}

void ks_bsp_cub_coef(ks_spline *bs, ks_cpoint *first, int *err)
{
    int local = 0;
    if (!err)
        err = &local;
    *err = 0;
    if (!bs || !first || bs->m != 3 || bs->n < 3 || bs->rat || !bs->node0 || !bs->node0->prev) {
        *err = 3;
        return;
    }
    const int n = bs->n, dim = bs->dim;
    if (chain_count(first, n) < n) {
        *err = 3;
        return;
    }
    double *sub = ks_al_dbl(n);
    double *diag = sub ? ks_al_dbl(n) : nullptr;
    double *sup = diag ? ks_al_dbl(n) : nullptr;
    if (!sup) {
        if (diag)
            ks_dal_dbl(&diag, n);
        if (sub)
            ks_dal_dbl(&sub, n);
        *err = 3;
        return;
    }
    int e = 0;
    ks_set_tri_diag(n, bs->node0->prev, sub, diag, sup, &e);
    if (e)
        *err = 1;
    // Point j is interpolated at t(j); its row's diagonal is P(j + 1).
    ks_cnode *c = bs->node0->next;
    const ks_cpoint *q = first;
    for (int j = 0; j < n; ++j, c = c->next, q = q->next)
        for (int k = 0; k < dim; ++k)
            c->Pw[k] = q->P[k];
    e = 0;
    ks_slv_ctri_diag_cn(n, sub, diag, sup, bs->node0->next, dim, &e);
    if (e)
        *err = 2;
    ks_dal_dbl(&sup, n);
    ks_dal_dbl(&diag, n);
    ks_dal_dbl(&sub, n);
    ks_cnode *P1 = bs->node0->next, *Pn1 = bs->noden->next;
    for (int k = 0; k < dim; ++k) {
        bs->node0->Pw[k] = bs->noden->Pw[k];
        Pn1->Pw[k] = P1->Pw[k];
        Pn1->next->Pw[k] = P1->next->Pw[k];
    }
    ks_boxdel(reinterpret_cast<ks_ob *>(bs));
}

int ks_bsp_set_new_kn(ks_spline *bs, int i0, int i1, ks_cp_list *cpl)
{
    if (!editable_periodic(bs))
        return 1;
    const int n = bs->n, dim = bs->dim;
    const int k = segment_count(n, i0, i1);
    if (k < 1 || !usable_points(cpl, k < n ? k : n, dim))
        return 1;
    // Every node must hold a double of its own, or writing one knot would
    // move its neighbour.
    for (ks_cnode *c = node_at(bs, -2); c->next; c = c->next)
        if (c->t == c->next->t)
            return 1;
    const double t0 = *bs->node0->t, tn = *bs->noden->t;
    const double period = tn - t0;
    if (!(period > 0.0))
        return 1;
    const bool whole = k >= n;
    const bool wraps = i1 < i0;
    const double e = *node_at(bs, i0 - 1)->t;
    // Inner knots: k of them, or n - 1 over the whole loop, whose start and
    // end is its last point.
    const int inner = whole ? n - 1 : k;
    double length = period;
    const double *A = nullptr, *B = nullptr;
    ks::scratch<64> ends(2 * dim);
    if (!ends)
        return 1;
    if (whole) {
        const ks_cpoint *c = cpl->cp1;
        for (int i = 0; i < n - 1; ++i)
            c = c->next;
        A = B = c->P;
    } else {
        const double f = *node_at(bs, i1 + 1)->t;
        length = wraps ? (tn - e) + (f - t0) : f - e;
        // The curve at the start knot, read inside the domain when the
        // segment starts at index 0 (the knot before node0).
        ks_cnode *const hint = bs->node;
        ks_cpoint cell{nullptr, nullptr, ends.get()};
        const int ra = ks_eval_bs(i0 == 0 ? e + period : e, 0, bs, &cell);
        cell.P = ends.get() + dim;
        const int rb = ks_eval_bs(f, 0, bs, &cell);
        bs->node = hint;
        if (ra < 0 || rb < 0)
            return 1;
        A = ends.get();
        B = ends.get() + dim;
    }
    if (!(length > 0.0))
        return 1;
    // The chords from the start point through the new points to the end.
    double total = 0.0;
    {
        const double *prev = A;
        const ks_cpoint *q = cpl->cp1;
        for (int i = 0; i < inner; ++i, q = q->next) {
            const double d = chord(prev, q->P, dim);
            if (!(d > 0.0))
                return 1;
            total += d;
            prev = q->P;
        }
        const double d = chord(prev, B, dim);
        if (!(d > 0.0) || !std::isfinite(total + d))
            return 1;
        total += d;
    }
    // Walking from knot i0 on, continuing at node0 past the end of the
    // period, where the knots are measured from the start knot shifted back
    // by one period.
    double sum = 0.0;
    const double *prev = A;
    const ks_cpoint *q = cpl->cp1;
    ks_cnode *c = node_at(bs, i0);
    double base = e;
    for (int i = 0; i < inner; ++i, q = q->next, c = c->next) {
        if (c == bs->noden) {
            c = bs->node0;
            base = e - period;
        }
        sum += chord(prev, q->P, dim);
        prev = q->P;
        *c->t = base + length * (sum / total);
    }
    if (wraps || i0 == 0)
        *bs->noden->t = *bs->node0->t + period;
    ks_bsp_end_kn(bs);
    edited(bs);
    return 0;
}

void ks_bsp_mod_coef(ks_spline *bs, int i0, int i1, ks_cp_list *cpl, int *err)
{
    int local = 0;
    if (!err)
        err = &local;
    *err = 0;
    if (!bs || bs->n < 3)
        return;
    const int n = bs->n, dim = bs->dim;
    const int d = segment_count(n, i0, i1);
    if (d < 1) {
        if (i0 >= 0 && i0 < n && i1 >= 0 && i1 < n)
            return;
        *err = 3;
        return;
    }
    if (!editable_periodic(bs) || bs->rat || !usable_points(cpl, d, dim)) {
        *err = 3;
        return;
    }
    double *work = ks_al_dbl(3 * d);
    const size_t chain_bytes = sizeof(ks_cnode) * static_cast<size_t>(d);
    void *block = work ? ks_al_mem(chain_bytes) : nullptr;
    if (!block) {
        if (work)
            ks_dal_dbl(&work, 3 * d);
        *err = 3;
        return;
    }
    double *sub = work, *diag = work + d, *sup = work + 2 * d;
    // Row r meets point r at knot i0 + r; its unknowns are P(i0 + r),
    // P(i0 + r + 1), P(i0 + r + 2), the middle one solved.  Across the end of
    // the period the rows come in two runs of knot windows.
    int e = 0;
    if (i1 < i0) {
        ks_set_tri_diag(n - i0, node_at(bs, i0 - 1), sub, diag, sup, &e);
        int e2 = 0;
        ks_set_tri_diag(i1 + 1, bs->node0->prev, sub + (n - i0), diag + (n - i0),
                        sup + (n - i0), &e2);
        if (e2)
            e = e2;
    } else {
        ks_set_tri_diag(d, node_at(bs, i0 - 1), sub, diag, sup, &e);
    }
    if (e)
        *err = 1;
    // The solved control points, chained in row order along the loop: a
    // chain of their own, so the spline's nodes stay as they are.
    ks_cnode *chain = static_cast<ks_cnode *>(block);
    ks_cnode *c = periodic_point(bs, i0 + 1);
    for (int r = 0; r < d; ++r) {
        chain[r].next = r + 1 < d ? &chain[r + 1] : nullptr;
        chain[r].prev = r > 0 ? &chain[r - 1] : nullptr;
        chain[r].Pw = c->Pw;
        chain[r].t = nullptr;
        // P(n + 1) repeats P(1): the loop goes on at node0's successor.
        c = c == bs->noden ? bs->node0->next : c->next;
    }
    const double *F0 = periodic_point(bs, i0)->Pw;
    const double *F1 = periodic_point(bs, i0 + d + 1)->Pw;
    // Right-hand sides; the held neighbours move across unless the segment
    // is the whole loop.
    ks::scratch<128> held(2 * dim);
    double *H0 = held.get();
    double *H1 = H0 ? H0 + dim : nullptr;
    if (!H0) {
        ks_dal_mem(&block, chain_bytes);
        ks_dal_dbl(&work, 3 * d);
        *err = 3;
        return;
    }
    for (int k = 0; k < dim; ++k) {
        H0[k] = F0[k];
        H1[k] = F1[k];
    }
    const ks_cpoint *q = cpl->cp1;
    for (int r = 0; r < d; ++r, q = q->next) {
        double *P = chain[r].Pw;
        for (int k = 0; k < dim; ++k)
            P[k] = q->P[k];
        if (d < n && r == 0)
            for (int k = 0; k < dim; ++k)
                P[k] -= sub[0] * H0[k];
        if (d < n && r == d - 1)
            for (int k = 0; k < dim; ++k)
                P[k] -= sup[d - 1] * H1[k];
    }
    int s = 0;
    if (d == 1) {
        double p = diag[0];
        if (std::fabs(p) < KS_tol_mach) {
            s = 1;
            p = 1.0;
        }
        for (int k = 0; k < dim; ++k)
            chain[0].Pw[k] /= p;
    } else if (d == n) {
        ks_slv_ctri_diag_cn(n, sub, diag, sup, chain, dim, &s);
    } else {
        ks_slv_tri_diag_cn(d, sub, diag, sup, chain, dim, &s);
    }
    if (s)
        *err = 2;
    ks_dal_mem(&block, chain_bytes);
    ks_dal_dbl(&work, 3 * d);
    ks_cnode *P1 = bs->node0->next, *Pn1 = bs->noden->next;
    for (int k = 0; k < dim; ++k) {
        bs->node0->Pw[k] = bs->noden->Pw[k];
        Pn1->Pw[k] = P1->Pw[k];
        Pn1->next->Pw[k] = P1->next->Pw[k];
    }
    edited(bs);
}

void ks_bsp_cub_mod_seg(ks_spline *bs, int i0, int i1, int respace, ks_cp_list *cpl, int *err)
{
    int local = 0;
    if (!err)
        err = &local;
    *err = 0;
    if (!editable_periodic(bs)) {
        *err = 2;
        return;
    }
    const int n = bs->n, dim = bs->dim, rat = bs->rat;
    const int k = segment_count(n, i0, i1);
    if (k < 1 || !usable_points(cpl, k, rat ? dim + 1 : dim)) {
        *err = 2;
        return;
    }
    // Knots and control points as they are, to undo everything when the
    // segment cannot be solved for want of memory.
    const int dimh = KS_BS_DIMH(bs);
    const long long saved_count = (n + 5LL) + (n + 3LL) * dimh;
    if (saved_count > INT32_MAX / 2) {
        *err = 2;
        return;
    }
    ks::scratch<64> saved(static_cast<int>(saved_count));
    if (!saved) {
        *err = 1;
        return;
    }
    {
        double *s = saved.get();
        for (ks_cnode *c = node_at(bs, -2); c; c = c->next) {
            *s++ = *c->t;
            if (c->Pw)
                for (int j = 0; j < dimh; ++j)
                    *s++ = c->Pw[j];
        }
    }
    ks_cnode *const hint = node_at(bs, i0 - 1);
    bs->node = hint;
    if (respace)
        ks_bsp_set_new_kn(bs, i0, i1, cpl);
    if (rat) {
        ks_bs_to_hom(bs);
        ks_cpt_hom_real(1, cpl->cp1, k, dim);
        bs->rat = 0;
        bs->dim = dim + 1;
    }
    int e = 0;
    ks_bsp_mod_coef(bs, i0, i1, cpl, &e);
    if (rat) {
        bs->rat = -1;
        bs->dim = dim;
        ks_bs_to_real(bs);
        if (rat == -1)
            ks_bs_to_hom(bs);
        ks_cpt_hom_real(2, cpl->cp1, k, dim);
    }
    if (e == 3) {
        const double *s = saved.get();
        for (ks_cnode *c = node_at(bs, -2); c; c = c->next) {
            *c->t = *s++;
            if (c->Pw)
                for (int j = 0; j < dimh; ++j)
                    c->Pw[j] = *s++;
        }
    }
    if (e)
        *err = 1;
    bs->node = hint;
    edited(bs);
}

ks_spline *ks_bsp_cub_intp_cpl(ks_cp_list *cpl, int knot_code, int *err)
{
    int local = 0;
    if (!err)
        err = &local;
    *err = 0;
    if (!cpl || cpl->n < 4 || !cpl->cp1 || knot_code < 0 || knot_code > 3)
        return nullptr;
    const int dim = knot_code == 3 ? cpl->dim - 1 : cpl->dim;
    const int count = cpl->n;
    if (dim < 1 || chain_count(cpl->cp1, count) < count)
        return nullptr;
    {
        const ks_cpoint *c = cpl->cp1;
        for (int i = 0; i < count; ++i, c = c->next)
            for (int k = 0; k < cpl->dim; ++k)
                if (!c->P || !std::isfinite(c->P[k]))
                    return nullptr;
    }
    // Coinciding neighbours or points on one line leave no smooth closed
    // curve to find: the cyclic system would be solved all the same and
    // give a spline collapsed to a point or folded back on itself.
    if (ks::degenerate_loop(cpl->cp1, count, dim)) {
        *err = 4;
        return nullptr;
    }
    const int n = count - 1;
    ks_spline *bs = ks_bld_bs(dim, nullptr, nullptr, 0, 3, n, 0, 2);
    if (!bs) {
        *err = 3;
        return nullptr;
    }
    ks_set_bs_kn(bs, cpl->cp1, knot_code);
    if (bs->node0->t && bs->noden->t) {
        const double g = ks::periodic_knot_grid(*bs->node0->t, *bs->noden->t);
        for (ks_cnode *c = bs->node0;; c = c->next) {
            *c->t = ks::on_knot_grid(*c->t, g);
            if (c == bs->noden)
                break;
        }
    }
    if (!bs->node0->t || ks_bsp_end_kn(bs) != 0) {
        ks_db_bs(&bs);
        *err = 3;
        return nullptr;
    }
    ks_bsp_cub_coef(bs, cpl->cp1, err);
    if (*err == 3) {
        ks_db_bs(&bs);
        return nullptr;
    }
    bs->form = 2;
    bs->ctype = 0;
    bs->node = bs->node0;
    return bs;
}

ks_curve *ks_crvp_cub_intp_cpl(ks_cp_list *cpl, int knot_code, int *err)
{
    int local = 0;
    if (!err)
        err = &local;
    *err = 0;
    ks_spline *bs = ks_bsp_cub_intp_cpl(cpl, knot_code, err);
    if (!bs)
        return nullptr;
    ks_curve *crv = ks_bld_crv(bs->dim);
    if (!crv) {
        ks_db_bs(&bs);
        *err = 3;
        return nullptr;
    }
    ks_crv_app_bs(crv, bs);
    crv->form = 2;
    return crv;
}

} // extern "C"
