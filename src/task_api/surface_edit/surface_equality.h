/* Whether two surfaces, or two rings of faces, are the same geometry and
 * topology within the task-level distance tolerance. */
#ifndef KS_TASK_API_SURFACE_EQUALITY_H
#define KS_TASK_API_SURFACE_EQUALITY_H

#include "core/api.h"
#include "object/model/class_registry.h"

KS_BEGIN_DECLS

/* 1 when a and b are the same pointer, or both surfaces with the same
 * structure, knots, control points and box, or both faces whose rings (as
 * many faces as a's ring holds) match face by face: same surface of the
 * first faces, flip flags, boundaries, trimming edges and boxes.  Values
 * are compared within the task-level distance tolerance, integers and
 * flags exactly.  0 otherwise, also for any other pair of classes.
 *
 * Comparing faces moves the first-edge pointer of each of b's boundaries to
 * the edge that matches the start of a's boundary; the geometry is
 * unchanged. */
KS_API int KSI_areSurfacesTheSame(ks_ob *a, ks_ob *b);

KS_END_DECLS

#endif
