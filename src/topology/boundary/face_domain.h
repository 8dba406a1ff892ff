/* Face domain re-parametrisation and sub-trimming: shrinking a face's
 * surface to what its outer loop covers, and re-parametrising the surface
 * in u or v with every trimming edge kept consistent. */
#ifndef KS_TOPOLOGY_FACE_DOMAIN_H
#define KS_TOPOLOGY_FACE_DOMAIN_H

#include "core/api.h"
#include "object/topology/topology_records.h"

KS_BEGIN_DECLS

struct ks_surface;

/* The largest knot of srf in direction dir (0 u, 1 v) that is at most x;
 * x itself when x lies below the first knot (or srf is null). */
KS_API double ks_adjust_trim_srf_knot_down(struct ks_surface *srf, double x, int dir);
/* The smallest knot of srf in direction dir that is at least x; x itself
 * when x lies above the last knot (or srf is null). */
KS_API double ks_adjust_trim_srf_knot_up(struct ks_surface *srf, double x, int dir);

/* Trims the face's surface in place to the box of its outer loop: in u
 * widened by 2 % of the box width on each side when extend_u is set, else
 * out to the surface's knots around the box; likewise in v.  Nothing
 * changes for a face without surface or outer loop. */
KS_API void ks_face_sub_trim_natural(ks_face *face, int extend_u, int extend_v);

/* Trims the face's surface in place to the box of its outer loop; when the
 * u or the v range shrank below half, re-parametrises the face to
 * [0, chord length in u] x [0, chord length in v] and answers 1.  Else 0
 * (also when the chord lengths cannot be measured: the face is then only
 * trimmed). */
KS_API int ks_face_sub_trim(ks_face *face);

/* Re-parametrises the face's surface linearly onto [a, b] in direction dir
 * (0 u, 1 v) and keeps every tedge consistent: pedge coordinates mapped
 * alike, every 3-D curve given a chord-length parametrisation spline by
 * spline with the pedges of both its tedges (this one and the twin, on
 * whatever face) mapped onto the new range (negated for revedge 1).
 * 0 for a null face, a range [a, b] shorter than KS_tol_knot or values that
 * are not finite (nothing changed), or when the surface's old range was
 * shorter than KS_tol_knot; 1 otherwise (also when the face has no loop). */
KS_API int ks_face_chv_ln(ks_face *face, double a, double b, int dir);

KS_END_DECLS

#endif
