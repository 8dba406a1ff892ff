// Plane/plane closed form.
#include "boolean/closed_forms/plane_plane.h"

#include <cmath>

#include "boolean/closed_forms/intersection_lines.h"
#include "numerics/vector.h"
#include "core/tolerance.h"
#include "surface/recognition/surface_properties.h"

namespace {

// Finds the common line of two planes as a point P and a unit direction D, using normals turned by
// each face's flipnorm, and leaves cutting it into edges to ks_tedls_linear. Flipping one face
// therefore reverses D while the side codes passed on stay the same.
double dot3(const double *A, const double *B) { return A[0] * B[0] + A[1] * B[1] + A[2] * B[2]; }

void cross3(const double *A, const double *B, double *C)
{
    C[0] = A[1] * B[2] - A[2] * B[1];
    C[1] = A[2] * B[0] - A[0] * B[2];
    C[2] = A[0] * B[1] - A[1] * B[0];
}

bool is_plane(int t) { return t == 1 || t == 21; }

} // namespace

extern "C" {

void ks_te_pln_pln(ks_fAfBxd *pair, double ftol, KS_TEDL **ringA, KS_TEDL **ringB)
{
    if (!pair || !pair->ffxd || !pair->fA || !pair->fB || !pair->fA->srf || !pair->fB->srf || !ringA || !ringB ||
        !std::isfinite(ftol))
        return;
    if (!is_plane(ks_get_srf_type(pair->fA->srf)) || !is_plane(ks_get_srf_type(pair->fB->srf)))
        return;
    int e = 0;
    const ks_pro_pln *pa = static_cast<const ks_pro_pln *>(ks_get_srf_pro(pair->fA->srf, &e));
    const ks_pro_pln *pb = static_cast<const ks_pro_pln *>(ks_get_srf_pro(pair->fB->srf, &e));
    if (!pa || !pb)
        return;
    double nA[3], nB[3];
    for (int i = 0; i < 3; ++i) {
        nA[i] = pair->fA->flipnorm ? -pa->N[i] : pa->N[i];
        nB[i] = pair->fB->flipnorm ? -pb->N[i] : pb->N[i];
    }
    double D[3], W[3], P[3];
    cross3(nB, nA, D);
    const int ok = ks_V_norm(D, 3);
    // W lies in plane A at right angles to the line, so stepping along it from A's origin stays in
    // A until f brings it onto B. With nA = (0,0,1), nB = (1,0,0) and OBA = (3,0,0), W is
    // (-1,0,0), a = -1, f = -3 and P is A's origin plus (3,0,0).
    cross3(D, nA, W);
    const double a = dot3(W, nB);
    if (ok && std::fabs(a) >= KS_tol_mach10) {
        const double OBA[3] = {pb->P0[0] - pa->P0[0], pb->P0[1] - pa->P0[1], pb->P0[2] - pa->P0[2]};
        const double f = dot3(OBA, nB) / a;
        for (int i = 0; i < 3; ++i)
            P[i] = pa->P0[i] + f * W[i];
    } else {
        // Parallel planes: a zero direction lets no crossing pass.
        for (int i = 0; i < 3; ++i) {
            P[i] = pa->P0[i];
            if (!ok)
                D[i] = 0.0;
        }
    }
    ks_tedls_linear(pair, P, D, ftol, KS_tol_parall, 0, 1, -1, -1, 1, ringA, ringB);
}
}
