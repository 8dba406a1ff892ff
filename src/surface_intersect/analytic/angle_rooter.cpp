// Angles solving P(cos t) + sin t Q(cos t) = 0 by the squared equation.
#include "surface_intersect/analytic/angle_rooter.h"

#include <cmath>

#include "eval/power_basis_poly.h"
#include "numerics/roots.h"
#include "numerics/sorting.h"
#include "core/tolerance.h"

// Isolating sin t and squaring leaves a polynomial R in x = cos t alone, whose roots in [-1, 1]
// are turned back into angles. For P = x and Q = -1, R = 2x^2 - 1 has the roots -0.7071 and
// 0.7071, which give pi/4, 3pi/4, 5pi/4 and 7pi/4. Just pi/4 and 5pi/4 solve the unsquared
// equation, so a caller must test the angles in it.
extern "C" int ks_ssx_rooter(const double *P, int degP, const double *Q, int degQ, double *angles)
{
    if (!P || !Q || !angles || degP < 0 || degQ < 0 || degP > KS_SSX_ROOTER_MAX_DEG ||
        degQ > KS_SSX_ROOTER_MAX_DEG)
        return -2;
    for (int i = 0; i <= degP; ++i)
        if (!std::isfinite(P[i]))
            return -2;
    for (int i = 0; i <= degQ; ++i)
        if (!std::isfinite(Q[i]))
            return -2;

    // R = P^2 - (1 - x^2) Q^2.
    const int cap = 2 * KS_SSX_ROOTER_MAX_DEG + 3;
    // With Q of degree 8, (1 - x^2) Q^2 has degree 18 and so 19 coefficients, exactly cap.
    double PP[cap], QQ[cap], QQ1[cap], R[cap];
    const double one_m_x2[3] = {1.0, 0.0, -1.0};
    int dPP = 0, dQQ = 0, dQQ1 = 0, dR = 0;
    ks_pow_PQ(P, degP, P, degP, PP, &dPP);
    ks_pow_PQ(Q, degQ, Q, degQ, QQ, &dQQ);
    ks_pow_PQ(one_m_x2, 2, QQ, dQQ, QQ1, &dQQ1);
    ks_pow_PmQ(PP, dPP, QQ1, dQQ1, R, &dR);

    double sum = 0.0;
    for (int i = 0; i <= dR; ++i)
        sum += std::fabs(R[i]);
    if (sum <= KS_tol_dist)
        return -1;
    // Leading coefficients that cancelled exactly lower the degree.
    while (dR > 0 && R[dR] == 0.0)
        --dR;

    double roots[cap + 1];
    const int nr = ks_ply_zero(R, dR, -1.0, 1, 1.0, 1, roots);
    if (nr <= 0)
        return 0;
    const double two_pi = 6.283185307179586476925286766559;
    int n = 0;
    for (int i = 0; i < nr; ++i) {
        double x = roots[i];
        if (x > 1.0)
            x = 1.0;
        if (x < -1.0)
            x = -1.0;
        const double t = std::acos(x);
        angles[n++] = t;
        // At x = 1 or -1 both angles name the same direction, so acos x alone is kept: 0, not 2
        // pi, for x = 1.
        if (std::fabs(x * x - 1.0) > 1e-6)
            angles[n++] = two_pi - t;
    }
    ks_heap_sort_d(angles, n);
    return n;
}
