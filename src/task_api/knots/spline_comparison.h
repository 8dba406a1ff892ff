/* Comparing splines and asking whether a spline could be made periodic, at
 * the task level. */
#ifndef KS_TASK_API_SPLINE_COMPARISON_H
#define KS_TASK_API_SPLINE_COMPARISON_H

#include "core/api.h"
#include "object/spline/spline_record.h"

KS_BEGIN_DECLS

/* 1 when a and b, both clamped at both ends with equal dimension, degree,
 * rational flag and span count, have the same first degree + 1 control
 * points within the task-level distance tolerance, b walked from its start
 * (direction 1) or backwards from its end (any other direction).  Weights
 * pass when equal within sqrt(KS_tol_mach) or when their cross ratios
 * agree, so weights scaled by c^i count as the same.  0 otherwise and for a
 * null spline. */
KS_API int KSI_areSplinesTheSame(ks_spline *a, ks_spline *b, int direction);
/* Diagnoses why s is not periodic: *invalid when s is no usable spline or
 * too small for the distance tolerance; *pointsDiffer when its end control
 * points do not repeat those at its start; *knotsDiffer when the knot
 * spacing beyond its ends does not repeat the spacing inside.  Each flag
 * starts at 0. */
KS_API void KSI_canBePeriodic(ks_spline *s, int *pointsDiffer, int *knotsDiffer, int *invalid);

KS_END_DECLS

#endif
