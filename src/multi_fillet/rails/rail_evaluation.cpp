// Free rails, fillet-surface rails, rail closure and section look-up of a
// multi-surface fillet.
#include "multi_fillet/rails/rail_evaluation.h"

#include <cmath>
#include <cstring>

#include "curve/records/curve_records.h"
#include "curve/procedural/iso_curve.h"
#include "mapping/closest/curve_closest_point_map.h"
#include "multi_fillet/sections/cross_section_construction.h"
#include "multi_fillet/common/surface_access.h"
#include "multi_fillet/common/msf_vectors_internal.h"
#include "numerics/vector.h"
#include "object/model/temp_pools.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/list/curve_surface_lists.h"
#include "object/list/object_list.h"
#include "object/model/generic.h"
#include "object/parametric/curve_domain_internal.h"
#include "object/parametric/parametric.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"

namespace {

using msf::as_ob;
using msf::dot;
using msf::cross;
using msf::dist3;

// False for a null piece, a piece without curve or a failing domain, so callers may use p->pcrv
// freely after a true answer.
bool piece_domain(const as_msf_freeRail_piece *p, double d[2])
{
    return p && p->pcrv && ks::curve_domain(as_ob(p->pcrv), d) >= 0;
}

// A missing rail or a side other than 0 or 1 leaves a null head and a zero count, which the
// callers test before walking the ring.
void rail_ring(const as_msf_header *hdr, int side, as_msf_freeRail_piece **head, int *count)
{
    *head = nullptr;
    *count = 0;
    if (!hdr || !hdr->freeRail || side < 0 || side > 1)
        return;
    *head = side == 0 ? hdr->freeRail->pieces0 : hdr->freeRail->pieces1;
    *count = side == 0 ? hdr->freeRail->count0 : hdr->freeRail->count1;
}

// The centre-rail piece holding u (the first whose curve ends at or after
// u - knot tolerance, else the last) with the point and two derivatives
// there; beyond the rail ends the point continues along the end
// derivative and the second derivative is zero.
as_msf_cenRail_piece *cen_rail_at(as_msf_header *hdr, double u, double P[3], double D1[3],
                                  double D2[3])
{
    if (!hdr || !hdr->cenRail || !hdr->cenRail->head)
        return nullptr;
    as_msf_cenRail_piece *h = hdr->cenRail->head, *p = h, *pick = nullptr;
    do {
        double d[2];
        // Pieces without a usable curve are passed over. At a junction the earlier piece wins:
        // with ranges 0 to 2 and 2 to 5, u = 2 picks the first.
        if (p->crv && ks::curve_domain(as_ob(p->crv), d) >= 0 && d[1] >= u - KS_tol_knot) {
            pick = p;
            break;
        }
        p = p->next;
    } while (p != h);
    // No piece reaches u, so the ring's last piece, the one before the head, is extended.
    if (!pick)
        pick = h->prev;
    double d[2];
    if (!pick->crv || ks::curve_domain(as_ob(pick->crv), d) < 0)
        return nullptr;
    const double t = u < d[0] ? d[0] : (u > d[1] ? d[1] : u);
    if (ks_eval1_2(t, as_ob(pick->crv), P, D1, D2) < 0)
        return nullptr;
    // For a range of 2 to 5 and u = 6, t is 5 and the point moves on by 1 times D1. D1 must
    // therefore still be the unnormalised derivative here.
    if (t != u) {
        for (int k = 0; k < 3; ++k) {
            P[k] += (u - t) * D1[k];
            D2[k] = 0.0;
        }
    }
    return pick;
}

bool tangents_agree(const double *T0, const double *T1)
{
    const double c = dot(T0, T1);
    return c >= 0.0 && std::sqrt(std::fabs(1.0 - c * c)) <= 0.0175;
}

// Evaluates the side's rail at a and b and normalises both tangents in place; a vanishing
// derivative at either end makes it fail.
bool free_rail_ends(as_msf_header *hdr, int side, double a, double b, double *P0, double *T0,
                    double *P1, double *T1)
{
    double uv[2], duv[2], d2uv[2], D2[3], N[3], uc;
    int where;
    if (!as_msf_find_srfRail_u(hdr, side, a, &where, &uc, uv, duv, d2uv, P0, T0, D2, N) ||
        !as_msf_find_srfRail_u(hdr, side, b, &where, &uc, uv, duv, d2uv, P1, T1, D2, N))
        return false;
    return ks_V_unit_eps(T0, T0, 3, KS_tol_mach10) && ks_V_unit_eps(T1, T1, 3, KS_tol_mach10);
}

} // namespace

// Picks the piece for u, clamps u to that piece's range, evaluates the p-curve and then the
// member's surface, and joins the two by the chain rule. Past an end the values are those of the
// end itself; as_msf_get_rail_frame uses where and u_clamped to carry them further.
extern "C" as_msf_freeRail_piece *as_msf_find_srfRail_u(as_msf_header *hdr, int side, double u,
                                                        int *where, double *u_clamped,
                                                        double uv[2], double duv[2],
                                                        double d2uv[2], double P[3],
                                                        double D1[3], double D2[3], double N[3])
{
    *where = 0;
    *u_clamped = 0.0;
    uv[0] = uv[1] = duv[0] = duv[1] = d2uv[0] = d2uv[1] = 0.0;
    for (int k = 0; k < 3; ++k)
        P[k] = D1[k] = D2[k] = N[k] = 0.0;
    as_msf_freeRail_piece *head;
    int count;
    rail_ring(hdr, side, &head, &count);
    if (!head || count < 1)
        return nullptr;
    as_msf_freeRail_piece *last = head->prev, *pick = nullptr;
    // A single piece needs no search. With several, the first whose range ends at or after u wins,
    // and a piece without a domain met on the way ends the look-up, since the order of ranges
    // could no longer be relied on.
    if (count > 1) {
        as_msf_freeRail_piece *p = head;
        for (int i = 0; i < count; ++i, p = p->next) {
            double d[2];
            if (!piece_domain(p, d))
                return nullptr;
            if (d[1] >= u - KS_tol_knot) {
                pick = p;
                break;
            }
        }
    }
    if (!pick)
        pick = count > 1 ? last : head;
    double d[2];
    if (!piece_domain(pick, d))
        return nullptr;
    double t = u < d[0] ? d[0] : (u > d[1] ? d[1] : u);
    // Only a u outside by more than the knot tolerance is reported. With one piece over 0 to 4, u
    // = 5 gives where = 1 and u_clamped = 4, while a u a hair above 4 is evaluated at 4 with where
    // left at 0.
    if (pick == head && u < d[0] - KS_tol_knot) {
        *where = -1;
        *u_clamped = t;
    }
    if (pick == last && u > d[1] + KS_tol_knot) {
        *where = 1;
        *u_clamped = t;
    }
    double c0[2], c1[2], c2[2];
    if (ks_eval1_2(t, as_ob(pick->pcrv), c0, c1, c2) < 0)
        return nullptr;
    ks_face *f = nullptr;
    ks_surface *s = nullptr;
    const int sign = as_msf_get_fsrf(pick->srf, &f, &s);
    double S[3], Su[3], Sv[3], Suu[3], Suv[3], Svv[3];
    if (!s || ks_eval2_2(c0[0], c0[1], as_ob(s), S, Su, Sv, Suu, Suv, Svv) < 0) {
        *where = 0;
        *u_clamped = 0.0;
        return nullptr;
    }
    double W[3];
    cross(Su, Sv, W);
    // Where the partial derivatives are parallel or vanish, as at a pole, their cross product
    // gives no direction, so the normal evaluator is asked instead.
    if (!ks_V_unit_eps(W, N, 3, KS_tol_mach10)) {
        double Q[3];
        if (ks_eval2_0normal(c0[0], c0[1], as_ob(s), 1, Q, N) < 0) {
            *where = 0;
            *u_clamped = 0.0;
            for (int k = 0; k < 3; ++k)
                N[k] = 0.0;
            return nullptr;
        }
    }
    // The member's sign turns the surface normal to the member's own side; the derivatives are not
    // affected.
    if (sign < 0)
        for (int k = 0; k < 3; ++k)
            N[k] = -N[k];
    for (int k = 0; k < 2; ++k) {
        uv[k] = c0[k];
        duv[k] = c1[k];
        d2uv[k] = c2[k];
    }
    // Chain rule with a = u' and b = v'. The second derivative needs the p-curve's own second
    // derivatives as well as the surface's: with a = 2, b = 0 and a straight, evenly run p-curve,
    // D1 is 2 Su and D2 is 4 Suu.
    const double a = c1[0], b = c1[1];
    for (int k = 0; k < 3; ++k) {
        P[k] = S[k];
        D1[k] = a * Su[k] + b * Sv[k];
        D2[k] = a * a * Suu[k] + c2[0] * Su[k] + b * b * Svv[k] + c2[1] * Sv[k] +
                2.0 * a * b * Suv[k];
    }
    return pick;
}

// A lighter relative of as_msf_find_srfRail_u: it gives no normal or second derivative, and skips
// a piece without a domain instead of giving up.
extern "C" void as_msf_eval_freeRail(as_msf_header *hdr, double u, int side, double P[3],
                                     double T[3])
{
    as_msf_freeRail_piece *head;
    int count;
    rail_ring(hdr, side, &head, &count);
    if (!head || count < 1)
        return;
    as_msf_freeRail_piece *p = head;
    for (int i = 0; i < count; ++i, p = p->next) {
        double d[2];
        if (!piece_domain(p, d))
            continue;
        const bool in = u >= d[0] - KS_tol_knot && u <= d[1] + KS_tol_knot;
        // Only the first piece may serve a u before the rail's start and only the last a u beyond
        // its end; the clamp below then yields the end point. A u in a gap between pieces matches
        // none, and nothing is written.
        const bool before = i == 0 && u < hdr->freeRail->u0;
        const bool after = i == count - 1 && u > hdr->freeRail->u1;
        if (!in && !before && !after)
            continue;
        const double t = u < d[0] ? d[0] : (u > d[1] ? d[1] : u);
        double c0[2], c1[2], S[3], Su[3], Sv[3];
        ks_surface *s = nullptr;
        as_msf_get_fsrf(p->srf, nullptr, &s);
        if (!s || ks_eval1_1(t, as_ob(p->pcrv), c0, c1) < 0 ||
            ks_eval2_1(c0[0], c0[1], as_ob(s), S, Su, Sv) < 0)
            return;
        // The 3-D tangent is the p-curve's direction carried through the surface's partial
        // derivatives, then scaled to unit length.
        double D[3], U[3];
        for (int k = 0; k < 3; ++k)
            D[k] = c1[0] * Su[k] + c1[1] * Sv[k];
        ks_V_unit_eps(D, U, 3, KS_tol_mach10);
        for (int k = 0; k < 3; ++k) {
            P[k] = S[k];
            T[k] = U[k];
        }
        return;
    }
}

// Takes one constant-v curve from each surface. The result is complete or null, so its cells pair
// one to one with those of filSrfs, which as_msf_clspt_to_filSrf_rail relies on.
extern "C" ks_crvs_list *as_msf_get_filSrf_rail(int side, ks_srfs_list *filSrfs)
{
    if (!filSrfs || !filSrfs->srfs0)
        return nullptr;
    ks_crvs_list *list = nullptr;
    ks_crvs *last = nullptr;
    for (ks_srfs *c = filSrfs->srfs0; c; c = c->next) {
        ks_surface *s = c->srf;
        double d[4];
        ks_curve *crv = nullptr;
        if (s && ks_domain(as_ob(s), d) >= 0)
            crv = ks_crv_srf_v(side == 1 ? d[3] : d[1], s, nullptr);
        // One missing curve discards the whole list, because a gap would shift the pairing of all
        // later curves.
        if (!crv) {
            ks_delete(reinterpret_cast<ks_ob **>(&list));
            return nullptr;
        }
        if (!list) {
            list = ks_bld_crvl(crv);
            if (!list) {
                ks_delete(reinterpret_cast<ks_ob **>(&crv));
                return nullptr;
            }
            last = list->crvs0;
        } else {
            ks_crvs *cell = ks_bld_crvs(nullptr, last, crv);
            // When no cell can be made the new curve is not yet part of the list and has to be
            // deleted on its own.
            if (!cell) {
                ks_delete(reinterpret_cast<ks_ob **>(&crv));
                ks_delete(reinterpret_cast<ks_ob **>(&list));
                return nullptr;
            }
            last = cell;
            // The cell is linked behind the last one without the list record being passed, so the
            // count is kept up here.
            ++list->n;
        }
        // The surfaces may form a ring or a chain ending in null; this test stops the first kind
        // and the loop condition the second.
        if (c->next == filSrfs->srfs0)
            break;
    }
    return list;
}

// Finds the nearest point on each rail curve and keeps the best. The rails must come from this
// same filSrfs in the same order, since both lists are walked in step. If no curve yields a point,
// uv and *srf stay as they were.
extern "C" int as_msf_clspt_to_filSrf_rail(int side, ks_crvs_list *rails0, ks_crvs_list *rails1,
                                           ks_srfs_list *filSrfs, const double P[3],
                                           double uv[2], ks_surface **srf)
{
    ks_crvs_list *rails = side == 1 ? rails1 : rails0;
    if (!rails || !filSrfs)
        return 0;
    // A negative value means that nothing has been found yet.
    double best = -1.0;
    ks_crvs *c = rails->crvs0;
    ks_srfs *s = filSrfs->srfs0;
    for (int k = 0; k < rails->n && c && s; ++k, c = c->next, s = s->next) {
        double t = 0.0, Q[3];
        if (!c->crv || rma_clspt_crv(as_ob(c->crv), P, 0, &t) != 0 ||
            ks_eval1_0(t, as_ob(c->crv), Q) < 0)
            continue;
        const double d = dist3(P, Q);
        double dom[4];
        // The strict comparison keeps the earlier surface on a tie, for instance when P is nearest
        // a junction of two rails.
        if ((best < 0.0 || d < best) && s->srf && ks_domain(as_ob(s->srf), dom) >= 0) {
            best = d;
            if (srf)
                *srf = s->srf;
            // The rail is a constant-v curve of its surface, so its parameter serves directly as
            // the surface's u.
            uv[0] = t;
            uv[1] = side == 1 ? dom[3] : dom[1];
        }
    }
    return 0;
}

// Compares position and direction at the two ends of the rail, on the free rails when one_rail is
// set and on the centre rail otherwise, and only then looks at the radius law.
extern "C" int as_msf_q_closed(as_msf_header *hdr)
{
    if (!hdr)
        return 0;
    const double tol = hdr->dist_tol;
    double a, b;
    if (hdr->one_rail) {
        if (!hdr->freeRail)
            return 0;
        a = hdr->freeRail->u0;
        b = hdr->freeRail->u1;
    } else {
        if (!hdr->cenRail)
            return 0;
        a = hdr->cenRail->u0;
        b = hdr->cenRail->u1;
    }
    double P0[3], T0[3], P1[3], T1[3], D2[3];
    if (hdr->one_rail) {
        if (!free_rail_ends(hdr, 0, a, b, P0, T0, P1, T1))
            return 0;
        if (dist3(P0, P1) > tol || !tangents_agree(T0, T1))
            return 0;
        // For these rail kinds the side-1 rail has to close as well, and the answer is then 3
        // without consulting the radius law.
        if (hdr->rail_kind == 0 || hdr->rail_kind == 3) {
            if (!free_rail_ends(hdr, 1, a, b, P0, T0, P1, T1))
                return 0;
            if (dist3(P0, P1) > tol || !tangents_agree(T0, T1))
                return 0;
            return 3;
        }
    } else {
        if (!cen_rail_at(hdr, a, P0, T0, D2) || !cen_rail_at(hdr, b, P1, T1, D2))
            return 0;
        if (!ks_V_unit_eps(T0, T0, 3, KS_tol_mach10) || !ks_V_unit_eps(T1, T1, 3, KS_tol_mach10))
            return 0;
        // Centre-rail ends that lie apart still count as closed when the gap is perpendicular to
        // both tangents and the tangents agree, that is, when both ends share one normal plane. A
        // gap of (0,0,5) with both tangents (1,0,0) passes; a gap of (5,0,0) does not.
        if (dist3(P0, P1) > tol) {
            const double g[3] = {P0[0] - P1[0], P0[1] - P1[1], P0[2] - P1[2]};
            if (std::fabs(dot(g, T1)) > tol || std::fabs(dot(g, T0)) > tol ||
                !tangents_agree(T0, T1))
                return 0;
        }
    }
    if (!hdr->r_law)
        return 3;
    // The one-element arrays require a law with a single coordinate. A law that cannot be
    // evaluated is treated like no law.
    double d[2], V0[1], S0[1], V1[1], S1[1];
    if (ks_domain(as_ob(hdr->r_law), d) < 0 || ks_eval1_1(d[0], as_ob(hdr->r_law), V0, S0) < 0 ||
        ks_eval1_1(d[1], as_ob(hdr->r_law), V1, S1) < 0)
        return 3;
    // Values are compared before slopes, so a law that differs in both answers 1: end radii 2 and
    // 3 give 1 whatever their slopes.
    if (std::fabs(V0[0] - V1[0]) > KS_tol_dist)
        return 1;
    if (std::fabs(S0[0] - S1[0]) > KS_tol_dist)
        return 2;
    return 3;
}

// Builds sections at eleven evenly spaced parameters and sums the chords between neighbours, on
// the first control point for side 0 and on the last for side 1.
extern "C" double as_msf_d_u0_u1_filSrf(as_msf_header *hdr, double u0, double u1, double *d0,
                                        double *d1)
{
    double l0 = 0.0, l1 = 0.0;
    if (hdr) {
        const int mode = hdr->one_rail == 1 ? 2 : 0;
        as_msf_xsection *prev = nullptr;
        const double h = (u1 - u0) / 10.0;
        for (int k = 0; k <= 10; ++k) {
            // The last station takes u1 itself so that rounding in u0 + 10 h cannot miss the end.
            const double u = k == 10 ? u1 : u0 + k * h;
            as_msf_xsection *x = nullptr;
            as_msf_xse_calc_u(hdr, nullptr, nullptr, u, mode, 0.0, nullptr, nullptr, &x);
            // A station without a section drops the chords on both its sides, as it becomes the
            // null prev of the next round; the sums then cover less than the full range.
            if (x && prev) {
                l0 += dist3(prev->ctrl, x->ctrl);
                // The control points are packed three doubles each, so the last starts at 3 times
                // the degree: offset 9 for a cubic. The two sections may differ in degree.
                const int a = 3 * prev->deg, b = 3 * x->deg;
                l1 += dist3(prev->ctrl + a, x->ctrl + b);
            }
            // The sections belong to this function: each is released once its successor has been
            // measured against it, and the last after the loop.
            as_msf_xsection_dbl(&prev);
            prev = x;
        }
        as_msf_xsection_dbl(&prev);
    }
    if (d0)
        *d0 = l0;
    if (d1)
        *d1 = l1;
    return l0 < l1 ? l0 : l1;
}

// Walks neighbouring pairs A, B of the ring and counts on their parameters rising from first to
// last.
extern "C" int as_msf_find_xse(as_msf_header *hdr, double u, as_msf_xsection **xse)
{
    if (xse)
        *xse = nullptr;
    if (!hdr || !hdr->xsections || !hdr->xsections->first || hdr->xsections->count < 1)
        return -1;
    as_msf_xsection *first = hdr->xsections->first, *last = first->prev;
    if (u < first->u - KS_tol_knot || u > last->u + KS_tol_knot)
        return -1;
    as_msf_xsection *A = first;
    while (A != last) {
        as_msf_xsection *B = A->next;
        // Matches within the knot tolerance are tried before the interval test, so a u that is a
        // rounding error away from a section returns that section with 0 rather than its
        // predecessor with 1.
        if (std::fabs(u - A->u) <= KS_tol_knot) {
            *xse = A;
            return 0;
        }
        if (std::fabs(u - B->u) <= KS_tol_knot) {
            *xse = B;
            return 0;
        }
        // With sections at 0, 1 and 3, u = 2 returns the one at 1. The next section is then the
        // other bound of the interval.
        if (u > A->u && u < B->u) {
            *xse = A;
            return 1;
        }
        A = B;
    }
    *xse = last;
    return -1;
}

// First obtains a spline of the right form, a copy of the tube's arc, a copy of the profile or a
// new Bezier, and then overwrites its control points with those of the section.
extern "C" ks_spline *as_msf_bs_from_xse(as_msf_header *hdr, const as_msf_xsection *xse)
{
    if (!hdr || !xse)
        return nullptr;
    ks_spline *bs = nullptr;
    if (hdr->rail_kind == 1) {
        if (!hdr->tube || !hdr->tube->arc)
            return nullptr;
        bs = reinterpret_cast<ks_spline *>(ks_copy(as_ob(hdr->tube->arc)));
    } else if (hdr->rail_kind == 3) {
        // Unwraps the profile step by step: the first entry of a list, then the first spline of a
        // curve. Anything else leaves src null and no spline is made.
        ks_ob *src = nullptr;
        if (hdr->profile) {
            ks_ob *l = hdr->profile->profiles;
            if (l && ks_id_object(l) == KS_LIST_ID) {
                ks_list *ll = reinterpret_cast<ks_list *>(l);
                l = ll->link0 ? ll->link0->ob : nullptr;
            } else if (l && ks_id_object(l) == KS_CRVS_LIST_ID) {
                ks_crvs_list *cl = reinterpret_cast<ks_crvs_list *>(l);
                l = cl->crvs0 ? as_ob(cl->crvs0->crv) : nullptr;
            }
            if (l && ks_id_object(l) == KS_CURVE_ID)
                src = as_ob(reinterpret_cast<ks_curve *>(l)->bs0);
            else if (l && ks_id_object(l) == KS_SPLINE_ID)
                src = l;
        }
        if (!src)
            return nullptr;
        ks_spline *one = reinterpret_cast<ks_spline *>(src);
        ks_spline *nx = one->next, *pv = one->prev;
        one->next = one->prev = one; // copy this spline alone, not its ring
        bs = reinterpret_cast<ks_spline *>(ks_copy(src));
        // The source's links are put back before the copy is tested, so the profile's ring is
        // whole again even when copying failed.
        one->next = nx;
        one->prev = pv;
    } else {
        // A Bezier of its own, so that the caller deletes it as any other.
        bs = ks_bld_bs_Bez(3, 0, xse->deg, 0, 0);
    }
    if (!bs)
        return nullptr;
    // At most three doubles go into each node, so a fourth coordinate, where the spline has one,
    // keeps the value it had in the copied curve.
    const int dimh = KS_BS_DIMH(bs);
    int i = 0;
    const int npts = xse->deg + 1;
    // Stops at the shortest of the node chain, the section's deg + 1 points and eight; nodes
    // beyond that keep their copied position.
    for (ks_cnode *c = bs->node0; c && c->Pw && i < npts && i < 8; c = c->next, ++i)
        std::memcpy(c->Pw, xse->ctrl + 3 * i, (dimh < 3 ? dimh : 3) * sizeof(double));
    // The points have moved, so a box carried over from the copied curve would no longer fit.
    ks_boxdel(as_ob(bs));
    return bs;
}

// Uses bs as a reusable carrier: its knots and form stay, its points are overwritten and remain so
// after the call. Loading is bounded by the nodes of bs alone, so P must supply three doubles for
// each of them, 12 for a spline with four nodes.
extern "C" int as_msf_xse_eval_with_bs(double u, ks_spline *bs, const double *P, double point[3],
                                       double tangent[3])
{
    if (!bs || !P)
        return -1;
    const int dimh = KS_BS_DIMH(bs);
    int i = 0;
    for (ks_cnode *c = bs->node0; c && c->Pw; c = c->next, ++i)
        std::memcpy(c->Pw, P + 3 * i, (dimh < 3 ? dimh : 3) * sizeof(double));
    // The box is dropped before evaluation because it still describes the points of an earlier
    // load.
    ks_boxdel(as_ob(bs));
    double D[3];
    if (ks_eval1_1(u, as_ob(bs), point, D) < 0)
        return -1;
    ks_V_unit_eps(D, tangent, 3, KS_tol_mach10);
    return 0;
}
