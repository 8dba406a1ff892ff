/*
 * Finds where a Bezier span meets a sphere and, in one of the two entry points, where its distance
 * from the centre is extremal. The curve is taken relative to the centre in homogeneous form,
 * which turns each question into the zeros of one polynomial. ks_x_Bez_isph_eps stays in the
 * Bezier basis through bez_mul and solves on the curve's own range. ks_x_Bez_isph converts to the
 * power basis, solves on [0, 1] and maps the roots back. The two use different codes for failure
 * and for a curve lying on the sphere.
 */
#include "curve_intersect/sphere_crossing.h"

#include <cmath>

#include "curve_intersect/closed_form_crossings.h"
#include "numerics/power_basis_poly.h"
#include "numerics/roots.h"
#include "object/core/tolerance.h"

namespace {

constexpr int kMaxDeg = 32;

double binom(int n, int k)
{
    // Each step holds the whole number C(n - k + i, i), so the division leaves no remainder:
    // binom(4, 2) runs through 1, 3, 6.
    double c = 1.0;
    for (int i = 1; i <= k; ++i)
        c = c * (n - k + i) / i;
    return c;
}

// Product of two Bezier polynomials of degrees p and q on one range.
void bez_mul(const double *a, int p, const double *b, int q, double *out)
{
    // The limits lo and hi keep i within 0..p and k - i within 0..q. Two linear factors give
    // out[1] = (a0 b1 + a1 b0) / 2. The output must not overlap an input, because later
    // coefficients read the inputs again.
    for (int k = 0; k <= p + q; ++k) {
        double s = 0.0;
        const int lo = k - q > 0 ? k - q : 0;
        const int hi = k < p ? k : p;
        for (int i = lo; i <= hi; ++i)
            s += binom(p, i) * binom(q, k - i) * a[i] * b[k - i];
        out[k] = s / binom(p + q, k);
    }
}

bool all_zero(const double *c, int n)
{
    for (int i = 0; i < n; ++i)
        if (c[i] != 0.0)
            return false;
    return true;
}

} // namespace

// Returns 0 with the sphere parameters in a and the extremal ones in b, or -1 with the supplied
// counts at 0. A count of -1 beside a return of 0 means that polynomial vanished identically, so
// its array was not filled.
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
    if (m < 1 || m > kMaxDeg || d < 1 || d > 3 || !bez->node0 || !bez->noden)
        return -1;
    for (int i = 0; i < d; ++i)
        if (!std::isfinite(O[i]))
            return -1;
    const double t0 = *bez->node0->t, t1 = *bez->noden->t;
    if (!std::isfinite(t0) || !std::isfinite(t1) || !(t1 > t0))
        return -1;

    // Homogeneous coordinates relative to O: Y_i = w_i (P_i - O).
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
            // A rat of -1 marks coordinates stored already multiplied by the weight, so they are
            // divided first; the subtraction of O needs plain coordinates.
            const double x = bez->rat == -1 ? nd->Pw[k] / w : nd->Pw[k];
            if (!std::isfinite(x))
                return -1;
            Y[k][i] = w * (x - O[k]);
        }
    }

    // f = Y.Y - r^2 w^2 (degree 2m): zero where the curve meets the sphere.
    double f[2 * kMaxDeg + 1], tmp[3 * kMaxDeg + 1];
    bez_mul(W, m, W, m, f);
    for (int k = 0; k <= 2 * m; ++k)
        f[k] *= -r * r;
    double yy[2 * kMaxDeg + 1] = {0};
    for (int c = 0; c < d; ++c) {
        bez_mul(Y[c], m, Y[c], m, tmp);
        for (int k = 0; k <= 2 * m; ++k)
            yy[k] += tmp[k];
    }
    for (int k = 0; k <= 2 * m; ++k)
        f[k] += yy[k];

    // g = w (Y.Y') - w' (Y.Y) (degree 3m - 1; Y.Y' alone, degree 2m - 1,
    // for a polynomial span): zero where |c(t) - O| is extremal.
    double dY[3][kMaxDeg], dW[kMaxDeg];
    // The derivative of a degree m Bezier polynomial has the control values m (c[i + 1] - c[i]),
    // taken here per unit of [0, 1]; the missing range factor does not move any zero.
    for (int i = 0; i < m; ++i) {
        dW[i] = m * (W[i + 1] - W[i]);
        for (int c = 0; c < d; ++c)
            dY[c][i] = m * (Y[c][i + 1] - Y[c][i]);
    }
    double yd[2 * kMaxDeg] = {0};
    for (int c = 0; c < d; ++c) {
        bez_mul(Y[c], m, dY[c], m - 1, tmp);
        for (int k = 0; k <= 2 * m - 1; ++k)
            yd[k] += tmp[k];
    }
    double g[3 * kMaxDeg];
    int gdeg = 2 * m - 1;
    // The squared distance is Y.Y / w^2, whose derivative is 2 (w Y.Y' - w' Y.Y) / w^3. The factor
    // 2 / w^3 is dropped, and with constant weight 1 the second term vanishes too.
    if (bez->rat) {
        gdeg = 3 * m - 1;
        bez_mul(W, m, yd, 2 * m - 1, g);
        bez_mul(dW, m - 1, yy, 2 * m, tmp);
        for (int k = 0; k <= gdeg; ++k)
            g[k] -= tmp[k];
    } else {
        for (int k = 0; k <= gdeg; ++k)
            g[k] = yd[k];
    }

    if (all_zero(f, 2 * m + 1)) {
        *na = -1;
    } else {
        const int n = ks_Bez_zero(f, 2 * m, t0, 1, t1, 1, a);
        if (n < 0)
            return -1;
        *na = n;
    }
    if (all_zero(g, gdeg + 1)) {
        *nb = -1;
    } else {
        const int n = ks_Bez_zero(g, gdeg, t0, 1, t1, 1, b);
        if (n < 0) {
            *na = 0;
            // The first solve has already set *na, so it is cleared above to keep a failed call
            // from offering half a result.
            return -1;
        }
        *nb = n;
    }
    return 0;
}

// Returns the number of parameters written to roots, -1 when the polynomial is negligible and the
// curve counts as lying on the sphere, or -2 on bad input or a failed solve.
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
    // ks_pow_PQ wrote its own degree here; F is summed over 2m + 1 coefficients, so the full
    // degree is restored.
    deg = 2 * m;
    double sum = 0.0;
    for (int i = 0; i <= deg; ++i)
        sum += std::fabs(F[i]);
    if (!std::isfinite(sum))
        return -2;
    if (sum <= KS_tol_dist)
        return -1;
    double u[2 * kMaxDeg + 2];
    const int n = ks_ply_zero(F, deg, 0.0, 1, 1.0, 1, u);
    if (n < 0)
        return -2;
    int count = 0;
    for (int i = 0; i < n; ++i) {
        // A root sitting exactly on an end of [0, 1] is kept only if ks_q_ply_zero confirms it.
        if ((u[i] == 0.0 || u[i] == 1.0) && !ks_q_ply_zero(F, deg, u[i]))
            continue;
        // On a range from 2 to 4, u = 0.25 becomes 0.75 * 2 + 0.25 * 4 = 2.5.
        roots[count++] = (1.0 - u[i]) * a + u[i] * b;
    }
    return count;
}
