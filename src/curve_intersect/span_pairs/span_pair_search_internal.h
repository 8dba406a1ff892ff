/* The capsule-tree search of a span pair, a step of the general span/span
 * intersection. */
#ifndef KS_CURVE_INTERSECT_SPAN_PAIR_SEARCH_INTERNAL_H
#define KS_CURVE_INTERSECT_SPAN_PAIR_SEARCH_INTERNAL_H

#include "curve_intersect/span_pairs/span_pair_record.h"
#include "curve_intersect/span_pairs/span_pair_search.h"

/* Searches the capsule trees of the pair's two spans node pair by node pair
 * and inserts the crossings and tangential contacts it finds into X's ring.
 * *err 0; 1 when a tree could not be fetched (nothing searched), 2 when the
 * search reported any failure (a degenerate cap, a failed iteration or
 * record, a failed split, an undecidable pair or a host abort); records
 * found stay in the ring.  Returns 0 on success, 1 on failure.  Trees that
 * their span records keep keep their splits. */
int ks__plyd_tree_search(ks_plyd *X, int *err);

#endif
