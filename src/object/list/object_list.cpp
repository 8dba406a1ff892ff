// Class KS_LIST, its links, and the cells of generic doubly linked rings.
#include "object/list/object_list.h"

#include "numerics/vector.h"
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

const char *const check_msgs[] = {
    "0: 12 (number of valid KS_LIST ks_check() messages)",
    "1: The KS_LIST object class record is corrupt.",
    "2: List has length < 0",
    "3: List has length == 0 and ->link0 is not NULL",
    "4: List has length == 0 and ->link is not NULL",
    "5: List has length > 0 and ->link0 is NULL",
    "6: List contains a bad object",
    "7: A link has NULL ->next",
    "8: A link has NULL ->prev",
    "9: link->next->prev != link",
    "10: link->prev->next != link",
    "11: list->length != number of links",
    "12: list->link not in loop beginning with list->link0",
};

const char *const compare_msgs[] = {
    "0: 2 (number of valid KS_LIST ks_compare() messages)",
    "1: Lists have different lengths",
    "2: Lists have different objects",
};

const ks_class_messages messages = {check_msgs, compare_msgs};

ks_class_record g_record;

// The list's box always has this many coordinates of storage, whatever the
// dimension of its first member, which can change while the box lives (a
// member removed, another added in front): the box is read, written and
// freed with one size.  Lists whose first member has more coordinates have
// no box.
constexpr int kBoxCapacity = KS_BOX_MAX_DIM;

ks_list *lst(ks_ob *ob) { return static_cast<ks_list *>(ob); }

// The two link fields every ring record begins with.
struct loop_cell {
    loop_cell *next;
    loop_cell *prev;
};

void free_link(ks_list_link *l)
{
    void *mem = l;
    ks_dal_mem(&mem, sizeof(ks_list_link));
}

// ------------------------------------------------------------- operations

int run_check(ks_list *l, bool debug, int indent)
{
    ks::rule_report r(l, debug, indent);
    if (ks_check_class_rec(ks_id_object(l), KS_GOB_ID, "KS_LIST", sizeof(ks_list)) && r.fail(1))
        return r.result();
    if (l->length < 0 && r.fail(2))
        return r.result();
    if (l->length == 0) {
        if (l->link0 && r.fail(3))
            return r.result();
        if (l->link && r.fail(4))
            return r.result();
        if (!l->link0)
            return r.result();
    }
    if (l->length > 0 && !l->link0) {
        r.fail(5);
        return r.result();
    }
    if (!l->link0)
        return r.result();
    // A chain that never comes back to link0 is walked no further than one
    // link beyond length, which the count rule then reports.
    const long long bound = l->length > 0 ? static_cast<long long>(l->length) + 1 : 1;
    long long walked = 0;
    bool cursor_found = !l->link;
    // Each rule of the walk is reported once, at the first link failing it.
    bool seen[11] = {};
    auto fail_once = [&](int rule) {
        if (seen[rule])
            return false;
        seen[rule] = true;
        return r.fail(rule);
    };
    const ks_list_link *k = l->link0;
    do {
        ++walked;
        if (k == l->link)
            cursor_found = true;
        if (k->ob && ks_check(k->ob) && fail_once(6))
            return r.result();
        if (!k->next) {
            fail_once(7);
            return r.result();
        }
        if (!k->prev) {
            fail_once(8);
            return r.result();
        }
        if (k->next->prev != k && fail_once(9))
            return r.result();
        if (k->prev->next != k && fail_once(10))
            return r.result();
        k = k->next;
    } while (k != l->link0 && walked < bound);
    if ((walked != l->length || k != l->link0) && r.fail(11))
        return r.result();
    if (!cursor_found)
        r.fail(12);
    return r.result();
}

int check(ks_ob *ob) { return run_check(lst(ob), false, 0); }
int check_debug(ks_ob *ob, int indent) { return run_check(lst(ob), true, indent); }

int compare(ks_ob *a, ks_ob *b)
{
    const ks_list *p = lst(a), *q = lst(b);
    if (p->length != q->length)
        return 1;
    const ks_list_link *c = p->link0, *d = q->link0;
    for (int i = 0; i < p->length; ++i, c = c->next, d = d->next) {
        if (!c || !d)
            return c == d ? 0 : 2;
        if (ks_compare(c->ob, d->ob))
            return 2;
    }
    return 0;
}

ks_ob *create()
{
    auto *l = static_cast<ks_list *>(ks_al_mem(sizeof(ks_list)));
    if (!l)
        return nullptr;
    *l = ks_list{KS_LIST_ID, 0, nullptr, nullptr, nullptr, 0};
    return l;
}

// Adds ob as an owned link; false, deleting ob, when the link cannot be made.
bool add_owned(ks_list *l, ks_ob *ob)
{
    const int before = l->length;
    ks_add_link(l, ob, 1);
    if (l->length != before)
        return true;
    ks_delete(&ob);
    return false;
}

ks_ob *copy(ks_ob *ob)
{
    const ks_list *src = lst(ob);
    ks_list *l = lst(ks_create(KS_LIST_ID));
    if (!l)
        return nullptr;
    const ks_list_link *k = src->link0;
    for (int i = 0; i < src->length; ++i, k = k->next) {
        if (!k) {
            ks_delete(reinterpret_cast<ks_ob **>(&l));
            return nullptr;
        }
        ks_ob *c = k->ob ? ks_copy(k->ob) : nullptr;
        // A member that cannot be copied fails the copy: a shorter list is
        // not a copy.
        if ((k->ob && !c) || !add_owned(l, c)) {
            ks_delete(reinterpret_cast<ks_ob **>(&l));
            return nullptr;
        }
    }
    return l;
}

int destroy(ks_ob **ob)
{
    ks_list *l = lst(*ob);
    l->link = l->link0;
    const int n = l->length;
    for (int i = 0; i < n; ++i)
        ks_del_link(l);
    const int answer = (l->link0 || (l->length != 0 && l->link)) ? -1 : 0;
    ks_db_mmbox(&l->box, kBoxCapacity);
    l->id = 0;
    ks_dal_mem(ob, sizeof(ks_list));
    return answer;
}

int print(ks_ob *ob, int level)
{
    const ks_list *l = lst(ob);
    if (level == 0)
        return 0;
    ks::print_text("The list has %d links and dimension %d.\n", l->length, l->dim);
    if (level == 1)
        return 0;
    int answer = 0;
    const ks_list_link *k = l->link0;
    for (int i = 0; i < l->length && k; ++i, k = k->next) {
        ks::print_text("List %d ", i);
        if (ks_print(k->ob, level - 1))
            answer = -1;
    }
    return answer;
}

int write(ks_ob *ob, FILE *stream)
{
    const ks_list *l = lst(ob);
    if (l->length < 0)
        return -1;
    // Checked before the first byte: a ring that ends early or a null member
    // cannot be written.
    const ks_list_link *k = l->link0;
    for (int i = 0; i < l->length; ++i, k = k->next)
        if (!k || !k->ob)
            return -1;
    if (ks_fwrite_ints(&l->length, 1, stream) != 1)
        return -1;
    k = l->link0;
    for (int i = 0; i < l->length; ++i, k = k->next)
        if (ks_write(k->ob, stream))
            return -1;
    return 0;
}

int read(FILE *stream, ks_ob *ob)
{
    ks_list *l = lst(ob);
    int count = -1;
    if (ks_fread_ints(&count, 1, stream) != 1 || count < 0)
        return -1;
    // Members are added one per record read, so a count the stream does not
    // back fails at the first missing member.
    for (int i = 0; i < count; ++i) {
        ks_ob *member = ks_read(stream);
        if (!member || !add_owned(l, member))
            return -1;
    }
    return 0;
}

ks_ob *null_neighbour(ks_ob *) { return nullptr; }

ks_ob *index(ks_ob *ob, int i)
{
    const ks_list *l = lst(ob);
    if (!l->link0 || l->length <= 0)
        return nullptr;
    if (i <= -l->length || i >= l->length) {
        i %= l->length;
        if (i < 0)
            i += l->length;
    }
    const ks_list_link *k = l->link0;
    for (; i > 0 && k; --i)
        k = k->next;
    for (; i < 0 && k; ++i)
        k = k->prev;
    return k ? k->ob : nullptr;
}

int count(ks_ob *ob) { return lst(ob)->length; }

int size_of(ks_ob *ob)
{
    const ks_list *l = lst(ob);
    long long bytes = sizeof(ks_list);
    const ks_list_link *k = l->link0;
    for (int i = 0; i < l->length && k; ++i, k = k->next) {
        bytes += sizeof(ks_list_link);
        if (k->ob)
            bytes += ks_size(k->ob);
        if (k->next == l->link0)
            break;
    }
    return ks__size_answer(bytes);
}

int display(ks_ob *ob)
{
    const ks_list *l = lst(ob);
    int answer = 0;
    const ks_list_link *k = l->link0;
    for (int i = 0; i < l->length && k; ++i, k = k->next)
        if (ks_display(k->ob))
            answer = -1;
    return answer;
}

int dim(ks_ob *ob)
{
    const ks_list *l = lst(ob);
    if (!l->link0 || l->length <= 0)
        return -1;
    return ks_dim(l->link0->ob);
}

ks_mmbox *box(ks_ob *ob)
{
    ks_list *l = lst(ob);
    const int d = ks_dim(l);
    if (d <= 0 || d > kBoxCapacity)
        return nullptr;
    if (!l->box) {
        l->box = ks_bld_mmbox(kBoxCapacity);
        if (!l->box)
            return nullptr;
    } else if (l->box->min[0] <= l->box->max[0]) {
        return l->box;
    }
    if (!l->link0)
        return nullptr;
    bool contributed = false;
    const ks_list_link *k = l->link0;
    for (int i = 0; i < l->length && k; ++i) {
        const int md = ks_dim(k->ob);
        ks::join_member_box(l->box, k->ob, md < d ? md : d, &contributed);
        k = k->next;
        if (k == l->link0)
            break;
    }
    return contributed ? l->box : nullptr;
}

int boxdel(ks_ob *ob)
{
    ks::mark_box_stale(lst(ob)->box);
    return 0;
}

int box_get(ks_ob *ob, double *min, double *max)
{
    return ks::copy_box_out(ob, ks_dim(ob), min, max);
}

int box_set(ks_ob *ob, const double *min, const double *max)
{
    ks_list *l = lst(ob);
    const int d = ks_dim(l);
    if (d <= 0 || d > kBoxCapacity)
        return -1;
    if (!l->box) {
        l->box = ks_bld_mmbox(kBoxCapacity);
        if (!l->box)
            return -1;
    }
    if (min)
        ks_V_copy(min, l->box->min, d);
    if (max)
        ks_V_copy(max, l->box->max, d);
    return 0;
}

// Applies op to each member, after replacing every member the list does not
// own by an owned copy, so that objects the list only refers to never
// change.  All copies are made before any member is changed: an object held
// twice, owned once and referred to once, is then copied unchanged and each
// holder is transformed once.  A member that cannot be copied is left alone
// and counts as a failure.
template <typename Op> int each_member(ks_list *l, Op op)
{
    int answer = 0;
    ks_list_link *k = l->link0;
    for (int i = 0; i < l->length && k; ++i, k = k->next) {
        if (k->owned || !k->ob)
            continue;
        ks_ob *c = ks_copy(k->ob);
        if (!c) {
            answer = -1;
            continue;
        }
        k->ob = c;
        k->owned = 1;
    }
    k = l->link0;
    for (int i = 0; i < l->length && k; ++i, k = k->next) {
        if (k->ob && !k->owned)
            continue; // its copy could not be made
        if (op(k->ob))
            answer = -1;
    }
    return answer;
}

int mirror(ks_ob *ob, const double *P, const double *N)
{
    return each_member(lst(ob), [&](ks_ob *m) { return ks_mirror(m, P, N); });
}

int scale(ks_ob *ob, const double *P, double s)
{
    return each_member(lst(ob), [&](ks_ob *m) { return ks_scale(m, P, s); });
}

int transform(ks_ob *ob, double **M)
{
    return each_member(lst(ob), [&](ks_ob *m) { return ks_transform(m, M); });
}

int translate(ks_ob *ob, const double *V)
{
    return each_member(lst(ob), [&](ks_ob *m) { return ks_translate(m, V); });
}

} // namespace

extern "C" {

void ks_add_link(ks_list *list, ks_ob *ob, int owned)
{
    if (!list)
        return;
    auto *k = static_cast<ks_list_link *>(ks_al_mem(sizeof(ks_list_link)));
    if (!k)
        return;
    const int d = ks_dim(ob);
    if (d > list->dim)
        list->dim = d;
    k->ob = ob;
    k->owned = (owned & 1) ? 1 : 0;
    if (!list->link0) {
        k->next = k;
        k->prev = k;
        list->link0 = k;
    } else {
        ks_list_link *after = list->link ? list->link : list->link0->prev;
        k->prev = after;
        k->next = after->next;
        after->next->prev = k;
        after->next = k;
    }
    ++list->length;
    list->link = k;
}

int ks_del_link(ks_list *list)
{
    if (!list)
        return -1;
    ks_list_link *k = list->link;
    if (list->length <= 0 && !list->link0)
        return k ? -1 : 0;
    if (!k)
        return -1;
    if (k->owned && k->ob && k->ob != list)
        ks_delete(&k->ob);
    ks_list_link *next = k->next;
    const bool alone = !next || next == k;
    if (!alone) {
        if (k->prev)
            k->prev->next = next;
        next->prev = k->prev;
    }
    if (list->link0 == k)
        list->link0 = alone ? nullptr : next;
    free_link(k);
    --list->length;
    list->link = alone ? nullptr : next;
    // An emptied ring leaves no link behind, also when length disagreed
    // with it.
    if (list->length == 0 || alone) {
        if (alone || list->link0 == k)
            list->link0 = nullptr;
        list->link = nullptr;
    }
    return 0;
}

ks_ob *ks_ob_list(ks_list *list)
{
    if (!list || list->length <= 0 || !list->link)
        return nullptr;
    ks_list_link *k = list->link;
    list->link = k->next;
    return k->ob;
}

void *ks_al_loop(void *next, void *prev, size_t size)
{
    if (size < sizeof(loop_cell))
        return nullptr;
    auto *c = static_cast<loop_cell *>(ks_al_mem(size));
    if (!c)
        return nullptr;
    auto *n = static_cast<loop_cell *>(next);
    auto *p = static_cast<loop_cell *>(prev);
    if (n && !p)
        p = n->prev;
    else if (p && !n)
        n = p->next;
    if (!n && !p) {
        c->next = c;
        c->prev = c;
        return c;
    }
    c->next = n;
    c->prev = p;
    if (p)
        p->next = c;
    if (n)
        n->prev = c;
    return c;
}

void ks_db_loop(void **record, ks_loop_release_fn release)
{
    if (!record || !*record || !release)
        return;
    auto *c = static_cast<loop_cell *>(*record);
    while (c->prev && c->prev != c) {
        void *p = c->prev;
        release(&p);
    }
    while (c) {
        loop_cell *n = c->next == c ? nullptr : c->next;
        void *p = c;
        release(&p);
        c = n;
    }
    *record = nullptr;
}

ks_class_record *ks__register_LIST_ID(ks_class_record **registry)
{
    ks_class_record r = *ks__base_class_record(KS_GOB_ID);
    r.parent = KS_GOB_ID;
    r.name = "KS_LIST";
    r.size = sizeof(ks_list);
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
    registry[KS_LIST_ID] = &g_record;
    return &g_record;
}

} // extern "C"
