/* Sampling parameters along a spline or a straight segment of a surface's
 * parameter space so that every chord stays within a chord-height
 * tolerance. */
#ifndef KS_CURVE_CHORD_HEIGHT_H
#define KS_CURVE_CHORD_HEIGHT_H

#include "core/api.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

/* Fills t (room for cap values) with ascending parameters from t0 to t1,
 * one more than the number of intervals returned, such that on each
 * interval the curve's mid-point lies closer to the chord than abs_tol and
 * than rel_tol times the chord's length, and its quarter points closer than
 * abs_tol.  Knots where the tangent turns by more than about 3.6 degrees
 * are always among the parameters.  0 for a null spline, t1 - t0 below
 * KS_tol_knot, or on error.  *err: 0; 1 when more than cap parameters would
 * be needed (or cap <= 1); 2 when more than 100 intervals would be pending;
 * 3 for non-finite arguments, a null t or a curve that cannot be evaluated. */
KS_API int ks_nchd_bs(ks_spline *bs, double t0, double t1, double rel_tol, double abs_tol,
                      double *t, int cap, int *err);
/* The same for the surface curve s -> S((1 - s) uv0 + s uv1), s from 0 to 1;
 * the parameters written are values of s.  0 for a null surface. */
KS_API int ks_nchd_srf(ks_surface *srf, const double *uv0, const double *uv1, double rel_tol,
                       double abs_tol, double *t, int cap, int *err);

KS_END_DECLS

#endif
