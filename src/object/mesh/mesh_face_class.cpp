// Class KS_MESHFACE: the class record, making, copying and deleting a face,
// the face queries, its reversal and vertex normals, and the face as the flat
// triangle over its vertices in barycentric parameters.  The triangle in a
// surface's parameter space is in mesh_face_uv.cpp; check, compare, print
// and the object-file body in mesh_face_check.cpp.
#include "object/mesh/mesh_face_class.h"

#include <cstring>

#include "object/model/temp_pools.h"
#include "core/tolerance.h"
#include "object/mesh/mesh_edge_class.h"
#include "object/mesh/mesh_vertex_class.h"
#include "object/mesh/mesh_vertex_internal.h"
#include "object/model/class_registration_internal.h"
#include "object/model/generic.h"
#include "object/model/unit_domain_internal.h"
#include "object/spline/spline_record.h"

namespace {

// Implements a mesh face as three edge slots, each with a reverse bit telling whether the face
// runs that edge backwards. Vertices are not stored: they are derived from edges 0 and 2, and the
// coordinate, box, evaluation and isoline functions all start from them. Normals come from the
// edges' tangents instead. The face runs edge 2 from V1 to V2, edge 0 from V2 to V3 and edge 1
// from V3 to V1, and the code relies on this order throughout. Registration puts the functions
// into the class record through which generic calls reach them.
const char *const kName = "KS_MESHFACE";

// The position in this table is the code reported by the face check: 2 + 4k to 5 + 4k for edge
// slot k, then 14 + k for the joint after slot k. Entry 0 holds the count and must follow any
// change.
const char *const check_msgs[] = {
    "0: 16 (number of valid KS_MESHFACE ks_check() messages)",
    "1: The KS_MESHFACE class record has been corrupted.",
    "2: ->edge[0] is NULL",
    "3: ->edge[0] is not a mesh edge object",
    "4: ->edge[0]->face is NULL",
    "5: ->edge[0]->face[] list does not contain face",
    "6: ->edge[1] is NULL",
    "7: ->edge[1] is not a mesh edge object",
    "8: ->edge[1]->face is NULL",
    "9: ->edge[1]->face[] list does not contain face",
    "10: ->edge[2] is NULL",
    "11: ->edge[2] is not a mesh edge object",
    "12: ->edge[2]->face is NULL",
    "13: ->edge[2]->face[] list does not contain face",
    "14: end of ->edge[0] != start of ->edge[1]",
    "15: end of ->edge[1] != start of ->edge[2]",
    "16: end of ->edge[2] != start of ->edge[0]",
};

// Indexed by the result of face_compare: 1 for the label, 2 + k for reverse bit k, 5 + k for edge
// k.
const char *const compare_msgs[] = {
    "0: 7 (number of valid KS_MESHFACE ks_compare() messages)",
    "1: different ->label",
    "2: different ->reverse0",
    "3: different ->reverse1",
    "4: different ->reverse2",
    "5: different ->edge[0]",
    "6: different ->edge[1]",
    "7: different ->edge[2]",
};

const ks_class_messages messages = {check_msgs, compare_msgs};

// Static because the registry keeps a pointer to it; registering again overwrites this same
// record.
ks_class_record g_record;

KS_MESHFACE *as_mf(ks_ob *ob) { return static_cast<KS_MESHFACE *>(ob); }

// The coordinates of V1, V2, V3; false when they cannot be had.
bool corners(KS_MESHFACE *f, double V[3][3]) { return ks_get_meshface_coord(f, V[0], V[1], V[2]) == 0; }

// ------------------------------------------------- create, copy and delete

ks_ob *mf_create()
{
    auto *f = static_cast<KS_MESHFACE *>(ks_al_mem(sizeof(KS_MESHFACE)));
    if (!f)
        return nullptr;
    // Zeroing leaves the edge slots null and the label and bits 0, so a new face has no vertices
    // until its edges are set. It must come before the id and the links are written.
    std::memset(static_cast<void *>(f), 0, sizeof *f);
    f->id = KS_MESHFACE_ID;
    // A new face is a ring of one, which mf_destroy recognises as having no neighbours to relink.
    f->next = f;
    f->prev = f;
    return f;
}

ks_ob *mf_copy(ks_ob *ob)
{
    KS_MESHFACE *src = as_mf(ob);
    KS_MESHFACE *f = as_mf(ks_create(KS_MESHFACE_ID));
    if (!f)
        return nullptr;
    // Only the label and the bits, reverse bits included, are taken over. The edge slots stay null
    // and the copy is in a ring of its own, so no edge has to list it as a face.
    f->label = src->label;
    f->bits = src->bits;
    return f;
}

int mf_destroy(ks_ob **ob)
{
    KS_MESHFACE *f = as_mf(*ob);
    // Neighbours are joined to each other before the memory goes. The second branch serves a face
    // whose next is null but which has a predecessor: that one then becomes the end of the chain.
    if (f->next && f->next != f) {
        f->next->prev = f->prev;
        if (f->prev)
            f->prev->next = f->next;
    } else if (f->prev && f->prev != f) {
        f->prev->next = f->next;
    }
    for (int k = 0; k < 3; ++k) {
        KS_MESHEDGE *e = f->edge[k];
        // An edge that fills more than one slot is detached once only: with the same edge in slots
        // 0 and 2, the pass for k = 2 skips it.
        if (!e || (k > 0 && e == f->edge[0]) || (k > 1 && e == f->edge[1]))
            continue;
        // The edge refers back to its faces, so it has to drop this one before the memory is
        // released, or its list would hold a dangling pointer.
        ks::mesh::remove_face_from_edge(e, f);
    }
    ks_dal_mem(ob, sizeof(KS_MESHFACE));
    return 0;
}

// ------------------------------------------------------ ring and sub-objects

ks_ob *mf_next(ks_ob *ob) { return as_mf(ob)->next; }
ks_ob *mf_prev(ks_ob *ob) { return as_mf(ob)->prev; }
ks_ob *mf_owner(ks_ob *) { return nullptr; }
ks_ob *mf_index(ks_ob *, int) { return nullptr; }
int mf_count(ks_ob *) { return 0; }
int mf_size(ks_ob *) { return static_cast<int>(sizeof(KS_MESHFACE)); }

// ---------------------------------------------------------------- display

int mf_display(ks_ob *ob)
{
    KS_MESHFACE *f = as_mf(ob);
    double V[3][3], N[3][3];
    // Everything that can fail is fetched before anything is drawn. The normals need the tangents
    // of all three edges, so success here also means that no slot used below is null.
    if (!corners(f, V) || ks_get_meshface_normal(f, N[0], N[1], N[2]) != 0)
        return -1;
    for (int j = 0; j < 3; ++j) {
        // Two homogeneous points of weight 1, the corner and the corner plus its normal. The
        // normal is not normalised, so the drawn length varies with the edge tangents.
        double pts[8] = {V[j][0], V[j][1], V[j][2], 1.0,
                         V[j][0] + N[j][0], V[j][1] + N[j][1], V[j][2] + N[j][2], 1.0};
        ks_display_bez(2, pts);
        ks_display(f->edge[j]);
    }
    return 0;
}

// ------------------------------------------------------- boxes and moves

ks_mmbox *mf_box(ks_ob *) { return nullptr; }
int mf_boxdel(ks_ob *) { return 0; }

int mf_box_get(ks_ob *ob, double *min, double *max)
{
    double V[3][3];
    if (!corners(as_mf(ob), V))
        return -1;
    for (int i = 0; i < 3; ++i) {
        double lo = V[0][i], hi = V[0][i];
        for (int j = 1; j < 3; ++j) {
            if (V[j][i] < lo)
                lo = V[j][i];
            if (V[j][i] > hi)
                hi = V[j][i];
        }
        if (min)
            min[i] = lo;
        if (max)
            max[i] = hi;
    }
    return 0;
}

int mf_box_set(ks_ob *, const double *, const double *) { return -1; }
int mf_dim(ks_ob *) { return 3; }

// A face's geometry is its vertices', which the mesh moves.
int mf_mirror(ks_ob *, const double *, const double *) { return 0; }
int mf_scale(ks_ob *, const double *, double) { return 0; }
int mf_transform(ks_ob *, double **) { return 0; }
int mf_translate(ks_ob *, const double *) { return 0; }

// ------------------------------------------------------ parametric queries

int mf_close_point(ks_ob *, const double *, double *) { return -1; }
int mf_point_on(ks_ob *, const double *, double, double *) { return -1; }

// The point (1 - u - v) V1 + u V2 + v V3 into P.
void triangle_point(const double V[3][3], double u, double v, double *P)
{
    for (int i = 0; i < 3; ++i)
        P[i] = (1.0 - u - v) * V[0][i] + u * V[1][i] + v * V[2][i];
}

int mf_eval_n(double u, double v, ks_ob *ob, int, int n, double **out)
{
    double V[3][3];
    // The derivative order is validated before out is indexed; a null entry inside out is allowed
    // and just skipped.
    if (n < 0 || !out || !corners(as_mf(ob), V))
        return -1;
    if (out[0])
        triangle_point(V, u, v, out[0]);
    if (n >= 1) {
        for (int i = 0; i < 3; ++i) {
            if (out[1])
                out[1][i] = V[1][i] - V[0][i];
            if (out[2])
                out[2][i] = V[2][i] - V[0][i];
        }
        // Partial derivatives up to order n fill (n + 1)(n + 2) / 2 entries: for n = 2 that is 6,
        // the point, two first derivatives and three second ones. The triangle is flat, so entries
        // from 3 on are zero. The count is done in long long because the product could overflow an
        // int.
        const long long entries = (static_cast<long long>(n) + 1) * (static_cast<long long>(n) + 2) / 2;
        for (long long k = 3; k < entries; ++k)
            if (out[k])
                for (int i = 0; i < 3; ++i)
                    out[k][i] = 0.0;
    }
    return 0;
}

// The straight line across the triangle at u = x (kind 1), v = x (kind 2) or
// w = 1 - u - v = x (any other kind), parametrised over [0, 1 - x].
ks_ob *mf_onetwo(ks_ob *ob, double x, int kind)
{
    // Written as a negated test so that NaN is refused too. At x = 1 the line would shrink to a
    // single corner, hence the open end.
    if (!(x >= 0.0 && x < 1.0))
        return nullptr;
    double V[3][3];
    if (!corners(as_mf(ob), V))
        return nullptr;
    ks_spline *bs = ks_Bez_get(1, 0, KS_LINE, 3);
    if (!bs)
        return nullptr;
    // The end nodes are written directly below, so a spline lacking any of these parts is given
    // back and the call fails.
    if (!bs->node0 || !bs->noden || !bs->node0->Pw || !bs->noden->Pw || !bs->noden->t) {
        ks_Bez_ret(&bs);
        return nullptr;
    }
    double a[2], b[2];
    // Both ends lie on the triangle's sides. For x = 0.25, kind 1 runs from (0.25, 0) to (0.25,
    // 0.75), and the default kind from (0.75, 0) to (0, 0.75), where w stays 0.25.
    if (kind == 1) {
        a[0] = x, a[1] = 0.0, b[0] = x, b[1] = 1.0 - x;
    } else if (kind == 2) {
        a[0] = 0.0, a[1] = x, b[0] = 1.0 - x, b[1] = x;
    } else {
        a[0] = 1.0 - x, a[1] = 0.0, b[0] = 0.0, b[1] = 1.0 - x;
    }
    triangle_point(V, a[0], a[1], bs->node0->Pw);
    triangle_point(V, b[0], b[1], bs->noden->Pw);
    *bs->noden->t = 1.0 - x;
    return bs;
}

// The normal of the face at a corner from the edge leaving it (slot out) and
// the edge arriving at it (slot in).
bool corner_normal(KS_MESHFACE *f, int out, int in, double *N)
{
    double A0[3], A1[3], B0[3], B1[3];
    if (ks_get_meshedge_tangent(f->edge[out], A0, A1) != 0 || ks_get_meshedge_tangent(f->edge[in], B0, B1) != 0)
        return false;
    // Leaving along the face's direction is the tangent at the start of the
    // edge as the face runs it; arriving, the tangent at its end.
    const double *T_out = ks_mf_reverse(f, out) ? A1 : A0;
    // The reverse bit only selects which end of the edge is read; no sign is changed. The cross
    // product is taken as leaving times arriving, and swapping the two would turn the normal
    // round.
    const double *T_in = ks_mf_reverse(f, in) ? B0 : B1;
    if (N) {
        N[0] = T_out[1] * T_in[2] - T_out[2] * T_in[1];
        N[1] = T_out[2] * T_in[0] - T_out[0] * T_in[2];
        N[2] = T_out[0] * T_in[1] - T_out[1] * T_in[0];
    }
    return true;
}

} // namespace

namespace ks {
namespace mesh {

int face_active(ks_ob *ob, double u, double v)
{
    (void)ob;
    const double w = 1.0 - u - v;
    const double e = KS_tol_knot;
    const double x[3] = {u, v, w};
    if (u > e && v > e && w > e)
        return 1;
    for (double c : x)
        if (c < -e || c > 1.0 + e)
            return 0;
    for (double c : x)
        if (c < 0.0)
            return 3;
    for (double c : x)
        if (c <= e)
            return 2;
    // Ordinary numbers never get here, as one value at or below the tolerance has already been
    // caught; only NaN parameters do.
    return 0;
}

} // namespace mesh
} // namespace ks

// ---------------------------------------------------------------- queries

extern "C" int ks_get_meshface_vertex(KS_MESHFACE *face, KS_MESHVERTEX **V1, KS_MESHVERTEX **V2,
                                      KS_MESHVERTEX **V3)
{
    // Edge 0 is required even if only V1 is wanted, while edge 2 is required only for V1. A
    // failure there comes after V2 and V3 have been written.
    if (!face || !face->edge[0])
        return -1;
    if (V2)
        *V2 = ks::mesh::face_start(face, 0);
    if (V3)
        *V3 = ks::mesh::face_end(face, 0);
    if (V1) {
        if (!face->edge[2])
            return -1;
        *V1 = ks::mesh::face_start(face, 2);
    }
    return 0;
}

extern "C" int ks_get_meshface_edge(KS_MESHFACE *face, KS_MESHEDGE **e0, int *r0, KS_MESHEDGE **e1, int *r1,
                                    KS_MESHEDGE **e2, int *r2)
{
    if (!face)
        return -1;
    KS_MESHEDGE **e[3] = {e0, e1, e2};
    int *r[3] = {r0, r1, r2};
    for (int k = 0; k < 3; ++k) {
        if (e[k])
            *e[k] = face->edge[k];
        if (r[k])
            *r[k] = static_cast<int>(ks_mf_reverse(face, k));
    }
    return 0;
}

extern "C" int ks_get_meshface_coord(KS_MESHFACE *face, double P1[3], double P2[3], double P3[3])
{
    KS_MESHVERTEX *V[3] = {nullptr, nullptr, nullptr};
    if (ks_get_meshface_vertex(face, &V[0], &V[1], &V[2]) != 0)
        return -1;
    // Stops at the first failure, so earlier outputs may already be filled when -1 comes back.
    if (ks_get_meshvertex_coord(V[0], P1) != 0 || ks_get_meshvertex_coord(V[1], P2) != 0 ||
        ks_get_meshvertex_coord(V[2], P3) != 0)
        return -1;
    return 0;
}

extern "C" int ks_set_meshface_coord(const double *P1, const double *P2, const double *P3, KS_MESHFACE *face)
{
    KS_MESHVERTEX *V[3] = {nullptr, nullptr, nullptr};
    if (ks_get_meshface_vertex(face, &V[0], &V[1], &V[2]) != 0)
        return -1;
    const double *P[3] = {P1, P2, P3};
    int r = 0;
    // A failed vertex does not stop the others, so -1 can mean a partly moved face. Vertices are
    // reached through the edges, so a neighbouring face using the same ones moves too.
    for (int j = 0; j < 3; ++j)
        if (ks_set_meshvertex_coord(P[j], V[j]) != 0)
            r = -1;
    return r;
}

extern "C" int ks_get_meshface_label(KS_MESHFACE *face) { return face ? face->label : 0; }

extern "C" int ks_get_meshface_vertex_label(KS_MESHFACE *face, int *l1, int *l2, int *l3)
{
    if (!l1 || !l2 || !l3)
        return -4;
    KS_MESHVERTEX *V[3] = {nullptr, nullptr, nullptr};
    // Fetching the vertices never looks at edge 1, but its face count is read below, so it is
    // tested here. On this path the labels are zeroed; with a null output pointer nothing is
    // written.
    if (ks_get_meshface_vertex(face, &V[0], &V[1], &V[2]) != 0 || !V[0] || !V[1] || !V[2] || !face->edge[1]) {
        *l1 = *l2 = *l3 = 0;
        return -4;
    }
    int *l[3] = {l1, l2, l3};
    // The edge leaving each vertex in face order.
    const KS_MESHEDGE *leaving[3] = {face->edge[2], face->edge[0], face->edge[1]};
    int r = 0;
    for (int j = 0; j < 3; ++j) {
        // Later corners overwrite the code: with V1 and V3 unlabelled the answer is -3. With
        // labels 4, 7, 9 and only edge 0 shared, the outputs are 4, -7, 9.
        if (V[j]->label == 0)
            r = -1 - j;
        *l[j] = ks_me_facecnt(leaving[j]) > 1 ? -V[j]->label : V[j]->label;
    }
    return r;
}

extern "C" int ks_reverse_meshface(KS_MESHFACE *face)
{
    if (!face)
        return -1;
    // All bits are read first, because they change slots along with their edges and setting one
    // would lose the old value.
    const unsigned r0 = ks_mf_reverse(face, 0), r1 = ks_mf_reverse(face, 1), r2 = ks_mf_reverse(face, 2);
    KS_MESHEDGE *e1 = face->edge[1];
    face->edge[1] = face->edge[2];
    face->edge[2] = e1;
    // Old edge 2, now run from V2 to V1, sits in slot 1, and old edge 1, run from V1 to V3, in
    // slot 2. The loop stays closed: V1 remains the first vertex, and V2 and V3 trade places.
    ks_mf_set_reverse(face, 0, !r0);
    ks_mf_set_reverse(face, 1, !r2);
    ks_mf_set_reverse(face, 2, !r1);
    return 0;
}

extern "C" int ks_get_meshface_normal(KS_MESHFACE *face, double N1[3], double N2[3], double N3[3])
{
    if (!face)
        return -1;
    // V1 leaves along edge 2 and is reached along edge 1, V2 leaves along
    // edge 0 and is reached along edge 2, V3 leaves along 1, reached along 0.
    if ((N1 && !corner_normal(face, 2, 1, N1)) || (N2 && !corner_normal(face, 0, 2, N2)) ||
        (N3 && !corner_normal(face, 1, 0, N3)))
        return -1;
    return 0;
}

extern "C" ks_class_record *ks__register_MESHFACE_ID(ks_class_record **registry)
{
    // Starts from a copy of the parent's record, so each slot not assigned below keeps the
    // parent's behaviour.
    ks_class_record r = *ks__base_class_record(KS_POB2_ID);
    r.parent = KS_POB2_ID;
    r.name = kName;
    r.size = static_cast<int>(sizeof(KS_MESHFACE));
    r.messages = &messages;
    r.check = ks::mesh::face_check;
    r.check_debug = ks::mesh::face_check_debug;
    r.compare = ks::mesh::face_compare;
    r.copy = mf_copy;
    r.create = mf_create;
    r.destroy = mf_destroy;
    r.print = ks::mesh::face_print;
    r.read = ks::mesh::face_read;
    r.write = ks::mesh::face_write;
    r.next = mf_next;
    r.prev = mf_prev;
    r.owner = mf_owner;
    r.index = mf_index;
    r.count = mf_count;
    r.size_of = mf_size;
    r.display = mf_display;
    r.box = mf_box;
    r.boxdel = mf_boxdel;
    r.box_get = mf_box_get;
    r.box_set = mf_box_set;
    r.dim = mf_dim;
    r.mirror = mf_mirror;
    r.scale = mf_scale;
    r.transform = mf_transform;
    r.translate = mf_translate;
    r.close_point = mf_close_point;
    r.domain = ks::unit_domain;
    r.nparams = 2;
    r.point_on = mf_point_on;
    // The active slot takes a single parameter; the face's classification of
    // (u, v) is ks::mesh::face_active.
    r.eval_n.two = mf_eval_n;
    r.span_count.two = ks::unit_span_count;
    r.span_vector.two = ks::unit_span_vector;
    r.onetwo = mf_onetwo;
    g_record = r;
    if (registry)
        registry[KS_MESHFACE_ID] = &g_record;
    return &g_record;
}
