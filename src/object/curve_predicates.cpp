/*
 * Answers shape questions about splines by walking their linked knot and control-point nodes, and
 * tests closure for other one-parameter objects by evaluating them. The clamping tests build on
 * each other: one end, then both ends, then the single-span Bezier test. The closure test goes
 * from strongest to weakest, so a spline that passes the periodic test is never reported as merely
 * closed. It changes the spline's form for a moment while evaluating, so a spline must not be
 * shared with another thread during the call.
 */
#include "object/curve_predicates.h"

#include <cmath>

#include "object/box.h"
#include "object/generic.h"
#include "object/hooks.h"
#include "object/parametric.h"
#include "object/scratch_internal.h"
#include "object/tolerance.h"
#include "object/tolerance_predicates.h"

namespace {

double dist2(const double *a, const double *b, int n)
{
    double s = 0.0;
    for (int i = 0; i < n; ++i) {
        const double d = a[i] - b[i];
        s += d * d;
    }
    return s;
}

// The periodic test of a spline: matching wrapped control points and knot steps.
bool periodic_data(const ks_spline *bs, double knot_tol, double dist_tol)
{
    const int dimh = KS_BS_DIMH(bs);
    const double d2 = dist_tol * dist_tol;
    const ks_cnode *n0 = bs->node0;
    const ks_cnode *nn = bs->noden;
    if (!n0 || !nn || !n0->Pw || !nn->Pw || !n0->t || !nn->t)
        return false;
    if (dist2(nn->Pw, n0->Pw, dimh) > d2)
        return false;
    const double u0 = *n0->t, un = *nn->t;
    const ks_cnode *fwd_n = nn, *fwd_0 = n0; // u(n+k), u(k)
    const ks_cnode *bwd_0 = n0, *bwd_n = nn; // u(-k), u(n-k)
    // Four cursors move outward and inward from both ends in step. For m = 3, k runs over 1 and 2,
    // so with the pair compared above three control-point pairs must match. Knots are compared as
    // offsets from their own end, since the two ends lie one period apart.
    for (int k = 1; k < bs->m; ++k) {
        fwd_n = fwd_n->next;
        fwd_0 = fwd_0->next;
        bwd_0 = bwd_0->prev;
        bwd_n = bwd_n->prev;
        if (!fwd_n || !fwd_0 || !bwd_0 || !bwd_n || !fwd_n->t || !fwd_0->t || !bwd_0->t ||
            !bwd_n->t || !fwd_n->Pw || !fwd_0->Pw)
            return false;
        if (std::fabs((*fwd_n->t - un) - (*fwd_0->t - u0)) > knot_tol)
            return false;
        if (std::fabs((*bwd_0->t - u0) - (*bwd_n->t - un)) > knot_tol)
            return false;
        if (dist2(fwd_n->Pw, fwd_0->Pw, dimh) > d2)
            return false;
    }
    return true;
}

// The -1 answer means no box could be had, which callers must tell apart from a true zero size.
double box_diagonal(ks_ob *ob, int dim)
{
    ks_mmbox *box = ks_box(ob);
    if (!box || !box->min || !box->max)
        return -1.0;
    return std::sqrt(dist2(box->min, box->max, dim));
}

} // namespace

extern "C" {

int ks_q_bs_msek(const ks_spline *bs, int end)
{
    if (!bs)
        return 0;
    if (bs->m <= 1)
        return 1;
    const ks_cnode *c = end ? bs->noden : bs->node0;
    if (!c || !c->t)
        return 0;
    const double *t = c->t;
    // Knots are compared by address, so equal values stored separately do not count as clamped.
    for (int k = 1; k < bs->m; ++k) {
        c = end ? c->next : c->prev;
        if (!c || c->t != t)
            return 0;
    }
    return 1;
}

int ks_q_bs_mek(const ks_spline *bs)
{
    if (!bs || !bs->node0)
        return 0;
    return ks_q_bs_msek(bs, 0) && ks_q_bs_msek(bs, 1);
}

int ks_q_Bez(const ks_spline *bs)
{
    if (bs->n != 1)
        return 0;
    // The stored type decides first; knots are examined only for types not listed here.
    switch (bs->ctype) {
    case KS_POWER:
    case KS_POWER01:
        return 0;
    case KS_BEZIER:
    case KS_BEZIER01:
        return 1;
    default:
        return ks_q_bs_mek(bs);
    }
}

int ks_q_bsp(ks_ob *ob, double knot_tol, double dist_tol)
{
    const int dim = ks_dim(ob);
    double dom[2];
    if (dim < 1 || ks_domain(ob, dom) != 0)
        return 0;
    auto *bs = ks_id_object(ob) == KS_SPLINE_ID ? static_cast<ks_spline *>(ob) : nullptr;
    if (bs) {
        // A spline smaller than the distance tolerance counts as open, although its ends nearly
        // coincide. Without a box this test is skipped.
        const double diag = box_diagonal(ob, dim);
        if (diag >= 0.0 && diag < KS_tol_dist)
            return 0;
        if (bs->m > 0 && periodic_data(bs, knot_tol > 0.0 ? knot_tol : 0.0, dist_tol))
            return 2;
    }

    ks::scratch<> start(dim), end(dim);
    if (!start.get() || !end.get())
        return 0;
    // A spline is evaluated as open, so its own (maybe stale) form does not
    // wrap the end parameter back to the start.
    const int saved_form = bs ? bs->form : 0;
    if (bs)
        bs->form = 0;
    const int r0 = ks_eval1_0(dom[0], ob, start.get());
    const int r1 = ks_eval1_0(dom[1], ob, end.get());
    // Restored before the results are checked, so a failed evaluation also leaves the form
    // unchanged.
    if (bs)
        bs->form = saved_form;
    if (r0 < 0 || r1 < 0)
        return 0;
    if (ks_q_dist2(start.get(), end.get(), dist_tol * dist_tol, dim))
        return 1;
    if (dist_tol == 0.0 && ks_q_V_equal(start.get(), end.get(), dim))
        return 1;
    return 0;
}

} // extern "C"
