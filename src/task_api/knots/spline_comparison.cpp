// Comparing splines and diagnosing periodicity at the task level.
#include "task_api/knots/spline_comparison.h"

#include <cmath>

#include "core/tolerance.h"
#include "core/tolerance_predicates.h"
#include "object/curve/curve_predicates.h"
#include "object/model/class_registry.h"
#include "task_api/common/tolerances.h"

namespace {

// Euclidean coordinates of a stored control point (at most 64).
void euclidean(const ks_spline *s, const double *Pw, double *E)
{
    // Only a rat of -1 stores coordinates already multiplied by the weight; any other flag leaves
    // them Euclidean. With dim 2 and rat -1, a stored (2, 4, 2) becomes (1, 2).
    const double w = s->rat == -1 ? Pw[s->dim] : 1.0;
    for (int e = 0; e < s->dim; ++e)
        E[e] = Pw[e] / w;
}

// Any non-zero rat keeps the weight in the slot after the coordinates, so this test is wider than
// the one in euclidean.
double weight(const ks_spline *s, const ks_cnode *n) { return s->rat ? n->Pw[s->dim] : 1.0; }

// The node of the last control point: m - 1 nodes after the domain end.
ks_cnode *last_control(const ks_spline *s)
{
    // A chain that ends too early yields null, which the caller's loop turns into a 0 result.
    ks_cnode *n = s->noden;
    for (int i = 1; n && i < s->m; ++i)
        n = n->next;
    return n;
}

} // namespace

extern "C" {

int KSI_areSplinesTheSame(ks_spline *a, ks_spline *b, int direction)
{
    // The limit of 64 matches the local buffers A and B below. Rational flags are compared only as
    // zero or non-zero, since euclidean evens out the two storage forms.
    if (!a || !b || a->dim != b->dim || a->m != b->m || (a->rat != 0) != (b->rat != 0) || a->n != b->n ||
        a->dim < 1 || a->dim > 64 || !a->node0 || !b->node0 || !ks_q_bs_mek(a) || !ks_q_bs_mek(b))
        return 0;
    const bool forward = direction == 1;
    double tol = 0.0;
    KSI_getDistanceTolerance(&tol);
    const double eps = std::sqrt(KS_tol_mach);
    ks_cnode *p = a->node0;
    ks_cnode *q = forward ? b->node0 : last_control(b);
    auto step_b = [forward](ks_cnode *n) { return n ? (forward ? n->next : n->prev) : nullptr; };
    auto back_b = [forward](ks_cnode *n) { return n ? (forward ? n->prev : n->next) : nullptr; };
    const int m = a->m;
    for (int i = 0; i <= m; ++i, p = p->next, q = step_b(q)) {
        if (!p || !q || !p->Pw || !q->Pw)
            return 0;
        double A[64], B[64];
        euclidean(a, p->Pw, A);
        euclidean(b, q->Pw, B);
        if (!ks_q_dist(A, B, tol, a->dim))
            return 0;
        // The cross ratio needs a neighbour on both sides, so the two end points of the walk are
        // checked by position here, and their weights only as neighbours.
        if (!a->rat || i == 0 || i == m)
            continue;
        // Neighbours of q follow the walking direction, so they pair up with those of p even when
        // b is walked backwards.
        ks_cnode *pm = p->prev, *pp = p->next, *qm = back_b(q), *qp = step_b(q);
        if (!pm || !pp || !qm || !qp || !pm->Pw || !pp->Pw || !qm->Pw || !qp->Pw)
            return 0;
        const double wa = weight(a, p), wam = weight(a, pm), wap = weight(a, pp);
        const double wb = weight(b, q), wbm = weight(b, qm), wbp = weight(b, qp);
        if (std::fabs(wa - wb) <= eps && std::fabs(wam - wbm) <= eps && std::fabs(wap - wbp) <= eps)
            continue;
        // Weights scaled by c^i (a reparametrisation) keep this cross ratio.
        const double L = wbp * wbm * wa * wa, R = wap * wam * wb * wb;
        // If b's weights are a's times c^i, both products gain the factor c^(2i) and stay equal:
        // weights 1, 1, 1 against 1, 2, 4 give L = 4 and R = 4. The negated comparison also
        // rejects NaN.
        if (!(std::fabs(L - R) < 100.0 * eps * (std::fabs(L) + std::fabs(R))))
            return 0;
    }
    return 1;
}

void KSI_canBePeriodic(ks_spline *s, int *pointsDiffer, int *knotsDiffer, int *invalid)
{
    // Results are gathered in locals and stored at the end, so a caller may pass null for flags it
    // does not need.
    int pd = 0, kd = 0, inv = 0;
    const bool usable = s && ks_id_object(s) == KS_SPLINE_ID && s->dim > 0 && s->m > 0 && s->node0 &&
                        s->noden && s->node0->t && s->noden->t && s->node0->Pw && s->noden->Pw &&
                        std::isfinite(*s->node0->t) && std::isfinite(*s->noden->t);
    if (!usable) {
        inv = 1;
    } else {
        double e = 0.0, f = 0.0;
        KSI_getDistanceTolerance(&e);
        KSI_getKnotTolerance(&f);
        // The control points' box, in Euclidean coordinates.
        const int d = s->dim;
        double sum = 0.0;
        for (int c = 0; c < d; ++c) {
            // An axis without any point keeps hi below lo and adds nothing to the diagonal.
            double lo = HUGE_VAL, hi = -HUGE_VAL;
            for (const ks_cnode *n = s->node0; n && n->Pw; n = n->next) {
                const double x = s->rat == -1 ? n->Pw[c] / n->Pw[d] : n->Pw[c];
                lo = std::fmin(lo, x);
                hi = std::fmax(hi, x);
            }
            if (hi >= lo)
                sum += (hi - lo) * (hi - lo);
        }
        const double L = std::sqrt(sum);
        // Below unit size the tolerance shrinks with the diagonal: 0.001 at L = 0.5 becomes
        // 0.0005. A diagonal smaller than the tolerance itself would make every point coincide,
        // hence invalid.
        if (L < 1.0) {
            if (L < e)
                inv = 1;
            else
                e *= L;
        }
        if (!inv) {
            if (e < KS_tol_mach)
                e = KS_tol_mach;
            const double c = *s->node0->t, dd = *s->noden->t;
            // Short domains scale the knot tolerance in the same way, with KS_tol_mach as its
            // floor.
            if (dd - c < 1.0)
                f *= dd - c;
            if (f < KS_tol_mach)
                f = KS_tol_mach;
            const int h = KS_BS_DIMH(s);
            if (!ks_q_dist(s->noden->Pw, s->node0->Pw, e, h))
                pd = 1;
            // Four cursors move away from the two domain ends in step. With domain 0 to 1 and
            // knots 0.25 apart, 1.25 - 1 matches 0.25 - 0, and 0 - (-0.25) matches 1 - 0.75.
            const ks_cnode *after_end = s->noden->next, *after_start = s->node0->next;
            const ks_cnode *before_start = s->node0->prev, *before_end = s->noden->prev;
            for (int i = 1; i < s->m; ++i) {
                if (!after_end || !after_start || !before_start || !before_end || !after_end->t ||
                    !after_start->t || !before_start->t || !before_end->t)
                    break;
                const double ae = *after_end->t - dd, as = *after_start->t - c;
                const double bs = c - *before_start->t, be = dd - *before_end->t;
                // Points are compared only where the knot spacing agrees, so a step that sets kd
                // leaves pd untouched.
                if (std::fabs(ae - as) > f || std::fabs(bs - be) > f)
                    kd = 1;
                else if (after_end->Pw && after_start->Pw && !ks_q_dist(after_end->Pw, after_start->Pw, e, h))
                    pd = 1;
                after_end = after_end->next;
                after_start = after_start->next;
                before_start = before_start->prev;
                before_end = before_end->prev;
            }
        }
    }
    if (pointsDiffer)
        *pointsDiffer = pd;
    if (knotsDiffer)
        *knotsDiffer = kd;
    if (invalid)
        *invalid = inv;
}

} // extern "C"
