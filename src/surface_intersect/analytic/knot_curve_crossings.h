/* Points where the knot lines of one surface cross another surface. */
#ifndef KS_SURFACE_INTERSECT_KNOT_CURVE_CROSSINGS_H
#define KS_SURFACE_INTERSECT_KNOT_CURVE_CROSSINGS_H

#include "core/api.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

/* Room of the point table of ks_srf_srf_knt_crvs, in points. */
#define KS_KNT_CRVS_MAX_PTS 50

/* Intersects every knot-line iso-curve of srfB (u knots, then v knots) with
 * srfA, then every one of srfA with srfB, within KS_tol_dist (the iso-curves
 * of a collapsed (pole) edge are skipped), and collects the distinct
 * crossing points (no two within squared distance KS_tol_dist2) into pts,
 * a table with room for KS_KNT_CRVS_MAX_PTS points of 3 doubles each.
 * Returns the number of points with *err 0; 0 with *err set on failure: the
 * curve/surface intersection's own code, or 3 when memory is refused, 4 for
 * a null argument, 5 when there are more distinct points than the table
 * holds (nothing is written beyond it). */
KS_API int ks_srf_srf_knt_crvs(ks_surface *srfA, ks_surface *srfB, double *pts, int *err);

KS_END_DECLS

#endif
