/* Offset surfaces: S + d N with N the unit normal Su x Sv / |Su x Sv|, so a
 * positive d moves along the surface's own normal.
 *
 * Three forms: exact analytic offsets of planes, cylinders, cones, spheres
 * and tori (a moved copy of the surface, of the same kind); the procedural
 * offset, a degree-1 surface on the base's distinct knots whose procedural
 * record evaluates S + d N exactly with derivatives; and an approximated
 * B-spline offset, analytic when possible, else interpolated adaptively.
 *
 * The procedural offset keeps its own copy of the base surface, released
 * with the offset's data, so it stays sound whatever becomes of the surface
 * it was made from (edits to that surface later are not followed).
 *
 * None of these calls the error hook; distances and tolerances that are not
 * finite are refused. */
#ifndef KS_SURFACE_OFFSET_SURFACE_H
#define KS_SURFACE_OFFSET_SURFACE_H

#include "core/api.h"
#include "object/point/box.h"
#include "object/point/point_list.h"
#include "object/surface/surface_record.h"
#include "surface/procedural/procedural_surface.h"

KS_BEGIN_DECLS

/* User data of a procedural offset record. */
typedef struct ks_srf_off_data {
    double dist;       /* signed offset distance */
    ks_surface *base;  /* the offset's own copy of the base surface */
} ks_srf_off_data;

/* Exact analytic offsets: a new copy of srf (its box dropped) with moved
 * control points, or null for another surface type, a distance that is not
 * finite, a radius that would fall below 1e-8 (cylinder, sphere) or a tube
 * radius below KS_tol_dist (torus), or when memory runs out.  *err is set
 * to 0. */
KS_API ks_surface *ks_pln_off(ks_surface *srf, double d, int *err);
KS_API ks_surface *ks_cyl_off(ks_surface *srf, double d, int *err);
KS_API ks_surface *ks_cne_off(ks_surface *srf, double d, int *err);
KS_API ks_surface *ks_sph_off(ks_surface *srf, double d, int *err);
KS_API ks_surface *ks_tor_off(ks_surface *srf, double d, int *err);

/* The offset of srf by d: the analytic offset when exact is non-zero and
 * one exists, else the procedural offset.  Null for a null or non-3-D
 * surface, a d that is not finite, or when memory runs out (also on the
 * way to an analytic offset, which is then not replaced by a procedural
 * one). */
KS_API ks_surface *ks_srf_prc_off(ks_surface *srf, double d, int exact);

/* Evaluator of the procedural offset, orders nu, nv <= 3, outputs in the
 * kernel order of ks_eval_bisp (null entries skipped): 1 on success; 0 for
 * orders above 3, and when the normal cannot be had even in its limit form
 * (the base's values are then written).  A surface without an offset record
 * is evaluated as it is (1). */
KS_API int ks_eval_srf_off(double u, double v, int nu, int nv, ks_surface *srf, double **out);
/* Box of the procedural offset over the span at its cursor (mode 1) or the
 * whole surface (mode 0): the base's box widened by |d|.  0 on success
 * (other modes: nothing, 0); 1 without offset data. */
KS_API int ks_srf_box_off(ks_surface *srf, int mode, ks_mmbox *box);
/* Release function of the offset record: frees the offset data with its
 * copy of the base. */
KS_API void ks_db_prc_sf_off(ks_prc_srf **record, int a, int b);

/* An approximated B-spline offset: analytic for planes, cylinders, cones,
 * spheres and tori, and for a surface without a type whose net is one of
 * them (a surface of revolution of a line or an arc: its offset is taken
 * only where it is S + d N at the same parameters); otherwise with mode >=
 * 1 the adaptive bicubic interpolation of the exact offset to within tol
 * (mode the refinement limit), with mode <= 0 the least-squares offset fit.
 * With mode non-zero degenerate sides are first cut back one tenth into
 * their end span and the result extended back across them.  Null with *err
 * 2 when the interpolation fails, 3 when the fit fails, -1 for a null or
 * non-3-D surface or a d or tol that is not finite (tol must be positive),
 * -2 when memory runs out. */
KS_API ks_surface *ks_srf_offset(ks_surface *srf, double d, double tol, int mode, int *err);

/* The distinct u (v) knot values of srf, ends included, as a chain of
 * one-coordinate cells (non-empty spans + 1 of them), freed by ks_db_cpts;
 * null for a null surface or when memory runs out. */
KS_API ks_cpoint *ks_cpts_u_kn(ks_surface *srf);
KS_API ks_cpoint *ks_cpts_v_kn(ks_surface *srf);

KS_END_DECLS

#endif
