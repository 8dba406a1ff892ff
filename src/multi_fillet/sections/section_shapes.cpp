// Section shapes: the end frame of each kind of construction (ball radius,
// width, tube, profile, free rails), the cubic base shape with its leg variants,
// and the matching of a cubic section to neighbouring fillet surfaces.  The
// higher-degree types continue from the base cubic elsewhere.
#include "multi_fillet/sections/section_shapes.h"
#include "multi_fillet/common/msf_vectors_internal.h"

#include <cmath>

#include "curve/procedural/iso_curve.h"
#include "multi_fillet/common/fillet_laws.h"
#include "multi_fillet/common/normal_curvatures.h"
#include "multi_fillet/sections/profile_fillets.h"
#include "multi_fillet/rails/rail_evaluation.h"
#include "multi_fillet/sections/section_shapes_internal.h"
#include "multi_fillet/common/surface_access.h"
#include "numerics/vector.h"
#include "core/tolerance.h"
#include "object/list/curve_surface_lists.h"
#include "object/model/generic.h"
#include "object/parametric/curve_domain_internal.h"
#include "object/parametric/parametric.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"

namespace {

using msf::cross;
using msf::dot;
using msf::SectionEnds;

// The returned pointer aims into the section's own ctrl array, so writing through it changes the
// section. The index is not checked: ctrl holds 24 values, hence slots 0 to 7.
double *pt(as_msf_xsection *x, int i) { return x->ctrl + 3 * i; }

using msf::finite3;

using msf::unit3;

void copy3(const double *a, double *out)
{
    out[0] = a[0];
    out[1] = a[1];
    out[2] = a[2];
}

// Moves the last control point to slot d and clears the slots beyond it.
bool set_degree(as_msf_xsection *x, int d)
{
    // deg indexes ctrl below, so a value outside 0 to 7 is refused before it is used.
    if (x->deg < 0 || x->deg > 7)
        return false;
    if (x->deg == d)
        return true;
    // The end point is saved first because the clearing may wipe its old slot. Going from degree 5
    // to 3 clears from index 12 on, which includes the old end at 15 to 17. Going from 3 to 5
    // clears from 18 on, so slot 3 still holds the old end until a shape overwrites it.
    double L[3];
    copy3(pt(x, x->deg), L);
    for (int i = 3 * (d + 1); i < 24; ++i)
        x->ctrl[i] = 0.0;
    copy3(L, pt(x, d));
    x->deg = d;
    return true;
}

// Every inner point on P0: the shape of a section whose ends coincide.
void collapse(as_msf_xsection *x)
{
    // The loop includes slot deg, so the last end also becomes an exact copy of P0.
    for (int i = 1; i <= x->deg; ++i)
        copy3(pt(x, 0), pt(x, i));
}

// ------------------------------------------------------------ ball radius

// -1 chord degenerate, 0 frame failed, 1 frame set.
int radius_frame(as_msf_xsection *x, SectionEnds &e, double t0[3], double t1[3], double *b)
{
    // The ball centre is read from aux and the radius from r. The distance from the centre to each
    // end is taken to equal r and is not checked here; t0 and t1 have unit length only when it
    // does.
    const double a = x->r;
    const double *P0 = pt(x, 0), *PL = pt(x, x->deg), *M = x->aux;
    if (!(a > 0.0) || !std::isfinite(a) || !finite3(P0) || !finite3(PL) || !finite3(M))
        return 0;
    double g[3], A[3], B[3], nn[3], n[3];
    for (int k = 0; k < 3; ++k) {
        g[k] = PL[k] - P0[k];
        A[k] = P0[k] - M[k];
        B[k] = PL[k] - M[k];
    }
    const double c = std::sqrt(dot(g, g));
    if (c < KS_tol_mach10)
        return -1;
    // The order B x A makes both tangents run from P0 towards PL. With centre 0, A = (1,0,0) and B
    // = (0,1,0), n is (0,0,-1), t0 is (0,1,0) and t1 is (-1,0,0).
    cross(B, A, nn);
    if (!unit3(nn, n))
        return 0; // the two normals are parallel: no plane for the arc
    cross(A, n, t0);
    cross(B, n, t1);
    for (int k = 0; k < 3; ++k) {
        // The end normals point from the section ends towards the ball centre.
        e.N[0][k] = -A[k] / a;
        e.N[1][k] = -B[k] / a;
        t0[k] /= a;
        t1[k] /= a;
    }
    *b = dot(t0, g) / c;
    e.build = msf::kBuildRadius;
    e.radius = a;
    return 1;
}

// ------------------------------------------------------------ width mode

// The section lies in a plane of unit normal E (kept in aux): each end
// tangent is the direction in that plane across the end surface's normal,
// turned along the chord.  -1 chord degenerate, 0 frame failed, 1 set.
int width_frame(as_msf_xsection *x, SectionEnds &e, double t0[3], double t1[3], double *b)
{
    const double *P0 = pt(x, 0), *PL = pt(x, x->deg), *E = x->aux;
    if (!finite3(P0) || !finite3(PL) || !finite3(E))
        return 0;
    double S[3], Su[3], Sv[3], Nu[3], Nv[3];
    // Both calls share the scratch outputs; only the normals e.N[0] and e.N[1] are kept.
    if (as_msf_obj_nrm_eval(x->srf0, x->uv0[0], x->uv0[1], S, Su, Sv, e.N[0], Nu, Nv) != 0 ||
        as_msf_obj_nrm_eval(x->srf1, x->uv1[0], x->uv1[1], S, Su, Sv, e.N[1], Nu, Nv) != 0 ||
        !finite3(e.N[0]) || !finite3(e.N[1]))
        return 0;
    double g[3];
    for (int k = 0; k < 3; ++k)
        g[k] = PL[k] - P0[k];
    // The normals are evaluated before the chord is tested, so a failed normal answers 0 even
    // where the ends coincide, and the caller then does not collapse the section.
    if (std::sqrt(dot(g, g)) < KS_tol_mach10)
        return -1;
    double a[3], c[3];
    cross(E, e.N[0], a);
    cross(E, e.N[1], c);
    if (!unit3(a, t0) || !unit3(c, t1))
        return 0; // an end normal along the plane normal: no direction in the plane
    for (int s = 0; s < 2; ++s) {
        double *t = s == 0 ? t0 : t1;
        if (dot(t, g) < 0.0)
            for (int k = 0; k < 3; ++k)
                t[k] = -t[k];
    }
    // This is the half-angle identity cos(h/2) = sqrt((1 + cos h)/2), taken from the end normals.
    // Perpendicular normals give q = 0.5 and b = 0.7071. The clamp keeps rounding just below -1
    // from reaching the square root as a negative number.
    const double q = 0.5 * (dot(e.N[0], e.N[1]) + 1.0);
    *b = std::sqrt(q > 0.0 ? q : 0.0);
    e.build = msf::kBuildOther;
    return 1;
}

// ------------------------------------------------------------ tube

int tube_shape(as_msf_header *hdr, as_msf_xsection *x)
{
    const as_msf_tube_data *tb = hdr->tube;
    if (!tb || !std::isfinite(tb->dir[0]) || !std::isfinite(tb->dir[1]))
        return 0;
    // arc_xy holds one pair per control point, deg + 1 in all, so the degree must be set before
    // this function runs. The section is written only after the last check has passed.
    for (int i = 0; i < 2 * (x->deg + 1); ++i)
        if (!std::isfinite(tb->arc_xy[i]))
            return 0;
    int where = 0;
    double uc, uv[2], duv[2], d2uv[2], R[3], D1[3], D2[3], N[3], T[3], J[3], mN[3];
    as_msf_freeRail_piece *pc =
        as_msf_find_srfRail_u(hdr, 0, x->u, &where, &uc, uv, duv, d2uv, R, D1, D2, N);
    if (!pc || !unit3(D1, T))
        return 0;
    double r = 0.0, dr = 0.0;
    if (as_msf_get_r(hdr, x->u, &r, &dr) != 0 || !std::isfinite(r))
        return 0;
    // J completes the frame across the rail: it is perpendicular to both the rail tangent T and
    // the reversed normal.
    for (int k = 0; k < 3; ++k)
        mN[k] = -N[k];
    cross(T, mN, J);
    double C[3];
    // dir is measured along +N, while the arc pairs below are measured along -N. With dir = (1,0)
    // the centre is R + rN, and a pair (1,0) then gives R + rN - rN = R, a point on the rail
    // itself.
    for (int k = 0; k < 3; ++k)
        C[k] = R[k] + r * tb->dir[0] * N[k] + r * tb->dir[1] * J[k];
    if (!finite3(C))
        return 0;
    x->r = r;
    // The surface is recorded only where u falls within a rail piece; past a rail end the section
    // belongs to no surface.
    x->srf0 = where == 0 ? pc->srf : nullptr;
    x->srf1 = nullptr;
    copy3(C, x->aux);
    for (int j = 0; j <= x->deg; ++j) {
        const double aj = tb->arc_xy[2 * j], bj = tb->arc_xy[2 * j + 1];
        for (int k = 0; k < 3; ++k)
            pt(x, j)[k] = C[k] + r * (aj * mN[k] + bj * J[k]);
    }
    return 1;
}

// ------------------------------------------------------------ profile

int profile_shape(as_msf_header *hdr, as_msf_xsection *x)
{
    as_msf_multiSrf_srf *n0 = nullptr, *n1 = nullptr;
    double uv0[2] = {0, 0}, uv1[2] = {0, 0};
    // The spline is owned here and is deleted below on success and failure alike.
    ks_spline *bs = as_msf_calc_profile_at_u(hdr, x->u, &n0, &n1, uv0, uv1);
    if (!bs)
        return 0;
    // m + n is the number of control points. The limit of 8 matches the 24 values of P and ctrl,
    // and rational splines are refused because a section stores no weights.
    const int count = bs->m + bs->n;
    int ok = bs->dim == 3 && !bs->rat && count >= 2 && count <= 8;
    double P[24];
    ks_cnode *nd = bs->node0;
    for (int i = 0; ok && i < count; ++i, nd = nd->next) {
        if (!nd || !nd->Pw || !finite3(nd->Pw)) {
            ok = 0;
            break;
        }
        copy3(nd->Pw, P + 3 * i);
    }
    // The points are already in P, since the nodes cannot be read once the spline is deleted.
    ks_ob *o = msf::as_ob(bs);
    ks_delete(&o);
    if (!ok)
        return 0;
    // The profile's own degree replaces the one set from the section type: 5 control points give
    // degree 4. Unused slots are cleared.
    x->deg = count - 1;
    for (int i = 0; i < 24; ++i)
        x->ctrl[i] = i < 3 * count ? P[i] : 0.0;
    x->srf0 = n0;
    x->srf1 = n1;
    x->uv0[0] = uv0[0];
    x->uv0[1] = uv0[1];
    x->uv1[0] = uv1[0];
    x->uv1[1] = uv1[1];
    return 1;
}

// ------------------------------------------------------------ free rails

struct RailEnd {
    as_msf_freeRail_piece *piece = nullptr;
    // How the tangent is chosen at this end, 0 to 5; rail_tangent branches on it.
    int kind = 0;
    // Nonzero when the requested parameter lies past the rail's end.
    int beyond = 0;
    // u is the parameter asked for, uc the one where the rail was evaluated; they are told apart
    // only when beyond is set.
    double u = 0.0, uc = 0.0;
    double uv[2] = {0, 0}, duv[2] = {0, 0};
    // Rail point, rail tangent and surface normal; past a rail end they are the extended values.
    double P[3] = {0, 0, 0}, K[3] = {0, 0, 0}, N[3] = {0, 0, 0};
    // Read only for kind 5, and left at 0 when that side has no law.
    double angle = 0.0;
};

// Gathers all that one side contributes at u. False means no piece was found, the angle law
// failed, or a vector is not finite.
bool rail_end(as_msf_header *hdr, int side, double u, RailEnd &r)
{
    double d2uv[2], D2[3];
    r.u = u;
    r.piece = as_msf_find_srfRail_u(hdr, side, u, &r.beyond, &r.uc, r.uv, r.duv, d2uv, r.P, r.K,
                                    D2, r.N);
    if (!r.piece)
        return false;
    if (r.beyond) {
        // The extension reads r.P, r.K and r.N, so it writes to separate locals that are copied
        // back afterwards. uv and duv keep their values from the rail's end.
        double P[3], D1[3], E2[3], B[3];
        as_msf_extend_eval(r.uc, u, 1.0, r.P, r.K, D2, r.N, P, D1, E2, B);
        copy3(P, r.P);
        copy3(D1, r.K);
        copy3(B, r.N);
    }
    const as_msf_freeRail_data *fr = hdr->freeRail;
    r.kind = side == 0 ? fr->side0 : fr->side1;
    // Unknown kinds fall back to 0, which also keeps the index into the swap table of
    // freerail_frame in range.
    if (r.kind < 0 || r.kind > 5)
        r.kind = 0;
    if (r.kind == 5) {
        ks_ob *law = side == 0 ? fr->align_law0 : fr->align_law1;
        if (law) {
            double dom[2], a[1];
            if (ks::curve_domain(law, dom) != 0)
                return false;
            // The law is held constant outside its domain: with a domain of 0 to 10, u = 12 reads
            // the value at 10.
            const double t = u < dom[0] ? dom[0] : (u > dom[1] ? dom[1] : u);
            if (ks_eval1_0(t, law, a) < 0 || !std::isfinite(a[0]))
                return false;
            r.angle = a[0];
        }
    }
    return finite3(r.P) && finite3(r.K) && finite3(r.N);
}

// The surface direction that crosses the rail (kinds 3 and 4), carried on
// past a rail end along the mixed derivative.
bool crossing_direction(const RailEnd &r, double X[3])
{
    ks_surface *s = nullptr;
    as_msf_get_fsrf(r.piece->srf, nullptr, &s);
    if (!s)
        return false;
    double S[3], Su[3], Sv[3], Suu[3], Suv[3], Svv[3];
    if (ks_eval2_2(r.uv[0], r.uv[1], msf::as_ob(s), S, Su, Sv, Suu, Suv, Svv) < 0)
        return false;
    // The rail's larger parameter rate tells which way it runs, and the other partial derivative
    // crosses it. Rates (0.9, 0.1) mean the rail follows u, so Sv is taken; a tie also takes Sv.
    const bool along_u = std::fabs(r.duv[0]) >= std::fabs(r.duv[1]);
    const double *D = along_u ? Sv : Su;
    const double rate = along_u ? r.duv[0] : r.duv[1];
    // A first-order step: the crossing derivative changes by Suv per unit of the running
    // parameter. With u = 1.2, uc = 1.0 and rate 0.5, h is 0.1. Within the rail h is 0 and the
    // derivative is used unchanged.
    const double h = r.beyond ? (r.u - r.uc) * rate : 0.0;
    for (int k = 0; k < 3; ++k)
        X[k] = D[k] + h * Suv[k];
    return true;
}

// The section tangent at one free-rail end (t0 at side 0, t1 at side 1,
// the latter pointing onward past the end).
bool rail_tangent(int side, const RailEnd &r, const double g[3], const double Nother[3],
                  double t[3])
{
    // The tangents made here are not of unit length in general; freerail_frame normalises them and
    // fails when one vanishes.
    const double *N = r.N, *K = r.K;
    switch (r.kind) {
    case 1:
        if (side == 0)
            cross(N, K, t);
        else
            cross(K, N, t);
        break;
    case 2:
        if (side == 0)
            cross(K, N, t);
        else
            cross(N, K, t);
        break;
    case 3:
    case 4: {
        double X[3], NK[3];
        if (!crossing_direction(r, X))
            return false;
        // Removing the normal component puts the direction in the tangent plane, given a unit N.
        const double xn = dot(X, N);
        for (int k = 0; k < 3; ++k)
            X[k] -= xn * N[k];
        cross(N, K, NK);
        // side 0 kind 3 along N x K; side 1 kind 3 against it; kind 4 the reverse
        const bool along = (side == 0) == (r.kind == 3);
        // The sign of s tells which side of the rail X points to, and f turns it to the wanted
        // one. At side 0 with kind 4, s = 0.3 is on the wrong side, so f is -1.
        const double s = dot(X, NK);
        const double f = (along ? s < 0.0 : s > 0.0) ? -1.0 : 1.0;
        for (int k = 0; k < 3; ++k)
            t[k] = f * X[k];
        break;
    }
    case 5: {
        double J[3], w0[3], w[3], v[3], G[3];
        for (int k = 0; k < 3; ++k) {
            // J is the mean of the two end normals and G the chord pointing from this end to the
            // other.
            J[k] = 0.5 * (N[k] + Nother[k]);
            G[k] = side == 0 ? g[k] : -g[k];
        }
        const double nj = dot(N, J), ng = dot(N, G);
        // This combination of G and J has no component along N: its product with N is nj * ng - ng
        // * nj = 0. So w lies in the tangent plane, within the plane spanned by the chord and the
        // mean normal.
        for (int k = 0; k < 3; ++k)
            w0[k] = nj * G[k] - ng * J[k];
        if (!unit3(w0, w))
            return false;
        // v is the second axis of the tangent plane, turned to the rail's forward side so that a
        // positive angle always leans the same way along the rail.
        cross(N, w, v);
        if (dot(v, K) < 0.0)
            for (int k = 0; k < 3; ++k)
                v[k] = -v[k];
        const double c = std::cos(r.angle), s = std::sin(r.angle);
        // w points into the section from either end, so side 1 is negated to make its tangent
        // point onward. Angle 0 gives w itself.
        const double f = side == 0 ? 1.0 : -1.0;
        for (int k = 0; k < 3; ++k)
            t[k] = f * (c * w[k] + s * v[k]);
        break;
    }
    default: {
        // The chord projected into the tangent plane. It already points onward at both ends, so
        // the sides need no separate sign.
        const double gn = dot(g, N);
        for (int k = 0; k < 3; ++k)
            t[k] = g[k] - gn * N[k];
        break;
    }
    }
    return true;
}

// Unlike the other frames, this one sets the section's end points itself, from the two rails at
// x->u. It answers -1 for a degenerate chord, 0 for failure and 1 when the frame is set.
int freerail_frame(as_msf_header *hdr, as_msf_xsection *x, SectionEnds &e, double t0[3],
                   double t1[3], double *b)
{
    if (!hdr->freeRail)
        return 0;
    RailEnd r[2];
    if (!rail_end(hdr, 0, x->u, r[0]) || !rail_end(hdr, 1, x->u, r[1]))
        return 0;
    double *P0 = pt(x, 0), *PL = pt(x, x->deg);
    copy3(r[0].P, P0);
    copy3(r[1].P, PL);
    for (int s = 0; s < 2; ++s) {
        e.beyond[s] = r[s].beyond != 0;
        // Past a rail end the parameter kept is that of the rail's end, not the requested one.
        e.rail_u[s] = r[s].beyond ? r[s].uc : x->u;
    }
    x->srf0 = r[0].beyond ? nullptr : r[0].piece->srf;
    x->srf1 = r[1].beyond ? nullptr : r[1].piece->srf;
    x->uv0[0] = r[0].uv[0];
    x->uv0[1] = r[0].uv[1];
    x->uv1[0] = r[1].uv[0];
    x->uv1[1] = r[1].uv[1];
    double g[3], GK[3];
    for (int k = 0; k < 3; ++k)
        g[k] = PL[k] - P0[k];
    // Both normals must be settled before any tangent is computed, because kind 5 mixes the
    // normals of the two ends.
    for (int s = 0; s < 2; ++s) {
        double q;
        if (r[s].kind == 5) {
            cross(g, r[s].K, GK);
            q = dot(GK, r[s].N);
        } else {
            // Each normal should face the other end of the section; the chord runs away from side
            // 0 and towards side 1, hence the opposite signs.
            q = s == 0 ? dot(g, r[s].N) : -dot(g, r[s].N);
        }
        if (q < 0.0) {
            for (int k = 0; k < 3; ++k)
                r[s].N[k] = -r[s].N[k];
            // Kinds 1 and 2, and 3 and 4, are each other's mirror under a reversed normal.
            // Swapping them with N keeps the tangent where it was: kind 1 gives N x K, and kind 2
            // with -N gives K x (-N), the same vector.
            static const int swap[6] = {0, 2, 1, 4, 3, 5};
            r[s].kind = swap[r[s].kind];
            e.flipped[s] = 1;
        }
        copy3(r[s].N, e.N[s]);
    }
    // The ends, surfaces and parameters are already stored here, so a collapsed section still sits
    // on its rails.
    if (std::sqrt(dot(g, g)) < KS_tol_mach10)
        return -1;
    double a[3], c[3];
    if (!rail_tangent(0, r[0], g, r[1].N, a) || !rail_tangent(1, r[1], g, r[0].N, c) ||
        !unit3(a, t0) || !unit3(c, t1))
        return 0;
    // The same half-angle identity as in width_frame, but from the unit tangents: a turn of 120
    // degrees has product -0.5, so q = 0.25 and b = 0.5.
    const double q = 0.5 * (dot(t0, t1) + 1.0);
    *b = std::sqrt(q > 0.0 ? q : 0.0);
    e.build = msf::kBuildFreeRail;
    return 1;
}

// ------------------------------------------------------------ matching

// Moves the leg end F along its own line from E (direction h) to
// E + ((Q - E).k / (h.k)) h, k = unit(Q - E): the leg takes the length
// whose projection on the neighbour's leg direction equals the neighbour's
// leg; left as it is when a direction is missing or the two are at right
// angles.
void match_leg(const double E[3], const double Q[3], double F[3])
{
    double hv[3], kv[3], h[3], k[3];
    for (int i = 0; i < 3; ++i) {
        hv[i] = F[i] - E[i];
        kv[i] = Q[i] - E[i];
    }
    if (!unit3(hv, h) || !unit3(kv, k))
        return;
    const double hk = dot(h, k);
    if (std::fabs(hk) < KS_tol_mach10)
        return;
    // dot(kv, k) is the length of the neighbour's leg. With a neighbour's leg of 2 and 60 degrees
    // between the directions, hk = 0.5 and the leg becomes 4, whose projection is 2 again.
    const double l = dot(kv, k) / hk;
    for (int i = 0; i < 3; ++i)
        F[i] = E[i] + l * h[i];
}

// The control point i (from the start; negative from the end) of the
// fillet surface's u iso-curve at uv[0]; false when it cannot be read.
bool iso_point(ks_surface *srf, const double uv[2], int i, double Q[3])
{
    // The iso-curve is a new spline owned here, and it is deleted whether or not the point could
    // be read.
    ks_spline *iso = ks_bs_srf_u(uv[0], srf, nullptr);
    if (!iso)
        return false;
    const int count = iso->m + iso->n;
    const int at = i >= 0 ? i : count + i;
    // Rational curves are refused because their nodes hold weighted coordinates, which are not
    // points.
    bool ok = iso->dim >= 3 && !iso->rat && at >= 0 && at < count;
    if (ok) {
        ks_cnode *nd = iso->node0;
        for (int j = 0; j < at && nd; ++j)
            nd = nd->next;
        ok = nd && nd->Pw && finite3(nd->Pw);
        if (ok)
            copy3(nd->Pw, Q);
    }
    ks_ob *o = msf::as_ob(iso);
    ks_delete(&o);
    return ok;
}

bool matching_wanted(const as_msf_header *hdr)
{
    const as_msf_freeRail_data *fr = hdr->freeRail;
    // The two list checks are what make the casts in match_cubic valid, so they must hold before
    // it is called.
    return hdr->one_rail == 1 && fr && fr->align && fr->align_kind == 0 && fr->orig_filSrfs &&
           fr->orig_rail0 && fr->orig_rail1 &&
           ks_id_object(fr->orig_rail0) == KS_CRVS_LIST_ID &&
           ks_id_object(fr->orig_rail1) == KS_CRVS_LIST_ID;
}

// 2 when matched, -5 when a neighbour cannot be found.
int match_cubic(as_msf_header *hdr, as_msf_xsection *x)
{
    const as_msf_freeRail_data *fr = hdr->freeRail;
    auto *r0 = reinterpret_cast<ks_crvs_list *>(fr->orig_rail0);
    auto *r1 = reinterpret_cast<ks_crvs_list *>(fr->orig_rail1);
    double uv0[2] = {0, 0}, uv1[2] = {0, 0}, Q[3], Q1[3];
    ks_surface *s0 = nullptr, *s1 = nullptr;
    as_msf_clspt_to_filSrf_rail(0, r0, r1, fr->orig_filSrfs, pt(x, 0), uv0, &s0);
    as_msf_clspt_to_filSrf_rail(1, r0, r1, fr->orig_filSrfs, pt(x, 3), uv1, &s1);
    // Both neighbour points are read before either leg is moved, so an answer of -5 leaves the
    // unmatched base cubic whole.
    if (!s0 || !s1 || !iso_point(s0, uv0, 1, Q) || !iso_point(s1, uv1, 2, Q1))
        return -5;
    match_leg(pt(x, 0), Q, pt(x, 1));
    match_leg(pt(x, 3), Q1, pt(x, 2));
    return 2;
}

// ------------------------------------------------------------ cubic legs

void scale_legs(as_msf_xsection *x, double f)
{
    // Each inner point moves along the line to its own end: factor 1 changes nothing and 0 puts it
    // on the end.
    double *P0 = pt(x, 0), *P1 = pt(x, 1), *P2 = pt(x, 2), *PL = pt(x, x->deg);
    for (int k = 0; k < 3; ++k) {
        P1[k] = P0[k] + f * (P1[k] - P0[k]);
        P2[k] = PL[k] + f * (P2[k] - PL[k]);
    }
}

// Type 1: the legs scaled by the factor of the shape parameter; false when
// the turn or the parameter leaves no such factor.
bool type1_legs(as_msf_header *hdr, as_msf_xsection *x, const SectionEnds &e, double b)
{
    const double p1 = hdr->xsect_params[0];
    // The factor divides by b squared, so a half-turn cosine near 0 has to be refused.
    if (!(b > KS_tol_mach10) || !std::isfinite(p1))
        return false;
    double f;
    if (e.build == msf::kBuildRadius) {
        const double a = e.radius;
        // The floor 0.375ab bounds the leg length. There R = 3 and f = 0.75(b + 1)/b, which makes
        // each leg chord/(2b), just reaching the point where the end tangents meet. A larger
        // parameter raises D and shortens the legs. As the floor is positive, this branch accepts
        // a zero or negative parameter.
        const double D = std::fmax(0.375 * a * b, a * p1);
        const double R = std::sqrt(3.0 * a * b / D + 1.0);
        f = (3.0 * b + 2.0 * (1.0 - R) * D / a) * (b + 1.0) / (2.0 * b * b);
    } else {
        if (!(p1 > 0.0))
            return false;
        // The same formula with a radius of 1 and no floor, so the parameter must be positive.
        // With b = 1 and p1 = 1, R = 2 and f = 1, leaving the legs as they were.
        const double R = std::sqrt(3.0 * b / p1 + 1.0);
        f = (2.0 * (1.0 - R) * p1 + 3.0 * b) * (b + 1.0) / (2.0 * b * b);
        const double *P0 = pt(x, 0), *P1 = pt(x, 1), *P2 = pt(x, 2), *PL = pt(x, x->deg);
        double v[3], l0[3], l1[3];
        for (int k = 0; k < 3; ++k) {
            v[k] = PL[k] - P0[k];
            l0[k] = P1[k] - P0[k];
            l1[k] = P2[k] - PL[k];
        }
        const double vv = dot(v, v), a0 = dot(l0, v), a1 = -dot(l1, v);
        // Neither leg may cover more than 0.495 of the chord when projected on it, so the two
        // inner points cannot pass each other along the chord. A leg of 1 along a chord of 3 has
        // a0 = 3 and vv = 9, which caps f at 1.485.
        if (a0 > KS_tol_mach10)
            f = std::fmin(f, 0.495 * vv / a0);
        if (a1 > KS_tol_mach10)
            f = std::fmin(f, 0.495 * vv / a1);
    }
    if (!std::isfinite(f))
        return false;
    scale_legs(x, f);
    return true;
}

} // namespace

namespace {

int shape_section(as_msf_header *hdr, as_msf_xsection *x)
{
    // The degree is set before any construction runs, because the frames find the far end point at
    // slot deg.
    const int d = as_msf_deg_from_xsectType(hdr);
    if (d < 1 || d > 7 || !set_degree(x, d))
        return 0;
    if (hdr->one_rail == 1 && hdr->rail_kind == 2)
        return 1; // the rail wall's straight section is already in place
    if (hdr->one_rail == 1 && hdr->rail_kind == 1)
        return tube_shape(hdr, x);
    if (hdr->one_rail == 1 && hdr->rail_kind == 3)
        return profile_shape(hdr, x);

    SectionEnds e;
    double t0[3], t1[3], b = 0.0;
    int fr;
    // The tube, wall and profile rails have returned by now; whatever is neither width mode nor a
    // free rail is built as a ball section.
    if (hdr->one_rail == 0 && hdr->r_mode == 1)
        fr = width_frame(x, e, t0, t1, &b);
    else if (hdr->one_rail == 1 && hdr->rail_kind == 0)
        fr = freerail_frame(hdr, x, e, t0, t1, &b);
    else
        fr = radius_frame(x, e, t0, t1, &b);
    // Coinciding ends still change the points, although the answer is 0.
    if (fr < 0) {
        collapse(x);
        return 0;
    }
    // 1 + b divides the leg length below; the negated test also refuses a b that is not a number.
    if (fr == 0 || !(1.0 + b > KS_tol_mach10))
        return 0;

    double *P0 = pt(x, 0), *P1 = pt(x, 1), *P2 = pt(x, 2), *PL = pt(x, d);
    double g[3];
    for (int k = 0; k < 3; ++k)
        g[k] = PL[k] - P0[k];
    // This leg length makes the cubic follow a circular arc when b is the cosine of half the turn.
    // For a quarter circle of radius 1 the chord is 1.4142 and b = 0.7071, so L = 0.5523.
    const double L = (2.0 / 3.0) * std::sqrt(dot(g, g)) / (1.0 + b);
    for (int k = 0; k < 3; ++k) {
        P1[k] = P0[k] + L * t0[k];
        P2[k] = PL[k] - L * t1[k];
    }

    // Matching takes precedence over the section type: the switch below is then not reached.
    if (d == 3 && matching_wanted(hdr))
        return match_cubic(hdr, x);
    switch (hdr->xsect_type) {
    case 0:
        return 1;
    case 8: {
        const double p1 = hdr->xsect_params[0];
        if (!std::isfinite(p1))
            return 0;
        scale_legs(x, p1);
        return 1;
    }
    case 1:
        return type1_legs(hdr, x, e, b) ? 1 : 0;
    default:
        // The higher-degree shapes start from the legs just placed in slots 1 and 2 and from the
        // end data in e.
        return msf::shape_high_degree(hdr, x, e);
    }
}

} // namespace

extern "C" int as_msf_xse_Bez_coeffs(as_msf_header *hdr, as_msf_xsection *x)
{
    if (!hdr || !x || !std::isfinite(x->u))
        return 0;
    // Extreme shape values or curvatures could still overflow a point:
    // such a shape is refused and the section keeps the points it had.
    double keep[24];
    const int deg = x->deg;
    // Only the points and the degree are saved and put back; other fields set by the construction
    // keep their new values.
    for (int i = 0; i < 24; ++i)
        keep[i] = x->ctrl[i];
    const int r = shape_section(hdr, x);
    // All 24 values are scanned, including slots beyond the degree.
    for (int i = 0; i < 24; ++i)
        if (!std::isfinite(x->ctrl[i])) {
            for (int j = 0; j < 24; ++j)
                x->ctrl[j] = keep[j];
            x->deg = deg;
            return 0;
        }
    return r;
}

extern "C" int as_msf_xse_Bez_coeffs_all(as_msf_header *hdr)
{
    if (!hdr || !hdr->xsections || !hdr->xsections->first)
        return 0;
    int done = 0;
    as_msf_xsection *x = hdr->xsections->first;
    for (int i = 0; i < hdr->xsections->count && x; ++i, x = x->next) {
        // Every nonzero answer counts, so a section that answers -5 and keeps its base cubic is
        // included.
        if (as_msf_xse_Bez_coeffs(hdr, x) != 0)
            ++done;
        // Stops where the ring closes, even if count is larger than the ring.
        if (x->next == hdr->xsections->first)
            break;
    }
    return done;
}
