// Evaluation of one-parameter objects through their classes: derivatives
// with one-sided limits, unit tangent and curvature vector, and the tangent
// fallback where the first derivative vanishes.
#include "object/parametric/parametric.h"

#include <cmath>

#include "numerics/vector.h"
#include "object/point/box.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "object/parametric/parametric_internal.h"
#include "core/scratch_internal.h"
#include "object/spline/spline_record.h"
#include "core/tolerance.h"
#include "core/tolerance_predicates.h"
#include "object/topology/tedge_accessors.h"
#include "object/topology/topology_records.h"

namespace {

using ks_parametric::normalise;
using ks_parametric::record_below;
using ks::scratch;

// Vectors of up to this many doubles stay on the stack.
constexpr int kStackDoubles = 48;

// The Euclidean point of a control point of a spline with the given rational
// form: weighted coordinates (rat -1) are divided by their weight.  False for
// a zero weight.
bool euclidean_point(const double *Pw, int rat, int d, double *out)
{
    if (rat == -1) {
        const double w = Pw[d];
        if (w == 0)
            return false;
        for (int i = 0; i < d; ++i)
            out[i] = Pw[i] / w;
    } else {
        for (int i = 0; i < d; ++i)
            out[i] = Pw[i];
    }
    return true;
}

// Direction of the control polygon at the end of the spline where t lies, or
// from the second derivative.  0 with T a unit vector, -1 on failure.
int spline_tangent_fallback(ks_spline *bs, double t, int d, double *T)
{
    if (!bs || bs->dim != d || !bs->node0 || !bs->noden || !bs->node0->t || !bs->noden->t)
        return -1;
    const ks_cnode *node0 = bs->node0;
    const ks_cnode *noden = bs->noden;
    const ks_cnode *cursor = bs->node;
    const double start = *node0->t;
    const double end = *noden->t;

    scratch<kStackDoubles> buf(2 * d);
    double *A = buf.get();
    if (!A)
        return -1;
    double *B = A + d;
    bool have_T = false;

    // A span is named by its start node; equal knots share one pointer, so
    // the first span's node holds the start knot's pointer and the last
    // span's successor the end knot's.
    const bool first_span = cursor && cursor->t == node0->t;
    const bool last_span = cursor && cursor->next && cursor->next->t == noden->t;

    if (first_span && t - start <= KS_tol_knot) {
        const ks_cnode *leftmost = node0;
        while (leftmost->prev)
            leftmost = leftmost->prev;
        if (!leftmost->t || *leftmost->t != start)
            return -1; // the start is not clamped
        if (!node0->Pw || !euclidean_point(node0->Pw, bs->rat, d, A))
            return -1;
        for (const ks_cnode *c = node0->next; c && c->Pw; c = c->next) {
            if (!euclidean_point(c->Pw, bs->rat, d, B))
                return -1;
            if (!ks_q_V_equal(A, B, d)) {
                ks_V_AmB(B, A, T, d);
                have_T = true;
                break;
            }
        }
    } else if (last_span && end - t <= KS_tol_knot) {
        const ks_cnode *rightmost = noden;
        while (rightmost->next)
            rightmost = rightmost->next;
        if (!rightmost->t || *rightmost->t != end)
            return -1; // the end is not clamped
        if (!rightmost->Pw || !euclidean_point(rightmost->Pw, bs->rat, d, A))
            return -1;
        if (rightmost != node0) {
            const ks_cnode *c = rightmost;
            do {
                c = c->prev;
                if (!c || !c->Pw || !euclidean_point(c->Pw, bs->rat, d, B))
                    return -1;
            } while (c != node0 && ks_q_V_equal(A, B, d));
            ks_V_AmB(A, B, T, d);
            have_T = true;
        }
    }

    if (have_T && normalise(T, d))
        return 0;

    // No usable control polygon: the second derivative from the right points
    // along the curve where the first one vanishes.
    if (ks_eval1_2(t, bs, nullptr, nullptr, T) < 0)
        return -1;
    return normalise(T, d) ? 0 : -1;
}

// The tangent fallback of the object: a spline's own, a curve's through its
// current spline (the one evaluated last), a reversed trimming edge's through
// its 3-D edge at -t, negated.  Every other object fails.
int tangent_fallback(ks_ob *ob, double t, int d, double *T)
{
    switch (ks_id_object(ob)) {
    case KS_SPLINE_ID:
        return spline_tangent_fallback(static_cast<ks_spline *>(ob), t, d, T);
    case KS_CURVE_ID:
        return spline_tangent_fallback(static_cast<ks_curve *>(ob)->bs, t, d, T);
    case KS_TEDGE_ID: {
        ks_tedge *te = static_cast<ks_tedge *>(ob);
        if (te->revedge != 1)
            return -1;
        ks_ob *edge = ks_edge_of_te(te);
        // The edge is a 3-D curve; anything else has no fallback of its own.
        const ks_class_id eid = ks_id_object(edge);
        if (eid != KS_CURVE_ID && eid != KS_SPLINE_ID)
            return -1;
        if (tangent_fallback(edge, -t, d, T) != 0)
            return -1;
        ks_V_neg(T, T, d);
        return 0;
    }
    default:
        return -1;
    }
}

int eval_order(double t, ks_ob *ob, int side, int n, double *P, double *D1, double *D2)
{
    double *out[3] = {P, D1, D2};
    return ks_eval1_n(t, ob, side, n, out);
}

} // namespace

extern "C" {

int ks_eval1_n(double t, ks_ob *ob, int side, int n, double **out)
{
    if (n < 0 || !out)
        return -1;
    // The classes evaluated most (spline, curve) are direct children of the
    // one-parameter class: their record settles the ancestry without a walk.
    const ks_class_id id = ks_id_object(ob);
    const ks_class_record *rec = id != 0 ? ks_get_class_record(id) : nullptr;
    if (rec && rec->parent != KS_POB1_ID)
        rec = record_below(ob, KS_POB1_ID);
    if (!rec || !rec->eval_n.one)
        return -1;
    while (n > 0 && !out[n])
        --n;
    if (!out[0] && n == 0)
        return 0;
    return rec->eval_n.one(t, ob, side, n, out);
}

int ks_eval1_0(double t, ks_ob *ob, double *P)
{
    return eval_order(t, ob, 1, 0, P, nullptr, nullptr);
}

int ks_eval1_1(double t, ks_ob *ob, double *P, double *D1)
{
    return eval_order(t, ob, 1, 1, P, D1, nullptr);
}

int ks_eval1_2(double t, ks_ob *ob, double *P, double *D1, double *D2)
{
    return eval_order(t, ob, 1, 2, P, D1, D2);
}

int ks_evalb1_0(double t, ks_ob *ob, double *P)
{
    return eval_order(t, ob, -1, 0, P, nullptr, nullptr);
}

int ks_evalb1_1(double t, ks_ob *ob, double *P, double *D1)
{
    return eval_order(t, ob, -1, 1, P, D1, nullptr);
}

int ks_evalb1_2(double t, ks_ob *ob, double *P, double *D1, double *D2)
{
    return eval_order(t, ob, -1, 2, P, D1, D2);
}

int ks_tk_2der(const double *D1, const double *D2, double eps, int d, double *T, double *K)
{
    if (!D1 || (K && !D2) || d < 1 || !(eps >= 0))
        return -1;
    const double len2 = ks_v_len2(D1, d);
    if (len2 <= eps * eps) {
        if (T)
            ks_V_zero(T, d);
        if (K)
            ks_V_zero(K, d);
        return 1;
    }
    if (!T && !K)
        return 0;
    scratch<kStackDoubles> tmp(T ? 0 : d);
    double *U = T ? T : tmp.get();
    if (!U)
        return -1;
    const double len = std::sqrt(len2);
    ks_V_aA(1.0 / len, D1, U, d);
    if (K) {
        const double along = ks_v_dot(D2, U, d);
        for (int i = 0; i < d; ++i)
            K[i] = (D2[i] - along * U[i]) / len2;
        // Only a component along +T betrays a bad curvature vector; one
        // along -T is rounding of the opposite sign and is tolerated.
        if (ks_v_dot(D1, K, d) / len > ks_v_len(K, d) * KS_tol_machsqrt)
            ks_V_zero(K, d);
    }
    return 0;
}

int ks_eval1_0tk(double t, ks_ob *ob, int side, double *P, double *T, double *K)
{
    if (!T && !K) {
        double *out[1] = {P};
        return ks_eval1_n(t, ob, side, 0, out);
    }
    const int d = ks_dim(ob);
    if (d < 1)
        return -1;
    if (T)
        ks_V_zero(T, d);
    if (K)
        ks_V_zero(K, d);

    scratch<2 * kStackDoubles> buf(2 * d);
    double *D1 = buf.get();
    if (!D1)
        return -1;
    double *D2 = D1 + d;
    const int r = eval_order(t, ob, side, K ? 2 : 1, P, D1, D2);
    if (r < 0)
        return r;

    // Derivatives scale with the object's size over its parameter range;
    // a first derivative below machine precision of that scale vanishes.
    double L = 1;
    const ks_mmbox *box = ks_box(ob);
    if (box && box->min && box->max)
        L = ks_v_dist(box->min, box->max, d);
    double dom[4];
    if (ks_domain(ob, dom) == 0) {
        const double width = std::fabs(dom[1] - dom[0]);
        if (width > 0)
            L /= width;
    }
    const double eps = L * KS_tol_mach;

    const int tk = ks_tk_2der(D1, K ? D2 : nullptr, eps, d, T, K);
    if (tk == 0)
        return r;
    if (tk == 1 && T)
        return tangent_fallback(ob, t, d, T) == 0 ? r : -1;
    return -1;
}

int ks_eval1_t(double t, ks_ob *ob, double *T)
{
    return ks_eval1_0tk(t, ob, 1, nullptr, T, nullptr);
}

int ks_eval1_k(double t, ks_ob *ob, double *K)
{
    return ks_eval1_0tk(t, ob, 1, nullptr, nullptr, K);
}

int ks_evalb1_t(double t, ks_ob *ob, double *T)
{
    return ks_eval1_0tk(t, ob, -1, nullptr, T, nullptr);
}

int ks_evalb1_k(double t, ks_ob *ob, double *K)
{
    return ks_eval1_0tk(t, ob, -1, nullptr, nullptr, K);
}

} // extern "C"
