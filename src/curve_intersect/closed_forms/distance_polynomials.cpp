#include "curve_intersect/closed_forms/distance_polynomials.h"

#include <cmath>

#include "curve/procedural/procedural_spline.h"
#include "curve_intersect/closed_forms/closed_form_crossings.h"
#include "curve_intersect/closed_forms/sphere_crossing.h"
#include "eval/curve_eval.h"
#include "eval/power_basis_poly.h"
#include "numerics/roots.h"
#include "numerics/vector.h"
#include "core/tolerance.h"
#include "object/parametric/parametric.h"
#include "object/spline/spline_class.h"

namespace {

constexpr int kMaxDeg = KS_BS_MAX_DEGREE;
constexpr int kLen = 8 * kMaxDeg + 1; // longest polynomial formed: 8m - 1

// The span's knot range; false when the span cannot be read.
bool span_range(const ks_spline *S, double *t0, double *t1)
{
    if (!S || !S->node0 || !S->noden || !S->node0->t || !S->noden->t)
        return false;
    *t0 = *S->node0->t;
    *t1 = *S->noden->t;
    return std::isfinite(*t0) && std::isfinite(*t1);
}

// Power-form coordinates (relative to C, homogeneous when rational) and the
// weight polynomial of a one-span Bezier spline of dimension 1 to 3.  False
// for a span beyond the limits or a non-finite or zero-weight control point.
bool span_pow(const ks_spline *S, const double *C, double X[3][kMaxDeg + 1], double *W)
{
    const int m = S->m, d = S->dim;
    if (m < 1 || m > kMaxDeg || d < 1 || d > 3)
        return false;
    double t0, t1;
    if (!span_range(S, &t0, &t1) || !(t1 > t0))
        return false;
    const ks_cnode *nd = S->node0;
    for (int i = 0; i <= m; ++i, nd = nd->next) {
        if (!nd || !nd->Pw)
            return false;
        const double w = S->rat ? nd->Pw[d] : 1.0;
        if (!std::isfinite(w) || w == 0.0)
            return false;
        W[i] = w;
        for (int k = 0; k < d; ++k) {
            const double x = S->rat == 1 ? nd->Pw[k] * w : nd->Pw[k];
            const double y = x - w * C[k];
            if (!std::isfinite(y))
                return false;
            X[k][i] = y;
        }
    }
    for (int k = 0; k < d; ++k)
        ks_get_pow_Bez(X[k], m);
    ks_get_pow_Bez(W, m);
    return true;
}

double abs_sum(const double *c, int deg)
{
    double s = 0.0;
    for (int i = 0; i <= deg; ++i)
        s += std::fabs(c[i]);
    return s;
}

// A squared distance F counts as zero everywhere on the span when it stays
// below the squared distance tolerance, and as constant when its derivative
// moves the distance by no more than the tolerance: F varies by about
// 2 sqrt(F) times a change of the distance, and sum |F| bounds F on [0, 1].
// Both bounds are length squared, so a span a small fraction of a unit long
// (its coefficients of that order squared) is not taken for one lying on
// the figure or at a constant distance from it; the derivative's bound never
// exceeds the plain distance tolerance.
double constant_sq_bound(double sumF)
{
    return std::fmin(KS_tol_dist, KS_tol_dist * (2.0 * std::sqrt(sumF) + KS_tol_dist));
}

bool finite_all(const double *v, int n)
{
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(v[i]))
            return false;
    return true;
}

// P' V - P V' for the weight factor V (P and V of the given degrees); P'
// alone when V is the constant 1 (rational false).
int extremum_poly(const double *P, int degP, const double *V, int degV, bool rational, double *out)
{
    double dP[kLen], dV[kLen], t1[kLen], t2[kLen];
    int ddP = -1, ddV = -1, d1 = -1, d2 = -1, dout = -1;
    ks_pow_der(P, degP, dP, &ddP);
    if (!rational) {
        if (ddP < 0) {
            out[0] = 0.0;
            return 0;
        }
        ks_pow_copy(dP, ddP, out, &dout);
        return dout;
    }
    ks_pow_der(V, degV, dV, &ddV);
    if (ddP >= 0)
        ks_pow_PQ(dP, ddP, V, degV, t1, &d1);
    if (ddV >= 0)
        ks_pow_PQ(P, degP, dV, ddV, t2, &d2);
    if (d1 < 0 && d2 < 0) {
        out[0] = 0.0;
        return 0;
    }
    if (d1 < 0) {
        ks_pow_aP(-1.0, t2, d2, out, &dout);
        return dout;
    }
    if (d2 < 0) {
        ks_pow_copy(t1, d1, out, &dout);
        return dout;
    }
    ks_pow_PmQ(t1, d1, t2, d2, out, &dout);
    return dout;
}

// Zeros on [0, 1], both ends included, of a polynomial already known not to
// vanish; -1 when the root finder gives no answer.
int zeros01(const double *c, int deg, double *roots) { return ks_ply_zero(c, deg, 0.0, 1, 1.0, 1, roots); }

} // namespace

void ks_ply_zero_corr(const ks_spline *S, double *roots, int count)
{
    double t0, t1;
    if (!roots || count < 1 || !span_range(S, &t0, &t1))
        return;
    for (int i = 0; i < count; ++i)
        roots[i] = (1.0 - roots[i]) * t0 + roots[i] * t1;
}

void ks_ply_zero_corr_x(const ks_spline *S, const double *c, int deg, double a, double b,
                        double *roots, int *count)
{
    if (!S || !c || !roots || !count || *count < 1)
        return;
    const int n = *count;
    int first = 0, last = n; // kept roots: [first, last)
    // A root exactly at an end of the search range may be the root finder's
    // answer for a value that only comes near zero there: it stays only when
    // the polynomial really changes sign or touches zero close to that end.
    if (roots[0] == a && !ks_q_ply_zero(c, deg, a))
        first = 1;
    if (last > first && roots[n - 1] == b && !ks_q_ply_zero(c, deg, b))
        last = n - 1;
    int k = 0;
    for (int i = first; i < last; ++i)
        roots[k++] = roots[i];
    *count = k;
    ks_ply_zero_corr(S, roots, k);
}

int ks_x_Bez_line_eps1(ks_spline *S, const double *L0, const double *D, double *roots)
{
    if (!S || !L0 || !D || !roots)
        return -2;
    const int d = S->dim, m = S->m;
    if (d < 2 || d > 3 || m < 1 || m > kMaxDeg || !finite_all(L0, d) || !finite_all(D, d))
        return -2;
    // Unit directions across the line: two in space, one in the plane.
    double E[2][3];
    int ne = 0;
    if (d == 3) {
        double U[3];
        ks_V_basis_3d(D, U, E[0], E[1]);
        if (U[0] == 0.0 && U[1] == 0.0 && U[2] == 0.0)
            return -2;
        ne = 2;
    } else {
        const double len = std::sqrt(D[0] * D[0] + D[1] * D[1]);
        if (!(len > 0.0))
            return -2;
        E[0][0] = -D[1] / len;
        E[0][1] = D[0] / len;
        ne = 1;
    }
    double X[3][kMaxDeg + 1], W[kMaxDeg + 1];
    if (!span_pow(S, L0, X, W))
        return -2;
    const bool rat = S->rat != 0;

    // F = sum over the cross directions of (X.E)^2: squared distance to the
    // line, times W^2 when rational.
    double F[kLen] = {0.0}, c[kMaxDeg + 1], sq[kLen];
    int degF = 2 * m, dd = -1;
    for (int e = 0; e < ne; ++e) {
        for (int i = 0; i <= m; ++i) {
            c[i] = 0.0;
            for (int k = 0; k < d; ++k)
                c[i] += X[k][i] * E[e][k];
        }
        ks_pow_PQ(c, m, c, m, sq, &dd);
        for (int i = 0; i <= degF; ++i)
            F[i] += sq[i];
    }
    const double sumF = abs_sum(F, degF);
    if (!std::isfinite(sumF))
        return -2;
    if (sumF <= KS_tol_dist2)
        return -1;
    int nF = zeros01(F, degF, roots);
    if (nF < 0)
        return -2;

    double W2[kLen], G[kLen];
    int degW2 = 0;
    if (rat)
        ks_pow_PQ(W, m, W, m, W2, &degW2);
    else
        W2[0] = 1.0;
    const int degG = extremum_poly(F, degF, W2, degW2, rat, G);
    int nG;
    if (abs_sum(G, degG) <= constant_sq_bound(sumF)) {
        // Constant distance: the span says nothing more unless it touches.
        nG = nF > 0 ? 0 : -1;
    } else {
        nG = zeros01(G, degG, roots + nF);
        if (nG < 0)
            return -2;
    }
    ks_ply_zero_corr(S, roots, nF);
    if (nG > 0)
        ks_ply_zero_corr(S, roots + nF, nG);
    return nF + nG;
}

int ks_x_Bez_carc_eps1(ks_spline *S, const double *M, const double *N, double R, double *roots)
{
    if (!S || !M || !roots || !std::isfinite(R))
        return -2;
    const int d = S->dim, m = S->m;
    if (d < 2 || d > 3 || m < 1 || m > kMaxDeg || !finite_all(M, d))
        return -2;
    if (d == 3 && (!N || !finite_all(N, 3)))
        return -2;
    double X[3][kMaxDeg + 1], W[kMaxDeg + 1];
    if (!span_pow(S, M, X, W))
        return -2;
    const bool rat = S->rat != 0;

    // H = Q.N (0 in the plane), A = |Q|^2.
    double H[kMaxDeg + 1] = {0.0}, A[kLen] = {0.0}, tmp[kLen];
    int dd = -1;
    if (d == 3)
        for (int i = 0; i <= m; ++i)
            H[i] = X[0][i] * N[0] + X[1][i] * N[1] + X[2][i] * N[2];
    for (int k = 0; k < d; ++k) {
        ks_pow_PQ(X[k], m, X[k], m, tmp, &dd);
        for (int i = 0; i <= 2 * m; ++i)
            A[i] += tmp[i];
    }
    double W2[kLen], W4[kLen];
    int degW2 = 0, degW4 = 0;
    if (rat) {
        ks_pow_PQ(W, m, W, m, W2, &degW2);
        ks_pow_PQ(W2, degW2, W2, degW2, W4, &degW4);
    } else {
        W2[0] = W4[0] = 1.0;
    }
    // E = A^2 - 2R^2 A W^2 + 4R^2 H^2 W^2 + R^4 W^4: W^4 times
    // ((|q|^2 - R^2)^2 + 4 R^2 h^2), zero exactly on the circle.
    const double R2 = R * R;
    const int degE = 4 * m;
    double E[kLen] = {0.0}, AW2[kLen], H2[kLen], H2W2[kLen];
    int dAW2 = -1, dH2 = -1, dH2W2 = -1;
    ks_pow_PQ(A, 2 * m, A, 2 * m, tmp, &dd);
    for (int i = 0; i <= dd; ++i)
        E[i] += tmp[i];
    ks_pow_PQ(A, 2 * m, W2, degW2, AW2, &dAW2);
    for (int i = 0; i <= dAW2; ++i)
        E[i] -= 2.0 * R2 * AW2[i];
    ks_pow_PQ(H, m, H, m, H2, &dH2);
    ks_pow_PQ(H2, dH2, W2, degW2, H2W2, &dH2W2);
    for (int i = 0; i <= dH2W2; ++i)
        E[i] += 4.0 * R2 * H2W2[i];
    for (int i = 0; i <= degW4; ++i)
        E[i] += R2 * R2 * W4[i];
    const double sumE = abs_sum(E, degE);
    if (!std::isfinite(sumE))
        return -2;
    if (sumE <= KS_tol_dist)
        return -1;
    int nE = zeros01(E, degE, roots);
    if (nE < 0)
        return -2;
    double G[kLen];
    const int degG = extremum_poly(E, degE, W4, degW4, rat, G);
    int nG = 0;
    if (abs_sum(G, degG) > KS_tol_dist) {
        nG = zeros01(G, degG, roots + nE);
        if (nG < 0)
            return -2;
    }
    ks_ply_zero_corr(S, roots, nE);
    ks_ply_zero_corr(S, roots + nE, nG);
    return nE + nG;
}

int ks_cls_pt_on_Bez_eps(const double *P, ks_spline *S, ks_cls_pt_Bez_ans *ans)
{
    if (!ans)
        return 0;
    ans->found = ans->end_found = 0;
    ans->t = ans->end_t = 0.0;
    ans->dist = ans->end_dist = 0.0;
    for (int k = 0; k < 3; ++k)
        ans->Q[k] = ans->end_P[k] = 0.0;
    double t0, t1;
    if (!P || !S || S->dim < 1 || S->dim > 3 || !finite_all(P, S->dim) || !span_range(S, &t0, &t1) || !(t1 > t0))
        return 0;
    const int d = S->dim;
    ks_ob *ob = reinterpret_cast<ks_ob *>(S);

    // The zeros of the squared distance are only candidates beside its
    // extrema: the root finder takes any value below its rounding threshold,
    // which grows with the coordinates, for a zero, so a point slightly off
    // a span far from the origin may show one.  All are measured and the
    // nearest kept; the zeros come first and win a tie.
    double cand[5 * kMaxDeg + 4];
    int nc = 0;
    if (ks_q_bs_prc(S)) {
        nc = ks_prp_prc(P, S, t0, t1, cand, 10);
        if (nc < 0)
            nc = 0;
    } else {
        double ext[3 * kMaxDeg + 2];
        int na = 0, nb = 0;
        if (ks_x_Bez_isph_eps(S, P, 0.0, cand, &na, ext, &nb) != 0)
            return 0;
        nc = na > 0 ? na : 0;
        for (int i = 0; i < nb; ++i)
            cand[nc++] = ext[i];
    }
    double Q[3] = {0.0, 0.0, 0.0};
    for (int i = 0; i < nc; ++i) {
        if (ks_eval1_0(cand[i], ob, Q) < 0)
            return 0;
        const double dist = ks_v_dist(Q, P, d);
        if (!ans->found || dist < ans->dist) {
            ans->found = 1;
            ans->t = cand[i];
            ans->dist = dist;
            for (int k = 0; k < d; ++k)
                ans->Q[k] = Q[k];
        }
    }

    double P0[3] = {0.0, 0.0, 0.0}, P1[3] = {0.0, 0.0, 0.0};
    if (ks_eval1_0(t0, ob, P0) < 0 || ks_evalb1_0(t1, ob, P1) < 0) {
        ans->found = 0;
        return 0;
    }
    const double d0 = ks_v_dist(P0, P, d), d1 = ks_v_dist(P1, P, d);
    const bool start = d0 <= d1;
    ans->end_found = 1;
    ans->end_t = start ? t0 : t1;
    ans->end_dist = start ? d0 : d1;
    for (int k = 0; k < 3; ++k)
        ans->end_P[k] = start ? P0[k] : P1[k];
    return 1;
}

int ks_x_Bez_carc_corr(double *t, ks_spline *S, const double *M, double R, const double *N,
                       double tol, int maxit)
{
    double t0, t1;
    if (!t || !S || !M || !std::isfinite(*t) || !std::isfinite(R) || !span_range(S, &t0, &t1) || !(t1 > t0))
        return -1;
    const int d = S->dim;
    if (d < 1 || d > 3 || !finite_all(M, d) || (d == 3 && (!N || !finite_all(N, 3))))
        return -1;
    ks_ob *ob = reinterpret_cast<ks_ob *>(S);
    double tc = *t, prev_d1 = 0.0, prev_step = 0.0;
    for (int it = 0; it < maxit; ++it) {
        double P[3], D1[3], D2[3];
        if (ks_eval_bs_2(tc, ob, P, D1, D2) < 0)
            return it == 0 ? -1 : 0;
        double Q[3] = {0.0, 0.0, 0.0};
        for (int k = 0; k < d; ++k)
            Q[k] = P[k] - M[k];
        double QQ = 0.0, QD1 = 0.0, D1D1 = 0.0, QD2 = 0.0;
        for (int k = 0; k < d; ++k) {
            QQ += Q[k] * Q[k];
            QD1 += Q[k] * D1[k];
            D1D1 += D1[k] * D1[k];
            QD2 += Q[k] * D2[k];
        }
        double z = 0.0, z1 = 0.0, z2 = 0.0;
        if (d == 3) {
            z = ks_v_dot(Q, N, 3);
            z1 = ks_v_dot(D1, N, 3);
            z2 = ks_v_dot(D2, N, 3);
        }
        const double rho2 = QQ - z * z;
        // 1. On the circle's axis every point of the circle is as near.
        if (rho2 < KS_tol_dist2)
            break;
        const double rho = std::sqrt(rho2);
        const double r1 = 2.0 * QD1 - 2.0 * z * z1;                     // (rho^2)'
        const double r2 = 2.0 * (D1D1 + QD2) - 2.0 * (z1 * z1 + z * z2); // (rho^2)''
        const double g1 = 2.0 * QD1 - R * r1 / rho;
        const double g2 = 2.0 * (D1D1 + QD2) - R * (r2 / rho - r1 * r1 / (2.0 * rho2 * rho));
        if (!std::isfinite(g1) || !std::isfinite(g2))
            break;
        // 2. A step is accepted only when it at least halved the slope.
        if (it > 0) {
            if (std::fabs(g1) > 0.5 * std::fabs(prev_d1))
                break;
            *t = tc;
            if (std::fabs(g1) < KS_tol_mach)
                break;
        }
        // 3. A flat slope gives no step.
        if (std::fabs(g2) < tol)
            break;
        // 4. The Newton step, kept in the span and shrinking.
        double tn = tc - g1 / g2;
        if (tn < t0)
            tn = t0;
        if (tn > t1)
            tn = t1;
        if (it > 0 && std::fabs(tn - tc) > 0.5 * std::fabs(prev_step))
            break;
        prev_step = tn - tc;
        prev_d1 = g1;
        tc = tn;
    }
    return 0;
}
