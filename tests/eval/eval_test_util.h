// Builders and independent reference evaluators for the evaluation tests:
// splines from plain lists (make_spline, node_at) and the Cox-de Boor basis
// come from the shared fixtures.
#pragma once

#include <cmath>
#include <random>
#include <vector>

#include "cox_de_boor.h"
#include "curve/procedural/procedural_spline.h"
#include "object/model/derived_data.h"
#include "core/hooks.h"
#include "object/spline/spline_record.h"
#include "spline_fixtures.h"

namespace evaltest {

// Hangs a procedural evaluator with the given evaluation callback on the
// spline (released with the spline's derived data).
inline bool attach_procedural(ks_spline *bs, int (*fn)(double, int, ks_spline *, double **))
{
    auto *ops = static_cast<ks_prc_bs_ops *>(ks_al_mem(sizeof(ks_prc_bs_ops)));
    auto *rec = static_cast<ks_prc_bs *>(ks_al_mem(sizeof(ks_prc_bs)));
    if (!ops || !rec)
        return false;
    *ops = ks_prc_bs_ops{};
    ops->eval_fn = fn;
    *rec = ks_prc_bs{};
    rec->bs = bs;
    rec->owner = rec;
    rec->ops = ops;
    return ks_sub_str_add(&bs->sub, rec, KS_SUB_PRC_SPLINE, 0, 0) == 1;
}

inline double max_abs(const std::vector<double> &v)
{
    double a = 0.0;
    for (double x : v)
        a = std::fmax(a, std::fabs(x));
    return a;
}

} // namespace evaltest
