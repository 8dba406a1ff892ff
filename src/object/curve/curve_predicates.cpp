/*
 * Answers yes-or-no questions about splines and curves: closed or periodic, clamped at the ends, a
 * point on the curve, smooth joints, and equality of two splines. The tests read the linked
 * control nodes directly where they can and evaluate end points or tangents where the nodes do not
 * settle the matter. Two nodes that belong to one multiple knot share the same knot pointer, which
 * several functions rely on when they compare pointers instead of values. Missing nodes, knots or
 * memory mostly lead to a plain "no", so 0 does not prove the opposite. Some functions move the
 * spline's node cursor or change its form for a while, so the objects should not be in use
 * elsewhere during a call.
 */
#include "object/curve/curve_predicates.h"

#include <cmath>

#include "numerics/vector.h"
#include "object/model/attributes.h"
#include "object/parametric/curve_domain_internal.h"
#include "object/point/box.h"
#include "object/model/generic.h"
#include "core/hooks.h"
#include "object/parametric/parametric.h"
#include "core/scratch_internal.h"
#include "core/tolerance.h"
#include "core/tolerance_predicates.h"
#include "object/model/layer_operations.h"

namespace {

// The periodic test of a spline: matching wrapped control points and knot steps.
bool periodic_data(const ks_spline *bs, double knot_tol, double dist_tol)
{
    // Distances are taken over KS_BS_DIMH coordinates of the stored points and compared squared,
    // so no root is needed.
    const int dimh = KS_BS_DIMH(bs);
    const double d2 = dist_tol * dist_tol;
    const ks_cnode *n0 = bs->node0;
    const ks_cnode *nn = bs->noden;
    if (!n0 || !nn || !n0->Pw || !nn->Pw || !n0->t || !nn->t)
        return false;
    if (ks_v_dist2(nn->Pw, n0->Pw, dimh) > d2)
        return false;
    const double u0 = *n0->t, un = *nn->t;
    const ks_cnode *fwd_n = nn, *fwd_0 = n0; // u(n+k), u(k)
    const ks_cnode *bwd_0 = n0, *bwd_n = nn; // u(-k), u(n-k)
    // For k = 1 to m - 1 the knots beyond the end must repeat the steps after the start, and those
    // before the start the steps before the end. With u0 = 0 and un = 4, a knot of 5 after the end
    // matches a knot of 1 after the start, as both are one step on. The wrapped control points
    // must match too.
    for (int k = 1; k < bs->m; ++k) {
        fwd_n = fwd_n->next;
        fwd_0 = fwd_0->next;
        bwd_0 = bwd_0->prev;
        bwd_n = bwd_n->prev;
        if (!fwd_n || !fwd_0 || !bwd_0 || !bwd_n || !fwd_n->t || !fwd_0->t || !bwd_0->t ||
            !bwd_n->t || !fwd_n->Pw || !fwd_0->Pw)
            return false;
        if (std::fabs((*fwd_n->t - un) - (*fwd_0->t - u0)) > knot_tol)
            return false;
        if (std::fabs((*bwd_0->t - u0) - (*bwd_n->t - un)) > knot_tol)
            return false;
        if (ks_v_dist2(fwd_n->Pw, fwd_0->Pw, dimh) > d2)
            return false;
    }
    return true;
}

double box_diagonal(ks_ob *ob, int dim)
{
    ks_mmbox *box = ks_box(ob);
    if (!box || !box->min || !box->max)
        return -1.0;
    return std::sqrt(ks_v_dist2(box->min, box->max, dim));
}

// The diagonal of a spline's control points, as its box would hold it when
// the box itself cannot be had (memory refused): the answer must not hang on
// the refusal. -1 when the control points do not bound the spline (a weight
// not positive, a procedural or power-form spline) or there are none.
double control_diagonal(const ks_spline *bs)
{
    // The extent is measured one coordinate at a time and the squares are summed: points (0, 0)
    // and (3, 4) give 5. At most n + m nodes are visited, so nodes beyond the control points do
    // not count.
    const int d = bs->dim;
    if (d < 1 || !bs->node0 || ks__layer_operations()->ks_q_bs_prc(const_cast<ks_spline *>(bs)) ||
        bs->ctype == KS_POWER || bs->ctype == KS_POWER01 || bs->ctype == KS_POWER_STD)
        return -1.0;
    double sum = 0.0;
    for (int i = 0; i < d; ++i) {
        bool first = true;
        double lo = 0.0, hi = 0.0;
        int count = 0;
        for (const ks_cnode *c = bs->node0; c && count < bs->n + bs->m; c = c->next, ++count) {
            if (!c->Pw)
                continue;
            const double w = bs->rat == -1 ? c->Pw[d] : 1.0;
            // Written as a negated comparison so that a weight that is not a number is refused
            // along with zero and negative ones.
            if (!(w > 0.0))
                return -1.0;
            const double x = c->Pw[i] / w;
            if (first || x < lo)
                lo = x;
            if (first || x > hi)
                hi = x;
            first = false;
        }
        if (first)
            return -1.0;
        sum += (hi - lo) * (hi - lo);
    }
    return std::sqrt(sum);
}

const ks_cnode *last_node(const ks_spline *bs)
{
    const ks_cnode *c = bs->node0;
    while (c && c->next)
        c = c->next;
    return c;
}

// The Euclidean coordinates of a stored control point.
void euclid(const ks_spline *bs, const double *Pw, double *P)
{
    const bool divide = bs->rat == -1 && Pw[bs->dim] != 0.0;
    for (int i = 0; i < bs->dim; ++i)
        P[i] = divide ? Pw[i] / Pw[bs->dim] : Pw[i];
}

// Callers use this before they read *node0->t or *noden->t, which would otherwise go through null
// pointers.
bool has_ends(const ks_spline *bs)
{
    return bs && bs->node0 && bs->noden && bs->node0->t && bs->noden->t;
}

// Candidates of the closest-point search: the defaults of every span.
int default_candidates(ks_spline *, void *, double **) { return -1; }

} // namespace

extern "C" {

int ks_q_bs_msek(const ks_spline *bs, int end)
{
    if (!bs)
        return 0;
    if (bs->m <= 1)
        return 1;
    const ks_cnode *c = end ? bs->noden : bs->node0;
    if (!c || !c->t)
        return 0;
    // A full end knot means that m nodes hang on the same knot, so the pointers are compared and
    // not the values. With m = 3 the two nodes before node0, or the two after noden, must share
    // its pointer. Equal values stored separately do not count.
    const double *t = c->t;
    for (int k = 1; k < bs->m; ++k) {
        c = end ? c->next : c->prev;
        if (!c || c->t != t)
            return 0;
    }
    return 1;
}

int ks_q_bs_mek(const ks_spline *bs)
{
    if (!bs || !bs->node0)
        return 0;
    return ks_q_bs_msek(bs, 0) && ks_q_bs_msek(bs, 1);
}

int ks_q_Bez(const ks_spline *bs)
{
    // One span is required first. The power forms are refused and the Bezier forms accepted by
    // their type; other types count when both end knots have full multiplicity.
    if (bs->n != 1)
        return 0;
    switch (bs->ctype) {
    case KS_POWER:
    case KS_POWER01:
        return 0;
    case KS_BEZIER:
    case KS_BEZIER01:
        return 1;
    default:
        return ks_q_bs_mek(bs);
    }
}

int ks_q_bsp(ks_ob *ob, double knot_tol, double dist_tol)
{
    // The answer is 2 for a periodic spline, 1 when the two ends meet and 0 otherwise. The
    // periodic test applies to splines alone; for other objects the evaluated end points decide.
    const int dim = ks_dim(ob);
    double dom[2];
    if (dim < 1 || ks::curve_domain(ob, dom) != 0)
        return 0;
    auto *bs = ks_id_object(ob) == KS_SPLINE_ID ? static_cast<ks_spline *>(ob) : nullptr;
    if (bs) {
        double diag = box_diagonal(ob, dim);
        if (diag < 0.0)
            diag = control_diagonal(bs);
        // A spline shrunk to a point has ends that meet trivially, so it is not called closed. A
        // diagonal of -1 means that no size is known, and the test is then passed over.
        if (diag >= 0.0 && diag < KS_tol_dist)
            return 0;
        if (bs->m > 0 && periodic_data(bs, knot_tol > 0.0 ? knot_tol : 0.0, dist_tol))
            return 2;
    }

    ks::scratch<> start(dim), end(dim);
    if (!start.get() || !end.get())
        return 0;
    // A spline is evaluated as open, so its own (maybe stale) form does not
    // wrap the end parameter back to the start.
    const int saved_form = bs ? bs->form : 0;
    if (bs)
        bs->form = 0;
    const int r0 = ks_eval1_0(dom[0], ob, start.get());
    const int r1 = ks_eval1_0(dom[1], ob, end.get());
    // The form is put back before the results are looked at, so the returns below cannot leave the
    // spline changed.
    if (bs)
        bs->form = saved_form;
    if (r0 < 0 || r1 < 0)
        return 0;
    if (ks_q_dist2(start.get(), end.get(), dist_tol * dist_tol, dim))
        return 1;
    // With a zero tolerance the distance test may not accept equal points, so exact equality is
    // asked as well.
    if (dist_tol == 0.0 && ks_q_V_equal(start.get(), end.get(), dim))
        return 1;
    return 0;
}

// ------------------------------------------------- closedness, end points

int ks_q_crv_clsd(ks_curve *crv)
{
    if (!crv || !crv->bs0 || crv->dim < 1 || !has_ends(crv->bs0) || !has_ends(crv->bs0->prev))
        return 0;
    ks::scratch<> a(crv->dim), b(crv->dim);
    if (!a || !b)
        return 0;
    ks_set_pt_soe_crv(crv, 0, a.get());
    ks_set_pt_soe_crv(crv, 1, b.get());
    return ks_q_dist2(a.get(), b.get(), KS_tol_dist2, crv->dim);
}

int ks_q_bs_clsd(ks_spline *bs)
{
    if (!has_ends(bs) || bs->dim < 1)
        return 0;
    ks::scratch<> a(bs->dim), b(bs->dim);
    if (!a || !b)
        return 0;
    ks_cpoint ca{nullptr, nullptr, a.get()};
    ks_cpoint cb{nullptr, nullptr, b.get()};
    if (ks__layer_operations()->ks_eval_bs(*bs->node0->t, 0, bs, &ca) < 0 || ks__layer_operations()->ks_eval_bs(*bs->noden->t, 0, bs, &cb) < 0)
        return 0;
    return ks_q_dist2(a.get(), b.get(), KS_tol_dist2, bs->dim);
}

int ks_q_pt_on_crv_soe(const double *P, ks_curve *crv, double tol, double *t)
{
    if (!P || !crv || !crv->bs0 || crv->dim < 1)
        return 0;
    // The start is tested first, so on a closed curve a point at the seam gives -1 with the start
    // parameter. The end gives 1 and a point at neither gives 0. t may be null and is written on a
    // hit alone.
    ks_spline *first = crv->bs0, *last = crv->bs0->prev;
    if (!has_ends(first) || !has_ends(last))
        return 0;
    ks::scratch<> Q(crv->dim);
    if (!Q)
        return 0;
    ks_set_pt_soe_crv(crv, 0, Q.get());
    if (ks_q_dist(P, Q.get(), tol, crv->dim)) {
        if (t)
            *t = *first->node0->t;
        return -1;
    }
    ks_set_pt_soe_crv(crv, 1, Q.get());
    if (ks_q_dist(P, Q.get(), tol, crv->dim)) {
        if (t)
            *t = *last->noden->t;
        return 1;
    }
    return 0;
}

int ks_q_crv_soe(ks_curve *crv, int end, double *P)
{
    ks_set_pt_soe_crv(crv, end, P);
    return 0;
}

int ks_q_bs_endknot(const ks_spline *bs, double t)
{
    // The answer is -1 at the start knot, 1 at the end knot, 0 elsewhere and -2 when an end knot
    // is missing. A caller must not read each negative answer as "at the start".
    if (!has_ends(bs))
        return -2;
    if (std::fabs(t - *bs->node0->t) <= KS_tol_knot)
        return -1;
    if (std::fabs(t - *bs->noden->t) <= KS_tol_knot)
        return 1;
    return 0;
}

int ks_q_bs_at_knot(double t, const ks_spline *bs)
{
    if (!bs)
        return 0;
    for (const ks_cnode *c = bs->node0; c; c = c->next) {
        if (!c->t)
            return 0;
        // The knots ascend, so the first one that is not below t by more than the tolerance
        // decides. For knots 0, 0.5, 1 and t = 0.7 the loop stops at 1 and answers 0; for t = 0.5
        // it stops at 0.5 and answers 1.
        if (t - *c->t <= KS_tol_knot)
            return t - *c->t > -KS_tol_knot ? 1 : 0;
    }
    return 0;
}

int ks_q_pt_on_crv(const double *P, ks_curve *crv, double tol, double *t, int *err)
{
    if (err)
        *err = 0;
    if (!crv || !P)
        return 0;
    // The ends are tried first, which avoids the search for points that lie there. Any end hit
    // becomes 1, since this function does not tell the ends apart.
    if (ks_q_pt_on_crv_soe(P, crv, tol, t) != 0)
        return 1;
    // Only points closer than tol count: the running distance starts there.
    double d2 = tol * tol;
    double found = 0.0;
    int e = 0;
    const int r = ks__layer_operations()->ks_cls_crv(crv, default_candidates, nullptr, P, &d2, t ? t : &found, &e);
    if (e) {
        // No closest point, so no answer: "off" would be a guess.
        if (err)
            *err = 1;
        return -1;
    }
    return r;
}

// ------------------------------------------------- tangent continuity

int ks_q_node_G1(ks_spline *bs, double cos_tol)
{
    if (!bs)
        return 1;
    ks_cnode *c = bs->node;
    // A knot of multiplicity below m cannot break the tangent, so the costlier test is left out.
    // The cursor is put back afterwards, whatever the test did to it.
    if (ks__layer_operations()->ks_mlt_kn_bs(c) < bs->m)
        return 1;
    const int r = ks_q_G1_at_t(bs, *c->t, cos_tol);
    bs->node = c;
    return r;
}

int ks_q_bs2_G1(ks_spline *A, ks_spline *B)
{
    // Two splines join smoothly when the end of A meets the start of B and the unit tangents point
    // the same way. The order of the arguments matters.
    if (!has_ends(A) || !has_ends(B) || A->dim != B->dim || A->dim < 1)
        return 0;
    const int dim = A->dim;
    ks::scratch<> pa(dim), pb(dim), ta(dim), tb(dim), q(dim);
    if (!pa || !pb || !ta || !tb || !q)
        return 0;
    ks_set_pt_soe_bs(A, 1, pa.get());
    ks_set_pt_soe_bs(B, 0, pb.get());
    if (!ks_q_dist2(pa.get(), pb.get(), KS_tol_dist2, dim))
        return 0;
    // With full end knots the spline touches its first and last control points, so the end legs
    // give the tangent directions without an evaluation. Otherwise the tangents are evaluated,
    // from the left at the end of A.
    if (ks_q_bs_msek(A, 1) && ks_q_bs_msek(B, 0)) {
        // The end legs of the two control polygons, through A's last point.
        const ks_cnode *joint = last_node(A);
        const ks_cnode *before = joint ? joint->prev : nullptr;
        const ks_cnode *after = B->node0->next;
        if (!joint || !before || !after || !joint->Pw || !before->Pw || !after->Pw)
            return 0;
        euclid(A, joint->Pw, q.get());
        euclid(A, before->Pw, ta.get());
        euclid(B, after->Pw, tb.get());
        for (int i = 0; i < dim; ++i) {
            ta.get()[i] = q.get()[i] - ta.get()[i];
            tb.get()[i] = tb.get()[i] - q.get()[i];
        }
        ks_V_norm(ta.get(), dim);
        ks_V_norm(tb.get(), dim);
    } else {
        if (ks_evalb1_t(*A->noden->t, A, ta.get()) < 0)
            return 0;
        if (ks_eval1_t(*B->node0->t, B, tb.get()) < 0)
            return 0;
    }
    // Both vectors are unit length, so the dot product is the cosine of the angle between them.
    // Tangents that run opposite ways give about -1 and fail, although they are parallel.
    return ks_v_dot(ta.get(), tb.get(), dim) >= KS_tol_parall ? 1 : 0;
}

// ------------------------------------------------- comparing two splines

int ks_q_bs_same(const ks_spline *A, const ks_spline *B, double tol, int *result)
{
    if (!A || !B)
        return 0;
    int answer = 0;
    // The answer is 1 when B matches A in order, -1 when it matches in reverse and 0 otherwise.
    // The end points choose which of the two orders is tried.
    const bool shaped = A->dim == B->dim && A->n == B->n && A->m == B->m && A->rat == B->rat &&
                        has_ends(A) && has_ends(B);
    if (shaped) {
        const int dim = A->dim;
        const int c = KS_BS_DIMH(A);
        const ks_cnode *a0 = A->node0, *b0 = B->node0;
        const ks_cnode *a1 = last_node(A), *b1 = last_node(B);
        bool ok = a0->Pw && b0->Pw && a1->Pw && b1->Pw;
        if (ok && ks_q_dist1(a0->Pw, b0->Pw, tol, c) && ks_q_dist1(a1->Pw, b1->Pw, tol, c)) {
            answer = 1;
            const ks_cnode *a = a0->next, *b = b0->next;
            for (; ok && a && b && a != a1; a = a->next, b = b->next)
                ok = a->Pw && b->Pw && ks_q_dist1(a->Pw, b->Pw, tol, c);
            a = a0;
            b = b0;
            // Knot steps are compared and not knot values, so a shifted parameter range still
            // matches: 0, 1, 3 and 5, 6, 8 both step by 1 and 2.
            for (int k = 1; ok && k <= A->n; ++k) {
                const ks_cnode *an = a->next, *bn = b->next;
                ok = an && bn && an->t && bn->t && a->t && b->t &&
                     std::fabs((*an->t - *a->t) - (*bn->t - *b->t)) <= KS_tol_knot;
                a = an;
                b = bn;
            }
        } else if (ok && ks_q_dist1(a0->Pw, b1->Pw, tol, dim) &&
                   ks_q_dist1(a1->Pw, b0->Pw, tol, dim)) {
            answer = -1;
            const ks_cnode *a = a0->next, *b = b1->prev;
            for (; ok && a && b && a != a1; a = a->next, b = b->prev)
                ok = a->Pw && b->Pw && ks_q_dist1(a->Pw, b->Pw, tol, c);
            a = a0;
            b = B->noden;
            // B is read from its end, so A's step forward is held against B's step backward. Knots
            // 0, 1, 3 match 0, 2, 3 this way, as both sequences then step by 1 and 2.
            for (int k = 1; ok && k <= A->n; ++k) {
                const ks_cnode *an = a->next, *bp = b->prev;
                ok = an && bp && an->t && bp->t && a->t && b->t &&
                     std::fabs((*an->t - *a->t) - (*b->t - *bp->t)) <= KS_tol_knot;
                a = an;
                b = bp;
            }
        } else {
            ok = false;
        }
        if (!ok)
            answer = 0;
    }
    if (result)
        *result = answer;
    return answer;
}

int ks_q_bs2_compat(const ks_spline *A, const ks_spline *B)
{
    if (!A || !B || A->m != B->m || A->n != B->n || A->rat != B->rat)
        return 0;
    const ks_cnode *a = A->node0, *b = B->node0;
    // Unlike ks_q_bs_same, this compares the knot values themselves, so knots 0, 1 and 5, 6 are
    // not compatible. Control points and dimension play no part.
    for (; a && b; a = a->next, b = b->next) {
        if (!a->t || !b->t || std::fabs(*a->t - *b->t) > KS_tol_knot)
            return 0;
    }
    return 1;
}

int ks_q_Bez_eq_end(const ks_spline *A, const ks_spline *B, double tol, int endA, int endB)
{
    // A nonzero end flag picks the last node, zero the first. The stored points are compared as
    // they are, and neither the splines nor their nodes are tested for null, so the caller must
    // pass complete ones.
    const ks_cnode *a = endA ? last_node(A) : A->node0;
    const ks_cnode *b = endB ? last_node(B) : B->node0;
    return ks_q_dist(a->Pw, b->Pw, tol, A->dim);
}

int ks_q_Bez_eq_dir(const ks_spline *A, const ks_spline *B, double tol, int dir)
{
    if (!A || !B || A->dim != B->dim || A->m != B->m || A->rat != B->rat || A->n != 1 ||
        B->n != 1 || !ks_q_bs_mek(A) || !ks_q_bs_mek(B))
        return 0;
    const int dim = A->dim, m = A->m;
    const bool forwards = dir == 1;
    ks::scratch<> pa(dim), pb(dim);
    if (!pa || !pb)
        return 0;
    const ks_cnode *a = A->node0;
    const ks_cnode *b = forwards ? B->node0 : last_node(B);
    // The m + 1 points are paired, with B read from its last node when dir is not 1. They are
    // compared after division by the weight, which leaves the weights to be judged on their own
    // below.
    for (int i = 0; i <= m; ++i) {
        if (!a || !b || !a->Pw || !b->Pw)
            return 0;
        euclid(A, a->Pw, pa.get());
        euclid(B, b->Pw, pb.get());
        if (!ks_q_dist(pa.get(), pb.get(), tol, dim))
            return 0;
        if (A->rat && i > 0 && i < m) {
            // Neighbours in the pairing order: B's run the other way when
            // reversed.
            const ks_cnode *bp = forwards ? b->prev : b->next;
            const ks_cnode *bn = forwards ? b->next : b->prev;
            const ks_cnode *ap = a->prev, *an = a->next;
            if (!ap || !an || !bp || !bn || !ap->Pw || !an->Pw || !bp->Pw || !bn->Pw)
                return 0;
            const double tolw = KS_tol_machsqrt;
            const bool each = std::fabs(ap->Pw[dim] - bp->Pw[dim]) <= tolw &&
                              std::fabs(a->Pw[dim] - b->Pw[dim]) <= tolw &&
                              std::fabs(an->Pw[dim] - bn->Pw[dim]) <= tolw;
            if (!each) {
                // Weights that differ can still describe the same curve in another
                // parametrisation, if the squared middle weight over the product of its neighbours
                // agrees. Cross-multiplying avoids the division: weights 1, 2, 4 against 1, 1, 1
                // give x = 4 and y = 4, which match.
                const double x = bp->Pw[dim] * bn->Pw[dim] * a->Pw[dim] * a->Pw[dim];
                const double y = ap->Pw[dim] * an->Pw[dim] * b->Pw[dim] * b->Pw[dim];
                if (!(std::fabs(x - y) < 100.0 * KS_tol_machsqrt * (std::fabs(x) + std::fabs(y))))
                    return 0;
            }
        }
        a = a->next;
        b = forwards ? b->next : b->prev;
    }
    return 1;
}

// ------------------------------------------------- cursor, rationality

int ks_bs_node_next(ks_spline *bs, int dir)
{
    if ((dir != 1 && dir != -1) || !bs->node)
        return 0;
    ks_cnode *c = bs->node;
    const double *t = c->t;
    ks_cnode *step = dir == 1 ? c->next : c->prev;
    // Nodes of a multiple knot share a pointer, so this skips the rest of the current knot. If no
    // other knot follows, the cursor stays on the outermost node of this one and the answer is 0.
    while (step && step->t == t) {
        c = step;
        step = dir == 1 ? c->next : c->prev;
    }
    if (!step) {
        bs->node = c;
        return 0;
    }
    // Going forward, the step first lands on the first node of the new knot and is taken to its
    // last. Going backward it arrives at the last one already, so both directions leave the cursor
    // on the same node of a multiple knot.
    if (dir == 1)
        while (step->next && step->next->t == step->t)
            step = step->next;
    bs->node = step;
    return 1;
}

int ks_q_bs_rat(const ks_spline *bs, double tol)
{
    if (bs->rat <= 0)
        return 0;
    for (const ks_cnode *c = bs->node0; c; c = c->next)
        if (c->Pw && std::fabs(c->Pw[bs->dim] - 1.0) > tol)
            return 1;
    return 0;
}

} // extern "C"
