/* One non-rational B-spline surface fitted to a set of surfaces that
 * together cover a four-sided region, with conditions along its four sides
 * against neighbouring surfaces. */
#ifndef KS_FIT_SURFACE_SET_SET_FIT_H
#define KS_FIT_SURFACE_SET_SET_FIT_H

#include "core/api.h"
#include "object/surface/surface_record.h"
#include "fit/surface_set/set_tolerances.h"

KS_BEGIN_DECLS

/* Fits one surface to the n_srfs surfaces srfs (none null).  The result's
 * sides are 0 v-min, 1 u-max, 2 v-max, 3 u-min.  corners: four pointers to
 * the region's corner points Q0 (u-min, v-min), Q1 (u-max, v-min), Q2
 * (u-max, v-max), Q3 (u-min, v-max); read, and required, only with more
 * than one surface (the region's boundary then chains the surfaces' sides
 * from corner to corner).  Side i has n_segs[i] >= 1 segments in the side's
 * running direction (increasing u or v); segment j follows the neighbour
 * seg_srfs[i][j] (null: a free segment following the region's own outline;
 * no two free segments in a row) with the continuity code
 * seg_conds[i][j]: 0 points, 1 points and normals, 2 or more also a strip
 * of points into the neighbour, all with the neighbour meeting the side
 * along one of its own sides; -1, -2, -3 or less the same with the side
 * running across the neighbour.  n_segs null: one free segment per side
 * (seg_srfs and seg_conds not read).  tols: required; its fields below
 * KS_tol_dist are replaced by their defaults, written back.  tmpl
 * (optional, no singular edge): its degrees are the start degrees of the
 * boundary splines (else the single surface's, else 3; below 2 becomes 3).
 * dev: two doubles, the largest distance and normal deviation of the final
 * fit.  max_u_spans, max_v_spans (>= 1): the largest span counts of the
 * result.
 *
 * 0 with the new surface in *result (the caller owns it); 0 does not
 * promise that every tolerance was met (dev tells).  1 bad arguments (also
 * a null corners with more than one surface, a null dev, a null tols, an
 * argument that is not a surface, a tolerance that is not finite, a span
 * limit below 1); 2 the region's boundary could not be chained or a side
 * segment was not matched, bounded or sampled; 3 the boundary splines
 * could not be fitted; 4 no parameter surface from them; 5 sampling a
 * surface of the set failed; 6 the point sets did not add up; 7 a junction
 * point lies on no side of the parameter surface within bnd_dist; 8 the
 * final fit failed (or was stopped by the host).  Memory refused on the way
 * gives the code of the stage that met it.  *result is written only by the
 * final fit (null on 8). */
KS_API int ks_srf_lsq_fit_to_srf_set_spans(int n_srfs, ks_surface **srfs, double **corners,
                                           int *n_segs, ks_surface ***seg_srfs, int **seg_conds,
                                           ks_srf_set_tols *tols, ks_surface *tmpl, double *dev,
                                           ks_surface **result, int max_u_spans,
                                           int max_v_spans);

/* ks_srf_lsq_fit_to_srf_set_spans with the span limits 100 and 100. */
KS_API int ks_srf_lsq_fit_to_srf_set(int n_srfs, ks_surface **srfs, double **corners, int *n_segs,
                                     ks_surface ***seg_srfs, int **seg_conds,
                                     ks_srf_set_tols *tols, ks_surface *tmpl, double *dev,
                                     ks_surface **result);

KS_END_DECLS

#endif
