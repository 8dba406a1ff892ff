// Class KS_ASSEMBLY: a ring of parts with a 3-D box made from the boxes of
// the parts' first shells.
#include "object/topology/assembly_class.h"

#include <climits>

#include "object/model/finite_internal.h"
#include "core/hooks.h"
#include "object/model/messages.h"
#include "object/file/print_internal.h"
#include "object/file/file_io.h"
#include "object/file/object_file.h"
#include "object/model/cached_box_internal.h"
#include "object/model/class_registration_internal.h"
#include "object/model/generic.h"
#include "object/point/box.h"
#include "object/topology/shell_internal.h"

namespace {

using ks::as_assy;

// Rule numbers index this table: run_check reports 1 to 3, so the order here and the numbers
// passed to fail must change together, as must the count quoted in entry 0.
const char *const check_messages[] = {
    "0: 3 (number of valid KS_ASSEMBLY ks_check() messages)",
    "1: The KS_ASSEMBLY object class record is corrupt.",
    "2: The KS_ASSEMBLY contains a bad part.",
    "3: The KS_ASSEMBLY has a bad bounding box.",
};

const char *const compare_messages[] = {
    "0: 3 (number of valid KS_ASSEMBLY ks_compare() messages)",
    "1: The KS_ASSEMBLYs have different numbers of parts",
    "2: The KS_ASSEMBLYs have different parts",
    "3: The KS_ASSEMBLYs have different bounding boxes.",
};

const ks_class_messages messages = {check_messages, compare_messages};

// Applies op to each part of the ring from part0; false when there is no
// part, one failed or the ring is broken (a null link).
template <class Op> bool each_part(ks_assembly *a, Op op) { return ks::ring_all(a->part0, op); }

ks_ob *assy_create()
{
    auto *a = static_cast<ks_assembly *>(ks_al_mem(sizeof(ks_assembly)));
    if (!a)
        return nullptr;
    a->id = KS_ASSEMBLY_ID;
    // A null ring and a null box are the empty state that the other methods test for, so both must
    // be set before the record is handed out.
    a->part0 = nullptr;
    a->box = nullptr;
    return a;
}

// The parts belong to the assembly and are deleted with it. The ring and the box go first because
// their pointers live in the record freed last.
int assy_destroy(ks_ob **ob)
{
    ks_assembly *a = as_assy(*ob);
    ks::delete_ring(&a->part0);
    ks_db_mmbox(&a->box, 3);
    ks_dal_mem(ob, sizeof(ks_assembly));
    return 0;
}

// Slot 18: the stored box while it holds one, else filled again from the
// parts' first shells.  Null when there is nothing to make it from: an
// emptied box is not handed out as a box.
ks_mmbox *assy_box(ks_ob *ob)
{
    ks_assembly *a = as_assy(ob);
    // Only the x extent is tested, and strictly. A box flat in x, say min[0] = max[0] = 2, fails
    // here and is refilled on every call, yet the looser test at the end still returns it.
    if (a->box && a->box->max[0] > a->box->min[0])
        return a->box;
    if (!a->box) {
        a->box = ks_bld_mmbox(3);
        if (!a->box)
            return nullptr;
    }
    // Emptying comes before filling, so old limits cannot survive into the new box or pass the
    // final test when the parts give nothing.
    ks::mark_box_stale(a->box);
    ks_set_box_assy(a);
    return a->box->min[0] <= a->box->max[0] ? a->box : nullptr;
}

// Copies through ks_create, so a half-built copy can be undone with ks_delete at any failing step.
// Asking assy_box for the source's box may fill the source's own cache; a source without a box is
// still copied.
ks_ob *assy_copy(ks_ob *ob)
{
    ks_assembly *src = as_assy(ob);
    auto *dst = static_cast<ks_assembly *>(ks_create(KS_ASSEMBLY_ID));
    if (!dst)
        return nullptr;
    ks_ob *gone = dst;
    if (const ks_mmbox *box = assy_box(src)) {
        if (ks_box_set(dst, box->min, box->max) != 0) {
            ks_delete(&gone);
            return nullptr;
        }
    }
    if (!ks::copy_ring(src->part0, dst, &dst->part0)) {
        ks_delete(&gone);
        return nullptr;
    }
    return dst;
}

// The closed flag is ignored, so a broken ring is not reported here; the count is then of the
// members that could be reached.
int assy_count(ks_ob *ob)
{
    bool closed = false;
    return ks__size_answer(ks::ring_members(as_assy(ob)->part0, &closed));
}

// One walk serves both checks. fail returns true to stop: the plain check ends at the first broken
// rule and returns its number, while the debug check prints each one, goes on and returns 100 if
// anything was printed. With a bad part and a bad box, the plain check gives 2; the debug check
// prints 2 and 3 and gives 100.
int run_check(ks_assembly *a, bool debug, int indent)
{
    bool printed = false;
    int first = 0;
    auto fail = [&](int rule) {
        if (!first)
            first = rule;
        if (debug) {
            ks_print_message(a, rule, indent);
            printed = true;
        }
        return !debug;
    };
    if (ks_check_class_rec(a->id, KS_GOB_ID, "KS_ASSEMBLY", static_cast<int>(sizeof(ks_assembly))) &&
        fail(1))
        return first;
    const int count = assy_count(a);
    ks_part *p = a->part0;
    // Both limits are needed: the count ends the walk of a closed ring, which never reaches null,
    // and the null test ends that of a broken one.
    for (int i = 0; i < count && p; ++i, p = p->next)
        if (ks_check(p) != 0 && fail(2))
            return first;
    if (ks_box_check(ks_box(a), 3) != 0 && fail(3))
        return first;
    return debug ? (printed ? 100 : 0) : first;
}

int assy_check(ks_ob *ob) { return run_check(as_assy(ob), false, 0); }
int assy_check_debug(ks_ob *ob, int indent) { return run_check(as_assy(ob), true, indent); }

// The counts must agree before the rings are compared, since rings_equal gets a single count for
// both.
int assy_compare(ks_ob *a, ks_ob *b)
{
    ks_assembly *A = as_assy(a), *B = as_assy(b);
    const int count = assy_count(A);
    if (count != assy_count(B))
        return 1;
    return ks::rings_equal(A->part0, B->part0, count) ? 0 : 2;
}

// Level 0 prints nothing, level 1 the record's own fields, and higher levels add the box and the
// parts, each part at one level less. A part that fails to print makes the result -1 but does not
// stop the rest.
int assy_print(ks_ob *ob, int level)
{
    ks_assembly *a = as_assy(ob);
    if (level == 0)
        return 0;
    ks::print_text("assembly pointer: %p\n", static_cast<void *>(a));
    ks::print_text("->part0           %p\n", static_cast<void *>(a->part0));
    ks::print_text("->box             %p\n", static_cast<void *>(a->box));
    if (level == 1)
        return 0;
    if (a->box)
        ks_box_print(a->box, 3);
    const int count = assy_count(a);
    ks::print_text("Assembly has %d parts.\n", count);
    int result = 0;
    ks_part *p = a->part0;
    for (int i = 0; i < count && p; ++i, p = p->next)
        if (ks_print(p, level - 1) != 0)
            result = -1;
    return result;
}

int assy_write(ks_ob *ob, FILE *stream)
{
    ks_assembly *a = as_assy(ob);
    // The box is checked first, so that a box the reader would refuse
    // stops the record before its first byte.
    if (!ks::box_storable(a->box, 3) || ks::write_ring(a->part0, KS_PART_ID, stream) != 0)
        return -1;
    return ks_box_write(a->box, 3, stream) == 0 ? 0 : -1;
}

// Reads in the order assy_write stores: the parts, led by their count, then the box. A negative
// count is refused before any part is read.
int assy_read(FILE *stream, ks_ob *ob)
{
    ks_assembly *a = as_assy(ob);
    int count = 0;
    if (ks_fread_ints(&count, 1, stream) != 1 || count < 0 ||
        ks::read_ring(stream, count, KS_PART_ID, a, &a->part0) != 0)
        return -1;
    return ks_box_read_dim(stream, 3, &a->box);
}

// Fills the next, prev and owner slots alike: an assembly answers null to all three.
ks_ob *assy_null(ks_ob *) { return nullptr; }

ks_ob *assy_index(ks_ob *ob, int i) { return ks::ring_at(as_assy(ob)->part0, i); }

int assy_size(ks_ob *ob)
{
    ks_assembly *a = as_assy(ob);
    long long size = static_cast<long long>(sizeof(ks_assembly));
    // The lambda returns 0 to count as success, so the walk goes on. The sum stays in long long
    // until ks__size_answer turns it into the int result.
    each_part(a, [&](ks_part *p) {
        size += ks_size(p);
        return 0;
    });
    return ks__size_answer(size + ks_box_size(ks_box(a), 3));
}

int assy_display(ks_ob *ob)
{
    ks_assembly *a = as_assy(ob);
    if (!a->part0)
        return -1;
    return each_part(a, [](ks_part *p) { return ks_display(p); }) ? 0 : -1;
}

// The box record stays allocated; assy_box refills it on the next request.
int assy_boxdel(ks_ob *ob)
{
    ks::mark_box_stale(as_assy(ob)->box);
    return 0;
}

int assy_box_get(ks_ob *ob, double *min, double *max) { return ks::copy_box_out(ob, 3, min, max); }

int assy_box_set(ks_ob *ob, const double *min, const double *max)
{
    return ks::copy_box_in(&as_assy(ob)->box, 3, min, max);
}

int assy_dim(ks_ob *) { return 3; }

// An assembly without parts gives -1, as each_part is false for an empty ring; the other maps do
// the same. The box is marked stale even after a failure, because some parts may already have
// moved.
int assy_mirror(ks_ob *ob, const double *P, const double *N)
{
    ks_assembly *a = as_assy(ob);
    const bool ok = each_part(a, [&](ks_part *p) { return ks_mirror(p, P, N); });
    ks::mark_box_stale(a->box);
    return ok ? 0 : -1;
}

int assy_transform(ks_ob *ob, double **M)
{
    ks_assembly *a = as_assy(ob);
    const bool ok = each_part(a, [&](ks_part *p) { return ks_transform(p, M); });
    // A general map can turn the parts, and the limits of a turned shape do not follow from its
    // old box, so the box is made again from the parts.
    ks::mark_box_stale(a->box);
    return ok ? 0 : -1;
}

int assy_scale(ks_ob *ob, const double *P, double sc)
{
    ks_assembly *a = as_assy(ob);
    const bool ok = each_part(a, [&](ks_part *p) { return ks_scale(p, P, sc); });
    if (a->box)
        ks_tr_box_scl(a->box, P, sc, 3);
    return ok ? 0 : -1;
}

int assy_translate(ks_ob *ob, const double *V)
{
    ks_assembly *a = as_assy(ob);
    const bool ok = each_part(a, [&](ks_part *p) { return ks_translate(p, V); });
    // A shift keeps the box aligned with the axes, so the cached one is moved along instead of
    // being remade: x limits 0 and 2 with V[0] = 1 become 1 and 3.
    if (a->box)
        ks_tr_box_trn(a->box, V, 3);
    return ok ? 0 : -1;
}

ks_class_record g_record;

} // namespace

extern "C" ks_class_record *ks__register_ASSEMBLY_ID(ks_class_record **registry)
{
    // Starting from the parent's record lets every slot not assigned below keep the KS_GOB entry.
    ks_class_record r = *ks__base_class_record(KS_GOB_ID);
    r.parent = KS_GOB_ID;
    r.name = "KS_ASSEMBLY";
    r.size = static_cast<int>(sizeof(ks_assembly));
    r.messages = &messages;
    r.check = assy_check;
    r.check_debug = assy_check_debug;
    r.compare = assy_compare;
    r.copy = assy_copy;
    r.create = assy_create;
    r.destroy = assy_destroy;
    r.print = assy_print;
    r.read = assy_read;
    r.write = assy_write;
    r.next = assy_null;
    r.prev = assy_null;
    r.owner = assy_null;
    r.index = assy_index;
    r.count = assy_count;
    r.size_of = assy_size;
    r.display = assy_display;
    r.box = assy_box;
    r.boxdel = assy_boxdel;
    r.box_get = assy_box_get;
    r.box_set = assy_box_set;
    r.dim = assy_dim;
    r.mirror = assy_mirror;
    r.scale = assy_scale;
    r.transform = assy_transform;
    r.translate = assy_translate;
    g_record = r;
    // The registry keeps this address, so the record must be the static g_record and not the local
    // r.
    registry[KS_ASSEMBLY_ID] = &g_record;
    return &g_record;
}
