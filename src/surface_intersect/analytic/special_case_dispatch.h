/* Surface pairs with a closed form: coincident analytic surfaces and the
 * plane, cylinder, cone and sphere pairs. */
#ifndef KS_SURFACE_INTERSECT_SPECIAL_CASE_DISPATCH_H
#define KS_SURFACE_INTERSECT_SPECIAL_CASE_DISPATCH_H

#include "core/api.h"
#include "surface_intersect/records/intersection_records.h"

KS_BEGIN_DECLS

struct ks_surface;

/* Offers the header's pair to the closed forms.  Two analytic surfaces of
 * one kind that coincide within KS_tol_dist give their overlap curves;
 * otherwise the plane/cylinder/cone/sphere pairs go to their closed-form
 * routine, which appends to x_crvs and x_pts.  Answers that routine's
 * result (non-zero: the pair was handled), 0 when the general methods must
 * run (also for a null header, boxes apart or a pair without closed form).
 * *err comes from the routines called. */
KS_API int ks_xss_spec(KS_XSS_3D_HEADER *ssxh, double tol, int *err);

/* 1 when two analytic surfaces of one kind (planes: type 1 or 21 each)
 * coincide within tol, 0 when they do not or are of different kinds, -1
 * when either is not of type 1 to 5 or 21.  *gap receives the measure
 * compared with tol where one is computed.  A missing property record
 * answers 0. */
KS_API int ks_xss_q_spec_ov(struct ks_surface *srfA, struct ks_surface *srfB, double tol,
                            double *gap, int *err);

KS_END_DECLS

#endif
