/* Cubic curves lying on a surface within a tolerance that follow a given
 * curve or a given sequence of points. */
#ifndef KS_MAPPING_CURVE_ON_SURFACE_FIT_H
#define KS_MAPPING_CURVE_ON_SURFACE_FIT_H

#include "core/api.h"
#include "object/curve/curve_record.h"
#include "object/point/point_list.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

/* Samples crv (one 3-D spline) span by span, drops every sample onto srf
 * along the surface normal and fits a non-rational cubic with crv's span
 * count and form through the dropped points at chord-length parameters,
 * honouring the nfix fixed points fix_pts[i] (parameters fix_t[i] on crv,
 * rising) with their optional directions fix_dirs[i] and normals
 * fix_nrms[i] (either array may be null).  A tol below KS_tol_dist stands
 * for 1000 KS_tol_dist, a negative weight for 1.  *out receives the new
 * curve (the caller's), with crv's form.
 *
 * 0 success; 1 bad arguments (null srf, crv or out, a curve of other than
 * one spline or not 3-D, nfix > 0 without fix_pts or fix_t, a tol, weight,
 * fixed parameter or fixed point that is not finite): *out untouched;
 * 2 a fixed point that the samples reach is null; 3 the fit failed (also
 * when memory is refused or the sample count cannot be held).  On 2 and 3
 * *out is null and nothing built is kept. */
KS_API int crv_on_srf_from_crv(ks_surface *srf, ks_curve *crv, int nfix, double **fix_pts,
                               double **fix_dirs, double **fix_nrms, double *fix_t, double tol,
                               double weight, ks_curve **out);

/* Interpolates the points of pts by a cubic (a closed periodic cubic when
 * closed is non-zero and the first and last points lie within KS_tol_dist,
 * else an open one with four-point end conditions), gives each fixed point
 * the knot of the first interpolation point after the previous fixed
 * point's that lies within KS_tol_dist of it, and hands the curve to
 * crv_on_srf_from_crv.
 *
 * 0 success; 1 a null out, nfix > 0 without fix_pts, a null fixed point,
 * or a fixed point that matches no following given point; 2 the closed
 * interpolation failed; 3 the open interpolation failed (also for a null
 * or too short list); 4 crv_on_srf_from_crv failed (also when memory for
 * the fixed parameters is refused).  *out is null on every failure but a
 * null out. */
KS_API int crv_on_srf_from_pts(ks_surface *srf, ks_cp_list *pts, int closed, int nfix,
                               double **fix_pts, double **fix_dirs, double **fix_nrms, double tol,
                               double weight, ks_curve **out);

KS_END_DECLS

#endif
