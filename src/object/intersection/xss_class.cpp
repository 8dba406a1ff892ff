// Class KS_XSS_HEADER: a surface/surface intersection as rings of point
// segments, curve segments and reference points.
#include "object/intersection/intersection_classes.h"

#include "core/hooks.h"
#include "object/file/print_internal.h"
#include "core/tolerance_predicates.h"
#include "object/file/object_file.h"
#include "object/intersection/result_class_internal.h"
#include "object/intersection/result_rings_internal.h"
#include "object/model/check_rules_internal.h"
#include "object/model/class_registration_internal.h"
#include "object/model/generic.h"
#include "object/model/layer_operations.h"
#include "object/intersection/surface_intersection_records.h"

namespace {

// Supplies the operations of a surface/surface intersection header that keeps its results in three
// linked rings: curve segments, point segments and reference points. The surfaces are borrowed and
// the rings owned. Checking tests the ring links before it trusts them, comparing walks two rings
// in step, and the other operations go through the shared ring helpers. Count and index treat the
// header as a sequence of curve segments, so the other two rings do not show there. Registration
// puts the operations in a static record.
const char *const check_msgs[] = {
    "0: 11 (number of valid KS_XSS_HEADER ks_check() messages)",
    "1: The KS_XSS_HEADER object class record is corrupt.",
    "2: ->srfA is bad",
    "3: ->srfB is bad",
    "4: ->eps < 0.0",
    "5: ->ftol < 0",
    "6: ->cseg0 loop is corrupt",
    "7: cseg loop has a bad 3D curve",
    "8: cseg loop has a bad ->pcrvA",
    "9: cseg loop has a bac ->pcrvB",
    "10: pseg loop is corrupt",
    "11: refpt loop is corrupt",
};

// The codes are built in three places: compare answers 1 to 7, compare_csegs 8 to 18 and
// compare_refpts 19 to 25. A message that moves has to move in the matching function too.
const char *const compare_msgs[] = {
    "0: 25 (number of valid KS_XSS_HEADER ks_compare() messages)",
    "1: different ->srfA",
    "2: different ->srfB",
    "3: different ->eps",
    "4: different ->ftol",
    "5: different number of cseg's",
    "6: different number of pseg's",
    "7: different number of refpts's",
    "8: found csegs with different ->V_id0",
    "9: found csegs with different ->V_id1",
    "10: found csegs with different 3D curves",
    "11: found csegs with different ->pcrvA",
    "12: found csegs with different ->pcrvB",
    "13: found csegs with different ->tan0",
    "14: found csegs with different ->tan1",
    "15: found csegs with different ->lhsA",
    "16: found csegs with different ->rhsA",
    "17: found csegs with different ->lhsB",
    "18: found csegs with different ->rhsB",
    "19: found refpts with different ->V_id",
    "20: found refpts with different ->Va",
    "21: found refpts with different ->Vb",
    "22: found refpts with different ->pVa",
    "23: found refpts with different ->pVb",
    "24: found refpts with different ->dist",
    "25: found refpts with different ->ptype",
};

const ks_class_messages messages = {check_msgs, compare_msgs};

ks_class_record g_record;

KS_XSS_HEADER *hdr(ks_ob *ob) { return static_cast<KS_XSS_HEADER *>(ob); }

// Walks the ring from head until back at it and tests the four links of
// each record; each failed link test is reported as rule.  The walk stops
// at the first record with a broken link (beyond it the links cannot be
// trusted to lead back).  For each sound record, visit(record) runs and
// answers true to stop.  True when checking stops.
template <typename T, typename V> bool check_ring(ks::rule_report &r, T *head, int rule, V visit)
{
    for (T *p = head; p;) {
        int broken = 0;
        if (!p->prev)
            ++broken;
        if (!p->next)
            ++broken;
        // The null test must come first, because prev is followed to reach its next pointer.
        if (p->prev && p->prev->next != p)
            ++broken;
        if (p->next && p->next->prev != p)
            ++broken;
        if (broken) {
            // The rule is reported once for each failed link test, so a record with both links
            // null reports it twice, unless r.fail asks to stop after the first.
            for (int k = 0; k < broken; ++k)
                if (r.fail(rule))
                    return true;
            // False lets the caller go on to its remaining rules: one broken ring does not keep
            // the others from being checked.
            return false;
        }
        if (visit(p))
            return true;
        p = p->next;
        // The walk ends even when a chain loops back to a record other than head. With A, B, C and
        // C->next = B, B->prev is A and not C, so the link test fails at C at the latest.
        if (p == head)
            break;
    }
    return false;
}

int run_check(KS_XSS_HEADER *h, bool debug, int indent)
{
    ks::rule_report r(h, debug, indent);
    if (ks_check_class_rec(ks_id_object(h), KS_OB_ID, "KS_XSS_HEADER", sizeof(KS_XSS_HEADER)) &&
        r.fail(1))
        return r.result();
    if (ks_check(h->srfA) && r.fail(2))
        return r.result();
    if (ks_check(h->srfB) && r.fail(3))
        return r.result();
    // Both tolerance tests are negated comparisons, so NaN breaks the rule just as a negative
    // number does.
    if (!(h->eps >= 0.0) && r.fail(4))
        return r.result();
    if (!(h->ftol >= 0.0) && r.fail(5))
        return r.result();
    if (check_ring(r, h->cseg0, 6, [&r](ks_xss_crvseg *s) {
            // Short-circuiting keeps the order 7, 8, 9 within a segment: when a bad curve is
            // reported and r.fail answers false, the next curve of the same segment is still
            // checked, and true ends the whole check.
            return (ks_check(s->crv) && r.fail(7)) || (ks_check(s->pcrvA) && r.fail(8)) ||
                   (ks_check(s->pcrvB) && r.fail(9));
        }))
        return r.result();
    // Point segments, like the reference points after them, have just their links tested; the
    // visitor never asks to stop.
    if (check_ring(r, h->pseg0, 10, [](ks_xss_ptseg *) { return false; }))
        return r.result();
    // The answer can be dropped because no rule follows this one.
    check_ring(r, h->refpt0, 11, [](ks_xss_refpt *) { return false; });
    return r.result();
}

int check(ks_ob *ob) { return run_check(hdr(ob), false, 0); }
int check_debug(ks_ob *ob, int indent) { return run_check(hdr(ob), true, indent); }

// Parameter-space curves may be missing from a segment: two missing ones
// are alike, a missing and a present one differ.
bool curves_differ(ks_ob *a, ks_ob *b)
{
    // ks_compare is reached only with two curves that are present.
    if (!a || !b)
        return a != b;
    return ks_compare(a, b) != 0;
}

int compare_csegs(const ks_xss_crvseg *p, const ks_xss_crvseg *q)
{
    if (p->V_id0 != q->V_id0)
        return 8;
    if (p->V_id1 != q->V_id1)
        return 9;
    if (ks_compare(p->crv, q->crv))
        return 10;
    if (curves_differ(p->pcrvA, q->pcrvA))
        return 11;
    if (curves_differ(p->pcrvB, q->pcrvB))
        return 12;
    // The six integers stand in message order, so the code is 13 + k: a differing rhsA is at k = 3
    // and gives 16. Both arrays need the same order.
    const int pi[] = {p->tan0, p->tan1, p->lhsA, p->rhsA, p->lhsB, p->rhsB};
    const int qi[] = {q->tan0, q->tan1, q->lhsA, q->rhsA, q->lhsB, q->rhsB};
    for (int k = 0; k < 6; ++k)
        if (pi[k] != qi[k])
            return 13 + k;
    return 0;
}

int compare_refpts(const ks_xss_refpt *p, const ks_xss_refpt *q)
{
    if (p->V_id != q->V_id)
        return 19;
    // The last argument is the number of coordinates compared: 3 for points in space, 2 for
    // surface parameters and 1 for a single number passed by address.
    if (!ks_q_V_equal(p->Va, q->Va, 3))
        return 20;
    if (!ks_q_V_equal(p->Vb, q->Vb, 3))
        return 21;
    if (!ks_q_V_equal(p->pVa, q->pVa, 2))
        return 22;
    if (!ks_q_V_equal(p->pVb, q->pVb, 2))
        return 23;
    if (!ks_q_V_equal(&p->dist, &q->dist, 1))
        return 24;
    return p->ptype != q->ptype ? 25 : 0;
}

// Walks both rings in step from their heads; `uneven` when one is empty and
// the other not or one comes back to its start before the other.
template <typename T, typename C> int compare_rings(T *a, T *b, int uneven, C cmp)
{
    // Two empty rings are equal, both pointers being null; one empty ring against a filled one is
    // uneven.
    if (!a || !b)
        return a == b ? 0 : uneven;
    T *p = a, *q = b;
    for (;;) {
        // The records are compared before stepping, since both heads are known to be present. A
        // difference in an early record is therefore answered ahead of a difference in length.
        const int d = cmp(p, q);
        if (d)
            return d;
        p = p->next;
        q = q->next;
        // A walk is done at a null link as well as back at its head, so open chains can be
        // compared too.
        const bool p_done = !p || p == a, q_done = !q || q == b;
        // With rings of 2 and 3 records, p is back at its head after the second step while q is
        // not, so the answer is `uneven`.
        if (p_done != q_done)
            return uneven;
        if (p_done)
            return 0;
    }
}

int compare(ks_ob *a, ks_ob *b)
{
    KS_XSS_HEADER *p = hdr(a), *q = hdr(b);
    if (ks_compare(p->srfA, q->srfA))
        return 1;
    if (ks_compare(p->srfB, q->srfB))
        return 2;
    if (!ks_q_V_equal(&p->eps, &q->eps, 1))
        return 3;
    if (!ks_q_V_equal(&p->ftol, &q->ftol, 1))
        return 4;
    // compare_rings finds a difference in length on its own, so no count is needed beforehand for
    // the curve segments.
    int d = compare_rings(p->cseg0, q->cseg0, 5, compare_csegs);
    if (d)
        return d;
    // Point segments are compared by number alone; their contents do not affect the answer.
    if (ks::ring_count(p->pseg0) != ks::ring_count(q->pseg0))
        return 6;
    return compare_rings(p->refpt0, q->refpt0, 7, compare_refpts);
}

ks_ob *create()
{
    // The positional initialiser leaves both tolerances at 0.0 and all pointers null, so a new
    // header has three empty rings.
    return ks::new_result_header(
        KS_XSS_HEADER{KS_XSS_HEADER_ID, nullptr, nullptr, 0.0, 0.0, nullptr, nullptr, nullptr});
}

int destroy(ks_ob **ob)
{
    KS_XSS_HEADER *h = hdr(*ob);
    // The borrowed surfaces are detached before the header goes to the layer operation that frees
    // its contents.
    h->srfA = nullptr;
    h->srfB = nullptr;
    ks__layer_operations()->ks_db_Hsegs_contents(h);
    ks_dal_mem(ob, sizeof(KS_XSS_HEADER));
    return 0;
}

int print(ks_ob *ob, int level)
{
    const KS_XSS_HEADER *h = hdr(ob);
    if (level == 0)
        return 0;
    ks::print_text("KS_XSS_SEGSHP:    %p\n", static_cast<const void *>(h));
    ks::print_text("->srfA            %p\n", static_cast<const void *>(h->srfA));
    ks::print_text("->srfB            %p\n", static_cast<const void *>(h->srfB));
    ks::print_text("->eps             %g\n", h->eps);
    ks::print_text("->ftol            %g\n", h->ftol);
    ks::print_text("->pseg0           %p\n", static_cast<const void *>(h->pseg0));
    ks::print_text("->cseg0           %p\n", static_cast<const void *>(h->cseg0));
    ks::print_text("->refpt0          %p\n", static_cast<const void *>(h->refpt0));
    ks::print_text("Number of psegs:  %d\n", ks::ring_count(h->pseg0));
    ks::print_text("Number of csegs:  %d\n", ks::ring_count(h->cseg0));
    ks::print_text("Number of refpts: %d\n", ks::ring_count(h->refpt0));
    if (level < 2)
        return 0;
    // The parts are printed one level down, so at level 2 they are printed at level 1.
    const int L = level - 1;
    const int result = ks_print(h->srfA, L) ? -1 : 0;
    ks_prstr("\nSurface B\n");
    ks_print(h->srfB, L);
    int i = 0;
    ks::for_each_in_ring(h->cseg0, [&](ks_xss_crvseg *s) {
        ks::print_text("\nCurve segment %d:\n", i++);
        ks_print(s->crv, L);
    });
    // Numbering starts again at 0 in each pass over a ring.
    i = 0;
    ks::for_each_in_ring(h->cseg0, [&](ks_xss_crvseg *s) {
        ks::print_text("\nCurve segment %d:\n", i++);
        ks_prstr("3D curve:\n");
        ks_print(s->crv, L);
        ks_prstr("srfA parameter space curve:\n");
        ks_print(s->pcrvA, L);
        ks_prstr("srfB parameter space curve:\n");
        ks_print(s->pcrvB, L);
    });
    i = 0;
    ks::for_each_in_ring(h->refpt0, [&](const ks_xss_refpt *p) {
        ks::print_text("\nReferenct Point %d:\n", i++);
        ks::print_text("  Va = ( %g  %g  %g )\n", p->Va[0], p->Va[1], p->Va[2]);
        ks::print_text("  Vb = ( %g  %g  %g )\n", p->Vb[0], p->Vb[1], p->Vb[2]);
        // The distance shown is the stored dist; it is not worked out here from Va and Vb.
        ks::print_text("  |Va - Vb| = %g   ptype = %d\n", p->dist, p->ptype);
    });
    return result;
}

int display(ks_ob *ob)
{
    KS_XSS_HEADER *h = hdr(ob);
    int result = 0;
    ks::for_each_in_ring(h->refpt0, [&](const ks_xss_refpt *p) {
        // A reference point is drawn halfway between its points on the two surfaces: Va = (0, 0,
        // 0) and Vb = (2, 0, 0) are shown at (1, 0, 0).
        double mid[3];
        for (int k = 0; k < 3; ++k)
            mid[k] = 0.5 * (p->Va[k] + p->Vb[k]);
        if (ks::display_at(mid, 3))
            result = -1;
    });
    ks::for_each_in_ring(h->cseg0, [&](ks_xss_crvseg *s) {
        if (ks_display(s->crv))
            result = -1;
    });
    return result;
}

ks_ob *index(ks_ob *ob, int i)
{
    // The index is not reduced by the count but walked off around the ring, backwards when
    // negative. With three segments, 4 goes past the end to segment 1, and -1 steps from the head
    // to the last one. An empty ring answers null at once.
    ks_xss_crvseg *s = hdr(ob)->cseg0;
    for (; s && i > 0; --i)
        s = s->next;
    for (; s && i < 0; ++i)
        s = s->prev;
    return s ? s->crv : nullptr;
}

int count(ks_ob *ob) { return ks::ring_count(hdr(ob)->cseg0); }

int size_of(ks_ob *ob)
{
    const KS_XSS_HEADER *h = hdr(ob);
    long long bytes = static_cast<long long>(sizeof(KS_XSS_HEADER));
    ks::for_each_in_ring(h->pseg0, [&bytes](ks_xss_ptseg *s) {
        bytes += static_cast<long long>(sizeof(ks_xss_ptseg));
        // Each point segment carries a ring of ks_xssd records of its own, whose memory is counted
        // here with the segment.
        bytes += static_cast<long long>(ks::ring_count(s->xssd0)) * static_cast<long long>(sizeof(ks_xssd));
    });
    ks::for_each_in_ring(h->cseg0, [&bytes](ks_xss_crvseg *s) {
        bytes += static_cast<long long>(sizeof(ks_xss_crvseg));
        // A curve segment counts with its space curve and both parameter-space curves; the two
        // surfaces are left out of the total.
        bytes += ks_size(s->crv) + ks_size(s->pcrvA) + ks_size(s->pcrvB);
    });
    bytes += static_cast<long long>(ks::ring_count(h->refpt0)) * static_cast<long long>(sizeof(ks_xss_refpt));
    return ks__size_answer(bytes);
}

} // namespace

extern "C" ks_class_record *ks__register_XSS_HEADER_ID(ks_class_record **registry)
{
    // The record begins as the common one for result classes, and the assignments below replace
    // the operations this class defines itself.
    ks_class_record r =
        ks::result_class_record("KS_XSS_HEADER", static_cast<int>(sizeof(KS_XSS_HEADER)), &messages);
    r.check = check;
    r.check_debug = check_debug;
    r.compare = compare;
    r.create = create;
    r.destroy = destroy;
    r.print = print;
    r.index = index;
    r.count = count;
    r.size_of = size_of;
    r.display = display;
    // Static storage keeps the registered pointer valid once r is gone.
    g_record = r;
    registry[KS_XSS_HEADER_ID] = &g_record;
    return &g_record;
}
