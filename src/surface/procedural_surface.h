/* A surface's exact evaluator: callbacks that override its control net. */
#ifndef KS_SURFACE_PROCEDURAL_SURFACE_H
#define KS_SURFACE_PROCEDURAL_SURFACE_H

#include "object/core/api.h"

KS_BEGIN_DECLS

struct ks_surface;
struct ks_spline;
struct ks_mmbox;
struct ks_prc_srf;

/* Callbacks; a null slot means the generic behaviour. */
typedef struct ks_prc_srf_ops {
    struct ks_spline *(*iso_fn)(struct ks_surface *srf, struct ks_spline *bs, int dir, double t);
    int (*eval_fn)(double u, double v, int nu, int nv, struct ks_surface *srf, double **out);
    int (*copy_fn)(struct ks_surface *src, struct ks_surface *dst, int flag);
    void (*spare_fn)(void);
    int (*box_fn)(struct ks_surface *srf, int mode, struct ks_mmbox *box);
    int (*cake_fn)(struct ks_surface *srf, void *cake);
    void (*free_fn)(struct ks_prc_srf **record, int a, int b);
} ks_prc_srf_ops;

typedef struct ks_prc_srf {
    struct ks_surface *srf;
    double num;
    int flag;
    struct ks_prc_srf *owner; /* the record that owns data */
    void *data;
    ks_prc_srf_ops *ops;      /* owned by the record */
} ks_prc_srf;

/* Releases a procedural record: runs free_fn when the record owns its data,
 * then frees the table and the record and nulls the pointer.  Returns 0. */
KS_API int ks_srf_db_prc(ks_prc_srf **record, int a, int b);

KS_END_DECLS

#endif
