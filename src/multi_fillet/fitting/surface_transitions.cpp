// Surface transitions along a multi-surface fillet: location, bracketing
// sections, selection of breaks, tube contacts and shared free-rail pieces.
#include "multi_fillet/fitting/surface_transitions.h"

#include <cmath>
#include <cstring>

#include "topology/edits/face_shell_edits.h"
#include "curve/records/curve_records.h"
#include "curve_intersect/trees/box_tree.h"
#include "curve_intersect/curve_surface/curve_surface_crossings.h"
#include "multi_fillet/sections/cross_section_construction.h"
#include "multi_fillet/records/msf_alloc_internal.h"
#include "multi_fillet/rails/rail_evaluation.h"
#include "multi_fillet/common/surface_access.h"
#include "multi_fillet/tubes/tube_arc_seam.h"
#include "multi_fillet/common/msf_vectors_internal.h"
#include "numerics/vector.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/point/point_list.h"
#include "object/spline/spline_record.h"
#include "surface/elementary/plane_constructors.h"
#include "object/topology/tedge_accessors.h"
#include "object/topology/topology_records.h"

namespace {

using msf::as_ob;
using msf::dot;
using msf::cross;
using msf::dist3;

// The two predicates turn the choice m into the sides looked at: 0 and 3 look at side 0 alone, 1
// at side 1 alone, 2 at both. With any other m neither side counts and no transition is found.
bool side0_counts(int m) { return m == 0 || m == 2 || m == 3; }
bool side1_counts(int m) { return m == 1 || m == 2; }

// A section with x's parameter, radius and contact data under the members s0 and s1, which may be
// null. It is not linked into the header's list; the result is null when none could be made, which
// callers test.
as_msf_xsection *copy_with(const as_msf_xsection *x, as_msf_multiSrf_srf *s0,
                           as_msf_multiSrf_srf *s1)
{
    as_msf_xsection *c = as_msf_new_xsection(x->u, x->r, x->deg, s0, s1, x->uv0, x->uv1, x->aux,
                                             x->ctrl);
    return c;
}

// Appends (position + 0.001, flag) to the list; false when memory is
// refused.
bool record(ks_cp_list *list, int position, bool inserted)
{
    // The coordinates are doubles that point_index and point_flag truncate back to integers; the
    // 0.001 keeps a value such as 7 from being read as 6. Position 7 with the flag set is stored
    // as (7.001, 1.001) and read as 7 and 1.
    const double P[2] = {position + 0.001, inserted ? 1.001 : 0.001};
    const int before = list->n;
    ks_cpl_app_pt(list, P, 2);
    return list->n == before + 1;
}

// A member changes between two sections unless one of two existing
// members is marked to make no transition.
bool changes(const as_msf_multiSrf_srf *a, const as_msf_multiSrf_srf *b)
{
    // Two null members are equal here, so a side empty in both sections makes no transition; one
    // null member against an existing one does, whatever its mark.
    if (a == b)
        return false;
    if (a && b && (a->owned == -2 || b->owned == -2))
        return false;
    return true;
}

// The hit of the strip with the 3-D edges of the member's boundary: the
// strip parameter of the nearest hit of the first edge that has one.
bool strip_hit(ks_surface *strip, const as_msf_multiSrf_srf *member, double *s)
{
    ks_face *face = nullptr;
    ks_surface *srf = nullptr;
    as_msf_get_fsrf(member, &face, &srf);
    if (!srf)
        return false;
    ks_face *temp = nullptr;
    // A member without a face gets a temporary one around its surface, so that the loops below
    // have boundary edges to walk in either case.
    if (!face) {
        temp = ks_face_srf(srf);
        if (!temp)
            return false;
        face = temp;
    }
    bool found = false;
    ks_boundary *b0 = face->ob, *b = b0;
    do {
        if (!b || found)
            break;
        ks_tedge *t0 = b->te0, *te = t0;
        do {
            if (!te || found)
                break;
            ks_curve *e = ks_edge_of_te(te);
            if (e) {
                KS_XCS_HEADER *h = reinterpret_cast<KS_XCS_HEADER *>(ks_create(KS_XCS_HEADER_ID));
                if (h) {
                    h->eps = KS_tol_dist;
                    h->crv = e;
                    h->srf = strip;
                    int err = 0;
                    ks_x_crv_srf_dat(h, &err, nullptr, nullptr);
                    double best = -1.0;
                    ks_csxd_eps *p0 = h->csxd0, *p = p0;
                    do {
                        if (!p)
                            break;
                        // Hits at KS_tol_dist or farther are ignored. The nearest of the rest
                        // gives the strip's first parameter, which runs along the chord between
                        // the two contact points.
                        if (p->dist < KS_tol_dist && (best < 0.0 || p->dist < best)) {
                            best = p->dist;
                            *s = p->uv[0];
                        }
                        p = p->next;
                    } while (p && p != p0);
                    // The edge belongs to the face and the strip to the caller, so both are
                    // detached before the header is deleted.
                    h->crv = nullptr;
                    h->srf = nullptr;
                    ks_delete(reinterpret_cast<ks_ob **>(&h));
                    found = best >= 0.0;
                }
            }
            te = te->next;
        } while (te && te != t0);
        b = b->next;
    } while (b && b != b0);
    if (temp) {
        temp->srf = nullptr; // the member keeps its surface
        ks_delete(reinterpret_cast<ks_ob **>(&temp));
    }
    return found;
}

// The strip estimate of a transition between A and B on one side: a plane
// strip through the two contact points, across the rail, cut with the
// boundary edges of A's member.
bool strip_estimate_side(as_msf_header *hdr, const as_msf_xsection *A, const as_msf_xsection *B,
                         int side, double *ue)
{
    // The boundary cut is that of the member being left, A's. Where A has none on this side there
    // is no estimate, even if B has one.
    const as_msf_multiSrf_srf *member = side == 0 ? A->srf0 : A->srf1;
    if (!member)
        return false;
    // Offset of the last control point in ctrl: a section of degree 2 has three points, and the
    // last starts at double 6.
    const int da = 3 * A->deg, db = 3 * B->deg;
    if (A->deg < 1 || B->deg < 1)
        return false;
    double QA[3], QB[3], LA[3], LB[3], S[3];
    if (hdr->rail_kind == 1 && hdr->tube && hdr->tube->arc) {
        // A tube touches where its contacts were found on the arc: the arc
        // points at the stored parameters and the arc's unit derivatives.
        if (as_msf_xse_eval_with_bs(A->aux[side], hdr->tube->arc, A->ctrl, QA, LA) != 0 ||
            as_msf_xse_eval_with_bs(B->aux[side], hdr->tube->arc, B->ctrl, QB, LB) != 0)
            return false;
    } else {
        for (int k = 0; k < 3; ++k) {
            QA[k] = side == 0 ? A->ctrl[k] : A->ctrl[da + k];
            QB[k] = side == 0 ? B->ctrl[k] : B->ctrl[db + k];
            LA[k] = side == 0 ? A->ctrl[3 + k] - A->ctrl[k] : A->ctrl[da - 3 + k] - A->ctrl[da + k];
            LB[k] = side == 0 ? B->ctrl[3 + k] - B->ctrl[k] : B->ctrl[db - 3 + k] - B->ctrl[db + k];
        }
    }
    for (int k = 0; k < 3; ++k)
        S[k] = QB[k] - QA[k];
    double poly = 0.0;
    // Length of A's control polygon, from which the strip's width is taken.
    for (int i = 0; i < A->deg; ++i)
        poly += dist3(A->ctrl + 3 * i, A->ctrl + 3 * i + 3);
    // Half the strip's width across the chord. With a dist_tol of 0.01 and a polygon length of 4
    // it is the larger of 0.05 and 2, so the strip reaches 2 to either side of the chord.
    const double a = 5.0 * hdr->dist_tol > 0.5 * poly ? 5.0 * hdr->dist_tol : 0.5 * poly;
    double X[3], Y[3], GA[3], GB[3], G[3], M[3];
    // Each cross product is perpendicular both to the section's direction at its contact and to
    // the chord S. A strip spanned by S and such a direction stands up along the chord, so that a
    // boundary edge passing between the contacts goes through it. A vanishing product, as with
    // coinciding contacts, gives no estimate.
    cross(LA, S, X);
    cross(LB, S, Y);
    if (!ks_V_unit_eps(X, GA, 3, KS_tol_mach10) || !ks_V_unit_eps(Y, GB, 3, KS_tol_mach10))
        return false;
    // The strip is plane, so it takes the mean of the two directions; if they are opposite the
    // mean vanishes and the estimate is given up.
    for (int k = 0; k < 3; ++k)
        M[k] = 0.5 * (GA[k] + GB[k]);
    if (!ks_V_unit_eps(M, G, 3, KS_tol_mach10))
        return false;
    double lo = A->u, hi = B->u;
    const double len = std::sqrt(dot(S, S)), want = 5.0 * hdr->dist_tol;
    // A chord shorter than five dist_tol is lengthened about its middle, and the parameter range
    // with it by the same factor, so that the mapping below still holds. With dist_tol 0.01, a
    // chord of 0.025 and parameters 1.0 to 1.2 the factor is 2 and the range becomes 0.9 to 1.3.
    if (len < want) {
        if (!(len >= KS_tol_mach10))
            return false;
        const double f = want / len, mid = 0.5 * (lo + hi), half = 0.5 * (hi - lo) * f;
        for (double &x : S)
            x *= f;
        lo = mid - half;
        hi = mid + half;
    }
    double P0[3], P1[3], P2[3];
    // Three corners of the strip: P0 to P1 is the chord S and P0 to P2 the full width 2a along G,
    // centred on the middle of the two contacts.
    for (int k = 0; k < 3; ++k) {
        P0[k] = 0.5 * (QA[k] + QB[k]) - 0.5 * S[k] - a * G[k];
        P1[k] = P0[k] + S[k];
        P2[k] = P0[k] + 2.0 * a * G[k];
    }
    ks_surface *strip = ks_srf_pln(P0, P1, P2);
    if (!strip)
        return false;
    double dom[4];
    double s = 0.0;
    const bool hit = ks_domain(as_ob(strip), dom) >= 0 && strip_hit(strip, member, &s);
    ks_delete(reinterpret_cast<ks_ob **>(&strip));
    if (!hit || !(dom[2] > dom[0]))
        return false;
    // The strip parameter is carried over linearly to the rail: with a domain of 0 to 1, a hit at
    // 0.25 between parameters 2 and 4 gives 2.5.
    const double u = lo + (s - dom[0]) / (dom[2] - dom[0]) * (hi - lo);
    // A lengthened strip can be hit beyond the sections themselves, so an estimate that is not
    // strictly between them is refused.
    if (!(u > A->u && u < B->u))
        return false;
    *ue = u;
    return true;
}

// Side 0 is tried first and side 1 only when it gives nothing, so with m 2 a change on both sides
// is located by side 0.
bool strip_estimate(as_msf_header *hdr, int m, const as_msf_xsection *A, const as_msf_xsection *B,
                    double *ue)
{
    if ((m == 0 || m == 2) && strip_estimate_side(hdr, A, B, 0, ue))
        return true;
    if ((m == 1 || m == 2) && strip_estimate_side(hdr, A, B, 1, ue))
        return true;
    return false;
}

// A new section at u with the members of like, or null.
as_msf_xsection *section_at(as_msf_header *hdr, const as_msf_xsection *like, double u)
{
    // The return value of the call is not used; x starts null, and whether a section came back is
    // read from x alone.
    as_msf_xsection *x = nullptr;
    as_msf_xse_calc_u(hdr, like->srf0, like->srf1, u, hdr->one_rail == 1 ? 2 : 0, 0.0, nullptr,
                      nullptr, &x);
    return x;
}

// The section at a position counted from 0 in the circular list, found by walking from the first;
// null outside 0 to count - 1.
as_msf_xsection *section_at_index(as_msf_header *hdr, int index)
{
    if (!hdr->xsections || index < 0 || index >= hdr->xsections->count)
        return nullptr;
    as_msf_xsection *x = hdr->xsections->first;
    for (int i = 0; i < index; ++i)
        x = x->next;
    return x;
}

int point_index(const ks_cpoint *p) { return static_cast<int>(p->P[0]); }
int point_flag(const ks_cpoint *p) { return static_cast<int>(p->P[1]); }

} // namespace

// Locates the transition between xs and its successor, which must exist, on private copies A and
// B, so the listed sections stay as they are. Strip estimates are tried first where the rail
// allows them, and halving takes over when they give nothing. Returns the rail parameter; with
// bracket set, the narrowed sections go to the caller through before and after.
extern "C" double as_msf_find_transition(as_msf_header *hdr, int m, int bracket, double tol,
                                         as_msf_xsection *xs, as_msf_xsection **before,
                                         as_msf_xsection **after)
{
    if (before)
        *before = nullptr;
    if (after)
        *after = nullptr;
    if (!hdr || !xs)
        return 0.0;
    as_msf_xsection *succ = xs->next;
    as_msf_xsection *A = copy_with(xs, xs->srf0, xs->srf1);
    as_msf_xsection *B = copy_with(succ, succ->srf0, succ->srf1);
    // Without both copies nothing can be narrowed: the middle parameter is returned and before and
    // after stay null.
    if (!A || !B) {
        as_msf_xsection_dbl(&A);
        as_msf_xsection_dbl(&B);
        return 0.5 * (xs->u + succ->u);
    }
    double result = 0.5 * (A->u + B->u);
    bool done = false;
    const bool tube_free = hdr->one_rail == 1 && hdr->rail_kind == 1 && hdr->tube &&
                           hdr->tube->u_axis <= -1.0 && m != 3;
    if ((hdr->one_rail == 0 || tube_free) && hdr->rail_kind != 2 && m != 3) {
        for (int it = 1; it <= 5; ++it) {
            double ue = 0.0;
            if (!strip_estimate(hdr, m, A, B, &ue)) {
                // A failure in the first pass leaves A and B untouched and passes the work to the
                // halving below. In a later pass the estimate already in result stands.
                done = it > 1;
                break;
            }
            if (it == 5) {
                done = true;
                break;
            }
            result = ue;
            // Both sections move nine tenths of the way to the estimate, each keeping its own
            // members, so the bracket shrinks to a tenth. From 2 and 4 with an estimate of 2.5
            // they go to 2.45 and 2.65.
            as_msf_xsection *nA = section_at(hdr, A, 0.9 * ue + 0.1 * A->u);
            as_msf_xsection *nB = nA ? section_at(hdr, B, 0.9 * ue + 0.1 * B->u) : nullptr;
            if (!nA || !nB) {
                // No section nearer the transition: the estimate stands.
                as_msf_xsection_dbl(&nA);
                done = true;
                break;
            }
            as_msf_xsection_dbl(&A);
            as_msf_xsection_dbl(&B);
            A = nA;
            B = nB;
        }
    }
    if (!done) {
        double gap = 0.0;
        // Halving, at most ten times, which leaves 1/1024 of the parameter range. The first step
        // is always taken because gap has not been measured yet.
        for (int it = 0; it < 10 && (it == 0 || gap > tol); ++it) {
            as_msf_xsection *M = section_at(hdr, A, 0.5 * (A->u + B->u));
            if (!M)
                break;
            // M is asked for with A's members. If it comes back with another one on a side that
            // counts, the transition lies before M and M becomes the new B; otherwise it lies
            // after and M becomes A.
            const bool moved = (side0_counts(m) && M->srf0 != A->srf0) ||
                               (side1_counts(m) && M->srf1 != A->srf1);
            if (moved) {
                as_msf_xsection_dbl(&B);
                B = M;
            } else {
                as_msf_xsection_dbl(&A);
                A = M;
            }
            // The bracket is measured at both ends of the sections, first and last control points,
            // and the larger distance must come down to tol.
            gap = dist3(A->ctrl, B->ctrl);
            const double g1 = dist3(A->ctrl + 3 * A->deg, B->ctrl + 3 * B->deg);
            if (g1 > gap)
                gap = g1;
        }
        result = 0.5 * (A->u + B->u);
    }
    // A section is handed out only if it has moved from the one it was copied from; otherwise the
    // caller would insert a second section at the same parameter. Clearing A passes ownership on
    // and keeps the deletion below from taking it.
    if (bracket && before && std::fabs(A->u - xs->u) > KS_tol_knot) {
        *before = A;
        A = nullptr;
    }
    if (bracket && after && std::fabs(B->u - succ->u) > KS_tol_knot) {
        *after = B;
        B = nullptr;
    }
    as_msf_xsection_dbl(&A);
    as_msf_xsection_dbl(&B);
    return result;
}

// Walks the neighbouring pairs of sections and, where a member changes, inserts bracketing
// sections and appends two points to the list: the last position before the transition and the
// first after it. Positions count the sections inserted so far, so the list fits the section list
// as it stands on return. Returns the number of transitions recorded; the caller gets the list,
// empty if there were none.
extern "C" int as_msf_insert_transition_xses(as_msf_header *hdr, int m, double tol,
                                             ks_cp_list **list)
{
    if (!list)
        return 0;
    *list = ks_bld_cpl(nullptr, nullptr, 0, 2);
    if (!hdr || !*list || !hdr->xsections || hdr->xsections->count < 2)
        return 0;
    bool split = false;
    ks_box_tr **trees = nullptr;
    int ntrees = 0;
    // Neighbouring rail pieces on one surface share a member, and a passage between them would
    // show no change. They get members of their own for the walk, and these are merged again at
    // the end.
    if (m == 3 && hdr->one_rail == 1 && (hdr->rail_kind == 1 || hdr->rail_kind == 2)) {
        split = as_msf_split_shared_pieces(hdr) > 0;
    } else if (hdr->rail_kind == 1 && hdr->tube && hdr->tube->u_axis < -1.0) {
        // A tube's sections get their members from the arc's contacts first, since the walk
        // compares members. The call also replaces m by the sides for which contacts were found;
        // the box trees it fills are freed here on every way out.
        ntrees = hdr->multiSrf[0] ? hdr->multiSrf[0]->count : 0;
        m = as_msf_assign_tube_contacts(hdr, m, &trees);
        if (m == -1) {
            for (int k = 0; k < ntrees && trees; ++k)
                if (trees[k])
                    ks_spa_tr_del(trees[k]);
            msf::free_array(&trees, ntrees);
            return 0;
        }
    }
    // The list is circular, so the section before the first is the last. The number of sections is
    // fixed before the walk because insertions raise it.
    const as_msf_xsections *xl = hdr->xsections;
    const double u_first = xl->first->u, u_last = xl->first->prev->u;
    const int count0 = xl->count;
    int recorded = 0, i = 0;
    as_msf_xsection *r = xl->first;
    // j counts the original pairs and i is the position of r in the growing list. The pair of last
    // and first section is left out, and next is read before anything is inserted after r, so new
    // sections are not visited.
    for (int j = 0; j <= count0 - 2; ++j) {
        as_msf_xsection *next = r->next;
        int added = 0;
        const bool c0 = side0_counts(m) && changes(r->srf0, next->srf0);
        const bool c1 = side1_counts(m) && changes(r->srf1, next->srf1);
        bool ok = true;
        // A member starting on one side: the same insertion for either
        // side, each with its own least index and the other side's change.
        const bool starts0 = side0_counts(m) && !r->srf0 && next->srf0;
        const bool starts1 = !starts0 && side1_counts(m) && !r->srf1 && next->srf1;
        if (starts0 || starts1) {
            // The member appears only at the very last section. A copy of that section with r's
            // members goes in before it, so the run so far reaches the end of the rail unchanged.
            // With r at position 5 the copy is 6, marked inserted, and the last section is 7.
            if (next->u >= u_last && (starts0 ? j > 1 : j >= 3)) {
                as_msf_xsection *cp = copy_with(next, r->srf0, r->srf1);
                if (cp && as_msf_add_xsection(hdr, cp, r)) {
                    added = 1;
                    ok = record(*list, i + 1, true) && record(*list, i + 2, false);
                    ++recorded;
                } else {
                    as_msf_xsection_dbl(&cp);
                }
            } else if (starts0 ? c1 : c0) {
                // A member starting elsewhere is no transition by itself; only a change on the
                // other side makes it one, and then the two existing sections bracket it.
                ok = record(*list, i, false) && record(*list, i + 1, false);
                ++recorded;
            }
        } else if ((side0_counts(m) && r->srf0 && !next->srf0) ||
                   (side1_counts(m) && r->srf1 && !next->srf1)) {
            const bool side0_ends = side0_counts(m) && r->srf0 && !next->srf0;
            // The mirror case at the start of the rail: the member ends right after the first
            // section. A copy of r with next's members follows r at the same parameter, so the
            // later run starts there; r is recorded at i and the copy at i + 1.
            if (u_last - r->u >= u_last - u_first && i <= hdr->xsections->count - 4) {
                as_msf_xsection *cp = copy_with(r, next->srf0, next->srf1);
                if (cp && as_msf_add_xsection(hdr, cp, r)) {
                    added = 1;
                    ok = record(*list, i, false) && record(*list, i + 1, true);
                    ++recorded;
                } else {
                    as_msf_xsection_dbl(&cp);
                }
            } else if (side0_ends ? c1 : c0) {
                ok = record(*list, i, false) && record(*list, i + 1, false);
                ++recorded;
            }
        } else if (c0 || c1) {
            as_msf_xsection *bef = nullptr, *aft = nullptr;
            as_msf_find_transition(hdr, m, 1, tol, r, &bef, &aft);
            as_msf_xsection *at = r;
            if (bef) {
                if (as_msf_add_xsection(hdr, bef, at)) {
                    // The section after the transition has to follow the one before it, so it is
                    // linked behind bef when that went in and behind r otherwise.
                    at = bef;
                    ++added;
                } else {
                    as_msf_xsection_dbl(&bef);
                }
            }
            if (aft) {
                if (as_msf_add_xsection(hdr, aft, at))
                    ++added;
                else
                    as_msf_xsection_dbl(&aft);
            }
            // With r at 4: both inserted gives 5 and 6; only bef gives 5 and 6, where 6 is next;
            // only aft gives 4 and 5; neither gives 4 and 5, the two original sections.
            const int pb = bef ? i + 1 : i;
            const int pa = aft ? i + added : i + added + 1;
            ok = record(*list, pb, bef != nullptr) && record(*list, pa, aft != nullptr);
            ++recorded;
        }
        if (!ok)
            break;
        // Steps over r and the sections added after it, so that i is again the position of next.
        i += 1 + added;
        r = next;
    }
    if (split) {
        as_msf_merge_shared_pieces(hdr);
    } else if (trees) {
        as_msf_xse_Bez_coeffs_all(hdr);
        for (int k = 0; k < ntrees; ++k)
            if (trees[k])
                ks_spa_tr_del(trees[k]);
        msf::free_array(&trees, ntrees);
    }
    return recorded;
}

// Goes through the first T transitions in order and keeps one when it is more than min_len away
// both from the last kept break, or u_start, and from u_end. With transitions at 3, 5 and 9 on a
// length of 12 and min_len 2.5, 3 and 9 are kept, and 5 falls out, being only 2 after 3. Returns
// the number kept.
extern "C" int as_msf_select_breaks(as_msf_header *hdr, int T, double u_start, double u_end,
                                    double min_len, ks_cp_list *list, ks_cp_list **breaks)
{
    if (breaks)
        *breaks = nullptr;
    if (!hdr || !list || !breaks)
        return 0;
    double a = u_start;
    int kept = 0;
    ks_cpoint *p = list->cp1;
    // The points come in pairs, before and after; the section before the transition gives the
    // break's parameter, and a single point left over ends the loop.
    for (int t = 0; t < T && p && p->next; ++t, p = p->next->next) {
        const as_msf_xsection *x = section_at_index(hdr, point_index(p));
        if (!x)
            continue;
        const double e = x->u;
        if (!(as_msf_d_u0_u1_filSrf(hdr, a, e, nullptr, nullptr) > min_len) ||
            !(as_msf_d_u0_u1_filSrf(hdr, e, u_end, nullptr, nullptr) > min_len))
            continue;
        // The list is made with the first kept break, so *breaks stays null when none is kept.
        if (!*breaks) {
            *breaks = ks_bld_cpl(nullptr, nullptr, 0, 2);
            if (!*breaks)
                return 0;
        }
        ks_cpl_app_pt(*breaks, p->P, 2);
        ks_cpl_app_pt(*breaks, p->next->P, 2);
        ++kept;
        a = e;
    }
    return kept;
}

// Takes out the sections the list marks as inserted. The list must belong to the section list as
// it now stands: its positions are counted from the current first section.
extern "C" void as_msf_remove_inserted_xses(as_msf_header *hdr, ks_cp_list *list)
{
    if (!hdr || !list || !hdr->xsections || !hdr->xsections->first)
        return;
    as_msf_xsections *xl = hdr->xsections;
    // The count before any removal, since pos runs over the positions as they were recorded while
    // xl->count goes down.
    const int count = xl->count;
    as_msf_xsection *x = xl->first;
    for (int pos = 0; pos < count && xl->first; ++pos) {
        as_msf_xsection *next = x->next;
        bool inserted = false;
        for (const ks_cpoint *p = list->cp1; p; p = p->next)
            if (point_index(p) == pos && point_flag(p) == 1)
                inserted = true;
        if (inserted) {
            // The only section left points to itself; clearing first also ends the loop, so the
            // deleted section is not visited again.
            if (x->next == x) {
                xl->first = nullptr;
            } else {
                x->prev->next = x->next;
                x->next->prev = x->prev;
                if (xl->first == x)
                    xl->first = next;
            }
            as_msf_xsection_dbl(&x);
            --xl->count;
        }
        x = next;
    }
}

namespace {

// Assigns one tube section's contacts, from the previous section's when it
// has those needed, else by intersecting the arc with the side-0 members.
void assign_one(as_msf_header *hdr, as_msf_xsection *x, const as_msf_xsection *prev, int e,
                ks_curve *arc, ks_box_tr **trees, int ntrees, bool *got0, bool *got1)
{
    x->srf0 = x->srf1 = nullptr;
    ks_spline *bs = arc->bs0;
    double P[3], T[3];
    // P and T are not used: the call is made to give the arc's spline this section's control
    // points, and the arc's old box is dropped after it because the shape has changed.
    as_msf_xse_eval_with_bs(0.0, bs, x->ctrl, P, T);
    ks_boxdel(as_ob(arc));
    const bool need0 = e == 0 || e == 2, need1 = e == 1 || e == 2;
    // The previous contacts serve as starting values for an iteration on the same members. The
    // results stay in t and uv until every needed side has converged inside its face, so a failure
    // leaves x untouched for the full intersection below.
    if (prev && (!need0 || prev->srf0) && (!need1 || prev->srf1)) {
        bool ok = true;
        double t[2] = {prev->aux[0], prev->aux[1]};
        double uv[2][2] = {{prev->uv0[0], prev->uv0[1]}, {prev->uv1[0], prev->uv1[1]}};
        for (int side = 0; side < 2 && ok; ++side) {
            if (side == 0 ? !need0 : !need1)
                continue;
            ks_face *f = nullptr;
            ks_surface *s = nullptr;
            as_msf_get_fsrf(side == 0 ? prev->srf0 : prev->srf1, &f, &s);
            ok = s && as_msf_crv_srf_it(as_ob(arc), s, &t[side], uv[side], KS_tol_dist, 0.05, 5) &&
                 (!f || as_msf_f_uv_act(f, uv[side], hdr->dist_tol));
        }
        if (ok) {
            if (need0) {
                x->srf0 = prev->srf0;
                std::memcpy(x->uv0, uv[0], sizeof(x->uv0));
                x->aux[0] = t[0];
            }
            if (need1) {
                x->srf1 = prev->srf1;
                std::memcpy(x->uv1, uv[1], sizeof(x->uv1));
                x->aux[1] = t[1];
            }
            *got0 = *got0 || need0;
            *got1 = *got1 || need1;
            return;
        }
    }
    as_msf_multiSrf *l = hdr->multiSrf[0];
    if (!l || !l->head)
        return;
    // The cut changes the arc and is undone after the loop; for that reason the loop is left by
    // break and not by return.
    const msf::ArcSeamCut seam = msf::cut_full_circle_seam(hdr->tube, arc);
    as_msf_multiSrf_srf *mb = l->head;
    for (int k = 0; k < l->count; ++k, mb = mb->next) {
        // Members are tried in list order, and the first with a usable hit takes the side; the
        // search ends once each needed side has one.
        if ((!need0 || x->srf0) && (!need1 || x->srf1))
            break;
        ks_face *f = nullptr;
        ks_surface *s = nullptr;
        as_msf_get_fsrf(mb, &f, &s);
        if (!s)
            continue;
        KS_XCS_HEADER *h = reinterpret_cast<KS_XCS_HEADER *>(ks_create(KS_XCS_HEADER_ID));
        if (!h)
            break;
        h->eps = KS_tol_dist;
        h->crv = arc;
        h->srf = s;
        int err = 0;
        // The tree slot of member k is passed by address, so that what is kept there can serve the
        // following sections too. Slots go by position in the side-0 list.
        ks_x_crv_srf_dat(h, &err, nullptr, k < ntrees && trees ? &trees[k] : nullptr);
        ks_csxd_eps *p0 = h->csxd0, *p = p0;
        do {
            if (!p)
                break;
            if (p->dist < KS_tol_dist && (!f || as_msf_f_uv_act(f, p->uv, hdr->dist_tol))) {
                const double uvx[2] = {x->u, p->t};
                // The side of a hit is decided by its place on the tube: 0 assigns side 0, 1
                // assigns side 1, and another answer is passed over. A side already assigned keeps
                // its first hit.
                const int lr = as_msf_non_tan_tube_pt_LR(hdr, uvx, x);
                if (lr == 0 && need0 && !x->srf0) {
                    x->srf0 = mb;
                    std::memcpy(x->uv0, p->uv, sizeof(x->uv0));
                    x->aux[0] = p->t;
                    *got0 = true;
                } else if (lr == 1 && need1 && !x->srf1) {
                    x->srf1 = mb;
                    std::memcpy(x->uv1, p->uv, sizeof(x->uv1));
                    x->aux[1] = p->t;
                    *got1 = true;
                }
            }
            p = p->next;
        } while (p && p != p0);
        h->crv = nullptr;
        h->srf = nullptr;
        ks_delete(reinterpret_cast<ks_ob **>(&h));
    }
    msf::restore_arc_seam(arc, seam, x->ctrl);
}

} // namespace

// Gives the tube's sections their members and contact parameters, and returns the sides to use
// from then on: 0, 1 or 2, or -1 when nothing usable was found. On failure, trees already
// allocated are left to the caller to free.
extern "C" int as_msf_assign_tube_contacts(as_msf_header *hdr, int m, ks_box_tr ***trees)
{
    if (!hdr || !hdr->xsections || hdr->xsections->count < 2 || !hdr->tube || !hdr->tube->arc)
        return -1;
    if (m == 0)
        m = 2;
    const int ntrees = hdr->multiSrf[0] ? hdr->multiSrf[0]->count : 0;
    if (trees && !*trees && ntrees > 0) {
        *trees = msf::new_array<ks_box_tr *>(ntrees);
        if (!*trees)
            return -1;
        // Null slots tell the caller which trees exist when it frees them.
        for (int k = 0; k < ntrees; ++k)
            (*trees)[k] = nullptr;
    }
    ks_box_tr **tr = trees ? *trees : nullptr;
    // The arc is reshaped for each section, so a copy is used and the tube keeps its own. Once the
    // copy is wrapped in a curve, only the curve is deleted.
    ks_spline *copy = reinterpret_cast<ks_spline *>(ks_copy(as_ob(hdr->tube->arc)));
    ks_curve *arc = copy ? ks_crv_bs(copy) : nullptr;
    if (!arc) {
        if (copy)
            ks_db_bs(&copy);
        return -1;
    }
    const int count = hdr->xsections->count;
    int eff = m;
    // For long lists about ten sections are sampled first, each intersected in full, to see which
    // sides have contacts at all: 47 sections give a step of 4 and samples at 4, 8 and so on to
    // 44. A side without any is then not searched for in every section.
    if (count >= 20) {
        bool g0 = false, g1 = false;
        as_msf_xsection *x = hdr->xsections->first;
        const int step = count / 10;
        for (int i = 0; i < step; ++i)
            x = x->next;
        for (int i = step; i < count && !(g0 && g1); i += step) {
            assign_one(hdr, x, nullptr, 2, arc, tr, ntrees, &g0, &g1);
            for (int k = 0; k < step; ++k)
                x = x->next;
        }
        eff = g0 && g1 ? 2 : (g0 ? 0 : (g1 ? 1 : -1));
        if (eff == -1) {
            ks_delete(reinterpret_cast<ks_ob **>(&arc));
            return -1;
        }
    }
    as_msf_xsection *x = hdr->xsections->first, *prev = nullptr;
    bool g0 = false, g1 = false;
    // The order along the rail matters: each section starts from the contacts of the one before
    // it, and the first, having none, is intersected in full.
    for (int i = 0; i < count; ++i, prev = x, x = x->next)
        assign_one(hdr, x, prev, eff, arc, tr, ntrees, &g0, &g1);
    ks_delete(reinterpret_cast<ks_ob **>(&arc));
    // Contacts on side 0 alone are of no use to a caller that asked for side 1.
    if (eff == 0)
        return m == 1 ? -1 : 0;
    return eff;
}

// Gives a rail piece a member of its own when it lies on the same surface as the piece before it,
// and returns how many were made. Three pieces in a row on one surface give two new members.
// as_msf_merge_shared_pieces undoes it.
extern "C" int as_msf_split_shared_pieces(as_msf_header *hdr)
{
    if (!hdr || hdr->one_rail != 1 || (hdr->rail_kind != 1 && hdr->rail_kind != 2) ||
        !hdr->freeRail || !hdr->freeRail->pieces0)
        return 0;
    as_msf_freeRail_piece *head = hdr->freeRail->pieces0, *p = head->next;
    int made = 0;
    for (int k = 1; k < hdr->freeRail->count0 && p != head; ++k, p = p->next) {
        as_msf_multiSrf_srf *prev = p->prev->srf;
        if (!p->srf || !prev || p->srf->srf != prev->srf)
            continue;
        const int before = hdr->multiSrf[0]->count;
        // The 2 passed here is the mark by which the merge later finds the duplicates in owned.
        as_msf_add_srf_to_multiSrf(hdr, p->srf->srf, 0, 2, p->srf->flip);
        if (hdr->multiSrf[0]->count != before + 1)
            break;
        // The new member is the last of the circular list, the one before the head.
        p->srf = hdr->multiSrf[0]->head->prev;
        ++made;
    }
    if (made > 0 && hdr->xsections && hdr->xsections->first) {
        as_msf_xsection *x = hdr->xsections->first;
        // The sections still name the shared member, so each is given the member of the piece its
        // parameter falls on; where no piece is found it keeps the old one.
        for (int i = 0; i < hdr->xsections->count; ++i, x = x->next) {
            int where;
            double uc, uv[2], duv[2], d2uv[2], P[3], D1[3], D2[3], N[3];
            as_msf_freeRail_piece *q =
                as_msf_find_srfRail_u(hdr, 0, x->u, &where, &uc, uv, duv, d2uv, P, D1, D2, N);
            if (q)
                x->srf0 = q->srf;
        }
    }
    return made;
}

namespace {

// The first non-duplicate member with the same object and flip.
as_msf_multiSrf_srf *original_of(as_msf_multiSrf *l, const as_msf_multiSrf_srf *dup)
{
    as_msf_multiSrf_srf *m = l->head;
    for (int k = 0; k < l->count; ++k, m = m->next)
        if (m->owned != 2 && m->srf == dup->srf && m->flip == dup->flip)
            return m;
    return nullptr;
}

} // namespace

// Returns sections and rail pieces to their original members and then deletes the duplicates. The
// deletion has to come last, or sections and pieces would point to freed members.
extern "C" void as_msf_merge_shared_pieces(as_msf_header *hdr)
{
    if (!hdr || !hdr->multiSrf[0] || !hdr->multiSrf[0]->head)
        return;
    as_msf_multiSrf *l = hdr->multiSrf[0];
    if (hdr->xsections && hdr->xsections->first) {
        as_msf_xsection *x = hdr->xsections->first;
        for (int i = 0; i < hdr->xsections->count; ++i, x = x->next)
            if (x->srf0 && x->srf0->owned == 2)
                x->srf0 = original_of(l, x->srf0);
    }
    if (hdr->freeRail && hdr->freeRail->pieces0) {
        as_msf_freeRail_piece *head = hdr->freeRail->pieces0, *p = head->next;
        // Going forward, the piece before has already been set right, so a row of duplicates all
        // ends up with the member of the first piece. The head piece is skipped, as the split
        // gives it no duplicate.
        for (int k = 1; k < hdr->freeRail->count0 && p != head; ++k, p = p->next)
            if (p->srf && p->srf->owned == 2)
                p->srf = p->prev->srf;
    }
    as_msf_multiSrf_srf *m = l->head;
    // k starts from the count before deletion and next is read before m can be freed, so each
    // member is looked at once; an emptied list ends the loop.
    for (int k = l->count; k > 0 && m; --k) {
        as_msf_multiSrf_srf *next = m->next;
        if (m->owned == 2) {
            m->owned = 0; // the object stays with its original member
            as_msf_multiSrf_srf_dbl(l, &m);
        }
        m = l->head ? next : nullptr;
    }
}
