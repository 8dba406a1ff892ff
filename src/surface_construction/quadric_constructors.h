/* Cylinders, cones, spheres and tori, whole or as segments, as surfaces of
 * revolution of a line, a circular arc or a circle about an axis.
 *
 * With tol <= 0 every circle is exact (rational quadratic) and the result
 * carries the type of its kind: KS_CYLINDER 2, KS_CONE 3, KS_SPHERE 4,
 * KS_TORUS 5.  With tol > 0 every circle is approximated by a
 * non-rational cubic within tol and the result is untyped (0); a failed
 * approximation answers the constructor's code for it.  u runs around the
 * axis and v along the profile.
 * Angles are in radians.  *err is set to 0 on entry; every result is a new
 * surface owned by the caller, or null, and nothing built before a failure
 * is left behind.  Non-finite points, radii, angles or tolerances are
 * refused like a radius out of range. */
#ifndef KS_SURFACE_QUADRIC_CONSTRUCTORS_H
#define KS_SURFACE_QUADRIC_CONSTRUCTORS_H

#include "core/api.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

/* ks_srf_cne(P0, P1, r, r, err). */
KS_API ks_surface *ks_srf_cyl(const double *P0, const double *P1, double r, int *err);
/* ks_srf_cne_fit(P0, P1, r0, r1, 0.0, err). */
KS_API ks_surface *ks_srf_cne(const double *P0, const double *P1, double r0, double r1, int *err);
/* The cone (or cylinder) about the axis from P0 to P1 with radius r0 at P0
 * and r1 at P1; type 2 when |r0 - r1| < KS_tol_dist, else 3 (tol <= 0).
 * *err: 0 with null when P0 and P1 coincide within KS_tol_dist (the axis is
 * undefined, whatever the radii); 1 a radius negative or not finite, or the
 * profile could not be made; otherwise the code of ks_srf_rev_fit. */
KS_API ks_surface *ks_srf_cne_fit(const double *P0, const double *P1, double r0, double r1,
                                  double tol, int *err);

/* ks_srf_sph_fit(Pc, r, 0.0, err). */
KS_API ks_surface *ks_srf_sph(const double *Pc, double r, int *err);
/* The sphere about Pc: the half circle from Pc - r ex through Pc + r ey to
 * Pc + r ex revolved about the x axis through Pc, poles at Pc -+ r ex.
 * *err: 1 r below KS_tol_mach (or not finite); 0 with null when the half
 * circle cannot be made (r below KS_tol_dist); 3 the cubic approximation
 * failed; otherwise the code of ks_srf_rev_fit. */
KS_API ks_surface *ks_srf_sph_fit(const double *Pc, double r, double tol, int *err);
/* ks_srf_sph_seg_fit(..., 0.0, err). */
KS_API ks_surface *ks_srf_sph_seg(const double *Pc, double r, const double *A, const double *P,
                                  double a0, double a1, double b0, double b1, int *err);
/* The sphere segment between the meridian angles a0 < a1 (measured from A
 * in the plane through the axis and P) and the revolution angles b0, b1
 * (swept from b1 to b0).  *err: 1 r below KS_tol_mach; 2 zero axis; 3 the
 * meridian arc cannot be made (P on the axis, a0 >= a1, r below
 * KS_tol_dist); 4 the cubic approximation failed; 5 the revolution failed. */
KS_API ks_surface *ks_srf_sph_seg_fit(const double *Pc, double r, const double *A,
                                      const double *P, double a0, double a1, double b0,
                                      double b1, double tol, int *err);

/* ks_srf_tor_fit(Pc, A, R, r, 0.0, err). */
KS_API ks_surface *ks_srf_tor(const double *Pc, double *A, double R, double r, int *err);
/* The torus about the axis through Pc along A (normalised in place: the
 * caller's vector becomes a unit vector) with major radius R and minor
 * radius r.  *err: 1 R or r below KS_tol_mach; 2 zero axis; 3 the meridian
 * circle cannot be made; 4 the cubic approximation failed; 5 the revolution
 * failed. */
KS_API ks_surface *ks_srf_tor_fit(const double *Pc, double *A, double R, double r, double tol,
                                  int *err);
/* ks_srf_tor_seg_fit(..., 0.0, err). */
KS_API ks_surface *ks_srf_tor_seg(const double *Pc, const double *A, double R, double r,
                                  const double *P, double b0, double b1, double a0, double a1,
                                  int *err);
/* The torus segment between the revolution angles b0 and b1 (measured from
 * the half plane through the axis and P) and the meridian angles a0 < a1
 * (angle 0 pointing away from the axis).  *err: 1 R or r below KS_tol_mach;
 * 2 zero axis; 3 P on the axis; 4 the meridian arc cannot be made; 5 the
 * cubic approximation failed; 6 the revolution failed. */
KS_API ks_surface *ks_srf_tor_seg_fit(const double *Pc, const double *A, double R, double r,
                                      const double *P, double b0, double b1, double a0,
                                      double a1, double tol, int *err);

KS_END_DECLS

#endif
