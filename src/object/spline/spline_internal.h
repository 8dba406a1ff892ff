/* Spline state shared between the record and the class operations. */
#ifndef KS_OBJECT_SPLINE_INTERNAL_H
#define KS_OBJECT_SPLINE_INTERNAL_H

#include <stdio.h>

#include "object/spline/spline_record.h"

KS_BEGIN_DECLS

/* 1 while the G1 rule of the spline check is on. */
int ks__bs_G1_check_on(void);
/* The installed Bézier display hook, or null. */
ks_display_bez_fn ks__display_bez_hook(void);
/* The first node of the chain (walking back from node0), or null. */
ks_cnode *ks__bs_first_node(const ks_spline *bs);
/* The knot at the start (node0) or the end (noden) of the spline's domain:
 * 1 with *t set when the spline has that node and the node a knot, else 0
 * (a null spline included). */
static inline int ks__bs_start_knot(const ks_spline *bs, double *t)
{
    if (!bs || !bs->node0 || !bs->node0->t)
        return 0;
    *t = *bs->node0->t;
    return 1;
}
static inline int ks__bs_end_knot(const ks_spline *bs, double *t)
{
    if (!bs || !bs->noden || !bs->noden->t)
        return 0;
    *t = *bs->noden->t;
    return 1;
}
/* Both ends of the domain, *a from node0 and *b from noden: 1 when both
 * are stored, else 0 (nothing set). */
static inline int ks__bs_knot_ends(const ks_spline *bs, double *a, double *b)
{
    if (!bs || !bs->node0 || !bs->noden || !bs->node0->t || !bs->noden->t)
        return 0;
    *a = *bs->node0->t;
    *b = *bs->noden->t;
    return 1;
}
/* Reads one knot run of an object-file body, an int multiplicity and a
 * double value, into *mult and *value: 1 when both arrived and the run is
 * sound for a chain of degree `degree` holding `built` of its `total` knots
 * (a finite value, 1 <= multiplicity <= degree, built + multiplicity <=
 * total), else 0. */
int ks__read_knot_run(FILE *stream, int degree, long long built, long long total, int *mult,
                      double *value);
/* The spline's eval_n operation: position and derivatives 0 .. nd at t
 * into P[0 .. nd], from the right (side >= 0) or as the left-hand limit
 * (side < 0).  1 when t lies on a knot at which derivative nd is not
 * continuous, 0 otherwise, -1 on failure. */
int ks__bs_eval_n_op(double t, ks_ob *ob, int side, int nd, double **P);
/* The spline's active operation: 1 for a closed or periodic spline or a
 * parameter well inside the domain, 2 near an end (inside), 3 just outside
 * within the knot tolerance, 0 further outside, -1 without a domain. */
int ks__bs_active_op(ks_ob *ob, double t);

KS_END_DECLS

#endif
