/* Yes/no and classification questions about splines, curves and points. */
#ifndef KS_OBJECT_CURVE_PREDICATES_H
#define KS_OBJECT_CURVE_PREDICATES_H

#include "object/api.h"
#include "object/class_registry.h"
#include "object/spline_record.h"

KS_BEGIN_DECLS

/* 1 when the start (end 0) or the end (end non-zero) is clamped: the end node
 * and the m - 1 nodes beyond it share one stored knot.  Always 1 for degree
 * 1 or less; 0 for null. */
KS_API int ks_q_bs_msek(const ks_spline *bs, int end);
/* 1 when both ends are clamped; 0 for null or no node0. */
KS_API int ks_q_bs_mek(const ks_spline *bs);
/* 1 when the spline is a single clamped Bezier span. */
KS_API int ks_q_Bez(const ks_spline *bs);
/* Closure of a one-parameter object: 2 periodic, 1 closed, 0 open.  The
 * distance tolerance is squared for the comparisons. */
KS_API int ks_q_bsp(ks_ob *ob, double knot_tol, double dist_tol);

KS_END_DECLS

#endif
