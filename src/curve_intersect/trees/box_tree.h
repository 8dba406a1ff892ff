/* Box trees over a curve's spans and over a surface's bispans.  Every node
 * covers a run of spans (bispans) and holds the box of their control points;
 * a node is split in two halves only when a search first asks for them, and
 * lives while it is referenced or still hangs under its parent. */
#ifndef KS_CURVE_INTERSECT_BOX_TREE_H
#define KS_CURVE_INTERSECT_BOX_TREE_H

#include "core/api.h"
#include "object/curve/curve_record.h"
#include "object/point/box.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

/* What a node of a curve tree covers. */
typedef struct ks_crv_rng {
    ks_spline *bs;  /* first spline of the range */
    ks_cnode *node; /* NULL while the range holds whole splines; else the knot
                       node at which its first span of bs starts */
    int count;      /* splines (node NULL) or spans of bs in the range; 0 on a
                       leaf whose box is that of its span's Bezier form */
    int index;      /* position of bs in the curve's ring, from 1 */
} ks_crv_rng;

/* What a node of a patch-array tree covers. */
typedef struct ks_pa_rng {
    ks_snode *node; /* node at the first control point of the first bispan */
    int nu;         /* non-empty u spans in the range */
    int nv;         /* non-empty v spans in the range */
} ks_pa_rng;

/* A node of either tree. */
typedef struct ks_box_tr {
    void *range;              /* ks_crv_rng or ks_pa_rng; owned */
    ks_mmbox *box;            /* box of the covered control points; owned;
                                 the curve's dimension, 3 for patch arrays */
    struct ks_box_tr *parent; /* NULL at a root or a detached node */
    struct ks_box_tr *left;   /* halves once split, else NULL */
    struct ks_box_tr *right;
    int refs;                 /* holds by searches: a held node is not freed */
} ks_box_tr;

/* A root over the whole curve: the spans of its only spline, or its whole
 * splines; box a copy of the curve's box.  NULL for a curve without splines,
 * without a box, or when memory is refused. */
KS_API ks_box_tr *ks_scv_tr_init(ks_curve *crv);
/* A leaf (one span, or a tightened span): *kind 1, halves[0] = nd, returns 1.
 * Otherwise splits nd unless already split: *kind 2, halves[0] and halves[1]
 * the two halves, returns 0.  dim is the dimension of the tree's boxes.
 * -1 (kind 0, halves NULL, nd unchanged) when the halves cannot be built:
 * memory refused, a null node or range, or a dim other than the curve's. */
KS_API int ks_scv_tr_spl(ks_box_tr *nd, int *kind, ks_box_tr **halves, int dim);
/* Frees nd with its subtree unless nd is NULL, held (refs non-zero) or
 * attached (parent set); each child is detached first and offered to the
 * same rule, so held children survive as roots of their own. */
KS_API void ks_scv_tr_del(ks_box_tr *nd, int dim);

/* A root over every bispan of the surface; box a three-dimensional copy of
 * the surface's box (missing coordinates 0).  NULL for a surface without
 * nodes or box, or when memory is refused. */
KS_API ks_box_tr *ks_spa_tr_init(ks_surface *srf);
/* As ks_scv_tr_spl for a patch-array node of srf: a node of one bispan is
 * a leaf; others split in v when they have fewer u than v spans, else in u.
 * -1 (kind 0, halves NULL, nd unchanged) when the halves cannot be built. */
KS_API int ks_spa_tr_spl(ks_surface *srf, ks_box_tr *nd, int *kind, ks_box_tr **halves);
/* As ks_scv_tr_del for a patch-array tree. */
KS_API void ks_spa_tr_del(ks_box_tr *nd);

KS_END_DECLS

#endif
