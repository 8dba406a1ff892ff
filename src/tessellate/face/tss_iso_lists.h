/* The iso-parameter lists of a face tessellation: where the iso lines of
 * the initial grid lie, one ascending list per direction from the domain
 * start to the domain end.
 *
 * A list follows the setup's placement type of its direction (0 by spacing
 * in model space, 1 by count uniform in arc length, 2 by count uniform in
 * parameter, 3 by count per knot span) and always holds the setup's forced
 * isos of that direction.  Before the list is made (types 0 to 2) the knots
 * where the surface creases, and, when a tolerance criterion is on, the
 * knots where its parametric speed jumps a hundredfold, are added to the
 * setup's forced isos; they stay there after the call. */
#ifndef KS_TESSELLATE_FACE_TSS_ISO_LISTS_H
#define KS_TESSELLATE_FACE_TSS_ISO_LISTS_H

#include "core/api.h"
#include "tessellate/setup/tss_setup.h"
#include "tessellate/tss_eval_context.h"

KS_BEGIN_DECLS

/* The iso list of direction dir (0 u, 1 v) for the context's surface.
 * *list (owned by the caller, free with ks_dal_mem(list, *alloc_size *
 * sizeof(double))) gets the values, *count their number and *alloc_size the
 * number of doubles allocated.  Answers 0; 0 with *count 0 and *list null
 * when the arc-length placement cannot evaluate the surface or the type is
 * not 0 to 3; 7 when a knot span of zero or negative length is met while
 * comparing parametric speeds; -1 when memory runs out or the list would be
 * too long to count (no list in either case).  Forced isos found on the
 * way stay in the setup. */
KS_API int ks_tss_get_iso_list(ks_tss_obp *context, ks_tss_setup *setup, int dir, double **list, int *count,
                               int *alloc_size);

/* The average model-space length of the surface's iso lines of direction
 * dir (lines of constant other parameter at 1/6, 1/2 and 5/6 of its range,
 * each a polygon through evenly spaced samples); -1 when an evaluation
 * fails. */
KS_API double ks_tss_avg_iso_length(ks_tss_obp *context, int dir);

/* 1 when some entry of list[0 .. count-1] lies within KS_tol_knot of value,
 * else 0. */
KS_API int ks_tss_q_value_in_list(double value, const double *list, int count);

KS_END_DECLS

#endif
