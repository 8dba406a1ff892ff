// Principal axes and moments of inertia.
#include "query/mass_properties.h"

#include <cmath>

#include "numerics/matrix.h"

namespace {

constexpr int kJacobiMaxIter = 100;

} // namespace

extern "C" {

void ks_mmt_prax3_std(const double *M, const double *P, const double *Q, double tol, double *A1,
                      double *A2, double *A3, double *I1, double *I2, double *I3, int *status)
{
    const double m = M[0];
    const double dx = Q[0] - P[0], dy = Q[1] - P[1], dz = Q[2] - P[2];
    // Second moments about Q.
    const double xx = M[4] - 2.0 * dx * M[1] + dx * dx * m;
    const double yy = M[5] - 2.0 * dy * M[2] + dy * dy * m;
    const double zz = M[6] - 2.0 * dz * M[3] + dz * dz * m;
    const double yz = M[7] - dy * M[3] - dz * M[2] + dy * dz * m;
    const double xz = M[8] - dx * M[3] - dz * M[1] + dx * dz * m;
    const double xy = M[9] - dx * M[2] - dy * M[1] + dx * dy * m;

    double Tb[9] = {yy + zz, -xy, -xz, -xy, xx + zz, -yz, -xz, -yz, xx + yy};
    double Vb[9], Fb[9];
    double *T[3] = {Tb, Tb + 3, Tb + 6};
    double *V[3] = {Vb, Vb + 3, Vb + 6};
    double *F[3] = {Fb, Fb + 3, Fb + 6};
    ks_M_eigen_jacobi(T, V, 3, kJacobiMaxIter, tol, status);

    // Rows of F are the eigenvectors (the columns of V).
    ks_M_trp(V, 3, 3, F);
    int perm[3], sign[3];
    ks_M_axis_rot_min(F, perm, sign);
    double *axes[3] = {A1, A2, A3};
    double *moments[3] = {I1, I2, I3};
    bool finite = true;
    for (int a = 0; a < 3; ++a) {
        const int e = perm[a];
        for (int c = 0; c < 3; ++c) {
            axes[a][c] = sign[a] * F[e][c];
            finite = finite && std::isfinite(axes[a][c]);
        }
        *moments[a] = T[e][e];
        finite = finite && std::isfinite(T[e][e]);
    }
    // A rotation zeroes its element even when it is not a number, so a
    // non-finite record would otherwise come out as converged.
    if (!finite)
        *status = 1;
}

} // extern "C"
