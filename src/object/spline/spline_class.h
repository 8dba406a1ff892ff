/* The operations of class KS_SPLINE. */
#ifndef KS_OBJECT_SPLINE_CLASS_H
#define KS_OBJECT_SPLINE_CLASS_H

#include "core/api.h"
#include "object/spline/spline_record.h"

KS_BEGIN_DECLS

/* Largest degree and dimension a spline read from a file may have: the
 * evaluators' work areas are sized from them.  The writer refuses (-1,
 * nothing written) a spline beyond them, and one whose knots, control points
 * or box corners are not finite, as the reader refuses such a body. */
#define KS_BS_MAX_DEGREE 64
#define KS_BS_MAX_DIM 64


/* Box of a rational Bezier polygon of degree p in dimension a, from its
 * homogeneous points W[0..p] (a coordinates and the weight each): 0, or -1
 * when the end weights have opposite signs or one is zero, -2 when the
 * subdivision nests too deep. */
KS_API int ks_box_rat_Bez(int p, int a, double **W, double *min, double *max);

/* Sends every non-empty span through the Bezier display hook as homogeneous
 * 4-D points; -1 without a hook, for a bad spline or when the hook answered
 * non-zero for any span. */
KS_API int ks_display_bs(ks_spline *bs);

KS_END_DECLS

#endif
