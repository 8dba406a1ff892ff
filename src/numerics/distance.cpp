#include "numerics/distance.h"

#include <cmath>

#include "numerics/scalar.h"
#include "numerics/vector.h"
#include "core/tolerance.h"

namespace {

// Squared length of W + tV - sU with W = Q - P, the offset between the
// points P + sU and Q + tV of two lines.
double line_pair_dist2(const double *P, const double *U, double s, const double *Q,
                       const double *V, double t, int n)
{
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
        const double d = (Q[i] - P[i]) + t * V[i] - s * U[i];
        sum += d * d;
    }
    return sum;
}

// Squared in-plane length of (ds) U + (dt) V for unit U, V with U.V = c.
double oblique_dist2(double ds, double dt, double c)
{
    return ds * ds + dt * dt + 2.0 * ds * dt * c;
}

// Where P projects onto the line through A and B.  The unit direction
// D = (B - A) / L is formed element by element where it is needed, so no
// work array of n doubles is required.
struct line_param {
    bool degenerate; // A and B too close to give a direction
    double inv_len;  // 1 / L
    double s;        // (P - A).D, the signed distance of the foot from A
    double t;        // s / L: 0 at A, 1 at B
};

line_param locate_on_line(const double *A, const double *B, const double *P, int n)
{
    line_param lp{true, 0.0, 0.0, 0.0};
    const double len2 = ks_v_dist2(A, B, n);
    const double len = std::sqrt(len2);
    if (len2 < KS_tol_mach2 || len < KS_tol_mach10)
        return lp;
    lp.degenerate = false;
    lp.inv_len = 1.0 / len;
    double s = 0.0;
    for (int i = 0; i < n; ++i)
        s += (P[i] - A[i]) * ((B[i] - A[i]) * lp.inv_len);
    lp.s = s;
    lp.t = s / len;
    return lp;
}

// F = the end point E; returns the distance from P to E, measured before F
// (which may be P) is written.
double foot_at_end(const double *E, const double *P, double *F, int n)
{
    const double d = ks_v_dist(E, P, n);
    if (F != E)
        ks_V_copy(E, F, n);
    return d;
}

// F = A + sD; returns the distance from P to F.  Each element of P is read
// before the same element of F is written, so F may be P (or A or B).
double foot_on_line(const double *A, const double *B, const double *P, double *F,
                    const line_param &lp, int n)
{
    double d2 = 0.0;
    for (int i = 0; i < n; ++i) {
        const double f = A[i] + lp.s * ((B[i] - A[i]) * lp.inv_len);
        const double d = P[i] - f;
        d2 += d * d;
        F[i] = f;
    }
    return std::sqrt(d2);
}

} // namespace

extern "C" {

double ks_d_pt_to_pln(const double *P, const double *Q, const double *N, int n)
{
    return std::fabs(ks_v_difdot(P, Q, N, n));
}

double ks_d_pt_to_ipl(const double *P, const double *Q, const double *N, double *F)
{
    const double d = ks_v_difdot(P, Q, N, 3);
    ks_V_AmbB(P, d, N, F, 3);
    return d;
}

double ks_d_pt_to_iln(const double *A, const double *B, const double *P, double *F,
                      double *t, int n, int *status)
{
    const line_param lp = locate_on_line(A, B, P, n);
    *status = lp.degenerate ? 1 : 0;
    *t = lp.t;
    if (lp.degenerate)
        return foot_at_end(A, P, F, n);
    return foot_on_line(A, B, P, F, lp, n);
}

double ks_d_pt_to_ln(const double *A, const double *B, const double *P, double *F, double *t,
                     int n, int *status)
{
    // Decided before F is written, so that F may be P.
    const line_param lp = locate_on_line(A, B, P, n);
    if (lp.degenerate) {
        *status = 1;
        *t = 0.0;
        return foot_at_end(A, P, F, n);
    }
    if (lp.t < 0.0) {
        *status = 2;
        *t = 0.0;
        return foot_at_end(A, P, F, n);
    }
    if (lp.t > 1.0) {
        *status = 2;
        *t = 1.0;
        return foot_at_end(B, P, F, n);
    }
    *status = 0;
    *t = lp.t;
    return foot_on_line(A, B, P, F, lp, n);
}

double ks_V_proj_clspt_srf(const double *P, const double *Q, const double *N)
{
    double F[3];
    const double d = ks_v_difdot(P, Q, N, 3);
    ks_V_AmbB(P, d, N, F, 3);
    return ks_v_dist(Q, F, 3);
}

double ks_d2_linlin(const double *P, const double *U, double lp, const double *Q,
                    const double *V, double lq, double *s0, double *t0, double *s1,
                    double *t1, int *par, int *single, int n)
{
    const double c = ks_v_dot(U, V, n);
    const double e = ks_v_difdot(Q, P, V, n);
    const double f = ks_v_difdot(Q, P, U, n);
    const double h = (1.0 - c) * (1.0 + c);

    if (h > KS_tol_mach10) {
        *par = 0;
        *single = 1;
        const double s = (f - e * c) / h;
        const double t = s * c - e;
        double sc = ks_fn_rlimit(s, 0.0, lp);
        double tc = ks_fn_rlimit(t, 0.0, lq);
        const double s_excess = std::fabs(sc - s);
        const double t_excess = std::fabs(tc - t);
        // The parameter pushed further out of its range is the one certainly
        // at its bound; the other follows it.
        if (s_excess > t_excess)
            tc = ks_fn_rlimit(sc * c - e, 0.0, lq);
        else if (t_excess > s_excess)
            sc = ks_fn_rlimit(tc * c + f, 0.0, lp);
        *s0 = sc;
        *t0 = tc;
        return line_pair_dist2(P, U, sc, Q, V, tc, n);
    }

    // Parallel: [lo, hi] is the second segment's extent along the first line.
    *par = 1;
    double lo, hi;
    if (c > 0.0) {
        lo = f;
        hi = f + c * lq;
    } else {
        lo = f + c * lq;
        hi = f;
    }
    if (lo > lp) {
        *single = 1;
        *s0 = lp;
        *t0 = c > 0.0 ? 0.0 : lq;
        return line_pair_dist2(P, U, *s0, Q, V, *t0, n);
    }
    if (hi < 0.0) {
        *single = 1;
        *s0 = 0.0;
        *t0 = c > 0.0 ? lq : 0.0;
        return line_pair_dist2(P, U, *s0, Q, V, *t0, n);
    }
    *single = 0;
    const double sa = lo > 0.0 ? lo : 0.0;
    const double sb = hi < lp ? hi : lp;
    const double ta = sa * c - e;
    const double tb = sb * c - e;
    const double da = line_pair_dist2(P, U, sa, Q, V, ta, n);
    const double db = line_pair_dist2(P, U, sb, Q, V, tb, n);
    *s0 = sa;
    *t0 = ta;
    *s1 = sb;
    *t1 = tb;
    const double tol = KS_tol_dist2;
    if (da > tol && tol >= db) {
        *s0 = sb;
        *t0 = tb;
        *single = 1;
        return db;
    }
    if (da <= tol && tol < db) {
        *single = 1;
        return da;
    }
    return (da + db) / 2.0;
}

double ks_d_prl_ln(const double *O, const double *N, const double *U, const double *V,
                   double lu, double lv, const double *Q, const double *D, double lq)
{
    double S[3], E[3], X[3];
    for (int i = 0; i < 3; ++i) {
        S[i] = Q[i] - O[i];
        E[i] = Q[i] + lq * D[i] - O[i];
    }
    const double dS = ks_v_dot(N, S, 3);
    const double dE = ks_v_dot(N, E, 3);

    // The segment's point nearest the plane: where it crosses, or else the
    // end nearer the plane.
    double cand;
    if ((dS < 0.0 && dE > 0.0) || (dS > 0.0 && dE < 0.0)) {
        ks_V_ApbB(S, dS * lq / (dS - dE), D, X, 3);
        cand = 0.0;
    } else {
        ks_V_copy(std::fabs(dE) > std::fabs(dS) ? S : E, X, 3);
        cand = std::fabs(dS) < std::fabs(dE) ? std::fabs(dS) : std::fabs(dE);
    }

    // When that point's foot lies inside the parallelogram its plane
    // distance is the answer; a - c b and b - c a are h s and h t.
    const double c = ks_v_dot(U, V, 3);
    const double h = (1.0 - c) * (1.0 + c);
    const double a = ks_v_dot(X, U, 3);
    const double b = ks_v_dot(X, V, 3);
    const double hs = a - c * b;
    const double ht = b - c * a;
    if (0.0 <= hs && hs <= h * lu && 0.0 <= ht && ht <= h * lv)
        return cand;

    // Otherwise the nearest points involve the boundary: the four edges in
    // turn, around the boundary from O.
    double corner[4][3], dir[4][3];
    for (int i = 0; i < 3; ++i) {
        corner[0][i] = O[i];
        corner[1][i] = O[i] + lu * U[i];
        corner[2][i] = O[i] + lu * U[i] + lv * V[i];
        corner[3][i] = O[i] + lv * V[i];
        dir[0][i] = U[i];
        dir[1][i] = V[i];
        dir[2][i] = -U[i];
        dir[3][i] = -V[i];
    }
    const double length[4] = {lu, lv, lu, lv};
    double best = 0.0;
    for (int k = 0; k < 4; ++k) {
        double s0, t0, s1, t1;
        int par, single;
        const double d2 = ks_d2_linlin(corner[k], dir[k], length[k], Q, D, lq, &s0, &t0, &s1,
                                       &t1, &par, &single, 3);
        if (d2 < KS_tol_dist2)
            return std::sqrt(d2);
        if (k == 0 || d2 < best)
            best = d2;
    }
    return std::sqrt(best);
}

double ks_d2_prl_pt(const double *O, const double *U, const double *V, const double *N,
                    double lu, double lv, const double *P, double *uv)
{
    double W[3], UxN[3], VxN[3];
    ks_V_AmB(P, O, W, 3);
    const double c = ks_v_dot(U, V, 3);
    ks_V_AxB(U, N, UxN);
    ks_V_AxB(V, N, VxN);
    // Oblique coordinates of P's projection: U x N is orthogonal to U and N,
    // so it picks out the V component, and V x N the U component.
    const double den = ks_v_dot(V, UxN, 3);
    const double t = ks_v_dot(W, UxN, 3) / den;
    const double s = -ks_v_dot(W, VxN, 3) / den;

    const int fs = s < 0.0 ? -1 : (s > lu ? 1 : 0);
    const int ft = t < 0.0 ? -1 : (t > lv ? 1 : 0);

    double as = s, at = t, ad2 = 0.0;
    if (fs != 0 || ft != 0) {
        // Foot on the edge that s lies beyond (or at (s, t) itself).
        double s1 = s, t1 = t;
        if (fs == -1) {
            s1 = 0.0;
            t1 = t + s * c;
        } else if (fs == 1) {
            s1 = lu;
            t1 = t + (s - lu) * c;
        }
        const double t1c = ks_fn_rlimit(t1, 0.0, lv);
        const double d1 = oblique_dist2(s - s1, t - t1c, c);
        as = s1;
        at = t1c;
        ad2 = d1;
        if (t1c != t1) {
            // Clamped into a corner: the edge that t lies beyond competes.
            double s2 = s, t2 = t;
            if (ft == -1) {
                s2 = s + t * c;
                t2 = 0.0;
            } else if (ft == 1) {
                s2 = s + (t - lv) * c;
                t2 = lv;
            }
            const double s2c = ks_fn_rlimit(s2, 0.0, lu);
            const double d2 = oblique_dist2(s - s2c, t - t2, c);
            if (d2 < d1) {
                as = s2c;
                at = t2;
                ad2 = d2;
            }
        }
    }
    uv[0] = as;
    uv[1] = at;
    const double h = ks_v_dot(W, N, 3);
    return h * h + ad2;
}

} // extern "C"
