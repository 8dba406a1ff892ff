/* Closed-form intersections of a cone or a cylinder with a plane, of two
 * cones and of a cylinder with a cone, traced by the angle of the cone's
 * generators (the cylinder's ruling lines), and the apex angles of a cone.
 *
 * The drivers take the pair's KS_XSS_3D_HEADER and either settle the pair
 * (1: curves appended to x_crvs, lone points to x_pts, either list made when
 * absent) or decline it (0, the header untouched) so that the general method
 * runs.  Their work tables (angles, points, on-surface indices) are sized
 * for each call and live in that call only, so the drivers may run from
 * several threads at once and from inside a fitter's callback. */
#ifndef KS_SURFACE_INTERSECT_QUADRIC_PAIRS_H
#define KS_SURFACE_INTERSECT_QUADRIC_PAIRS_H

#include "core/api.h"
#include "object/surface/surface_record.h"
#include "surface_intersect/records/intersection_records.h"

KS_BEGIN_DECLS

/* The data of one traced branch.  In the frame (ex, ey, ez) with origin O
 * of one surface (the plane: O its origin, ez its normal; a cone: O its
 * apex, ez its axis reversed; a cylinder: O its start centre, ez its axis),
 * the generators of the other surface at angle theta are:
 *   cone:     av + lambda (w + kA (sin theta e1 + cos theta e2)), av the
 *             apex, w the cone axis reversed (towards the apex), kA the
 *             slope (r0 - r1) / height, never positive;
 *   cylinder: av + R (sin theta e1 + cos theta e2) + mu w, av the start
 *             centre, w the unit axis.
 * (e1, e2) completes w to a right-handed frame; all of av, w, e1, e2 are
 * coordinates in the frame. */
typedef struct ks_xqq_data {
    ks_surface *srf0, *srf1; /* the two surfaces, not owned */
    double kB, kA;           /* slopes (kB unused by the plane members) */
    double ez[3], ex[3], ey[3];
    double O[3];
    double av[3];
    double w[3];
    double e1[3], e2[3];
    int sign; /* branch, +1 or -1 (unused by the plane members) */
    double R; /* cylinder radius */
    /* The piece being fitted (two-branch members): its start and end angle,
     * read by the tangent at a branch-meeting angle.  Set by the driver for
     * each piece; kept in the record so that every call has its own. */
    double t_start, t_end;
} ks_xqq_data;

/* Appends at angles[*count] the angles t (from ks_ssx_rooter) at which the
 * cone generator direction -D + f (cos t X + sin t Y) is perpendicular to V,
 * i.e. -(D . V) + f (X . V) cos t = +-f (Y . V) sin t, raises *count by
 * their number (at most 4: angles needs room for 4 after *count) and writes
 * the first and second appended angle to *first and *second when there are
 * that many (first and second may be null).  Returns the number appended;
 * -1 (nothing appended) when the equation holds for every angle, -2 for a
 * null or non-finite argument. */
KS_API int ks_cne_theta_spec(const double *V, double f, const double *Y, const double *X,
                             const double *D, double *angles, int *count, double *first,
                             double *second);

/* Cone and plane: swap 0 when srfA is the cone (type 3) and srfB the plane
 * (type 1), non-zero the reverse.  1 when settled, 0 when declined (a null
 * header, other types, a planar quadrilateral of type 21, crossing points
 * that pair up into no lines when the apex lies in the plane) or on failure
 * (*err set: a callee's flag, 3 refused memory); the header is then
 * untouched.  A plane through the apex gives line segments; else the
 * conic pieces lying on both bounded surfaces are fitted by rational conic
 * spans. */
KS_API int ks_x_cne_pln(KS_XSS_3D_HEADER *hdr, int swap, int *err);
/* Cylinder (type 2) and plane, as ks_x_cne_pln.  A plane parallel to the
 * axis gives the ruling lines between 2 or 4 crossing points. */
KS_API int ks_x_cyl_pln(KS_XSS_3D_HEADER *hdr, int swap, int *err);

/* The cone/plane point at theta in world coordinates: 1, or 0 (P untouched)
 * when the generator is parallel to the plane and meets it nowhere. */
KS_API int ks_cne_pln_pcrv_Q(double theta, const ks_xqq_data *data, double *P);
/* The cylinder/plane point at theta (the axis must not be parallel to the
 * plane): 1, or 0 (P untouched) when it is. */
KS_API int ks_cyl_pln_pcrv_Q(double theta, const ks_xqq_data *data, double *P);
/* Unit tangent of the curve at theta (d/dtheta): 1, or 0 with *flag = 1
 * (flag may be null) when it has zero length or the point does not exist. */
KS_API int ks_cne_pln_pcrv_dQ(double theta, const ks_xqq_data *data, double *T, int *flag);
KS_API int ks_cyl_pln_pcrv_dQ(double theta, const ks_xqq_data *data, double *T, int *flag);
/* The generator angle of each of the n points pts (3 doubles each) into
 * angles[0 .. n-1]; *count = n.  Cone: a point within 1e-7 of the axis
 * (the apex) gets angle 0. */
KS_API void ks_cne_pln_theta(const ks_xqq_data *data, const double *pts, int n, double *angles,
                             int *count);
KS_API void ks_cyl_pln_theta(const ks_xqq_data *data, const double *pts, int n, double *angles,
                             int *count);

/* ------------------------------------------------ cone/cone, cylinder/cone
 *
 * Two-branch members: along the cone generator of angle theta the points
 * av + lambda D(theta) on the other surface solve
 *   E lambda^2 + 2 G lambda + F = 0,
 * with <p, q> = px qx + py qy - kB^2 pz qz (kB = 0 for a cylinder),
 * E = <D, D>, G = <av, D>, F = <av, av> - R^2 (R = 0 for a cone), and the
 * two roots (branches +1 and -1) exist where disc = G^2 - F E is not below
 * -1e-8.  For cone/cone srf0 is the header's first cone (its generators are
 * traced) and srf1 the second (its frame); for cylinder/cone srf0 is the
 * cone and srf1 the cylinder. */

/* Two cones (type 3 both).  1 when settled, 0 when declined (a null
 * header, other types, a degenerate cone, a fit tolerance that is not
 * finite, the first cone reaching its apex at a point of the second, line
 * configurations whose crossing points (none with a common apex, or a count
 * without a defined pairing) give no lines) or on failure (*err set: a
 * callee's code, among them the fitter's, 3 refused memory); on 0 the
 * header is untouched.  A common apex gives line segments.  Apexes lying on
 * each other's cone give the segments of the line through both apexes that
 * lie on both bounded cones (between the crossing points on it, in their
 * order along it) and the pieces of the further curve the cones share (a
 * cubic through both apexes, or a conic where they touch along the line),
 * traced by its own root like a single branch.  Else the pieces of both
 * branches lying on both bounded surfaces are fitted within the header's
 * ftol (raised to KS_tol_dist), and points on both surfaces that no piece
 * reaches are reported in x_pts.  The circle of angles starts at the first
 * crossing or branch-meeting angle, or at 0 when there is none. */
KS_API int ks_x_cne_cne(KS_XSS_3D_HEADER *hdr, int *err);
/* Cylinder (type 2) and cone (type 3): swap 0 when srfA is the cylinder,
 * non-zero the reverse; as ks_x_cne_cne otherwise.  A ruling line shared
 * with the cone (its apex on the cylinder, a generator along the axis)
 * gives the line between the first two crossing points in angle order. */
KS_API int ks_x_cyl_cne(KS_XSS_3D_HEADER *hdr, int swap, int *err);

/* The point (world coordinates) of branch sign at theta: 1, or 0 when
 * disc < -1e-8 (the cone/cone member then zeroes P).  Where the generator
 * runs nearly along the other surface (|E| < 1e-8) both branches give the
 * root that stays finite, F / (-G - sgn(G) sqrt disc); 0 when there is none
 * (the generator lies on the other surface or misses it). */
KS_API int ks_cne_cne_pcrv_Q(double theta, const ks_xqq_data *data, double *P, int sign);
KS_API int ks_cyl_cne_pcrv_Q(double theta, const ks_xqq_data *data, double *P, int sign);
/* The unit tangent d/dtheta of that point in world axes: 1, or 0 (T zero)
 * when no point exists.  At a branch-meeting angle the tangent depends on
 * whether theta is the start (t_start) or end (t_end) of the piece being
 * fitted; elsewhere there it is zero. */
KS_API int ks_cne_cne_pcrv_dQ(double theta, const ks_xqq_data *data, double *T, int sign);
KS_API int ks_cyl_cne_pcrv_dQ(double theta, const ks_xqq_data *data, double *T, int sign);
/* The generator angle of each of the n points pts (3 doubles each) into
 * angles; *count is the number written.  Cone/cone: a point within 1e-8 of
 * the traced cone's apex gets angle 0; cylinder/cone: such a point gets no
 * angle (skipped). */
KS_API void ks_cne_cne_theta(const ks_xqq_data *data, const double *pts, int n,
                             double *angles, int *count);
KS_API void ks_cyl_cne_theta(const ks_xqq_data *data, const double *pts, int n,
                             double *angles, int *count);
/* Appends the angles where the two branches meet (disc(theta) = 0) at
 * angles[*count] and raises *count; angles needs room for 12 after *count.
 * Nothing is appended when disc vanishes for every angle. */
KS_API void ks_cne_cne_bnd(const ks_xqq_data *data, double *angles, int *count);
KS_API void ks_cyl_cne_bnd(const ks_xqq_data *data, double *angles, int *count);
/* Point-and-tangent evaluators of the traced-curve fitter (ks_pcrv_fn),
 * data a ks_xqq_data with its own branch sign: fills P and T where not null
 * and returns 0; 1 when the branch has no point at theta (the fitter then
 * gives up on the piece). */
KS_API int ks_cne_cne_pcrv(double theta, void *data, double *P, double *T);
KS_API int ks_cyl_cne_pcrv(double theta, void *data, double *P, double *T);
/* 1 when the line through V along aV and the line through Q along aQ (unit
 * directions) meet, the squared distance of V from the second line differs
 * from R^2 by at most 1e-7 and 1 - (aV . aQ)^2 from s^2 by at most 1e-7;
 * else 0 (also for a null argument). */
KS_API int ks_cyl_cne_case(const double *V, const double *aV, const double *Q,
                           const double *aQ, double R, double s);

KS_END_DECLS

#endif
