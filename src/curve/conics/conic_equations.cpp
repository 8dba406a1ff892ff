// Implicit conic equations: coefficients from geometry, geometry from
// coefficients, and arcs of implicitly given conics.
#include "curve/conics/conic_equations.h"

#include <cmath>

#include "curve/conics/circular_arcs.h"
#include "curve/conics/conic_arcs.h"
#include "curve/conics/conic_span.h"
#include "curve/conics/lines_circles.h"
#include "core/tolerance.h"

namespace {

const double kTwoPi = 6.283185307179586;

bool finite_n(const double *v, int n)
{
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(v[i]))
            return false;
    return true;
}

double len_n(const double *v, int n)
{
    double s = 0.0;
    for (int i = 0; i < n; ++i)
        s += v[i] * v[i];
    return std::sqrt(s);
}

void set6(double *a, double *b, double *c, double *d, double *e, double *f, const double *k)
{
    *a = k[0];
    *b = k[1];
    *c = k[2];
    *d = k[3];
    *e = k[4];
    *f = k[5];
}

// Writes the x-y pair v into out with dim coordinates (third one 0).
void put2(const double v0, const double v1, int dim, double *out)
{
    out[0] = v0;
    out[1] = v1;
    if (dim == 3)
        out[2] = 0.0;
}

// The classification of ks_coef_type; open is +1 when a parabola opens
// towards +Q1, -1 when it opens towards -Q1 (left at +1 for other kinds).
int classify(const double k[6], int dim, double *Z, double *Q1, double *s1, double *Q2,
             double *s2, int *open)
{
    *open = 1;
    if ((dim != 2 && dim != 3) || !finite_n(k, 6))
        return 0;
    const double a = k[0], b = k[1], c = k[2], d = k[3], e = k[4], f = k[5];
    const double tm = KS_tol_mach;
    // The rotated quadratic coefficients carry rounding errors of a few
    // units in the last place of the largest of a, b, c: below this they
    // count as vanishing, or a rotated parabola would pass for an ellipse or
    // hyperbola with enormous axes.
    const double mq = std::fmax(std::fabs(a), std::fmax(std::fabs(b), std::fabs(c)));
    const double tq = std::fmax(tm, KS_tol_mach10 * mq);

    // Rotation (R, Q) that removes the x y term.
    double R[2] = {1.0, 0.0}, Q[2] = {0.0, 1.0};
    double ap = a, cp = c, dp = d, ep = e;
    if (std::fabs(b) >= tm) {
        const double o = std::sqrt((a - c) * (a - c) + b * b);
        double u, tau;
        if (o < KS_tol_dist2) {
            u = 1.0;
            tau = 0.0;
        } else {
            u = std::fabs(b / o);
            tau = b > 0.0 ? (a - c) / o : (c - a) / o;
        }
        const double v = (1.0 - tau) / 2.0;
        const double sn = std::sqrt(v), cs = std::sqrt(1.0 - v);
        R[0] = cs;
        R[1] = sn;
        Q[0] = -sn;
        Q[1] = cs;
        ap = u * b / 2.0 + (1.0 - v) * a + v * c;
        cp = a + c - ap;
        dp = cs * d + sn * e;
        ep = cs * e - sn * d;
    }

    if (std::fabs(ap) > tq && std::fabs(cp) > tq) {
        // Central conic.
        const double kk = f - dp * dp / (4.0 * ap) - ep * ep / (4.0 * cp);
        const double v = -kk / ap, u = -kk / cp;
        if (!(v > tm) && !(u > tm))
            return 0;
        const double xi = -dp / (2.0 * ap), eta = -ep / (2.0 * cp);
        put2(xi * R[0] + eta * Q[0], xi * R[1] + eta * Q[1], dim, Z);
        const double sv = v < 0.0 ? -std::sqrt(-v) : std::sqrt(v);
        const double su = u < 0.0 ? -std::sqrt(-u) : std::sqrt(u);
        if (std::fabs(sv - su) < KS_tol_dist) {
            *s1 = std::sqrt((d * d + e * e - 4.0 * ap * f) / (4.0 * ap * ap));
            *s2 = *s1;
            put2(R[0], R[1], dim, Q1);
            put2(Q[0], Q[1], dim, Q2);
            return 3;
        }
        if (v > u) {
            put2(R[0], R[1], dim, Q1);
            *s1 = std::sqrt(std::fabs(v));
            put2(Q[0], Q[1], dim, Q2);
            *s2 = std::sqrt(std::fabs(u));
        } else {
            put2(Q[0], Q[1], dim, Q1);
            *s1 = std::sqrt(std::fabs(u));
            put2(R[0], R[1], dim, Q2);
            *s2 = std::sqrt(std::fabs(v));
        }
        return u * v > 0.0 ? 4 : 5;
    }
    if (std::fabs(ap) > tq) {
        // a' xi^2 + d' xi + e' eta + f = 0: axis along Q.
        if (std::fabs(ep) <= tm)
            return 0;
        const double xi = -dp / (2.0 * ap), eta = (dp * dp / (4.0 * ap) - f) / ep;
        put2(xi * R[0] + eta * Q[0], xi * R[1] + eta * Q[1], dim, Z);
        *s1 = std::fabs(ep / (4.0 * ap));
        put2(Q[0], Q[1], dim, Q1);
        put2(R[0], R[1], dim, Q2);
        // eta - eta0 = -(a'/e') (xi - xi0)^2.
        *open = ap * ep < 0.0 ? 1 : -1;
        return 2;
    }
    if (std::fabs(cp) > tq) {
        // c' eta^2 + e' eta + d' xi + f = 0: axis along R.
        if (std::fabs(dp) <= tm)
            return 0;
        const double xi = (ep * ep / (4.0 * cp) - f) / dp, eta = -ep / (2.0 * cp);
        put2(xi * R[0] + eta * Q[0], xi * R[1] + eta * Q[1], dim, Z);
        *s1 = std::fabs(dp / (4.0 * cp));
        put2(R[0], R[1], dim, Q1);
        put2(Q[0], Q[1], dim, Q2);
        *open = cp * dp < 0.0 ? 1 : -1;
        return 2;
    }
    // A line d' xi + e' eta + f = 0.
    if (std::fabs(ep) > tm) {
        const double eta = -f / ep;
        put2(eta * Q[0], eta * Q[1], dim, Z);
        double L[2] = {ep * R[0] - dp * Q[0], ep * R[1] - dp * Q[1]};
        const double n = std::sqrt(L[0] * L[0] + L[1] * L[1]);
        put2(L[0] / n, L[1] / n, dim, Q1);
        return 1;
    }
    if (std::fabs(dp) <= tm)
        return 0;
    const double xi = -f / dp;
    put2(xi * R[0], xi * R[1], dim, Z);
    put2(Q[0], Q[1], dim, Q1);
    return 1;
}

// Angle of P about Z in the frame (Q1, Q2), in [0, 2 pi); false when P is
// the centre.
bool circle_angle(const double *P, const double *Z, const double *Q1, const double *Q2,
                  double *theta)
{
    double u[2] = {P[0] - Z[0], P[1] - Z[1]};
    const double n = std::sqrt(u[0] * u[0] + u[1] * u[1]);
    if (!(n > 0.0))
        return false;
    u[0] /= n;
    u[1] /= n;
    double cq = u[0] * Q1[0] + u[1] * Q1[1];
    cq = cq > 1.0 ? 1.0 : cq < -1.0 ? -1.0 : cq; // acos of a rounded 1 + eps is NaN
    const double t = std::acos(cq);
    *theta = u[0] * Q2[0] + u[1] * Q2[1] >= 0.0 ? t : kTwoPi - t;
    return true;
}

} // namespace

int ks_coef_ell_hyp(const double *Z, double *U1, double r1, double *U2, double r2, int hyp,
                    int dim, double *a, double *b, double *c, double *d, double *e, double *f)
{
    static const double zero[6] = {0, 0, 0, 0, 0, 0};
    if ((dim != 2 && dim != 3) || !finite_n(Z, dim) || !finite_n(U1, dim) ||
        !finite_n(U2, dim) || !std::isfinite(r1) || !std::isfinite(r2)) {
        set6(a, b, c, d, e, f, zero);
        return 1;
    }
    const double n1 = len_n(U1, dim), n2 = len_n(U2, dim);
    if (n1 < KS_tol_dist || r1 < KS_tol_dist || n2 < KS_tol_dist || r2 < KS_tol_dist) {
        set6(a, b, c, d, e, f, zero);
        return 1;
    }
    for (int i = 0; i < dim; ++i) {
        U1[i] /= n1;
        U2[i] /= n2;
    }
    if (std::fabs(U1[0] * U2[0] + U1[1] * U2[1]) > KS_tol_ortho)
        return 1;

    // An exactly orthonormal frame (R, Q = R turned by +90 degrees) close to
    // the axes; rR and rQ are the semi-axes along R and Q, and R_is_1 tells
    // whether R follows U1.
    double R[2];
    bool R_is_1;
    if (std::fabs(U1[0]) < KS_tol_mach) {
        R[0] = 1.0;
        R[1] = 0.0;
        R_is_1 = false;
    } else if (std::fabs(U2[0]) < KS_tol_mach) {
        R[0] = 1.0;
        R[1] = 0.0;
        R_is_1 = true;
    } else {
        double A1[2] = {U1[0], U1[1]}, A2[2] = {U2[0], U2[1]};
        if (A1[1] < 0.0) {
            A1[0] = -A1[0];
            A1[1] = -A1[1];
        }
        if (A2[1] < 0.0) {
            A2[0] = -A2[0];
            A2[1] = -A2[1];
        }
        R_is_1 = A1[0] >= 0.0;
        const double *S = R_is_1 ? A1 : A2;
        const double n = std::sqrt(S[0] * S[0] + S[1] * S[1]);
        R[0] = S[0] / n;
        R[1] = S[1] / n;
    }
    const double Q[2] = {-R[1], R[0]};
    // Coefficients of the squared coordinates along U1 and U2 and the
    // constant term.
    const double r11 = r1 * r1, r22 = r2 * r2;
    const double k1 = hyp ? -r22 : r22, k2 = r11, k0 = hyp ? r11 * r22 : -r11 * r22;
    const double al = R_is_1 ? k1 : k2, be = R_is_1 ? k2 : k1;
    // al (R.(X - Z))^2 + be (Q.(X - Z))^2 + k0 expanded in x and y.
    const double kR = R[0] * Z[0] + R[1] * Z[1], kQ = Q[0] * Z[0] + Q[1] * Z[1];
    const double k[6] = {al * R[0] * R[0] + be * Q[0] * Q[0],
                         2.0 * (al * R[0] * R[1] + be * Q[0] * Q[1]),
                         al * R[1] * R[1] + be * Q[1] * Q[1],
                         -2.0 * (al * kR * R[0] + be * kQ * Q[0]),
                         -2.0 * (al * kR * R[1] + be * kQ * Q[1]),
                         al * kR * kR + be * kQ * kQ + k0};
    set6(a, b, c, d, e, f, k);
    return 0;
}

int ks_coef_parab(double *U, const double *V, double p, int dim, double *a, double *b, double *c,
                  double *d, double *e, double *f)
{
    *a = *b = *c = *d = *e = *f = 0.0;
    if ((dim != 2 && dim != 3) || !finite_n(U, dim) || !finite_n(V, dim) || !std::isfinite(p))
        return 1;
    const double n = len_n(U, dim);
    if (n < KS_tol_dist)
        return 1;
    for (int i = 0; i < dim; ++i)
        U[i] /= n;
    if (p < KS_tol_dist) {
        *d = U[1];
        *e = -U[0];
        *f = V[1] * U[0] - V[0] * U[1];
        return 2;
    }
    // (Uperp.X - m)^2 - 4 p (U.X - l) with Uperp = (-U.y, U.x).
    const double m = -U[1] * V[0] + U[0] * V[1];
    const double l = U[0] * V[0] + U[1] * V[1];
    *a = U[1] * U[1];
    *b = -2.0 * U[0] * U[1];
    *c = U[0] * U[0];
    *d = 2.0 * m * U[1] - 4.0 * p * U[0];
    *e = -2.0 * m * U[0] - 4.0 * p * U[1];
    *f = m * m + 4.0 * p * l;
    return 0;
}

int ks_coef_type(double a, double b, double c, double d, double e, double f, int dim, double *Z,
                 double *Q1, double *s1, double *Q2, double *s2)
{
    const double k[6] = {a, b, c, d, e, f};
    int open;
    return classify(k, dim, Z, Q1, s1, Q2, s2, &open);
}

ks_spline *ks_bs_conic_coef(double a, double b, double c, double d, double e, double f,
                            const double *P0, const double *P1, int dim, int *status)
{
    *status = 0;
    if ((dim != 2 && dim != 3) || !finite_n(P0, dim) || !finite_n(P1, dim))
        return nullptr;
    const double k[6] = {a, b, c, d, e, f};
    double Z[3] = {0, 0, 0}, Q1[3] = {0, 0, 0}, Q2[3] = {0, 0, 0}, s1 = 0.0, s2 = 0.0;
    int open = 1;
    const int kind = classify(k, dim, Z, Q1, &s1, Q2, &s2, &open);
    ks_spline *bs = nullptr;
    int flag = 0;
    switch (kind) {
    case 1: {
        double A[3], B[3];
        const double t0 = (P0[0] - Z[0]) * Q1[0] + (P0[1] - Z[1]) * Q1[1];
        const double t1 = (P1[0] - Z[0]) * Q1[0] + (P1[1] - Z[1]) * Q1[1];
        for (int i = 0; i < dim; ++i) {
            A[i] = Z[i] + t0 * Q1[i];
            B[i] = Z[i] + t1 * Q1[i];
        }
        bs = ks_bs_line_2pt(A, B, dim);
        break;
    }
    case 2:
        // The axis of the classification may point away from the side the
        // parabola opens to; the arc must lie on the parabola itself.
        if (open < 0)
            for (int i = 0; i < dim; ++i)
                Q1[i] = -Q1[i];
        bs = ks_bs_parab(Z, Q2, Q1, s1, P0, P1, dim);
        break;
    case 3: {
        double t0, t1;
        if (!circle_angle(P0, Z, Q1, Q2, &t0) || !circle_angle(P1, Z, Q1, Q2, &t1))
            break;
        if (t0 > t1)
            t1 += kTwoPi;
        const double N[3] = {0.0, 0.0, Q1[0] * Q2[1] - Q1[1] * Q2[0]};
        double Pref[3] = {0, 0, 0};
        for (int i = 0; i < dim; ++i)
            Pref[i] = Z[i] + Q1[i];
        bs = ks_bs_carc_ang(Z, N, s1, Pref, t0, t1, dim);
        break;
    }
    case 4:
        bs = ks_bs_ellp(Z, Q1, s1, Q2, s2, P0, P1, dim, &flag);
        break;
    case 5: {
        // Build on the branch that holds P0 and P1: the one on the side of
        // +Q1 or of -Q1; no arc joins points of different branches.
        const double h0 = (P0[0] - Z[0]) * Q1[0] + (P0[1] - Z[1]) * Q1[1];
        const double h1 = (P1[0] - Z[0]) * Q1[0] + (P1[1] - Z[1]) * Q1[1];
        if ((h0 > 0.0 && h1 < 0.0) || (h0 < 0.0 && h1 > 0.0))
            break;
        if (h0 + h1 < 0.0)
            for (int i = 0; i < dim; ++i)
                Q1[i] = -Q1[i];
        bs = ks_bs_hyper(Z, Q2, s2, Q1, s1, P0, P1, dim);
        break;
    }
    default:
        break;
    }
    if (!bs)
        return nullptr;
    ks_conic_data conic;
    int perr = 0;
    const int got = ks_pro_conic(bs, &conic, &perr);
    if (got != kind)
        *status = got;
    else if (flag != 0)
        *status = -1;
    return bs;
}
