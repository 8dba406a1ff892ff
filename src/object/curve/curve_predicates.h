/* Yes/no and classification questions about splines and curves: closedness
 * and periodicity, clamped ends, tangent continuity, sameness and
 * compatibility of two splines, Bezier form, rationality, planarity and the
 * position of a parameter or a point among knots and end points.  None
 * calls the error hook; null objects answer 0 unless stated.  The point and
 * segment questions are in object/point_predicates.h. */
#ifndef KS_OBJECT_CURVE_PREDICATES_H
#define KS_OBJECT_CURVE_PREDICATES_H

#include "core/api.h"
#include "object/model/class_registry.h"
#include "object/curve/curve_record.h"
#include "object/spline/spline_record.h"

KS_BEGIN_DECLS

/* 1 when the start (end 0) or the end (end non-zero) is clamped: the end node
 * and the m - 1 nodes beyond it share one stored knot.  Always 1 for degree
 * 1 or less; 0 for null. */
KS_API int ks_q_bs_msek(const ks_spline *bs, int end);
/* 1 when both ends are clamped; 0 for null or no node0. */
KS_API int ks_q_bs_mek(const ks_spline *bs);
/* 1 when the spline is a single clamped Bezier span. */
KS_API int ks_q_Bez(const ks_spline *bs);
/* Closure of a one-parameter object: 2 periodic, 1 closed, 0 open.  The
 * distance tolerance is squared for the comparisons. */
KS_API int ks_q_bsp(ks_ob *ob, double knot_tol, double dist_tol);

/* ------------------------------------------------- closedness, end points */

/* 1 when the curve's start and end points are within KS_tol_dist. */
KS_API int ks_q_crv_clsd(ks_curve *crv);
/* 1 when the spline's points at both ends of its domain are within
 * KS_tol_dist. */
KS_API int ks_q_bs_clsd(ks_spline *bs);
/* -1 when P lies within tol of the curve's start point (*t = its start
 * parameter), else 1 when within tol of its end point (*t = the end
 * parameter), else 0. */
KS_API int ks_q_pt_on_crv_soe(const double *P, ks_curve *crv, double tol, double *t);
/* Writes the start (end 0) or end point of the curve into P; 0. */
KS_API int ks_q_crv_soe(ks_curve *crv, int end, double *P);
/* -1 when t is within KS_tol_knot of the domain start, else 1 when within
 * KS_tol_knot of its end, else 0; -2 for null. */
KS_API int ks_q_bs_endknot(const ks_spline *bs, double t);
/* 1 when t lies within KS_tol_knot of a knot from node0 on, else 0. */
KS_API int ks_q_bs_at_knot(double t, const ks_spline *bs);
/* 1 when P lies within tol of the curve (*t its parameter), else 0; -1
 * with *err 1 when the closest-point search fails (nothing can be said). */
KS_API int ks_q_pt_on_crv(const double *P, ks_curve *crv, double tol, double *t, int *err);

/* ------------------------------------------------- tangent continuity */

/* 1 when the spline is tangent-continuous within cos_tol at its cursor's
 * knot (always when that knot's multiplicity is below the degree, and for
 * null); else 0.  The cursor is kept. */
KS_API int ks_q_node_G1(ks_spline *bs, double cos_tol);
/* 1 when A's end meets B's start within KS_tol_dist with a common tangent
 * direction (dot product of the unit tangents >= KS_tol_parall), else 0. */
KS_API int ks_q_bs2_G1(ks_spline *A, ks_spline *B);

/* ------------------------------------------------- comparing two splines */

/* 1 when the splines are the same, -1 the same but reversed, 0 different
 * (control points within tol in the L1 measure, knot steps within
 * KS_tol_knot); also written to *result except for a null spline. */
KS_API int ks_q_bs_same(const ks_spline *A, const ks_spline *B, double tol, int *result);
/* 1 when A and B have the same degree, span count and rational flag and
 * their knots from node0 on agree within KS_tol_knot, else 0. */
KS_API int ks_q_bs2_compat(const ks_spline *A, const ks_spline *B);
/* ks_q_dist of an end control point of A (endA 0: node0's, else the last)
 * and one of B, over A's dimension.  Requires both splines. */
KS_API int ks_q_Bez_eq_end(const ks_spline *A, const ks_spline *B, double tol, int endA, int endB);
/* 1 when the two clamped one-span splines are equal within tol, B taken
 * forwards (dir 1) or reversed (any other dir); rational weights must agree
 * one by one or up to the projective freedom. */
KS_API int ks_q_Bez_eq_dir(const ks_spline *A, const ks_spline *B, double tol, int dir);

/* ------------------------------------------------- cursor, rationality */

/* Moves the cursor to the next (dir 1) or previous (dir -1) distinct knot,
 * forwards onto the last node of its run; 1, or 0 when the chain ends
 * first (the cursor then stays on the last node of the run reached).  0
 * with the cursor kept for any other dir or no cursor.  Requires the
 * spline. */
KS_API int ks_bs_node_next(ks_spline *bs, int dir);
/* 1 when the spline stores Euclidean coordinates and weights (rat 1) and
 * some weight differs from 1 by more than tol, else 0.  Requires the
 * spline. */
KS_API int ks_q_bs_rat(const ks_spline *bs, double tol);

/* ------------------------------------------------- planarity */

/* 1 when the curve's control points lie in a plane (its unit normal in N,
 * turned against the sense of a closed curve), -1 when they define no
 * plane, 0 not planar or null.  N is (0, 0, 1) first; a curve of fewer
 * than three dimensions answers 1. */
KS_API int ks_q_crv_planar(ks_curve *crv, double *N);
/* The same for a spline: 1 planar, -1 no plane defined, -2 the first
 * control point recurs before a plane is found, 0 not planar or null. */
KS_API int ks_q_bs_planar(ks_spline *bs, double *N);
/* 1 when every control point lies on the plane (Q, unit N), else 0. */
KS_API int ks_q_bs_on_pln(const ks_spline *bs, const double *Q, const double *N);
/* 1 when the two splines lie in one plane (its normal in N); 0 not; when
 * both are straight, the answer of ks_q_ln2_copln on their end points. */
KS_API int ks_q_bs2_copln(ks_spline *A, ks_spline *B, double *N);

KS_END_DECLS

#endif
