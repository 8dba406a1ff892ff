/* Four-sided surfaces that follow a point cloud: from four boundary curves,
 * or from an ordered ring of boundary points with four corners. */
#ifndef KS_FIT_POINT_SETS_POINT_SET_FOUR_SIDED_H
#define KS_FIT_POINT_SETS_POINT_SET_FOUR_SIDED_H

#include "core/api.h"
#include "object/curve/curve_record.h"
#include "object/point/point_list.h"
#include "object/surface/surface_record.h"
#include "fit/point_sets/point_set_regions.h"

KS_BEGIN_DECLS

/* A surface bounded by the loop of the four curves crvs[0 .. 3] (c0 ends
 * where c1 starts, and so on; c0 and c2 are the u sides, c1 and c3 the v
 * sides) that follows the cloud pset, restricted by mode and region.  The
 * opposite sides are fitted to compatible cubics within tol (below
 * KS_tol_dist: 1000 KS_tol_dist), the Coons patch of the four is the
 * parameter surface, the cloud is projected onto it, points hidden behind
 * others (seen from the patch) are dropped, and the engine fits the kept
 * points at their (u, v) with the share fraction within tol and the given
 * smoothing (at most 20 iterations and 25 spans each way).
 *
 * Answers 0 with the new surface (owned by the caller) in *srf; else *srf
 * is null (when srf is given) and the answer is 1 for null crvs, curve or
 * srf, or when a compatible fit of two opposite sides fails; 2 the Coons
 * patch failed; 3 the cloud projection failed (no cloud, an empty cloud, a
 * region test error, or memory refused there); 4 the fit failed. */
KS_API int pset_srf_from_4crvs(ks_cp_list *pset, int mode, const pset_region *region,
                               ks_curve **crvs, double tol, double fraction, double smoothing,
                               ks_surface **srf);

/* A four-sided surface through the ring of n boundary points pts[0 ..]
 * with the corner indices corners[0 .. 3] = 0 < k1 < k2 < k3 < n: side j
 * runs from point kj to point k(j+1), the last from k3 back to point 0.
 * Every boundary point is moved onto the cloud (radius, tol, fraction as
 * for pset_pt_normal_at_pt), each side is fitted as a cubic on the cloud
 * through its two moved corners (weight: the curve-fitting weight, 1.0 when
 * negative), and pset_srf_from_4crvs makes the surface with weight as its
 * smoothing value.
 *
 * Answers 0 with the new surface in *srf; else *srf is null (when given)
 * and the answer is 1 for n <= 3, null pts, corners, srf or a null point,
 * k0 not 0, k3 >= n, or corners not strictly increasing; 2 moving a
 * boundary point onto the cloud failed; 3 a side curve failed (memory
 * refused there included); 4 pset_srf_from_4crvs failed. */
KS_API int pset_srf_from_bpts(ks_cp_list *pset, int mode, const pset_region *region, int n,
                              double **pts, const int *corners, double radius, double tol,
                              double fraction, double weight, ks_surface **srf);

KS_END_DECLS

#endif
