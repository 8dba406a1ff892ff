#include "mapping/pullback/point_pullback.h"

#include <cmath>

#include "mapping/closest/surface_closest_point_map.h"
#include "numerics/vector.h"
#include "core/tolerance.h"
#include "object/parametric/parametric.h"
#include "eval/compact/compact_eval.h"
#include "query/surface_closest/surface_closest_point.h"

namespace {

inline double dot3(const double *a, const double *b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

inline bool finite3(const double *a)
{
    return std::isfinite(a[0]) && std::isfinite(a[1]) && std::isfinite(a[2]);
}

// Length of a 3-vector without overflow or underflow in the squares.
double len3(const double *a)
{
    const double s = std::fmax(std::fabs(a[0]), std::fmax(std::fabs(a[1]), std::fabs(a[2])));
    if (s == 0.0 || !std::isfinite(s))
        return s;
    const double x = a[0] / s, y = a[1] / s, z = a[2] / s;
    return s * std::sqrt(x * x + y * y + z * z);
}

// The default searches of the pullback record.
int default_uv_clspt(rma_pullback_rec *rec, const double *P, double uv[2])
{
    double scratch[5];
    return ks_cls_pt_srf_uv(rec->srf, P, &uv[0], &uv[1], scratch, -1.0);
}

int default_xyz_clspt(rma_pullback_rec *rec, const double *P, double uv[2])
{
    int err = 0;
    return ks_cls_pt_srf(rec->srf, P, uv, &err);
}

// A closest-point record whose searches forward to the pullback record's,
// with the pullback record as their first argument.
struct forward_rec {
    rma_clspt_srf_rec base;
    rma_pullback_rec *pb;
};

int forward_uv(rma_clspt_srf_rec *r, const double *P, double uv[2])
{
    rma_pullback_rec *pb = reinterpret_cast<forward_rec *>(r)->pb;
    return pb->uv_clspt ? pb->uv_clspt(pb, P, uv) : 0;
}

int forward_xyz(rma_clspt_srf_rec *r, const double *P, double uv[2])
{
    rma_pullback_rec *pb = reinterpret_cast<forward_rec *>(r)->pb;
    return pb->xyz_clspt ? pb->xyz_clspt(pb, P, uv) : 0;
}

int pole_code(const ks_surface *srf, double u, double v, double umin, double vmin, double umax,
              double vmax)
{
    const int pu = srf->poleu, pv = srf->polev;
    const double tol = KS_tol_knot;
    if ((pu == 1 || pu == 3) && std::fabs(u - umin) <= tol)
        return 1;
    if ((pv == 2 || pv == 3) && std::fabs(v - vmax) <= tol)
        return 2;
    if ((pu == 2 || pu == 3) && std::fabs(u - umax) <= tol)
        return 3;
    if ((pv == 1 || pv == 3) && std::fabs(v - vmin) <= tol)
        return 4;
    return 0;
}

// The one-sided limits of a side type evaluated as on an open surface.  The
// evaluator wraps a from-below limit at the domain minimum of a closed
// direction to the far end of the domain; an open surface has no patch
// before its first, so the limit there is the one from above.  Choosing that
// quadrant here gives the open-surface answer without touching the
// surface's form flags, which therefore stay as stored whatever happens
// during the evaluation.
int open_quadrant(const ks_surface *srf, int side, double u, double v, double umin, double vmin,
                  double umax, double vmax)
{
    bool below_u = side == 2 || side == 3;
    bool below_v = side == 3 || side == 4;
    if (below_u && srf->formu > 0 && std::fabs(u - umin) < (umax - umin) * KS_tol_knot)
        below_u = false;
    if (below_v && srf->formv > 0 && std::fabs(v - vmin) < (vmax - vmin) * KS_tol_knot)
        below_v = false;
    if (below_u)
        return below_v ? 3 : 2;
    return below_v ? 4 : 1;
}

} // namespace

extern "C" int ks_vector_decompose3(const double *A, const double *B, const double *V, double *a,
                                    double *b)
{
    double C[3];
    ks_V_AxB(A, B, C);
    bool degenerate = dot3(C, C) < KS_tol_mach;
    double x[3] = {0.0, 0.0, 0.0};
    if (!degenerate) {
        // Columns A, B, A x B; unknowns a, b, c.
        double M[3][4];
        for (int i = 0; i < 3; ++i) {
            M[i][0] = A[i];
            M[i][1] = B[i];
            M[i][2] = C[i];
            M[i][3] = V[i];
        }
        for (int k = 0; k < 3 && !degenerate; ++k) {
            int p = k;
            for (int i = k + 1; i < 3; ++i)
                if (std::fabs(M[i][k]) > std::fabs(M[p][k]))
                    p = i;
            if (!(std::fabs(M[p][k]) >= KS_tol_machsqrt)) {
                degenerate = true;
                break;
            }
            if (p != k)
                for (int j = 0; j < 4; ++j) {
                    const double t = M[k][j];
                    M[k][j] = M[p][j];
                    M[p][j] = t;
                }
            for (int i = k + 1; i < 3; ++i) {
                const double f = M[i][k] / M[k][k];
                for (int j = k; j < 4; ++j)
                    M[i][j] -= f * M[k][j];
            }
        }
        if (!degenerate)
            for (int k = 2; k >= 0; --k) {
                double s = M[k][3];
                for (int j = k + 1; j < 3; ++j)
                    s -= M[k][j] * x[j];
                x[k] = s / M[k][k];
            }
    }
    if (degenerate) {
        const double va = dot3(V, A), vb = dot3(V, B);
        if (std::fabs(va) >= std::fabs(vb)) {
            *a = va;
            *b = 0.0;
        } else {
            *a = 0.0;
            *b = vb;
        }
        return 1;
    }
    *a = x[0];
    *b = x[1];
    return 0;
}

extern "C" int rma_eval_Jacobian(double E, double F, double G, double *det)
{
    const double d = E * G - F * F;
    if (det)
        *det = d;
    if (E <= KS_tol_mach * G || G <= KS_tol_mach * E ||
        std::fabs(d) <= std::fmax(F * F, E * G) * KS_tol_machsqrt)
        return 1;
    return 0;
}

extern "C" int rma_eval_normal(int side, const double *Su, const double *Sv, const double *Suu,
                               const double *Suv, const double *Svv, double N[3])
{
    const int jac = rma_eval_Jacobian(dot3(Su, Su), dot3(Su, Sv), dot3(Sv, Sv), nullptr);
    int r = 0;
    if (jac == 0) {
        ks_V_AxB(Su, Sv, N);
    } else {
        // The derivative of Su x Sv along the side type's diagonal (h, l).
        double h = 1.0, l = 1.0;
        if (side == 2)
            h = -1.0;
        else if (side == 3)
            h = l = -1.0;
        else if (side == 4)
            l = -1.0;
        double X[3], Y[3], a[3], b[3];
        for (int i = 0; i < 3; ++i) {
            X[i] = h * Suu[i] + l * Suv[i];
            Y[i] = h * Suv[i] + l * Svv[i];
        }
        ks_V_AxB(X, Sv, a);
        ks_V_AxB(Su, Y, b);
        for (int i = 0; i < 3; ++i)
            N[i] = a[i] + b[i];
        r = 1;
    }
    const double m = len3(N);
    if (!(m > 0.0) || !std::isfinite(m)) {
        N[0] = N[1] = N[2] = 0.0;
        return -1;
    }
    for (int i = 0; i < 3; ++i)
        N[i] /= m;
    return r;
}

extern "C" int rma_eval_normal_partials(const double *Su, const double *Sv, const double *Suu,
                                        const double *Suv, const double *Svv, double Nu[3],
                                        double Nv[3])
{
    double n[3];
    ks_V_AxB(Su, Sv, n);
    const double m = len3(n);
    if (rma_eval_Jacobian(dot3(Su, Su), dot3(Su, Sv), dot3(Sv, Sv), nullptr) != 0 ||
        !(m > 0.0) || !std::isfinite(m)) {
        Nu[0] = Nu[1] = Nu[2] = 0.0;
        Nv[0] = Nv[1] = Nv[2] = 0.0;
        return -1;
    }
    for (int i = 0; i < 3; ++i)
        n[i] /= m;
    double a[3], b[3], nu[3], nv[3];
    ks_V_AxB(Suu, Sv, a);
    ks_V_AxB(Su, Suv, b);
    for (int i = 0; i < 3; ++i)
        nu[i] = a[i] + b[i];
    ks_V_AxB(Suv, Sv, a);
    ks_V_AxB(Su, Svv, b);
    for (int i = 0; i < 3; ++i)
        nv[i] = a[i] + b[i];
    const double pu = dot3(nu, n), pv = dot3(nv, n);
    for (int i = 0; i < 3; ++i) {
        Nu[i] = (nu[i] - pu * n[i]) / m;
        Nv[i] = (nv[i] - pv * n[i]) / m;
    }
    return 0;
}

extern "C" int rma_pullback_offset_T(const double *T, double d, const double *Su,
                                     const double *Sv, const double *Suu, const double *Suv,
                                     const double *Svv, double duv[2])
{
    if (!T || !Su || !Sv || !duv || !finite3(T) || !finite3(Su) || !finite3(Sv) ||
        !std::isfinite(d))
        return -1;
    bool inexact = false;
    double A[3], B[3];
    for (int i = 0; i < 3; ++i) {
        A[i] = Su[i];
        B[i] = Sv[i];
    }
    if (d != 0.0) {
        double Nu[3], Nv[3];
        if (Suu && Suv && Svv && finite3(Suu) && finite3(Suv) && finite3(Svv) &&
            rma_eval_normal_partials(Su, Sv, Suu, Suv, Svv, Nu, Nv) == 0) {
            for (int i = 0; i < 3; ++i) {
                A[i] += d * Nu[i];
                B[i] += d * Nv[i];
            }
        } else {
            inexact = true;
        }
    }
    double du = 0.0, dv = 0.0;
    if (ks_vector_decompose3(A, B, T, &du, &dv) != 0)
        inexact = true;
    const double s = std::fmax(std::fabs(du), std::fabs(dv));
    if (!(s > 0.0) || !std::isfinite(s))
        return -1;
    const double m = s * std::sqrt((du / s) * (du / s) + (dv / s) * (dv / s));
    duv[0] = du / m;
    duv[1] = dv / m;
    if (m < 1e-10)
        return -2;
    return inexact ? 1 : 0;
}

extern "C" void rma_pullback_record_init(rma_pullback_rec *rec, ks_surface *srf)
{
    if (!rec)
        return;
    rec->srf = srf;
    rec->crv = nullptr;
    rec->tol = KS_tol_dist;
    rec->uv_clspt = default_uv_clspt;
    rec->xyz_clspt = default_xyz_clspt;
    rec->umin = rec->vmin = rec->umax = rec->vmax = 0.0;
    double dom[4];
    if (srf && ks_domain(srf, dom) == 0) {
        rec->umin = dom[0];
        rec->vmin = dom[1];
        rec->umax = dom[2];
        rec->vmax = dom[3];
    }
}

extern "C" int rma_pullback_P_and_T(const double *P, const double *T, ks_surface *srf, int guess,
                                    double uv[2], double duv[2])
{
    if (!srf)
        return -1;
    rma_pullback_rec rec;
    rma_pullback_record_init(&rec, srf);
    return rma_pullback_P_and_T_guts(&rec, P, T, guess, uv, duv);
}

extern "C" int rma_pullback_P_and_T_guts(rma_pullback_rec *rec, const double *P, const double *T,
                                         int guess, double uv[2], double duv[2])
{
    if (!rec || !rec->srf || !P || !T || !uv || !duv || !finite3(P) || !finite3(T))
        return -1;
    ks_surface *const srf = rec->srf;
    if (ks_id_object(srf) != KS_SURFACE_ID)
        return -1;
    const double umin = rec->umin, vmin = rec->vmin, umax = rec->umax, vmax = rec->vmax;

    // 1. The point's parameters.
    int pole = 0;
    if (guess < 0) {
        if (!std::isfinite(uv[0]) || !std::isfinite(uv[1]))
            return -1;
        pole = pole_code(srf, uv[0], uv[1], umin, vmin, umax, vmax);
    } else {
        // The closest-point search sets the forms of the surface it is given
        // to open while its local search runs.  It is given a copy of the
        // surface record, which it only reads (domain, forms, poles) and
        // whose forms it may change; the searches themselves receive the
        // pullback record and the caller's surface, whose forms are never
        // touched, so a search that does not return normally leaves them
        // as stored.  The default searches clamp to the domain and do not
        // consult the forms.
        ks_surface shadow = *srf;
        forward_rec fr;
        fr.base.uv_clspt = forward_uv;
        fr.base.xyz_clspt = forward_xyz;
        fr.base.srf = &shadow;
        fr.pb = rec;
        const int r = rma_clspt_srf_guts(&fr.base, P, guess, uv);
        if (r < 0)
            return -1;
        pole = r;
    }
    const double u = uv[0], v = uv[1];

    // 2. The direction, from the one-sided limits of each side type in turn
    // until one gives it.
    const bool outside = u < umin - KS_tol_knot * (umax - umin) ||
                         u > umax + KS_tol_knot * (umax - umin) ||
                         v < vmin - KS_tol_knot * (vmax - vmin) ||
                         v > vmax + KS_tol_knot * (vmax - vmin);
    int dir = -1;
    for (int side = 1; side <= 4; ++side) {
        double S[18];
        double *out[6] = {S, S + 3, S + 6, S + 9, S + 12, S + 15};
        const int q = open_quadrant(srf, side, u, v, umin, vmin, umax, vmax);
        const int e = ks_eval2_n(u, v, srf, q, 2, out);
        if (e < 0)
            return -2;
        double N[3];
        if (rma_eval_normal(side, out[1], out[2], out[3], out[4], out[5], N) < 0)
            N[0] = N[1] = N[2] = 0.0;
        const double d = (P[0] - S[0]) * N[0] + (P[1] - S[1]) * N[1] + (P[2] - S[2]) * N[2];
        dir = rma_pullback_offset_T(T, d, out[1], out[2], out[3], out[4], out[5], duv);
        // Beyond the domain every side type extrapolates the same patch.
        if (dir >= 0 || outside)
            break;
    }

    // 3. The result.
    if (dir == -1)
        return -3;
    if (pole != 0)
        return pole;
    return dir == 1 ? 5 : 0;
}
