// Directions at crossings of a face/face intersection.
#include "boolean/face_face/crossing_directions.h"

#include <cmath>

#include "numerics/vector.h"
#include "core/tolerance.h"

extern "C" {

// Computes directions at a crossing: in space from the cross product of two normals, and in a
// surface's parameters by projecting a space direction onto its partials. Degenerate input is told
// apart by return codes.
int ks_set_dir_ffx(const double A[3], const double B[3], double out[3])
{
    bool finite = true;
    for (int i = 0; i < 3; ++i)
        finite = finite && std::isfinite(A[i]) && std::isfinite(B[i]);
    double C[3] = {0.0, 0.0, 0.0};
    // 3 stands for non-finite input here: being neither 0 nor 4, it leads to the answer 2.
    const int r = finite ? ks_V_AxB_ok(A, B, C) : 3;
    const double len = ks_v_len(C, 3);
    if (r == 0 && std::isfinite(len) && len > 0.0) {
        for (int i = 0; i < 3; ++i)
            out[i] = C[i] / len;
        return 0;
    }
    out[0] = out[1] = out[2] = 0.0;
    if (r != 4)
        return 2;
    return ks_v_dot(A, B, 3) > 0.0 ? 1 : -1;
}

int ks_set_pdir_ffx(int flag, const double D[3], const double Su[3], const double Sv[3],
                    double out[2], int *err)
{
    if (err)
        *err = 0;
    for (int i = 0; i < 3; ++i)
        if (!std::isfinite(D[i]) || !std::isfinite(Su[i]) || !std::isfinite(Sv[i]))
            return 1;
    const double tol = KS_tol_mach10;
    const double g = ks_v_dot(Su, Su, 3), h = ks_v_dot(Sv, Sv, 3), l = ks_v_dot(Su, Sv, 3);
    const double m = h * g - l * l;
    const double pu = ks_v_dot(D, Su, 3), pv = ks_v_dot(D, Sv, 3);
    // Finite inputs can still overflow in the products.
    if (!std::isfinite(m) || !std::isfinite(pu) || !std::isfinite(pv))
        return 1;
    double a, b;
    if (std::fabs(m) > tol) {
        // Cramer's rule on the normal equations, without dividing by m because only direction
        // matters. With Su = (2,0,0), Sv = (0,1,0), D = (1,1,0), a = 2 and b = 4, whose image
        // (4,4,0) is parallel to D.
        a = pu * h - pv * l;
        b = pv * g - pu * l;
        const double n = std::sqrt(a * a + b * b);
        if (!std::isfinite(n) || n < tol)
            return 1;
        // Rounding can make m negative, which would reverse the direction.
        const double s = m > 0.0 ? 1.0 : -1.0;
        a = a * s / n;
        b = b * s / n;
        if (std::fabs(a) < tol)
            a = 0.0;
        else if (std::fabs(b) < tol)
            b = 0.0;
    } else if (g < tol) {
        if (h < tol)
            return 2;
        a = 0.0;
        b = pv > 0.0 ? 1.0 : -1.0;
    } else {
        a = pu > 0.0 ? 1.0 : -1.0;
        b = 0.0;
    }
    if (flag) {
        a = -a;
        b = -b;
    }
    out[0] = a;
    out[1] = b;
    return 0;
}

} // extern "C"
