/* Closest points on curves: the search over the splines of a curve.
 *
 * The splines are visited in ascending order of the squared distance from
 * the point to their boxes (computed and cached when absent) and searched
 * with ks_cls_bs; the search stops before a spline whose box lies farther
 * than the best point found.  The running squared distance d2 follows the
 * rules of query/curve_closest/spline_closest_point.h: below -1 no distance is known yet,
 * above -1 it is a bound.  The curve's cursor is set to the spline that gave
 * the winning point (unchanged when none won). */
#ifndef KS_QUERY_CURVE_CLOSEST_POINT_H
#define KS_QUERY_CURVE_CLOSEST_POINT_H

#include "core/api.h"
#include "object/curve/curve_record.h"
#include "object/spline/spline_record.h"
#include "query/curve_closest/spline_closest_point.h"

KS_BEGIN_DECLS

/* The engine over the splines of a curve: 1 when some spline gave a better
 * point (*d2 lowered, *t written), else 0.  *err 1 when a spline lies beyond
 * the search's limits or work arrays cannot be had, else 0. */
KS_API int ks_cls_crv(ks_curve *crv, ks_cls_cand_fn cand, void *data, const double *P,
                      double *d2, double *t, int *err);
/* The parameter of the curve point nearest P: 1 when found (always, for a
 * curve with at least one spline within the limits), else 0. */
KS_API int ks_cls_pt_crv(ks_curve *crv, const double *P, double *t, int *err);
/* 1 when the curve has a foot of a perpendicular from Q; *t is the foot
 * nearest P.  Else 0 with *t and the curve's cursor unchanged. */
KS_API int ks_cls_nrm_crv(ks_curve *crv, const double *Q, const double *P, double *t, int *err);

KS_END_DECLS

#endif
