/* Projecting a spline onto a surface so that the projection keeps the
 * spline's parametrisation. */
#ifndef KS_MAPPING_PROJECTION_MATCHING_PARAMETERS_H
#define KS_MAPPING_PROJECTION_MATCHING_PARAMETERS_H

#include "core/api.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

/* Fits a spline whose point at t approximates the projection of bs(t) onto
 * srf: along the surface normal (mode 1) or along the direction dir (mode
 * 0, three doubles; the ray from bs(t) along dir).  The fit starts from
 * *fit when given (it must lie within bs's domain), else from one span of
 * the given degree over bs's domain with bs's form (use_bs 0), or with
 * use_bs set from a copy of bs when bs has at most max_spans spans
 * (max_spans then becomes bs's span count) and else from one span of bs's
 * degree, the tolerance then being 0.  The fit gains a knot in the middle
 * of its worst spans until every sample lies within tol of its target or
 * the span limit, the larger of max_spans and the fit's span count, is
 * reached; empty spans carry no samples and are never split.
 *
 * *status (and the answer): 0 success, *fit the fit (a new spline owned by
 * the caller when the routine started it) and *max_dev (may be null) its
 * largest distance from its targets; 1 bad input (null srf, bs or fit, a
 * bs that is not 3-D, a mode other than 0 and 1, mode 0 without a usable
 * direction, a tol that is not finite, max_spans below 1, degree below 1
 * for a fit to be started from it, a caller's fit that is not 3-D or
 * reaches outside bs's domain): nothing changes; 2 a projection failed;
 * 3 the least-squares fit failed (also when memory is refused).  On a
 * failure a fit the routine started is deleted and *fit stays null, while
 * a caller's fit is left exactly as it was given. */
KS_API int ks_bs_project_srf_match_par(ks_surface *srf, ks_spline *bs, int mode,
                                       const double *dir, double tol, int max_spans,
                                       ks_spline **fit, int degree, int use_bs, double *max_dev,
                                       int *status);

KS_END_DECLS

#endif
