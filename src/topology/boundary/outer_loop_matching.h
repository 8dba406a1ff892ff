/* Which face of a ring has the outer loop that follows a curve. */
#ifndef KS_TOPOLOGY_OUTER_LOOP_MATCHING_H
#define KS_TOPOLOGY_OUTER_LOOP_MATCHING_H

#include "core/api.h"
#include "object/topology/topology_records.h"

KS_BEGIN_DECLS

struct ks_curve;

/* The face of the ring of faces (followed along next from faces back to
 * it) whose outer loop lies closest to the 3-D curve crv: each trimming
 * edge of the loop is measured at one point (the middle of its 3-D curve
 * or, without one, the surface point at the start of its pcurve) by its
 * distance from the nearest point of crv, and a face scores the largest of
 * its edges' distances.  The lowest score wins; of equal scores the later
 * face in the ring.  Faces scoring more than 1000 times the diagonal of
 * crv's box never win.  A face without outer loop edges, or with an edge
 * that cannot be measured (no domain, a failed evaluation or search), takes
 * no part.  Null for a null ring or curve, a curve that is not 3-D or has
 * no box, or when no face takes part.  The error hook is not called. */
KS_API ks_face *ks_f_match_ob_to_crv(ks_face *faces, struct ks_curve *crv);

KS_END_DECLS

#endif
