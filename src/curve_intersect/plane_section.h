/* The crossing of one spline span with a plane. */
#ifndef KS_CURVE_INTERSECT_PLANE_SECTION_H
#define KS_CURVE_INTERSECT_PLANE_SECTION_H

#include "object/core/api.h"
#include "object/point/point_list.h"
#include "object/spline/spline_record.h"

KS_BEGIN_DECLS

/* The point where the current span of bs (the span at its cursor, node0's
 * span when the cursor is unset; a power-form span, KS_POWER or
 * KS_POWER01, is evaluated directly) crosses the plane through P with unit
 * normal N (bs->dim coordinates each).  Newton steps on (S(t) - P).N start
 * at *t and are kept inside the span; they stop when that value is below
 * tol in magnitude.  Answers the positive number of evaluations when found:
 * *t is updated and, when chain is given, its first two cells receive the
 * point and the first derivative there.  0 when no crossing is found within
 * the span (the steps leave it, stall on a tangent plane or do not settle),
 * -1 for unusable input (no spline, no span, non-finite values); *t is then
 * left alone. */
KS_API int ks_x_sp_pln(ks_spline *bs, double *t, double tol, const double *P, const double *N,
                       ks_cpoint *chain);

KS_END_DECLS

#endif
