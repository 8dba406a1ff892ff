/* Chains of new trimming edges joined at the vertices where they meet the old
 * boundary of their face or one another: every chain end is attached to the
 * old trimming edge it continues on, or joined to another chain, so that
 * every chain afterwards runs from an old edge to an old edge or is closed. */
#ifndef KS_BOOLEAN_SEGMENT_COMBINATION_H
#define KS_BOOLEAN_SEGMENT_COMBINATION_H

#include "boolean/new_edges/new_edge_segments.h"
#include "core/api.h"

KS_BEGIN_DECLS

/* Resolves, face entry by face entry of *list, every vertex at which chain
 * ends lie.  A chain end alone at its vertex is attached to the old edge
 * arriving there (a chain start: ote0) or leaving there (a chain end:
 * ote1), taken from the old edge some end at that vertex references, in the
 * face's orientation.  Several ends at one vertex are ordered around it in
 * the parameter plane and paired: the first start is attached to the
 * arriving old edge, the last end to the leaving one, and the ends between
 * join their chains (a chain joined to itself becomes a closed ring).  Pole
 * vertices group the ends by the parameter point of their old edge, seam
 * vertices by the side of the seam they lie on.
 * On entry *open_ends > 0 permits ends that find no old edge; the count is
 * then reset to 0 and counts them.  Without that permission such an end
 * fails (routine 7732, location 4).  Answers 0; for an empty list 1 when
 * open ends were permitted, else 0.  On failure *err is set, the routine id
 * 7732 is reported with the location of the stage after the inner report,
 * and the chains keep what was changed so far. */
KS_API int ks_te_segs_comb(ks_ftes **list, int *open_ends, int *err);

KS_END_DECLS

#endif
