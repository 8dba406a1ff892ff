#include "curve_intersect/span_pairs/span_pair_record.h"

#include <cmath>

#include "curve/procedural/procedural_spline.h"
#include "curve_intersect/curve_curve/crossing_ring.h"
#include "core/tolerance.h"
#include "object/parametric/parametric.h"

namespace {

// The knot range of a one-span form; false when it cannot be read.
bool knot_range(const ks_spline *bs, double *a, double *b)
{
    if (!bs || !bs->node0 || !bs->noden || !bs->node0->t || !bs->noden->t)
        return false;
    *a = *bs->node0->t;
    *b = *bs->noden->t;
    return std::isfinite(*a) && std::isfinite(*b);
}

// Snaps u to an end of [a, b] within the knot tolerance (a parameter
// beyond an end goes onto it); the evaluation side looks into the span.
// A span can be far longer in space than in its parameter: a parameter
// inside the span within the knot tolerance of an end is snapped only when
// the span's point stays within KS_tol_dist, so that a record never moves
// off the place it was found at.
void snap(const ks_spline *bs, double *u, double a, double b, int *at_knot, int *side)
{
    const double tk = KS_tol_knot;
    *at_knot = 0;
    *side = 1;
    double e;
    int eside;
    if (*u <= a + tk) {
        e = a;
        eside = 1;
    } else if (*u >= b - tk) {
        e = b;
        eside = -1;
    } else {
        return;
    }
    if (*u > a && *u < b) {
        ks_ob *ob = reinterpret_cast<ks_ob *>(const_cast<ks_spline *>(bs));
        double P[3] = {0, 0, 0}, Q[3] = {0, 0, 0};
        if (ks_eval1_0tk(*u, ob, 1, P, nullptr, nullptr) < 0 ||
            ks_eval1_0tk(e, ob, eside, Q, nullptr, nullptr) < 0)
            return;
        double d2 = 0.0;
        for (int k = 0; k < bs->dim && k < 3; ++k)
            d2 += (P[k] - Q[k]) * (P[k] - Q[k]);
        if (!(d2 <= KS_tol_dist2))
            return;
    }
    *u = e;
    *side = eside;
    *at_knot = 1;
}

} // namespace

ks_ccxd_eps *ks_st_to_ply_plyd(double s, double t, ks_plyd *X, int *err)
{
    int dummy = 0;
    if (!err)
        err = &dummy;
    *err = 0;
    if (!X || !X->plyA || !X->plyB || !std::isfinite(s) || !std::isfinite(t)) {
        *err = 1;
        return nullptr;
    }
    ks_spline *A = ks_Bez_ply(X->plyA);
    ks_spline *B = A ? ks_Bez_ply(X->plyB) : nullptr;
    double a0, a1, b0, b1;
    if (!A || !B || A->dim != B->dim || A->dim < 1 || A->dim > 3 || !knot_range(A, &a0, &a1) ||
        !knot_range(B, &b0, &b1)) {
        *err = 1;
        return nullptr;
    }
    const int d = A->dim;
    int at_s = 0, at_t = 0, side_s = 1, side_t = 1;
    snap(A, &s, a0, a1, &at_s, &side_s);
    snap(B, &t, b0, b1, &at_t, &side_t);

    double PA[3] = {0, 0, 0}, TA[3] = {0, 0, 0}, PB[3] = {0, 0, 0}, TB[3] = {0, 0, 0};
    if (ks_eval1_0tk(s, reinterpret_cast<ks_ob *>(A), side_s, PA, TA, nullptr) < 0 ||
        ks_eval1_0tk(t, reinterpret_cast<ks_ob *>(B), side_t, PB, TB, nullptr) < 0) {
        *err = 2;
        return nullptr;
    }
    double dist2 = 0.0, dot = 0.0, dAB_TB = 0.0, dAB_TA = 0.0;
    for (int k = 0; k < d; ++k) {
        const double dk = PA[k] - PB[k];
        dist2 += dk * dk;
        dot += TA[k] * TB[k];
        dAB_TB += dk * TB[k];
        dAB_TA += dk * TA[k];
    }
    const double lim = 1.0 - 0.01 * KS_tol_machsqrt;
    const int parallel = dot > lim ? 1 : (dot < -lim ? -1 : 0);
    int md_ab = 1, md_ba = 1;
    if (at_s || at_t) {
        md_ab = std::fabs(dAB_TB) < KS_tol_machsqrt ? 1 : 0;
        md_ba = std::fabs(dAB_TA) < KS_tol_machsqrt ? 1 : 0;
    }
    ks_ccxd_eps *r = ks_bld_ccxd_eps(nullptr, nullptr, s, t, PA, PB, std::sqrt(dist2), 0, d);
    if (!r) {
        *err = 3;
        return nullptr;
    }
    r->at_s_knot = at_s;
    r->at_t_knot = at_t;
    r->parallel = parallel;
    r->md_A_to_B = md_ab;
    r->md_B_to_A = md_ba;
    return r;
}

int ks_plyd_ins(ks_plyd *X, ks_ccxd_eps *d, double tol_s, double tol_t)
{
    if (!X || !d)
        return 0;
    ks_ccxd_eps *first = X->ccxd0;
    if (!first) {
        d->next = d->prev = d;
        X->ccxd0 = d;
        return 1;
    }
    // A record at the same place takes over what d knows.  Parameters
    // within the tolerances are the same place only where the points are:
    // on a span far longer in space than in its parameter they may not be.
    const int dim = X->plyA ? X->plyA->dim : 3;
    const double e2 = X->eps > KS_tol_dist ? X->eps * X->eps : KS_tol_dist2;
    auto near = [dim, e2](const double *P, const double *Q) {
        double d2 = 0.0;
        for (int k = 0; k < dim && k < 3; ++k)
            d2 += (P[k] - Q[k]) * (P[k] - Q[k]);
        return d2 <= e2;
    };
    ks_ccxd_eps *r = first;
    do {
        if (std::fabs(r->s - d->s) < tol_s && std::fabs(r->t - d->t) < tol_t &&
            near(r->A, d->A) && near(r->B, d->B)) {
            if (d->at_s_knot)
                r->at_s_knot = 1;
            if (d->at_t_knot)
                r->at_t_knot = 1;
            if (d->md_A_to_B)
                r->md_A_to_B = 1;
            if (d->md_B_to_A)
                r->md_B_to_A = 1;
            if (d->from != -1)
                r->from = d->from;
            if (d->to != -1)
                r->to = d->to;
            return 0;
        }
        r = r->next;
    } while (r != first);

    ks_ccxd_eps *last = first->prev;
    ks_ccxd_eps *before = nullptr; // d goes before this record; null: after last
    if (!(d->s > last->s || (d->s == last->s && d->t > last->t))) {
        r = first;
        do {
            if (r->s > d->s || (r->s == d->s && r->t > d->t)) {
                before = r;
                break;
            }
            r = r->next;
        } while (r != first);
    }
    ks_ccxd_eps *next = before ? before : first;
    ks_ccxd_eps *prev = next->prev;
    d->next = next;
    d->prev = prev;
    prev->next = d;
    next->prev = d;
    if (before == first)
        X->ccxd0 = d;
    return 1;
}

void ks_plyd_rem(ks_plyd *X, ks_ccxd_eps **dp)
{
    if (!X || !dp || !*dp)
        return;
    ks_ccxd_eps *d = *dp;
    if (d->next == d) {
        if (X->ccxd0 == d)
            X->ccxd0 = nullptr;
    } else {
        // A side where the curves part stays known to the neighbours.
        if (d->to == 1 && d != X->ccxd0)
            d->prev->to = 1;
        if (d->from == 1 && d->next != X->ccxd0)
            d->next->from = 1;
        if (X->ccxd0 == d)
            X->ccxd0 = d->next;
    }
    ks_db_ccxd_eps(dp);
}

int ks_q_bs_pl(const double *P, const double *N, ks_spline *bs, int side)
{
    if (side != -1 && side != 1)
        return -2;
    if (!P || !N || !bs || bs->dim < 1 || !bs->node0)
        return -2;
    const int d = bs->dim;
    for (int k = 0; k < d; ++k)
        if (!std::isfinite(P[k]) || !std::isfinite(N[k]))
            return -2;
    if (ks_q_bs_prc(bs))
        return ks_q_prc_bs_pl(P, N, bs, side);
    int pos = 0, neg = 0, count = 0;
    for (const ks_cnode *nd = bs->node0; nd && nd->Pw; nd = nd->next) {
        ++count;
        if (side == -1 && nd == bs->node0)
            continue;
        if (side == 1 && (!nd->next || !nd->next->Pw))
            continue;
        const double w = bs->rat == -1 ? nd->Pw[d] : 1.0;
        double v = 0.0;
        for (int k = 0; k < d; ++k)
            v += (nd->Pw[k] / w - P[k]) * N[k];
        if (!std::isfinite(v))
            return -2;
        if (v > 0.0)
            ++pos;
        else if (v < 0.0)
            ++neg;
        else
            return 0;
    }
    if (count == 0)
        return -2;
    if (pos && neg)
        return 0;
    return pos ? 1 : (neg ? -1 : 0);
}
