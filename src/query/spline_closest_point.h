/* Closest points on a spline. */
#ifndef KS_QUERY_SPLINE_CLOSEST_POINT_H
#define KS_QUERY_SPLINE_CLOSEST_POINT_H

#include "object/api.h"
#include "object/spline_record.h"

KS_BEGIN_DECLS

/* The parameter of the spline point nearest P, into *t: 1 when found, else
 * 0; *err set on failure.  Expects the spline's box to exist.  The span
 * search is not available yet: answers 0 with *err set. */
KS_API int ks_cls_pt_bs(ks_spline *bs, const double *P, double *t, int *err);

KS_END_DECLS

#endif
