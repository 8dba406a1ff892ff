/* Refitting a spline in place to points with optional directions and
 * normals, under hard constraint points. */
#ifndef KS_FIT_POINT_DIRECTION_FIT_H
#define KS_FIT_POINT_DIRECTION_FIT_H

#include "object/core/api.h"
#include "object/spline/spline_record.h"

KS_BEGIN_DECLS

/* Refines bs in place by least squares to the n points (array of point
 * pointers) at the parameters params, with optional per-point directions
 * dirs and normals nmls (arrays of pointers, null entries allowed), meeting
 * the m constraint points cpoints with their optional directions cdirs and
 * normals cnmls at cparams exactly; a span missing the tolerances (tol on
 * distance, dir_tol on the angle to a direction, nml_tol on |T . N|) gets a
 * knot at its middle and the fit is repeated until every span meets them.
 * weight enters the fit scaled by 0.1.  A negative m counts as 0.
 *
 * 0 success; 1 bad arguments (no spline; fewer than 2 points and fewer
 * than 2 constraints; points or constraints counted without their array or
 * parameters; a tolerance or weight that is not finite); 2 the fit failed;
 * 3 a conversion failed; 4 the span limit was reached.  bs is untouched
 * unless 0 is answered.
 *
 * Not available in this build: arguments that pass the checks answer 2
 * with bs untouched. */
KS_API int ks_bs_fit_lsq_pts_dirs_nmls(ks_spline *bs, int n, double **points, double **dirs,
                                       double **nmls, double *params, int m, double **cpoints,
                                       double **cdirs, double **cnmls, double *cparams,
                                       double tol, double dir_tol, double nml_tol, double weight);

KS_END_DECLS

#endif
