// The turn of a loop at a vertex.
#include "topology/classification/vertex_turn.h"

#include <cmath>

#include "numerics/vector.h"
#include "core/tolerance.h"
#include "core/tolerance_predicates.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"

namespace {

const double kZAxis[3] = {0.0, 0.0, 1.0};

bool finite(const double *V, int d)
{
    for (int i = 0; i < d; ++i)
        if (!std::isfinite(V[i]))
            return false;
    return true;
}

// The unit tangent of crv at t (right-hand limit) in loop direction; its
// dimension, or 0 when there is none.
int loop_tangent(ks_curve *crv, double t, int rev, double *T)
{
    if (!crv || !std::isfinite(t))
        return 0;
    const int d = ks_dim(crv);
    if (d != 2 && d != 3)
        return 0;
    if (ks_eval1_0tk(t, crv, 1, nullptr, T, nullptr) < 0 || !finite(T, d))
        return 0;
    if (ks_v_len2(T, d) == 0.0)
        return 0;
    if (rev)
        for (int i = 0; i < d; ++i)
            T[i] = -T[i];
    return d;
}

// The turn from T0 to T1 about N from the tangents alone: 0 same
// direction, 1 / -1 / 4 by the sign of the wedge, 3 opposite directions.
int turn_dirs(const double *N, const double *T0, const double *T1, int d)
{
    const int par = ks_q_V_parallel(T0, T1, d);
    if (par == 1)
        return 0;
    if (par == -1)
        return 3;
    double w = ks_v_gwedge(N, T0, T1, d);
    if (d == 2)
        w *= N[2];
    if (w > 0.0)
        return 1;
    if (w < 0.0)
        return -1;
    return 4;
}

// Signed curvature of a curve passed along T with curvature vector K,
// seen from N.
double signed_curvature(const double *N, const double *T, const double *K, int d)
{
    if (d == 3)
        return ks_v_trip(N, T, K);
    const double w = ks_v_wedge(T, K) * N[2];
    const double k = ks_v_len(K, 2);
    return w > 0.0 ? k : (w < 0.0 ? -k : 0.0);
}

} // namespace

extern "C" {

int ks_turn_at_V(const double *N, int rev0, double t0, ks_curve *crv0, int rev1, double t1,
                 ks_curve *crv1, double *T0, double *T1, int *code)
{
    int c = 0;
    if (!code)
        code = &c;
    *code = 0;
    double S0[3] = {0.0, 0.0, 0.0}, S1[3] = {0.0, 0.0, 0.0};
    double *U0 = T0 ? T0 : S0, *U1 = T1 ? T1 : S1;
    if (!N)
        N = kZAxis;

    const int d = loop_tangent(crv0, t0, rev0, U0);
    if (!d) {
        *code = 1;
        return 99;
    }
    if (d == 3 && !(std::fabs(ks_v_dot(U0, N, 3)) <= KS_tol_ortho)) {
        *code = 3;
        return 99;
    }
    if (crv0 == crv1 && t0 == t1) {
        for (int i = 0; i < d; ++i)
            U1[i] = U0[i];
        return 0;
    }
    if (loop_tangent(crv1, t1, rev1, U1) != d) {
        *code = 2;
        return 99;
    }
    if (d == 3 && !(std::fabs(ks_v_dot(U1, N, 3)) <= KS_tol_ortho)) {
        *code = 4;
        return 99;
    }

    const int turn = turn_dirs(N, U0, U1, d);
    if (turn != 3)
        return turn;

    // The loop turns back: the curvature on either side says to which side.
    double K0[3] = {0.0, 0.0, 0.0}, K1[3] = {0.0, 0.0, 0.0};
    const int r0 = rev0 ? ks_eval1_k(t0, crv0, K0) : ks_evalb1_k(t0, crv0, K0);
    const int r1 = rev1 ? ks_evalb1_k(t1, crv1, K1) : ks_eval1_k(t1, crv1, K1);
    if (r0 < 0 || r1 < 0 || !finite(K0, d) || !finite(K1, d))
        return 3;
    const double e = signed_curvature(N, U0, K0, d);
    const double f = signed_curvature(N, U1, K1, d);
    const double sum = e + f;
    if (!std::isfinite(sum))
        return 3;
    if (std::fabs(sum) <= 0.5 * KS_tol_mach * (ks_v_len(K0, d) + ks_v_len(K1, d)))
        return 2;
    return sum < 0.0 ? 1 : -1;
}

} // extern "C"
