/* Clean-up and domain helpers for fitted splines: control-polygon length,
 * in-place tidying, straightness test, and widening of a parameter box on a
 * surface to knot-friendly bounds. */
#ifndef KS_MAPPING_SPLINE_CLEANUP_H
#define KS_MAPPING_SPLINE_CLEANUP_H

#include "core/api.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

/* Sum of the distances between consecutive control points (their first dim
 * coordinates); 0 for a null spline, one without control points or with a
 * dimension below 1. */
KS_API double rma_length_polygon(const ks_spline *bs);

/* Tidies bs in place, in this order: with by_length, re-parametrised to
 * [0, L] with L the control-polygon length (nothing at all happens when
 * L <= 0); with rescale_knots, knot spacing rescaled at full-multiplicity
 * interior knots so that the parametric speed is continuous there, the
 * domain kept; with remove_knots, interior knots removed while the
 * deviation stays within tol.  The form is then marked for recomputation
 * and type and flags recomputed.  Nothing for a null spline or one without
 * control points. */
KS_API void rma_improve_bs(ks_spline *bs, int by_length, int rescale_knots, int remove_knots,
                           double tol);

/* 1 when every interior control point lies within tol of the segment
 * between the spline's end points, 0 when not or when the end points
 * coincide, -1 for a null spline or a dimension outside 1 to 16. */
KS_API int rma_is_line_segment(ks_spline *bs, double tol);

/* Widens the requested box [ulo, uhi] x [vlo, vhi] (in and out) to
 * knot-friendly bounds after clamping it to srf's domain.  Answers 0; -1
 * when the clamped box is no wider than the knot tolerance in u or in v
 * (the bounds are then left clamped) or for a null argument.  Moves the
 * surface's span cursor. */
KS_API int rma_shrink_srf_domain(ks_surface *srf, double *ulo, double *uhi, double *vlo,
                                 double *vhi);

KS_END_DECLS

#endif
