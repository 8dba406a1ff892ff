/* Pullback of one end of a 3-D curve lying on a surface: the parameters of
 * its end point and the parameter-plane direction of its end tangent, with
 * the end snapped onto domain edges, put on the seam side the curve
 * continues on, and placed on a pole edge by the curve's approach to it. */
#ifndef KS_MAPPING_CURVE_PULLBACK_ENDS_H
#define KS_MAPPING_CURVE_PULLBACK_ENDS_H

#include "core/api.h"
#include "mapping/pullback/point_pullback.h"

KS_BEGIN_DECLS

/* rec: the pullback record, its crv the curve and tol the tolerance; P and
 * T the curve's point and unit tangent at the end; [t0, t1] the interval
 * being pulled back; at_end 0 for its start, non-zero for its end; guess as
 * in rma_pullback_P_and_T_guts (negative: uv holds the caller's parameters
 * and is not changed); uv and duv out.
 *
 * Answers 0; 1 to 4 the pole code of the end; 5 inexact direction; -1 or
 * -2 the first pullback failed (also for null arguments or a record
 * without curve); -3 no direction. */
KS_API int cwm_pullback_P_and_T(rma_pullback_rec *rec, const double *P, const double *T,
                                double t0, double t1, int at_end, int guess, double uv[2],
                                double duv[2]);

KS_END_DECLS

#endif
