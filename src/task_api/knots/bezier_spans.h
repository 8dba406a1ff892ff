/* Bezier spans at the task level, for hosts that draw or export splines and
 * surfaces span by span. */
#ifndef KS_TASK_API_BEZIER_SPANS_H
#define KS_TASK_API_BEZIER_SPANS_H

#include "core/api.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

/* The bispan of srf starting at the node with control-point indices (i, j)
 * from the domain start, as a one-patch Bezier surface in *patch.  A null
 * *patch is first taken from the temporary pool (ks_get_bi_Bez); the patch
 * is the caller's, to be given back (ks_ret_bi_Bez) or deleted.  The
 * surface's cursor is left on that node.  0; -1 srf or patch null; -2 no
 * node (i, j); -3 the conversion failed (a patch taken here is given back
 * and *patch nulled). */
KS_API int KSI_bSplineSurfaceBispanAsBezier(ks_surface *srf, int i, int j, ks_surface **patch);
/* The four Bezier points of the span of the cubic s that starts at its
 * span hint node: dim values each, or for a rational spline the weighted
 * coordinates followed by the weight (dim + 1 values).  1 written; 0 for a
 * null spline or output, another degree, a hint without a following span,
 * or a span of zero length. */
KS_API int KSI_cubicSpanToBezierPoints(ks_spline *s, double *P0, double *P1, double *P2, double *P3);

KS_END_DECLS

#endif
