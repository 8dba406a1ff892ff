/* New trimming edges where a cylindrical or conical face meets a planar
 * face: conic pieces between crossings built exactly from the surface's
 * boundary circle, tangent or secant rulings as straight pieces. */
#ifndef KS_BOOLEAN_CLOSED_FORMS_PLANE_SECTIONS_H
#define KS_BOOLEAN_CLOSED_FORMS_PLANE_SECTIONS_H

#include "object/intersection/face_intersection_records.h"
#include "topology/crossings/face_edge_records.h"
#include "core/api.h"

KS_BEGIN_DECLS

/* Face A of pair on a cylinder (type 2) or a cone (type 3), face B on a
 * plane (type 1 or 21).  The rings are emptied first; pieces are appended.
 * A callee's error or refused memory ends the builder with *err set; the
 * pieces appended before stay. */
KS_API void ks_te_cyl_pln(ks_fAfBxd *pair, double ftol, KS_TEDL **ringA, KS_TEDL **ringB,
                          int *err);
KS_API void ks_te_cne_pln(ks_fAfBxd *pair, double ftol, KS_TEDL **ringA, KS_TEDL **ringB,
                          int *err);

KS_END_DECLS

#endif
