/* Points where the knot lines of one surface cross the other surface,
 * inside the face of the crossed surface. */
#ifndef KS_BOOLEAN_CLOSED_FORMS_KNOT_LINE_POINTS_H
#define KS_BOOLEAN_CLOSED_FORMS_KNOT_LINE_POINTS_H

#include "topology/crossings/face_edge_records.h"
#include "core/api.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

/* Every distinct u knot and then every v knot of srfA (domain ends
 * included) gives an iso-curve intersected with srfB (KS_tol_dist), then
 * the knots of srfB against srfA.  Each intersection point goes into P, its
 * uv on the crossed surface into that surface's array (uvA for srfA, uvB
 * for srfB) and its inversion on the other surface (1e-7) into the other
 * array; it counts when ks_bnd_active does not place its uv outside the
 * crossed surface's face (pair's fA for srfA, fB for srfB) and when against
 * every earlier entry the sum of the squared distances of the points and of
 * both uv pairs is at least 1e-12.  Answers the number of points; 0 with
 * *err set when a callee sets it; -1 (no flag) when more points than cap
 * would be needed, for a null argument or a cap below 0. */
KS_API int ks_x_ss_knot_crvs(struct ks_surface *srfA, struct ks_surface *srfB, double (*P)[3],
                             double (*uvA)[2], double (*uvB)[2], int cap, ks_fAfBxd *pair,
                             int *err);

KS_END_DECLS

#endif
