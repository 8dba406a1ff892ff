#include "core/tolerance_predicates.h"

#include <cmath>

#include "numerics/distance.h"
#include "numerics/vector.h"
#include "core/tolerance.h"

namespace {

// Every test below is written as "value <= bound", so that a NaN anywhere
// fails it instead of slipping through a "not above" comparison.

// True when one of the four edges of the parallelogram (P, A, B, la, lb)
// comes within eps of the 3-D parallelogram (O, U, V, lu, lv, N).  The edges
// are tried from P along A, from P + la A along B, from P + lb B along A and
// from P along B; the first one close enough decides.
bool edge_within(const double *O, const double *U, const double *V, double lu, double lv,
                 const double *N, const double *P, const double *A, const double *B, double la,
                 double lb, double eps)
{
    double far_a[3], far_b[3];
    for (int i = 0; i < 3; ++i) {
        far_a[i] = P[i] + la * A[i];
        far_b[i] = P[i] + lb * B[i];
    }
    const struct {
        const double *start;
        const double *dir;
        double len;
    } edges[4] = {{P, A, la}, {far_a, B, lb}, {far_b, A, la}, {P, B, lb}};
    for (const auto &e : edges)
        if (ks_d_prl_ln(O, N, U, V, lu, lv, e.start, e.dir, e.len) <= eps)
            return true;
    return false;
}

// 1 when the squared distance from P to Q is at most tol2, else 0; the sum
// stops as soon as it passes the bound.
inline int within2(const double *P, const double *Q, double tol2, int n)
{
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
        const double d = Q[i] - P[i];
        sum += d * d;
        if (!(sum <= tol2))
            return 0;
    }
    return sum <= tol2 ? 1 : 0;
}

} // namespace

extern "C" {

int ks_q_dist(const double *P, const double *Q, double tol, int n)
{
    return within2(P, Q, tol * tol, n);
}

int ks_q_dist1(const double *P, const double *Q, double tol, int n)
{
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
        sum += std::fabs(Q[i] - P[i]);
        if (!(sum <= tol))
            return 0;
    }
    // Also decides n <= 0 against a negative tolerance.
    return sum <= tol ? 1 : 0;
}

int ks_q_dist2(const double *P, const double *Q, double tol2, int n)
{
    return within2(P, Q, tol2, n);
}

int ks_q_len(const double *V, double tol, int n)
{
    return ks_v_len2(V, n) <= tol * tol ? 1 : 0;
}

int ks_q_len1(const double *V, double tol, int n)
{
    return ks_v_len1(V, n) <= tol ? 1 : 0;
}

int ks_q_len2(const double *V, double tol2, int n)
{
    return ks_v_len2(V, n) <= tol2 ? 1 : 0;
}

int ks_q_V_equal(const double *A, const double *B, int n)
{
    double diff = 0.0;
    double size = 0.0;
    for (int i = 0; i < n; ++i) {
        const double d = A[i] - B[i];
        diff += d * d;
        size += A[i] * A[i] + B[i] * B[i];
    }
    const double nn = static_cast<double>(n) * n;
    const double scale = nn > size ? nn : size;
    return diff <= KS_tol_mach * scale ? 1 : 0;
}

int ks_q_V_same(const double *A, const double *B, int n)
{
    for (int i = 0; i < n; ++i)
        if (!(A[i] == B[i]))
            return 0;
    return 1;
}

int ks_q_between(double x, double a, double b, double tol)
{
    const double lo = a < b ? a : b;
    const double hi = a < b ? b : a;
    return lo - tol <= x && x <= hi + tol ? 1 : 0;
}

int ks_q_feq(double a, double b, int digits)
{
    if (a == b)
        return 1;
    // Initialised once, thread-safely, on the first call.
    static const double ln10 = std::log(10.0);
    if (std::fabs(a) < std::fabs(b)) {
        const double t = a;
        a = b;
        b = t;
    }
    const double g = digits <= 0 ? KS_tol_mach10 : std::exp(-digits * ln10);
    if (b != 0.0)
        return std::fabs(a - b) <= g * std::fabs(a) ? 1 : 0;
    return std::fabs(a) <= g ? 1 : 0;
}

int ks_q_V_parallel_tol(const double *A, const double *B, double tol, int n)
{
    const double a = ks_v_len(A, n);
    const double b = ks_v_len(B, n);
    if (a <= KS_tol_mach * b)
        return 3;
    if (b <= KS_tol_mach * a)
        return 2;
    const double c = ks_v_dot(A, B, n) / (a * b);
    if (c >= 1.0 - tol)
        return 1;
    if (c <= tol - 1.0)
        return -1;
    return 0;
}

int ks_q_V_parallel(const double *A, const double *B, int n)
{
    return ks_q_V_parallel_tol(A, B, 0.5 * KS_tol_ortho2, n);
}

int ks_q_prl_prl_eps(const double *P1, const double *U1, const double *V1, double lu1,
                     double lv1, const double *N1, const double *P2, const double *U2,
                     const double *V2, double lu2, double lv2, const double *N2, double eps)
{
    // Centres within eps: done.
    double C1[3], C2[3];
    for (int i = 0; i < 3; ++i) {
        C1[i] = P1[i] + (lu1 / 2.0) * U1[i] + (lv1 / 2.0) * V1[i];
        C2[i] = P2[i] + (lu2 / 2.0) * U2[i] + (lv2 / 2.0) * V2[i];
    }
    const double m = ks_v_dist(C1, C2, 3);
    if (m <= eps)
        return 1;

    // Projections on the line of the centres further apart than eps: no.
    // (m is 0 here only for a negative eps, where no direction exists.)
    if (m > 0.0) {
        double d[3];
        for (int i = 0; i < 3; ++i)
            d[i] = (C2[i] - C1[i]) / m;
        const double h1 = (lu1 / 2.0) * std::fabs(ks_v_dot(U1, d, 3)) +
                          (lv1 / 2.0) * std::fabs(ks_v_dot(V1, d, 3));
        const double h2 = (lu2 / 2.0) * std::fabs(ks_v_dot(U2, d, 3)) +
                          (lv2 / 2.0) * std::fabs(ks_v_dot(V2, d, 3));
        if (m - h2 > h1 + eps)
            return 0;
    }

    if (ks_v_dist(P1, P2, 3) <= eps)
        return 1;

    // Two disjoint convex polygons come closest at a boundary point of one
    // of them, so the edges of each against the other decide.
    if (edge_within(P2, U2, V2, lu2, lv2, N2, P1, U1, V1, lu1, lv1, eps))
        return 1;
    if (edge_within(P1, U1, V1, lu1, lv1, N1, P2, U2, V2, lu2, lv2, eps))
        return 1;
    return 0;
}

} // extern "C"
