/* Derivatives of curves that arise from surfaces: a parameter-space curve
 * mapped through a surface, the normal projection of a space curve onto a
 * surface, and the intersection curve of two surfaces; and the parameter
 * direction that leaves a surface's pole along a given 3-D direction.
 *
 * Derivative chains are KS_CPOINT chains (value, first derivative, ...),
 * surface grids ks_spoint triangles (cell (i, j) the partial of order i in u
 * and j in v; see query/derivatives/derivative_grids.h).  Pole edges are numbered
 * 0 (v-min), 1 (u-max), 2 (v-max), 3 (u-min).
 *
 * Only ks_srf_sing_duv allocates (one temporary patch); none of these
 * functions calls the error hook. */
#ifndef KS_QUERY_CURVE_ON_SURFACE_DERIVATIVES_H
#define KS_QUERY_CURVE_ON_SURFACE_DERIVATIVES_H

#include "core/api.h"
#include "object/point/point_grid.h"
#include "object/point/point_list.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

/* Derivatives 0 .. n of K(t) = S(u(t), v(t)) into the chain out (n + 1
 * cells of dim coordinates) from the chain uv of (u, v) and its derivatives
 * and the surface grid S at (u, v), which holds the orders up to min(n, 4).
 * Orders above 4 are written as zero vectors.  Nothing is written for a
 * negative n or missing input. */
KS_API void ks_D2_crv_srf(const ks_cpoint *uv, const ks_spoint *S, ks_cpoint *out, int n,
                          int dim);

/* Normal projection F(t) = S(u(t), v(t)) of the 3-D space curve K onto the
 * surface, (F - K).Su = (F - K).Sv = 0: from K's chain (orders 0 .. n) and
 * the surface grid at the foot point of K(t) (orders up to n + 1), the
 * chain uv receives (u, v) derivatives 1 .. n in its cells 1 .. n (cell 0
 * untouched), F the chain F, F', ... and off the chain (F - K), ... (each
 * output optional).  Orders 1 .. 3; a singular system gives zero parameter
 * derivatives.  Nothing is written for n outside 0 .. 3. */
KS_API void ks_D_prj_cv_sf_nm(const ks_cpoint *K, const ks_spoint *S, ks_cpoint *uv,
                              ks_cpoint *F, ks_cpoint *off, int n);

/* The intersection curve F(s) of two 3-D surfaces through their common
 * point, parametrised by F'.q = 1 and F''.q = 0, orders 0 .. n (n at most
 * 2) into out.  Order 0 writes the midpoint of the two surface points.
 * *err = 1 (only the point, surface 1's, written) when the tangent planes
 * are parallel or q is perpendicular to the intersection direction; *err = 1
 * and nothing written for an order outside 0 .. 2 or a grid or chain too
 * short for the order; else 0. */
KS_API void ks_D_sxs(const ks_spoint *S1, const ks_spoint *S2, ks_cpoint *out, const double *q,
                     int n, int *err);

/* The intersection curve of two surfaces re-parametrised by the parameter
 * of the reference curve E (chain of orders 0 .. n + 1): the curve's point
 * stays in E's normal plane.  *status 0 on success, 1 when the surfaces'
 * system or the re-parametrisation is singular, 2 (nothing done) for n
 * outside 0 .. 2. */
KS_API void ks_D_sxs_prj_cv(const ks_spoint *S1, const ks_spoint *S2, const ks_cpoint *E,
                            ks_cpoint *out, int n, int *status);

/* Solutions along the pole edge (0 .. 3) of the bi-Bezier patch: points of
 * the edge whose direction leaving the pole follows the 3-D direction T
 * (mode 1: the direction is perpendicular to T; other modes: parallel to T
 * within the tangent plane at the pole).  Each solution writes the edge
 * point's (u, v) and the parameter direction (du, dv) into the patch.  The
 * arrays need room for (degree along the edge) + 1 values.  Answers the
 * number of solutions; 0 for an edge outside 0 .. 3, a patch that is not
 * 3-D, of a degree above 64 or without its control points; -1 when the
 * root finder's scratch memory is refused. */
KS_API int ks_biBez_sing_duv(const ks_surface *patch, const double *T, int mode, int edge,
                             double *u, double *v, double *du, double *dv);

/* At a pole P of the surface, the (u, v) on the pole edge and the unit
 * parameter direction (du, dv) whose surface direction du Su + dv Sv
 * follows T: into the domain for sign 0, out of it otherwise.  1 when found,
 * else 0 (no pole at P, |T| < KS_tol_mach10, no direction within
 * KS_tol_parall).  *err = 0, or the error of the patch conversion (then 0
 * is answered); -1 when the temporary patch cannot be had. */
KS_API int ks_srf_sing_duv(ks_surface *srf, const double *P, const double *T, int sign,
                           double *uv, double *duv, int *err);

KS_END_DECLS

#endif
