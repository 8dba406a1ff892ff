/* Refitting a spline in place to points with optional directions and
 * normals, under hard constraint points. */
#ifndef KS_FIT_POINT_DIRECTION_FIT_H
#define KS_FIT_POINT_DIRECTION_FIT_H

#include "core/api.h"
#include "object/spline/spline_record.h"

KS_BEGIN_DECLS

/* Refines bs in place (degree and form kept, a periodic spline stays
 * periodic) by least squares to the n points (array of point pointers) at
 * the non-decreasing parameters params, with optional per-point directions
 * dirs and normals nmls (unit vectors; arrays of pointers, null entries
 * allowed), meeting the m constraint points cpoints with their optional
 * directions cdirs and normals cnmls at cparams exactly (any of the three
 * arrays or their entries may be null).  Every span is tested against the
 * tolerances at the points whose parameter lies in it: tol on the
 * distance, dir_tol on the angle (radians) between the tangent and a
 * direction, either sense, nml_tol on |T . N| for the unit tangent T and a
 * normal N.  A span missing them gets a knot at its middle and the fit is
 * repeated until every span meets them.  When the constraints outnumber
 * the free control points every span is split before the next fit.
 * weight enters the fit scaled by 0.1.  A negative m counts as 0.  The
 * span limit is the larger of the spline's span count at the call and
 * 2n (100 when n is below 50).
 *
 * 0 success: the spline holds the last fit; 1 bad arguments (no spline,
 * or one of dimension other than 1 to 3 or of an empty domain; no point
 * array; fewer than 2 points and fewer than 2 constraints; points or
 * constraints counted without their parameters; a value that is not
 * finite); 2 a fit failed (or memory ran out): bs holds the previous
 * pass's result, its knots possibly refined; 4 the span limit was
 * exceeded, or a failing span could not be split: bs holds the last fit
 * with the knots added since. */
KS_API int ks_bs_fit_lsq_pts_dirs_nmls(ks_spline *bs, int n, double **points, double **dirs,
                                       double **nmls, double *params, int m, double **cpoints,
                                       double **cdirs, double **cnmls, double *cparams,
                                       double tol, double dir_tol, double nml_tol, double weight);

/* ks_bs_fit_lsq_pts_dirs_nmls ending with 0 after at most maxp fits (none
 * for maxp <= 0); its span limit is 2n (100 when n is below 50) whatever
 * the spline's span count. */
KS_API int ks_bs_fit_lsq_pts_dirs_nmls1(ks_spline *bs, int maxp, int n, double **points,
                                        double **dirs, double **nmls, double *params, int m,
                                        double **cpoints, double **cdirs, double **cnmls,
                                        double *cparams, double tol, double dir_tol,
                                        double nml_tol, double weight);

KS_END_DECLS

#endif
