/*
 * Looks up a trimming edge's face and pedge, and decides whether the edge lies along a side of the
 * surface's domain that is degenerate. ks_q_te_sing narrows down in stages: first the edge's
 * records, then the shape of its pedge, then its place against the domain. The surface point is
 * evaluated only once a side has been found, so P stays unwritten when the answer is 0.
 */
#include "topology/tedge_queries.h"

#include <cmath>

#include "object/core/tolerance.h"
#include "object/core/tolerance_predicates.h"
#include "object/curve/curve_record.h"
#include "object/parametric/parametric.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_predicates.h"
#include "object/surface/surface_record.h"
#include "topology/tedge_accessors.h"

namespace {

// The Euclidean (u, v) of a control point of a 2-D spline.
bool uv_of(const ks_spline *bs, const double *Pw, double *uv)
{
    if (!Pw)
        return false;
    uv[0] = Pw[0];
    uv[1] = Pw[1];
    // A negative rat means the point is stored multiplied by its weight: (2, 4, 2) stands for uv
    // (1, 2). A zero weight is refused before the division.
    if (bs->rat < 0) {
        if (Pw[2] == 0.0)
            return false;
        uv[0] /= Pw[2];
        uv[1] /= Pw[2];
    }
    return std::isfinite(uv[0]) && std::isfinite(uv[1]);
}

} // namespace

extern "C" ks_face *ks_face_of_te(const ks_tedge *te)
{
    if (!te || !te->owner)
        return nullptr;
    return te->owner->owner;
}

extern "C" ks_curve *ks_pedge_of_te(const ks_tedge *te)
{
    return te ? te->pedge : nullptr;
}

extern "C" int ks_q_te_sing(const ks_tedge *te, int strict, double *P)
{
    if (!te || te->twin || ks_edge_of_te(te))
        return 0;
    ks_face *face = ks_face_of_te(te);
    if (!face || !face->srf || !te->pedge)
        return 0;
    ks_surface *srf = face->srf;
    const ks_curve *pe = te->pedge;
    if (pe->nbs != 1 || !pe->bs0)
        return 0;
    const ks_spline *bs = pe->bs0;
    if (bs->m != 1 || bs->n != 1 || bs->dim != 2 || !bs->node0 || !bs->noden ||
        !bs->node0->t || !bs->noden->t)
        return 0;
    double P0[2], P1[2];
    if (!uv_of(bs, bs->node0->Pw, P0) || !uv_of(bs, bs->noden->Pw, P1))
        return 0;
    const double t0 = *bs->node0->t;
    const double t1 = *bs->noden->t;

    double dom[4];
    if (ks_domain(srf, dom) != 0)
        return 0;
    const double umin = dom[0], vmin = dom[1], umax = dom[2], vmax = dom[3];
    // The tolerances grow with the domain, so a u range of 10 allows ten times the slack of a unit
    // range.
    const double eu = (umax - umin) * KS_tol_knot;
    const double ev = (vmax - vmin) * KS_tol_knot;

    int side = 0;
    // A pedge whose two ends coincide passes this test too, so it is only ever matched against the
    // u sides.
    if (std::fabs(P0[0] - P1[0]) <= eu) {
        // A line of constant u.
        if (std::fabs(P0[0] - umin) <= eu && ks_q_srf_sing(srf, 3)) {
            // On u-min the pedge must run downwards in v: over knots 0 to 1 it goes from v = 1
            // (t1) to v = 0 (t0).
            if (strict && !(ks_q_V_equal(&P0[1], &t1, 1) && ks_q_V_equal(&P1[1], &t0, 1)))
                return 0;
            side = 4;
        } else if (std::fabs(P0[0] - umax) <= eu && ks_q_srf_sing(srf, 1) &&
                   (!strict || (ks_q_V_equal(&P0[1], &t0, 1) && ks_q_V_equal(&P1[1], &t1, 1)))) {
            side = 2;
        }
    } else if (std::fabs(P0[1] - P1[1]) <= ev) {
        // A line of constant v.
        if (std::fabs(P0[1] - vmin) <= ev && ks_q_srf_sing(srf, 0)) {
            if (strict && !(ks_q_V_equal(&P0[0], &t0, 1) && ks_q_V_equal(&P1[0], &t1, 1)))
                return 0;
            side = 1;
        } else if (std::fabs(P0[1] - vmax) <= ev && ks_q_srf_sing(srf, 2) &&
                   (!strict || (ks_q_V_equal(&P0[0], &t1, 1) && ks_q_V_equal(&P1[0], &t0, 1)))) {
            side = 3;
        }
    }
    if (side == 0)
        return 0;

    srf->node = srf->node0;
    double pole[16];
    // The evaluation runs even without P, into a scratch array; the dim check keeps larger points
    // out of its 16 doubles.
    if (P)
        ks_eval2_0(P0[0], P0[1], srf, P);
    else if (srf->dim > 0 && srf->dim <= 16)
        ks_eval2_0(P0[0], P0[1], srf, pole);
    return side;
}
