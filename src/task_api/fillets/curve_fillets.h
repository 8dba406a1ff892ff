/* Fillets of the corner between two curves in a plane, at the task level.
 *
 * A circular fillet is found by intersecting the two curves' offsets at
 * the requested radii (a Newton iteration on the two curve parameters) and
 * is the exact arc between the two foot points, parametrised by its swept
 * angle.  A free-form fillet is a cubic blend of the two curves' points
 * and tangents at given parameters.  Around them: the plane of two curves
 * and the trimming of a curve against a finished fillet.
 *
 * Curves are single splines of dimension 2 or 3; a 2-D curve is taken with
 * z = 0.  Inputs are never changed; every spline handed out is new and the
 * caller's.  Values that are not finite are refused, and every failure
 * frees what was built. */
#ifndef KS_TASK_API_CURVE_FILLETS_H
#define KS_TASK_API_CURVE_FILLETS_H

#include "core/api.h"
#include "object/spline/spline_record.h"

KS_BEGIN_DECLS

/* The centre of the circle of (signed) radius *d1 off s1 and *d2 off s2 in
 * the plane of unit normal `normal`; a point P of s1 with derivative D is
 * offset to P + d1 (D x normal) / |D|.  *t1, *t2 start the search (clamped
 * into the domains) and receive the final parameters; corner (dim of s1)
 * receives the centre.  With chooseSides non-zero each offset takes the
 * side toward the other curve and the signed values are written back.
 * 0 converged; 1 not converged within 20 rounds; -1 no centre: the offset
 * directions are parallel (a singular system), a curve stands still, a null
 * or unusable argument, a value that is not finite, or a refused
 * allocation; corner is not written then. */
KS_API int KSI_isectSplineOffsets(double *d1, ks_spline *s1, double *t1, double *d2,
                                  ks_spline *s2, double *t2, const double normal[3],
                                  double *corner, int chooseSides);

/* The circular fillet of radii *r1 and *r2 between s1 and s2, its domain
 * [0, swept angle], degree 3.  When the requested radii give none, one more
 * try at the radius estimated from the two start points (written to *r1
 * and *r2).  *t1 and *t2 receive the foot parameters.  0 built at the
 * requested radii; 1 at the estimated one; -1 no fillet (also for a null or
 * unusable argument or a refused allocation); -2 a 2-D fillet that
 * collapses to a point; -3 a fillet sweeping less than the task-level
 * angle tolerance.  *out is null on every negative code. */
KS_API int KSI_createCircularCurveFillet(ks_spline *s1, ks_spline *s2, double *t1, double *t2,
                                         double *r1, double *r2, const double normal[3],
                                         int chooseSides, ks_spline **out);

/* A free-form cubic blend from s1 at t1 to s2 at t2.  Modes 0 and 1: two
 * spans through corner points on the two tangent lines (0 by mutual
 * projection, 1 by the lines' closest points), shape remapped into [0, 1]
 * (0.5 gives 0.4, 1 and above give 1), bulge moving the middle point toward
 * the second (> 0) or first side.  Modes 2 to 5: the one-span blend of
 * KSI_createKsFreeformCurveFillet with shape as the length factor and the
 * mode as the type.  0; -1 out null; -2 a spline null; -3 nothing built
 * (also for another mode or a value that is not finite). */
KS_API int KSI_createFreeformCurveFillet(ks_spline *s1, ks_spline *s2, double t1, double t2,
                                         double shape, double bulge, int mode, ks_spline **out);

/* The one-span cubic Bezier (dimension 3) from P1 = s1(t1) to P2 = s2(t2)
 * leaving along the unit tangent of s1 and arriving along that of s2, the
 * inner control points lengthFactor x the tangent lengths away; type 3
 * reverses both tangents, 4 the first, 5 the second.  0; -1 out null; -2 a
 * spline null; -3 the two points within the object tolerance; -4 nothing
 * built (a zero tangent or length, a value that is not finite, a refused
 * allocation). */
KS_API int KSI_createKsFreeformCurveFillet(ks_spline *s1, ks_spline *s2, double t1, double t2,
                                           double lengthFactor, int type, ks_spline **out);

/* A unit normal of the plane of the two splines: Newell's normal of the
 * control polygon of the first 3-D one that has a clear one, else the first
 * non-degenerate cross product of a control point of s1 with an edge of the
 * control polygon of s2.  0 with the normal written; 1 none (also for a
 * null argument or a spline without nodes). */
KS_API int KSI_findFilletPlane(ks_spline *s1, ks_spline *s2, double normal[3]);

/* The piece of the curve on the far side of t from the fillet, where the
 * curve point at t is an end of the fillet (within the object tolerance):
 * at the fillet's start the piece before t when the curve runs along the
 * fillet's start tangent there, else the piece after; at its end the piece
 * after t when it runs along the end tangent, else the piece before.  0
 * with the piece (null when that side of t is empty); -1 out null; -2 an
 * input null; -3 the point at t is at neither end of the fillet; -4 the
 * piece could not be made (a refused allocation). */
KS_API int KSI_trimCurveToFillet(ks_spline *curve, ks_spline *fillet, double t, ks_spline **out);

KS_END_DECLS

#endif
