/* Samplers along boundary curves and along the sides of neighbour
 * surfaces: how many samples a span gets, points between two parameters of
 * a spline or a curve, and points, unit normals and strip points taken
 * from a neighbour surface.  Not exported.
 *
 * Sample arrays are a count and that many pointers into one block of
 * 3 count doubles (ks_al_pdps(count, 3); free with ks_dal_pdps).  Strip
 * points are n per sample, in sample order, in one such array of n count
 * rows; strip point k (1 to n) of a sample lies k steps into the neighbour.
 * The caller owns what a sampler hands back; on failure a sampler frees what
 * it made and writes nothing. */
#ifndef KS_FIT_SURFACE_SET_BOUNDARY_SAMPLERS_INTERNAL_H
#define KS_FIT_SURFACE_SET_BOUNDARY_SAMPLERS_INTERNAL_H

#include "core/api.h"
#include "object/curve/curve_record.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

/* Points of bs from a to b (a < b) with density d samples per unit length.
 * Every non-empty span between the one holding a (right-hand) and the one
 * holding b (left-hand) gets int(arc length d), clamped to [6, 10m] for
 * degree m <= 2 and [2m, 10m] for m >= 3 (a failing length counts as 1);
 * the span holding a loses the grid positions k0, k0 + s, ... below a and
 * the span holding b the positions k1, k1 - s, ... above b (a reduced count
 * is at least 1).  The first sample is a; span [g, h] with count c adds
 * g + r (h - g) / c for r = 1 .. c, the last exactly h.  0 with *n and
 * *pts; 1 for a null or bad argument (a >= b, non-finite values, d not
 * positive), a count mismatch, a count beyond an int or refused memory. */
int ks_bs_span_samples(ks_spline *bs, double a, double b, double d, int *n, double ***pts);

/* The same along a curve, walked spline by spline from the spline holding a
 * (right-hand) to the one holding b (left-hand). */
int ks_crv_span_samples(ks_curve *crv, double a, double b, double d, int *n, double ***pts);

/* Samples of neighbour J along its side M (0 v-min, 1 u-max, 2 v-max,
 * 3 u-min), S being that side's spline, from parameter l to e on S (l > e
 * runs the side backwards: the samples follow the boundary's direction).
 * Code c: 0 points only; any other code points and J's unit normals
 * (ks_eval2_1normal, quadrant 1); 2 or more also n strip points per sample
 * stepping into J, the step along the cross parameter being
 * min(w, N / max(|D|, KS_tol_mach10)) / n (w the width of J's span next to
 * side M, D the cross partial).  Sample parameters are those of
 * ks_bs_span_samples(S, lower, upper, d).  0 with *cnt, *pts, *nmls (null
 * for code 0), *scnt and *spts (0 and null below code 2); 1 on a bad
 * argument, a failed evaluation, a count mismatch or refused memory. */
int ks_srf_side_samples(ks_surface *J, int M, ks_spline *S, double l, double e, int c, double d,
                        int n, double N, int *cnt, double ***pts, double ***nmls, int *scnt,
                        double ***spts);

/* Samples of neighbour J under the boundary curve crv from a to b (a < b):
 * parameters of ks_crv_span_samples(crv, a, b, d); the first sample is J at
 * uva, the last J at uvb, each one between the foot of the perpendicular
 * from crv(s) to J (ks_pt_nrm_srf_it3 from the previous sample's uv).  The
 * points stored are J's.  Level L >= 1 also stores J's unit normals, L >= 2
 * n strip points per sample: steps of length N / n in space along the unit
 * vector of T x Nrm (outward set) or Nrm x T, T the unit tangent of crv.
 * 0 with the arrays as ks_srf_side_samples; 1 when a strip step failed, 2
 * when a projection failed, 3 on a count mismatch; 1 also for a bad
 * argument or refused memory. */
int ks_crv_on_srf_samples(ks_curve *crv, double a, double b, ks_surface *J, const double *uva,
                          const double *uvb, int L, double d, int n, double N, int outward,
                          int *cnt, double ***pts, double ***nmls, int *scnt, double ***spts);

KS_END_DECLS

#endif
