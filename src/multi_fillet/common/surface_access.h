/* Access to the side members of a multi-surface fillet: the surface and
 * face behind a member with its offset sign, points on faces, location of
 * a 3-D point on one side, a curve/surface intersection iteration and the
 * orientation of a chain of surfaces. */
#ifndef KS_MULTI_FILLET_SURFACE_ACCESS_H
#define KS_MULTI_FILLET_SURFACE_ACCESS_H

#include "multi_fillet/records/msf_records.h"

KS_BEGIN_DECLS

struct ks_face;
struct ks_surface;

/* The member's face (null for a surface) and surface; answers the offset
 * sign +1 or -1 (-1 when exactly one of the member's flip and the face's
 * flipnorm is set), 0 with both null for any other object. */
KS_API int as_msf_get_fsrf(const as_msf_multiSrf_srf *node, struct ks_face **face,
                           struct ks_surface **srf);
/* The same split for a bare surface or face. */
KS_API void as_msf_get_srfobj_fsrf(ks_ob *obj, struct ks_face **face, struct ks_surface **srf);
/* 1 when exactly one of (a face with flipnorm set, flip non-zero) holds. */
KS_API int as_msf_set_srf_flip(const struct ks_face *face, int flip);
/* 1 when the point uv of the face's surface counts as on the face within
 * tol (inside, near an edge or undecided, or within tol of an edge in
 * space), else 0. */
KS_API int as_msf_f_uv_act(struct ks_face *face, const double uv[2], double tol);
/* Locates the 3-D point P on side's members: 1 with *node and uv, else 0.
 * keep 0 tries every member (outputs reset first); keep non-zero only the
 * given member from the given uv. */
KS_API int as_msf_pt_to_multiSrf(as_msf_header *hdr, int side, const double P[3], double tol,
                                 double max_dist, int keep, as_msf_multiSrf_srf **node,
                                 double uv[2]);
/* Newton iteration for a point where crv meets srf from (t, uv): the step
 * count (at least 1) when the points are nearer than tol_pt with t moved
 * by at most tol_t, else 0. */
KS_API int as_msf_crv_srf_it(ks_ob *crv, struct ks_surface *srf, double *t, double uv[2],
                             double tol_pt, double tol_t, int max_steps);
/* Makes the flip flags of a chain of surfaces or faces (in the order
 * given, joined where pcrvs[i] ends and pcrvs[i + 1] starts) agree.  0, or
 * -1 when a normal cannot be evaluated. */
KS_API int as_msf_flip_array_1rail(ks_ob **objs, int *flips, int count, const int *order,
                                   ks_ob **pcrvs);

KS_END_DECLS

#endif
