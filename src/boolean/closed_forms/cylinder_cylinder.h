/* New trimming edges where two cylindrical faces meet along lines. */
#ifndef KS_BOOLEAN_CLOSED_FORMS_CYLINDER_CYLINDER_H
#define KS_BOOLEAN_CLOSED_FORMS_CYLINDER_CYLINDER_H

#include "object/intersection/face_intersection_records.h"
#include "topology/crossings/face_edge_records.h"
#include "core/api.h"

KS_BEGIN_DECLS

/* Faces A and B of pair on cylinders.  The rings are emptied first.
 * Parallel cylinders touching along a line (with side codes of magnitude 2
 * and gcon 1) or crossing in two lines give straight pieces; no
 * intersection, a touching point or coincidence give nothing.  1 when
 * handled; 0 when declined (a general intersection curve, left to the
 * general route) and 0 with *err set when a property record cannot be had
 * or memory is refused (the rings then emptied). */
KS_API int ks_te_cyl_cyl(ks_fAfBxd *pair, KS_TEDL **ringA, KS_TEDL **ringB, int *err);

KS_END_DECLS

#endif
