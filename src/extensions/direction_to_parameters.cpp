/*
 * Finds the parameter step whose image under the first partials comes closest to a 3-D vector, so
 * the part of the vector normal to the surface drops out.
 */
#include "extensions/direction_to_parameters.h"

#include <cmath>

#include "numerics/linear_solvers.h"
#include "numerics/vector.h"
#include "object/parametric/parametric.h"

extern "C" int ks_srf_dV_map_duv_not_unitized(ks_surface *s, double *V, double u, double v,
                                              double duv[2])
{
    if (!duv)
        return 0;
    duv[0] = duv[1] = 0.0;
    if (!s || s->dim != 3 || !V || !std::isfinite(u) || !std::isfinite(v) ||
        !std::isfinite(V[0]) || !std::isfinite(V[1]) || !std::isfinite(V[2]))
        return 0;
    double P[3], Su[3], Sv[3];
    if (ks_eval2_1(u, v, s, P, Su, Sv) < 0)
        return 0;
    const double uu = ks_v_dot(Su, Su, 3), uv = ks_v_dot(Su, Sv, 3), vv = ks_v_dot(Sv, Sv, 3);
    const double Vu = ks_v_dot(V, Su, 3), Vv = ks_v_dot(V, Sv, 3);
    if (!std::isfinite(uu + uv + vv + Vu + Vv))
        return 0;
    // Solved into a local so that duv keeps its zeros on refusal. Su = (2, 0, 0), Sv = (0, 1, 0)
    // and V = (4, 3, 5) give 4 du = 8 and dv = 3, so (2, 3).
    double out[2] = {0.0, 0.0};
    if (ks_slv_2x2(out, uu, uv, Vu, uv, vv, Vv) != 1)
        return 0;
    duv[0] = out[0];
    duv[1] = out[1];
    return 1;
}
