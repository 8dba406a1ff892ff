/* Bending a curve through a point with given incoming and outgoing
 * directions, and knots at the inflections of a curve's height along a
 * direction. */
#ifndef KS_CURVE_POINT_DIRECTION_EDIT_H
#define KS_CURVE_POINT_DIRECTION_EDIT_H

#include "core/api.h"
#include "object/curve/curve_record.h"
#include "object/spline/spline_record.h"

KS_BEGIN_DECLS

/* Makes the curve pass through P (dim doubles) at *t, arriving along Din and
 * leaving along Dout (dim doubles each, any length), changing it only near
 * *t.  A *t within KS_tol_knot of a joint is snapped to it and both splines
 * meeting there are edited.  Returns 0 after the change (the curve's box is
 * dropped); 2, nothing changed, for a periodic (form 2) or unjoined (form -1)
 * curve; 0, nothing changed, when either direction has zero length; 1 when
 * no spline holds *t; -1, nothing changed, for a null argument, a non-finite
 * value or when memory runs out. */
KS_API int ks_crv_mod_ptdir(ks_curve *crv, double *t, const double *P, const double *Din,
                            const double *Dout);

/* The same on one spline.  kind 1: at the start (only the outgoing side is
 * edited), 2: at the end (only the incoming side), 0: at *t snapped to a knot
 * within KS_tol_knot (which may make it 1 or 2 at the domain ends), any other
 * value: at *t without snapping.  The knot *t is raised to the degree's
 * multiplicity, its control point becomes P and its neighbours are placed
 * along the directions keeping the proportions of the control polygon.
 * Returns 0 after the change; -1, the spline unchanged, for a null argument,
 * a non-finite value, a zero direction on an edited side, *t outside the
 * domain, an end edit at an unclamped end, a periodic spline or when memory
 * runs out. */
KS_API int ks_bs_mod_ptdir(ks_spline *bs, int kind, double *t, const double *P,
                           const double *Din, const double *Dout);

/* Inserts a simple knot at every parameter where V . c(t) (V of dim doubles)
 * has an inflection inside a span, and returns the number of knots inserted;
 * -1, the spline unchanged, for a null argument, a non-finite V, a degree
 * above 20 or when memory runs out. */
KS_API int ks_bs_dV_inflec(ks_spline *bs, const double *V);

KS_END_DECLS

#endif
