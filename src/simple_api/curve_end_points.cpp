#include "simple_api/curve_end_points.h"

#include <cmath>

#include "eval/arc_length.h"
#include "core/tolerance.h"
#include "object/curve/curve_predicates.h"
#include "object/curve/curve_record.h"
#include "object/model/attributes.h"
#include "object/model/generic.h"
#include "object/spline/spline_record.h"
#include "query/curve_closest/curve_closest_point.h"
#include "simple_api/conversions.h"
#include "simple_api/finite_values_internal.h"
#include "simple_api/result_handling_internal.h"
#include "object/topology/tedge_accessors.h"
#include "object/topology/topology_records.h"

using ks_simple::drop;

namespace {

constexpr int kMaxPointDim = 16;

// Writes the point Q of n coordinates into P as three: cut to three, or
// padded with zeros.
void as_three(const double *Q, int n, double *P)
{
    for (int i = 0; i < 3; ++i)
        P[i] = i < n ? Q[i] : 0.0;
}

// The start (end 0) or end (end 1) point of the trimming edge as it runs;
// false when it has no 3-D curve.
bool tedge_point(const ks_tedge *te, int end, double *Q, int *n)
{
    ks_curve *edge = ks_edge_of_te(te);
    if (!edge || edge->dim < 1 || edge->dim > kMaxPointDim || !edge->bs0)
        return false;
    *n = edge->dim;
    // A reversed edge starts where its curve ends.
    ks_q_crv_soe(edge, te->revedge ? 1 - end : end, Q);
    return true;
}

// The first (end 0) or last (end 1) edge of the loop, in loop order from
// te0, that has a 3-D curve, and its point at that end.  False for a loop
// without one or one that does not come back to te0.
bool boundary_point(const ks_boundary *bnd, int end, double *Q, int *n)
{
    const ks_tedge *first = bnd->te0;
    if (!first)
        return false;
    // The loop must close before anything is read from it: the slow walker
    // moves every second step, and meeting it shows a loop past te0.
    const ks_tedge *slow = first;
    long steps = 0;
    for (const ks_tedge *te = first;;) {
        te = te->next;
        if (!te || !te->prev)
            return false;
        if (te == first)
            break;
        if (++steps % 2 == 0)
            slow = slow->next;
        if (te == slow)
            return false;
    }
    const ks_tedge *te = end == 0 ? first : first->prev;
    do {
        if (tedge_point(te, end, Q, n))
            return true;
        te = end == 0 ? te->next : te->prev;
    } while (te != (end == 0 ? first : first->prev));
    return false;
}

// The point of ob at its start or end; 0, or -2 for what has none.
int end_point(ks_ob *ob, int end, double *P)
{
    double Q[kMaxPointDim] = {0};
    int n = 0;
    switch (ks_id_object(ob)) {
    case KS_SPLINE_ID: {
        ks_spline *bs = static_cast<ks_spline *>(ob);
        if (bs->dim < 1 || bs->dim > kMaxPointDim || !bs->node0 || !bs->noden)
            return -2;
        n = bs->dim;
        ks_set_pt_soe_bs(bs, end, Q);
        break;
    }
    case KS_CURVE_ID: {
        ks_curve *crv = static_cast<ks_curve *>(ob);
        if (crv->dim < 1 || crv->dim > kMaxPointDim || !crv->bs0)
            return -2;
        n = crv->dim;
        ks_q_crv_soe(crv, end, Q);
        break;
    }
    case KS_TEDGE_ID:
        if (!tedge_point(static_cast<ks_tedge *>(ob), end, Q, &n))
            return -2;
        break;
    case KS_BOUNDARY_ID:
        if (!boundary_point(static_cast<ks_boundary *>(ob), end, Q, &n))
            return -2;
        break;
    default:
        return -2;
    }
    if (!P)
        return -1;
    as_three(Q, n, P);
    return 0;
}

} // namespace

extern "C" {

int Ks_get_start_pt(ks_ob *ob, double *P)
{
    if (!P)
        return -1;
    if (!ob)
        return -2;
    return end_point(ob, 0, P);
}

int Ks_get_end_pt(ks_ob *ob, double *P)
{
    if (!ob)
        return -1;
    return end_point(ob, 1, P);
}

int Ks_get_crv_length_to_pt(ks_ob *crv, const double *P, const double *t, double *length)
{
    if (!length)
        return -1;
    *length = 0.0;
    if (!crv)
        return -2;
    ks_curve *made = nullptr, *c = nullptr;
    if (ks_id_object(crv) == KS_CURVE_ID) {
        c = static_cast<ks_curve *>(crv);
    } else if (Ks_convert_to_crv(crv, &made) == 0 && made) {
        c = made;
    }
    if (!c || !ks_simple::finite_curve(c) || c->dim < 1 || c->dim > kMaxPointDim) {
        drop(made);
        return -3;
    }
    const double tol = KS_tol_dist;
    int code = 0;
    double L = 0.0;
    if (t) {
        int err = 0;
        if (!std::isfinite(*t))
            code = -6;
        else
            L = ks_crvd_fs_crv(c, *t, tol, &err);
        if (err)
            code = -6;
    } else if (!P || !ks_simple::finite_point(P, c->dim)) {
        code = -4;
    } else {
        double at = 0.0;
        const int on_end = ks_q_pt_on_crv_soe(P, c, tol, &at);
        if (on_end == 1) {
            int count = 0;
            L = ks_len_crv(c, tol, &count);
            if (count)
                code = -5;
        } else if (on_end == 0) {
            int err = 0;
            if (ks_cls_pt_crv(c, P, &at, &err) != 1 || err) {
                code = -4;
            } else {
                L = ks_crvd_fs_crv(c, at, tol, &err);
                if (err)
                    code = -6;
            }
        }
    }
    drop(made);
    if (code == 0)
        *length = L;
    return code;
}

} // extern "C"
