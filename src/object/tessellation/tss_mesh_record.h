/* The records of a tessellation mesh (class KS_TSS_MESH): its polygons,
 * directed edges and vertices, the block pools they come from and the mesh
 * record itself. */
#ifndef KS_OBJECT_TSS_MESH_RECORD_H
#define KS_OBJECT_TSS_MESH_RECORD_H

#include "core/api.h"
#include "object/model/class_registry.h"

KS_BEGIN_DECLS

struct ks_mmbox;
struct ks_face;
struct ks_surface;
struct ks_tss_poly;
struct ks_tss_vert;

/* Where one end of an edge lies: the object (a trimming edge, or the face
 * or surface being tessellated; null when unknown), the surface parameters
 * u, v, and on a trimming edge its parameter-space curve parameter s and its
 * 3-D curve parameter t. */
typedef struct ks_tss_end {
    ks_ob *obj;
    double u, v, s, t;
} ks_tss_end;

/* One directed edge of one polygon. */
typedef struct ks_tss_edge {
    struct ks_tss_edge *next, *prev;   /* the mesh's ring of all edges */
    struct ks_tss_edge *pnext, *pprev; /* the owner polygon's edge ring */
    int flag;                          /* free mark; numbering stores the index */
    int on_bnd;                        /* non-zero along a trimming edge */
    struct ks_tss_poly *poly;          /* owner polygon */
    struct ks_tss_edge *twin;          /* opposite edge, null on the border */
    struct ks_tss_vert *vert[2];       /* start and end vertex */
    ks_tss_end end[2];                 /* data of the start and the end */
} ks_tss_edge;

/* One polygon. */
typedef struct ks_tss_poly {
    struct ks_tss_poly *next, *prev; /* the mesh's polygon ring */
    int level;                       /* subdivision level */
    int flag;                        /* free mark; numbering stores the index */
    int num_edge;                    /* edges in its edge ring */
    ks_tss_edge *edge;               /* first edge of its ring, null when none */
} ks_tss_poly;

/* One vertex, shared by the edges that meet there. */
typedef struct ks_tss_vert {
    struct ks_tss_vert *next, *prev; /* the mesh's vertex ring */
    int flag;                        /* free mark; numbering stores the index */
    ks_tss_edge *edge;               /* one edge starting or ending here */
    double xyz[3];                   /* position in model space */
    /* Attribute slots for the host: set when the vertex is fetched (0, 0, 0,
     * -1.0e7, 0, 0 and two null pointers) and not otherwise used. */
    double attr_d[6];
    void *attr_p[2];
} ks_tss_vert;

/* One block of records of one kind. */
typedef struct ks_tss_block {
    struct ks_tss_block *next, *prev; /* the kind's ring of blocks, in allocation order */
    void *records;                    /* capacity records */
    int capacity;
    int remaining;                    /* records not yet handed out */
    void *cursor;                     /* the next record to hand out */
} ks_tss_block;

/* The record pools of one mesh: how many records a new block holds, per
 * kind, and the ring of blocks of each kind (null until the first record of
 * that kind is taken). */
typedef struct ks_tss_pool {
    int poly_block, edge_block, vert_block;
    ks_tss_block *poly_blocks, *edge_blocks, *vert_blocks;
} ks_tss_pool;

/* A tessellation mesh, class id 33. */
typedef struct KS_TSS_MESH {
    ks_class_id id;        /* 33 */
    int num_poly;          /* polygons in the polygon ring */
    int num_edge;          /* edges in the edge ring */
    int num_vert;          /* vertices in the vertex ring */
    int max_level;         /* highest subdivision level of any polygon */
    ks_tss_poly *poly;     /* head of the polygon ring, null when empty */
    ks_tss_edge *edge;     /* head of the edge ring, null when empty */
    ks_tss_vert *vert;     /* head of the vertex ring, null when empty */
    ks_tss_pool *pool;     /* the record pools (owned) */
    ks_ob *object;         /* an object the host attaches; deleted with the mesh */
    struct ks_mmbox *box;  /* cached 3-D box of the vertices, null until asked for */
} KS_TSS_MESH;

KS_END_DECLS

#endif
