// Class KS_MESHEDGE: the class record, making, copying and deleting an
// edge, the edge queries and the edge as the straight segment from its start
// vertex (t = 0) to its end vertex (t = 1).  The midpoint on the exact
// geometry is in mesh_edge_midpoint.cpp; check, compare, print and the
// object-file body in mesh_edge_check.cpp.
#include "object/mesh/mesh_edge_class.h"

#include <cstring>

#include "core/tolerance.h"
#include "object/mesh/mesh_vertex_class.h"
#include "object/mesh/mesh_vertex_internal.h"
#include "object/model/class_registration_internal.h"
#include "object/model/generic.h"
#include "object/spline/spline_record.h"

namespace {

// Implements the mesh edge class: its life cycle, its access to faces, its evaluation as a
// straight segment, and the public edge queries. Registration fills a class record with these
// functions, and generic calls such as ks_create, ks_copy and ks_delete are how the rest of the
// mesh code uses them. An edge refers to its two vertices and lists its faces, while vertices and
// faces refer back to it, so deletion has to clear links on both sides. The face count, the marks
// and the oversized mark are kept apart from the face array and must be changed together with it,
// since the size to free is worked out from them.
const char *const kName = "KS_MESHEDGE";

// The position of a text is its rule number in run_check, and entry 0 states how many follow. A
// new rule needs its text at the matching index.
const char *const check_msgs[] = {
    "0: 18 (number of valid KS_MESHEDGE ks_check() messages)",
    "1: The KS_MESHEDGE class record has been corrupted.",
    "2: ->vertex[0] is NULL",
    "3: ->vertex[0] is not a mesh vertex object",
    "4: ->vertex[0]->edge is a NULL array",
    "5: ->vertex[0]->edgecount < 1",
    "6: ->vertex[0]->edge[] does not reference edge",
    "7: ->vertex[1] is NULL",
    "8: ->vertex[1] is not a mesh vertex object",
    "9: ->vertex[1]->edge is a NULL array",
    "10: ->vertex[1]->edgecount < 1",
    "11: ->vertex[1]->edge[] does not reference edge",
    "12: ->facecnt is negative",
    "13: ->facecnt is zero and ->face is not NULL",
    "14: ->facecnt is positive and ->face is not an array of faces",
    "15: ->face[] is not an array of mesh faces",
    "16: none of ->face[]->edge[0..2] equals edge",
    "17: ->ks_end0 has illegal value",
    "18: ->at_end1 has illegal value",
};

// The index is the value edge_compare returns.
const char *const compare_msgs[] = {
    "0: 12 (number of valid KS_MESHEDGE ks_compare() messages)",
    "1: ->vertex[0]'s differ",
    "2: ->vertex[1]'s differ",
    "3: ->facecnt's differ",
    "4: ->label's differ",
    "5: ->radial's differ",
    "6: ->at_end0's differ",
    "7: ->at_end1's differ",
    "8: ->on_tedge's differ",
    "9: ->tangent0's differ",
    "10: ->tangent1's differ",
    "11: ->tangent0 = 1 and ->tangent[0][...]'s differ",
    "12: ->tangent1 = 1 and ->tangent[1][...]'s differ",
};

const ks_class_messages messages = {check_msgs, compare_msgs};

// Has static storage because the registry keeps a pointer to it after registration returns.
ks_class_record g_record;

KS_MESHEDGE *as_me(ks_ob *ob) { return static_cast<KS_MESHEDGE *>(ob); }

// The coordinates of both vertices; false when either is missing.
bool ends(const KS_MESHEDGE *e, double V0[3], double V1[3])
{
    // The order matters to callers: when the first vertex fails, V1 is left unset, so neither
    // array may be used after false.
    return ks_get_meshvertex_coord(e->vertex[0], V0) == 0 && ks_get_meshvertex_coord(e->vertex[1], V1) == 0;
}

// ------------------------------------------------- create, copy and delete

ks_ob *me_create()
{
    auto *e = static_cast<KS_MESHEDGE *>(ks_al_mem(sizeof(KS_MESHEDGE)));
    if (!e)
        return nullptr;
    // Zeroing gives an edge without vertices, faces, marks or label. The links then make it a ring
    // of one, the state in which me_destroy has no neighbours to relink.
    std::memset(static_cast<void *>(e), 0, sizeof *e);
    e->id = KS_MESHEDGE_ID;
    e->next = e;
    e->prev = e;
    return e;
}

// Copies what belongs to the edge alone: label, marks and tangents. The vertices stay null, the
// copy is a ring of one, and its face array has as many null entries as the source has faces;
// mesh_copy fills in the links once the other elements exist.
ks_ob *me_copy(ks_ob *ob)
{
    KS_MESHEDGE *src = as_me(ob);
    const unsigned n = ks_me_facecnt(src);
    bool ok = true;
    // The array is made before the edge, so a failure here has nothing to undo.
    KS_MESHFACE **faces = ks::mesh::null_array<KS_MESHFACE>(n, KS_MESHEDGE_FACE_BLOCK, &ok);
    if (!ok)
        return nullptr;
    KS_MESHEDGE *e = as_me(ks_create(KS_MESHEDGE_ID));
    if (!e) {
        // The capacity follows from the same count and block size as the allocation.
        ks::mesh::free_array(&faces, ks::mesh::capacity(n, KS_MESHEDGE_FACE_BLOCK));
        return nullptr;
    }
    e->label = src->label;
    // Every mark and the uninterpreted pair travel with the word; the count
    // goes with the new array of null faces.
    e->bits = src->bits;
    // Must come after the word is copied, which would otherwise bring back the source's count and
    // oversized mark for an array of another size.
    ks_me_set_facecnt(e, n);
    ks::mesh::set_edge_oversized(e, false); // the new array is exact
    e->face = faces;
    std::memcpy(e->tangent, src->tangent, sizeof e->tangent);
    return e;
}

// Deletes the edge together with its faces, then takes it out of its ring and off its vertices. A
// null face entry, or a count without an array, gives -1, but the deletion is still carried
// through.
int me_destroy(ks_ob **ob)
{
    KS_MESHEDGE *e = as_me(*ob);
    int result = 0;
    const unsigned n = ks_me_facecnt(e);
    // Worked out before the count and the oversized mark are reset below, as free_array needs the
    // size the array really has.
    const unsigned cap =
        ks::mesh::stored_capacity(e->face, n, ks::mesh::edge_oversized(e), KS_MESHEDGE_FACE_BLOCK);
    if (e->face) {
        // Null entries are looked for before the loop below, which makes nulls of its own for
        // repeated faces. With entries {f, f} the second is deleted, the first is cleared and
        // skipped, and the result stays 0.
        for (unsigned i = 0; i < n; ++i)
            if (!e->face[i])
                result = -1;
        for (unsigned i = n; i-- > 0;) {
            KS_MESHFACE *f = e->face[i];
            if (!f)
                continue;
            // A face listed twice is deleted once.
            for (unsigned k = 0; k < i; ++k)
                if (e->face[k] == f)
                    e->face[k] = nullptr;
            // The links between face and edge are cut on both sides before the face is deleted, so
            // that its deletion finds no way back to this edge while the array is being walked.
            e->face[i] = nullptr;
            for (int s = 0; s < 3; ++s)
                if (f->edge[s] == e)
                    f->edge[s] = nullptr;
            ks_ob *victim = f;
            ks_delete(&victim);
        }
        ks::mesh::free_array(&e->face, cap);
    } else if (n > 0) {
        result = -1;
    }
    // The array is gone, so the count must not promise entries to code called further down.
    ks_me_set_facecnt(e, 0);
    ks::mesh::set_edge_oversized(e, false);
    // Joins the two neighbours to each other. The other branch serves an edge with a previous
    // neighbour but no next one, as in a broken ring.
    if (e->next && e->next != e) {
        e->next->prev = e->prev;
        if (e->prev)
            e->prev->next = e->next;
    } else if (e->prev && e->prev != e) {
        e->prev->next = e->next;
    }
    if (e->vertex[0])
        ks::mesh::remove_edge_from_vertex(e->vertex[0], e);
    // An edge that starts and ends at the same vertex is taken off it once.
    if (e->vertex[1] && e->vertex[1] != e->vertex[0])
        ks::mesh::remove_edge_from_vertex(e->vertex[1], e);
    ks_dal_mem(ob, sizeof(KS_MESHEDGE));
    return result;
}

// ------------------------------------------------------ ring and sub-objects

ks_ob *me_next(ks_ob *ob) { return as_me(ob)->next; }
ks_ob *me_prev(ks_ob *ob) { return as_me(ob)->prev; }
ks_ob *me_owner(ks_ob *) { return nullptr; }

// The index wraps around in both directions. With 3 faces, 4 gives entry 1, and -1 gives entry 2
// because the remainder -1 is raised by 3.
ks_ob *me_index(ks_ob *ob, int i)
{
    KS_MESHEDGE *e = as_me(ob);
    const int n = static_cast<int>(ks_me_facecnt(e));
    if (n == 0 || !e->face)
        return nullptr;
    int k = i % n;
    if (k < 0)
        k += n;
    return e->face[k];
}

int me_count(ks_ob *ob) { return static_cast<int>(ks_me_facecnt(as_me(ob))); }

int me_size(ks_ob *ob)
{
    KS_MESHEDGE *e = as_me(ob);
    // Counts the entries in use, not the spare room of an oversized array, and leaves out the
    // faces themselves.
    const long long bytes = static_cast<long long>(sizeof(KS_MESHEDGE)) +
                            static_cast<long long>(sizeof(KS_MESHFACE *)) * ks_me_facecnt(e);
    return ks__size_answer(bytes);
}

// ---------------------------------------------------------------- display

int me_display(ks_ob *ob)
{
    KS_MESHEDGE *e = as_me(ob);
    double V0[3], V1[3];
    if (!ends(e, V0, V1))
        return -1;
    // With both tangents the edge is drawn as a cubic Bezier curve whose inner points lie a third
    // of a tangent from the ends. V0 = (0,0,0) with tangent (3,0,0) puts the second point at
    // (1,0,0). The end tangent is added too, so it points from the end back into the edge. With
    // one tangent or none the straight segment is drawn.
    if (ks_me_tangent0(e) && ks_me_tangent1(e)) {
        double pts[16];
        for (int i = 0; i < 3; ++i) {
            pts[i] = V0[i];
            pts[4 + i] = V0[i] + e->tangent[0][i] / 3.0;
            pts[8 + i] = V1[i] + e->tangent[1][i] / 3.0;
            pts[12 + i] = V1[i];
        }
        // Points are stored as four numbers, the last being the weight.
        pts[3] = pts[7] = pts[11] = pts[15] = 1.0;
        ks_display_bez(4, pts);
    } else {
        double pts[8] = {V0[0], V0[1], V0[2], 1.0, V1[0], V1[1], V1[2], 1.0};
        ks_display_bez(2, pts);
    }
    return 0;
}

// ------------------------------------------------------- boxes and moves

ks_mmbox *me_box(ks_ob *) { return nullptr; }
// An edge keeps no cached box, so there is nothing to drop; me_box_get works the box out from the
// vertices each time.
int me_boxdel(ks_ob *) { return 0; }

// Gives the box of the straight segment, without regard to stored tangents. Either output may be
// null.
int me_box_get(ks_ob *ob, double *min, double *max)
{
    double V0[3], V1[3];
    if (!ends(as_me(ob), V0, V1))
        return -1;
    for (int i = 0; i < 3; ++i) {
        if (min)
            min[i] = V0[i] < V1[i] ? V0[i] : V1[i];
        if (max)
            max[i] = V0[i] < V1[i] ? V1[i] : V0[i];
    }
    return 0;
}

// Refused, because the box follows from the vertices.
int me_box_set(ks_ob *, const double *, const double *) { return -1; }
int me_dim(ks_ob *) { return 3; }

// An edge's geometry is its vertices', which the mesh moves.
int me_mirror(ks_ob *, const double *, const double *) { return 0; }
int me_scale(ks_ob *, const double *, double) { return 0; }
int me_transform(ks_ob *, double **) { return 0; }
int me_translate(ks_ob *, const double *) { return 0; }

// ------------------------------------------------------ parametric queries

int me_domain(ks_ob *, double *out)
{
    out[0] = 0.0;
    out[1] = 1.0;
    return 0;
}

// Fills out[0] with the point and out[k] with the k-th derivative, so out needs n + 1 entries;
// null ones are skipped. From (0,0,0) to (4,0,0), t = 0.25 gives the point (1,0,0) and the first
// derivative (4,0,0). A t outside [0, 1] is not clamped and runs on along the line.
int me_eval_n(double t, ks_ob *ob, int, int n, double **out)
{
    double V0[3], V1[3];
    if (n < 0 || !out || !ends(as_me(ob), V0, V1))
        return -1;
    if (out[0])
        for (int i = 0; i < 3; ++i)
            out[0][i] = (1.0 - t) * V0[i] + t * V1[i];
    if (n >= 1 && out[1])
        for (int i = 0; i < 3; ++i)
            out[1][i] = V1[i] - V0[i];
    for (int k = 2; k <= n; ++k)
        if (out[k])
            for (int i = 0; i < 3; ++i)
                out[k][i] = 0.0;
    return 0;
}

// The parameter of the segment's point nearest P, clamped to [0, 1].
double nearest_t(const double V0[3], const double V1[3], const double *P)
{
    // Projects P on the line through the ends. For V0 = (0,0,0), V1 = (4,0,0) and P = (6,1,0), num
    // is 24 and den 16, so 1.5 is clamped to 1.
    double num = 0.0, den = 0.0;
    for (int i = 0; i < 3; ++i) {
        const double d = V1[i] - V0[i];
        num += (P[i] - V0[i]) * d;
        den += d * d;
    }
    // Ends that coincide would divide by zero, so the start is given; the negated test also
    // catches a NaN length.
    if (!(den > 0.0))
        return 0.0;
    const double t = num / den;
    return t < 0.0 ? 0.0 : t > 1.0 ? 1.0 : t;
}

int me_close_point(ks_ob *ob, const double *P, double *t)
{
    double V0[3], V1[3];
    if (!ends(as_me(ob), V0, V1))
        return -1;
    *t = nearest_t(V0, V1, P);
    return 0;
}

// Returns 1 when P is within tol of the segment, 0 when not and -1 when a vertex is missing. The
// nearest parameter is stored in the first two cases alike.
int me_point_on(ks_ob *ob, const double *P, double tol, double *t)
{
    double V0[3], V1[3];
    if (!ends(as_me(ob), V0, V1))
        return -1;
    const double s = nearest_t(V0, V1, P);
    *t = s;
    double d2 = 0.0;
    for (int i = 0; i < 3; ++i) {
        const double d = (1.0 - s) * V0[i] + s * V1[i] - P[i];
        d2 += d * d;
    }
    // Comparing squares avoids a root; a point exactly tol away counts as on.
    return d2 <= tol * tol ? 1 : 0;
}

// Sorts t by its place relative to [0, 1]: 1 well inside, 2 inside but within the knot tolerance
// of an end, 3 outside by no more than that tolerance, 0 farther out. If the tolerance were 0.001,
// 0.0005 would give 2 and 1.0005 would give 3.
int me_active(ks_ob *, double t)
{
    const double e = KS_tol_knot;
    if (t > e && t < 1.0 - e)
        return 1;
    if ((t >= 0.0 && t <= e) || (t >= 1.0 - e && t <= 1.0))
        return 2;
    if ((t >= -e && t < 0.0) || (t > 1.0 && t <= 1.0 + e))
        return 3;
    return 0;
}

int me_span_count(ks_ob *) { return 1; }

// The return value is the number of entries written, one more than the single span.
int me_span_vector(ks_ob *, double *out)
{
    out[0] = 0.0;
    out[1] = 1.0;
    return 2;
}

// Division is not offered for edges; the answer is null for all parameters.
ks_ob *me_divide1(ks_ob *, double) { return nullptr; }

} // namespace

// ---------------------------------------------------------------- queries

extern "C" KS_MESHEDGE *ks_get_meshedge(KS_MESHVERTEX *a, KS_MESHVERTEX *b)
{
    // Searches the list of a alone, from the last entry to the first, and accepts the edge in
    // either direction. An edge that is listed at b but not at a is not found.
    if (!a || !a->edge)
        return nullptr;
    for (unsigned i = ks_mv_edgecnt(a); i-- > 0;) {
        KS_MESHEDGE *e = a->edge[i];
        if (e && ((e->vertex[0] == a && e->vertex[1] == b) || (e->vertex[0] == b && e->vertex[1] == a)))
            return e;
    }
    return nullptr;
}

// Either output may be null. An end without a vertex gives -1, yet the outputs asked for are still
// written, so a caller can see which end is missing.
extern "C" int ks_get_meshedge_vertex(KS_MESHEDGE *edge, KS_MESHVERTEX **start, KS_MESHVERTEX **end)
{
    if (!edge)
        return -1;
    int r = 0;
    if (start) {
        *start = edge->vertex[0];
        if (!*start)
            r = -1;
    }
    if (end) {
        *end = edge->vertex[1];
        if (!*end)
            r = -1;
    }
    return r;
}

extern "C" int ks_get_meshedge_coord(KS_MESHEDGE *edge, double P0[3], double P1[3])
{
    if (!edge || ks_get_meshvertex_coord(edge->vertex[0], P0) != 0 ||
        ks_get_meshvertex_coord(edge->vertex[1], P1) != 0)
        return -1;
    return 0;
}

// Moves the vertices themselves, so other edges that share them move as well. If the second vertex
// fails, the first has already been set.
extern "C" int ks_set_meshedge_coord(const double *P0, const double *P1, KS_MESHEDGE *edge)
{
    if (!edge || ks_set_meshvertex_coord(P0, edge->vertex[0]) != 0 ||
        ks_set_meshvertex_coord(P1, edge->vertex[1]) != 0)
        return -1;
    return 0;
}

extern "C" int ks_get_meshedge_label(KS_MESHEDGE *edge) { return edge ? edge->label : 0; }

extern "C" int ks_get_meshedge_object(KS_MESHEDGE *edge, ks_ob **o0, double p0[2], ks_ob **o1, double p1[2])
{
    if (!edge || ks_get_meshvertex_object(edge->vertex[0], o0, p0) != 0 ||
        ks_get_meshvertex_object(edge->vertex[1], o1, p1) != 0)
        return -1;
    return 0;
}

extern "C" int ks_get_meshedge_tangent(KS_MESHEDGE *edge, double T0[3], double T1[3])
{
    if (!edge)
        return -1;
    const bool stored0 = ks_me_tangent0(edge) != 0, stored1 = ks_me_tangent1(edge) != 0;
    double V0[3] = {0, 0, 0}, V1[3] = {0, 0, 0};
    // Vertices are needed just for a tangent that is asked for and not stored, so an edge without
    // vertices can still hand out its stored ones.
    const bool need_chord = (T0 && !stored0) || (T1 && !stored1);
    if (need_chord && !ends(edge, V0, V1))
        return -1;
    // The replacement is a third of the chord, pointing into the edge from either end. From
    // (0,0,0) to (3,0,0) it gives T0 = (1,0,0) and T1 = (-1,0,0).
    for (int i = 0; i < 3; ++i) {
        if (T0)
            T0[i] = stored0 ? edge->tangent[0][i] : (V1[i] - V0[i]) / 3.0;
        if (T1)
            T1[i] = stored1 ? edge->tangent[1][i] : (V0[i] - V1[i]) / 3.0;
    }
    return 0;
}

namespace ks {
namespace mesh {

// Count and oversized mark go through locals because they are reached by accessors, not as plain
// fields. Both must be written back, or me_destroy would work out the wrong size for the array.
void remove_face_from_edge(KS_MESHEDGE *e, const KS_MESHFACE *f)
{
    unsigned n = ks_me_facecnt(e);
    bool over = edge_oversized(e);
    remove_all(&e->face, &n, &over, KS_MESHEDGE_FACE_BLOCK, f);
    ks_me_set_facecnt(e, n);
    set_edge_oversized(e, over);
}

} // namespace mesh
} // namespace ks

extern "C" ks_class_record *ks__register_MESHEDGE_ID(ks_class_record **registry)
{
    // Starting from the parent's record keeps the parent's entry for operations not set below.
    ks_class_record r = *ks__base_class_record(KS_POB1_ID);
    r.parent = KS_POB1_ID;
    r.name = kName;
    r.size = static_cast<int>(sizeof(KS_MESHEDGE));
    r.messages = &messages;
    r.check = ks::mesh::edge_check;
    r.check_debug = ks::mesh::edge_check_debug;
    r.compare = ks::mesh::edge_compare;
    r.copy = me_copy;
    r.create = me_create;
    r.destroy = me_destroy;
    r.print = ks::mesh::edge_print;
    r.read = ks::mesh::edge_read;
    r.write = ks::mesh::edge_write;
    r.next = me_next;
    r.prev = me_prev;
    r.owner = me_owner;
    r.index = me_index;
    r.count = me_count;
    r.size_of = me_size;
    r.display = me_display;
    r.box = me_box;
    r.boxdel = me_boxdel;
    r.box_get = me_box_get;
    r.box_set = me_box_set;
    r.dim = me_dim;
    r.mirror = me_mirror;
    r.scale = me_scale;
    r.transform = me_transform;
    r.translate = me_translate;
    r.close_point = me_close_point;
    r.domain = me_domain;
    // An edge has one parameter, which is why the evaluation and span entries below use their
    // one-parameter form.
    r.nparams = 1;
    r.point_on = me_point_on;
    r.active = me_active;
    r.eval_n.one = me_eval_n;
    r.span_count.one = me_span_count;
    r.span_vector.one = me_span_vector;
    r.divide1 = me_divide1;
    g_record = r;
    // A null registry is allowed; the record is then filled in and returned without being entered.
    if (registry)
        registry[KS_MESHEDGE_ID] = &g_record;
    return &g_record;
}
