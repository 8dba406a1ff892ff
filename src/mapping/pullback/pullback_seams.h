/* Seams and domain edges of a surface in the pullback of points and
 * curves. */
#ifndef KS_MAPPING_PULLBACK_SEAMS_H
#define KS_MAPPING_PULLBACK_SEAMS_H

#include "core/api.h"
#include "mapping/pullback/point_pullback.h"

KS_BEGIN_DECLS

/* Whether the parameter point uv lies on a seam of the record's surface (a
 * closed direction, at either domain end, by the knot tolerance or within
 * 0.001 of the width where the surface point matches the end's within
 * 2 tol).  uv_other (may be null) receives the same point with each seam
 * coordinate at the opposite domain end; su and sv (may be null) the seam
 * flags: 0 not on the seam, 1 at the minimum, 2 at the maximum.  Answers 1
 * on a seam in either direction, else 0 (uv_other not written then). */
KS_API int ks_q_seam_P(rma_pullback_rec *rec, const double uv[2], double uv_other[2], int *su,
                       int *sv);

/* Seam side codes of the parameter point uv moving along the unit
 * direction duv, into su and sv (may be null): 0 not on the seam, 1 the
 * direction leads into the domain from this side, 2 it leads out (the point
 * belongs to the other side), 3 it runs along the seam.  Answers -1 when
 * the domain is unavailable, 0 off the seams, 1 on one. */
KS_API int ks_q_seam_P_and_T(rma_pullback_rec *rec, const double uv[2], const double duv[2],
                             int *su, int *sv);

/* Moves u (do_u) and v (do_v) of uv onto a domain edge of srf where the
 * 3-D point P lies on that edge within tol (doubled in a closed direction
 * unless keep_tol).  pole (may be null) receives the pole code of the edge
 * snapped to (1 u-minimum, 3 u-maximum, 4 v-minimum, 2 v-maximum singular
 * side, else 0).  Answers 1 when a coordinate changed, else 0. */
KS_API int rma_snap_uv_to_edge(ks_surface *srf, double tol, int keep_tol, const double *P,
                               double uv[2], int do_u, int do_v, int *pole);

/* For the start (near_start non-zero) or end of the record's curve over
 * [t0, t1] whose parameters uv lie on a seam: moves uv to the side of the
 * seam on which the curve continues.  Answers 1 when uv changed, else 0. */
KS_API int cwm_ensure_uv_on_proper_seam(rma_pullback_rec *rec, int near_start, double t0,
                                        double t1, double uv[2]);

KS_END_DECLS

#endif
