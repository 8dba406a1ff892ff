// Leaf count of a bispan tree, for the stages that walk the trees.  C++
// only, not exported.
#ifndef KS_SURFACE_INTERSECT_BISPAN_TREE_INTERNAL_H
#define KS_SURFACE_INTERSECT_BISPAN_TREE_INTERNAL_H

#include "surface_intersect/bispan/bispan_tree.h"

namespace ks {

// The number of leaves under root, walked with ks_xss_tree_init_leaf and
// ks_xss_tree_next_leaf; 0 for a null tree.
int xss_tree_n_leaves(ks_xss_tnode *root);

} // namespace ks

#endif
