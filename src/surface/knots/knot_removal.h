/* Taking interior knots out of a surface within a tolerance. */
#ifndef KS_SURFACE_KNOT_REMOVAL_H
#define KS_SURFACE_KNOT_REMOVAL_H

#include "core/api.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

/* One occurrence of the interior u knot (along_v 0) or v knot (along_v
 * non-zero) under the surface's cursor, counted from the first column (row)
 * of the cursor's knot run.  The deviation of the removal is the largest L1
 * distance, over the rows (columns) of the net, between the control point
 * the removal formula reproduces and the one it should reproduce (weight
 * included; rational points stored as coordinates and weight are worked in
 * homogeneous form).
 *
 * measure_only non-zero: returns the deviation (HUGE_VAL when the formula
 * meets a zero weight) and leaves the surface and its cursor alone.
 * measure_only 0: removes the occurrence, recomputing the control points of
 * the neighbouring columns (rows); the knot value is freed with its last
 * occurrence, nu (nv) drops by one, the box is marked stale, the derived
 * data is cleared, and the cursor moves to the column (row) after the one
 * deleted when it stood in it.  Returns 0.
 *
 * In a periodic direction (form 2 with periodic knot steps) the lines
 * beyond the ends are then made again from those one period away, so the
 * data stay periodic; such a direction needs m - 1 spans left and simple
 * knots within 2m lines of either end, else the call is refused.
 *
 * mode must be -1.  err = 1 (result 0, surface unchanged) for a null
 * surface, another mode, a null cursor, a knot run at either domain end or
 * without m control columns (rows) on both sides, a degree above 62 or
 * more than four stored doubles per control point, a knot or control point
 * that is not finite, or a removal whose points would not be finite. */
KS_API double ks_srf_rem_kn(ks_surface *srf, int along_v, int mode, int measure_only, int *err);

/* The interior knot whose removal costs least: which 1 looks at u knots, 2
 * at v knots, 3 at both (u first; the first of equal deviations wins).  The
 * cursor is left at the best candidate and *dir set to 0 (u) or 1 (v); the
 * smallest deviation is returned.  9999999.99 when there is no candidate
 * (or a null surface), the cursor and *dir then untouched. */
KS_API double ks_srf_rem_kn_dist(ks_surface *srf, int which, int *dir);

/* Removes, direction by direction (which as above), every knot occurrence
 * whose removal deviates less than tol, each measured on the surface as the
 * earlier removals left it (a periodic direction that can no longer be
 * worked, see above, keeps the knots it has).  Returns the deviation last
 * measured (0 after a final removal); the cursor ends at node0.  err = 1 (result 0, surface
 * unchanged) for a tolerance that is not finite, or when a direction with
 * interior knots cannot be worked (degree above 62, more than four doubles
 * per point, a knot or control point that is not finite). */
KS_API double ks_srf_rem_kn_red(ks_surface *srf, double tol, int which, int *err);

/* Removes the cheapest knot of either direction while its deviation stays
 * below 1e-4 of the diagonal of the surface's box.  0 when no further knot
 * qualifies; -1 for a null surface, a surface that cannot be boxed or holds
 * a knot or control point that is not finite, or a failed removal. */
KS_API int ks_srf_rem_kn_mult(ks_surface *srf);

KS_END_DECLS

#endif
