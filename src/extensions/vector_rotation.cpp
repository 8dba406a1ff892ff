#include "extensions/vector_rotation.h"

#include <cmath>

#include "numerics/vector.h"
#include "core/tolerance.h"

extern "C" double *ks_V_rotate_3d(double *V, double angle, double *A, double *out)
{
    if (!V || !A || !out)
        return out;
    const double W[3] = {V[0], V[1], V[2]};
    // A helper axis well away from A: A has a component above 0.5 in some
    // coordinate unless it is far from unit length.
    double H[3] = {1.0, 0.0, 0.0};
    if (std::fabs(A[0]) > 0.5)
        H[0] = 0.0, H[1] = 1.0;
    else if (std::fabs(A[1]) > 0.5)
        H[0] = 0.0, H[2] = 1.0;
    double AxH[3], B[3], K[3];
    ks_V_AxB(A, H, AxH);
    if (!ks_V_unit_eps(AxH, B, 3, KS_tol_mach10)) {
        ks_V_copy(W, out, 3);
        return out;
    }
    ks_V_AxB(B, A, K);
    const double c = std::cos(angle), s = std::sin(angle);
    const double p = ks_v_dot(W, K, 3), q = ks_v_dot(W, B, 3), r = ks_v_dot(W, A, 3);
    const double a = p * c - q * s, b = p * s + q * c;
    for (int i = 0; i < 3; ++i)
        out[i] = a * K[i] + b * B[i] + r * A[i];
    return out;
}
