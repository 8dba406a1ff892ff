/* Generic damped Newton driver for parameters on several splines, curves and
 * surfaces at once.  The caller supplies the mathematics through two
 * callbacks; the engine keeps every parameter inside the span its object's
 * cursor selects, moves it across a span boundary only after it has come to
 * rest on that boundary, wraps or clamps at the domain ends, shortens steps
 * that would overshoot a span and halves steps that do not lower the
 * residual. */
#ifndef KS_QUERY_GENERIC_ITERATION_H
#define KS_QUERY_GENERIC_ITERATION_H

#include "core/api.h"
#include "object/curve/curve_record.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

/* Entries per kind of object (splines, curves, surfaces). */
#define KS_GEN_ITER_MAX 64

struct ks_gen_iter_rec;

/* Both callbacks receive the record.  merit_fn evaluates at the current
 * parameters (each inside the span its object's cursor selects) and writes
 * merit; step_fn, always called after merit_fn at the same parameters,
 * writes full undamped proposals into t_bs_new, t_crv_new, u_new and v_new.
 * Either sets err non-zero to stop the iteration. */
typedef void (*ks_gen_iter_fn)(struct ks_gen_iter_rec *rec);

typedef struct ks_gen_iter_rec {
    double merit; /* scaled residual: solved when |merit| <= 1 */
    int err;      /* cleared on entry; a callback sets it to stop */
    int n_bs;     /* spline parameters, 0 .. KS_GEN_ITER_MAX */
    int n_crv;    /* curve parameters, 0 .. KS_GEN_ITER_MAX */
    int n_srf;    /* surfaces, each with u and v, 0 .. KS_GEN_ITER_MAX */
    ks_spline *bs[KS_GEN_ITER_MAX];
    ks_curve *crv[KS_GEN_ITER_MAX];
    ks_surface *srf[KS_GEN_ITER_MAX];
    int bs_wrap[KS_GEN_ITER_MAX];  /* > 0: wraps from one domain end to the other */
    int crv_wrap[KS_GEN_ITER_MAX]; /* > 0: passes into the next or previous spline of the ring */
    int u_wrap[KS_GEN_ITER_MAX];   /* as bs_wrap, for the surface's u */
    int v_wrap[KS_GEN_ITER_MAX];   /* as bs_wrap, for the surface's v */
    double t_bs[KS_GEN_ITER_MAX];  /* current parameters, in and out */
    double t_crv[KS_GEN_ITER_MAX];
    double u[KS_GEN_ITER_MAX];
    double v[KS_GEN_ITER_MAX];
    double t_bs_new[KS_GEN_ITER_MAX]; /* proposals written by step_fn */
    double t_crv_new[KS_GEN_ITER_MAX];
    double u_new[KS_GEN_ITER_MAX];
    double v_new[KS_GEN_ITER_MAX];
    ks_gen_iter_fn step_fn;
    ks_gen_iter_fn merit_fn;
    void *data;     /* the caller's data for the callbacks */
    int max_iter;   /* maximum number of steps */
    int extra_iter; /* further trials once the residual is below 1 */
} ks_gen_iter_rec;

/* 0 when the last evaluated merit has |merit| <= 1 (also when no step was
 * made), 1 when not, -1 when a callback set err.  -1 with err set to 1 and
 * no callback called for a null record, null callbacks, a count outside
 * 0 .. KS_GEN_ITER_MAX or a null object among the first n of a kind. */
KS_API int ks_gen_iter(ks_gen_iter_rec *rec);

KS_END_DECLS

#endif
