/* Closest points on curves: the search over the splines of a curve. */
#ifndef KS_QUERY_CURVE_CLOSEST_POINT_H
#define KS_QUERY_CURVE_CLOSEST_POINT_H

#include "object/api.h"
#include "object/curve_record.h"
#include "object/spline_record.h"

KS_BEGIN_DECLS

/* Candidate parameters of one span, handed over in power basis over [0, 1]:
 * answers a count n >= 0 and points *roots at n ascending parameters in
 * [0, 1], or answers -1 for the default candidates (the span start, the feet
 * of the perpendiculars from the point and the span end). */
typedef int (*ks_cls_cand_fn)(ks_spline *pw, void *data, double **roots);

/* The point of the curve nearest P over its splines.  *d2 is the running
 * squared distance: a value >= 0 on entry admits only points closer than
 * its root, -1 admits any; it is lowered to the best one found and *t
 * receives its parameter.  Sets the curve's current spline.  1 when a point
 * was found, else 0; *err 1 on a failure inside the search.
 *
 * The search engine is not part of this build yet: every call answers 0
 * with *err = 1 and leaves *d2 and *t alone. */
KS_API int ks_cls_crv(ks_curve *crv, ks_cls_cand_fn cand, void *data, const double *P,
                      double *d2, double *t, int *err);

KS_END_DECLS

#endif
