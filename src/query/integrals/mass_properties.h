/* Mass properties: areas enclosed by planar curves, areas of surfaces and
 * faces, volume-type integrals of surfaces, the integrand of the standard
 * volume moments, and principal axes and moments of inertia from
 * accumulated moments.
 *
 * Curve areas are swept areas: a curve P(t) sweeps about a point R the
 * signed area 1/2 int (P - R) x P' dt, the cross product being the wedge of
 * 2-D curves and ((P - R) x P') . N with the plane normal N for other
 * dimensions.  Spans of degree 1 are measured exactly; others by ks_integ_fn
 * with the tolerance shared out over the spans, a span that does not
 * converge counting as a failure and contributing 0.  These routines
 * allocate nothing. */
#ifndef KS_QUERY_MASS_PROPERTIES_H
#define KS_QUERY_MASS_PROPERTIES_H

#include "core/api.h"
#include "object/topology/topology_records.h"

KS_BEGIN_DECLS

struct ks_spline;
struct ks_curve;
struct ks_crvs_list;
struct ks_surface;

/* *area = |area swept by the spline about the centre of its control points'
 * box|; *nfail = its spans whose integration did not converge.  N (three
 * doubles) is read for splines that are not 2-D.  Area 0 with *nfail 1 for
 * a null spline, a spline of dimension other than 2 or 3, a missing normal,
 * a NaN tolerance or control point. */
KS_API void ks_area_bs(struct ks_spline *bs, const double *N, double tol, double *area,
                       int *nfail);
/* Adds to *sum the signed area the curve sweeps about R: each spline about
 * the curve's box centre M with tol / (number of splines), the total moved
 * from M to R by 1/2 (M - R) x (end - start).  *nfail = splines with a failed
 * span (1, nothing added, for a refused curve as in ks_area_bs). */
KS_API void ks_area_crv_pt(struct ks_curve *crv, const double *R, const double *N, double tol,
                           double *sum, int *nfail);
/* *area = |area swept by the curve about its box centre|; 0 for a null
 * curve.  *nfail = splines with a failed span. */
KS_API void ks_area_crv(struct ks_curve *crv, const double *N, double tol, double *area,
                        int *nfail);
/* The area enclosed by the loop the curves of the list form, about the
 * first control point of the first curve, with tol / (number of curves) per
 * curve.  A curve whose start is not within KS_tol_dist of the previous
 * curve's end (as stored) runs against the loop: the running sum changes
 * sign before it is added.  *area = |sum|; *nfail = curves with a failed
 * span. */
KS_API void ks_area_crvl(struct ks_crvs_list *list, const double *N, double tol, double *area,
                         int *nfail);

/* |Su x Sv| at uv = (u, v) of the 3-D surface *data points at (data is the
 * address of a surface pointer); NaN when it cannot be evaluated. */
KS_API double ks_area_srf_fn(const double *uv, void *data);

/* The data of the volume-type integrands: a surface and a point. */
typedef struct ks_vol_srf_data {
    struct ks_surface *srf;
    double P0[3];
} ks_vol_srf_data;

/* (S - P0) . (Su x Sv) at uv for the data (a ks_vol_srf_data); NaN when it
 * cannot be evaluated. */
KS_API double ks_vol_srf_fn(const double *uv, void *data);

/* The ten volume-moment integrands at uv for the data (a ks_vol_srf_data):
 * with (x, y, z) = S - P0 and e = (S - P0) . (Su x Sv), out = e, x e, y e,
 * z e, x^2 e, y^2 e, z^2 e, y z e, x z e, x y e.  0; 1 (out all NaN) when the
 * surface cannot be evaluated. */
KS_API int ks_mp_stdmmt_vol_fn(const double *uv, void *data, double *out);

/* The area of the surface: ks_intgr_srf of ks_area_srf_fn with absolute
 * tolerance tol; its result (1, area 0, for a null surface). */
KS_API int ks_area_srf(struct ks_surface *srf, double tol, double *area);

/* ks_intgr_srf of ks_vol_srf_fn about P0: the surface integral itself,
 * three times the signed volume of the cone from P0 over the surface.  Its
 * result (1, value 0, for a null surface or point). */
KS_API int ks_vol_srfs(struct ks_surface *srf, const double *P0, double tol, double *value);

/* The area of the trimmed face: ks_integ_face of ks_area_srf_fn without
 * orientation; its result (0, 1 tolerance not met, 2 aborted). */
KS_API int ks_mp_area_fac(ks_face *face, double abs_tol, double rel_tol, double *area,
                          double *err);

/* Principal axes of a moment record M, ten doubles about the point P:
 * m, Sx, Sy, Sz, Sx^2, Sy^2, Sz^2, Syz, Sxz, Sxy (sums or integrals of 1, x,
 * y, ... with the coordinates taken relative to P).  The second moments are
 * moved to the point Q, the inertia tensor about Q (diagonal
 * Sy'^2 + Sz'^2, Sx'^2 + Sz'^2, Sx'^2 + Sy'^2; off-diagonal -Sx'y', -Sx'z',
 * -Sy'z') is diagonalised by Jacobi rotations (at most 100, tolerance tol),
 * and its eigenvectors are assigned to the coordinate axes by the signed
 * permutation nearest the identity (ks_M_axis_rot_min).  A1, A2, A3 (three
 * doubles each) receive the unit axes so assigned to x, y and z, *I1, *I2,
 * *I3 the moments of inertia about them.  *status is 0 when the rotations
 * converged, 1 when not (the axes and moments then come from the last
 * rotation) or when an axis or moment is not finite (a record holding NaN
 * or infinity). */
KS_API void ks_mmt_prax3_std(const double *M, const double *P, const double *Q, double tol,
                             double *A1, double *A2, double *A3, double *I1, double *I2,
                             double *I3, int *status);

KS_END_DECLS

#endif
