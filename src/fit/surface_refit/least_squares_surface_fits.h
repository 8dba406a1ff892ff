/* Least-squares refits of surfaces and point rows: a new non-rational
 * tensor-product surface within a distance tolerance of one surface, of a
 * pair or a list of surfaces that follow each other in u, of a sequence of
 * point rows, of one surface on simple knots, or of a surface's offset.
 *
 * Every entry answers 0 on success and a positive stage code otherwise; none
 * reports through the error hook.  A tolerance below KS_tol_dist (zero, or
 * one that is not finite) is replaced by 1000 KS_tol_dist; the meeting test
 * of the pair and list fits alone uses the tolerance as given.  Sides of a
 * domain are numbered 0 v-min, 1 u-max, 2 v-max, 3 u-min; a keep array
 * holds one int per side (non-zero: that side curve of the start surface is
 * kept as it is), null for none. */
#ifndef KS_FIT_SURFACE_REFIT_LEAST_SQUARES_SURFACE_FITS_H
#define KS_FIT_SURFACE_REFIT_LEAST_SQUARES_SURFACE_FITS_H

#include "core/api.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

/* Refits the pole-free surface srf within tol.  *out is in and out: a start
 * surface (degrees at least 2, non-rational, pole-free) or null, then a
 * bi-Bezier start of srf's degrees (a degree below 2 becomes 3) on [0, 1]
 * in both directions.  The result has the start surface's degrees.
 *   0  *out holds the new surface; a given start surface was deleted.
 *   1  null srf or out, srf with a pole, an unusable start surface
 *      (*out left as it was).
 *   3  the boundary fit failed;  4  the parameter surface failed;
 *   5  the sampling failed;  6  the shape fit failed or did not converge.
 * On 3 to 6 *out holds the caller's start surface again, untouched, or null
 * when there was none.  Memory refused gives the code of its stage. */
KS_API int ks_srf_lsq_fit_to_surface(ks_surface *srf, double tol, ks_surface **out, int *keep);

/* One surface over srfs[0] and srfs[1], pole-free, whose u-max side meets
 * the other's u-min side (both corners within tol as given, else 2, before
 * the start surface is examined).  A default start takes the larger degree
 * of the two in each direction (srfs[0]'s degree below 2 counted as 3).
 * Codes and *out as for ks_srf_lsq_fit_to_surface; 3 also when the side
 * curves of the two surfaces cannot be joined. */
KS_API int ks_srf_lsq_fit_to_srf_pair(ks_surface **srfs, double tol, ks_surface **out, int *keep);

/* The same over n >= 1 surfaces srfs[0 .. n-1] following each other in u
 * (1 for n < 1).  The fit is the point-set engine's: 0 also when it stopped
 * at its limits without reaching tol. */
KS_API int ks_srf_lsq_fit_to_srf_list(int n, ks_surface **srfs, double tol, ks_surface **out,
                                      int *keep);

/* One surface through n >= 2 rows of points: row i holds counts[i] >= 2
 * pointers to 3-D points rows[i][0 ..].  ends (may be null) holds four
 * pointers to vectors held as end normals of the boundary fits: [0] at the
 * first point of the first row, [1] at its last point, [2] at the last
 * point of the last row, [3] at the first point of the last row.  start
 * (may be null, pole-free, not changed) gives the start splines of the
 * boundary, else cubic one-span splines.  *out receives the new surface,
 * null on failure.  1 bad arguments; 2 a boundary fit failed; 3 the
 * parameter surface failed; 4 the shape fit failed. */
KS_API int ks_srf_lsq_fit_opsets(int n, int *counts, double ***rows, double **ends, double tol,
                                 ks_surface *start, ks_surface **out);

/* Refits the pole-free surface srf onto simple knots: uniform == 1 spaces
 * them evenly over each side curve's domain, any other value takes the
 * side curves' distinct knot values; corners non-zero holds the four corner
 * points and normals exactly.  Closed directions add seam sets.  *out
 * receives the new surface (null on failure; out is required).  0 also when
 * the engine stopped at its limits; 1 bad arguments; 2 the sampling failed;
 * 3 the shape fit failed. */
KS_API int ks_srf_lsq_refit_to_surface_skn(ks_surface *srf, double tol, int uniform, int corners,
                                           ks_surface **out);

/* Fits the offset of the pole-free surface srf onto the knot structure of
 * start (required, not changed).  dist (may be null: a refit of srf itself)
 * is a scalar surface whose first coordinate is the offset distance at
 * (u, v).  dist and start must have srf's domain (corner knots within
 * KS_tol_knot).  *out receives the new surface (null on failure).  0 also
 * when the engine stopped at its limits; 1 bad arguments; 2 the sampling
 * failed; 3 the shape fit failed. */
KS_API int ks_srf_lsq_offset_to_srf(ks_surface *srf, ks_surface *dist, double tol,
                                    ks_surface *start, ks_surface **out);

KS_END_DECLS

#endif
