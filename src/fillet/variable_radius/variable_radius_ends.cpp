// Variable-radius fillets: end sections with their fallbacks, boundary
// proximity of contacts, and extension pieces past the chain's ends.
#include "fillet/variable_radius/variable_radius_ends.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "curve/records/curve_records.h"
#include "curve/procedural/iso_curve.h"
#include "curve/conics/lines_circles.h"
#include "curve_intersect/curve_curve/crossing_ring.h"
#include "curve_intersect/curve_curve/curve_crossings.h"
#include "object/intersection/curve_intersection_records.h"
#include "eval/surface_normals.h"
#include "fillet/variable_radius/variable_radius_sections.h"
#include "mapping/closest/curve_closest_point_map.h"
#include "mapping/closest/surface_closest_point_map.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/surface/surface_predicates.h"
#include "surface/elementary/plane_constructors.h"
#include "object/topology/tedge_accessors.h"
#include "object/topology/topology_records.h"
#include "fillet/common/fillet_vectors_internal.h"

namespace {

using ks_filv::cross3;
using ks_filv::dot3;

as_vfi_xse zero_xse()
{
    as_vfi_xse x;
    std::memset(&x, 0, sizeof x);
    x.next = x.prev = &x;
    return x;
}

// Distance of P from the closest point of a curve-like object; false when
// the search or the evaluation fails.
bool dist_to(ks_ob *crv, const double *P, double *d)
{
    double t = 0, Q[3];
    // The search yields a parameter, so the curve is evaluated there for the point itself. Only
    // curves of three coordinates pass, since Q has room for just three, and *d stays untouched
    // when the answer is false.
    if (!crv || ks_dim(crv) != 3 || rma_clspt_crv(crv, P, 0, &t) != 0 || ks_eval1_0(t, crv, Q) < 0)
        return false;
    const double e[3] = {Q[0] - P[0], Q[1] - P[1], Q[2] - P[2]};
    *d = std::sqrt(dot3(e, e));
    return true;
}

// Distance of P from the segment A-B.
double segment_dist(const double *A, const double *B, const double *P)
{
    const double d[3] = {B[0] - A[0], B[1] - A[1], B[2] - A[2]};
    const double e[3] = {P[0] - A[0], P[1] - A[1], P[2] - A[2]};
    const double dd = dot3(d, d);
    // Coinciding ends give dd = 0, and t = 0 then measures the distance to A instead of dividing
    // by zero.
    double t = dd > 0 ? dot3(e, d) / dd : 0;
    // Clamping keeps the foot on the segment. With A = (0,0,0), B = (2,0,0) and P = (3,1,0) the
    // raw t is 6/4 = 1.5, becomes 1, and the distance is that to B, the square root of 2.
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    const double f[3] = {e[0] - t * d[0], e[1] - t * d[1], e[2] - t * d[2]};
    return std::sqrt(dot3(f, f));
}

// Smallest crossing parameter of the ray with crv (the crossing of the
// least separation among those with crv); false when there is none.
bool ray_crossing(ks_curve *ray, ks_curve *crv, double *s)
{
    KS_XCC_HEADER *h = ks_bld_ccxh_eps(ray, crv, KS_tol_knot, nullptr);
    if (!h)
        return false;
    int err = 0;
    ks_x_crv_crv_eps(h, &err);
    bool found = false;
    double best = 0, bestd = 0;
    if (h->ccxd0) {
        const ks_ccxd_eps *c = h->ccxd0;
        do {
            // The choice rests on the separation and not on the parameter: crossings at s = 0.2
            // with separation 1e-9 and at s = 0.7 with 1e-12 give 0.7. Equal separations keep the
            // one met first.
            if (!found || c->dist < bestd) {
                found = true;
                bestd = c->dist;
                best = c->s;
            }
            c = c->next;
        } while (c && c != h->ccxd0);
    }
    ks_db_ccxh_eps(&h);
    if (found)
        *s = best;
    return found;
}

// Works on one end of the chain: crossing() estimates where a contact reaches its support's
// border, and settle() moves a good section towards the nearer estimate in repeated steps.
// Outwards means a falling spine parameter at the start and a rising one at the end, which is why
// the comparisons and signs below turn on end.
struct Ends {
    as_vfi_ve *ve;
    ks_ob *law;
    int end; // 0 start, 1 end

    // Where the contact of one side would leave its support, in spine
    // parameter; false without an estimate.
    bool crossing(const as_vfi_xse &sec, int side, double *est) const
    {
        // The derivatives are set on a copy standing alone as a ring of one, so the caller's
        // section and its neighbours stay as they are.
        as_vfi_xse x = sec;
        x.next = x.prev = &x;
        if (!as_vfi_xse_set_derivs(&x, law, 1.0))
            return false;
        double S[3], T[3], K[3];
        if (!as_vfi_find_ve_u(ve, x.u, S, T, K))
            return false;
        // How fast the centre advances along the spine tangent. When this is nearly zero, the
        // derivatives cannot be converted to a rate per unit of spine parameter.
        const double d = dot3(x.dcen, T);
        if (std::fabs(d) < KS_tol_mach10)
            return false;
        const double SC[3] = {S[0] - x.cen[0], S[1] - x.cen[1], S[2] - x.cen[2]};
        // The centre stays in the spine's normal plane, (cen - S) . T = 0. Differentiating by the
        // spine parameter demands dcen . T = T . T + (S - cen) . K, and k scales the section's
        // derivatives to meet that. On a straight spine with |T| = 2 and dcen . T = 8, k is 4/8 =
        // 0.5. The minus sign at the start turns the motion outwards.
        const double k = (dot3(SC, K) + dot3(T, T)) / d * (end ? 1.0 : -1.0);
        const double *duv = side ? x.duvB : x.duvA;
        const double dir[2] = {duv[0] * k, duv[1] * k};
        ks_ob *obj = side ? x.objB : x.objA;
        const double *uv = side ? x.uvB : x.uvA;
        ks_face *face = nullptr;
        ks_surface *srf = nullptr;
        // The side code is simply 1 because just the face and the surface are wanted here; the
        // returned orientation is not used.
        as_vfi_obj_get_fsrf(obj, 1, &face, &srf);
        double dom[4];
        const double dl = std::hypot(dir[0], dir[1]);
        if (!srf || ks_domain(obj, dom) != 0 || !(dl > 0))
            return false;
        // Makes the ray as long as both domain widths together, enough to leave the domain from a
        // point inside it. A domain of 1 by 2 and dl = 0.5 give g = 3 / 0.5 = 6.
        const double g = ((dom[2] - dom[0]) + (dom[3] - dom[1])) / dl;
        if (!std::isfinite(g) || !(g > KS_tol_knot))
            return false;
        const double Q[2] = {uv[0] + g * dir[0], uv[1] + g * dir[1]};
        // The line is parametrized from 0 to g with velocity dir, so a crossing parameter on it is
        // directly the outward step in spine parameter. A crossing at 1.5 from x.u = 4 becomes 5.5
        // at the end and 2.5 at the start.
        ks_curve *ray = ks_crv_line_t2pt(0, g, uv, Q, 2);
        if (!ray)
            return false;
        bool found = false;
        double best = 0;
        auto take = [&](ks_curve *c) {
            double s;
            // Among the border curves the smallest step counts, because that border is the first
            // one the contact would cross.
            if (c && ray_crossing(ray, c, &s) && (!found || s < best)) {
                found = true;
                best = s;
            }
        };
        if (face) {
            for (ks_boundary *b = face->ob; b;) {
                for (ks_tedge *te = b->te0; te;) {
                    take(te->pedge);
                    te = te->next;
                    if (te == b->te0)
                        break;
                }
                b = b->next;
                if (b == face->ob)
                    break;
            }
        } else {
            // An untrimmed surface has its sides built as a parameter-space curve for this query,
            // so they are deleted again; the trimming curves above belong to the topology and are
            // left alone.
            ks_curve *sides = ks_crv_srf_uv(srf);
            take(sides);
            if (sides)
                ks_db_crv(&sides);
        }
        ks_db_crv(&ray);
        // A crossing at the very tip of the ray is not taken as an estimate.
        if (!found || !(best < g - KS_tol_knot))
            return false;
        *est = end ? x.u + best : x.u - best;
        return true;
    }

    // Moves the section outwards as far as its contacts stay on their
    // supports; *h replaced on success, *bad updated with every failure.
    bool settle(as_vfi_xse *h, double *bad) const
    {
        // All steps go to a copy. If some pass finds no estimate or no section can be placed, *h
        // keeps its old section, though *bad may already have moved inwards.
        as_vfi_xse w = *h;
        for (int pass = 0; pass < 10; ++pass) {
            double eA = 0, eB = 0;
            const bool a = crossing(w, 0, &eA), b = crossing(w, 1, &eB);
            double target;
            // The contact that leaves its support first sets the limit: estimates 5.2 and 5.0 give
            // 5.0 at the end, while 0.3 and 0.1 give 0.3 at the start.
            if (a && b)
                target = end ? (eA < eB ? eA : eB) : (eA > eB ? eA : eB);
            else if (a)
                target = eA;
            else if (b)
                target = eB;
            else
                return false;
            // The estimate is linear and may overshoot, so it is cut back to the parameter already
            // known to fail.
            if (end ? target > *bad : target < *bad)
                target = *bad;
            const double before = w.u;
            bool moved = false;
            // Tries stop short of the target and retreat towards the current section: from w.u = 4
            // to target 5 they are 4.99, 4.9, 4.75 and 4.5. Each failure is further in than the
            // one before, so *bad tightens as they go.
            for (double f : {0.01, 0.1, 0.25, 0.5}) {
                const double u = (1 - f) * target + f * w.u;
                as_vfi_xse t = w;
                if (as_vfi_xse_calc_u(ve, law, u, &t)) {
                    w = t;
                    moved = true;
                    break;
                }
                *bad = u;
            }
            if (!moved)
                return false;
            // Once a pass moves the section by less than the knot tolerance, further passes gain
            // nothing.
            if (std::fabs(w.u - before) < KS_tol_knot)
                break;
        }
        // The caller's section keeps its place in its ring; only its contents change.
        w.next = h->next;
        w.prev = h->prev;
        *h = w;
        return true;
    }
};

} // namespace

int as_vfi_xse_near_bnd(int side, const as_vfi_xse *xse, double tol)
{
    if (!xse)
        return 0;
    ks_ob *obj = side ? xse->objB : xse->objA;
    const double *P = side ? xse->PB : xse->PA;
    ks_face *face = nullptr;
    ks_surface *srf = nullptr;
    as_vfi_obj_get_fsrf(obj, 1, &face, &srf);
    double d = 0;
    if (face) {
        for (ks_boundary *b = face->ob; b;) {
            for (ks_tedge *te = b->te0; te;) {
                // A failed distance query counts as not near, and the next edge is tried.
                if (dist_to(ks_edge_of_te(te), P, &d) && d < tol)
                    return 1;
                te = te->next;
                if (te == b->te0)
                    break;
            }
            b = b->next;
            if (b == face->ob)
                break;
        }
        // For a face the trimming edges alone decide; the sides of the surface beneath it may lie
        // far outside the trimmed region.
        return 0;
    }
    if (!srf)
        return 0;
    if (srf->dim == 3 && ks_q_pln(srf)) {
        // One bilinear planar patch: its sides are the segments between its
        // corners, the control points.
        const ks_snode *n00 = srf->node0, *n10 = n00 ? n00->unext : nullptr,
                       *n01 = n00 ? n00->vnext : nullptr, *n11 = n10 ? n10->vnext : nullptr;
        if (n00 && n10 && n01 && n11 && n00->Pw && n10->Pw && n01->Pw && n11->Pw) {
            // The corners run round the patch, so neighbours in C share a side and the last closes
            // with the first. In another order two of the segments would be diagonals.
            const double *C[4] = {n00->Pw, n10->Pw, n11->Pw, n01->Pw};
            for (int k = 0; k < 4; ++k)
                if (segment_dist(C[k], C[(k + 1) % 4], P) < tol)
                    return 1;
            return 0;
        }
    }
    // A point of a side (one that does not collapse: those are left out of
    // the sides below too) at the contact's other parameter bounds the
    // distance from above: a contact next to a side, as at a seam the
    // spine starts on, needs no search of the sides.
    const double *uv = side ? xse->uvB : xse->uvA;
    double dm[4];
    if (srf->dim == 3 && ks_domain(srf, dm) == 0) {
        for (int e = 0; e < 4; ++e) {
            double w[2] = {uv[0], uv[1]}, Q[3];
            // With the domain stored as u min, v min, u max, v max, sides 0 and 2 fix v at dm[1]
            // and dm[3], and sides 1 and 3 fix u at dm[2] and dm[0].
            const int dir = (e == 0 || e == 2) ? 1 : 0; // the parameter the side fixes
            w[dir] = (e == 0 || e == 3) ? dm[dir] : dm[dir + 2];
            const int run = 1 - dir;
            w[run] = w[run] < dm[run] ? dm[run] : (w[run] > dm[run + 2] ? dm[run + 2] : w[run]);
            if (!ks_q_srf_sing(srf, e) && ks_eval2_0(w[0], w[1], srf, Q) >= 0) {
                const double g[3] = {Q[0] - P[0], Q[1] - P[1], Q[2] - P[2]};
                // This test can only confirm nearness. A larger distance proves nothing, as
                // another point of the side may be closer, so the full search follows.
                if (std::sqrt(dot3(g, g)) < tol)
                    return 1;
            }
        }
    }
    ks_curve *edges = ks_crv_srf(srf);
    const bool near = edges && dist_to(edges, P, &d) && d < tol;
    if (edges)
        ks_db_crv(&edges);
    return near ? 1 : 0;
}

as_vfi_xse *as_vfi_end_xse(as_vfi_xse *sections, int beyond, double factor, int end,
                           as_vfi_ve *ve, ks_ob *law, double tol, double *u_out, int *nearA,
                           int *nearB, int *ok)
{
    if (ok)
        *ok = 1;
    auto fail = [&]() -> as_vfi_xse * {
        if (ok)
            *ok = 0;
        return nullptr;
    };
    double u0 = 0, u1 = 0;
    if (!ve || as_vfi_get_ve_range(ve, 1, &u0, &u1) != 0 || !std::isfinite(factor))
        return fail();
    double u = end ? u1 : u0;
    if (beyond) {
        double r = 0, dr = 0;
        if (as_vfi_get_r(u, law, &r, &dr) != 0)
            return fail();
        // The radius at the chain's end serves as a step in spine parameter: with u1 = 10, r = 2
        // and factor 1.5 the section is sought at 13, and at the start from u0 = 0 at -3.
        u = end ? u + r * factor : u - r * factor;
    }
    Ends e{ve, law, end};
    as_vfi_xse sec = zero_xse();
    bool done = false;
    if (as_vfi_xse_calc_u(ve, law, u, &sec)) {
        done = true;
    } else {
        // From here bad holds the innermost parameter found to fail outside the good section; the
        // searches below keep the answer between the two.
        double bad = u;
        double g = 0.5 * (u0 + u1);
        if (sections) {
            g = sections->u;
            const as_vfi_xse *s = sections;
            do {
                // Picks the outermost known section towards this end, the largest parameter at the
                // end and the smallest at the start, as the place to retreat to.
                if (end ? s->u > g : s->u < g)
                    g = s->u;
                s = s->next;
            } while (s != sections);
        }
        bool good = false;
        for (double f : {0.1, 0.2, 0.5}) {
            // Retreats in growing steps so that little of the chain is lost: for g = 8 and u = 10
            // the tries are 9.8, 9.6 and 9.
            const double t = f * g + (1 - f) * u;
            if (as_vfi_xse_calc_u(ve, law, t, &sec)) {
                good = true;
                break;
            }
            bad = t;
        }
        if (!good && sections) {
            // The last resort lies almost on an existing section, 8.02 in the same example.
            // Without a ring g is merely the middle of the chain, so this try is left out.
            const double t = 0.99 * g + (1 - 0.99) * u;
            good = as_vfi_xse_calc_u(ve, law, t, &sec) != 0;
        }
        if (!good)
            return fail();
        // The moved section is accepted when a contact has really arrived at a border. Otherwise
        // the ball failed for another reason, and bisection finds how far out it can still be
        // placed.
        if (e.settle(&sec, &bad) &&
            (as_vfi_xse_near_bnd(0, &sec, tol) || as_vfi_xse_near_bnd(1, &sec, tol))) {
            done = true;
        } else {
            // Bisect between the good section and the failing parameter.
            for (int k = 0; k < 21 && std::fabs(bad - sec.u) > KS_tol_knot; ++k) {
                // At most 21 halvings shrink a gap of 1 to about 4.8e-7; the loop ends sooner once
                // the gap is within the knot tolerance.
                const double m = 0.5 * (sec.u + bad);
                as_vfi_xse t = sec;
                if (as_vfi_xse_calc_u(ve, law, m, &t))
                    sec = t;
                else
                    bad = m;
            }
            done = true;
        }
    }
    if (!done)
        return fail();
    const int nA = as_vfi_xse_near_bnd(0, &sec, tol), nB = as_vfi_xse_near_bnd(1, &sec, tol);
    // The result is an allocated copy in a ring of its own, since sec lives only in this call. The
    // caller takes it over.
    as_vfi_xse *out = as_vfi_bld_xse_from_xse(nullptr, &sec);
    if (!out)
        return fail();
    if (u_out)
        *u_out = out->u;
    if (nearA)
        *nearA = nA;
    if (nearB)
        *nearB = nB;
    return out;
}

namespace {

// The auxiliary plane ahead of a section's contact on one side, oriented
// like the support's fillet side, with the parameter-space line of the
// extension on it.  False (nothing made) when it cannot be built.
bool aux_plane(const as_vfi_xse &ref, int side, int end, double r, double t0, double t1,
               ks_surface **plane, ks_curve **pcrv)
{
    ks_ob *obj = side ? ref.objB : ref.objA;
    const int code = side ? ref.sideB : ref.sideA;
    const double *uv = side ? ref.uvB : ref.uvA;
    const double *duv = side ? ref.duvB : ref.duvA;
    double Pc[3], Su[3], Sv[3], N[3];
    if (as_obj_nrm_eval(obj, code, uv[0], uv[1], Pc, Su, Sv, N, nullptr, nullptr) != 0)
        return false;
    ks_surface *srf = nullptr;
    as_vfi_obj_get_fsrf(obj, code, nullptr, &srf);
    double Ns[3], P0[3];
    if (!srf || ks_eval_srf_0_n(uv[0], uv[1], srf, P0, Ns) < 0)
        return false;
    const double s = end ? 1.0 : -1.0;
    double W[3], Q[3];
    // The chain rule turns the contact's parameter derivatives into its motion in space, pointed
    // out of the chain. The reference section must therefore carry its derivatives already.
    for (int i = 0; i < 3; ++i)
        W[i] = s * (duv[0] * Su[i] + duv[1] * Sv[i]);
    cross3(Ns, W, Q);
    const double wl = std::sqrt(dot3(W, W)), ql = std::sqrt(dot3(Q, Q));
    if (!(wl >= KS_tol_mach10) || !(ql >= KS_tol_mach10))
        return false;
    // The plane's normal is W x Q = Ns; with the fillet on the other side
    // the v direction is taken the other way so that the normal is N.
    const double q = dot3(Ns, N) < 0 ? -1.0 : 1.0;
    // The corners give a plane reaching 3 radii ahead of the contact and 3 to either side, with
    // the contact in the middle of the rear side. For r = 2 that is 6 long and 12 wide.
    double A[3], B[3], C[3];
    for (int i = 0; i < 3; ++i) {
        A[i] = Pc[i] - q * 3 * r * Q[i] / ql;
        B[i] = A[i] + 3 * r * W[i] / wl;
        C[i] = Pc[i] + q * 3 * r * Q[i] / ql;
    }
    ks_surface *pl = ks_srf_pln(A, B, C);
    if (!pl)
        return false;
    double c[2] = {0, 0}, dom[4];
    if (rma_clspt_srf(pl, Pc, 0, c) < 0 || ks_domain(pl, dom) != 0) {
        ks_db_srf(&pl);
        return false;
    }
    const double L0[2] = {dom[0], c[1]}, L1[2] = {dom[2], c[1]};
    // The curve's parameter must rise along the chain as the spine's does. At the end it runs from
    // the contact outwards; at the start t0 is the outer tip, so the points are swapped.
    ks_curve *line = end ? ks_crv_line_t2pt(t0, t1, L0, L1, 2) : ks_crv_line_t2pt(t0, t1, L1, L0, 2);
    if (!line) {
        ks_db_srf(&pl);
        return false;
    }
    *plane = pl;
    *pcrv = line;
    return true;
}

ks_curve *copy_curve(ks_curve *c, bool *ok)
{
    if (!c)
        return nullptr;
    // A null curve is no error, as a piece may lack one; only a failed copy clears the flag, which
    // several calls can share.
    ks_curve *k = static_cast<ks_curve *>(ks_copy(c));
    if (!k)
        *ok = false;
    return k;
}

} // namespace

int as_vfi_end_ve(int end, int extA, int extB, as_vfi_ve *ve, ks_ob *law, as_vfi_xse *head,
                  int *madeA, int *madeB)
{
    if (madeA)
        *madeA = 0;
    if (madeB)
        *madeB = 0;
    if (!ve || !head || (!extA && !extB))
        return 0;
    // In both rings the element before the head is the last one, so the end is reached without a
    // walk.
    const as_vfi_xse &ref = end ? *head->prev : *head;
    double r = 0, dr = 0;
    if (as_vfi_get_r(ref.u, law, &r, &dr) != 0)
        return 0;
    as_vfi_ve *piece = end ? ve->prev : ve;
    double d[2];
    if (!piece->crv || ks_domain(piece->crv, d) != 0)
        return 0;
    const double ue = end ? d[1] : d[0];
    double P[3], V[3];
    if (ks_dim(piece->crv) != 3 || ks_eval1_1(ue, piece->crv, P, V) < 0)
        return 0;
    const double vl = std::sqrt(dot3(V, V));
    if (!(vl >= KS_tol_mach10))
        return 0;
    // Dividing by the speed lets the straight spine continue with the same velocity as the piece
    // it joins: r = 2 and |V| = 5 give L = 5 and dt = 1.
    const double L = 2.5 * r, dt = L / vl;
    double t0, t1, A[3], B[3];
    if (end) {
        t0 = ue;
        t1 = ue + dt;
        for (int i = 0; i < 3; ++i) {
            A[i] = P[i];
            B[i] = P[i] + L * V[i] / vl;
        }
    } else {
        // At the start the extension ends at the joint, so that its parameter still rises along
        // the chain.
        t0 = ue - dt;
        t1 = ue;
        for (int i = 0; i < 3; ++i) {
            A[i] = P[i] - L * V[i] / vl;
            B[i] = P[i];
        }
    }
    ks_surface *plA = nullptr, *plB = nullptr;
    ks_curve *pcA = nullptr, *pcB = nullptr;
    // Success is read from the plane pointer, which stays null when nothing could be built.
    if (extA)
        aux_plane(ref, 0, end, r, t0, t1, &plA, &pcA);
    if (extB)
        aux_plane(ref, 1, end, r, t0, t1, &plB, &pcB);
    auto drop = [&]() {
        if (plA)
            ks_db_srf(&plA);
        if (plB)
            ks_db_srf(&plB);
        if (pcA)
            ks_db_crv(&pcA);
        if (pcB)
            ks_db_crv(&pcB);
    };
    if (!plA && !plB) {
        drop();
        return 0;
    }
    bool ok = true;
    // A side without a new plane goes on over the neighbouring piece's support, with a copy of its
    // parameter curve so that the two pieces do not share one.
    if (!plA)
        pcA = copy_curve(piece->pcrvA, &ok);
    if (!plB)
        pcB = copy_curve(piece->pcrvB, &ok);
    ks_curve *spine = ok ? ks_crv_line_t2pt(t0, t1, A, B, 3) : nullptr;
    // Linking after ve->prev puts the piece at the tail, which in a closed ring is also just
    // before the head and so serves both ends. New planes take side code 1 because aux_plane
    // already turned their normal to the fillet's side.
    as_vfi_ve *n = spine ? as_vfi_ve_bld(ve->prev, plA ? static_cast<ks_ob *>(plA) : piece->objA,
                                         plB ? static_cast<ks_ob *>(plB) : piece->objB,
                                         plA ? 1 : piece->sideA, plB ? 1 : piece->sideB, spine,
                                         pcA, pcB)
                         : nullptr;
    // Without a piece nothing has taken over the new objects, so they are all deleted here and the
    // ring stays as it was.
    if (!n) {
        if (spine)
            ks_db_crv(&spine);
        drop();
        return 0;
    }
    if (madeA)
        *madeA = plA ? 1 : 0;
    if (madeB)
        *madeB = plB ? 1 : 0;
    return 1;
}
