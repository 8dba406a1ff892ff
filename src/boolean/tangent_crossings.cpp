// Face/face data at tangent and overlapping crossings.
#include "boolean/tangent_crossings.h"

#include <cmath>

#include "numerics/vector.h"
#include "object/core/hooks.h"
#include "object/core/tolerance.h"

namespace {

constexpr int kTan1Routine = 6869;
constexpr int kTan2Routine = 6870;

// Reports through ks_error with a local code, so whatever the hook writes there is dropped and
// *err gets the routine number itself. The result is 1 even when err is null.
int fail(int routine, int location, int *err)
{
    int code = 0;
    ks_error(routine, location, KS_ERR_KIND_FAIL, 2, &code);
    if (err)
        *err = routine;
    return 1;
}

// The null test comes first and short-circuits, so a null vector is refused before any component
// is read.
bool finite3(const double *v)
{
    return v && std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

} // namespace

extern "C" {

// Answers 1 when V lies in the sector swept counter-clockwise about N from D1 to D2, bounds
// included, with both turns, D1 to V and V to D2, below half a turn. With N = (0,0,1), D1 =
// (1,0,0), D2 = (0,1,0) and V = (0.6,0.8,0), s1 is 0.8 and s2 is 0.6, giving 1.
int ks_dir_betw(const double V[3], const double D1[3], const double D2[3], const double N[3])
{
    if (!finite3(V) || !finite3(D1) || !finite3(D2) || !finite3(N))
        return 0;
    double c[3];
    ks_V_AxB(D1, V, c);
    const double s1 = ks_v_dot(N, c, 3);
    // Near zero means V is parallel to D1, either way round; the dot product accepts the same
    // direction and rejects the opposite one. The tolerance is absolute and nothing is normalised
    // here, so vector lengths affect this test.
    if (std::fabs(s1) < KS_tol_machsqrt)
        return ks_v_dot(D1, V, 3) > 0.0 ? 1 : 0;
    if (s1 <= 0.0)
        return 0;
    ks_V_AxB(V, D2, c);
    const double s2 = ks_v_dot(N, c, 3);
    if (std::fabs(s2) < KS_tol_machsqrt)
        return ks_v_dot(D2, V, 3) > 0.0 ? 1 : 0;
    return s2 > 0.0 ? 1 : 0;
}

int ks_e_wrt_f_tan1(int, ks_tedge *, ks_tefxdp *, ks_tedge *, ks_tefxdp *, const double *, int, int,
                    const double *, const double *, struct ks_spoint *, struct ks_spoint *,
                    ks_ewf_answer *, ks_ewf_answer *, int *err)
{
    return fail(kTan1Routine, 1, err);
}

int ks_e_wrt_f_tan2(int, ks_tedge *, ks_tefxdp *, ks_tedge *, ks_tefxdp *, const double *,
                    const double *, const double *, const double *, struct ks_spoint *,
                    struct ks_spoint *, ks_ewf_answer2 *, ks_ewf_answer2 *, int *err)
{
    return fail(kTan2Routine, 1, err);
}

// Returns 1 without calling ks_error or writing through its pointers, so outputs keep the caller's
// values.
int ks_tef_to_ff_tan_A(ks_tedge *, ks_tefxdp *, ks_tedge *, ks_tefxdp *, ks_tefxdh *, int *,
                       ks_ffxdh *, int *)
{
    return 1;
}

int ks_tef_to_ff_tan_B(ks_tedge *, ks_tefxdp *, ks_tedge *, ks_tefxdp *, ks_tefxdh *, int *,
                       ks_ffxdh *, int *)
{
    return 1;
}

int ks_tef_to_ff_tan_ee(ks_tedge *, ks_tefxdp *, ks_tedge *, ks_tefxdp *, ks_tefxdh *, ks_tedge *,
                        ks_tefxdp *, ks_tedge *, ks_tefxdp *, int *, ks_ffxdh *, int *)
{
    return 1;
}

int ks_tef_to_ff_ovl_V(ks_tedge *, ks_tefxdp *, ks_tedge *, ks_tefxdp *, ks_tefxdh *, int *,
                       ks_ffxdh *, int *)
{
    return 1;
}

int ks_tef_to_ff_ovl_ee(ks_tedge *, ks_tefxdp *, ks_tedge *, ks_tefxdp *, ks_tefxdh *, ks_tedge *,
                        ks_tefxdp *, ks_tedge *, ks_tefxdp *, int *, ks_ffxdh *, int *)
{
    return 1;
}

} // extern "C"
