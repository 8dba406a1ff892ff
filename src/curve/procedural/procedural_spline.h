/* A spline's exact evaluator: callbacks that override its control net.
 *
 * The record hangs on the spline's derived-data list under key 23
 * (KS_SUB_PRC_SPLINE).  A record and its copies share the callbacks' user
 * data; the data lives as long as any of them does, and the free callback
 * runs once, when the last holder goes.  Where a callback is absent the
 * routines below answer by sampling the curve through the evaluator. */
#ifndef KS_CURVE_PROCEDURAL_SPLINE_H
#define KS_CURVE_PROCEDURAL_SPLINE_H

#include "core/api.h"

KS_BEGIN_DECLS

struct ks_spline;
struct ks_mmbox;
struct ks_cap;
struct ks_prc_bs;

/* Callbacks; a null slot selects the generic fallback. */
typedef struct ks_prc_bs_ops {
    /* Point and nd derivatives at t into P[0 .. nd]: 0, non-zero on failure. */
    int (*eval_fn)(double t, int nd, struct ks_spline *bs, double **P);
    /* Copies the evaluator of src onto dst: 0 on success. */
    int (*copy_fn)(struct ks_spline *src, struct ks_spline *dst, int mode);
    /* Box of the spline (one_span as ks_bs_box_prc): 0, 1 on failure. */
    int (*box_fn)(struct ks_spline *bs, int one_span, struct ks_mmbox *box);
    /* Cap of the stretch [a, b]: 0, 1 on failure. */
    int (*cap_fn)(struct ks_spline *bs, double a, double b, struct ks_cap *cap);
    /* Feet of perpendiculars from P on [a, b]: their number (at most n). */
    int (*prp_fn)(const double *P, struct ks_spline *bs, double a, double b, double *out, int n);
    /* Crossings with the plane through P with normal N: their number (at
     * most n). */
    int (*ipl_fn)(const double *P, const double *N, struct ks_spline *bs, double *out, int n);
    /* Releases the user data of record; x and y are those given to
     * ks_bs_db_prc. */
    void (*free_fn)(struct ks_prc_bs *record, int x, int y);
} ks_prc_bs_ops;

typedef struct ks_prc_bs {
    struct ks_spline *bs;    /* the spline the record belongs to */
    double num;              /* carried for the callbacks */
    int flag;                /* carried for the callbacks */
    struct ks_prc_bs *owner; /* the record the data came from: itself, or the
                                source of a copy (which may be gone by now) */
    void *data;              /* user data of the callbacks */
    ks_prc_bs_ops *ops;      /* owned by the record */
    int *refs;               /* holders of data, shared with copies; null
                                while the record is the only holder */
} ks_prc_bs;

/* A scalar function along a spline, sampled by ks_bs_node_box_f (into out,
 * as many values as the box has coordinates): 0, non-zero on failure. */
typedef int (*ks_bs_sample_fn)(struct ks_spline *bs, double t, void *fdata, double *out);
/* A scalar function along a spline whose zeros ks_bs_prc_zero finds. */
typedef double (*ks_bs_scalar_fn)(struct ks_spline *bs, double t, void *data);

/* What ks_prc_bs_1d_f evaluates: fn(bs, t, data), or the first coordinate of
 * the curve's point when fn is null. */
typedef struct ks_prc_bs_1d_ctx {
    struct ks_spline *bs;
    ks_bs_scalar_fn fn;
    void *data;
} ks_prc_bs_1d_ctx;

/* A new record with the given fields and a table holding eval and destroy,
 * the other slots null; a null owner makes the record its own owner, another
 * record as owner makes it share that record's data as a copy does.  The
 * caller hangs it on the spline with ks_sub_str_add(&bs->sub, record, 23,
 * sizeof(ks_prc_bs), mode).  Null when memory runs out. */
KS_API ks_prc_bs *ks_prc_bs_bld(struct ks_spline *bs, double num, int flag, ks_prc_bs *owner,
                                void *data,
                                int (*eval)(double t, int nd, struct ks_spline *bs, double **P),
                                void (*destroy)(struct ks_prc_bs *record, int x, int y));
/* 1 when the spline carries a procedural evaluator, else 0. */
KS_API int ks_q_bs_prc(const struct ks_spline *bs);
/* Position and derivatives 0 .. n at t from the spline's procedural
 * evaluator into out[0 .. n]: the evaluator's answer (0 on success, non-zero
 * on failure); 2 when the spline has no procedural evaluator. */
KS_API int ks_eval_bs_prc(double t, int n, struct ks_spline *bs, double **out);
/* Copies src's evaluator onto dst: 1 when src has none; the answer of the
 * copy callback when there is one; else a record sharing src's data (with
 * its own table) replaces dst's, and the answer is 0.  -1 when memory runs
 * out (dst is then unchanged). */
KS_API int ks_bs_copy_prc(struct ks_spline *src, struct ks_spline *dst, int mode);
/* Releases a procedural record: the free callback runs, with (record, x, y),
 * when the record is the last holder of its data; then the table and the
 * record are freed and the pointer nulled.  Returns 0. */
KS_API int ks_bs_db_prc(ks_prc_bs **record, int x, int y);
/* Sets every control point from node0 on to the curve's evaluated point at
 * that node's knot (a rational point keeps its weight).  0; 1 for a null
 * spline, a failed evaluation or memory running out (nothing changed). */
KS_API int ks_bs_prc_lin(struct ks_spline *bs);
/* Box of a procedural spline: the box callback when set; else the spans
 * from node0 on (one_span 0), the span at the cursor (1) or the spans from
 * the cursor on (other values), each sampled with ks_bs_node_box_f at
 * KS_tol_dist, joined into box (dim coordinates).  0; 1 when there is no
 * record, the starting span is empty or does not start before the end, or
 * the sampling fails (box then unchanged). */
KS_API int ks_bs_box_prc(struct ks_spline *bs, int one_span, struct ks_mmbox *box);
/* A padded box (n coordinates) of the values of fn(bs, t, fdata, out) over
 * [a, b], or of the curve's points when fn is null (n at most the spline's
 * dimension), sampled at levels 1, 2, 4, 8 and 16 until the growth settles
 * below tol.  lo_on, hi_on, lo and hi (n entries each) are read only when
 * check is non-zero: a sample below lo[i] where lo_on[i] is set, or above
 * hi[i] where hi_on[i] is set, ends the sampling.  0; 1 when a limit was
 * left; -1 when a sample fails or is not finite, for bad arguments or when
 * memory runs out. */
KS_API int ks_bs_node_box_f(struct ks_spline *bs, double a, double b, int n, ks_bs_sample_fn fn,
                            void *fdata, double tol, struct ks_mmbox *box, int check,
                            const int *lo_on, const int *hi_on, const double *lo,
                            const double *hi);
/* One sampling level k of ks_bs_node_box_f: level 1 starts box as the point
 * at a and joins b; level k > 1 joins the values at (i b + (k - i) a) / k for
 * odd i.  *growth receives the largest change of a corner coordinate (0 at
 * level 1).  0; 1 when a limit was left; -1 when a sample fails or is not
 * finite. */
KS_API int ks_bs_box_pwr_2(struct ks_spline *bs, double a, double b, int k, int n,
                           ks_bs_sample_fn fn, void *fdata, struct ks_mmbox *box, double *growth,
                           int check, const int *lo_on, const int *hi_on, const double *lo,
                           const double *hi);
/* Sampling functions for ks_bs_node_box_f; seg points to two point pointers
 * A and B.  ks_bs_eval_sin2 writes 1 - (T . A)^2 (0 when negative), T the
 * unit tangent at t and A a unit axis; ks_bs_dist2_seg writes the squared
 * distance from the point at t to the segment [A, B].  0; -1 when the
 * evaluation fails. */
KS_API int ks_bs_eval_sin2(struct ks_spline *bs, double t, void *seg, double *out);
KS_API int ks_bs_dist2_seg(struct ks_spline *bs, double t, void *seg, double *out);
/* (c(t) - P) . c'(t) with P = ((const double **)data)[0]: zero at the feet of
 * perpendiculars from P.  NaN when the evaluation fails. */
KS_API double ks_bs_P_to_tan(struct ks_spline *bs, double t, void *data);
/* The function of a ks_prc_bs_1d_ctx at t. */
KS_API double ks_prc_bs_1d_f(double t, void *ctx);
/* Zeros of fn (null: the first coordinate of the curve) along [a, b], at
 * most one in each of min(max(n, 5), 10) equal parts; stores at most n of
 * them, ascending, in out and returns their number. */
KS_API int ks_bs_prc_zero(struct ks_spline *bs, ks_bs_scalar_fn fn, void *data, double a,
                          double b, int n, double *out);
/* Feet of perpendiculars from P on [a, b]: the callback's answer, or the
 * zeros of ks_bs_P_to_tan.  At most n parameters into out; their number. */
KS_API int ks_prp_prc(const double *P, struct ks_spline *bs, double a, double b, double *out,
                      int n);
/* Crossings of the curve with the plane through P with normal N, over the
 * whole domain: at most n parameters into out and their number; 0 when the
 * spline has no procedural record. */
KS_API int ks_x_ipl_prc_bs(const double *P, const double *N, struct ks_spline *bs, double *out,
                           int n);
/* The side of the plane through P with normal N on which the curve lies: 1
 * positive, -1 negative, 0 when it crosses.  A single crossing within
 * KS_tol_knot of the start is allowed when end is -1, of the end when end is
 * 1. */
KS_API int ks_q_prc_bs_pl(const double *P, const double *N, struct ks_spline *bs, int end);
/* The cap of the stretch [a, b] (cut to the domain) of a procedural spline
 * of dimension 1 to 3: the cap callback's answer, or 0 after sampling (chord
 * as axis, largest squared sine of the tangent against it, largest distance
 * from the chord).  1 when there is no record, the stretch lies outside the
 * domain, the dimension is larger than 3 or the sampling fails. */
KS_API int ks_Bez_caps_prc(struct ks_spline *bs, double a, double b, struct ks_cap *cap);

KS_END_DECLS

#endif
