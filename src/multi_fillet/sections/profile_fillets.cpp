// Profile fillets: a placed profile is carried from its station to a rail
// parameter in the frames of the two rails, two neighbouring carried
// profiles are blended, and the ends are made to meet the side surfaces
// at the asked tangent and curvature.
//
// Every correction is a polynomial added inside the profile's own spline
// space (its B-spline coefficients are the polynomial's blossom at the
// knots), so a carried profile keeps the degree and knots of the placed
// one and sections built from it stay on the placed profile's net.
#include "multi_fillet/sections/profile_fillets.h"

#include <cmath>
#include <cstring>

#include "curve/forms/degree_elevation.h"
#include "curve/records/spline_records.h"
#include "curve/forms/spline_reparam.h"
#include "multi_fillet/common/fillet_laws.h"
#include "multi_fillet/common/msf_vectors_internal.h"
#include "multi_fillet/common/normal_curvatures.h"
#include "multi_fillet/sections/profile_fillets_internal.h"
#include "multi_fillet/rails/rail_frames.h"
#include "numerics/vector.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/list/curve_surface_lists.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/point/point_list.h"
#include "object/spline/spline_class.h"
#include "object/spline/spline_record.h"

namespace {

using msf::as_ob;
using msf::cross;
using msf::dot;

constexpr double kDegree = 57.29577951308232; // degrees per radian

void drop(ks_spline **bs)
{
    if (!bs || !*bs)
        return;
    ks_ob *o = as_ob(*bs);
    ks_delete(&o);
    *bs = nullptr;
}

using msf::finite3;

// The domain of bs; false when it has none.
bool domain(ks_spline *bs, double d[2])
{
    return bs && bs->node0 && bs->noden && bs->node0->t && bs->noden->t &&
           (d[0] = *bs->node0->t, d[1] = *bs->noden->t, true);
}

} // namespace

bool msf::add_bezier_correction(ks_spline *bs, int k, const double *c)
{
    if (!bs || bs->dim != 3 || bs->rat != 0 || k < 0 || k > KS_BS_MAX_DEGREE)
        return false;
    if (bs->m < k && ks_set_deg_bs(bs, k) != 0)
        return false;
    const int m = bs->m;
    if (m > KS_BS_MAX_DEGREE)
        return false;
    double e[3 * (KS_BS_MAX_DEGREE + 1)], w[3 * (KS_BS_MAX_DEGREE + 1)];
    std::memcpy(e, c, sizeof(double) * 3 * static_cast<size_t>(k + 1));
    // Degree elevation from k to m.
    for (int d = k; d < m; ++d) {
        for (int j = 0; j <= d + 1; ++j)
            for (int q = 0; q < 3; ++q) {
                const double a = static_cast<double>(j) / (d + 1);
                const double lo = j > 0 ? e[3 * (j - 1) + q] : 0.0;
                const double hi = j <= d ? e[3 * j + q] : 0.0;
                w[3 * j + q] = a * lo + (1.0 - a) * hi;
            }
        std::memcpy(e, w, sizeof(double) * 3 * static_cast<size_t>(d + 2));
    }
    // Each control point takes the blossom at the m knots ending at its node.
    for (ks_cnode *X = bs->node0; X; X = X->next) {
        if (!X->Pw)
            return false;
        std::memcpy(w, e, sizeof(double) * 3 * static_cast<size_t>(m + 1));
        ks_cnode *K = X;
        for (int r = 0; r < m; ++r, K = K->prev) {
            if (!K || !K->t)
                return false;
            const double x = *K->t;
            for (int j = 0; j < m - r; ++j)
                for (int q = 0; q < 3; ++q)
                    w[3 * j + q] = (1.0 - x) * w[3 * j + q] + x * w[3 * (j + 1) + q];
        }
        for (int q = 0; q < 3; ++q)
            X->Pw[q] += w[q];
    }
    ks_set_flags_bs(bs);
    return true;
}

namespace {

using msf::add_bezier_correction;

// Position and the first two derivatives of bs at t.
bool eval2(ks_spline *bs, double t, double P[3], double D1[3], double D2[3])
{
    return ks_eval1_2(t, as_ob(bs), P, D1, D2) >= 0 && finite3(P) && finite3(D1) && finite3(D2);
}

// A copy of the placed profile carried from station a into the frames F0,
// F1 of the two rails at the target parameter: moved rigidly from side 0's
// frame at a into side 0's frame at the target, turned about the target
// normal to face side 1's rail point H, lifted to H's height and scaled in
// the tangent plane to reach H.  Null when a frame at a is missing or the
// profile cannot be carried.
ks_spline *carry(as_msf_header *h, ks_spline *Q, double a, const as_msf_rail_frame &F0,
                 const as_msf_rail_frame &F1)
{
    as_msf_rail_frame A0, A1;
    if (!as_msf_get_rail_frame(h, 0, a, &A0) || !as_msf_get_rail_frame(h, 1, a, &A1))
        return nullptr;
    if (!Q || Q->dim != 3 || Q->rat != 0)
        return nullptr;
    ks_spline *C = ks_bs_copy(Q, nullptr, nullptr);
    if (!C)
        return nullptr;
    double d[2];
    if (!domain(C, d)) {
        drop(&C);
        return nullptr;
    }
    if (d[0] != 0.0 || d[1] != 1.0)
        ks_bs_chv_ln(C, 0.0, 1.0);
    double R0[3];
    if (ks_eval1_0(0.0, as_ob(C), R0) < 0 || !finite3(R0)) {
        drop(&C);
        return nullptr;
    }
    // Coordinates in side 0's frame at a, the start on the rail point.
    for (ks_cnode *X = C->node0; X; X = X->next) {
        const double V[3] = {X->Pw[0] - R0[0], X->Pw[1] - R0[1], X->Pw[2] - R0[2]};
        X->Pw[0] = dot(V, A0.T);
        X->Pw[1] = dot(V, A0.B);
        X->Pw[2] = dot(V, A0.N);
    }
    double E[3];
    if (ks_eval1_0(1.0, as_ob(C), E) < 0 || !finite3(E)) {
        drop(&C);
        return nullptr;
    }
    const double HV[3] = {F1.P[0] - F0.P[0], F1.P[1] - F0.P[1], F1.P[2] - F0.P[2]};
    const double xh = dot(HV, F0.T), yh = dot(HV, F0.B), zh = dot(HV, F0.N);
    const double span_e = std::hypot(E[0], E[1]), span_h = std::hypot(xh, yh);
    double s = 1.0, phi = 0.0;
    if (span_e >= KS_tol_mach10) {
        s = span_h / span_e;
        phi = std::atan2(yh, xh) - std::atan2(E[1], E[0]);
    } else if (span_h > KS_tol_dist) {
        drop(&C); // a profile ending over its start cannot be turned to H
        return nullptr;
    }
    // The turn to face H, then the lift of the end to H's height.
    const double c = std::cos(phi), sn = std::sin(phi);
    for (ks_cnode *X = C->node0; X; X = X->next) {
        const double x = X->Pw[0], y = X->Pw[1];
        X->Pw[0] = c * x - sn * y;
        X->Pw[1] = sn * x + c * y;
    }
    const double lift = zh - E[2];
    // A straight profile stays straight: its lift is linear.
    const int k = C->m >= 2 ? 2 : 1;
    double corr[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    corr[3 * k + 2] = lift;
    if (!add_bezier_correction(C, k, corr)) {
        drop(&C);
        return nullptr;
    }
    // In-plane scaling about the start, then back to space in the frame at
    // the target.
    for (ks_cnode *X = C->node0; X; X = X->next) {
        const double x = X == C->node0 ? X->Pw[0] : s * X->Pw[0];
        const double y = X == C->node0 ? X->Pw[1] : s * X->Pw[1];
        const double z = X->Pw[2];
        for (int q = 0; q < 3; ++q)
            X->Pw[q] = F0.P[q] + x * F0.T[q] + y * F0.B[q] + z * F0.N[q];
        if (!finite3(X->Pw)) {
            drop(&C);
            return nullptr;
        }
    }
    ks_set_flags_bs(C);
    return C;
}

// The tangential direction of D at a surface of normal N.
bool tangential(const double D[3], const double N[3], double t[3])
{
    const double dn = dot(D, N);
    const double v[3] = {D[0] - dn * N[0], D[1] - dn * N[1], D[2] - dn * N[2]};
    return ks_V_unit_eps(v, t, 3, KS_tol_mach10) != 0;
}

// The end conditions of the profile record applied to R at the frames F0,
// F1: first the end tangents, then (condition 2) the end curvatures.
bool end_conditions(const as_msf_profile_data *pd, ks_spline *R, const as_msf_rail_frame &F0,
                    const as_msf_rail_frame &F1)
{
    const bool on0 = pd->end_cond[0] != 0, on1 = pd->end_cond[1] != 0;
    if (!on0 && !on1)
        return true;
    double P0[3], D0[3], K0[3], P1[3], D1[3], K1[3];
    if (!eval2(R, 0.0, P0, D0, K0) || !eval2(R, 1.0, P1, D1, K1))
        return false;
    double corr[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    if (on0) {
        const double th = pd->end_cond[0] == -1 ? pd->end_angle[0] / kDegree : 0.0;
        double t[3];
        if (!std::isfinite(th) || !tangential(D0, F0.N, t))
            return false;
        const double b = std::sqrt(dot(D0, D0));
        for (int q = 0; q < 3; ++q)
            corr[3 + q] = (b * (std::cos(th) * t[q] + std::sin(th) * F0.N[q]) - D0[q]) / 3.0;
    }
    if (on1) {
        const double th = pd->end_cond[1] == -1 ? pd->end_angle[1] / kDegree : 0.0;
        double t[3];
        if (!std::isfinite(th) || !tangential(D1, F1.N, t))
            return false;
        const double b = std::sqrt(dot(D1, D1));
        for (int q = 0; q < 3; ++q)
            corr[6 + q] = -(b * (std::cos(th) * t[q] - std::sin(th) * F1.N[q]) - D1[q]) / 3.0;
    }
    if (!add_bezier_correction(R, 3, corr))
        return false;

    const bool g0 = pd->end_cond[0] == 2, g1 = pd->end_cond[1] == 2;
    if (!g0 && !g1)
        return true;
    if (!eval2(R, 0.0, P0, D0, K0) || !eval2(R, 1.0, P1, D1, K1))
        return false;
    double c5[18];
    std::memset(c5, 0, sizeof(c5));
    const as_msf_rail_frame *F[2] = {&F0, &F1};
    const double *D[2] = {D0, D1}, *K[2] = {K0, K1};
    const bool g[2] = {g0, g1};
    for (int side = 0; side < 2; ++side) {
        if (!g[side])
            continue;
        const double *N = F[side]->N;
        double t[3];
        if (!ks_V_unit_eps(D[side], t, 3, KS_tol_mach10))
            return false;
        const double m2 = dot(D[side], D[side]);
        // The normal curvature of the side surface along the profile's
        // tangent; a surface that cannot answer is taken as flat.
        const double sg = side == 0 ? 1.0 : -1.0;
        const double *P = F[side]->P;
        const double PN[3] = {P[0] + N[0], P[1] + N[1], P[2] + N[2]};
        const double PT[3] = {P[0] + sg * t[0], P[1] + sg * t[1], P[2] + sg * t[2]};
        double uv[2] = {F[side]->uv[0], F[side]->uv[1]};
        double kappa = 0.0;
        if (!F[side]->member ||
            as_msf_curva_srf_dir(0, F[side]->member, uv, P, PN, PT, &kappa) != 0 ||
            !std::isfinite(kappa))
            kappa = 0.0;
        double tK[3], tN[3];
        cross(t, K[side], tK);
        cross(t, N, tN);
        const double amount = kappa * m2 - dot(tK, tN);
        for (int q = 0; q < 3; ++q)
            c5[3 * (2 + side) + q] = 0.05 * amount * N[q];
    }
    return add_bezier_correction(R, 5, c5);
}

// The i-th placed profile's first spline.
ks_spline *placed(ks_crvs_list *l, int i)
{
    ks_crvs *c = l->crvs0;
    for (int k = 0; c && k < i; ++k)
        c = c->next;
    return c && c->crv ? c->crv->bs0 : nullptr;
}

bool same_structure(const ks_spline *a, const ks_spline *b)
{
    return a->m == b->m && a->n == b->n && a->dim == b->dim && a->rat == b->rat;
}

} // namespace

extern "C" ks_spline *as_msf_calc_profile_at_u(as_msf_header *hdr, double u,
                                               as_msf_multiSrf_srf **member0,
                                               as_msf_multiSrf_srf **member1, double uv0[2],
                                               double uv1[2])
{
    if (member0)
        *member0 = nullptr;
    if (member1)
        *member1 = nullptr;
    if (!hdr || !hdr->profile || !std::isfinite(u))
        return nullptr;
    as_msf_profile_data *pd = hdr->profile;
    ks_cp_list *st = pd->stations;
    ks_crvs_list *pc = reinterpret_cast<ks_crvs_list *>(pd->prof_crvs);
    if (!st || !pc || ks_id_object(as_ob(st)) != KS_CP_LIST_ID ||
        ks_id_object(as_ob(pc)) != KS_CRVS_LIST_ID || st->dim < 1 || st->n < 1 || st->n != pc->n)
        return nullptr;
    as_msf_rail_frame F0, F1;
    if (!as_msf_get_rail_frame(hdr, 0, u, &F0) || !as_msf_get_rail_frame(hdr, 1, u, &F1))
        return nullptr;

    // The stations around u.
    const int n = st->n;
    int lo = -1;
    double s_lo = 0.0, s_hi = 0.0;
    if (u < st->cp1->P[0] + KS_tol_knot) {
        lo = 0;
        s_lo = st->cp1->P[0];
    } else if (u > st->cpn->P[0] - KS_tol_knot) {
        lo = n - 1;
        s_lo = st->cpn->P[0];
    }
    bool blend = false;
    if (lo < 0) {
        int i = 0;
        for (ks_cpoint *c = st->cp1; c && c->next; c = c->next, ++i)
            if (c->P[0] - KS_tol_knot < u && u < c->next->P[0] + KS_tol_knot) {
                lo = i;
                s_lo = c->P[0];
                s_hi = c->next->P[0];
                blend = true;
                break;
            }
        if (lo < 0)
            return nullptr; // stations out of order
    }

    ks_spline *R = carry(hdr, placed(pc, lo), s_lo, F0, F1);
    if (!R)
        return nullptr;
    ks_spline *law = nullptr;
    if (blend) {
        ks_spline *S = carry(hdr, placed(pc, lo + 1), s_hi, F0, F1);
        law = pd->blend_law;
        if (S && !law) {
            const double t[4] = {0.0, 0.1, 0.9, 1.0}, y[4] = {0.0, 0.0, 1.0, 1.0};
            if (as_msf_bld_bs_fun(0, 4, t, y, &law) != 0)
                law = nullptr;
        }
        const double len = s_hi - s_lo;
        double f = len > 0.0 ? (u - s_lo) / len : 0.0;
        f = f < 0.0 ? 0.0 : (f > 1.0 ? 1.0 : f);
        double g = 0.0;
        bool ok = S && law && same_structure(R, S) && ks_eval1_0(f, as_ob(law), &g) >= 0 &&
                  std::isfinite(g);
        if (ok) {
            ks_cnode *X = R->node0, *Y = S->node0;
            for (; X && Y; X = X->next, Y = Y->next)
                for (int q = 0; q < 3; ++q)
                    X->Pw[q] = (1.0 - g) * X->Pw[q] + g * Y->Pw[q];
            ok = !X && !Y;
            ks_set_flags_bs(R);
        }
        drop(&S);
        if (!ok) {
            if (law != pd->blend_law)
                drop(&law);
            drop(&R);
            return nullptr;
        }
    }
    if (!end_conditions(pd, R, F0, F1)) {
        if (law != pd->blend_law)
            drop(&law);
        drop(&R);
        return nullptr;
    }
    // Made on first use, kept once the profile it served is made.
    if (law && !pd->blend_law)
        pd->blend_law = law;
    if (member0)
        *member0 = F0.end == 0 ? F0.member : nullptr;
    if (member1)
        *member1 = F1.end == 0 ? F1.member : nullptr;
    if (uv0) {
        uv0[0] = F0.uv[0];
        uv0[1] = F0.uv[1];
    }
    if (uv1) {
        uv1[0] = F1.uv[0];
        uv1[1] = F1.uv[1];
    }
    R->next = R->prev = R; // a lone spline
    return R;
}
