// Periodic cubic interpolation of a closed sequence of points.
#include "curve/periodic_cubic.h"

#include <cmath>

#include "curve/curve_edit.h"
#include "eval/spline_knots.h"
#include "numerics/cubic_interpolation.h"
#include "numerics/linear_solvers.h"
#include "object/core/hooks.h"
#include "object/model/generic.h"

namespace {

// Stops at max, so a chain that loops back on itself still ends, and a caller needing n points
// learns whether they exist without walking a longer list.
int chain_count(const ks_cpoint *first, int max)
{
    int count = 0;
    for (const ks_cpoint *c = first; c && count < max; c = c->next)
        ++count;
    return count;
}

} // namespace

extern "C" {

// Works in passes: read the domain knots, record the outer nodes' pointers, allocate the missing
// doubles, then write. No existing knot value is overwritten before every allocation has
// succeeded, which is what lets each return of 1 leave the spline as it was.
int ks_bsp_end_kn(ks_spline *bs)
{
    if (!bs || !bs->node0 || !bs->noden || !bs->node0->t || !bs->noden->t || bs->m < 1)
        return 1;
    const int m = bs->m, n = bs->n;
    // The k-th outer knot is derived from the k-th domain knot, so m - 1 of them must lie within
    // the n spans; 64 is the size of the local arrays.
    if (n < m - 1 || m - 1 > 64)
        return 1;
    // Domain knots the new values are read from, before any is changed.
    double after[64], before[64];
    {
        const double t0 = *bs->node0->t, tn = *bs->noden->t;
        const ks_cnode *a = bs->node0, *b = bs->noden;
        // For a cubic on knots 0, 1, 3, 6 the values after 6 become 7 and 9, and those before 0
        // become -3 and -5, nearest first.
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
        // Nodes past the failed one still hold their old pointer, so the comparison frees only
        // doubles made here before the shared pointers are put back.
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

// At a simple knot t(j) three cubic basis functions are non-zero, so row j links P(j), P(j + 1)
// and P(j + 2). Row 0 reaches P0 = Pn and row n - 1 reaches P(n + 1) = P1, which makes the system
// cyclic. The outer knots enter the rows near the ends, so ks_bsp_end_kn has to run first.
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
    // Each allocation is tried only if the one before it worked, so testing sup covers all three.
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
    // The points are loaded as right-hand sides into P1 .. Pn themselves; the solver then replaces
    // them there with the control points.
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
    // With n = 4 the solver fills P1 to P4, then P0 = P4, P5 = P1 and P6 = P2. The copies must
    // follow the solve, since before it these nodes hold data points.
    for (int k = 0; k < dim; ++k) {
        bs->node0->Pw[k] = bs->noden->Pw[k];
        Pn1->Pw[k] = P1->Pw[k];
        Pn1->next->Pw[k] = P1->next->Pw[k];
    }
    ks_boxdel(reinterpret_cast<ks_ob *>(bs));
}

// Rejected input returns null with *err still 0, so a caller has to test the pointer and not only
// the code.
ks_spline *ks_bsp_cub_intp_cpl(ks_cp_list *cpl, int knot_code, int *err)
{
    int local = 0;
    if (!err)
        err = &local;
    *err = 0;
    if (!cpl || cpl->n < 4 || !cpl->cp1 || knot_code < 0 || knot_code > 3)
        return nullptr;
    // With code 3 the last coordinate is the parameter, so a list of one coordinate leaves dim 0
    // and is refused below.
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
    // The closing point is not a separate unknown: four listed points give n = 3, the smallest
    // count ks_bsp_cub_coef accepts.
    const int n = count - 1;
    ks_spline *bs = ks_bld_bs(dim, nullptr, nullptr, 0, 3, n, 0, 2);
    if (!bs) {
        *err = 3;
        return nullptr;
    }
    ks_set_bs_kn(bs, cpl->cp1, knot_code);
    if (!bs->node0->t || ks_bsp_end_kn(bs) != 0) {
        ks_db_bs(&bs);
        *err = 3;
        return nullptr;
    }
    ks_bsp_cub_coef(bs, cpl->cp1, err);
    // Codes 1 and 2 keep the spline; only 3 means that no control points were written.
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
