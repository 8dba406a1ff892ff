/* Point inversion on analytic surfaces: the parameters (u, v) of a point
 * lying on a plane, bilinear planar patch, cylinder, cone, sphere, torus or
 * surface of revolution, in closed form from the surface's property record.
 *
 * Every inversion answers 1 when P lies on the surface within the domain,
 * else 0.  Parameters that are not found are left unchanged.  A null
 * surface, point or parameter, a surface of another analytic type or
 * without a property record, and a point or tolerance that is not finite
 * answer 0.  *err (may be null) is cleared by the property-record lookup. */
#ifndef KS_QUERY_POINT_INVERSION_H
#define KS_QUERY_POINT_INVERSION_H

#include "core/api.h"
#include "object/surface/surface_record.h"
#include "surface/recognition/surface_properties.h"

KS_BEGIN_DECLS

/* The unset parameter marker written by ks_pnt_on_plq. */
#define KS_PARAM_UNSET 1e15

/* Plane (type 1): P (dim coordinates) within tol of the plane and its
 * plane coordinates inside the parameter rectangle.  (u, v) are written
 * whenever the point is within tol of the plane, also outside the
 * rectangle. */
KS_API int ks_pnt_on_pln(ks_surface *srf, double *P, double *u, double *v, double tol, int *err);

/* Bilinear planar patch (any bilinear 3-D surface; the patch at node0 for
 * a one-patch surface, else at the cursor, which is restored).  Writes the
 * unset marker into u and v first.  P is projected in place onto the plane
 * through the patch's centre point.  Answers 1, or the code 2 to 5 of a
 * collapsed edge (P00 = P10, P10 = P11, P11 = P01, P01 = P00) when P is
 * that edge's point, with the corner's parameters; 0 when P lies farther
 * than tol from the plane, outside the domain, or is not found. */
KS_API int ks_pnt_on_plq(ks_surface *srf, double *P, double *u, double *v, double tol);

/* Cylinder (type 2): the axial parameter by projection, the angle by the
 * conic spans of the first circle within tol.  The distance from the axis
 * is not tested separately. */
KS_API int ks_pnt_on_cyl(ks_surface *srf, double *P, double *u, double *v, double tol, int *err);

/* Cone (type 3): P within 1e-7 (fixed) of the cone's radius at its height;
 * on the axis only the apex is on it, with the angular parameter at the
 * start of its domain. */
KS_API int ks_pnt_on_cne(ks_surface *srf, double *P, double *u, double *v, double tol, int *err);

/* Sphere (type 4): at a pole the angular parameter is the start of its
 * domain. */
KS_API int ks_pnt_on_sph(ks_surface *srf, double *P, double *u, double *v, double tol, int *err);

/* Torus (type 5): a point on the axis is never on it. */
KS_API int ks_pnt_on_tor(ks_surface *srf, double *P, double *u, double *v, double tol, int *err);

/* Surface of revolution (type 6) with the caller's record rec: when rec
 * does not describe srf it is filled for it (ks_set_pro_srv), and then
 * holds two knot-node arrays the caller releases with ks_db_srv_data (a
 * record already holding arrays of another surface must be released before
 * it is passed).  The profile parameter comes from ks_pt_on_bs within tol;
 * on the axis the angular parameter is the start of the first circle span. */
KS_API int ks_pnt_on_srv(ks_surface *srf, double *P, double *u, double *v, ks_pro_srv *rec,
                         double tol, int *err);

/* Releases the knot-node arrays of the row views bsu and bsv of a caller's
 * revolution record (filled by ks_pro_srf, ks_set_pro_srv or
 * ks_pnt_on_srv) and nulls them; the record itself stays.  Null: nothing. */
KS_API void ks_db_srv_data(ks_pro_srv *rec);

KS_END_DECLS

#endif
