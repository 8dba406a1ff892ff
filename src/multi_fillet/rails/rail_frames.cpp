// Frames of the free rails: the moving trihedron that carries a section
// shape from one rail parameter to another.
#include "multi_fillet/rails/rail_frames.h"

#include <cmath>
#include <cstring>

#include "multi_fillet/common/msf_vectors_internal.h"
#include "multi_fillet/common/normal_curvatures.h"
#include "multi_fillet/rails/rail_evaluation.h"
#include "numerics/vector.h"
#include "core/tolerance.h"

extern "C" int as_msf_get_rail_frame(as_msf_header *hdr, int side, double u, as_msf_rail_frame *f)
{
    if (!f)
        return 0;
    std::memset(static_cast<void *>(f), 0, sizeof(*f));
    if (!hdr || !hdr->freeRail || (side != 0 && side != 1) || !std::isfinite(u))
        return 0;
    int where = 0;
    double uc = 0, uv[2], duv[2], d2uv[2], P[3], D1[3], D2[3], N[3];
    as_msf_freeRail_piece *piece =
        as_msf_find_srfRail_u(hdr, side, u, &where, &uc, uv, duv, d2uv, P, D1, D2, N);
    if (!piece)
        return 0;
    double T[3];
    if (where != 0) {
        // Past an end the rail goes on along its end parabola; the normal
        // keeps the part that stays normal to the carried tangent.
        double Q[3], E1[3], E2[3], M[3];
        as_msf_extend_eval(uc, u, 1.0, P, D1, D2, N, Q, E1, E2, M);
        for (int k = 0; k < 3; ++k) {
            P[k] = Q[k];
            D1[k] = E1[k];
            N[k] = M[k];
        }
    }
    if (!ks_V_unit_eps(D1, T, 3, KS_tol_mach10))
        return 0;
    // Keep the frame orthonormal even where the normal was not quite
    // normal to the tangent.
    const double tn = msf::dot(T, N);
    double Nn[3] = {N[0] - tn * T[0], N[1] - tn * T[1], N[2] - tn * T[2]};
    if (!ks_V_unit_eps(Nn, f->N, 3, KS_tol_mach10))
        return 0;
    msf::cross(f->N, T, f->B);
    f->piece = piece;
    f->member = piece->srf;
    f->end = where;
    f->uv[0] = uv[0];
    f->uv[1] = uv[1];
    for (int k = 0; k < 3; ++k) {
        f->P[k] = P[k];
        f->T[k] = T[k];
    }
    return 1;
}
