/* Local Newton iterations for feet of perpendiculars and tangents: the foot
 * of the perpendicular from a point to a spline, the point of a spline whose
 * tangent line (together with a direction) spans a plane through a point,
 * the foot of the perpendicular from a point to a surface (a second-order
 * iteration inside a parameter box, and one driven by the generic
 * iteration engine), and the common tangent line of two splines.
 *
 * They start from the caller's parameters and search nothing globally.  They
 * allocate nothing and never call the error hook.  The span cursors of the
 * splines and surfaces move during the iterations (ks_pt_nrm_bs_it restores
 * its spline's cursor), so one object must not be iterated on by two threads
 * at once.  A null argument (other than an optional one) answers -1. */
#ifndef KS_QUERY_FOOT_ITERATION_H
#define KS_QUERY_FOOT_ITERATION_H

#include "core/api.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

/* Foot of the perpendicular from P (dim doubles) to the spline, from *t.
 * Converged when the squared cosine of the angle between P - c(t) and the
 * tangent is at most KS_tol_machsqrt, or at once when P lies on the curve.
 * 0 converged, 1 not, -1 error (a vanishing tangent or a singular step;
 * *t then unchanged).  The spline's cursor is restored to its entry value. */
KS_API int ks_pt_nrm_bs_it(ks_spline *bs, const double *P, double *t);

/* The point c(t) of a 2-D or 3-D spline whose tangent line together with the
 * direction V spans a plane through P (for a planar curve and V = (0, 0, 1):
 * the point of tangency of a line through P).  P and V have three
 * coordinates.  0 converged, 1 not, -1 error (*t then unchanged). */
KS_API int ks_pt_tan_bs_it(ks_spline *bs, const double *P, const double *V, double *t);

/* Second-order foot of the perpendicular from P to a 3-D surface, from uv0,
 * each parameter clamped into the box [uvmin, uvmax] (either null: the
 * domain's end).  uv receives every new pair; F (optional) the surface point
 * of the last evaluation, N the unit normal there and *ferr the part of
 * S - P across the normal.  0 foot found (S within KS_tol_dist of P, or
 * *ferr below KS_tol_dist), 1 not a true foot (the nearest point lies on the
 * box boundary) or a singular step away from a pole edge, -1 no convergence
 * in 10 steps (also for a null argument, a surface that is not 3-D or a
 * failed evaluation). */
KS_API int ks_pt_nrm_srf_it3(ks_surface *srf, const double *P, const double *uv0,
                             const double *uvmin, const double *uvmax, double *uv, double *F,
                             double *N, double *ferr);

/* ks_pt_nrm_srf_it3 over the whole domain with (*u, *v) in and out: they
 * receive the last pair the iteration produced and keep their values when it
 * produced none.  F may be null.  Results as ks_pt_nrm_srf_it3. */
KS_API int ks_pt_nrm_srf_it2(ks_surface *srf, const double *P, double *u, double *v, double *F);

/* Foot of the perpendicular from P to a 3-D surface by the generic iteration
 * engine (20 steps, 2 further trials), from (*u, *v).  The parameters wrap
 * from one end of the domain to the other only in a closed or periodic
 * direction; in an open one they are held at the ends.  The status of the
 * engine: 0 converged, 1 not, -1 error (a singular Newton system or a
 * vanishing partial); on -1 nothing is written.  Otherwise *u, *v and the
 * foot F are written. */
KS_API int ks_pt_nrm_srf_it(ks_surface *srf, const double *P, double *u, double *v, double *F);

/* Common tangent line of two splines of one dimension (2 or 3), seen along
 * V (three coordinates; not used for 2-D splines, where the perpendicular
 * (y, -x) takes the place of the cross product with V): parameters where the
 * tangents are parallel and the chord c1 - c2 runs along them.  Closed or
 * periodic splines let their parameter wrap.  c1 and c2 (dim doubles each)
 * receive the points of the last evaluation; *t1 and *t2 the engine's
 * parameters (unchanged on -1).  The status of the curve iteration engine:
 * 0 converged, 1 not, -1 error (coincident points, a vanishing tangent, a
 * singular step, a failed evaluation; also for a null argument, splines of
 * different dimensions or of a dimension other than 2 or 3, or a null V with
 * 3-D splines). */
KS_API int ks_tan_bs2_it(ks_spline *bs1, double *t1, ks_spline *bs2, double *t2, const double *V,
                         double *c1, double *c2);

KS_END_DECLS

#endif
