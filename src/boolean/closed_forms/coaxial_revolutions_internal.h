/* New trimming edges of a face pair whose surfaces are both turned about
 * one axis.  A surface of revolution is recognised from its control net:
 * every row of one direction a copy of one rational quadratic circle about
 * the axis (spans of Bezier form), scaled and moved along the axis, its
 * weights a common multiple of the circle's.  Two such surfaces meet in
 * circles about the axis, each through crossings of the pair; the circles
 * are cut at the crossings and at the seams and ends of both surfaces, and
 * every arc whose middle lies in both faces becomes a KS_TEDL pair: the
 * exact 3-D arc and, on each surface, the straight uv line along the
 * circle's iso-line.  The pieces run along NB x NA of the surfaces' own
 * normals, as traced intersections do.
 *
 * 1 when the pair was handled, 0 when it is declined (other surfaces, axes
 * apart, no crossings or more than 10000, surfaces touching along a circle)
 * or after a failure, *err then set (1 for refused memory or non-finite
 * data).  The rings keep what they held on 0.  New vertices (where a
 * circle is cut at a seam or end without a crossing) take *V_count + 1,
 * stored back. */
#ifndef KS_BOOLEAN_CLOSED_FORMS_COAXIAL_REVOLUTIONS_INTERNAL_H
#define KS_BOOLEAN_CLOSED_FORMS_COAXIAL_REVOLUTIONS_INTERNAL_H

#include "object/intersection/face_intersection_records.h"
#include "topology/crossings/face_edge_records.h"
#include "core/api.h"

KS_BEGIN_DECLS

int ks_te_coax_rev(int *V_count, ks_fAfBxd *pair, KS_TEDL **ringA, KS_TEDL **ringB,
                          int *err);

KS_END_DECLS

#endif
