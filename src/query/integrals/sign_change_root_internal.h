// The root of a function of one parameter between two points where it has
// opposite signs: regula falsi in its Illinois form (the end that stays
// has its value halved), bisection where the secant leaves the bracket.
// The integrals cut curves where they cross knot lines with it.
#ifndef KS_QUERY_SIGN_CHANGE_ROOT_INTERNAL_H
#define KS_QUERY_SIGN_CHANGE_ROOT_INTERNAL_H

#include <cmath>

#include "core/tolerance.h"

namespace ks {

// g(t, &value) answers false when it cannot be evaluated at t (the middle
// of the bracket so far is answered then); ga and gb the values at a and
// b, of opposite signs; at most max_steps evaluations.
template <class G> double sign_change_root(G g, double a, double b, double ga, double gb, int max_steps)
{
    for (int it = 0; it < max_steps && b - a > 4.0 * KS_tol_mach * (std::fabs(a) + std::fabs(b)); ++it) {
        double t = b - gb * (b - a) / (gb - ga);
        if (!(t > a && t < b))
            t = 0.5 * (a + b);
        double v = 0.0;
        if (!g(t, &v))
            return 0.5 * (a + b);
        if (v == 0.0)
            return t;
        if ((v < 0.0) == (ga < 0.0)) {
            a = t;
            ga = v;
            gb *= 0.5;
        } else {
            b = t;
            gb = v;
            ga *= 0.5;
        }
    }
    return 0.5 * (a + b);
}

} // namespace ks

#endif
