// Class KS_XCS_HEADER: the points of a curve/surface intersection.
#include "object/intersection/intersection_classes.h"

#include <cmath>

#include "object/intersection/curve_intersection_records.h"
#include "core/hooks.h"
#include "object/file/print_internal.h"
#include "core/tolerance.h"
#include "core/tolerance_predicates.h"
#include "object/intersection/result_class_internal.h"
#include "object/intersection/result_rings_internal.h"
#include "object/model/check_rules_internal.h"
#include "object/model/class_registration_internal.h"
#include "object/model/generic.h"
#include "object/file/object_file.h"
#include "object/parametric/parametric.h"

namespace {

// Entry k is the text for rule k as run_check passes it to r.fail.
const char *const check_msgs[] = {
    "0: 5 (number of valid KS_XCS_HEADER ks_check() messages)",
    "1: The KS_XCS_HEADER object class record is corrupt.",
    "2: ->crv is bad",
    "3: ->srf is bad",
    "4: ->eps < 0.0",
    "5: |->C - ->S| != ->dist",
};

const char *const compare_msgs[] = {
    "0: 18 (number of valid KS_XCS_HEADER ks_compare() messages)",
    "1: different ->crv values",
    "2: different ->srf values",
    "3: different numbers of data points",
    "4: data points have different ->t values",
    "5: data points have different ->uv[0] values",
    "6: data points have different ->uv[1] values",
    "7: data points have different ->C values",
    "8: data points have different ->S values",
    "9: data points have different ->at_t_knot values",
    "10: data points have different ->at_u_knot values",
    "11: data points have different ->at_v_knot values",
    "12: data points have different ->md_C_to_su values",
    "13: data points have different ->md_C_to_su values",
    "14: data points have different ->md_S_to_C values",
    "15: data points have different ->parallel values",
    "16: data points have different ->from values",
    "17: data points have different ->to values",
    "18: different ->eps values",
};

const ks_class_messages messages = {check_msgs, compare_msgs};

// The registry stores the address of this record, so it must live as long as the registry is used.
ks_class_record g_record;

KS_XCS_HEADER *hdr(ks_ob *ob) { return static_cast<KS_XCS_HEADER *>(ob); }

// |dist^2 - |C - S|^2| within the machine tolerance.
bool dist_agrees(const ks_csxd_eps *p)
{
    // Compares squares, which avoids a root and ignores the sign of dist. With C = (0, 0, 0) and S
    // = (3, 4, 0), d2 is 25 and a dist of 5 agrees exactly.
    double d2 = 0.0;
    for (int k = 0; k < 3; ++k) {
        const double e = p->C[k] - p->S[k];
        d2 += e * e;
    }
    // Written so that a NaN anywhere fails the rule.
    return std::fabs(p->dist * p->dist - d2) <= KS_tol_mach;
}

// A null crv or srf is accepted, but one that is set must pass its own ks_check. A true answer
// from r.fail ends the check at that rule.
int run_check(KS_XCS_HEADER *h, bool debug, int indent)
{
    ks::rule_report r(h, debug, indent);
    if (ks_check_class_rec(ks_id_object(h), KS_OB_ID, "KS_XCS_HEADER", sizeof(KS_XCS_HEADER)) &&
        r.fail(1))
        return r.result();
    if (h->crv && ks_check(h->crv) && r.fail(2))
        return r.result();
    if (h->srf && ks_check(h->srf) && r.fail(3))
        return r.result();
    // Negated so that a NaN eps breaks the rule too; eps < 0.0 would let it through.
    if (!(h->eps >= 0.0) && r.fail(4))
        return r.result();
    // The ring walk cannot be left early, so the flag gathers the outcome and rule 5 is reported
    // at most once, however many points disagree.
    bool bad = false;
    ks::for_each_in_ring(h->csxd0, [&bad](const ks_csxd_eps *p) {
        if (!dist_agrees(p))
            bad = true;
    });
    if (bad)
        r.fail(5);
    return r.result();
}

int check(ks_ob *ob) { return run_check(hdr(ob), false, 0); }
int check_debug(ks_ob *ob, int indent) { return run_check(hdr(ob), true, indent); }

// Returns 0 for points that agree, else a message number from 4 to 17. Parameters are compared
// within the knot tolerance, and positions by ks_q_dist2 with the squared distance tolerance. The
// dist values are not compared.
int compare_points(const ks_csxd_eps *p, const ks_csxd_eps *q)
{
    if (std::fabs(p->t - q->t) > KS_tol_knot)
        return 4;
    if (std::fabs(p->uv[0] - q->uv[0]) > KS_tol_knot)
        return 5;
    if (std::fabs(p->uv[1] - q->uv[1]) > KS_tol_knot)
        return 6;
    if (!ks_q_dist2(p->C, q->C, KS_tol_dist2, 3))
        return 7;
    if (!ks_q_dist2(p->S, q->S, KS_tol_dist2, 3))
        return 8;
    // Position k in these arrays stands for message 9 + k: md_S_to_C at k = 5 gives 14 and to at k
    // = 8 gives 17. Both arrays and the loop bound must change together.
    const int pi[] = {p->at_t_knot, p->at_u_knot, p->at_v_knot, p->md_C_to_su, p->md_C_to_sv,
                      p->md_S_to_C, p->parallel,  p->from,      p->to};
    const int qi[] = {q->at_t_knot, q->at_u_knot, q->at_v_knot, q->md_C_to_su, q->md_C_to_sv,
                      q->md_S_to_C, q->parallel,  q->from,      q->to};
    for (int k = 0; k < 9; ++k)
        if (pi[k] != qi[k])
            return 9 + k;
    return 0;
}

// Goes from curve and surface to the number of points, the points themselves and finally eps, so a
// difference in eps is reported only when the rest agrees. Points are paired from each head, which
// makes the starting record of a ring matter.
int compare(ks_ob *a, ks_ob *b)
{
    KS_XCS_HEADER *p = hdr(a), *q = hdr(b);
    if (ks_compare(p->crv, q->crv))
        return 1;
    if (ks_compare(p->srf, q->srf))
        return 2;
    const int n = ks::ring_count(p->csxd0);
    if (n != ks::ring_count(q->csxd0))
        return 3;
    const ks_csxd_eps *x = p->csxd0, *y = q->csxd0;
    // Runs for exactly n steps, because following next around a ring would not end. The equal
    // counts guarantee a partner for each point.
    for (int i = 0; i < n; ++i, x = x->next, y = y->next) {
        const int d = compare_points(x, y);
        if (d)
            return d;
    }
    // Unlike the parameters, eps must match exactly, without a tolerance.
    return p->eps == q->eps ? 0 : 18;
}

// An eps of 0 and null links satisfy rules 2 to 5, so a fresh header passes those before an
// intersection fills it.
ks_ob *create()
{
    return ks::new_result_header(KS_XCS_HEADER{KS_XCS_HEADER_ID, 0.0, nullptr, nullptr, nullptr});
}

// Frees the point records and then the header; the curve and surface belong to others and are
// merely unlinked.
int destroy(ks_ob **ob)
{
    KS_XCS_HEADER *h = hdr(*ob);
    h->crv = nullptr;
    h->srf = nullptr;
    ks::free_result_ring(h->csxd0, ks::free_result_record<ks_csxd_eps>);
    ks_dal_mem(ob, sizeof(KS_XCS_HEADER));
    return 0;
}

// The copy gets point records of its own but shares the curve and surface with its source, so
// these must outlive both headers. An empty ring copies as null, which is not a failure.
ks_ob *copy(ks_ob *ob)
{
    const KS_XCS_HEADER *src = hdr(ob);
    KS_XCS_HEADER *h = hdr(ks_create(KS_XCS_HEADER_ID));
    if (!h)
        return nullptr;
    h->eps = src->eps;
    h->crv = src->crv;
    h->srf = src->srf;
    // When memory runs out, the ring copy has already freed its records and left csxd0 null, so
    // only the header remains to be deleted.
    if (!ks::copy_value_ring_into(h->csxd0, src->csxd0))
        return ks::drop_unfinished_copy(h);
    return h;
}

const char *knot_mark(int at_knot) { return at_knot ? "(knot)" : ""; }

// Gives no line end, because print goes on with ", to " on the same line.
const char *from_text(int from)
{
    switch (from) {
    case -2: return "left end of curve";
    case -1: return "below surface";
    case 0: return "within surface";
    case 1: return "above surface";
    default: return "";
    }
}

// These texts close the sentence begun with from_text, so they carry the full stop and line end.
// An unknown code gives an empty text and leaves the line open; the next point's output starts
// with a line end of its own.
const char *to_text(int to)
{
    switch (to) {
    case -2: return "right end of curve.\n";
    case -1: return "below surface.\n";
    case 0: return "within surface.\n";
    case 1: return "above surface.\n";
    default: return "";
    }
}

// Output grows with level: nothing at 0, a summary at 1, the points from 2, and the curve and
// surface from 3.
int print(ks_ob *ob, int level)
{
    const KS_XCS_HEADER *h = hdr(ob);
    if (level == 0)
        return 0;
    ks::print_text("eps = %g  crv = %p  srf = %p  %d intersection points.\n", h->eps,
                   static_cast<const void *>(h->crv), static_cast<const void *>(h->srf),
                   ks::ring_count(h->csxd0));
    if (level < 2)
        return 0;
    ks::for_each_in_ring(h->csxd0, [](const ks_csxd_eps *p) {
        ks::print_text("\nC = crv(%g%s) = (%g  %g  %g)\n", p->t, knot_mark(p->at_t_knot), p->C[0], p->C[1],
                       p->C[2]);
        ks::print_text("S = srf(%g%s  %g%s) = (%g  %g  %g)\n", p->uv[0], knot_mark(p->at_u_knot), p->uv[1],
                       knot_mark(p->at_v_knot), p->S[0], p->S[1], p->S[2]);
        ks::print_text("|C - S| = %g\n", p->dist);
        if (p->parallel) {
            ks_prstr("The curve's tangent is perpidicular to ");
            ks_prstr("the surface's normal.\n");
        }
        ks_prstr("Curve is from ");
        ks_prstr(from_text(p->from));
        ks_prstr(", to ");
        ks_prstr(to_text(p->to));
    });
    if (level >= 3) {
        // Level 3 prints the two objects at level 1 and level 5 at level 3, so their detail grows
        // with the level asked for here.
        ks_print(h->crv, level - 2);
        ks_print(h->srf, level - 2);
    }
    return 0;
}

// Shows each point and, where the flags allow it, the piece of curve up to the next point. A
// failure turns the answer to -1 but the walk goes on; an empty ring answers 0.
int display(ks_ob *ob)
{
    KS_XCS_HEADER *h = hdr(ob);
    int result = 0;
    ks::for_each_in_ring(h->csxd0, [&](ks_csxd_eps *p) {
        if (!ks::display_point_pair(p->C, p->S, p->dist, 3))
            result = -1;
        // The curve runs within the surface from this point to the next.
        const ks_csxd_eps *n = p->next;
        // The test n->t > p->t rejects the step from the last record back to the first, and a lone
        // record that is its own neighbour. With points at 0.2, 0.5 and 0.9, the pieces 0.2 to 0.5
        // and 0.5 to 0.9 can be drawn, but not 0.9 to 0.2.
        if (h->crv && n && p->to == 0 && n->from == 0 && n->t > p->t) {
            ks_ob *piece = ks_trim1(h->crv, p->t, n->t);
            if (piece) {
                ks_display(piece);
                // The trimmed piece is a temporary made for this display, so it is deleted at
                // once.
                ks_delete(&piece);
            } else {
                result = -1;
            }
        }
    });
    return result;
}

// Replaces the shared answer of 0 with the number of points.
int count(ks_ob *ob) { return ks::ring_count(hdr(ob)->csxd0); }
// Counts the header and its point records, not the curve or surface, which the result does not
// own.
int size_of(ks_ob *ob) { return ks::ring_result_size<KS_XCS_HEADER>(hdr(ob)->csxd0); }

} // namespace

// Fills a local record first and then copies it to g_record, whose address goes into the registry.
// Operations not set here, such as read and write, keep the shared result answers.
extern "C" ks_class_record *ks__register_XCS_HEADER_ID(ks_class_record **registry)
{
    ks_class_record r =
        ks::result_class_record("KS_XCS_HEADER", static_cast<int>(sizeof(KS_XCS_HEADER)), &messages);
    r.check = check;
    r.check_debug = check_debug;
    r.compare = compare;
    r.copy = copy;
    r.create = create;
    r.destroy = destroy;
    r.print = print;
    r.count = count;
    r.size_of = size_of;
    r.display = display;
    g_record = r;
    registry[KS_XCS_HEADER_ID] = &g_record;
    return &g_record;
}
