/* The patch record of one bispan of a surface, with the quad-tree of its
 * sub-patches. */
#ifndef KS_OBJECT_PATCH_RECORD_H
#define KS_OBJECT_PATCH_RECORD_H

#include "core/api.h"
#include "object/surface/surface_record.h"
#include "object/surface/bounding_cake.h"

KS_BEGIN_DECLS

/* A node of the sub-patch quad-tree. */
typedef struct ks_sp2_tr {
    double ua, ub;               /* u range of the sub-patch */
    double va, vb;               /* v range */
    int refs;                    /* references held on the node */
    struct ks_sp2_tr *parent;    /* null at the root */
    struct ks_sp2_tr *child[4];  /* quadrants after a split, or all null */
    ks_cake *cake;               /* bounding cake, owned by the node */
} ks_sp2_tr;

/* One bispan in up to three forms, each owned by the record. */
typedef struct ks_biply {
    ks_surface *Bez;  /* Bezier form (a rational one as coordinates and weight) */
    ks_surface *hom;  /* homogeneous Bezier form; Bez itself when not rational */
    ks_surface *pow;  /* power form of the homogeneous patch */
    ks_sp2_tr *tree;  /* root of the sub-patch tree, or null */
    int refs;         /* references the record holds on its tree; 1 when built */
} ks_biply;

KS_END_DECLS

#endif
