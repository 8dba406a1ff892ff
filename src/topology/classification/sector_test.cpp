// Whether a curve leaving a vertex points into the corner of two boundary
// curves there.
#include "topology/classification/sector_test.h"

#include <cmath>

#include "core/tolerance.h"
#include "core/tolerance_predicates.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"

namespace {

// Internal answers of the decision.
enum Answer { kOutside = 0, kInside = 1, kOnB0 = 2, kOnB1 = 3, kOnBoth = 4, kUndecided = 5 };

double dot(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// N . (a x b).
double triple(const double *N, const double *a, const double *b)
{
    return N[0] * (a[1] * b[2] - a[2] * b[1]) + N[1] * (a[2] * b[0] - a[0] * b[2]) +
           N[2] * (a[0] * b[1] - a[1] * b[0]);
}

bool finite3(const double *v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// Unit tangent T and curvature vector K of a curve of dimension dim at t
// from the given side, both widened to 3 coordinates (z = 0 in 2-D).
bool tangent(ks_ob *ob, double t, int side, int dim, double T[3], double K[3])
{
    T[2] = K[2] = 0.0;
    if (!std::isfinite(t) || ks_eval1_0tk(t, ob, side, nullptr, T, K) < 0)
        return false;
    if (dim == 2)
        T[2] = K[2] = 0.0;
    return finite3(T) && finite3(K) && dot(T, T) > 0.0;
}

// The curvature *k of a curve about N (the length of its curvature vector
// K without the part along N) and the sign of its turn along T: N . (T x K),
// positive for a counter-clockwise turn seen from N.
double turning(const double *N, const double *T, const double *K, double *k)
{
    double Kp[3];
    const double a = dot(K, N);
    for (int c = 0; c < 3; ++c)
        Kp[c] = K[c] - a * N[c];
    *k = std::sqrt(dot(Kp, Kp));
    return triple(N, T, Kp);
}

int decide(const double *N, const double *TA, const double *TB0, const double *TB1, const double *KA,
           const double *KB0, const double *KB1)
{
    const double eps = KS_tol_machsqrt * 1e-4;
    const int l = ks_q_V_parallel_tol(TB0, TB1, eps, 3);
    const int m = ks_q_V_parallel_tol(TA, TB0, eps, 3);
    const int o = ks_q_V_parallel_tol(TA, TB1, eps, 3);

    // Signed curvatures, positive for a turn to the left when leaving the
    // vertex.  B0 arrives at the vertex: leaving backwards along it turns
    // the other way round.
    double c = 0.0, d = 0.0, e = 0.0;
    if (l == -1 || m == -1 || o == 1) {
        double k;
        c = turning(N, TA, KA, &k) < 0.0 ? -k : k;
        d = turning(N, TB1, KB1, &k) < 0.0 ? -k : k;
        e = turning(N, TB0, KB0, &k) > 0.0 ? -k : k;
    }
    const double s = std::sqrt(KS_tol_mach);
    const bool a_on = (m == -1 || o == 1);

    if (l == -1) {
        const double u = (std::fabs(e) + std::fabs(c) + std::fabs(d)) * s;
        if (std::fabs(d - e) <= u)
            return a_on && (std::fabs(c - e) <= u || std::fabs(c - d) <= u) ? kOnBoth : kInside;
        if (!a_on)
            return d >= e ? kInside : kOutside;
        if (std::fabs(c - e) <= u)
            return kOnB0;
        if (std::fabs(c - d) <= u)
            return kOnB1;
        if (d < e)
            return (d < c && c < e) ? kInside : kOutside;
        if (d >= e)
            return (e < c && c < d) ? kOutside : kInside;
        return kUndecided;
    }
    if (m == -1) {
        if (std::fabs(c - e) <= (std::fabs(e) + std::fabs(c)) * s)
            return kOnB0;
        return c < e ? kInside : kOutside;
    }
    if (o == 1) {
        if (std::fabs(c - d) <= (std::fabs(d) + std::fabs(c)) * s)
            return kOnB1;
        return c > d ? kInside : kOutside;
    }
    // The wedge itself: A on the inner side of B0 (h0) and of B1 (h1); a
    // convex corner needs both, a reflex one either.
    const bool h0 = m != 0 || triple(N, TB0, TA) >= 0.0;
    const bool h1 = o != 0 || triple(N, TB1, TA) >= 0.0;
    if (l != 0 || triple(N, TB0, TB1) <= 0.0)
        return (h0 || h1) ? kInside : kOutside;
    return (h0 && h1) ? kInside : kOutside;
}

} // namespace

extern "C" int ks_eA_betw_eB0_eB1(int a_end, const double *N, int a_rev, double tA, ks_ob *A, int b0_start,
                                  double tB0, ks_ob *B0, int b1_end, double tB1, ks_ob *B1, int *on_b0,
                                  int *on_b1, int *err)
{
    if (on_b0)
        *on_b0 = 0;
    if (on_b1)
        *on_b1 = 0;
    auto fail = [&](int c) {
        if (err)
            *err = c;
        return -1;
    };
    if (err)
        *err = 0;

    const int dim = ks_dim(A);
    if (ks_dim(B0) != dim || ks_dim(B1) != dim)
        return fail(1);
    if (dim < 2)
        return fail(2);
    if (dim > 3)
        return fail(3);

    // The turning normal, unit length; the parameter plane turns about +z.
    double n[3] = {0.0, 0.0, 1.0};
    if (dim == 3 && N) {
        const double len = std::sqrt(dot(N, N));
        if (!(len > 0.0) || !std::isfinite(len))
            return fail(15);
        for (int c = 0; c < 3; ++c)
            n[c] = N[c] / len;
    }

    // Tangents from the side of each curve that touches the vertex.
    double TA[3], KA[3], TB0[3], KB0[3], TB1[3], KB1[3];
    const int sideA = (a_end != 0) != (a_rev != 0) ? -1 : 1;
    if (!tangent(A, tA, sideA, dim, TA, KA))
        return fail(11);
    if (!tangent(B0, tB0, b0_start ? 1 : -1, dim, TB0, KB0))
        return fail(21);
    if (!tangent(B1, tB1, b1_end ? -1 : 1, dim, TB1, KB1))
        return fail(31);

    // TA and TB1 leave the vertex, TB0 arrives at it.  Reversing a tangent
    // leaves its curvature vector (a second derivative) as it is.
    auto negate = [](double *T) {
        for (int c = 0; c < 3; ++c)
            T[c] = -T[c];
    };
    if (a_rev)
        negate(TA);
    if (a_end)
        negate(TA);
    if (b0_start)
        negate(TB0);
    if (b1_end)
        negate(TB1);

    if (dim == 3) {
        const double tol = std::fmin(KS_tol_ortho, 0.01);
        if (!(std::fabs(dot(TA, n)) <= tol))
            return fail(15);
        if (!(std::fabs(dot(TB0, n)) <= tol))
            return fail(25);
        if (!(std::fabs(dot(TB1, n)) <= tol))
            return fail(35);
    }

    switch (decide(n, TA, TB0, TB1, KA, KB0, KB1)) {
    case kOutside:
        return 0;
    case kInside:
        return 1;
    case kOnB0:
        if (on_b0)
            *on_b0 = 1;
        return 1;
    case kOnB1:
        if (on_b1)
            *on_b1 = 1;
        return 1;
    case kOnBoth:
        if (on_b0)
            *on_b0 = 1;
        if (on_b1)
            *on_b1 = 1;
        return 1;
    default:
        return fail(113);
    }
}
