/* Smooth cubic curves and edges fitted to point clouds along a guide.
 *
 * The guide (a 3-D curve of exactly one spline, or a 3-D point list first
 * interpolated into one) is sampled densely (per-span counts at density
 * 0.5 / sqrt(tol)); every sample is moved onto the cloud by a local patch
 * and a cubic, non-rational spline is fitted to the moved samples by least
 * squares at chord-length parameters, honouring m given points (with
 * optional directions and normals) that the fit interpolates.  The new
 * curve, owned by the caller (free with ks_delete), takes the guide's form.
 *
 * Common arguments: m given points pts[0 .. m-1] (m <= 0: none), optional
 * dirs and nmls (arrays of m pointers, entries may be null) and, for the
 * curve variants, params: ascending parameters on the guide inside its
 * domain.  radius, tol and fraction go to the local patches; a tol below
 * KS_tol_dist becomes 1000 KS_tol_dist.  weight is the fitting weight
 * (negative: 1).  For the edge variants radii, tols and fractions hold one
 * value per point set (each may be null) and the smaller tolerance is used
 * for sampling and fitting.  On failure *out is null and nothing built is
 * kept; the point sets, the guide and the given arrays are never changed. */
#ifndef KS_FIT_POINT_SETS_POINT_SET_CURVES_H
#define KS_FIT_POINT_SETS_POINT_SET_CURVES_H

#include "core/api.h"
#include "object/curve/curve_record.h"
#include "object/point/point_list.h"

KS_BEGIN_DECLS

/* A curve on one cloud.  0 made; 1 null set, guide or out, a guide that is
 * not one 3-D spline, m > 0 without pts or params, params that do not
 * ascend by more than KS_tol_knot or leave the guide's domain, a tol or
 * weight that is not finite; 2 a given point is null; 3 the least-squares
 * fit failed (also when memory is refused). */
KS_API int pset_crv_from_crv(ks_cp_list *pset, ks_curve *guide, int m, double **pts,
                             double **dirs, double **nmls, const double *params, double radius,
                             double tol, double fraction, double weight, ks_curve **out);

/* Interpolates the 3-D point list cpl into a cubic guide (periodic when
 * closed is non-zero and the list's ends lie within KS_tol_dist, else open)
 * and calls pset_crv_from_crv; every given point must be a point of the
 * list (within KS_tol_dist), in list order, and takes the guide's knot at
 * that list point.  0 made; 1 null out, null or unsuitable list (fewer than
 * 2 points, not 3-D), m > 0 without pts, a null given point or one that
 * matches no list point; 2 the periodic interpolation failed; 3 the open
 * interpolation failed; 4 the curve construction failed (a null point set
 * among its causes). */
KS_API int pset_crv_from_pts(ks_cp_list *pset, ks_cp_list *cpl, int closed, int m, double **pts,
                             double **dirs, double **nmls, double radius, double tol,
                             double fraction, double weight, ks_curve **out);

/* A curve along the crossing of two clouds (psets: array of two sets);
 * given points are added next to the samples, never replace them.  Codes
 * as for pset_crv_from_crv, 1 also for a null pair or either set null. */
KS_API int pset_edge_from_crv(ks_cp_list **psets, ks_curve *guide, int m, double **pts,
                              double **dirs, double **nmls, const double *params,
                              const double *radii, const double *tols, const double *fractions,
                              double weight, ks_curve **out);

/* Interpolates cpl as pset_crv_from_pts does and calls pset_edge_from_crv.
 * Codes as for pset_crv_from_pts, 1 also for a null pair or either set
 * null. */
KS_API int pset_edge_from_pts(ks_cp_list **psets, ks_cp_list *cpl, int closed, int m,
                              double **pts, double **dirs, double **nmls, const double *radii,
                              const double *tols, const double *fractions, double weight,
                              ks_curve **out);

/* A curve along the section of the cloud by the plane through Q with unit
 * normal Nq, no given points.  0 made; 1 null set, plane or guide, a guide
 * that is not one 3-D spline, or null out; 2 fewer than 2 samples reached
 * the cloud; 3 the least-squares fit failed. */
KS_API int pset_crv_in_plane_from_crv(ks_cp_list *pset, const double *Q, const double *Nq,
                                      ks_curve *guide, double radius, double tol,
                                      double fraction, double weight, ks_curve **out);

KS_END_DECLS

#endif
