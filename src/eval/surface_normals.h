/* Geometry at surface and face points: unit normals (with the limit normal
 * along a collapsed edge), normal curvature, the parameter set-up shared by
 * the surface evaluators, the bilinear plane patch, normalised parameters
 * and point lists mapped onto and off a surface.
 *
 * Sides of a surface's domain: 0 the v-min edge, 1 the u-max edge, 2 the
 * v-max edge, 3 the u-min edge.  Every function here moves the surface's
 * cursor (node); the point-list functions also overwrite the list's points.
 *
 * Normal results: -1 no normal; 0 a unit normal from a well-conditioned
 * cross product (a regular point, or the limit normal at a collapsed edge);
 * 1 a unit normal from a cross product whose factors were flagged (one
 * negligible next to the other, or the two nearly parallel). */
#ifndef KS_EVAL_SURFACE_NORMALS_H
#define KS_EVAL_SURFACE_NORMALS_H

#include "core/api.h"
#include "object/model/class_registry.h"
#include "object/point/point_grid.h"
#include "object/point/point_list.h"
#include "object/surface/surface_record.h"
#include "object/topology/topology_records.h"

KS_BEGIN_DECLS

/* ------------------------------------------------------------ set-up */

/* Moves *u into [umin, umax] when formu > 0 and *v into [vmin, vmax] when
 * formv > 0 (by whole periods, in place), then ks_find_snode.  Its answer
 * (1 inside, 0 outside); 0 for a null surface. */
KS_API int ks_set_srf_uv(ks_surface *srf, double *u, double *v);
/* 1 for a bilinear plane patch: stype KS_PLANE or KS_PLNQUAD, no procedural
 * evaluator, one span and degree 1 in both directions, not rational. */
KS_API int ks_q_pln(ks_surface *srf);
/* Bilinear interpolation of the four corner control points at
 * s = (u - u0) / (u1 - u0), r = (v - v0) / (v1 - v0).  1 when
 * -KS_tol_knot <= s, r <= 1 + KS_tol_knot, else 0 (the extrapolated point is
 * written); 0 without writing for a null surface, missing corners or a span
 * of no positive length. */
KS_API int ks_eval_pln(double u, double v, ks_surface *srf, double *P);

/* ----------------------------------------------------------- normals */

/* The unit normal at (u, v) from the partials Su and Sv there (and Suv
 * when given): Su x Sv, or, where one partial degenerates on an edge marked
 * by the pole flags as collapsed, the limit normal from the mixed partial
 * (evaluated at the cursor's patch when Suv is null).  3-D only. */
KS_API int ks_srf_normal_sing(double u, double v, ks_surface *srf, const double *Su,
                              const double *Sv, const double *Suv, double *N);
/* Point, first partials (each may be null) and unit normal of a 3-D
 * surface.  -1 for a null surface, dim other than 3, a null N or a failed
 * evaluation; else the normal result. */
KS_API int ks_eval_srf_1_n(double u, double v, ks_surface *srf, double *P, double *Su,
                           double *Sv, double *N);
/* The same with the second partials (each may be null). */
KS_API int ks_eval_srf_2_n(double u, double v, ks_surface *srf, double *P, double *Su,
                           double *Sv, double *Suu, double *Suv, double *Svv, double *N);
/* Unit normal only. */
KS_API int ks_eval_srf_n(double u, double v, ks_surface *srf, double *N);
/* Point and unit normal. */
KS_API int ks_eval_srf_0_n(double u, double v, ks_surface *srf, double *P, double *N);
/* ks_eval_srf_0_n at the centre of the domain; -1 for a null surface or one
 * without a domain. */
KS_API int ks_eval_srf_norm_mid(ks_surface *srf, double *P, double *N);
/* ks_eval_srf_1_n on the face's surface, N negated when the result is not
 * negative and the face's flip flag is set.  -1 for a null face. */
KS_API int ks_eval_face_1_n(double u, double v, ks_face *face, double *P, double *Su,
                            double *Sv, double *N);
KS_API int ks_eval_face_0_n(double u, double v, ks_face *face, double *P, double *N);
/* ks_eval_srf_2_n at uv into the six arrays of an order-2 triangle, N
 * negated for a flipped face.  1 when the normal result is not negative,
 * else 0 (also for a null face, uv or triangle). */
KS_API int ks_eval_face_2n(double *uv, ks_face *face, ks_spoint *S, double *N);
/* First derivative D of an edge curve at t (ks_eval_crv_1), negated over the
 * curve's dimension when reversed is non-zero; the evaluation's answer in
 * both cases. */
KS_API int ks_edge_dE(int reversed, double t, ks_ob *edge, double *D);

/* --------------------------------------------------------- curvature */

/* Principal curvatures k, principal directions in 3-D and in (u, v), and
 * asymptotic directions in 3-D and in (u, v) at uv, through the tangent-
 * plane analysis (ks_set_tan_pl) on a first-order surface-data record; the
 * cursor is moved to the patch holding uv without a periodic shift.  *err =
 * 0, then as ks_set_tan_pl sets it.  1 elliptic, -1 hyperbolic, 0
 * otherwise; 0 for a null or non-3-D surface. */
KS_API int ks_curva_srf(ks_surface *srf, double *uv, double k[2], double pdir[2][3],
                        double pduv[2][2], double adir[2][3], double aduv[2][2], int *err);
/* Normal curvature *kn in the parameter direction (a, b) from an order-2
 * triangle of a 3-D surface, with the unit normal negated when flip is
 * non-zero.  *err = 0; no normal (|Su x Sv| < KS_tol_mach, or a triangle
 * without its arrays): error hook 4245 at location 1, *kn = 0, *err = 1; a
 * direction of no length (|I| < KS_tol_mach): location 2, *kn = 0,
 * *err = 2. */
KS_API void ks_curva_srf_pdir(double a, double b, int flip, ks_spoint *S, double *kn, int *err);
/* Normal curvature along the tangent direction perpendicular to V (N x V
 * for order 0, V x N for order 1, negated when reverse is 1), taken on the
 * patch that direction points into at knot lines.  *kn = 0 first; *err = 1
 * when no parameter direction is found (or the surface cannot be
 * evaluated), 2 when no curvature; otherwise *err is left as it was. */
KS_API void ks_curva_srf_ns(double *uv, const double *V, int reverse, int order, ks_surface *srf,
                            double *kn, int *err);

/* ------------------------------------------------- parameter mapping */

/* u = (1 - s) umin + s umax, v = (1 - t) vmin + t vmax. */
KS_API void ks_uv01_to_uv(const double *st, ks_surface *srf, double *uv);
/* s = (u - umin) / (umax - umin), t likewise; a direction of zero width
 * gives 0.5.  1 when either direction had zero width, else 0. */
KS_API int ks_uv_to_uv01(double *st, ks_surface *srf, const double *uv);
/* Replaces every point (u, v, ...) of the list by the surface point at
 * (u, v) (its first dim coordinates; further coordinates of the list stay).
 * Nothing for a null argument or a list whose points are shorter than two
 * coordinates or than the surface's points. */
KS_API void ks_eval_srf_cpl(ks_surface *srf, ks_cp_list *cpl);
/* Replaces every 3-D point of the list that lies on the surface (within
 * KS_tol_dist) by its parameters (u, v, 0), kept continuous across the seam
 * of closed and periodic directions; *n_off counts the points left
 * unchanged because they are not on the surface; *err = 1 when any point
 * query reported an error or the list's points are not 3-D. */
KS_API void ks_pt_on_srf_cpl(ks_surface *srf, ks_cp_list *cpl, int *n_off, int *err);

KS_END_DECLS

#endif
