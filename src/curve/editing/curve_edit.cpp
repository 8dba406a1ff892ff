// Appending splines to curves and shifting or rescaling their parameters.
#include "curve/editing/curve_edit.h"

#include "object/point/box.h"
#include "object/model/cached_box_internal.h"
#include "object/model/derived_data.h"
#include "object/spline/spline_internal.h"

namespace {

// Calls f once on every stored knot value of the spline, from its first node
// to its last; nodes sharing a value with their predecessor are skipped, so a
// multiple knot moves once.
template <class F> void each_knot_value(ks_spline *bs, F &&f)
{
    ks_cnode *first = ks__bs_first_node(bs);
    if (!first)
        return;
    const double *previous = nullptr;
    for (ks_cnode *nd = first; nd; nd = nd->next) {
        if (nd->t && nd->t != previous)
            f(nd->t);
        previous = nd->t;
    }
}

} // namespace

extern "C" {

void ks_bs_re_par(double t, ks_spline *bs)
{
    if (!bs)
        return;
    ks_sub_str_clr(&bs->sub);
    double start = 0.0;
    if (!ks__bs_start_knot(bs, &start) || start == t)
        return;
    const double shift = t - start;
    each_knot_value(bs, [shift](double *u) { *u += shift; });
}

void ks_crv_app_bs(ks_curve *crv, ks_spline *bs)
{
    if (!crv || !bs)
        return;
    if (!bs->next || !bs->prev) {
        // Part of an open chain: take it out alone.
        if (bs->next && bs->next->prev == bs)
            bs->next->prev = nullptr;
        if (bs->prev && bs->prev->next == bs)
            bs->prev->next = nullptr;
        bs->next = bs;
        bs->prev = bs;
    } else {
        bs->prev->next = bs;
        bs->next->prev = bs;
    }

    if (crv->bs0) {
        ks_spline *last = crv->bs0->prev ? crv->bs0->prev : crv->bs0;
        ks_spline *tail = bs->prev;
        last->next = bs;
        bs->prev = last;
        tail->next = crv->bs0;
        crv->bs0->prev = tail;
    } else {
        crv->bs0 = bs;
        crv->bs = bs;
    }
    ks::mark_box_stale(crv->box);
    crv->form = -2;

    ks_spline *s = bs;
    do {
        ++crv->nbs;
        double end = 0.0;
        if (s != crv->bs0 && ks__bs_end_knot(s->prev, &end))
            ks_bs_re_par(end, s);
        s = s->next;
    } while (s && s != crv->bs0);
}

void ks_crv_re_par(double t, ks_curve *crv)
{
    if (!crv || !crv->bs0)
        return;
    ks_bs_re_par(t, crv->bs0);
    for (ks_spline *s = crv->bs0->next; s && s != crv->bs0; s = s->next) {
        double end = 0.0;
        if (ks__bs_end_knot(s->prev, &end))
            ks_bs_re_par(end, s);
    }
}

void ks_crv_chv_ln(ks_curve *crv, double a, double b)
{
    if (!crv || !crv->bs0 || !crv->bs0->prev)
        return;
    ks_spline *first = crv->bs0, *last = crv->bs0->prev;
    double c = 0.0, d = 0.0;
    if (!ks__bs_start_knot(first, &c) || !ks__bs_end_knot(last, &d) || d == c)
        return;
    const double width = d - c, target = b - a;
    ks_spline *s = first;
    do {
        each_knot_value(s, [=](double *u) { *u = (*u - c) / width * target + a; });
        s = s->next;
    } while (s && s != first);
    // The ends land exactly where asked, whatever the rounding above did.
    *first->node0->t = a;
    *last->noden->t = b;
}

} // extern "C"
