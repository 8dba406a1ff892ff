// Class KS_SPLINE: the validity rules of a spline.
#include <cmath>

#include "object/model/attributes.h"
#include "object/model/check_rules_internal.h"
#include "object/model/class_registry.h"
#include "object/curve/curve_predicates.h"
#include "object/model/finite_internal.h"
#include "object/parametric/parametric.h"
#include "core/scratch_internal.h"
#include "object/spline/spline_class_internal.h"
#include "object/spline/spline_internal.h"
#include "object/spline/spline_record.h"
#include "core/tolerance.h"
#include "object/model/layer_operations.h"

namespace {

// The node k steps from c along link, or null when the chain ends before.
const ks_cnode *steps_along(const ks_cnode *c, int k, ks_cnode *ks_cnode::*link)
{
    for (; k > 0 && c; --k)
        c = c->*link;
    return c;
}

// True when a run of exactly m nodes sharing one knot ends at node c.
bool full_run_ends_at(const ks_cnode *c, int m)
{
    if (!c || !c->t)
        return false;
    if (c->next && c->next->t == c->t)
        return false;
    int len = 1;
    for (const ks_cnode *p = c->prev; p && p->t == c->t; p = p->prev)
        ++len;
    return len == m;
}

// Weight coordinate of the curve's homogeneous form at t, on the cursor's
// span: the stored control data evaluated as a non-rational spline of one
// more dimension.
bool homogeneous_weight(ks_spline *bs, double t, ks_cnode *span, double *w)
{
    ks::scratch<10> out(bs->dim + 1);
    if (!out)
        return false;
    ks_cnode *saved_cursor = bs->node;
    const int saved_rat = bs->rat, saved_dim = bs->dim;
    bs->node = span;
    bs->rat = 0;
    bs->dim = saved_dim + 1;
    double *rows[1] = {out.get()};
    const int r = ks__layer_operations()->ks_eval_span_n(t, 0, bs, rows);
    bs->rat = saved_rat;
    bs->dim = saved_dim;
    bs->node = saved_cursor;
    if (r < 0)
        return false;
    *w = out.get()[saved_dim];
    return true;
}

// The form ks_get_form_bs would compute for the spline, leaving its stored
// form as it is.
int computed_form(ks_spline *bs)
{
    const int saved = bs->form;
    bs->form = -2;
    ks_set_form_bs(bs);
    const int form = bs->form;
    bs->form = saved;
    return form;
}

int run_check(ks_spline *bs, bool debug, int indent)
{
    ks::rule_report r(bs, debug, indent);
#define KS_RULE(cond, n)                                                                           \
    do {                                                                                           \
        if ((cond) && r.fail(n))                                                                   \
            return r.result();                                                                     \
    } while (0)

    KS_RULE(ks_check_class_rec(ks_id_object(bs), KS_POB1_ID, "KS_SPLINE",
                               static_cast<int>(sizeof(ks_spline))) != 0,
            1);
    KS_RULE(!bs->node0, 2);
    KS_RULE(!bs->noden, 3);
    KS_RULE(bs->dim < 1, 4);
    KS_RULE(bs->m < 1, 5);
    KS_RULE(bs->n < 1, 6);
    KS_RULE(bs->rat < -1 || bs->rat > 1, 7);
    KS_RULE(bs->form < -2 || bs->form > 2, 8);
    KS_RULE(bs->ctype < 0 || bs->ctype > 255, 9);
    if (!bs->node0 || bs->m < 1 || bs->n < 1)
        return r.result(); // the walks below need these

    const int m = bs->m, n = bs->n;
    bool chain_ok = true;
    const ks_cnode *first = steps_along(bs->node0, m - 1, &ks_cnode::prev);
    if (!first) {
        chain_ok = false;
        KS_RULE(true, 10);
    } else if (first->prev) {
        chain_ok = false;
        KS_RULE(true, 11);
    }
    if (!bs->node0->next) {
        chain_ok = false;
        KS_RULE(true, 12);
    } else {
        const ks_cnode *c = steps_along(bs->node0, n, &ks_cnode::next);
        if (!c) {
            chain_ok = false;
            KS_RULE(true, 13);
        } else if (c != bs->noden) {
            chain_ok = false;
            KS_RULE(true, 14);
        }
    }
    if (chain_ok && bs->noden) {
        const ks_cnode *c = steps_along(bs->noden, m - 1, &ks_cnode::next);
        if (!c) {
            chain_ok = false;
            KS_RULE(true, 15);
        } else if (c->next) {
            chain_ok = false;
            KS_RULE(true, 16);
        }
    }
    if (!chain_ok || !bs->noden)
        return r.result();

    if (bs->node) {
        bool found = false;
        for (const ks_cnode *c = first; c; c = c->next)
            if (c == bs->node) {
                found = true;
                break;
            }
        KS_RULE(!found, 17);
    }

    bool knots_ok = true;
    for (const ks_cnode *c = first; c; c = c->next)
        if (!c->t) {
            knots_ok = false;
            KS_RULE(true, 18);
            break;
        }
    if (knots_ok) {
        KS_RULE(*bs->noden->t - *bs->node0->t <= 0.0, 19);
        // Runs: multiplicity and spacing, each offending run reported once.
        const ks_cnode *run = first;
        while (run) {
            int len = 1;
            const ks_cnode *c = run->next;
            while (c && c->t == run->t) {
                ++len;
                c = c->next;
            }
            KS_RULE(len > m, 20);
            // A knot that is not finite has no place in the sequence: it
            // fails the spacing rule like a descending one.
            KS_RULE(!std::isfinite(*run->t) || (c && !(*c->t - *run->t > KS_tol_knot)), 21);
            run = c;
        }
    }

    // A control point whose coordinates are not all finite is no point: it
    // fails the control-point rule, and a weight that is not finite the
    // weight rule.
    bool points_ok = true;
    for (const ks_cnode *c = bs->node0; c; c = c->next)
        if (!c->Pw || (bs->dim >= 1 && !ks::all_finite(c->Pw, bs->dim))) {
            points_ok = false;
            KS_RULE(true, 22);
            break;
        }
    if (points_ok && bs->dim >= 1 && (bs->rat == 1 || bs->rat == -1)) {
        for (const ks_cnode *c = bs->node0; c; c = c->next) {
            const double w = c->Pw[bs->dim];
            if (!std::isfinite(w) || (bs->rat == 1 && !(w > 0.0))) {
                KS_RULE(true, 23);
                break;
            }
        }
    }
    const bool sound = knots_ok && points_ok && bs->dim >= 1 && bs->rat >= -1 && bs->rat <= 1;
    if (!sound)
        return r.result();
    // The rules below evaluate the spline; with messages, a spline that has
    // already failed a rule may not be safe to evaluate (a stray cursor, a
    // degree that does not match the chain), so they are left out then.
    const bool evaluable = !r.failed();

    if (bs->rat == -1) {
        for (const ks_cnode *c = first; c; c = c->next)
            if (c->Pw && full_run_ends_at(c, m) && !(c->Pw[bs->dim] > 0.0)) {
                KS_RULE(true, 26);
                break;
            }
        double w = 0.0;
        if (evaluable && !full_run_ends_at(bs->node0, m))
            KS_RULE(homogeneous_weight(bs, *bs->node0->t, bs->node0, &w) && w <= 0.0, 24);
        if (evaluable && !full_run_ends_at(ks::last_node(bs), m))
            KS_RULE(homogeneous_weight(bs, *bs->noden->t, bs->noden->prev, &w) && w <= 0.0, 25);
    }

    if (evaluable && bs->form != -2) {
        const int closure = ks_q_bsp(bs, KS_tol_knot, KS_tol_dist);
        bool agrees = bs->form == closure;
        if (!debug && m == 1 && closure >= 1 && bs->form >= 1)
            agrees = true;
        // The form the kernel itself computes on demand (by writing, compare
        // or evaluation) is sound by definition: it scales its tolerances to
        // the spline's size and keeps a single quadratic Bezier open, so it
        // may differ from the plain test above.
        if (!agrees)
            agrees = bs->form == computed_form(bs);
        KS_RULE(!agrees, 27);
    }
    if (bs->ctype >= KS_POWER && bs->ctype <= KS_BEZIER01) {
        const int saved = bs->ctype;
        bs->ctype = 0;
        const int bez = ks_q_Bez(bs);
        bs->ctype = saved;
        KS_RULE(!bez, 28);
    }
    KS_RULE(bs->ctype == KS_C2_CUBIC && m != 3, 29);
    const int ct = bs->ctype;
    KS_RULE(ct < 0 || (ct >= 6 && ct <= 9) || (ct >= 11 && ct <= 100) || ct > 104, 30);
    KS_RULE(evaluable && m >= 2 && ks__bs_G1_check_on() && ks_q_G1(bs) == 0, 31);
#undef KS_RULE
    return r.result();
}

} // namespace

namespace ks {

int bs_check(ks_ob *ob) { return run_check(as_bs(ob), false, 0); }
int bs_check_debug(ks_ob *ob, int indent) { return run_check(as_bs(ob), true, indent); }

} // namespace ks
