/* The patch record of one bispan of a surface, with the quad-tree of its
 * sub-patches. */
#ifndef KS_CURVE_INTERSECT_PATCH_RECORD_H
#define KS_CURVE_INTERSECT_PATCH_RECORD_H

#include "object/core/api.h"
#include "object/surface/surface_record.h"
#include "curve_intersect/bounding_cake.h"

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

/* A new record without forms or tree, refs 1; null when memory runs out. */
KS_API ks_biply *ks_bld_biply(void);
/* Gives Bez, hom (when not Bez itself) and pow back to the pool of temporary
 * bi-Bezier patches; when there is a tree, lowers its root's refs by the
 * record's (not below 0) and passes it to ks_db_sp2_tr; frees the record and
 * nulls the caller's pointer.  Nothing for a null address or record. */
KS_API void ks_db_biply(ks_biply **rec);
/* Frees a sub-tree with its cakes unless the node is null, referenced or has
 * a parent: each child is detached and freed likewise (a referenced child
 * survives as a root of its own); nulls the caller's pointer when freed. */
KS_API void ks_db_sp2_tr(ks_sp2_tr **node);

KS_END_DECLS

#endif
