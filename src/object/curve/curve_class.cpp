// Class KS_CURVE: the operations the generic dispatchers reach for a curve.
// Most of them hand the work to the splines of the ring, walked from bs0
// for nbs steps.
#include "object/curve/curve_walk_internal.h"
#include "object/curve/curve_class.h"

#include <cmath>

#include "numerics/scalar.h"
#include "object/model/attributes.h"
#include "object/point/box.h"
#include "object/model/cached_box_internal.h"
#include "object/model/check_rules_internal.h"
#include "object/model/class_registration_internal.h"
#include "object/curve/curve_internal.h"
#include "object/file/file_io.h"
#include "object/model/finite_internal.h"
#include "object/model/generic.h"
#include "core/hooks.h"
#include "object/file/object_file.h"
#include "object/parametric/parametric.h"
#include "object/file/print_internal.h"
#include "object/spline/spline_class_internal.h"
#include "object/spline/spline_internal.h"
#include "core/tolerance.h"
#include "object/model/layer_operations.h"

namespace {

const char *const kName = "KS_CURVE";

// The number that leads a text is the one run_check passes to s.fail, and entry 0 states how many
// rules follow. A new rule needs its text, its number and that count changed together.
const char *const check_msgs[] = {
    "0: 14 (number of valid KS_CURVE ks_check() messages)",
    "1: KS_CURVE object class record is corrupt.",
    "2: ->bs0 is NULL.",
    "3: ->nbs < 1.",
    "4: ->form < -2 or ->form > 2.",
    "5: ->bs0->prev is NULL.",
    "6: ->bs0->prev->next != ->bs0.",
    "7: Unable to determine curve's domain.",
    "8: ->bs0 is a corrupt bspline.",
    "9: ->bs0->prev is a corrupt bspline.",
    "10: ->bs is a corrupt bspline.",
    "11: ->dim != ->bs->dim.",
    "12: Neighboring bsplines not continuously parametrized.",
    "13: Curve does not contain a loop of ->nbs bsplines.",
    "14: ->bs does not point to a bspline in curve's loop."};

// crv_compare answers with the number that leads the matching text, and 0 when it finds no
// difference, so texts and return values must be renumbered together.
const char *const compare_msgs[] = {"0: 9 (number of valid KS_CURVE ks_compare() messages)",
                                    "1: Different ->dim values.",
                                    "2: Different ->form values.",
                                    "3: Different ->nbs values.",
                                    "4: Curves have negative ->nbs values.",
                                    "5: Different ->bs0 bsplines.",
                                    "6: Different ->bs0->prev bsplines.",
                                    "7: Different -bs bsplines.",
                                    "8: Curves do not have loops of ->nbs bsplines.",
                                    "9: Curves have different bounding boxes"};

const ks_class_messages messages = {check_msgs, compare_msgs};

// Filled by ks__register_CURVE_ID, which puts the address of this object in the registry. It has
// static storage because that address must stay valid after the registering call returns.
ks_class_record g_record;

ks_curve *as_crv(ks_ob *ob) { return static_cast<ks_curve *>(ob); }

// A box is marked stale by an inverted first axis, for example min[0] = 1 and max[0] = -1, so
// testing that one axis is enough. The box pointer itself must not be null; crv_box tests it
// first.
bool box_stale(const ks_mmbox *box) { return !box->min || !box->max || box->min[0] > box->max[0]; }

using ks::mark_box_stale;

// Calls f(spline) on the nbs splines from bs0; false when the ring ends
// early.  f returns false to stop.
template <class F> bool each_spline(const ks_curve *c, F &&f)
{
    // The link is tested at the top of a round, before f uses the spline and before the loop step
    // reads its next. A walk stopped by f also returns true, so callers that need to know why it
    // stopped keep their own flag in the lambda.
    ks_spline *s = c->bs0;
    for (int i = 0; i < c->nbs; ++i, s = s->next) {
        if (!s)
            return false;
        if (!f(s))
            return true;
    }
    return true;
}

// ------------------------------------------------------------------ check

int run_check(ks_ob *ob, ks::rule_report &s)
{
    // The rules run in the order of their numbers. s.fail(n) reports rule n, and its answer
    // decides what follows: true returns n at once, false lets the later rules run, and the final
    // answer then comes from s.result().
    ks_curve *c = as_crv(ob);
    if (ks_check_class_rec(ks_id_object(ob), KS_POB1_ID, kName, static_cast<int>(sizeof(ks_curve))) &&
        s.fail(1))
        return 1;
    // Without bs0 the check ends whatever s.fail answers, because the rules below read through
    // this pointer.
    if (!c->bs0) {
        s.fail(2);
        return s.result();
    }
    if (c->nbs < 1 && s.fail(3))
        return 3;
    if ((c->form < -2 || c->form > 2) && s.fail(4))
        return 4;
    ks_spline *last = c->bs0->prev;
    // last is bs0->prev and is read in the next rule, so a null here also ends the check in either
    // mode.
    if (!last) {
        s.fail(5);
        return s.result();
    }
    if (last->next != c->bs0 && s.fail(6))
        return 6;

    // The form and the domain walk the ring; on a ring that does not close
    // after nbs splines they are not asked, and rule 13 reports the ring.
    const bool ring_ok = ks__crv_ring_ok(c) != 0;
    bool joints = false;
    double length = 0.0;
    // ring_ok must stand first: it keeps the form from being asked on a ring that does not close.
    // A single spline has no joints, and a negative form leaves joints false, so rule 12 is then
    // skipped.
    if (ring_ok && c->nbs >= 2 && ks_get_form_crv(c) >= 0) {
        joints = true;
        double dom[2];
        if (ks__crv_domain(c, dom) == 0)
            length = dom[1] - dom[0];
        else if (s.fail(7))
            return 7;
    }
    // The allowed knot gap grows with the domain but does not shrink below KS_tol_knot. A domain
    // of length 250 allows 250 * KS_tol_knot, while one of length 0.5, or one that could not be
    // found, allows 1 * KS_tol_knot.
    const double gap = (length > 1.0 ? length : 1.0) * KS_tol_knot;

    ks_spline *sp = c->bs0, *pred = nullptr;
    bool broken = false;
    for (int i = 0; i < c->nbs; ++i) {
        if (!sp) {
            broken = true;
            break;
        }
        if (ks_check(sp) != 0) {
            if (sp == c->bs0 && s.fail(8))
                return 8;
            if (sp == last && s.fail(9))
                return 9;
            // The cursor is moved to the spline that failed, so after answer 10 the caller finds
            // it in bs. When s.fail lets the check go on, a corrupt bs0 is reported under 8 and
            // then under 10 too.
            c->bs = sp;
            if (s.fail(10))
                return 10;
        }
        if (ks_dim(sp) != c->dim) {
            c->bs = sp;
            if (s.fail(11))
                return 11;
        }
        double end = 0.0, start = 0.0;
        // Rule 12 compares the end knot of the previous spline with the start knot of this one. If
        // the first ends at 1.0 and the second starts at 1.2, the difference of 0.2 is held
        // against gap. A knot that cannot be read skips the comparison.
        if (joints && pred && ks__bs_end_knot(pred, &end) && ks__bs_start_knot(sp, &start) &&
            std::fabs(start - end) > gap && s.fail(12))
            return 12;
        pred = sp;
        sp = sp->next;
    }
    // After nbs steps the walk must stand on bs0 again. With nbs = 3 in a ring of four splines sp
    // is left on the fourth, and the rule fails.
    if ((broken || sp != c->bs0) && s.fail(13))
        return 13;

    // A null cursor is accepted. The lambda stops at the match, so found keeps the result of the
    // last comparison made.
    if (c->bs) {
        bool found = false;
        each_spline(c, [&](ks_spline *x) {
            found = x == c->bs;
            return !found;
        });
        if (!found && s.fail(14))
            return 14;
    }
    return s.result();
}

int crv_check(ks_ob *ob)
{
    ks::rule_report s(ob, false, 0);
    return run_check(ob, s);
}

int crv_check_debug(ks_ob *ob, int indent)
{
    // The value run_check returns is dropped here, because s.result() holds the answer whether the
    // check stopped early or ran to its end.
    ks::rule_report s(ob, true, indent);
    run_check(ob, s);
    return s.result();
}

// ---------------------------------------------------------------- compare

int crv_compare(ks_ob *oa, ks_ob *ob_b)
{
    // Single values are compared before the splines, and the first difference decides the answer.
    // The form is asked through ks_get_form_crv and not read from the member. The two rings are
    // then walked in step from their bs0.
    ks_curve *a = as_crv(oa), *b = as_crv(ob_b);
    if (a->dim != b->dim)
        return 1;
    if (ks_get_form_crv(a) != ks_get_form_crv(b))
        return 2;
    if (a->nbs != b->nbs)
        return 3;
    if (a->nbs < 0)
        return 4;
    ks_spline *sa = a->bs0, *sb = b->bs0;
    for (int i = 0; i < a->nbs; ++i, sa = sa->next, sb = sb->next) {
        if (!sa || !sb)
            return 8;
        if (ks_compare(sa, sb) != 0) {
            // The position picks the code. With four splines, a difference at i = 0 gives 5, at i
            // = 3 gives 6, and at i = 1 or 2 gives 7 with both cursors left on the differing pair.
            // A one-spline curve answers 5.
            if (i == 0)
                return 5;
            if (i == a->nbs - 1)
                return 6;
            a->bs = sa;
            b->bs = sb;
            return 7;
        }
    }
    return 0;
}

// ------------------------------------------------- create, copy and delete

ks_ob *crv_create()
{
    auto *c = static_cast<ks_curve *>(ks_al_mem(sizeof(ks_curve)));
    if (!c)
        return nullptr;
    // An empty curve is a valid start for the other operations: link_last takes a null bs0 as "no
    // ring yet", crv_read counts nbs up from 0, and crv_destroy skips the splines when bs0 is
    // null.
    c->id = KS_CURVE_ID;
    c->dim = 0;
    c->nbs = 0;
    c->form = -2;
    c->bs0 = nullptr;
    c->bs = nullptr;
    c->box = nullptr;
    return c;
}

int crv_destroy(ks_ob **ob)
{
    ks_curve *c = as_crv(*ob);
    // The box is released with the curve's dim, so dim must still be the one the box was built
    // with. Changing dim on a curve that holds a box breaks this call.
    ks_db_mmbox(&c->box, c->dim);
    int result = 0;
    if (c->bs0) {
        // Cutting the link from the last spline back to bs0 turns the ring into a chain that ends
        // in null. Otherwise the loop below would come back to a spline it had already deleted.
        if (c->bs0->prev)
            c->bs0->prev->next = nullptr;
        ks_spline *s = c->bs0;
        while (s) {
            // The successor is saved before the spline is deleted, and both links are cleared so
            // that the spline is handed to ks_delete as a lone one. A failed delete is remembered
            // as -1, but the walk goes on to the rest.
            ks_spline *next = s->next;
            s->next = nullptr;
            s->prev = nullptr;
            ks_ob *victim = s;
            if (ks_delete(&victim) != 0)
                result = -1;
            s = next;
        }
    }
    ks_dal_mem(ob, sizeof(ks_curve));
    return result;
}

// Links a lone spline after the curve's last one (or as its first).
void link_last(ks_curve *c, ks_spline *s)
{
    // The first spline is linked to itself, which keeps the rule that bs0->prev is the last spline
    // even for a ring of one. nbs is left alone, so the caller must count. Adding B to a ring of A
    // gives A->next = B, B->next = A and A->prev = B.
    if (!c->bs0) {
        s->next = s;
        s->prev = s;
        c->bs0 = s;
        return;
    }
    ks_spline *last = c->bs0->prev;
    last->next = s;
    s->prev = last;
    s->next = c->bs0;
    c->bs0->prev = s;
}

ks_ob *crv_copy(ks_ob *ob)
{
    const ks_curve *src = as_crv(ob);
    // An empty curve or one without a dimension is not copied; the answer is null. On success the
    // caller owns the new curve, its box and its splines, none of which are shared with the
    // source.
    if (src->nbs <= 0 || src->dim <= 0)
        return nullptr;
    ks_ob *made = ks_create(KS_CURVE_ID);
    if (!made)
        return nullptr;
    ks_curve *c = as_crv(made);
    c->dim = src->dim;
    c->form = src->form;
    if (src->box) {
        c->box = ks_bld_mmbox(c->dim);
        if (!c->box) {
            ks_delete(&made);
            return nullptr;
        }
        ks_box_copy(src->box, c->box, c->dim);
    }
    ks_spline *s = src->bs0;
    for (int i = 0; i < src->nbs; ++i, s = s->next) {
        ks_spline *copy = s ? static_cast<ks_spline *>(ks_copy(s)) : nullptr;
        if (!copy) {
            // Deleting the partial copy also frees its box and the splines linked so far. This
            // works while nbs is still 0, because crv_destroy follows the links and does not use
            // the count.
            ks_delete(&made);
            return nullptr;
        }
        link_last(c, copy);
    }
    c->nbs = src->nbs;
    // The cursor of the copy starts at its own first spline; the source's cursor points into the
    // other ring and must not be taken over.
    c->bs = c->bs0;
    return made;
}

// ------------------------------------------------------------------ print

int crv_print(ks_ob *ob, int level)
{
    // Level 0 prints nothing, level 1 the members, and a higher level adds the box and the
    // splines, which are printed one level lower. At level 3 the splines are printed at level 2. A
    // failing spline makes the result -1 without stopping the others; a missing link stops the
    // walk.
    const ks_curve *c = as_crv(ob);
    if (level == 0)
        return 0;
    ks::print_text("curve pointer: %p\n", static_cast<const void *>(c));
    ks::print_text("->dim          %d\n", c->dim);
    ks::print_text("->form         %d\n", c->form);
    ks::print_text("->nbs          %d\n", c->nbs);
    ks::print_text("->bs0          %p\n", static_cast<const void *>(c->bs0));
    ks::print_text("->bs           %p\n", static_cast<const void *>(c->bs));
    if (level <= 1)
        return 0;
    if (c->box)
        ks_box_print(c->box, c->dim);
    if (!c->bs0)
        return -1;
    int result = 0;
    ks_spline *s = c->bs0;
    for (int i = 0; i < c->nbs; ++i, s = s->next) {
        if (!s)
            return -1;
        if (ks_print(s, level - 1) != 0)
            result = -1;
    }
    return result;
}

// ------------------------------------------------------------ object file

int crv_read(FILE *stream, ks_ob *ob)
{
    ks_curve *c = as_crv(ob);
    int head[3] = {0, 0, 0};
    if (ks_fread_ints(head, 3, stream) != 3)
        return -1;
    const int dim = head[0], form = head[1], nbs = head[2];
    // The limits are tested before anything is stored, so a bad header leaves the curve as
    // crv_create made it. The upper bound on nbs also bounds the loop below.
    if (dim < 1 || form < -2 || form > 2 || nbs < 1 || nbs > KS_CURVE_MAX_READ_SPLINES)
        return -1;
    c->dim = dim;
    c->form = form;

    // The ring grows one spline per record read, so a count that the data
    // does not back costs nothing beyond the records actually present; a
    // failure leaves a sound ring for ks_read to delete.
    for (int i = 0; i < nbs; ++i) {
        ks_ob *read = ks_read(stream);
        if (!read)
            return -1;
        // Every spline is used with the curve's dimension (boxes, evaluation
        // outputs), so one of another dimension is corrupt data.
        if (ks_id_object(read) != KS_SPLINE_ID || ks_dim(read) != dim) {
            ks_delete(&read);
            return -1;
        }
        link_last(c, static_cast<ks_spline *>(read));
        // Counting right after linking keeps nbs equal to the length of the ring at each return.
        // If five splines are announced and the fourth record fails, the curve is left with three
        // splines and nbs = 3.
        ++c->nbs;
    }
    c->bs = c->bs0;
    // Only "no box" or a box of the curve's dimension is taken: the box is
    // later used with dim coordinates.
    return ks_box_read_dim(stream, dim, &c->box);
}

int crv_write(ks_ob *ob, FILE *stream)
{
    ks_curve *c = as_crv(ob);
    if (c->dim <= 0 || c->nbs < 1 || c->nbs > KS_CURVE_MAX_READ_SPLINES || !c->bs0 ||
        !ks::box_storable(c->box, c->dim))
        return -1;
    // Every spline is checked as its own writer will check it before the
    // curve's first byte goes out, so a curve the reader would refuse leaves
    // nothing behind; and before the curve's form is computed, which
    // evaluates the splines.
    ks_spline *walk = c->bs0;
    for (int i = 0; i < c->nbs; ++i, walk = walk->next)
        if (!walk || ks_id_object(walk) != KS_SPLINE_ID || walk->dim != c->dim ||
            !ks::bs_writable(walk))
            return -1;
    // Writing changes the curve: the form is computed and stored in it before the header is built.
    // A form of -2, which the reader would accept, is refused here, so the stored value is between
    // -1 and 2.
    ks_set_form_crv(c);
    if (c->form < -1 || c->form > 2)
        return -1;
    const int head[3] = {c->dim, c->form, c->nbs};
    if (ks_fwrite_ints(head, 3, stream) != 3)
        return -1;
    ks_spline *s = c->bs0;
    for (int i = 0; i < c->nbs; ++i, s = s->next) {
        // The header is already out at this point, so a failure here or in the box record can
        // leave part of the curve in the stream.
        if (!s || ks_write(s, stream) != 0)
            return -1;
    }
    return ks_box_write(c->box, c->dim, stream) == 0 ? 0 : -1;
}

// ------------------------------------------------------ ring and counting

ks_ob *crv_none(ks_ob *) { return nullptr; }

ks_ob *crv_index(ks_ob *ob, int i)
{
    // Index 0 is bs0, positive values follow next and negative ones follow prev. The ring wraps:
    // with three splines, -1 gives the last and 4 gives the same spline as 1. An empty curve gives
    // null.
    ks_spline *s = as_crv(ob)->bs0;
    for (; s && i > 0; --i)
        s = s->next;
    for (; s && i < 0; ++i)
        s = s->prev;
    return s;
}

int crv_count(ks_ob *ob) { return as_crv(ob)->nbs; }

int crv_size(ks_ob *ob)
{
    const ks_curve *c = as_crv(ob);
    // The sum is kept in long long, since many splines together can exceed the int this operation
    // returns; ks__size_answer makes the final int from it.
    long long bytes = static_cast<long long>(sizeof(ks_curve));
    each_spline(c, [&](ks_spline *s) {
        bytes += ks_size(s);
        return true;
    });
    return ks__size_answer(bytes + ks_box_size(c->box, c->dim));
}

int crv_display(ks_ob *ob)
{
    int result = 0;
    each_spline(as_crv(ob), [&](ks_spline *s) {
        // A spline that fails turns the result into -1, but the lambda still returns true so that
        // the rest are displayed.
        if (ks_display(s) != 0)
            result = -1;
        return true;
    });
    return result;
}

// ------------------------------------------------------------------ boxes

ks_mmbox *crv_box(ks_ob *ob)
{
    // A box that is not stale is returned as it is; otherwise the splines' boxes are joined into
    // the curve's own box. The returned box belongs to the curve and must not be freed by the
    // caller.
    ks_curve *c = as_crv(ob);
    if (c->dim <= 0)
        return nullptr;
    if (c->box && !box_stale(c->box))
        return c->box;
    if (!c->box) {
        c->box = ks_bld_mmbox(c->dim);
        if (!c->box)
            return nullptr;
    }
    bool filled = false, foreign = false, missing = false;
    each_spline(c, [&](ks_spline *s) {
        // A spline box of another dimension cannot be joined into this one.
        if (ks_dim(s) != c->dim) {
            foreign = true;
            return false;
        }
        ks_mmbox *b = ks_box(s);
        if (b) {
            // The first box replaces the old contents, since joining it with stale bounds would
            // spoil the result. Later ones are joined: x ranges [0, 1] and [2, 3] give [0, 3].
            if (filled)
                ks_box_box_join(c->box, b, c->box, c->dim);
            else
                ks_box_copy(b, c->box, c->dim);
            filled = true;
        } else if (s->node0 && s->ctype != KS_POWER && s->ctype != KS_POWER01 &&
                   s->ctype != KS_POWER_STD) {
            // A spline of control points that gives no box was refused its
            // memory (or could not be bounded): a box of the others would not
            // hold the curve.
            missing = true;
            return false;
        }
        return true;
    });
    if (!filled || foreign || missing) {
        // A box that was joined in part is marked stale, so the next call does not take it for a
        // finished one. Its memory stays with the curve and is filled again then.
        mark_box_stale(c->box);
        return nullptr;
    }
    return c->box;
}

int crv_boxdel(ks_ob *ob)
{
    // The memory is kept and just the contents are marked, so crv_box computes the box again on
    // the next request.
    mark_box_stale(as_crv(ob)->box);
    return 0;
}

int crv_box_get(ks_ob *ob, double *min, double *max)
{
    return ks::copy_box_out(ob, as_crv(ob)->dim, min, max);
}

int crv_box_set(ks_ob *ob, const double *min, const double *max)
{
    ks_curve *c = as_crv(ob);
    return ks::copy_box_in(&c->box, c->dim, min, max);
}

int crv_dim(ks_ob *ob) { return as_crv(ob)->dim; }

// --------------------------------------------------------- transformations

template <class F> int on_every_spline(ks_curve *c, F &&f)
{
    // A failing spline does not end the walk. After -1 some splines may be changed and others not,
    // so the callers treat the box in the same way on success and on failure.
    int result = 0;
    each_spline(c, [&](ks_spline *s) {
        if (f(s) != 0)
            result = -1;
        return true;
    });
    return result;
}

int crv_mirror(ks_ob *ob, const double *P, const double *N)
{
    ks_curve *c = as_crv(ob);
    const int r = on_every_spline(c, [&](ks_spline *s) { return ks_mirror(s, P, N); });
    // The mirrored box would in general not be parallel to the axes, so it is dropped and computed
    // anew when asked for. crv_transform does the same for its matrix.
    mark_box_stale(c->box);
    return r;
}

int crv_transform(ks_ob *ob, double **M)
{
    ks_curve *c = as_crv(ob);
    const int r = on_every_spline(c, [&](ks_spline *s) { return ks_transform(s, M); });
    mark_box_stale(c->box);
    return r;
}

int crv_scale(ks_ob *ob, const double *P, double f)
{
    ks_curve *c = as_crv(ob);
    const int r = on_every_spline(c, [&](ks_spline *s) { return ks_scale(s, P, f); });
    // Scaling about a point keeps the box parallel to the axes, so the box is scaled along with
    // the splines and need not be computed again. crv_translate moves its box for the same reason.
    if (c->box)
        ks_tr_box_scl(c->box, P, f, c->dim);
    return r;
}

int crv_translate(ks_ob *ob, const double *V)
{
    ks_curve *c = as_crv(ob);
    const int r = on_every_spline(c, [&](ks_spline *s) { return ks_translate(s, V); });
    if (c->box)
        ks_tr_box_trn(c->box, V, c->dim);
    return r;
}

// ------------------------------------------------------- parametric queries

int crv_close_point(ks_ob *ob, const double *P, double *t)
{
    ks_curve *c = as_crv(ob);
    if (c->nbs <= 0 || !c->bs0)
        return -1;
    if (c->nbs == 1)
        return ks_close_point(c->bs0, P, t);
    // Several splines are first turned into one, so that a single search covers the whole curve.
    // The curve's own splines are not handed to the cleanup below; whole is a temporary owned by
    // this function.
    ks_spline *whole = ks__layer_operations()->ks_bs_crv(c);
    if (!whole)
        return -1;
    const int r = ks_close_point(whole, P, t);
    // Pieces that could not be merged stay in a ring with the result.
    ks_db_bs_loop(&whole);
    return r;
}

int crv_domain(ks_ob *ob, double *out) { return ks__crv_domain(as_crv(ob), out); }

int crv_point_on(ks_ob *ob, const double *P, double eps, double *t)
{
    ks_curve *c = as_crv(ob);
    const ks_mmbox *b = ks_box(ob);
    if (!b)
        return -1;
    // The box test takes a squared distance, hence eps * eps. A point farther from the box than
    // eps cannot be on the curve, which saves asking the splines.
    if (!ks_box_pt_eps2(b, P, eps * eps, c->dim))
        return 0;
    if (c->nbs <= 0 || !c->bs0)
        return -1;
    // A spline that cannot tell leaves the curve undecided unless another
    // one finds the point.
    int answer = 0;
    bool unknown = false;
    each_spline(c, [&](ks_spline *s) {
        answer = ks_point_on(s, P, eps, t);
        // The unknown answer is put back to 0 so that the walk goes on. Spline answers -1, 0, 1
        // give 1 for the curve, while -1, 0, 0 give -1.
        if (answer < 0) {
            unknown = true;
            answer = 0;
        }
        return answer == 0;
    });
    return answer == 1 ? 1 : (unknown ? -1 : 0);
}

int crv_active(ks_ob *ob, double t)
{
    ks_curve *c = as_crv(ob);
    // The answer is 1 inside the domain, 2 at an end within the tolerance, 3 just outside an end
    // but within it, 0 farther out and -1 without a domain. A closed curve takes any parameter, so
    // it answers 1 before the domain is looked at.
    const int form = ks_get_form_crv(c);
    if (form == 1 || form == 2)
        return 1;
    double dom[2];
    if (ks__crv_domain(c, dom) != 0)
        return -1;
    const double a = dom[0], b = dom[1];
    // The tolerance scales with the domain: on [0, 10] it is 10 * KS_tol_knot. The tests below
    // depend on their order, as the one for 3 relies on values beyond the tolerance being gone
    // already.
    const double e = std::fabs((a - b) * KS_tol_knot);
    if (t < a - e || t > b + e)
        return 0;
    if (t < a || t > b)
        return 3;
    if (t <= a + e || t >= b - e)
        return 2;
    return 1;
}

// The spline's domain through its class.
bool spline_range(ks_spline *s, double *lo, double *hi)
{
    double d[2];
    if (ks_domain(s, d) != 0)
        return false;
    *lo = d[0];
    *hi = d[1];
    return true;
}

int crv_eval_n(double t, ks_ob *ob, int side, int nd, double **P)
{
    // The parameter is brought into the domain of a closed curve, the spline that holds it is
    // looked up, and side settles which neighbour evaluates at a joint. The answer is -1 on
    // failure, 1 at a joint, and otherwise the code of the spline's own evaluation.
    ks_curve *c = as_crv(ob);
    double dom[2];
    if (ks__crv_domain(c, dom) != 0)
        return -1;
    const double a = dom[0], b = dom[1];
    const bool closed = c->form == 1 || c->form == 2;
    if (closed)
        ks_period_shift(a, b, &t);

    // Reading bs0->prev needs no test here: ks__crv_domain has already refused a null curve, an
    // empty one and one without bs0.
    ks_spline *first = c->bs0, *last = c->bs0->prev;
    if (c->nbs == 1) {
        c->bs = first;
        return ks_eval1_n(t, first, side, nd, P);
    }
    if (!last)
        return -1;

    double lo = 0.0, hi = 0.0;
    ks_spline *s = ks::curve_walk::spline_at(c, t, spline_range, &lo, &hi);
    if (!s)
        return -1;
    if (!spline_range(s, &lo, &hi))
        return -1;

    // At a junction the side decides which of the two splines evaluates.
    const double tol = std::fabs((b - a) * KS_tol_knot);
    if (side >= 0) {
        const double de = std::fabs(t - hi);
        // The second condition matters for a spline so short that both its ends lie within the
        // tolerance of t: it moves on just when t is nearer to the end than to the start.
        if (de <= tol && de < std::fabs(t - lo)) {
            // At the end of a closed curve the evaluation continues from the start, so both the
            // parameter and the spline change.
            if (closed && std::fabs(t - b) <= tol) {
                t = a;
                s = first;
            } else if (s != last) {
                double nlo = 0.0, nhi = 0.0;
                // With splines over [0, 1] and [1, 2], t = 1 and side >= 0 move from the first to
                // the second. If the next spline does not start at t, the current one is kept,
                // since t would lie outside the next.
                if (spline_range(s->next, &nlo, &nhi) && std::fabs(nlo - t) <= tol)
                    s = s->next;
            }
        }
    } else {
        // The mirror case for the left side: with the same two splines, t = 1 found in the second
        // goes back to the first, and the start of a closed curve becomes its end on the last
        // spline.
        const double ds = std::fabs(t - lo);
        if (ds <= tol && ds < std::fabs(t - hi)) {
            if (closed && std::fabs(t - a) <= tol) {
                t = b;
                s = last;
            } else if (s != first) {
                s = s->prev;
            }
        }
    }
    // The range is read again because s may have changed above, and the joint test after the
    // evaluation needs lo and hi of the spline really used.
    if (!s || !spline_range(s, &lo, &hi))
        return -1;

    c->bs = s;
    int r = ks_eval1_n(t, s, side, nd, P);
    if (r == 0) {
        // A successful evaluation at a joint is reported as 1, but the outer ends of an open curve
        // are not joints. For splines [0, 1] and [1, 2] with side 1, t = 1 gives 1, while t = 0
        // stays 0 if the form is 0 and becomes 1 if the curve is closed.
        const bool open = c->form == 0;
        if (side >= 0 && t - lo <= tol && !(open && s == first))
            r = 1;
        else if (side < 0 && hi - t <= tol && !(open && s == last))
            r = 1;
    }
    return r;
}

int crv_span_count(ks_ob *ob)
{
    int count = 0;
    each_spline(as_crv(ob), [&](ks_spline *s) {
        count += ks_span_count(s);
        return true;
    });
    return count;
}

int crv_span_vector(ks_ob *ob, double *out)
{
    int written = 0;
    bool failed = false;
    each_spline(as_crv(ob), [&](ks_spline *s) {
        // A spline's first break is the previous spline's last one.
        const int at = written > 0 ? written - 1 : 0;
        const int n = ks_span_vector(s, out + at);
        if (n <= 0) {
            failed = true;
            return false;
        }
        written = at + n;
        return true;
    });
    // After a failure out may hold the breaks of the earlier splines, so its contents must not be
    // used when the answer is -1.
    return failed ? -1 : written;
}

ks_ob *crv_divide1(ks_ob *ob, double t) { return ks__layer_operations()->ks_crv_div(as_crv(ob), t); }

} // namespace

extern "C" {

int ks__crv_knot_range(const ks_curve *crv, double *out)
{
    double lo = 0.0, hi = 0.0;
    if (!crv || !crv->bs0 || !ks__bs_start_knot(crv->bs0, &lo) ||
        !ks__bs_end_knot(crv->bs0->prev, &hi))
        return -1;
    out[0] = lo;
    out[1] = hi;
    return 0;
}

int ks__crv_domain(ks_curve *crv, double *out)
{
    if (!crv || crv->nbs <= 0 || !crv->bs0)
        return -1;
    // The form is asked after the tests above because it walks the ring. Splines that do not join
    // have no common interval, so a form of -1 gives no domain.
    if (ks_get_form_crv(crv) == -1)
        return -1;
    if (crv->nbs == 1) {
        double d[2];
        if (ks_domain(crv->bs0, d) != 0)
            return -1;
        out[0] = d[0];
        out[1] = d[1];
        return 0;
    }
    return ks__crv_knot_range(crv, out);
}

int ks__crv_ring_ok(const ks_curve *crv)
{
    if (!crv || crv->nbs < 1 || !crv->bs0)
        return 0;
    // The walk is limited to nbs steps, so it also ends on a ring that does not lead back to bs0.
    // With nbs = 2 in a ring of four it stops on the third spline and answers 0.
    const ks_spline *s = crv->bs0;
    for (int i = 0; i < crv->nbs; ++i) {
        if (!s)
            return 0;
        s = s->next;
    }
    return s == crv->bs0 ? 1 : 0;
}

ks_class_record *ks__register_CURVE_ID(ks_class_record **registry)
{
    // The record starts as a copy of the parent's, so operations not set below keep the parent's
    // behaviour. The parent's record must therefore be available before this call.
    ks_class_record r = *ks__base_class_record(KS_POB1_ID);
    r.parent = KS_POB1_ID;
    r.name = kName;
    r.size = static_cast<int>(sizeof(ks_curve));
    r.messages = &messages;
    r.check = crv_check;
    r.check_debug = crv_check_debug;
    r.compare = crv_compare;
    r.copy = crv_copy;
    r.create = crv_create;
    r.destroy = crv_destroy;
    r.print = crv_print;
    r.read = crv_read;
    r.write = crv_write;
    r.next = crv_none;
    r.prev = crv_none;
    r.owner = crv_none;
    r.index = crv_index;
    r.count = crv_count;
    r.size_of = crv_size;
    r.display = crv_display;
    r.box = crv_box;
    r.boxdel = crv_boxdel;
    r.box_get = crv_box_get;
    r.box_set = crv_box_set;
    r.dim = crv_dim;
    r.mirror = crv_mirror;
    r.scale = crv_scale;
    r.transform = crv_transform;
    r.translate = crv_translate;
    r.close_point = crv_close_point;
    r.domain = crv_domain;
    r.nparams = 1;
    r.point_on = crv_point_on;
    r.active = crv_active;
    r.eval_n.one = crv_eval_n;
    r.span_count.one = crv_span_count;
    r.span_vector.one = crv_span_vector;
    r.divide1 = crv_divide1;
    // The record is built in a local and stored in one assignment. A second call refills the same
    // object, so pointers handed out earlier stay valid.
    g_record = r;
    if (registry)
        registry[KS_CURVE_ID] = &g_record;
    return &g_record;
}

} // extern "C"
