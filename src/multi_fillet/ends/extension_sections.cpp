// Cross-sections of an end extension strip: the strip's own u-iso-curves
// with their end control points snapped onto the two sides' surfaces, the
// first leg of each snapped end lying in the side's tangent plane, as far
// as each side's rail reaches; beyond both reaches a reference section
// carried along the strip's direction.
#include "multi_fillet/ends/extension_sections_internal.h"

#include <cmath>

#include "curve/procedural/iso_curve.h"
#include "multi_fillet/common/msf_vectors_internal.h"
#include "multi_fillet/common/surface_access.h"
#include "core/tolerance.h"
#include "object/parametric/parametric.h"
#include "object/spline/spline_record.h"

namespace msf {

// Walks the iso-curve's node list and turns each kept node into a plain 3D point. The callers ask
// for at most 8 points and then insist on exactly v degree + 1, so they turn away a surface with
// more than one v span.
int iso_ctrl_points(ks_surface *srf, double u, int first, int drop_last, double *P, int max,
                    ks_spline **bs)
{
    if (!srf || !bs || !P || first < 0 || drop_last < 0 || !std::isfinite(u))
        return -1;
    ks_spline *c = ks_bs_srf_u(u, srf, *bs);
    if (!c)
        return -1;
    *bs = c;
    const int count = c->n + c->m;
    const int last = count - 1 - drop_last;
    if (last - first + 1 > max || last < first || c->dim < 3)
        return -1;
    ks_cnode *nd = c->node0;
    int k = 0, out = 0;
    for (; nd && k <= last; nd = nd->next, ++k) {
        if (k < first)
            continue;
        if (!nd->Pw)
            return -1;
        // A rational curve (rat -1) holds homogeneous points with the weight behind the
        // coordinates: (2, 4, 6, 2) becomes the point (1, 2, 3). The weight is not handed on.
        double w = c->rat == -1 ? nd->Pw[c->dim] : 1.0;
        // The negated comparison rejects a NaN weight as well as a zero one.
        if (!(std::fabs(w) > 0.0))
            return -1;
        for (int j = 0; j < 3; ++j) {
            P[3 * out + j] = nd->Pw[j] / w;
            if (!std::isfinite(P[3 * out + j]))
                return -1;
        }
        ++out;
    }
    // A node list that ends before index last gives -1, not a short count.
    return k == last + 1 ? out : -1;
}

// P is written only once the member, its point and its normal are all at hand, so a failed call
// leaves the polygon as it was; *node and uv may already be set by then.
int snap_section_end(as_msf_header *hdr, int side, double tol, double max_dist, int n,
                     double *P, as_msf_multiSrf_srf **node, double uv[2])
{
    if (!hdr || n < 1 || (side != 0 && side != 1))
        return -1;
    double *E = P + (side == 0 ? 0 : 3 * n);
    double Q[3];
    const double *q = P + (side == 0 ? 3 : 3 * (n - 1));
    for (int j = 0; j < 3; ++j)
        Q[j] = q[j];
    if (!as_msf_pt_to_multiSrf(hdr, side, E, tol, max_dist, 0, node, uv) || !*node)
        return -1;
    ks_face *f = nullptr;
    ks_surface *s = nullptr;
    as_msf_get_fsrf(*node, &f, &s);
    double S[3], N[3];
    if (!s || ks_eval2_0normal(uv[0], uv[1], as_ob(s), 1, S, N) < 0)
        return -1;
    // Signed distance from the neighbour Q to the tangent plane at S, with N of unit length. For S
    // = (0,0,0), N = (0,0,1), Q = (1,0,2): d = -2, D = (0,0,-2), and Q lands on (1,0,0).
    const double d = (S[0] - Q[0]) * N[0] + (S[1] - Q[1]) * N[1] + (S[2] - Q[2]) * N[2];
    const double D[3] = {d * N[0], d * N[1], d * N[2]};
    if (!std::isfinite(d))
        return -1;
    for (int j = 0; j < 3; ++j)
        E[j] = S[j];
    // The two sides shift disjoint ranges, so the second snap does not move the first one's
    // points: for n = 5 side 0 takes P_1 and P_2, side 1 takes P_4 and P_3. For n = 2 the middle
    // point goes with side 0 alone; for n = 1 only the end itself moves.
    const int h = n / 2;
    if (side == 0) {
        for (int k = 1; k <= h; ++k)
            for (int j = 0; j < 3; ++j)
                P[3 * k + j] += D[j];
    } else {
        for (int k = n - 1; k >= h + 1; --k)
            for (int j = 0; j < 3; ++j)
                P[3 * k + j] += D[j];
    }
    return 0;
}

// The distance is taken from the end nearer in index, P_n for k above n / 2 and P_0 otherwise. A
// zero chord gives -1, which restore_middle_ratio takes as "leave alone".
double middle_ratio(int n, int k, const double *P)
{
    const double chord = dist3(P, P + 3 * n);
    if (!(chord > 0.0) || k < 0 || k > n)
        return -1.0;
    return (k > n / 2 ? dist3(P + 3 * k, P + 3 * n) : dist3(P, P + 3 * k)) / chord;
}

// With r0 = 0.3 and a snapped chord of 12 whose leg is still 3, r1 is 0.25 and x = 1.2, so the leg
// grows to 3.6 = 0.3 * 12.
void restore_middle_ratio(int n, int k, double *P, double r0)
{
    if (k <= 0 || k >= n || !(r0 > 0.0))
        return;
    const double r1 = middle_ratio(n, k, P);
    if (!(r1 > 0.0))
        return;
    const double x = r0 / r1;
    if (!std::isfinite(x))
        return;
    // Scaling about the fixed end point keeps the direction of the first leg, so a leg snapped
    // into a tangent plane stays in it.
    if (k > n / 2) {
        const double *C = P + 3 * n;
        for (int i = k; i <= n - 1; ++i)
            for (int j = 0; j < 3; ++j)
                P[3 * i + j] = C[j] + x * (P[3 * i + j] - C[j]);
    } else {
        const double *C = P;
        for (int i = 1; i <= k; ++i)
            for (int j = 0; j < 3; ++j)
                P[3 * i + j] = C[j] + x * (P[3 * i + j] - C[j]);
    }
}

// At end 1 u grows away from the joint, at end 0 it falls. End 1 with o = 5, m = 3: u = 3 gives 2,
// u = 4 gives 0, u = 6 gives -1. The knot tolerance keeps a section placed right at a reach inside
// it.
int reach_class(int end, double u, double o, double m)
{
    bool in0, in1;
    if (end == 1) {
        in0 = u <= o + KS_tol_knot;
        in1 = u <= m + KS_tol_knot;
    } else if (end == 0) {
        in0 = u >= o - KS_tol_knot;
        in1 = u >= m - KS_tol_knot;
    } else {
        return -1;
    }
    return in0 && in1 ? 2 : in0 ? 0 : in1 ? 1 : -1;
}

namespace {

// Per side, the member an end was put on and its parameters there; a null node means the end lies
// on no known member.
struct Snapped {
    as_msf_multiSrf_srf *node[2] = {nullptr, nullptr};
    double uv[2][2] = {{0, 0}, {0, 0}};
};

// The strip's u-derivative at (u, its v edge of side), with its component
// along the found member's normal removed when that side was snapped.
bool edge_direction(ks_surface *strip, double u, int side, const Snapped &sn, double out[3])
{
    double dom[4], P[3], Sv[3];
    if (ks_domain(as_ob(strip), dom) != 0 ||
        ks_eval2_1(u, side == 0 ? dom[1] : dom[3], as_ob(strip), P, out, Sv) < 0)
        return false;
    if (sn.node[side]) {
        ks_face *f = nullptr;
        ks_surface *s = nullptr;
        double S[3], N[3];
        as_msf_get_fsrf(sn.node[side], &f, &s);
        if (!s || ks_eval2_0normal(sn.uv[side][0], sn.uv[side][1], as_ob(s), 1, S, N) < 0)
            return false;
        const double d = dot(out, N);
        for (int j = 0; j < 3; ++j)
            out[j] -= d * N[j];
    }
    return std::isfinite(out[0]) && std::isfinite(out[1]) && std::isfinite(out[2]);
}

// A reference section at the reach u: snap first_side, then the other side
// when also_other.
as_msf_xsection *reference_section(as_msf_header *hdr, ks_surface *strip, int n, double tol,
                                   double max_dist, double u, int first_side, bool also_other,
                                   ks_spline **bs)
{
    double P[24];
    if (iso_ctrl_points(strip, u, 0, 0, P, 8, bs) != n + 1)
        return nullptr;
    Snapped sn;
    // A miss is not fatal here: the section then keeps the strip's own end, with a null node and
    // zero uv.
    snap_section_end(hdr, first_side, tol, max_dist, n, P, &sn.node[first_side],
                     sn.uv[first_side]);
    if (!sn.node[first_side])
        sn.uv[first_side][0] = sn.uv[first_side][1] = 0.0;
    double dir[3];
    // Has to follow the first snap, because the direction is flattened into the tangent plane of
    // the member that snap found.
    if (!edge_direction(strip, u, first_side, sn, dir))
        return nullptr;
    if (also_other) {
        const int o = 1 - first_side;
        if (snap_section_end(hdr, o, tol, max_dist, n, P, &sn.node[o], sn.uv[o]) != 0) {
            sn.node[o] = nullptr;
            sn.uv[o][0] = sn.uv[o][1] = 0.0;
        }
    }
    return as_msf_new_xsection(u, -1.0, n, sn.node[0], sn.node[1], sn.uv[0], sn.uv[1], dir, P);
}

} // namespace

int extension_section(as_msf_header *hdr, ks_surface *strip, int end, double tol,
                      double max_dist, double u, double o, as_msf_xsection **ref0, double m,
                      as_msf_xsection **ref1, ks_spline **bs, as_msf_xsection **section)
{
    // On failure a reference already built stays in *ref0 or *ref1, so the caller frees both
    // whatever the result.
    if (!hdr || !strip || !ref0 || !ref1 || !bs || !section)
        return -1;
    *section = nullptr;
    const int n = strip->mv;
    if (n < 1 || n > 7)
        return -1;
    // The side with the shorter reach gets a reference snapped on both sides, since the other rail
    // still runs there. On a tie that is ref0 at end 1 and ref1 at end 0, the same one the branch
    // beyond both reaches picks.
    const bool side0_farther = end == 1 ? o > m : o <= m;
    int built = 1;
    if (!*ref0) {
        *ref0 = reference_section(hdr, strip, n, tol, max_dist, o, 0, !side0_farther, bs);
        if (!*ref0)
            return -1;
        built = 2;
    }
    if (!*ref1) {
        *ref1 = reference_section(hdr, strip, n, tol, max_dist, m, 1, side0_farther, bs);
        if (!*ref1)
            return -1;
        built = 2;
    }
    double P[24] = {0};
    Snapped sn;
    const int cls = reach_class(end, u, o, m);
    if (cls == -1) {
        // Beyond both reaches: the reference of the farther side carried
        // along its direction, a parallel copy.
        const as_msf_xsection *R = (end == 1 ? o >= m : o < m) ? *ref0 : *ref1;
        // Signed, so it is negative at end 0. For end 1 with o = 5, m = 3 and u = 7, ref0 is moved
        // by 2 * aux. The new section carries no members, as sn stays empty.
        const double t = u - R->u;
        for (int k = 0; k <= n; ++k)
            for (int j = 0; j < 3; ++j)
                P[3 * k + j] = R->ctrl[3 * k + j] + t * R->aux[j];
    } else {
        if (iso_ctrl_points(strip, u, 0, 0, P, 8, bs) != n + 1)
            return -1;
        const int ka = n / 2, kb = n / 2 + 1;
        // Measured before any end moves; after the snaps the strip's own proportions are gone.
        const double ra = middle_ratio(n, ka, P), rb = middle_ratio(n, kb, P);
        // Class 2 snaps side 0 then side 1, classes 0 and 1 just their own side; -1 ends the list.
        // A failed snap also ends it, so side 1 is not tried after side 0 fails.
        const int order[2] = {cls == 1 ? 1 : 0, cls == 2 ? 1 : -1};
        for (int i = 0; i < 2 && order[i] >= 0; ++i) {
            const int s = order[i];
            if (snap_section_end(hdr, s, tol, max_dist, n, P, &sn.node[s], sn.uv[s]) != 0) {
                sn.node[s] = nullptr;
                sn.uv[s][0] = sn.uv[s][1] = 0.0;
                break;
            }
        }
        // A side whose rail stopped short of u keeps its end where the
        // rail stopped: the end of that side's reference section, the half
        // of the polygon next to it moving along.
        if (cls == 0 || cls == 1) {
            const int s = cls == 0 ? 1 : 0;
            const as_msf_xsection *R = s == 0 ? *ref0 : *ref1;
            const double *E = R->ctrl + (s == 0 ? 0 : 3 * n);
            double D[3];
            for (int j = 0; j < 3; ++j)
                D[j] = E[j] - P[(s == 0 ? 0 : 3 * n) + j];
            // A pure shift that includes the end point, so the legs within this half keep their
            // direction: for n = 3 side 0 moves P_0 and P_1, side 1 moves P_2 and P_3.
            for (int k = s == 0 ? 0 : ka + 1; k <= (s == 0 ? ka : n); ++k)
                for (int j = 0; j < 3; ++j)
                    P[3 * k + j] += D[j];
            sn.node[s] = s == 0 ? R->srf0 : R->srf1;
            for (int j = 0; j < 2; ++j)
                sn.uv[s][j] = s == 0 ? R->uv0[j] : R->uv1[j];
        }
        // Comes last, as it needs both ends in their final place. The two calls scale separate
        // point groups and leave the ends alone, so neither upsets the other.
        restore_middle_ratio(n, ka, P, ra);
        restore_middle_ratio(n, kb, P, rb);
    }
    for (int k = 0; k < 3 * (n + 1); ++k)
        if (!std::isfinite(P[k]))
            return -1;
    const double zero[3] = {0, 0, 0};
    *section = as_msf_new_xsection(u, -1.0, n, sn.node[0], sn.node[1], sn.uv[0], sn.uv[1], zero, P);
    return *section ? built : -1;
}

} // namespace msf
