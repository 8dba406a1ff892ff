/* Walking the bispan trees of the surface/surface pipeline.
 *
 * Not available in this build: the tree walkers are declared with their
 * failure results so that callers can be built and tested against them; each
 * answers null (no leaf). */
#ifndef KS_SURFACE_INTERSECT_BISPAN_TREE_H
#define KS_SURFACE_INTERSECT_BISPAN_TREE_H

#include "object/core/api.h"
#include "surface_intersect/surface_pair_records.h"

KS_BEGIN_DECLS

/* The leaf of the tree under root whose bispan starts at snode, also written
 * to *leaf when leaf is not null; null when none.  In this build: always
 * null (and *leaf null). */
KS_API ks_xss_tnode *ks_xss_tree_find_Anode(ks_xss_tnode *root, const struct ks_snode *snode,
                                            ks_xss_tnode **leaf);

/* The first leaf under node, in tree order.  In this build: null. */
KS_API ks_xss_tnode *ks_xss_tree_init_leaf(ks_xss_tnode *node);

/* The leaf after leaf in tree order, null at the end.  In this build: null. */
KS_API ks_xss_tnode *ks_xss_tree_next_leaf(ks_xss_tnode *leaf);

KS_END_DECLS

#endif
