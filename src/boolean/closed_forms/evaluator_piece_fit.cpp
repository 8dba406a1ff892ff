// Fitting one intersection piece from evaluators.
#include "boolean/closed_forms/evaluator_piece_fit.h"

extern "C" {
void ks_ff_fit_peab(double, double, ks_pcrv_fn, void *, ks_xff_uv_fn, void *, ks_xff_uv_fn, void *,
                    ks_spline **crv, ks_spline **pcrvA, ks_spline **pcrvB, ks_face *, ks_face *, double, int *err)
{
    *crv = *pcrvA = *pcrvB = nullptr;
    *err = 1;
}
}
