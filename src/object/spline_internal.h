/* Spline state shared between the record and the class operations. */
#ifndef KS_OBJECT_SPLINE_INTERNAL_H
#define KS_OBJECT_SPLINE_INTERNAL_H

#include "object/spline_record.h"

KS_BEGIN_DECLS

/* 1 while the G1 rule of the spline check is on. */
int ks__bs_G1_check_on(void);
/* The installed Bézier display hook, or null. */
ks_display_bez_fn ks__display_bez_hook(void);
/* The first node of the chain (walking back from node0), or null. */
ks_cnode *ks__bs_first_node(const ks_spline *bs);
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
