/* Tidying a spline in place: knot spacing evened at full-multiplicity
 * knots, interior knots removed within a tolerance, form and flags reset. */
#ifndef KS_MAPPING_SPLINE_IMPROVE_H
#define KS_MAPPING_SPLINE_IMPROVE_H

#include "object/core/api.h"
#include "object/spline/spline_record.h"

KS_BEGIN_DECLS

/* Improves bs in place: with reparam, re-parametrised by the length of its
 * control polygon; with speed, knot spacing rescaled at full-multiplicity
 * knots so that the parametric speed is continuous there; with remove,
 * interior knots removed where the deviation stays within tol.  No result;
 * nothing for a null spline or one without control points.  The
 * improvement is not available in this build: every call leaves the
 * spline as it was. */
KS_API void rma_improve_bs(ks_spline *bs, int reparam, int speed, int remove, double tol);

KS_END_DECLS

#endif
