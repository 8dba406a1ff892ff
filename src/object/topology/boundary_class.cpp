// Class KS_BOUNDARY: the class record, making, copying and deleting a loop,
// ring access, its parameter-plane box and the maps.  The rules and the
// orientation live in boundary_check.cpp; compare, print and the object-file
// body in boundary_file.cpp.
#include "object/topology/boundary_class.h"

#include "core/hooks.h"
#include "object/curve/curve_record.h"
#include "object/model/cached_box_internal.h"
#include "object/model/class_registration_internal.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/point/box.h"
#include "object/topology/boundary_internal.h"
#include "object/topology/topology_ring_internal.h"

namespace {

using ks::as_bnd;

const ks_class_messages messages = {ks::bnd_check_messages, ks::bnd_compare_messages};

ks_ob *bnd_create()
{
    auto *b = static_cast<ks_boundary *>(ks_al_mem(sizeof(ks_boundary)));
    if (!b)
        return nullptr;
    b->id = KS_BOUNDARY_ID;
    b->next = nullptr;
    b->prev = nullptr;
    b->owner = nullptr;
    b->btype = 0;
    b->te0 = nullptr;
    b->box = nullptr;
    return b;
}

int bnd_destroy(ks_ob **ob)
{
    ks_boundary *b = as_bnd(*ob);
    ks_db_mmbox(&b->box, 2);
    if (b->next == b)
        b->next = nullptr;
    if (b->prev == b)
        b->prev = nullptr;
    if (b->owner && b->owner->ob == b)
        b->owner->ob = b->next;
    if (b->next)
        b->next->prev = b->prev;
    if (b->prev)
        b->prev->next = b->next;
    // Free the members one by one, each counted once even in a broken ring;
    // each trimming edge hands its 3-D curve to its twin as its own delete
    // decides.
    ks::delete_ring(&b->te0);
    ks_dal_mem(ob, sizeof(ks_boundary));
    return 0;
}

ks_ob *bnd_copy(ks_ob *ob)
{
    ks_boundary *src = as_bnd(ob);
    auto *dst = static_cast<ks_boundary *>(ks_create(KS_BOUNDARY_ID));
    if (!dst)
        return nullptr;
    dst->btype = src->btype;
    dst->next = dst->prev = dst;
    ks_ob *gone = dst;
    if (!ks::copy_ring(src->te0, dst, &dst->te0)) {
        ks_delete(&gone);
        return nullptr;
    }
    if (ks_mmbox *box = ks_box(src)) {
        if (ks_box_set(dst, box->min, box->max) != 0) {
            ks_delete(&gone);
            return nullptr;
        }
    }
    return dst;
}

ks_ob *bnd_next(ks_ob *ob) { return as_bnd(ob)->next; }
ks_ob *bnd_prev(ks_ob *ob) { return as_bnd(ob)->prev; }
ks_ob *bnd_owner(ks_ob *ob) { return as_bnd(ob)->owner; }

ks_ob *bnd_index(ks_ob *ob, int i) { return ks::ring_at(as_bnd(ob)->te0, i); }

int bnd_count(ks_ob *ob)
{
    bool closed = false;
    return ks__size_answer(ks::ring_members(as_bnd(ob)->te0, &closed));
}

// Applies op to each trimming edge of a whole ring; the members of a broken
// ring are not reached beyond the break.
template <class Op> int each_te(ks_boundary *b, Op op)
{
    const long long count = ks::ring_length(b->te0);
    ks_tedge *te = b->te0;
    bool failed = count < 0;
    for (long long i = 0; i < count; ++i, te = te->next)
        if (op(te) != 0)
            failed = true;
    return failed ? -1 : 0;
}

int bnd_size(ks_ob *ob)
{
    ks_boundary *b = as_bnd(ob);
    // The box first: making it may give the pedges boxes of their own, which
    // their sizes then count, so a size does not change on asking again.
    ks_box(b);
    long long size = static_cast<long long>(sizeof(ks_boundary));
    each_te(b, [&](ks_tedge *te) {
        size += ks_size(te);
        return 0;
    });
    return ks__size_answer(size + ks_box_size(b->box, 2));
}

int bnd_display(ks_ob *ob)
{
    each_te(as_bnd(ob), [](ks_tedge *te) { return ks_display(te); });
    return 0;
}

// ------------------------------------------------------------------ box

bool box_valid(const ks_mmbox *box)
{
    return box && box->min && box->max && box->max[0] > box->min[0];
}

ks_mmbox *bnd_box(ks_ob *ob)
{
    ks_boundary *b = as_bnd(ob);
    if (box_valid(b->box))
        return b->box;
    if (!b->box) {
        b->box = ks_bld_mmbox(2);
        if (!b->box)
            return nullptr;
    }
    ks::mark_box_stale(b->box);
    bool any = false;
    bool closed = false;
    const long long count = ks::ring_members(b->te0, &closed);
    ks_tedge *te = b->te0;
    for (long long i = 0; i < count; ++i, te = te->next) {
        if (!te->owner)
            te->owner = b;
        const ks_mmbox *pb = te->pedge ? ks_box(te->pedge) : nullptr;
        if (!pb)
            continue;
        if (!any)
            ks_box_copy(pb, b->box, 2);
        else
            ks_box_box_join(b->box, pb, b->box, 2);
        any = true;
    }
    if (!any) {
        ks::mark_box_stale(b->box);
        return nullptr;
    }
    double dom[4];
    if (b->owner && b->owner->srf && ks_domain(b->owner->srf, dom) == 0) {
        for (int i = 0; i < 2; ++i) {
            if (b->box->min[i] < dom[i])
                b->box->min[i] = dom[i];
            if (b->box->max[i] > dom[i + 2])
                b->box->max[i] = dom[i + 2];
        }
    }
    return b->box;
}

int bnd_boxdel(ks_ob *ob)
{
    ks::mark_box_stale(as_bnd(ob)->box);
    return 0;
}

int bnd_box_get(ks_ob *ob, double *min, double *max) { return ks::copy_box_out(ob, 2, min, max); }

int bnd_box_set(ks_ob *ob, const double *min, const double *max)
{
    return ks::copy_box_in(&as_bnd(ob)->box, 2, min, max);
}

int bnd_dim(ks_ob *ob)
{
    ks_boundary *b = as_bnd(ob);
    return b->owner ? ks_dim(b->owner) : ks_dim(b->te0);
}

// The maps reach the trimming edges' own 3-D edges; the pedges and the
// cached parameter box do not change.
int bnd_mirror(ks_ob *ob, const double *P, const double *N)
{
    return each_te(as_bnd(ob), [&](ks_tedge *te) { return ks_mirror(te, P, N); });
}
int bnd_scale(ks_ob *ob, const double *P, double s)
{
    return each_te(as_bnd(ob), [&](ks_tedge *te) { return ks_scale(te, P, s); });
}
int bnd_transform(ks_ob *ob, double **M)
{
    return each_te(as_bnd(ob), [&](ks_tedge *te) { return ks_transform(te, M); });
}
int bnd_translate(ks_ob *ob, const double *V)
{
    return each_te(as_bnd(ob), [&](ks_tedge *te) { return ks_translate(te, V); });
}

ks_class_record g_record;

} // namespace

extern "C" ks_class_record *ks__register_BOUNDARY_ID(ks_class_record **registry)
{
    ks_class_record r = *ks__base_class_record(KS_GOB_ID);
    r.parent = KS_GOB_ID;
    r.name = "KS_BOUNDARY";
    r.size = static_cast<int>(sizeof(ks_boundary));
    r.messages = &messages;
    r.check = ks::bnd_check;
    r.check_debug = ks::bnd_check_debug;
    r.compare = ks::bnd_compare;
    r.copy = bnd_copy;
    r.create = bnd_create;
    r.destroy = bnd_destroy;
    r.print = ks::bnd_print;
    r.read = ks::bnd_read;
    r.write = ks::bnd_write;
    r.next = bnd_next;
    r.prev = bnd_prev;
    r.owner = bnd_owner;
    r.index = bnd_index;
    r.count = bnd_count;
    r.size_of = bnd_size;
    r.display = bnd_display;
    r.box = bnd_box;
    r.boxdel = bnd_boxdel;
    r.box_get = bnd_box_get;
    r.box_set = bnd_box_set;
    r.dim = bnd_dim;
    r.mirror = bnd_mirror;
    r.scale = bnd_scale;
    r.transform = bnd_transform;
    r.translate = bnd_translate;
    g_record = r;
    registry[KS_BOUNDARY_ID] = &g_record;
    return &g_record;
}
