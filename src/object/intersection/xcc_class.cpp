// Class KS_XCC_HEADER: the points of a curve/curve intersection.
#include "object/intersection/intersection_classes.h"

#include "object/intersection/curve_intersection_records.h"
#include "core/hooks.h"
#include "object/file/print_internal.h"
#include "core/tolerance_predicates.h"
#include "object/curve/curve_record.h"
#include "object/intersection/result_class_internal.h"
#include "object/intersection/result_rings_internal.h"
#include "object/model/check_rules_internal.h"
#include "object/model/class_registration_internal.h"
#include "object/model/generic.h"

namespace {

// Entry k is the text for rule k, so the numbers given to r.fail in run_check must keep to this
// order.
const char *const check_msgs[] = {
    "0: 4 (number of valid KS_XCC_HEADER ks_check() messages)",
    "1: The KS_XCC_HEADER object class record is corrupt.",
    "2: ->crvA is NULL",
    "3: ->crvB is NULL",
    "4: ->ccxd0 is NULL",
};

// Indexed by the value compare returns; entries 10 to 16 must also stay in the order of the flag
// arrays in compare_points.
const char *const compare_msgs[] = {
    "0: 16 (number of valid KS_XCC_HEADER ks_compare() messages)",
    "1: different ->crvA curves",
    "2: different ->crvB curves",
    "3: The first header has more data points",
    "4: The second header has more data points",
    "5: different data point ->s values",
    "6: different data point ->t values",
    "7: different data point ->A values",
    "8: different data point ->B values",
    "9: different data point ->dist values",
    "10: different data point ->at_s_knot values",
    "11: different data point ->at_t_knot values",
    "12: different data point ->md_A_to_B values",
    "13: different data point ->md_B_to_A values",
    "14: different data point ->parallel values",
    "15: different data point ->from values",
    "16: different data point ->to values",
};

const ks_class_messages messages = {check_msgs, compare_msgs};

// Has static storage because the registry keeps a pointer to it, not a copy.
ks_class_record g_record;

KS_XCC_HEADER *hdr(ks_ob *ob) { return static_cast<KS_XCC_HEADER *>(ob); }

// The points hold three coordinates; a curve of higher dimension shows its
// first three.
int point_dim(const ks_curve *crv)
{
    // The result is between 1 and 3, so it can bound an index into A and B: dim 2 gives 2, dim 4
    // gives 3, and a null curve gives 1.
    if (!crv || crv->dim < 1)
        return 1;
    return crv->dim < 3 ? crv->dim : 3;
}

// Tests the rules in order; a true answer from r.fail ends the check, a false one lets the next
// rule run. The curves are only tested for null, not checked themselves, and a result without
// points breaks rule 4.
int run_check(KS_XCC_HEADER *h, bool debug, int indent)
{
    ks::rule_report r(h, debug, indent);
    if (ks_check_class_rec(ks_id_object(h), KS_OB_ID, "KS_XCC_HEADER", sizeof(KS_XCC_HEADER)) &&
        r.fail(1))
        return r.result();
    if (!h->crvA && r.fail(2))
        return r.result();
    if (!h->crvB && r.fail(3))
        return r.result();
    if (!h->ccxd0)
        r.fail(4);
    return r.result();
}

int check(ks_ob *ob) { return run_check(hdr(ob), false, 0); }
int check_debug(ks_ob *ob, int indent) { return run_check(hdr(ob), true, indent); }

// Returns 0 for equal points, else the compare_msgs number of the first difference.
int compare_points(const ks_ccxd_eps *p, const ks_ccxd_eps *q)
{
    if (!ks_q_V_equal(&p->s, &q->s, 1))
        return 5;
    if (!ks_q_V_equal(&p->t, &q->t, 1))
        return 6;
    if (!ks_q_V_equal(p->A, q->A, 3))
        return 7;
    if (!ks_q_V_equal(p->B, q->B, 3))
        return 8;
    if (!ks_q_V_equal(&p->dist, &q->dist, 1))
        return 9;
    // The order here fixes the message number, 10 + k: points that differ only in parallel (k = 4)
    // give 14. A new flag needs its place in both arrays, the loop bound and the texts.
    const int pi[] = {p->at_s_knot, p->at_t_knot, p->md_A_to_B, p->md_B_to_A, p->parallel, p->from, p->to};
    const int qi[] = {q->at_s_knot, q->at_t_knot, q->md_A_to_B, q->md_B_to_A, q->parallel, q->from, q->to};
    for (int k = 0; k < 7; ++k)
        if (pi[k] != qi[k])
            return 10 + k;
    return 0;
}

// Compares the curves by content through ks_compare, then the points pairwise from each head. Two
// rings with the same points but different starting records therefore count as different. The eps
// values are not compared.
int compare(ks_ob *a, ks_ob *b)
{
    KS_XCC_HEADER *p = hdr(a), *q = hdr(b);
    if (ks_compare(p->crvA, q->crvA))
        return 1;
    if (ks_compare(p->crvB, q->crvB))
        return 2;
    const int np = ks::ring_count(p->ccxd0), nq = ks::ring_count(q->ccxd0);
    if (np > nq)
        return 3;
    if (np < nq)
        return 4;
    const ks_ccxd_eps *x = p->ccxd0, *y = q->ccxd0;
    // Counting the steps ends the walk, since a ring has no null link to stop at. The counts were
    // found equal above, so neither ring wraps early, and empty rings are never dereferenced.
    for (int i = 0; i < np; ++i, x = x->next, y = y->next) {
        const int d = compare_points(x, y);
        if (d)
            return d;
    }
    return 0;
}

ks_ob *create()
{
    return ks::new_result_header(KS_XCC_HEADER{KS_XCC_HEADER_ID, -1.0, nullptr, nullptr, nullptr});
}

// The curves are not owned, so their pointers are only cleared. The ring must go before the
// header, which holds its head.
int destroy(ks_ob **ob)
{
    KS_XCC_HEADER *h = hdr(*ob);
    h->crvA = nullptr;
    h->crvB = nullptr;
    ks::free_result_ring(h->ccxd0, ks::free_result_record<ks_ccxd_eps>);
    ks_dal_mem(ob, sizeof(KS_XCC_HEADER));
    return 0;
}

ks_ob *copy(ks_ob *ob)
{
    const KS_XCC_HEADER *src = hdr(ob);
    KS_XCC_HEADER *h = hdr(ks_create(KS_XCC_HEADER_ID));
    if (!h)
        return nullptr;
    h->eps = src->eps;
    h->crvA = src->crvA;
    h->crvB = src->crvB;
    // On failure ccxd0 is null, so the unfinished header can be deleted without leaving any point
    // records behind.
    if (!ks::copy_value_ring_into(h->ccxd0, src->ccxd0))
        return ks::drop_unfinished_copy(h);
    return h;
}

// Level 0 prints nothing, level 1 the summary line, and level 2 or more the points as well,
// provided both curves are set.
int print(ks_ob *ob, int level)
{
    const KS_XCC_HEADER *h = hdr(ob);
    if (level == 0)
        return 0;
    ks::print_text("eps = %g  crvA = %p  crvB = %p  %d points.\n", h->eps,
                   static_cast<const void *>(h->crvA), static_cast<const void *>(h->crvB),
                   ks::ring_count(h->ccxd0));
    if (level < 2 || !h->crvA || !h->crvB)
        return 0;
    const int d = point_dim(h->crvA);
    ks::for_each_in_ring(h->ccxd0, [d](const ks_ccxd_eps *p) {
        ks::print_text("crvA(%10g) = %12g    crvB(%10g) = %12g    |A-B| = %10g\n", p->s, p->A[0], p->t,
                       p->B[0], p->dist);
        // The first coordinate stands on the line above; the others follow one per line, so a
        // planar curve adds one line and a spatial one two.
        for (int k = 1; k < d; ++k)
            ks::print_text("                   %12g                       %12g\n", p->A[k], p->B[k]);
    });
    return 0;
}

// Answers -1 when a curve is missing or a point could not be made, but a failed point does not
// stop the later ones from being shown. The dimension of crvA is used for the points of both
// curves.
int display(ks_ob *ob)
{
    KS_XCC_HEADER *h = hdr(ob);
    if (!h->crvA || !h->crvB)
        return -1;
    const int d = point_dim(h->crvA);
    int result = 0;
    ks::for_each_in_ring(h->ccxd0, [&](ks_ccxd_eps *p) {
        if (!ks::display_point_pair(p->A, p->B, p->dist, d))
            result = -1;
    });
    return result;
}

int size_of(ks_ob *ob) { return ks::ring_result_size<KS_XCC_HEADER>(hdr(ob)->ccxd0); }

} // namespace

// Starts from the shared result answers and replaces those this class supports; read, write, next,
// prev, owner, index and count keep the shared ones. The registry must already have a slot for
// this id.
extern "C" ks_class_record *ks__register_XCC_HEADER_ID(ks_class_record **registry)
{
    ks_class_record r =
        ks::result_class_record("KS_XCC_HEADER", static_cast<int>(sizeof(KS_XCC_HEADER)), &messages);
    r.check = check;
    r.check_debug = check_debug;
    r.compare = compare;
    r.copy = copy;
    r.create = create;
    r.destroy = destroy;
    r.print = print;
    r.size_of = size_of;
    r.display = display;
    g_record = r;
    registry[KS_XCC_HEADER_ID] = &g_record;
    return &g_record;
}
