/* Newton searches for a special point inside a pair of surface pieces.
 *
 * When a pair of pieces holds no known point, a point inside it may still
 * explain an intersection: a common normal (the segment between a point on
 * each patch is normal to both), a tangency point (the segment is normal to
 * B and the normal of A is normal to B's tangents) or an intersection point.
 * Each is the root of a 4 x 4 Newton system in the parameters (uA, vA, uB,
 * vB) of one point on each patch; kinds 0, 1 and 2 in that order.
 *
 * A patch is given as a surface (any surface that evaluates; the piece's
 * Bezier patch in the resolution), its current uv (updated in place) and the
 * lower and upper corners of the box in its parameter plane the search keeps
 * to.  The distance of a pair is |P_A - P_B|. */
#ifndef KS_SURFACE_INTERSECT_INTERIOR_SEARCH_H
#define KS_SURFACE_INTERSECT_INTERIOR_SEARCH_H

#include "core/api.h"

KS_BEGIN_DECLS

struct ks_surface;

/* Runs the iterations of kind 0, 1 and 2 (ks_xss_spsp_newton, tol and
 * max_steps each) from the start pair (uvA, uvB); a kind that does not
 * converge hands its best pair to the next.  Answers 3 for a common normal,
 * 2 for a tangency point and 1 for an intersection point at the pair of the
 * first kind that converges; when none converges, 0 if all three left the
 * domain, else 3 with the best pair of the last kind.  A non-zero answer
 * stands only when both uv pairs lie inside their boxes by more than 1e-5 in
 * each parameter; otherwise 0.  uvA and uvB receive the pair answered (also
 * with a 0 from that last test or from leaving the domain).
 *
 * 0 with uvA and uvB unchanged for a null argument, a non-finite or negative
 * tol, a non-finite uv or box corner, a box whose lower corner exceeds its
 * upper one, and when an evaluation fails or gives a non-finite value. */
KS_API int ks_xss_spsp_interior_search(struct ks_surface *patchA, double uvA[2],
                                       const double Amin[2], const double Amax[2],
                                       struct ks_surface *patchB, double uvB[2],
                                       const double Bmin[2], const double Bmax[2], double tol,
                                       int max_steps);

/* The Newton iteration of one kind (0 common normal, 1 tangency point, 2
 * intersection point) from (uvA, uvB): a first step with fraction 0.15, then
 * steps j = 1 .. max_steps with fractions 0.25, 0.5, then 1.  Before each step
 * the pair is remembered; it becomes the best pair when the distance the step
 * measures there is not larger than the best so far (the start is the first
 * best pair).  *status: 0 converged (after step j > 3 both 3-D points moved
 * by at most tol, summed absolute differences, both uv steps summed at most
 * 1e-7 and neither uv step below half the one before), 1 left the domain (two
 * clamped steps in a row, the first step counting), 2 no convergence within
 * max_steps, -1 singular system, -2 failure (a bad argument, kind outside 0
 * .. 2, or an evaluation that fails or is not finite).  With status 0 uvA and
 * uvB hold the converged pair; otherwise the best pair met (the start pair
 * after a failure).  *best_dist receives the smallest distance measured (-1
 * when none was).  Returns the number of steps made, the first included. */
KS_API int ks_xss_spsp_newton(struct ks_surface *patchA, double uvA[2], const double Amin[2],
                              const double Amax[2], struct ks_surface *patchB, double uvB[2],
                              const double Bmin[2], const double Bmax[2], double tol,
                              int max_steps, double *best_dist, int kind, int *status);

/* One Newton step of the given kind at (uvA, uvB): evaluates both patches
 * (to order 2 for kinds 0 and 1, order 1 for kind 2), sets *dist to the
 * distance there and solves the kind's system; each increment is limited to
 * fraction times the box's length in its parameter, keeping its sign, added,
 * and the parameter clamped into its box.  Returns 0, 1 when a parameter was
 * clamped, 2 when the system is singular (kind 2 also when |SuA x SvA|,
 * |SuB x SvB| or the cross product of the unit normals is below
 * KS_tol_machsqrt; the pair is then unchanged), -1 with the pair unchanged
 * for a bad argument or kind, or when an evaluation fails or is not finite
 * (*dist is then left as it was unless the evaluation succeeded). */
KS_API int ks_xss_spsp_newton_step(struct ks_surface *patchA, double uvA[2], const double Amin[2],
                                   const double Amax[2], struct ks_surface *patchB,
                                   double uvB[2], const double Bmin[2], const double Bmax[2],
                                   double fraction, double *dist, int kind);

KS_END_DECLS

#endif
