// Class KS_SPLINE: the operations the generic dispatchers reach for a spline.
#include "object/spline_class.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "curve/procedural_spline.h"
#include "curve/spline_rational.h"
#include "curve/span_conversion.h"
#include "curve/spline_split.h"
#include "curve_intersect/span_record.h"
#include "eval/curve_eval.h"
#include "eval/spline_knots.h"
#include "object/attributes.h"
#include "object/box.h"
#include "object/cached_box_internal.h"
#include "object/check_rules_internal.h"
#include "object/class_registration_internal.h"
#include "object/curve_predicates.h"
#include "object/derived_data.h"
#include "object/file_io.h"
#include "object/generic.h"
#include "object/hooks.h"
#include "object/node_storage_internal.h"
#include "object/parametric.h"
#include "object/print_internal.h"
#include "object/scratch_internal.h"
#include "object/spline_internal.h"
#include "object/temp_pools.h"
#include "object/tolerance.h"
#include "query/spline_closest_point.h"

namespace {

ks_spline *as_bs(ks_ob *ob) { return static_cast<ks_spline *>(ob); }

using ks::point_bytes;

const ks_cnode *last_node(const ks_spline *bs)
{
    const ks_cnode *c = bs->node0;
    while (c && c->next)
        c = c->next;
    return c;
}

// A box is also stale when its first coordinate runs backwards. That lets a box be invalidated
// while its storage is kept: rat_Bez_box, for one, leaves min[0] = 1 and max[0] = -1 when a half
// fails.
bool box_stale(const ks_mmbox *box) { return !box->min || !box->max || box->min[0] > box->max[0]; }

using ks::mark_box_stale;

// ---------------------------------------------------------------- messages

const char *const check_msgs[] = {
    "0: 31 (number of valid KS_SPLINE ks_check() messages)",
    "1: The KS_SPLINE object class record is corrupt.",
    "2: NULL ->node pointer",
    "3: NULL ->noden pointer",
    "4: dimension < 1",
    "5: degree < 1",
    "6: illegal number of spans",
    "7: illegal ->rat flag",
    "8: illegal ->form flag",
    "9: illegal ->ctype flag",
    "10: too few nodes to the left of ->node0",
    "11: too many nodes to the left of ->node0",
    "12: NULL ->node0->next pointer",
    "13: too few nodes to the right of ->node0",
    "14: ->noden incorrectly set",
    "15: too few nodes to the right of ->noden",
    "16: too many nodes to the right of ->noden",
    "17: illegal ->node pointer",
    "18: node has a NULL ->t pointer",
    "19: *bs->noden->t <= *bs->node0->t",
    "20: knot with multiplicity > degree",
    "21: knots descending or too close together",
    "22: node has NULL ->Pw pointer",
    "23: illegal non-positive weight",
    "24: non-positive denominator at ->node0->t",
    "25: non-positive denominator at ->noden->t",
    "26: non-positive denominator",
    "27: an incorrect ->form flag",
    "28: ->ctype = KS_POWER.. or KS_BEZIER.. but not a Bezier",
    "29: ->ctype = KS_C2_CUBIC but spline is not a cubic",
    "30: ->ctype != an allowed curve or spline type",
    "31: bspline is not G1 and has degree >= 2",
};

// bs_compare returns indexes into this table, so the texts and its return codes must be changed
// together. Entry 0 carries the count and stands for no difference.
const char *const compare_msgs[] = {
    "0: 12 (number of valid KS_SPLINE ks_compare() messages)",
    "1: Different dimensions",
    "2: Different ->ctype flags",
    "3: Different ->form flags",
    "4: Different degrees",
    "5: Different number of spans",
    "6: Different ->rat flags",
    "7: Different domains",
    "8: Different knot values",
    "9: Different knot multiplicities",
    "10: Corrupt knot vector found",
    "11: Different control points",
    "12: Different bounding boxes",
};

const ks_class_messages messages = {check_msgs, compare_msgs};

// ---------------------------------------------------------------- check

// The node k steps from c along link, or null when the chain ends before.
const ks_cnode *steps_along(const ks_cnode *c, int k, ks_cnode *ks_cnode::*link)
{
    // The link is a pointer to member, so one loop serves both directions. With k = 0, as for m -
    // 1 at degree 1, the answer is c itself.
    for (; k > 0 && c; --k)
        c = c->*link;
    return c;
}

// True when a run of exactly m nodes sharing one knot ends at node c.
bool full_run_ends_at(const ks_cnode *c, int m)
{
    // Where exactly m equal knots end at c, the curve passes through c's control point, and that
    // point's weight is the denominator there. In a cubic clamped at its start, node0 and the two
    // nodes before it share a knot, so node0 holds the start point. Runs are told by pointer and
    // not by value, and c must be the last node of its run.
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
    // The record itself is changed for the call: rat 0 and one more dimension make the evaluator
    // treat the weight as a plain coordinate, so for dim 3 it comes out in out[3]. Cursor, rat and
    // dim have to be restored before the result is tested, or a failed evaluation would leave the
    // spline altered.
    ks_cnode *saved_cursor = bs->node;
    const int saved_rat = bs->rat, saved_dim = bs->dim;
    bs->node = span;
    bs->rat = 0;
    bs->dim = saved_dim + 1;
    double *rows[1] = {out.get()};
    const int r = ks_eval_span_n(t, 0, bs, rows);
    bs->rat = saved_rat;
    bs->dim = saved_dim;
    bs->node = saved_cursor;
    if (r < 0)
        return false;
    *w = out.get()[saved_dim];
    return true;
}

// The rules run in stages, each relying on the ones before: scalar fields, chain lengths, cursor,
// knots, control points, and last the questions that evaluate the curve. KS_RULE leaves when fail
// answers true and otherwise carries on, so after a broken rule the code must still avoid the
// damaged part. The flags chain_ok, knots_ok and points_ok serve that purpose.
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
    // For a cubic the head must be two steps before node0. Running out of nodes earlier means too
    // few, and a node still standing before the head means too many.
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
        // noden has to be the very node reached by n steps from node0; a pointer to any other node
        // would shift the end of the domain.
        const ks_cnode *c = steps_along(bs->node0, n, &ks_cnode::next);
        if (!c) {
            chain_ok = false;
            KS_RULE(true, 13);
        } else if (c != bs->noden) {
            chain_ok = false;
            KS_RULE(true, 14);
        }
    }
    // The tail is counted from noden, so it is examined just when noden is known to sit in the
    // right place.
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
    // From here on the chain has exactly n + 2m - 1 nodes, so the loops below can follow next
    // until null without counting.
    if (!chain_ok || !bs->noden)
        return r.result();

    // The cursor may be null, but otherwise it must be a node of this chain and not one left over
    // from another spline.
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
        // Multiplicity is the number of nodes sharing one double. Two equal values kept in
        // separate doubles count as two runs, and their gap of 0 breaks the spacing rule 21
        // instead of adding to the multiplicity.
        while (run) {
            int len = 1;
            const ks_cnode *c = run->next;
            while (c && c->t == run->t) {
                ++len;
                c = c->next;
            }
            KS_RULE(len > m, 20);
            if (c)
                KS_RULE(*c->t - *run->t <= KS_tol_knot, 21);
            run = c;
        }
    }

    bool points_ok = true;
    for (const ks_cnode *c = bs->node0; c; c = c->next)
        if (!c->Pw) {
            points_ok = false;
            KS_RULE(true, 22);
            break;
        }
    if (points_ok && bs->rat == 1) {
        // Written as "not greater than zero", the test also catches a weight that is not a number.
        // It is meant for rat 1; for rat -1 a non-positive weight is judged further down by its
        // effect on the denominator.
        for (const ks_cnode *c = bs->node0; c; c = c->next)
            if (!(c->Pw[bs->dim] > 0.0)) {
                KS_RULE(true, 23);
                break;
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
        // With weighted coordinates a negative weight between other points can still leave a
        // positive denominator. It is an error by itself just where a full run makes the curve
        // pass through that point.
        for (const ks_cnode *c = first; c; c = c->next)
            if (c->Pw && full_run_ends_at(c, m) && !(c->Pw[bs->dim] > 0.0)) {
                KS_RULE(true, 26);
                break;
            }
        double w = 0.0;
        // At an end that is not clamped no single weight equals the denominator, so it has to be
        // evaluated. The end value is taken on the span that finishes at noden, hence noden->prev
        // as the span.
        if (evaluable && !full_run_ends_at(bs->node0, m))
            KS_RULE(homogeneous_weight(bs, *bs->node0->t, bs->node0, &w) && w <= 0.0, 24);
        if (evaluable && !full_run_ends_at(last_node(bs), m))
            KS_RULE(homogeneous_weight(bs, *bs->noden->t, bs->noden->prev, &w) && w <= 0.0, 25);
    }

    // Form -2 claims nothing, so there is nothing to compare. Otherwise the stored form must match
    // what ks_q_bsp finds, except that outside debug mode a spline of degree 1 may carry 1 where 2
    // is found, or the reverse.
    if (evaluable && bs->form != -2) {
        const int closure = ks_q_bsp(bs, KS_tol_knot, KS_tol_dist);
        bool agrees = bs->form == closure;
        if (!debug && m == 1 && closure >= 1 && bs->form >= 1)
            agrees = true;
        KS_RULE(!agrees, 27);
    }
    if (bs->ctype >= KS_POWER && bs->ctype <= KS_BEZIER01) {
        // ctype is cleared while ks_q_Bez is asked, so the answer cannot rest on the very flag
        // being verified, and it is put back before the rule can return.
        const int saved = bs->ctype;
        bs->ctype = 0;
        const int bez = ks_q_Bez(bs);
        bs->ctype = saved;
        KS_RULE(!bez, 28);
    }
    KS_RULE(bs->ctype == KS_C2_CUBIC && m != 3, 29);
    const int ct = bs->ctype;
    // This leaves 0 to 5, 10 and 101 to 104 as accepted values; the wider range test of rule 9
    // comes earlier and lets more through.
    KS_RULE(ct < 0 || (ct >= 6 && ct <= 9) || (ct >= 11 && ct <= 100) || ct > 104, 30);
    KS_RULE(evaluable && m >= 2 && ks__bs_G1_check_on() && ks_q_G1(bs) == 0, 31);
#undef KS_RULE
    return r.result();
}

int bs_check(ks_ob *ob) { return run_check(as_bs(ob), false, 0); }
int bs_check_debug(ks_ob *ob, int indent) { return run_check(as_bs(ob), true, indent); }

// ---------------------------------------------------------------- compare

double knot_or_zero(const ks_cnode *c) { return c && c->t ? *c->t : 0.0; }

double squared_diag(const ks_mmbox *box, int dim)
{
    double s = 0.0;
    for (int i = 0; i < dim; ++i) {
        const double d = box->max[i] - box->min[i];
        s += d * d;
    }
    return s;
}

// Returns 0 for equal splines, or the number of the first difference found. Cheap scalar fields
// come first, and the later walks depend on them: once degree, span count and rat agree, both
// chains should have the same length and the same point size.
int bs_compare(ks_ob *oa, ks_ob *ob_b)
{
    ks_spline *a = as_bs(oa), *b = as_bs(ob_b);
    if (a->dim != b->dim)
        return 1;
    if (a->ctype != b->ctype)
        return 2;
    if (ks_get_form_bs(a) != ks_get_form_bs(b))
        return 3;
    if (a->m != b->m)
        return 4;
    if (a->n != b->n)
        return 5;
    if (a->rat != b->rat)
        return 6;
    const double La = knot_or_zero(a->noden) - knot_or_zero(a->node0);
    const double Lb = knot_or_zero(b->noden) - knot_or_zero(b->node0);
    // The knot tolerance grows with the longer of the two domains. Knots are compared by value and
    // not relative to the domain start, so a curve whose parameters are merely shifted differs
    // with code 8.
    const double c = std::fabs(La > Lb ? La : Lb) * KS_tol_knot;
    if (std::fabs(La - Lb) > c)
        return 7;

    const ks_cnode *pa = ks__bs_first_node(a);
    const ks_cnode *pb = ks__bs_first_node(b);
    const int total = a->n + 2 * a->m - 1;
    for (int k = 0; k < total; ++k) {
        if (!pa || !pb || !pa->t || !pb->t)
            return 10;
        // Both chains are walked in step, asking whether each node continues the run before it.
        // Knots 0 0 0 1 against 0 0 1 1 part at the third node, which continues a run in one
        // spline alone, so the answer is 9. Values are compared just where a run opens.
        const bool a_cont = k > 0 && pa->prev && pa->prev->t == pa->t;
        const bool b_cont = k > 0 && pb->prev && pb->prev->t == pb->t;
        if (a_cont != b_cont)
            return 9;
        if (!a_cont && std::fabs(*pa->t - *pb->t) > c)
            return 8;
        pa = pa->next;
        pb = pb->next;
    }

    // s is the squared box diagonal, but at least 1, so the allowed squared distance follows the
    // size of the curve: box sides of 3 and 4 give s = 25. When neither spline has a box yet, none
    // is computed and s stays 1.
    double s = 1.0;
    if (a->box || b->box) {
        ks_mmbox *box = a->box ? ks_box(a) : ks_box(b);
        if (box && box->min && box->max)
            s = squared_diag(box, a->dim);
        if (s < 1.0)
            s = 1.0;
    }
    const int dimh = KS_BS_DIMH(a);
    const ks_cnode *ca = a->node0, *cb = b->node0;
    for (int k = 0; k < a->n + a->m; ++k) {
        if (!ca || !cb || !ca->Pw || !cb->Pw)
            return 11;
        double d2 = 0.0;
        // For a rational spline dimh includes the weight, so a difference in weight counts like
        // one in a coordinate.
        for (int i = 0; i < dimh; ++i) {
            const double d = ca->Pw[i] - cb->Pw[i];
            d2 += d * d;
        }
        if (d2 > s * KS_tol_mach)
            return 11;
        ca = ca->next;
        cb = cb->next;
    }
    return 0;
}

// ---------------------------------------------------------------- create, copy, delete

ks_ob *bs_create()
{
    auto *bs = static_cast<ks_spline *>(ks_al_mem(sizeof(ks_spline)));
    if (!bs)
        return nullptr;
    bs->id = KS_SPLINE_ID;
    // A new record is a ring of one, so linking and unlinking need no special case for a lone
    // spline.
    bs->next = bs;
    bs->prev = bs;
    bs->ctype = 0;
    bs->dim = 0;
    bs->m = 0;
    bs->n = 0;
    bs->rat = 0;
    bs->form = -2;
    bs->node0 = nullptr;
    bs->noden = nullptr;
    bs->node = nullptr;
    bs->box = nullptr;
    bs->sub = nullptr;
    return bs;
}

// The neighbours are joined to each other before the record goes; for a lone spline this just
// writes to itself. Box and points are released by size, so dim and rat must still describe what
// was allocated. The whole chain is freed through node0, in both directions, so node0 must be set
// even on a half-built spline.
int bs_destroy(ks_ob **ob)
{
    ks_spline *bs = as_bs(*ob);
    ks_db_mmbox(&bs->box, bs->dim);
    ks_sub_str_clr(&bs->sub);
    if (bs->next)
        bs->next->prev = bs->prev;
    if (bs->prev)
        bs->prev->next = bs->next;
    ks_db_cnd_l(&bs->node0, KS_BS_DIMH(bs));
    ks_dal_mem(ob, sizeof(ks_spline));
    return 0;
}

// The copy forms its own ring and is not linked to the source's neighbours. ks_bld_bs makes the
// chain with null knots, ks_set_bs_dup_kn then supplies them, and the points are copied last.
// Derived data in sub is not carried over. A source with dim or m below 1, such as a record fresh
// from bs_create, yields null. Failing to allocate the box is tolerated, since a box can be
// computed again.
ks_ob *bs_copy(ks_ob *ob)
{
    const ks_spline *src = as_bs(ob);
    ks_spline *dst = ks_bld_bs(src->dim, nullptr, nullptr, src->ctype, src->m, src->n, src->rat,
                               src->form);
    if (!dst)
        return nullptr;
    if (src->box && src->box->min && src->box->max) {
        dst->box = ks_bld_mmbox(src->dim);
        if (dst->box)
            ks_box_copy(src->box, dst->box, src->dim);
    }
    ks_set_bs_dup_kn(src, dst);
    dst->node = dst->node0;
    const size_t bytes = point_bytes(KS_BS_DIMH(src));
    const ks_cnode *s = src->node0;
    for (ks_cnode *d = dst->node0; s && d; s = s->next, d = d->next)
        if (s->Pw && d->Pw)
            std::memcpy(d->Pw, s->Pw, bytes);
    return dst;
}

ks_ob *bs_next(ks_ob *ob) { return as_bs(ob)->next; }
ks_ob *bs_prev(ks_ob *ob) { return as_bs(ob)->prev; }
ks_ob *bs_none(ks_ob *) { return nullptr; }
ks_ob *bs_index(ks_ob *, int) { return nullptr; }
int bs_count(ks_ob *ob) { return as_bs(ob)->n + as_bs(ob)->m; }
int bs_dim(ks_ob *ob) { return as_bs(ob)->dim; }

long bs_size(ks_ob *ob)
{
    const ks_spline *bs = as_bs(ob);
    long size = static_cast<long>(sizeof(ks_spline));
    const long point = static_cast<long>(point_bytes(KS_BS_DIMH(bs)));
    for (const ks_cnode *c = ks__bs_first_node(bs); c; c = c->next) {
        size += static_cast<long>(sizeof(ks_cnode));
        if (c->Pw)
            size += point;
        // A shared knot is counted once, at the first node of its run. A clamped cubic of one span
        // thus adds six nodes, four points and two doubles for its knots.
        if (c->t && !(c->prev && c->prev->t == c->t))
            size += static_cast<long>(sizeof(double));
    }
    return size + ks_box_size(bs->box, bs->dim);
}

// ---------------------------------------------------------------- print

using ks::print_text;

const char *ctype_name(int ctype)
{
    switch (ctype) {
    case 0: return "nothing special";
    case KS_LINE: return "LINE";
    case KS_PARABOLA: return "PARABOLA";
    case KS_CIRCLE: return "CIRCLE";
    case KS_ELLIPSE: return "ELLIPSE";
    case KS_HYPERBOLA: return "HYPERBOLA";
    case KS_C2_CUBIC: return "C2_CUBIC";
    case KS_POWER: return "POWER";
    case KS_POWER01: return "POWER01";
    case KS_BEZIER: return "BEZIER";
    case KS_BEZIER01: return "BEZIER01";
    case KS_POWER_STD: return "POWER_STD";
    default: return "?UNKNOWN?";
    }
}

void print_point(const double *Pw, int count)
{
    ks_prstr("{");
    if (!Pw) {
        ks_prstr(" NULL ");
    } else {
        for (int i = 0; i < count; ++i)
            print_text(i + 1 < count ? " %g," : " %g ", Pw[i]);
    }
    ks_prstr("}");
}

// Level 0 prints nothing and level 1 just the scalar fields and ring links. Level 2 adds the box,
// the knots and the first and last control points, and higher levels list every point. A chain too
// short for its degree and span count ends the printing with -1.
int bs_print(ks_ob *ob, int level)
{
    if (level == 0)
        return 0;
    ks_spline *bs = as_bs(ob);
    print_text("dimension: %d\n", bs->dim);
    print_text("degree %d  spans %d\n", bs->m, bs->n);
    print_text("->rat %d (", bs->rat);
    switch (bs->rat) {
    case -1: ks_prstr("homogeneous rational)\n"); break;
    case 0: ks_prstr("not rational)\n"); break;
    case 1: ks_prstr("non-homogeneous rational)\n"); break;
    default: ks_prstr("Illegal value)\n"); break;
    }
    print_text("B-spline type: %d (%s)\n", bs->ctype, ctype_name(bs->ctype));
    print_text("->form %d  (", bs->form);
    switch (bs->form) {
    case -2: ks_prstr("invalid)\n"); break;
    case 0: ks_prstr("open)\n"); break;
    case 1: ks_prstr("closed)\n"); break;
    case 2: ks_prstr("closed with periodic control data)\n"); break;
    default: ks_prstr("Illegal value)\n"); break;
    }
    print_text("->prev %p  ->next %p\n", static_cast<void *>(bs->prev),
               static_cast<void *>(bs->next));
    if (level != 1 && bs->box)
        ks_box_print(bs->box, bs->dim);
    if (level == 1 || !bs->node0)
        return 0;

    const ks_cnode *first = bs->node0;
    for (int k = 1; k < bs->m; ++k) {
        first = first->prev;
        if (!first) {
            ks_prstr("This bspline data structure contains errors.\n");
            return -1;
        }
    }
    ks_prstr("knot vector (multiplicity) value\n");
    const int total = bs->n + 2 * bs->m - 1;
    const ks_cnode *c = first;
    int walked = 0, on_line = 0;
    while (walked < total) {
        if (!c) {
            ks_prstr("Not enough knots\n");
            return -1;
        }
        int mult = 1;
        const ks_cnode *next = c->next;
        // The run is cut off at total, so a chain longer than the degree and span count allow is
        // not read past its expected end.
        while (walked + mult < total && next && next->t == c->t) {
            ++mult;
            next = next->next;
        }
        print_text(on_line ? "  (%d) %g" : "(%d) %g", mult, c->t ? *c->t : 0.0);
        if (++on_line == 5) {
            ks_prstr("\n");
            on_line = 0;
        }
        walked += mult;
        c = next;
        if (walked < total && !c) {
            if (on_line)
                ks_prstr("\n");
            ks_prstr("Not enough knots\n");
            return -1;
        }
    }
    if (on_line)
        ks_prstr("\n");

    const int dimh = KS_BS_DIMH(bs);
    ks_prstr("\nControl points:");
    if (level == 2) {
        ks_prstr(" ");
        print_point(bs->node0->Pw, dimh);
        ks_prstr(", ");
        if (bs->n + bs->m > 2)
            print_text("... ( %d control points ) ..., ", bs->n + bs->m - 2);
        // The last control point sits m - 1 nodes beyond noden.
        const ks_cnode *last = bs->noden;
        for (int k = 1; k < bs->m && last; ++k)
            last = last->next;
        if (last)
            print_point(last->Pw, dimh);
        else
            ks_prstr("{ NULL!? }");
        ks_prstr("\n");
    } else {
        ks_prstr("\n\n");
        int index = 0;
        for (const ks_cnode *p = bs->node0; p; p = p->next, ++index) {
            print_text("%3d: ", index);
            print_point(p->Pw, dimh);
            ks_prstr("\n");
        }
    }
    return 0;
}

// ---------------------------------------------------------------- object file

int bs_write(ks_ob *ob, void *stream)
{
    ks_spline *bs = as_bs(ob);
    if (bs->dim < 1 || bs->m < 1 || bs->n < 1 || bs->rat < -1 || bs->rat > 1 || !bs->node0 ||
        !bs->noden)
        return -1;
    const ks_cnode *first = bs->node0;
    for (int k = 1; k < bs->m; ++k) {
        first = first->prev;
        if (!first)
            return -1;
    }
    // The sum is formed in 64 bits, because n + 2m could overflow an int when the fields are
    // damaged.
    const int64_t total = static_cast<int64_t>(bs->n) + 2 * static_cast<int64_t>(bs->m) - 1;
    // Validate the whole chain before writing anything.
    int64_t counted = 0;
    for (const ks_cnode *c = first; counted < total;) {
        if (!c || !c->t)
            return -1;
        int mult = 1;
        const ks_cnode *next = c->next;
        while (counted + mult < total && next && next->t == c->t) {
            ++mult;
            next = next->next;
        }
        // bs_read refuses a run longer than the degree, so such a spline is not written in the
        // first place.
        if (mult > bs->m)
            return -1;
        counted += mult;
        c = next;
    }
    int64_t points = 0;
    for (const ks_cnode *c = bs->node0; c && points < bs->n + bs->m; c = c->next, ++points)
        if (!c->Pw)
            return -1;
    if (points != bs->n + bs->m)
        return -1;
    // The form is asked for instead of taken from the field, and an answer of -2, unknown, stops
    // the writing.
    const int form = ks_get_form_bs(bs);
    if (form < -1 || form > 2)
        return -1;

    // The record is six integers, then one multiplicity and value per knot run, then n + m control
    // points, then the box. A clamped cubic of one span over 0 to 1 stores the runs (3, 0) and (3,
    // 1) followed by four points. bs_read takes the items in this same order, so the two functions
    // must change together.
    const int header[6] = {bs->dim, form, bs->ctype, bs->m, bs->n, bs->rat};
    if (ks_fwrite_ints(header, 6, stream) != 6)
        return -1;
    counted = 0;
    for (const ks_cnode *c = first; counted < total;) {
        int mult = 1;
        const ks_cnode *next = c->next;
        while (counted + mult < total && next && next->t == c->t) {
            ++mult;
            next = next->next;
        }
        if (ks_fwrite_ints(&mult, 1, stream) != 1 || ks_fwrite_doubles(c->t, 1, stream) != 1)
            return -1;
        counted += mult;
        c = next;
    }
    const int dimh = KS_BS_DIMH(bs);
    int written = 0;
    for (const ks_cnode *c = bs->node0; written < bs->n + bs->m; c = c->next, ++written)
        if (ks_fwrite_doubles(c->Pw, dimh, stream) != dimh)
            return -1;
    return ks_box_write(bs->box, bs->dim, stream) == 0 ? 0 : -1;
}

// Fills a record that already exists, with 0 for success. On failure the record is left partly
// filled but in a state the class's delete can free, and the caller still owns it.
int bs_read(void *stream, ks_ob *ob)
{
    ks_spline *bs = as_bs(ob);
    int h[6];
    if (ks_fread_ints(h, 6, stream) != 6)
        return -1;
    const int dim = h[0], form = h[1], ctype = h[2], m = h[3], n = h[4], rat = h[5];
    // Degree and dimension size the evaluators' work areas; the span count is
    // bounded by the stream itself, since every run is read before its nodes
    // are made.
    if (dim < 1 || dim > KS_BS_MAX_DIM || form < -2 || form > 2 || m < 1 ||
        m > KS_BS_MAX_DEGREE || n < 1 || rat < -1 || rat > 1)
        return -1;
    const int64_t total = static_cast<int64_t>(n) + 2 * static_cast<int64_t>(m) - 1;
    // Chain positions are later counted with int, so a total beyond that range is refused before
    // any node is made.
    if (total > INT_MAX)
        return -1;
    // The fields are stored before anything is allocated, because bs_destroy derives the size of
    // box and points from dim and rat.
    bs->dim = dim;
    bs->form = form;
    bs->ctype = ctype;
    bs->m = m;
    bs->n = n;
    bs->rat = rat;

    ks_cnode *first = nullptr, *last = nullptr;
    int64_t built = 0;
    while (built < total) {
        int mult = 0;
        double value = 0.0;
        // A false answer covers a short stream as well as a run that breaks the limits; either way
        // built stays below total and the read fails further down.
        if (!ks__read_knot_run(stream, m, built, total, &mult, &value))
            break;
        double *t = ks::new_knot(value);
        if (!t)
            break;
        for (int k = 0; k < mult; ++k) {
            ks_cnode *c = ks_bld_cnd(nullptr, last, nullptr, t);
            if (!c) {
                // When even the first node of the run fails, no node holds the knot and it is
                // freed here. After that it belongs to the nodes and goes with them.
                if (k == 0)
                    ks::free_knot(&t);
                break;
            }
            if (!first)
                first = c;
            last = c;
            ++built;
        }
        if (!last || last->t != t)
            break;
    }
    // Whatever was built hangs from node0 so that the delete frees it.
    if (!first)
        return -1;
    bs->node0 = first;
    if (built < total)
        return -1;
    // Moves from the head to the real node0, m - 1 steps on, and from there n steps to noden.
    // Seven nodes with m = 3 and n = 2 put node0 third and noden fifth.
    ks_cnode *n0 = first;
    for (int k = 1; k < m; ++k)
        n0 = n0->next;
    bs->node0 = n0;
    bs->node = n0;
    ks_cnode *nn = n0;
    for (int k = 0; k < n; ++k)
        nn = nn->next;
    bs->noden = nn;

    const int dimh = dim + (rat ? 1 : 0);
    // Points go on every node from node0 to the tail, n + m of them. Each is attached to its node
    // before its numbers are read, so a short stream leaves no loose storage.
    for (ks_cnode *c = n0; c; c = c->next) {
        c->Pw = ks::new_point(dimh, nullptr);
        if (!c->Pw || ks_fread_doubles(c->Pw, dimh, stream) != dimh)
            return -1;
    }
    return ks_box_read_dim(stream, dim, &bs->box);
}

// ---------------------------------------------------------------- box

int g_rat_box_depth = 0;

// Boxes a rational Bezier of degree p whose rows W hold a weighted coordinates and then the
// weight. Returns 0 with the box in min and max, -1 when it cannot be boxed and -2 when the
// halving goes too deep.
int rat_Bez_box(int p, int a, double **W, double *min, double *max)
{
    if (g_rat_box_depth >= 64)
        return -2;
    // The end weights are the denominator at the two ends. If their product is not positive, one
    // is zero or the signs differ, so the denominator vanishes somewhere on the span and dividing
    // by it gives no finite bound.
    const double w0 = W[0][a], wp = W[p][a];
    if (w0 * wp <= 0.0)
        return -1;
    ks::widen_box(min, max, W[0], w0, a, true);
    int j = 1;
    // As long as all weights share the sign of the first, positive or negative, the curve stays
    // within the hull of the projected points, and widening by each of them is enough.
    for (; j <= p; ++j) {
        const double wj = W[j][a];
        if (wj == 0.0 || (wj > 0.0) != (w0 > 0.0))
            break;
        ks::widen_box(min, max, W[j], wj, a, false);
    }
    if (j > p)
        return 0;

    // A weight changes sign: split at the middle and box the halves.
    const int stride = a + 1;
    const int pts = 2 * p + 1;
    // Room for the 2p + 1 points of both halves, which share the middle one, followed by the a
    // minima and a maxima of the right half's box.
    ks::scratch<64> work(pts * stride + 2 * a);
    ks::scratch<64> tri((p + 1) * stride);
    if (!work || !tri)
        return -1;
    double *tri_pts = tri.get();
    for (int i = 0; i <= p; ++i)
        std::memcpy(tri_pts + i * stride, W[i], point_bytes(stride));
    double *out = work.get();
    // de Casteljau halving: left half is the first column, right half the diagonal.
    std::memcpy(out, tri_pts, point_bytes(stride));
    std::memcpy(out + 2 * p * stride, tri_pts + p * stride, point_bytes(stride));
    // Halving usually evens out the signs. With p = 2 and weights 1, -0.5, 1, the first level
    // gives 0.25, 0.25 and the second 0.25, so the halves carry 1, 0.25, 0.25 and 0.25, 0.25, 1,
    // which can both be boxed directly.
    for (int level = 1; level <= p; ++level) {
        for (int i = 0; i + level <= p; ++i)
            for (int c = 0; c < stride; ++c)
                tri_pts[i * stride + c] = 0.5 * (tri_pts[i * stride + c] + tri_pts[(i + 1) * stride + c]);
        std::memcpy(out + level * stride, tri_pts, point_bytes(stride));
        std::memcpy(out + (2 * p - level) * stride, tri_pts + (p - level) * stride, point_bytes(stride));
    }
    ks::scratch<64> rows_mem(2 * (p + 1));
    (void)rows_mem;
    double *left[KS_BS_MAX_DEGREE + 1];
    double *right[KS_BS_MAX_DEGREE + 1];
    if (p > KS_BS_MAX_DEGREE)
        return -1;
    // out holds the points in curve order, so the left half is rows 0 to p and the right half rows
    // p to 2p.
    for (int i = 0; i <= p; ++i) {
        left[i] = out + i * stride;
        right[i] = out + (p + i) * stride;
    }
    double *rmin = out + pts * stride;
    double *rmax = rmin + a;
    ++g_rat_box_depth;
    // The left half writes straight into the caller's min and max and starts them afresh, dropping
    // what the loop above had gathered. The right half gets its own box, which is merged in at the
    // end.
    int r = rat_Bez_box(p, a, left, min, max);
    if (r == 0)
        r = rat_Bez_box(p, a, right, rmin, rmax);
    --g_rat_box_depth;
    if (r != 0) {
        // Turns the first coordinate backwards, so that box_stale does not take the unfinished box
        // for a valid one.
        min[0] = 1.0;
        max[0] = -1.0;
        return r;
    }
    for (int i = 0; i < a; ++i) {
        if (rmin[i] < min[i])
            min[i] = rmin[i];
        if (rmax[i] > max[i])
            max[i] = rmax[i];
    }
    return 0;
}

// Divisions made to box splines with non-positive weights: the division
// itself asks for a box (to tell periodic splines), which must not divide
// again, and pieces that still hold a bad weight divide at most this deep.
bool g_in_division = false;
int g_division_depth = 0;
constexpr int kMaxDivisionDepth = 16;

ks_mmbox *rational_span_box(ks_spline *bs, ks_mmbox *box);

ks_mmbox *box_nonpositive_weights(ks_spline *bs, const ks_cnode *bad)
{
    ks_mmbox *box = bs->box;
    // Refusing here leaves the box stale and not half filled, so a later call outside the division
    // can try again.
    if (g_in_division || g_division_depth >= kMaxDivisionDepth) {
        mark_box_stale(box);
        return nullptr;
    }
    // A guard object counts the depth, so each return below takes its level off again.
    struct depth_guard {
        depth_guard() { ++g_division_depth; }
        ~depth_guard() { --g_division_depth; }
    } guard;
    if (bs->n != 1) {
        // Box the two pieces either side of the bad weight.
        double t = *bad->t;
        const double a = *bs->node0->t, b = *bs->noden->t;
        // A division needs a parameter strictly inside the domain. When the bad weight's knot lies
        // on an end or beyond it, the end of the first span is used instead.
        if (!(t > a && t < b))
            t = *bs->node0->next->t;
        auto *copy = static_cast<ks_spline *>(ks_copy(bs));
        // The flag covers just the division. It is down again when the pieces are boxed, so they
        // may divide further, up to the depth limit.
        g_in_division = true;
        ks_spline *before = copy ? ks_bs_div(copy, t) : nullptr;
        g_in_division = false;
        ks_mmbox *b1 = before && before != copy ? ks_box(before) : nullptr;
        ks_mmbox *b2 = b1 ? ks_box(copy) : nullptr;
        // Both pieces are needed, since the box of one alone would miss part of the curve. The
        // joined box goes into the original's own box, while the copy and the cut piece are
        // deleted.
        if (b1 && b2)
            ks_box_box_join(b1, b2, box, bs->dim);
        else
            mark_box_stale(box);
        if (before && before != copy)
            ks_db_bs(&before);
        ks_db_bs(&copy);
        return b1 && b2 ? box : nullptr;
    }
    if (ks_q_Bez(bs))
        return rational_span_box(bs, box);
    // The span as a Bezier: a copy with both ends clamped.
    auto *copy = static_cast<ks_spline *>(ks_copy(bs));
    // Clamping changes the control points, so it is done on a copy; the resulting box still goes
    // into the original's record.
    ks_mmbox *result = nullptr;
    g_in_division = true;
    const bool clamped = copy && ks_bs_mek(copy, 0) == 0 && ks_q_Bez(copy);
    g_in_division = false;
    if (clamped)
        result = rational_span_box(copy, box);
    else
        mark_box_stale(box);
    ks_db_bs(&copy);
    return result;
}

// The rational Bezier box of a one-span clamped spline, into box.
ks_mmbox *rational_span_box(ks_spline *bs, ks_mmbox *box)
{
    // The rows point at the spline's own control points, without copying. The caller must ensure
    // weighted coordinates and the m + 1 points of a single Bezier span.
    double *W[KS_BS_MAX_DEGREE + 1];
    if (bs->m > KS_BS_MAX_DEGREE)
        return nullptr;
    const ks_cnode *c = bs->node0;
    for (int i = 0; i <= bs->m; ++i, c = c->next) {
        if (!c || !c->Pw)
            return nullptr;
        W[i] = c->Pw;
    }
    if (rat_Bez_box(bs->m, bs->dim, W, box->min, box->max) != 0) {
        mark_box_stale(box);
        return nullptr;
    }
    return box;
}

// Serves the cached box as long as it is valid and otherwise refills the same storage. The usual
// way takes the hull of the control points, which needs positive weights; other weighted splines
// go through box_nonpositive_weights. The returned box belongs to the spline. Null means that no
// box could be formed.
ks_mmbox *bs_box(ks_ob *ob)
{
    ks_spline *bs = as_bs(ob);
    if (bs->dim < 1)
        return nullptr;
    if (bs->box && !box_stale(bs->box))
        return bs->box;
    // The coefficients of a power form are not points around the curve, so a box over them would
    // bound nothing.
    if (bs->ctype == KS_POWER || bs->ctype == KS_POWER01 || bs->ctype == KS_POWER_STD)
        return nullptr;
    if (!bs->box) {
        bs->box = ks_bld_mmbox(bs->dim);
        if (!bs->box)
            return nullptr;
    }
    if (ks_q_bs_prc(bs))
        return ks_bs_box_prc(bs, 0, bs->box) == 0 ? bs->box : nullptr;
    if (!bs->node0)
        return nullptr;
    if (bs->rat == -1) {
        for (const ks_cnode *c = bs->node0; c; c = c->next)
            if (c->Pw && !(c->Pw[bs->dim] > 0.0))
                return box_nonpositive_weights(bs, c);
    }
    bool first = true;
    double *min = bs->box->min, *max = bs->box->max;
    int count = 0;
    for (const ks_cnode *c = bs->node0; c && count < bs->n + bs->m; c = c->next, ++count) {
        if (!c->Pw)
            continue;
        // Weighted coordinates are divided by their weight to reach the real point; with rat 1 the
        // stored coordinates are Euclidean already and the weight has no bearing on the box.
        const double w = bs->rat == -1 ? c->Pw[bs->dim] : 1.0;
        ks::widen_box(min, max, c->Pw, w, bs->dim, first);
        first = false;
    }
    if (first)
        return nullptr;
    return bs->box;
}

int bs_boxdel(ks_ob *ob)
{
    mark_box_stale(as_bs(ob)->box);
    return 0;
}

int bs_box_get(ks_ob *ob, double *min, double *max)
{
    return ks::copy_box_out(ob, as_bs(ob)->dim, min, max);
}

int bs_box_set(ks_ob *ob, const double *min, const double *max)
{
    ks_spline *bs = as_bs(ob);
    return ks::copy_box_in(&bs->box, bs->dim, min, max);
}

// ---------------------------------------------------------------- maps

// Visits the n + m control points; -1 at a missing one.
template <class F> int each_point(ks_spline *bs, F f)
{
    // Clears the derived data first, because it describes the points about to change. When a point
    // is missing, those before it have already been handed to f, so -1 can leave the spline partly
    // mapped.
    if (bs->dim <= 0 || bs->n + bs->m <= 0)
        return -1;
    ks_sub_str_clr(&bs->sub);
    ks_cnode *c = bs->node0;
    for (int k = 0; k < bs->n + bs->m; ++k, c = c ? c->next : nullptr) {
        if (!c || !c->Pw)
            return -1;
        f(c->Pw);
    }
    return 0;
}

// Mirrors in the plane through P with normal N, which must have unit length for the factor 2 to be
// right. Weighted coordinates use w times P: with w = 2, a stored z of 10 is the real 5, and
// mirroring in z = 1 gives s = -8 and a stored -6, the real -3. The box is marked stale since a
// slanted plane does not map it to an upright box.
int bs_mirror(ks_ob *ob, const double *P, const double *N)
{
    ks_spline *bs = as_bs(ob);
    const int d = bs->dim;
    const bool hom = bs->rat == -1;
    const int r = each_point(bs, [&](double *X) {
        const double w = hom ? X[d] : 1.0;
        double s = 0.0;
        for (int i = 0; i < d; ++i)
            s += (P[i] * w - X[i]) * N[i];
        for (int i = 0; i < d; ++i)
            X[i] += 2.0 * s * N[i];
    });
    mark_box_stale(bs->box);
    return r;
}

// Scales about P, multiplying P by the weight for weighted coordinates so that the real point
// moves as intended. The weight itself is unchanged, and the box is scaled along instead of being
// recomputed.
int bs_scale(ks_ob *ob, const double *P, double s)
{
    ks_spline *bs = as_bs(ob);
    const int d = bs->dim;
    const bool hom = bs->rat == -1;
    const int r = each_point(bs, [&](double *X) {
        const double w = hom ? X[d] : 1.0;
        for (int i = 0; i < d; ++i)
            X[i] = s * (X[i] - w * P[i]) + w * P[i];
    });
    if (r == 0 && bs->box)
        ks_tr_box_scl(bs->box, P, s, d);
    return r;
}

int bs_translate(ks_ob *ob, const double *V)
{
    ks_spline *bs = as_bs(ob);
    const int d = bs->dim;
    const bool hom = bs->rat == -1;
    const int r = each_point(bs, [&](double *X) {
        // A weighted point moves by w times V: with w = 2 and V = 3 the stored coordinate grows by
        // 6 and the real one by 3.
        const double w = hom ? X[d] : 1.0;
        for (int i = 0; i < d; ++i)
            X[i] += w * V[i];
    });
    if (r == 0 && bs->box)
        ks_tr_box_trn(bs->box, V, d);
    return r;
}

// M has d + 1 rows and columns and acts on column vectors: column d holds the translation and row
// d yields the new weight. The scratch point y is needed because each new coordinate is formed
// from all the old ones.
int bs_transform(ks_ob *ob, double **M)
{
    ks_spline *bs = as_bs(ob);
    const int d = bs->dim;
    if (d <= 0 || bs->n + bs->m <= 0)
        return -1;
    ks::scratch<10> y(d + 1);
    if (!y)
        return -1;
    bool affine = true;
    for (int j = 0; j < d; ++j)
        if (M[d][j] != 0.0)
            affine = false;
    // With a last row of 0 .. 0 q every point is divided by the same q, so a plain spline can stay
    // plain. A q of zero would send each point to infinity and is refused before anything changes.
    if (!bs->rat && affine) {
        const double q = M[d][d];
        if (q == 0.0)
            return -1;
        const int r = each_point(bs, [&](double *X) {
            for (int i = 0; i < d; ++i) {
                double s = M[i][d];
                for (int j = 0; j < d; ++j)
                    s += M[i][j] * X[j];
                y.get()[i] = s / q;
            }
            std::memcpy(X, y.get(), point_bytes(d));
        });
        mark_box_stale(bs->box);
        return r;
    }
    // Any other case needs weights: a plain spline is made rational first, and Euclidean points
    // are multiplied out so that the matrix acts linearly on them.
    if (!bs->rat)
        ks_bs_make_rat(bs);
    const bool converted = bs->rat == 1;
    if (converted)
        ks_bs_to_hom(bs);
    bool positive = true;
    const int r = each_point(bs, [&](double *X) {
        for (int i = 0; i <= d; ++i) {
            double s = M[i][d] * X[d];
            for (int j = 0; j < d; ++j)
                s += M[i][j] * X[j];
            y.get()[i] = s;
        }
        std::memcpy(X, y.get(), point_bytes(d + 1));
        if (!(X[d] > 0.0))
            positive = false;
    });
    // Going back to Euclidean points divides by the weights, so it is done just when all of them
    // came out positive. Otherwise the spline keeps weighted coordinates, rat -1, as does one that
    // came in that way.
    if (converted && positive && r == 0)
        ks_bs_to_real(bs);
    mark_box_stale(bs->box);
    return r;
}

// ---------------------------------------------------------------- parameters

int bs_domain(ks_ob *ob, double *out)
{
    const ks_spline *bs = as_bs(ob);
    // These two types report 0 to 1 whatever their stored knots say.
    if (bs->ctype == KS_BEZIER01 || bs->ctype == KS_POWER01) {
        out[0] = 0.0;
        out[1] = 1.0;
        return 0;
    }
    if (!bs->node0 || !bs->noden || !bs->node0->t || !bs->noden->t) {
        out[0] = out[1] = 0.0;
        return -1;
    }
    out[0] = *bs->node0->t;
    out[1] = *bs->noden->t;
    return 0;
}

// Counts the spans of non-zero length. Spans 1 to n - 2 alone are tested, the first and last being
// taken as non-empty. With knots 0 1 1 2 3 from node0 to noden, n is 4 and the answer is 3.
int bs_span_count(ks_ob *ob)
{
    const ks_spline *bs = as_bs(ob);
    if (bs->n <= 2 || !bs->node0)
        return bs->n;
    int count = bs->n;
    const ks_cnode *c = bs->node0->next; // start of span 1
    for (int i = 1; i <= bs->n - 2 && c && c->next; ++i, c = c->next)
        if (c->t == c->next->t)
            --count;
    return count;
}

// Writes each distinct knot of the domain once, so out needs room for up to n + 1 values. Knots 0
// 1 1 2 3 give 0 1 2 3 and the count 4. A missing knot ends the list early.
int bs_span_vector(ks_ob *ob, double *out)
{
    const ks_spline *bs = as_bs(ob);
    if (!bs->node0 || !bs->noden)
        return 0;
    int count = 0;
    for (const ks_cnode *c = bs->node0;; c = c->next) {
        if (!c || !c->t)
            break;
        if (c == bs->node0 || c->t != c->prev->t)
            out[count++] = *c->t;
        if (c == bs->noden)
            break;
    }
    return count;
}

int bs_display(ks_ob *ob) { return ks_display_bs(as_bs(ob)); }

// A single non-rational span of degree 1: the closest point is solved
// directly.
bool is_plain_segment(const ks_spline *bs) { return bs->rat == 0 && bs->n == 1 && bs->m == 1; }

double segment_parameter(const ks_spline *bs, const double *P)
{
    const double *P0 = bs->node0->Pw, *P1 = bs->node0->next->Pw;
    const double t0 = *bs->node0->t, t1 = *bs->noden->t;
    double L = 0.0, a = 0.0, b = 0.0;
    for (int i = 0; i < bs->dim; ++i) {
        const double D = P1[i] - P0[i];
        L += D * D;
        a += (P[i] - P0[i]) * D;
        b += (P1[i] - P[i]) * D;
    }
    if (L == 0.0 || a / L <= 0.0)
        return t0;
    if (b / L <= 0.0)
        return t1;
    return (b / L) * t0 + (a / L) * t1;
}

bool segment_ready(const ks_spline *bs)
{
    return bs->node0 && bs->node0->next && bs->noden && bs->node0->t && bs->noden->t &&
           bs->node0->Pw && bs->node0->next->Pw;
}

int bs_close_point(ks_ob *ob, const double *P, double *t)
{
    ks_spline *bs = as_bs(ob);
    if (is_plain_segment(bs) && segment_ready(bs)) {
        *t = segment_parameter(bs, P);
        return 0;
    }
    ks_box(bs);
    int err = 0;
    const int found = ks_cls_pt_bs(bs, P, t, &err);
    // Finding nothing is reported as -1, just like an error, so t is meaningful on 0 alone.
    return err || !found ? -1 : 0;
}

int point_on_span(ks_spline *bs, const double *P, double eps, double *t);

// Answers 1 with the parameter when P lies on the curve, 0 when it does not and -1 when a box is
// missing. The box rejects distant points first, with eps squared since the distances are squared
// too.
int bs_point_on(ks_ob *ob, const double *P, double eps, double *t)
{
    ks_spline *bs = as_bs(ob);
    ks_mmbox *box = ks_box(bs);
    if (!box)
        return -1;
    if (!ks_box_pt_eps2(box, P, eps * eps, bs->dim))
        return 0;
    if ((is_plain_segment(bs) && segment_ready(bs)) || ks_q_Bez(bs))
        return point_on_span(bs, P, eps, t);

    // Span by span, each as a temporary Bezier taken from the pool.
    ks_cnode *saved = bs->node;
    ks_spline *tmp = nullptr;
    int answer = 0;
    ks_cnode *c = bs->node0;
    for (int i = 0; i < bs->n && c && c->next && answer == 0; ++i, c = c->next) {
        if (c->t == c->next->t)
            continue;
        // The cursor selects the span that ks_bs_sp_to_Bez converts, so it is moved here and
        // restored at the end. Handing tmp back in lets one temporary spline serve all spans, and
        // it returns to the pool once. The first span that holds the point ends the search.
        bs->node = c;
        ks_spline *bez = ks_bs_sp_to_Bez(bs, tmp);
        if (!bez)
            continue;
        tmp = bez;
        ks_mmbox *b = ks_box(bez);
        if (!b) {
            answer = -1;
            break;
        }
        if (ks_box_pt_eps2(b, P, eps * eps, bs->dim))
            answer = point_on_span(bez, P, eps, t);
    }
    if (tmp)
        ks_Bez_ret(&tmp);
    bs->node = saved;
    return answer;
}

int point_on_span(ks_spline *bs, const double *P, double eps, double *t)
{
    if (is_plain_segment(bs) && segment_ready(bs)) {
        const double s = segment_parameter(bs, P);
        const double t0 = *bs->node0->t, t1 = *bs->noden->t;
        // The parameter is turned back into a fraction of the segment, 0 at P0 and 1 at P1, to get
        // the closest point itself. t receives the parameter even when the point turns out to be
        // too far away.
        const double f = t1 > t0 ? (s - t0) / (t1 - t0) : 0.0;
        const double *P0 = bs->node0->Pw, *P1 = bs->node0->next->Pw;
        double d2 = 0.0;
        for (int i = 0; i < bs->dim; ++i) {
            const double x = P0[i] + f * (P1[i] - P0[i]) - P[i];
            d2 += x * x;
        }
        *t = s;
        return d2 <= eps * eps ? 1 : 0;
    }
    ks_ply *ply = ks_bld_ply(bs->dim);
    if (!ply)
        return 0;
    // The record borrows the spline and does not own it: weighted coordinates go into hBez, plain
    // or Euclidean ones into Bez.
    if (bs->rat == -1)
        ply->hBez = bs;
    else
        ply->Bez = bs;
    int err = 0;
    const int on = ks_pt_on_ply(ply, P, t, &err);
    // Withdraw the loan before the record goes.
    if (ply->hBez == bs)
        ply->hBez = nullptr;
    if (ply->Bez == bs)
        ply->Bez = nullptr;
    ks_db_ply(&ply);
    return !err && on ? 1 : 0;
}

ks_ob *bs_divide1(ks_ob *ob, double t) { return ks_bs_div(as_bs(ob), t); }

ks_class_record g_record;

} // namespace

extern "C" {

// Reads one run and accepts it when it has at least one node, no more than the degree, and fits in
// what is left of the chain. With degree 3, total 6 and built 3, a run of 3 passes and one of 4
// does not. The outputs may be written even when the answer is 0.
int ks__read_knot_run(void *stream, int degree, long long built, long long total, int *mult,
                      double *value)
{
    if (ks_fread_ints(mult, 1, stream) != 1 || ks_fread_doubles(value, 1, stream) != 1)
        return 0;
    return *mult >= 1 && *mult <= degree && built + *mult <= total ? 1 : 0;
}

int ks_box_rat_Bez(int p, int a, double **W, double *min, double *max)
{
    // The recursive function does not test its pointers, so the arguments are checked here. The
    // degree limit matches its fixed arrays of row pointers.
    if (p < 0 || a < 1 || !W || !min || !max || p > KS_BS_MAX_DEGREE)
        return -1;
    return rat_Bez_box(p, a, W, min, max);
}

// Starts from a copy of the parent's record, so an operation not assigned below is inherited; the
// parent class must therefore be set up first. The result lives in one static record, so repeated
// calls return the same address, and a null registry just skips the entry.
ks_class_record *ks__register_SPLINE_ID(ks_class_record **registry)
{
    ks_class_record r = *ks__base_class_record(KS_POB1_ID);
    r.parent = KS_POB1_ID;
    r.name = "KS_SPLINE";
    r.size = static_cast<int>(sizeof(ks_spline));
    r.messages = &messages;
    r.check = bs_check;
    r.check_debug = bs_check_debug;
    r.compare = bs_compare;
    r.copy = bs_copy;
    r.create = bs_create;
    r.destroy = bs_destroy;
    r.print = bs_print;
    r.read = bs_read;
    r.write = bs_write;
    r.next = bs_next;
    r.prev = bs_prev;
    r.owner = bs_none;
    r.index = bs_index;
    r.count = bs_count;
    r.size_of = bs_size;
    r.display = bs_display;
    r.box = bs_box;
    r.boxdel = bs_boxdel;
    r.box_get = bs_box_get;
    r.box_set = bs_box_set;
    r.dim = bs_dim;
    r.mirror = bs_mirror;
    r.scale = bs_scale;
    r.transform = bs_transform;
    r.translate = bs_translate;
    r.close_point = bs_close_point;
    r.point_on = bs_point_on;
    r.domain = bs_domain;
    r.nparams = 1;
    r.active = ks__bs_active_op;
    r.eval_n.one = ks__bs_eval_n_op;
    r.span_count.one = bs_span_count;
    r.span_vector.one = bs_span_vector;
    r.divide1 = bs_divide1;
    g_record = r;
    if (registry)
        registry[KS_SPLINE_ID] = &g_record;
    return &g_record;
}

} // extern "C"
