// Equality of surfaces and of face rings within the task-level distance
// tolerance.
#include "task_api/surface_edit/surface_equality.h"

#include <cmath>

#include "curve/editing/curve_merge.h"
#include "core/tolerance_predicates.h"
#include "object/curve/curve_record.h"
#include "object/model/attributes.h"
#include "object/model/generic.h"
#include "object/point/box.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"
#include "task_api/faces/face_rings.h"
#include "task_api/knots/knot_nodes.h"
#include "task_api/common/tolerances.h"
#include "object/topology/tedge_accessors.h"
#include "object/topology/tedge_queries.h"
#include "object/topology/topology_records.h"

namespace {

// NaN never passes this test, and neither do two infinities of the same sign, whose difference is
// NaN; such values count as different.
bool near(double a, double b, double t) { return std::fabs(a - b) <= t; }

bool near_n(const double *a, const double *b, int n, double t)
{
    for (int i = 0; i < n; ++i)
        if (!near(a[i], b[i], t))
            return false;
    return true;
}

// Both knots absent, or both present and within t.
bool same_knot(const double *a, const double *b, double t)
{
    if (!a || !b)
        return a == b;
    return near(*a, *b, t);
}

// The boxes of two objects agree within t over their first n coordinates.
bool same_box(ks_ob *a, ks_ob *b, int n, double t)
{
    ks_mmbox *A = ks_box(a);
    ks_mmbox *B = ks_box(b);
    if (!A || !B)
        return A == B;
    // Boxes that exist but lack a corner do not match, even when both lack it, whereas two absent
    // boxes do match by the test above.
    if (!A->min || !A->max || !B->min || !B->max)
        return false;
    return near_n(A->min, B->min, n, t) && near_n(A->max, B->max, n, t);
}

// Integers and flags are settled first, so the node walk pairs grids of equal degrees and span
// counts. Control points are compared as stored, without dividing by a weight, so two surfaces of
// one shape whose weights are scaled differently count as different. A surface without node0 fails
// here; only the pointer test in KSI_areSurfacesTheSame can call it equal to itself.
bool same_surface(ks_surface *a, ks_surface *b, double t)
{
    if (a->dim != b->dim || a->stype != b->stype || a->mu != b->mu || a->mv != b->mv || a->nu != b->nu ||
        a->nv != b->nv || a->ratu != b->ratu || a->ratv != b->ratv || a->formu != b->formu ||
        a->formv != b->formv || a->poleu != b->poleu || a->polev != b->polev || !a->node0 || !b->node0)
        return false;
    const int dimh = KS_SRF_DIMH(a);
    ks_snode *ra = KSI_getFirstSurfaceNode(a);
    ks_snode *rb = KSI_getFirstSurfaceNode(b);
    for (; ra && rb; ra = ra->vnext, rb = rb->vnext) {
        for (ks_snode *p = ra, *q = rb; p && q; p = p->unext, q = q->unext) {
            if (p->Pw && q->Pw && !near_n(p->Pw, q->Pw, dimh, t))
                return false;
            if (!same_knot(p->u, q->u, t) || !same_knot(p->v, q->v, t))
                return false;
        }
    }
    return same_box(a, b, a->dim, t);
}

bool same_spline(ks_spline *a, ks_spline *b, double t)
{
    if (a->ctype != b->ctype || a->dim != b->dim || a->m != b->m || a->n != b->n || a->rat != b->rat ||
        a->form != b->form)
        return false;
    const int dimh = KS_BS_DIMH(a);
    ks_cnode *p = KSI_getFirstSplineNode(a);
    ks_cnode *q = KSI_getFirstSplineNode(b);
    for (; p && q; p = p->next, q = q->next) {
        if ((p->Pw == nullptr) != (q->Pw == nullptr))
            return false;
        if (p->Pw && !near_n(p->Pw, q->Pw, dimh, t))
            return false;
        if (!same_knot(p->t, q->t, t))
            return false;
    }
    // The chains must end together: a node left over on one side means that the splines hold
    // different numbers of nodes, which the loop alone does not notice.
    if (p || q)
        return false;
    return same_box(a, b, a->dim, t);
}

bool same_curve(ks_curve *a, ks_curve *b, double t)
{
    if (!a || !b)
        return a == b;
    if (a->dim != b->dim || a->nbs != b->nbs || ks_get_form_crv(a) != ks_get_form_crv(b))
        return false;
    ks_spline *p = a->bs0, *q = b->bs0;
    for (int i = 0; i < a->nbs; ++i, p = p->next, q = q->next) {
        if (!p || !q || !same_spline(p, q, t))
            return false;
    }
    return same_box(a, b, a->dim, t);
}

// Euclidean start or end point of a clamped 2-D curve.
bool curve_end(ks_curve *c, bool end, double P[2])
{
    if (!c || !c->bs0 || c->dim != 2)
        return false;
    ks_spline *s = end ? c->bs0->prev : c->bs0;
    if (!s)
        return false;
    ks_cnode *n = end ? s->noden : s->node0;
    // Walks on from the domain's last knot node to the last control point, m - 1 steps away. A
    // cubic with one span has node0 at point 0 and noden at point 1, so two steps reach point 3,
    // the last of four.
    for (int i = 1; end && n && i < s->m; ++i)
        n = n->next;
    if (!n || !n->Pw)
        return false;
    const double w = s->rat ? n->Pw[2] : 1.0;
    if (w == 0.0)
        return false;
    // With rat -1 the stored coordinates carry the weight as a factor and are divided by it: (4,
    // 6, 2) is the point (2, 3). Any other nonzero rat takes the coordinates as they stand, here
    // (4, 6).
    const double f = s->rat == -1 ? 1.0 / w : 1.0;
    P[0] = n->Pw[0] * f;
    P[1] = n->Pw[1] * f;
    return true;
}

bool same_tedge(ks_tedge *a, ks_tedge *b, double t)
{
    if (!near(a->e_tol, b->e_tol, t))
        return false;
    // Each edge that is not a degenerate pole edge is compared with its 3-D
    // curve turned round (and its flag with it); both are restored after.
    ks_curve *ea = ks_edge_of_te(a);
    ks_curve *eb = ks_edge_of_te(b);
    const bool turn_a = ea && !ks_q_te_sing(a, 0, nullptr);
    // A 3-D curve shared by both trimming edges is turned once, through a, since a second reversal
    // would undo the first.
    const bool turn_b = eb && !ks_q_te_sing(b, 0, nullptr) && !(turn_a && eb == ea);
    if (turn_a) {
        ks_crv_rev_dir(ea);
        a->revedge = !a->revedge;
    }
    if (turn_b) {
        ks_crv_rev_dir(eb);
        b->revedge = !b->revedge;
    }
    // The answer is held rather than returned, so that the curves and flags turned above are
    // turned back on every path. A gcon of -1 agrees with any value, while 0 against 1 fails.
    const bool same = ks_q_te_sing(a, 1, nullptr) || ks_q_te_sing(b, 1, nullptr) ||
                      (a->revedge == b->revedge && (a->gcon == b->gcon || a->gcon == -1 || b->gcon == -1) &&
                       a->mono == b->mono && near(a->pe_tol, b->pe_tol, t) && same_curve(ea, eb, t) &&
                       same_curve(a->pedge, b->pedge, t));
    if (turn_b) {
        ks_crv_rev_dir(eb);
        b->revedge = !b->revedge;
    }
    if (turn_a) {
        ks_crv_rev_dir(ea);
        a->revedge = !a->revedge;
    }
    return same;
}

bool same_boundary(ks_boundary *a, ks_boundary *b, double t)
{
    if (!a->te0 || !b->te0)
        return a->te0 == b->te0;
    // The edges of b are matched to a's first edge by both parameter-space ends, in either
    // direction. When a's ends cannot be read, or no edge of b fits, b keeps its start and the
    // walk compares from there.
    double A0[2], A1[2];
    if (curve_end(a->te0->pedge, false, A0) && curve_end(a->te0->pedge, true, A1)) {
        // Start b's ring at the edge whose parameter-space ends match.
        ks_tedge *e = b->te0;
        do {
            double B0[2], B1[2];
            if (curve_end(e->pedge, false, B0) && curve_end(e->pedge, true, B1) &&
                ((ks_q_V_equal(A0, B0, 2) && ks_q_V_equal(A1, B1, 2)) ||
                 (ks_q_V_equal(A0, B1, 2) && ks_q_V_equal(A1, B0, 2)))) {
                b->te0 = e;
                break;
            }
            e = e->next;
        } while (e && e != b->te0);
    }
    ks_tedge *p = a->te0, *q = b->te0;
    do {
        if (!p || !q || !same_tedge(p, q, t))
            return false;
        p = p->next;
        q = q->next;
    } while (p && q && p->owner == a && q->owner == b && p != a->te0 && q != b->te0);
    return p && q;
}

bool same_faces(ks_face *a, ks_face *b, double t)
{
    if (!a->srf || !b->srf || !same_surface(a->srf, b->srf, t))
        return false;
    // The one surface comparison above serves the whole ring; the loop compares only what belongs
    // to each face.
    const int count = KSI_getNumberFacesinList(a);
    ks_face *fa = a, *fb = b;
    for (int i = 0; i < count; ++i, fa = fa->next, fb = fb->next) {
        if (!fa || !fb || fa->flipnorm != fb->flipnorm)
            return false;
        ks_boundary *ba = fa->ob, *bb = fb->ob;
        if ((ba == nullptr) != (bb == nullptr))
            return false;
        if (ba) {
            do {
                if (!ba || !bb || ba->owner != fa || bb->owner != fb || ba->btype != bb->btype ||
                    !same_boundary(ba, bb, t))
                    return false;
                ba = ba->next;
                bb = bb->next;
            } while (ba != fa->ob && bb != fb->ob);
            // Both boundary rings must close on the same step. With one boundary against two, the
            // first ring is back at its start after one step and the second is not, so the faces
            // differ.
            if (ba != fa->ob || bb != fb->ob)
                return false;
        }
        if (!same_box(fa, fb, 3, t))
            return false;
    }
    return true;
}

} // namespace

extern "C" int KSI_areSurfacesTheSame(ks_ob *a, ks_ob *b)
{
    // Tested before null, so two null pointers count as the same object.
    if (a == b)
        return 1;
    if (!a || !b)
        return 0;
    double t = 0.0;
    KSI_getDistanceTolerance(&t);
    // The class ids decide which cast is valid; a surface against a face takes neither branch and
    // ends in 0.
    const ks_class_id ia = ks_id_object(a), ib = ks_id_object(b);
    if (ia == KS_SURFACE_ID && ib == KS_SURFACE_ID)
        return same_surface(static_cast<ks_surface *>(a),
                            static_cast<ks_surface *>(b), t);
    if (ia == KS_FACE_ID && ib == KS_FACE_ID)
        return same_faces(static_cast<ks_face *>(a),
                          static_cast<ks_face *>(b), t);
    return 0;
}
