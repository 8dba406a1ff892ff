/* Points where the knot lines of one surface cross another surface. */
#ifndef KS_SURFACE_INTERSECT_KNOT_CURVE_CROSSINGS_H
#define KS_SURFACE_INTERSECT_KNOT_CURVE_CROSSINGS_H

#include "object/core/api.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

/* Intersects every knot-line iso-curve of srfB (u knots, then v knots) with
 * srfA, then every one of srfA with srfB, within KS_tol_dist (the iso-curves
 * of a collapsed (pole) edge are skipped), and collects the distinct
 * crossing points (no two within squared distance KS_tol_dist2) into the
 * growable array *pts of *cap points (3 doubles each).  *pts may start null
 * with *cap 0; the array is grown through ks_al_mem as needed and stays the
 * caller's, who frees it with ks_dal_mem(pts, *cap * 3 * sizeof(double))
 * whatever the outcome.  Returns the number of points with *err 0; 0 with
 * *err set on failure: the curve/surface intersection's own code, or 3 when
 * memory is refused, 4 for a null argument. */
KS_API int ks_srf_srf_knt_crvs(ks_surface *srfA, ks_surface *srfB, double **pts, int *cap,
                               int *err);

KS_END_DECLS

#endif
