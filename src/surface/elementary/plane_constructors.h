/* Planes and planar quadrilaterals as bilinear surfaces, and the bicubic
 * patch through four corners with given normals.
 *
 * The planes are 3-D surfaces of degree 1 with one span in each direction,
 * not rational and open, whose four control points are the corners; u runs
 * from P00 to P10 and v from P00 to P01.  Every result is a new surface
 * owned by the caller, or null (also when memory runs out or a coordinate is
 * not finite). */
#ifndef KS_SURFACE_PLANE_CONSTRUCTORS_H
#define KS_SURFACE_PLANE_CONSTRUCTORS_H

#include "core/api.h"
#include "object/point/box.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

/* The parallelogram P00 = P0, P10 = P1, P01 = P2, P11 = P1 + P2 - P0, type 1,
 * u knots 0 and |P1 - P0|, v knots 0 and |P2 - P0| (a coincident point gives
 * a span of length 0). */
KS_API ks_surface *ks_srf_pln(const double *P0, const double *P1, const double *P2);

/* A square plane through P with normal N covering the box: centred on the
 * box's middle projected onto the plane, with side 1.5 times the L1 distance
 * between the box's corners; u and v run along a right-handed frame of the
 * plane so that the normal points along N.  Null for a null box or a normal
 * too short to normalise. */
KS_API ks_surface *ks_srf_ipl(const double *P, const double *N, const ks_mmbox *box);

/* The bilinear patch on the corners given in loop order, u knots 0 and
 * max(|P00 - P10|, |P01 - P11|), v knots 0 and max(|P00 - P01|,
 * |P10 - P11|), pole flags set from the geometry.  Type 21 for a coplanar
 * convex quadrilateral (or a triangle with two coinciding adjacent corners),
 * type 0 for corners not in a plane; null for any other coplanar set (a bow
 * tie, a reflex corner). */
KS_API ks_surface *ks_srf_4pt(const double *P00, const double *P10, const double *P11,
                              const double *P01);

/* The plane P + uX + vY, type 1, on the domain dom = {umin, vmin, umax,
 * vmax} (u knots umin, umax; v knots vmin, vmax).  Null when |X| or |Y| is
 * below KS_tol_machsqrt. */
KS_API ks_surface *ks_pln_from_axes_and_box(const double *P, const double *X, const double *Y,
                                            const double *dom);

/* The bicubic Coons patch bounded by the cubic Bezier edges from P[0] to
 * P[1], P[1] to P[2], P[3] to P[2] and P[0] to P[3], each perpendicular to
 * the normals N[] at its ends.  *err: 0 with a surface; the edge builder's
 * code (1) for a degenerate edge; 1 when the patch cannot be built. */
KS_API ks_surface *ks_srf_cub_4p4n(const double *const *P, const double *const *N, int *err);

KS_END_DECLS

#endif
