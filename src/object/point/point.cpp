// Class KS_POINT.
#include "object/point/point.h"

#include <cstddef>

#include "numerics/transform.h"
#include "numerics/vector.h"
#include "object/point/box.h"
#include "object/model/check_rules_internal.h"
#include "object/model/class_registration_internal.h"
#include "object/file/file_io.h"
#include "object/model/finite_internal.h"
#include "object/model/generic.h"
#include "core/hooks.h"
#include "object/file/print_internal.h"
#include "core/tolerance_predicates.h"

namespace {

// Entry i is the text for rule i of run_check, so the numbers passed to r.fail must stay in step
// with this table.
const char *const check_msgs[] = {
    "0: 5 (number of valid KS_POINT ks_check() messages)",
    "1: The KS_POINT object class record is corrupt.",
    "2: ->dim < 0",
    "3: ->dim > 0 but ->array is NULL",
    "4: ->dim equals 0, but ->array is not NULL",
    "5: ->box is incorrectly set",
};

const char *const compare_msgs[] = {
    "0: 5 (number of valid KS_POINT ks_compare() messages)",
    "1: Different dimensions.",
    "2: First point has a NULL ->array pointer.",
    "3: Second point has a NULL ->array pointer.",
    "4: Points have different values.",
    "5: Bounding boxes have different values",
};

const ks_class_messages messages = {check_msgs, compare_msgs};

// The registry keeps a pointer to this record, so it has static storage; registering again
// overwrites it in place.
ks_class_record g_record;

// Transform keeps this many coordinates on the stack; more are allocated.
constexpr int kStackCoords = 10;

// An unchecked cast: the caller must already know that the object is a KS_POINT.
ks_point *pt(ks_ob *ob) { return static_cast<ks_point *>(ob); }

// Guards the geometric operations, which answer -1 or null for a point of no coordinates instead
// of treating it as a harmless no-op.
bool has_coords(const ks_point *p) { return p->dim > 0 && p->array; }

// Frees the box record only: its corners are the point's own coordinates.
void free_box_record(ks_point *p)
{
    if (p->box) {
        // ks_db_mmbox would not do here: it frees min and max, which are both the point's array.
        // The local void pointer provides the address type ks_dal_mem takes, so p->box has to be
        // cleared separately.
        void *box = p->box;
        ks_dal_mem(&box, sizeof(ks_mmbox));
        p->box = nullptr;
    }
}

// ------------------------------------------------------------- operations

// Tests every check rule in order, whatever failed before.
int run_check(ks_point *p, bool debug, int indent)
{
    ks::rule_report r(p, debug, indent);
    if (ks_check_class_rec(ks_id_object(p), KS_GOB_ID, "KS_POINT", sizeof(ks_point)))
        r.fail(1);
    if (p->dim < 0)
        r.fail(2);
    if (p->dim > 0 && !p->array)
        r.fail(3);
    if (p->dim == 0 && p->array)
        r.fail(4);
    // A missing box passes, since boxes are made on demand. For one made by box(), min and max are
    // the same array, so min[i] > max[i] cannot occur.
    if (ks_box_check(p->box, p->dim))
        r.fail(5);
    return r.result();
}

int check(ks_ob *ob) { return run_check(pt(ob), false, 0); }
int check_debug(ks_ob *ob, int indent) { return run_check(pt(ob), true, indent); }

int compare(ks_ob *a, ks_ob *b)
{
    // Dimensions are compared first, so that one length is valid for both arrays in the final
    // test. Two points of positive dimension that both lack arrays give 2, not 0.
    const ks_point *p = pt(a), *q = pt(b);
    if (p->dim != q->dim)
        return 1;
    if (p->dim <= 0)
        return 0;
    if (!p->array)
        return 2;
    if (!q->array)
        return 3;
    return ks_q_V_equal(p->array, q->array, p->dim) ? 0 : 4;
}

ks_ob *create()
{
    auto *p = static_cast<ks_point *>(ks_al_mem(sizeof(ks_point)));
    if (!p)
        return nullptr;
    *p = ks_point{KS_POINT_ID, 0, nullptr, nullptr};
    return p;
}

// The record is released last because the array pointer and its length are read from it.
int destroy(ks_ob **ob)
{
    ks_point *p = pt(*ob);
    free_box_record(p);
    ks_dal_dbl(&p->array, p->dim);
    ks_dal_mem(ob, sizeof(ks_point));
    return 0;
}

// Makes the box record on first request and points both corners at the coordinates: the point (3,
// 4) has min = max = (3, 4). Later moves need no box update, but writing through either corner
// would move the point.
ks_mmbox *box(ks_ob *ob)
{
    ks_point *p = pt(ob);
    if (!has_coords(p))
        return nullptr;
    if (!p->box) {
        p->box = static_cast<ks_mmbox *>(ks_al_mem(sizeof(ks_mmbox)));
        if (!p->box)
            return nullptr;
    }
    // Re-pointed on every request, so the box follows an exchanged array.
    p->box->min = p->array;
    p->box->max = p->array;
    return p->box;
}

// Copies the coordinates into a new array, so the two points share no storage. A malformed source,
// with negative dim or positive dim and no array, gives null.
ks_ob *copy(ks_ob *ob)
{
    const ks_point *src = pt(ob);
    if (src->dim < 0 || (src->dim > 0 && !src->array))
        return nullptr;
    ks_point *p = pt(create());
    if (!p)
        return nullptr;
    if (src->dim > 0) {
        p->array = ks_al_dbl(src->dim);
        if (!p->array) {
            ks_ob *dead = p;
            destroy(&dead);
            return nullptr;
        }
        // Must be set before box(p) below, which returns null while dim is 0, and before destroy,
        // which passes it as the array's length.
        p->dim = src->dim;
        ks_V_copy(src->array, p->array, src->dim);
        // The source's box record is not duplicated, as its corners refer to the source's array;
        // box(p) makes one over the new array.
        if (src->box && !box(p)) {
            ks_ob *dead = p;
            destroy(&dead);
            return nullptr;
        }
    }
    return p;
}

int print(ks_ob *ob, int level)
{
    const ks_point *p = pt(ob);
    if (level == 0)
        return 0;
    ks::print_text("point pointer: %p\n", static_cast<const void *>(p));
    ks::print_text("->dim          %d\n", p->dim);
    ks::print_text("->array        %p\n", static_cast<const void *>(p->array));
    ks::print_text("->box          %p\n", static_cast<const void *>(p->box));
    if (level < 2)
        return 0;
    // Uses the stored box and does not call box(), so printing never creates one.
    if (p->box)
        ks_box_print(p->box, p->dim);
    if (has_coords(p)) {
        ks_prstr("(");
        for (int i = 0; i < p->dim; ++i)
            ks::print_text(" %g", p->array[i]);
        ks_prstr(" )\n");
    }
    return 0;
}

int write(ks_ob *ob, FILE *stream)
{
    const ks_point *p = pt(ob);
    // What the reader refuses is not written: checked before the first byte.
    if (p->dim < 0 || p->dim > KS_POINT_MAX_READ_DIM || (p->dim > 0 && !p->array) ||
        !ks::all_finite(p->array, p->dim))
        return -1;
    if (ks_fwrite_ints(&p->dim, 1, stream) != 1)
        return -1;
    // A point of no coordinates is its dim alone; no box flag follows, and read stops at the same
    // place.
    if (p->dim == 0)
        return 0;
    // Only the presence of a box is stored, because its corners repeat the coordinates. The point
    // (3, 4) with a box is written as 2, 3, 4, 1.
    const int flag = p->box ? 1 : 0;
    if (ks_fwrite_doubles(p->array, p->dim, stream) != p->dim ||
        ks_fwrite_ints(&flag, 1, stream) != 1)
        return -1;
    return 0;
}

// Expects a newly created point: its fields are overwritten without freeing what they held. They
// stay untouched until the coordinates and the flag have been read and accepted.
int read(FILE *stream, ks_ob *ob)
{
    ks_point *p = pt(ob);
    int dim = 0;
    if (ks_fread_ints(&dim, 1, stream) != 1)
        return -1;
    // The count comes from the file: bound it before it sizes an allocation.
    if (dim < 0 || dim > KS_POINT_MAX_READ_DIM)
        return -1;
    if (dim == 0)
        return 0;
    double *array = ks_al_dbl(dim);
    if (!array)
        return -1;
    int flag = -1;
    // The order matters: values are tested only after their read succeeded, and the flag is read
    // only after all coordinates proved finite.
    if (ks_fread_doubles(array, dim, stream) != dim || !ks::all_finite(array, dim) ||
        ks_fread_ints(&flag, 1, stream) != 1 || (flag != 0 && flag != 1)) {
        ks_dal_dbl(&array, dim);
        return -1;
    }
    // From here the point owns the array, so a later failure must not free it locally as the
    // branch above does.
    p->dim = dim;
    p->array = array;
    // A failure here leaves a consistent point for ks_read to delete.
    if (flag == 1 && !box(p))
        return -1;
    return 0;
}

// Serves as next, prev and owner: a free-standing point belongs to no chain.
ks_ob *null_link(ks_ob *) { return nullptr; }
ks_ob *null_index(ks_ob *, int) { return nullptr; }

int count(ks_ob *ob) { return pt(ob)->dim; }

// Counts the box as its record only, since its corners are the array already counted. Three
// coordinates with a box give the point record, 24 bytes of doubles and one box record.
int size_of(ks_ob *ob)
{
    const ks_point *p = pt(ob);
    long bytes = static_cast<long>(sizeof(ks_point));
    if (has_coords(p))
        bytes += static_cast<long>(sizeof(double)) * p->dim;
    if (p->box)
        bytes += static_cast<long>(sizeof(ks_mmbox));
    return bytes;
}

// A point has no display hook of its own.
int display(ks_ob *) { return -1; }

// Nothing can go stale, because the corners are the live coordinates.
int boxdel(ks_ob *) { return 0; }

// Either output may be null to skip it. The coordinates are copied directly, so no box record is
// made.
int box_get(ks_ob *ob, double *min, double *max)
{
    const ks_point *p = pt(ob);
    if (!has_coords(p))
        return -1;
    if (min)
        ks_V_copy(p->array, min, p->dim);
    if (max)
        ks_V_copy(p->array, max, p->dim);
    return 0;
}

// Refused: the corners are the coordinates, so a point's box cannot be set apart from the point.
int box_set(ks_ob *, const double *, const double *) { return -1; }

int dim(ks_ob *ob) { return pt(ob)->dim; }

int mirror(ks_ob *ob, const double *P, const double *N)
{
    ks_point *p = pt(ob);
    if (!has_coords(p))
        return -1;
    // d is the signed distance from the point to the plane along N, and moving by 2d along N lands
    // on the mirror image. With P = (0, 0) and N = (1, 0), the point (3, 4) has d = -3 and goes to
    // (-3, 4). N must be a unit vector, or the shift is scaled by its squared length.
    const double d = ks_v_difdot(P, p->array, N, p->dim);
    ks_V_peq(2.0 * d, N, p->array, p->dim);
    return 0;
}

int scale(ks_ob *ob, const double *P, double s)
{
    ks_point *p = pt(ob);
    if (!has_coords(p))
        return -1;
    // Each coordinate depends only on itself, so this works in place. About P = (1, 1) with s = 2,
    // the point (3, 4) becomes (5, 7).
    for (int i = 0; i < p->dim; ++i)
        p->array[i] = s * (p->array[i] - P[i]) + P[i];
    return 0;
}

int transform(ks_ob *ob, double **H)
{
    ks_point *p = pt(ob);
    if (!has_coords(p))
        return -1;
    // ks_H_apply must not write over its input: map a copy into the array.
    double stack[kStackCoords];
    // Up to kStackCoords coordinates need no allocation; the comparison of x with stack below
    // decides whether there is anything to free.
    double *x = p->dim <= kStackCoords ? stack : ks_al_dbl(p->dim);
    if (!x)
        return -1;
    ks_V_copy(p->array, x, p->dim);
    const int result = ks_H_apply(H, x, p->array, p->dim, p->dim);
    if (x != stack)
        ks_dal_dbl(&x, p->dim);
    return result;
}

// The sum is written back into the same array, so an existing box moves along.
int translate(ks_ob *ob, const double *V)
{
    ks_point *p = pt(ob);
    if (!has_coords(p))
        return -1;
    ks_V_ApB(p->array, V, p->array, p->dim);
    return 0;
}

} // namespace

extern "C" {

ks_point *ks_bld_pt(int dim, double *array)
{
    // An array needs coordinates to hold; without one a negative dim is a
    // point of no coordinates.
    if (array && dim <= 0)
        return nullptr;
    // Reached with a negative dim only when array is null.
    if (dim < 0)
        dim = 0;
    ks_point *p = pt(ks_create(KS_POINT_ID));
    if (!p)
        return nullptr;
    if (dim > 0 && !array) {
        array = ks_al_dbl(dim);
        if (!array) {
            // The new point still has dim 0 and no array here, so deleting it releases no
            // coordinates.
            ks_ob *dead = p;
            ks_delete(&dead);
            return nullptr;
        }
        ks_V_zero(array, dim);
    }
    // Ownership passes only here, after the last step that can fail, so on a null result the
    // caller's array is untouched.
    p->dim = dim;
    p->array = array;
    return p;
}

ks_class_record *ks__register_POINT_ID(ks_class_record **registry)
{
    // Starts from a copy of the base class record, so any operation not assigned below keeps the
    // KS_GOB entry.
    ks_class_record r = *ks__base_class_record(KS_GOB_ID);
    r.parent = KS_GOB_ID;
    r.name = "KS_POINT";
    r.size = sizeof(ks_point);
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
    r.next = null_link;
    r.prev = null_link;
    r.owner = null_link;
    r.index = null_index;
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
    // The registry must not be null and must have a slot at KS_POINT_ID.
    registry[KS_POINT_ID] = &g_record;
    return &g_record;
}

} // extern "C"
