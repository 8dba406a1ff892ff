/*
 * Builds, halves and frees a binary tree of capsules over the parameter interval of one Bezier
 * span. Splitting links two children to a node and then fills their capsules from the spline
 * passed in, which must be the span the tree was made for. Freeing runs from a root downwards and
 * stops at held nodes.
 */
#include "curve_intersect/trees/capsule_tree.h"

#include "core/hooks.h"

extern "C" {

ks_ss_tr *ks_bld_ss_tr(double t0, double t1, int count, ks_ss_tr *parent, const ks_cap *cap,
                       int dim)
{
    if (dim < 1 || dim > 3)
        return nullptr;
    ks_ss_tr *node = static_cast<ks_ss_tr *>(ks_al_mem(sizeof(ks_ss_tr)));
    if (!node)
        return nullptr;
    node->cap = ks_bld_cap();
    if (!node->cap) {
        ks_dal_mem(reinterpret_cast<void **>(&node), sizeof(ks_ss_tr));
        return nullptr;
    }
    node->t0 = t0;
    node->t1 = t1;
    node->count = count;
    node->parent = parent;
    node->left = nullptr;
    node->right = nullptr;
    if (cap)
        ks_cap_copy(cap, node->cap, dim);
    return node;
}

void ks_db_ss_tr(ks_ss_tr **node)
{
    if (!node || !*node)
        return;
    ks_ss_tr *n = *node;
    // A node still held by someone, or still hanging under its parent,
    // stays; its holder or its parent offers it again later.
    if (n->count != 0 || n->parent)
        return;
    ks_ss_tr *children[2] = {n->left, n->right};
    n->left = n->right = nullptr;
    for (ks_ss_tr *child : children) {
        if (!child)
            continue;
        // The link is cut first because a node with a parent is refused. A child that is still
        // held lives on as a root.
        child->parent = nullptr;
        ks_db_ss_tr(&child);
    }
    ks_db_cap(&n->cap);
    ks_dal_mem(reinterpret_cast<void **>(node), sizeof(ks_ss_tr));
    *node = nullptr;
}

int ks_ss_tr_spl(ks_ss_tr *node, ks_spline *bs, int *err)
{
    if (err)
        *err = 0;
    if (!node || !bs || !node->cap || bs->dim < 1 || bs->dim > 3) {
        if (err)
            *err = 1;
        return 1;
    }
    if (node->left || node->right)
        return 0;
    const int dim = bs->dim;
    const double m = 0.5 * (node->t0 + node->t1);
    // Until their own caps are known the halves carry the node's cap, which
    // bounds them as well.
    ks_ss_tr *left = ks_bld_ss_tr(node->t0, m, 0, node, node->cap, dim);
    ks_ss_tr *right = ks_bld_ss_tr(m, node->t1, 0, node, node->cap, dim);
    if (!left || !right) {
        // With parent still set, ks_db_ss_tr would return without freeing the half that was made.
        if (left)
            left->parent = nullptr;
        if (right)
            right->parent = nullptr;
        ks_db_ss_tr(&left);
        ks_db_ss_tr(&right);
        if (err)
            *err = 2;
        return 2;
    }
    node->left = left;
    node->right = right;
    // For the interval 0 to 1, m is 0.5 and t holds 0, 0.5 and 1, so caps[0] belongs to the left
    // half and caps[1] to the right.
    const double t[3] = {node->t0, m, node->t1};
    ks_cap caps[2];
    int cerr = 0;
    ks_Bez_caps(bs, 2, t, caps, &cerr);
    if (cerr != 0) {
        if (err)
            *err = 1;
        return 1;
    }
    ks_cap_copy(&caps[0], left->cap, dim);
    ks_cap_copy(&caps[1], right->cap, dim);
    return 0;
}

} // extern "C"
