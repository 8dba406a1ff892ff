/* A surface's exact evaluator: callbacks that override its control net.
 *
 * The record hangs on the surface's derived-data list under key 38
 * (KS_SUB_PRC_SURFACE).  A record and its copies share the callbacks' user
 * data; the data lives as long as any of them does, and the free callback
 * runs once, when the last holder goes. */
#ifndef KS_SURFACE_PROCEDURAL_SURFACE_H
#define KS_SURFACE_PROCEDURAL_SURFACE_H

#include "core/api.h"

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
    int *refs;                /* holders of data, shared with copies; null
                                 while the record is the only holder */
} ks_prc_srf;

/* A new record with the given fields and a table holding eval_fn, box_fn and
 * free_fn, the other slots null.  A null owner makes the record its own
 * owner; another record as owner makes it share that record's data as a copy
 * does.  The caller hangs it on the surface with
 * ks_sub_str_add(&srf->sub, record, 38, sizeof(ks_prc_srf), 1).  Null when
 * memory runs out. */
KS_API ks_prc_srf *ks_prc_srf_bld(struct ks_surface *srf, double num, int flag,
                                  ks_prc_srf *owner, void *data,
                                  int (*eval_fn)(double u, double v, int nu, int nv,
                                                 struct ks_surface *srf, double **out),
                                  int (*box_fn)(struct ks_surface *srf, int mode,
                                                struct ks_mmbox *box),
                                  void (*free_fn)(ks_prc_srf **record, int a, int b));

/* Releases a procedural record: runs free_fn when the record is the last
 * holder of its data, then frees the table and the record and nulls the
 * pointer.  Returns 0. */
KS_API int ks_srf_db_prc(ks_prc_srf **record, int a, int b);

KS_END_DECLS

#endif
