/* Mesh evaluators: where the tessellated surface lies at a parameter pair,
 * read from a finished mesh instead of the exact surface.
 *
 * The evaluator lays a uniform grid of buckets over the surface's parameter
 * domain, each listing the polygons whose extent overlaps it, and gives
 * every polygon an affine map point(u, v) = P0 + A u + B v fitted to its
 * vertices.  A lookup picks the bucket of (u, v), finds a polygon there and
 * evaluates its map.  The mesh, face and surface stay the caller's and must
 * outlive the evaluator, which is read-only after it is built. */
#ifndef KS_TESSELLATE_MESH_USE_TSS_MESH_EVAL_H
#define KS_TESSELLATE_MESH_USE_TSS_MESH_EVAL_H

#include "core/api.h"
#include "tessellate/tss_mesh.h"

KS_BEGIN_DECLS

struct ks_face;
struct ks_surface;

/* One overflow block of a bucket: 8 further polygon indices (-1 unused). */
typedef struct ks_tss_eval_block {
    struct ks_tss_eval_block *next, *prev;
    int size;     /* 8 */
    int index[8];
} ks_tss_eval_block;

/* The overflow list of a bucket holding more than 8 indices. */
typedef struct ks_tss_eval_more {
    int count;                /* blocks */
    ks_tss_eval_block *first; /* first and last block */
    ks_tss_eval_block *last;
} ks_tss_eval_more;

/* One bucket of the grid. */
typedef struct ks_tss_eval_bucket {
    int count;              /* polygon indices stored */
    int index[8];           /* the first eight */
    int covered;            /* non-zero when one polygon covers the whole bucket */
    double u, v;            /* lower corner */
    ks_tss_eval_more *more; /* indices beyond the eighth, null when none */
} ks_tss_eval_bucket;

/* A mesh evaluator. */
typedef struct ks_tss_mesh_eval {
    struct ks_face *face;       /* the face, null for a bare surface (borrowed) */
    struct ks_surface *surface; /* the surface (borrowed) */
    double ulo, uhi, vlo, vhi;  /* the surface's domain: first and last knots */
    double du, dv;              /* bucket width and height */
    int nu, nv;                 /* buckets in u and in v */
    int num_poly;               /* polygons of the mesh when built */
    int inline_max;             /* 8: indices a bucket holds inline */
    int poly_size;              /* 13: doubles per polygon map */
    int mode;                   /* lookup mode */
    ks_tss_poly **polys;        /* the polygons in ring order (borrowed) */
    ks_tss_eval_bucket *buckets; /* nu nv buckets, bucket (i, j) at i + nu j */
    double **maps;              /* per polygon: P0[3], A[3], B[3], umin, umax, vmin, vmax;
                                   null for a polygon of fewer than three edges */
} ks_tss_mesh_eval;

/* A new evaluator of the mesh made from object (a face or a surface).
 * Modes: 0 - a bucket keeps only the first polygon overlapping it and a
 * lookup takes it untested; 1 - a bucket keeps the overlapping polygons
 * until one covers it whole, which goes first; a lookup takes the first
 * whose extent, widened by KS_tol_knot, holds the point; any other value -
 * a bucket keeps every overlapping polygon and a lookup also needs the
 * point inside (or on) the polygon's outline.  Polygons of fewer than three
 * edges are left out of the buckets; the grid has at most 4096 buckets each
 * way.  Null for a null or empty mesh, an object that is neither face nor
 * surface, or when memory runs out. */
KS_API ks_tss_mesh_eval *ks_tss_init_mesh_eval(KS_TSS_MESH *mesh, ks_ob *object, int mode);

/* 0 and the model-space point of the mesh at uv = (u, v) in xyz; -1 when no
 * polygon is found (or uv is not finite), xyz untouched. */
KS_API int ks_tss_poly_uv_eval(ks_tss_mesh_eval *eval, const double *uv, double *xyz);

/* Frees the evaluator with its buckets, overflow lists and maps, and nulls
 * *eval; the mesh, face and surface are untouched.  Nothing for a null
 * address or evaluator. */
KS_API void ks_tss_dealloc_mesh_eval(ks_tss_mesh_eval **eval);

KS_END_DECLS

#endif
