// Building, copying and trimming curves, and walking them span by span.
#include "curve/records/curve_records.h"

#include <cmath>

#include "curve/editing/curve_division.h"
#include "curve/records/curve_records_internal.h"
#include "curve/procedural/procedural_spline.h"
#include "curve/editing/curve_edit.h"
#include "curve/records/spline_records.h"
#include "curve/editing/spline_split.h"
#include "object/curve/curve_internal.h"
#include "object/curve/curve_predicates.h"
#include "object/model/generic.h"
#include "object/model/attributes.h"
#include "object/model/cached_box_internal.h"
#include "core/tolerance.h"
#include "object/point/box.h"
#include "object/spline/spline_internal.h"

namespace {

// Where a division at t really cuts, for a domain [a, b]: t moved onto an
// end within the knot tolerance, then cut to the domain.
double division_point(double t, double a, double b)
{
    // The start is tested first, so on a domain no longer than the tolerance a t close to both
    // ends becomes a. With a = 0 and b = 2, t = 5 gives 2 and t = -1 gives 0.
    if (std::fabs(t - a) <= KS_tol_knot)
        return a;
    if (std::fabs(t - b) <= KS_tol_knot)
        return b;
    return t < a ? a : (t > b ? b : t);
}

} // namespace

namespace ks {

bool spline_box(ks_spline *bs)
{
    // A spline whose box is built lays down the box record first: no record
    // afterwards means memory was refused.
    const bool power =
        bs->ctype == KS_POWER || bs->ctype == KS_POWER01 || bs->ctype == KS_POWER_STD;
    // The answer of ks_box is not the last word. A box record that is there, a dimension below 1
    // or a power form also count as success, so false is left for a spline that should have a box
    // record and has none.
    return ks_box(bs) || bs->box || bs->dim < 1 || power;
}

bool spline_form(ks_spline *bs)
{
    // A form of -2 means not computed yet; with any other value neither the box nor the form is
    // touched.
    if (bs->form == -2) {
        // A low-degree Bezier piece is told open without its box.
        const bool boxless = ks_q_Bez(bs) && bs->m < 3 && !ks_q_bs_prc(bs);
        if (!boxless && !spline_box(bs))
            return false;
        ks_get_form_bs(bs);
    }
    return true;
}

bool ring_boxes(ks_spline *bs)
{
    // The walk ends at a null next as well as back at bs, so a lone spline or an open chain works
    // too. On a refusal the splines already passed keep their new boxes.
    ks_spline *s = bs;
    do {
        if (!spline_box(s))
            return false;
        s = s->next;
    } while (s && s != bs);
    return true;
}

bool ring_forms(ks_spline *bs)
{
    ks_spline *s = bs;
    do {
        if (!spline_form(s))
            return false;
        s = s->next;
    } while (s && s != bs);
    return true;
}

bool curve_form(ks_curve *crv, int *form)
{
    if (!crv)
        return false;
    if (crv->form == -2 && crv->bs0) {
        // The curve's box is joined from its splines' boxes, skipping any
        // that cannot be had: they come first.
        if (!ring_boxes(crv->bs0) || (!ks_box(crv) && !crv->box))
            return false;
    }
    // A curve without splines, or with a known form, comes straight here without any box being
    // built.
    const int f = ks_get_form_crv(crv);
    if (form)
        *form = f;
    return true;
}

ks_curve *crv_div_inside(ks_curve *crv, double t)
{
    // Getting crv itself back means that nothing was cut off. For a t inside the domain that is a
    // failure, so it is answered as null, and callers have one value to test.
    ks_curve *before = ks_crv_div(crv, t);
    return before == crv ? nullptr : before;
}

} // namespace ks

extern "C" {

ks_curve *ks_crv_bs(ks_spline *bs)
{
    if (!bs)
        return nullptr;
    ks_curve *crv = ks_bld_crv(bs->dim);
    if (!crv)
        return nullptr;
    ks_crv_app_bs(crv, bs);
    return crv;
}

void ks_bs_app_bsl(ks_spline *bs, ks_spline *ring)
{
    if (!bs || !ring)
        return;
    // A spline lacking either link is first made a ring of one, so that bs->prev below is there to
    // splice after.
    if (!bs->next || !bs->prev)
        bs->next = bs->prev = bs;
    // The tail of the ring: its prev, or the end of an open chain.
    ks_spline *tail = ring->prev;
    if (!tail) {
        tail = ring;
        while (tail->next && tail->next != ring)
            tail = tail->next;
    }
    // The old predecessor is read before bs->prev is overwritten. Splicing X, Y before A in the
    // ring A, B gives A, B, X, Y and back to A. When bs is alone, before is bs itself and the same
    // four links still close the ring.
    ks_spline *before = bs->prev;
    before->next = ring;
    ring->prev = before;
    tail->next = bs;
    bs->prev = tail;
}

ks_spline *ks_bsl_copy(ks_spline *bs)
{
    // Each copy computes its spline's form: first, where a refusal shows.
    if (!bs || !ks::ring_forms(bs))
        return nullptr;
    ks_spline *first = nullptr;
    ks_spline *s = bs;
    do {
        ks_spline *c = ks_bs_copy(s, nullptr, nullptr);
        if (!c) {
            // The copies made so far form a closed ring after every pass, so the whole of it can
            // be deleted from first.
            ks_db_bs_loop(&first);
            return nullptr;
        }
        c->next = c->prev = c;
        if (first) {
            // first->prev is the last copy, so each new one goes to the end without a walk and the
            // order of the source ring is kept.
            ks_spline *last = first->prev;
            last->next = c;
            c->prev = last;
            c->next = first;
            first->prev = c;
        } else {
            first = c;
        }
        s = s->next;
    } while (s && s != bs);
    return first;
}

ks_curve *ks_crv_copy(ks_curve *crv, ks_curve *out)
{
    if (!crv)
        return nullptr;
    // The splines are copied before out is touched, so a refusal here leaves out as it was.
    ks_spline *ring = nullptr;
    if (crv->bs0) {
        ring = ks_bsl_copy(crv->bs0);
        if (!ring)
            return nullptr;
    }
    // The box counts as valid only with a positive extent in the first coordinate. One with min[0]
    // = max[0] = 3 is not copied, and the new curve's box stays stale.
    const bool box_valid = crv->box && crv->box->min && crv->box->max &&
                           crv->box->max[0] > crv->box->min[0];
    ks_curve *c = out;
    if (!c) {
        c = ks_bld_crv(crv->dim);
        if (!c) {
            ks_db_bs_loop(&ring);
            return nullptr;
        }
    }
    c->dim = crv->dim;
    if (box_valid && !c->box) {
        c->box = ks_bld_mmbox(c->dim);
        if (!c->box) {
            ks_db_bs_loop(&ring);
            // Only a curve built here is deleted; one passed in stays with the caller.
            if (c != out)
                ks_db_crv(&c);
            return nullptr;
        }
    }
    // Marking comes before copying: with no valid source box, corners that out already held must
    // not pass for those of the copy.
    ks::mark_box_stale(c->box);
    if (box_valid)
        ks_box_copy(crv->box, c->box, c->dim);
    c->form = crv->form;
    c->nbs = crv->nbs;
    // Links that out held before are overwritten without being freed, so out has to come in
    // without splines.
    c->bs0 = c->bs = ring;
    return c;
}

ks_spline *ks_bs_trim(double t0, double t1, ks_spline *bs)
{
    // A parameter that is not a number would pass every comparison below
    // as if it lay inside the domain; an infinite one names no place to cut.
    if (!std::isfinite(t0) || !std::isfinite(t1))
        return nullptr;
    double a = 0.0, b = 0.0;
    if (!ks__bs_knot_ends(bs, &a, &b))
        return nullptr;
    // A t0 within the tolerance of the start becomes a, and then no front piece is cut off below.
    t0 = division_point(t0, a, b);
    if (t0 >= b)
        return nullptr;
    // The part before t1 of what remains after t0.
    t1 = division_point(t1, t0, b);
    // A t1 before t0, or within the tolerance after it, was moved onto t0 and leaves nothing. On
    // the domain [0, 1], t0 = 0.25 with t1 = 0.1 ends here, while t1 = 1.5 becomes 1 and goes on.
    if (t1 <= t0)
        return nullptr;

    // The copy computes bs's form, and the division the copy's box: both
    // first, where a refusal shows.
    if (!ks::spline_form(bs))
        return nullptr;
    ks_spline *copy = ks_bs_copy(bs, nullptr, nullptr);
    if (!copy)
        return nullptr;
    copy->next = copy->prev = copy;
    if (!ks::ring_boxes(copy)) {
        ks_db_bs(&copy);
        return nullptr;
    }
    // The division clamps the ends even where it does not cut.
    ks_spline *before = ks_bs_div(copy, t0);
    if (t0 > a) {
        if (!before || before == copy) {
            // A division was due: memory ran out.
            ks_db_bs(&copy);
            return nullptr;
        }
        // The division answers the part before t0 and leaves the rest in copy, so the front piece
        // is dropped and copy now starts at t0.
        ks_db_bs(&before);
    }
    if (t1 >= b)
        return copy;
    // This time the part before the cut is the one wanted: piece runs from t0 to t1, and copy is
    // left with the remainder, which is deleted.
    ks_spline *piece = ks_bs_div(copy, t1);
    if (!piece || piece == copy) {
        ks_db_bs(&copy);
        return nullptr;
    }
    ks_db_bs(&copy);
    return piece;
}

ks_curve *ks_crv_trim(ks_curve *crv, double t0, double t1)
{
    double dom[2];
    // As for splines: no piece between parameters that are not finite.
    if (!crv || !std::isfinite(t0) || !std::isfinite(t1) || ks__crv_knot_range(crv, dom) != 0)
        return nullptr;
    const double a = dom[0], b = dom[1];
    t0 = division_point(t0 < a ? a : t0, a, b);
    t1 = division_point(t1 < a ? a : t1, a, b);
    // A length of at most the knot tolerance counts as nothing, and so does a reversed pair: on
    // [0, 4], t0 = 3 and t1 = 1 give -2 and thus null.
    if (t0 >= b || t1 - t0 <= KS_tol_knot)
        return nullptr;

    ks_curve *copy = ks_crv_copy(crv, nullptr);
    if (!copy)
        return nullptr;
    if (!ks::ring_boxes(copy->bs0)) {
        ks_db_crv(&copy);
        return nullptr;
    }
    // All cutting is done on the copy, so every failure from here on only has to delete it and crv
    // stays unchanged.
    if (t0 > a) {
        ks_curve *before = ks::crv_div_inside(copy, t0);
        if (!before) {
            ks_db_crv(&copy);
            return nullptr;
        }
        ks_db_crv(&before);
    }
    if (t1 >= b)
        return copy;
    ks_curve *piece = ks::crv_div_inside(copy, t1);
    if (!piece) {
        ks_db_crv(&copy);
        return nullptr;
    }
    ks_db_crv(&copy);
    return piece;
}

int ks_dom_def_crv(ks_curve *crv, double *dom)
{
    if (!crv || !crv->bs0 || !dom)
        return -1;
    return ks__crv_knot_range(crv, dom) == 0 ? 0 : -1;
}

int ks_q_t_crv_e(ks_curve *crv, double *t)
{
    double dom[2];
    if (!crv || !t || ks__crv_knot_range(crv, dom) != 0)
        return -2;
    // The test reaches inside the domain too: a *t just after the start is moved back onto it. On
    // [0, 1], *t = -3 becomes 0 with the answer -1, and 0.5 stays with the answer 0.
    if (*t < dom[0] + KS_tol_knot) {
        *t = dom[0];
        return -1;
    }
    if (*t > dom[1] - KS_tol_knot) {
        *t = dom[1];
        return 1;
    }
    return 0;
}

int ks_crv_set_bs0(ks_curve *crv)
{
    if (!crv || !crv->bs0 || crv->nbs < 2 || ks_get_form_crv(crv) == -1)
        return 0;
    ks_spline *best = nullptr;
    double best_t = 0.0;
    ks_spline *s = crv->bs0;
    do {
        double t = 0.0;
        // The strict comparison keeps the earlier spline on a tie, and a spline without a start
        // knot is passed over. With starts 2, 3, 0, 1 the third spline becomes bs0; the ring order
        // does not change.
        if (ks__bs_start_knot(s, &t) && (!best || t < best_t)) {
            best = s;
            best_t = t;
        }
        s = s->next;
    } while (s && s != crv->bs0);
    if (!best || best == crv->bs0)
        return 0;
    crv->bs0 = best;
    return 1;
}

int ks_next_span_crv(ks_curve *crv, ks_spline **bs, ks_cnode **node)
{
    // Null outputs are accepted only in this branch. When a span is found both are written without
    // a test, so a caller has to pass both.
    if (!crv || !crv->bs0) {
        if (bs)
            *bs = nullptr;
        if (node)
            *node = nullptr;
        return 0;
    }
    ks_spline *s = crv->bs ? crv->bs : crv->bs0;
    ks_cnode *nd = s->node ? s->node : s->node0;
    if (!nd || !s->noden || !s->noden->prev)
        return 0;
    // noden->prev starts the last span, so from there, or from noden, the walk has to go on to
    // another spline.
    if (nd != s->noden->prev && nd != s->noden && nd->next) {
        nd = nd->next;
        // The t pointers are compared, so nodes sharing one knot count as a multiple knot, and
        // only its last node starts a non-empty span. With knots 0, 1, 1, 2 the step from 0 ends
        // on the second 1.
        while (nd->next && nd != s->noden->prev && nd->next->t == nd->t)
            nd = nd->next;
    } else {
        // bs0->prev is the last spline of the ring. Form 0 stops here, while other forms wrap to
        // bs0; a curve of one spline starts over on the same one.
        if (s == crv->bs0->prev && ks_get_form_crv(crv) == 0)
            return 0;
        if (crv->nbs > 1 && s->next)
            s = s->next;
        nd = s->node0;
        while (nd && nd->next && nd != s->noden && nd->next->t == nd->t)
            nd = nd->next;
    }
    *bs = s;
    *node = nd;
    return 1;
}

int ks_prev_span_crv(ks_curve *crv, ks_spline **bs, ks_cnode **node)
{
    if (!crv || !crv->bs0) {
        if (bs)
            *bs = nullptr;
        if (node)
            *node = nullptr;
        return 0;
    }
    ks_spline *s = crv->bs ? crv->bs : crv->bs0;
    ks_cnode *nd = s->node ? s->node : s->node0;
    if (!nd || !s->node0)
        return 0;
    if (nd != s->node0 && nd->prev) {
        nd = nd->prev;
        // A node whose successor shares its knot starts an empty span and is skipped. With knots
        // 0, 1, 1, 2 the step back from the second 1 passes the first 1 and ends on 0.
        while (nd != s->node0 && nd->prev && nd->next && nd->next->t == nd->t)
            nd = nd->prev;
    } else {
        if (s == crv->bs0 && ks_get_form_crv(crv) == 0)
            return 0;
        if (crv->nbs > 1 && s->prev)
            s = s->prev;
        if (!s->noden || !s->noden->prev)
            return 0;
        // The preceding spline is entered at the start of its last span.
        nd = s->noden->prev;
    }
    *bs = s;
    *node = nd;
    return 1;
}

} // extern "C"

ks_curve *ks::curve_of(ks_spline *bs, int *err, int refused)
{
    if (!bs)
        return nullptr;
    // On success the curve owns bs. *err is written only on a refusal, so the caller has to set it
    // beforehand.
    ks_curve *crv = ks_crv_bs(bs);
    if (!crv) {
        ks_db_bs(&bs);
        if (err)
            *err = refused;
    }
    return crv;
}

bool ks::spline_values_sound(const ks_spline *bs)
{
    if (!bs->node0 || !bs->noden)
        return false;
    // Knots before node0 are checked here through c->prev; node0 itself falls to the loop below,
    // which also wants a control point on each node.
    for (const ks_cnode *c = bs->node0; c && c->prev; c = c->prev)
        if (!c->prev->t || !std::isfinite(*c->prev->t))
            return false;
    const int dimh = KS_BS_DIMH(bs);
    for (const ks_cnode *c = bs->node0; c; c = c->next) {
        if (!c->t || !std::isfinite(*c->t) || !c->Pw)
            return false;
        for (int e = 0; e < dimh; ++e)
            if (!std::isfinite(c->Pw[e]))
                return false;
        // The negated comparison refuses a zero weight as well as a negative one.
        if (bs->rat && !(c->Pw[bs->dim] > 0.0))
            return false;
    }
    return true;
}
