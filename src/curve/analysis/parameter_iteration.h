/* Parameter iteration engines on splines and curves.  The caller supplies
 * the mathematics through callbacks; the engines keep each parameter inside
 * its current knot span, stop it on a span boundary before it crosses, skip
 * empty spans, wrap on closed domains and decide convergence. */
#ifndef KS_CURVE_PARAMETER_ITERATION_H
#define KS_CURVE_PARAMETER_ITERATION_H

#include "core/api.h"
#include "object/curve/curve_record.h"
#include "object/spline/spline_record.h"

KS_BEGIN_DECLS

/* Callbacks of ks_bs_it: the spline (its cursor on the span of t), the
 * parameter, the caller's data and an error flag to set non-zero to stop.
 * The step callback answers the proposed next parameter; the measure
 * callback a non-negative error measure scaled so that 1 is the tolerance.
 * The step callback is always called at the parameter of the latest
 * measure call. */
typedef double (*ks_bs_it_fn)(ks_spline *bs, double t, void *data, int *err);

/* Iterates one parameter on one spline from *t.  0 when the last measure is
 * at most 1, 1 when not, -1 when a callback set its error flag (or for a
 * null spline, t or callback); *t receives the result except on -1. */
KS_API int ks_bs_it(ks_spline *bs, double *t, ks_bs_it_fn step_fn, ks_bs_it_fn measure_fn,
                    void *data, int max_iter, int extra_iter);

/* Entries per kind of object of ks_gen_iter_crv. */
#define KS_GEN_ITER_CRV_MAX 10

struct ks_gen_iter_crv_rec;

/* merit_fn evaluates at the current parameters and writes merit; step_fn
 * writes full proposals into t_bs_new and t_crv_new.  Either sets err to
 * stop. */
typedef void (*ks_gen_iter_crv_fn)(struct ks_gen_iter_crv_rec *rec);

typedef struct ks_gen_iter_crv_rec {
    double merit; /* scaled residual: solved when |merit| <= 1 */
    int err;      /* cleared on entry; a callback sets it to stop */
    int n_bs;     /* spline parameters, 0 .. KS_GEN_ITER_CRV_MAX */
    int n_crv;    /* curve parameters, 0 .. KS_GEN_ITER_CRV_MAX */
    ks_spline *bs[KS_GEN_ITER_CRV_MAX];
    ks_curve *crv[KS_GEN_ITER_CRV_MAX];
    int bs_wrap[KS_GEN_ITER_CRV_MAX];  /* > 0: wraps from one domain end to the other */
    int crv_wrap[KS_GEN_ITER_CRV_MAX]; /* > 0: passes into the next or previous spline */
    double t_bs[KS_GEN_ITER_CRV_MAX];  /* current parameters, in and out */
    double t_crv[KS_GEN_ITER_CRV_MAX];
    double t_bs_new[KS_GEN_ITER_CRV_MAX]; /* proposals written by step_fn */
    double t_crv_new[KS_GEN_ITER_CRV_MAX];
    ks_gen_iter_crv_fn step_fn;
    ks_gen_iter_crv_fn merit_fn;
    void *data;     /* the caller's data for the callbacks */
    int max_iter;   /* maximum number of steps */
    int extra_iter; /* further trials once the residual is below 1 */
} ks_gen_iter_crv_rec;

/* 0 when |merit| <= 1 at the end (also when no step was made), 1 when not,
 * -1 when a callback set err.  -1 with err set to 1 and no callback called
 * for a null record, null callbacks, a count outside 0 .. KS_GEN_ITER_CRV_MAX
 * or a null object among the first n of a kind. */
KS_API int ks_gen_iter_crv(ks_gen_iter_crv_rec *rec);

KS_END_DECLS

#endif
