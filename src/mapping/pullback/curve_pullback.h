/* Pullback of a 3-D curve lying on a surface into the surface's parameter
 * plane: a C1 cubic uv spline whose image stays within a tolerance of the
 * curve. */
#ifndef KS_MAPPING_CURVE_PULLBACK_H
#define KS_MAPPING_CURVE_PULLBACK_H

#include "core/api.h"
#include "mapping/pullback/point_pullback.h"
#include "object/spline/spline_record.h"

KS_BEGIN_DECLS

/* obj: a KS_SURFACE, a KS_FACE (its surface) or a KS_SHELL of exactly one
 * face (that face's surface); crv a 3-D one-parameter object; [t0, t1] the
 * interval (clamped to the curve's domain); uv0, uv1 optional end
 * parameters (used unchanged) and duv0, duv1 optional end directions; tol
 * the 3-D tolerance (raised to KS_tol_dist when smaller); max_depth the
 * fitter's recursion limit; out receives the new uv spline (dimension 2),
 * owned by the caller.  Answers -1 for any other object, a null surface,
 * curve or out, a tolerance that is not finite, or when any allocation was
 * refused (then *out is null and nothing is left over); else the answer of
 * rma_pullback_guts.  The surface's form flags are the same on return as on
 * entry. */
KS_API int rma_pullback(ks_ob *obj, ks_ob *crv, double t0, const double *uv0,
                        const double *duv0, double t1, const double *uv1, const double *duv1,
                        double tol, int max_depth, ks_spline **out);

/* The same on a prepared record (its srf the surface, crv the curve, tol the
 * tolerance).  stop_on_seam non-zero skips the fit when the whole curve runs
 * along a seam; seam_result (may be null) receives the seam resolution's
 * result (0; 1 the result was reversed to follow a moved given end; 2 the
 * curve runs along a seam).  Answers -1 for bad input or a failed end or
 * middle pullback (also when the fit was skipped), with *out null; else the
 * adaptive fitter's status, the fitted spline in *out (when the fitter
 * built one). */
KS_API int rma_pullback_guts(rma_pullback_rec *rec, double t0, const double *uv0,
                             const double *duv0, double t1, const double *uv1,
                             const double *duv1, int max_depth, ks_spline **out,
                             int stop_on_seam, int *seam_result);

KS_END_DECLS

#endif
