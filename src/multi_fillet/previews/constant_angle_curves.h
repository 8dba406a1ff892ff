/* Curves of constant section angle on finished fillet surfaces, and the
 * pieces of a rail where the fillet's sections rest on one member. */
#ifndef KS_MULTI_FILLET_CONSTANT_ANGLE_CURVES_H
#define KS_MULTI_FILLET_CONSTANT_ANGLE_CURVES_H

#include "multi_fillet/records/msf_records.h"

KS_BEGIN_DECLS

struct ks_surface;
struct ks_spline;
struct ks_srfs_list;
struct ks_crvs_list;

/* On the u-iso-curve (section) of srf at u, the v where the section has
 * turned by angle degrees from its start at v = 0 (draft 0), or where its
 * normal makes 90 + angle degrees with D (draft non-zero).  0 with *v;
 * -1 when the section never gets there (*end_angle the turn still missing
 * at its end); -2 when u lies outside the u range by more than the knot
 * tolerance or an evaluation fails.  *end_angle is 0 unless -1. */
KS_API int as_msf_v_at_angle(struct ks_surface *srf, double u, int draft, double angle,
                             const double D[3], double *v, double *end_angle);

/* Traces as_msf_v_at_angle along every surface of srfs (41 samples each;
 * the angle from law over the whole u range when law is given) and, unless
 * no_curves, fits a 2-D curve through the (u, v) found on each surface into
 * *curves (one entry per surface, empty where it failed).  reverse_v works
 * on the surfaces with v reversed and mirrors the curves back.  0 found
 * everywhere; -1 missed somewhere (*max_angle the largest missing turn
 * rounded up to a multiple of 5); -2 null list or a failure. */
KS_API int as_msf_pcrvs_at_angle(struct ks_srfs_list *srfs, double tol, int draft, double angle,
                                 struct ks_spline *law, const double D[3], int reverse_v,
                                 int no_curves, double *max_angle, struct ks_crvs_list **curves);

/* The pieces of rail around the rail parameters where the header's
 * sections rest on obj on side (0 or 1), as new splines chained by their
 * next and prev links (null at both ends); null when there is none. */
KS_API struct ks_spline *as_msf_trim_rail3d_to_obj(as_msf_header *hdr, ks_ob *obj, int side,
                                                   struct ks_spline *rail);

KS_END_DECLS

#endif
