// Directions at crossings of a face/face intersection.
#include "boolean/crossing_directions.h"

#include <cmath>

#include "numerics/vector.h"

extern "C" {

int ks_set_dir_ffx(const double A[3], const double B[3], double out[3])
{
    bool finite = true;
    for (int i = 0; i < 3; ++i)
        finite = finite && std::isfinite(A[i]) && std::isfinite(B[i]);
    double C[3] = {0.0, 0.0, 0.0};
    // Non-finite input skips the cross product and takes status 3, which ends in answer 2.
    const int r = finite ? ks_V_AxB_ok(A, B, C) : 3;
    const double len = ks_v_len(C, 3);
    // An overflowing or zero length falls through despite status 0, so the division never sees it.
    if (r == 0 && std::isfinite(len) && len > 0.0) {
        for (int i = 0; i < 3; ++i)
            out[i] = C[i] / len;
        return 0;
    }
    out[0] = out[1] = out[2] = 0.0;
    if (r != 4)
        return 2;
    // A dot product of exactly zero counts as -1.
    return ks_v_dot(A, B, 3) > 0.0 ? 1 : -1;
}

} // extern "C"
