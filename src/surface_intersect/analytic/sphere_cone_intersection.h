/* Closed-form intersection of a sphere and a cone, traced by the angle of
 * the cone's generators.
 *
 * With the cone written from its apex O, its point at angle theta and
 * height h is O + h A + h f (cos theta X + sin theta Y); putting it on the
 * sphere gives a quadratic in h for each theta, whose two roots (branch +1
 * and -1 of the square root) are each a curve parametrised by theta.  The
 * driver finds the angles where the branches start, end, meet or cross a
 * knot line, fits every piece between consecutive such angles that lies on
 * both bounded surfaces, and reports the points where a branch only touches
 * them.  Its work tables (angles, points, on-surface index lists) are sized
 * for each call and live in that call only.
 *
 * The tangent of a branch where both branches meet depends on which end of
 * the piece being fitted the angle is; that piece's start and end angle are
 * set by ks_sph_cne_set_theta and kept per thread, so two threads may
 * intersect at once, but a fit that uses ks_sph_cne_pcrv must not run
 * another sphere/cone intersection from inside its callback. */
#ifndef KS_SURFACE_INTERSECT_SPHERE_CONE_INTERSECTION_H
#define KS_SURFACE_INTERSECT_SPHERE_CONE_INTERSECTION_H

#include "core/api.h"
#include "object/surface/surface_record.h"
#include "surface_intersect/records/intersection_records.h"

KS_BEGIN_DECLS

/* One branch of the sphere/cone curve.  (A, Y, X) is a right-handed frame,
 * A the cone axis reversed (from the larger end towards the apex O); cY,
 * cX, cA are the sphere centre minus O in that frame; f = (r0 - r1) / L
 * with r0 <= r1 the end radii and L the cone's length (f is never
 * positive, so h runs negative into the cone from its apex). */
typedef struct ks_sph_cne_data {
    ks_surface *srfS; /* the sphere, not owned */
    ks_surface *srfC; /* the cone, not owned */
    double cY, cX, cA;
    double rS; /* sphere radius */
    double f;  /* cone slope */
    double A[3], Y[3], X[3];
    double O[3]; /* the apex */
    int branch;  /* +1 or -1 */
} ks_sph_cne_data;

/* Sphere (type 4) and cone (type 3): swap 0 when srfA is the sphere and
 * srfB the cone, non-zero the reverse.  1 when settled: the traced pieces
 * (when there are any) are appended to x_crvs as one curve of splines, not
 * joined, and the points where a branch meets both bounded surfaces
 * without a piece go to x_pts (either list made when absent).  0 for a null
 * header, other types, a cone or sphere whose record is degenerate or not
 * finite, a fit tolerance that is not finite (one below KS_tol_dist is
 * raised to it), or on failure: *err is then the code of a callee (the
 * knot-line crossings answer 5 for more than their table holds, the fitter
 * its own codes, 9 among them for refused memory) or 3 for memory refused
 * here, and the header is untouched. */
KS_API int ks_x_sph_cne(KS_XSS_3D_HEADER *ssxh, int swap, int *err);

/* The point Q (3 doubles) of the given branch at theta: 1, or 0 (Q
 * untouched) where the discriminant is below -1e-8 (no point); between
 * -1e-8 and 1e-12 both branches give the double root.  0 also for a null
 * record or point. */
KS_API int ks_sph_cne_pcrv_Q(double theta, const ks_sph_cne_data *rec, double *Q, int branch);

/* The unit tangent T (d/dtheta, 3 doubles) of the branch at theta, the zero
 * vector where it vanishes: 1, or 0 (T zero) where there is no point.
 * Where the discriminant vanishes the point runs along the generator; where
 * its derivative vanishes too (the branches cross) the one-sided tangent
 * depends on whether theta is the start or the end angle set by
 * ks_sph_cne_set_theta; at any other angle there the height is held and
 * the tangent runs along the circle of that height. */
KS_API int ks_sph_cne_pcrv_dQ(double theta, const ks_sph_cne_data *rec, double *T, int branch);

/* Point-and-tangent callback of the traced-curve fitter (ks_bs_fit_pcrv)
 * with a ks_sph_cne_data as data, on the record's own branch: fills Q and T
 * when they are not null; 0, or 1 where there is no point (so that the
 * fitter gives up instead of fitting garbage). */
KS_API int ks_sph_cne_pcrv(double theta, void *rec, double *Q, double *T);

/* Sets the start and end angle of the piece being fitted, read by
 * ks_sph_cne_pcrv_dQ (per thread). */
KS_API void ks_sph_cne_set_theta(double theta0, double theta1);

/* Sets *count to 0, then stores in angles the generator angle
 * atan2((P - O) . Y, (P - O) . X) of each of the n points pts (3 doubles
 * each) and counts it; points whose X and Y components from the apex are
 * both within 1e-8 of zero (on the axis) get no angle.  angles needs room
 * for n. */
KS_API void ks_sph_cne_theta(const ks_sph_cne_data *rec, const double *pts, int n,
                             double *angles, int *count);

/* Appends at angles[*count] the angles in [0, 2 pi] where the two branches
 * meet (the discriminant within 1e-6 of zero) and raises *count: at most 8,
 * so angles needs room for 8 after *count.  Nothing is appended when the
 * discriminant vanishes at every angle. */
KS_API void ks_sph_cne_bnd(const ks_sph_cne_data *rec, double *angles, int *count);

KS_END_DECLS

#endif
