/* Bispan trees of the surface/surface pipeline.
 *
 * Each surface gets a binary tree of boxes over its bispans (one polynomial
 * patch between consecutive distinct knots in u and v).  A node covering
 * more than one bispan is split across the direction with more spans (u on
 * a tie): the first child takes the first ceil(n/2) spans, the second the
 * rest.  Node ids count from 1 in depth-first creation order.  The two trees
 * of a pair are pruned against each other: only leaves whose boxes meet a
 * leaf box of the other tree get a patch record, edge curves and a list of
 * the touching leaves of the other tree, sorted by ks_bsp_order_cmp of
 * their start nodes.  Every link A -> B has its mirror B -> A.
 *
 * Edge curves are shared between neighbouring leaves: each curve is owned
 * (edge_on set) by the one leaf that made it, usually the bispan below or to
 * the left of the edge; the neighbour holds the same curve unowned.
 *
 * The surfaces' span hints move while a tree is built or prepared (restored
 * before return), so no two threads may prepare trees on one surface. */
#ifndef KS_SURFACE_INTERSECT_BISPAN_TREE_H
#define KS_SURFACE_INTERSECT_BISPAN_TREE_H

#include "core/api.h"
#include "surface_intersect/records/surface_pair_records.h"

KS_BEGIN_DECLS

/* Builds the bispan trees of srfA and srfB (3-D surfaces), marks the
 * leaves whose boxes meet a leaf box of the other tree within tol, gives
 * each such leaf its patch record (box then the patch's box), corner points
 * and edge curves, and links every pair of touching leaves whose patches'
 * bounding cakes may meet within tol.  opt is not used.  The roots go to
 * *treeA and *treeB.  On a failure both trees are released, both
 * out-parameters are null and *err is set: the code of ks_pdat_srf or
 * ks_tree_biply, 1 for a null or unusable surface (not 3-D, no span), 2
 * when an allocation of the trees themselves is refused; on success *err is
 * left as it was.  The result value carries no meaning (0). */
KS_API int ks_xss_tree_prep(struct ks_surface *srfA, struct ks_surface *srfB, int opt, double tol,
                            ks_xss_tnode **treeA, ks_xss_tnode **treeB, int *err);

/* 1 when the two surfaces may meet within tol, else 0: 0 when either has no
 * box, the surfaces differ in dimension or their boxes are apart by more
 * than tol, or when
 * one surface is planar within KS_tol_dist and the other's box does not
 * reach its plane within KS_tol_dist + tol. */
KS_API int ks_xss_q_srf2_ov(struct ks_surface *srfA, struct ks_surface *srfB, double tol);

/* The leaf of the tree under root whose bispan starts at snode, also written
 * to *leaf when leaf is not null; null when no leaf starts there (a node
 * that starts no bispan, or one outside the tree). */
KS_API ks_xss_tnode *ks_xss_tree_find_Anode(ks_xss_tnode *root, const struct ks_snode *snode,
                                            ks_xss_tnode **leaf);

/* Frees the tree under *root: every node with its box, and of each leaf the
 * edge curves it owns, its patch record and its touching links with their
 * crossing rings; nulls *root.  Nothing for a null address or tree. */
KS_API void ks_xss_db_tree(ks_xss_tnode **root);

/* Fills box (of the surface's dimension) with the box of the bispan that
 * starts at snode: the box of its control points, or for a procedural
 * surface the evaluator's box of that span.  The span hint of the surface is
 * kept.  Nothing for a null argument. */
KS_API void ks_box_bispan(struct ks_surface *srf, struct ks_snode *snode, struct ks_mmbox *box);

/* -1, 0 or 1 as nodeA's v knot is below, equal to or above nodeB's, the u
 * knots deciding between equal v knots; 0 for a null node. */
KS_API int ks_bsp_order_cmp(const struct ks_snode *nodeA, const struct ks_snode *nodeB);

/* 1 when the leaf of the bispan starting at snode makes the edge curve of
 * side 0 .. 3 itself: sides 0 and 3 only on the first v (u) knot and only
 * when that domain edge is no pole; sides 1 and 2 always inside the domain,
 * and on the last u (v) knot only when that edge is no pole and the surface
 * is not closed in that direction (where the first bispan's curve serves).
 * 0 otherwise or for a bad argument. */
KS_API int ks_to_add_e(const struct ks_surface *srf, const struct ks_snode *snode, int side);

/* The first leaf under node, in tree order (the first child side first);
 * null for a null node. */
KS_API ks_xss_tnode *ks_xss_tree_init_leaf(ks_xss_tnode *node);

/* The leaf after leaf in tree order, null after the last one. */
KS_API ks_xss_tnode *ks_xss_tree_next_leaf(ks_xss_tnode *leaf);

KS_END_DECLS

#endif
