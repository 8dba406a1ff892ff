// Class KS_FACE: the class record, making, copying and deleting a face, ring
// access, the box, the maps and the two-parameter operations, which act on
// the untrimmed surface.  The rules, compare and print live in
// face_check.cpp; the object-file body in face_file.cpp.
#include "object/topology/face_class.h"

#include "core/hooks.h"
#include "object/model/cached_box_internal.h"
#include "object/model/class_registration_internal.h"
#include "object/model/derived_data.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/point/box.h"
#include "object/topology/face_internal.h"
#include "object/topology/topology_ring_internal.h"
#include "object/model/layer_operations.h"

namespace {

using ks::as_face;

// Makes, copies, deletes, measures and moves faces, and ties these operations to the class record
// that the generic dispatchers use. Most operations pass the work on to the surface, to the ring
// of loops, or to both. The box is a cache of the untrimmed surface's box: face_box fills it on
// demand, and the maps either carry it along or mark it stale. Its arrays are sized by the
// surface's dimension, so code that handles the box needs f->srf still in place.
const ks_class_messages messages = {ks::face_check_messages, ks::face_compare_messages};

// Each pointer starts null, so a face that is only partly filled in can still go through
// face_destroy. The links stay null until the face is put into a ring; face_destroy accepts null
// links as well as links to itself.
ks_ob *face_create()
{
    auto *f = static_cast<ks_face *>(ks_al_mem(sizeof(ks_face)));
    if (!f)
        return nullptr;
    f->id = KS_FACE_ID;
    f->next = f->prev = nullptr;
    f->owner = nullptr;
    f->srf = nullptr;
    f->flipnorm = 0;
    f->ftype = 0;
    f->sub = nullptr;
    f->ob = nullptr;
    f->box = nullptr;
    return f;
}

// The face has no dimension of its own: it is the surface's, or -1 without one.
int face_dim(ks_ob *ob)
{
    ks_face *f = as_face(ob);
    return f->srf ? ks_dim(f->srf) : -1;
}

// Dimension of the face's box arrays as they were made: the surface's, when
// it has one of at least one coordinate.
int box_dim(ks_face *f)
{
    const int d = face_dim(f);
    return d > 0 ? d : 0;
}

// Takes the face out of its ring and its owner, then frees what it holds, and the record itself
// last.
int face_destroy(ks_ob **ob)
{
    ks_face *f = as_face(*ob);
    // A face alone in its ring points to itself. Clearing those links first makes the owner's
    // face0 null further down instead of leaving it on the freed face.
    if (f->next == f)
        f->next = nullptr;
    if (f->prev == f)
        f->prev = nullptr;
    if (f->next)
        f->next->prev = f->prev;
    if (f->prev)
        f->prev->next = f->next;
    // The owner must not keep pointing at this face, so its ring now starts at the next one, or is
    // empty when this was the last.
    if (f->owner && f->owner->face0 == f)
        f->owner->face0 = f->next;
    // Goes before the surface is released, because box_dim reads the dimension from f->srf.
    ks_db_mmbox(&f->box, box_dim(f));
    ks_sub_str_clr(&f->sub);
    ks_ob *srf = f->srf;
    f->srf = nullptr;
    ks_delete(&srf);
    // Each loop is freed on its own; its trimming edges hand their 3-D
    // curves over to twins in other faces.
    ks::delete_ring(&f->ob);
    ks_dal_mem(ob, sizeof(ks_face));
    return 0;
}

// Every trimming edge of the face, loop by loop from the outer one; false
// when a ring is broken.
template <class Op> bool each_te(ks_face *f, Op op)
{
    bool closed = false;
    const long long loops = ks::ring_members(f->ob, &closed);
    if (!closed)
        return false;
    ks_boundary *b = f->ob;
    for (long long i = 0; i < loops; ++i, b = b->next) {
        // Wholeness is tested loop by loop, so op has already run on the edges of earlier loops
        // when a later ring turns out broken.
        bool whole = false;
        const long long edges = ks::ring_members(b->te0, &whole);
        if (!whole)
            return false;
        ks_tedge *te = b->te0;
        for (long long j = 0; j < edges; ++j, te = te->next)
            op(te);
    }
    return true;
}

ks_ob *face_copy(ks_ob *ob)
{
    ks_face *copy = ks__layer_operations()->ks_face_copy(as_face(ob), 1);
    if (!copy)
        return nullptr;
    // A trimming edge that has no twin in the copy gets gcon -1; edges with a twin keep the value
    // they were copied with.
    each_te(copy, [](ks_tedge *te) {
        if (!te->twin)
            te->gcon = -1;
    });
    return copy;
}

ks_ob *face_next(ks_ob *ob) { return as_face(ob)->next; }
ks_ob *face_prev(ks_ob *ob) { return as_face(ob)->prev; }
ks_ob *face_owner(ks_ob *ob) { return as_face(ob)->owner; }

ks_ob *face_index(ks_ob *ob, int i) { return ks::ring_at(as_face(ob)->ob, i); }

int face_count(ks_ob *ob)
{
    bool closed = false;
    return ks__size_answer(ks::ring_members(as_face(ob)->ob, &closed));
}

// Applies op to each loop of the ring from the outer one, stopping at the
// first failure; false when one failed or the ring is broken.
template <class Op> bool each_bnd(ks_face *f, Op op)
{
    bool closed = false;
    const long long count = ks::ring_members(f->ob, &closed);
    ks_boundary *b = f->ob;
    for (long long i = 0; i < count; ++i, b = b->next)
        if (op(b) != 0)
            return false;
    // A face without loops counts as success, so a map of a bare surface does not fail for want of
    // a ring.
    return closed || count == 0;
}

int face_size(ks_ob *ob)
{
    ks_face *f = as_face(ob);
    long long size = static_cast<long long>(sizeof(ks_face));
    each_bnd(f, [&](ks_boundary *b) {
        size += ks_size(b);
        return 0;
    });
    if (f->srf)
        size += ks_size(f->srf);
    // The sum is kept in a long long, and ks__size_answer turns it into the int that is returned.
    return ks__size_answer(size + ks_box_size(f->box, box_dim(f)));
}

int face_display(ks_ob *ob) { return ks_display_face(as_face(ob)); }

// ------------------------------------------------------------------ box

ks_mmbox *face_box(ks_ob *ob)
{
    ks_face *f = as_face(ob);
    const int d = face_dim(f);
    // Dimensions of 1 or less, including the -1 of a face without a surface, get no box.
    if (d <= 1)
        return nullptr;
    // min[0] <= max[0] marks a filled box. With min[0] = 0 and max[0] = 5 it is returned as it is;
    // with 1 and -1 it is computed again into the same arrays.
    if (f->box && f->box->min && f->box->max && f->box->min[0] <= f->box->max[0])
        return f->box;
    if (!f->box) {
        f->box = ks_bld_mmbox(d);
        if (!f->box)
            return nullptr;
    }
    // The face's box is the untrimmed surface's.
    if (ks_box_get(f->srf, f->box->min, f->box->max) != 0) {
        // The failed call may have written part of the arrays; marking them stale keeps the next
        // call from taking them for a filled box.
        ks::mark_box_stale(f->box);
        return nullptr;
    }
    return f->box;
}

// Works on the whole ring of faces that this face belongs to, not on this face alone, and drops
// the boxes of their surfaces too.
int face_boxdel(ks_ob *ob)
{
    ks_face *start = as_face(ob);
    bool closed = false;
    const long long count = ks::ring_members(start, &closed);
    ks_face *f = start;
    for (long long i = 0; i < count && f; ++i, f = f->next) {
        ks::mark_box_stale(f->box);
        if (f->srf)
            ks_boxdel(f->srf);
    }
    return 0;
}

int face_box_get(ks_ob *ob, double *min, double *max)
{
    return ks::copy_box_out(ob, box_dim(as_face(ob)), min, max);
}

int face_box_set(ks_ob *ob, const double *min, const double *max)
{
    ks_face *f = as_face(ob);
    const int d = box_dim(f);
    // Without a surface the length of min and max is unknown, so nothing is stored.
    if (d <= 0)
        return -1;
    return ks::copy_box_in(&f->box, d, min, max);
}

// The surface first; the loops (their trimming edges' 3-D edges) only when
// it moved.
template <class Map> bool map_face(ks_face *f, Map map)
{
    // Nothing is undone on failure: when a loop fails, the surface and the loops before it have
    // already moved.
    if (f->srf && map(static_cast<ks_ob *>(f->srf)) != 0)
        return false;
    return each_bnd(f, [&](ks_boundary *b) { return map(static_cast<ks_ob *>(b)); });
}

int face_mirror(ks_ob *ob, const double *P, const double *N)
{
    ks_face *f = as_face(ob);
    const bool ok = map_face(f, [&](ks_ob *o) { return ks_mirror(o, P, N); });
    // Runs even when the map failed, since the surface may have moved by then. Mirror and
    // transform drop the box, while scale and translate below carry it along.
    face_boxdel(f);
    return ok ? 0 : -1;
}

int face_transform(ks_ob *ob, double **M)
{
    ks_face *f = as_face(ob);
    const bool ok = map_face(f, [&](ks_ob *o) { return ks_transform(o, M); });
    face_boxdel(f);
    return ok ? 0 : -1;
}

int face_scale(ks_ob *ob, const double *P, double s)
{
    ks_face *f = as_face(ob);
    const bool ok = map_face(f, [&](ks_ob *o) { return ks_scale(o, P, s); });
    // A scaling or a shift keeps the box aligned with the axes, so its corners can be mapped
    // directly instead of asking the surface again.
    if (f->box)
        ks_tr_box_scl(f->box, P, s, box_dim(f));
    return ok ? 0 : -1;
}

int face_translate(ks_ob *ob, const double *V)
{
    ks_face *f = as_face(ob);
    const bool ok = map_face(f, [&](ks_ob *o) { return ks_translate(o, V); });
    if (f->box)
        ks_tr_box_trn(f->box, V, box_dim(f));
    return ok ? 0 : -1;
}

// ------------------------------------------------------------------ parameters

int face_close_point(ks_ob *, const double *, double *) { return -1; }
// Refuses whatever the input, as face_close_point does; both replace the entries taken over from
// the parent record.
int face_active(ks_ob *, double) { return -1; }

// Fills out as u min, v min, u max, v max from the outer loop's box in the parameter plane: a loop
// spanning u 0 to 2 and v 0 to 1 gives 0, 0, 2, 1. Without a loop, or when its box cannot be had,
// the surface's full domain is the answer.
int face_domain(ks_ob *ob, double *out)
{
    ks_face *f = as_face(ob);
    if (f->ob) {
        if (const ks_mmbox *b = ks_box(f->ob)) {
            out[0] = b->min[0];
            out[1] = b->min[1];
            out[2] = b->max[0];
            out[3] = b->max[1];
            return 0;
        }
    }
    return ks_domain(f->srf, out);
}

int face_point_on(ks_ob *ob, const double *P, double tol, double *out)
{
    // The loops are not consulted, so a point of the surface that lies inside a hole of the face
    // is treated like any other.
    return ks_point_on(as_face(ob)->srf, P, tol, out);
}

int face_eval_n(double u, double v, ks_ob *ob, int quadrant, int n, double **out)
{
    return ks__layer_operations()->ks_eval2_n(u, v, as_face(ob)->srf, quadrant, n, out);
}

int face_span_count(ks_ob *ob, int *nu, int *nv)
{
    return ks_span2_count(as_face(ob)->srf, nu, nv);
}

int face_span_vector(ks_ob *ob, double *ubuf, double *vbuf)
{
    return ks_span2_vector(as_face(ob)->srf, ubuf, vbuf);
}

ks_ob *face_onetwo(ks_ob *ob, double t, int dir)
{
    ks_face *f = as_face(ob);
    int err = 0;
    // Only dir 1 selects ks_crv_uface; any other value takes ks_crv_vface. Both get the ring of
    // loops along with the surface.
    ks_ob *crv = dir == 1 ? ks__layer_operations()->ks_crv_uface(t, f->srf, f->ob, &err)
                          : ks__layer_operations()->ks_crv_vface(t, f->srf, f->ob, &err);
    // The error flag decides, not the pointer: a curve returned together with an error is deleted
    // and the caller gets null.
    if (err) {
        ks_delete(&crv);
        return nullptr;
    }
    return crv;
}

// Has static storage because the registry keeps its address; registering again overwrites the same
// record.
ks_class_record g_record;

} // namespace

extern "C" {

int ks_display_face(ks_face *face)
{
    if (!face)
        return -1;
    int result = 0;
    // The callback answers 0 even after a failure, so each_bnd goes on and the remaining loops are
    // still displayed; the failure is kept in result.
    each_bnd(face, [&](ks_boundary *b) {
        if (ks_display(b) != 0)
            result = -1;
        return 0;
    });
    if (ks_display_pob2(face) != 0)
        result = -1;
    return result;
}

ks_class_record *ks__register_FACE_ID(ks_class_record **registry)
{
    // Starts from a copy of the parent's record, which must therefore be available before this
    // call. Operations not set below stay those of KS_POB2, so a removed assignment falls back to
    // the parent's behaviour rather than to null.
    ks_class_record r = *ks__base_class_record(KS_POB2_ID);
    r.parent = KS_POB2_ID;
    r.name = "KS_FACE";
    r.size = static_cast<int>(sizeof(ks_face));
    r.messages = &messages;
    r.check = ks::face_check;
    r.check_debug = ks::face_check_debug;
    r.compare = ks::face_compare;
    r.copy = face_copy;
    r.create = face_create;
    r.destroy = face_destroy;
    r.print = ks::face_print;
    r.read = ks::face_read;
    r.write = ks::face_write;
    r.next = face_next;
    r.prev = face_prev;
    r.owner = face_owner;
    r.index = face_index;
    r.count = face_count;
    r.size_of = face_size;
    r.display = face_display;
    r.box = face_box;
    r.boxdel = face_boxdel;
    r.box_get = face_box_get;
    r.box_set = face_box_set;
    r.dim = face_dim;
    r.mirror = face_mirror;
    r.scale = face_scale;
    r.transform = face_transform;
    r.translate = face_translate;
    r.close_point = face_close_point;
    r.domain = face_domain;
    // Two parameters, which is why the evaluation and span entries below are set through their two
    // members.
    r.nparams = 2;
    r.point_on = face_point_on;
    r.active = face_active;
    r.eval_n.two = face_eval_n;
    r.span_count.two = face_span_count;
    r.span_vector.two = face_span_vector;
    r.onetwo = face_onetwo;
    g_record = r;
    registry[KS_FACE_ID] = &g_record;
    return &g_record;
}

} // extern "C"
