/* Closed forms of a sphere against a plane, a cylinder or another sphere:
 * their intersection is circles, touching points or nothing.  Each circle is
 * made as circular-arc spans broken where it crosses a knot line of either
 * surface; the arcs lying on both bounded surfaces go to the header's
 * x_crvs, lone points to x_pts (either list made when absent). */
#ifndef KS_SURFACE_INTERSECT_SPHERE_CLOSED_FORMS_H
#define KS_SURFACE_INTERSECT_SPHERE_CLOSED_FORMS_H

#include "core/api.h"
#include "surface/recognition/surface_properties.h"
#include "surface_intersect/records/intersection_records.h"

KS_BEGIN_DECLS

/* Sphere and plane: swap 0 when srfA is the sphere (type 4) and srfB the
 * plane (type 1 or 21), 1 the other way round.  1 when handled (also when
 * nothing was found); 0 when the types do not fit or on failure (*err set
 * by a callee; a circle that cannot be made gives 0 without *err).  The
 * circle turns counter-clockwise about the plane's normal negated when swap
 * is 0 and the sphere's orientation is 1, or swap is 1 and it is not 1;
 * about the normal otherwise.  On failure the header is as it was. */
KS_API int ks_x_sph_pln(KS_XSS_3D_HEADER *ssxh, int swap, int *err);

/* Sphere and cylinder (type 2): swap 0 when srfA is the sphere, 1 when it
 * is the cylinder.  1 when handled (nothing, a touching point, circles of
 * the cylinder's radius); 0 when the types do not fit, on failure, and for
 * a general intersection curve, which is left to the general method.  The
 * first circle (the one ks_xss_cysp_typ names P) turns about the cylinder's
 * axis negated when swap is 0, about the axis when swap is 1; the second
 * the other way.  On failure the header is as it was. */
KS_API int ks_x_sph_cyl(KS_XSS_3D_HEADER *ssxh, int swap, int *err);

/* Two spheres: 1, or 0 on failure (including surfaces that are not both
 * spheres; the header is then as it was).  A circle turns about the line
 * from A's centre to B's, negated when the orientations agree. */
KS_API int ks_x_sph_sph(KS_XSS_3D_HEADER *ssxh, int *err);

/* Q = the radial projection of P onto the sphere of the record: 1, or 0 (Q
 * untouched) when P lies within KS_tol_dist of the centre or an argument is
 * null or not finite. */
KS_API int ks_pt_to_sph(const double *P, const ks_pro_sph *pro, double *Q);

KS_END_DECLS

#endif
