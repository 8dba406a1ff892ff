/* Plane sections, silhouettes and draft curves of a B-spline surface: the
 * zero lines of a scalar function derived from the surface bispan by bispan
 * (derived_patches.h), gathered on the bispan grid, resolved cell by cell
 * and fitted into curves.
 *
 * Two result forms: a KS_XSS_3D_HEADER whose x_crvs receives the 3-D curves
 * (the surface is its srfB; srfA is not touched), and a KS_XSS_HEADER whose
 * curve segments hold a 3-D curve and, as pcrvA, its uv curve (the surface
 * is its srfB; its srfA slot is used during the call and left null).  The
 * header's ftol is the fit tolerance.  The surface is worked on as a
 * homogeneous rational copy when it is not stored so already (3-D entries)
 * or always (uv entries); the caller's surface is not changed.
 *
 * The derived functions, each up to a positive factor, with N = Xu x Xv
 * and X the surface point:
 *   contour  (a, b, c, d)  a x + b y + c z + d;
 *   horizon  (W, e)        N . (W - e X): e = 0 the silhouette seen along
 *                          W, e = 1 the one seen from the point W;
 *   draft    (V, cos a)    (N . V/|V|)^2 - cos^2 a |N|^2 (a zero V stands
 *                          for (0, 0, 1)).
 * A derivation callback may also be passed to the generic entries.
 *
 * Errors: the middle-point searches report routine 7626 (3-D entries) or
 * 4812 (uv entries), kind 904; a refused allocation, or a derivation of
 * too high a degree, sets *err (to 2 unless the error hook set it).  After
 * an error the 3-D entries add no curves; the uv entries leave in the
 * header what the fit made before.  A surface the function does not cross
 * gives no curves and no error.
 *
 * Not re-entrant: the zero-set grid, the root workspace and the middle-point
 * search side are process-wide; one zero-set computation at a time, and a
 * callback must not start another. */
#ifndef KS_SURFACE_INTERSECT_DERIVED_ZERO_SETS_H
#define KS_SURFACE_INTERSECT_DERIVED_ZERO_SETS_H

#include "core/api.h"
#include "surface_intersect/records/intersection_records.h"
#include "surface_intersect/zero_sets/derived_patches.h"

KS_BEGIN_DECLS

struct ks_surface;

/* The section of the surface by the plane through P with normal N: a new
 * header (ks_bld_ssxh(null, surface, null, null, null, ftol)) with the
 * section curves in x_crvs, fitted with refinement; a closed section curve
 * gets form 1.  The header is returned also after an error.  Null for a
 * null surface, P or N, a P, N or ftol that is not finite, or when the
 * header cannot be made (*err = 2). */
KS_API KS_XSS_3D_HEADER *ks_srf_contour(struct ks_surface *srf, const double *P, const double *N,
                                        double ftol, int *err);

/* The silhouette of the surface: seen along the direction W (central 0) or
 * from the point W (central non-zero).  As ks_srf_contour otherwise. */
KS_API KS_XSS_3D_HEADER *ks_srf_horizon(struct ks_surface *srf, const double *W, int central,
                                        double ftol, int *err);

/* The zero lines of a x + b y + c z + d (data = (a, b, c, d)) on the
 * caller's header. */
KS_API void ks_contour(double *data, KS_XSS_3D_HEADER *h, int fitflag, int *err);

/* The silhouette N . (W - e X) = 0 (data = (W, e)) on the caller's header. */
KS_API void ks_horizon(double *data, KS_XSS_3D_HEADER *h, int fitflag, int *err);

/* The curves where the surface normal makes the angle `angle` (radians),
 * or its supplement, with V, on the caller's header. */
KS_API void ks_draft(const double *V, double angle, KS_XSS_3D_HEADER *h, int fitflag, int *err);

/* The generic 3-D entry: the zero lines of the function given bispan by
 * bispan by fn with its data, fitted (with refinement when fitflag is set)
 * and moved into h's x_crvs.  Nothing for a null header or one without a
 * surface. */
KS_API void ks_derived_srf_zero(KS_XSS_3D_HEADER *h, ks_zero_deriv_fn fn, double *data,
                                int fitflag, int *err);

/* The engine on a zero-set header (srfA the derivation record, srfB the
 * homogeneous surface): gathering, resolution, ks_zero_fit, release of the
 * grid, always in this order.  When gathering or resolution fails (memory
 * refused, or a derivation the binomial table cannot hold) nothing is
 * fitted and *err is set (2 unless already set).  Nothing for a null
 * header or one without both. */
KS_API void ks_srf_zero_eps(KS_XSS_HEADER *zh, int fitflag, int *err);

/* The plane section as curve segments with uv curves: a new header
 * (ks_bld_xss_Hsegs(null, surface, ftol, ftol, null, null, null)).  The
 * header is returned also after an error.  Null for a null surface, P or
 * N, a P, N or ftol that is not finite, or when the header cannot be made
 * (*err = 2). */
KS_API KS_XSS_HEADER *ks_srf_contour_2crv(struct ks_surface *srf, const double *P,
                                          const double *N, double ftol, int *err);

/* ks_contour and ks_horizon with uv curves, on the caller's header. */
KS_API void ks_contour_2crv(double *data, KS_XSS_HEADER *h, int fitflag, int *err);
KS_API void ks_horizon_2crv(double *data, KS_XSS_HEADER *h, int fitflag, int *err);

/* The generic uv-curve entry.  The header's point segments and curve
 * segments from an earlier call are freed first; afterwards it holds the
 * point segments and the curve segments (3-D curve and uv curve each) of
 * this call, and srfA is null.  Nothing for a null header or one without a
 * surface. */
KS_API void ks_derived_srf_zero2(KS_XSS_HEADER *h, ks_zero_deriv_fn fn, double *data,
                                 int fitflag, int *err);

KS_END_DECLS

#endif
