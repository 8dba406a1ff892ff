// Line intersection and the circle through three points.
#include "curve/lines_circles.h"

#include <cmath>

#include "numerics/point_sets.h"
#include "numerics/vector.h"
#include "object/core/tolerance.h"
#include "query/ray_distance_internal.h"

extern "C" {

int ks_x_ray_ray(const double *P1, const double *D1, const double *P2, const double *D2,
                 double *M, int dim)
{
    if (dim < 1)
        return 0;
    // The nearest points are not stored: M needs only their midpoint and the
    // answer only their distance.
    double s, t;
    const bool parallel = ks::ray_ray_params(P1, D1, P2, D2, dim, &s, &t);
    double d2 = 0.0;
    // One pass gathers both the squared distance and the midpoint, so M is filled before the
    // result is known.
    for (int i = 0; i < dim; ++i) {
        const double f1 = P1[i] + s * D1[i];
        const double f2 = P2[i] + t * D2[i];
        d2 += (f1 - f2) * (f1 - f2);
        M[i] = (f1 + f2) / 2.0;
    }
    return !parallel && std::sqrt(d2) < KS_tol_dist ? 1 : 0;
}

int ks_cir_CrN_3pt(const double *P0, const double *P1, const double *P2, int dim, double *Z,
                   double *r, double *N)
{
    *r = 0.0;
    // N has to come first, since both bisector directions are built from it.
    if (ks_nrm_3pt(P0, P1, P2, dim, N) != 0)
        return 3;

    // k bounds the reads and the writes to Z; a two-dimensional point gets z = 0, so the cross
    // products still work.
    const int k = dim < 3 ? (dim > 0 ? dim : 0) : 3;
    double A[3] = {0.0, 0.0, 0.0}, B[3] = {0.0, 0.0, 0.0}, C[3] = {0.0, 0.0, 0.0};
    for (int i = 0; i < k; ++i) {
        A[i] = P0[i];
        B[i] = P1[i];
        C[i] = P2[i];
    }
    double M1[3], M2[3], E1[3], E2[3], D1[3], D2[3];
    ks_V_mid(A, B, M1, 3);
    ks_V_mid(B, C, M2, 3);
    ks_V_AmB(B, A, E1, 3);
    ks_V_AmB(C, B, E2, 3);
    // A chord crossed with N lies in the circle's plane at right angles to the chord. For (1, 0),
    // (0, 1), (-1, 0) the lines start at (0.5, 0.5) and (-0.5, 0.5) and meet at the origin, giving
    // radius 1.
    ks_V_AxB(E1, N, D1);
    ks_V_AxB(E2, N, D2);
    // ks_x_ray_ray takes unit directions.
    const bool ok1 = ks_V_norm(D1, 3) != 0;
    const bool ok2 = ks_V_norm(D2, 3) != 0;
    if (!ok1 || !ok2) {
        for (int i = 0; i < k; ++i)
            Z[i] = P0[i];
        return ok1 ? 2 : 1;
    }
    double X[3];
    const int met = ks_x_ray_ray(M1, D1, M2, D2, X, 3);
    *r = ks_v_dist(X, B, 3);
    for (int i = 0; i < k; ++i)
        Z[i] = X[i];
    return met ? 0 : 4;
}

} // extern "C"
