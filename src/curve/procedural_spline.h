/* A spline's exact evaluator: callbacks that override its control net. */
#ifndef KS_CURVE_PROCEDURAL_SPLINE_H
#define KS_CURVE_PROCEDURAL_SPLINE_H

#include "object/api.h"

KS_BEGIN_DECLS

struct ks_spline;
struct ks_mmbox;
struct ks_prc_bs;

/* Callbacks; a null slot selects the generic fallback. */
typedef struct ks_prc_bs_ops {
    int (*eval_fn)(double t, int nd, struct ks_spline *bs, double **P);
    int (*copy_fn)(struct ks_spline *src, struct ks_spline *dst, int mode);
    int (*box_fn)(struct ks_spline *bs, int one_span, struct ks_mmbox *box);
    int (*cap_fn)(struct ks_spline *bs, double a, double b, void *cap);
    int (*prp_fn)(const double *P, struct ks_spline *bs, double a, double b, double *out, int n);
    int (*ipl_fn)(const double *P, const double *N, struct ks_spline *bs, double *out, int n);
    void (*free_fn)(struct ks_prc_bs *record, int x, int y);
} ks_prc_bs_ops;

typedef struct ks_prc_bs {
    struct ks_spline *bs;    /* the spline the record belongs to */
    double num;              /* carried for the callbacks */
    int flag;                /* carried for the callbacks */
    struct ks_prc_bs *owner; /* the record that owns data: itself, or the source of a copy */
    void *data;
    ks_prc_bs_ops *ops;      /* owned by the record */
} ks_prc_bs;

/* Releases a procedural record: runs free_fn when the record owns its data,
 * then frees the table and the record and nulls the pointer.  Returns 0. */
KS_API int ks_bs_db_prc(ks_prc_bs **record, int x, int y);
/* Fills box with the box of a procedural spline, over the whole spline
 * (flag 0) or its current span (flag 1): 0, or 1 on failure.  The
 * sampling fallback is not available yet: answers 1 without a box callback. */
KS_API int ks_bs_box_prc(struct ks_spline *bs, int flag, struct ks_mmbox *box);
/* 1 when the spline carries a procedural evaluator, else 0. */
KS_API int ks_q_bs_prc(const struct ks_spline *bs);
/* Position and derivatives 0 .. n at t from the spline's procedural
 * evaluator into out[0 .. n]: the evaluator's answer (0 on success, non-zero
 * on failure); 2 when the spline has no procedural evaluator. */
KS_API int ks_eval_bs_prc(double t, int n, struct ks_spline *bs, double **out);

KS_END_DECLS

#endif
