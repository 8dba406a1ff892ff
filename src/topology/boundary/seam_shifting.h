/* Seams of closed analytic surfaces and the curves that cross them.
 *
 * A closed curve that is to cut a periodic surface is awkward to handle when
 * it crosses the surface's seam.  These services tell whether a curve meets
 * a seam and turn a cylinder, cone or sphere about its axis so that its seam
 * moves to the far side of the curve.  Neither calls the error hook. */
#ifndef KS_TOPOLOGY_SEAM_SHIFTING_H
#define KS_TOPOLOGY_SEAM_SHIFTING_H

#include "core/api.h"

KS_BEGIN_DECLS

struct ks_curve;
struct ks_surface;

/* Whether crv crosses or touches the seam of srf in u (which 0: the domain
 * side u = umin) or in v (which non-zero: the side v = vmin): 1 when the
 * curve comes within tol of that side's curve at a point of closest
 * approach, else 0.  A side collapsed to a point has no seam (0).  -1 when
 * the answer cannot be had: a null surface or curve, a tol that is not
 * finite, the side's curve or the intersection record refused, or an
 * intersection that failed without finding a crossing. */
KS_API int ks_srf_check_seam(struct ks_surface *srf, int which, struct ks_curve *crv, double tol);

/* Turns srf in place about its axis so that crv no longer meets its seam.
 * 0 when nothing needs doing: the surface is closed in neither direction,
 * the curve meets no seam, or the surface is a plane.  1 when the surface
 * was turned and the curve no longer meets the seam.  -1 for a torus, for a
 * curve whose centroid (the mean of 20 points at equal parameter steps over
 * its domain) lies on the axis, when the turn failed or did not help (the
 * surface then stays turned), and when an argument is null or an answer
 * cannot be had; -2 for any other surface type.  Not re-entrant: the turn
 * uses a shared matrix workspace. */
KS_API int ks_srf_shift_seam(struct ks_surface *srf, struct ks_curve *crv, double tol);

KS_END_DECLS

#endif
