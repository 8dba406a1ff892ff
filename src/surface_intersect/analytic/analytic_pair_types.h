/* Classification of pairs of bounded analytic surfaces (plane, cylinder,
 * cone, sphere) from their property records: what their intersection is,
 * with the points, directions and radii the closed forms need to build it.
 * These routines decide and measure only; they make no curves and allocate
 * nothing.
 *
 * Lines come as their two end points over the common range (P1 to Q1, P2 to
 * Q2) with unit directions T1, T2.  Where one tangent line has two codes, the
 * member depends on whether the surfaces' orientations agree.  Outputs that
 * a result does not name are left as they were; a null output pointer is
 * allowed (the value is then dropped).  Non-finite records or tolerances are
 * treated as degenerate input (see each routine). */
#ifndef KS_SURFACE_INTERSECT_ANALYTIC_PAIR_TYPES_H
#define KS_SURFACE_INTERSECT_ANALYTIC_PAIR_TYPES_H

#include "core/api.h"
#include "object/surface/surface_record.h"
#include "surface/recognition/surface_properties.h"

KS_BEGIN_DECLS

/* Two planes (surfaces of type 1 or 21) within tol, judged by four control
 * points of each (first node, its u and v neighbours, last node) against the
 * other plane.  Parallel planes: *gap = the largest distance of those
 * corners from the other plane; 2 (coincident) when tol > *gap, else 0.
 * Crossing planes: 0 when neither has corners on both sides of the other's
 * plane; else 1 with P a point of the common line and T = unit(NB x NA).
 * -1 with *err set when a property record cannot be had (the lookup's
 * flag, or 1 when it gives none), and without a flag for surfaces that are
 * not planes, a degenerate direction, null or non-finite input. */
KS_API int ks_xss_plpl_typ(ks_surface *srfA, ks_surface *srfB, double tol, double *P,
                           double *T, double *gap, int *err);

/* Plane and bounded cylinder within tol.  -1 degenerate (a zero tangent
 * direction, null or non-finite input), 0 none, 1 ellipse, 2 circle (X the
 * centre of either: the axis point in the plane, or, when the axis meets
 * the plane beyond the ends, the foot of the nearer end centre, provided
 * that end circle comes within tol of the plane), 3 or 4 one
 * tangent line P1 -> Q1 along T1 (axis parallel to the plane at distance
 * r: 4 when "start centre below the plane" differs from "orientation 1",
 * else 3), 5 two lines P1 -> Q1 (T1) and Q2 -> P2 (T2 = -T1). */
KS_API int ks_xss_plcy_typ(const ks_pro_pln *pl, const ks_pro_cyl *cy, double tol, double *P1,
                           double *Q1, double *T1, double *P2, double *Q2, double *T2,
                           double *X);

/* Plane and bounded cone within tol.  -1 degenerate (both radii below tol,
 * end circles that cannot be classified, zero directions, null or
 * non-finite input), 0 none, 1 ellipse, 2 circle, 3 parabola, 4 hyperbola
 * (X a point of the axis in the plane, else the mean of the end crossing
 * points), 5 or 6 one tangent line P1 -> Q1 along T1, 7 two lines P1 -> Q1
 * and P2 -> Q2, 8 a single point X at the apex (plane normal to the axis
 * through a pointed end, or through the apex with the cone on one side),
 * 9 a single touching point X on an end circle. */
KS_API int ks_xss_plcn_typ(const ks_pro_pln *pl, const ks_pro_cne *cn, double tol, double *P1,
                           double *Q1, double *T1, double *P2, double *Q2, double *T2,
                           double *X);

/* Bounded cylinder and sphere within tol.  0 none (also for null or
 * non-finite input), 1 general curve, 2 touching point X, 3 or 4 tangent
 * along a circle (centre P; 3 when the orientations agree), 5 the first
 * circle only (centre P), 6 the second only (centre Q), 7 both.  Of the two
 * circles of a sphere centred on the axis at axial position f, larger than
 * the cylinder, the first lies at f - h (h = sqrt(R^2 - r^2)) and the
 * second at f + h, exchanged when the orientations agree. */
KS_API int ks_xss_cysp_typ(const ks_pro_cyl *cy, const ks_pro_sph *sp, double tol, double *P,
                           double *Q, double *X);

/* Two spheres within tol.  *gap = |RB - RA| + |ZB - ZA|.  0 none (one
 * inside the other, concentric but not coincident, null or non-finite
 * input), 1 apart, 2 internal touching, 3 external touching (P the touching
 * point), 4 coincident, 5 a circle with centre P, unit axis T (from A's
 * centre towards B's, negated when the orientations agree), radius *rho and
 * its types on A (*tA) and on B (*tB) as ks_circ_sph_typ answers them. */
KS_API int ks_xss_spsp_typ(const ks_pro_sph *A, const ks_pro_sph *B, double tol, double *gap,
                           double *P, double *T, double *rho, int *tA, int *tB);

/* Plane and sphere within tol.  0 none (also for null or non-finite input),
 * 4 a touching point P (*rho = 0), else a circle of centre P and radius
 * *rho whose type ks_circ_sph_typ gives (1, 2 or 3). */
KS_API int ks_xss_plsp_typ(const ks_pro_pln *pl, const ks_pro_sph *sp, double tol, double *P,
                           double *rho);

/* The kind of a circle of centre P in the plane of unit normal T on the
 * sphere: 2 a latitude (T within the angle tau of the pole axis), 3 a
 * meridian (both poles within tol of the circle's plane, the plane within
 * tau of containing the axis), else 1 (also for null or non-finite input). */
KS_API int ks_circ_sph_typ(const ks_pro_sph *sp, const double *P, const double *T, double tol,
                           double tau);

/* The points where the circle of centre M, unit axis A and radius rho meets
 * the plane through O of unit normal N: 0 (none, the circle's plane parallel
 * to the plane within partol, null or non-finite input), 1 (a touching
 * point in X[0..2]) or 2 (X[0..2] and X[3..5]); X holds 6 doubles. */
KS_API int ks_x_circ_ipl(const double *M, const double *A, double rho, const double *O,
                         const double *N, double partol, double tol, double *X);

KS_END_DECLS

#endif
