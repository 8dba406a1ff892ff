// Bispan-tree walkers: not available in this build; each answers no leaf.
#include "surface_intersect/bispan_tree.h"

extern "C" ks_xss_tnode *ks_xss_tree_find_Anode(ks_xss_tnode *root, const ks_snode *snode,
                                                ks_xss_tnode **leaf)
{
    (void)root;
    (void)snode;
    if (leaf)
        *leaf = nullptr;
    return nullptr;
}

extern "C" ks_xss_tnode *ks_xss_tree_init_leaf(ks_xss_tnode *node)
{
    (void)node;
    return nullptr;
}

extern "C" ks_xss_tnode *ks_xss_tree_next_leaf(ks_xss_tnode *leaf)
{
    (void)leaf;
    return nullptr;
}
