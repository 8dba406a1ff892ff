// Class KS_SHELL: the class record, making, copying and deleting a shell,
// ring access, the box and the maps.  The rules, compare and print live in
// shell_check.cpp; the object-file body in shell_file.cpp.
#include "object/topology/shell_class.h"

#include "numerics/vector.h"
#include "core/hooks.h"
#include "object/model/cached_box_internal.h"
#include "object/model/class_registration_internal.h"
#include "object/model/generic.h"
#include "object/point/box.h"
#include "object/topology/shell_internal.h"
#include "object/model/layer_operations.h"

namespace {

using ks::as_shell;

// Both tables live in shell_check.cpp beside the functions whose answers index them.
const ks_class_messages messages = {ks::shell_check_messages, ks::shell_compare_messages};

// Sets each pointer to null, so that shell_destroy can take a shell that was never filled. The
// outer flag starts at 0, the value for a shell with unpaired edges.
ks_ob *shell_create()
{
    auto *s = static_cast<ks_shell *>(ks_al_mem(sizeof(ks_shell)));
    if (!s)
        return nullptr;
    s->id = KS_SHELL_ID;
    s->next = s->prev = nullptr;
    s->owner = nullptr;
    s->outer = 0;
    s->face0 = nullptr;
    s->box = nullptr;
    return s;
}

// Frees the box, unlinks the shell from its ring and its part, then deletes the faces and the
// record. The box and the faces belong to the shell and go with it.
int shell_destroy(ks_ob **ob)
{
    ks_shell *s = as_shell(*ob);
    ks_db_mmbox(&s->box, 3);
    // A shell standing alone or with a missing link is handled here, each neighbour being tested
    // before it is touched. The other branch can rely on two real neighbours.
    if (s->next == s || !s->next || !s->prev) {
        // The part's first shell moves on to the next one, or to null when there is no other.
        if (s->owner && s->owner->oshell == s)
            s->owner->oshell = s->next != s ? s->next : nullptr;
        if (s->next && s->next != s)
            s->next->prev = s->prev;
        if (s->prev && s->prev != s)
            s->prev->next = s->next;
    } else {
        // In a ring A, B, C, deleting B joins A and C; in a ring of two, the shell that stays ends
        // up linked to itself.
        s->prev->next = s->next;
        s->next->prev = s->prev;
        if (s->owner && s->owner->oshell == s)
            s->owner->oshell = s->next;
    }
    s->next = s->prev = nullptr;
    ks::delete_ring(&s->face0);
    ks_dal_mem(ob, sizeof(ks_shell));
    return 0;
}

// The copying is done by the layer operations table, not by a ring copy as in part_copy.
ks_ob *shell_copy(ks_ob *ob) { return ks__layer_operations()->ks_sh_copy(as_shell(ob)); }

ks_ob *shell_next(ks_ob *ob) { return as_shell(ob)->next; }
ks_ob *shell_prev(ks_ob *ob) { return as_shell(ob)->prev; }
ks_ob *shell_owner(ks_ob *ob) { return as_shell(ob)->owner; }

ks_ob *shell_index(ks_ob *ob, int i) { return ks::ring_at(as_shell(ob)->face0, i); }

int shell_count(ks_ob *ob)
{
    bool closed = false;
    return ks__size_answer(ks::ring_members(as_shell(ob)->face0, &closed));
}

// Applies op to each face of the ring from face0; false when one failed or
// the ring is broken (a null link).
template <class Op> bool each_face(ks_shell *s, Op op) { return ks::ring_all(s->face0, op); }

int shell_size(ks_ob *ob)
{
    ks_shell *s = as_shell(ob);
    long long size = static_cast<long long>(sizeof(ks_shell));
    // The sum is kept in long long and includes the box, which is stored outside the record.
    each_face(s, [&](ks_face *f) {
        size += ks_size(f);
        return 0;
    });
    return ks__size_answer(size + ks_box_size(s->box, 3));
}

int shell_display(ks_ob *ob)
{
    ks_shell *s = as_shell(ob);
    if (!s->face0)
        return -1;
    return each_face(s, [](ks_face *f) { return ks_display(f); }) ? 0 : -1;
}

int shell_dim(ks_ob *ob)
{
    ks_shell *s = as_shell(ob);
    // The first face speaks for the whole shell; without faces the dimension is -1, which
    // box_coords turns into 0.
    return s->face0 ? ks_dim(s->face0) : -1;
}

// Coordinates the box arrays hold for the shell's dimension (they are
// always made in 3-D); 0 when the shell has no usable dimension.
int box_coords(ks_shell *s)
{
    const int d = shell_dim(s);
    return d > 0 && d <= 3 ? d : 0;
}

// ------------------------------------------------------------------ box

ks_mmbox *shell_box(ks_ob *ob)
{
    ks_shell *s = as_shell(ob);
    // A box whose min[0] does not exceed its max[0] is current and is returned as stored.
    // Otherwise it is rebuilt from the faces, reusing the box already allocated.
    if (s->box && s->box->min[0] <= s->box->max[0])
        return s->box;
    if (!s->face0)
        return nullptr;
    if (!s->box) {
        s->box = ks_bld_mmbox(3);
        if (!s->box)
            return nullptr;
    }
    // Every face must give its box: a shell box that left one out would be
    // too small.
    bool first = true;
    bool closed = false;
    const long long count = ks::ring_members(s->face0, &closed);
    ks_face *f = s->face0;
    for (long long i = 0; i < count && f; ++i, f = f->next) {
        const ks_mmbox *fb = ks_box(f);
        if (!fb) {
            // The joins made so far cover only some of the faces, so the box is marked stale to
            // keep the next call from returning it as current.
            ks::mark_box_stale(s->box);
            return nullptr;
        }
        // The first face overwrites the box instead of joining it, so old bounds cannot widen the
        // new ones.
        if (first)
            ks_box_copy(fb, s->box, 3);
        else
            ks_box_box_join(s->box, fb, s->box, 3);
        first = false;
    }
    return s->box;
}

// Keeps the allocation and only marks the box, so the next shell_box call rebuilds it in place.
int shell_boxdel(ks_ob *ob)
{
    ks::mark_box_stale(as_shell(ob)->box);
    return 0;
}

int shell_box_get(ks_ob *ob, double *min, double *max)
{
    const int d = box_coords(as_shell(ob));
    if (d == 0)
        return -1;
    return ks::copy_box_out(ob, d, min, max);
}

int shell_box_set(ks_ob *ob, const double *min, const double *max)
{
    ks_shell *s = as_shell(ob);
    const int d = box_coords(s);
    if (d == 0)
        return -1;
    // The box is made on first use, with three coordinates even when only d of them are set below.
    if (!s->box) {
        s->box = ks_bld_mmbox(3);
        if (!s->box)
            return -1;
    }
    // A null corner leaves that side of the box as it was.
    if (min)
        ks_V_copy(min, s->box->min, d);
    if (max)
        ks_V_copy(max, s->box->max, d);
    return 0;
}

int shell_mirror(ks_ob *ob, const double *P, const double *N)
{
    ks_shell *s = as_shell(ob);
    const bool ok = each_face(s, [&](ks_face *f) { return ks_mirror(f, P, N); });
    // Marked stale even if a face failed, since other faces may already have been mirrored. The
    // next request rebuilds the box from the faces.
    ks::mark_box_stale(s->box);
    return ok ? 0 : -1;
}

int shell_transform(ks_ob *ob, double **M)
{
    ks_shell *s = as_shell(ob);
    const bool ok = each_face(s, [&](ks_face *f) { return ks_transform(f, M); });
    // A general matrix may turn the faces, and a turned box no longer lies along the axes, so the
    // bounds are taken from the faces again.
    ks::mark_box_stale(s->box);
    return ok ? 0 : -1;
}

int shell_scale(ks_ob *ob, const double *P, double sc)
{
    ks_shell *s = as_shell(ob);
    const bool ok = each_face(s, [&](ks_face *f) { return ks_scale(f, P, sc); });
    // Scaling about a point keeps a box parallel to the axes, so the stored one is scaled along
    // with the faces without a rebuild.
    if (s->box)
        ks_tr_box_scl(s->box, P, sc, 3);
    return ok ? 0 : -1;
}

int shell_translate(ks_ob *ob, const double *V)
{
    ks_shell *s = as_shell(ob);
    const bool ok = each_face(s, [&](ks_face *f) { return ks_translate(f, V); });
    // A shift moves both corners alike: bounds 0 to 1 moved by 5 become 5 to 6.
    if (s->box)
        ks_tr_box_trn(s->box, V, 3);
    return ok ? 0 : -1;
}

ks_class_record g_record;

} // namespace

extern "C" ks_class_record *ks__register_SHELL_ID(ks_class_record **registry)
{
    // Works on a copy of the parent's record, so the assignments below replace operations for
    // KS_SHELL without altering KS_GOB.
    ks_class_record r = *ks__base_class_record(KS_GOB_ID);
    r.parent = KS_GOB_ID;
    r.name = "KS_SHELL";
    r.size = static_cast<int>(sizeof(ks_shell));
    r.messages = &messages;
    r.check = ks::shell_check;
    r.check_debug = ks::shell_check_debug;
    r.compare = ks::shell_compare;
    r.copy = shell_copy;
    r.create = shell_create;
    r.destroy = shell_destroy;
    r.print = ks::shell_print;
    r.read = ks::shell_read;
    r.write = ks::shell_write;
    r.next = shell_next;
    r.prev = shell_prev;
    r.owner = shell_owner;
    r.index = shell_index;
    r.count = shell_count;
    r.size_of = shell_size;
    r.display = shell_display;
    r.box = shell_box;
    r.boxdel = shell_boxdel;
    r.box_get = shell_box_get;
    r.box_set = shell_box_set;
    r.dim = shell_dim;
    r.mirror = shell_mirror;
    r.scale = shell_scale;
    r.transform = shell_transform;
    r.translate = shell_translate;
    // The finished record is copied into static storage before its address enters the registry,
    // where it must outlive this call.
    g_record = r;
    registry[KS_SHELL_ID] = &g_record;
    return &g_record;
}
