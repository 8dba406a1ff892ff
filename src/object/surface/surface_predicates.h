/* Yes/no and classification questions about surfaces: non-empty spans,
 * clamped ends, closedness and periodicity per direction, collapsed sides
 * (poles) and degenerate corners, parameters on knot lines, in the domain or
 * on a pole, planarity, a single Bezier patch and rationality.
 *
 * Sides of the parameter rectangle: 0 v start, 1 u end, 2 v end, 3 u start.
 * The boundary row of side 0 runs along u from node0, side 3's column along
 * v from node0, side 1's column from the last node of node0's row and side
 * 2's row from the last node of node0's column.  Control points are compared
 * in Euclidean form.  None of these calls the error hook or changes the
 * surface, apart from the cursor moves and the forms stated (each restored). */
#ifndef KS_OBJECT_SURFACE_PREDICATES_H
#define KS_OBJECT_SURFACE_PREDICATES_H

#include "core/api.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

/* Non-empty spans in u (v): the steps from node0 whose two nodes hold
 * different stored knots; nu (nv) itself below 2; 0 for null. */
KS_API int ks_n_spu_in_srf(const ks_surface *srf);
KS_API int ks_n_spv_in_srf(const ks_surface *srf);

/* 1 when both u (v) ends are clamped (always for degree 1), else 0; 0 for
 * null. */
KS_API int ks_q_srf_mek_u(const ks_surface *srf);
KS_API int ks_q_srf_mek_v(const ks_surface *srf);
/* Multiplicity of the end knot of a side, counted from the domain corner
 * outwards, the corner included; 0 for null or a side outside 0 .. 3. */
KS_API int ks_srf_mek_mult(const ks_surface *srf, int side);

/* Closed in u (v) within the squared tolerance tol2: 1 closed, 0 not, -2
 * the seam points agree but their weights are not proportional, -1 null or
 * not clamped in that direction. */
KS_API int ks_q_srf_clsd_u_eps(const ks_surface *srf, double tol2);
KS_API int ks_q_srf_clsd_v_eps(const ks_surface *srf, double tol2);
/* The same with KS_tol_dist2; -2 is answered as -1. */
KS_API int ks_q_srf_clsd_u(const ks_surface *srf);
KS_API int ks_q_srf_clsd_v(const ks_surface *srf);
/* 1 when formu (formv) is 2 and no node of the degree - 1 beyond either end
 * shares that end's stored knot; else 0. */
KS_API int ks_q_srf_u_per(const ks_surface *srf);
KS_API int ks_q_srf_v_per(const ks_surface *srf);

/* 1 when the side collapses to a point: decided by the pole flags when
 * either is set, else from the control points of a clamped side (all
 * within box diagonal * sqrt(KS_tol_mach), or KS_tol_dist without a valid
 * box); 0 otherwise, for null or a side outside 0 .. 3. */
KS_API int ks_q_srf_sing(const ks_surface *srf, int side);
/* 1 when two consecutive control points of the side are within eps (or a
 * weight is not above KS_tol_mach in magnitude) and the side is not
 * flagged as a pole; else 0. */
KS_API int ks_q_srf_sing_eps(const ks_surface *srf, int side, double eps);
/* ks_q_srf_sing_eps with eps = box diagonal * KS_tol_mach (valid box) or
 * KS_tol_dist. */
KS_API int ks_q_srf_sing_e(const ks_surface *srf, int side);
/* 1 when the side is flagged as a pole, or is clamped and its first two or
 * last two control points are within box diagonal * KS_tol_mach (valid
 * box) or KS_tol_dist; else 0. */
KS_API int ks_q_srf_sing_crnr(const ks_surface *srf, int side);
/* The collapsed side that (u, v) lies on, tested in the order 0, 1, 2, 3
 * within the domain width times KS_tol_mach10; -1 none or null. */
KS_API int ks_q_srf_sing_uv(const ks_surface *srf, double u, double v);

/* 1 when u (v) lies within KS_tol_knot of a u (v) knot line, the domain
 * ends included; 0 otherwise, outside the domain or for null.  The cursor
 * is kept. */
KS_API int ks_q_srf_at_knotu(double u, ks_surface *srf);
KS_API int ks_q_srf_at_knotv(double v, ks_surface *srf);
/* 1 when umin <= u <= umax and vmin <= v <= vmax (no tolerance), else 0. */
KS_API int ks_q_srf_uv_act(const ks_surface *srf, double u, double v);
/* For a surface with a pole flag set: 1 on the collapsed u start side, 2 on
 * the u end side, -1 on the v start side, -2 on the v end side; else 0. */
KS_API int ks_q_srf_at_pole(const ks_surface *srf, double u, double v);

/* 3-D: 1 when the first control-point cell has opposite sides of equal
 * squared length within KS_tol_dist, else 0. */
KS_API int ks_q_pln_prll(const ks_surface *srf);
/* 1 when every control point P has |(P - Q).N| <= tol; 0 otherwise, for
 * null or a procedural surface. */
KS_API int ks_q_srf_on_pln(ks_surface *srf, double tol, const double *Q, const double *N);
/* The point Q and unit normal N at the centre of the domain, then
 * ks_q_srf_on_pln; 0 when the normal there is not regular or for null. */
KS_API int ks_q_srf_plnr(ks_surface *srf, double tol, double *Q, double *N);
/* 1 when the surface is one clamped Bezier patch, else 0. */
KS_API int ks_q_biBez(const ks_surface *srf);
/* Per direction 2 periodic, 1 closed, 0 open into *u_form and *v_form,
 * with knot_tol for knot offsets and dist_tol for points; 1 when either is
 * non-zero, else 0. */
KS_API int ks_q_srfp(ks_surface *srf, double knot_tol, double dist_tol, int *u_form,
                     int *v_form);
/* 1 when ratu > 0 and some weight differs from 1 by more than tol, else 0.
 * Requires the surface. */
KS_API int ks_q_srf_rat(const ks_surface *srf, double tol);

KS_END_DECLS

#endif
