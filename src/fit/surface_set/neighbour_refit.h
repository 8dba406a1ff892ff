/* One surface refitted so that it stays near its old shape and meets its
 * neighbouring surfaces along its four sides. */
#ifndef KS_FIT_SURFACE_SET_NEIGHBOUR_REFIT_H
#define KS_FIT_SURFACE_SET_NEIGHBOUR_REFIT_H

#include "core/api.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

/* Refits srf (not changed) into a new non-rational surface within tol of
 * it.  Sides 0 v-min, 1 u-max, 2 v-max, 3 u-min; side i has n_segs[i] >= 1
 * segments in increasing u or v, segment j following the neighbour
 * seg_srfs[i][j] (null: free, following srf's own side) along one of the
 * neighbour's sides, with code seg_conds[i][j]: 0 points, 1 or negative
 * points and normals, 2 or more also a strip of points into the neighbour
 * (at junctions and corners a negative code ranks with 0).  All three
 * arrays are required.  tol (distance) below KS_tol_dist runs as 1000
 * KS_tol_dist, ang_tol below KS_tol_dist as 0.017 (the caller's values are
 * not changed).  tmpl (optional, no singular edge): its side iso-curves are
 * the start boundary splines; else one-span splines of srf's degrees
 * (below 2: 3).  dev: two doubles, the final fit's largest distance and
 * normal deviation.
 *
 * 0 with the new surface in *result (the caller owns it), also when not
 * every tolerance was met (dev tells).  1 bad arguments (also a null dev,
 * an argument that is not a surface, a tolerance that is not finite, two
 * free segments in a row before a side's last pair); 2 a side segment was
 * not matched, bounded or sampled (a side ending in two free segments);
 * 3 the boundary splines could not be fitted; 4 no Coons surface from
 * them; 5 sampling srf failed; 6 the point sets did not add up; 7 a
 * junction point lies on no side of the Coons surface within tol; 8 the
 * final fit failed (or was stopped by the host), or, with every side free,
 * the fit passes its samples but strays from srf between them by more than
 * three times max(tol, its reported deviation).  Memory refused on the way
 * gives the code of the stage that met it.  *result is untouched on 1 to 7
 * (null on 8). */
KS_API int ks_srf_lsq_refit_to_srfs(ks_surface *srf, int *n_segs, ks_surface ***seg_srfs,
                                    int **seg_conds, double tol, double ang_tol,
                                    ks_surface *tmpl, double *dev, ks_surface **result);

KS_END_DECLS

#endif
