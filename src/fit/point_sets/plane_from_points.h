/* Plane patch through point sets: a bounded, bilinear, one-patch planar
 * surface fitted through one or more sets of 3-D points and covering them. */
#ifndef KS_FIT_POINT_SETS_PLANE_FROM_POINTS_H
#define KS_FIT_POINT_SETS_PLANE_FROM_POINTS_H

#include "core/api.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

/* Fits a plane through nsets sets of points (set k: counts[k] pointers
 * points[k][0 ..], each to 3 doubles; nothing is copied) by the principal
 * axes of their second moments about the centroid G.  The patch is spanned
 * by the two axes of largest spread, u along the larger; N (may be null)
 * puts the patch normal (Su x Sv) on its side.  The ranges of the points
 * along the two axes (always holding G) are widened so that the reference
 * point P (may be null) lies at least 30 % of its range inside each border,
 * then grow by margin times their length at both ends (a negative margin
 * means 0.05).  The result is a new degree-1 one-span plane (surface type
 * 1) with corners G + lo1 e1 + lo2 e2, G + hi1 e1 + lo2 e2,
 * G + hi1 e1 + hi2 e2, G + lo1 e1 + hi2 e2 and knots [0, hi1 - lo1] x
 * [0, hi2 - lo2]; the caller owns it (ks_delete).
 *
 * Answers 0 with the patch in *out; 1, with *out not written, when the
 * principal axes cannot be found, for nsets <= 0, a null counts or points
 * array (or a null set with a positive count), a negative count, no point
 * at all, a null point, a coordinate, P, N or margin that is not finite,
 * a null out, when the patch would have no width in u or v (its width at
 * most 10 KS_tol_mach times its length: a single point, or points in line
 * with no reference point off the line), or when memory runs out. */
KS_API int plane_from_points(int nsets, const int *counts, double ***points, const double *P,
                             const double *N, double margin, ks_surface **out);

KS_END_DECLS

#endif
