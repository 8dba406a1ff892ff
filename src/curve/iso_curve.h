/* Iso-parameter curves of a surface's control net. */
#ifndef KS_CURVE_ISO_CURVE_H
#define KS_CURVE_ISO_CURVE_H

#include "object/core/api.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

/* The iso-curve of the surface at u = x (dir 0; a spline in v with the
 * surface's v degree, spans, knots, form and ratv) or at v = x (any other
 * dir; a spline in u).  In a closed or periodic fixed direction x is first
 * moved into the domain by whole periods; x within KS_tol_knot of a knot is
 * taken as that knot, and at a knot of full multiplicity the control row is
 * copied.  Written into bs when given (it must have the surface's dimension
 * and the degree, spans and rational flag of the curve; its knots are kept),
 * else into a new spline.  Null for a null surface, x outside the fixed
 * direction's domain by more than KS_tol_knot, a bs of another shape, or
 * when memory runs out.  The surface's cursor is not moved. */
KS_API ks_spline *ks_bs_srf_u_v(int dir, double x, ks_surface *srf, ks_spline *bs);
/* ks_bs_srf_u_v(0, x, srf, bs): the curve at u = x. */
KS_API ks_spline *ks_bs_srf_u(double x, ks_surface *srf, ks_spline *bs);
/* ks_bs_srf_u_v(1, x, srf, bs): the curve at v = x. */
KS_API ks_spline *ks_bs_srf_v(double x, ks_surface *srf, ks_spline *bs);

KS_END_DECLS

#endif
