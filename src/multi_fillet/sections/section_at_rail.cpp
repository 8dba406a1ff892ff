// The section of a multi-surface fillet at one rail parameter.
//
// A two-sided fillet looks, in the plane through the centre-rail point
// normal to the rail, for the pair of side members both touched by the
// ball of the radius there (or by the chord of the width in width mode):
// first on the members of its neighbouring sections, starting halfway
// between their contacts, then over every pair of members.  One-rail
// constructions get a bare record whose shape comes from the free rails;
// rail walls get their straight section here.
#include "multi_fillet/sections/section_at_rail.h"

#include <cmath>

#include "mapping/closest/surface_closest_point_map.h"
#include "multi_fillet/common/contact_iterations.h"
#include "multi_fillet/common/fillet_laws.h"
#include "multi_fillet/rails/free_rails.h"
#include "multi_fillet/common/msf_vectors_internal.h"
#include "multi_fillet/rails/rail_evaluation.h"
#include "multi_fillet/sections/section_shapes.h"
#include "multi_fillet/common/surface_access.h"
#include "numerics/linear_solvers.h"
#include "numerics/vector.h"
#include "core/tolerance.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/point/box.h"

namespace {

using msf::as_ob;
using msf::cross;
using msf::dot;

constexpr double kDegToRad = 0.017453292519943295;

using msf::finite3;

bool finite2(const double *a) { return std::isfinite(a[0]) && std::isfinite(a[1]); }

// The section plane: through the rail point R with unit normal T.
struct Plane {
    double u;
    double R[3];
    double T[3];
};

// What the contact search of one pair needs besides the plane.
struct Search {
    const as_msf_header *hdr;
    double r;
    bool width;
};

// (u, v) on the contact curve at t clamped into its domain.
bool eval_contact_curve(ks_curve *c, double t, double uv[2])
{
    double d[2], P[4] = {0, 0, 0, 0};
    if (ks_domain(as_ob(c), d) < 0 || !std::isfinite(d[0]) || !std::isfinite(d[1]))
        return false;
    t = t < d[0] ? d[0] : (t > d[1] ? d[1] : t);
    if (ks_eval1_0(t, as_ob(c), P) < 0 || !finite2(P))
        return false;
    uv[0] = P[0];
    uv[1] = P[1];
    return true;
}

// The point of srf nearest P, from uv when use_start is set; uv is
// changed only on success.
bool closest(ks_surface *srf, const double *P, int use_start, double uv[2])
{
    double q[2] = {uv[0], uv[1]};
    if (!finite2(q))
        q[0] = q[1] = 0.0;
    if (rma_clspt_srf(srf, P, use_start, q) < 0 || !finite2(q))
        return false;
    uv[0] = q[0];
    uv[1] = q[1];
    return true;
}

// Surface point and unit normal turned towards the fillet by the sign s.
bool point_normal(ks_surface *srf, int s, const double uv[2], double P[3], double N[3])
{
    if (ks_eval2_0normal(uv[0], uv[1], as_ob(srf), 1, P, N) < 0 || !finite3(P) || !finite3(N))
        return false;
    if (s < 0)
        for (int k = 0; k < 3; ++k)
            N[k] = -N[k];
    return true;
}

// Better starting parameters for the ball iteration: the corner of the two
// tangent planes moved by r towards the fillet and the section plane,
// dropped back onto both surfaces.  The starts stay as they were when a
// normal cannot be evaluated or the three planes have no proper corner
// (two of their normals parallel or nearly so).
void improve_starts(const Plane &pl, double r, ks_surface *srf0, int s0, ks_surface *srf1,
                    int s1, as_msf_xsection *x)
{
    double P0[3], N0[3], P1[3], N1[3];
    if (!point_normal(srf0, s0, x->uv0, P0, N0) || !point_normal(srf1, s1, x->uv1, P1, N1))
        return;
    double O0[3], O1[3];
    for (int k = 0; k < 3; ++k) {
        O0[k] = P0[k] + r * N0[k];
        O1[k] = P1[k] + r * N1[k];
    }
    // Rows N0, N1, T of the plane equations, handed over as columns.
    const double A[3] = {N0[0], N1[0], pl.T[0]}, B[3] = {N0[1], N1[1], pl.T[1]},
                 E[3] = {N0[2], N1[2], pl.T[2]};
    const double rhs[3] = {dot(N0, O0), dot(N1, O1), dot(pl.T, pl.R)};
    double X[3], det = 0.0;
    if (ks_slv_eqn3(A, B, E, rhs, X, &det) != 0 || !(std::fabs(det) > KS_tol_machsqrt) ||
        !finite3(X))
        return;
    closest(srf0, X, 1, x->uv0);
    closest(srf1, X, 1, x->uv1);
}

// Outcome of the contact search of one pair.
enum PairResult { kPairFailed, kPairFound, kStopSearch };

// The contact search of the pair (n0, n1).  general: the pair's nodes are
// stored and the starts taken from the contact curves (when given) or the
// rail point; otherwise the iteration starts from the section's uv0, uv1.
// A surface without a box (memory refused for it) stops the whole search:
// going on with the next pair could answer a pair that is not the first.
PairResult try_pair(const Search &s, const Plane &pl, as_msf_multiSrf_srf *n0,
                    as_msf_multiSrf_srf *n1, ks_curve *pc0, ks_curve *pc1, bool general,
                    as_msf_xsection *x)
{
    ks_face *f0 = nullptr, *f1 = nullptr;
    ks_surface *srf0 = nullptr, *srf1 = nullptr;
    const int s0 = as_msf_get_fsrf(n0, &f0, &srf0), s1 = as_msf_get_fsrf(n1, &f1, &srf1);
    if (!s0 || !s1 || !srf0 || !srf1)
        return kPairFailed;

    // The common part of the two boxes, grown by the reach of the ball,
    // must meet the section plane.
    if (ks_dim(as_ob(srf0)) != 3 || ks_dim(as_ob(srf1)) != 3)
        return kPairFailed;
    const ks_mmbox *b0 = ks_box(as_ob(srf0));
    const ks_mmbox *b1 = b0 ? ks_box(as_ob(srf1)) : nullptr;
    if (!b0 || !b1)
        return kStopSearch;
    const double grow = s.hdr->dist_tol + s.r;
    double lo[3], hi[3];
    for (int k = 0; k < 3; ++k) {
        lo[k] = std::fmax(b0->min[k], b1->min[k]) - grow;
        hi[k] = std::fmin(b0->max[k], b1->max[k]) + grow;
        if (!(lo[k] <= hi[k]))
            return kPairFailed;
    }
    ks_mmbox grown = {lo, hi};
    if (!ks_q_box_x_pln(pl.R, pl.T, &grown, 0.0))
        return kPairFailed;

    x->u = pl.u;
    x->r = s.r;
    if (general) {
        x->srf0 = n0;
        x->srf1 = n1;
        if (pc0 && !s.width) {
            if (!eval_contact_curve(pc0, pl.u, x->uv0))
                return kPairFailed;
        } else if (!closest(srf0, pl.R, 0, x->uv0)) {
            return kPairFailed;
        }
        if (pc1 && !s.width) {
            if (!eval_contact_curve(pc1, pl.u, x->uv1))
                return kPairFailed;
        } else if (!closest(srf1, pl.R, 0, x->uv1)) {
            return kPairFailed;
        }
        if (!s.width)
            improve_starts(pl, s.r, srf0, s0, srf1, s1, x);
    }
    if (!finite2(x->uv0) || !finite2(x->uv1))
        return kPairFailed;

    const int n = s.width ? msf_width_srf_srf_pl(s.r, pl.R, pl.T, srf0, s0, srf1, s1, x)
                          : as_msf_osrf_osrf_pl(s.r, pl.R, pl.T, srf0, s0, srf1, s1, x);
    if (n <= 0)
        return kPairFailed;
    const double *P0 = x->ctrl, *P1 = x->ctrl + 3 * x->deg;
    // Contacts that coincide make no section.
    if (!finite3(P0) || !finite3(P1) || !finite3(x->aux) || msf::dist3(P0, P1) <= KS_tol_dist)
        return kPairFailed;
    if (f0 && !as_msf_f_uv_act(f0, x->uv0, s.hdr->dist_tol))
        return kPairFailed;
    if (f1 && !as_msf_f_uv_act(f1, x->uv1, s.hdr->dist_tol))
        return kPairFailed;
    return kPairFound;
}

// The wall angle in degrees at u: the angle law over the free rail's range
// (continued along its end slopes beyond the range) or the constant angle.
bool wall_angle(const as_msf_header *hdr, double u, double *a)
{
    const as_msf_railWall_data *w = hdr->railWall;
    if (!w->law) {
        *a = w->value;
        return std::isfinite(*a);
    }
    const double u0 = hdr->freeRail->u0, u1 = hdr->freeRail->u1, len = u1 - u0;
    if (!(std::fabs(len) > 0.0) || !std::isfinite(len))
        return false;
    double c = (u - u0) / len;
    c = c < 0.0 ? 0.0 : (c > 1.0 ? 1.0 : c);
    double P[1], D[1];
    if (ks_eval1_1(c, as_ob(w->law), P, D) < 0)
        return false;
    const double slope = D[0] / len;
    *a = P[0];
    if (u < u0)
        *a += slope * (u - u0);
    else if (u > u1)
        *a += slope * (u - u1);
    return std::isfinite(*a);
}

// The unit direction the wall leaves the rail in, from the rail's unit
// tangent T, the surface's unit normal N, B = N x T and the wall angle a
// (radians).  False when a given direction is parallel to the rail
// tangent or the angle cannot be reached in the plane.
bool wall_direction(const as_msf_railWall_data *w, const double T[3], const double N[3],
                    const double B[3], double a, double f[3])
{
    if (!w->kind) {
        for (int k = 0; k < 3; ++k)
            f[k] = std::cos(a) * N[k] + std::sin(a) * B[k];
        return true;
    }
    double V[3];
    if (!finite3(w->dir) || !ks_V_unit_eps(w->dir, V, 3, KS_tol_mach10))
        return false;
    if (w->mode == 1 && dot(V, N) < 0.0) {
        for (double &c : V)
            c = -c;
    } else if (w->mode == -1 && dot(V, N) > 0.0) {
        for (double &c : V)
            c = -c;
    } else if (w->mode == 2) {
        // The direction projected into the tangent plane; the angle is not
        // used.
        const double vn = dot(V, N);
        double Q[3];
        for (int k = 0; k < 3; ++k)
            Q[k] = V[k] - vn * N[k];
        return ks_V_unit_eps(Q, f, 3, KS_tol_mach10) != 0;
    }
    if (std::fabs(a) < KS_tol_mach10) {
        for (int k = 0; k < 3; ++k)
            f[k] = V[k];
        return true;
    }
    // Turn V by a about the axis across the rail: w is the unit direction
    // normal to V whose tangent component makes the result keep its slope
    // along the rail.
    const double l = dot(V, T);
    double Q[3], m[3];
    for (int k = 0; k < 3; ++k)
        Q[k] = T[k] - l * V[k];
    if (!ks_V_unit_eps(Q, m, 3, KS_tol_mach10))
        return false;
    const double mt = dot(m, T);
    if (!(std::fabs(mt) > KS_tol_mach10))
        return false;
    const double o = std::tan(a) * l / mt;
    if (!(std::fabs(o) <= 1.0 - KS_tol_mach10))
        return false;
    double Vm[3];
    cross(V, m, Vm);
    double t = std::sqrt(std::fabs(1.0 - o * o));
    if (dot(Vm, B) < 0.0)
        t = -t;
    for (int k = 0; k < 3; ++k)
        f[k] = std::cos(a) * V[k] + std::sin(a) * (o * m[k] + t * Vm[k]);
    return finite3(f);
}

// The straight section of a rail wall at u: from the side-0 free rail up
// the wall direction by the wall height.
int wall_section(as_msf_header *hdr, double u, as_msf_xsection **out)
{
    const int d = as_msf_deg_from_xsectType(hdr);
    if (d < 1 || d > 7 || !hdr->railWall || !hdr->freeRail)
        return 0;
    double h = 0.0, dh = 0.0;
    if (as_msf_get_r(hdr, u, &h, &dh) < 0 || !std::isfinite(h) || !(std::fabs(h) > KS_tol_dist))
        return 0;
    int where = 0;
    double uc = u, uv[2], duv[2], d2uv[2], R[3], D1[3], D2[3], N[3];
    as_msf_freeRail_piece *p =
        as_msf_find_srfRail_u(hdr, 0, u, &where, &uc, uv, duv, d2uv, R, D1, D2, N);
    if (!p || !p->srf || !finite3(R) || !finite3(D1) || !finite3(N) || !finite2(uv))
        return 0;
    double T[3], B[3];
    if (!ks_V_unit_eps(D1, T, 3, KS_tol_mach10))
        return 0;
    cross(N, T, B);
    double a = 0.0;
    if (!wall_angle(hdr, u, &a))
        return 0;
    a *= kDegToRad;
    double f[3], C[3], aux[3];
    if (!wall_direction(hdr->railWall, T, N, B, a, f))
        return 0;
    cross(T, f, C);
    if (!ks_V_unit_eps(C, aux, 3, KS_tol_mach10))
        return 0;
    double ctrl[24] = {0};
    for (int k = 0; k < 3; ++k) {
        ctrl[k] = R[k];
        ctrl[3 * d + k] = R[k] + h * f[k];
    }
    as_msf_xsection *x = as_msf_new_xsection(u, h, d, p->srf, nullptr, uv, nullptr, aux, ctrl);
    if (!x)
        return 0;
    as_msf_xse_Bez_coeffs(hdr, x);
    *out = x;
    return 1;
}

// Where a side's member search starts: the rail piece's member when it
// belongs to the side, else the side's first member.
as_msf_multiSrf_srf *ring_start(const as_msf_multiSrf *list, as_msf_multiSrf_srf *piece_node)
{
    if (piece_node) {
        as_msf_multiSrf_srf *m = list->head;
        for (int i = 0; i < list->count && m; ++i, m = m->next)
            if (m == piece_node)
                return m;
    }
    return list->head;
}

} // namespace

extern "C" int as_msf_xse_calc_u(as_msf_header *hdr, as_msf_multiSrf_srf *node0,
                                 as_msf_multiSrf_srf *node1, double u, int mode, double radius,
                                 as_msf_xsection *left, as_msf_xsection *right,
                                 as_msf_xsection **section)
{
    if (!section)
        return 0;
    *section = nullptr;
    if (!hdr || !std::isfinite(u))
        return 0;
    if (hdr->one_rail == 1 && hdr->rail_kind == 2)
        return wall_section(hdr, u, section);

    const int d = as_msf_deg_from_xsectType(hdr);
    if (d < 1 || d > 7)
        return 0;
    if (mode == 2 || hdr->one_rail == 1) {
        as_msf_xsection *x =
            as_msf_new_xsection(u, -1.0, d, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        if (!x)
            return 0;
        as_msf_xse_Bez_coeffs(hdr, x);
        *section = x;
        return 1;
    }

    Plane pl;
    pl.u = u;
    double D1[3], D2[3];
    as_msf_cenRail_piece *piece = as_msf_find_railpiece_u(hdr, u, pl.R, D1, D2);
    if (!piece || !finite3(pl.R) || !finite3(D1) || !ks_V_unit_eps(D1, pl.T, 3, KS_tol_mach10))
        return 0;

    Search s;
    s.hdr = hdr;
    s.width = hdr->r_mode == 1;
    s.r = radius;
    if (mode == 0) {
        if (s.width) {
            s.r = hdr->r_const;
        } else {
            double dr = 0.0;
            if (as_msf_get_r(hdr, u, &s.r, &dr) < 0)
                return 0;
        }
    }
    if (!std::isfinite(s.r) || !(s.r > 0.0))
        return 0;

    as_msf_xsection *x = nullptr;
    // Between two sections on the same members: start halfway along.
    if (left && right && !node0 && !node1 && left->srf0 && left->srf0 == right->srf0 &&
        left->srf1 && left->srf1 == right->srf1 && right->u - left->u > KS_tol_knot) {
        const double f = (u - left->u) / (right->u - left->u);
        double uv0[2], uv1[2];
        for (int k = 0; k < 2; ++k) {
            uv0[k] = (1.0 - f) * left->uv0[k] + f * right->uv0[k];
            uv1[k] = (1.0 - f) * left->uv1[k] + f * right->uv1[k];
        }
        x = as_msf_new_xsection(u, s.r, d, left->srf0, left->srf1, uv0, uv1, nullptr, nullptr);
        if (!x)
            return 0;
        const PairResult res = try_pair(s, pl, left->srf0, left->srf1, nullptr, nullptr, false, x);
        if (res == kPairFound) {
            as_msf_xse_Bez_coeffs(hdr, x);
            *section = x;
            return 2;
        }
        if (res == kStopSearch) {
            as_msf_xsection_dbl(&x);
            return 0;
        }
    }

    const as_msf_multiSrf *L0 = hdr->multiSrf[0], *L1 = hdr->multiSrf[1];
    const int n0 = node0 ? 1 : (L0 && L0->head ? L0->count : 0);
    const int n1 = node1 ? 1 : (L1 && L1->head ? L1->count : 0);
    as_msf_multiSrf_srf *c0 = node0 ? node0 : (n0 ? ring_start(L0, piece->srf0) : nullptr);
    for (int i = 0; i < n0 && c0; ++i, c0 = c0->next) {
        as_msf_multiSrf_srf *c1 = node1 ? node1 : (n1 ? ring_start(L1, piece->srf1) : nullptr);
        for (int j = 0; j < n1 && c1; ++j, c1 = c1->next) {
            if (!x) {
                x = as_msf_new_xsection(u, s.r, d, c0, c1, nullptr, nullptr, nullptr, nullptr);
                if (!x)
                    return 0;
            }
            // The rail's contact curves hold (u, v) on the piece's own
            // members; they start the first pairing of those.
            ks_curve *pc0 = i == 0 && c0 == piece->srf0 ? piece->pcrv0 : nullptr;
            ks_curve *pc1 = j == 0 && c1 == piece->srf1 ? piece->pcrv1 : nullptr;
            const PairResult res = try_pair(s, pl, c0, c1, pc0, pc1, true, x);
            if (res == kPairFound) {
                as_msf_xse_Bez_coeffs(hdr, x);
                *section = x;
                return 1;
            }
            if (res == kStopSearch) {
                as_msf_xsection_dbl(&x);
                return 0;
            }
        }
    }
    as_msf_xsection_dbl(&x);
    return 0;
}
