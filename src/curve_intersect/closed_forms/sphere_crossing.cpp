#include "curve_intersect/closed_forms/sphere_crossing.h"

#include <cmath>

#include "curve_intersect/closed_forms/closed_form_crossings.h"
#include "curve_intersect/closed_forms/distance_polynomials.h"
#include "eval/power_basis_poly.h"
#include "numerics/roots.h"
#include "core/tolerance.h"

namespace {

constexpr int kMaxDeg = 32;

double abs_sum(const double *c, int deg)
{
    double s = 0.0;
    for (int i = 0; i <= deg; ++i)
        s += std::fabs(c[i]);
    return s;
}

} // namespace

int ks_x_Bez_isph_eps(ks_spline *bez, const double *O, double r, double *a, int *na, double *b,
                      int *nb)
{
    if (na)
        *na = 0;
    if (nb)
        *nb = 0;
    if (!bez || !O || !a || !na || !b || !nb || !std::isfinite(r))
        return -1;
    const int m = bez->m, d = bez->dim;
    if (m < 1 || m > kMaxDeg || d < 1 || d > 3 || !bez->node0 || !bez->noden ||
        !bez->node0->t || !bez->noden->t)
        return -1;
    for (int i = 0; i < d; ++i)
        if (!std::isfinite(O[i]))
            return -1;
    const double t0 = *bez->node0->t, t1 = *bez->noden->t;
    if (!std::isfinite(t0) || !std::isfinite(t1) || !(t1 > t0))
        return -1;

    // Power form of Q = w (P - O) and of the weight w.
    double Y[3][kMaxDeg + 1], W[kMaxDeg + 1];
    const ks_cnode *nd = bez->node0;
    for (int i = 0; i <= m; ++i, nd = nd->next) {
        if (!nd || !nd->Pw)
            return -1;
        const double w = bez->rat ? nd->Pw[d] : 1.0;
        if (!std::isfinite(w) || w == 0.0)
            return -1;
        W[i] = w;
        for (int k = 0; k < d; ++k) {
            const double x = bez->rat == 1 ? nd->Pw[k] * w : nd->Pw[k];
            const double y = x - w * O[k];
            if (!std::isfinite(y))
                return -1;
            Y[k][i] = y;
        }
    }
    for (int k = 0; k < d; ++k)
        ks_get_pow_Bez(Y[k], m);
    ks_get_pow_Bez(W, m);

    // F = |Q|^2 - r^2 w^2 (degree 2m): zero where the curve meets the sphere.
    double F[2 * kMaxDeg + 1], QQ[2 * kMaxDeg + 1] = {0.0}, tmp[3 * kMaxDeg + 1], W2[2 * kMaxDeg + 1];
    int deg = -1;
    for (int k = 0; k < d; ++k) {
        ks_pow_PQ(Y[k], m, Y[k], m, tmp, &deg);
        for (int i = 0; i <= 2 * m; ++i)
            QQ[i] += tmp[i];
    }
    ks_pow_PQ(W, m, W, m, W2, &deg);
    for (int i = 0; i <= 2 * m; ++i)
        F[i] = QQ[i] - r * r * W2[i];

    // G = F' w - 2 F w' (degree 3m - 1; F' alone, degree 2m - 1, for a
    // polynomial span): (F / w^2)' times w^3, zero where |c(t) - O| is
    // extremal.  It is F' w^2 - F (w^2)' divided by the weight, which has
    // no zero on the span.
    double G[3 * kMaxDeg], dF[2 * kMaxDeg], dW[kMaxDeg + 1];
    int degG = 2 * m - 1, dd = -1;
    ks_pow_der(F, 2 * m, dF, &dd);
    if (bez->rat) {
        double t1v[3 * kMaxDeg], t2v[3 * kMaxDeg];
        int d1 = -1, d2 = -1, dw = -1;
        ks_pow_PQ(dF, 2 * m - 1, W, m, t1v, &d1);
        ks_pow_der(W, m, dW, &dw);
        ks_pow_PQ(F, 2 * m, dW, dw, t2v, &d2);
        degG = 3 * m - 1;
        for (int i = 0; i <= degG; ++i)
            G[i] = t1v[i] - 2.0 * t2v[i];
    } else {
        for (int i = 0; i <= degG; ++i)
            G[i] = dF[i];
    }

    const double sF = abs_sum(F, 2 * m), sG = abs_sum(G, degG), sQ = abs_sum(QQ, 2 * m);
    if (!std::isfinite(sF) || !std::isfinite(sG) || !std::isfinite(sQ))
        return -1;
    // F is a difference of squared lengths, about 2 r times the distance to
    // the sphere (the squared distance itself for r = 0), and G moves |Q|^2
    // by about 2 |Q| times a change of |Q|: each counts as zero only when
    // the distance it stands for is within the tolerance everywhere, never
    // more loosely than the plain tolerance.  An absolute bound alone takes a
    // span a small fraction of a unit long, whose coefficients are of that
    // order squared, for one lying on the sphere (or on the point).
    const double ar = std::fabs(r);
    const double zeroF = std::fmin(KS_tol_dist, KS_tol_dist * (2.0 * ar + KS_tol_dist));
    const double zeroG = std::fmin(KS_tol_dist, KS_tol_dist * (2.0 * std::sqrt(sQ) + KS_tol_dist));
    if (sF <= zeroF) {
        *na = -1;
    } else {
        int n = ks_ply_zero(F, 2 * m, 0.0, 1, 1.0, 1, a);
        if (n < 0)
            return -1;
        ks_ply_zero_corr_x(bez, F, 2 * m, 0.0, 1.0, a, &n);
        *na = n;
    }
    if (sG <= zeroG) {
        *nb = -1;
    } else {
        int n = ks_ply_zero(G, degG, 0.0, 1, 1.0, 1, b);
        if (n < 0) {
            *na = 0;
            return -1;
        }
        ks_ply_zero_corr_x(bez, G, degG, 0.0, 1.0, b, &n);
        *nb = n;
    }
    return 0;
}

int ks_x_Bez_isph(const ks_spline *bz, const double *Z, double r, double *roots)
{
    if (!bz || !Z || !roots || !std::isfinite(r))
        return -2;
    const int m = bz->m, d = bz->dim;
    if (m < 0 || m > kMaxDeg || d < 1 || d > 3 || !bz->node0 || !bz->noden || !bz->node0->t ||
        !bz->noden->t)
        return -2;
    const double a = *bz->node0->t, b = *bz->noden->t;
    if (!std::isfinite(a) || !std::isfinite(b))
        return -2;
    for (int k = 0; k < d; ++k)
        if (!std::isfinite(Z[k]))
            return -2;
    // Homogeneous coordinates relative to Z, X_k = w (P_k - Z_k), and the
    // weights, each turned into power basis.
    double X[3][kMaxDeg + 1], W[kMaxDeg + 1];
    const ks_cnode *nd = bz->node0;
    for (int i = 0; i <= m; ++i, nd = nd->next) {
        if (!nd || !nd->Pw)
            return -2;
        const double w = bz->rat ? nd->Pw[d] : 1.0;
        if (!std::isfinite(w) || w == 0.0)
            return -2;
        W[i] = w;
        for (int k = 0; k < d; ++k) {
            const double x = bz->rat == -1 ? nd->Pw[k] : nd->Pw[k] * w;
            if (!std::isfinite(x))
                return -2;
            X[k][i] = x - w * Z[k];
        }
    }
    for (int k = 0; k < d; ++k)
        ks_get_pow_Bez(X[k], m);
    ks_get_pow_Bez(W, m);
    double F[2 * kMaxDeg + 1], sq[2 * kMaxDeg + 1];
    int deg = -1;
    ks_pow_PQ(W, m, W, m, F, &deg);
    for (int i = 0; i <= 2 * m; ++i)
        F[i] *= -r * r;
    for (int k = 0; k < d; ++k) {
        ks_pow_PQ(X[k], m, X[k], m, sq, &deg);
        for (int i = 0; i <= 2 * m; ++i)
            F[i] += sq[i];
    }
    deg = 2 * m;
    double sum = 0.0;
    for (int i = 0; i <= deg; ++i)
        sum += std::fabs(F[i]);
    if (!std::isfinite(sum))
        return -2;
    if (sum <= KS_tol_dist)
        return -1;
    double u[2 * kMaxDeg + 2];
    int n = ks_ply_zero(F, deg, 0.0, 1, 1.0, 1, u);
    if (n < 0)
        return -2;
    ks_ply_zero_corr_x(bz, F, deg, 0.0, 1.0, u, &n);
    for (int i = 0; i < n; ++i)
        roots[i] = u[i];
    return n;
}
