/* Iso-parameter curves of a surface's control net. */
#ifndef KS_CURVE_ISO_CURVE_H
#define KS_CURVE_ISO_CURVE_H

#include "core/api.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"
#include "object/curve/curve_record.h"

KS_BEGIN_DECLS

/* The iso-curve of the surface at u = x (dir 0; a spline in v with the
 * surface's v degree, spans, knots, form and ratv) or at v = x (any other
 * dir; a spline in u).  In a closed or periodic fixed direction x is first
 * moved into the domain by whole periods; x within KS_tol_knot of a knot is
 * taken as that knot, and at a knot of full multiplicity the control row is
 * copied.  Written into bs when given (it must have the surface's dimension
 * and the degree, spans and rational flag of the curve; its knots are kept),
 * else into a new spline.  Null for a null surface, x outside the fixed
 * direction's domain by more than KS_tol_knot, a bs of another shape, or
 * when memory runs out.  The surface's cursor is not moved. */
KS_API ks_spline *ks_bs_srf_u_v(int dir, double x, ks_surface *srf, ks_spline *bs);
/* ks_bs_srf_u_v(0, x, srf, bs): the curve at u = x. */
KS_API ks_spline *ks_bs_srf_u(double x, ks_surface *srf, ks_spline *bs);
/* ks_bs_srf_u_v(1, x, srf, bs): the curve at v = x. */
KS_API ks_spline *ks_bs_srf_v(double x, ks_surface *srf, ks_spline *bs);

/* ks_bs_srf_u (ks_bs_srf_v) wrapped as a curve of the surface's dimension.
 * A given bs is written into and becomes the curve's (when the answer is not
 * null).  Null when the iso-curve is null or memory runs out; a spline built
 * here is then freed, a given bs stays with the caller. */
KS_API ks_curve *ks_crv_srf_u(double x, ks_surface *srf, ks_spline *bs);
KS_API ks_curve *ks_crv_srf_v(double x, ks_surface *srf, ks_spline *bs);

/* The boundary curve of side e (0 v = vmin, 1 u = umax, 2 v = vmax, 3 u =
 * umin) as a new spline running counter-clockwise around the domain: sides 2
 * and 3 run backwards, with their knots mirrored so that the domain stays
 * [umin, umax] ([vmin, vmax]).  The ends are clamped; ctype KS_LINE for
 * degree 1, KS_CIRCLE for a quadratic edge of a cylinder, cone, sphere or
 * torus, else the classified form.  Null for a null surface, a side outside
 * 0 .. 3, a side collapsed to a point, or when memory runs out. */
KS_API ks_spline *ks_bs_srf_e(ks_surface *srf, int e);
/* That side as a new curve of one spline; null when ks_bs_srf_e is null or
 * memory runs out. */
KS_API ks_curve *ks_crv_srf_e(ks_surface *srf, int e);
/* A new curve of the sides 0 .. 3 appended in order (collapsed sides left
 * out; each spline shifted to start where the previous one ends).  Null for
 * a null surface or when memory runs out. */
KS_API ks_curve *ks_crv_srf(ks_surface *srf);

/* The parameter-space line of side e as a new two-dimensional KS_LINE
 * spline (degree 1, one span) with its box: 0 (umin, vmin) to (umax, vmin)
 * on knots umin, umax; 1 (umax, vmin) to (umax, vmax) on vmin, vmax; 2
 * (umax, vmax) to (umin, vmax) on umin, umax; 3 and any other value (umin,
 * vmax) to (umin, vmin) on vmin, vmax.  Null for a null surface or when
 * memory runs out. */
KS_API ks_spline *ks_bs_srf_uv_e(ks_surface *srf, int e);
/* That line as a new two-dimensional curve; null as ks_bs_srf_uv_e. */
KS_API ks_curve *ks_crv_srf_uv_e(ks_surface *srf, int e);
/* A new two-dimensional curve of the four domain sides in order 0 .. 3;
 * null for a null surface or when memory runs out. */
KS_API ks_curve *ks_crv_srf_uv(ks_surface *srf);

/* Loads the m + 1 control points of a surface row (along_u non-zero: from
 * node along unext) or column (along vnext) into out, four doubles apart,
 * from out[0] upwards when forward is set, else from out[4m] downwards.
 * rational 1: the stored coordinates and weight become homogeneous
 * (coordinates times weight, the weight at position dim); rational -1:
 * already homogeneous, copied with the weight; 0: dim coordinates.  0; -1
 * for a null node or out, m < 0, dim outside 1 .. 3, or a row shorter than
 * m + 1 nodes (out is then partly written). */
KS_API int ks_ld_uv_coef(int m, const ks_snode *node, int forward, int rational, int along_u,
                         double *out, int dim);
/* The point at x of one span of degree m by de Boor's scheme.  t points at
 * the span's start knot inside an array holding t[-m + 1] .. t[m]; P holds
 * the m + 1 control points four doubles apart (homogeneous when rational)
 * and is overwritten; s is the multiplicity of x as a knot (0 inside the
 * span).  out receives the dim coordinates, followed by the weight when
 * rational (the coordinates divided by it; by 1 when it is 0).  Nothing for
 * null arrays or m < 0. */
KS_API void ks_eval_sp_ary(double x, int s, const double *t, double *P, int m, int rational,
                           double *out, int dim);

struct ks_prc_bs;

/* The iso-curves below are defined beside the procedural surfaces
 * (surface/procedural/iso_curve_procedural.cpp), whose evaluators they follow; nothing
 * in the curve layer calls them. */

/* The exact iso-curve of a procedural surface as a procedural spline: dir 0
 * at u = t (a spline in v), any other dir at v = t (a spline in u).  The
 * surface's own iso-curve callback answers when it has one.  Otherwise the
 * curve of the control net (or bs, when given: its derived data is cleared)
 * gets an evaluator that follows the surface exactly, control points set
 * onto the exact curve and a fresh box.  The evaluator works on its own copy
 * of the surface, so the curve stays valid after the surface is deleted.
 * Null for a surface without a procedural evaluator, a t the control-net
 * iso-curve refuses, or when memory runs out (a spline built here is then
 * freed; a given bs keeps its control points). */
KS_API ks_spline *ks_srf_prc_bs(ks_surface *srf, ks_spline *bs, int dir, double t);
/* The evaluator of such an iso-curve: position and derivatives 0 .. n at t
 * into out[0 .. n].  0 on success; 1 when the surface's evaluator fails; 2
 * when the spline has no procedural record or the record no data. */
KS_API int ks_srf_prc_bs_ev(double t, int n, ks_spline *bs, double **out);
/* Releases the data of such an iso-curve (its copy of the surface
 * included). */
KS_API void ks_srf_prc_bs_db(struct ks_prc_bs *record, int x, int y);

/* The Bezier edge curve along v of a surface that is one Bezier patch in v:
 * the mv + 1 control points of the u column at the first u knot (side 0) or
 * mu columns on (any other side), with the surface's ratv as the curve's
 * rat, on the knots vmin, vmax.  Written into out when given (it must have
 * the surface's dimension, degree mv, one span and rat ratv), else into a
 * pool spline (ks_Bez_get; give it back with ks_Bez_ret).  A procedural
 * surface answers ks_srf_prc_bs(srf, out, 0, umin or umax) instead.  Null
 * for a null surface, an out of another shape, a net too small, or when
 * memory runs out. */
KS_API ks_spline *ks_bs_Bez_ukn(int side, ks_surface *srf, ks_spline *out);
/* The same with u and v exchanged: the curve along u (degree mu, ratu) at
 * the first or last v knot. */
KS_API ks_spline *ks_bs_Bez_vkn(int side, ks_surface *srf, ks_spline *out);

/* The iso-curve at u = x (ks_bs_pow_u) or v = x (ks_bs_pow_v) of a
 * power-form patch (stype KS_POWER: x is normalised by the domain; else, as
 * for KS_POWER01, x is taken as given) as a one-span power-form spline
 * (ctype KS_POWER or KS_POWER01) on the knots of the other direction:
 * written into bs when given (it must have the surface's dimension, the
 * other direction's degree and rational flag and one span), else into a
 * pool spline (ks_Bez_get).  A surface rational only in the fixed direction
 * gives a polynomial curve, its coefficients divided by the weight
 * polynomial of the first row.  A procedural surface answers its exact
 * iso-curve (ks_srf_prc_bs; x on [0, 1] mapped onto the domain for
 * KS_POWER01).  Null for a null surface, a bs of another shape, a net too
 * small, or when memory runs out. */
KS_API ks_spline *ks_bs_pow_u(double x, ks_surface *srf, ks_spline *bs);
KS_API ks_spline *ks_bs_pow_v(double x, ks_surface *srf, ks_spline *bs);

KS_END_DECLS

#endif
