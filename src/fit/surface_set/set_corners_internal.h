/* Corners and data sets of the final surface fit: the corners reconciled
 * between the two sides meeting there, the segment samples of a side joined
 * for the boundary-spline fit, the point sets handed to the fitting engine
 * and the uv of the junction points.  Not exported.  Side data and levels as
 * in side_conditions_internal.h; corners Q0 (u-min, v-min), Q1 (u-max,
 * v-min), Q2 (u-max, v-max), Q3 (u-min, v-max). */
#ifndef KS_FIT_SURFACE_SET_SET_CORNERS_INTERNAL_H
#define KS_FIT_SURFACE_SET_SET_CORNERS_INTERNAL_H

#include "core/api.h"
#include "object/surface/surface_record.h"
#include "fit/surface_set/set_tolerances.h"

KS_BEGIN_DECLS

/* Reconciles the four corners: A and B the side ends meeting at a corner
 * (Q0: side 3 first / side 0 first; Q1: side 0 last / side 1 first; Q2:
 * side 1 last / side 2 last; Q3: side 3 last / side 2 first), la and lb
 * their segments' levels (refit non-zero: the raw codes).  la <= 0 < lb:
 * A := B (and NA := NB when both have normals: the ranked side's normal
 * goes with its point); both <= 0: the midpoint when both or neither
 * segment has a neighbour, else the neighbour's point; la > 0 >= lb:
 * B := A (NB := NA likewise); both > 0:
 * the point (and normal) of the side whose point alone lies within x (L1)
 * of a domain corner of its neighbour, otherwise midpoint and averaged
 * normals.  Then cpts = A's point and cnmls = NA, else NB, else srf's unit
 * normal at that corner when srf is given, else unchanged. */
void ks_srf_set_corners(ks_surface *srf, int *n_segs, ks_surface ***seg_srfs, int **seg_conds,
                        double x, int refit, int **cnt, double ****pts, double ****nmls,
                        double cpts[4][3], double cnmls[4][3]);

/* Joins the samples of the n_segs segments of one side (counts[j] samples
 * pts[j], normals nmls[j] or null; nmls may be null as a whole) into one
 * list of *n entries: *pts_out and *nmls_out are plain pointer arrays
 * (ks_al_mem, *n pointers each) referring to the segments' rows (null
 * normal entries where a segment has none), *codes_out *n ints: 1 at the
 * first sample of the first segment and at the last sample of every
 * segment with more than one sample; at the first sample of a later segment
 * that has a normal there 1, the previous sample's code reset to 0; else 0.
 * Free the three arrays with ks_srf_set_side_merge_free.  0; 1 when the
 * counts do not add up (a negative count, a total beyond an int), for a bad
 * argument or refused memory (nothing is left then). */
int ks_srf_set_side_merge(int n_segs, int *counts, double ***pts, double ***nmls, int *n,
                          double ***pts_out, double ***nmls_out, int **codes_out);
/* Frees what ks_srf_set_side_merge made (n entries) and nulls it. */
void ks_srf_set_side_merge_free(int n, double ***pts_out, double ***nmls_out, int **codes_out);

/* Point sets of the set fit, in this order: per side 0 .. 3 and segment its
 * samples (bnd_dist, bnd_ang) directly followed, when it has strip points,
 * by the strip set (strip_dist, angle 1.0, no normals); per surface of the
 * set its interior samples srf_pts[k] (srf_counts[k] points, srf_dist,
 * angle 1.0, no normals); last the junction set (tolerances 0 and 0): per
 * side i the corner cpts[i] with cnmls[i], then for every later segment its
 * first sample with its first normal, else the previous segment's last
 * normal, else none.  n = surfaces + segments + segments with strips + 1.
 * Out: *dist_tols, *ang_tols (n doubles each, ks_al_dbl), *counts (n ints),
 * *pts and *nmls (n pointer-array pointers each; *nmls entries null for
 * sets without normals).  The sets' arrays refer to the side data, the
 * samples and the corner arrays, except the junction set's point and normal
 * arrays, plain pointer arrays made here.  Free everything made here with
 * ks_srf_set_psets_free.  0; 1 when the counts do not add up, for a bad
 * argument or refused memory (nothing is left then). */
int ks_srf_set_psets(int *n_segs, int **cnt, double ****pts_side, double ****nmls_side,
                     int **scnt, double ****spts, int n_srfs, int *srf_counts, double ***srf_pts,
                     double cpts[4][3], double cnmls[4][3], const ks_srf_set_tols *tols,
                     double **dist_tols, double **ang_tols, int *n, int **counts, double ****pts,
                     double ****nmls);

/* The refit's point sets: the same with one sample set (srf_count points
 * srf_pts) of the refitted surface in place of the surfaces of the set and
 * no tolerances; n = segments + segments with strips + 2. */
int ks_srf_set_psets_refit(int *n_segs, int **cnt, double ****pts_side, double ****nmls_side,
                           int **scnt, double ****spts, int srf_count, double **srf_pts,
                           double cpts[4][3], double cnmls[4][3], int *n, int **counts,
                           double ****pts, double ****nmls);

/* Frees the lists of n sets made by ks_srf_set_psets or
 * ks_srf_set_psets_refit, with the junction set's (the last set's) point
 * and normal pointer arrays, and the tolerance arrays when given (either
 * may be null); every pointer given is nulled. */
void ks_srf_set_psets_free(int n, int **counts, double ****pts, double ****nmls, double **dist_tols,
                           double **ang_tols);

/* uv of each of the n points on the boundary of psrf: the sides 0 .. 3 of
 * psrf (ks_srf_side_bs) tried in order with the point-on-spline test within
 * x (L1); side 0 gives (s, v-min), 1 (u-max, s), 2 (s, v-max), 3 (u-min, s).
 * uv: n rows of 2 doubles given by the caller (ks_al_pdps(n, 2)).  0; 1 when
 * a point lies on no side, for a bad argument or refused memory. */
int ks_srf_set_jct_uv(int n, double **pts, ks_surface *psrf, double x, double **uv);

KS_END_DECLS

#endif
