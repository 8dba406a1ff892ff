// Class KS_TEDGE: the class record, making, copying and deleting a trimming
// edge, its sub-objects, boxes and transforms (handed to the 3-D edge) and
// its one-parameter operations.  The check, compare, print and object-file
// body live in tedge_check.cpp and tedge_file.cpp.
#include "object/parametric/curve_domain_internal.h"
#include "object/topology/tedge_class.h"

#include <cmath>

#include "core/hooks.h"
#include "core/scratch_internal.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/model/class_registration_internal.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/point/point.h"
#include "object/surface/surface_record.h"
#include "object/topology/tedge_class_internal.h"
#include "object/topology/tedge_accessors.h"
#include "object/topology/tedge_queries.h"
#include "object/model/layer_operations.h"

namespace {

using ks::tedge::as_te;
using ks::tedge::reversed;

const char *const kName = "KS_TEDGE";

// The position in the array is the rule number that run_check in tedge_check.cpp passes to fail,
// so the order matters: rule 20 belongs to the text starting with 20. Entry 0 carries the count,
// which has to grow with the list.
const char *const check_msgs[] = {
    "0: 44 (number of valid KS_TEDGE ks_check() messages)",
    "1: The KS_TEDGE class record is corrupt.",
    "2: tedge ->prev or ->next is NULL",
    "3: tedge ->prev->next or ->next->prev is not equal to tedge",
    "4: tedge has no face",
    "5: te equals te->twin",
    "6: tedge and tedge->twin both own a 3D edge",
    "7: neither tedge nor tedge->twin own a 3D edge",
    "8: tedge->twin has no face",
    "9: tedge and tedge's twin both go the same direction",
    "10: tedge's face has NULL surface",
    "11: tedge's surface is not 3 dimensional",
    "12: tedge->edge is NULL and ks_q_te_sing() returned FALSE",
    "13: ks_check() reported that the tedge's 3D edge is bad",
    "14: tedge's 3D edge is not 3 dimensional",
    "15: tedge has a NULL parameter space curve",
    "16: The tedge's parameter space curve is bad",
    "17: The tedge's parameter space curve is not 2 dimensional",
    "18: ks_domian() was unable to determine the pedge's domain",
    "19: ks_domian() was unable to determine the 3D edge's domain",
    "20: revedge is TRUE and (start edge param) != -(end pedge param)",
    "21: revedge is TRUE and (end edge param) != -(start pedge param)",
    "22: revedge is 0 and (start edge param) != (start pedge param)",
    "23: revedge is 0 and (end edge param) != (end pedge param)",
    "24: ks_eval1_0() unable to evaluate tedge at start",
    "25: ks_eval1_0() unable to evaluate tedge at end",
    "26: ks_eval1_0() unable to evaluate pedge at start",
    "27: ks_eval1_0() unable to evaluate pedge at end",
    "28: ks_eval2_0() unable to evaluate tedge's surface at start",
    "29: ks_eval2_0() unable to evaluate tedge's surface at end",
    "30: tedge and pedge not within tolerance at start",
    "31: tedge and pedge not within tolerance at end",
    "32: pedge is not contained within domain of face->srf",
    "33: tedge has no twin but gcon is set",
    "34: pedge is not G1",
    "35: edge is not G1",
    "36: tedge->mono != 1",
    "37: tedge->pedge has incorrect bounding box",
    "38: tedge->pedge has bspline with an incorrect bounding box",
    "39: ->gcon has illegal value (<-1 or >2)",
    "40: ->revedge has illegal value(<0 or > 1)",
    "41: edge or pedge is not within tolerance on interior",
    "42: edge direction, pedge direction and revedge flag do not jibe",
    "43: unknown trouble with edge and pedge",
    "44: tedge->mono is 1 but a pedge spline is not monotone in u and v",
};

// Indexed by the result of ks::tedge::compare, which stops at the first difference and answers 0
// for none. Code 4 needs two different gcon values, neither of them -1; 1 against -1 passes as
// equal.
const char *const compare_msgs[] = {
    "0: 7 (number of valid KS_TEDGE ks_compare() messages)",
    "1: Different ->e_tol values",
    "2: Different ->pe_tol values",
    "3: Different ->revedge values",
    "4: Different ->gcon values",
    "5: Different ->mono values",
    "6: Different 3D edges.",
    "7: Different parameter space edges",
};

const ks_class_messages messages = {check_msgs, compare_msgs};

// Static storage, because the registry holds its address after the registration returns;
// registering again overwrites the same object.
ks_class_record g_record;

// The 3-D curve in use: the edge's own or its twin's.
ks_ob *edge_in_use(ks_ob *ob) { return ks_edge_of_te(as_te(ob)); }

// ------------------------------------------------- create, copy and delete

ks_ob *te_create()
{
    // A fresh edge does not pass the check yet: with null ring links and mono 0 it breaks rules 2
    // and 36 until the caller fills it in.
    auto *te = static_cast<ks_tedge *>(ks_al_mem(sizeof(ks_tedge)));
    if (!te)
        return nullptr;
    te->id = KS_TEDGE_ID;
    te->next = nullptr;
    te->prev = nullptr;
    te->owner = nullptr;
    te->edge = nullptr;
    te->e_tol = 0.0;
    te->revedge = 0;
    // -1 goes with having no twin: the check rejects a gcon of 0 or more on an unpaired edge (rule
    // 33).
    te->gcon = -1;
    te->pedge = nullptr;
    te->mono = 0;
    te->pe_tol = 0.0;
    te->twin = nullptr;
    return te;
}

// The twin is settled first, since the shared curve may have to change hands before te's own
// curves are deleted. Ring neighbours are cut off, not joined, and the owner is not told, so a
// caller that keeps the loop must relink it beforehand.
int te_destroy(ks_ob **ob)
{
    ks_tedge *te = as_te(*ob);
    // The survivor of a twin pair is unpaired and keeps the shared curve.
    if (ks_tedge *twin = te->twin) {
        twin->twin = nullptr;
        twin->gcon = -1;
        // If A holds the curve and B is its twin, deleting A hands the curve to B, while deleting
        // B leaves A's curve alone. When both hold one, the twin keeps its own and te's is deleted
        // below. revedge needs no change, since each twin's flag already refers to the shared
        // curve.
        if (!twin->edge && twin != te) {
            twin->edge = te->edge;
            te->edge = nullptr;
        }
        te->twin = nullptr;
    }
    if (te->edge) {
        // The field is cleared before the call, so te holds no pointer to a curve that is being
        // deleted.
        ks_ob *edge = te->edge;
        te->edge = nullptr;
        ks_delete(&edge);
    }
    if (te->pedge) {
        ks_ob *pedge = te->pedge;
        te->pedge = nullptr;
        ks_delete(&pedge);
    }
    // In a ring of one, next is te itself; this then clears te->prev and the step below finds
    // nothing to do.
    if (te->next)
        te->next->prev = nullptr;
    if (te->prev)
        te->prev->next = nullptr;
    // The size has to match the one te_create allocated.
    ks_dal_mem(ob, sizeof(ks_tedge));
    return 0;
}

// Copies the flags, the tolerances and the curves the edge itself owns. Ring links, owner and twin
// stay null, so copying the twin that does not hold the shared curve gives an edge without a 3-D
// curve.
ks_ob *te_copy(ks_ob *ob)
{
    const ks_tedge *src = as_te(ob);
    ks_ob *made = ks_create(KS_TEDGE_ID);
    if (!made)
        return nullptr;
    ks_tedge *te = as_te(made);
    te->gcon = src->gcon;
    te->revedge = src->revedge;
    te->mono = src->mono;
    te->e_tol = src->e_tol;
    te->pe_tol = src->pe_tol;
    // A copy is whole or nothing: a curve that cannot be copied is no copy.
    if (src->edge) {
        te->edge = static_cast<ks_curve *>(ks_copy(src->edge));
        if (!te->edge) {
            ks_delete(&made);
            return nullptr;
        }
    }
    if (src->pedge) {
        te->pedge = static_cast<ks_curve *>(ks_copy(src->pedge));
        if (!te->pedge) {
            // The 3-D curve copied above already belongs to made and is deleted with it.
            ks_delete(&made);
            return nullptr;
        }
    }
    return made;
}

// ------------------------------------------------------ ring and sub-objects

ks_ob *te_next(ks_ob *ob) { return as_te(ob)->next; }
ks_ob *te_prev(ks_ob *ob) { return as_te(ob)->prev; }
ks_ob *te_owner(ks_ob *ob) { return as_te(ob)->owner; }

// Slot 0 is the edge's own curve, not the one in use: it is null when the twin holds the curve.
// Slot 2, the twin, lies beyond te_count.
ks_ob *te_index(ks_ob *ob, int i)
{
    const ks_tedge *te = as_te(ob);
    switch (i) {
    case 0:
        return te->edge;
    case 1:
        return te->pedge;
    case 2:
        return te->twin;
    default:
        return nullptr;
    }
}

// The two curves count as parts; the twin does not, just as te_destroy does not free it.
int te_count(ks_ob *) { return 2; }

// A curve held by the twin is left out, so adding up both twins counts the shared curve once.
int te_size(ks_ob *ob)
{
    const ks_tedge *te = as_te(ob);
    // The sum is kept wide, so that adding the curve sizes does not overflow an int before
    // ks__size_answer makes the int result.
    long long bytes = static_cast<long long>(sizeof(ks_tedge));
    if (te->edge)
        bytes += ks_size(te->edge);
    if (te->pedge)
        bytes += ks_size(te->pedge);
    return ks__size_answer(bytes);
}

// ------------------------------------------------------------ boxes, dim

int te_dim(ks_ob *ob)
{
    // A degenerate edge has no curve to ask and takes the dimension of its face's surface; -1
    // means it has neither.
    if (ks_ob *edge = edge_in_use(ob))
        return ks_dim(edge);
    ks_face *face = ks_face_of_te(as_te(ob));
    if (face && face->srf)
        return ks_dim(face->srf);
    return -1;
}

ks_mmbox *te_box(ks_ob *ob)
{
    // The box is that of the 3-D curve, so both twins answer with the same one; a degenerate edge
    // has none.
    ks_ob *edge = edge_in_use(ob);
    return edge ? ks_box(edge) : nullptr;
}

// The edge stores no box of its own, so this and te_box_set refuse every call.
int te_boxdel(ks_ob *) { return -1; }

int te_box_get(ks_ob *ob, double *min, double *max)
{
    ks_ob *edge = edge_in_use(ob);
    return edge ? ks_box_get(edge, min, max) : -1;
}

int te_box_set(ks_ob *, const double *, const double *) { return -1; }

// The pedge lies in parameter space and stays as it is; only an owned 3-D
// edge moves (a twin's curve moves with the twin).
int te_mirror(ks_ob *ob, const double *P, const double *N)
{
    ks_tedge *te = as_te(ob);
    // 0 is also the answer when there is nothing to move, so treating both twins in turn moves the
    // shared curve once and reports no error for the other.
    return te->edge ? ks_mirror(te->edge, P, N) : 0;
}

int te_scale(ks_ob *ob, const double *P, double s)
{
    ks_tedge *te = as_te(ob);
    return te->edge ? ks_scale(te->edge, P, s) : 0;
}

int te_transform(ks_ob *ob, double **M)
{
    ks_tedge *te = as_te(ob);
    return te->edge ? ks_transform(te->edge, M) : 0;
}

int te_translate(ks_ob *ob, const double *V)
{
    ks_tedge *te = as_te(ob);
    return te->edge ? ks_translate(te->edge, V) : 0;
}

// ------------------------------------------------------------------ display

int te_display(ks_ob *ob)
{
    const int dim = te_dim(ob);
    if (dim < 1)
        return -1;
    if (ks_ob *edge = edge_in_use(ob))
        return ks_display(edge);
    // A degenerate edge shows as its point.
    double dom[2];
    ks::scratch<10> P(dim);
    // On a degenerate edge te_eval_n does not use t, so the middle of the domain serves as well as
    // another parameter.
    if (!P || ks::curve_domain(ob, dom) != 0 || ks_eval1_0(0.5 * (dom[0] + dom[1]), ob, P.get()) < 0)
        return -1;
    ks_point *pt = ks_bld_pt(dim, P.get());
    if (!pt)
        return -1;
    const int r = ks_display(pt);
    // The coordinates are only lent to the point.
    pt->dim = 0;
    // With the pointer cleared, ks_delete has no hold on the scratch buffer, which still belongs
    // to P.
    pt->array = nullptr;
    ks_ob *victim = pt;
    ks_delete(&victim);
    return r;
}

// ------------------------------------------------------ parametric queries

int te_eval_n(double t, ks_ob *ob, int side, int n, double **out)
{
    // t is a parameter of the pedge. A reversed edge is the curve E(-t): t = -2 evaluates the 3-D
    // curve at 2, and a tangent (1, 0, 0) found there comes out as (-1, 0, 0). A side of 0 or more
    // then turns into -1, a negative one into 1.
    ks_tedge *te = as_te(ob);
    if (ks_ob *edge = edge_in_use(ob)) {
        if (!reversed(te))
            return ks_eval1_n(t, edge, side, n, out);
        // Reversed, the one-sided limit swaps with the direction and every
        // odd derivative changes sign.
        const int r = ks_eval1_n(-t, edge, side >= 0 ? -1 : 1, n, out);
        // Rows are flipped after a successful evaluation only; steps of two leave the point and
        // the even derivatives as they are.
        if (r >= 0) {
            const int dim = ks_dim(edge);
            for (int k = 1; k <= n; k += 2)
                for (int i = 0; i < dim; ++i)
                    out[k][i] = -out[k][i];
        }
        return r;
    }
    // The singularity test also delivers the point, straight into out[0], so the caller must
    // supply that row even for n = 0.
    if (n < 0 || !ks_q_te_sing(te, 1, out[0]))
        return -1;
    // The edge stays at one point for every t, so its derivatives vanish.
    const int dim = te_dim(ob);
    for (int k = 1; k <= n; ++k)
        for (int i = 0; i < dim; ++i)
            out[k][i] = 0.0;
    return 0;
}

// The pedge gives the domain even when there is a 3-D curve. On a reversed edge the two intervals
// mirror each other: a curve on [2, 5] goes with a pedge on [-5, -2], which is why the methods
// here negate parameters on the way to the curve and back.
int te_domain(ks_ob *ob, double *out)
{
    ks_tedge *te = as_te(ob);
    return te->pedge ? ks::curve_domain(te->pedge, out) : -1;
}

int te_close_point(ks_ob *ob, const double *P, double *t)
{
    ks_tedge *te = as_te(ob);
    if (ks_ob *edge = edge_in_use(ob)) {
        // The search runs in the curve's own parameter; a closest point at 3 on a reversed edge is
        // reported as -3.
        const int r = ks_close_point(edge, P, t);
        if (r >= 0 && reversed(te))
            *t = -*t;
        return r;
    }
    double dom[2];
    // A degenerate edge has the same point at each parameter, so the start of the domain answers
    // for any P, which is not read.
    if (!ks_q_te_sing(te, 1, nullptr) || te_domain(ob, dom) != 0)
        return -1;
    *t = dom[0];
    return 0;
}

int te_point_on(ks_ob *ob, const double *P, double tol, double *t)
{
    ks_tedge *te = as_te(ob);
    if (ks_ob *edge = edge_in_use(ob)) {
        // A hit (r > 0) converts t; after a miss or an error it stays as ks_point_on left it.
        const int r = ks_point_on(edge, P, tol, t);
        if (r > 0 && reversed(te))
            *t = -*t;
        return r;
    }
    const int dim = te_dim(ob);
    if (dim < 3)
        return -1;
    double dom[2];
    ks::scratch<10> S(dim);
    // S receives the single point of the degenerate edge, against which P is measured.
    if (!S || !ks_q_te_sing(te, 1, S.get()) || te_domain(ob, dom) != 0)
        return -1;
    *t = dom[0];
    double d2 = 0.0;
    for (int i = 0; i < dim; ++i) {
        const double d = P[i] - S.get()[i];
        d2 += d * d;
    }
    // Comparing squares spares the root: with tol 0.1, a distance of 0.05 gives 0.0025 against
    // 0.01, a hit. A distance equal to tol counts as on the edge.
    return d2 <= tol * tol ? 1 : 0;
}

// Answers 0 outside, 3 outside by no more than the margin, 2 at an end or just inside it, 1 in the
// interior and -1 without a domain. The tests run from the outside in, each relying on the earlier
// ones having returned.
int te_active(ks_ob *ob, double t)
{
    ks_tedge *te = as_te(ob);
    double dom[2];
    if (ks_ob *edge = edge_in_use(ob)) {
        if (ks::curve_domain(edge, dom) != 0)
            return -1;
        // The edge's own parameter runs the other way on a reversed edge:
        // t, a parameter of the trimming edge, is tested against the
        // negated interval.
        if (reversed(te)) {
            // The ends swap as they are negated, which keeps the interval ascending: [2, 5]
            // becomes [-5, -2].
            const double a = -dom[1];
            dom[1] = -dom[0];
            dom[0] = a;
        }
    } else if (te_domain(ob, dom) != 0) {
        return -1;
    }
    const double a = dom[0], b = dom[1];
    // The margin grows with the interval: on [0, 10] it is ten times KS_tol_knot. There t = -e/2
    // answers 3, t = e/2 answers 2 and t = 5 answers 1.
    const double e = (b - a) * KS_tol_knot;
    if (t < a - e || t > b + e)
        return 0;
    if (t < a || t > b)
        return 3;
    if (t <= a + e || t >= b - e)
        return 2;
    return 1;
}

int te_span_count(ks_ob *ob)
{
    // Without a 3-D curve there are no spans to count, which is 0 here but -1 from te_span_vector.
    ks_ob *edge = edge_in_use(ob);
    return edge ? ks_span_count(edge) : 0;
}

int te_span_vector(ks_ob *ob, double *out)
{
    ks_ob *edge = edge_in_use(ob);
    if (!edge)
        return -1;
    const int n = ks_span_vector(edge, out);
    if (n > 0 && reversed(as_te(ob))) {
        // Reversing the order as well as the signs keeps the vector ascending: 0, 1, 3 turns into
        // 3, 1, 0 and then into -3, -1, 0.
        for (int i = 0, j = n - 1; i < j; ++i, --j) {
            const double a = out[i];
            out[i] = out[j];
            out[j] = a;
        }
        for (int i = 0; i < n; ++i)
            out[i] = -out[i];
    }
    return n;
}

ks_ob *te_divide1(ks_ob *ob, double t)
{
    ks_tedge *te = as_te(ob);
    int err = 0;
    // Failure is read from err alone, so it has to start at 0.
    ks__layer_operations()->ks_te_div_cof(t, te, &err);
    if (err)
        return nullptr;
    // The new edge holds the curve before t: before te in the loop, or
    // after it when the edge runs against its pedge.
    return te->revedge == 1 ? te->next : te->prev;
}

} // namespace

// A null registry is allowed: the record is still built and returned, just not entered in a table.
extern "C" ks_class_record *ks__register_TEDGE_ID(ks_class_record **registry)
{
    // Starts from a copy of the base class's record, so an operation not set below remains the
    // base's. The pointer is dereferenced at once, so that record has to exist before this call.
    ks_class_record r = *ks__base_class_record(KS_POB1_ID);
    r.parent = KS_POB1_ID;
    r.name = kName;
    r.size = static_cast<int>(sizeof(ks_tedge));
    r.messages = &messages;
    r.check = ks::tedge::check;
    r.check_debug = ks::tedge::check_debug;
    r.compare = ks::tedge::compare;
    r.copy = te_copy;
    r.create = te_create;
    r.destroy = te_destroy;
    r.print = ks::tedge::print;
    r.read = ks::tedge::read;
    r.write = ks::tedge::write;
    r.next = te_next;
    r.prev = te_prev;
    r.owner = te_owner;
    r.index = te_index;
    r.count = te_count;
    r.size_of = te_size;
    r.display = te_display;
    r.box = te_box;
    r.boxdel = te_boxdel;
    r.box_get = te_box_get;
    r.box_set = te_box_set;
    r.dim = te_dim;
    r.mirror = te_mirror;
    r.scale = te_scale;
    r.transform = te_transform;
    r.translate = te_translate;
    r.close_point = te_close_point;
    r.domain = te_domain;
    // One parameter, hence the .one members of the evaluation and span entries below.
    r.nparams = 1;
    r.point_on = te_point_on;
    r.active = te_active;
    r.eval_n.one = te_eval_n;
    r.span_count.one = te_span_count;
    r.span_vector.one = te_span_vector;
    r.divide1 = te_divide1;
    // The local r ends with the call, so the finished record is copied to g_record, whose address
    // is handed out.
    g_record = r;
    if (registry)
        registry[KS_TEDGE_ID] = &g_record;
    return &g_record;
}
