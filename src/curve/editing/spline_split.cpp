#include "curve/editing/spline_split.h"

#include <cmath>

#include "eval/knot_insertion.h"
#include "eval/span_location.h"
#include "eval/spline_knots.h"
#include "object/point/box.h"
#include "object/model/cached_box_internal.h"
#include "object/model/derived_data.h"
#include "core/hooks.h"
#include "object/model/node_storage_internal.h"
#include "core/tolerance.h"

namespace {

// Frees the knot-only nodes made for the right piece and their shared knot:
// the last node holding the knot frees it, so it is freed here only when no
// node was made.
void drop_lead(ks_cnode **lead, double **knot)
{
    if (*lead)
        ks_db_cnd_l(lead, 0);
    else
        ks::free_knot(knot);
    *knot = nullptr;
}

} // namespace

extern "C" ks_spline *ks_bs_div(ks_spline *bs, double t)
{
    if (!bs || !bs->node0 || !bs->noden || !bs->node0->t || !bs->noden->t || bs->m < 1)
        return nullptr;
    ks_sub_str_clr(&bs->sub);
    const double a = *bs->node0->t, b = *bs->noden->t;
    if (std::fabs(t - a) <= KS_tol_knot)
        t = a;
    else if (std::fabs(t - b) <= KS_tol_knot)
        t = b;
    if (bs->form == 2 && b > a) {
        // Into the domain by whole periods, computed directly.
        if (t < a)
            t += std::ceil((a - t) / (b - a)) * (b - a);
        else if (t > b)
            t -= std::ceil((t - b) / (b - a)) * (b - a);
    }
    ks_bs_mek(bs, 0);
    if (t <= a)
        return nullptr;
    if (t >= b)
        return bs;

    const int m = bs->m;
    const int n_before = bs->n;
    // Everything the cut needs is had before the knot goes in: a knot of
    // multiplicity m + 1 left behind by a later refusal would spoil the
    // spline. The right piece's start knot gets its own double, shared by
    // the m - 1 knot-only nodes put before it.
    double *knot = ks::new_knot(t);
    if (!knot)
        return nullptr;
    ks_cnode *lead = nullptr;
    for (int i = 0; i < m - 1; ++i) {
        ks_cnode *c = ks_bld_cnd(lead, nullptr, nullptr, knot);
        if (!c) {
            drop_lead(&lead, &knot);
            return nullptr;
        }
        lead = c;
    }
    ks_spline *left = ks_bld_bs_won(bs->dim, nullptr, nullptr, bs->ctype, m, 0, bs->rat, 0);
    if (!left) {
        drop_lead(&lead, &knot);
        return nullptr;
    }
    auto give_up = [&]() -> ks_spline * {
        ks_db_bs(&left);
        drop_lead(&lead, &knot);
        return nullptr;
    };

    const int k = ks_bs_add_knot(t, m + 1, bs, KS_tol_knot);
    ks_find_cnode(t, bs);
    ks_cnode *found = bs->node;
    if (!found || !found->t)
        return give_up();
    ks_cnode *cut;
    if (*found->t <= t && t - *found->t <= KS_tol_knot) {
        cut = found;
        while (cut->prev && cut->prev->t == cut->t)
            cut = cut->prev;
    } else {
        cut = found->next;
    }
    // The insertion may have been refused memory: the cut needs a run of
    // m + 1 nodes at t.
    int run = 0;
    for (ks_cnode *c = cut; c && c->t == cut->t; c = c->next)
        ++run;
    if (!cut || run < m + 1)
        return give_up();

    int g = 0;
    for (ks_cnode *c = bs->node0; c && c != cut; c = c->next)
        ++g;
    ks_cnode *right0 = cut;
    for (int i = 0; i < m && right0; ++i)
        right0 = right0->next;
    if (!right0 || g < 1)
        return give_up();

    *knot = *right0->t;
    left->n = g;
    // Into the ring just before bs.
    left->next = bs;
    left->prev = bs->prev;
    if (bs->prev)
        bs->prev->next = left;
    bs->prev = left;
    left->node0 = bs->node0;
    left->node = bs->node0;
    left->noden = cut;

    // Cut the chain before right0 and hang the new leading nodes there.
    ks_cnode *tail = right0->prev;
    tail->next = nullptr;
    right0->prev = nullptr;
    // A knot raised past the degree has a longer run than the cut takes:
    // its nodes in the right piece would still hold the left piece's double.
    double *const shared = right0->t;
    for (ks_cnode *c = right0; c && c->t == shared; c = c->next)
        c->t = knot;
    if (lead) {
        ks_cnode *last_lead = lead;
        while (last_lead->next)
            last_lead = last_lead->next;
        last_lead->next = right0;
        right0->prev = last_lead;
    }
    bs->node0 = right0;
    bs->node = right0;
    bs->n = n_before + k - g - m;

    left->form = -2;
    bs->form = -2;
    ks::mark_box_stale(bs->box);
    return left;
}
