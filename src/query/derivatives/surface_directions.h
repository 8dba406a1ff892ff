/* Directions and tangent planes at surface points. */
#ifndef KS_QUERY_SURFACE_DIRECTIONS_H
#define KS_QUERY_SURFACE_DIRECTIONS_H

#include "core/api.h"
#include "object/model/eval_records.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

/* The unit direction T = N1 x N2 / |N1 x N2| of the intersection of two
 * tangent planes: 0.  When |N1 x N2| <= KS_tol_machsqrt T is set to zero and
 * the answer is 1 for N1 . N2 > 0, else -1. */
KS_API int ks_set_ssx_dir(const double *N1, const double *N2, double *T);

/* The unit direction (du, dv) in the parameter plane whose image
 * du Su + dv Sv best matches the 3-D direction T (least squares on Su and Sv,
 * snapped onto an axis when within KS_tol_mach10 of it).  *err = 0; on
 * failure the error hook is called (routine 5241, kind 904; location 1 or 4
 * no direction, 2 both partials vanish, 3 parallel partials) and *err is set
 * to 1 (locations 1 and 4), 2 or 3, duv left unwritten. */
KS_API void ks_set_ssx_pdir(const double *T, const double *Su, const double *Sv, double *duv,
                            int *err);

/* The parameter-plane direction duv of the 3-D direction T at (u, v) of a
 * 3-D surface, through ks_set_ssx_pdir on the first partials there (*err as
 * that sets it).  1; 0 with *err = 0 when |T . Su| and |T . Sv| are both
 * below KS_tol_mach10, for a null or non-3-D surface, null arrays or when
 * the surface cannot be evaluated. */
KS_API int ks_srf_dV_map_duv(ks_surface *srf, const double *T, double u, double v, double *duv,
                             int *err);
/* The point P at (u, v) of a 3-D surface and the unit 3-D direction T of
 * the parameter-plane direction duv = (du, dv), du Su + dv Sv normalised.
 * 1; 0 when that vector is shorter than KS_tol_mach10 (T unwritten), for a
 * null or non-3-D surface, null arrays or when the surface cannot be
 * evaluated. */
KS_API int ks_srf_duv_map_dV(ks_surface *srf, double u, double v, const double *duv, double *P,
                             double *T);

/* Principal directions in the parameter plane from the fundamental forms
 * (E, F, G; L, M, Nn): the roots of l du^2 + a du dv + h dv^2 = 0 with
 * h = F Nn - G M, l = E M - F L, a = E Nn - G L, as unit pairs with
 * non-negative du, a pair ordered so that the second lies counter-clockwise
 * from the first.  The number of directions written (1 or 2) with
 * *status = 0; 0 when there are no real roots (status 0) or when a
 * direction cannot be normalised (status 1 to 11 by the branch taken). */
KS_API int ks_set_princ_pdir(double E, double F, double G, double L, double M, double Nn,
                             double *d1, double *d2, int *status);
/* Asymptotic directions in the parameter plane, the roots of
 * L du^2 + 2 M du dv + Nn dv^2 = 0, in the same convention.  The number
 * written: 2, 1 (a double direction), 0 at an elliptic point or a planar one
 * (L, M, Nn all vanishing, M exactly 0); *status = 0, or 1 to 12 with 0
 * when a direction cannot be normalised. */
KS_API int ks_set_asym_pdir(double L, double M, double Nn, double *d1, double *d2, int *status);

/* Tangent-plane analysis at the record's (u, v), on the patch at the
 * surface's cursor (or through the bi-power surface pow when given): fills
 * the record's P, Su, Sv (those present) and unit normal N = Su x Sv / |.|;
 * principal curvatures k with their directions in 3-D (pdir) and in (u, v)
 * (pduv); asymptotic directions in 3-D (adir) and in (u, v) (aduv).  A
 * normal curvature below KS_tol_machsqrt in size is 0.  Answers 1 at an
 * elliptic point (both curvatures of one sign), -1 at a hyperbolic one
 * (opposite signs), 0 otherwise: a parabolic or planar point, fewer than two
 * principal directions, no tangent plane (|Su x Sv| < KS_tol_mach, *err 0),
 * a null or non-3-D surface (*err 0), or a failure: *err 1 (principal
 * directions), 2 (asymptotic directions), 3 and 4 (a principal or
 * asymptotic 3-D direction of no length).  Outputs past the failing step
 * are left as they were; with a single principal direction only k[0],
 * pdir[0] and pduv[0] are written, asymptotic directions as many as found.
 * Any output array may be null. */
KS_API int ks_set_tan_pl(ks_srfd *d, ks_surface *pow, double k[2], double pdir[2][3],
                         double pduv[2][2], double adir[2][3], double aduv[2][2], int *err);

KS_END_DECLS

#endif
