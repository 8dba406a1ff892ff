/* Sweeping rib (cross-section) splines along one or two rail splines into a
 * list of faces. */
#ifndef KS_TASK_API_RIB_SWEEPS_H
#define KS_TASK_API_RIB_SWEEPS_H

#include "core/api.h"
#include "object/list/object_list.h"
#include "object/spline/spline_record.h"

KS_BEGIN_DECLS

/* The faces of the surface swept through the n ribs along rail1, or between
 * rail1 and rail2 when rail2 is given.  Null entries among the ribs are
 * skipped.  The given splines are neither copied nor changed.
 *
 * 0 with a new list in *faces whose members (new faces owned by the caller)
 * the list does not own; free both with KSI_deleteListAndObjects.  -5 when
 * the sweep fails or gives no shell (no usable rib, rails of different
 * closedness, a rib that misses a rail, a rail 1 that is null), -6 when the
 * shell cannot be taken apart into faces.  *faces is null on failure. */
KS_API int KSI_sweepShapesAlongRails(ks_spline *rail1, ks_spline *rail2, int n, ks_spline **ribs,
                                     ks_list **faces);

KS_END_DECLS

#endif
