/* The derivatives of a curve that lies on a surface, expressed through the
 * surface's parametrisation. */
#ifndef KS_EXTENSIONS_CURVE_DERIVATIVES_ON_SURFACE_H
#define KS_EXTENSIONS_CURVE_DERIVATIVES_ON_SURFACE_H

#include "core/api.h"
#include "object/model/class_registry.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

/* P is a point of a 3-D curve with derivatives D1, D2, D3 (as far as order
 * needs them); uvcrv is the same curve in the parameter plane of the 3-D
 * surface s (a 2-D spline or curve).  Finds the foot (*u, *v) of P on s
 * (rma_clspt_srf); with keep_foot 0 the foot then slides along uvcrv, from
 * its point nearest the foot, by at most 10 Newton steps that bring the
 * surface point closest to P, and is the last uv point evaluated there.
 * S = s(*u, *v).  E1 .. E3 are then the derivatives of t -> s(u(t), v(t))
 * whose parameter derivatives u', v', u'', ... match D1 .. D3 best in the
 * least-squares sense, order by order through the chain rule: the first
 * order solves D1 ~ u' Su + v' Sv, the second D2 - (the terms of u', v')
 * ~ u'' Su + v'' Sv, the third likewise.  fix 0 keeps the motion along u
 * only (every v derivative set to 0), fix 1 along v only, any other value
 * both.
 *
 * order 0 or 1 gives S and E1 (order 0 without E1 when D1 or E1 is null),
 * 2 adds E2 and 3 adds E3; null outputs among S, E1 .. E3 are not written.
 * 1 on success.  0 for an order outside 0 .. 3, a null P, s, u or v, a
 * surface that is not 3-D, a missing or non-finite derivative the order
 * needs, keep_foot 0 without a usable uvcrv, a failed projection or
 * evaluation, or singular equations (Su and Sv parallel). */
KS_API int ks_crv_derivs_to_srf(int order, int fix, double *P, double *D1, double *D2,
                                double *D3, ks_surface *s, ks_ob *uvcrv, int keep_foot,
                                double *S, double *E1, double *E2, double *E3, double *u,
                                double *v);

KS_END_DECLS

#endif
