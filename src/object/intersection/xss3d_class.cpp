// Class KS_XSS_3D_HEADER: a surface/surface intersection as lists of 3-D
// curves and points.
#include "object/intersection/intersection_classes.h"

#include <initializer_list>

#include "core/hooks.h"
#include "object/file/print_internal.h"
#include "object/file/object_file.h"
#include "object/intersection/result_class_internal.h"
#include "object/model/check_rules_internal.h"
#include "object/model/class_registration_internal.h"
#include "object/model/generic.h"
#include "object/intersection/surface_intersection_records.h"

namespace {

// Supplies the operations of a surface/surface intersection header whose results are held as
// ordinary objects: a curve list, a point list and a second curve list. The two surfaces are
// borrowed while the three lists are owned, and copy, destroy and size_of all follow that split.
// Most operations hand their work to the generic ks_ functions of the lists, and count and index
// deal with x_crvs alone. The registration function at the end gathers the operations in one
// static record.
const char *const check_msgs[] = {
    "0: 7 (number of valid KS_XSS_3D_HEADER ks_check() messages)",
    "1: The KS_XSS_3D_HEADER object class record is corrupt.",
    "2: ->srfA is bad",
    "3: ->srfB is bad",
    "4: ->x_crvs is bad",
    "5: ->x_pts is bad",
    "6: ->x_crvs_ov is bad",
    "7: ->ftol < 0.0",
};

const char *const compare_msgs[] = {
    "0: 6 (number of valid KS_XSS_3D_HEADER ks_compare() messages)",
    "1: different ->srfA values",
    "2: different ->srfB values",
    "3: different ->x_crvs values",
    "4: different ->x_xpts values",
    "5: different ->x_crvs_ov values",
    "6: different ->ftol values",
};

const ks_class_messages messages = {check_msgs, compare_msgs};

ks_class_record g_record;

KS_XSS_3D_HEADER *hdr(ks_ob *ob) { return static_cast<KS_XSS_3D_HEADER *>(ob); }

int run_check(KS_XSS_3D_HEADER *h, bool debug, int indent)
{
    ks::rule_report r(h, debug, indent);
    if (ks_check_class_rec(ks_id_object(h), KS_OB_ID, "KS_XSS_3D_HEADER", sizeof(KS_XSS_3D_HEADER)) &&
        r.fail(1))
        return r.result();
    ks_ob *const parts[] = {h->srfA, h->srfB, h->x_crvs, h->x_pts, h->x_crvs_ov};
    // The array order matches the message order, so the rule is 2 + k: a bad x_pts has k = 3 and
    // is reported as rule 5. Parts that are null are passed over, which makes a header without
    // some of its lists valid.
    for (int k = 0; k < 5; ++k)
        if (parts[k] && ks_check(parts[k]) && r.fail(2 + k))
            return r.result();
    // Negated so that a NaN tolerance is reported as well as a negative one.
    if (!(h->ftol >= 0.0))
        r.fail(7);
    return r.result();
}

int check(ks_ob *ob) { return run_check(hdr(ob), false, 0); }
int check_debug(ks_ob *ob, int indent) { return run_check(hdr(ob), true, indent); }

int compare(ks_ob *a, ks_ob *b)
{
    KS_XSS_3D_HEADER *p = hdr(a), *q = hdr(b);
    // Both arrays must list the members in the same order as the compare messages, since the
    // answer is 1 + k: differing x_crvs, at k = 2, give 3.
    ks_ob *const mine[] = {p->srfA, p->srfB, p->x_crvs, p->x_pts, p->x_crvs_ov};
    ks_ob *const theirs[] = {q->srfA, q->srfB, q->x_crvs, q->x_pts, q->x_crvs_ov};
    for (int k = 0; k < 5; ++k)
        if (mine[k] && ks_compare(mine[k], theirs[k]))
            return 1 + k;
    // The tolerances are compared exactly, and only after the parts have shown no difference.
    return p->ftol == q->ftol ? 0 : 6;
}

ks_ob *create()
{
    return ks::new_result_header(
        KS_XSS_3D_HEADER{KS_XSS_3D_HEADER_ID, nullptr, nullptr, 0.0, nullptr, nullptr, nullptr});
}

int destroy(ks_ob **ob)
{
    KS_XSS_3D_HEADER *h = hdr(*ob);
    // The surfaces belong to someone else, so they are forgotten here and not deleted; the three
    // lists below are deleted with the header.
    h->srfA = nullptr;
    h->srfB = nullptr;
    ks_delete(&h->x_crvs);
    ks_delete(&h->x_pts);
    ks_delete(&h->x_crvs_ov);
    ks_dal_mem(ob, sizeof(KS_XSS_3D_HEADER));
    return 0;
}

ks_ob *copy(ks_ob *ob)
{
    const KS_XSS_3D_HEADER *src = hdr(ob);
    KS_XSS_3D_HEADER *h = hdr(ks_create(KS_XSS_3D_HEADER_ID));
    // The new header starts with null lists, so it can be discarded at any point of the copying
    // below.
    if (!h)
        return nullptr;
    h->ftol = src->ftol;
    // Source and copy share the same surfaces, which therefore have to outlive both headers.
    h->srfA = src->srfA;
    h->srfB = src->srfB;
    ks_ob *const from[] = {src->x_crvs, src->x_pts, src->x_crvs_ov};
    ks_ob **const to[] = {&h->x_crvs, &h->x_pts, &h->x_crvs_ov};
    // The lists are duplicated because each header deletes its own; sharing them would free the
    // same list twice.
    for (int k = 0; k < 3; ++k) {
        if (!from[k])
            continue;
        *to[k] = ks_copy(from[k]);
        // If the point list fails, for instance, h already owns its curve list and its x_crvs_ov
        // is still null; the partly filled header is given up and the failure answer returned.
        if (!*to[k])
            return ks::drop_unfinished_copy(h);
    }
    return h;
}

int print(ks_ob *ob, int level)
{
    const KS_XSS_3D_HEADER *h = hdr(ob);
    if (level == 0)
        return 0;
    ks::print_text("ssx header ponter:  %p\n", static_cast<const void *>(h));
    ks::print_text("->ftol              %g\n", h->ftol);
    ks::print_text("->srfA              %p\n", static_cast<const void *>(h->srfA));
    ks::print_text("->srfB              %p\n", static_cast<const void *>(h->srfB));
    ks::print_text("->x_crvs            %p  ( %d curves )\n", static_cast<const void *>(h->x_crvs),
                   ks_count(h->x_crvs));
    ks::print_text("->x_pts             %p  ( %d points )\n", static_cast<const void *>(h->x_pts),
                   ks_count(h->x_pts));
    ks::print_text("->x_crvs_ov         %p  ( %d curves )\n", static_cast<const void *>(h->x_crvs_ov),
                   ks_count(h->x_crvs_ov));
    if (level < 2)
        return 0;
    // The parts are printed two levels down: level 2 hands them 0 and level 3 hands them 1.
    ks_print(h->srfA, level - 2);
    ks_print(h->srfB, level - 2);
    ks_print(h->x_crvs, level - 2);
    ks_print(h->x_pts, level - 2);
    ks_print(h->x_crvs_ov, level - 2);
    return 0;
}

int display(ks_ob *ob)
{
    KS_XSS_3D_HEADER *h = hdr(ob);
    int result = 0;
    // The surfaces are not drawn. A failing list turns the answer to -1, yet the remaining lists
    // are still drawn.
    for (ks_ob *list : {h->x_crvs, h->x_pts, h->x_crvs_ov})
        if (list && ks_display(list))
            result = -1;
    return result;
}

ks_ob *index(ks_ob *ob, int i)
{
    ks_ob *list = hdr(ob)->x_crvs;
    // Indexing follows the rules of the curve list itself; a header without that list answers
    // null.
    return list ? ks_index(list, i) : nullptr;
}

int count(ks_ob *ob) { return ks_count(hdr(ob)->x_crvs); }

int size_of(ks_ob *ob)
{
    const KS_XSS_3D_HEADER *h = hdr(ob);
    long long bytes = static_cast<long long>(sizeof(KS_XSS_3D_HEADER));
    // The borrowed surfaces add nothing to the size, and a missing list counts as 0.
    for (ks_ob *list : {h->x_crvs, h->x_pts, h->x_crvs_ov})
        bytes += list ? ks_size(list) : 0;
    return ks__size_answer(bytes);
}

} // namespace

extern "C" ks_class_record *ks__register_XSS_3D_HEADER_ID(ks_class_record **registry)
{
    ks_class_record r =
        ks::result_class_record("KS_XSS_3D_HEADER", static_cast<int>(sizeof(KS_XSS_3D_HEADER)), &messages);
    r.check = check;
    r.check_debug = check_debug;
    r.compare = compare;
    r.copy = copy;
    r.create = create;
    r.destroy = destroy;
    r.print = print;
    r.index = index;
    r.count = count;
    r.size_of = size_of;
    r.display = display;
    // The registry entry points at this static copy, since r ends with the function.
    g_record = r;
    registry[KS_XSS_3D_HEADER_ID] = &g_record;
    return &g_record;
}
