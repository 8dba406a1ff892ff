/* Boundary splines of a patch fitted to a set of surfaces or refitted
 * against its neighbours: the u pair (sides 0 v-min and 2 v-max) and the v
 * pair (sides 3 u-min and 1 u-max), each pair on one knot vector, fitted to
 * the side data of the patch.  Not exported.
 *
 * Side data as in side_conditions_internal.h: per side i the arrays cnt[i],
 * pts[i], nmls[i] (and strip arrays, not read here) of n_segs[i] segments.
 * Corner normals cnmls: Q0 (u-min, v-min), Q1 (u-max, v-min), Q2 (u-max,
 * v-max), Q3 (u-min, v-max). */
#ifndef KS_FIT_SURFACE_SET_BOUNDARY_SPLINES_INTERNAL_H
#define KS_FIT_SURFACE_SET_BOUNDARY_SPLINES_INTERNAL_H

#include "core/api.h"
#include "object/spline/spline_record.h"

KS_BEGIN_DECLS

/* Fits the n splines bs (3-D, not rational, on one knot vector, the start
 * of the fit; degree 0 or their common degree) to the n point sets of
 * counts[k] >= 2 points pts[k] with optional normals nmls[k][i] (nmls, a
 * set's array or single entries may be null); codes is not read.  Each set
 * is parametrised by chord length on [0, 1] (equal steps when its points
 * coincide), so the splines' domain is taken to be [0, 1].  Every pass
 * holds the end control points at the first and last samples, fits the
 * samples softly and the end normals exactly (normal . first derivative =
 * 0), then tests: the largest distance below tol, after that the largest
 * |N . V| / |V| (V the first derivative) over the samples with normals
 * below ang.  A failing test splits, in every spline alike, the spans
 * whose summed error exceeds 0.8 of the largest (at most max_spans spans in
 * all); a parameter on an inner knot belongs to the span below.  A pass in
 * which some span holds no sample inside and not both of its knots is the
 * last.  0 both tests met; 1 the distance test met, the angle test not;
 * 2 the distance test not met (the splines as the last pass solved them);
 * -1 for bad input (a set below 2 points, a point or normal that is not
 * finite, splines not compatible, tolerances not finite), a failed
 * evaluation or knot insertion, or refused memory (the splines then hold
 * no usable fit). */
int ks_srf_set_bs_fit(int n, int *counts, double ***pts, double ***nmls, int **codes, double tol,
                      double ang, int max_spans, int degree, ks_spline **bs);

/* Set fit: the samples of each side merged (ks_srf_set_side_merge), the
 * codes of the first and last merged sample set to 1, the end normals
 * pinned to the corner normals (u pair: side 0 Q0, Q1, side 2 Q3, Q2; v
 * pair: side 3 Q0, Q3, side 1 Q1, Q2), then ks_srf_set_bs_fit on the pair
 * (bs[0], bs[2]) with max_u_spans and on (bs[3], bs[1]) with max_v_spans,
 * tolerances tol and ang.  Whether the fits converged is not reported.
 * 0; 1 when merging the side data failed; 2 when a pair could not be
 * fitted at all (bad data or refused memory). */
int ks_srf_set_bnd_fit(int *n_segs, double tol, double ang, double cnmls[4][3], int **cnt,
                       double ****pts, double ****nmls, int max_u_spans, int max_v_spans,
                       ks_spline **bs);

/* Refit: the same merging and pinning, the pairs fitted by
 * ks_bs_cmp_lsq_fit_psets_dirs_nmls (no directions, the merged normals,
 * the codes as exact-point flags, tolerance tol, angle tolerances 0.1 and
 * 0.1).  0; 1 when merging failed; 2 when the compatible fit answered
 * non-zero (also when memory was refused). */
int ks_srf_set_bnd_fit_refit(int *n_segs, double tol, double cnmls[4][3], int **cnt,
                             double ****pts, double ****nmls, ks_spline **bs);

KS_END_DECLS

#endif
