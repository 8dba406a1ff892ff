// Span, spline and patch location from the records' cursors.
#include "eval/span_location.h"
#include "eval/span_location_internal.h"

#include <cmath>

#include "numerics/scalar.h"
#include "object/model/attributes.h"
#include "object/spline/spline_internal.h"
#include "core/tolerance.h"

using ks::surface_ends;
using ks::valid_snode;

namespace {

// Which end of an interval belongs to it: both, the right one only
// ((start, end]) or the left one only ([start, end)).
enum class Ends { closed, left, right };

// Moves t by whole periods into the domain of a periodic spline: from below
// into [a, b), from above into (a, b].  The form is only asked for when t is
// outside, so in-domain searches never pay for computing it.
double periodic_shift(ks_spline *bs, double t, double a, double b)
{
    if ((t < a || t > b) && b > a && ks_get_form_bs(bs) == 2)
        ks_period_shift(a, b, &t);
    return t;
}

// Reduction modulo the period into [a, b); the end value b maps to a.
void reduce_mod(double a, double b, double *t)
{
    if (!(b > a) || !(*t < a || *t >= b))
        return;
    const double d = std::fmod(*t - a, b - a);
    *t = d < 0.0 ? a + (b - a) + d : a + d;
}

int find_bs(double t, ks_curve *crv, Ends ends)
{
    if (!crv || !crv->bs0)
        return 0;
    ks_spline *const bs0 = crv->bs0;
    ks_spline *cur = crv->bs ? crv->bs : bs0;
    double a, b;
    if (!ks__bs_knot_ends(cur, &a, &b))
        return 0;
    t = periodic_shift(cur, t, a, b);

    const bool above = ends == Ends::right ? t >= b : t > b;
    const bool below = ends == Ends::left ? t <= a : t < a;
    if (!above && !below) {
        crv->bs = cur;
        return 1;
    }
    if (above) {
        for (ks_spline *s = cur->next; s && s != bs0; s = s->next) {
            double sa, sb;
            if (!ks__bs_knot_ends(s, &sa, &sb))
                break;
            if (ends == Ends::right ? sb > t : sb >= t) {
                crv->bs = s;
                return 1;
            }
        }
        if (ends == Ends::closed)
            crv->bs = bs0->prev ? bs0->prev : cur;
        else
            crv->bs = bs0;
        return 0;
    }
    // Below: back through the ring, bs0 being the last spline examined.
    if (cur != bs0) {
        for (ks_spline *s = cur->prev; s; s = s->prev) {
            double sa, sb;
            if (!ks__bs_knot_ends(s, &sa, &sb))
                break;
            if (ends == Ends::left ? sa < t : sa <= t) {
                crv->bs = s;
                return 1;
            }
            if (s == bs0)
                break;
        }
    }
    crv->bs = bs0;
    return 0;
}

int find_cnode(double t, ks_spline *bs, Ends ends)
{
    double a, b;
    if (!ks__bs_knot_ends(bs, &a, &b))
        return 0;
    ks_cnode *const node0 = bs->node0;
    ks_cnode *const noden = bs->noden;
    ks_cnode *c = bs->node ? bs->node : node0;
    if (c == noden && c->prev) {
        c = c->prev;
        bs->node = c;
    }
    t = periodic_shift(bs, t, a, b);

    // A cursor on an empty span, at a chain end, or outside the domain's
    // spans (the record allows any node of the chain) starts over at node0;
    // the knot values keep the walks below within node0 .. noden.
    if (!c->next || !c->prev || !c->t || !c->next->t || c->next->t == c->t || *c->t < a ||
        *c->t >= b)
        c = node0;
    if (!c->next || !c->next->t) {
        bs->node = c;
        return 0;
    }

    const double t0 = *c->t;
    const double t1 = *c->next->t;
    const bool above = ends == Ends::right ? t >= t1 : t > t1;
    const bool below = ends == Ends::left ? t <= t0 : t < t0;
    int result = 1;
    if (above) {
        // The probe stops on the first node of the run of its knot, so its
        // predecessor starts a non-empty span.
        ks_cnode *p = c->next;
        auto met = [&](const ks_cnode *q) { return ends == Ends::right ? *q->t > t : *q->t >= t; };
        while (!met(p) && p != noden && p->next)
            p = p->next;
        result = met(p) ? 1 : 0;
        c = p->prev;
    } else if (below) {
        // Walking back stops on the last node of a run.
        auto met = [&](const ks_cnode *q) { return ends == Ends::left ? *q->t < t : *q->t <= t; };
        while (!met(c) && c != node0 && c->prev)
            c = c->prev;
        result = met(c) ? 1 : 0;
    }
    bs->node = c;
    return result;
}

// Moves c along one direction of the grid (links Prev and Next, knots Knot)
// onto the span holding x, the last node of its knot run: the first span
// for x before node0's successor (lo being the domain start), the last
// span (whose node is last) for x at or past last's knot.  The direction is
// fixed at compile time, so the walk costs what a hand-written one does.
template <ks_snode *ks_snode::*Prev, ks_snode *ks_snode::*Next, double *ks_snode::*Knot>
ks_snode *move_to_span(ks_snode *c, double x, const ks_snode *node0, const ks_snode *last,
                       double lo)
{
    const double end = *(last->*Knot);
    if (x < *((node0->*Next)->*Knot)) {
        while (c->*Prev && *(c->*Knot) > lo)
            c = c->*Prev;
    } else if (x >= end) {
        while (c->*Next && *(c->*Knot) < end)
            c = c->*Next;
        while (c->*Prev && *(c->*Knot) > end)
            c = c->*Prev;
    } else {
        while (c->*Prev && x < *(c->*Knot))
            c = c->*Prev;
        while (c->*Next && *((c->*Next)->*Knot) <= x)
            c = c->*Next;
    }
    while (c->*Next && (c->*Next)->*Knot == c->*Knot)
        c = c->*Next;
    return c;
}

} // namespace

extern "C" {

int ks_find_bs(double t, ks_curve *crv) { return find_bs(t, crv, Ends::closed); }
int ks_find_bs_l(double t, ks_curve *crv) { return find_bs(t, crv, Ends::left); }
int ks_find_bs_r(double t, ks_curve *crv) { return find_bs(t, crv, Ends::right); }

int ks_find_cnode(double t, ks_spline *bs) { return find_cnode(t, bs, Ends::closed); }
int ks_find_cnode_l(double t, ks_spline *bs) { return find_cnode(t, bs, Ends::left); }
int ks_find_cnode_r(double t, ks_spline *bs) { return find_cnode(t, bs, Ends::right); }

ks_cnode *ks_cnd_bs_t_mod(ks_spline *bs, double *t)
{
    double a, b;
    if (!t || !ks__bs_knot_ends(bs, &a, &b))
        return nullptr;
    ks_cnode *const node0 = bs->node0;
    ks_cnode *const last = bs->noden->prev;
    if (!node0->next || !node0->next->t || !last || !last->t)
        return nullptr;
    if ((*t < a || *t >= b) && ks_get_form_bs(bs) != 0)
        reduce_mod(a, b, t);
    const double x = *t;

    if (x < *node0->next->t)
        return node0;
    if (x >= *last->t)
        return last;

    ks_cnode *c = bs->node;
    if (c && c->t) {
        if (*c->t < a)
            c = node0;
        else if (*c->t > *last->t)
            c = last;
    } else {
        c = 2.0 * x <= a + b ? node0 : last;
    }
    // x lies in [end of the first span, start of the last span), so these
    // walks stay between node0 and the last span's node.
    while (c->prev && c->t && x < *c->t)
        c = c->prev;
    while (c->next && c->next->t && *c->next->t <= x)
        c = c->next;
    while (c->next && c->next->t == c->t)
        c = c->next;
    return c;
}

ks_cnode *ks_cnd_bs_t(ks_spline *bs, double t) { return ks_cnd_bs_t_mod(bs, &t); }

int ks_find_snode(double u, double v, ks_surface *srf) { return ks::find_snode(u, v, srf); }

int ks_find_snode_dir(double u, double v, double du, double dv, ks_surface *srf)
{
    int result = ks_find_snode(u, v, srf);
    if (!surface_ends(srf) || !srf->node)
        return result;
    const double tol = KS_tol_knot;
    ks_snode *c = srf->node;
    if (!c->unext || !c->vnext)
        return result;

    if (u < *c->u + tol && du < -tol) {
        if (c->u == srf->node0->u) {
            result = 0;
        } else {
            double *run = c->u;
            while (c->u == run && c->uprev)
                c = c->uprev;
        }
    } else if (u > *c->unext->u - tol && du > tol) {
        if (c->unext->u == srf->noden->u) {
            result = 0;
        } else {
            c = c->unext;
            while (c->unext && c->unext->u == c->u)
                c = c->unext;
        }
    }

    if (v < *c->v + tol && dv < -tol) {
        if (c->v == srf->node0->v) {
            result = 0;
        } else {
            double *run = c->v;
            while (c->v == run && c->vprev)
                c = c->vprev;
        }
    } else if (c->vnext && v > *c->vnext->v - tol && dv > tol) {
        if (c->vnext->v == srf->noden->v) {
            result = 0;
        } else {
            c = c->vnext;
            while (c->vnext && c->vnext->v == c->v)
                c = c->vnext;
        }
    }
    srf->node = c;
    return result;
}

ks_snode *ks_snd_srf_uv_mod(ks_surface *srf, double *u, double *v)
{
    if (!u || !v || !surface_ends(srf))
        return nullptr;
    ks_snode *const node0 = srf->node0;
    ks_snode *const lu = srf->noden->uprev; // node of the last u span
    ks_snode *const lv = srf->noden->vprev; // node of the last v span
    if (!lu || !lv || !lu->u || !lv->v || !node0->unext || !node0->vnext ||
        !node0->unext->u || !node0->vnext->v || !lu->vprev)
        return nullptr;
    const double umin = *node0->u, umax = *srf->noden->u;
    const double vmin = *node0->v, vmax = *srf->noden->v;
    if (srf->formu != 0)
        reduce_mod(umin, umax, u);
    if (srf->formv != 0)
        reduce_mod(vmin, vmax, v);
    const double x = *u, y = *v;

    ks_snode *c = srf->node;
    if (c && c->u && c->v) {
        while (c->uprev && *c->u > *lu->u)
            c = c->uprev;
        while (c->vprev && *c->v > *lv->v)
            c = c->vprev;
        while (c->unext && *c->u < umin)
            c = c->unext;
        while (c->vnext && *c->v < vmin)
            c = c->vnext;
    } else {
        const bool low = srf->nu < srf->nv ? 2.0 * y <= vmin + vmax : 2.0 * x <= umin + umax;
        c = low ? node0 : lu->vprev;
    }

    c = move_to_span<&ks_snode::uprev, &ks_snode::unext, &ks_snode::u>(c, x, node0, lu, umin);
    return move_to_span<&ks_snode::vprev, &ks_snode::vnext, &ks_snode::v>(c, y, node0, lv, vmin);
}

ks_cnode *ks_f_bs_cnd_k(const ks_spline *bs)
{
    if (!bs || !bs->noden)
        return nullptr;
    ks_cnode *c = bs->noden;
    while (c->next)
        c = c->next;
    return c;
}

double *ks_Pw_bsk(const ks_spline *bs)
{
    if (!bs || !bs->noden)
        return nullptr;
    ks_cnode *c = bs->noden;
    for (int i = 1; i < bs->m; ++i) {
        if (!c->next)
            return nullptr;
        c = c->next;
    }
    return c->Pw;
}

int ks_n_sp_in_bs(const ks_spline *bs)
{
    if (!bs)
        return 0;
    if (bs->n < 2)
        return bs->n;
    int count = 0;
    for (const ks_cnode *c = bs->node0; c && c != bs->noden && c->next; c = c->next)
        if (c->t != c->next->t)
            ++count;
    return count;
}

int ks_n_sp_in_crv(const ks_curve *crv)
{
    if (!crv || !crv->bs0)
        return 0;
    int count = 0;
    const ks_spline *s = crv->bs0;
    do {
        count += ks_n_sp_in_bs(s);
        s = s->next;
    } while (s && s != crv->bs0);
    return count;
}

int ks_n_node_sp(const ks_cnode *node, int count, int base)
{
    if (!node)
        return 0;
    int passed = 0;
    for (int i = 0; i < count; ++i) {
        while (node->next && node->next->t == node->t) {
            node = node->next;
            ++passed;
        }
        if (!node->next)
            break;
        node = node->next;
        ++passed;
    }
    return base + passed;
}

} // extern "C"
