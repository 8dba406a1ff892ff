/* Intersection of a ray or a whole line with a surface.  The line is
 * clipped to the surface's box, the piece becomes a straight one-span curve
 * and the curve/surface driver intersects it.  Callers shooting many rays at
 * one surface keep the surface's box tree and the line curve between calls:
 * each further ray rewrites only the line's knots, points and boxes. */
#ifndef KS_CURVE_INTERSECT_RAY_SURFACE_CROSSINGS_H
#define KS_CURVE_INTERSECT_RAY_SURFACE_CROSSINGS_H

#include "core/api.h"
#include "object/curve/curve_record.h"
#include "object/surface/surface_record.h"
#include "object/intersection/curve_intersection_records.h"
#include "curve_intersect/trees/box_tree.h"

KS_BEGIN_DECLS

/* Intersects the line P + s D (three coordinates each) with srf within eps
 * (raised to KS_tol_dist when smaller).  line = 0: only s >= 0 counts (a
 * ray from P); otherwise the whole line.  *ring receives the result ring
 * (t of each record is the line parameter s), NULL when nothing was found;
 * the caller frees it with ks_db_csxdl_eps.
 *
 * srftree: address of the caller's box tree over the surface's bispans;
 * built on first use when it holds NULL and kept there (freed by the caller
 * with ks_spa_tr_del); a NULL address builds a tree for this call only.
 *
 * lcrv: address of the caller's line curve.  When it holds NULL a straight
 * curve on [s0, s1] is built and stored there (freed by the caller with
 * ks_delete).  When it holds a curve of one plain (non-rational, without
 * derived evaluator) spline of degree 1, one span and dimension 3, that
 * curve is reused: its two knots, two control points and boxes are
 * rewritten for this ray.  Any other curve is left untouched and stays in
 * *lcrv, still the caller's: the call then works on a line curve of its
 * own, freed before it returns.  A NULL address works the same way.
 *
 * Returns the driver's code: 0 success (also when the line misses the
 * surface's box), 1 a closed-form case failed, 2 the general stage failed;
 * records found before a failure stay in *ring.  2 also for a null P, D or
 * ring, a coordinate or eps that is not finite, and when memory for the box
 * or the line curve is refused; a line curve built by a failed call is
 * freed again and *lcrv left NULL.  A null srf gives 0 and an empty ring. */
KS_API int ks_x_ray_srf_eps(const double *P, const double *D, ks_surface *srf, int line,
                            double eps, ks_box_tr **srftree, ks_curve **lcrv,
                            ks_csxd_eps **ring);

KS_END_DECLS

#endif
