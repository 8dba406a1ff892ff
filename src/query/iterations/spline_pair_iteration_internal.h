/* One run of the curve iteration engine on the parameters of two splines,
 * as the two-spline iterations (tangent pairs, closest approach) set it up:
 * no curves, both proposals starting at the current parameters, twenty
 * steps and two further trials once the residual is below 1. */
#ifndef KS_QUERY_SPLINE_PAIR_ITERATION_INTERNAL_H
#define KS_QUERY_SPLINE_PAIR_ITERATION_INTERNAL_H

#include "curve/analysis/parameter_iteration.h"

// Fills rec and runs it; the result is the engine's, and rec.t_bs holds the
// parameters it ended on.
inline int ks_run_spline_pair(ks_gen_iter_crv_rec &rec, ks_spline *bs1, double t1, int wrap1,
                              ks_spline *bs2, double t2, int wrap2, ks_gen_iter_crv_fn step_fn,
                              ks_gen_iter_crv_fn merit_fn, void *data)
{
    rec.merit = 0.0;
    rec.err = 0;
    rec.n_bs = 2;
    rec.n_crv = 0;
    rec.bs[0] = bs1;
    rec.bs[1] = bs2;
    rec.bs_wrap[0] = wrap1;
    rec.bs_wrap[1] = wrap2;
    rec.t_bs[0] = t1;
    rec.t_bs[1] = t2;
    rec.t_bs_new[0] = t1;
    rec.t_bs_new[1] = t2;
    rec.step_fn = step_fn;
    rec.merit_fn = merit_fn;
    rec.data = data;
    rec.max_iter = 20;
    rec.extra_iter = 2;
    return ks_gen_iter_crv(&rec);
}

#endif
