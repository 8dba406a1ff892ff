// Geometry of small point sets.
#include "numerics/point_sets.h"

#include <cmath>

#include "numerics/vector.h"
#include "object/tolerance.h"
#include "object/tolerance_predicates.h"

extern "C" {

// In the plane the sign of a scalar cross product picks the normal; otherwise the two edges from
// P1 are crossed in three coordinates, with a perpendicular to the chord as fallback.
int ks_nrm_3pt(const double *P0, const double *P1, const double *P2, int dim, double *N)
{
    if (dim == 2) {
        const double a0 = P0[0] - P1[0], a1 = P0[1] - P1[1];
        const double b0 = P2[0] - P1[0], b1 = P2[1] - P1[1];
        // With P1 at the origin, P0 = (1, 0) and P2 = (0, 1), w is 1 * 1 - 0 * 0 = 1 and N becomes
        // (0, 0, 1).
        const double w = a0 * b1 - a1 * b0;
        N[0] = 0.0;
        N[1] = 0.0;
        N[2] = w >= 0.0 ? 1.0 : -1.0;
        return std::fabs(w) < KS_tol_mach ? 1 : 0;
    }
    // Three coordinates; points given with fewer are padded with zeros.
    const int n = dim < 3 ? (dim > 0 ? dim : 0) : 3;
    double A[3] = {0.0, 0.0, 0.0}, B[3] = {0.0, 0.0, 0.0};
    for (int c = 0; c < n; ++c) {
        A[c] = P0[c] - P1[c];
        B[c] = P2[c] - P1[c];
    }
    ks_V_AxB(A, B, N);
    if (ks_V_norm(N, 3))
        return 0;
    // Collinear: any unit vector perpendicular to the chord.
    const double *chord = ks_q_len(A, KS_tol_mach, 3) ? B : A;
    // W1 and W2 start at zero so that one left unset by ks_V_basis_3d fails its length test and
    // the next choice is taken.
    double U[3], W1[3] = {0.0, 0.0, 0.0}, W2[3] = {0.0, 0.0, 0.0};
    ks_V_basis_3d(chord, U, W1, W2);
    if (ks_v_len(W1, 3) > 0.0)
        ks_V_copy(W1, N, 3);
    else if (ks_v_len(W2, 3) > 0.0)
        ks_V_copy(W2, N, 3);
    else
        ks_V_set3(N, 0.0, 0.0, 1.0);
    return 1;
}

int ks_set_nrm_3pt(const double *P0, const double *P1, const double *P2, double *N)
{
    return ks_nrm_3pt(P0, P1, P2, 3, N);
}

} // extern "C"
