// Class KS_MESHVERTEX: the class record, making, copying and deleting a
// vertex, building vertices on objects, the accessors and the geometric
// operations.  Check, compare, print and the object-file body live in
// mesh_vertex_check.cpp.
#include "object/mesh/mesh_vertex_class.h"

#include <cmath>
#include <cstring>

#include "numerics/transform.h"
#include "core/scratch_internal.h"
#include "object/mesh/mesh_vertex_internal.h"
#include "object/model/class_registration_internal.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/point/point.h"
#include "object/topology/topology_records.h"
#include "object/model/layer_operations.h"

namespace {

// Gives mesh vertices their life cycle, from allocation through copying and moving to deletion,
// and plugs these operations into the kernel's class table. A vertex is either free, with only
// coordinates, or tied to a one- or two-parameter object, and its type decides how large its
// record is. The builders evaluate the object before they allocate, while the moves all go through
// one coordinate setter, which marks a tied vertex as displaced so that a later copy keeps its
// position. Edge arrays are sized from the edge count and an oversized bit, so those must stay in
// step with the array.
const char *const kName = "KS_MESHVERTEX";

// Entry k opens with the number k and entry 0 carries the total, so a message added at the end
// also raises the 23 there.
const char *const check_msgs[] = {
    "0: 23 (number of valid KS_MESHVERTEX ks_check() messages)",
    "1: class record is corrupt",
    "2: ->edgecnt is negative",
    "3: ->edgecnt is positive and ->edge array is NULL",
    "4: ->edgecnt is zero and ->edge is not NULL",
    "5: ->edgecnt is positive and ->edge[] is not an array of mesh edges",
    "6: neither ->edge[]->v[0] nor ->edge[]->v[1] equals vertex",
    "7: ->edge[] has multiply listed edges that are not loops",
    "8: ->edge[] is a loop that is not listed twice.",
    "9: ->prev is NULL",
    "10: ->next is NULL",
    "11: ->prev->next is not equal to vertex",
    "12: ->next->prev is not equal to vertex",
    "13: ->type == 1 and ->object is not a 1 parameter object",
    "14: ->type == 2 and ->object is not a 2 parameter object",
    "15: ->type > 2 is illegal",
    "16: ->type == 1 and ks_domain() failed",
    "17: ->type == 2 and ks_domain() failed",
    "18: ->on_seam = 1 or 2 but vertex is not on a seam",
    "19: ->singular = 1 but vertex not at a bottom singular point",
    "20: ->singular = 2 but vertex not at a right singular point",
    "21: ->singular = 3 but vertex not at a top singular point",
    "22: ->singular = 4 but vertex not at a left singular point",
    "23: illegal ->singular value",
};

const char *const compare_msgs[] = {
    "0: 7 (number of valid KS_MESHVERTEX ks_compare() messages)",
    "1: coordinates differ",
    "2: ->edgecnt values differ",
    "3: ->label values differ",
    "4: ->type values differ",
    "5: ->flag values differ",
    "6: ->on_seam values differ",
    "7: ->singular values differ",
};

const ks_class_messages messages = {check_msgs, compare_msgs};

// Static, so the pointer handed out by the registration stays valid; registering again overwrites
// this same record.
ks_class_record g_record;

KS_MESHVERTEX *as_mv(ks_ob *ob) { return static_cast<KS_MESHVERTEX *>(ob); }

// Null answers false in these three tests, so callers can pass an object they have not checked
// yet.
bool one_param(const ks_ob *ob) { return ob && ks_child(ks_id_object(ob), KS_POB1_ID) != 0; }
bool two_param(const ks_ob *ob) { return ob && ks_child(ks_id_object(ob), KS_POB2_ID) != 0; }
bool is_tedge(const ks_ob *ob) { return ob && ks_child(ks_id_object(ob), KS_TEDGE_ID) != 0; }

// The record size of a vertex in its form.
size_t form_size(const KS_MESHVERTEX *v)
{
    // Deletion returns this many bytes, so the type of a living vertex must never cross between
    // zero and nonzero: the size would no longer be the one the record was taken with.
    return ks_mv_type(v) != 0 ? KS_MESHVERTEX_LONG_SIZE : KS_MESHVERTEX_SHORT_SIZE;
}

// A zeroed vertex of the given form, a ring of one.
KS_MESHVERTEX *new_vertex(bool long_form)
{
    const size_t bytes = long_form ? KS_MESHVERTEX_LONG_SIZE : KS_MESHVERTEX_SHORT_SIZE;
    auto *v = static_cast<KS_MESHVERTEX *>(ks_al_mem(bytes));
    if (!v)
        return nullptr;
    // Clears exactly the bytes of the chosen form. The zeros also give the starting state: type 0,
    // no edges, a null edge array and a clear coordinate flag.
    std::memset(static_cast<void *>(v), 0, bytes);
    v->id = KS_MESHVERTEX_ID;
    // A lone vertex links to itself, not to null; mv_destroy compares against v to tell that there
    // are no neighbours to relink.
    v->next = v;
    v->prev = v;
    return v;
}

// The parameter of a trimming edge's parameter-space curve matching t on its
// 3-D curve; t itself when no match can be made.
double pedge_parameter(ks_ob *object, double t)
{
    if (!is_tedge(object))
        return t;
    auto *te = static_cast<ks_tedge *>(object);
    double tp = t;
    // A reversed edge runs against its curve, so t = 0.25 is looked up as -0.25. On failure t is
    // returned rather than tp, which the call may have touched.
    if (ks__layer_operations()->rma_pedge_t_at_edge_t(te, te->revedge ? -t : t, &tp, nullptr) != 0)
        return t;
    return tp;
}


// ------------------------------------------------- create, copy and delete

ks_ob *mv_create() { return new_vertex(false); }

// Copies the vertex but not its edges: the copy gets an edge array of the same count with null
// entries, and starts as a ring of its own. The object is shared, not duplicated. A tied vertex is
// rebuilt by its builder, so the copy fails with null if the object can no longer be evaluated at
// the stored parameters.
ks_ob *mv_copy(ks_ob *ob)
{
    KS_MESHVERTEX *src = as_mv(ob);
    KS_MESHVERTEX *v = nullptr;
    const unsigned type = ks_mv_type(src);
    if (type == 1)
        v = ks_bld_meshvertex_one(src->object, src->param[0]);
    else if (type == 2)
        v = ks_bld_meshvertex_two(src->object, src->param[0], src->param[1]);
    else if ((v = as_mv(ks_create(KS_MESHVERTEX_ID))))
        ks_set_meshvertex_coord(src->coord, v);
    if (!v)
        return nullptr;
    // Coordinates set apart from the object are carried over as they are:
    // re-evaluating the object would give a copy that differs from its
    // source.
    if (ks_mv_flag(src))
        std::memcpy(v->coord, src->coord, sizeof v->coord);
    v->label = src->label;
    ks_mv_set_flag(v, ks_mv_flag(src));
    ks_mv_set_on_seam(v, ks_mv_on_seam(src));
    ks_mv_set_singular(v, ks_mv_singular(src));
    const unsigned n = ks_mv_edgecnt(src);
    bool ok = true;
    // With n = 0 the array is null and ok stays true, so ok, not the pointer, tells whether memory
    // ran out. The array is an exact one even if the source's is oversized.
    v->edge = ks::mesh::null_array<KS_MESHEDGE>(n, KS_MESHVERTEX_EDGE_BLOCK, &ok);
    if (!ok) {
        ks_ob *victim = v;
        ks_delete(&victim);
        return nullptr;
    }
    // Set only once the array exists. On the failure path above the count is still 0 with a null
    // array, which mv_destroy accepts as an ordinary edgeless vertex.
    ks_mv_set_edgecnt(v, n);
    return v;
}

// Deletes the vertex together with every edge it lists, then takes it out of its ring.
// Inconsistent edge data makes the answer -1, but the deletion is carried through all the same.
int mv_destroy(ks_ob **ob)
{
    KS_MESHVERTEX *v = as_mv(*ob);
    int result = 0;
    const unsigned n = ks_mv_edgecnt(v);
    // Taken before the count and the oversized bit are reset below, since both are needed to find
    // the size the array must be freed with.
    const unsigned cap = ks::mesh::stored_capacity(v->edge, n, ks::mesh::vertex_oversized(v),
                                                   KS_MESHVERTEX_EDGE_BLOCK);
    if (v->edge) {
        // Null entries are looked for in a pass of their own, because the deleting loop nulls
        // entries itself and could not tell those from missing ones.
        for (unsigned i = 0; i < n; ++i)
            if (!v->edge[i])
                result = -1;
        // For entries {a, b, a} with a loop a, i = 2 nulls slot 0 and deletes a, i = 1 deletes b,
        // and i = 0 finds null and moves on.
        for (unsigned i = n; i-- > 0;) {
            KS_MESHEDGE *e = v->edge[i];
            if (!e)
                continue;
            // A loop is listed twice: its other entry must not be met again
            // once it is gone.
            for (unsigned k = 0; k < i; ++k)
                if (v->edge[k] == e)
                    v->edge[k] = nullptr;
            v->edge[i] = nullptr;
            // The edge's links to this vertex are cut before it is deleted, so that its deletion
            // does not lead back to a vertex that is half taken apart. A loop has both ends here,
            // hence two separate tests.
            if (e->vertex[0] == v)
                e->vertex[0] = nullptr;
            if (e->vertex[1] == v)
                e->vertex[1] = nullptr;
            ks_ob *victim = e;
            ks_delete(&victim);
        }
        ks::mesh::free_array(&v->edge, cap);
    } else if (n > 0) {
        result = -1;
    }
    ks_mv_set_edgecnt(v, 0);
    ks::mesh::set_vertex_oversized(v, false);
    // Closes the ring around v. The null tests let a vertex with a broken ring, linked on one side
    // only, be deleted too.
    if (v->next && v->next != v) {
        v->next->prev = v->prev;
        if (v->prev)
            v->prev->next = v->next;
    } else if (v->prev && v->prev != v) {
        v->prev->next = v->next;
    }
    // The type has not been touched above, so form_size still gives the size the record was
    // allocated with.
    ks_dal_mem(ob, form_size(v));
    return result;
}

// ------------------------------------------------------ ring and sub-objects

ks_ob *mv_next(ks_ob *ob) { return as_mv(ob)->next; }
ks_ob *mv_prev(ks_ob *ob) { return as_mv(ob)->prev; }
ks_ob *mv_owner(ks_ob *) { return nullptr; }

// The index wraps around in both directions: with 4 edges, 5 gives entry 1 and -1 gives entry 3.
// The entry itself may be null, as in a fresh copy.
ks_ob *mv_index(ks_ob *ob, int i)
{
    KS_MESHVERTEX *v = as_mv(ob);
    const int n = static_cast<int>(ks_mv_edgecnt(v));
    if (n == 0 || !v->edge)
        return nullptr;
    // The remainder takes the sign of i in C++, so a negative index needs n added to land in 0 ..
    // n - 1.
    int k = i % n;
    if (k < 0)
        k += n;
    return v->edge[k];
}

int mv_count(ks_ob *ob) { return static_cast<int>(ks_mv_edgecnt(as_mv(ob))); }

// Counts the record in its form plus the whole capacity of the edge array, spare slots included;
// the edges themselves are not counted.
int mv_size(ks_ob *ob)
{
    KS_MESHVERTEX *v = as_mv(ob);
    long long bytes = static_cast<long long>(form_size(v));
    if (v->edge)
        bytes += static_cast<long long>(sizeof(KS_MESHEDGE *)) *
                 ks::mesh::stored_capacity(v->edge, ks_mv_edgecnt(v), ks::mesh::vertex_oversized(v),
                                           KS_MESHVERTEX_EDGE_BLOCK);
    return ks__size_answer(bytes);
}

// ---------------------------------------------------------------- display

int mv_display(ks_ob *ob)
{
    KS_MESHVERTEX *v = as_mv(ob);
    // Any bit set in the packed word skips the display, and the skip still answers 0.
    if (v->bits != 0)
        return 0;
    // Lent to the point class for the display; never freed.
    static double coords[3];
    static ks_point point;
    point.id = KS_POINT_ID;
    point.dim = 3;
    point.box = nullptr;
    point.array = coords;
    std::memcpy(coords, v->coord, sizeof coords);
    return ks_display(&point);
}

// ------------------------------------------------------- boxes and moves

ks_mmbox *mv_box(ks_ob *) { return nullptr; }
int mv_boxdel(ks_ob *) { return 0; }

// No box is stored; it is made from the coordinates on each call, with min equal to max. Either
// output may be null.
int mv_box_get(ks_ob *ob, double *min, double *max)
{
    KS_MESHVERTEX *v = as_mv(ob);
    for (int i = 0; i < 3; ++i) {
        if (min)
            min[i] = v->coord[i];
        if (max)
            max[i] = v->coord[i];
    }
    return 0;
}

// A box cannot be imposed on a vertex, so setting one is refused.
int mv_box_set(ks_ob *, const double *, const double *) { return -1; }
int mv_dim(ks_ob *) { return 3; }

// Reflects the vertex in the plane through P with normal N, which must have unit length as it is
// not normalised here. With P at the origin, N = (0, 0, 1) and X = (1, 2, 3), d is -3 and the
// result (1, 2, -3).
int mv_mirror(ks_ob *ob, const double *P, const double *N)
{
    KS_MESHVERTEX *v = as_mv(ob);
    const double *X = v->coord;
    const double d = (P[0] - X[0]) * N[0] + (P[1] - X[1]) * N[1] + (P[2] - X[2]) * N[2];
    // X points into the vertex, so the new position is completed in Y before anything is stored.
    const double Y[3] = {X[0] + 2.0 * d * N[0], X[1] + 2.0 * d * N[1], X[2] + 2.0 * d * N[2]};
    ks_set_meshvertex_coord(Y, v);
    return 0;
}

// Scales the offset from P, which stays fixed: with s = 2 and P = 1, a coordinate of 4 becomes 2 *
// 3 + 1 = 7.
int mv_scale(ks_ob *ob, const double *P, double s)
{
    KS_MESHVERTEX *v = as_mv(ob);
    const double *X = v->coord;
    const double Y[3] = {s * (X[0] - P[0]) + P[0], s * (X[1] - P[1]) + P[1], s * (X[2] - P[2]) + P[2]};
    ks_set_meshvertex_coord(Y, v);
    return 0;
}

int mv_transform(ks_ob *ob, double **H)
{
    KS_MESHVERTEX *v = as_mv(ob);
    double Y[3];
    const int r = ks_H_apply(H, v->coord, Y, 3, 3);
    ks_set_meshvertex_coord(Y, v);
    return r;
}

int mv_translate(ks_ob *ob, const double *V)
{
    KS_MESHVERTEX *v = as_mv(ob);
    const double Y[3] = {v->coord[0] + V[0], v->coord[1] + V[1], v->coord[2] + V[2]};
    // Object and parameters are left as they were; on a tied vertex the setter's flag records that
    // the coordinates no longer follow from them.
    ks_set_meshvertex_coord(Y, v);
    return 0;
}

} // namespace

// ------------------------------------------------------------- builders

extern "C" KS_MESHVERTEX *ks_bld_meshvertex_one(ks_ob *object, double t)
{
    double P[3];
    // The order matters: the class test also rejects a null object before object_point evaluates
    // it. Evaluating ahead of the allocation leaves nothing to release on failure.
    if (!std::isfinite(t) || !one_param(object) || !ks::mesh::object_point(object, 1, &t, P))
        return nullptr;
    KS_MESHVERTEX *v = new_vertex(true);
    if (!v)
        return nullptr;
    std::memcpy(v->coord, P, sizeof P);
    // Only referred to: mv_destroy does not delete the object, so it has to outlive its use
    // through this vertex.
    v->object = object;
    v->param[0] = t;
    v->param[1] = pedge_parameter(object, t);
    // Until here the type is 0 although the record is long; only from now on does form_size give
    // the true size, so the vertex must not be deleted earlier.
    ks_mv_set_type(v, 1);
    return v;
}

extern "C" KS_MESHVERTEX *ks_bld_meshvertex_two(ks_ob *object, double u, double v)
{
    double P[3];
    const double uv[2] = {u, v};
    if (!std::isfinite(u) || !std::isfinite(v) || !two_param(object) || !ks::mesh::object_point(object, 2, uv, P))
        return nullptr;
    KS_MESHVERTEX *mv = new_vertex(true);
    if (!mv)
        return nullptr;
    std::memcpy(mv->coord, P, sizeof P);
    mv->object = object;
    mv->param[0] = u;
    mv->param[1] = v;
    // The coordinate flag stays clear, so a copy evaluates the object anew instead of taking over
    // these coordinates.
    ks_mv_set_type(mv, 2);
    return mv;
}

// ------------------------------------------------------------- accessors

extern "C" int ks_set_meshvertex_object(ks_ob *object, const double *params, KS_MESHVERTEX *vertex)
{
    // A free vertex is refused because giving it a type would change the size form_size reports
    // for its record. Every test comes before the first write, so a refused call leaves the vertex
    // unchanged.
    if (!object || !vertex || !params || ks_mv_type(vertex) == 0 || !std::isfinite(params[0]))
        return -1;
    if (one_param(object)) {
        vertex->object = object;
        vertex->param[0] = params[0];
        vertex->param[1] = pedge_parameter(object, params[0]);
        ks_mv_set_type(vertex, 1);
        return 0;
    }
    if (two_param(object)) {
        // Read for two-parameter objects only, so a caller with a one-parameter object may pass a
        // single double.
        if (!std::isfinite(params[1]))
            return -1;
        vertex->object = object;
        vertex->param[0] = params[0];
        vertex->param[1] = params[1];
        ks_mv_set_type(vertex, 2);
        return 0;
    }
    return -1;
}

extern "C" int ks_get_meshvertex_object(KS_MESHVERTEX *vertex, ks_ob **object, double params[2])
{
    if (!vertex || !object || !params || ks_mv_type(vertex) == 0)
        return -1;
    *object = vertex->object;
    params[0] = vertex->param[0];
    params[1] = vertex->param[1];
    return 0;
}

extern "C" int ks_set_meshvertex_coord(const double *P, KS_MESHVERTEX *vertex)
{
    if (!vertex)
        return -1;
    for (int i = 0; i < 3; ++i)
        vertex->coord[i] = P ? P[i] : 0.0;
    // Only a tied vertex is marked; a free one has no object its coordinates could be evaluated
    // from.
    if (ks_mv_type(vertex) != 0)
        ks_mv_set_flag(vertex, 1);
    return 0;
}

extern "C" int ks_get_meshvertex_coord(KS_MESHVERTEX *vertex, double P[3])
{
    if (!vertex || !P)
        return -1;
    for (int i = 0; i < 3; ++i)
        P[i] = vertex->coord[i];
    return 0;
}

extern "C" int ks_get_meshvertex_label(KS_MESHVERTEX *vertex) { return vertex ? vertex->label : 0; }

namespace ks {
namespace mesh {

bool object_point(ks_ob *object, int nparams, const double *params, double P[3])
{
    const int dim = ks_dim(object);
    if (dim < 1)
        return false;
    // Room for at least three values, since three are zeroed and copied whatever the dimension. A
    // point of dimension 2 gets z = 0, and one of dimension 5 is evaluated whole and cut to its
    // first three.
    scratch<16> X(dim > 3 ? dim : 3);
    if (!X)
        return false;
    for (int i = 0; i < 3; ++i)
        X.get()[i] = 0.0;
    const int r = nparams == 1 ? ks_eval1_0(params[0], object, X.get())
                               : ks_eval2_0(params[0], params[1], object, X.get());
    // Only a negative answer counts as failure, and P is written only after this test, so a failed
    // call leaves it alone.
    if (r < 0)
        return false;
    for (int i = 0; i < 3; ++i)
        P[i] = X.get()[i];
    return true;
}

// Drops every listing of e, both of them for a loop. The edge is neither deleted nor changed, so
// its own vertex pointers are up to the caller.
void remove_edge_from_vertex(KS_MESHVERTEX *v, const KS_MESHEDGE *e)
{
    unsigned n = ks_mv_edgecnt(v);
    bool over = vertex_oversized(v);
    remove_all(&v->edge, &n, &over, KS_MESHVERTEX_EDGE_BLOCK, e);
    // Count and oversized bit are written back together, because stored_capacity needs both to
    // match the array that remove_all left.
    ks_mv_set_edgecnt(v, n);
    set_vertex_oversized(v, over);
}

} // namespace mesh
} // namespace ks

extern "C" ks_class_record *ks__register_MESHVERTEX_ID(ks_class_record **registry)
{
    // Starts from the parent's record, so the slots not assigned below keep the parent's
    // operations. That record must already be available, as it is dereferenced at once.
    ks_class_record r = *ks__base_class_record(KS_GOB_ID);
    r.parent = KS_GOB_ID;
    r.name = kName;
    // The short size is the one mv_create allocates; the true size of a given vertex comes from
    // size_of.
    r.size = static_cast<int>(KS_MESHVERTEX_SHORT_SIZE);
    r.messages = &messages;
    r.check = ks::mesh::vertex_check;
    r.check_debug = ks::mesh::vertex_check_debug;
    r.compare = ks::mesh::vertex_compare;
    r.copy = mv_copy;
    r.create = mv_create;
    r.destroy = mv_destroy;
    r.print = ks::mesh::vertex_print;
    r.read = ks::mesh::vertex_read;
    r.write = ks::mesh::vertex_write;
    r.next = mv_next;
    r.prev = mv_prev;
    r.owner = mv_owner;
    r.index = mv_index;
    r.count = mv_count;
    r.size_of = mv_size;
    r.display = mv_display;
    r.box = mv_box;
    r.boxdel = mv_boxdel;
    r.box_get = mv_box_get;
    r.box_set = mv_box_set;
    r.dim = mv_dim;
    r.mirror = mv_mirror;
    r.scale = mv_scale;
    r.transform = mv_transform;
    r.translate = mv_translate;
    g_record = r;
    // The table is optional, but when given it needs a slot at this class id.
    if (registry)
        registry[KS_MESHVERTEX_ID] = &g_record;
    return &g_record;
}
