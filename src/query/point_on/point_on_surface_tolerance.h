/* Whether a point lies within a caller's tolerance of a surface, with the
 * distance and the parameters of the foot.
 *
 * Planes, bilinear planar patches, cylinders, cones, spheres and tori are
 * handled in closed form: the point is moved onto the surface along the
 * normal of its analytic form, the length of that move is compared with the
 * tolerance, and the moved point (the foot) is inverted with KS_tol_dist
 * whatever the caller's tolerance, so a large tolerance widens the distance
 * test only, never the inversion.  Other surfaces use the global closest
 * point.  The forms with a result record also try the knot curves of the
 * surface (the iso-curves at every distinct knot), which finds points on the
 * seams between patches that a foot search can miss.
 *
 * Points have three coordinates (a planar two-dimensional surface reads the
 * first two).  Null arguments and a point or tolerance that is not finite
 * answer 0; all rejections are 0 answers. */
#ifndef KS_QUERY_POINT_ON_SURFACE_TOLERANCE_H
#define KS_QUERY_POINT_ON_SURFACE_TOLERANCE_H

#include "core/api.h"
#include "object/surface/surface_record.h"
#include "query/point_on/point_on_patch.h"

KS_BEGIN_DECLS

/* Tests against one analytic type (plane: types 1 and 21; cylinder 2; cone
 * 3; sphere 4; torus 5); 0 at once for any other type.  *dist receives the
 * distance of P from the surface (signed, positive on the side the plane's
 * normal points to or away from the axis or centre, for planes, cylinders,
 * spheres and tori; unsigned for cones).  0 when |*dist| exceeds tol (u, v
 * untouched); otherwise the answer of the inversion of the foot, which
 * writes (u, v): 1 inside the domain, 0 outside (a bilinear patch answers
 * its corner code 2 to 5 at a collapsed corner).  A point on a torus's axis
 * is never on it (0, *dist untouched).  *err (may be null) is cleared, and
 * set as the property-record and inversion flags report. */
KS_API int ks_pt_on_pln_eps(ks_surface *srf, double *P, double *u, double *v, double tol,
                            double *dist, int *err);
KS_API int ks_pt_on_cyl_eps(ks_surface *srf, double *P, double *u, double *v, double tol,
                            double *dist, int *err);
KS_API int ks_pt_on_cne_eps(ks_surface *srf, double *P, double *u, double *v, double tol,
                            double *dist, int *err);
KS_API int ks_pt_on_sph_eps(ks_surface *srf, double *P, double *u, double *v, double tol,
                            double *dist, int *err);
KS_API int ks_pt_on_tor_eps(ks_surface *srf, double *P, double *u, double *v, double tol,
                            double *dist, int *err);

/* Dispatch on the analytic type to the tests above; any other surface by
 * the global closest point (ks_cls_pt_srf): (u, v) its parameters, *dist
 * the distance |P - S| of the surface point S there, 1 when that is at most
 * tol.  0 when the search finds nothing (u, v and *dist untouched); *err is
 * then the search's flag. */
KS_API int ks_pnt_on_srf_eps(ks_surface *srf, double *P, double *u, double *v, double tol,
                             double *dist, int *err);

/* As the tests above, into res: d the distance, S the foot, on and uv the
 * inversion of the foot; then the knot curves are tried as by
 * ks_pt_on_kntcrv_eps.  1 when the inversion or a knot curve accepts P; 0
 * when |d| exceeds tol (knot curves not tried) or neither accepts.  on,
 * u_hit and v_hit are cleared first.  *err as above; it is also set to 1
 * when an iso-curve could not be built for want of memory (the curves not
 * built are not tried, so that answer is not a decision). */
KS_API int ks_pt_on_pln_eps_x(ks_surface *srf, double *P, ks_pt_on_srf_res *res, double tol,
                              int *err);
KS_API int ks_pt_on_cyl_eps_x(ks_surface *srf, double *P, ks_pt_on_srf_res *res, double tol,
                              int *err);
KS_API int ks_pt_on_cne_eps_x(ks_surface *srf, double *P, ks_pt_on_srf_res *res, double tol,
                              int *err);
KS_API int ks_pt_on_sph_eps_x(ks_surface *srf, double *P, ks_pt_on_srf_res *res, double tol,
                              int *err);
KS_API int ks_pt_on_tor_eps_x(ks_surface *srf, double *P, ks_pt_on_srf_res *res, double tol,
                              int *err);

/* The knot curves: for every distinct u knot of the domain from umin to
 * umax the iso-curve at that u is built and P tested on it within tol
 * (ks_pt_on_bs_eps into u_res, parameter v); the first that accepts sets
 * u_hit = 1 and u_val.  Then likewise in v (v_hit, v_val, v_res, parameter
 * u).  Every iso-curve is deleted before the next is built.  1 when either
 * direction found one.  An iso-curve that cannot be built for want of
 * memory is not tried, so a refused allocation answers "not found on that
 * curve" (never "on"); callers that need to tell it apart use the forms
 * with an error flag. */
KS_API int ks_pt_on_kntcrv_eps(ks_surface *srf, double *P, ks_pt_on_srf_res *res, double tol);

/* Dispatch on the type to the _eps_x tests; any other surface: the global
 * closest point into uv (the caller's array) and res (uv, S, d = |P - S|),
 * on = 1 and 1 when d <= tol (knot curves then not tried); otherwise on = 0
 * and the answer of the knot curves.  u_hit, u_val, v_hit, v_val and on are
 * cleared first.  *err is the flag of the property record or of the search,
 * and 1 when an iso-curve could not be built. */
KS_API int ks_pt_on_srf_eps(double *P, ks_surface *srf, double tol, double uv[2],
                            ks_pt_on_srf_res *res, int *err);

KS_END_DECLS

#endif
