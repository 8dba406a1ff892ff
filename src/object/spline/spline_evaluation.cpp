// Class KS_SPLINE: evaluation with one-sided limits at knots, and the
// classification of a parameter against the domain.
#include <cmath>

#include "numerics/scalar.h"
#include "object/model/attributes.h"
#include "object/spline/span_walk_internal.h"
#include "object/spline/spline_internal.h"
#include "core/tolerance.h"
#include "object/model/layer_operations.h"

namespace {

bool chain_ends(const ks_spline *bs)
{
    return bs->node0 && bs->noden && bs->node0->t && bs->noden->t && bs->node0->next &&
           bs->node0->next->t && bs->noden->prev && bs->noden->prev->t;
}

// The domain as the class's domain operation reports it: [0, 1] for the
// Bézier and power forms read on [0, 1], else [t(0), t(n)].
bool spline_domain(const ks_spline *bs, double &a, double &b)
{
    if (bs->ctype == KS_BEZIER01 || bs->ctype == KS_POWER01) {
        a = 0.0;
        b = 1.0;
        return true;
    }
    if (!bs->node0 || !bs->noden || !bs->node0->t || !bs->noden->t)
        return false;
    a = *bs->node0->t;
    b = *bs->noden->t;
    return true;
}

bool empty_span(const ks_cnode *c) { return c->t == c->next->t; }

// The non-empty span before the one at node, or null when node's span is
// the first.
ks_cnode *previous_span(ks_cnode *node, const ks_cnode *node0)
{
    for (ks_cnode *q = node; q != node0 && q->prev;) {
        q = q->prev;
        if (!empty_span(q))
            return q;
    }
    return nullptr;
}

// The non-empty span after the one at node, or null when node's span is the
// last.
ks_cnode *following_span(ks_cnode *node, const ks_cnode *noden)
{
    for (ks_cnode *q = node->next; q && q != noden && q->next; q = q->next)
        if (!empty_span(q))
            return q;
    return nullptr;
}

ks_cnode *first_span(ks_spline *bs)
{
    ks_cnode *q = bs->node0;
    while (q->next != bs->noden && empty_span(q))
        q = q->next;
    return q;
}

ks_cnode *last_span(ks_spline *bs)
{
    ks_cnode *q = bs->noden->prev;
    while (q != bs->node0 && q->prev && empty_span(q))
        q = q->prev;
    return q;
}

int multiplicity(const ks_cnode *x)
{
    int k = 1;
    for (const ks_cnode *p = x->prev; p && p->t == x->t; p = p->prev)
        ++k;
    for (const ks_cnode *p = x->next; p && p->t == x->t; p = p->next)
        ++k;
    return k;
}

} // namespace

extern "C" {

int ks__bs_eval_n_op(double t, ks_ob *ob, int side, int nd, double **P)
{
    auto *bs = static_cast<ks_spline *>(ob);
    if (!bs)
        return -1;
    double a, b;
    if (!spline_domain(bs, a, b) || !chain_ends(bs))
        return -1;
    ks_cnode *const node0 = bs->node0;

    // The form matters only off the domain and at its ends; it is asked for
    // (and computed on first demand) only there.
    int form = -3;
    auto closed = [&]() {
        if (form == -3)
            form = ks_get_form_bs(bs);
        return form == 1 || form == 2;
    };
    if ((t < a || t > b) && b > a && closed())
        ks_period_shift(a, b, &t);

    // The span [t(i), t(i+1)) holding t, the first and the last extended.
    ks_cnode *node = ks::span_walk::holding(bs, t);
    if (!node->next || !node->next->t)
        return -1;

    // Knot coincidence: t at the span's start or end, within the domain's
    // share of the machine precision.  The domain's ends count as knots only
    // when the spline closes.
    const double e = (b - a) * KS_tol_mach;
    enum { no_knot, at_start, at_end } where = no_knot;
    if (std::fabs(t - *node->t) <= e) {
        if (node != first_span(bs) || closed())
            where = at_start;
    } else if (std::fabs(t - *node->next->t) <= e) {
        if (node != last_span(bs) || closed())
            where = at_end;
    }

    // Side: a left-hand limit at a span's start comes from the span before,
    // a right-hand limit at a span's end from the span after; across the
    // seam of a closed spline t becomes the other end of the domain.
    const ks_cnode *knot_node = nullptr;
    if (where == at_start) {
        if (side < 0) {
            ks_cnode *p = previous_span(node, node0);
            if (p) {
                node = p;
            } else {
                node = last_span(bs);
                t = b;
            }
            knot_node = node->next;
        } else {
            knot_node = node;
        }
    } else if (where == at_end) {
        if (side >= 0) {
            ks_cnode *q = following_span(node, bs->noden);
            if (q) {
                node = q;
            } else {
                node = first_span(bs);
                t = a;
            }
            knot_node = node;
        } else {
            knot_node = node->next;
        }
    }

    bs->node = node;
    if (ks__layer_operations()->ks_eval_span_n(t, nd, bs, P) < 0)
        return -1;
    if (!knot_node)
        return 0;
    // Derivative nd jumps when the knot leaves fewer than nd continuous
    // orders.
    return bs->m - multiplicity(knot_node) < nd ? 1 : 0;
}

int ks__bs_active_op(ks_ob *ob, double t)
{
    auto *bs = static_cast<ks_spline *>(ob);
    if (!bs)
        return -1;
    if (chain_ends(bs)) {
        const int form = ks_get_form_bs(bs);
        if (form == 1 || form == 2)
            return 1;
    }
    double a, b;
    if (!spline_domain(bs, a, b))
        return -1;
    const double e = std::fabs((a - b) * KS_tol_knot);
    if (t < a - e || t > b + e)
        return 0;
    if (t < a)
        return 3;
    if (t <= a + e)
        return 2;
    if (t < b - e)
        return 1;
    if (t <= b)
        return 2;
    return 3;
}

} // extern "C"
