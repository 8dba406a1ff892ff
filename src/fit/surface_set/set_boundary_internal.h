/* The four boundary curves of a set of surfaces whose outline is given by
 * four corner points, and the lengths of the boundary spans at the corners.
 * Not exported. */
#ifndef KS_FIT_SURFACE_SET_SET_BOUNDARY_INTERNAL_H
#define KS_FIT_SURFACE_SET_SET_BOUNDARY_INTERNAL_H

#include "core/api.h"
#include "object/curve/curve_record.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

/* Chains, for each side i of the region (0 v-min, 1 u-max, 2 v-max,
 * 3 u-min), the sides of the surfaces that lead from corner point
 * corners[i] to corners[i + 1] (corners[0] after corners[3]): from the
 * start point the first surface (index order, the current one skipped) and
 * corner (c0 .. c3) within x (Euclidean) is taken, the walk goes on from
 * that surface's next corner, and the side is complete when the walk comes
 * within x of the target.  The first surface of each chain gives the
 * region's corner point cpts[i] and unit normal cnmls[i] (evaluated from
 * the quadrant inside its domain).  Each chain's side splines are joined
 * (ends moved to their common midpoint) into one 3-D curve crvs[i], sides 0
 * and 2 running in increasing u, sides 1 and 3 in increasing v.  0; 1 when
 * a chain cannot be continued or needs more steps than there are surfaces,
 * or for a bad argument or refused memory; 2 when a curve cannot be built.
 * On failure crvs[0 .. 3] are null and no curve is left. */
int ks_srf_set_bnd_crvs(int n_srfs, ks_surface **srfs, double **corners, double x,
                        double cpts[4][3], double cnmls[4][3], ks_curve **crvs);

/* Lc[i] = the mean arc length (tolerance 1000 KS_tol_dist) of the two
 * boundary spans touching side i at its ends: side 0 the first spans of the
 * first splines of crvs[3] and crvs[1]; side 1 the last spans of the last
 * splines of crvs[0] and crvs[2]; side 2 the last spans of the last splines
 * of crvs[3] and crvs[1]; side 3 the first spans of the first splines of
 * crvs[0] and crvs[2].  0; 1 when an arc length fails or for a bad
 * argument. */
int ks_srf_set_corner_spans(ks_curve **crvs, double Lc[4]);

KS_END_DECLS

#endif
