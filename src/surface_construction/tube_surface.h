/* Tube surfaces: the surface swept by a circle of radius R about a rail that
 * lies on a base surface.  At the rail point K(s) the circle lies in the
 * plane normal to the rail tangent T; its angle is measured from T x N
 * toward N, N the base's unit normal Su x Sv there:
 *   S(s, a) = K(s) + R(s) cos a (T x N)(s) + R(s) sin a N(s).
 * The rail is a 2-D spline in the base's parameter space or one of the
 * base's sides (0 v = vmin, 1 u = umax, 2 v = vmax, 3 u = umin); R is a
 * constant or the first coordinate of a radius law spline of s.
 *
 * A tube is a procedural surface (key 38): its coarse net carries the
 * parametrisation, its exact shape comes from ks_eval_srf_rtu.  The tube
 * keeps its own copies of the base surface, rail and law, so the caller may
 * delete those at any time.  None of these functions calls the error hook. */
#ifndef KS_SURFACE_TUBE_SURFACE_H
#define KS_SURFACE_TUBE_SURFACE_H

#include "core/api.h"
#include "object/point/point_list.h"

KS_BEGIN_DECLS

struct ks_surface;
struct ks_spline;
struct ks_curve;
struct ks_mmbox;
struct ks_prc_srf;
struct ks_face;

/* User data of a tube's procedural record, owned by the record. */
typedef struct ks_tube_data {
    double radius;           /* constant radius, used when law is null */
    struct ks_surface *srf;  /* the base surface (the tube's own copy) */
    struct ks_spline *rail;  /* the rail in the base's parameter space, or null */
    int side;                /* without a rail: the base side 0 .. 3 */
    struct ks_spline *law;   /* radius law (first coordinate), or null */
} ks_tube_data;

/* The tube about the rail (or the side when rail is null) of srf, radius
 * law or constant radius, angles a0 .. a1: first direction the rail's
 * degree and knots (degree 1 on the base's distinct knots along a side),
 * second direction degree 1 with one span when a1 - a0 < pi + 0.001, else
 * two.  Null for a null or non-3-D base, a rail that is not 2-D, a side
 * outside 0 .. 3 without a rail, a non-finite radius or angle, an empty
 * angle range, a failed evaluation or when memory runs out. */
KS_API struct ks_surface *ks_srf_prc_rtu(struct ks_surface *srf, struct ks_spline *rail, int side,
                                         struct ks_spline *law, double radius, double a0,
                                         double a1);
/* The tube's evaluator: partials up to orders (ns, na) (each at most 3) in
 * the ks_eval_bisp layout.  1 on success; 0 for orders of 4 or more, a
 * surface without tube data, or when the rail tangent or the base normal
 * degenerates. */
KS_API int ks_eval_srf_rtu(double s, double a, int ns, int na, struct ks_surface *tube,
                           double **out);
/* The tube's box over its current span (mode non-zero) or whole domain
 * (mode 0), from the exact iso-curves at the span's angle ends widened by
 * the sagitta R (1 - cos(da / 2)).  0; 1 without tube data or when an
 * iso-curve or its box cannot be had. */
KS_API int ks_srf_box_rtu(struct ks_surface *tube, int mode, struct ks_mmbox *box);
/* Free callback of a tube's record: frees the tube data. */
KS_API void ks_db_prc_sf_rtu(struct ks_prc_srf **record, int a, int b);
/* Point and derivatives 0 .. n of the spline on its current span (set by
 * ks_find_cnode), into out[0 .. n] (dim doubles each, plus the weight's
 * derivative at index dim for a rational spline).  Orders above the degree
 * are zero.  0; 1 (nothing written) for a null argument, a cursor without a
 * span, a degree above 32, more than 3 coordinates or a zero weight. */
KS_API int ks_eval_span_rtu(double t, int n, struct ks_spline *bs, double **out);
/* First intersection curve of srf with the tube: *crv3d and *pcrv (on srf),
 * both parametrised by the tube's rail parameter.  0 when a curve results,
 * 1 otherwise; an error of the surface intersection is passed in *err. */
KS_API int ks_xss_rtu_1rail(struct ks_surface *srf, struct ks_surface *tube, double tol,
                            double ftol, struct ks_curve **crv3d, struct ks_curve **pcrv,
                            int *err);
/* The 3-D curve on the face at distance radius from the rail crv (uvcrv the
 * same rail in the face surface's parameter space, same parameter).
 * sidemode 1 takes the side of T x N', 0 the opposite side (N' the face's
 * oriented normal); above 1 the side and the radius come from the point Q.
 * Null with *status 1 when there is none; null with *status 1 and *err 2
 * when the side cannot be found from Q (no foot or no frame there). */
KS_API struct ks_curve *ks_crv_d_crv_fac(struct ks_face *face, struct ks_curve *crv,
                                         struct ks_curve *uvcrv, int sidemode, const double *Q,
                                         double radius, double tol, int *status, int *err);
/* Unit vector U = A / |A| with derivatives 0 .. n (chains of n + 1 cells of
 * dim coordinates; U may not be A).  1 (nothing written) when |A| is below
 * (KS_tol_mach + s) KS_tol_mach, s the sum of the magnitudes of |A| and its
 * derivatives, or for an order outside 0 .. 65; else 0. */
KS_API int ks_D_unit(const ks_cpoint *A, ks_cpoint *U, int n, int dim);

KS_END_DECLS

#endif
