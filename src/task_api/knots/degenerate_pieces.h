/* Degenerate pieces and knot removal at the task level.
 *
 * Editing tools that clean up curves and knot vectors in place: dropping
 * splines of a curve and curves of a curve list that have shrunk to a point
 * (the last piece always stays), removing point spans inside a spline and
 * repairing collapsed end spans, removing one knot (periodic splines stay
 * periodic), and lowering a knot's multiplicity to one, optionally after
 * inserting nearby knots so that the shape changes less.
 *
 * A piece is degenerate when the diagonal of its control-point box is below
 * KS_tol_dist.  The knot functions work at the spline's node hint or the
 * surface's node cursor; failures of the underlying insertions and
 * removals are not reported. */
#ifndef KS_TASK_API_DEGENERATE_PIECES_H
#define KS_TASK_API_DEGENERATE_PIECES_H

#include "core/api.h"
#include "object/curve/curve_record.h"
#include "object/list/curve_surface_lists.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

/* Deletes the degenerate splines of the curve while more than one remains;
 * the number removed. */
KS_API int KSI_removeDegenerateSplines(ks_curve *curve);
/* Deletes the degenerate curves of the list (with their cells) while more
 * than one remains; the number removed. */
KS_API int KSI_removeDegenerateCurves(ks_crvs_list *list);
/* Removes interior point spans bounded by knots of full multiplicity
 * (later knots move down by the span's length) and rebuilds end spans whose
 * last degree control points have collapsed onto the end point, keeping
 * the end point.  0. */
KS_API int KSI_removeDegenerateSpans(ks_spline *spline);
/* Removes the knot at node (mode 0 only tests, 1 removes within the
 * distance tolerance, 2 always); 1 when it is (or could be) removed, 0
 * otherwise and when node is not one of the spline's control nodes. */
KS_API int KSI_removeKnot(ks_spline *spline, ks_cnode *node, int mode);
/* Makes the knot at the spline's node hint simple: type 0 removes it
 * twice; types 1 and 2 first insert one (1) or two (2) knots on each side
 * close to it.  0; -1 for another type. */
KS_API int KSI_removeMultCnode(ks_spline *spline, int type);
/* The same for the u (v) knot at the surface's node cursor. */
KS_API int KSI_removeMultSnodeU(ks_surface *surface, int type);
KS_API int KSI_removeMultSnodeV(ks_surface *surface, int type);

KS_END_DECLS

#endif
