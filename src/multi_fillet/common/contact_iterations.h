/* Contact points of a two-sided fillet section: the ball centre where the
 * two side surfaces, each moved by the radius towards the fillet, meet the
 * section plane, and the width counterpart that places two contact points
 * a given distance apart in the plane. */
#ifndef KS_MULTI_FILLET_CONTACT_ITERATIONS_H
#define KS_MULTI_FILLET_CONTACT_ITERATIONS_H

#include "multi_fillet/records/msf_records.h"
#include "object/model/eval_records.h"

KS_BEGIN_DECLS

struct ks_surface;

/* Newton iteration for the point X common to the offsets of the two
 * records' surfaces (each by s * r along its unit normal, s0 and s1 being
 * +1 or -1) and the plane through R with unit normal N.  Each pass moves
 * both records' uv (clamped into the parameter box in their aux slot, or
 * into the domain widened by the knot tolerance).  The pass count (1 .. 17)
 * once both offset points lie within tol of X; 0 when 17 passes did not
 * converge, an offset could not be evaluated or a normal cannot be made
 * unit (also two exactly parallel offset tangent planes); -1 when the two
 * offset tangent planes are parallel within KS_tol_machsqrt; -2 when their
 * common line is parallel to the plane; -3 when a parameter step cannot be
 * made.  0 for null records or outputs and values that are not finite. */
KS_API int as_msf_x_sspl_off_it(ks_srfd *A, ks_srfd *B, int s0, int s1, double r,
                                const double R[3], const double N[3], double X[3], double tol);

/* The circular section of radius r in the plane through R normal to T
 * between srf0 and srf1 (signs s0, s1 turning their normals into the
 * fillet), iterated from the section's uv0 and uv1, which follow the
 * iteration.  On a positive pass count the section's aux holds the centre,
 * its first control point the contact on srf0 and its control point deg
 * the contact on srf1.  0 when the iteration did not converge or the
 * contact normals turn more than about 45 degrees out of the section
 * plane, or a contact normal is degenerate; -1 for a zero T, a section
 * degree outside 1 .. 7, null arguments, values that are not finite or a
 * failed evaluation at the result; the iteration's negative codes
 * otherwise. */
KS_API int as_msf_osrf_osrf_pl(double r, const double R[3], const double T[3],
                               struct ks_surface *srf0, int s0, struct ks_surface *srf1, int s1,
                               as_msf_xsection *section);

KS_END_DECLS

/* The width counterpart of as_msf_osrf_osrf_pl: the two contact points lie
 * in the plane through R normal to T, at equal distance from R and w
 * apart.  The section's aux receives the unit plane normal; the same
 * answers, without the orientation test. */
int msf_width_srf_srf_pl(double w, const double R[3], const double T[3], struct ks_surface *srf0,
                         int s0, struct ks_surface *srf1, int s1, as_msf_xsection *section);

/* The point and unit normal of srf at uv as ks_eval2_1normal gives them at
 * quadrant 1, bit for bit (its answer below 0 on failure): read from the
 * located evaluator strictly inside a patch of a plain kernel surface,
 * from ks_eval2_1normal itself anywhere else. */
int msf_point_normal_q1(struct ks_surface *srf, const double uv[2], double P[3], double N[3]);

#endif
