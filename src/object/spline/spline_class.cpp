// Class KS_SPLINE: the class record, its messages, making, copying and
// deleting a spline, and its parameters.  The other operations live in
// spline_check.cpp, spline_compare.cpp, spline_print.cpp, spline_file.cpp,
// spline_box.cpp and spline_maps.cpp.
#include "object/spline/spline_class.h"

#include <cstring>

#include "object/spline/span_record.h"
#include "object/spline/knot_chain_internal.h"
#include "object/point/box.h"
#include "object/model/class_registration_internal.h"
#include "object/model/class_registry.h"
#include "object/curve/curve_predicates.h"
#include "object/model/derived_data.h"
#include "object/model/generic.h"
#include "core/hooks.h"
#include "object/model/node_storage_internal.h"
#include "object/spline/spline_class_internal.h"
#include "object/spline/spline_internal.h"
#include "object/spline/spline_record.h"
#include "object/model/temp_pools.h"
#include "object/model/layer_operations.h"

namespace {

using ks::as_bs;
using ks::point_bytes;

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

// Entry 0 states the count, so message k sits at index k; a new rule needs its text at its own
// number and the count in entry 0 raised.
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

// The class record keeps a pointer to this pair, so it has static storage.
const ks_class_messages messages = {check_msgs, compare_msgs};

// ---------------------------------------------------------------- create, copy, delete

ks_ob *bs_create()
{
    auto *bs = static_cast<ks_spline *>(ks_al_mem(sizeof(ks_spline)));
    if (!bs)
        return nullptr;
    bs->id = KS_SPLINE_ID;
    // A new spline is a ring of one: next and prev point at itself, and a walk along them has to
    // stop on coming back to its start, not on null.
    bs->next = bs;
    bs->prev = bs;
    bs->ctype = 0;
    bs->dim = 0;
    bs->m = 0;
    bs->n = 0;
    bs->rat = 0;
    // -2 marks the closure form as not yet computed; the check skips its form rule for this value.
    bs->form = -2;
    bs->node0 = nullptr;
    bs->noden = nullptr;
    bs->node = nullptr;
    bs->box = nullptr;
    bs->sub = nullptr;
    return bs;
}

// The box and the node chain are released before the record because their sizes come from its dim
// and rat fields.
int bs_destroy(ks_ob **ob)
{
    ks_spline *bs = as_bs(*ob);
    ks_db_mmbox(&bs->box, bs->dim);
    ks_sub_str_clr(&bs->sub);
    // Closes the ring over the gap: with A, B, C and B deleted, A and C become neighbours. For a
    // lone spline both writes land in the record itself.
    if (bs->next)
        bs->next->prev = bs->prev;
    if (bs->prev)
        bs->prev->next = bs->next;
    ks_db_cnd_l(&bs->node0, KS_BS_DIMH(bs));
    ks_dal_mem(ob, sizeof(ks_spline));
    return 0;
}

// Builds an empty spline of the same shape, then adds the box, the knots and the control points in
// turn. The copy gets its own box and nodes, and src->sub is not carried over here.
ks_ob *bs_copy(ks_ob *ob)
{
    const ks_spline *src = as_bs(ob);
    ks_spline *dst = ks_bld_bs(src->dim, nullptr, nullptr, src->ctype, src->m, src->n, src->rat,
                               src->form);
    if (!dst)
        return nullptr;
    bool ok = true;
    if (src->box && src->box->min && src->box->max) {
        dst->box = ks_bld_mmbox(src->dim);
        ok = dst->box != nullptr;
        if (ok)
            ks_box_copy(src->box, dst->box, src->dim);
    }
    // A copy is whole or nothing: a refused knot or box is no copy.
    if (!ok || !ks__layer_operations()->dup_knots(src, dst)) {
        ks_db_bs(&dst);
        return nullptr;
    }
    // The source's cursor points into the source's chain, so the copy starts with its own at
    // node0.
    dst->node = dst->node0;
    const size_t bytes = point_bytes(KS_BS_DIMH(src));
    const ks_cnode *s = src->node0;
    // Control points are carried by the n + m nodes from node0 on; the m - 1 nodes before it
    // matter only for their knots, which dup_knots has handled.
    for (ks_cnode *d = dst->node0; s && d; s = s->next, d = d->next)
        if (s->Pw && d->Pw)
            std::memcpy(d->Pw, s->Pw, bytes);
    return dst;
}

ks_ob *bs_next(ks_ob *ob) { return as_bs(ob)->next; }
ks_ob *bs_prev(ks_ob *ob) { return as_bs(ob)->prev; }
ks_ob *bs_none(ks_ob *) { return nullptr; }
ks_ob *bs_index(ks_ob *, int) { return nullptr; }
// Number of control points: a cubic of 2 spans has 2 + 3 = 5.
int bs_count(ks_ob *ob) { return as_bs(ob)->n + as_bs(ob)->m; }
int bs_dim(ks_ob *ob) { return as_bs(ob)->dim; }

// Adds up nodes, points, knots and box. A clamped cubic Bezier has 6 nodes (2 before node0, the
// two ends, 2 after noden), 4 points and 2 knot values.
int bs_size(ks_ob *ob)
{
    const ks_spline *bs = as_bs(ob);
    long long size = static_cast<long long>(sizeof(ks_spline));
    const long long point = static_cast<long long>(point_bytes(KS_BS_DIMH(bs)));
    for (const ks_cnode *c = ks__bs_first_node(bs); c; c = c->next) {
        size += static_cast<long long>(sizeof(ks_cnode));
        if (c->Pw)
            size += point;
        // Nodes of a multiple knot share one double through equal t pointers, so it is counted
        // only at the first node of the run.
        if (c->t && !(c->prev && c->prev->t == c->t))
            size += static_cast<long long>(sizeof(double));
    }
    return ks__size_answer(size + ks_box_size(bs->box, bs->dim));
}

// ---------------------------------------------------------------- parameters

int bs_domain(ks_ob *ob, double *out)
{
    const ks_spline *bs = as_bs(ob);
    // These two types report the unit interval whatever their stored knots say, and so succeed
    // even when the end nodes are absent.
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

// Counts spans of non-zero length, whereas n also includes the empty ones inside multiple knots.
// Knots 0, 1, 1, 2, 3 from node0 to noden give n = 4 but an answer of 3. The first and last spans
// are counted without a test, so with n <= 2 there is nothing to examine.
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

// Writes each distinct knot from node0 to noden once and returns how many. Knots 0, 1, 1, 2, 3
// give 0, 1, 2, 3. The caller's array needs room for up to n + 1 values.
int bs_span_vector(ks_ob *ob, double *out)
{
    const ks_spline *bs = as_bs(ob);
    if (!bs->node0 || !bs->noden)
        return 0;
    int count = 0;
    for (const ks_cnode *c = bs->node0;; c = c->next) {
        if (!c || !c->t)
            break;
        // The node0 test comes first because node0 may have no predecessor; later nodes were
        // reached through theirs.
        if (c == bs->node0 || c->t != c->prev->t)
            out[count++] = *c->t;
        // Tested after the write, so that the end knot is included.
        if (c == bs->noden)
            break;
    }
    return count;
}

int bs_display(ks_ob *ob) { return ks_display_bs(as_bs(ob)); }

// A single non-rational span of degree 1: the closest point is solved
// directly.
bool is_plain_segment(const ks_spline *bs) { return bs->rat == 0 && bs->n == 1 && bs->m == 1; }

// Projects P on the segment and clamps to its ends. L is the squared length, and a and b are the
// projections measured from either end, with a + b = L. For P0 = (0,0), P1 = (4,0), P = (1,3) and
// knots 0 and 2: L = 16, a = 4, b = 12, giving 0.75 * 0 + 0.25 * 2 = 0.5.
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
    // A segment of zero length answers t0; testing L first keeps the division from running on
    // zero.
    if (L == 0.0 || a / L <= 0.0)
        return t0;
    if (b / L <= 0.0)
        return t1;
    return (b / L) * t0 + (a / L) * t1;
}

// Covers the pointers segment_parameter follows, so it must hold before that call.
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
    // Called to bring the cached box up to date; the result is ignored, so a spline without a box
    // still goes on to the search.
    ks_box(bs);
    int err = 0;
    const int found = ks__layer_operations()->ks_cls_pt_bs(bs, P, t, &err);
    return err || !found ? -1 : 0;
}

int point_on_span(ks_spline *bs, const double *P, double eps, double *t);

// Returns 1 when P is on the curve, 0 when off and -1 when that cannot be decided. The box rejects
// distant points cheaply before any span is solved.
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

    // Span by span, each as a temporary Bezier taken from the pool.  A span
    // that cannot be decided makes "off" unknowable: the answer is then
    // -1 unless another span finds the point.
    ks_cnode *saved = bs->node;
    // Holds the last Bezier obtained and is offered to the next conversion for reuse; it goes back
    // to the pool once, after the loop.
    ks_spline *tmp = nullptr;
    int answer = 0;
    bool unknown = false;
    ks_cnode *c = bs->node0;
    for (int i = 0; i < bs->n && c && c->next && answer != 1; ++i, c = c->next) {
        // Equal t pointers mean an empty span inside a multiple knot, with no curve to test.
        if (c->t == c->next->t)
            continue;
        // The conversion takes no span argument: the cursor tells it which span to convert. The
        // caller's cursor is put back after the loop.
        bs->node = c;
        ks_spline *bez = ks__layer_operations()->ks_bs_sp_to_Bez(bs, tmp);
        if (!bez) {
            unknown = true;
            continue;
        }
        tmp = bez;
        ks_mmbox *b = ks_box(bez);
        if (!b) {
            unknown = true;
            continue;
        }
        if (ks_box_pt_eps2(b, P, eps * eps, bs->dim)) {
            answer = point_on_span(bez, P, eps, t);
            // The failure is remembered in unknown and answer is cleared, so later spans can still
            // find the point.
            if (answer < 0) {
                unknown = true;
                answer = 0;
            }
        }
    }
    if (tmp)
        ks_Bez_ret(&tmp);
    bs->node = saved;
    // Span results of -1, 0, 1 give 1; -1, 0, 0 give -1; 0, 0, 0 give 0.
    return answer == 1 ? 1 : (unknown ? -1 : 0);
}

// Decides one span: a plain segment by direct projection, anything else through a temporary ks_ply
// record. For a segment, t is written even when the answer is 0.
int point_on_span(ks_spline *bs, const double *P, double eps, double *t)
{
    if (is_plain_segment(bs) && segment_ready(bs)) {
        const double s = segment_parameter(bs, P);
        const double t0 = *bs->node0->t, t1 = *bs->noden->t;
        // Turns the parameter back into a fraction of the segment. With knots 0 and 2 and s = 0.5,
        // f = 0.25; for P0 = (0,0), P1 = (4,0), P = (1,3) the foot is (1,0) and d2 = 9, so P is on
        // for eps = 3.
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
    ks_ply *ply = ks__layer_operations()->ks_bld_ply(bs->dim);
    if (!ply)
        return -1;
    // With rat -1 the stored coordinates are already multiplied by the weight, which is the
    // homogeneous form; otherwise they are plain, with any weight beside them.
    if (bs->rat == -1)
        ply->hom = bs;
    else
        ply->Bez = bs;
    int err = 0;
    const int on = ks__layer_operations()->ks_pt_on_ply(ply, P, t, &err);
    // Withdraw the loan before the record goes.
    if (ply->hom == bs)
        ply->hom = nullptr;
    // Both slots are tested because, for a non-rational span, hom may be the same spline as Bez.
    if (ply->Bez == bs)
        ply->Bez = nullptr;
    ks__layer_operations()->ks_db_ply(&ply);
    if (err)
        return -1; // the span could not be decided: neither on nor off
    return on ? 1 : 0;
}

// The spline passed in is itself cut: the returned piece is the part before t, and ob keeps the
// rest.
ks_ob *bs_divide1(ks_ob *ob, double t) { return ks__layer_operations()->ks_bs_div(as_bs(ob), t); }

// Static storage, since the registry keeps its address.
ks_class_record g_record;

} // namespace

extern "C" {

ks_class_record *ks__register_SPLINE_ID(ks_class_record **registry)
{
    // Starts from a copy of the parent's record, so operations not set below are inherited; the
    // parent's record must therefore be complete by now.
    ks_class_record r = *ks__base_class_record(KS_POB1_ID);
    r.parent = KS_POB1_ID;
    r.name = "KS_SPLINE";
    r.size = static_cast<int>(sizeof(ks_spline));
    r.messages = &messages;
    r.check = ks::bs_check;
    r.check_debug = ks::bs_check_debug;
    r.compare = ks::bs_compare;
    r.copy = bs_copy;
    r.create = bs_create;
    r.destroy = bs_destroy;
    r.print = ks::bs_print;
    r.read = ks::bs_read;
    r.write = ks::bs_write;
    r.next = bs_next;
    r.prev = bs_prev;
    r.owner = bs_none;
    r.index = bs_index;
    r.count = bs_count;
    r.size_of = bs_size;
    r.display = bs_display;
    r.box = ks::bs_box;
    r.boxdel = ks::bs_boxdel;
    r.box_get = ks::bs_box_get;
    r.box_set = ks::bs_box_set;
    r.dim = bs_dim;
    r.mirror = ks::bs_mirror;
    r.scale = ks::bs_scale;
    r.transform = ks::bs_transform;
    r.translate = ks::bs_translate;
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
    // A null registry is allowed: the record is still filled and returned.
    if (registry)
        registry[KS_SPLINE_ID] = &g_record;
    return &g_record;
}

} // extern "C"
