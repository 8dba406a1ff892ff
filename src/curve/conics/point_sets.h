/* Geometry of small point sets: least-squares planes, normals and tangents
 * of three or four points, circular-arc control points, spheres and circles
 * through points, reversal of point lists and three planar helpers.
 *
 * Nothing here allocates or keeps state; only ks_pt_elp_vtx_3d calls the
 * error hook.  Points are arrays of doubles of the dimension each function
 * names; outputs may not share storage with inputs unless said. */
#ifndef KS_NUMERICS_POINT_SETS_H
#define KS_NUMERICS_POINT_SETS_H

#include "core/api.h"
#include "object/point/point_list.h"

KS_BEGIN_DECLS

/* Unit normal N (3 doubles) of the points P0, P1, P2 of dimension dim:
 * (P0 - P1) x (P2 - P1) normalised, 0.  Collinear points give 1 and a unit N
 * perpendicular to their chord ((0, 0, 1) when all three coincide).  In two
 * dimensions N is (0, 0, 1) when the scalar cross product of P0 - P1 and
 * P2 - P1 is >= 0, else (0, 0, -1); the result is 1 when that product is
 * below KS_tol_mach in magnitude.  Points
 * of one coordinate are read as lying on a line; beyond three coordinates
 * the first three are used. */
KS_API int ks_nrm_3pt(const double *P0, const double *P1, const double *P2, int dim, double *N);
/* ks_nrm_3pt with dim 3. */
KS_API int ks_set_nrm_3pt(const double *P0, const double *P1, const double *P2, double *N);

/* ------------------------------------------------------ least-squares planes */

/* Least-squares plane of the n 3-D points pts[0 .. n-1]: Q (3 doubles) = their
 * centroid, N (3 doubles) = the unit principal axis of least spread
 * (ks_mmt_prax3_std of their moments about Q, tolerance KS_tol_mach).  With
 * g the spread 2 sum (d.N)^2 along N and a, b those along the other two
 * axes, *status = 0 when min(a, b)^2 > g max(a, b), else 1 (nearly
 * collinear, or not flat in any direction).  Answers the root-mean-square
 * distance sqrt(g / (2n)) of the points from the plane.  *status = -1 and
 * answer 0 when the principal axes are not found (N then unwritten) or when
 * n < 1 (nothing written). */
KS_API double ks_plane_pts(int n, double *const *pts, double *Q, double *N, int *status);
/* The same over the first n cells of a chain of KS_CPOINT cells (3-D points)
 * linked by next; *status = -1 and answer 0, nothing else written, when the
 * chain has fewer than n cells. */
KS_API double ks_plane_cpts(int n, const ks_cpoint *cell, double *Q, double *N, int *status);
/* ks_plane_cpts over the points of a list; *status = -1 and answer 0 when the
 * list is null or its dim is not 3. */
KS_API double ks_plane_cpl(const ks_cp_list *cpl, double *Q, double *N, int *status);

/* -------------------------------------------------------- tangents and arcs */

/* Unit tangent T (dim doubles) at Pk (k = 0, 1 or 2) of the circle through
 * P0, P1, P2, oriented P0 -> P1 -> P2.  With (p, q, r) the points in cyclic
 * order from Pk, u = p - r, v = q - p, d = |v|^2, e = |u|^2: when d and e are
 * at least KS_tol_dist^2 and |q - r| >= KS_tol_dist,
 * T = (d u + e v) / (sqrt(d e) |q - r|) and *err = 0.  Otherwise *err = 1 and
 * T = the longer of v and u (v when d > e), not normalised.  Any other k is
 * degenerate input as well: *err = 1 and T = 0. */
KS_API void ks_set_cir_tan_3pt(int k, const double *P0, const double *P1, const double *P2,
                               double *T, int dim, int *err);
/* Unit end tangent T (dim doubles) of the cubic through P0, P1, P2, P3 at
 * chord-length parameters 0, u1, u2, 1: at P0 when end is 0, at P3
 * otherwise.  The cubic's Bezier points come from interpolating P1 and P2;
 * *err = 0.  When the chords add up to less than KS_tol_mach, *err = 1 and
 * T = 0.  When two parameters lie within KS_tol_mach of each other the
 * tangent of the circle through P0, P2 (P1 when P2 and P3 coincide) and P3
 * is used instead (ks_set_cir_tan_3pt at P0 or at P3) and *err = 2. */
KS_API void ks_set_cub_dP_4pt(int end, const double *P0, const double *P1, const double *P2,
                              const double *P3, double *T, int dim, int *err);
/* Middle control point V and weight *w of the rational quadratic arc from
 * P0 to P1 about the centre Q (3-D points): V is where the tangent lines of
 * the arc at P0 and P1 meet (ks_x_ray_ray), *w = ((|P0 - Q| + |P1 - Q|) / 2)
 * / |V - Q|; *err = 0.  When P0, Q and P1 lie on a line the function returns
 * with V and *w unwritten.  When |V - Q| < KS_tol_dist2 the error hook is
 * called (routine 1141, location 1, kind 904, severity 1), *w = 1 and
 * *err = 1. */
KS_API void ks_pt_elp_vtx_3d(const double *P0, const double *P1, const double *Q, double *V,
                             double *w, int *err);

/* ----------------------------------------------------- spheres and circles */

/* Centre Q and radius *r of a sphere through the 3-D points pts[0 ..] under
 * a constraint type; answers 0 when done, 1 when it failed or for an unknown
 * type.  Where noted, *r = |P0 - Q| at the end.
 *   1  Q given: *r = |P0 - Q|.
 *   2  *r given, Q a reference point: Q = P0 + *r (P0 - Q) / |P0 - Q|
 *      (1 when P0 is Q).
 *   3  two points: Q = their midpoint; *r = |P0 - Q|.
 *   4  two points, *r given, Q a hint: with M the midpoint and h = |P0 - M|,
 *      when *r > h, Q = M + sqrt(*r^2 - h^2) U with U the unit part of
 *      Q - M perpendicular to P1 - P0 (1 when that chord or that part is
 *      zero); otherwise Q = M and *r = h.
 *   5  three points: the circle of ks_cir_CrN_3pt, whose code is answered.
 *   6  three points, *r given, Q a hint: with the circle's centre C, radius
 *      rc and normal N (1 when ks_cir_CrN_3pt does not answer 0): when
 *      *r < rc, Q = C and *r = rc; otherwise Q = C + sqrt(*r^2 - rc^2) N when
 *      (Q - P0).N > 0, else C - sqrt(*r^2 - rc^2) N.
 *   7  three points, Q a hint: Q = the point of the circle's axis nearest
 *      the hint (1 when the circle fails); *r = |P0 - Q|.
 *   8  four points: Q equidistant from all four (1 when they lie in a
 *      plane, as the linear system is then singular); *r = |P0 - Q|.
 * Apart from type 5, which leaves Q and *r as ks_cir_CrN_3pt does, a failure
 * leaves Q and *r as they were. */
KS_API int ks_cen_rad_sph_thru_pts(double *const *pts, double *Q, double *r, int type);

/* -------------------------------------------------------------- point lists */

/* Reverses the list in place: next and prev of every cell from cp1 (until
 * the chain ends or comes back to cp1) are exchanged, then cp1 and cpn.
 * Answers the new cp1 (null for a null or empty list). */
KS_API ks_cpoint *ks_cpl_rev(ks_cp_list *cpl);

/* ---------------------------------------------------------- planar helpers */

/* Replaces the centre Q of the planar arc from P0 to P1 by the arc's
 * midpoint Q + |P0 - Q| (M - Q) / |M - Q|, M the chord's midpoint; 0.
 * -1, Q unchanged, when M equals Q exactly. */
KS_API int ks_2d_arc_center_to_midpoint(const double *P0, const double *P1, double *Q);
/* Parameter *t = (P - A).(B - A) / |B - A|^2 of the foot of the planar point
 * P on the line A-B, not clamped; 0.  -1, *t unchanged, when A equals B
 * exactly. */
KS_API int ks_2dx_cls_pt_line(const double *A, const double *B, const double *P, double *t);
/* Intersection of the planar segments A0-A1 and B0-B1 within tol (below 0
 * counts as 0).  0: none; 1: one point, at *s0 along A and *t0 along B;
 * 2: an overlap of collinear segments from (*s0, *t0) to (*s1, *t1), the
 * first end the one nearer A0.  Segments whose lines lie within tol of each
 * other count as collinear; ends of such segments closer than tol along the
 * common direction count as coinciding and give exact parameters 0 or 1
 * (segments that only touch end to end give 1).  A crossing parameter
 * outside [0, 1] by less than tol over its segment's length is clamped. */
KS_API int ks_2dx_segment_segment(const double *A0, const double *A1, const double *B0,
                                  const double *B1, double tol, double *s0, double *t0,
                                  double *s1, double *t1);

KS_END_DECLS

#endif
