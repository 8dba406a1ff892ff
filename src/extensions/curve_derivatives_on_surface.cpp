/*
 * Projects a point and up to three curve derivatives onto a surface. The foot is the closest
 * surface point, optionally slid along a parameter-space curve. From there each order subtracts
 * the part already fixed by the lower orders and fits the rest in the tangent plane by least
 * squares, so the coefficients of one order feed the next. Results are stored as soon as they are
 * known, and those of lower orders stay written when a higher one fails.
 */
#include "extensions/curve_derivatives_on_surface.h"

#include <algorithm>
#include <cmath>

#include "extensions/third_order_surface_eval.h"
#include "mapping/closest/curve_closest_point_map.h"
#include "mapping/closest/surface_closest_point_map.h"
#include "numerics/linear_solvers.h"
#include "numerics/vector.h"
#include "core/tolerance.h"
#include "object/model/generic.h"
#include "object/parametric/curve_domain_internal.h"
#include "object/parametric/parametric.h"

namespace {

bool finite3(const double *X)
{
    return X && std::isfinite(X[0]) && std::isfinite(X[1]) && std::isfinite(X[2]);
}

// (a, b) with a Su + b Sv the least-squares match of R, the fixed
// direction's coefficient then set to 0; false when singular.
bool match(const double *R, const double *Su, const double *Sv, int fix, double *a, double *b)
{
    // The normal equations of the fit. Both coefficients are solved together before the fixed one
    // is dropped, so the remaining one is not refitted.
    double ab[2];
    if (ks_slv_2x2(ab, ks_v_dot(Su, Su, 3), ks_v_dot(Sv, Su, 3), ks_v_dot(R, Su, 3),
                   ks_v_dot(Su, Sv, 3), ks_v_dot(Sv, Sv, 3), ks_v_dot(R, Sv, 3)) != 1)
        return false;
    *a = fix == 1 ? 0.0 : ab[0];
    *b = fix == 0 ? 0.0 : ab[1];
    return true;
}

void put(double *out, const double *X)
{
    if (out)
        ks_V_copy(X, out, 3);
}

// Slides the foot uv along the parameter-space curve so that the surface
// point comes nearest P; false when the curve cannot be used or evaluated.
bool slide_foot(ks_surface *s, ks_ob *uvcrv, const double *P, double uv[2])
{
    double dom[2];
    if (!uvcrv || ks_dim(uvcrv) != 2 || ks::curve_domain(uvcrv, dom) != 0 || !(dom[1] >= dom[0]))
        return false;
    const double t0 = dom[0], t1 = dom[1];
    double t = 0.0;
    if (rma_clspt_crv(uvcrv, uv, 0, &t) != 0 || !std::isfinite(t))
        return false;
    t = std::clamp(t, t0, t1);
    // The stopping step is a millionth of the parameter range, but no less than the knot
    // tolerance.
    const double eps = std::max((t1 - t0) * 1e-6, KS_tol_knot);
    // Gauss-Newton steps on the distance to P: T is the derivative of the surface curve, and (R .
    // T) / (T . T) is the parameter change that best covers the remaining gap R. The clamp keeps t
    // on the curve, and ten rounds bound the work.
    for (int step = 0; step < 10; ++step) {
        double q[2], dq[2], X[3], Su[3], Sv[3];
        if (ks_eval1_1(t, uvcrv, q, dq) < 0 || ks_eval2_1(q[0], q[1], s, X, Su, Sv) < 0)
            return false;
        uv[0] = q[0];
        uv[1] = q[1];
        double T[3], R[3];
        for (int i = 0; i < 3; ++i) {
            T[i] = dq[0] * Su[i] + dq[1] * Sv[i];
            R[i] = P[i] - X[i];
        }
        const double TT = ks_v_dot(T, T, 3);
        if (!(TT > 0.0) || !std::isfinite(TT))
            break; // the curve stands still here: no direction to slide in
        const double next = std::clamp(t + ks_v_dot(R, T, 3) / TT, t0, t1);
        const double moved = std::fabs(next - t);
        t = next;
        // The first step never ends the loop, so the foot is evaluated at least once at a
        // corrected t.
        if (step > 0 && moved < eps)
            break;
    }
    return std::isfinite(uv[0]) && std::isfinite(uv[1]);
}

} // namespace

extern "C" int ks_crv_derivs_to_srf(int order, int fix, double *P, double *D1, double *D2,
                                    double *D3, ks_surface *s, ks_ob *uvcrv, int keep_foot,
                                    double *S, double *E1, double *E2, double *E3, double *u,
                                    double *v)
{
    if (order < 0 || order > 3 || !finite3(P) || !s || s->dim != 3 || !u || !v)
        return 0;
    // At order 0 the first derivative is still computed when both D1 and E1 are given.
    const bool first = order >= 1 || (D1 && E1);
    if ((first && !finite3(D1)) || (order >= 2 && !finite3(D2)) || (order >= 3 && !finite3(D3)))
        return 0;
    double uv[2] = {0.0, 0.0};
    // With keep_foot set this foot is final; otherwise it is the starting guess for the slide.
    if (rma_clspt_srf(s, P, 0, uv) < 0)
        return 0;
    if (!keep_foot && !slide_foot(s, uvcrv, P, uv))
        return 0;
    *u = uv[0];
    *v = uv[1];

    double X[3], Su[3], Sv[3], Suu[3], Suv[3], Svv[3], Suuu[3], Suuv[3], Suvv[3], Svvv[3];
    int r;
    if (order <= 1)
        r = ks_eval2_1(uv[0], uv[1], s, X, Su, Sv);
    else if (order == 2)
        r = ks_eval2_2(uv[0], uv[1], s, X, Su, Sv, Suu, Suv, Svv);
    else
        r = ks_eval2_3(uv[0], uv[1], s, X, Su, Sv, Suu, Suv, Svv, Suuu, Suuv, Suvv, Svvv);
    if (r < 0)
        return 0;
    put(S, X);
    if (!first)
        return 1;

    // First order: D1 ~ a Su + b Sv.
    double a, b;
    if (!match(D1, Su, Sv, fix, &a, &b))
        return 0;
    double E[3];
    for (int i = 0; i < 3; ++i)
        E[i] = a * Su[i] + b * Sv[i];
    put(E1, E);
    if (order <= 1)
        return 1;

    // Second order: D2 ~ a2 Su + b2 Sv + Q.
    double Q[3], R[3], a2, b2;
    for (int i = 0; i < 3; ++i) {
        // The second derivative of S(u(t), v(t)) without its u'' and v'' terms, with a and b as u'
        // and v'. For a = 1 and b = 2, Q = Suu + 4 Suv + 4 Svv.
        Q[i] = a * a * Suu[i] + 2.0 * a * b * Suv[i] + b * b * Svv[i];
        R[i] = D2[i] - Q[i];
    }
    if (!match(R, Su, Sv, fix, &a2, &b2))
        return 0;
    for (int i = 0; i < 3; ++i)
        E[i] = a2 * Su[i] + b2 * Sv[i] + Q[i];
    put(E2, E);
    if (order == 2)
        return 1;

    // Third order: D3 ~ a3 Su + b3 Sv + W.
    double W[3], a3, b3;
    for (int i = 0; i < 3; ++i) {
        // The chain rule once more: what the third derivative holds besides u''' Su + v''' Sv,
        // with a2 and b2 as the second parameter derivatives. A coefficient zeroed by fix stays
        // zero here too.
        W[i] = 3.0 * a * a2 * Suu[i] + 3.0 * (a * b2 + b * a2) * Suv[i] + 3.0 * b * b2 * Svv[i] +
               a * a * a * Suuu[i] + 3.0 * a * a * b * Suuv[i] + 3.0 * a * b * b * Suvv[i] +
               b * b * b * Svvv[i];
        R[i] = D3[i] - W[i];
    }
    if (!match(R, Su, Sv, fix, &a3, &b3))
        return 0;
    for (int i = 0; i < 3; ++i)
        E[i] = a3 * Su[i] + b3 * Sv[i] + W[i];
    put(E3, E);
    return 1;
}
