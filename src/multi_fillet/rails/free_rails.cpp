// Free rails: pieces, their arc-length parametrisation, nearest points,
// parameter-line test and the centre-rail piece at a parameter.
#include "multi_fillet/rails/free_rails.h"

#include <cmath>

#include "curve/editing/curve_merge.h"
#include "curve/editing/curve_edit.h"
#include "curve/records/curve_records.h"
#include "curve/forms/spline_reparam.h"
#include "curve/editing/spline_split.h"
#include "curve_intersect/curve_surface/curve_surface_crossings.h"
#include "object/intersection/curve_intersection_records.h"
#include "mapping/closest/curve_closest_point_map.h"
#include "mapping/pullback/pushforward.h"
#include "mapping/closest/surface_closest_point_map.h"
#include "multi_fillet/records/msf_alloc_internal.h"
#include "multi_fillet/common/msf_vectors_internal.h"
#include "multi_fillet/rails/rail_evaluation.h"
#include "multi_fillet/common/surface_access.h"
#include "numerics/vector.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/model/attributes.h"
#include "object/model/generic.h"
#include "object/parametric/curve_domain_internal.h"
#include "object/parametric/parametric.h"
#include "object/spline/spline_record.h"
#include "surface/elementary/plane_constructors.h"
#include "object/topology/topology_records.h"

namespace {

using msf::as_ob;
using msf::cross;
using msf::dist3;
using msf::dot;

using msf::finite3;

// The 3-D point of the piece's rail at the start (end 0) or end of its
// curve's domain.
bool piece_end_point(const as_msf_freeRail_piece *p, int end, double P[3])
{
    // The curve's own domain limits are used, so the result holds whether the piece still starts
    // at 0 or was already shifted along the rail.
    double d[2], uv[2];
    ks_surface *s = nullptr;
    as_msf_get_fsrf(p->srf, nullptr, &s);
    return s && ks::curve_domain(as_ob(p->pcrv), d) >= 0 &&
           ks_eval1_0(end ? d[1] : d[0], as_ob(p->pcrv), uv) >= 0 &&
           ks_eval2_0(uv[0], uv[1], as_ob(s), P) >= 0;
}

// Matches the newest piece L against the rail: the end of the piece before
// it and the start of the head are compared with both ends of L.
int orient_new_piece(as_msf_freeRail_piece *head, int count)
{
    // A single piece has no neighbour to match. From here on L is the tail of the ring, and with
    // exactly two pieces B and H are the same record.
    if (count < 2)
        return 0;
    as_msf_freeRail_piece *H = head, *L = head->prev, *B = L->prev;
    double A[3], E[3], S[3], F[3];
    // An end that cannot be evaluated gives the same code 3 as a misfit. The piece is already
    // linked by then and keeps its direction.
    if (!piece_end_point(H, 0, A) || !piece_end_point(B, 1, E) || !piece_end_point(L, 0, S) ||
        !piece_end_point(L, 1, F))
        return 3;
    // The gaps are, in order: previous end to new start, previous end to new end, head start to
    // new start, head start to new end. The smallest tells how L lies. With gaps 10, 0, 20 and 10,
    // for instance, k becomes 1 and L is reversed, so that its old end joins the previous piece.
    const double d[4] = {dist3(E, S), dist3(E, F), dist3(A, S), dist3(A, F)};
    int k = 0;
    if (d[0] > d[1])
        k = 1;
    if (d[k] > d[2])
        k = 2;
    // Here L's end meets the head's start. That fits a piece closing the loop, provided its start
    // is also nearer to the previous end than the two remaining gaps: 0.01, 5, 5, 0 gives 0.
    // Otherwise L would belong in front of the head, and 3 is returned with nothing reversed.
    if (d[k] > d[3])
        return d[0] < d[1] && d[0] < d[2] ? 0 : 3;
    if (k == 0)
        return 0;
    if (k == 1) {
        ks_crv_rev_dir(L->pcrv);
        return 1;
    }
    // Both starts meet. With two pieces the head can still be turned, since nothing else is joined
    // to it; its old start then leads into L.
    if (count == 2) {
        ks_crv_rev_dir(H->pcrv);
        return 2;
    }
    // With more pieces, turning the head would break its joint with the second one. What remains
    // is a closing piece that runs backwards, recognised by the previous end lying nearest to L's
    // end among the other gaps.
    if (d[1] < d[3] && d[1] < d[0]) {
        ks_crv_rev_dir(L->pcrv);
        return 1;
    }
    return 3;
}

// Chord statistics of a spline's image over its domain [0, t1]: 100 chords
// between 101 samples.
struct Chords {
    // An even spread between shortest and longest shows uniform speed. The sums over the two
    // halves also serve as the new parameter ranges when the spline is split.
    double shortest, longest, first, second;
};

// Without a surface the spline itself is the space curve, and a planar one gets z = 0. With a
// surface its values are taken as (u, v).
bool image_point(ks_spline *bs, ks_ob *srf, double t, double P[3])
{
    if (!srf) {
        if (ks_eval1_0(t, as_ob(bs), P) < 0)
            return false;
        if (bs->dim < 3)
            P[2] = 0.0;
        return true;
    }
    double uv[3];
    return ks_eval1_0(t, as_ob(bs), uv) >= 0 && ks_eval2_0(uv[0], uv[1], srf, P) >= 0;
}

// The domain is assumed to start at 0, so callers must shift the spline there first. False means
// that some sample failed or was not finite, and the contents of c are then not to be used.
bool measure(ks_spline *bs, ks_ob *srf, Chords *c)
{
    const double t1 = *bs->noden->t;
    double prev[3], P[3] = {0, 0, 0};
    if (!image_point(bs, srf, 0.0, prev))
        return false;
    c->shortest = HUGE_VAL;
    c->longest = 0.0;
    c->first = c->second = 0.0;
    for (int i = 1; i <= 100; ++i) {
        // The last sample uses t1 itself, so rounding in the product cannot step past the end of
        // the domain.
        const double t = i == 100 ? t1 : t1 * (i / 100.0);
        if (!image_point(bs, srf, t, P))
            return false;
        const double h = dist3(prev, P);
        if (!std::isfinite(h))
            return false;
        c->shortest = h < c->shortest ? h : c->shortest;
        c->longest = h > c->longest ? h : c->longest;
        (i <= 50 ? c->first : c->second) += h;
        prev[0] = P[0];
        prev[1] = P[1];
        prev[2] = P[2];
    }
    return true;
}

// Must hold before measure is called, which reads the end knot without a test of its own.
bool spline_ends_set(const ks_spline *bs)
{
    return bs->node0 && bs->node0->t && bs->noden && bs->noden->t;
}

// Surface of the piece's member.
ks_surface *piece_surface(const as_msf_freeRail_piece *p)
{
    ks_surface *s = nullptr;
    as_msf_get_fsrf(p->srf, nullptr, &s);
    return s;
}

// The nearest point of one piece's rail to P (in the plane through P normal
// to D when D is given): rail parameter and distance.
bool piece_close_pt(const as_msf_header *hdr, const as_msf_freeRail_piece *p, const double *P,
                    const double *D, double *t_out, double *dist_out)
{
    ks_surface *S = piece_surface(p);
    double dom[2];
    if (!S || !p->pcrv || ks::curve_domain(as_ob(p->pcrv), dom) < 0)
        return false;
    ks_spline *fit = nullptr;
    // The search runs on a fitted space image of the piece. The parameter found on that image is
    // later used on pcrv directly, so the two are treated as sharing one parametrisation.
    const int rc = rma_pushforward(as_ob(p->pcrv), as_ob(S), dom[0], nullptr, nullptr, dom[1],
                                   nullptr, nullptr, hdr->dist_tol, 20, &fit);
    if (rc < 0 || !fit)
        return false;
    double t = 0.0, Q[3];
    bool ok = false;
    if (!D) {
        double T[3], U[3];
        if (rma_clspt_crv(as_ob(fit), P, 0, &t) == 0 && ks_eval1_1(t, as_ob(fit), Q, T) >= 0 &&
            ks_V_unit_eps(T, U, 3, KS_tol_mach10)) {
            const double g[3] = {P[0] - Q[0], P[1] - Q[1], P[2] - Q[2]};
            // The foot counts only when the gap from Q to P has almost no component along the
            // tangent. A point lying beyond the end of the piece, whose nearest point is merely
            // the end, is thereby refused.
            ok = std::fabs(dot(g, U)) <= hdr->dist_tol;
        }
        ks_db_bs(&fit);
    } else {
        // After this succeeds the spline is released through fc alone; only the failure branch
        // deletes fit itself.
        ks_curve *fc = ks_crv_bs(fit);
        if (!fc) {
            ks_db_bs(&fit);
            return false;
        }
        // The helper vector is zero where D is largest and one elsewhere, so it cannot be parallel
        // to a non-zero D. For D = (0, 0, 1) it is (1, 1, 0), and the cross product is (-1, 1, 0).
        // A zero D fails in the unit test below and yields no plane.
        double w[3] = {1.0, 1.0, 1.0};
        int big = 0;
        for (int k = 1; k < 3; ++k)
            if (std::fabs(D[k]) > std::fabs(D[big]))
                big = k;
        w[big] = 0.0;
        double Xr[3], X[3], Y[3], mn[3], mx[3];
        cross(D, w, Xr);
        ks_surface *pln = nullptr;
        if (ks_V_unit_eps(Xr, X, 3, KS_tol_mach10) && ks_box_get(as_ob(S), mn, mx) >= 0) {
            cross(D, X, Y);
            const double c[3] = {0.5 * (mn[0] + mx[0]), 0.5 * (mn[1] + mx[1]),
                                 0.5 * (mn[2] + mx[2])};
            // P's distance to the box centre plus the whole box diagonal exceeds the distance from
            // P to any point of the box, so the patch spans the surface's extent. Y has the length
            // of D, so this reach assumes a unit D.
            const double s = dist3(P, c) + dist3(mx, mn);
            double C0[3], C1[3], C2[3];
            for (int k = 0; k < 3; ++k) {
                C0[k] = P[k] - s * X[k] - s * Y[k];
                C1[k] = P[k] + s * X[k] - s * Y[k];
                C2[k] = P[k] - s * X[k] + s * Y[k];
            }
            pln = ks_srf_pln(C0, C1, C2);
        }
        KS_XCS_HEADER *xh = pln ? reinterpret_cast<KS_XCS_HEADER *>(ks_create(KS_XCS_HEADER_ID))
                                : nullptr;
        if (xh) {
            xh->eps = KS_tol_dist;
            xh->crv = fc;
            xh->srf = pln;
            int err = 0;
            ks_x_crv_srf_eps(xh, &err);
            double best = -1.0;
            if (ks_csxd_eps *r = xh->csxd0) {
                do {
                    // The rail may cross the plane several times. Crossings not met within the
                    // tolerance are passed over, and of the rest the one nearest to P wins.
                    if (r->dist < KS_tol_dist) {
                        const double d = dist3(r->C, P);
                        if (best < 0.0 || d < best) {
                            best = d;
                            t = r->t;
                            Q[0] = r->C[0];
                            Q[1] = r->C[1];
                            Q[2] = r->C[2];
                            ok = true;
                        }
                    }
                    r = r->next;
                } while (r && r != xh->csxd0);
            }
            // The header only borrows the curve and the plane. They are detached before it is
            // deleted because both are deleted separately below.
            xh->crv = nullptr;
            xh->srf = nullptr;
            ks_ob *o = as_ob(xh);
            ks_delete(&o);
        }
        ks_ob *o = as_ob(pln);
        ks_delete(&o);
        ks_db_crv(&fc);
    }
    if (!ok)
        return false;
    // The fitted image only follows the curve within the tolerance: map the
    // point back through the surface and keep the better parameter.
    double Q2[3], uv2[2];
    if (ks_eval1_0(t, as_ob(p->pcrv), uv2) < 0 || ks_eval2_0(uv2[0], uv2[1], as_ob(S), Q2) < 0)
        return false;
    const double g2[3] = {Q2[0] - P[0], Q2[1] - P[1], Q2[2] - P[2]};
    // With D given, the two candidates are compared by their offset from the plane, not by their
    // distance to P. The value reported in the end is the full distance in either case, so that
    // pieces can be compared with each other.
    double dist = D ? std::fabs(dot(g2, D)) : dist3(Q2, P);
    double keep = t, uv[2], t1 = t, Q1[3], uv1[2];
    // Q is taken to its nearest surface parameters, and those to the nearest point of pcrv in the
    // parameter plane. If a step fails, the fitted parameter t simply stands.
    if (rma_clspt_srf(S, Q, 0, uv) >= 0 && rma_clspt_crv(as_ob(p->pcrv), uv, 0, &t1) == 0 &&
        ks_eval1_0(t1, as_ob(p->pcrv), uv1) >= 0 &&
        ks_eval2_0(uv1[0], uv1[1], as_ob(S), Q1) >= 0) {
        const double g1[3] = {Q1[0] - P[0], Q1[1] - P[1], Q1[2] - P[2]};
        const double d1 = D ? std::fabs(dot(g1, D)) : dist3(Q1, P);
        // With plane offsets of 0.002 at t and 0.0005 at t1, t1 is kept, even if its distance to P
        // is the larger one. A tie keeps t.
        if (dist > d1) {
            keep = t1;
            dist = dist3(Q1, P);
        } else {
            dist = dist3(Q2, P);
        }
    } else {
        dist = dist3(Q2, P);
    }
    *t_out = keep;
    *dist_out = dist;
    return std::isfinite(keep) && std::isfinite(dist);
}

// Unit partials of the piece's surface at the start (end 0) or end of its
// curve, ordered (along, across).
bool end_frame(const as_msf_freeRail_piece *p, int end, bool runs_in_v, double A[3],
               double C[3])
{
    // Fails where a partial derivative vanishes, as at a degenerate surface point, since no
    // direction can be compared there.
    ks_surface *S = piece_surface(p);
    double d[2], uv[2], P[3], Su[3], Sv[3], U[3], V[3];
    if (!S || ks::curve_domain(as_ob(p->pcrv), d) < 0 ||
        ks_eval1_0(end ? d[1] : d[0], as_ob(p->pcrv), uv) < 0 ||
        ks_eval2_1(uv[0], uv[1], as_ob(S), P, Su, Sv) < 0 || !ks_V_unit_eps(Su, U, 3, KS_tol_mach10) ||
        !ks_V_unit_eps(Sv, V, 3, KS_tol_mach10))
        return false;
    for (int k = 0; k < 3; ++k) {
        A[k] = runs_in_v ? V[k] : U[k];
        C[k] = runs_in_v ? U[k] : V[k];
    }
    return true;
}

// Two unit vectors along one line: sine of their angle at most 0.1 degree.
bool same_line(const double *a, const double *b)
{
    // The sign of the cosine drops out, so opposite vectors (c = -1) count as one line. The
    // absolute value keeps the root real when rounding lifts c * c slightly above 1.
    const double c = dot(a, b);
    return std::sqrt(std::fabs(1.0 - c * c)) <= 0.0017453292519943296;
}

} // namespace

// Halves each spline until its 100 chords are nearly equal, then gives it its chord length as
// parameter range, so that the parameter approximates arc length in space. A face or surface
// requires a 2-D curve, no surface a 3-D one. A result of -1 from the checks leaves the curve
// untouched; a later failure still leaves it split and reparametrised.
extern "C" int as_msf_pcrv_arclen_3d(ks_curve *pcrv, ks_ob *srf, double tol)
{
    if (!pcrv || ks_id_object(as_ob(pcrv)) != KS_CURVE_ID || !pcrv->bs0 || !std::isfinite(tol))
        return -1;
    if (srf && ks_id_object(srf) != KS_SURFACE_ID && ks_id_object(srf) != KS_FACE_ID)
        return -1;
    if (!srf && pcrv->dim != 3)
        return -1;
    if (srf && pcrv->dim != 2)
        return -1;
    ks_spline *bs = pcrv->bs0;
    // All splines are checked before the first is changed.
    do {
        if (!spline_ends_set(bs))
            return -1;
        bs = bs->next;
    } while (bs != pcrv->bs0);
    // The special-form code carries each spline's split depth meanwhile.
    bs = pcrv->bs0;
    do {
        // Sampling and halving below both count from 0.
        ks_bs_re_par(0.0, bs);
        bs->ctype = 1;
        bs = bs->next;
    } while (bs != pcrv->bs0);

    bool failed = false;
    bs = pcrv->bs0;
    for (;;) {
        Chords c;
        // The depth starts at 1 and grows by one with each split, so a spline is halved at most
        // six times, giving up to 64 parts. This bounds the loop on curves that never become even.
        bool accept = bs->ctype > 6;
        const bool measured = measure(bs, srf, &c);
        // A spline that cannot be measured keeps its range, and the loop goes on with the others;
        // the failure shows only in the result.
        if (!measured) {
            failed = true;
            accept = true;
        } else if (std::fabs(c.shortest - c.longest) < tol && std::fabs(c.first - c.second) < tol) {
            accept = true;
        }
        if (!accept) {
            const double t1 = *bs->noden->t;
            const bool was_first = bs == pcrv->bs0;
            ks_spline *left = t1 > 0.0 ? ks_bs_div(bs, 0.5 * t1) : nullptr;
            if (!left || left == bs) {
                // A spline with an empty range cannot be halved and is accepted without error,
                // whereas a refused split of a real range counts as a failure.
                failed = failed || t1 > 0.0;
                accept = true;
            } else {
                ++pcrv->nbs;
                // The left half now comes first, so the ring's head has to move with it; the end
                // test of this loop compares against that head.
                if (was_first)
                    pcrv->bs0 = left;
                ks_bs_re_par(0.0, left);
                ks_bs_re_par(0.0, bs);
                // Each half gets its measured length as range: with first = 3 and second = 1 the
                // halves run over [0, 3] and [0, 1]. Both are then measured again, the left one
                // first.
                ks_bs_chv_ln(left, 0.0, c.first);
                ks_bs_chv_ln(bs, 0.0, c.second);
                left->ctype = bs->ctype = bs->ctype + 1;
                bs = left;
                continue;
            }
        }
        if (measured)
            ks_bs_chv_ln(bs, 0.0, c.first + c.second);
        bs = bs->next;
        if (bs == pcrv->bs0)
            break;
    }
    ks_crv_re_par(0.0, pcrv);
    bs = pcrv->bs0;
    do {
        // The borrowed field is cleared again, and the forms and boxes stored for the old
        // parametrisation are dropped.
        bs->ctype = 0;
        ks_set_form_bs_invalid(bs);
        ks_boxdel(as_ob(bs));
        bs = bs->next;
    } while (bs != pcrv->bs0);
    pcrv->bs = pcrv->bs0;
    ks_set_form_crv_invalid(pcrv);
    ks_boxdel(as_ob(pcrv));
    return failed ? -1 : 0;
}

// Returns -1 without linking anything, in which case the caller still holds pcrv, though it may
// already have been reparametrised. Otherwise the piece is appended and the orientation code is
// returned: 0 fits as it is, 1 new piece reversed, 2 head reversed, 3 no fit found. With 3 the
// piece stays in the rail.
extern "C" int as_msf_add_freeRail_piece(as_msf_header *hdr, int side, int arclen,
                                         as_msf_multiSrf_srf *srf, ks_curve *pcrv)
{
    if (!hdr || !hdr->freeRail || side < 0 || side > 1 || !srf || !pcrv ||
        ks_id_object(as_ob(pcrv)) != KS_CURVE_ID)
        return -1;
    as_msf_freeRail_piece *p = msf::new_record<as_msf_freeRail_piece>();
    if (!p)
        return -1;
    if (arclen) {
        ks_face *f = nullptr;
        ks_surface *s = nullptr;
        as_msf_get_fsrf(srf, &f, &s);
        // The face is preferred when the member has one, with the surface as fallback.
        ks_ob *obj = f ? as_ob(f) : as_ob(s);
        if (as_msf_pcrv_arclen_3d(pcrv, obj, hdr->dist_tol) < 0) {
            msf::free_record(&p);
            return -1;
        }
    }
    p->srf = srf;
    p->pcrv = pcrv;
    as_msf_freeRail_data *f = hdr->freeRail;
    as_msf_freeRail_piece **head = side == 0 ? &f->pieces0 : &f->pieces1;
    int *count = side == 0 ? &f->count0 : &f->count1;
    if (!*head) {
        p->next = p->prev = p;
        *head = p;
    } else {
        p->prev = (*head)->prev;
        p->next = *head;
        (*head)->prev->next = p;
        (*head)->prev = p;
    }
    // The count goes up before the matching, which relies on it to tell a second piece from a
    // later one.
    ++*count;
    return orient_new_piece(*head, *count);
}

// Tries every piece and keeps the nearest hit, the earlier one on a tie. The value returned is the
// parameter of that piece's own curve with no offset added, so it names one place on the rail only
// if the pieces' domains follow each other. On 0, *u is not written.
extern "C" int as_msf_freeRail_close_pt(as_msf_header *hdr, int side, const double P[3],
                                        const double *D, double *u)
{
    if (!hdr || !hdr->freeRail || side < 0 || side > 1 || !P || !u || !finite3(P) ||
        (D && !finite3(D)))
        return 0;
    as_msf_freeRail_piece *head = side == 0 ? hdr->freeRail->pieces0 : hdr->freeRail->pieces1;
    const int count = side == 0 ? hdr->freeRail->count0 : hdr->freeRail->count1;
    double best = -1.0, best_t = 0.0;
    as_msf_freeRail_piece *p = head;
    for (int i = 0; i < count && p; ++i, p = p->next) {
        double t, d;
        if (piece_close_pt(hdr, p, P, D, &t, &d) && (best < 0.0 || d < best)) {
            best = d;
            best_t = t;
        }
    }
    if (best < 0.0)
        return 0;
    *u = best_t;
    return 1;
}

// Returns 1 when each piece runs along a parameter line of its surface and the surface directions
// agree across the joints, including the seam of a closed rail.
extern "C" int as_msf_freeRail_collinear(as_msf_header *hdr, int side)
{
    if (!hdr || !hdr->freeRail || side < 0 || side > 1)
        return 0;
    as_msf_freeRail_data *fr = hdr->freeRail;
    as_msf_freeRail_piece *head = side == 0 ? fr->pieces0 : fr->pieces1;
    const int count = side == 0 ? fr->count0 : fr->count1;
    if (!head || count < 1)
        return 0;
    // The opposite infinities make the distance infinite if an evaluation leaves its point unset,
    // so the rail then counts as open.
    double P0[3] = {HUGE_VAL, 0, 0}, P1[3] = {-HUGE_VAL, 0, 0}, T[3];
    as_msf_eval_freeRail(hdr, fr->u0, side, P0, T);
    as_msf_eval_freeRail(hdr, fr->u1, side, P1, T);
    const bool closed = dist3(P0, P1) <= hdr->dist_tol;
    // Both pairs are set by the first piece, before any is read.
    double prevA[3] = {0, 0, 0}, prevC[3] = {0, 0, 0}, firstA[3] = {0, 0, 0}, firstC[3] = {0, 0, 0};
    as_msf_freeRail_piece *p = head;
    for (int i = 0; i < count; ++i, p = p->next) {
        if (!p->pcrv)
            return 0;
        // Boxes are dropped first so that the extent is computed from the present shape of the
        // curve.
        ks_boxdel(as_ob(p->pcrv));
        if (ks_spline *b = p->pcrv->bs0) {
            do {
                ks_boxdel(as_ob(b));
                b = b->next;
            } while (b && b != p->pcrv->bs0);
        }
        double mn[3], mx[3];
        if (ks_box_get(as_ob(p->pcrv), mn, mx) < 0)
            return 0;
        bool in_v;
        // A curve from (0.5, 0) to (0.5, 2) has no width in u and so runs in v. One that is wide
        // in both directions follows no parameter line.
        if (mx[0] - mn[0] < KS_tol_knot)
            in_v = true;
        else if (mx[1] - mn[1] < KS_tol_knot)
            in_v = false;
        else
            return 0;
        // A single open piece has no joint to compare.
        if (count == 1 && !closed)
            return 1;
        double A0[3], C0[3], A1[3], C1[3];
        if (!end_frame(p, 0, in_v, A0, C0) || !end_frame(p, 1, in_v, A1, C1))
            return 0;
        if (i == 0) {
            for (int k = 0; k < 3; ++k) {
                firstA[k] = A0[k];
                firstC[k] = C0[k];
            }
        } else if (!same_line(prevA, A0) || !same_line(prevC, C0)) {
            // Because the frames are ordered along and across, a piece running in u can continue
            // one running in v on another surface.
            return 0;
        }
        for (int k = 0; k < 3; ++k) {
            prevA[k] = A1[k];
            prevC[k] = C1[k];
        }
    }
    if (closed && (!same_line(prevA, firstA) || !same_line(prevC, firstC)))
        return 0;
    return 1;
}

// Finds the centre-rail piece for u and evaluates its curve there. Pieces are expected in
// ascending order of their domains. The outputs are cleared before any check, so a piece without a
// space curve is returned with all three vectors zero.
extern "C" as_msf_cenRail_piece *as_msf_find_railpiece_u(as_msf_header *hdr, double u,
                                                         double P[3], double D1[3],
                                                         double D2[3])
{
    for (int k = 0; k < 3; ++k)
        P[k] = D1[k] = D2[k] = 0.0;
    if (!hdr || !hdr->cenRail || !hdr->cenRail->head || !std::isfinite(u))
        return nullptr;
    as_msf_cenRail_piece *h = hdr->cenRail->head, *pick = nullptr;
    double d[2];
    if (h->next == h) {
        pick = h;
    } else {
        as_msf_cenRail_piece *p = h;
        do {
            ks_ob *c = p->crv ? as_ob(p->crv) : as_ob(p->pcrv0);
            if (!c || ks::curve_domain(c, d) < 0)
                return nullptr;
            // The first piece ending at or after u is taken: with [0, 2] and [2, 5], u = 2 gives
            // the first. A u below the range also gives the first piece, and one beyond it falls
            // through to the last.
            if (d[1] + KS_tol_knot >= u) {
                pick = p;
                break;
            }
            p = p->next;
        } while (p != h);
        if (!pick)
            pick = h->prev;
    }
    if (!pick->crv)
        return pick;
    if (ks::curve_domain(as_ob(pick->crv), d) < 0)
        return nullptr;
    // Outside the domain the curve is continued along its end tangent: for a piece ending at 5, u
    // = 6 gives the end point plus D1. The second derivative is zero on that straight extension.
    if (u < d[0] || u > d[1]) {
        const double s = u < d[0] ? d[0] : d[1];
        if (ks_eval1_1(s, as_ob(pick->crv), P, D1) < 0)
            return nullptr;
        for (int k = 0; k < 3; ++k) {
            P[k] += (u - s) * D1[k];
            D2[k] = 0.0;
        }
        return pick;
    }
    if (ks_eval1_2(u, as_ob(pick->crv), P, D1, D2) < 0)
        return nullptr;
    return pick;
}
