/* Point-set regions: a simple solid region that restricts a point set
 * (a KS_CP_LIST of dimension 3) to the points inside or outside it, the
 * selection of such a sub-set, and the bicubic surface fitted to it. */
#ifndef KS_FIT_POINT_SETS_POINT_SET_REGIONS_H
#define KS_FIT_POINT_SETS_POINT_SET_REGIONS_H

#include "core/api.h"
#include "object/point/point_list.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

/* A region, read according to the region mode, whose magnitude names the
 * shape:
 *   1  half-space behind the plane through A with unit normal B;
 *   2  slab of half-width r about the plane through A with unit normal B;
 *   3  box from the minimum corner A to the maximum corner B;
 *   4  ball of centre A and radius B[0];
 *   5  infinite cylinder of radius r about the axis A + s B (B unit);
 *   6  finite cylinder of radius r from the axis start A to its end B.
 * A positive mode selects the points inside the shape, a negative one the
 * points outside it; mode 0 means no region (every point is in).  The
 * negative box takes a point only when each of its coordinates lies outside
 * the box's range in that coordinate, and the negative finite cylinder only
 * points beyond one of its end planes and outside its radius.  Every
 * comparison allows KS_tol_mach. */
typedef struct pset_region {
    double A[3];
    double B[3];
    double r;
} pset_region;

/* Whether the point Q (3 doubles) is in the region: writes *inside (1 or 0)
 * and answers 0.  Mode 0 writes 1 and answers 0 without reading the region.
 * Answers 1 (error) with *inside 1 when the mode is not 0 and the region or
 * Q is null, when |mode| > 6, when a field the shape reads is not finite, or in
 * mode 6 when the axis is shorter than KS_tol_dist.  inside may be null
 * (nothing is written). */
KS_API int pset_pt_in_region(const double *Q, int mode, const pset_region *region, int *inside);

/* The points of the set pset that the region takes, in chain order, as
 * pointers to the list's own coordinate arrays: *count of them in an array
 * *array allocated through ks_al_mem with room for *capacity pointers (the
 * caller frees it with ks_dal_mem and that size).  With mode 0 or a null
 * region every point is taken and the capacity is the count; with a region
 * the array grows in blocks of 100 places.  A set without points gives
 * count 0, capacity 0 and a null array.  Answers 0; 1 when a region test
 * reports an error, for a null pset, count, capacity or array address, a
 * set whose chain does not hold its count of points, or when memory runs
 * out; then *count, *capacity and *array are 0, 0 and null. */
KS_API int pset_select_region(const ks_cp_list *pset, int mode, const pset_region *region,
                              int *count, int *capacity, double ***array);

/* Sets *out to null, selects the points of pset in the region and fits
 * them with ks_srf_cub_from_pt_set (count, array, tol, fraction, smoothing,
 * psrf, out); psrf, the parameter and start surface, may be null and is not
 * taken over.  Answers 0 with the new surface (owned by the caller) in
 * *out, 1 when the selection failed (also for a null pset or out), 2 when
 * the fit failed or did not converge.  The selection is freed in every
 * case. */
KS_API int pset_srf_cub_from_sub_set(const ks_cp_list *pset, int mode, const pset_region *region,
                                     double tol, double fraction, double smoothing,
                                     ks_surface *psrf, ks_surface **out);

KS_END_DECLS

#endif
