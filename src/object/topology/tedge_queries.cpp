/*
 * Answers questions about trimming edges and the loops, faces and shells that hold them, by
 * following the owner and ring links of the records. Two of the queries are geometric: they
 * compare the end control points of a pedge with the sides of the surface's domain, to recognise a
 * natural boundary loop or a degenerate edge at a pole. Missing links give a null or 0 answer. The
 * records are left as they are, except that a degenerate edge resets the surface's span hint
 * before the pole is evaluated.
 */
#include "object/topology/tedge_queries.h"

#include <cmath>

#include "core/tolerance.h"
#include "core/tolerance_predicates.h"
#include "object/curve/curve_record.h"
#include "object/parametric/parametric.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_predicates.h"
#include "object/surface/surface_record.h"
#include "object/topology/ring_walk_internal.h"
#include "object/topology/tedge_accessors.h"

namespace {

// The Euclidean (u, v) of a control point of a 2-D spline.
bool uv_of(const ks_spline *bs, const double *Pw, double *uv)
{
    if (!Pw)
        return false;
    uv[0] = Pw[0];
    uv[1] = Pw[1];
    // A negative rat means the point is stored as (u*w, v*w, w): (2, 4, 2) stands for (1, 2). A
    // zero weight has no Euclidean point, and a quotient that overflows is caught by the finite
    // test below.
    if (bs->rat < 0) {
        if (Pw[2] == 0.0)
            return false;
        uv[0] /= Pw[2];
        uv[1] /= Pw[2];
    }
    return std::isfinite(uv[0]) && std::isfinite(uv[1]);
}

// The walk of ks_te_next_true along link; see there.
ks_tedge *walk_true(ks_tedge *te, bool forward)
{
    ks_face *face = ks_face_of_te(te);
    if (!face)
        return nullptr;
    // The two conditions cancel: a forward walk on an unflipped face and a backward walk on a
    // flipped one both follow next, the other two cases follow prev.
    ks_tedge *ks_tedge::*link = (face->flipnorm != 0) == forward ? &ks_tedge::prev : &ks_tedge::next;
    ks_tedge *at = te;
    ks_tedge *slow = te; // one step for every two: meets `at` on a stray cycle
    for (long long step = 1;; ++step) {
        ks_tedge *to = at->*link;
        if (!to)
            return at;
        if (to == te)
            return te;
        if (ks_edge_of_te(to))
            return to;
        at = to;
        // Example with no 3-D curves and links te, a, b, a: after step 2 at is b and slow is a;
        // after step 4 both are b and the walk ends there.
        if ((step & 1) == 0) {
            slow = slow->*link;
            if (slow == at)
                return at;
        }
    }
}

// The Euclidean (u, v) of the first or last control point of a pedge's
// spline.
bool end_uv(const ks_spline *bs, bool last, double *uv)
{
    const ks_cnode *nd = last ? bs->noden : bs->node0;
    return nd && uv_of(bs, nd->Pw, uv);
}

} // namespace

extern "C" ks_surface *ks_srf_of_face(const ks_face *face)
{
    return face ? face->srf : nullptr;
}

extern "C" ks_face *ks_face_no_sh(int i, const ks_shell *shell)
{
    if (!shell || i < 1)
        return nullptr;
    ks_face *face = shell->face0;
    // Being back at face0 means the ring has fewer than i faces: with two faces and i = 3, k = 1
    // reaches the second and k = 2 face0, so the answer is null. An open chain ends at its null
    // link.
    for (int k = 1; k < i && face; ++k) {
        face = face->next;
        if (face == shell->face0)
            return nullptr;
    }
    return face;
}

extern "C" ks_tedge *ks_te_next_true(ks_tedge *te)
{
    return walk_true(te, true);
}

extern "C" ks_tedge *ks_te_prev_true(ks_tedge *te)
{
    return walk_true(te, false);
}

extern "C" int ks_q_bnd_nat(const ks_boundary *bnd)
{
    if (!bnd || !bnd->owner || !bnd->owner->srf || !bnd->te0)
        return 0;
    bool closed = false;
    // A closed ring of exactly four lets the loop below follow next without testing for null.
    if (ks_topo::members_along(bnd->te0, &ks_tedge::next, &closed) != 4 || !closed)
        return 0;
    const ks_surface *srf = bnd->owner->srf;
    if (!srf->node0 || !srf->noden || !srf->node0->u || !srf->node0->v || !srf->noden->u ||
        !srf->noden->v)
        return 0;
    const double umin = *srf->node0->u, vmin = *srf->node0->v;
    const double umax = *srf->noden->u, vmax = *srf->noden->v;
    // The tolerance grows with the size of the bounds: for u from 0 to 10 it is 1000 times
    // KS_tol_mach.
    const double tu = (std::fabs(umax) + std::fabs(umin)) * KS_tol_mach * 100.0;
    const double tv = (std::fabs(vmax) + std::fabs(vmin)) * KS_tol_mach * 100.0;
    // Side k runs from C[k] to C[k + 1]; the first corner is repeated at the end so that side 3
    // needs no wrap-around.
    const double C[5][2] = {{umin, vmin}, {umax, vmin}, {umax, vmax}, {umin, vmax}, {umin, vmin}};
    auto at = [&](const double *P, int k) {
        return std::fabs(P[0] - C[k][0]) <= tu && std::fabs(P[1] - C[k][1]) <= tv;
    };
    bool matched[4] = {false, false, false, false};
    bool forward = false, reversed = false, tolerant = false;
    const ks_tedge *te = bnd->te0;
    for (int n = 0; n < 4; ++n, te = te->next) {
        const ks_curve *pe = te->pedge;
        if (!pe || pe->dim != 2 || !pe->bs0 || !pe->bs0->prev)
            return 0;
        // S comes from the first spline of the pedge and E from the last, found through bs0->prev.
        const ks_spline *bs = pe->bs0;
        if (bs->m != 1 || bs->n != 1 || bs->rat != 0)
            return 0;
        double S[2], E[2];
        if (!end_uv(bs, false, S) || !end_uv(pe->bs0->prev, true, E))
            return 0;
        int side = -1;
        for (int k = 0; k < 4 && side < 0; ++k) {
            // A side can be taken only once, so four edges that each find a side cover all four.
            if (matched[k])
                continue;
            if (at(S, k) && at(E, k + 1)) {
                forward = true;
                side = k;
            } else if (at(E, k) && at(S, k + 1)) {
                reversed = true;
                side = k;
            }
        }
        if (side < 0)
            return 0;
        matched[side] = true;
        tolerant = tolerant || te->pe_tol != 0.0;
    }
    if (forward && reversed)
        return 0;
    // Each pass has set forward or reversed, so not forward means that all four run backwards;
    // with some pe_tol not 0 that gives -2.
    const int sign = forward ? 1 : -1;
    return tolerant ? 2 * sign : sign;
}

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
    // These tolerances scale with the width of the domain: a u range from 0 to 2 gives twice
    // KS_tol_knot.
    const double eu = (umax - umin) * KS_tol_knot;
    const double ev = (vmax - vmin) * KS_tol_knot;

    // ks_q_srf_sing numbers the sides from 0 (v-min, u-max, v-max, u-min); the answer is that
    // number plus 1.
    int side = 0;
    if (std::fabs(P0[0] - P1[0]) <= eu) {
        // A line of constant u.
        if (std::fabs(P0[0] - umin) <= eu && ks_q_srf_sing(srf, 3)) {
            // The u-min side is run downwards: with knots from 0 to 1 the pedge must start at v =
            // 1, the last knot, and end at v = 0, the first.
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
            // On v-min the pedge runs with u, so its start must equal the first knot and its end
            // the last.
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
    // A P from the caller needs room for each coordinate of the surface. Without P the point goes
    // to a local array that is not handed out, and only when its 16 places suffice.
    if (P)
        ks_eval2_0(P0[0], P0[1], srf, P);
    else if (srf->dim > 0 && srf->dim <= 16)
        ks_eval2_0(P0[0], P0[1], srf, pole);
    return side;
}
