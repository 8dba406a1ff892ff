/* Angles solving P(cos t) + sin t Q(cos t) = 0 (and its mirror
 * P(cos t) - sin t Q(cos t) = 0, which squaring admits as well). */
#ifndef KS_SURFACE_INTERSECT_ANGLE_ROOTER_H
#define KS_SURFACE_INTERSECT_ANGLE_ROOTER_H

#include "core/api.h"

KS_BEGIN_DECLS

/* Largest degree of P and of Q the rooter takes. */
#define KS_SSX_ROOTER_MAX_DEG 8

/* The angles t in [0, 2 pi] with P(x)^2 - (1 - x^2) Q(x)^2 = 0, x = cos t:
 * for each real root x in [-1, 1], acos x and 2 pi - acos x (one angle when
 * |x^2 - 1| <= 1e-6), sorted ascending into angles, which must hold
 * 4 * (max(degP, degQ + 1)) + 4 doubles.  P has degP + 1 coefficients and Q
 * degQ + 1, lowest first.  Returns the number of angles; -1 when that
 * polynomial is zero (its absolute coefficients sum to at most
 * KS_tol_dist); -2 for a bad argument (null array, degree below 0 or above
 * KS_SSX_ROOTER_MAX_DEG, a coefficient that is not finite). */
KS_API int ks_ssx_rooter(const double *P, int degP, const double *Q, int degQ, double *angles);

KS_END_DECLS

#endif
