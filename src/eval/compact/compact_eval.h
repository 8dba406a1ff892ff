/* Evaluation of two-parameter objects, through a registered compact copy
 * when there is one and through the object's class otherwise. */
#ifndef KS_EVAL_COMPACT_EVAL_H
#define KS_EVAL_COMPACT_EVAL_H

#include "core/api.h"
#include "object/model/class_registry.h"

KS_BEGIN_DECLS

/* Position and partials up to order n at (u, v) with one-sided limits from
 * the quadrant (1 larger u and v, 2 smaller u and larger v, 3 smaller u and
 * v, 4 larger u and smaller v) into out, point pointers in total order
 * P, Su, Sv, Suu, Suv, Svv, ...  -1 for n < 0, a null out, a null object or
 * one that is not two-parametric; otherwise the evaluation's answer: 0, 1
 * where a derivative may jump at a knot line, negative on failure. */
KS_API int ks_eval2_n(double u, double v, ks_ob *ob, int quadrant, int n, double **out);

KS_END_DECLS

#endif
