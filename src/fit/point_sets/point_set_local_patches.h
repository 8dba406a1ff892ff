/* Points, normals and directions on a point cloud by local patches.
 *
 * A point set is a KS_CP_LIST of dimension 3; only its count and its chain
 * of cells are read, and it is never changed.  Each construction gathers the
 * points of the set near the place asked about (at most the 100 nearest
 * within the radius, ordered by distance, equal distances in chain order),
 * puts a plane patch through them, fits a small bicubic patch to them on
 * that plane and answers its question on the patch.  Every patch built is
 * freed before return; the outputs are written only as far as the
 * construction got, so they may hold partial values after a failure.
 *
 * A radius that is not positive (or NaN) gathers no point: the call fails
 * as "too few points" (1 for the normal constructions, 2 for the two
 * direction constructions).  All points, normals and directions are 3
 * doubles. */
#ifndef KS_FIT_POINT_SETS_POINT_SET_LOCAL_PATCHES_H
#define KS_FIT_POINT_SETS_POINT_SET_LOCAL_PATCHES_H

#include "core/api.h"
#include "object/curve/curve_record.h"
#include "object/point/point_list.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

/* The point of the cloud nearest P and the unit normal there.  N (may be
 * null) orients the normal.  When fewer than 25 points lie within the
 * radius and the nearest point of the set is farther than 0.2 radius from
 * P, the gathering is done once more around that nearest point.
 * 0 found; 1 null set or output, fewer than 3 points in the set or
 * gathered; 2 the plane patch failed; 3 the patch fit failed, or the point
 * found is off P's normal line by 0.001 or more; 4 the closest point on the
 * patch was not found. */
KS_API int pset_pt_normal_at_pt(ks_cp_list *pset, const double *P, const double *N, double radius,
                                double tol, double fraction, double *P_out, double *N_out);

/* Where the curve crv pierces the cloud, with the unit normal oriented
 * along the curve's direction there.  0 found; 1 null set, curve or
 * output, fewer than 3 points in the set or gathered; 2 the patch fit
 * failed; 3 the intersection failed or found nothing, or no tangent;
 * 4 the plane patch failed. */
KS_API int pset_pt_normal_at_crv(ks_cp_list *pset, ks_curve *crv, double radius, double tol,
                                 double fraction, double *P_out, double *N_out);

/* Where the line through P along the unit direction D meets the cloud,
 * with the normal oriented along D.  0 found; 1 null set or argument,
 * fewer than 3 points in the set or gathered; 2 the patch fit failed; 3 the
 * line did not meet the patch; 4 the plane patch failed. */
KS_API int pset_pt_normal_at_ray(ks_cp_list *pset, const double *P, const double *D,
                                 double radius, double tol, double fraction, double *P_out,
                                 double *N_out);

/* psets: two point sets.  The point where the intersection line of the two
 * clouds crosses the plane through P with normal D, and the unit direction
 * of that line there, oriented along D.  radii, tols and fractions hold one
 * value per set and may each be null; a missing value or one below
 * KS_tol_dist becomes 0.25 (radius), 1000 KS_tol_dist (tolerance) or 1
 * (fraction).  0 found; 1 null array, set, point or output; 2 fewer than
 * 3 points in either set or gathered for it; 3 a plane patch failed; 4 a
 * patch fit failed; 5 the closest point of P on a patch was not found;
 * 6 the iteration failed or the two normals are parallel. */
KS_API int pset_pt_dir_at_pt_dir(ks_cp_list **psets, const double *P, const double *D,
                                 const double *radii, const double *tols,
                                 const double *fractions, double *P_out, double *D_out);

/* The plane through Q with unit normal Nq cuts the cloud; the point of that
 * section nearest P into P_out and, when D_out is given, the unit tangent
 * of the section there (oriented along D when D is given; (1, 0, 0) where
 * the tangent vanishes).  Defaults as for pset_pt_dir_at_pt_dir.  0 found;
 * 1 null set, Q, Nq, P or P_out; 2 fewer than 3 points in the set or
 * gathered; 3 the plane patch failed; 4 the patch fit failed; 6 the plane
 * section failed. */
KS_API int pset_pt_dir_in_plane_at_pt_dir(ks_cp_list *pset, const double *Q, const double *Nq,
                                          const double *P, const double *D, double radius,
                                          double tol, double fraction, double *P_out,
                                          double *D_out);

/* Where the line through P along D meets the surface srf, with the unit
 * surface normal there oriented along D.  Newton iterations (tolerance
 * max(0.1 tol, KS_tol_dist), kept inside the domain) start from the middle
 * of the domain and then from its four corners; the first that converges
 * wins.  0 found; 1 not found (also for a null argument). */
KS_API int ray_srf_pt_normal(const double *P, const double *D, ks_surface *srf, double tol,
                             double *P_out, double *N_out);

KS_END_DECLS

#endif
