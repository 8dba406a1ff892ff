// Normal curvatures, normal derivatives, offset contact directions and end
// extrapolation for the multi-surface fillets.
#include "multi_fillet/common/normal_curvatures.h"

#include <cmath>

#include "eval/surface_normals.h"
#include "multi_fillet/common/surface_access.h"
#include "multi_fillet/common/msf_vectors_internal.h"
#include "numerics/linear_solvers.h"
#include "numerics/vector.h"
#include "core/tolerance.h"
#include "object/parametric/parametric.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"
#include "query/derivatives/surface_directions.h"

namespace {

using msf::as_ob;
using msf::dot;
using msf::cross;

// This sizes the fixed arrays below. bezier3 does not check its degree, so as_msf_eval_bs_as_srf
// has to refuse larger polygons before calling it.
constexpr int kMaxPolygon = 16; // points of a section polygon read here

// Value of the degree-f Bezier of the 3-D polygon P at t (de Casteljau),
// and its first and second t-derivatives (when asked).
void bezier3(const double *P, int f, double t, double *V, double *Vt, double *Vtt)
{
    double W[3 * kMaxPolygon];
    for (int i = 0; i < 3 * (f + 1); ++i)
        W[i] = P[i];
    // The reduction runs in place: j rises, so the point at j + 1 still belongs to the previous
    // level when it is read. The result ends up in the first point of Q.
    const auto reduce = [t](double *Q, int deg) {
        for (int r = deg; r > 0; --r)
            for (int j = 0; j < r; ++j)
                for (int k = 0; k < 3; ++k)
                    Q[3 * j + k] = t * Q[3 * (j + 1) + k] + (1.0 - t) * Q[3 * j + k];
    };
    reduce(W, f);
    for (int k = 0; k < 3; ++k)
        V[k] = W[k];
    // The derivative is itself a Bezier of degree f - 1 whose points are f times the differences
    // of P. W is refilled from P because the reduction has overwritten it.
    if (Vt) {
        if (f < 1) {
            Vt[0] = Vt[1] = Vt[2] = 0.0;
        } else {
            for (int i = 0; i < f; ++i)
                for (int k = 0; k < 3; ++k)
                    W[3 * i + k] = f * (P[3 * (i + 1) + k] - P[3 * i + k]);
            reduce(W, f - 1);
            for (int k = 0; k < 3; ++k)
                Vt[k] = W[k];
        }
    }
    // The second derivative uses second differences in the same way. For f = 2 and one coordinate
    // 0, 1, 4 it is 2 * 1 * (4 - 2 + 0) = 4 at every t.
    if (Vtt) {
        if (f < 2) {
            Vtt[0] = Vtt[1] = Vtt[2] = 0.0;
        } else {
            for (int i = 0; i + 1 < f; ++i)
                for (int k = 0; k < 3; ++k)
                    W[3 * i + k] = f * (f - 1) *
                                   (P[3 * (i + 2) + k] - 2.0 * P[3 * (i + 1) + k] + P[3 * i + k]);
            reduce(W, f - 2);
            for (int k = 0; k < 3; ++k)
                Vtt[k] = W[k];
        }
    }
}

// Position, partials, unit normal and its partials of srf at (u, v), the
// normal negated for sign -1.
int normal_and_derivs(ks_surface *srf, int sign, double u, double v, double *S, double *Su,
                      double *Sv, double *N, double *Nu, double *Nv)
{
    double Suu[3], Suv[3], Svv[3];
    if (!srf || ks_eval2_2(u, v, as_ob(srf), S, Su, Sv, Suu, Suv, Svv) < 0)
        return -1;
    double W[3];
    cross(Su, Sv, W);
    const double e = dot(W, W);
    // e is the squared length of Su x Sv, so the tolerance applies to the square. Parallel or
    // vanishing partials are refused here, before the divisions by f and e.
    if (!(e >= KS_tol_mach10))
        return -1;
    const double f = std::sqrt(e);
    // Wu and Wv are the partials of the unscaled normal Su x Sv by the product rule, which is why
    // the second derivatives are needed.
    double A[3], B[3], Wu[3], Wv[3];
    cross(Suu, Sv, A);
    cross(Su, Suv, B);
    for (int k = 0; k < 3; ++k)
        Wu[k] = A[k] + B[k];
    cross(Suv, Sv, A);
    cross(Su, Svv, B);
    for (int k = 0; k < 3; ++k)
        Wv[k] = A[k] + B[k];
    for (int k = 0; k < 3; ++k)
        N[k] = W[k] / f;
    // Differentiating W / |W| removes the part of Wu along N, leaving Nu perpendicular to N. With
    // W = (0, 0, 2) and Wu = (1, 0, 4), au is 2 and Nu is (0.5, 0, 0).
    const double au = dot(W, Wu) / e, av = dot(W, Wv) / e;
    for (int k = 0; k < 3; ++k) {
        Nu[k] = Wu[k] / f - au * N[k];
        Nv[k] = Wv[k] / f - av * N[k];
    }
    // The normal and its partials turn together so that Nu and Nv stay the derivatives of N. Su
    // and Sv are left alone, so N then points against Su x Sv.
    if (sign == -1)
        for (int k = 0; k < 3; ++k) {
            N[k] = -N[k];
            Nu[k] = -Nu[k];
            Nv[k] = -Nv[k];
        }
    return 0;
}

} // namespace

// The curvature is the second fundamental form over the first, so the length and sense of (du, dv)
// cancel. N must be unit; k is positive where the surface bends towards N. With Su = (2, 0, 0),
// Suu = (0, 0, 2), N = (0, 0, 1) and direction (1, 0), k is 2 / 4 = 0.5, a radius of 2.
extern "C" int as_msf_eval_normal_k(const double N[3], const double Su[3], const double Sv[3],
                                    const double Suu[3], const double Suv[3], const double Svv[3],
                                    double du, double dv, double *k)
{
    const double E = dot(Su, Su), F = dot(Su, Sv), G = dot(Sv, Sv);
    const double I = E * du * du + 2.0 * F * du * dv + G * dv * dv;
    if (!(std::fabs(I) >= KS_tol_mach10))
        return -1;
    const double L = dot(N, Suu), M = dot(N, Suv), Nn = dot(N, Svv);
    *k = (L * du * du + 2.0 * M * du * dv + Nn * dv * dv) / I;
    return 0;
}

extern "C" int as_msf_srf_kN_ortho_rail(ks_surface *srf, double u, double v, const double R[3],
                                        const double W[3], double *k)
{
    double S[3], Su[3], Sv[3], Suu[3], Suv[3], Svv[3];
    if (!srf || !k || ks_eval2_2(u, v, as_ob(srf), S, Su, Sv, Suu, Suv, Svv) < 0)
        return -1;
    double X[3], N[3];
    cross(Su, Sv, X);
    if (!ks_V_unit_eps(X, N, 3, KS_tol_mach10))
        return -1;
    // R serves only to choose the side of the normal, and with it the sign of k; its length does
    // not matter.
    if (dot(N, R) < 0.0)
        for (int i = 0; i < 3; ++i)
            N[i] = -N[i];
    double duv[2];
    int err = 0;
    // W is turned into a parameter direction over Su and Sv. Only its direction counts, because
    // the quotient in as_msf_eval_normal_k cancels the scale.
    ks_set_ssx_pdir(W, Su, Sv, duv, &err);
    if (err != 0)
        return -1;
    return as_msf_eval_normal_k(N, Su, Sv, Suu, Suv, Svv, duv[0], duv[1], k) == 0 ? 0 : -1;
}

// The spline's value at s is a whole section polygon, stored as consecutive 3-D points, and t runs
// along the Bezier of that polygon. Order 0 writes S alone, order 1 adds Ss, St and N, and order 2
// adds the second derivatives.
extern "C" int as_msf_eval_bs_as_srf(ks_spline *bs, double s, double t, int order, double S[3],
                                     double Ss[3], double St[3], double Sss[3], double Sst[3],
                                     double Stt[3], double N[3])
{
    if (order < 0 || order > 2 || !bs || bs->dim < 3 || bs->dim % 3 != 0 ||
        bs->dim > 3 * kMaxPolygon)
        return -1;
    // A spline of dimension 12 carries 4 points, a cubic section.
    const int f = bs->dim / 3 - 1;
    double Y[3 * kMaxPolygon], Y1[3 * kMaxPolygon], Y2[3 * kMaxPolygon];
    int rc;
    if (order == 0)
        rc = ks_eval1_0(s, as_ob(bs), Y);
    else if (order == 1)
        rc = ks_eval1_1(s, as_ob(bs), Y, Y1);
    else
        rc = ks_eval1_2(s, as_ob(bs), Y, Y1, Y2);
    if (rc < 0)
        return -1;
    bezier3(Y, f, t, S, order >= 1 ? St : nullptr, order >= 2 ? Stt : nullptr);
    // The Bernstein weights depend on t alone, so differentiating by s just replaces the polygon
    // by its s-derivative: Y1 gives Ss and, through its t-derivative, Sst, while Y2 gives Sss.
    if (order >= 1) {
        double D[3];
        bezier3(Y1, f, t, Ss, order >= 2 ? D : nullptr, nullptr);
        if (order >= 2) {
            for (int k = 0; k < 3; ++k)
                Sst[k] = D[k];
            bezier3(Y2, f, t, Sss, nullptr, nullptr);
        }
        double X[3];
        cross(Ss, St, X);
        ks_V_unit_eps(X, N, 3, KS_tol_mach10);
    }
    return 0;
}

// The curvature is taken at a border of the section surface, t = 1 for side 1 and t = 0 for any
// other side.
extern "C" int as_msf_bs_as_srf_kN_ortho_rail(ks_spline *bs, double s, int side,
                                              const double R[3], double *k)
{
    double S[3], Ss[3], St[3], Sss[3], Sst[3], Stt[3], N[3];
    if (!k || as_msf_eval_bs_as_srf(bs, s, side == 1 ? 1.0 : 0.0, 2, S, Ss, St, Sss, Sst, Stt,
                                    N) != 0)
        return -1;
    if (dot(N, R) < 0.0)
        for (int i = 0; i < 3; ++i)
            N[i] = -N[i];
    // N x Ss lies in the tangent plane at right angles to the border. Turning N above also turns
    // W, which leaves k unaffected because both forms are quadratic in the direction.
    double W[3], duv[2];
    cross(N, Ss, W);
    int err = 0;
    ks_set_ssx_pdir(W, Ss, St, duv, &err);
    if (err != 0)
        return -1;
    return as_msf_eval_normal_k(N, Ss, St, Sss, Sst, Stt, duv[0], duv[1], k) == 0 ? 0 : -1;
}

extern "C" int as_msf_obj_nrm_eval(const as_msf_multiSrf_srf *node, double u, double v,
                                   double S[3], double Su[3], double Sv[3], double N[3],
                                   double Nu[3], double Nv[3])
{
    ks_surface *srf = nullptr;
    // The sign that comes with the surface goes on to normal_and_derivs, where -1 turns the normal
    // and its partials.
    const int sign = as_msf_get_fsrf(node, nullptr, &srf);
    if (!srf)
        return -1;
    return normal_and_derivs(srf, sign, u, v, S, Su, Sv, N, Nu, Nv);
}

extern "C" int as_msf_set_duv_dV(ks_surface *srfA, int signA, const double uvA[2],
                                 ks_surface *srfB, int signB, const double uvB[2], double c,
                                 double d, const double P[3], const double Q[3], const double R[3],
                                 double duvA[2], double dVA[3], double duvB[2], double dVB[3])
{
    // These defaults remain when an evaluation fails or a solution has no usable length. If only
    // the second surface's system fails, the first surface's results are already in place.
    duvA[0] = duvB[0] = 1.0;
    duvA[1] = duvB[1] = 0.0;
    dVA[0] = dVB[0] = 1.0;
    dVA[1] = dVA[2] = dVB[1] = dVB[2] = 0.0;
    double S[2][3], Su[2][3], Sv[2][3], N[2][3], Nu[2][3], Nv[2][3];
    if (normal_and_derivs(srfA, signA, uvA[0], uvA[1], S[0], Su[0], Sv[0], N[0], Nu[0], Nv[0]) ||
        normal_and_derivs(srfB, signB, uvB[0], uvB[1], S[1], Su[1], Sv[1], N[1], Nu[1], Nv[1]))
        return -1;
    const double nn = dot(N[0], N[1]);
    double *duv[2] = {duvA, duvB}, *dV[2] = {dVA, dVB};
    for (int x = 0; x < 2; ++x) {
        const double *No = N[1 - x];
        double Ou[3], Ov[3], QN[3], PS[3];
        // Ou and Ov are the partials of the offset surface S + c N at fixed c, and PS runs from
        // the offset point to P.
        for (int k = 0; k < 3; ++k) {
            Ou[k] = Su[x][k] + c * Nu[x][k];
            Ov[k] = Sv[x][k] + c * Nv[x][k];
            QN[k] = Q[k] - d * N[x][k];
            PS[k] = P[k] - S[x][k] - c * N[x][k];
        }
        double sol[2];
        // With c changing at rate d, a centre common to both offsets moves by sol[0] Ou + sol[1]
        // Ov + d N. Its component along the other normal No must be d too, hence (1 - nn) d; a
        // constant offset gives 0. The second equation keeps the centre in the plane through P
        // normal to Q, differentiated with Q as the rate of P and R as the rate of Q.
        if (!ks_slv_2x2(sol, dot(Ou, No), dot(Ov, No), (1.0 - nn) * d, dot(Ou, Q), dot(Ov, Q),
                        dot(QN, Q) + dot(PS, R)))
            return -1;
        double w[2];
        if (ks_V_unit_eps(sol, w, 2, KS_tol_mach10)) {
            duv[x][0] = w[0];
            duv[x][1] = w[1];
        }
        // The direction in space uses Su and Sv rather than Ou and Ov: it is the path of the
        // contact point on the surface, not that of the centre.
        double D[3], U[3];
        for (int k = 0; k < 3; ++k)
            D[k] = sol[0] * Su[x][k] + sol[1] * Sv[x][k];
        if (ks_V_unit_eps(D, U, 3, KS_tol_mach10))
            for (int k = 0; k < 3; ++k)
                dV[x][k] = U[k];
    }
    return 0;
}

extern "C" int as_msf_extend_eval(double a, double b, double c, const double P[3],
                                  const double T[3], const double K[3], const double N[3],
                                  double Pout[3], double D1[3], double D2[3], double B[3])
{
    // The point is the second-order Taylor step over c * h, and D1 and D2 are its derivatives by
    // b. For c = 1, h = 2, T = (1, 0, 0) and K = (0, 0.5, 0) the point moves by (2, 1, 0), and D1
    // is (1, 1, 0).
    const double h = b - a;
    for (int k = 0; k < 3; ++k) {
        Pout[k] = P[k] + c * h * T[k] + 0.5 * c * c * h * h * K[k];
        D1[k] = c * T[k] + c * c * h * K[k];
        D2[k] = c * c * K[k];
    }
    // D1 x (N x D1) is the part of N perpendicular to D1, scaled by |D1|^2, so B is N squared up
    // to the new tangent.
    double NxD[3], X[3];
    cross(N, D1, NxD);
    cross(D1, NxD, X);
    if (ks_V_unit_eps(X, B, 3, KS_tol_mach10))
        return 1;
    // When D1 vanishes or is parallel to N there is no such part; N is then copied as given and 0
    // tells the caller.
    for (int k = 0; k < 3; ++k)
        B[k] = N[k];
    return 0;
}

extern "C" int as_msf_curva_srf_dir(int flag, const as_msf_multiSrf_srf *node, double uv[2],
                                    const double A[3], const double B[3], const double E[3],
                                    double *k)
{
    double a[3], b[3], ua[3], ub[3], V[3];
    for (int i = 0; i < 3; ++i) {
        a[i] = B[i] - A[i];
        b[i] = E[i] - A[i];
    }
    ks_V_unit_eps(a, ua, 3, KS_tol_mach10);
    ks_V_unit_eps(b, ub, 3, KS_tol_mach10);
    // V is normal to the plane through A, B and E; exchanging B and E reverses it.
    cross(ua, ub, V);
    ks_surface *srf = nullptr;
    const int sign = as_msf_get_fsrf(node, nullptr, &srf);
    if (!srf)
        return 1;
    // The two reversals cancel: a set flag with a negative sign leaves reverse at 0, while either
    // one alone sets it to 1.
    const int reverse = (flag != 0) != (sign < 0) ? 1 : 0;
    int err = 0;
    ks_curva_srf_ns(uv, V, reverse, 0, srf, k, &err);
    return err;
}
