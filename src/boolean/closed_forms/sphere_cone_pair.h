/* New trimming edges of a face pair on a sphere (face A) and a cone (face
 * B) when the sphere is centred on the cone's axis and touches the cone
 * along a circle.  The touching curve is traced on one branch of the
 * sphere/cone curve, parametrised by the angle about the cone's axis: the
 * angles of knot-line points, crossing points and branch meeting points cut
 * the full turn into intervals, and every interval whose middle lies inside
 * both faces is fitted with its two parameter-space curves and becomes a
 * KS_TEDL pair.
 *
 * Not re-entrant: the branch angles of the tangent evaluator are shared. */
#ifndef KS_BOOLEAN_CLOSED_FORMS_SPHERE_CONE_PAIR_H
#define KS_BOOLEAN_CLOSED_FORMS_SPHERE_CONE_PAIR_H

#include "object/intersection/face_intersection_records.h"
#include "topology/crossings/face_edge_records.h"
#include "core/api.h"

KS_BEGIN_DECLS

/* 1 handled (edges appended to *ringA and *ringB, the caller's), 0 declined
 * (every configuration but the touching sphere centred on the axis, or
 * more than 10000 crossings or knot-line points) or after a failure (*err set; pieces not yet converted are
 * dropped).  New vertices take *V_count + 1, stored back. */
KS_API int ks_te_sph_cne(int *V_count, ks_fAfBxd *pair, double ftol, KS_TEDL **ringA,
                         KS_TEDL **ringB, int *err);

KS_END_DECLS

#endif
