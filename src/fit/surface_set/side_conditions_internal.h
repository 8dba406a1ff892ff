/* Side conditions of a surface fit turned into sample data: the segments of
 * each side walked along the side's boundary curve, bounded, sampled from
 * the boundary curve or from their neighbour surfaces, and made to agree at
 * their junctions.  Two variants: the set fit (ks_srf_set_sides) and the
 * refit of one surface to its neighbours (ks_srf_set_sides_refit).  Not
 * exported.
 *
 * Sides: 0 v-min, 1 u-max, 2 v-max, 3 u-min; every side's data run in
 * increasing u or v.  Side data, per side i (arrays of n_segs[i] entries
 * that the caller allocates zeroed, see ks_srf_set_side_data_alloc): cnt[i]
 * sample counts, pts[i] sample points, nmls[i] unit normals (null entries
 * for level 0), scnt[i] strip counts and spts[i] strip points (0 and null
 * below level 2), each point array in the block form of ks_al_pdps.
 * Levels: for the set fit the code c itself for c >= 0 and -c - 1 for
 * c < 0 when the segment has a neighbour, 0 for a free segment; for the
 * refit the code itself (0 for a free segment). */
#ifndef KS_FIT_SURFACE_SET_SIDE_CONDITIONS_INTERNAL_H
#define KS_FIT_SURFACE_SET_SIDE_CONDITIONS_INTERNAL_H

#include "core/api.h"
#include "object/curve/curve_record.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

/* A new spline along one side of s: side 0 the iso-curve at the v start (in
 * u), 1 at the u end (in v), 2 at the v end (in u), 3 at the u start (in v).
 * Null for another side number, a null surface or refused memory. */
ks_spline *ks_srf_side_bs(ks_surface *s, int side);

/* Allocates the five zeroed side-data arrays of the four sides for n_segs
 * (four counts, each at least 1).  0; 1 for a bad count or refused memory
 * (nothing is left then). */
int ks_srf_set_side_data_alloc(const int *n_segs, int **cnt, double ****pts, double ****nmls,
                               int **scnt, double ****spts);

/* Releases the sample arrays of the segments of sides 0 .. last (counts
 * zeroed, pointers nulled) and keeps the side arrays themselves. */
void ks_srf_set_side_data_clear(const int *n_segs, int last, int **cnt, double ****pts,
                                double ****nmls, int **scnt, double ****spts);

/* Releases everything ks_srf_set_side_data_alloc made and what was put into
 * it; the four side arrays of each kind are nulled.  Null arrays are
 * skipped. */
void ks_srf_set_side_data_free(const int *n_segs, int **cnt, double ****pts, double ****nmls,
                               int **scnt, double ****spts);

/* The level of a segment with neighbour J (null: free) and code c: the set
 * fit (refit 0) c for c >= 0, -c - 1 for c < 0; the refit c itself; a free
 * segment 0. */
int ks_srf_set_level(const ks_surface *J, int c, int refit);

/* Point-on tests within G, by the L1 distance (sum of absolute coordinate
 * differences): the spline's start, then its end, then its closest point to
 * P; the first within G gives *t, Q (the point, may be null) and T (the
 * unit tangent, right-hand, may be null).  0 on success, 1 otherwise. */
int ks_srf_set_pt_on_bs(ks_spline *bs, const double *P, double G, double *t, double *Q, double *T);
/* The same on a curve (ks_cls_pt_crv). */
int ks_srf_set_pt_on_crv(ks_curve *crv, const double *P, double G, double *t, double *Q,
                         double *T);
/* The closest point of J to P (ks_cls_pt_srf); 0 with uv when its
 * Euclidean distance is at most G, 1 otherwise. */
int ks_srf_set_pt_on_srf(ks_surface *J, const double *P, double G, double uv[2]);

/* The side M of neighbour J through P, tried in the order 0 .. 3 on the
 * side splines ks_srf_side_bs(J, M):
 *  mode 2: one of the spline's ends (start first) lies within G of P and its
 *          unit tangent there is parallel to T (ks_q_V_parallel_tol, 0.034907);
 *  mode 1: the point-on-spline test of P succeeds and the tangent at the
 *          found point is parallel to T;
 *  mode 0: the point-on-spline test succeeds (no tangent test).
 * 0 with *M, *l (P's parameter on the spline), *reversed (1 when the side
 * runs against T, 0 otherwise or in mode 0) and, for modes 1 and 2, *S the
 * side spline (the caller's; S may be null to get none); 1 when no side
 * qualifies, for a bad argument or refused memory. */
int ks_srf_side_match(ks_surface *J, const double *P, const double *T, double G, int mode, int *M,
                      int *reversed, ks_spline **S, double *l);

/* Where the next neighbour Jn begins on the boundary curve crv after the
 * parameter t (set fit).  crossing 0, corner mode: the corners of Jn
 * ((u-min, v-min), (u-max, v-min), (u-max, v-max), (u-min, v-max)) whose
 * closest point on crv at s lies within G (L1), with s > t and crv(s)
 * farther than G from crv(t); the smallest s wins.  crossing 1: crv against
 * each side spline of Jn by ks_x_crv_crv_eps (tolerance G), points with
 * s > t farther than G from crv(t), classes both overlap marks, B-to-A,
 * A-to-B in turn; the smallest s over the sides wins.  0 with *K = s and
 * uv on Jn; 1 for a null Jn, no candidate, a bad argument or refused
 * memory. */
int ks_srf_set_next_start(ks_curve *crv, ks_surface *Jn, int crossing, double G, double t, double *K,
                          double uv[2]);

/* Makes each pair of consecutive segments j - 1, j of one side agree, with
 * levels Lp = levels[j - 1] and Ln = levels[j], A the last sample of
 * segment j - 1, B the first of segment j, NA, NB their normals (nmls may be
 * null as a whole, or hold null entries for segments without normals):
 * both <= 0: A and B become their midpoint; Lp <= 0 < Ln: A := B (and
 * NA := NB when both have normals, as a negative code of the refit
 * carries); Ln <= 0 < Lp: B := A (NB := NA likewise); 0 < Lp < Ln: A := B, NA := NB; 0 < Ln < Lp: B := A,
 * NB := NA; Lp = Ln > 0: the midpoint, and the normals averaged (NB
 * negated first when NA . NB < 0, NA := unit midpoint, NB := NA, negated
 * again when NB was).  Segments with no samples are skipped over. */
void ks_srf_set_jct_fix(int n_segs, const int *levels, const int *counts, double ***pts,
                        double ***nmls);

/* Averages two unit normals that meet at a point of equal rank: NB is
 * negated first when NA . NB < 0, NA becomes the unit vector of their
 * midpoint and NB := NA (negated again when NB was). */
void ks_srf_set_nml_average(double *NA, double *NB);

/* Side data of the set fit: single the one surface of the set or null (then
 * crvs holds the four boundary curves of the set), the segments, x the side
 * tolerance (bnd_dist), n the strip count; also reconciles the corners
 * (ks_srf_set_corners) into cpts and cnmls.  Match distance 2x, density
 * 0.5 / sqrt(x).  0; 1 the end of a free or crossing segment not found, 2
 * sampling a free segment failed, 3 no side of a neighbour through a
 * segment's start, 4 a segment's end off the boundary curve or the
 * neighbour's side, 5 sampling along a neighbour's side failed, 6 the
 * corner span lengths failed, 7 a crossing segment's start or end farther
 * than the match distance from its neighbour, 8 sampling a crossing segment
 * failed; 1 also for a bad argument or refused memory.  On failure the
 * side data are cleared (arrays released, counts zeroed). */
int ks_srf_set_sides(ks_surface *single, ks_curve **crvs, int *n_segs, ks_surface ***seg_srfs,
                     int **seg_conds, double x, int n, double cpts[4][3], double cnmls[4][3],
                     int **cnt, double ****pts, double ****nmls, int **scnt, double ****spts);

/* Side data of the refit of srf: its side splines are the boundary curves,
 * every neighbour meets the side along one of its own sides whatever the
 * sign of its code, match distance 10x, density 0.5 / sqrt(x); free
 * segments end at the next neighbour's corner with the smallest parameter.
 * 0 or the codes 1 .. 5 of ks_srf_set_sides. */
int ks_srf_set_sides_refit(ks_surface *srf, int *n_segs, ks_surface ***seg_srfs, int **seg_conds,
                           double x, int n, double cpts[4][3], double cnmls[4][3], int **cnt,
                           double ****pts, double ****nmls, int **scnt, double ****spts);

KS_END_DECLS

#endif
