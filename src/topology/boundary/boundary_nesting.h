/* Nesting trees of loops: which loop lies inside which, and the turning of
 * such a tree into faces.
 *
 * When a face is trimmed, its old loops break up and new closed loops of
 * trimming edges arise.  They are gathered in a nesting tree: a root node
 * (the face's former outer loop) whose child ring holds the top-level
 * loops, each node's child ring the loops lying directly inside its loop.
 * Outer loops (material inside) and holes alternate from level to level.
 * Each outer loop with the holes directly inside it then becomes a face.
 *
 * The inside tests work on prepared pedges (mono 1); loops whose pedges
 * are not yet prepared are prepared first.  Error flags: non-zero on
 * failure, as told with each function. */
#ifndef KS_TOPOLOGY_BOUNDARY_NESTING_H
#define KS_TOPOLOGY_BOUNDARY_NESTING_H

#include "core/api.h"
#include "object/topology/topology_records.h"

KS_BEGIN_DECLS

struct ks_surface;
struct ks_tel;

/* A node of a nesting tree, taken from and given back to the memory hooks
 * (ks_al_mem, ks_dal_mem with sizeof(ks_bndn)). */
typedef struct ks_bndn {
    struct ks_bndn *next, *prev; /* ring of sibling nodes */
    int key;                     /* 1 an outer loop (material inside), 0 a hole */
    ks_boundary *bnd;            /* the loop */
    struct ks_bndn *child;       /* first node of the ring of loops lying directly
                                    inside this one; null when none */
} ks_bndn;

/* 1 when loop a lies inside loop b, else 0.  Both loops are prepared first
 * (ks_set_bnd_mono).  Then a's parameter box must lie inside b's, or equal
 * it within 1e-11, and a point just inside a (next to the middle of the
 * first span of its first pedge, on the left of the pedge for an outer loop
 * of btype 0, else on the right) must lie inside or on b, which must be of
 * btype 0 or 1.  Identical loops therefore lie inside each other.  *err is
 * set to 0, and on failure to the preparation's error, to 1 for an
 * uncertain ray solve, or to 1 when a box or the test point cannot be made
 * (0 is then answered).  0 without error for a null loop. */
KS_API int ks_q_bnd_ins_bnd(ks_boundary *a, ks_boundary *b, int *err);

/* A new node with the given key, loop and child ring, linked between next
 * and prev: with only next given it goes just before next, with only prev
 * just after prev, with both null it forms a ring of one.  Null when memory
 * runs out (nothing is then linked). */
KS_API ks_bndn *ks_bld_bndn(ks_bndn *next, ks_bndn *prev, int key, ks_boundary *bnd, ks_bndn *child);

/* Inserts the node into the tree below parent (out of any ring it was in
 * first), keeping the node's own children.  Walking parent's children
 * from the first: a child whose loop lies inside the node's loop moves
 * below the node, together with every later sibling that lies inside it,
 * and the node joins parent's ring just before its first child (or becomes
 * its only child); a child whose loop holds the node's loop is descended
 * into; a node inside no child and around none becomes the first child.
 * *err is set to 0, or to the error of the first inside test that fails;
 * the node then still joins the tree (at the level reached, as first child
 * when no sibling had moved below it yet), so that no loop is cut off from
 * it, but the nesting is not to be trusted.  Nothing for a null node or
 * parent. */
KS_API void ks_bndn_add(ks_bndn *node, ks_bndn *parent, int *err);

/* Adds the holes (btype 1) of the ring of loops bnds to the tree whose
 * top-level ring is top.  Each hole goes, as a new node with key 0, below
 * the deepest node whose loop holds it, found by descending from the first
 * top-level node that holds it into the first child that holds it, and so
 * on.  A hole whose deepest holder is itself a hole, or which lies in no
 * top-level loop, is dropped: one cell naming its first trimming edge (for
 * its whole ring) goes into the loose list *tel (ks_tel_add), its te0 is
 * cleared and the loop goes into the pool.  Loops of other btypes are left
 * alone.  *err is set to 0; on failure it is set and the loops not yet
 * visited are left as they are: the error of a failed inside test or
 * insertion, or 1 when memory runs out (for a node, or a list cell: the
 * hole is then neither added nor dropped) or the pool or list address is
 * null. */
KS_API void ks_bndn_addin(ks_boundary *bnds, ks_bndn *top, ks_boundary **pool, struct ks_tel **tel,
                          int *err);

/* The node at which a walk of the ring top must start so that the node
 * whose loop's parameter box covers the most control points of srf
 * (ks_num_snd) comes last: the node after the first one with the largest
 * count.  Null for a null ring. */
KS_API ks_bndn *ks_bndn_last_bnd(ks_bndn *top, struct ks_surface *srf);

/* Drops the root of a tree whose first child is an outer loop (key 1): the
 * root's loop goes into the pool, without its trimming edges unless keep
 * is set (they go into the loose list *tel as one cell naming its first
 * trimming edge, and its te0 is cleared); the root node is unlinked and
 * freed and its child ring is answered.  Otherwise the root is answered
 * unchanged; so it is, with nothing changed, when the pool or list address
 * is null or the list cell cannot be made (its first child still an outer
 * loop, which ks_face_bndn_t then refuses). */
KS_API ks_bndn *ks_bndn_last_rem(ks_bndn *root, int keep, ks_boundary **pool, struct ks_tel **tel);

/* Turns the nodes of the ring top, from top to the node before it, into
 * faces; the ring's nodes (key 1) hold outer loops, their children (key 0)
 * holes, the holes' children islands, and so on.  For each node its loop
 * leaves its ring and each hole's loop is linked in directly after it (so
 * the holes come in reverse order of the child ring); each hole's islands
 * become faces of their own (depth + 1).  At depth 0 the last node's loops
 * become the loops of face itself (with shrink set, its surface is trimmed
 * in place to the knot-friendly widening of the outer loop's parameter box,
 * ks_srf_sub_trim); every other node makes a new face, in face's shell
 * directly after face, with face's flipnorm, ftype 0 and a copy of face's
 * surface (with shrink set: the sub-surface over that widened box).  Every
 * node handled and every child node consumed is freed.
 *
 * Null, with *err 0, when the whole ring is done.  On failure the node at
 * which the work stopped is answered, still linked in the ring of the nodes
 * not yet handled (which keep their loops), and the faces made so far stay:
 *   - error 6024 (kind 904) is reported through ks_error and *err set to
 *     6024 at location 1 for a node with key 0 in the ring, 2 for an outer
 *     loop among a node's children (the holes before it have already been
 *     linked to the node's loop and their nodes freed), 3 for a node that
 *     is its own child;
 *   - *err is 1 when memory runs out, a node has no loop or box, a
 *     sub-surface cannot be made, or face is null.
 * Nothing is made for a failed node: no face, no surface. */
KS_API ks_bndn *ks_face_bndn_t(ks_face *face, ks_bndn *top, int shrink, int depth, int *err);

KS_END_DECLS

#endif
