/* Knot, control-point and weight queries of the task-level interface.
 *
 * The object may be a spline, a surface or a face (standing for its
 * surface); for a surface, direction 0 selects u and any other value v.
 * Knots count as equal within the task-level knot tolerance, control points
 * as coincident within the task-level object tolerance (Euclidean
 * coordinates, weights left out).  Unsupported classes answer 0. */
#ifndef KS_TASK_API_SPLINE_QUERIES_H
#define KS_TASK_API_SPLINE_QUERIES_H

#include "core/api.h"
#include "object/model/class_registry.h"
#include "object/spline/spline_record.h"

KS_BEGIN_DECLS

/* The multiplicity of the knot at x; 0 when x is no knot or lies outside
 * the domain. */
KS_API int KSI_knotMultiplicity(ks_ob *obj, double x, int direction);
/* The number of coincident consecutive control points starting at the knot
 * at x (along the first row or column of a surface); 0 when the run of
 * coincident points starts before that knot; -1 when x lies outside the
 * domain. */
KS_API int KSI_cvMultiplicity(ks_ob *obj, double x, int direction);
/* The number of non-empty spans. */
KS_API int KSI_numNonZeroSpans(ks_ob *obj, int direction);
/* 1 when the object is rational and some weight differs from 1 by more
 * than 1e-4. */
KS_API int KSI_isReallyRational(ks_ob *obj);
/* 1 when both splines have the same span count, degree and dimension and,
 * unless neither is rational, their weights agree pairwise within 1e-4 (a
 * plain spline's weights count as 1). */
KS_API int KSI_areRationalTheSame(ks_spline *a, ks_spline *b);
/* 1 when the spline's form is closed or periodic, or its end points lie
 * within the task-level distance tolerance. */
KS_API int KSI_isCurveReallyClosed(ks_spline *bs);
/* 1 when every knot interval of the domain equals the first within the
 * task-level knot tolerance; 0 otherwise and for one non-empty span or
 * fewer. */
KS_API int KSI_areKnotsUniform(ks_ob *obj, int direction);

KS_END_DECLS

#endif
