// Knot-node and control-point utilities at the task level.
#include "object/parametric/curve_domain_internal.h"
#include "task_api/knots/knot_point_utilities.h"

#include <cmath>

#include "curve/editing/curve_edit.h"
#include "curve/records/curve_list_append.h"
#include "curve/editing/curve_merge.h"
#include "curve/analysis/planar_orientation.h"
#include "curve/records/spline_records.h"
#include "curve/conics/point_sets.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "core/tolerance_predicates.h"
#include "object/model/attributes.h"
#include "object/model/class_registry.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/point/point_predicates.h"
#include "task_api/knots/spline_queries.h"
#include "task_api/common/tolerances.h"

namespace {

// Used both as the floor of the largest knot, so a tolerance scaled from it stays above zero, and
// as the least gap that KSI_knotValuesSeparate works with.
constexpr double kSmallestKnot = 1e-10;

// Null when the allocation is refused; callers test for it before they change a node. The single
// double allocated here is what free_knot gives back.
double *new_knot(double x)
{
    double *t = ks_al_dbl(1);
    if (t)
        *t = x;
    return t;
}

void free_knot(double *t) { ks_dal_dbl(&t, 1); }

// Doubles stored per control point, the weight included where there is one. Copies of points and
// the freeing of nodes have to use this count, not dim.
int dimh(const ks_spline *s) { return KS_BS_DIMH(s); }

// Euclidean 3-D coordinates of a stored control point (missing coordinates
// zero).
void euclid3(const ks_spline *s, const double *Pw, double *E)
{
    // Only rat == -1 divides by the weight, which is stored after the dim coordinates. With dim 2,
    // the stored point (4, 6, 2) becomes (2, 3, 0).
    const double w = s->rat == -1 ? Pw[s->dim] : 1.0;
    for (int e = 0; e < 3; ++e)
        E[e] = e < s->dim ? Pw[e] / w : 0.0;
}

bool positive_multiplicity(ks_spline *s, const ks_cnode *n)
{
    return n->t && KSI_cvMultiplicity(s, *n->t, 0) > 0;
}

// Restores the kernel distance tolerance when it goes out of scope.
struct DistanceToleranceGuard {
    // Taken when the guard is constructed, so the guard must be declared before KS_tol_dist is
    // changed.
    double saved = KS_tol_dist;
    ~DistanceToleranceGuard() { KS_tol_dist = saved; }
};

} // namespace

ks_cnode *KSI_getFirstNode(ks_spline *s)
{
    if (!s || !s->node0)
        return nullptr;
    // node0 is the start of the domain, and the nodes before it carry the leading knots, hence the
    // walk back.
    ks_cnode *n = s->node0;
    while (n->prev)
        n = n->prev;
    return n;
}

ks_cnode *KSI_getLastNode(ks_spline *s)
{
    if (!s || !s->node0)
        return nullptr;
    // The walk begins at node0 rather than noden, so it still finds the tail while noden is out of
    // date, as it can be inside KSI_appendNodes_undo.
    ks_cnode *n = s->node0;
    while (n->next)
        n = n->next;
    return n;
}

ks_cnode *KSI_findNode(ks_spline *s, double t)
{
    if (!s)
        return nullptr;
    // The match is exact, without a tolerance. The search runs forward from node0, so of several
    // equal knots the first at or after the domain start is returned, and nodes before the domain
    // are not looked at.
    for (ks_cnode *n = s->node0; n; n = n->next)
        if (n->t && *n->t == t)
            return n;
    return nullptr;
}

ks_cnode *KSI_getPrevCV(ks_cnode *node, ks_spline *s, int wrap)
{
    if (!node || !s)
        return nullptr;
    // Nodes for which KSI_cvMultiplicity reports no positive count are stepped over. If the node
    // reached has no control point, it counts as not found and the wrap decides.
    ks_cnode *n = node->prev;
    while (n && !positive_multiplicity(s, n))
        n = n->prev;
    if (n && n->Pw)
        return n;
    if (!wrap)
        return nullptr;
    // Wrapping restarts at the tail of the whole chain, past the domain end, and takes the first
    // node going back that has a positive multiplicity.
    for (n = KSI_getLastNode(s); n; n = n->prev)
        if (positive_multiplicity(s, n))
            return n;
    return nullptr;
}

ks_cnode *KSI_getNextCV(ks_cnode *node, ks_spline *s, int wrap)
{
    if (!node || !s)
        return nullptr;
    for (ks_cnode *n = node->next; n; n = n->next)
        if (positive_multiplicity(s, n))
            return n;
    // Going forward, the wrap lands directly on the domain's start node.
    return wrap ? s->node0 : nullptr;
}

double KSI_getLargestKnot(ks_spline *s)
{
    if (!s || !s->node0 || !s->noden || !s->node0->t || !s->noden->t)
        return kSmallestKnot;
    // Knots ascend, so one of the two domain ends has the largest magnitude within the domain: a
    // domain from -5 to 2 gives 5. Knots outside the domain are not considered.
    return std::fmax(std::fmax(std::fabs(*s->node0->t), std::fabs(*s->noden->t)), kSmallestKnot);
}

void KSI_knotPointersSeparate(ks_spline *s)
{
    // last is the value the previous node held before the walk; a run keeps
    // its first node's value.  Where memory runs out, the nodes of the run
    // already handled share its value again, so that every run stays a
    // contiguous stretch of one pointer.
    double *last = nullptr;
    ks_cnode *run_start = nullptr;
    for (ks_cnode *n = KSI_getFirstNode(s); n && n->t; n = n->next) {
        // The test uses the old pointer, since the previous node may just have received a new one.
        // Pointers p, p, p, q become p, x, y, q, where x and y are copies of p's number.
        if (n->t != last) {
            last = n->t;
            run_start = n;
            continue;
        }
        double *t = new_knot(*n->t);
        if (!t) {
            // Only the nodes between the run's start and n hold copies made here, so only those
            // are freed. Runs finished earlier stay separated.
            for (ks_cnode *m = run_start->next; m != n; m = m->next) {
                free_knot(m->t);
                m->t = last;
            }
            return;
        }
        n->t = t;
    }
}

void KSI_knotPointersJoinTol(ks_spline *s, double tol)
{
    if (!std::isfinite(tol))
        return;
    // Separating first gives nodes values of their own, so that a value freed in the loop below is
    // not still held by a later node.
    KSI_knotPointersSeparate(s);
    ks_cnode *head = KSI_getFirstNode(s);
    if (!head)
        return;
    for (ks_cnode *n = head->next; n; n = n->next) {
        // The domain end is skipped so that it never takes over the value of an interior knot
        // before it. Nodes after it may still join it.
        if (!n->t || !n->prev->t || n == s->noden || n->t == n->prev->t)
            continue;
        // The predecessor may already share the value of its run's first knot, so the distance is
        // measured from there and small gaps do not add up. With tol 1, knots 0, 0.6, 1.2 become
        // 0, 0, 1.2.
        if (*n->t - *n->prev->t <= tol) {
            free_knot(n->t);
            n->t = n->prev->t;
        }
    }
}

// The tolerance is relative: a largest knot of 1000 joins knots up to 1e-7 apart.
void KSI_knotPointersJoin(ks_spline *s) { KSI_knotPointersJoinTol(s, 1e-10 * KSI_getLargestKnot(s)); }

void KSI_knotValuesSeparate(ks_spline *s, double fraction, int separatePointers)
{
    if (!s || !s->node0 || !s->noden || !s->node0->t || !s->noden->t || !std::isfinite(fraction))
        return;
    // The least gap is a fraction of the domain's length: 0.01 on a domain from 0 to 10 gives 0.1.
    const double d = std::fmax(fraction * (*s->noden->t - *s->node0->t), kSmallestKnot);
    if (separatePointers) {
        // As in KSI_knotPointersSeparate: a run whose separation meets a
        // refused allocation shares its value again.
        double *run = s->node0->t;
        ks_cnode *run_start = s->node0;
        int steps = 0;
        // At most n nodes after node0 are visited, so the pointers of knots before the domain
        // start are left shared.
        for (ks_cnode *n = s->node0->next; n && n->t && steps < s->n; n = n->next, ++steps) {
            if (n->t != run) {
                run = n->t;
                run_start = n;
                continue;
            }
            double *t = new_knot(*n->t);
            if (!t) {
                for (ks_cnode *m = run_start->next; m != n; m = m->next) {
                    free_knot(m->t);
                    m->t = run;
                }
                break;
            }
            n->t = t;
        }
    }
    ks_cnode *head = KSI_getFirstNode(s);
    if (!head || !head->t)
        return;
    // Here a is the previous distinct knot before it was moved, so gaps are judged on the original
    // values while the shift accumulates. With d = 0.1, knots 0, 0.05, 0.08, 1 become 0, 0.15,
    // 0.28, 1.2.
    double a = *head->t;
    double shift = 0.0;
    for (ks_cnode *n = head->next; n && n->t; n = n->next) {
        // A shared value was already moved through the first node of its run; writing it again
        // would shift it twice.
        if (n->t == n->prev->t)
            continue;
        const double v = *n->t;
        if (std::fabs(v - a) < d)
            shift += d;
        a = v;
        *n->t = v + shift;
    }
}

int KSI_knotsScale(ks_spline *s, double factor)
{
    ks_cnode *head = KSI_getFirstNode(s);
    // A factor of zero collapses the knots and a negative one reverses
    // their order: either leaves a spline the check refuses.
    if (!std::isfinite(factor) || factor <= 0.0)
        return 0;
    if (!head || !head->t)
        return 1;
    // The first knot of the chain is the fixed point of the scaling: knots 2, 3, 5 with factor 2
    // become 2, 4, 8.
    const double a = *head->t;
    // Each run's value is scaled once, at its first node, because the other nodes of the run see
    // the same double.
    for (ks_cnode *n = head->next; n && n != head && n->t; n = n->next)
        if (n->t != n->prev->t)
            *n->t = (*n->t - a) * factor + a;
    return 1;
}

void KSI_scaleSplineKnots(ks_spline *s, double factor)
{
    if (!std::isfinite(factor) || factor <= 0.0)
        return;
    // Scales about zero, so the first knot moves too: 2, 3, 5 with factor 2 become 4, 6, 10,
    // unlike KSI_knotsScale.
    for (ks_cnode *n = KSI_getFirstNode(s); n && n->t; n = n->next)
        if (!n->prev || n->t != n->prev->t)
            *n->t *= factor;
}

void KSI_appendNodes(ks_spline *s, ks_cnode *from, int count, double shift)
{
    ks_cnode *last = KSI_getLastNode(s);
    if (!last || !std::isfinite(shift))
        return;
    const int L = dimh(s);
    const double *last_src = nullptr;
    // Source nodes without a control point or a knot are passed over and do not use up count.
    for (ks_cnode *src = from; src && count > 0; src = src->next) {
        if (src->Pw && src->t) {
            double *t = nullptr;
            // Runs that share a value in the source share one in the appended part as well. The
            // first appended node gets its own value even when it equals the old tail's knot.
            bool shared = src->t == last_src;
            if (!shared) {
                t = new_knot(*src->t + shift);
                if (!t)
                    return;
            }
            ks_cnode *n = ks_bld_cnd_Pw(nullptr, last, L, src->Pw);
            if (!n) {
                // The new value is not yet attached to a node, so it has to be released here.
                // Nodes appended before the failure stay in the chain.
                if (t)
                    free_knot(t);
                return;
            }
            n->t = shared ? last->t : t;
            last = n;
            last_src = src->t;
            ++s->n;
            --count;
        }
        // For an appended node, this step keeps the number of nodes after the domain end
        // unchanged.
        if (s->noden && s->noden->next)
            s->noden = s->noden->next;
    }
    // The stored form described the shorter curve.
    ks_set_form_bs_invalid(s);
}

void KSI_appendNodes_undo(ks_spline *s, int count)
{
    if (!s || !s->node0)
        return;
    for (; count > 0; --count) {
        // The tail is searched anew in each pass because the previous one was deleted. The start
        // node itself is never removed.
        ks_cnode *tail = KSI_getLastNode(s);
        if (!tail || tail == s->node0 || s->n <= 0)
            break;
        // The hint must leave the node before it is freed.
        if (s->node == tail)
            s->node = s->node0;
        ks_db_cnd(&tail, dimh(s));
        --s->n;
    }
    // The domain end is found again from the tail, m - 1 links back: with m = 3, two nodes remain
    // after it. The old noden may have been among the deleted nodes, so it is not read.
    ks_cnode *end = KSI_getLastNode(s);
    for (int i = 1; end && i < s->m; ++i)
        end = end->prev;
    if (end)
        s->noden = end;
    ks_set_form_bs_invalid(s);
}

int KSI_cleanMultipleCVs(ks_spline *s, int atStart, int atEnd)
{
    if (!s || !s->node0 || !s->noden || !s->node0->t || !s->noden->t)
        return -1;
    const int L = dimh(s);
    if (atStart) {
        // A start knot of multiplicity k needs k - 1 passes. Each gives node0's shared value the
        // number of the next knot and then deletes that next node, so the domain start moves
        // inward.
        const int k = KSI_cvMultiplicity(s, *s->node0->t, 0);
        for (int i = 1; i < k; ++i) {
            ks_cnode *q = s->node0->next;
            // The next node must have a knot value shared with neither neighbour. Otherwise the
            // answer is 1, and passes already made are kept.
            if (s->n < 2 || !q || !q->t || !q->next || q->t == s->node0->t || q->t == q->next->t)
                return 1;
            *s->node0->t = *q->t;
            // The hint is cleared because its node is about to be freed.
            if (s->node == q)
                s->node = nullptr;
            ks_db_cnd(&q, L);
            --s->n;
        }
    }
    if (atEnd) {
        // Searches from the domain end onward for the first knot with a multiplicity above one.
        ks_cnode *q = s->noden;
        int k = 0;
        for (; q && q->t; q = q->next) {
            k = KSI_cvMultiplicity(s, *q->t, 0);
            if (k > 1)
                break;
        }
        if (q && q->t && k > 1) {
            ks_cnode *r = q->prev;
            ks_cnode *v = q->next;
            // Each pass lowers q's value to that of the knot before it, lets that node r share it,
            // deletes the node v after q and makes r the domain end. One node goes on the right
            // and the end moves back by one, so when q was the domain end the count of nodes past
            // it is kept.
            for (int i = 1; i < k; ++i) {
                if (s->n < 2 || !r || !r->t || !r->prev || !v || r->t == r->prev->t || r->t == r->next->t)
                    return 1;
                *q->t = *r->t;
                // r's number has just been copied into q's value, so r's own double can go and r
                // joins q's run.
                free_knot(r->t);
                r->t = q->t;
                // The link is read before v is freed.
                ks_cnode *after = v->next;
                if (s->node == v)
                    s->node = nullptr;
                ks_db_cnd(&v, L);
                v = after;
                --s->n;
                s->noden = r;
                r = r->prev;
            }
        }
    }
    ks_set_form_bs_invalid(s);
    return 0;
}

int KSI_ensurePeriodicOverlap(ks_spline *s)
{
    if (!s || s->form != 2)
        return -1;
    const int L = dimh(s);
    ks_cnode *a = s->node0;
    ks_cnode *b = s->noden;
    // The first m control points, weights included, are written over the m points starting at
    // noden. Knots are left as they are, and the copy ends early where a control point is missing.
    for (int i = 0; i < s->m && a && b && a->Pw && b->Pw; ++i, a = a->next, b = b->next)
        for (int e = 0; e < L; ++e)
            b->Pw[e] = a->Pw[e];
    return 0;
}

int KSI_areCVsEqual(ks_spline *a, ks_spline *b, int withWeights)
{
    if (!a || !b || a->dim != b->dim)
        return 0;
    if (withWeights && a->rat != b->rat)
        return 0;
    // Stored coordinates are compared without dividing by the weight; the weight is one more
    // coordinate when it is asked for and present.
    const int count = a->dim + (withWeights && a->rat ? 1 : 0);
    double tol = 0.0, ktol = 0.0;
    KSI_getObjectTolerance(&tol);
    KSI_getKnotTolerance(&ktol);
    ks_cnode *p = a->node0;
    ks_cnode *q = b->node0;
    for (; p && q && p->Pw && q->Pw; p = p->next, q = q->next) {
        if (!ks_q_dist1(p->Pw, q->Pw, tol, count))
            return 0;
        // Knots are compared only where both nodes have one, with the knot tolerance rather than
        // the point tolerance.
        if (p->t && q->t && std::fabs(*p->t - *q->t) > ktol)
            return 0;
    }
    // Both sequences of control points must end together; a shorter one that matches as far as it
    // goes is not equal.
    const bool ended_a = !p || !p->Pw;
    const bool ended_b = !q || !q->Pw;
    return ended_a == ended_b ? 1 : 0;
}

int KSI_getNthDerivative(ks_spline *s, double t, int n, double out[3])
{
    if (!s || !out || n < 0)
        return -1;
    if (n > s->m) {
        out[0] = out[1] = out[2] = 0.0;
        return 0;
    }
    // Only slot n is asked for; the evaluator drops the null slots.
    constexpr int kSlots = 32;
    double *local[kSlots] = {};
    double **slots = local;
    // Up to n = 31 the local array is enough. For n = 2 the slots are null, null, out.
    if (n + 1 > kSlots) {
        slots = static_cast<double **>(ks_al_mem(sizeof(double *) * static_cast<size_t>(n + 1)));
        if (!slots)
            return -1;
        for (int i = 0; i <= n; ++i)
            slots[i] = nullptr;
    }
    slots[n] = out;
    const int r = ks_eval1_n(t, reinterpret_cast<ks_ob *>(s), 0, n, slots);
    if (slots != local) {
        void *mem = slots;
        ks_dal_mem(&mem, sizeof(double *) * static_cast<size_t>(n + 1));
    }
    return r;
}

// Answers 1 for planar and 0 for not planar or unusable input. When no plane is determined it
// gives -2 if three or more points all coincide, and -1 otherwise, as for collinear points. The
// normal is written only with answer 1.
int KSI_isCurvePlanar(ks_spline *s, double tol, double normal[3])
{
    if (!s || !s->node0 || !s->node0->Pw || !std::isfinite(tol))
        return 0;
    double P0[3], Pprev[3], Pk[3];
    euclid3(s, s->node0->Pw, P0);
    ks_cnode *n1 = s->node0->next;
    if (!n1 || !n1->Pw)
        return -1;
    euclid3(s, n1->Pw, Pprev);
    bool all_coincide = ks_q_dist(P0, Pprev, KS_tol_dist, 3) != 0;
    ks_cnode *k = n1->next;
    // Looks for the first point not collinear with P0 and the point before it. On the break, P0,
    // Pprev and Pk span the plane.
    for (; k && k->Pw; k = k->next) {
        euclid3(s, k->Pw, Pk);
        int coincide = 0;
        if (!ks_q_3pt_colin(P0, Pprev, Pk, 3, &coincide))
            break;
        if (!ks_q_dist(P0, Pk, KS_tol_dist, 3))
            all_coincide = false;
        for (int e = 0; e < 3; ++e)
            Pprev[e] = Pk[e];
    }
    if (!k || !k->Pw)
        return (all_coincide && n1->next && n1->next->Pw) ? -2 : -1;
    double N[3];
    ks_nrm_3pt(P0, Pprev, Pk, 3, N);
    {
        // The plane test below takes no tolerance argument, so tol is put into the global one. The
        // guard restores it on the early return too, and its scope ends before the orientation
        // query.
        DistanceToleranceGuard guard;
        KS_tol_dist = tol;
        // Points before k are collinear with P0 and Pprev and so already lie in the plane; only
        // later ones need the test.
        for (ks_cnode *r = k->next; r && r->Pw; r = r->next) {
            double P[3];
            euclid3(s, r->Pw, P);
            if (!ks_q_pt_on_pln(P, P0, N))
                return 0;
        }
    }
    if (ks_get_form_bs(s) > 0 && ks_get_3D_planar_bs_dir(s, N) == 1)
        for (double &e : N)
            e = -e;
    if (normal)
        for (int e = 0; e < 3; ++e)
            normal[e] = N[e];
    return 1;
}

int KSI_getAverageNormal(ks_ob *c, double normal[3])
{
    // Only a one-parameter object has tangents; a surface's or a face's
    // domain would not even fit the two doubles of a curve's.
    double dom[2];
    // Points and tangents are taken in three coordinates (fewer are padded
    // with zeros): an object of more has no place in them.
    const int dim = c ? ks_dim(c) : 0;
    if (!c || !normal || dim < 1 || dim > 3 || ks_domain_dim(c) != 1 || ks::curve_domain(c, dom) != 0 ||
        !std::isfinite(dom[0]) || !std::isfinite(dom[1]))
        return -1;
    double tangents[10][3];
    double *rows[10];
    // Samples sit at the start of each tenth of the domain, so the end is left out: a domain from
    // 0 to 5 is sampled at 0, 0.5, up to 4.5.
    for (int i = 0; i < 10; ++i) {
        double P[3] = {0, 0, 0}, D[3] = {0, 0, 0};
        if (ks_eval1_1(dom[0] + i * (dom[1] - dom[0]) / 10.0, c, P, D) < 0)
            return -1;
        const double len = std::sqrt(D[0] * D[0] + D[1] * D[1] + D[2] * D[2]);
        // Written as a negation so that a NaN length is refused as well as a zero tangent.
        if (!(len > 0.0) || !std::isfinite(len))
            return -1;
        // Unit length makes each tangent count alike, however fast the curve is traversed there.
        for (int e = 0; e < 3; ++e)
            tangents[i][e] = D[e] / len;
        rows[i] = tangents[i];
    }
    double Q[3], N[3];
    int status = 0;
    // The ten unit tangents are passed as points, and the normal of the plane computed for them is
    // the answer.
    ks_plane_pts(10, rows, Q, N, &status);
    if (status < 0)
        return -1;
    for (int e = 0; e < 3; ++e)
        normal[e] = N[e];
    return 0;
}

ks_spline *KSI_curveSubCopy(int spans, ks_spline *s)
{
    if (!s || !s->node0 || spans < 1)
        return nullptr;
    ks_spline *r = ks_bld_bs(s->dim, nullptr, nullptr, 0, s->m, spans, s->rat, 0);
    if (!r)
        return nullptr;
    // The copy begins at the node hint, or at the domain start without one. Both chains then go
    // back m - 1 nodes to take in the leading knots.
    ks_cnode *src = s->node ? s->node : s->node0;
    ks_cnode *dst = r->node0;
    for (int i = 1; i < s->m; ++i) {
        src = src ? src->prev : nullptr;
        dst = dst ? dst->prev : nullptr;
    }
    const int L = dimh(s);
    // The spans need spans + 1 nodes, plus m - 1 on each side: m = 3 and two spans make 7.
    const int total = spans + 2 * s->m - 1;
    for (int i = 0; i < total; ++i, src = src->next, dst = dst->next) {
        if (!src || !dst || !src->t || (dst->Pw && !src->Pw)) {
            ks_db_bs(&r);
            return nullptr;
        }
        if (dst->Pw)
            for (int e = 0; e < L; ++e)
                dst->Pw[e] = src->Pw[e];
        // Knot sharing is reproduced inside the copy. The first node always gets its own value,
        // since its source predecessor is not copied.
        if (i > 0 && src->prev && src->t == src->prev->t) {
            dst->t = dst->prev->t;
        } else if (!(dst->t = new_knot(*src->t))) {
            ks_db_bs(&r);
            return nullptr;
        }
    }
    r->node = r->node0;
    return r;
}

int KSI_orientSplines(ks_curve *c)
{
    if (!c || !c->bs0)
        return -1;
    if (c->nbs <= 1)
        return 0;
    double tol = 0.0;
    KSI_getDistanceTolerance(&tol);
    const int dim = c->dim;
    // The end points are held in three doubles, so splines of more than three dimensions are
    // refused.
    auto ends = [dim](ks_spline *bs, double *S, double *E) {
        for (int e = 0; e < 3; ++e)
            S[e] = E[e] = 0.0;
        return bs->node0 && bs->noden && bs->node0->t && bs->noden->t && dim <= 3 &&
               ks_eval1_0(*bs->node0->t, reinterpret_cast<ks_ob *>(bs), S) >= 0 &&
               ks_eval1_0(*bs->noden->t, reinterpret_cast<ks_ob *>(bs), E) >= 0;
    };
    auto dist2 = [](const double *A, const double *B) {
        return (A[0] - B[0]) * (A[0] - B[0]) + (A[1] - B[1]) * (A[1] - B[1]) + (A[2] - B[2]) * (A[2] - B[2]);
    };
    ks_spline *cur = c->bs0;
    for (int i = 0; i + 1 < c->nbs; ++i) {
        ks_spline *nxt = cur->next;
        double S[3], E[3], S2[3], E2[3];
        // Ends are evaluated anew in each pass because the previous pass may have reversed what is
        // now cur.
        if (!nxt || !ends(cur, S, E) || !ends(nxt, S2, E2))
            return -1;
        const bool ss = dist2(S, S2) < tol, se = dist2(S, E2) < tol;
        const bool es = dist2(E, S2) < tol, ee = dist2(E, E2) < tol;
        // If the starts meet, A to B and A to C, reversing the first gives B to A to C. If the
        // ends meet too, reversing the second makes the pair run A to B to A.
        if (ss) {
            ks_bs_dir_rev(ee ? nxt : cur);
        } else if (se && !es) {
            ks_bs_dir_rev(cur);
            ks_bs_dir_rev(nxt);
        } else if (es && !ee) {
            // Already in order.
        } else if (ee) {
            // Both end at the same point: A to B and C to B become A to B to C.
            ks_bs_dir_rev(nxt);
        } else {
            return -1;
        }
        cur = nxt;
    }
    ks_set_box_crv(c);
    ks_set_form_crv_invalid(c);
    ks_set_form_crv(c);
    return 0;
}

int KSI_reverseListOfCurves(ks_list *list)
{
    if (!list || !list->link0)
        return 0;
    ks_list_link *l = list->link0;
    // Each curve is reversed in place; the order of the list does not change, and objects that are
    // not curves are passed over.
    for (int i = 0; i < list->length && l; ++i, l = l->next)
        if (l->ob && ks_id_object(l->ob) == KS_CURVE_ID)
            ks_crv_dir_rev(reinterpret_cast<ks_curve *>(l->ob));
    return 0;
}

int KSI_convertCurveToCurveList(ks_curve *c, ks_crvs_list **out)
{
    if (!out)
        return -1;
    *out = nullptr;
    if (!c || !c->bs0 || c->nbs < 1)
        return -1;
    // A curve of one spline is itself handed to the list, while a longer one is left alone and its
    // splines are copied.
    if (c->nbs == 1) {
        *out = ks_bld_crvl(c);
        return *out ? 0 : -1;
    }
    ks_crvs_list *list = ks_bld_crvl(nullptr);
    if (!list)
        return -1;
    ks_spline *bs = c->bs0;
    for (int i = 0; i < c->nbs; ++i, bs = bs->next) {
        ks_curve *one = ks_bld_crv(c->dim);
        ks_spline *copy = one ? ks_bs_copy(bs, nullptr, nullptr) : nullptr;
        if (!copy) {
            ks_db_crv(&one);
            ks_db_crvl(&list);
            return -1;
        }
        ks_crv_app_bs(one, copy);
        // The append gives no status that is read here, so an unchanged count is the sign of
        // failure. The new curve is then not in the list and is freed separately.
        const int before = list->n;
        ks_crvl_app_crv(list, one);
        if (list->n == before) {
            ks_db_crv(&one);
            ks_db_crvl(&list);
            return -1;
        }
    }
    *out = list;
    return 0;
}
