// Class KS_CPL_LIST: lists of point lists.
#include "object/list/point_list_list.h"

#include "numerics/vector.h"
#include "object/model/finite_internal.h"
#include "core/hooks.h"
#include "object/file/print_internal.h"
#include "object/file/file_io.h"
#include "object/file/object_file.h"
#include "object/list/list_box_internal.h"
#include "object/model/cached_box_internal.h"
#include "object/model/check_rules_internal.h"
#include "object/model/class_registration_internal.h"
#include "object/model/generic.h"
#include "object/point/box.h"

namespace {

// Entry k is the text for the code k that run_check passes to fail, and entry 0 states how many
// codes there are. A new rule needs its text at the matching place and a larger number in entry 0.
const char *const check_msgs[] = {
    "0: 9 (number of valid KS_CPL_LIST ks_check() messages)",
    "1: The KS_CPL_LIST object class record is corrupt.",
    "2: ->n < 0",
    "3: ->n == 0 but ->cpl1 != NULL",
    "4: ->n == 0 but ->cpln != NULL",
    "5: fewer than ->n KS_CP_LISTs in list",
    "6: there is a bad KS_CPOINT in the list",
    "7: ->cpl1->prev != NULL",
    "8: ->cpln->next != NULL",
    "9: the n-th KS_CP_LIST != ->cpln",
};

// Indexed in the same way by the answers 1 to 4 of compare; its answer 0 means that no difference
// was found.
const char *const compare_msgs[] = {
    "0: 4 (number of valid KS_CPL_LIST ks_compare() messages)",
    "1: Different values of ->n",
    "2: Different KS_CP_LISTS the KS_CPL_LISTs",
    "3: The first list has fewer than ->n KS_CP_LISTs",
    "4: The second list has fewer than ->n KS_CP_LISTs",
};

const ks_class_messages messages = {check_msgs, compare_msgs};

// Needs static storage, because the registry keeps a pointer to it for as long as the class is in
// use.
ks_class_record g_record;

// The box of a list of lists always has this many coordinates.
constexpr int kBoxDim = 3;

ks_cpl_list *cll(ks_ob *ob) { return static_cast<ks_cpl_list *>(ob); }

// The member following c along next; null at the end of the chain and when
// the chain comes back to the first member.
ks_cp_list *after(const ks_cpl_list *l, const ks_cp_list *c)
{
    return c->next == l->cpl1 ? nullptr : c->next;
}

// The rules are tested in an order in which each prepares the next: the sign of n before the walk,
// the walk before the ends. A true answer from fail ends the check at once, otherwise the later
// rules are still tested. The walk is bounded by n, so members closed into a ring cannot keep it
// going; a ring of n members breaks rules 7 and 8.
int run_check(ks_cpl_list *l, bool debug, int indent)
{
    ks::rule_report r(l, debug, indent);
    if (ks_check_class_rec(ks_id_object(l), KS_GOB_ID, "KS_CPL_LIST", sizeof(ks_cpl_list)) && r.fail(1))
        return r.result();
    if (l->n < 0) {
        r.fail(2);
        return r.result();
    }
    if (l->n == 0) {
        if (l->cpl1 && r.fail(3))
            return r.result();
        if (l->cpln)
            r.fail(4);
        return r.result();
    }
    ks_cp_list *c = l->cpl1, *nth = nullptr;
    bool bad_member = false;
    for (int i = 0; i < l->n; ++i) {
        if (!c) {
            r.fail(5);
            return r.result();
        }
        // Once a member has failed, the others are not checked, so message 6 is given at most once
        // while the walk still counts them.
        if (!bad_member && ks_check(c)) {
            bad_member = true;
            if (r.fail(6))
                return r.result();
        }
        nth = c;
        c = c->next;
    }
    // Here n is at least 1 and the walk has found n members, so neither cpl1 nor nth is null.
    if (l->cpl1->prev && r.fail(7))
        return r.result();
    if (nth->next && r.fail(8))
        return r.result();
    if (nth != l->cpln)
        r.fail(9);
    return r.result();
}

int check(ks_ob *ob) { return run_check(cll(ob), false, 0); }
int check_debug(ks_ob *ob, int indent) { return run_check(cll(ob), true, indent); }

// Members are compared pairwise in chain order, and the cached boxes are ignored. With n = 3 in
// both lists but only two members chained in b, the third round answers 4, provided the first two
// pairs were equal.
int compare(ks_ob *a, ks_ob *b)
{
    const ks_cpl_list *p = cll(a), *q = cll(b);
    if (p->n != q->n)
        return 1;
    ks_cp_list *c = p->cpl1, *d = q->cpl1;
    for (int i = 0; i < p->n; ++i, c = c->next, d = d->next) {
        if (!c)
            return 3;
        if (!d)
            return 4;
        if (ks_compare(c, d))
            return 2;
    }
    return 0;
}

ks_ob *create()
{
    auto *l = static_cast<ks_cpl_list *>(ks_al_mem(sizeof(ks_cpl_list)));
    if (!l)
        return nullptr;
    *l = ks_cpl_list{KS_CPL_LIST_ID, 0, nullptr, nullptr, nullptr};
    return l;
}

ks_ob *copy(ks_ob *ob)
{
    const ks_cpl_list *src = cll(ob);
    // The copy starts with n = 0 and each append counts one member, so its n is the number of
    // members really copied, even where the source chain ends early.
    ks_cpl_list *l = cll(ks_create(KS_CPL_LIST_ID));
    if (!l)
        return nullptr;
    const ks_cp_list *c = src->cpl1;
    for (int i = 0; i < src->n && c; ++i, c = c->next) {
        // A member that cannot be copied fails the copy: a shorter list is
        // not a copy.
        auto *m = static_cast<ks_cp_list *>(ks_copy(const_cast<ks_cp_list *>(c)));
        if (!m) {
            // Takes the copies appended so far with it, since the list already owns them.
            ks_delete(reinterpret_cast<ks_ob **>(&l));
            return nullptr;
        }
        ks_cpll_app_cpl(l, m);
    }
    // The box is copied after the last append, because each append calls ks_boxdel and would mark
    // it stale.
    if (src->box && ks::copy_box_in(&l->box, kBoxDim, src->box->min, src->box->max)) {
        ks_delete(reinterpret_cast<ks_ob **>(&l));
        return nullptr;
    }
    return l;
}

int destroy(ks_ob **ob)
{
    ks_cpl_list *l = cll(*ob);
    ks_db_mmbox(&l->box, kBoxDim);
    ks_cp_list *c = l->cpl1;
    // Cuts a ring open after its last member. Otherwise the loop below would come back to the
    // first member after its deletion.
    if (c && c->prev)
        c->prev->next = nullptr;
    while (c) {
        // The successor is read before the member goes, and both links are cleared so that the
        // member's own delete finds no neighbours.
        ks_cp_list *next = c->next;
        c->next = nullptr;
        c->prev = nullptr;
        ks_delete(reinterpret_cast<ks_ob **>(&c));
        c = next;
    }
    ks_dal_mem(ob, sizeof(ks_cpl_list));
    return 0;
}

int print(ks_ob *ob, int level)
{
    const ks_cpl_list *l = cll(ob);
    if (level == 0)
        return 0;
    ks::print_text("cpoint list list pointer: %p\n", static_cast<const void *>(l));
    ks::print_text("->n                %d\n", l->n);
    ks::print_text("->cpl1             %p\n", static_cast<const void *>(l->cpl1));
    ks::print_text("->cpln             %p\n", static_cast<const void *>(l->cpln));
    if (l->box)
        ks_box_print(l->box, kBoxDim);
    // Level 1 stops after the list's own lines. Members get two levels less: level 2 prints them
    // with 0, level 3 with 1.
    if (level == 1)
        return 0;
    int answer = 0;
    for (ks_cp_list *c = l->cpl1; c; c = after(l, c))
        if (ks_print(c, level - 2))
            answer = -1;
    return answer;
}

int write(ks_ob *ob, FILE *stream)
{
    const ks_cpl_list *l = cll(ob);
    // Checked before the first byte: the reader refuses corners that are not
    // finite, so the writer does not store them.
    if (!ks::box_storable(l->box, kBoxDim))
        return -1;
    const int one = 1, zero = 0;
    // The count n is not written; the mark 1 before each member and the 0 after the last tell the
    // reader where to stop. Two members give 1, record, 1, record, 0, box.
    for (ks_cp_list *c = l->cpl1; c; c = after(l, c))
        if (ks_fwrite_ints(&one, 1, stream) != 1 || ks_write(c, stream))
            return -1;
    if (ks_fwrite_ints(&zero, 1, stream) != 1)
        return -1;
    // A short write of the box leaves the record incomplete: report it.
    return ks_box_write(l->box, kBoxDim, stream) ? -1 : 0;
}

int read(FILE *stream, ks_ob *ob)
{
    // Expects a newly created list: members are appended to it and its box pointer is overwritten
    // at the end. After a failure the members read so far stay on the list.
    ks_cpl_list *l = cll(ob);
    for (;;) {
        int mark = -1;
        if (ks_fread_ints(&mark, 1, stream) != 1)
            return -1;
        if (mark == 0)
            break;
        if (mark != 1)
            return -1;
        // A member that fails to read fails the list; a record of another
        // class cannot be chained as a point list.
        ks_ob *m = ks_read(stream);
        if (!m)
            return -1;
        if (ks_id_object(m) != KS_CP_LIST_ID) {
            ks_delete(&m);
            return -1;
        }
        ks_cpll_app_cpl(l, static_cast<ks_cp_list *>(m));
    }
    ks_mmbox *b = nullptr;
    if (ks_box_read_dim(stream, kBoxDim, &b) != 0)
        return -1;
    // Stored only now, because an append after this point would mark the box stale.
    l->box = b;
    return 0;
}

ks_ob *null_neighbour(ks_ob *) { return nullptr; }

ks_ob *index(ks_ob *ob, int i)
{
    const ks_cpl_list *l = cll(ob);
    if (l->n < 1)
        return nullptr;
    // The index wraps round in both directions. The remainder keeps the sign of i, so a negative
    // one is raised by n: with n = 3, i = 4 gives 1, the second member, and i = -1 gives 2, the
    // last.
    i %= l->n;
    if (i < 0)
        i += l->n;
    ks_cp_list *c = l->cpl1;
    for (; i > 0 && c; --i)
        c = c->next;
    return c;
}

int count(ks_ob *ob) { return cll(ob)->n; }

int size_of(ks_ob *ob)
{
    const ks_cpl_list *l = cll(ob);
    // Summed in a long long, so that many large members do not overflow an int before
    // ks__size_answer forms the answer.
    long long bytes = sizeof(ks_cpl_list) + ks_box_size(l->box, kBoxDim);
    for (ks_cp_list *c = l->cpl1; c; c = after(l, c))
        bytes += ks_size(c);
    return ks__size_answer(bytes);
}

int display(ks_ob *ob)
{
    const ks_cpl_list *l = cll(ob);
    int answer = 0;
    for (ks_cp_list *c = l->cpl1; c; c = after(l, c))
        if (ks_display(c))
            answer = -1;
    return answer;
}

int dim(ks_ob *ob)
{
    const ks_cpl_list *l = cll(ob);
    int d = 0;
    for (ks_cp_list *c = l->cpl1; c; c = after(l, c)) {
        const int md = ks_dim(c);
        if (md > d)
            d = md;
    }
    return d;
}

ks_mmbox *box(ks_ob *ob)
{
    ks_cpl_list *l = cll(ob);
    if (!l->cpl1)
        return nullptr;
    // A missing box is made, and one with min[0] <= max[0] counts as current and is returned
    // without a walk. Any other box is stale: its storage is kept and filled again from the
    // members below.
    if (!l->box) {
        l->box = ks_bld_mmbox(kBoxDim);
        if (!l->box)
            return nullptr;
    } else if (l->box->min[0] <= l->box->max[0]) {
        return l->box;
    }
    bool contributed = false;
    for (ks_cp_list *c = l->cpl1; c; c = after(l, c)) {
        // Joins only coordinates that both sides have: a member of dimension 2 gives 2 of them,
        // one of dimension 4 gives 3.
        const int md = ks_dim(c);
        ks::join_member_box(l->box, c, md < kBoxDim ? md : kBoxDim, &contributed);
    }
    return contributed ? l->box : nullptr;
}

int boxdel(ks_ob *ob)
{
    ks::mark_box_stale(cll(ob)->box);
    return 0;
}

int box_get(ks_ob *ob, double *min, double *max) { return ks::copy_box_out(ob, kBoxDim, min, max); }

int box_set(ks_ob *ob, const double *min, const double *max)
{
    return ks::copy_box_in(&cll(ob)->box, kBoxDim, min, max);
}

// Goes on after a member has failed, and nothing is rolled back: an answer of -1 can leave some
// members changed and others not.
template <typename Op> int each_member(ks_cpl_list *l, Op op)
{
    int answer = 0;
    for (ks_cp_list *c = l->cpl1; c; c = after(l, c))
        if (op(c))
            answer = -1;
    return answer;
}

// Coordinates of the box that scale and translate move: those the members
// have, at most 3, so that no more of the caller's point or vector is read
// than the members themselves read.
int moved_coords(ks_cpl_list *l)
{
    const int d = dim(l);
    return d < kBoxDim ? d : kBoxDim;
}

int mirror(ks_ob *ob, const double *P, const double *N)
{
    ks_cpl_list *l = cll(ob);
    const int r = each_member(l, [&](ks_ob *m) { return ks_mirror(m, P, N); });
    // Done whatever r is, since members may have moved even when one of them failed.
    ks_boxdel(l);
    return r;
}

int transform(ks_ob *ob, double **M)
{
    ks_cpl_list *l = cll(ob);
    const int r = each_member(l, [&](ks_ob *m) { return ks_transform(m, M); });
    ks_boxdel(l);
    return r;
}

int scale(ks_ob *ob, const double *P, double s)
{
    ks_cpl_list *l = cll(ob);
    const int r = each_member(l, [&](ks_ob *m) { return ks_scale(m, P, s); });
    const int d = moved_coords(l);
    // An empty list gives d = 0 and its box is left alone. When the largest member dimension is 2,
    // only the first two box coordinates are scaled; translate follows the same rule.
    if (l->box && d > 0)
        ks_tr_box_scl(l->box, P, s, d);
    return r;
}

int translate(ks_ob *ob, const double *V)
{
    ks_cpl_list *l = cll(ob);
    const int r = each_member(l, [&](ks_ob *m) { return ks_translate(m, V); });
    const int d = moved_coords(l);
    if (l->box && d > 0)
        ks_tr_box_trn(l->box, V, d);
    return r;
}

} // namespace

extern "C" {

void ks_cpll_app_cpl(ks_cpl_list *list, ks_cp_list *cpl)
{
    if (!list || !cpl)
        return;
    if (list->n > 0 && list->cpln) {
        // Overwrites cpl's next, so lists chained after it would be lost from this list;
        // ks_cpl_l_app_cpl takes a whole chain.
        list->cpln->next = cpl;
        cpl->prev = list->cpln;
        cpl->next = nullptr;
        list->cpln = cpl;
    } else {
        // A first member keeps its own links, so both must already be null for the list to pass
        // run_check.
        list->cpl1 = cpl;
        list->cpln = cpl;
    }
    ++list->n;
    ks_boxdel(list);
}

ks_cpl_list *ks_bld_cpl_l(int n, ks_cp_list *cpl1, ks_cp_list *cpln)
{
    ks_cpl_list *l = cll(ks_create(KS_CPL_LIST_ID));
    if (!l)
        return nullptr;
    // Count and ends are taken as given, without a walk: n must equal the number of members
    // chained from cpl1 to cpln.
    l->n = n;
    l->cpl1 = cpl1;
    l->cpln = cpln;
    return l;
}

void ks_db_cpl_l(ks_cpl_list **list) { ks_delete(reinterpret_cast<ks_ob **>(list)); }

void ks_cpl_l_app_cpl(ks_cpl_list *list, ks_cp_list *cpl)
{
    if (!list || !cpl)
        return;
    // Finds the last list of the chain and counts on the way: for cpl followed by two more, k ends
    // at 3. The chain must end in null or lead back to cpl itself, or the loop would not stop.
    int k = 1;
    ks_cp_list *last = cpl;
    while (last->next && last->next != cpl) {
        last = last->next;
        ++k;
    }
    // A ring of point lists is opened after its last one.
    last->next = nullptr;
    if (list->cpl1) {
        if (list->cpln)
            list->cpln->next = cpl;
        cpl->prev = list->cpln;
    } else {
        list->cpl1 = cpl;
    }
    list->n += k;
    list->cpln = last;
    ks_boxdel(list);
}

int ks_cpl_l_rem_cpl(ks_cpl_list *list, ks_cp_list *cpl)
{
    if (!list || !cpl)
        return 1;
    // Membership is settled before any link is touched, so a point list that belongs elsewhere
    // answers 2 and stays unchanged.
    ks_cp_list *c = list->cpl1;
    while (c && c != cpl)
        c = after(list, c);
    if (!c)
        return 2;
    if (cpl->prev)
        cpl->prev->next = cpl->next;
    if (cpl->next)
        cpl->next->prev = cpl->prev;
    // The ends are moved by means of cpl's links, which may therefore be cleared only afterwards.
    // Removing the sole member leaves both ends null.
    if (list->cpl1 == cpl)
        list->cpl1 = cpl->next;
    if (list->cpln == cpl)
        list->cpln = cpl->prev;
    cpl->next = nullptr;
    cpl->prev = nullptr;
    // Works on the parameter, a copy of the caller's pointer; the caller must not use its own
    // pointer again.
    ks_delete(reinterpret_cast<ks_ob **>(&cpl));
    --list->n;
    ks_boxdel(list);
    return 0;
}

ks_class_record *ks__register_CPL_LIST_ID(ks_class_record **registry)
{
    // Starting from a copy of the KS_GOB record lets every slot not set below keep the parent's
    // entry.
    ks_class_record r = *ks__base_class_record(KS_GOB_ID);
    r.parent = KS_GOB_ID;
    r.name = "KS_CPL_LIST";
    r.size = sizeof(ks_cpl_list);
    r.messages = &messages;
    r.check = check;
    r.check_debug = check_debug;
    r.compare = compare;
    r.copy = copy;
    r.create = create;
    r.destroy = destroy;
    r.print = print;
    r.read = read;
    r.write = write;
    r.next = null_neighbour;
    r.prev = null_neighbour;
    r.owner = null_neighbour;
    r.index = index;
    r.count = count;
    r.size_of = size_of;
    r.display = display;
    r.box = box;
    r.boxdel = boxdel;
    r.box_get = box_get;
    r.box_set = box_set;
    r.dim = dim;
    r.mirror = mirror;
    r.scale = scale;
    r.transform = transform;
    r.translate = translate;
    g_record = r;
    registry[KS_CPL_LIST_ID] = &g_record;
    return &g_record;
}

} // extern "C"
