/* Compatible least-squares fits: several splines of one degree and one knot
 * vector fitted to several targets (splines, trimming edges, point
 * sequences).  Each target is fitted in turn by ks_bs_fit_lsq_pts_dirs_nmls;
 * whenever a fit adds knots, the same knots go into every other spline and
 * the splines fitted before are fitted again on the common knot vector.
 * Tolerances, angle tolerances and every given point must be finite. */
#ifndef KS_FIT_COMPATIBLE_FITS_H
#define KS_FIT_COMPATIBLE_FITS_H

#include "core/api.h"
#include "object/spline/spline_record.h"

KS_BEGIN_DECLS

struct ks_tedge;

/* Fits n compatible splines to the n splines in[0 .. n-1] (one dimension)
 * within tol (below KS_tol_dist: 1000 KS_tol_dist), into out[0 .. n-1]:
 * with out[0] null, new splines of the given degree are made (periodic with
 * at least 4 uniform spans when every input is periodic, else one Bezier
 * span) and handed to the caller; otherwise out[] holds compatible start
 * splines, refitted in place.  The targets are sampled by arc length and
 * parametrised by chord length; every result ends on [0, mean input chord
 * length] and passes the start (and, when not periodic, the end) of its
 * target with its tangent direction.  0 ok; 1 bad arguments (n < 1, degree
 * < 1, in or out null, a missing input, dimensions that differ, a tol that
 * is not finite); 2 start splines that are not compatible (degree, span
 * count, rational flag and knots); 3 a fit of the first pass failed; 4 a
 * fit of the second pass failed.  On failure new splines are deleted (the
 * slots stay null) and start splines are left as they were. */
KS_API int ks_bs_cmp_lsq_fit_bs(int n, ks_spline **in, double tol, int degree, ks_spline **out);

/* The same for the paths of one or two trimming edges (tes[1] null for one)
 * across their faces: the samples lie on the face's surface along the
 * edge's parameter-space curve, the ends are held at the 3-D curve's end
 * points with its end tangents.  The first edge runs against its 3-D curve
 * when its revedge flag equals its face's flipnorm, the second when they
 * differ, so that the two curves of a blend between opposite edges run
 * alike.  out[0] and out[1] hold compatible start splines or null.  0 ok;
 * 1 bad arguments (degree < 1, tes, tes[0] or out null, a tol that is not
 * finite, an edge without a 3-D curve, parameter-space curve, face or
 * 3-D surface); 2 start splines that are not compatible; 3 a fit of the
 * first pass failed; 4 one of the second pass failed or changed the knots.
 * On failure new splines are deleted and start splines left as they were. */
KS_API int ks_bs_pair_cmp_lsq_fit_te(struct ks_tedge **tes, double tol, int degree,
                                     ks_spline **out);

/* Refits the n compatible 3-D start splines out[0 .. n-1] in place to the n
 * compatible 3-D splines bs[0 .. n-1] over the same domain, each sampled by
 * arc length and fitted at its own parameters; the domain is kept.  0 ok;
 * 1 n < 1, bs or out null, a tol that is not finite, or a spline that is
 * not 3-D; 2 an input or start spline missing, or not compatible with the
 * first of its kind; 3 the inputs' and the start splines' domains differ by
 * more than KS_tol_knot at an end; 4 a fit of the first pass failed; 5 one
 * of the second pass failed or changed the knots.  On failure out[] is left
 * as it was. */
KS_API int ks_bs_cmp_lsq_fit_cmp_bs(int n, ks_spline **bs, double tol, ks_spline **out);

/* Refits the n compatible splines out[0 .. n-1] in place to n point
 * sequences: npts[k] points P[k][i] of out[0]'s dimension each, chord-length
 * parametrised, the first and the last held exactly (the first only when
 * out[0] is periodic).  type (or type[k]) may be null; type[k][c] = 1 makes
 * vec[k][c] the exact tangent direction at end c (0 start, 1 end), 2 the
 * exact normal there, any other value nothing.  The results share one knot
 * vector on [0, mean chord length].  0 ok; 1 bad arguments (n < 1, npts, P
 * or out null, a set with fewer than 2 points or a missing or non-finite
 * point, a missing spline, an end condition asked for without its vector,
 * a tol that is not finite); 2 a spline not compatible with out[0]; 3 a
 * fit of the first pass failed; 4 one of the second pass failed or changed
 * the knots.  On failure out[] is left as it was. */
KS_API int ks_bs_cmp_lsq_fit_psets(int n, int *npts, double ***P, int **type, double ***vec,
                                   double tol, ks_spline **out);

/* As ks_bs_cmp_lsq_fit_psets with optional soft directions D[k][i] and
 * normals N[k][i] at every point (D, N or single entries null for none)
 * and no end conditions; a point whose flags[k][i] is non-zero is met
 * exactly, with its direction and normal.  tol below KS_tol_dist becomes
 * 1000 KS_tol_dist, atol (angle to a direction, radians) and ctol (bound on
 * |T . N|) below KS_tol_dist become 0.01745.  Codes as for
 * ks_bs_cmp_lsq_fit_psets; 1 also when D (N) is given without D[k] (N[k])
 * for a set. */
KS_API int ks_bs_cmp_lsq_fit_psets_dirs_nmls(int n, int *npts, double ***P, double ***D, double ***N,
                                             int **flags, double tol, double atol, double ctol,
                                             ks_spline **out);

KS_END_DECLS

#endif
