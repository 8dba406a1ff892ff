// Class KS_PART: a ring of shells.  A part keeps no box; its box requests go
// to its shells.
#include "object/topology/part_class.h"

#include "numerics/vector.h"
#include "core/hooks.h"
#include "object/model/messages.h"
#include "object/file/print_internal.h"
#include "object/file/file_io.h"
#include "object/file/object_file.h"
#include "object/model/class_registration_internal.h"
#include "object/model/generic.h"
#include "object/point/box.h"
#include "object/topology/shell_internal.h"

namespace {

using ks::as_part;

// The position of each text is the rule number that run_check passes to fail, so a new rule needs
// its text at the matching index. Entry 0 states how many rules follow, here 3, and has to grow
// with them.
const char *const check_messages[] = {
    "0: 3 (number of valid KS_PART ks_check() messages)",
    "1: The KS_PART class record is corrupt",
    "2: The KS_PART has a bad shell",
    "3: The KS_PART has a shell with shell->owner != part",
};

// Indexed by the answer of part_compare: 1 for unequal counts, 2 for unequal shells. An answer of
// 0 means equal and is not looked up as a difference.
const char *const compare_messages[] = {
    "0: 2 (number of valid KS_PART ks_compare() messages)",
    "1: Parts have different numbers of shells",
    "2: Parts have different shells",
};

const ks_class_messages messages = {check_messages, compare_messages};

// Applies op to each shell of the ring from oshell; false when there is no
// shell, one failed or the ring is broken (a null link).
template <class Op> bool each_shell(ks_part *p, Op op) { return ks::ring_all(p->oshell, op); }

// Sets each link to null, so that a part which has been made but not filled can already be passed
// to part_destroy.
ks_ob *part_create()
{
    auto *p = static_cast<ks_part *>(ks_al_mem(sizeof(ks_part)));
    if (!p)
        return nullptr;
    p->id = KS_PART_ID;
    // Null links mark a part that is in no ring yet; part_copy and part_read replace them with
    // links to the part itself.
    p->next = p->prev = nullptr;
    p->owner = nullptr;
    p->oshell = nullptr;
    return p;
}

// Takes the part out of its ring first, then deletes its shells, then frees the record. The links
// are needed for the first step, so the order matters.
int part_destroy(ks_ob **ob)
{
    ks_part *p = as_part(*ob);
    // A part is alone when it links to itself or has no next link; its owner is then left with no
    // first part.
    const bool alone = p->next == p || !p->next;
    if (p->owner && p->owner->part0 == p)
        p->owner->part0 = alone ? nullptr : p->next;
    // Closes the ring over the gap. With two parts A and B, deleting A sets B->prev to A->prev,
    // which is B, and the next step sets B->next to B, leaving a ring of one.
    if (p->next && p->next != p)
        p->next->prev = p->prev;
    if (p->prev && p->prev != p)
        p->prev->next = p->next;
    p->next = p->prev = nullptr;
    ks::delete_ring(&p->oshell);
    ks_dal_mem(ob, sizeof(ks_part));
    return 0;
}

// Makes an empty part, then has copy_ring duplicate the shells with the new part as their owner.
// The copy stands in a ring of its own and does not join the ring or the owner of the source.
ks_ob *part_copy(ks_ob *ob)
{
    ks_part *src = as_part(ob);
    auto *dst = static_cast<ks_part *>(ks_create(KS_PART_ID));
    if (!dst)
        return nullptr;
    dst->next = dst->prev = dst;
    if (!ks::copy_ring(src->oshell, dst, &dst->oshell)) {
        // Deletes the new part together with whatever is hanging from oshell, so a failed copy
        // hands nothing back to the caller.
        ks_ob *gone = dst;
        ks_delete(&gone);
        return nullptr;
    }
    return dst;
}

// Serves both checks. The plain one answers with the first broken rule; the debug one prints each
// broken rule, carries on and answers 100 if it printed anything. A shell that is both bad and
// wrongly owned gives 2 in the plain check, but messages 2 and 3 in the debug one.
int run_check(ks_part *p, bool debug, int indent)
{
    bool printed = false;
    int first = 0;
    auto fail = [&](int rule) {
        if (!first)
            first = rule;
        if (debug) {
            ks_print_message(p, rule, indent);
            printed = true;
        }
        // True tells the caller to stop. The rule test stands before the && in each condition, so
        // fail runs only for a rule that is broken.
        return !debug;
    };
    if (ks_check_class_rec(p->id, KS_GOB_ID, "KS_PART", static_cast<int>(sizeof(ks_part))) && fail(1))
        return first;
    bool closed = false;
    // The count bounds the walk below, so a ring that runs into a cycle cannot keep it going for
    // ever.
    const long long count = ks::ring_members(p->oshell, &closed);
    ks_shell *s = p->oshell;
    for (long long i = 0; i < count && s; ++i, s = s->next) {
        if (ks_check(s) != 0 && fail(2))
            return first;
        if (s->owner != p && fail(3))
            return first;
    }
    return debug ? (printed ? 100 : 0) : first;
}

int part_check(ks_ob *ob) { return run_check(as_part(ob), false, 0); }
int part_check_debug(ks_ob *ob, int indent) { return run_check(as_part(ob), true, indent); }

ks_ob *part_next(ks_ob *ob) { return as_part(ob)->next; }
ks_ob *part_prev(ks_ob *ob) { return as_part(ob)->prev; }
ks_ob *part_owner(ks_ob *ob) { return as_part(ob)->owner; }

ks_ob *part_index(ks_ob *ob, int i) { return ks::ring_at(as_part(ob)->oshell, i); }

int part_count(ks_ob *ob)
{
    bool closed = false;
    return ks__size_answer(ks::ring_members(as_part(ob)->oshell, &closed));
}

// Compares the counts first, because rings_equal is given one count for both rings. Links and
// owners are not looked at here.
int part_compare(ks_ob *a, ks_ob *b)
{
    ks_part *A = as_part(a), *B = as_part(b);
    const int count = part_count(A);
    if (count != part_count(B))
        return 1;
    return ks::rings_equal(A->oshell, B->oshell, count) ? 0 : 2;
}

// The level falls by one with each step down: level 3 prints the part, its shells at level 2 and
// their faces at level 1. Level 0 prints nothing.
int part_print(ks_ob *ob, int level)
{
    ks_part *p = as_part(ob);
    if (level == 0)
        return 0;
    const int count = part_count(p);
    ks::print_text("part pointer: %p\n", static_cast<void *>(p));
    ks::print_text("->next        %p\n", static_cast<void *>(p->next));
    ks::print_text("->prev        %p\n", static_cast<void *>(p->prev));
    ks::print_text("->owner       %p\n", static_cast<void *>(p->owner));
    ks::print_text("->oshell      %p\n", static_cast<void *>(p->oshell));
    ks::print_text("Part has %d shell(s)\n", count);
    if (level == 1 || !p->oshell)
        return 0;
    int result = 0;
    ks_shell *s = p->oshell;
    // A shell that fails to print turns the answer to -1, but the shells after it are still
    // printed.
    for (int i = 0; i < count && s; ++i, s = s->next)
        if (ks_print(s, level - 1) != 0)
            result = -1;
    return result;
}

int part_write(ks_ob *ob, FILE *stream)
{
    return ks::write_ring(as_part(ob)->oshell, KS_SHELL_ID, stream);
}

// Expects the shell count first and then the shells, which read_ring hangs from oshell with this
// part as owner.
int part_read(FILE *stream, ks_ob *ob)
{
    ks_part *p = as_part(ob);
    // The part must be a ring of one before its body is read, since part_create leaves the links
    // null.
    p->next = p->prev = p;
    int count = 0;
    if (ks_fread_ints(&count, 1, stream) != 1)
        return -1;
    return ks::read_ring(stream, count, KS_SHELL_ID, p, &p->oshell);
}

// Adds up in long long so that large shells cannot overflow an int on the way; ks__size_answer
// turns the sum into the int result. A part without shells counts its record alone.
int part_size(ks_ob *ob)
{
    long long size = static_cast<long long>(sizeof(ks_part));
    // The lambda answers 0, which each_shell takes as success, so no shell is reported as failed.
    each_shell(as_part(ob), [&](ks_shell *s) {
        size += ks_size(s);
        return 0;
    });
    return ks__size_answer(size);
}

int part_display(ks_ob *ob)
{
    ks_part *p = as_part(ob);
    if (!p->oshell)
        return -1;
    return each_shell(p, [](ks_shell *s) { return ks_display(s); }) ? 0 : -1;
}

// There is no stored box to hand out, drop or set, so these three refuse; part_box_get works the
// bounds out afresh on each call instead.
ks_mmbox *part_box(ks_ob *) { return nullptr; }
int part_boxdel(ks_ob *) { return -1; }
int part_box_set(ks_ob *, const double *, const double *) { return -1; }

int part_dim(ks_ob *ob) { return ks_dim(as_part(ob)->oshell); }

int part_box_get(ks_ob *ob, double *min, double *max)
{
    ks_part *p = as_part(ob);
    if (!p->oshell)
        return 0;
    const int d = ks_dim(p->oshell);
    // The local arrays hold three coordinates, so a larger dimension must be turned away before
    // they are filled.
    if (d <= 0 || d > 3)
        return -1;
    double lo[3], hi[3];
    if (ks_box_get(p->oshell, lo, hi) != 0)
        return -1;
    bool closed = false;
    const long long count = ks::ring_members(p->oshell, &closed);
    // The first shell has already seeded lo and hi, so the walk starts at the second with i = 1
    // and does not run for a single shell.
    ks_shell *s = p->oshell->next;
    for (long long i = 1; i < count && s; ++i, s = s->next) {
        double a[3], b[3];
        if (ks_dim(s) != d || ks_box_get(s, a, b) != 0)
            continue;
        // Widens the bounds coordinate by coordinate: bounds 0 to 1 joined with -1 to 0.5 become
        // -1 to 1.
        for (int k = 0; k < d; ++k) {
            if (a[k] < lo[k])
                lo[k] = a[k];
            if (b[k] > hi[k])
                hi[k] = b[k];
        }
    }
    // Either output may be null when the caller wants one corner only; d coordinates are written.
    if (min)
        ks_V_copy(lo, min, d);
    if (max)
        ks_V_copy(hi, max, d);
    return 0;
}

// Like the three maps below, it hands the work to the shells and has no box of its own to update.
// The answer is -1 when a shell fails, and also for a part without shells.
int part_mirror(ks_ob *ob, const double *P, const double *N)
{
    return each_shell(as_part(ob), [&](ks_shell *s) { return ks_mirror(s, P, N); }) ? 0 : -1;
}

int part_transform(ks_ob *ob, double **M)
{
    return each_shell(as_part(ob), [&](ks_shell *s) { return ks_transform(s, M); }) ? 0 : -1;
}

int part_scale(ks_ob *ob, const double *P, double sc)
{
    return each_shell(as_part(ob), [&](ks_shell *s) { return ks_scale(s, P, sc); }) ? 0 : -1;
}

int part_translate(ks_ob *ob, const double *V)
{
    return each_shell(as_part(ob), [&](ks_shell *s) { return ks_translate(s, V); }) ? 0 : -1;
}

// Static storage, because the registry keeps a pointer to this record after registration returns.
ks_class_record g_record;

} // namespace

extern "C" ks_class_record *ks__register_PART_ID(ks_class_record **registry)
{
    // Starting from the parent's record means an operation not assigned below keeps the KS_GOB
    // version.
    ks_class_record r = *ks__base_class_record(KS_GOB_ID);
    r.parent = KS_GOB_ID;
    r.name = "KS_PART";
    r.size = static_cast<int>(sizeof(ks_part));
    r.messages = &messages;
    r.check = part_check;
    r.check_debug = part_check_debug;
    r.compare = part_compare;
    r.copy = part_copy;
    r.create = part_create;
    r.destroy = part_destroy;
    r.print = part_print;
    r.read = part_read;
    r.write = part_write;
    r.next = part_next;
    r.prev = part_prev;
    r.owner = part_owner;
    r.index = part_index;
    r.count = part_count;
    r.size_of = part_size;
    r.display = part_display;
    r.box = part_box;
    r.boxdel = part_boxdel;
    r.box_get = part_box_get;
    r.box_set = part_box_set;
    r.dim = part_dim;
    r.mirror = part_mirror;
    r.scale = part_scale;
    r.transform = part_transform;
    r.translate = part_translate;
    g_record = r;
    registry[KS_PART_ID] = &g_record;
    return &g_record;
}
