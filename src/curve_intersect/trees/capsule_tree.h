/* Capsule trees of Bezier spans: each node covers a parameter interval of
 * one span and holds the capsule of the span over it; nodes are split in
 * halves on demand and live while referenced or attached to a parent. */
#ifndef KS_CURVE_INTERSECT_CAPSULE_TREE_H
#define KS_CURVE_INTERSECT_CAPSULE_TREE_H

#include "core/api.h"
#include "curve_intersect/trees/bounding_cake.h"
#include "object/spline/spline_record.h"

KS_BEGIN_DECLS

typedef struct ks_ss_tr {
    double t0, t1;           /* parameter interval on the span */
    int count;               /* holds by pair stacks and span records */
    struct ks_ss_tr *parent; /* NULL for a root or a detached node */
    struct ks_ss_tr *left;   /* halves once split, else NULL */
    struct ks_ss_tr *right;
    ks_cap *cap;             /* capsule of the span over [t0, t1]; owned */
} ks_ss_tr;

/* A new node over [t0, t1] with no children and a new cap into which cap
 * (when given) is copied for dim coordinates.  NULL when memory is refused
 * or dim is not 1 to 3. */
KS_API ks_ss_tr *ks_bld_ss_tr(double t0, double t1, int count, ks_ss_tr *parent, const ks_cap *cap,
                              int dim);
/* Frees the node with its subtree unless its count is non-zero or it has a
 * parent; the children are detached and offered in turn.  *node is set to
 * NULL only when the node is freed.  Null-safe. */
KS_API void ks_db_ss_tr(ks_ss_tr **node);
/* Splits a childless node at the middle of its interval into two children
 * (count 0, parent the node) whose caps come from ks_Bez_caps over the
 * span bs.  err 1 when a cap fails (the children stay attached and keep a
 * copy of the node's cap, which bounds them too) or node or bs is missing or
 * of a dimension above 3, 2 when memory is refused (node unchanged).  A node with children is left as it
 * is.  Returns 0 on success. */
KS_API int ks_ss_tr_spl(ks_ss_tr *node, ks_spline *bs, int *err);

KS_END_DECLS

#endif
