/* Surfaces built directly from one or two splines without fitting: ruled
 * surfaces, extrusions, translational (sum) surfaces, the general tensor
 * surface whose control net combines the control points of a u and a v
 * spline, and the cubic strip between two boundary splines.
 *
 * Every result is a new surface owned by the caller; the knots in the curve
 * direction are the first spline's.  A null answer means the arguments were
 * refused or memory ran out; nothing is left behind then. */
#ifndef KS_SURFACE_RULED_SURFACE_H
#define KS_SURFACE_RULED_SURFACE_H

#include "core/api.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

/* The ruled surface between C1 and C2, linear in the ruling direction:
 * ruling_along_v 0 makes u the ruling direction (column 0 holds C1, column 1
 * C2), 1 makes v the ruling direction (row 0 C1, row 1 C2).  The ruling
 * parameter runs over [a, b]; when a equals b it runs over [0, c], c the mean
 * length of four rulings at the interior fifths of the curve direction.  The
 * curve direction takes C1's degree, knots, rational flag and form.  Null
 * when a spline is null or not 3-D, when the two differ in rational flag or
 * control-point count, for b below a, for a = b with rulings of no length,
 * or for a direction other than 0 and 1. */
KS_API ks_surface *ks_srf_rule(ks_spline *C1, ks_spline *C2, double a, double b,
                               int ruling_along_v);

/* The extrusion A(s) + t len D: u from A, v linear over
 * [min(t0, t1), max(t0, t1)].  Null when A is null or not 3-D, or when t0
 * and t1 do not span a range. */
KS_API ks_surface *ks_srf_extr_bs(ks_spline *A, const double *D, double len, double t0,
                                  double t1);

/* Combination of a u and a v control point into a surface control point:
 * writes the three coordinates of P from Pu and Pv; the answer is ignored. */
typedef int (*ks_srf_aff_fn)(void *data, const double *Pu, const double *Pv, double *P);

/* A 3-D surface with bs_u's degree, spans, knots and form in u and bs_v's in
 * v whose control point (i, j) is fn(data, control point i of bs_u, control
 * point j of bs_v).  The surface is rational (flag 1) in each direction whose
 * spline is rational; its weight is bs_u's, bs_v's, or their product when
 * both are, read at index dim of the spline's point.  Null when either spline
 * or fn is null. */
KS_API ks_surface *ks_srf_aff(ks_spline *bs_u, ks_spline *bs_v, ks_srf_aff_fn fn, void *data);

/* The translational surface S_ij = A_i + L_j - L_0: row 0 reproduces A and
 * column 0 is L moved to start at A's first point.  Weighted (homogeneous)
 * splines are read as their Euclidean points.  Null when either spline is
 * null or not 3-D. */
KS_API ks_surface *ks_srf_sum(ks_spline *A, ks_spline *L);
/* ks_srf_sum(A, L); null when either is null. */
KS_API ks_surface *ks_tab_cyl(ks_spline *A, ks_spline *L);
/* out = P + Q - R on three coordinates, R pointing at three doubles; 0.  The
 * combination of ks_srf_sum. */
KS_API int ks_fn_srf_sum(void *R, const double *P, const double *Q, double *out);

/* The cubic strip between P0 and P1 over [a, b] in the cross direction: with
 * x = (b - a) / 3 the cubic's control rows are P0, (1 - x) P0 + x D0,
 * (1 + x) P1 - x D1 and P1.  cubic_along_v 1 puts the cubic direction in v,
 * 0 in u.  Null when any spline is null, not 3-D or rational, when the
 * four differ in span count or degree, or for b not above a. */
KS_API ks_surface *ks_srf_2bs_2dbs(ks_spline *P0, ks_spline *D0, ks_spline *P1, ks_spline *D1,
                                   double a, double b, int cubic_along_v);

KS_END_DECLS

#endif
